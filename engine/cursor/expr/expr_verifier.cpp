/*
 * Checks the operand and argument types of a parsed expression tree, works out the type, subtype,
 * size and scale of operator and function results, and raises an error with a position where a
 * type does not fit. Verify packs its switches into Flags and starts a recursive walk that handles
 * children first, so a node is judged by operands that already have their types. The walk also
 * edits the tree: parameters take types, text constants facing a date or time are converted in
 * place, and bare values used as conditions become "value = TRUE". Column types, functions and
 * source tables come in through optional hooks.
 */
#include "engine/cursor/expr/expr_verifier.h"

#include <algorithm>
#include <cstring>

#include "engine/base/datetime_text.h"
#include "engine/cursor/expr/expr_functions.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/base/errors.h"
#include "engine/base/stack_room.h"

namespace kxdb {

namespace et = exprtype;
namespace ec = exprcode;

// The codes are used directly as bit positions. Type sets and subtype sets share this one C++
// type, so the compiler does not notice when a caller passes the two in the wrong order.
TKXDBTypeSet MakeTypeSet(std::initializer_list<std::uint8_t> codes) {
    TKXDBTypeSet s;
    for (auto c : codes) s.set(c);
    return s;
}

namespace {

using TS = TKXDBTypeSet;

// These sets are filled by calls to MakeTypeSet during static initialization. Code that runs in
// the initializer of a static object in another source file could still find them empty.
const TS kNone;
// A type set and its subtype set are tested separately, so a pair admits every combination of the
// two. kNumeric with kNumericSub, for example, also lets a SmallInt with the Money subtype
// through.
const TS kNumeric = MakeTypeSet({et::SmallInt, et::Integer, et::Float, et::BCD, et::Word, et::LargeInt});
const TS kNumericSub = MakeTypeSet({et::Plain, et::Money, et::AutoInc});
const TS kWhole = MakeTypeSet({et::SmallInt, et::Integer, et::Word, et::LargeInt});
const TS kWholeSub = MakeTypeSet({et::Plain, et::AutoInc});
const TS kPlain = MakeTypeSet({et::Plain});
const TS kStringSub = MakeTypeSet({et::Plain, et::Fixed, et::Guid});
const TS kStringOrMemoSub = MakeTypeSet({et::Plain, et::Memo, et::Fixed, et::Guid});
const TS kAssignTypes = MakeTypeSet({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18});
const TS kAssignSub = MakeTypeSet({et::Plain, et::Money, et::Memo, et::Graphic, et::AutoInc, et::Fixed, et::Guid});
const TS kDateTimes = MakeTypeSet({et::Date, et::Time, et::Timestamp});

bool IsWhole(std::uint8_t t) {
    return t == et::SmallInt || t == et::Integer || t == et::Word || t == et::LargeInt;
}
bool IsNumeric(std::uint8_t t) {
    return IsWhole(t) || t == et::Float || t == et::BCD;
}
// Relies on the comparison codes being one unbroken range from Equal to LessEqual. A code inserted
// into that range would be typed Boolean by BinaryResultType.
bool IsCompare(std::uint8_t code) {
    return code >= ec::Equal && code <= ec::LessEqual;
}

// 0 means that the type has no fixed size here, as for strings, bytes and untyped values. Callers
// that meet such types must take the size from the operands or from a length argument.
std::int32_t SizeOfType(std::uint8_t type) {
    switch (type) {
        case et::Date: return 4;
        case et::Blob: return 8;
        case et::Boolean: return 2;
        case et::SmallInt: return 2;
        case et::Integer: return 4;
        case et::Float: return 8;
        case et::BCD: return 34;
        case et::Time: return 4;
        case et::Timestamp: return 8;
        case et::Word: return 2;
        case et::LargeInt: return 8;
        default: return 0;
    }
}

// A declared result size: computed in 64 bits and bounded by the longest
// string an evaluation can produce. Nothing is allocated for a long bound;
// the evaluation sizes the buffer by the values it stores.
std::int64_t SizeBound(std::int64_t size) {
    return std::clamp<std::int64_t>(size, 0, KXDB_MAX_EXPR_STRING_RESULT);
}

// Sets all four attributes together. A call that leaves out subtype and scale puts both back to 0,
// so values still needed from the old type must be passed in. The size goes through SizeBound,
// which is why callers may compute it in 64 bits.
void SetType(TKXDBExprToken& t, std::uint8_t type, std::int64_t size, std::uint8_t subType = 0,
             std::uint8_t scale = 0) {
    t.DataType = type;
    t.SubType = subType;
    t.Scale = scale;
    t.DeclareDataSize(SizeBound(size));
}

void TakeType(TKXDBExprToken& t, const TKXDBExprToken& from) {
    SetType(t, from.DataType, from.DataSize, from.SubType, from.Scale);
}

// A "?" that has no type yet gets the function's default for that argument.
void DefaultParam(TKXDBExprToken* arg, std::uint8_t type, std::int32_t size) {
    // Missing arguments are tolerated, so callers can run this before they test whether the
    // argument exists. It has to come before the type check, which would refuse an untyped "?"
    // when untyped tokens are not allowed.
    if (arg && arg->IsParam && arg->DataType == et::Untyped) SetType(*arg, type, size);
}

// The value of an integer constant; false for anything else.
bool ConstantInteger(const TKXDBExprToken* t, std::int64_t& value) {
    // NULL constants count as "no value", so callers need their own fallback. The bytes are copied
    // out with memcpy because the value buffer is a plain byte array, and Word is read unsigned,
    // so its upper half does not turn negative.
    if (!t || t->Kind != KXDB_EXPR_CONSTANT || t->IsNull || !t->Data) return false;
    const std::uint8_t* d = t->Data.get();
    switch (t->DataType) {
        case et::SmallInt: { std::int16_t v; std::memcpy(&v, d, 2); value = v; return true; }
        case et::Word: { std::uint16_t v; std::memcpy(&v, d, 2); value = v; return true; }
        case et::Integer: { std::int32_t v; std::memcpy(&v, d, 4); value = v; return true; }
        case et::LargeInt: { std::int64_t v; std::memcpy(&v, d, 8); value = v; return true; }
        default: return false;
    }
}

// Right-operand sets of "=" and "<>" by the left operand.
void EqualityRightSet(const TKXDBExprToken& left, const TKXDBExprToken& right, TS& types, TS& subs) {
    switch (left.DataType) {
        case et::Date:
        case et::Timestamp:
            types = MakeTypeSet({et::Date, et::Timestamp});
            subs = kPlain;
            return;
        case et::Blob:
            // Two empty sets mean that no typed right operand passes. A BLOB that is not a memo
            // therefore cannot be compared, while a memo falls through and is treated like a
            // string.
            if (left.SubType != et::Memo) {
                types = kNone;
                subs = kNone;
                return;
            }
            [[fallthrough]];
        case et::String:
            // The right operand picks its own set here because types and subtypes are tested
            // separately. With one merged set, a String carrying the Memo subtype would be
            // accepted.
            if (right.DataType == et::String) {
                types = MakeTypeSet({et::String});
                subs = kStringSub;
            } else {
                types = MakeTypeSet({et::String, et::Blob});
                subs = kStringOrMemoSub;
            }
            return;
        case et::Boolean:
            types = MakeTypeSet({et::Boolean, et::SmallInt, et::Integer, et::Word, et::LargeInt});
            subs = kWholeSub;
            return;
        case et::SmallInt:
        case et::Integer:
        case et::Word:
        case et::LargeInt:
            // Whole numbers accept a Boolean on the right, so a flag kept in a SmallInt can be
            // compared with TRUE. Float and BCD below do not.
            types = kNumeric | MakeTypeSet({et::Boolean});
            subs = kNumericSub;
            return;
        case et::Float:
        case et::BCD:
            types = kNumeric;
            subs = kNumericSub;
            return;
        case et::Bytes:
        case et::VarBytes:
            types = MakeTypeSet({et::Bytes, et::VarBytes});
            subs = kPlain;
            return;
        case et::Time:
            types = MakeTypeSet({et::Time});
            subs = kPlain;
            return;
        default:
            types = kNone;
            subs = kNone;
    }
}

}  // namespace

// ---- word lists ------------------------------------------------------------

std::string TypeSetText(const TKXDBTypeSet& types, const TKXDBTypeSet& subtypes) {
    struct Word {
        const char* text;
        std::uint8_t type;
        int subType;  // -1: any subtype
    };
    static const Word words[] = {
        {"FixedChar", et::String, et::Fixed}, {"GUID", et::String, et::Guid},   {"String", et::String, et::Plain},
        {"Bytes", et::Bytes, -1},             {"VarBytes", et::VarBytes, -1},   {"Boolean", et::Boolean, -1},
        {"SmallInt", et::SmallInt, -1},       {"Word", et::Word, -1},           {"AutoInc", et::Integer, et::AutoInc},
        {"Integer", et::Integer, et::Plain},  {"LargeInt", et::LargeInt, -1},   {"Currency", et::Float, et::Money},
        {"Float", et::Float, et::Plain},      {"BCD", et::BCD, -1},             {"Date", et::Date, -1},
        {"Time", et::Time, -1},               {"Timestamp", et::Timestamp, -1}, {"Memo", et::Blob, et::Memo},
        {"Graphic", et::Blob, et::Graphic},   {"BLOB", et::Blob, et::Plain},
    };
    std::string text = "NULL";
    int count = 0;
    for (const auto& w : words) {
        if (!types.test(w.type)) continue;
        if (w.subType >= 0 && !subtypes.test(static_cast<std::size_t>(w.subType))) continue;
        text += ", ";
        text += w.text;
        ++count;
    }
    // Gives the last word its "or" by replacing the blank before it, which works because none of
    // the type words contains a blank. Date and Time give "NULL, Date, or Time expression"; a
    // single match stays "NULL, Date expression".
    if (count > 1) {
        std::size_t blank = text.rfind(' ');
        text.replace(blank, 1, " or ");
    }
    return text + " expression";
}

std::string KindSetText(std::uint32_t kindMask) {
    static const std::pair<std::uint8_t, const char*> words[] = {
        {KXDB_EXPR_UNARY, "unary operator"},     {KXDB_EXPR_BINARY, "binary operator"},
        {KXDB_EXPR_COMPARE, "compare operator"}, {KXDB_EXPR_EXTBINARY, "extended binary operator"},
        {KXDB_EXPR_COLUMN, "column name"},       {KXDB_EXPR_CONSTANT, "constant value"},
        {KXDB_EXPR_FUNCTION, "function name"},
    };
    std::string text;
    int count = 0;
    for (const auto& [kind, word] : words) {
        if (!(kindMask & (1u << kind))) continue;
        if (count) text += ", ";
        text += word;
        ++count;
    }
    // The kind words contain blanks themselves, so the last comma is searched for instead of the
    // last blank. Column and constant give "column name, or constant value".
    if (count > 1) {
        std::size_t comma = text.rfind(", ");
        text.insert(comma + 2, "or ");
    }
    return text;
}

// ---- result types ----------------------------------------------------------

namespace {

// Covers several mixed pairs in one order only and returns Untyped for the other. SmallInt with
// LargeInt finds no rule here, while LargeInt with SmallInt gives LargeInt; BinaryResultType makes
// up for this by trying both orders.
std::uint8_t NumberResult(std::uint8_t l, std::uint8_t r) {
    const bool lSmall = l == et::SmallInt || l == et::Integer || l == et::Word;
    const bool rSmall = r == et::SmallInt || r == et::Integer || r == et::Word;
    if (lSmall && rSmall) return et::Integer;
    if (l == et::LargeInt && IsWhole(r)) return et::LargeInt;
    if (IsWhole(l) && r == et::Float) return et::Float;
    if (IsWhole(l) && r == et::BCD) return et::BCD;
    if (l == et::Float && IsNumeric(r)) return et::Float;
    if (l == et::BCD && (IsWhole(r) || r == et::BCD)) return et::BCD;
    if (l == et::BCD && r == et::Float) return et::Float;
    return et::Untyped;
}

std::uint8_t BinaryRule(std::uint8_t code, std::uint8_t l, std::uint8_t r) {
    switch (code) {
        case ec::Add:
            if (l == et::String && r == et::String) return et::String;
            if ((l == et::String || l == et::Blob) && (r == et::String || r == et::Blob)) return et::Blob;
            // A whole number added to a date, time or timestamp keeps that type. The date has to
            // be on the left to match, so "1 + date" is found by the swapped second try in
            // BinaryResultType.
            if ((l == et::Date || l == et::Time || l == et::Timestamp) && IsWhole(r)) return l;
            return NumberResult(l, r);
        case ec::Subtract:
            // The difference of two dates or of two times is an Integer, but a timestamp minus a
            // date, time or timestamp is a Float. Taking a whole number away keeps the left type.
            if (l == et::Date && r == et::Date) return et::Integer;
            if (l == et::Time && r == et::Time) return et::Integer;
            if ((l == et::Date || l == et::Time) && IsWhole(r)) return l;
            if (l == et::Timestamp && (r == et::Date || r == et::Time || r == et::Timestamp)) return et::Float;
            if (l == et::Timestamp && IsWhole(r)) return et::Timestamp;
            return NumberResult(l, r);
        case ec::Multiply:
            return NumberResult(l, r);
        case ec::Divide:
            // Division of two whole numbers is typed Float, so Integer / Integer does not come out
            // as Integer the way Add, Subtract and Multiply do. A BCD on either side keeps BCD
            // unless the other side is Float.
            if (IsWhole(l) && (IsWhole(r) || r == et::Float)) return et::Float;
            if (IsWhole(l) && r == et::BCD) return et::BCD;
            if (l == et::Float && IsNumeric(r)) return et::Float;
            if (l == et::BCD && (IsWhole(r) || r == et::BCD)) return et::BCD;
            if (l == et::BCD && r == et::Float) return et::Float;
            return et::Untyped;
        case ec::Mod: {
            const bool lSmall = l == et::SmallInt || l == et::Integer || l == et::Word;
            const bool rSmall = r == et::SmallInt || r == et::Integer || r == et::Word;
            if (lSmall && rSmall) return et::Integer;
            if (lSmall && r == et::LargeInt) return et::LargeInt;
            // Two large integers stay large integers (not untyped).
            if (l == et::LargeInt && r == et::LargeInt) return et::LargeInt;
            return et::Untyped;
        }
        default:
            return et::Untyped;
    }
}

}  // namespace

// Tries the rule as written and then with the operands exchanged. The second try ignores which
// operand is on the left, so "Integer - Date" would come out as Date; CheckOperandTypes has to
// refuse such pairs first, as VerifyBinary arranges.
std::uint8_t BinaryResultType(std::uint8_t code, std::uint8_t leftType, std::uint8_t rightType) {
    if (IsCompare(code) || code == ec::And || code == ec::Or) return et::Boolean;
    std::uint8_t t = BinaryRule(code, leftType, rightType);
    if (t == et::Untyped) t = BinaryRule(code, rightType, leftType);
    return t;
}

// Adding text with a BLOB on either side gives a memo. Otherwise Money on one side is enough to
// make the result of the four basic operations Money, and any other subtype is dropped: an AutoInc
// column plus 1 is Plain.
std::uint8_t BinaryResultSubtype(std::uint8_t code, const TKXDBExprToken& left, const TKXDBExprToken& right) {
    if (code == ec::Add &&
        (left.DataType == et::Blob || (left.DataType == et::String && right.DataType == et::Blob)))
        return et::Memo;
    if ((code == ec::Add || code == ec::Subtract || code == ec::Multiply || code == ec::Divide) &&
        (left.SubType == et::Money || right.SubType == et::Money))
        return et::Money;
    return et::Plain;
}

std::uint8_t UnaryResultType(std::uint8_t code, std::uint8_t operandType) {
    if (code == ec::Not) return et::Boolean;
    if (code == ec::Negate || code == ec::Plus) return operandType;
    return et::Untyped;
}

std::uint8_t UnaryResultSubtype(std::uint8_t code, std::uint8_t operandSubtype) {
    if (code == ec::Negate || code == ec::Plus) return operandSubtype;
    return et::Plain;
}

// ---- verifier ----------------------------------------------------------------

TKXDBExprVerifier::TKXDBExprVerifier(bool sql)
    : ErrorCode(sql ? KXDB_SQLPARSE : KXDB_INVALIDFILTER), Context(sql ? KXDB_SQL_CONTEXT : KXDB_FILTER_CONTEXT) {}

// The name behind OwnerDatabaseName, when that pointer is set, takes precedence over the
// verifier's own DatabaseName. The context words chosen in the constructor end the message, so
// callers pass their text without them.
void TKXDBExprVerifier::RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const {
    TKXDBErrorItems items;
    items.Database = OwnerDatabaseName != nullptr ? *OwnerDatabaseName : DatabaseName;
    items.Table = TableName;
    items.Message = message + " in " + Context;
    items.Line = line;
    items.Column = column;
    RaiseError(ErrorCode, items);
}

// The position is that of the token ExprErrorPositionToken selects for the given one, which need
// not be the token itself. RaiseExpected uses the token's own line and column instead, since its
// message quotes that token's text.
void TKXDBExprVerifier::RaiseErrorAtToken(const TKXDBExprToken& token, const std::string& message) const {
    const TKXDBExprToken* at = ExprErrorPositionToken(&token);
    RaiseErrorAt(at->Line, at->Column, message);
}

void TKXDBExprVerifier::RaiseExpected(const TKXDBExprToken& token, const std::string& words) const {
    RaiseErrorAt(token.Line, token.Column, "Expected " + words + " but instead found " + token.Text);
}

void TKXDBExprVerifier::RaiseExpectedType(const TKXDBExprToken& token, const TKXDBTypeSet& types,
                                          const TKXDBTypeSet& subtypes) const {
    RaiseExpected(token, TypeSetText(types, subtypes));
}

void TKXDBExprVerifier::RaiseExpectedKind(const TKXDBExprToken& token, std::uint32_t kindMask) const {
    RaiseExpected(token, KindSetText(kindMask));
}

void TKXDBExprVerifier::ExpectColumnName(const TKXDBExprToken& token) const {
    if (token.Kind != KXDB_EXPR_COLUMN) RaiseExpectedKind(token, KXDB_KINDMASK_COLUMN);
}

void TKXDBExprVerifier::ExpectConstant(const TKXDBExprToken& token) const {
    if (token.Kind != KXDB_EXPR_CONSTANT) RaiseExpectedKind(token, KXDB_KINDMASK_CONSTANT);
}

void TKXDBExprVerifier::ExpectColumnOrConstant(const TKXDBExprToken& token) const {
    if (token.Kind != KXDB_EXPR_COLUMN && token.Kind != KXDB_EXPR_CONSTANT)
        RaiseExpectedKind(token, KXDB_KINDMASK_COLUMN | KXDB_KINDMASK_CONSTANT);
}

// An untyped token either passes at once or is an error, whatever the sets contain. For a typed
// token both tests must succeed, but they are independent, so a caller that wants a subtype with
// just one type has to split its check as CheckStringType does.
void TKXDBExprVerifier::CheckTokenType(TKXDBExprToken& token, const TKXDBTypeSet& types, bool allowUntyped,
                                       const TKXDBTypeSet& subtypes) const {
    if (token.DataType == et::Untyped) {
        if (allowUntyped) return;
        RaiseExpectedType(token, types, subtypes);
    }
    if (!types.test(token.DataType) || !subtypes.test(token.SubType)) RaiseExpectedType(token, types, subtypes);
}

// The two text types are checked separately so that the Memo subtype counts for BLOBs alone and
// Plain, Fixed and Guid for strings alone. A plain or graphic BLOB is refused.
void TKXDBExprVerifier::CheckStringType(TKXDBExprToken& token, bool allowUntyped) const {
    if (token.DataType == et::String) {
        CheckTokenType(token, MakeTypeSet({et::String}), allowUntyped, kStringSub);
    } else {
        CheckTokenType(token, MakeTypeSet({et::Blob}), allowUntyped, MakeTypeSet({et::Memo}));
    }
}

void TKXDBExprVerifier::CheckBlobType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, MakeTypeSet({et::Blob}), allowUntyped, MakeTypeSet({et::Plain, et::Memo, et::Graphic}));
}

