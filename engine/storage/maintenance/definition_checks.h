#pragma once
// Checking and completing table, field and index definitions before any
// table file is created or restructured, and the small helpers of table
// maintenance built on them (index page size of result tables, change tests
// for restructures, field renumbering, result-set field definitions and the
// preconditions of maintenance operations).
//
// The checks change the descriptors they are given in place: names are
// trimmed, sizes, physical sizes, offsets, key sizes and field counts are
// filled in, the primary slot gets its default form and the text-index slot
// its fixed attributes. They raise at the first fault; the descriptors
// checked before it may already be completed.
//
// Every raised error carries the database name and the table display name of
// the checker, and the field or index name where one belongs to the fault.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/locales.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBDatabaseManager;

// The 32 index slots of a table: 0 primary, 1..30 secondary, 31 text index.
using TKXDBIndexDescriptorSlots = std::array<TKXDBIndexDescriptor, kIndexSlotCount>;

// Limits of a table definition.
constexpr std::int32_t kMinIndexPageSize = 1024;
constexpr std::int32_t kMaxIndexPageSize = 16384;
constexpr std::int32_t kMinBlobBlockSize = 64;
constexpr std::int32_t kMaxBlobBlockSize = 65536;
constexpr std::size_t kMaxTablePasswordLength = 128;
constexpr std::uint16_t kMaxStringFieldSize = 512;
constexpr std::uint16_t kMaxWideStringFieldSize = 256;
constexpr std::uint8_t kMaxFieldCompressionLevel = 9;
// Bytes a page keeps for its own header; a key may take at most a third of
// the rest.
constexpr std::int32_t kIndexPageOverhead = 13;
// Key bytes of the two record-header pseudo-fields (presence byte included).
constexpr std::uint32_t kRecordIDKeyBytes = 5;
constexpr std::uint32_t kRecordHashKeyBytes = 17;
// The RecordID that a non-unique index appends to each key.
constexpr std::uint32_t kNonUniqueKeySuffix = 4;
// Index name used in errors about the primary index.
inline constexpr const char* kPrimaryIndexErrorName = "Primary";

// The field part of a cursor: its field descriptors, the size of its record
// buffer (computed fields live behind the stored record) and whether any
// field is computed.
struct TKXDBCursorFieldSet {
    std::vector<TKXDBFieldDescriptor> Fields;
    std::uint32_t RecordSize = 0;
    bool HasComputedFields = false;
};

class TKXDBDefinitionChecks {
public:
    // databaseName and tableName are the names put into every raised error.
    TKXDBDefinitionChecks(std::string databaseName, std::string tableName,
                          TKXDBEngineManager& manager = GetEngineManager());
    // The names asked of names when they are needed first (mostly never:
    // only an error or the accessors need them).
    using TNames = std::function<void(std::string& databaseName, std::string& tableName)>;
    TKXDBDefinitionChecks(TNames names, TKXDBEngineManager& manager);

    const std::string& DatabaseName() const {
        TakeNames();
        return databaseName_;
    }
    const std::string& TableName() const {
        TakeNames();
        return tableName_;
    }

    // ---- table definitions ------------------------------------------------

    // Table attributes first (password when encrypted, locale, field count,
    // index page size, secondary index count, BLOB block size), then the
    // fields (offsets assigned, computed fields refused), then the indexes.
    // The callers round the page and block sizes up to a multiple of 8
    // before. lastAutoInc is not limited.
    void ValidateTableDefinition(TKXDBLocaleID localeID, bool encrypted, const std::string& password,
                                 std::int32_t indexPageSize, std::int32_t blobBlockSize,
                                 std::int32_t lastAutoInc, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                 std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs);

    // The per-field checks in array order. Sizes, scales, physical sizes are
    // completed; with assignOffsets each stored field gets its record offset
    // (the first directly behind the 25-byte record header).
    void ValidateFieldDescs(bool assignOffsets, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                            bool allowComputed);

    // The primary slot, the secondary slots 1..indexCount and the text-index
    // slot: names, field lists and key sizes. fieldDescs must have passed
    // ValidateFieldDescs (physical sizes known).
    void ValidateIndexDescs(std::int32_t indexPageSize, TKXDBIndexDescriptorSlots& indexDescs,
                            std::int32_t indexCount, const std::vector<TKXDBFieldDescriptor>& fieldDescs);

