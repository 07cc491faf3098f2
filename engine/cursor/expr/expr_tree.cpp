/*
 * Works on whole expression trees: it turns a parsed tree into one suited to evaluation, answers
 * questions about a tree, joins and rearranges trees, and converts them to and from bytes and SQL
 * text. Preparation returns a new tree in which most parts that use no column are evaluated once
 * and become constants, and patterns ending in wildcards become prefix comparisons. The source
 * tree keeps its shape, but folding evaluates its subtrees in place, so their stored values
 * change. Saving and loading share one fixed token order and depend on it. A new token stays in a
 * TKXDBExprTreePtr until it is linked under a parent, so an error midway frees what was built so
 * far.
 */
#include "engine/cursor/expr/expr_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/base/text_utils.h"
#include "engine/base/errors.h"
#include "engine/base/stack_room.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

// Relies on the six comparison codes being contiguous, 3 (Equal) to 8 (LessEqual).
bool IsComparisonCode(std::uint8_t code) {
    return code >= ec::Equal && code <= ec::LessEqual;
}

// Relies on the ten EXTRACT codes being contiguous, 51 to 60; ExtractPartWord indexes its table by
// the same range.
bool IsExtractCode(std::uint8_t code) {
    return code >= ec::ExtractYear && code <= ec::ExtractMSecond;
}

