/*
 * Checks how the expression verifier settles types, rewrites trees and words its errors, using a
 * fixed set of columns and one user function in place of a database. Text is parsed into a tree,
 * the verifier changes that tree in place, and the tests then read the tree dump, the root's type
 * fields or the raised error. Checked bundles this path for filter and SQL mode, and the
 * parameterised suites feed it tables of cases. The aggregate and LASTAUTOINC tests build their
 * own parser and verifier because they need other parse flags or hooks. The lookup hooks must be
 * in place before the step that uses them, and the first token must be read before parsing starts.
 */
#include "engine/cursor/expr/expr_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/cursor/expr/expr_test_dump.h"
#include "engine/base/text_utils.h"

using namespace kxdb;
using kxtest::DumpExpr;

namespace {
namespace expr_verifier_test {

// Member order matters, since the column table fills this by position. Scale comes last so that
// only AMOUNT, with its scale of 2, has to give one.
struct Col {
    std::uint8_t type, sub;
    std::int32_t size;
    std::uint8_t scale = 0;
};

// The columns of the fixture table.
const std::map<std::string, Col>& Columns() {
    // Keys must be upper case: Resolve upper-cases the name it looks for, so a mixed-case key
    // would never match. Each entry reads type, subtype, size and, for AMOUNT, scale. The expected
    // types and sizes in the cases below derive from these numbers, so changing an entry changes
    // their results.
    static const std::map<std::string, Col> cols = {
        {"NAME", {1, 0, 31}},      {"CODE", {1, 31, 5}},     {"QTY", {6, 0, 4}},        {"SMALL", {5, 0, 2}},
        {"ACTIVE", {4, 0, 2}},     {"PRICE", {7, 0, 8}},     {"PAY", {7, 21, 8}},       {"AMOUNT", {8, 0, 34, 2}},
        {"PICTURE", {3, 26, 8}},   {"NOTES", {3, 22, 8}},    {"BIRTHDATE", {2, 0, 4}},  {"START", {10, 0, 4}},
        {"STAMP", {11, 0, 8}},     {"ID", {6, 29, 4}},       {"BIG", {18, 0, 8}},       {"RAW", {9, 0, 8}},
        {"W", {12, 0, 2}},         {"LEN", {6, 0, 4}},
    };
    return cols;
}

// Column hook for the verifier: fills the token's type fields from the table and returns true, or
// returns false with the token untouched when the name is unknown. That refusal is what turns
// "Unknown = 1" into the "Expected column name" error. ColumnName keeps the spelling of the
// source, which is why dumps show Qty and not QTY.
bool Resolve(TKXDBExprToken& t) {
    auto it = Columns().find(UpperCaseText(0, t.ColumnName));
    if (it == Columns().end()) return false;
    // Every column gets the same field number, so these tests cannot tell columns apart by it;
    // they use ColumnName instead.
    t.FieldNo = 1;
    t.DataType = it->second.type;
    t.SubType = it->second.sub;
    t.Scale = it->second.scale;
    t.SetDataSize(it->second.size);
    t.TableName.clear();
    return true;
}

// Function hook shared by parser and verifier. The match has to ignore case because the cases
// write "Tax". Any other name gives a null pointer.
const TKXDBFunctionDefinition* Functions(const std::string& name) {
    // Static, so the returned pointer stays valid after the call. The result is type 7, and the
    // two arguments are declared as types 7 and 4: Tax(Price, Active) fits, while Tax(Name, TRUE)
    // is rejected at Name because a type 1 column cannot stand in for type 7.
    static const TKXDBFunctionDefinition f{"Tax", 7, 0, {{7, 0}, {4, 0}}};
    return SameText(name, "TAX") ? &f : nullptr;
}

// Keeps the parser, the verifier and the finished tree together for the length of a test. All the
// work happens in the constructor, so a rejected expression throws from there and no object comes
// into being; the error tests rely on this.
struct Checked {
    TKXDBExprParser parser;
    TKXDBExprVerifier verifier;
    TKXDBExprTreePtr tree;

