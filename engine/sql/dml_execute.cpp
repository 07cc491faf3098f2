// INSERT, UPDATE and DELETE: binding the assigned columns to the target,
// type-checking the values, and the execution with the statement's own
// transaction, its intermediate commits, progress and rows affected.
//
// Invariants:
//   1. The target is the first table reference as written (Position 1); it
//      alone is opened writable. Its cursor walks in record-number order, so
//      a changed key never moves a row ahead of the walk (no row is updated
//      twice because its new key sorts after the old one).
//   2. When the target's database has no transaction in progress, the
//      statement runs in a transaction of its own on the target table alone.
//      That transaction never outlives the execution: it is committed at the
//      end, and rolled back on an error or a cancel, which drops only what
//      was written since the last intermediate commit.
//   3. Inside a transaction the caller started, the statement commits only at
//      the multiples of a COMMIT INTERVAL written for it, never at its end;
//      an error leaves the rollback to the caller.
//   4. RowsAffected counts the rows that stay written: with an own
//      transaction it moves at each commit, inside the caller's transaction
//      with every row.
//   5. An UPDATE evaluates its SET values one after the other into the
//      target's row buffer, so a value naming a column assigned earlier in the
//      same list reads the new value.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace et = exprtype;
namespace ec = exprcode;

namespace {

// Bytes of a value taken for a column that is no BLOB.
constexpr std::size_t kMaxStoredValue = 513;

TKXDBQueryManager* InsertSource(const TKXDBQueryManager& qm) {
    for (TKXDBQueryManager* sub : qm.SubQueries)
        if (sub->QueryRole == KXDB_ROLE_INSERT_SOURCE) return sub;
    return nullptr;
}

// Restores the verifier's column binder when a check ends.
class ResolverScope {
public:
    ResolverScope(TKXDBExprVerifier& verifier, std::function<bool(TKXDBExprToken&)> resolver)
        : verifier_(verifier), saved_(verifier.ColumnResolver) {
        verifier_.ColumnResolver = std::move(resolver);
    }
    ~ResolverScope() { verifier_.ColumnResolver = saved_; }
    ResolverScope(const ResolverScope&) = delete;
    ResolverScope& operator=(const ResolverScope&) = delete;

private:
    TKXDBExprVerifier& verifier_;
    std::function<bool(TKXDBExprToken&)> saved_;
};

// The statement's own transaction (or its place in the caller's) and the
// commit interval; see the invariants 2 to 4 above.
class StatementTransaction {
public:
    StatementTransaction(TKXDBQueryManager& qm, TKXDBSourceTable& target) : qm_(qm), target_(target) {
        TKXDBDatabaseManager& db = *target.Database;
        own_ = !db.InTransaction();
        interval_ = qm.DMLCommitInterval();
        if (!own_ && !qm.CommitIntervalGiven) interval_ = 0;
        if (own_) {
            db.StartTransaction(false, {target.TableName});
            // A read-only database runs without one.
            own_ = db.InTransaction();
        }
        active_ = own_;
    }
    ~StatementTransaction() {
        if (!active_) return;
        try {
            target_.Database->Rollback();
        } catch (...) {
            // The error that ended the statement is the one reported.
        }
    }
    StatementTransaction(const StatementTransaction&) = delete;
    StatementTransaction& operator=(const StatementTransaction&) = delete;

    // After each changed row; count is the running count.
    void RowDone(std::int32_t count) {
        if (interval_ > 0 && count % interval_ == 0) {
            if (own_ || target_.Database->InTransaction()) {
                target_.Database->Commit(qm_.CommitFlush, false);
                // The statement's own writes are no change by another session.
                target_.Cursor->SaveChangeCounters();
            }
            qm_.RowsAffected = count;
        } else if (!own_) {
            qm_.RowsAffected = count;
        }
    }

    void Finish(std::int32_t count) {
        if (active_) {
            active_ = false;
            target_.Database->Commit(qm_.CommitFlush, true);
        }
        qm_.RowsAffected = count;
    }

    // Drops what was written since the last commit; the count stays at the
    // rows committed.
    void Cancel() {
        if (!active_) return;
        active_ = false;
        target_.Database->Rollback();
    }

private:
    TKXDBQueryManager& qm_;
    TKXDBSourceTable& target_;
    bool own_ = false;
    bool active_ = false;
    std::int32_t interval_ = 0;
};

// Cursors on the target's table take the statement's own writes for no
// change by another session while the statement runs.
class ChangeCheckScope {
public:
    explicit ChangeCheckScope(TKXDBQueryManager& qm) {
        const TKXDBSourceTable* target = qm.TargetTable();
        for (TKXDBSourceTable* t : qm.SourceTables) {
            if (!t->Cursor || t->Database != target->Database) continue;
            if (CompareTextNoCase(t->TableName, target->TableName) != 0) continue;
            saved_.emplace_back(t->Cursor, t->Cursor->SuppressChangeCheck());
            t->Cursor->SetSuppressChangeCheck(true);
        }
    }
    ~ChangeCheckScope() {
        for (auto& [cursor, value] : saved_) cursor->SetSuppressChangeCheck(value);
    }
    ChangeCheckScope(const ChangeCheckScope&) = delete;
    ChangeCheckScope& operator=(const ChangeCheckScope&) = delete;

private:
    std::vector<std::pair<TKXDBCursor*, bool>> saved_;
};

// Progress in whole percent, reported at the session's progress step;
// Report answers true when the caller asked to cancel.
class ProgressReporter {
public:
    ProgressReporter(const TKXDBQueryManager& qm, std::int32_t total)
        : callback_(qm.OnQueryProgress), total_(std::max<std::int32_t>(total, 1)) {
        TKXDBDatabaseManager* db = qm.StatementManager ? qm.StatementManager->Database : nullptr;
        step_ = db ? std::max<int>(1, db->SessionManager().GetProgressStep()) : 1;
    }

