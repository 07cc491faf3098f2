#pragma once
// SQL literal texts: the one fixed, locale-independent text form of dates,
// times, timestamps, booleans and numbers. Field defaults and limits, CAST and
// every text conversion of the engine use it:
//   date       yyyy-mm-dd
//   time       hh:nn[:ss[.zzz]] (24-hour form)
//   timestamp  date, a blank, time
//   boolean    True / False
//   numbers    "." as the decimal point, whatever the format settings hold
//
// Date-time values are doubles counting days since 30 December 1899
// (datetime_text.h). Readers throw EKXDBConvertError (bcd.h).
//
// Also here: TKXDBLocaleStringList, a sorted list of texts compared by a
// locale, case-insensitively (stop words and word lists of the text index).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bcd.h"
#include "engine/base/locales.h"

namespace kxdb {

// Throws EKXDBConvertError with the format text, each "%s" in it replaced by
// text.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view text);

// Writing ------------------------------------------------------------------

// yyyy-mm-dd: the year with at least 4 digits, month and day with 2. Never
// fails: a value outside years 1..9999 gives "0000-00-00".
std::string DateToSQLText(double dt);
// hh:nn in 24-hour form; ":ss" follows when the seconds or the milliseconds
// are not 0, and ".zzz" (three digits) when the milliseconds are not 0.
// With use24Hour false the hour is written 12, 01..11 and " AM" or " PM"
// is appended.
std::string TimeToSQLText(bool use24Hour, double dt);
// DateToSQLText + " " + TimeToSQLText.
std::string TimestampToSQLText(bool use24Hour, double dt);
// "True" / "False".
std::string BooleanToSQLText(bool value);
// At most 15 significant digits, "." as the decimal point, no thousands
// separators, no trailing zeros; exponent form ("1.5E20", "1E-5") for very
// large and very small values.
std::string FloatToSQLText(double value);
// Currency (value x 10,000): up to 4 decimals, "." as the decimal point, no
// trailing zeros.
std::string CurrencyToSQLText(std::int64_t value);

// Reading ------------------------------------------------------------------

// Year, month and day as decimal integers separated by the first two "-";
// the date must exist (years 1..9999). "'%s' is not a valid date".
double SQLTextToDate(std::string_view text);
// Optional "AM"/"PM" anywhere (any case); then h:n[:s[.z]]. With AM, hour 12
// becomes 0; with PM, hours other than 12 get 12 added. The result is a time
// of day (date-time day 0). "'%s' is not a valid time".
double SQLTextToTime(std::string_view text);
// "<date> <time>", a time alone (a ":" in the text, on day 0) or a date alone.
// "'%s' is not a valid date and time".
double SQLTextToTimestamp(std::string_view text);
// "TRUE" or "FALSE" in any case, nothing else. "'%s' is not a valid boolean".
bool SQLTextToBoolean(std::string_view text);
// Every "." is read as the decimal separator of the current format settings,
// then the text is read with those settings.
double SQLTextToFloat(std::string_view text);
std::int64_t SQLTextToCurrency(std::string_view text);

// Frees what the owner holds and leaves it empty (the owner is cleared before
// the memory is released).
template <typename T>
void FreeBufferAndNil(std::unique_ptr<T>& buffer) {
    std::unique_ptr<T> taken = std::move(buffer);
    taken.reset();
}

// A sorted list of unique texts compared by a locale, case-insensitively.
// Adding a text that compares equal to an item is ignored.
class TKXDBLocaleStringList {
public:
    TKXDBLocaleStringList() = default;
    virtual ~TKXDBLocaleStringList() = default;

    TKXDBLocaleID LocaleID() const { return localeID_; }
    // Changes the locale; the items are sorted again by it, so the searches
    // keep working.
    void SetLocaleID(TKXDBLocaleID localeID);

    // Adds the text at its sorted place; returns its index (the index of the
    // equal item when the text is already there).
    int Add(const std::string& text);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;
    // The index of the item equal to text, or -1.
    int IndexOf(const std::string& text) const;

    // Sorts the items by the locale (case-insensitive, whole texts) and drops
    // items equal to an earlier one.
    virtual void Sort();
    // Binary search: true and the index of the first equal item, or false
    // and the index where text would be inserted.
    virtual bool Find(const std::string& text, int& index) const;
    // As Find, but an item ending in "*" matches every text that begins with
    // the item's characters before the "*".
    virtual bool FindWithWildcards(const std::string& text, int& index) const;
    // As Find, but the search starts at index and compares at most length
    // characters of each side.
    virtual bool FindPrefix(const std::string& text, int& index, int length) const;

private:
    int Compare(const std::string& item, const std::string& text, int maxLength) const;

    TKXDBLocaleID localeID_ = 0;
    std::vector<std::string> items_;
};

// Value buffers holding zero-terminated texts: BufferText reads the text at
// the start of a buffer (false when no terminator lies inside it);
// StoreBufferText writes text and terminator (false, and an empty text, when
// they do not fit).
bool BufferText(const void* buffer, std::size_t bufferSize, std::string& text);
bool StoreBufferText(void* buffer, std::size_t bufferSize, const std::string& text);

// Reads 1 to 9 unsigned decimal digits and nothing else.
bool ParseDigits(std::string_view text, int& value);

}  // namespace kxdb
