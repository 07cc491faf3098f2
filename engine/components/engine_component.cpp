#include "engine/components/engine_component.h"

#include <algorithm>

#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// The module: the default engine component (which brings the instance) and
// the count of engine components.
std::unique_ptr<TKXDBEngineInstance> g_instance;
std::unique_ptr<TKXDBEngine> g_defaultEngine;
int g_engineCount = 0;
bool g_starting = false;

// Frees the module at process end when the program did not end it.
struct ModuleEnd {
    ~ModuleEnd() { FinalizeEngineComponents(); }
};

// Runs an event; a foreign exception becomes the engine error code with the
// context items and its text as the message; engine errors pass unchanged.
template <class Call>
void ForwardEvent(std::uint16_t code, TKXDBErrorItems items, Call&& call) {
    try {
        call();
    } catch (const EKXDBEngineError&) {
        throw;
    } catch (const std::exception& e) {
        items.Message = e.what();
        RaiseError(code, items);
    } catch (...) {
        items.Message = "Unknown exception";
        RaiseError(code, items);
    }
}

const std::string& TableNameOf(const TKXDBCursor* cursor) {
    static const std::string empty;
    return cursor != nullptr ? cursor->GetDisplayName() : empty;
}

std::string DatabaseNameOf(const TKXDBDatabaseManager* database) {
    return database != nullptr ? database->GetDatabaseName() : std::string();
}

}  // namespace

