/*
 * Works out how large field values are in a record, turns them into index keys and checks the text
 * of field constraints. A field's physical size is derived first, since both the key size and the
 * string and raw byte keys are taken from it. FieldValueToKey then picks an encoder by field type,
 * and the numeric encoders produce bytes whose unsigned comparison from left to right matches
 * numeric order. Constraint checking is separate: it goes through a table of test functions that
 * the caller passes or that is built here on first use.
 */
#include "engine/base/field_types.h"

#include <cstring>
#include <string>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/bcd.h"
#include "engine/base/errors.h"

namespace kxdb {

// A code without a case gives an empty string, and IsValidEngineFieldType relies on that: a new
// type stays invalid until it has a name here.
std::string EngineFieldTypeName(EngineFieldType type) {
    switch (type) {
        case kxftString: return "String";
        case kxftDate: return "Date";
        case kxftBLOB: return "BLOB";
        case kxftBoolean: return "Boolean";
        case kxftSmallInt: return "SmallInt";
        case kxftInteger: return "Integer";
        case kxftFloat: return "Float";
        case kxftBCD: return "BCD";
        case kxftBytes: return "Bytes";
        case kxftTime: return "Time";
        case kxftTimestamp: return "Timestamp";
        case kxftWord: return "Word";
        case kxftVarBytes: return "VarBytes";
        case kxftLargeInt: return "LargeInt";
        default: return {};
    }
}

bool IsValidEngineFieldType(EngineFieldType type) {
    return !EngineFieldTypeName(type).empty();
}

// Sizes ---------------------------------------------------------------------

std::uint16_t FieldPhysicalSize(EngineFieldType type, EngineFieldSubtype subtype,
                                std::uint16_t declaredSize) {
    switch (type) {
        case kxftString: {
            // Wide characters take two bytes each; the terminator one.
            const unsigned chars = subtype == kxstWideChar ? 2u * declaredSize : declaredSize;
            // The extra byte holds the terminator. A declared size of 20 gives 21 bytes, or 41 for
            // wide characters.
            return static_cast<std::uint16_t>(chars + 1);
        }
        case kxftDate:
        case kxftInteger:
        case kxftTime:
            return 4;
        case kxftBLOB:
        case kxftFloat:
        case kxftTimestamp:
        case kxftLargeInt:
            return 8;
        case kxftBoolean:
        case kxftSmallInt:
        case kxftWord:
            return 2;
        case kxftBCD:
            return kBCDValueSize;
        default:  // Bytes, VarBytes and codes without a value form
            return declaredSize;
    }
}

// Sizes a value from its type alone, with no declared size at hand, so the variable-length types
// get the full buffer size. Unlike FieldPhysicalSize, an unknown code gives 0 here.
std::uint16_t GetTypeValueSize(EngineFieldType type, EngineFieldSubtype subtype) {
    switch (type) {
        case kxftString:
            if (subtype == kxstWideChar) return 256;
            if (subtype == kxstGUID) return 39;
            return kMaxValueBufferSize;
        case kxftBLOB:
        case kxftBytes:
        case kxftVarBytes:
            return kMaxValueBufferSize;
        case kxftDate:
        case kxftInteger:
        case kxftTime:
            return 4;
        case kxftFloat:
        case kxftTimestamp:
        case kxftLargeInt:
            return 8;
        case kxftBoolean:
        case kxftSmallInt:
        case kxftWord:
            return 2;
        case kxftBCD:
            return kBCDValueSize;
        default:
            return 0;
    }
}

// A BCD value is keyed through its currency form, so its key size differs from its size in the
// record. The byte that FieldValueToKey skips at the front of the entry is not counted.
std::uint16_t GetFieldKeySize(EngineFieldType type, std::uint16_t physicalSize) {
    return type == kxftBCD ? kBCDKeySize : physicalSize;
}

void SetFieldPhysicalSize(TKXDBFieldTypeInfo& field) {
    field.PhysicalSize = FieldPhysicalSize(field.FieldType, field.SubType, field.Size);
}

void SetFieldPhysicalScale(TKXDBFieldTypeInfo& field) {
    field.PhysicalScale = field.Scale;
}

// Reads PhysicalSize, so SetFieldPhysicalSize must have run on the field first.
std::uint16_t GetFieldKeySize(const TKXDBFieldTypeInfo& field) {
    return GetFieldKeySize(field.FieldType, field.PhysicalSize);
}

// Key encoders ----------------------------------------------------------------

namespace {

// Fills from the last byte backwards, taking the low byte each time: 0x1234 with width 2 becomes
// 12 34. With the most significant byte first, a bytewise comparison orders the numbers correctly.
void PutBigEndian(std::uint64_t value, int width, std::uint8_t* out) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

template <class T>
T LoadValue(const void* p) {
    T v;
    // Copying avoids a misaligned read, as a value may start at any offset.
    std::memcpy(&v, p, sizeof v);  // record bytes are little-endian, as the host
    return v;
}

}  // namespace

void EncodeIntegerKey(std::int32_t value, std::uint8_t out[4]) {
    // Flipping the sign bit moves negatives below positives in unsigned order: -1 becomes 7F FF FF
    // FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01.
    PutBigEndian(static_cast<std::uint32_t>(value) ^ 0x80000000u, 4, out);
}

void EncodeSmallIntKey(std::int16_t value, std::uint8_t out[2]) {
    PutBigEndian(static_cast<std::uint16_t>(value) ^ 0x8000u, 2, out);
}

void EncodeWordKey(std::uint16_t value, std::uint8_t out[2]) {
    PutBigEndian(value, 2, out);
}

void EncodeLargeIntKey(std::int64_t value, std::uint8_t out[8]) {
    PutBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000000000000000ULL, 8, out);
}