// Walks operands before arguments and answers whether `match` holds for a
// token; `descend` says whether the children of a token are searched.
template <typename Match, typename Descend>
bool AnyToken(const TKXDBExprToken* t, Match match, Descend descend) {
    // An empty subtree never matches, so callers may pass absent operands and empty argument slots
    // directly.
    if (!t) return false;
    CheckStackRoom(KXDB_INTERNALLIMIT, "expression");
    // The token itself is tested before `descend` is asked, so a token whose children are skipped
    // can still be the match.
    if (match(*t)) return true;
    if (!descend(*t)) return false;
    if (AnyToken(t->Left, match, descend)) return true;
    if (AnyToken(t->Right, match, descend)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (AnyToken(a, match, descend)) return true;
    return false;
}

constexpr auto kAlways = [](const TKXDBExprToken&) { return true; };

// Quoted SQL string text of a value, for the Text of rewritten constants.
std::string QuotedText(const std::string& value) {
    // Quotes inside the value are doubled, so O'Neil becomes 'O''Neil' and still reads as one SQL
    // literal.
    std::string out = "'";
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

// A Boolean value takes two bytes here, the truth value in the first and zero in the second.
// IsNull keeps its default of false.
TKXDBExprTreePtr MakeBooleanConstant(bool value) {
    TKXDBExprTreePtr t = NewExprToken();
    t->Kind = KXDB_EXPR_CONSTANT;
    t->Text = value ? "TRUE" : "FALSE";
    t->DataType = et::Boolean;
    t->SetDataSize(2);
    t->Data[0] = value ? 1 : 0;
    t->Data[1] = 0;
    return t;
}

// A copy of one token without its operands and arguments (an argument list
// of the same length, all slots empty).
TKXDBExprTreePtr CopyNode(const TKXDBExprToken& t) {
    TKXDBExprTreePtr copy = NewExprToken();
    copy->Assign(t);
    // The copy must not point at the source's children: its handle frees everything linked below
    // it, which would free parts of the source tree. Callers fill the empty slots with prepared
    // copies.
    copy->Left = nullptr;
    copy->Right = nullptr;
    copy->Args.assign(t.Args.size(), nullptr);
    copy->Line = t.Line;
    copy->Column = t.Column;
    return copy;
}

// Whether converting `value` to (type, scale) and back gives the same value.
bool ConvertsExactly(const TKXDBExprToken& value, std::uint8_t type, const std::uint8_t* converted) {
    // The round trip finds lost digits that the converter does not report as clamped: a 2.5 that
    // comes back from an integer type as 2 or 3 differs from the original. A value too large for
    // the 64-byte buffer counts as not exact.
    std::uint8_t back[64] = {};
    if (value.DataSize < 0 || value.DataSize > static_cast<std::int32_t>(sizeof back)) return false;
    std::uint8_t clamped = 0;
    ConvertExprValue(type, converted, value.DataType, value.Scale, back, clamped);
    return clamped == 0 && value.ValueEquals(back, value.DataSize);
}

// Builds the prepared copy of one tree for one set of options. It lives only for a single
// ExprPrepareForEvaluation call and holds the column reader by reference.
class Preparer {
public:
    Preparer(TKXDBLocaleID locale, bool caseInsensitive, bool noPartialCompare,
             const TKXDBExprColumnReader& reader)
        : locale_(locale), caseOption_(caseInsensitive), noPartial_(noPartialCompare), reader_(reader) {}

    // Recurses once per level of the tree: the rewrites of single tokens
    // (comparisons, LIKE, lists and ranges, folding) are functions of their
    // own, kept out of this frame, so that the deepest tree the parser
    // accepts is prepared on an ordinary thread's stack in every build.
    TKXDBExprTreePtr Prepare(TKXDBExprToken* t) {
        if (!t) return nullptr;
        CheckStackRoom(KXDB_INTERNALLIMIT, "expression");
        switch (t->Kind) {
            case KXDB_EXPR_UNARY:
                // Pairing the token with itself means its value keeps its own type: the types are
                // equal, so ExprFoldToConstant converts nothing.
                if (!ExprReferencesColumn(t->Left)) return Fold(*t, *t);
                {
                    TKXDBExprTreePtr copy = CopyNode(*t);
                    // Ownership moves into the copy only when the child is complete. If Prepare
                    // raises an error, the copy is freed with this slot still empty.
                    copy->Left = Prepare(t->Left).release();
                    return copy;
                }
            case KXDB_EXPR_BINARY:
                if (IsComparisonCode(t->Code)) return PrepareComparison(*t);
                {
                    TKXDBExprTreePtr copy = CopyNode(*t);
                    // Operands of arithmetic and of AND/OR are each folded to their own type,
                    // since neither side dictates the type of the other. In Qty * (2 + 3) the
                    // right side becomes the constant 5.
                    copy->Left = PrepareOrFold(t->Left, t->Left).release();
                    copy->Right = PrepareOrFold(t->Right, t->Right).release();
                    return copy;
                }
            case KXDB_EXPR_COMPARE: {
                // Already prepared: the operands are prepared again, the
                // rewrite stays as it is.
                TKXDBExprTreePtr copy = CopyNode(*t);
                copy->Left = Prepare(t->Left).release();
                // The right operand is folded to the type of the left one, as in
                // PrepareComparison. CompareLength and CaseInsensitive are left as the earlier
                // preparation set them.
                copy->Right = PrepareOrFold(t->Left, t->Right).release();
                return copy;
            }
            case KXDB_EXPR_EXTBINARY:
                if (t->Code == ec::Like || t->Code == ec::NotLike) return PrepareLike(*t);
                if (t->Code == ec::InSelect || t->Code == ec::NotInSelect) {
                    TKXDBExprTreePtr copy = CopyNode(*t);
                    for (std::size_t i = 0; i < t->Args.size(); ++i) copy->Args[i] = Prepare(t->Args[i]).release();
                    return copy;
                }
                return PrepareListOrRange(*t);
            case KXDB_EXPR_COLUMN:
            case KXDB_EXPR_CONSTANT:
                return CopyNode(*t);
            case KXDB_EXPR_FUNCTION: {
                TKXDBExprTreePtr copy = CopyNode(*t);
                for (std::size_t i = 0; i < t->Args.size(); ++i) {
                    TKXDBExprToken* a = t->Args[i];
                    // The WHEN and THEN lists of CASE are never replaced by a
                    // constant: CASE reads their items.
                    bool list = a && a->Kind == KXDB_EXPR_FUNCTION &&
                                (a->Code == ec::WhenList || a->Code == ec::ThenList);
                    copy->Args[i] = (list ? Prepare(a) : PrepareOrFold(a, a)).release();
                }
                return copy;
            }
            default:
                return nullptr;
        }
    }

    // Evaluates without a row, so `subtree` must not reference a column. `paired` supplies the
    // type the constant should have.
    [[gnu::noinline]] TKXDBExprTreePtr Fold(const TKXDBExprToken& paired, TKXDBExprToken& subtree) {
        return ExprFoldToConstant(paired, subtree, nullptr, locale_, reader_);
    }

private:
    // Whether the subtree asks a table for its last auto-increment value:
    // that value changes as rows are added, so it is read at evaluation.
    static bool AsksTable(const TKXDBExprToken* t) {
        if (t == nullptr) return false;
        if (t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::LastAutoInc || t->Code == ec::IdentCurrent)) return true;
        if (AsksTable(t->Left) || AsksTable(t->Right)) return true;
        for (const TKXDBExprToken* a : t->Args)
            if (AsksTable(a)) return true;
        return false;
    }

    // Prepared when it references a column, otherwise folded to `paired`'s type.
    TKXDBExprTreePtr PrepareOrFold(const TKXDBExprToken* paired, TKXDBExprToken* t) {
        if (!t) return nullptr;
        // Either condition rules out folding: a column needs a row, and an auto-increment value
        // may change between evaluations. Prepare still folds column-free parts further down where
        // it can.
        if (ExprReferencesColumn(t) || AsksTable(t)) return Prepare(t);
        // With no paired token the subtree is its own pair and keeps its type.
        return Fold(paired ? *paired : *t, *t);
    }

    // The first side must be UPPER or LOWER applied directly to a column, the second may apply the
    // same function to anything. UPPER(Name) = UPPER('smith') qualifies; UPPER(Name) =
    // LOWER('smith') does not.
    static bool SameCaseFunction(const TKXDBExprToken* a, const TKXDBExprToken* b) {
        return IsCaseFunctionOfColumn(a) && IsCaseFunction(b) && a->Code == b->Code;
    }

    // Prepares both sides, then decides whether = or <> with a string constant needs a compare
    // token. That is so when case is ignored or the constant ends in '*'. Other comparisons stay
    // binary tokens.
    [[gnu::noinline]] TKXDBExprTreePtr PrepareComparison(TKXDBExprToken& t) {
        TKXDBExprTreePtr copy = CopyNode(t);
        if (SameCaseFunction(t.Left, t.Right)) copy->CaseInsensitive = true;
        copy->Left = Prepare(t.Left).release();
        // Folding to the left operand's type converts a constant once here instead of for each
        // row, provided that type holds the value exactly.
        copy->Right = PrepareOrFold(t.Left, t.Right).release();
        TKXDBExprToken* right = copy->Right;
        if ((t.Code != ec::Equal && t.Code != ec::NotEqual) || !right || right->Kind != KXDB_EXPR_CONSTANT ||
            right->DataType != et::String)
            return copy;
        // The text is copied out because `right` is modified or freed below. NULL is treated as
        // empty text, which is no prefix pattern.
        const std::string text = right->IsNull ? std::string() : right->StringValue();
        const bool prefix = IsPrefixPattern(text, '*', '\0');
        if (!caseOption_ && !prefix) return copy;
        copy->Kind = KXDB_EXPR_COMPARE;
        // The case-insensitive flag of UPPER/LOWER pairs stays: comparing two
        // case-converted texts ignoring case gives the same answer.
        copy->CaseInsensitive = copy->CaseInsensitive || caseOption_;
        copy->CompareLength = 0;
        // With partial comparison switched off the '*' stays in the constant as an ordinary
        // character and CompareLength stays 0. Otherwise Name = 'Sm*' becomes a comparison with
        // 'Sm' and CompareLength 2.
        if (prefix && !noPartial_) {
            std::size_t n = text.size();
            while (n > 0 && text[n - 1] == '*') --n;
            // Only wildcards were given, so no prefix is left to compare. The call frees both
            // operands, `right` among them, so nothing may use that pointer afterwards.
            if (n == 0) return MakeConstantComparison(std::move(copy));
            SetPrefixConstant(*right, text.substr(0, n));
            copy->CompareLength = static_cast<std::int32_t>(n);
        }
        return copy;
    }

    // Turns a comparison into one whose operands are both TRUE: = is always
    // TRUE and <> always FALSE.
    static TKXDBExprTreePtr MakeConstantComparison(TKXDBExprTreePtr copy) {
        // The prepared operands belong to this copy and are freed before their slots are reused.
        // Code and Text stay, which is what makes TRUE = TRUE true and TRUE <> TRUE false.
        ExprFreeTree(copy->Left);
        ExprFreeTree(copy->Right);
        for (auto& a : copy->Args) ExprFreeTree(a);
        copy->Args.clear();
        copy->Kind = KXDB_EXPR_BINARY;
        copy->CompareLength = 0;
        copy->CaseInsensitive = false;
        copy->Left = MakeBooleanConstant(true).release();
        copy->Right = MakeBooleanConstant(true).release();
        return copy;
    }

    // Replaces the value of a pattern constant by its bare prefix. Text is rewritten along with
    // it, because ExprToText prints a constant from Text and would otherwise still show the
    // wildcards.
    static void SetPrefixConstant(TKXDBExprToken& constant, const std::string& text) {
        constant.SetStringValue(text);
        constant.IsNull = text.empty();
        constant.Text = QuotedText(text);
    }

    // Prepares value, pattern and escape (arguments 0, 1 and 2), then turns a pattern of the form
    // prefix% into an = or <> compare token on the prefix. If a condition for that fails, the
    // prepared LIKE is returned as it is. The noPartial_ option is not consulted: it concerns only
    // '*' in = and <>.
    [[gnu::noinline]] TKXDBExprTreePtr PrepareLike(TKXDBExprToken& t) {
        TKXDBExprTreePtr copy = CopyNode(t);
        TKXDBExprToken* value = t.GetArg(0);
        TKXDBExprToken* pattern = t.GetArg(1);
        TKXDBExprToken* escape = t.GetArg(2);
        if (SameCaseFunction(value, pattern)) copy->CaseInsensitive = true;
        if (value) copy->Args[0] = Prepare(value).release();
        // The pattern is folded to the type of the tested value; the rewrite below needs it to
        // come out as a string constant.
        if (pattern) copy->Args[1] = PrepareOrFold(value, pattern).release();
        if (escape) copy->Args[2] = Prepare(escape).release();
        for (std::size_t i = 3; i < t.Args.size(); ++i) copy->Args[i] = Prepare(t.Args[i]).release();

        char escapeChar = '\0';
        // Only the first byte of the escape argument counts. A missing, NULL or empty one leaves
        // '\0', which means that no character escapes.
        if (TKXDBExprToken* e = copy->GetArg(2)) {
            if (!e->IsNull && e->Data && e->DataSize > 0) escapeChar = static_cast<char>(e->Data[0]);
        }
        TKXDBExprToken* p = copy->GetArg(1);
        // A pattern that depends on a row, is not a string or is NULL has no prefix known at this
        // point.
        if (!p || p->Kind != KXDB_EXPR_CONSTANT || p->DataType != et::String || p->IsNull) return copy;
        const std::string text = p->StringValue();
        // An underscore anywhere keeps the LIKE, even an escaped one: the test looks at the raw
        // text. A pattern with no trailing % also stays a LIKE.
        if (!IsPrefixPattern(text, '%', escapeChar) || text.find('_') != std::string::npos) return copy;

        // Drop the trailing wildcards, then resolve the escapes of what is
        // left: the prefix is compared as plain text.
        std::string prefix;
        // With backslash as the escape, ab\%c%% is collected as ab%c%%. The last literal is c, so
        // literalEnd is 4 and the resize leaves ab%c. An escaped % counts as a literal, which
        // plain trimming of trailing % characters would get wrong.
        std::size_t literalEnd = 0;  // prefix length up to the last literal character
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (escapeChar != '\0' && text[i] == escapeChar && i + 1 < text.size()) {
                prefix += text[++i];
                literalEnd = prefix.size();
            } else {
                prefix += text[i];
                if (text[i] != '%') literalEnd = prefix.size();
            }
        }
        prefix.resize(literalEnd);
        // A pattern of wildcards alone stays a LIKE: it matches every value
        // but NULL, which no constant comparison expresses.
        if (prefix.empty()) return copy;

        // Value and pattern are taken out and their slots cleared first, so that the loop frees
        // only the escape and any further arguments. The two tokens then become the operands of
        // the comparison.
        TKXDBExprToken* newValue = copy->Args[0];
        TKXDBExprToken* newPattern = copy->Args[1];
        copy->Args[0] = nullptr;
        copy->Args[1] = nullptr;
        for (auto& a : copy->Args) ExprFreeTree(a);
        copy->Args.clear();
        copy->Kind = KXDB_EXPR_COMPARE;
        // NOT LIKE becomes <>, so the single compare kind serves both forms.
        copy->Code = t.Code == ec::Like ? ec::Equal : ec::NotEqual;
        copy->Text = t.Code == ec::Like ? "=" : "<>";
        copy->Left = newValue;
        copy->Right = newPattern;
        SetPrefixConstant(*newPattern, prefix);
        // The length is in bytes and matches the constant just stored: 'Sm%' gives the constant
        // 'Sm' and length 2.
        copy->CompareLength = static_cast<std::int32_t>(prefix.size());
        return copy;
    }

    [[gnu::noinline]] TKXDBExprTreePtr PrepareListOrRange(TKXDBExprToken& t) {
        TKXDBExprTreePtr copy = CopyNode(t);
        TKXDBExprToken* tested = t.GetArg(0);
        // One flag covers the whole list or range, so each item must use the same case function as
        // the tested column. UPPER(Name) IN (UPPER('a'), 'b') stays case-sensitive because the
        // second item has no UPPER.
        if (IsCaseFunctionOfColumn(tested) && t.Args.size() > 1) {
            bool all = true;
            for (std::size_t i = 1; i < t.Args.size(); ++i)
                if (!IsCaseFunction(t.Args[i]) || t.Args[i]->Code != tested->Code) all = false;
            if (all) copy->CaseInsensitive = true;
        }
        if (tested) copy->Args[0] = Prepare(tested).release();
        // Items and bounds are folded to the tested value's type, so they are converted once. An
        // item that type cannot hold exactly keeps its own type.
        for (std::size_t i = 1; i < t.Args.size(); ++i) copy->Args[i] = PrepareOrFold(tested, t.Args[i]).release();
        return copy;
    }

    TKXDBLocaleID locale_;
    bool caseOption_;
    bool noPartial_;
    const TKXDBExprColumnReader& reader_;
};

