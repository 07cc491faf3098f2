/*
 * Checks what happens to a whole expression tree after parsing: preparing it for evaluation,
 * evaluating it on rows, saving and loading, rendering as text, inspecting and editing. Checked
 * turns a text into a verified tree, with Resolve supplying the column types.
 * ExprPrepareForEvaluation then builds the tree to run, and Matches evaluates that against a Row
 * whose values ReadColumn delivers. Most cases sit in parameter tables, so a new case is usually a
 * new table line. Expected shapes are written in the notation of DumpExpr.
 */
#include "engine/cursor/expr/expr_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_test_dump.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/base/text_utils.h"
#include "engine/base/bcd.h"
#include "engine/base/errors.h"

using namespace kxdb;
using kxtest::DumpExpr;

namespace {
namespace expr_tree_test {

// ---- fixture: columns and one row of values ---------------------------------------

struct ColumnDef {
    // Type and subtype are the engine's numeric codes, and size is the number of value bytes.
    // Scale matters only for the decimal column AMOUNT, which has 2.
    std::uint8_t type, sub;
    std::int32_t size;
    std::uint8_t scale = 0;
};

// Keys are upper case because the lookups convert the name first; a key in mixed case would not be
// found. The map is built on the first call and shared by the tests.
const std::map<std::string, ColumnDef>& Columns() {
    static const std::map<std::string, ColumnDef> cols = {
        {"NAME", {1, 0, 31}}, {"QTY", {6, 0, 4}},  {"SMALL", {5, 0, 2}},      {"BIG", {18, 0, 8}},
        {"PRICE", {7, 0, 8}}, {"W", {12, 0, 2}},   {"AMOUNT", {8, 0, 34, 2}}, {"ACTIVE", {4, 0, 2}},
        {"D", {2, 0, 4}},     {"NOTES", {3, 22, 8}},
    };
    return cols;
}

// Gives the token the column's type and room for its value, or returns false for an unknown name
// and leaves the token alone. The field number is 1 for every column, because this fixture finds
// values by name.
bool Resolve(TKXDBExprToken& t) {
    auto it = Columns().find(UpperCaseText(0, t.ColumnName));
    if (it == Columns().end()) return false;
    t.FieldNo = 1;
    t.DataType = it->second.type;
    t.SubType = it->second.sub;
    t.Scale = it->second.scale;
    t.SetDataSize(it->second.size);
    return true;
}

// A row: column name -> value; a missing column is NULL. Numbers are given
// as doubles and stored in the column's type.
struct Row {
    // Both maps are keyed by the upper-case column name. Texts are looked up first, so a name in
    // both maps would be read as text.
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
};

// Called during evaluation with the Row passed as an untyped pointer. Resolve runs first because
// the type and size it sets decide how many bytes are cleared and how the number is stored.
void ReadColumn(const void* row, TKXDBExprToken& t) {
    const Row& r = *static_cast<const Row*>(row);
    const std::string name = UpperCaseText(0, t.ColumnName);
    Resolve(t);
    std::memset(t.Data.get(), 0, static_cast<std::size_t>(t.DataSize));
    // NULL is assumed until a value is found, so the early return for a missing column leaves a
    // NULL with zeroed bytes.
    t.IsNull = true;
    if (auto it = r.texts.find(name); it != r.texts.end()) {
        t.SetStringValue(it->second);
        // Puts the size back to the 31 bytes declared for NAME, whatever the length of this text.
        t.SetDataSize(31);
        // An empty text counts as NULL, which is how the string tables express a NULL name.
        t.IsNull = it->second.empty();
        return;
    }
    auto it = r.numbers.find(name);
    if (it == r.numbers.end()) return;
    t.IsNull = false;
    const double v = it->second;
    // The double is narrowed to the width the column declares. A row value must fit that width,
    // since the cast does not check it.
    switch (t.DataType) {
        case 4: case 12: { auto x = static_cast<std::uint16_t>(v); std::memcpy(t.Data.get(), &x, 2); break; }
        case 5: { auto x = static_cast<std::int16_t>(v); std::memcpy(t.Data.get(), &x, 2); break; }
        case 2: case 6: { auto x = static_cast<std::int32_t>(v); std::memcpy(t.Data.get(), &x, 4); break; }
        case 18: { auto x = static_cast<std::int64_t>(v); std::memcpy(t.Data.get(), &x, 8); break; }
        case 7: std::memcpy(t.Data.get(), &v, 8); break;
        // The number passes through a currency value with four decimals before it gets the
        // column's scale, so 2.4 becomes 24000 and then a decimal with two places.
        case 8: BCDToBytes(CurrencyToBCD(FloatToCurrency(v), t.Scale), t.Data.get()); break;
        default: break;
    }
}

// Keeps parser, verifier and tree together for one test. The tree is declared last and so is
// destroyed first, while the other two still exist.
struct Checked {
    TKXDBExprParser parser;
    TKXDBExprVerifier verifier;
    TKXDBExprTreePtr tree;