void EncodeCurrencyKey(std::int64_t value, std::uint8_t out[8]) {
    EncodeLargeIntKey(value, out);
}

void EncodeFloatKey(double value, std::uint8_t out[8]) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Setting the sign bit puts these values above the negatives, and both zeros get the same key.
    // Negatives are inverted completely because their bit patterns grow with magnitude: -1.0 gives
    // 40 0F FF and so on, -2.0 gives 3F FF FF and so on, so -2.0 sorts first.
    if (value >= 0.0)  // true for -0.0 too, whose sign bit is then already set
        bits |= 0x8000000000000000ULL;
    else               // negatives and NaN
        bits = ~bits;
    PutBigEndian(bits, 8, out);
}

// Reverses the signed integer encoders for widths 2, 4 and 8. Keys from EncodeWordKey have no
// flipped sign bit and must not be decoded here.
std::int64_t DecodeWholeNumberKey(const std::uint8_t* in, std::uint32_t width) {
    std::uint64_t u = 0;
    for (std::uint32_t b = 0; b < width; ++b) u = (u << 8) | in[b];
    u ^= std::uint64_t{1} << (8 * width - 1);
    // The narrowing casts restore the sign: the key 7F FF becomes 0xFFFF after the flip, which as
    // 16 bits is -1.
    switch (width) {
        case 2: return static_cast<std::int16_t>(u);
        case 4: return static_cast<std::int32_t>(u);
        default: return static_cast<std::int64_t>(u);
    }
}

