/*
 * Ties a named folder, or the in-memory database, to a session and passes transactions, backups
 * and SQL on to the engine database opened there. Connecting resolves the session by name, checks
 * that the database name is unique in it and stores the opened engine database in
 * `engineDatabase_`, whose being non-null is the connected state. The name setters skip an
 * unchanged value before they demand a closed database. Disconnecting closes the datasets first
 * and then hands the engine database back through the session, so the session pointer has to
 * outlast the connection.
 */
#include "engine/components/database_component.h"

#include <algorithm>
#include <memory>

#include "engine/base/text_utils.h"
#include "engine/components/kxdb_params.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"
#include "platform/dataset/db_dataset.h"

namespace kxdb {

namespace {

// Works on its own copy: "data/sales" gives "data\sales" and the caller's string keeps its
// slashes.
std::string ForwardSlashesToBack(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Looks for ":" and "\" only, so "/" must be converted beforehand; "a/b" taken raw would pass as a
// plain name.
bool HasPathCharacter(const std::string& name) {
    return name.find(':') != std::string::npos || name.find('\\') != std::string::npos;
}

// Installs the database's progress and log callbacks for one backup or
// restore and removes them again, also on failure.
class TCallbackBracket {
public:
    // The reference must outlive the bracket. An empty callback is installed as well and replaces
    // whatever the database held before.
    TCallbackBracket(TKXDBDatabaseManager& database, TKXDBBackupProgressCallback progress, TKXDBLogCallback log)
        : database_(database) {
        database_.OnProgress = std::move(progress);
        database_.OnLog = std::move(log);
    }
    // Clears the callbacks instead of putting earlier ones back, so brackets on one database must
    // not be nested: the inner one would silence the outer one.
    ~TCallbackBracket() {
        database_.OnProgress = nullptr;
        database_.OnLog = nullptr;
    }
    // A copy's destructor would remove the callbacks while the operation of the original is still
    // running.
    TCallbackBracket(const TCallbackBracket&) = delete;
    TCallbackBracket& operator=(const TCallbackBracket&) = delete;

private:
    TKXDBDatabaseManager& database_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

TKXDBDatabase::TKXDBDatabase(TKXDBSession* session, bool sessionCreated) : sessionCreated_(sessionCreated) {
    // The name is taken over along with the pointer because BindSession later looks the session up
    // by name, not by pointer.
    session_ = session != nullptr ? session : &GetDefaultSession();
    sessionName_ = session_->SessionName();
    session_->AddDatabase(this);
}

// Disconnects here and not in the base class, whose destructor can no longer reach this class's
// DoDisconnect. Exceptions are swallowed because a destructor must not let them out. The session
// can be null here after SessionFreed found no fallback.
TKXDBDatabase::~TKXDBDatabase() {
    destroying_ = true;
    try {
        SetConnected(false);
    } catch (...) {
    }
    if (session_ != nullptr) session_->RemoveDatabase(this);
}

// A session other than the bound one is ignored. The disconnect runs while `session_` is still
// set, since DoDisconnect releases the engine database through it, and a failure there must not
// keep the database tied to a session that is going away.
void TKXDBDatabase::SessionFreed(TKXDBSession* session) {
    if (session != session_) return;
    try {
        SetConnected(false);
    } catch (...) {
    }
    session_->RemoveDatabase(this);
    session_ = nullptr;
    sessionName_.clear();
    // It now belongs to the default session (unless that is the one going).
    TKXDBEngineInstance* instance = CurrentEngineInstance();
    TKXDBSession* fallback = instance != nullptr ? instance->DefaultSessionOrNull() : nullptr;
    if (fallback != nullptr && fallback != session) {
        session_ = fallback;
        sessionName_ = session_->SessionName();
        session_->AddDatabase(this);
    }
}

// ---------------------------------------------------------------------------
// Names and settings
// ---------------------------------------------------------------------------

void TKXDBDatabase::CheckDisconnected() const {
    if (Connected()) throw EDatabaseError(compmsg::DatabaseOpen);
}

void TKXDBDatabase::CheckConnected() const {
    if (!Connected()) throw EDatabaseError(compmsg::DatabaseClosed);
}

void TKXDBDatabase::SetDatabaseName(const std::string& name) {
    const std::string value = ForwardSlashesToBack(name);
    // Compared after the slashes are converted, so setting "a/b" again over a stored "a\b" counts
    // as no change and is accepted while connected.
    if (value == databaseName_) return;
    CheckDisconnected();
    // "c:/data" has become "c:\data" by now and is refused for a database the user made; so is a
    // relative "a/b", because its slash was converted too.
    if (!value.empty() && HasPathCharacter(value) && !sessionCreated_)
        throw EDatabaseError(FormatComponentMessage(compmsg::InvalidDatabaseName, value));
    // Runs before the assignment, so a name clash leaves the old name in place.
    CheckUniqueName(value);
    databaseName_ = value;
}

void TKXDBDatabase::SetDirectory(const std::string& directory) {
    const std::string value = RemoveTrailingBackslashes(TrimText(ForwardSlashesToBack(directory)));
    if (value == directory_) return;
    CheckDisconnected();
    directory_ = value;
}

void TKXDBDatabase::SetSessionName(const std::string& name) {
    if (name == sessionName_) return;
    CheckDisconnected();
    // The name is kept even when no session carries it yet; BindSession resolves it when the
    // database connects.
    sessionName_ = name;
    TKXDBEngineInstance* instance = CurrentEngineInstance();
    if (instance == nullptr) return;
    if (TKXDBSession* session = instance->FindSession(name)) MoveToSession(session);
}

// Turning this off closes an idle connection at once. One user or one registered dataset is enough
// to keep it open.
void TKXDBDatabase::SetKeepConnection(bool v) {
    keepConnection_ = v;
    if (!v && userCount_ == 0 && DataSetCount() == 0) SetConnected(false);
}

void TKXDBDatabase::SetKeepTablesOpen(bool v) {
    // There is no test for an unchanged value here, so any call while connected throws.
    CheckDisconnected();
    keepTablesOpen_ = v;
}

// Needs a non-null session. It leaves `sessionName_` alone because its callers found the session
// by that very name.
void TKXDBDatabase::MoveToSession(TKXDBSession* session) {
    if (session == session_) return;
    if (session_ != nullptr) session_->RemoveDatabase(this);
    session_ = session;
    session_->AddDatabase(this);
}

void TKXDBDatabase::CheckUniqueName(const std::string& name) {
    // Unnamed databases are exempt, so several of them can share a session.
    if (name.empty() || session_ == nullptr) return;
    TKXDBDatabase* other = session_->FindDatabase(name);
    // Finding itself is normal: BindSession checks again a name the database may already hold in
    // this session.
    if (other == nullptr || other == this) return;
    // An unused database the session made for a dataset gives way.
    if (other->SessionCreated() && other->UserCount() == 0) {
        session_->FreeCreatedDatabase(other);
        return;
    }
    throw EDatabaseError(FormatComponentMessage(compmsg::DatabaseNameExists, name));
}

void TKXDBDatabase::BindSession(bool open) {
    // 1.
    if (destroying_) {
        session_ = nullptr;
        return;
    }
    // 2.
    TKXDBEngineInstance& instance = GetEngineInstance();
    TKXDBSession* session = open ? &instance.OpenSession(sessionName_) : instance.FindSession(sessionName_);
    // 3.
    if (session != nullptr) MoveToSession(session);
    // 4.
    try {
        // Names are unique per session, so one that was free in the old session can clash in the
        // one just joined. The check therefore follows the move.
        CheckUniqueName(databaseName_);
    } catch (...) {
        // The move is already done, so the clashing name is given up to keep names in the session
        // unique. The next connect then fails for the missing name until a new one is set, unless
        // the session created this database.
        databaseName_.clear();
        throw;
    }
    // 5.
    if (open && session_ != nullptr) session_->SetActive(true);
}

// ---------------------------------------------------------------------------
// Connecting
// ---------------------------------------------------------------------------

void TKXDBDatabase::DoConnect() {
    // 1.
    if (Connected()) return;
    // 2.
    if (databaseName_.empty() && !sessionCreated_) throw EDatabaseError(compmsg::DatabaseNameMissing);
    // 3.
    BindSession(true);
    // Read only after BindSession, which may have switched `session_` to another session and
    // started it.
    TKXDBSessionManager* engineSession = session_->EngineSession();
    // 4. One engine database per folder of the engine session.
    const std::string name = RemoveSurroundingBackslashes(databaseName_);
    TKXDBSessionDatabase* opened = nullptr;
    // The in-memory database is opened under one fixed name and without a directory, so
    // `directory_` has no effect on it.
    if (IsMemoryDatabaseName(name))
        opened = engineSession->OpenDataDir("Memory", std::string(), keepTablesOpen_, false, false);
    else
        opened = engineSession->OpenDataDir(name, directory_, keepTablesOpen_, false, false);
    auto* database = static_cast<TKXDBDatabaseManager*>(opened);
    // The engine database may be shared with other components of the session, so a factory already
    // in place is left alone.
    if (!database->TableManagerFactory) database->TableManagerFactory = TKXDBTableManager::Factory();
    // Assigned last: when a step above throws, the component still counts as disconnected.
    engineDatabase_ = database;
}

// Closing a dataset may unregister others, hence the second index test in the loop. If three are
// registered and closing index 2 leaves one, index 1 is skipped and index 0 is closed next.
void TKXDBDatabase::DoDisconnect() {
    // 1.
    if (!Connected()) return;
    // 2. Datasets close, the last registered first.
    for (int i = DataSetCount() - 1; i >= 0; --i)
        if (i < DataSetCount()) DataSets(i)->Close();
    // 3. The last release rolls back an open transaction and frees the
    // engine database.
    TKXDBDatabaseManager* database = engineDatabase_;
    // Cleared before the release, so the component already counts as disconnected even if
    // CloseDataDir throws.
    engineDatabase_ = nullptr;
    userCount_ = 0;
    if (session_ != nullptr && session_->EngineSession() != nullptr)
        session_->EngineSession()->CloseDataDir(database, false);
}

// ---------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------

bool TKXDBDatabase::InTransaction() const { return Connected() && engineDatabase_->InTransaction(); }

void TKXDBDatabase::StartTransaction(const std::vector<std::string>* tables) {
    CheckConnected();
    // Asks the engine database, which other components of the session may share, so a transaction
    // begun through one of them is refused here as well.
    if (engineDatabase_->InTransaction())
        throw EDatabaseError(FormatComponentMessage(compmsg::TransactionActive, databaseName_));
    // An exception from the handler leaves no transaction started.
    if (OnStartTransaction) OnStartTransaction(*this);
    // A null pointer and an empty list reach the engine as the same empty list, so an empty list
    // from the caller also means every table.
    engineDatabase_->StartTransaction(false, tables != nullptr ? *tables : std::vector<std::string>());
}

void TKXDBDatabase::Commit(bool forceFlush) {
    CheckConnected();
    if (!engineDatabase_->InTransaction())
        throw EDatabaseError(FormatComponentMessage(compmsg::NoTransaction, databaseName_));
    // When the engine's commit throws, OnCommit does not fire.
    engineDatabase_->Commit(forceFlush, true);
    if (OnCommit) OnCommit(*this);
}

void TKXDBDatabase::Rollback() {
    CheckConnected();
    if (!engineDatabase_->InTransaction())
        throw EDatabaseError(FormatComponentMessage(compmsg::NoTransaction, databaseName_));
    engineDatabase_->Rollback();
    if (OnRollback) OnRollback(*this);
}

void TKXDBDatabase::EndTransaction(bool commit, bool forceFlush) {
    // Uses InTransaction instead of CheckConnected, so a disconnected database is reported as
    // having no transaction.
    if (!InTransaction()) throw EDatabaseError(FormatComponentMessage(compmsg::NoTransaction, databaseName_));
    if (commit)
        engineDatabase_->Commit(forceFlush, true);
    else
        engineDatabase_->Rollback();
}

// ---------------------------------------------------------------------------
// Backup and restore
// ---------------------------------------------------------------------------

bool TKXDBDatabase::Backup(const std::string& backupFileName, const std::string& description,
                           std::uint8_t compression, const std::vector<std::string>& tables) {
    CheckConnected();
    TKXDBBackupProgressCallback progress;
    if (OnBackupProgress)
        progress = [this](const std::string& step, std::int32_t percent) {
            OnBackupProgress(*this, step, static_cast<std::uint16_t>(percent));
        };
    TKXDBLogCallback log;
    if (OnBackupLog) log = [this](const std::string& line) { OnBackupLog(*this, line); };
    // Both flags are read before the moves below, after which the state of the local callbacks is
    // unspecified.
    const bool logWanted = static_cast<bool>(log);
    const bool progressWanted = static_cast<bool>(progress);
    // Stays alive until the engine's Backup has returned or thrown, so the callbacks cover exactly
    // that call.
    TCallbackBracket bracket(*engineDatabase_, std::move(progress), std::move(log));
    return engineDatabase_->Backup(backupFileName, description, logWanted, progressWanted, tables, compression);
}

bool TKXDBDatabase::GetBackupInfo(const std::string& backupFileName, std::string& description, double& created,
                                  std::vector<std::string>& tables) {
    CheckConnected();
    // The engine call takes `tables` before `created`, the reverse of this method's own order.
    return engineDatabase_->GetBackupInfo(backupFileName, description, tables, created);
}

bool TKXDBDatabase::Restore(const std::string& backupFileName, const std::vector<std::string>& tables) {
    CheckConnected();
    TKXDBBackupProgressCallback progress;
    if (OnRestoreProgress)
        progress = [this](const std::string& step, std::int32_t percent) {
            OnRestoreProgress(*this, step, static_cast<std::uint16_t>(percent));
        };
    TKXDBLogCallback log;
    if (OnRestoreLog) log = [this](const std::string& line) { OnRestoreLog(*this, line); };
    // As in Backup, the flags must be taken before the callbacks are moved into the bracket.
    const bool logWanted = static_cast<bool>(log);
    const bool progressWanted = static_cast<bool>(progress);
    TCallbackBracket bracket(*engineDatabase_, std::move(progress), std::move(log));
    return engineDatabase_->Restore(backupFileName, tables, logWanted, progressWanted);
}

// ---------------------------------------------------------------------------
// SQL
// ---------------------------------------------------------------------------

std::int32_t TKXDBDatabase::Execute(const std::string& sql, const TKXDBParams* params, TKXDBQuery* query) {
    SetConnected(true);
    // Declared outside the `if` so that a query made here lives until RowsAffected has been read.
    std::unique_ptr<TKXDBQuery> temporary;
    if (query == nullptr) {
        temporary = std::make_unique<TKXDBQuery>();
        query = temporary.get();
    }
    query->Close();
    // A query prepared on another database lets go of it first.
    if (query->SessionName() != sessionName_ || query->DatabaseName() != databaseName_) query->Disconnect();
    query->SetSessionName(sessionName_);
    query->SetDatabaseName(databaseName_);
    // Set before the parameters are filled: with ParamCheck the parameter list comes from this
    // text, so values assigned earlier would have no place to go.
    query->SetSQL(sql);
    if (params != nullptr) {
        // The statement's parameters come from its text (one per place, in
        // order): the given values go to them by name. A query that does
        // not read its parameters from the text takes the given ones.
        if (query->ParamCheck())
            query->Params().AssignValues(*params);
        else
            query->Params().Assign(*params);
    }
    query->ExecSQL();
    return query->RowsAffected();
}

}  // namespace kxdb