// ---- saved form ------------------------------------------------------------------

[[noreturn]] void DamagedTree() {
    TKXDBErrorItems items;
    items.Message = "expression tree";
    RaiseError(KXDB_FILECORRUPT, items);
}

// Deepest tree the loader accepts: what the parser builds, with room for
// the conditions the engine joins to a parsed tree; deeper nesting in a
// buffer (a damaged one, or one a peer of the remote link sent) is damage.
constexpr int kMaxLoadDepth = KXDB_MAX_EXPR_DEPTH + KXDB_MAX_EXPR_NESTING;

// Writes a subtree in the order token, left, right, arguments, and returns the offset after it.
// The offsets are stored in the tokens themselves, so saving modifies the tree and two threads
// must not save the same one at once.
std::int32_t SaveNode(TKXDBExprToken& t, std::vector<std::uint8_t>& buffer, std::int32_t offset) {
    // Room for this token's record is reserved first, because the record holds the children's
    // offsets and can be written only after them. With a 100-byte record at 0 and two 60-byte
    // operands, the left goes to 100, the right to 160 and the result is 220.
    std::int64_t next = static_cast<std::int64_t>(offset) + t.NodeRecordSize();
    auto place = [&](TKXDBExprToken* child) -> std::int32_t {
        if (next > INT32_MAX) {
            TKXDBErrorItems items;
            items.Message = "expression tree too large";
            RaiseError(KXDB_SQLEXEC, items);
        }
        std::int32_t at = static_cast<std::int32_t>(next);
        next = SaveNode(*child, buffer, at);
        return at;
    };
    // Offset 0 stands for no operand. It cannot be a real child's offset, since the root record
    // lies there.
    t.LeftOffset = t.Left ? place(t.Left) : 0;
    t.RightOffset = t.Right ? place(t.Right) : 0;
    t.ArgsOffset = 0;
    for (std::size_t i = 0; i < t.Args.size(); ++i) {
        if (!t.Args[i]) {
            // A record only says how many arguments follow: an empty slot
            // cannot be written.
            TKXDBErrorItems items;
            items.Message = "Expression with an empty argument cannot be saved";
            RaiseError(KXDB_SQLEXEC, items);
        }
        std::int32_t at = place(t.Args[i]);
        // Only the first argument's offset is recorded; the others follow it directly, one subtree
        // after another.
        if (i == 0) t.ArgsOffset = at;
    }
    t.WriteNodeRecord(buffer, offset);
    return static_cast<std::int32_t>(next);
}

