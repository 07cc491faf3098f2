#pragma once
// The index file of a table: one file holding every index of the table.
//
// Layout (integers little-endian):
//   0       512-byte header (enciphered when the table is encrypted)
//   512     32 index descriptors of 768 bytes, slot 0 first (enciphered as
//           one piece when the table is encrypted)
//   25,088  pages of the table's index page size, page 1 first (each
//           enciphered by itself)
//
// Slot 0 is the primary index, slots 1 to 30 the secondary indexes and slot
// 31 the text index. Each index is a B-tree whose root page the header names;
// the tree operations work through the TKXDBPage operations. Pages that
// leave a tree form the free chain (header offset 25, linked through the
// pages' next-page fields).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/base/field_types.h"
#include "engine/storage/files/buffer_cache.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/btree/index_page.h"

namespace kxdb {

constexpr int kIndexSlotCount = 32;
constexpr int kPrimaryIndexSlot = 0;
constexpr int kMaxSecondaryIndexes = 30;
constexpr int kTextIndexSlot = 31;
constexpr int kMaxIndexKeyFields = 128;

constexpr std::uint32_t kIndexHeaderSize = 512;
constexpr std::uint32_t kIndexDescriptorSize = 768;
constexpr std::int64_t kIndexDescriptorsOffset = 512;
constexpr std::uint32_t kIndexDescriptorsSize = kIndexSlotCount * kIndexDescriptorSize;  // 24,576
constexpr std::int64_t kIndexFirstPageOffset = kIndexDescriptorsOffset + kIndexDescriptorsSize;  // 25,088
constexpr std::uint8_t kIndexFileVersion = 6;
// Longest index name, and the largest sum of (key length + 1) over the key
// fields of one index.
constexpr std::size_t kMaxIndexNameLength = 60;
constexpr std::uint32_t kMaxIndexKeyLength = 4106;

// Key field numbers of the record header fields.
constexpr std::int16_t kRecordIDFieldNo = -1;
constexpr std::int16_t kRecordHashFieldNo = -2;

// The text index descriptor in slot 31.
inline constexpr const char* kTextIndexName = "Sys Text";
constexpr std::uint16_t kTextIndexKeySize = 68;

// One index descriptor (768 bytes in the file):
//   0    name: length byte and up to 60 characters (empty for the primary)
//   61   key size (16-bit)            63   zero (63 bytes)
//   126  descending flag              127  case-insensitive flag
//   128  unique flag                  129  compression
//   130  key field count (1..128)     131  per-field descending flags (128)
//   259  key field numbers (128 x 16-bit signed; -1 RecordID, -2 RecordHash)
//   515  NoKeyStatistics              516  rebuild flag (0 in the file)
//   517  removal flag (0 in the file) 518  zero (250 bytes)
struct TKXDBIndexDescriptor {
    std::string Name;
    std::uint16_t KeySize = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
    bool Unique = false;
    TKXDBIndexCompression Compression = icNone;
    std::uint8_t KeyFieldCount = 0;
    std::array<std::uint8_t, kMaxIndexKeyFields> FieldDescending{};
    std::array<std::int16_t, kMaxIndexKeyFields> KeyFields{};
    // Interior pages keep no subtree counts.
    bool NoKeyStatistics = false;
    // In memory only: the index is to be rebuilt by a table restructure.
    bool Rebuild = false;
    // In memory only: the header repair found the index beyond repair.
    bool Remove = false;

