/*
 * Converts dates, times, booleans and numbers to engine text and back, keeps a sorted text list,
 * and moves zero-terminated texts in and out of buffers. The date and time writers split a double
 * into a day number and milliseconds and format each part on its own. The matching readers cut the
 * text at its separators, pass the pieces through ParseDigits and leave the range checks to the
 * encode functions; a failure ends in RaiseConvertError. The list's lookups all run through
 * SearchFrom, which works only while items_ is sorted by the current locale.
 */
#include "engine/base/sql_literals.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/format_settings.h"

namespace kxdb {

namespace {

const char* const kInvalidDate = "'%s' is not a valid date";
const char* const kInvalidTime = "'%s' is not a valid time";
const char* const kInvalidDateTime = "'%s' is not a valid date and time";
const char* const kInvalidBoolean = "'%s' is not a valid boolean";

// Pads on the left with zeros but never cuts: 7 with 2 digits gives "07", while 12345 with 4
// digits stays "12345".
void AppendPadded(std::string& out, int value, int digits) {
    const std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        out.append(static_cast<std::size_t>(digits) - text.size(), '0');
    out.append(text);
}


// Strips only the blank character, not tabs or line ends. The result points into the caller's
// text, which must outlive it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Changes only a to z and keeps the length, so a position found in the result is also valid in the
// source text.
std::string UpperAsciiText(std::string_view text) {
    std::string s(text);
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

std::string DateText(std::int32_t dayNumber) {
    int y = 0, m = 0, d = 0;
    if (!DecodeDate(DayNumberToDateTime(dayNumber), y, m, d)) return "0000-00-00";
    std::string out;
    AppendPadded(out, y, 4);
    out.push_back('-');
    AppendPadded(out, m, 2);
    out.push_back('-');
    AppendPadded(out, d, 2);
    return out;
}

// Splits milliseconds since midnight: 47105250 gives hour 13, minute 5, second 5 and ms 250,
// written "13:05:05.250", or "01:05:05.250 PM" in 12-hour form.
std::string TimeText(bool use24Hour, std::int32_t msecs) {
    const int ms = msecs % 1000;
    const int second = msecs / 1000 % 60;
    const int minute = msecs / 60000 % 60;
    int hour = msecs / 3600000;
    std::string suffix;
    if (!use24Hour) {
        // The suffix is taken before the hour is reduced, because afterwards morning and afternoon
        // look alike. Hour 0 becomes "12 AM", and hour 12 drops to 0 and then becomes "12 PM".
        suffix = hour >= 12 ? " PM" : " AM";
        if (hour >= 12) hour -= 12;
        if (hour == 0) hour = 12;
    }
    std::string out;
    AppendPadded(out, hour, 2);
    out.push_back(':');
    AppendPadded(out, minute, 2);
    // Milliseconds need the seconds in front of them, even when those are 0.
    if (second != 0 || ms != 0) {
        out.push_back(':');
        AppendPadded(out, second, 2);
    }
    if (ms != 0) {
        out.push_back('.');
        AppendPadded(out, ms, 3);
    }
    return out + suffix;
}

}  // namespace

void RaiseConvertError(std::string_view format, std::string_view text) {
    std::string message;
    // The inserted text is not scanned again, so a "%s" inside the user's value stays as it is. A
    // "%" not followed by "s" is copied unchanged.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            message.append(text);
            ++i;
        } else {
            message.push_back(format[i]);
        }
    }
    throw EKXDBConvertError(message);
}

// Writing ------------------------------------------------------------------

std::string DateToSQLText(double dt) {
    std::int32_t day = 0, ms = 0;
    // Uses the same split as TimestampToSQLText, so both give the same date for a value that
    // rounds up to midnight.
    DateTimeToDayAndMSecs(dt, day, ms);
    return DateText(day);
}

std::string TimeToSQLText(bool use24Hour, double dt) {
    return TimeText(use24Hour, DateTimeToTimeMSecs(dt));
}

std::string TimestampToSQLText(bool use24Hour, double dt) {
    // Both parts from one rounding, so that a time rounding up to midnight
    // moves the date along.
    std::int32_t day = 0, ms = 0;
    DateTimeToDayAndMSecs(dt, day, ms);
    return DateText(day) + " " + TimeText(use24Hour, ms);
}

std::string BooleanToSQLText(bool value) { return value ? "True" : "False"; }

std::string FloatToSQLText(double value) { return FormatFloatText(value, '.'); }

std::string CurrencyToSQLText(std::int64_t value) { return CurrencyToText(value, '.'); }

// Reading ------------------------------------------------------------------

