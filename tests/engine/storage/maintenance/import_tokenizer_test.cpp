#include "engine/storage/maintenance/import_tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace kxdb;

namespace {
namespace import_tokenizer_test {

// Every token of a text up to the end, joined by blanks: a value as
// "type[value]", a delimiter or line end as its type.
// NextLine is called after each LF, as the import does after a line end.
std::string Tokens(std::string_view text, char delimiter = ',') {
    TKXDBImportParser p;
    p.Delimiter = delimiter;
    p.SetSource(text);
    std::string out;
    for (int n = 0; n < 1000; ++n) {
        const int t = p.NextToken();
        if (t == KXDB_IMPORT_TOKEN_END) return out;
        if (!out.empty()) out += ' ';
        out += std::to_string(t);
        if (t == KXDB_IMPORT_TOKEN_VALUE || t == KXDB_IMPORT_TOKEN_SINGLEQUOTED || t == KXDB_IMPORT_TOKEN_DOUBLEQUOTED)
            out += "[" + p.TokenValue() + "]";
        if (t == KXDB_IMPORT_TOKEN_LF) p.NextLine();
    }
    ADD_FAILURE() << "no end of text";
    return out;
}

struct TokenCase {
    std::string_view text;
    char delimiter;
    const char* tokens;
};

// Readable names in test listings (the default prints the raw bytes).
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.text));
}

class ImportTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ImportTokens, CutsTextIntoValuesDelimitersAndLineEnds) {
    EXPECT_EQ(Tokens(GetParam().text, GetParam().delimiter), GetParam().tokens) << GetParam().text;
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTokens,
    ::testing::Values(
        // Blanks before a token are skipped; text after a closing quote is a
        // value of its own; doubled quotes in an unquoted value become one.
        TokenCase{"  'a,b' ,x\"\"y,\r\n", ',', "3[a,b] 44 1[x\"y] 44 13 10"},
        // Empty fields, a leading and a trailing delimiter.
        TokenCase{"a,,b", ',', "1[a] 44 44 1[b]"},
        TokenCase{",a,", ',', "44 1[a] 44"},
        // Quotes of the value's own kind are undoubled, the other kind kept.
        TokenCase{"'It''s'", ',', "3[It's]"},
        TokenCase{"\"say \"\"hi\"\"\"", ',', "4[say \"hi\"]"},
        TokenCase{"\"a''b\",'a\"\"b'", ',', "4[a''b] 44 3[a\"\"b]"},
        TokenCase{"''", ',', "3[]"},
        TokenCase{"\"\",\"\"", ',', "4[] 44 4[]"},
        // A delimiter inside quotes is part of the value.
        TokenCase{"\"a,b\",c", ',', "4[a,b] 44 1[c]"},
        // In an unquoted value both kinds are undoubled; three become two.
        TokenCase{"a''b\"\"c", ',', "1[a'b\"c]"},
        TokenCase{"x'''y", ',', "1[x''y]"},
        // Blanks inside and at the end of an unquoted value belong to it;
        // a tab is no blank.
        TokenCase{"  a b  ,c", ',', "1[a b  ] 44 1[c]"},
        TokenCase{"\tx", ',', "1[\tx]"},
        TokenCase{"'x'\t", ',', "3[x] 1[\t]"},
        TokenCase{"'a'b,c", ',', "3[a] 1[b] 44 1[c]"},
        // Line ends: every CR and LF is a token of its own.
        TokenCase{"a\r\nb", ',', "1[a] 13 10 1[b]"},
        TokenCase{"a\nb", ',', "1[a] 10 1[b]"},
        TokenCase{"a\rb", ',', "1[a] 13 1[b]"},
        TokenCase{"\r\n\r\n", ',', "13 10 13 10"},
        TokenCase{"a,\r\n", ',', "1[a] 44 13 10"},
        // A missing final line break simply ends with the last value.
        TokenCase{"1,2\r\n3,4", ',', "1[1] 44 1[2] 13 10 1[3] 44 1[4]"},
        TokenCase{"", ',', ""},
        TokenCase{"   ", ',', ""},
        // Other delimiters: a comma is then ordinary text.
        TokenCase{"1,5;'b;c';d", ';', "1[1,5] 59 3[b;c] 59 1[d]"},
        TokenCase{"a\tb\t\t'c'", '\t', "1[a] 9 1[b] 9 9 3[c]"},
        // A delimiter above 127 has its unsigned code as its type.
        TokenCase{"a\xA7" "b", '\xA7', "1[a] 167 1[b]"}));

TEST(ImportTokenizer, EndOfTextIsReturnedRepeatedlyWithoutMoving) {
    TKXDBImportParser p;
    const std::string text = "a,";
    p.SetSource(text);
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_VALUE);
    EXPECT_EQ(p.NextToken(), ',');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_END);
        EXPECT_TRUE(p.IsTokenType(KXDB_IMPORT_TOKEN_END));
        EXPECT_EQ(p.Cur(), text.size());
        EXPECT_EQ(p.TokenStart(), text.size());
        EXPECT_EQ(p.RawTokenText(), "");
    }
}

