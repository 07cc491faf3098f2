/*
 * Computes an expression tree for one row, with each node keeping its value in its own token.
 * ExprEvaluate walks the tree by node kind: it evaluates the operands, lets a column reader fill
 * column tokens, leaves constants alone, and hands the operand values to the unary, binary or
 * extended operators. Those write the result into the buffer of the node's token and set IsNull,
 * so evaluating the tree for the next row overwrites the last row's values. Conditions come out as
 * plain true or false even for NULL operands, whereas arithmetic mostly passes NULL on. Numeric
 * results that do not fit either wrap (integers) or raise an overflow error (Float and BCD).
 */
#include "engine/cursor/expr/expr_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_functions.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/text_utils.h"
#include "engine/base/bcd.h"
#include "engine/base/errors.h"
#include "engine/base/stack_room.h"

namespace kxdb {

namespace et = exprtype;
namespace ec = exprcode;

namespace {

// Kept as a double so that multiplying an int32 day number by it is done in floating point and
// cannot overflow.
constexpr double kMSecsPerDayF = 86400000.0;

// Reads a fixed-size value from the token's buffer. A token with no buffer, or one too small for
// T, reads as zero and not past the end. IsNull is not looked at; callers test it where it
// matters.
template <typename T>
T Load(const TKXDBExprToken& t) {
    T v{};
    if (t.Data && t.DataCapacity >= sizeof v) std::memcpy(&v, t.Data.get(), sizeof v);
    return v;
}

// Makes room for n bytes in the token's value buffer (kept bytes stay).
void Ensure(TKXDBExprToken& t, std::uint32_t n) {
    // Grows the buffer when needed and never shrinks it, so a token can be reused row after row.
    // Growing may move the buffer, so pointers and views into Data have to be taken after this
    // call.
    if (!t.Data || t.DataCapacity < n) t.AllocData(n);
}

// Stores the value and marks the token as not NULL. DataType stays as it is, so the caller must
// have set a type whose stored width matches T.
template <typename T>
void Put(TKXDBExprToken& t, T v) {
    Ensure(t, sizeof v);
    std::memcpy(t.Data.get(), &v, sizeof v);
    t.IsNull = false;
}

// BLOBs follow the text rules in comparison and concatenation.
bool IsText(std::uint8_t type) { return type == et::String || type == et::Blob; }
bool IsWhole(std::uint8_t type) {
    return type == et::SmallInt || type == et::Integer || type == et::Word || type == et::LargeInt;
}
bool IsDateTime(std::uint8_t type) { return type == et::Date || type == et::Time || type == et::Timestamp; }

// The integer value of a SmallInt, Integer, Word or LargeInt token.
std::int64_t WholeValue(const TKXDBExprToken& t) {
    switch (t.DataType) {
        case et::SmallInt: return Load<std::int16_t>(t);
        case et::Integer: return Load<std::int32_t>(t);
        case et::Word: return Load<std::uint16_t>(t);
        case et::LargeInt: return Load<std::int64_t>(t);
        default: return 0;
    }
}

// The text of a String or BLOB value: its bytes up to the first zero, never
// beyond DataSize or the buffer. A NULL value reads as the empty text.
std::string_view TextValue(const TKXDBExprToken& t) {
    if (t.IsNull || !t.Data) return {};
    // Bounded by the buffer and, if positive, by DataSize; a DataSize of 0 or less sets no bound
    // of its own. The view points into the token, so it ends when the token's buffer is replaced.
    std::size_t limit = t.DataCapacity;
    if (t.DataSize > 0) limit = std::min<std::size_t>(limit, static_cast<std::size_t>(t.DataSize));
    const char* s = reinterpret_cast<const char*>(t.Data.get());
    return std::string_view(s, strnlen(s, limit));
}

// NULL in the sense of the value rules: the empty string is NULL too.
bool IsNullValue(const TKXDBExprToken& t) {
    if (t.IsNull) return true;
    // Follows from how TextValue reads: a text or BLOB whose first byte is zero is empty and
    // therefore NULL.
    return IsText(t.DataType) && TextValue(t).empty();
}

// The truth of a condition operand: its 16-bit value, NULL reads as FALSE.
bool Truth(const TKXDBExprToken& t) { return !t.IsNull && Load<std::uint16_t>(t) != 0; }

// Writes a condition result, which is therefore never NULL. DataType is left alone, which lets the
// list and range operators use their own token for intermediate results.
void PutBool(TKXDBExprToken& t, bool v) { Put(t, NormalizeBoolean(v ? 1 : 0)); }

// Gives the BCD value as a count of ten-thousandths. A token without room for a whole BCD value
// yields that of a default-constructed one.
std::int64_t Currency(const TKXDBExprToken& t) {
    TKXDBBCD bcd;
    if (t.Data && t.DataCapacity >= kBCDValueSize) bcd = BCDFromBytes(t.Data.get());
    return BCDToCurrency(bcd);
}

[[noreturn]] void RaiseWithMessage(std::uint16_t code, const std::string& message, const TKXDBExprToken* at) {
    TKXDBErrorItems items;
    items.Message = message;
    // The position goes into the error only when a token is at hand; overflow errors are raised
    // without one.
    if (at) {
        items.Line = at->Line;
        items.Column = at->Column;
    }
    RaiseError(code, items);
}

[[noreturn]] void RaiseOverflow() {
    RaiseWithMessage(KXDB_SQLEXEC, "Numeric overflow in expression", nullptr);
}

// A floating-point result must be finite.
double CheckedFloat(long double v) {
    // Tested after narrowing, because a finite long double can still become infinite as a double.
    // NaN is refused as well.
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) RaiseOverflow();
    return d;
}

// Takes a 128-bit amount, so callers can add or scale int64 amounts first and have the range
// checked in one place. Writes a double if the result token is a Float, and a BCD of the given
// scale otherwise.
void PutCurrency(TKXDBExprToken& res, __int128 c, std::uint8_t scale) {
    if (c < std::numeric_limits<std::int64_t>::min() || c > std::numeric_limits<std::int64_t>::max())
        RaiseOverflow();
    const auto value = static_cast<std::int64_t>(c);
    if (res.DataType == et::Float) {
        Put(res, CurrencyToFloat(value));
        return;
    }
    TKXDBBCD bcd;
    try {
        // Digits that the scale leaves no room for surface as a conversion error, which is turned
        // into the same overflow error as a value out of range.
        CurrencyToBCD(scale, bcd, value);
    } catch (const EKXDBConvertError&) {
        RaiseOverflow();
    }
    Ensure(res, kBCDValueSize);
    BCDToBytes(bcd, res.Data.get());
    res.IsNull = false;
}

// Writes an integer result in the result token's format; integers wrap to
// their width (two's complement), as the operators define.
void PutWhole(TKXDBExprToken& res, std::int64_t v) {
    switch (res.DataType) {
        // The narrowing cast does the wrapping: 40000 stored in a SmallInt becomes -25536.
        case et::SmallInt: Put(res, static_cast<std::int16_t>(v)); return;
        case et::Word: Put(res, static_cast<std::uint16_t>(v)); return;
        case et::Integer:
        case et::Date:
        case et::Time: Put(res, static_cast<std::int32_t>(v)); return;
        case et::Float:
        case et::Timestamp: Put(res, static_cast<double>(v)); return;
        // Scaled at 128 bits, so even the largest int64 reaches the range check in PutCurrency
        // without overflowing on the way.
        case et::BCD: PutCurrency(res, static_cast<__int128>(v) * kCurrencyScale, res.Scale); return;
        default: Put(res, v); return;
    }
}

void PutFloat(TKXDBExprToken& res, long double v) {
    const double d = CheckedFloat(v);
    // A BCD result is first brought to currency units, then to the token's scale. A double too
    // large for currency raises the overflow error.
    if (res.DataType == et::BCD) {
        std::int64_t c = 0;
        try {
            c = FloatToCurrency(d);
        } catch (const EKXDBConvertError&) {
            RaiseOverflow();
        }
        PutCurrency(res, c, res.Scale);
        return;
    }
    Put(res, d);
}

// a / b rounded to the nearest integer, ties to even (b != 0).
__int128 DivRoundEven(__int128 a, __int128 b) {
    // Moves the sign of the divisor to the dividend, so that the sign of the remainder alone tells
    // which way to round.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    // The quotient truncates toward zero and the remainder decides the step away from it. 25 / 10
    // gives 2 with remainder 5, an exact tie on an even 2, so it stays 2; 35 / 10 ties on an odd 3
    // and becomes 4. For -35 / 10 the mirrored branch turns -3 into -4.
    __int128 q = a / b;
    __int128 r = a % b;
    if (r < 0) {
        r = -r;
        const __int128 twice = 2 * r;
        if (twice > b || (twice == b && (q & 1) != 0)) --q;
    } else {
        const __int128 twice = 2 * r;
        if (twice > b || (twice == b && (q & 1) != 0)) ++q;
    }
    return q;
}

// Three-way comparison results; kUnordered for NaN, kNoPair for types that
// do not compare.
constexpr int kUnordered = 2;
// Like kUnordered it lies outside -1 to 1, so one range test in EvaluateOrdering rejects both, and
// in an equality test both simply count as unequal.
constexpr int kNoPair = 3;

// With a NaN operand none of the three comparisons holds, which is how kUnordered arises. The same
// code serves integers, 128-bit amounts and floating-point values.
template <typename T>
int Sign3(T a, T b) {
    if (a < b) return -1;
    if (b < a) return 1;
    if (a == b) return 0;
    return kUnordered;
}

int CompareTexts(const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBLocaleID locale, bool caseInsensitive,
                 int maxLength) {
    const std::string_view a = TextValue(l);
    const std::string_view b = TextValue(r);
    // Texts terminated inside their buffers are compared in place.
    auto terminated = [](const TKXDBExprToken& t, std::string_view v) {
        // The byte after the view has to lie inside the buffer and be zero before its pointer can
        // be used as a terminated string. A text that fills its buffer completely fails this test.
        return v.empty() || (static_cast<std::size_t>(v.data() + v.size() - reinterpret_cast<const char*>(t.Data.get())) <
                                 t.DataCapacity &&
                             v.data()[v.size()] == 0);
    };
    int c = 0;
    if (terminated(l, a) && terminated(r, b)) {
        // An empty view may carry a null pointer, so a literal empty string takes its place.
        c = CompareStringsLocale(locale, a.empty() ? "" : a.data(), b.empty() ? "" : b.data(), caseInsensitive,
                                 maxLength);
    } else {
        // The copies supply the terminators that the buffers lack.
        c = CompareStringsLocale(locale, std::string(a), std::string(b), caseInsensitive, maxLength);
    }
    // Reduced to -1, 0 or 1, the form that CompareValues returns and EvaluateOrdering checks for.
    return SignOfInteger(c);
}

// A numeric operand as a long double (whole, Float or BCD).
long double NumberValue(const TKXDBExprToken& t) {
    // Divided back from ten-thousandths, so a BCD can be combined with a Float at its true
    // magnitude.
    if (t.DataType == et::BCD) return static_cast<long double>(Currency(t)) / kCurrencyScale;
    if (t.DataType == et::Float) return Load<double>(t);
    return static_cast<long double>(WholeValue(t));
}

// Compares two non-NULL values by the pair rules; `equality` admits the
// pairs only equality knows (Booleans, bytes).
int CompareValues(const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBLocaleID locale, bool equality) {
    const std::uint8_t lt = l.DataType;
    const std::uint8_t rt = r.DataType;
    if (IsText(lt) && IsText(rt)) return CompareTexts(l, r, locale, false, 0);
    if (lt == et::Date && rt == et::Date) return Sign3(Load<std::int32_t>(l), Load<std::int32_t>(r));
    // A Date stands for midnight of its day and is raised to milliseconds: Date 1 equals Timestamp
    // 86,400,000.
    if (lt == et::Date && rt == et::Timestamp)
        return Sign3(Load<std::int32_t>(l) * kMSecsPerDayF, Load<double>(r));
    if (lt == et::Timestamp && rt == et::Date)
        return Sign3(Load<double>(l), Load<std::int32_t>(r) * kMSecsPerDayF);
    if (lt == et::Time && rt == et::Time) return Sign3(Load<std::int32_t>(l), Load<std::int32_t>(r));
    if (lt == et::Timestamp && rt == et::Timestamp) return Sign3(Load<double>(l), Load<double>(r));
    // A Boolean is compared by truth, with integers counting as true when non-zero, so TRUE equals
    // 5. There is no order between Booleans, hence only equality gets past the first test.
    if (lt == et::Boolean || rt == et::Boolean) {
        if (!equality) return kNoPair;
        const bool lb = lt == et::Boolean ? Load<std::uint16_t>(l) != 0 : IsWhole(lt) && WholeValue(l) != 0;
        const bool rb = rt == et::Boolean ? Load<std::uint16_t>(r) != 0 : IsWhole(rt) && WholeValue(r) != 0;
        // A Boolean against anything but a Boolean or an integer is no pair at all.
        if ((lt != et::Boolean && !IsWhole(lt)) || (rt != et::Boolean && !IsWhole(rt))) return kNoPair;
        return lb == rb ? 0 : 1;
    }
    // Both sides are widened to int64 with their own signedness, so a Word of 65535 is greater
    // than a SmallInt of -1.
    if (IsWhole(lt) && IsWhole(rt)) return Sign3(WholeValue(l), WholeValue(r));
    if (lt == et::BCD || rt == et::BCD) {
        const TKXDBExprToken& bcd = lt == et::BCD ? l : r;
        const TKXDBExprToken& other = lt == et::BCD ? r : l;
        // The BCD is always the first argument of Sign3 below, so the sign is turned round when it
        // was the right operand. For 5 against BCD 7.0000, 70000 against 50000 gives 1, which
        // flips to -1. kUnordered and kNoPair are passed on without flipping.
        const int flip = lt == et::BCD ? 1 : -1;
        const std::int64_t c = Currency(bcd);
        int s = kNoPair;
        if (other.DataType == et::BCD) {
            s = Sign3(c, Currency(other));
        } else if (IsWhole(other.DataType)) {
            // Compared at 128 bits, because a LargeInt times kCurrencyScale can exceed int64.
            s = Sign3(static_cast<__int128>(c), static_cast<__int128>(WholeValue(other)) * kCurrencyScale);
        } else if (other.DataType == et::Float) {
            s = Sign3(static_cast<long double>(c), static_cast<long double>(Load<double>(other)) * kCurrencyScale);
        }
        return (s == -1 || s == 1) ? s * flip : s;
    }
    if ((lt == et::Float && (IsWhole(rt) || rt == et::Float)) || (rt == et::Float && IsWhole(lt)))
        return Sign3(NumberValue(l), NumberValue(r));
    if ((lt == et::Bytes || lt == et::VarBytes) && (rt == et::Bytes || rt == et::VarBytes)) {
        if (!equality) return kNoPair;
        // Bytewise over the left operand's size; bytes the right buffer does not
        // hold count as zero.
        const std::size_t n = static_cast<std::size_t>(std::max(l.DataSize, 0));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t a = i < l.DataCapacity ? l.Data[i] : 0;
            const std::uint8_t b = i < r.DataCapacity ? r.Data[i] : 0;
            if (a != b) return a < b ? -1 : 1;
        }
        return 0;
    }
    return kNoPair;
}