    bool Report(std::int64_t done) {
        if (!callback_) return false;
        const int percent = static_cast<int>(std::min<std::int64_t>(done * 100 / total_, 100));
        if (percent < last_ + step_) return false;
        bool abort = false;
        callback_(percent, abort);
        last_ = percent;
        return abort;
    }

    void Complete() {
        if (!callback_ || last_ == 100) return;
        bool abort = false;
        callback_(100, abort);
        last_ = 100;
    }

private:
    const std::function<void(int, bool&)>& callback_;
    std::int32_t total_;
    int step_ = 1;
    int last_ = -1;
};

}  // namespace

// ---- preparation ------------------------------------------------------------------------

TKXDBSourceTable* TKXDBQueryManager::TargetTable() const {
    for (TKXDBSourceTable* t : SourceTables)
        if (t->Position == 1) return t;
    return FirstSourceTable();
}

std::int32_t TKXDBQueryManager::DMLCommitInterval() const {
    if (CommitIntervalGiven) return std::max<std::int32_t>(CommitInterval, 0);
    const TKXDBSourceTable* target = TargetTable();
    if (!target || !target->Database || target->RecordSize == 0) return 1;
    const TKXDBEngineManager& engine = target->Database->EngineManager();
    const std::int32_t byBuffers = 2 * engine.MaxTableDataBufferSize() / target->RecordSize;
    return std::max<std::int32_t>(1, std::min(byBuffers, engine.MaxTableDataBufferCount()));
}

void TKXDBQueryManager::PrepareDML() {
    if (Prepared) return;
    for (TKXDBQueryManager* sub : SubQueries) sub->PrepareSelect();
    switch (StatementKind) {
        case sqlkind::Insert: PrepareInsert(); break;
        case sqlkind::Update: PrepareUpdate(); break;
        case sqlkind::Delete: PrepareDelete(); break;
        default: RaiseExecError("Internal error: no INSERT, UPDATE or DELETE statement");
    }
    Prepared = true;
}

void TKXDBQueryManager::PrepareInsert() {
    TKXDBSourceTable* target = TargetTable();
    for (TKXDBSourceTable* t : SourceTables) t->Open(t == target);
    if (!LocaleGiven) LocaleID = target->Cursor->GetLocaleID();
    if (InsertSource(*this)) TakeInsertSelectValues();
    ResolveUpdateColumns(true);
    VerifyUpdateValues();
}

void TKXDBQueryManager::PrepareUpdate() {
    PrepareDelete();
    ResolveUpdateColumns(false);
    VerifyUpdateValues();
}

void TKXDBQueryManager::PrepareDelete() {
    TKXDBSourceTable* target = TargetTable();
    for (TKXDBSourceTable* t : SourceTables) t->Open(t == target);
    target->Cursor->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    if (!LocaleGiven) LocaleID = target->Cursor->GetLocaleID();
    PrepareJoinsAndWhere();
}

void TKXDBQueryManager::TakeInsertSelectValues() {
    TKXDBQueryManager* source = InsertSource(*this);
    UpdateValues.Clear();
    for (const TKXDBResultField* f : source->ResultFields) {
        if (f->IsAggregatePart) continue;
        auto value = std::make_unique<TKXDBUpdateValue>(this);
        value->ClauseText = f->ClauseText;
        TKXDBExprTreePtr column = NewExprToken();
        column->Kind = KXDB_EXPR_COLUMN;
        column->ColumnName = f->ResultName;
        column->Text = f->ClauseText;
        column->QueryManager = source;
        column->SourceTable = nullptr;
        column->FieldNo = static_cast<std::int16_t>(f->ResultFieldNo);
        column->DataType = f->ResultType;
        column->SubType = f->ResultSubtype;
        column->Scale = f->ResultScale;
        column->SetDataSize(f->ResultSize);
        if (f->Expression) {
            column->Line = f->Expression->Line;
            column->Column = f->Expression->Column;
        }
        value->Expression = column.release();
        UpdateValues.Add(value.release());
    }
}

