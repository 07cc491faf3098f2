// SELECT preparation: the result columns (star expansion, binding, types,
// names and limits), ORDER BY and GROUP BY items, HAVING, and the result
// table in the private directory, the in-memory database or the INTO table.
//
// Invariants:
//   1. ResultFields holds the visible columns in select-list order, then the
//      hidden aggregate columns of expressions over aggregates; ResultFieldNo
//      is the 1-based position and the field number in the result table.
//   2. Every result column name is unique (case-insensitive), never
//      "RecordID" or "RecordHash", and at most 60 characters long.
//   3. An aggregate call inside a select-list expression is, after binding,
//      a column token that reads its hidden column from the result row.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/number_text.h"
#include "engine/base/text_utils.h"
#include "engine/base/thread_lent.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace et = exprtype;

namespace {

constexpr int kMaxColumns = 1024;
constexpr std::size_t kMaxNameLength = 60;
constexpr int kMaxOrderKeyFields = 127;

std::string LastChars(const std::string& s, std::size_t n) {
    return s.size() <= n ? s : s.substr(s.size() - n);
}

const char* AggregatePrefix(std::uint8_t kind) {
    switch (kind) {
        case aggkind::Sum: return "Sum Of ";
        case aggkind::RunSum: return "Running Sum Of ";
        case aggkind::Min: return "Min Of ";
        case aggkind::Max: return "Max Of ";
        case aggkind::Avg: return "Average Of ";
        case aggkind::StdDev: return "StdDev Of ";
        case aggkind::Count: return "Count Of ";
        case aggkind::List: return "List Of ";
        default: return "";
    }
}

const char* ExpressionName(std::uint8_t kind) {
    switch (kind) {
        case aggkind::Sum: return "Sum Of Expr";
        case aggkind::RunSum: return "Running Sum Of Expr";
        case aggkind::Min: return "Min Of Expr";
        case aggkind::Max: return "Max Of Expr";
        case aggkind::Avg: return "Average Of Expr";
        case aggkind::StdDev: return "StdDev Of Expr";
        case aggkind::Count: return "Count Of Expr";
        case aggkind::List: return "List of Expr";
        default: return "Expression";
    }
}

bool IsCountStar(const TKXDBResultField& f) {
    return f.AggregateKind == aggkind::Count && f.Expression && f.Expression->GetArg(0) &&
           f.Expression->GetArg(0)->Kind == KXDB_EXPR_COLUMN && f.Expression->GetArg(0)->ColumnName == "*";
}

}  // namespace

std::string TKXDBQueryManager::MakeResultColumnName(const std::string& columnName, const std::string& alias,
                                                    std::uint8_t kind, int index) const {
    static const std::string recordId("RecordID");
    static const std::string recordHash("RecordHash");
    std::string base;
    if (!alias.empty()) {
        base = LastChars(alias, kMaxNameLength);
    } else if (!columnName.empty()) {
        if (kind == aggkind::None)
            base = columnName;
        else
            base = std::string(AggregatePrefix(kind)) + columnName;
    } else {
        base = ExpressionName(kind);
    }
    // Names of another length are never the same text: only those of the
    // name's length are compared.
    auto clashes = [&](const std::string& name) {
        const std::size_t length = name.size();
        if ((length == recordId.size() && SameText(name, recordId)) ||
            (length == recordHash.size() && SameText(name, recordHash)))
            return true;
        const int before = std::min(index, ResultFields.Count());
        for (int i = 0; i < before; ++i) {
            const std::string& other = ResultFields[i]->ResultName;
            if (other.size() == length && SameText(other, name)) return true;
        }
        return false;
    };
    if (!clashes(base)) return base;
    std::string name = base;
    int counter = 0;
    while (clashes(name)) {
        ++counter;
        const std::string suffix = "_" + std::to_string(counter);
        std::string stem = base;
        if (stem.size() + suffix.size() > kMaxNameLength) stem = LastChars(stem, kMaxNameLength - suffix.size());
        name = stem + suffix;
    }
    return name;
}

int TKXDBQueryManager::VisibleColumnCount() const {
    int n = 0;
    for (const TKXDBResultField* f : ResultFields)
        if (!f->IsAggregatePart) ++n;
    return n;
}