bool EvaluateEquality(const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBLocaleID locale) {
    const bool ln = IsNullValue(l);
    const bool rn = IsNullValue(r);
    // For equality, two NULLs are equal and a NULL never equals a value. This also settles empty
    // strings, so CompareValues sees only values that are present.
    if (ln || rn) return ln && rn;
    if (l.DataType == et::Untyped || r.DataType == et::Untyped) return false;
    // kUnordered and kNoPair count as unequal, so for such operands the caller's NotEqual comes
    // out true.
    return CompareValues(l, r, locale, true) == 0;
}

bool EvaluateOrdering(std::uint8_t code, const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBLocaleID locale) {
    int c = 0;
    if (IsText(l.DataType) && IsText(r.DataType)) {
        // NULL strings take part as the empty text, which orders first.
        c = CompareTexts(l, r, locale, false, 0);
    } else {
        if (l.IsNull || r.IsNull) return false;
        c = CompareValues(l, r, locale, false);
        // Without this test the codes 2 and 3 would look like "greater" below. NaN and pairs
        // without an order make every ordering false.
        if (c != -1 && c != 0 && c != 1) return false;
    }
    switch (code) {
        case ec::Greater: return c > 0;
        case ec::Less: return c < 0;
        case ec::GreaterEqual: return c >= 0;
        // Stands for LessEqual; ExprEvaluateBinary sends only the four ordering codes here.
        default: return c <= 0;
    }
}

