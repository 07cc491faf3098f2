/*
 * Checks the date helpers with tables of inputs and expected results, from school years and typed
 * dates to week numbers and the named days of a year. Dates are doubles that count days from 30
 * December 1899, with the time of day as the fraction and 0 for no date. Expected days come from
 * Qt's calendar or a separate Easter formula, not from the helpers themselves. Tests that need a
 * today install a fixed clock first. Two settings outlive a call, the display format and the
 * remembered quick date, so the tests restore the one and reset the other.
 */
#include "core/helpers/dates.h"

#include <QDate>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <utility>

#include "platform/system/clock.h"

namespace kx {
namespace {

// Date values computed by Qt's calendar, independent of the code under test.
double D(int y, int m, int d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

// Turns a day number into text so that a failure shows readable dates. A fraction is appended, for
// example " +0.5", so a result that wrongly keeps the time of day does not equal the plain date.
QString Show(double value) {
    // Without this check, "no date" would print as 30.12.1899, the day the count starts from.
    if (value == 0) return QStringLiteral("0");
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(value)));
    return date.toString(QStringLiteral("dd.MM.yyyy")) +
           (value != std::floor(value) ? QStringLiteral(" +") + QString::number(value - std::floor(value)) : QString());
}

// Tested apart from the other bad values because each ordered comparison with NaN is false, so a
// check such as value < 1 lets it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// School year and half-year --------------------------------------------------------

TEST(SchoolCalendar, SchoolYearAndHalfYearBoundaries) {
    // The sy pair is the first and last day of the school year, the hj pair that of the half-year.
    struct Case {
        double date;
        const char* schuljahr;
        int halbjahr;
        double syStart, syEnd, hjStart, hjEnd;
    };
    // The second row is 31 July shortly before midnight: it still belongs to 2007/2008, and the
    // limits returned carry no time. On 1 January 2009 the half-year still ends on 31 January
    // 2009, so its start and end lie in different calendar years.
    const Case cases[] = {
        {D(2008, 7, 31), "2007/2008", 2, D(2007, 8, 1), D(2008, 7, 31), D(2008, 2, 1), D(2008, 7, 31)},
        {D(2008, 7, 31) + 0.99, "2007/2008", 2, D(2007, 8, 1), D(2008, 7, 31), D(2008, 2, 1), D(2008, 7, 31)},
        {D(2008, 8, 1), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2008, 9, 15), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2008, 12, 31), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2009, 1, 1), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2009, 1, 15), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2009, 1, 31), "2008/2009", 1, D(2008, 8, 1), D(2009, 7, 31), D(2008, 8, 1), D(2009, 1, 31)},
        {D(2009, 2, 1), "2008/2009", 2, D(2008, 8, 1), D(2009, 7, 31), D(2009, 2, 1), D(2009, 7, 31)},
        {D(2000, 2, 29), "1999/2000", 2, D(1999, 8, 1), D(2000, 7, 31), D(2000, 2, 1), D(2000, 7, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.date).toStdString());
        EXPECT_EQ(SchuljahrText(c.date), QString::fromLatin1(c.schuljahr));
        EXPECT_EQ(HalbjahrOf(c.date), c.halbjahr);
        EXPECT_EQ(Show(SchuljahrStart(c.date)), Show(c.syStart));
        EXPECT_EQ(Show(SchuljahrEnd(c.date)), Show(c.syEnd));
        EXPECT_EQ(Show(HalbjahrStart(c.date)), Show(c.hjStart));
        EXPECT_EQ(Show(HalbjahrEnd(c.date)), Show(c.hjEnd));
    }
}

TEST(SchoolCalendar, NoDateGivesNoSchoolYear) {
    // 0.5 is a time of day without a date, so it counts as no date just like 0.
    for (double none : {0.0, 0.5, -3.0, kNaN}) {
        EXPECT_EQ(SchuljahrText(none), QString()) << none;
        EXPECT_EQ(HalbjahrOf(none), 0) << none;
    }
    // A billion days is more than two million years, far beyond any four-digit year. The four
    // limits answer 0 for it, as they do for NaN.
    for (double bad : {kNaN, 1e9, -1e9}) {
        EXPECT_EQ(SchuljahrStart(bad), 0) << bad;
        EXPECT_EQ(SchuljahrEnd(bad), 0) << bad;
        EXPECT_EQ(HalbjahrStart(bad), 0) << bad;
        EXPECT_EQ(HalbjahrEnd(bad), 0) << bad;
    }
}

