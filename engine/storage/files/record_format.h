#pragma once
// Byte layout of a table's data file: the 512-byte table header, the
// 768-byte field descriptors behind it and the fixed-size records.
//
// Everything here works on plain byte buffers; the data file (data_file.h)
// reads and writes them. Integers are little-endian and every value is
// written field by field at its offset. Texts are a length byte followed by
// the characters, the rest of the text's field zero.
//
// Table header (offset: width content):
//     0: 4  change counter            45: 2  record size
//     4: 4  reserved                  47: 2  field count
//     8: 1  format version            49: 2  BLOB field count
//     9: 16 signature digest          51: 4  BLOB block size
//    25: 4  next free record          55: 4  last BLOB stamp
//    29: 4  next record slot          59: 4  index page size
//    33: 4  last RecordID             63: 8  last update (double, see below)
//    37: 4  last auto-increment       71: 101 description
//    41: 4  record count             172: 1  encrypted flag
//   173: 16 password digest          189: 4  locale id
//   193: 2  user major version       195: 2  user minor version
//   197: 1  header-changed flag      198: 306 reserved
//   504: 8  table identity (random, given at create; 0 in tables made
//           before it existed). The table's BLOB file repeats it, so that
//           a BLOB file of another table is recognised.
//
// Field descriptor:
//     0: 2  field number              2: 61  name
//    63: 101 description            164: 1  type       165: 1  subtype
//   166: 2  declared size           168: 1  decimals   169: 2  physical size
//   171: 1  physical decimals       172: 2  offset     174: 1  required
//   175: 1  character case          176: 101 minimum  277: 101 maximum
//   378: 101 default                479: 1  compression level
//   485: 1  hidden flag; every other byte zero.
//
// Record: status (1 byte: 0 live, 1 deleted), link (4: own slot number or
// next deleted slot), RecordID (4), RecordHash (16), then per stored field a
// NULL byte (1 = value present) and the value's physical size in bytes, zero
// padding up to the record size (a multiple of 8).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/field_types.h"

