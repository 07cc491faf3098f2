/*
 * Supplies two fixed sets of number and date formats and holds the one process-wide set that
 * engine code reads and replaces. That set starts as the German one, built the first time it is
 * read or replaced. Reads hand out a copy and replacements assign the whole set, both under one
 * mutex, so a reader gets either the old set or the new one, never a mixture.
 */
#include "engine/base/format_settings.h"

#include <mutex>

namespace kxdb {

namespace {

const std::array<std::string, 12> kEnglishShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kEnglishLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string, 7> kEnglishShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string, 7> kEnglishLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};

std::mutex& CurrentSettingsMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold CurrentSettingsMutex for as long as they use the reference; the thread-safe
// construction of a local static covers only the first call.
TKXDBFormatSettings& CurrentSettingsStore() {
    static TKXDBFormatSettings settings = GermanFormatSettings();
    return settings;
}

}  // namespace

TKXDBFormatSettings GermanFormatSettings() {
    TKXDBFormatSettings s;
    // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
    s.CurrencyString = std::string("\x80");
    s.CurrencyFormat = 3;  // "1 EUR"
    s.NegCurrFormat = 8;   // "-1 EUR"
    s.ThousandSeparator = '.';
    s.DecimalSeparator = ',';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '.';
    s.ShortDateFormat = "dd.mm.yyyy";
    s.LongDateFormat = "dddd, d. mmmm yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "";
    s.TimePMString = "";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    // The hex escape ends at the r, and in the long names at the z, because neither is a hex
    // digit; a letter from a to f in that place would be read as part of the escape.
    s.ShortMonthNames = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun",
                         "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
    s.LongMonthNames = {"Januar", "Februar", "M\xE4rz",    "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    s.LongDayNames = {"Sonntag",    "Montag",     "Dienstag", "Mittwoch",
                      "Donnerstag", "Freitag",    "Samstag"};
    return s;
}

TKXDBFormatSettings AnsiFormatSettings() {
    TKXDBFormatSettings s;
    s.CurrencyString = "";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    s.ShortMonthNames = kEnglishShortMonths;
    s.LongMonthNames = kEnglishLongMonths;
    s.ShortDayNames = kEnglishShortDays;
    s.LongDayNames = kEnglishLongDays;
    return s;
}

TKXDBFormatSettings CurrentFormatSettings() {
    std::lock_guard<std::mutex> lock(CurrentSettingsMutex());
    // The copy is complete before the lock is released, because a return value is built before
    // local objects are destroyed.
    return CurrentSettingsStore();
}

void SetCurrentFormatSettings(const TKXDBFormatSettings& settings) {
    std::lock_guard<std::mutex> lock(CurrentSettingsMutex());
    CurrentSettingsStore() = settings;
}

}  // namespace kxdb
