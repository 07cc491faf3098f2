#pragma once
// The engine side of one session: its settings, its private directory, its
// table passwords and the databases it has open.
//
// The session component of the dataset layer creates one through
// TKXDBEngineManager::CreateSessionManager when it becomes active, copies its
// settings in and frees it (FreeSessionManager) when it stops. A session is
// used by one thread at a time; nothing here locks except the request lock of
// a remote session.
//
// Remote sessions: every operation first asks IsRemote(). A remote session
// owns a TKXDBRemoteClient (remote_client.h: framing, connect, login, ping)
// and sends its session requests through it; remote branches that are not
// built yet raise a logic error naming the request they would send.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/storage/core/hooks.h"
#include "engine/base/sync.h"
#include "engine/storage/session/session_passwords.h"

namespace kxdb {

class TKXDBEngineManager;
class TKXDBFile;
struct TKXDBFieldDescriptor;
class TKXDBRemoteClient;
class TKXDBSessionManager;

// Lock protocol of the cursor's edits.
enum TKXDBLockProtocol : std::uint8_t {
    lpPessimistic = 0,  // the record is locked when the edit begins
    lpOptimistic = 1,   // the record is locked when it is posted
};

// Most databases one session can hold open at once.
constexpr std::uint32_t KXDB_MAX_SESSION_DATABASES = 512;
// Longest database name; longer names are cut.
constexpr std::size_t KXDB_MAX_DATABASE_NAME = 60;

// ---------------------------------------------------------------------------
// Open database as the session sees it
// ---------------------------------------------------------------------------

// The part of an open database that the session manages: its number in the
// session's handle table, name, directory, use count, keep-tables-open flag
// and closing flag. The database manager derives from it and supplies Close.
class TKXDBSessionDatabase : public TKXDBHandleObject {
public:
    // The name is cut to KXDB_MAX_DATABASE_NAME characters.
    TKXDBSessionDatabase(TKXDBSessionManager& session, const std::string& name, const std::string& directory);
    ~TKXDBSessionDatabase() override = default;

    TKXDBSessionManager& SessionManager() const { return *session_; }
    const std::string& DatabaseName() const { return databaseName_; }
    // Ends in "\", or is empty for the in-memory database without directory.
    const std::string& Directory() const { return directory_; }

    std::uint16_t UseCount() const { return useCount_; }
    void SetUseCount(std::uint16_t n) { useCount_ = n; }
    bool KeepTablesOpen() const { return keepTablesOpen_; }
    void SetKeepTablesOpen(bool v) { keepTablesOpen_ = v; }
    // Set while Close runs.
    bool Closing() const { return closing_; }
    void SetClosing(bool v) { closing_ = v; }
    // The server's handle of a remote database; 0 for a local one.
    std::uint32_t RemoteDatabaseHandle() const { return remoteHandle_; }
    void SetRemoteDatabaseHandle(std::uint32_t h) { remoteHandle_ = h; }
    // The read-only flag a server reports when a remote database is opened.
    virtual void SetServerReadOnly(bool v) { (void)v; }

    // Rolls back an open transaction and releases the statements; with
    // closeCursors every cursor is closed and freed as well. The object
    // stays usable and is not freed.
    virtual void Close(bool closeCursors) = 0;
    // Closes the files of the tables that statements read and that stay
    // open between them (nothing has them open now). Nothing to close in
    // the base.
    virtual void ReleaseKeptTables() {}

private:
    TKXDBSessionManager* session_;
    std::string databaseName_;
    std::string directory_;
    std::uint16_t useCount_ = 0;
    bool keepTablesOpen_ = false;
    bool closing_ = false;
    std::uint32_t remoteHandle_ = 0;
};

// Makes the database object of OpenDataDir (session, name, directory).
using TKXDBDatabaseFactory = std::function<std::unique_ptr<TKXDBSessionDatabase>(
    TKXDBSessionManager& session, const std::string& name, const std::string& directory)>;

// ---------------------------------------------------------------------------
// Progress of long operations
// ---------------------------------------------------------------------------

// Progress callback: whole percent 0..100.
using TKXDBProgressCallback = std::function<void(std::int32_t percent)>;

// Passes progress on in whole percentages, and only when it grew by at least
// the session's progress step since the last value passed on; 0 at the start
// and 100 at the end are always passed on (100 only once).
class TKXDBProgressReporter {
public:
    // step: TKXDBSessionManager::GetProgressStep(); a step of 0 counts as 1
    // (a percentage that did not grow is no news). callback may be empty.
    TKXDBProgressReporter(std::int32_t step, TKXDBProgressCallback callback);

    // Passes on 0.
    void Start();
    // done of total units: the percentage rounded to the nearest whole
    // number, limited to 0..100 (a total of 0 or less counts as done).
    void Update(std::int64_t done, std::int64_t total);
    // A percentage (limited to 0..100); passed on when it reached the last
    // value passed on plus the step.
    void Report(std::int32_t percent);
    // Passes on 100 unless 100 was the last value passed on.
    void Finish();

