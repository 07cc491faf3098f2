/*
 * Pins down how dates, times and timestamps move between three forms: text, a double counting days
 * from 1899-12-30 with the time as fraction, and the engine's own day and millisecond numbers.
 * Expected values are mostly built with small helpers on top of the encoding functions, so the
 * calendar tests come first and the parsing, formatting, buffer and locale tests lean on them. The
 * engine clock and the current format settings outlive a single test; whatever changes them has to
 * put them back, for which two scope objects exist. Conversions that throw are compared by
 * message, those that return a bool by result and by what they leave in the buffer.
 */
#include "engine/base/datetime_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <functional>
#include <string>

#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "engine/base/format_settings.h"

namespace kxdb {
namespace {
namespace datetime_text_test {

// The expectation sits inside the helper, so a mistyped date in a test shows up with its parts
// instead of quietly becoming 0, the valid value of 1899-12-30.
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

// Adding date and time would be wrong before 1899-12-30, where the time counts away from zero:
// 1899-12-29 06:00 is -1.25, not -0.75. ComposeDateTime takes care of the sign.
double DT(int y, int m, int d, int h, int n, int s, int ms) {
    return ComposeDateTime(D(y, m, d), T(h, n, s, ms));
}

// Fixes "now" for one test and gives the system clock back afterwards.
class FixedClock {
public:
    explicit FixedClock(double now) {
        // Captures the value, not the object, so the stored function holds no reference to this
        // instance.
        SetEngineClock([now] { return now; });
    }
    // An empty function selects the system clock. An outer FixedClock is not reinstated, so
    // nesting two of them would leave the outer scope on system time.
    ~FixedClock() { SetEngineClock({}); }
};

// Copies the current settings on entry and puts them back on exit, also when an ASSERT returns
// early or an exception leaves the test. Declare it before the first SetCurrentFormatSettings, or
// it saves the changed settings.
class FormatSettingsGuard {
public:
    FormatSettingsGuard() : saved_(CurrentFormatSettings()) {}
    ~FormatSettingsGuard() { SetCurrentFormatSettings(saved_); }

private:
    TKXDBFormatSettings saved_;
};

// Turns a conversion error into a comparable string. Other exception types pass through and fail
// the test, and the text for "no error" matches none of the expected messages, so a missing throw
// is noticed too.
std::string ConvertMessage(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EKXDBConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

// Calendar and encodings ------------------------------------------------------

TEST(Calendar, EncodeAndDecodeDates) {
    struct Case {
        int y, m, d;
        bool valid;
    } cases[] = {
        {1, 1, 1, true},      {9999, 12, 31, true}, {2024, 2, 29, true},  {2000, 2, 29, true},
        {1900, 2, 29, false}, {2023, 2, 29, false}, {2024, 4, 31, false}, {2024, 13, 1, false},
        {2024, 0, 1, false},  {2024, 1, 0, false},  {0, 12, 31, false},   {10000, 1, 1, false},
        {1582, 10, 10, true},  // no calendar switch: the Gregorian rules run back to year 1
    };
    for (const Case& c : cases) {
        double dt = 0;
        ASSERT_EQ(TryEncodeDate(c.y, c.m, c.d, dt), c.valid) << c.y << "-" << c.m << "-" << c.d;
        // A refused date leaves nothing to decode, so the round trip is for valid rows.
        if (!c.valid) continue;
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(DecodeDate(dt, y, m, d));
        // Packs the three parts into one number, 2024-02-29 becoming 20240229, so a single
        // comparison covers them and a failure still reads as a date.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    // Every day of a 400-year cycle decodes to the date it was made from.
    double previous = D(1999, 12, 31);
    for (int y = 2000; y < 2400; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                const double dt = D(y, m, d);
                // Whole days are exact in a double, so plain equality is right. Starting from
                // 1999-12-31 checks the first day as well, and stopping at the first gap avoids a
                // failure for each later day.
                ASSERT_EQ(dt, previous + 1) << y << "-" << m << "-" << d;
                previous = dt;
            }
}

TEST(Calendar, EngineEncodings) {
    // Day number 1 is 0001-01-01, and the double's zero day, 1899-12-30, has number 693594. That
    // offset links the two counts: 0001-01-01 as a double is 1 - 693594 = -693593.
    EXPECT_EQ(DateTimeToDayNumber(0.0), 693594);
    EXPECT_EQ(DateTimeToDayNumber(D(1, 1, 1)), 1);
    EXPECT_EQ(DateTimeToDayNumber(D(9999, 12, 31)), 3652059);
    EXPECT_EQ(DayNumberToDateTime(1), D(1, 1, 1));
    // 13 h = 46800000, 5 min = 300000, 7 s = 7000, plus 250 gives 47107250 milliseconds since
    // midnight.
    EXPECT_EQ(DateTimeToTimeMSecs(T(13, 5, 7, 250)), 47107250);
    EXPECT_EQ(TimeMSecsToDateTime(47107250), T(13, 5, 7, 250));

    const double ts = DT(2024, 3, 7, 13, 5, 7, 250);
    const double ms = DateTimeToTimestampMSecs(ts);
    // A timestamp is the day number times the milliseconds of a day plus the time. The result is a
    // whole number far below 2^53, so the double holds it exactly and equality is fair.
    EXPECT_EQ(ms, (693594.0 + D(2024, 3, 7)) * 86400000.0 + 47107250.0);
    EXPECT_EQ(TimestampMSecsToDateTime(ms), ts);

    // Before 1899-12-30 the day is the part before the point, the time the
    // distance from it.
    std::int32_t day = 0, msecs = 0;
    // -1.25 splits into day -1 and a distance of 0.25: 693594 - 1 = 693593, and a quarter day is
    // 21600000 ms. Rounding down instead would give day -2 and 18 hours.
    DateTimeToDayAndMSecs(-1.25, day, msecs);
    EXPECT_EQ(day, 693593);
    EXPECT_EQ(msecs, 21600000);
    EXPECT_EQ(DT(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_EQ(TimestampMSecsToDateTime(693593.0 * 86400000.0 + 21600000.0), -1.25);

    // A time that rounds up to midnight moves to the next day.
    DateTimeToDayAndMSecs(D(2024, 3, 7) + (86400000.0 - 0.2) / 86400000.0, day, msecs);
    EXPECT_EQ(day, DateTimeToDayNumber(D(2024, 3, 8)));
    EXPECT_EQ(msecs, 0);
}

TEST(Calendar, ISOWeeksAtYearEnds) {
    // Days count from Monday = 1 to Sunday = 7. The rows sit around New Year, where a date can
    // belong to the week count of the neighbouring year: 2021-01-01 is a Friday in week 53 of
    // 2020, 2024-12-31 a Tuesday in week 1 of 2025.
    struct Case {
        int y, m, d;
        int week, dayOfWeek;
    } cases[] = {
        {2021, 1, 1, 53, 5},   {2021, 1, 3, 53, 7},   {2021, 1, 4, 1, 1},    {2024, 12, 31, 1, 2},
        {2024, 12, 29, 52, 7}, {2024, 12, 30, 1, 1},  {2020, 12, 31, 53, 4}, {2026, 1, 1, 1, 4},
        {2027, 1, 1, 53, 5},   {2008, 12, 29, 1, 1},  {2009, 12, 31, 53, 4}, {2010, 1, 3, 53, 7},
        {2010, 1, 4, 1, 1},    {2005, 1, 2, 53, 7},   {2005, 12, 31, 52, 6}, {2006, 1, 1, 52, 7},
        {2024, 3, 7, 10, 4},   {1899, 12, 30, 52, 6}, {1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // The large fraction matters most for negative values: 0001-01-01 becomes -693593.99, and
        // rounding down would land on the day before. The day has to be the part before the point.
        const double dt = ComposeDateTime(D(c.y, c.m, c.d), 0.99);  // the time of day does not matter
        EXPECT_EQ(ISOWeekNumber(dt), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(ISODayOfWeek(dt), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
    }
    // Week one is the week holding January 4, so its Monday may fall in the old year: 2020-01-01
    // is a Wednesday, hence 2019-12-30. In 2018 January 1 is itself a Monday.
    EXPECT_EQ(ISOWeekOneStart(2021), D(2021, 1, 4));
    EXPECT_EQ(ISOWeekOneStart(2020), D(2019, 12, 30));
    EXPECT_EQ(ISOWeekOneStart(2026), D(2025, 12, 29));
    EXPECT_EQ(ISOWeekOneStart(2018), D(2018, 1, 1));
}

TEST(Calendar, DayOfYear) {
    EXPECT_EQ(DayOfYearNumber(D(2024, 1, 1)), 1);
    // 31 + 29 + 1 = 61 in a leap year and 60 otherwise, so the pair shows that the leap day is
    // counted.
    EXPECT_EQ(DayOfYearNumber(D(2024, 3, 1)), 61);
    EXPECT_EQ(DayOfYearNumber(D(2023, 3, 1)), 60);
    EXPECT_EQ(DayOfYearNumber(D(2024, 12, 31)), 366);
}

TEST(Calendar, MillisecondCounts) {
    // Each function returns what is left after the larger units are taken out, not a total. A year
    // here is a flat 365 days, so 366 days give 1 year and 1 day. Negative counts are cut toward
    // zero and each nonzero part carries the sign: minus 2 days and 1500 ms gives -2, -1 and -500,
    // not -3 days with a positive rest. The LL suffixes keep the products out of 32-bit
    // arithmetic.
    struct Case {
        std::int64_t ms;
        std::int64_t years, days, hours, mins, secs, msecs;
    } cases[] = {
        {365LL * 86400000, 1, 0, 0, 0, 0, 0},
        {1234, 0, 0, 0, 0, 1, 234},
        {366LL * 86400000 + 3 * 3600000 + 4 * 60000 + 5 * 1000 + 6, 1, 1, 3, 4, 5, 6},
        {-(2 * 86400000LL + 1500), 0, -2, 0, 0, -1, -500},
        {0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YearsFromMSecs(c.ms), c.years) << c.ms;
        EXPECT_EQ(DaysFromMSecs(c.ms), c.days) << c.ms;
        EXPECT_EQ(HoursFromMSecs(c.ms), c.hours) << c.ms;
        EXPECT_EQ(MinsFromMSecs(c.ms), c.mins) << c.ms;
        EXPECT_EQ(SecsFromMSecs(c.ms), c.secs) << c.ms;
        EXPECT_EQ(MSecsFromMSecs(c.ms), c.msecs) << c.ms;
    }
}

TEST(EngineClock, InjectedClockDrivesTodayAndTheYear) {
    {
        // The inner block ends the fixed clock, so the checks below it run on system time.
        FixedClock clock(DT(2026, 5, 4, 15, 30, 0, 0));
        EXPECT_EQ(EngineNow(), DT(2026, 5, 4, 15, 30, 0, 0));
        EXPECT_EQ(EngineToday(), D(2026, 5, 4));
        EXPECT_EQ(CurrentYear(), 2026);
    }
    // The system clock again: some year of this era.
    EXPECT_GE(CurrentYear(), 2024);
    EXPECT_EQ(EngineToday(), std::trunc(EngineToday()));
}

// The system clock in local time follows a time zone set anew at once, even
// within the same second (the local date and time of a second are kept).
TEST(EngineClock, SystemClockFollowsATimeZoneSetAnewWithinTheSecond) {
    const char* saved = std::getenv("TZ");
    // A copy is needed because setenv may invalidate the text getenv returned. Afterwards the
    // pointer serves just to tell an unset variable from an empty one.
    const std::string previous = saved != nullptr ? saved : "";
    const auto zone = [](const char* tz) {
        // tzset makes the C library take over the changed variable before the clock is read.
        setenv("TZ", tz, 1);
        tzset();
        return EngineNow();
    };
    // POSIX zone strings count the offset westward, so "XYZ-5" is five hours ahead of UTC and
    // "ABC+3" three hours behind.
    struct Case {
        const char* tz;
        double hoursAheadOfUtc;
    };
    // Equal names with another offset, and back to a zone used before.
    const Case cases[] = {{"XYZ-5", 5}, {"XYZ-6", 6}, {"ABC+3", -3}, {"UTC0", 0}, {"XYZ-5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        // Reading UTC directly before the zone under test puts a zone change between two reads
        // that normally share a second, which is where a kept local time could be stale.
        const double utc = zone("UTC0");
        const double local = zone(c.tz);
        // Days times 24 gives hours. The tolerance of 0.01 h is 36 seconds, ample for the time
        // between the reads yet far below a wrong offset.
        EXPECT_NEAR((local - utc) * 24.0, c.hoursAheadOfUtc, 0.01);
    }
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Dates and times with formats -------------------------------------------------------

TEST(FormattedDates, TwoDigitYearsUseTheWindowAroundTheInjectedYear) {
    // One- and two-digit years fall into the hundred years that begin 50 years before the clock's
    // year. With 2026 that is 1976 to 2075, so 76 gives 1976 and 75 gives 2075; with 2099 the
    // window is 2049 to 2148 and 48 gives 2148.
    struct Case {
        int clockYear;
        const char* text;
        int year;
    } cases[] = {
        {2026, "3.7.25", 2025}, {2026, "3.7.76", 1976}, {2026, "3.7.75", 2075},
        {2026, "3.7.00", 2000}, {2026, "3.7.99", 1999}, {2026, "3.7.5", 2005},
        {2000, "3.7.49", 2049}, {2000, "3.7.50", 1950}, {2099, "3.7.48", 2148},
        {2026, "3.7.025", 25},  // three characters: the year as written
        {2026, "3.7.2025", 2025},
    };
    for (const Case& c : cases) {
        FixedClock clock(D(c.clockYear, 6, 15));
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(DecodeDate(ParseDateWithFormat(c.text, "dd.mm.yy"), y, m, d)) << c.text;
        EXPECT_EQ(y, c.year) << c.text << " in " << c.clockYear;
        // 703 is July 3: the choice of century must not disturb month and day.
        EXPECT_EQ(m * 100 + d, 703) << c.text;
    }
}

TEST(FormattedDates, FormatsNameThePartsAndTheSeparator) {
    FixedClock clock(D(2026, 1, 1));
    // The letters set the order of the parts, not their width: "y.m.d" takes a four-digit year and
    // one-digit month and day.
    struct Case {
        const char* text;
        const char* format;
        double dt;
    } cases[] = {
        {"2025-07-03", "yyyy-mm-dd", D(2025, 7, 3)},
        {"07/03/2025", "MM/DD/YYYY", D(2025, 7, 3)},
        {"2025.7.3", "y.m.d", D(2025, 7, 3)},
        {"3-7-2025", "dd - mm - yyyy", D(2025, 7, 3)},  // blanks in the format are ignored
        {"3.7.2025.9", "dd.mm.yyyy", D(2025, 7, 3)},  // the rest after three parts is not read
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDateWithFormat(c.text, c.format), c.dt) << c.text;

    // Covers parts out of range, a missing part, stray characters before and after the digits, a
    // leading separator, empty text and a separator other than the format's. The message quotes
    // the input in full.
    for (const char* bad : {"2025-13-01", "2025-02-30", "2025-07", "x-07-03", "2025-07-03x",
                            "-5-07-03", "", "2025/07/03"}) {
        EXPECT_EQ(ConvertMessage([&] { ParseDateWithFormat(bad, "yyyy-mm-dd"); }),
                  std::string("'") + bad + "' is not a valid date");
    }
    // A format without a day never gives a date.
    EXPECT_THROW(ParseDateWithFormat("07/2025", "mm/yyyy"), EKXDBConvertError);
}

TEST(FormattedDates, ASlashReadsWhatFormattingWritesForIt) {
    // Formatting writes the settings' separators for "/" and ":"; reading
    // with the same format takes them back, and the slash itself still reads.
    TKXDBFormatSettings settings = CurrentFormatSettings();
    const TKXDBFormatSettings saved = settings;
    // Separators unlike the ones in the patterns, so that a literal "/" or ":" in the output would
    // be noticed.
    settings.DateSeparator = '.';
    settings.TimeSeparator = '-';
    SetCurrentFormatSettings(settings);
    const double dt = DT(2020, 2, 29, 23, 59, 58, 0);
    const std::string date = FormatDateTime("dd/mm/yyyy", dt);
    const std::string time = FormatDateTime("hh:nn:ss", dt);
    EXPECT_EQ(date, "29.02.2020");
    EXPECT_EQ(time, "23-59-58");
    EXPECT_EQ(ParseDateWithFormat(date, "dd/mm/yyyy"), D(2020, 2, 29));
    EXPECT_EQ(ParseDateWithFormat("29/02/2020", "dd/mm/yyyy"), D(2020, 2, 29));
    // The formatted halves joined by one blank must read back to the same moment.
    EXPECT_EQ(ParseTimestampWithFormat(date + " " + time, "dd/mm/yyyy", "hh:nn:ss"), dt);
    EXPECT_EQ(ParseTimeWithFormat("23:59:58", "hh:nn:ss"), ParseTimeWithFormat(time, "hh:nn:ss"));
    SetCurrentFormatSettings(saved);
}

TEST(FormattedTimes, PartsTwelveHourClockAndMilliseconds) {
    // With a marker, 12 am is hour 0 and 12 pm stays 12. Digits after the point are a count of
    // milliseconds, not a decimal fraction, so ".4" is 4 ms and ".400" is 400 ms. "mm" means
    // minutes even when it comes before the hours.
    struct Case {
        const char* text;
        const char* format;
        double dt;
    } cases[] = {
        {"12:05 am", "hh:mm ampm", T(0, 5, 0, 0)},
        {"1:05 PM", "hh:mm ampm", T(13, 5, 0, 0)},
        {"12:05 PM", "hh:mm am/pm", T(12, 5, 0, 0)},
        {"11:59 pm", "h:m AMPM", T(23, 59, 0, 0)},
        {"10:20:30.400", "hh:mm:ss.zzz", T(10, 20, 30, 400)},
        {"10:20:30.4", "hh:mm:ss.zzz", T(10, 20, 30, 4)},
        {"10:20:30", "hh:mm:ss", T(10, 20, 30, 0)},
        {"10.20", "hh.mm", T(10, 20, 0, 0)},
        {"10:20", "hh:mm", T(10, 20, 0, 0)},
        {"20:10", "mm:hh", T(10, 20, 0, 0)},
        {"13:20", "HH:MM", T(13, 20, 0, 0)},
        // "n" names the minutes as in the formatting patterns.
        {"10:20", "hh:nn", T(10, 20, 0, 0)},
        {"10:20:30", "hh:nn:ss", T(10, 20, 30, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTimeWithFormat(c.text, c.format), c.dt) << c.text << " / " << c.format;

    // Refused are values out of range, including 1000 ms, parts the format asks for but the text
    // lacks, a marker the format does not mention, and an hour above 12 together with a marker.
    struct Bad {
        const char* text;
        const char* format;
    } bad[] = {
        {"25:00", "hh:mm"},     {"10:60", "hh:mm"},          {"10", "hh:mm"},
        {"10:20", "hh:mm:ss"},  {"1:05 PM", "hh:mm"},        {"13:05 PM", "hh:mm ampm"},
        {"aa:bb", "hh:mm"},     {"10:20:30.1000", "hh:mm:ss.zzz"}, {"", "hh:mm"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(ConvertMessage([&] { ParseTimeWithFormat(b.text, b.format); }),
                  std::string("'") + b.text + "' is not a valid time")
            << b.format;
    }
}

TEST(FormattedTimestamps, DateAndTimeSplitAtTheFirstBlank) {
    FixedClock clock(D(2026, 1, 1));
    EXPECT_EQ(ParseTimestampWithFormat("03.07.2025 10:20", "dd.mm.yyyy", "hh:mm"),
              DT(2025, 7, 3, 10, 20, 0, 0));
    // The blank before "pm" belongs to the time, since the split is made at the first blank.
    EXPECT_EQ(ParseTimestampWithFormat("03.07.25 1:05 pm", "dd.mm.yy", "hh:mm ampm"),
              DT(2025, 7, 3, 13, 5, 0, 0));
    EXPECT_EQ(ParseTimestampWithFormat("29.12.1899 06:00", "dd.mm.yyyy", "hh:mm"), -1.25);

    // The message tells how far reading got. Without two halves, or with an empty format, the
    // whole text is quoted as a date and time; once split, just the failing half is quoted, as
    // with '10:99'.
    struct Bad {
        const char* text;
        const char* dateFormat;
        const char* timeFormat;
        const char* message;
    } bad[] = {
        {"2025-07-03", "yyyy-mm-dd", "hh:mm", "'2025-07-03' is not a valid date and time"},
        {"2025-07-03 10:00", "", "hh:mm", "'2025-07-03 10:00' is not a valid date and time"},
        {"2025-07-03 10:00", "yyyy-mm-dd", "", "'2025-07-03 10:00' is not a valid date and time"},
        {"2025-07-03 ", "yyyy-mm-dd", "hh:mm", "'2025-07-03 ' is not a valid date and time"},
        {"2025-07-33 10:00", "yyyy-mm-dd", "hh:mm", "'2025-07-33' is not a valid date"},
        {"2025-07-03 10:99", "yyyy-mm-dd", "hh:mm", "'10:99' is not a valid time"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(ConvertMessage([&] { ParseTimestampWithFormat(b.text, b.dateFormat, b.timeFormat); }),
                  b.message);
    }
}

TEST(FormattedOutput, PatternLetters) {
    const TKXDBFormatSettings german = GermanFormatSettings();
    const double dt = DT(2024, 3, 7, 13, 5, 9, 45);  // a Thursday
    // The umlauts are the single byte E4, not UTF-8, so the names come out in a one-byte character
    // set. A hex escape swallows following hex digits; "\xE4r" works because r is not one.
    // Repeating a letter pads with zeros: 45 ms is "45" for "z" and "045" for "zzz".
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"dd.mm.yyyy", "07.03.2024"},
        {"d.m.yy", "7.3.24"},
        {"yyyy-mm-dd", "2024-03-07"},
        {"ddd, dddd", "Do, Donnerstag"},
        {"mmm mmmm", "M\xE4r M\xE4rz"},
        {"hh:mm:ss", "13:05:09"},        // "mm" right after an hour is the minutes
        {"hh:nn:ss.zzz", "13:05:09.045"},
        {"h:n:s.z", "13:5:9.45"},
        {"hh:mm am/pm", "01:05 pm"},
        {"h:mm AM/PM", "1:05 PM"},
        {"h:mm a/p", "1:05 p"},
        {"yyyy/mm/dd", "2024.03.07"},      // "/" is the date separator of the settings
        {"'Datum:' dd", "Datum: 07"},
        {"\"mm\"", "mm"},
        {"ddddd", "07.03.2024"},
        {"t", "13:05"},
        {"tt", "13:05:09"},
        {"c", "07.03.2024 13:05:09"},
        {"dd. mmmm yyyy", "07. M\xE4rz 2024"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(TryFormatDateTime(c.pattern, dt, german, out)) << c.pattern;
        EXPECT_EQ(out, c.text) << c.pattern;
    }
    std::string out;
    // Half past midnight is 12:30 on the twelve-hour clock. For "ampm" the marker comes from the
    // settings, hence the capitals, while "am/pm" above keeps the pattern's own case.
    EXPECT_TRUE(TryFormatDateTime("hh:mm ampm", T(0, 30, 0, 0), AnsiFormatSettings(), out));
    EXPECT_EQ(out, "12:30 AM");
    // One day before 0001-01-01 has day number 0, outside the calendar, and NaN is no moment at
    // all. Both are reported by the result, without a throw.
    EXPECT_FALSE(TryFormatDateTime("dd", D(1, 1, 1) - 1, german, out));
    EXPECT_FALSE(TryFormatDateTime("dd", NAN, german, out));
    // Formats of the settings that refer to each other end.
    TKXDBFormatSettings looping = german;
    // "ddddd" stands for the short date format, which here names itself. The call has to return;
    // its text is left unchecked.
    looping.ShortDateFormat = "ddddd";
    EXPECT_TRUE(TryFormatDateTime("ddddd", dt, looping, out));
}

// Value buffers ---------------------------------------------------------------------

std::int32_t Int32At(const char* buffer) {
    std::int32_t v = 0;
    std::memcpy(&v, buffer, sizeof v);
    return v;
}

double DoubleAt(const char* buffer) {
    double v = 0;
    std::memcpy(&v, buffer, sizeof v);
    return v;
}

TEST(DateTimeBuffers, SQLTextBecomesTheEngineValue) {
    // The conversion works in place: text goes in, the binary value comes out at the start of the
    // same buffer. Dates become an int32 day number, times an int32 millisecond count, timestamps
    // a double of milliseconds.
    char buffer[64] = "2024-03-07";
    ASSERT_TRUE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftDate));
    EXPECT_EQ(Int32At(buffer), DateTimeToDayNumber(D(2024, 3, 7)));

    std::strcpy(buffer, "13:05:07.250");
    ASSERT_TRUE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftTime));
    EXPECT_EQ(Int32At(buffer), 47107250);

    std::strcpy(buffer, "2024-03-07 13:05:07.250");
    ASSERT_TRUE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftTimestamp));
    EXPECT_EQ(DoubleAt(buffer), DateTimeToDayNumber(D(2024, 3, 7)) * 86400000.0 + 47107250.0);

    // A time read as a timestamp lies on day 0 of the date-time values.
    std::strcpy(buffer, "10:00");
    ASSERT_TRUE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftTimestamp));
    EXPECT_EQ(DoubleAt(buffer), 693594.0 * 86400000.0 + 36000000.0);
}

TEST(DateTimeBuffers, FailureLeavesTheTextForTheNextType) {
    // EXTRACT tries date, then time, then timestamp on the same text.
    char buffer[64] = "13:05";
    // An untouched buffer after failure is what lets the next attempt parse the same text; a
    // partly written value would spoil it.
    EXPECT_FALSE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftDate));
    EXPECT_STREQ(buffer, "13:05");
    EXPECT_TRUE(SQLTextToDateTimeValue(buffer, sizeof buffer, kxftTime));
    EXPECT_EQ(Int32At(buffer), 47100000);

    char other[16] = "2024-03-07";
    // A type that is neither date nor time counts as success and leaves the text as it is.
    EXPECT_TRUE(SQLTextToDateTimeValue(other, sizeof other, kxftString));
    EXPECT_STREQ(other, "2024-03-07");

    // No terminator within the given size, so the text has no end inside the buffer and the call
    // must fail.
    char unterminated[4] = {'1', '2', ':', '0'};
    EXPECT_FALSE(SQLTextToDateTimeValue(unterminated, sizeof unterminated, kxftTime));
    // The text and its terminator fill the 6 bytes exactly, but the resulting timestamp is a
    // double of 8 bytes.
    char tooSmall[6] = "10:00";
    EXPECT_FALSE(SQLTextToDateTimeValue(tooSmall, sizeof tooSmall, kxftTimestamp));
}

TEST(DateTimeBuffers, ImportAndExportWithFormats) {
    FormatSettingsGuard guard;
    SetCurrentFormatSettings(GermanFormatSettings());
    // Gives the two-digit year below a fixed window: 25 becomes 2025.
    FixedClock clock(D(2026, 1, 1));

    char buffer[64] = "03.07.25";
    ASSERT_TRUE(ImportTextToDateTimeValue(buffer, sizeof buffer, kxftDate, "dd.mm.yy", "hh:mm"));
    EXPECT_EQ(Int32At(buffer), DateTimeToDayNumber(D(2025, 7, 3)));
    // Reads the day number just imported and overwrites it with text. The "/" comes out as "."
    // because the German settings are current.
    ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof buffer, kxftDate, "dd/mm/yyyy", "hh:mm"));
    EXPECT_STREQ(buffer, "03.07.2025");

    std::strcpy(buffer, "1:05:30 pm");
    ASSERT_TRUE(ImportTextToDateTimeValue(buffer, sizeof buffer, kxftTime, "dd.mm.yy", "hh:mm:ss ampm"));
    EXPECT_EQ(Int32At(buffer), 13 * 3600000 + 5 * 60000 + 30000);
    ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof buffer, kxftTime, "dd.mm.yyyy", "hh:nn:ss"));
    EXPECT_STREQ(buffer, "13:05:30");

