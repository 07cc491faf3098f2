// Filter optimisation: rating the nodes of a filter's expression tree against
// the table's indexes (level, index, expected records, cost), reordering AND
// chains so that the cheapest operand is evaluated first, and the record sets
// of comparisons answered from index ranges.
//
// Record sets follow the evaluator's value rules exactly, so that a filter
// gives the same records whether an index answers it or every record is
// evaluated:
//   - logic is two-valued: NULL = NULL is TRUE, a NULL compared with a value
//     by = is FALSE, so <> with a value includes the NULL rows, and NOT, NOT
//     IN and NOT BETWEEN are the complements of their positive sets;
//   - on a string column NULL is the empty text, which sorts first (so
//     "col > NULL" is every non-empty value and "col <= 'x'" includes the
//     NULL rows); on any other column an ordering comparison with NULL is
//     never TRUE and NULL rows are in no ordering range.
//
// A comparison's records are a contiguous run of keys of the chosen index.
// The run is found with two monotone tests on the key's first field (is the
// key before the run, is it after the run) by a descent of the index and a
// walk along its leaves; counting uses the subtree counts of the interior
// pages instead of walking (both done by the view over the active index). Non-string columns use the key-byte bounds of
// BuildComparisonRange; string columns classify the key text with the same
// locale comparison the evaluator uses. Where the index order and the
// evaluator's comparison disagree (prefix and case-insensitive comparisons
// under a locale collation, and LOWER, whose results the upper-cased keys do
// not order), a wider run that surely holds every match is collected and each
#include "engine/cursor/filter/filter_optimizer.h"

#include <atomic>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/cursor/expr/expr_types.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;


namespace {

// Class of a key's first field relative to a constant: -2 NULL on a
// non-string column (below every value), -1 below, 0 equal, 1 above.
constexpr int kClassNull = -2;

bool IsComparisonCode(std::uint8_t code) { return code >= ec::Equal && code <= ec::LessEqual; }

std::uint8_t MirroredCode(std::uint8_t code) {
    switch (code) {
        case ec::Greater: return ec::Less;
        case ec::Less: return ec::Greater;
        case ec::GreaterEqual: return ec::LessEqual;
        case ec::LessEqual: return ec::GreaterEqual;
        default: return code;
    }
}

std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

std::int64_t SaturatedMul(std::int64_t a, std::int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<std::int64_t>::max() / b) return std::numeric_limits<std::int64_t>::max();
    return a * b;
}

std::int32_t ClampCount(std::int64_t n) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Sign(memcmp(a, b, N)) for N of 4 or 8: the bytes read as one big-endian
// number each.
template <std::uint32_t N>
int CompareFixedBytes(const std::uint8_t* a, const std::uint8_t* b) {
    using Word = std::conditional_t<N == 4, std::uint32_t, std::uint64_t>;
    static_assert(N == sizeof(Word));
    Word x;
    Word y;
    std::memcpy(&x, a, N);
    std::memcpy(&y, b, N);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (N == 4) {
            x = __builtin_bswap32(x);
            y = __builtin_bswap32(y);
        } else {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
    }
    return (x > y) - (x < y);
}

// The text of a String constant (empty for NULL).
std::string ConstantText(const TKXDBExprToken& t) {
    if (t.IsNull || !t.Data || t.DataCapacity == 0) return std::string();
    std::size_t limit = t.DataCapacity;
    if (t.DataSize > 0) limit = std::min<std::size_t>(limit, static_cast<std::size_t>(t.DataSize));
    const char* s = reinterpret_cast<const char*>(t.Data.get());
    return std::string(s, strnlen(s, limit));
}

// NULL by the value rules: a NULL flag, or an empty text.
bool IsNullConstant(const TKXDBExprToken& t) {
    if (t.IsNull) return true;
    return t.DataType == et::String && ConstantText(t).empty();
}

// The field types whose index order is the evaluator's order. Booleans and
// byte strings compare only for equality; wide strings are not keyed as text.
bool OrderedKeyType(const TKXDBFieldDescriptor& d) {
    switch (d.FieldType) {
        case kxftString: return d.SubType != kxstWideChar;
        case kxftDate:
        case kxftSmallInt:
        case kxftInteger:
        case kxftFloat:
        case kxftBCD:
        case kxftTime:
        case kxftTimestamp:
        case kxftWord:
        case kxftLargeInt: return true;
        default: return false;
    }
}

bool EqualityKeyType(const TKXDBFieldDescriptor& d) { return OrderedKeyType(d) || d.FieldType == kxftBoolean; }

// A column reference, or UPPER / LOWER of one when the node ignores case.
bool ColumnOperand(const TKXDBExprToken& node, TKXDBExprToken* t, TKXDBExprToken*& column,
                   std::uint8_t& caseFunction) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_COLUMN) {
        column = t;
        caseFunction = 0;
        return true;
    }
    if (node.CaseInsensitive && IsCaseFunctionOfColumn(t)) {
        column = t->Args[0];
        caseFunction = t->Code;
        return true;
    }
    return false;
}

// A constant whose value can be placed in the column's keys: NULL, or a
// value of the column's own type (a value the preparation could not
// convert exactly keeps another type and is evaluated per record).
bool UsableConstant(const TKXDBExprToken* t, const TKXDBFieldDescriptor& field) {
    if (t == nullptr || t->Kind != KXDB_EXPR_CONSTANT) return false;
    if (IsNullConstant(*t)) return true;
    if (!t->Data) return false;
    if (field.FieldType == kxftString) return t->DataType == et::String;
    return t->DataType == field.FieldType && t->DataCapacity >= field.PhysicalSize;
}

// The class range of a positive operator (=, >, <, >=, <=) against a
// constant; false when no record can satisfy it.
bool ClassRange(std::uint8_t op, bool stringField, bool nullConstant, int& lo, int& hi) {
    // A non-string NULL is below every value and only equals NULL.
    if (!stringField && nullConstant && op != ec::Equal) return false;
    const int lowest = -1;  // never the NULL class of a non-string column
    switch (op) {
        case ec::Equal: lo = 0; hi = 0; return true;
        case ec::GreaterEqual: lo = 0; hi = 1; return true;
        case ec::Greater: lo = 1; hi = 1; return true;
        case ec::LessEqual: lo = lowest; hi = 0; return true;
        case ec::Less: lo = lowest; hi = -1; return true;
        default: return false;
    }
}

// What a key byte is: its field's descending flag and whether it holds
// string characters (the presence bytes and other types are plain bytes).
struct KeyByteKind {
    bool Descending = false;
    bool Text = false;
};

