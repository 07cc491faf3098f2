/*
 * Checks the conversions between numbers and text: rounding, strict integer reading, validity
 * checks, floats as text, and the import and export of values inside a buffer. Tables of cases run
 * through a loop, and the input is streamed into the failure message so that a broken row can be
 * found. Currency values are 64-bit integers counting ten-thousandths, so 12.35 is 123500.
 * Functions that take a separator argument must give the same result under any current settings,
 * while the others follow them. Tests that change the settings hold a guard, because a change
 * would otherwise carry over into later tests.
 */
#include "engine/base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/base/bcd.h"
#include "engine/base/format_settings.h"

namespace kxdb {
namespace {
namespace number_text_test {

// Restores in the destructor, so the old settings also come back when an ASSERT_ returns early. It
// must be declared before the first settings change, or it would save the changed values.
class FormatSettingsGuard {
public:
    FormatSettingsGuard() : saved_(CurrentFormatSettings()) {}
    ~FormatSettingsGuard() { SetCurrentFormatSettings(saved_); }

private:
    TKXDBFormatSettings saved_;
};

// Sets both separators so that they cannot be equal: '.' gets ',' for thousands, and any other
// decimal separator gets '.'. Nothing is restored here, so the caller needs a FormatSettingsGuard.
void UseDecimalSeparator(char sep) {
    TKXDBFormatSettings s = GermanFormatSettings();
    s.DecimalSeparator = sep;
    s.ThousandSeparator = sep == '.' ? ',' : '.';
    SetCurrentFormatSettings(s);
}

// Rounding --------------------------------------------------------------------

TEST(NumericRounding, Floats) {
    // Truncation goes toward zero and rounding takes a half away from zero: -2.5 with no decimals
    // gives -2 and -3. 0.125 and 2.5 are exact in binary, so those rows are true ties.
    struct Case {
        int n;
        double x, truncated, rounded;
    } cases[] = {
        {2, 2.567, 2.56, 2.57},
        {2, -2.567, -2.56, -2.57},
        {2, 0.125, 0.12, 0.13},
        {2, -0.125, -0.12, -0.13},
        {0, -2.5, -2.0, -3.0},
        {0, 2.5, 2.0, 3.0},
        {0, 2.4999, 2.0, 2.0},
        {0, 0.49999999999999994, 0.0, 0.0},  // the largest double below 0.5
        {3, 1234.0, 1234.0, 1234.0},
        {-1, 7.7, 7.0, 8.0},  // negative counts as 0
        {2, 1e300, 1e300, 1e300},
        {20, 0.1, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        // The comparison allows a few units in the last place, because a result such as 2.56 has
        // no exact double.
        EXPECT_DOUBLE_EQ(TruncateFloat(c.n, c.x), c.truncated) << c.n << " " << c.x;
        EXPECT_DOUBLE_EQ(RoundFloat(c.n, c.x), c.rounded) << c.n << " " << c.x;
    }
    // Above 20 decimals counts as 20.
    EXPECT_EQ(TruncateFloat(25, 1.0 / 3.0), TruncateFloat(20, 1.0 / 3.0));
    EXPECT_EQ(RoundFloat(25, 2.0 / 3.0), RoundFloat(20, 2.0 / 3.0));
    // 0.0 and -0.0 compare equal, so only the sign bit shows whether a small negative value was
    // cut to a plain zero.
    EXPECT_FALSE(std::signbit(TruncateFloat(2, -0.001)));  // no negative zero
    // NaN is unequal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(RoundFloat(2, NAN)));
    EXPECT_TRUE(std::isinf(TruncateFloat(2, INFINITY)));
}

TEST(NumericRounding, Currency) {
    // Keeping n decimals means working in steps of 10^(4-n). With n = 1 the step is 1000: 123500
    // truncates to 123000, and its remainder of 500 is exactly half a step, so it rounds to
    // 124000.
    struct Case {
        int n;
        std::int64_t c, truncated, rounded;
    } cases[] = {
        {1, 123500, 123000, 124000},    // 12.35
        {1, 123900, 123000, 124000},    // 12.39
        {1, -123500, -123000, -124000},
        {0, 25000, 20000, 30000},       // 2.5
        {0, -25000, -20000, -30000},
        {0, 24999, 20000, 20000},
        {2, 12345, 12300, 12300},       // 1.2345
        {3, 12345, 12340, 12350},
        {4, 12345, 12345, 12345},
        {9, 12345, 12345, 12345},       // above 4 keeps all decimals
        {-3, 15000, 10000, 20000},
        {0, INT64_MIN, INT64_MIN + 5808, 0},  // rounding checked below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateCurrency(c.n, c.c), c.truncated) << c.n << " " << c.c;
        // The lowest value ends in 5808, so cutting toward zero adds 5808 and stays in range.
        // Rounding would go the other way and leave the range, so this row's last value is not
        // compared.
        if (c.c != INT64_MIN) {
            EXPECT_EQ(RoundCurrency(c.n, c.c), c.rounded) << c.n << " " << c.c;
        }
    }
    // Rounding past the largest currency value cannot be represented.
    EXPECT_THROW(RoundCurrency(0, INT64_MAX), EKXDBConvertError);
    // Both limits have a fraction above one half: 922337203685477.5807 would become
    // 922337203685478, which no longer fits in 64 bits once scaled by 10000.
    EXPECT_THROW(RoundCurrency(0, INT64_MIN), EKXDBConvertError);
}

TEST(NumericRounding, OldDecimals) {
    // The last decimal digit of v is the number of decimals and the digits before it are the
    // value. 123452 is 12345 with 2 decimals, so 123.45 and currency 1234500; 1235 is 123 with 5
    // decimals, so 0.00123, which rounds to 12 ten-thousandths.
    struct Case {
        std::int64_t v, currency;
    } cases[] = {
        {123452, 1234500},   // 123.45
        {52, 500},           // 0.05
        {-123452, -1234500},
        {1230, 1230000},     // 123, no decimals
        {0, 0},
        {4, 0},              // no digits, 4 decimals
        {12345674, 1234567},   // 123.4567
        {1234567895, 12345679},  // 1234.56789, rounded to four decimals
        {1235, 12},            // 0.00123 (digits padded to the decimals), rounded
    };
    for (const Case& c : cases) EXPECT_EQ(OldDecimalToCurrency(c.v), c.currency) << c.v;
    // The value ends in 0, so 922337203685477580 is a whole number, and multiplying it by 10000
    // overflows 64 bits.
    EXPECT_THROW(OldDecimalToCurrency(INT64_MAX - 7), EKXDBConvertError);  // 922...580 without decimals
}

// Integers ------------------------------------------------------------------

TEST(IntegerText, ReadsOnlyDecimalTextInRange) {
    EXPECT_EQ(IntegerToText(-42), "-42");
    EXPECT_EQ(LargeIntToText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(TextToInteger("2147483647"), INT32_MAX);
    // The magnitude is one more than INT32_MAX, so a reader that built the positive number in 32
    // bits and then negated it would fail here.
    EXPECT_EQ(TextToInteger("-2147483648"), INT32_MIN);
    EXPECT_EQ(TextToInteger("+17"), 17);
    EXPECT_EQ(TextToInteger("007"), 7);
    EXPECT_EQ(TextToLargeInt("-9223372036854775808"), INT64_MIN);
    // Starts with the first value beyond each limit. Blanks around the number are refused,
    // although ParseFloatText accepts them.
    for (const char* bad : {"2147483648", "-2147483649", "", "-", "+", " 1", "1 ", "1.0", "0x10",
                            "$10", "1e3", "--1", "12a"}) {
        // A try block takes the place of EXPECT_THROW because the message is checked too; it must
        // quote the text unchanged, even when that is empty.
        try {
            TextToInteger(bad);
            ADD_FAILURE() << bad;
        } catch (const EKXDBConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    EXPECT_THROW(TextToLargeInt("9223372036854775808"), EKXDBConvertError);
}

TEST(ValidityTests, IntegerRanges) {
    // The rows sit on both sides of each limit. A word is unsigned and a small integer signed,
    // both with 16 bits, so 65535 passes only the first of these two and -1 only the second.
    struct Case {
        const char* text;
        bool word, smallInt, integer, largeInt;
    } cases[] = {
        {"0", true, true, true, true},
        {"65535", true, false, true, true},
        {"65536", false, false, true, true},
        {"-1", false, true, true, true},
        {"32767", true, true, true, true},
        {"32768", true, false, true, true},
        {"-32768", false, true, true, true},
        {"-32769", false, false, true, true},
        {"2147483648", false, false, false, true},
        {"9223372036854775807", false, false, false, true},
        {"9223372036854775808", false, false, false, false},
        {"1.5", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidWordText(c.text), c.word) << c.text;
        EXPECT_EQ(IsValidSmallIntText(c.text), c.smallInt) << c.text;
        EXPECT_EQ(IsValidIntegerText(c.text), c.integer) << c.text;
        EXPECT_EQ(IsValidLargeIntText(c.text), c.largeInt) << c.text;
    }
}

TEST(ValidityTests, SQLLiteralKinds) {
    FormatSettingsGuard guard;
    // Fixes the settings first, so that the expected results do not depend on what was current
    // before.
    SetCurrentFormatSettings(AnsiFormatSettings());
    // Currency is narrower than float: 1000000000000000 times 10000 is 10^19, above the 64-bit
    // limit of about 9.22 * 10^18. 1e400 exceeds the range of a double and fails both checks.
    struct Case {
        const char* text;
        bool boolean, floating, currency;
    } cases[] = {
        {"TRUE", true, false, false},
        {"false", true, false, false},
        {"1.5", false, true, true},
        {"-1.5E3", false, true, true},
        {"1e400", false, false, false},
        {"1000000000000000", false, true, false},  // beyond the currency range
        {"1,5", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidSQLBooleanText(c.text), c.boolean) << c.text;
        EXPECT_EQ(IsValidSQLFloatText(c.text), c.floating) << c.text;
        EXPECT_EQ(IsValidSQLCurrencyText(c.text), c.currency) << c.text;
    }
}

// Floats as text ----------------------------------------------------------------

TEST(FloatText, GeneralFormat) {
    // At most 15 significant digits are written, without trailing zeros. The exponent form begins
    // at 1E15 and below 0.0001. Digits are rounded before the form is settled: 9999999999999999
    // has 16 digits and becomes 1E16, and 0.1 + 0.2 loses its binary error and becomes 0.3.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {100.0, "100"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-2e-7, "-2E-7"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {9999999999999999.0, "1E16"},
        {1.5e20, "1.5E20"},
        {1234567.891, "1234567.891"},
        {0.1 + 0.2, "0.3"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {INFINITY, "INF"},
        {-INFINITY, "-INF"},
        {NAN, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloatText(c.value, '.'), c.text) << c.text;
    EXPECT_EQ(FormatFloatText(-1234.5, ','), "-1234,5");
    EXPECT_EQ(FormatFloatText(1.5e-9, ','), "1,5E-9");
}

TEST(FloatText, Reading) {
    // Surrounding blanks, a plus sign, leading zeros and a missing digit on one side of the
    // separator are accepted. A value too small for a double, such as 1e-400, reads as 0, whereas
    // one too large is refused below.
    struct Case {
        const char* text;
        char sep;
        double value;
    } cases[] = {
        {"1.5", '.', 1.5},        {"1,5", ',', 1.5},         {"  -1.5  ", '.', -1.5},
        {"+2", '.', 2.0},         {".5", '.', 0.5},          {"5.", '.', 5.0},
        {"1E3", '.', 1000.0},     {"1e-3", '.', 0.001},      {"1.5E+2", '.', 150.0},
        {"-0", '.', 0.0},         {"1e-400", '.', 0.0},      {"00012.50", '.', 12.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseFloatText(c.text, c.sep), c.value) << c.text;
    EXPECT_TRUE(std::isinf(ParseFloatText("-inf", '.')));
    EXPECT_TRUE(std::isnan(ParseFloatText("NAN", '.')));

    // These are read with ',' as separator, so "1.5" is wrong here, and "1.000,5" shows that a
    // thousands separator is not skipped.
    for (const char* bad : {"", " ", "1.5", "1,5,0", "1e400", "-1e400", "e5", "1e", "1e+",
                            "1 5", "0x10", "1.5f", ".", "-", "1.000,5", "infinity"}) {
        try {
            ParseFloatText(bad, ',');
            ADD_FAILURE() << bad;
        } catch (const EKXDBConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("'") + bad + "' is not a valid floating point value");
        }
    }
}

// Written text read back writes the same text again, for any double.
TEST(FloatText, TextIsStableThroughReading) {
    // A fixed seed repeats the same values in each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(20240307);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random numbers reach the whole exponent range, including
        // denormals. About one pattern in 2048 is an infinity or NaN and is skipped.
        const std::uint64_t b = bits(rng);
        double x = 0;
        std::memcpy(&x, &b, sizeof x);
        if (!std::isfinite(x)) continue;
        for (char sep : {'.', ','}) {
            const std::string text = FormatFloatText(x, sep);
            const double back = ParseFloatText(text, sep);
            // The texts are compared, not the doubles: telling any two doubles apart can take 17
            // digits, so back may differ slightly from x.
            ASSERT_EQ(FormatFloatText(back, sep), text) << x;
            // 15 significant digits are kept.
            if (std::fabs(x) > 1e-300) {
                // Rounding to 15 digits is off by at most 5e-15 of the value, so 1e-14 leaves
                // room. Near the bottom of the range doubles lose precision and this relative
                // bound would not hold.
                ASSERT_LE(std::fabs(back - x), std::fabs(x) * 1e-14) << text;
            }
        }
    }
}

TEST(FloatText, LocaleForms) {
    FormatSettingsGuard guard;
    // FloatToText and TextToFloat take no separator, so the same calls must change their result
    // with the settings.
    UseDecimalSeparator(',');
    EXPECT_EQ(FloatToText(1.5), "1,5");
    EXPECT_DOUBLE_EQ(TextToFloat("1,5"), 1.5);
    EXPECT_THROW(TextToFloat("1.5"), EKXDBConvertError);
    UseDecimalSeparator('.');
    EXPECT_EQ(FloatToText(1.5), "1.5");
}

// Import and export ---------------------------------------------------------------

TEST(NumberImportExport, UserDecimalCharacterWhateverTheSettings) {
    FormatSettingsGuard guard;
    // Runs the same expectations under both settings; ';' is a separator in neither of them, so it
    // can only come from the argument.
    for (char settingsSep : {',', '.'}) {
        UseDecimalSeparator(settingsSep);
        EXPECT_EQ(FloatToTextWithSeparator(1.5, ','), "1,5") << settingsSep;
        EXPECT_EQ(FloatToTextWithSeparator(1.5, '.'), "1.5") << settingsSep;
        EXPECT_EQ(FloatToTextWithSeparator(-2.25, ';'), "-2;25") << settingsSep;
        EXPECT_EQ(CurrencyToTextWithSeparator(-123450, ','), "-12,345") << settingsSep;
        EXPECT_DOUBLE_EQ(TextToFloatWithSeparator("1;5", ';'), 1.5) << settingsSep;
        EXPECT_DOUBLE_EQ(TextToFloatWithSeparator("2,5", ','), 2.5) << settingsSep;
        EXPECT_EQ(TextToCurrencyWithSeparator("12,345", ','), 123450) << settingsSep;
        EXPECT_THROW(TextToFloatWithSeparator("1;5;0", ';'), EKXDBConvertError) << settingsSep;
    }
}

TEST(NumberImportExport, FloatBuffers) {
    FormatSettingsGuard guard;
    UseDecimalSeparator('.');
    char buffer[64] = "3,25";
    // The conversion works in place: the text is replaced by the bytes of the double. The value is
    // then copied out with memcpy, since a char array need not be aligned for a double.
    ASSERT_TRUE(ImportTextToNumberValue(buffer, sizeof buffer, kxftFloat, 0, ','));
    double value = 0;
    std::memcpy(&value, buffer, sizeof value);
    EXPECT_DOUBLE_EQ(value, 3.25);
    ASSERT_TRUE(ExportNumberValueToText(buffer, sizeof buffer, kxftFloat, ','));
    EXPECT_STREQ(buffer, "3,25");

    // A text that does not convert leaves 0 and reports false.
    std::strcpy(buffer, "drei");
    EXPECT_FALSE(ImportTextToNumberValue(buffer, sizeof buffer, kxftFloat, 0, ','));
    std::memcpy(&value, buffer, sizeof value);
    EXPECT_EQ(value, 0.0);

    // A text without its terminator inside the buffer is not read past the end.
    char unterminated[8];
    // Eight digits fill the array completely. Eight bytes would be enough for the double, so the
    // refusal is due to the missing terminator.
    std::memset(unterminated, '7', sizeof unterminated);
    EXPECT_FALSE(ImportTextToNumberValue(unterminated, sizeof unterminated, kxftFloat, 0, ','));

    // A text that does not fit is refused, leaving an empty text.
    char small[10];
    // One third is written as "0,333333333333333", 17 characters plus the terminator, which cannot
    // fit in 10 bytes.
    const double tiny = 1.0 / 3.0;
    std::memcpy(small, &tiny, sizeof tiny);
    EXPECT_FALSE(ExportNumberValueToText(small, sizeof small, kxftFloat, ','));
    EXPECT_STREQ(small, "");
}

TEST(NumberImportExport, BCDBuffers) {
    unsigned char buffer[64] = {};
    std::strcpy(reinterpret_cast<char*>(buffer), "1234,5");
    // For this type the fourth argument sets the decimals of the stored value: 1234,5 is kept with
    // 2 places, yet the export below writes no trailing zero.
    ASSERT_TRUE(ImportTextToNumberValue(buffer, sizeof buffer, kxftBCD, 2, ','));
    const TKXDBBCD bcd = BCDFromBytes(buffer);
    EXPECT_EQ(bcd.Places(), 2);
    EXPECT_EQ(BCDToCurrency(bcd), 12345000);
    ASSERT_TRUE(ExportNumberValueToText(buffer, sizeof buffer, kxftBCD, ';'));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "1234;5");

    std::strcpy(reinterpret_cast<char*>(buffer), "12x");
    EXPECT_FALSE(ImportTextToNumberValue(buffer, sizeof buffer, kxftBCD, 2, ','));
    EXPECT_EQ(BCDToCurrency(BCDFromBytes(buffer)), 0);

    // A malformed packed value does not export.
    std::memset(buffer, 0xFF, 34);
    EXPECT_FALSE(ExportNumberValueToText(buffer, sizeof buffer, kxftBCD, ','));
}

TEST(NumberImportExport, OtherTypesAreLeftAlone) {
    char buffer[16] = "abc";
    // For a type that needs no conversion, true means there was nothing to do, and the buffer
    // keeps its bytes.
    EXPECT_TRUE(ImportTextToNumberValue(buffer, sizeof buffer, kxftString, 0, ','));
    EXPECT_TRUE(ExportNumberValueToText(buffer, sizeof buffer, kxftInteger, ','));
    EXPECT_STREQ(buffer, "abc");
    // A buffer too small for the value is refused.
    EXPECT_FALSE(ImportTextToNumberValue(buffer, 4, kxftFloat, 0, ','));
}

}  // namespace number_text_test
}  // namespace
}  // namespace kxdb
