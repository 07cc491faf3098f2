/*
 * Converts a table's header and field descriptors between structs and their fixed byte images, and
 * works out record sizes, slot offsets and record hashes. The little-endian helpers at the top
 * carry the integers and doubles, and each writer and its reader share one set of offset
 * constants, so both sides follow when an offset moves. Descriptors feed the record part: their
 * physical sizes must be derived before a record size is summed, and their offsets must be set
 * before a hash can mask slots. Images are passed as bare pointers, so the caller vouches for
 * their length. The only lasting state is the two pseudo-field descriptors, built on first use.
 */
#include "engine/storage/files/record_format.h"

#include <algorithm>
#include <cstring>

namespace kxdb {

// ---- little-endian helpers ----------------------------------------------------

std::uint16_t GetLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetLE32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; a plain byte would be promoted to int,
    // and a top byte of 128 or more shifted by 24 would run into the sign bit. The bytes 00 02 00
    // 00 give 512.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::int32_t GetLEInt32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetLE32(p)); }

double GetLEDouble(const std::uint8_t* p) {
    // The 64-bit pattern is gathered from the highest byte down, so the result does not depend on
    // the machine's byte order or on the alignment of p. The bits then reach the double by memcpy,
    // because reading them through a cast pointer would break the aliasing rules.
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PutLE16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLE32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLEInt32(std::uint8_t* p, std::int32_t value) { PutLE32(p, static_cast<std::uint32_t>(value)); }

void PutLEDouble(std::uint8_t* p, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::string GetFieldText(const std::uint8_t* field, std::size_t width) {
    // The width must be at least 1, since width - 1 would wrap for 0. With width 101, a length
    // byte of 200 yields 100 characters.
    const std::size_t length = std::min<std::size_t>(field[0], width - 1);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void PutFieldText(std::uint8_t* field, std::size_t width, const std::string& text) {
    // Clearing the whole field first keeps remains of a longer earlier text out of the file and
    // makes equal texts give equal bytes. The width may be at most 256, because the length has to
    // fit the one byte in front of the characters.
    std::memset(field, 0, width);
    const std::size_t length = std::min(text.size(), width - 1);
    field[0] = static_cast<std::uint8_t>(length);
    std::memcpy(field + 1, text.data(), length);
}

// ---- table header -----------------------------------------------------------

namespace {

// Header offsets.
constexpr std::size_t kHdrChangeCount = 0;
// The offsets are tied to the item widths: the description at 71 takes 101 bytes and so ends where
// the encrypted flag at 172 begins. Moving or widening one item changes the format of existing
// files.
constexpr std::size_t kHdrVersion = 8;
constexpr std::size_t kHdrSignature = 9;
constexpr std::size_t kHdrNextFree = 25;
constexpr std::size_t kHdrNextSlot = 29;
constexpr std::size_t kHdrLastRecordID = 33;
constexpr std::size_t kHdrLastAutoInc = 37;
constexpr std::size_t kHdrRecordCount = 41;
constexpr std::size_t kHdrRecordSize = 45;
constexpr std::size_t kHdrFieldCount = 47;
constexpr std::size_t kHdrBlobFieldCount = 49;
constexpr std::size_t kHdrBlobBlockSize = 51;
constexpr std::size_t kHdrLastBlobStamp = 55;
constexpr std::size_t kHdrIndexPageSize = 59;
constexpr std::size_t kHdrLastUpdated = 63;
constexpr std::size_t kHdrDescription = 71;
constexpr std::size_t kHdrDescriptionWidth = 101;
constexpr std::size_t kHdrEncrypted = 172;
constexpr std::size_t kHdrPasswordDigest = 173;
constexpr std::size_t kHdrLocaleID = 189;
constexpr std::size_t kHdrUserMajor = 193;
constexpr std::size_t kHdrUserMinor = 195;
constexpr std::size_t kHdrChangedFlag = 197;
// The last item: its 8 bytes end exactly at 512, the size of the header.
constexpr std::size_t kHdrTableIdentity = 504;

// Descriptor offsets.
constexpr std::size_t kFdNumber = 0;
constexpr std::size_t kFdName = 2;
constexpr std::size_t kFdNameWidth = 61;
constexpr std::size_t kFdDescription = 63;
// Shared by the description and the minimum, maximum and default texts, one length byte and 100
// characters each. The last three lie back to back: 176 + 101 = 277, 277 + 101 = 378, 378 + 101 =
// 479.
constexpr std::size_t kFdTextWidth = 101;
constexpr std::size_t kFdType = 164;
constexpr std::size_t kFdSubType = 165;
constexpr std::size_t kFdSize = 166;
constexpr std::size_t kFdScale = 168;
constexpr std::size_t kFdPhysicalSize = 169;
constexpr std::size_t kFdPhysicalScale = 171;
constexpr std::size_t kFdOffset = 172;
constexpr std::size_t kFdRequired = 174;
constexpr std::size_t kFdCharCase = 175;
constexpr std::size_t kFdMinValue = 176;
constexpr std::size_t kFdMaxValue = 277;
constexpr std::size_t kFdDefaultValue = 378;
constexpr std::size_t kFdCompression = 479;
constexpr std::size_t kFdHidden = 485;

}  // namespace

void WriteDataHeader(const TKXDBDataHeader& h, std::uint8_t* out) {
    // Bytes that no item covers, 4 to 7 and 198 to 503, get their zeros from this call alone, so
    // it has to come before the items.
    std::memset(out, 0, KXDB_DATA_HEADER_SIZE);
    PutLE32(out + kHdrChangeCount, h.ChangeCount);
    out[kHdrVersion] = h.Version;
    std::memcpy(out + kHdrSignature, h.SignatureDigest.data(), KXDB_DIGEST_SIZE);
    PutLEInt32(out + kHdrNextFree, h.NextFreeRecord);
    PutLEInt32(out + kHdrNextSlot, h.NextRecordSlot);
    PutLEInt32(out + kHdrLastRecordID, h.LastRecordID);
    PutLEInt32(out + kHdrLastAutoInc, h.LastAutoInc);
    PutLEInt32(out + kHdrRecordCount, h.RecordCount);
    PutLE16(out + kHdrRecordSize, h.RecordSize);
    PutLE16(out + kHdrFieldCount, h.FieldCount);
    PutLE16(out + kHdrBlobFieldCount, h.BlobFieldCount);
    PutLEInt32(out + kHdrBlobBlockSize, h.BlobBlockSize);
    PutLEInt32(out + kHdrLastBlobStamp, h.LastBlobStamp);
    PutLEInt32(out + kHdrIndexPageSize, h.IndexPageSize);
    PutLEDouble(out + kHdrLastUpdated, h.LastUpdated);
    PutFieldText(out + kHdrDescription, kHdrDescriptionWidth, h.Description);
    out[kHdrEncrypted] = h.Encrypted ? 1 : 0;
    std::memcpy(out + kHdrPasswordDigest, h.PasswordDigest.data(), KXDB_DIGEST_SIZE);
    PutLE32(out + kHdrLocaleID, h.LocaleID);
    PutLE16(out + kHdrUserMajor, h.UserMajorVersion);
    PutLE16(out + kHdrUserMinor, h.UserMinorVersion);
    out[kHdrChangedFlag] = h.HeaderChanged ? 1 : 0;
    // Low half first, then the high half four bytes on, which gives the same bytes as one
    // little-endian 64-bit integer.
    PutLE32(out + kHdrTableIdentity, static_cast<std::uint32_t>(h.TableIdentity));
    PutLE32(out + kHdrTableIdentity + 4, static_cast<std::uint32_t>(h.TableIdentity >> 32));
}

// Takes the values as they are stored, with no range check; from a damaged image the signed counts
// can come out negative. A flag byte other than 0 reads as true and is written back as 1, so
// reading and rewriting need not reproduce such an image byte for byte.
void ReadDataHeader(const std::uint8_t* in, TKXDBDataHeader& h) {
    h.ChangeCount = GetLE32(in + kHdrChangeCount);
    h.Version = in[kHdrVersion];
    std::memcpy(h.SignatureDigest.data(), in + kHdrSignature, KXDB_DIGEST_SIZE);
    h.NextFreeRecord = GetLEInt32(in + kHdrNextFree);
    h.NextRecordSlot = GetLEInt32(in + kHdrNextSlot);
    h.LastRecordID = GetLEInt32(in + kHdrLastRecordID);
    h.LastAutoInc = GetLEInt32(in + kHdrLastAutoInc);
    h.RecordCount = GetLEInt32(in + kHdrRecordCount);
    h.RecordSize = GetLE16(in + kHdrRecordSize);
    h.FieldCount = GetLE16(in + kHdrFieldCount);
    h.BlobFieldCount = GetLE16(in + kHdrBlobFieldCount);
    h.BlobBlockSize = GetLEInt32(in + kHdrBlobBlockSize);
    h.LastBlobStamp = GetLEInt32(in + kHdrLastBlobStamp);
    h.IndexPageSize = GetLEInt32(in + kHdrIndexPageSize);
    h.LastUpdated = GetLEDouble(in + kHdrLastUpdated);
    h.Description = GetFieldText(in + kHdrDescription, kHdrDescriptionWidth);
    h.Encrypted = in[kHdrEncrypted] != 0;
    std::memcpy(h.PasswordDigest.data(), in + kHdrPasswordDigest, KXDB_DIGEST_SIZE);
    h.LocaleID = GetLE32(in + kHdrLocaleID);
    h.UserMajorVersion = GetLE16(in + kHdrUserMajor);
    h.UserMinorVersion = GetLE16(in + kHdrUserMinor);
    h.HeaderChanged = in[kHdrChangedFlag] != 0;
    h.TableIdentity = static_cast<std::uint64_t>(GetLE32(in + kHdrTableIdentity)) |
                      (static_cast<std::uint64_t>(GetLE32(in + kHdrTableIdentity + 4)) << 32);
}

// ---- field descriptors --------------------------------------------------------

TKXDBFieldTypeInfo TKXDBFieldDescriptor::TypeInfo() const {
    TKXDBFieldTypeInfo info;
    info.FieldType = FieldType;
    info.SubType = SubType;
    info.Size = Size;
    info.Scale = Scale;
    info.PhysicalSize = PhysicalSize;
    info.PhysicalScale = PhysicalScale;
    return info;
}

// Type, subtype and size must be set before this call, and a later change to one of them needs
// another call: CalcRecordSize and the hash masking rely on PhysicalSize.
void TKXDBFieldDescriptor::DerivePhysical() {
    PhysicalSize = FieldPhysicalSize(FieldType, SubType, Size);
    PhysicalScale = Scale;
}

void WriteFieldDescriptor(const TKXDBFieldDescriptor& d, std::uint8_t* out) {
    std::memset(out, 0, KXDB_FIELD_DESC_SIZE);
    // The image is blank: a text needs its length and characters only.
    const auto putText = [out](std::size_t at, std::size_t width, const std::string& text) {
        const std::size_t length = std::min(text.size(), width - 1);
        out[at] = static_cast<std::uint8_t>(length);
        std::memcpy(out + at + 1, text.data(), length);
    };
    // The signed number keeps its bit pattern: -1 is stored as FF FF, and the cast in
    // ReadFieldDescriptor turns it back into -1.
    PutLE16(out + kFdNumber, static_cast<std::uint16_t>(d.FieldNo));
    putText(kFdName, kFdNameWidth, d.Name);
    putText(kFdDescription, kFdTextWidth, d.Description);
    out[kFdType] = d.FieldType;
    out[kFdSubType] = d.SubType;
    PutLE16(out + kFdSize, d.Size);
    out[kFdScale] = d.Scale;
    PutLE16(out + kFdPhysicalSize, d.PhysicalSize);
    out[kFdPhysicalScale] = d.PhysicalScale;
    PutLE16(out + kFdOffset, d.Offset);
    out[kFdRequired] = d.Required ? 1 : 0;
    out[kFdCharCase] = d.CharCase;
    putText(kFdMinValue, kFdTextWidth, d.MinValue);
    putText(kFdMaxValue, kFdTextWidth, d.MaxValue);
    putText(kFdDefaultValue, kFdTextWidth, d.DefaultValue);
    out[kFdCompression] = d.CompressionLevel;
    out[kFdHidden] = d.Hidden ? 1 : 0;
}

// The same items as WriteFieldDescriptor stores: a change to one changes the other.
bool SameStoredFieldItems(const TKXDBFieldDescriptor& a, const TKXDBFieldDescriptor& b) {
    // Items kept in memory only, such as Computed or LookupPosition, are left out, so a lookup
    // that merely noted a position does not make two descriptors differ.
    return a.FieldNo == b.FieldNo && a.Name == b.Name && a.Description == b.Description &&
           a.FieldType == b.FieldType && a.SubType == b.SubType && a.Size == b.Size && a.Scale == b.Scale &&
           a.PhysicalSize == b.PhysicalSize && a.PhysicalScale == b.PhysicalScale && a.Offset == b.Offset &&
           a.Required == b.Required && a.CharCase == b.CharCase && a.MinValue == b.MinValue &&
           a.MaxValue == b.MaxValue && a.DefaultValue == b.DefaultValue &&
           a.CompressionLevel == b.CompressionLevel && a.Hidden == b.Hidden;
}

// An over-long name runs into the description's bytes: a length byte of 80 gives the 60 bytes of
// the name field and then 20 bytes from offset 63 on. The other texts stop at their own width.
void ReadFieldDescriptor(const std::uint8_t* in, TKXDBFieldDescriptor& d) {
    d.FieldNo = static_cast<std::int16_t>(GetLE16(in + kFdNumber));
    // The name may claim more than its 60 characters in a damaged file; it is
    // read as far as the descriptor goes so that the header checks see it.
    d.Name = GetFieldText(in + kFdName, KXDB_FIELD_DESC_SIZE - kFdName);
    d.Description = GetFieldText(in + kFdDescription, kFdTextWidth);
    d.FieldType = in[kFdType];
    d.SubType = in[kFdSubType];
    d.Size = GetLE16(in + kFdSize);
    d.Scale = in[kFdScale];
    d.PhysicalSize = GetLE16(in + kFdPhysicalSize);
    d.PhysicalScale = in[kFdPhysicalScale];
    d.Offset = GetLE16(in + kFdOffset);
    d.Required = in[kFdRequired] != 0;
    d.CharCase = in[kFdCharCase];
    d.MinValue = GetFieldText(in + kFdMinValue, kFdTextWidth);
    d.MaxValue = GetFieldText(in + kFdMaxValue, kFdTextWidth);
    d.DefaultValue = GetFieldText(in + kFdDefaultValue, kFdTextWidth);
    d.CompressionLevel = in[kFdCompression];
    d.Hidden = in[kFdHidden] != 0;
}

const TKXDBFieldDescriptor& RecordIDFieldDescriptor() {
    // Built once on the first call, which the language makes thread-safe, and kept until the
    // program ends, so callers may hold the reference.
    static const TKXDBFieldDescriptor desc = [] {
        TKXDBFieldDescriptor d;
        d.FieldNo = KXDB_RECORDID_FIELDNO;
        d.Name = KXDB_RECORDID_FIELDNAME;
        d.FieldType = kxftInteger;
        d.PhysicalSize = 4;
        // In the record header no NULL byte precedes the value, so this offset names the value
        // itself; an ordinary field's offset names its NULL byte, with the value one byte later.
        // The same holds for RecordHash.
        d.Offset = KXDB_RECORD_ID_OFFSET;
        return d;
    }();
    return desc;
}

const TKXDBFieldDescriptor& RecordHashFieldDescriptor() {
    static const TKXDBFieldDescriptor desc = [] {
        TKXDBFieldDescriptor d;
        d.FieldNo = KXDB_RECORDHASH_FIELDNO;
        d.Name = KXDB_RECORDHASH_FIELDNAME;
        d.FieldType = kxftBytes;
        d.SubType = KXDB_RECORDHASH_SUBTYPE;
        d.Size = KXDB_DIGEST_SIZE;
        d.PhysicalSize = KXDB_DIGEST_SIZE;
        d.Offset = KXDB_RECORD_HASH_OFFSET;
        return d;
    }();
    return desc;
}

// ---- records ----------------------------------------------------------------

std::uint32_t CalcRecordSize(const std::vector<TKXDBFieldDescriptor>& descs) {
    std::uint32_t size = KXDB_RECORD_HEADER_SIZE;
    // Each stored field adds its value bytes and one NULL byte. Physical sizes 4 and 20 give 25 +
    // 5 + 21 = 51, rounded up to 56; with no stored fields the result is 32.
    for (const auto& d : descs)
        if (!d.Computed) size += d.PhysicalSize + 1u;
    // The sum is 32 bits wide while the header keeps the record size in 16, so the limit has to be
    // checked before the result is narrowed.
    return RoundUpTo8(size);
}

std::uint8_t GetRecordStatus(const std::uint8_t* record) { return record[KXDB_RECORD_STATUS_OFFSET]; }

void SetRecordStatus(std::uint8_t* record, std::uint8_t status) { record[KXDB_RECORD_STATUS_OFFSET] = status; }

std::uint32_t GetRecordLink(const std::uint8_t* record) { return GetLE32(record + KXDB_RECORD_LINK_OFFSET); }

void SetRecordLink(std::uint8_t* record, std::uint32_t link) { PutLE32(record + KXDB_RECORD_LINK_OFFSET, link); }

std::int64_t FirstRecordSlotOffset(const TKXDBDataHeader& header) {
    // The descriptors lie directly behind the header, so the first slot moves with the field
    // count: 10 fields give 512 + 768 * 10 = 8,192.
    return std::int64_t(KXDB_DATA_HEADER_SIZE) + std::int64_t(KXDB_FIELD_DESC_SIZE) * header.FieldCount;
}

bool IsLiveRecordSlot(const std::uint8_t* record, std::uint32_t slot) {
    // Status 0 means live, so a zeroed slot passes the first test and is turned away by its link
    // of 0. Slot number 0 needs its own test because that link would match it.
    return GetRecordStatus(record) == KXDB_RECORD_LIVE && GetRecordLink(record) == slot && slot != 0;
}

std::uint32_t GetRecordIDValue(const std::uint8_t* record) { return GetLE32(record + KXDB_RECORD_ID_OFFSET); }

void SetRecordIDValue(std::uint8_t* record, std::uint32_t id) { PutLE32(record + KXDB_RECORD_ID_OFFSET, id); }

void GetRecordHashValue(const std::uint8_t* record, std::uint8_t out[16]) {
    std::memcpy(out, record + KXDB_RECORD_HASH_OFFSET, KXDB_DIGEST_SIZE);
}

void SetRecordHashValue(std::uint8_t* record, const std::uint8_t hash[16]) {
    std::memcpy(record + KXDB_RECORD_HASH_OFFSET, hash, KXDB_DIGEST_SIZE);
}

bool MaskRecordHashFields(std::uint8_t* copy, std::uint32_t recordSize,
                          const std::vector<TKXDBFieldDescriptor>& descs) {
    bool masked = false;
    for (const auto& d : descs) {
        // The same condition stands in RecordHashMasksFields and the two must agree: if that one
        // missed a field, ComputeRecordHash would skip the masking and digest the field's bytes.
        if (d.Computed || !(d.FieldType == kxftBLOB || d.Hidden)) continue;
        // A slot that would reach beyond the record is cut at its end.
        const std::uint32_t start = std::min<std::uint32_t>(d.Offset, recordSize);
        // The extra 1 covers the NULL byte. In a record of 64 bytes, offset 60 with physical size
        // 10 clears bytes 60 to 63, and offset 70 gives an empty range.
        const std::uint32_t end = std::min<std::uint32_t>(start + d.PhysicalSize + 1u, recordSize);
        std::fill(copy + start, copy + end, 0);
        masked = true;
    }
    return masked;
}

bool RecordHashMasksFields(const std::vector<TKXDBFieldDescriptor>& descs) {
    return std::any_of(descs.begin(), descs.end(), [](const TKXDBFieldDescriptor& d) {
        return !d.Computed && (d.FieldType == kxftBLOB || d.Hidden);
    });
}

void ComputeRecordHash(const std::uint8_t* record, std::uint32_t recordSize,
                       const std::vector<TKXDBFieldDescriptor>& descs, std::uint8_t out[16]) {
    // Without this test the unsigned subtraction below would wrap to a huge length for a record
    // shorter than its header. Such a record, or one of just 25 bytes, gets the digest of no
    // bytes.
    if (recordSize <= KXDB_RECORD_HEADER_SIZE) {
        ComputeMD5Digest(nullptr, 0, out);
        return;
    }
    if (!RecordHashMasksFields(descs)) {
        // The stored hash at offsets 9 to 24 lies before the digested range, so writing the result
        // into the record does not change what it is computed from. The padding at the end does
        // count, so it must be zero for equal records to give equal hashes.
        ComputeMD5Digest(record + KXDB_RECORD_HEADER_SIZE, recordSize - KXDB_RECORD_HEADER_SIZE, out);
        return;
    }
    // The caller's record must stay untouched, so the masking works on a copy. It includes the
    // record header because field offsets count from the start of the record.
    std::vector<std::uint8_t> copy(record, record + recordSize);
    MaskRecordHashFields(copy.data(), recordSize, descs);
    ComputeMD5Digest(copy.data() + KXDB_RECORD_HEADER_SIZE, recordSize - KXDB_RECORD_HEADER_SIZE, out);
}

}  // namespace kxdb