void TKXDBQueryManager::ResolveResultColumns() {
    TKXDBExprVerifier& verifier = StatementManager->Verifier;
    // 1. The hidden aggregate columns follow the select list.
    for (TKXDBResultField* part : AggregateFields)
        if (ResultFields.IndexOf(part) < 0) ResultFields.Add(part);

    // 2. Stars.
    for (int i = 0; i < ResultFields.Count(); ++i) {
        TKXDBResultField* item = ResultFields[i];
        if (item->ColumnName != "*" || item->AggregateKind != aggkind::None) continue;
        if (item->AliasToken)
            verifier.RaiseErrorAtToken(*item->AliasToken,
                                       "Invalid use of column correlation name " + item->AliasToken->ColumnName);
        std::vector<TKXDBSourceTable*> tables;
        if (!item->TableQualifier.empty()) {
            TKXDBSourceTable* t = FindSourceTable(item->TableQualifier);
            if (t == nullptr) verifier.RaiseExpectedKind(*item->Expression, KXDB_KINDMASK_COLUMN);
            tables.push_back(t);
        } else {
            tables.assign(SourceTables.begin(), SourceTables.end());
            std::sort(tables.begin(), tables.end(), [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) {
                return a->Position < b->Position;
            });
        }
        const std::int32_t line = item->Expression ? item->Expression->Line : 0;
        const std::int32_t column = item->Expression ? item->Expression->Column : 0;
        // The columns are the statement's once they are in ResultFields: an
        // error before frees them.
        std::vector<std::unique_ptr<TKXDBResultField>> expanded;
        std::size_t fieldCount = 0;
        for (const TKXDBSourceTable* t : tables) fieldCount += static_cast<std::size_t>(t->Cursor->CursorFieldCount());
        expanded.reserve(fieldCount);
        for (TKXDBSourceTable* t : tables) {
            for (int f = 1; f <= t->Cursor->CursorFieldCount(); ++f) {
                // Only the name and the flags are read: the cursor makes no
                // copy of the field for them.
                const TKXDBFieldDescriptor* d = t->Cursor->PeekFieldDesc(f);
                if (d == nullptr) d = t->Cursor->GetFieldDescByIndex(f);
                if (d->Hidden) continue;
                auto col = std::make_unique<TKXDBResultField>(this);
                col->TableQualifier = t->CorrelationName;
                col->SetColumnName(d->Name);
                TKXDBExprTreePtr token = NewExprToken();
                token->Kind = KXDB_EXPR_COLUMN;
                token->ColumnName = d->Name;
                token->TableName = t->CorrelationName;
                token->Line = line;
                token->Column = column;
                // The column of the table's own field list is bound here,
                // as the name's look-up would bind it.
                if (StarColumnsBoundByPositionByDefault()) col->BoundAtExpansion = BindStarColumn(*token, *t, f);
                col->Expression = token.release();
                col->ClauseText.reserve(t->CorrelationName.size() + 1 + d->Name.size());
                col->ClauseText.append(t->CorrelationName).append(1, '.').append(d->Name);
                expanded.push_back(std::move(col));
            }
        }
        ResultFields.Delete(i);
        for (std::size_t k = 0; k < expanded.size(); ++k) {
            ResultFields.Insert(i + static_cast<int>(k), expanded[k].get());
            expanded[k].release();
        }
        i += static_cast<int>(expanded.size()) - 1;
    }

    // 3. The column limit.
    if (ResultFields.Count() > kMaxColumns) {
        const TKXDBResultField* extra = ResultFields[kMaxColumns];
        verifier.RaiseErrorAt(extra->Expression ? extra->Expression->Line : 0,
                              extra->Expression ? extra->Expression->Column : 0,
                              "Maximum number of columns (1024) exceeded");
    }

    // 4. Types.
    struct Restore {
        TKXDBExprVerifier& v;
        std::function<bool(TKXDBExprToken&)> saved;
        ~Restore() { v.ColumnResolver = std::move(saved); }
    } restore{verifier, std::move(verifier.ColumnResolver)};
    verifier.ColumnResolver = [this](TKXDBExprToken& c) { return ResolveSourceColumn(c); };
    const TKXDBResultField* firstAggregate = nullptr;
    for (int i = 0; i < ResultFields.Count(); ++i) {
        TKXDBResultField* f = ResultFields[i];
        f->ResultFieldNo = static_cast<std::uint16_t>(i + 1);
        TKXDBExprToken* e = f->Expression;
        if (e == nullptr) continue;
        const bool countStar = IsCountStar(*f);
        if (countStar) {
            // COUNT(*) counts rows: its argument is no column to bind.
            TKXDBExprToken* star = e->GetArg(0);
            star->Kind = KXDB_EXPR_CONSTANT;
            star->DataType = et::Integer;
            star->SetDataSize(4);
            const std::int32_t one = 1;
            std::memcpy(star->Data.get(), &one, 4);
            star->ColumnName.clear();
        }
        if (f->BoundAtExpansion) {
            // A column of a star, bound as it was made: nothing to type.
            e->Parent = nullptr;
        } else {
            // The hidden columns carry the aggregates; an expression over
            // them is typed with its aggregate calls bound to them below.
            verifier.Verify(e, false, true, true);
        }
        if (f->AggregateKind != aggkind::None && e->GetArg(0)) {
            if (!firstAggregate) firstAggregate = f;
            HasAggregates = true;
        }
        if (!f->IsAggregatePart && f->AggregateKind == aggkind::None && !f->HasAggregateInside) HasPlainColumns = true;
        if (f->HasAggregateInside) {
            HasAggregateExpressions = true;
            if (!firstAggregate) firstAggregate = f;
        }
        f->ResultType = e->DataType;
        f->ResultSubtype = e->SubType;
        f->ResultSize = static_cast<std::uint16_t>(std::clamp<std::int32_t>(e->DataSize, 0, 513));
        f->ResultScale = e->Scale;
        if (f->ResultType == et::Untyped) {
            if (f->AggregateKind != aggkind::None) {
                f->ResultType = et::Float;
                f->ResultSize = 8;
            } else {
                verifier.RaiseErrorAtToken(*e, "Invalid column expression");
            }
        }
        if (f->ResultType == et::String) {
            if (e->DataSize > 513)
                verifier.RaiseErrorAtToken(*e, "Maximum field size (512) exceeded for column expression " +
                                                   f->ClauseText);
            if (f->ResultSize <= 1) f->ResultSize = 513;
        } else if (f->ResultType == et::Bytes || f->ResultType == et::VarBytes) {
            if (e->DataSize > 512)
                verifier.RaiseErrorAtToken(*e, "Maximum field size (512) exceeded for column expression " +
                                                   f->ClauseText);
            if (f->ResultSize == 0) f->ResultSize = 512;
        }
        if (f->ResultType == et::Blob) HasBlobColumns = true;
        // Plain columns remember their table.
        if (!f->IsExpression && f->AggregateKind == aggkind::None && e->Kind == KXDB_EXPR_COLUMN) {
            f->SourceTable = e->SourceTable;
            f->FieldNo = e->FieldNo;
        }
    }
    // 5. Names.
    static const std::string none;
    static const std::string star("*");
    for (int i = 0; i < ResultFields.Count(); ++i) {
        TKXDBResultField* f = ResultFields[i];
        const std::string& alias = f->AliasToken ? f->AliasToken->ColumnName : none;
        const std::string& column = IsCountStar(*f) ? star : (!f->IsExpression ? f->ColumnName : none);
        f->ResultName = MakeResultColumnName(column, alias, f->AggregateKind, i);
    }
    // 6. Aggregate calls inside expressions read their hidden columns.
    for (TKXDBResultField* part : AggregateFields) {
        auto* call = const_cast<TKXDBExprToken*>(part->AggregateCall);
        if (!call) continue;
        for (TKXDBExprToken*& a : call->Args) ExprFreeTree(a);
        call->Args.clear();
        ExprFreeTree(call->Left);
        ExprFreeTree(call->Right);
        call->Kind = KXDB_EXPR_COLUMN;
        call->Code = 0;
        call->ColumnName = part->ResultName;
        call->TableName.clear();
        call->SourceTable = nullptr;
        call->QueryManager = this;
        call->FieldNo = static_cast<std::int16_t>(part->ResultFieldNo);
    }
    // 7. Aggregates beside plain columns need GROUP BY.
    if (HasAggregates && HasPlainColumns && !HasGroupBy && firstAggregate)
        verifier.RaiseErrorAtToken(*firstAggregate->Expression,
                                   "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    // 8. An IN sub-query has one column.
    if (QueryRole == KXDB_ROLE_IN_SUBQUERY && VisibleColumnCount() > 1)
        verifier.RaiseErrorAtToken(*ResultFields[1]->Expression,
                                   "The number of columns in an IN sub-query cannot be more than 1");
}

void TKXDBQueryManager::ResolveOrderAndGroup() {
    TKXDBExprVerifier& verifier = StatementManager->Verifier;
    auto resolve = [&](const std::string& what, std::int32_t position, const std::string& qualifier,
                       const std::string& name, const TKXDBExprToken* at) -> int {
        if (position != 0) {
            if (position < 1 || position > ResultFields.Count()) verifier.RaiseExpected(*at, "column number");
            const TKXDBResultField* f = ResultFields[position - 1];
            if (f->ResultType == et::Blob)
                verifier.RaiseErrorAtToken(*at, "Invalid " + what + " BLOB column number");
            return position;
        }
        for (const TKXDBResultField* f : ResultFields) {
            if (f->AggregateKind != aggkind::None && !qualifier.empty()) continue;
            bool match;
            if (!qualifier.empty()) {
                match = CompareTextNoCase(f->TableQualifier, qualifier) == 0 &&
                        CompareTextNoCase(f->ColumnName, name) == 0;
            } else {
                match = (f->AggregateKind == aggkind::None && !f->IsExpression &&
                         CompareTextNoCase(f->ColumnName, name) == 0) ||
                        CompareTextNoCase(f->ResultName, name) == 0;
            }
            if (match) {
                if (f->ResultType == et::Blob) verifier.RaiseErrorAtToken(*at, "Invalid " + what + " BLOB column name");
                return f->ResultFieldNo;
            }
        }
        verifier.RaiseExpected(*at, "column name");
    };
    if (OrderByFields.Count() > kMaxColumns)
        verifier.RaiseErrorAtToken(*OrderByFields[kMaxColumns]->Expression,
                                   "Maximum number of ORDER BY columns (1024) exceeded");
    if (GroupByFields.Count() > kMaxColumns)
        verifier.RaiseErrorAtToken(*GroupByFields[kMaxColumns]->Expression,
                                   "Maximum number of GROUP BY columns (1024) exceeded");
    if (OrderByFields.Count() > kMaxOrderKeyFields)
        verifier.RaiseErrorAtToken(*OrderByFields[kMaxOrderKeyFields]->Expression,
                                   "Maximum number of ORDER BY columns (127) exceeded");
    if (GroupByFields.Count() > kMaxOrderKeyFields)
        verifier.RaiseErrorAtToken(*GroupByFields[kMaxOrderKeyFields]->Expression,
                                   "Maximum number of GROUP BY columns (127) exceeded");
    OrderByColumns.clear();
    for (const TKXDBOrderByField* o : OrderByFields)
        OrderByColumns.push_back(resolve("ORDER BY", o->ColumnPosition, o->TableQualifier, o->ColumnName,
                                         o->Expression));
    GroupByColumns.clear();
    for (const TKXDBGroupByField* g : GroupByFields)
        GroupByColumns.push_back(resolve("GROUP BY", g->ColumnPosition, g->TableQualifier, g->ColumnName,
                                         g->Expression));
    if (Distinct)
        for (const TKXDBResultField* f : ResultFields)
            if (f->ResultType == et::Blob && f->Expression)
                verifier.RaiseErrorAtToken(*f->Expression, "Invalid DISTINCT BLOB column");
}

void TKXDBQueryManager::ResolveHaving() {
    if (!HavingCondition) return;
    TKXDBExprVerifier& verifier = StatementManager->Verifier;
    // Aggregate calls of HAVING stand for result columns with the same
    // expression.
    std::function<void(TKXDBExprToken*)> bindAggregates = [&](TKXDBExprToken* t) {
        if (!t) return;
        if (IsAggregateFunction(t)) {
            // The call as written stays the text the plan shows.
            const std::string shown = ExprToText(t);
            // Typed like the select list, so that the trees compare equal.
            auto saved = verifier.ColumnResolver;
            verifier.ColumnResolver = [this](TKXDBExprToken& c) { return ResolveSourceColumn(c); };
            TKXDBExprToken* arg = t->GetArg(0);
            if (arg && arg->Kind == KXDB_EXPR_COLUMN && arg->ColumnName == "*") {
                arg->Kind = KXDB_EXPR_CONSTANT;
                arg->DataType = et::Integer;
                arg->SetDataSize(4);
                const std::int32_t one = 1;
                std::memcpy(arg->Data.get(), &one, 4);
                arg->ColumnName.clear();
            }
            try {
                verifier.Verify(t, false, true, true);
            } catch (...) {
                verifier.ColumnResolver = saved;
                throw;
            }
            verifier.ColumnResolver = saved;
            const TKXDBResultField* match = nullptr;
            for (const TKXDBResultField* f : ResultFields)
                if (f->AggregateKind != aggkind::None && ExprTreesEqual(f->Expression, t)) {
                    match = f;
                    break;
                }
            if (!match) verifier.RaiseErrorAtToken(*t, "Expression in HAVING clause not found in source columns");
            for (TKXDBExprToken*& a : t->Args) ExprFreeTree(a);
            t->Args.clear();
            t->Kind = KXDB_EXPR_COLUMN;
            t->Code = 0;
            t->ColumnName = match->ResultName;
            t->Text = shown;
            t->TableName.clear();
            t->SourceTable = nullptr;
            t->QueryManager = this;
            t->FieldNo = static_cast<std::int16_t>(match->ResultFieldNo);
            return;
        }
        if (t->Kind == KXDB_EXPR_UNARY || t->Kind == KXDB_EXPR_BINARY || t->Kind == KXDB_EXPR_COMPARE) {
            bindAggregates(t->Left);
            bindAggregates(t->Right);
        }
    };
    bindAggregates(HavingCondition);
    // The remaining names are result columns.
    auto saved = verifier.ColumnResolver;
    verifier.ColumnResolver = [this](TKXDBExprToken& c) {
        if (c.SourceTable == nullptr && c.QueryManager == this && c.FieldNo > 0) return true;
        for (const TKXDBResultField* f : ResultFields) {
            const bool match = c.TableName.empty()
                                   ? (CompareTextNoCase(f->ResultName, c.ColumnName) == 0 ||
                                      (!f->IsExpression && f->AggregateKind == aggkind::None &&
                                       CompareTextNoCase(f->ColumnName, c.ColumnName) == 0))
                                   : (CompareTextNoCase(f->TableQualifier, c.TableName) == 0 &&
                                      CompareTextNoCase(f->ColumnName, c.ColumnName) == 0);
            if (!match) continue;
            c.SourceTable = nullptr;
            c.QueryManager = this;
            c.FieldNo = static_cast<std::int16_t>(f->ResultFieldNo);
            c.DataType = f->ResultType;
            c.SubType = f->ResultSubtype;
            c.Scale = f->ResultScale;
            c.SetDataSize(f->ResultSize);
            return true;
        }
        return false;
    };
    try {
        verifier.Verify(HavingCondition, true, true, true);
    } catch (...) {
        verifier.ColumnResolver = saved;
        throw;
    }
    verifier.ColumnResolver = saved;
}

namespace {

// A name for a result table in the private folder: "q", the temporary
// table prefix of the thread, a 0 and a number that goes on from the last
// one taken in this process, so that a statement with many result tables
// (set partners, sub-queries) never looks up the names before it. The table
// creation refuses a name that is taken after all (a file left behind), and
// the next number is tried then.
// The most a dropped result's files may hold to stay as a spare.
constexpr std::int64_t kSpareResultBytes = 128 * 1024;

std::string NextResultTableName() {
    static std::atomic<std::uint64_t> nextNumber{0};
    const std::uint64_t i = nextNumber.fetch_add(1);
    return "q" + TKXDBDatabaseManager::TempTableNamePrefix() + "0" + (i ? std::to_string(i) : "");
}

// The index slots handed to a result table's creation. The 32 descriptors
// are much to make and to drop for every statement, and a result sets only
// its primary one: each thread keeps a set whose used slots are blanked
// again when the creation is over. A creation that starts while the set is
// in use (none does today) gets a set of its own.
class TResultIndexSlots {
public:
    TResultIndexSlots() = default;
    ~TResultIndexSlots() {
        if (!lent_.Borrowed()) return;
        // The creation's checks touch the primary slot and the text slot.
        lent_.Get()[kPrimaryIndexSlot] = TKXDBIndexDescriptor{};
        lent_.Get()[kTextIndexSlot] = TKXDBIndexDescriptor{};
    }
    TResultIndexSlots(const TResultIndexSlots&) = delete;
    TResultIndexSlots& operator=(const TResultIndexSlots&) = delete;

    TKXDBIndexDescriptorSlots& Slots() { return lent_.Get(); }

private:
    TKXDBThreadLent<TKXDBIndexDescriptorSlots> lent_;
};

}  // namespace

void TKXDBQueryManager::PlaceResultTable() {
    TKXDBDatabaseManager* home = StatementManager->Database;
    TKXDBSessionManager& session = home->SessionManager();
    std::string into = TargetTableName;
    std::replace(into.begin(), into.end(), '/', '\\');
    std::string databaseName;
    std::string directory;
    if (into.empty()) {
        // The private folder's database is opened by the session, which
        // knows its folder.
        ResultIsTemporary = true;
    } else if (NameHasPath(into)) {
        const std::size_t cut = into.find_last_of("\\:");
        const std::string path = into.substr(0, cut + 1);
        ResultTableName = RemoveFileExt(into.substr(cut + 1), home->EngineManager().TableDataExtension());
        if (IsMemoryDatabaseName(path)) {
            databaseName = "Memory";
        } else {
            directory = RemoveTrailingBackslashes(path);
            databaseName = directory;
        }
    } else {
        ResultTableName = RemoveFileExt(into, home->EngineManager().TableDataExtension());
        databaseName = home->IsMemoryDatabase() ? std::string("Memory") : home->GetDatabaseName();
        directory = home->IsMemoryDatabase() ? std::string() : home->Directory();
    }
    // The private folder's database stays open in the session between
    // statements.
    auto* database = static_cast<TKXDBDatabaseManager*>(
        ResultIsTemporary ? session.OpenPrivateDataDir() : session.OpenDataDir(databaseName, directory, false, false, false));
    if (!database->TableManagerFactory) database->TableManagerFactory = home->TableManagerFactory;
    ResultDatabase = database;
    if (ResultIsTemporary) {
        // The session's own result: its files stay in memory while small. A
        // spare result table (one a statement dropped) is made anew under
        // its name.
        if (TKXDBDatabaseManager::ReuseResultTablesByDefault()) ResultTableName = database->TakeSpareResult();
        if (ResultTableName.empty()) ResultTableName = NextResultTableName();
        database->SetTableKeptInMemory(ResultTableName, true);
    }
    ResultCursor = TKXDBCursor::Create(*database);
    ResultCursor->SetTableName(ResultTableName);
    if (ResultIsTemporary) ResultCursor->SetDisplayName("query (" + ResultTableName + ")");
}

void TKXDBResultField::DescribeComputedColumn(TKXDBFieldDescriptor& d) const {
    d.FieldType = static_cast<EngineFieldType>(ResultType);
    d.SubType = static_cast<EngineFieldSubtype>(ResultSubtype);
    d.Size = 0;
    d.Scale = 0;
    if (ResultType == et::String)
        d.Size = static_cast<std::uint16_t>(std::max<int>(ResultSize - 1, 1));
    else if (ResultType == et::Bytes || ResultType == et::VarBytes)
        d.Size = ResultSize;
    else if (ResultType == et::BCD)
        d.Scale = ResultScale;
}

std::vector<TKXDBFieldDescriptor> TKXDBQueryManager::ResultTableFields(std::int32_t& blobBlockSize) {
    std::vector<TKXDBFieldDescriptor> fields;
    blobBlockSize = BlobBlockSize;
    int hiddenCount = 0;
    for (const TKXDBResultField* f : ResultFields)
        hiddenCount += f->AggregateKind == aggkind::Avg ? 1 : f->AggregateKind == aggkind::StdDev ? 2 : 0;
    fields.reserve(static_cast<std::size_t>(ResultFields.Count() + hiddenCount));
    for (const TKXDBResultField* f : ResultFields) {
        const bool plain = !f->IsExpression && f->AggregateKind == aggkind::None && f->SourceTable &&
                           f->SourceTable->Cursor && f->FieldNo > 0;
        // Made in its place: a plain column's descriptor is copied once.
        TKXDBFieldDescriptor& d =
            plain ? fields.emplace_back(*f->SourceTable->Cursor->GetTableFieldDesc(f->FieldNo)) : fields.emplace_back();
        if (plain) {
            d.Computed = false;
            d.ComputedExpression.reset();
            d.DefaultValue.clear();
            d.MinValue.clear();
            d.MaxValue.clear();
            d.Required = false;
            blobBlockSize = std::max(blobBlockSize, f->SourceTable->Cursor->GetBlobBlockSize());
        } else {
            f->DescribeComputedColumn(d);
        }
        d.FieldNo = static_cast<std::int16_t>(f->ResultFieldNo);
        d.Name.assign(f->ResultName, 0, kMaxNameLength);
        d.Hidden = f->IsAggregatePart;
        d.Description.clear();
    }
    // Hidden auxiliary columns of AVG and STDDEV, numbered on from the last
    // result column; each name ends with its own number.
    auto addHidden = [&](const std::string& name, EngineFieldType type) {
        TKXDBFieldDescriptor& d = fields.emplace_back();
        d.FieldNo = static_cast<std::int16_t>(fields.size());
        d.Name = name + std::to_string(d.FieldNo);
        d.FieldType = type;
        d.Hidden = true;
        return static_cast<std::uint16_t>(d.FieldNo);
    };
    for (TKXDBResultField* f : ResultFields) {
        if (f->AggregateKind == aggkind::Avg) {
            f->AvgCountFieldNo = addHidden("Sys__Avg__Count", kxftInteger);
        } else if (f->AggregateKind == aggkind::StdDev) {
            f->AvgCountFieldNo = addHidden("Sys__StdDev__Count", kxftInteger);
            f->StdDevSumFieldNo = addHidden("Sys__StdDev__Sum", kxftFloat);
        }
    }
    return fields;
}

void TKXDBQueryManager::CreateResultTable() {
    std::int32_t blobBlockSize = BlobBlockSize;
    std::vector<TKXDBFieldDescriptor> fields = ResultTableFields(blobBlockSize);
    TResultIndexSlots slots;
    TKXDBIndexDescriptorSlots& indexes = slots.Slots();
    TKXDBIndexDescriptor primary = DefaultPrimaryIndexDescriptor();
    auto keyFrom = [&](const std::vector<int>& columns, const std::vector<bool>& descending) {
        TKXDBIndexDescriptor d;
        d.Unique = true;
        d.Compression = icFull;
        d.CaseInsensitive = OrderByNoCase && !OrderByColumns.empty();
        bool allDescending = !columns.empty();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            d.KeyFields[i] = static_cast<std::int16_t>(columns[i]);
            d.FieldDescending[i] = descending[i] ? 1 : 0;
            if (!descending[i]) allDescending = false;
        }
        d.KeyFields[columns.size()] = -1;
        d.KeyFieldCount = static_cast<std::uint8_t>(columns.size() + 1);
        d.Descending = allDescending;
        return d;
    };
    if (!OrderByColumns.empty()) {
        std::vector<bool> desc;
        for (const TKXDBOrderByField* o : OrderByFields) desc.push_back(o->Descending);
        primary = keyFrom(OrderByColumns, desc);
    } else if (!GroupByColumns.empty()) {
        primary = keyFrom(GroupByColumns, std::vector<bool>(GroupByColumns.size(), false));
        primary.CaseInsensitive = false;
    }
    indexes[0] = primary;
    ResultCursor->SetExclusive(true);
    ResultCursor->SetReadOnly(false);
    ResultCursor->SetResultTable(true);
    const TKXDBLocaleStringList* noStopWords = nullptr;
    // A result table in the private folder never replaces a table: a name
    // that is taken is passed over for the next one.
    constexpr int kNameAttempts = 1000;
    // A result table that cannot be made goes at once with all the statement
    // made for it: a spare result it was to replace (whose files would stay
    // in memory, taken and never used again), its cursor and its place in
    // the private folder. A refused column name is named as the statement
    // wrote it (a long alias is cut to its last characters in the table).
    auto dropUnmade = [this] {
        if (ResultCursor != nullptr && !ResultCursor->Active()) {
            // Nothing of the table was made: there is nothing to delete.
            TKXDBCursor* c = std::exchange(ResultCursor, nullptr);
            try {
                c->CloseCursor();
            } catch (...) {
            }
            c->Destroy();
            int position = 0;
            if (ResultIsTemporary && ResultDatabase != nullptr &&
                ResultDatabase->FindTableManager(ResultTableName, position)) {
                // The spare it was to replace goes back among the spares (or
                // away, when they are too many), its files kept in memory.
                TKXDBDatabaseTable* spare = ResultDatabase->TableManager(position);
                if (spare->SpareResult() && spare->OpenCount() == 0 && !spare->InTransaction()) {
                    ResultDatabase->CloseTable(spare, false, true, false, false);
                    ResultTableName.clear();
                }
            }
        }
        CloseResult();
    };
    for (int attempt = 1;; ++attempt) {
        try {
            ResultCursor->CreateTable(LocaleID, UserMajorVersion, UserMinorVersion, false, std::string(), Description,
                                      IndexPageSize, blobBlockSize, -1, noStopWords, TKXDBCharSet(), TKXDBCharSet(),
                                      !ResultIsTemporary, fields, 0, indexes, true);
            break;
        } catch (const EKXDBEngineError& e) {
            if (ResultIsTemporary && e.ErrorCode() == KXDB_TABLEEXISTS && attempt < kNameAttempts) {
                // Passed over for the next name below.
            } else {
                std::string written;
                if (e.ErrorCode() == KXDB_INVALIDFIELDNAME)
                    for (const TKXDBResultField* f : ResultFields)
                        if (f->AliasToken != nullptr && f->AliasToken->ColumnName.size() > kMaxNameLength &&
                            LastChars(f->AliasToken->ColumnName, kMaxNameLength) == e.Field())
                            written = f->AliasToken->ColumnName;
                dropUnmade();
                if (written.empty()) throw;
                RaiseError(KXDB_INVALIDFIELDNAME, {.Database = e.Database(), .Table = e.Table(), .Field = written});
            }
        } catch (...) {
            dropUnmade();
            throw;
        }
        ResultDatabase->SetTableKeptInMemory(ResultTableName, false);
        ResultTableName = NextResultTableName();
        ResultDatabase->SetTableKeptInMemory(ResultTableName, true);
        ResultCursor->SetTableName(ResultTableName);
        ResultCursor->SetDisplayName("query (" + ResultTableName + ")");
    }
    if (!ResultCursor->Active()) ResultCursor->OpenCursor();
    ResultLayout = std::move(fields);
}