    std::int32_t Step() const { return step_; }
    // The last value passed on; -1 before the first.
    std::int32_t LastReported() const { return last_; }

private:
    void PassOn(std::int32_t percent);

    std::int32_t step_;
    TKXDBProgressCallback callback_;
    std::int32_t last_ = -1;
};

// ---------------------------------------------------------------------------
// Session manager
// ---------------------------------------------------------------------------

// Asked for a missing table password; returns true when it added one and the
// search should be repeated.
using TKXDBPasswordEvent = std::function<bool()>;

class TKXDBSessionManager : public TKXDBTriggerSession {
public:
    explicit TKXDBSessionManager(TKXDBEngineManager& engine);
    // Closes every database (first without, then with closing its cursors),
    // frees them, moves the active passwords to the removed list and frees
    // every password entry. Errors while closing are dropped: the objects
    // are freed all the same.
    virtual ~TKXDBSessionManager();
    TKXDBSessionManager(const TKXDBSessionManager&) = delete;
    TKXDBSessionManager& operator=(const TKXDBSessionManager&) = delete;

    TKXDBEngineManager& EngineManager() const { return *engine_; }

    // The component's session name with "_" and its number (the component
    // numbers its sessions).
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name) { sessionName_ = name; }

    // ---- Remote state ------------------------------------------------------

    // True when the session talks to a database server.
    bool IsRemote() const { return remote_; }
    // Makes the session remote or local; changes nothing while the remote
    // link is up. The remote client and its settings are kept.
    void SetRemote(bool remote);
    // The client with the remote settings and the link; made on first use.
    TKXDBRemoteClient& RemoteClient();
    // RemoteHost when set, else RemoteAddress; empty for a local session.
    std::string GetRemoteName() const;
    // True only in a server engine with local mode off.
    bool IsServerSession() const;
    // Serialises the requests of a remote session.
    TKXDBCriticalSection& RequestLock() { return requestLock_; }

    // ---- Settings ----------------------------------------------------------

    // The stored private directory: empty, or ending in "\".
    const std::string& PrivateDir() const { return privateDir_; }
    // Counts the changes of the stored private directory, so that an answer
    // taken from it can be kept until it changes.
    std::uint32_t PrivateDirVersion() const { return privateDirVersion_; }
    // The private directory, or the current directory with a trailing "\"
    // when none is stored.
    std::string GetPrivateDir() const;
    // Empty text clears; otherwise the trimmed text with a trailing "\".
    void SetPrivateDir(const std::string& dir);