// One step of the byte at position q towards the index's high end (up) or
// low end (down), with carry to the left; false when even position 0
// overflowed (the key is then filled with the extreme).
bool StepKeyByte(std::uint8_t* key, std::int32_t q, bool up, std::uint32_t keySize,
                 const std::function<KeyByteKind(std::uint32_t)>& kindAt, const TKXDBSortTable* sortTable,
                 TKXDBLocaleID locale) {
    // Position of every byte value in the sort table.
    std::array<int, 256> rank{};
    for (int i = 0; i < 256; ++i) rank[sortTable != nullptr ? (*sortTable)[static_cast<std::size_t>(i)] : i] = i;
    const auto entry = [&](int i) {
        return sortTable != nullptr ? (*sortTable)[static_cast<std::size_t>(i)] : static_cast<std::uint8_t>(i);
    };
    for (; q >= 0; --q) {
        const auto pos = static_cast<std::uint32_t>(q);
        const KeyByteKind kind = kindAt(pos);
        // Towards the high end of the index: up in value for ascending fields.
        const bool increase = up != kind.Descending;
        std::uint8_t& b = key[pos];
        if (!kind.Text) {
            if (increase && b < 0xFF) {
                ++b;
                return true;
            }
            if (!increase && b > 0x00) {
                --b;
                return true;
            }
            b = increase ? 0x00 : 0xFF;
            continue;
        }
        // The next sort-table entry that compares differently.
        int i = rank[b];
        const int step = increase ? 1 : -1;
        for (int j = i + step; j >= 0 && j <= 255; j += step) {
            if (CompareCharLocale(locale, static_cast<char>(entry(j)), static_cast<char>(b)) != 0) {
                b = entry(j);
                return true;
            }
        }
        b = increase ? entry(0) : entry(255);
    }
    // Overflow at the first byte: the extreme key.
    const std::uint8_t fill = up ? 0xFF : 0x00;
    std::memset(key, fill, keySize);
    return false;
}

bool IsAndNode(const TKXDBExprToken* t) { return t != nullptr && t->Kind == KXDB_EXPR_BINARY && t->Code == ec::And; }

// The better of two operands to evaluate first.
TKXDBExprToken* BetterOperand(TKXDBExprToken* a, TKXDBExprToken* b, bool estimate) {
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    if (estimate && a->Cost != b->Cost) {
        TKXDBExprToken* cheaper = a->Cost < b->Cost ? a : b;
        TKXDBExprToken* other = cheaper == a ? b : a;
        if (cheaper->OptimizeLevel != KXDB_OPTIMIZE_NONE ||
            (cheaper->OptimizeLevel == KXDB_OPTIMIZE_NONE && other->OptimizeLevel == KXDB_OPTIMIZE_NONE))
            return cheaper;
        return a;
    }
    if (b->OptimizeLevel > a->OptimizeLevel) return b;
    return a;
}

// The best operand of the AND chain below (and including) t; each operand
// gets its depth and parent on the way.
TKXDBExprToken* BestOfChain(TKXDBExprToken* t, TKXDBExprToken* parent, bool estimate) {
    if (t == nullptr) return nullptr;
    t->Parent = parent;
    t->AndDepth = parent->AndDepth + 1;
    if (!IsAndNode(t)) return t;
    TKXDBExprToken* l = BestOfChain(t->Left, t, estimate);
    TKXDBExprToken* r = BestOfChain(t->Right, t, estimate);
    return BetterOperand(l, r, estimate);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes of comparison nodes
// ---------------------------------------------------------------------------

struct TKXDBComparisonShape {
    enum class Form { Comparison, InList, NotInList, Between, NotBetween };

    Form form = Form::Comparison;
    std::uint8_t op = 0;  // Comparison: the operator with the column on the left
    TKXDBExprToken* column = nullptr;
    std::uint8_t caseFunction = 0;  // 0, ec::Upper or ec::Lower around the column
    std::vector<TKXDBExprToken*> constants;
    bool compareNode = false;        // kind 3: = / <> with compare length or case flag
    bool compareNoCase = false;      // the compare node ignores case
    std::int32_t compareLength = 0;  // prefix length of a compare node
    bool indexNoCase = false;        // the index is sought case-insensitive
    const TKXDBFieldDescriptor* field = nullptr;

    // <>, NOT IN and NOT BETWEEN: answered as the complement of the
    // positive form.
    bool Negative() const {
        return (form == Form::Comparison && op == ec::NotEqual) || form == Form::NotInList ||
               form == Form::NotBetween;
    }
    // NULL is the lowest text only when the constant is a text (an empty
    // string); a NULL of no type is below every value, as on other columns.
    bool TextRules(const TKXDBExprToken& constant) const {
        return field->FieldType == kxftString && constant.DataType == et::String;
    }
};

using Form = TKXDBComparisonShape::Form;

bool TKXDBFilterOptimizer::Analyze(TKXDBExprToken& node, Shape& s) const {
    s = Shape{};
    if ((node.Kind == KXDB_EXPR_BINARY || node.Kind == KXDB_EXPR_COMPARE) && IsComparisonCode(node.Code)) {
        s.form = Form::Comparison;
        TKXDBExprToken* constant = nullptr;
        if (ColumnOperand(node, node.Left, s.column, s.caseFunction)) {
            s.op = node.Code;
            constant = node.Right;
        } else if (ColumnOperand(node, node.Right, s.column, s.caseFunction)) {
            s.op = MirroredCode(node.Code);
            constant = node.Left;
        } else {
            return false;
        }
        s.constants.push_back(constant);
        if (node.Kind == KXDB_EXPR_COMPARE) {
            // Compare nodes only stand for = and <>.
            if (node.Code != ec::Equal && node.Code != ec::NotEqual) return false;
            s.compareNode = true;
            s.compareNoCase = node.CaseInsensitive;
            s.compareLength = std::max(node.CompareLength, 0);
        }
    } else if (node.Kind == KXDB_EXPR_EXTBINARY &&
               (node.Code == ec::InList || node.Code == ec::NotInList || node.Code == ec::Between ||
                node.Code == ec::NotBetween)) {
        if (!ColumnOperand(node, node.GetArg(0), s.column, s.caseFunction)) return false;
        if (node.Code == ec::Between || node.Code == ec::NotBetween) {
            if (node.Args.size() != 3) return false;
            s.form = node.Code == ec::Between ? Form::Between : Form::NotBetween;
        } else {
            if (node.Args.size() < 2) return false;
            s.form = node.Code == ec::InList ? Form::InList : Form::NotInList;
        }
        for (std::size_t i = 1; i < node.Args.size(); ++i) s.constants.push_back(node.Args[i]);
    } else {
        return false;
    }
    if (!view_.TableOpen()) return false;
    s.field = view_.TableField(s.column->FieldNo);
    if (s.field == nullptr) return false;
    const bool ordering = (s.form == Form::Comparison && s.op != ec::Equal && s.op != ec::NotEqual) ||
                          s.form == Form::Between || s.form == Form::NotBetween;
    if (ordering ? !OrderedKeyType(*s.field) : !EqualityKeyType(*s.field)) return false;
    if (s.caseFunction != 0 && s.field->FieldType != kxftString) return false;
    // Lower-cased texts do not sort like the upper-cased keys of a
    // case-insensitive index: only equality tests can use them.
    if (s.caseFunction == ec::Lower && ordering) return false;
    for (const TKXDBExprToken* k : s.constants)
        if (!UsableConstant(k, *s.field)) return false;
    s.indexNoCase = s.caseFunction != 0 || s.compareNoCase;
    return true;
}

// The collected run holds more than the matches and each record must be
// tested with the node: prefix and case-insensitive comparisons under a
// locale collation, and LOWER.
bool TKXDBFilterOptimizer::NeedsRecordTest(const Shape& s) const {
    if (s.field->FieldType != kxftString) return false;
    if (s.caseFunction == ec::Lower) return true;
    return view_.Locale() != 0 && (s.compareNoCase || s.compareLength > 0);
}

namespace {
std::atomic<bool> gPrefixKeysAnswer{true};
}  // namespace

void TKXDBFilterOptimizer::SetPrefixKeysAnswer(bool on) { gPrefixKeysAnswer.store(on); }

bool TKXDBFilterOptimizer::PrefixKeysAnswer() { return gPrefixKeysAnswer.load(); }

namespace {
std::atomic<bool> gTrustKeyAnsweredSets{true};
}  // namespace

void TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(bool on) { gTrustKeyAnsweredSets.store(on); }

bool TKXDBFilterOptimizer::TrustKeyAnsweredSets() { return gTrustKeyAnsweredSets.load(); }

bool TKXDBFilterOptimizer::KeysTellPrefix(bool indexNoCase, bool descending, bool compareNoCase) {
    return PrefixKeysAnswer() && !indexNoCase && !descending && !compareNoCase;
}

// The keys of a case-sensitive index hold the column's text unchanged: the
// evaluator's prefix comparison of the record gives the same answer on the
// key's text. The run of the wide class is walked and each key is compared
// as the record would be; no record is read. The set is that of the
// positive form (= for <>).
bool TKXDBFilterOptimizer::CollectExactPrefix(const Shape& s, TKXDBSparseBitmap& set) {
    // Only = (a LIKE): the run of <> (NOT LIKE) keeps the record test.
    if (s.form != Form::Comparison || s.op != ec::Equal || !s.compareNode || s.compareLength <= 0 ||
        s.caseFunction != 0 || s.field->FieldType != kxftString)
        return false;
    if (!KeysTellPrefix(view_.KeyCaseInsensitive(), view_.IsKeyFieldDescending(0), s.compareNoCase) ||
        view_.KeyField(0) == nullptr ||
        view_.KeyField(0)->FieldNo != s.field->FieldNo ||
        GetFieldKeySize(view_.KeyField(0)->TypeInfo()) < GetFieldKeySize(s.field->TypeInfo()))
        return false;
    const TKXDBExprToken& constant = *s.constants[0];
    const KeyClass exact = ExactClass(s, constant);
    TKXDBSparseBitmap found;
    found.SetSize(set.Size());
    const KeyClass wide = WideEqualClass(s, constant);
    if (!view_.CollectKeysWhere([&](const std::uint8_t* k) { return wide(k) < 0; },
                                [&](const std::uint8_t* k) { return wide(k) > 0; },
                                [&](const std::uint8_t* k) { return exact(k) == 0; }, found))
        return false;
    set.Union(found);
    return true;
}

// The index the rating chose for the node, when it still fits.
bool TKXDBFilterOptimizer::UsableIndex(std::uint32_t index, const Shape& s) const {
    if (index >= static_cast<std::uint32_t>(kTextIndexSlot)) return false;
    if (index > static_cast<std::uint32_t>(view_.SecondaryIndexCount())) return false;
    const TKXDBIndexDescriptor& d = view_.IndexDesc(static_cast<int>(index));
    if (d.KeySize == 0 || d.KeyFieldCount == 0 || d.KeyFields[0] != s.column->FieldNo) return false;
    return s.field->FieldType != kxftString || d.CaseInsensitive == s.indexNoCase;
}

// ---------------------------------------------------------------------------
// Key classes
// ---------------------------------------------------------------------------

namespace {

// The text of a key's first (string) field of ks bytes into buffer, ended
// by a NUL; NULL is the empty text. No allocation per key.
const char* KeyChars(const std::uint8_t* key, std::uint32_t ks, char (&buffer)[kFilterKeyBufferSize + 1]) {
    if (key[0] == 0) {
        buffer[0] = 0;
        return buffer;
    }
    std::memcpy(buffer, key + 1, ks);
    buffer[ks] = 0;
    return buffer;
}

}  // namespace

// The constant's key for the first key field of the active index.
void TKXDBFilterOptimizer::ConstantKey(const TKXDBExprToken& constant, std::uint8_t* key) const {
    if (IsNullConstant(constant)) {
        std::memset(key, 0, kFilterKeyBufferSize);
        return;
    }
    const TKXDBFieldDescriptor& f = *view_.KeyField(0);
    const TKXDBFieldTypeInfo info = f.TypeInfo();
    // The NULL byte and the first field's key bytes: no more is compared.
    std::memset(key, 0, std::min<std::size_t>(1u + GetFieldKeySize(info), kFilterKeyBufferSize));
    if (f.FieldType == kxftString) {
        // The text within a zeroed buffer of the field's size.
        std::vector<std::uint8_t> value(static_cast<std::size_t>(info.PhysicalSize) + 1, 0);
        const std::string text = ConstantText(constant);
        std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), info.PhysicalSize));
        key[0] = 1;
        FieldValueToKey(info, value.data(), key, view_.Locale(), view_.KeyCaseInsensitive());
        return;
    }
    key[0] = 1;
    FieldValueToKey(info, constant.Data.get(), key, view_.Locale(), view_.KeyCaseInsensitive());
}

