/*
 * Holds the parts of a parsed SQL statement and the ownership between them: source tables with
 * their links, select, update and create items, conditions and nested statements. The destructors
 * of the items free the expression trees they point to, and the query manager's destructor takes
 * everything down in an order that keeps each link's target table alive until the link is gone.
 * Table names are split into database and table here, and that split also serves LASTAUTOINC and
 * IDENT_CURRENT: the expression evaluator calls the table access object, which asks the query
 * manager for a cursor and reads the value from it. Helpers for sorted correlation names,
 * statement kind names and execution errors complete it.
 */
#include "engine/sql/query_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/base/block_shelf.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_functions.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/core/engine_manager.h"

namespace kxdb {

// ---- kept blocks ------------------------------------------------------------------

namespace {
using SourceTableShelf = TKXDBBlockShelf<sizeof(TKXDBSourceTable), 1024>;
using ResultFieldShelf = TKXDBBlockShelf<sizeof(TKXDBResultField), 2048>;
using QueryManagerShelf = TKXDBBlockShelf<sizeof(TKXDBQueryManager), 1024>;
}  // namespace

// The shelf is sized for exactly this class. operator new and operator delete have to name the
// same shelf, so change the two together; the same holds for the other pairs below.
void* TKXDBSourceTable::operator new(std::size_t size) {
    return SourceTableShelf::Take(size);
}

void TKXDBSourceTable::operator delete(void* p, std::size_t size) noexcept {
    SourceTableShelf::Give(p, size);
}

void* TKXDBResultField::operator new(std::size_t size) {
    return ResultFieldShelf::Take(size);
}

void TKXDBResultField::operator delete(void* p, std::size_t size) noexcept {
    ResultFieldShelf::Give(p, size);
}

void* TKXDBQueryManager::operator new(std::size_t size) {
    return QueryManagerShelf::Take(size);
}

void TKXDBQueryManager::operator delete(void* p, std::size_t size) noexcept {
    QueryManagerShelf::Give(p, size);
}

// ---- TKXDBSourceTable ----------------------------------------------------------

TKXDBSourceTable::TKXDBSourceTable(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}

// The links go before Close(). Each link's destructor looks at its target table, so a table that
// is still the target of another table's link must not be destroyed first; the query manager
// clears all links beforehand for that reason.
TKXDBSourceTable::~TKXDBSourceTable() {
    ExprFreeTree(OwnCondition);
    ExprFreeTree(JoinedCondition);
    Joins.Clear();
    Close();
}

// Splits a name into database and table. With a path, "C:\data\orders" gives the database
// "C:\data" and the table "orders"; without one, the database comes from the statement, or stays
// empty when there is no statement manager.
void TKXDBSourceTable::SetTableName(const std::string& name) {
    // An open cursor belongs to the old name, so the call is silently ignored once there is one.
    if (Cursor != nullptr) return;
    std::string n = name;
    std::replace(n.begin(), n.end(), AltPathDelimiter, PathDelimiter);
    const std::string& dataExt = GetEngineManager().TableDataExtension();
    if (NameHasPath(n)) {
        // The separator stays with the path part. If neither character occurs, cut is npos, cut +
        // 1 wraps to 0 and the whole text is taken as the table name.
        const std::size_t cut = n.find_last_of("\\:");
        const std::string path = n.substr(0, cut + 1);
        TableName = RemoveFileExt(n.substr(cut + 1), dataExt);
        DatabaseName = IsMemoryDatabaseName(path) ? std::string("Memory") : RemoveTrailingBackslashes(path);
    } else {
        TableName = RemoveFileExt(n, dataExt);
        if (QueryManager && QueryManager->InMemoryDatabase())
            DatabaseName = "Memory";
        else if (QueryManager && QueryManager->StatementManager)
            DatabaseName = QueryManager->StatementManager->DatabaseNameText();
        else
            DatabaseName.clear();
    }
    // Only an empty correlation name is filled: one set earlier survives, and a second
    // SetTableName leaves the name from the first call in place.
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TKXDBSourceTable::SetCorrelationName(const std::string& name) {
    if (Cursor != nullptr) return;
    if (name != CorrelationName) CorrelationName = name;
}

// ---- join clauses and links ----------------------------------------------------------

TKXDBJoinExpression::TKXDBJoinExpression(TKXDBQueryManager* queryManager, TKXDBSourceTable* sourceTable,
                                         TKXDBExprToken* condition, std::uint8_t joinKind)
    : QueryManager(queryManager), JoinKind(joinKind), SourceTable(sourceTable), Condition(condition) {}

// Frees the condition and leaves SourceTable untouched, which matters because the query manager
// destroys its tables before these clauses.
TKXDBJoinExpression::~TKXDBJoinExpression() {
    ExprFreeTree(Condition);
}

TKXDBJoin::TKXDBJoin(TKXDBSourceTable* drivingTable, TKXDBSourceTable* targetTable, TKXDBExprToken* condition,
                     std::uint8_t joinKind)
    : DrivingTable(drivingTable), JoinKind(joinKind), TargetTable(targetTable), Condition(condition) {}

// The filter was set on the target's cursor and is dropped only while that cursor is open.
// TargetTable is read here, so it must still exist.
TKXDBJoin::~TKXDBJoin() {
    if (FilterHandle != 0 && TargetTable != nullptr && TargetTable->Cursor != nullptr) {
        // An exception leaving a destructor would end the program, hence the catch of everything.
        try {
            TargetTable->Cursor->DropFilter(FilterHandle);
        } catch (...) {
            // A filter that cannot be dropped goes with its cursor.
        }
    }
    FilterHandle = 0;
    ExprFreeTree(Condition);
}

// ---- items -----------------------------------------------------------------------------

TKXDBResultField::TKXDBResultField(TKXDBQueryManager* queryManager) : QueryManager(queryManager) {}

TKXDBResultField::~TKXDBResultField() {
    ExprFreeTree(Expression);
    ExprFreeTree(AliasToken);
}

// The first column name also becomes the result name unless one is already set. "*" stands for
// many columns and so never serves as a result name.
void TKXDBResultField::SetColumnName(const std::string& name) {
    if (name == ColumnName) return;
    ColumnName = name;
    if (ResultName.empty() && name != "*") ResultName = name;
}

TKXDBOrderByField::~TKXDBOrderByField() {
    ExprFreeTree(Expression);
}

TKXDBGroupByField::~TKXDBGroupByField() {
    ExprFreeTree(Expression);
}

TKXDBUpdateField::~TKXDBUpdateField() {
    ExprFreeTree(ColumnToken);
}

TKXDBUpdateValue::~TKXDBUpdateValue() {
    ExprFreeTree(Expression);
}

TKXDBCreateField::~TKXDBCreateField() {
    ExprFreeTree(NameToken);
    ExprFreeTree(NewNameToken);
}

TKXDBCreateIndexField::~TKXDBCreateIndexField() {
    ExprFreeTree(ColumnToken);
}

// ---- correlation name list ----------------------------------------------------------------

namespace {
// Ignores case, so "Orders" and "ORDERS" count as the same name in both Sort and Find.
int CompareNames(const std::string& a, const std::string& b) {
    const int c = CompareTextNoCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

// Find relies on this order. Names that differ only in case keep the order in which they were
// added.
void TKXDBSourceAliasStringList::Sort() {
    std::stable_sort(Items.begin(), Items.end(),
                     [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
}

// Binary search, valid only on a sorted list. When the name is missing, index is the place to
// insert it: "d" in {a, b, c} gives 3, and an empty list gives 0.
bool TKXDBSourceAliasStringList::Find(const std::string& name, int& index) const {
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareNames(Items[static_cast<std::size_t>(mid)], name);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // lo now exceeds hi, so the loop stops at this match. Without Duplicates it goes
                // on to the left for the first one: "b" in {b, B, c} gives 1 with Duplicates and 0
                // without.
                if (Duplicates) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

// ---- query manager ------------------------------------------------------------------------

namespace {

// LASTAUTOINC('table') and IDENT_CURRENT('table') in a statement: the last
// auto-increment value of the named table. The text search functions have
// no table here (FALSE, 0), as without any access.
class StatementTableAccess final : public TKXDBExprTableAccess {
public:
    explicit StatementTableAccess(TKXDBQueryManager& query) : query_(query) {}
    // Every query manager that evaluates makes one: kept blocks as for the
    // query managers themselves.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    bool TextSearchValue(const TKXDBExprToken&, const std::string&) override { return false; }
    std::int32_t TextOccursValue(const TKXDBExprToken&, const std::string&) override { return 0; }
    std::int32_t LastAutoInc(const TKXDBExprToken& function) override {
        std::string name;
        const TKXDBExprToken* arg = function.GetArg(0);
        // A missing, NULL or empty argument leaves the name empty, which ReferencedCursor takes as
        // the statement's first table.
        if (arg != nullptr && !arg->IsNull && arg->Data && arg->DataSize > 0) {
            const char* p = reinterpret_cast<const char*>(arg->Data.get());
            // The data need not end in a zero byte, so the length is bounded by DataSize.
            name.assign(p, strnlen(p, static_cast<std::size_t>(arg->DataSize)));
        }
        return query_.ReferencedCursor(name)->GetLastAutoInc();
    }

private:
    TKXDBQueryManager& query_;
};

using TableAccessShelf = TKXDBBlockShelf<sizeof(StatementTableAccess), 1024>;

void* StatementTableAccess::operator new(std::size_t size) {
    return TableAccessShelf::Take(size);
}

void StatementTableAccess::operator delete(void* p, std::size_t size) noexcept {
    TableAccessShelf::Give(p, size);
}

}  // namespace

// Made on first use and owned by the query manager, so callers must not delete it. The const_cast
// is needed because looking up a cursor may add to ReferencedTables.
TKXDBExprTableAccess* TKXDBQueryManager::TableAccess() const {
    if (!tableAccess_) tableAccess_ = std::make_unique<StatementTableAccess>(const_cast<TKXDBQueryManager&>(*this));
    return tableAccess_.get();
}

// Searches the statement's own tables first, then those opened by earlier calls, and opens the
// table itself only as a last resort. The cursor stays owned by its table entry.
TKXDBCursor* TKXDBQueryManager::ReferencedCursor(const std::string& name) {
    constexpr const char* illegal = "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions";
    if (name.empty()) {
        TKXDBSourceTable* first = FirstSourceTable();
        if (first == nullptr || first->Cursor == nullptr) RaiseExecError(illegal);
        return first->Cursor;
    }
    // A scratch table runs the name through the same splitting as the statement's tables, so both
    // sides compare in the same form.
    auto wanted = std::make_unique<TKXDBSourceTable>(this);
    wanted->SetTableName(name);
    auto same = [&](const TKXDBSourceTable* t) {
        // An empty database name matches a table of any database.
        return t != nullptr && t->Cursor != nullptr && SameText(t->TableName, wanted->TableName) &&
               (wanted->DatabaseName.empty() || SameText(t->DatabaseName, wanted->DatabaseName));
    };
    for (TKXDBSourceTable* t : SourceTables)
        if (same(t)) return t->Cursor;
    for (TKXDBSourceTable* t : ReferencedTables)
        if (same(t)) {
            // This cursor was opened by an earlier call and may lag behind, so it is refreshed
            // before its value is read again.
            t->Cursor->Refresh();
            return t->Cursor;
        }
    // Any standard exception while opening is reported as illegal use of the functions; the
    // unique_ptr then frees the scratch table.
    try {
        wanted->Open(false);
    } catch (const std::exception&) {
        RaiseExecError(illegal);
    }
    // Read before the move, which leaves wanted empty.
    TKXDBCursor* cursor = wanted->Cursor;
    ReferencedTables.Add(std::move(wanted));
    return cursor;
}

TKXDBQueryManager::TKXDBQueryManager(TKXDBStatementManager* statementManager)
    : StatementManager(statementManager) {}

TKXDBQueryManager::~TKXDBQueryManager() {
    // 1. Text lists.
    ColumnNames.reset();
    TransactionTables.reset();
    StopWords.clear();
    // 2. Join links refer to other tables of the same list: all of them go
    //    before the first table.
    for (TKXDBSourceTable* table : SourceTables)
        if (table) table->Joins.Clear();
    // 3. The result table, the tables, then the join clauses that name them.
    CloseResult();
    SourceTables.Clear();
    ReferencedTables.Clear();
    JoinExpressions.Clear();
    // 4. Select list: aggregate parts not yet handed to ResultFields are ours.
    for (TKXDBResultField* part : AggregateFields)
        if (part && ResultFields.IndexOf(part) < 0) delete part;
    // The loop above must run while ResultFields is still filled: a part in both lists would
    // otherwise be deleted twice.
    AggregateFields.Clear();
    ResultFields.Clear();
    UpdateFields.Clear();
    UpdateValues.Clear();
    CreateFields.Clear();
    CreateIndexes.Clear();
    TextIndex.reset();
    // 5. Descriptors.
    FieldDescs.clear();
    // LastIndexSlot is itself a used slot, hence <=; the size check guards the array's end.
    for (std::size_t i = 0; i <= LastIndexSlot && i < IndexDescs.size(); ++i) IndexDescs[i].reset();
    LastIndexSlot = 0;
    TextIndexDesc.reset();
    // 6. Orders and conditions.
    OrderByFields.Clear();
    GroupByFields.Clear();
    ExprFreeTree(WhereCondition);
    ExprFreeTree(HavingCondition);
    ExprFreeTree(joinPlan_.ScanCondition);
    ExprFreeTree(joinPlan_.PostJoinCondition);
    // 7. Nested statements.
    SubQueries.Clear();
    SetQueries.Clear();
}

void TKXDBQueryManager::AddSubQuery(TKXDBQueryManager* queryManager) {
    SubQueries.Add(queryManager);
}

void TKXDBQueryManager::AddSetQuery(TKXDBQueryManager* queryManager) {
    SetQueries.Add(queryManager);
}

// Kinds count from 1, so the order of the names is fixed: 1 is SELECT, 22 is RESTORE, and 0 or 23
// gives UNKNOWN.
std::string TKXDBQueryManager::StatementKindName(std::uint8_t kind) {
    static const char* const kNames[] = {
        "SELECT",         "INSERT",       "UPDATE",       "DELETE",       "CREATE TABLE",      "ALTER TABLE",
        "EMPTY TABLE",    "OPTIMIZE TABLE", "EXPORT TABLE", "IMPORT TABLE", "VERIFY TABLE",     "REPAIR TABLE",
        "UPGRADE TABLE",  "DROP TABLE",   "RENAME TABLE", "CREATE INDEX", "DROP INDEX",        "START TRANSACTION",
        "ROLLBACK",       "COMMIT",       "BACKUP",       "RESTORE",
    };
    if (kind == 0 || kind > sizeof(kNames) / sizeof(kNames[0])) return "UNKNOWN";
    return kNames[kind - 1];
}

// Matches the call node itself, not its text: two identical calls in a statement are different
// nodes. Returns null when no part was made for the call.
TKXDBResultField* TKXDBQueryManager::FindAggregateField(const TKXDBExprToken* call) const {
    for (TKXDBResultField* part : AggregateFields)
        if (part && part->AggregateCall == call) return part;
    return nullptr;
}

// Orders tables as written in the FROM list, whereas CompareJoinOrder follows the walk order that
// NumberTablesInWalkOrder assigns.
int TKXDBQueryManager::ComparePosition(const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
    return a->Position < b->Position ? -1 : (a->Position > b->Position ? 1 : 0);
}

int TKXDBQueryManager::CompareJoinOrder(const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
    return a->JoinOrder < b->JoinOrder ? -1 : (a->JoinOrder > b->JoinOrder ? 1 : 0);
}

std::string TKXDBQueryManager::DatabaseName() const {
    return StatementManager ? StatementManager->GetDatabaseName() : std::string();
}

bool TKXDBQueryManager::InMemoryDatabase() const {
    return StatementManager && StatementManager->IsMemoryDatabase();
}

// Callers count on this not returning: ReferencedCursor uses the first table's cursor right after
// the check that raises.
void TKXDBQueryManager::RaiseExecError(const std::string& message) const {
    TKXDBErrorItems items;
    items.Database = DatabaseName();
    items.Message = message;
    RaiseError(KXDB_SQLEXEC, items);
}

}  // namespace kxdb