    // Parses and checks as a filter does (conditions, untyped allowed), or
    // as SQL with parameters inferred.
    explicit Checked(const std::string& text, bool sql = false) {
        parser.FindFunction = Functions;
        verifier.FindFunction = Functions;
        verifier.ColumnResolver = Resolve;
        parser.SetSource(text);
        // Loads the first token; ParseExpression starts from the current token and does not fetch
        // it itself.
        parser.NextToken();
        tree = parser.ParseExpression(sql ? 45 : 4);
        if (sql) {
            // Set before Verify because both values end up in the raised error: the code is
            // compared directly, and the context closes the message, as in "... in SELECT SQL
            // statement". Filter mode keeps the defaults, which give KXDB_INVALIDFILTER and "in
            // filter expression".
            verifier.ErrorCode = KXDB_SQLPARSE;
            verifier.Context = "SELECT SQL statement";
            verifier.Verify(tree.get(), false, true, true);
        } else {
            // The first flag asks for a condition, so a bare Qty comes back as =(Qty,TRUE). The
            // SQL branch passes false there and sets the last flag, which turns on parameter
            // inference.
            verifier.Verify(tree.get(), true, true, false);
        }
    }
};

// The tree field is the dump taken after verification, so it shows comparisons and arguments the
// verifier added. The other fields describe the root token only.
struct TypeCase {
    const char* text;
    const char* tree;
    std::uint8_t type;
    std::uint8_t sub;
    std::int32_t size;
    std::uint8_t scale = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the expression text for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.text; }

class VerifierTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(VerifierTypes, SettlesResultType) {
    const auto& c = GetParam();
    Checked k(c.text);
    EXPECT_EQ(DumpExpr(k.tree.get()), c.tree);
    const TKXDBExprToken* t = k.tree.get();
    EXPECT_EQ(t->DataType, c.type);
    EXPECT_EQ(t->SubType, c.sub);
    EXPECT_EQ(t->DataSize, c.size);
    EXPECT_EQ(t->Scale, c.scale);
}

// Where a condition is wanted, a bare column or a result such as CAST to INTEGER is wrapped in a
// comparison with TRUE, and the root becomes type 4, size 2. The same happens to operands below
// NOT and AND, while a real comparison like Small > 1 is left alone. Arithmetic and the type 7
// result of Tax stay unwrapped and keep their own type.
INSTANTIATE_TEST_SUITE_P(
    Conditions, VerifierTypes,
    ::testing::Values(
        TypeCase{"Qty", "=(Qty,TRUE)", 4, 0, 2},
        TypeCase{"Active", "=(Active,TRUE)", 4, 0, 2},
        TypeCase{"NOT Active", "NOT(=(Active,TRUE))", 4, 0, 2},
        TypeCase{"Qty AND Small > 1", "AND(=(Qty,TRUE),>(Small,1i))", 4, 0, 2},
        TypeCase{"Qty + 1", "+(Qty,1i)", 6, 0, 4},
        TypeCase{"TEXTSEARCH('a' IN Notes)", "=(f94('a',Notes),TRUE)", 4, 0, 2},
        TypeCase{"CAST(Name AS INTEGER)", "=(f50(Name),TRUE)", 4, 0, 2},
        TypeCase{"Tax(Price, Active)", "f98(Price,Active)", 7, 0, 8},
        TypeCase{"COALESCE(NULL, Qty)", "=(f68(NULL,Qty),TRUE)", 4, 0, 2}));

// String sizes include one terminator, which a join counts once: Name + Code gives 31 + 5 - 1 =
// 35, and 'abc' || Notes gives 4 + 8 - 1 = 11. Two 2-byte integers multiply into a 4-byte type 6,
// and division of integers yields type 7. Amount * 2 keeps type 8 and scale 2, but adding Price
// moves the result to type 7 and drops the scale. Subtracting two dates gives an integer, adding a
// number to a date gives a date.
INSTANTIATE_TEST_SUITE_P(
    Operators, VerifierTypes,
    ::testing::Values(
        TypeCase{"'abc' || Notes", "+('abc',Notes)", 3, 22, 11},
        TypeCase{"Name + Code", "+(Name,Code)", 1, 0, 35},
        TypeCase{"BirthDate - BirthDate", "-(BirthDate,BirthDate)", 6, 0, 4},
        TypeCase{"Stamp - BirthDate", "-(Stamp,BirthDate)", 7, 0, 8},
        TypeCase{"BirthDate + 1", "+(BirthDate,1i)", 2, 0, 4},
        TypeCase{"1 + BirthDate", "+(1i,BirthDate)", 2, 0, 4},
        TypeCase{"Start - 5", "-(Start,5i)", 10, 0, 4},
        TypeCase{"Small * W", "*(Small,W)", 6, 0, 4},
        TypeCase{"Big + Qty", "+(Big,Qty)", 18, 0, 8},
        TypeCase{"Qty / 2", "/(Qty,2i)", 7, 0, 8},
        TypeCase{"Amount * 2", "*(Amount,2i)", 8, 0, 34, 2},
        TypeCase{"Amount + Price", "+(Amount,Price)", 7, 0, 8},
        TypeCase{"Pay * 2", "*(Pay,2i)", 7, 21, 8},
        TypeCase{"Qty MOD Big", "MOD(Qty,Big)", 18, 0, 8},
        TypeCase{"Big MOD Big", "MOD(Big,Big)", 18, 0, 8},
        TypeCase{"-Amount", "NEG(Amount)", 8, 0, 34, 2}));

// A constant count lets REPEAT compute its size, 2 * 3 + 1 = 7; with the column Qty as count the
// size stays that of 'ab', 3. CAST lengths gain one for the terminator, so 512 becomes 513.
// DECIMAL(10, 3) keeps size 34 and takes only its scale from the arguments. IF and CASE take the
// larger branch, 31 for Name against 2 for 'x' or 'a'. The simple CASE is turned into a searched
// one, with Qty compared to 1 inside the WHEN part.
INSTANTIATE_TEST_SUITE_P(
    Functions, VerifierTypes,
    ::testing::Values(
        TypeCase{"UPPER(Notes)", "f31(Notes)", 3, 22, 8},
        TypeCase{"LOWER(Code)", "f32(Code)", 1, 31, 5},
        TypeCase{"SUBSTRING(Name FROM 2)", "f38(Name,2i)", 1, 0, 31},
        TypeCase{"REPLACE('a' WITH 'bb' IN Code)", "f39('a','bb',Code)", 1, 31, 5},
        TypeCase{"REPEAT('ab' FOR 3)", "f48('ab',3i)", 1, 0, 7},
        TypeCase{"REPEAT('ab' FOR Qty)", "f48('ab',Qty)", 1, 0, 3},
        TypeCase{"CONCAT(Name WITH 'x')", "f49(Name,'x')", 1, 0, 32},
        TypeCase{"ALLTRIM(Name)", "f44(' ',Name)", 1, 0, 31},
        TypeCase{"ROUND(Amount, 1)", "f71(Amount,1i)", 8, 0, 34, 2},
        TypeCase{"MOD(Small, W)", "f72(Small,W)", 6, 0, 4},
        TypeCase{"FLOOR(Price)", "f82(Price)", 18, 0, 8},
        TypeCase{"CAST(Qty AS VARCHAR(512))", "f50(Qty,512i)", 1, 0, 513},
        TypeCase{"CAST(Qty AS WIDECHAR(256))", "f50(Qty,256i)", 1, 32, 257},
        TypeCase{"CAST(Name AS GUID)", "f50(Name)", 1, 50, 39},
        TypeCase{"CAST(Name AS DECIMAL(10, 3))", "f50(Name,10i,3i)", 8, 0, 34, 3},
        TypeCase{"IF(Qty > 1 THEN Name ELSE 'x')", "f67(>(Qty,1i),Name,'x')", 1, 0, 31},
        TypeCase{"IFNULL(Amount, 0, Price)", "f69(Amount,0i,Price)", 7, 0, 8},
        TypeCase{"CASE Qty WHEN 1 THEN 'a' ELSE Name END",
                 "f106(f107(=(Qty,1i)),f108('a',Name))", 1, 0, 31},
        TypeCase{"CURRENT_GUID", "f102()", 1, 0, 39}));

struct AggCase {
    const char* text;
    std::uint8_t type, sub;
    std::int32_t size;
};

// SUM widens integers: Small goes from 2 bytes to type 6, and Qty from type 6 to type 18. AVG of a
// date stays a date. MIN(Id) keeps type 6 but loses the column's subtype 29, so an aggregate
// result is not simply a copy of its argument's type.
TEST(VerifierAggregates, ResultTypesFollowTheArgument) {
    const AggCase cases[] = {
        {"SUM(Small)", 6, 0, 4},  {"SUM(Qty)", 18, 0, 8},  {"SUM(Price)", 7, 0, 8}, {"SUM(Amount)", 8, 0, 34},
        {"AVG(W)", 6, 0, 4},      {"AVG(BirthDate)", 2, 0, 4}, {"MIN(Id)", 6, 0, 4}, {"MAX(Name)", 1, 0, 31},
        {"STDDEV(Qty)", 7, 0, 8}, {"COUNT(*)", 6, 0, 4},   {"LIST(Name, ',')", 3, 22, 8},
    };
    for (const auto& c : cases) {
        TKXDBExprParser p;
        TKXDBExprVerifier v;
        v.ColumnResolver = Resolve;
        p.SetSource(c.text);
        p.NextToken();
        // Aggregates need this parse flag, which Checked does not pass. The first Verify flag
        // below is false, so the result keeps its own type instead of being turned into a
        // condition.
        TKXDBExprTreePtr t = p.ParseExpression(KXDB_PARSE_AGGREGATES);
        v.Verify(t.get(), false, true, false);
        EXPECT_EQ(t->DataType, c.type) << c.text;
        EXPECT_EQ(t->SubType, c.sub) << c.text;
        EXPECT_EQ(t->DataSize, c.size) << c.text;
    }
}

// A string constant compared with a date or time, or passed to EXTRACT, is replaced by its binary
// value in the same token, so later steps see no text. The partner's type decides if there is one,
// otherwise the shape of the text does.
TEST(VerifierConstants, DateAndTimeStringsAreConvertedInPlace) {
    {
        Checked k("BirthDate = '2001-02-03'");
        const TKXDBExprToken* c = k.tree->Right;
        EXPECT_EQ(c->DataType, 2);
        EXPECT_EQ(c->DataSize, 4);
        std::int32_t day;
        // Data is a raw byte buffer, so the value is copied out rather than read through a cast
        // pointer.
        std::memcpy(&day, c->Data.get(), 4);
        // The 2000 years before 2001 hold 2000 * 365 + 485 leap days = 730485 days, making
        // 2001-01-01 day 730486; 33 days later is 730519.
        EXPECT_EQ(day, 730519);  // days since 0001-01-01 counting that day as 1
    }
    {
        // With no typed partner the text alone decides: a time gives type 10, a date with a time
        // gives 11 and a date alone gives 2, as this and the next two blocks show.
        Checked k("EXTRACT(HOUR FROM '10:20:30') = 10");
        EXPECT_EQ(k.tree->Left->Args[0]->DataType, 10);
    }
    {
        Checked k("EXTRACT(YEAR FROM '2024-05-06 07:08') = 2024");
        EXPECT_EQ(k.tree->Left->Args[0]->DataType, 11);
    }
    {
        Checked k("EXTRACT(YEAR FROM '2024-05-06') = 2024");
        EXPECT_EQ(k.tree->Left->Args[0]->DataType, 2);
    }
    {
        // Here Stamp decides for both bounds, so the first one becomes type 11 although its text
        // is only a date and would give type 2 by itself.
        Checked k("Stamp BETWEEN '2024-01-01' AND '2024-01-02 12:00'");
        EXPECT_EQ(k.tree->Args[1]->DataType, 11);
        EXPECT_EQ(k.tree->Args[2]->DataType, 11);
    }
}

TEST(VerifierParams, ParametersTakeTypesFromTheirPartners) {
    // AND groups to the left, so the tree is ((first AND second) AND third): the first two
    // comparisons sit under Left and the third is Right. SQL mode is needed because filter mode
    // does not infer parameter types.
    Checked k("Name = ? AND SUBSTRING(Name FROM ? FOR ?) = 'x' AND SUBSTRING(Name FROM ? FOR Len) = 'y'", true);
    const TKXDBExprToken* eq = k.tree->Left->Left;
    EXPECT_EQ(eq->Right->DataType, 1);
    EXPECT_EQ(eq->Right->DataSize, 31);
    // Start and length have no typed column beside them here, yet both parameters become 4-byte
    // integers, because SUBSTRING itself demands integers there.
    const TKXDBExprToken* sub1 = k.tree->Left->Right->Left;
    EXPECT_EQ(sub1->Args[1]->DataType, 6);
    EXPECT_EQ(sub1->Args[2]->DataType, 6);
    EXPECT_EQ(sub1->Args[2]->DataSize, 4);
    // The column Len as length keeps its own type, and the start parameter still becomes type 6.
    const TKXDBExprToken* sub2 = k.tree->Right->Left;
    EXPECT_EQ(sub2->Args[2]->ColumnName, "Len");
    EXPECT_EQ(sub2->Args[2]->DataType, 6);
    EXPECT_EQ(sub2->Args[1]->DataType, 6);
}

// The source has two arguments; the verifier appends a third of type 4, so code that counts NULLIF
// arguments after verification must expect three. The result type still follows Name.
TEST(VerifierNullIf, ScratchArgumentIsAdded) {
    Checked k("NULLIF(Name, 'x') = 'y'");
    // ASSERT rather than EXPECT, so that the test stops before indexing Args[2] if the argument
    // was not added.
    ASSERT_EQ(k.tree->Left->Args.size(), 3u);
    EXPECT_EQ(k.tree->Left->Args[2]->DataType, 4);
    EXPECT_EQ(k.tree->Left->DataType, 1);
}

TEST(VerifierSourceTable, LastAutoIncAsksTheStatementForTheTable) {
    std::string asked;
    // Only lends a unique address to pose as a table pointer. The test compares that pointer and
    // never reads a table through it.
    int tag = 0;
    TKXDBExprParser p;
    TKXDBExprVerifier v(true);
    // Captures locals by reference, so both must be declared before the verifier and outlive it.
    // The hook receives the constant's text without quotes, and the pointer it returns must appear
    // unchanged on the token.
    v.CreateSourceTable = [&](const std::string& name) {
        asked = name;
        return reinterpret_cast<TKXDBSourceTable*>(&tag);
    };
    p.SetSource("LASTAUTOINC('kunden')");
    p.NextToken();
    TKXDBExprTreePtr t = p.ParseExpression(0);
    v.Verify(t.get(), false, true, true);
    EXPECT_EQ(asked, "kunden");
    EXPECT_EQ(t->SourceTable, reinterpret_cast<TKXDBSourceTable*>(&tag));
    EXPECT_EQ(t->DataType, 6);
}

// Line and column count from 1 and name the offending token: in "Name = 5" the 5 sits at column 8.
// The sql flag picks both the mode and the expected error code; it comes last so that filter cases
// can leave it out.
struct VErrorCase {
    const char* text;
    const char* message;
    int line;
    int column;
    bool sql = false;
};

void PrintTo(const VErrorCase& c, std::ostream* os) { *os << c.text; }

class VerifierErrors : public ::testing::TestWithParam<VErrorCase> {};

TEST_P(VerifierErrors, RaisesMessageAtPosition) {
    const auto& c = GetParam();
    try {
        Checked k(c.text, c.sql);
        // Reached only if nothing was thrown; the dump shows how the expression was understood.
        FAIL() << "accepted " << c.text << " as " << DumpExpr(k.tree.get());
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), c.sql ? KXDB_SQLPARSE : KXDB_INVALIDFILTER);
        EXPECT_EQ(e.ErrorMessage(), c.message);
        EXPECT_EQ(e.ErrorLine(), c.line);
        EXPECT_EQ(e.ErrorColumn(), c.column);
    }
}

