/*
 * Converts numbers to and from text, rounds or cuts them to a number of decimals, and tests
 * whether a text is a valid number. Integers and floats each have one parser that reports failure
 * by its result, and the functions that raise an error are built on top of it. Text uses the
 * decimal character passed in or, where none is passed, the one in the process-wide format
 * settings. The last two functions convert a value in place in the caller's buffer.
 */
#include "engine/base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "engine/base/format_settings.h"

namespace kxdb {

namespace {

constexpr int kMaxFloatDecimals = 20;
constexpr int kCurrencyDecimals = 4;

long double PowerOfTen(int n) {
    long double p = 1.0L;
    for (int i = 0; i < n; ++i) p *= 10.0L;  // exact up to 10^27 in extended precision
    return p;
}

// A negative count becomes 0, so RoundFloat(-2, 1234.0) gives 1234 and not 1200.
int ClampDecimals(int n, int maximum) {
    if (n < 0) return 0;
    return n > maximum ? maximum : n;
}

// Doubles of this magnitude have no fraction left to cut or round.
bool IsWholeByMagnitude(double x) { return std::fabs(x) >= 4503599627370496.0; /* 2^52 */ }

char DecimalSeparator() { return CurrentFormatSettings().DecimalSeparator; }

std::string ReplaceChar(std::string_view text, char from, char to) {
    std::string s(text);
    if (from == to) return s;
    for (char& ch : s)
        if (ch == from) ch = to;
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}


// Reads an optional sign and then decimal digits only; blanks, separators, an empty text and a
// lone sign are refused. value is written only on success.
template <typename T>
bool TryTextToSigned(std::string_view text, T& value) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos >= text.size()) return false;
    // Accumulate as a negative number so that the minimum value fits.
    T result = 0;
    for (; pos < text.size(); ++pos) {
        const char ch = text[pos];
        if (ch < '0' || ch > '9') return false;
        const T digit = static_cast<T>(ch - '0');
        // The division truncates toward zero, which makes this the exact limit. For int32 and
        // digit 8 the bound is -2147483640 / 10 = -214748364, so 2147483648 still passes here; for
        // digit 9 it is -214748363 and the same leading digits are refused.
        if (result < (std::numeric_limits<T>::min() + digit) / 10) return false;
        result = static_cast<T>(result * 10 - digit);
    }
    if (!negative) {
        // The minimum has no positive counterpart: for int32, 2147483648 is refused while
        // -2147483648 is accepted.
        if (result == std::numeric_limits<T>::min()) return false;
        result = static_cast<T>(-result);
    }
    value = result;
    return true;
}

}  // namespace

// Rounding --------------------------------------------------------------------

double TruncateFloat(int n, double x) {
    if (!std::isfinite(x) || IsWholeByMagnitude(x)) return x;
    n = ClampDecimals(n, kMaxFloatDecimals);
    // Adding 0.0 turns a negative zero into plain zero, so cutting -0.4 gives 0 and not -0.
    if (n == 0) return std::trunc(x) + 0.0;
    const long double p = PowerOfTen(n);
    return static_cast<double>(std::trunc(static_cast<long double>(x) * p) / p) + 0.0;
}

double RoundFloat(int n, double x) {
    if (!std::isfinite(x) || IsWholeByMagnitude(x)) return x;
    n = ClampDecimals(n, kMaxFloatDecimals);
    const long double p = PowerOfTen(n);
    const long double scaled = static_cast<long double>(x) * p;
    // Half a unit is added away from zero before the cut: with n = 0, 2.5 becomes trunc(3.0) = 3
    // and -2.5 becomes -3. The stored binary value decides, so 1.005 with n = 2, held as slightly
    // less than that, gives 1.
    const long double rounded = x > 0 ? std::trunc(scaled + 0.5L) : std::trunc(scaled - 0.5L);
    return static_cast<double>(rounded / p) + 0.0;
}

std::int64_t TruncateCurrency(int n, std::int64_t c) {
    n = ClampDecimals(n, kCurrencyDecimals);
    if (n == kCurrencyDecimals) return c;
    const std::int64_t factor = static_cast<std::int64_t>(PowerOfTen(kCurrencyDecimals - n));
    // The remainder takes the sign of c, so the cut goes toward zero: with n = 2 the factor is
    // 100, 12345 (1.2345) becomes 12300 and -12345 becomes -12300.
    return c - c % factor;
}

