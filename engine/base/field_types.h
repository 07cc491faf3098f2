#pragma once
// Engine field types and subtypes, the sizes derived from them, and the
// sortable byte encoding of values inside index keys.
//
// Every field, expression value and custom-function argument carries an
// engine type code and a subtype (both 8-bit). Keys are compared byte by byte
// as unsigned bytes (except strings of a table with a locale other than 0,
// which the cursor compares by collation), so each encoder below writes its
// value big-endian in a form whose byte order equals the value order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/locales.h"

namespace kxdb {

using EngineFieldType = std::uint8_t;
using EngineFieldSubtype = std::uint8_t;

// Type codes. Codes 13, 14, 16, 17 and 19..23 have no value form.
constexpr EngineFieldType kxftNone = 0;        // untyped (a NULL in expressions)
constexpr EngineFieldType kxftString = 1;      // zero-terminated 8-bit characters
constexpr EngineFieldType kxftDate = 2;        // int32 day number, day 1 = 0001-01-01
constexpr EngineFieldType kxftBLOB = 3;        // 8-byte reference into the BLOB file
constexpr EngineFieldType kxftBoolean = 4;     // 16-bit, 0 false, 1 true
constexpr EngineFieldType kxftSmallInt = 5;    // int16
constexpr EngineFieldType kxftInteger = 6;     // int32
constexpr EngineFieldType kxftFloat = 7;       // IEEE double
constexpr EngineFieldType kxftBCD = 8;         // 34-byte packed decimal (bcd.h)
constexpr EngineFieldType kxftBytes = 9;       // raw bytes of the declared size
constexpr EngineFieldType kxftTime = 10;       // int32 milliseconds since midnight
constexpr EngineFieldType kxftTimestamp = 11;  // double: day number x 86,400,000 + ms of day
constexpr EngineFieldType kxftWord = 12;       // uint16
constexpr EngineFieldType kxftVarBytes = 15;   // raw bytes of the declared size
constexpr EngineFieldType kxftLargeInt = 18;   // int64

// Subtypes with a meaning of their own; any other subtype behaves like 0.
constexpr EngineFieldSubtype kxstNone = 0;
constexpr EngineFieldSubtype kxstCurrency = 21;   // Float shown as money
constexpr EngineFieldSubtype kxstMemo = 22;       // text BLOB
constexpr EngineFieldSubtype kxstGraphic = 26;    // picture BLOB
constexpr EngineFieldSubtype kxstAutoInc = 29;    // Integer assigned by the engine
constexpr EngineFieldSubtype kxstFixedChar = 31;  // fixed-length String
constexpr EngineFieldSubtype kxstWideChar = 32;   // String of 2-byte characters
constexpr EngineFieldSubtype kxstGUID = 50;       // 38-character GUID text in braces

// Size of a BCD value in a record or value buffer, and of its key.
constexpr std::uint16_t kBCDValueSize = 34;
constexpr std::uint16_t kBCDKeySize = 8;
// Value-buffer size of strings, BLOBs and byte types.
constexpr std::uint16_t kMaxValueBufferSize = 513;

// The engine's word for a type ("String", "Date", ... "LargeInt"); empty for a
// code without a value form.
std::string EngineFieldTypeName(EngineFieldType type);
// Whether the code is one of the types that have a value form.
bool IsValidEngineFieldType(EngineFieldType type);

// Sizes ---------------------------------------------------------------------

// Physical size (data bytes in the record, without the NULL byte) of a field
// with this type, subtype and declared size.
std::uint16_t FieldPhysicalSize(EngineFieldType type, EngineFieldSubtype subtype,
                                std::uint16_t declaredSize);
// Bytes an expression token or function result needs to hold any value of the
// type (0 for a code without a value form).
std::uint16_t GetTypeValueSize(EngineFieldType type, EngineFieldSubtype subtype);
// Bytes of the field's encoded value in a key (without the presence byte):
// 8 for BCD, the physical size for every other type.
std::uint16_t GetFieldKeySize(EngineFieldType type, std::uint16_t physicalSize);

// The type, size and scale items of a field descriptor that the rules above
// work on. The full descriptor of the table files embeds the same items;
// SetFieldPhysicalSize / SetFieldPhysicalScale derive the physical ones.
struct TKXDBFieldTypeInfo {
    EngineFieldType FieldType = kxftNone;
    EngineFieldSubtype SubType = kxstNone;
    std::uint16_t Size = 0;           // declared size
    std::uint8_t Scale = 0;           // declared decimals
    std::uint16_t PhysicalSize = 0;   // derived: bytes in the record
    std::uint8_t PhysicalScale = 0;   // derived: copy of Scale
};

void SetFieldPhysicalSize(TKXDBFieldTypeInfo& field);
void SetFieldPhysicalScale(TKXDBFieldTypeInfo& field);
std::uint16_t GetFieldKeySize(const TKXDBFieldTypeInfo& field);

// Key encoders ----------------------------------------------------------------
// Each writes exactly its width into out.

// int32 (Date, Integer, Time): 4 bytes big-endian, top bit inverted.
void EncodeIntegerKey(std::int32_t value, std::uint8_t out[4]);
// int16: 2 bytes big-endian, top bit inverted.
void EncodeSmallIntKey(std::int16_t value, std::uint8_t out[2]);
// uint16 (Boolean, Word): 2 bytes big-endian.
void EncodeWordKey(std::uint16_t value, std::uint8_t out[2]);
// int64: 8 bytes big-endian, top bit inverted.
void EncodeLargeIntKey(std::int64_t value, std::uint8_t out[8]);
// Currency (int64 = value x 10,000): as EncodeLargeIntKey.
void EncodeCurrencyKey(std::int64_t value, std::uint8_t out[8]);
// Double (Float, Timestamp): value >= 0 (and -0): IEEE bytes big-endian with the
// top bit set; otherwise (negatives and NaN) all bytes inverted.
void EncodeFloatKey(double value, std::uint8_t out[8]);

// The whole number a key part of 2, 4 or 8 bytes holds (EncodeSmallIntKey,
// EncodeIntegerKey, EncodeLargeIntKey undone).
std::int64_t DecodeWholeNumberKey(const std::uint8_t* in, std::uint32_t width);

// The negated 32-bit value (wraps for INT32_MIN, as two's complement does).
std::int32_t NegateInteger(std::int32_t value);

// Upper-cases a zero-terminated text in place for a locale without changing
// its length (the shape of the engine's UpperCaseLocale).
using TKXDBUpperCaseFunc = void (*)(TKXDBLocaleID localeID, char* text);

// Writes the encoded value of a field into a key entry starting at the
// entry's second byte (keyEntry[0] is the presence byte, written by the
// caller, who also cleared the entry). value points at the field's record
// bytes (its physical size). Strings of a case-insensitive index are
// upper-cased for the locale (by upperCase when given, else by the engine's
// UpperCaseLocale); the record value keeps its case.
// A BCD value that is not a valid packed decimal raises KXDB_FILECORRUPT.
void FieldValueToKey(const TKXDBFieldTypeInfo& field, const void* value,
                     std::uint8_t* keyEntry, TKXDBLocaleID localeID,
                     bool caseInsensitive, TKXDBUpperCaseFunc upperCase = nullptr);

// Constraint texts --------------------------------------------------------------

// The validity tests of the SQL literal forms that IsValidConstraintText uses
// for each type (text is the whole constraint text).
struct TKXDBConstraintTextTests {
    bool (*IsValidSQLDateText)(const std::string&) = nullptr;
    bool (*IsValidSQLTimeText)(const std::string&) = nullptr;
    bool (*IsValidSQLTimestampText)(const std::string&) = nullptr;
    bool (*IsValidSQLBooleanText)(const std::string&) = nullptr;
    bool (*IsValidSmallIntText)(const std::string&) = nullptr;
    bool (*IsValidIntegerText)(const std::string&) = nullptr;
    bool (*IsValidWordText)(const std::string&) = nullptr;
    bool (*IsValidLargeIntText)(const std::string&) = nullptr;
    bool (*IsValidSQLFloatText)(const std::string&) = nullptr;
    bool (*IsValidSQLCurrencyText)(const std::string&) = nullptr;
};

// Whether a default, minimum or maximum text is acceptable for a field of the
// type. An empty text (no constraint) is accepted for every type; a BLOB
// accepts no text; strings and byte types accept any text.
bool IsValidConstraintText(const std::string& text, EngineFieldType type,
                           const TKXDBConstraintTextTests& tests);
// The same with the engine's own SQL literal tests.
bool IsValidConstraintText(const std::string& text, EngineFieldType type);
// The engine's SQL literal tests, as IsValidConstraintText uses them.
const TKXDBConstraintTextTests& EngineConstraintTextTests();

}  // namespace kxdb