// Classifier of keys against one constant, exact for the evaluator's
// comparison of the column with it.
TKXDBFilterOptimizer::KeyClass TKXDBFilterOptimizer::ExactClass(const Shape& s,
                                                                const TKXDBExprToken& constant) const {
    const bool isNull = IsNullConstant(constant);
    if (s.field->FieldType == kxftString) {
        const std::string text = isNull ? std::string() : ConstantText(constant);
        const TKXDBLocaleID locale = view_.Locale();
        const bool noCase = s.compareNoCase;
        const int length = s.compareLength;
        const std::uint32_t ks = std::min<std::uint32_t>(GetFieldKeySize(view_.KeyField(0)->TypeInfo()),
                                                         kFilterKeyBufferSize);
        return [text, locale, noCase, length, ks](const std::uint8_t* key) {
            char k[kFilterKeyBufferSize + 1];
            return Sign(CompareStringsLocale(locale, KeyChars(key, ks, k), text.c_str(), noCase, length));
        };
    }
    auto ckey = std::make_shared<std::array<std::uint8_t, kFilterKeyBufferSize>>();
    ConstantKey(constant, ckey->data());
    const std::uint32_t ks = GetFieldKeySize(view_.KeyField(0)->TypeInfo());
    return [ckey, ks, isNull](const std::uint8_t* key) {
        if (key[0] == 0) return isNull ? 0 : kClassNull;
        if (isNull) return 1;
        return Sign(std::memcmp(key + 1, ckey->data() + 1, ks));
    };
}

// Classifier of a run that holds every record equal to the constant by a
// prefix or case-insensitive comparison: primary letters only (case and
// diacritics ignored), a prefix extended by the highest character.
TKXDBFilterOptimizer::KeyClass TKXDBFilterOptimizer::WideEqualClass(const Shape& s,
                                                                    const TKXDBExprToken& constant) const {
    const std::string text = IsNullConstant(constant) ? std::string() : ConstantText(constant);
    const TKXDBLocaleID locale = view_.Locale();
    const std::uint32_t ks =
        std::min<std::uint32_t>(GetFieldKeySize(view_.KeyField(0)->TypeInfo()), kFilterKeyBufferSize);
    if (locale == 0) {
        // Byte order: upper-cased keys against the upper-cased constant.
        const int length = s.compareLength;
        return [text, length, ks](const std::uint8_t* key) {
            char k[kFilterKeyBufferSize + 1];
            return Sign(CompareStringsLocale(0, KeyChars(key, ks, k), text.c_str(), true, length));
        };
    }
    std::string high = text;
    if (s.compareLength > 0) {
        const TKXDBSortTable* sortTable = view_.SortTable();
        const char last = static_cast<char>(sortTable != nullptr ? (*sortTable)[255] : 0xFF);
        if (high.size() < ks) high.append(ks - high.size(), last);
    }
    return [text, high, locale, ks](const std::uint8_t* key) {
        char buffer[kFilterKeyBufferSize + 1];
        const char* k = KeyChars(key, ks, buffer);
        if (CompareStringsLocale(locale, k, text.c_str(), true, 0) < 0) return -1;
        if (CompareStringsLocale(locale, k, high.c_str(), true, 0) > 0) return 1;
        return 0;
    };
}

