#pragma once
// The tokenizer that the delimited-text import reads its files with: it cuts
// a piece of text into values, delimiters and line ends, keeps the line and
// column of the current token, and raises the import errors with them. The
// meaning of the tokens (header line, field count, value conversion) is the
// import's; this class only cuts and reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/errors.h"

namespace kxdb {

// Token types. A one-character token has its character code as its type:
// 0 end of text, 10 LF, 13 CR, or the delimiter's code (0..255).
constexpr int KXDB_IMPORT_TOKEN_END = 0;
constexpr int KXDB_IMPORT_TOKEN_VALUE = 1;         // unquoted value
constexpr int KXDB_IMPORT_TOKEN_SINGLEQUOTED = 3;  // value in '...'
constexpr int KXDB_IMPORT_TOKEN_DOUBLEQUOTED = 4;  // value in "..."
constexpr int KXDB_IMPORT_TOKEN_LF = 10;
constexpr int KXDB_IMPORT_TOKEN_CR = 13;

// Context words the import puts at the end of its messages.
inline constexpr const char* KXDB_IMPORT_CONTEXT = "import data";

class TKXDBImportParser {
public:
    TKXDBImportParser() = default;
    TKXDBImportParser(const TKXDBImportParser&) = delete;
    TKXDBImportParser& operator=(const TKXDBImportParser&) = delete;

    // Settings of the caller.
    char Delimiter = ',';
    std::uint16_t ErrorCode = KXDB_IMPORTERROR;
    std::string DatabaseName;
    std::string TableName;
    std::string Context = KXDB_IMPORT_CONTEXT;

    // Puts every position at the start of the text (which is not copied: the
    // caller keeps it alive while it is read). The text ends at its last
    // byte; a NUL byte inside it is refused by NextToken. startLine is the
    // line number of the text's first line (1 for a whole file; the import
    // passes its running line count when it reloads a piece).
    void SetSource(std::string_view text, std::int32_t startLine = 1);

    // Scans the next token and returns its type. Raises the expected-quote
    // error for a quoted value that meets a line end or the end of the text,
    // and the invalid-value error for a NUL byte inside the text.
    int NextToken();
    // Called after a line end has been consumed: the next line begins at Cur.
    void NextLine();

    int TokenType() const { return tokenType_; }
    bool IsTokenType(int type) const { return tokenType_ == type; }
    // For a quoted value the text between the quotes with each doubled quote
    // of that kind made single; for any other token its raw text with doubled
    // single and doubled double quotes made single.
    std::string TokenValue() const;
    // The current token as it stands in the text (TokenStart .. Cur).
    std::string RawTokenText() const;

    std::string_view Source() const { return source_; }
    std::size_t Cur() const { return cur_; }
    std::size_t TokenStart() const { return tokenStart_; }
    std::size_t TokenEnd() const { return tokenEnd_; }
    std::size_t LineStart() const { return lineStart_; }
    std::int32_t Line() const { return line_; }
    // Column of the current token in its line, from 1.
    std::int32_t Column() const;

    // "Missing c in <Context>" when the current token is a line end or the end
    // of the text, else "Expected c but instead found <raw text> in <Context>".
    [[noreturn]] void RaiseExpectedChar(char c) const;
    // "Invalid expression <raw text> found in <Context>".
    [[noreturn]] void RaiseInvalidValue() const;
    // message + " in " + Context.
    [[noreturn]] void RaiseError(const std::string& message) const;

private:
    // The character at pos; NUL past the end of the text.
    char At(std::size_t pos) const { return pos < source_.size() ? source_[pos] : '\0'; }
    [[noreturn]] void RaiseWithMessage(const std::string& fullMessage) const;

    std::string_view source_;
    std::size_t cur_ = 0;
    std::size_t tokenStart_ = 0;
    std::size_t tokenEnd_ = 0;
    std::size_t lineStart_ = 0;
    int tokenType_ = KXDB_IMPORT_TOKEN_END;
    std::int32_t line_ = 0;
};

}  // namespace kxdb
