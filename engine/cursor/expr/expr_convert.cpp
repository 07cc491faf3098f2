/*
 * Turns stored field values from one engine type into another, by two paths with different rules
 * for values that do not fit. ConvertFieldValue works in place: it picks a converter by the source
 * type, and a converter that stores a new value first reads the old one into a local, because both
 * share the buffer. A value that cannot be kept ends in an exception, caught in ConvertFieldValue,
 * which then clears the target and returns false. ConvertExprValue writes to a separate result
 * instead, clamps to the target's range, and leaves the result alone when it has no conversion.
 */
#include "engine/cursor/expr/expr_convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "engine/base/field_types.h"

namespace kxdb {

namespace {

// Last day number with a date (9999-12-31).
constexpr std::int64_t kMaxDayNumber = 3652059;
// The 16-bit "true" a number converts to; consumers normalise it to 1.
constexpr std::uint16_t kTrueValue = 0xFFFF;
// Day number of 30 December 1899, left by a text that is no valid date.
constexpr std::int32_t kDefaultDayNumber = kDateDelta;

// Thrown inside the conversion when the value does not convert.
struct NoConversion {};

// Copies the bytes out, so p needs no particular alignment for T. The caller must know that
// sizeof(T) bytes are readable, since no size is checked here.
template <typename T>
T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes exactly sizeof(T) bytes and leaves whatever follows them in the buffer. T decides the
// width, so callers cast to the field's stored type first.
template <typename T>
void Store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Names the same four types that LoadInteger and StoreInteger switch over. A new integer type has
// to be added in all three places, or it would load as 0.
bool IsIntegerType(std::uint8_t t) {
    return t == kxftSmallInt || t == kxftInteger || t == kxftWord || t == kxftLargeInt;
}

// The value of an integer buffer (SmallInt, Integer, Word, LargeInt).
std::int64_t LoadInteger(std::uint8_t type, const std::uint8_t* p) {
    switch (type) {
        case kxftSmallInt: return Load<std::int16_t>(p);
        case kxftInteger: return Load<std::int32_t>(p);
        // Read as unsigned, so the bytes FF FF give 65535 and not -1.
        case kxftWord: return Load<std::uint16_t>(p);
        case kxftLargeInt: return Load<std::int64_t>(p);
        default: return 0;
    }
}

// The text of a String buffer: its bytes up to the terminator, never beyond size.
std::string_view LoadText(const std::uint8_t* p, std::uint16_t size) {
    // The view points into the field buffer itself. It has to be copied before a converted value
    // is stored over the same bytes.
    const char* s = reinterpret_cast<const char*>(p);
    return std::string_view(s, strnlen(s, size));
}

// Stores text plus terminator and clears the rest of the field, so no bytes of the old value
// remain behind it. The size counts the terminator: a ten-character date needs a size of at least
// 11. The size test comes before the first write.
void StoreText(std::uint8_t* p, std::uint16_t size, const std::string& text) {
    // A text that does not fit would be a different value: no cutting here.
    if (text.size() + 1 > size) throw NoConversion{};
    std::memcpy(p, text.data(), text.size());
    std::memset(p + text.size(), 0, size - text.size());
}

// Writes an integer value into an integer target, failing when it does not fit.
void StoreInteger(std::uint8_t type, std::uint8_t* p, std::int64_t v) {
    // The range is tested on the 64-bit value before the narrowing cast, which would otherwise
    // wrap. For example 40000 fits a Word but fails for a SmallInt, and -1 fits a SmallInt but
    // fails for a Word.
    switch (type) {
        case kxftSmallInt:
            if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
                throw NoConversion{};
            Store(p, static_cast<std::int16_t>(v));
            return;
        case kxftInteger:
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                throw NoConversion{};
            Store(p, static_cast<std::int32_t>(v));
            return;
        case kxftWord:
            if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) throw NoConversion{};
            Store(p, static_cast<std::uint16_t>(v));
            return;
        case kxftLargeInt:
            // Every int64 fits, so this case has no range test.
            Store(p, v);
            return;
        default:
            throw NoConversion{};
    }
}

// A double truncated toward zero as int64; fails for NaN, infinities and
// values beyond the 64-bit range.
std::int64_t TruncateToInt64(double f) {
    if (!std::isfinite(f)) throw NoConversion{};
    const double t = std::trunc(f);
    // The limits are -2^63 and 2^63, both exact as doubles. The lower one is itself a valid int64,
    // while the upper one is one past the maximum, hence "<" on one side and ">=" on the other.
    // Casting a value outside them would be undefined behaviour.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) throw NoConversion{};
    return static_cast<std::int64_t>(t);
}

// Currency is a 64-bit count of ten-thousandths, so 12 becomes 120000. Scaling uses up range: the
// largest whole number that still converts is 922,337,203,685,477, and anything above it fails
// through the overflow check.
std::int64_t IntegerToCurrency(std::int64_t v) {
    std::int64_t c = 0;
    if (__builtin_mul_overflow(v, kCurrencyScale, &c)) throw NoConversion{};
    return c;
}

// Packs into a local BCD first, so digits that do not fit the scale throw before p is touched. No
// size is passed in; the buffer must have room for a whole BCD value.
void StoreBCD(std::uint8_t* p, std::int64_t currency, std::uint8_t scale) {
    TKXDBBCD bcd;
    CurrencyToBCD(scale, bcd, currency);  // throws when the digits do not fit
    BCDToBytes(bcd, p);
}

// Raw copy into Bytes/VarBytes: the first min(srcSize, dstSize) bytes stay,
// the rest of the target is cleared.
void RawCopy(std::uint8_t* p, std::uint16_t srcSize, std::uint16_t dstSize) {
    // Source and target are the same buffer, so the bytes to keep are already in place and only
    // the tail needs work. A 4-byte Integer turned into a 10-byte field keeps bytes 0 to 3 and
    // gets zeros in 4 to 9.
    if (dstSize > srcSize) std::memset(p + srcSize, 0, dstSize - srcSize);
}

bool IsRawTarget(std::uint8_t t) { return t == kxftBytes || t == kxftVarBytes; }

// Day 0 and negative days have no calendar date, so they cannot be written as text.
bool ValidDay(std::int64_t day) { return day >= 1 && day <= kMaxDayNumber; }
// The last valid millisecond is 86,399,999; a full 86,400,000 would already be the next day.
bool ValidMSecs(std::int64_t ms) { return ms >= 0 && ms < kMSecsPerDay; }

// Splits timestamp milliseconds (rounded to an integer) into day and time.
void SplitTimestamp(double ts, std::int64_t& day, std::int64_t& ms) {
    // The limit of 1.0e18 lies below 2^63 (about 9.22e18), so llround cannot leave the int64
    // range.
    if (!std::isfinite(ts) || std::fabs(ts) > 1.0e18) throw NoConversion{};
    const std::int64_t total = std::llround(ts);
    day = total / kMSecsPerDay;
    ms = total % kMSecsPerDay;
    // C++ division truncates toward zero, so a negative total leaves a negative remainder. A total
    // of -1 first gives day 0 and ms -1; the correction makes it day -1 and ms 86,399,999, which
    // keeps ms within one day.
    if (ms < 0) {
        ms += kMSecsPerDay;
        --day;
    }
}

void ConvertFromString(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst,
                       std::uint16_t dstSize, std::uint8_t dstScale) {
    // An owned copy, because the cases below write the result over the bytes the text came from.
    const std::string text(LoadText(p, srcSize));
    switch (dst) {
        case kxftDate: {
            const std::int32_t day = DateTimeToDayNumber(SQLTextToDate(text));
            // The text may parse and still name a day outside the calendar range; that counts as a
            // failed conversion too.
            if (!ValidDay(day)) throw NoConversion{};
            Store(p, day);
            return;
        }
        case kxftBoolean:
            // Text gives 1 for true, whereas the numeric sources store kTrueValue.
            Store(p, static_cast<std::uint16_t>(SQLTextToBoolean(text) ? 1 : 0));
            return;
        case kxftSmallInt:
        case kxftWord:
        case kxftInteger:
        case kxftLargeInt:
            // Parsed at 64 bits first, then range-checked for the real target: "70000" parses, but
            // fails for a SmallInt and succeeds for an Integer.
            StoreInteger(dst, p, TextToLargeInt(text));
            return;
        case kxftFloat:
            Store(p, ParseFloatText(text, '.'));
            return;
        case kxftBCD:
            StoreBCD(p, TextToCurrency(text, '.'), dstScale);
            return;
        case kxftBytes:
        case kxftVarBytes:
            RawCopy(p, srcSize, dstSize);
            return;
        case kxftTime:
            Store(p, DateTimeToTimeMSecs(SQLTextToTime(text)));
            return;
        case kxftTimestamp: {
            std::int32_t day = 0, ms = 0;
            DateTimeToDayAndMSecs(SQLTextToTimestamp(text), day, ms);
            if (!ValidDay(day)) throw NoConversion{};
            // Valid days stay below about 3.2e14 milliseconds, well under 2^53, so the double
            // holds the sum exactly.
            Store(p, static_cast<double>(day) * static_cast<double>(kMSecsPerDay) + ms);
            return;
        }
        default:
            throw NoConversion{};
    }
}

void ConvertFromDate(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst, std::uint16_t dstSize) {
    const std::int32_t day = Load<std::int32_t>(p);
    switch (dst) {
        case kxftString:
            // Only the text form needs a real calendar day. The Timestamp case is plain arithmetic
            // on the day number: day 1 becomes 86,400,000.
            if (!ValidDay(day)) throw NoConversion{};
            StoreText(p, dstSize, DateToSQLText(DayNumberToDateTime(day)));
            return;
        case kxftTimestamp:
            Store(p, static_cast<double>(day) * static_cast<double>(kMSecsPerDay));
            return;
        default:
            // Raw targets keep the int32 bytes of the day number; any other target that reaches
            // this point fails.
            if (!IsRawTarget(dst)) throw NoConversion{};
            RawCopy(p, srcSize, dstSize);
    }
}

void ConvertFromBoolean(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst,
                        std::uint16_t dstSize, std::uint8_t dstScale) {
    // Reduces the 16-bit value to a plain truth first, so both 1 and 0xFFFF come out as 1 in the
    // numeric targets, not as 65535.
    const bool truth = Load<std::uint16_t>(p) != 0;
    switch (dst) {
        case kxftString:
            StoreText(p, dstSize, BooleanToSQLText(truth));
            return;
        case kxftSmallInt:
        case kxftInteger:
        case kxftWord:
        case kxftLargeInt:
            StoreInteger(dst, p, truth ? 1 : 0);
            return;
        case kxftFloat:
            Store(p, truth ? 1.0 : 0.0);
            return;
        case kxftBCD:
            // In currency units kCurrencyScale is the number one (1.0000).
            StoreBCD(p, truth ? kCurrencyScale : 0, dstScale);
            return;
        default:
            if (!IsRawTarget(dst)) throw NoConversion{};
            // The stored 16 bits are kept as they are, without being normalised to 0 or 1.
            RawCopy(p, srcSize, dstSize);
    }
}

void ConvertFromInteger(std::uint8_t src, std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst,
                        std::uint16_t dstSize, std::uint8_t dstScale) {
    // Widened to int64 before anything is written, because a wider target such as Float overwrites
    // the source bytes.
    const std::int64_t v = LoadInteger(src, p);
    switch (dst) {
        case kxftString:
            StoreText(p, dstSize, LargeIntToText(v));
            return;
        case kxftBoolean:
            Store(p, v != 0 ? kTrueValue : std::uint16_t{0});
            return;
        case kxftSmallInt:
        case kxftInteger:
        case kxftWord:
        case kxftLargeInt:
            StoreInteger(dst, p, v);
            return;
        case kxftFloat:
            // Integers beyond 2^53 are rounded to the nearest double; this does not count as a
            // failure.
            Store(p, static_cast<double>(v));
            return;
        case kxftBCD:
            StoreBCD(p, IntegerToCurrency(v), dstScale);
            return;
        default:
            if (!IsRawTarget(dst)) throw NoConversion{};
            RawCopy(p, srcSize, dstSize);
    }
}

void ConvertFromFloat(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst, std::uint16_t dstSize,
                      std::uint8_t dstScale) {
    const double f = Load<double>(p);
    switch (dst) {
        case kxftString:
            StoreText(p, dstSize, FloatToSQLText(f));
            return;
        case kxftBoolean:
            // NaN compares unequal to 0.0 and so becomes true, while negative zero becomes false.
            Store(p, f != 0.0 ? kTrueValue : std::uint16_t{0});
            return;
        case kxftSmallInt:
        case kxftInteger:
        case kxftWord:
        case kxftLargeInt:
            // The fraction is dropped before the range test: -2.7 becomes -2, and 32767.9 still
            // fits a SmallInt as 32767.
            StoreInteger(dst, p, TruncateToInt64(f));
            return;
        case kxftBCD:
            StoreBCD(p, FloatToCurrency(f), dstScale);
            return;
        default:
            if (!IsRawTarget(dst)) throw NoConversion{};
            RawCopy(p, srcSize, dstSize);
    }
}

// Fixed-point text with `scale` decimals and "." (currency carries four; more
// decimals are zeros).
std::string CurrencyText(std::int64_t c, std::uint8_t scale) {
    // For c = 123400 a scale of 2 gives "12.34". A scale of 6 first gives "12.3400" and then two
    // more zeros, "12.340000".
    std::string text = CurrencyToTextFixed(c, scale > 4 ? 4 : scale, '.');
    if (scale > 4) text.append(scale - 4u, '0');
    return text;
}

void ConvertFromBCD(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t srcScale, std::uint8_t dst,
                    std::uint16_t dstSize) {
    // Decoded before the target type is looked at, so a malformed value also fails for Bytes and
    // VarBytes, although those would only keep the bytes.
    const std::int64_t c = BCDToCurrency(p);  // throws for a malformed value
    switch (dst) {
        case kxftString:
            StoreText(p, dstSize, CurrencyText(c, srcScale));
            return;
        case kxftBoolean:
            Store(p, c != 0 ? kTrueValue : std::uint16_t{0});
            return;
        case kxftSmallInt:
        case kxftInteger:
        case kxftWord:
        case kxftLargeInt:
            // Integer division drops the decimals toward zero: 12.99 is 129900 units and gives 12,
            // and -12.99 gives -12.
            StoreInteger(dst, p, c / kCurrencyScale);
            return;
        case kxftFloat:
            Store(p, CurrencyToFloat(c));
            return;
        default:
            if (!IsRawTarget(dst)) throw NoConversion{};
            RawCopy(p, srcSize, dstSize);
    }
}

void ConvertFromTime(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst, std::uint16_t dstSize) {
    const std::int32_t ms = Load<std::int32_t>(p);
    switch (dst) {
        case kxftString:
            if (!ValidMSecs(ms)) throw NoConversion{};
            StoreText(p, dstSize, TimeToSQLText(true, TimeMSecsToDateTime(ms)));
            return;
        case kxftTimestamp: {
            // A Time has no date of its own, so the engine's current day supplies it. The same
            // Time value therefore converts to a different Timestamp on another day.
            const std::int32_t today = DateTimeToDayNumber(EngineToday());
            Store(p, static_cast<double>(today) * static_cast<double>(kMSecsPerDay) + ms);
            return;
        }
        default:
            if (!IsRawTarget(dst)) throw NoConversion{};
            RawCopy(p, srcSize, dstSize);
    }
}

void ConvertFromTimestamp(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst, std::uint16_t dstSize) {
    // Handled before the split, so that NaN or a huge value can still be kept as bytes;
    // SplitTimestamp would refuse it.
    if (IsRawTarget(dst)) {
        RawCopy(p, srcSize, dstSize);
        return;
    }
    std::int64_t day = 0, ms = 0;
    SplitTimestamp(Load<double>(p), day, ms);
    switch (dst) {
        case kxftString: {
            if (!ValidDay(day)) throw NoConversion{};
            const double dt = ComposeDateTime(DayNumberToDateTime(static_cast<std::int32_t>(day)),
                                              TimeMSecsToDateTime(static_cast<std::int32_t>(ms)));
            StoreText(p, dstSize, TimestampToSQLText(true, dt));
            return;
        }
        case kxftDate:
            // SplitTimestamp lets through totals up to 1.0e18, which is a day number near 11.6
            // billion and beyond int32. Without this test the cast below would wrap.
            if (day < std::numeric_limits<std::int32_t>::min() || day > std::numeric_limits<std::int32_t>::max())
                throw NoConversion{};
            Store(p, static_cast<std::int32_t>(day));
            return;
        case kxftTime:
            // No range test is needed, since SplitTimestamp leaves ms between 0 and 86,399,999.
            Store(p, static_cast<std::int32_t>(ms));
            return;
        default:
            throw NoConversion{};
    }
}

// Nothing is parsed or reformatted. When the target is shorter than the source, its last byte
// becomes 0, which for a String target is the terminator; a target size of 0 is left alone.
void ConvertFromBytes(std::uint8_t* p, std::uint16_t srcSize, std::uint8_t dst, std::uint16_t dstSize) {
    if (dst == kxftBLOB) throw NoConversion{};
    // The bytes are read as the target type as they stand.
    if (dstSize < srcSize && dstSize > 0) p[dstSize - 1] = 0;
}

}  // namespace