// ---------------------------------------------------------------------------
// Runs of the active index
// ---------------------------------------------------------------------------

// Keys that are neither before nor after the run; 0 without key statistics.
std::int32_t TKXDBFilterOptimizer::CountRun(const KeyTest& before, const KeyTest& after) {
    if (view_.KeyNoStatistics()) return 0;
    return view_.CountKeys(before, after);
}

// The keys whose class lies in lo..hi (classes ascend in the order of an
// ascending first field and descend for a descending one).
void TKXDBFilterOptimizer::CollectClass(const KeyClass& cls, int lo, int hi, TKXDBSparseBitmap& set) {
    if (lo > hi) return;
    const bool desc = view_.IsKeyFieldDescending(0);
    view_.CollectKeys([&](const std::uint8_t* k) { return desc ? cls(k) > hi : cls(k) < lo; },
                      [&](const std::uint8_t* k) { return desc ? cls(k) < lo : cls(k) > hi; }, set);
}

std::int32_t TKXDBFilterOptimizer::CountClass(const KeyClass& cls, int lo, int hi) {
    if (lo > hi) return 0;
    const bool desc = view_.IsKeyFieldDescending(0);
    return CountRun([&](const std::uint8_t* k) { return desc ? cls(k) > hi : cls(k) < lo; },
                    [&](const std::uint8_t* k) { return desc ? cls(k) < lo : cls(k) > hi; });
}

void TKXDBFilterOptimizer::CollectAll(TKXDBSparseBitmap& set) {
    view_.CollectKeys([](const std::uint8_t*) { return false; }, [](const std::uint8_t*) { return false; }, set);
}

std::int32_t TKXDBFilterOptimizer::CountAll() {
    return CountRun([](const std::uint8_t*) { return false; }, [](const std::uint8_t*) { return false; });
}

// ---------------------------------------------------------------------------
// Record sets and estimates of comparison shapes
// ---------------------------------------------------------------------------

// Records of "column op constant" for a positive operator.
void TKXDBFilterOptimizer::PositiveSet(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant,
                                       TKXDBSparseBitmap& set) {
    const bool isString = s.field->FieldType == kxftString;
    int lo = 0;
    int hi = 0;
    if (!ClassRange(op, s.TextRules(constant), IsNullConstant(constant), lo, hi)) return;
    if (!isString) {
        // Non-string columns: the key range of BuildComparisonRange.
        std::array<std::uint8_t, kFilterKeyBufferSize> low{};
        std::array<std::uint8_t, kFilterKeyBufferSize> high{};
        ConstantKey(constant, high.data());
        const TKXDBFieldDescriptor& f = *view_.KeyField(0);
        BuildComparisonRange(op, static_cast<std::uint8_t>(f.FieldType), false, IsNullConstant(constant), low.data(),
                             high.data(), 0, GetFieldKeySize(f.TypeInfo()));
        CollectKeyRange(low.data(), high.data(), set);
        return;
    }
    CollectClass(ExactClass(s, constant), lo, hi, set);
}

std::int32_t TKXDBFilterOptimizer::PositiveCount(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant) {
    int lo = 0;
    int hi = 0;
    if (!ClassRange(op, s.TextRules(constant), IsNullConstant(constant), lo, hi)) return 0;
    if (op == ec::Equal && NeedsRecordTest(s)) return CountClass(WideEqualClass(s, constant), 0, 0);
    if (op == ec::Equal && lo <= hi && AtMostOneKeyEquals(s, constant)) {
        // One search finds the one key there can be (the run of CountClass).
        if (view_.KeyNoStatistics()) return 0;
        const KeyClass cls = ExactClass(s, constant);
        const bool desc = view_.IsKeyFieldDescending(0);
        const KeyTest before = [&](const std::uint8_t* k) { return desc ? cls(k) > hi : cls(k) < lo; };
        const KeyTest after = [&](const std::uint8_t* k) { return desc ? cls(k) < lo : cls(k) > hi; };
        if (findNode_ != nullptr) {
            std::int32_t count = 0;
            std::uint32_t recordNo = 0;
            if (view_.FindKeyOfOne(before, after, count, recordNo)) {
                finds_->Add({findNode_, view_.ActiveIndex(), count > 0 ? recordNo : 0});
                return count;
            }
        }
        return view_.CountKeysOfOne(before, after);
    }
    return CountClass(ExactClass(s, constant), lo, hi);
}

// Whether at most one key of the active index equals the constant: the
// index is unique over the compared column alone and the constant is no
// NULL. A string column only in byte order with case and whole texts
// compared (keys and comparison case-sensitive, no prefix): there different
// keys are different texts, while a collation, a case-insensitive
// comparison or a prefix may call different keys equal.
bool TKXDBFilterOptimizer::AtMostOneKeyEquals(const Shape& s, const TKXDBExprToken& constant) const {
    if (!OneKeyEqualityByDefault()) return false;
    if (IsNullConstant(constant) || s.field == nullptr) return false;
    if (s.field->FieldType == kxftString &&
        (!OneKeyTextByDefault() || view_.Locale() != 0 || view_.KeyCaseInsensitive() || s.caseFunction != 0 ||
         s.compareNoCase || s.compareLength > 0))
        return false;
    if (view_.KeyFieldCount() != 1 || view_.KeyField(0)->FieldNo != s.field->FieldNo) return false;
    const std::uint8_t slot = view_.ActiveIndex();
    if (static_cast<int>(slot) > view_.SecondaryIndexCount()) return false;
    return view_.IndexDesc(slot).Unique;
}

namespace {
bool oneKeyEquality = true;
}  // namespace

void TKXDBFilterOptimizer::SetOneKeyEqualityByDefault(bool on) { oneKeyEquality = on; }

bool TKXDBFilterOptimizer::OneKeyEqualityByDefault() { return oneKeyEquality; }

namespace {
bool oneKeyText = true;
}  // namespace

void TKXDBFilterOptimizer::SetOneKeyTextByDefault(bool on) { oneKeyText = on; }

bool TKXDBFilterOptimizer::OneKeyTextByDefault() { return oneKeyText; }

namespace {
bool reuseOneKeyFinds = true;
}  // namespace

void TKXDBFilterOptimizer::SetReuseOneKeyFindsByDefault(bool on) { reuseOneKeyFinds = on; }

bool TKXDBFilterOptimizer::ReuseOneKeyFindsByDefault() { return reuseOneKeyFinds; }