void TKXDBQueryManager::ResolveUpdateColumns(bool starAllowed) {
    TKXDBExprVerifier& verifier = StatementManager->Verifier;
    TKXDBSourceTable* target = TargetTable();
    TKXDBCursor& cursor = *target->Cursor;

    auto bind = [&](TKXDBUpdateField& item, std::int32_t fieldNo) {
        const TKXDBFieldDescriptor* d = cursor.GetTableFieldDesc(fieldNo);
        item.SourceTable = target;
        item.TableQualifier = target->CorrelationName;
        item.ColumnName = d->Name;
        item.FieldNo = static_cast<std::int16_t>(fieldNo);
        item.ColumnType = d->FieldType;
        item.ColumnSubtype = d->SubType;
        item.ColumnSize = d->PhysicalSize;
        item.ColumnScale = d->PhysicalScale;
        TKXDBExprToken& token = *item.ColumnToken;
        token.ColumnName = d->Name;
        token.TableName = target->CorrelationName;
        token.FieldNo = static_cast<std::int16_t>(fieldNo);
        token.DataType = d->FieldType;
        token.SubType = d->SubType;
        token.Scale = d->PhysicalScale;
        token.SetDataSize(static_cast<std::int32_t>(d->PhysicalSize));
        token.SourceTable = target;
        token.QueryManager = this;
        if (d->FieldType == kxftBLOB) HasBlobColumns = true;
    };

    for (int i = 0; i < UpdateFields.Count(); ++i) {
        TKXDBUpdateField* item = UpdateFields[i];
        TKXDBExprToken& token = *item->ColumnToken;
        if (item->ColumnName == "*") {
            if (!starAllowed) verifier.RaiseExpectedKind(token, KXDB_KINDMASK_COLUMN);
            std::vector<TKXDBUpdateField*> expanded;
            const int count = cursor.GetTableFieldCount();
            for (int k = 1; k <= count; ++k) {
                const TKXDBFieldDescriptor* d = cursor.GetTableFieldDescByIndex(k);
                if (d->Hidden) continue;
                auto column = std::make_unique<TKXDBUpdateField>(this);
                TKXDBExprTreePtr columnToken = NewExprToken();
                columnToken->Kind = KXDB_EXPR_COLUMN;
                columnToken->Text = d->Name;
                columnToken->Line = token.Line;
                columnToken->Column = token.Column;
                column->ColumnToken = columnToken.release();
                column->ClauseText = d->Name;
                bind(*column, d->FieldNo);
                expanded.push_back(column.release());
            }
            UpdateFields.Delete(i);
            for (std::size_t k = 0; k < expanded.size(); ++k)
                UpdateFields.Insert(i + static_cast<int>(k), expanded[k]);
            i += static_cast<int>(expanded.size()) - 1;
            continue;
        }
        // A name without qualifier belongs to the target when it has it.
        TKXDBSourceTable* owner = nullptr;
        std::int32_t fieldNo = 0;
        auto has = [&](TKXDBSourceTable* t) {
            if (!t || !t->Cursor) return false;
            fieldNo = t->Cursor->GetTableFieldNoByName(item->ColumnName);
            if (fieldNo <= 0) return false;
            owner = t;
            return true;
        };
        if (!item->TableQualifier.empty()) {
            has(FindSourceTable(item->TableQualifier));
        } else if (!has(target)) {
            for (TKXDBSourceTable* t : SourceTables)
                if (t != target && has(t)) break;
        }
        if (owner == nullptr) verifier.RaiseExpectedKind(token, KXDB_KINDMASK_COLUMN);
        if (owner != target)
            verifier.RaiseErrorAtToken(token, "Only columns from the table being updated can be assigned a value");
        bind(*item, fieldNo);
    }

    const int columns = UpdateFields.Count();
    const int values = UpdateValues.Count();
    if (columns != values && columns > 0) {
        const TKXDBUpdateField* at = columns > values ? UpdateFields[values] : UpdateFields[columns - 1];
        verifier.RaiseErrorAtToken(*at->ColumnToken, "The number of columns must match match the number of values");
    }
}

void TKXDBQueryManager::VerifyUpdateValues() {
    TKXDBExprVerifier& verifier = StatementManager->Verifier;
    const bool insertSelect = StatementKind == sqlkind::Insert && InsertSource(*this) != nullptr;
    std::function<bool(TKXDBExprToken&)> resolver;
    if (StatementKind == sqlkind::Update) resolver = [this](TKXDBExprToken& c) { return ResolveSourceColumn(c); };
    ResolverScope scope(verifier, resolver);
    for (int i = 0; i < UpdateFields.Count() && i < UpdateValues.Count(); ++i) {
        TKXDBUpdateField& field = *UpdateFields[i];
        TKXDBUpdateValue& value = *UpdateValues[i];
        if (!insertSelect) verifier.Verify(value.Expression, false, true, true);
        verifier.CoerceDateTimeConstant(*field.ColumnToken, *value.Expression);
        verifier.CheckAssignment(*field.ColumnToken, *value.Expression, true, true);
    }
}

// ---- storing values ----------------------------------------------------------------------