void TKXDBExprVerifier::CheckComparableType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token,
                   MakeTypeSet({et::String, et::Date, et::SmallInt, et::Integer, et::Float, et::BCD, et::Time,
                                et::Timestamp, et::Word, et::LargeInt}),
                   allowUntyped, MakeTypeSet({et::Plain, et::Money, et::AutoInc, et::Fixed, et::Guid}));
}

// Accepts whole numbers besides Boolean because the arguments of IF and WHEN hang below a function
// token, where MakeBooleanCondition leaves them as they are.
void TKXDBExprVerifier::CheckConditionType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, MakeTypeSet({et::Boolean, et::SmallInt, et::Integer, et::Word, et::LargeInt}),
                   allowUntyped, kWholeSub);
}

void TKXDBExprVerifier::CheckNumericType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, kNumeric, allowUntyped, kNumericSub);
}

// Unlike the check for SUM, this one admits dates, times and timestamps. Their subtype still has
// to be in the numeric subtype set.
void TKXDBExprVerifier::CheckAverageType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, kNumeric | kDateTimes, allowUntyped, kNumericSub);
}

void TKXDBExprVerifier::CheckIntegerType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, kWhole, allowUntyped, kWholeSub);
}

void TKXDBExprVerifier::CheckDateTimeType(TKXDBExprToken& token, bool allowUntyped) const {
    CheckTokenType(token, kDateTimes, allowUntyped, kPlain);
}