namespace kxdb {

class TKXDBExprToken;  // compiled expression of a computed column

constexpr std::uint32_t KXDB_DATA_HEADER_SIZE = 512;
// The data header's change counter: its first bytes (u32).
constexpr std::int64_t KXDB_DATA_CHANGE_COUNT_OFFSET = 0;
constexpr std::int32_t KXDB_DATA_CHANGE_COUNT_SIZE = 4;
constexpr std::uint32_t KXDB_FIELD_DESC_SIZE = 768;
constexpr std::uint32_t KXDB_RECORD_HEADER_SIZE = 25;
constexpr std::uint16_t KXDB_MAX_FIELD_COUNT = 1024;
constexpr std::uint16_t KXDB_MAX_BLOB_FIELD_COUNT = 256;
constexpr std::uint32_t KXDB_MAX_RECORD_SIZE = 65534;
constexpr std::size_t KXDB_MAX_FIELD_NAME_LENGTH = 60;
constexpr std::size_t KXDB_MAX_DESCRIPTION_LENGTH = 100;
constexpr std::size_t KXDB_MAX_CONSTRAINT_TEXT_LENGTH = 100;
// The stored last-update time is the engine's date-time value (days since
// 30 December 1899) minus this bias.
constexpr double KXDB_LAST_UPDATE_BIAS = 693594.0;

// Record status byte.
constexpr std::uint8_t KXDB_RECORD_LIVE = 0;
constexpr std::uint8_t KXDB_RECORD_DELETED = 1;

// Offsets inside a record.
constexpr std::uint32_t KXDB_RECORD_STATUS_OFFSET = 0;
constexpr std::uint32_t KXDB_RECORD_LINK_OFFSET = 1;
constexpr std::uint32_t KXDB_RECORD_ID_OFFSET = 5;
constexpr std::uint32_t KXDB_RECORD_HASH_OFFSET = 9;

// Field numbers and names of the two record-header pseudo-fields.
constexpr std::int16_t KXDB_RECORDID_FIELDNO = -1;
constexpr std::int16_t KXDB_RECORDHASH_FIELDNO = -2;
inline constexpr const char* KXDB_RECORDID_FIELDNAME = "RecordID";
inline constexpr const char* KXDB_RECORDHASH_FIELDNAME = "RecordHash";
// Subtype of the RecordHash pseudo-field.
constexpr EngineFieldSubtype KXDB_RECORDHASH_SUBTYPE = 100;

// Character case of string fields.
constexpr std::uint8_t KXDB_CASE_AS_ENTERED = 0;
constexpr std::uint8_t KXDB_CASE_UPPER = 1;
constexpr std::uint8_t KXDB_CASE_LOWER = 2;

// ---- little-endian helpers ----------------------------------------------------

std::uint16_t GetLE16(const std::uint8_t* p);
std::uint32_t GetLE32(const std::uint8_t* p);
std::int32_t GetLEInt32(const std::uint8_t* p);
double GetLEDouble(const std::uint8_t* p);
void PutLE16(std::uint8_t* p, std::uint16_t value);
void PutLE32(std::uint8_t* p, std::uint32_t value);
void PutLEInt32(std::uint8_t* p, std::int32_t value);
void PutLEDouble(std::uint8_t* p, double value);

// A text field of width bytes: a length byte and up to width - 1 characters.
// Reading never goes beyond the field even when the length byte says more.
std::string GetFieldText(const std::uint8_t* field, std::size_t width);
// Writes the text cut to width - 1 characters; the rest of the field is zeroed.
void PutFieldText(std::uint8_t* field, std::size_t width, const std::string& text);

// ---- table header -----------------------------------------------------------

struct TKXDBDataHeader {
    std::uint32_t ChangeCount = 0;
    std::uint8_t Version = 0;
    TKXDBDigest SignatureDigest{};
    std::int32_t NextFreeRecord = 0;
    std::int32_t NextRecordSlot = 0;
    std::int32_t LastRecordID = 0;
    std::int32_t LastAutoInc = 0;
    std::int32_t RecordCount = 0;
    std::uint16_t RecordSize = 0;
    std::uint16_t FieldCount = 0;
    std::uint16_t BlobFieldCount = 0;
    std::int32_t BlobBlockSize = 0;
    std::int32_t LastBlobStamp = 0;
    std::int32_t IndexPageSize = 0;
    // The stored value: the date-time of the last write minus the bias.
    double LastUpdated = 0.0;
    std::string Description;
    bool Encrypted = false;
    TKXDBDigest PasswordDigest{};
    std::uint32_t LocaleID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool HeaderChanged = false;
    std::uint64_t TableIdentity = 0;
};

// Serialises the header into 512 bytes (reserved bytes zero).
void WriteDataHeader(const TKXDBDataHeader& header, std::uint8_t* out);
// Parses 512 bytes.
void ReadDataHeader(const std::uint8_t* in, TKXDBDataHeader& header);

// ---- field descriptors --------------------------------------------------------

struct TKXDBFieldDescriptor {
    // Stored in the file.
    std::int16_t FieldNo = 0;  // 1.. field count; -1 / -2 for the pseudo-fields
    std::string Name;
    std::string Description;
    EngineFieldType FieldType = kxftNone;
    EngineFieldSubtype SubType = kxstNone;
    std::uint16_t Size = 0;          // declared size
    std::uint8_t Scale = 0;          // declared decimals
    std::uint16_t PhysicalSize = 0;  // value bytes in the record
    std::uint8_t PhysicalScale = 0;
    std::uint16_t Offset = 0;  // offset of the NULL byte in the record
    bool Required = false;
    std::uint8_t CharCase = KXDB_CASE_AS_ENTERED;
    std::string MinValue;
    std::string MaxValue;
    std::string DefaultValue;
    std::uint8_t CompressionLevel = 0;
    bool Hidden = false;