bool ConvertFieldValue(std::uint8_t srcType, std::uint16_t srcSize, std::uint8_t srcScale,
                       std::uint8_t dstType, std::uint16_t dstSize, std::uint8_t dstScale,
                       void* buffer) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    if (srcType == dstType) {
        // Between two Strings a longer value is cut to the shorter field and terminated. This
        // differs from StoreText, where a text made from another type must fit whole.
        if (srcType == kxftString && dstSize < srcSize && dstSize > 0) p[dstSize - 1] = 0;
        return true;
    }
    // Both handlers below are empty on purpose: control falls out of the try block to the code
    // that clears the target, while a successful conversion has already returned.
    try {
        switch (srcType) {
            case kxftString: ConvertFromString(p, srcSize, dstType, dstSize, dstScale); break;
            case kxftDate: ConvertFromDate(p, srcSize, dstType, dstSize); break;
            case kxftBoolean: ConvertFromBoolean(p, srcSize, dstType, dstSize, dstScale); break;
            case kxftSmallInt:
            case kxftInteger:
            case kxftWord:
            case kxftLargeInt: ConvertFromInteger(srcType, p, srcSize, dstType, dstSize, dstScale); break;
            case kxftFloat: ConvertFromFloat(p, srcSize, dstType, dstSize, dstScale); break;
            case kxftBCD: ConvertFromBCD(p, srcSize, srcScale, dstType, dstSize); break;
            case kxftBytes:
            case kxftVarBytes: ConvertFromBytes(p, srcSize, dstType, dstSize); break;
            case kxftTime: ConvertFromTime(p, srcSize, dstType, dstSize); break;
            case kxftTimestamp: ConvertFromTimestamp(p, srcSize, dstType, dstSize); break;
            default: return true;  // BLOBs and codes without a value form stay as they are
        }
        return true;
    } catch (const NoConversion&) {
    } catch (const std::exception&) {  // the text and number readers throw EKXDBConvertError
    }
    // Clears whatever the failed conversion left, including source bytes. It must come before the
    // default date is stored, or it would wipe that out.
    std::memset(p, 0, dstSize);
    // The size tests keep the stored default inside a target field declared smaller than the type.
    if (srcType == kxftString && dstType == kxftDate && dstSize >= 4) {
        Store(p, kDefaultDayNumber);
    } else if (srcType == kxftString && dstType == kxftTimestamp && dstSize >= 8) {
        Store(p, static_cast<double>(kDefaultDayNumber) * static_cast<double>(kMSecsPerDay));
    }
    return false;
}

