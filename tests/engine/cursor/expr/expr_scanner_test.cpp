/*
 * Tests the scanner that cuts expression and SQL text into typed tokens, on its own without the
 * parser. SetSource loads a text and each NextToken call makes the next token current, until
 * KXDB_TOKEN_END. The other calls refer to that current token: its text and position, keyword
 * checks, marked stretches of source and the errors raised. The tests therefore depend on how
 * often NextToken has been called before each check.
 */
#include "engine/cursor/expr/expr_scanner.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kxdb;

namespace {

// All tokens of a text as "type:text" joined by blanks.
std::string Tokens(const std::string& text) {
    TKXDBExprScanner s;
    s.SetSource(text);
    std::ostringstream os;
    // The end token stops the loop and is not printed, so an empty text gives an empty string. The
    // counter serves only to leave out the blank before the first token.
    for (int t = s.NextToken(), n = 0; t != KXDB_TOKEN_END; t = s.NextToken(), ++n)
        os << (n ? " " : "") << t << ":" << s.TokenText();
    return os.str();
}

struct TokenCase {
    const char* text;
    const char* tokens;
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScannerTokens, CutsTextIntoTypedTokens) {
    EXPECT_EQ(Tokens(GetParam().text), GetParam().tokens) << GetParam().text;
}

// A symbol has its character code as type, for example 43 for "+", and "\xFF" must give 255 and
// not a negative number. Symbols come one at a time: "<=" is two tokens. A sign belongs to a
// number only after the exponent's e, so "12E+5" is one token and "12+5" three. "1.2.3" passes as
// one numeric token, which the parser refuses later. A doubled quote inside quotes stands for one,
// and a control character separates tokens like a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerTokens,
    ::testing::Values(
        TokenCase{"a--comment\nb", "1:a 1:b"},
        TokenCase{"a/* x\n y */b", "1:a 1:b"},
        TokenCase{"'It''s'", "3:It's"},
        TokenCase{"[a''b]", "2:a'b"},
        TokenCase{"\"x\"\"y\"", "4:x\"y"},
        TokenCase{"12E+5", "7:12E+5"},
        TokenCase{"12+5", "6:12 43:+ 6:5"},
        TokenCase{"1.2.3", "7:1.2.3"},
        TokenCase{"1e-3-2", "7:1e-3 45:- 6:2"},
        TokenCase{".5", "7:.5"},
        TokenCase{".5.5", "7:.5 7:.5"},
        TokenCase{".", "46:."},
        TokenCase{"#", "5:#"},
        TokenCase{"#65x", "5:#65 1:x"},
        TokenCase{"a!b$c@", "1:a!b$c@"},
        TokenCase{"\xE9t\xE9", "1:\xE9t\xE9"},
        TokenCase{"\xFF", "255:\xFF"},
        TokenCase{"<=", "60:< 61:="},
        TokenCase{"a||b", "1:a 124:| 124:| 1:b"},
        TokenCase{"x\x01y", "1:x 1:y"},
        TokenCase{"", ""}));

TEST(ScannerPositions, LinesAndColumnsFollowLineBreaksAndStartColumn) {
    TKXDBExprScanner s;
    s.SetSource("a b\r\nc\rd\ne\n\r f", 3, 10);
    struct Pos { const char* text; int line; int col; };
    const Pos expected[] = {{"a", 3, 10}, {"b", 3, 12}, {"c", 4, 1}, {"d", 5, 1},
                            {"e", 6, 1},  {"f", 8, 2}};
    for (const auto& e : expected) {
        ASSERT_EQ(s.NextToken(), KXDB_TOKEN_IDENT);
        EXPECT_EQ(s.TokenText(), e.text);
        EXPECT_EQ(s.TokenLine(), e.line) << e.text;
        EXPECT_EQ(s.TokenColumn(), e.col) << e.text;
    }
    EXPECT_EQ(s.NextToken(), KXDB_TOKEN_END);
}

TEST(ScannerPositions, BlockCommentLineBreaksAreCounted) {
    TKXDBExprScanner s;
    s.SetSource("/* one\r\ntwo\n*/ x");
    s.NextToken();
    EXPECT_EQ(s.TokenLine(), 3);
    EXPECT_EQ(s.TokenColumn(), 4);
}

TEST(ScannerTexts, StatementAndClauseTextsEndAtThePreviousToken) {
    TKXDBExprScanner s;
    s.SetSource("SELECT a,\r\n b FROM t");
    s.NextToken();
    s.MarkStatementStart();
    s.NextToken();
    s.MarkClauseStart();
    while (!s.IsKeyword("FROM")) s.NextToken();
    // FROM is current and not included. The clause text has the line break taken out, while the
    // statement text keeps it as written.
    EXPECT_EQ(s.GetClauseText(), "a, b");
    EXPECT_EQ(s.GetStatementText(), "SELECT a,\r\n b");
    s.MarkToken();
    s.NextToken();
    // Unlike the two texts above, the marked text includes the current token.
    EXPECT_EQ(s.MarkedText(), "FROM t");
}