namespace {

// Stores an evaluated value into a column of the target's record buffer
// (table field numbering).
void StoreColumnValue(TKXDBQueryManager& qm, TKXDBCursor& cursor, const TKXDBUpdateField& field,
                      const TKXDBUpdateValue& item, std::uint8_t* record, bool update, std::vector<std::uint8_t>& buffer) {
    const TKXDBExprToken& value = *item.Expression;
    const std::int32_t n = field.FieldNo;
    const bool isNull = value.IsNull || !value.Data;
    if (field.ColumnType == kxftBLOB) {
        std::uint32_t size = 0;
        if (isNull && !update) {
            cursor.SetTableFieldData(n, record, nullptr);
            return;
        }
        cursor.OpenBlob(n, record, KXDB_BLOB_OPEN_WRITE, true, false, size);
        if (update) cursor.TruncateBlob(n, record, 0, true);
        if (isNull) return;
        std::string bytes;
        if (value.DataType == et::String || (value.DataType == et::Blob && value.SubType == et::Memo)) {
            bytes = value.StringValue();
        } else {
            const auto length = static_cast<std::size_t>(
                std::clamp<std::int64_t>(value.DataSize, 0, static_cast<std::int64_t>(value.DataCapacity)));
            bytes.assign(reinterpret_cast<const char*>(value.Data.get()), length);
        }
        if (!bytes.empty())
            cursor.PutBlob(n, record, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true);
        return;
    }
    if (isNull) {
        cursor.SetTableFieldData(n, record, nullptr);
        return;
    }
    const std::size_t taken = std::min<std::size_t>(value.DataCapacity, kMaxStoredValue);
    // The statement's buffer serves every value: cleared, never shrunk.
    buffer.assign(std::max<std::size_t>(600, std::size_t{field.ColumnSize} + 1), 0);
    std::memcpy(buffer.data(), value.Data.get(), taken);
    if (value.DataType != field.ColumnType) {
        const auto sourceSize = static_cast<std::uint16_t>(
            std::clamp<std::int64_t>(value.DataSize, 0, static_cast<std::int64_t>(kMaxStoredValue)));
        if (!ConvertFieldValue(value.DataType, sourceSize, value.Scale, field.ColumnType, field.ColumnSize,
                               field.ColumnScale, buffer.data())) {
            // A number the column's integer type cannot hold is the user's
            // value, not an internal fault: the column and its range are named.
            const char* range = field.ColumnType == kxftSmallInt ? "SMALLINT, -32768 to 32767"
                                : field.ColumnType == kxftWord   ? "WORD, 0 to 65535"
                                : field.ColumnType == kxftInteger ? "INTEGER, -2147483648 to 2147483647"
                                                                  : nullptr;
            const bool number = value.DataType == kxftSmallInt || value.DataType == kxftInteger ||
                                value.DataType == kxftWord || value.DataType == kxftLargeInt ||
                                value.DataType == kxftFloat || value.DataType == kxftBCD;
            if (range != nullptr && number)
                qm.RaiseExecError("Value " + item.ClauseText + " is out of range for column " + field.ColumnName +
                                  " (" + range + ")" + (update ? " in UPDATE statement" : " in INSERT statement"));
            qm.RaiseExecError("Internal error: type mismatch between column " + field.ColumnName +
                              " and constant value " + item.ClauseText +
                              (update ? " in UPDATE statement" : " in INSERT statement"));
        }
    }
    cursor.SetTableFieldData(n, record, buffer.data());
}

// A selected column that the target's column takes as it stands in the
// source row: the same type, subtype, size and scale, no BLOB. Its value
// goes to the target's store rules (trailing blanks, letter case) without
// being evaluated and converted first; targetField 0: evaluated.
struct DirectColumn {
    std::int32_t targetField = 0;
    // The target's descriptor of the field (looked up once per statement).
    const TKXDBFieldDescriptor* target = nullptr;
    // The value's null byte in the source row.
    std::uint32_t sourceOffset = 0;
    bool isString = false;
};

// The values of an INSERT ... SELECT that are copied directly, one entry
// per assigned column. A target with computed columns works them out from
// each stored value: it takes the evaluated path.
std::vector<DirectColumn> DirectColumns(TKXDBQueryManager& qm, const TKXDBQueryManager& source, TKXDBCursor& target,
                                        TKXDBCursor& in) {
    std::vector<DirectColumn> columns(static_cast<std::size_t>(qm.UpdateFields.Count()));
    if (!qm.DirectColumnCopy || in.TableManager() == nullptr) return columns;
    const int count = target.GetTableFieldCount();
    for (int k = 1; k <= count; ++k) {
        const TKXDBFieldDescriptor* d = target.GetTableFieldDescByIndex(k);
        if (d != nullptr && d->Computed) return columns;
    }
    for (int i = 0; i < qm.UpdateFields.Count() && i < qm.UpdateValues.Count(); ++i) {
        const TKXDBUpdateField& field = *qm.UpdateFields[i];
        const TKXDBExprToken* value = qm.UpdateValues[i]->Expression;
        if (value == nullptr || value->Kind != KXDB_EXPR_COLUMN || value->QueryManager != &source ||
            value->SourceTable != nullptr)
            continue;
        const TKXDBFieldDescriptor* from = in.TableManager()->FindFieldDesc(value->FieldNo);
        const TKXDBFieldDescriptor* to = target.GetTableFieldDesc(field.FieldNo);
        if (from == nullptr || to == nullptr || to->FieldNo < 0 || to->FieldType == kxftBLOB ||
            from->FieldType != to->FieldType || value->DataType != to->FieldType || from->SubType != to->SubType ||
            from->PhysicalSize != to->PhysicalSize || from->PhysicalScale != to->PhysicalScale ||
            std::size_t{to->PhysicalSize} >= kMaxStoredValue)
            continue;
        columns[static_cast<std::size_t>(i)] = {field.FieldNo, to, from->Offset, to->FieldType == kxftString};
    }
    return columns;
}

// Where every value is copied directly and each is a plain column of the
// source's one table, of the result column's type and size: the columns
// then read from the table's record the walk stands on (no result row is
// built for them) and the table is answered; otherwise nullptr.
TKXDBSourceTable* TableColumns(const TKXDBQueryManager& qm, const TKXDBQueryManager& source, TKXDBCursor& in,
                               std::vector<DirectColumn>& columns) {
    if (source.SourceTables.Count() != 1 || columns.empty() || in.TableManager() == nullptr) return nullptr;
    TKXDBSourceTable* table = source.SourceTables[0];
    if (table->Cursor == nullptr || table->Cursor->TableManager() == nullptr) return nullptr;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].targetField == 0) return nullptr;
        const TKXDBExprToken* value = qm.UpdateValues[static_cast<int>(i)]->Expression;
        const TKXDBResultField* selected = nullptr;
        for (const TKXDBResultField* f : source.ResultFields)
            if (f->ResultFieldNo == value->FieldNo) selected = f;
        const TKXDBExprToken* column = selected != nullptr ? selected->Expression : nullptr;
        if (column == nullptr || column->Kind != KXDB_EXPR_COLUMN || column->SourceTable != table) return nullptr;
        const TKXDBFieldDescriptor* from = table->Cursor->TableManager()->FindFieldDesc(column->FieldNo);
        const TKXDBFieldDescriptor* result = in.TableManager()->FindFieldDesc(value->FieldNo);
        if (from == nullptr || result == nullptr || from->FieldType == kxftBLOB ||
            from->FieldType != result->FieldType || from->SubType != result->SubType ||
            from->PhysicalSize != result->PhysicalSize || from->PhysicalScale != result->PhysicalScale)
            return nullptr;
        columns[i].sourceOffset = from->Offset;
    }
    return table;
}

