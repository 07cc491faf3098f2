/*
 * Converts a tagged value between integers, floating point, currency, dates, Booleans and text.
 * Integer kinds, Booleans and currency share i_, with currency in ten-thousandths; doubles and
 * dates share d_, strings and bytes share s_. The getters pick the slot by type_ and hand text to
 * the parsers further down, while AsString goes the other way through the formatting functions.
 * Both directions read separators from the one DataFormatSettings object, so text written under
 * one setting may not parse under another. Input that does not fit ends in EConvertError.
 */
#include "platform/dataset/db_variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kxplatform {

const char* VarTypeName(TVarType t) {
    switch (t) {
        case TVarType::varEmpty: return "Empty";
        case TVarType::varNull: return "Null";
        case TVarType::varSmallint: return "Smallint";
        case TVarType::varInteger: return "Integer";
        case TVarType::varWord: return "Word";
        case TVarType::varInt64: return "Int64";
        case TVarType::varDouble: return "Double";
        case TVarType::varCurrency: return "Currency";
        case TVarType::varDate: return "Date";
        case TVarType::varBoolean: return "Boolean";
        case TVarType::varString: return "String";
        case TVarType::varBytes: return "Bytes";
    }
    return "?";
}

TDataFormatSettings& DataFormatSettings() {
    // Built on the first call and shared by the whole program; a change through the returned
    // reference affects later conversions everywhere.
    static TDataFormatSettings settings;
    return settings;
}

namespace {
// What users read under a date field when the text is no date, or no time
// of day (rather than the platform's "kein gültiges Datum und Zeit").
constexpr const char* kInvalidDate = "'%s' ist kein g\xfcltiges Datum";
// The escape \xfc is ü as one Latin-1 byte. It stops there only because l is no hex digit; a
// following a to f would become part of it.
constexpr const char* kInvalidTime = "'%s' ist keine g\xfcltige Uhrzeit";

[[noreturn]] void CannotConvert(TVarType from, const char* to) {
    throw EConvertError(FormatMessage(msg::CannotConvert, {VarTypeName(from), to}));
}

// Booleans count because they are also kept in i_. Currency must stay out: its i_ is scaled, and
// callers use i_ as the plain number.
bool IsIntegerKind(TVarType t) {
    return t == TVarType::varSmallint || t == TVarType::varInteger || t == TVarType::varWord ||
           t == TVarType::varInt64 || t == TVarType::varBoolean;
}

// The casts matter: where char is signed, bytes above 127 such as ü would compare as negative and
// be trimmed. The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Days from 0001-01-01 style civil conversion (proleptic Gregorian), relative
// to 1970-01-01, after H. Hinnant's algorithm.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years start in March here, so the leap day falls at the end. 1970-01-01 becomes year 1969,
    // era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    // Inverse of DaysFromCivil. Day 59 gives era 4, doe 135139, yoe 370, doy 0 and mp 0, hence 1
    // March 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kUnixEpochDay = 25569;  // days from 1899-12-30 to 1970-01-01

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}
}  // namespace

bool TVariant::IsNumeric() const {
    return IsIntegerKind(type_) || type_ == TVarType::varDouble || type_ == TVarType::varCurrency ||
           type_ == TVarType::varDate;
}

bool TVariant::AsBoolean() const {
    if (IsNull()) return false;
    if (IsIntegerKind(type_) || type_ == TVarType::varCurrency) return i_ != 0;
    if (type_ == TVarType::varDouble || type_ == TVarType::varDate) return d_ != 0;
    if (type_ == TVarType::varString) {
        const std::string_view t = Trim(s_);
        const auto& fs = DataFormatSettings();
        if (SameText(t, fs.TrueText) || SameText(t, "True") || SameText(t, msg::TrueText)) return true;
        if (SameText(t, fs.FalseText) || SameText(t, "False") || SameText(t, msg::FalseText)) return false;
        try {
            // Other text must be a whole number, nonzero meaning true: "2" is true, "1.5" throws.
            // The catch swaps the integer error for one about Booleans.
            return TextToInt64(t) != 0;
        } catch (const EConvertError&) {
            throw EConvertError(FormatMessage(msg::InvalidBoolean, {s_}));
        }
    }
    CannotConvert(type_, "Boolean");
}

