#pragma once
// The engine side of one open database: one directory of table files (or the
// in-memory database "Memory") as one session sees it.
//
// A database manager holds the database's lock file, the shared state of
// every table its cursors opened (one table manager per table, kept sorted by
// name), the cursors and prepared statements created on it and its
// transaction state. The session reaches it through OpenDataDir; two database
// components of one session that name the same directory share it.
//
// Table names handed in are plain names (no directory, no extension); the
// file names are the directory, the name and the engine's table extensions
// (the temporary extensions for temporary tables).
//
// The table managers are reached through TKXDBDatabaseTable, the part of a
// table manager that this class drives (names, flags, counts, open, close,
// create, delete and rename of the files). The table manager proper derives
// from it and is made by TableManagerFactory.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/locales.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

class TKXDBDatabaseManager;
class TKXDBDatabaseLockManager;
class TKXDBRemoteClient;
class TKXDBEngineManager;

// Longest table name; longer names are compared on their first 60 characters.
constexpr std::size_t KXDB_MAX_TABLE_NAME = 60;

// ---------------------------------------------------------------------------
// Table as the database manager sees it
// ---------------------------------------------------------------------------

class TKXDBDatabaseTable : public TKXDBBaseObject {
public:
    // The name is trimmed and cut to KXDB_MAX_TABLE_NAME characters.
    TKXDBDatabaseTable(TKXDBDatabaseManager& database, const std::string& tableName,
                       const std::string& displayName);
    ~TKXDBDatabaseTable() override = default;