// Texts -----------------------------------------------------------------------------

TEST(DateTexts, FormatDateOrEmpty) {
    // An empty format means the display format. Zero, negative numbers and NaN give an empty text
    // before any format matters.
    EXPECT_EQ(FormatDateOrEmpty(QString(), 0), QString());
    EXPECT_EQ(FormatDateOrEmpty(QString(), -2), QString());
    EXPECT_EQ(FormatDateOrEmpty(QString(), kNaN), QString());
    EXPECT_EQ(FormatDateOrEmpty(QString(), D(2010, 5, 1)), QStringLiteral("01.05.2010"));
    EXPECT_EQ(FormatDateOrEmpty(QStringLiteral("d.m.yy"), D(2010, 5, 1)), QStringLiteral("1.5.10"));
    // German names from the program's own table, whatever the system locale.
    EXPECT_EQ(FormatDateOrEmpty(QStringLiteral("dddd, d. mmmm yyyy"), D(2010, 3, 3)),
              QStringLiteral("Mittwoch, 3. März 2010"));
    // The fraction 0.75 is 18:00. In these formats mm is the month and nn the minutes.
    EXPECT_EQ(FormatDateOrEmpty(QStringLiteral("ddd dd/mm/yyyy hh:nn"), D(2010, 12, 26) + 0.75),
              QStringLiteral("So 26.12.2010 18:00"));

    // The display format is shared by the whole program, so it is saved and put back. The checks
    // in between are EXPECTs, which do not leave the test, so the last line runs even after a
    // mismatch.
    const QString saved = DisplayDateFormat();
    EXPECT_EQ(saved, QStringLiteral("dd.mm.yyyy"));
    SetDisplayDateFormat(QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(FormatDateOrEmpty(QString(), D(2010, 5, 1)), QStringLiteral("2010-05-01"));
    SetDisplayDateFormat(saved);
}

// The two functions answer different questions about one text. A lone 2010 is no valid date, but
// as a year it gives 1 January 2010; "31.12.2009 10:30" is valid, yet gives 0 because it is more
// than a date.
TEST(DateTexts, ValidityAndYearOrDate) {
    // The clock stands at noon, so a time of day slipping into "1.5." would show in the result.
    FixedClock clock(D(2010, 3, 15) + 0.5);
    ScopedClock guard(clock);
    const struct {
        const char* text;
        bool valid;
        double yearOrDate;
    } cases[] = {
        {"31.12.2009", true, D(2009, 12, 31)},
        {"1.5.2010", true, D(2010, 5, 1)},
        {"1.5.", true, D(2010, 5, 1)},  // this year
        {"1.5.10", true, D(2010, 5, 1)},
        {"31.12.2009 10:30", true, 0},   // a date-time, but no date alone
        {"10:30", true, 0},
        {"2010", false, D(2010, 1, 1)},  // a year
        {"1", false, D(1, 1, 1)},
        {"0", false, 0},
        {"-5", false, 0},
        {"31.02.2009", false, 0},
        {"2009-12-31", false, 0},
        {"abc", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(IsValidDateTime(text), c.valid) << c.text;
        EXPECT_EQ(Show(ParseYearOrDate(text)), Show(c.yearOrDate)) << c.text;
    }
}

// Quick date entry ------------------------------------------------------------------

TEST(QuickDate, SequenceOverOneRememberedDate) {
    FixedClock clock(D(2010, 3, 15) + 0.4);
    ScopedClock guard(clock);
    // The reset takes today's date as the remembered one, so it has to come after the clock is
    // installed.
    ResetRememberedQuickDate();
    EXPECT_EQ(RememberedQuickDate().year, 2010);

    // Missing parts come from the remembered date: after 12.05.2010, "07" gives 07.05.2010. "+"
    // and "-" move one day but stay within the month, so "+" on 31 January is refused. A blank
    // repeats the remembered date, while an empty text gives 0.
    const struct {
        const char* text;
        double result;
        // A refused text leaves the remembered date as it was, which is why this column repeats
        // itself beside each 0.
        double rememberedAfter;
    } steps[] = {
        {"0", D(2010, 3, 15), D(2010, 3, 15)},  // today
        {"1205", D(2010, 5, 12), D(2010, 5, 12)},
        {"120510", D(2010, 5, 12), D(2010, 5, 12)},
        {"07", D(2010, 5, 7), D(2010, 5, 7)},
        {"3101", D(2010, 1, 31), D(2010, 1, 31)},
        {"+", 0, D(2010, 1, 31)},  // no roll-over into February
        {"-", D(2010, 1, 30), D(2010, 1, 30)},
        {"120500", 0, D(2010, 1, 30)},  // a year part of 0
        {"0012", 0, D(2010, 1, 30)},    // a day part of 0
        {"3102", 0, D(2010, 1, 30)},    // no 31 February
        {"1a05", 0, D(2010, 1, 30)},
        {"123", 0, D(2010, 1, 30)},
        {"12 5", 0, D(2010, 1, 30)},
        {"31,12,2009", D(2009, 12, 31), D(2009, 12, 31)},
        {" ", D(2009, 12, 31), D(2009, 12, 31)},
        {"15", D(2009, 12, 15), D(2009, 12, 15)},
        {"+", D(2009, 12, 16), D(2009, 12, 16)},
        {"12.13.2010", 0, D(2009, 12, 16)},
        {"1.5.", D(2010, 5, 1), D(2010, 5, 1)},  // a short full date is in this year
        {"01032011", D(2011, 3, 1), D(2011, 3, 1)},
        {"-", 0, D(2011, 3, 1)},  // no roll-over into February either
        {"29022011", 0, D(2011, 3, 1)},
        {"290212", D(2012, 2, 29), D(2012, 2, 29)},
        {"", 0, D(2012, 2, 29)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(Show(ParseQuickDate(QString::fromLatin1(step.text))), Show(step.result));
        // Read after every step, refused ones included, so a half-parsed text such as 3102 cannot
        // leave its day or month behind unnoticed.
        const QuickDateMemory m = RememberedQuickDate();
        EXPECT_EQ(Show(D(m.year, m.month, m.day)), Show(step.rememberedAfter));
    }
}

// Ages ---------------------------------------------------------------------------

TEST(Ages, FormatAgeAroundABirthday) {
    const double reference = D(2010, 5, 10);
    // The reversed pair, with the birth ten years after the reference, gives 9 and not 10, so the
    // two dates cannot be swapped freely. NaN or a day number outside the calendar gives ###.
    const struct {
        double reference, birth;
        const char* age;
    } cases[] = {
        {reference, D(2000, 5, 9), "10"},
        {reference, D(2000, 5, 10), "10"},  // the birthday itself counts
        {reference, D(2000, 5, 11), "9"},
        {reference, D(2010, 5, 10), "0"},
        {D(2000, 5, 10), D(2010, 5, 10), "9"},  // reversed: counted positively
        {reference, kNaN, "###"},
        {kNaN, D(2000, 5, 10), "###"},
        {reference, 1e9, "###"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAge(c.reference, c.birth), QString::fromLatin1(c.age))
            << Show(c.reference).toStdString() << " / " << Show(c.birth).toStdString();
}

// Subtracts the years alone, 2010 - 2000 = 10, so the day of birth plays no part and 31 December
// counts like 1 January.
TEST(Ages, AgeInCalendarYear) {
    FixedClock clock(D(2012, 6, 1));
    ScopedClock guard(clock);
    for (double birth : {D(2000, 1, 1), D(2000, 1, 31), D(2000, 12, 31)}) {
        EXPECT_EQ(AgeInCalendarYear(2010, birth), QStringLiteral("10"));
        // Year 0 stands for the clock's year: 2012 - 2000 = 12.
        EXPECT_EQ(AgeInCalendarYear(0, birth), QStringLiteral("12"));  // this year
    }
    // An unusable birth date gives an empty text here, not the ### of FormatAge.
    EXPECT_EQ(AgeInCalendarYear(2010, kNaN), QString());
    EXPECT_EQ(AgeInCalendarYear(2010, -1e9), QString());
}

// Weeks and months -----------------------------------------------------------------

TEST(Weeks, WeekNumberIsoTable) {
    const struct {
        double date;
        int week;
    } cases[] = {
        {D(2010, 1, 1), 53}, {D(2010, 1, 3), 53}, {D(2010, 1, 4), 1},  {D(2008, 12, 29), 1},
        {D(2009, 12, 31), 53}, {D(2015, 12, 31), 53}, {D(2014, 12, 29), 1}, {D(2010, 7, 1) + 0.9, 26},
    };
    for (const auto& c : cases) EXPECT_EQ(WeekNumber(c.date), c.week) << Show(c.date).toStdString();
}

// Walks every day from 1995 to 2035. The quarter day added to each date must not shift the weekday
// or the week, and the two week limits must carry it along, unlike the month limits below, which
// drop the time.
TEST(Weeks, WeekdaysAndWeeksAgreeWithQtCalendar) {
    for (QDate day(1995, 1, 1); day <= QDate(2035, 12, 31); day = day.addDays(1)) {
        const double value = D(day.year(), day.month(), day.day()) + 0.25;
        // ASSERT ends the walk at the first wrong day, since one error could otherwise repeat for
        // thousands of days.
        ASSERT_EQ(DayOfWeekMondayFirst(value), day.dayOfWeek()) << day.toString().toStdString();
        ASSERT_EQ(WeekNumber(value), day.weekNumber()) << day.toString().toStdString();
        // Weekdays run from 1 for Monday to 7 for Sunday. A Wednesday, 3, goes back 2 days to its
        // Monday and on 4 days to its Sunday; a Sunday goes back 6 and on 0.
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        const QDate sunday = day.addDays(7 - day.dayOfWeek());
        ASSERT_EQ(StartOfWeekMonday(value), D(monday.year(), monday.month(), monday.day()) + 0.25);
        ASSERT_EQ(EndOfWeekSunday(value), D(sunday.year(), sunday.month(), sunday.day()) + 0.25);
    }
}

// February is tried in 2000, a leap year, and in 1900, which is none although it divides by 4. The
// results carry no time of day, and an unusable date gives 0 for both ends.
TEST(Months, FirstAndLastDay) {
    const struct {
        double date;
        double first, last;
    } cases[] = {
        {D(2000, 2, 10) + 0.5, D(2000, 2, 1), D(2000, 2, 29)}, {D(1900, 2, 10), D(1900, 2, 1), D(1900, 2, 28)},
        {D(2004, 2, 29), D(2004, 2, 1), D(2004, 2, 29)},         {D(2009, 2, 1), D(2009, 2, 1), D(2009, 2, 28)},
        {D(2010, 4, 30), D(2010, 4, 1), D(2010, 4, 30)},         {D(2010, 6, 15), D(2010, 6, 1), D(2010, 6, 30)},
        {D(2010, 9, 1), D(2010, 9, 1), D(2010, 9, 30)},          {D(2010, 11, 5), D(2010, 11, 1), D(2010, 11, 30)},
        {D(2010, 12, 31), D(2010, 12, 1), D(2010, 12, 31)},      {D(2010, 7, 4), D(2010, 7, 1), D(2010, 7, 31)},
        {kNaN, 0, 0},                                            {1e9, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(FirstDayOfMonth(c.date)), Show(c.first)) << Show(c.date).toStdString();
        EXPECT_EQ(Show(LastDayOfMonth(c.date)), Show(c.last)) << Show(c.date).toStdString();
    }
}

// Named days -----------------------------------------------------------------------

// Easter by the anonymous Gregorian algorithm (Meeus/Jones/Butcher).
QDate MeeusEaster(int year) {
    // For 2011 this gives a = 16, b = 20, c = 11. All divisions here drop the remainder, and the
    // formula depends on it.
    const int a = year % 19, b = year / 100, c = year % 100;
    const int d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    // For 2011, with d = 5, e = 0, f = 1 and g = 6, h is 328 % 30 = 28.
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4;
    // For 2011, with i = 2 and k = 3, l is 5. The 32 keeps the sum from going negative, which
    // would make % return a negative remainder.
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    // Mostly 0. When it is 1, the date moves back a week: 1954 has h = 28 and l = 6, so (16 + 308
    // + 132) / 451 = 1 and Easter falls on 18 April, not 25 April.
    const int m = (a + 11 * h + 22 * l) / 451;
    // For 2011 the sum is 28 + 5 + 114 = 147, so the month is 147 / 31 = 4 and the day 147 % 31 +
    // 1 = 24: 24 April.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

// Two hundred years take in the rare exceptions as well. The fixed dates below do not rest on the
// second formula, so an error common to both would still show.
TEST(NamedDays, EasterAgreesWithMeeusFrom1900To2099) {
    for (int year = 1900; year <= 2099; ++year) {
        const QDate e = MeeusEaster(year);
        ASSERT_EQ(Show(EasterSunday(year)), Show(D(e.year(), e.month(), e.day()))) << year;
    }
    EXPECT_EQ(Show(EasterSunday(2008)), Show(D(2008, 3, 23)));
    EXPECT_EQ(Show(EasterSunday(2011)), Show(D(2011, 4, 24)));
    EXPECT_EQ(Show(EasterSunday(1981)), Show(D(1981, 4, 19)));  // the "26 April" exception
    EXPECT_EQ(Show(EasterSunday(1954)), Show(D(1954, 4, 18)));  // the "25 April" exception
}

// The years stand just outside 1 to 9999 on either side. Each of these functions must answer 0,
// not a day worked out from a year that cannot be used.
TEST(NamedDays, NoYearNoDays) {
    for (int year : {0, -1, 10000}) {
        EXPECT_EQ(EasterSunday(year), 0) << year;
        EXPECT_EQ(EasterMonday(year), 0) << year;
        EXPECT_EQ(WhitSunday(year), 0) << year;
        EXPECT_EQ(CarnivalMonday(year), 0) << year;
        EXPECT_EQ(ChristmasWeekday(year), 0) << year;
        EXPECT_EQ(FirstAdventSunday(year), 0) << year;
        EXPECT_EQ(SundayOfTheDead(year), 0) << year;
        EXPECT_EQ(MothersDay(year), 0) << year;
        EXPECT_EQ(HarvestFestival(year), 0) << year;
    }
}

// Checks the rules behind the days, not single dates. The first Advent Sunday is the fourth before
// Christmas Day, hence 27 November to 3 December, and the day of repentance is the Wednesday 11
// days earlier: in 2011, 16 and 27 November.
TEST(NamedDays, MovableSundaysFallOnTheirWeekdaysAndRanges) {
    for (int year = 1900; year <= 2099; ++year) {
        SCOPED_TRACE(year);
        // Turns a day number back into a QDate. The cast would drop a time of day, so this test
        // does not notice one.
        const auto q = [](double v) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(v)); };
        const QDate advent = q(FirstAdventSunday(year));
        EXPECT_EQ(advent.dayOfWeek(), 7);
        EXPECT_GE(advent, QDate(year, 11, 27));
        EXPECT_LE(advent, QDate(year, 12, 3));
        EXPECT_EQ(q(RepentanceDay(year)).dayOfWeek(), 3);
        EXPECT_EQ(q(RepentanceDay(year)).addDays(11), advent);
        const QDate harvest = q(HarvestFestival(year));
        EXPECT_EQ(harvest.dayOfWeek(), 7);
        EXPECT_EQ(harvest.month(), 10);
        EXPECT_LE(harvest.day(), 7);
        // The second Sunday of May, a week earlier when it is Whit Sunday.
        const QDate may1(year, 5, 1);
        // The remainder leads from 1 May to the first Sunday, and 7 more days to the second. 1 May
        // 2011 was itself a Sunday, so 0 + 7 gives 8 May.
        QDate second = may1.addDays((7 - may1.dayOfWeek()) % 7 + 7);
        // Whit Sunday is 49 days after Easter. In 2008 that is 11 May, also the second Sunday, so
        // Mother's Day moves to 4 May.
        if (second == MeeusEaster(year).addDays(49)) second = second.addDays(-7);
        EXPECT_EQ(q(MothersDay(year)), second);
        EXPECT_EQ(q(CarnivalMonday(year)).dayOfWeek(), 1);
        EXPECT_EQ(q(CorpusChristi(year)).dayOfWeek(), 4);
        EXPECT_EQ(q(AscensionDay(year)).dayOfWeek(), 4);
        EXPECT_EQ(q(GoodFriday(year)).dayOfWeek(), 5);
    }
}

// Goes through the whole year, so it finds both a named day that is missing and a name or flag on
// a day that should have none.
TEST(NamedDays, TheNamedDaysOf2011WithTheirHolidayFlags) {
    // The flag marks holidays kept in the whole country. Fronleichnam, Reformationstag and
    // Allerheiligen are holidays in some states alone and stand here with false.
    const struct {
        double date;
        const char16_t* name;
        bool holiday;
    } days[] = {
        {D(2011, 1, 1), u"Neujahr", true},
        {D(2011, 1, 6), u"Hl. 3 Könige", false},
        {D(2011, 3, 7), u"Rosenmontag", false},
        {D(2011, 3, 8), u"Fastnacht", false},
        {D(2011, 3, 9), u"Aschermittwoch", false},
        {D(2011, 3, 21), u"Frühlingsanfang", false},
        {D(2011, 4, 22), u"Karfreitag", true},
        {D(2011, 4, 24), u"Ostersonntag", true},
        {D(2011, 4, 25), u"Ostermontag", true},
        {D(2011, 5, 1), u"Maifeierstag", true},
        {D(2011, 5, 8), u"Muttertag", false},
        {D(2011, 6, 2), u"Christi Himmelfahrt", true},
        {D(2011, 6, 12), u"Pfingstsonntag", true},
        {D(2011, 6, 13), u"Pfingstmontag", true},
        {D(2011, 6, 21), u"Sommeranfang", false},
        {D(2011, 6, 23), u"Fronleichnam", false},
        {D(2011, 9, 23), u"Herbstanfang", false},
        {D(2011, 10, 2), u"Erntedanktag", false},
        {D(2011, 10, 3), u"Tag der dt. Einheit", true},
        {D(2011, 10, 31), u"Reformationstag", false},
        {D(2011, 11, 1), u"Allerheiligen", false},
        {D(2011, 11, 13), u"Volkstrauertag", false},
        {D(2011, 11, 16), u"Buß- und Bettag", false},
        {D(2011, 11, 20), u"Totensonntag", false},
        {D(2011, 11, 27), u"1. Advent", false},
        {D(2011, 12, 4), u"2. Advent", false},
        {D(2011, 12, 6), u"Nikolaus", false},
        {D(2011, 12, 11), u"3. Advent", false},
        {D(2011, 12, 18), u"4. Advent", false},
        {D(2011, 12, 22), u"Winteranfang", false},
        {D(2011, 12, 24), u"Heiligabend", false},
        {D(2011, 12, 25), u"1. Weihnachtstag", true},
        {D(2011, 12, 26), u"2. Weihnachtstag", true},
        {D(2011, 12, 31), u"Silvester", false},
    };
    int named = 0;
    for (double day = D(2011, 1, 1); day <= D(2011, 12, 31); ++day) {
        TQVKalendertag tag;
        // The day is filled with stale values first. On a day without a name GetKalendertag has to
        // empty the name and reset the flag, or the entry of an earlier call would remain.
        tag.Datum = day;
        tag.Name = QStringLiteral("alt");
        tag.Feiertag = true;
        GetKalendertag(tag, day);
        EXPECT_EQ(tag.Datum, day);
        // Comparing doubles exactly is sound here because both sides are whole day numbers.
        const auto* expected = std::find_if(std::begin(days), std::end(days), [&](const auto& d) { return d.date == day; });
        if (expected == std::end(days)) {
            EXPECT_EQ(tag.Name, QString()) << Show(day).toStdString();
            EXPECT_FALSE(tag.Feiertag) << Show(day).toStdString();
            continue;
        }
        ++named;
        EXPECT_EQ(tag.Name, QString::fromUtf16(expected->name)) << Show(day).toStdString();
        EXPECT_EQ(tag.Feiertag, expected->holiday) << Show(day).toStdString();
    }
    // All 34 rows must have been met. A row whose date the walk never reaches would otherwise go
    // unchecked.
    EXPECT_EQ(named, 34);

    // 25 December 2011 was a Sunday, 7 when the week is counted from Monday.
    EXPECT_EQ(ChristmasWeekday(2011), 7);
    TQVKalendertag withTime;
    GetKalendertag(withTime, D(2011, 12, 26) + 0.5);  // a time of day matches no day
    EXPECT_EQ(withTime.Name, QString());
    EXPECT_FALSE(withTime.Feiertag);
}

TEST(NamedDays, TheNationwidePublicHolidaysOf2026And2027AreFlagged) {
    // Every day that is a public holiday in all German states, Ascension
    // Day among them; no other weekday of the two years is flagged.
    const std::set<double> nationwide = {
        D(2026, 1, 1),  D(2026, 4, 3),  D(2026, 4, 5),  D(2026, 4, 6),   D(2026, 5, 1),   D(2026, 5, 14),
        D(2026, 5, 24), D(2026, 5, 25), D(2026, 10, 3), D(2026, 12, 25), D(2026, 12, 26), D(2027, 1, 1),
        D(2027, 3, 26), D(2027, 3, 28), D(2027, 3, 29), D(2027, 5, 1),   D(2027, 5, 6),   D(2027, 5, 16),
        D(2027, 5, 17), D(2027, 10, 3), D(2027, 12, 25), D(2027, 12, 26)};
    for (double day = D(2026, 1, 1); day <= D(2027, 12, 31); ++day) {
        TQVKalendertag tag;
        GetKalendertag(tag, day);
        // Compares the flag with membership in the set, so a missing holiday and a wrongly flagged
        // day both fail.
        EXPECT_EQ(tag.Feiertag, nationwide.count(day) == 1) << Show(day).toStdString() << " " << tag.Name.toStdString();
    }
    // Ascension moves with Easter. Its date is checked twice, through the name of the day and
    // through AscensionDay, so the two cannot drift apart.
    for (const auto& [year, ascension] : {std::pair{2026, D(2026, 5, 14)}, std::pair{2027, D(2027, 5, 6)}}) {
        TQVKalendertag tag;
        GetKalendertag(tag, ascension);
        EXPECT_EQ(tag.Name, QStringLiteral("Christi Himmelfahrt"));
        EXPECT_EQ(Show(AscensionDay(year)), Show(ascension));
    }
}

// When two named days meet, one name is shown but the holiday flag of the other still counts: 21
// March is called Frühlingsanfang and is flagged because of Good Friday.
TEST(NamedDays, CoincidingDaysIn2008) {
    // Easter 2008 fell on 23 March: Good Friday on the first day of spring,
    // Ascension on 1 May, Whit Sunday on the second Sunday of May.
    const struct {
        double date;
        const char16_t* name;
        bool holiday;
    } cases[] = {
        {D(2008, 3, 21), u"Frühlingsanfang", true},  // still Good Friday
        {D(2008, 5, 1), u"Maifeierstag", true},
        {D(2008, 5, 4), u"Muttertag", false},
        {D(2008, 5, 11), u"Pfingstsonntag", true},
    };
    for (const auto& c : cases) {
        TQVKalendertag tag;
        GetKalendertag(tag, c.date);
        EXPECT_EQ(tag.Name, QString::fromUtf16(c.name)) << Show(c.date).toStdString();
        EXPECT_EQ(tag.Feiertag, c.holiday) << Show(c.date).toStdString();
    }
    // The collision with Whit Sunday moves 2008 back a week, while 2011 keeps its second Sunday.
    EXPECT_EQ(Show(MothersDay(2008)), Show(D(2008, 5, 4)));
    EXPECT_EQ(Show(MothersDay(2011)), Show(D(2011, 5, 8)));
    // With 30 April a Sunday, the first Sunday of May is the 7th and the second the 14th. Counting
    // from the April one would give 7 May.
    EXPECT_EQ(Show(MothersDay(2006)), Show(D(2006, 5, 14)));  // 30 April a Sunday
}

}  // namespace
}  // namespace kx
