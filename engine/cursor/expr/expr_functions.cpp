/*
 * Computes the value of function nodes in an expression tree. EvaluateFunction clears the node's
 * null flag and picks a handler by node.Code; the handler evaluates the arguments it needs through
 * ExprEvaluate, reads their typed byte buffers and writes type, size, bytes and null flag back
 * into the node itself. An argument has to be evaluated before it is read, because its buffer
 * otherwise still holds the value of an earlier row. Results mostly pass through the small
 * Set...Result helpers, where the rules for NULL, string size and non-finite numbers are kept. The
 * random generator is the one piece of changing state shared between calls.
 */
#include "engine/cursor/expr/expr_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/base/number_text.h"
#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/base/bcd.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

// Bytes of the work buffer through which values are converted.
constexpr std::int32_t kWorkSize = 513;
// Largest day number of the calendar (31 December 9999).
constexpr std::int32_t kMaxDayNumber = 3652059;

// Attaches the line and column of the node, so the message points at the function call in the SQL
// text. It does not return, which lets callers go on as if the checked condition held.
[[noreturn]] void RaiseFunctionError(const TKXDBExprToken& node, const std::string& message) {
    TKXDBErrorItems items;
    items.Message = message;
    items.Line = node.Line;
    items.Column = node.Column;
    RaiseError(KXDB_SQLEXEC, items);
}

// Used for error messages; a node without text is called plainly "function".
std::string FunctionName(const TKXDBExprToken& node) {
    return node.Text.empty() ? std::string("function") : node.Text;
}

// Copies the bytes instead of casting the pointer, so the buffer needs no alignment for T. A
// missing buffer, or one shorter than T, reads as zero.
template <typename T>
T Load(const TKXDBExprToken& t) {
    T v{};
    if (t.Data && t.DataCapacity >= sizeof(T)) std::memcpy(&v, t.Data.get(), sizeof v);
    return v;
}

// Grows the buffer when it is too small but leaves DataSize and IsNull alone; callers set those
// themselves, normally with SetDataSize just before.
template <typename T>
void Store(TKXDBExprToken& t, T v) {
    if (t.DataCapacity < sizeof(T)) t.AllocData(sizeof(T));
    std::memcpy(t.Data.get(), &v, sizeof v);
}

// Zero-fills the value buffer over DataSize (at least its first byte, the
// terminator of an empty text).
void ZeroValue(TKXDBExprToken& t) {
    if (!t.Data) return;
    // DataSize is the declared size and may differ from the bytes allocated, so the fill is also
    // bounded by the capacity.
    std::size_t n = static_cast<std::size_t>(std::max(t.DataSize, 1));
    std::memset(t.Data.get(), 0, std::min<std::size_t>(n, t.DataCapacity));
}

// Type and DataSize stay as they are. The bytes are cleared as well because several readers,
// TextOf among them, look at the buffer without asking IsNull; a value nulled here then reads as
// an empty text or as 0.
void SetNullResult(TKXDBExprToken& t) {
    t.IsNull = true;
    ZeroValue(t);
}

// The text of a String or memo value: the bytes up to the terminator.
std::string_view TextOf(const TKXDBExprToken& t) {
    // The search for the terminator stops at the smaller of DataSize and capacity, so a text
    // without one is still read within its buffer. The view points into the token and is valid
    // only until that buffer is changed or replaced. IsNull is not consulted.
    if (!t.Data || t.DataSize <= 0) return {};
    std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(t.DataSize), t.DataCapacity);
    const char* p = reinterpret_cast<const char*>(t.Data.get());
    return std::string_view(p, strnlen(p, limit));
}

// Checks the size (terminator included) of a string result before anything
// is allocated for it.
std::int32_t CheckedStringSize(const TKXDBExprToken& node, std::int64_t bytes) {
    // The size arrives as 64 bits so that a large computed length is compared with the limit
    // before it is narrowed to 32 bits. The minimum of 1 leaves room for the terminator of an
    // empty text.
    if (bytes < 1) bytes = 1;
    if (bytes > KXDB_MAX_EXPR_STRING_RESULT)
        RaiseFunctionError(node, FunctionName(node) + " result of " + std::to_string(bytes) +
                                     " bytes exceeds the limit of " +
                                     std::to_string(KXDB_MAX_EXPR_STRING_RESULT) + " bytes");
    return static_cast<std::int32_t>(bytes);
}

// Writes a text as the node's value (DataSize = length + 1); an empty text
// is NULL.
void SetTextResult(TKXDBExprToken& node, std::string_view text) {
    // The text is copied after the node has been resized, so it must not be a view of the node's
    // own buffer. "abc" gives DataSize 4: three characters and the terminator. DataType is left to
    // the caller.
    node.SetDataSize(CheckedStringSize(node, static_cast<std::int64_t>(text.size()) + 1));
    if (!text.empty()) std::memcpy(node.Data.get(), text.data(), text.size());
    node.Data[text.size()] = 0;
    node.IsNull = text.empty();
}

// Writes a whole number in the node's declared type (Integer when untyped).
void SetWholeResult(TKXDBExprToken& node, std::int64_t v) {
    // The value is cast to the declared width without a range check, so it has to fit. A node
    // declared with a type not listed here, such as String, has its type replaced by Integer.
    switch (node.DataType) {
        case et::SmallInt: node.SetDataSize(2); Store(node, static_cast<std::int16_t>(v)); break;
        case et::Word: node.SetDataSize(2); Store(node, static_cast<std::uint16_t>(v)); break;
        case et::LargeInt: node.SetDataSize(8); Store(node, v); break;
        case et::Float: node.SetDataSize(8); Store(node, static_cast<double>(v)); break;
        default:
            node.DataType = et::Integer;
            node.SetDataSize(4);
            Store(node, static_cast<std::int32_t>(v));
            break;
    }
    node.IsNull = false;
}

// NaN and infinity raise an error instead of being stored. A handler that wants NULL for such a
// value has to test for it before calling, as EvalMath1 does for Exp.
void SetFloatResult(TKXDBExprToken& node, double v) {
    if (!std::isfinite(v)) RaiseFunctionError(node, FunctionName(node) + " result is not a finite number");
    node.DataType = et::Float;
    node.SetDataSize(8);
    Store(node, v);
    node.IsNull = false;
}

// A BCD result with the given scale; a value the BCD form cannot hold gives
// NULL.
void SetCurrencyResult(TKXDBExprToken& node, std::int64_t currency, std::uint8_t scale) {
    // Type, scale and size are set before the conversion, so a NULL result still carries the BCD
    // type and the requested scale.
    node.DataType = et::BCD;
    node.Scale = scale;
    node.SetDataSize(34);
    try {
        TKXDBBCD bcd = CurrencyToBCD(currency, scale);
        BCDToBytes(bcd, node.Data.get());
        node.IsNull = false;
    } catch (const EKXDBConvertError&) {
        SetNullResult(node);
    }
}

