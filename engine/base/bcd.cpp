/*
 * Converts between packed decimals, currency scaled by 10,000, doubles, 64-bit integers and text.
 * Packed values are read through Unpack, which refuses malformed ones and yields a sign, a digit
 * string and a fraction count; they are built through Pack, which refuses digits that do not fit
 * and drops the sign of zero. Text goes through ParseNumber, and ScaledMagnitude turns a digit
 * string into currency units. Integer work is done on unsigned magnitudes with the sign held
 * apart, so that the lowest int64 value converts too. The functions share no mutable state.
 */
#include "engine/base/bcd.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kxdb {

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kInt64MaxMagnitude = 9223372036854775807ULL;  // positive bound
// One more than the positive bound, because two's complement reaches one step further below zero;
// range checks must pick the bound by sign.
constexpr std::uint64_t kInt64MinMagnitude = 9223372036854775808ULL;  // negative bound

[[noreturn]] void ThrowConvert(const std::string& message) {
    throw EKXDBConvertError(message);
}

// A decimal number as sign, digit characters ('0'..'9') and the count of
// fraction digits at the end of them.
struct Decimal {
    bool Negative = false;
    // Most significant digit first; may carry leading zeros from the padding, and Unpack never
    // leaves it empty.
    std::string Digits;
    // At most Digits.size(), so the callers can subtract it from the size to get the whole digit
    // count.
    int Places = 0;
};

// Even indexes are the high half of a byte: index 5 is the low nibble of Fraction[2]. The index is
// not checked, so it must lie in 0..63.
int Nibble(const TKXDBBCD& bcd, int index) {
    const std::uint8_t byte = bcd.Fraction[static_cast<std::size_t>(index / 2)];
    return (index % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

// Replaces one half of the byte and keeps the other. The digit is not masked, so a value above 15
// would spill into the neighbouring nibble.
void SetNibble(TKXDBBCD& bcd, int index, int digit) {
    std::uint8_t& byte = bcd.Fraction[static_cast<std::size_t>(index / 2)];
    if (index % 2 == 0)
        byte = static_cast<std::uint8_t>((byte & 0x0F) | (digit << 4));
    else
        byte = static_cast<std::uint8_t>((byte & 0xF0) | digit);
}

// Unpacks a BCD; precision 0 gives the digits "0". Throws when malformed.
Decimal Unpack(const TKXDBBCD& bcd) {
    // Must come before the digit loop: it bounds Precision to 64, which keeps Nibble inside the 32
    // digit bytes.
    if (!IsValidBCD(bcd)) ThrowConvert("Invalid BCD value");
    Decimal d;
    if (bcd.Precision == 0) {
        // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
        d.Digits = std::string("0");
        return d;
    }
    // The sign bit is taken as stored, so a negative zero can come out of here; callers that print
    // or compare also test AllZero.
    d.Negative = bcd.IsNegative();
    d.Places = bcd.Places();
    d.Digits.reserve(bcd.Precision);
    for (int i = 0; i < bcd.Precision; ++i) d.Digits.push_back(static_cast<char>('0' + Nibble(bcd, i)));
    return d;
}

bool AllZero(const std::string& digits) {
    return digits.find_first_not_of('0') == std::string::npos;
}

// Packs digits (with places fraction digits) left-padded to precision.
TKXDBBCD Pack(bool negative, const std::string& digits, int places, int precision) {
    if (precision < 1 || precision > kBCDMaxDigits || places < 0 || places > precision || places > 63)
        ThrowConvert("BCD overflow");
    // Leading zeros of the whole part may be dropped to fit.
    std::size_t first = 0;
    // Needs digits.size() >= places, or the unsigned subtraction wraps and the loop runs past the
    // string. Callers pad or build the digits accordingly.
    const std::size_t wholeDigits = digits.size() - static_cast<std::size_t>(places);
    while (first < wholeDigits && digits[first] == '0') ++first;
    const std::size_t used = digits.size() - first;
    // Only whole-part zeros were skipped, so this fails when the significant whole digits exceed
    // precision - places. For "12340" with 2 places and precision 4, five digits remain and it
    // throws.
    if (used > static_cast<std::size_t>(precision)) ThrowConvert("BCD overflow");
    TKXDBBCD bcd;
    bcd.Precision = static_cast<std::uint8_t>(precision);
    const bool zero = AllZero(digits);
    // Zero is stored without a sign, for example when a small negative value was rounded down to
    // nothing.
    bcd.SignSpecialPlaces = static_cast<std::uint8_t>(places | ((negative && !zero) ? 0x80 : 0));
    // Right-aligns the digits: six digits at precision 32 fill nibbles 26..31, and the nibbles
    // before them keep the zeros of the fresh value.
    const int offset = precision - static_cast<int>(used);
    for (std::size_t i = 0; i < used; ++i)
        SetNibble(bcd, offset + static_cast<int>(i), digits[first + i] - '0');
    return bcd;
}

// Gives "0" for zero, never an empty string; 32 characters are ample for the 20 digits a uint64
// can have.
std::string MagnitudeDigits(std::uint64_t m) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, m);
    return std::string(buf, r.ptr);
}

