#include "engine/storage/session/locks.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/base/errors.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/session/lock_file.h"

namespace kxdb {

TKXDBTableLocks::TKXDBTableLocks(TKXDBTableLockOwner& owner, TKXDBDataFile& dataFile)
    : owner_(owner), dataFile_(dataFile) {
    lockedRecords_.SetSize(KXDB_RECORD_LOCK_BITS);
    deferredRecords_.SetSize(KXDB_RECORD_LOCK_BITS);
    semaphores_.SetSize(static_cast<std::uint32_t>(TKXDBEngineManager::SemaphoreCount));
}

void TKXDBTableLocks::RaiseTableError(std::uint16_t code) {
    TKXDBErrorItems items;
    items.Table = owner_.GetTableName();
    items.Database = owner_.GetDatabaseName();
    RaiseError(code, items);
}

bool TKXDBTableLocks::ValidRecordNumber(std::int32_t n) const {
    // Above the record bytes lie the table lock's remaining bytes and the
    // semaphores: a number outside the record range must not lock them.
    return n >= 1 && n < dataFile_.EngineManager().MaxRecordCount();
}

void TKXDBTableLocks::Grow(TKXDBSparseBitmap& bitmap, std::uint32_t n) {
    if (n > bitmap.Size()) bitmap.SetSize(n);
}

bool TKXDBTableLocks::RecordLocked(std::int32_t n) const {
    return n > 0 && lockedRecords_.GetBit(static_cast<std::uint32_t>(n));
}

bool TKXDBTableLocks::RecordReleaseDeferred(std::int32_t n) const {
    return n > 0 && deferredRecords_.GetBit(static_cast<std::uint32_t>(n));
}

bool TKXDBTableLocks::SemaphoreLocked(std::int32_t n) const {
    return n >= 1 && n <= TKXDBEngineManager::SemaphoreCount && semaphores_.GetBit(static_cast<std::uint32_t>(n));
}

// ---- read and write brackets ---------------------------------------------------

bool TKXDBTableLocks::ReadLock() {
    if (owner_.IsRemote() || !slot_ || tableLocked_) return false;
    if (!slot_->ReadLock()) return false;
    try {
        return owner_.RefreshIfChanged();
    } catch (...) {
        // Nothing was read under it: the lock goes with the failure.
        try {
            slot_->ReadUnlock();
        } catch (...) {
        }
        throw;
    }
}

void TKXDBTableLocks::ReadUnlock() {
    if (owner_.IsRemote() || !slot_ || tableLocked_) return;
    slot_->ReadUnlock();
}

bool TKXDBTableLocks::WriteLock() {
    if (owner_.IsRemote() || !slot_ || tableLocked_) return false;
    // Inside a transaction the transaction byte is held already, so nobody
    // else can have written since: only a newly taken transaction byte asks
    // for the change check.
    const bool withTransaction = !owner_.InTransaction();
    if (!slot_->WriteLock(withTransaction)) return false;
    try {
        return owner_.RefreshIfChanged();
    } catch (...) {
        try {
            slot_->WriteUnlock(withTransaction);
        } catch (...) {
        }
        throw;
    }
}

void TKXDBTableLocks::WriteUnlock() {
    if (owner_.IsRemote() || !slot_ || tableLocked_) return;
    slot_->WriteUnlock(!owner_.InTransaction());
}

// ---- record locks -------------------------------------------------------------------

bool TKXDBTableLocks::LockRecord(std::int32_t n, bool atEnd) {
    // The table lock covers every record.
    if (tableLocked_ || tableUnlockDeferred_) return false;
    if (!ValidRecordNumber(n) || lockedRecords_.GetBit(static_cast<std::uint32_t>(n)))
        RaiseTableError(KXDB_RECLOCKFAILED);
    const auto bit = static_cast<std::uint32_t>(n);
    bool result = false;
    // A record whose release was deferred still holds its byte lock.
    // (An escalated transaction holds the record's byte in the table range.)
    if (!deferredRecords_.GetBit(bit) && !owner_.IsRemote()) {
        if (!owner_.StrictChangeDetection()) result = ReadLock();
        // A record of a run, or one that starts a run, has its byte already.
        if (!escalated_ && !InRecordRun(n) && !(atEnd && StartRecordRun(n))) {
            std::uint32_t attempts = 0;
            while (!dataFile_.LockRecord(n)) {
                // Give the read lock back while waiting, so that the holder of
                // the record can finish its write and release it.
                ReadUnlock();
                ++attempts;
                if (attempts > owner_.LockRetryCount()) RaiseTableError(KXDB_RECLOCKFAILED);
                GiveBackKeptReads();
                OSSleep(owner_.LockWaitTime());
                if (ReadLock()) result = true;
            }
            ++heldRecordLocks_;
        }
    }
    Grow(lockedRecords_, bit);
    lockedRecords_.SetBit(bit);
    deferredRecords_.ClearBit(bit);
    MaybeEscalate();
    return result;
}

void TKXDBTableLocks::UnlockRecord(std::int32_t n) {
    if (tableLocked_ || tableUnlockDeferred_) return;
    if (n <= 0 || (!RecordLocked(n) && !RecordReleaseDeferred(n))) RaiseTableError(KXDB_UNLOCKFAILED);
    const auto bit = static_cast<std::uint32_t>(n);
    if ((owner_.InTransaction() || escalated_) && !owner_.IsRemote()) {
        Grow(deferredRecords_, bit);
        deferredRecords_.SetBit(bit);
    } else {
        // A record of a run gives its byte back with the run.
        if (!owner_.IsRemote() && !InRecordRun(n)) {
            if (!dataFile_.UnlockRecord(n)) RaiseTableError(KXDB_UNLOCKFAILED);
            if (heldRecordLocks_ > 0) --heldRecordLocks_;
        }
        deferredRecords_.ClearBit(bit);
    }
    lockedRecords_.ClearBit(bit);
}

void TKXDBTableLocks::MaybeEscalate() {
    const std::uint32_t limit = dataFile_.EngineManager().TransactionLockEscalation();
    if (limit == 0 || escalated_ || owner_.IsRemote() || !owner_.InTransaction()) return;
    if (heldRecordLocks_ < std::max(limit, nextEscalationAt_)) return;
    // Every single record byte this table holds: locked ones and deferred
    // releases; the runs stay as they are inside the table range.
    if (dataFile_.LockTableAround(SingleRecords(true), runs_)) {
        escalated_ = true;
        heldRecordLocks_ = 0;
        nextEscalationAt_ = 0;
    } else {
        nextEscalationAt_ = heldRecordLocks_ + limit;
    }
}

std::vector<std::int32_t> TKXDBTableLocks::SingleRecords(bool deferredToo) const {
    std::vector<std::int32_t> records;
    records.reserve(heldRecordLocks_);
    for (const TKXDBSparseBitmap* bitmap : {&lockedRecords_, &deferredRecords_}) {
        if (bitmap == &deferredRecords_ && !deferredToo) break;
        std::uint32_t n = 0;
        while (bitmap->FindNext(n))
            if (!InRecordRun(static_cast<std::int32_t>(n))) records.push_back(static_cast<std::int32_t>(n));
    }
    std::sort(records.begin(), records.end());
    return records;
}

void TKXDBTableLocks::EndEscalation() {
    const std::vector<std::int32_t> keep = SingleRecords(false);
    if (!dataFile_.UnlockTableAround(keep, runs_)) RaiseTableError(KXDB_UNLOCKFAILED);
    escalated_ = false;
    heldRecordLocks_ = static_cast<std::uint32_t>(keep.size());
    nextEscalationAt_ = 0;
    deferredRecords_.Clear();
}

// ---- record runs -------------------------------------------------------------------

bool TKXDBTableLocks::InRecordRun(std::int32_t n) const {
    if (runs_.empty()) return false;
    // The last run that starts at or below n.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), n,
                               [](std::int32_t value, const std::pair<std::int32_t, std::int32_t>& run) {
                                   return value < run.first;
                               });
    return it != runs_.begin() && std::prev(it)->second >= n;
}

