// Live results: a SELECT over one table whose rows need nothing the table's
// own cursor cannot give answers with that cursor instead of a result table.
//
//   1. Only the statement's own SELECT asks for it (RequestLive): sub-queries,
//      set partners and the source of an INSERT always make result tables.
//   2. The cursor shows the result's columns: the table's fields keep their
//      places and numbers (those not selected are hidden, so that keys,
//      checks and BLOBs stay the table's), calculated columns follow them
//      and are computed by the cursor for each record. A select list in
//      another order, or naming a column twice, gets a result table. The
//      cursor walks the index that serves the ORDER BY (the primary index
//      without one) and carries every WHERE condition as a filter of its
//      own; an index answers a condition where it can.
//   3. It is opened writable and reads as a user's cursor does: it sees other
//      sessions' changes on its next read, and what is written through it
//      goes through the table's own locks, checks and triggers. A table whose
//      files can only be read gives a read-only cursor.
//   4. It stays the source table's: the statement closes it with the table.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

namespace ec = exprcode;
namespace et = exprtype;

namespace {

// Longest origin text and origin folder of a result column.
constexpr std::size_t kMaxOriginText = 100;
// Longest column name.
constexpr std::size_t kMaxLiveColumnName = 60;

// Whether the cursor can compute the expression on its record alone: no
// value of another table or query and no function that needs more than the
// record.
bool ComputableOnRecord(const TKXDBExprToken* t, const TKXDBQueryManager* query) {
    if (t == nullptr) return true;
    if (t->QueryManager != nullptr && t->QueryManager != query) return false;
    if (t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::LastAutoInc || t->Code == ec::IdentCurrent ||
                                          t->Code == ec::TextSearch || t->Code == ec::TextOccurs))
        return false;
    if (!ComputableOnRecord(t->Left, query) || !ComputableOnRecord(t->Right, query)) return false;
    for (const TKXDBExprToken* a : t->Args)
        if (!ComputableOnRecord(a, query)) return false;
    return true;
}

}  // namespace

bool TKXDBQueryManager::LiveRequested() const {
    return RequestLive && StatementKind == sqlkind::Select && StatementManager != nullptr &&
           StatementManager->RequestLive && StatementManager->QueryManager.get() == this &&
           QueryRole == KXDB_ROLE_STATEMENT && SetOperation == KXDB_SET_NONE;
}

bool TKXDBQueryManager::LiveRuledOutByText() const {
    return !LiveRequested() || !TargetTableName.empty() || Distinct || SourceTables.Count() != 1 ||
           JoinExpressions.Count() != 0 || HasGroupBy || HasHaving || TopCount >= 0 || SetQueries.Count() != 0 ||
           SubQueries.Count() != 0 || SelectIdentity || MaxRowCount >= 0;
}

bool TKXDBQueryManager::CanBeLive() const {
    if (LiveRuledOutByText() || HasJoins || HasAggregates || HasAggregateExpressions || SingleGroupedRow) return false;
    if (!OrderByColumns.empty() && !OrderByIndexFound) return false;
    if (joinPlan_.ScanCondition != nullptr) return false;
    const TKXDBSourceTable* table = FirstSourceTable();
    if (table == nullptr || table->Cursor == nullptr) return false;
    // The cursor shows the table's fields in their own order (those not
    // selected hidden) and the calculated columns after them: the select
    // list must name its columns in that order, each once, and no name of
    // the result may be another field's of the table.
    std::int16_t lastField = 0;
    bool calculatedSeen = false;
    std::vector<bool> selected(static_cast<std::size_t>(table->Cursor->GetTableFieldCount()) + 1, false);
    for (const TKXDBResultField* f : ResultFields) {
        if (f->IsAggregatePart || f->AggregateKind != aggkind::None) return false;
        const bool plain = !f->IsExpression && f->SourceTable == table && f->FieldNo > 0;
        if (plain) {
            if (calculatedSeen || f->FieldNo <= lastField || static_cast<std::size_t>(f->FieldNo) >= selected.size())
                return false;
            lastField = f->FieldNo;
            selected[static_cast<std::size_t>(f->FieldNo)] = true;
            continue;
        }
        calculatedSeen = true;
        // A calculated BLOB has no record of its own to live in.
        if (f->ResultType == et::Blob || ExprContainsAggregate(f->Expression) ||
            !ComputableOnRecord(f->Expression, this))
            return false;
    }
    for (std::size_t n = 1; n < selected.size(); ++n) {
        if (selected[n]) continue;
        const std::string& name = table->Cursor->GetTableFieldDesc(static_cast<std::int32_t>(n))->Name;
        for (const TKXDBResultField* f : ResultFields)
            if (CompareTextNoCase(f->ResultName, name) == 0) return false;
    }
    return true;
}

