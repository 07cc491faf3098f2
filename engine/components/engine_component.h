#pragma once
// The engine component and the process-wide engine instance.
//
// TKXDBEngineInstance is the one engine of the process: it owns the engine
// manager (registered with the storage layer, so GetEngineManager answers with
// it), keeps the engine-wide settings in that manager, switches the engine on
// and off, holds the registry of session components and forwards the engine's
// trigger hooks to its events. Every TKXDBEngine component reads and writes
// this one instance; a component keeps nothing of its own but StoreActive.
//
// Life cycle: the components' module starts on the first GetEngineInstance
// (or the first TKXDBEngine made): it creates the default engine component,
// the instance and the default session "Default". FinalizeEngineComponents
// ends the module: it frees the default engine component, and with the last
// engine component the instance goes (engine switched off, default session
// freed). Session components made by the program are deactivated and let go
// of, never freed by the instance.
//
// Invariants:
//  1. Settings change only while the engine is inactive; writing a value
//     equal to the current one is always accepted and does nothing.
//  2. The engine manager's active flag is the engine's state; it is switched
//     under the instance lock.
//  3. A trigger event that raises anything but an engine error reaches the
//     engine as 11314 (record and lock triggers), 11315 (transaction
//     triggers) or 11316 (SQL trigger) with the exception's text.
//  4. A replaceable hook (cipher, compression, text-index filters, custom
//     functions) is installed in the engine manager exactly while its
//     handler is assigned; without it the engine uses its built-in
//     behaviour. The trigger forwarders are installed once, with the
//     instance, and look for a handler at each call.
//  5. A cursor's trigger record is made at the first trigger or error event
//     with a handler; a before-trigger leaves it in edit state until the
//     matching after-trigger, an error event (unless it answers retry) or a
//     failing handler ends the edit, so no later call finds it bound to a
//     buffer of an operation that is over.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/sync.h"
#include "engine/storage/core/engine_manager.h"
#include "platform/dataset/db_common.h"
#include "platform/dataset/db_dataset.h"
#include "platform/dataset/db_variant.h"

