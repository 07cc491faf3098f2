/*
 * Checks two value converters byte for byte. ConvertFieldValue rewrites a value in place inside
 * one buffer and reports failure by its return, while ConvertExprValue writes to a separate result
 * and reports a clamped constant through a flag. Small builders produce sources and expected
 * values as typed byte images, the Convert helper runs the in-place call, and the tables compare
 * whole images, so stray bytes count as errors too. The engine clock is pinned for the table that
 * turns a time into a timestamp, because that conversion takes the current day.
 */
#include "engine/cursor/expr/expr_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/base/bcd.h"
#include "engine/base/field_types.h"
#include "engine/base/format_settings.h"

using namespace kxdb;

namespace {

// A typed value as it stands in a value buffer.
struct Value {
    std::uint8_t type = 0;
    std::uint16_t size = 0;
    std::uint8_t scale = 0;
    std::vector<std::uint8_t> bytes;
};

// The parameter type fixes the width, since the size is sizeof v: Small passes an int16_t and gets
// 2 bytes, Int an int32_t and gets 4. The bytes are copied in the machine's own order.
template <typename T>
Value Of(std::uint8_t type, T v) {
    Value x{type, static_cast<std::uint16_t>(sizeof v), 0, std::vector<std::uint8_t>(sizeof v)};
    std::memcpy(x.bytes.data(), &v, sizeof v);
    return x;
}

// size counts the terminating zero: Str("ab", 3) is 'a', 'b', 0. The buffer starts zeroed, so the
// bytes behind the text are fixed and can be compared too. A text of size bytes or more is cut and
// has no terminator.
Value Str(const std::string& s, std::uint16_t size = 21) {
    Value x{kxftString, size, 0, std::vector<std::uint8_t>(size)};
    std::memcpy(x.bytes.data(), s.data(), std::min<std::size_t>(s.size(), size));
    return x;
}
// Takes the raw 16 bits rather than a bool, so that cases can use true values other than 1, such
// as 7 or 0xFFFF.
Value Bool(std::uint16_t v) { return Of(kxftBoolean, v); }
Value Small(std::int16_t v) { return Of(kxftSmallInt, v); }
Value Int(std::int32_t v) { return Of(kxftInteger, v); }
Value WordV(std::uint16_t v) { return Of(kxftWord, v); }
Value Large(std::int64_t v) { return Of(kxftLargeInt, v); }
Value Flt(double v) { return Of(kxftFloat, v); }
Value TimeV(std::int32_t ms) { return Of(kxftTime, ms); }
Value Stamp(double ms) { return Of(kxftTimestamp, ms); }
Value DateV(std::int32_t day) { return Of(kxftDate, day); }
// currency counts ten-thousandths whatever the scale: Bcd(12345000, 2) is 1234.50 and Bcd(1, 4) is
// 0.0001. The scale goes into the encoded bytes as well as into the Value, so an expected image
// needs the right scale, not just the right amount.
Value Bcd(std::int64_t currency, std::uint8_t scale) {
    Value x{kxftBCD, kBCDValueSize, scale, std::vector<std::uint8_t>(kBCDValueSize)};
    BCDToBytes(CurrencyToBCD(currency, scale), x.bytes.data());
    return x;
}
Value Raw(std::uint8_t type, std::vector<std::uint8_t> b) {
    // Braced initialisers run left to right, so b.size() is taken before b is moved from.
    return Value{type, static_cast<std::uint16_t>(b.size()), 0, std::move(b)};
}
// The expected image for a failed conversion that leaves the target all zero; the caller gives the
// target's size itself.
Value Zero(std::uint8_t type, std::uint16_t size, std::uint8_t scale = 0) {
    return Value{type, size, scale, std::vector<std::uint8_t>(size)};
}

std::int32_t Day(int y, int m, int d) {
    double dt = 0;
    // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT_ macros return without a value and
    // do not compile in a function that returns a number.
    EXPECT_TRUE(TryEncodeDate(y, m, d, dt));
    return DateTimeToDayNumber(dt);
}

// Milliseconds in a day. A timestamp is the day number times this plus the milliseconds since
// midnight, held in a double.
constexpr double kMs = 86400000.0;
// The day that a failed text to date conversion leaves and, times kMs, a failed text to timestamp;
// the other failing rows of the table expect zeros.
const std::int32_t k1899 = kDateDelta;  // 30 December 1899

struct ConvertCase {
    const char* name;
    Value src;
    Value dst;  // target type, size, scale and the expected bytes
    // The expected return value. dst is compared in both cases, so a failed conversion is held to
    // a defined result as well.
    bool ok;
};

// Converts src in a 513-byte buffer and returns the target's bytes.
std::vector<std::uint8_t> Convert(const Value& src, const Value& dst, bool& ok) {
    // Source and target share this buffer, so it has to hold the larger of the two. Starting from
    // zeros keeps the bytes behind the source predictable.
    std::vector<std::uint8_t> buf(513, 0);
    std::memcpy(buf.data(), src.bytes.data(), src.bytes.size());
    ok = ConvertFieldValue(src.type, src.size, src.scale, dst.type, dst.size, dst.scale, buf.data());
    // Only the target's bytes are kept: a 21-byte text turned into a date leaves 4 bytes to
    // compare, and what lies behind them is not checked.
    buf.resize(dst.size);
    return buf;
}

class EngineClock : public ::testing::Test {
protected:
    void SetUp() override {
        double dt = 0;
        TryEncodeDate(2024, 3, 15, dt);
        // dt is captured by value because the clock outlives SetUp. The added half day makes it
        // noon, so the time to timestamp row, which expects 15 March plus 13:05, would fail if the
        // clock's own time were mixed in.
        SetEngineClock([dt] { return dt + 0.5; });
    }
    // The clock is set through a free function and does not belong to the fixture, so it is
    // emptied here to keep the fixed date out of later tests.
    void TearDown() override { SetEngineClock({}); }
};

using ConvertFieldValueTest = EngineClock;

// Times are milliseconds since midnight: 13:05 is 13 * 3600000 + 5 * 60000 = 47100000. The stored
// form of true depends on the source: the text "true" gives 1, a non-zero number gives 0xFFFF, and
// a Boolean holding 7 counts as 1 when it becomes a number.
TEST_F(ConvertFieldValueTest, OneConversionPerTypePair) {
    // Numbers out of range fail rather than clamp: 70000 to SmallInt returns false and leaves
    // zeros. Fractions are cut towards zero, so 3.99 gives 3 and -3.99 gives -3. The LargeInt
    // maximum cannot become a BCD, because 64 bits of ten-thousandths reach only to about 9.2e14.
    const ConvertCase cases[] = {
        // String sources: SQL literal forms, "." whatever the settings.
        {"text to date", Str("2024-02-03"), DateV(Day(2024, 2, 3)), true},
        {"date parts without leading zeros", Str("2024-2-3"), DateV(Day(2024, 2, 3)), true},
        {"day that does not exist", Str("2024-02-30"), DateV(k1899), false},
        {"text to boolean, any case", Str("true"), Bool(1), true},
        {"text that is no boolean", Str("ja"), Bool(0), false},
        {"text to smallint", Str("-32768"), Small(-32768), true},
        {"text beyond smallint", Str("70000"), Zero(kxftSmallInt, 2), false},
        {"text to word", Str("65535"), WordV(65535), true},
        {"negative text to word", Str("-1"), Zero(kxftWord, 2), false},
        {"text to integer", Str("-2147483648"), Int(std::numeric_limits<std::int32_t>::min()), true},
        {"text beyond integer", Str("2147483648"), Zero(kxftInteger, 4), false},
        {"text with a letter to integer", Str("12a"), Zero(kxftInteger, 4), false},
        {"text to largeint", Str("9223372036854775807"), Large(std::numeric_limits<std::int64_t>::max()), true},
        {"text to float", Str("3.25"), Flt(3.25), true},
        {"text with a decimal comma to float", Str("3,25"), Zero(kxftFloat, 8), false},
        {"text to bcd", Str("1234.5"), Bcd(12345000, 2), true},
        {"text with a decimal comma to bcd", Str("1234,5"), Zero(kxftBCD, 34, 2), false},
        {"text to bytes", Str("ab", 3), Raw(kxftBytes, {'a', 'b', 0, 0}), true},
        {"text to time", Str("13:05"), TimeV(47100000), true},
        {"text that is no time", Str("25:00"), TimeV(0), false},
        {"text to timestamp", Str("2024-02-03 13:05"), Stamp(Day(2024, 2, 3) * kMs + 47100000), true},
        {"text that is no timestamp", Str("gestern"), Stamp(k1899 * kMs), false},
        {"text to blob", Str("abc"), Zero(kxftBLOB, 8), false},
        // Date sources.
        {"date to text", DateV(Day(2024, 2, 3)), Str("2024-02-03"), true},
        {"date that is no moment to text", DateV(0), Str(""), false},
        {"date to timestamp", DateV(Day(2024, 2, 3)), Stamp(Day(2024, 2, 3) * kMs), true},
        {"date to integer", DateV(5), Zero(kxftInteger, 4), false},
        // Boolean sources.
        {"true to text", Bool(1), Str("True"), true},
        {"false to text", Bool(0), Str("False"), true},
        {"boolean to smallint", Bool(7), Small(1), true},
        {"boolean to float", Bool(1), Flt(1.0), true},
        {"boolean to bcd", Bool(1), Bcd(10000, 2), true},
        {"boolean to date", Bool(1), Zero(kxftDate, 4), false},
        // SmallInt sources.
        {"smallint to text", Small(-5), Str("-5"), true},
        {"smallint to boolean", Small(5), Bool(0xFFFF), true},
        {"smallint to integer", Small(-5), Int(-5), true},
        {"smallint to float", Small(-5), Flt(-5.0), true},
        {"smallint to bcd", Small(-5), Bcd(-50000, 2), true},
        {"smallint to word", Small(5), WordV(5), true},
        {"negative smallint to word", Small(-1), Zero(kxftWord, 2), false},
        // Integer sources.
        {"integer to smallint", Int(1234), Small(1234), true},
        {"integer beyond smallint", Int(70000), Zero(kxftSmallInt, 2), false},
        {"integer to word", Int(65535), WordV(65535), true},
        {"integer to largeint", Int(-7), Large(-7), true},
        {"integer to bcd", Int(12), Bcd(120000, 0), true},
        {"integer to time", Int(12), Zero(kxftTime, 4), false},
        // Float sources.
        {"float to text", Flt(1234.5), Str("1234.5"), true},
        {"float to boolean", Flt(0.5), Bool(0xFFFF), true},
        {"float to integer truncates", Flt(3.99), Int(3), true},
        {"negative float to integer truncates", Flt(-3.99), Int(-3), true},
        {"float beyond integer", Flt(3e9), Zero(kxftInteger, 4), false},
        {"float beyond 64 bits", Flt(1e20), Zero(kxftLargeInt, 8), false},
        {"NaN to integer", Flt(std::nan("")), Zero(kxftInteger, 4), false},
        {"float to bcd", Flt(3.99), Bcd(39900, 2), true},
        {"float to date", Flt(1.0), Zero(kxftDate, 4), false},
        // BCD sources.
        {"bcd to text with its scale and a point", Bcd(12345000, 2), Str("1234.50"), true},
        {"bcd to boolean", Bcd(1, 4), Bool(0xFFFF), true},
        {"bcd to integer truncates", Bcd(-39900, 2), Int(-3), true},
        {"bcd beyond smallint", Bcd(400000000, 0), Zero(kxftSmallInt, 2), false},
        {"bcd to largeint", Bcd(123456780000, 0), Large(12345678), true},
        {"bcd to float", Bcd(12345, 4), Flt(1.2345), true},
        // Bytes sources are read as the target type.
        {"bytes to integer", Raw(kxftBytes, {1, 2, 0, 0}), Int(0x0201), true},
        {"bytes cut to a shorter text", Raw(kxftVarBytes, {'a', 'b', 'c', 'd'}), Str("ab", 3), true},
        {"bytes to blob", Raw(kxftBytes, {1, 2}), Zero(kxftBLOB, 8), false},
        // Time sources.
        {"time to text", TimeV(47107000), Str("13:05:07"), true},
        {"time that is no moment to text", TimeV(86400000), Str(""), false},
        {"time to timestamp takes today", TimeV(47100000), Stamp(Day(2024, 3, 15) * kMs + 47100000), true},
        {"time to integer", TimeV(1), Zero(kxftInteger, 4), false},
        // Timestamp sources.
        {"timestamp to text", Stamp(Day(2024, 2, 3) * kMs + 47107000), Str("2024-02-03 13:05:07"), true},
        {"timestamp to date", Stamp(Day(2024, 2, 3) * kMs + 47107000), DateV(Day(2024, 2, 3)), true},
        {"timestamp to time", Stamp(Day(2024, 2, 3) * kMs + 47107000), TimeV(47107000), true},
        {"timestamp to float", Stamp(1.0), Zero(kxftFloat, 8), false},
        // Word sources.
        {"word to text", WordV(65535), Str("65535"), true},
        {"word to integer", WordV(65535), Int(65535), true},
        {"word to smallint", WordV(100), Small(100), true},
        {"word beyond smallint", WordV(65535), Zero(kxftSmallInt, 2), false},
        // LargeInt sources.
        {"largeint to text", Large(-9000000000), Str("-9000000000"), true},
        {"largeint beyond integer", Large(5000000000), Zero(kxftInteger, 4), false},
        {"largeint to float", Large(1 << 20), Flt(1048576.0), true},
        {"largeint beyond currency", Large(std::numeric_limits<std::int64_t>::max()), Zero(kxftBCD, 34, 2), false},
        // Texts that do not fit the target are no conversion.
        {"date text longer than the target", DateV(Day(2024, 2, 3)), Zero(kxftString, 6), false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const std::vector<std::uint8_t> got = Convert(c.src, c.dst, ok);
        // EXPECT_ lets the loop go on after a mismatch, and the name tells which row failed.
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(got, c.dst.bytes) << c.name;
    }
}

TEST(ConvertFieldValue, SameTypeKeepsTheValueAndCutsLongTexts) {
    bool ok = false;
    // The target's 6 bytes hold five characters and the zero, and the cut still counts as success.
    // A date written as text into 6 bytes fails instead.
    EXPECT_EQ(Convert(Str("Mustermann Erika", 20), Str("Muste", 6), ok), Str("Muste", 6).bytes);
    EXPECT_TRUE(ok);
    // A BCD value keeps its own scale.
    EXPECT_EQ(Convert(Bcd(12345, 4), Value{kxftBCD, 34, 1, {}}, ok), Bcd(12345, 4).bytes);
    EXPECT_TRUE(ok);
}

TEST(ConvertFieldValue, BlobAndUnknownSourcesStayAsTheyAre) {
    // The list's element type is deduced from its items, so 13 has to be a std::uint8_t like the
    // constants.
    for (std::uint8_t type : {kxftBLOB, kxftNone, std::uint8_t{13}}) {
        std::vector<std::uint8_t> buf = {9, 8, 7, 6, 5, 4, 3, 2};
        // The call returns true although nothing was converted, so a true result does not prove
        // that the buffer now holds the target type. int(type) makes the message show a number,
        // since a std::uint8_t streams as a character.
        EXPECT_TRUE(ConvertFieldValue(type, 8, 0, kxftInteger, 4, 0, buf.data())) << int(type);
        EXPECT_EQ(buf, (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2})) << int(type);
    }
}

TEST(ConvertFieldValue, TextsIgnoreTheFormatSettings) {
    // The settings are shared state, so they are saved here and put back at the end. A failing
    // EXPECT_ does not leave the test early, so the restore still runs.
    const TKXDBFormatSettings saved = CurrentFormatSettings();
    // German text uses a decimal comma, so a converter that followed the settings would write
    // "1234,50" and not accept "1234.5" as the same amount.
    SetCurrentFormatSettings(GermanFormatSettings());
    bool ok = false;
    EXPECT_EQ(Convert(Bcd(12345000, 2), Str("1234.50"), ok), Str("1234.50").bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Convert(Str("1234.5"), Bcd(12345000, 2), ok), Bcd(12345000, 2).bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Convert(Str("2.5"), Flt(2.5), ok), Flt(2.5).bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Convert(Flt(2.5), Str("2.5"), ok), Str("2.5").bytes);
    EXPECT_TRUE(ok);
    SetCurrentFormatSettings(saved);
}

// ---- ConvertExprValue -------------------------------------------------------------

struct ExprCase {
    const char* name;
    Value src;
    Value dst;  // target type and scale and the expected value
    // True when the value did not fit and was moved to the nearest limit; cutting off a fraction
    // does not count.
    bool clamped;
};

// Values out of range move to the nearest limit where ConvertFieldValue would fail: 40000.7 gives
// 32767 and -5 as a Word gives 0, both with the flag set. A fraction is cut without the flag, so
// -3.7 gives -3. An Integer turned into a Boolean is 1 here, not 0xFFFF.
TEST(ConvertExprValue, ConvertsAndClampsConstantsToTheColumnType) {
    const ExprCase cases[] = {
        {"float above smallint", Flt(40000.7), Small(32767), true},
        {"float below smallint", Flt(-40000.7), Small(-32768), true},
        {"float inside smallint truncates", Flt(-3.7), Small(-3), false},
        {"negative integer to word", Int(-5), WordV(0), true},
        {"negative smallint to word", Small(-5), WordV(0), true},
        {"integer above word", Int(70000), WordV(65535), true},
        {"largeint inside integer", Large(70000), Int(70000), false},
        {"largeint above integer", Large(5000000000), Int(std::numeric_limits<std::int32_t>::max()), true},
        {"word above smallint", WordV(40000), Small(32767), true},
        {"float beyond integer", Flt(-1e12), Int(std::numeric_limits<std::int32_t>::min()), true},
        {"float beyond largeint", Flt(1e30), Large(std::numeric_limits<std::int64_t>::max()), true},
        {"bcd to integer truncates", Bcd(39900, 2), Int(3), false},
        {"bcd above smallint", Bcd(400000000, 0), Small(32767), true},
        {"bcd to largeint", Bcd(-123456780000, 0), Large(-12345678), false},
        {"boolean to integer", Bool(5), Int(1), false},
        {"integer to boolean", Int(-9), Bool(1), false},
        {"integer to float", Int(-9), Flt(-9.0), false},
        {"bcd to float", Bcd(12345, 4), Flt(1.2345), false},
        {"integer to bcd", Int(5), Bcd(50000, 2), false},
        {"float to bcd", Flt(2.5), Bcd(25000, 1), false},
        {"timestamp to date", Stamp(Day(2024, 2, 3) * kMs + 1000), DateV(Day(2024, 2, 3)), false},
        {"date to timestamp", DateV(Day(2024, 2, 3)), Stamp(Day(2024, 2, 3) * kMs), false},
    };
    for (const auto& c : cases) {
        // Filled with 0xEE so that a target byte the converter leaves unwritten shows up in the
        // comparison.
        std::vector<std::uint8_t> result(c.dst.bytes.size(), 0xEE);
        // 7 is neither of the expected flags, so the call has to write the flag for unclamped
        // values too.
        std::uint8_t clamped = 7;
        // No source size or scale is passed; type and bytes have to be enough, and a BCD carries
        // its scale in its bytes.
        ConvertExprValue(c.src.type, c.src.bytes.data(), c.dst.type, c.dst.scale, result.data(), clamped);
        EXPECT_EQ(result, c.dst.bytes) << c.name;
        EXPECT_EQ(clamped, c.clamped ? 1 : 0) << c.name;
    }
}

// Text to Integer works in ConvertFieldValue but is no conversion here. Such pairs leave the
// result untouched, and the caller gets no other sign of it, since the flag is 0 as after a plain
// conversion.
TEST(ConvertExprValue, PairsWithoutAConversionLeaveTheResult) {
    const struct {
        Value src;
        std::uint8_t dst;
    } cases[] = {{Str("12"), kxftInteger}, {Flt(1.5), kxftDate}, {DateV(5), kxftInteger}, {Int(5), kxftString}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> result(34, 0xEE);
        // Starts as 1 because these pairs, too, must reset it to 0.
        std::uint8_t clamped = 1;
        ConvertExprValue(c.src.type, c.src.bytes.data(), c.dst, 0, result.data(), clamped);
        EXPECT_EQ(result, std::vector<std::uint8_t>(34, 0xEE)) << int(c.src.type) << "->" << int(c.dst);
        EXPECT_EQ(clamped, 0);
    }
}

// ---- small helpers -----------------------------------------------------------------

TEST(ValueHelpers, NumericReadersAndNormalisers) {
    EXPECT_EQ(NormalizeBoolean(0), 0);
    EXPECT_EQ(NormalizeBoolean(1), 1);
    EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
    EXPECT_EQ(SignOfInteger(-7), -1);
    EXPECT_EQ(SignOfInteger(0), 0);
    // The low 32 bits alone would read as -1, so this shows that the sign is taken from all 64
    // bits.
    EXPECT_EQ(SignOfInteger(std::numeric_limits<std::int64_t>::max()), 1);

    EXPECT_EQ(NumericValueToFloat(kxftBCD, Bcd(-12345, 4).bytes.data()), -1.2345L);
    EXPECT_EQ(NumericValueToFloat(kxftWord, WordV(65535).bytes.data()), 65535.0L);
    // A text counts as 0 even when it spells a number.
    EXPECT_EQ(NumericValueToFloat(kxftString, Str("12").bytes.data()), 0.0L);
    // Bytes that form no valid BCD must read as 0 rather than raise an error.
    std::vector<std::uint8_t> badBcd(34, 0xFF);
    EXPECT_EQ(NumericValueToFloat(kxftBCD, badBcd.data()), 0.0L);

    // Float and BCD give 0 here even for whole numbers such as 7; their value comes from
    // NumericValueToFloat.
    EXPECT_EQ(NumericValueToInteger(kxftFloat, Flt(7.0).bytes.data()), 0);
    EXPECT_EQ(NumericValueToInteger(kxftBCD, Bcd(70000, 0).bytes.data()), 0);
    EXPECT_EQ(NumericValueToInteger(kxftSmallInt, Small(-3).bytes.data()), -3);
    // Only the low 32 bits survive: 0x100000005 is 4294967296 + 5.
    EXPECT_EQ(NumericValueToInteger(kxftLargeInt, Large(0x100000005LL).bytes.data()), 5);
}

}  // namespace