// Negating as unsigned avoids the signed overflow that -v would cause for the lowest int64; that
// value gives 2^63.
std::uint64_t Magnitude(std::int64_t v) {
    return v < 0 ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
}

// Checks the range before narrowing, since the cast to 64 bits would silently cut off the upper
// half. A magnitude of 2^63 is accepted only when negative.
std::int64_t SignedFromMagnitude(bool negative, u128 m) {
    if (negative) {
        if (m > kInt64MinMagnitude) ThrowConvert("Currency overflow");
        return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(m));
    }
    if (m > kInt64MaxMagnitude) ThrowConvert("Currency overflow");
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(m));
}

// Value x 10^shift of a digit string (whole number), rounded half away from
// zero when digits are dropped (shift < 0). Saturates above 2^64 so that
// callers see an overflow.
u128 ScaledMagnitude(const std::string& digits, long shift) {
    constexpr u128 kLimit = static_cast<u128>(1) << 64;
    std::size_t keep = digits.size();
    bool roundUp = false;
    if (shift < 0) {
        const std::size_t drop = static_cast<std::size_t>(-shift);
        if (drop >= digits.size()) {
            keep = 0;
            // With every digit dropped, the result is 0 or 1. Only when exactly all are dropped
            // does the first digit decide: "7" with shift -1 is 0.7 and gives 1, while shift -2 is
            // 0.07 and gives 0.
            roundUp = drop == digits.size() && digits[0] >= '5';
        } else {
            keep = digits.size() - drop;
            // The first dropped digit alone settles rounding half away from zero: "123456" with
            // shift -1 keeps 12345, sees '6' and returns 12346.
            roundUp = digits[keep] >= '5';
        }
    }
    u128 m = 0;
    for (std::size_t i = 0; i < keep; ++i) {
        m = m * 10 + static_cast<unsigned>(digits[i] - '0');
        // Stopping at each step keeps m far below the 128-bit limit however long the digit string
        // is.
        if (m > kLimit) return kLimit;
    }
    // Zero never reaches the limit, so without this test a text such as "0e999999" would spin
    // through the whole shift. A nonzero value leaves the loop within about 20 steps.
    if (m != 0 || !AllZero(digits)) {
        for (long i = 0; i < shift; ++i) {
            m *= 10;
            if (m > kLimit) return kLimit;
        }
    }
    if (roundUp) ++m;
    return m;
}

// Strips leading zeros but keeps at least one digit.
std::string StripLeadingZeros(const std::string& s) {
    // The i + 1 bound is what leaves the last digit in place, so "000" becomes "0".
    std::size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    return s.substr(i);
}

// Removes spaces and tabs only; a line break at either end stays and makes ParseNumber fail. The
// result still points into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Parses [sign] digits [sep digits] [exponent]; digits are the mantissa
// digits and exponent the power of ten they are multiplied by.
bool ParseNumber(std::string_view text, char sep, bool allowExponent, bool& negative,
                 std::string& digits, long& exponent, int& fractionDigits) {
    // The outputs are reset and filled as parsing proceeds, so they hold partial values when the
    // result is false.
    std::string_view s = Trim(text);
    negative = false;
    digits.clear();
    exponent = 0;
    fractionDigits = 0;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool anyDigit = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        digits.push_back(s[i++]);
        anyDigit = true;
    }
    if (i < s.size() && s[i] == sep) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            digits.push_back(s[i++]);
            ++fractionDigits;
            anyDigit = true;
        }
    }
    // Accepts "5." and ".5" but refuses an empty text, a lone sign or a lone separator.
    if (!anyDigit) return false;
    long exp = 0;
    if (allowExponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Stops growing once six digits are reached, so exp stays below 1,000,000 and cannot
            // overflow; further digits are still consumed to let the syntax check finish.
            if (exp < 100000) exp = exp * 10 + (s[i] - '0');
            ++i;
        }
        if (expNegative) exp = -exp;
    }
    // Leftover characters reject the text. This also refuses an 'e' when allowExponent is false,
    // since it was never consumed.
    if (i != s.size()) return false;
    // The separator is not kept in digits, so its position moves into the exponent: "12.5e3" gives
    // digits "125" and exponent 3 - 1 = 2, that is 12500.
    exponent = exp - fractionDigits;
    return true;
}

}  // namespace

