#pragma once
// The lock state of one table within one database: the table's slot of the
// lock file (read and write brackets), its record locks, its table lock and
// its semaphores.
//
// Record locks, the table lock and the semaphores are byte locks in the
// table's data file (TKXDBDataFile::LockRecord and friends): record n at
// RecordLockBase - n, the whole table (covering every record byte) below the
// records, the semaphores below that. They never wait in the operating
// system: a refused lock is retried after LockWaitTime milliseconds, and
// fails once more than LockRetryCount tries were refused.
//
// Inside a transaction, releasing a record or the table lock keeps the byte
// lock held (the release is deferred) until the transaction ends, so other
// sessions cannot change what the transaction changed before it is committed
// or rolled back.
//
// Escalation: once a transaction holds TransactionLockEscalation record byte
// locks on the table, the whole table range is locked over them in one call
// and the record bytes are no longer held on their own (the system would
// otherwise check every new lock against all held ones, which makes a large
// transaction quadratic). Record locks taken after that are only noted. At
// the end of the transaction the range is released except the records that
// are still locked, which keep their own byte lock throughout. Another
// session sees the table locked instead of single records meanwhile; it
// could not write the table during the transaction anyway. A refused
// escalation is tried again after as many more record locks.
//
// Record runs: inside a transaction the record locks of appends at the end
// of the data file are taken in ranges. The first such append locks a run
// of records from the new one on (the same bytes as their single locks, in
// one call); the appends that follow into the run take no call of their
// own, and each further run is twice as long as the one before (up to
// KXDB_RECORD_RUN_MAX). Other sessions cannot append while the transaction
// holds the table, and they see the run's records locked until it ends.
// Records of a run do not count toward the escalation; an escalation takes
// the table range around the runs. At the end of the transaction each run
// is released in one call, except the records of it still locked, which
// keep their own byte lock from then on.
//
// The table manager owns one of these and answers its questions through
// TKXDBTableLockOwner.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/sync.h"

namespace kxdb {

class TKXDBDataFile;
class TKXDBTableLockManager;

// Record bitmaps start with room for this many records and grow as needed.
constexpr std::uint32_t KXDB_RECORD_LOCK_BITS = 8192;
// Lengths of the record runs of a transaction's appends: the first and the
// longest.
constexpr std::int32_t KXDB_RECORD_RUN_MIN = 16;
constexpr std::int32_t KXDB_RECORD_RUN_MAX = 4096;

// What the lock state needs from its table.
class TKXDBTableLockOwner {
public:
    virtual ~TKXDBTableLockOwner() = default;
    // Names for the error context.
    virtual std::string GetTableName() = 0;
    virtual std::string GetDatabaseName() = 0;
    // A remote session: the server holds the byte locks, only the flags are
    // kept here.
    virtual bool IsRemote() = 0;
    // The table's database is inside a transaction.
    virtual bool InTransaction() = 0;
    // Session settings.
    virtual bool StrictChangeDetection() = 0;
    virtual std::uint8_t LockRetryCount() = 0;
    virtual std::uint16_t LockWaitTime() = 0;
    // Re-reads the data header; when another session changed the table,
    // drops the cached units of the table's files and answers true.
    virtual bool RefreshIfChanged() = 0;
};

class TKXDBTableLocks : public TKXDBBaseObject {
public:
    TKXDBTableLocks(TKXDBTableLockOwner& owner, TKXDBDataFile& dataFile);

    // The lock-file slot; none for tables opened exclusively or with
    // read-only files (they take no read or write locks).
    TKXDBTableLockManager* Slot() const { return slot_; }
    void SetSlot(TKXDBTableLockManager* slot) { slot_ = slot; }

    // --- read and write brackets (through the slot) ---
    // True when the lock was newly taken and the table turned out changed.
    bool ReadLock();
    void ReadUnlock();
    // Outside a transaction the write lock includes the table's transaction
    // byte. True when newly taken and the table turned out changed.
    bool WriteLock();
    void WriteUnlock();

