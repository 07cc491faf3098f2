/*
 * Runs the life of one session: its settings, its name, its passwords and the databases bound to
 * it. Settings are kept in the component and copied to an engine session that Start creates and
 * Stop frees, so they can be set before, during and after activity. OpenDatabase starts the
 * session, finds or creates a database and counts its users; CloseDatabase counts them down again.
 * Two lists under databasesLock_ carry the databases: databases_ holds plain pointers to the bound
 * ones, createdDatabases_ owns those the session made itself. An auto-named session also pushes
 * its name to the databases and datasets of its owner.
 */
#include "engine/components/session_component.h"

#include <algorithm>

#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/components/component_owner.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_common.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

TKXDBSession::TKXDBSession(TKXDBComponentOwner* owner) : owner_(owner) {
    // 1.
    if (owner_ != nullptr && owner_->AutoSession() != nullptr) throw EDatabaseError(compmsg::AutoSessionExists);
    // 2.
    instance_ = &GetEngineInstance();
    // 3.
    privateDir_ = OSTempDirectory();
    // Registration comes last, so the exception above leaves no pointer to a half-built session
    // behind in the instance.
    instance_->RegisterSession(this);
}

TKXDBSession::~TKXDBSession() {
    destroying_ = true;
    // Stopping runs database code and the OnShutdown handler, both of which may throw; an
    // exception leaving a destructor would end the program.
    try {
        SetActive(false);
    } catch (...) {
    }
    std::vector<TKXDBDatabase*> bound;
    {
        // The copy lets SessionFreed run without the lock and without disturbing the loop, even if
        // it changes databases_.
        TKXDBCriticalSectionGuard guard(databasesLock_);
        bound = databases_;
    }
    // Databases the session made go with it; the others lose their session.
    for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
        if ((*it)->SessionCreated()) continue;
        (*it)->SessionFreed(this);
    }
    createdDatabases_.clear();
    // The instance is null once DetachFromInstance has run; there is then no number to give back
    // and nothing to unregister from.
    if (instance_ != nullptr) {
        if (autoSessionName_) instance_->ReleaseAutoSessionNumber(autoSessionNumber_);
        instance_->UnregisterSession(this);
    }
}

bool TKXDBSession::IsDefaultSession() const {
    return instance_ != nullptr && instance_->DefaultSessionOrNull() == this;
}

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

void TKXDBSession::SetActive(bool on) {
    // Repeated calls are harmless: starting an active session or stopping an inactive one does
    // nothing, and no event handler runs.
    if (on == Active()) return;
    if (on)
        Start();
    else
        Stop();
}

// The name is checked after OnStartup, so the handler may still supply it. Everything up to the
// creation of the engine session can throw and leaves this session inactive, though the engine may
// already be on.
void TKXDBSession::Start() {
    if (instance_ == nullptr) throw EDatabaseError(compmsg::SessionInactive);
    // 1. The engine goes on with the first session.
    instance_->SetActive(true);
    // 2.
    if (OnStartup) OnStartup(*this);
    // 3.
    if (sessionName_.empty()) throw EDatabaseError(compmsg::SessionNameMissing);
    // 4.
    if (!IsDefaultSession() && instance_->DefaultSessionOrNull() != nullptr)
        instance_->DefaultSession().SetActive(true);
    // Going on here would overwrite engineSession_ and lose the engine session that the handler's
    // start created.
    if (Active()) return;  // started meanwhile (the handler did it)
    // 5.
    TKXDBEngineManager& engine = instance_->EngineManager();
    // From this assignment on Active() is true, although the settings have not been handed over
    // yet; a failure below therefore has to go through Stop.
    engineSession_ = engine.CreateSessionManager();
    // The number is part of the engine name in both modes. An auto-named "Main_1" holding number 0
    // becomes "Main_1_0"; a session named "Main" by hand has number -1 and becomes "Main_-1".
    try {
        // 6.
        engineSession_->SetSessionName(sessionName_ + "_" + std::to_string(autoSessionNumber_));
        // 7.
        engineSession_->SetPrivateDir(privateDir_);
        engineSession_->SetStrictChangeDetection(strictChangeDetection_);
        engineSession_->SetForceBufferFlush(forceBufferFlush_);
        engineSession_->SetLockRetryCount(lockRetryCount_);
        engineSession_->SetLockWaitTime(lockWaitTime_);
        // The component's scoped enum and the engine's constants share names but are different
        // types, so the value is chosen by name and not cast.
        engineSession_->SetLockProtocol(lockProtocol_ == TLockProtocol::lpOptimistic ? lpOptimistic : lpPessimistic);
        engineSession_->SetProgressSteps(progressSteps_);
        // 8.
        engineSession_->SetPasswordEvent([this] { return PasswordRequest(); });
        // 9.
        engineSession_->SetRemote(false);
        engineSession_->SetLocalMode(true);
    } catch (...) {
        // Stop frees the half-configured engine session and also calls OnShutdown. Whatever it
        // throws is dropped, so that the caller sees the error that made the start fail.
        try {
            Stop();
        } catch (...) {
        }
        throw;
    }
}

