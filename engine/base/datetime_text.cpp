/*
 * Converts date-times between four forms: a double with whole days and a fraction for the time of
 * day, calendar fields, the engine's integer day and millisecond values, and text. Day numbers are
 * the common ground: encoding and decoding go through DayNumberOf and DecodeDayNumber, and
 * kDateDelta shifts between them and the double. SplitDateTime rounds a double to whole
 * milliseconds before it is split, so date and time carry over midnight together. The text parsers
 * end in TryEncodeDate and TryEncodeTime, which do the range checks, while FormatParts writes the
 * output. The only state shared between threads is the replaceable clock, which also decides the
 * current year used for short or missing years.
 */
#include "engine/base/datetime_text.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"

namespace kxdb {

namespace {

constexpr std::int32_t kMaxDayNumber = 3652059;  // 31 December 9999
// Two-digit years are placed in the hundred years that start this many years before the current
// one; see ApplyTwoDigitYearWindow.
constexpr int kTwoDigitYearWindow = 50;

// These three texts each hold one %s and are passed to RaiseConvertError together with the text
// that could not be read.
const char* const kInvalidDate = "'%s' is not a valid date";
const char* const kInvalidTime = "'%s' is not a valid time";
const char* const kInvalidDateTime = "'%s' is not a valid date and time";

// Clock ---------------------------------------------------------------------

std::mutex& ClockMutex() {
    // A local static is built on first use, so the clock can be used from the initializers of
    // other static objects, whatever their order.
    static std::mutex m;
    return m;
}

// Must be read and written only while ClockMutex is held; ClockSet is the one part of the clock
// state that is read without it.
std::function<double()>& ClockStore() {
    static std::function<double()> clock;
    return clock;
}

// Whether SetEngineClock has put a clock in place: without one the system's
// clock is read without taking the clock's lock.
std::atomic<bool>& ClockSet() {
    static std::atomic<bool> set{false};
    return set;
}

// The local calendar date and time of day of the last whole second this
// thread turned into local time. Every table write stamps its header with
// the time, so the conversion is done once per second; a time zone set
// anew (tzset) changes the zone's offset or names and is converted afresh.
struct LocalSecond {
    std::time_t Secs = -1;
    long Zone = 0;
    // Null until the first conversion, so the comparison in SystemNow fails on a thread's first
    // call. The pointers are compared, not the characters behind them.
    const char* Names[2] = {nullptr, nullptr};
    double Date = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// Joins the cached local date and time of day with the milliseconds of this call. Only the part
// down to the second comes from the cache; the milliseconds are taken from the clock each time.
double SystemNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now.time_since_epoch()).count() % 1000;
    // One copy per thread, so the cache needs no lock.
    thread_local LocalSecond last;
    if (secs != last.Secs || timezone != last.Zone || tzname[0] != last.Names[0] || tzname[1] != last.Names[1]) {
        std::tm local{};
        localtime_r(&secs, &local);
        // TryEncodeDate leaves its output alone when it fails, so without this reset a refused
        // date would keep the day of the previous conversion.
        last.Date = 0;
        TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, last.Date);
        last.Hour = local.tm_hour;
        last.Minute = local.tm_min;
        // tm_sec can be 60 in a leap second. TryEncodeTime refuses anything above 59 and would
        // leave the time at 0, which is midnight, so the second is held at 59.
        last.Second = local.tm_sec < 60 ? local.tm_sec : 59;
        last.Secs = secs;
        // The zone is recorded after the conversion because localtime_r may itself set these
        // globals; the next call then compares against what was in force.
        last.Zone = timezone;
        last.Names[0] = tzname[0];
        last.Names[1] = tzname[1];
    }
    double time = 0;
    // For moments before 1970 the remainder can be negative, and TryEncodeTime would refuse it, so
    // it is raised to 0.
    TryEncodeTime(last.Hour, last.Minute, last.Second, static_cast<int>(ms < 0 ? 0 : ms), time);
    return ComposeDateTime(last.Date, time);
}

// Calendar helpers ------------------------------------------------------------

const int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Rounds the quotient down rather than toward zero: FloorDiv(-1, 4) is -1 where plain division
// gives 0. DayNumberOf needs this for year 0, and TimestampMSecsToDateTime for negative totals.
// The divisor must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Day number (day 1 = 1 January of year 1) of a date that is known to exist;
// also used for the neighbour years 0 and 10000 of the ISO week arithmetic.
std::int64_t DayNumberOf(int year, int month, int day) {
    // Counts the whole years before this one and the leap days in them. For 1 January of year 1
    // that is 0, giving day 1; for 1 January of year 0, y is -1 and the result is -365, which
    // leaves 366 days up to day 0 because year 0 counts as a leap year.
    const std::int64_t y = year - 1;
    return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) +
           kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
}

// Peels off blocks of 400, 100, 4 and 1 years from the zero-based day count, then looks up the
// month. Returns false with all three outputs 0 for a number outside 1 to kMaxDayNumber;
// TryFormatDateTime and the week functions use that as their range check.
bool DecodeDayNumber(std::int64_t dayNumber, int& year, int& month, int& day) {
    year = month = day = 0;
    if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
    std::int64_t t = dayNumber - 1;
    std::int64_t y = 1;
    y += (t / 146097) * 400;
    t %= 146097;
    std::int64_t n = t / 36524;
    // The last day of a 400-year block would count as a fifth century, since that block has one
    // day more than four times 36524. Day 146097 gives t = 146096 and n = 4; held at 3, it goes on
    // to decode as 31 December 400.
    if (n == 4) n = 3;
    y += n * 100;
    t -= n * 36524;
    y += (t / 1461) * 4;
    t %= 1461;
    n = t / 365;
    // The same correction for the last day of a leap year: with t = 1460 the division gives 4, and
    // n must stay 3 so that the day remains the 366th of the fourth year.
    if (n == 4) n = 3;
    y += n;
    t -= n * 365;
    year = static_cast<int>(y);
    const int leap = IsLeapYear(year) ? 1 : 0;
    // Walks down from December to the last month that starts at or before t. It stops at January
    // at the latest, because that entry is 0 and t is never negative here.
    int m = 12;
    while (kDaysBeforeMonth[leap][m] > t) --m;
    month = m;
    day = static_cast<int>(t - kDaysBeforeMonth[leap][m]) + 1;
    return true;
}