    TKXDBDatabaseManager& DatabaseManager() const { return *database_; }
    const std::string& TableName() const { return tableName_; }
    // Used when the table is renamed (trimmed and cut like the constructor).
    void SetTableName(const std::string& name);
    const std::string& DisplayName() const { return displayName_; }
    void SetDisplayName(const std::string& name) { displayName_ = name; }
    // The display name, or the table name when the display name is empty.
    const std::string& GetDisplayName() const { return displayName_.empty() ? tableName_ : displayName_; }

    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool v) { exclusive_ = v; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool v) { temporary_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // Set while the table takes part in a transaction.
    bool InTransaction() const { return inTransaction_; }
    void SetInTransaction(bool v) { inTransaction_ = v; }
    // Set for a table that statements read again and again: its files stay
    // open (and its caches filled) after the last close, as with the
    // database's keep-tables-open setting, until an exclusive open, a change
    // of its files or the database's close needs them closed. Whether the
    // cached pages are still current is decided by the lock protocol at
    // every read, as for a cursor that stays open.
    bool KeptAfterUse() const { return keptAfterUse_; }
    void SetKeptAfterUse(bool v) { keptAfterUse_ = v; }
    // Set for a statement's result table in the private folder that its
    // statement dropped while it was small and in memory: its last close
    // leaves it registered with its files (kept open, or closed with the
    // switch KeepSpareFilesByDefault off; not deleted), a spare for the
    // database's next result, which is made in its place: in the kept
    // files, emptied, or in files made anew.
    bool SpareResult() const { return spareResult_; }
    void SetSpareResult(bool v) { spareResult_ = v; }
    // Set while CreateTableManager makes the files of a table that must not
    // exist yet: the data file is then created only if it is new, so that a
    // table another process made in the meantime is never emptied.
    bool CreateMustBeNew() const { return createMustBeNew_; }
    void SetCreateMustBeNew(bool v) { createMustBeNew_ = v; }
    // Whether the open files are still the table's files as the system has
    // them now: neither deleted nor replaced under their names, and not made
    // read-only since they were opened writable. A kept table whose files
    // changed so is opened afresh (and a damaged or missing table is then
    // named as at any open). True when nothing is open.
    virtual bool FilesUnchanged() const { return true; }

    // Opens through the database manager that hold the files open.
    std::uint16_t OpenCount() const { return openCount_; }
    void IncOpenCount() { ++openCount_; }
    void DecOpenCount() {
        if (openCount_ > 0) --openCount_;
    }
    // Opens counted for the cursor layer.
    std::uint16_t UseCount() const { return useCount_; }
    void IncUseCount() { ++useCount_; }
    void DecUseCount() {
        if (useCount_ > 0) --useCount_;
    }

    // Opens the files (unless open already); unless uncounted the open count
    // rises. On failure nothing stays open and the error passes on.
    virtual void Open(bool uncounted, bool readDescriptors) = 0;
    // Releases one open (unless keepCount); the files close when no open is
    // left and the table is outside a transaction.
    virtual void Close(bool final, bool keepCount) = 0;
    // Deletes the table's files that exist.
    virtual void DeleteFiles() = 0;
    // Renames the table's files that exist: into the target database under
    // the new name, or (toBackup) to the backup extensions beside them.
    virtual void RenameFiles(TKXDBDatabaseManager& target, const std::string& newName, bool toBackup) = 0;
    // Joins the database's transaction.
    virtual void StartTransaction() = 0;
    // Writes the table's cached transaction changes; with endTransaction
    // the table leaves the transaction. The base only keeps the flag.
    virtual void Commit(bool forceFlush, bool endTransaction) {
        (void)forceFlush;
        if (endTransaction) SetInTransaction(false);
    }
    // Leaves the transaction, dropping its cached changes. The base only
    // keeps the flag.
    virtual void Rollback() { SetInTransaction(false); }
    // Where the table joins a restricted transaction: its lock-file slot
    // number, 0 for a table without one (those join first).
    virtual std::int32_t TransactionOrder() const { return 0; }

    // Commits over several tables (transactions.cpp). True when a commit
    // of the table would write journaled changes.
    virtual bool HasWriteOut() { return false; }
    // The name of the table's rollback journal.
    virtual std::string WriteOutJournalName() { return std::string(); }
    // The table takes part in a commit over several tables: a restricted
    // transaction's table takes its write lock now (and keeps it), and the
    // journal of its write-out names the super journal. Its commit then
    // leaves the write-out open (journal valid, write lock held) for
    // EndGroupCommit.
    virtual void BeginGroupCommit(const std::string& superJournal) { (void)superJournal; }
    // Ends it: committed, the journal is given up; otherwise the files are
    // rolled back from it (when anything was written) and the cached
    // changes are dropped. Then the locks go as a commit lets them go.
    // False when a rollback could not be finished (its journal stays for
    // the next open, and so must the super journal).
    virtual bool EndGroupCommit(bool committed, bool written, bool endTransaction) {
        (void)committed;
        (void)written;
        (void)endTransaction;
        return true;
    }

private:
    TKXDBDatabaseManager* database_;
    std::string tableName_;
    std::string displayName_;
    bool exclusive_ = false;
    bool temporary_ = false;
    bool readOnly_ = false;
    bool inTransaction_ = false;
    bool keptAfterUse_ = false;
    bool spareResult_ = false;
    bool createMustBeNew_ = false;
    std::uint16_t openCount_ = 0;
    std::uint16_t useCount_ = 0;
};

// Makes a table manager (database, table name, display name).
using TKXDBTableManagerFactory = std::function<std::unique_ptr<TKXDBDatabaseTable>(
    TKXDBDatabaseManager& database, const std::string& tableName, const std::string& displayName)>;

// Creates the files of a new table on the table manager handed in; the table
// definition travels inside the callable.
using TKXDBCreateTableFiles = std::function<void(TKXDBDatabaseTable& table)>;

// Log lines of backup and restore.
using TKXDBLogCallback = std::function<void(const std::string& line)>;
// Progress of backup and restore: the file's text and a whole percentage.
using TKXDBBackupProgressCallback = std::function<void(const std::string& text, std::int32_t percent)>;

// ---------------------------------------------------------------------------
// Database manager
// ---------------------------------------------------------------------------

