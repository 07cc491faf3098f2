// The SELECT statement: select list and aggregates, INTO, FROM with joins,
// WHERE, GROUP BY, HAVING, ORDER BY, the trailing clauses and the set
// operations.
#include <cstring>

#include "engine/base/number_text.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/sql/statement_manager.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

// Words that end a FROM reference instead of naming its correlation.
const char* const kFromStops[] = {"EXCLUSIVE",      "LEFT",    "RIGHT",         "INNER",
                                  "JOIN",           "WHERE",   "ORDER",         "GROUP",
                                  "HAVING",         "TOP",     "RANGE",         "ENCRYPTED",
                                  "LOCALE",         "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS",
                                  "UNION",          "INTERSECT", "EXCEPT",      nullptr};
// The same words plus COMMIT, so that in an INSERT source "FROM t COMMIT" does not read COMMIT as
// the correlation name of t. In other SELECTs it can be one. A new clause word belongs in both
// lists.
const char* const kFromStopsInsertSource[] = {
    "EXCLUSIVE", "LEFT",      "RIGHT",          "INNER",          "JOIN",           "WHERE",
    "ORDER",     "GROUP",     "HAVING",         "TOP",            "RANGE",          "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS", "UNION", "INTERSECT",
    "EXCEPT",    "COMMIT",    nullptr};

// Gives None for a code that is no aggregate, so the result can be stored without a check
// beforehand.
std::uint8_t AggregateKindOf(std::uint8_t code) {
    switch (code) {
        case ec::Sum: return aggkind::Sum;
        case ec::RunSum: return aggkind::RunSum;
        case ec::Min: return aggkind::Min;
        case ec::Max: return aggkind::Max;
        case ec::Avg: return aggkind::Avg;
        case ec::StdDev: return aggkind::StdDev;
        case ec::Count: return aggkind::Count;
        case ec::List: return aggkind::List;
        default: return aggkind::None;
    }
}

// Copies the source positions of a tree onto its copy (copies do not take
// them), so that errors found in the copy point into the statement text.
void CopyPositions(const TKXDBExprToken* from, TKXDBExprToken* to) {
    // Walks both trees in step and stops where either one ends; the argument loop likewise keeps
    // to the shorter list.
    if (!from || !to) return;
    to->Line = from->Line;
    to->Column = from->Column;
    CopyPositions(from->Left, to->Left);
    CopyPositions(from->Right, to->Right);
    for (std::size_t i = 0; i < from->Args.size() && i < to->Args.size(); ++i) CopyPositions(from->Args[i], to->Args[i]);
}

bool IsPlainColumn(const TKXDBExprToken* t) {
    // An IN sub-query's holder is a column token without a column name.
    return t && t->Kind == KXDB_EXPR_COLUMN && !t->ColumnName.empty();
}

}  // namespace

