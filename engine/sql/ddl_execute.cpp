// Preparation and execution of the definition, maintenance and transaction
// statements (CREATE/ALTER/DROP/RENAME/EMPTY/OPTIMIZE/EXPORT/IMPORT/VERIFY/
// REPAIR/UPGRADE TABLE, CREATE/DROP INDEX, START TRANSACTION, COMMIT and
// ROLLBACK).
//
// Rules:
//   1. Preparation places the target table like an INTO table: the cursor
//      (ResultCursor on ResultDatabase) is created but not opened. CREATE
//      TABLE, CREATE INDEX and ALTER TABLE build their descriptors then.
//   2. Every executor sets the cursor's open mode itself (exclusive unless
//      EXPORT/IMPORT without EXCLUSIVE or the look-up of CREATE INDEX) and
//      closes the cursor again on every path on which it opened it.
//   3. Engine errors pass unchanged. The statement's progress, log and
//      data-lost handlers are relayed to the cursor only while they are set,
//      so that without a data-lost handler nothing is dropped: CREATE UNIQUE
//      INDEX over duplicate keys then fails with KXDB_KEYVIOL and leaves the
//      table as it was.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/sql_literals.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

namespace {

// Closes the cursor when the scope ends (an error of the close itself is
// dropped: the statement's own error matters).
struct CloseOnExit {
    TKXDBCursor& Cursor;
    ~CloseOnExit() {
        try {
            Cursor.CloseCursor();
        } catch (...) {
        }
    }
};

// The text-index parameters given in the statement; none unless STOP WORDS,
// SPACE CHARS or INCLUDE CHARS was written.
struct TextIndexParams {
    std::unique_ptr<TKXDBLocaleStringList> StopWords;
    TKXDBCharSet SpaceChars;
    TKXDBCharSet IncludeChars;
};

TextIndexParams TextIndexParamsOf(const TKXDBQueryManager& q) {
    TextIndexParams p;
    if (q.StopWordsGiven || q.SpaceCharsGiven || q.IncludeCharsGiven) {
        p.StopWords = std::make_unique<TKXDBLocaleStringList>();
        for (const std::string& w : q.StopWords) p.StopWords->Add(w);
        p.SpaceChars = q.SpaceChars;
        p.IncludeChars = q.IncludeChars;
    }
    return p;
}

// The statement's handlers, relayed to the cursor for the call (the caller
// keeps the cursor's own and gives them back afterwards).
void RelayProgress(TKXDBStatementManager& s, TKXDBCursor& c) {
    if (s.OnProgress) c.OnProgress = [&s](int percent) { if (s.OnProgress) s.OnProgress(percent); };
}

void RelayDataLost(TKXDBStatementManager& s, TKXDBCursor& c) {
    if (s.OnDataLost)
        c.OnDataLost = [&s](int cause, const std::string& text, bool& go, bool& stopAsking) {
            if (s.OnDataLost) s.OnDataLost(cause, text, go, stopAsking);
        };
}

void RelayStatus(TKXDBStatementManager& s, TKXDBCursor& c) {
    if (s.OnStatusProgress)
        c.OnStatusProgress = [&s](const std::string& text, int percent) {
            if (s.OnStatusProgress) s.OnStatusProgress(text, percent);
        };
    if (s.OnLog) c.OnLog = [&s](const std::string& text) { if (s.OnLog) s.OnLog(text); };
}

// The column list of EXPORT and IMPORT: the named columns in the order
// given, else every column in field order.
std::vector<TKXDBFieldDescriptor> TransferColumns(const TKXDBQueryManager& q, TKXDBCursor& c) {
    std::vector<TKXDBFieldDescriptor> columns;
    if (q.ColumnNames && !q.ColumnNames->empty()) {
        for (const std::string& name : *q.ColumnNames) columns.push_back(*c.FindFieldDesc(name));
    } else {
        for (std::int32_t p = 1; p <= c.CursorFieldCount(); ++p) columns.push_back(*c.GetFieldDescByIndex(p));
    }
    return columns;
}

}  // namespace

bool TKXDBQueryManager::IsDefinitionKind(std::uint8_t kind) {
    return kind >= sqlkind::CreateTable && kind <= sqlkind::Commit;
}

void TKXDBQueryManager::PrepareDefinition() {
    if (StatementManager->Database == nullptr)
        RaiseExecError(StatementKindName(StatementKind) + " needs an open database");
    switch (StatementKind) {
        case sqlkind::CreateTable: BuildCreateTable(); break;
        case sqlkind::CreateIndex: BuildCreateIndex(); break;
        case sqlkind::AlterTable: BuildAlterTable(); break;
        case sqlkind::StartTransaction:
        case sqlkind::Rollback:
        case sqlkind::Commit: break;
        default: PlaceResultTable(); break;
    }
    Prepared = true;
}

