/*
 * Checks the conversions of packed decimal values to and from currency, doubles, 64-bit integers,
 * text and their 34-byte record form, and the comparison of such values. Expected results are
 * mostly literals worked out by hand, while the random tests convert a value there and back and
 * demand the same value again. Many tests reach their input or result through a second conversion,
 * such as TextToBCD or BCDToText, so a change in one of these can fail tests of another function.
 * The tests share only constants and the Packed helper and can run in any order.
 */
#include "engine/base/bcd.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kxdb;

// A currency is a 64-bit count of ten-thousandths: 39900 stands for 3.99, and the maximum for
// 922337203685477.5807. The integer tests further down use the same two limits as plain int64
// values, without that scale.
constexpr std::int64_t kMaxCurrency = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinCurrency = std::numeric_limits<std::int64_t>::min();

// A packed value built nibble by nibble, the way a stored record holds it.
TKXDBBCD Packed(std::uint8_t precision, std::uint8_t signPlaces, std::vector<std::uint8_t> fraction) {
    // Nothing is validated here, so that malformed shapes can be built too. The top bit of
    // signPlaces is the sign and the low six bits are the decimal places: 0x83 means negative with
    // 3 places. At most 32 fraction bytes may be passed, as the loop does not check the index.
    TKXDBBCD bcd;
    bcd.Precision = precision;
    bcd.SignSpecialPlaces = signPlaces;
    for (std::size_t i = 0; i < fraction.size(); ++i) bcd.Fraction[i] = fraction[i];
    return bcd;
}

// ---------------------------------------------------------------------------
// Layout of the 34 bytes

TEST(BCDLayout, CurrencyIsPackedRightAlignedInThirtyTwoDigits) {
    // 1234.5 with 2 decimals: digits 123450 at nibbles 26..31 of 32.
    std::uint8_t bytes[34];
    // The result has precision 32 however few digits the value needs, so the last digit always
    // sits in the low half of the last byte and unused leading digits are zero.
    BCDToBytes(CurrencyToBCD(12345000, 2), bytes);
    std::uint8_t expected[34] = {};
    expected[0] = 32;
    expected[1] = 2;
    expected[2 + 13] = 0x12;
    expected[2 + 14] = 0x34;
    expected[2 + 15] = 0x50;
    EXPECT_EQ(0, std::memcmp(bytes, expected, 34));

    // Only the sign bit may differ from the positive value: the digits hold the magnitude, not a
    // complement, so the same expected bytes serve again.
    BCDToBytes(CurrencyToBCD(-12345000, 2), bytes);
    EXPECT_EQ(bytes[1], 0x82);  // sign bit with the places
    EXPECT_EQ(0, std::memcmp(bytes + 2, expected + 2, 32));
}

// This overload takes the decimals first and writes into an existing object. The target starts
// full of set bits, so a digit byte or sign bit that the conversion merely skipped would show up
// as a leftover.
TEST(BCDLayout, CurrencyToBCDClearsEveryByteOfItsTarget) {
    TKXDBBCD bcd;
    bcd.Fraction.fill(0xFF);
    bcd.SignSpecialPlaces = 0xBF;
    CurrencyToBCD(4, bcd, 10000);  // 1.0000
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.SignSpecialPlaces, 4);
    for (int i = 0; i < 32; ++i) {
        const int expect = (i == 13) ? 0x01 : 0;  // digit 1 at nibble 27 (low half of byte 13)
        EXPECT_EQ(bcd.Fraction[static_cast<std::size_t>(i)], expect) << "byte " << i;
    }
}

TEST(BCDLayout, BytesRoundTripThroughTheRecordForm) {
    const TKXDBBCD original = Packed(5, 0x83, {0x12, 0x34, 0x5F});  // 12.345 with a stray low nibble
    std::uint8_t bytes[34];
    BCDToBytes(original, bytes);
    const TKXDBBCD back = BCDFromBytes(bytes);
    EXPECT_EQ(back.Precision, original.Precision);
    EXPECT_EQ(back.SignSpecialPlaces, original.SignSpecialPlaces);
    EXPECT_EQ(back.Fraction, original.Fraction);
    // Precision 5 covers the nibbles 1 2 3 4 5, and the F behind them is never looked at. With 3
    // places that is -12.345, or -123450 ten-thousandths.
    EXPECT_EQ(BCDToCurrency(bytes), -123450);  // nibbles past the precision are ignored
}