// ---- arithmetic ------------------------------------------------------------------

void Concatenate(const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBExprToken& res) {
    // The result token may be one of the operands. Its buffer could then be resized or overwritten
    // while still being read, so the joined text is built in a copy first.
    const bool aliased = &res == &l || &res == &r;
    std::string copy;
    // A NULL operand reads as empty text, so 'ab' joined with NULL gives 'ab', unlike the other
    // operators.
    std::string_view a = TextValue(l);
    std::string_view b = TextValue(r);
    if (aliased) {
        copy.assign(a).append(b);
        a = copy;
        b = {};
    }
    const std::size_t total = a.size() + b.size();
    // The limit counts the terminator as well, so the longest text is one byte shorter than the
    // constant.
    if (static_cast<std::int64_t>(total) + 1 > KXDB_MAX_EXPR_STRING_RESULT) {
        RaiseWithMessage(KXDB_SQLEXEC,
                         "Concatenation result of " + std::to_string(total + 1) + " bytes exceeds the limit of " +
                             std::to_string(KXDB_MAX_EXPR_STRING_RESULT) + " bytes",
                         &res);
    }
    // A declared size that is already large enough is kept; it only grows when this value needs
    // more.
    if (res.DataSize < 0 || static_cast<std::size_t>(res.DataSize) < total + 1)
        res.SetDataSize(static_cast<std::int32_t>(total + 1));
    // The buffer holds the value and its terminator; the declared size may be
    // larger and is not allocated for. Bytes up to DataSize that the buffer
    // holds are zero.
    Ensure(res, static_cast<std::uint32_t>(total + 1));
    // Fetched after Ensure, which may have replaced the buffer.
    std::uint8_t* out = res.Data.get();
    if (!a.empty()) std::memmove(out, a.data(), a.size());
    if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
    // Both bounds are at least total + 1 after the steps above, so the difference cannot wrap and
    // at least the terminator is cleared.
    std::memset(out + total, 0,
                std::min<std::size_t>(static_cast<std::size_t>(res.DataSize), res.DataCapacity) - total);
    // The empty string is NULL.
    res.IsNull = total == 0;
}

