/*
 * Presents the storage engine's manager to a program as a component with settings, events and a
 * list of sessions. One process-wide instance lives as long as engine components are counted: the
 * first component starts the module, and the end of the last one closes and frees the instance.
 * Calls from the manager arrive through hooks that the instance installs; the forwarders look up
 * the matching session and database components, run the program's handler and hand its answer
 * back. Settings are stored in the manager and change only while the engine is inactive. lock_
 * covers switching on and off, registryLock_ the session list and the automatic session numbers.
 */
#include "engine/components/engine_component.h"

#include <algorithm>
#include <cstring>

#include "engine/base/bcd.h"
#include "engine/base/datetime_text.h"
#include "engine/components/base_dataset.h"
#include "engine/components/custom_functions.h"
#include "engine/components/database_component.h"
#include "engine/components/kxdb_params.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// The module: the default engine component (which brings the instance) and
// the count of engine components.
std::unique_ptr<TKXDBEngineInstance> g_instance;
// Counts as one engine component itself, so the instance survives the program's own components
// until FinalizeEngineComponents lets this one go.
std::unique_ptr<TKXDBEngine> g_defaultEngine;
// Raised at the end of the TKXDBEngine constructor and lowered in its destructor; the step down to
// zero closes the instance.
int g_engineCount = 0;
// True only while StartEngineComponents runs. It tells the TKXDBEngine constructor to create the
// instance itself instead of starting the module again, which would recurse.
bool g_starting = false;

// Frees the module at process end when the program did not end it.
struct ModuleEnd {
    // May follow an explicit finalize: the second call finds g_defaultEngine already empty and
    // does nothing.
    ~ModuleEnd() { FinalizeEngineComponents(); }
};

// Runs an event; a foreign exception becomes the engine error code with the
// context items and its text as the message; engine errors pass unchanged.
template <class Call>
void ForwardEvent(std::uint16_t code, TKXDBErrorItems items, Call&& call) {
    try {
        call();
    } catch (const EKXDBEngineError&) {
        // Caught ahead of the general handlers so that an engine error keeps its own code and
        // items instead of being wrapped a second time.
        throw;
    } catch (const std::exception& e) {
        // items is a by-value copy, so the message set here does not reach the caller's items.
        items.Message = e.what();
        RaiseError(code, items);
    } catch (...) {
        items.Message = "Unknown exception";
        RaiseError(code, items);
    }
}

const std::string& TableNameOf(const TKXDBCursor* cursor) {
    // The function returns a reference, so the name for a null cursor has to be an object that
    // outlives the call.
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
    // Checking g_starting as well keeps a nested call from beginning a second start while the
    // first is still under way.
    if (g_instance != nullptr || g_starting) return;
    static ModuleEnd moduleEnd;
    g_starting = true;
    try {
        // The constructor finds g_instance null and g_starting set, creates the instance and
        // counts itself as 1. The next lines dereference g_instance and rely on that.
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
    // Ownership moves to a local first, so g_defaultEngine is already null while the destructor
    // runs. The instance closes here only if no program-made engine component is still counted.
    std::unique_ptr<TKXDBEngine> engine = std::move(g_defaultEngine);
    engine.reset();
}

TKXDBEngineInstance& GetEngineInstance() {
    // Starts the module on demand, also again after an earlier instance has been closed and freed.
    if (g_instance == nullptr) StartEngineComponents();
    return *g_instance;
}

// Unlike GetEngineInstance this never starts the module: the result is null before the first start
// and after the last engine component has gone.
TKXDBEngineInstance* CurrentEngineInstance() { return g_instance.get(); }

TKXDBSession& GetDefaultSession() { return GetEngineInstance().DefaultSession(); }

TKXDBEngine& GetDefaultEngine() {
    // Called for its side effect: with no instance yet, it starts the module, which fills
    // g_defaultEngine.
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
        // While starting, this is the default engine being built, so the instance is made
        // directly. Otherwise StartEngineComponents builds the default engine through this same
        // constructor, one level deeper.
        if (g_starting)
            g_instance = std::make_unique<TKXDBEngineInstance>();
        else
            StartEngineComponents();
    }
    // Counting comes last, so a constructor that throws leaves the count untouched, matching the
    // destructor that then never runs. If a program's component comes first, the nested default
    // engine has already made the count 1 and this line makes it 2.
    ++g_engineCount;
}

TKXDBEngine::~TKXDBEngine() {
    if (--g_engineCount > 0) return;
    // The instance stays reachable while it shuts down (its sessions and
    // databases may look it up); it is gone afterwards.
    g_instance->Close();
    // reset clears the pointer before it runs the destructor, so lookups during destruction would
    // find null. That is why Close has to come first; the Close in the instance's destructor then
    // has nothing left to switch off.
    g_instance.reset();
}

