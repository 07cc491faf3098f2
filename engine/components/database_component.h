#pragma once
// The database component: one folder of tables (or the in-memory database
// "Memory") inside one session.
//
// While connected it holds the engine database (TKXDBDatabaseManager) of its
// session's engine session; databases of one session that name the same
// folder, in whatever case, share one engine database. Transactions, backup
// and restore run through it.
//
// Invariants:
//  1. Name, directory, session and KeepTablesOpen change only while the
//     database is disconnected.
//  2. Transaction events: OnStartTransaction fires before the engine starts
//     the transaction, OnCommit and OnRollback after the engine finished;
//     EndTransaction fires none.
//  3. Backup and restore report through their events only for the length of
//     the call; the engine database's callbacks are removed afterwards, also
//     on failure. Their failure is the False result.
//  4. Execute runs SQL through a query component bound to this database: the
//     caller's query (left open on the result of a final SELECT) or one of
//     its own that is freed before Execute returns, also on failure.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/engine_component.h"
#include "platform/dataset/db_connection.h"

namespace kxdb {

class TKXDBSession;
class TKXDBDatabaseManager;
class TKXDBParams;
class TKXDBQuery;

class TKXDBDatabase : public kxplatform::TCustomConnection {
public:
    using TDatabaseNotifyEvent = std::function<void(TKXDBDatabase& sender)>;
    using TSteppedProgressEvent =
        std::function<void(TKXDBDatabase& sender, const std::string& step, std::uint16_t percentDone)>;
    using TLogEvent = std::function<void(TKXDBDatabase& sender, const std::string& logMessage)>;

    // Binds to the session (null: the default session). sessionCreated marks
    // a database a session makes for its datasets (it may carry a path as
    // its name).
    explicit TKXDBDatabase(TKXDBSession* session = nullptr, bool sessionCreated = false);
    ~TKXDBDatabase() override;

    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }
    void SetEngineVersion(const std::string&) {}

    // ---- names and settings ----
    const std::string& DatabaseName() const { return databaseName_; }
    // "/" becomes "\". Disconnected only; a name with ":" or "\" is refused
    // unless the session created the database; unique in the session.
    void SetDatabaseName(const std::string& name);
    const std::string& Directory() const { return directory_; }
    // "/" becomes "\"; stored trimmed and without trailing backslashes.
    void SetDirectory(const std::string& directory);
    const std::string& SessionName() const { return sessionName_; }
    // Binds to the session of that name when it exists.
    void SetSessionName(const std::string& name);
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool v);
    bool KeepTablesOpen() const { return keepTablesOpen_; }
    void SetKeepTablesOpen(bool v);
    bool StoreConnected() const { return storeConnected_; }
    void SetStoreConnected(bool v) { storeConnected_ = v; }

    TKXDBSession* Session() const { return session_; }
    TKXDBDatabaseManager* EngineDatabase() const { return engineDatabase_; }
    bool SessionCreated() const { return sessionCreated_; }
    bool Destroying() const { return destroying_; }
    // Datasets holding the database through their session.
    int UserCount() const { return userCount_; }
    void SetUserCount(int n) { userCount_ = n; }

    // ---- transactions ----
    // tables null: every table.
    void StartTransaction(const std::vector<std::string>* tables = nullptr);
    void Commit(bool forceFlush = true);
    void Rollback();
    void EndTransaction(bool commit, bool forceFlush = true);
    bool InTransaction() const;

    // ---- backup and restore (connected only; False on failure) ----
    bool Backup(const std::string& backupFileName, const std::string& description, std::uint8_t compression,
                const std::vector<std::string>& tables);
    // created: days since 1899-12-30.
    bool GetBackupInfo(const std::string& backupFileName, std::string& description, double& created,
                       std::vector<std::string>& tables);
    bool Restore(const std::string& backupFileName, const std::vector<std::string>& tables);

    // ---- SQL ----
    // Connects the database and runs the SQL text (one statement or a
    // script) as the query's ExecSQL does, through `query` or, when null, a
    // query of its own; returns the rows the statements affected (a SELECT
    // counts its result's rows). The query is closed first and bound to this
    // database's session and name; `params`, when given, supply the values
    // of the statement's parameters by name. A final SELECT leaves the
    // caller's query open on its result. Errors of the statements propagate.
    std::int32_t Execute(const std::string& sql, const TKXDBParams* params = nullptr, TKXDBQuery* query = nullptr);

    // ---- events ----
    TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
    TLogEvent OnBackupLog, OnRestoreLog;
    TDatabaseNotifyEvent OnStartTransaction, OnCommit, OnRollback;

    // The bound session is being freed: disconnect and fall back to the
    // default session (or none while the engine instance goes).
    void SessionFreed(TKXDBSession* session);

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() const override { return engineDatabase_ != nullptr; }

private:
    void CheckDisconnected() const;
    void CheckConnected() const;
    // Finds the session by SessionName (open: raising for an unknown name
    // and starting it), moves the database to it and checks the name.
    void BindSession(bool open);
    void CheckUniqueName(const std::string& name);
    void MoveToSession(TKXDBSession* session);

    TKXDBSession* session_ = nullptr;
    TKXDBDatabaseManager* engineDatabase_ = nullptr;
    std::string databaseName_;
    std::string directory_;
    std::string sessionName_;
    bool keepConnection_ = true;
    bool keepTablesOpen_ = false;
    bool storeConnected_ = true;
    bool sessionCreated_ = false;
    bool destroying_ = false;
    int userCount_ = 0;
};

}  // namespace kxdb
