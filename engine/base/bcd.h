#pragma once
// The 34-byte packed-decimal (BCD) value and the currency conversions.
//
// Layout, as stored in records and value buffers:
//   byte 0      precision: number of digits (0 reads as the value 0)
//   byte 1      bit 7: sign (1 = negative); bits 0..5: number of decimal places
//   bytes 2..33 the digits as 4-bit nibbles, most significant first (high
//               nibble of byte 2 is digit 0); the last `places` digits of the
//               `precision` digits are the fraction.
//
// Currency is a signed 64-bit integer holding the value x 10,000 (four
// implied decimals). The engine computes with BCD values as currency.
//
// Conversions that cannot represent their input (overflow, malformed text or
// a malformed packed value) throw EKXDBConvertError; the value conversions of
// the engine catch it and report "does not convert".
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kxdb {

// The conversion error of the engine's number and text conversions.
class EKXDBConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TKXDBBCD {
    std::uint8_t Precision = 0;
    std::uint8_t SignSpecialPlaces = 0;
    std::array<std::uint8_t, 32> Fraction{};

    bool IsNegative() const { return (SignSpecialPlaces & 0x80) != 0; }
    std::uint8_t Places() const { return SignSpecialPlaces & 0x3F; }
};

constexpr int kBCDMaxDigits = 64;          // nibbles in the 32 digit bytes
constexpr int kCurrencyPrecision = 32;     // precision of values built from currency
constexpr std::int64_t kCurrencyScale = 10000;

// Reading and writing the 34 bytes of a record or value buffer.
TKXDBBCD BCDFromBytes(const void* bytes);
void BCDToBytes(const TKXDBBCD& bcd, void* bytes);

// Whether the record is a well-formed packed decimal: precision 0, or
// precision <= 64, places <= precision and every used nibble a digit 0..9.
bool IsValidBCD(const TKXDBBCD& bcd);

// Currency ------------------------------------------------------------------

// Clears the value and packs c with precision 32 and the given decimals
// (0..32). Decimals below 4 round the currency value half away from zero.
// Throws EKXDBConvertError when the integer digits do not fit in 32 - decimals.
void CurrencyToBCD(std::uint8_t decimals, TKXDBBCD& bcd, std::int64_t c);
TKXDBBCD CurrencyToBCD(std::int64_t c, std::uint8_t decimals);
// A value with precision 0 gives 0; fraction digits after the fourth round half
// away from zero. Throws EKXDBConvertError for a malformed value or one outside
// the currency range.
std::int64_t BCDToCurrency(const TKXDBBCD& bcd);
std::int64_t BCDToCurrency(const void* bytes);

// Currency <-> double. FloatToCurrency rounds value x 10,000 to the nearest
// integer, halves to even; NaN, infinities and values outside the currency
// range throw EKXDBConvertError.
std::int64_t FloatToCurrency(double value);
double CurrencyToFloat(std::int64_t c);

// Currency as text with an explicit decimal character: the shortest form
// ("-12.5", "3", "0.0001": no thousands separators, trailing zeros dropped).
std::string CurrencyToText(std::int64_t c, char decimalSeparator);
// Fixed form with exactly `decimals` (0..4) decimals, rounded half away from zero.
std::string CurrencyToTextFixed(std::int64_t c, int decimals, char decimalSeparator);
// Reads an optional sign, digits with at most one decimal character and an
// optional exponent (E or e, optional sign, digits); blanks around the number
// are allowed. Digits after the fourth decimal round half away from zero.
// Anything else, an empty text, or a value outside the currency range throws
// EKXDBConvertError.
std::int64_t TextToCurrency(std::string_view text, char decimalSeparator);
bool TryTextToCurrency(std::string_view text, char decimalSeparator, std::int64_t& out);

// BCD <-> other values ---------------------------------------------------------

// The value as the nearest double (0 for precision 0). Throws for a malformed value.
double BCDToFloat(const TKXDBBCD& bcd);
// Packs a double with the given precision (1..64) and decimals, correctly
// rounded from its exact binary value (an exact tie goes to the even digit);
// NaN, infinities and values whose integer
// digits exceed precision - decimals throw EKXDBConvertError.
TKXDBBCD FloatToBCD(double value, std::uint8_t precision, std::uint8_t decimals);
// The integer part of the value (truncated toward zero); throws outside int64.
std::int64_t BCDToLargeInt(const TKXDBBCD& bcd);
// Packs an integer with precision 32 and the given decimals (fraction zeros).
TKXDBBCD LargeIntToBCD(std::int64_t value, std::uint8_t decimals);

// Fixed-point text with exactly the value's places as decimals, the decimal
// character between whole and fraction digits, leading zeros dropped (one "0"
// kept before the decimal character), "-" for negatives except for zero.
std::string BCDToText(const TKXDBBCD& bcd, char decimalSeparator);
// Reads optional blanks, an optional sign, digits with at most one decimal
// character (no exponent); the result keeps the decimals as written and has
// the number of significant digits as precision. More than 64 digits or any
// other text throws EKXDBConvertError.
TKXDBBCD TextToBCD(std::string_view text, char decimalSeparator);

// Value comparison: -1, 0 or 1 (exact, any precision and places).
int CompareBCD(const TKXDBBCD& a, const TKXDBBCD& b);

}  // namespace kxdb
