// Statement dispatch and the pieces every statement parser shares: table
// names, table references with their correlation names and JOIN clauses,
// LOCALE and ENCRYPTED WITH, and the end of the statement.
#include <cstring>

#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/core/engine_manager.h"

namespace kxdb {

namespace {

// The statements by their first keyword (and second, where one is needed).
struct DispatchEntry {
    // Compared with the current token through IsKeyword. Once it matches, the entry is final, so
    // no two entries may share a first word: the later one would never be reached.
    const char* first;
    const char* second;  // none: the first word decides
    std::uint8_t kind;
};

// CREATE and DROP are absent because they branch on several second words; ReadStatementKind tries
// those two itself before it walks this table.
const DispatchEntry kDispatch[] = {
    {"SELECT", nullptr, sqlkind::Select},
    {"INSERT", nullptr, sqlkind::Insert},
    {"UPDATE", nullptr, sqlkind::Update},
    {"DELETE", nullptr, sqlkind::Delete},
    {"ALTER", "TABLE", sqlkind::AlterTable},
    {"EMPTY", "TABLE", sqlkind::EmptyTable},
    {"OPTIMIZE", "TABLE", sqlkind::OptimizeTable},
    {"EXPORT", "TABLE", sqlkind::ExportTable},
    {"IMPORT", "TABLE", sqlkind::ImportTable},
    {"VERIFY", "TABLE", sqlkind::VerifyTable},
    {"REPAIR", "TABLE", sqlkind::RepairTable},
    {"UPGRADE", "TABLE", sqlkind::UpgradeTable},
    {"RENAME", "TABLE", sqlkind::RenameTable},
    {"START", "TRANSACTION", sqlkind::StartTransaction},
    {"ROLLBACK", nullptr, sqlkind::Rollback},
    {"COMMIT", nullptr, sqlkind::Commit},
};

// Named in the error when no first word matches. It also lists CREATE and DROP, which are not in
// kDispatch, so a new statement has to be added here by hand as well.
constexpr const char* kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

}  // namespace

namespace sqlparse {

// Only looks: the current token stays in place on a match. The list must end with a null pointer,
// and an empty list gives false.
bool IsOneOf(const TKXDBExprParser& p, const char* const* words) {
    for (const char* const* w = words; *w; ++w)
        if (p.IsKeyword(*w)) return true;
    return false;
}

void ExpectKeyword(TKXDBExprParser& p, const char* word) {
    if (!p.IsKeyword(word)) p.RaiseExpected(word);
    p.NextToken();
}

bool AcceptKeyword(TKXDBExprParser& p, const char* word) {
    if (!p.IsKeyword(word)) return false;
    p.NextToken();
    return true;
}

// Returns the zero-based place of the word taken. RaiseExpected must not return, since no value is
// left to give back after the loop.
std::size_t ExpectOneOf(TKXDBExprParser& p, const char* const* words, const char* what) {
    for (std::size_t i = 0; words[i]; ++i)
        if (AcceptKeyword(p, words[i])) return i;
    p.RaiseExpected(what);
}

// The cast keeps a character above 127 from turning negative on platforms where char is signed.
void ExpectSymbol(TKXDBExprParser& p, char symbol) {
    if (!p.IsSymbol(static_cast<unsigned char>(symbol))) p.RaiseExpected(std::string(1, symbol));
    p.NextToken();
}

// With no direction word written, the caller's value is left alone, so the caller's initial value
// acts as the default.
void ReadSortDirection(TKXDBExprParser& p, bool& descending) {
    if (AcceptKeyword(p, "ASC") || AcceptKeyword(p, "ASCENDING"))
        descending = false;
    else if (AcceptKeyword(p, "DESC") || AcceptKeyword(p, "DESCENDING"))
        descending = true;
}

}  // namespace sqlparse

// ---- access ---------------------------------------------------------------------------------

TKXDBExprParser& TKXDBQueryManager::Parser() const {
    // Set partners are created with the same StatementManager, so a statement and its partners
    // read through one parser. Its position, context and current query manager are shared state,
    // which is why ParseNested has to put the last two back.
    return StatementManager->Parser;
}

TKXDBExprVerifier& TKXDBQueryManager::Verifier() const {
    return StatementManager->Verifier;
}

void TKXDBQueryManager::RaiseErrorAt(std::int32_t line, std::int32_t column, const std::string& message) const {
    Parser().RaiseErrorAt(line, column, message);
}

// ---- dispatch ------------------------------------------------------------------------------

namespace {

// Whether `context` is the context a statement starting with `keywords`
// names in its errors: the keywords in upper case, a blank and
// KXDB_SQL_CONTEXT.
bool NamesContext(const std::string& context, const std::string& keywords) {
    const std::size_t n = keywords.size();
    // The length test comes first: it guarantees that context[n] and each index the loop uses
    // exist. For "select", n is 6, so a blank must stand at index 6 and KXDB_SQL_CONTEXT from
    // index 7.
    if (context.size() != n + 1 + std::strlen(KXDB_SQL_CONTEXT) || context[n] != ' ') return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = keywords[i];
        // Only the ASCII letters a to z are folded, exactly as ParseStatement does when it builds
        // the context. If the two foldings differed, equal contexts would be taken for different
        // ones.
        if (context[i] != (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c)) return false;
    }
    return context.compare(n + 1, std::string::npos, KXDB_SQL_CONTEXT) == 0;
}

}  // namespace