void WholeArithmetic(std::uint8_t code, const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBExprToken& res) {
    const std::int64_t a = WholeValue(l);
    const std::int64_t b = WholeValue(r);
    // Integers divide as floating-point numbers: 7 / 2 goes on as 3.5. A zero divisor makes the
    // result NULL and raises no error.
    if (code == ec::Divide) {
        if (b == 0) {
            ExprSetNull(res);
            return;
        }
        PutFloat(res, static_cast<long double>(a) / static_cast<long double>(b));
        return;
    }
    // The remainder takes the sign of the left operand, so -7 mod 3 is -1. As in division, a zero
    // divisor gives NULL.
    if (code == ec::Mod) {
        if (b == 0) {
            ExprSetNull(res);
            return;
        }
        // The remainder of the minimum by -1 is 0 (the division would overflow).
        PutWhole(res, b == -1 ? 0 : a % b);
        return;
    }
    // A single LargeInt operand is enough to calculate at 64 bits; otherwise the operation wraps
    // at 32 bits, even when the result token is wider.
    const bool wide = l.DataType == et::LargeInt || r.DataType == et::LargeInt;
    if (wide) {
        // Calculated unsigned, because signed overflow is undefined in C++ while unsigned
        // arithmetic wraps as the operators require.
        const auto ua = static_cast<std::uint64_t>(a);
        const auto ub = static_cast<std::uint64_t>(b);
        std::uint64_t u = 0;
        switch (code) {
            case ec::Add: u = ua + ub; break;
            case ec::Subtract: u = ua - ub; break;
            case ec::Multiply: u = ua * ub; break;
            default: ExprSetNull(res); return;
        }
        PutWhole(res, static_cast<std::int64_t>(u));
        return;
    }
    // For example 2147483647 + 1 wraps to -2147483648. PutWhole may then narrow further to the
    // width of the result token.
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    std::uint32_t u = 0;
    switch (code) {
        case ec::Add: u = ua + ub; break;
        case ec::Subtract: u = ua - ub; break;
        case ec::Multiply: u = ua * ub; break;
        default: ExprSetNull(res); return;
    }
    PutWhole(res, static_cast<std::int32_t>(u));
}

void FloatArithmetic(std::uint8_t code, long double a, long double b, TKXDBExprToken& res) {
    long double v = 0;
    switch (code) {
        case ec::Add: v = a + b; break;
        case ec::Subtract: v = a - b; break;
        case ec::Multiply: v = a * b; break;
        case ec::Divide:
            // Caught before dividing, because the infinity would otherwise surface as an overflow
            // error.
            if (b == 0) {
                ExprSetNull(res);
                return;
            }
            v = a / b;
            break;
        default: ExprSetNull(res); return;
    }
    // PutFloat writes a double for every type but BCD, so a token of another type has to become a
    // Float or its bytes would be misread.
    if (res.DataType != et::BCD && res.DataType != et::Float) res.DataType = et::Float;
    PutFloat(res, v);
}

