/*
 * Keeps a table's data file: a header, then the field descriptors, then record slots of one fixed
 * size. TKXDBDataFile answers the questions of its buffered-file base (sizes, offsets, limits),
 * while TKXDBRecord is the buffer for one slot and ciphers its image on the way in and out. Both
 * work from the shared in-memory header, whose slot counter and chain of deleted slots decide
 * where a new record goes. Changes to header and descriptors stay in memory until WriteHeader and
 * WriteFieldDescs run. A new table needs its header started first and SetFieldDescs after that,
 * because the record size comes from the fields.
 */
#include "engine/storage/files/data_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "engine/base/datetime_text.h"
#include "engine/base/text_utils.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"

namespace kxdb {

// ============================================================================
// TKXDBRecord
// ============================================================================

TKXDBRecord::TKXDBRecord(TKXDBDataFile& file) : TKXDBBuffer(file) {}

// The cast holds because the constructor accepts nothing but a TKXDBDataFile.
TKXDBDataFile& TKXDBRecord::DataFile() const { return static_cast<TKXDBDataFile&>(File()); }

std::uint8_t TKXDBRecord::GetStatus() const { return GetRecordStatus(Data()); }

// Marks the buffer modified, which also makes LoadImage leave the data alone.
void TKXDBRecord::SetStatus(std::uint8_t status) {
    SetRecordStatus(Data(), status);
    SetModified(true);
}

// A deleted slot keeps the number of the next deleted slot in its link field, a live one keeps its
// own record number there. The status test stops a live record's number from being taken for a
// chain link; 0 ends the chain.
std::uint32_t TKXDBRecord::GetNextFree() const {
    return GetStatus() == KXDB_RECORD_DELETED ? GetRecordLink(Data()) : 0;
}

void TKXDBRecord::SetNextFree(std::uint32_t n) {
    SetRecordLink(Data(), n);
    SetModified(true);
}

// Writes the same link field as SetNextFree but does not mark the buffer modified.
// AllocateRecordSlot calls it after SetStatus, which has already done so; another caller would
// have to see to that itself.
void TKXDBRecord::SetRecordNumber(std::uint32_t n) { SetRecordLink(Data(), n); }

std::uint32_t TKXDBRecord::GetRecordID() const { return GetRecordIDValue(Data()); }

void TKXDBRecord::SetRecordID(std::uint32_t id) {
    SetRecordIDValue(Data(), id);
    SetModified(true);
}

void TKXDBRecord::GetRecordHash(std::uint8_t out[16]) const { GetRecordHashValue(Data(), out); }

void TKXDBRecord::SetRecordHash(const std::uint8_t hash[16]) {
    SetRecordHashValue(Data(), hash);
    SetModified(true);
}

// Deciphers in place inside the source area, before the base class takes the image over. One image
// must therefore pass through here only once, as a second pass would decipher clear data.
void TKXDBRecord::LoadImage(std::uint8_t* source) {
    // A buffer that keeps its data must not decipher the source: the read
    // area's image is then simply skipped.
    if (!(Pinned() || Modified() || SkipNextLoad())) DataFile().DecryptImage(source, DataFile().GetBufferDataSize());
    TKXDBBuffer::LoadImage(source);
}

// The cipher runs last and on the target, once the base class has filled it. It covers one
// record's data size, the same unit that LoadImage deciphers.
void TKXDBRecord::BuildImage(std::uint8_t* target) {
    TKXDBBuffer::BuildImage(target);
    DataFile().EncryptImage(target, DataFile().GetBufferDataSize());
}

// ============================================================================
// TKXDBDataFile
// ============================================================================

TKXDBDataFile::TKXDBDataFile(TKXDBDataFileOwner* owner, TKXDBEngineManager& manager)
    : TKXDBBufferedFile(owner, manager),
      dataOwner_(owner),
      recordIDDesc_(RecordIDFieldDescriptor()),
      recordHashDesc_(RecordHashFieldDescriptor()) {}

TKXDBDataFile::~TKXDBDataFile() {
    // Close here while the derived object is whole (the base destructor would
    // only see the base's slots).
    TKXDBDataFile::Close();
}

// Adds the file name, and the database name if there is an owner, to the error. Callers rely on it
// not returning: several use a pointer or an index right after the check that raises.
void TKXDBDataFile::RaiseTableError(std::uint16_t code) {
    TKXDBErrorItems items;
    items.Table = GetFileName();
    if (Owner()) items.Database = Owner()->GetDatabaseName();
    RaiseError(code, items);
}

void TKXDBDataFile::ResetHeaderImage() { header_ = TKXDBDataHeader{}; }

namespace {

// 64 random bits, never 0. The system's random source seeds one generator
// per thread (asking it for every new table, result tables included, costs
// more than the rest of making one).
std::uint64_t NewTableIdentity() {
    // The generator is thread_local, so threads draw identities without a lock and without sharing
    // generator state.
    thread_local std::mt19937_64 generator = [] {
        std::random_device source;
        std::seed_seq seed{source(), source(), source(), source()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t identity = 0;
    while (identity == 0) identity = generator();
    return identity;
}

}  // namespace

// ---- open, create, close ------------------------------------------------------

void TKXDBDataFile::Open() {
    // The steps build on each other: the version is checked before other header fields are relied
    // on, the field count before it sizes the descriptor list, and the password before
    // ReadFieldDescs, which has to decipher the descriptors of an encrypted table.
    TKXDBBufferedFile::Open();
    ResetHeaderImage();
    descs_.clear();
    descsChanged_ = false;
    ReadHeader();
    // A version other than the current one is refused: 6, for example, is reported as an old
    // version, while a differing number from 7 up counts as a bad signature.
    if (header_.Version != KXDB_CURRENT_TABLE_VERSION)
        RaiseTableError(header_.Version < 7 ? KXDB_OLDVERSION : KXDB_BADSIGNATURE);
    if (!EngineManager().IsValidSignatureDigest(header_.SignatureDigest)) RaiseTableError(KXDB_BADSIGNATURE);
    if (header_.FieldCount > KXDB_MAX_FIELD_COUNT) RaiseTableError(KXDB_HEADERCORRUPT);
    if (header_.Encrypted) {
        // Without a table manager there is no password to key the cipher.
        if (!dataOwner_) RaiseTableError(KXDB_NOTSUFFTABLERIGHTS);
        dataOwner_->CheckPassword(header_.PasswordDigest.data());
    }
    descs_.resize(header_.FieldCount);
    ReadFieldDescs();
    ResetCache();
}

// Leaves a table without fields. SetFieldDescs has to follow, since StartNewHeader resets the
// header and with it the record size.
void TKXDBDataFile::CreateNew() {
    TKXDBBufferedFile::CreateNew();
    descsInFile_ = false;
    descs_.clear();
    StartNewHeader();
}

// Reuses the open file for a new table of fieldCount fields. The count must be in the header
// before the base cuts, because GetFirstBufferOffset works from the header; StartNewHeader then
// resets it again, so SetFieldDescs must still follow. descsInFile_ is set last and lets the next
// WriteFieldDescs choose WriteAtUnlessHeld.
void TKXDBDataFile::RenewInPlace(std::uint16_t fieldCount) {
    // The cut lies where the new table's first record would start.
    header_.FieldCount = fieldCount;
    TKXDBBufferedFile::Truncate();
    StartNewHeader();
    descsInFile_ = true;
}

// Takes over a finished header and its descriptors. The identity is drawn anew after the copy,
// otherwise two tables would share one. The descriptors are not flagged as changed, so
// WriteFieldDescs writes nothing until a later change flags them.
void TKXDBDataFile::TakeNewHeader(const TKXDBDataHeader& header, std::vector<TKXDBFieldDescriptor>&& descs) {
    header_ = header;
    header_.TableIdentity = NewTableIdentity();
    header_.HeaderChanged = true;
    descs_ = std::move(descs);
    descsChanged_ = false;
    descsInFile_ = false;
}

// Slots are numbered from 1, so a NextRecordSlot of 1 means an empty table. The reset has to come
// first, as it would wipe the values set below it.
void TKXDBDataFile::StartNewHeader() {
    ResetHeaderImage();
    descsChanged_ = false;
    header_.Version = KXDB_CURRENT_TABLE_VERSION;
    header_.SignatureDigest = EngineManager().SignatureDigest();
    header_.NextRecordSlot = 1;
    header_.HeaderChanged = true;
    header_.TableIdentity = NewTableIdentity();
}

void TKXDBDataFile::Close() {
    descsInFile_ = false;
    descs_.clear();
    TKXDBBufferedFile::Close();
}

// ---- buffered-file slots ------------------------------------------------------

std::unique_ptr<TKXDBBuffer> TKXDBDataFile::CreateBuffer() { return std::make_unique<TKXDBRecord>(*this); }

void TKXDBDataFile::RaiseCorrupt() { RaiseTableError(KXDB_FILECORRUPT); }

// Tests for room for one more slot. With a limit of 100 records, a table of 99 slots may still
// grow and one of 100 may not. Deleted slots count too, since the slot count is compared and not
// RecordCount.
void TKXDBDataFile::CheckCanGrow() {
    if (std::int64_t(GetBufferCount()) >= EngineManager().MaxRecordCount() ||
        GetDataEndOffset() > EngineManager().MaxFileSize())
        RaiseTableError(KXDB_TABLEFULL);
}

void TKXDBDataFile::IncBufferCount() {
    ++header_.NextRecordSlot;
    ChangeHeader();
}

// Divides the memory budget by the record size and caps the result at the count limit. A budget of
// 1,048,576 bytes and records of 512 bytes give 2048 buffers, unless the limit is lower. A record
// size of 0, before the fields are set, skips the division, and at least one buffer is always
// allowed.
std::int32_t TKXDBDataFile::GetMaxBufferCount() {
    const std::int32_t countLimit = EngineManager().MaxTableDataBufferCount();
    std::int32_t count = countLimit;
    if (header_.RecordSize > 0) count = std::min(EngineManager().MaxTableDataBufferSize() / header_.RecordSize, countLimit);
    return std::max(count, 1);
}

// A quarter of the cache limit, but at least 1: a limit of 3 would otherwise give 0 by integer
// division.
std::int32_t TKXDBDataFile::GetReserveCount() { return std::max(CacheLimit() / 4, 1); }

std::uint32_t TKXDBDataFile::GetBufferSize() { return header_.RecordSize; }

std::uint32_t TKXDBDataFile::GetBufferDataSize() { return header_.RecordSize; }

std::int64_t TKXDBDataFile::GetFirstBufferOffset() { return FirstRecordSlotOffset(header_); }

// NextRecordSlot names the slot after the last one, so 11 means 10 slots. A stored 0 or negative
// value counts as none rather than turning into a huge unsigned number.
std::uint32_t TKXDBDataFile::GetBufferCount() {
    return header_.NextRecordSlot > 0 ? std::uint32_t(header_.NextRecordSlot - 1) : 0;
}

std::uint32_t TKXDBDataFile::GetChangeCount() { return header_.ChangeCount; }

std::int32_t TKXDBDataFile::GetRecentCheckCount() { return 4; }

std::int32_t TKXDBDataFile::GetGrowCount() { return 64; }

// The owner chooses how far to read ahead, with the reserve count passed along. Without a cursor
// or an owner one record is read, and an answer below 1 is raised to 1.
std::int32_t TKXDBDataFile::GetReadAheadCount(TKXDBFileReader* cursor, TKXDBReadDirection direction) {
    if (!cursor || !dataOwner_) return 1;
    return std::max(dataOwner_->GetReadAheadCount(cursor, ReserveCount(), direction), 1);
}

// ---- header -------------------------------------------------------------------

void TKXDBDataFile::ReadHeader() {
    std::uint8_t image[KXDB_DATA_HEADER_SIZE];
    ReadAt(0, image, KXDB_DATA_HEADER_SIZE);
    RememberImage(0, image, KXDB_DATA_HEADER_SIZE);
    ReadDataHeader(image, header_);
    header_.HeaderChanged = false;
}

// Takes the header from an image the caller already holds, without touching the file. The
// in-memory header is replaced, pending changes included, and counts as unchanged afterwards.
void TKXDBDataFile::LoadHeaderImage(const std::uint8_t image[512]) {
    ReadDataHeader(image, header_);
    header_.HeaderChanged = false;
}

// Returns whether anything was written. The change counter rises before the image is built, so the
// file receives the new count, by which HeaderChanged in another session notices the write. The
// changed flag is cleared only after the write, so a write that raises leaves the header still
// due.
bool TKXDBDataFile::WriteHeader(bool force) {
    if (!force && !header_.HeaderChanged) return false;
    ++header_.ChangeCount;
    header_.LastUpdated = EngineNow() - KXDB_LAST_UPDATE_BIAS;
    std::uint8_t image[KXDB_DATA_HEADER_SIZE];
    WriteDataHeader(header_, image);
    WriteAt(0, image, KXDB_DATA_HEADER_SIZE);
    MarkWritten();
    header_.HeaderChanged = false;
    return true;
}

void TKXDBDataFile::FlagHeaderChanged() {
    ++header_.ChangeCount;
    header_.HeaderChanged = true;
    MarkWritten();
}

// Writes only the bytes of the change counter, not the whole header. HeaderChanged stays set, so a
// later WriteHeader still stores the other fields and raises the counter once more.
void TKXDBDataFile::WriteChangeMark() {
    FlagHeaderChanged();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE];
    WriteDataHeader(header_, image);
    WriteSaved(KXDB_DATA_CHANGE_COUNT_OFFSET, image + KXDB_DATA_CHANGE_COUNT_OFFSET, KXDB_DATA_CHANGE_COUNT_SIZE);
}

// Reads into a local header, so the one in memory and its pending changes stay as they are, unlike
// with HeaderChanged.
std::uint32_t TKXDBDataFile::ChangeCountOnDisk() {
    std::uint8_t image[KXDB_DATA_HEADER_SIZE];
    ReadAt(0, image, KXDB_DATA_HEADER_SIZE);
    TKXDBDataHeader header;
    ReadDataHeader(image, header);
    return header.ChangeCount;
}

// Besides comparing the counters, it replaces the in-memory header with the one read. Header
// changes not yet written are lost by the call, so they must be written before it.
bool TKXDBDataFile::HeaderChanged() {
    const std::uint32_t before = header_.ChangeCount;
    ReadHeader();
    return header_.ChangeCount != before;
}

// Empties the table but keeps its definition: field count, record size, locale and password stay.
// Record ids and autoinc values start over, while LastBlobStamp is left as it is.
void TKXDBDataFile::Truncate() {
    TKXDBBufferedFile::Truncate();
    // The counter keeps counting: were it reset, a session that remembered a
    // small count could take the emptied table for unchanged.
    ++header_.ChangeCount;
    header_.NextFreeRecord = 0;
    header_.NextRecordSlot = 1;
    header_.LastRecordID = 0;
    header_.LastAutoInc = 0;
    header_.RecordCount = 0;
    header_.HeaderChanged = true;
}

// Sets the values that come from the table's definition. It has to run before descriptors or
// records are written, since EncryptImage looks at the Encrypted flag set here. A null digest
// clears the stored one, and a description that is too long is cut.
void TKXDBDataFile::SetHeaderValues(std::uint32_t localeID, std::uint16_t userMajorVersion,
                                    std::int32_t lastAutoInc, std::int32_t blobBlockSize,
                                    std::int32_t indexPageSize, const std::string& description,
                                    const std::uint8_t passwordDigest[16], bool encrypted,
                                    std::uint16_t userMinorVersion) {
    header_.LocaleID = localeID;
    header_.UserMajorVersion = userMajorVersion;
    header_.LastAutoInc = lastAutoInc;
    header_.BlobBlockSize = blobBlockSize;
    header_.IndexPageSize = indexPageSize;
    header_.Description = description.substr(0, KXDB_MAX_DESCRIPTION_LENGTH);
    if (passwordDigest)
        std::memcpy(header_.PasswordDigest.data(), passwordDigest, KXDB_DIGEST_SIZE);
    else
        header_.PasswordDigest.fill(0);
    header_.Encrypted = encrypted;
    header_.UserMinorVersion = userMinorVersion;
    ChangeHeader();
}

void TKXDBDataFile::GetHeader(std::uint8_t out[512]) const { WriteDataHeader(header_, out); }

// ---- counters -----------------------------------------------------------------

void TKXDBDataFile::SetRecordCount(std::int32_t n) {
    // An equal value returns early, so the header is not marked as changed and not written for
    // nothing. The other setters of this group do the same.
    if (header_.RecordCount == n) return;
    header_.RecordCount = n;
    ChangeHeader();
}

void TKXDBDataFile::IncRecordCount() {
    ++header_.RecordCount;
    ChangeHeader();
}

void TKXDBDataFile::DecRecordCount() {
    --header_.RecordCount;
    ChangeHeader();
}

// The slot the next insert will take: the head of the deleted chain, or the first slot past the
// end if the chain is empty. SetNextFreeRecord stores the chain head alone, so passing this result
// back to it could put a slot that does not exist yet into the chain.
std::int32_t TKXDBDataFile::GetNextFreeRecord() const {
    return header_.NextFreeRecord != 0 ? header_.NextFreeRecord : header_.NextRecordSlot;
}

void TKXDBDataFile::SetNextFreeRecord(std::int32_t n) {
    if (header_.NextFreeRecord == n) return;
    header_.NextFreeRecord = n;
    ChangeHeader();
}

void TKXDBDataFile::SetLastRecordID(std::int32_t n) {
    if (header_.LastRecordID == n) return;
    header_.LastRecordID = n;
    ChangeHeader();
}

namespace {
// The next value of a 32-bit id counter: 2,147,483,647 is followed by 1.
std::int32_t NextId(std::int32_t last) { return last >= 2147483647 || last < 0 ? 1 : last + 1; }
}  // namespace

// The id is counted up in the in-memory header and reaches the file with the next header write.
std::int32_t TKXDBDataFile::NextRecordID() {
    header_.LastRecordID = NextId(header_.LastRecordID);
    ChangeHeader();
    return header_.LastRecordID;
}

void TKXDBDataFile::SetLastAutoInc(std::int32_t n) {
    if (header_.LastAutoInc == n) return;
    header_.LastAutoInc = n;
    ChangeHeader();
}

void TKXDBDataFile::SetLastBlobStamp(std::int32_t n) {
    if (header_.LastBlobStamp == n) return;
    header_.LastBlobStamp = n;
    ChangeHeader();
}

std::int32_t TKXDBDataFile::NextBlobStamp() {
    header_.LastBlobStamp = NextId(header_.LastBlobStamp);
    ChangeHeader();
    return header_.LastBlobStamp;
}

// ---- record slots -------------------------------------------------------------

bool TKXDBDataFile::AllocateRecordSlot(TKXDBFileReader* cursor, TKXDBRecord*& record) {
    record = nullptr;
    TKXDBBuffer* buffer = nullptr;
    const std::int32_t head = header_.NextFreeRecord;
    const std::int32_t slots = std::int32_t(GetBufferCount());
    std::int32_t n;
    if (head == 0) {
        n = header_.NextRecordSlot;
        if (!GetBuffer(cursor, 0, std::uint32_t(n), false, rdNone, buffer)) return false;
        record = static_cast<TKXDBRecord*>(buffer);
    } else {
        // The head comes from the file, so it is checked against the slot count before a buffer is
        // asked for. With 10 slots, a head of 11 is corrupt.
        if (head < 0 || head > slots) RaiseCorrupt();
        n = head;
        if (!GetBuffer(cursor, 0, std::uint32_t(n), false, rdNone, buffer)) return false;
        record = static_cast<TKXDBRecord*>(buffer);
        // Reusing a slot that is not deleted would overwrite a live record.
        const std::uint32_t next = record->GetNextFree();
        // The link is held to the same range, and a slot that names itself as the next one is
        // refused because it would be handed out again and again. The buffer is released before
        // the error is raised, since the caller gets no pointer to release it by.
        if (record->GetStatus() != KXDB_RECORD_DELETED || next > std::uint32_t(slots) ||
            next == std::uint32_t(n)) {
            ReleaseBuffer(record);
            record = nullptr;
            RaiseCorrupt();
        }
        // The head moves on using the link read above. By now that value must be in hand: the
        // blanking below erases it from the slot.
        SetNextFreeRecord(std::int32_t(next));
        // The new record starts from a blank slot.
        std::memset(record->Data(), 0, record->DataSize());
    }
    // Status first, then number: SetStatus marks the buffer modified, and from here on the link
    // field holds the record's own number instead of a chain link.
    record->SetStatus(KXDB_RECORD_LIVE);
    record->SetRecordNumber(std::uint32_t(n));
    return true;
}

// Adds count finished record images behind the last slot in one write, without going through
// single buffers. The deleted chain is not used and RecordCount is not changed, so the caller has
// to count the records itself.
void TKXDBDataFile::AppendRecordImages(const std::uint8_t* records, std::uint32_t count) {
    if (count == 0) return;
    if (!AppendsAtEnd()) RaiseCorrupt();
    // As CheckCanGrow before each of them: the last one must still fit.
    const std::uint32_t size = GetBufferSize();
    // With a limit of 100 and 98 slots in use, two more records pass (98 + 2 - 1 = 99) and three
    // are refused (100). The file size is tested the same way, at the start of the last record.
    if (std::int64_t(GetBufferCount()) + count - 1 >= EngineManager().MaxRecordCount() ||
        GetDataEndOffset() + std::int64_t(count - 1) * size > EngineManager().MaxFileSize())
        RaiseTableError(KXDB_TABLEFULL);
    // The first new slot equals NextRecordSlot as it stands: with 10 slots in use, three records
    // fill 11 to 13 and the counter moves to 14.
    const std::uint32_t first = GetBufferCount() + 1;
    if (header_.Encrypted) {
        // Works on a copy because the caller's images are const and stay in clear. Each record is
        // enciphered by itself, since LoadImage later deciphers one record at a time; one pass
        // over the whole block would not match that.
        std::vector<std::uint8_t> images(records, records + std::size_t(count) * size);
        for (std::uint32_t i = 0; i < count; ++i) EncryptImage(images.data() + std::size_t(i) * size, size);
        WriteNewUnits(first, images.data(), count);
    } else {
        WriteNewUnits(first, records, count);
    }
    // The counter moves after the write, so a write that raises leaves the table at its old slot
    // count.
    header_.NextRecordSlot += std::int32_t(count);
    ChangeHeader();
}

// Puts the slot at the front of the deleted chain. With head 7, freeing slot 3 links 3 to 7 and
// makes 3 the head, so the slot freed last is reused first. The old head must be stored in the
// slot before the header takes the new one, or the rest of the chain would be lost. RecordCount is
// left to the caller.
void TKXDBDataFile::FreeRecordSlot(TKXDBRecord* record) {
    // Freeing a slot twice would link it to itself and loop the chain.
    if (record->GetStatus() == KXDB_RECORD_DELETED) RaiseTableError(KXDB_KEYORRECDELETED);
    record->SetStatus(KXDB_RECORD_DELETED);
    record->SetNextFree(std::uint32_t(header_.NextFreeRecord));
    SetNextFreeRecord(std::int32_t(record->BufferNo()));
}

// ---- field descriptors --------------------------------------------------------

void TKXDBDataFile::SetFieldDescs(const std::vector<TKXDBFieldDescriptor>& descs) {
    std::vector<TKXDBFieldDescriptor> copy = descs;
    SetFieldDescs(std::move(copy));
}

// Works out record size and BLOB count from the fields. All limits are tested before anything is
// changed, so an error leaves both the table's definition and the caller's list intact.
void TKXDBDataFile::SetFieldDescs(std::vector<TKXDBFieldDescriptor>&& descs) {
    if (descs.size() > KXDB_MAX_FIELD_COUNT) RaiseTableError(KXDB_FLDLIMIT);
    std::uint32_t blobCount = 0;
    std::uint32_t size = KXDB_RECORD_HEADER_SIZE;
    for (const auto& d : descs) {
        if (d.FieldType == kxftBLOB) {
            if (blobCount == KXDB_MAX_BLOB_FIELD_COUNT) RaiseTableError(KXDB_BLOBLIMIT);
            ++blobCount;
        }
        // A stored field takes its physical size plus one byte, so a field of 4 bytes adds 5.
        // Computed fields take no room in the record.
        if (!d.Computed) size += d.PhysicalSize + 1u;
    }
    const std::uint32_t recordSize = RoundUpTo8(size);
    if (recordSize > KXDB_MAX_RECORD_SIZE) RaiseTableError(KXDB_RECTOOBIG);

    const std::size_t count = descs.size();
    descs_ = std::move(descs);
    header_.FieldCount = static_cast<std::uint16_t>(count);
    header_.BlobFieldCount = static_cast<std::uint16_t>(blobCount);
    header_.RecordSize = static_cast<std::uint16_t>(recordSize);
    ChangeHeader();
    descsChanged_ = true;
}

// The whole descriptor area is deciphered in one piece, just as WriteFieldDescs enciphers it;
// going descriptor by descriptor would not match. The header must be loaded before, as it gives
// the field count and the Encrypted flag.
void TKXDBDataFile::ReadFieldDescs() {
    const std::size_t length = std::size_t(KXDB_FIELD_DESC_SIZE) * header_.FieldCount;
    descs_.resize(header_.FieldCount);
    if (length > 0) {
        std::vector<std::uint8_t> area(length);
        ReadAt(KXDB_DATA_HEADER_SIZE, area.data(), std::int32_t(length));
        DecryptImage(area.data(), length);
        for (std::size_t i = 0; i < descs_.size(); ++i)
            ReadFieldDescriptor(area.data() + i * KXDB_FIELD_DESC_SIZE, descs_[i]);
    }
    descsChanged_ = false;
}

// Returns whether changed descriptors were dealt with. A table without fields writes no bytes, yet
// still clears the flag and counts in descWrites_.
bool TKXDBDataFile::WriteFieldDescs() {
    if (!descsChanged_) return false;
    const std::size_t length = std::size_t(KXDB_FIELD_DESC_SIZE) * descs_.size();
    if (length > 0) {
        // Each descriptor fills its whole image: the area starts out unset.
        const std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[length]);
        for (std::size_t i = 0; i < descs_.size(); ++i)
            WriteFieldDescriptor(descs_[i], area.get() + i * KXDB_FIELD_DESC_SIZE);
        EncryptImage(area.get(), length);
        // descsInFile_ is good for one write, as it is cleared below. Enciphered areas take the
        // plain WriteAt in either case.
        if (descsInFile_ && !header_.Encrypted)
            WriteAtUnlessHeld(KXDB_DATA_HEADER_SIZE, area.get(), std::int32_t(length));
        else
            WriteAt(KXDB_DATA_HEADER_SIZE, area.get(), std::int32_t(length));
        if (OwnerForceBufferFlush()) FlushOSBuffers();
    }
    descsChanged_ = false;
    descsInFile_ = false;
    ++descWrites_;
    return true;
}

// Looks up by position, counted from 1, while FindFieldDesc looks up by the FieldNo stored in the
// descriptor. The pointer leads into descs_ and must not be kept across SetFieldDescs,
// ReadFieldDescs or Close. A position out of range gives null.
TKXDBFieldDescriptor* TKXDBDataFile::GetFieldDesc(std::int32_t n) {
    if (n == KXDB_RECORDID_FIELDNO) return &recordIDDesc_;
    if (n == KXDB_RECORDHASH_FIELDNO) return &recordHashDesc_;
    if (n < 1 || std::size_t(n) > descs_.size()) return nullptr;
    return &descs_[std::size_t(n) - 1];
}

TKXDBFieldDescriptor* TKXDBDataFile::FindFieldDesc(std::int32_t fieldNo) {
    if (fieldNo == KXDB_RECORDID_FIELDNO) return &recordIDDesc_;
    if (fieldNo == KXDB_RECORDHASH_FIELDNO) return &recordHashDesc_;
    // Most fields carry the number of their position: found without a walk
    // (a statement reads each field of each row by its number).
    if (fieldNo >= 1 && static_cast<std::size_t>(fieldNo) <= descs_.size()) {
        TKXDBFieldDescriptor& at = descs_[static_cast<std::size_t>(fieldNo) - 1];
        if (at.FieldNo == fieldNo) {
            at.LookupPosition = fieldNo;
            return &at;
        }
    }
    // Reached when numbers and positions differ. With stored numbers 2, 1, a search for 1 misses
    // at position 1 and finds the field here at position 2, which goes into LookupPosition.
    for (std::size_t i = 0; i < descs_.size(); ++i) {
        if (descs_[i].FieldNo == fieldNo) {
            descs_[i].LookupPosition = std::int32_t(i + 1);
            return &descs_[i];
        }
    }
    return nullptr;
}

// The number returned by GetFieldNoByName is a position for ordinary fields, so GetFieldDesc is
// the matching lookup here and not FindFieldDesc.
TKXDBFieldDescriptor* TKXDBDataFile::FindFieldDescByName(const std::string& name) {
    const std::int32_t n = GetFieldNoByName(name);
    if (n == 0) return nullptr;
    TKXDBFieldDescriptor* desc = GetFieldDesc(n);
    if (n > 0) desc->LookupPosition = n;
    return desc;
}

// Returns the position from 1, not the stored FieldNo, and 0 if no field has the name. The two
// built-in names are tested first, so they win over a table field of the same name.
std::int32_t TKXDBDataFile::GetFieldNoByName(const std::string& name) {
    // Names of another length never match: only those of the same length
    // are compared (a statement looks up every column it names).
    static const std::string recordId(KXDB_RECORDID_FIELDNAME);
    static const std::string recordHash(KXDB_RECORDHASH_FIELDNAME);
    const std::size_t length = name.size();
    if (length == recordId.size() && SameText(name, recordId)) return KXDB_RECORDID_FIELDNO;
    if (length == recordHash.size() && SameText(name, recordHash)) return KXDB_RECORDHASH_FIELDNO;
    for (std::size_t i = 0; i < descs_.size(); ++i)
        if (descs_[i].Name.size() == length && SameText(descs_[i].Name, name)) return std::int32_t(i + 1);
    return 0;
}

// FieldType, Size, Scale and Offset are not taken over, so the record size stays as it was. Only
// the descriptors are flagged as changed; the header is not.
void TKXDBDataFile::UpdateFieldDesc(std::int32_t n, const TKXDBFieldDescriptor& desc) {
    if (n < 1 || std::size_t(n) > descs_.size()) RaiseTableError(KXDB_OUTOFRANGE);
    TKXDBFieldDescriptor& target = descs_[std::size_t(n) - 1];
    target.FieldNo = desc.FieldNo;
    target.Name = desc.Name;
    target.SubType = desc.SubType;
    target.Description = desc.Description;
    target.Required = desc.Required;
    target.MinValue = desc.MinValue;
    target.MaxValue = desc.MaxValue;
    target.DefaultValue = desc.DefaultValue;
    descsChanged_ = true;
}

// ---- locks --------------------------------------------------------------------

bool TKXDBDataFile::LockRecord(std::int32_t n) { return LockRange(true, EngineManager().RecordLockBase() - n, 1); }

bool TKXDBDataFile::UnlockRecord(std::int32_t n) {
    return LockRange(false, EngineManager().RecordLockBase() - n, 1);
}

// Covers the lock bytes of all possible records. With base 1000 and a limit of 100 these are bytes
// 900 to 999, so a table lock and a record lock meet on the same bytes.
bool TKXDBDataFile::LockTable() {
    const std::int64_t count = EngineManager().MaxRecordCount();
    return LockRange(true, EngineManager().RecordLockBase() - count, count);
}

bool TKXDBDataFile::UnlockTable() {
    const std::int64_t count = EngineManager().MaxRecordCount();
    return LockRange(false, EngineManager().RecordLockBase() - count, count);
}

namespace {

// Lock bytes of the records, ascending (record n lies at base - n).
std::vector<std::int64_t> RecordLockOffsets(std::int64_t base, const std::vector<std::int32_t>& records) {
    std::vector<std::int64_t> offsets;
    offsets.reserve(records.size());
    for (auto it = records.rbegin(); it != records.rend(); ++it) offsets.push_back(base - *it);
    return offsets;
}

}  // namespace

// Locks the table range and passes along the bytes of the given single record locks, which lie
// inside it. The records must be in ascending order.
bool TKXDBDataFile::LockTableOver(const std::vector<std::int32_t>& records) {
    const std::int64_t count = EngineManager().MaxRecordCount();
    const std::int64_t base = EngineManager().RecordLockBase();
    return LockRangeOver(base - count, count, RecordLockOffsets(base, records));
}

bool TKXDBDataFile::UnlockTableKeeping(const std::vector<std::int32_t>& records) {
    const std::int64_t count = EngineManager().MaxRecordCount();
    const std::int64_t base = EngineManager().RecordLockBase();
    return UnlockRangeKeeping(base - count, count, RecordLockOffsets(base, records));
}

// False without a shared file or with one held in memory. LockRecordRun then refuses, and the
// caller has to lock records singly.
bool TKXDBDataFile::SupportsRecordRuns() { return SharedFile() != nullptr && !SharedFile()->IsMemoryFile(); }

// Locks consecutive records as one range. With base 1000, five records from 10 on are bytes 986
// (record 14) to 990 (record 10).
bool TKXDBDataFile::LockRecordRun(std::int32_t first, std::int32_t count) {
    if (count <= 0 || !SupportsRecordRuns()) return false;
    // Record first + count - 1 has the lowest byte of the run.
    return LockRange(true, EngineManager().RecordLockBase() - (first + count - 1), count);
}

bool TKXDBDataFile::UnlockRecordRunKeeping(std::int32_t first, std::int32_t count,
                                           const std::vector<std::int32_t>& records) {
    if (count <= 0) return false;
    const std::int64_t base = EngineManager().RecordLockBase();
    const std::int64_t offset = base - (first + count - 1);
    // With no single locks to keep, a plain unlock of the range is enough.
    if (records.empty()) return LockRange(false, offset, count);
    return UnlockRangeKeeping(offset, count, RecordLockOffsets(base, records));
}

namespace {

// A part of the table range that lies outside every run, with the bytes of
// the single record locks inside it (ascending).
struct TTablePart {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    std::vector<std::int64_t> Own;
};

// Cuts the table range into the parts between the runs. With base 1000, 100 records and runs 10-19
// and 40-49, the parts are [900, 951), [961, 981) and [991, 1000). Runs must be ascending and must
// not overlap, and records must be ascending.
std::vector<TTablePart> TablePartsAround(std::int64_t base, std::int64_t count,
                                         const std::vector<std::int32_t>& records,
                                         const std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
    // Run [first, last] holds the bytes [base - last, base - first]: the
    // highest run comes first in the file.
    std::vector<TTablePart> parts;
    std::int64_t from = base - count;
    // Empty parts are left out. They arise when runs touch, as 10-19 and 20-29 do, or when a run
    // reaches an end of the table range.
    auto addPart = [&](std::int64_t to) {  // [from, to)
        if (to > from) parts.push_back(TTablePart{from, to - from, {}});
    };
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        addPart(base - it->second);
        from = base - it->first + 1;
    }
    addPart(base);
    const std::vector<std::int64_t> own = RecordLockOffsets(base, records);
    // One index moves through the ascending offsets for all parts together. A lock byte that falls
    // inside a run belongs to no part and is passed over.
    std::size_t k = 0;
    for (TTablePart& part : parts) {
        while (k < own.size() && own[k] < part.Offset) ++k;
        while (k < own.size() && own[k] < part.Offset + part.Length) part.Own.push_back(own[k++]);
    }
    return parts;
}

}  // namespace