// Reads one statement from the shared parser: finds its kind, names it in the error contexts,
// hands over to the parser for that kind and then cuts out the statement text. The parent is null
// for the outermost statement; ParseNested passes the enclosing one.
void TKXDBQueryManager::ParseStatement(TKXDBQueryManager* parent) {
    if (Executed) return;
    TKXDBExprParser& p = Parser();
    // Set before anything is dispatched, because the depth count of nested statements,
    // InInsertSource and ParseSelect all follow this link.
    Parent = parent;
    // Sub-queries inside sub-queries recurse through the whole parser: a
    // text nested deeper than any real statement is refused before the
    // stack runs out.
    int depth = 0;
    // Counts the enclosing statements: 0 for the outermost, 1 for a statement directly inside it.
    // A depth equal to KXDB_MAX_SQL_NESTING still passes; one more is refused.
    for (const TKXDBQueryManager* q = parent; q; q = q->Parent) ++depth;
    if (depth > KXDB_MAX_SQL_NESTING)
        p.RaiseLimit("Sub-queries nested more than " + std::to_string(KXDB_MAX_SQL_NESTING) + " levels deep");

    // Takes a single "(" at most. ParseSelect requires the matching ")" when Parenthesized is set.
    const bool parenthesized = p.SkipSymbol('(');
    if (parenthesized) Parenthesized = true;
    // Both marks come after the "(", so neither the clause text with the keywords nor the
    // statement text begins with it.
    p.MarkStatementStart();
    p.MarkClauseStart();
    const std::size_t statementStart = p.TokenStart();
    // Nested statements (set partners, the source of INSERT) and statements
    // in parentheses are SELECTs.
    if (parenthesized || parent != nullptr) {
        sqlparse::ExpectKeyword(p, "SELECT");
        StatementKind = sqlkind::Select;
    } else {
        StatementKind = ReadStatementKind();
    }

    // The keywords read so far name the statement in every later error. A
    // set partner as a rule finds its statement's context in place already
    // (both are SELECTs): then it builds and keeps no copy of it (it reads
    // no nested statement through ParseNested, which would put it back).
    const std::string keywords = p.GetClauseText();
    // The context is rebuilt unless this is a set partner and both the parser and the verifier
    // already carry the right text. The two are tested separately because each holds its own copy.
    if (SetOperation == KXDB_SET_NONE || !NamesContext(p.Context, keywords) ||
        !NamesContext(Verifier().Context, keywords)) {
        std::string context;
        context.reserve(keywords.size() + 1 + std::strlen(KXDB_SQL_CONTEXT));
        for (const char c : keywords) context.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        context.append(1, ' ').append(KXDB_SQL_CONTEXT);
        if (p.Context != context) p.Context = context;
        if (Verifier().Context != context) Verifier().Context = context;
        // Kept so that ParseNested can recognize this statement's context and restore it from
        // here.
        ParseContext = std::move(context);
    }

    // Each parser starts behind the keywords ReadStatementKind took, or behind SELECT for a nested
    // or parenthesized statement.
    switch (StatementKind) {
        case sqlkind::Select: ParseSelect(); break;
        case sqlkind::Insert: ParseInsert(); break;
        case sqlkind::Update: ParseUpdate(); break;
        case sqlkind::Delete: ParseDelete(); break;
        case sqlkind::CreateTable: ParseCreateTable(); break;
        case sqlkind::AlterTable: ParseAlterTable(); break;
        case sqlkind::EmptyTable: ParseEmptyTable(); break;
        case sqlkind::OptimizeTable: ParseOptimizeTable(); break;
        case sqlkind::ExportTable: ParseExportTable(); break;
        case sqlkind::ImportTable: ParseImportTable(); break;
        case sqlkind::VerifyTable: ParseVerifyTable(); break;
        case sqlkind::RepairTable: ParseRepairTable(); break;
        case sqlkind::UpgradeTable: ParseUpgradeTable(); break;
        case sqlkind::DropTable: ParseDropTable(); break;
        case sqlkind::RenameTable: ParseRenameTable(); break;
        case sqlkind::CreateIndex: ParseCreateIndex(); break;
        case sqlkind::DropIndex: ParseDropIndex(); break;
        case sqlkind::StartTransaction: ParseStartTransaction(); break;
        case sqlkind::Rollback: ParseRollback(); break;
        case sqlkind::Commit: ParseCommit(); break;
        default: break;
    }

    // The scanner keeps one statement start; nested statements move it, so
    // the text is cut from the start remembered here.
    const std::size_t end = p.PrevEnd();
    // The comparison guards the unsigned subtraction: with an end before the start, the length
    // would wrap to a huge value and the text would run on to the end of the source.
    StatementText = end > statementStart ? p.GetSource().substr(statementStart, end - statementStart) : std::string();
}