// ---------------------------------------------------------------------------
// Reading packed values of any precision as currency

TEST(BCDToCurrency, ReadsStoredValuesOfAnyShape) {
    struct Case {
        const char* name;
        TKXDBBCD bcd;
        std::int64_t currency;
    };
    // Digits start at the high half of the first byte, and only the first Precision of them count,
    // the last Places of these being decimals. {0x12, 0x34, 0x55, 0x00} with precision 7 and 6
    // places gives 1234550, that is 1.234550 or 12345.5 units, which rounds to 12346. The two
    // extremes have 19 digits, so their tenth byte ends in an unused nibble.
    const std::vector<Case> cases = {
        {"precision 0 is zero whatever follows", Packed(0, 0x85, {0x99, 0x99}), 0},
        {"12.34", Packed(4, 2, {0x12, 0x34}), 123400},
        {"odd precision 12.3", Packed(3, 1, {0x12, 0x30}), 123000},
        {"all fraction .5", Packed(1, 1, {0x50}), 5000},
        {"negative whole -7", Packed(1, 0x80, {0x70}), -70000},
        {"leading zeros 000042", Packed(6, 0, {0x00, 0x00, 0x42}), 420000},
        {"six places 1.234550 rounds half away", Packed(7, 6, {0x12, 0x34, 0x55, 0x00}), 12346},
        {"six places -1.234550 rounds half away", Packed(7, 0x86, {0x12, 0x34, 0x55, 0x00}), -12346},
        {"six places 1.234549 rounds down", Packed(7, 6, {0x12, 0x34, 0x54, 0x90}), 12345},
        {"0.00005 rounds to one unit", Packed(5, 5, {0x00, 0x00, 0x50}), 1},
        {"largest currency", Packed(19, 4, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x70}),
         kMaxCurrency},
        {"smallest currency", Packed(19, 0x84, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x80}),
         kMinCurrency},
    };
    for (const auto& c : cases) EXPECT_EQ(BCDToCurrency(c.bcd), c.currency) << c.name;
}

TEST(BCDToCurrency, MalformedOrTooLargeValuesAreRefused) {
    struct Case {
        const char* name;
        TKXDBBCD bcd;
    };
    // The first three break the format itself. The last two hold proper digits but exceed the
    // int64 range: the fourth has the digits of the smallest currency without its sign, and a
    // magnitude of 9223372036854775808 fits only as a negative number.
    const std::vector<Case> cases = {
        {"nibble above 9", Packed(2, 0, {0x1A})},
        {"places above precision", Packed(2, 3, {0x12})},
        {"precision above 64", Packed(65, 0, {})},
        {"one past the largest currency",
         Packed(19, 4, {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x80})},
        {"twenty whole digits", Packed(20, 0, {0x10})},
    };
    for (const auto& c : cases) EXPECT_THROW(BCDToCurrency(c.bcd), EKXDBConvertError) << c.name;
    // Validity looks only at nibbles within the precision: the A in 0x1A is the second of two
    // digits and counts, while with precision 0 even 0xFF bytes and a full sign byte are accepted.
    EXPECT_FALSE(IsValidBCD(cases[0].bcd));
    EXPECT_TRUE(IsValidBCD(Packed(0, 0xFF, {0xFF})));  // precision 0 is always the value 0
}

// ---------------------------------------------------------------------------
// Building packed values from currency

TEST(CurrencyToBCD, RoundTripsEveryCurrencyForFourToSeventeenDecimals) {
    // The seed is fixed, so a failing value comes back on the next run.
    std::mt19937_64 rng(20240307);
    std::vector<std::int64_t> values = {0, 1, -1, 9999, -10000, kMaxCurrency, kMinCurrency};
    for (int i = 0; i < 400; ++i) {
        std::int64_t v = static_cast<std::int64_t>(rng());
        // The shift is 0 to 62 bits and keeps the sign. Without it nearly all random values would
        // have 18 or 19 digits and short ones would hardly be tried.
        v >>= (rng() % 63);  // spread magnitudes over all digit counts
        values.push_back(v);
    }
    // Four decimals are the fewest that keep a currency exact. Seventeen are the most that work
    // for every value: the largest currency has 15 whole digits, and 15 + 17 fills the 32 digits.
    for (std::uint8_t decimals = 4; decimals <= 17; ++decimals)
        for (std::int64_t v : values)
            ASSERT_EQ(BCDToCurrency(CurrencyToBCD(v, decimals)), v) << v << " with " << int(decimals);
}