// Databases are closed while the engine session still exists, because freeing it takes its
// databases along. OnShutdown comes last and sees an inactive session.
void TKXDBSession::Stop() {
    // 1. From the last database to the first.
    {
        // FreeCreatedDatabase takes the same lock again on this thread, so the lock has to be
        // re-entrant.
        TKXDBCriticalSectionGuard guard(databasesLock_);
        // Freeing a created database removes it from databases_, which would invalidate iterators
        // into the list itself; the loop walks a copy.
        const std::vector<TKXDBDatabase*> bound = databases_;
        for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
            TKXDBDatabase* database = *it;
            if (database->SessionCreated())
                FreeCreatedDatabase(database);
            else
                database->SetConnected(false);
        }
    }
    // 2. The engine session goes, with its passwords (wiped as they are
    // freed) and its databases.
    TKXDBSessionManager* engineSession = engineSession_;
    // Cleared before the engine session is freed, so nothing called during the freeing can reach
    // it through this component.
    engineSession_ = nullptr;
    if (instance_ != nullptr && engineSession != nullptr)
        instance_->EngineManager().FreeSessionManager(engineSession);
    // 3.
    if (OnShutdown) OnShutdown(*this);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void TKXDBSession::SetSessionName(const std::string& name) {
    // The comparison is exact, so a change of case alone counts as a new name and goes through the
    // checks.
    if (name == sessionName_) return;
    // renaming_ is what lets UpdateAutoSessionName through here; a call from outside finds it
    // false and is refused.
    if (autoSessionName_ && !renaming_) throw EDatabaseError(compmsg::AutoSessionActive);
    if (Active()) throw EDatabaseError(compmsg::SessionActive);
    // An empty name skips the search and is accepted; Start is where it gets refused.
    if (!name.empty() && instance_ != nullptr) {
        TKXDBSession* other = instance_->FindSession(name);
        if (other != nullptr && other != this)
            throw EDatabaseError(FormatComponentMessage(compmsg::SessionNameExists, name));
    }
    sessionName_ = name;
}

// ---------------------------------------------------------------------------
// Component name and automatic session name
// ---------------------------------------------------------------------------

void TKXDBSession::SetName(const std::string& name) {
    if (name == name_) return;
    if (!autoSessionName_) {
        name_ = name;
        return;
    }
    // The session name follows the component name: when it cannot, the
    // component keeps its old name as well.
    if (Active()) throw EDatabaseError(compmsg::SessionActive);
    const std::string previous = name_;
    // Must be set before the update, which builds the session name from name_.
    name_ = name;
    try {
        UpdateAutoSessionName();
    } catch (...) {
        // The renaming changed nothing: the component keeps its name too.
        name_ = previous;
        throw;
    }
}

void TKXDBSession::SetAutoSessionName(bool on) {
    if (on == autoSessionName_) return;
    // Switching off has no check for an active session: only the number and the flag change, while
    // SessionName and a running engine session are left alone.
    if (!on) {
        // 5.
        if (instance_ != nullptr) instance_->ReleaseAutoSessionNumber(autoSessionNumber_);
        autoSessionNumber_ = -1;
        autoSessionName_ = false;
        return;
    }
    // 1.
    if (Active()) throw EDatabaseError(compmsg::SessionActive);
    // A session without an owner has no siblings to check and may be auto-named freely.
    if (owner_ != nullptr)
        for (TKXDBSession* other : owner_->Sessions())
            if (other != this) throw EDatabaseError(compmsg::AutoSessionOnly);
    if (instance_ == nullptr) throw EDatabaseError(compmsg::SessionInactive);
    const std::string previousSessionName = sessionName_;
    autoSessionNumber_ = instance_->AllocateAutoSessionNumber();
    // The flag has to be set before the update: ComponentInserted does nothing while it is false,
    // and the databases and datasets would keep their old session.
    autoSessionName_ = true;
    try {
        UpdateAutoSessionName();
    } catch (...) {
        // Refused (the name is taken, or a database of the owner is
        // connected elsewhere): the session goes back to its own name.
        instance_->ReleaseAutoSessionNumber(autoSessionNumber_);
        autoSessionNumber_ = -1;
        autoSessionName_ = false;
        // The flag is already false here, otherwise SetSessionName would refuse to put the old
        // name back. A failure is dropped in favour of the original error.
        try {
            SetSessionName(previousSessionName);
        } catch (...) {
        }
        throw;
    }
}