std::string FormatComponentMessage(const char* pattern, const std::string& argument) {
    return kxplatform::FormatMessage(pattern, {argument});
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------

void StartEngineComponents() {
    if (g_instance != nullptr || g_starting) return;
    static ModuleEnd moduleEnd;
    g_starting = true;
    try {
        g_defaultEngine = std::make_unique<TKXDBEngine>();  // creates the instance
        g_instance->defaultSession_ = std::make_unique<TKXDBSession>();
        g_instance->defaultSession_->SetSessionName("Default");
    } catch (...) {
        g_starting = false;
        throw;
    }
    g_starting = false;
}

void FinalizeEngineComponents() {
    std::unique_ptr<TKXDBEngine> engine = std::move(g_defaultEngine);
    engine.reset();
}

TKXDBEngineInstance& GetEngineInstance() {
    if (g_instance == nullptr) StartEngineComponents();
    return *g_instance;
}

TKXDBEngineInstance* CurrentEngineInstance() { return g_instance.get(); }

TKXDBSession& GetDefaultSession() { return GetEngineInstance().DefaultSession(); }

TKXDBEngine& GetDefaultEngine() {
    GetEngineInstance();
    return *g_defaultEngine;
}

// ---------------------------------------------------------------------------
// Engine component
// ---------------------------------------------------------------------------

TKXDBEngine::TKXDBEngine() {
    // The first engine component starts the module, whose default engine
    // component creates the instance.
    if (g_instance == nullptr) {
        if (g_starting)
            g_instance = std::make_unique<TKXDBEngineInstance>();
        else
            StartEngineComponents();
    }
    ++g_engineCount;
}

TKXDBEngine::~TKXDBEngine() {
    if (--g_engineCount > 0) return;
    // The instance stays reachable while it shuts down (its sessions and
    // databases may look it up); it is gone afterwards.
    g_instance->Close();
    g_instance.reset();
}

TKXDBEngineInstance& TKXDBEngine::Instance() const { return *g_instance; }

// ---------------------------------------------------------------------------
// Engine instance: creation and destruction
// ---------------------------------------------------------------------------

TKXDBEngineInstance::TKXDBEngineInstance() : manager_(std::make_unique<TKXDBEngineManager>()) {
    RegisterEngineManager(manager_.get());
    manager_->OnRecordTrigger = [this](const TKXDBRecordTriggerCall& call) { RecordTriggerForwarder(call); };
    manager_->OnRecordError = [this](const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action) {
        RecordErrorForwarder(call, action);
    };
    manager_->OnRecordLockTrigger = [this](const TKXDBRecordLockCall& call) { RecordLockForwarder(call); };
    manager_->OnTransactionTrigger = [this](const TKXDBTransactionCall& call) { TransactionTriggerForwarder(call); };
    manager_->OnSQLTrigger = [this](const TKXDBSQLTriggerCall& call) { SQLTriggerForwarder(call); };
}

TKXDBEngineInstance::~TKXDBEngineInstance() {
    Close();
    // 3. The engine core.
    if (RegisteredEngineManager() == manager_.get()) RegisterEngineManager(nullptr);
    manager_.reset();
}

void TKXDBEngineInstance::Close() {
    // 1. Engine off (sessions deactivated, engine core shut down).
    try {
        SetActive(false);
    } catch (...) {
    }
    // 2. The default session goes with the instance; every other session
    // component belongs to the program and is only let go of.
    defaultSession_.reset();
    {
        TKXDBCriticalSectionGuard guard(registryLock_);
        for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) (*it)->DetachFromInstance();
        sessions_.clear();
    }
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

bool TKXDBEngineInstance::Active() {
    TKXDBCriticalSectionGuard guard(lock_);
    return manager_->Active();
}

void TKXDBEngineInstance::SetActive(bool on) {
    TKXDBCriticalSectionGuard guard(lock_);
    if (on == manager_->Active()) return;
    if (on) {
        // 1.
        if (OnStartup) OnStartup(*this);
        // 2. On failure the engine core is left shut down.
        try {
            manager_->Startup(manager_->LockFileName());
        } catch (...) {
            try {
                manager_->Shutdown();
            } catch (...) {
            }
            throw;
        }
        // 3.
        manager_->StartAdminServer();
        manager_->StartServer();
    } else {
        // 1.
        manager_->StopServer();
        manager_->StopAdminServer();
        // 2. Program-made sessions, newest first.
        std::vector<TKXDBSession*> sessions;
        {
            TKXDBCriticalSectionGuard registry(registryLock_);
            sessions = sessions_;
        }
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
        // 3.
        manager_->Shutdown();
        // 4.
        if (OnShutdown) OnShutdown(*this);
    }
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void TKXDBEngineInstance::CheckInactive() {
    if (Active()) throw EDatabaseError(compmsg::EngineActive);
}

template <class T, class Get, class Set>
void TKXDBEngineInstance::ChangeSetting(const T& value, Get get, Set set) {
    if (value == get()) return;
    CheckInactive();
    set(value);
}

TEngineType TKXDBEngineInstance::EngineType() const {
    return manager_->IsServerEngine() ? TEngineType::etServer : TEngineType::etClient;
}

void TKXDBEngineInstance::SetEngineType(TEngineType v) {
    ChangeSetting(v, [&] { return EngineType(); }, [&](TEngineType t) {
        manager_->SetEngineType(t == TEngineType::etServer ? TKXDBEngineType::Server : TKXDBEngineType::Client);
    });
}

void TKXDBEngineInstance::SetEngineSignature(const std::string& v) {
    ChangeSetting(v, [&] { return manager_->EngineSignature(); }, [&](const std::string& s) {
        manager_->SetEngineSignature(s);
    });
}

void TKXDBEngineInstance::SetLockFileName(const std::string& v) {
    ChangeSetting(v, [&] { return manager_->LockFileName(); }, [&](const std::string& s) {
        manager_->SetLockFileName(s);
    });
}

#define KX_BUFFER_SETTING(Name, Lowest)                                                           \
    void TKXDBEngineInstance::Set##Name(std::int32_t v) {                                         \
        if (v < (Lowest)) v = (Lowest);                                                           \
        ChangeSetting(v, [&] { return manager_->Name(); }, [&](std::int32_t n) { manager_->Set##Name(n); }); \
    }
KX_BUFFER_SETTING(MaxTableDataBufferSize, 8192)
KX_BUFFER_SETTING(MaxTableDataBufferCount, 16)
KX_BUFFER_SETTING(MaxTableIndexBufferSize, 32768)
KX_BUFFER_SETTING(MaxTableIndexBufferCount, 8)
KX_BUFFER_SETTING(MaxTableBlobBufferSize, 8192)
KX_BUFFER_SETTING(MaxTableBlobBufferCount, 32)
#undef KX_BUFFER_SETTING

void TKXDBEngineInstance::SetExtension(const std::string& v,
                                       const std::string& (TKXDBEngineManager::*get)() const,
                                       void (TKXDBEngineManager::*set)(const std::string&)) {
    // An empty extension would make the files of a table indistinguishable.
    if (v.empty()) throw EDatabaseError("A table file extension must not be empty");
    const std::string value = v[0] == '.' ? v : "." + v;
    ChangeSetting(value, [&] { return ((*manager_).*get)(); }, [&](const std::string& s) { ((*manager_).*set)(s); });
}

#define KX_EXTENSION_SETTING(Name)                                                                 \
    void TKXDBEngineInstance::Set##Name(const std::string& v) {                                    \
        SetExtension(v, &TKXDBEngineManager::Name, &TKXDBEngineManager::Set##Name);                \
    }
KX_EXTENSION_SETTING(TableDataExtension)
KX_EXTENSION_SETTING(TableIndexExtension)
KX_EXTENSION_SETTING(TableBlobExtension)
KX_EXTENSION_SETTING(TableDataBackupExtension)
KX_EXTENSION_SETTING(TableIndexBackupExtension)
KX_EXTENSION_SETTING(TableBlobBackupExtension)
KX_EXTENSION_SETTING(TableDataUpgradeExtension)
KX_EXTENSION_SETTING(TableIndexUpgradeExtension)
KX_EXTENSION_SETTING(TableBlobUpgradeExtension)
KX_EXTENSION_SETTING(TableDataTempExtension)
KX_EXTENSION_SETTING(TableIndexTempExtension)
KX_EXTENSION_SETTING(TableBlobTempExtension)
#undef KX_EXTENSION_SETTING

void TKXDBEngineInstance::SetCreateTempTablesInDatabase(bool v) {
    ChangeSetting(v, [&] { return manager_->CreateTempTablesInDatabase(); }, [&](bool b) {
        manager_->SetCreateTempTablesInDatabase(b);
    });
}

void TKXDBEngineInstance::SetTableFilterIndexThreshhold(std::uint8_t v) {
    if (v > 100) return;
    ChangeSetting(v, [&] { return manager_->TableFilterIndexThreshhold(); }, [&](std::uint8_t n) {
        manager_->SetTableFilterIndexThreshhold(n);
    });
}

#define KX_LOCK_SETTING(Name)                                                                       \
    std::uint16_t TKXDBEngineInstance::Name() const { return static_cast<std::uint16_t>(manager_->Name()); } \
    void TKXDBEngineInstance::Set##Name(std::uint16_t v) {                                          \
        ChangeSetting(v, [&] { return Name(); }, [&](std::uint16_t n) {                             \
            manager_->Set##Name(static_cast<std::int16_t>(n));                                      \
        });                                                                                         \
    }
KX_LOCK_SETTING(TableReadLockTimeout)
KX_LOCK_SETTING(TableWriteLockTimeout)
KX_LOCK_SETTING(TableTransLockTimeout)
#undef KX_LOCK_SETTING

std::uint16_t TKXDBEngineInstance::TableMaxReadLockCount() const {
    return static_cast<std::uint16_t>(manager_->TableMaxReadLockCount());
}

void TKXDBEngineInstance::SetTableMaxReadLockCount(std::uint16_t v) {
    if (v == 0) return;
    ChangeSetting(v, [&] { return TableMaxReadLockCount(); }, [&](std::uint16_t n) {
        manager_->SetTableMaxReadLockCount(static_cast<std::int16_t>(n));
    });
}

// ---------------------------------------------------------------------------
// Session registry
// ---------------------------------------------------------------------------

TKXDBSession* TKXDBEngineInstance::FindSession(const std::string& name) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    if (name.empty()) return defaultSession_.get();
    for (TKXDBSession* s : sessions_)
        if (kxplatform::SameText(s->SessionName(), name)) return s;
    return nullptr;
}

TKXDBSession& TKXDBEngineInstance::OpenSession(const std::string& name) {
    TKXDBSession* s = FindSession(name);
    if (s == nullptr) throw EDatabaseError(FormatComponentMessage(compmsg::InvalidSessionName, name));
    return *s;
}

void TKXDBEngineInstance::RegisterSession(TKXDBSession* session) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

void TKXDBEngineInstance::UnregisterSession(TKXDBSession* session) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

int TKXDBEngineInstance::SessionCount() {
    TKXDBCriticalSectionGuard guard(registryLock_);
    return static_cast<int>(sessions_.size());
}

TKXDBSession* TKXDBEngineInstance::Session(int index) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    if (index < 0 || index >= static_cast<int>(sessions_.size())) return nullptr;
    return sessions_[static_cast<std::size_t>(index)];
}

