// The optimizer: binds columns to the source tables, builds the tree of join
// links from FROM, JOIN and WHERE, splits the WHERE condition into link
// conditions, per-candidate conditions and single-table conditions, turns
// RIGHT OUTER joins round, chooses a smaller driving table, and places the
// single-table conditions as filters before the walk.
//
// Invariants:
//   1. After preparation every table except the driving (first) one is the
//      target of exactly one link, and no link leads back to a table that
//      reaches its driving table (the links form a tree rooted at the first
//      table).
//   2. A condition node is owned by exactly one place: the WHERE tree, the
//      scan condition, a link, or a table's own condition.
//   3. The per-execution state (filters, post-join condition, cost sums) is
//      rebuilt at every execution from the prepare-time tree.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace ec = exprcode;

namespace {

bool IsComparison(const TKXDBExprToken* t) {
    return t && (t->Kind == KXDB_EXPR_BINARY || t->Kind == KXDB_EXPR_COMPARE) && t->Code >= ec::Equal &&
           t->Code <= ec::LessEqual;
}

bool IsLogical(const TKXDBExprToken* t, std::uint8_t code) {
    return t && t->Kind == KXDB_EXPR_BINARY && t->Code == code;
}

bool IsFunctionLike(const TKXDBExprToken* t) {
    return t && (t->Kind == KXDB_EXPR_EXTBINARY || t->Kind == KXDB_EXPR_FUNCTION);
}

bool IsInSelect(const TKXDBExprToken* t) {
    return t && t->Kind == KXDB_EXPR_EXTBINARY && (t->Code == ec::InSelect || t->Code == ec::NotInSelect);
}

TKXDBSourceTable* FirstColumnTable(const TKXDBExprToken* t) {
    const TKXDBExprToken* c = ExprFindColumn(t);
    return c ? c->SourceTable : nullptr;
}

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = names.find(';', start);
        const std::string part = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

bool ContainsName(const std::vector<std::string>& set, const std::string& name) {
    for (const std::string& s : set)
        if (CompareTextNoCase(s, name) == 0) return true;
    return false;
}

bool Contains(const std::vector<std::string>& big, const std::vector<std::string>& small) {
    for (const std::string& s : small)
        if (!ContainsName(big, s)) return false;
    return true;
}

// Merges two names texts; spans is set when they name different tables.
std::string MergeNames(const std::string& a, const std::string& b, bool& spans) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool listA = a.find(';') != std::string::npos;
    const bool listB = b.find(';') != std::string::npos;
    if (!listA && !listB) {
        if (CompareTextNoCase(a, b) == 0) return a;
        spans = true;
        return a + ";" + b;
    }
    const std::vector<std::string> sa = SplitNames(a);
    const std::vector<std::string> sb = SplitNames(b);
    const bool aHasB = Contains(sa, sb);
    const bool bHasA = Contains(sb, sa);
    if (aHasB && bHasA) return a;
    if (aHasB) return a;
    if (bHasA) return b;
    spans = true;
    return a + ";" + b;
}

// Whether any link is an outer one: its missing side may hold cartesian
// links of its own, which only its outer link reaches.
bool HasOuterLink(const TKXDBObjectList<TKXDBSourceTable>& tables) {
    for (const TKXDBSourceTable* t : tables)
        for (const TKXDBJoin* link : t->Joins)
            if (link->JoinKind == KXDB_LINK_OUTER) return true;
    return false;
}

void FreeNodeOnly(TKXDBExprToken* t) {
    t->Left = nullptr;
    t->Right = nullptr;
    t->Args.clear();
    ExprFreeTree(t);
}

// Every column of the tree.
void ForEachColumn(const TKXDBExprToken* t, const std::function<void(const TKXDBExprToken&)>& f) {
    if (!t) return;
    if (t->Kind == KXDB_EXPR_COLUMN) f(*t);
    ForEachColumn(t->Left, f);
    ForEachColumn(t->Right, f);
    for (const TKXDBExprToken* a : t->Args) ForEachColumn(a, f);
}

}  // namespace

// ---- columns -------------------------------------------------------------------------

TKXDBSourceTable* TKXDBQueryManager::FindSourceTable(const std::string& correlationName) const {
    if (correlationName.empty()) return FirstSourceTable();
    for (TKXDBSourceTable* t : SourceTables)
        if (CompareTextNoCase(t->CorrelationName, correlationName) == 0) return t;
    return nullptr;
}

TKXDBSourceTable* TKXDBQueryManager::FindSourceTableOf(const TKXDBExprToken& column) const {
    if (column.SourceTable && SourceTables.IndexOf(column.SourceTable) >= 0) return column.SourceTable;
    return nullptr;
}

void TKXDBQueryManager::BindColumn(TKXDBExprToken& column, TKXDBSourceTable& table, std::int32_t no) const {
    const TKXDBFieldDescriptor* d = table.Cursor->GetTableFieldDesc(no);
    column.FieldNo = static_cast<std::int16_t>(no);
    column.DataType = d->FieldType;
    column.SubType = d->SubType;
    column.Scale = d->PhysicalScale;
    column.SetDataSize(static_cast<std::int32_t>(d->PhysicalSize));
    column.SourceTable = &table;
    column.QueryManager = const_cast<TKXDBQueryManager*>(this);
    // Room for the columns of a usual statement at once, not grown one by one.
    if (table.BoundFields.capacity() == 0) table.BoundFields.reserve(8);
    table.BoundFields.push_back(column.FieldNo);
}

bool TKXDBQueryManager::BindStarColumn(TKXDBExprToken& column, TKXDBSourceTable& table, int position) const {
    // The look-up by name finds the first field of the name in the table's
    // list (names are unique there), and never the pseudo-fields' names.
    static const std::string recordId(KXDB_RECORDID_FIELDNAME);
    static const std::string recordHash(KXDB_RECORDHASH_FIELDNAME);
    TKXDBCursor* cursor = table.Cursor;
    TKXDBTableManager* files = cursor != nullptr ? cursor->TableManager() : nullptr;
    const TKXDBFieldDescriptor* field = files != nullptr && position >= 1 ? files->GetFieldDesc(position) : nullptr;
    if (field == nullptr || field->Name != column.ColumnName) return false;
    const std::size_t length = field->Name.size();
    if ((length == recordId.size() && SameText(field->Name, recordId)) ||
        (length == recordHash.size() && SameText(field->Name, recordHash)))
        return false;
    BindColumn(column, table, position);
    return true;
}

bool TKXDBQueryManager::ResolveSourceColumn(TKXDBExprToken& column) const {
    auto bind = [&](TKXDBSourceTable* t) {
        if (t == nullptr || t->Cursor == nullptr) return false;
        const std::int32_t no = t->Cursor->GetTableFieldNoByName(column.ColumnName);
        if (no == 0) return false;
        BindColumn(column, *t, no);
        return true;
    };
    if (column.ColumnName.empty() && column.QueryManager != nullptr && column.QueryManager != this) {
        // The holder of an IN (SELECT ...) takes the type of the sub-query's
        // column.
        const TKXDBQueryManager* sub = column.QueryManager;
        const TKXDBResultField* f = sub->ResultFields.First();
        if (f == nullptr) return false;
        column.DataType = f->ResultType;
        column.SubType = f->ResultSubtype;
        column.Scale = f->ResultScale;
        column.SetDataSize(f->ResultSize);
        return true;
    }
    if (!column.TableName.empty()) return bind(FindSourceTable(column.TableName));
    for (TKXDBSourceTable* t : SourceTables)
        if (bind(t)) return true;
    return false;
}

void TKXDBQueryManager::ReadColumnValue(TKXDBExprToken& column) const {
    TKXDBSourceTable* t = column.SourceTable;
    if (t == nullptr && column.QueryManager == this && EvalResultRow != nullptr && ResultCursor != nullptr) {
        // HAVING and expressions over aggregates read the result row.
        ResultCursor->FilterColumnValue(EvalResultRow, column);
        return;
    }
    if (t == nullptr || t->Cursor == nullptr || t->RecordBuffer.empty()) {
        ExprSetNull(column);
        return;
    }
    t->Cursor->FilterColumnValue(t->RecordBuffer.data(), column);
}