    // Index page size for a result table: 4096, 8192 or 16384 by the largest
    // key of the primary and secondary slots (primary made the default one
    // when its field list is empty).
    std::int32_t CalcIndexPageSize(const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                   TKXDBIndexDescriptorSlots& indexDescs, std::int32_t indexCount);

    // ---- restructure ------------------------------------------------------

    // Whether the stored form of a field differs (name and description do
    // not count).
    static bool FieldDescChanged(const TKXDBFieldDescriptor& oldDesc, const TKXDBFieldDescriptor& newDesc);

    // Whether an index must be rebuilt: its attributes differ, a key field
    // or its direction differs, or a key field's stored form changed.
    // tableFields are the fields the table has now, newFields those of the
    // new definition (still carrying the table's field numbers). A new key
    // field number that none of the new fields carries raises
    // KXDB_OUTOFRANGE.
    bool IndexDescChanged(const TKXDBIndexDescriptor& tableIndexDesc, const TKXDBIndexDescriptor& newIndexDesc,
                          const std::vector<TKXDBFieldDescriptor>& tableFields,
                          const std::vector<TKXDBFieldDescriptor>& newFields);

    // Replaces each key field number by the 1-based position of the field
    // carrying it (pseudo-fields and numbers no field carries stay). True
    // when the list changed.
    static bool MapIndexFieldNumbers(TKXDBIndexDescriptor& indexDesc,
                                     const std::vector<TKXDBFieldDescriptor>& fieldDescs);

    // Maps the key fields of the primary, the secondary slots 1..indexCount
    // and the text index, then numbers the fields 1..n by position. Returns
    // the slots whose field lists changed (the caller stores them).
    static std::vector<int> RenumberTableFields(std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                TKXDBIndexDescriptorSlots& indexDescs,
                                                std::int32_t indexCount);

    // ---- result-set fields --------------------------------------------------

    // Installs a result set's own fields on a cursor: the descriptors are
    // checked with their offsets kept and computed fields allowed; on
    // success they replace the cursor's fields, and each computed field gets
    // a slot behind the cursor's record. A failure leaves the cursor as it
    // was.
    void SetFieldDefinitions(TKXDBCursorFieldSet& cursorFields, const std::vector<TKXDBFieldDescriptor>& descs);

    // Notes for each field of a cursor on a table where it comes from:
    // "<table>.<field>" (cut to 100 characters), its number and the database
    // directory (cut to 100 characters). Computed fields get their slot
    // behind the record as above.
    void SetFieldOrigins(TKXDBCursorFieldSet& cursorFields, const std::string& originTableName,
                         const std::string& databaseDirectory);

    // ---- preconditions of maintenance operations ------------------------------

    // KXDB_NEEDEXCLACCESS unless the cursor is opened exclusively.
    void CheckExclusive(bool exclusive) const;
    // KXDB_OSEACCES when the cursor is read-only.
    void CheckNotReadOnly(bool readOnly) const;
    // KXDB_TABLEOPEN when the cursor is active.
    void CheckNotOpen(bool active) const;
    // Commits an open transaction of the database first, except on a query's
    // result table (resultTable set and uncounted clear).
    static bool MustCommitPendingTransaction(bool resultTable, bool uncounted);
    static void CommitPendingTransaction(TKXDBDatabaseManager& database, bool resultTable, bool uncounted);

private:
    [[noreturn]] void Raise(std::uint16_t code, const std::string& field = {},
                            const std::string& index = {}) const;
    // The key bytes of one index (presence bytes included, no RecordID
    // suffix) and the number of key fields, from its field list. Raises for
    // a gap in the list, an unknown field number or a BLOB key field.
    std::uint32_t SumKeyFields(const TKXDBIndexDescriptor& desc, const std::string& errorName,
                               const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                               std::uint8_t& fieldCount) const;
    void CheckTextIndex(TKXDBIndexDescriptor& desc, const std::vector<TKXDBFieldDescriptor>& fieldDescs) const;

    void TakeNames() const {
        if (!names_) return;
        const TNames names = std::move(names_);
        names_ = nullptr;
        names(databaseName_, tableName_);
    }

    mutable std::string databaseName_;
    mutable std::string tableName_;
    mutable TNames names_;
    TKXDBEngineManager& manager_;
};

// The trimmed name cut to the longest name length.
std::string NormalizeDefinitionName(const std::string& name);

}  // namespace kxdb