TEST(ImportTokenizer, StartsEmptyAndSetSourceResetsEveryPosition) {
    TKXDBImportParser fresh;
    EXPECT_EQ(fresh.Line(), 0);
    EXPECT_EQ(fresh.TokenType(), KXDB_IMPORT_TOKEN_END);
    EXPECT_EQ(fresh.NextToken(), KXDB_IMPORT_TOKEN_END);

    TKXDBImportParser p;
    p.SetSource("a\r\nbb,c");
    while (p.NextToken() != KXDB_IMPORT_TOKEN_END)
        if (p.IsTokenType(KXDB_IMPORT_TOKEN_LF)) p.NextLine();
    ASSERT_EQ(p.Line(), 2);

    p.SetSource("x");
    EXPECT_EQ(p.Line(), 1);
    EXPECT_EQ(p.Cur(), 0u);
    EXPECT_EQ(p.LineStart(), 0u);
    EXPECT_EQ(p.TokenType(), KXDB_IMPORT_TOKEN_END);
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_VALUE);
    EXPECT_EQ(p.Column(), 1);
    EXPECT_EQ(p.TokenValue(), "x");
}

// Line and column of every token while driving the tokenizer as the import
// does: NextLine after each consumed CR LF.
TEST(ImportTokenizer, ReportsLineAndColumnOfEachToken) {
    const std::string text = "Name,  Ort\r\n'M''x', K\r\n\r\n  \"Z\"";
    TKXDBImportParser p;
    p.SetSource(text);
    struct Seen {
        int type;
        std::int32_t line, column;
        std::string raw;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (int t = p.NextToken(); t != KXDB_IMPORT_TOKEN_END; t = p.NextToken()) {
        seen.push_back({t, p.Line(), p.Column(), p.RawTokenText()});
        if (t == KXDB_IMPORT_TOKEN_LF) p.NextLine();
    }
    const std::vector<Seen> expected = {
        {1, 1, 1, "Name"}, {44, 1, 5, ","}, {1, 1, 8, "Ort"},      {13, 1, 11, "\r"}, {10, 1, 12, "\n"},
        {3, 2, 1, "'M''x'"}, {44, 2, 7, ","}, {1, 2, 9, "K"},       {13, 2, 10, "\r"}, {10, 2, 11, "\n"},
        {13, 3, 1, "\r"},    {10, 3, 2, "\n"}, {4, 4, 3, "\"Z\""},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == expected[i]) << "token " << i;
    EXPECT_EQ(p.Line(), 4);
}

TEST(ImportTokenizer, ReloadedPieceContinuesTheLineCount) {
    TKXDBImportParser p;
    p.SetSource("a,'b", 41);
    p.NextToken();
    p.NextToken();
    try {
        p.NextToken();
        FAIL() << "no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorLine(), 41);
        EXPECT_EQ(e.ErrorColumn(), 3);
    }
}

TEST(ImportTokenizer, QuotedValueRecordsItsEnd) {
    TKXDBImportParser p;
    p.SetSource("  \"a\"\"b\"  ,");
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_DOUBLEQUOTED);
    EXPECT_EQ(p.TokenStart(), 2u);
    EXPECT_EQ(p.TokenEnd(), 8u);
    EXPECT_EQ(p.Cur(), 8u);
    EXPECT_EQ(p.RawTokenText(), "\"a\"\"b\"");
    EXPECT_EQ(p.TokenValue(), "a\"b");
}

TEST(ImportTokenizer, OverLongValueIsOneTokenWithinTheText) {
    std::string text(200000, 'x');
    text += ",'" + std::string(100000, 'y') + "'";
    TKXDBImportParser p;
    p.SetSource(text);
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_VALUE);
    EXPECT_EQ(p.TokenValue().size(), 200000u);
    EXPECT_EQ(p.NextToken(), ',');
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_SINGLEQUOTED);
    EXPECT_EQ(p.TokenValue(), std::string(100000, 'y'));
    EXPECT_EQ(p.NextToken(), KXDB_IMPORT_TOKEN_END);
}

