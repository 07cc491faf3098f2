#pragma once
// The data file of a table: the 512-byte table header, the field descriptors
// and the cache of fixed-size records.
//
// The data header is the table's main header. Besides its own counts it holds
// the table's description, encryption, locale and user version, the BLOB
// block size and the index page size that the index and BLOB files take from
// it, and the change counter through which other sessions notice changes.
// The byte layout is in record_format.h.
//
// Records and the descriptor block are enciphered when the table is
// encrypted (each record by itself, the descriptor block as one piece); the
// header never is. The cipher is the owner's (the table manager's), keyed by
// the table's password.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/files/buffer_cache.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBDataFile;

// What the data file needs of its table beyond the buffered-file owner: the
// password check of an encrypted table, the cursor's read-ahead count and the
// cursor's verify/repair log. The table manager implements it.
class TKXDBDataFileOwner : public TKXDBBufferedFileOwner {
public:
    // Finds (or asks for) the session password whose digest is the stored one
    // and makes it the table's key; raises when none is given.
    virtual void CheckPassword(const std::uint8_t storedDigest[16]) = 0;
    // The number of records the cursor wants read at once in the direction,
    // with base as the starting count.
    virtual std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, std::int32_t base,
                                           TKXDBReadDirection direction) = 0;
    // One line of the cursor's verify or repair log.
    virtual void LogMessage(TKXDBFileReader* cursor, const std::string& message) = 0;
    // The identity of the table the files belong to (the data header's; 0:
    // none known). The BLOB file is made with it and checked against it.
    virtual std::uint64_t TableIdentity() const { return 0; }
};

// One record slot of a data file; its data area is the whole record image.
class TKXDBRecord : public TKXDBBuffer {
public:
    explicit TKXDBRecord(TKXDBDataFile& file);

    std::uint8_t GetStatus() const;
    void SetStatus(std::uint8_t status);
    // The link when the slot is deleted (the next deleted slot), else 0.
    std::uint32_t GetNextFree() const;
    void SetNextFree(std::uint32_t n);
    // Stores the slot's own number in the link without setting modified.
    void SetRecordNumber(std::uint32_t n);
    std::uint32_t GetRecordID() const;
    void SetRecordID(std::uint32_t id);
    void GetRecordHash(std::uint8_t out[16]) const;
    void SetRecordHash(const std::uint8_t hash[16]);

    // Deciphers the source image in place (encrypted table) before taking it,
    // unless the buffer keeps its data.
    void LoadImage(std::uint8_t* source) override;
    // Puts the image into target and enciphers it there (encrypted table).
    void BuildImage(std::uint8_t* target) override;

private:
    TKXDBDataFile& DataFile() const;
};

class TKXDBDataFile : public TKXDBBufferedFile {
public:
    // owner may be null: then the table is not encrypted-capable (opening an
    // encrypted file raises 10498), there is no read-ahead beyond 1 and the
    // verify/repair messages go nowhere.
    explicit TKXDBDataFile(TKXDBDataFileOwner* owner, TKXDBEngineManager& manager = GetEngineManager());
    ~TKXDBDataFile() override;

    // Opens (when not open), reads and checks the header (version, signature,
    // field count), checks the password of an encrypted table, reads the
    // descriptors and resets the cache. The file stays open after a failed
    // check.
    void Open() override;
    // Creates the file with a fresh header image (current version, current
    // signature digest, next record slot 1, header-changed flag set).
    void CreateNew() override;
    // Empties the open file in place for a table made anew: the file ends
    // behind the descriptors of fieldCount fields (the rest is cut off, the
    // cache emptied) and the header is a new one as CreateNew makes it. The
    // descriptors in memory stay until they are set; the caller sets the
    // header values and descriptors and writes them as for a new file.
    void RenewInPlace(std::uint16_t fieldCount);
    // After RenewInPlace: the header becomes the one given (as a creation
    // set it before its first write; a new identity is drawn) and the
    // descriptors those given, which the file holds already.
    void TakeNewHeader(const TKXDBDataHeader& header, std::vector<TKXDBFieldDescriptor>&& descs);
    // How often the descriptors were written to the file by this object.
    std::uint64_t DescriptorWrites() const { return descWrites_; }
    // Frees the descriptors, then closes.
    void Close() override;