// The left operand normally fixes the list of accepted types and the right one is blamed, as in
// "Name = 5". "Active > 1" blames the left side instead, because type 4 has no ordering whatever
// the partner is. '2001-02-30' looks like a date but is no real day, so it stays a string and is
// refused. With "-Name" the position is that of the operand, column 2, not of the sign.
INSTANTIATE_TEST_SUITE_P(
    OperandPairs, VerifierErrors,
    ::testing::Values(
        VErrorCase{"Name = 5",
                   "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter "
                   "expression",
                   1, 8},
        VErrorCase{"Picture = 'x'", "Expected NULL expression but instead found 'x' in filter expression", 1, 11},
        VErrorCase{"BirthDate = '2001-02-30'",
                   "Expected NULL, Date, Time, or Timestamp expression but instead found '2001-02-30' in filter "
                   "expression",
                   1, 13},
        VErrorCase{"BirthDate = Qty", "Expected NULL, Date, or Timestamp expression but instead found Qty in filter expression", 1, 13},
        VErrorCase{"Active = Price",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
                   "Price in filter expression",
                   1, 10},
        VErrorCase{"Qty = Name",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                   "expression but instead found Name in filter expression",
                   1, 7},
        VErrorCase{"Price = Active",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                   "instead found Active in filter expression",
                   1, 9},
        VErrorCase{"Raw = 1", "Expected NULL, Bytes, or VarBytes expression but instead found 1 in filter expression", 1, 7},
        VErrorCase{"Start = 1", "Expected NULL, Time expression but instead found 1 in filter expression", 1, 9},
        VErrorCase{"Active > 1",
                   "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
                   "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found "
                   "Active in filter expression",
                   1, 1},
        VErrorCase{"Qty > Active",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                   "instead found Active in filter expression",
                   1, 7},
        VErrorCase{"Name AND Active", "Expected NULL, Boolean expression but instead found Name in filter expression", 1, 1},
        VErrorCase{"BirthDate + Price",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Price in "
                   "filter expression",
                   1, 13},
        VErrorCase{"Name - 1",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or "
                   "Timestamp expression but instead found Name in filter expression",
                   1, 1},
        VErrorCase{"Name * 2",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                   "instead found Name in filter expression",
                   1, 1},
        VErrorCase{"Price MOD 2",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Price "
                   "in filter expression",
                   1, 1},
        VErrorCase{"NOT Name", "Expected NULL, Boolean expression but instead found Name in filter expression", 1, 5},
        VErrorCase{"-Name = 1",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                   "instead found Name in filter expression",
                   1, 2},
        VErrorCase{"Qty IN (1, 'a')",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                   "expression but instead found 'a' in filter expression",
                   1, 12},
        VErrorCase{"Qty LIKE 'a'", "Expected NULL, Memo expression but instead found Qty in filter expression", 1, 1},
        VErrorCase{"Unknown = 1", "Expected column name but instead found Unknown in filter expression", 1, 1}));