    // The resolver must be set before Verify, which needs the column types, and NextToken must run
    // before ParseExpression. Pass false for conditions when the text is not a condition, such as
    // "Qty + Small". Errors in the text surface as exceptions from here.
    explicit Checked(const std::string& text, bool conditions = true) {
        verifier.ColumnResolver = Resolve;
        parser.SetSource(text);
        parser.NextToken();
        tree = parser.ParseExpression(KXDB_PARSE_PREDICATES | KXDB_PARSE_AGGREGATES | KXDB_PARSE_STAR);
        verifier.Verify(tree.get(), conditions, true, false);
    }
};

// Evaluation writes its result into the root token, so the tree is changed by each call but can be
// used again for the next row. Only the two bytes of the boolean are read, not IsNull; the root
// must therefore be a condition.
bool Matches(TKXDBExprToken& prepared, const Row& row) {
    ExprEvaluate(prepared, &row, KXDB_GERMAN_LOCALE, ReadColumn);
    std::uint16_t v = 0;
    std::memcpy(&v, prepared.Data.get(), 2);
    return v != 0;
}

// ---- folding keeps what a comparison means ---------------------------------------------

struct FoldCase {
    const char* text;
    const char* prepared;   // DumpExpr of the prepared tree
    std::uint8_t constType; // type of the folded right operand (0: not checked)
    // True where the constant lies outside the range of the column's type, as 100000 does for the
    // 16-bit SMALL. It is compared only when constType is not 0.
    bool clamped;
    // Upper case, since it is used directly as a key of Row::numbers.
    const char* column;
    std::vector<std::pair<double, bool>> rows;  // column value -> matches
};

// GoogleTest finds this through the namespace of FoldCase and prints the expression for a failed
// case instead of raw bytes.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.text; }

class Folding : public ::testing::TestWithParam<FoldCase> {};

// Looks at a case from two sides: the dump and the constant's type show how the tree was
// rewritten, and the rows show that the rewritten tree still gives the right answers.
TEST_P(Folding, KeepsTheMeaningOfTheComparison) {
    const FoldCase& c = GetParam();
    Checked k(c.text);
    TKXDBExprTreePtr p = ExprPrepareForEvaluation(k.tree.get(), KXDB_GERMAN_LOCALE, false, false, ReadColumn);
    ASSERT_TRUE(p);
    EXPECT_EQ(DumpExpr(p.get()), c.prepared);
    if (c.constType != 0) {
        // Two-operand comparisons keep the constant in Right, while BETWEEN and IN keep their
        // operands in Args. There the last argument is checked, for example the 100000 of "Small
        // BETWEEN 1 AND 100000".
        const TKXDBExprToken* right = p->Right ? p->Right : p->GetArg(p->Args.size() - 1);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->Kind, KXDB_EXPR_CONSTANT);
        EXPECT_EQ(right->DataType, c.constType);
        EXPECT_EQ(right->Clamped, c.clamped);
    }
    for (const auto& [value, expected] : c.rows) {
        Row row;
        row.numbers[c.column] = value;
        EXPECT_EQ(Matches(*p, row), expected) << c.column << " = " << value;
    }
}

// A constant takes the column's type only if its value survives. 100000 stays 32-bit against
// SMALL; cut to 32767, it would wrongly equal a row holding 32767. 2.5 stays a float against QTY,
// so 2 is below it and 3 is not, while 3.0 becomes the integer 3. 0.00001 is not rounded to
// AMOUNT's two decimals, where it would match 0. 9007199254740993 is 2^53 + 1, which a double
// cannot hold, so it must stay a 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Table, Folding,
    ::testing::Values(
        FoldCase{"Small = 100000", "=(Small,100000i)", 6, true, "SMALL", {{32767, false}, {-32768, false}}},
        FoldCase{"Small <> 100000", "<>(Small,100000i)", 6, true, "SMALL", {{32767, true}}},
        FoldCase{"Small < 100000", "<(Small,100000i)", 6, true, "SMALL", {{32767, true}}},
        FoldCase{"Small = 100", "=(Small,const5)", 5, false, "SMALL", {{100, true}, {99, false}}},
        FoldCase{"Qty = 2.5", "=(Qty,2.5f)", 7, false, "QTY", {{2, false}, {3, false}}},
        FoldCase{"Qty < 2.5", "<(Qty,2.5f)", 7, false, "QTY", {{2, true}, {3, false}}},
        FoldCase{"Qty >= 2.5", ">=(Qty,2.5f)", 7, false, "QTY", {{2, false}, {3, true}}},
        FoldCase{"Qty = 3.0", "=(Qty,3i)", 6, false, "QTY", {{3, true}, {2, false}}},
        FoldCase{"Qty > 2 * 3", ">(Qty,6i)", 6, false, "QTY", {{7, true}, {6, false}}},
        FoldCase{"Qty = 5000000000", "=(Qty,5000000000L)", 18, true, "QTY", {{2147483647, false}}},
        FoldCase{"Price > 10", ">(Price,10f)", 7, false, "PRICE", {{10.5, true}, {10, false}}},
        FoldCase{"W = -5", "=(W,-5i)", 6, true, "W", {{0, false}}},
        FoldCase{"W = 7", "=(W,const12)", 12, false, "W", {{7, true}}},
        FoldCase{"Amount = 2.5", "=(Amount,const8)", 8, false, "AMOUNT", {{2.5, true}, {2.4, false}}},
        FoldCase{"Amount = 0.00001", "=(Amount,1e-05f)", 7, false, "AMOUNT", {{0, false}}},
        FoldCase{"Big = 9007199254740993", "=(Big,9007199254740993L)", 18, false, "BIG", {}},
        FoldCase{"-5 = Qty", "=(-5i,Qty)", 0, false, "QTY", {{-5, true}, {5, false}}},
        FoldCase{"Small BETWEEN 1 AND 100000", "BETWEEN(Small,const5,100000i)", 6, true, "SMALL",
                 {{32767, true}, {0, false}}},
        FoldCase{"Qty IN (1, 2.5, 3)", "IN(Qty,1i,2.5f,3i)", 6, false, "QTY", {{2, false}, {3, true}}},
        FoldCase{"NOT (1 = 2)", "TRUE", 0, false, "QTY", {{0, true}}},
        FoldCase{"Qty + 1 > 2", ">(+(Qty,1i),2i)", 6, false, "QTY", {{2, true}, {1, false}}}));

