// INSERT, UPDATE and DELETE, with the commit clause that lets a long
// statement commit in batches.
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace {

// Words that can follow the INSERT target. ParseTableReference gets them as its stop list, so that
// they are not read as part of the reference.
const char* const kInsertStops[] = {"EXCLUSIVE", "VALUES", "SELECT", nullptr};
const char* const kUpdateTargetStops[] = {"EXCLUSIVE", "SET", nullptr};
// Words after an UPDATE ... FROM or DELETE reference.
const char* const kDmlFromStops[] = {"EXCLUSIVE",      "LEFT",   "RIGHT",          "INNER",
                                     "JOIN",           "WHERE",  "COMMIT",         "NOJOINOPTIMIZE",
                                     "JOINOPTIMIZECOSTS", "NOWHEREJOINS", nullptr};

}  // namespace

// Reads one target column, for the column list of INSERT and for the left side of an assignment in
// UPDATE. Only a primary is parsed, not a full expression, which leaves the "=" of an assignment
// for ParseUpdate to read.
void TKXDBQueryManager::ParseUpdateField(TKXDBUpdateField& item) {
    TKXDBExprParser& p = Parser();
    p.MarkClauseStart();
    TKXDBExprTreePtr column = p.ParsePrimary(sqlparse::kFlagsOperand);
    item.ClauseText = p.GetClauseText();
    item.ColumnToken = column.release();
    Verifier().ExpectColumnName(*item.ColumnToken);
    item.TableQualifier = item.ColumnToken->TableName;
    item.ColumnName = item.ColumnToken->ColumnName;
}

// The caller passes the flags, because a value in VALUES and one in SET are parsed under different
// rules.
void TKXDBQueryManager::ParseUpdateValue(TKXDBUpdateValue& item, std::uint8_t flags) {
    TKXDBExprParser& p = Parser();
    p.MarkClauseStart();
    item.Expression = p.ParseExpression(flags).release();
    item.ClauseText = p.GetClauseText();
}

// Accepts COMMIT INTERVAL n, COMMIT INTERVAL n FLUSH and COMMIT FLUSH. COMMIT alone is an error,
// and FLUSH cannot stand before INTERVAL.
void TKXDBQueryManager::ParseCommitClause() {
    TKXDBExprParser& p = Parser();
    if (!sqlparse::AcceptKeyword(p, "COMMIT")) return;
    if (sqlparse::AcceptKeyword(p, "INTERVAL")) {
        CommitInterval = ReadInteger();
        CommitIntervalGiven = true;
        if (sqlparse::AcceptKeyword(p, "FLUSH")) CommitFlush = true;
    } else if (sqlparse::AcceptKeyword(p, "FLUSH")) {
        CommitFlush = true;
    } else {
        p.RaiseExpected("INTERVAL and/or FLUSH");
    }
}

// Parses the SELECT of an INSERT in a query manager of its own. The callers leave SELECT unread,
// and the role is set before ParseNested runs so that it is known during the parse.
void TKXDBQueryManager::ParseSourceSelect() {
    auto source = std::make_unique<TKXDBQueryManager>(StatementManager);
    source->RequestLive = true;
    source->QueryRole = KXDB_ROLE_INSERT_SOURCE;
    TKXDBQueryManager* raw = source.get();
    // This query takes ownership before the nested parse starts, so an error inside it does not
    // lose the source; raw is still used afterwards.
    AddSubQuery(source.release());
    ParseNested(raw);
}