TKXDBEngineInstance& TKXDBEngine::Instance() const { return *g_instance; }

// ---------------------------------------------------------------------------
// Engine instance: creation and destruction
// ---------------------------------------------------------------------------

TKXDBEngineInstance::TKXDBEngineInstance()
    : manager_(std::make_unique<TKXDBEngineManager>()),
      functions_(std::make_unique<components::TKXDBFunctions>([this] { return Active(); })) {
    RegisterEngineManager(manager_.get());
    // The hooks capture this, so the instance must stay at one address and outlive the manager.
    // The destructor ensures the latter by freeing the manager explicitly.
    manager_->OnLoadFunctionTable = [this](std::vector<TKXDBFunctionDefinition>& definitions) {
        LoadFunctionTable(definitions);
    };
    manager_->OnRecordTrigger = [this](const TKXDBRecordTriggerCall& call) { RecordTriggerForwarder(call); };
    manager_->OnRecordError = [this](const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action) {
        RecordErrorForwarder(call, action);
    };
    // Evaluated at each query rather than stored, so insert handlers assigned or removed later are
    // taken into account.
    manager_->InsertHooksListen = [this] {
        return static_cast<bool>(BeforeInsertTrigger) || static_cast<bool>(AfterInsertTrigger) ||
               static_cast<bool>(OnInsertError);
    };
    manager_->OnRecordLockTrigger = [this](const TKXDBRecordLockCall& call) { RecordLockForwarder(call); };
    manager_->OnTransactionTrigger = [this](const TKXDBTransactionCall& call) { TransactionTriggerForwarder(call); };
    manager_->OnSQLTrigger = [this](const TKXDBSQLTriggerCall& call) { SQLTriggerForwarder(call); };
}

TKXDBEngineInstance::~TKXDBEngineInstance() {
    // Harmless after an earlier Close: SetActive returns at once when the engine is already
    // inactive, and the default session and the session list are already empty.
    Close();
    // 3. The engine core.
    if (RegisteredEngineManager() == manager_.get()) RegisterEngineManager(nullptr);
    // Freed here in the body, while the handlers, locks and other members its hooks reach through
    // this still exist.
    manager_.reset();
}

void TKXDBEngineInstance::Close() {
    // 1. Engine off (sessions deactivated, engine core shut down).
    try {
        // Close runs from destructors, where an escaping exception would end the process. Whatever
        // fails in the shutdown, the sessions below are still released.
        SetActive(false);
    } catch (...) {
    }
    // 2. The default session goes with the instance; every other session
    // component belongs to the program and is only let go of.
    defaultSession_.reset();
    {
        // Sessions are detached newest first, the same order in which SetActive deactivates them.
        // Clearing the list drops only pointers, since the instance does not own these sessions.
        TKXDBCriticalSectionGuard guard(registryLock_);
        for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) (*it)->DetachFromInstance();
        sessions_.clear();
    }
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

bool TKXDBEngineInstance::Active() {
    // Waits for a SetActive running on another thread, so callers do not see a half-finished start
    // or stop.
    TKXDBCriticalSectionGuard guard(lock_);
    return manager_->Active();
}

// Switches the engine on or off under lock_; asking for the current state does nothing and fires
// no event. OnStartup runs before the manager starts, so an exception from it leaves the engine
// inactive. OnShutdown runs last, when the servers, the sessions and the manager are already down,
// and is not reached if one of those steps throws.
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
                // An error from this cleanup is swallowed so that the caller gets the reason the
                // startup failed.
                manager_->Shutdown();
            } catch (...) {
            }
            throw;
        }
        // 3.
        manager_->StartAdminServer();
        // The servers start only after the manager's own startup has succeeded.
        manager_->StartServer();
    } else {
        // 1.
        manager_->StopServer();
        // The servers stop in the reverse of their start order and before any session is
        // deactivated.
        manager_->StopAdminServer();
        // 2. Program-made sessions, newest first.
        std::vector<TKXDBSession*> sessions;
        {
            // The list is copied and the lock released before sessions are switched off, so no
            // session code runs under registryLock_ and the loop is unaffected if the list
            // changes. registryLock_ is taken inside lock_ here; taking the two in the opposite
            // order elsewhere could deadlock.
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

// Common path of the setters. An equal value returns before the activity check, so setting a value
// again is allowed while the engine runs; a real change then throws EDatabaseError. For example,
// storing 16 over 16 passes at any time, while 32 over 16 needs an inactive engine.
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
    // Values are compared in the component's own enum and translated to the manager's enum only
    // when they are stored.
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

// Values that are too low are raised to the lowest allowed one before the comparison.
// SetMaxTableDataBufferSize(100) becomes 8192, and if 8192 is already set it counts as no change,
// even while the engine is active. No upper limit is applied here.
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
    // The dot is added before the comparison, so "dat" and ".dat" are the same setting and giving
    // one over the other is no change.
    const std::string value = v[0] == '.' ? v : "." + v;
    ChangeSetting(value, [&] { return ((*manager_).*get)(); }, [&](const std::string& s) { ((*manager_).*set)(s); });
}

// Each setter hands its pair of manager member functions to SetExtension, so the empty check and
// the dot rule live in one place.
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
    // Values above 100 are dropped without an error and the old setting stays, unlike the buffer
    // settings, which pull a value into range. 100 itself is accepted.
    if (v > 100) return;
    ChangeSetting(v, [&] { return manager_->TableFilterIndexThreshhold(); }, [&](std::uint8_t n) {
        manager_->SetTableFilterIndexThreshhold(n);
    });
}