    // --- record locks (physical record numbers 1 .. MaxRecordCount - 1) ---
    // 10258 for record 0 (or a number outside the table's record range), for
    // a record this table already locked, and when the retries run out. False
    // (nothing done) while the table lock is held or its release deferred.
    // Leaves the table read lock held (unless StrictChangeDetection, where
    // the caller holds it). True when the table turned out changed.
    // With atEnd (record n is appended behind the last slot) a transaction
    // takes the lock within a record run.
    bool LockRecord(std::int32_t n, bool atEnd = false);
    // 10242 for record 0 or a record neither locked nor deferred, and when
    // the release fails. Inside a transaction the release is deferred.
    void UnlockRecord(std::int32_t n);

    // --- table lock ---
    // 10241 when the table lock is held already, any record is locked or
    // deferred, or the retries run out. True when the table turned out
    // changed.
    bool LockTable();
    // 10242 when not locked; inside a transaction the release is deferred.
    void UnlockTable();

    // Ends the locks of the table: with endOfTransaction the deferred record
    // and table releases are carried out; without it (the table is closed)
    // every locked record and the table lock are released. Every release is
    // tried; the first error is raised afterwards.
    void ReleaseLocks(bool endOfTransaction);

    // --- semaphores 1..1,024 (never raise) ---
    bool LockSemaphore(std::int32_t n);
    bool UnlockSemaphore(std::int32_t n);
    void ReleaseSemaphores();

    // --- state ---
    bool RecordLocked(std::int32_t n) const;
    bool RecordReleaseDeferred(std::int32_t n) const;
    std::uint32_t LockedRecordCount() const { return lockedRecords_.Count(); }
    std::uint32_t DeferredRecordCount() const { return deferredRecords_.Count(); }
    bool TableLocked() const { return tableLocked_; }
    bool TableUnlockDeferred() const { return tableUnlockDeferred_; }
    // The table range is held in place of the transaction's record locks.
    bool Escalated() const { return escalated_; }
    // Record runs held by the transaction.
    std::size_t RecordRunCount() const { return runs_.size(); }
    bool InRecordRun(std::int32_t n) const;
    bool SemaphoreLocked(std::int32_t n) const;
    std::uint32_t LockedSemaphoreCount() const { return semaphores_.Count(); }

private:
    [[noreturn]] void RaiseTableError(std::uint16_t code);
    bool ValidRecordNumber(std::int32_t n) const;
    static void Grow(TKXDBSparseBitmap& bitmap, std::uint32_t n);
    // Escalates when the transaction holds enough record byte locks.
    void MaybeEscalate();
    // Gives the table range back, keeping the byte locks of the records
    // still locked; the deferred releases are done with it.
    void EndEscalation();
    // Takes the run that record n (behind the last slot) starts; false when
    // runs cannot be used or the range is refused.
    bool StartRecordRun(std::int32_t n);
    // Gives every run back, keeping the byte locks of its records still
    // locked.
    void EndRecordRuns();
    // The records locked or deferred outside the runs, ascending.
    std::vector<std::int32_t> SingleRecords(bool deferredToo) const;

    TKXDBTableLockOwner& owner_;
    TKXDBDataFile& dataFile_;
    TKXDBTableLockManager* slot_ = nullptr;
    // A record is locked and released again for every row a statement
    // changes: the nodes of its bit stay for the next one instead of being
    // freed and allocated anew each time.
    TKXDBSparseBitmap lockedRecords_{false};
    TKXDBSparseBitmap deferredRecords_;
    TKXDBSparseBitmap semaphores_;
    bool tableLocked_ = false;
    bool tableUnlockDeferred_ = false;
    bool escalated_ = false;
    // Record byte locks held on their own, and the count at which the next
    // escalation is tried.
    std::uint32_t heldRecordLocks_ = 0;
    std::uint32_t nextEscalationAt_ = 0;
    // The record runs, ascending, as [first, last]; the length of the next.
    std::vector<std::pair<std::int32_t, std::int32_t>> runs_;
    std::int32_t nextRunLength_ = KXDB_RECORD_RUN_MIN;
    bool runsRefused_ = false;
};

}  // namespace kxdb