// Copies 34 bytes without checking them; validation happens when the value is unpacked. Byte
// access means the buffer needs no alignment.
TKXDBBCD BCDFromBytes(const void* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    TKXDBBCD bcd;
    bcd.Precision = p[0];
    bcd.SignSpecialPlaces = p[1];
    std::memcpy(bcd.Fraction.data(), p + 2, bcd.Fraction.size());
    return bcd;
}

void BCDToBytes(const TKXDBBCD& bcd, void* bytes) {
    auto* p = static_cast<std::uint8_t*>(bytes);
    p[0] = bcd.Precision;
    p[1] = bcd.SignSpecialPlaces;
    std::memcpy(p + 2, bcd.Fraction.data(), bcd.Fraction.size());
}

bool IsValidBCD(const TKXDBBCD& bcd) {
    if (bcd.Precision == 0) return true;
    // Refusing a precision above 64 first keeps the loop below within the array. Nibbles past the
    // precision are not looked at.
    if (bcd.Precision > kBCDMaxDigits || bcd.Places() > bcd.Precision) return false;
    for (int i = 0; i < bcd.Precision; ++i)
        if (Nibble(bcd, i) > 9) return false;
    return true;
}

// Currency ------------------------------------------------------------------

void CurrencyToBCD(std::uint8_t decimals, TKXDBBCD& bcd, std::int64_t c) {
    // Done before anything can throw, so after a failure the caller's value has precision 0 and
    // reads as zero.
    bcd = TKXDBBCD{};
    if (decimals > kCurrencyPrecision) ThrowConvert("BCD overflow");
    std::uint64_t m = Magnitude(c);
    std::string digits;
    if (decimals < 4) {
        std::uint64_t unit = 1;
        for (int i = decimals; i < 4; ++i) unit *= 10;
        std::uint64_t q = m / unit;
        // With 2 decimals the unit is 100: 12350 (1.2350) leaves 50, doubled is 100, so 123
        // becomes 124, or 1.24.
        if ((m % unit) * 2 >= unit) ++q;
        digits = MagnitudeDigits(q);
    } else {
        digits = MagnitudeDigits(m) + std::string(static_cast<std::size_t>(decimals - 4), '0');
    }
    // Pack needs at least as many digits as places: currency 5 with 4 decimals turns from "5" into
    // "0005".
    if (digits.size() < decimals) digits.insert(0, decimals - digits.size(), '0');
    bcd = Pack(c < 0, digits, decimals, kCurrencyPrecision);
}

TKXDBBCD CurrencyToBCD(std::int64_t c, std::uint8_t decimals) {
    TKXDBBCD bcd;
    CurrencyToBCD(decimals, bcd, c);
    return bcd;
}

std::int64_t BCDToCurrency(const TKXDBBCD& bcd) {
    if (bcd.Precision == 0) return 0;
    const Decimal d = Unpack(bcd);
    // Currency has four decimals, so the shift is 4 minus the places: 1.5 has digits 15 and one
    // place, and 15 x 10^3 gives 15000.
    return SignedFromMagnitude(d.Negative, ScaledMagnitude(d.Digits, 4L - d.Places));
}

std::int64_t BCDToCurrency(const void* bytes) {
    return BCDToCurrency(BCDFromBytes(bytes));
}

std::int64_t FloatToCurrency(double value) {
    if (!std::isfinite(value)) ThrowConvert("Invalid floating point value for currency");
    // A huge finite value may become infinite here; the range test further down then rejects it.
    const double x = value * static_cast<double>(kCurrencyScale);
    double r = std::round(x);  // halves away from zero ...
    // Only exact halves that went to an odd number are pulled back: 2.5 rounds to 3 and returns to
    // 2, while 3.5 stays at 4.
    if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0.0)
        r -= std::copysign(1.0, x);  // ... corrected to even
    // 2^63 is exactly representable; everything below it in magnitude fits.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) ThrowConvert("Currency overflow");
    return static_cast<std::int64_t>(r);
}