TEST(Folding, EvaluatesConstantSubtreesInPlaceWithoutReshaping) {
    Checked k("Qty > 2 * 3");
    // The dump taken before preparing serves as the reference: the source tree must still show its
    // multiplication afterwards, while the prepared tree has a constant in that place.
    const std::string before = DumpExpr(k.tree.get());
    TKXDBExprTreePtr p = ExprPrepareForEvaluation(k.tree.get(), 0, false, false, ReadColumn);
    EXPECT_EQ(DumpExpr(k.tree.get()), before);
    std::int32_t six = 0;
    // Reads the product from the multiply node's own buffer in the source tree, a 32-bit value
    // because both factors are integers.
    std::memcpy(&six, k.tree->Right->Data.get(), 4);
    EXPECT_EQ(six, 6);  // the folded subtree keeps its value
    EXPECT_NE(p->Right, k.tree->Right);
}

// ---- string comparisons become prefix and case-insensitive compares --------------------

struct CompareCase {
    const char* text;
    // Passed on as the option to ignore case in string comparisons.
    bool caseOption;
    // When true, a trailing * is an ordinary character and not a wildcard.
    bool noPartial;
    // Checked apart from the dump because kinds 2 and 3 both print as a two-operand comparison.
    // Kind 4 keeps its operands in an argument list, as LIKE and IN do.
    std::uint8_t kind;
    const char* prepared;
    // How many leading characters take part; 0 compares the whole string. With 'Smi' and 3,
    // "Smith" matches and "Sm" does not.
    std::int32_t compareLength;
    bool caseInsensitive;
    std::vector<std::pair<const char*, bool>> rows;  // Name -> matches ("" = NULL)
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.text << (c.caseOption ? " [ci]" : "") << (c.noPartial ? " [whole]" : "");
}

class StringCompares : public ::testing::TestWithParam<CompareCase> {};