// Rounds to whole milliseconds: day part (toward zero) and time of day.
bool SplitDateTime(double dt, std::int64_t& day, std::int64_t& msecs) {
    day = msecs = 0;
    // The limit keeps the product below 2^53, so it fits std::llround's result and a double still
    // holds whole milliseconds exactly. It also keeps the later cast of the day number to 32 bits
    // in range.
    if (!std::isfinite(dt) || std::fabs(dt) > 1.0e8) return false;
    const std::int64_t total = std::llround(dt * static_cast<double>(kMSecsPerDay));
    day = total / kMSecsPerDay;
    msecs = total % kMSecsPerDay;
    // The time of day is a magnitude even before day 0: -1.25 splits into day -1 and 21,600,000
    // ms, which is 6:00. ComposeDateTime is the inverse of this rule.
    if (msecs < 0) msecs = -msecs;
    return true;
}

// The whole-day part of dt as an engine day number (no rounding of the time).
std::int64_t DatePartDayNumber(double dt) {
    // The returned 0 lies outside the range DecodeDayNumber accepts, so callers that decode it
    // report failure.
    if (!std::isfinite(dt) || std::fabs(dt) > 1.0e8) return 0;
    return static_cast<std::int64_t>(std::trunc(dt)) + kDateDelta;
}

// Maps 0 to 99 onto the hundred years starting at w. With a current year of 2025, w is 1975: 80
// becomes 1980, while 30 first becomes 1930, lies below w and moves to 2030. The result depends on
// the engine clock, so a clock set through SetEngineClock changes it too.
int ApplyTwoDigitYearWindow(int year) {
    const int w = CurrentYear() - kTwoDigitYearWindow;
    year += (w / 100) * 100;
    if (year < w) year += 100;
    return year;
}


// Changes only a to z and ignores the C locale, so patterns and markers compare the same way
// everywhere; other bytes pass through unchanged.
char UpperAscii(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string UpperAsciiText(std::string_view text) {
    std::string s(text);
    for (char& ch : s) ch = UpperAscii(ch);
    return s;
}

// Removes spaces only; tabs and line breaks stay. The result is a view into the caller's text and
// must not outlive it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Cuts the next chunk off rest at sep (the whole rest when sep is absent or 0).
std::string_view CutChunk(std::string_view& rest, char sep) {
    // Once rest has been used up, further calls return empty chunks, which lets the parsers loop a
    // fixed number of times.
    const std::size_t p = sep != '\0' ? rest.find(sep) : std::string_view::npos;
    std::string_view chunk;
    if (p == std::string_view::npos) {
        chunk = rest;
        rest = std::string_view();
    } else {
        chunk = rest.substr(0, p);
        rest = rest.substr(p + 1);
    }
    return chunk;
}

// Value buffers ---------------------------------------------------------------


bool IsDateTimeType(EngineFieldType type) {
    return type == kxftDate || type == kxftTime || type == kxftTimestamp;
}

// Writes a date-time value into the buffer as the engine value of the type.
bool StoreDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type, double dt) {
    // Dates are stored as a 32-bit day number, times as 32-bit milliseconds since midnight, and
    // timestamps as a double holding day number times milliseconds per day plus the time. The size
    // is checked before each copy, so a buffer that is too small is left unwritten.
    std::int32_t day = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, day, ms);
    if (type == kxftDate) {
        if (bufferSize < sizeof day) return false;
        std::memcpy(buffer, &day, sizeof day);
    } else if (type == kxftTime) {
        if (bufferSize < sizeof ms) return false;
        std::memcpy(buffer, &ms, sizeof ms);
    } else {
        // The product is formed in double because it goes far beyond 32 bits. memcpy is used since
        // the buffer need not be aligned for the type.
        const double value = static_cast<double>(day) * static_cast<double>(kMSecsPerDay) + ms;
        if (bufferSize < sizeof value) return false;
        std::memcpy(buffer, &value, sizeof value);
    }
    return true;
}

// Replaces the text in the buffer by its engine value, in place. Fields of other types count as
// success and are left alone. A conversion error from parse becomes false before anything is
// stored, while other exceptions pass on to the caller.
template <typename Parse>
bool TextToDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type, Parse parse) {
    if (!IsDateTimeType(type)) return true;
    std::string text;
    if (!BufferText(buffer, bufferSize, text)) return false;
    double dt = 0;
    try {
        dt = parse(text);
    } catch (const EKXDBConvertError&) {
        return false;
    }
    return StoreDateTimeValue(buffer, bufferSize, type, dt);
}

// Formatting ------------------------------------------------------------------

struct DateTimeParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
    int DayOfWeek = 0;  // 1 Sunday .. 7 Saturday
    // Lets the "c" pattern drop the time at exactly midnight.
    bool HasTime = false;
};