std::int32_t NegateInteger(std::int32_t value) {
    // Unsigned arithmetic wraps, so the smallest integer yields itself instead of overflowing.
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

void FieldValueToKey(const TKXDBFieldTypeInfo& field, const void* value,
                     std::uint8_t* keyEntry, TKXDBLocaleID localeID,
                     bool caseInsensitive, TKXDBUpperCaseFunc upperCase) {
    // The first byte of the entry is left untouched here, so the entry needs room for one byte
    // more than the key.
    std::uint8_t* out = keyEntry + 1;
    const auto* bytes = static_cast<const char*>(value);
    switch (field.FieldType) {
        case kxftString: {
            const std::size_t size = field.PhysicalSize;
            // The text with its terminator, never more than the entry holds.
            const std::size_t length = strnlen(bytes, size);
            // Upper-casing happens in place, so it works on a copy and the record's value keeps
            // its case. The replacement function must not lengthen the text.
            std::string text(bytes, length);
            if (caseInsensitive) {
                if (upperCase != nullptr)
                    upperCase(localeID, text.data());
                else
                    UpperCaseLocale(localeID, text.data());
            }
            std::memcpy(out, text.data(), length);
            // Text that fills the whole size gets no terminator. Bytes after the terminator are
            // not written.
            if (length < size) out[length] = 0;
            break;
        }
        case kxftDate:
        case kxftInteger:
        case kxftTime:
            EncodeIntegerKey(LoadValue<std::int32_t>(value), out);
            break;
        case kxftSmallInt:
            EncodeSmallIntKey(LoadValue<std::int16_t>(value), out);
            break;
        case kxftBoolean:
        case kxftWord:
            EncodeWordKey(LoadValue<std::uint16_t>(value), out);
            break;
        case kxftLargeInt:
            EncodeLargeIntKey(LoadValue<std::int64_t>(value), out);
            break;
        case kxftBCD: {
            std::int64_t currency = 0;
            try {
                currency = BCDToCurrency(value);
            } catch (const EKXDBConvertError&) {
                RaiseError(KXDB_FILECORRUPT);  // the record's packed decimal is malformed
            }
            EncodeCurrencyKey(currency, out);
            break;
        }
        case kxftFloat:
        case kxftTimestamp:
            EncodeFloatKey(LoadValue<double>(value), out);
            break;
        default:  // Bytes, VarBytes and any other code: the bytes unchanged
            std::memcpy(out, value, field.PhysicalSize);
            break;
    }
}

// Constraint texts --------------------------------------------------------------

namespace {

// Only ASCII letters of the first text are folded, independent of locale, so the second must be
// given in upper case.
bool SameTextNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

bool Test(bool (*test)(const std::string&), const std::string& text) {
    // A missing test rejects the text.
    return test != nullptr && test(text);
}

}  // namespace

bool IsValidConstraintText(const std::string& text, EngineFieldType type,
                           const TKXDBConstraintTextTests& tests) {
    // Empty text passes for every type, BLOB included, so this check must stay ahead of the
    // switch.
    if (text.empty()) return true;
    switch (type) {
        case kxftString:
        case kxftBytes:
        case kxftVarBytes:
            return true;
        case kxftBLOB:
            return false;
        case kxftDate:
            return SameTextNoCase(text, "CURRENT_DATE") || Test(tests.IsValidSQLDateText, text);
        case kxftTime:
            return SameTextNoCase(text, "CURRENT_TIME") || Test(tests.IsValidSQLTimeText, text);
        case kxftTimestamp:
            // A timestamp also accepts a date or a time alone, as keyword or as literal.
            return SameTextNoCase(text, "CURRENT_TIMESTAMP") || SameTextNoCase(text, "CURRENT_DATE") ||
                   SameTextNoCase(text, "CURRENT_TIME") || Test(tests.IsValidSQLDateText, text) ||
                   Test(tests.IsValidSQLTimestampText, text) || Test(tests.IsValidSQLTimeText, text);
        case kxftBoolean:
            return Test(tests.IsValidSQLBooleanText, text);
        case kxftSmallInt:
            return Test(tests.IsValidSmallIntText, text);
        case kxftInteger:
            return Test(tests.IsValidIntegerText, text);
        case kxftWord:
            return Test(tests.IsValidWordText, text);
        case kxftLargeInt:
            return Test(tests.IsValidLargeIntText, text);
        case kxftFloat:
            return Test(tests.IsValidSQLFloatText, text);
        case kxftBCD:
            return Test(tests.IsValidSQLCurrencyText, text);
        default:
            return true;
    }
}

const TKXDBConstraintTextTests& EngineConstraintTextTests() {
    // Built once on the first call, which the language makes safe between threads. The reference
    // stays valid until static objects are destroyed at program exit.
    static const TKXDBConstraintTextTests tests = [] {
        TKXDBConstraintTextTests t;
        t.IsValidSQLDateText = IsValidSQLDateText;
        t.IsValidSQLTimeText = IsValidSQLTimeText;
        t.IsValidSQLTimestampText = IsValidSQLTimestampText;
        t.IsValidSQLBooleanText = IsValidSQLBooleanText;
        t.IsValidSmallIntText = IsValidSmallIntText;
        t.IsValidIntegerText = IsValidIntegerText;
        t.IsValidWordText = IsValidWordText;
        t.IsValidLargeIntText = IsValidLargeIntText;
        t.IsValidSQLFloatText = IsValidSQLFloatText;
        t.IsValidSQLCurrencyText = IsValidSQLCurrencyText;
        return t;
    }();
    return tests;
}

bool IsValidConstraintText(const std::string& text, EngineFieldType type) {
    return IsValidConstraintText(text, type, EngineConstraintTextTests());
}

}  // namespace kxdb