TKXDBExprColumnReader TKXDBQueryManager::ColumnReader() const {
    return [this](const void*, TKXDBExprToken& column) { ReadColumnValue(column); };
}

bool TKXDBQueryManager::ConditionHolds(TKXDBExprToken* condition) const {
    if (condition == nullptr) return true;
    TKXDBExprEvalContext ctx;
    ctx.Row = this;
    ctx.LocaleID = LocaleID;
    ctx.TableAccess = TableAccess();
    ctx.ColumnReader = ColumnReader();
    ctx.SubQueryFilter = [this](TKXDBExprToken& holder, const TKXDBExprToken& value) {
        return InSubQueryHolds(holder, value);
    };
    ExprEvaluate(*condition, ctx);
    if (condition->IsNull || !condition->Data) return false;
    std::uint16_t v = 0;
    std::memcpy(&v, condition->Data.get(), std::min<std::uint32_t>(2, condition->DataCapacity));
    return v != 0;
}

void TKXDBQueryManager::VerifyCondition(TKXDBExprToken* condition) const {
    if (condition == nullptr) return;
    TKXDBExprVerifier& v = StatementManager->Verifier;
    auto saved = v.ColumnResolver;
    v.ColumnResolver = [this](TKXDBExprToken& column) { return ResolveSourceColumn(column); };
    try {
        v.Verify(condition, true, true, true);
    } catch (...) {
        v.ColumnResolver = saved;
        throw;
    }
    v.ColumnResolver = saved;
    if (condition->DataType != exprtype::Boolean) v.CheckConditionType(*condition, false);
}

// ---- names ----------------------------------------------------------------------------

std::string TKXDBQueryManager::ReferencedCorrelationNames(const TKXDBExprToken* token, bool& spans) const {
    spans = false;
    if (token == nullptr) return {};
    switch (token->Kind) {
        case KXDB_EXPR_COLUMN: {
            const TKXDBSourceTable* t = FindSourceTableOf(*token);
            return t ? t->CorrelationName : std::string();
        }
        case KXDB_EXPR_CONSTANT:
            return {};
        case KXDB_EXPR_UNARY:
            return ReferencedCorrelationNames(token->Left, spans);
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE: {
            bool ls = false;
            bool rs = false;
            const std::string l = ReferencedCorrelationNames(token->Left, ls);
            const std::string r = ReferencedCorrelationNames(token->Right, rs);
            bool merged = false;
            std::string names = MergeNames(l, r, merged);
            if (ls || rs) {
                spans = true;
            } else if (IsComparison(token) && ExprReferencesColumn(token->Left) &&
                       ExprReferencesColumn(token->Right)) {
                spans = false;
            } else {
                spans = merged;
            }
            return names;
        }
        default: {
            if (IsInSelect(token)) {
                spans = true;
                std::string names;
                for (const TKXDBExprToken* a : token->Args) {
                    bool s = false;
                    bool m = false;
                    names = MergeNames(names, ReferencedCorrelationNames(a, s), m);
                }
                return names;
            }
            std::string first;
            bool haveFirst = false;
            std::string result;
            for (const TKXDBExprToken* a : token->Args) {
                bool s = false;
                const std::string n = ReferencedCorrelationNames(a, s);
                if (s) {
                    spans = true;
                    return MergeNames(result, n, s);
                }
                if (!haveFirst) {
                    if (!n.empty()) {
                        first = n;
                        haveFirst = true;
                        result = n;
                    }
                    continue;
                }
                bool m = false;
                result = MergeNames(first, n, m);
                if (m) {
                    spans = true;
                    return result;
                }
            }
            return result;
        }
    }
}

namespace {

// Whether ReferencedCorrelationNames would find the token spanning tables
// in a query of one table: only an IN sub-query on its way down does so
// there (every column names that one table, or none).
bool ReachesInSelect(const TKXDBExprToken* t) {
    if (t == nullptr) return false;
    switch (t->Kind) {
        case KXDB_EXPR_COLUMN:
        case KXDB_EXPR_CONSTANT: return false;
        case KXDB_EXPR_UNARY: return ReachesInSelect(t->Left);
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE: return ReachesInSelect(t->Left) || ReachesInSelect(t->Right);
        default:
            if (IsInSelect(t)) return true;
            for (const TKXDBExprToken* a : t->Args)
                if (ReachesInSelect(a)) return true;
            return false;
    }
}

}  // namespace

bool TKXDBQueryManager::OneTableWithoutNames() const {
    return OneTableWhereByDefault() && SourceTables.Count() == 1 && FirstSourceTable() != nullptr &&
           FirstSourceTable()->CorrelationName.find(';') == std::string::npos;
}

bool TKXDBQueryManager::Spans(const TKXDBExprToken* token) const {
    if (OneTableWithoutNames()) return ReachesInSelect(token);
    bool spans = false;
    ReferencedCorrelationNames(token, spans);
    return spans;
}

bool TKXDBQueryManager::HasJoinComparison(const TKXDBExprToken* token) const {
    if (token == nullptr) return false;
    if (IsComparison(token)) {
        if (!ExprReferencesColumn(token->Left) || !ExprReferencesColumn(token->Right)) return false;
        bool s1 = false;
        bool s2 = false;
        bool merged = false;
        MergeNames(ReferencedCorrelationNames(token->Left, s1), ReferencedCorrelationNames(token->Right, s2), merged);
        return merged || s1 || s2;
    }
    if (token->Kind == KXDB_EXPR_UNARY) return HasJoinComparison(token->Left);
    if (IsLogical(token, ec::And) || IsLogical(token, ec::Or))
        return HasJoinComparison(token->Left) || HasJoinComparison(token->Right);
    if (IsFunctionLike(token) && !token->Args.empty()) {
        const TKXDBSourceTable* first = FirstColumnTable(token->Args[0]);
        if (first == nullptr) return false;
        const std::size_t last = (token->Code == ec::Like || token->Code == ec::NotLike)
                                     ? std::min<std::size_t>(2, token->Args.size())
                                     : token->Args.size();
        for (std::size_t i = 1; i < last; ++i) {
            const TKXDBSourceTable* t = FirstColumnTable(token->Args[i]);
            if (t && t != first) return true;
        }
    }
    return false;
}

// ---- join tree queries ---------------------------------------------------------------------

TKXDBSourceTable* TKXDBQueryManager::JoinParent(std::uint8_t kind, const TKXDBSourceTable* table) const {
    for (TKXDBSourceTable* t : SourceTables)
        for (const TKXDBJoin* link : t->Joins)
            if (link->JoinKind == kind && link->TargetTable == table) return t;
    return nullptr;
}

bool TKXDBQueryManager::HasInnerParent(const TKXDBSourceTable* table) const {
    return JoinParent(KXDB_LINK_INNER, table) != nullptr;
}

bool TKXDBQueryManager::InOuterJoinChain(std::uint8_t kind, const TKXDBSourceTable* table) const {
    const TKXDBSourceTable* cur = table;
    for (int guard = 0; cur && guard <= SourceTables.Count(); ++guard) {
        if (JoinParent(kind, cur)) return true;
        cur = JoinParent(KXDB_LINK_INNER, cur);
    }
    return false;
}

TKXDBSourceTable* TKXDBQueryManager::JoinRoot(TKXDBSourceTable* table) const {
    TKXDBSourceTable* cur = table;
    for (int guard = 0; guard <= SourceTables.Count(); ++guard) {
        TKXDBSourceTable* p = JoinParent(KXDB_LINK_INNER, cur);
        if (!p) p = JoinParent(KXDB_LINK_OUTER, cur);
        if (!p) p = JoinParent(KXDB_JOIN_RIGHT, cur);
        if (!p) return cur;
        cur = p;
    }
    return cur;
}

bool TKXDBQueryManager::JoinsReach(const TKXDBSourceTable* from, const TKXDBSourceTable* to) const {
    std::vector<const TKXDBSourceTable*> seen;
    std::function<bool(const TKXDBSourceTable*)> walk = [&](const TKXDBSourceTable* t) {
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) return false;
        seen.push_back(t);
        for (const TKXDBJoin* link : t->Joins) {
            if (link->TargetTable == to) return true;
            if (walk(link->TargetTable)) return true;
        }
        return false;
    };
    return walk(from);
}