void BCDArithmetic(std::uint8_t code, const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBExprToken& res) {
    // Once a Float takes part, the fixed four decimals no longer apply and the calculation moves
    // to long double. The result can still be stored as BCD if the token has that type.
    if (l.DataType == et::Float || r.DataType == et::Float) {
        FloatArithmetic(code, NumberValue(l), NumberValue(r), res);
        return;
    }
    const bool lb = l.DataType == et::BCD;
    const bool rb = r.DataType == et::BCD;
    // The scale of the left BCD operand wins; the right one counts only when the left is an
    // integer.
    const std::uint8_t scale = lb ? l.Scale : r.Scale;
    // Operands in currency units (an integer is value x 10,000).
    const __int128 a = lb ? static_cast<__int128>(Currency(l)) : static_cast<__int128>(WholeValue(l)) * kCurrencyScale;
    const __int128 b = rb ? static_cast<__int128>(Currency(r)) : static_cast<__int128>(WholeValue(r)) * kCurrencyScale;
    __int128 c = 0;
    switch (code) {
        case ec::Add: c = a + b; break;
        case ec::Subtract: c = a - b; break;
        // The product carries the scale factor twice, so one is divided out. For 1.5 x 2.5, 15000
        // x 25000 is 375,000,000, and dividing by 10,000 leaves 37500, which is 3.75.
        case ec::Multiply: c = DivRoundEven(a * b, kCurrencyScale); break;
        case ec::Divide:
            if (b == 0) {
                ExprSetNull(res);
                return;
            }
            // The dividend is scaled up once more, because the factors of both operands would
            // cancel out. For 1 / 3, 100,000,000 / 30,000 rounds to 3333, which is 0.3333.
            c = DivRoundEven(a * kCurrencyScale, b);
            break;
        default: ExprSetNull(res); return;
    }
    PutCurrency(res, c, scale);
}

void DateTimeArithmetic(std::uint8_t code, const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBExprToken& res) {
    // Copied up front, because the result's DataType is changed below and the result may be the
    // same token as an operand.
    const std::uint8_t lt = l.DataType;
    const std::uint8_t rt = r.DataType;
    // Integer operands contribute their low 32 bits.
    auto low32 = [](const TKXDBExprToken& t) { return static_cast<std::uint32_t>(WholeValue(t)); };
    auto i32 = [](const TKXDBExprToken& t) { return static_cast<std::uint32_t>(Load<std::int32_t>(t)); };
    if (code == ec::Add) {
        // An integer counts in the unit of the other operand: days for a Date, milliseconds for a
        // Time. The sum is formed unsigned and wraps at 32 bits.
        if ((lt == et::Date || lt == et::Time) && IsWhole(rt)) {
            res.DataType = lt;
            Put(res, static_cast<std::int32_t>(i32(l) + low32(r)));
        } else if (IsWhole(lt) && (rt == et::Date || rt == et::Time)) {
            res.DataType = rt;
            Put(res, static_cast<std::int32_t>(low32(l) + i32(r)));
        } else if (lt == et::Timestamp && IsWhole(rt)) {
            res.DataType = et::Timestamp;
            // The integer is added as signed milliseconds, so a negative one moves the Timestamp
            // back.
            Put(res, CheckedFloat(static_cast<long double>(Load<double>(l)) + static_cast<std::int32_t>(low32(r))));
        } else if (IsWhole(lt) && rt == et::Timestamp) {
            res.DataType = et::Timestamp;
            Put(res, CheckedFloat(static_cast<long double>(Load<double>(r)) + static_cast<std::int32_t>(low32(l))));
        } else {
            ExprSetNull(res);
        }
        return;
    }
    if (code != ec::Subtract) {
        ExprSetNull(res);
        return;
    }
    // Subtraction takes the integer on the right only; an integer minus a Date or Time falls
    // through to NULL.
    if ((lt == et::Date || lt == et::Time) && IsWhole(rt)) {
        res.DataType = lt;
        Put(res, static_cast<std::int32_t>(i32(l) - low32(r)));
    } else if ((lt == et::Date && rt == et::Date) || (lt == et::Time && rt == et::Time)) {
        // The difference of two Dates is a number of days and that of two Times a number of
        // milliseconds, so the result type changes to Integer.
        res.DataType = et::Integer;
        Put(res, static_cast<std::int32_t>(i32(l) - i32(r)));
    } else if (lt == et::Timestamp && IsWhole(rt)) {
        res.DataType = et::Timestamp;
        Put(res, CheckedFloat(static_cast<long double>(Load<double>(l)) - static_cast<std::int32_t>(low32(r))));
    } else if (lt == et::Timestamp && (rt == et::Timestamp || rt == et::Date || rt == et::Time)) {
        // The right operand is brought to milliseconds, a Date by way of its midnight. The
        // difference is a Float count of milliseconds and no longer a Timestamp.
        long double other = 0;
        if (rt == et::Timestamp) other = Load<double>(r);
        if (rt == et::Date) other = static_cast<long double>(Load<std::int32_t>(r)) * kMSecsPerDayF;
        if (rt == et::Time) other = Load<std::int32_t>(r);
        res.DataType = et::Float;
        Put(res, CheckedFloat(static_cast<long double>(Load<double>(l)) - other));
    } else {
        ExprSetNull(res);
    }
}