// Builds a row of the target from the statement's values (their columns
// read through ctx, the direct ones from sourceRow) in record.
void BuildValuesRow(TKXDBQueryManager& qm, TKXDBCursor& cursor, std::uint8_t* record, TKXDBExprEvalContext& ctx,
                    std::vector<std::uint8_t>& buffer, const std::vector<DirectColumn>* direct,
                    const std::uint8_t* sourceRow) {
    cursor.InitRecord(record);
    for (int i = 0; i < qm.UpdateFields.Count(); ++i) {
        if (direct != nullptr && (*direct)[static_cast<std::size_t>(i)].targetField != 0) {
            const DirectColumn& column = (*direct)[static_cast<std::size_t>(i)];
            const std::uint8_t* at = sourceRow + column.sourceOffset;
            // As read for an expression: an empty string is NULL.
            const bool isNull = at[0] == 0 || (column.isString && at[1] == 0);
            cursor.SetTableFieldData(*column.target, record, isNull ? nullptr : at + 1);
            continue;
        }
        TKXDBUpdateValue& value = *qm.UpdateValues[i];
        ExprEvaluate(*value.Expression, ctx);
        StoreColumnValue(qm, cursor, *qm.UpdateFields[i], value, record, false, buffer);
    }
}

// Builds a row of the target as BuildValuesRow does and appends it.
void AppendValuesRow(TKXDBQueryManager& qm, TKXDBCursor& cursor, std::vector<std::uint8_t>& record,
                     TKXDBExprEvalContext& ctx, std::vector<std::uint8_t>& buffer,
                     const std::vector<DirectColumn>* direct = nullptr, const std::uint8_t* sourceRow = nullptr) {
    BuildValuesRow(qm, cursor, record.data(), ctx, buffer, direct, sourceRow);
    cursor.AppendRecord(record.data(), false, true);
    // The row's BLOB handles end with it: left open, the next row's write
    // would hand their chains to the next record as well.
    if (qm.HasBlobColumns) cursor.FreeAllBlobs(true);
}

}  // namespace

// ---- execution ---------------------------------------------------------------------------