class TKXDBDatabaseManager : public TKXDBSessionDatabase {
public:
    // Stores the session, the name (cut to 60 characters) and the directory.
    // A local database opens its lock file; when the lock file switched
    // locking off (the folder cannot be written) the database is read-only.
    TKXDBDatabaseManager(TKXDBSessionManager& session, const std::string& name, const std::string& directory);
    // Close without closing the cursors, then frees the statements, cursors
    // and table managers and closes the lock file. Errors while closing are
    // dropped: everything is freed all the same.
    ~TKXDBDatabaseManager() override;

    TKXDBEngineManager& EngineManager() const;

    // Makes the table managers. Without one, opening, creating, deleting and
    // renaming tables raise a logic error.
    TKXDBTableManagerFactory TableManagerFactory;

    // ---- Life cycle ------------------------------------------------------------

    // Rolls back an open transaction (local databases) and releases every
    // statement; with closeCursors every cursor is freed.
    void Close(bool closeCursors) override;
    // Closes the files of every table kept after use that nothing has open
    // now (the others close at their last close); the tables are kept no
    // longer.
    void ReleaseKeptTables() override;

    // ---- State -------------------------------------------------------------

    bool ReadOnly() const { return readOnly_; }
    // The read-only flag the server reported when the database was opened.
    void SetServerReadOnly(bool v) override { readOnly_ = v; }
    TKXDBDatabaseLockManager* LockManager() const { return lockManager_.get(); }
    // Set while the cursor or statement list is being freed.
    bool ClearingLists() const { return clearingLists_; }
    bool IsRemote() const;
    // Exchanges the request prepared on the session's client (request lock
    // held by the caller) and passes the server's progress and log callbacks
    // of backup and restore to OnProgress and OnLog until the reply comes.
    void ExchangeRequest(TKXDBRemoteClient& client) const;
    // The same with the callbacks passed to the given handlers (either may
    // be empty). Whatever a handler raises, or a callback too short for its
    // items, is kept until the reply has been read, so that the server's
    // remaining messages are never taken for the replies of later requests;
    // then it is raised.
    void ExchangeRequest(TKXDBRemoteClient& client, const std::function<void(const std::string&, int)>& progress,
                         const std::function<void(const std::string&)>& log) const;

    // ---- Registration of cursors and statements -----------------------------------

    // The lists own what is registered. Removal takes the object out without
    // freeing it (nothing while the lists are being cleared).
    void AddCursor(TKXDBBaseObject* cursor);
    void RemoveCursor(TKXDBBaseObject* cursor);
    int CursorCount() const { return cursors_.Count(); }
    TKXDBBaseObject* Cursor(int index) const { return cursors_.GetItem(index); }
    void AddStatement(TKXDBBaseObject* statement);
    void RemoveStatement(TKXDBBaseObject* statement);
    int StatementCount() const { return statements_.Count(); }
    TKXDBBaseObject* Statement(int index) const { return statements_.GetItem(index); }
    // Called by Close for every statement: the SQL layer releases the
    // statement's prepared state there. Empty: nothing to release.
    std::function<void(TKXDBBaseObject& statement)> OnReleaseStatement;
    // The cursor of a remote cursor handle (remote sessions only).
    TKXDBBaseObject* FindCursor(std::uint32_t remoteCursorHandle) const;

    // ---- Names ---------------------------------------------------------------

    // The name used in error messages: the database name for remote and
    // server sessions, else the directory without its trailing backslash.
    std::string GetDatabaseName() const;
    // The database name is "Memory" (ignoring case).
    bool IsMemoryDatabase() const;
    // Names (without extension) of the tables of the directory, in listing
    // order; for "Memory" of the in-memory files.
    void GetTableNames(std::vector<std::string>& list) const;
    // An unused name (with the data extension) for a temporary table: the
    // first five digits of the thread id and a counter from 0.
    std::string GetTempTableName() const;
    // The part of GetTempTableName before its counter.
    static std::string TempTableNamePrefix();
    // The directory is the session's private directory (a local disk
    // database only).
    bool IsPrivateFolder() const;
    // Tables of the private folder whose files the next creation makes in
    // memory (moved to the disk when the memory for such files runs out):
    // the session's own result tables, which nobody else opens and which
    // are dropped at their close. Ignored in other databases.
    void SetTableKeptInMemory(const std::string& name, bool value);
    bool TableKeptInMemory(const std::string& name) const;

