#include "engine/storage/session/session_manager.h"

#include "engine/storage/session/database_manager.h"

#include <cerrno>
#include <stdexcept>

#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/base/locales.h"
#include "engine/storage/remote/remote_client.h"

namespace kxdb {

namespace {
// Servers from this version on take the keep-tables-open flag with
// REQUEST_OPENDATADIR.
constexpr std::int64_t kServerVersionKeepTablesOpen = 41700;
}  // namespace

// ---------------------------------------------------------------------------
// Engine manager: creating session managers
// ---------------------------------------------------------------------------

TKXDBSessionManager* TKXDBEngineManager::CreateSessionManager() {
    auto session = std::make_unique<TKXDBSessionManager>(*this);
    // Databases opened through the session are real database managers.
    InstallDatabaseManagerFactory(*session);
    return AddSessionManager(std::move(session));
}

// ---------------------------------------------------------------------------
// Open database as the session sees it
// ---------------------------------------------------------------------------

TKXDBSessionDatabase::TKXDBSessionDatabase(TKXDBSessionManager& session, const std::string& name,
                                           const std::string& directory)
    : session_(&session), databaseName_(name.substr(0, KXDB_MAX_DATABASE_NAME)), directory_(directory) {}

// ---------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------

TKXDBProgressReporter::TKXDBProgressReporter(std::int32_t step, TKXDBProgressCallback callback)
    : step_(step < 1 ? 1 : step), callback_(std::move(callback)) {}

void TKXDBProgressReporter::PassOn(std::int32_t percent) {
    last_ = percent;
    if (callback_) callback_(percent);
}

void TKXDBProgressReporter::Start() { PassOn(0); }

void TKXDBProgressReporter::Update(std::int64_t done, std::int64_t total) {
    std::int32_t percent = 100;
    if (total > 0) {
        if (done <= 0) {
            percent = 0;
        } else if (done < total) {
            // Rounded to the nearest whole number without overflowing for
            // totals near the 64-bit limit.
            const long double exact = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
            percent = static_cast<std::int32_t>(exact + 0.5L);
        }
    }
    Report(percent);
}

void TKXDBProgressReporter::Report(std::int32_t percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (last_ < 0 || percent >= last_ + step_) PassOn(percent);
}

void TKXDBProgressReporter::Finish() {
    if (last_ != 100) PassOn(100);
}

// ---------------------------------------------------------------------------
// Session manager: creation and destruction
// ---------------------------------------------------------------------------

TKXDBSessionManager::TKXDBSessionManager(TKXDBEngineManager& engine)
    : engine_(&engine), privateDir_(OSTempDirectory()) {}

TKXDBSessionManager::~TKXDBSessionManager() {
    // Closing may fail (a rollback that cannot write). Each database is
    // closed on its own so that one failure does not skip the others; all
    // are freed below in any case, and a destructor must not throw.
    for (bool closeCursors : {false, true}) {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (GetNextDatabase(n, database)) {
            try {
                database->Close(closeCursors);
            } catch (...) {
            }
        }
    }
    privateDatabase_ = nullptr;
    databases_.Clear();
    // A local session keeps every entry until here: tables opened with a
    // removed password share its key. (A remote session sends nothing here;
    // its client disconnects when it is freed.)
    MoveAllPasswordsToRemoved();
    removedPasswords_.Clear();
    activePasswords_.Clear();
}

void TKXDBSessionManager::RemoteRequestUnavailable(const char* request) const {
    RaiseError(KXDB_REMOTEINVREQUEST, {.RemoteAddress = GetRemoteName(), .Message = request});
}

void TKXDBSessionManager::SetRemote(bool remote) {
    if (remote == remote_) return;
    if (remoteClient_ && remoteClient_->Connected()) return;
    if (remote) RemoteClient();
    remote_ = remote;
}

TKXDBRemoteClient& TKXDBSessionManager::RemoteClient() {
    if (!remoteClient_) remoteClient_ = std::make_unique<TKXDBRemoteClient>(*this);
    return *remoteClient_;
}

std::string TKXDBSessionManager::GetRemoteName() const {
    if (!remote_ || !remoteClient_) return {};
    return remoteClient_->GetRemoteName();
}

void TKXDBSessionManager::SendRemoteTextRequest(std::uint16_t code, const std::string* text) {
    TKXDBRemoteClient& client = RemoteClient();
    TKXDBRemoteRequestGuard guard(client);
    client.CheckConnected(true);
    client.SetRequestCode(code);
    client.BeginRequest();
    if (text != nullptr) client.WriteRequestString(*text);
    client.EndRequest();
    client.ExchangeRequest();
    client.CheckReplyError();
}

bool TKXDBSessionManager::IsServerSession() const { return engine_->IsServerEngine() && !localMode_; }

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

std::string TKXDBSessionManager::GetPrivateDir() const {
    if (!privateDir_.empty()) return privateDir_;
    return AddTrailingBackslash(TrimText(OSCurrentDirectory()));
}

void TKXDBSessionManager::SetPrivateDir(const std::string& dir) {
    if (dir.empty()) {
        if (!privateDir_.empty()) ReleasePrivateDataDir();
        if (!privateDir_.empty()) ++privateDirVersion_;
        privateDir_.clear();
        return;
    }
    std::string value = AddTrailingBackslash(TrimText(dir));
    if (value == privateDir_) return;
    ReleasePrivateDataDir();
    privateDir_ = std::move(value);
    ++privateDirVersion_;
}

std::int32_t TKXDBSessionManager::GetProgressStep() const {
    return progressSteps_ == 0 ? 100 : 100 / progressSteps_;
}

void TKXDBSessionManager::SettingsChanged() {
    // A remote session that is logged in sends its parameters again.
    if (IsRemote() && remoteClient_ && remoteClient_->LoggedIn()) remoteClient_->SendSessionParams();
}

void TKXDBSessionManager::SetProgressSteps(std::uint16_t v) {
    if (v == progressSteps_) return;
    progressSteps_ = v;
    SettingsChanged();
}

void TKXDBSessionManager::SetForceBufferFlush(bool v) {
    if (v == forceBufferFlush_) return;
    forceBufferFlush_ = v;
    SettingsChanged();
}

void TKXDBSessionManager::SetStrictChangeDetection(bool v) {
    if (v == strictChangeDetection_) return;
    strictChangeDetection_ = v;
    SettingsChanged();
}

void TKXDBSessionManager::SetLockRetryCount(std::uint8_t v) {
    if (v == lockRetryCount_) return;
    lockRetryCount_ = v;
    SettingsChanged();
}

void TKXDBSessionManager::SetLockWaitTime(std::uint16_t v) {
    if (v == lockWaitTime_) return;
    lockWaitTime_ = v;
    SettingsChanged();
}

void TKXDBSessionManager::SetLockProtocol(std::uint8_t v) {
    if (v == lockProtocol_) return;
    lockProtocol_ = v;
    SettingsChanged();
}

// ---------------------------------------------------------------------------
// Local mode and the password callback
// ---------------------------------------------------------------------------

void TKXDBSessionManager::SetLocalMode(bool on) {
    if (on == localMode_) return;
    if (on) {
        savedPasswordEvent_ = passwordEvent_;
    } else {
        passwordEvent_ = std::move(savedPasswordEvent_);
        savedPasswordEvent_ = nullptr;
    }
    localMode_ = on;
}

bool TKXDBSessionManager::AskPassword() {
    if (!passwordEvent_) return false;
    // A copy: the callback may install another callback while it runs.
    TKXDBPasswordEvent event = passwordEvent_;
    return event();
}

// ---------------------------------------------------------------------------
// Passwords
// ---------------------------------------------------------------------------

void TKXDBSessionManager::AddPassword(const std::string& text) {
    if (IsRemote()) return SendRemoteTextRequest(REQUEST_ADDPASSWORD, &text);
    if (text.empty() || PasswordExists(text)) return;
    std::unique_ptr<TKXDBPassword> entry = ExtractRemovedPassword(text);
    if (!entry) {
        entry = std::make_unique<TKXDBPassword>(this);
        entry->SetPassword(text);  // on failure the new entry is freed here
    }
    activePasswords_.Add(std::move(entry));
}

void TKXDBSessionManager::RemovePassword(const std::string& text) {
    if (IsRemote()) return SendRemoteTextRequest(REQUEST_DELPASSWORD, &text);
    for (int i = 0; i < activePasswords_.Count(); ++i) {
        if (activePasswords_.GetItem(i)->HasText(text)) {
            removedPasswords_.Add(activePasswords_.Extract(i));
            return;
        }
    }
}

void TKXDBSessionManager::RemoveAllPasswords() {
    if (IsRemote()) return SendRemoteTextRequest(REQUEST_DELALLPASSWORDS, nullptr);
    MoveAllPasswordsToRemoved();
}

void TKXDBSessionManager::MoveAllPasswordsToRemoved() {
    for (int i = activePasswords_.Count() - 1; i >= 0; --i) removedPasswords_.Add(activePasswords_.Extract(i));
}

bool TKXDBSessionManager::PasswordExists(const std::string& text) const { return FindPassword(text) != nullptr; }

TKXDBPassword* TKXDBSessionManager::FindPassword(const std::string& text) const {
    for (TKXDBPassword* entry : activePasswords_)
        if (entry->HasText(text)) return entry;
    return nullptr;
}

TKXDBPassword* TKXDBSessionManager::FindPasswordForDigest(const std::uint8_t stored[KXDB_DIGEST_SIZE]) const {
    for (TKXDBPassword* entry : activePasswords_)
        if (entry->MatchesDigest(stored)) return entry;
    return nullptr;
}

std::unique_ptr<TKXDBPassword> TKXDBSessionManager::ExtractRemovedPassword(const std::string& text) {
    for (int i = 0; i < removedPasswords_.Count(); ++i)
        if (removedPasswords_.GetItem(i)->HasText(text)) return removedPasswords_.ExtractOwned(i);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Databases
// ---------------------------------------------------------------------------

TKXDBSessionDatabase* TKXDBSessionManager::OpenDataDir(const std::string& databaseName,
                                                       const std::string& directory, bool keepTablesOpen,
                                                       bool noRequest, bool matchName) {
    if (IsRemote()) return OpenRemoteDataDir(databaseName, keepTablesOpen, noRequest);

    // 1. The directory: the in-memory database may have none; any other
    // database without directory lives in the current directory.
    const std::string given = TrimText(directory);
    std::string dir;
    if (!given.empty())
        dir = AddTrailingBackslash(given);
    else if (!SameText(TrimText(databaseName), "Memory"))
        dir = AddTrailingBackslash(TrimText(OSCurrentDirectory()));

    // 2. An open database for the directory (and the name) gets one more use.
    // The stored names are cut to their longest length, so the given one is
    // compared cut the same way. The in-memory database is one of its own:
    // "Memory" never matches a disk database that has the same directory,
    // and a disk database never matches the memory one.
    const std::string name = TrimText(databaseName.substr(0, KXDB_MAX_DATABASE_NAME));
    const bool memory = SameText(name, "Memory");
    std::uint32_t n = 0;
    TKXDBSessionDatabase* database = nullptr;
    const std::string trimmed = TrimText(dir);
    std::string wanted;  // the canonical folder, made when first needed
    while (GetNextDatabase(n, database)) {
        const bool isMemory = SameText(TrimText(database->DatabaseName()), "Memory");
        if (isMemory != memory) continue;
        // One folder, one database: paths compare as folders, with case
        // (the same text is the same folder at once).
        const std::string folder = TrimText(database->Directory());
        if (memory) {
            if (CompareTextNoCase(folder, trimmed) != 0) continue;
        } else if (folder != trimmed) {
            if (wanted.empty()) wanted = OSCanonicalFolder(trimmed);
            if (OSCanonicalFolder(folder) != wanted) continue;
        }
        if (!memory && matchName && CompareTextNoCase(TrimText(database->DatabaseName()), name) != 0) continue;
        database->SetUseCount(static_cast<std::uint16_t>(database->UseCount() + 1));
        return database;
    }

    // 3. A new database. When the table is full, Add raises its capacity
    // error and the new object is freed again.
    // A wiring fault of the program (no database layer installed), not a
    // condition a caller meets at run time.
    if (!DatabaseFactory) throw std::logic_error("no database manager available to open a database");
    std::unique_ptr<TKXDBSessionDatabase> created = DatabaseFactory(*this, databaseName, dir);
    databases_.Add(created.get());
    database = created.release();
    database->SetUseCount(1);
    database->SetKeepTablesOpen(keepTablesOpen);
    return database;
}

TKXDBSessionDatabase* TKXDBSessionManager::OpenRemoteDataDir(const std::string& databaseName, bool keepTablesOpen,
                                                             bool noRequest) {
    const std::string name = TrimText(databaseName.substr(0, KXDB_MAX_DATABASE_NAME));
    auto findByName = [&]() -> TKXDBSessionDatabase* {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (GetNextDatabase(n, database))
            if (CompareTextNoCase(TrimText(database->DatabaseName()), name) == 0) return database;
        return nullptr;
    };
    auto makeDatabase = [&]() -> TKXDBSessionDatabase* {
        if (!DatabaseFactory) throw std::logic_error("no database manager available to open a database");
        std::unique_ptr<TKXDBSessionDatabase> created = DatabaseFactory(*this, databaseName, std::string());
        databases_.Add(created.get());
        TKXDBSessionDatabase* database = created.release();
        database->SetUseCount(0);
        database->SetKeepTablesOpen(keepTablesOpen);
        return database;
    };

    TKXDBSessionDatabase* database = findByName();
    if (noRequest) {
        // Prepared statements only need the manager, not the server's answer.
        if (database == nullptr) database = makeDatabase();
        database->SetUseCount(static_cast<std::uint16_t>(database->UseCount() + 1));
        return database;
    }

    TKXDBRemoteClient& client = RemoteClient();
    TKXDBRemoteRequestGuard guard(client);
    client.CheckConnected(true);
    client.SetRequestCode(REQUEST_OPENDATADIR);
    client.BeginRequest();
    client.WriteRequestString(databaseName);
    if (client.ServerVersion() >= kServerVersionKeepTablesOpen) client.WriteRequestBool(keepTablesOpen);
    client.EndRequest();
    client.ExchangeRequest();
    client.CheckReplyError();
    const auto handle = client.ReadReplyValue<std::uint32_t>();
    const bool readOnly = client.ReadReplyBool();

    const bool created = database == nullptr;
    if (created) database = makeDatabase();
    database->SetRemoteDatabaseHandle(handle);
    database->SetServerReadOnly(readOnly);
    database->SetUseCount(static_cast<std::uint16_t>(database->UseCount() + 1));
    return database;
}

void TKXDBSessionManager::CloseDataDir(TKXDBSessionDatabase* database, bool skipRemote, bool keepTables) {
    // 1.
    if (database == nullptr || database->Handle() == 0 || database->UseCount() == 0) return;
    if (!keepTables) {
        try {
            database->ReleaseKeptTables();
        } catch (...) {
            // The use is given back all the same.
        }
    }
    // 2.
    database->SetUseCount(static_cast<std::uint16_t>(database->UseCount() - 1));
    if (database->UseCount() > 0 || database->Closing()) return;
    // 3. From here the session no longer knows it: it is freed even when
    // closing it fails.
    databases_.Remove(database);
    if (database == privateDatabase_) privateDatabase_ = nullptr;
    std::unique_ptr<TKXDBSessionDatabase> owned(database);
    if (IsRemote() && !skipRemote && owned->RemoteDatabaseHandle() != 0) {
        // The server's database goes too; a failed exchange changes nothing
        // here (the link may already be gone).
        try {
            TKXDBRemoteClient& client = RemoteClient();
            TKXDBRemoteRequestGuard guard(client);
            client.CheckConnected(false);
            client.SetRequestCode(REQUEST_CLOSEDATADIR);
            client.BeginRequest();
            client.WriteRequestValue<std::uint32_t>(owned->RemoteDatabaseHandle());
            client.EndRequest();
            client.ExchangeRequest();
            client.CheckReplyError();
        } catch (...) {
        }
    }
    // 4.
    owned->Close(false);
}

TKXDBSessionDatabase* TKXDBSessionManager::OpenPrivateDataDir() {
    if (privateDatabase_ != nullptr && !privateDir_.empty() && !IsRemote()) {
        // Kept open for the folder as it is set (a change of the folder
        // gives it back; without a folder set, the current directory may
        // have changed): one more use.
        privateDatabase_->SetUseCount(static_cast<std::uint16_t>(privateDatabase_->UseCount() + 1));
        return privateDatabase_;
    }
    const std::string directory = RemoveTrailingBackslashes(GetPrivateDir());
    if (IsRemote()) return OpenDataDir(directory, directory, false, false, false);
    TKXDBSessionDatabase* database = OpenDataDir(directory, directory, false, false, false);
    if (privateDatabase_ == nullptr) {
        privateDatabase_ = database;
        database->SetUseCount(static_cast<std::uint16_t>(database->UseCount() + 1));
    }
    return database;
}

void TKXDBSessionManager::ReleasePrivateDataDir() {
    TKXDBSessionDatabase* database = privateDatabase_;
    privateDatabase_ = nullptr;
    if (database != nullptr) CloseDataDir(database, false);
}

void TKXDBSessionManager::CloseAllDataDirs(bool closeCursors) {
    std::uint32_t n = 0;
    TKXDBSessionDatabase* database = nullptr;
    while (GetNextDatabase(n, database)) database->Close(closeCursors);
}

bool TKXDBSessionManager::GetNextDatabase(std::uint32_t& n, TKXDBSessionDatabase*& database) const {
    TKXDBHandleObject* object = nullptr;
    const bool found = databases_.GetNext(n, object);
    database = static_cast<TKXDBSessionDatabase*>(object);
    return found;
}

// ---------------------------------------------------------------------------
// Temporary files in the private directory
// ---------------------------------------------------------------------------

std::int32_t TKXDBSessionManager::CreatePrivateTempFile(const std::string& extension, std::string& name,
                                                        TKXDBFile*& file) {
    // The name is checked free first; creating it is exclusive, so a name
    // that another thread or process took in between fails and the next one
    // is tried.
    constexpr int kMaxAttempts = 100;
    const std::string dir = GetPrivateDir();
    std::int32_t result = -KXDB_OSEACCES;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        name = engine_->MakeUniqueFileName(dir, extension, false);
        result = engine_->CreateFile(name, false, true, false, file);
        if (result > 0) return result;
        if (OSLastError() != EEXIST) break;
    }
    name.clear();
    file = nullptr;
    return result;
}

}  // namespace kxdb
