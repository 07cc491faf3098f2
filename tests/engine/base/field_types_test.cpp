/*
 * Checks the storage and key sizes of field types, the encoding of values into index keys, and the
 * texts accepted as constraints. The central rule is that memcmp over two key entries must order
 * them as their values are ordered, with NULL first. Field builds a field description, KeyEntry
 * encodes a value for it, and Encode pairs values with their entries. ExpectKeyOrderIsValueOrder
 * then compares the order of the keys with a separate comparison of the values. Exact byte
 * patterns are pinned as well, because the order alone would not notice a change of format.
 */
#include "engine/base/field_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/bcd.h"
#include "engine/base/errors.h"

namespace {
namespace field_types_test {

using namespace kxdb;
using Bytes = std::vector<std::uint8_t>;

// The declared type, subtype, size and scale must be set before the two calls at the end, which
// derive the physical size and scale from them. A String declared with 10 characters gets a
// physical size of 11.
TKXDBFieldTypeInfo Field(EngineFieldType type, EngineFieldSubtype subtype = kxstNone,
                         std::uint16_t size = 0, std::uint8_t scale = 0) {
    TKXDBFieldTypeInfo f;
    f.FieldType = type;
    f.SubType = subtype;
    f.Size = size;
    f.Scale = scale;
    SetFieldPhysicalSize(f);
    SetFieldPhysicalScale(f);
    return f;
}

// The key entry of one field as the cursor builds it: a cleared entry,
// presence byte 0 for NULL, else 1 and the encoded value.
Bytes KeyEntry(const TKXDBFieldTypeInfo& field, const void* value, bool caseInsensitive = false,
               TKXDBUpperCaseFunc upper = nullptr, TKXDBLocaleID locale = 0) {
    // One byte for presence plus the key size, all zero; a String of 10 needs 1 + 11 = 12 bytes.
    // For NULL nothing more is written, so the entry stays all zero.
    Bytes entry(1 + GetFieldKeySize(field), 0);
    if (value != nullptr) {
        entry[0] = 1;
        // The call receives the start of the entry, not the start of the value: the encoder leaves
        // the presence byte alone and writes behind it.
        FieldValueToKey(field, value, entry.data(), locale, caseInsensitive, upper);
    }
    return entry;
}

// Returns the encoded value without the presence byte. Only the address of the value is passed on,
// so T must have the width the field type stores, for example int16_t for SmallInt and double for
// Timestamp.
template <class T>
Bytes ValueKey(const TKXDBFieldTypeInfo& field, T value) {
    const Bytes entry = KeyEntry(field, &value);
    return Bytes(entry.begin() + 1, entry.end());
}

Bytes Hex(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Reduces a comparison result to -1, 0 or 1. memcmp and strcmp promise only the sign of their
// result, so raw results cannot be compared for equality.
int Sign(int v) { return (v > 0) - (v < 0); }

// A small Windows-1252 upper-casing of our own (a-z and the German umlauts),
// recording the locale it was asked for.
TKXDBLocaleID gLastUpperLocale = -1;
// Changes the text in place, keeps its length and stops at the first zero byte, so the caller must
// pass terminated text. The cast to unsigned char is needed because 0xE4 would be negative where
// char is signed and would match none of the umlaut tests. For example 0xE4 becomes 0xC4.
void TestUpper(TKXDBLocaleID locale, char* text) {
    gLastUpperLocale = locale;
    for (; *text != 0; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (c >= 'a' && c <= 'z') *text = static_cast<char>(c - 32);
        if (c == 0xE4 || c == 0xF6 || c == 0xFC) *text = static_cast<char>(c - 0x20);  // ä ö ü
    }
}

// ---------------------------------------------------------------------------
// Sizes per type

TEST(FieldSizes, PhysicalValueAndKeySizePerType) {
    // The physical size depends on the declared size, while the value size is asked for by type
    // and subtype alone. That is why String 10 and String 512 both expect 513 there but differ in
    // the physical size.
    struct Case {
        const char* name;
        EngineFieldType type;
        EngineFieldSubtype subtype;
        std::uint16_t declared;
        std::uint16_t physical;
        std::uint16_t valueSize;
        std::uint16_t keySize;
    };
    // Strings count one terminator byte: 10 gives 11, and WideChar 10 gives 2 * 10 + 1 = 21. BCD
    // is the row whose key is smaller than its stored form, 8 bytes against 34. A code without a
    // value form has value size 0 but still keeps its declared size as physical and key size.
    const std::vector<Case> cases = {
        {"String 10", kxftString, kxstNone, 10, 11, 513, 11},
        {"String 512", kxftString, kxstNone, 512, 513, 513, 513},
        {"FixedChar 10", kxftString, kxstFixedChar, 10, 11, 513, 11},
        {"WideChar 10", kxftString, kxstWideChar, 10, 21, 256, 21},
        {"WideChar 256", kxftString, kxstWideChar, 256, 513, 256, 513},
        {"GUID 38", kxftString, kxstGUID, 38, 39, 39, 39},
        {"Date", kxftDate, kxstNone, 0, 4, 4, 4},
        {"BLOB", kxftBLOB, kxstNone, 0, 8, 513, 8},
        {"Memo", kxftBLOB, kxstMemo, 0, 8, 513, 8},
        {"Boolean", kxftBoolean, kxstNone, 0, 2, 2, 2},
        {"SmallInt", kxftSmallInt, kxstNone, 0, 2, 2, 2},
        {"Integer", kxftInteger, kxstNone, 0, 4, 4, 4},
        {"AutoInc", kxftInteger, kxstAutoInc, 0, 4, 4, 4},
        {"Float", kxftFloat, kxstNone, 0, 8, 8, 8},
        {"Money", kxftFloat, kxstCurrency, 0, 8, 8, 8},
        {"BCD", kxftBCD, kxstNone, 0, 34, 34, 8},
        {"Bytes 20", kxftBytes, kxstNone, 20, 20, 513, 20},
        {"Time", kxftTime, kxstNone, 0, 4, 4, 4},
        {"Timestamp", kxftTimestamp, kxstNone, 0, 8, 8, 8},
        {"Word", kxftWord, kxstNone, 0, 2, 2, 2},
        {"VarBytes 7", kxftVarBytes, kxstNone, 7, 7, 513, 7},
        {"LargeInt", kxftLargeInt, kxstNone, 0, 8, 8, 8},
        {"code 13", 13, kxstNone, 6, 6, 0, 6},
        {"code 0", kxftNone, kxstNone, 3, 3, 0, 3},
    };
    for (const auto& c : cases) {
        const TKXDBFieldTypeInfo f = Field(c.type, c.subtype, c.declared, 0);
        EXPECT_EQ(f.PhysicalSize, c.physical) << c.name;
        EXPECT_EQ(GetTypeValueSize(c.type, c.subtype), c.valueSize) << c.name;
        EXPECT_EQ(GetFieldKeySize(f), c.keySize) << c.name;
    }
}

TEST(FieldSizes, PhysicalScaleCopiesTheDeclaredScale) {
    const TKXDBFieldTypeInfo f = Field(kxftBCD, kxstNone, 0, 3);
    EXPECT_EQ(f.PhysicalScale, 3);
    EXPECT_EQ(f.PhysicalSize, 34);
}

TEST(FieldTypes, NamesOfTypesWithAValueForm) {
    EXPECT_EQ(EngineFieldTypeName(kxftString), "String");
    EXPECT_EQ(EngineFieldTypeName(kxftVarBytes), "VarBytes");
    EXPECT_EQ(EngineFieldTypeName(kxftLargeInt), "LargeInt");
    // Codes outside the named types must give an empty name and be reported as invalid, including
    // gaps between valid codes and the largest byte value.
    for (EngineFieldType t : {0, 13, 14, 16, 17, 19, 23, 255}) {
        EXPECT_EQ(EngineFieldTypeName(static_cast<EngineFieldType>(t)), "") << t;
        EXPECT_FALSE(IsValidEngineFieldType(static_cast<EngineFieldType>(t))) << t;
    }
}

// ---------------------------------------------------------------------------
// Exact key bytes

TEST(KeyBytes, ExactBytesForChosenValues) {
    const auto integer = Field(kxftInteger);
    const auto date = Field(kxftDate);
    const auto time = Field(kxftTime);
    const auto smallint = Field(kxftSmallInt);
    const auto word = Field(kxftWord);
    const auto boolean = Field(kxftBoolean);
    const auto largeint = Field(kxftLargeInt);
    const auto flt = Field(kxftFloat);
    const auto timestamp = Field(kxftTimestamp);

    // Signed numbers are stored with the highest byte first and the sign bit inverted. -1 is FF FF
    // FF FF and becomes 7F FF FF FF, just below 0 at 80 00 00 00, so memcmp sees negatives as
    // smaller.
    EXPECT_EQ(ValueKey(integer, std::int32_t{-1}), Hex({0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ValueKey(integer, std::int32_t{0}), Hex({0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ValueKey(integer, std::int32_t{1}), Hex({0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(ValueKey(integer, std::numeric_limits<std::int32_t>::min()), Hex({0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ValueKey(date, std::int32_t{0x01020304}), Hex({0x81, 0x02, 0x03, 0x04}));
    // 86399999 is 0x05265BFF, the last millisecond of a day; with the sign bit inverted the first
    // byte 05 becomes 85.
    EXPECT_EQ(ValueKey(time, std::int32_t{86399999}), Hex({0x85, 0x26, 0x5B, 0xFF}));
    EXPECT_EQ(ValueKey(smallint, std::int16_t{-32768}), Hex({0x00, 0x00}));
    EXPECT_EQ(ValueKey(smallint, std::int16_t{32767}), Hex({0xFF, 0xFF}));
    EXPECT_EQ(ValueKey(smallint, std::int16_t{-2}), Hex({0x7F, 0xFE}));
    // Word is unsigned, so only the byte order changes and no bit is inverted. Inverting the top
    // bit would sort 32768 before 0.
    EXPECT_EQ(ValueKey(word, std::uint16_t{65535}), Hex({0xFF, 0xFF}));
    EXPECT_EQ(ValueKey(word, std::uint16_t{0}), Hex({0x00, 0x00}));
    EXPECT_EQ(ValueKey(word, std::uint16_t{0x1234}), Hex({0x12, 0x34}));
    EXPECT_EQ(ValueKey(boolean, std::uint16_t{1}), Hex({0x00, 0x01}));
    EXPECT_EQ(ValueKey(largeint, std::int64_t{-1}), Hex({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ValueKey(largeint, std::int64_t{0x0102030405060708}),
              Hex({0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    // A negative double has all its bits inverted, so a larger magnitude gives a smaller key: -1.0
    // is BF F0 00... and becomes 40 0F FF.... A positive double only gets its sign bit set, which
    // turns 3F F0 into BF F0 for 1.0.
    EXPECT_EQ(ValueKey(flt, -1.0), Hex({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ValueKey(flt, 0.0), Hex({0x80, 0, 0, 0, 0, 0, 0, 0}));
    // Negative zero must share the key of 0.0. Inverting its bits would give 7F FF..., a different
    // key for a value that compares equal.
    EXPECT_EQ(ValueKey(flt, -0.0), Hex({0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ValueKey(flt, 1.0), Hex({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ValueKey(timestamp, 2.0), Hex({0xC0, 0x00, 0, 0, 0, 0, 0, 0}));
    // A NaN takes the negative branch: all bytes inverted.
    EXPECT_EQ(ValueKey(flt, std::numeric_limits<double>::quiet_NaN()),
              Hex({0x80, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(KeyBytes, EncodersAgreeWithTheFieldEncoding) {
    std::uint8_t out[8];
    // Currency counts in ten-thousandths, so 15000 is 1.5 and 0x3A98 in hexadecimal. It is encoded
    // like a signed 64-bit number, with the sign bit inverted.
    EncodeCurrencyKey(15000, out);
    EXPECT_EQ(Bytes(out, out + 8), Hex({0x80, 0, 0, 0, 0, 0, 0x3A, 0x98}));
    std::uint8_t bcd[34];
    BCDToBytes(CurrencyToBCD(15000, 2), bcd);  // 1.50
    const Bytes entry = KeyEntry(Field(kxftBCD), bcd);
    // A BCD field's key is the key of its currency value, so both routes must end in the same
    // eight bytes.
    EXPECT_EQ(Bytes(entry.begin() + 1, entry.end()), Bytes(out, out + 8));
    EncodeIntegerKey(-1, out);
    EXPECT_EQ(Bytes(out, out + 4), Hex({0x7F, 0xFF, 0xFF, 0xFF}));
    EncodeSmallIntKey(1, out);
    EXPECT_EQ(Bytes(out, out + 2), Hex({0x80, 0x01}));
    EncodeWordKey(0x8001, out);
    // These are the same two bytes as for SmallInt 1 above. A key does not tell its type, so keys
    // can only be compared within one field type.
    EXPECT_EQ(Bytes(out, out + 2), Hex({0x80, 0x01}));
}

TEST(KeyBytes, WholeNumberKeysDecodeToTheirValues) {
    std::uint8_t out[8];
    for (const std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{12345},
                                 std::int64_t{-32768}, std::int64_t{32767}}) {
        EncodeSmallIntKey(static_cast<std::int16_t>(v), out);
        // The decoder is given the width of the key and must undo the inverted sign bit at that
        // width. For -1 the two bytes 7F FF have to come back as -1, not as 32767.
        EXPECT_EQ(DecodeWholeNumberKey(out, 2), v);
    }
    for (const std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX},
                                 std::int64_t{-700000}}) {
        EncodeIntegerKey(static_cast<std::int32_t>(v), out);
        EXPECT_EQ(DecodeWholeNumberKey(out, 4), v);
    }
    for (const std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN, INT64_MAX, std::int64_t{1} << 40}) {
        EncodeLargeIntKey(v, out);
        EXPECT_EQ(DecodeWholeNumberKey(out, 8), v);
    }
}

TEST(KeyBytes, StringsCopyTheirTextWithTerminatorAndZeroRest) {
    const auto field = Field(kxftString, kxstNone, 6);
    char record[7] = "Ab";
    // The record holds 'A', 'b' and a terminator in bytes 0 to 2, and the fill covers bytes 3 to
    // 6. If those bytes reached the key, two equal texts could get different keys.
    std::memset(record + 3, 'x', 4);  // stale bytes after the terminator stay out of the key
    const Bytes entry = KeyEntry(field, record);
    EXPECT_EQ(entry, Hex({1, 'A', 'b', 0, 0, 0, 0, 0}));
}

TEST(KeyBytes, BytesAreCopiedUnchanged) {
    const auto field = Field(kxftBytes, kxstNone, 4);
    const std::uint8_t record[4] = {0xFF, 0x00, 0x7F, 0x80};
    // The zero byte in the middle does not end the copy as it would for a string. The type code
    // without a value form below is copied the same way, for its declared 3 bytes.
    EXPECT_EQ(KeyEntry(field, record), Hex({1, 0xFF, 0x00, 0x7F, 0x80}));
    const auto other = Field(13, kxstNone, 3);
    EXPECT_EQ(KeyEntry(other, record), Hex({1, 0xFF, 0x00, 0x7F}));
}

// ---------------------------------------------------------------------------
// Strings: case-insensitive keys and bounds

TEST(StringKeys, CaseInsensitiveKeysAreUpperCasedRecordKeepsItsCase) {
    const auto field = Field(kxftString, kxstNone, 10);
    char lower[11] = "abc\xE4";
    char upper[11] = "ABC\xC4";
    // Set to a value that no call here passes, so the check after the encoding proves that the
    // given upper-casing function ran with the requested locale.
    gLastUpperLocale = -1;
    const Bytes a = KeyEntry(field, lower, true, TestUpper, 0x0407);
    EXPECT_EQ(gLastUpperLocale, 0x0407);
    EXPECT_EQ(a, KeyEntry(field, upper, true, TestUpper, 0x0407));
    // The upper-casing must work on the key or a copy, never on the record's own text.
    EXPECT_STREQ(lower, "abc\xE4");
    EXPECT_NE(KeyEntry(field, lower), KeyEntry(field, upper));  // case-sensitive keys differ
    EXPECT_EQ(a, Hex({1, 'A', 'B', 'C', 0xC4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StringKeys, DefaultUpperCasingIsTheEnginesForLocaleZero) {
    const auto field = Field(kxftString, kxstNone, 5);
    char lower[6] = "abc";
    char upper[6] = "ABC";
    // No function is passed, so the encoder falls back to its own upper-casing with locale 0.
    EXPECT_EQ(KeyEntry(field, lower, true), KeyEntry(field, upper, true));
    EXPECT_EQ(KeyEntry(field, lower, true), Hex({1, 'A', 'B', 'C', 0, 0, 0}));
}

TEST(StringKeys, AnUnterminatedValueIsCutAtThePhysicalSize) {
    // A damaged record whose text fills the whole slot: the key takes the
    // slot's bytes and nothing beyond it (the sanitizer sees any overrun).
    const auto field = Field(kxftString, kxstNone, 4);
    // The vector holds exactly the 5 bytes of the physical size of a String 4, with no terminator,
    // so a read of one byte more leaves its storage.
    std::vector<char> record = {'a', 'b', 'c', 'd', 'e'};
    std::vector<std::uint8_t> entry(1 + GetFieldKeySize(field), 0);
    entry[0] = 1;
    FieldValueToKey(field, record.data(), entry.data(), 0, false);
    EXPECT_EQ(entry, Hex({1, 'a', 'b', 'c', 'd', 'e'}));
    // Clears the value part left by the first encoding but keeps the presence byte, as the entry
    // must be zeroed before it is filled.
    std::fill(entry.begin() + 1, entry.end(), 0);
    // TestUpper runs until it meets a zero byte, which this record does not have. The case passes
    // only if the function is handed a terminated text of these five characters.
    FieldValueToKey(field, record.data(), entry.data(), 0, true, TestUpper);
    EXPECT_EQ(entry, Hex({1, 'A', 'B', 'C', 'D', 'E'}));
}

// ---------------------------------------------------------------------------
// BCD keys

TEST(BCDKeys, ValuesEqualAsCurrencyGiveEqualKeys) {
    // The three stored forms differ in digits and scale, but each is worth 1.5. Keys built from
    // the stored bytes would treat them as different values in an index.
    const auto field = Field(kxftBCD, kxstNone, 0, 2);
    std::uint8_t a[34], b[34], c[34], zero[34] = {};
    BCDToBytes(TextToBCD("1.5", '.'), a);
    BCDToBytes(TextToBCD("0001.50000", '.'), b);
    BCDToBytes(CurrencyToBCD(15000, 8), c);
    EXPECT_EQ(KeyEntry(field, a), KeyEntry(field, b));
    EXPECT_EQ(KeyEntry(field, a), KeyEntry(field, c));
    // Precision 0 reads as zero.
    zero[1] = 0x83;
    zero[2] = 0x99;
    // The first byte, the precision, is 0, so the leftover bytes behind it must not influence the
    // key, which equals that of currency 0.
    EXPECT_EQ(KeyEntry(field, zero), Hex({1, 0x80, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BCDKeys, AMalformedStoredValueIsReportedNotEncoded) {
    const auto field = Field(kxftBCD);
    std::uint8_t bad[34] = {2, 0, 0x1F};  // nibble F is no digit
    // One presence byte plus the 8 key bytes of a BCD field.
    Bytes entry(9, 0);
    try {
        FieldValueToKey(field, bad, entry.data(), 0, false);
        FAIL() << "expected an engine error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_FILECORRUPT);
    }
}

// ---------------------------------------------------------------------------
// Model test: bytewise order of keys equals the order of values, NULL first.
//
// For each type a set of values (with NULLs and the type's extremes) is
// encoded; for every pair, the sign of memcmp over the key entries must equal
// the sign of the value comparison (NULL before every value, NULL = NULL).

template <class T>
struct Sample {
    // An empty optional stands for NULL. The key is the whole entry including the presence byte,
    // since that byte is what puts NULL first.
    std::optional<T> value;
    Bytes key;
};

// Compares the samples in two ways: sorted by value and by key, and then pair by pair. The compare
// function must return a negative, zero or positive number and must give a consistent order. The
// samples must come from one field, so that their keys have the same length.
template <class T>
void ExpectKeyOrderIsValueOrder(const char* what, const std::vector<Sample<T>>& samples,
                                const std::function<int(const T&, const T&)>& compare) {
    // The sorted orders must agree as sequences of values...
    auto byValue = samples;
    // NULL is less than a value, and two NULLs are not less than each other. std::stable_sort
    // needs the second part, because an element that is less than its equal breaks the strict
    // ordering it relies on.
    auto valueLess = [&](const Sample<T>& a, const Sample<T>& b) {
        if (!a.value || !b.value) return !a.value && b.value.has_value();
        return compare(*a.value, *b.value) < 0;
    };
    std::stable_sort(byValue.begin(), byValue.end(), valueLess);
    auto byKey = samples;
    std::stable_sort(byKey.begin(), byKey.end(), [](const Sample<T>& a, const Sample<T>& b) {
        // The length of one key serves for both sides, which is valid because the entries of one
        // field are equally long.
        return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
    });
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        // Positions are matched by value, not by sample, because equal values such as -0.0 and 0.0
        // may stand in for each other.
        const bool same = (!byKey[i].value && !byValue[i].value) ||
                          (byKey[i].value && byValue[i].value && compare(*byKey[i].value, *byValue[i].value) == 0);
        ASSERT_TRUE(same) << what << ": orders differ at position " << i;
    }
    // ... and equal keys exactly for equal values.
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = 0; j < samples.size(); ++j) {
            // Takes both orders of a pair and each sample with itself. Equal values must give
            // identical keys, and different values must not share one.
            const auto& a = samples[i];
            const auto& b = samples[j];
            int expected;
            if (!a.value && !b.value)
                expected = 0;
            else if (!a.value)
                expected = -1;  // NULL sorts before every value
            else if (!b.value)
                expected = 1;
            else
                expected = Sign(compare(*a.value, *b.value));
            const int actual = Sign(std::memcmp(a.key.data(), b.key.data(), a.key.size()));
            ASSERT_EQ(actual, expected) << what << ": samples " << i << " and " << j;
        }
}

// Compares without subtracting: the smallest integer minus 1 would overflow, while the two tests
// give 0 - 1 = -1.
template <class T>
int Natural(const T& a, const T& b) {
    return (a > b) - (a < b);
}

template <class T>
std::vector<Sample<T>> Encode(const TKXDBFieldTypeInfo& field, const std::vector<std::optional<T>>& values) {
    std::vector<Sample<T>> samples;
    for (const auto& v : values)
        samples.push_back({v, v ? KeyEntry(field, &*v) : KeyEntry(field, nullptr)});
    return samples;
}

template <class T>
std::vector<std::optional<T>> WithNulls(std::vector<T> values) {
    std::vector<std::optional<T>> out(values.begin(), values.end());
    // Puts one NULL in the middle and another at the end, so sorting has to move them to the front
    // and two NULLs have to compare as equal. Six values get the first one at position 3.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2), std::nullopt);
    out.push_back(std::nullopt);
    return out;
}

// GoogleTest creates a new fixture for each test, so each one starts with the same seed and its
// numbers do not depend on which tests ran before.
class KeyOrderModel : public ::testing::Test {
protected:
    std::mt19937_64 rng{20250301};

    template <class T>
    std::vector<T> RandomIntegers(std::vector<T> extremes, int count = 150) {
        for (int i = 0; i < count; ++i) {
            // The shift by 0 to 63 bits spreads the numbers over small and large magnitudes.
            // Without it almost all 64-bit samples would be huge and the low key bytes would
            // seldom decide.
            std::uint64_t bits = rng() >> (rng() % 64);  // all magnitudes
            T v = static_cast<T>(bits);
            // The negation is done on the unsigned type, because negating the smallest signed
            // value would overflow. For an unsigned T it wraps, so 5 becomes 65531 in 16 bits.
            if (rng() % 2) v = static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(v));
            extremes.push_back(v);
        }
        // Needs at least four entries in the list passed in. The signed lists repeat 0 here, the
        // Word list repeats 32767.
        extremes.push_back(extremes[3]);  // a duplicate
        return extremes;
    }
};

TEST_F(KeyOrderModel, WholeNumberTypes) {
    using L32 = std::numeric_limits<std::int32_t>;
    using L16 = std::numeric_limits<std::int16_t>;
    using L64 = std::numeric_limits<std::int64_t>;
    const auto ints = WithNulls(RandomIntegers<std::int32_t>({L32::min(), L32::max(), -1, 0, 1}));
    for (EngineFieldType t : {kxftInteger, kxftDate, kxftTime})
        ExpectKeyOrderIsValueOrder<std::int32_t>(EngineFieldTypeName(t).c_str(), Encode(Field(t), ints),
                                                 Natural<std::int32_t>);
    ExpectKeyOrderIsValueOrder<std::int16_t>(
        "SmallInt", Encode(Field(kxftSmallInt), WithNulls(RandomIntegers<std::int16_t>({L16::min(), L16::max(), -1, 0, 1}))),
        Natural<std::int16_t>);
    // 32767 and 32768 lie on both sides of the top bit, where treating the value as signed would
    // reverse their order.
    const auto words = WithNulls(RandomIntegers<std::uint16_t>({0, 65535, 1, 32767, 32768}));
    ExpectKeyOrderIsValueOrder<std::uint16_t>("Word", Encode(Field(kxftWord), words), Natural<std::uint16_t>);
    ExpectKeyOrderIsValueOrder<std::uint16_t>(
        "Boolean", Encode(Field(kxftBoolean), WithNulls<std::uint16_t>({1, 0, 0, 1, 1, 0})), Natural<std::uint16_t>);
    ExpectKeyOrderIsValueOrder<std::int64_t>(
        "LargeInt", Encode(Field(kxftLargeInt), WithNulls(RandomIntegers<std::int64_t>({L64::min(), L64::max(), -1, 0, 1}))),
        Natural<std::int64_t>);
}

TEST_F(KeyOrderModel, FloatAndTimestamp) {
    using L = std::numeric_limits<double>;
    // Infinities, the largest and smallest normal numbers and the denormals cover the ends of each
    // exponent range with both signs. NaN is left out because Natural would call it equal to every
    // number, which is no usable order.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, L::infinity(), -L::infinity(), L::max(), -L::max(),
                                  L::min(), -L::min(), L::denorm_min(), -L::denorm_min(), 0.5, -0.5};
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // The exponents run from -1000 to 999, so the samples differ mostly in their exponent bits, as
    // well as in sign and mantissa.
    for (int i = 0; i < 150; ++i) values.push_back(std::ldexp(mantissa(rng), static_cast<int>(rng() % 2000) - 1000));
    values.push_back(values[20]);
    // -0.0 and 0.0 are one value: plain double comparison treats them as equal.
    for (EngineFieldType t : {kxftFloat, kxftTimestamp})
        ExpectKeyOrderIsValueOrder<double>(EngineFieldTypeName(t).c_str(), Encode(Field(t), WithNulls(values)),
                                           Natural<double>);
}

TEST_F(KeyOrderModel, BCDOfMixedShapes) {
    // Values with at most four decimals, in many precisions and scales; the
    // model compares them exactly as decimals.
    std::vector<TKXDBBCD> values = {TextToBCD("0", '.'), TextToBCD("-0.0001", '.'), TextToBCD("0.0001", '.'),
                                    CurrencyToBCD(std::numeric_limits<std::int64_t>::max(), 4),
                                    CurrencyToBCD(std::numeric_limits<std::int64_t>::min(), 4)};
    for (int i = 0; i < 150; ++i) {
        // The shift by 0 to 62 keeps the sign and yields currency values of many magnitudes.
        const std::int64_t c = static_cast<std::int64_t>(rng()) >> (rng() % 63);
        if (rng() % 2) {
            // A scale of 4 to 15 leaves room for all four currency decimals, so the conversion
            // loses nothing.
            values.push_back(CurrencyToBCD(c, static_cast<std::uint8_t>(4 + rng() % 12)));
        } else {
            // The same value written as compact text with 0..4 decimals and leading zeros.
            const int decimals = static_cast<int>(rng() % 5);
            // The value is first cut to one decimal: 12345 becomes 10000 + 2000 = 12000, that is
            // 1.2. It is then written with 0 to 4 decimals, which gives different texts for equal
            // or close values.
            std::string text = CurrencyToTextFixed(c / 10000 * 10000 + (c % 10000) / 1000 * 1000, decimals, '.');
            // The zeros go behind a minus sign, so -1.2 becomes -001.2 and remains a valid number.
            if (rng() % 3 == 0) text.insert(text[0] == '-' ? 1 : 0, "00");
            values.push_back(TextToBCD(text, '.'));
        }
    }
    values.push_back(values[7]);
    std::vector<std::optional<std::array<std::uint8_t, 34>>> records;
    for (const auto& v : values) {
        std::array<std::uint8_t, 34> r;
        BCDToBytes(v, r.data());
        records.push_back(r);
    }
    records.insert(records.begin() + 10, std::nullopt);
    records.push_back(std::nullopt);
    using Rec = std::array<std::uint8_t, 34>;
    ExpectKeyOrderIsValueOrder<Rec>("BCD", Encode(Field(kxftBCD, kxstNone, 0, 4), records),
                                    [](const Rec& a, const Rec& b) {
                                        // The model decodes the records again and compares them as
                                        // decimals, without going through the currency key. This
                                        // agrees with the keys only because no sample has more
                                        // than four decimals, which is what a key can hold.
                                        return CompareBCD(BCDFromBytes(a.data()), BCDFromBytes(b.data()));
                                    });
}

TEST_F(KeyOrderModel, StringsOfLocaleZero) {
    constexpr std::uint16_t kSize = 8;
    using Rec = std::array<char, kSize + 1>;
    auto make = [](const std::string& s) {
        // The record starts as zeros, so a text of up to 8 characters keeps its terminator in the
        // ninth byte. Longer text would overrun the array.
        Rec r{};
        std::memcpy(r.data(), s.data(), s.size());
        return r;
    };
    std::vector<std::string> texts = {"", "a", "A", "ab", "a\x01", "\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                      "abc", "ABC", "\xE4pfel", "\xC4pfel", "Zebra", "zebra"};
    // Mixes both cases, umlauts, control and high bytes, but no zero byte, since that would end
    // the text early.
    const std::string alphabet = "aAbBzZ\xE4\xC4\xFC\xDC\x01\x7F\x80\xFF 0";
    for (int i = 0; i < 150; ++i) {
        std::string s;
        const std::size_t len = rng() % (kSize + 1);
        for (std::size_t k = 0; k < len; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
        texts.push_back(s);
    }
    std::vector<std::optional<Rec>> records;
    for (const auto& t : texts) records.push_back(make(t));
    records.insert(records.begin() + 3, std::nullopt);
    records.push_back(std::nullopt);
    auto bytewise = [](const Rec& a, const Rec& b) {
        // Bytes from 0x80 up must sort after ASCII, as they do in memcmp. A comparison as signed
        // char would put them first.
        return Sign(std::strcmp(a.data(), b.data()));  // strcmp compares as unsigned char
    };

    const auto field = Field(kxftString, kxstNone, kSize);
    ExpectKeyOrderIsValueOrder<Rec>("String", Encode(field, records), bytewise);

    // Case-insensitive: keys order like the upper-cased values.
    std::vector<Sample<Rec>> samples;
    for (const auto& r : records)
        samples.push_back({r, r ? KeyEntry(field, r->data(), true, TestUpper) : KeyEntry(field, nullptr)});
    // Both sides are upper-cased as copies with the function used for the keys, so "abc" and "ABC"
    // count as one value and must share a key.
    ExpectKeyOrderIsValueOrder<Rec>("String, case-insensitive", samples, [&](const Rec& a, const Rec& b) {
        Rec ua = a, ub = b;
        TestUpper(0, ua.data());
        TestUpper(0, ub.data());
        return bytewise(ua, ub);
    });
}

TEST_F(KeyOrderModel, BytesCompareAsUnsignedBytes) {
    using Rec = std::array<std::uint8_t, 5>;
    // The all-zero record and NULL have the same value bytes in their entries. Only the presence
    // byte, 1 against 0, keeps them apart.
    std::vector<std::optional<Rec>> records = {Rec{}, Rec{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Rec{0, 0, 0, 0, 1}};
    for (int i = 0; i < 100; ++i) {
        Rec r;
        // About a third of the bytes are zero, so many records have zeros in the middle and a copy
        // that stopped there would be noticed.
        for (auto& b : r) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
        records.push_back(r);
    }
    records.push_back(std::nullopt);
    for (EngineFieldType t : {kxftBytes, kxftVarBytes})
        ExpectKeyOrderIsValueOrder<Rec>(EngineFieldTypeName(t).c_str(), Encode(Field(t, kxstNone, 5), records),
                                        [](const Rec& a, const Rec& b) { return Sign(std::memcmp(a.data(), b.data(), 5)); });
}

// ---------------------------------------------------------------------------
// NegateInteger

TEST(NegateInteger, NegatesAndWrapsTheSmallestValue) {
    EXPECT_EQ(NegateInteger(5), -5);
    EXPECT_EQ(NegateInteger(-5), 5);
    EXPECT_EQ(NegateInteger(0), 0);
    EXPECT_EQ(NegateInteger(std::numeric_limits<std::int32_t>::max()), -std::numeric_limits<std::int32_t>::max());
    // The positive counterpart 2147483648 does not fit in 32 bits, so the result wraps back to the
    // same value.
    EXPECT_EQ(NegateInteger(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
}

// ---------------------------------------------------------------------------
// Constraint texts

bool AcceptsOk(const std::string& s) { return s == "ok"; }

TEST(ConstraintText, AcceptedTextsPerType) {
    // Date, time and timestamp get different accepted words, "ok", "time" and "stamp". An accepted
    // word thus shows which test was asked.
    TKXDBConstraintTextTests tests;
    tests.IsValidSQLDateText = AcceptsOk;
    tests.IsValidSQLTimeText = [](const std::string& s) { return s == "time"; };
    tests.IsValidSQLTimestampText = [](const std::string& s) { return s == "stamp"; };
    tests.IsValidSQLBooleanText = AcceptsOk;
    tests.IsValidSmallIntText = AcceptsOk;
    tests.IsValidIntegerText = AcceptsOk;
    tests.IsValidWordText = AcceptsOk;
    tests.IsValidLargeIntText = AcceptsOk;
    tests.IsValidSQLFloatText = AcceptsOk;
    tests.IsValidSQLCurrencyText = AcceptsOk;

    struct Case {
        EngineFieldType type;
        const char* text;
        bool accepted;
    };
    // Keywords match in any case but not with a leading blank. A timestamp takes the words of all
    // three date and time tests, while a date refuses CURRENT_TIME. Empty text passes for a date
    // although AcceptsOk refuses it, so it is accepted before the test is asked. A BLOB accepts
    // only empty text, and strings, bytes and codes without a value form accept whatever is given.
    const std::vector<Case> cases = {
        {kxftString, "anything at all", true}, {kxftBytes, "x", true},          {kxftVarBytes, "x", true},
        {kxftBLOB, "", true},                  {kxftBLOB, "x", false},           {kxftBLOB, "ok", false},
        {kxftDate, "current_date", true},      {kxftDate, "Current_Date", true}, {kxftDate, "ok", true},
        {kxftDate, "bad", false},              {kxftDate, "CURRENT_TIME", false}, {kxftDate, "", true},
        {kxftTime, "CURRENT_TIME", true},      {kxftTime, "time", true},         {kxftTime, "ok", false},
        {kxftTimestamp, "current_timestamp", true}, {kxftTimestamp, "CURRENT_DATE", true},
        {kxftTimestamp, "current_time", true}, {kxftTimestamp, "ok", true},      {kxftTimestamp, "time", true},
        {kxftTimestamp, "stamp", true},        {kxftTimestamp, "bad", false},    {kxftTimestamp, " CURRENT_DATE", false},
        {kxftBoolean, "ok", true},             {kxftBoolean, "bad", false},      {kxftSmallInt, "bad", false},
        {kxftInteger, "ok", true},             {kxftWord, "bad", false},         {kxftLargeInt, "ok", true},
        {kxftFloat, "bad", false},             {kxftBCD, "ok", true},            {kxftBCD, "bad", false},
        {13, "anything", true},                {kxftNone, "anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidConstraintText(c.text, c.type, tests), c.accepted)
            << EngineFieldTypeName(c.type) << " '" << c.text << "'";
}

TEST(ConstraintText, EngineLiteralTestsDecideTheTypedTexts) {
    struct Case {
        EngineFieldType type;
        const char* text;
        bool accepted;
    };
    // With no tests passed, the default ones decide. The rows sit at the range limits, such as
    // 65535 and -1 for Word or 2147483648 for Integer, one above its maximum. The text with month
    // 13 is refused as a date but accepted for a String, where the content does not matter.
    const std::vector<Case> cases = {
        {kxftDate, "current_date", true},   {kxftDate, "2024-03-07", true},  {kxftDate, "2024-13-07", false},
        {kxftTime, "09:05", true},          {kxftTime, "25:00", false},      {kxftTimestamp, "2024-03-07 10:00", true},
        {kxftTimestamp, "2024-03-07", true}, {kxftTimestamp, "10:00", true}, {kxftTimestamp, "tomorrow", false},
        {kxftBoolean, "true", true},        {kxftBoolean, "yes", false},     {kxftSmallInt, "-32768", true},
        {kxftSmallInt, "32768", false},     {kxftWord, "65535", true},       {kxftWord, "-1", false},
        {kxftInteger, "2147483648", false}, {kxftLargeInt, "-9223372036854775808", true},
        {kxftFloat, "1.5", true},           {kxftFloat, "1.5x", false},      {kxftBCD, "12.34", true},
        {kxftBCD, "abc", false},            {kxftString, "2024-13-07", true}, {kxftBLOB, "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidConstraintText(c.text, c.type), c.accepted)
            << EngineFieldTypeName(c.type) << " '" << c.text << "'";
}

}  // namespace field_types_test
}  // namespace