    // Spare result tables (see TKXDBDatabaseTable::SpareResult): a result
    // dropped by its statement leaves its table manager and its files in
    // memory to the next result of the session, whose creation empties
    // the kept files (or makes them anew) under the spare's name; the
    // spares' files are deleted
    // when the database closes. The switch holds for new results; off, a
    // result's files go with its last close.
    static void SetReuseResultTablesByDefault(bool on);
    static bool ReuseResultTablesByDefault();
    // A spare keeps its files open in memory, and a next result of the
    // same shape empties them in place instead of making them anew (see
    // TKXDBTableManager). Off, a spare's files close with it.
    static void SetKeepSpareFilesByDefault(bool on);
    static bool KeepSpareFilesByDefault();
    // The most spares a database keeps.
    static constexpr std::size_t kMaxSpareResults = 4;
    // Whether one more spare is kept.
    bool SpareResultRoom() const { return spareResults_.size() < kMaxSpareResults; }
    std::size_t SpareResultCount() const { return spareResults_.size(); }
    // The name of a spare for a new result (no longer a spare then), or an
    // empty text when there is none.
    std::string TakeSpareResult();
    // Deletes the spares' files and forgets them.
    void DropSpareResults();

    // ---- Tables --------------------------------------------------------------

    // Binary search of the sorted table manager list (names trimmed, cut to
    // 60 characters, compared ignoring case). position is the item's index,
    // or the insertion point when not found.
    bool FindTableManager(const std::string& name, int& position) const;
    int TableManagerCount() const { return tableManagers_.Count(); }
    TKXDBDatabaseTable* TableManager(int index) const { return tableManagers_.GetItem(index); }

    // Returns the table manager of the table, opening its files when needed.
    // 11013 for an exclusive open of a table open here, or any open of a
    // table opened exclusively.
    TKXDBDatabaseTable* OpenTable(const std::string& name, const std::string& displayName, bool exclusive,
                                  bool temporary, bool resultSet, bool sourceScan, bool uncounted,
                                  bool readDescriptors);
    // Releases one open of the table. 11010 for a table manager not in the
    // list.
    void CloseTable(TKXDBDatabaseTable* table, bool final, bool resultSet, bool sourceScan, bool filesOnly);
    // Creates the files of a new table through createFiles; the table manager
    // enters the list only when that succeeded. 11013 when the database is
    // read-only or the table is open or inside a transaction; 13060 when a
    // table of that name exists and overwrite is not set (its files are
    // never replaced then), also when another process made it between the
    // check and the creation of its files.
    TKXDBDatabaseTable* CreateTableManager(const std::string& name, bool exclusive, bool temporary,
                                           const TKXDBCreateTableFiles& createFiles, bool overwrite = false);
    // 11013 when read-only or the table has open cursors.
    void DeleteTable(const std::string& name);
    void RenameTable(const std::string& oldName, TKXDBDatabaseManager& target, bool toBackup,
                     const std::string& newName);
    bool TableExists(const std::string& name, bool openOnly, bool temporary) const;
    // 11013 with the table and database name when the database is read-only.
    void CheckWritable(const std::string& tableName) const;
    // Closes for good every table manager without open cursors, last first.
    void CloseUnusedTables();
    // Whether the table's files stay open after its last close: the
    // database keeps every table open, or the table is kept after use.
    bool KeepsFilesOpen(const TKXDBDatabaseTable& table) const;
    // Keeps the open table's files open after its last close (a shared,
    // lasting table only). At most KXDB_MAX_KEPT_TABLES tables are kept; the
    // one used longest ago and not open then closes for good.
    void KeepTableAfterUse(TKXDBDatabaseTable* table);
    static constexpr std::size_t KXDB_MAX_KEPT_TABLES = 16;

