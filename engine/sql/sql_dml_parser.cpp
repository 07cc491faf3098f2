// INSERT, UPDATE and DELETE, with the commit clause that lets a long
// statement commit in batches.
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace {

const char* const kInsertStops[] = {"EXCLUSIVE", "VALUES", "SELECT", nullptr};
const char* const kUpdateTargetStops[] = {"EXCLUSIVE", "SET", nullptr};
// Words after an UPDATE ... FROM or DELETE reference.
const char* const kDmlFromStops[] = {"EXCLUSIVE",      "LEFT",   "RIGHT",          "INNER",
                                     "JOIN",           "WHERE",  "COMMIT",         "NOJOINOPTIMIZE",
                                     "JOINOPTIMIZECOSTS", "NOWHEREJOINS", nullptr};

}  // namespace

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

void TKXDBQueryManager::ParseUpdateValue(TKXDBUpdateValue& item, std::uint8_t flags) {
    TKXDBExprParser& p = Parser();
    p.MarkClauseStart();
    item.Expression = p.ParseExpression(flags).release();
    item.ClauseText = p.GetClauseText();
}

void TKXDBQueryManager::ParseCommitClause() {
    TKXDBExprParser& p = Parser();
    if (!p.IsKeyword("COMMIT")) return;
    p.NextToken();
    if (p.IsKeyword("INTERVAL")) {
        p.NextToken();
        CommitInterval = ReadInteger();
        CommitIntervalGiven = true;
        if (p.IsKeyword("FLUSH")) {
            CommitFlush = true;
            p.NextToken();
        }
    } else if (p.IsKeyword("FLUSH")) {
        CommitFlush = true;
        p.NextToken();
    } else {
        p.RaiseExpected("INTERVAL and/or FLUSH");
    }
}

void TKXDBQueryManager::ParseSourceSelect() {
    auto source = std::make_unique<TKXDBQueryManager>(StatementManager);
    source->RequestLive = true;
    source->QueryRole = KXDB_ROLE_INSERT_SOURCE;
    TKXDBQueryManager* raw = source.get();
    AddSubQuery(source.release());
    ParseNested(raw);
}

void TKXDBQueryManager::ParseInsert() {
    TKXDBExprParser& p = Parser();
    // 1.
    RequestLive = true;
    if (!p.IsKeyword("INTO")) p.RaiseExpected("INTO");
    p.NextToken();
    // 2.-4. The target.
    TKXDBSourceTable* target = NewSourceTable(p.TokenLine(), p.TokenColumn());
    std::string name;
    ReadTableName(name);
    target->SetTableName(name);
    ReadCorrelationName(*target, kInsertStops);
    if (p.IsKeyword("EXCLUSIVE")) {
        target->Exclusive = true;
        p.NextToken();
    }
    // 5. Columns; without a list, all columns in table order.
    bool parenthesizedSelect = false;
    bool columnList = false;
    if (p.IsSymbol('(')) {
        p.NextToken();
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
            if (!p.IsSymbol(')')) p.RaiseExpected(")");
            p.NextToken();
        }
    }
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
        if (!p.IsSymbol(')')) p.RaiseExpected(")");
        p.NextToken();
    } else if (p.IsKeyword("VALUES")) {
        p.NextToken();
        if (!p.IsSymbol('(')) p.RaiseExpected("(");
        p.NextToken();
        do {
            auto item = std::make_unique<TKXDBUpdateValue>(this);
            TKXDBUpdateValue* raw = item.get();
            UpdateValues.Add(item.release());
            ParseUpdateValue(*raw, sqlparse::kFlagsInsertValue);
        } while (p.SkipSymbol(','));
        if (!p.IsSymbol(')')) p.RaiseExpected(")");
        p.NextToken();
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
    // 1. The target.
    RequestLive = true;
    if (!p.IsNameToken()) p.RaiseExpected("table name");
    TKXDBSourceTable* target = NewSourceTable(p.TokenLine(), p.TokenColumn());
    std::string name;
    ReadTableName(name);
    target->SetTableName(name);
    // 2.
    ReadCorrelationName(*target, kUpdateTargetStops);
    if (p.IsKeyword("EXCLUSIVE")) {
        target->Exclusive = true;
        p.NextToken();
    }
    // 3. Assignments.
    if (!p.IsKeyword("SET")) p.RaiseExpected("SET");
    p.NextToken();
    do {
        auto field = std::make_unique<TKXDBUpdateField>(this);
        TKXDBUpdateField* rawField = field.get();
        UpdateFields.Add(field.release());
        ParseUpdateField(*rawField);
        if (!p.IsSymbol('=')) p.RaiseExpected("=");
        p.NextToken();
        auto value = std::make_unique<TKXDBUpdateValue>(this);
        TKXDBUpdateValue* rawValue = value.get();
        UpdateValues.Add(value.release());
        ParseUpdateValue(*rawValue, sqlparse::kFlagsSetValue);
    } while (p.SkipSymbol(','));
    // 4. FROM: the target again, then the tables its conditions use.
    if (p.IsKeyword("FROM")) {
        p.NextToken();
        int openParens = 0;
        bool first = true;
        for (;;) {
            SkipOpenParens(openParens);
            if (first) {
                const std::int32_t line = p.TokenLine();
                const std::int32_t column = p.TokenColumn();
                const std::string written = p.IsNameToken() ? p.RawTokenText() : std::string();
                ReadTableName(name);
                TKXDBSourceTable again(this);
                again.SetTableName(name);
                if (!SameText(again.TableName, target->TableName))
                    RaiseErrorAt(line, column, "Expected UPDATE table name but instead found " + written);
                std::string correlation;
                if (p.IsKeyword("AS")) {
                    p.NextToken();
                    if (!p.IsNameToken()) p.RaiseExpected("table correlation name");
                    correlation = p.TokenText();
                } else if (p.IsNameToken() && !sqlparse::IsOneOf(p, kDmlFromStops)) {
                    correlation = p.TokenText();
                }
                if (!correlation.empty()) {
                    if (!SameText(correlation, target->CorrelationName)) p.RaiseExpected("UPDATE table correlation name");
                    p.NextToken();
                }
                if (p.IsKeyword("EXCLUSIVE")) {
                    target->Exclusive = true;
                    p.NextToken();
                }
                first = false;
            } else {
                ParseTableReference(kDmlFromStops, true);
            }
            ParseJoins(openParens);
            if (!p.SkipSymbol(',')) break;
            HasJoins = true;
        }
    }
    // 5.
    if (p.IsKeyword("WHERE")) {
        p.NextToken();
        HasWhere = true;
        WhereCondition = p.ParseExpression(sqlparse::kFlagsWhere).release();
    }
    // 6.
    ParseCommitClause();
    ParseJoinOptions();
    ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseDelete() {
    TKXDBExprParser& p = Parser();
    // 1.
    RequestLive = true;
    if (!p.IsKeyword("FROM")) p.RaiseExpected("FROM");
    p.NextToken();
    // 2. The first reference is the table rows are deleted from.
    int openParens = 0;
    for (;;) {
        SkipOpenParens(openParens);
        ParseTableReference(kDmlFromStops, false);
        ParseJoins(openParens);
        if (!p.SkipSymbol(',')) break;
        HasJoins = true;
    }
    // 3.
    if (p.IsKeyword("WHERE")) {
        p.NextToken();
        HasWhere = true;
        WhereCondition = p.ParseExpression(sqlparse::kFlagsWhere).release();
    }
    // 4.
    ParseCommitClause();
    ParseJoinOptions();
    ExpectEndOfStatement();
}

}  // namespace kxdb
