// Transactions of a database manager and the part each table manager plays
// in them.
//
// A transaction's changes live only in the tables' buffer caches: inside a
// transaction FlushBuffers merely flags the headers, and the caches never
// write dirty units to make room. Commit writes the caches out, rollback
// drops them and re-reads the headers. The transaction bytes of the lock file
// keep every other session's writers out while the transaction runs:
//
//   unrestricted  the database holds all transaction bytes (TransLockAll);
//                 commit takes all table regions at once, so no reader sees
//                 half of it;
//   restricted    each listed table holds its own transaction byte, taken in
//                 ascending slot order so two restricted transactions never
//                 wait on each other crosswise; each table commits under its
//                 own write lock.
//
// Record and table releases made inside a transaction are deferred by the
// lock state (locks.h) and carried out when the table leaves it.
//
// A commit that writes more than one table is all or nothing through a
// super journal (table_journal.h): the tables it writes are write-locked
// first, the super journal naming their journals is written (and flushed
// when the commit flushes), every table writes with its journal naming it,
// then the super journal is deleted: that is the commit point. Only then
// are the table journals given up and the locks released. A commit that
// writes one table keeps the plain path of its own journal.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/first_error.h"
#include "engine/storage/core/hooks.h"
#include "engine/base/locales.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/files/table_journal.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

// Servers from this version on take the table list of a restricted start.
constexpr std::int64_t kServerVersionTransactionTables = 40600;

// A table name as the table manager list files it: no directory, no data
// extension, trimmed and cut to the longest table name.
std::string TransactionTableKey(const std::string& name, const std::string& dataExtension) {
    std::string key = TrimText(TableNameFromFileName(name, dataExtension));
    if (key.size() > KXDB_MAX_TABLE_NAME) key = TrimText(key.substr(0, KXDB_MAX_TABLE_NAME));
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Database manager
// ---------------------------------------------------------------------------

void TKXDBDatabaseManager::CallTransactionTrigger(std::uint8_t kind, const std::vector<std::string>* tables) {
    TKXDBTransactionCall call;
    call.Kind = static_cast<TKXDBTransactionKind>(kind);
    call.Session = &SessionManager();
    call.Tables = tables;
    call.Database = this;
    // Switches the session to local mode around the call.
    EngineManager().DoTransactionTrigger(call);
}

void TKXDBDatabaseManager::SendTransactionRequest(std::uint16_t code, const std::vector<std::string>* tables,
                                                  bool endTransaction, bool forceFlush) {
    TKXDBRemoteClient& client = SessionManager().RemoteClient();
    TKXDBRemoteRequestGuard guard(client);
    client.CheckConnected(true);
    client.SetRequestCode(code);
    client.BeginRequest();
    client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
    if (code == REQUEST_STARTTRANS) {
        if (client.ServerVersion() >= kServerVersionTransactionTables) {
            const std::vector<std::string> none;
            const std::vector<std::string>& list = tables ? *tables : none;
            client.WriteRequestValue<std::int32_t>(static_cast<std::int32_t>(list.size()));
            for (const std::string& name : list) client.WriteRequestString(name);
        }
    } else if (code == REQUEST_COMMITTRANS) {
        client.WriteRequestBool(endTransaction);
        client.WriteRequestBool(forceFlush);
    }
    client.EndRequest();
    client.ExchangeRequest();
    client.CheckReplyError();
}

void TKXDBDatabaseManager::LeaveTransaction(const std::vector<TKXDBDatabaseTable*>& tables) {
    // Used after a failed start: every table that may have joined leaves
    // again (a table outside the transaction does nothing), last first.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        try {
            (*it)->Rollback();
        } catch (...) {
            // The start's own error is the one to report.
        }
    }
}