TEST(CurrencyToBCD, FewerDecimalsRoundHalfAwayFromZero) {
    struct Case {
        std::int64_t currency;
        std::uint8_t decimals;
        const char* text;
    };
    // The dropped part decides: 25000 with 0 decimals is 2.5 and becomes 3, while 24999 is 2.4999
    // and becomes 2. Negative values round by magnitude, so -1.235 gives -1.24. More than four
    // decimals only append zeros.
    const std::vector<Case> cases = {
        {39900, 2, "3.99"},    {12345000, 2, "1234.50"}, {25000, 0, "3"},     {-25000, 0, "-3"},
        {24999, 0, "2"},       {12345, 2, "1.23"},       {12350, 2, "1.24"},  {-12350, 2, "-1.24"},
        {4000, 0, "0"},        {-4000, 0, "0"},          {-49, 2, "0.00"},    {0, 3, "0.000"},
        {123456789, 6, "12345.678900"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BCDToText(CurrencyToBCD(c.currency, c.decimals), '.'), c.text)
            << c.currency << " with " << int(c.decimals);
    // A value rounded to zero carries no sign.
    EXPECT_FALSE(CurrencyToBCD(-4000, 0).IsNegative());
}

TEST(CurrencyToBCD, RefusesWhatThirtyTwoDigitsCannotHold) {
    // 18 decimals leave 14 whole digits; the largest currency has 15.
    EXPECT_THROW(CurrencyToBCD(kMaxCurrency, 18), EKXDBConvertError);
    // Fourteen nines before the point and 18 decimals use exactly 32 digits, so the limit depends
    // on the size of the value and not on the decimals alone.
    EXPECT_EQ(BCDToCurrency(CurrencyToBCD(99999999999999 * 10000LL, 18)), 99999999999999 * 10000LL);
    EXPECT_THROW(CurrencyToBCD(1, 33), EKXDBConvertError);
}

// ---------------------------------------------------------------------------
// Currency and double

TEST(FloatToCurrency, RoundsToNearestTenThousandthHalvesToEven) {
    struct Case {
        double value;
        std::int64_t currency;
    };
    // Ties go to the even neighbour here, unlike the packed and text conversions, which round them
    // away from zero: 0.00025 is 2.5 units and gives 2, 0.00035 is 3.5 units and gives 4.
    const std::vector<Case> cases = {
        {3.99, 39900},    {-3.99, -39900}, {0.00005, 0},       {0.00015, 1},    // 1.4999.. below the half
        {0.00025, 2},     {0.00035, 4},    {-0.00025, -2},     {-0.00035, -4},
        {1234.5, 12345000}, {0.0, 0},      {-0.0, 0},          {1e14, 1000000000000000000LL},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToCurrency(c.value), c.currency) << c.value;
}

TEST(FloatToCurrency, RefusesWhatCurrencyCannotHold) {
    // The last value is just out of range: doubles of this size lie 0.125 apart, so
    // 922337203685477.6 is stored as .625, above the limit of .5807. NaN and the infinities must
    // be caught before any cast, since casting them to an integer is undefined.
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e15, -1e15, 922337203685477.6})
        EXPECT_THROW(FloatToCurrency(v), EKXDBConvertError) << v;
    // The comparison is exact, so the result must be the very double that the literal 3.99
    // denotes, not one a rounding step away.
    EXPECT_EQ(CurrencyToFloat(39900), 3.99);
    EXPECT_EQ(CurrencyToFloat(-5), -0.0005);
}

// ---------------------------------------------------------------------------
// Currency as text with an explicit decimal character