// Pads with zeros but never shortens: 7 with two digits gives "07", and 123 with two digits stays
// "123".
void AppendNumber(std::string& out, int value, int minDigits) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < minDigits)
        out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
    out.append(digits);
}

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view what) {
    // pos must not lie beyond the end of text, because the subtraction is unsigned and would wrap
    // to a huge length.
    if (text.size() - pos < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (UpperAscii(text[pos + i]) != UpperAscii(what[i])) return false;
    return true;
}

// Whether the pattern (outside quotes) holds a 12-hour clock marker.
bool UsesTwelveHourClock(std::string_view pattern) {
    // The whole pattern has to be scanned before formatting starts, since the marker usually
    // follows the hour it affects, as in "hh:nn am/pm".
    char quote = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            continue;
        }
        if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p") ||
            StartsWithNoCase(pattern, i, "ampm"))
            return true;
    }
    return false;
}

// Walks the pattern by runs of the same letter, where case does not matter and the length of the
// run picks the form. Formats named in the settings are expanded by calling itself at depth + 1.
// Each nested format decides for itself whether it uses the 12-hour clock. The caller must supply
// a valid date, as month and weekday index the name tables.
void FormatParts(std::string_view pattern, const DateTimeParts& v,
                 const TKXDBFormatSettings& settings, std::string& out, int depth) {
    if (depth > 2) return;  // formats of the settings that name each other
    const bool twelve = UsesTwelveHourClock(pattern);
    // Tells "m" for minutes from "m" for months. It stays set across separators and quoted text,
    // so "hh:mm" gives the minutes, while in "mm/dd" no hour came before and the month is written.
    bool lastWasHour = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i];
        const char up = UpperAscii(ch);
        if (ch == '\'' || ch == '"') {
            const std::size_t close = pattern.find(ch, i + 1);
            // Quoted text is copied without its quotes; when the closing quote is absent, the rest
            // of the pattern is taken as literal text.
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end == pattern.size() ? end : end + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && UpperAscii(pattern[i + run]) == up) ++run;
        switch (up) {
            case 'D':
                // One or two letters give the day of the month, three or four the weekday name,
                // and longer runs the short or long date format of the settings. DayOfWeek starts
                // at 1 for Sunday, so Sunday's name sits at index 0.
                if (run == 1) AppendNumber(out, v.Day, 1);
                else if (run == 2) AppendNumber(out, v.Day, 2);
                else if (run == 3) out.append(settings.ShortDayNames[static_cast<std::size_t>(v.DayOfWeek - 1)]);
                else if (run == 4) out.append(settings.LongDayNames[static_cast<std::size_t>(v.DayOfWeek - 1)]);
                else if (run == 5) FormatParts(settings.ShortDateFormat, v, settings, out, depth + 1);
                else FormatParts(settings.LongDateFormat, v, settings, out, depth + 1);
                lastWasHour = false;
                i += run;
                continue;
            case 'M':
                // Only one or two letters can mean minutes; "mmm" is a month name even straight
                // after an hour.
                if (lastWasHour && run <= 2) {
                    AppendNumber(out, v.Minute, static_cast<int>(run));
                } else if (run <= 2) {
                    AppendNumber(out, v.Month, static_cast<int>(run));
                } else if (run == 3) {
                    out.append(settings.ShortMonthNames[static_cast<std::size_t>(v.Month - 1)]);
                } else {
                    out.append(settings.LongMonthNames[static_cast<std::size_t>(v.Month - 1)]);
                }
                lastWasHour = false;
                i += run;
                continue;
            case 'Y':
                // 2005 becomes "05" for "y" and "yy", and "2005" from three letters on.
                if (run <= 2) AppendNumber(out, v.Year % 100, 2);
                else AppendNumber(out, v.Year, 4);
                lastWasHour = false;
                i += run;
                continue;
            case 'H': {
                int hour = v.Hour;
                if (twelve) {
                    // Hours 0 and 12 both show as 12, and 13 shows as 1.
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                AppendNumber(out, hour, run >= 2 ? 2 : 1);
                lastWasHour = true;
                i += run;
                continue;
            }
            case 'N':
                AppendNumber(out, v.Minute, run >= 2 ? 2 : 1);
                lastWasHour = false;
                i += run;
                continue;
            case 'S':
                AppendNumber(out, v.Second, run >= 2 ? 2 : 1);
                lastWasHour = false;
                i += run;
                continue;
            case 'Z':
                // 7 ms is written as "7" for "z" and as "007" for longer runs.
                AppendNumber(out, v.MSec, run >= 2 ? 3 : 1);
                lastWasHour = false;
                i += run;
                continue;
            case 'T':
                FormatParts(run >= 2 ? settings.LongTimeFormat : settings.ShortTimeFormat, v,
                            settings, out, depth + 1);
                lastWasHour = false;
                i += run;
                continue;
            case 'C':
                FormatParts(settings.ShortDateFormat, v, settings, out, depth + 1);
                // The test is on the time rounded to milliseconds, so a value less than half a
                // millisecond past midnight shows the date alone.
                if (v.HasTime) {
                    out.push_back(' ');
                    FormatParts(settings.LongTimeFormat, v, settings, out, depth + 1);
                }
                lastWasHour = false;
                i += run;
                continue;
            case 'A': {
                const bool pm = v.Hour >= 12;
                if (StartsWithNoCase(pattern, i, "am/pm")) {
                    // "am/pm" and "a/p" are written with the pattern's own letters, so "AM/PM"
                    // gives capitals; only "ampm" takes its text from the settings.
                    const std::string_view src = pattern.substr(pm ? i + 3 : i, 2);
                    out.append(src);
                    i += 5;
                    continue;
                }
                if (StartsWithNoCase(pattern, i, "a/p")) {
                    out.push_back(pattern[pm ? i + 2 : i]);
                    i += 3;
                    continue;
                }
                if (StartsWithNoCase(pattern, i, "ampm")) {
                    out.append(pm ? settings.TimePMString : settings.TimeAMString);
                    i += 4;
                    continue;
                }
                // An "a" that starts no marker is ordinary text.
                out.push_back(ch);
                ++i;
                continue;
            }
            default:
                break;
        }
        // "/" and ":" stand for the separators of the settings; to get them literally they must be
        // quoted. Just one character is consumed here, whatever the length of the run.
        if (ch == '/') out.push_back(settings.DateSeparator);
        else if (ch == ':') out.push_back(settings.TimeSeparator);
        else out.push_back(ch);
        ++i;
    }
}

