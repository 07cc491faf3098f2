/*
 * Keeps the index file of a table: a fixed header, an area with one descriptor slot per index, and
 * the numbering of the pages that hold the index data. Slot 0 is the primary index, slots 1 up to
 * the stored count are the secondary ones, and the area's last slot is the text index. Open reads
 * header and descriptors into memory; the setters change these copies and mark them, and
 * WriteHeader and WriteIndexDescs put them out separately. A table adapter supplies the page size
 * and field types, which VerifyHeader and RepairHeader use to test the definitions; the first
 * raises an error at a fault, the second logs faults and can mend them.
 */
#include "engine/storage/files/index_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"

namespace kxdb {

namespace {

// Header offsets.
constexpr std::size_t kHdrChangeCounter = 0;
constexpr std::size_t kHdrVersion = 8;
// 16 bytes, up to the next entry at 25.
constexpr std::size_t kHdrSignature = 9;
constexpr std::size_t kHdrNextFreePage = 25;
constexpr std::size_t kHdrNextPage = 29;
constexpr std::size_t kHdrSecondaryCount = 33;
// One 4-byte page number per slot, so slot 3 lies at 34 + 4 * 3 = 46. The 128 bytes up to 162 have
// room for 32 slots, and the table at 162 is laid out the same way up to 290.
constexpr std::size_t kHdrRootPages = 34;
constexpr std::size_t kHdrParamPages = 162;
constexpr std::size_t kHdrChangedFlag = 290;

// Descriptor offsets.
constexpr std::size_t kDescName = 0;
// A length byte and 60 characters of name fill bytes 0 to 60, which puts the key size at 61. A
// longer name would overwrite it, hence CutName before writing.
constexpr std::size_t kDescKeySize = 61;
constexpr std::size_t kDescDescending = 126;
constexpr std::size_t kDescCaseInsensitive = 127;
constexpr std::size_t kDescUnique = 128;
constexpr std::size_t kDescCompression = 129;
constexpr std::size_t kDescKeyFieldCount = 130;
// One byte per key field, 128 in all. The field numbers behind them take two bytes each: 259 + 2 *
// 128 = 515.
constexpr std::size_t kDescFieldDescending = 131;
constexpr std::size_t kDescKeyFields = 259;
constexpr std::size_t kDescNoKeyStatistics = 515;

std::string CutName(const std::string& name) { return name.substr(0, std::min(name.size(), kMaxIndexNameLength)); }

// The comparison ignores outer blanks and letter case, so "ByName " and "BYNAME" count as the same
// index.
bool SameTrimmedName(const std::string& a, const std::string& b) {
    return CompareTextNoCase(TrimText(a), TrimText(b)) == 0;
}

bool ValidNameStart(const std::string& name) { return !name.empty() && IsIdentStartChar(name[0]); }

// Removes key field p; the fields behind it (with their descending flags)
// move up one place and the last place becomes 0.
void RemoveKeyField(TKXDBIndexDescriptor& d, std::size_t p) {
    // Stops one short of the last place so that i + 1 stays inside the arrays. KeyFieldCount is
    // not adjusted here; RepairHeader sets it from the number of fields its walk finds.
    for (std::size_t i = p; i + 1 < kMaxIndexKeyFields; ++i) {
        d.KeyFields[i] = d.KeyFields[i + 1];
        d.FieldDescending[i] = d.FieldDescending[i + 1];
    }
    d.KeyFields[kMaxIndexKeyFields - 1] = 0;
    d.FieldDescending[kMaxIndexKeyFields - 1] = 0;
}

// The walk of a key field list ends at a 0 followed by 0 or at a 0 in the
// last place; a 0 followed by a number is a fault.
bool WalkEndsAt(const TKXDBIndexDescriptor& d, std::size_t p) {
    // Expects that the caller has already found a 0 at p. In the list 4, 0, 0 the walk ends at
    // place 1; in 4, 0, 7 the 0 at place 1 is a gap, and this answers false.
    return p + 1 >= kMaxIndexKeyFields || d.KeyFields[p + 1] == 0;
}

bool IsTextIndexField(const TKXDBIndexKeyFieldInfo& f) {
    return f.FieldType == kxftString || (f.FieldType == kxftBLOB && f.SubType == kxstMemo);
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors
// ---------------------------------------------------------------------------

TKXDBKeyLayout TKXDBIndexDescriptor::KeyLayout() const {
    TKXDBKeyLayout layout;
    layout.KeySize = KeySize;
    layout.Unique = Unique;
    layout.Compression = Compression;
    layout.NoKeyStatistics = NoKeyStatistics;
    return layout;
}

void WriteIndexDescriptor(const TKXDBIndexDescriptor& d, std::uint8_t* image) {
    // Clearing the image first leaves zeros behind a short name and in the bytes between the key
    // size and the flags, so equal descriptors give equal images.
    std::memset(image, 0, kIndexDescriptorSize);
    const std::string name = CutName(d.Name);
    image[kDescName] = static_cast<std::uint8_t>(name.size());
    std::memcpy(image + kDescName + 1, name.data(), name.size());
    PutLE16(image + kDescKeySize, d.KeySize);
    image[kDescDescending] = d.Descending ? 1 : 0;
    image[kDescCaseInsensitive] = d.CaseInsensitive ? 1 : 0;
    image[kDescUnique] = d.Unique ? 1 : 0;
    image[kDescCompression] = static_cast<std::uint8_t>(d.Compression);
    image[kDescKeyFieldCount] = d.KeyFieldCount;
    std::memcpy(image + kDescFieldDescending, d.FieldDescending.data(), d.FieldDescending.size());
    // Both branches produce the same little-endian numbers, so the image does not depend on the
    // byte order of the machine.
    if constexpr (std::endian::native == std::endian::little) {
        // The key field numbers lie in the image as they lie in memory.
        std::memcpy(image + kDescKeyFields, d.KeyFields.data(), sizeof(d.KeyFields));
    } else {
        for (int i = 0; i < kMaxIndexKeyFields; ++i)
            PutLE16(image + kDescKeyFields + 2 * i, static_cast<std::uint16_t>(d.KeyFields[i]));
    }
    image[kDescNoKeyStatistics] = d.NoKeyStatistics ? 1 : 0;
    // Bytes 516 and 517 carry in-memory flags only and stay 0 in the file.
}

void ReadIndexDescriptor(const std::uint8_t* image, TKXDBIndexDescriptor& d) {
    // Also clears Rebuild and Remove, which the image does not carry, so a descriptor that is read
    // again loses both marks.
    d = {};
    // A length byte above 60 runs into the following fields, as a stored
    // name of that length always did; the header checks report it.
    const std::size_t length = image[kDescName];
    d.Name.assign(reinterpret_cast<const char*>(image + kDescName + 1), length);
    d.KeySize = GetLE16(image + kDescKeySize);
    d.Descending = image[kDescDescending] != 0;
    d.CaseInsensitive = image[kDescCaseInsensitive] != 0;
    d.Unique = image[kDescUnique] != 0;
    d.Compression = static_cast<TKXDBIndexCompression>(image[kDescCompression]);
    d.KeyFieldCount = image[kDescKeyFieldCount];
    std::memcpy(d.FieldDescending.data(), image + kDescFieldDescending, d.FieldDescending.size());
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d.KeyFields.data(), image + kDescKeyFields, sizeof(d.KeyFields));
    } else {
        for (int i = 0; i < kMaxIndexKeyFields; ++i)
            d.KeyFields[i] = static_cast<std::int16_t>(GetLE16(image + kDescKeyFields + 2 * i));
    }
    d.NoKeyStatistics = image[kDescNoKeyStatistics] != 0;
}

TKXDBIndexDescriptor DefaultPrimaryIndexDescriptor() {
    TKXDBIndexDescriptor d;
    d.Unique = true;
    // One RecordID field counts 5 bytes in VerifyHeader and a unique key adds nothing, so count 1
    // and key size 5 pass its checks. A change to that width has to be made here as well.
    d.KeyFieldCount = 1;
    d.KeyFields[0] = kRecordIDFieldNo;
    d.KeySize = 5;
    return d;
}

// ---------------------------------------------------------------------------
// TKXDBDataFileIndexTable
// ---------------------------------------------------------------------------

std::uint32_t TKXDBDataFileIndexTable::GetIndexPageSize() {
    // A size of zero or less becomes 0, which gives a data area of 0 and a key limit of 0, so
    // VerifyHeader refuses the header instead of working with a huge unsigned size.
    const std::int32_t size = dataFile_.GetIndexPageSize();
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

bool TKXDBDataFileIndexTable::GetIndexKeyField(std::int32_t fieldNo, TKXDBIndexKeyFieldInfo& field) {
    // Only real table fields, numbered from 1, are found here. The special RecordID and record
    // hash numbers must be dealt with by the caller first. When the answer is false, the field
    // passed in is left unchanged.
    if (fieldNo <= 0 || fieldNo > dataFile_.GetFieldCount()) return false;
    const TKXDBFieldDescriptor* desc = dataFile_.FindFieldDesc(fieldNo);
    if (!desc) return false;
    // Assigns just the type part of the field; the name is no member of that part and is copied on
    // its own.
    static_cast<TKXDBFieldTypeInfo&>(field) = desc->TypeInfo();
    field.Name = desc->Name;
    return true;
}

void TKXDBDataFileIndexTable::LogVerifyMessage(TKXDBFileReader* cursor, const std::string& message) {
    if (owner_) owner_->LogMessage(cursor, message);
}

// ---------------------------------------------------------------------------
// TKXDBIndexFile: open, create, close
// ---------------------------------------------------------------------------

TKXDBIndexFile::TKXDBIndexFile(TKXDBBufferedFileOwner* owner, TKXDBIndexFileTable& table,
                               TKXDBEngineManager& manager)
    : TKXDBBufferedFile(owner, manager), table_(table) {}

// A failure while closing is lost here, so a caller that needs to know of it has to call Close
// itself beforehand.
TKXDBIndexFile::~TKXDBIndexFile() {
    try {
        Close();
    } catch (...) {
        // Destructors must not throw.
    }
}

// Adds the table and, if there is an owner, the database name to the error. Callers go straight on
// after it as if their check had passed, so it must leave by an exception.
void TKXDBIndexFile::RaiseTableError(std::uint16_t code, const std::string& index, const std::string& field) {
    TKXDBErrorItems items;
    items.Table = GetFileName();
    if (Owner()) items.Database = Owner()->GetDatabaseName();
    items.Index = index;
    items.Field = field;
    RaiseError(code, items);
}

void TKXDBIndexFile::ZeroHeader() { header_.fill(0); }

namespace {

// Compares field by field, so a field added to the descriptor has to be tested here too; otherwise
// ZeroDescriptors would keep a slot that differs from blank in that field alone.
bool IsBlankDescriptor(const TKXDBIndexDescriptor& d) {
    static const TKXDBIndexDescriptor blank{};
    return d.Name.empty() && d.KeySize == 0 && !d.Descending && !d.CaseInsensitive && !d.Unique &&
           d.Compression == blank.Compression && d.KeyFieldCount == 0 && !d.NoKeyStatistics && !d.Rebuild &&
           !d.Remove && d.FieldDescending == blank.FieldDescending && d.KeyFields == blank.KeyFields;
}

}  // namespace

void TKXDBIndexFile::ZeroDescriptors() {
    // A table uses few of its slots: only those set since are looked at,
    // and of them only those not blank are cleared.
    for (std::uint32_t touched = touchedSlots_; touched != 0; touched &= touched - 1) {
        // Each turn takes the lowest set bit as the slot number, and the loop then drops that bit.
        // With touched 1010 in binary, slot 1 is handled first, then slot 3.
        TKXDBIndexDescriptor& d = descriptors_[static_cast<std::size_t>(std::countr_zero(touched))];
        if (!IsBlankDescriptor(d)) d = {};
    }
    touchedSlots_ = 0;
}

// The order matters: the version is tested before the signature, and both before the descriptors
// are read, so that an area of another layout is not interpreted. The index count has to be known
// by then as well, since it decides how many slots are read.
void TKXDBIndexFile::Open() {
    TKXDBBufferedFile::Open();
    descriptorAreaUnwritten_ = false;
    descsInFile_ = false;
    // Nothing is known about the bytes of an existing file, so no slot before the text slot may be
    // assumed to hold zeros.
    zeroFromSlot_ = kTextIndexSlot;
    ZeroHeader();
    ZeroDescriptors();
    ReadHeader();
    const std::uint8_t version = header_[kHdrVersion];
    // A version below 7 is reported as an old file; another number that does not match is treated
    // like a wrong signature.
    if (version != kIndexFileVersion) RaiseTableError(version < 7 ? KXDB_OLDVERSION : KXDB_BADSIGNATURE);
    if (!EngineManager().IsValidSignatureDigest(header_.data() + kHdrSignature)) RaiseTableError(KXDB_BADSIGNATURE);
    if (GetSecondaryIndexCount() > kMaxSecondaryIndexes) RaiseTableError(KXDB_HEADERCORRUPT);
    ReadIndexDescs();
    ResetCache();
}

namespace {

// One switch for the whole process, atomic because files may be handled by several threads.
// StartNewHeader reads it once per file it begins, so a change has no effect on files already
// started.
std::atomic<bool>& WholeDescriptorArea() {
    static std::atomic<bool> whole{false};
    return whole;
}

}  // namespace

void TKXDBIndexFile::SetWriteWholeDescriptorArea(bool value) { WholeDescriptorArea() = value; }

void TKXDBIndexFile::CreateNew() {
    TKXDBBufferedFile::CreateNew();
    // A new file has no descriptor bytes yet, so zeros may be assumed from slot 0 on. RenewInPlace
    // leaves this number alone, because there the old slots are still in the file.
    zeroFromSlot_ = 0;
    StartNewHeader();
}

void TKXDBIndexFile::RenewInPlace() {
    TKXDBBufferedFile::Truncate();
    // The slots written before keep their bytes until they are written
    // again (zeroFromSlot_ says which may differ from zeros).
    StartNewHeader();
    // Has to follow StartNewHeader, which clears the flag. It makes WriteIndexDescs use
    // WriteAtUnlessHeld, since descriptors from the file's earlier life are still in place.
    descsInFile_ = true;
}

// Starts the file over with a ready header and its descriptors instead of a blank header. The list
// must hold slots 0 up to the index count and then the text descriptor: with 3 secondary indexes
// that is 4 + 1 = 5 entries. With another length the file is left blank and an error is raised.
void TKXDBIndexFile::RenewInPlaceAs(const std::array<std::uint8_t, kIndexHeaderSize>& header,
                                    const std::vector<TKXDBIndexDescriptor>& descriptors) {
    TKXDBBufferedFile::Truncate();
    // Must come before the count is read, because GetSecondaryIndexCount answers from header_.
    header_ = header;
    const int last = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    if (descriptors.size() != static_cast<std::size_t>(last + 2)) {
        // Blank as RenewInPlace leaves it.
        StartNewHeader();
        descsInFile_ = true;
        RaiseCorrupt();
    }
    // The slots given are set below: only the others are blanked.
    const std::uint32_t given = (((std::uint32_t{1} << (last + 1)) - 1) | (std::uint32_t{1} << kTextIndexSlot));
    touchedSlots_ &= ~given;
    ZeroDescriptors();
    for (int slot = 0; slot <= last; ++slot) {
        descriptors_[slot] = descriptors[static_cast<std::size_t>(slot)];
        touchedSlots_ |= std::uint32_t{1} << slot;
    }
    descriptors_[kTextIndexSlot] = descriptors.back();
    touchedSlots_ |= std::uint32_t{1} << kTextIndexSlot;
    // The descriptors now count as unchanged, so only a forced WriteIndexDescs would write them.
    // With the next two flags off, such a write puts out the whole area.
    descriptorsChanged_ = false;
    descriptorAreaUnwritten_ = false;
    descsInFile_ = false;
}

// Builds the header of an empty file in memory; nothing is written yet. The change counter starts
// again at 0, unlike in Truncate, which keeps counting.
void TKXDBIndexFile::StartNewHeader() {
    descsInFile_ = false;
    descriptorAreaUnwritten_ = !WholeDescriptorArea().load();
    ZeroHeader();
    ZeroDescriptors();
    header_[kHdrVersion] = kIndexFileVersion;
    const TKXDBDigest& digest = EngineManager().SignatureDigest();
    std::memcpy(header_.data() + kHdrSignature, digest.data(), digest.size());
    // Pages are numbered from 1, so a next page of 1 means that there are none, and GetBufferCount
    // answers 0.
    SetHeaderInt32(kHdrNextPage, 1);
    SetHeaderChangedFlag();
}

// The descriptors are blanked before the base class closes, so changes to them must have been
// written with WriteIndexDescs before this call.
void TKXDBIndexFile::Close() {
    descriptorAreaUnwritten_ = false;
    descsInFile_ = false;
    ZeroDescriptors();
    TKXDBBufferedFile::Close();
}

// ---------------------------------------------------------------------------
// Buffered-file slots
// ---------------------------------------------------------------------------

// A new page is always initialised before use (NewBuffer), which sizes its
// data area to nothing: zeroing the area here would be undone unread.
std::unique_ptr<TKXDBBuffer> TKXDBIndexFile::CreateBuffer() {
    return std::make_unique<TKXDBPage>(*this, TKXDBBuffer::TEmptyData{});
}

void TKXDBIndexFile::RaiseCorrupt() { RaiseTableError(KXDB_INDEXCORRUPT); }

void TKXDBIndexFile::CheckCanGrow() {
    // The file never grows beyond the engine's maximum file size.
    if (GetDataEndOffset() + GetBufferSize() > EngineManager().MaxFileSize()) RaiseTableError(KXDB_TABLEFULL);
}

void TKXDBIndexFile::IncBufferCount() {
    // The next page number doubles as the page count: raising it from 5 to 6 makes page 5 valid
    // and GetBufferCount answer 5.
    SetHeaderInt32(kHdrNextPage, GetNextPage() + 1);
    SetHeaderChangedFlag();
}

std::int32_t TKXDBIndexFile::GetMaxBufferCount() {
    return ComputeMaxBufferCount(EngineManager().MaxTableIndexBufferSize(), EngineManager().MaxTableIndexBufferCount(),
                                 GetBufferDataSize());
}

std::uint32_t TKXDBIndexFile::GetBufferSize() { return table_.GetIndexPageSize(); }

std::uint32_t TKXDBIndexFile::GetBufferDataSize() {
    const std::uint32_t size = GetBufferSize();
    // The sizes are unsigned, so a page no larger than its header has to be caught before the
    // subtraction wraps round.
    return size > kIndexPageHeaderSize ? size - kIndexPageHeaderSize : 0;
}

std::uint32_t TKXDBIndexFile::GetBufferCount() {
    const std::int32_t next = GetNextPage();
    return next > 1 ? static_cast<std::uint32_t>(next - 1) : 0;
}

std::int32_t TKXDBIndexFile::GetReadAheadCount(TKXDBFileReader* /*cursor*/, TKXDBReadDirection /*direction*/) {
    return 1;
}

// ---------------------------------------------------------------------------
// Header input and output
// ---------------------------------------------------------------------------

void TKXDBIndexFile::ReadHeader() {
    ReadAt(0, header_.data(), static_cast<std::int32_t>(kIndexHeaderSize), false);
    // The image is remembered as it lies in the file, so this has to come before the decryption,
    // which works in place.
    RememberImage(0, header_.data(), static_cast<std::int32_t>(kIndexHeaderSize));
    if (Owner() && Owner()->IsEncrypted()) Owner()->DecryptBuffer(header_.data(), kIndexHeaderSize);
    // WriteHeader stores the header while this byte is still set, so the file can hold a 1 here.
    // Without the reset, a header just read would look changed and be written again.
    header_[kHdrChangedFlag] = 0;
}

bool TKXDBIndexFile::WriteHeader(bool force) {
    if (!force && !IsHeaderChangedFlagSet()) return false;
    // Each write counts up, a forced one too. HeaderChanged tests for inequality alone, so the
    // wrap from the highest value to 0 is still seen as a change.
    PutLE32(header_.data() + kHdrChangeCounter, GetChangeCounter() + 1);
    if (Owner() && Owner()->IsEncrypted()) {
        // Encrypts a copy, because header_ must stay readable in memory after the write.
        std::array<std::uint8_t, kIndexHeaderSize> copy = header_;
        Owner()->EncryptBuffer(copy.data(), copy.size());
        WriteAt(0, copy.data(), static_cast<std::int32_t>(copy.size()));
    } else {
        WriteAt(0, header_.data(), static_cast<std::int32_t>(header_.size()));
    }
    MarkWritten();
    header_[kHdrChangedFlag] = 0;
    return true;
}

// Announces a change without writing: the counter moves now and once more when WriteHeader stores
// the header. Readers compare for inequality, so the double step does no harm.
void TKXDBIndexFile::FlagHeaderChanged() {
    PutLE32(header_.data() + kHdrChangeCounter, GetChangeCounter() + 1);
    SetHeaderChangedFlag();
    MarkWritten();
}

bool TKXDBIndexFile::HeaderChanged() {
    // The counter has to be saved first, because ReadHeader replaces the whole header in memory.
    // Header changes not yet written are lost by this call, so write them before.
    const std::uint32_t before = GetChangeCounter();
    ReadHeader();
    return GetChangeCounter() != before;
}

void TKXDBIndexFile::Truncate() {
    TKXDBBufferedFile::Truncate();
    // The index definitions survive a truncation and only their pages go. With this flag off, the
    // next descriptor write covers the whole area.
    descriptorAreaUnwritten_ = false;
    header_[kHdrVersion] = kIndexFileVersion;
    // Going on from the old value makes the emptied file differ from the header another user has
    // read, which HeaderChanged relies on.
    PutLE32(header_.data() + kHdrChangeCounter, GetChangeCounter() + 1);  // keeps counting
    SetHeaderInt32(kHdrNextPage, 1);
    SetHeaderInt32(kHdrNextFreePage, 0);
    for (int slot = 0; slot < kIndexSlotCount; ++slot) {
        SetHeaderInt32(kHdrRootPages + 4 * slot, 0);
        SetHeaderInt32(kHdrParamPages + 4 * slot, 0);
    }
    SetHeaderChangedFlag();
}

void TKXDBIndexFile::ReadIndexDescs() {
    std::vector<std::uint8_t> area(kIndexDescriptorsSize);
    ReadAt(kIndexDescriptorsOffset, area.data(), static_cast<std::int32_t>(area.size()), false);
    // WriteIndexDescs encrypts the area as one block, so it is also read and decrypted as one
    // block, even if few slots are in use.
    if (Owner() && Owner()->IsEncrypted()) Owner()->DecryptBuffer(area.data(), area.size());
    ZeroDescriptors();
    // Set after ZeroDescriptors, which resets the marks to 0. Slots between the last index and the
    // text slot are not read and stay blank.
    touchedSlots_ = kAllSlots;
    const int last = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    for (int slot = 0; slot <= last; ++slot)
        ReadIndexDescriptor(area.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize, descriptors_[slot]);
    ReadIndexDescriptor(area.data() + static_cast<std::size_t>(kTextIndexSlot) * kIndexDescriptorSize,
                        descriptors_[kTextIndexSlot]);
    descriptorsChanged_ = false;
}

bool TKXDBIndexFile::WriteIndexDescs(bool force) {
    if (!force && !descriptorsChanged_) return false;
    const int last = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    const bool encrypted = Owner() && Owner()->IsEncrypted();
    // The short write needs zeros in the file behind the used slots. If slots 0 to 5 were written
    // before, zeroFromSlot_ is 6; renewed with 2 secondary indexes, last + 1 is 3 and the whole
    // area is written to wipe slots 3 to 5. With 5 secondary indexes, last + 1 is 6 and the short
    // write will do. An encrypted area is excluded because its unused slots do not lie in the file
    // as zeros.
    if (descriptorAreaUnwritten_ && !encrypted && zeroFromSlot_ <= last + 1) {
        // A file just made reads zeros wherever nothing was written: only
        // the slots in use and the text slot (the area's last) are written,
        // the file's bytes are the same as with the whole area (a file
        // renewed in place: the slots behind them are zeros already).
        std::vector<std::uint8_t> used(static_cast<std::size_t>(last + 1) * kIndexDescriptorSize, 0);
        for (int slot = 0; slot <= last; ++slot)
            WriteIndexDescriptor(descriptors_[slot], used.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize);
        std::array<std::uint8_t, kIndexDescriptorSize> text{};
        WriteIndexDescriptor(descriptors_[kTextIndexSlot], text.data());
        const std::int64_t textOffset =
            kIndexDescriptorsOffset + static_cast<std::int64_t>(kTextIndexSlot) * kIndexDescriptorSize;
        if (descsInFile_) {
            WriteAtUnlessHeld(kIndexDescriptorsOffset, used.data(), static_cast<std::int32_t>(used.size()));
            WriteAtUnlessHeld(textOffset, text.data(), static_cast<std::int32_t>(text.size()));
        } else {
            WriteAt(kIndexDescriptorsOffset, used.data(), static_cast<std::int32_t>(used.size()));
            WriteAt(textOffset, text.data(), static_cast<std::int32_t>(text.size()));
        }
    } else {
        // Slots not in use are written as zeros, which wipes descriptors of indexes deleted since.
        std::vector<std::uint8_t> area(kIndexDescriptorsSize, 0);
        for (int slot = 0; slot <= last; ++slot)
            WriteIndexDescriptor(descriptors_[slot], area.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize);
        WriteIndexDescriptor(descriptors_[kTextIndexSlot],
                             area.data() + static_cast<std::size_t>(kTextIndexSlot) * kIndexDescriptorSize);
        if (encrypted) Owner()->EncryptBuffer(area.data(), area.size());
        WriteAt(kIndexDescriptorsOffset, area.data(), static_cast<std::int32_t>(area.size()));
    }
    descriptorAreaUnwritten_ = false;
    descsInFile_ = false;
    ++descWrites_;
    // Unused slots of an encrypted area are not zeros in the file, so none before the text slot
    // may be assumed blank. Otherwise the zeros begin right behind the last index.
    zeroFromSlot_ = encrypted ? kTextIndexSlot : last + 1;
    if (OwnerForceBufferFlush()) FlushOSBuffers();
    MarkWritten();
    descriptorsChanged_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// Header values
// ---------------------------------------------------------------------------

void TKXDBIndexFile::SetHeaderInt32(std::size_t offset, std::int32_t value) {
    PutLE32(header_.data() + offset, static_cast<std::uint32_t>(value));
}

std::int32_t TKXDBIndexFile::HeaderInt32(std::size_t offset) const {
    return static_cast<std::int32_t>(GetLE32(header_.data() + offset));
}

std::uint32_t TKXDBIndexFile::GetChangeCounter() const { return GetLE32(header_.data() + kHdrChangeCounter); }

void TKXDBIndexFile::CheckSlot(int slot) const {
    // Guards the header tables and the descriptor array against a slot outside them. It must not
    // return for a bad slot, since callers use the number straight away.
    if (slot < 0 || slot >= kIndexSlotCount) RaiseError(KXDB_INDEXCORRUPT);
}

std::int32_t TKXDBIndexFile::GetIndexRootPage(int slot) const {
    CheckSlot(slot);
    return HeaderInt32(kHdrRootPages + 4 * static_cast<std::size_t>(slot));
}

void TKXDBIndexFile::SetIndexRootPage(int slot, std::int32_t page) {
    // The getter also checks the slot. An equal value leaves the header unmarked and so saves a
    // write.
    if (GetIndexRootPage(slot) == page) return;
    SetHeaderInt32(kHdrRootPages + 4 * static_cast<std::size_t>(slot), page);
    SetHeaderChangedFlag();
}

std::int32_t TKXDBIndexFile::GetIndexParamPage(int slot) const {
    CheckSlot(slot);
    return HeaderInt32(kHdrParamPages + 4 * static_cast<std::size_t>(slot));
}

void TKXDBIndexFile::SetIndexParamPage(int slot, std::int32_t page) {
    if (GetIndexParamPage(slot) == page) return;
    SetHeaderInt32(kHdrParamPages + 4 * static_cast<std::size_t>(slot), page);
    SetHeaderChangedFlag();
}

void TKXDBIndexFile::SetSecondaryIndexCount(std::uint8_t count) {
    if (header_[kHdrSecondaryCount] == count) return;
    header_[kHdrSecondaryCount] = count;
    SetHeaderChangedFlag();
}

std::int32_t TKXDBIndexFile::GetFreeChainHead() const { return HeaderInt32(kHdrNextFreePage); }

std::int32_t TKXDBIndexFile::GetNextFreePage() const {
    const std::int32_t head = GetFreeChainHead();
    // With an empty free chain the answer is the number the next appended page will get, so it may
    // name a page that does not exist yet: with next page 8, pages 1 to 7 exist and 8 is returned.
    return head != 0 ? head : GetNextPage();
}

void TKXDBIndexFile::SetNextFreePage(std::int32_t page) {
    if (GetFreeChainHead() == page) return;
    SetHeaderInt32(kHdrNextFreePage, page);
    SetHeaderChangedFlag();
}

std::int32_t TKXDBIndexFile::GetNextPage() const { return HeaderInt32(kHdrNextPage); }

void TKXDBIndexFile::GetHeader(std::uint8_t* target) const { std::memcpy(target, header_.data(), header_.size()); }

// ---------------------------------------------------------------------------
// Descriptor operations
// ---------------------------------------------------------------------------

bool TKXDBIndexFile::IsDefaultPrimaryIndex() const {
    // Looks at the first key field alone, so a key that starts with RecordID counts as the default
    // whatever follows.
    return descriptors_[kPrimaryIndexSlot].KeyFields[0] == kRecordIDFieldNo;
}

const TKXDBIndexDescriptor& TKXDBIndexFile::GetIndexDesc(int slot) const {
    CheckSlot(slot);
    return descriptors_[static_cast<std::size_t>(slot)];
}

TKXDBIndexDescriptor& TKXDBIndexFile::GetIndexDesc(int slot) {
    CheckSlot(slot);
    // The caller may write through the reference, so the slot is marked as used in advance;
    // without the mark, ZeroDescriptors would leave its contents behind. The const version needs
    // no mark.
    touchedSlots_ |= std::uint32_t{1} << slot;
    return descriptors_[static_cast<std::size_t>(slot)];
}

bool TKXDBIndexFile::IndexNameExists(const std::string& name) const {
    // Names are compared without trimming, unlike in AddSecondaryIndexDesc. Slot 0 is searched
    // too, and as SetPrimaryIndexDesc leaves its name empty, an empty name counts as taken.
    const int last = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    for (int slot = 0; slot <= last; ++slot)
        if (CompareTextNoCase(descriptors_[slot].Name, name) == 0) return true;
    return false;
}

void TKXDBIndexFile::SetIndexDesc(int slot, const TKXDBIndexDescriptor& source) {
    TKXDBIndexDescriptor& d = GetIndexDesc(slot);
    d.Name = source.Name;
    d.KeySize = source.KeySize;
    d.Descending = source.Descending;
    d.CaseInsensitive = source.CaseInsensitive;
    d.Unique = source.Unique;
    d.Compression = source.Compression;
    d.NoKeyStatistics = source.NoKeyStatistics;
    d.KeyFieldCount = source.KeyFieldCount;
    d.KeyFields = source.KeyFields;
    d.FieldDescending = source.FieldDescending;
    d.Rebuild = false;  // the removal flag stays
    // The old pages were built for the former definition, so the index starts without a root. The
    // header is marked in any case below, because an unchanged root of 0 would not do it.
    SetIndexRootPage(slot, 0);
    SetHeaderChangedFlag();
    descriptorsChanged_ = true;
}

// Changes the name and field lists and nothing else: key size, flags and root page stay, so the
// index keeps its pages. The caller must see to it that the keys stored there still suit the
// fields given.
void TKXDBIndexFile::UpdateIndexDescFields(int slot, const TKXDBIndexDescriptor& source) {
    TKXDBIndexDescriptor& d = GetIndexDesc(slot);
    d.Name = source.Name;
    d.KeyFields = source.KeyFields;
    d.FieldDescending = source.FieldDescending;
    descriptorsChanged_ = true;
}

bool TKXDBIndexFile::FindBlobKeyField(const TKXDBIndexDescriptor& d, std::string& fieldName) {
    const int count = std::min<int>(d.KeyFieldCount, kMaxIndexKeyFields);
    for (int i = 0; i < count; ++i) {
        const std::int16_t number = d.KeyFields[i];
        // Special and empty numbers are no table fields and cannot be BLOBs. A number the table
        // does not know is passed over as well; this looks for BLOBs only.
        if (number <= 0) continue;
        TKXDBIndexKeyFieldInfo field;
        if (table_.GetIndexKeyField(number, field) && field.FieldType == kxftBLOB) {
            fieldName = field.Name;
            return true;
        }
    }
    return false;
}

void TKXDBIndexFile::SetPrimaryIndexDesc(const TKXDBIndexDescriptor& source) {
    const std::int16_t current = descriptors_[kPrimaryIndexSlot].KeyFields[0];
    // The primary index may be set while its slot is blank or holds the default RecordID key.
    // Another key has to be taken out first with DeleteIndexDesc, which restores the default. This
    // and the next two checks come before the first change, so a refused call leaves the slot as
    // it was.
    if (current != 0 && current != kRecordIDFieldNo) RaiseTableError(KXDB_PRIMARYKEYREDEFINE, "Primary");
    if (source.KeyFieldCount > kMaxIndexKeyFields) RaiseTableError(KXDB_INDEXLIMIT, "Primary");
    std::string blobField;
    if (FindBlobKeyField(source, blobField)) RaiseTableError(KXDB_SEARCHCOLREQD, "Primary", blobField);
    touchedSlots_ |= std::uint32_t{1} << kPrimaryIndexSlot;
    TKXDBIndexDescriptor& d = descriptors_[kPrimaryIndexSlot];
    d = source;
    // Whatever the source says, the primary index has no name and is unique; VerifyHeader insists
    // on both.
    d.Name.clear();
    d.Unique = true;
    SetIndexRootPage(kPrimaryIndexSlot, 0);
    SetIndexParamPage(kPrimaryIndexSlot, 0);
    SetHeaderChangedFlag();
    descriptorsChanged_ = true;
}

void TKXDBIndexFile::AddSecondaryIndexDesc(const TKXDBIndexDescriptor& source) {
    const int count = GetSecondaryIndexCount();
    if (count >= kMaxSecondaryIndexes || source.KeyFieldCount > kMaxIndexKeyFields)
        RaiseTableError(KXDB_INDEXLIMIT, source.Name);
    if (source.Name.empty()) RaiseTableError(KXDB_INDEXNAMEREQUIRED, source.Name);
    if (!ValidNameStart(source.Name)) RaiseTableError(KXDB_INVALIDINDEXNAME, source.Name);
    for (int slot = 1; slot <= count; ++slot)
        if (SameTrimmedName(descriptors_[slot].Name, source.Name)) RaiseTableError(KXDB_INDEXEXISTS, source.Name);
    std::string blobField;
    if (FindBlobKeyField(source, blobField)) RaiseTableError(KXDB_SEARCHCOLREQD, source.Name, blobField);
    // Secondary indexes fill slots 1 to count without gaps, so with 2 of them the new one goes to
    // slot 3 and the count becomes 3. The checks above come first, so a refused index changes
    // nothing.
    const int slot = count + 1;
    touchedSlots_ |= std::uint32_t{1} << slot;
    descriptors_[slot] = source;
    SetIndexRootPage(slot, 0);
    SetIndexParamPage(slot, 0);
    SetSecondaryIndexCount(static_cast<std::uint8_t>(slot));
    SetHeaderChangedFlag();
    descriptorsChanged_ = true;
}

void TKXDBIndexFile::DeleteIndexDesc(int slot, bool remove) {
    CheckSlot(slot);
    touchedSlots_ = kAllSlots;
    if (remove && slot >= 1 && slot <= kMaxSecondaryIndexes) {
        // Closes the gap by moving each later index one slot down together with its two page
        // numbers. Deleting slot 2 of 4 moves 3 to 2 and 4 to 3, so slot numbers and descriptor
        // references a caller has kept are no longer right. Only header entries change here; the
        // pages of the index are not put on the free chain.
        for (int s = slot; s < kMaxSecondaryIndexes; ++s) {
            descriptors_[s] = descriptors_[s + 1];
            SetHeaderInt32(kHdrRootPages + 4 * static_cast<std::size_t>(s), GetIndexRootPage(s + 1));
            SetHeaderInt32(kHdrParamPages + 4 * static_cast<std::size_t>(s), GetIndexParamPage(s + 1));
        }
        descriptors_[kMaxSecondaryIndexes] = {};
        SetHeaderInt32(kHdrRootPages + 4 * static_cast<std::size_t>(kMaxSecondaryIndexes), 0);
        SetHeaderInt32(kHdrParamPages + 4 * static_cast<std::size_t>(kMaxSecondaryIndexes), 0);
        if (GetSecondaryIndexCount() > 0)
            header_[kHdrSecondaryCount] = static_cast<std::uint8_t>(GetSecondaryIndexCount() - 1);
    } else if (slot != kPrimaryIndexSlot) {
        // Without removal, or for the text slot, the definition stays and the index just loses its
        // root page.
        SetIndexRootPage(slot, 0);
    } else if (!IsDefaultPrimaryIndex()) {
        SetIndexRootPage(slot, 0);
        // The table must keep a primary index, so slot 0 is never closed up but goes back to the
        // RecordID key.
        descriptors_[kPrimaryIndexSlot] = DefaultPrimaryIndexDescriptor();
    }
    SetHeaderChangedFlag();
    descriptorsChanged_ = true;
}

// ---------------------------------------------------------------------------
// Verification and repair
// ---------------------------------------------------------------------------

bool TKXDBIndexFile::IsValidPageRef(std::int32_t page) const {
    // 0 means no page and is valid. Otherwise, with next page 5, the numbers 1 to 4 are accepted
    // and 5 is not.
    if (page == 0) return true;
    const std::int32_t pages = GetNextPage() - 1;
    return pages > 0 && page >= 1 && page <= pages;
}

// Raises an error at the first fault and changes nothing. The same rules stand in RepairHeader, so
// a change to key widths or limits has to be made in both.
void TKXDBIndexFile::VerifyHeader() {
    const auto check = [this](bool ok) {
        if (!ok) RaiseTableError(KXDB_HEADERCORRUPT);
    };
    check(IsValidPageRef(GetFreeChainHead()));
    const int count = GetSecondaryIndexCount();
    // Has to come before the loops, which use the count as an index into descriptors_.
    check(count <= kMaxSecondaryIndexes);
    const std::uint32_t pageSize = GetBufferSize();
    // A key may take up a third of the page's data area at most: with 3000 bytes of data the limit
    // is 1000, or kMaxIndexKeyLength if that is lower.
    const std::uint32_t keyLimit = std::min<std::uint32_t>(
        kMaxIndexKeyLength, pageSize > kIndexPageHeaderSize ? (pageSize - kIndexPageHeaderSize) / 3 : 0);

    for (int slot = 0; slot <= count; ++slot) {
        const TKXDBIndexDescriptor& d = descriptors_[slot];
        if (slot > 0) {
            check(ValidNameStart(d.Name) && TrimText(d.Name).size() <= kMaxIndexNameLength);
            for (int other = 1; other <= count; ++other)
                check(other == slot || !SameTrimmedName(descriptors_[other].Name, d.Name));
        } else {
            check(d.Name.empty() && d.Unique && d.KeyFields[0] != 0);
        }
        check(d.KeyFieldCount >= 1 && d.KeyFieldCount <= kMaxIndexKeyFields);
        std::uint32_t sum = 0;
        for (std::size_t p = 0; p < kMaxIndexKeyFields; ++p) {
            const std::int16_t number = d.KeyFields[p];
            if (number == 0) {
                check(WalkEndsAt(d, p));
                break;
            }
            if (number == kRecordIDFieldNo) {
                sum += 5;
            } else if (number == kRecordHashFieldNo) {
                sum += 17;
            } else {
                TKXDBIndexKeyFieldInfo field;
                check(table_.GetIndexKeyField(number, field) && field.FieldType != kxftBLOB);
                // The field's key width and one byte more. A single field of key width 8 gives a
                // sum of 9, so the stored size must be 9 for a unique index and 9 + 4 = 13 for
                // another.
                sum += GetFieldKeySize(field) + 1u;
            }
        }
        check(sum >= 1 && sum <= keyLimit);
        // The stored key size is the fields' widths plus the RecordID of a
        // non-unique key (as the repair restores it): keys are built into
        // buffers sized by that rule.
        check(d.KeySize == sum + (d.Unique ? 0u : 4u));
        check(IsValidPageRef(GetIndexRootPage(slot)) && IsValidPageRef(GetIndexParamPage(slot)));
    }

    const TKXDBIndexDescriptor& text = descriptors_[kTextIndexSlot];
    // Unlike the other indexes, the text index may have no fields at all, so there is no lower
    // bound, and its key size is a constant rather than a sum.
    check(text.KeyFieldCount <= kMaxIndexKeyFields);
    check(text.Name == kTextIndexName && text.KeySize == kTextIndexKeySize && text.Compression == icFull &&
          text.NoKeyStatistics);
    for (std::size_t p = 0; p < kMaxIndexKeyFields; ++p) {
        const std::int16_t number = text.KeyFields[p];
        if (number == 0) {
            check(WalkEndsAt(text, p));
            break;
        }
        TKXDBIndexKeyFieldInfo field;
        // The special RecordID and hash numbers are not allowed here; each entry must be a string
        // or memo field of the table.
        check(number > 0 && table_.GetIndexKeyField(number, field) && IsTextIndexField(field));
    }
    check(IsValidPageRef(GetIndexRootPage(kTextIndexSlot)) && IsValidPageRef(GetIndexParamPage(kTextIndexSlot)));
}

// Goes through the whole header instead of stopping at the first fault, and answers true only if
// none was found, so a successful repair still returns false. With verifyOnly the definitions stay
// as they are.
bool TKXDBIndexFile::RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) {
    bool clean = true;
    // Sends the verify message, or the repair message (the verify message
    // followed by the suffix), and answers whether to repair.
    const auto fault = [&](const std::string& message, const char* repairSuffix) {
        // Callers put this behind their test with &&, so it runs only when the test has found a
        // fault, and the correction that follows is carried out only when repairing.
        clean = false;
        table_.LogVerifyMessage(cursor, verifyOnly ? message : message + repairSuffix);
        return !verifyOnly;
    };
    constexpr const char* kFixed = ", error fixed";
    constexpr const char* kFieldRemoved = ", error fixed and field removed from index";

    touchedSlots_ = kAllSlots;
    // Marks left by an earlier run would otherwise delete sound indexes at the end.
    for (auto& d : descriptors_) d.Remove = false;

    if (!IsValidPageRef(GetFreeChainHead())) fault("Invalid free index page pointer", kFixed);

    const int count = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    const std::uint32_t pageSize = GetBufferSize();
    const std::uint32_t pageLimit = pageSize > kIndexPageHeaderSize ? (pageSize - kIndexPageHeaderSize) / 3 : 0;

    // Walks the key field list of slot: faulty numbers are reported and, when
    // repairing, removed (the same place is then examined again). Answers
    // the number of fields walked; sum receives their key lengths + 1.
    const auto walkFields = [&](TKXDBIndexDescriptor& d, bool textIndex, std::uint32_t& sum) {
        int walked = 0;
        sum = 0;
        std::size_t p = 0;
        // Repairing 3, 0, 7 removes the gap at place 1, giving 3, 7, 0; place 1 is then read again
        // as 7, and the walk ends at place 2 with 2 fields. When only verifying, p steps past the
        // fault, uncounted. The loop always ends, because each removal puts a 0 in the last place.
        while (p < kMaxIndexKeyFields) {
            const std::int16_t number = d.KeyFields[p];
            bool bad = false;
            std::string message;
            if (number == 0) {
                if (WalkEndsAt(d, p)) break;
                bad = true;
            } else if (!textIndex && number == kRecordIDFieldNo) {
                sum += 5;
            } else if (!textIndex && number == kRecordHashFieldNo) {
                sum += 17;
            } else {
                TKXDBIndexKeyFieldInfo field;
                // For a text index the special numbers are not caught above, so negative ones
                // arrive here and are reported as invalid.
                if (number < 0 || !table_.GetIndexKeyField(number, field)) {
                    bad = true;
                } else if (textIndex && !IsTextIndexField(field)) {
                    if (fault("Invalid field type " +
                                  FieldTypeToSQLText(field.FieldType, field.SubType, field.Size, field.Scale) +
                                  " in index " + d.Name,
                              kFieldRemoved)) {
                        RemoveKeyField(d, p);
                        continue;
                    }
                    ++p;
                    continue;
                } else {
                    sum += GetFieldKeySize(field) + 1u;
                }
            }
            if (bad) {
                if (fault("Invalid field number " + std::to_string(number) + " in index " + d.Name, kFieldRemoved)) {
                    RemoveKeyField(d, p);
                    continue;
                }
                ++p;
                continue;
            }
            ++walked;
            ++p;
        }
        return walked;
    };

    const auto checkCountAndPages = [&](TKXDBIndexDescriptor& d, int slot, int walked) {
        if (d.KeyFieldCount != walked &&
            fault("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " + d.Name, kFixed))
            d.KeyFieldCount = static_cast<std::uint8_t>(walked);
        // Bad page pointers are reset when the indexes are rebuilt.
        if (!IsValidPageRef(GetIndexRootPage(slot))) fault("Invalid root page pointer for index " + d.Name, kFixed);
        if (!IsValidPageRef(GetIndexParamPage(slot)))
            fault("Invalid data root page pointer for index " + d.Name, kFixed);
    };

    for (int slot = 0; slot <= count; ++slot) {
        TKXDBIndexDescriptor& d = descriptors_[slot];
        if (slot > 0) {
            if (!ValidNameStart(d.Name) && fault("Invalid index name for index " + d.Name, kFixed))
                d.Name = CutName("_" + d.Name);
            if (TrimText(d.Name).size() > kMaxIndexNameLength &&
                fault("Invalid index name (too long) for index " + d.Name, kFixed))
                d.Name = CutName(d.Name);
            for (int other = 1; other <= count; ++other) {
                if (other == slot || !SameTrimmedName(descriptors_[other].Name, d.Name)) continue;
                // The earlier of two equal names is changed: if slots 1 and 2 are both "A", slot 1
                // becomes "_A", and slot 2 then finds no duplicate.
                if (fault("Duplicate index name for index " + d.Name, kFixed)) d.Name = CutName("_" + d.Name);
                break;
            }
        } else if ((!d.Name.empty() || !d.Unique || d.KeyFields[0] == 0) &&
                   fault("Invalid primary index definition", kFixed)) {
            // Without a first key field there is nothing to save and the default takes its place;
            // otherwise the fields are kept and just the name and the unique flag are put right.
            if (d.KeyFields[0] == 0) {
                d = DefaultPrimaryIndexDescriptor();
            } else {
                d.Name.clear();
                d.Unique = true;
            }
        }

        std::uint32_t sum = 0;
        const int walked = walkFields(d, false, sum);
        // The sum covers the fields left after the walk, so an index whose fields were all removed
        // ends up here with 0 and is marked for removal.
        if (sum == 0 || sum > kMaxIndexKeyLength || sum > pageLimit) {
            if (fault("Invalid key size of " + std::to_string(sum) + " for index " + d.Name,
                      ", error fixed and index removed"))
                d.Remove = true;
        } else {
            // Uses the unique flag as corrected above: a primary index that had been stored as not
            // unique loses the 4 bytes of the RecordID here.
            const std::uint32_t expected = sum + (d.Unique ? 0u : 4u);
            if (d.KeySize != expected &&
                fault("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.Name, kFixed))
                d.KeySize = static_cast<std::uint16_t>(expected);
        }
        checkCountAndPages(d, slot, walked);
    }

    TKXDBIndexDescriptor& text = descriptors_[kTextIndexSlot];
    if ((text.Name != kTextIndexName || text.KeySize != kTextIndexKeySize || text.Compression != icFull ||
         !text.NoKeyStatistics) &&
        fault("Invalid index definition for index " + text.Name, kFixed)) {
        text.Name = kTextIndexName;
        text.KeySize = kTextIndexKeySize;
        text.Compression = icFull;
        text.NoKeyStatistics = true;
    }
    std::uint32_t textSum = 0;
    const int textWalked = walkFields(text, true, textSum);
    checkCountAndPages(text, kTextIndexSlot, textWalked);

    if (!verifyOnly) {
        // Deleting waits until here so that slots do not move during the checks, and it goes from
        // the highest slot down. If slots 2 and 3 are both marked, going up would delete 2, move 3
        // into its place and miss it. For slot 0 the call does not close up the slots.
        for (int slot = count; slot >= 0; --slot)
            if (descriptors_[slot].Remove) DeleteIndexDesc(slot, true);
        header_[kHdrVersion] = kIndexFileVersion;
        // The repairs exist in memory only; they reach the file with the next WriteHeader and
        // WriteIndexDescs.
        SetHeaderChangedFlag();
        descriptorsChanged_ = true;
    }
    return clean;
}

}  // namespace kxdb