// The component shows these numbers as unsigned 16-bit while the manager's setters take signed
// ones; values up to 32767 pass both casts unchanged. The comparison uses the getter defined here,
// so both sides are unsigned.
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
    // Zero is ignored without an error and the previous count stays.
    if (v == 0) return;
    ChangeSetting(v, [&] { return TableMaxReadLockCount(); }, [&](std::uint16_t n) {
        manager_->SetTableMaxReadLockCount(static_cast<std::int16_t>(n));
    });
}

// ---------------------------------------------------------------------------
// Session registry
// ---------------------------------------------------------------------------

TKXDBSession* TKXDBEngineInstance::FindSession(const std::string& name) {
    // An empty name stands for the default session, which is null once the instance has closed.
    // Other names are compared with SameText, and the earliest registered match wins. The lock
    // ends with the call, so the caller has to make sure the session found stays alive.
    TKXDBCriticalSectionGuard guard(registryLock_);
    if (name.empty()) return defaultSession_.get();
    for (TKXDBSession* s : sessions_)
        if (kxplatform::SameText(s->SessionName(), name)) return s;
    return nullptr;
}

TKXDBSession& TKXDBEngineInstance::OpenSession(const std::string& name) {
    // Nothing is activated here: this is FindSession with an exception in place of the null
    // result.
    TKXDBSession* s = FindSession(name);
    if (s == nullptr) throw EDatabaseError(FormatComponentMessage(compmsg::InvalidSessionName, name));
    return *s;
}

void TKXDBEngineInstance::RegisterSession(TKXDBSession* session) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    // A session registered twice keeps a single entry at its first position. The list stays in
    // registration order, which the newest-first shutdown relies on.
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
}

void TKXDBEngineInstance::UnregisterSession(TKXDBSession* session) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    // Removes the pointer only; a session that is not in the list changes nothing.
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

int TKXDBEngineInstance::SessionCount() {
    TKXDBCriticalSectionGuard guard(registryLock_);
    return static_cast<int>(sessions_.size());
}

TKXDBSession* TKXDBEngineInstance::Session(int index) {
    TKXDBCriticalSectionGuard guard(registryLock_);
    // The index is a position in registration order, so it can refer to another session after one
    // is registered or unregistered. An index out of range gives null, not an exception.
    if (index < 0 || index >= static_cast<int>(sessions_.size())) return nullptr;
    return sessions_[static_cast<std::size_t>(index)];
}

int TKXDBEngineInstance::AllocateAutoSessionNumber() {
    TKXDBCriticalSectionGuard guard(registryLock_);
    // The lowest free number is reused before the list grows. With 0, 1 and 2 taken and 1
    // released, the next call returns 1 and the one after it 3.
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
    // Numbers that were not handed out by AllocateAutoSessionNumber because they lie outside the
    // list are ignored. The list itself never shrinks; a released slot is only marked free.
    if (number < 0 || static_cast<std::size_t>(number) >= autoNumbers_.size()) return;
    autoNumbers_[static_cast<std::size_t>(number)] = false;
}

TKXDBSession* TKXDBEngineInstance::SessionForManager(const TKXDBTriggerSession* session) {
    if (session == nullptr) return nullptr;
    TKXDBCriticalSectionGuard guard(registryLock_);
    // Translates an engine session into the component that wraps it. Both pointers are compared as
    // TKXDBTriggerSession, so the base-class address is what has to match. Without a match the
    // result is null and the handlers are called with a null session.
    for (TKXDBSession* s : sessions_)
        if (s->EngineSession() != nullptr && static_cast<const TKXDBTriggerSession*>(s->EngineSession()) == session)
            return s;
    return nullptr;
}

TKXDBDatabase* TKXDBEngineInstance::DatabaseForManager(TKXDBSession* session, const TKXDBDatabaseManager* database) {
    // A session that could not be found therefore also gives a null database, and the forwarders
    // can chain both lookups without checks of their own.
    if (session == nullptr || database == nullptr) return nullptr;
    return session->FindDatabaseForManager(database);
}