    std::strcpy(buffer, "03.07.2025 10:20");
    ASSERT_TRUE(ImportTextToDateTimeValue(buffer, sizeof buffer, kxftTimestamp, "dd.mm.yyyy", "hh:mm"));
    // The stored milliseconds of a timestamp are rounded before formatting.
    double ms = DoubleAt(buffer) + 0.6;
    std::memcpy(buffer, &ms, sizeof ms);
    ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof buffer, kxftTimestamp, "yyyy-mm-dd", "hh:nn:ss.zzz"));
    EXPECT_STREQ(buffer, "2025-07-03 10:20:00.001");

    std::strcpy(buffer, "31.02.2025");
    EXPECT_FALSE(ImportTextToDateTimeValue(buffer, sizeof buffer, kxftDate, "dd.mm.yyyy", "hh:mm"));
}

TEST(DateTimeBuffers, ExportRefusesInvalidMomentsAndShortBuffers) {
    // The limits are day numbers 1 to 3652059 and times from 0 to 86399999, so several rows lie
    // just one step outside. A timestamp of 0.0 means day 0, which is before the first date.
    struct Case {
        EngineFieldType type;
        double value;  // stored as int32 for Date and Time
    } cases[] = {
        {kxftDate, 0},          {kxftDate, -5},           {kxftDate, 3652060},
        {kxftTime, -1},         {kxftTime, 86400000},     {kxftTimestamp, 0.0},
        {kxftTimestamp, -1.0},  {kxftTimestamp, NAN},     {kxftTimestamp, 1e300},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        if (c.type == kxftTimestamp) {
            std::memcpy(buffer, &c.value, sizeof c.value);
        } else {
            const std::int32_t v = static_cast<std::int32_t>(c.value);
            std::memcpy(buffer, &v, sizeof v);
        }
        EXPECT_FALSE(ExportDateTimeValueToText(buffer, sizeof buffer, c.type, "dd.mm.yyyy", "hh:nn"))
            << int(c.type) << " " << c.value;
        // On refusal the buffer must hold an empty string, not the raw value. The row with -5
        // shows it clearly, as its first byte is not zero.
        EXPECT_STREQ(buffer, "");
    }
    // Eight bytes hold the day number but not the text: even without the weekday and month names
    // the pattern produces 11 characters.
    char small[8] = {};
    const std::int32_t day = DateTimeToDayNumber(D(2025, 7, 3));
    std::memcpy(small, &day, sizeof day);
    EXPECT_FALSE(ExportDateTimeValueToText(small, sizeof small, kxftDate, "dddd, dd. mmmm yyyy", ""));
    EXPECT_STREQ(small, "");
}