double CurrencyToFloat(std::int64_t c) {
    // The double has 53 bits of mantissa, so currency values beyond 2^53 units may lose their last
    // digits.
    return static_cast<double>(c) / static_cast<double>(kCurrencyScale);
}

std::string CurrencyToText(std::int64_t c, char decimalSeparator) {
    const std::uint64_t m = Magnitude(c);
    std::string text = c < 0 ? "-" : "";
    text += MagnitudeDigits(m / 10000);
    std::string fraction = MagnitudeDigits(m % 10000);
    // Restores the zeros lost by the number conversion: a remainder of 1 becomes "0001", without
    // which 0.0001 would read as 0.1.
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
        text += decimalSeparator;
        text += fraction;
    }
    return text;
}

std::string CurrencyToTextFixed(std::int64_t c, int decimals, char decimalSeparator) {
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    std::uint64_t m = Magnitude(c);
    if (decimals < 4) {
        std::uint64_t unit = 1;
        for (int i = decimals; i < 4; ++i) unit *= 10;
        const std::uint64_t rem = m % unit;
        // Rounds in currency units before splitting, so the carry reaches the whole part: 19995
        // with 2 decimals becomes 20000 and prints as 2.00.
        m = m / unit * unit + ((rem * 2 >= unit) ? unit : 0);
    }
    // Tested after rounding, so -4 units with 2 decimals prints as 0.00 without a minus sign.
    std::string text = (c < 0 && m != 0) ? "-" : "";
    text += MagnitudeDigits(m / 10000);
    if (decimals > 0) {
        std::string fraction = MagnitudeDigits(m % 10000);
        fraction.insert(0, 4 - fraction.size(), '0');
        if (decimals < 4)
            fraction.resize(static_cast<std::size_t>(decimals));
        else
            fraction.append(static_cast<std::size_t>(decimals - 4), '0');
        text += decimalSeparator;
        text += fraction;
    }
    return text;
}

bool TryTextToCurrency(std::string_view text, char decimalSeparator, std::int64_t& out) {
    bool negative = false;
    std::string digits;
    long exponent = 0;
    int fractionDigits = 0;
    if (!ParseNumber(text, decimalSeparator, true, negative, digits, exponent, fractionDigits))
        return false;
    // Adding 4 expresses the number in currency units: "1.23456" has exponent -5, so one digit is
    // dropped and the result is 12346.
    const u128 m = ScaledMagnitude(digits, exponent + 4);
    // Checking here turns an overflow into false instead of the exception SignedFromMagnitude
    // would throw; out is left unchanged on failure.
    if (m > (negative ? kInt64MinMagnitude : kInt64MaxMagnitude)) return false;
    out = SignedFromMagnitude(negative, m);
    return true;
}

std::int64_t TextToCurrency(std::string_view text, char decimalSeparator) {
    std::int64_t out = 0;
    if (!TryTextToCurrency(text, decimalSeparator, out))
        ThrowConvert("'" + std::string(text) + "' is not a valid floating point value");
    return out;
}

// BCD <-> other values ---------------------------------------------------------