// ---------------------------------------------------------------------------
// Forwarders
// ---------------------------------------------------------------------------

components::TKXDBRecord* TKXDBEngineInstance::TriggerRecordOf(TKXDBCursor* cursor, bool create) {
    if (cursor == nullptr) return nullptr;
    // The cursor owns this record, so the before-trigger, the after-trigger and the error handler
    // of an operation share one object and its edit state. The cast relies on the stored record
    // being the type created below.
    auto* record = static_cast<components::TKXDBRecord*>(cursor->TriggerRecord());
    if (record == nullptr && create) {
        auto made = std::make_unique<components::TKXDBRecord>();
        // The raw pointer is taken before ownership moves to the cursor; afterwards made is empty.
        record = made.get();
        cursor->SetTriggerRecord(std::move(made));
    }
    return record;
}

void TKXDBEngineInstance::RecordTriggerForwarder(const TKXDBRecordTriggerCall& call) {
    if (call.Kind > rtAfterDelete || call.Cursor == nullptr) return;
    // Indexed by the call's kind, so this order has to follow the kind values: before and after
    // alternate, for insert, update and delete in turn.
    const TKXDBTriggerEvent* events[] = {&BeforeInsertTrigger, &AfterInsertTrigger, &BeforeUpdateTrigger,
                                         &AfterUpdateTrigger,  &BeforeDeleteTrigger, &AfterDeleteTrigger};
    const TKXDBTriggerEvent& event = *events[call.Kind];
    // Even kinds are before-triggers and odd ones after-triggers. Kind 2 selects
    // BeforeUpdateTrigger with entry 3 as its partner; kind 3 selects AfterUpdateTrigger with
    // entry 2.
    const bool before = call.Kind % 2 == 0;
    // The other half of the operation's pair.
    const TKXDBTriggerEvent& partner = *events[before ? call.Kind + 1 : call.Kind - 1];
    TKXDBCursor& cursor = *call.Cursor;
    // The names for an error are looked up only when a handler runs: most
    // writes have none.
    TKXDBErrorItems items;
    bool named = false;
    const auto nameItems = [&] {
        // Reached from two places for some calls, but the names are looked up once at most.
        if (named) return;
        named = true;
        items.Table = TableNameOf(&cursor);
        items.Database = DatabaseNameOf(call.Database);
    };
    // An after-trigger first finishes the edit its before-trigger left.
    if (!before) {
        // Looked up without creating one: if the cursor has no trigger record, no before-trigger
        // can have left an edit open.
        components::TKXDBRecord* left = TriggerRecordOf(&cursor, false);
        if (left != nullptr && left->IsEditing()) {
            nameItems();
            ForwardEvent(KXDB_TRIGGERERROR, items, [&] { left->EndEdit(); });
        }
    }
    // Before an update or delete the handlers of the operation (also an
    // after-trigger alone) may read the old record's BLOBs: they are opened
    // as copies, which the engine releases after the write.
    bool blobsOpened = false;
    if (before && (call.Kind == rtBeforeUpdate || call.Kind == rtBeforeDelete) && (event || partner) &&
        call.OldRecord != nullptr && cursor.TableManager() != nullptr && cursor.TableManager()->HasBlobFields()) {
        cursor.OpenRecordBlobs(call.OldRecord, false);
        blobsOpened = true;
    }
    // Returns only now because the two steps above are needed without a handler for this half:
    // closing the edit that a before-trigger left, and opening BLOBs for an after-trigger.
    if (!event) return;
    nameItems();

    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    // Refers to the local items, which nameItems has just filled; ForwardEvent works on a copy, so
    // the name stays intact during the handler.
    const std::string& table = items.Table;
    components::TKXDBRecord& record = *TriggerRecordOf(&cursor, true);
    ForwardEvent(KXDB_TRIGGERERROR, items, [&] {
        if (!before) {
            // Bound again to the buffers of this call, since those of the before-trigger may
            // differ, and without opening an edit.
            record.BindToRecord(&cursor, call.RecordNumber, call.NewRecord, call.OldRecord);
            event(*this, session, database, table, record);
            return;
        }
        // What the handler writes lands in the engine's buffer, which the
        // engine then writes; the edit stays open until the after-trigger.
        if (!record.IsEditing()) {
            // Skipped when an edit is still open, as after a retry granted in
            // RecordErrorForwarder: the record then keeps its state from the previous attempt
            // instead of being bound afresh.
            record.BindToRecord(&cursor, call.RecordNumber, call.NewRecord, call.OldRecord);
            record.BeginEdit();
        }
        try {
            event(*this, session, database, table, record);
        } catch (...) {
            try {
                // A failure to end the edit is swallowed, so the handler's own exception is the
                // one ForwardEvent sees and reports.
                record.EndEdit();
            } catch (...) {
            }
            // The write does not happen: the copies opened above would
            // otherwise stay open in the old record.
            if (blobsOpened) {
                try {
                    cursor.CloseRecordBlobs(call.OldRecord, false);
                } catch (...) {
                }
            }
            throw;
        }
    });
}

