#pragma once
// Numbers as text, the engine's numeric rounding (TRUNCATE, ROUND), the
// validity tests that decide which literal type a text is, and the number
// conversions of the delimited-text import and export.
//
// Currency values are signed 64-bit integers holding the value x 10,000; the
// BCD packing (CurrencyToBCD, BCDToCurrency) is in bcd.h. Readers throw
// EKXDBConvertError (bcd.h). Nothing here asks the C library for locale data:
// "the format settings" are the engine's process-wide ones
// (CurrentFormatSettings, format_settings.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/field_types.h"

namespace kxdb {

// Rounding --------------------------------------------------------------------

// x with everything after n decimals cut off toward zero (n above 20 counts
// as 20, below 0 as 0).
double TruncateFloat(int n, double x);
// x rounded to n decimals, halves away from zero.
double RoundFloat(int n, double x);
// The same for currency values (n above 4 keeps the value). RoundCurrency
// throws EKXDBConvertError when the rounded value leaves the currency range.
std::int64_t TruncateCurrency(int n, std::int64_t c);
std::int64_t RoundCurrency(int n, std::int64_t c);

// The decimal of old table formats: a 64-bit integer whose last decimal digit
// is the number of decimals of the digits before it (123452 is 123.45).
std::int64_t OldDecimalToCurrency(std::int64_t v);

// Numbers as text -------------------------------------------------------------

std::string IntegerToText(std::int32_t n);
std::string LargeIntToText(std::int64_t n);
// Decimal text with an optional sign, nothing else (no blanks).
// "'%s' is not a valid integer value".
std::int32_t TextToInteger(std::string_view text);
std::int64_t TextToLargeInt(std::string_view text);
bool TryTextToInteger(std::string_view text, std::int32_t& value);
bool TryTextToLargeInt(std::string_view text, std::int64_t& value);

// The general float text with an explicit decimal character: at most 15
// significant digits, trailing zeros removed, no thousands separators,
// exponent form ("1.5E20", "-2E-7") when the exponent is 15 or more or the
// value is below 0.0001 in magnitude. Infinities and NaN give "INF", "-INF"
// and "NAN".
std::string FormatFloatText(double value, char decimalSeparator);
// Reads blanks, an optional sign, digits with at most one decimal character,
// an optional exponent (E or e, optional sign, digits), blanks; also the
// texts FormatFloatText gives for infinities and NaN (any case).
// "'%s' is not a valid floating point value".
double ParseFloatText(std::string_view text, char decimalSeparator);
bool TryParseFloatText(std::string_view text, char decimalSeparator, double& value);

// With the decimal separator of the current format settings.
std::string FloatToText(double value);
double TextToFloat(std::string_view text);

// Validity tests ---------------------------------------------------------------

bool IsValidWordText(const std::string& text);      // 0..65535
bool IsValidIntegerText(const std::string& text);   // 32-bit
bool IsValidSmallIntText(const std::string& text);  // -32768..32767
bool IsValidLargeIntText(const std::string& text);  // 64-bit
bool IsValidSQLBooleanText(const std::string& text);
bool IsValidSQLFloatText(const std::string& text);
bool IsValidSQLCurrencyText(const std::string& text);

// Import and export with a decimal character chosen by the user ------------------

// Every c is read as the decimal separator of the current format settings,
// then the text is read with those settings.
double TextToFloatWithSeparator(std::string_view text, char c);
std::int64_t TextToCurrencyWithSeparator(std::string_view text, char c);
// Written with the current settings, every decimal separator then replaced by c.
std::string FloatToTextWithSeparator(double value, char c);
std::string CurrencyToTextWithSeparator(std::int64_t value, char c);

// buffer holds bufferSize bytes; a text in it must be zero-terminated within
// them. Float: the text becomes a double. BCD: the text becomes a currency
// value packed with CurrencyToBCD(scale). On failure the value is 0 and the
// result false. Other types: unchanged, true.
bool ImportTextToNumberValue(void* buffer, std::size_t bufferSize, EngineFieldType type,
                             std::uint8_t scale, char c);
// Float and BCD values are replaced by their text (decimal character c).
// False and an empty text when the value cannot be written or the text does
// not fit. Other types: unchanged, true.
bool ExportNumberValueToText(void* buffer, std::size_t bufferSize, EngineFieldType type, char c);

}  // namespace kxdb