namespace kxdb {

using kxplatform::EDatabaseError;

class TKXDBEngine;
class TKXDBEngineInstance;
class TKXDBSession;
class TKXDBDatabase;
class TKXDBParams;
class TKXDBCursor;
namespace components {
class TKXDBRecord;
class TKXDBFunctions;
}  // namespace components

// The engine's version text.
inline constexpr const char* KXDB_ENGINE_VERSION = "4.48 Build 4";

// Texts of the components' misuse errors (EDatabaseError).
namespace compmsg {
inline constexpr const char* EngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* InvalidSessionName = "Session name '%s' is not valid";
inline constexpr const char* SessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* SessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SessionNameMissing = "Session name is missing";
inline constexpr const char* SessionNameExists = "Session name '%s' already exists";
inline constexpr const char* DatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* DatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* InvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr const char* DatabaseNameExists = "Database name '%s' already exists";
inline constexpr const char* DatabaseNameMissing = "Database name is missing";
inline constexpr const char* TransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* NoTransaction = "Database '%s' has no active transaction";
inline constexpr const char* AutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr const char* AutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr const char* AutoSessionExists = "This auto-session already exists";
}  // namespace compmsg

enum class TEngineType { etClient, etServer };

// The published statement types (SQL trigger, query component).
enum class TSQLStatementType : int {
    stUnknown = 0, stSelect, stInsert, stUpdate, stDelete, stCreateTable, stCreateIndex, stAlterTable,
    stEmptyTable, stOptimizeTable, stExportTable, stImportTable, stVerifyTable, stRepairTable, stUpgradeTable,
    stDropIndex, stDropTable, stRenameTable, stStartTransaction, stRollbackTransaction, stCommitTransaction,
    stBackup, stRestore
};
// The published type of a statement kind of the SQL layer (1 SELECT .. 22
// restore); stUnknown for any other kind.
TSQLStatementType SQLStatementTypeOfKind(int kind);

// ---------------------------------------------------------------------------
// Events of the engine (sender first: the engine instance)
// ---------------------------------------------------------------------------

using TKXDBEngineNotifyEvent = std::function<void(TKXDBEngineInstance& sender)>;
// Replaceable cipher. The init handler makes a cipher state of its own for a
// key (the 16-byte MD5 digest of a session password) and returns its bytes
// in OutData; the engine keeps them with the password. The block handlers
// transform one 8-byte block in place with that state; the reset handler is
// called after every buffer (also after a failure) to restart the chaining.
using TCryptoInitEvent = std::function<void(TKXDBEngineInstance& sender, const std::uint8_t* key,
                                            std::uint32_t keyLen, std::vector<std::uint8_t>& outData)>;
using TEncryptBlockEvent =
    std::function<void(TKXDBEngineInstance& sender, std::uint8_t* data, std::uint8_t* blockBuffer)>;
using TDecryptBlockEvent = TEncryptBlockEvent;
using TCryptoResetEvent = std::function<void(TKXDBEngineInstance& sender, std::uint8_t* data)>;
// Replaceable compression: the handler returns the whole result in
// OutBuffer. Any exception becomes engine error 15001 / 15002.
using TCompressEvent = std::function<void(TKXDBEngineInstance& sender, const std::uint8_t* inBuffer,
                                          std::uint32_t inBytes, std::uint8_t level,
                                          std::vector<std::uint8_t>& outBuffer)>;
using TDecompressEvent = std::function<void(TKXDBEngineInstance& sender, const std::uint8_t* inBuffer,
                                            std::uint32_t inBytes, std::vector<std::uint8_t>& outBuffer)>;
// Text index: the text about to be split into words (may be replaced), and
// each word (Include arrives true). An exception indexes the text unfiltered
// and includes the word.
using TTextIndexFilterEvent = std::function<void(TKXDBEngineInstance& sender, const std::string& tableName,
                                                 const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TKXDBEngineInstance& sender, const std::string& tableName, const std::string& fieldName,
                       const std::string& textIndexToken, bool& include)>;
// A custom function of a filter or SQL statement: its arguments as
// parameters; Result arrives unassigned (unassigned or NULL: the function's
// result is NULL). An exception makes the result NULL.
using TCustomFunctionEvent = std::function<void(TKXDBEngineInstance& sender, const std::string& functionName,
                                                TKXDBParams& functionParams, kxplatform::TVariant& result)>;

// Record triggers: the session and database components of the calling
// engine session and database, the table's display name and the record
// being written (before-triggers: in edit state, so that the handler may
// change it) or written (after-triggers). During update triggers the old
// values show the record as it was.
using TKXDBTriggerEvent = std::function<void(TKXDBEngineInstance& sender, TKXDBSession* session,
                                             TKXDBDatabase* database, const std::string& tableName,
                                             components::TKXDBRecord& currentRecord)>;
using TKXDBRecordLockTriggerEvent =
    std::function<void(TKXDBEngineInstance& sender, TKXDBSession* session, TKXDBDatabase* database,
                       const std::string& tableName, std::int32_t recordNumber)>;
// Tables: null for a transaction over all tables.
using TKXDBStartTransactionTriggerEvent =
    std::function<void(TKXDBEngineInstance& sender, TKXDBSession* session, TKXDBDatabase* database,
                       const std::vector<std::string>* tables)>;
using TKXDBEndTransactionTriggerEvent =
    std::function<void(TKXDBEngineInstance& sender, TKXDBSession* session, TKXDBDatabase* database)>;
using TKXDBSQLTriggerEvent = std::function<void(
    TKXDBEngineInstance& sender, TKXDBSession* session, TKXDBDatabase* database, TSQLStatementType statementType,
    const std::string& sql, double executionTime, std::int32_t rowsAffected)>;
// Record errors: the failed record (in edit state), the error and the action
// (arrives as daFail; daAbort ends the operation silently, daRetry runs it
// again with the record as the handler left it).
using TKXDBRecordErrorEvent = std::function<void(
    TKXDBEngineInstance& sender, TKXDBSession* session, TKXDBDatabase* database, const std::string& tableName,
    components::TKXDBRecord& currentRecord, const std::exception_ptr& error, kxplatform::TDataAction& action)>;

// ---------------------------------------------------------------------------
// Engine instance
// ---------------------------------------------------------------------------

class TKXDBEngineInstance {
public:
    // Creates the engine manager, registers it as the process's manager and
    // installs the trigger forwarders. Use GetEngineInstance.
    TKXDBEngineInstance();
    // Switches the engine off, frees the default session, lets go of every
    // other registered session and frees the engine manager.
    ~TKXDBEngineInstance();
    TKXDBEngineInstance(const TKXDBEngineInstance&) = delete;
    TKXDBEngineInstance& operator=(const TKXDBEngineInstance&) = delete;