void TKXDBEngineInstance::RecordErrorForwarder(const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action) {
    // Set before anything can throw, so a handler that raises leaves the action at fail.
    action = raFail;
    // A kind other than insert, update or delete gives a null event and ends as a plain failure
    // without calling a handler.
    const TKXDBRecordErrorEvent* event = call.Kind == reInsert   ? &OnInsertError
                                         : call.Kind == reUpdate ? &OnUpdateError
                                         : call.Kind == reDelete ? &OnDeleteError
                                                                 : nullptr;
    // Looked up even if no handler is assigned, because an edit left by a before-trigger has to be
    // ended below in that case too.
    components::TKXDBRecord* record = TriggerRecordOf(call.Cursor, false);
    // The handler receives this by reference; if it leaves the value alone, the operation fails.
    kxplatform::TDataAction answer = kxplatform::TDataAction::daFail;
    if (event != nullptr && *event && call.Cursor != nullptr) {
        TKXDBSession* session = SessionForManager(call.Session);
        TKXDBDatabase* database = DatabaseForManager(session, call.Database);
        const std::string table = TableNameOf(call.Cursor);
        record = TriggerRecordOf(call.Cursor, true);
        // An edit that the before-trigger left open is taken over, so the error handler works on
        // the same record state. Otherwise the record is bound here, with the call's single buffer
        // serving as both the new and the old record.
        if (!record->IsEditing()) {
            record->BindToRecord(call.Cursor, call.RecordNumber, call.Record, call.Record);
            record->BeginEdit();
        }
        try {
            (*event)(*this, session, database, table, *record, call.Error, answer);
        } catch (...) {
            // The handler's exception passes on unchanged; the record it was
            // shown is not left in edit state for a later operation.
            try {
                record->EndEdit();
            } catch (...) {
            }
            throw;
        }
    }
    // A retry keeps the record in edit state for the next attempt; in every
    // other case the edit (also one a before-trigger left) ends here.
    if (answer != kxplatform::TDataAction::daRetry && record != nullptr && record->IsEditing()) {
        // Bookkeeping only: the operation's own error is what passes on.
        try {
            record->EndEdit();
        } catch (...) {
        }
    }
    // Only retry and abort have actions of their own; any other answer, and the case without a
    // handler, becomes raFail.
    action = answer == kxplatform::TDataAction::daRetry   ? raRetry
             : answer == kxplatform::TDataAction::daAbort ? raAbort
                                                          : raFail;
}

void TKXDBEngineInstance::RecordLockForwarder(const TKXDBRecordLockCall& call) {
    // Every kind other than rlLock is treated as an unlock.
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
    // Transaction events concern a database as a whole, so only its name goes into the error
    // items. A handler's foreign exception surfaces as KXDB_TRANSTRIGGERERROR, not as the code of
    // the record triggers.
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
    // Tested before any lookup, so statements cost next to nothing here while no handler is
    // assigned.
    if (!SQLTrigger) return;
    TKXDBSession* session = SessionForManager(call.Session);
    TKXDBDatabase* database = DatabaseForManager(session, call.Database);
    TKXDBErrorItems items;
    items.Database = DatabaseNameOf(call.Database);
    const TSQLStatementType type = SQLStatementTypeOfKind(call.StatementKind);
    ForwardEvent(KXDB_SQLTRIGGERERROR, items, [&] {
        SQLTrigger(*this, session, database, type, call.SQL, call.ExecutionTime, call.RowsAffected);
    });
}

// ---------------------------------------------------------------------------
// Statement types
// ---------------------------------------------------------------------------

TSQLStatementType SQLStatementTypeOfKind(int kind) {
    using T = TSQLStatementType;
    // The position in this table is the engine's statement kind: 1 gives stSelect, 5 stCreateTable
    // and 22, the last entry, stRestore. Inserting or moving an entry shifts the meaning of the
    // kinds after it.
    static const T types[] = {T::stUnknown,          T::stSelect,         T::stInsert,
                              T::stUpdate,           T::stDelete,         T::stCreateTable,
                              T::stAlterTable,       T::stEmptyTable,     T::stOptimizeTable,
                              T::stExportTable,      T::stImportTable,    T::stVerifyTable,
                              T::stRepairTable,      T::stUpgradeTable,   T::stDropTable,
                              T::stRenameTable,      T::stCreateIndex,    T::stDropIndex,
                              T::stStartTransaction, T::stRollbackTransaction, T::stCommitTransaction,
                              T::stBackup,           T::stRestore};
    // Negative kinds and those past the table, such as 23, are reported as stUnknown instead of
    // reading outside it.
    if (kind < 0 || kind >= static_cast<int>(std::size(types))) return T::stUnknown;
    return types[kind];
}