// CompareLength and CaseInsensitive are read from the root, since the dump does not show them; the
// rows then prove that the evaluation obeys them.
TEST_P(StringCompares, PrepareAndMatch) {
    const CompareCase& c = GetParam();
    Checked k(c.text);
    TKXDBExprTreePtr p =
        ExprPrepareForEvaluation(k.tree.get(), KXDB_GERMAN_LOCALE, c.caseOption, c.noPartial, ReadColumn);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Kind, c.kind);
    EXPECT_EQ(DumpExpr(p.get()), c.prepared);
    EXPECT_EQ(p->CompareLength, c.compareLength);
    EXPECT_EQ(p->CaseInsensitive, c.caseInsensitive);
    for (const auto& [name, expected] : c.rows) {
        Row row;
        row.texts["NAME"] = name;
        EXPECT_EQ(Matches(*p, row), expected) << "Name = '" << name << "'";
    }
}

// 'Smi*' and LIKE 'Sch%' lose their wildcard and compare 3 characters. In LIKE 'A\%%' the escaped
// percent is literal and only the last one is a wildcard, which leaves 'A%' with length 2. A
// pattern with a wildcard elsewhere, such as 'S_h%', stays a LIKE. NULL needs care: = '*' becomes
// TRUE = TRUE and matches a NULL name, LIKE '%' does not, and NOT LIKE 'Sch%' does. UPPER on both
// sides sets the case flag even without the option.
INSTANTIATE_TEST_SUITE_P(
    Table, StringCompares,
    ::testing::Values(
        CompareCase{"Name = 'Smi*'", false, false, 3, "=(Name,'Smi')", 3, false,
                    {{"Smith", true}, {"Smi", true}, {"Sm", false}, {"smith", false}, {"", false}}},
        CompareCase{"Name = 'Smi*'", false, true, 3, "=(Name,'Smi*')", 0, false, {{"Smith", false}, {"Smi*", true}}},
        CompareCase{"Name = 'Smi*'", true, false, 3, "=(Name,'Smi')", 3, true, {{"SMITH", true}}},
        CompareCase{"Name = 'smith'", true, false, 3, "=(Name,'smith')", 0, true,
                    {{"SMITH", true}, {"Smithson", false}}},
        CompareCase{"Name = 'smith'", false, false, 2, "=(Name,'smith')", 0, false, {{"SMITH", false}}},
        CompareCase{"Name = '*'", false, false, 2, "=(TRUE,TRUE)", 0, false, {{"x", true}, {"", true}}},
        CompareCase{"Name <> '**'", false, false, 2, "<>(TRUE,TRUE)", 0, false, {{"x", false}}},
        CompareCase{"Name <> 'Sch*'", false, false, 3, "<>(Name,'Sch')", 3, false,
                    {{"Schulz", false}, {"Meier", true}}},
        CompareCase{"UPPER(Name) = UPPER('sch')", false, false, 2, "=(f31(Name),'SCH')", 0, true,
                    {{"Sch", true}, {"Schulz", false}}},
        CompareCase{"Name LIKE 'Sch%'", false, false, 3, "=(Name,'Sch')", 3, false,
                    {{"Schulz", true}, {"Sc", false}, {"", false}}},
        CompareCase{"Name NOT LIKE 'Sch%'", false, false, 3, "<>(Name,'Sch')", 3, false,
                    {{"Schulz", false}, {"Meier", true}, {"", true}}},
        CompareCase{"Name LIKE 'S_h%'", false, false, 4, "LIKE(Name,'S_h%')", 0, false, {{"Schulz", true}}},
        CompareCase{"Name LIKE '%ch'", false, false, 4, "LIKE(Name,'%ch')", 0, false, {{"Bach", true}}},
        CompareCase{"Name LIKE 'A\\%%' ESCAPE '\\'", false, false, 3, "=(Name,'A%')", 2, false,
                    {{"A%b", true}, {"Ab", false}}},
        CompareCase{"Name LIKE 'ab\\%c%' ESCAPE '\\'", false, false, 3, "=(Name,'ab%c')", 4, false,
                    {{"ab%cd", true}, {"ab\\%cd", false}}},
        CompareCase{"Name LIKE '%'", false, false, 4, "LIKE(Name,'%')", 0, false, {{"x", true}, {"", false}}},
        CompareCase{"UPPER(Name) IN (UPPER('a'), UPPER('b'))", false, false, 4, "IN(f31(Name),'A','B')", 0, true,
                    {{"b", true}, {"c", false}}}));

struct PatternCase {
    const char* text;
    char wildcard;
    // A zero character means that the pattern has no escape character.
    char escape;
    bool prefix;
};