void Arithmetic(std::uint8_t code, const TKXDBExprToken& l, const TKXDBExprToken& r, TKXDBExprToken& res) {
    // Must come before the NULL test below, since joining texts treats a NULL operand as empty.
    // One text operand is enough to choose concatenation.
    if (code == ec::Add && (IsText(l.DataType) || IsText(r.DataType))) {
        Concatenate(l, r, res);
        return;
    }
    if (l.IsNull || r.IsNull) {
        ExprSetNull(res);
        return;
    }
    // A token without a type takes the one that the operand types imply, and keeps it for later
    // evaluations. A token that has a type already determines how the result is stored.
    if (res.DataType == et::Untyped) {
        res.DataType = BinaryResultType(code, l.DataType, r.DataType);
        if (res.DataType == et::BCD) res.Scale = l.DataType == et::BCD ? l.Scale : r.Scale;
    }
    const std::uint8_t lt = l.DataType;
    const std::uint8_t rt = r.DataType;
    // The order sets the precedence: a date or time decides first, then BCD, then Float, and only
    // pure integer pairs reach the last arithmetic branch. Mod exists for integers only, so with a
    // BCD or Float operand it ends as NULL.
    if (IsDateTime(lt) || IsDateTime(rt)) {
        DateTimeArithmetic(code, l, r, res);
    } else if ((lt == et::BCD || rt == et::BCD) && code != ec::Mod) {
        BCDArithmetic(code, l, r, res);
    } else if ((lt == et::Float || rt == et::Float) && code != ec::Mod) {
        FloatArithmetic(code, NumberValue(l), NumberValue(r), res);
    } else if (IsWhole(lt) && IsWhole(rt)) {
        WholeArithmetic(code, l, r, res);
    } else {
        ExprSetNull(res);
    }
}

// ---- walk ------------------------------------------------------------------------

void EvaluateLike(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* value = token.GetArg(0);
    TKXDBExprToken* pattern = token.GetArg(1);
    TKXDBExprToken* escape = token.GetArg(2);  // not evaluated: its current value counts
    if (value) ExprEvaluate(*value, ctx);
    if (pattern) ExprEvaluate(*pattern, ctx);
    bool like = false;
    // A NULL value or pattern leaves the match false, so LIKE gives false and NOT LIKE gives true.
    if (value && pattern && !IsNullValue(*value) && !IsNullValue(*pattern)) {
        // Only the first byte of the escape text is used; a missing or empty one is passed on as a
        // zero character.
        const std::string_view esc = escape ? TextValue(*escape) : std::string_view{};
        like = MatchesLikePattern(ctx.LocaleID, TextValue(*value), TextValue(*pattern),
                                  esc.empty() ? '\0' : esc.front());
    }
    PutBool(token, token.Code == ec::NotLike ? !like : like);
}

void EvaluateInList(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* value = token.GetArg(0);
    bool matched = false;
    if (value) {
        ExprEvaluate(*value, ctx);
        // Args[0] is the tested value, so the list starts at index 1. The loop ends at the first
        // match, and the items after it are not evaluated.
        for (std::size_t i = 1; i < token.Args.size() && !matched; ++i) {
            TKXDBExprToken* item = token.Args[i];
            if (!item) continue;
            ExprEvaluate(*item, ctx);
            // The node's own token holds each intermediate answer; the final PutBool replaces it.
            // Since this goes through the equality rules, a NULL value matches a NULL item.
            ExprEvaluateBinary(ec::Equal, *value, *item, token, ctx.LocaleID);
            matched = Truth(token);
        }
    }
    PutBool(token, token.Code == ec::NotInList ? !matched : matched);
}

void EvaluateInSelect(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* value = token.GetArg(0);
    TKXDBExprToken* holder = token.GetArg(1);
    if (!value || !holder || !ctx.SubQueryFilter)
        RaiseWithMessage(KXDB_SQLPARSE, "Internal error: Sub-query specified illegally", &token);
    // The filter receives the value token and reads its current content, so the value has to be
    // computed for this row first. The holder is passed on without being evaluated here.
    ExprEvaluate(*value, ctx);
    const bool any = ctx.SubQueryFilter(*holder, *value);
    PutBool(token, token.Code == ec::NotInSelect ? !any : any);
}

void EvaluateBetween(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* value = token.GetArg(0);
    TKXDBExprToken* low = token.GetArg(1);
    TKXDBExprToken* high = token.GetArg(2);
    bool between = false;
    if (value && low && high) {
        ExprEvaluate(*value, ctx);
        ExprEvaluate(*low, ctx);
        ExprEvaluate(*high, ctx);
        // The token serves as scratch space for both comparisons, which is why its truth is copied
        // out in between. The upper bound is compared only when the lower one holds.
        ExprEvaluateBinary(ec::GreaterEqual, *value, *low, token, ctx.LocaleID);
        between = Truth(token);
        if (between) {
            ExprEvaluateBinary(ec::LessEqual, *value, *high, token, ctx.LocaleID);
            between = Truth(token);
        }
    }
    // An ordering that fails because of a NULL bound also counts as "not between", so NOT BETWEEN
    // then gives true.
    PutBool(token, token.Code == ec::NotBetween ? !between : between);
}

void EvaluateExtended(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    switch (token.Code) {
        case ec::Like:
        case ec::NotLike: EvaluateLike(token, ctx); return;
        case ec::InList:
        case ec::NotInList: EvaluateInList(token, ctx); return;
        case ec::InSelect:
        case ec::NotInSelect: EvaluateInSelect(token, ctx); return;
        case ec::Between:
        case ec::NotBetween: EvaluateBetween(token, ctx); return;
        default: return;
    }
}

void EvaluateBinaryNode(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* l = token.Left;
    TKXDBExprToken* r = token.Right;
    if (!l || !r) return;
    ExprEvaluate(*l, ctx);
    if (token.Code == ec::And || token.Code == ec::Or) {
        const bool left = Truth(*l);
        // The right operand is skipped when the left one decides.
        if ((token.Code == ec::And && !left) || (token.Code == ec::Or && left)) {
            // The left truth is the result in both cases: false decides an And, true decides an
            // Or. The right operand keeps the value it had before.
            PutBool(token, left);
            return;
        }
    }
    ExprEvaluate(*r, ctx);
    // Each text size includes a terminator and the result needs only one: sizes 11 and 21 give 31.
    // The sum is formed at 64 bits and then capped at the limit. Repeated on each evaluation,
    // because it uses the operands' current sizes.
    if (token.Code == ec::Add && IsText(l->DataType) && IsText(r->DataType)) {
        token.DeclareDataSize(std::min<std::int64_t>(static_cast<std::int64_t>(l->DataSize) + r->DataSize - 1,
                                                     KXDB_MAX_EXPR_STRING_RESULT));
        token.Scale = 0;
    }
    ExprEvaluateBinary(token.Code, *l, *r, token, ctx.LocaleID);
}

}  // namespace