bool TKXDBQueryManager::IsJoinTarget(const TKXDBJoin* except, const TKXDBSourceTable* table) const {
    for (const TKXDBSourceTable* t : SourceTables)
        for (const TKXDBJoin* link : t->Joins)
            if (link != except && link->JoinKind != KXDB_LINK_NONE && link->TargetTable == table) return true;
    return false;
}

void TKXDBQueryManager::RenumberSourceTables() {
    for (int i = 0; i < SourceTables.Count(); ++i) SourceTables[i]->JoinOrder = static_cast<std::uint16_t>(i + 1);
}

void TKXDBQueryManager::ReRootJoinTree(std::uint8_t kind, TKXDBSourceTable* x) {
    TKXDBSourceTable* p = JoinParent(kind, x);
    if (!p && kind == KXDB_JOIN_RIGHT) p = JoinParent(KXDB_LINK_INNER, x);
    if (!p) p = JoinParent(KXDB_LINK_NONE, x);
    if (!p) return;
    ReRootJoinTree(kind, p);
    int index = -1;
    for (int i = 0; i < p->Joins.Count(); ++i)
        if (p->Joins[i]->TargetTable == x) index = i;
    if (index < 0) RaiseExecError("Internal error: join optimization error");
    const bool onlyLink = p->Joins.Count() == 1;
    TKXDBJoin* link = p->Joins.Extract(index);
    link->MirrorComparisons();
    link->DrivingTable = x;
    link->TargetTable = p;
    if (link->JoinKind == KXDB_JOIN_RIGHT) link->JoinKind = KXDB_LINK_OUTER;
    const int at = x->LastJoinReferencing(*link);
    x->Joins.Insert(std::min(at, x->Joins.Count()), link);

    const int pi = SourceTables.IndexOf(p);
    const int xi = SourceTables.IndexOf(x);
    if (pi < 0 || xi < 0) RaiseExecError("Internal error: join optimization error");
    if (onlyLink) {
        SourceTables.Move(pi, xi);
    } else {
        SourceTables.Extract(xi);
        SourceTables.Insert(SourceTables.IndexOf(p), x);
        for (TKXDBJoin* l : x->Joins) {
            if (l->TargetTable == p) continue;
            const int ti = SourceTables.IndexOf(l->TargetTable);
            if (ti < 0) RaiseExecError("Internal error: join optimization error");
            SourceTables.Extract(ti);
            SourceTables.Insert(SourceTables.IndexOf(p), l->TargetTable);
        }
    }
}

// ---- building the join tree -----------------------------------------------------------------

void TKXDBQueryManager::LinkSourceTables() {
    for (int i = 0; i + 1 < SourceTables.Count(); ++i)
        SourceTables[i]->Joins.Add(new TKXDBJoin(SourceTables[i], SourceTables[i + 1], nullptr, KXDB_LINK_NONE));
}

TKXDBSourceTable* TKXDBQueryManager::FindJoinDriver(TKXDBExprToken* token, TKXDBSourceTable* target) {
    if (token == nullptr) return nullptr;
    if (IsLogical(token, ec::And) || IsLogical(token, ec::Or)) {
        TKXDBSourceTable* l = FindJoinDriver(token->Left, target);
        TKXDBSourceTable* r = FindJoinDriver(token->Right, target);
        if (l && r) return l->JoinOrder > r->JoinOrder ? l : r;
        return l ? l : r;
    }
    if (IsComparison(token)) {
        const bool lc = ExprReferencesColumn(token->Left);
        const bool rc = ExprReferencesColumn(token->Right);
        if (lc && rc) {
            TKXDBSourceTable* lt = FirstColumnTable(token->Left);
            TKXDBSourceTable* rt = FirstColumnTable(token->Right);
            if (lt && lt != target) return lt;
            if (rt && rt != target) {
                ExprSwapComparison(*token);
                return rt;
            }
            return nullptr;
        }
        if (lc) return FindJoinDriver(token->Left, target);
        if (rc) return FindJoinDriver(token->Right, target);
        return nullptr;
    }
    if (token->Kind == KXDB_EXPR_UNARY) return FindJoinDriver(token->Left, target);
    if (IsFunctionLike(token) && !token->Args.empty() && ExprReferencesColumn(token->Args[0])) {
        TKXDBSourceTable* first = FirstColumnTable(token->Args[0]);
        for (std::size_t i = 1; i < token->Args.size(); ++i) {
            if (!ExprReferencesColumn(token->Args[i])) continue;
            if (first && first != target) return first;
            TKXDBSourceTable* t = FirstColumnTable(token->Args[i]);
            if (t && t != target) return t;
        }
    }
    return nullptr;
}

void TKXDBQueryManager::CheckJoinClauseColumns(const TKXDBExprToken* token, const TKXDBSourceTable* target,
                                               const TKXDBSourceTable* driver) const {
    bool ok = driver->JoinOrder < target->JoinOrder;
    ForEachColumn(token, [&](const TKXDBExprToken& c) {
        const TKXDBSourceTable* t = FindSourceTableOf(c);
        if (t && t->JoinOrder > target->JoinOrder) ok = false;
    });
    if (!ok)
        StatementManager->Verifier.RaiseErrorAtToken(*token, "Table correlation name " + driver->CorrelationName +
                                                                 " in JOIN clause expression is invalid");
}

void TKXDBQueryManager::ResolveJoinClauses() {
    for (TKXDBJoinExpression* clause : JoinExpressions) {
        TKXDBSourceTable* target = clause->SourceTable;
        if (clause->Condition == nullptr) continue;
        VerifyCondition(clause->Condition);
        TKXDBSourceTable* driver = FindJoinDriver(clause->Condition, target);
        if (driver == nullptr)
            StatementManager->Verifier.RaiseErrorAtToken(
                *clause->Condition, "JOIN clause expression for table " + target->CorrelationName + " is invalid");
        CheckJoinClauseColumns(clause->Condition, target, driver);
        TKXDBExprToken* condition = clause->Condition;
        clause->Condition = nullptr;
        driver->AddJoin(clause->JoinKind, condition, target);
        HasJoins = true;
    }
}

void TKXDBQueryManager::ResolveRightOuterJoins() {
    for (int guard = 0; guard <= SourceTables.Count() * SourceTables.Count() + 1; ++guard) {
        TKXDBSourceTable* table = nullptr;
        for (TKXDBSourceTable* t : SourceTables)
            if (InOuterJoinChain(KXDB_JOIN_RIGHT, t)) {
                table = t;
                break;
            }
        if (table == nullptr) return;
        if ((StatementKind == sqlkind::Update || StatementKind == sqlkind::Delete) &&
            JoinRoot(table) == FirstSourceTable())
            StatementManager->Verifier.RaiseErrorAt(table->Line, table->Column,
                                                    table->TableName +
                                                        " table cannot be the target of a RIGHT OUTER JOIN");
        // The target of the RIGHT link itself drives the turned link.
        TKXDBSourceTable* x = table;
        while (!JoinParent(KXDB_JOIN_RIGHT, x)) x = JoinParent(KXDB_LINK_INNER, x);
        ReRootJoinTree(KXDB_JOIN_RIGHT, x);
        RenumberSourceTables();
    }
    RaiseExecError("Internal error: join optimization error");
}

void TKXDBQueryManager::CheckJoinTargets() {
    for (TKXDBSourceTable* t : SourceTables) {
        for (int i = t->Joins.Count() - 1; i >= 0; --i) {
            TKXDBJoin* link = t->Joins[i];
            if (IsJoinTarget(link, link->TargetTable)) {
                if (link->JoinKind == KXDB_LINK_NONE) {
                    t->Joins.Delete(i);
                } else {
                    const TKXDBExprToken* at = link->Condition;
                    const std::string text = "Table correlation name " + link->TargetTable->CorrelationName +
                                             " is the target of multiple join conditions in the WHERE or JOIN clause";
                    if (at) StatementManager->Verifier.RaiseErrorAtToken(*at, text);
                    StatementManager->Verifier.RaiseErrorAt(link->TargetTable->Line, link->TargetTable->Column, text);
                }
            } else if (link->JoinKind == KXDB_LINK_NONE && link->TargetTable->JoinOrder == 1) {
                t->Joins.Delete(i);
            }
        }
    }
}