    TKXDBEngineManager& EngineManager() const { return *manager_; }
    // Steps 1 and 2 of the destruction (engine off, default session freed,
    // the other sessions let go of); the destructor calls it too.
    void Close();

    // ---- state ----
    bool Active();
    // Switching on: OnStartup, engine start-up with the lock file name, the
    // (client: empty) server starts. Switching off: server stops, every
    // program-made session deactivated newest first, engine shutdown,
    // OnShutdown. A start-up failure propagates and leaves the engine off.
    void SetActive(bool on);

    // ---- settings (see the class comment for the rules) ----
    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }
    TEngineType EngineType() const;
    void SetEngineType(TEngineType v);
    const std::string& EngineSignature() const { return manager_->EngineSignature(); }
    void SetEngineSignature(const std::string& v);
    bool FilterRecordCounts() const { return filterRecordCounts_; }
    void SetFilterRecordCounts(bool v) { filterRecordCounts_ = v; }
    const std::string& LockFileName() const { return manager_->LockFileName(); }
    void SetLockFileName(const std::string& v);
    // Values below the lowest allowed size or count become that lowest value.
    std::int32_t MaxTableDataBufferSize() const { return manager_->MaxTableDataBufferSize(); }
    void SetMaxTableDataBufferSize(std::int32_t v);
    std::int32_t MaxTableDataBufferCount() const { return manager_->MaxTableDataBufferCount(); }
    void SetMaxTableDataBufferCount(std::int32_t v);
    std::int32_t MaxTableIndexBufferSize() const { return manager_->MaxTableIndexBufferSize(); }
    void SetMaxTableIndexBufferSize(std::int32_t v);
    std::int32_t MaxTableIndexBufferCount() const { return manager_->MaxTableIndexBufferCount(); }
    void SetMaxTableIndexBufferCount(std::int32_t v);
    std::int32_t MaxTableBlobBufferSize() const { return manager_->MaxTableBlobBufferSize(); }
    void SetMaxTableBlobBufferSize(std::int32_t v);
    std::int32_t MaxTableBlobBufferCount() const { return manager_->MaxTableBlobBufferCount(); }
    void SetMaxTableBlobBufferCount(std::int32_t v);
    // An extension without a leading "." gets one; an empty text is refused
    // (EDatabaseError) and the old value stays.
    const std::string& TableDataExtension() const { return manager_->TableDataExtension(); }
    void SetTableDataExtension(const std::string& v);
    const std::string& TableIndexExtension() const { return manager_->TableIndexExtension(); }
    void SetTableIndexExtension(const std::string& v);
    const std::string& TableBlobExtension() const { return manager_->TableBlobExtension(); }
    void SetTableBlobExtension(const std::string& v);
    const std::string& TableDataBackupExtension() const { return manager_->TableDataBackupExtension(); }
    void SetTableDataBackupExtension(const std::string& v);
    const std::string& TableIndexBackupExtension() const { return manager_->TableIndexBackupExtension(); }
    void SetTableIndexBackupExtension(const std::string& v);
    const std::string& TableBlobBackupExtension() const { return manager_->TableBlobBackupExtension(); }
    void SetTableBlobBackupExtension(const std::string& v);
    const std::string& TableDataUpgradeExtension() const { return manager_->TableDataUpgradeExtension(); }
    void SetTableDataUpgradeExtension(const std::string& v);
    const std::string& TableIndexUpgradeExtension() const { return manager_->TableIndexUpgradeExtension(); }
    void SetTableIndexUpgradeExtension(const std::string& v);
    const std::string& TableBlobUpgradeExtension() const { return manager_->TableBlobUpgradeExtension(); }
    void SetTableBlobUpgradeExtension(const std::string& v);
    const std::string& TableDataTempExtension() const { return manager_->TableDataTempExtension(); }
    void SetTableDataTempExtension(const std::string& v);
    const std::string& TableIndexTempExtension() const { return manager_->TableIndexTempExtension(); }
    void SetTableIndexTempExtension(const std::string& v);
    const std::string& TableBlobTempExtension() const { return manager_->TableBlobTempExtension(); }
    void SetTableBlobTempExtension(const std::string& v);
    bool CreateTempTablesInDatabase() const { return manager_->CreateTempTablesInDatabase(); }
    void SetCreateTempTablesInDatabase(bool v);
    // 0..100; a larger value is ignored (the old value stays).
    std::uint8_t TableFilterIndexThreshhold() const { return manager_->TableFilterIndexThreshhold(); }
    void SetTableFilterIndexThreshhold(std::uint8_t v);
    std::uint16_t TableReadLockTimeout() const;
    void SetTableReadLockTimeout(std::uint16_t v);
    std::uint16_t TableWriteLockTimeout() const;
    void SetTableWriteLockTimeout(std::uint16_t v);
    std::uint16_t TableTransLockTimeout() const;
    void SetTableTransLockTimeout(std::uint16_t v);
    // 0 is ignored (the old value stays).
    std::uint16_t TableMaxReadLockCount() const;
    void SetTableMaxReadLockCount(std::uint16_t v);

