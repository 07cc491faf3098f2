/*
 * Cuts a source text into tokens, one per NextToken call, for a parser built on top of it.
 * NextToken skips blanks and comments, then leaves the token's type and its bounds, tokenStart_
 * and cur_, in shared state; the text methods, symbol checks and error methods all read that state
 * instead of getting a token passed in. SetSource only loads the text, so NextToken has to run
 * before there is a token to look at. A separate mark, set by MarkToken, remembers where a longer
 * construct began, and NewToken and MarkedText reach from it to the end of the current token.
 */
#include "engine/cursor/expr/expr_scanner.h"

#include <cstring>

#include "engine/base/text_utils.h"

namespace kxdb {

namespace {

// NUL counts as a line end because it stands for the end of the text, so scans for a closing quote
// or bracket stop there too.
bool IsLineEnd(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

// Changes only ASCII letters, whatever the locale; bytes above 127 come back as they are.
unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Reduces each doubled occurrence of q to one.
std::string Undouble(const std::string& s, char q) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        // Skips the second of a pair, so a run is halved pair by pair: it''s becomes it's, and
        // three quotes in a row become two.
        if (s[i] == q && i + 1 < s.size() && s[i + 1] == q) ++i;
    }
    return out;
}

}  // namespace

void TKXDBExprScanner::SetSource(const std::string& text, std::int32_t startLine, std::int32_t startColumn) {
    ClearSource();
    // Cuts the text at its first NUL. With none left inside, NextToken can take a NUL as the end
    // of the text.
    source_.assign(text.c_str(), std::strlen(text.c_str()));
    loaded_ = true;
    line_ = startLine;
    markLine_ = startLine;
    tokenLine_ = startLine;
    // Holds for the first line only; AdvanceChar sets the base back to 1 at a line break. This
    // lets positions be reported relative to a larger text that this one was taken from.
    columnBase_ = startColumn;
    markColumn_ = startColumn;
    tokenColumn_ = startColumn;
}

void TKXDBExprScanner::ClearSource() {
    if (!loaded_) return;
    loaded_ = false;
    source_.clear();
    cur_ = tokenStart_ = tokenEnd_ = prevEnd_ = 0;
    statementStart_ = clauseStart_ = markStart_ = lineStart_ = 0;
    tokenType_ = KXDB_TOKEN_END;
    line_ = markLine_ = tokenLine_ = 1;
    columnBase_ = markColumn_ = tokenColumn_ = 1;
}

// Moves one character on and keeps line and column data right at breaks. At the NUL it stays put,
// so it can't run past the end.
void TKXDBExprScanner::AdvanceChar() {
    char c = At(cur_);
    if (c == '\n') {
        ++cur_;
    } else if (c == '\r') {
        ++cur_;
        // CR LF is a single break; without this the line number would go up twice.
        if (At(cur_) == '\n') ++cur_;
    } else {
        if (c != '\0') ++cur_;
        return;
    }
    ++line_;
    columnBase_ = 1;
    lineStart_ = cur_;
}