// Locale texts ------------------------------------------------------------------

// Order of day, month and year in a short date format: "DMY", "MDY" or "YMD".
std::string DateOrder(std::string_view format) {
    // The first of the three letters found settles the order, so "dd.mm.yyyy" gives "DMY". A
    // format with none of them is read as "DMY".
    for (char ch : format) {
        const char up = UpperAscii(ch);
        if (up == 'D') return "DMY";
        if (up == 'M') return "MDY";
        if (up == 'Y') return "YMD";
    }
    return "DMY";
}

// Reads two or three numbers split at the date separator, in the order of the short date format.
// Without a year the current one is used. dt is set only on success.
bool TryLocaleDate(std::string_view text, const TKXDBFormatSettings& settings, double& dt) {
    text = TrimBlanks(text);
    std::vector<std::string_view> chunks;
    std::string_view rest = text;
    while (true) {
        const std::size_t p = rest.find(settings.DateSeparator);
        chunks.push_back(TrimBlanks(rest.substr(0, p)));
        if (p == std::string_view::npos) break;
        rest = rest.substr(p + 1);
        if (chunks.size() > 3) return false;
    }
    if (chunks.size() == 3 && chunks[2].empty()) chunks.pop_back();  // "3.7." has no year
    if (chunks.size() < 2 || chunks.size() > 3) return false;
    int numbers[3] = {0, 0, 0};
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (!ParseDigits(chunks[k], numbers[k])) return false;
    const std::string order = DateOrder(settings.ShortDateFormat);
    int year = 0, month = 0, day = 0;
    std::size_t yearDigits = 4;
    if (chunks.size() == 2) {
        year = CurrentYear();
        // Without a year, "YMD" leaves month then day, the same as "MDY".
        if (order == "MDY" || order == "YMD") {
            month = numbers[0];
            day = numbers[1];
        } else {
            day = numbers[0];
            month = numbers[1];
        }
    } else if (order == "MDY") {
        month = numbers[0], day = numbers[1], year = numbers[2];
        yearDigits = chunks[2].size();
    } else if (order == "YMD") {
        year = numbers[0], month = numbers[1], day = numbers[2];
        yearDigits = chunks[0].size();
    } else {
        day = numbers[0], month = numbers[1], year = numbers[2];
        yearDigits = chunks[2].size();
    }
    // The window depends on how many digits were typed, not on the value: "25" is moved into it,
    // but "0025" remains year 25. A year filled in from the clock keeps the initial count of 4 and
    // is not touched.
    if (yearDigits <= 2) year = ApplyTwoDigitYearWindow(year);
    return TryEncodeDate(year, month, day, dt);
}

// Removes an AM or PM marker (the settings' texts or "AM"/"PM") from the start
// or the end of text; 1 morning, 2 afternoon, 0 none.
int TakeAmPm(std::string_view& text, const TKXDBFormatSettings& settings) {
    const std::string_view marks[4] = {settings.TimeAMString, settings.TimePMString, "AM", "PM"};
    for (int k = 0; k < 4; ++k) {
        const std::string_view mark = marks[k];
        // An empty marker would match every text, and one longer than the text would make the
        // subtraction below wrap.
        if (mark.empty() || mark.size() > text.size()) continue;
        // The list alternates morning and afternoon, so an even index means AM. The settings'
        // texts come first and are tried at the end of the text before its start: "9:30 PM" leaves
        // "9:30" and returns 2.
        const int which = (k % 2 == 0) ? 1 : 2;
        if (StartsWithNoCase(text, text.size() - mark.size(), mark)) {
            text = TrimBlanks(text.substr(0, text.size() - mark.size()));
            return which;
        }
        if (StartsWithNoCase(text, 0, mark)) {
            text = TrimBlanks(text.substr(mark.size()));
            return which;
        }
    }
    return 0;
}

// Reads hour, minute and second, where parts left out stay 0. The marker is taken off first, so
// that only numbers and separators remain to be cut.
bool TryLocaleTime(std::string_view text, const TKXDBFormatSettings& settings, double& dt) {
    text = TrimBlanks(text);
    const int ampm = TakeAmPm(text, settings);
    int values[4] = {0, 0, 0, 0};
    std::string_view rest = text;
    int count = 0;
    while (count < 3) {
        const std::size_t p = rest.find(settings.TimeSeparator);
        std::string_view chunk = rest.substr(0, p);
        if (count == 2) {
            // Seconds may carry milliseconds after "." or the decimal separator.
            std::size_t dot = chunk.find('.');
            if (dot == std::string_view::npos) dot = chunk.find(settings.DecimalSeparator);
            if (dot != std::string_view::npos) {
                if (!ParseDigits(chunk.substr(dot + 1), values[3])) return false;
                chunk = chunk.substr(0, dot);
            }
        }
        if (!ParseDigits(chunk, values[count])) return false;
        ++count;
        if (p == std::string_view::npos) break;
        rest = rest.substr(p + 1);
        if (count == 3) return false;  // a fourth part
    }
    // A lone number is a time only with a marker: "9 PM" is 21:00, while "9" is refused.
    if (count < 2 && ampm == 0) return false;
    int hour = values[0];
    if (ampm != 0) {
        // With a marker the hour must be 1 to 12. 12 AM turns into 0, 12 PM stays 12, and 3 PM
        // turns into 15.
        if (hour < 1 || hour > 12) return false;
        if (ampm == 1 && hour == 12) hour = 0;
        if (ampm == 2 && hour != 12) hour += 12;
    }
    return TryEncodeTime(hour, values[1], values[2], values[3], dt);
}