void TKXDBQueryManager::PlacePartnerResult(TKXDBQueryManager& partner) {
    // The partner's columns are stored as its own result table would store
    // them (ResultTableFields), read without making its descriptors. Hidden
    // columns (aggregate parts, AVG and STDDEV counts) stay out: the merge
    // takes the visible columns of a partner's rows only.
    auto sameStorage = [](const TKXDBResultField& f, const TKXDBFieldDescriptor& b) {
        if (f.IsAggregatePart || f.AggregateKind == aggkind::Avg || f.AggregateKind == aggkind::StdDev || b.Hidden)
            return false;
        const bool plain = !f.IsExpression && f.AggregateKind == aggkind::None && f.SourceTable &&
                           f.SourceTable->Cursor && f.FieldNo > 0;
        if (plain) {
            const TKXDBFieldDescriptor& a = *f.SourceTable->Cursor->GetTableFieldDesc(f.FieldNo);
            return a.FieldType == b.FieldType && a.SubType == b.SubType && a.Size == b.Size && a.Scale == b.Scale;
        }
        std::uint16_t size = 0;
        std::uint8_t scale = 0;
        if (f.ResultType == et::String)
            size = static_cast<std::uint16_t>(std::max<int>(f.ResultSize - 1, 1));
        else if (f.ResultType == et::Bytes || f.ResultType == et::VarBytes)
            size = f.ResultSize;
        else if (f.ResultType == et::BCD)
            scale = f.ResultScale;
        return static_cast<EngineFieldType>(f.ResultType) == b.FieldType &&
               static_cast<EngineFieldSubtype>(f.ResultSubtype) == b.SubType && size == b.Size && scale == b.Scale;
    };
    bool shared = ResultCursor != nullptr && !partner.HasBlobColumns && !HasBlobColumns &&
                  partner.OrderByColumns.empty() && partner.TopCount < 0 && !partner.HasRunSum &&
                  partner.SetQueries.Count() == 0 &&
                  static_cast<std::size_t>(partner.ResultFields.Count()) == ResultLayout.size();
    for (std::size_t i = 0; shared && i < ResultLayout.size(); ++i)
        shared = sameStorage(*partner.ResultFields[static_cast<int>(i)], ResultLayout[i]);
    if (!shared) {
        partner.PlaceResultTable();
        partner.CreateResultTable();
        return;
    }
    // The partner's layout is the parent's: it keeps no copy of it.
    partner.ResultShared = true;
    partner.ResultCursor = ResultCursor;
    const std::size_t recordSize = ResultCursor->RecordSize();
    TKXDBQueryManager* p = &partner;
    partner.RowSink = [p, recordSize](std::uint8_t* row) {
        p->PartnerRows.emplace_back(row, row + recordSize);
        return true;
    };
}