int TKXDBExprScanner::NextToken() {
    // Taken before blanks are skipped, so it is the end of the token just left. GetStatementText
    // and GetClauseText stop here and so leave out the current token and the blanks and comments
    // before it.
    prevEnd_ = cur_;
    // Blanks and comments.
    for (;;) {
        char c = At(cur_);
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 1 && u <= 32) {
            AdvanceChar();
        } else if (c == '-' && At(cur_ + 1) == '-') {
            while (!IsLineEnd(At(cur_))) ++cur_;
        } else if (c == '/' && At(cur_ + 1) == '*') {
            cur_ += 2;
            for (;;) {
                char d = At(cur_);
                if (d == '\0') RaiseExpectedSymbol('/');
                if (d == '*' && At(cur_ + 1) == '/') {
                    cur_ += 2;
                    break;
                }
                // AdvanceChar instead of a plain step, because a comment may span lines and these
                // have to be counted.
                AdvanceChar();
            }
        } else {
            break;
        }
    }

    tokenStart_ = cur_;
    tokenLine_ = line_;
    // With a start column of 5, a token at offset 3 of the first line gets 3 - 0 + 5 = 8; on later
    // lines the first character is column 1.
    tokenColumn_ = static_cast<std::int32_t>(tokenStart_ - lineStart_) + columnBase_;
    char c = At(cur_);
    unsigned char u = static_cast<unsigned char>(c);

    if (IsIdentStartChar(c)) {
        ++cur_;
        // An identifier continues with identifier characters and "!", "$", "@".
        while (IsIdentChar(At(cur_)) || IsIdentExtraChar(At(cur_))) ++cur_;
        tokenType_ = KXDB_TOKEN_IDENT;
    } else if (c == '#') {
        ++cur_;
        while (IsDigit(At(cur_))) ++cur_;
        tokenType_ = KXDB_TOKEN_CHARCODE;
    } else if (c == '\'' || c == '"') {
        const char q = c;
        // The token counts as current while it is cut, so that the error
        // reports it.
        tokenType_ = q == '\'' ? KXDB_TOKEN_STRING : KXDB_TOKEN_QUOTEDNAME;
        std::size_t p = cur_ + 1;
        for (;;) {
            char d = At(p);
            if (IsLineEnd(d)) {
                cur_ = p > tokenStart_ + 1 ? p - 1 : tokenStart_;
                RaiseExpectedSymbol(q);
            }
            if (d == q) {
                // A doubled quote belongs to the content and both characters stay in the raw
                // token; TokenText reduces them later.
                if (At(p + 1) == q) {
                    p += 2;
                    continue;
                }
                break;
            }
            ++p;
        }
        cur_ = p + 1;
        tokenEnd_ = cur_;
    } else if (c == '[') {
        tokenType_ = KXDB_TOKEN_BRACKETNAME;
        std::size_t p = cur_ + 1;
        // The first closing bracket ends the name; unlike quotes, it can't be doubled to stand
        // inside.
        while (At(p) != ']') {
            if (IsLineEnd(At(p))) {
                cur_ = p > tokenStart_ + 1 ? p - 1 : tokenStart_;
                RaiseExpectedSymbol(']');
            }
            ++p;
        }
        cur_ = p + 1;
        tokenEnd_ = cur_;
    } else if (IsDigit(c)) {
        while (IsDigit(At(cur_))) ++cur_;
        tokenType_ = KXDB_TOKEN_INTEGER;
        for (;;) {
            char d = At(cur_);
            char prev = At(cur_ - 1);
            bool afterE = prev == 'E' || prev == 'e';
            // A sign belongs to the number only right after an E: 1.5E-3 is one token, while 1-3
            // stops after the 1. A plain digit run such as 12 never gets in here and stays an
            // integer.
            if (IsDigit(d) || d == '.' || d == 'E' || d == 'e' || ((d == '+' || d == '-') && afterE)) {
                ++cur_;
                tokenType_ = KXDB_TOKEN_DECIMAL;
            } else {
                break;
            }
        }
    } else if (c == '.' && IsDigit(At(cur_ + 1))) {
        // A point with no digit after it doesn't come here but becomes a symbol token, as in
        // table.column.
        ++cur_;
        for (;;) {
            char d = At(cur_);
            char prev = At(cur_ - 1);
            bool afterE = prev == 'E' || prev == 'e';
            if (IsDigit(d) || d == 'E' || d == 'e' || ((d == '+' || d == '-') && afterE)) {
                ++cur_;
            } else {
                break;
            }
        }
        tokenType_ = KXDB_TOKEN_DECIMAL;
    } else if (c == '\0') {
        // Nothing is consumed, so further calls at the end keep returning KXDB_TOKEN_END.
        tokenType_ = KXDB_TOKEN_END;
    } else {
        ++cur_;
        // A symbol's type is its own character code, taken unsigned so that it is never negative.
        // RequireSymbol and SkipSymbol compare against it in the same form.
        tokenType_ = u;
    }
    return tokenType_;
}

std::string TKXDBExprScanner::RawTokenText() const {
    if (cur_ <= tokenStart_) return {};
    return source_.substr(tokenStart_, cur_ - tokenStart_);
}

std::string TKXDBExprScanner::MarkedText() const {
    if (cur_ <= markStart_) return {};
    return source_.substr(markStart_, cur_ - markStart_);
}

std::string TKXDBExprScanner::TokenText() const {
    // An identifier holds no quotes: its text as written.
    if (tokenType_ == KXDB_TOKEN_IDENT) return RawTokenText();
    std::string raw = RawTokenText();
    switch (tokenType_) {
        case KXDB_TOKEN_STRING:
            // Only single quotes are reduced in a string; doubled double quotes inside it are
            // kept. Names, below, have both kinds reduced.
            return Undouble(raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string(), '\'');
        case KXDB_TOKEN_BRACKETNAME:
        case KXDB_TOKEN_QUOTEDNAME:
            raw = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
            [[fallthrough]];
        default:
            // Without quotes inside there is nothing to undouble.
            if (raw.find_first_of("'\"") == std::string::npos) return raw;
            return Undouble(Undouble(raw, '\''), '"');
    }
}

bool TKXDBExprScanner::IsNameToken() const {
    return tokenType_ == KXDB_TOKEN_IDENT || tokenType_ == KXDB_TOKEN_BRACKETNAME ||
           tokenType_ == KXDB_TOKEN_QUOTEDNAME;
}

// Compares over the token's length only: token SEL matches word SELECT, so the lengths need a
// check of their own. A shorter word fails at its closing NUL.
bool TKXDBExprScanner::KeywordCharsMatch(const char* word) const {
    const char* token = source_.data() + tokenStart_;
    const char* const end = source_.data() + cur_;
    for (; token != end; ++token, ++word) {
        const char t = *token;
        const char w = *word;
        if (t != w && AsciiUpper(static_cast<unsigned char>(t)) != AsciiUpper(static_cast<unsigned char>(w)))
            return false;
    }
    return true;
}