// ---- Errors ----------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::string_view text;
    int tokensBefore;  // tokens scanned without error before the step below
    enum Step { Scan, ExpectLF, Invalid, NoFields } step;
    const char* message;
    std::int32_t line;
    std::int32_t column;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportErrors, RaiseImportErrorWithLineAndColumn) {
    const ErrorCase& c = GetParam();
    TKXDBImportParser p;
    p.TableName = "schueler";
    p.SetSource(c.text);
    for (int i = 0; i < c.tokensBefore; ++i) {
        ASSERT_NO_THROW(p.NextToken()) << c.name << " token " << i;
        if (p.IsTokenType(KXDB_IMPORT_TOKEN_LF)) p.NextLine();
    }
    try {
        switch (c.step) {
            case ErrorCase::Scan: p.NextToken(); break;
            case ErrorCase::ExpectLF: p.NextToken(); p.RaiseExpectedChar('\n');
            case ErrorCase::Invalid: p.NextToken(); p.RaiseInvalidValue();
            case ErrorCase::NoFields: p.NextToken(); p.RaiseError("No fields specified");
        }
        FAIL() << c.name << ": no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_IMPORTERROR) << c.name;
        EXPECT_EQ(e.ErrorMessage(), c.message) << c.name;
        EXPECT_EQ(e.ErrorLine(), c.line) << c.name;
        EXPECT_EQ(e.ErrorColumn(), c.column) << c.name;
        EXPECT_EQ(e.ErrorTableName(), "schueler") << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportErrors,
    ::testing::Values(
        // An unterminated quote shows the value up to the character before
        // the last one of its line.
        ErrorCase{"SingleQuoteToLineEnd", "'abc\r\nx", 0, ErrorCase::Scan,
                  "Expected ' but instead found 'ab in import data", 1, 1},
        ErrorCase{"DoubleQuoteToEndOfText", "1,  \"abc", 2, ErrorCase::Scan,
                  "Expected \" but instead found \"ab in import data", 1, 5},
        ErrorCase{"QuoteToLoneLF", "a\r\n'xy\nz'", 3, ErrorCase::Scan,
                  "Expected ' but instead found 'x in import data", 2, 1},
        ErrorCase{"LoneQuoteAtEnd", "a,'", 2, ErrorCase::Scan, "Expected ' but instead found  in import data", 1,
                  3},
        // A doubled quote at the line end does not close the value.
        ErrorCase{"DoubledQuoteDoesNotClose", "'ab''\r\n", 0, ErrorCase::Scan,
                  "Expected ' but instead found 'ab' in import data", 1, 1},
        // A NUL byte inside the text is refused where it stands, also in
        // the last piece of a file, instead of silently ending the text.
        ErrorCase{"NulBetweenValues", "a,\0b\r\n"sv, 2, ErrorCase::Scan,
                  "Invalid expression  found in import data", 1, 3},
        ErrorCase{"NulInQuotedValue", "x\r\n'a\0b'"sv, 3, ErrorCase::Scan,
                  "Expected ' but instead found ' in import data", 2, 1},
        // The import's checks after CR, on values and on the header line.
        ErrorCase{"CRFollowedByValue", "a\rb", 2, ErrorCase::ExpectLF,
                  "Expected \n but instead found b in import data", 1, 3},
        ErrorCase{"CRAtEndOfText", "a\r", 2, ErrorCase::ExpectLF, "Missing \n in import data", 1, 3},
        ErrorCase{"CRFollowedByCR", "a\r\r", 2, ErrorCase::ExpectLF, "Missing \n in import data", 1, 3},
        ErrorCase{"InvalidValue", "1,\r\n2, 12x \r\n", 6, ErrorCase::Invalid,
                  "Invalid expression 12x  found in import data", 2, 4},
        ErrorCase{"InvalidQuotedValue", "\"1.2.3\"", 0, ErrorCase::Invalid,
                  "Invalid expression \"1.2.3\" found in import data", 1, 1},
        ErrorCase{"PlainMessage", "\r\n,x", 3, ErrorCase::NoFields, "No fields specified in import data", 2, 2}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ImportTokenizer, ErrorCarriesTheCallersCodeContextAndNames) {
    TKXDBImportParser p;
    p.ErrorCode = KXDB_SQLPARSE;
    p.Context = "test data";
    p.TableName = "kurse";
    p.DatabaseName = "Schule";
    p.SetSource("'x");
    try {
        p.NextToken();
        FAIL() << "no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_SQLPARSE);
        EXPECT_EQ(e.ErrorMessage(), "Expected ' but instead found ' in test data");
        EXPECT_EQ(e.ErrorDatabaseName(), "Schule");
        EXPECT_EQ(e.ErrorTableName(), "kurse");
    }
}

TEST(ImportTokenizer, ImportErrorTextNamesTheTable) {
    TKXDBImportParser p;
    p.TableName = "schueler";
    p.SetSource("a,b,c");
    p.NextToken();
    try {
        p.RaiseError("Invalid number of fields");
        FAIL() << "no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(GetErrorCode(e), KXDB_IMPORTERROR);
        EXPECT_EQ(std::string(e.what()),
                  "KXDB Engine Error # 11309 An error occurred during the import into the table 'schueler' - "
                  "Invalid number of fields in import data");
    }
}

}  // namespace import_tokenizer_test
}  // namespace