// Marks the token NULL and clears its value as well, so code that reads the buffer without testing
// IsNull finds zero or an empty text, not the previous row's value. The buffer is at least one
// byte long afterwards.
void ExprSetNull(TKXDBExprToken& token) {
    std::uint32_t n = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::max(token.DataSize, 0)),
                                              GetTypeValueSize(token.DataType, token.SubType));
    // A NULL text needs its terminator, not its declared size.
    if (IsText(token.DataType) && n > static_cast<std::uint32_t>(KXDB_EXPR_EAGER_SIZE))
        n = std::max<std::uint32_t>(1, std::min(n, token.DataCapacity));
    Ensure(token, std::max<std::uint32_t>(n, 1));
    std::memset(token.Data.get(), 0, std::min<std::uint32_t>(std::max<std::uint32_t>(n, 1), token.DataCapacity));
    token.IsNull = true;
}

void ExprEvaluateUnary(std::uint8_t code, const TKXDBExprToken& operand, TKXDBExprToken& result) {
    // A NULL operand reads as false, so NOT NULL gives true and not NULL.
    if (code == ec::Not) {
        PutBool(result, !Truth(operand));
        return;
    }
    if (code != ec::Negate && code != ec::Plus) return;
    // An untyped result takes over type and scale from the operand; a type set earlier is kept.
    if (result.DataType == et::Untyped) {
        result.DataType = operand.DataType;
        result.Scale = operand.Scale;
    }
    if (operand.IsNull) {
        ExprSetNull(result);
        return;
    }
    const bool negate = code == ec::Negate;
    switch (operand.DataType) {
        case et::Integer:
        case et::Date:
        case et::Time: {
            const auto u = static_cast<std::uint32_t>(Load<std::int32_t>(operand));
            // Negated as unsigned to avoid signed overflow, so the minimum maps to itself:
            // -(-2147483648) stays -2147483648.
            Put(result, static_cast<std::int32_t>(negate ? 0u - u : u));
            return;
        }
        case et::SmallInt: {
            const auto u = static_cast<std::uint16_t>(Load<std::int16_t>(operand));
            // The subtraction is done at 32 bits after promotion, so it is cut back to 16 bits
            // before being read as signed.
            Put(result, static_cast<std::int16_t>(negate ? static_cast<std::uint16_t>(0u - u) : u));
            return;
        }
        case et::Word: {
            const auto u = Load<std::uint16_t>(operand);
            // A Word stays unsigned, so negating 1 gives 65535.
            Put(result, negate ? static_cast<std::uint16_t>(0u - u) : u);
            return;
        }
        case et::LargeInt: {
            const auto u = static_cast<std::uint64_t>(Load<std::int64_t>(operand));
            Put(result, static_cast<std::int64_t>(negate ? 0u - u : u));
            return;
        }
        case et::Float:
        case et::Timestamp: {
            const double d = Load<double>(operand);
            Put(result, negate ? -d : d);
            return;
        }
        case et::BCD: {
            const std::int64_t c = Currency(operand);
            // Widened before negating, because the minimum int64 has no positive counterpart at 64
            // bits; PutCurrency then raises the overflow error for a BCD result.
            PutCurrency(result, negate ? -static_cast<__int128>(c) : c, operand.Scale);
            return;
        }
        default:
            // Other types are copied as they stand.
            if (!negate) {
                // Copies no more than the operand both declares and holds. Room for at least one
                // byte is made, so Data is present even for an empty operand.
                const auto n = std::min(static_cast<std::uint32_t>(std::max(operand.DataSize, 0)),
                                        operand.Data ? operand.DataCapacity : 0u);
                Ensure(result, std::max<std::uint32_t>(n, 1));
                if (operand.Data) std::memcpy(result.Data.get(), operand.Data.get(), std::min(n, operand.DataCapacity));
                result.IsNull = false;
            }
            return;
    }
}

// Combines two operands that have been evaluated already and writes into result, which may be a
// node's scratch token. An unknown code leaves result unchanged.
void ExprEvaluateBinary(std::uint8_t code, const TKXDBExprToken& left, const TKXDBExprToken& right,
                        TKXDBExprToken& result, TKXDBLocaleID localeID) {
    switch (code) {
        case ec::Equal:
        case ec::NotEqual: {
            const bool eq = EvaluateEquality(left, right, localeID);
            // NotEqual is the exact opposite of equality, NULL included: NULL <> 5 is true and
            // NULL <> NULL is false.
            PutBool(result, code == ec::Equal ? eq : !eq);
            return;
        }
        case ec::Greater:
        case ec::Less:
        case ec::GreaterEqual:
        case ec::LessEqual:
            PutBool(result, EvaluateOrdering(code, left, right, localeID));
            return;
        // Both operands are plain values by now, so nothing is saved by stopping early; skipping
        // the evaluation of the right side happens in EvaluateBinaryNode.
        case ec::And: PutBool(result, Truth(left) && Truth(right)); return;
        case ec::Or: PutBool(result, Truth(left) || Truth(right)); return;
        case ec::Add:
        case ec::Subtract:
        case ec::Multiply:
        case ec::Divide:
        case ec::Mod: Arithmetic(code, left, right, result); return;
        default: return;
    }
}