// Starts behind SELECT and reads the clauses in their fixed order, so a clause out of place is met
// as an unexpected word. A set partner stops after its own trailing clauses and closing
// parenthesis; ORDER BY and further set operations are left to the statement that started the set.
void TKXDBQueryManager::ParseSelect() {
    TKXDBExprParser& p = Parser();

    // 1. SELECT @@IDENTITY.
    if (p.SkipSymbol('@')) {
        // The two "@" arrive as separate symbols, so the second is required on its own. This form
        // has no select list and no FROM, hence the early return.
        sqlparse::ExpectSymbol(p, '@');
        sqlparse::ExpectKeyword(p, "IDENTITY");
        SelectIdentity = true;
        ExpectEndOfStatement();
        return;
    }

    // 2. ALL, DISTINCT.
    if (!sqlparse::AcceptKeyword(p, "ALL") && sqlparse::AcceptKeyword(p, "DISTINCT")) Distinct = true;

    // 3. Select list.
    do {
        auto item = std::make_unique<TKXDBResultField>(this);
        TKXDBResultField* raw = item.get();
        // The item joins the list before it is parsed, so an error halfway through leaves it with
        // the list and nothing leaks.
        ResultFields.Add(item.release());
        ParseSelectItem(*raw);
    } while (p.SkipSymbol(','));
    // Needs a single item: "SELECT *, a" has two and leaves the flag false.
    SelectStar = ResultFields.Count() == 1 && ResultFields[0]->ColumnName == "*";

    // 4. INTO.
    if (p.IsKeyword("INTO")) {
        // INTO is accepted only in the outermost statement. The test comes before the word is
        // taken, so the error falls on INTO.
        if (Parent != nullptr) p.RaiseInvalidExpression();
        p.NextToken();
        ReadTableName(TargetTableName);
    }

    // 5. FROM.
    sqlparse::ExpectKeyword(p, "FROM");
    ParseFromList(InInsertSource() ? kFromStopsInsertSource : kFromStops, FromListKind::Select);

    // 6. WHERE.
    ParseWhere();

    // 7. GROUP BY.
    if (sqlparse::AcceptKeyword(p, "GROUP")) {
        sqlparse::ExpectKeyword(p, "BY");
        HasGroupBy = true;
        do {
            auto item = std::make_unique<TKXDBGroupByField>(this);
            TKXDBGroupByField* raw = item.get();
            GroupByFields.Add(item.release());
            ParseGroupByItem(*raw);
        } while (p.SkipSymbol(','));
    }

    // 8. HAVING.
    if (sqlparse::AcceptKeyword(p, "HAVING")) {
        HasHaving = true;
        // Aggregates are allowed here, unlike in WHERE, but parameters and sub-queries are not.
        HavingCondition = p.ParseExpression(sqlparse::kFlagsHaving).release();
    }

    const bool partner = SetOperation != KXDB_SET_NONE;
    // 9. ORDER BY; an IN sub-query comes ordered by its first column.
    if (!partner) {
        if (p.IsKeyword("ORDER")) {
            ParseOrderBy();
        } else if (QueryRole == KXDB_ROLE_IN_SUBQUERY) {
            HasOrderBy = true;
            // Marks the order as supplied here and not written, so that set operations may still
            // follow and a written ORDER BY can replace it.
            ImplicitOrderBy = true;
            OrderByNoCase = false;
            auto item = std::make_unique<TKXDBOrderByField>(this);
            item->ClauseText = "1";
            item->ColumnPosition = 1;
            // Builds by hand the tree that "ORDER BY 1" would stand for: an integer constant of 4
            // bytes. The size is set before the value is copied into Data.
            TKXDBExprTreePtr one = NewExprToken();
            one->Kind = KXDB_EXPR_CONSTANT;
            one->Text = "1";
            one->DataType = et::Integer;
            one->SetDataSize(4);
            const std::int32_t v = 1;
            std::memcpy(one->Data.get(), &v, 4);
            one->QueryManager = this;
            item->Expression = one.release();
            OrderByFields.Add(item.release());
        }
    }

    // 10. Trailing clauses.
    ParseTrailingClauses();

    // 11. Closing parenthesis.
    if (Parenthesized) sqlparse::ExpectSymbol(p, ')');

    // 12. Set operations, then the end of the statement.
    if (partner) return;
    // A written ORDER BY ends the statement's set operations: in "SELECT a FROM t ORDER BY a UNION
    // ..." the UNION is not read here, and an outermost statement then fails its end check. An
    // implicit order does not count.
    if (!HasOrderBy || ImplicitOrderBy) {
        const int before = SetQueries.Count();
        ParseSetOperations();
        if (SetQueries.Count() > before) {
            // ORDER BY and the trailing clauses after the last partner apply
            // to the combined result.
            if (p.IsKeyword("ORDER")) {
                if (ImplicitOrderBy) {
                    // Cleared first, or the written columns would only sort within the order by
                    // the first column.
                    OrderByFields.Clear();
                    ImplicitOrderBy = false;
                    HasOrderBy = false;
                }
                ParseOrderBy();
            }
            // A TOP read here replaces the value read before the first partner. The last partner
            // has already read trailing clauses of its own, so what arrives here stands behind its
            // closing parenthesis or behind ORDER BY.
            ParseTrailingClauses();
        }
    }
    // A nested statement leaves the next token to the statement around it, which knows what may
    // follow.
    if (Parent == nullptr) ExpectEndOfStatement();
}