// Turns a conversion error into false; any other exception passes through. The validity tests use
// it to run a parser and drop its result.
template <typename Fn>
bool Succeeds(Fn fn) {
    try {
        fn();
        return true;
    } catch (const EKXDBConvertError&) {
        return false;
    }
}

}  // namespace

// Clock ----------------------------------------------------------------------------

void SetEngineClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    // The flag changes while the lock is held, before the function is put in place. A reader that
    // already sees true then waits for the lock and copies the finished function.
    ClockSet().store(static_cast<bool>(clock), std::memory_order_release);
    ClockStore() = std::move(clock);
}

double EngineNow() {
    if (!ClockSet().load(std::memory_order_acquire)) return SystemNow();
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        // The function is copied under the lock but called outside it, so a slow clock does not
        // hold up other threads and a clock that calls SetEngineClock does not deadlock.
        clock = ClockStore();
    }
    // The copy can be empty when the clock was taken away between the flag test and the lock; the
    // system's clock is used then.
    return clock ? clock() : SystemNow();
}

double EngineToday() { return std::trunc(EngineNow()); }

int CurrentYear() {
    int y = 0, m = 0, d = 0;
    DecodeDate(EngineToday(), y, m, d);
    return y;
}

// Calendar ---------------------------------------------------------------------------

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 for an impossible month also protects the table lookup below.
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, double& dt) {
    // The month is tested before DayNumberOf runs, because it indexes that function's table. On
    // failure dt keeps its old value, which callers such as SystemNow must allow for.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    dt = static_cast<double>(DayNumberOf(year, month, day) - kDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& dt) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    // The result is a fraction of a day: 6:00 is 21,600,000 ms, or 0.25.
    const std::int64_t ms = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    dt = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
    return true;
}

// Rounds to the millisecond first, so a time less than half a millisecond before midnight decodes
// as the next day. EngineToday and the week functions cut the time off instead and stay on the
// same day.
bool DecodeDate(double dt, int& year, int& month, int& day) {
    std::int64_t d = 0, ms = 0;
    if (!SplitDateTime(dt, d, ms)) {
        year = month = day = 0;
        return false;
    }
    return DecodeDayNumber(d + kDateDelta, year, month, day);
}

void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec) {
    std::int64_t d = 0, ms = 0;
    // The return value can be ignored: SplitDateTime sets ms to 0 when it fails, and the outputs
    // then show midnight.
    SplitDateTime(dt, d, ms);
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

bool DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
    // Both calls round the same way, so the fields belong together even when the time rounds up to
    // midnight. The time outputs are filled in even if the date is refused.
    DecodeTime(dt, hour, minute, second, msec);
    return DecodeDate(dt, year, month, day);
}

// For negative dates the fraction counts away from zero, so the time is subtracted: day -1 at 6:00
// is -1.25, not -0.75, which would mean day 0 at 18:00.
double ComposeDateTime(double date, double time) { return date < 0 ? date - time : date + time; }

// Engine encodings ---------------------------------------------------------------------

void DateTimeToDayAndMSecs(double dt, std::int32_t& dayNumber, std::int32_t& msecs) {
    std::int64_t d = 0, ms = 0;
    if (!SplitDateTime(dt, d, ms)) {
        dayNumber = msecs = 0;  // day number 0 is no valid date
        return;
    }
    dayNumber = static_cast<std::int32_t>(d + kDateDelta);
    msecs = static_cast<std::int32_t>(ms);
}

std::int32_t DateTimeToDayNumber(double dt) {
    std::int32_t d = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, d, ms);
    return d;
}

std::int32_t DateTimeToTimeMSecs(double dt) {
    std::int32_t d = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, d, ms);
    return ms;
}

double DateTimeToTimestampMSecs(double dt) {
    std::int32_t d = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, d, ms);
    // Yields 0 for an input SplitDateTime refuses. The layout is the one StoreDateTimeValue writes
    // for timestamps, so the two have to change together.
    return static_cast<double>(d) * static_cast<double>(kMSecsPerDay) + ms;
}

double DayNumberToDateTime(std::int32_t dayNumber) {
    return static_cast<double>(static_cast<std::int64_t>(dayNumber) - kDateDelta);
}

double TimeMSecsToDateTime(std::int32_t msecs) {
    return static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
}

double TimestampMSecsToDateTime(double timestampMSecs) {
    // The limit keeps std::llround within 64 bits.
    if (!std::isfinite(timestampMSecs) || std::fabs(timestampMSecs) > 1.0e16) return 0.0;
    const std::int64_t total = std::llround(timestampMSecs);
    // Rounding down keeps ms between 0 and one day even for a negative total; plain division would
    // leave a negative time of day.
    const std::int64_t day = FloorDiv(total, kMSecsPerDay);
    const std::int64_t ms = total - day * kMSecsPerDay;
    return ComposeDateTime(static_cast<double>(day - kDateDelta),
                           static_cast<double>(ms) / static_cast<double>(kMSecsPerDay));
}

// ISO calendar and millisecond counts -------------------------------------------------------

int ISODayOfWeek(double dt) {
    const std::int64_t dn = DatePartDayNumber(dt);
    // Monday is 1 and Sunday is 7. The second modulo keeps the result in that range for day
    // numbers below 1.
    return static_cast<int>(((dn - 1) % 7 + 7) % 7) + 1;  // day 1 was a Monday
}