void TKXDBQueryManager::SortSourceTables() {
    // One table is in order as it stands.
    if (SourceTables.Count() > 1) {
        std::vector<TKXDBSourceTable*> order(SourceTables.begin(), SourceTables.end());
        std::stable_sort(order.begin(), order.end(), [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
            return a->JoinOrder < b->JoinOrder;
        });
        for (int i = 0; i < static_cast<int>(order.size()); ++i)
            SourceTables.SetItem(i, order[static_cast<std::size_t>(i)]);
    }
    RenumberSourceTables();
}

// ---- linking join trees ---------------------------------------------------------------------------

TKXDBJoin* TKXDBQueryManager::LinkInto(const TKXDBSourceTable* table) const {
    for (TKXDBSourceTable* t : SourceTables)
        for (TKXDBJoin* link : t->Joins)
            if (link->JoinKind != KXDB_LINK_NONE && link->TargetTable == table) return link;
    return nullptr;
}

TKXDBSourceTable* TKXDBQueryManager::TreeRoot(TKXDBSourceTable* table) const {
    TKXDBSourceTable* cur = table;
    for (int guard = 0; guard <= SourceTables.Count(); ++guard) {
        const TKXDBJoin* link = LinkInto(cur);
        if (link == nullptr) return cur;
        cur = link->DrivingTable;
    }
    return nullptr;
}

TKXDBSourceTable* TKXDBQueryManager::TurnTreeForLink(TKXDBExprToken* comparison, TKXDBSourceTable* left,
                                                      TKXDBSourceTable* right) {
    // Only trees of plain two-table links are turned: every link condition
    // names its two tables only, and no table of the comparison is on the
    // missing side of an outer join.
    for (const TKXDBSourceTable* t : SourceTables)
        for (const TKXDBJoin* link : t->Joins) {
            if (link->JoinKind == KXDB_LINK_NONE) continue;
            bool twoTables = true;
            ForEachColumn(link->Condition, [&](const TKXDBExprToken& c) {
                const TKXDBSourceTable* ct = FindSourceTableOf(c);
                if (ct != link->DrivingTable && ct != link->TargetTable) twoTables = false;
            });
            if (!twoTables) return nullptr;
        }
    if (HasOuterLink(SourceTables)) return nullptr;
    TKXDBSourceTable* leftRoot = TreeRoot(left);
    TKXDBSourceTable* rightRoot = TreeRoot(right);
    if (leftRoot == nullptr || rightRoot == nullptr || leftRoot == rightRoot) return nullptr;
    // The tree of the first table keeps its root: UPDATE and DELETE change
    // the first table, which must stay the driving one.
    TKXDBSourceTable* first = FirstSourceTable();
    TKXDBSourceTable* firstRoot = TreeRoot(first);
    if ((StatementKind == sqlkind::Update || StatementKind == sqlkind::Delete) && firstRoot != first) return nullptr;
    auto innerPathToRoot = [&](TKXDBSourceTable* x) {
        for (int guard = 0; guard <= SourceTables.Count(); ++guard) {
            const TKXDBJoin* link = LinkInto(x);
            if (link == nullptr) return true;
            if (link->JoinKind != KXDB_LINK_INNER) return false;
            x = link->DrivingTable;
        }
        return false;
    };
    // The target's side of the comparison must be free of constants (as for
    // every link made from WHERE).
    auto usable = [&](TKXDBSourceTable* x, TKXDBSourceTable* xRoot, const TKXDBExprToken* side) {
        return xRoot != firstRoot && innerPathToRoot(x) && !ExprContainsConstant(side);
    };
    const bool rightUsable = usable(right, rightRoot, comparison->Right);
    const bool leftUsable = usable(left, leftRoot, comparison->Left);
    TKXDBSourceTable* target = nullptr;
    if (rightUsable && rightRoot == right) {
        target = right;
    } else if (leftUsable && leftRoot == left) {
        target = left;
    } else if (rightUsable) {
        target = right;
    } else if (leftUsable) {
        target = left;
    } else {
        return nullptr;
    }
    // The target becomes the root of its tree: the links on the way from
    // the old root are turned round.
    TurnTreeToStart(target);
    return target;
}

void TKXDBQueryManager::RebuildCartesianLinks() {
    for (TKXDBSourceTable* t : SourceTables)
        for (int i = t->Joins.Count() - 1; i >= 0; --i)
            if (t->Joins[i]->JoinKind == KXDB_LINK_NONE) t->Joins.Delete(i);
    // The roots of the join trees follow each other in their present order.
    std::vector<TKXDBSourceTable*> roots;
    for (TKXDBSourceTable* t : SourceTables)
        if (LinkInto(t) == nullptr) roots.push_back(t);
    if (roots.empty()) RaiseExecError("Internal error: join optimization error");
    std::stable_sort(roots.begin(), roots.end(),
                     [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) { return a->JoinOrder < b->JoinOrder; });
    for (std::size_t i = 1; i < roots.size(); ++i)
        roots[i - 1]->Joins.Add(new TKXDBJoin(roots[i - 1], roots[i], nullptr, KXDB_LINK_NONE));
    // Every table ranks after the table whose link leads to it.
    std::vector<TKXDBSourceTable*> seen;
    std::function<void(TKXDBSourceTable*)> visit = [&](TKXDBSourceTable* t) {
        if (std::find(seen.begin(), seen.end(), t) != seen.end())
            RaiseExecError("Internal error: join optimization error");
        seen.push_back(t);
        t->JoinOrder = static_cast<std::uint16_t>(seen.size());
        for (TKXDBJoin* link : t->Joins) visit(link->TargetTable);
    };
    visit(roots.front());
    if (static_cast<int>(seen.size()) != SourceTables.Count())
        RaiseExecError("Internal error: join optimization error");
}

// ---- splitting WHERE --------------------------------------------------------------------------

void TKXDBQueryManager::AddWhereCondition(TKXDBExprToken* condition) {
    if (!condition) return;
    condition->Parent = nullptr;
    ExprAndCombine(WhereCondition, condition);
    HasWhere = true;
}

void TKXDBQueryManager::ToScan(TKXDBExprToken* token) {
    token->Parent = nullptr;
    ExprAndCombine(joinPlan_.ScanCondition, token);
    joinPlan_.HasScanCondition = true;
}