// `offset` is a running cursor through the buffer, moved on by each record read. Stored offsets
// serve only to tell whether a child exists, so the reading order here must match the writing
// order of SaveNode exactly. Parent links are not set.
TKXDBExprTreePtr LoadNode(const std::vector<std::uint8_t>& buffer, std::int32_t& offset, int depth) {
    if (depth > kMaxLoadDepth) DamagedTree();
    TKXDBExprTreePtr t = NewExprToken();
    offset = t->ReadNodeRecord(buffer, offset);
    if (t->LeftOffset != 0) t->Left = LoadNode(buffer, offset, depth + 1).release();
    if (t->RightOffset != 0) t->Right = LoadNode(buffer, offset, depth + 1).release();
    if (!t->Args.empty()) {
        // The record announces arguments but gives no place for them, which SaveNode never writes.
        if (t->ArgsOffset == 0) DamagedTree();
        // The record has already sized the list. Slots not yet loaded are empty, so an error in a
        // later argument frees the partial tree correctly.
        for (auto& a : t->Args) a = LoadNode(buffer, offset, depth + 1).release();
    }
    return t;
}

// Changes Kind in place on each token, children first. The walk itself does not look at Kind, so
// it works with either numbering.
template <typename Map>
void MapKinds(TKXDBExprToken* t, Map map) {
    if (!t) return;
    MapKinds(t->Left, map);
    MapKinds(t->Right, map);
    for (TKXDBExprToken* a : t->Args) MapKinds(a, map);
    t->Kind = map(t->Kind);
}