void TKXDBDatabaseManager::StartTransaction(bool server, const std::vector<std::string>& tables) {
    if (readOnly_ || inTransaction_) return;
    const bool remote = IsRemote();
    if (remote && !server) SendTransactionRequest(REQUEST_STARTTRANS, &tables, false, false);

    if (!tables.empty()) {
        restrictedTransaction_ = true;
        transactionTables_.Clear();
        std::vector<TKXDBDatabaseTable*> joined;
        try {
            const std::string& dataExtension = EngineManager().TableDataExtension();
            std::vector<std::string> keys;
            keys.reserve(tables.size());
            for (const std::string& name : tables) keys.push_back(TransactionTableKey(name, dataExtension));
            // Listed tables that are not open yet are opened uncounted (under
            // their table name, a file name's extension dropped): their files
            // stay open for the transaction without any cursor.
            for (const std::string& key : keys)
                if (!TableExists(key, true, false)) OpenTable(key, std::string(), false, false, false, false, true, true);
            for (TKXDBDatabaseTable* table : tableManagers_) {
                const bool listed = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
                    return CompareTextNoCase(table->TableName(), key) == 0;
                });
                if (listed) joined.push_back(table);
            }
            // Ascending slot order, tables without a slot first; equal
            // numbers keep the list order.
            std::stable_sort(joined.begin(), joined.end(), [](TKXDBDatabaseTable* a, TKXDBDatabaseTable* b) {
                return a->TransactionOrder() < b->TransactionOrder();
            });
            for (TKXDBDatabaseTable* table : joined) transactionTables_.Add(table);
            for (TKXDBDatabaseTable* table : joined) table->StartTransaction();
            inTransaction_ = true;
            CallTransactionTrigger(tkStart, &tables);
        } catch (...) {
            LeaveTransaction(joined);
            transactionTables_.Clear();
            inTransaction_ = false;
            restrictedTransaction_ = false;
            // Tables opened for the transaction alone are closed again.
            try {
                CloseUnusedTables();
            } catch (...) {
            }
            throw;
        }
        return;
    }

    restrictedTransaction_ = false;
    transactionTables_.Clear();
    TKXDBDatabaseLockManager* locks = remote ? nullptr : lockManager_.get();
    if (locks) locks->TransLockAll();
    std::vector<TKXDBDatabaseTable*> joined;
    try {
        for (TKXDBDatabaseTable* table : tableManagers_) joined.push_back(table);
        for (TKXDBDatabaseTable* table : joined) table->StartTransaction();
        inTransaction_ = true;
        CallTransactionTrigger(tkStart, nullptr);
    } catch (...) {
        LeaveTransaction(joined);
        if (locks) {
            try {
                locks->TransUnlockAll();
            } catch (...) {
            }
        }
        inTransaction_ = false;
        throw;
    }
}

void TKXDBDatabaseManager::Commit(bool forceFlush, bool endTransaction, bool server) {
    if (readOnly_ || !inTransaction_) return;
    const bool remote = IsRemote();
    if (remote && !server) SendTransactionRequest(REQUEST_COMMITTRANS, nullptr, endTransaction, forceFlush);

    // The tables in commit order (last first).
    std::vector<TKXDBDatabaseTable*> order;
    std::vector<TKXDBDatabaseTable*> writers;
    if (!remote) {
        TKXDBObjectList<TKXDBDatabaseTable>& list = restrictedTransaction_ ? transactionTables_ : tableManagers_;
        for (int i = list.Count() - 1; i >= 0; --i) {
            TKXDBDatabaseTable* table = list.GetItem(i);
            order.push_back(table);
            if (table->InTransaction() && table->HasWriteOut()) writers.push_back(table);
        }
    }
    if (writers.size() >= 2) {
        CommitGroup(order, writers, forceFlush, endTransaction);
    } else if (restrictedTransaction_) {
        // Last first; a failure stops here and leaves the rest (and the
        // failed table) inside the transaction with their changes cached.
        for (int i = transactionTables_.Count() - 1; i >= 0; --i)
            transactionTables_.GetItem(i)->Commit(forceFlush, endTransaction);
    } else {
        TKXDBDatabaseLockManager* locks = remote ? nullptr : lockManager_.get();
        // No reader may see half of the commit: every table region is held
        // while the tables write.
        if (locks) locks->WriteLockAll();
        TKXDBFirstError errors;
        errors.Try([&] {
            for (int i = tableManagers_.Count() - 1; i >= 0; --i)
                tableManagers_.GetItem(i)->Commit(forceFlush, endTransaction);
        });
        if (locks) errors.Try([&] { locks->WriteUnlockAll(); });
        errors.Rethrow();
        if (endTransaction && locks) locks->TransUnlockAll();
    }
    if (!endTransaction) return;
    inTransaction_ = false;
    restrictedTransaction_ = false;
    transactionTables_.Clear();
    CallTransactionTrigger(tkCommit, nullptr);
    CloseUnusedTables();
}