// The typed side supplies the attributes for the parameter on the other side. Two parameters
// facing each other, as in "? = ?", are an error even when untyped tokens are allowed, because
// neither can tell the type of the other.
void TKXDBExprVerifier::InferParameterTypes(TKXDBExprToken& a, TKXDBExprToken& b) const {
    if (a.IsParam) {
        if (b.IsParam) RaiseErrorAtToken(a, "Cannot infer parameter type");
        a.AssignValue(b);
    } else if (b.IsParam) {
        b.AssignValue(a);
    }
}

// Inference has to run before the left type is read, since it may give the left operand its type.
// That type then selects what the right operand may be. Operator codes without a case are not
// checked at all.
void TKXDBExprVerifier::CheckOperandTypes(std::uint8_t code, TKXDBExprToken& left, bool inferParams,
                                          bool allowUntyped, TKXDBExprToken& right) const {
    if (inferParams) InferParameterTypes(left, right);
    TS leftTypes, leftSubs, rightTypes, rightSubs;
    bool checkRight = true;
    const std::uint8_t lt = left.DataType;
    switch (code) {
        case ec::Equal:
        case ec::NotEqual:
            leftTypes = kAssignTypes;
            leftSubs = kAssignSub;
            EqualityRightSet(left, right, rightTypes, rightSubs);
            break;
        case ec::Greater:
        case ec::Less:
        case ec::GreaterEqual:
        case ec::LessEqual:
            leftTypes = MakeTypeSet({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18});
            leftSubs = MakeTypeSet({et::Plain, et::Money, et::Memo, et::AutoInc, et::Fixed, et::Guid});
            // Ordering is narrower than equality: a whole number may be compared with a Boolean by
            // "=" but not by "<". That is why this branch uses the plain numeric set and the last
            // one takes Boolean out of the equality set.
            if (IsWhole(lt)) {
                rightTypes = kNumeric;
                rightSubs = kNumericSub;
            } else if (lt == et::Bytes || lt == et::VarBytes) {
                checkRight = false;
            } else {
                EqualityRightSet(left, right, rightTypes, rightSubs);
                rightTypes.reset(et::Boolean);
            }
            break;
        case ec::And:
        case ec::Or:
            leftTypes = rightTypes = MakeTypeSet({et::Boolean});
            leftSubs = rightSubs = kPlain;
            break;
        case ec::Add:
            leftTypes = MakeTypeSet({1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 18});
            leftSubs = MakeTypeSet({et::Plain, et::Money, et::Memo, et::AutoInc, et::Fixed, et::Guid});
            // A date, time or timestamp accepts just a whole number on its right, so two dates
            // cannot be added. A whole number on the left accepts a date on the right, which makes
            // "1 + date" as good as "date + 1".
            if (lt == et::Date || lt == et::Time || lt == et::Timestamp) {
                rightTypes = kWhole;
                rightSubs = kWholeSub;
            } else if (IsWhole(lt)) {
                rightTypes = kNumeric | kDateTimes;
                rightSubs = kNumericSub;
            } else if (lt == et::Float || lt == et::BCD) {
                rightTypes = kNumeric;
                rightSubs = kNumericSub;
            } else {
                EqualityRightSet(left, right, rightTypes, rightSubs);
            }
            break;
        case ec::Subtract:
            leftTypes = kNumeric | kDateTimes;
            leftSubs = kNumericSub;
            // Set ahead for the three date branches, where the right side is a whole number or
            // another date or time value; Money is not in this set. The numeric branch replaces it
            // with the wider numeric subtypes.
            rightSubs = kWholeSub;
            // Each left type names its own partners: Time - Time passes and Time - Date does not,
            // while a Timestamp accepts all three date and time types.
            if (lt == et::Date) {
                rightTypes = kWhole | MakeTypeSet({et::Date});
            } else if (lt == et::Time) {
                rightTypes = kWhole | MakeTypeSet({et::Time});
            } else if (lt == et::Timestamp) {
                rightTypes = kWhole | kDateTimes;
            } else {
                rightTypes = kNumeric;
                rightSubs = kNumericSub;
            }
            break;
        case ec::Multiply:
        case ec::Divide:
            leftTypes = rightTypes = kNumeric;
            leftSubs = rightSubs = kNumericSub;
            break;
        case ec::Mod:
            leftTypes = rightTypes = kWhole;
            leftSubs = rightSubs = kWholeSub;
            break;
        default:
            return;
    }
    // The left operand is checked first, so when both sides are wrong the error points at the left
    // one.
    CheckTokenType(left, leftTypes, allowUntyped, leftSubs);
    if (lt == et::Untyped) {
        // Nothing selects the right operand's set: it must pass the left one.
        CheckTokenType(right, leftTypes, allowUntyped, leftSubs);
    } else if (checkRight) {
        CheckTokenType(right, rightTypes, allowUntyped, rightSubs);
    }
}