// The word order must follow the codes: ExtractWeek is 53, index 2, "WEEK". The code must have
// passed IsExtractCode, as the index is not checked here.
const char* ExtractPartWord(std::uint8_t code) {
    static const char* const words[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK",
                                        "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};
    return words[code - ec::ExtractYear];
}

}  // namespace

// ---- preparation and folding ------------------------------------------------------

TKXDBExprTreePtr ExprPrepareForEvaluation(TKXDBExprToken* tree, TKXDBLocaleID localeID, bool caseInsensitive,
                                          bool noPartialCompare, const TKXDBExprColumnReader& reader) {
    // The caller owns the returned tree, which shares no tokens with the source. An empty source
    // gives an empty result.
    Preparer p(localeID, caseInsensitive, noPartialCompare, reader);
    return p.Prepare(tree);
}

// Evaluates the subtree and returns its value as a new constant, converted to the type of `paired`
// if that loses nothing. `row` may be null only when the subtree references no column. The subtree
// stays with the caller but keeps the value computed here.
TKXDBExprTreePtr ExprFoldToConstant(const TKXDBExprToken& paired, TKXDBExprToken& subtree, const void* row,
                                    TKXDBLocaleID localeID, const TKXDBExprColumnReader& reader) {
    TKXDBExprTreePtr c = NewExprToken();
    c->Kind = KXDB_EXPR_CONSTANT;
    // A folded expression keeps its source text: 1 + 2 has the value 3 but still prints as 1 + 2.
    c->Text = subtree.Kind == KXDB_EXPR_CONSTANT ? subtree.Text : ExprToText(&subtree);
    c->Line = subtree.Line;
    c->Column = subtree.Column;
    c->IsParam = subtree.Kind == KXDB_EXPR_CONSTANT && subtree.IsParam;
    // The evaluator leaves its result in the subtree's own value fields, from which AssignValue
    // takes it; the order of the two calls matters.
    ExprEvaluate(subtree, row, localeID, reader);
    c->AssignValue(subtree);
    c->Clamped = false;

    // Strings are never converted, so a string compared with a number keeps its type here. NULL
    // has no value to convert.
    if (c->DataType == et::String || c->DataType == paired.DataType || c->IsNull) return c;
    if (paired.DataType == et::Untyped) return c;

    // Value buffers of the numeric and date types are at most 34 bytes; a
    // longer value (a memo or BLOB parameter) has nothing to convert to.
    std::uint8_t converted[64] = {};
    if (c->DataSize < 0 || c->DataSize > static_cast<std::int32_t>(sizeof converted)) return c;
    std::uint8_t clamped = 0;
    ConvertExprValue(c->DataType, c->Data.get(), paired.DataType, paired.Scale, converted, clamped);
    // For an integer column, IntCol < 2.5 must stay true for 2. With the constant turned into 2
    // that row would be lost, so an inexact conversion is dropped.
    if (clamped != 0 || !ConvertsExactly(*c, paired.DataType, converted)) {
        // The paired type cannot hold this value: keep it as it is, so that
        // comparing with it still means what it meant.
        c->Clamped = clamped != 0;
        return c;
    }
    // The constant takes over the declared size of the paired type. The buffer is zeroed over that
    // size first, and at most the 64 bytes of `converted` are copied, so a larger declared size
    // ends in zeros.
    const std::int32_t size = paired.DataSize > 0 ? paired.DataSize : 0;
    c->SetDataSize(size);
    std::memset(c->Data.get(), 0, static_cast<std::size_t>(size));
    std::memcpy(c->Data.get(), converted, static_cast<std::size_t>(std::min<std::int32_t>(size, 64)));
    c->DataType = paired.DataType;
    c->SubType = paired.SubType;
    c->Scale = paired.Scale;
    return c;
}