void TKXDBQueryManager::ExecuteDefinition() {
    const std::uint32_t start = OSTickCount();
    RowsAffected = 0;
    if (!Prepared) PrepareDefinition();

    // The table statements work through the target's cursor; its handlers
    // are given back afterwards.
    TKXDBCursor* c = ResultCursor;
    std::unique_ptr<TKXDBKeepCursorEvents> keepEvents;
    if (c) {
        keepEvents = std::make_unique<TKXDBKeepCursorEvents>(*c);
        c->SetExclusive(true);
        c->SetReadOnly(false);
    }

    switch (StatementKind) {
        case sqlkind::CreateTable: ExecuteCreateTable(*c); break;
        case sqlkind::AlterTable: ExecuteAlterTable(*c); break;
        case sqlkind::EmptyTable: ExecuteEmptyTable(*c); break;
        case sqlkind::OptimizeTable: ExecuteOptimizeTable(*c); break;
        case sqlkind::ExportTable:
        case sqlkind::ImportTable: ExecuteTransferTable(*c); break;
        case sqlkind::VerifyTable:
        case sqlkind::RepairTable: ExecuteRepairTable(*c); break;
        case sqlkind::UpgradeTable: ExecuteUpgradeTable(*c); break;
        case sqlkind::DropTable: ExecuteDropTable(*c); break;
        case sqlkind::RenameTable: ExecuteRenameTable(*c); break;
        case sqlkind::CreateIndex: ExecuteCreateIndex(*c); break;
        case sqlkind::DropIndex: ExecuteDropIndex(*c); break;
        case sqlkind::StartTransaction:
        case sqlkind::Rollback:
        case sqlkind::Commit: ExecuteTransactionStatement(); break;
        default: RaiseExecError("Internal error: " + StatementKindName(StatementKind) + " is no definition statement");
    }
    Executed = true;
    const std::uint32_t end = OSTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
}

bool TKXDBQueryManager::TargetTableMissing() const {
    return IfExists && !ResultDatabase->TableExists(ResultTableName, false, false);
}

void TKXDBQueryManager::ExecuteCreateTable(TKXDBCursor& c) {
    if (IfNotExists && ResultDatabase->TableExists(ResultTableName, false, false)) return;
    TextIndexParams text = TextIndexParamsOf(*this);
    TKXDBIndexDescriptorSlots slots = IndexSlots();
    std::vector<TKXDBFieldDescriptor> fields = FieldDescs;
    // Without LAST AUTOINC the counter starts at 0, so that the first row
    // gets 1.
    c.CreateTable(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description, IndexPageSize,
                  BlobBlockSize, LastAutoInc < 0 ? 0 : LastAutoInc, text.StopWords.get(), text.SpaceChars,
                  text.IncludeChars, false, fields, LastIndexSlot, slots, false);
}

void TKXDBQueryManager::ExecuteAlterTable(TKXDBCursor& c) {
    if (!AlterRequired) return;
    TKXDBStatementManager& s = *StatementManager;
    TextIndexParams text = TextIndexParamsOf(*this);
    TKXDBIndexDescriptorSlots slots = IndexSlots();
    std::vector<TKXDBFieldDescriptor> fields = FieldDescs;
    RelayProgress(s, c);
    // Without a handler of the statement's, the values of the columns it
    // drops are given up (that is what DROP asks for); any other loss stops
    // the alter, the table stays as it was and the loss is raised as the
    // engine raises it without a handler.
    int refusedCause = -1;
    std::string refusedContext;
    if (s.OnDataLost) {
        RelayDataLost(s, c);
    } else {
        std::vector<std::string> dropped;
        for (const TKXDBCreateField* item : CreateFields)
            if (item->IsDrop) dropped.push_back(item->ColumnName);
        c.OnDataLost = [&refusedCause, &refusedContext, dropped](int cause, const std::string& context, bool& go,
                                                                 bool&) {
            go = cause == dlFieldDeletion && std::any_of(dropped.begin(), dropped.end(), [&](const std::string& name) {
                     return SameText(name, context);
                 });
            if (!go && refusedCause < 0) {
                refusedCause = cause;
                refusedContext = context;
            }
        };
    }
    c.AlterTable(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description, IndexPageSize,
                 BlobBlockSize, LastAutoInc, text.StopWords.get(), text.SpaceChars, text.IncludeChars, NoBackup,
                 static_cast<bool>(s.OnProgress), true, fields, LastIndexSlot, slots);
    if (refusedCause < 0) return;
    TKXDBErrorItems items = c.ErrorItems();
    if (refusedCause == dlKeyViolation) {
        items.Index = refusedContext;
        RaiseError(KXDB_KEYVIOL, items);
    }
    items.Field = refusedContext;
    RaiseError(KXDB_INVALIDFLDTYPE, items);
}

void TKXDBQueryManager::ExecuteEmptyTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    c.OpenCursor();
    CloseOnExit close{c};
    RowsAffected = c.GetRecordCount();
    c.EmptyTable();
}

