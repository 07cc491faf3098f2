#pragma once
// The lock file of a database directory and the table-level locks it carries.
//
// Sessions of this and of other processes share a database directory through
// byte-range locks only. The lock file ("kxdb.lck" by default) gives every
// table name a slot number (its 1-based position in the file's table list;
// names are appended and never removed, at most 4,096) and holds, far beyond
// its end, the lock regions:
//
//   list region          LockListRegionStart, 65,535 bytes: the table list
//   transaction byte n   LockListRegionStart - n, 1 byte (n = 1..4,096)
//   all trans. bytes     B = LockTransRegionBase, 4,096 bytes
//   table region n       B - n x 65,535, 65,535 bytes: read / write locks
//   all table regions    LockTableRegionsStart, 4,096 x 65,535 bytes
//
// A shared lock on a 65,535-byte region takes one randomly drawn byte of it
// (the holder remembers which), an exclusive lock the whole region: so shared
// and exclusive always conflict and two shared locks only when they draw the
// same byte, in which case the later one draws again.
//
// File layout (little-endian): change counter (u32, raised at every write of
// the list, never 0 afterwards), list length L (u32, 4 + the bytes of the
// names), then the names in slot order, each a length byte and the characters.
//
// The operating system never waits for a lock: timed waits retry the lock,
// sleeping briefly between tries, until the timeout in seconds has passed.
//
// An exclusive wait on a region is fair to shared holders coming one after
// the other (a reader that opens a table again and again would otherwise
// find the region free only by chance). The last byte of every 65,535-byte
// region is its claim byte (no shared lock draws it); the table regions as
// a whole have the byte just below them (no lock of this layout uses it).
// A timed exclusive wait:
//   1. tries the whole range;
//   2. when refused, takes the claim byte (only one claim per range at a
//      time: a second waiter only retries, so two claims never split a
//      range between them);
//   3. locks every byte of the range that nobody holds, in parts: a new
//      shared lock then draws a held byte and waits, while the holders
//      inside finish and give their bytes back;
//   4. widens the parts (and the claim byte) into the whole range as soon
//      as nothing else lies in it (asking again at once a few times, then
//      every millisecond); it never takes a freed byte on its own;
//   5. gives everything back after a claim of one second that did not
//      complete, retries plainly for 50 ms, so that a shared holder waiting
//      on it gets in, and claims again; and when the timeout ends.
// Programs that do not claim see parts and claim bytes as plain locks: a
// claim keeps their shared locks out like ours, and their exclusive waits
// retry as before.
// With locking off (lock file missing and not creatable, or read-only) every
// lock and unlock succeeds without touching a file and the database is
// read-only. A lock file whose list is damaged is rebuilt when it is opened
// and no other handle has it open; while another one has, it is left alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/sync.h"
#include "engine/storage/files/engine_file.h"

namespace kxdb {

class TKXDBDatabaseLockManager;

// Most slots of a lock file, longest name of a slot.
constexpr std::int32_t KXDB_MAX_LOCK_SLOTS = TKXDBEngineManager::LockSlotCount;
constexpr std::size_t KXDB_MAX_LOCK_NAME = 255;
// The fixed wait for the list region, in seconds.
constexpr std::int32_t KXDB_LOCK_LIST_TIMEOUT = 90;
// How long opening the lock file keeps retrying after failures that are not
// caused by a read-only directory or file (a racing creator, a file held
// exclusively for a moment), in milliseconds.
constexpr std::uint32_t KXDB_LOCK_FILE_OPEN_WINDOW = 5000;

// The held-lock flags of a slot.
constexpr std::uint8_t KXDB_SLOT_READ = 0x01;
constexpr std::uint8_t KXDB_SLOT_WRITE = 0x02;
constexpr std::uint8_t KXDB_SLOT_TRANS = 0x04;

// One table name of the lock file's list and the lock-file locks this
// database holds on it.
class TKXDBTableLockManager : public TKXDBBaseObject {
public:
    TKXDBTableLockManager(TKXDBDatabaseLockManager& owner, std::int32_t slotNumber, const std::string& tableName);

    TKXDBDatabaseLockManager& DatabaseLockManager() const { return *owner_; }
    std::int32_t SlotNumber() const { return slotNumber_; }
    const std::string& TableName() const { return tableName_; }
    std::uint8_t HeldFlags() const { return held_; }
    bool ReadLocked() const { return (held_ & KXDB_SLOT_READ) != 0; }
    bool WriteLocked() const { return (held_ & KXDB_SLOT_WRITE) != 0; }
    bool TransLocked() const { return (held_ & KXDB_SLOT_TRANS) != 0; }
    // The byte p (1..65,534) of the held read lock.
    std::uint16_t ReadByte() const { return readByte_; }
    // How many read locks this slot has taken since it was made.
    std::uint64_t ReadLocksTaken() const { return readLocksTaken_; }