void TKXDBQueryManager::CloseResult() {
    if (ResultIsSourceCursor) {
        // A live result: the source table closes its cursor.
        ResultCursor = nullptr;
        return;
    }
    if (ResultShared) {
        // The parent's table: it closes it.
        ResultCursor = nullptr;
        ResultShared = false;
        PartnerRows.clear();
        return;
    }
    bool spare = false;
    if (ResultCursor != nullptr) {
        TKXDBCursor* c = ResultCursor;
        ResultCursor = nullptr;
        try {
            // The session's own result goes with its last close: its pages
            // are not written out first, and its files are not opened again
            // to be deleted.
            TKXDBTableManager* files = ResultIsTemporary && c->Active() && ResultDatabase != nullptr &&
                                               !ResultDatabase->IsRemote()
                                           ? c->TableManager()
                                           : nullptr;
            // Another cursor on it (a clone) keeps it: deleted as before.
            if (files != nullptr && files->OpenCount() != 1) files = nullptr;
            // A small one stays as a spare for the session's next result.
            spare = files != nullptr && TKXDBDatabaseManager::ReuseResultTablesByDefault() &&
                    !files->InTransaction() && ResultDatabase->SpareResultRoom() &&
                    files->SmallInMemory(kSpareResultBytes);
            if (spare)
                files->SetSpareResult(true);
            else if (files != nullptr)
                files->SetDeleteFilesOnClose(true);
            c->CloseCursor();
            if (ResultIsTemporary && files == nullptr) c->DeleteTable();
        } catch (...) {
            // Releasing the statement never fails.
        }
        c->Destroy();
    }
    if (ResultDatabase != nullptr) {
        TKXDBDatabaseManager* d = ResultDatabase;
        ResultDatabase = nullptr;
        // A spare's files are made in memory again when it is reused.
        if (ResultIsTemporary && !spare) d->SetTableKeptInMemory(ResultTableName, false);
        d->SessionManager().CloseDataDir(d, false);
    }
}

