/*
 * Checks the expression parser by parsing short texts and comparing the tree, printed by DumpExpr
 * as a string such as OR(a,AND(b,c)), or the error that is raised. A flags byte passed to each
 * parse decides which constructs are allowed, so the same kind of text can appear as a tree in one
 * table and as an error in another. Parameters and sub-queries go through statement hooks, which a
 * recording fake stands in for. The last part parses one list of texts with short operand parsing
 * switched on and off and requires the same outcome both ways.
 */
#include "engine/cursor/expr/expr_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_test_dump.h"
#include "engine/base/text_utils.h"

using namespace kxdb;
using kxtest::DumpExpr;

namespace {
namespace expr_parser_test {

// These five flags do not open sub-queries: with kAll, "a IN (SELECT b FROM t)" is still expected
// to fail at SELECT. The tests that do parse a sub-query pass 60 to a parser built on statement
// hooks.
constexpr std::uint8_t kAll = KXDB_PARSE_AGGREGATES | KXDB_PARSE_STAR | KXDB_PARSE_PREDICATES |
                              KXDB_PARSE_PARAMS | KXDB_PARSE_QUALIFIED;

// NextToken has to come between the other two calls, because the parse starts from the current
// token and SetSource alone has not read one. The parser belongs to the caller, who can afterwards
// ask it for the token the parse stopped at, or load another text into it.
TKXDBExprTreePtr Parse(TKXDBExprParser& p, const std::string& text, std::uint8_t flags) {
    p.SetSource(text);
    p.NextToken();
    return p.ParseExpression(flags);
}

// The custom functions the fixtures know: MYFUNC(a, b) -> Integer,
// NOARGS() -> String.
const TKXDBFunctionDefinition* FakeFunctions(const std::string& name) {
    // Both definitions are static because their addresses are handed out and must stay valid after
    // the call. The two entries in the inner braces are the parameters: MyFunc('a') is expected to
    // fail with "Expected ," at the closing parenthesis, since a second argument is still due.
    static const TKXDBFunctionDefinition myFunc{"MyFunc", 6, 0, {{1, 0}, {6, 0}}};
    static const TKXDBFunctionDefinition noArgs{"NoArgs", 1, 0, {}};
    if (SameText(name, "MYFUNC")) return &myFunc;
    if (SameText(name, "NOARGS")) return &noArgs;
    // A null result means the name is no custom function.
    return nullptr;
}

// One text with the flags to parse it under and the expected dump. Cases that leave out rest
// expect the parse to use up the whole text, since the raw text of the current token is then
// empty.
struct TreeCase {
    std::uint8_t flags;
    const char* text;
    const char* tree;
    const char* rest = "";  // raw text of the token the parse stopped at
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TreeCase. Failures then show the parsed text instead of the raw bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.text; }

class ParserTrees : public ::testing::TestWithParam<TreeCase> {};

// Checks the tree and also where the parse ended. Without the second check, a parse that gave up
// early with a plausible tree would pass.
TEST_P(ParserTrees, BuildsTree) {
    const auto& c = GetParam();
    TKXDBExprParser p;
    p.FindFunction = FakeFunctions;
    TKXDBExprTreePtr t = Parse(p, c.text, c.flags);
    EXPECT_EQ(DumpExpr(t.get()), c.tree);
    EXPECT_EQ(p.RawTokenText(), c.rest);
}

// OR binds loosest, then AND, and NOT takes a whole comparison: "NOT a = b" negates a = b, not a.
// Operators of one level group to the left, so "a - b - c" is (a - b) - c, and MOD shares its
// level with "/". A sign binds closer than "*", giving *(NEG(a),b). Two spellings fold into
// another operator: "||" is dumped as "+", and "><" as "<>".
INSTANTIATE_TEST_SUITE_P(
    Precedence, ParserTrees,
    ::testing::Values(
        TreeCase{4, "a OR b AND c", "OR(a,AND(b,c))"},
        TreeCase{4, "a AND b OR c", "OR(AND(a,b),c)"},
        TreeCase{4, "NOT a = b", "NOT(=(a,b))"},
        TreeCase{4, "a - b - c", "-(-(a,b),c)"},
        TreeCase{4, "a + b * c", "+(a,*(b,c))"},
        TreeCase{4, "(a + b) * c", "*(+(a,b),c)"},
        TreeCase{4, "a MOD b / c", "/(MOD(a,b),c)"},
        TreeCase{4, "-a*b", "*(NEG(a),b)"},
        TreeCase{4, "+a", "POS(a)"},
        TreeCase{4, "a || b", "+(a,b)"},
        TreeCase{4, "a <> b", "<>(a,b)"},
        TreeCase{4, "a >< b", "<>(a,b)"},
        TreeCase{4, "a <= b", "<=(a,b)"},
        TreeCase{4, "a >= b", ">=(a,b)"},
        TreeCase{4, "a < b", "<(a,b)"},
        TreeCase{4, "a > b", ">(a,b)"},
        // A comparison is not chained: the parse stops at the second "=".
        TreeCase{4, "a = b = c", "=(a,b)", "="}));

// IS NULL and IS NOT NULL become "=" and "<>" against NULL, so "x IS NULL" and "x = NULL" give the
// same tree, and the latter needs no flag. In BETWEEN the first AND separates the bounds, and the
// upper bound may be a sum: "1 AND 2 + 3" gives 1 and +(2,3). The escape character of LIKE becomes
// a third argument.
INSTANTIATE_TEST_SUITE_P(
    Predicates, ParserTrees,
    ::testing::Values(
        TreeCase{4, "x IS NULL", "=(x,NULL)"},
        TreeCase{0, "x = NULL", "=(x,NULL)"},
        TreeCase{4, "x IS NOT NULL", "<>(x,NULL)"},
        TreeCase{4, "Name LIKE 'A%'", "LIKE(Name,'A%')"},
        TreeCase{4, "Name NOT LIKE 'A!%' ESCAPE '!'", "NOTLIKE(Name,'A!%','!')"},
        TreeCase{4, "n BETWEEN 1 AND 2 + 3", "BETWEEN(n,1i,+(2i,3i))"},
        TreeCase{4, "n NOT BETWEEN a AND b", "NOTBETWEEN(n,a,b)"},
        TreeCase{4, "n IN (1, 'x', a)", "IN(n,1i,'x',a)"},
        TreeCase{4, "n NOT IN (1)", "NOTIN(n,1i)"}));

// An integer literal takes the narrowest form that holds it: 2147483647 stays 32-bit (i), one more
// becomes 64-bit (L), and twenty nines no longer fit there and turn into a float. An empty string
// is dumped as a NULL with string quotes, and #65 is the character with code 65. Bracketed names
// lose their outer blanks, and a table name loses its extension, so [kunden.dat] becomes kunden.
// "T.*" needs 34, the sum of the bits for qualified names (32) and for the star (2).
INSTANTIATE_TEST_SUITE_P(
    Literals, ParserTrees,
    ::testing::Values(
        TreeCase{4, "2147483647", "2147483647i"},
        TreeCase{4, "2147483648", "2147483648L"},
        TreeCase{4, "99999999999999999999", "1e+20f"},
        TreeCase{4, "1e5", "100000f"},
        TreeCase{4, "1.5", "1.5f"},
        TreeCase{4, ".25", "0.25f"},
        TreeCase{4, "''", "NULL''"},
        TreeCase{4, "'It''s'", "'It's'"},
        TreeCase{4, "#65", "'A'"},
        TreeCase{4, "TRUE", "TRUE"},
        TreeCase{4, "false", "FALSE"},
        TreeCase{4, "NULL", "NULL"},
        TreeCase{8, "?", "?"},
        TreeCase{4, "[Order Date]", "Order Date"},
        TreeCase{4, "\"upper\"", "upper"},
        TreeCase{4, "[ padded ]", "padded"},
        TreeCase{32, "T.Name", "T.Name"},
        TreeCase{32, "[kunden.dat].Name", "kunden.Name"},
        TreeCase{32, "\"t\".[a b]", "t.a b"},
        TreeCase{34, "T.*", "T.*"},
        TreeCase{2, "*", "*"}));

// The number after f is the function's code. Keyword and comma separators lead to the same
// arguments, synonyms such as UPPER and UCASE share a code, and for EXTRACT the date part selects
// the code and is no argument. One-argument trims get a blank as the character to trim. The
// condition of IF accepts predicates even under flags 0, where a bare LIKE is rejected. CASE is
// built from a list of conditions (f107) and a list of results (f108), with a NULL result added
// when ELSE is absent. [UPPER] in brackets is a column.
INSTANTIATE_TEST_SUITE_P(
    Functions, ParserTrees,
    ::testing::Values(
        TreeCase{4, "UPPER(a) = UCASE(b)", "=(f31(a),f31(b))"},
        TreeCase{4, "SUBSTRING(a FROM 2 FOR 3)", "f38(a,2i,3i)"},
        TreeCase{4, "SUBSTRING(a, 2)", "f38(a,2i)"},
        TreeCase{4, "REPLACE('x' WITH 'y' IN a)", "f39('x','y',a)"},
        TreeCase{4, "POSITION('x' IN a)", "f40('x',a)"},
        TreeCase{4, "TRIM(BOTH ' ' FROM Name)", "f44(' ',Name)"},
        TreeCase{4, "ALLTRIM(Name)", "f44(' ',Name)"},
        TreeCase{4, "TRIM(LEADING 'x', Name)", "f42('x',Name)"},
        TreeCase{4, "RTRIM(Name)", "f43(' ',Name)"},
        TreeCase{4, "LEFT(a FOR 2)", "f46(a,2i)"},
        TreeCase{4, "CONCAT(a WITH b)", "f49(a,b)"},
        TreeCase{4, "EXTRACT(YEAR FROM d)", "f51(d)"},
        TreeCase{4, "EXTRACT(msecond, d)", "f60(d)"},
        TreeCase{4, "IF(a LIKE 'x' THEN 1 ELSE 2)", "f67(LIKE(a,'x'),1i,2i)"},
        TreeCase{0, "IF(a IN (1) THEN 1 ELSE 2)", "f67(IN(a,1i),1i,2i)"},
        TreeCase{4, "IFNULL(a, 0, 1)", "f69(a,0i,1i)"},
        TreeCase{4, "COALESCE(a, b, 3)", "f68(a,b,3i)"},
        TreeCase{4, "ROUND(a TO 2)", "f71(a,2i)"},
        TreeCase{4, "TRUNC(a)", "f93(a)"},
        TreeCase{4, "MOD(a, 3)", "f72(a,3i)"},
        TreeCase{4, "POWER(a TO 2)", "f86(a,2i)"},
        TreeCase{4, "PI", "f85()"},
        TreeCase{4, "PI()", "f85()"},
        TreeCase{4, "RAND", "f88()"},
        TreeCase{4, "RAND(RANGE 10)", "f88(10i)"},
        TreeCase{4, "RAND(10)", "f88(10i)"},
        TreeCase{4, "CURRENT_DATE", "f99()"},
        TreeCase{4, "TEXTSEARCH('a b' IN Notes)", "f94('a b',Notes)"},
        TreeCase{4, "LASTAUTOINC('kunden')", "f96('kunden')"},
        TreeCase{4, "NULLIF(a, 0)", "f105(a,0i)"},
        TreeCase{4, "CAST(a AS VARCHAR(20))", "f50(a,20i)"},
        TreeCase{4, "CAST(a, DECIMAL(10, 2))", "f50(a,10i,2i)"},
        TreeCase{4, "CAST(a AS DATE)", "f50(a)"},
        TreeCase{4, "MyFunc('a', 2)", "f98('a',2i)"},
        TreeCase{4, "NoArgs()", "f98()"},
        TreeCase{1, "COUNT(*)", "f23(*)"},
        TreeCase{1, "SUM(a + 1)", "f21(+(a,1i))"},
        TreeCase{1, "LIST(a, ';')", "f109(a,';')"},
        TreeCase{4, "[UPPER]", "UPPER"},
        TreeCase{4, "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
                 "f106(f107(=(x,1i),=(x,2i)),f108('a','b',NULL))"},
        TreeCase{4, "CASE WHEN a > 1 THEN 'a' ELSE 'z' END", "f106(f107(>(a,1i)),f108('a','z'))"}));

// An operator token carries its own position, not that of its left operand. The second source line
// starts with two blanks, so "<>" is at column 3 and "-b" at column 6.
TEST(ParserTokens, OperatorTextAndPositionAreTheOperators) {
    TKXDBExprParser p;
    TKXDBExprTreePtr t = Parse(p, "a\n  <> -b AND x NOT  LIKE 'y'", 4);
    ASSERT_EQ(t->Code, exprcode::And);
    const TKXDBExprToken* ne = t->Left;
    EXPECT_EQ(ne->Text, "<>");
    EXPECT_EQ(ne->Line, 2);
    EXPECT_EQ(ne->Column, 3);
    // The text of a signed operand covers the sign and the operand together.
    EXPECT_EQ(ne->Right->Text, "-b");
    EXPECT_EQ(ne->Right->Column, 6);
    // An operator of two words keeps the text as written, including both blanks.
    EXPECT_EQ(t->Right->Text, "NOT  LIKE");
    EXPECT_EQ(t->Right->Kind, KXDB_EXPR_EXTBINARY);
    EXPECT_EQ(t->Right->DataType, 4);
}

// Text keeps the source spelling with brackets, blanks and extension, while TableName and
// ColumnName hold the reduced names that DumpExpr prints.
TEST(ParserTokens, QualifiedColumnKeepsWrittenText) {
    TKXDBExprParser p;
    TKXDBExprTreePtr t = Parse(p, "[Kunden.DAT] . Name", 32);
    EXPECT_EQ(t->Text, "[Kunden.DAT] . Name");
    EXPECT_EQ(t->TableName, "Kunden");
    EXPECT_EQ(t->ColumnName, "Name");
}

// The types are set by the parse alone: the columns here are bound to no table, and still "1 + a"
// is expected to have type 6 and size 4.
TEST(ParserTokens, ProvisionalTypes) {
    TKXDBExprParser p;
    p.FindFunction = FakeFunctions;
    // A size of 0 in a case means that the size is not compared.
    struct Case { const char* text; std::uint8_t type; std::int32_t size; };
    const Case cases[] = {{"LENGTH(a)", 6, 4}, {"SQRT(a)", 7, 8}, {"FLOOR(a)", 18, 8},
                          {"CURRENT_GUID", 1, 39}, {"TEXTOCCURS('a' IN b)", 12, 2},
                          {"CAST(a AS MONEY)", 7, 0}, {"CAST(a AS INT IDENTITY)", 6, 0},
                          {"1 + a", 6, 4}, {"a = 1", 4, 2}};
    for (const auto& c : cases) {
        TKXDBExprTreePtr t = Parse(p, c.text, 4);
        EXPECT_EQ(t->DataType, c.type) << c.text;
        if (c.size) {
            EXPECT_EQ(t->DataSize, c.size) << c.text;
        }
    }
    // DataType alone cannot tell these casts apart from other results: MONEY shares 7 with SQRT
    // and INT IDENTITY shares 6 with LENGTH. The subtype carries the difference.
    TKXDBExprTreePtr money = Parse(p, "CAST(a AS MONEY)", 4);
    EXPECT_EQ(money->SubType, 21);
    TKXDBExprTreePtr ident = Parse(p, "CAST(a AS INT IDENTITY)", 4);
    EXPECT_EQ(ident->SubType, 29);
    // For a custom function the type comes from the definition that FindFunction returned, here 6
    // for MyFunc.
    TKXDBExprTreePtr custom = Parse(p, "MyFunc('a', 2)", 4);
    EXPECT_EQ(custom->DataType, 6);
    EXPECT_EQ(custom->DataSize, 4);
}

// "CASE x WHEN 1" is turned into the comparison x = 1, so the operand occurs once in each
// condition.
TEST(ParserTokens, CaseOperandIsCopiedPerWhen) {
    TKXDBExprParser p;
    TKXDBExprTreePtr t = Parse(p, "CASE a + 1 WHEN 1 THEN 2 WHEN 3 THEN 4 END", 4);
    const TKXDBExprToken* whens = t->Args[0];
    ASSERT_EQ(whens->Args.size(), 2u);
    // The left sides must be different nodes with equal content. Sharing one node would put the
    // same token into the tree twice.
    EXPECT_NE(whens->Args[0]->Left, whens->Args[1]->Left);
    EXPECT_EQ(DumpExpr(whens->Args[1]->Left), "+(a,1i)");
}

// With the last argument true, a word that is no data type is answered with false instead of an
// error. The word must then still be the current token, so that the caller can go on parsing it as
// something else.
TEST(ParserTokens, DataTypeIsOptionalForTheSqlLayer) {
    TKXDBExprParser p;
    p.SetSource("foo");
    p.NextToken();
    TKXDBExprTreePtr t = NewExprToken();
    EXPECT_FALSE(p.ParseDataType(*t, 0, true));
    EXPECT_EQ(p.RawTokenText(), "foo");
    p.SetSource("CHAR(10) x");
    p.NextToken();
    EXPECT_TRUE(p.ParseDataType(*t, 0, true));
    EXPECT_EQ(t->DataType, 1);
    EXPECT_EQ(t->SubType, 31);
    // The length goes to argument 1 and not 0, which matches CAST, where argument 0 is the value
    // and the type's numbers follow it.
    EXPECT_EQ(DumpExpr(t->GetArg(1)), "10i");
    EXPECT_EQ(p.RawTokenText(), "x");
}

// A text that must fail, with the complete message and the one-based line and column the error has
// to report.
struct ErrorCase {
    std::uint8_t flags;
    const char* text;
    const char* message;
    int line;
    int column;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrors, RaisesMessageAtPosition) {
    const auto& c = GetParam();
    TKXDBExprParser p;
    p.FindFunction = FakeFunctions;
    try {
        TKXDBExprTreePtr t = Parse(p, c.text, c.flags);
        // Reached only when nothing was thrown. The dump shows which tree was wrongly accepted.
        FAIL() << "parsed " << c.text << " as " << DumpExpr(t.get());
    } catch (const EKXDBEngineError& e) {
        // These parsers are built without statement hooks and therefore report the filter error
        // code.
        EXPECT_EQ(e.ErrorCode(), KXDB_INVALIDFILTER);
        EXPECT_EQ(e.ErrorMessage(), c.message);
        EXPECT_EQ(e.ErrorLine(), c.line);
        EXPECT_EQ(e.ErrorColumn(), c.column);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FilterFlags, ParserErrors,
    ::testing::Values(
        ErrorCase{4, "T.Name = 1", "Invalid expression . found in filter expression", 1, 2},
        ErrorCase{4, "?", "Invalid expression ? found in filter expression", 1, 1},
        ErrorCase{4, "SUM(x)", "Invalid expression SUM found in filter expression", 1, 1},
        ErrorCase{4, "*", "Invalid expression * found in filter expression", 1, 1},
        ErrorCase{4, "a IN (SELECT b FROM t)", "Invalid expression SELECT found in filter expression", 1, 7},
        ErrorCase{4, "a | b", "Expected | but instead found b in filter expression", 1, 5},
        ErrorCase{4, "1e", "Expected numeric expression but instead found 1e in filter expression", 1, 1},
        ErrorCase{4, "1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
        ErrorCase{4, "#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
        ErrorCase{4, "#", "Expected character constant but instead found # in filter expression", 1, 1},
        ErrorCase{4, "CAST(x AS VARCHAR)", "Expected ( but instead found ) in filter expression", 1, 18},
        ErrorCase{4, "CAST(x AS NUMBER)", "Expected SQL data type but instead found NUMBER in filter expression", 1, 11},
        ErrorCase{4, "CAST(x TO INT)", "Expected AS or , but instead found TO in filter expression", 1, 8},
        ErrorCase{4, "EXTRACT(QUARTER FROM d)",
                  "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but "
                  "instead found QUARTER in filter expression",
                  1, 9},
        ErrorCase{4, "TRIM(x FROM a)", "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression", 1, 6},
        ErrorCase{4, "SUBSTRING(a 1)", "Expected FROM or , but instead found 1 in filter expression", 1, 13},
        ErrorCase{4, "UPPER a", "Expected ( but instead found a in filter expression", 1, 7},
        ErrorCase{4, "UPPER(a", "Missing ) in filter expression", 1, 8},
        ErrorCase{4, "a AND", "Missing expression in filter expression", 1, 6},
        ErrorCase{4, "- -a", "Expected expression but instead found - in filter expression", 1, 3},
        ErrorCase{4, "a BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 1, 13},
        ErrorCase{4, "a IS 1", "Expected NULL or NOT but instead found 1 in filter expression", 1, 6},
        ErrorCase{4, "a IS NOT 1", "Expected NULL but instead found 1 in filter expression", 1, 10},
        ErrorCase{4, "a NOT = 1", "Expected expression but instead found = in filter expression", 1, 7},
        ErrorCase{4, "CASE x THEN 1 END", "Expected WHEN but instead found THEN in filter expression", 1, 8},
        ErrorCase{4, "CASE WHEN x 1 END", "Expected THEN but instead found 1 in filter expression", 1, 13},
        ErrorCase{4, "CASE WHEN x THEN 1", "Missing END in filter expression", 1, 19},
        ErrorCase{4, "IF(a 1, 2)", "Expected THEN or , but instead found 1 in filter expression", 1, 6},
        ErrorCase{4, "MyFunc('a')", "Expected , but instead found ) in filter expression", 1, 11},
        ErrorCase{4, "(a", "Missing ) in filter expression", 1, 3}));

// Each text here lacks the flag it needs or uses the star where it may not stand. Operators of
// several words are named in full, as in "IS NOT NULL". The star is accepted alone but not in
// parentheses or before an operator, and SUM(*) fails although COUNT(*) parses under the same
// flags.
INSTANTIATE_TEST_SUITE_P(
    OtherFlags, ParserErrors,
    ::testing::Values(
        ErrorCase{0, "a LIKE 'x'", "Invalid expression LIKE found in filter expression", 1, 3},
        ErrorCase{0, "a NOT  IN (1)", "Invalid expression NOT  IN found in filter expression", 1, 3},
        ErrorCase{0, "a IS NOT NULL", "Invalid expression IS NOT NULL found in filter expression", 1, 3},
        ErrorCase{0, "a BETWEEN 1 AND 2", "Invalid expression BETWEEN found in filter expression", 1, 3},
        ErrorCase{1, "SUM(*)", "Invalid expression * found in filter expression", 1, 5},
        ErrorCase{2, "* + 1", "Invalid expression * + found in filter expression", 1, 1},
        ErrorCase{2, "(*)", "Invalid expression * found in filter expression", 1, 2},
        ErrorCase{32, "T.*", "Invalid expression * found in filter expression", 1, 3},
        ErrorCase{32, "T.'x'", "Expected identifier but instead found 'x' in filter expression", 1, 3},
        ErrorCase{kAll, "a IN (SELECT b FROM t)", "Invalid expression SELECT found in filter expression", 1, 7}));

// ParseExpression may stop early and leave the rest to its caller, as the "a = b = c" case of
// ParserTrees shows. ParseFilterExpression owns the whole text, so the same leftover "=" is an
// error here, at column 7.
TEST(ParserFilter, TextLeftAfterAFilterIsAnError) {
    struct Case { const char* text; const char* message; int column; };
    const Case cases[] = {
        {"Name='x' garbage", "Invalid expression garbage found in filter expression", 10},
        {"a = b = c", "Invalid expression = found in filter expression", 7},
        {"a )", "Invalid expression ) found in filter expression", 3},
    };
    for (const auto& c : cases) {
        TKXDBExprParser p;
        try {
            p.ParseFilterExpression(c.text);
            FAIL() << c.text;
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_INVALIDFILTER);
            EXPECT_EQ(e.ErrorMessage(), c.message);
            EXPECT_EQ(e.ErrorLine(), 1);
            EXPECT_EQ(e.ErrorColumn(), c.column);
        }
    }
    TKXDBExprParser p;
    // A trailing comment yields no token and does not count as text left over.
    EXPECT_EQ(DumpExpr(p.ParseFilterExpression("Name = 'x' -- note").get()), "=(Name,'x')");
}

// A statement fake: records parameters and parses "SELECT <name> FROM <name>".
class FakeStatement : public TKXDBExprStatementHooks {
public:
    std::vector<TKXDBExprToken*> params;
    int created = 0;
    TKXDBQueryManager* seenParent = nullptr;
    TKXDBQueryManager* managerDuringParse = nullptr;
    // Makes ParseSubQuery raise an error midway, to test how the parser cleans up.
    bool failInside = false;

    void AddParameter(TKXDBExprToken* token) override { params.push_back(token); }
    TKXDBQueryManager* CreateSubQuery(TKXDBQueryManager* parent) override {
        seenParent = parent;
        ++created;
        // The manager is used only as an identity to compare, so the address of a private int
        // serves. It differs from any parent tag, which lives in the test function.
        return reinterpret_cast<TKXDBQueryManager*>(&subManager_);
    }
    std::string ParseSubQuery(TKXDBQueryManager*, TKXDBQueryManager*, TKXDBExprParser& parser) override {
        // Taken at entry, to show which manager the parser has in force while the inner statement
        // is read.
        managerDuringParse = parser.QueryManager;
        // SELECT is the current token here, so the marked text begins with it.
        parser.MarkStatementStart();
        parser.ExpectKeyword("SELECT");
        // ExpectKeyword only checks the current token. One call therefore steps from SELECT to the
        // column and the next one to FROM.
        parser.NextToken();
        parser.NextToken();
        if (failInside) parser.RaiseExpected("FROM");
        parser.ExpectKeyword("FROM");
        parser.NextToken();
        parser.NextToken();
        // The closing parenthesis is now the current token and stays outside the text, which ends
        // at the token before it: "SELECT x FROM t".
        return parser.GetStatementText();
    }

private:
    int subManager_ = 0;
};

// The order matters because markers are told apart only by position. The hook must see the marker
// on the left of AND first, then the lower and the upper bound of BETWEEN.
TEST(ParserStatement, ParametersAreRegisteredInSourceOrder) {
    FakeStatement st;
    TKXDBExprParser p(&st);
    TKXDBExprTreePtr t = Parse(p, "a = ? AND b BETWEEN ? AND ?", 44);
    ASSERT_EQ(st.params.size(), 3u);
    EXPECT_EQ(st.params[0], t->Left->Right);
    // Argument 0 of BETWEEN is the tested value, so the upper bound is argument 2.
    EXPECT_EQ(st.params[2], t->Right->Args[2]);
    EXPECT_TRUE(st.params[1]->IsParam);
}

// Tokens take the manager in force when they are made. The parser has to switch to the new manager
// for the inner statement and back again afterwards.
TEST(ParserStatement, InSelectHolderCarriesSubQuery) {
    FakeStatement st;
    TKXDBExprParser p(&st);
    int parentTag = 0;
    auto* parent = reinterpret_cast<TKXDBQueryManager*>(&parentTag);
    p.QueryManager = parent;
    TKXDBExprTreePtr t = Parse(p, "a NOT IN (SELECT x FROM t) AND b = 1", 60);
    EXPECT_EQ(DumpExpr(t.get()), "AND(NOTINSEL(a,sub{SELECT x FROM t}),=(b,1i))");
    EXPECT_EQ(st.seenParent, parent);
    EXPECT_NE(st.managerDuringParse, parent);
    // The holder of the sub-query points to the inner manager, while the column to the left of NOT
    // IN keeps the outer one.
    EXPECT_EQ(t->Left->Args[1]->QueryManager, st.managerDuringParse);
    EXPECT_EQ(p.QueryManager, parent);
    EXPECT_EQ(t->Left->Args[0]->QueryManager, parent);
}

// An error inside the sub-query leaves by exception, so the outer manager has to be put back on
// that path too. Parsers built on statement hooks report KXDB_SQLPARSE and speak of an SQL
// statement.
TEST(ParserStatement, FailedSubQueryRestoresManagerAndUsesSqlCode) {
    FakeStatement st;
    st.failInside = true;
    TKXDBExprParser p(&st);
    int parentTag = 0;
    auto* parent = reinterpret_cast<TKXDBQueryManager*>(&parentTag);
    p.QueryManager = parent;
    try {
        Parse(p, "a IN (SELECT x y)", 60);
        FAIL();
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_SQLPARSE);
        EXPECT_EQ(e.ErrorMessage(), "Expected FROM but instead found y in SQL statement");
        // In "a IN (SELECT x y)" the token y stands at column 16, where the fake wanted FROM.
        // Columns count from the start of the outer text.
        EXPECT_EQ(e.ErrorColumn(), 16);
    }
    EXPECT_EQ(p.QueryManager, parent);
}

// 39 is 32 + 4 + 2 + 1: qualified names, predicates, the star and aggregates together.
TEST(ParserStatement, SqlSelectListFlagsAllowStarsAndAggregates) {
    FakeStatement st;
    TKXDBExprParser p(&st);
    EXPECT_EQ(DumpExpr(Parse(p, "T.*", 39).get()), "T.*");
    EXPECT_EQ(DumpExpr(Parse(p, "MAX(T.a) + COUNT(*)", 39).get()), "+(f25(T.a),f23(*))");
}

}  // namespace expr_parser_test
}  // namespace

namespace {
namespace expr_parser_short_operand_test {

// Everything the parser sets on a token, through the whole tree.
std::string FullDump(const TKXDBExprToken* t) {
    // Absent children are written out as well, so that a node moved from left to right changes the
    // dump.
    if (!t) return "-";
    std::string out = "{k" + std::to_string(t->Kind) + " c" + std::to_string(t->Code) + " '" + t->Text + "' @" +
                      std::to_string(t->Line) + ":" + std::to_string(t->Column) + " col=" + t->ColumnName +
                      " tab=" + t->TableName + " t" + std::to_string(t->DataType) + "/" +
                      std::to_string(t->SubType) + "/" + std::to_string(t->DataSize) + "/" +
                      std::to_string(t->Scale) + (t->IsNull ? " null" : "") + (t->IsParam ? " param" : "") +
                      " h" + std::to_string(t->TreeHeight) + " n" + std::to_string(t->TreeNodes);
    // Literal values are compared byte by byte, at most sixteen of them and never beyond
    // DataCapacity.
    if (t->Data && t->DataCapacity > 0) {
        out += " v";
        for (std::uint32_t i = 0; i < t->DataCapacity && i < 16; ++i) out += " " + std::to_string(t->Data[i]);
    }
    out += " L" + FullDump(t->Left) + " R" + FullDump(t->Right);
    for (const TKXDBExprToken* a : t->Args) out += " A" + FullDump(a);
    return out + "}";
}

// The tree (or, for trees too high to walk here, the root's shape) and the
// token the parse stopped at, or the error it raised.
std::string ParseOutcome(const std::string& text, std::uint8_t flags, bool shortOperands, bool whole = true) {
    // The switch is static and shared by every parser in the process, so the old setting is kept
    // here and put back below, for other tests to run under the setting they expect.
    const bool saved = TKXDBExprParser::ShortOperandParseByDefault();
    // Set before the parser is built, so that it holds for its construction as well as for the
    // parse.
    TKXDBExprParser::SetShortOperandParseByDefault(shortOperands);
    std::string outcome;
    try {
        TKXDBExprParser p;
        p.FindFunction = expr_parser_test::FakeFunctions;
        TKXDBExprTreePtr t = expr_parser_test::Parse(p, text, flags);
        // FullDump calls itself for each level of the tree, so for very high trees only height and
        // node count are given.
        outcome = (whole ? FullDump(t.get())
                         : "h" + std::to_string(t->TreeHeight) + " n" + std::to_string(t->TreeNodes)) +
                  " | stops at '" + p.RawTokenText() + "'";
    } catch (const EKXDBEngineError& e) {
        // Errors become part of the result string, which lets texts that fail be compared just
        // like texts that parse.
        outcome = "error " + std::to_string(e.ErrorCode()) + " " + e.ErrorMessage() + " @" +
                  std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
    }
    TKXDBExprParser::SetShortOperandParseByDefault(saved);
    return outcome;
}

// After a leading primary stands the operator of each level, or a token
// that ends the expression; operands of functions, IN lists, BETWEEN and
// LIKE take the additive levels only. Whichever way the operand is taken,
// the tree (with every token's text, position, type and shape), the token
// the parse stops at and every error are the same.
TEST(ParserShortOperands, TreesAndErrorsEqualTheFullDescent) {
    // Predicates alone, the same flag set that the limit tests below parse with.
    constexpr std::uint8_t kFilter = KXDB_PARSE_PREDICATES;
    const char* const texts[] = {
        // a primary alone, before the tokens that end an expression
        "a", "17", "'x'", "#65", "1.5", "?", "*", "T.a", "T.*", "[a b]", "\"q\"", "TRUE", "NULL", "a, b", "a)",
        "a FROM t", "a AS x", "a THEN 1", "a ELSE", "a END", "a ASC", "a;", "(a)", "((a))", "UPPER(a)",
        "MyFunc(1, 'b') x", "NoArgs()", "CASE WHEN a THEN 1 ELSE 2 END", "PI", "COUNT(*)",
        // every operator after it, of every level
        "a OR b", "a AND b", "a = 1", "a <> 1", "a >< 1", "a <= 1", "a >= 1", "a < 1", "a > 1", "a IS NULL",
        "a IS NOT NULL", "a NOT LIKE 'x%'", "a NOT BETWEEN 1 AND 2", "a NOT IN (1, 2)", "a LIKE 'x' ESCAPE '!'",
        "a BETWEEN 1 AND 2", "a IN (1, b + 2, 3)", "a + 1", "a - 1", "a || 'x'", "a * 2", "a / 2", "a MOD 2",
        "a mod 2", "a and b or c", "a = 1 AND b = 2 OR NOT c = 3", "a + b * c - d / e MOD f",
        "a * b + c = d - e AND f", "a IS NULL OR b", "(a + b) * c", "a + (b * c)", "17 = a", "'x' || a || 'y'",
        // first steps that are no primary
        "NOT a", "NOT a = 1 AND b", "-a", "+a * 2", "-a + b", "- 1 = a", "NOT NOT a",
        // operands of functions and lists
        "SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a, 2 + b, 3 * c)", "UPPER(a || b)", "ROUND(a * 2 TO 1)",
        "COALESCE(a, b + 1, NULL)", "IF(a = 1 THEN b ELSE c + 1)", "CAST(a + 1 AS INTEGER)",
        "EXTRACT(YEAR FROM d)", "TRIM(LEADING 'x' FROM a)", "a BETWEEN b + 1 AND c * 2",
        "a LIKE b || '%'", "a IN (b)", "MOD(a, 3)", "RAND(RANGE 10)",
        // errors
        "a +", "a =", "a AND", "a b", "(a", "a IN (1", "a IS 1", "a NOT = 1", "* + 1", "a = *", "- -a", "a | b",
        "UPPER(a", "", ")", "a BETWEEN 1 OR 2", "T.Name = 1", "SUM(x)"};
    // Many texts are valid under one set and errors under another, so each goes through all five
    // sets. An error then has to agree in code, message and position.
    const std::uint8_t flagSets[] = {kFilter, expr_parser_test::kAll, 0, KXDB_PARSE_STAR, KXDB_PARSE_QUALIFIED};
    for (const char* text : texts) {
        for (const std::uint8_t flags : flagSets) {
            SCOPED_TRACE(std::string(text) + " flags " + std::to_string(flags));
            // Only equality of the two ways is checked here. What the trees should look like is
            // fixed by the tables further up.
            EXPECT_EQ(ParseOutcome(text, flags, true), ParseOutcome(text, flags, false));
        }
    }
}

// The limits hold either way: the nesting of parentheses and the links of
// operator chains are counted as in the full descent.
TEST(ParserShortOperands, LimitsAreTheSame) {
    const int deepest = KXDB_MAX_EXPR_NESTING;
    std::vector<std::string> texts;
    // The order of the list matters to the checks at the end: entries 0 to 2 are nested one below,
    // at and one above the limit. A depth of 2 gives "((a))".
    for (const int depth : {deepest - 1, deepest, deepest + 1})
        texts.push_back(std::string(static_cast<std::size_t>(depth), '(') + "a" +
                        std::string(static_cast<std::size_t>(depth), ')'));
    // Entries 3 and 4 are chains with exactly the allowed number of operators and with one more.
    // Two links give "a + a + a".
    for (const int links : {KXDB_MAX_EXPR_CHAIN_DEPTH, KXDB_MAX_EXPR_CHAIN_DEPTH + 1}) {
        std::string chain = "a";
        for (int i = 0; i < links; ++i) chain += " + a";
        texts.push_back(chain);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // The last argument false asks for the shape only, because a chain that groups to the left
        // is about as high as it is long.
        const std::string shortWay = ParseOutcome(text, KXDB_PARSE_PREDICATES, true, false);
        EXPECT_EQ(shortWay, ParseOutcome(text, KXDB_PARSE_PREDICATES, false, false));
    }
    // rfind with position 0 can match only at the very start, so a result other than npos means
    // the outcome is an error. One level or link too many must fail, while the texts within the
    // limits must parse. Nesting at exactly the limit is only compared between the two ways.
    EXPECT_NE(ParseOutcome(texts[2], KXDB_PARSE_PREDICATES, true, false).rfind("error", 0), std::string::npos);
    EXPECT_EQ(ParseOutcome(texts[0], KXDB_PARSE_PREDICATES, true, false).rfind("error", 0), std::string::npos);
    EXPECT_NE(ParseOutcome(texts[4], KXDB_PARSE_PREDICATES, true, false).rfind("error", 0), std::string::npos);
    EXPECT_EQ(ParseOutcome(texts[3], KXDB_PARSE_PREDICATES, true, false).rfind("error", 0), std::string::npos);
}

}  // namespace expr_parser_short_operand_test
}  // namespace