TEST(ScannerKeywords, KeywordsIgnoreCaseButOnlyMatchIdentifiers) {
    TKXDBExprScanner s;
    s.SetSource("select [select] 'select'");
    s.NextToken();
    EXPECT_TRUE(s.IsKeyword("SELECT"));
    // The whole word has to match: neither a shorter nor a longer keyword may, and the empty one
    // matches nothing.
    EXPECT_FALSE(s.IsKeyword("SELEC"));
    EXPECT_FALSE(s.IsKeyword("SELECTS"));
    EXPECT_FALSE(s.IsKeyword(""));
    s.NextToken();
    // Brackets make the word a plain name, so a column can be called select.
    EXPECT_FALSE(s.IsKeyword("SELECT"));
    EXPECT_TRUE(s.IsNameToken());
    s.NextToken();
    EXPECT_FALSE(s.IsKeyword("SELECT"));
    EXPECT_TRUE(s.IsStringToken());
    // A word the last token of the text only begins.
    s.SetSource("x sel");
    s.NextToken();
    s.NextToken();
    EXPECT_FALSE(s.IsKeyword("SELECT"));
    EXPECT_TRUE(s.IsKeyword("Sel"));
}

struct ScanErrorCase {
    const char* text;
    const char* message;
    int line;
    int column;
};

class ScannerErrors : public ::testing::TestWithParam<ScanErrorCase> {};

TEST_P(ScannerErrors, RaiseFilterErrorWithPosition) {
    const auto& c = GetParam();
    TKXDBExprScanner s;
    // The scanner passes this name on to each error, which is checked below.
    s.TableName = "kunden";
    s.SetSource(c.text);
    try {
        while (s.NextToken() != KXDB_TOKEN_END) {
        }
        FAIL() << "no error for " << c.text;
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_INVALIDFILTER);
        EXPECT_EQ(e.ErrorMessage(), c.message);
        EXPECT_EQ(e.ErrorLine(), c.line);
        EXPECT_EQ(e.ErrorColumn(), c.column);
        EXPECT_EQ(e.ErrorTableName(), "kunden");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerErrors,
    ::testing::Values(
        ScanErrorCase{"'abc", "Expected ' but instead found 'ab in filter expression", 1, 1},
        ScanErrorCase{"x = 'abc\ny'", "Expected ' but instead found 'ab in filter expression", 1, 5},
        ScanErrorCase{"\"ab", "Expected \" but instead found \"a in filter expression", 1, 1},
        ScanErrorCase{"[ab", "Expected ] but instead found [a in filter expression", 1, 1},
        ScanErrorCase{"/* x", "Expected / but instead found /* x in filter expression", 1, 1},
        // The error names the token before the comment, at its own position.
        ScanErrorCase{"ab /* x\ny", "Expected / but instead found ab /* x\ny in filter expression", 1, 1}));

TEST(ScannerErrorsSql, SqlParserUsesItsCodeAndContext) {
    TKXDBExprScanner s;
    s.ErrorCode = KXDB_SQLPARSE;
    s.Context = "SELECT SQL statement";
    s.SetSource("\n  'x", 7, 3);
    try {
        s.NextToken();
        FAIL();
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_SQLPARSE);
        EXPECT_EQ(e.ErrorMessage(), "Expected ' but instead found ' in SELECT SQL statement");
        EXPECT_EQ(e.ErrorLine(), 8);
        EXPECT_EQ(e.ErrorColumn(), 3);
        EXPECT_NE(std::string(e.what()).find("at line 8, column 3"), std::string::npos);
    }
}

TEST(ScannerExpect, MissingAtEndAndExpectedOtherwise) {
    TKXDBExprScanner s;
    s.SetSource("a b");
    s.NextToken();
    try {
        s.ExpectSymbol(')');
        FAIL();
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorMessage(), "Expected ) but instead found a in filter expression");
    }
    // The first call moves to b and the second to the end of the text, where both ways of raising
    // an error say "Missing".
    s.NextToken();
    s.NextToken();
    try {
        s.RaiseExpected("THEN");
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorMessage(), "Missing THEN in filter expression");
    }
    try {
        s.ExpectSymbol(')');
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorMessage(), "Missing ) in filter expression");
    }
}

TEST(ScannerSource, ClearSourceAndReloadStartOver) {
    TKXDBExprScanner s;
    EXPECT_EQ(s.SourceSize(), 0u);
    s.SetSource("abc def");
    // The size is one more than the seven characters of the text, and it is 0 while no source is
    // loaded.
    EXPECT_EQ(s.SourceSize(), 8u);
    s.NextToken();
    s.NextToken();
    // Loaded while the old text is still being read: scanning starts again at column 1 with
    // nothing left of "def".
    s.SetSource("x");
    EXPECT_EQ(s.NextToken(), KXDB_TOKEN_IDENT);
    EXPECT_EQ(s.TokenText(), "x");
    EXPECT_EQ(s.TokenColumn(), 1);
    s.ClearSource();
    EXPECT_EQ(s.SourceSize(), 0u);
    EXPECT_EQ(s.NextToken(), KXDB_TOKEN_END);
}

}  // namespace