    // Kept in memory only (never written).
    bool Computed = false;
    std::shared_ptr<TKXDBExprToken> ComputedExpression;
    std::string OriginText;
    std::int16_t OriginFieldNo = 0;
    std::string OriginDatabase;
    // Position noted by the last lookup by number or name.
    std::int32_t LookupPosition = 0;

    // The type items for the rules of field_types.h.
    TKXDBFieldTypeInfo TypeInfo() const;
    // Physical size and decimals derived from type, subtype, size and scale.
    void DerivePhysical();
};

// Serialises the stored items into 768 bytes (everything else zero; texts cut
// to their widths).
void WriteFieldDescriptor(const TKXDBFieldDescriptor& desc, std::uint8_t* out);
// Whether every item WriteFieldDescriptor stores is equal in both (then so
// are their images; unequal items may still give equal images, texts being
// cut to their widths).
bool SameStoredFieldItems(const TKXDBFieldDescriptor& a, const TKXDBFieldDescriptor& b);
// Parses the stored items of 768 bytes; the in-memory items stay as they are.
// The name keeps up to 255 characters when its length byte says so (bounded
// by the descriptor) so that header checks can see an over-long name.
void ReadFieldDescriptor(const std::uint8_t* in, TKXDBFieldDescriptor& desc);

// The pseudo-field descriptors of the record header.
const TKXDBFieldDescriptor& RecordIDFieldDescriptor();
const TKXDBFieldDescriptor& RecordHashFieldDescriptor();

// ---- records ----------------------------------------------------------------

// 25 + sum over stored (not computed) fields of physical size + 1, rounded up
// to a multiple of 8. Not limited here.
std::uint32_t CalcRecordSize(const std::vector<TKXDBFieldDescriptor>& descs);
// Rounds up to a multiple of 8.
constexpr std::uint32_t RoundUpTo8(std::uint32_t n) { return (n + 7u) & ~7u; }

std::uint8_t GetRecordStatus(const std::uint8_t* record);
void SetRecordStatus(std::uint8_t* record, std::uint8_t status);
std::uint32_t GetRecordLink(const std::uint8_t* record);
void SetRecordLink(std::uint8_t* record, std::uint32_t link);
// Offset of the first record slot (slot 1) in a data file with this header.
std::int64_t FirstRecordSlotOffset(const TKXDBDataHeader& header);
// Whether the image of slot n (1-based) of an unencrypted table holds a live
// record: its status is live and its link names its own slot (a deleted slot
// links to the next free one, and bytes that were never written are zero).
bool IsLiveRecordSlot(const std::uint8_t* record, std::uint32_t slot);
std::uint32_t GetRecordIDValue(const std::uint8_t* record);
void SetRecordIDValue(std::uint8_t* record, std::uint32_t id);
void GetRecordHashValue(const std::uint8_t* record, std::uint8_t out[16]);
void SetRecordHashValue(std::uint8_t* record, const std::uint8_t hash[16]);

// The RecordHash of a record image: the MD5 digest of its bytes from offset
// 25 to the end. BLOB and hidden fields do not take part: their slots (NULL
// byte and value) count as zero.
void ComputeRecordHash(const std::uint8_t* record, std::uint32_t recordSize,
                       const std::vector<TKXDBFieldDescriptor>& descs, std::uint8_t out[16]);
// Zeroes the slots ComputeRecordHash leaves out (BLOB and hidden fields) in
// a copy of a record image: the MD5 digest of the copy's bytes from offset 25
// on is then its RecordHash. False when there are none (the copy unchanged).
bool MaskRecordHashFields(std::uint8_t* copy, std::uint32_t recordSize,
                          const std::vector<TKXDBFieldDescriptor>& descs);
// Whether MaskRecordHashFields has anything to zero for these fields: when
// not, the RecordHash is the digest of the record's own bytes.
bool RecordHashMasksFields(const std::vector<TKXDBFieldDescriptor>& descs);

}  // namespace kxdb