std::int64_t TVariant::AsInt64() const {
    if (IsNull()) return 0;
    if (IsIntegerKind(type_)) return i_;
    if (type_ == TVarType::varCurrency) {
        // Round half away from zero to whole units.
        const std::int64_t q = i_ / kCurrencyScale, r = i_ % kCurrencyScale;
        // r carries the sign of i_, hence two tests: 25000 gives q 2, r 5000 and returns 3; -25000
        // returns -3.
        if (r >= kCurrencyScale / 2) return q + 1;
        if (r <= -kCurrencyScale / 2) return q - 1;
        return q;
    }
    if (type_ == TVarType::varDouble || type_ == TVarType::varDate) {
        const double r = std::round(d_);
        // Written as a negated range so that NaN fails too. The bound lies just under 2^63, as
        // casting a double beyond int64 is undefined.
        if (!(r >= -9.2e18 && r <= 9.2e18)) CannotConvert(type_, "Int64");
        return static_cast<std::int64_t>(r);
    }
    if (type_ == TVarType::varString) return TextToInt64(s_);
    CannotConvert(type_, "Int64");
}

std::int32_t TVariant::AsInteger() const {
    const std::int64_t v = AsInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(FormatMessage(msg::InvalidInteger, {std::to_string(v)}));
    return static_cast<std::int32_t>(v);
}

double TVariant::AsFloat() const {
    if (IsNull()) return 0;
    if (IsIntegerKind(type_)) return static_cast<double>(i_);
    if (type_ == TVarType::varCurrency) return static_cast<double>(i_) / kCurrencyScale;
    if (type_ == TVarType::varDouble || type_ == TVarType::varDate) return d_;
    if (type_ == TVarType::varString) return TextToFloat(s_);
    CannotConvert(type_, "Double");
}

std::int64_t TVariant::AsCurrency() const {
    if (IsNull()) return 0;
    if (type_ == TVarType::varCurrency) return i_;
    if (IsIntegerKind(type_)) {
        // Tested before multiplying, since signed overflow is undefined. Staying in integers keeps
        // large amounts exact, which a detour through double would not beyond 2^53.
        if (i_ > std::numeric_limits<std::int64_t>::max() / kCurrencyScale ||
            i_ < std::numeric_limits<std::int64_t>::min() / kCurrencyScale)
            CannotConvert(type_, "Currency");
        return i_ * kCurrencyScale;
    }
    return FloatToCurrency(AsFloat());
}

double TVariant::AsDateTime() const {
    if (IsNull()) return 0;
    if (type_ == TVarType::varString) return TextToDateTime(s_);
    if (type_ == TVarType::varBytes) CannotConvert(type_, "Date");
    return AsFloat();
}

std::string TVariant::AsString() const {
    switch (type_) {
        case TVarType::varEmpty:
        case TVarType::varNull: return {};
        case TVarType::varBoolean: return i_ ? DataFormatSettings().TrueText : DataFormatSettings().FalseText;
        case TVarType::varSmallint:
        case TVarType::varInteger:
        case TVarType::varWord:
        case TVarType::varInt64: return std::to_string(i_);
        case TVarType::varDouble: return FloatToText(d_);
        case TVarType::varCurrency: return CurrencyToText(i_);
        case TVarType::varDate: return DateTimeToText(d_);
        case TVarType::varString:
        case TVarType::varBytes: return s_;
    }
    return {};
}

bool TVariant::operator==(const TVariant& o) const {
    // No conversion takes place: an Integer 1 and an Int64 1 differ, while NULL equals NULL,
    // unlike in SQL.
    if (type_ != o.type_) return false;
    switch (type_) {
        case TVarType::varEmpty:
        case TVarType::varNull: return true;
        case TVarType::varDouble:
        case TVarType::varDate: return d_ == o.d_;
        case TVarType::varString:
        case TVarType::varBytes: return s_ == o.s_;
        default: return i_ == o.i_;
    }
}

// Dates ------------------------------------------------------------------------

double EncodeDate(int year, int month, int day) {
    // The order matters: DaysInMonth indexes its table with the month, so the range test must come
    // first.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError(FormatMessage(kInvalidDate,
                                          {std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year)}));
    // Moves the count from 1970 to 1899-12-30 as day 0: 1900-01-01 is -25567 + 25569 = 2.
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               kUnixEpochDay);
}

double EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError(FormatMessage(kInvalidTime, {std::to_string(hour) + ":" + std::to_string(minute)}));
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
}

namespace {
// Whole days and milliseconds of the day; the time part counts as positive
// also for dates before 1899-12-30, as the stored form does.
void Split(double dt, long long& days, long long& ms) {
    double whole = std::trunc(dt);
    long long total = std::llround(std::fabs(dt - whole) * 86400000.0);
    days = static_cast<long long>(whole);
    // Rounding can fill the day: 2.9999999999 yields 86400000 ms and becomes day 3 with 0 ms, so
    // the hour never reads 24.
    if (total >= 86400000) {
        total -= 86400000;
        days += dt < 0 ? -1 : 1;
    }
    ms = total;
}
}  // namespace

void DecodeDate(double dt, int& year, int& month, int& day) {
    long long days = 0, ms = 0;
    Split(dt, days, ms);
    CivilFromDays(days - kUnixEpochDay, year, month, day);
}

void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec) {
    long long days = 0, ms = 0;
    Split(dt, days, ms);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

std::string DateToText(double dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    const char sep = DataFormatSettings().DateSeparator;
    char year[8];
    std::snprintf(year, sizeof year, "%04d", y);
    return Two(d) + sep + Two(m) + sep + year;
}

std::string TimeToText(double dt) {
    int h, n, s, ms;
    DecodeTime(dt, h, n, s, ms);
    const char sep = DataFormatSettings().TimeSeparator;
    return Two(h) + sep + Two(n) + sep + Two(s);
}

std::string DateTimeToText(double dt) {
    int h, n, s, ms;
    DecodeTime(dt, h, n, s, ms);
    // At exact midnight only the date is shown. A bare time such as 0.25 gets the date of day 0,
    // 30 December 1899, in front.
    if (h == 0 && n == 0 && s == 0 && ms == 0) return DateToText(dt);
    return DateToText(dt) + " " + TimeToText(dt);
}

namespace {
// Reads up to `maxDigits` digits; false when none.
bool ReadNumber(std::string_view& s, int maxDigits, int& out) {
    int n = 0, v = 0;
    while (!s.empty() && n < maxDigits && s.front() >= '0' && s.front() <= '9') {
        v = v * 10 + (s.front() - '0');
        s.remove_prefix(1);
        ++n;
    }
    out = v;
    return n > 0;
}

bool Expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

bool ReadTime(std::string_view& s, double& t) {
    int h, n, sec = 0, ms = 0;
    const char sep = DataFormatSettings().TimeSeparator;
    // Hours and minutes are required, seconds are not. False means malformed text, while
    // out-of-range numbers such as 25:00 throw from EncodeTime; s may be partly consumed either
    // way.
    if (!ReadNumber(s, 2, h) || !Expect(s, sep) || !ReadNumber(s, 2, n)) return false;
    if (Expect(s, sep)) {
        if (!ReadNumber(s, 2, sec)) return false;
        if (Expect(s, '.') || Expect(s, ',')) {
            if (!ReadNumber(s, 3, ms)) return false;
        }
    }
    t = EncodeTime(h, n, sec, ms);
    return true;
}
}  // namespace

double TextToDateTime(std::string_view text) {
    std::string_view s = Trim(text);
    const std::string original(text);
    auto fail = [&]() -> double { throw EConvertError(FormatMessage(kInvalidDate, {original})); };
    if (s.empty()) fail();
    double date = 0, time = 0;
    bool haveDate = false;
    // Date detection works on a copy: in a bare time such as 14:30 no date separator follows the
    // first number, so s still starts at the hour.
    std::string_view probe = s;
    int a = 0;
    if (ReadNumber(probe, 4, a)) {
        const char dsep = DataFormatSettings().DateSeparator;
        if (!probe.empty() && probe.front() == dsep) {
            int m = 0, y = 0;
            probe.remove_prefix(1);
            if (!ReadNumber(probe, 2, m) || !Expect(probe, dsep) || !ReadNumber(probe, 4, y)) fail();
            // Two-digit years pivot at 50: 49 becomes 2049, 50 becomes 1950.
            if (y < 100) y += y < 50 ? 2000 : 1900;
            try { date = EncodeDate(y, m, a); } catch (const EConvertError&) { fail(); }
            haveDate = true;
            s = probe;
        } else if (!probe.empty() && probe.front() == '-') {
            // Year-month-day form, accepted beside the configured one, so a is the year here and
            // the day above. If the configured separator is itself '-', the branch above wins.
            int m = 0, d = 0;
            probe.remove_prefix(1);
            if (!ReadNumber(probe, 2, m) || !Expect(probe, '-') || !ReadNumber(probe, 2, d)) fail();
            try { date = EncodeDate(a, m, d); } catch (const EConvertError&) { fail(); }
            haveDate = true;
            s = probe;
        }
    }
    if (haveDate) {
        if (s.empty()) return date;
        // After a date, anything left must begin with a space or T and then hold a time, so a
        // trailing T alone fails.
        if (!Expect(s, ' ') && !Expect(s, 'T')) fail();
        s = Trim(s);
    }
    try {
        // Leftover characters fail as well. The catch takes both fail's own error and one from
        // EncodeTime, so the message is the same.
        if (!ReadTime(s, time) || !s.empty()) fail();
    } catch (const EConvertError&) {
        fail();
    }
    return date + time;
}

// Numbers ----------------------------------------------------------------------

std::string FloatToText(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[40];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. Some doubles
    // therefore do not read back identically.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string out(buf);
    for (char& c : out)
        if (c == '.') c = DataFormatSettings().DecimalSeparator;
    return out;
}

double TextToFloat(std::string_view text) {
    const std::string_view t = Trim(text);
    std::string buf(t);
    const char sep = DataFormatSettings().DecimalSeparator;
    bool ok = !buf.empty();
    for (char& c : buf) {
        // The separator test must come first, or a comma would be rejected before it becomes the
        // point strtod expects. The last test keeps out forms strtod would take, such as hex or
        // INF.
        if (c == sep) c = '.';
        else if (c == '.' && sep != '.') ok = false;  // "1.000" is no number under a comma separator
        else if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E')) ok = false;
    }
    if (ok) {
        // strtod sets errno on overflow but never clears it. Comparing end with the buffer's end
        // rejects half-read text such as "1-2".
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(buf.c_str(), &end);
        if (end == buf.c_str() + buf.size() && errno == 0) return v;
    }
    throw EConvertError(FormatMessage(msg::InvalidFloat, {std::string(text)}));
}

std::int64_t TextToInt64(std::string_view text) {
    const std::string buf(Trim(text));
    bool ok = !buf.empty();
    for (std::size_t i = 0; i < buf.size(); ++i)
        if (!((buf[i] >= '0' && buf[i] <= '9') || (i == 0 && (buf[i] == '-' || buf[i] == '+')))) ok = false;
    if (ok) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(buf.c_str(), &end, 10);
        if (end == buf.c_str() + buf.size() && errno == 0) return v;
    }
    throw EConvertError(FormatMessage(msg::InvalidInteger, {std::string(text)}));
}

std::string CurrencyToText(std::int64_t scaled) {
    const bool neg = scaled < 0;
    // Negating in unsigned arithmetic also handles the smallest int64, whose positive counterpart
    // does not fit a signed one.
    const unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    std::string out = std::to_string(a / kCurrencyScale);
    unsigned long long frac = a % kCurrencyScale;
    if (frac != 0) {
        char buf[8];
        // The padding keeps leading zeros: 10500 gives 1 and 0500, trimmed to 05, hence 1.05 with
        // a point as separator.
        std::snprintf(buf, sizeof buf, "%04llu", frac);
        std::string f(buf);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += DataFormatSettings().DecimalSeparator;
        out += f;
    }
    return neg ? "-" + out : out;
}

std::int64_t FloatToCurrency(double v) {
    // Rounds to four decimals, halves away from zero: 1.23456 becomes 12346.
    const double scaled = std::round(v * kCurrencyScale);
    // The negated form also rejects NaN before the cast.
    if (!(scaled > -9.2e18 && scaled < 9.2e18))
        throw EConvertError(FormatMessage(msg::InvalidFloat, {FloatToText(v)}));
    return static_cast<std::int64_t>(scaled);
}

}  // namespace kxplatform