void TKXDBSession::UpdateAutoSessionName() {
    // 2. All or nothing: whatever would refuse the new name (another session
    // has it, a database of the owner is connected, a dataset of the owner
    // is open) is found before anything changes; should a change fail
    // anyway, every name and binding changed so far is put back.
    struct Renaming {
        // The flag is reset by the destructor, so it does not stay set when SetSessionName throws.
        bool& flag;
        explicit Renaming(bool& f) : flag(f) { flag = true; }
        ~Renaming() { flag = false; }
        Renaming(const Renaming&) = delete;
        Renaming& operator=(const Renaming&) = delete;
    };
    // Allocated number 0 with the component name "Main" gives "Main_1".
    const std::string name = name_ + "_" + std::to_string(autoSessionNumber_ + 1);
    if (name != sessionName_ && instance_ != nullptr) {
        TKXDBSession* other = instance_->FindSession(name);
        if (other != nullptr && other != this)
            throw EDatabaseError(FormatComponentMessage(compmsg::SessionNameExists, name));
    }
    std::vector<TKXDBDatabase*> databases;
    std::vector<TKXDBDBDataSet*> dataSets;
    if (owner_ != nullptr) {
        for (TKXDBDatabase* database : owner_->Databases()) {
            // Components that already carry the new name need no move, so they may stay connected
            // or open without blocking the renaming.
            if (kxplatform::SameText(database->SessionName(), name)) continue;
            if (database->Connected()) throw EDatabaseError(compmsg::DatabaseOpen);
            databases.push_back(database);
        }
        for (TKXDBDBDataSet* dataSet : owner_->DataSets()) {
            if (kxplatform::SameText(dataSet->SessionName(), name)) continue;
            if (dataSet->Active()) throw EDatabaseError(kxplatform::msg::DataSetOpen);
            dataSets.push_back(dataSet);
        }
    }
    const std::string previousSessionName = sessionName_;
    std::vector<std::string> databaseNames;
    std::vector<std::string> dataSetNames;
    // The old names are stored at the same index as their component, which is how the way back
    // pairs them.
    for (TKXDBDatabase* database : databases) databaseNames.push_back(database->SessionName());
    for (TKXDBDBDataSet* dataSet : dataSets) dataSetNames.push_back(dataSet->SessionName());
    // These count finished moves only. The component whose move throws is not counted and is not
    // touched on the way back.
    std::size_t movedDatabases = 0;
    std::size_t movedDataSets = 0;
    try {
        {
            Renaming renaming(renaming_);
            SetSessionName(name);
        }
        // The session must have its new name by now, since ComponentInserted passes on
        // sessionName_ as it stands.
        for (; movedDatabases < databases.size(); ++movedDatabases) ComponentInserted(*databases[movedDatabases]);
        for (; movedDataSets < dataSets.size(); ++movedDataSets) ComponentInserted(*dataSets[movedDataSets]);
    } catch (...) {
        // The session takes its old name back first, then datasets and databases follow in reverse
        // order of their move. If the third database fails, movedDatabases is 2 and the loop
        // restores index 1, then 0; with a count of 0 it does not run.
        try {
            {
                Renaming renaming(renaming_);
                SetSessionName(previousSessionName);
            }
            for (std::size_t i = movedDataSets; i-- > 0;) dataSets[i]->SetSessionName(dataSetNames[i]);
            for (std::size_t i = movedDatabases; i-- > 0;) databases[i]->SetSessionName(databaseNames[i]);
        } catch (...) {
        }
        throw;
    }
}

// The comparison ignores case, so a database whose name differs only in case already belongs here
// and is not set again.
void TKXDBSession::ComponentInserted(TKXDBDatabase& database) {
    // 4.
    if (!autoSessionName_) return;
    if (!kxplatform::SameText(database.SessionName(), sessionName_)) database.SetSessionName(sessionName_);
}

void TKXDBSession::ComponentInserted(TKXDBDBDataSet& dataSet) {
    if (!autoSessionName_) return;
    if (!kxplatform::SameText(dataSet.SessionName(), sessionName_)) dataSet.SetSessionName(sessionName_);
}

void TKXDBSession::SetPrivateDir(const std::string& dir) {
    if (dir == privateDir_) return;
    privateDir_ = dir;
    // An inactive session only stores the value; Start hands it over later. The setters below work
    // the same way.
    if (Active()) engineSession_->SetPrivateDir(dir);
}