class PrefixPatterns : public ::testing::TestWithParam<PatternCase> {};

// Calls the classifier directly, without a parser or a tree, so a failure here points at the
// pattern scan itself.
TEST_P(PrefixPatterns, Classify) {
    const auto& c = GetParam();
    EXPECT_EQ(IsPrefixPattern(c.text, c.wildcard, c.escape), c.prefix) << c.text;
}

// A prefix pattern ends in an unescaped wildcard and has no other wildcard before that closing
// run. So ab%% and even %% qualify, while ab%c and a*b* do not. The pattern ab\% ends in a literal
// percent and fails, but ab\%c% passes because only its last percent is a wildcard. An empty
// pattern is not a prefix pattern.
INSTANTIATE_TEST_SUITE_P(Table, PrefixPatterns,
                         ::testing::Values(PatternCase{"ab%", '%', '\\', true},
                                           PatternCase{"ab%%", '%', '\\', true},
                                           PatternCase{"ab%c", '%', '\\', false},
                                           PatternCase{"%ab", '%', '\\', false},
                                           PatternCase{"ab\\%", '%', '\\', false},
                                           PatternCase{"ab\\%c%", '%', '\\', true},
                                           PatternCase{"%%", '%', '\\', true},
                                           PatternCase{"", '%', '\\', false},
                                           PatternCase{"ab", '*', '\0', false},
                                           PatternCase{"a*b*", '*', '\0', false},
                                           PatternCase{"Smi*", '*', '\0', true}));

// ---- saved trees and text ---------------------------------------------------------------

struct RoundTripCase {
    const char* text;
    // The expected text is for reading and cannot stand in for the saved form: "(Qty + Small) *
    // Big" is rendered without its parentheses and would parse into another tree.
    const char* asText;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.text; }

class SavedTrees : public ::testing::TestWithParam<RoundTripCase> {};

// Saves, loads and compares the tree by attributes, by text and by dump. Conditions are switched
// off because many of the texts yield a number or a string.
TEST_P(SavedTrees, LoadBackEqualAndRenderAsText) {
    Checked k(GetParam().text, false);
    EXPECT_EQ(ExprToText(k.tree.get()), GetParam().asText);

    std::vector<std::uint8_t> buffer;
    const std::int32_t size = ExprSaveToBuffer(k.tree.get(), buffer);
    EXPECT_EQ(static_cast<std::size_t>(size), buffer.size());
    TKXDBExprTreePtr loaded;
    // Loading returns the number of bytes used, which must be all that saving wrote.
    EXPECT_EQ(ExprLoadFromBuffer(buffer, loaded), size);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(ExprTreesEqual(k.tree.get(), loaded.get()));
    EXPECT_EQ(ExprToText(loaded.get()), GetParam().asText);
    EXPECT_EQ(DumpExpr(loaded.get()), DumpExpr(k.tree.get()));

    // A copy compares equal too, and saves to the same bytes.
    TKXDBExprTreePtr copy(ExprCopyTree(k.tree.get()));
    EXPECT_TRUE(ExprTreesEqual(copy.get(), k.tree.get()));
    std::vector<std::uint8_t> again;
    ExprSaveToBuffer(copy.get(), again);
    // Equal bytes are a check beyond ExprTreesEqual: they also catch a saved attribute that the
    // copy lost but the comparison does not look at.
    EXPECT_EQ(again, buffer);
}

// The texts show what the parser made of the input. ALLTRIM(Name) gains its defaults BOTH and ' ',
// and the simple CASE turns into a list of comparisons and a list of results, so "CASE Qty WHEN 1"
// shows up as WHEN(Qty = 1).
INSTANTIATE_TEST_SUITE_P(
    Table, SavedTrees,
    ::testing::Values(
        RoundTripCase{"(Qty + Small) * Big", "Qty + Small * Big"},
        RoundTripCase{"Qty IN (1, 2)", "Qty IN (1 , 2)"},
        RoundTripCase{"EXTRACT(YEAR FROM D)", "EXTRACT(YEAR,D)"},
        RoundTripCase{"NOT Active", "NOT Active"},
        RoundTripCase{"-Qty > 3 AND Name <> 'x'", "-Qty > 3 AND Name <> 'x'"},
        RoundTripCase{"Qty BETWEEN 1 AND 5", "Qty BETWEEN 1 AND 5"},
        RoundTripCase{"Name NOT LIKE 'a%' ESCAPE '\\'", "Name NOT LIKE 'a%' '\\'"},
        RoundTripCase{"TRIM(BOTH 'x' FROM Name)", "TRIM(BOTH 'x',Name)"},
        RoundTripCase{"ALLTRIM(Name)", "ALLTRIM(BOTH ' ',Name)"},
        RoundTripCase{"CAST(Qty AS VARCHAR(20))", "CAST(Qty,VARCHAR(20))"},
        RoundTripCase{"SUBSTRING(Name FROM 2 FOR 3) = 'ab'", "SUBSTRING(Name,2,3) = 'ab'"},
        RoundTripCase{"COALESCE(NULL, Name, 'z')", "COALESCE(NULL,Name,'z')"},
        RoundTripCase{"CASE Qty WHEN 1 THEN 'a' ELSE 'b' END", "CASE(WHEN(Qty = 1),THEN('a','b'))"},
        RoundTripCase{"COUNT(*) + SUM(Price)", "COUNT(*) + SUM(Price)"},
        RoundTripCase{"Notes + 'abc'", "Notes + 'abc'"}));