int TKXDBEngineInstance::AllocateAutoSessionNumber() {
    TKXDBCriticalSectionGuard guard(registryLock_);
    for (std::size_t i = 0; i < autoNumbers_.size(); ++i)
        if (!autoNumbers_[i]) {
            autoNumbers_[i] = true;
            return static_cast<int>(i);
        }
    autoNumbers_.push_back(true);
    return static_cast<int>(autoNumbers_.size() - 1);
}

void TKXDBEngineInstance::ReleaseAutoSessionNumber(int number) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    if (number < 0 || static_cast<std::size_t>(number) >= autoNumbers_.size()) return;
    autoNumbers_[static_cast<std::size_t>(number)] = false;
}

TKXDBSession* TKXDBEngineInstance::SessionForManager(const TKXDBTriggerSession* session) {
    if (session == nullptr) return nullptr;
    TKXDBCriticalSectionGuard guard(registryLock_);
    for (TKXDBSession* s : sessions_)
        if (s->EngineSession() != nullptr && static_cast<const TKXDBTriggerSession*>(s->EngineSession()) == session)
            return s;
    return nullptr;
}

TKXDBDatabase* TKXDBEngineInstance::DatabaseForManager(TKXDBSession* session, const TKXDBDatabaseManager* database) {
    if (session == nullptr || database == nullptr) return nullptr;
    return session->FindDatabaseForManager(database);
}