bool TKXDBQueryManager::ExecuteDML(TKXDBCursor*& result) {
    const std::uint32_t start = OSTickCount();
    result = nullptr;
    if (!Prepared) PrepareDML();
    RowsAffected = 0;
    WritePlanHeader();
    TKXDBQueryManager* source = InsertSource(*this);
    const bool streamed = source != nullptr && StatementKind == sqlkind::Insert && InsertSourceStreams(*source);
    for (TKXDBQueryManager* sub : SubQueries) {
        if (streamed && sub == source) continue;
        TKXDBCursor* ignored = nullptr;
        if (!sub->ExecuteStatement(ignored)) return false;
        if (sub != source) sub->CollectSubQueryValues();
    }
    ResetExecutionState();
    const bool insertValues = StatementKind == sqlkind::Insert && source == nullptr;
    // Parameter values arrive with each execution: the values are checked
    // against their columns with the types they came with.
    if (StatementManager->ParamCount > 0 && (insertValues || StatementKind == sqlkind::Update))
        VerifyUpdateValues();
    if (!insertValues)
        for (TKXDBSourceTable* t : SourceTables) t->Cursor->Refresh();
    WritePlanTables();
    bool completed = true;
    switch (StatementKind) {
        case sqlkind::Insert:
            if (source)
                completed = ExecuteInsertSelect(streamed);
            else
                ExecuteInsertValues();
            break;
        case sqlkind::Update: completed = ExecuteUpdate(); break;
        case sqlkind::Delete: completed = ExecuteDelete(); break;
        default: RaiseExecError("Internal error: no INSERT, UPDATE or DELETE statement");
    }
    Executed = true;
    const std::uint32_t end = OSTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    WritePlanFooter();
    return completed;
}

void TKXDBQueryManager::ExecuteInsertValues() {
    RowsAffected = 0;
    TKXDBCursor& cursor = *TargetTable()->Cursor;
    std::vector<std::uint8_t> record(cursor.RecordSize());
    TKXDBExprEvalContext ctx;
    ctx.Row = this;
    ctx.LocaleID = LocaleID;
    ctx.TableAccess = TableAccess();
    std::vector<std::uint8_t> buffer;
    try {
        AppendValuesRow(*this, cursor, record, ctx, buffer);
    } catch (...) {
        try {
            cursor.FreeAllBlobs(true);
        } catch (...) {
        }
        throw;
    }
    RowsAffected = 1;
}

namespace {

// Whether a tree calls a function whose value the inserted rows change.
bool ReadsInsertedRows(const TKXDBExprToken* t) {
    if (t == nullptr) return false;
    if (t->Kind == KXDB_EXPR_FUNCTION && (t->Code == ec::LastAutoInc || t->Code == ec::IdentCurrent)) return true;
    if (ReadsInsertedRows(t->Left) || ReadsInsertedRows(t->Right)) return true;
    for (const TKXDBExprToken* a : t->Args)
        if (ReadsInsertedRows(a)) return true;
    return false;
}

}  // namespace

// The source's rows go to the target as the walk builds them when nothing
// needs them all first: no grouping, DISTINCT, ORDER BY, TOP or partners, no
// sub-queries, no BLOB columns (their values live in the result table), no
// function that sees the rows inserted so far, and the target is none of the
// tables the source reads (the walk would meet the rows it inserted).
bool TKXDBQueryManager::InsertSourceStreams(const TKXDBQueryManager& source) const {
    if (source.SetQueries.Count() > 0 || source.SubQueries.Count() > 0 || source.Distinct || source.HasGroupBy ||
        source.SingleGroupedRow || source.HasAggregates || source.HasOrderBy || !source.OrderByColumns.empty() ||
        source.TopCount >= 0 || source.MaxRowCount >= 0 || source.SelectIdentity || source.HasRunSum ||
        source.ResultCursor == nullptr)
        return false;
    if (ReadsInsertedRows(source.WhereCondition)) return false;
    for (const TKXDBResultField* f : source.ResultFields) {
        if (ReadsInsertedRows(f->Expression)) return false;
        const TKXDBFieldDescriptor* d = source.ResultCursor->GetFieldDesc(f->ResultFieldNo);
        if (d == nullptr || d->FieldType == kxftBLOB) return false;
    }
    const TKXDBSourceTable* target = TargetTable();
    if (target == nullptr) return false;
    for (const TKXDBSourceTable* t : source.SourceTables)
        if (CompareTextNoCase(t->TableName, target->TableName) == 0) return false;
    return true;
}

namespace {

// The rows of an INSERT ... SELECT gathered for one run of appends.
class InsertRun {
public:
    // At most this many bytes of rows, and no more rows than kMaxRows.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxRows = 1024;

    explicit InsertRun(std::size_t recordSize)
        : recordSize_(recordSize), capacity_(std::clamp<std::size_t>(kMaxBytes / recordSize, 1, kMaxRows)) {}

    std::size_t Capacity() const { return capacity_; }
    std::size_t Size() const { return size_; }
    // The buffer for the next row; Added() takes it into the run.
    std::uint8_t* Next() {
        if (rows_.size() < (size_ + 1) * recordSize_) rows_.resize((size_ + 1) * recordSize_);
        return rows_.data() + size_ * recordSize_;
    }
    void Added() { ++size_; }
    // Hands the rows over and starts an empty run.
    std::size_t Take() { return std::exchange(size_, 0); }
    std::uint8_t* Row(std::size_t i) { return rows_.data() + i * recordSize_; }

private:
    std::size_t recordSize_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> rows_;
};

}  // namespace