// No tree and no bytes stand for each other, and neither is an error. Saving null empties a buffer
// that held three bytes, and loading the empty buffer clears a variable that held a token.
TEST(SavedTreesEdges, EmptyTreeAndEmptyBuffer) {
    std::vector<std::uint8_t> buffer{1, 2, 3};
    EXPECT_EQ(ExprSaveToBuffer(nullptr, buffer), 0);
    EXPECT_TRUE(buffer.empty());
    TKXDBExprTreePtr tree = NewExprToken();
    EXPECT_EQ(ExprLoadFromBuffer(buffer, tree), 0);
    EXPECT_FALSE(tree);
    EXPECT_EQ(ExprToText(nullptr), "");
}

// A buffer that breaks off must raise KXDB_FILECORRUPT, whether one byte is missing or only three
// are left. The call sits in a try block because the error code is checked as well as the throw.
TEST(SavedTreesEdges, DamagedBufferIsAnErrorAndLeavesNoTree) {
    Checked k("Qty + 1 > Small");
    std::vector<std::uint8_t> buffer;
    ExprSaveToBuffer(k.tree.get(), buffer);
    for (std::size_t cut : {buffer.size() - 1, buffer.size() / 2, std::size_t{3}}) {
        std::vector<std::uint8_t> damaged(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut));
        TKXDBExprTreePtr tree;
        try {
            ExprLoadFromBuffer(damaged, tree);
            ADD_FAILURE() << "no error for " << cut << " bytes";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_FILECORRUPT);
        }
        // Nodes read before the damage was met must not reach the caller as half a tree.
        EXPECT_FALSE(tree);
    }
}

TEST(SavedTreesEdges, EmptyArgumentSlotIsRefused) {
    Checked k("COALESCE(Name, 'a')", false);
    // The argument is taken out of its slot for the test and put back at the end, so that the tree
    // owns and frees it again.
    TKXDBExprToken* arg = k.tree->Args[1];
    k.tree->Args[1] = nullptr;
    std::vector<std::uint8_t> buffer;
    EXPECT_THROW(ExprSaveToBuffer(k.tree.get(), buffer), EKXDBEngineError);
    // A failed save leaves nothing behind, so the start of a record cannot be mistaken for a saved
    // tree.
    EXPECT_TRUE(buffer.empty());
    k.tree->Args[1] = arg;
}

// Both conversions rewrite Kind in place through the whole tree. Between the two calls the tree
// must not go to code that expects the current kinds: a column then carries 4, which is otherwise
// the kind of LIKE and IN.
TEST(OldKindCodes, MapBothWays) {
    Checked k("Name LIKE 'a%' AND UPPER(Name) = 'A'", false);
    TKXDBExprToken* root = k.tree.get();
    // Copied before the conversion, as the reference for the way back.
    TKXDBExprTreePtr original(ExprCopyTree(root));
    ExprToOldKindCodes(root);
    EXPECT_EQ(root->Kind, 2);                  // binary stays
    EXPECT_EQ(root->Left->Kind, 12);           // LIKE
    EXPECT_EQ(root->Left->Args[0]->Kind, 4);   // column
    EXPECT_EQ(root->Left->Args[1]->Kind, 5);   // constant
    EXPECT_EQ(root->Right->Left->Kind, 10);    // function
    ExprFromOldKindCodes(root);
    EXPECT_TRUE(ExprTreesEqual(root, original.get()));
}

// ---- tree tests ----------------------------------------------------------------------------