// ---------------------------------------------------------------------------
// Forwarders
// ---------------------------------------------------------------------------

void TKXDBEngineInstance::RecordTriggerForwarder(const TKXDBRecordTriggerCall& call) {
    const TKXDBTriggerEvent* events[] = {&BeforeInsertTrigger, &AfterInsertTrigger, &BeforeUpdateTrigger,
                                         &AfterUpdateTrigger,  &BeforeDeleteTrigger, &AfterDeleteTrigger};
    if (call.Kind > rtAfterDelete) return;
    const TKXDBTriggerEvent& event = *events[call.Kind];
    if (!event) return;
    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    const std::string table = TableNameOf(call.Cursor);
    TKXDBErrorItems items;
    items.Table = table;
    items.Database = DatabaseNameOf(call.Database);
    ForwardEvent(KXDB_TRIGGERERROR, items, [&] { event(*this, session, database, table, call); });
}

void TKXDBEngineInstance::RecordErrorForwarder(const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action) {
    action = raFail;
    const TKXDBRecordErrorEvent* event = call.Kind == reInsert   ? &OnInsertError
                                         : call.Kind == reUpdate ? &OnUpdateError
                                         : call.Kind == reDelete ? &OnDeleteError
                                                                 : nullptr;
    if (event == nullptr || !*event) return;
    (*event)(*this, call.Error, TableNameOf(call.Cursor), action);
}

void TKXDBEngineInstance::RecordLockForwarder(const TKXDBRecordLockCall& call) {
    const TKXDBRecordLockTriggerEvent& event = call.Kind == rlLock ? RecordLockTrigger : RecordUnlockTrigger;
    if (!event) return;
    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    const std::string table = TableNameOf(call.Cursor);
    TKXDBErrorItems items;
    items.Table = table;
    items.Database = DatabaseNameOf(call.Database);
    ForwardEvent(KXDB_TRIGGERERROR, items, [&] { event(*this, session, database, table, call.RecordNumber); });
}

void TKXDBEngineInstance::TransactionTriggerForwarder(const TKXDBTransactionCall& call) {
    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    TKXDBErrorItems items;
    items.Database = DatabaseNameOf(call.Database);
    switch (call.Kind) {
        case tkStart:
            if (!StartTransactionTrigger) return;
            ForwardEvent(KXDB_TRANSTRIGGERERROR, items,
                         [&] { StartTransactionTrigger(*this, session, database, call.Tables); });
            break;
        case tkCommit:
            if (!CommitTrigger) return;
            ForwardEvent(KXDB_TRANSTRIGGERERROR, items, [&] { CommitTrigger(*this, session, database); });
            break;
        case tkRollback:
            if (!RollbackTrigger) return;
            ForwardEvent(KXDB_TRANSTRIGGERERROR, items, [&] { RollbackTrigger(*this, session, database); });
            break;
    }
}

void TKXDBEngineInstance::SQLTriggerForwarder(const TKXDBSQLTriggerCall& call) {
    if (!SQLTrigger) return;
    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    TKXDBErrorItems items;
    items.Database = DatabaseNameOf(call.Database);
    const auto type = (call.StatementKind >= 0 && call.StatementKind <= static_cast<int>(TSQLStatementType::stRollback))
                          ? static_cast<TSQLStatementType>(call.StatementKind)
                          : TSQLStatementType::stUnknown;
    ForwardEvent(KXDB_SQLTRIGGERERROR, items, [&] {
        SQLTrigger(*this, session, database, type, call.SQL, call.ExecutionTime, call.RowsAffected);
    });
}

}  // namespace kxdb