// Takes the keywords that decide the kind and leaves the parser on the token after them. A wrong
// second word is reported against the words possible there, not against the whole statement list.
std::uint8_t TKXDBQueryManager::ReadStatementKind() {
    TKXDBExprParser& p = Parser();
    if (sqlparse::AcceptKeyword(p, "CREATE")) {
        if (sqlparse::AcceptKeyword(p, "TABLE")) return sqlkind::CreateTable;
        if (sqlparse::AcceptKeyword(p, "INDEX")) return sqlkind::CreateIndex;
        if (sqlparse::AcceptKeyword(p, "UNIQUE")) {
            // INDEX is not taken after UNIQUE or NOCASE, whereas a plain CREATE INDEX has it taken
            // already. ParseCreateIndex therefore starts at a different token, and these flags
            // tell it which case it has.
            CreateIndexUnique = true;
            return sqlkind::CreateIndex;
        }
        if (sqlparse::AcceptKeyword(p, "NOCASE")) {
            CreateIndexNoCase = true;
            return sqlkind::CreateIndex;
        }
        p.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
    if (sqlparse::AcceptKeyword(p, "DROP")) {
        if (sqlparse::AcceptKeyword(p, "TABLE")) return sqlkind::DropTable;
        if (sqlparse::AcceptKeyword(p, "INDEX")) return sqlkind::DropIndex;
        p.RaiseExpected("TABLE or INDEX");
    }
    for (const auto& e : kDispatch) {
        if (!sqlparse::AcceptKeyword(p, e.first)) continue;
        // After ALTER, for example, TABLE is compulsory: another word raises an error naming TABLE
        // instead of trying further entries.
        if (e.second) sqlparse::ExpectKeyword(p, e.second);
        return e.kind;
    }
    p.RaiseExpected(kStatementWords);
}

// ---- shared pieces --------------------------------------------------------------------------

void TKXDBQueryManager::ReadTableName(std::string& name) {
    TKXDBExprParser& p = Parser();
    if (!p.IsNameToken()) p.RaiseExpected("table name");
    name = p.TokenText();
    p.NextToken();
    // One backslash may join two names, and it stays in the result: a\b is returned as the single
    // text a\b. A second backslash is left for the caller to meet.
    if (p.SkipSymbol('\\')) {
        if (!p.IsNameToken()) p.RaiseExpected("table name");
        name += "\\" + p.TokenText();
        p.NextToken();
    }
}

void TKXDBQueryManager::ExpectEndOfStatement() {
    TKXDBExprParser& p = Parser();
    // One statement per text: a ";" may close it, nothing may follow.
    p.SkipSymbol(';');
    // Only one ";" is skipped, so "COMMIT;;" fails here on the second one.
    if (p.TokenType() != KXDB_TOKEN_END) p.RaiseExpected("end of statement");
}

// Adds to the caller's count rather than starting at zero; ParseJoins lowers the same count as it
// meets the closing parentheses.
void TKXDBQueryManager::SkipOpenParens(int& count) {
    while (Parser().SkipSymbol('(')) ++count;
}

std::int32_t TKXDBQueryManager::ReadInteger() {
    TKXDBExprParser& p = Parser();
    std::int32_t value = 0;
    // The type test runs first, so only integer tokens are converted. A failed conversion gives
    // the same error as a wrong token, raised while that token is still current.
    if (p.TokenType() != KXDB_TOKEN_INTEGER || !TryTextToInteger(p.RawTokenText(), value)) p.RaiseExpected("Integer");
    p.NextToken();
    return value;
}

// Hands the new table to SourceTables and returns a plain pointer for filling it in, which the
// caller must not delete. Position counts from 1: the first table gets 0 + 1.
TKXDBSourceTable* TKXDBQueryManager::NewSourceTable(std::int32_t line, std::int32_t column) {
    auto table = std::make_unique<TKXDBSourceTable>(this);
    table->Position = static_cast<std::int16_t>(SourceTables.Count() + 1);
    table->Line = line;
    table->Column = column;
    TKXDBSourceTable* raw = table.get();
    SourceTables.Add(table.release());
    return raw;
}

// After AS a name must follow, and the stop words are not consulted. Without AS, a stop word or a
// token that is no name means that no correlation name was written: false is returned and the
// token stays for the next clause.
bool TKXDBQueryManager::ReadCorrelationName(TKXDBSourceTable& table, const char* const* stopWords) {
    TKXDBExprParser& p = Parser();
    if (sqlparse::AcceptKeyword(p, "AS")) {
        if (!p.IsNameToken()) p.RaiseExpected("table correlation name");
    } else if (!p.IsNameToken() || sqlparse::IsOneOf(p, stopWords)) {
        return false;
    }
    table.SetCorrelationName(p.TokenText());
    p.NextToken();
    return true;
}

void TKXDBQueryManager::CheckDuplicateCorrelation(const TKXDBSourceTable& table) const {
    for (const TKXDBSourceTable* other : SourceTables) {
        // The table being checked is in SourceTables already and would otherwise match itself.
        if (other == &table) continue;
        if (SameText(other->CorrelationName, table.CorrelationName))
            RaiseErrorAt(other->Line, other->Column,
                         "Duplicate table or table correlation name " + table.CorrelationName);
    }
}

void TKXDBQueryManager::ParseTableReference(const char* const* stopWords, bool withPosition) {
    TKXDBExprParser& p = Parser();
    TKXDBSourceTable* table = nullptr;
    std::string name;
    if (withPosition) {
        // Created before the name is read, while the parser still stands on the name, so Line and
        // Column point at it. Without a position, the table is added only after its name has been
        // read, with 0 for both.
        table = NewSourceTable(p.TokenLine(), p.TokenColumn());
        ReadTableName(name);
    } else {
        ReadTableName(name);
        table = NewSourceTable(0, 0);
    }
    table->SetTableName(name);
    ReadCorrelationName(*table, stopWords);
    // EXCLUSIVE is among the stop words of SELECT and JOIN, so in "FROM t EXCLUSIVE" it reaches
    // this test instead of becoming the correlation name of t.
    if (sqlparse::AcceptKeyword(p, "EXCLUSIVE")) table->Exclusive = true;
    CheckDuplicateCorrelation(*table);
}

void TKXDBQueryManager::ParseFromList(const char* const* stopWords, FromListKind kind) {
    TKXDBExprParser& p = Parser();
    // Kept across the commas: a parenthesis opened before one list item may be closed after a join
    // in a later one, as in "(a, b JOIN c ON x)".
    int openParens = 0;
    for (bool first = true;; first = false) {
        SkipOpenParens(openParens);
        if (first && kind == FromListKind::UpdateFrom)
            ParseUpdateFromTarget(stopWords);
        else
            ParseTableReference(stopWords, kind != FromListKind::Delete);
        ParseJoins(openParens);
        if (!p.SkipSymbol(',')) break;
        // A comma counts as a join too: "FROM a, b" sets the flag without any JOIN keyword.
        HasJoins = true;
    }
}

void TKXDBQueryManager::ParseUpdateFromTarget(const char* const* stopWords) {
    // The target again: not a reference of its own, it must name the
    // target's table and, where one is written, its correlation name.
    TKXDBExprParser& p = Parser();
    // The UPDATE target must be in SourceTables as the first entry before the FROM list is read.
    TKXDBSourceTable& target = *SourceTables[0];
    const std::int32_t line = p.TokenLine();
    const std::int32_t column = p.TokenColumn();
    // Saved now because ReadTableName moves past the token, and the error below still has to quote
    // it.
    const std::string written = p.IsNameToken() ? p.RawTokenText() : std::string();
    std::string name;
    ReadTableName(name);
    // A temporary that is never added to SourceTables. Passing the name through SetTableName puts
    // it in the same form as the target's before the two are compared.
    TKXDBSourceTable again(this);
    again.SetTableName(name);
    if (!SameText(again.TableName, target.TableName))
        RaiseErrorAt(line, column, "Expected UPDATE table name but instead found " + written);
    std::string correlation;
    if (sqlparse::AcceptKeyword(p, "AS")) {
        if (!p.IsNameToken()) p.RaiseExpected("table correlation name");
        correlation = p.TokenText();
    } else if (p.IsNameToken() && !sqlparse::IsOneOf(p, stopWords)) {
        correlation = p.TokenText();
    }
    if (!correlation.empty()) {
        // Compared before the token is taken, so the error falls on the wrong name itself and not
        // on the word after it.
        if (!SameText(correlation, target.CorrelationName)) p.RaiseExpected("UPDATE table correlation name");
        p.NextToken();
    }
    // Marks the target, since the repeated reference has no source table of its own.
    if (sqlparse::AcceptKeyword(p, "EXCLUSIVE")) target.Exclusive = true;
}

void TKXDBQueryManager::ParseWhere() {
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "WHERE")) return;
    HasWhere = true;
    // Of the clause flags, only those for WHERE let sub-queries in; ON and HAVING conditions are
    // parsed without that permission.
    WhereCondition = p.ParseExpression(sqlparse::kFlagsWhere).release();
}