    // --- buffered-file slots ---
    std::unique_ptr<TKXDBBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCanGrow() override;
    void IncBufferCount() override;
    std::int32_t GetMaxBufferCount() override;
    std::int32_t GetReserveCount() override;
    std::uint32_t GetBufferSize() override;
    std::uint32_t GetBufferDataSize() override;
    std::int64_t GetFirstBufferOffset() override;
    std::uint32_t GetBufferCount() override;
    std::uint32_t GetChangeCount() override;
    std::int32_t GetRecentCheckCount() override;
    std::int32_t GetGrowCount() override;
    std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, TKXDBReadDirection direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool force) override;
    std::int32_t HeaderImageSize() override { return static_cast<std::int32_t>(KXDB_DATA_HEADER_SIZE); }
    void FlagHeaderChanged() override;
    // Moves the change counter on the disk ahead of a write-out, before it
    // changes anything else (the header itself follows when the write-out
    // writes it): FlagHeaderChanged, then the counter's bytes alone are
    // written, past the owner (it saved their old image already).
    void WriteChangeMark();
    void Truncate() override;
    // Raises 8961 at the first fault of the header and descriptors (15878 for
    // a locale that is not installed). Sets the physical sizes in memory.
    void VerifyHeader() override;
    // Reports each fault through the owner's log; with verifyOnly false also
    // repairs it. True when no fault was found.
    bool RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) override;
    // Re-reads the header; true when the change counter moved.
    bool HeaderChanged() override;
    // The change counter as the file holds it now (the header in memory
    // stays as it is).
    std::uint32_t ChangeCountOnDisk();

    // --- header values ---
    void SetHeaderValues(std::uint32_t localeID, std::uint16_t userMajorVersion, std::int32_t lastAutoInc,
                         std::int32_t blobBlockSize, std::int32_t indexPageSize, const std::string& description,
                         const std::uint8_t passwordDigest[16], bool encrypted, std::uint16_t userMinorVersion);
    // Copies the 512-byte header image out.
    void GetHeader(std::uint8_t out[512]) const;
    // Takes a header image that did not come from this file (a table held
    // by a server); nothing is written.
    void LoadHeaderImage(const std::uint8_t image[512]);
    const TKXDBDataHeader& Header() const { return header_; }

    std::uint16_t GetFieldCount() const { return header_.FieldCount; }
    std::uint16_t GetBlobFieldCount() const { return header_.BlobFieldCount; }
    std::uint8_t GetTableVersion() const { return header_.Version; }
    std::uint32_t GetLocaleID() const { return header_.LocaleID; }
    std::uint16_t GetUserMajorVersion() const { return header_.UserMajorVersion; }
    std::uint16_t GetUserMinorVersion() const { return header_.UserMinorVersion; }
    const std::string& GetDescription() const { return header_.Description; }
    // The engine date-time of the last header write.
    double GetLastUpdated() const { return header_.LastUpdated + KXDB_LAST_UPDATE_BIAS; }
    bool IsEncrypted() const { return header_.Encrypted; }
    const TKXDBDigest& GetPasswordDigest() const { return header_.PasswordDigest; }
    std::int32_t GetBlobBlockSize() const { return header_.BlobBlockSize; }
    std::int32_t GetIndexPageSize() const { return header_.IndexPageSize; }
    std::int32_t GetRecordCount() const { return header_.RecordCount; }
    std::int32_t GetLastRecordID() const { return header_.LastRecordID; }
    std::int32_t GetLastAutoInc() const { return header_.LastAutoInc; }
    std::int32_t GetLastBlobStamp() const { return header_.LastBlobStamp; }
    void SetLastBlobStamp(std::int32_t n);
    // Random and not 0 for a table made by this engine; 0 for older tables.
    std::uint64_t GetTableIdentity() const { return header_.TableIdentity; }
    std::uint16_t GetRecordSize() const { return header_.RecordSize; }
    std::int32_t GetNextRecordSlot() const { return header_.NextRecordSlot; }
    // The in-memory header-changed and descriptors-changed flags.
    bool HeaderChangedFlag() const { return header_.HeaderChanged; }
    bool DescriptorsChanged() const { return descsChanged_; }

    // --- counters (setters flag the header only on a change, steps always) ---
    void SetRecordCount(std::int32_t n);
    void IncRecordCount();
    void DecRecordCount();
    // The head of the chain of deleted slots, or the next record slot (the
    // append position) when the chain is empty.
    std::int32_t GetNextFreeRecord() const;
    void SetNextFreeRecord(std::int32_t n);
    void SetLastRecordID(std::int32_t n);
    // Last RecordID + 1 (2,147,483,647 is followed by 1), stored and returned.
    std::int32_t NextRecordID();
    void SetLastAutoInc(std::int32_t n);
    // The same step on the last BLOB stamp.
    std::int32_t NextBlobStamp();

    // --- record slots and the chain of deleted slots ---
    // Delivers the slot a new record takes, pinned: the head of the chain
    // (unlinked from it) or a new slot appended at the end. The slot is
    // marked live with its own number. A chain head that is not a deleted
    // slot, or whose link leaves the file, raises 8962. False (no record)
    // when the cache reports that another session changed the table.
    bool AllocateRecordSlot(TKXDBFileReader* cursor, TKXDBRecord*& record);
    // Marks a pinned live slot deleted and makes it the head of the chain
    // (the chain is a stack). The caller releases the buffer.
    void FreeRecordSlot(TKXDBRecord* record);
    // True when the chain of deleted slots is empty: a new record takes
    // the slot after the last one.
    bool AppendsAtEnd() const { return header_.NextFreeRecord == 0; }
    // Writes count records (count x GetRecordSize() bytes, each with its
    // header filled: live, its own slot number in the link, RecordID and
    // RecordHash) as the slots after the last one, straight to the file
    // without a cache slot, and counts them (enciphered on the way where
    // the table is; the records themselves stay as given). Raises 9479
    // when the table cannot hold them, and raises without counting any
    // when the write fails.
    // REQUIRES: AppendsAtEnd(); not in a transaction (the file would hold
    // what a rollback only drops from the cache); the records' slot numbers
    // are GetBufferCount() + 1 and on.
    void AppendRecordImages(const std::uint8_t* records, std::uint32_t count);

    // --- field descriptors ---
    // Replaces the descriptors; counts BLOB fields (a 257th raises 9498),
    // computes the record size (above 65,534 raises 9477) and flags header
    // and descriptors changed. More than 1,024 fields raise 9492. On failure
    // nothing changes.
    void SetFieldDescs(const std::vector<TKXDBFieldDescriptor>& descs);
    // The same, taking the descriptors over.
    void SetFieldDescs(std::vector<TKXDBFieldDescriptor>&& descs);
    void ReadFieldDescs();
    // Writes the descriptor block when it changed; true when it wrote.
    bool WriteFieldDescs();
    // -1 and -2: the pseudo-fields; otherwise the descriptor at position n
    // (1-based); none when n is out of range.
    TKXDBFieldDescriptor* GetFieldDesc(std::int32_t n);
    const std::vector<TKXDBFieldDescriptor>& FieldDescs() const { return descs_; }
    // By field number (-1, -2 as above); notes the position it was found at.
    TKXDBFieldDescriptor* FindFieldDesc(std::int32_t fieldNo);
    // By name without regard to case ("RecordID" and "RecordHash" give the
    // pseudo-fields); notes the position.
    TKXDBFieldDescriptor* FindFieldDescByName(const std::string& name);
    // -1 for "RecordID", -2 for "RecordHash", the position of the first
    // descriptor of that name, or 0.
    std::int32_t GetFieldNoByName(const std::string& name);
    // Copies number, name, subtype, description, required flag and the three
    // constraint texts into descriptor n; type, sizes and offsets stay.
    void UpdateFieldDesc(std::int32_t n, const TKXDBFieldDescriptor& desc);

    // --- locks (no waiting; true when granted) ---
    bool LockRecord(std::int32_t n);
    bool UnlockRecord(std::int32_t n);
    bool LockTable();
    bool UnlockTable();
    // The table lock taken over the record locks of records (ascending),
    // which it absorbs; and its release keeping the locks of records.
    bool LockTableOver(const std::vector<std::int32_t>& records);
    bool UnlockTableKeeping(const std::vector<std::int32_t>& records);
    // The locks of the records first .. first + count - 1 taken in one call
    // (the same bytes as their single locks, as one range), and the release
    // of that range keeping the locks of records (ascending, inside it).
    // Only files with system locks can keep part of a range: the others
    // refuse runs (SupportsRecordRuns).
    bool SupportsRecordRuns();
    bool LockRecordRun(std::int32_t first, std::int32_t count);
    bool UnlockRecordRunKeeping(std::int32_t first, std::int32_t count, const std::vector<std::int32_t>& records);
    // The table lock over single record locks (records, ascending) and over
    // record runs ([first, last] pairs, ascending, not overlapping records):
    // the parts of the table range between the runs are taken over the
    // single locks, each in one call; the runs stay as they are. All or
    // nothing. The release gives back those parts keeping the single locks
    // of records; the runs are released on their own.
    bool LockTableAround(const std::vector<std::int32_t>& records,
                         const std::vector<std::pair<std::int32_t, std::int32_t>>& runs);
    bool UnlockTableAround(const std::vector<std::int32_t>& records,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& runs);
    bool LockSemaphore(std::int32_t n);
    bool UnlockSemaphore(std::int32_t n);

    TKXDBDataFileOwner* DataOwner() const { return dataOwner_; }

    // Cipher of records and descriptors (nothing when not encrypted).
    void EncryptImage(std::uint8_t* image, std::size_t length);
    void DecryptImage(std::uint8_t* image, std::size_t length);

private:
    enum class CheckMode { Raise, VerifyOnly, Repair };
    bool CheckHeader(CheckMode mode, TKXDBFileReader* cursor);
    [[noreturn]] void RaiseTableError(std::uint16_t code);
    void ResetHeaderImage();
    // The header image of a new file (CreateNew).
    void StartNewHeader();
    void ChangeHeader() { header_.HeaderChanged = true; }

    TKXDBDataFileOwner* dataOwner_;
    TKXDBDataHeader header_;
    // The record-header pseudo-fields, served by number and by name.
    TKXDBFieldDescriptor recordIDDesc_;
    TKXDBFieldDescriptor recordHashDesc_;
    bool descsChanged_ = false;
    // Renewed in place: the file may hold the descriptors written next.
    bool descsInFile_ = false;
    std::uint64_t descWrites_ = 0;
    std::vector<TKXDBFieldDescriptor> descs_;
};

}  // namespace kxdb