// Judged by type alone: a Float or BCD holding 5.0 is not whole in this sense.
bool IsWholeType(std::uint8_t type) {
    return type == et::SmallInt || type == et::Integer || type == et::Word || type == et::LargeInt;
}

// The truth value of a condition in its own width (a NULL condition is false).
bool IsTrue(const TKXDBExprToken& t) {
    if (t.IsNull) return false;
    // The width matters: a LargeInt of 65536 has its low two bytes zero and would count as false
    // if it were read as 16 bits on a little-endian machine. The default covers the two-byte
    // types, Boolean among them.
    switch (t.DataType) {
        case et::Integer: return Load<std::int32_t>(t) != 0;
        case et::LargeInt: return Load<std::int64_t>(t) != 0;
        case et::Float: return Load<double>(t) != 0.0;
        default: return Load<std::uint16_t>(t) != 0;
    }
}

// A numeric argument as a double; false when it is NULL.
bool ArgFloat(TKXDBExprToken* arg, double& v) {
    // When the result is false, v has not been written, so callers must not use it.
    if (!arg || arg->IsNull) return false;
    v = static_cast<double>(NumericValueToFloat(arg->DataType, arg->Data.get()));
    return true;
}

// A whole-number count or position argument (0 when absent or NULL).
std::int32_t ArgInteger(const TKXDBExprToken* arg) {
    // Because NULL counts as 0, a NULL position in SUBSTRING starts at the first character, a NULL
    // count in LEFT yields an empty text, and ROUND without decimals rounds to whole numbers.
    if (!arg || arg->IsNull) return 0;
    return NumericValueToInteger(arg->DataType, arg->Data.get());
}

// The value of x truncated toward zero to a 64-bit integer; values without
// one raise.
std::int64_t TruncToInt64(const TKXDBExprToken& node, long double x) {
    // The test has to come before the cast, since converting an out-of-range floating value to an
    // integer is undefined. The bounds are uneven because -2^63 fits into 64 bits while +2^63 does
    // not.
    if (!std::isfinite(x) || x >= 9223372036854775808.0L || x < -9223372036854775808.0L)
        RaiseFunctionError(node, FunctionName(node) + " argument is out of range");
    return static_cast<std::int64_t>(x);
}

// Callers treat a null pointer from here as an argument that was not given.
TKXDBExprToken* Arg(TKXDBExprToken& node, std::size_t i) {
    return node.GetArg(i);
}

// Accepts a missing argument, so handlers can pass optional ones without a test. It must run
// before the argument's value is read.
void EvalArg(TKXDBExprToken* arg, TKXDBExprEvalContext& ctx) {
    if (arg) ExprEvaluate(*arg, ctx);
}

// Guards RandomGenerator. As a local static it is built on first use, and C++ makes that
// construction thread-safe.
std::mutex& RandomMutex() {
    static std::mutex m;
    return m;
}

// One generator serves the whole process and is seeded once. Drawing from it changes its state, so
// the caller must hold RandomMutex from the draw's start to its end.
std::mt19937_64& RandomGenerator() {
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

// ---- string functions -----------------------------------------------------------

void EvalCase(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool upper) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    if (!x) return SetNullResult(node);
    // The argument is copied into the node first and the mapping is then applied to the copy, so
    // the argument token keeps its original text.
    node.AssignValue(*x);
    std::string text(TextOf(node));
    if (upper) {
        UpperCaseLocale(ctx.LocaleID, text);
    } else {
        LowerCaseLocale(ctx.LocaleID, text);
    }
    // Case mapping keeps the length of the text.
    const std::size_t n = std::min(text.size(), TextOf(node).size());
    // Only the characters are overwritten; the terminator and the bytes behind it stay as
    // AssignValue left them.
    if (n > 0) std::memcpy(node.Data.get(), text.data(), n);
}

// Positions count from 1, and a start below 1 is taken as 1 without shortening the count. For
// SUBSTRING of 'ABCDE' from 4 for 10, the rest of the text is 5 - 4 + 1 = 2 characters, which is
// less than 10, so the result is 'DE'. A start of 6 leaves length 0 and gives NULL. Without a
// third argument the text runs to its end.
void EvalSubstring(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* p = Arg(node, 1);
    TKXDBExprToken* n = Arg(node, 2);
    EvalArg(x, ctx);
    EvalArg(p, ctx);
    EvalArg(n, ctx);
    std::string_view text = x ? TextOf(*x) : std::string_view();
    std::int64_t from = std::max<std::int64_t>(ArgInteger(p), 1);
    std::int64_t length = static_cast<std::int64_t>(text.size()) - from + 1;
    if (n) length = std::min<std::int64_t>(length, ArgInteger(n));
    if (length <= 0) return SetTextResult(node, {});
    SetTextResult(node, text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(length)));
}

// The arguments stand in the order sought text, replacement, text to search. All three are
// evaluated before views of them are taken, because an evaluation may rewrite a buffer.
void EvalReplace(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* s = Arg(node, 0);
    TKXDBExprToken* r = Arg(node, 1);
    TKXDBExprToken* x = Arg(node, 2);
    EvalArg(x, ctx);
    EvalArg(r, ctx);
    EvalArg(s, ctx);
    std::string_view text = x ? TextOf(*x) : std::string_view();
    std::string_view find = s ? TextOf(*s) : std::string_view();
    std::string_view with = r ? TextOf(*r) : std::string_view();
    // An empty search text has to leave here: the loops below advance by its length and would
    // never move on. When both texts are equal the result is the input itself.
    if (find.empty() || find == with) return SetTextResult(node, text);
    // A first pass counts the matches so that the final length is known before anything is built.
    // Replacing 'an' by 'x' in 'banana' finds 2 matches with a growth of -1 each, so the length is
    // 6 - 2 = 4, the length of 'bxxa'.
    std::int64_t count = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + find.size()))
        ++count;
    const std::int64_t growth = static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(find.size());
    const std::int64_t length = static_cast<std::int64_t>(text.size()) + count * growth;
    // Called for its error alone; the returned size is not needed, since SetTextResult works it
    // out again.
    CheckedStringSize(node, length + 1);
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    std::size_t from = 0;
    // The search resumes behind the match in the source text, so inserted replacement text is
    // never searched. It has to step exactly as the counting loop does, or the checked length
    // would not match the text built.
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + find.size();
    }
    out.append(text.substr(from));
    SetTextResult(node, out);
}

// POS gives the byte position of the first match, counted from 1. OCCURS counts matches that do
// not overlap: 'aa' occurs 2 times in 'aaaa', at offsets 0 and 2. An empty or missing text on
// either side gives 0, not NULL.
void EvalPosOrOccurs(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool occurs) {
    TKXDBExprToken* s = Arg(node, 0);
    TKXDBExprToken* x = Arg(node, 1);
    EvalArg(s, ctx);
    EvalArg(x, ctx);
    std::string_view find = s ? TextOf(*s) : std::string_view();
    std::string_view text = x ? TextOf(*x) : std::string_view();
    std::int64_t result = 0;
    if (!find.empty()) {
        if (occurs) {
            for (std::size_t at = text.find(find); at != std::string_view::npos;
                 at = text.find(find, at + find.size()))
                ++result;
        } else {
            std::size_t at = text.find(find);
            result = at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
        }
    }
    SetWholeResult(node, result);
}