// Reads the joins that follow one table reference, each with its ON condition, and closes
// parentheses counted in openParens. In "((a JOIN b ON x) JOIN c ON y)" the count is 2 on entry, 1
// after x and 0 after y.
void TKXDBQueryManager::ParseJoins(int& openParens) {
    // ON has to follow a joined table, so it and EXCLUSIVE are the only words that need keeping
    // out of the correlation name.
    static const char* const kJoinStops[] = {"EXCLUSIVE", "ON", nullptr};
    TKXDBExprParser& p = Parser();
    bool any = false;
    for (;;) {
        std::uint8_t kind = 0;
        if (sqlparse::AcceptKeyword(p, "JOIN")) {
            kind = KXDB_JOIN_INNER;
        } else if (sqlparse::AcceptKeyword(p, "INNER")) {
            kind = KXDB_JOIN_INNER;
            sqlparse::ExpectKeyword(p, "JOIN");
        } else if (p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
            // The side is decided before NextToken, which replaces the keyword being tested.
            kind = p.IsKeyword("LEFT") ? KXDB_JOIN_LEFT : KXDB_JOIN_RIGHT;
            p.NextToken();
            // OUTER is optional and changes nothing: LEFT JOIN and LEFT OUTER JOIN give the same
            // kind.
            sqlparse::AcceptKeyword(p, "OUTER");
            sqlparse::ExpectKeyword(p, "JOIN");
        } else {
            break;
        }
        HasJoins = true;
        ParseTableReference(kJoinStops, true);
        // ParseTableReference returns nothing, but it has just appended the table, so the last
        // entry is the joined one.
        TKXDBSourceTable* joined = SourceTables.Last();
        sqlparse::ExpectKeyword(p, "ON");
        TKXDBExprTreePtr condition = p.ParseExpression(sqlparse::kFlagsJoinOn);
        JoinExpressions.Add(new TKXDBJoinExpression(this, joined, condition.release(), kind));
        any = true;
        while (openParens > 0 && p.SkipSymbol(')')) --openParens;
    }
    // With no join read, the count goes back to ParseFromList unchanged and carries on behind a
    // comma.
    if (!any) return;
    if (p.IsKeyword("FULL")) p.RaiseInvalidExpression();
    // The parentheses still open must close by the last join of this list item; "(a JOIN b ON x,
    // c)" fails at the comma.
    if (openParens > 0) p.RaiseExpected(")");
}