// Inference works in one direction here: a parameter as target takes over from the value, but a
// parameter as value keeps what it has and passes untyped only with allowUntyped.
void TKXDBExprVerifier::CheckAssignment(TKXDBExprToken& target, TKXDBExprToken& value, bool inferParams,
                                        bool allowUntyped) const {
    if (inferParams && target.IsParam) target.AssignValue(value);
    CheckTokenType(target, kAssignTypes, allowUntyped, kAssignSub);
    TS types, subs;
    switch (target.DataType) {
        case et::Blob:
            // A memo accepts strings and memos. The other BLOB subtypes accept BLOBs alone, so a
            // string cannot be assigned to a graphic column.
            if (target.SubType == et::Memo) {
                if (value.DataType == et::String) {
                    types = MakeTypeSet({et::String});
                    subs = kStringSub;
                } else {
                    types = MakeTypeSet({et::Blob});
                    subs = MakeTypeSet({et::Memo});
                }
            } else {
                types = MakeTypeSet({et::Blob});
                subs = MakeTypeSet({et::Plain, et::Memo, et::Graphic});
            }
            break;
        // Reached just when untyped tokens are allowed, because the check above has raised
        // otherwise. With no target type there is nothing to hold the value against.
        case et::Untyped:
            return;
        default:
            EqualityRightSet(target, value, types, subs);
    }
    CheckTokenType(value, types, allowUntyped, subs);
}

// The node must already carry the target type when it gets here, and an untyped one is refused
// regardless of allowUntyped. The source sets depend on that target: an Integer cannot be cast to
// Date, and a Date cannot be cast to Integer.
void TKXDBExprVerifier::CheckCastSource(TKXDBExprToken& value, TKXDBExprToken& castNode, bool allowUntyped) const {
    // WIDECHAR is a declared type of CAST too, so the wide subtype is accepted.
    CheckTokenType(castNode, kAssignTypes, false, kAssignSub | MakeTypeSet({et::Wide}));
    const TS plainFixed = MakeTypeSet({et::Plain, et::Fixed});
    switch (castNode.DataType) {
        case et::Date:
            CheckTokenType(value, MakeTypeSet({et::String, et::Date, et::Bytes, et::Timestamp, et::VarBytes}),
                           allowUntyped, plainFixed);
            break;
        case et::Time:
            CheckTokenType(value, MakeTypeSet({et::String, et::Bytes, et::Time, et::Timestamp, et::VarBytes}),
                           allowUntyped, plainFixed);
            break;
        case et::Timestamp:
            CheckTokenType(value,
                           MakeTypeSet({et::String, et::Date, et::Bytes, et::Time, et::Timestamp, et::VarBytes}),
                           allowUntyped, plainFixed);
            break;
        // Text and byte targets take a value of any type, so there is no check on the source.
        case et::String:
        case et::Blob:
        case et::Bytes:
        case et::VarBytes:
            break;
        default:  // boolean and the numbers
            CheckTokenType(value, kNumeric | MakeTypeSet({et::String, et::Boolean, et::Bytes, et::VarBytes}),
                           allowUntyped, MakeTypeSet({et::Plain, et::Money, et::AutoInc, et::Fixed}));
    }
}