double SQLTextToDate(std::string_view text) {
    const std::size_t first = text.find('-');
    // For "2024-03-15" first is 4 and second is 7. With no first dash, second is npos too, and the
    // test below stops before any substr uses these positions.
    const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
    int year = 0, month = 0, day = 0;
    double dt = 0;
    // ParseDigits refuses empty pieces and signs, so a leading "-" leaves an empty year and fails.
    // A third dash ends up in the day piece and fails there.
    if (second == std::string_view::npos || !ParseDigits(text.substr(0, first), year) ||
        !ParseDigits(text.substr(first + 1, second - first - 1), month) ||
        !ParseDigits(text.substr(second + 1), day) || !TryEncodeDate(year, month, day, dt))
        RaiseConvertError(kInvalidDate, text);
    return dt;
}

double SQLTextToTime(std::string_view text) {
    std::string body(text);
    const std::string upper = UpperAsciiText(body);
    bool am = false, pm = false;
    // Markers are searched in the upper-case copy but cut from body; the equal lengths make the
    // position fit both. PM is looked for only when there is no AM.
    std::size_t p = upper.find("AM");
    if (p != std::string::npos) {
        am = true;
        body.erase(p, 2);
    } else if ((p = upper.find("PM")) != std::string::npos) {
        pm = true;
        body.erase(p, 2);
    }
    // Trimming has to follow the cut: "01:30 PM" leaves "01:30 " with a blank that ParseDigits
    // would refuse. The view refers to body, so body must not change from here on.
    const std::string_view t = TrimBlanks(body);
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool ok = false;
    const std::size_t c1 = t.find(':');
    // At least one colon is required, so a bare hour such as "10" leaves ok false and raises the
    // error.
    if (c1 != std::string_view::npos && ParseDigits(t.substr(0, c1), hour)) {
        const std::string_view rest = t.substr(c1 + 1);
        const std::size_t c2 = rest.find(':');
        if (c2 == std::string_view::npos) {
            ok = ParseDigits(rest, minute);
        } else if (ParseDigits(rest.substr(0, c2), minute)) {
            // Seconds and milliseconds are separate whole numbers: "05.250" gives second 5 and
            // msec 250. A dot with nothing after it fails, since ParseDigits refuses an empty
            // piece.
            const std::string_view secs = rest.substr(c2 + 1);
            const std::size_t dot = secs.find('.');
            if (dot == std::string_view::npos) ok = ParseDigits(secs, second);
            else ok = ParseDigits(secs.substr(0, dot), second) && ParseDigits(secs.substr(dot + 1), msec);
        }
    }
    if (ok) {
        // "12:30 AM" becomes hour 0, "12:30 PM" stays 12 and "01:30 PM" becomes 13. Without a
        // marker the hour is taken as written.
        if (am && hour == 12) hour = 0;
        if (pm && hour != 12) hour += 12;
    }
    double dt = 0;
    if (!ok || !TryEncodeTime(hour, minute, second, msec, dt)) RaiseConvertError(kInvalidTime, text);
    return dt;
}

double SQLTextToTimestamp(std::string_view text) {
    try {
        // Only the first blank splits the text, so in "2024-03-15 01:30 PM" the blank before the
        // marker goes on to SQLTextToTime.
        const std::size_t blank = text.find(' ');
        if (blank != std::string_view::npos)
            return ComposeDateTime(SQLTextToDate(text.substr(0, blank)),
                                   SQLTextToTime(text.substr(blank + 1)));
        if (text.find(':') != std::string_view::npos) return SQLTextToTime(text);
        return SQLTextToDate(text);
    } catch (const EKXDBConvertError&) {
        // The inner error quotes only the date or time piece; raising again here makes the message
        // show the whole text.
        RaiseConvertError(kInvalidDateTime, text);
    }
}

// The text is compared whole, without trimming, so a surrounding blank raises the error.
// RaiseConvertError does not return, which is why no value follows it.
bool SQLTextToBoolean(std::string_view text) {
    const std::string upper = UpperAsciiText(text);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    RaiseConvertError(kInvalidBoolean, text);
}

double SQLTextToFloat(std::string_view text) {
    const char sep = CurrentFormatSettings().DecimalSeparator;
    std::string s(text);
    // With "," as the current separator "1.5" becomes "1,5" before parsing; with "." nothing
    // changes. Parser and replacement must use the same sep.
    std::replace(s.begin(), s.end(), '.', sep);
    return ParseFloatText(s, sep);
}

std::int64_t SQLTextToCurrency(std::string_view text) {
    const char sep = CurrentFormatSettings().DecimalSeparator;
    std::string s(text);
    std::replace(s.begin(), s.end(), '.', sep);
    return TextToCurrency(s, sep);
}

// Locale string list ----------------------------------------------------------

int TKXDBLocaleStringList::Compare(const std::string& item, const std::string& text,
                                   int maxLength) const {
    // Negative means the item sorts before the text, the direction SearchFrom relies on. A
    // maxLength of 0 compares whole texts.
    return CompareStringsLocale(localeID_, item, text, true, maxLength);
}