// ---------------------------------------------------------------------------
// Custom function declarations
// ---------------------------------------------------------------------------

void TKXDBEngineInstance::SetFunctions(const components::TKXDBFunctions& functions) {
    // The contents are taken over, not the object, so the instance's own list keeps the callback
    // to Active that it was constructed with.
    functions_->Assign(functions);
}

// Answers the manager's request for the function table by translating the component's declarations
// into engine definitions. The limit is checked before definitions is cleared, so a list that is
// too long throws and leaves the manager's table as it was.
void TKXDBEngineInstance::LoadFunctionTable(std::vector<TKXDBFunctionDefinition>& definitions) {
    std::vector<components::TKXDBFunctionRecord> records;
    functions_->WriteFunctionRecords(records);
    if (records.size() > KXDB_MAX_FUNCTION_COUNT)
        throw EDatabaseError("At most " + std::to_string(KXDB_MAX_FUNCTION_COUNT) + " custom functions are allowed");
    definitions.clear();
    for (const components::TKXDBFunctionRecord& r : records) {
        TKXDBFunctionDefinition d;
        d.Name = r.Name;
        d.ResultType = r.ResultType;
        d.ResultSubType = r.ResultSubType;
        for (const auto& [type, subType] : r.Params) d.Params.push_back({type, subType});
        definitions.push_back(std::move(d));
    }
}

// ---------------------------------------------------------------------------
// Replaceable hooks
// ---------------------------------------------------------------------------

void TKXDBEngineInstance::SetOnCryptoInit(TCryptoInitEvent handler) {
    onCryptoInit_ = std::move(handler);
    // An empty handler clears the manager's hook instead of installing a wrapper around nothing,
    // so the manager can see that no replacement exists. Otherwise the wrapper calls the stored
    // member, which is why the handler is saved first. The other hook setters follow the same
    // pattern.
    if (!onCryptoInit_) {
        manager_->OnCryptoInit = nullptr;
        return;
    }
    manager_->OnCryptoInit = [this](const std::uint8_t* key, std::size_t keyLength, TKXDBCryptoContext& context) {
        // The handler may produce a state of any size. It is copied into memory of the engine's
        // context, and that copy is what the encrypt, decrypt and reset handlers later receive
        // through context.Data().
        std::vector<std::uint8_t> state;
        onCryptoInit_(*this, key, static_cast<std::uint32_t>(keyLength), state);
        context.Allocate(state.size());
        // With an empty state there is nothing to copy, and memcpy must not be given null pointers
        // even for a length of zero.
        if (!state.empty()) std::memcpy(context.Data(), state.data(), state.size());
        // The handler's copy of the key material does not linger.
        std::fill(state.begin(), state.end(), std::uint8_t{0});
    };
}

void TKXDBEngineInstance::SetOnEncryptBlock(TEncryptBlockEvent handler) {
    onEncryptBlock_ = std::move(handler);
    if (!onEncryptBlock_) {
        manager_->OnEncryptBlock = nullptr;
        return;
    }
    // The block is always 8 bytes and is transformed in place; there is no separate output buffer.
    manager_->OnEncryptBlock = [this](TKXDBCryptoContext& context, std::uint8_t block[8]) {
        onEncryptBlock_(*this, context.Data(), block);
    };
}

void TKXDBEngineInstance::SetOnDecryptBlock(TDecryptBlockEvent handler) {
    onDecryptBlock_ = std::move(handler);
    if (!onDecryptBlock_) {
        manager_->OnDecryptBlock = nullptr;
        return;
    }
    manager_->OnDecryptBlock = [this](TKXDBCryptoContext& context, std::uint8_t block[8]) {
        onDecryptBlock_(*this, context.Data(), block);
    };
}

void TKXDBEngineInstance::SetOnCryptoReset(TCryptoResetEvent handler) {
    onCryptoReset_ = std::move(handler);
    if (!onCryptoReset_) {
        manager_->OnCryptoReset = nullptr;
        return;
    }
    manager_->OnCryptoReset = [this](TKXDBCryptoContext& context) { onCryptoReset_(*this, context.Data()); };
}

void TKXDBEngineInstance::SetOnCompress(TCompressEvent handler) {
    onCompress_ = std::move(handler);
    if (!onCompress_) {
        manager_->OnCompress = nullptr;
        return;
    }
    manager_->OnCompress = [this](const std::uint8_t* source, std::size_t length, std::vector<std::uint8_t>& result,
                                  int level) {
        // The engine's buffers are 32-bit sized; anything larger is refused
        // (engine error 15001) rather than cut.
        if (length > 0xFFFFFFFFu) throw std::length_error("buffer too large");
        onCompress_(*this, source, static_cast<std::uint32_t>(length), static_cast<std::uint8_t>(level), result);
    };
}