struct PropertyCase {
    const char* text;
    // The order matters when adding a case, because the table fills these flags by position.
    bool hasNot, column, outsideAggregate, constant, textSearch, aggregate;
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.text; }

class TreeProperties : public ::testing::TestWithParam<PropertyCase> {};

// Verifies without requiring a condition, then asks all the tree queries about the same root, so a
// case also states what must not be found.
TEST_P(TreeProperties, Detect) {
    const auto& c = GetParam();
    Checked k(c.text, false);
    const TKXDBExprToken* t = k.tree.get();
    EXPECT_EQ(ExprContainsNot(t), c.hasNot);
    EXPECT_EQ(ExprReferencesColumn(t), c.column);
    EXPECT_EQ(ExprHasColumnOutsideAggregate(t), c.outsideAggregate);
    EXPECT_EQ(ExprContainsConstant(t), c.constant);
    EXPECT_EQ(ExprContainsTextSearch(t), c.textSearch);
    EXPECT_EQ(ExprContainsAggregate(t), c.aggregate);
}

// The second and third flags differ only through aggregates: in "SUM(Qty) > 5" the column lies
// inside the SUM, while "Qty + 1 = SUM(Qty)" also has one outside. The * of COUNT(*) counts as a
// column reference, again inside the aggregate. TEXTSEARCH is not an aggregate, so its column
// counts as outside.
INSTANTIATE_TEST_SUITE_P(
    Table, TreeProperties,
    ::testing::Values(PropertyCase{"NOT Active", true, true, true, false, false, false},
                      PropertyCase{"Qty > 1 AND NOT (Small = 2)", true, true, true, true, false, false},
                      PropertyCase{"SUM(Qty) > 5", false, true, false, true, false, true},
                      PropertyCase{"Qty + 1 = SUM(Qty)", false, true, true, true, false, true},
                      PropertyCase{"COUNT(*) = 1", false, true, false, true, false, true},
                      PropertyCase{"1 = 2", false, false, false, true, false, false},
                      PropertyCase{"TEXTSEARCH('a' IN Notes)", false, true, true, true, true, false}));