void TKXDBDatabaseManager::CommitGroup(const std::vector<TKXDBDatabaseTable*>& order,
                                       const std::vector<TKXDBDatabaseTable*>& writers, bool forceFlush,
                                       bool endTransaction) {
    TKXDBEngineManager& engine = EngineManager();
    const bool sync = forceFlush || SessionManager().ForceBufferFlush();
    TKXDBDatabaseLockManager* locks = restrictedTransaction_ ? nullptr : lockManager_.get();
    // No reader may see half of the commit: an unrestricted one holds every
    // table region, a restricted one the regions of the tables it writes,
    // taken in ascending slot order (writers is in descending order).
    if (locks) locks->WriteLockAll();
    std::vector<TKXDBDatabaseTable*> joined;
    std::string super;
    bool written = false;
    bool committed = false;
    TKXDBFirstError errors;
    errors.Try([&] {
        std::vector<std::string> journals;
        for (TKXDBDatabaseTable* table : writers) journals.push_back(table->WriteOutJournalName());
        // The name is drawn first; every table's journal header carries it.
        for (auto it = writers.rbegin(); it != writers.rend(); ++it) {
            joined.push_back(*it);
            (*it)->BeginGroupCommit(std::string());
        }
        // Written (and flushed when the commit flushes) before any table
        // journal names it.
        super = TKXDBSuperJournal::Create(engine, Directory(), journals, sync);
        for (TKXDBDatabaseTable* table : joined) table->BeginGroupCommit(super);
        written = true;
        for (TKXDBDatabaseTable* table : order) table->Commit(forceFlush, endTransaction);
        // The commit point: every table is written (and on disk when the
        // commit flushes) and named by nothing that rolls it back any more.
        committed = TKXDBSuperJournal::Remove(engine, super, sync);
        if (!committed) RaiseError(KXDB_WRITEERR, {.Database = GetDatabaseName(), .Table = super});
    });
    bool rolledBack = true;
    for (TKXDBDatabaseTable* table : joined)
        errors.Try([&] { rolledBack = table->EndGroupCommit(committed, written, endTransaction) && rolledBack; });
    if (!committed && !super.empty() && rolledBack) {
        // Everything is rolled back: the super journal means nothing now.
        // (A table that could not be rolled back keeps it: its next open
        // rolls back with it.)
        errors.Try([&] { TKXDBSuperJournal::Remove(engine, super, sync); });
    }
    if (locks) errors.Try([&] { locks->WriteUnlockAll(); });
    errors.Rethrow();
    if (endTransaction && locks) locks->TransUnlockAll();
}

void TKXDBDatabaseManager::RecoverSuperJournal(const std::string& superJournal) {
    TKXDBEngineManager& engine = EngineManager();
    if (!engine.FileExists(superJournal, false)) return;
    const std::string& journalExtension = KXDB_JOURNAL_EXTENSION;
    std::vector<std::string> journals;
    if (!TKXDBSuperJournal::ReadList(engine, superJournal, journals)) {
        // Damaged: every journal of the folder may be one of it.
        std::vector<std::string> parts;
        engine.ListFiles(false, Directory() + "*" + journalExtension, parts, true, false);
        for (const std::string& part : parts) journals.push_back(Directory() + part);
    }
    TKXDBDatabaseLockManager* lockManager = lockManager_.get();
    const bool lockable = lockManager != nullptr && !lockManager->LockingOff();
    const std::string& dataExtension = engine.TableDataExtension();
    bool left = false;
    for (const std::string& journal : journals) {
        if (journal.size() <= journalExtension.size()) continue;
        const std::string dataName = journal.substr(0, journal.size() - journalExtension.size());
        const std::string table = TableNameFromFileName(dataName, dataExtension);
        // The writer holds every table of its commit from before the super
        // journal is written until it is deleted: whoever gets one of their
        // write locks while it exists knows that the writer is gone.
        TKXDBTableLockManager* other = nullptr;
        bool took = false;
        if (lockable) {
            other = lockManager->GetTableLock(table);
            if (!other->WriteLocked()) {
                if (other->ReadLocked() ||
                    !lockManager->ExclusiveLock(0, TKXDBEngineManager::LockRegionSize, other->TableRegionStart())) {
                    left = true;
                    continue;
                }
                took = true;
            }
        }
        TKXDBFirstError errors;
        errors.Try([&] {
            if (!TKXDBSuperJournal::NamedBy(engine, journal, superJournal)) return;
            const std::string names[TKXDBTableJournal::FileCount] = {
                dataName, TableFileName(table, false, KXDB_TABLE_INDEX_FILE),
                TableFileName(table, false, KXDB_TABLE_BLOB_FILE)};
            if (TKXDBTableJournal::Recover(engine, dataName, names, false) ==
                TKXDBTableJournal::TRecovery::NeedsWriteAccess)
                left = true;
        });
        if (took)
            errors.Try([&] {
                lockManager->ExclusiveUnlock(TKXDBEngineManager::LockRegionSize, other->TableRegionStart());
            });
        errors.Rethrow();
    }
    if (left || !lockable) return;
    // No table journal names it any more.
    for (const std::string& journal : journals)
        if (TKXDBSuperJournal::NamedBy(engine, journal, superJournal)) return;
    TKXDBSuperJournal::Remove(engine, superJournal, true);
}