// Answers whether the text is a literal part followed by one closing run of unescaped wildcards,
// or wildcards alone. With '*', 'Sm*' and '***' qualify; 'Sm', '*m*' and 'S*m*' do not. Empty text
// does not qualify, and an escape of '\0' means none.
bool IsPrefixPattern(const std::string& text, char wildcard, char escape) {
    if (text.empty()) return false;
    // A leading wildcard leaves no prefix, so only a text made entirely of wildcards passes. When
    // the escape is the wildcard character itself, a doubled one is a literal, so that case goes
    // to the scan below.
    if (text[0] == wildcard && escape != wildcard) {
        for (char c : text)
            if (c != wildcard) return false;
        return true;
    }
    // Positions of the unescaped wildcards, scanning escapes left to right.
    bool seenLiteralAfterWildcard = false;
    bool inRun = false;
    bool endsInWildcard = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape character at the very end has nothing to escape and is handled like an
        // ordinary character below.
        if (escape != '\0' && c == escape && i + 1 < text.size()) {
            ++i;  // the next character is literal
            if (inRun) seenLiteralAfterWildcard = true;
            endsInWildcard = false;
            continue;
        }
        if (c == wildcard) {
            // A wildcard after a literal that itself followed a wildcard means a second run: in
            // 'S*m*' the m sets the flag and the last '*' ends the scan.
            if (seenLiteralAfterWildcard) return false;
            inRun = true;
            endsInWildcard = true;
        } else {
            if (inRun) seenLiteralAfterWildcard = true;
            endsInWildcard = false;
        }
    }
    return endsInWildcard && !seenLiteralAfterWildcard;
}

// ---- tree tests ------------------------------------------------------------------

bool IsAggregateFunction(const TKXDBExprToken* t) {
    if (!t || t->Kind != KXDB_EXPR_FUNCTION) return false;
    // Codes 21 to 27 run from Sum to StdDev and include RunSum. List lies outside that range and
    // is tested separately.
    return (t->Code >= ec::Sum && t->Code <= ec::StdDev) || t->Code == ec::List;
}

bool IsCaseFunction(const TKXDBExprToken* t) {
    return t && t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::Upper || t->Code == ec::Lower);
}

bool IsCaseFunctionOfColumn(const TKXDBExprToken* t) {
    // The column must be the direct and only argument; a case function around another function or
    // a constant does not count.
    return IsCaseFunction(t) && t->Args.size() == 1 && t->Args[0] && t->Args[0]->Kind == KXDB_EXPR_COLUMN;
}

bool IsTextSearchFunction(const TKXDBExprToken* t) {
    return t && t->Kind == KXDB_EXPR_FUNCTION && t->Code == ec::TextSearch;
}

bool ExprContainsNot(const TKXDBExprToken* tree) {
    // The search does not go below unary tokens. A NOT is still found, as it is tested before the
    // descent, but one beneath a unary minus or plus is not.
    return AnyToken(
        tree, [](const TKXDBExprToken& t) { return t.Kind == KXDB_EXPR_UNARY && t.Code == ec::Not; },
        [](const TKXDBExprToken& t) { return t.Kind != KXDB_EXPR_UNARY; });
}

bool ExprReferencesColumn(const TKXDBExprToken* tree) {
    // This test decides whether preparation may evaluate a subtree without a row. An empty tree
    // counts as having no column.
    return AnyToken(tree, [](const TKXDBExprToken& t) { return t.Kind == KXDB_EXPR_COLUMN; }, kAlways);
}

bool ExprHasColumnOutsideAggregate(const TKXDBExprToken* tree) {
    // Arguments of aggregates are skipped: SUM(Qty) gives false, SUM(Qty) + Price gives true
    // because of Price.
    return AnyToken(
        tree, [](const TKXDBExprToken& t) { return t.Kind == KXDB_EXPR_COLUMN; },
        [](const TKXDBExprToken& t) { return !IsAggregateFunction(&t); });
}

bool ExprContainsConstant(const TKXDBExprToken* tree) {
    return AnyToken(tree, [](const TKXDBExprToken& t) { return t.Kind == KXDB_EXPR_CONSTANT; }, kAlways);
}

bool ExprContainsTextSearch(const TKXDBExprToken* tree) {
    return AnyToken(tree, [](const TKXDBExprToken& t) { return IsTextSearchFunction(&t); }, kAlways);
}

bool ExprContainsAggregate(const TKXDBExprToken* tree) {
    // Nothing below a compare token is searched. As preparation can turn a comparison into a
    // compare token, the answer for a tree may differ before and after it.
    return AnyToken(
        tree, [](const TKXDBExprToken& t) { return t.Kind != KXDB_EXPR_COMPARE && IsAggregateFunction(&t); },
        [](const TKXDBExprToken& t) { return t.Kind != KXDB_EXPR_COMPARE; });
}