TEST(CurrencyText, WritesShortestAndFixedForms) {
    // The short form drops trailing zeros, and the decimal character too when no decimals remain.
    // The smallest currency is a case of its own because its magnitude does not fit a signed
    // 64-bit integer, so negating it would overflow.
    EXPECT_EQ(CurrencyToText(125000, '.'), "12.5");
    EXPECT_EQ(CurrencyToText(125000, ','), "12,5");
    EXPECT_EQ(CurrencyToText(30000, ','), "3");
    EXPECT_EQ(CurrencyToText(1, '.'), "0.0001");
    EXPECT_EQ(CurrencyToText(-1, '.'), "-0.0001");
    EXPECT_EQ(CurrencyToText(kMinCurrency, '.'), "-922337203685477.5808");
    EXPECT_EQ(CurrencyToText(kMaxCurrency, '.'), "922337203685477.5807");

    // The fixed form always writes the requested decimals, rounding halves away from zero or
    // padding with zeros: 15 with 6 decimals is 0.001500. A value that rounds to zero, such as -49
    // with 2 decimals, loses its sign.
    EXPECT_EQ(CurrencyToTextFixed(12345000, 2, ','), "1234,50");
    EXPECT_EQ(CurrencyToTextFixed(12345, 2, '.'), "1.23");
    EXPECT_EQ(CurrencyToTextFixed(-12350, 2, '.'), "-1.24");
    EXPECT_EQ(CurrencyToTextFixed(-49, 2, '.'), "0.00");
    EXPECT_EQ(CurrencyToTextFixed(25000, 0, '.'), "3");
    EXPECT_EQ(CurrencyToTextFixed(15, 6, '.'), "0.001500");
}

TEST(CurrencyText, ReadsNumbersWithTheGivenDecimalCharacter) {
    struct Case {
        const char* text;
        char sep;
        std::int64_t currency;
    };
    // Blanks around the number, a missing digit group on one side of the point and an exponent are
    // accepted. Huge exponents must not overflow while being parsed: a zero mantissa stays zero,
    // and 1e-999999999999 rounds to zero. Leading zeros do not count towards the size.
    const std::vector<Case> cases = {
        {"12.5", '.', 125000},
        {"12,5", ',', 125000},
        {" -3 ", '.', -30000},
        {"+7", '.', 70000},
        {".5", '.', 5000},
        {"5.", '.', 50000},
        {"1e3", '.', 10000000},
        {"1.5E-2", '.', 150},
        {"1.23456", '.', 12346},
        {"1.23455", '.', 12346},
        {"-1.23455", '.', -12346},
        {"0.00004", '.', 0},
        {"0e999999999999", '.', 0},
        {"1e-999999999999", '.', 0},
        {"000000000000000000000000001", '.', 10000},
        {"922337203685477.5807", '.', kMaxCurrency},
        {"-922337203685477.5808", '.', kMinCurrency},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToCurrency(c.text, c.sep), c.currency) << c.text;
}

TEST(CurrencyText, RefusesAnythingElse) {
    struct Case {
        const char* text;
        char sep;
    };
    // The separator that was not asked for is an error and never taken as a thousands mark, so
    // "1,5" cannot silently turn into 15. The number itself must also fit: 1e16 would be 10^20
    // units.
    const std::vector<Case> cases = {
        {"", '.'},      {"  ", '.'},   {"-", '.'},     {".", '.'},        {"abc", '.'},
        {"1.5", ','},   {"1,5", '.'},  {"1.2.3", '.'}, {"--1", '.'},      {"1e", '.'},
        {"1e+", '.'},   {"1 000", '.'}, {"12a", '.'},  {"1,000.5", '.'},
        {"922337203685477.5808", '.'}, {"-922337203685477.5809", '.'},      {"1e16", '.'},
        {"99999999999999999999999999", '.'},
    };
    for (const auto& c : cases) {
        // Both entry points must refuse the same texts, one by throwing and the other by returning
        // false.
        EXPECT_THROW(TextToCurrency(c.text, c.sep), EKXDBConvertError) << "'" << c.text << "'";
        std::int64_t out = 77;
        EXPECT_FALSE(TryTextToCurrency(c.text, c.sep, out)) << "'" << c.text << "'";
    }
}