void TKXDBQueryManager::SplitWhereClause(bool noWhereJoins) {
    // A lambda that calls itself (no std::function to set up and call through).
    const auto split = [&](const auto& self, TKXDBExprToken*& slot) -> bool {
        TKXDBExprToken* t = slot;
        if (t == nullptr) return false;
        auto scan = [&]() {
            slot = nullptr;
            ToScan(t);
            return true;
        };
        if (t->Kind == KXDB_EXPR_UNARY && t->Code == ec::Not) {
            if (Spans(t->Left) || HasJoinComparison(t->Left)) return scan();
            self(self, t->Left);
            if (t->Left == nullptr) {
                // The operand went into a link: the NOT cannot stay alone.
                slot = nullptr;
                FreeNodeOnly(t);
                return true;
            }
            return false;
        }
        if (IsLogical(t, ec::Or) && (Spans(t) || HasJoinComparison(t->Left) || HasJoinComparison(t->Right)))
            return scan();
        if (IsLogical(t, ec::And) || IsLogical(t, ec::Or)) {
            const bool l = self(self, t->Left);
            const bool r = self(self, t->Right);
            if (l && r) {
                slot = nullptr;
                FreeNodeOnly(t);
                return true;
            }
            if (l || r) {
                TKXDBExprToken* kept = l ? t->Right : t->Left;
                kept->Parent = t->Parent;
                slot = kept;
                FreeNodeOnly(t);
            }
            return false;
        }
        if (IsComparison(t)) {
            const bool lc = ExprReferencesColumn(t->Left);
            const bool rc = ExprReferencesColumn(t->Right);
            if (lc && rc) {
                if (Spans(t->Left) || Spans(t->Right)) return scan();
                TKXDBSourceTable* d = FirstColumnTable(t->Left);
                TKXDBSourceTable* tt = FirstColumnTable(t->Right);
                if (d == tt) return false;
                if (noWhereJoins) return scan();
                if (d == nullptr || tt == nullptr)
                    RaiseExecError("Internal error: cannot validate table correlation names involved in join");
                auto exchange = [&]() {
                    ExprSwapComparison(*t);
                    std::swap(d, tt);
                };
                if (tt->JoinOrder < d->JoinOrder) exchange();
                auto joinLink = [&]() {
                    if (ExprContainsConstant(t->Right)) return scan();
                    slot = nullptr;
                    t->Parent = nullptr;
                    d->AddJoin(KXDB_LINK_INNER, t, tt);
                    HasJoins = true;
                    return true;
                };
                // A table on the missing side of an outer join stands on its
                // empty row where that join found no partner: a WHERE
                // comparison there holds or fails on the joined row, never
                // inside a link.
                if (InMissingSide(d) || InMissingSide(tt)) return scan();
                if (d->HasJoin(KXDB_LINK_INNER, tt)) return joinLink();
                if (d->HasJoin(KXDB_LINK_OUTER, tt) || tt->HasJoin(KXDB_LINK_OUTER, d)) return scan();
                if (tt->HasJoin(KXDB_LINK_INNER, d)) {
                    exchange();
                    return joinLink();
                }
                // The two tables lie in different join trees that only a
                // cartesian link connects: one tree is turned so that the
                // comparison links them (the walk then needs no per-row test
                // over the cartesian product).
                auto relinkOrScan = [&]() {
                    TKXDBSourceTable* target = TurnTreeForLink(t, d, tt);
                    if (target == nullptr) return scan();
                    if (target == d) exchange();
                    joinLink();
                    RebuildCartesianLinks();
                    return true;
                };
                // A link may never close a circle: the walk would not end.
                if (JoinsReach(tt, d)) return relinkOrScan();
                if (!HasInnerParent(tt)) return joinLink();
                if (JoinsReach(d, tt) || HasInnerParent(d)) return relinkOrScan();
                if ((StatementKind == sqlkind::Update || StatementKind == sqlkind::Delete) &&
                    d == FirstSourceTable()) {
                    ReRootJoinTree(KXDB_LINK_INNER, tt);
                    RenumberSourceTables();
                } else {
                    exchange();
                    tt->JoinOrder = static_cast<std::uint16_t>(d->JoinOrder + 1);
                    tt->SetJoinOrder();
                }
                return joinLink();
            }
            if (rc && !lc) ExprSwapComparison(*t);
            if (Spans(t)) return scan();
            return false;
        }
        if (IsFunctionLike(t)) return Spans(t) ? scan() : false;
        return false;
    };
    if (WhereCondition) {
        WhereCondition->Parent = nullptr;
        split(split, WhereCondition);
    }
    if (WhereCondition == nullptr) HasWhere = false;
}

void TKXDBQueryManager::PrepareJoinsAndWhere() {
    for (TKXDBSourceTable* t : SourceTables) t->JoinOrder = static_cast<std::uint16_t>(SourceTables.IndexOf(t) + 1);
    LinkSourceTables();
    ResolveJoinClauses();
    ResolveRightOuterJoins();
    if (WhereCondition) {
        VerifyCondition(WhereCondition);
        SplitWhereClause(NoWhereJoins);
    }
    SortSourceTables();
    CheckJoinTargets();
    if (SourceTables.Count() > 1) HasJoins = true;
    if (HasJoins) {
        NestJoinsAsWritten();
        for (TKXDBSourceTable* t : SourceTables) t->DistributeJoinConditions();
        TestConditionsOnJoinedRows();
        if (WhereCondition) SplitWhereClause(NoWhereJoins);
    }
}

// ---- execution: placing conditions ----------------------------------------------------------------

void TKXDBQueryManager::ResetExecutionState() {
    // The next run walks every table from its start: the drops below do not
    // reposition the cursors first.
    for (TKXDBSourceTable* t : SourceTables)
        if (t->Cursor != nullptr && t->Cursor->FilterCount() > 0) t->Cursor->StandAtStartLater();
    for (TKXDBSourceTable* t : SourceTables) {
        t->RemoveJoinFilters();
        // Prepared again with this run's parameter values.
        t->JoinedParts.clear();
    }
    for (auto& [table, handle] : joinPlan_.TableFilters)
        if (table->Cursor) table->Cursor->DropFilter(handle);
    joinPlan_.TableFilters.clear();
    if (TKXDBSourceTable* direct = std::exchange(joinPlan_.DirectTable, nullptr)) {
        direct->CandidateRows = nullptr;
        direct->CandidateOffsets = nullptr;
        direct->CandidatePos = -1;
    }
    joinPlan_.DirectCondition = nullptr;
    joinPlan_.OptimizedFiltersApplied = false;
    joinPlan_.OptimizedFilterCost = 0;
    ExprFreeTree(joinPlan_.PostJoinCondition);
    joinPlan_.HasPostJoinCondition = false;
}

std::string TKXDBQueryManager::FilterLine(TKXDBSourceTable& table, std::uint32_t handle) const {
    TKXDBFilter* f = table.Cursor->GetFilter(handle);
    const TKXDBExprToken* root = f->Expression;
    std::string line = f->Rewritten ? "has been rewritten and is " : "is ";
    line += OptimizationLevelText(f->OptimizeLevel);
    line += ", covers " + IntegerToText(root ? root->EstimatedCount : 0) + " rows or index keys, costs " +
            LargeIntToText(root ? root->Cost : 0) + " bytes, and will be applied to the " + table.TableName +
            " table (" + table.CorrelationName + ") before any joins";
    return line;
}

namespace {

// Whether the table's cursor evaluates the condition on a record alone, as
// the statement would: no sub-query, no value of another query, no table
// function.
bool EvaluatesOnOneRecord(const TKXDBExprToken* t, const TKXDBQueryManager* query) {
    if (t == nullptr) return true;
    if (t->QueryManager != nullptr && t->QueryManager != query) return false;
    if (IsInSelect(t)) return false;
    if (t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::LastAutoInc || t->Code == ec::IdentCurrent ||
                                          t->Code == ec::TextSearch || t->Code == ec::TextOccurs))
        return false;
    if (!EvaluatesOnOneRecord(t->Left, query) || !EvaluatesOnOneRecord(t->Right, query)) return false;
    for (const TKXDBExprToken* a : t->Args)
        if (!EvaluatesOnOneRecord(a, query)) return false;
    return true;
}

}  // namespace

bool TKXDBQueryManager::LooksUpOneKey(TKXDBExprToken* prepared, TKXDBSourceTable& table) {
    // The plan tells of the filter: a statement whose plan is written takes
    // that way.
    if (!TKXDBCursor::DirectKeyLookupByDefault() || PlanWanted() || StatementKind != sqlkind::Select || HasJoins ||
        SourceTables.Count() != 1 || &table != FirstSourceTable() || table.Joins.Count() != 0 ||
        table.CandidateOffsets != nullptr || joinPlan_.DirectTable != nullptr || table.Cursor == nullptr ||
        table.Cursor->IsRemote() || table.RecordBuffer.size() != table.Cursor->RecordSize() ||
        static_cast<TKXDBLocaleID>(table.Cursor->GetLocaleID()) != LocaleID ||
        !EvaluatesOnOneRecord(prepared, this))
        return false;
    joinPlan_.DirectRow.resize(table.RecordBuffer.size());
    const TKXDBCursor::OneKeyLookup found = table.Cursor->LookUpOneKey(prepared, joinPlan_.DirectRow.data());
    if (found == TKXDBCursor::OneKeyLookup::NotAnswered) return false;
    static const std::vector<std::uint32_t> kOneRow{0};
    static const std::vector<std::uint32_t> kNoRow;
    table.CandidateRows = &joinPlan_.DirectRow;
    table.CandidateOffsets = found == TKXDBCursor::OneKeyLookup::Found ? &kOneRow : &kNoRow;
    table.CandidatePos = -1;
    table.CandidateParts.clear();
    joinPlan_.DirectTable = &table;
    LookedUpOneKey = true;
    return true;
}