void TKXDBDatabaseManager::RecoverLeftSuperJournals(const std::string& journal) {
    if (IsRemote() || IsMemoryDatabase() || readOnly_) return;
    TKXDBEngineManager& engine = EngineManager();
    std::vector<std::string> parts;
    engine.ListFiles(false, Directory() + "*" + KXDB_SUPER_JOURNAL_EXTENSION, parts, true, false);
    for (const std::string& part : parts) {
        const std::string super = Directory() + part;
        std::vector<std::string> journals;
        // A damaged one may be a live writer's that is being written: it is
        // left to the table journals that name it.
        if (!TKXDBSuperJournal::ReadList(engine, super, journals)) continue;
        const bool listed = journal.empty() || std::any_of(journals.begin(), journals.end(), [&](const std::string& j) {
                                return CompareTextNoCase(j, journal) == 0;
                            });
        if (listed) RecoverSuperJournal(super);
    }
}

void TKXDBDatabaseManager::Rollback(bool server) {
    if (readOnly_ || !inTransaction_) return;
    const bool remote = IsRemote();
    if (remote && !server) SendTransactionRequest(REQUEST_ROLLBACKTRANS, nullptr, false, false);

    // Every table is rolled back and the transaction ends even when one of
    // them fails; the first failure is raised afterwards.
    TKXDBFirstError errors;
    if (restrictedTransaction_) {
        for (int i = transactionTables_.Count() - 1; i >= 0; --i) {
            TKXDBDatabaseTable* table = transactionTables_.GetItem(i);
            errors.Try([&] { table->Rollback(); });
        }
    } else {
        for (int i = tableManagers_.Count() - 1; i >= 0; --i) {
            TKXDBDatabaseTable* table = tableManagers_.GetItem(i);
            errors.Try([&] { table->Rollback(); });
        }
        if (!remote && lockManager_) errors.Try([&] { lockManager_->TransUnlockAll(); });
    }
    inTransaction_ = false;
    restrictedTransaction_ = false;
    transactionTables_.Clear();
    errors.Try([&] { CallTransactionTrigger(tkRollback, nullptr); });
    errors.Try([&] { CloseUnusedTables(); });
    errors.Rethrow();
}

void TKXDBDatabaseManager::CommitIfInTransaction() {
    if (inTransaction_) Commit(true, true);
}

// ---------------------------------------------------------------------------
// Table manager
// ---------------------------------------------------------------------------

std::int32_t TKXDBTableManager::TransactionOrder() const {
    const TKXDBTableLockManager* slot = locks_->Slot();
    return slot ? slot->SlotNumber() : 0;
}

void TKXDBTableManager::StartTransaction() {
    if (ReadOnly() || TKXDBDatabaseTable::InTransaction()) return;
    if (!IsRemote()) {
        // Earlier changes of an exclusive table are written now, so that a
        // rollback drops only what the transaction changed.
        if (Exclusive()) FlushBuffers(false, false);
        if (TKXDBTableLockManager* slot = locks_->Slot()) {
            if (DatabaseManager().RestrictedTransaction()) {
                if (slot->TransLock()) RefreshIfChanged();
            } else {
                // The database holds every transaction byte already (and
                // with it this slot's flag).
                RefreshIfChanged();
            }
        }
    }
    SetInTransaction(true);
}

bool TKXDBTableManager::HasWriteOut() {
    if (!filesOpen_ || !JournalUsed()) return false;
    const bool blob = HasBlobFields() && blobFile_->IsOpen();
    return (dataFile_->IsOpen() && (dataFile_->WriteListCount() > 0 || dataFile_->HeaderChangedFlag())) ||
           (indexFile_->IsOpen() && (indexFile_->WriteListCount() > 0 || indexFile_->IsHeaderChangedFlagSet())) ||
           (blob && (blobFile_->WriteListCount() > 0 || blobFile_->HeaderChangedFlag()));
}