    TKXDBKeyLayout KeyLayout() const;
    // Every item, those kept in memory only too.
    bool operator==(const TKXDBIndexDescriptor&) const = default;
};

// Field-by-field conversion of a descriptor to and from its file image. The
// name is written cut to 60 characters; a stored length byte above 60 is
// read as it stands (the header checks report such a name).
void WriteIndexDescriptor(const TKXDBIndexDescriptor& descriptor, std::uint8_t* image);
void ReadIndexDescriptor(const std::uint8_t* image, TKXDBIndexDescriptor& descriptor);

// The RecordID index that slot 0 holds when the table has no primary index:
// empty name, unique, one key field (-1), key size 5.
TKXDBIndexDescriptor DefaultPrimaryIndexDescriptor();

// A table field as the index descriptors refer to it.
struct TKXDBIndexKeyFieldInfo : TKXDBFieldTypeInfo {
    std::string Name;
};

// What the index file needs of its table besides the buffered-file owner:
// the index page size (kept in the data header), the table's fields (kept in
// the data file) and the cursor's verify and repair log. The table manager
// implements it.
class TKXDBIndexFileTable {
public:
    virtual ~TKXDBIndexFileTable() = default;
    virtual std::uint32_t GetIndexPageSize() = 0;
    // The table field with that number (1 to the field count); false when
    // the table has none.
    virtual bool GetIndexKeyField(std::int32_t fieldNo, TKXDBIndexKeyFieldInfo& field) = 0;
    // One line of the cursor's verify or repair log.
    virtual void LogVerifyMessage(TKXDBFileReader* cursor, const std::string& message) = 0;
};

// The usual table of an index file: the page size and the fields come from
// the table's data file, the log goes to the data file's owner.
class TKXDBDataFileIndexTable : public TKXDBIndexFileTable {
public:
    TKXDBDataFileIndexTable(TKXDBDataFile& dataFile, TKXDBDataFileOwner* owner)
        : dataFile_(dataFile), owner_(owner) {}
    std::uint32_t GetIndexPageSize() override;
    bool GetIndexKeyField(std::int32_t fieldNo, TKXDBIndexKeyFieldInfo& field) override;
    void LogVerifyMessage(TKXDBFileReader* cursor, const std::string& message) override;

private:
    TKXDBDataFile& dataFile_;
    TKXDBDataFileOwner* owner_;
};

class TKXDBIndexFile : public TKXDBBufferedFile {
public:
    TKXDBIndexFile(TKXDBBufferedFileOwner* owner, TKXDBIndexFileTable& table,
                   TKXDBEngineManager& manager = GetEngineManager());
    ~TKXDBIndexFile() override;

    // Opens the file and reads header and descriptors. Raises 12035 for a
    // format version below 6, 12036 for a version above 6 or a foreign
    // signature, 8961 for more than 30 secondary indexes.
    void Open() override;
    // Creates the file with an empty header (version 6, the engine's
    // signature digest, no pages) and zeroed descriptors.
    void CreateNew() override;
    // Empties the open file in place for a table made anew: the file ends
    // behind the descriptor area (the pages are cut off, the cache emptied)
    // and header and descriptors are blank as CreateNew makes them. The
    // caller sets the descriptors and writes them as for a new file.
    void RenewInPlace();
    // RenewInPlace for a table whose header and descriptors are those given
    // (as a creation set them before its first write: slots 0 to the
    // secondary count, then the text slot), which the file holds already:
    // only the other slots are blanked.
    void RenewInPlaceAs(const std::array<std::uint8_t, kIndexHeaderSize>& header,
                        const std::vector<TKXDBIndexDescriptor>& descriptors);
    // How often the descriptors were written to the file by this object.
    std::uint64_t DescriptorWrites() const { return descWrites_; }
    // Zeroes the descriptors, then closes.
    void Close() override;