bool TKXDBTableLocks::StartRecordRun(std::int32_t n) {
    if (!owner_.InTransaction() || owner_.IsRemote() || escalated_ || runsRefused_ ||
        !dataFile_.SupportsRecordRuns())
        return false;
    // Not beyond the last record number.
    const std::int64_t room = static_cast<std::int64_t>(dataFile_.EngineManager().MaxRecordCount()) - n;
    const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(nextRunLength_, room));
    if (length < 2) return false;
    if (!dataFile_.LockRecordRun(n, length)) {
        // Somebody holds a record byte ahead: single locks for the rest of
        // the transaction.
        runsRefused_ = true;
        return false;
    }
    const std::pair<std::int32_t, std::int32_t> run{n, n + length - 1};
    runs_.insert(std::upper_bound(runs_.begin(), runs_.end(), run), run);
    nextRunLength_ = std::min(nextRunLength_ * 2, KXDB_RECORD_RUN_MAX);
    return true;
}

void TKXDBTableLocks::EndRecordRuns() {
    std::exception_ptr first;
    for (const auto& [from, to] : runs_) {
        std::vector<std::int32_t> keep;
        std::uint32_t n = static_cast<std::uint32_t>(from) - 1;
        while (lockedRecords_.FindNext(n) && n <= static_cast<std::uint32_t>(to))
            keep.push_back(static_cast<std::int32_t>(n));
        if (dataFile_.UnlockRecordRunKeeping(from, to - from + 1, keep)) {
            heldRecordLocks_ += static_cast<std::uint32_t>(keep.size());
        } else {
            try {
                RaiseTableError(KXDB_UNLOCKFAILED);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        // Nothing of the run stays deferred.
        std::uint32_t d = static_cast<std::uint32_t>(from) - 1;
        while (deferredRecords_.FindNext(d) && d <= static_cast<std::uint32_t>(to)) deferredRecords_.ClearBit(d);
    }
    runs_.clear();
    nextRunLength_ = KXDB_RECORD_RUN_MIN;
    runsRefused_ = false;
    if (first) std::rethrow_exception(first);
}

// ---- table lock ---------------------------------------------------------------------------

bool TKXDBTableLocks::LockTable() {
    if (tableLocked_ || lockedRecords_.Count() > 0 || deferredRecords_.Count() > 0) RaiseTableError(KXDB_LOCKED);
    bool takenNow = false;
    if (!tableUnlockDeferred_ && !owner_.IsRemote()) {
        std::uint32_t attempts = 0;
        while (!dataFile_.LockTable()) {
            ++attempts;
            if (attempts > owner_.LockRetryCount()) RaiseTableError(KXDB_LOCKED);
            GiveBackKeptReads();
            OSSleep(owner_.LockWaitTime());
        }
        takenNow = true;
    }
    // Locked again before the transaction ended: the deferred release is
    // void, the lock simply stays.
    tableLocked_ = true;
    tableUnlockDeferred_ = false;
    if (takenNow && (!slot_ || slot_->HeldFlags() == 0)) return owner_.RefreshIfChanged();
    return false;
}

void TKXDBTableLocks::UnlockTable() {
    if (!tableLocked_ && !tableUnlockDeferred_) RaiseTableError(KXDB_UNLOCKFAILED);
    if (owner_.InTransaction() && !owner_.IsRemote()) {
        tableUnlockDeferred_ = true;
    } else {
        if (!owner_.IsRemote() && !dataFile_.UnlockTable()) RaiseTableError(KXDB_UNLOCKFAILED);
        tableUnlockDeferred_ = false;
    }
    tableLocked_ = false;
}

void TKXDBTableLocks::ReleaseLocks(bool endOfTransaction) {
    std::exception_ptr first;
    auto attempt = [&first](auto&& release) {
        try {
            release();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    // The records go from the highest number down. Record n's lock byte lies
    // at RecordLockBase - n, so this releases the bytes in ascending order,
    // and the system finds each one at the front of this file's lock list:
    // releasing them the other way round searches the whole remaining list
    // every time, which makes ending a large transaction quadratic.
    auto releaseRecords = [&](const TKXDBSparseBitmap& bitmap) {
        // Most tables close without a record lock: nothing to walk.
        if (bitmap.Root().Bits().IsEmpty()) return;
        std::vector<std::uint32_t> numbers;
        numbers.reserve(bitmap.Count());
        std::uint32_t n = 0;
        while (bitmap.FindNext(n)) numbers.push_back(n);
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
            const auto record = static_cast<std::int32_t>(*it);
            attempt([&] { UnlockRecord(record); });
        }
    };
    auto releaseDeferred = [&] {
        if (escalated_) attempt([&] { EndEscalation(); });
        releaseRecords(deferredRecords_);
        if (!runs_.empty()) attempt([&] { EndRecordRuns(); });
        if (tableUnlockDeferred_) attempt([&] { UnlockTable(); });
    };
    if (endOfTransaction) {
        releaseDeferred();
    } else {
        releaseRecords(lockedRecords_);
        if (tableLocked_) attempt([&] { UnlockTable(); });
        // Outside a transaction nothing may stay deferred once the table is
        // closed.
        if (!owner_.InTransaction()) releaseDeferred();
    }
    if (first) std::rethrow_exception(first);
}

// ---- semaphores ---------------------------------------------------------------------------

bool TKXDBTableLocks::LockSemaphore(std::int32_t n) {
    if (n < 1 || n > TKXDBEngineManager::SemaphoreCount) return false;
    const auto bit = static_cast<std::uint32_t>(n);
    // Held here already: the byte lock could never be taken a second time.
    if (semaphores_.GetBit(bit)) return false;
    if (!owner_.IsRemote()) {
        std::uint32_t attempts = 0;
        while (!dataFile_.LockSemaphore(n)) {
            ++attempts;
            if (attempts > owner_.LockRetryCount()) return false;
            GiveBackKeptReads();
            OSSleep(owner_.LockWaitTime());
        }
    }
    semaphores_.SetBit(bit);
    return true;
}

bool TKXDBTableLocks::UnlockSemaphore(std::int32_t n) {
    if (n < 1 || n > TKXDBEngineManager::SemaphoreCount) return false;
    const auto bit = static_cast<std::uint32_t>(n);
    // The data file's handle is shared by every session of the process: a
    // semaphore held by another table manager must not be released here.
    if (!semaphores_.GetBit(bit)) return false;
    if (!owner_.IsRemote() && !dataFile_.UnlockSemaphore(n)) return false;
    semaphores_.ClearBit(bit);
    return true;
}

void TKXDBTableLocks::ReleaseSemaphores() {
    if (semaphores_.Root().Bits().IsEmpty()) return;
    std::uint32_t n = 0;
    while (semaphores_.FindNext(n)) UnlockSemaphore(static_cast<std::int32_t>(n));
}

}  // namespace kxdb