void TKXDBQueryManager::ApplyCondition(TKXDBExprToken* condition, TKXDBSourceTable* x, int pass) {
    // One key look-up answered it in the first pass.
    if (pass == 2 && condition == joinPlan_.DirectCondition) return;
    // The first pass placed it (its rating does not change in between).
    if (pass == 2 && SkipRatedConditionsByDefault() &&
        std::find(joinPlan_.FirstPassConditions.begin(), joinPlan_.FirstPassConditions.end(), condition) !=
            joinPlan_.FirstPassConditions.end())
        return;
    TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(condition, LocaleID, false, true, ColumnReader());
    if (!prepared) RaiseExecError("Internal error: table filter error");
    if (pass == 1 && LooksUpOneKey(prepared.get(), *x)) {
        joinPlan_.DirectCondition = condition;
        return;
    }
    const std::uint8_t level = Live ? 0 : x->Cursor->GetExpressionOptimizeLevel(prepared.get(), false);
    auto planExpression = [&]() {
        if (!PlanWanted()) return;
        AddPlanLine("The expression:");
        AddPlanLine();
        AddPlanLine(ExprToText(condition));
        AddPlanLine();
    };
    auto toPostJoin = [&](const auto& sentence) {
        planExpression();
        if (PlanWanted()) {
            AddPlanLine(sentence());
            AddPlanLine();
        }
        ExprAndCombine(joinPlan_.PostJoinCondition, prepared.release());
        joinPlan_.HasPostJoinCondition = true;
    };
    // The plan's sentences, made only where the plan is written.
    const auto outerSentence = [&] {
        return "will be applied to each candidate row in the result set as the result set is generated due to the " +
               x->TableName + " table (" + x->CorrelationName + ") being the target of an OUTER join";
    };
    const auto unoptimizedSentence = [&] {
        return "is UN-OPTIMIZED and will be applied to each candidate row in the " + x->TableName + " table (" +
               x->CorrelationName + ") as the result set is generated";
    };
    auto addFilter = [&](bool checkCost) {
        TKXDBCursor& cursor = *x->Cursor;
        const std::uint32_t handle = cursor.AddFilter(std::string(), prepared.release(), true, nullptr,
                                                      TKXDBFilterCallback(), false, true, false, true);
        TKXDBFilter* f = cursor.GetFilter(handle);
        // A local cursor rated the filter with its costs as it added it (the
        // same rating over the same tree): only a server's rating is redone
        // here.
        if (cursor.IsRemote() || !cursor.Active()) f->OptimizeLevel = cursor.GetExpressionOptimizeLevel(f->Expression, true);
        const std::uint64_t cost = f->Expression ? static_cast<std::uint64_t>(std::max<std::int64_t>(f->Expression->Cost, 0)) : 0;
        if (checkCost && joinPlan_.OptimizedFiltersApplied && cost > joinPlan_.OptimizedFilterCost) {
            cursor.DropFilter(handle);
            prepared = ExprPrepareForEvaluation(condition, LocaleID, false, true, ColumnReader());
            toPostJoin(unoptimizedSentence);
            return;
        }
        joinPlan_.TableFilters.emplace_back(x, handle);
        joinPlan_.OptimizedFilterCost += cost;
        if (!checkCost) joinPlan_.OptimizedFiltersApplied = true;
        // Activated before the plan names it: the plan tells how its set was made.
        cursor.ActivateFilter(handle);
        if (PlanWanted()) {
            planExpression();
            AddPlanLine(FilterLine(*x, handle));
            AddPlanLine();
            if (const std::string prefixes = PrefixRangeLine(*x, handle); !prefixes.empty()) {
                AddPlanLine(prefixes);
                AddPlanLine();
            }
        }
    };
    // A live result: every condition is a filter of the table's cursor.
    if (Live) return addFilter(false);
    if (level > 0) {
        if (pass != 1) return;
        joinPlan_.FirstPassConditions.push_back(condition);
        if (HasJoins && InMissingSide(x)) return toPostJoin(outerSentence);
        return addFilter(false);
    }
    if (pass != 2) return;
    if (!HasJoins) return toPostJoin(unoptimizedSentence);
    if (InMissingSide(x)) return toPostJoin(outerSentence);
    addFilter(true);
}

void TKXDBQueryManager::ApplyWhereNode(TKXDBExprToken* token, int pass) {
    if (token == nullptr) return;
    // A query of one table: the condition is that table's, unless an IN
    // sub-query makes it span (the names need not be gathered for that).
    if (OneTableWithoutNames() && !ReachesInSelect(token)) {
        ApplyCondition(token, FirstSourceTable(), pass);
        return;
    }
    bool spans = false;
    const std::string names = ReferencedCorrelationNames(token, spans);
    if (spans || names.find(';') != std::string::npos) {
        if (IsLogical(token, ec::And) || (token->Kind == KXDB_EXPR_UNARY && IsLogical(token->Left, ec::And))) {
            if (token->Kind == KXDB_EXPR_UNARY) {
                // NOT over several tables is tested per candidate row.
                if (pass == 2) {
                    ExprAndCombine(joinPlan_.PostJoinCondition,
                                   ExprPrepareForEvaluation(token, LocaleID, false, true, ColumnReader()).release());
                    joinPlan_.HasPostJoinCondition = true;
                }
                return;
            }
            ApplyWhereNode(token->Left, pass);
            ApplyWhereNode(token->Right, pass);
            return;
        }
        if (IsFunctionLike(token)) RaiseExecError("Internal error: table filter error");
        // Anything else over several tables is tested per candidate row.
        if (pass == 2) {
            ExprAndCombine(joinPlan_.PostJoinCondition,
                           ExprPrepareForEvaluation(token, LocaleID, false, true, ColumnReader()).release());
            joinPlan_.HasPostJoinCondition = true;
        }
        return;
    }
    TKXDBSourceTable* x = FindSourceTable(names);
    if (x == nullptr)
        RaiseExecError("Internal error: table correlation name " + names +
                       " referenced in WHERE clause is not defined in the FROM clause");
    ApplyCondition(token, x, pass);
}

void TKXDBQueryManager::ApplyWhereConditions(int pass) {
    if (pass == 1) joinPlan_.FirstPassConditions.clear();
    if (PlanWanted()) {
        if (pass == 1) {
            AddPlanLine("WHERE Clause Execution (Optimized Only)");
            AddPlanLine(std::string(39, '-'));
        } else {
            AddPlanLine("WHERE Clause Execution (Optimized and Un-Optimized)");
            AddPlanLine(std::string(51, '-'));
        }
        AddPlanLine();
        if (!NoWhereJoins) {
            AddPlanLine("Optimizer will attempt to move any joins in the WHERE clause into the JOIN clause");
            AddPlanLine("Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to leave "
                        "the joins in the WHERE clause so that they are evaluated after the JOIN clause expressions");
            AddPlanLine();
        }
        if (ExprContainsTextSearch(WhereCondition)) {
            AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
                        "any I/O costs");
            AddPlanLine();
        }
        if (ExprContainsNot(WhereCondition)) {
            AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
                        "to the need for an additional record scan to remove deleted records");
            AddPlanLine();
        }
    }
    ApplyWhereNode(WhereCondition, pass);
}

bool TKXDBQueryManager::ScanConditionHolds() const {
    return ConditionHolds(joinPlan_.ScanCondition);
}

bool TKXDBQueryManager::PostJoinConditionHolds() const {
    return ConditionHolds(joinPlan_.PostJoinCondition);
}

// ---- join ordering ---------------------------------------------------------------------------------

std::uint8_t TKXDBQueryManager::CombinedJoinLevel() {
    bool any = false;
    bool all2 = true;
    bool all0 = true;
    for (TKXDBSourceTable* t : SourceTables) {
        for (TKXDBJoin* link : t->Joins) {
            if (!link->Condition) continue;
            TKXDBExprTreePtr rewritten = link->RewriteForTarget(link->Condition);
            link->OptimizeLevel =
                rewritten ? link->TargetTable->Cursor->GetExpressionOptimizeLevel(rewritten.get(), false) : 0;
            any = true;
            if (link->OptimizeLevel != 2) all2 = false;
            if (link->OptimizeLevel != 0) all0 = false;
        }
    }
    if (!any || all2) return 2;
    return all0 ? 0 : 1;
}