    // The data, index and BLOB file name of a table in this database.
    std::string TableFileName(const std::string& name, bool temporary, int which) const;

    // ---- Transactions --------------------------------------------------------

    bool InTransaction() const { return inTransaction_; }
    void SetInTransaction(bool v) { inTransaction_ = v; }
    bool RestrictedTransaction() const { return restrictedTransaction_; }
    void SetRestrictedTransaction(bool v) { restrictedTransaction_ = v; }
    // The tables of a restricted transaction (not owned).
    TKXDBObjectList<TKXDBDatabaseTable>& TransactionTables() { return transactionTables_; }
    // Starts a transaction (nothing when the database is read-only or a
    // transaction runs already). An empty table list starts an unrestricted
    // transaction over every open table (and every table opened while it
    // runs); a list restricts it to those tables, which are opened uncounted
    // when needed. server: a server engine carries out a client's request
    // (a remote session sends the request itself otherwise). A failed start
    // leaves no table in the transaction and no transaction lock held.
    // 10229 when the transaction locks cannot be taken in time.
    void StartTransaction(bool server = false, const std::vector<std::string>& tables = {});
    // Writes the transaction's changes to the files. With endTransaction the
    // transaction ends (its locks and deferred releases go, unused tables
    // close); without it everything stays as it is. A table whose commit
    // failed stays in the transaction with its changes cached: the caller
    // may commit again or roll back. Nothing without a transaction.
    void Commit(bool forceFlush, bool endTransaction = true, bool server = false);
    // Drops the transaction's changes and ends it. Nothing without one.
    void Rollback(bool server = false);
    // Commits an open transaction with a forced flush.
    void CommitIfInTransaction();
    // A commit that writes several tables (transactions.cpp): all or
    // nothing through a super journal. order: every table of the commit
    // in commit order; writers: those that write.
    void CommitGroup(const std::vector<TKXDBDatabaseTable*>& order, const std::vector<TKXDBDatabaseTable*>& writers,
                     bool forceFlush, bool endTransaction);
    // After a table journal was rolled back for a commit over several tables
    // whose super journal still exists: the other tables of that commit are
    // rolled back too (each under its write lock, taken with one try; a
    // table busy elsewhere is rolled back by its next open), and the super
    // journal is deleted once every table it lists was write-locked and no
    // table journal names it.
    void RecoverSuperJournal(const std::string& superJournal);
    // Super journals of the folder that list the journal (any, for "") are
    // recovered so: a writer killed after it wrote one and before a table
    // journal named it leaves it behind otherwise. Damaged ones are left.
    void RecoverLeftSuperJournals(const std::string& journal);

    // ---- Backup and restore (database_backup.cpp) ------------------------------
    //
    // The backup file holds each listed table's data, index and BLOB files,
    // plain or compressed (levels 1..9) in chunks of 64 KiB (backup_file.h).
    // None of the three operations raises: a failure is logged (Backup,
    // Restore) and answered with false. Both hold every transaction byte of
    // the database while they run; Restore also holds every table region.
    //
    // Backup writes the new file under a temporary name beside the target
    // and replaces an existing backup file only once the new one is
    // complete. Restore writes every restored table under temporary names
    // first and swaps the files in only when all of them are complete and
    // none of the tables is open anywhere; on any failure the tables keep
    // their old files. Names stored in a backup file are used only as bare
    // file names of a listed table. The log and progress flags only matter
    // for remote sessions, which send them to the server; the remote
    // requests of these three are not built yet (a remote database raises a
    // logic error naming the request).