void TKXDBQueryManager::ParseInsert() {
    TKXDBExprParser& p = Parser();
    // 1.
    RequestLive = true;
    sqlparse::ExpectKeyword(p, "INTO");
    // 2.-4. The target.
    ParseTableReference(kInsertStops, true);
    // 5. Columns; without a list, all columns in table order.
    bool parenthesizedSelect = false;
    bool columnList = false;
    // An opening parenthesis can start a column list or a source query, and the next word decides.
    // SELECT is only looked at here, since ParseSourceSelect needs it as the current token.
    if (p.SkipSymbol('(')) {
        if (p.IsKeyword("SELECT")) {
            parenthesizedSelect = true;
        } else {
            columnList = true;
            do {
                auto item = std::make_unique<TKXDBUpdateField>(this);
                TKXDBUpdateField* raw = item.get();
                UpdateFields.Add(item.release());
                ParseUpdateField(*raw);
            } while (p.SkipSymbol(','));
            sqlparse::ExpectSymbol(p, ')');
        }
    }
    // Stands in for a missing column list, also before a parenthesized SELECT. UpdateFields then
    // holds a single item named "*", so it is not empty after parsing, and code that walks it has
    // to expect that name.
    if (!columnList) {
        auto item = std::make_unique<TKXDBUpdateField>(this);
        p.MarkToken();
        TKXDBExprTreePtr star = p.NewToken();
        star->Kind = KXDB_EXPR_COLUMN;
        star->ColumnName = "*";
        star->Text = "*";
        item->ColumnName = "*";
        item->ClauseText = "*";
        item->ColumnToken = star.release();
        UpdateFields.Add(item.release());
    }
    // 6. Values.
    if (parenthesizedSelect) {
        ParseSourceSelect();
        sqlparse::ExpectSymbol(p, ')');
    } else if (sqlparse::AcceptKeyword(p, "VALUES")) {
        sqlparse::ExpectSymbol(p, '(');
        do {
            auto item = std::make_unique<TKXDBUpdateValue>(this);
            TKXDBUpdateValue* raw = item.get();
            UpdateValues.Add(item.release());
            ParseUpdateValue(*raw, sqlparse::kFlagsInsertValue);
        } while (p.SkipSymbol(','));
        // VALUES takes one parenthesized row. A comma after it is not read here and would be met
        // by the checks at the end of the statement.
        sqlparse::ExpectSymbol(p, ')');
    } else if (p.IsKeyword("SELECT")) {
        ParseSourceSelect();
    } else {
        p.RaiseExpected("VALUES or SELECT");
    }
    // 7.
    ParseCommitClause();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseUpdate() {
    TKXDBExprParser& p = Parser();
    // 1.-2. The target.
    RequestLive = true;
    ParseTableReference(kUpdateTargetStops, true);
    // 3. Assignments.
    sqlparse::ExpectKeyword(p, "SET");
    // Field and value are added once per pass, so the same index in UpdateFields and UpdateValues
    // belongs to one assignment: in "SET a = 1, b = 2", index 1 holds b and 2. Keep the two lists
    // in step.
    do {
        auto field = std::make_unique<TKXDBUpdateField>(this);
        TKXDBUpdateField* rawField = field.get();
        UpdateFields.Add(field.release());
        ParseUpdateField(*rawField);
        sqlparse::ExpectSymbol(p, '=');
        auto value = std::make_unique<TKXDBUpdateValue>(this);
        TKXDBUpdateValue* rawValue = value.get();
        UpdateValues.Add(value.release());
        ParseUpdateValue(*rawValue, sqlparse::kFlagsSetValue);
    } while (p.SkipSymbol(','));
    // 4. FROM: the target again, then the tables its conditions use.
    if (sqlparse::AcceptKeyword(p, "FROM")) ParseFromList(kDmlFromStops, FromListKind::UpdateFrom);
    // 5.
    ParseWhere();
    // 6.
    ParseDmlEnd();
}

// Unlike INSERT and UPDATE, DELETE does not call ParseTableReference itself; its target comes from
// the FROM list, and the kind passed along tells ParseFromList so.
void TKXDBQueryManager::ParseDelete() {
    TKXDBExprParser& p = Parser();
    // 1.
    RequestLive = true;
    sqlparse::ExpectKeyword(p, "FROM");
    // 2. The first reference is the table rows are deleted from.
    ParseFromList(kDmlFromStops, FromListKind::Delete);
    // 3.
    ParseWhere();
    // 4.
    ParseDmlEnd();
}

// Common end of UPDATE and DELETE. The commit clause comes before the join options, and INSERT,
// which has no join options, calls the clause directly.
void TKXDBQueryManager::ParseDmlEnd() {
    ParseCommitClause();
    ParseJoinOptions();
    ExpectEndOfStatement();
}

}  // namespace kxdb