bool TKXDBFilterOptimizer::FindOneKeyRecord(TKXDBExprToken& node, std::uint32_t& recordNo) {
    recordNo = 0;
    if (!view_.TableOpen()) return false;
    Shape s;
    if (!Analyze(node, s) || s.form != Form::Comparison || s.op != ec::Equal || NeedsRecordTest(s)) return false;
    const TKXDBExprToken& constant = *s.constants[0];
    const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view_.SaveIndex();
    if (!ChooseFilterIndex(s.column->FieldNo, s.indexNoCase) || view_.KeyNoStatistics() ||
        view_.KeyFieldCount() == 0 || !AtMostOneKeyEquals(s, constant))
        return false;
    const bool desc = view_.IsKeyFieldDescending(0);
    std::int32_t count = 0;
    std::uint32_t found = 0;
    const auto find = [&](const auto& cls) {
        using Class = std::decay_t<decltype(cls)>;
        const TKXDBFilterOptimizerView::KeyClassRef ref{
            &cls, [](const void* data, const std::uint8_t* k) { return (*static_cast<const Class*>(data))(k); }};
        return view_.FindKeyOfClass(ref, desc, count, found);
    };
    bool searched = false;
    if (s.field->FieldType == kxftString && view_.Locale() == KXDB_ANSI_LOCALE && !s.compareNoCase &&
        s.compareLength <= 0) {
        // The class ExactClass gives in byte order with case compared: the
        // key's text (up to its end within the key) against the constant's
        // text byte for byte, a shorter text first, without copying each key.
        const std::string text = ConstantText(constant);
        const std::string_view wanted(text);
        const std::uint32_t ks = std::min<std::uint32_t>(GetFieldKeySize(view_.KeyField(0)->TypeInfo()),
                                                         kFilterKeyBufferSize);
        searched = find([wanted, ks](const std::uint8_t* k) {
            const char* chars = reinterpret_cast<const char*>(k + 1);
            const std::string_view have(chars, k[0] == 0 ? 0 : strnlen(chars, ks));
            return Sign(have.compare(wanted));
        });
    } else if (s.field->FieldType == kxftString) {
        searched = find(ExactClass(s, constant));
    } else {
        // The class ExactClass gives for a constant that is no NULL, over
        // the constant's key made here once.
        // ConstantKey clears the key's bytes itself.
        std::array<std::uint8_t, kFilterKeyBufferSize> key;
        ConstantKey(constant, key.data());
        const std::uint32_t ks = GetFieldKeySize(view_.KeyField(0)->TypeInfo());
        const std::uint8_t* wanted = key.data() + 1;
        // Keys of 4 and 8 bytes (whole numbers, dates and times) compared as
        // the numbers they spell in byte order, without a call for each.
        const auto fixed = [&](auto width) {
            return find([wanted](const std::uint8_t* k) {
                return k[0] == 0 ? kClassNull : CompareFixedBytes<decltype(width)::value>(k + 1, wanted);
            });
        };
        if (ks == 4)
            searched = fixed(std::integral_constant<std::uint32_t, 4>());
        else if (ks == 8)
            searched = fixed(std::integral_constant<std::uint32_t, 8>());
        else
            searched = find([wanted, ks](const std::uint8_t* k) {
                return k[0] == 0 ? kClassNull : Sign(std::memcmp(k + 1, wanted, ks));
            });
    }
    if (!searched) return false;
    recordNo = count > 0 ? found : 0;
    return true;
}

// Expected records of "column op constant" (<> included) on the active
// index.
std::int32_t TKXDBFilterOptimizer::EstimateOp(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant) {
    if (view_.KeyNoStatistics() || view_.KeyFieldCount() == 0) return 0;
    if (op == ec::NotEqual) return std::max(0, CountAll() - PositiveCount(s, ec::Equal, constant));
    return PositiveCount(s, op, constant);
}