// Reads the arguments of CAST by position: 0 is the value, 1 the length and 2 the scale. The
// node's type is taken as given and its size derived from them; without a length, text and bytes
// take the size of the value, or 10 if there is no value.
void TKXDBExprVerifier::CheckTypeArguments(TKXDBExprToken& token) const {
    static const std::string kLengthError =
        "Length argument must be greater than 0 and less than or equal to " + std::to_string(KXDB_EXPR_MAX_STRING);
    TKXDBExprToken* arg0 = token.GetArg(0);
    TKXDBExprToken* length = token.GetArg(1);
    auto sizeWithoutLength = [&] { return arg0 ? arg0->DataSize : 10; };
    // A length that is an integer but not a constant, or is NULL, counts as 0. Strings and bytes
    // both refuse 0 afterwards, so it ends in the length error instead of an unknown size.
    auto lengthValue = [&](std::int64_t& n) {
        CheckIntegerType(*length, false);
        if (!ConstantInteger(length, n)) n = 0;
    };
    switch (token.DataType) {
        case et::String: {
            if (token.SubType == et::Guid) {
                token.SetDataSize(39);
                break;
            }
            if (!length) {
                token.DeclareDataSize(SizeBound(sizeWithoutLength()));
                break;
            }
            std::int64_t n = 0;
            lengthValue(n);
            // A wide string counts two for each character against the limit, so its longest
            // permitted length is half that of an ordinary string.
            const std::int64_t chars = token.SubType == et::Wide ? 2 * n : n;
            if (chars < 1 || chars > KXDB_EXPR_MAX_STRING) RaiseErrorAtToken(token, kLengthError);
            // The extra byte is for the terminator: a length of 20 gives a data size of 21.
            token.SetDataSize(static_cast<std::int32_t>(n + 1));
            break;
        }
        case et::Bytes:
        case et::VarBytes: {
            if (!length) {
                token.DeclareDataSize(SizeBound(sizeWithoutLength()));
            } else {
                std::int64_t n = 0;
                lengthValue(n);
                // Brings a LargeInt length into the 32-bit range before it is stored as a size. A
                // negative length becomes 0 and is refused by the range test below.
                token.DeclareDataSize(std::clamp<std::int64_t>(n, 0, 0x7FFFFFFF));
            }
            if (token.DataSize < 1 || token.DataSize > KXDB_EXPR_MAX_STRING) RaiseErrorAtToken(token, kLengthError);
            break;
        }
        case et::Blob:
            if (arg0) token.DeclareDataSize(SizeBound(arg0->DataSize));
            break;
        case et::BCD: {
            token.SetDataSize(34);
            TKXDBExprToken* scale = token.GetArg(2);
            // The scale is looked at when both numbers are given, and the length serves as a
            // presence test alone. With the arguments 10 and 2 the node gets scale 2; with 10
            // alone its scale stays as it was.
            if (length && scale) {
                CheckIntegerType(*scale, false);
                // Starts at -1 so that a scale outside the range and one without a constant value
                // end in the same error.
                std::int64_t s = -1;
                if (!ConstantInteger(scale, s) || s < 0 || s > 4)
                    RaiseErrorAtToken(*scale, "Scale argument must be an integer less than or equal to 4 but "
                                              "greater than or equal to 0");
                token.Scale = static_cast<std::uint8_t>(s);
            }
            break;
        }
        default:
            if (SizeOfType(token.DataType) > 0) token.SetDataSize(SizeOfType(token.DataType));
    }
}

// Turns a text literal that faces a date, time or timestamp into a value of that type, overwriting
// the text in its buffer. Callers run it in both directions, because the literal may stand on
// either side, and before the type check, which refuses a string against a date.
void TKXDBExprVerifier::CoerceDateTimeConstant(const TKXDBExprToken& typed, TKXDBExprToken& other) const {
    if (typed.DataType != et::Date && typed.DataType != et::Time && typed.DataType != et::Timestamp) return;
    if (other.Kind != KXDB_EXPR_CONSTANT || other.IsParam || other.DataType != et::String) return;
    // An empty literal is a NULL: it only takes the type.
    if (!other.IsNull && !SQLTextToDateTimeValue(other.Data.get(), other.DataCapacity, typed.DataType))
        RaiseExpectedType(other, kDateTimes, kPlain);
    // The attributes change after the conversion has succeeded, since until then the buffer still
    // holds text. From here on the constant passes as a value of the typed side.
    other.DataType = typed.DataType;
    other.SubType = typed.SubType;
    other.Scale = typed.Scale;
    other.SetDataSize(typed.DataSize);
}

// Lets a bare value stand where a truth value is needed: with conditions on, "a AND b" over two
// SmallInt columns becomes "(a = TRUE) AND (b = TRUE)". Without the rewrite, AND would refuse the
// SmallInt operands. Types other than Boolean and the whole numbers are left for the caller's own
// check.
void TKXDBExprVerifier::MakeBooleanCondition(TKXDBExprToken& token, bool conditions) const {
    if (!conditions) return;
    switch (token.DataType) {
        case et::Boolean:
        case et::SmallInt:
        case et::Integer:
        case et::Word:
        case et::LargeInt:
            break;
        default:
            return;
    }
    // Applies to the root and to operands of NOT, AND and OR. An operand of a comparison or an
    // argument of a function is needed for its value and stays. The test reads Parent, so
    // VerifyToken has to set that link first.
    if (token.Parent && (token.Parent->Code < ec::Not || token.Parent->Code > ec::Or ||
                         (token.Parent->Kind != KXDB_EXPR_UNARY && token.Parent->Kind != KXDB_EXPR_BINARY)))
        return;
    TKXDBExprTreePtr copy = NewExprToken();
    TKXDBExprTreePtr truth = NewExprToken();
    // The old content moves to a new token while the node itself becomes the "=". Pointers to the
    // node, in its parent or held by the caller as root, therefore stay valid and now lead to the
    // comparison.
    copy->Assign(token);
    copy->Line = token.Line;
    copy->Column = token.Column;
    copy->SourceExpr = token.SourceExpr;
    truth->Kind = KXDB_EXPR_CONSTANT;
    truth->Text = "TRUE";
    truth->Line = token.Line;
    truth->Column = token.Column;
    truth->QueryManager = token.QueryManager;
    SetType(*truth, et::Boolean, 2);
    truth->Data[0] = 1;

    // What described the old value has to go, or the "=" would still look like a column, a
    // parameter or a NULL to code that tests these fields.
    token.Kind = KXDB_EXPR_BINARY;
    token.Code = ec::Equal;
    // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
    token.Text = std::string("=");
    token.ColumnName.clear();
    token.TableName.clear();
    token.FieldNo = 0;
    token.SourceTable = nullptr;
    token.IsParam = false;
    token.IsNull = false;
    token.SourceExpr = nullptr;
    SetType(token, et::Boolean, 2);
    token.Args.clear();
    copy->Parent = &token;
    truth->Parent = &token;
    // release() hands both new tokens to the tree through its raw links. Until this point the
    // smart pointers free them if something raises.
    token.Left = copy.release();
    token.Right = truth.release();
}