std::int64_t RoundCurrency(int n, std::int64_t c) {
    n = ClampDecimals(n, kCurrencyDecimals);
    if (n == kCurrencyDecimals) return c;
    // 128 bits leave room for a step past the int64 range, so the range test below can see an
    // overflow that would not fit in 64 bits.
    const __int128 factor = static_cast<__int128>(PowerOfTen(kCurrencyDecimals - n));
    const __int128 value = c;
    const __int128 remainder = value % factor;
    __int128 result = value - remainder;
    const __int128 twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    // Half the factor or more moves the value one step away from zero: with n = 2, 12350 leaves
    // 50, twice that reaches 100, and the result is 12400.
    if (twice >= factor) result += value < 0 ? -factor : factor;
    if (result > std::numeric_limits<std::int64_t>::max() ||
        result < std::numeric_limits<std::int64_t>::min())
        RaiseConvertError("Currency value out of range", "");
    return static_cast<std::int64_t>(result);
}

// The last decimal digit of v is the number of decimals and the digits before it are the value:
// 123452 is 12345 with 2 decimals, or 123.45. The number is rebuilt as text and handed to
// TextToCurrency.
std::int64_t OldDecimalToCurrency(std::int64_t v) {
    const bool negative = v < 0;
    // Unsigned negation gives the right magnitude even for the int64 minimum, whose signed
    // negation would overflow.
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string digits = std::to_string(magnitude);
    const int decimals = digits.back() - '0';
    digits.pop_back();
    // Padding gives the point enough digits to stand before: -73 leaves 7 with 3 decimals, which
    // becomes 007, .007, 0.007 and finally -0.007. For v = 0 no digit is left, and the empty text
    // becomes 0 below.
    if (digits.size() < static_cast<std::size_t>(decimals))
        digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
    std::string text = digits;
    if (decimals > 0) text.insert(text.size() - static_cast<std::size_t>(decimals), 1, '.');
    if (text.empty() || text[0] == '.') text.insert(0, 1, '0');
    if (negative) text.insert(0, 1, '-');
    return TextToCurrency(text, '.');
}

// Numbers as text -------------------------------------------------------------

std::string IntegerToText(std::int32_t n) { return std::to_string(n); }
std::string LargeIntToText(std::int64_t n) { return std::to_string(n); }

bool TryTextToInteger(std::string_view text, std::int32_t& value) {
    return TryTextToSigned<std::int32_t>(text, value);
}

bool TryTextToLargeInt(std::string_view text, std::int64_t& value) {
    return TryTextToSigned<std::int64_t>(text, value);
}

std::int32_t TextToInteger(std::string_view text) {
    std::int32_t value = 0;
    if (!TryTextToInteger(text, value)) RaiseConvertError("'%s' is not a valid integer value", text);
    return value;
}

std::int64_t TextToLargeInt(std::string_view text) {
    std::int64_t value = 0;
    if (!TryTextToLargeInt(text, value)) RaiseConvertError("'%s' is not a valid integer value", text);
    return value;
}

std::string FormatFloatText(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0.0) return "0";

    // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX".
    char buf[64];
    // The exponent is taken from the rounded text, so a value that rounds up to the next power of
    // ten gets the right one: 999999999999999.9 becomes 1.00000000000000e+15 and is written as
    // 1E15.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, ePos))
        if (ch != '.') digits.push_back(ch);
    int exponent = 0;  // value = d.ddd x 10^exponent
    std::string_view expText = sci.substr(ePos + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (negative) out.push_back('-');
    if (exponent >= 15 || exponent < -4) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back(decimalSeparator);
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        out.append(std::to_string(exponent));
    } else if (exponent >= 0) {
        // 1234.5 has digits 12345 and exponent 3, so 4 digits stand before the separator; 1200 has
        // digits 12 and gets two zeros appended.
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out.append(digits);
            out.append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole);
            out.push_back(decimalSeparator);
            out.append(digits, whole, std::string::npos);
        }
    } else {
        out.push_back('0');
        out.push_back(decimalSeparator);
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
    }
    return out;
}