// Locale texts ----------------------------------------------------------------------

TEST(LocaleTexts, GermanShortFormats) {
    FormatSettingsGuard guard;
    // The IsValid functions below take no settings argument and go by the current ones, so these
    // must be German as well.
    SetCurrentFormatSettings(GermanFormatSettings());
    FixedClock clock(D(2026, 5, 4));
    const TKXDBFormatSettings german = GermanFormatSettings();
    EXPECT_EQ(LocaleTextToDate("3.7.2025", german), D(2025, 7, 3));
    EXPECT_EQ(LocaleTextToDate("03.07.25", german), D(2025, 7, 3));
    // A missing year is taken from the clock, with or without the trailing separator.
    EXPECT_EQ(LocaleTextToDate("3.7.", german), D(2026, 7, 3));
    EXPECT_EQ(LocaleTextToDate("3.7", german), D(2026, 7, 3));
    EXPECT_EQ(LocaleTextToTime("10:20", german), T(10, 20, 0, 0));
    // The digits after the comma count milliseconds here too, so ",5" is 5 ms and not half a
    // second.
    EXPECT_EQ(LocaleTextToTime("10:20:30,5", german), T(10, 20, 30, 5));
    EXPECT_EQ(LocaleTextToDateTime("3.7.2025 10:20", german), DT(2025, 7, 3, 10, 20, 0, 0));
    EXPECT_EQ(LocaleTextToDateTime("10:20", german), T(10, 20, 0, 0));

    struct Case {
        const char* text;
        bool date, time, dateTime;
    } cases[] = {
        {"3.7.2025", true, false, true},   {"31.2.2025", false, false, false},
        {"2025-07-03", false, false, false}, {"10:20:30", false, true, true},
        {"25:00", false, false, false},     {"3.7.2025 10:20", false, false, true},
        {"3.7.2025 10:61", false, false, false}, {"", false, false, false},
        {"1.2.3.4", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidLocaleDateText(c.text), c.date) << c.text;
        EXPECT_EQ(IsValidLocaleTimeText(c.text), c.time) << c.text;
        EXPECT_EQ(IsValidLocaleDateTimeText(c.text), c.dateTime) << c.text;
    }
}

TEST(LocaleTexts, TwelveHourAndOtherOrders) {
    const TKXDBFormatSettings ansi = AnsiFormatSettings();  // yyyy-mm-dd, AM/PM
    EXPECT_EQ(LocaleTextToDate("2025-07-03", ansi), D(2025, 7, 3));
    EXPECT_EQ(LocaleTextToTime("1:05 PM", ansi), T(13, 5, 0, 0));
    EXPECT_EQ(LocaleTextToTime("12:05 am", ansi), T(0, 5, 0, 0));
    // With a marker the hour alone is enough; the minutes count as zero.
    EXPECT_EQ(LocaleTextToTime("3 PM", ansi), T(15, 0, 0, 0));
    EXPECT_THROW(LocaleTextToTime("13:05 PM", ansi), EKXDBConvertError);
    TKXDBFormatSettings us = ansi;
    // The order of the parts follows the short date format, so 7/3 is July 3 and not March 7.
    us.ShortDateFormat = "M/d/yyyy";
    us.DateSeparator = '/';
    EXPECT_EQ(LocaleTextToDate("7/3/2025", us), D(2025, 7, 3));
}

}  // namespace datetime_text_test
}  // namespace
}  // namespace kxdb