// Finds the common type of arguments that can each become the result. "first" skips leading
// arguments that are merely tested, such as the condition of IF. A list made up of NULLs alone is
// an error, as it would give the result no type.
void TKXDBExprVerifier::CheckResultList(const std::string& name, TKXDBExprToken& node, std::size_t first,
                                        const Flags& flags) const {
    const std::size_t n = node.Args.size();
    if (first >= n) return;
    bool allNull = true;
    for (std::size_t i = first; i < n; ++i)
        if (node.Args[i] && !node.Args[i]->IsNull) allNull = false;
    if (allNull)
        RaiseErrorAtToken(*node.Args[first],
                          "At least one of the " + name + " expression " + "arguments must be a non-NULL value");
    // Neighbours are compared pair by pair, so a mismatch is reported for the first pair that does
    // not fit. A literal converted to a date in one pair serves as a date in the next. Untyped
    // arguments pass here even when flags would not allow them.
    for (std::size_t i = first; i + 1 < n; ++i) {
        TKXDBExprToken& a = *node.Args[i];
        TKXDBExprToken& b = *node.Args[i + 1];
        CoerceDateTimeConstant(a, b);
        CoerceDateTimeConstant(b, a);
        CheckAssignment(a, b, flags.InferParams, true);
    }
    // The result starts with the first argument's attributes and takes over all attributes of a
    // later one that is larger or has a higher scale. Integer (4 bytes) followed by Float (8
    // bytes) gives Float, and strings of sizes 11 and 31 give 31. At equal size and scale the
    // earlier argument wins.
    TakeType(node, *node.Args[first]);
    for (std::size_t i = first + 1; i < n; ++i) {
        const TKXDBExprToken& a = *node.Args[i];
        if (a.DataSize > node.DataSize || a.Scale > node.Scale) TakeType(node, a);
    }
    MakeBooleanCondition(node, flags.Conditions);
}

void TKXDBExprVerifier::Verify(TKXDBExprToken* root, bool conditions, bool allowUntyped, bool inferParams) {
    Flags f;
    f.Conditions = conditions;
    f.AllowUntyped = allowUntyped;
    f.InferParams = inferParams;
    VerifyToken(root, nullptr, f);
}

// Sets Parent before anything else, since MakeBooleanCondition decides by it, and then dispatches
// by kind. Null links are accepted, so optional arguments need no test before the call.
void TKXDBExprVerifier::VerifyToken(TKXDBExprToken* token, TKXDBExprToken* parent, const Flags& flags) {
    // The recursion is as deep as the expression is nested, so the remaining stack is checked at
    // each level before going further down.
    CheckStackRoom(KXDB_INTERNALLIMIT, "expression");
    if (!token) return;
    token->Parent = parent;
    switch (token->Kind) {
        case KXDB_EXPR_UNARY: {
            VerifyToken(token->Left, token, flags);
            // Taken after the walk, when the operand may have been rewritten into a condition. The
            // rewrite happens inside the same token, so the link still holds. A unary node must
            // have its operand.
            TKXDBExprToken& operand = *token->Left;
            if (token->Code == ec::Not) {
                // NOT takes nothing but a Boolean. With conditions on, a SmallInt operand has
                // already become "operand = TRUE" and passes; with conditions off it is refused.
                CheckTokenType(operand, MakeTypeSet({et::Boolean}), flags.AllowUntyped, kPlain);
                SetType(*token, et::Boolean, 2);
            } else {
                CheckNumericType(operand, flags.AllowUntyped);
                SetType(*token, UnaryResultType(token->Code, operand.DataType), operand.DataSize,
                        UnaryResultSubtype(token->Code, operand.SubType), operand.Scale);
            }
            break;
        }
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE:
            VerifyBinary(*token, flags);
            break;
        case KXDB_EXPR_EXTBINARY:
            VerifyExtended(*token, flags);
            break;
        case KXDB_EXPR_COLUMN:
            // "*" names no single column and is not resolved. The resolver has to fill in the
            // column's type before the next step, which picks its cases by that type.
            if (token->ColumnName != "*" && ColumnResolver) {
                if (!ColumnResolver(*token)) RaiseExpectedKind(*token, KXDB_KINDMASK_COLUMN);
                MakeBooleanCondition(*token, flags.Conditions);
            }
            break;
        case KXDB_EXPR_CONSTANT:
            MakeBooleanCondition(*token, flags.Conditions);
            break;
        case KXDB_EXPR_FUNCTION:
            VerifyFunction(*token, flags);
            break;
        default:
            break;
    }
}

// The order matters: children first, then literals facing dates, then the type check, and the
// result type last, because each step reads types that the one before may have changed. Both
// operands must be present.
void TKXDBExprVerifier::VerifyBinary(TKXDBExprToken& token, const Flags& flags) {
    VerifyToken(token.Left, &token, flags);
    VerifyToken(token.Right, &token, flags);
    TKXDBExprToken& l = *token.Left;
    TKXDBExprToken& r = *token.Right;
    CoerceDateTimeConstant(l, r);
    CoerceDateTimeConstant(r, l);
    CheckOperandTypes(token.Code, l, flags.InferParams, flags.AllowUntyped, r);
    // If an untyped operand was let through an arithmetic operator, neither rule order matches and
    // the node stays untyped with size 0. Comparisons, AND and OR are Boolean in any case.
    const std::uint8_t type = BinaryResultType(token.Code, l.DataType, r.DataType);
    const std::uint8_t sub = BinaryResultSubtype(token.Code, l, r);
    const bool textual = (l.DataType == et::String || l.DataType == et::Blob) &&
                         (r.DataType == et::String || r.DataType == et::Blob);
    if (token.Code == ec::Add && textual) {
        // Each size includes a terminator and the result needs one, so one is taken off: 11 and 21
        // give 31, room for 10 + 20 characters. The sum is made in 64 bits because two large sizes
        // could overflow 32.
        SetType(token, type, static_cast<std::int64_t>(l.DataSize) + r.DataSize - 1, sub);
    } else if (type == et::String) {
        SetType(token, type, std::max(l.DataSize, r.DataSize), sub);
    } else if (type == et::BCD) {
        // The larger scale wins, so scales 2 and 4 give 4. The size of a BCD value does not depend
        // on its scale.
        SetType(token, type, 34, sub, std::max(l.Scale, r.Scale));
    } else {
        SetType(token, type, SizeOfType(type), sub);
    }
}

// The first argument is the value under test and the rest are what it is tested against. The
// result is Boolean already, so the node needs no rewrite into a condition.
void TKXDBExprVerifier::VerifyExtended(TKXDBExprToken& token, const Flags& flags) {
    for (auto* a : token.Args) VerifyToken(a, &token, flags);
    TKXDBExprToken* value = token.GetArg(0);
    if (!value) return;
    if (token.Code == ec::Like || token.Code == ec::NotLike) {
        TKXDBExprToken* pattern = token.GetArg(1);
        // Types are exchanged between value and pattern alone. A further argument has to bring its
        // own type, or pass as untyped where that is allowed.
        if (flags.InferParams && pattern) InferParameterTypes(*value, *pattern);
        for (auto* a : token.Args)
            if (a) CheckStringType(*a, flags.AllowUntyped);
    } else {
        // Each further argument is held against the value by the rules of "=". If one of them is a
        // date and the value a text literal, the value itself is converted, and the arguments
        // after it are compared with the date.
        for (std::size_t i = 1; i < token.Args.size(); ++i) {
            TKXDBExprToken* other = token.Args[i];
            if (!other) continue;
            CoerceDateTimeConstant(*value, *other);
            CoerceDateTimeConstant(*other, *value);
            CheckOperandTypes(ec::Equal, *value, flags.InferParams, flags.AllowUntyped, *other);
        }
    }
    SetType(token, et::Boolean, 2);
}