// Length errors point at the start of the CAST, column 1, while a scale error points at the scale
// itself, column 24 in DECIMAL(10,5). The limits pair with the accepted cases above: VARCHAR
// passes at 512 and fails at 0 and 513. COALESCE needs one argument that is not NULL, since
// otherwise there is nothing to take a type from.
INSTANTIATE_TEST_SUITE_P(
    FunctionArguments, VerifierErrors,
    ::testing::Values(
        VErrorCase{"EXTRACT(DAY FROM 'x') = 1",
                   "Expected NULL, Date, Time, or Timestamp expression but instead found 'x' in filter expression", 1,
                   18},
        VErrorCase{"EXTRACT(DAY FROM Name) = 1",
                   "Expected NULL, Date, Time, or Timestamp expression but instead found Name in filter expression", 1,
                   18},
        VErrorCase{"COALESCE(NULL, NULL)",
                   "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression",
                   1, 10},
        VErrorCase{"CAST(Qty AS VARCHAR(0)) = ''",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 1},
        VErrorCase{"CAST(Qty AS VARCHAR(513)) = ''",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 1},
        VErrorCase{"CAST(Qty AS WIDECHAR(257)) = ''",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 1},
        VErrorCase{"CAST(Qty AS DECIMAL(10,5)) = 1",
                   "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in "
                   "filter expression",
                   1, 24},
        VErrorCase{"CAST(Qty AS BYTES(600)) = 1",
                   "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 1},
        VErrorCase{"CAST(BirthDate AS INTEGER) = 1",
                   "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
                   "LargeInt, Currency, Float, or BCD expression but instead found BirthDate in filter expression",
                   1, 6},
        VErrorCase{"UPPER(Qty) = 'A'", "Expected NULL, Memo expression but instead found Qty in filter expression", 1, 7},
        VErrorCase{"LEFT(Name, 'x') = 'A'",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'x' in "
                   "filter expression",
                   1, 12},
        VErrorCase{"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b' in filter expression", 1, 19},
        VErrorCase{"Tax(Name, TRUE) > 1",
                   "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                   "instead found Name in filter expression",
                   1, 5},
        VErrorCase{"IF(Name THEN 1 ELSE 2) = 1",
                   "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
                   "Name in filter expression",
                   1, 4}));

// A parameter takes its type from its direct partner, so "? = ?" fails even when a typed column
// stands outside the parentheses; the error names the first parameter, at column 8. In the last
// case NULL = Qty passes, which lets the check reach LASTAUTOINC and refuse a column where a
// constant is required.
INSTANTIATE_TEST_SUITE_P(
    Sql, VerifierErrors,
    ::testing::Values(
        VErrorCase{"? = ?", "Cannot infer parameter type in SELECT SQL statement", 1, 1, true},
        VErrorCase{"Qty + (? = ?)", "Cannot infer parameter type in SELECT SQL statement", 1, 8, true},
        VErrorCase{"NULL = Qty AND LASTAUTOINC(Name) = 1",
                   "Expected constant value but instead found Name in SELECT SQL statement", 1, 28, true}));

// These helpers build the "Expected ..." part of the messages. The comma before "or" stays even
// with two entries. A type list begins with NULL, and an empty set leaves just "NULL expression",
// as seen in the Picture = 'x' error.
TEST(VerifierWords, KindAndTypeListsJoinWithOr) {
    EXPECT_EQ(KindSetText(KXDB_KINDMASK_COLUMN | KXDB_KINDMASK_CONSTANT), "column name, or constant value");
    EXPECT_EQ(KindSetText(KXDB_KINDMASK_COLUMN), "column name");
    EXPECT_EQ(TypeSetText(MakeTypeSet({2, 10, 11}), MakeTypeSet({0})), "NULL, Date, Time, or Timestamp expression");
    EXPECT_EQ(TypeSetText(MakeTypeSet({}), MakeTypeSet({})), "NULL expression");
}

}  // namespace expr_verifier_test
}  // namespace
