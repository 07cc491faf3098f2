// The cursor's doors into the table's locks: the read bracket around every
// read operation, the write bracket around every write, record locks with
// the record-lock hook, the table lock, the semaphores, flushing and the
// table size.
//
// Every door that takes a lock also resynchronises the cursor (range,
// filters, position) when the lock reveals that another session changed the
// table, so that the next read sees the table as it is now. A cursor that
// has its table exclusively, or uses its files without locks, takes no lock
// and never resynchronises here.
//
// The table's read lock is a state of the table, not a count: one release
// ends it however often it was asked for. The cursor therefore counts its
// read brackets itself (readDepth_, also counted by BeginAccess) and gives
// the read lock back only when the outermost bracket ends, so that a read
// operation nested in another never ends the outer one's lock.
//
// On a remote session the server holds every lock. The table lock, the
// semaphores, flushing and the table size are requests; a record lock is
// taken by the server when an edit reads its record, and the cursor only
// notes it in the table's lock state (which keeps no byte locks for a
// remote table), so that a cancel or a post knows which note to drop.
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

void CallRecordLockHook(TKXDBCursor& cursor, TKXDBRecordLockKind kind, std::int32_t n) {
    TKXDBRecordLockCall call;
    call.Kind = kind;
    call.Session = &cursor.SessionManager();
    call.RecordNumber = n;
    call.Cursor = &cursor;
    call.Database = &cursor.DatabaseManager();
    cursor.EngineManager().DoRecordLockTrigger(call);
}

}  // namespace

// ---------------------------------------------------------------------------
// Read and write brackets
// ---------------------------------------------------------------------------

bool TKXDBCursor::HasActiveCallbackFilter() const {
    // A callback may answer differently at any time: its record set is
    // rebuilt whenever a read begins.
    for (std::size_t i = 0; i < FilterCount(); ++i) {
        const TKXDBFilter* filter = FilterAt(i);
        if (filter->Active && filter->IsCallback) return true;
    }
    return false;
}

void TKXDBCursor::BeginRead() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) {
        if (!startWaitsForRead_) TakePendingPosition();
        return;
    }
    // A nested bracket still takes the read lock when the outer one has
    // none yet (it was to be taken lazily by the cache): the caller wants
    // fresh headers now. Taking it again while held takes nothing.
    const bool outermost = readDepth_++ == 0;
    try {
        const bool changed = tableManager_->Locks().ReadLock();
        if (!suppressChangeCheck_ && (changed || TableChanged() || (outermost && HasActiveCallbackFilter())))
            Resynchronize();
        // Under the lock just taken: the start of a cursor opened without
        // standing there reads the table as the bracket sees it (a start
        // left for later waits for the first read in the bracket).
        if (!startWaitsForRead_) TakePendingPosition();
    } catch (...) {
        EndRead();
        throw;
    }
}

void TKXDBCursor::EndRead() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    // The outermost bracket ends the read: the table's read lock goes back,
    // also when the data cache took it for a fetch inside the bracket. A
    // release without an open bracket only gives back a lock the cache may
    // have taken (nothing when none is held).
    if (readDepth_ > 0 && --readDepth_ > 0) return;
    tableManager_->Locks().ReadUnlock();
}

void TKXDBCursor::KeepReads() {
    if (readsKept_ || tableManager_ == nullptr || exclusive_ || lockFree_ || IsRemote()) return;
    AddKeptRead(keptRead_);
    ++readDepth_;
    readsKept_ = true;
}

void TKXDBCursor::EndKeptReads() {
    if (!readsKept_) return;
    readsKept_ = false;
    RemoveKeptRead(keptRead_);
    EndRead();
}

void TKXDBCursor::TKeptReadHook::GiveBackKeptRead() noexcept {
    Cursor->readsKept_ = false;
    try {
        Cursor->EndRead();
    } catch (...) {
        // Given up either way: the slot no longer counts the lock as held,
        // so the next read takes one of its own.
    }
}

bool TKXDBCursor::ReadLock() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return false;
    return tableManager_->ReadLock(this);
}

void TKXDBCursor::BeginWrite() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    const bool changed = tableManager_->Locks().WriteLock();
    try {
        if (!suppressChangeCheck_ && (changed || TableChanged())) Resynchronize();
    } catch (...) {
        try {
            tableManager_->Locks().WriteUnlock();
        } catch (...) {
        }
        throw;
    }
}

void TKXDBCursor::EndWrite() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    tableManager_->Locks().WriteUnlock();
}

// ---------------------------------------------------------------------------
// Record locks and the table lock
// ---------------------------------------------------------------------------