int DayOfYearNumber(double dt) {
    const std::int64_t dn = DatePartDayNumber(dt);
    int y = 0, m = 0, d = 0;
    // Returns 0 for a day outside the supported range; valid results start at 1, so 1 February
    // gives 32.
    if (!DecodeDayNumber(dn, y, m, d)) return 0;
    return static_cast<int>(dn - DayNumberOf(y, 1, 1)) + 1;
}

namespace {
// Finds the Monday that starts ISO week 1, the week holding 4 January. 1 January 2021 was a
// Friday, so the next Monday is 3 days on, 4 January, and stands. 1 January 2020 was a Wednesday,
// its next Monday is 5 days on, and going back a week gives 30 December 2019.
std::int64_t ISOWeekOneStartDay(int year) {
    const std::int64_t jan1 = DayNumberOf(year, 1, 1);
    const int dow = static_cast<int>(((jan1 - 1) % 7 + 7) % 7) + 1;
    std::int64_t monday = jan1 + (8 - dow) % 7;
    if (monday - jan1 > 3) monday -= 7;  // the first Monday falls after 4 January
    return monday;
}
}  // namespace

double ISOWeekOneStart(int year) { return static_cast<double>(ISOWeekOneStartDay(year) - kDateDelta); }

int ISOWeekNumber(double dt) {
    const std::int64_t dn = DatePartDayNumber(dt);
    int y = 0, m = 0, d = 0;
    if (!DecodeDayNumber(dn, y, m, d)) return 0;
    // Three starts are needed because days around New Year can belong to the neighbouring year's
    // weeks. 30 December 2019 reaches s2 and is in week 1, while 1 January 2021 lies before s1 and
    // counts from s0 as day 369, which is week 53. For years 1 and 9999 this asks about years 0
    // and 10000.
    const std::int64_t s0 = ISOWeekOneStartDay(y - 1);
    const std::int64_t s1 = ISOWeekOneStartDay(y);
    const std::int64_t s2 = ISOWeekOneStartDay(y + 1);
    std::int64_t n;
    if (dn >= s2) n = dn - s2 + 1;
    else if (dn >= s1) n = dn - s1 + 1;
    else n = dn - s0 + 1;
    // Divides by 7 rounding up: days 1 to 7 are week 1 and day 8 starts week 2.
    return static_cast<int>(n % 7 != 0 ? n / 7 + 1 : n / 7);
}

namespace {
// A year is taken as 365 days; leap days are not counted.
constexpr std::int64_t kMSecsPerYear = 31536000000LL;
}

// This and the five functions below break a length of time into parts, each giving what the larger
// units leave over. 90,061,001 ms gives 0 years, 1 day, 1 hour, 1 minute, 1 second and 1 ms.
// Division truncates toward zero, so a negative length gives parts that are negative or 0.
std::int64_t YearsFromMSecs(std::int64_t ms) { return ms / kMSecsPerYear; }
std::int64_t DaysFromMSecs(std::int64_t ms) { return (ms % kMSecsPerYear) / kMSecsPerDay; }
std::int64_t HoursFromMSecs(std::int64_t ms) { return (ms % kMSecsPerYear % kMSecsPerDay) / 3600000; }
std::int64_t MinsFromMSecs(std::int64_t ms) { return (ms % kMSecsPerYear % kMSecsPerDay % 3600000) / 60000; }
// A minute divides the larger units evenly, so the year and day remainders need not be taken
// first.
std::int64_t SecsFromMSecs(std::int64_t ms) { return (ms % 60000) / 1000; }
std::int64_t MSecsFromMSecs(std::int64_t ms) { return ms % 1000; }

// Texts with formats -----------------------------------------------------------------------

double ParseDateWithFormat(std::string_view text, std::string_view format) {
    // Takes from the format only the order of the letters D, M and Y and the first other non-blank
    // character as separator; repeated letters count once. "yyyy-mm-dd" thus gives Y, M, D and
    // "-".
    std::vector<char> parts;
    char sep = '\0';
    for (char ch : format) {
        const char up = UpperAscii(ch);
        if (up == 'D' || up == 'M' || up == 'Y') {
            bool seen = false;
            for (char p : parts) seen = seen || p == up;
            if (!seen && parts.size() < 3) parts.push_back(up);
        } else if (ch != ' ' && sep == '\0') {
            sep = ch;
        }
    }
    // A "/" of the format is written as the date separator of the settings
    // (FormatParts): a text without the "/" is read with that separator.
    if (sep == '/' && text.find(sep) == std::string_view::npos) sep = CurrentFormatSettings().DateSeparator;
    // A part the format does not name stays 0, which TryEncodeDate refuses, so a format must name
    // all three for a date to be read.
    int year = 0, month = 0, day = 0;
    std::size_t yearChars = 4;
    std::string_view rest = text;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view chunk = CutChunk(rest, sep);
        if (k >= parts.size()) continue;
        int value = 0;
        if (!ParseDigits(chunk, value)) RaiseConvertError(kInvalidDate, text);
        if (parts[k] == 'D') day = value;
        else if (parts[k] == 'M') month = value;
        else {
            year = value;
            yearChars = chunk.size();
        }
    }
    // As in TryLocaleDate, the number of characters typed decides: "25" is windowed and "0025" is
    // not.
    if (yearChars <= 2) year = ApplyTwoDigitYearWindow(year);
    double dt = 0;
    if (!TryEncodeDate(year, month, day, dt)) RaiseConvertError(kInvalidDate, text);
    return dt;
}