void TKXDBQueryManager::ParseTrailingClauses() {
    TKXDBExprParser& p = Parser();
    // The clauses are tried in this order only: TOP, LOCALE, ENCRYPTED, then the join options.
    // Without TOP, TopCount keeps its value.
    if (sqlparse::AcceptKeyword(p, "TOP")) TopCount = ReadInteger();
    ParseLocale();
    ParseEncrypted();
    ParseJoinOptions();
}

// Reads the partners one after another into this statement, so "A UNION B EXCEPT C" gives A two
// partners in written order rather than nesting C inside B.
void TKXDBQueryManager::ParseSetOperations() {
    TKXDBExprParser& p = Parser();
    for (;;) {
        std::uint8_t op;
        if (sqlparse::AcceptKeyword(p, "UNION")) {
            op = KXDB_SET_UNION;
        } else if (sqlparse::AcceptKeyword(p, "INTERSECT")) {
            op = KXDB_SET_INTERSECT;
        } else if (sqlparse::AcceptKeyword(p, "EXCEPT")) {
            op = KXDB_SET_EXCEPT;
        } else {
            return;
        }
        // ALL turns the operation into the next number, so each ALL constant must stay exactly one
        // above its plain form. DISTINCT is taken but changes nothing.
        if (sqlparse::AcceptKeyword(p, "ALL"))
            ++op;
        else
            sqlparse::AcceptKeyword(p, "DISTINCT");
        auto partner = std::make_unique<TKXDBQueryManager>(StatementManager);
        partner->RequestLive = true;
        // Must be set before ParseNested: the partner's ParseStatement and ParseSelect test it to
        // reuse the context and to leave out ORDER BY.
        partner->SetOperation = op;
        TKXDBQueryManager* raw = partner.get();
        AddSetQuery(partner.release());
        ParseNested(raw);
    }
}

void TKXDBQueryManager::ParseOrderBy() {
    TKXDBExprParser& p = Parser();
    // Taken without a test; callers make sure that ORDER is the current token.
    p.NextToken();  // ORDER
    sqlparse::ExpectKeyword(p, "BY");
    HasOrderBy = true;
    do {
        auto item = std::make_unique<TKXDBOrderByField>(this);
        TKXDBOrderByField* raw = item.get();
        OrderByFields.Add(item.release());
        ParseOrderByItem(*raw);
    } while (p.SkipSymbol(','));
    // Written once behind the last item, it covers the whole list and not just the column before
    // it.
    if (sqlparse::AcceptKeyword(p, "NOCASE")) OrderByNoCase = true;
}

namespace {

// A GROUP BY or ORDER BY operand: a column, or the integer position of a
// select-list column.
template <class Item>
void TakeOrderOperand(TKXDBExprVerifier& verifier, Item& item, TKXDBExprToken& operand) {
    verifier.ExpectColumnOrConstant(operand);
    if (operand.Kind == KXDB_EXPR_COLUMN) {
        item.TableQualifier = operand.TableName;
        item.ColumnName = operand.ColumnName;
        return;
    }
    // The type is checked before Data is read, because the bytes below are taken as an integer: 8
    // for LargeInt, 4 for the other integer types.
    verifier.CheckIntegerType(operand, false);
    std::int64_t n = 0;
    if (operand.DataType == et::LargeInt) {
        std::memcpy(&n, operand.Data.get(), 8);
    } else {
        std::int32_t v = 0;
        std::memcpy(&v, operand.Data.get(), 4);
        n = v;
    }
    // Positions beyond any select list stay out of range when they are
    // resolved; they are never cut to a valid one.
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    // After the clamp the cast cannot change the value. Position 4294967297 would narrow to 1 and
    // pick the first column; clamped, it is 2147483647.
    item.ColumnPosition = static_cast<std::int32_t>(n);
}

}  // namespace