    // First byte of this slot's table region and its transaction byte.
    std::int64_t TableRegionStart() const;
    std::int64_t TransByteOffset() const;

    // Shared lock on the table region (TableReadLockTimeout). False when the
    // slot already holds its read, write or transaction lock; raises 10225
    // when the wait times out.
    bool ReadLock();
    // Releases the read byte when held (10226 when the release fails).
    void ReadUnlock();
    // Exclusive lock on the table region (TableWriteLockTimeout); with
    // withTransaction the slot's transaction byte first. A held read lock is
    // given back first: the write lock covers its byte. False when the write
    // lock was held already (the result is True when only the transaction
    // byte was newly taken). 10227 on a timeout; the transaction byte taken
    // here is then given back.
    bool WriteLock(bool withTransaction);
    // Releases the region (10228) and, with withTransaction, the transaction
    // byte (10228). Locks held through the database-wide WriteLockAll /
    // TransLockAll stay until their database-wide release.
    void WriteUnlock(bool withTransaction);
    // The slot's transaction byte (TableTransLockTimeout); False when held;
    // 10229 on a timeout.
    bool TransLock();
    // Releases it when held (10230).
    void TransUnlock();

private:
    friend class TKXDBDatabaseLockManager;
    [[noreturn]] void RaiseSlotError(std::uint16_t code);

    TKXDBDatabaseLockManager* owner_;
    std::int32_t slotNumber_;
    std::string tableName_;
    std::uint8_t held_ = 0;
    std::uint16_t readByte_ = 0;
    std::uint64_t readLocksTaken_ = 0;
};

// The lock file of one database (one per local database manager).
class TKXDBDatabaseLockManager : public TKXDBBaseObject {
public:
    // directory ends in "\" (or is empty); inMemory for the "Memory"
    // database, whose lock file lives in the in-memory file system.
    TKXDBDatabaseLockManager(TKXDBEngineManager& engine, const std::string& databaseName,
                             const std::string& directory, bool inMemory);
    // Closes the lock file; held locks go with the handle.
    ~TKXDBDatabaseLockManager() override;

    // Fills a new lock file's list: the names of the tables in the directory
    // in listing order. Empty: the data files (without extension) found in
    // the directory.
    std::function<void(std::vector<std::string>& names)> OnGetTableNames;

    // Opens the lock file, creating it when it does not exist. When the
    // directory or the file is read-only, or the file can neither be
    // created nor opened, locking is switched off; a folder in the lock
    // file's place raises 11013 naming it.
    void OpenLockFile();
    void CloseLockFile();

    // The slot of the table, appended to the list when missing (under the
    // list write lock: 10223 / 10224). 9480 when 4,096 slots exist already.
    TKXDBTableLockManager* GetTableLock(const std::string& tableName);

    // The list region, shared or exclusive, 90 seconds.
    void ReadLockList();     // 10221
    void ReadUnlockList();   // 10222
    void WriteLockList();    // 10223
    void WriteUnlockList();  // 10224

    // Reads the list when its change counter moved: new names become new
    // slots, existing slots stay. Runs under the file's in-process lock.
    void ReadList();
    // Raises the change counter and writes the list of all slots; flushes.
    void WriteList();
    // Empties the slot list and the remembered counter.
    void InitList();
    // 0-based position of the slot with the name (case-insensitive); -1.
    std::int32_t IndexOfTable(const std::string& tableName) const;

    // Timed primitives; true when the lock was taken (always with locking
    // off). A failed wait leaves nothing held. An exclusive wait on a
    // 65,535-byte region or on all table regions claims the range (see
    // above).
    bool SharedLock(std::uint16_t& byte, std::int32_t timeoutSeconds, std::int64_t regionStart);
    bool SharedUnlock(std::uint16_t byte, std::int64_t regionStart);
    bool ExclusiveLock(std::int32_t timeoutSeconds, std::int64_t length, std::int64_t start);
    bool ExclusiveUnlock(std::int64_t length, std::int64_t start);