// Returns the first column in the order token, left, right, arguments. The result points into the
// tree and stays owned by it.
TKXDBExprToken* ExprFindColumn(TKXDBExprToken* tree) {
    if (!tree) return nullptr;
    if (tree->Kind == KXDB_EXPR_COLUMN) return tree;
    if (TKXDBExprToken* c = ExprFindColumn(tree->Left)) return c;
    if (TKXDBExprToken* c = ExprFindColumn(tree->Right)) return c;
    for (TKXDBExprToken* a : tree->Args)
        if (TKXDBExprToken* c = ExprFindColumn(a)) return c;
    return nullptr;
}

const TKXDBExprToken* ExprFindColumn(const TKXDBExprToken* tree) {
    // Casting const away is harmless here because the other overload only reads the tree, and the
    // result is const again.
    return ExprFindColumn(const_cast<TKXDBExprToken*>(tree));
}

// ---- tree edits --------------------------------------------------------------------

void ExprAndCombine(TKXDBExprToken*& tree, TKXDBExprToken* condition) {
    // Ownership of the condition passes to the tree. With no tree yet the condition becomes the
    // root unchanged; otherwise repeated calls build a left-deep chain: A, then B, then C gives (A
    // AND B) AND C.
    if (!tree) {
        tree = condition;
        return;
    }
    TKXDBExprTreePtr root = NewExprToken();
    root->Text = "AND";
    root->Kind = KXDB_EXPR_BINARY;
    root->Code = ec::And;
    root->DataType = et::Boolean;
    root->SetDataSize(2);
    // Linking comes after the steps that allocate. Should one of those raise an error, only the
    // new root is freed, and the caller's tree and condition are untouched.
    root->Left = tree;
    root->Right = condition;
    tree->Parent = root.get();
    if (condition) condition->Parent = root.get();
    tree = root.release();
}

// Gives the operator that holds after the operands change places, not the negated one: < becomes
// >, not >=. = and <> are symmetric and stay as they are.
void ExprMirrorComparison(TKXDBExprToken& token) {
    switch (token.Code) {
        case ec::Greater: token.Code = ec::Less; break;
        case ec::Less: token.Code = ec::Greater; break;
        case ec::GreaterEqual: token.Code = ec::LessEqual; break;
        case ec::LessEqual: token.Code = ec::GreaterEqual; break;
        default: break;
    }
}

void ExprSwapOperands(TKXDBExprToken& token) {
    std::swap(token.Left, token.Right);
}

void ExprSwapComparison(TKXDBExprToken& token) {
    // Both steps are needed to keep the meaning: 5 < Qty becomes Qty > 5.
    ExprMirrorComparison(token);
    ExprSwapOperands(token);
}

// Exchanges the places of two subtrees by way of their Parent links, which must be correct.
// Neither token may lie below the other, or the exchange would link a token under itself. A token
// without a parent has no slot, so a variable holding it as root must be updated by the caller.
void ExprExchangeSubtrees(TKXDBExprToken& a, TKXDBExprToken& b) {
    if (&a == &b) return;
    auto slotOf = [](TKXDBExprToken& t) -> TKXDBExprToken** {
        TKXDBExprToken* p = t.Parent;
        if (!p) return nullptr;
        if (p->Left == &t) return &p->Left;
        if (p->Right == &t) return &p->Right;
        for (auto& arg : p->Args)
            if (arg == &t) return &arg;
        return nullptr;
    };
    // Both links are found before either changes, so two children of one
    // parent swap cleanly.
    TKXDBExprToken** sa = slotOf(a);
    TKXDBExprToken** sb = slotOf(b);
    if (sa) *sa = &b;
    if (sb) *sb = &a;
    std::swap(a.Parent, b.Parent);
}

// ---- comparison -----------------------------------------------------------------------

bool ExprTreesEqual(const TKXDBExprToken* a, const TKXDBExprToken* b) {
    // Two empty subtrees are equal; an empty and a present one are not.
    if (!a || !b) return a == b;
    // Equality is by position: a = b and b = a count as different trees. The shape is compared
    // first, the token's own attributes last.
    if (!ExprTreesEqual(a->Left, b->Left)) return false;
    if (!ExprTreesEqual(a->Right, b->Right)) return false;
    if (a->Args.size() != b->Args.size()) return false;
    for (std::size_t i = 0; i < a->Args.size(); ++i)
        if (!ExprTreesEqual(a->Args[i], b->Args[i])) return false;
    return a->SameAttributes(*b);
}

// ---- saved form ------------------------------------------------------------------------

std::int32_t ExprSaveToBuffer(TKXDBExprToken* tree, std::vector<std::uint8_t>& buffer) {
    // Returns the number of bytes the tree takes; an empty tree gives 0 and an empty buffer.
    buffer.clear();
    if (!tree) return 0;
    try {
        return SaveNode(*tree, buffer, 0);
    } catch (...) {
        // Children are written before their parent, so a failed save may leave bytes without a
        // valid root record. Clearing the buffer keeps callers from taking them for a tree.
        buffer.clear();
        throw;
    }
}

