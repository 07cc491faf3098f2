#include "engine/storage/session/database_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file_registry.h"
#include "engine/base/errors.h"
#include "engine/base/first_error.h"
#include "engine/base/locales.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace {

// Table names are compared trimmed and on their first 60 characters.
std::string TableKey(const std::string& name) {
    std::string key = TrimText(name);
    if (key.size() > KXDB_MAX_TABLE_NAME) key = TrimText(key.substr(0, KXDB_MAX_TABLE_NAME));
    return key;
}

// The name's key: the name itself when it is one already (as the engine's
// own names are), else made in storage.
const std::string& KeyOf(const std::string& name, std::string& storage) {
    const bool key = name.empty() || (name.size() <= KXDB_MAX_TABLE_NAME &&
                                      static_cast<unsigned char>(name.front()) > ' ' &&
                                      static_cast<unsigned char>(name.back()) > ' ');
    if (key) return name;
    storage = TableKey(name);
    return storage;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table as the database manager sees it
// ---------------------------------------------------------------------------

TKXDBDatabaseTable::TKXDBDatabaseTable(TKXDBDatabaseManager& database, const std::string& tableName,
                                       const std::string& displayName)
    : database_(&database), tableName_(TableKey(tableName)), displayName_(displayName) {}

void TKXDBDatabaseTable::SetTableName(const std::string& name) { tableName_ = TableKey(name); }

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TKXDBDatabaseManager::TKXDBDatabaseManager(TKXDBSessionManager& session, const std::string& name,
                                           const std::string& directory)
    : TKXDBSessionDatabase(session, name, directory) {
    if (!IsRemote()) {
        lockManager_ = std::make_unique<TKXDBDatabaseLockManager>(session.EngineManager(), DatabaseName(),
                                                                  Directory(), IsMemoryDatabase());
        // A folder that cannot be written switches locking off, and the
        // database is then used read-only; a folder standing where the lock
        // file belongs refuses the database (11013, naming it).
        lockManager_->OpenLockFile();
        readOnly_ = lockManager_->LockingOff();
        // What a writer killed in a commit over several tables left.
        try {
            RecoverLeftSuperJournals(std::string());
        } catch (const EKXDBEngineError&) {
        }
        // What a rewrite killed inside its file swap left: each such table
        // is the old or the new one again before anybody looks for it.
        if (!readOnly_ && !IsMemoryDatabase()) RecoverTableSwapsInFolder(session.EngineManager(), Directory());
    }
}

TKXDBDatabaseManager::~TKXDBDatabaseManager() {
    try {
        Close(false);
    } catch (...) {
        // The database goes away all the same.
    }
    clearingLists_ = true;
    statements_.Clear();
    cursors_.Clear();
    transactionTables_.Clear();
    keptTables_.clear();
    tableManagers_.Clear();
    clearingLists_ = false;
    lockManager_.reset();
}

TKXDBEngineManager& TKXDBDatabaseManager::EngineManager() const { return SessionManager().EngineManager(); }

bool TKXDBDatabaseManager::IsRemote() const { return SessionManager().IsRemote(); }

void TKXDBDatabaseManager::RemoteRequestUnavailable(const char* request) const {
    RaiseError(KXDB_REMOTEINVREQUEST,
               {.RemoteAddress = SessionManager().GetRemoteName(), .Database = GetDatabaseName(), .Message = request});
}

void TKXDBDatabaseManager::ExchangeRequest(TKXDBRemoteClient& client) const {
    ExchangeRequest(
        client, [this](const std::string& text, int percent) { if (OnProgress) OnProgress(text, percent); },
        [this](const std::string& line) { if (OnLog) OnLog(line); });
}

void TKXDBDatabaseManager::ExchangeRequest(TKXDBRemoteClient& client,
                                           const std::function<void(const std::string&, int)>& progress,
                                           const std::function<void(const std::string&)>& log) const {
    client.ExchangeRequest();
    // Long requests report their progress (kind 4: text and percentage) and
    // log lines (kind 5: text) as callbacks before the reply; they need no
    // answer.
    std::exception_ptr handlerError;
    while (client.GetReplyCode() == KXDB_REMOTECALLBACK) {
        if (!handlerError) {
            try {
                const std::uint16_t kind = client.GetCallbackKind();
                if (kind == KXDB_REMOTE_CALLBACK_PROGRESS) {
                    const std::string text = client.ReadReplyString();
                    const auto percent = client.ReadReplyValue<std::int32_t>();
                    if (progress) progress(text, percent);
                } else if (kind == KXDB_REMOTE_CALLBACK_LOG) {
                    const std::string line = client.ReadReplyString();
                    if (log) log(line);
                }
            } catch (...) {
                handlerError = std::current_exception();
            }
        }
        client.ReceiveReply();
    }
    if (handlerError) {
        // The reply's own error comes first: it says what the server did.
        client.CheckReplyError();
        std::rethrow_exception(handlerError);
    }
}

void TKXDBDatabaseManager::RaiseTableError(std::uint16_t code, const std::string& tableName) const {
    TKXDBErrorItems items;
    items.Database = GetDatabaseName();
    items.Table = tableName;
    RaiseError(code, items);
}

void TKXDBDatabaseManager::Close(bool closeCursors) {
    SetClosing(true);
    try {
        if (!IsRemote() && inTransaction_) Rollback();
        // Whoever opens the database next finds the tables' files as they
        // are then.
        ReleaseKeptTables();
        DropSpareResults();
        if (OnReleaseStatement)
            for (TKXDBBaseObject* statement : statements_)
                if (statement) OnReleaseStatement(*statement);
        if (closeCursors) {
            // Freed last first; a cursor that unregisters itself while it is
            // freed finds the list being cleared.
            clearingLists_ = true;
            try {
                cursors_.Clear();
            } catch (...) {
                clearingLists_ = false;
                throw;
            }
            clearingLists_ = false;
        }
    } catch (...) {
        SetClosing(false);
        throw;
    }
    SetClosing(false);
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void TKXDBDatabaseManager::AddCursor(TKXDBBaseObject* cursor) {
    if (cursor) cursors_.Add(cursor);
}

void TKXDBDatabaseManager::RemoveCursor(TKXDBBaseObject* cursor) {
    // A server engine would tell its client session first; only client
    // engines are built.
    if (clearingLists_) return;
    const int index = cursors_.IndexOf(cursor);
    if (index >= 0) cursors_.Extract(index);
}

void TKXDBDatabaseManager::AddStatement(TKXDBBaseObject* statement) {
    if (statement) statements_.Add(statement);
}

void TKXDBDatabaseManager::RemoveStatement(TKXDBBaseObject* statement) {
    if (clearingLists_) return;
    const int index = statements_.IndexOf(statement);
    if (index >= 0) statements_.Extract(index);
}

TKXDBBaseObject* TKXDBDatabaseManager::FindCursor(std::uint32_t remoteCursorHandle) const {
    // Only remote cursors carry a server handle; a local database has none.
    if (!IsRemote() || remoteCursorHandle == 0) return nullptr;
    for (int i = 0; i < cursors_.Count(); ++i) {
        TKXDBBaseObject* cursor = cursors_.GetItem(i);
        if (cursor != nullptr && cursor->RemoteHandle() == remoteCursorHandle) return cursor;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

std::string TKXDBDatabaseManager::GetDatabaseName() const {
    if (IsRemote() || SessionManager().IsServerSession()) return DatabaseName();
    return RemoveTrailingBackslash(Directory());
}

bool TKXDBDatabaseManager::IsMemoryDatabase() const {
    // The name is given once, at the making.
    if (memoryDatabase_ < 0) memoryDatabase_ = SameText(DatabaseName(), "Memory") ? 1 : 0;
    return memoryDatabase_ != 0;
}

void TKXDBDatabaseManager::GetTableNames(std::vector<std::string>& list) const {
    list.clear();
    if (IsRemote()) {
        TKXDBRemoteClient& client = SessionManager().RemoteClient();
        TKXDBRemoteRequestGuard guard(client);
        client.CheckConnected(true);
        client.SetRequestCode(REQUEST_GETTABLENAMES);
        client.BeginRequest();
        client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
        client.EndRequest();
        ExchangeRequest(client);
        client.CheckReplyError();
        const auto count = client.ReadReplyValue<std::int32_t>();
        // Every name is an item of its own: a count beyond the reply fails on
        // the first missing item, so nothing is reserved up front.
        for (std::int32_t i = 0; i < count; ++i) list.push_back(client.ReadReplyString());
        return;
    }
    TKXDBEngineManager& engine = EngineManager();
    engine.ListFiles(IsMemoryDatabase(), Directory() + "*" + engine.TableDataExtension(), list, false, false);
}

std::string TKXDBDatabaseManager::TempTableNamePrefix() {
    // A thread keeps its id: asked once per thread, not at every statement.
    thread_local const std::string prefix = [] {
        const std::int64_t id = std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(OSCurrentThreadID())));
        return std::to_string(id).substr(0, 5);
    }();
    return prefix;
}

void TKXDBDatabaseManager::SetTableKeptInMemory(const std::string& name, bool value) {
    std::string storage;
    const std::string& key = KeyOf(name, storage);
    if (value)
        keptInMemory_.insert(key);
    else
        keptInMemory_.erase(key);
}

bool TKXDBDatabaseManager::TableKeptInMemory(const std::string& name) const {
    if (keptInMemory_.empty()) return false;
    std::string storage;
    return keptInMemory_.count(KeyOf(name, storage)) > 0 && IsPrivateFolder();
}

bool TKXDBDatabaseManager::IsPrivateFolder() const {
    if (IsRemote()) return false;
    // The database's name and folder never change; the session's private
    // folder may, and the answer is taken again after each change.
    const TKXDBSessionManager& session = SessionManager();
    if (privateFolderVersion_ != session.PrivateDirVersion()) {
        const std::string& own = session.PrivateDir();
        privateFolder_ = !own.empty() && !IsMemoryDatabase() && SameFolderText(Directory(), own);
        privateFolderVersion_ = session.PrivateDirVersion();
    }
    return privateFolder_;
}

std::string TKXDBDatabaseManager::GetTempTableName() const {
    const std::string prefix = TempTableNamePrefix();
    const std::string& extension = EngineManager().TableDataExtension();
    for (std::uint64_t i = 0;; ++i) {
        std::string candidate = prefix + std::to_string(i) + extension;
        if (!TableExists(candidate, false, true)) return candidate;
    }
}

std::string TKXDBDatabaseManager::TableFileName(const std::string& name, bool temporary, int which) const {
    const TKXDBEngineManager& engine = EngineManager();
    const std::string& dataExt = temporary ? engine.TableDataTempExtension() : engine.TableDataExtension();
    std::string ext;
    switch (which) {
        case KXDB_TABLE_INDEX_FILE:
            ext = temporary ? engine.TableIndexTempExtension() : engine.TableIndexExtension();
            break;
        case KXDB_TABLE_BLOB_FILE:
            ext = temporary ? engine.TableBlobTempExtension() : engine.TableBlobExtension();
            break;
        default:
            ext = dataExt;
            break;
    }
    return Directory() + MakeTableFileName(name, dataExt, ext);
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

bool TKXDBDatabaseManager::FindTableManager(const std::string& name, int& position) const {
    std::string storage;
    const std::string& key = KeyOf(name, storage);
    int low = 0;
    int high = tableManagers_.Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareTextNoCase(tableManagers_.GetItem(mid)->TableName(), key);
        if (c < 0) {
            low = mid + 1;
        } else if (c > 0) {
            high = mid - 1;
        } else {
            position = mid;
            return true;
        }
    }
    position = low;
    return false;
}

std::unique_ptr<TKXDBDatabaseTable> TKXDBDatabaseManager::NewTableManager(const std::string& name,
                                                                          const std::string& displayName) {
    // Wiring faults of the program (no storage layer installed), not
    // conditions a caller meets at run time.
    if (!TableManagerFactory) throw std::logic_error("no table manager available to open a table");
    std::unique_ptr<TKXDBDatabaseTable> table = TableManagerFactory(*this, name, displayName);
    if (!table) throw std::logic_error("the table manager factory made no table manager");
    return table;
}

namespace {
std::atomic<bool> reuseResultTables{true};
std::atomic<bool> keepSpareFiles{true};
}  // namespace

void TKXDBDatabaseManager::SetKeepSpareFilesByDefault(bool on) { keepSpareFiles = on; }
bool TKXDBDatabaseManager::KeepSpareFilesByDefault() { return keepSpareFiles; }

void TKXDBDatabaseManager::SetReuseResultTablesByDefault(bool on) { reuseResultTables = on; }
bool TKXDBDatabaseManager::ReuseResultTablesByDefault() { return reuseResultTables; }

std::string TKXDBDatabaseManager::TakeSpareResult() {
    while (!spareResults_.empty()) {
        std::string name = std::move(spareResults_.back());
        spareResults_.pop_back();
        int position = 0;
        if (!FindTableManager(name, position)) continue;
        const TKXDBDatabaseTable* table = tableManagers_.GetItem(position);
        // Opened by name meanwhile: left to whoever has it (it is dropped
        // at the database's close).
        if (!table->SpareResult() || table->OpenCount() > 0 || table->InTransaction()) continue;
        return name;
    }
    return std::string();
}

void TKXDBDatabaseManager::DropSpareResults() {
    spareResults_.clear();
    // A spare taken for a result whose creation never came is dropped too.
    for (int i = tableManagers_.Count() - 1; i >= 0; --i) {
        if (i >= tableManagers_.Count()) continue;
        TKXDBDatabaseTable* table = tableManagers_.GetItem(i);
        if (table->SpareResult() && table->OpenCount() == 0 && !table->InTransaction()) RemoveTableManager(table);
    }
}

void TKXDBDatabaseManager::RemoveTableManager(TKXDBDatabaseTable* table) {
    if (table->SpareResult()) {
        // A spare result's files go with its table manager.
        table->SetSpareResult(false);
        const std::string name = table->TableName();
        spareResults_.erase(std::remove_if(spareResults_.begin(), spareResults_.end(),
                                           [&](const std::string& n) { return CompareTextNoCase(n, name) == 0; }),
                            spareResults_.end());
        try {
            table->DeleteFiles();
        } catch (...) {
            // What cannot be deleted stays behind as any left file does.
        }
        SetTableKeptInMemory(name, false);
    }
    // The transaction list does not own its tables, but must not keep a
    // pointer to a freed one.
    const int inTrans = transactionTables_.IndexOf(table);
    if (inTrans >= 0) transactionTables_.Extract(inTrans);
    keptTables_.erase(std::remove(keptTables_.begin(), keptTables_.end(), table), keptTables_.end());
    const int index = tableManagers_.IndexOf(table);
    if (index >= 0) tableManagers_.Delete(index);
}

bool TKXDBDatabaseManager::KeepsFilesOpen(const TKXDBDatabaseTable& table) const {
    return KeepTablesOpen() || table.KeptAfterUse();
}

void TKXDBDatabaseManager::KeepTableAfterUse(TKXDBDatabaseTable* table) {
    if (table == nullptr || table->Exclusive() || table->Temporary() || IsRemote() || IsMemoryDatabase() ||
        IsPrivateFolder())
        return;
    keptTables_.erase(std::remove(keptTables_.begin(), keptTables_.end(), table), keptTables_.end());
    keptTables_.push_back(table);
    table->SetKeptAfterUse(true);
    // Past the limit the table used longest ago goes: closed for good when
    // nothing has it open, else at its last close.
    while (keptTables_.size() > KXDB_MAX_KEPT_TABLES) ForgetKeptTable(keptTables_.front());
}

void TKXDBDatabaseManager::ForgetKeptTable(TKXDBDatabaseTable* table) {
    ReleaseKeptTable(table);
    if (table->OpenCount() == 0 && !table->InTransaction() && !KeepTablesOpen()) RemoveTableManager(table);
}

void TKXDBDatabaseManager::ReleaseKeptTables() {
    // Each table leaves the list before its files close: a close that fails
    // still ends its keeping, and the others close all the same.
    TKXDBFirstError errors;
    while (!keptTables_.empty()) {
        TKXDBDatabaseTable* table = keptTables_.back();
        errors.Try([&] { ForgetKeptTable(table); });
    }
    errors.Rethrow();
}

void TKXDBDatabaseManager::ReleaseKeptTable(TKXDBDatabaseTable* table) {
    keptTables_.erase(std::remove(keptTables_.begin(), keptTables_.end(), table), keptTables_.end());
    if (!table->KeptAfterUse()) return;
    table->SetKeptAfterUse(false);
    // The files close unless a cursor or a transaction still holds them.
    if (table->OpenCount() == 0 && !KeepTablesOpen()) table->Close(true, true);
}

TKXDBDatabaseTable* TKXDBDatabaseManager::OpenTable(const std::string& name, const std::string& displayName,
                                                    bool exclusive, bool temporary, bool resultSet,
                                                    bool sourceScan, bool uncounted, bool readDescriptors) {
    int position = 0;
    TKXDBDatabaseTable* table = nullptr;
    if (FindTableManager(name, position)) {
        table = tableManagers_.GetItem(position);
        if (uncounted) return table;
        // A table kept after use gives way to an exclusive open, and is
        // opened afresh when its files changed under it.
        if (table->KeptAfterUse() && table->OpenCount() == 0 && !table->InTransaction() &&
            (exclusive || !table->FilesUnchanged()))
            ReleaseKeptTable(table);
        if (table->OpenCount() > 0 || table->InTransaction() || KeepsFilesOpen(*table)) {
            // Files open already: an exclusive open on either side conflicts,
            // except with a table that only a transaction holds.
            if ((table->Exclusive() || exclusive) && (table->OpenCount() > 0 || !table->InTransaction()))
                RaiseTableError(KXDB_OSEACCES, table->GetDisplayName());
            table->Open(false, readDescriptors);
        } else {
            table->SetExclusive(exclusive);
            table->SetTemporary(temporary);
            table->Open(false, readDescriptors);
            if (inTransaction_ && !restrictedTransaction_ && !resultSet && !table->InTransaction())
                table->StartTransaction();
        }
    } else {
        std::unique_ptr<TKXDBDatabaseTable> created = NewTableManager(name, displayName);
        created->SetExclusive(exclusive);
        created->SetTemporary(temporary);
        created->SetReadOnly(readOnly_);
        // A failed open frees the new table manager and passes the error on.
        created->Open(uncounted, readDescriptors);
        if (inTransaction_ && !restrictedTransaction_ && !resultSet) {
            try {
                created->StartTransaction();
            } catch (...) {
                try {
                    created->Close(true, uncounted);
                } catch (...) {
                }
                throw;
            }
        }
        table = created.get();
        tableManagers_.Insert(position, created.release());
    }
    if (resultSet == sourceScan) table->IncUseCount();
    return table;
}

void TKXDBDatabaseManager::CloseTable(TKXDBDatabaseTable* table, bool final, bool resultSet, bool sourceScan,
                                      bool filesOnly) {
    if (table == nullptr || tableManagers_.IndexOf(table) < 0)
        RaiseTableError(KXDB_OSENOENT, table ? table->GetDisplayName() : std::string());
    if (filesOnly) {
        table->Close(final, true);
        if (table->OpenCount() == 0 && !table->InTransaction()) RemoveTableManager(table);
        return;
    }
    if (table->OpenCount() > 0) table->Close(final, false);
    if (table->OpenCount() == 0 && !table->InTransaction() && (!KeepsFilesOpen(*table) || table->Exclusive())) {
        if (table->SpareResult() && SpareResultRoom()) {
            // Kept, its files closed, for the next result.
            spareResults_.push_back(table->TableName());
            if (resultSet == sourceScan) table->DecUseCount();
            return;
        }
        RemoveTableManager(table);
    } else if (resultSet == sourceScan) {
        table->DecUseCount();
    }
}

TKXDBDatabaseTable* TKXDBDatabaseManager::CreateTableManager(const std::string& name, bool exclusive,
                                                             bool temporary,
                                                             const TKXDBCreateTableFiles& createFiles,
                                                             bool overwrite) {
    CheckWritable(name);
    int position = 0;
    const bool registered = FindTableManager(name, position);
    if (registered) {
        TKXDBDatabaseTable* table = tableManagers_.GetItem(position);
        if (table->OpenCount() > 0 || table->InTransaction())
            RaiseTableError(KXDB_OSEACCES, table->GetDisplayName());
    }
    if (!overwrite && TableExists(name, false, temporary)) RaiseTableError(KXDB_TABLEEXISTS, name);
    // Another process may make the table between the check above and the
    // creation of its files: without overwrite its data file is created
    // only if it is still new, and the loser is told the table exists.
    const auto create = [&](TKXDBDatabaseTable& table) {
        if (!createFiles) return;
        table.SetCreateMustBeNew(!overwrite);
        try {
            createFiles(table);
        } catch (const EKXDBEngineError&) {
            table.SetCreateMustBeNew(false);
            if (!overwrite && TableExists(name, false, temporary)) RaiseTableError(KXDB_TABLEEXISTS, name);
            throw;
        }
        table.SetCreateMustBeNew(false);
    };
    if (registered) {
        TKXDBDatabaseTable* table = tableManagers_.GetItem(position);
        // New files replace the kept ones (a spare result's, too).
        ReleaseKeptTable(table);
        table->SetSpareResult(false);
        table->SetExclusive(exclusive);
        table->SetTemporary(temporary);
        create(*table);
        return table;
    }
    std::unique_ptr<TKXDBDatabaseTable> created = NewTableManager(name, std::string());
    created->SetExclusive(exclusive);
    created->SetTemporary(temporary);
    created->SetReadOnly(readOnly_);
    create(*created);
    TKXDBDatabaseTable* table = created.get();
    tableManagers_.Insert(position, created.release());
    return table;
}

TKXDBDatabaseTable* TKXDBDatabaseManager::PrepareFileChange(const std::string& name) {
    int position = 0;
    if (!FindTableManager(name, position)) return nullptr;
    TKXDBDatabaseTable* table = tableManagers_.GetItem(position);
    if (table->OpenCount() > 0)
        RaiseTableError(KXDB_OSEACCES, table->GetDisplayName());
    ReleaseKeptTable(table);
    if (KeepTablesOpen()) {
        // The files of a kept table are still open: close them for good.
        SetKeepTablesOpen(false);
        try {
            table->Close(true, true);
        } catch (...) {
            SetKeepTablesOpen(true);
            throw;
        }
        SetKeepTablesOpen(true);
    }
    return table;
}

void TKXDBDatabaseManager::DeleteTable(const std::string& name) {
    CheckWritable(name);
    if (TKXDBDatabaseTable* table = PrepareFileChange(name)) {
        table->DeleteFiles();
        RemoveTableManager(table);
        return;
    }
    std::unique_ptr<TKXDBDatabaseTable> temporary = NewTableManager(name, std::string());
    temporary->DeleteFiles();
}

void TKXDBDatabaseManager::RenameTable(const std::string& oldName, TKXDBDatabaseManager& target, bool toBackup,
                                       const std::string& newName) {
    CheckWritable(oldName);
    if (TKXDBDatabaseTable* table = PrepareFileChange(oldName)) {
        table->RenameFiles(target, newName, toBackup);
        // Re-filed under the new name at its sorted position.
        tableManagers_.Extract(tableManagers_.IndexOf(table));
        table->SetTableName(newName);
        int position = 0;
        FindTableManager(newName, position);
        tableManagers_.Insert(position, table);
        return;
    }
    std::unique_ptr<TKXDBDatabaseTable> temporary = NewTableManager(oldName, std::string());
    temporary->RenameFiles(target, newName, toBackup);
}

bool TKXDBDatabaseManager::TableExists(const std::string& name, bool openOnly, bool temporary) const {
    const TKXDBEngineManager& engine = EngineManager();
    const std::string& dataExt = temporary ? engine.TableDataTempExtension() : engine.TableDataExtension();
    const std::string tableName = TableKey(TableNameFromFileName(name, dataExt));
    int position = 0;
    if (FindTableManager(tableName, position)) return true;
    if (openOnly) return false;
    if (IsRemote()) {
        TKXDBRemoteClient& client = SessionManager().RemoteClient();
        TKXDBRemoteRequestGuard guard(client);
        client.CheckConnected(true);
        client.SetRequestCode(REQUEST_TABLEEXISTS);
        client.BeginRequest();
        client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
        client.WriteRequestString(name);
        client.EndRequest();
        ExchangeRequest(client);
        client.CheckReplyError();
        return client.ReadReplyBool();
    }
    // The files of a table kept in memory are known to the registry alone.
    if (TableKeptInMemory(tableName))
        return EngineManager().FileRegistered(TableFileName(tableName, temporary, KXDB_TABLE_DATA_FILE), false);
    const std::string dataName = TableFileName(tableName, temporary, KXDB_TABLE_DATA_FILE);
    if (EngineManager().FileExists(dataName, IsMemoryDatabase())) return true;
    // A rewrite killed inside its file swap may have its files under other
    // names: put right, the table is there again.
    if (IsMemoryDatabase() || temporary || !EngineManager().FileExists(SwapJournalFileName(dataName), false))
        return false;
    try {
        RecoverTableSwap(EngineManager(), dataName);
    } catch (const EKXDBEngineError&) {
        SetPendingOSErrorCode(0);
    }
    return EngineManager().FileExists(dataName, false);
}

void TKXDBDatabaseManager::CheckWritable(const std::string& tableName) const {
    if (readOnly_) RaiseTableError(KXDB_OSEACCES, tableName);
}

void TKXDBDatabaseManager::CloseUnusedTables() {
    // Tables kept open without cursors are closed for good as well: the
    // keep-tables-open setting is off for these closes and restored after,
    // also on failure.
    const bool keep = KeepTablesOpen();
    SetKeepTablesOpen(false);
    try {
        for (int i = tableManagers_.Count() - 1; i >= 0; --i) {
            if (i >= tableManagers_.Count()) continue;
            TKXDBDatabaseTable* table = tableManagers_.GetItem(i);
            if (table->OpenCount() == 0) CloseTable(table, true, false, false, true);
        }
    } catch (...) {
        SetKeepTablesOpen(keep);
        throw;
    }
    SetKeepTablesOpen(keep);
}

// Transactions are in transactions.cpp.

// ---------------------------------------------------------------------------

void InstallDatabaseManagerFactory(TKXDBSessionManager& session) {
    session.DatabaseFactory = [](TKXDBSessionManager& s, const std::string& name,
                                 const std::string& directory) -> std::unique_ptr<TKXDBSessionDatabase> {
        return std::make_unique<TKXDBDatabaseManager>(s, name, directory);
    };
}

}  // namespace kxdb