TEST(TreeTests, FindColumnAndCaseFunctions) {
    Checked k("1 + Qty > Small", false);
    // The search returns the first column from the left, Qty and not Small. The cast selects the
    // const overload.
    const TKXDBExprToken* c = ExprFindColumn(static_cast<const TKXDBExprToken*>(k.tree.get()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ColumnName, "Qty");
    // The temporary Checked lives until the end of this statement, long enough for the search to
    // walk its tree.
    EXPECT_EQ(ExprFindColumn(static_cast<const TKXDBExprToken*>(Checked("1 = 2", false).tree.get())), nullptr);

    Checked up("UPPER(Name)", false);
    Checked upConst("UPPER('a')", false);
    EXPECT_TRUE(IsCaseFunction(up.tree.get()));
    EXPECT_TRUE(IsCaseFunctionOfColumn(up.tree.get()));
    EXPECT_TRUE(IsCaseFunction(upConst.tree.get()));
    // UPPER('a') is a case function, but its argument is a constant, so the narrower test must say
    // no.
    EXPECT_FALSE(IsCaseFunctionOfColumn(upConst.tree.get()));
    EXPECT_TRUE(IsTextSearchFunction(Checked("TEXTSEARCH('a' IN Notes)", false).tree.get()));
}

// ---- edits -----------------------------------------------------------------------------------

TEST(TreeEdits, AndCombineBuildsLeftDeepChain) {
    TKXDBExprToken* tree = nullptr;
    Checked a("Qty > 1");
    Checked b("Small < 2");
    TKXDBExprToken* first = a.tree.release();
    // With an empty tree the condition becomes the tree itself, and no AND node is created.
    ExprAndCombine(tree, first);
    EXPECT_EQ(tree, first);
    // From the second condition on, a new AND node becomes the root, with the old tree on its left
    // and the new condition on its right. The release hands the condition over to the combined
    // tree.
    ExprAndCombine(tree, b.tree.release());
    ASSERT_NE(tree, first);
    EXPECT_EQ(tree->Kind, KXDB_EXPR_BINARY);
    EXPECT_EQ(tree->Code, exprcode::And);
    EXPECT_EQ(tree->DataType, 4);
    EXPECT_EQ(tree->Left, first);
    EXPECT_EQ(ExprToText(tree), "Qty > 1 AND Small < 2");
    Row row;
    row.numbers["QTY"] = 2;
    row.numbers["SMALL"] = 1;
    // The combined tree is evaluated without another Verify, which works only because the new AND
    // node already carries its boolean type.
    EXPECT_TRUE(Matches(*tree, row));
    // The combined tree is held by a plain pointer and owns both conditions, so it has to be freed
    // here by hand.
    ExprFreeTree(tree);
}

// Mirroring changes only the operator code, as needed when the operands change sides. Codes
// without a direction, such as = and <>, and codes that are no comparison, such as +, stay as they
// are.
TEST(TreeEdits, MirrorAndSwapComparisons) {
    const std::pair<std::uint8_t, std::uint8_t> mirrored[] = {
        {exprcode::Greater, exprcode::Less},     {exprcode::Less, exprcode::Greater},
        {exprcode::GreaterEqual, exprcode::LessEqual}, {exprcode::LessEqual, exprcode::GreaterEqual},
        {exprcode::Equal, exprcode::Equal},      {exprcode::NotEqual, exprcode::NotEqual},
        {exprcode::Add, exprcode::Add}};
    for (auto [from, to] : mirrored) {
        TKXDBExprTreePtr t = NewExprToken();
        t->Code = from;
        ExprMirrorComparison(*t);
        EXPECT_EQ(t->Code, to) << int(from);
    }
    // 5 < Qty swapped is Qty > 5, with the same answers.
    Checked k("5 < Qty");
    // Swapping does both halves at once: it exchanges the operands and mirrors the operator.
    ExprSwapComparison(*k.tree);
    EXPECT_EQ(DumpExpr(k.tree.get()), ">(Qty,5i)");
    Row row;
    row.numbers["QTY"] = 6;
    EXPECT_TRUE(Matches(*k.tree, row));
}

// Only the two nodes are passed in, so their parents are found through the Parent links, which
// must be correct before the call and are checked again after it.
TEST(TreeEdits, ExchangeSubtreesOfOneAndOfTwoParents) {
    Checked k("(Qty > 1 AND Small < 2) AND Big = 3");
    TKXDBExprToken* inner = k.tree->Left;
    TKXDBExprToken* a = inner->Left;   // Qty > 1
    TKXDBExprToken* b = inner->Right;  // Small < 2
    // Both nodes hang under the same parent here, so one node's two slots trade places and neither
    // may be overwritten before its content is kept.
    ExprExchangeSubtrees(*a, *b);
    EXPECT_EQ(inner->Left, b);
    EXPECT_EQ(inner->Right, a);
    EXPECT_EQ(a->Parent, inner);
    EXPECT_EQ(b->Parent, inner);

    TKXDBExprToken* c = k.tree->Right;  // Big = 3
    ExprExchangeSubtrees(*a, *c);       // a is inner's right, c the root's right
    EXPECT_EQ(inner->Right, c);
    EXPECT_EQ(k.tree->Right, a);
    EXPECT_EQ(c->Parent, inner);
    EXPECT_EQ(a->Parent, k.tree.get());
    // The first exchange made the inner AND (Small < 2, Qty > 1); the second traded its Qty > 1
    // for the root's Big = 3.
    EXPECT_EQ(DumpExpr(k.tree.get()), "AND(AND(<(Small,2i),=(Big,3i)),>(Qty,1i))");
}

// Each variant differs from the first tree in one respect: the constant's value, the operator or
// the column. A lone null differs from a tree, while two nulls are equal.
TEST(TreeCompare, DifferencesAreFound) {
    Checked a("Qty > 1");
    Checked same("Qty > 1");
    Checked value("Qty > 2");
    Checked op("Qty >= 1");
    Checked column("Small > 1");
    EXPECT_TRUE(ExprTreesEqual(a.tree.get(), same.tree.get()));
    EXPECT_FALSE(ExprTreesEqual(a.tree.get(), value.tree.get()));
    EXPECT_FALSE(ExprTreesEqual(a.tree.get(), op.tree.get()));
    EXPECT_FALSE(ExprTreesEqual(a.tree.get(), column.tree.get()));
    EXPECT_FALSE(ExprTreesEqual(a.tree.get(), nullptr));
    EXPECT_TRUE(ExprTreesEqual(nullptr, nullptr));
    // The first two arguments are the same, so only the number of arguments can tell these trees
    // apart.
    Checked two("COALESCE(Name, 'a')", false);
    Checked three("COALESCE(Name, 'a', 'b')", false);
    EXPECT_FALSE(ExprTreesEqual(two.tree.get(), three.tree.get()));
}

}  // namespace expr_tree_test
}  // namespace