// The arguments are verified first, so their types are known below. Most cases then follow one
// order: give untyped parameters a default, check the arguments, set the result type.
void TKXDBExprVerifier::VerifyFunction(TKXDBExprToken& token, const Flags& flags) {
    for (auto* a : token.Args) VerifyToken(a, &token, flags);
    const bool untyped = flags.AllowUntyped;
    TKXDBExprToken* a0 = token.GetArg(0);
    TKXDBExprToken* a1 = token.GetArg(1);
    TKXDBExprToken* a2 = token.GetArg(2);
    // Turns a missing required argument into an error at the function itself. The dereference
    // depends on the raise not returning. Optional arguments are tested with a plain "if" instead.
    auto need = [&](TKXDBExprToken* a) -> TKXDBExprToken& {
        if (!a) RaiseErrorAtToken(token, "Missing argument");
        return *a;
    };
    // Result "as UPPER": the argument's type and subtype (a BLOB gives a memo)
    // and its size.
    auto likeUpper = [&](const TKXDBExprToken& from) {
        SetType(token, from.DataType, from.DataSize, from.DataType == et::Blob ? et::Memo : from.SubType);
    };
    // Small types are widened so that a total over many rows has room: SmallInt and Word become
    // Integer, and Integer becomes LargeInt. The other types keep all their attributes, so AVG,
    // which shares this rule, gives a Date for a Date column.
    auto sumResult = [&](const TKXDBExprToken& a) {
        if (a.DataType == et::SmallInt || a.DataType == et::Word) {
            SetType(token, et::Integer, 4);
        } else if (a.DataType == et::Integer) {
            SetType(token, et::LargeInt, 8);
        } else if (a.DataType != et::Untyped) {
            TakeType(token, a);
        } else {
            SetType(token, et::Float, 8);
        }
    };
    const std::uint8_t code = token.Code;
    switch (code) {
        case ec::Sum:
        case ec::RunSum:
            CheckNumericType(need(a0), untyped);
            sumResult(*a0);
            break;
        // The argument is not checked, as counting works for any type and also for "*".
        case ec::Count:
            SetType(token, et::Integer, 4);
            break;
        case ec::Min:
        case ec::Max:
            CheckComparableType(need(a0), untyped);
            if (a0->DataType == et::Untyped) {
                SetType(token, et::Float, 8);
            } else {
                // The smallest or largest value of an AutoInc column is an ordinary number, so
                // that subtype is dropped while the others are kept.
                SetType(token, a0->DataType, a0->DataSize, a0->SubType == et::AutoInc ? et::Plain : a0->SubType,
                        a0->Scale);
            }
            break;
        case ec::Avg:
            CheckAverageType(need(a0), untyped);
            sumResult(*a0);
            break;
        case ec::StdDev:
            CheckNumericType(need(a0), untyped);
            SetType(token, et::Float, 8);
            break;
        case ec::List:
            for (auto* a : token.Args)
                if (a) CheckStringType(*a, untyped);
            SetType(token, et::Blob, 8, et::Memo);
            break;
        case ec::Upper:
        case ec::Lower:
            DefaultParam(a0, et::String, 512);
            CheckStringType(need(a0), untyped);
            likeUpper(*a0);
            break;
        case ec::Substring:
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::Integer, 4);
            DefaultParam(a2, et::Integer, 4);
            CheckStringType(need(a0), untyped);
            CheckIntegerType(need(a1), untyped);
            if (a2) CheckIntegerType(*a2, untyped);
            likeUpper(*a0);
            break;
        case ec::Replace:
            for (auto* a : token.Args) DefaultParam(a, et::String, 512);
            CheckStringType(need(a0), untyped);
            CheckStringType(need(a1), untyped);
            CheckStringType(need(a2), untyped);
            // The result follows the third argument, not the first.
            SetType(token, a2->DataType, a2->DataSize, a2->SubType);
            break;
        case ec::Pos:
        case ec::Occurs:
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::String, 512);
            CheckStringType(need(a0), untyped);
            CheckStringType(need(a1), untyped);
            SetType(token, et::Integer, 4);
            break;
        case ec::LTrim:
        case ec::RTrim:
        case ec::AllTrim:
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::String, 512);
            CheckStringType(need(a0), untyped);
            CheckStringType(need(a1), untyped);
            // The trims have their text in the second argument, so the result takes its type and
            // size from there.
            likeUpper(*a1);
            break;
        case ec::Length:
            DefaultParam(a0, et::String, 512);
            CheckStringType(need(a0), untyped);
            SetType(token, et::Integer, 4);
            break;
        case ec::Left:
        case ec::Right:
        case ec::Repeat: {
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::Integer, 4);
            CheckStringType(need(a0), untyped);
            CheckIntegerType(need(a1), untyped);
            // The source's size is enough for LEFT and RIGHT, since a part is never longer than
            // the whole. REPEAT keeps it too when its count is not a constant.
            likeUpper(*a0);
            std::int64_t count = 0;
            if (code == ec::Repeat && ConstantInteger(a1, count)) {
                // (size - 1) x count + 1, bounded before it can overflow.
                const std::int64_t chars = std::max<std::int64_t>(a0->DataSize - 1, 0);
                const std::int64_t times = std::clamp<std::int64_t>(count, 0, KXDB_MAX_EXPR_STRING_RESULT);
                // A source size of 4 repeated 3 times gives 3 x 3 + 1 = 10. The zero test comes
                // first because the next one divides by chars, and that division finds an
                // oversized product without computing it. A negative count has become 0 and gives
                // size 1.
                const std::int64_t size = chars == 0 ? 1
                                          : times > KXDB_MAX_EXPR_STRING_RESULT / chars
                                              ? KXDB_MAX_EXPR_STRING_RESULT
                                              : chars * times + 1;
                token.DeclareDataSize(SizeBound(size));
            }
            break;
        }
        case ec::Concat:
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::String, 512);
            CheckStringType(need(a0), untyped);
            CheckStringType(need(a1), untyped);
            // Typed and sized by the same rules as "+" on text, so CONCAT of a string and a memo
            // is a memo.
            SetType(token, BinaryResultType(ec::Add, a0->DataType, a1->DataType),
                    static_cast<std::int64_t>(a0->DataSize) + a1->DataSize - 1,
                    BinaryResultSubtype(ec::Add, *a0, *a1));
            break;
        case ec::Cast:
            // A parameter or a NULL constant says nothing reliable about the source type, so
            // neither is checked. The type arguments still are.
            if (!need(a0).IsParam && !(a0->Kind == KXDB_EXPR_CONSTANT && a0->IsNull))
                CheckCastSource(*a0, token, untyped);
            CheckTypeArguments(token);
            MakeBooleanCondition(token, flags.Conditions);
            break;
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
            TKXDBExprToken& a = need(a0);
            if (a.DataType == et::String) {
                // Date, else time, else timestamp; a column has no value yet and
                // always fails.
                bool converted = false;
                // The order decides how a literal is read, as the loop stops at the first type
                // that accepts it. Later tries work on the same buffer, so a failed conversion has
                // to leave the text unchanged.
                for (std::uint8_t t : {et::Date, et::Time, et::Timestamp}) {
                    if (a.Kind == KXDB_EXPR_CONSTANT && !a.IsNull &&
                        SQLTextToDateTimeValue(a.Data.get(), a.DataCapacity, t)) {
                        SetType(a, t, SizeOfType(t));
                        converted = true;
                        break;
                    }
                }
                if (!converted) RaiseExpectedType(a, kDateTimes, kPlain);
            }
            DefaultParam(&a, et::Timestamp, 8);
            CheckDateTimeType(a, untyped);
            SetType(token, et::Integer, 4);
            break;
        }
        case ec::YearsFromMSecs:
        case ec::DaysFromMSecs:
        case ec::HoursFromMSecs:
        case ec::MinsFromMSecs:
        case ec::SecsFromMSecs:
        case ec::MSecsFromMSecs:
            DefaultParam(a0, et::LargeInt, 8);
            CheckNumericType(need(a0), untyped);
            SetType(token, et::Integer, 4);
            break;
        case ec::If:
            CheckConditionType(need(a0), untyped);
            // The condition at position 0 has been checked above and takes no part in the result
            // type; that comes from the arguments from position 1 on.
            CheckResultList("IF", token, 1, flags);
            break;
        case ec::Coalesce:
            CheckResultList("COALESCE", token, 0, flags);
            break;
        case ec::IfNull:
            // As with IF, the tested first argument is left out, so its type does not have to fit
            // the others.
            CheckResultList("IFNULL", token, 1, flags);
            break;
        case ec::Abs:
            DefaultParam(a0, et::Float, 8);
            CheckNumericType(need(a0), untyped);
            TakeType(token, *a0);
            break;
        case ec::Round:
        case ec::Truncate:
            DefaultParam(a0, et::Float, 8);
            DefaultParam(a1, et::Integer, 4);
            CheckNumericType(need(a0), untyped);
            if (a1) CheckIntegerType(*a1, untyped);
            TakeType(token, *a0);
            break;
        case ec::Mod: {
            CheckIntegerType(need(a0), untyped);
            CheckIntegerType(need(a1), untyped);
            CheckOperandTypes(ec::Mod, *a0, flags.InferParams, untyped, *a1);
            const std::uint8_t t = BinaryResultType(ec::Mod, a0->DataType, a1->DataType);
            // Integer for two operands of the smaller whole types, LargeInt as soon as one operand
            // is LargeInt; the size follows the type.
            SetType(token, t, SizeOfType(t));
            break;
        }
        case ec::ACos: case ec::ASin: case ec::ATan: case ec::Cos: case ec::Cot: case ec::Degrees:
        case ec::Exp: case ec::Log: case ec::Log10: case ec::Radians: case ec::Sin: case ec::Sqrt:
        case ec::Tan:
            DefaultParam(a0, et::Float, 8);
            CheckNumericType(need(a0), untyped);
            SetType(token, et::Float, 8);
            break;
        case ec::ATan2:
        case ec::Power:
            DefaultParam(a0, et::Float, 8);
            DefaultParam(a1, et::Float, 8);
            CheckNumericType(need(a0), untyped);
            CheckNumericType(need(a1), untyped);
            SetType(token, et::Float, 8);
            break;
        case ec::Ceiling:
        case ec::Floor:
            DefaultParam(a0, et::Float, 8);
            CheckNumericType(need(a0), untyped);
            SetType(token, et::LargeInt, 8);
            break;
        case ec::Pi:
            SetType(token, et::Float, 8);
            break;
        case ec::Rand:
            DefaultParam(a0, et::Integer, 4);
            if (a0) CheckIntegerType(*a0, untyped);
            SetType(token, et::Float, 8);
            break;
        case ec::Sign:
            DefaultParam(a0, et::Float, 8);
            CheckNumericType(need(a0), untyped);
            SetType(token, et::Integer, 4);
            break;
        case ec::TextSearch:
        case ec::TextOccurs:
            DefaultParam(a0, et::String, 512);
            DefaultParam(a1, et::String, 512);
            CheckStringType(need(a0), untyped);
            CheckStringType(need(a1), untyped);
            // The second argument must be a column itself; a string constant or an expression of
            // the right type is refused.
            ExpectColumnName(*a1);
            if (code == ec::TextSearch) {
                SetType(token, et::Boolean, 2);
                MakeBooleanCondition(token, flags.Conditions);
            } else {
                SetType(token, et::Integer, 4);
            }
            break;
        case ec::LastAutoInc:
        case ec::IdentCurrent:
            DefaultParam(a0, et::String, 512);
            CheckStringType(need(a0), untyped);
            ExpectConstant(*a0);
            // The table is looked up here by name, which is why the argument has to be a constant.
            // A token that already has its source table keeps it, so verifying a tree again does
            // not create a second one.
            if (!token.SourceTable && CreateSourceTable) token.SourceTable = CreateSourceTable(a0->StringValue());
            SetType(token, et::Integer, 4);
            break;
        case ec::CustomFunction: {
            const TKXDBFunctionDefinition* def = FindFunction ? FindFunction(token.Text) : FindEngineFunction(token.Text);
            if (!def) RaiseExpectedKind(token, 1u << KXDB_EXPR_FUNCTION);
            // Each argument is checked as if assigned to its declared parameter. The temporary
            // token plays the parameter and borrows the argument's text and position, so that an
            // error about it still points into the expression. The loop ends with the shorter of
            // the two lists.
            for (std::size_t i = 0; i < token.Args.size() && i < def->Params.size(); ++i) {
                TKXDBExprTreePtr target = NewExprToken();
                target->Text = token.Args[i]->Text;
                target->Line = token.Args[i]->Line;
                target->Column = token.Args[i]->Column;
                target->DataType = def->Params[i].DataType;
                target->SubType = def->Params[i].SubType;
                CheckAssignment(*target, *token.Args[i], flags.InferParams, untyped);
            }
            SetType(token, def->ResultType,
                    static_cast<std::int32_t>(et::ValueBufferSize(def->ResultType, def->ResultSubType)),
                    def->ResultSubType);
            MakeBooleanCondition(token, flags.Conditions);
            break;
        }
        case ec::CurrentDate:
            SetType(token, et::Date, 4);
            break;
        case ec::CurrentTime:
            SetType(token, et::Time, 4);
            break;
        case ec::CurrentTimestamp:
            SetType(token, et::Timestamp, 8);
            break;
        case ec::CurrentGuid:
            SetType(token, et::String, 39);
            break;
        case ec::NullIf: {
            // The scratch boolean for the evaluator goes in before the node may
            // be rewritten into a condition, so the NULLIF node keeps it.
            Flags listFlags = flags;
            listFlags.Conditions = false;
            CheckResultList("NULLIF", token, 0, listFlags);
            TKXDBExprTreePtr scratch = NewExprToken();
            scratch->Kind = KXDB_EXPR_CONSTANT;
            SetType(*scratch, et::Boolean, 2);
            scratch->Line = token.Line;
            scratch->Column = token.Column;
            // The scratch token always sits in the third position. Args holds raw pointers, so
            // whatever is in that slot is freed before the new token is handed over.
            if (token.Args.size() < 3) token.Args.resize(3, nullptr);
            ExprFreeTree(token.Args[2]);
            token.Args[2] = scratch.release();
            MakeBooleanCondition(token, flags.Conditions);
            break;
        }
        case ec::Case: {
            // The result type is that of the THEN list in argument 1, which CheckResultList has
            // already worked out while the arguments were verified.
            TKXDBExprToken& thens = need(a1);
            TakeType(token, thens);
            break;
        }
        case ec::WhenList:
            // Conditions are checked one by one, as they need not share a type. The list node
            // itself gets no type here.
            for (auto* a : token.Args)
                if (a) CheckConditionType(*a, untyped);
            break;
        case ec::ThenList:
            CheckResultList("CASE..THEN", token, 0, flags);
            break;
        default:
            break;
    }
}

}  // namespace kxdb