void TKXDBEngineInstance::SetOnDecompress(TDecompressEvent handler) {
    onDecompress_ = std::move(handler);
    if (!onDecompress_) {
        manager_->OnDecompress = nullptr;
        return;
    }
    manager_->OnDecompress = [this](const std::uint8_t* source, std::size_t length,
                                    std::vector<std::uint8_t>& result) {
        // The length is narrowed to 32 bits on the next line. 0xFFFFFFFF still fits, whereas one
        // more would arrive at the handler as 0.
        if (length > 0xFFFFFFFFu) throw std::length_error("buffer too large");
        onDecompress_(*this, source, static_cast<std::uint32_t>(length), result);
    };
}

void TKXDBEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
    onTextIndexFilter_ = std::move(handler);
    if (!onTextIndexFilter_) {
        manager_->OnTextIndexFilter = nullptr;
        return;
    }
    // The text is passed by reference: what the handler leaves in it is what the engine goes on
    // with.
    manager_->OnTextIndexFilter = [this](const std::string& table, const std::string& field, std::string& text) {
        onTextIndexFilter_(*this, table, field, text);
    };
}

void TKXDBEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
    onTextIndexTokenFilter_ = std::move(handler);
    if (!onTextIndexTokenFilter_) {
        manager_->OnTextIndexTokenFilter = nullptr;
        return;
    }
    // The handler decides about the word through include; if it does not touch the flag, the
    // engine's own value stands.
    manager_->OnTextIndexTokenFilter = [this](const std::string& table, const std::string& field,
                                              const std::string& word, bool& include) {
        onTextIndexTokenFilter_(*this, table, field, word, include);
    };
}

void TKXDBEngineInstance::SetOnCustomFunction(TCustomFunctionEvent handler) {
    onCustomFunction_ = std::move(handler);
    if (!onCustomFunction_) {
        manager_->OnCustomFunction = nullptr;
        return;
    }
    // Goes through a forwarder of its own because the arguments and the result have to be
    // converted between engine values and variants.
    manager_->OnCustomFunction = [this](const TKXDBFunctionCall& call,
                                        std::optional<std::vector<std::uint8_t>>& result) {
        CustomFunctionForwarder(call, result);
    };
}

// ---------------------------------------------------------------------------
// Custom function call
// ---------------------------------------------------------------------------

namespace {

// Longest text a string result carries in the engine's value buffer.
constexpr std::size_t kMaxStringValue = 512;

// Copies the bytes in the machine's own layout to the start of the buffer. The type of v fixes how
// many bytes are written, so callers cast to the exact width of the engine type; the buffer must
// already be that large.
template <class T>
void PutValue(std::vector<std::uint8_t>& buffer, T v) {
    std::memcpy(buffer.data(), &v, sizeof v);
}

// The variant as an engine value by its own kind (type and scale); false for
// a kind without one.
bool VariantToEngineValue(const kxplatform::TVariant& value, std::vector<std::uint8_t>& buffer,
                          EngineFieldType& type, std::uint8_t& scale) {
    using kxplatform::TVarType;
    // Stays 0 for every kind but currency, which sets 4.
    scale = 0;
    switch (value.VarType()) {
        case TVarType::varSmallint:
            type = kxftSmallInt;
            PutValue(buffer, static_cast<std::int16_t>(value.AsInt64()));
            return true;
        case TVarType::varInteger:
        case TVarType::varWord:  // unsigned 16-bit: every value fits 32 bits
            type = kxftInteger;
            PutValue(buffer, static_cast<std::int32_t>(value.AsInt64()));
            return true;
        case TVarType::varDouble:
            type = kxftFloat;
            PutValue(buffer, value.AsFloat());
            return true;
        case TVarType::varCurrency: {
            // Currency carries four decimal places, so it is written as a BCD value of scale 4 and
            // 12.34 is held as 12.3400.
            type = kxftBCD;
            scale = 4;
            BCDToBytes(CurrencyToBCD(value.AsCurrency(), 4), buffer.data());
            return true;
        }
        case TVarType::varDate:
            type = kxftTimestamp;
            PutValue(buffer, DateTimeToTimestampMSecs(value.AsDateTime()));
            return true;
        case TVarType::varBoolean:
            type = kxftBoolean;
            PutValue(buffer, NormalizeBoolean(value.AsBoolean() ? 1 : 0));
            return true;
        case TVarType::varInt64:
            type = kxftLargeInt;
            PutValue(buffer, static_cast<std::int64_t>(value.AsInt64()));
            return true;
        case TVarType::varString: {
            type = kxftString;
            const std::string& text = value.RawBytes();
            // Text for a string result does not reach this limit, because CustomFunctionForwarder
            // hands longer text over whole. The cut affects long text that is to become another
            // type. The terminator may land at index 512, so the buffer needs at least 513 bytes.
            const std::size_t n = std::min(text.size(), kMaxStringValue);
            std::memcpy(buffer.data(), text.data(), n);
            buffer[n] = 0;
            return true;
        }
        // Byte arrays end up here as well: they can be returned for a BLOB result but have no
        // value form of their own.
        default:
            return false;
    }
}

}  // namespace