bool TKXDBQueryManager::ExecuteInsertSelect(bool streamed) {
    TKXDBQueryManager& source = *InsertSource(*this);
    TKXDBSourceTable& target = *TargetTable();
    TKXDBCursor& cursor = *target.Cursor;
    TKXDBCursor& in = *source.ResultCursor;
    RowsAffected = 0;
    StatementTransaction transaction(*this, target);
    const std::uint8_t* row = nullptr;
    std::vector<std::uint8_t> record(cursor.RecordSize());
    TKXDBExprEvalContext ctx;
    ctx.Row = this;
    ctx.LocaleID = LocaleID;
    ctx.TableAccess = TableAccess();
    ctx.ColumnReader = [&](const void*, TKXDBExprToken& column) {
        if (column.QueryManager == &source && column.SourceTable == nullptr)
            in.FilterColumnValue(row, column);
        else
            ExprSetNull(column);
    };
    // Streamed, the progress counts the source's driving rows.
    const TKXDBSourceTable* driver = streamed ? source.FirstSourceTable() : nullptr;
    ProgressReporter progress(*this, driver != nullptr && driver->Cursor != nullptr ? driver->Cursor->GetRecordCount()
                                                                                     : in.GetRecordCount());
    const std::vector<DirectColumn> direct = DirectColumns(*this, source, cursor, in);
    const auto copied = std::count_if(direct.begin(), direct.end(), [](const DirectColumn& c) { return c.targetField != 0; });
    // Streamed, columns that all come as they stand from one table's records
    // are read there: the source builds no result rows.
    std::vector<DirectColumn> fromTable = direct;
    TKXDBSourceTable* sourceTable = streamed ? TableColumns(*this, source, in, fromTable) : nullptr;
    if (PlanWanted()) {
        AddPlanLine("Columns copied from the selected rows as they stand: " + std::to_string(copied) + " of " +
                    std::to_string(direct.size()));
        AddPlanLine();
        if (sourceTable != nullptr) {
            AddPlanLine("Columns copied straight from the records of the " + sourceTable->TableName +
                        " table, without result rows");
            AddPlanLine();
        }
    }
    std::vector<std::uint8_t> buffer;
    std::int32_t count = 0;
    std::int64_t read = 0;
    bool cancelled = false;
    const std::vector<DirectColumn>* directColumns = copied > 0 ? &direct : nullptr;

    // In runs, the rows go to the table a run at a time; a run ends at each
    // of the statement's commit points, so that every commit takes the rows
    // the row-by-row path would have written by then.
    const bool inRuns = InsertInRuns && cursor.AppendsInRuns();
    InsertRun run(cursor.RecordSize());
    const std::int32_t interval = DMLCommitInterval();
    auto runLimit = [&] {
        std::size_t limit = run.Capacity();
        if (interval > 0)
            limit = std::min<std::size_t>(limit, static_cast<std::size_t>(interval - count % interval));
        return limit;
    };
    std::size_t limit = runLimit();
    if (inRuns && PlanWanted()) {
        AddPlanLine("Rows inserted in runs of up to " + std::to_string(run.Capacity()) +
                    ": the unique keys of a run checked before it is written, each index's keys entered in key "
                    "order");
        AddPlanLine();
    }
    // Writes the gathered rows; where the run would break a unique key they
    // are appended one by one, which fails at the row that breaks it after
    // the rows before it are written, as without runs.
    auto writeRun = [&] {
        const std::size_t rows = run.Take();
        if (rows == 0) return;
        const bool whole = cursor.AppendRecordRun(run.Row(0), rows);
        for (std::size_t i = 0; i < rows; ++i) {
            if (!whole) cursor.AppendRecord(run.Row(i), false, true);
            ++count;
            transaction.RowDone(count);
        }
        limit = runLimit();
    };
    auto insertRow = [&](const std::uint8_t* sourceRow) {
        row = sourceRow;
        if (!inRuns) {
            AppendValuesRow(*this, cursor, record, ctx, buffer, directColumns, sourceRow);
            ++count;
            transaction.RowDone(count);
            return;
        }
        try {
            BuildValuesRow(*this, cursor, run.Next(), ctx, buffer, directColumns, sourceRow);
        } catch (...) {
            // The rows before this one are written first, as without runs.
            writeRun();
            throw;
        }
        run.Added();
        if (run.Size() >= limit) writeRun();
    };
    try {
        if (streamed) {
            if (sourceTable != nullptr) {
                directColumns = &fromTable;
                source.RowSinkReadsTables = true;
            }
            source.RowSink = [&](std::uint8_t* sourceRow) {
                insertRow(sourceTable != nullptr ? sourceTable->RecordBuffer.data() : sourceRow);
                return !progress.Report(++read);
            };
            struct SinkReset {
                TKXDBQueryManager& q;
                ~SinkReset() {
                    q.RowSink = nullptr;
                    q.RowSinkReadsTables = false;
                }
            } reset{source};
            TKXDBCursor* ignored = nullptr;
            cancelled = !source.ExecuteStatement(ignored);
        } else {
            std::vector<std::uint8_t> buffer(in.RecordSize());
            in.SetToBegin();
            while (in.GetNextRecord(buffer.data()) == 0) {
                ++read;
                if (TKXDBCursor::GetRecordStatus(buffer.data()) == 0) insertRow(buffer.data());
                if (progress.Report(read)) {
                    cancelled = true;
                    break;
                }
            }
        }
        writeRun();
    } catch (...) {
        // Rows gathered before the failure are written as without runs (a
        // failure of that write came first and is the one reported).
        std::exception_ptr error = std::current_exception();
        try {
            writeRun();
        } catch (...) {
            error = std::current_exception();
        }
        try {
            cursor.FreeAllBlobs(true);
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    if (cancelled) {
        transaction.Cancel();
        return false;
    }
    transaction.Finish(count);
    progress.Complete();
    return true;
}

// UPDATE and DELETE choose their rows as a SELECT does: WHERE placed in two
// passes around the join ordering, the plan's scan section, the link filters.
void TKXDBQueryManager::PlaceRowSelection() {
    if (HasWhere) ApplyWhereConditions(1);
    if (HasJoins) ReorderJoins();
    if (HasWhere) ApplyWhereConditions(2);
    WritePlanScan();
    for (TKXDBSourceTable* t : SourceTables) t->InstallJoinFilters();
    // The rows of a single table are chosen by its cursor's filter, which
    // reads the table in large chunks, rather than tested one by one.
    HandPostJoinConditionToFilter();
}

bool TKXDBQueryManager::ExecuteUpdate() {
    TKXDBSourceTable& target = *TargetTable();
    TKXDBCursor& cursor = *target.Cursor;
    PlaceRowSelection();

    StatementTransaction transaction(*this, target);
    ChangeCheckScope changeCheck(*this);
    TKXDBExprEvalContext ctx;
    ctx.Row = this;
    ctx.LocaleID = LocaleID;
    ctx.TableAccess = TableAccess();
    ctx.ColumnReader = ColumnReader();
    ctx.SubQueryFilter = [this](TKXDBExprToken& holder, const TKXDBExprToken& value) {
        return InSubQueryHolds(holder, value);
    };
    ProgressReporter progress(*this, cursor.GetRecordCount());
    std::int64_t visited = 0;
    std::int32_t lastVisited = 0;
    std::int32_t lastUpdated = 0;
    std::int32_t count = 0;
    bool cancelled = false;
    std::uint8_t* record = target.RecordBuffer.data();
    std::vector<std::uint8_t> buffer;
    if (FirstCandidate()) {
        do {
            const std::int32_t recordNo = TKXDBCursor::GetRecordNumber(record);
            if (recordNo != lastVisited) {
                lastVisited = recordNo;
                if (progress.Report(++visited)) {
                    cancelled = true;
                    break;
                }
            }
            if (target.NullRow || !CandidateAccepted()) continue;
            if (!HasJoins && recordNo == lastUpdated) continue;
            const std::uint16_t rc = cursor.GetCurRecord(record, true);
            if (rc != 0) cursor.RaiseError(rc);
            try {
                for (int i = 0; i < UpdateFields.Count(); ++i) {
                    TKXDBUpdateValue& value = *UpdateValues[i];
                    ExprEvaluate(*value.Expression, ctx);
                    StoreColumnValue(*this, cursor, *UpdateFields[i], value, record, true, buffer);
                }
                cursor.ModifyRecord(record, true, false);
                if (HasBlobColumns) cursor.FreeAllBlobs(true);
            } catch (...) {
                try {
                    cursor.CancelRecord();
                    cursor.FreeAllBlobs(true);
                } catch (...) {
                }
                throw;
            }
            cursor.GetCurRecord(record, false);
            lastUpdated = TKXDBCursor::GetRecordNumber(record);
            lastVisited = lastUpdated;
            ++count;
            transaction.RowDone(count);
        } while (NextCandidate());
    }
    if (cancelled) {
        transaction.Cancel();
        return false;
    }
    transaction.Finish(count);
    progress.Complete();
    return true;
}

bool TKXDBQueryManager::ExecuteDelete() {
    TKXDBSourceTable& target = *TargetTable();
    TKXDBCursor& cursor = *target.Cursor;
    PlaceRowSelection();

    StatementTransaction transaction(*this, target);
    ChangeCheckScope changeCheck(*this);
    ProgressReporter progress(*this, cursor.GetRecordCount());
    std::int64_t visited = 0;
    std::int32_t lastVisited = 0;
    std::int32_t lastDeleted = 0;
    std::int32_t count = 0;
    bool cancelled = false;
    std::uint8_t* record = target.RecordBuffer.data();
    bool current = FirstCandidate();
    while (current) {
        const std::int32_t recordNo = TKXDBCursor::GetRecordNumber(record);
        if (recordNo != lastVisited) {
            lastVisited = recordNo;
            if (progress.Report(++visited)) {
                cancelled = true;
                break;
            }
        }
        if (target.NullRow || recordNo == lastDeleted || !CandidateAccepted()) {
            current = NextCandidate();
            continue;
        }
        cursor.DeleteRecord(record, false);
        lastDeleted = recordNo;
        ++count;
        transaction.RowDone(count);
        // The rows joined to the deleted one are no candidates any more: the
        // walk goes on from the target's next row.
        current = &target == FirstSourceTable() ? target.ContinueJoined() : NextCandidate();
    }
    if (cancelled) {
        transaction.Cancel();
        return false;
    }
    transaction.Finish(count);
    progress.Complete();
    return true;
}

}  // namespace kxdb