void EvalTrim(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* c = Arg(node, 0);
    TKXDBExprToken* x = Arg(node, 1);
    // A constant trim character needs no evaluation; anything else is
    // evaluated so that its current value is the row's.
    if (c && c->Kind != KXDB_EXPR_CONSTANT) EvalArg(c, ctx);
    EvalArg(x, ctx);
    if (!x) return SetNullResult(node);
    // Trimming works in place on the node's copy, so the argument keeps its text.
    node.AssignValue(*x);
    std::string_view chars = c ? TextOf(*c) : std::string_view();
    std::string_view text = TextOf(node);
    if (!chars.empty()) {
        // Only the first byte of the trim argument counts. With an empty or missing one this block
        // is skipped and the text stays as it is.
        const char ch = chars[0];
        std::size_t first = 0;
        std::size_t last = text.size();
        // AllTrim passes through both loops. Trimming 'x' from 'xxabx' gives first = 2 and last =
        // 4, so 2 characters remain. If the whole text consists of the trim character, first
        // reaches last, the second loop does not start and the length is 0.
        if (node.Code == ec::LTrim || node.Code == ec::AllTrim)
            while (first < last && text[first] == ch) ++first;
        if (node.Code == ec::RTrim || node.Code == ec::AllTrim)
            while (last > first && text[last - 1] == ch) --last;
        const std::size_t length = last - first;
        // Source and destination lie in the same buffer and can overlap, which memcpy does not
        // permit.
        if (first > 0) std::memmove(node.Data.get(), node.Data.get() + first, length);
        // TextOf finds the end of a text by its zero byte, so the old tail has to be cleared. In
        // 'xxabx' that is 3 bytes from offset 2. DataSize keeps the size it had before trimming.
        std::memset(node.Data.get() + length, 0, text.size() - length);
        text = TextOf(node);
    }
    // A text with nothing left is NULL, in line with SetTextResult.
    if (text.empty()) SetNullResult(node);
}

void EvalLeftRight(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool left) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* n = Arg(node, 1);
    EvalArg(x, ctx);
    EvalArg(n, ctx);
    std::string_view text = x ? TextOf(*x) : std::string_view();
    // A negative count is taken as 0, which gives an empty text and therefore NULL on both sides.
    const std::int64_t count = std::max<std::int64_t>(ArgInteger(n), 0);
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    // LEFT accepts a count beyond the end: LEFT of 'ABC' with 5 is 'ABC', whereas RIGHT with the
    // same arguments gives NULL. RIGHT of 'ABCDE' with 2 starts at offset 5 - 2 = 3 and gives
    // 'DE'.
    if (left) return SetTextResult(node, text.substr(0, static_cast<std::size_t>(std::min(count, length))));
    // RIGHT of a text shorter than the count is empty.
    if (length < count) return SetTextResult(node, {});
    SetTextResult(node, text.substr(text.size() - static_cast<std::size_t>(count)));
}

void EvalRepeat(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* n = Arg(node, 1);
    EvalArg(x, ctx);
    EvalArg(n, ctx);
    std::string_view text = x ? TextOf(*x) : std::string_view();
    const std::int64_t count = std::max<std::int64_t>(ArgInteger(n), 0);
    // Leaving early for an empty text also spares the copy loop up to 2^31 - 1 rounds that would
    // write nothing.
    if (text.empty() || count == 0) return SetTextResult(node, {});
    // count < 2^31 and the text is below the limit: the product fits 64 bits.
    const std::int32_t size = CheckedStringSize(node, count * static_cast<std::int64_t>(text.size()) + 1);
    node.SetDataSize(size);
    char* out = reinterpret_cast<char*>(node.Data.get());
    // 'ab' repeated 3 times has size 7: copies at offsets 0, 2 and 4 and the terminator at 6. The
    // text is a view of the argument's buffer, so resizing the node has not disturbed it.
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(out + i * static_cast<std::int64_t>(text.size()), text.data(), text.size());
    out[size - 1] = 0;
    node.IsNull = false;
}

void EvalConcat(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* y = Arg(node, 1);
    EvalArg(x, ctx);
    EvalArg(y, ctx);
    if (!x || !y) return SetNullResult(node);
    // Both sizes include a terminator and the result needs just one: 4 for 'abc' and 3 for 'de'
    // give 6. The first operand is widened so that the sum is made in 64 bits and reaches the size
    // check unharmed.
    const std::int64_t size = static_cast<std::int64_t>(std::max(x->DataSize, 1)) + std::max(y->DataSize, 1) - 1;
    node.SetDataSize(CheckedStringSize(node, size));
    node.Scale = 0;
    // The joining itself is the Add operator on texts; the node has to be sized beforehand because
    // it is the target.
    ExprEvaluateBinary(ec::Add, *x, *y, node, ctx.LocaleID);
}

// ---- numeric functions ------------------------------------------------------------

void EvalAbs(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    if (!x || x->IsNull) return SetNullResult(node);
    // ABS keeps the argument's type, subtype and scale, so the node's declared type is replaced
    // here.
    node.DataType = x->DataType;
    node.SubType = x->SubType;
    node.Scale = x->Scale;
    switch (x->DataType) {
        case et::SmallInt: {
            // The most negative value has no positive counterpart and stays.
            std::uint16_t u = Load<std::uint16_t>(*x);
            // Negation is done on unsigned values, where wrap-around is defined. As 16 bits, -5 is
            // 65531 and 0 - 65531 gives 5; -32768 becomes 32768, which has the same bits as
            // -32768. Integer and LargeInt below follow the same scheme.
            if (Load<std::int16_t>(*x) < 0) u = static_cast<std::uint16_t>(0u - u);
            node.SetDataSize(2);
            Store(node, u);
            break;
        }
        case et::Integer: {
            std::uint32_t u = Load<std::uint32_t>(*x);
            if (Load<std::int32_t>(*x) < 0) u = 0u - u;
            node.SetDataSize(4);
            Store(node, u);
            break;
        }
        case et::LargeInt: {
            std::uint64_t u = Load<std::uint64_t>(*x);
            if (Load<std::int64_t>(*x) < 0) u = 0u - u;
            node.SetDataSize(8);
            Store(node, u);
            break;
        }
        case et::Word:
            node.SetDataSize(2);
            Store(node, Load<std::uint16_t>(*x));
            break;
        case et::Float:
            SetFloatResult(node, std::fabs(Load<double>(*x)));
            break;
        case et::BCD: {
            std::int64_t c = 0;
            // The absolute value is taken in the currency form, a scaled 64-bit integer. A BCD
            // that does not convert to it gives NULL instead of an error.
            try {
                c = BCDToCurrency(x->Data.get());
            } catch (const EKXDBConvertError&) {
                return SetNullResult(node);
            }
            // The smallest 64-bit value has no positive counterpart, and negating it as a signed
            // number would be undefined.
            if (c == INT64_MIN) return SetNullResult(node);
            SetCurrencyResult(node, c < 0 ? -c : c, x->Scale);
            break;
        }
        default:
            return SetNullResult(node);
    }
    node.IsNull = false;
}