// Locks the table while the caller's record runs stay out of the request. It is all or nothing: if
// one part is refused, the parts before it are undone and the result is false.
bool TKXDBDataFile::LockTableAround(const std::vector<std::int32_t>& records,
                                    const std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
    if (runs.empty()) return LockTableOver(records);
    const std::vector<TTablePart> parts =
        TablePartsAround(EngineManager().RecordLockBase(), EngineManager().MaxRecordCount(), records, runs);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (LockRangeOver(parts[i].Offset, parts[i].Length, parts[i].Own)) continue;
        // Refused: the parts taken so far go back to the single locks.
        while (i-- > 0) UnlockRangeKeeping(parts[i].Offset, parts[i].Length, parts[i].Own);
        return false;
    }
    return true;
}

// Goes on after a part that fails, so as much as possible is unlocked, and reports the failure at
// the end. Records and runs should be the ones held at the time of the call, since the parts are
// worked out from them afresh.
bool TKXDBDataFile::UnlockTableAround(const std::vector<std::int32_t>& records,
                                      const std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
    if (runs.empty()) return UnlockTableKeeping(records);
    bool ok = true;
    for (const TTablePart& part :
         TablePartsAround(EngineManager().RecordLockBase(), EngineManager().MaxRecordCount(), records, runs))
        if (!UnlockRangeKeeping(part.Offset, part.Length, part.Own)) ok = false;
    return ok;
}