void TKXDBQueryManager::ParseLocale() {
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "LOCALE")) return;
    TKXDBEngineManager& engine = GetEngineManager();
    if (sqlparse::AcceptKeyword(p, "CODE")) {
        std::int32_t id = 0;
        // The order matters: the engine is asked only about a number that was really converted.
        // All three failures give one error.
        if (p.TokenType() != KXDB_TOKEN_INTEGER || !TryTextToInteger(p.RawTokenText(), id) ||
            !engine.IsValidLocaleID(id))
            p.RaiseExpected("locale code");
        LocaleID = id;
    } else {
        if (!p.IsNameToken() || !engine.LocaleNameExists(p.TokenText())) p.RaiseExpected("locale constant");
        LocaleID = engine.GetLocaleID(p.TokenText());
    }
    p.NextToken();
    // Records that the clause was written, which LocaleID alone cannot show when the locale named
    // equals the value already held.
    LocaleGiven = true;
}

void TKXDBQueryManager::ParseEncrypted() {
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "ENCRYPTED")) return;
    sqlparse::ExpectKeyword(p, "WITH");
    if (!p.IsStringToken()) p.RaiseExpected("String");
    Password = p.TokenText();
    // An empty string is accepted: Encrypted is then false while EncryptedGiven is true, so a
    // clause with an empty password can be told from no clause at all.
    Encrypted = !Password.empty();
    EncryptedGiven = true;
    p.NextToken();
}