void EvalRoundOrTruncate(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool round) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* n = Arg(node, 1);
    EvalArg(x, ctx);
    EvalArg(n, ctx);
    if (!x || x->IsNull) return SetNullResult(node);
    // A missing or NULL second argument means 0 decimals.
    const int decimals = ArgInteger(n);
    // Whole numbers are returned unchanged, whatever number of decimals is asked for.
    if (IsWholeType(x->DataType)) {
        node.AssignValue(*x);
        return;
    }
    if (x->DataType == et::Float) {
        const double v = Load<double>(*x);
        node.SubType = x->SubType;
        return SetFloatResult(node, round ? RoundFloat(decimals, v) : TruncateFloat(decimals, v));
    }
    if (x->DataType == et::BCD) {
        // ROUND rebuilds with the node's own scale, TRUNCATE with x's.
        const std::uint8_t scale = round && node.DataType == et::BCD ? node.Scale : x->Scale;
        // The block covers both the conversion to currency and the rounding, so a conversion error
        // in either of them becomes NULL.
        try {
            const std::int64_t c = BCDToCurrency(x->Data.get());
            node.SubType = x->SubType;
            return SetCurrencyResult(node, round ? RoundCurrency(decimals, c) : TruncateCurrency(decimals, c),
                                     scale);
        } catch (const EKXDBConvertError&) {
            return SetNullResult(node);
        }
    }
    // Reached for types that are not numeric, such as a String.
    SetNullResult(node);
}

// CEILING and FLOOR: the neighbouring whole number as a LargeInt.
void EvalCeilFloor(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool ceiling) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    double v = 0;
    if (!ArgFloat(x, v)) return SetNullResult(node);
    // The value is already whole at this point, so TruncToInt64 serves as the range check before
    // the cast. For -2.5, CEILING gives -2 and FLOOR gives -3.
    const std::int64_t r = TruncToInt64(node, ceiling ? std::ceil(v) : std::floor(v));
    node.DataType = et::LargeInt;
    node.SetDataSize(8);
    Store(node, r);
    node.IsNull = false;
}

// Handles the functions of one number. A NULL argument gives NULL. Arguments outside the domain
// give NULL for ACos, ASin, Cot, Log and Log10, while Sqrt raises an error; keep that difference
// in mind when adding a function here.
void EvalMath1(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    double v = 0;
    if (!ArgFloat(x, v)) return SetNullResult(node);
    switch (node.Code) {
        case ec::ACos:
        case ec::ASin:
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is rejected too.
            if (!(v >= -1.0 && v <= 1.0)) return SetNullResult(node);
            return SetFloatResult(node, node.Code == ec::ACos ? std::acos(v) : std::asin(v));
        case ec::ATan: return SetFloatResult(node, std::atan(v));
        case ec::Cos: return SetFloatResult(node, std::cos(v));
        case ec::Sin: return SetFloatResult(node, std::sin(v));
        case ec::Tan: return SetFloatResult(node, std::tan(v));
        case ec::Cot: {
            const double t = std::tan(v);
            // A tangent of 0 has no reciprocal, and a very small one can overflow when inverted.
            // Both give NULL here, since SetFloatResult would raise on infinity.
            if (t == 0.0 || !std::isfinite(1.0 / t)) return SetNullResult(node);
            return SetFloatResult(node, 1.0 / t);
        }
        case ec::Degrees: return SetFloatResult(node, v * 57.295779513082320877);
        case ec::Radians: return SetFloatResult(node, v * 0.017453292519943295769);
        case ec::Exp: {
            const double e = std::exp(v);
            // A large argument such as 1000 overflows to infinity; testing here turns that into
            // NULL rather than the error SetFloatResult would raise.
            if (!std::isfinite(e)) return SetNullResult(node);
            return SetFloatResult(node, e);
        }
        case ec::Log:
        case ec::Log10:
            // Zero and negative numbers have no logarithm. The negated comparison also catches
            // NaN.
            if (!(v > 0.0) || !std::isfinite(v)) return SetNullResult(node);
            return SetFloatResult(node, node.Code == ec::Log ? std::log(v) : std::log10(v));
        case ec::Sqrt:
            if (v < 0.0) RaiseFunctionError(node, FunctionName(node) + " of a negative number");
            return SetFloatResult(node, std::sqrt(v));
        case ec::Sign:
            // Unlike its neighbours, SIGN is written as a whole number in the node's declared
            // type.
            return SetWholeResult(node, v > 0 ? 1 : v < 0 ? -1 : 0);
        default:
            return SetNullResult(node);
    }
}

void EvalMath2(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* a = Arg(node, 0);
    TKXDBExprToken* b = Arg(node, 1);
    EvalArg(a, ctx);
    EvalArg(b, ctx);
    double x = 0;
    double y = 0;
    if (!ArgFloat(a, x) || !ArgFloat(b, y)) return SetNullResult(node);
    // The first argument is the ordinate and the second the abscissa, as in the standard library:
    // ATAN2 of 1 and 0 is half of pi.
    if (node.Code == ec::ATan2) return SetFloatResult(node, std::atan2(x, y));
    // POWER
    if (y == 0.0) return SetFloatResult(node, 1.0);
    if (x == 0.0 && y > 0.0) return SetFloatResult(node, 0.0);
    // What has no finite real result raises in SetFloatResult: 0 to a negative power gives
    // infinity, and a negative base with a fractional exponent, such as -8 to 0.5, gives NaN.
    SetFloatResult(node, std::pow(x, y));
}

void EvalRand(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* n = Arg(node, 0);
    // The argument must be evaluated before the lock is taken. It may contain another RAND, which
    // would lock the same non-recursive mutex again on this thread and never get it.
    EvalArg(n, ctx);
    double result;
    {
        std::lock_guard<std::mutex> lock(RandomMutex());
        if (!n || n->IsNull) {
            result = std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator());
            // The distribution should stay below 1, but rounding in some library implementations
            // can deliver exactly 1.0. Folding that to 0 keeps the result in the range from 0 up
            // to but not including 1.
            if (result >= 1.0) result = 0.0;
        } else {
            // With an argument the result is a whole number stored as Float: 6 gives 0 to 5. The
            // integer distribution includes its upper bound, hence range - 1, and it requires a
            // non-empty range, so 0 and negative arguments give 0 without a draw.
            const std::int32_t range = ArgInteger(n);
            result = range <= 0 ? 0.0
                                : static_cast<double>(std::uniform_int_distribution<std::int32_t>(
                                      0, range - 1)(RandomGenerator()));
        }
    }
    SetFloatResult(node, result);
}