// ---- ConvertExprValue ----------------------------------------------------------

namespace {

// Clamps v into [lo, hi]; sets clamped when it had to.
std::int64_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi, std::uint8_t& clamped) {
    // The flag is only ever set here, not cleared, so one conversion can pass through several
    // clamping steps. With the SmallInt bounds, 70000 gives 32767 and sets it.
    if (v < lo) {
        clamped = 1;
        return lo;
    }
    if (v > hi) {
        clamped = 1;
        return hi;
    }
    return v;
}

// A double truncated and clamped into [lo, hi] (NaN counts as 0, clamped).
// long double holds every 64-bit bound exactly.
std::int64_t ClampFloat(double f, std::int64_t lo, std::int64_t hi, std::uint8_t& clamped) {
    if (std::isnan(f)) {
        clamped = 1;
        return Clamp(0, lo, hi, clamped);
    }
    // Truncated before the comparison, so 32767.9 against an upper bound of 32767 is kept as 32767
    // and does not count as clamped.
    const long double t = std::trunc(static_cast<long double>(f));
    if (t < static_cast<long double>(lo)) {
        clamped = 1;
        return lo;
    }
    // The second test matters where long double is no wider than double: there the largest int64
    // rounds up to 2^63, and a value of exactly 2^63 would slip past the first test into an
    // undefined cast.
    if (t > static_cast<long double>(hi) || t >= 9223372036854775808.0L) {
        clamped = 1;
        return hi;
    }
    return static_cast<std::int64_t>(t);
}