void TKXDBQueryManager::ParseGroupByItem(TKXDBGroupByField& item) {
    TKXDBExprParser& p = Parser();
    p.MarkClauseStart();
    // ParsePrimary reads a single operand and not a whole expression. The flags permit only a
    // qualified name beyond the basics, so aggregates and parameters are shut out.
    item.Expression = p.ParsePrimary(sqlparse::kFlagsOperand).release();
    item.ClauseText = p.GetClauseText();
    TakeOrderOperand(Verifier(), item, *item.Expression);
}

void TKXDBQueryManager::ParseOrderByItem(TKXDBOrderByField& item) {
    TKXDBExprParser& p = Parser();
    p.MarkClauseStart();
    item.Expression = p.ParsePrimary(sqlparse::kFlagsOperand).release();
    // Read before the clause text is fetched, so ClauseText includes the direction word. Without
    // one, Descending keeps the value the item was created with.
    sqlparse::ReadSortDirection(p, item.Descending);
    item.ClauseText = p.GetClauseText();
    TakeOrderOperand(Verifier(), item, *item.Expression);
}

void TKXDBQueryManager::ParseSelectItem(TKXDBResultField& item) {
    TKXDBExprParser& p = Parser();
    // 1. The expression.
    p.MarkClauseStart();
    item.Expression = p.ParseExpression(sqlparse::kFlagsSelectItem).release();
    // 2. The alias.
    if (sqlparse::AcceptKeyword(p, "AS")) {
        // Behind AS, INTO and FROM are not held back; without AS they start the next clause and
        // must not be read as an alias. The alias is parsed as an operand and checked to be a
        // column name at the end.
        item.AliasToken = p.ParsePrimary(sqlparse::kFlagsOperand).release();
    } else if (p.IsNameToken() && !p.IsKeyword("INTO") && !p.IsKeyword("FROM")) {
        item.AliasToken = p.ParsePrimary(sqlparse::kFlagsOperand).release();
    }
    // Fetched after the alias, so the text covers the item as a whole, alias included.
    const std::string clauseText = p.GetClauseText();
    TKXDBExprToken* e = item.Expression;
    // The cases go from narrow to wide. A direct call such as SUM(a) must be tested before the
    // search for aggregates inside, or it would be split into parts like SUM(a) + 1.
    if (IsPlainColumn(e)) {
        // 3. A column, table.column, * or table.*.
        item.IsExpression = false;
        item.ClauseText = clauseText;
        item.TableQualifier = e->TableName;
        item.SetColumnName(e->ColumnName);
    } else if (IsAggregateFunction(e)) {
        // 4. An aggregate call.
        SetupAggregate(item, clauseText);
    } else if (ExprContainsAggregate(e)) {
        // 5. An expression over aggregates.
        CollectAggregates(e);
        item.IsExpression = true;
        item.HasAggregateInside = true;
        item.ClauseText = clauseText;
    } else {
        // 6. Any other expression.
        item.IsExpression = true;
        item.ClauseText = clauseText;
    }
    // Covers aggregates as well: SUM(a + b) counts as an expression item, SUM(a) does not.
    if (item.IsExpression) HasExpressionItems = true;
    if (item.HasAggregateInside) HasAggregates = true;
    // 7. The alias names the result column.
    if (item.AliasToken) {
        // Comes last because SetupAggregate clears ResultName for an aggregate over a column; set
        // earlier, the alias would be lost.
        Verifier().ExpectColumnName(*item.AliasToken);
        item.ResultName = item.AliasToken->ColumnName;
        item.ResultNameDerived = false;
    }
}