void EvalMSecsPart(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    if (!x || x->IsNull) return SetNullResult(node);
    // Fractions of a millisecond are cut off toward zero; a count that does not fit 64 bits
    // raises.
    const std::int64_t ms = TruncToInt64(node, NumericValueToFloat(x->DataType, x->Data.get()));
    std::int64_t v = 0;
    switch (node.Code) {
        case ec::YearsFromMSecs: v = YearsFromMSecs(ms); break;
        case ec::DaysFromMSecs: v = DaysFromMSecs(ms); break;
        case ec::HoursFromMSecs: v = HoursFromMSecs(ms); break;
        case ec::MinsFromMSecs: v = MinsFromMSecs(ms); break;
        case ec::SecsFromMSecs: v = SecsFromMSecs(ms); break;
        default: v = MSecsFromMSecs(ms); break;
    }
    SetWholeResult(node, v);
}

// ---- conditional functions ------------------------------------------------------------

void EvalIf(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* c = Arg(node, 0);
    EvalArg(c, ctx);
    // Only the chosen branch is evaluated, so an error such as the root of a negative number in
    // the other one does not arise. A NULL or missing condition selects the third argument.
    TKXDBExprToken* chosen = c && IsTrue(*c) ? Arg(node, 1) : Arg(node, 2);
    if (!chosen) return SetNullResult(node);
    ExprEvaluate(*chosen, ctx);
    // The cast brings the value to the type declared for the node, so the result type does not
    // depend on which branch was taken.
    ExprEvaluateCast(node, *chosen);
}

void EvalIfNull(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    EvalArg(x, ctx);
    // This is a three-way choice: the second argument when the tested value is NULL, the third
    // when it is not. The tested value itself is never the result unless it is repeated as the
    // third argument.
    TKXDBExprToken* chosen = !x || x->IsNull ? Arg(node, 1) : Arg(node, 2);
    if (!chosen) return SetNullResult(node);
    ExprEvaluate(*chosen, ctx);
    ExprEvaluateCast(node, *chosen);
}

void EvalCoalesce(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    // Stops at the first value that is not NULL; the arguments behind it are not evaluated. If
    // none qualifies, the result is NULL.
    for (TKXDBExprToken* a : node.Args) {
        if (!a) continue;
        ExprEvaluate(*a, ctx);
        if (!a->IsNull) return ExprEvaluateCast(node, *a);
    }
    SetNullResult(node);
}

void EvalNullIf(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* x = Arg(node, 0);
    TKXDBExprToken* y = Arg(node, 1);
    EvalArg(x, ctx);
    EvalArg(y, ctx);
    if (!x || !y) return SetNullResult(node);
    // The comparison's result is held in the third argument the type checker
    // adds; a tree without one uses a scratch token.
    TKXDBExprTreePtr scratch;
    TKXDBExprToken* cmp = Arg(node, 2);
    if (!cmp) {
        // The smart pointer owns the scratch token until the function returns, which covers the
        // use of cmp below.
        scratch = NewExprToken();
        cmp = scratch.get();
    }
    // The token in the tree is reused from row to row, so it is reset to false before each
    // comparison and cannot carry over an earlier match.
    cmp->DataType = et::Boolean;
    cmp->SetDataSize(2);
    Store<std::uint16_t>(*cmp, 0);
    ExprEvaluateBinary(ec::Equal, *x, *y, *cmp, ctx.LocaleID);
    if (Load<std::uint16_t>(*cmp) != 0) return SetNullResult(node);
    // The texts or numbers differ, so the first argument is taken over with its own type, without
    // a cast.
    node.AssignValue(*x);
}

void EvalCaseExpr(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    TKXDBExprToken* whens = Arg(node, 0);
    TKXDBExprToken* thens = Arg(node, 1);
    if (!whens || !thens) return SetNullResult(node);
    // The number of conditions doubles as the mark for "none was true". With 2 conditions, chosen
    // stays 2 and selects the third entry of the second list, the place of the ELSE value.
    std::size_t chosen = whens->Args.size();
    for (std::size_t i = 0; i < whens->Args.size(); ++i) {
        TKXDBExprToken* w = whens->Args[i];
        // A missing condition is skipped but keeps its index, so conditions and values stay
        // paired.
        if (!w) continue;
        ExprEvaluate(*w, ctx);
        // The first true condition ends the search; later conditions are not evaluated, and of the
        // values only the selected one is.
        if (IsTrue(*w)) {
            chosen = i;
            break;
        }
    }
    // No condition held and there is no ELSE value: the lookup finds nothing and the result is
    // NULL.
    TKXDBExprToken* value = thens->GetArg(chosen);
    if (!value) return SetNullResult(node);
    ExprEvaluate(*value, ctx);
    ExprEvaluateCast(node, *value);
}

// ---- text index and tables ---------------------------------------------------------------

void EvalTextSearch(TKXDBExprToken& node, TKXDBExprEvalContext& ctx, bool occurs) {
    TKXDBExprToken* words = Arg(node, 0);
    TKXDBExprToken* column = Arg(node, 1);
    EvalArg(words, ctx);
    EvalArg(column, ctx);
    std::string w(words ? TextOf(*words) : std::string_view());
    if (occurs) {
        // Without table access or a column argument there is nothing to search, so the count is 0
        // and, below, the search result is false. Neither case is an error or NULL.
        std::int32_t n = ctx.TableAccess && column ? ctx.TableAccess->TextOccursValue(*column, w) : 0;
        return SetWholeResult(node, n);
    }
    const bool found = ctx.TableAccess && column && ctx.TableAccess->TextSearchValue(*column, w);
    node.DataType = et::Boolean;
    node.SetDataSize(2);
    Store<std::uint16_t>(node, found ? 1 : 0);
    node.IsNull = false;
}

// ---- aggregates ----------------------------------------------------------------------------

void EvalAggregate(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    // No accumulation takes place here: the node just receives the argument's value for the
    // current row, and combining rows is left to the caller.
    TKXDBExprToken* x = Arg(node, 0);
    // COUNT(*) has no value of its own to read: the SQL layer counts rows.
    const bool star = x && x->Kind == KXDB_EXPR_COLUMN && x->ColumnName == "*";
    if (x && !star) {
        ExprEvaluate(*x, ctx);
        node.AssignValue(*x);
    }
    // The second argument of LIST is brought up to date too; its value stays in the argument's own
    // token.
    if (node.Code == ec::List) EvalArg(Arg(node, 1), ctx);
}

// ---- custom functions ------------------------------------------------------------------------

// Bytes of an argument's value in the parameter data: long strings and BLOBs
// are passed as a 32-bit length followed by the address of the value.
constexpr std::size_t kRefSize = 4 + sizeof(void*);