    // ---- session registry (under the registry lock) ----
    // Empty name: the default session; else the first session whose name
    // equals it ignoring case; null when none.
    TKXDBSession* FindSession(const std::string& name);
    // As FindSession; "Session name '%s' is not valid" when none.
    TKXDBSession& OpenSession(const std::string& name);
    void RegisterSession(TKXDBSession* session);
    void UnregisterSession(TKXDBSession* session);
    int SessionCount();
    TKXDBSession* Session(int index);
    // The lowest number not yet handed out (recorded as used); a negative
    // number given back is ignored.
    int AllocateAutoSessionNumber();
    void ReleaseAutoSessionNumber(int number);
    // The default session "Default" (owned by the instance).
    TKXDBSession& DefaultSession() const { return *defaultSession_; }
    // Null while the instance frees it.
    TKXDBSession* DefaultSessionOrNull() const { return defaultSession_.get(); }

    // ---- custom function declarations ----
    // Published to the engine when it starts; changed only while inactive.
    components::TKXDBFunctions& Functions() const { return *functions_; }
    // Copies the given declarations (engine inactive only).
    void SetFunctions(const components::TKXDBFunctions& functions);

    // ---- replaceable hooks ----
    // Assigning a handler installs the instance's forwarder as the engine's
    // hook; clearing it gives the engine its built-in behaviour back. They
    // may change while the engine is active.
    const TCryptoInitEvent& OnCryptoInit() const { return onCryptoInit_; }
    void SetOnCryptoInit(TCryptoInitEvent handler);
    const TEncryptBlockEvent& OnEncryptBlock() const { return onEncryptBlock_; }
    void SetOnEncryptBlock(TEncryptBlockEvent handler);
    const TDecryptBlockEvent& OnDecryptBlock() const { return onDecryptBlock_; }
    void SetOnDecryptBlock(TDecryptBlockEvent handler);
    const TCryptoResetEvent& OnCryptoReset() const { return onCryptoReset_; }
    void SetOnCryptoReset(TCryptoResetEvent handler);
    const TCompressEvent& OnCompress() const { return onCompress_; }
    void SetOnCompress(TCompressEvent handler);
    const TDecompressEvent& OnDecompress() const { return onDecompress_; }
    void SetOnDecompress(TDecompressEvent handler);
    const TTextIndexFilterEvent& OnTextIndexFilter() const { return onTextIndexFilter_; }
    void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
    const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return onTextIndexTokenFilter_; }
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
    const TCustomFunctionEvent& OnCustomFunction() const { return onCustomFunction_; }
    void SetOnCustomFunction(TCustomFunctionEvent handler);

    // ---- events ----
    TKXDBEngineNotifyEvent OnStartup;
    TKXDBEngineNotifyEvent OnShutdown;
    TKXDBTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
    TKXDBTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
    TKXDBTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
    TKXDBRecordErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
    TKXDBRecordLockTriggerEvent RecordLockTrigger, RecordUnlockTrigger;
    TKXDBStartTransactionTriggerEvent StartTransactionTrigger;
    TKXDBEndTransactionTriggerEvent CommitTrigger, RollbackTrigger;
    TKXDBSQLTriggerEvent SQLTrigger;

    // ---- forwarders installed as the engine manager's hooks ----
    void RecordTriggerForwarder(const TKXDBRecordTriggerCall& call);
    void RecordErrorForwarder(const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action);
    void RecordLockForwarder(const TKXDBRecordLockCall& call);
    void TransactionTriggerForwarder(const TKXDBTransactionCall& call);
    void SQLTriggerForwarder(const TKXDBSQLTriggerCall& call);
    // The custom-function hook: the handler's result as an engine value of
    // the declared result type; none for NULL.
    void CustomFunctionForwarder(const TKXDBFunctionCall& call, std::optional<std::vector<std::uint8_t>>& result);
    // The cursor's trigger record, made on first use (null without cursor).
    components::TKXDBRecord* TriggerRecordOf(TKXDBCursor* cursor, bool create);

    // The session component that owns the engine session, the database
    // component of that session connected to the engine database; null when
    // none.
    TKXDBSession* SessionForManager(const TKXDBTriggerSession* session);
    TKXDBDatabase* DatabaseForManager(TKXDBSession* session, const TKXDBDatabaseManager* database);