// Serves both a select item that is itself an aggregate and the parts CollectAggregates finds
// inside an expression. The item's Expression must already hold the call, with its source
// position, for the nesting error.
void TKXDBQueryManager::SetupAggregate(TKXDBResultField& item, const std::string& clauseText) {
    TKXDBExprToken* call = item.Expression;
    TKXDBExprToken* arg = call->GetArg(0);
    // 1. No aggregate inside an aggregate's argument.
    if (ExprContainsAggregate(arg)) RaiseErrorAt(call->Line, call->Column, "Invalid nesting of aggregate functions");
    // 2. Kind and LIST separator.
    item.AggregateKind = AggregateKindOf(call->Code);
    HasAggregates = true;
    if (item.AggregateKind == aggkind::RunSum) HasRunSum = true;
    if (item.AggregateKind == aggkind::Avg) HasAvg = true;
    if (item.AggregateKind == aggkind::StdDev) HasStdDev = true;
    if (item.AggregateKind == aggkind::List) {
        item.ListSeparator = ",";
        // Without a second argument the separator stays a comma. A written one must be a constant,
        // as it is evaluated once for the whole statement.
        if (TKXDBExprToken* separator = call->GetArg(1)) item.ListSeparator = EvaluateConstantText(*separator);
    }
    // 3. Over a plain column the item names that column.
    item.ClauseText = clauseText;
    // SUM(a) takes over the qualifier and name of a, and IsExpression is false; SUM(a * 2) has no
    // single column and is marked as an expression.
    if (IsPlainColumn(arg)) {
        item.IsExpression = false;
        item.TableQualifier = arg->TableName;
        item.ColumnName = arg->ColumnName;
        item.ResultName.clear();
    } else {
        item.IsExpression = true;
    }
}

// Finds each aggregate in an expression and records it as a part of its own: SUM(a) / COUNT(b)
// gives two. Below an aggregate it goes no further, so the columns in its argument are not held
// against it.
void TKXDBQueryManager::CollectAggregates(TKXDBExprToken* token) {
    if (!token) return;
    if (IsAggregateFunction(token)) {
        auto part = std::make_unique<TKXDBResultField>(this);
        part->IsAggregatePart = true;
        // The part gets its own copy of the call, while AggregateCall points at the original
        // inside the select item's tree and so depends on that tree staying alive.
        part->Expression = ExprCopyTree(token);
        CopyPositions(token, part->Expression);
        part->AggregateCall = token;
        TKXDBResultField* raw = part.get();
        AggregateFields.Add(part.release());
        SetupAggregate(*raw, ExprToText(token));
        return;
    }
    switch (token->Kind) {
        case KXDB_EXPR_COLUMN:
            // A column reached here stands outside every aggregate, as b does in SUM(a) + b, and
            // has no single value for a group. The error does not return, so no break is needed.
            RaiseErrorAt(token->Line, token->Column, "Invalid use of non-aggregated column in expression");
        case KXDB_EXPR_UNARY:
            CollectAggregates(token->Left);
            break;
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE:
            CollectAggregates(token->Left);
            CollectAggregates(token->Right);
            break;
        default:
            break;
    }
    // Runs for any kind of token not returned above, so an aggregate inside a function call's
    // arguments is found too.
    for (TKXDBExprToken* arg : token->Args) CollectAggregates(arg);
}

std::string TKXDBQueryManager::EvaluateConstantText(TKXDBExprToken& tree) {
    // Evaluated once, without a row: a column cannot be read here.
    if (const TKXDBExprToken* column = ExprFindColumn(&tree))
        Verifier().RaiseExpectedKind(*column, KXDB_KINDMASK_CONSTANT);
    TKXDBExprVerifier& v = Verifier();
    // Has to come before the type test and the evaluation, which rely on the data type settled for
    // the tree.
    v.Verify(&tree, false, false, false);
    if (tree.DataType != et::String && !(tree.DataType == et::Blob && tree.SubType == et::Memo))
        v.RaiseExpected(tree, "String expression");
    // No row and an empty column reader are enough, because a tree containing a column was turned
    // away above.
    ExprEvaluate(tree, nullptr, LocaleID, TKXDBExprColumnReader());
    // A NULL constant becomes an empty text, so a LIST with a NULL separator joins its values with
    // nothing between them.
    return tree.IsNull ? std::string() : tree.StringValue();
}

}  // namespace kxdb