void TKXDBCursor::LockRecord(std::int32_t n) {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    backend_->LockRecord(n);
}

void TKXDBCursor::LocalLockRecord(std::int32_t n) {
    if (n == 0) n = GetCurrentRecordNumber();
    TakeRecordLock(n, false);
}

void TKXDBCursor::LockAppendedRecord(std::int32_t n) {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    if (IsRemote()) {
        LockRecord(n);
        return;
    }
    TakeRecordLock(n, true);
}

void TKXDBCursor::TakeRecordLock(std::int32_t n, bool atEnd) {
    // Taking a record lock also takes the table's read lock to look at the
    // headers. It belongs to the read bracket the caller is in; a lock taken
    // outside any bracket gives it back at once, so a record held for a
    // long edit never keeps other sessions from writing.
    ++readDepth_;
    ReadBracket leave(*this, false);

    const bool changed = tableManager_->Locks().LockRecord(n, atEnd);
    if (!noTriggers_) CallRecordLockHook(*this, rlLock, n);
    if (!suppressChangeCheck_ && (changed || TableChanged())) Resynchronize();
}

void TKXDBCursor::UnlockRecord(std::int32_t n, bool remoteOnly) {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    backend_->UnlockRecord(n, remoteOnly);
}

void TKXDBCursor::LocalUnlockRecord(std::int32_t n, bool /*remoteOnly*/) {
    tableManager_->Locks().UnlockRecord(n);
    if (!noTriggers_) CallRecordLockHook(*this, rlUnlock, n);
}

void TKXDBCursor::LockTable() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    backend_->LockTable();
}

void TKXDBCursor::LocalLockTable() {
    const bool changed = tableManager_->Locks().LockTable();
    if (!suppressChangeCheck_ && (changed || TableChanged())) Resynchronize();
}

void TKXDBCursor::UnlockTable() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    backend_->UnlockTable();
}

void TKXDBCursor::LocalUnlockTable() {
    tableManager_->Locks().UnlockTable();
}

// ---------------------------------------------------------------------------
// Semaphores
// ---------------------------------------------------------------------------

bool TKXDBCursor::LockSemaphore(std::int32_t n) {
    if (tableManager_ == nullptr || n < 1 || n > TKXDBEngineManager::SemaphoreCount) return false;
    return backend_->LockSemaphore(n);
}

bool TKXDBCursor::LocalLockSemaphore(std::int32_t n) {
    // Nobody else can use the table: there is nothing to lock against.
    if (exclusive_ || lockFree_) return true;
    return tableManager_->Locks().LockSemaphore(n);
}

bool TKXDBCursor::UnlockSemaphore(std::int32_t n) {
    if (tableManager_ == nullptr || n < 1 || n > TKXDBEngineManager::SemaphoreCount) return false;
    return backend_->UnlockSemaphore(n);
}

bool TKXDBCursor::LocalUnlockSemaphore(std::int32_t n) {
    if (exclusive_ || lockFree_) return true;
    return tableManager_->Locks().UnlockSemaphore(n);
}

// ---------------------------------------------------------------------------
// Flushing and size
// ---------------------------------------------------------------------------

void TKXDBCursor::FlushBuffers(bool force, bool trim, bool data, bool index, bool blob) {
    if (tableManager_ == nullptr) return;
    backend_->FlushBuffers(force, trim, data, index, blob);
}

void TKXDBCursor::LocalFlushBuffers(bool force, bool trim, bool data, bool index, bool blob) {
    if (!exclusive_ || force) {
        // Writes the dirty units and the headers (the data header whenever
        // any file was written); inside a transaction only flags them.
        tableManager_->FlushBuffers(trim, false, data, index, blob);
    } else if (!tableManager_->ReadOnly()) {
        // Nobody else reads the files while we have them exclusively: the
        // units stay cached until a forced flush, a commit or the close,
        // and only the change counters advance.
        tableManager_->MarkHeadersChanged(data, index, blob);
    }
    // Our own write is no change by another session.
    SaveChangeCounters();
}

void TKXDBCursor::FlushOSBuffers() {
    if (tableManager_ == nullptr) return;
    backend_->FlushOSBuffers();
}

void TKXDBCursor::LocalFlushOSBuffers() {
    tableManager_->FlushOSBuffers();
}

std::int64_t TKXDBCursor::TableSize() {
    if (!active_ || tableManager_ == nullptr) return 0;
    return backend_->TableSize();
}

std::int64_t TKXDBCursor::LocalTableSize() {
    return tableManager_->GetDataFileSize() + tableManager_->GetIndexFileSize() + tableManager_->GetBlobFileSize();
}

}  // namespace kxdb