void TKXDBExprScanner::RequireSymbol(char c) {
    if (tokenType_ != static_cast<unsigned char>(c)) RaiseExpectedSymbol(c);
}

void TKXDBExprScanner::ExpectSymbol(char c) {
    RequireSymbol(c);
    NextToken();
}

bool TKXDBExprScanner::SkipSymbol(char c) {
    if (tokenType_ != static_cast<unsigned char>(c)) return false;
    NextToken();
    return true;
}

// Only checks, and doesn't call NextToken itself as ExpectSymbol does.
void TKXDBExprScanner::ExpectKeyword(const char* word) {
    if (!IsKeyword(word)) RaiseExpected(word);
}

void TKXDBExprScanner::MarkToken() {
    markStart_ = tokenStart_;
    markLine_ = tokenLine_;
    markColumn_ = tokenColumn_;
}

std::string TKXDBExprScanner::GetStatementText() const {
    if (prevEnd_ <= statementStart_) return {};
    return source_.substr(statementStart_, prevEnd_ - statementStart_);
}

std::string TKXDBExprScanner::GetClauseText() const {
    if (prevEnd_ <= clauseStart_) return {};
    // Line breaks dropped; the text is copied once, into a string of its final size.
    const char* from = source_.data() + clauseStart_;
    const char* const end = source_.data() + prevEnd_;
    std::size_t breaks = 0;
    for (const char* c = from; c != end; ++c)
        if (*c == '\r' || *c == '\n') ++breaks;
    if (breaks == 0) return std::string(from, end);
    std::string out;
    out.reserve(static_cast<std::size_t>(end - from) - breaks);
    for (; from != end; ++from)
        if (*from != '\r' && *from != '\n') out.push_back(*from);
    return out;
}

TKXDBExprTreePtr TKXDBExprScanner::NewToken() const {
    TKXDBExprTreePtr t = NewExprToken();
    // The text runs from the mark, not from the current token's start, so MarkToken has to be
    // called at the construct's first token.
    if (cur_ > markStart_) t->Text.assign(source_, markStart_, cur_ - markStart_);
    t->Line = markLine_;
    t->Column = markColumn_;
    t->QueryManager = QueryManager;
    return t;
}

void TKXDBExprScanner::RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const {
    TKXDBErrorItems items;
    items.Database = OwnerDatabaseName != nullptr ? *OwnerDatabaseName : DatabaseName;
    items.Table = TableName;
    items.Message = message + " in " + Context;
    items.Line = line;
    items.Column = column;
    RaiseError(ErrorCode, items);
}

void TKXDBExprScanner::RaiseExpected(const std::string& what, bool useMark) const {
    std::int32_t line = useMark ? markLine_ : tokenLine_;
    std::int32_t column = useMark ? markColumn_ : tokenColumn_;
    // Relies on RaiseErrorAt not returning; otherwise the second message would be raised as well.
    if (tokenType_ == KXDB_TOKEN_END) RaiseErrorAt(line, column, "Missing " + what);
    RaiseErrorAt(line, column,
                 "Expected " + what + " but instead found " + (useMark ? MarkedText() : RawTokenText()));
}

void TKXDBExprScanner::RaiseExpectedSymbol(char c) const {
    // Looks at the character instead of tokenType_, since NextToken also calls this while a token
    // is still being cut. At the end of the text the message is "Missing )", elsewhere "Expected )
    // but instead found" and the token.
    if (IsLineEnd(At(tokenStart_))) RaiseErrorAt(tokenLine_, tokenColumn_, std::string("Missing ") + c);
    RaiseErrorAt(tokenLine_, tokenColumn_, std::string("Expected ") + c + " but instead found " + RawTokenText());
}

void TKXDBExprScanner::RaiseInvalidExpression(bool useMark) const {
    std::int32_t line = useMark ? markLine_ : tokenLine_;
    std::int32_t column = useMark ? markColumn_ : tokenColumn_;
    // "found in": the message is not joined with the plain " in " ending.
    TKXDBErrorItems items;
    items.Database = OwnerDatabaseName != nullptr ? *OwnerDatabaseName : DatabaseName;
    items.Table = TableName;
    items.Message = "Invalid expression " + (useMark ? MarkedText() : RawTokenText()) + " found in " + Context;
    items.Line = line;
    items.Column = column;
    RaiseError(ErrorCode, items);
}

// Reports the position of the current token, the point reached when the limit was hit, and quotes
// no source text.
void TKXDBExprScanner::RaiseLimit(const std::string& what) const {
    TKXDBErrorItems items;
    items.Database = OwnerDatabaseName != nullptr ? *OwnerDatabaseName : DatabaseName;
    items.Table = TableName;
    items.Message = what + ", found in " + Context;
    items.Line = tokenLine_;
    items.Column = tokenColumn_;
    RaiseError(ErrorCode, items);
}

}  // namespace kxdb