// The records of the node's positive form: =, the ordering operators, IN
// and BETWEEN (for <>, NOT IN and NOT BETWEEN the records of =, IN and
// BETWEEN).
bool TKXDBFilterOptimizer::PositiveNodeSet(TKXDBExprToken& node, const Shape& s, TKXDBSparseBitmap& set) {
    if (NeedsRecordTest(s)) {
        // Only equality forms get here.
        if (CollectExactPrefix(s, set)) return true;
        for (TKXDBExprToken* k : s.constants) CollectClass(WideEqualClass(s, *k), 0, 0, set);
        const bool negative = (s.form == Form::Comparison && s.op == ec::NotEqual) || s.form == Form::NotInList;
        view_.TestRecords(node, set, !negative);
        return false;
    }
    switch (s.form) {
        case Form::Comparison:
            PositiveSet(s, s.op == ec::NotEqual ? ec::Equal : s.op, *s.constants[0], set);
            break;
        case Form::InList:
        case Form::NotInList:
            for (TKXDBExprToken* k : s.constants) PositiveSet(s, ec::Equal, *k, set);
            break;
        case Form::Between:
        case Form::NotBetween: {
            PositiveSet(s, ec::GreaterEqual, *s.constants[0], set);
            TKXDBSparseBitmap upper;
            upper.SetSize(set.Size());
            PositiveSet(s, ec::LessEqual, *s.constants[1], upper);
            set.Intersect(upper);
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Levels
// ---------------------------------------------------------------------------

std::uint8_t TKXDBFilterOptimizer::CombineOptimizeLevels(std::uint8_t left, std::uint8_t right) {
    if (left == KXDB_OPTIMIZE_NONE && right == KXDB_OPTIMIZE_NONE) return KXDB_OPTIMIZE_NONE;
    if (left == KXDB_OPTIMIZE_FULL && right == KXDB_OPTIMIZE_FULL) return KXDB_OPTIMIZE_FULL;
    return KXDB_OPTIMIZE_PARTIAL;
}

std::uint8_t TKXDBFilterOptimizer::CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right) {
    if (left == KXDB_OPTIMIZE_FULL && right == KXDB_OPTIMIZE_FULL) return KXDB_OPTIMIZE_FULL;
    if (left != KXDB_OPTIMIZE_NONE && right != KXDB_OPTIMIZE_NONE) return KXDB_OPTIMIZE_PARTIAL;
    return KXDB_OPTIMIZE_NONE;
}

// ---------------------------------------------------------------------------
// Index choice
// ---------------------------------------------------------------------------

bool TKXDBFilterOptimizer::ChooseFilterIndex(std::int32_t fieldNo, bool caseInsensitive) {
    if (!view_.TableOpen()) return false;
    const TKXDBFieldDescriptor* field = view_.TableField(fieldNo);
    const bool isString = field != nullptr && field->FieldType == kxftString;
    const int last = std::min<int>(view_.SecondaryIndexCount(), kTextIndexSlot - 1);
    int best = -1;
    std::uint16_t bestSize = 0;
    for (int slot = 0; slot <= last; ++slot) {
        const TKXDBIndexDescriptor& d = view_.IndexDesc(slot);
        if (d.KeySize == 0 || d.KeyFieldCount == 0 || d.KeyFields[0] != fieldNo) continue;
        if (isString && d.CaseInsensitive != caseInsensitive) continue;
        if (best < 0 || d.KeySize < bestSize) {
            best = slot;
            bestSize = d.KeySize;
        }
    }
    if (best < 0) return false;
    view_.SetActiveIndex(static_cast<std::uint8_t>(best));
    return true;
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

namespace {

// Key types whose key bytes are equal exactly when the values are (not so
// the floating and decimal numbers: 0 and -0, the scales of a decimal).
bool ExactKeyType(const TKXDBFieldDescriptor& d) {
    return EqualityKeyType(d) && d.FieldType != kxftFloat && d.FieldType != kxftBCD &&
           d.FieldType != kxftTimestamp;
}

}  // namespace

int TKXDBFilterOptimizer::ChooseGroupIndex(const std::vector<std::int32_t>& fieldNos,
                                           std::uint32_t& prefixBytes) const {
    prefixBytes = 0;
    if (!view_.TableOpen() || fieldNos.empty()) return -1;
    const std::size_t n = fieldNos.size();
    const int last = std::min<int>(view_.SecondaryIndexCount(), kTextIndexSlot - 1);
    int best = -1;
    std::uint16_t bestSize = 0;
    for (int slot = 0; slot <= last; ++slot) {
        const TKXDBIndexDescriptor& d = view_.IndexDesc(slot);
        if (d.KeySize == 0 || d.KeyFieldCount < n) continue;
        bool fits = true;
        std::uint32_t bytes = 0;
        for (std::size_t i = 0; i < n && fits; ++i) {
            const std::int32_t field = d.KeyFields[i];
            const TKXDBFieldDescriptor* f = field > 0 ? view_.TableField(field) : nullptr;
            fits = f != nullptr && std::find(fieldNos.begin(), fieldNos.end(), field) != fieldNos.end() &&
                   std::count(d.KeyFields.begin(), d.KeyFields.begin() + static_cast<std::ptrdiff_t>(i), field) == 0 &&
                   ExactKeyType(*f) && !(f->FieldType == kxftString && d.CaseInsensitive);
            if (fits) bytes += GetFieldKeySize(f->TypeInfo()) + 1u;
        }
        if (!fits || bytes > d.KeySize) continue;
        if (best < 0 || d.KeySize < bestSize) {
            best = slot;
            bestSize = d.KeySize;
            prefixBytes = bytes;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Rating
// ---------------------------------------------------------------------------

std::uint8_t TKXDBFilterOptimizer::GetExpressionOptimizeLevel(TKXDBExprToken* tree, bool estimate) {
    if (tree == nullptr || !view_.TableOpen()) return KXDB_OPTIMIZE_NONE;
    const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view_.SaveIndex();
    RateNode(*tree, nullptr, estimate);
    return tree->OptimizeLevel;
}

void TKXDBFilterOptimizer::RateNode(TKXDBExprToken& node, const TKXDBExprToken* parent, bool estimate) {
    const std::int64_t slots = view_.RecordSlotCount();
    const std::int64_t recordSize = view_.RecordSize();
    node.OptimizeLevel = KXDB_OPTIMIZE_NONE;
    if (estimate) {
        node.EstimatedCount = ClampCount(slots);
        node.Cost = SaturatedMul(slots, recordSize);
    }
    // Reading count keys of the active index.
    const auto indexCost = [&](std::int64_t count) {
        const std::int64_t bytes = SaturatedMul(count, view_.KeySize());
        const double share = view_.KeyCompression() != icNone ? 0.3 : 0.4;
        return SaturatedAdd(bytes, static_cast<std::int64_t>(static_cast<double>(bytes) * share));
    };

    // A condition without a column is evaluated once.
    if (!ExprReferencesColumn(&node)) {
        const bool underAnd = parent != nullptr && parent->Kind == KXDB_EXPR_BINARY && parent->Code == ec::And;
        node.OptimizeLevel = underAnd ? KXDB_OPTIMIZE_NONE : KXDB_OPTIMIZE_FULL;
        return;
    }

    if (node.Kind == KXDB_EXPR_UNARY && node.Code == ec::Not) {
        if (node.Left == nullptr) return;
        RateNode(*node.Left, &node, estimate);
        node.OptimizeLevel = node.Left->OptimizeLevel != KXDB_OPTIMIZE_NONE ? KXDB_OPTIMIZE_PARTIAL : KXDB_OPTIMIZE_NONE;
        if (estimate) {
            node.EstimatedCount = node.Left->EstimatedCount;
            node.Cost = SaturatedAdd(node.Left->Cost, SaturatedMul(node.EstimatedCount, recordSize));
        }
        return;
    }

    if (node.Kind == KXDB_EXPR_BINARY && (node.Code == ec::And || node.Code == ec::Or)) {
        if (node.Left == nullptr || node.Right == nullptr) return;
        TKXDBExprToken& l = *node.Left;
        TKXDBExprToken& r = *node.Right;
        RateNode(l, &node, estimate);
        RateNode(r, &node, estimate);
        if (node.Code == ec::Or) {
            node.OptimizeLevel = CombineOrOptimizeLevels(l.OptimizeLevel, r.OptimizeLevel);
            if (estimate && node.OptimizeLevel != KXDB_OPTIMIZE_NONE) {
                node.EstimatedCount =
                    ClampCount(static_cast<std::int64_t>(l.EstimatedCount) + r.EstimatedCount);
                node.Cost = SaturatedAdd(l.Cost, r.Cost);
            }
            return;
        }
        if (estimate) {
            if (l.Cost < r.Cost) {
                // The right operand is cheaper to scan over the left one's
                // records than to answer from its own index.
                const std::int64_t scan = SaturatedMul(l.EstimatedCount, recordSize);
                if (scan < r.Cost) {
                    r.OptimizeLevel = KXDB_OPTIMIZE_NONE;
                    r.EstimatedCount = l.EstimatedCount;
                    r.Cost = scan;
                }
                node.EstimatedCount = std::min(l.EstimatedCount, r.EstimatedCount);
                node.Cost = SaturatedAdd(l.Cost, r.Cost);
            } else if (r.Cost < l.Cost) {
                const std::int64_t scan = SaturatedMul(r.EstimatedCount, recordSize);
                if (scan < l.Cost) {
                    l.OptimizeLevel = KXDB_OPTIMIZE_NONE;
                    l.EstimatedCount = r.EstimatedCount;
                    l.Cost = scan;
                }
                node.EstimatedCount = std::min(l.EstimatedCount, r.EstimatedCount);
                node.Cost = SaturatedAdd(l.Cost, r.Cost);
            } else {
                node.EstimatedCount = std::min(l.EstimatedCount, r.EstimatedCount);
                node.Cost = l.Cost;
            }
        }
        node.OptimizeLevel = CombineOptimizeLevels(l.OptimizeLevel, r.OptimizeLevel);
        return;
    }

    // A text search compared with a constant, on a column of the text index.
    if ((node.Kind == KXDB_EXPR_BINARY || node.Kind == KXDB_EXPR_COMPARE) && IsComparisonCode(node.Code) &&
        IsTextSearchFunction(node.Left) && node.Right != nullptr && node.Right->Kind == KXDB_EXPR_CONSTANT) {
        const TKXDBExprToken* column = node.Left->GetArg(1);
        const TKXDBIndexDescriptor& text = view_.IndexDesc(kTextIndexSlot);
        bool indexed = false;
        if (column != nullptr && column->Kind == KXDB_EXPR_COLUMN && text.KeySize != 0) {
            for (int i = 0; i < kMaxIndexKeyFields; ++i)
                if (text.KeyFields[static_cast<std::size_t>(i)] == column->FieldNo && column->FieldNo > 0)
                    indexed = true;
        }
        if (!indexed) return;
        node.OptimizeLevel = KXDB_OPTIMIZE_FULL;
        node.OptimizeIndex = kTextIndexSlot;
        if (estimate) {
            view_.SetActiveIndex(kTextIndexSlot);
            node.EstimatedCount = 0;
            node.Cost = 0;
        }
        return;
    }

    Shape s;
    if (!Analyze(node, s)) return;
    if (!ChooseFilterIndex(s.column->FieldNo, s.indexNoCase)) return;
    node.OptimizeIndex = view_.ActiveIndex();
    node.OptimizeLevel = KXDB_OPTIMIZE_FULL;
    // <> with a compare length is answered as the complement of a prefix run.
    if (s.form == Form::Comparison && s.compareNode && s.op == ec::NotEqual && s.compareLength > 0)
        node.OptimizeLevel = KXDB_OPTIMIZE_PARTIAL;
    if (!estimate) return;
    std::int64_t count = 0;
    if (!view_.KeyNoStatistics()) {
        switch (s.form) {
            case Form::Comparison:
                // The set of a positive equality is the key its estimate
                // finds (see AtMostOneKeyEquals).
                if (finds_ != nullptr && s.op == ec::Equal) findNode_ = &node;
                count = EstimateOp(s, s.op, *s.constants[0]);
                findNode_ = nullptr;
                break;
            case Form::InList:
            case Form::NotInList:
                for (const TKXDBExprToken* k : s.constants)
                    count = SaturatedAdd(count, EstimateOp(s, s.form == Form::InList ? ec::Equal : ec::NotEqual, *k));
                break;
            case Form::Between:
            case Form::NotBetween:
                count = std::min(EstimateOp(s, ec::GreaterEqual, *s.constants[0]),
                                 EstimateOp(s, ec::LessEqual, *s.constants[1]));
                break;
        }
    }
    node.EstimatedCount = ClampCount(count);
    node.Cost = indexCost(node.EstimatedCount);
    if (node.OptimizeLevel == KXDB_OPTIMIZE_PARTIAL)
        node.Cost = SaturatedAdd(node.Cost, SaturatedMul(node.EstimatedCount, recordSize));
}

// ---------------------------------------------------------------------------
// AND chains
// ---------------------------------------------------------------------------

std::uint8_t TKXDBFilterOptimizer::RateFilter(TKXDBExprToken* tree, bool estimate, bool& rewritten) {
    rewritten = false;
    std::uint8_t level = GetExpressionOptimizeLevel(tree, estimate);
    if (ReorderAndChains(tree, estimate)) {
        rewritten = true;
        // The exchange moved the contents of nodes: what was found for a
        // node may now stand for another comparison.
        if (finds_ != nullptr) finds_->Clear();
        level = GetExpressionOptimizeLevel(tree, estimate);
    }
    return level;
}

bool TKXDBFilterOptimizer::ReorderAndChains(TKXDBExprToken* tree, bool estimate) {
    if (tree == nullptr) return false;
    tree->AndDepth = 1;
    if (!IsAndNode(tree) || tree->Left == nullptr || tree->Right == nullptr) return false;
    TKXDBExprToken* leftBest = BestOfChain(tree->Left, tree, estimate);
    TKXDBExprToken* rightBest = BestOfChain(tree->Right, tree, estimate);
    bool moved = false;
    if (leftBest != nullptr && rightBest != nullptr) {
        if (BetterOperand(leftBest, rightBest, estimate) == leftBest) {
            if (rightBest->AndDepth < leftBest->AndDepth) {
                ExprExchangeSubtrees(*leftBest, *rightBest);
                ExprSwapOperands(*tree);
                moved = true;
            }
        } else if (leftBest->AndDepth < rightBest->AndDepth) {
            ExprExchangeSubtrees(*leftBest, *rightBest);
            moved = true;
        } else {
            ExprSwapOperands(*tree);
            moved = true;
        }
    }
    const bool left = ReorderAndChains(tree->Left, estimate);
    const bool right = ReorderAndChains(tree->Right, estimate);
    return moved || left || right;
}

// ---------------------------------------------------------------------------
// Estimates and key ranges
// ---------------------------------------------------------------------------

std::int32_t TKXDBFilterOptimizer::EstimateComparisonCount(std::uint8_t op, const TKXDBExprToken& column,
                                                           std::int32_t compareLength,
                                                           const TKXDBExprToken& constant) {
    if (!view_.TableOpen() || view_.ActiveIndex() >= kTextIndexSlot || view_.KeyFieldCount() == 0) return 0;
    Shape s;
    s.op = op;
    s.column = const_cast<TKXDBExprToken*>(&column);
    s.field = view_.TableField(column.FieldNo);
    const TKXDBFieldDescriptor* first = view_.KeyField(0);
    if (s.field == nullptr || first == nullptr || s.field->FieldType != first->FieldType) return 0;
    // On a case-insensitive index an equality test ignores case.
    s.compareLength = std::max(compareLength, 0);
    s.compareNode = s.compareLength > 0;
    s.compareNoCase =
        view_.KeyCaseInsensitive() && s.field->FieldType == kxftString && (op == ec::Equal || op == ec::NotEqual);
    if (!UsableConstant(&constant, *s.field)) return 0;
    return EstimateOp(s, op, constant);
}

void TKXDBFilterOptimizer::BuildComparisonRange(std::uint8_t op, std::uint8_t fieldType, bool twoRange,
                                                bool constantIsNull, std::uint8_t* low, std::uint8_t* high,
                                                std::int32_t compareLength, std::uint16_t fieldKeySize) {
    const bool isString = fieldType == kxftString;
    const bool desc = view_.KeyFieldCount() > 0 && view_.IsKeyFieldDescending(0);
    std::uint32_t p = compareLength > 0 ? static_cast<std::uint32_t>(compareLength) + 1u : fieldKeySize + 1u;
    if (constantIsNull) p = 1;
    const std::int32_t a = compareLength > 0 ? compareLength + 1 : fieldKeySize;
    const auto fillLow = [&](std::uint8_t* key, std::uint32_t k) { view_.FillKeyBound(key, k, false); };
    const auto fillHigh = [&](std::uint8_t* key, std::uint32_t k) { view_.FillKeyBound(key, k, true); };

    // No record satisfies the comparison: a range whose low bound lies above
    // its high bound.
    const auto empty = [&] {
        HighestKey(low);
        LowestKey(high);
    };
    // Sentinels for every key with a value (flag 1), or every NULL key.
    const auto flagged = [&](std::uint8_t* key, std::uint8_t flag, bool towardsHigh) {
        std::memset(key, 0, kFilterKeyBufferSize);
        key[0] = flag;
        view_.FillKeyBound(key, 1, towardsHigh);
    };

    if (op == ec::Between || op == ec::NotBetween) {
        // low holds the lower and high the upper bound's key.
        if (constantIsNull && !isString) {
            empty();
            return;
        }
        if (desc) std::swap_ranges(low, low + kFilterKeyBufferSize, high);
        fillLow(low, p);
        fillHigh(high, p);
        return;
    }

    std::array<std::uint8_t, kFilterKeyBufferSize> constant{};
    std::memcpy(constant.data(), high, kFilterKeyBufferSize);

    if (op == ec::Equal) {
        std::memcpy(low, constant.data(), kFilterKeyBufferSize);
        fillLow(low, p);
        fillHigh(high, p);
        return;
    }
    if (op == ec::NotEqual) {
        // Only meaningful with a NULL constant: every key that has a value.
        flagged(low, 1, false);
        flagged(high, 1, true);
        return;
    }
    if (constantIsNull) {
        // On a non-string column an ordering comparison with NULL is never
        // TRUE; on a string column NULL is the lowest value.
        if (!isString || op == ec::Less) {
            empty();
            return;
        }
        if (op == ec::GreaterEqual) {
            LowestKey(low);
            HighestKey(high);
        } else if (op == ec::Greater) {
            flagged(low, 1, false);
            flagged(high, 1, true);
        } else {  // <=
            flagged(low, 0, false);
            flagged(high, 0, true);
        }
        return;
    }

    // The operator in index order: a descending first field reverses it.
    std::uint8_t indexOp = op;
    if (desc) indexOp = MirroredCode(op);
    std::array<std::uint8_t, kFilterKeyBufferSize> bound = constant;
    if (indexOp == ec::Greater) {
        SuccessorKey(bound.data(), constant.data(), a, fieldType);
        fillLow(bound.data(), p);
    } else if (indexOp == ec::Less) {
        PredecessorKey(bound.data(), constant.data(), a, fieldType);
        fillHigh(bound.data(), p);
    } else if (indexOp == ec::GreaterEqual) {
        fillLow(bound.data(), p);
    } else {
        fillHigh(bound.data(), p);
    }
    // NULL keys: first in an ascending, last in a descending field. A string
    // NULL is the lowest value and belongs to < and <=; a non-string NULL
    // belongs to no ordering range, except to the < range of the pair that
    // stands for <> (twoRange).
    const bool nullsBelong = isString ? (op == ec::Less || op == ec::LessEqual) : (twoRange && op == ec::Less);
    if (indexOp == ec::Less || indexOp == ec::LessEqual) {
        std::memcpy(high, bound.data(), kFilterKeyBufferSize);
        if (nullsBelong && !desc)
            LowestKey(low);
        else
            flagged(low, 1, false);
    } else {
        std::memcpy(low, bound.data(), kFilterKeyBufferSize);
        if (nullsBelong && desc)
            HighestKey(high);
        else
            flagged(high, 1, true);
    }
}

// ---------------------------------------------------------------------------
// Key bounds and steps
// ---------------------------------------------------------------------------

void TKXDBFilterOptimizer::LowestKey(std::uint8_t* key) const { EdgeKey(key, false); }

void TKXDBFilterOptimizer::HighestKey(std::uint8_t* key) const { EdgeKey(key, true); }

void TKXDBFilterOptimizer::EdgeKey(std::uint8_t* key, bool highest) const {
    std::memset(key, 0, kFilterKeyBufferSize);
    view_.FillKeyBound(key, 0, highest);
    if (view_.ActiveIndex() == kTextIndexSlot) return;
    // Presence bytes: NULL (0) sorts first in an ascending field, a value (1)
    // first in a descending one; the highest key takes the other of the two.
    const std::uint32_t keySize = view_.KeySize();
    std::uint32_t off = 0;
    for (int i = 0; i < view_.KeyFieldCount() && view_.KeyField(i) != nullptr; ++i) {
        const std::uint32_t width = GetFieldKeySize(view_.KeyField(i)->TypeInfo()) + 1u;
        if (off + width > keySize) break;
        key[off] = view_.IsKeyFieldDescending(i) != highest ? 1 : 0;
        off += width;
    }
}

void TKXDBFilterOptimizer::SuccessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position,
                                        std::uint8_t fieldType) {
    StepKey(key, copy, position, fieldType, true);
}

void TKXDBFilterOptimizer::PredecessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position,
                                          std::uint8_t fieldType) {
    StepKey(key, copy, position, fieldType, false);
}

void TKXDBFilterOptimizer::StepKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position,
                                   std::uint8_t fieldType, bool up) {
    const bool textIndex = view_.ActiveIndex() == kTextIndexSlot;
    const std::uint32_t size = textIndex ? kTextIndexKeySize : view_.KeySize();
    if (size == 0) return;
    const TKXDBLocaleID locale = view_.Locale();
    const auto kindAt = [this, textIndex, locale](std::uint32_t pos) {
        KeyByteKind kind;
        if (textIndex) {
            kind.Text = pos >= 3 && pos < 64;
            return kind;
        }
        std::uint32_t off = 0;
        for (int i = 0; i < view_.KeyFieldCount() && view_.KeyField(i) != nullptr; ++i) {
            const TKXDBFieldDescriptor* d = view_.KeyField(i);
            const std::uint32_t width = GetFieldKeySize(d->TypeInfo()) + 1u;
            if (pos < off + width) {
                kind.Descending = view_.IsKeyFieldDescending(i);
                kind.Text = pos > off && d->FieldType == kxftString && locale != 0;
                return kind;
            }
            off += width;
        }
        return kind;
    };
    const TKXDBSortTable* sortTable = view_.SortTable();
    const bool isString = fieldType == kxftString;
    std::int32_t q = isString ? position - 1 : position;
    q = std::clamp<std::int32_t>(q, 0, static_cast<std::int32_t>(size) - 1);
    if (isString && locale != 0) {
        // Collation can make distinct bytes compare equal: step until the
        // key really lies beyond the copy.
        for (int guard = 0; guard < 256 * 64; ++guard) {
            if (!StepKeyByte(key, q, up, size, kindAt, sortTable, locale)) return;
            const int c = view_.CompareKeys(key, copy, size);
            if (up ? c > 0 : c < 0) return;
        }
        return;
    }
    StepKeyByte(key, q, up, size, kindAt, sortTable, locale);
}

// ---------------------------------------------------------------------------
// Counting and collecting
// ---------------------------------------------------------------------------

std::int32_t TKXDBFilterOptimizer::CountKeysInRange(const std::uint8_t* low, const std::uint8_t* high) {
    if (!view_.TableOpen() || view_.ActiveIndex() >= kIndexSlotCount) return 0;
    const std::uint32_t keySize = view_.KeySize();
    if (view_.CompareKeys(low, high, keySize) > 0) return 0;
    return CountRun([&](const std::uint8_t* k) { return view_.CompareKeys(k, low, keySize) < 0; },
                    [&](const std::uint8_t* k) { return view_.CompareKeys(k, high, keySize) > 0; });
}

void TKXDBFilterOptimizer::CollectKeyRange(const std::uint8_t* low, const std::uint8_t* high,
                                           TKXDBSparseBitmap& set) {
    if (!view_.TableOpen() || view_.ActiveIndex() >= kIndexSlotCount) return;
    const std::uint32_t keySize = view_.KeySize();
    if (view_.CompareKeys(low, high, keySize) > 0) return;
    view_.CollectKeys([&](const std::uint8_t* k) { return view_.CompareKeys(k, low, keySize) < 0; },
                      [&](const std::uint8_t* k) { return view_.CompareKeys(k, high, keySize) > 0; }, set);
}

// ---------------------------------------------------------------------------
// Record sets of comparison nodes
// ---------------------------------------------------------------------------

bool TKXDBFilterOptimizer::ComparisonRecordSet(TKXDBExprToken& node, TKXDBSparseBitmap& set) {
    const std::uint32_t slots = view_.TableOpen() ? view_.RecordSlotCount() : 0;
    set.Clear();
    set.SetSize(slots);
    if (slots == 0) return true;
    const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view_.SaveIndex();

    Shape s;
    bool indexed = Analyze(node, s);
    if (indexed) {
        if (UsableIndex(node.OptimizeIndex, s))
            view_.SetActiveIndex(static_cast<std::uint8_t>(node.OptimizeIndex));
        else
            indexed = ChooseFilterIndex(s.column->FieldNo, s.indexNoCase);
    }
    if (!indexed) {
        // No index answers the node (the caller rated it otherwise): every
        // record of the primary index, tested with the node.
        view_.SetActiveIndex(kPrimaryIndexSlot);
        CollectAll(set);
        view_.TestRecords(node, set, true);
        return false;
    }
    if (!s.Negative()) return PositiveNodeSet(node, s, set);
    // <>, NOT IN and NOT BETWEEN: every record but those of the positive
    // form (NULL rows included, as the two-valued logic has it).
    TKXDBSparseBitmap positive;
    positive.SetSize(slots);
    const bool fromKeys = PositiveNodeSet(node, s, positive);
    CollectAll(set);
    positive.Invert();
    set.Intersect(positive);
    return fromKeys;
}

}  // namespace kxdb