// Works like ParseDateWithFormat for H, M, S and Z, with a 12-hour marker in addition. Parts the
// format does not name stay 0, so "hh:nn" reads a time on the full minute.
double ParseTimeWithFormat(std::string_view text, std::string_view format) {
    std::vector<char> parts;
    char sep = '\0';
    bool twelveHour = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char up = UpperAscii(format[i]);
        // The marker has to be recognised before the letters are sorted into parts, or the "M" of
        // "AM" would be taken as minutes and could upset their order.
        if ((up == 'A' || up == 'P') && i + 1 < format.size() && UpperAscii(format[i + 1]) == 'M') {
            twelveHour = true;
            ++i;  // that "M" names no part
            continue;
        }
        // "N" names the minutes as in the formatting patterns ("hh:nn").
        const char part = up == 'N' ? 'M' : up;
        if (part == 'H' || part == 'M' || part == 'S' || part == 'Z') {
            bool seen = false;
            for (char p : parts) seen = seen || p == part;
            if (!seen && parts.size() < 4) parts.push_back(part);
        } else if (format[i] != ' ' && sep == '\0') {
            sep = format[i];
        }
    }
    // A ":" of the format is written as the time separator of the settings.
    if (sep == ':' && text.find(sep) == std::string_view::npos) sep = CurrentFormatSettings().TimeSeparator;
    int values[4] = {0, 0, 0, 0};  // hour, minute, second, millisecond
    bool morning = false, afternoon = false;
    std::string_view rest = text;
    for (std::size_t k = 0; k < 4; ++k) {
        std::string_view chunk;
        // When the separator has run out, a "." is tried, so milliseconds may follow the seconds:
        // "12:30:15.250" is cut into 12, 30, 15 and 250.
        if (sep != '\0' && rest.find(sep) != std::string_view::npos) chunk = CutChunk(rest, sep);
        else if (rest.find('.') != std::string_view::npos) chunk = CutChunk(rest, '.');
        else chunk = CutChunk(rest, '\0');
        std::string chunkText(chunk);
        if (twelveHour) {
            // The marker is looked for in each chunk and before ParseDigits sees it, as it sticks
            // to the neighbouring number: "12:05 PM" is cut into "12" and "05 PM".
            const std::string upper = UpperAsciiText(chunkText);
            std::size_t p = upper.find("AM");
            if (p != std::string::npos) {
                chunkText.erase(p, 2);
                morning = true;
            } else if ((p = upper.find("PM")) != std::string::npos) {
                chunkText.erase(p, 2);
                afternoon = true;
            }
            chunkText = std::string(TrimBlanks(chunkText));
        }
        if (k >= parts.size()) continue;
        int value = 0;
        if (!ParseDigits(chunkText, value)) RaiseConvertError(kInvalidTime, text);
        const char part = parts[k];
        values[part == 'H' ? 0 : part == 'M' ? 1 : part == 'S' ? 2 : 3] = value;
    }
    if (twelveHour) {
        // 5 PM becomes 17, 12 PM stays 12 and 12 AM becomes 0. The hour is not checked here: 13 PM
        // becomes 25 and is refused by TryEncodeTime.
        if (afternoon && values[0] != 12) values[0] += 12;
        else if (morning && values[0] == 12) values[0] = 0;
    }
    double dt = 0;
    if (!TryEncodeTime(values[0], values[1], values[2], values[3], dt))
        RaiseConvertError(kInvalidTime, text);
    return dt;
}

double ParseTimestampWithFormat(std::string_view text, std::string_view dateFormat,
                                std::string_view timeFormat) {
    // The first blank divides date from time, so the date text can hold no blanks, while the time
    // may, as in "9:30 PM".
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 >= text.size() ||
        dateFormat.empty() || timeFormat.empty())
        RaiseConvertError(kInvalidDateTime, text);
    const double date = ParseDateWithFormat(text.substr(0, blank), dateFormat);
    const double time = ParseTimeWithFormat(text.substr(blank + 1), timeFormat);
    return ComposeDateTime(date, time);
}

// Clears out first, so after a false return it is empty. The date is checked here before
// FormatParts uses month and weekday as indexes.
bool TryFormatDateTime(std::string_view pattern, double dt, const TKXDBFormatSettings& settings,
                       std::string& out) {
    out.clear();
    std::int32_t dayNumber = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, dayNumber, ms);
    DateTimeParts v;
    if (!DecodeDayNumber(dayNumber, v.Year, v.Month, v.Day)) return false;
    // Sunday is 1 here, unlike ISODayOfWeek: day 1 gives 2 and day 7 gives 1.
    v.DayOfWeek = static_cast<int>((dayNumber % 7 + 7) % 7) + 1;  // day 1 was a Monday (2)
    v.MSec = ms % 1000;
    v.Second = ms / 1000 % 60;
    v.Minute = ms / 60000 % 60;
    v.Hour = ms / 3600000;
    v.HasTime = ms != 0;
    FormatParts(pattern, v, settings, out, 0);
    return true;
}

std::string FormatDateTime(std::string_view pattern, double dt) {
    std::string out;
    if (!TryFormatDateTime(pattern, dt, CurrentFormatSettings(), out))
        RaiseConvertError("Invalid argument to date encode", "");
    return out;
}

// Value buffers ------------------------------------------------------------------------

bool SQLTextToDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type) {
    return TextToDateTimeValue(buffer, bufferSize, type, [type](const std::string& text) {
        if (type == kxftDate) return SQLTextToDate(text);
        if (type == kxftTime) return SQLTextToTime(text);
        return SQLTextToTimestamp(text);
    });
}

// The same in-place conversion as SQLTextToDateTimeValue, but with the formats given by the
// caller. The lambda captures by reference, which holds because it runs before this call returns.
bool ImportTextToDateTimeValue(void* buffer, std::size_t bufferSize, EngineFieldType type,
                               std::string_view dateFormat, std::string_view timeFormat) {
    return TextToDateTimeValue(buffer, bufferSize, type, [&](const std::string& text) {
        if (type == kxftDate) return ParseDateWithFormat(text, dateFormat);
        if (type == kxftTime) return ParseTimeWithFormat(text, timeFormat);
        return ParseTimestampWithFormat(text, dateFormat, timeFormat);
    });
}