// Semaphore bytes lie below the record bytes. With base 1000 and a limit of 100, semaphore 1 is
// byte 899, just under the table range, so it does not collide with a table lock.
bool TKXDBDataFile::LockSemaphore(std::int32_t n) {
    const auto& m = EngineManager();
    return LockRange(true, m.RecordLockBase() - m.MaxRecordCount() - n, 1);
}

bool TKXDBDataFile::UnlockSemaphore(std::int32_t n) {
    const auto& m = EngineManager();
    return LockRange(false, m.RecordLockBase() - m.MaxRecordCount() - n, 1);
}

// ---- cipher -------------------------------------------------------------------

void TKXDBDataFile::EncryptImage(std::uint8_t* image, std::size_t length) {
    if (!header_.Encrypted) return;
    // Never write an encrypted table's data in clear.
    if (!dataOwner_) RaiseTableError(KXDB_NOTSUFFTABLERIGHTS);
    dataOwner_->EncryptBuffer(image, length);
}

void TKXDBDataFile::DecryptImage(std::uint8_t* image, std::size_t length) {
    if (!header_.Encrypted) return;
    if (!dataOwner_) RaiseTableError(KXDB_NOTSUFFTABLERIGHTS);
    dataOwner_->DecryptBuffer(image, length);
}