std::int32_t ExprLoadFromBuffer(const std::vector<std::uint8_t>& buffer, TKXDBExprTreePtr& tree) {
    // The old tree is freed before loading, so after an error the variable is empty. The result is
    // the offset after the last record read; bytes beyond it are not examined.
    tree.reset();
    if (buffer.empty()) return 0;
    std::int32_t offset = 0;
    tree = LoadNode(buffer, offset, 0);
    return offset;
}

void ExprToOldKindCodes(TKXDBExprToken* tree) {
    // The two numberings overlap, so each kind must be mapped exactly once, in a single step. A
    // second pass would turn a column's 5, now 4, into 12. Until ExprFromOldKindCodes restores the
    // kinds, the tree does not fit the KXDB_EXPR constants and must not be evaluated or printed.
    MapKinds(tree, [](std::uint8_t k) -> std::uint8_t {
        switch (k) {
            case 4: return 12;
            case 5: return 4;
            case 6: return 5;
            case 7: return 6;
            case 8: return 10;
            default: return k;
        }
    });
}

void ExprFromOldKindCodes(TKXDBExprToken* tree) {
    // Exact inverse of the mapping above: a function goes from 8 to 10 and back to 8. Kinds 1 to 3
    // are the same in both numberings.
    MapKinds(tree, [](std::uint8_t k) -> std::uint8_t {
        switch (k) {
            case 12: return 4;
            case 4: return 5;
            case 5: return 6;
            case 6: return 7;
            case 10: return 8;
            default: return k;
        }
    });
}

// ---- text -------------------------------------------------------------------------------

std::string ExprToText(const TKXDBExprToken* root) {
    // Built with a stack of pieces instead of recursion: an operator chain
    // as long as the parser allows gives a tree as deep, and the text is
    // appended once instead of copied at every level.
    struct Piece {
        const TKXDBExprToken* token;  // a subtree to expand, or none
        std::string text;             // the literal text when token is none
    };
    std::string out;
    std::vector<Piece> stack;
    if (root) stack.push_back({root, {}});
    while (!stack.empty()) {
        Piece piece = std::move(stack.back());
        stack.pop_back();
        const TKXDBExprToken* t = piece.token;
        if (!t) {
            out += piece.text;
            continue;
        }
        // The pieces of this token in reading order; pushed reversed.
        std::vector<Piece> parts;
        auto lit = [&parts](std::string text) { parts.push_back({nullptr, std::move(text)}); };
        // Absent operands and empty argument slots add no piece, so each piece without a token is
        // literal text.
        auto sub = [&parts](const TKXDBExprToken* token) {
            if (token) parts.push_back({token, {}});
        };
        switch (t->Kind) {
            case KXDB_EXPR_UNARY:
                lit(t->Text);
                if (t->Code == ec::Not) {
                    lit(" ");
                    sub(t->Left);
                }
                break;
            case KXDB_EXPR_BINARY:
            case KXDB_EXPR_COMPARE:
                sub(t->Left);
                lit(" " + t->Text + " ");
                sub(t->Right);
                break;
            case KXDB_EXPR_EXTBINARY:
                sub(t->GetArg(0));
                lit(" " + t->Text);
                if (t->Code == ec::InList || t->Code == ec::NotInList) {
                    lit(" (");
                    for (std::size_t i = 1; i < t->Args.size(); ++i) {
                        if (i > 1) lit(" , ");
                        sub(t->GetArg(i));
                    }
                    lit(")");
                } else if (t->Code == ec::Between || t->Code == ec::NotBetween) {
                    lit(" ");
                    sub(t->GetArg(1));
                    lit(" AND ");
                    sub(t->GetArg(2));
                } else {
                    for (std::size_t i = 1; i < t->Args.size(); ++i) {
                        lit(" ");
                        sub(t->GetArg(i));
                    }
                }
                break;
            case KXDB_EXPR_FUNCTION:
                lit(t->Text + "(");
                if (t->Code == ec::LTrim || t->Code == ec::RTrim || t->Code == ec::AllTrim) {
                    // The trim word comes from the operator code, not from Text, as the three
                    // variants differ in Code.
                    lit(std::string(t->Code == ec::LTrim ? "LEADING" : t->Code == ec::RTrim ? "TRAILING" : "BOTH") +
                        " ");
                    sub(t->GetArg(0));
                    lit(",");
                    sub(t->GetArg(1));
                } else if (t->Code == ec::Cast) {
                    sub(t->GetArg(0));
                    // The target type of a CAST is not an argument: it is held in the type fields
                    // of the function token itself.
                    lit("," + FieldTypeToSQLText(t->DataType, t->SubType, t->DataSize, t->Scale));
                } else if (IsExtractCode(t->Code)) {
                    lit(std::string(ExtractPartWord(t->Code)) + ",");
                    sub(t->GetArg(0));
                } else {
                    for (std::size_t i = 0; i < t->Args.size(); ++i) {
                        if (i > 0) lit(",");
                        sub(t->GetArg(i));
                    }
                }
                lit(")");
                break;
            default:
                // Columns and constants print their stored Text, which is why code that changes a
                // constant's value must also update its Text.
                lit(t->Text);
                break;
        }
        // The stack returns the last piece first, so pushing in reverse restores reading order.
        // For Qty > 5 the 5 goes in first and Qty last, and Qty is expanded first.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

}  // namespace kxdb