// Decided by the effective type, not by DataType: a token whose DataType is String can also be
// passed by reference, which is why ExprEvaluateCustomFunction still distinguishes the two when it
// works out the length.
bool PassedByReference(const TKXDBExprToken& t) {
    return t.EffectiveType() == et::Blob;
}

// Does not include the indicator byte that precedes each value in the parameter data.
std::size_t ParamValueSize(const TKXDBExprToken& t) {
    return PassedByReference(t) ? kRefSize : static_cast<std::size_t>(std::max(t.DataSize, 0));
}

// True means the parameter has a value. Strings count as NULL when they are empty; unless the
// subtype is Fixed, trailing spaces are dropped first, so a text made of spaces alone is NULL too.
bool ParamIndicator(const TKXDBExprToken& t) {
    if (t.IsNull) return false;
    if (t.DataType != et::String) return true;
    std::string_view text = TextOf(t);
    if (t.SubType == et::Fixed) return !text.empty();
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return !text.empty();
}

// Column Name of table Customer as first argument becomes "Customer_Name_1"; a second argument
// that is not a column becomes "Param_2". The number keeps names apart when the same column is
// passed twice.
std::string ParamName(const TKXDBExprToken& t, std::size_t i) {
    std::string name;
    if (t.Kind == KXDB_EXPR_COLUMN) {
        if (!t.TableName.empty()) name = t.TableName + "_";
        name += t.ColumnName + "_" + std::to_string(i);
    } else {
        name = "Param_" + std::to_string(i);
    }
    if (name.size() > 60) name.resize(60);
    return name;
}

}  // namespace

// ---- public entry points --------------------------------------------------------------------

void ExprEvaluateCast(TKXDBExprToken& target, const TKXDBExprToken& source) {
    // The target keeps its declared type; a Blob target is also shrunk to one byte, so a NULL does
    // not hold on to the size of an earlier value.
    if (source.IsNull) {
        if (target.DataType == et::Blob) target.SetDataSize(1);
        return SetNullResult(target);
    }
    // With no declared type there is nothing to convert to, so the source is taken over as it is.
    if (target.DataType == et::Untyped) {
        target.AssignValue(source);
        return;
    }
    // Three paths follow: values without a Blob on either side are converted in the fixed work
    // buffer, a Blob cast to String is copied up to the target's size, and the remaining Blob
    // cases copy the bytes and resize the target to fit.
    const bool srcBlob = source.DataType == et::Blob;
    const bool dstBlob = target.DataType == et::Blob;
    if (!srcBlob && !dstBlob) {
        std::uint8_t work[kWorkSize] = {};
        const std::int32_t srcSize = std::clamp(source.DataSize, 0, kWorkSize);
        if (srcSize > 0 && source.Data)
            std::memcpy(work, source.Data.get(),
                        std::min<std::size_t>(static_cast<std::size_t>(srcSize), source.DataCapacity));
        // A string longer than the buffer was cut and lost its terminator; it is replaced at the
        // last byte, leaving 512 characters.
        if (source.DataType == et::String && source.DataSize > kWorkSize) work[kWorkSize - 1] = 0;
        const std::int32_t dstSize = std::clamp(target.DataSize, 0, kWorkSize);
        // The conversion happens in place: work goes in with the source bytes and comes out with
        // the target's. A value that cannot be converted gives NULL, not an error.
        if (!ConvertFieldValue(source.DataType, static_cast<std::uint16_t>(srcSize), source.Scale,
                               target.DataType, static_cast<std::uint16_t>(dstSize), target.Scale, work)) {
            return SetNullResult(target);
        }
        // The whole target is cleared first because at most kWorkSize bytes come out of the work
        // buffer; a longer target then ends in zeros rather than in bytes of an earlier value.
        if (target.DataSize > 0) {
            target.AllocData(static_cast<std::uint32_t>(target.DataSize));
            std::memset(target.Data.get(), 0, static_cast<std::size_t>(target.DataSize));
            std::memcpy(target.Data.get(), work, static_cast<std::size_t>(dstSize));
            if (target.DataType == et::String) target.Data[target.DataSize - 1] = 0;
        }
        target.IsNull = false;
        // An empty string counts as NULL, in line with SetTextResult.
        if (target.DataType == et::String && TextOf(target).empty()) target.IsNull = true;
    } else if (srcBlob && target.DataType == et::String) {
        // The text is cut to the target's declared size, and the last byte is always given to the
        // terminator: a target of 10 bytes holds at most 9 characters.
        const std::int32_t n = std::min(std::max(source.DataSize, 0), std::max(target.DataSize, 0));
        if (target.DataSize > 0) {
            std::memset(target.Data.get(), 0, static_cast<std::size_t>(target.DataSize));
            std::memcpy(target.Data.get(), source.Data.get(), static_cast<std::size_t>(n));
            target.Data[target.DataSize - 1] = 0;
        }
        target.IsNull = TextOf(target).empty();
    } else {
        std::int32_t size = std::max(source.DataSize, 0);
        // A source that is neither a String nor a memo brings no terminator, so a memo target gets
        // one more byte: 5 bytes of Blob become a memo of size 6. A String already counts its
        // terminator in DataSize.
        const bool addTerminator =
            target.SubType == et::Memo && source.DataType != et::String && source.SubType != target.SubType;
        if (addTerminator) ++size;
        target.SetDataSize(size);
        if (size > 0) {
            std::memset(target.Data.get(), 0, static_cast<std::size_t>(size));
            std::memcpy(target.Data.get(), source.Data.get(), static_cast<std::size_t>(std::max(source.DataSize, 0)));
            if (target.SubType == et::Memo) target.Data[size - 1] = 0;
        }
        target.IsNull = false;
    }
    // Runs after all three paths, so that a Boolean holds a normalized value however its bytes
    // came about.
    if (target.DataType == et::Boolean && !target.IsNull)
        Store(target, NormalizeBoolean(Load<std::uint16_t>(target)));
}