void TKXDBQueryManager::ExecuteOptimizeTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    TKXDBStatementManager& s = *StatementManager;
    RelayProgress(s, c);
    RowsAffected = c.OptimizeTable(TargetIndexName, NoBackup, static_cast<bool>(s.OnProgress));
}

void TKXDBQueryManager::ExecuteTransferTable(TKXDBCursor& c) {
    c.SetExclusive(ExportImportExclusive != 0);
    if (TargetTableMissing()) return;
    TKXDBStatementManager& s = *StatementManager;
    c.OpenCursor();
    CloseOnExit close{c};
    RelayProgress(s, c);
    const bool import = StatementKind == sqlkind::ImportTable;
    const std::vector<TKXDBFieldDescriptor> columns =
        import && WithHeaders ? std::vector<TKXDBFieldDescriptor>() : TransferColumns(*this, c);
    const std::uint32_t count =
        import ? c.ImportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalChar, WithHeaders,
                               static_cast<bool>(s.OnProgress))
               : c.ExportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalChar, WithHeaders,
                               static_cast<bool>(s.OnProgress));
    RowsAffected = static_cast<std::int32_t>(count);
}

void TKXDBQueryManager::ExecuteRepairTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    TKXDBStatementManager& s = *StatementManager;
    RelayStatus(s, c);
    c.RepairTable(StatementKind == sqlkind::VerifyTable, false, false, ForceIndexRebuild, static_cast<bool>(s.OnLog),
                  static_cast<bool>(s.OnStatusProgress));
}

void TKXDBQueryManager::ExecuteUpgradeTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    TKXDBStatementManager& s = *StatementManager;
    RelayStatus(s, c);
    c.UpgradeTable(static_cast<bool>(s.OnStatusProgress), static_cast<bool>(s.OnLog));
}

void TKXDBQueryManager::ExecuteDropTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    c.DeleteTable();
}

void TKXDBQueryManager::ExecuteRenameTable(TKXDBCursor& c) {
    if (TargetTableMissing()) return;
    c.RenameTable(NewTableName);
}

void TKXDBQueryManager::ExecuteCreateIndex(TKXDBCursor& c) {
    TKXDBStatementManager& s = *StatementManager;
    const TKXDBIndexDescriptor& index = *IndexDescs[0];
    // A shared look whether the index is there, then the exclusive build.
    c.SetExclusive(false);
    c.OpenCursor();
    bool present = false;
    {
        CloseOnExit close{c};
        for (std::uint8_t i = 0; i <= c.GetSecondaryIndexCount(); ++i)
            if (!c.GetIndexDesc(i).Name.empty() && SameText(c.GetIndexDesc(i).Name, index.Name)) present = true;
    }
    if (IfNotExists && present) return;
    c.SetExclusive(true);
    c.OpenCursor();
    CloseOnExit close{c};
    RelayProgress(s, c);
    RelayDataLost(s, c);
    c.AddSecondaryIndex(index, false, static_cast<bool>(s.OnProgress), static_cast<bool>(s.OnDataLost));
}

void TKXDBQueryManager::ExecuteDropIndex(TKXDBCursor& c) {
    c.OpenCursor();
    CloseOnExit close{c};
    if (SameText(TargetIndexName, "PRIMARY")) {
        if (!(IfExists && c.IsDefaultPrimaryIndex())) c.DeleteIndex(std::string());
        return;
    }
    bool found = false;
    for (std::uint8_t i = 1; i <= c.GetSecondaryIndexCount(); ++i)
        if (SameText(c.GetIndexDesc(i).Name, TargetIndexName)) found = true;
    if (!(IfExists && !found)) c.DeleteIndex(TargetIndexName);
}

void TKXDBQueryManager::ExecuteTransactionStatement() {
    TKXDBDatabaseManager& d = *StatementManager->Database;
    if (StatementKind == sqlkind::StartTransaction) {
        if (d.InTransaction()) RaiseExecError("Transaction already in progress for " + ShownPath(DatabaseName()) + " database");
        d.StartTransaction(false, TransactionTables ? *TransactionTables : std::vector<std::string>());
        return;
    }
    if (!d.InTransaction()) RaiseExecError("No transaction in progress for " + ShownPath(DatabaseName()) + " database");
    if (StatementKind == sqlkind::Rollback)
        d.Rollback();
    else
        d.Commit(CommitFlush, true);
}

void TKXDBQueryManager::CopyResultToTable(const std::string& databaseName, const std::string& tableName) {
    if (ResultCursor == nullptr) RaiseExecError("There is no result to copy into " + tableName);
    TKXDBStatementManager& s = *StatementManager;
    TKXDBKeepCursorEvents keep(*ResultCursor);
    if (s.OnProgress) ResultCursor->OnProgress = [&s](int percent) { if (s.OnProgress) s.OnProgress(percent); };
    ResultCursor->CopyTable(databaseName, tableName, true, false, true);
}

}  // namespace kxdb