private:
    friend void StartEngineComponents();
    void CheckInactive();
    // The engine's function table: one definition per declared function.
    void LoadFunctionTable(std::vector<TKXDBFunctionDefinition>& definitions);
    // Writes a setting: nothing when equal; EngineActive while active.
    template <class T, class Get, class Set>
    void ChangeSetting(const T& value, Get get, Set set);
    void SetExtension(const std::string& v, const std::string& (TKXDBEngineManager::*get)() const,
                      void (TKXDBEngineManager::*set)(const std::string&));

    std::unique_ptr<TKXDBEngineManager> manager_;
    TKXDBCriticalSection lock_;
    TKXDBCriticalSection registryLock_;
    std::vector<TKXDBSession*> sessions_;
    std::vector<bool> autoNumbers_;
    bool filterRecordCounts_ = true;
    std::unique_ptr<TKXDBSession> defaultSession_;
    std::unique_ptr<components::TKXDBFunctions> functions_;
    TCryptoInitEvent onCryptoInit_;
    TEncryptBlockEvent onEncryptBlock_;
    TDecryptBlockEvent onDecryptBlock_;
    TCryptoResetEvent onCryptoReset_;
    TCompressEvent onCompress_;
    TDecompressEvent onDecompress_;
    TTextIndexFilterEvent onTextIndexFilter_;
    TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
    TCustomFunctionEvent onCustomFunction_;
};

// ---------------------------------------------------------------------------
// Engine component
// ---------------------------------------------------------------------------

// Every property reads and writes the engine instance (see there).
class TKXDBEngine {
public:
    // Creates the engine instance when none exists and counts the component.
    TKXDBEngine();
    // The last engine component frees the instance.
    ~TKXDBEngine();
    TKXDBEngine(const TKXDBEngine&) = delete;
    TKXDBEngine& operator=(const TKXDBEngine&) = delete;

    TKXDBEngineInstance& Instance() const;
    bool Active() const { return Instance().Active(); }
    void SetActive(bool on) { Instance().SetActive(on); }
    bool StoreActive() const { return storeActive_; }
    void SetStoreActive(bool v) { storeActive_ = v; }
    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }
    // Writing the version is ignored.
    void SetEngineVersion(const std::string&) {}

    // The custom function declarations; assigning copies them.
    components::TKXDBFunctions& Functions() const { return Instance().Functions(); }
    void SetFunctions(const components::TKXDBFunctions& functions) { Instance().SetFunctions(functions); }

    TKXDBSession* FindSession(const std::string& name) { return Instance().FindSession(name); }
    TKXDBSession& OpenSession(const std::string& name) { return Instance().OpenSession(name); }

private:
    bool storeActive_ = true;
};

// The instance; starts the components' module when it has not started.
TKXDBEngineInstance& GetEngineInstance();
// The instance when the module runs, else null (never starts it).
TKXDBEngineInstance* CurrentEngineInstance();
// The default session "Default" and the default engine component.
TKXDBSession& GetDefaultSession();
TKXDBEngine& GetDefaultEngine();
// Starts the module (nothing when it runs): default engine component,
// instance, default session.
void StartEngineComponents();
// Ends the module: frees the default engine component (and with the last
// engine component the instance). The next GetEngineInstance starts it again.
// main() calls it before it returns; a module still running at process end
// is ended then, after statics made later may already be gone.
void FinalizeEngineComponents();

// "%s" of the pattern replaced by the argument.
std::string FormatComponentMessage(const char* pattern, const std::string& argument);

}  // namespace kxdb