// Accepts spaces around the text, a sign, INF or NAN in either case, and digits with at most one
// decimalSeparator and an exponent. Thousands separators are refused. value is untouched when the
// result is false.
bool TryParseFloatText(std::string_view text, char decimalSeparator, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;

    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (EqualsNoCase(body, "INF")) {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return true;
    }
    if (EqualsNoCase(body, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    // Rebuild the number with "." for the locale-independent reader.
    std::string normal;
    std::size_t i = 0;
    int mantissaDigits = 0;
    int wholeSignificant = 0;  // significant digits before the decimal character
    bool seenNonZero = false;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        normal.push_back(body[i]);
        ++mantissaDigits;
        if (body[i] != '0') seenNonZero = true;
        if (seenNonZero) ++wholeSignificant;
    }
    if (i < body.size() && body[i] == decimalSeparator) {
        normal.push_back('.');
        ++i;
        for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
            normal.push_back(body[i]);
            ++mantissaDigits;
        }
    }
    // A separator or exponent without a digit before it is no number, but ",5" passes because
    // digits after the separator count too.
    if (mantissaDigits == 0) return false;
    long exponent = 0;
    if (i < body.size() && (body[i] == 'E' || body[i] == 'e')) {
        normal.push_back('e');
        ++i;
        std::size_t expStart = i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            if (body[i] == '-') normal.push_back('-');
            ++i;
        }
        const std::size_t digitsStart = i;
        for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) normal.push_back(body[i]);
        if (i == digitsStart) return false;
        std::string expDigits(body.substr(expStart, i - expStart));
        if (!expDigits.empty() && expDigits.front() == '+') expDigits.erase(0, 1);
        // The number is needed only to tell overflow from underflow below, so a long exponent is
        // replaced by a huge one of the same sign, which keeps std::stol within range.
        if (expDigits.size() > 9) exponent = expDigits.front() == '-' ? -1000000000L : 1000000000L;
        else exponent = std::stol(expDigits);
    }
    if (i != body.size()) return false;

    double result = 0.0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), result,
                                     std::chars_format::general);
    if (res.ptr != normal.data() + normal.size()) return false;
    // std::from_chars reports both directions with the same code, so the size is judged by the
    // digits before the separator plus the exponent: 1E400 gives 1 + 400 and is refused, 1E-400
    // gives 1 - 400 and reads as 0.
    if (res.ec == std::errc::result_out_of_range) {
        // A value too small for a double reads as zero; one too large is refused.
        if (static_cast<long>(wholeSignificant) + exponent > 0) return false;
        result = 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

double ParseFloatText(std::string_view text, char decimalSeparator) {
    double value = 0.0;
    if (!TryParseFloatText(text, decimalSeparator, value))
        RaiseConvertError("'%s' is not a valid floating point value", text);
    return value;
}

std::string FloatToText(double value) { return FormatFloatText(value, DecimalSeparator()); }

double TextToFloat(std::string_view text) { return ParseFloatText(text, DecimalSeparator()); }

// Validity tests ---------------------------------------------------------------

bool IsValidWordText(const std::string& text) {
    std::int64_t v = 0;
    // Parsing as 64 bits first lets 65536 or -1 be read correctly and then fail the range test.
    return TryTextToLargeInt(text, v) && v >= 0 && v <= 65535;
}

bool IsValidIntegerText(const std::string& text) {
    std::int32_t v = 0;
    return TryTextToInteger(text, v);
}

bool IsValidSmallIntText(const std::string& text) {
    std::int64_t v = 0;
    return TryTextToLargeInt(text, v) && v >= -32768 && v <= 32767;
}

bool IsValidLargeIntText(const std::string& text) {
    std::int64_t v = 0;
    return TryTextToLargeInt(text, v);
}

// Only a conversion error means an invalid text; other exceptions, such as a failed allocation, go
// on to the caller.
bool IsValidSQLBooleanText(const std::string& text) {
    try {
        SQLTextToBoolean(text);
        return true;
    } catch (const EKXDBConvertError&) {
        return false;
    }
}

bool IsValidSQLFloatText(const std::string& text) {
    try {
        SQLTextToFloat(text);
        return true;
    } catch (const EKXDBConvertError&) {
        return false;
    }
}

bool IsValidSQLCurrencyText(const std::string& text) {
    try {
        SQLTextToCurrency(text);
        return true;
    } catch (const EKXDBConvertError&) {
        return false;
    }
}

// Import and export --------------------------------------------------------------

double TextToFloatWithSeparator(std::string_view text, char c) {
    // Read once, so the replacement and the parser use the same character even if another thread
    // changes the settings in between. With c = '.' and German settings, 1.5 becomes 1,5 and is
    // then parsed.
    const char sep = DecimalSeparator();
    return ParseFloatText(ReplaceChar(text, c, sep), sep);
}

std::int64_t TextToCurrencyWithSeparator(std::string_view text, char c) {
    const char sep = DecimalSeparator();
    return TextToCurrency(ReplaceChar(text, c, sep), sep);
}

std::string FloatToTextWithSeparator(double value, char c) {
    const char sep = DecimalSeparator();
    return ReplaceChar(FormatFloatText(value, sep), sep, c);
}

std::string CurrencyToTextWithSeparator(std::int64_t value, char c) {
    const char sep = DecimalSeparator();
    return ReplaceChar(CurrencyToText(value, sep), sep, c);
}

// Replaces the text in buffer by the binary value of a Float or BCD field. Other types return true
// and a null or too short buffer returns false, both without writing. A text that cannot be
// converted stores zero and returns false, so the buffer no longer holds text. The text is copied
// out first because the value goes over the same bytes.
bool ImportTextToNumberValue(void* buffer, std::size_t bufferSize, EngineFieldType type,
                             std::uint8_t scale, char c) {
    if (type != kxftFloat && type != kxftBCD) return true;
    const std::size_t valueSize = type == kxftFloat ? sizeof(double) : kBCDValueSize;
    if (buffer == nullptr || bufferSize < valueSize) return false;
    std::string text;
    const bool haveText = BufferText(buffer, bufferSize, text);
    if (type == kxftFloat) {
        double value = 0.0;
        bool ok = false;
        if (haveText) {
            try {
                value = TextToFloatWithSeparator(text, c);
                ok = true;
            } catch (const EKXDBConvertError&) {
                value = 0.0;
            }
        }
        std::memcpy(buffer, &value, sizeof value);
        return ok;
    }
    bool ok = false;
    TKXDBBCD bcd;
    if (haveText) {
        try {
            // BCD values pass through the currency form, so no more than four decimals survive the
            // import, whatever scale is.
            CurrencyToBCD(scale, bcd, TextToCurrencyWithSeparator(text, c));
            ok = true;
        } catch (const EKXDBConvertError&) {
            ok = false;
        }
    }
    if (!ok) {
        try {
            CurrencyToBCD(scale, bcd, 0);
        } catch (const EKXDBConvertError&) {
            bcd = TKXDBBCD{};  // precision 0 reads as 0
        }
    }
    BCDToBytes(bcd, buffer);
    return ok;
}

// The reverse of ImportTextToNumberValue: the binary value in buffer is replaced by its text,
// which is finished before the first byte is overwritten. If the conversion raises an error, the
// buffer becomes an empty text and the result is false.
bool ExportNumberValueToText(void* buffer, std::size_t bufferSize, EngineFieldType type, char c) {
    if (type != kxftFloat && type != kxftBCD) return true;
    const std::size_t valueSize = type == kxftFloat ? sizeof(double) : kBCDValueSize;
    if (buffer == nullptr || bufferSize < valueSize) return false;
    std::string text;
    try {
        if (type == kxftFloat) {
            double value = 0.0;
            std::memcpy(&value, buffer, sizeof value);
            text = FloatToTextWithSeparator(value, c);
        } else {
            text = CurrencyToTextWithSeparator(BCDToCurrency(static_cast<const void*>(buffer)), c);
        }
    } catch (const EKXDBConvertError&) {
        static_cast<char*>(buffer)[0] = '\0';
        return false;
    }
    return StoreBufferText(buffer, bufferSize, text);
}

}  // namespace kxdb
