#include "engine/storage/maintenance/import_tokenizer.h"

#include <limits>

#include "engine/base/text_utils.h"

namespace kxdb {

namespace {

bool IsLineEndOrNul(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

}  // namespace

void TKXDBImportParser::SetSource(std::string_view text, std::int32_t startLine) {
    source_ = text;
    cur_ = tokenStart_ = tokenEnd_ = lineStart_ = 0;
    tokenType_ = KXDB_IMPORT_TOKEN_END;
    line_ = startLine;
}

int TKXDBImportParser::NextToken() {
    // Blanks between tokens are skipped; a tab is not a blank here and
    // belongs to the value it stands in.
    while (At(cur_) == ' ') ++cur_;
    tokenStart_ = cur_;
    tokenEnd_ = cur_;
    const char c = At(cur_);

    if (c == '\'' || c == '"') {
        const char q = c;
        // The value counts as current while it is cut, so that an error
        // reports it.
        tokenType_ = q == '\'' ? KXDB_IMPORT_TOKEN_SINGLEQUOTED : KXDB_IMPORT_TOKEN_DOUBLEQUOTED;
        std::size_t p = cur_ + 1;
        for (;;) {
            const char d = At(p);
            if (IsLineEndOrNul(d)) {
                // A quoted value ends in its own line. The error shows the
                // value from its opening quote up to the character before
                // the last one of the line.
                cur_ = p - 1;
                tokenEnd_ = cur_;
                RaiseExpectedChar(q);
            }
            if (d == q) {
                if (At(p + 1) != q) break;
                p += 2;  // a doubled quote stays inside the value
                continue;
            }
            ++p;
        }
        cur_ = p + 1;
        tokenEnd_ = cur_;
        return tokenType_;
    }

    if (c == '\0') {
        tokenType_ = KXDB_IMPORT_TOKEN_END;
        // The end of the text stays the current position. A NUL byte before
        // the end is no text: it would cut the file short, so it is refused
        // where it stands.
        if (cur_ < source_.size()) RaiseInvalidValue();
        return tokenType_;
    }

    if (c == '\n' || c == '\r' || c == Delimiter) {
        tokenType_ = static_cast<unsigned char>(c);
        ++cur_;
        tokenEnd_ = cur_;
        return tokenType_;
    }

    // An unquoted value runs to the next line end, delimiter or NUL; blanks
    // inside it and at its end belong to it.
    tokenType_ = KXDB_IMPORT_TOKEN_VALUE;
    while (!IsLineEndOrNul(At(cur_)) && At(cur_) != Delimiter) ++cur_;
    tokenEnd_ = cur_;
    return tokenType_;
}

void TKXDBImportParser::NextLine() {
    if (line_ < kMaxInt32) ++line_;
    lineStart_ = cur_;
}

std::string TKXDBImportParser::RawTokenText() const {
    if (cur_ <= tokenStart_ || tokenStart_ >= source_.size()) return {};
    return std::string(source_.substr(tokenStart_, cur_ - tokenStart_));
}

std::string TKXDBImportParser::TokenValue() const {
    if (tokenType_ == KXDB_IMPORT_TOKEN_SINGLEQUOTED || tokenType_ == KXDB_IMPORT_TOKEN_DOUBLEQUOTED) {
        const char q = tokenType_ == KXDB_IMPORT_TOKEN_SINGLEQUOTED ? '\'' : '"';
        // The value lies between the opening quote and the closing one at
        // TokenEnd - 1. (After the error for an unterminated value this gives
        // a shortened text, never one that runs out of the source.)
        const std::size_t first = tokenStart_ + 1;
        if (tokenEnd_ <= first + 1 || tokenEnd_ - 1 > source_.size()) return {};
        const std::size_t last = tokenEnd_ - 1;
        return ReduceDoubledQuotes(q, std::string(source_.substr(first, last - first)));
    }
    return ReduceDoubledQuotes('\0', RawTokenText());
}

std::int32_t TKXDBImportParser::Column() const {
    if (tokenStart_ < lineStart_) return 1;
    const std::size_t column = tokenStart_ - lineStart_ + 1;
    return column > static_cast<std::size_t>(kMaxInt32) ? kMaxInt32 : static_cast<std::int32_t>(column);
}

void TKXDBImportParser::RaiseWithMessage(const std::string& fullMessage) const {
    TKXDBErrorItems items;
    items.Database = DatabaseName;
    items.Table = TableName;
    items.Message = fullMessage;
    items.Line = line_;
    items.Column = Column();
    kxdb::RaiseError(ErrorCode, items);
}

void TKXDBImportParser::RaiseExpectedChar(char c) const {
    if (IsLineEndOrNul(At(tokenStart_))) RaiseWithMessage(std::string("Missing ") + c + " in " + Context);
    RaiseWithMessage(std::string("Expected ") + c + " but instead found " + RawTokenText() + " in " + Context);
}

void TKXDBImportParser::RaiseInvalidValue() const {
    RaiseWithMessage("Invalid expression " + RawTokenText() + " found in " + Context);
}

void TKXDBImportParser::RaiseError(const std::string& message) const {
    RaiseWithMessage(message + " in " + Context);
}

}  // namespace kxdb