std::string TKXDBTableManager::WriteOutJournalName() { return JournalFileName(FileNameOf(KXDB_TABLE_DATA_FILE)); }

void TKXDBTableManager::BeginGroupCommit(const std::string& superJournal) {
    if (superJournal.empty()) {
        // Writes made earlier (outside the transaction) are the table's
        // state already: their journal is not part of this commit.
        if (journal_->Active()) CompleteWriteOut(ForceBufferFlush());
        if (DatabaseManager().RestrictedTransaction())
            if (TKXDBTableLockManager* slot = locks_->Slot()) slot->WriteLock(false);
        return;
    }
    superJournal_ = superJournal;
}

bool TKXDBTableManager::EndGroupCommit(bool committed, bool written, bool endTransaction) {
    superJournal_.clear();
    TKXDBFirstError errors;
    bool done = true;
    if (committed) {
        errors.Try([&] { CompleteWriteOut(false); });
    } else if (written) {
        // Every table of the commit goes back to where it was, this one too
        // when its own write succeeded; its cached changes go with it.
        errors.Try([&] { done = FailWriteOut(); });
        SetInTransaction(true);
    }
    const bool restricted = DatabaseManager().RestrictedTransaction();
    TKXDBTableLockManager* slot = locks_->Slot();
    if (restricted && slot != nullptr && slot->WriteLocked()) {
        const bool leave = committed && endTransaction;
        errors.Try([&] { slot->WriteUnlock(leave); });
        if (leave) errors.Try([&] { slot->TransUnlock(); });
    }
    if (committed && endTransaction) errors.Try([&] { locks_->ReleaseLocks(true); });
    errors.Rethrow();
    return done;
}

void TKXDBTableManager::Commit(bool forceFlush, bool endTransaction) {
    if (ReadOnly() || !TKXDBDatabaseTable::InTransaction()) return;
    const bool remote = IsRemote();
    const bool restricted = DatabaseManager().RestrictedTransaction();
    TKXDBTableLockManager* slot = remote ? nullptr : locks_->Slot();
    // In a commit over several tables the locks are held and released
    // around all of them (EndGroupCommit).
    const bool group = !superJournal_.empty();
    // A restricted table writes under its own write lock (its transaction
    // byte is held already); an unrestricted one under the database-wide
    // write lock its database took.
    TKXDBTableLockManager* bracket = restricted && !group ? slot : nullptr;

    // FlushBuffers writes only outside the transaction: the flag is cleared
    // while the table writes. A failure keeps the table inside the
    // transaction with its changes still cached, so the caller can commit
    // again or roll back.
    SetInTransaction(false);
    if (bracket) {
        try {
            bracket->WriteLock(false);
        } catch (...) {
            SetInTransaction(true);
            throw;
        }
    }
    try {
        if (!remote) FlushBuffers(endTransaction, forceFlush);
    } catch (...) {
        SetInTransaction(true);
        if (bracket) {
            try {
                bracket->WriteUnlock(false);
            } catch (...) {
            }
        }
        throw;
    }

    if (!endTransaction) {
        // An intermediate commit: the transaction with its byte and its
        // deferred releases goes on.
        SetInTransaction(true);
        if (bracket) bracket->WriteUnlock(false);
        return;
    }
    if (group) return;

    TKXDBFirstError errors;
    if (bracket) {
        errors.Try([&] { bracket->WriteUnlock(true); });
        errors.Try([&] { bracket->TransUnlock(); });
    }
    errors.Try([&] { locks_->ReleaseLocks(true); });
    errors.Rethrow();
}

void TKXDBTableManager::Rollback() {
    if (ReadOnly() || !TKXDBDatabaseTable::InTransaction()) return;
    SetInTransaction(false);
    const bool remote = IsRemote();
    TKXDBFirstError errors;
    // Every cached unit goes, changed or not, and the headers come back from
    // the files: nothing of the transaction's changes is left.
    if (!remote && FilesOpen()) errors.Try([&] { DiscardBuffers(true, true, false); });
    errors.Try([&] { locks_->ReleaseLocks(true); });
    if (!remote && DatabaseManager().RestrictedTransaction()) {
        if (TKXDBTableLockManager* slot = locks_->Slot()) errors.Try([&] { slot->TransUnlock(); });
    }
    errors.Rethrow();
}

}  // namespace kxdb