TEST(CurrencyText, TextRoundTripsWhateverTheDecimalCharacter) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 500; ++i) {
        std::int64_t v = static_cast<std::int64_t>(rng()) >> (rng() % 63);
        for (char sep : {'.', ','}) {
            ASSERT_EQ(TextToCurrency(CurrencyToText(v, sep), sep), v);
            // Four decimals are all a currency has, so the fixed form loses nothing here; with
            // fewer the round trip would fail through rounding.
            ASSERT_EQ(TextToCurrency(CurrencyToTextFixed(v, 4, sep), sep), v);
        }
    }
}

// ---------------------------------------------------------------------------
// BCD as text, double and integer

TEST(BCDText, WritesFixedPointWithItsOwnPlaces) {
    struct Case {
        TKXDBBCD bcd;
        char sep;
        const char* text;
    };
    // Zeros in front of the whole part are skipped, so the digits 0070 print as 70, but one whole
    // digit is always written: two digits that are both decimals give 0.05.
    const std::vector<Case> cases = {
        {CurrencyToBCD(12345000, 2), ',', "1234,50"},
        {CurrencyToBCD(-500, 2), '.', "-0.05"},
        {Packed(3, 0x82, {0x00, 0x00}), '.', "0.00"},  // negative zero shows no sign
        {Packed(0, 0, {}), '.', "0"},
        {Packed(2, 2, {0x05}), '.', "0.05"},
        {Packed(4, 0, {0x00, 0x70}), '.', "70"},
    };
    for (const auto& c : cases) EXPECT_EQ(BCDToText(c.bcd, c.sep), c.text);
}

TEST(BCDText, ReadsTextKeepingWrittenDecimals) {
    const TKXDBBCD v = TextToBCD(" -0012,340 ", ',');
    EXPECT_EQ(v.Precision, 5);  // 12340: leading zeros of the whole part dropped
    EXPECT_EQ(v.Places(), 3);
    EXPECT_TRUE(v.IsNegative());
    EXPECT_EQ(BCDToText(v, '.'), "-12.340");
    EXPECT_EQ(BCDToCurrency(v), -123400);

    // A zero keeps one digit, because precision 0 would lose the written form. The decimals of
    // "-0.0" survive as well, but its sign is not shown.
    const TKXDBBCD zero = TextToBCD("0", '.');
    EXPECT_EQ(zero.Precision, 1);
    EXPECT_EQ(BCDToText(zero, '.'), "0");
    EXPECT_EQ(BCDToText(TextToBCD("-0.0", '.'), '.'), "0.0");

    // 64 digits fill all 32 bytes, and the second text also reaches 63 places, the most that six
    // bits can hold.
    const std::string sixtyFour(64, '9');
    EXPECT_EQ(BCDToText(TextToBCD(sixtyFour, '.'), '.'), sixtyFour);
    EXPECT_EQ(BCDToText(TextToBCD("1." + std::string(63, '5'), '.'), '.'), "1." + std::string(63, '5'));

    // Unlike TextToCurrency, this reader takes no exponent: "1e5" is refused.
    for (const char* bad : {"", "-", "1e5", "1.5.5", "1,5", "x1", "1 2"})
        EXPECT_THROW(TextToBCD(bad, '.'), EKXDBConvertError) << "'" << bad << "'";
    EXPECT_THROW(TextToBCD(std::string(65, '1'), '.'), EKXDBConvertError);
    EXPECT_THROW(TextToBCD("0." + std::string(64, '1'), '.'), EKXDBConvertError);  // 64 places do not fit 6 bits
}

