#pragma once
// The session component: one independent line of work with the engine.
//
// While active a session owns one engine session (TKXDBSessionManager, kept
// in the engine manager's list) with its table passwords, private directory
// and lock settings, and the databases opened in it. Datasets and databases
// find their session by SessionName; an empty name means "Default".
//
// Invariants:
//  1. Active() is true exactly while the engine session exists.
//  2. Starting any session switches the engine on; a session other than the
//     default session starts "Default" first. The settings are handed to the
//     engine session after OnStartup has run, so the handler may change them.
//  3. Passwords live only in the engine session: stopping the session frees
//     (and wipes) them; the component itself keeps no copy and logs none.
//  4. Databases the session created for datasets are owned by the session
//     and freed when it stops; other databases are only closed.
//  5. An auto-named session (AutoSessionName) is named after its component
//     name and a number that no other auto-named session of the process
//     holds: "<Name>_<number + 1>". Its engine session is named
//     "<SessionName>_<number>" when it starts. Only the session itself
//     renames it; it passes the name on to the databases and datasets of its
//     owner and is the only session component there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/sync.h"
#include "engine/components/engine_component.h"

namespace kxdb {

class TKXDBSessionManager;
class TKXDBDatabaseManager;
class TKXDBDatabase;
class TKXDBComponentOwner;
class TKXDBDBDataSet;

enum class TLockProtocol { lpPessimistic, lpOptimistic };

class TKXDBSession {
public:
    using TNotifyEvent = std::function<void(TKXDBSession& sender)>;
    // Continue starts False; answering True makes the engine search the
    // session's passwords again.
    using TPasswordEvent = std::function<void(TKXDBSession& sender, bool& Continue)>;

    // Registers with the engine instance; defaults as documented. owner: the
    // form or data module that holds the component (see TKXDBComponentOwner,
    // which makes its sessions through this); "This auto-session already
    // exists" when it holds an auto-named session.
    explicit TKXDBSession(TKXDBComponentOwner* owner = nullptr);
    // Stops the session, frees the databases it created, lets go of the
    // others (they fall back to the default session) and unregisters.
    ~TKXDBSession();
    TKXDBSession(const TKXDBSession&) = delete;
    TKXDBSession& operator=(const TKXDBSession&) = delete;

    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }
    void SetEngineVersion(const std::string&) {}

    // ---- state ----
    bool Active() const { return engineSession_ != nullptr; }
    void SetActive(bool on);
    bool StoreActive() const { return storeActive_; }
    void SetStoreActive(bool v) { storeActive_ = v; }
    // The engine session while active, else null.
    TKXDBSessionManager* EngineSession() const { return engineSession_; }
    bool IsDefaultSession() const;

    // ---- settings ----
    const std::string& SessionName() const { return sessionName_; }
    // Equal: nothing. "Cannot perform this operation on the active
    // auto-session" for an auto-named session (only it renames itself),
    // "Cannot perform this operation on an active session" while active,
    // "Session name '%s' already exists" for another session's name.
    void SetSessionName(const std::string& name);

    // ---- component name and automatic session name ----
    // The component's own name (an auto-named session is named after it).
    TKXDBComponentOwner* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    // Renames an auto-named session too; refused while such a session is
    // active ("Cannot perform this operation on an active session"), and
    // the name stays as it was when the new session name is refused.
    void SetName(const std::string& name);
    bool AutoSessionName() const { return autoSessionName_; }
    // On: the session must be inactive and the only session of its owner;
    // it takes the lowest free auto-session number and renames itself. When
    // the new name is refused nothing changes (the number is given back).
    // Off: the number is given back; SessionName stays.
    void SetAutoSessionName(bool on);
    // The auto-session number; -1 when the session is not auto-named.
    int AutoSessionNumber() const { return autoSessionNumber_; }
    // The owner received a database or dataset: it joins this auto-named
    // session (nothing for a session that is not auto-named).
    void ComponentInserted(TKXDBDatabase& database);
    void ComponentInserted(TKXDBDBDataSet& dataSet);
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const std::string& dir);
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool v);
    bool KeepConnections() const { return keepConnections_; }
    void SetKeepConnections(bool v) { keepConnections_ = v; }
    std::uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(std::uint8_t v);
    std::uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(std::uint16_t v);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol v);
    // Values above 100 are ignored.
    std::uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(std::uint16_t v);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool v);

    // ---- passwords (active session only) ----
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();

    // ---- databases ----
    // The session's database whose DatabaseName equals the name ignoring
    // case; null when none.
    TKXDBDatabase* FindDatabase(const std::string& name);
    // Starts the session and returns the database of that name (created for
    // the dataset when none exists: a name with ":" or "\" becomes its
    // directory too), connected and with one more user.
    TKXDBDatabase& OpenDatabase(const std::string& name);
    // A dataset lets go of its database (see the class comment).
    void CloseDatabase(TKXDBDatabase* database);
    void AddDatabase(TKXDBDatabase* database);
    void RemoveDatabase(TKXDBDatabase* database);
    int DatabaseCount();
    TKXDBDatabase* Databases(int index);
    // The database component connected to the engine database; null when none.
    TKXDBDatabase* FindDatabaseForManager(const TKXDBDatabaseManager* database);
    // Frees a database the session created (nothing for any other).
    void FreeCreatedDatabase(TKXDBDatabase* database);

    // ---- events ----
    TNotifyEvent OnStartup;
    TNotifyEvent OnShutdown;
    TPasswordEvent OnPassword;

    // The engine instance is going away: the session forgets it.
    void DetachFromInstance() { instance_ = nullptr; }

private:
    void Start();
    void Stop();
    // SessionName := "<Name>_<number + 1>", passed on to the owner's
    // databases and datasets.
    void UpdateAutoSessionName();
    void CheckActive() const;
    // The engine session's password request.
    bool PasswordRequest();

    TKXDBEngineInstance* instance_ = nullptr;
    TKXDBSessionManager* engineSession_ = nullptr;
    bool storeActive_ = true;
    bool destroying_ = false;
    std::string sessionName_;
    std::string privateDir_;
    bool forceBufferFlush_ = false;
    bool keepConnections_ = true;
    std::uint8_t lockRetryCount_ = 15;
    std::uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = TLockProtocol::lpPessimistic;
    std::uint16_t progressSteps_ = 20;
    bool strictChangeDetection_ = false;
    int autoSessionNumber_ = -1;
    TKXDBComponentOwner* owner_ = nullptr;
    std::string name_;
    bool autoSessionName_ = false;
    // Set while the session renames itself.
    bool renaming_ = false;

    TKXDBCriticalSection databasesLock_;
    std::vector<TKXDBDatabase*> databases_;
    std::vector<std::unique_ptr<TKXDBDatabase>> createdDatabases_;
};

}  // namespace kxdb