void TKXDBEngineInstance::CustomFunctionForwarder(const TKXDBFunctionCall& call,
                                                  std::optional<std::vector<std::uint8_t>>& result) {
    using kxplatform::TVarType;
    // An empty result means NULL, so every early return below gives the function's value as NULL.
    result.reset();
    // 1.
    if (!onCustomFunction_) return;
    // 2. The parameters live only for the call; an exception of the handler
    // gives NULL.
    kxplatform::TVariant value;
    try {
        std::vector<TKXDBFieldDescriptor> descriptors;
        // A negative argument count is treated as none. The loop also stops at DescCapacity, so a
        // larger count does not read past the descriptor array.
        const int count = std::max(call.ArgCount, 0);
        for (int i = 0; i < count && call.ArgDescs != nullptr && static_cast<std::size_t>(i) < call.DescCapacity;
             ++i) {
            // Missing descriptors are skipped, so the list can be shorter than the argument count;
            // its own size is what is passed on with the record.
            if (call.ArgDescs[i] == nullptr) continue;
            descriptors.emplace_back();
            ReadFieldDescriptor(call.ArgDescs[i], descriptors.back());
        }
        TKXDBParams params;
        // Without an argument record the handler still runs, with an empty parameter list.
        if (call.ArgRecord != nullptr)
            params.ReadParamRecords(static_cast<std::int32_t>(descriptors.size()), descriptors.data(),
                                    call.ArgRecord);
        onCustomFunction_(*this, call.Name, params, value);
    } catch (...) {
        // Also covers failures while the parameters are being read, not only those of the handler.
        // Nothing is passed on to the engine; result is still empty.
        return;
    }
    // 3.
    if (value.IsNull()) return;
    const bool isText = value.VarType() == TVarType::varString || value.VarType() == TVarType::varBytes;
    // 4. Long texts and BLOBs are handed over whole.
    if (call.ResultType == kxftBLOB ||
        (call.ResultType == kxftString && isText && value.RawBytes().size() > kMaxStringValue)) {
        // A BLOB result accepts text or bytes only; a handler that returns, say, an integer for it
        // yields NULL.
        if (!isText) return;
        std::vector<std::uint8_t> bytes(value.RawBytes().begin(), value.RawBytes().end());
        // Strings and memos carry a terminating zero, other BLOBs just their bytes: "abc" becomes
        // 4 bytes as a memo and 3 as another BLOB type.
        if (call.ResultType == kxftString || call.ResultSubType == kxstMemo) bytes.push_back(0);
        result = std::move(bytes);
        return;
    }
    // 5.
    std::vector<std::uint8_t> buffer(kMaxValueBufferSize, 0);
    // Both are filled in by VariantToEngineValue and describe the value as the handler returned
    // it, before conversion to the declared result type.
    EngineFieldType type = kxftNone;
    std::uint8_t scale = 0;
    if (!VariantToEngineValue(value, buffer, type, scale)) return;
    // 6. Converted in place to the declared type.
    const std::uint16_t sourceSize = GetTypeValueSize(type, kxstNone);
    const std::uint16_t targetSize = GetTypeValueSize(call.ResultType, call.ResultSubType);
    // The conversion writes its result over the source in the same buffer, so the target must fit.
    // A declared type with no value size gives NULL.
    if (targetSize == 0 || targetSize > buffer.size()) return;
    // BCD results are always produced with four decimals. An integer 7 enters as 4 bytes with
    // scale 0 and leaves as a BCD value with scale 4.
    const std::uint8_t targetScale = call.ResultType == kxftBCD ? 4 : 0;
    if (!ConvertFieldValue(type, sourceSize, scale, call.ResultType, targetSize, targetScale, buffer.data())) return;
    if (call.ResultType == kxftString) {
        // The search stays within the target size. The result is cut at the first zero and given
        // exactly one terminator: "abc" gives 4 bytes, and text filling the whole target size
        // gives that size plus one.
        const auto end = std::find(buffer.begin(), buffer.begin() + targetSize, std::uint8_t{0});
        buffer.resize(static_cast<std::size_t>(end - buffer.begin()));
        buffer.push_back(0);
    } else {
        // Other types are returned at exactly their value size, without the unused rest of the
        // work buffer.
        buffer.resize(targetSize);
    }
    result = std::move(buffer);
}

}  // namespace kxdb