void TKXDBQueryManager::PrepareSelect() {
    if (Prepared) return;
    if (SelectIdentity) {
        // One INTEGER column "Identity": the session's last auto-increment
        // value, filled at execution.
        auto field = std::make_unique<TKXDBResultField>(this);
        field->ResultName = "Identity";
        field->ResultFieldNo = 1;
        field->ResultType = et::Integer;
        field->ResultSize = 4;
        field->IsExpression = true;
        ResultFields.Add(std::move(field));
        PlaceResultTable();
        CreateResultTable();
        Prepared = true;
        return;
    }
    PrepareSelectColumns();
    if (LiveRequested()) {
        // The result may be the table's own cursor; otherwise the ORDER BY
        // index is looked for again at each run, as for every statement.
        FindOrderByIndex(true);
        if (CanBeLive()) {
            PrepareLive();
            Prepared = true;
            return;
        }
        OrderByIndexFound = false;
        OrderByIndex = 0;
    }
    PlaceResultTable();
    CreateResultTable();
    for (TKXDBQueryManager* partner : SetQueries) {
        PlacePartnerResult(*partner);
        partner->Prepared = true;
    }
    Prepared = true;
}

void TKXDBQueryManager::PrepareSelectColumns() {
    for (TKXDBQueryManager* sub : SubQueries) sub->PrepareSelect();
    TKXDBQueryManager* host = ScanHost != nullptr ? ScanHost : this;
    for (TKXDBQueryManager* partner : SetQueries) {
        if (ShareSetPartnerScansByDefault()) partner->ScanHost = host;
        partner->PrepareSelectColumns();
    }
    if (Distinct && HasGroupBy) Distinct = false;
    // A one-table statement among set partners reads a table another of
    // them opened already through that one's cursor.
    TKXDBSourceTable* owner = nullptr;
    const bool sharing = ShareSetPartnerScansByDefault() && SourceTables.Count() == 1 &&
                         (ScanHost != nullptr || SetQueries.Count() > 0) && !SourceTables[0]->Exclusive;
    if (sharing) {
        const TKXDBSourceTable& mine = *SourceTables[0];
        for (TKXDBSourceTable* t : host->SharedScans)
            if (t->Cursor != nullptr && t->TableName == mine.TableName && t->DatabaseName == mine.DatabaseName) {
                owner = t;
                break;
            }
    }
    // A statement that may answer with its table's own cursor opens it
    // writable (the dataset writes through it).
    const bool writable = !LiveRuledOutByText();
    for (int i = 0; i < SourceTables.Count(); ++i) {
        if (owner != nullptr) {
            SourceTables[i]->Borrow(*owner);
        } else {
            SourceTables[i]->Open(writable, FirstRowsAtRunByDefault());
            if (sharing && !SourceTables[i]->Cursor->IsRemote()) host->SharedScans.push_back(SourceTables[i]);
        }
        SourceTables[i]->JoinOrder = static_cast<std::uint16_t>(i + 1);
    }
    if (!LocaleGiven && FirstSourceTable()) LocaleID = FirstSourceTable()->Cursor->GetLocaleID();
    ResolveResultColumns();
    if (!HasGroupBy) {
        if (HasHaving)
            StatementManager->Verifier.RaiseErrorAtToken(*HavingCondition,
                                                         "A GROUP BY clause must exist in order to use the HAVING clause");
        if (HasAggregates && !HasPlainColumns) SingleGroupedRow = true;
    }
    ResolveOrderAndGroup();
    PrepareJoinsAndWhere();
    ResolveHaving();
    // Set partners: same visible column count.
    for (TKXDBQueryManager* partner : SetQueries) {
        if (partner->VisibleColumnCount() != VisibleColumnCount()) {
            const TKXDBResultField* at = partner->ResultFields[std::min(VisibleColumnCount(), partner->VisibleColumnCount() - 1)];
            StatementManager->Verifier.RaiseErrorAtToken(
                *at->Expression,
                "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match");
        }
        if (HasBlobColumns && (partner->SetOperation == KXDB_SET_UNION || partner->SetOperation == KXDB_SET_INTERSECT ||
                               partner->SetOperation == KXDB_SET_EXCEPT))
            RaiseExecError("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
                           "queries containing BLOB columns");
    }
}

}  // namespace kxdb