// Integer source value (Boolean reads 1/0) for the integer targets.
bool LoadWhole(std::uint8_t srcType, const std::uint8_t* v, std::int64_t& out) {
    // Any non-zero Boolean counts as 1, so a stored 0xFFFF does not turn into 65535 and hit a
    // bound.
    if (srcType == kxftBoolean) {
        out = Load<std::uint16_t>(v) != 0 ? 1 : 0;
        return true;
    }
    if (!IsIntegerType(srcType)) return false;
    out = LoadInteger(srcType, v);
    return true;
}

// The value of a numeric constant as an integer clamped into [lo, hi]; false
// for a source the integer targets do not take.
bool WholeForTarget(std::uint8_t srcType, const std::uint8_t* v, std::int64_t lo, std::int64_t hi,
                    std::uint8_t& clamped, std::int64_t& out) {
    // Tries the sources that are whole already, then Float, then BCD. On false, out is not written
    // and the caller must not store anything.
    std::int64_t whole = 0;
    if (LoadWhole(srcType, v, whole)) {
        out = Clamp(whole, lo, hi, clamped);
        return true;
    }
    if (srcType == kxftFloat) {
        out = ClampFloat(Load<double>(v), lo, hi, clamped);
        return true;
    }
    if (srcType == kxftBCD) {
        // Decimals are dropped toward zero before clamping. A malformed BCD throws here, before
        // out is set, and ends in the handler of ConvertExprValue.
        out = Clamp(BCDToCurrency(v) / kCurrencyScale, lo, hi, clamped);
        return true;
    }
    return false;
}

