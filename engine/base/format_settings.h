#pragma once
// Number and date format settings of the engine.
//
// The engine never asks the C library for locale data (no setlocale): it
// keeps its own process-wide format settings, German by default, and the
// fixed settings of each locale it knows. Texts are Windows-1252 bytes.
//
// Format texts use the engine's date/time pattern letters: d, dd, ddd, dddd
// (day, name of day), m, mm, mmm, mmmm (month; directly after an hour
// specifier "m"/"mm" means minutes), yy, yyyy, h, hh, n, nn (minutes), s, ss,
// z, zzz, and "AMPM" for the 12-hour clock with the AM/PM texts.
#include <array>
#include <cstdint>
#include <string>

namespace kxdb {

struct TKXDBFormatSettings {
    std::string CurrencyString;          // currency text, e.g. "\x80" (euro sign)
    std::uint8_t CurrencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    std::uint8_t NegCurrFormat = 0;      // 0..15 as the usual negative currency patterns
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    std::uint8_t CurrencyDecimals = 2;
    char DateSeparator = '-';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    char TimeSeparator = ':';
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames;  // January first
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;     // Sunday first
    std::array<std::string, 7> LongDayNames;

    bool operator==(const TKXDBFormatSettings&) const = default;
};

// German (Germany) settings: "," decimal, "." thousands, "dd.mm.yyyy",
// "hh:mm:ss", euro currency "1.234,56 \x80", German month and day names.
// These are the defaults of the process-wide settings.
TKXDBFormatSettings GermanFormatSettings();

// The fixed settings of locale 0 ("ANSI Standard"): "." decimal, ","
// thousands, "yyyy-mm-dd", "hh:mm:ss", English names, empty currency text.
TKXDBFormatSettings AnsiFormatSettings();

// The process-wide current settings (a copy, taken under a lock).
TKXDBFormatSettings CurrentFormatSettings();
// Replaces the process-wide current settings.
void SetCurrentFormatSettings(const TKXDBFormatSettings& settings);

}  // namespace kxdb