void TKXDBQueryManager::SetLiveFieldDefinitions() {
    TKXDBSourceTable& table = *FirstSourceTable();
    TKXDBCursor& cursor = *table.Cursor;
    const std::string folder = cursor.DatabaseManager().Directory().substr(0, kMaxOriginText);
    // The table's fields keep their places and numbers (keys, checks and
    // BLOBs are the table's); those not selected are hidden. The
    // calculated columns follow them.
    const std::int32_t tableFields = cursor.GetTableFieldCount();
    std::vector<TKXDBFieldDescriptor> descs;
    descs.reserve(static_cast<std::size_t>(tableFields + ResultFields.Count()));
    for (std::int32_t n = 1; n <= tableFields; ++n) {
        TKXDBFieldDescriptor& d = descs.emplace_back(*cursor.GetTableFieldDesc(n));
        d.Computed = false;
        d.ComputedExpression.reset();
        d.Hidden = true;
        d.OriginText = (table.TableName + "." + d.Name).substr(0, kMaxOriginText);
        d.OriginFieldNo = d.FieldNo;
        d.OriginDatabase = folder;
    }
    for (const TKXDBResultField* f : ResultFields) {
        if (!f->IsExpression && f->SourceTable == &table && f->FieldNo > 0) {
            TKXDBFieldDescriptor& d = descs[static_cast<std::size_t>(f->FieldNo - 1)];
            d.Hidden = false;
            d.Name.assign(f->ResultName, 0, kMaxLiveColumnName);
            continue;
        }
        TKXDBFieldDescriptor& d = descs.emplace_back();
        d.FieldNo = static_cast<std::int16_t>(descs.size());
        d.Name.assign(f->ResultName, 0, kMaxLiveColumnName);
        f->DescribeComputedColumn(d);
        d.Computed = true;
        TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(f->Expression, LocaleID, false, true, ColumnReader());
        if (!prepared) RaiseExecError("Internal error: calculated column error");
        d.ComputedExpression = std::shared_ptr<TKXDBExprToken>(std::move(prepared));
    }
    cursor.SetFieldDefinitions(static_cast<std::int32_t>(descs.size()), descs);
}

void TKXDBQueryManager::PrepareLive() {
    TKXDBSourceTable& table = *FirstSourceTable();
    TKXDBCursor& cursor = *table.Cursor;
    // A user's cursor: each read looks for other sessions' changes.
    cursor.SetStatementReads(false);
    cursor.SetKeepTableAfterUse(false);
    SetLiveFieldDefinitions();
    const std::uint8_t index = OrderByIndexFound ? OrderByIndex : 0;
    if (cursor.ActiveIndex() != index) cursor.SwitchIndex(index);
    Live = true;
    ResultIsSourceCursor = true;
    ResultCursor = &cursor;
}

bool TKXDBQueryManager::ExecuteLive(TKXDBCursor*& result, std::uint32_t start) {
    TKXDBSourceTable& table = *FirstSourceTable();
    TKXDBCursor& cursor = *table.Cursor;
    // The filters of the last run go; the table as it stands now.
    ResetExecutionState();
    cursor.Refresh();
    WritePlanTables();
    if (PlanWanted()) {
        AddPlanLine("Result Set Generation");
        AddPlanLine("---------------------");
        AddPlanLine();
        AddPlanLine("Result set will be live");
        AddPlanLine();
        AddPlanLine("Result set will consist of one or more rows");
        AddPlanLine();
        AddPlanLine(OrderByIndexLine());
        AddPlanLine();
    }
    if (HasWhere) ApplyWhereConditions(2);
    cursor.SetToBegin();
    RowsAffected = cursor.GetRecordCount();
    result = &cursor;
    Executed = true;
    const std::uint32_t end = OSTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    WritePlanFooter();
    return true;
}

}  // namespace kxdb