    // Copies the listed tables (names with or without the data extension)
    // into the backup file at the compression level (0: plain).
    bool Backup(const std::string& backupFileName, const std::string& description, bool logWanted,
                bool progressWanted, const std::vector<std::string>& tables, std::int32_t compressionLevel);
    // Reads the header: description, table names and the date and time the
    // backup was made. The list is cleared first.
    bool GetBackupInfo(const std::string& backupFileName, std::string& description,
                       std::vector<std::string>& tables, double& created);
    // Restores the tables of the backup that the list names (with or
    // without the data extension) into this database's directory.
    bool Restore(const std::string& backupFileName, const std::vector<std::string>& tables, bool logWanted,
                 bool progressWanted);
    // The progress of one copied file: the file name's extension becomes
    // " (data)", " (indexes)" or " (BLOBs)" (data, index, BLOB extension,
    // compared ignoring case) and the text goes to OnProgress with the
    // percentage; files of other extensions give no call.
    void ReportProgress(const std::string& fileName, std::int32_t percent);
    // Passes the line to OnLog (when set).
    void ReportLog(const std::string& text);

    // Progress of backup and restore: (text, whole percent 0..100).
    TKXDBBackupProgressCallback OnProgress;
    TKXDBLogCallback OnLog;

private:
    [[noreturn]] void RemoteRequestUnavailable(const char* request) const;
    // Raises the code with the table name and the database name.
    [[noreturn]] void RaiseTableError(std::uint16_t code, const std::string& tableName) const;
    std::unique_ptr<TKXDBDatabaseTable> NewTableManager(const std::string& name, const std::string& displayName);
    // The table manager of the name that must have no open cursors (11013);
    // a kept table's files are closed. Null when there is none.
    TKXDBDatabaseTable* PrepareFileChange(const std::string& name);
    void RemoveTableManager(TKXDBDatabaseTable* table);
    // A kept table without open cursors closes its files for good and is
    // kept no longer (the table manager stays in the list).
    void ReleaseKeptTable(TKXDBDatabaseTable* table);
    // The same, and the table manager goes when nothing holds it then.
    void ForgetKeptTable(TKXDBDatabaseTable* table);
    // Transactions (transactions.cpp).
    void CallTransactionTrigger(std::uint8_t kind, const std::vector<std::string>* tables);
    void SendTransactionRequest(std::uint16_t code, const std::vector<std::string>* tables, bool endTransaction,
                                bool forceFlush);
    void LeaveTransaction(const std::vector<TKXDBDatabaseTable*>& tables);
    // Backup and restore (database_backup.cpp).
    static void WriteRemoteTableList(TKXDBRemoteClient& client, const std::vector<std::string>& tables);
    struct TRestoredTable;
    void SwapRestoredTables(std::vector<TRestoredTable>& restored);

    bool readOnly_ = false;
    std::unique_ptr<TKXDBDatabaseLockManager> lockManager_;
    bool clearingLists_ = false;
    TKXDBObjectList<TKXDBDatabaseTable> tableManagers_{true};
    TKXDBObjectList<TKXDBDatabaseTable> transactionTables_{false};
    TKXDBObjectList<TKXDBBaseObject> cursors_{true};
    TKXDBObjectList<TKXDBBaseObject> statements_{true};
    bool inTransaction_ = false;
    bool restrictedTransaction_ = false;
    struct TNameLess {
        bool operator()(const std::string& a, const std::string& b) const { return CompareTextNoCase(a, b) < 0; }
    };
    std::set<std::string, TNameLess> keptInMemory_;
    // The names of the spare result tables, the latest last.
    std::vector<std::string> spareResults_;
    // IsPrivateFolder's answer and the private directory version it holds for.
    mutable std::uint32_t privateFolderVersion_ = 0;
    mutable bool privateFolder_ = false;
    // IsMemoryDatabase's answer once taken (-1: not yet).
    mutable std::int8_t memoryDatabase_ = -1;
    // Tables kept after use, the one used last at the end.
    std::vector<TKXDBDatabaseTable*> keptTables_;
};

// Which file TableFileName gives.
constexpr int KXDB_TABLE_DATA_FILE = 0;
constexpr int KXDB_TABLE_INDEX_FILE = 1;
constexpr int KXDB_TABLE_BLOB_FILE = 2;

// Makes OpenDataDir of the session create database managers.
void InstallDatabaseManagerFactory(TKXDBSessionManager& session);

}  // namespace kxdb