// The reverse of ImportTextToDateTimeValue: reads the engine value out of the buffer, checks it
// and writes the formatted text over it. When the value is out of range or cannot be formatted,
// the buffer becomes an empty string and the result is false.
bool ExportDateTimeValueToText(void* buffer, std::size_t bufferSize, EngineFieldType type,
                               std::string_view dateFormat, std::string_view timeFormat) {
    if (!IsDateTimeType(type)) return true;
    if (buffer == nullptr || bufferSize == 0) return false;
    std::int64_t dayNumber = 1, ms = 0;  // a time is shown on day 1
    bool valid = false;
    if (type == kxftDate || type == kxftTime) {
        std::int32_t value = 0;
        if (bufferSize >= sizeof value) {
            std::memcpy(&value, buffer, sizeof value);
            if (type == kxftDate) {
                dayNumber = value;
                valid = dayNumber >= 1 && dayNumber <= kMaxDayNumber;
            } else {
                ms = value;
                valid = ms >= 0 && ms < kMSecsPerDay;
            }
        }
    } else if (bufferSize >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, buffer, sizeof value);
        // The upper bound keeps the rounding within 64 bits and also shuts out infinities and NaN
        // together with std::isfinite.
        if (std::isfinite(value) && value >= 0 &&
            value < static_cast<double>(kMaxDayNumber + 1) * static_cast<double>(kMSecsPerDay)) {
            const std::int64_t total = std::llround(value);
            dayNumber = total / kMSecsPerDay;
            ms = total % kMSecsPerDay;
            // Checked again after rounding, because a value just under the bound can round up to
            // the next day, and one below a single day gives day number 0.
            valid = dayNumber >= 1 && dayNumber <= kMaxDayNumber;
        }
    }
    if (!valid) {
        // Writing one character is possible because a size of 0 was turned away at the top.
        static_cast<char*>(buffer)[0] = '\0';
        return false;
    }
    const double dt = ComposeDateTime(static_cast<double>(dayNumber - kDateDelta),
                                      static_cast<double>(ms) / static_cast<double>(kMSecsPerDay));
    // Fetched once, so the date and time halves of a timestamp use the same settings.
    const TKXDBFormatSettings settings = CurrentFormatSettings();
    std::string text, timeText;
    bool ok = true;
    if (type == kxftDate) {
        ok = TryFormatDateTime(dateFormat, dt, settings, text);
    } else if (type == kxftTime) {
        ok = TryFormatDateTime(timeFormat, dt, settings, text);
    } else {
        // The time is formatted only if the date succeeded; text may be half built after a
        // failure, but the test below discards it.
        ok = TryFormatDateTime(dateFormat, dt, settings, text) &&
             TryFormatDateTime(timeFormat, dt, settings, timeText);
        text += ' ';
        text += timeText;
    }
    if (!ok) {
        static_cast<char*>(buffer)[0] = '\0';
        return false;
    }
    return StoreBufferText(buffer, bufferSize, text);
}

// Validity tests ------------------------------------------------------------------------

bool IsValidSQLDateText(const std::string& text) {
    return Succeeds([&] { SQLTextToDate(text); });
}

bool IsValidSQLTimeText(const std::string& text) {
    return Succeeds([&] { SQLTextToTime(text); });
}

bool IsValidSQLTimestampText(const std::string& text) {
    return Succeeds([&] { SQLTextToTimestamp(text); });
}

double LocaleTextToDate(std::string_view text, const TKXDBFormatSettings& settings) {
    double dt = 0;
    if (!TryLocaleDate(text, settings, dt)) RaiseConvertError(kInvalidDate, text);
    return dt;
}

double LocaleTextToTime(std::string_view text, const TKXDBFormatSettings& settings) {
    double dt = 0;
    if (!TryLocaleTime(text, settings, dt)) RaiseConvertError(kInvalidTime, text);
    return dt;
}

// Tries a date alone, then date and time split at the first blank, then a time alone, which comes
// back with a day part of 0. The whole text is tried as a date first because blanks around the
// date separators are allowed: "3. 7. 2025" would otherwise be cut after "3.".
double LocaleTextToDateTime(std::string_view text, const TKXDBFormatSettings& settings) {
    const std::string_view trimmed = TrimBlanks(text);
    double date = 0, time = 0;
    if (TryLocaleDate(trimmed, settings, date)) return date;
    const std::size_t blank = trimmed.find(' ');
    if (blank != std::string_view::npos && TryLocaleDate(trimmed.substr(0, blank), settings, date) &&
        TryLocaleTime(trimmed.substr(blank + 1), settings, time))
        return ComposeDateTime(date, time);
    if (TryLocaleTime(trimmed, settings, time)) return time;
    // No return follows, so this relies on RaiseConvertError not coming back.
    RaiseConvertError(kInvalidDateTime, text);
}

// This and the two tests below use the settings current at the time of the call, so the same text
// can be valid under one set and not under another.
bool IsValidLocaleDateText(const std::string& text) {
    return Succeeds([&] { LocaleTextToDate(text, CurrentFormatSettings()); });
}

bool IsValidLocaleTimeText(const std::string& text) {
    return Succeeds([&] { LocaleTextToTime(text, CurrentFormatSettings()); });
}

bool IsValidLocaleDateTimeText(const std::string& text) {
    return Succeeds([&] { LocaleTextToDateTime(text, CurrentFormatSettings()); });
}

}  // namespace kxdb
