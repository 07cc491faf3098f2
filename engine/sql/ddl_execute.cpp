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
    TKXDBStatementManager& s = *StatementManager;

    // The cursor's handlers for the call, given back afterwards.
    auto relayProgress = [&](TKXDBCursor& c) {
        if (s.OnProgress) c.OnProgress = [&s](int percent) { if (s.OnProgress) s.OnProgress(percent); };
    };
    auto relayDataLost = [&](TKXDBCursor& c) {
        if (s.OnDataLost)
            c.OnDataLost = [&s](int cause, const std::string& text, bool& go, bool& stopAsking) {
                if (s.OnDataLost) s.OnDataLost(cause, text, go, stopAsking);
            };
    };
    auto relayStatus = [&](TKXDBCursor& c) {
        if (s.OnStatusProgress)
            c.OnStatusProgress = [&s](const std::string& text, int percent) {
                if (s.OnStatusProgress) s.OnStatusProgress(text, percent);
            };
        if (s.OnLog) c.OnLog = [&s](const std::string& text) { if (s.OnLog) s.OnLog(text); };
    };
    auto exists = [&] { return ResultDatabase->TableExists(ResultTableName, false, false); };
    auto textIndexParams = [&] {
        TextIndexParams p;
        if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) {
            p.StopWords = std::make_unique<TKXDBLocaleStringList>();
            for (const std::string& w : StopWords) p.StopWords->Add(w);
            p.SpaceChars = SpaceChars;
            p.IncludeChars = IncludeChars;
        }
        return p;
    };
    // The column list of EXPORT and IMPORT: the named columns in the order
    // given, else every column in field order.
    auto transferColumns = [&](TKXDBCursor& c) {
        std::vector<TKXDBFieldDescriptor> columns;
        if (ColumnNames && !ColumnNames->empty()) {
            for (const std::string& name : *ColumnNames) columns.push_back(*c.FindFieldDesc(name));
        } else {
            for (std::int32_t p = 1; p <= c.CursorFieldCount(); ++p) columns.push_back(*c.GetFieldDescByIndex(p));
        }
        return columns;
    };
    auto transactionDatabase = [&]() -> TKXDBDatabaseManager& { return *s.Database; };

    TKXDBCursor* c = ResultCursor;
    std::unique_ptr<TKXDBKeepCursorEvents> keepEvents;
    if (c) {
        keepEvents = std::make_unique<TKXDBKeepCursorEvents>(*c);
        c->SetExclusive(true);
        c->SetReadOnly(false);
    }

    switch (StatementKind) {
        case sqlkind::CreateTable: {
            if (IfNotExists && exists()) break;
            TextIndexParams text = textIndexParams();
            TKXDBIndexDescriptorSlots slots = IndexSlots();
            std::vector<TKXDBFieldDescriptor> fields = FieldDescs;
            // Without LAST AUTOINC the counter starts at 0, so that the first
            // row gets 1.
            c->CreateTable(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description,
                           IndexPageSize, BlobBlockSize, LastAutoInc < 0 ? 0 : LastAutoInc, text.StopWords.get(),
                           text.SpaceChars,
                           text.IncludeChars, false, fields, LastIndexSlot, slots, false);
            break;
        }
        case sqlkind::AlterTable: {
            if (!AlterRequired) break;
            TextIndexParams text = textIndexParams();
            TKXDBIndexDescriptorSlots slots = IndexSlots();
            std::vector<TKXDBFieldDescriptor> fields = FieldDescs;
            relayProgress(*c);
            // Without a handler of the statement's, the values of the
            // columns it drops are given up (that is what DROP asks for);
            // any other loss stops the alter, the table stays as it was and
            // the loss is raised as the engine raises it without a handler.
            int refusedCause = -1;
            std::string refusedContext;
            if (s.OnDataLost) {
                relayDataLost(*c);
            } else {
                std::vector<std::string> dropped;
                for (const TKXDBCreateField* item : CreateFields)
                    if (item->IsDrop) dropped.push_back(item->ColumnName);
                c->OnDataLost = [&refusedCause, &refusedContext, dropped](int cause, const std::string& context,
                                                                          bool& go, bool&) {
                    go = cause == dlFieldDeletion &&
                         std::any_of(dropped.begin(), dropped.end(),
                                     [&](const std::string& name) { return SameText(name, context); });
                    if (!go && refusedCause < 0) {
                        refusedCause = cause;
                        refusedContext = context;
                    }
                };
            }
            c->AlterTable(LocaleID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description,
                          IndexPageSize, BlobBlockSize, LastAutoInc, text.StopWords.get(), text.SpaceChars,
                          text.IncludeChars, NoBackup, static_cast<bool>(s.OnProgress), true, fields,
                          LastIndexSlot, slots);
            if (refusedCause >= 0) {
                TKXDBErrorItems items = c->ErrorItems();
                if (refusedCause == dlKeyViolation) {
                    items.Index = refusedContext;
                    RaiseError(KXDB_KEYVIOL, items);
                }
                items.Field = refusedContext;
                RaiseError(KXDB_INVALIDFLDTYPE, items);
            }
            break;
        }
        case sqlkind::EmptyTable: {
            if (IfExists && !exists()) break;
            c->OpenCursor();
            CloseOnExit close{*c};
            RowsAffected = c->GetRecordCount();
            c->EmptyTable();
            break;
        }
        case sqlkind::OptimizeTable: {
            if (IfExists && !exists()) break;
            relayProgress(*c);
            RowsAffected = c->OptimizeTable(TargetIndexName, NoBackup, static_cast<bool>(s.OnProgress));
            break;
        }
        case sqlkind::ExportTable:
        case sqlkind::ImportTable: {
            c->SetExclusive(ExportImportExclusive != 0);
            if (IfExists && !exists()) break;
            c->OpenCursor();
            CloseOnExit close{*c};
            relayProgress(*c);
            const bool import = StatementKind == sqlkind::ImportTable;
            const std::vector<TKXDBFieldDescriptor> columns =
                import && WithHeaders ? std::vector<TKXDBFieldDescriptor>() : transferColumns(*c);
            const std::uint32_t count =
                import ? c->ImportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalChar, WithHeaders,
                                        static_cast<bool>(s.OnProgress))
                       : c->ExportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalChar, WithHeaders,
                                        static_cast<bool>(s.OnProgress));
            RowsAffected = static_cast<std::int32_t>(count);
            break;
        }
        case sqlkind::VerifyTable:
        case sqlkind::RepairTable: {
            if (IfExists && !exists()) break;
            relayStatus(*c);
            c->RepairTable(StatementKind == sqlkind::VerifyTable, false, false, ForceIndexRebuild,
                           static_cast<bool>(s.OnLog), static_cast<bool>(s.OnStatusProgress));
            break;
        }
        case sqlkind::UpgradeTable: {
            if (IfExists && !exists()) break;
            relayStatus(*c);
            c->UpgradeTable(static_cast<bool>(s.OnStatusProgress), static_cast<bool>(s.OnLog));
            break;
        }
        case sqlkind::DropTable: {
            if (IfExists && !exists()) break;
            c->DeleteTable();
            break;
        }
        case sqlkind::RenameTable: {
            if (IfExists && !exists()) break;
            c->RenameTable(NewTableName);
            break;
        }
        case sqlkind::CreateIndex: {
            const TKXDBIndexDescriptor& index = *IndexDescs[0];
            c->SetExclusive(false);
            c->OpenCursor();
            bool present = false;
            {
                CloseOnExit close{*c};
                for (std::uint8_t i = 0; i <= c->GetSecondaryIndexCount(); ++i)
                    if (!c->GetIndexDesc(i).Name.empty() && SameText(c->GetIndexDesc(i).Name, index.Name))
                        present = true;
            }
            if (IfNotExists && present) break;
            c->SetExclusive(true);
            c->OpenCursor();
            {
                CloseOnExit close{*c};
                relayProgress(*c);
                relayDataLost(*c);
                c->AddSecondaryIndex(index, false, static_cast<bool>(s.OnProgress), static_cast<bool>(s.OnDataLost));
            }
            break;
        }
        case sqlkind::DropIndex: {
            c->OpenCursor();
            CloseOnExit close{*c};
            if (SameText(TargetIndexName, "PRIMARY")) {
                if (!(IfExists && c->IsDefaultPrimaryIndex())) c->DeleteIndex(std::string());
            } else {
                bool found = false;
                for (std::uint8_t i = 1; i <= c->GetSecondaryIndexCount(); ++i)
                    if (SameText(c->GetIndexDesc(i).Name, TargetIndexName)) found = true;
                if (!(IfExists && !found)) c->DeleteIndex(TargetIndexName);
            }
            break;
        }
        case sqlkind::StartTransaction: {
            TKXDBDatabaseManager& d = transactionDatabase();
            if (d.InTransaction())
                RaiseExecError("Transaction already in progress for " + DatabaseName() + " database");
            d.StartTransaction(false, TransactionTables ? *TransactionTables : std::vector<std::string>());
            break;
        }
        case sqlkind::Rollback: {
            TKXDBDatabaseManager& d = transactionDatabase();
            if (!d.InTransaction()) RaiseExecError("No transaction in progress for " + DatabaseName() + " database");
            d.Rollback();
            break;
        }
        case sqlkind::Commit: {
            TKXDBDatabaseManager& d = transactionDatabase();
            if (!d.InTransaction()) RaiseExecError("No transaction in progress for " + DatabaseName() + " database");
            d.Commit(CommitFlush, true);
            break;
        }
        default: RaiseExecError("Internal error: " + StatementKindName(StatementKind) + " is no definition statement");
    }
    Executed = true;
    const std::uint32_t end = OSTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
}

void TKXDBQueryManager::CopyResultToTable(const std::string& databaseName, const std::string& tableName) {
    if (ResultCursor == nullptr) RaiseExecError("There is no result to copy into " + tableName);
    TKXDBStatementManager& s = *StatementManager;
    TKXDBKeepCursorEvents keep(*ResultCursor);
    if (s.OnProgress) ResultCursor->OnProgress = [&s](int percent) { if (s.OnProgress) s.OnProgress(percent); };
    ResultCursor->CopyTable(databaseName, tableName, true, false, true);
}

}  // namespace kxdb
