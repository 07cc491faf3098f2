#pragma once
// Dates as the school office needs them: display and parsing, the quick date
// entry of grids and fields, ages, weeks and months, the school year with its
// two half-years, and the named days of the German calendar.
//
// A date is a date-time value: days since 30 December 1899 as a double, whole
// numbers for midnight, the fraction for the time of day; 0 stands for "no
// date". "Today" comes from the program's clock (platform/system/clock.h).
// Day and month names come from the program's own German table, never from
// the system locale; texts are parsed in the German short formats
// ("dd.mm.yyyy", "hh:mm:ss").
//
// School year: 1 August to 31 July, written "2007/2008". Half-year 1 runs
// from 1 August to 31 January, half-year 2 from 1 February to 31 July.
// Weeks start on Monday and belong to the year of their Thursday.
#include <QString>

namespace kx {

// Display format --------------------------------------------------------------

// The format FormatDateOrEmpty uses when none is given: initially
// "dd.mm.yyyy"; the school settings set it.
QString DisplayDateFormat();
void SetDisplayDateFormat(const QString& format);

// Texts ----------------------------------------------------------------------------

// True when the text reads as a date, a date and a time, or a time in the
// short formats.
bool IsValidDateTime(const QString& text);
// The date in the format (pattern letters d dd ddd dddd m mm mmm mmmm yy yyyy
// h hh n nn s ss, "/" and ":" as the separators "." and ":"); the display
// format when the format is empty. Empty for dates of 0 or below and for
// values that are no date.
QString FormatDateOrEmpty(const QString& format, double date);
// Empty text: 0. A positive whole number: 1 January of that year. Otherwise
// the text read as a date in the short date format; 0 when it is none.
double ParseYearOrDate(const QString& text);

// Quick date entry -----------------------------------------------------------------
//
// ParseQuickDate reads what users type into date cells; every "," counts as
// ".":
//   text with "."   a full date (0 when it is none)
//   " " or "0"      the remembered date
//   "+" / "-"       the remembered day plus / minus one, in the remembered
//                   month (no roll-over: 0 when the day does not exist)
//   dd              that day in the remembered month and year
//   ddmm            that day and month in the remembered year
//   ddmmyy          that day and month in 2000 + yy
//   ddmmyyyy        that date
// Anything else gives 0; so does a part that is 0 or no number, and a day or
// month that does not exist. A result above 10 becomes the remembered date.
// The remembered date starts as today (from the clock) at its first use.
double ParseQuickDate(const QString& text);

struct QuickDateMemory {
    int day = 0;
    int month = 0;
    int year = 0;
};
QuickDateMemory RememberedQuickDate();
// Sets the remembered date to today (the program's start does this).
void ResetRememberedQuickDate();

// Ages ------------------------------------------------------------------------------

// The whole number of 365.25-day years between the day before the date of
// birth and the reference date (either order counts positively), as decimal
// text; "###" when either value is no date.
QString FormatAge(double referenceDate, double dateOfBirth);
// The age reached in the calendar year (0 = this year): the year minus the
// year of birth, as decimal text; empty when the date of birth is no date.
QString AgeInCalendarYear(int year, double dateOfBirth);

// Weeks and months ------------------------------------------------------------------

// Monday 1 .. Sunday 7.
int DayOfWeekMondayFirst(double date);
// The Monday / Sunday of the date's week, at the same time of day.
double StartOfWeekMonday(double date);
double EndOfWeekSunday(double date);
// The first / last day of the date's month (midnight); 0 when the value is
// no date.
double FirstDayOfMonth(double date);
double LastDayOfMonth(double date);
// The ISO 8601 week: the Thursday of the date's week, its days counted from
// 1 January of the Thursday's year (0 for 1 January), divided by 7, plus 1.
int WeekNumber(double date);

// School year and half-year -------------------------------------------------------

// "2007/2008" for 1 August 2007 .. 31 July 2008; empty for dates below 1.
QString SchuljahrText(double date);
// 1 for August to January, 2 for February to July; 0 for dates below 1.
int HalbjahrOf(double date);
// 1 August / 31 July of the date's school year; 0 when the value is no date.
double SchuljahrStart(double date);
double SchuljahrEnd(double date);
// 1 August or 1 February / 31 January or 31 July of the date's half-year;
// 0 when the value is no date.
double HalbjahrStart(double date);
double HalbjahrEnd(double date);

// Named days ------------------------------------------------------------------------
// Each takes a year (1..9999) and gives the day's date, 0 for another year.

// Weekday of 25 December, Monday 1 .. Sunday 7; 0 for another year.
int ChristmasWeekday(int year);
// Gauss's rule for the Gregorian calendar of 1900 to 2099 (M = 24, N = 5).
double EasterSunday(int year);
double EasterMonday(int year);
double GoodFriday(int year);
double AscensionDay(int year);    // Easter Sunday + 39
double WhitSunday(int year);      // Easter Sunday + 49
double CorpusChristi(int year);   // Easter Sunday + 60
double CarnivalMonday(int year);  // Easter Sunday - 48
// The second Sunday of May; one week earlier when that is Whit Sunday.
double MothersDay(int year);
// The first Sunday on or after 1 October.
double HarvestFestival(int year);
// The fourth Sunday before 25 December (27 November .. 3 December).
double FirstAdventSunday(int year);
double SundayOfTheDead(int year);  // first Advent Sunday - 7
double MourningDay(int year);      // first Advent Sunday - 14
double RepentanceDay(int year);    // first Advent Sunday - 11 (a Wednesday)
double AllSaintsDay(int year);     // 1 November

struct TQVKalendertag {
    double Datum = 0;          // set by the caller
    QString Name;              // empty when the day has none
    bool Feiertag = false;     // public holiday
};

// Clears the record's name and flag, then names the date by the first day of
// the calendar's ordered list (seasons, fixed days, Easter-dependent days,
// Mother's Day, the November Sundays, Advent, Christmas) that equals it
// exactly; a value with a time of day matches none. The flag is set when the
// date is a public holiday, also when an earlier entry gave the name (Good
// Friday on 21 March is named "Frühlingsanfang" and is still a holiday).
void GetKalendertag(TQVKalendertag& tag, double date);

}  // namespace kx