void TKXDBLocaleStringList::SetLocaleID(TKXDBLocaleID localeID) {
    if (localeID == localeID_) return;
    localeID_ = localeID;
    // Texts that differed under the old locale may be equal under the new one, so Sort can shrink
    // the list and earlier indexes may no longer hold.
    Sort();
}

int TKXDBLocaleStringList::Add(const std::string& text) {
    int index = 0;
    // A failed Find leaves the insertion place in index, so inserting there keeps the order
    // without a new sort.
    if (Find(text, index)) return index;
    items_.insert(items_.begin() + index, text);
    return index;
}

void TKXDBLocaleStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    items_.erase(items_.begin() + index);
}

const std::string& TKXDBLocaleStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    return items_[static_cast<std::size_t>(index)];
}

int TKXDBLocaleStringList::IndexOf(const std::string& text) const {
    int index = 0;
    return Find(text, index) ? index : -1;
}

void TKXDBLocaleStringList::Sort() {
    // The stable sort puts equal items side by side in their former order, which std::unique needs
    // in order to keep the earliest of each group.
    std::stable_sort(items_.begin(), items_.end(), [this](const std::string& a, const std::string& b) {
        return Compare(a, b, 0) < 0;
    });
    items_.erase(std::unique(items_.begin(), items_.end(),
                             [this](const std::string& a, const std::string& b) {
                                 return Compare(a, b, 0) == 0;
                             }),
                 items_.end());
}

namespace {
// The binary search shared by the three finds: the first item comparing equal
// to the text, or the place where the text would be inserted.
template <typename Cmp>
bool SearchFrom(int low, int high, int& index, Cmp compareAt) {
    bool found = false;
    // An empty range, with high below low, skips the loop and returns false with index equal to
    // low, so an empty list gives insertion place 0.
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = compareAt(mid);
        if (c < 0) {
            low = mid + 1;
        } else {
            // Equal items go on narrowing to the left, so the search ends
            // at the first of several equal items.
            high = mid - 1;
            if (c == 0) found = true;
        }
    }
    // low is now the first item not less than the text. Searching "do" with length 2 in cat, dog,
    // dot, eel hits dog, narrows left past cat and ends with index 1.
    index = low;
    return found;
}
}  // namespace

bool TKXDBLocaleStringList::Find(const std::string& text, int& index) const {
    return SearchFrom(0, Count() - 1, index, [&](int i) {
        return Compare(items_[static_cast<std::size_t>(i)], text, 0);
    });
}

bool TKXDBLocaleStringList::FindWithWildcards(const std::string& text, int& index) const {
    return SearchFrom(0, Count() - 1, index, [&](int i) {
        const std::string& item = items_[static_cast<std::size_t>(i)];
        if (!item.empty() && item.back() == '*') {
            // For the item "inter*" prefix is 5, so only the part before the star is compared.
            const int prefix = static_cast<int>(item.size()) - 1;
            // Needs its own case, because a length of 0 would make Compare match the whole item,
            // star included.
            if (prefix == 0) return 0;  // "*" alone matches every text
            return Compare(item, text, prefix);
        }
        return Compare(item, text, 0);
    });
}

bool TKXDBLocaleStringList::FindPrefix(const std::string& text, int& index, int length) const {
    // Copied before the search overwrites index; a negative start counts as 0. A start past the
    // last item returns false with index unchanged.
    const int start = std::max(0, index);
    return SearchFrom(start, Count() - 1, index, [&](int i) {
        return Compare(items_[static_cast<std::size_t>(i)], text, length);
    });
}

// The zero-terminated text at the start of a buffer; false when there is no
// terminator inside the buffer.
bool BufferText(const void* buffer, std::size_t bufferSize, std::string& text) {
    if (buffer == nullptr || bufferSize == 0) return false;
    const char* p = static_cast<const char*>(buffer);
    // The search for the terminator stays within bufferSize, so an unterminated buffer is not read
    // past its end. On failure text keeps its old value.
    const void* end = std::memchr(p, 0, bufferSize);
    if (end == nullptr) return false;
    text.assign(p, static_cast<const char*>(end));
    return true;
}

bool StoreBufferText(void* buffer, std::size_t bufferSize, const std::string& text) {
    char* p = static_cast<char*>(buffer);
    // The terminator needs one byte of its own: a text of 5 characters takes a buffer of 6. With
    // bufferSize 0 nothing is written.
    if (text.size() + 1 > bufferSize) {
        if (bufferSize > 0) p[0] = '\0';
        return false;
    }
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return true;
}

// Unsigned decimal digits only (1..9 of them).
bool ParseDigits(std::string_view text, int& value) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop cannot overflow.
    // On failure value is left untouched.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    value = v;
    return true;
}

}  // namespace kxdb
