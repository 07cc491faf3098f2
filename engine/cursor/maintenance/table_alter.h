#pragma once
// Altering a closed table: a new definition for an existing table that
// keeps its data, by the cheapest of three paths (a full copy into a work
// table swapped in when complete, a rebuild of the changed indexes in place
// under a backup of the index file, or a rewrite of the descriptors and the
// header values). Loss of values or records goes to the cursor's data-lost
// handler; without one the alter stops with an engine error and the table
// stays as it was.
//
// The alter works through the cursor it is given (the table's cursor, set
// Exclusive and closed), which it opens for the operation and closes again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"

namespace kxdb {

// Everything one alter works with.
struct TKXDBAlterRun {
    // The new definition (checked).
    std::uint32_t LocaleId = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    std::int32_t IndexPageSize = 0;
    std::int32_t BlobBlockSize = 0;
    std::int32_t LastAutoInc = 0;
    std::vector<TKXDBFieldDescriptor> Fields;  // carrying the table's field numbers
    std::int32_t IndexCount = 0;
    TKXDBIndexDescriptorSlots Indexes{};
    TKXDBLocaleStringList StopWords;
    TKXDBCharSet SpaceChars{};
    TKXDBCharSet IncludeChars{};
    bool NoBackup = false;

    // The table as it is.
    std::vector<TKXDBFieldDescriptor> TableFields;
    std::string TablePassword;

    // Data-lost state of the whole operation.
    TKXDBDataLostEvent DataLost;
    bool Continue = true;
    bool StopAsking = false;
};

class TKXDBTableAlter {
public:
    explicit TKXDBTableAlter(TKXDBCursor& cursor) : cursor_(cursor) {}
    TKXDBTableAlter(const TKXDBTableAlter&) = delete;
    TKXDBTableAlter& operator=(const TKXDBTableAlter&) = delete;

    // The local part of TKXDBCursor::AlterTable, after its preconditions
    // and the definition's checks (sizes already rounded up). lastAutoInc
    // -1 keeps the table's value; stopWords null and empty sets keep the
    // table's text-index parameters.
    void Run(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion, bool encrypted,
             const std::string& password, const std::string& description, std::int32_t indexPageSize,
             std::int32_t blobBlockSize, std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords,
             const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars, bool noBackup,
             const std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
             const TKXDBIndexDescriptorSlots& indexDescs);

private:
    // Reports a loss through the data-lost handler (unless StopAsking);
    // without a handler raises the given error instead. False: stop.
    bool AlterDataLost(int cause, const std::string& context, const std::function<void()>& raise);
    // Every record into a work table of the new definition, swapped in.
    void AlterByCopy();
    // The changed indexes rebuilt in place. False when it was stopped.
    bool AlterIndexes();
    // Names, texts and flags of the descriptors and the header values.
    void AlterDescriptors();

    TKXDBCursor& cursor_;
    TKXDBAlterRun run_;
    TKXDBCursor::TRewriteProgress progress_;
};

}  // namespace kxdb
