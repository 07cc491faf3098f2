#pragma once
// Dates and times: the calendar, the engine's value encodings, the engine
// clock, and dates and times as text with user-given formats.
//
// A date-time value ("dt" below) is a double counting days since 30 December
// 1899: the whole part is the day, the fraction the time of day. A value
// below zero keeps its time of day as a positive fraction (-1.25 is
// 29 December 1899, 06:00), so the day is the part before the point and the
// time of day is the distance from it.
//
// The engine's stored forms (record and value buffers):
//   Date       int32 day number, day 1 = 1 January of year 1
//   Time       int32 milliseconds since midnight
//   Timestamp  double, day number x 86,400,000 + milliseconds of the day
//
// Parsers throw EKXDBConvertError (bcd.h) with the messages
// "'<text>' is not a valid date" / "... time" / "... date and time".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/format_settings.h"

namespace kxdb {

// Day number of 30 December 1899 (date-time value 0).
constexpr std::int32_t kDateDelta = 693594;
constexpr std::int64_t kMSecsPerDay = 86400000;

// Clock ------------------------------------------------------------------

// Replaces the source of "now" (a date-time value in local time). An empty
// function restores the system clock. Tests inject a fixed moment with it.
void SetEngineClock(std::function<double()> clock);
// The current local date and time, from the engine clock.
double EngineNow();
// Today's date (the whole-day part of EngineNow()).
double EngineToday();
// The year of today's date.
int CurrentYear();

// Calendar ---------------------------------------------------------------

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Dates of years 1..9999 that exist.
bool TryEncodeDate(int year, int month, int day, double& dt);
// Time of day: hours < 24, minutes and seconds < 60, milliseconds < 1000.
bool TryEncodeTime(int hour, int minute, int second, int msec, double& dt);
// Splits off the date part; false (and zeros) outside years 1..9999.
bool DecodeDate(double dt, int& year, int& month, int& day);
// The time of day of dt, rounded to whole milliseconds. A time that rounds
// up to midnight belongs to the next day: use DecodeDateTime for both parts.
void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec);
// Both parts of dt after rounding to whole milliseconds.
bool DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
// A date (whole days) and a time of day (fraction 0 <= t < 1) as one value;
// for dates before 30 December 1899 the time is subtracted.
double ComposeDateTime(double date, double time);

// Engine encodings ------------------------------------------------------------

// Rounds dt to whole milliseconds and splits it into the engine's day number
// and milliseconds of the day (0 .. 86,399,999). NaN, infinities and values
// far outside the calendar give day number 0 (no valid date).
void DateTimeToDayAndMSecs(double dt, std::int32_t& dayNumber, std::int32_t& msecs);
std::int32_t DateTimeToDayNumber(double dt);
std::int32_t DateTimeToTimeMSecs(double dt);
// day number x 86,400,000 + milliseconds of the day.
double DateTimeToTimestampMSecs(double dt);
double DayNumberToDateTime(std::int32_t dayNumber);
// The time of day as a fraction of a day (on date-time day 0).
double TimeMSecsToDateTime(std::int32_t msecs);
double TimestampMSecsToDateTime(double timestampMSecs);

// ISO calendar and millisecond counts --------------------------------------------

// Monday 1 .. Sunday 7 (of the date part of dt).
int ISODayOfWeek(double dt);
// 1 for 1 January.
int DayOfYearNumber(double dt);
// The Monday of ISO week 1 of the year, as a date-time value.
double ISOWeekOneStart(int year);
// The ISO week (1..53) of the date part of dt.
int ISOWeekNumber(double dt);

// Parts of a millisecond count, in 365-day years; divisions truncate toward
// zero, so negative counts give negative parts.
std::int64_t YearsFromMSecs(std::int64_t ms);
std::int64_t DaysFromMSecs(std::int64_t ms);
std::int64_t HoursFromMSecs(std::int64_t ms);
std::int64_t MinsFromMSecs(std::int64_t ms);
std::int64_t SecsFromMSecs(std::int64_t ms);
std::int64_t MSecsFromMSecs(std::int64_t ms);

// Texts with user-given formats (import and export of delimited text) ----------

// Date by a format of D, M and Y letters with one separator ("dd.mm.yy",
// "yyyy-mm-dd"); two-digit years go through the 50-year window around
// CurrentYear(). A "/" separator also reads the date separator of the
// current settings, which formatting writes for it (and a ":" of a time
// format the time separator).
double ParseDateWithFormat(std::string_view text, std::string_view format);
// Time by a format of H, M, S and Z letters with one separator; "AM"/"PM" in
// the format ("hh:mm ampm") switches to the 12-hour clock. A "." after the
// seconds introduces the milliseconds. The result is a time of day (day 0).
double ParseTimeWithFormat(std::string_view text, std::string_view format);
// "<date> <time>" split at the first blank.
double ParseTimestampWithFormat(std::string_view text, std::string_view dateFormat,
                                std::string_view timeFormat);

// Formats dt with the date-time pattern letters: d dd ddd dddd ddddd dddddd,
// m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh, n nn, s ss,
// z zzz, am/pm a/p ampm (12-hour clock), c, t, tt, "/" and ":" (the
// separators of the settings), text in single or double quotes as it stands.
// False when dt is not a date of years 1..9999.
bool TryFormatDateTime(std::string_view pattern, double dt, const TKXDBFormatSettings& settings,
                       std::string& out);
// With the process-wide current format settings; throws EKXDBConvertError
// for a value outside years 1..9999.
std::string FormatDateTime(std::string_view pattern, double dt);

// Value buffers ------------------------------------------------------------------
// buffer holds bufferSize bytes; a text in it must be zero-terminated within
// them. Types are engine type codes.

// Date, Time, Timestamp: reads the SQL literal in the buffer and replaces it by
// the engine value. False (buffer untouched) when the text does not parse.
// Other types: unchanged, true.
bool SQLTextToDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type);
// The same with ParseDateWithFormat / ParseTimeWithFormat /
// ParseTimestampWithFormat and the given formats.
bool ImportTextToDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type,
                               std::string_view dateFormat, std::string_view timeFormat);
// Replaces a Date, Time or Timestamp value by its text: date with dateFormat,
// time with timeFormat, timestamp (rounded to whole milliseconds) with both
// joined by a blank. False and an empty text when the value is not a valid
// moment, the formatting fails or the text (with its terminator) does not fit
// into the buffer. Other types: unchanged, true.
bool ExportDateTimeValueToText(void* buffer, std::size_t bufferSize, EngineFieldType type,
                               std::string_view dateFormat, std::string_view timeFormat);

// Validity tests ------------------------------------------------------------------

bool IsValidSQLDateText(const std::string& text);
bool IsValidSQLTimeText(const std::string& text);
bool IsValidSQLTimestampText(const std::string& text);
// Texts in the short formats of the process-wide format settings: a date in
// the order of the short date format with the date separator (the year may be
// left out: this year), a time with the time separator and the AM/PM texts,
// and a date, a date followed by a time, or a time alone.
bool IsValidLocaleDateText(const std::string& text);
bool IsValidLocaleTimeText(const std::string& text);
bool IsValidLocaleDateTimeText(const std::string& text);
// The readers behind the three tests above (throw EKXDBConvertError).
double LocaleTextToDate(std::string_view text, const TKXDBFormatSettings& settings);
double LocaleTextToTime(std::string_view text, const TKXDBFormatSettings& settings);
double LocaleTextToDateTime(std::string_view text, const TKXDBFormatSettings& settings);

}  // namespace kxdb