void StoreCurrencyClamped(std::uint8_t* r, long double currency, std::uint8_t scale, std::uint8_t& clamped) {
    constexpr long double lo = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
    // Where long double cannot hold this bound exactly it becomes 2^63, so the test below uses
    // ">=" to keep the cast in range.
    constexpr long double hi = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
    std::int64_t c = 0;
    if (currency < lo) {
        clamped = 1;
        c = std::numeric_limits<std::int64_t>::min();
    } else if (currency >= hi) {
        clamped = 1;
        c = std::numeric_limits<std::int64_t>::max();
    } else {
        c = static_cast<std::int64_t>(currency);
    }
    TKXDBBCD bcd;
    // May throw when the scale leaves too few digits. The result is written only in the next step,
    // so it stays untouched in that case.
    CurrencyToBCD(scale, bcd, c);
    BCDToBytes(bcd, r);
}

}  // namespace

void ConvertExprValue(std::uint8_t srcType, const void* value, std::uint8_t dstType,
                      std::uint8_t dstScale, void* result, std::uint8_t& clamped) {
    // Cleared once here; the helpers only set it.
    clamped = 0;
    const auto* v = static_cast<const std::uint8_t*>(value);
    auto* r = static_cast<std::uint8_t*>(result);
    try {
        std::int64_t whole = 0;
        switch (dstType) {
            case kxftDate:
                if (srcType == kxftTimestamp) {
                    const double ts = Load<double>(v);
                    // NaN and infinities have no day, so the result stays as it was and clamped
                    // stays 0.
                    if (!std::isfinite(ts)) return;
                    // Rounds to whole milliseconds first and then floors to the day. 86,399,999.6
                    // rounds to 86,400,000 and gives day 1, and -1 gives day -1, in line with
                    // SplitTimestamp.
                    const long double day = std::floor(std::nearbyint(static_cast<long double>(ts)) /
                                                       static_cast<long double>(kMSecsPerDay));
                    // Starts at the upper bound, so the cast from long double happens only for a
                    // day within int32.
                    std::int64_t d = std::numeric_limits<std::int32_t>::max();
                    if (day <= 2147483647.0L) d = day < -2147483648.0L ? -2147483648LL : static_cast<std::int64_t>(day);
                    const std::int64_t kept = Clamp(d, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max(), clamped);
                    // By now d has already been replaced by a bound, so Clamp sees a value in
                    // range and reports nothing. The flag has to come from the original day.
                    if (day > 2147483647.0L || day < -2147483648.0L) clamped = 1;
                    Store(r, static_cast<std::int32_t>(kept));
                }
                return;
            case kxftBoolean:
                if (IsIntegerType(srcType)) Store(r, static_cast<std::uint16_t>(LoadInteger(srcType, v) != 0));
                return;
            case kxftSmallInt:
                // A Word cannot be negative, so only the upper bound can apply: 40000 becomes
                // 32767 with clamped set.
                if (srcType == kxftWord) {
                    Store(r, static_cast<std::int16_t>(Clamp(Load<std::uint16_t>(v), 0, 32767, clamped)));
                } else if (WholeForTarget(srcType, v, -32768, 32767, clamped, whole)) {
                    Store(r, static_cast<std::int16_t>(whole));
                }
                return;
            case kxftInteger:
                if (WholeForTarget(srcType, v, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), clamped, whole))
                    Store(r, static_cast<std::int32_t>(whole));
                return;
            case kxftWord:
                // Negative sources go to the lower bound: -5 becomes 0 with clamped set.
                if (WholeForTarget(srcType, v, 0, 65535, clamped, whole)) Store(r, static_cast<std::uint16_t>(whole));
                return;
            case kxftLargeInt:
                // Integer sources always fit, so only a Float can be clamped here; 1.0e19, for
                // example, becomes the largest int64.
                if (WholeForTarget(srcType, v, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(), clamped, whole))
                    Store(r, whole);
                return;
            case kxftFloat:
                if (IsIntegerType(srcType)) {
                    Store(r, static_cast<double>(LoadInteger(srcType, v)));
                } else if (srcType == kxftBCD) {
                    Store(r, CurrencyToFloat(BCDToCurrency(v)));
                }
                return;
            case kxftBCD:
                if (IsIntegerType(srcType)) {
                    // Multiplied as long double because a large LargeInt times kCurrencyScale
                    // would overflow int64; StoreCurrencyClamped then brings it back to a bound.
                    StoreCurrencyClamped(r, static_cast<long double>(LoadInteger(srcType, v)) * kCurrencyScale,
                                         dstScale, clamped);
                } else if (srcType == kxftFloat) {
                    const double f = Load<double>(v);
                    if (std::isnan(f)) return;
                    // Rounded to the nearest unit, because StoreCurrencyClamped would only
                    // truncate: 2.71828 is 27182.8 units and is stored as 2.7183.
                    StoreCurrencyClamped(r, std::nearbyint(static_cast<long double>(f) * kCurrencyScale), dstScale,
                                         clamped);
                }
                return;
            case kxftTimestamp:
                // Any int32 day number times 86,400,000 is a finite double, so this pair needs no
                // clamping.
                if (srcType == kxftDate)
                    Store(r, static_cast<double>(Load<std::int32_t>(v)) * static_cast<double>(kMSecsPerDay));
                return;
            default:
                return;
        }
    } catch (const std::exception&) {
        // A malformed BCD constant or a scale the BCD cannot hold: the result
        // stays as it was.
    }
}

// ---- helpers --------------------------------------------------------------------

std::uint16_t NormalizeBoolean(std::uint16_t value) { return value == 0 ? 0 : 1; }

int SignOfInteger(std::int64_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

long double NumericValueToFloat(std::uint8_t type, const void* buffer) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    switch (type) {
        case kxftSmallInt:
        case kxftInteger:
        case kxftWord:
        case kxftLargeInt: return static_cast<long double>(LoadInteger(type, p));
        case kxftFloat: return Load<double>(p);
        case kxftBCD:
            try {
                // Turns ten-thousandths back into the number: 123400 units give 12.34.
                return static_cast<long double>(BCDToCurrency(p)) / kCurrencyScale;
            } catch (const std::exception&) {
                return 0;
            }
        default: return 0;
    }
}

// Keeps only 32 bits of a LargeInt: 4294967297, which is 2^32 + 1, gives 1.
std::int32_t NumericValueToInteger(std::uint8_t type, const void* buffer) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    if (!IsIntegerType(type)) return 0;
    // A LargeInt gives its low 32 bits (modular conversion).
    return static_cast<std::int32_t>(LoadInteger(type, p));
}

}  // namespace kxdb