    // All transaction bytes (TableTransLockTimeout, 10229 / 10230) and all
    // table regions (TableWriteLockTimeout, 10229 / 10230); they set or clear
    // the transaction or write flag of every slot, slots added meanwhile
    // included. WriteLockAll gives the read locks of this database's slots
    // back first: the regions cover them, and no process waits for itself.
    void TransLockAll();
    void TransUnlockAll();
    void WriteLockAll();
    void WriteUnlockAll();
    bool AllTransLocked() const { return allTransLocked_; }
    bool AllWriteLocked() const { return allWriteLocked_; }

    TKXDBEngineManager& EngineManager() const { return *engine_; }
    const std::string& DatabaseName() const { return databaseName_; }
    const std::string& Directory() const { return directory_; }
    bool InMemory() const { return inMemory_; }
    // Directory + the engine's lock file name.
    std::string LockFileName() const;
    TKXDBEngineFile* LockFile() const { return lockFile_.get(); }

    bool LockingOff() const { return lockingOff_; }
    void SetLockingOff(bool value) { lockingOff_ = value; }
    std::uint32_t ChangeCounter() const { return changeCounter_; }
    std::uint16_t ListByte() const { return listByte_; }
    std::int32_t SlotCount() const { return slots_.Count(); }
    // Slot by 0-based position.
    TKXDBTableLockManager* Slot(std::int32_t index) const { return slots_.GetItem(index); }

private:
    friend class TKXDBTableLockManager;
    [[noreturn]] void RaiseDatabaseError(std::uint16_t code, const std::string& table = {}) const;
    // Tries once; no lock when locking is off.
    bool TryLock(std::int64_t offset, std::int64_t length);
    // The fair wait of ExclusiveLock (see the file comment), with the
    // range's claim byte.
    bool ClaimingLock(std::int32_t timeoutSeconds, std::int64_t length, std::int64_t start, std::int64_t claimByte);
    void AddSlot(const std::string& name);
    void DefaultTableNames(std::vector<std::string>& names) const;
    // Builds the list image (counter, L, names) with the given counter.
    std::vector<std::uint8_t> ListImage(std::uint32_t counter) const;
    // Creates the lock file under a temporary name, writes the list of the
    // directory's tables into it and renames it into place (never replacing
    // a lock file another session created meanwhile). True when this call
    // created it; false when another one was first. Raises on failures.
    bool CreateLockFile();
    // True when the failure of a create in the directory means that the
    // directory cannot be written.
    bool DirectoryReadOnly() const;
    // A lock file whose list cannot be read (garbage, cut short) is written
    // anew with the list of the directory's tables, but only while no other
    // handle of any process has it open: it is opened exclusively for that,
    // so nobody can open it meanwhile, and a list found sound then is left
    // alone. True when the file holds a readable list afterwards.
    bool RebuildDamagedLockFile();

    TKXDBEngineManager* engine_;
    std::string databaseName_;
    std::string directory_;
    bool inMemory_;
    std::unique_ptr<TKXDBEngineFile> lockFile_;
    std::vector<std::uint8_t> readBuffer_;
    std::uint32_t changeCounter_ = 0;
    std::uint16_t listByte_ = 0;
    TKXDBObjectList<TKXDBTableLockManager> slots_{true};
    bool lockingOff_ = false;
    bool allTransLocked_ = false;
    bool allWriteLocked_ = false;
};

// The next change counter: n + 1, where the largest 32-bit integer (and any
// value above it) is followed by 1, so a written counter is never 0.
std::uint32_t NextLockListCounter(std::uint32_t n);

// Waits for a lock: tries, then retries until timeoutSeconds have passed
// (measured with the tick count), sleeping a little longer after each failed
// try (1 ms, doubling up to 16 ms). A timeout of 0 or less tries once.
// Before the first retry the thread gives back the reads it keeps.
bool WaitForLock(const std::function<bool()>& tryLock, std::int32_t timeoutSeconds);

// A table read lock kept on purpose from one read to the next (a SELECT's
// run of index look-ups into one table keeps it instead of taking and
// giving it back, with the header check, for every look-up). A thread never
// waits for a lock while it keeps one: before any wait for a table, record
// or semaphore lock it gives back every read it keeps, so two sessions
// that each keep one never wait for each other.
class TKXDBKeptRead {
public:
    // Ends the keeping (the keeper is no longer listed when this is called).
    virtual void GiveBackKeptRead() noexcept = 0;

protected:
    ~TKXDBKeptRead() = default;
};

// The calling thread's kept reads.
void AddKeptRead(TKXDBKeptRead& kept);
void RemoveKeptRead(TKXDBKeptRead& kept) noexcept;
std::size_t KeptReadCount() noexcept;
// Gives back every read the calling thread keeps (before waiting).
void GiveBackKeptReads() noexcept;

}  // namespace kxdb