    std::uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(std::uint16_t v);
    // 100 div ProgressSteps; 100 when ProgressSteps is 0.
    std::int32_t GetProgressStep() const;

    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool v);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool v);
    // Failed attempts allowed before a record, table or semaphore lock fails.
    std::uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(std::uint8_t v);
    // Milliseconds between two lock attempts.
    std::uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(std::uint16_t v);
    std::uint8_t LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(std::uint8_t v);
    // The auto-increment value the session's last append gave a record.
    std::int32_t LastAutoInc() const { return lastAutoInc_; }
    void SetLastAutoInc(std::int32_t v) { lastAutoInc_ = v; }

    // ---- Local mode and the password callback ---------------------------------

    bool LocalMode() const override { return localMode_; }
    // Turning it on puts a copy of the password callback aside; turning it
    // off reinstalls that copy and clears the saved slot.
    void SetLocalMode(bool on) override;
    void SetPasswordEvent(TKXDBPasswordEvent event) { passwordEvent_ = std::move(event); }
    const TKXDBPasswordEvent& PasswordEvent() const { return passwordEvent_; }
    // Calls the password callback; false without one.
    bool AskPassword();

    // ---- Passwords ---------------------------------------------------------

    // Nothing for an empty or already active text. A removed entry with the
    // text is taken back (with its key); otherwise a new entry is made.
    void AddPassword(const std::string& text);
    // Moves the first active entry with the text to the end of the removed
    // list; nothing when there is none.
    void RemovePassword(const std::string& text);
    // Moves every active entry, last first, to the removed list.
    void RemoveAllPasswords();
    bool PasswordExists(const std::string& text) const;
    TKXDBPassword* FindPassword(const std::string& text) const;
    // The first active entry whose key deciphers the stored bytes to its
    // digest.
    TKXDBPassword* FindPasswordForDigest(const std::uint8_t stored[KXDB_DIGEST_SIZE]) const;
    TKXDBPassword* FindPasswordForDigest(const TKXDBDigest& stored) const {
        return FindPasswordForDigest(stored.data());
    }
    // Takes the first removed entry with the text out of the removed list.
    std::unique_ptr<TKXDBPassword> ExtractRemovedPassword(const std::string& text);

    int ActivePasswordCount() const { return activePasswords_.Count(); }
    TKXDBPassword* ActivePassword(int index) const { return activePasswords_.GetItem(index); }
    int RemovedPasswordCount() const { return removedPasswords_.Count(); }
    TKXDBPassword* RemovedPassword(int index) const { return removedPasswords_.GetItem(index); }

    // ---- Databases ---------------------------------------------------------

    // Makes the database objects of OpenDataDir. The database manager
    // installs its own factory; without one OpenDataDir raises a logic error.
    TKXDBDatabaseFactory DatabaseFactory;

    // The open database for the directory (and, with matchName, the name),
    // with one more use; a new one (use count 1) when none matches. Raises
    // the handle table's capacity error for a database beyond 512.
    TKXDBSessionDatabase* OpenDataDir(const std::string& databaseName, const std::string& directory,
                                      bool keepTablesOpen, bool noRequest, bool matchName);
    // Releases one use; the last use closes and frees the database. A user
    // that lets the database go (unless keepTables, which only a statement
    // giving back the tables it read passes) closes the tables kept open
    // between statements as well: whoever uses the database next finds its
    // files as they are on the disk then, with the rights it asks for.
    void CloseDataDir(TKXDBSessionDatabase* database, bool skipRemote, bool keepTables = false);
    // Closes every open database in handle order without freeing it.
    void CloseAllDataDirs(bool closeCursors);
    // OpenDataDir of the private directory (a local session only). The
    // session keeps one use of its own from the first call until the
    // private directory changes or the session ends, so that the result
    // tables of one statement after the other find the folder's database
    // open and its lock file taken. The caller releases its use with
    // CloseDataDir as with OpenDataDir.
    TKXDBSessionDatabase* OpenPrivateDataDir();

    std::uint32_t DatabaseCount() const { return databases_.Count(); }
    // Advances n to the next open database after n (start with 0); false at
    // the end.
    bool GetNextDatabase(std::uint32_t& n, TKXDBSessionDatabase*& database) const;

    // ---- Temporary files in the private directory ------------------------------

    // Creates a new temporary disk file in the private directory under a
    // fresh name (created exclusively; a name taken meanwhile by someone else
    // is skipped and the next one tried). Returns the handle (above 0) and
    // the name, or a negative engine error code.
    std::int32_t CreatePrivateTempFile(const std::string& extension, std::string& name, TKXDBFile*& file);

    // ---- Spare field descriptors ------------------------------------------------

    // Field descriptor objects the cursors of the session closed: an open
    // overwrites them with its copies instead of making every copy (and its
    // texts) anew. At most KXDB_MAX_SPARE_FIELD_DESCS are kept.
    std::vector<std::unique_ptr<TKXDBFieldDescriptor>>& SpareFieldDescs() { return spareFieldDescs_; }
    static constexpr std::size_t KXDB_MAX_SPARE_FIELD_DESCS = 1024;

private:
    [[noreturn]] void RemoteRequestUnavailable(const char* request) const;
    // OpenDataDir of a remote session: REQUEST_OPENDATADIR, unless noRequest.
    TKXDBSessionDatabase* OpenRemoteDataDir(const std::string& databaseName, bool keepTablesOpen, bool noRequest);
    // A remote request whose payload is the text (empty: no item).
    void SendRemoteTextRequest(std::uint16_t code, const std::string* text);
    void MoveAllPasswordsToRemoved();
    void SettingsChanged();

    TKXDBEngineManager* engine_;
    std::string sessionName_;
    bool remote_ = false;
    bool localMode_ = false;
    TKXDBCriticalSection requestLock_;

    std::string privateDir_;
    std::uint32_t privateDirVersion_ = 1;
    // The private directory's database while the session keeps a use of
    // it (OpenPrivateDataDir), else null.
    TKXDBSessionDatabase* privateDatabase_ = nullptr;
    // Gives back the session's own use of the private directory's database.
    void ReleasePrivateDataDir();
    std::uint16_t progressSteps_ = 20;
    bool forceBufferFlush_ = false;
    bool strictChangeDetection_ = false;
    std::uint8_t lockRetryCount_ = 15;
    std::uint16_t lockWaitTime_ = 100;
    std::uint8_t lockProtocol_ = lpPessimistic;
    std::int32_t lastAutoInc_ = 0;

    TKXDBPasswordEvent passwordEvent_;
    TKXDBPasswordEvent savedPasswordEvent_;
    TKXDBObjectList<TKXDBPassword> activePasswords_{true};
    TKXDBObjectList<TKXDBPassword> removedPasswords_{true};

    TKXDBHandleObjects databases_{KXDB_MAX_SESSION_DATABASES, false};
    // See SpareFieldDescs.
    std::vector<std::unique_ptr<TKXDBFieldDescriptor>> spareFieldDescs_;

    // Last member: destroyed first, while the request lock still exists.
    std::unique_ptr<TKXDBRemoteClient> remoteClient_;
};

}  // namespace kxdb