double BCDToFloat(const TKXDBBCD& bcd) {
    const Decimal d = Unpack(bcd);
    std::string text = d.Negative ? "-" : "";
    text += d.Digits;
    // The digits go in as one whole number with a negative exponent, so from_chars rounds once;
    // dividing by a power of ten would round again.
    text += "e-" + std::to_string(d.Places);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TKXDBBCD FloatToBCD(double value, std::uint8_t precision, std::uint8_t decimals) {
    if (!std::isfinite(value)) ThrowConvert("Invalid floating point value for BCD");
    if (precision < 1 || precision > kBCDMaxDigits || decimals > precision)
        ThrowConvert("BCD overflow");
    // A finite double has at most 309 whole digits.
    char buf[400];
    // The sign is taken off and handed to Pack separately. Fixed format always writes exactly the
    // requested decimals, so once the point is removed the last `decimals` digits are the
    // fraction.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed,
                                 static_cast<int>(decimals));
    if (r.ec != std::errc()) ThrowConvert("BCD overflow");
    std::string digits;
    for (const char* p = buf; p != r.ptr; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    return Pack(std::signbit(value), digits, decimals, precision);
}

std::int64_t BCDToLargeInt(const TKXDBBCD& bcd) {
    const Decimal d = Unpack(bcd);
    const std::string whole = d.Digits.substr(0, d.Digits.size() - static_cast<std::size_t>(d.Places));
    u128 m = 0;
    for (char ch : whole) {
        m = m * 10 + static_cast<unsigned>(ch - '0');
        // Must be tested inside the loop, as 64 digits would overflow even 128 bits. Positive 2^63
        // passes here and is refused by SignedFromMagnitude.
        if (m > kInt64MinMagnitude) ThrowConvert("BCD overflow");
    }
    return SignedFromMagnitude(d.Negative, m);
}

TKXDBBCD LargeIntToBCD(std::int64_t value, std::uint8_t decimals) {
    if (decimals > kCurrencyPrecision) ThrowConvert("BCD overflow");
    // Appending zeros scales the integer: 7 with 2 decimals is "700". A 19-digit integer fits with
    // up to 13 decimals; beyond that Pack throws.
    const std::string digits = MagnitudeDigits(Magnitude(value)) + std::string(decimals, '0');
    return Pack(value < 0, digits, decimals, kCurrencyPrecision);
}

std::string BCDToText(const TKXDBBCD& bcd, char decimalSeparator) {
    const Decimal d = Unpack(bcd);
    const std::size_t wholeCount = d.Digits.size() - static_cast<std::size_t>(d.Places);
    std::string text = (d.Negative && !AllZero(d.Digits)) ? "-" : "";
    // When all digits are fraction there is no whole part to strip, and the "0" before the
    // separator is supplied here.
    text += wholeCount == 0 ? std::string("0") : StripLeadingZeros(d.Digits.substr(0, wholeCount));
    if (d.Places > 0) {
        text += decimalSeparator;
        text += d.Digits.substr(wholeCount);
    }
    return text;
}

TKXDBBCD TextToBCD(std::string_view text, char decimalSeparator) {
    bool negative = false;
    std::string digits;
    long exponent = 0;
    int places = 0;
    if (!ParseNumber(text, decimalSeparator, false, negative, digits, exponent, places))
        ThrowConvert("'" + std::string(text) + "' is not a valid BCD value");
    // Drop leading zeros of the whole part; keep at least one digit.
    std::size_t first = 0;
    const std::size_t wholeCount = digits.size() - static_cast<std::size_t>(places);
    while (first < wholeCount && digits[first] == '0') ++first;
    // "0.5" leaves just "5", with precision 1 and one place; a whole number of zeros becomes empty
    // and is set to "0" next.
    digits.erase(0, first);
    // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
    if (digits.empty()) digits = std::string("0");
    const int precision = static_cast<int>(digits.size());
    if (precision > kBCDMaxDigits || places > 63)
        ThrowConvert("'" + std::string(text) + "' is not a valid BCD value");
    return Pack(negative, digits, places, precision);
}

int CompareBCD(const TKXDBBCD& a, const TKXDBBCD& b) {
    // Reduces a value to a unique form, without outer zeros or a sign on zero, so that 1.50 equals
    // 1.5 and -0 equals 0. Throws for a malformed value.
    auto normal = [](const TKXDBBCD& v, std::string& whole, std::string& fraction) {
        const Decimal d = Unpack(v);
        const std::size_t wholeCount = d.Digits.size() - static_cast<std::size_t>(d.Places);
        whole = StripLeadingZeros(wholeCount == 0 ? std::string("0") : d.Digits.substr(0, wholeCount));
        fraction = d.Digits.substr(wholeCount);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        return d.Negative && !AllZero(d.Digits);
    };
    std::string wa, fa, wb, fb;
    const bool na = normal(a, wa, fa);
    const bool nb = normal(b, wb, fb);
    if (na != nb) return na ? -1 : 1;
    int magnitude = 0;
    // Without leading zeros the longer whole part is the larger number; plain string order would
    // put "9" above "12".
    if (wa.size() != wb.size())
        magnitude = wa.size() < wb.size() ? -1 : 1;
    else if (wa != wb)
        magnitude = wa < wb ? -1 : 1;
    else if (fa != fb)
        magnitude = fa < fb ? -1 : 1;  // trailing zeros removed: plain string order is numeric order
    // For two negatives the larger magnitude is the smaller value, so the order is reversed.
    return na ? -magnitude : magnitude;
}

}  // namespace kxdb
