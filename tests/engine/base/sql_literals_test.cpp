/*
 * Checks the conversions between typed values and SQL literal text in both directions, and the
 * sorted string list that compares by locale. Expected date and time values are built from
 * calendar parts by small encoders, so the tables show readable input beside exact text. The
 * writing tests feed values in, the reading tests feed text in and compare the full message of
 * each refusal, and the round-trip test chains both under several separator settings. Those
 * settings are shared by the whole process, so a test that changes them first creates a guard that
 * puts them back.
 */
#include "engine/base/sql_literals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/format_settings.h"

namespace kxdb {
namespace {
namespace sql_literals_test {

// A date that cannot be encoded is reported with its parts, and the test goes on with whatever dt
// holds. EXPECT is needed here because the ASSERT macros return without a value and do not compile
// in a function returning double.
double D(int y, int m, int d) {
    double dt = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, dt)) << y << "-" << m << "-" << d;
    return dt;
}

double T(int h, int n, int s, int ms) {
    double dt = 0;
    EXPECT_TRUE(TryEncodeTime(h, n, s, ms, dt));
    return dt;
}

// The parts are joined by ComposeDateTime, not by adding them. For 1899-12-29 06:00 the day is -1
// and the time 0.25: a plain sum of -0.75 would read as 18:00 on 1899-12-30, because the fraction
// counts as time of day on negative values too.
double DT(int y, int m, int d, int h, int n, int s, int ms) {
    return ComposeDateTime(D(y, m, d), T(h, n, s, ms));
}

// Restores the process-wide format settings after a test that changes them.
class LiteralFormatGuard {
public:
    // The settings are held by value, so the snapshot must be taken before the first
    // SetCurrentFormatSettings of a test.
    LiteralFormatGuard() : saved_(CurrentFormatSettings()) {}
    // Runs on every way out of the test body, including the early return of a failed ASSERT, so
    // later tests do not inherit odd separators.
    ~LiteralFormatGuard() { SetCurrentFormatSettings(saved_); }

private:
    TKXDBFormatSettings saved_;
};

// Turns an expected failure into a string that EXPECT_EQ can compare. If fn does not throw, the
// marker text matches no expected message and the comparison fails; an exception of another type
// passes through and fails the test in GoogleTest.
std::string ConvertMessage(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EKXDBConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

// Writing -------------------------------------------------------------------

TEST(SQLLiteralWriting, DatesAreYearMonthDayWithPadding) {
    // Day 0 is 1899-12-30 and whole days count from there in both directions. The day part is cut
    // towards zero, so -1.75 belongs to day -1 with time 0.75. Values with no valid year, and NaN,
    // give a text of zeros instead of an exception.
    struct Case {
        double dt;
        const char* text;
    } cases[] = {
        {D(2024, 3, 7), "2024-03-07"},
        {D(50, 1, 1), "0050-01-01"},
        {D(1, 1, 1), "0001-01-01"},
        {D(9999, 12, 31), "9999-12-31"},
        {0.0, "1899-12-30"},
        {-1.0, "1899-12-29"},
        {D(2024, 3, 7) + 0.75, "2024-03-07"},  // the time of day does not count
        {-1.75, "1899-12-29"},                 // before 1899-12-30 the fraction is still the time
        {D(1, 1, 1) - 1.0, "0000-00-00"},      // outside years 1..9999: no failure
        {NAN, "0000-00-00"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateToSQLText(c.dt), c.text) << c.text;
}

TEST(SQLLiteralWriting, TimesWriteSecondsAndMillisecondsOnlyWhenNeeded) {
    // Seconds appear when seconds or milliseconds are not zero, milliseconds only when they are
    // not zero themselves. Half a second past 09:05 must therefore carry ":00" before ".500", as
    // the reader refuses a fraction straight after the minutes. On the 12-hour clock hour 0
    // becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM. A date in the value is ignored.
    struct Case {
        bool use24;
        double dt;
        const char* text;
    } cases[] = {
        {true, T(9, 5, 0, 0), "09:05"},
        {true, T(9, 5, 7, 0), "09:05:07"},
        {true, T(9, 5, 7, 250), "09:05:07.250"},
        {true, T(9, 5, 7, 5), "09:05:07.005"},
        // Milliseconds with zero seconds keep both.
        {true, T(9, 5, 0, 500), "09:05:00.500"},
        {true, T(0, 0, 0, 1), "00:00:00.001"},
        {true, T(23, 59, 59, 999), "23:59:59.999"},
        {true, D(2024, 3, 7) + T(13, 15, 0, 0), "13:15"},
        {false, T(0, 30, 0, 0), "12:30 AM"},
        {false, T(13, 15, 0, 0), "01:15 PM"},
        {false, T(12, 0, 0, 0), "12:00 PM"},
        {false, T(11, 59, 30, 0), "11:59:30 AM"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeToSQLText(c.use24, c.dt), c.text) << c.text;
}

TEST(SQLLiteralWriting, TimestampsJoinDateAndTimeFromOneRounding) {
    EXPECT_EQ(TimestampToSQLText(true, DT(2024, 3, 7, 10, 0, 0, 0)), "2024-03-07 10:00");
    EXPECT_EQ(TimestampToSQLText(true, DT(2024, 3, 7, 10, 0, 1, 20)), "2024-03-07 10:00:01.020");
    EXPECT_EQ(TimestampToSQLText(false, DT(2024, 3, 7, 0, 5, 0, 0)), "2024-03-07 12:05 AM");
    // 0.4 ms before midnight rounds to the next day's midnight, date included.
    const double almost = D(2024, 12, 31) + (86400000.0 - 0.4) / 86400000.0;
    // Rounding to whole milliseconds gives 86400000, a full day. If date and time were rounded
    // separately, the text could pair the old date with 00:00 and be a day off.
    EXPECT_EQ(TimestampToSQLText(true, almost), "2025-01-01 00:00");
    // A negative value with a time: the day must stay the 29th and the time must not run backwards
    // to 18:00.
    EXPECT_EQ(TimestampToSQLText(true, DT(1899, 12, 29, 6, 0, 0, 0)), "1899-12-29 06:00");
}

TEST(SQLLiteralWriting, BooleansAndNumbers) {
    EXPECT_EQ(BooleanToSQLText(true), "True");
    EXPECT_EQ(BooleanToSQLText(false), "False");
    EXPECT_EQ(FloatToSQLText(1.5), "1.5");
    EXPECT_EQ(FloatToSQLText(-1234567.25), "-1234567.25");
    EXPECT_EQ(FloatToSQLText(1.5e20), "1.5E20");
    // Currency is an integer count of ten-thousandths: 123450000 / 10000 = 12345, and trailing
    // zeros are dropped along with the point. The 5 two lines below is 0.0005, the smallest step
    // the type can hold.
    EXPECT_EQ(CurrencyToSQLText(123450000), "12345");
    EXPECT_EQ(CurrencyToSQLText(-123456), "-12.3456");
    EXPECT_EQ(CurrencyToSQLText(5), "0.0005");
}

TEST(SQLLiteralWriting, NumbersUseThePointWhateverTheSettingsHold) {
    LiteralFormatGuard guard;
    // SQL text is independent of the user's locale, so every pass expects the same strings
    // although the current settings differ.
    for (char sep : {',', '.', '\''}) {
        TKXDBFormatSettings s = GermanFormatSettings();
        s.DecimalSeparator = sep;
        // Keeps the two separators different. In the passes for ',' and the apostrophe, the point
        // becomes the thousand separator, so a reader that followed the settings could not take
        // "1.5" as one and a half.
        s.ThousandSeparator = sep == '.' ? ',' : '.';
        SetCurrentFormatSettings(s);
        EXPECT_EQ(FloatToSQLText(1.5), "1.5") << sep;
        EXPECT_EQ(FloatToSQLText(0.00001), "1E-5") << sep;
        EXPECT_EQ(CurrencyToSQLText(15000), "1.5") << sep;
        EXPECT_DOUBLE_EQ(SQLTextToFloat("1.5"), 1.5) << sep;
        EXPECT_EQ(SQLTextToCurrency("1.5"), 15000) << sep;
    }
}

// Reading -------------------------------------------------------------------

TEST(SQLLiteralReading, Dates) {
    // Month and day may lack their leading zero when read, although the writer pads them. The
    // table also holds both ends of the year range, a leap day and day 0.
    struct Good {
        const char* text;
        double dt;
    } good[] = {
        {"2024-03-07", D(2024, 3, 7)}, {"2024-2-3", D(2024, 2, 3)},   {"2024-02-03", D(2024, 2, 3)},
        {"1-1-1", D(1, 1, 1)},         {"9999-12-31", D(9999, 12, 31)}, {"2024-02-29", D(2024, 2, 29)},
        {"1899-12-30", 0.0},
    };
    for (const Good& g : good) EXPECT_EQ(SQLTextToDate(g.text), g.dt) << g.text;

    // The whole text must be a date: blanks, a sign, a fourth part or a missing part are refused.
    // Parts in the right form must also exist in the calendar, so 2023-02-29 fails while
    // 2024-02-29 is accepted above. The eleven-digit year does not fit 32 bits and must be
    // refused, not wrapped into some valid year.
    for (const char* bad : {"2024/02/03", "2024-02", "2024-02-30", "2023-02-29", "0-01-01",
                            "10000-01-01", "2024-13-01", "2024-00-10", "", "2024--03",
                            "2024-03-07 ", " 2024-03-07", "+2024-03-07", "2024-03-07-01",
                            "2024-3-x", "99999999999-01-01"}) {
        // The message quotes the input as given, blanks included, so the empty text yields '' in
        // quotes.
        EXPECT_EQ(ConvertMessage([&] { SQLTextToDate(bad); }),
                  std::string("'") + bad + "' is not a valid date");
    }
}

TEST(SQLLiteralReading, Times) {
    // The digits after the point are a count of milliseconds, not a decimal fraction: ".5" is 5 ms
    // and half a second has to be ".500". That is why the writer pads to three digits. AM and PM
    // are accepted in either case, before or after the time, and blanks around the text are
    // ignored, unlike for dates.
    struct Good {
        const char* text;
        double dt;
    } good[] = {
        {"9:5", T(9, 5, 0, 0)},           {"09:05", T(9, 5, 0, 0)},
        {"09:05:07", T(9, 5, 7, 0)},      {"09:05:07.250", T(9, 5, 7, 250)},
        {"09:05:07.005", T(9, 5, 7, 5)},  {"09:05:00.500", T(9, 5, 0, 500)},
        {"09:05:07.5", T(9, 5, 7, 5)},    // milliseconds are a plain number
        {"12:30 AM", T(0, 30, 0, 0)},     {"12:30 PM", T(12, 30, 0, 0)},
        {"1:15 pm", T(13, 15, 0, 0)},     {"AM 11:00", T(11, 0, 0, 0)},
        {"23:59:59.999", T(23, 59, 59, 999)},
        {" 10:00 ", T(10, 0, 0, 0)},
    };
    for (const Good& g : good) EXPECT_EQ(SQLTextToTime(g.text), g.dt) << g.text;

    // Hours and minutes are both required, and milliseconds need seconds before them. ".1000"
    // fails because 1000 ms is out of range, "13:00 PM" because a 12-hour marker does not go with
    // hour 13, and 24:00 is not taken as the end of the day.
    for (const char* bad : {"25:00", "24:00", "10:60", "10:00:60", "10:00:00.1000", "10", "",
                            "10:", ":10", "10:00:", "10-00", "1:15 xm", "13:00 PM", "10:00.5",
                            "10:00:00.", "a:b"}) {
        EXPECT_EQ(ConvertMessage([&] { SQLTextToTime(bad); }),
                  std::string("'") + bad + "' is not a valid time");
    }
}

TEST(SQLLiteralReading, Timestamps) {
    EXPECT_EQ(SQLTextToTimestamp("2024-03-07 10:00"), DT(2024, 3, 7, 10, 0, 0, 0));
    // The AM/PM marker brings a second blank into the text, which must stay with the time. The
    // ".5" is again 5 ms, and 1 PM becomes hour 13.
    EXPECT_EQ(SQLTextToTimestamp("2024-03-07 1:15:30.5 PM"), DT(2024, 3, 7, 13, 15, 30, 5));
    // Either half may stand alone: a time without a date falls on day 0, and a date without a time
    // means midnight.
    EXPECT_EQ(SQLTextToTimestamp("10:00"), T(10, 0, 0, 0));
    EXPECT_EQ(SQLTextToTimestamp("2024-03-07"), D(2024, 3, 7));
    // Before 1899-12-30 the time still counts forward within its day.
    EXPECT_EQ(DateToSQLText(SQLTextToTimestamp("1899-12-29 06:00")), "1899-12-29");
    EXPECT_EQ(TimestampToSQLText(true, SQLTextToTimestamp("1899-12-29 06:00")), "1899-12-29 06:00");

    // A bad half makes the whole text fail, and the message names the full timestamp, not just the
    // date or time part. A date followed by a lone blank is refused too, since the blank announces
    // a time.
    for (const char* bad : {"2024-03-07 25:00", "2024-02-30 10:00", "2024-03-07x", "10:61", "",
                            "2024-03-07 "}) {
        EXPECT_EQ(ConvertMessage([&] { SQLTextToTimestamp(bad); }),
                  std::string("'") + bad + "' is not a valid date and time");
    }
}

TEST(SQLLiteralReading, Booleans) {
    EXPECT_TRUE(SQLTextToBoolean("true"));
    EXPECT_TRUE(SQLTextToBoolean("TRUE"));
    EXPECT_FALSE(SQLTextToBoolean("False"));
    // Case is ignored but nothing else is: surrounding blanks, abbreviations and numbers are
    // refused.
    for (const char* bad : {"yes", " TRUE", "TRUE ", "1", "", "T"}) {
        EXPECT_EQ(ConvertMessage([&] { SQLTextToBoolean(bad); }),
                  std::string("'") + bad + "' is not a valid boolean");
    }
}

TEST(SQLLiteralReading, NumbersRefuseOtherTexts) {
    LiteralFormatGuard guard;
    // Fixed settings make the refusals independent of what the process started with. "1,5" and "1
    // 000" show that no thousand separator and no decimal comma is accepted.
    SetCurrentFormatSettings(AnsiFormatSettings());
    for (const char* bad : {"", "1,5", "1.5.1", "abc", "1e", "--1", "1 000"}) {
        EXPECT_THROW(SQLTextToFloat(bad), EKXDBConvertError) << bad;
        EXPECT_THROW(SQLTextToCurrency(bad), EKXDBConvertError) << bad;
    }
    // Times 10000 this is 9223372036854780000, above the 64-bit maximum of 9223372036854775807, so
    // it must throw. The value in the next line scales to exactly that maximum and is still
    // accepted.
    EXPECT_THROW(SQLTextToCurrency("922337203685478"), EKXDBConvertError);
    EXPECT_EQ(SQLTextToCurrency("922337203685477.5807"), INT64_MAX);
}

TEST(SQLLiteralReading, ConvertErrorFillsEveryPlaceholder) {
    // One argument serves all "%s" placeholders, while a lone percent sign is kept as it is.
    EXPECT_EQ(ConvertMessage([] { RaiseConvertError("'%s' or '%s'", "x"); }), "'x' or 'x'");
    EXPECT_EQ(ConvertMessage([] { RaiseConvertError("100%", "x"); }), "100%");
}

// Round trips ----------------------------------------------------------------

// Each literal is read and written again with every separator setting; the
// text must come back unchanged.
TEST(SQLLiteralRoundTrip, EveryTypeGivesTheSameTextWhateverTheDecimalSeparator) {
    LiteralFormatGuard guard;
    // The float texts sit at the limits of the format: 0.0001 is still plain but 1E-5 is not, and
    // fifteen digits before the point are plain while sixteen switch to an exponent. The value
    // near 1.8E308 lies just under the largest double; rounding that largest double up to fifteen
    // digits would give 1.79769313486232E308, which no longer fits. The currency texts include
    // both ends of the 64-bit range.
    struct Literal {
        const char* type;
        const char* text;
    } literals[] = {
        {"date", "2024-03-07"},
        {"date", "0050-01-01"},
        {"date", "1899-12-30"},
        {"date", "1600-02-29"},
        {"time", "09:05"},
        {"time", "09:05:07"},
        {"time", "09:05:07.250"},
        {"time", "09:05:00.500"},
        {"time", "23:59:59.999"},
        {"timestamp", "2024-03-07 10:00"},
        {"timestamp", "2024-03-07 00:00:00.001"},
        {"timestamp", "1899-12-29 06:00"},
        {"timestamp", "9999-12-31 23:59:59.999"},
        {"boolean", "True"},
        {"boolean", "False"},
        {"float", "1.5"},
        {"float", "-0.001"},
        {"float", "0.0001"},
        {"float", "1E-5"},
        {"float", "123456789012345"},
        {"float", "1.23456789012345E15"},
        {"float", "0.333333333333333"},
        {"float", "-1.7976931348623E308"},
        {"float", "0"},
        {"currency", "0"},
        {"currency", "1.5"},
        {"currency", "-12.3456"},
        {"currency", "922337203685477.5807"},
        {"currency", "-922337203685477.5808"},
    };
    // Picks the reader and writer pair by the type name. Any name not compared here is treated as
    // currency, so a new type needs its own branch before the last line.
    auto roundTrip = [](const std::string& type, const std::string& text) -> std::string {
        if (type == "date") return DateToSQLText(SQLTextToDate(text));
        if (type == "time") return TimeToSQLText(true, SQLTextToTime(text));
        if (type == "timestamp") return TimestampToSQLText(true, SQLTextToTimestamp(text));
        if (type == "boolean") return BooleanToSQLText(SQLTextToBoolean(text));
        if (type == "float") return FloatToSQLText(SQLTextToFloat(text));
        return CurrencyToSQLText(SQLTextToCurrency(text));
    };
    std::vector<TKXDBFormatSettings> settings = {GermanFormatSettings(), AnsiFormatSettings()};
    TKXDBFormatSettings odd = GermanFormatSettings();
    // A slash as decimal separator and a blank as thousand separator occur in none of the literals
    // as such, so a writer that used the current settings would show at once.
    odd.DecimalSeparator = '/';
    odd.ThousandSeparator = ' ';
    settings.push_back(odd);
    for (const TKXDBFormatSettings& s : settings) {
        SetCurrentFormatSettings(s);
        for (const Literal& l : literals)
            EXPECT_EQ(roundTrip(l.type, l.text), l.text)
                << l.type << " with decimal separator '" << s.DecimalSeparator << "'";
    }
}

// Locale string list -----------------------------------------------------------

TEST(LocaleStringList, FindsCaseInsensitivelyAndIgnoresDuplicates) {
    // A new list has locale 0 and ignores case, so "birne" sorts after "Apfel" although it was
    // added first.
    TKXDBLocaleStringList list;
    EXPECT_EQ(list.LocaleID(), 0);
    list.Add("birne");
    list.Add("Apfel");
    int index = -1;
    EXPECT_TRUE(list.Find("APFEL", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list.Find("BIRNE", index));
    EXPECT_EQ(index, 1);
    // Adding an equal text changes nothing and returns the index of the item already there.
    EXPECT_EQ(list.Add("apfel"), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Apfel");  // the first spelling stays

    // Not found: the insertion place.
    EXPECT_FALSE(list.Find("Banane", index));
    // On a miss the index is where the text would have to go to keep the order: "Banane" between
    // Apfel and birne, "Zitrone" at Count(), "Aal" at 0. IndexOf reports the same miss as -1.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("Zitrone", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find("Aal", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.IndexOf("Zitrone"), -1);
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("BIRNE"), 0);
    EXPECT_THROW(list.Strings(5), std::out_of_range);
}

TEST(LocaleStringList, WildcardItemsMatchEveryTextWithTheirPrefix) {
    TKXDBLocaleStringList list;
    // A trailing star makes the item stand for its prefix; the star may also stand for nothing, so
    // "Sch" itself matches. "Sc" is shorter than the prefix and does not.
    for (const char* item : {"Haus", "Sch*", "und", "der"}) list.Add(item);
    int index = -1;
    for (const char* text : {"Schule", "Sch", "SCHNEE", "schule"}) {
        EXPECT_TRUE(list.FindWithWildcards(text, index)) << text;
        EXPECT_EQ(list.Strings(index), "Sch*") << text;
    }
    EXPECT_FALSE(list.FindWithWildcards("Sc", index));
    EXPECT_TRUE(list.FindWithWildcards("UND", index));
    EXPECT_EQ(list.Strings(index), "und");
    EXPECT_FALSE(list.Find("Schule", index));  // without wildcards "Sch*" is a plain text

    TKXDBLocaleStringList all;
    all.Add("*");
    EXPECT_TRUE(all.FindWithWildcards("anything", index));
}

TEST(LocaleStringList, FindPrefixGivesTheFirstOfSeveralMatches) {
    TKXDBLocaleStringList list;
    for (const char* item : {"Schaf", "Schule", "Schuh", "Schulter", "Tisch", "Abend"}) list.Add(item);
    // Abend, Schaf, Schuh, Schule, Schulter, Tisch
    int index = 0;
    // The last argument is the number of characters compared, and index is both input and output:
    // the search starts there and the result is returned in it. Both Schuh and the two words after
    // it match "SCHU"; the first in sort order wins.
    EXPECT_TRUE(list.FindPrefix("SCHU", index, 4));
    EXPECT_EQ(list.Strings(index), "Schuh");
    index = 0;
    EXPECT_TRUE(list.FindPrefix("schul", index, 5));
    EXPECT_EQ(list.Strings(index), "Schule");
    // The search starts at the given index.
    index = 4;
    // Schaf stands at 1, before the starting point, so it is not found and the index stays at 4.
    // Callers that want the whole list must set the index to 0 before each search, as the other
    // cases do.
    EXPECT_FALSE(list.FindPrefix("Schaf", index, 5));
    EXPECT_EQ(index, 4);
    index = 0;
    EXPECT_FALSE(list.FindPrefix("Sche", index, 4));
    // After a miss the index points to the first item behind the prefix: "Sche" would stand
    // between Schaf and Schuh.
    EXPECT_EQ(list.Strings(index), "Schuh");
}

TEST(LocaleStringList, ChangingTheLocaleSortsAgain) {
    TKXDBLocaleStringList list;
    // Byte order puts the umlaut after z; German order puts it with a.
    for (const char* item : {"Zebra", "\xC4rger", "Apfel", "Birne"}) list.Add(item);
    EXPECT_EQ(list.Strings(3), "\xC4rger");
    // The order depends on the locale, so items must be sorted again when it changes; lookups that
    // rely on the order would otherwise miss items that are present.
    list.SetLocaleID(KXDB_GERMAN_LOCALE);
    EXPECT_EQ(list.LocaleID(), KXDB_GERMAN_LOCALE);
    EXPECT_EQ(list.Strings(0), "Apfel");
    EXPECT_EQ(list.Strings(1), "\xC4rger");
    int index = -1;
    // The bytes C4 and E4 are the upper and lower case of one umlaut in the single-byte Western
    // code page, so case is ignored beyond ASCII as well.
    EXPECT_TRUE(list.Find("\xE4RGER", index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(list.Find("Zebra", index));
    EXPECT_EQ(index, 3);
}

TEST(LocaleStringList, SortOrdersItemsAndDropsEqualOnes) {
    TKXDBLocaleStringList list;
    for (const char* item : {"M\xFCller", "Muller", "Meier"}) list.Add(item);
    EXPECT_EQ(list.Count(), 3);  // byte order: all different
    list.SetLocaleID(KXDB_GERMAN_LOCALE);  // diacritics are ignored: two are equal
    // Sorting again under the new locale must also merge items that have become equal, here Müller
    // and Muller, or the list would hold duplicates. ASSERT stops the test before an index is used
    // on a list of unexpected size.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Meier");
}

}  // namespace sql_literals_test
}  // namespace
}  // namespace kxdb