void ExprEvaluateExtract(const TKXDBExprToken& source, TKXDBExprToken& function) {
    // The result becomes a 4-byte Integer for NULL too, so its type does not vary with the row.
    if (source.IsNull) {
        function.DataType = et::Integer;
        function.SetDataSize(4);
        return SetNullResult(function);
    }
    std::int32_t day = 0;
    std::int32_t ms = 0;
    bool hasDate = false;
    bool hasTime = false;
    switch (source.DataType) {
        case et::Date:
            day = Load<std::int32_t>(source);
            hasDate = true;
            break;
        case et::Time:
            ms = Load<std::int32_t>(source);
            hasTime = true;
            break;
        case et::Timestamp: {
            // A timestamp is a count of milliseconds stored as a double. The quotient by the
            // milliseconds of a day is the day number, the remainder the time: 2 * kMSecsPerDay +
            // 3600000 gives day 2 and hour 1.
            const double v = std::nearbyint(Load<double>(source));
            // The range has to be checked before the cast to an integer. A value outside it leaves
            // day and ms at 0, so all its parts come out as 0.
            if (std::isfinite(v) && v >= 0 && v < static_cast<double>(kMaxDayNumber + 1) * kMSecsPerDay) {
                const auto total = static_cast<std::int64_t>(v);
                day = static_cast<std::int32_t>(total / kMSecsPerDay);
                ms = static_cast<std::int32_t>(total % kMSecsPerDay);
            }
            hasDate = hasTime = true;
            break;
        }
        default:
            break;
    }
    // Parts of a date that is not a day of the calendar are 0.
    const bool validDay = hasDate && day >= 1 && day <= kMaxDayNumber;
    // The 0.0 for an invalid day is never decoded; the uses of dt below are all guarded by
    // validDay.
    const double dt = validDay ? DayNumberToDateTime(day) : 0.0;
    int year = 0, month = 0, dayOfMonth = 0;
    if (validDay) DecodeDate(dt, year, month, dayOfMonth);
    // A Date has no time and a Time has no date, so asking one for the parts of the other gives 0
    // rather than an error.
    const bool validTime = hasTime && ms >= 0 && ms < kMSecsPerDay;
    std::int64_t v = 0;
    switch (function.Code) {
        case ec::ExtractYear: v = year; break;
        case ec::ExtractMonth: v = month; break;
        case ec::ExtractDay: v = dayOfMonth; break;
        case ec::ExtractWeek: v = validDay ? ISOWeekNumber(dt) : 0; break;
        case ec::ExtractDayOfWeek: v = validDay ? ISODayOfWeek(dt) : 0; break;
        case ec::ExtractDayOfYear: v = validDay ? DayOfYearNumber(dt) : 0; break;
        // For ms = 45296789 the four divisions give 12 hours, 754 % 60 = 34 minutes, 45296 % 60 =
        // 56 seconds and 789 milliseconds.
        case ec::ExtractHour: v = validTime ? ms / 3600000 : 0; break;
        case ec::ExtractMinute: v = validTime ? ms / 60000 % 60 : 0; break;
        case ec::ExtractSecond: v = validTime ? ms / 1000 % 60 : 0; break;
        case ec::ExtractMSecond: v = validTime ? ms % 1000 : 0; break;
        default: break;
    }
    function.DataType = et::Integer;
    SetWholeResult(function, v);
}

void ExprEvaluateCustomFunction(TKXDBExprToken& function, TKXDBExprEvalContext& ctx) {
    for (TKXDBExprToken* a : function.Args) EvalArg(a, ctx);

    // All arguments have been evaluated, but those beyond the descriptor capacity are not passed
    // on.
    const std::size_t count = std::min(function.Args.size(), KXDB_FUNCTION_DESC_CAPACITY);
    // The parameter data is packed: for each argument one indicator byte, then its value. A 4-byte
    // Integer and an 8-byte LargeInt take 1 + 4 + 1 + 8 = 14 bytes, with offsets 0 and 5. This sum
    // and the filling loop must skip the same arguments and use the same sizes, or the loop would
    // write past the end.
    std::size_t dataSize = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (function.Args[i]) dataSize += 1 + ParamValueSize(*function.Args[i]);

    std::vector<std::uint8_t> data(std::max<std::size_t>(dataSize, 1), 0);
    // Sized once and not resized afterwards, because descs keeps pointers into it.
    std::vector<std::uint8_t> descBlocks(count * KXDB_FIELD_DESC_SIZE, 0);
    // Entries without an argument stay null, and the extra one keeps a null at the end even when
    // all the places are taken.
    std::vector<const std::uint8_t*> descs(KXDB_FUNCTION_DESC_CAPACITY + 1, nullptr);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TKXDBExprToken* a = function.Args[i];
        if (!a) continue;
        const std::size_t valueSize = ParamValueSize(*a);
        TKXDBFieldDescriptor d;
        d.FieldNo = static_cast<std::int16_t>(i + 1);
        d.Name = ParamName(*a, i + 1);
        d.FieldType = a->EffectiveType();
        d.SubType = a->EffectiveSubType();
        // Size and offset are 16-bit fields in the descriptor; larger values are held at 65535
        // instead of wrapping around.
        d.PhysicalSize = static_cast<std::uint16_t>(std::min<std::size_t>(valueSize, 0xFFFF));
        d.PhysicalScale = a->Scale;
        d.Offset = static_cast<std::uint16_t>(std::min<std::size_t>(offset, 0xFFFF));
        std::uint8_t* block = descBlocks.data() + i * KXDB_FIELD_DESC_SIZE;
        WriteFieldDescriptor(d, block);
        descs[i] = block;

        data[offset] = ParamIndicator(*a) ? 1 : 0;
        std::uint8_t* value = data.data() + offset + 1;
        if (PassedByReference(*a)) {
            // DataSize of a String includes the terminator, which is not part of the length passed
            // on.
            const std::uint32_t length = a->DataType == et::String ? static_cast<std::uint32_t>(a->DataSize - 1)
                                                                   : static_cast<std::uint32_t>(a->DataSize);
            // The address is that of the argument's own buffer, not of a copy, so the argument
            // tokens must stay unchanged until the call below has returned. It is written with
            // memcpy because its place in the packed data need not be aligned.
            const std::uint8_t* p = a->Data.get();
            std::memcpy(value, &length, 4);
            std::memcpy(value + 4, &p, sizeof p);
        } else if (valueSize > 0) {
            // If the buffer is shorter than the declared size, the remaining bytes stay zero from
            // the vector's construction.
            std::memcpy(value, a->Data.get(), std::min<std::size_t>(valueSize, a->DataCapacity));
        }
        offset += 1 + valueSize;
    }

    std::optional<std::vector<std::uint8_t>> result;
    try {
        std::string name = function.Text;
        UpperCaseLocale(0, name);
        result = GetEngineManager().DoCustomFunction(
            name, static_cast<int>(count), static_cast<EngineFieldSubtype>(function.SubType),
            static_cast<EngineFieldType>(function.DataType), data.data(), KXDB_FUNCTION_DESC_CAPACITY, descs.data());
    } catch (...) {
        // An exception from the call is not passed on; it ends in a NULL result, just as when the
        // function delivers nothing.
        result.reset();
    }
    if (!result || result->empty()) return SetNullResult(function);
    // Stands outside the try block, so a result beyond the string limit raises an error instead of
    // turning into NULL.
    const std::int32_t size = CheckedStringSize(function, static_cast<std::int64_t>(result->size()));
    ZeroValue(function);
    function.SetDataSize(size);
    // The bytes are taken over without conversion, so they must already have the form of the
    // node's declared type.
    std::memcpy(function.Data.get(), result->data(), result->size());
    function.IsNull = false;
}

