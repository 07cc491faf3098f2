#pragma once
// The scanner half of the expression parser: it holds a private copy of the
// source text, cuts it into tokens, keeps the positions that error messages
// report, and raises the parse errors. The SQL layer drives it token by token;
// TKXDBExprParser (expr_parser.h) adds the grammar on top.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cursor/expr/expr_token.h"
#include "engine/base/errors.h"

namespace kxdb {

// Token types of the scanner. A one-character symbol has its character code
// as its type (40 for "(", 44 for ",", ...).
constexpr int KXDB_TOKEN_END = 0;
constexpr int KXDB_TOKEN_IDENT = 1;
constexpr int KXDB_TOKEN_BRACKETNAME = 2;
constexpr int KXDB_TOKEN_STRING = 3;
constexpr int KXDB_TOKEN_QUOTEDNAME = 4;
constexpr int KXDB_TOKEN_CHARCODE = 5;
constexpr int KXDB_TOKEN_INTEGER = 6;
constexpr int KXDB_TOKEN_DECIMAL = 7;

// Context words of the two kinds of callers.
inline constexpr const char* KXDB_FILTER_CONTEXT = "filter expression";
inline constexpr const char* KXDB_SQL_CONTEXT = "SQL statement";

class TKXDBExprScanner {
public:
    TKXDBExprScanner() = default;
    // A scanner whose errors first name the given context.
    explicit TKXDBExprScanner(const char* context) : Context(context) {}
    virtual ~TKXDBExprScanner() = default;
    TKXDBExprScanner(const TKXDBExprScanner&) = delete;
    TKXDBExprScanner& operator=(const TKXDBExprScanner&) = delete;

    // Error code of parse errors: KXDB_SQLPARSE for SQL, KXDB_INVALIDFILTER
    // for filters.
    std::uint16_t ErrorCode = KXDB_INVALIDFILTER;
    std::string DatabaseName;
    // When set, errors name this database (kept by the owner for as long as
    // the scanner lives) instead of DatabaseName.
    const std::string* OwnerDatabaseName = nullptr;
    std::string TableName;
    std::string Context = KXDB_FILTER_CONTEXT;
    // Query manager that new tokens are attached to (none for filters).
    TKXDBQueryManager* QueryManager = nullptr;

    // Loads a text (up to its first NUL) and puts every position at its start.
    void SetSource(const std::string& text, std::int32_t startLine = 1, std::int32_t startColumn = 1);
    void ClearSource();
    bool HasSource() const { return SourceSize() != 0; }
    std::size_t SourceSize() const { return loaded_ ? source_.size() + 1 : 0; }

    // Scans the next token and returns its type.
    int NextToken();
    int TokenType() const { return tokenType_; }

    std::string TokenText() const;
    std::string RawTokenText() const;  // TokenStart .. Cur
    std::string MarkedText() const;    // MarkStart .. Cur

    bool IsNameToken() const;
    bool IsStringToken() const { return tokenType_ == KXDB_TOKEN_STRING; }
    // Whether the current token is an identifier equal to the word, without
    // regard to ASCII case. The parser asks for many words at each token:
    // a word of another first letter or length is told apart here, at once.
    bool IsKeyword(const char* word) const {
        if (tokenType_ != KXDB_TOKEN_IDENT) return false;
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(source_[tokenStart_]) != upper(word[0])) return false;
        return cur_ - tokenStart_ == std::char_traits<char>::length(word) && KeywordCharsMatch(word);
    }
    bool IsSymbol(int type) const { return tokenType_ == type; }

    void RequireSymbol(char c);
    void ExpectSymbol(char c);
    bool SkipSymbol(char c);
    void ExpectKeyword(const char* word);

    void MarkToken();
    void MarkStatementStart() { statementStart_ = tokenStart_; }
    void MarkClauseStart() { clauseStart_ = tokenStart_; }
    std::string GetStatementText() const;
    std::string GetClauseText() const;
    const std::string& GetSource() const { return source_; }

    std::int32_t Line() const { return line_; }
    std::int32_t TokenLine() const { return tokenLine_; }
    std::int32_t TokenColumn() const { return tokenColumn_; }
    std::int32_t MarkLine() const { return markLine_; }
    std::int32_t MarkColumn() const { return markColumn_; }
    std::size_t TokenStart() const { return tokenStart_; }
    std::size_t Cur() const { return cur_; }
    std::size_t PrevEnd() const { return prevEnd_; }

    // A new token whose Text is the marked text, positioned at the mark and
    // attached to the current query manager.
    TKXDBExprTreePtr NewToken() const;

    [[noreturn]] void RaiseExpected(const std::string& what, bool useMark = false) const;
    [[noreturn]] void RaiseExpectedSymbol(char c) const;
    [[noreturn]] void RaiseInvalidExpression(bool useMark = false) const;
    // A text past one of the parser's limits: the message says which (at
    // the current token, as an invalid expression would be reported).
    [[noreturn]] void RaiseLimit(const std::string& what) const;
    // Raises message + " in " + Context at the given position.
    [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const;

private:
    char At(std::size_t pos) const { return pos < source_.size() ? source_[pos] : '\0'; }
    // The current identifier's characters against the word's (of the same length).
    bool KeywordCharsMatch(const char* word) const;
    void AdvanceChar();

    bool loaded_ = false;
    std::string source_;
    std::size_t cur_ = 0;
    std::size_t tokenStart_ = 0;
    std::size_t tokenEnd_ = 0;
    int tokenType_ = KXDB_TOKEN_END;
    std::size_t prevEnd_ = 0;
    std::size_t statementStart_ = 0;
    std::size_t clauseStart_ = 0;
    std::size_t markStart_ = 0;
    std::int32_t markLine_ = 1;
    std::int32_t markColumn_ = 1;
    std::int32_t line_ = 1;
    std::size_t lineStart_ = 0;
    std::int32_t columnBase_ = 1;
    // Position of the current token, taken when it starts, so that an error
    // found after a line break (an unterminated comment) still reports the
    // token's own line and column.
    std::int32_t tokenLine_ = 1;
    std::int32_t tokenColumn_ = 1;
};

}  // namespace kxdb