    // --- buffered-file slots ---
    std::unique_ptr<TKXDBBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCanGrow() override;
    void IncBufferCount() override;
    std::int32_t GetMaxBufferCount() override;
    // Clean pages a shared cache keeps while a transaction holds many
    // modified ones (they stay until the commit): the upper levels of the
    // trees and the leaves a descent passes, which would otherwise be read
    // again for every record the transaction touches.
    std::int32_t GetReserveCount() override { return std::max(CacheLimit() / 4, 1); }
    std::uint32_t GetBufferSize() override;
    std::uint32_t GetBufferDataSize() override;
    // A page's image is its header and its body, the bytes behind the
    // entries zeroed.
    bool BuildsWholeImages() override { return true; }
    std::int64_t GetFirstBufferOffset() override { return kIndexFirstPageOffset; }
    std::uint32_t GetBufferCount() override;
    std::uint32_t GetChangeCount() override { return GetChangeCounter(); }
    std::int32_t GetRecentCheckCount() override { return 2; }
    std::int32_t GetGrowCount() override { return 4; }
    // Pages are never read ahead.
    std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, TKXDBReadDirection direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool force) override;
    std::int32_t HeaderImageSize() override { return static_cast<std::int32_t>(kIndexHeaderSize); }
    void FlagHeaderChanged() override;
    // Ends the file behind the descriptors and empties every index; the
    // descriptors stay.
    void Truncate() override;
    void VerifyHeader() override;
    bool RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) override;
    bool HeaderChanged() override;

    // --- descriptors ---
    void ReadIndexDescs();
    // A file just made gets only its used slots written (the rest reads as
    // zeros); the switch makes every file write the whole area, as tests
    // comparing the two ways need.
    bool WriteIndexDescs(bool force);
    static void SetWriteWholeDescriptorArea(bool value);

    // --- header values ---
    std::uint32_t GetChangeCounter() const;
    std::uint8_t GetVersion() const { return header_[8]; }
    std::int32_t GetIndexRootPage(int slot) const;
    void SetIndexRootPage(int slot, std::int32_t page);
    std::int32_t GetIndexParamPage(int slot) const;
    void SetIndexParamPage(int slot, std::int32_t page);
    std::uint8_t GetSecondaryIndexCount() const { return header_[33]; }
    void SetSecondaryIndexCount(std::uint8_t count);
    // The head of the free chain, or the append position (next page) when
    // the chain is empty.
    std::int32_t GetNextFreePage() const;
    void SetNextFreePage(std::int32_t page);
    // The stored chain head (0 when the chain is empty).
    std::int32_t GetFreeChainHead() const;
    // Number of pages + 1.
    std::int32_t GetNextPage() const;
    bool IsHeaderChangedFlagSet() const { return header_[290] != 0; }
    bool DescriptorsChanged() const { return descriptorsChanged_; }
    // Copies the 512-byte header image out.
    void GetHeader(std::uint8_t* target) const;

    bool IsDefaultPrimaryIndex() const;
    const TKXDBIndexDescriptor& GetIndexDesc(int slot) const;
    TKXDBIndexDescriptor& GetIndexDesc(int slot);
    // Slot 0 to the secondary index count has an index of that name (case
    // ignored).
    bool IndexNameExists(const std::string& name) const;
    void SetIndexDesc(int slot, const TKXDBIndexDescriptor& descriptor);
    // Copies the name, the key field numbers and their descending flags only.
    void UpdateIndexDescFields(int slot, const TKXDBIndexDescriptor& descriptor);
    void SetPrimaryIndexDesc(const TKXDBIndexDescriptor& descriptor);
    void AddSecondaryIndexDesc(const TKXDBIndexDescriptor& descriptor);
    // With remove and a secondary slot, the index leaves the file and the
    // slots behind it move down; otherwise the index is only emptied.
    void DeleteIndexDesc(int slot, bool remove);

    TKXDBIndexFileTable& Table() const { return table_; }

private:
    [[noreturn]] void RaiseTableError(std::uint16_t code, const std::string& index = {},
                                      const std::string& field = {});
    void ZeroHeader();
    void ZeroDescriptors();
    // Blank header and descriptors of a new file (CreateNew).
    void StartNewHeader();
    void SetHeaderInt32(std::size_t offset, std::int32_t value);
    std::int32_t HeaderInt32(std::size_t offset) const;
    void SetHeaderChangedFlag() { header_[290] = 1; }
    void CheckSlot(int slot) const;
    // A page number that is 0 or names a page of the file.
    bool IsValidPageRef(std::int32_t page) const;
    // The first key field (of the descriptor's count) that is a BLOB field.
    bool FindBlobKeyField(const TKXDBIndexDescriptor& descriptor, std::string& fieldName);

    TKXDBIndexFileTable& table_;
    std::array<std::uint8_t, kIndexHeaderSize> header_{};
    bool descriptorsChanged_ = false;
    // Made by CreateNew (or renewed in place) and its descriptor area not
    // written since.
    bool descriptorAreaUnwritten_ = false;
    // The secondary slots from this one on (up to the text slot) hold zeros
    // in the file: known for a file made or written by this object.
    int zeroFromSlot_ = kTextIndexSlot;
    // Renewed in place: the file may hold the descriptors written next.
    bool descsInFile_ = false;
    std::uint64_t descWrites_ = 0;
    std::array<TKXDBIndexDescriptor, kIndexSlotCount> descriptors_{};
    // The slots whose descriptors were set or handed out for change since
    // they were last blanked (bit n: slot n): blanking looks at these only.
    std::uint32_t touchedSlots_ = 0;
    static constexpr std::uint32_t kAllSlots = ~std::uint32_t{0};
    static_assert(kIndexSlotCount <= 32, "one bit per slot");
};

}  // namespace kxdb