// Returns 0 for a name that is not in the table, so 0 must not become the code of an aggregate.
std::uint8_t AggregateCodeFromName(const std::string& name) {
    static const struct {
        const char* name;
        std::uint8_t code;
    } names[] = {{"SUM", ec::Sum}, {"RUNSUM", ec::RunSum}, {"COUNT", ec::Count}, {"MIN", ec::Min},
                 {"MAX", ec::Max}, {"AVG", ec::Avg},       {"STDDEV", ec::StdDev}, {"LIST", ec::List}};
    for (const auto& n : names)
        if (SameText(name, n.name)) return n.code;
    return 0;
}

void EvaluateFunction(TKXDBExprToken& node, TKXDBExprEvalContext& ctx) {
    // The node still carries the flag of its previous evaluation. Cases that merely store a value,
    // such as CurrentDate, rely on this reset to be not NULL.
    node.IsNull = false;
    switch (node.Code) {
        case ec::Upper: return EvalCase(node, ctx, true);
        case ec::Lower: return EvalCase(node, ctx, false);
        case ec::Substring: return EvalSubstring(node, ctx);
        case ec::Replace: return EvalReplace(node, ctx);
        case ec::Pos: return EvalPosOrOccurs(node, ctx, false);
        case ec::Occurs: return EvalPosOrOccurs(node, ctx, true);
        case ec::LTrim:
        case ec::RTrim:
        case ec::AllTrim: return EvalTrim(node, ctx);
        // Counts the bytes before the terminator. A missing argument or an empty text gives 0, not
        // NULL.
        case ec::Length: {
            TKXDBExprToken* x = Arg(node, 0);
            EvalArg(x, ctx);
            return SetWholeResult(node, x ? static_cast<std::int64_t>(TextOf(*x).size()) : 0);
        }
        case ec::Left: return EvalLeftRight(node, ctx, true);
        case ec::Right: return EvalLeftRight(node, ctx, false);
        case ec::Repeat: return EvalRepeat(node, ctx);
        case ec::Concat: return EvalConcat(node, ctx);
        // The target type is the one already declared on the node, along with its size and scale.
        case ec::Cast: {
            TKXDBExprToken* x = Arg(node, 0);
            EvalArg(x, ctx);
            if (!x) return SetNullResult(node);
            return ExprEvaluateCast(node, *x);
        }
        case ec::ExtractYear:
        case ec::ExtractMonth:
        case ec::ExtractWeek:
        case ec::ExtractDay:
        case ec::ExtractDayOfWeek:
        case ec::ExtractDayOfYear:
        case ec::ExtractHour:
        case ec::ExtractMinute:
        case ec::ExtractSecond:
        case ec::ExtractMSecond: {
            TKXDBExprToken* x = Arg(node, 0);
            EvalArg(x, ctx);
            if (!x) return SetNullResult(node);
            return ExprEvaluateExtract(*x, node);
        }
        case ec::YearsFromMSecs:
        case ec::DaysFromMSecs:
        case ec::HoursFromMSecs:
        case ec::MinsFromMSecs:
        case ec::SecsFromMSecs:
        case ec::MSecsFromMSecs: return EvalMSecsPart(node, ctx);
        case ec::If: return EvalIf(node, ctx);
        case ec::Coalesce: return EvalCoalesce(node, ctx);
        case ec::IfNull: return EvalIfNull(node, ctx);
        case ec::Abs: return EvalAbs(node, ctx);
        case ec::Round: return EvalRoundOrTruncate(node, ctx, true);
        case ec::Truncate: return EvalRoundOrTruncate(node, ctx, false);
        case ec::Mod: {
            TKXDBExprToken* x = Arg(node, 0);
            TKXDBExprToken* y = Arg(node, 1);
            EvalArg(x, ctx);
            EvalArg(y, ctx);
            if (!x || !y) return SetNullResult(node);
            return ExprEvaluateBinary(ec::Mod, *x, *y, node, ctx.LocaleID);
        }
        case ec::ACos:
        case ec::ASin:
        case ec::ATan:
        case ec::Cos:
        case ec::Cot:
        case ec::Degrees:
        case ec::Exp:
        case ec::Log:
        case ec::Log10:
        case ec::Radians:
        case ec::Sign:
        case ec::Sin:
        case ec::Sqrt:
        case ec::Tan: return EvalMath1(node, ctx);
        case ec::ATan2:
        case ec::Power: return EvalMath2(node, ctx);
        case ec::Ceiling: return EvalCeilFloor(node, ctx, true);
        case ec::Floor: return EvalCeilFloor(node, ctx, false);
        case ec::Pi: return SetFloatResult(node, 3.141592653589793);
        case ec::Rand: return EvalRand(node, ctx);
        case ec::TextSearch: return EvalTextSearch(node, ctx, false);
        case ec::TextOccurs: return EvalTextSearch(node, ctx, true);
        // Both codes make the same call, which receives the node itself and can tell them apart by
        // it. Without table access the result is 0.
        case ec::LastAutoInc:
        case ec::IdentCurrent:
            return SetWholeResult(node, ctx.TableAccess ? ctx.TableAccess->LastAutoInc(node) : 0);
        case ec::CustomFunction: return ExprEvaluateCustomFunction(node, ctx);
        case ec::CurrentDate:
            node.DataType = et::Date;
            node.SetDataSize(4);
            return Store(node, DateTimeToDayNumber(EngineToday()));
        case ec::CurrentTime:
            node.DataType = et::Time;
            node.SetDataSize(4);
            return Store(node, DateTimeToTimeMSecs(EngineNow()));
        case ec::CurrentTimestamp:
            node.DataType = et::Timestamp;
            node.SetDataSize(8);
            return Store(node, DateTimeToTimestampMSecs(EngineNow()));
        case ec::CurrentGuid:
            // SetTextResult does not touch the type, so it is set here.
            node.DataType = et::String;
            return SetTextResult(node, NewGUIDText());
        case ec::NullIf: return EvalNullIf(node, ctx);
        case ec::Case: return EvalCaseExpr(node, ctx);
        // These lists have no value of their own. EvalCaseExpr reads their entries directly
        // instead of evaluating the list nodes, which is what lets it stop at the first true
        // condition; coming through here evaluates all entries.
        case ec::WhenList:
        case ec::ThenList:
            for (TKXDBExprToken* a : node.Args) EvalArg(a, ctx);
            return;
        case ec::Sum:
        case ec::RunSum:
        case ec::Count:
        case ec::Min:
        case ec::Max:
        case ec::Avg:
        case ec::StdDev:
        case ec::List: return EvalAggregate(node, ctx);
        // A code without a case raises an error with the node's position instead of leaving an old
        // value in place.
        default: {
            TKXDBErrorItems items;
            items.Message = "Unknown function code " + std::to_string(node.Code);
            items.Line = node.Line;
            items.Column = node.Column;
            RaiseError(KXDB_SQLEXEC, items);
        }
    }
}

}  // namespace kxdb