// ---- verify and repair ----------------------------------------------------------

void TKXDBDataFile::VerifyHeader() {
    if (header_.LocaleID != 0 && !EngineManager().IsValidLocaleID(header_.LocaleID))
        RaiseTableError(KXDB_CANNOTLOADLDDRV);
    CheckHeader(CheckMode::Raise, nullptr);
}

// Returns true if no fault was found. A repair that fixed something therefore returns false, and
// so does a verify run that only reported it.
bool TKXDBDataFile::RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) {
    return CheckHeader(verifyOnly ? CheckMode::VerifyOnly : CheckMode::Repair, cursor);
}

namespace {

// Letters, the underscore and bytes 128 to 254 may start a name; digits, blanks and byte 255 may
// not.
bool IsAllowedFirstChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// The types whose length is part of the field's definition. For the others CheckHeader expects a
// Size of 0.
bool IsSizedType(EngineFieldType type) { return type == kxftString || type == kxftBytes || type == kxftVarBytes; }

}  // namespace

// One walk serves three modes: raise at the first fault, report only, or report and repair. Fields
// are checked in order while the expected offset is added up; the record size, slot count and
// chain head are then checked against those sums and the file size. Repairs happen in memory and
// are flagged for WriteHeader and WriteFieldDescs.
bool TKXDBDataFile::CheckHeader(CheckMode mode, TKXDBFileReader* cursor) {
    const bool repair = mode == CheckMode::Repair;
    bool ok = true;
    // A fault: raised at once (VerifyHeader) or reported with the verify or
    // the repair text.
    auto fault = [&](const std::string& text, const char* repairEnding) {
        ok = false;
        if (mode == CheckMode::Raise) RaiseTableError(KXDB_HEADERCORRUPT);
        if (dataOwner_) dataOwner_->LogMessage(cursor, repair ? text + repairEnding : text);
    };
    constexpr const char* kFixed = ", error fixed";
    constexpr const char* kCannot = ", error cannot be fixed";

    // A verify-only run changes nothing: it works on a copy.
    std::vector<TKXDBFieldDescriptor> copy;
    // A copy is needed even though repairs are skipped in this mode, because DerivePhysical below
    // changes the descriptor it is called on.
    if (mode == CheckMode::VerifyOnly) copy = descs_;
    std::vector<TKXDBFieldDescriptor>& descs = mode == CheckMode::VerifyOnly ? copy : descs_;

    std::uint32_t running = KXDB_RECORD_HEADER_SIZE;
    std::uint32_t blobCount = 0;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        TKXDBFieldDescriptor& d = descs[i];
        const auto position = std::int32_t(i + 1);
        d.DerivePhysical();
        const std::string number = std::to_string(d.FieldNo);

        if (d.Name.empty()) {
            fault("Invalid field name (blank) for field # " + number + " in table header", kFixed);
            if (repair) d.Name = "Repaired_Fld" + number;
        }
        // The cast matters where plain char is signed: bytes from 128 up would be negative there
        // and fail the range test.
        if (!d.Name.empty() && !IsAllowedFirstChar(static_cast<unsigned char>(d.Name[0]))) {
            fault("Invalid field name (first character) for field " + d.Name + " in table header", kFixed);
            if (repair) d.Name = ("_" + d.Name).substr(0, KXDB_MAX_FIELD_NAME_LENGTH);
        }
        if (d.Name.size() > KXDB_MAX_FIELD_NAME_LENGTH) {
            fault("Invalid field name (too long) for field " + d.Name + " in table header", kFixed);
            if (repair) d.Name.resize(KXDB_MAX_FIELD_NAME_LENGTH);
        }
        // Names are compared trimmed and without regard to case. Blank ones are left out, so two
        // blank names do not count as duplicates.
        const std::string trimmed = TrimText(d.Name);
        if (!trimmed.empty()) {
            for (std::size_t j = 0; j < descs.size(); ++j) {
                // The comparison covers all other fields, but a repair renames just the first of a
                // pair: with "Name" as fields 1 and 2, field 1 becomes "_1Name" and field 2 then
                // finds no match. A verify run renames nothing and so reports both.
                if (j == i || CompareTextNoCase(TrimText(descs[j].Name), trimmed) != 0) continue;
                fault("Invalid field name (duplicate) for field " + d.Name + " in table header", kFixed);
                // The field number goes in front of the name, behind a "_":
                // a name may not begin with a digit.
                if (repair) d.Name = ("_" + number + d.Name).substr(0, KXDB_MAX_FIELD_NAME_LENGTH);
                break;
            }
        }
        // Codes without a value form cannot be read or written either.
        if (!IsValidEngineFieldType(d.FieldType))
            fault("Invalid field data type (Unknown) for field " + d.Name + " in table header", kCannot);
        if (IsSizedType(d.FieldType)) {
            // Wide strings may have a size of 256, other sized types 512. A size above the limit
            // is cut to it, while a size of 0 is beyond repair, since nothing here tells the
            // intended length.
            const std::uint16_t limit = d.FieldType == kxftString && d.SubType == kxstWideChar ? 256 : 512;
            const std::string lengthText =
                "Invalid field length for field " + d.Name + " in table header (" + std::to_string(d.Size) + ")";
            if (d.Size > limit) {
                fault(lengthText, kFixed);
                if (repair) {
                    d.Size = limit;
                    // The physical size depends on the definition, so it is derived again after a
                    // change; the running offset below adds it up.
                    d.DerivePhysical();
                }
            }
            if (d.Size == 0) {
                fault("Invalid field length for field " + d.Name + " in table header (0)", kCannot);
            }
        } else if (d.Size != 0) {
            fault("Invalid field length for field " + d.Name + " in table header", kFixed);
            if (repair) {
                d.Size = 0;
                d.DerivePhysical();
            }
        }
        struct ConstraintItem {
            std::string* text;
            const char* word;
        };
        // The loop works through pointers to the descriptor's own texts, so a repair clears the
        // field's value itself. An invalid text is dropped, not corrected.
        for (const ConstraintItem& item : {ConstraintItem{&d.DefaultValue, "default"},
                                           ConstraintItem{&d.MinValue, "minimum"},
                                           ConstraintItem{&d.MaxValue, "maximum"}}) {
            if (IsValidConstraintText(*item.text, d.FieldType)) continue;
            fault(std::string("Invalid ") + item.word + " value for field " + d.Name + " in table header", kFixed);
            if (repair) item.text->clear();
        }
        if (d.Scale != 0 && d.FieldType != kxftBCD) {
            fault("Invalid field decimals for field " + d.Name + " in table header", kFixed);
            if (repair) {
                d.Scale = 0;
                d.DerivePhysical();
            }
        }
        // Each field must start where the one before it ended. The sum uses the sizes as repaired
        // above, so one corrected length moves the offsets of all later fields.
        if (d.Offset != running) {
            fault("Invalid field offset for field " + d.Name + " in table header", kFixed);
            if (repair) d.Offset = static_cast<std::uint16_t>(running);
        }
        if (d.FieldNo != position) {
            fault("Invalid field number for field " + d.Name + " in table header", kFixed);
            if (repair) d.FieldNo = static_cast<std::int16_t>(position);
        }
        if (d.FieldType == kxftBLOB) ++blobCount;
        running += d.PhysicalSize + 1u;
    }

    // Record size.
    const std::uint32_t computedSize = RoundUpTo8(running);
    // The computed size is used from here on even in a verify run, which does not store it. The
    // slots are thus counted with the size the fields call for; if that does not fit, the stored
    // size stays in use.
    std::uint32_t recordSize = header_.RecordSize;
    if (header_.RecordSize != computedSize) {
        // A size beyond the 16-bit field cannot be stored.
        const bool fits = computedSize <= KXDB_MAX_RECORD_SIZE;
        fault("Invalid physical record length in table header", fits ? kFixed : kCannot);
        if (fits) {
            recordSize = computedSize;
            if (repair) header_.RecordSize = static_cast<std::uint16_t>(computedSize);
        }
    }

    // The records behind the descriptors.
    std::int64_t slots = 0;
    // A record size of 0 would divide by zero below, so the slot count then stays 0.
    if (recordSize > 0) {
        const std::int64_t first = GetFirstBufferOffset();
        const std::int64_t size = GetSize();
        if (size > first) {
            const std::int64_t rest = size - first;
            // With 1050 bytes behind the descriptors and records of 100, 50 bytes are left over.
            // The division below counts 10 whole slots, so NextRecordSlot should be 11.
            const std::int64_t remainder = rest % recordSize;
            if (remainder != 0) {
                fault("Physical records not aligned on even record size boundaries", kFixed);
                if (repair) {
                    const std::uint8_t none = 0;
                    {
                        TKXDBFileAccessGuard guard(*this);
                        Seek(0, size - remainder);
                        WriteBuffer(&none, 0);
                    }
                    if (OwnerForceBufferFlush()) FlushOSBuffers();
                    MarkWritten();
                }
            }
            slots = rest / recordSize;
        }
    }
    // Compared in 64 bits, so a very low stored value cannot overflow when 1 is subtracted.
    if (slots != std::int64_t(header_.NextRecordSlot) - 1) {
        fault("Physical record count not correct", kFixed);
        if (repair) header_.NextRecordSlot = std::int32_t(slots + 1);
    }
    // 0 is valid and means an empty chain; otherwise the head must name a slot that exists
    // according to the count just taken from the file.
    if (header_.NextFreeRecord < 0 || header_.NextFreeRecord > slots) {
        fault("Invalid next free record pointer", kFixed);
        if (repair) header_.NextFreeRecord = 0;
    }
    if (header_.BlobFieldCount != blobCount) {
        fault("Invalid BLOB field count in table header", kFixed);
        if (repair) header_.BlobFieldCount = static_cast<std::uint16_t>(blobCount);
    }
    // The open refuses a locale it cannot load; a repair gives the table the
    // default one (the caller rebuilds the indexes in its order).
    if (mode != CheckMode::Raise && header_.LocaleID != KXDB_ANSI_LOCALE &&
        !EngineManager().IsValidLocaleID(header_.LocaleID)) {
        fault("Invalid locale id " + std::to_string(header_.LocaleID) + " in table header", kFixed);
        if (repair) header_.LocaleID = KXDB_ANSI_LOCALE;
    }

    // Runs after a repair whether or not faults were found, so header and descriptors are flagged
    // for writing either way. With the chain head at 0, new records go to the end until the chain
    // is rebuilt.
    if (repair) {
        header_.Version = KXDB_CURRENT_TABLE_VERSION;
        // The record repair rebuilds the chain of deleted slots.
        header_.NextFreeRecord = 0;
        header_.HeaderChanged = true;
        descsChanged_ = true;
    }
    return ok;
}

}  // namespace kxdb