// Each word is tried once, in this fixed order; a word written out of order stays unread for the
// caller. The flags are only ever set, so a second call keeps what the first one found.
void TKXDBQueryManager::ParseJoinOptions() {
    TKXDBExprParser& p = Parser();
    if (sqlparse::AcceptKeyword(p, "NOJOINOPTIMIZE")) NoJoinOptimize = true;
    if (sqlparse::AcceptKeyword(p, "JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
    if (sqlparse::AcceptKeyword(p, "NOWHEREJOINS")) NoWhereJoins = true;
}

// Climbs from a set partner to the statement it belongs to. For the second SELECT of "INSERT ...
// SELECT ... UNION SELECT ..." the first one carries the role, so the answer is true. A statement
// that is neither the source nor a partner ends the climb with false.
bool TKXDBQueryManager::InInsertSource() const {
    for (const TKXDBQueryManager* q = this; q; q = q->Parent) {
        if (q->QueryRole == KXDB_ROLE_INSERT_SOURCE) return true;
        if (q->SetOperation == KXDB_SET_NONE) return false;
    }
    return false;
}

void TKXDBQueryManager::ParseNested(TKXDBQueryManager* child) {
    // New tokens belong to the nested statement while it is read; the parser
    // is pointed back, and this statement's context restored, also when an
    // error is raised.
    TKXDBExprParser& p = Parser();
    TKXDBExprVerifier& v = Verifier();
    // As a rule both name this statement still: they are put back from its
    // own text then, without copies kept here.
    const bool own = p.Context == ParseContext && v.Context == ParseContext;
    struct Restore {
        TKXDBExprParser& parser;
        TKXDBExprVerifier& verifier;
        TKXDBQueryManager* queryManager;
        // Points at this statement's ParseContext, which outlives the guard; null selects the two
        // saved copies.
        const std::string* own;  // else the texts kept below
        std::string parserContext;
        std::string verifierContext;
        // Runs on the normal way out and while an error unwinds the stack, so the shared parser
        // does not keep pointing at the child.
        ~Restore() {
            parser.QueryManager = queryManager;
            if (own != nullptr) {
                if (parser.Context != *own) parser.Context = *own;
                if (verifier.Context != *own) verifier.Context = *own;
                return;
            }
            parser.Context = parserContext;
            verifier.Context = verifierContext;
        }
    } restore{p, v, p.QueryManager, own ? &ParseContext : nullptr, own ? std::string() : p.Context,
              own ? std::string() : v.Context};
    // Must follow the guard, which saved the previous query manager when it was set up.
    p.QueryManager = child;
    child->ParseStatement(this);
}

}  // namespace kxdb