void TKXDBSession::SetForceBufferFlush(bool v) {
    if (v == forceBufferFlush_) return;
    forceBufferFlush_ = v;
    if (Active()) engineSession_->SetForceBufferFlush(v);
}

void TKXDBSession::SetLockRetryCount(std::uint8_t v) {
    if (v == lockRetryCount_) return;
    lockRetryCount_ = v;
    if (Active()) engineSession_->SetLockRetryCount(v);
}

void TKXDBSession::SetLockWaitTime(std::uint16_t v) {
    if (v == lockWaitTime_) return;
    lockWaitTime_ = v;
    if (Active()) engineSession_->SetLockWaitTime(v);
}

void TKXDBSession::SetLockProtocol(TLockProtocol v) {
    if (v == lockProtocol_) return;
    lockProtocol_ = v;
    if (Active()) engineSession_->SetLockProtocol(v == TLockProtocol::lpOptimistic ? lpOptimistic : lpPessimistic);
}

void TKXDBSession::SetProgressSteps(std::uint16_t v) {
    // 100 is still accepted; 101 is dropped without an error and the old value stays.
    if (v > 100 || v == progressSteps_) return;
    progressSteps_ = v;
    if (Active()) engineSession_->SetProgressSteps(v);
}

void TKXDBSession::SetStrictChangeDetection(bool v) {
    if (v == strictChangeDetection_) return;
    strictChangeDetection_ = v;
    if (Active()) engineSession_->SetStrictChangeDetection(v);
}

// ---------------------------------------------------------------------------
// Passwords
// ---------------------------------------------------------------------------

void TKXDBSession::CheckActive() const {
    // Guards the callers below, which use engineSession_ directly; it is null while the session is
    // inactive.
    if (!Active()) throw EDatabaseError(compmsg::SessionInactive);
}

void TKXDBSession::AddPassword(const std::string& password) {
    CheckActive();
    engineSession_->AddPassword(password);
}

void TKXDBSession::RemovePassword(const std::string& password) {
    CheckActive();
    engineSession_->RemovePassword(password);
}

void TKXDBSession::RemoveAllPasswords() {
    CheckActive();
    engineSession_->RemoveAllPasswords();
}

bool TKXDBSession::PasswordRequest() {
    // 1. With a handler: its answer.
    if (OnPassword) {
        // A handler that does not touch its argument thereby answers no.
        bool carryOn = false;
        OnPassword(*this, carryOn);
        return carryOn;
    }
    // 2. There is no password dialog of our own: no answer means no.
    return false;
}

// ---------------------------------------------------------------------------
// Databases
// ---------------------------------------------------------------------------

TKXDBDatabase* TKXDBSession::FindDatabase(const std::string& name) {
    // Stored names have "\" for "/" (DatabaseName): a path finds its
    // database whichever separator it is written with.
    // (A name without "/" is looked at as it is, without a copy.)
    std::string turned;
    // "C:/data" is searched as "C:\data".
    if (name.find('/') != std::string::npos) {
        turned = name;
        std::replace(turned.begin(), turned.end(), '/', '\\');
    }
    // An empty turned means the name had no "/", since a name with one is never empty.
    const std::string& wanted = turned.empty() ? name : turned;
    // A name that is a path names a folder: the same folder, with case,
    // however it is written. Other names ignore case.
    auto isPath = [](const std::string& n) {
        // "C:\data" and "data\x" count as paths, "sales" does not, and a memory database name
        // never does, whatever characters it contains.
        return (n.find(':') != std::string::npos || n.find('\\') != std::string::npos) && !IsMemoryDatabaseName(n);
    };
    const bool path = isPath(wanted);
    // The wanted folder is made canonical only once a name differs from it
    // in its text: the same text is the same folder.
    std::string folder;
    // A flag of its own records that the folder was made, so it is computed at most once per
    // search, whatever the result is.
    bool folderMade = false;
    TKXDBCriticalSectionGuard guard(databasesLock_);
    for (TKXDBDatabase* d : databases_) {
        // The same text as a wanted path is that path.
        if (path && d->DatabaseName() == wanted) return d;
        // A wanted path is compared with paths only, and a plain name with the stored text:
        // "SALES" finds "sales".
        if (path && isPath(d->DatabaseName())) {
            if (d->DatabaseName() == wanted) return d;
            if (!folderMade) {
                folder = OSCanonicalFolder(wanted);
                folderMade = true;
            }
            if (OSCanonicalFolder(d->DatabaseName()) == folder) return d;
        } else if (!path && kxplatform::SameText(d->DatabaseName(), wanted)) {
            return d;
        }
    }
    return nullptr;
}