// Note the argument order: the right operand comes before the left. The comparison length and the
// case option apply to text pairs only; other pairs go through the usual equality rules.
void ExprComparePrefix(std::uint8_t code, std::int32_t compareLength, bool caseInsensitive,
                       TKXDBLocaleID localeID, TKXDBExprToken& result, const TKXDBExprToken& right,
                       const TKXDBExprToken& left) {
    bool eq = false;
    const bool ln = IsNullValue(left);
    const bool rn = IsNullValue(right);
    if (ln || rn) {
        eq = ln && rn;
    } else if (IsText(left.DataType) && IsText(right.DataType)) {
        // A negative length is passed on as 0, the same value that the ordinary text comparison
        // uses.
        eq = CompareTexts(left, right, localeID, caseInsensitive, std::max(compareLength, 0)) == 0;
    } else {
        eq = EvaluateEquality(left, right, localeID);
    }
    // Every code other than NotEqual is answered as equality.
    PutBool(result, code == ec::NotEqual ? !eq : eq);
}

void ExprEvaluate(TKXDBExprToken& token, TKXDBExprEvalContext& ctx) {
    // The walk uses one stack level or more per level of the tree, so the room is checked on each
    // entry before going deeper.
    CheckStackRoom(KXDB_INTERNALLIMIT, "expression");
    token.Clamped = false;
    switch (token.Kind) {
        case KXDB_EXPR_UNARY:
            // Cleared in each operator case and not once above the switch, because a constant must
            // keep its own NULL mark. Operators that produce NULL set it again.
            token.IsNull = false;
            if (!token.Left) return;
            ExprEvaluate(*token.Left, ctx);
            ExprEvaluateUnary(token.Code, *token.Left, token);
            return;
        case KXDB_EXPR_BINARY:
            token.IsNull = false;
            EvaluateBinaryNode(token, ctx);
            return;
        case KXDB_EXPR_COMPARE:
            token.IsNull = false;
            if (!token.Left || !token.Right) return;
            ExprEvaluate(*token.Left, ctx);
            ExprEvaluate(*token.Right, ctx);
            // Only the left operand decides here. If the right one is no text, ExprComparePrefix
            // falls back to the plain equality rules.
            if (IsText(token.Left->DataType)) {
                ExprComparePrefix(token.Code, token.CompareLength, token.CaseInsensitive, ctx.LocaleID, token,
                                  *token.Right, *token.Left);
            } else {
                ExprEvaluateBinary(token.Code, *token.Left, *token.Right, token, ctx.LocaleID);
            }
            return;
        case KXDB_EXPR_EXTBINARY:
            token.IsNull = false;
            EvaluateExtended(token, ctx);
            return;
        case KXDB_EXPR_COLUMN:
            token.IsNull = false;
            if (!ctx.ColumnReader)
                RaiseWithMessage(KXDB_SQLPARSE, "Internal error: Column \"" + token.ColumnName + "\" specified illegally",
                                 &token);
            // The reader fills the column token from the current row, including its NULL mark.
            ctx.ColumnReader(ctx.Row, token);
            return;
        // A constant already holds its value, so the walk only resets its Clamped flag.
        case KXDB_EXPR_CONSTANT:
            return;
        case KXDB_EXPR_FUNCTION:
            token.IsNull = false;
            EvaluateFunction(token, ctx);
            return;
        default:
            return;
    }
}

// Convenience form for a tree that needs just a row, a locale and a column reader. The sub-query
// filter of the context keeps its default.
void ExprEvaluate(TKXDBExprToken& token, const void* row, TKXDBLocaleID localeID,
                  const TKXDBExprColumnReader& reader) {
    TKXDBExprEvalContext ctx;
    ctx.Row = row;
    ctx.LocaleID = localeID;
    ctx.ColumnReader = reader;
    ExprEvaluate(token, ctx);
}

// The returned function refers to the given reader and does not copy it, so the reader must
// outlive every use of that function.
TKXDBExprColumnReader MakeRecordColumnReader(TKXDBExprRecordReader& reader) {
    return [&reader](const void* row, TKXDBExprToken& column) {
        const std::uint8_t* data = nullptr;
        std::int32_t size = 0;
        bool isNull = false;
        // A refused read is raised as an out-of-range error that names the column, so evaluation
        // never goes on with the previous row's value.
        if (!reader.ReadFieldValue(row, column.FieldNo, data, size, isNull)) {
            TKXDBErrorItems items;
            items.Field = column.ColumnName;
            RaiseError(KXDB_OUTOFRANGE, items);
        }
        if (isNull || !data || size <= 0) {
            ExprSetNull(column);
            return;
        }
        const auto n = static_cast<std::uint32_t>(size);
        // Leaves one byte beyond the data for a terminator and at least the declared size: 20 data
        // bytes with a declared size of 10 take 21 bytes.
        const std::uint32_t room = std::max<std::uint32_t>(n + 1, static_cast<std::uint32_t>(std::max(column.DataSize, 0)));
        Ensure(column, room);
        std::memcpy(column.Data.get(), data, n);
        // Clears the whole rest of the buffer. That terminates a text and removes what a longer
        // value from an earlier row left behind.
        std::memset(column.Data.get() + n, 0, column.DataCapacity - n);
        // Set before the test below, which marks an empty String as NULL. An empty BLOB is left as
        // not NULL here, but IsNullValue still treats it as NULL.
        column.IsNull = false;
        // The empty string is NULL.
        if (column.DataType == et::String && column.Data[0] == 0) column.IsNull = true;
    };
}

}  // namespace kxdb