namespace {

// The table's fields that the link compares for equality with columns of
// the other table (AND-joined comparisons of two plain columns).
std::vector<std::int32_t> LinkEqualityFields(const TKXDBJoin& link, const TKXDBSourceTable& table) {
    std::vector<std::int32_t> fields;
    std::vector<const TKXDBExprToken*> open{link.Condition};
    while (!open.empty()) {
        const TKXDBExprToken* t = open.back();
        open.pop_back();
        if (t == nullptr) continue;
        if (IsLogical(t, ec::And)) {
            open.push_back(t->Left);
            open.push_back(t->Right);
            continue;
        }
        if (!IsComparison(t) || t->Code != ec::Equal || t->Left == nullptr || t->Right == nullptr) continue;
        const TKXDBExprToken* l = t->Left;
        const TKXDBExprToken* r = t->Right;
        if (l->Kind != KXDB_EXPR_COLUMN || r->Kind != KXDB_EXPR_COLUMN) continue;
        if (r->SourceTable == &table) std::swap(l, r);
        if (l->SourceTable == &table && r->SourceTable != &table && l->FieldNo > 0) fields.push_back(l->FieldNo);
    }
    return fields;
}

// Whether the table's columns that the link compares for equality with
// columns of the other table hold a unique key of it: each row of that
// table then has at most one partner here.
bool LinkReachesUniqueKey(const TKXDBJoin& link, const TKXDBSourceTable& table) {
    if (table.Cursor == nullptr || link.Condition == nullptr) return false;
    const std::vector<std::int32_t> fields = LinkEqualityFields(link, table);
    if (fields.empty()) return false;
    TKXDBCursor& cursor = *table.Cursor;
    const int secondary = cursor.GetSecondaryIndexCount();
    for (int slot = 0; slot <= secondary && slot < kTextIndexSlot; ++slot) {
        const TKXDBIndexDescriptor& d = cursor.GetIndexDesc(static_cast<std::uint8_t>(slot));
        if (d.KeySize == 0 || !d.Unique || d.KeyFieldCount == 0) continue;
        bool covered = true;
        for (std::size_t k = 0; k < d.KeyFieldCount && covered; ++k)
            covered = std::find(fields.begin(), fields.end(), d.KeyFields[k]) != fields.end();
        if (covered) return true;
    }
    return false;
}

// Keys of an index read to tell how often its values repeat.
constexpr std::size_t kSampledKeys = 1024;

// How many keys per value the first keys of an index led by the link's
// fields of the table show (all keys of a small table); 0 when no such
// index exists.
double SampledKeysPerValue(const TKXDBJoin& link, const TKXDBSourceTable& table) {
    if (table.Cursor == nullptr || link.Condition == nullptr) return 0;
    const std::vector<std::int32_t> fields = LinkEqualityFields(link, table);
    if (fields.empty()) return 0;
    TKXDBCursor& cursor = *table.Cursor;
    std::uint32_t prefix = 0;
    const std::int32_t slot = cursor.GroupCountIndex(fields, prefix);
    if (slot < 0 || prefix == 0) return 0;
    std::size_t seen = 0;
    std::size_t values = 0;
    std::vector<std::uint8_t> last;
    cursor.VisitIndexKeys(
        static_cast<std::uint8_t>(slot),
        [&] {
            seen = 0;
            values = 0;
            last.clear();
        },
        [&](const std::uint8_t* key, std::uint32_t) {
            if (seen == 0 || std::memcmp(last.data(), key, prefix) != 0) {
                last.assign(key, key + prefix);
                ++values;
            }
            return ++seen < kSampledKeys;
        });
    return values == 0 ? 1.0 : static_cast<double>(seen) / static_cast<double>(values);
}

// Whether the values the link compares are distinct in a plain (not
// unique) index of the table led by the link's fields, as far as its first
// keys tell (all of them in a small table, such as the classes of a school
// with an index on the class): the table is then reached as through a
// unique key, each row of the other table has at most one partner here.
bool LinkReachesDistinctKeys(const TKXDBJoin& link, const TKXDBSourceTable& table) {
    return SampledKeysPerValue(link, table) == 1.0;
}

}  // namespace

bool TKXDBQueryManager::LinkConditionsInOrder() const {
    for (const TKXDBSourceTable* t : SourceTables)
        for (const TKXDBJoin* link : t->Joins) {
            bool ok = true;
            ForEachColumn(link->Condition, [&](const TKXDBExprToken& c) {
                const TKXDBSourceTable* ct = FindSourceTableOf(c);
                if (ct && ct->JoinOrder > link->TargetTable->JoinOrder) ok = false;
            });
            if (!ok) return false;
        }
    return true;
}

void TKXDBQueryManager::ReorderJoins() {
    if (PlanWanted()) {
        AddPlanLine("Join Ordering");
        AddPlanLine("-------------");
        AddPlanLine();
        AddPlanLine(JoinDescription());
        AddPlanLine();
        if (!NoJoinOptimize) {
            AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
            AddPlanLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
                        "leave the joins in their declared order");
            AddPlanLine();
        }
    }
    const std::uint8_t l0 = CombinedJoinLevel();
    joinPlan_.TriedDrivers.clear();
    bool tried = false;
    bool kept = false;
    const int n = SourceTables.Count();
    for (int round = 0; round < n && !kept; ++round) {
        if (NoJoinOptimize) break;
        bool ownConditions = false;
        for (const TKXDBSourceTable* t : SourceTables)
            if (t->OwnCondition || t->JoinedCondition) ownConditions = true;
        if (ownConditions) break;
        TKXDBSourceTable* best = nullptr;
        std::int32_t bestCount = 0;
        for (TKXDBSourceTable* t : SourceTables) {
            TKXDBSourceTable* parent = JoinParent(KXDB_LINK_INNER, t);
            if (!parent) continue;
            if (InMissingSide(parent)) continue;
            const std::vector<TKXDBSourceTable*>& triedDrivers = joinPlan_.TriedDrivers;
            if (std::find(triedDrivers.begin(), triedDrivers.end(), t) != triedDrivers.end()) continue;
            if ((StatementKind == sqlkind::Update || StatementKind == sqlkind::Delete) &&
                (t == FirstSourceTable() || JoinRoot(t) == FirstSourceTable()))
                continue;
            const std::int32_t count = t->Cursor->GetRecordCount();
            // A table whose rows are all visible and whose unique key the
            // link names (the classes of the pupils) drives no fewer rows
            // through it than the table that leads to it: it stays reached.
            // So does one whose plain index on the linked columns holds
            // no value twice: as the driver it would reach the table that
            // leads to it once per row of its own, and every table beyond
            // that through look-ups instead of one walk.
            // (A condition of its own that no index answers is placed only
            // after the ordering: such a table may show fewer rows then.)
            TKXDBTableManager* table = t->Cursor->TableManager();
            if (table != nullptr && count >= table->GetRecordCount() && !HasOwnWhereCondition(t)) {
                const TKXDBJoin* link = nullptr;
                for (const TKXDBJoin* l : parent->Joins)
                    if (l->TargetTable == t && l->JoinKind == KXDB_LINK_INNER) link = l;
                if (link != nullptr && (LinkReachesUniqueKey(*link, *t) || LinkReachesDistinctKeys(*link, *t)))
                    continue;
            }
            if (!best || count < bestCount) {
                best = t;
                bestCount = count;
            }
        }
        TKXDBSourceTable* driver = FirstSourceTable();
        if (!best || best == driver || bestCount >= driver->Cursor->GetRecordCount()) break;
        tried = true;
        ReRootJoinTree(KXDB_LINK_INNER, best);
        RenumberSourceTables();
        joinPlan_.TriedDrivers.push_back(FirstSourceTable());
        const std::uint8_t l1 = CombinedJoinLevel();
        if ((l0 != 2 || l1 == 2) && (l0 != 1 || l1 >= 1) && LinkConditionsInOrder()) {
            kept = true;
            break;
        }
        ReRootJoinTree(KXDB_LINK_INNER, driver);
        RenumberSourceTables();
    }
    if (!NoJoinOptimize && OrderCartesianTrees()) kept = true;
    if (PlanWanted()) {
        if (kept) {
            AddPlanLine("Optimized Join Ordering");
            AddPlanLine("-----------------------");
            AddPlanLine();
            AddPlanLine(JoinDescription());
        } else if (!tried && NoJoinOptimize) {
            AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                        "clause");
        } else {
            AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
        }
        AddPlanLine();
    }
}