TEST(BCDFloat, ConvertsBothWays) {
    // The arguments are value, precision and places. The precision is kept as given rather than
    // cut to the digits in use, and it leaves 10 - 2 = 8 whole digits here, so 12345678 fits and
    // 123456789 throws.
    EXPECT_EQ(BCDToText(FloatToBCD(1234.5, 10, 2), '.'), "1234.50");
    EXPECT_EQ(BCDToText(FloatToBCD(-0.125, 5, 2), '.'), "-0.12");  // exact tie to even
    EXPECT_EQ(BCDToText(FloatToBCD(0.135, 5, 2), '.'), "0.14");    // 0.135 is just above the half
    EXPECT_EQ(BCDToText(FloatToBCD(-0.001, 5, 2), '.'), "0.00");
    EXPECT_EQ(FloatToBCD(12345678.0, 10, 2).Precision, 10);
    EXPECT_THROW(FloatToBCD(123456789.0, 10, 2), EKXDBConvertError);
    EXPECT_THROW(FloatToBCD(std::nan(""), 10, 2), EKXDBConvertError);
    EXPECT_THROW(FloatToBCD(1.0, 2, 3), EKXDBConvertError);
    EXPECT_EQ(BCDToFloat(TextToBCD("0.1", '.')), 0.1);
    EXPECT_EQ(BCDToFloat(TextToBCD("-1234.50", '.')), -1234.5);
    EXPECT_EQ(BCDToFloat(Packed(0, 0, {})), 0.0);
}

TEST(BCDFloat, ShortestDoubleTextRoundTripsExactly) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        // The exponent runs from -40 to 39, which mixes long fractions with whole parts of up to
        // twelve digits.
        const double x = std::ldexp(mantissa(rng), static_cast<int>(rng() % 80) - 40);
        char buf[64];
        // Without a precision argument to_chars writes the shortest text that reads back as the
        // same double, which is why exact equality can be demanded below. The fixed format is
        // needed because TextToBCD refuses exponents, and the point is '.' in every locale.
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        const std::string text(buf, r.ptr);
        if (text.size() > 64) continue;
        ASSERT_EQ(BCDToFloat(TextToBCD(text, '.')), x) << text;
    }
}

TEST(BCDLargeInt, TruncatesTowardZeroAndChecksRange) {
    // Decimals are cut off, not rounded or floored: flooring -12.99 would give -13.
    EXPECT_EQ(BCDToLargeInt(TextToBCD("-12.99", '.')), -12);
    EXPECT_EQ(BCDToLargeInt(TextToBCD("12.99", '.')), 12);
    EXPECT_EQ(BCDToLargeInt(TextToBCD("0.99", '.')), 0);
    EXPECT_EQ(BCDToLargeInt(LargeIntToBCD(kMinCurrency, 0)), kMinCurrency);
    // 19 digits and 13 places make exactly 32, the widest form that still fits.
    EXPECT_EQ(BCDToLargeInt(LargeIntToBCD(kMaxCurrency, 13)), kMaxCurrency);
    EXPECT_EQ(BCDToText(LargeIntToBCD(-42, 2), '.'), "-42.00");
    EXPECT_THROW(BCDToLargeInt(TextToBCD("9223372036854775808", '.')), EKXDBConvertError);
    EXPECT_EQ(BCDToLargeInt(TextToBCD("-9223372036854775808", '.')), kMinCurrency);
    EXPECT_THROW(LargeIntToBCD(kMaxCurrency, 14), EKXDBConvertError);  // 19 + 14 digits > 32
}

// ---------------------------------------------------------------------------
// Comparison

TEST(CompareBCD, ComparesValuesWhateverTheirShape) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The 30-digit pair differs only in its last digit. A double keeps about 16 digits and would
    // call the two equal, so the comparison has to work on the digits themselves. Among negative
    // values the larger magnitude is the smaller number.
    const std::vector<Case> cases = {
        {"1.5", "1.50", 0},   {"0001.5", "1.5", 0}, {"-0.0", "0", 0},    {"1.49", "1.5", -1},
        {"1.5", "1.51", -1},  {"10", "9.99", 1},    {"-10", "-9.99", -1}, {"-1", "0", -1},
        {"-0.01", "-0.001", -1}, {"123456789012345678901234567890", "123456789012345678901234567891", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareBCD(TextToBCD(c.a, '.'), TextToBCD(c.b, '.')), c.result) << c.a << " vs " << c.b;
        // Swapping the operands must flip the result exactly, which pins the return values to -1,
        // 0 and 1 rather than just their sign.
        EXPECT_EQ(CompareBCD(TextToBCD(c.b, '.'), TextToBCD(c.a, '.')), -c.result) << c.b << " vs " << c.a;
    }
    // A value without any digits equals a zero written with places.
    EXPECT_EQ(CompareBCD(Packed(0, 0, {}), TextToBCD("0.00", '.')), 0);
}

}  // namespace