TKXDBDatabase& TKXDBSession::OpenDatabase(const std::string& name) {
    // 1.
    SetActive(true);
    // 2.
    TKXDBDatabase* database = FindDatabase(name);
    // Stays null when an existing database was found, so the handler below frees only what this
    // call made.
    TKXDBDatabase* created = nullptr;
    try {
        if (database == nullptr) {
            // 3.
            auto owned = std::make_unique<TKXDBDatabase>(this, true);
            created = owned.get();
            {
                // Ownership passes to the list before the database is set up, because
                // FreeCreatedDatabase looks there; created remains valid, as moving the unique_ptr
                // does not move the object.
                TKXDBCriticalSectionGuard guard(databasesLock_);
                createdDatabases_.push_back(std::move(owned));
            }
            created->SetDatabaseName(name);
            // The stored form is examined and not the argument, so "C:/data", kept as "C:\data",
            // becomes the directory in that spelling.
            const std::string& stored = created->DatabaseName();
            if ((stored.find(':') != std::string::npos || stored.find('\\') != std::string::npos) &&
                !IsMemoryDatabaseName(stored))
                created->SetDirectory(stored);
            created->SetKeepConnection(keepConnections_);
            database = created;
        }
        // 4.
        database->SetConnected(true);
        // Counted only after connecting has succeeded, so a failed open leaves no user behind.
        // Each successful call needs one CloseDatabase.
        database->SetUserCount(database->UserCount() + 1);
    } catch (...) {
        if (created != nullptr) FreeCreatedDatabase(created);
        throw;
    }
    return *database;
}

void TKXDBSession::CloseDatabase(TKXDBDatabase* database) {
    // Surplus calls end here and the count cannot fall below zero.
    if (database == nullptr || database->UserCount() <= 0) return;
    database->SetUserCount(database->UserCount() - 1);
    // With two users the first close only lowers the count to 1. After the last one,
    // KeepConnection still leaves the database connected, and a created one alive, until the
    // session stops.
    if (database->UserCount() > 0 || database->KeepConnection()) return;
    if (database->SessionCreated()) {
        // A database whose destruction is already under way must not be freed a second time from
        // here.
        if (!database->Destroying()) FreeCreatedDatabase(database);
    } else {
        database->SetConnected(false);
    }
}

void TKXDBSession::AddDatabase(TKXDBDatabase* database) {
    TKXDBCriticalSectionGuard guard(databasesLock_);
    // Adding a database twice keeps a single entry.
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
        databases_.push_back(database);
}

void TKXDBSession::RemoveDatabase(TKXDBDatabase* database) {
    TKXDBCriticalSectionGuard guard(databasesLock_);
    databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

int TKXDBSession::DatabaseCount() {
    TKXDBCriticalSectionGuard guard(databasesLock_);
    return static_cast<int>(databases_.size());
}

TKXDBDatabase* TKXDBSession::Databases(int index) {
    TKXDBCriticalSectionGuard guard(databasesLock_);
    // The list may shrink between DatabaseCount and this call, so an index out of range yields
    // null.
    if (index < 0 || index >= static_cast<int>(databases_.size())) return nullptr;
    return databases_[static_cast<std::size_t>(index)];
}

// Compares the engine objects by address, so names play no part in the match.
TKXDBDatabase* TKXDBSession::FindDatabaseForManager(const TKXDBDatabaseManager* database) {
    TKXDBCriticalSectionGuard guard(databasesLock_);
    for (TKXDBDatabase* d : databases_)
        if (d->EngineDatabase() == database) return d;
    return nullptr;
}

void TKXDBSession::FreeCreatedDatabase(TKXDBDatabase* database) {
    // Declared outside the locked block so that the database outlives this guard: its destructor
    // disconnects, which should not add to the time the lock is held here.
    std::unique_ptr<TKXDBDatabase> doomed;
    {
        TKXDBCriticalSectionGuard guard(databasesLock_);
        auto it = std::find_if(createdDatabases_.begin(), createdDatabases_.end(),
                               [&](const std::unique_ptr<TKXDBDatabase>& d) { return d.get() == database; });
        // A database the session does not own, or one already taken out of the list, ends here
        // untouched; this makes repeated calls harmless.
        if (it == createdDatabases_.end()) return;
        doomed = std::move(*it);
        createdDatabases_.erase(it);
    }
    doomed.reset();  // disconnects and leaves the session's list
}

}  // namespace kxdb