bool TKXDBQueryManager::OrderCartesianTrees() {
    // The first table of an UPDATE or DELETE is the one changed: it drives.
    if (StatementKind != sqlkind::Select || SourceTables.Count() < 2 || HasOuterLink(SourceTables)) return false;
    std::vector<TKXDBSourceTable*> roots;
    for (TKXDBSourceTable* t : SourceTables) {
        if (t->OwnCondition || t->JoinedCondition || t->Cursor == nullptr) return false;
        if (LinkInto(t) == nullptr) roots.push_back(t);
    }
    if (roots.size() < 2) return false;
    // Each link condition must name its two tables only: the trees are then
    // walked in any order, each in the order of its own links, with the same
    // rows.
    for (TKXDBSourceTable* t : SourceTables)
        for (const TKXDBJoin* link : t->Joins) {
            if (link->JoinKind == KXDB_LINK_NONE) continue;
            bool twoTables = true;
            ForEachColumn(link->Condition, [&](const TKXDBExprToken& c) {
                const TKXDBSourceTable* ct = FindSourceTableOf(c);
                if (ct != link->DrivingTable && ct != link->TargetTable) twoTables = false;
            });
            if (!twoTables) return false;
        }
    // A tree whose root shows more rows than a table its inner links reach
    // by unique keys all the way back (a big table reached only through a
    // cartesian link, before the absence that picks one of its rows) is
    // turned to start at that table: the walk then reads as many rows of
    // each table of the way as it has, instead of the whole root.
    bool turned = false;
    for (TKXDBSourceTable*& root : roots) {
        if (TKXDBSourceTable* start = SmallerTreeStart(root)) {
            TurnTreeToStart(start);
            start->JoinOrder = root->JoinOrder;
            root = start;
            turned = true;
        }
    }
    if (turned) RebuildCartesianLinks();
    std::stable_sort(roots.begin(), roots.end(),
                     [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) { return a->JoinOrder < b->JoinOrder; });
    // The tree whose driving table shows the fewest rows (its filters on)
    // goes first: every tree after it is walked once for each of its rows,
    // and a tree without rows ends the walk at once.
    std::vector<std::pair<std::int32_t, TKXDBSourceTable*>> sized;
    for (TKXDBSourceTable* root : roots) sized.emplace_back(std::max(root->Cursor->GetRecordCount(), 0), root);
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool moved = false;
    for (std::size_t i = 0; i < roots.size(); ++i) moved = moved || sized[i].second != roots[i];
    if (!moved) {
        if (turned) SortSourceTables();
        return turned;
    }
    // The roots take the places of the new order; RebuildCartesianLinks
    // chains them and numbers every table after the one that leads to it.
    std::vector<std::uint16_t> places;
    for (std::size_t i = 0; i < sized.size(); ++i) places.push_back(roots[i]->JoinOrder);
    for (std::size_t i = 0; i < sized.size(); ++i) sized[i].second->JoinOrder = places[i];
    RebuildCartesianLinks();
    SortSourceTables();
    return true;
}

bool TKXDBQueryManager::HasOwnWhereCondition(const TKXDBSourceTable* table) const {
    std::vector<const TKXDBExprToken*> open{WhereCondition};
    while (!open.empty()) {
        const TKXDBExprToken* t = open.back();
        open.pop_back();
        if (t == nullptr) continue;
        bool spans = false;
        const std::string names = ReferencedCorrelationNames(t, spans);
        if (!spans && !names.empty() && names.find(';') == std::string::npos) {
            if (FindSourceTable(names) == table) return true;
            continue;
        }
        if (IsLogical(t, ec::And)) {
            open.push_back(t->Left);
            open.push_back(t->Right);
        }
    }
    return false;
}

TKXDBSourceTable* TKXDBQueryManager::SmallerTreeStart(TKXDBSourceTable* root) const {
    if (root->Cursor == nullptr) return nullptr;
    const double rootRows = std::max(root->Cursor->GetRecordCount(), 0);
    TKXDBSourceTable* best = nullptr;
    double bestRows = rootRows / 2;
    // Depth first from the root along inner links whose driving side's
    // columns lead an index of it: turned round, each such link reaches
    // the rows of the table it leaves through that index, by a unique key
    // at most one per row, else about as many as the index's first keys
    // show per value. A table whose rows so reach the root (every table of
    // the way, estimated) in less than half the root's rows starts the
    // tree instead, the one that reaches the fewest.
    struct Step {
        TKXDBSourceTable* table;
        double perRow;  // rows of the way back per row of the table
    };
    std::vector<Step> open{{root, 1.0}};
    for (int guard = 0; !open.empty() && guard <= SourceTables.Count(); ++guard) {
        const Step step = open.back();
        open.pop_back();
        for (const TKXDBJoin* link : step.table->Joins) {
            TKXDBSourceTable* to = link->TargetTable;
            if (link->JoinKind != KXDB_LINK_INNER || to->Cursor == nullptr) continue;
            const double back =
                LinkReachesUniqueKey(*link, *step.table) ? 1.0 : SampledKeysPerValue(*link, *step.table);
            if (back <= 0) continue;
            const double perRow = step.perRow * std::max(back, 1.0);
            const std::int32_t count = std::max(to->Cursor->GetRecordCount(), 0);
            // A table whose rows are all visible and whose key the link
            // names gives the way back no fewer rows than it has.
            TKXDBTableManager* manager = to->Cursor->TableManager();
            const bool whole = manager != nullptr && count >= manager->GetRecordCount() && !HasOwnWhereCondition(to) &&
                               (LinkReachesUniqueKey(*link, *to) || LinkReachesDistinctKeys(*link, *to));
            const double rows = count * (1.0 + perRow);
            if (!whole && rows < bestRows) {
                best = to;
                bestRows = rows;
            }
            open.push_back({to, perRow});
        }
    }
    return best;
}

void TKXDBQueryManager::TurnTreeToStart(TKXDBSourceTable* start) {
    std::vector<TKXDBJoin*> path;
    for (TKXDBJoin* link = LinkInto(start); link != nullptr; link = LinkInto(link->DrivingTable))
        path.push_back(link);
    for (TKXDBJoin* link : path) {
        TKXDBSourceTable* from = link->DrivingTable;
        TKXDBSourceTable* to = link->TargetTable;
        TKXDBJoin* taken = from->Joins.Extract(from->Joins.IndexOf(link));
        taken->MirrorComparisons();
        taken->DrivingTable = to;
        taken->TargetTable = from;
        to->Joins.Add(taken);
    }
}

// ---- the candidate walk -----------------------------------------------------------------------------

bool TKXDBQueryManager::CandidateAccepted() const {
    if (joinPlan_.HasScanCondition && joinPlan_.ScanCondition && !ScanConditionHolds()) return false;
    if (joinPlan_.HasPostJoinCondition && joinPlan_.PostJoinCondition && !PostJoinConditionHolds()) return false;
    return true;
}

bool TKXDBQueryManager::FirstCandidate() {
    auto constantFalse = [&](TKXDBExprToken* c) { return c && !ExprReferencesColumn(c) && !ConditionHolds(c); };
    if (constantFalse(joinPlan_.ScanCondition) || constantFalse(joinPlan_.PostJoinCondition)) return false;
    TKXDBSourceTable* driver = FirstSourceTable();
    return driver && driver->FirstJoined();
}

bool TKXDBQueryManager::NextCandidate() {
    TKXDBSourceTable* driver = FirstSourceTable();
    return driver && driver->NextJoined();
}

}  // namespace kxdb
