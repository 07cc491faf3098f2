// Writing records: append, modify, delete, cancel and purge, with the
// record triggers and the error hook, the table write lock (or the open
// transaction), record locks under both lock protocols, the change check
// against other sessions, auto-increment values, RecordIDs, the RecordHash,
// required/minimum/maximum constraints, unique checks and the keys of every
// index.
//
// Every check runs before anything is written, and the values taken for the
// new record (auto-increment, RecordID) live only in the work buffer until
// then: a failed check leaves the table's counters, its files and the
// session's locks as they were.
//
// On a remote session append, modify, delete and cancel are requests: the
// server carries out the whole operation (triggers, locks, checks, keys,
// BLOBs) with its cursor and answers with its cursor state; the current
// record buffer is cleared (the record comes with the next read). The
// record lock an edit took on the server is noted locally; a post, delete
// or cancel that ends it on the server drops the note.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

constexpr std::int32_t kMaxInt = 2147483647;

std::int32_t NextCounter(std::int32_t last) { return last >= kMaxInt ? 1 : last + 1; }

std::int64_t GetLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// Runs a write operation under the error hook: the hook may let the error
// pass, replace it by a silent abort or run the whole operation again.
void RunWithErrorHook(TKXDBCursor& cursor, TKXDBRecordErrorKind kind, std::uint8_t* buffer,
                      const std::function<std::int32_t()>& recordNumber, const std::function<void()>& body) {
    for (;;) {
        try {
            body();
            return;
        } catch (...) {
            if (cursor.NoTriggers()) throw;
            TKXDBRecordErrorCall call;
            call.Kind = kind;
            call.Session = &cursor.SessionManager();
            call.Error = std::current_exception();
            call.Record = buffer;
            call.RecordNumber = recordNumber();
            call.Cursor = &cursor;
            call.Database = &cursor.DatabaseManager();
            const TKXDBRecordErrorAction action = cursor.EngineManager().DoRecordError(call);
            if (action == raRetry) continue;
            if (action == raAbort) throw EKXDBAbort();
            throw;
        }
    }
}

void FireTrigger(TKXDBCursor& cursor, TKXDBRecordTriggerKind kind, std::uint8_t* oldRecord, std::uint8_t* newRecord,
                 std::int32_t recordNo) {
    if (cursor.NoTriggers()) return;
    TKXDBRecordTriggerCall call;
    call.Kind = kind;
    call.Session = &cursor.SessionManager();
    call.OldRecord = oldRecord;
    call.NewRecord = newRecord;
    call.RecordNumber = recordNo;
    call.Cursor = &cursor;
    call.Database = &cursor.DatabaseManager();
    cursor.EngineManager().DoRecordTrigger(call);
}

// The table bracket of one write: outside a transaction the table's write
// lock (resynchronising on a change by another session), inside one only the
// change check (the transaction holds the table).
class WriteBracket {
public:
    explicit WriteBracket(TKXDBCursor& cursor) : cursor_(cursor) {
        if (cursor_.InTransaction()) {
            cursor_.CheckTableChanged();
            return;
        }
        cursor_.BeginWrite();
        locked_ = true;
    }
    ~WriteBracket() { Release(); }
    WriteBracket(const WriteBracket&) = delete;
    WriteBracket& operator=(const WriteBracket&) = delete;

private:
    void Release() noexcept {
        if (!locked_) return;
        locked_ = false;
        try {
            cursor_.EndWrite();
        } catch (...) {
        }
    }
    TKXDBCursor& cursor_;
    bool locked_ = false;
};

// A record lock taken for the write and given back when it ends.
class RecordLockGuard {
public:
    explicit RecordLockGuard(TKXDBCursor& cursor) : cursor_(cursor) {}
    ~RecordLockGuard() { Release(); }
    RecordLockGuard(const RecordLockGuard&) = delete;
    RecordLockGuard& operator=(const RecordLockGuard&) = delete;

    // atEnd: n is appended behind the last slot.
    void Lock(std::int32_t n, bool atEnd = false) {
        if (atEnd)
            cursor_.LockAppendedRecord(n);
        else
            cursor_.LockRecord(n);
        record_ = n;
    }
    void Release() noexcept {
        if (record_ == 0) return;
        const std::int32_t n = record_;
        record_ = 0;
        try {
            cursor_.UnlockRecord(n);
        } catch (...) {
        }
    }
    // The lock stays after the write (the caller owns it from now on).
    void Keep() { record_ = 0; }

private:
    TKXDBCursor& cursor_;
    std::int32_t record_ = 0;
};

using Buffer = std::vector<std::uint8_t>;

// Writes the record image into slot n.
void StoreSlot(TKXDBCursor& cursor, std::int32_t n, const std::uint8_t* data) {
    TKXDBRecord* slot = nullptr;
    if (!cursor.GetRecordBuffer(n, rdNone, false, slot) && !cursor.GetRecordBuffer(n, rdNone, false, slot))
        kxdb::RaiseError(KXDB_FILECORRUPT, cursor.ErrorItems());
    slot->SetData(data);
    cursor.ReleaseRecordBuffer(slot);
}

// Takes slot n, the head of the free-slot chain that the caller locked, as
// a pinned record buffer.
TKXDBRecord* TakeLockedSlot(TKXDBCursor& cursor, std::int32_t n) {
    TKXDBRecord* slot = nullptr;
    if (!cursor.TakeFreeRecord(slot) || slot == nullptr) kxdb::RaiseError(KXDB_FILECORRUPT, cursor.ErrorItems());
    if (static_cast<std::int32_t>(slot->BufferNo()) != n) {
        // The slot locked is not the one the chain gave.
        cursor.ReleaseRecordBuffer(slot);
        kxdb::RaiseError(KXDB_FILECORRUPT, cursor.ErrorItems());
    }
    return slot;
}

// Writes the record image into slot n and frees the slot (status deleted,
// head of the free-slot chain); record receives the freed image.
void FreeSlot(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record) {
    TKXDBRecord* slot = nullptr;
    if (!cursor.GetRecordBuffer(n, rdNone, false, slot) && !cursor.GetRecordBuffer(n, rdNone, false, slot))
        kxdb::RaiseError(KXDB_FILECORRUPT, cursor.ErrorItems());
    try {
        slot->SetData(record);
        cursor.FreeRecord(slot);
        std::memcpy(record, slot->Data(), cursor.RecordSize());
    } catch (...) {
        cursor.ReleaseRecordBuffer(slot);
        throw;
    }
    cursor.ReleaseRecordBuffer(slot);
}

// Empties every BLOB of a record that is removed: the chains stay with the
// slot for the next record there. True when a BLOB was written.
bool EmptyRecordBlobs(TKXDBCursor& cursor, std::uint8_t* record) {
    const bool hasBlobs = cursor.TableManager()->HasBlobFields();
    if (hasBlobs) cursor.EmptyBlobs(record);
    // The record's words leave the text index: a memo's words come from the
    // emptied handles' contents before the truncation (index 31 stays
    // active; the callers restore their index).
    if (cursor.HasTextIndex()) cursor.RemoveTextIndexEntries(record);
    if (!hasBlobs) return false;
    cursor.RenewBlobStamps(record, true);
    const bool written = cursor.WriteBlobs();
    cursor.SyncBlobHandles(record, false, true);
    cursor.FreeAllBlobs(false);
    return written;
}

// Releases the BLOB handles that a before trigger opened on the edit copy,
// however the write ends.
class TriggerBlobRelease {
public:
    TriggerBlobRelease(TKXDBCursor& cursor, std::uint8_t* edit) : cursor_(cursor), edit_(edit) {}
    ~TriggerBlobRelease() {
        try {
            Release();
        } catch (...) {
        }
    }
    TriggerBlobRelease(const TriggerBlobRelease&) = delete;
    TriggerBlobRelease& operator=(const TriggerBlobRelease&) = delete;
    void Release() {
        if (edit_ == nullptr) return;
        std::uint8_t* edit = edit_;
        edit_ = nullptr;
        if (!cursor_.NoTriggers() && cursor_.TableManager()->HasBlobFields()) cursor_.CloseRecordBlobs(edit, false);
    }

private:
    TKXDBCursor& cursor_;
    std::uint8_t* edit_;
};

// This session holds a lock that covers record n.
bool HoldsRecord(TKXDBCursor& cursor, std::int32_t n) {
    if (cursor.Exclusive()) return true;
    const TKXDBTableLocks& locks = cursor.TableManager()->Locks();
    return locks.TableLocked() || locks.TableUnlockDeferred() || locks.RecordLocked(n) ||
           locks.RecordReleaseDeferred(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

void TKXDBCursor::CheckNotReadOnly() const {
    if (readOnly_) kxdb::RaiseError(KXDB_OSEACCES, ErrorItems());
}

void TKXDBCursor::CalcRecordHash(const std::uint8_t* record, std::uint8_t out[16]) {
    ComputeRecordHash(record, recordSize_, tableManager_->DataFile().FieldDescs(), out);
}

void TKXDBCursor::AssignAutoInc(std::uint8_t* record, bool afterWrite) {
    const std::uint16_t count = tableManager_->GetFieldCount();
    std::int32_t last = tableManager_->GetLastAutoInc();
    for (std::int32_t n = 1; n <= count; ++n) {
        const TKXDBFieldDescriptor* desc = tableManager_->GetFieldDesc(n);
        if (desc == nullptr || desc->FieldType != kxftInteger || desc->SubType != kxstAutoInc) continue;
        std::uint8_t* field = record + desc->Offset;
        if (!afterWrite) {
            // A value the caller gave stays; the header is not touched yet.
            if (field[0] != 0) continue;
            field[0] = 1;
            PutLEInt32(field + 1, NextCounter(last));
        } else if (field[0] != 0) {
            const std::int32_t value = GetLEInt32(field + 1);
            last = last == kMaxInt ? value : (value > last ? value : last);
        }
    }
    if (afterWrite) {
        tableManager_->SetLastAutoInc(last);
        SessionManager().SetLastAutoInc(last);
    }
}

void TKXDBCursor::AssignRecordID(std::uint8_t* record, bool afterWrite) {
    if (!afterWrite) {
        if (!keepRecordIDs_) SetRecordID(record, NextCounter(tableManager_->GetLastRecordID()));
        return;
    }
    const std::int32_t id = GetRecordID(record);
    if (id > tableManager_->GetLastRecordID()) tableManager_->SetLastRecordID(id);
}

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------

bool TKXDBCursor::CheckConstraintValue(const std::string& limit, int which, EngineFieldType type,
                                       const std::uint8_t* value) {
    // c < 0: the value is below the limit, c > 0: above it.
    int c = 0;
    auto cmp = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (type) {
        case kxftString: {
            const char* text = value ? reinterpret_cast<const char*>(value) : "";
            c = CompareStringsLocale(static_cast<TKXDBLocaleID>(localeId_), text, limit.c_str(), false);
            break;
        }
        case kxftDate:
            c = cmp(DayNumberToDateTime(GetLEInt32(value)), SQLTextToDate(limit));
            break;
        case kxftBoolean:
            c = cmp(GetLE16(value) != 0 ? 1 : 0, SQLTextToBoolean(limit) ? 1 : 0);
            break;
        case kxftSmallInt:
            c = cmp(static_cast<std::int64_t>(static_cast<std::int16_t>(GetLE16(value))),
                    static_cast<std::int64_t>(TextToInteger(limit)));
            break;
        case kxftInteger:
            c = cmp(static_cast<std::int64_t>(GetLEInt32(value)), static_cast<std::int64_t>(TextToInteger(limit)));
            break;
        case kxftWord:
            c = cmp(static_cast<std::int64_t>(GetLE16(value)), static_cast<std::int64_t>(TextToInteger(limit)));
            break;
        case kxftFloat:
            c = cmp(GetLEDouble(value), SQLTextToFloat(limit));
            break;
        case kxftBCD:
            c = cmp(BCDToCurrency(value), SQLTextToCurrency(limit));
            break;
        case kxftTime:
            c = cmp(GetLEInt32(value), DateTimeToTimeMSecs(SQLTextToTime(limit)));
            break;
        case kxftTimestamp:
            c = cmp(TimestampMSecsToDateTime(GetLEDouble(value)), SQLTextToTimestamp(limit));
            break;
        case kxftLargeInt:
            c = cmp(GetLE64(value), TextToLargeInt(limit));
            break;
        default:
            return true;
    }
    return which == 1 ? c >= 0 : c <= 0;
}

void TKXDBCursor::CheckConstraints(const std::uint8_t* record) {
    const std::uint16_t count = tableManager_->GetFieldCount();
    for (std::int32_t n = 1; n <= count; ++n) {
        const TKXDBFieldDescriptor* desc = tableManager_->GetFieldDesc(n);
        if (desc == nullptr || (!desc->Required && desc->MinValue.empty() && desc->MaxValue.empty())) continue;
        const bool hasValue = record[desc->Offset] != 0;
        TKXDBErrorItems items = ErrorItems();
        items.Field = desc->Name;
        if (desc->Required && !hasValue) kxdb::RaiseError(KXDB_REQDERR, items);
        if (!hasValue && desc->FieldType != kxftString) continue;
        // A NULL string is compared as the empty string.
        const std::uint8_t* value = hasValue ? record + desc->Offset + 1 : nullptr;
        bool minOk = true;
        bool maxOk = true;
        try {
            minOk = desc->MinValue.empty() || CheckConstraintValue(desc->MinValue, 1, desc->FieldType, value);
            maxOk = desc->MaxValue.empty() || CheckConstraintValue(desc->MaxValue, 2, desc->FieldType, value);
        } catch (const EKXDBConvertError&) {
            // A limit text that does not read as the field's type is a
            // damaged descriptor (the open checks them; this is the last guard).
            kxdb::RaiseError(KXDB_HEADERCORRUPT, items);
        }
        if (!minOk) kxdb::RaiseError(KXDB_MINVALERR, items);
        if (!maxOk) kxdb::RaiseError(KXDB_MAXVALERR, items);
    }
}

// ---------------------------------------------------------------------------
// Shared steps of the write operations
// ---------------------------------------------------------------------------

namespace {

// The index slots whose keys a record has: the primary and every secondary
// index that is defined.
template <typename Fn>
void ForEachIndex(TKXDBTableManager& table, int count, Fn&& fn) {
    for (int i = 0; i < count; ++i) {
        if (table.GetIndexDesc(i).KeySize == 0) continue;
        fn(static_cast<std::uint8_t>(i));
    }
}

int IndexLimit(TKXDBTableManager& table) { return 1 + table.GetSecondaryIndexCount(); }

// Enters the keys of record n, just written, in every index.
void InsertRecordKeys(TKXDBCursor& cursor, TKXDBTableManager& table, const std::uint8_t* record, std::int32_t n) {
    TKXDBKeyBuffer key{};
    ForEachIndex(table, IndexLimit(table), [&](std::uint8_t i) {
        cursor.SelectKeyIndex(i);
        cursor.BuildKey(record, key.data());
        cursor.InsertKey(key.data(), static_cast<std::uint32_t>(n));
    });
}

// A bulk run gathers the keys of every index when all of them are empty at
// its start (a fresh result table); otherwise it enters them record by
// record.
template <typename Runs>
void GatherBulkKeys(TKXDBTableManager& table, Runs& runs) {
    runs.clear();
    bool empty = true;
    ForEachIndex(table, IndexLimit(table), [&](std::uint8_t i) {
        if (table.GetIndexRootPage(i) != 0) empty = false;
    });
    if (!empty) return;
    ForEachIndex(table, IndexLimit(table), [&](std::uint8_t i) {
        runs.emplace_back();
        runs.back().index = i;
    });
}

// Restores the cursor's active index when a write ends and, when asked,
// brings its range, filters and position up to date (also after a
// failure).
class IndexRestorer {
public:
    IndexRestorer(TKXDBCursor& cursor, bool reposition)
        : cursor_(cursor), saved_(cursor.ActiveIndex()), reposition_(reposition) {}
    ~IndexRestorer() {
        try {
            cursor_.EndKeyIndexSelection(saved_);
            if (reposition_) {
                if (rangeUpdate) rangeUpdate();
                cursor_.Reposition();
            } else if (rangeUpdate) {
                // The record sets are not brought up to date without a
                // reposition, but what the filters cached no longer holds.
                cursor_.DropCachedNodeSets();
            }
        } catch (...) {
        }
    }
    IndexRestorer(const IndexRestorer&) = delete;
    IndexRestorer& operator=(const IndexRestorer&) = delete;

    // Set once the record is written: updates the range and the record
    // sets for it.
    std::function<void()> rangeUpdate;

private:
    TKXDBCursor& cursor_;
    std::uint8_t saved_;
    bool reposition_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Append
// ---------------------------------------------------------------------------

void TKXDBCursor::AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks,
                               bool keepAutoInc, bool keepLink) {
    CheckNotReadOnly();
    // Records kept by a scan describe the table before this write.
    DropKeptRecords();
    backend_->AppendRecord(buffer, reposition, computeHash, skipUniqueChecks, keepAutoInc, keepLink);
}

void TKXDBCursor::LocalAppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks,
                                    bool keepAutoInc, bool keepLink) {
    std::uint8_t* edit = RecordBuffer(KXDB_EDIT_RECORD)->Data();
    std::uint8_t* work = RecordBuffer(KXDB_WORK_RECORD)->Data();
    std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    RunWithErrorHook(*this, reInsert, buffer, [] { return -1; }, [&] {
        ClearRecord(edit);
        FireTrigger(*this, rtBeforeInsert, edit, buffer, -1);
        WriteBracket bracket(*this);
        IndexRestorer restorer(*this, reposition);
        TKXDBTableManager& table = *tableManager_;

        const std::int32_t slotNo = table.GetNextFreeRecord();
        RecordLockGuard recordLock(*this);
        recordLock.Lock(slotNo, slotNo > 0 && static_cast<std::uint32_t>(slotNo) > table.GetRecordSlotCount());

        std::memcpy(work, buffer, recordSize_);
        if (!keepLink) SetRecordNumber(work, 0);
        SetRecordStatus(work, KXDB_RECORD_LIVE);
        if (!keepAutoInc && hasAutoIncField_) AssignAutoInc(work, false);
        if (hasConstraints_) CheckConstraints(work);
        AssignRecordID(work, false);
        if (computeHash) {
            std::uint8_t hash[16];
            CalcRecordHash(work, hash);
            SetRecordHash(work, hash);
        }
        const int indexLimit = IndexLimit(table);
        if (!skipUniqueChecks) {
            TKXDBKeyBuffer key{};
            ForEachIndex(table, indexLimit, [&](std::uint8_t i) {
                if (!table.GetIndexDesc(i).Unique) return;
                SelectKeyIndex(i);
                BuildKey(work, key.data());
                if (KeyExists(key.data())) {
                    TKXDBErrorItems items = ErrorItems();
                    items.Index = i == 0 ? std::string("Primary") : table.GetIndexDesc(i).Name;
                    kxdb::RaiseError(KXDB_KEYVIOL, items);
                }
            });
        }

        // ---- from here on the table is written ----
        const bool hasBlobs = table.HasBlobFields();
        if (hasBlobs) {
            // The new record takes over the BLOB chains that the slot's
            // deleted record left (empty since its delete), so that their
            // blocks are reused.
            Buffer previous(recordSize_, 0);
            if (static_cast<std::uint32_t>(slotNo) <= table.GetRecordSlotCount() &&
                !ReadRecordCopy(slotNo, rdNone, false, previous.data(), false))
                kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            CopyBlobReferences(previous.data(), work, true);
        }
        TKXDBRecord* slot = TakeLockedSlot(*this, slotNo);
        const std::int32_t n = slotNo;
        // The record keeps the slot's number in its link.
        SetRecordNumber(work, n);
        SetRecordStatus(work, KXDB_RECORD_LIVE);
        slot->SetData(work);
        ReleaseRecordBuffer(slot);

        IncRecordCount();
        if (hasAutoIncField_) AssignAutoInc(work, true);
        AssignRecordID(work, true);

        InsertRecordKeys(*this, table, work, n);

        // The text index takes the words before the BLOB handles are written
        // and freed (a memo's words come from its posted content).
        if (HasTextIndex()) AddNewTextIndexEntries(work);
        bool blobsWritten = false;
        if (hasBlobs) {
            SyncBlobHandles(work, true, true);
            RenewBlobStamps(work, true);
            blobsWritten = WriteBlobs();
            SyncBlobHandles(work, false, true);
            FreeAllBlobs(false);
            StoreSlot(*this, n, work);
        }

        std::memcpy(current, work, recordSize_);
        restorer.rangeUpdate = [this, n, current] { RangeAfterWrite(n, current, nullptr); };
        recordNumber_ = n;
        bof_ = eof_ = false;
        SetRecordNumber(buffer, n);
        FlushBuffers(false, false, true, true, blobsWritten);

        FireTrigger(*this, rtAfterInsert, edit, current, n);
        recordLock.Release();
        ClearRecord(edit);
    });
}

// ---------------------------------------------------------------------------
// Runs of appends into a shared table
// ---------------------------------------------------------------------------

bool TKXDBCursor::AppendsInRuns() {
    const TKXDBTableManager* table = tableManager_;
    if (IsRemote() || table == nullptr || readOnly_ || hasConstraints_ || hasAutoIncField_ ||
        table->HasBlobFields() || HasTextIndex())
        return false;
    if (noTriggers_) return true;
    const TKXDBEngineManager& engine = EngineManager();
    return !(engine.OnRecordTrigger || engine.OnRecordError) ||
           (engine.InsertHooksListen && !engine.InsertHooksListen());
}

namespace {

// The keys of one index for the records of a run, and the run's records in
// the order of their keys.
struct RunKeys {
    std::uint8_t index = 0;
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> order;
};

// The RecordHashes of count records, made kMD5Lanes at a time: from the
// records themselves, or from copies whose left-out fields are zeroed.
void HashRunRecords(std::uint8_t* records, std::size_t count, std::uint32_t recordSize,
                    const std::vector<TKXDBFieldDescriptor>& descs) {
    const std::size_t header = std::min<std::size_t>(KXDB_RECORD_HEADER_SIZE, recordSize);
    const bool masked = RecordHashMasksFields(descs);
    // Room for the copies of one round: a run of fewer records (a result of
    // one row) needs no more.
    Buffer copies(masked ? std::min(kMD5Lanes, count) * recordSize : 0);
    for (std::size_t first = 0; first < count; first += kMD5Lanes) {
        const std::size_t lanes = std::min(kMD5Lanes, count - first);
        const std::uint8_t* fields[kMD5Lanes];
        for (std::size_t i = 0; i < lanes; ++i) {
            const std::uint8_t* record = records + (first + i) * recordSize;
            if (masked) {
                std::uint8_t* copy = copies.data() + i * recordSize;
                std::memcpy(copy, record, recordSize);
                MaskRecordHashFields(copy, recordSize, descs);
                record = copy;
            }
            fields[i] = record + header;
        }
        std::uint8_t hashes[kMD5Lanes][16];
        ComputeMD5Digests(fields, lanes, recordSize - header, hashes);
        for (std::size_t i = 0; i < lanes; ++i)
            TKXDBCursor::SetRecordHash(records + (first + i) * recordSize, hashes[i]);
    }
}

}  // namespace

bool TKXDBCursor::AppendRecordRun(std::uint8_t* records, std::size_t count) {
    CheckNotReadOnly();
    if (count == 0) return true;
    if (!AppendsInRuns()) kxdb::RaiseError(KXDB_SQLEXEC, ErrorItems());
    DropKeptRecords();
    TKXDBTableManager& table = *tableManager_;
    const std::size_t size = recordSize_;
    auto record = [&](std::size_t i) { return records + i * size; };

    WriteBracket bracket(*this);
    IndexRestorer restorer(*this, false);

    // The header and the RecordID as AppendRecord gives them before its
    // checks.
    std::int32_t id = table.GetLastRecordID();
    for (std::size_t r = 0; r < count; ++r) {
        std::uint8_t* data = record(r);
        SetRecordNumber(data, 0);
        SetRecordStatus(data, KXDB_RECORD_LIVE);
        if (!keepRecordIDs_) {
            id = NextCounter(id);
            SetRecordID(data, id);
        }
    }
    // The keys of each index for the run's records, and their order.
    auto buildKeys = [&](RunKeys& run) {
        SelectKeyIndex(run.index);
        const std::size_t length = keySize_;
        run.keys.resize(count * length);
        run.order.resize(count);
        for (std::size_t r = 0; r < count; ++r) {
            BuildKey(record(r), run.keys.data() + r * length);
            run.order[r] = static_cast<std::uint32_t>(r);
        }
        auto key = [&](std::uint32_t r) { return run.keys.data() + std::size_t{r} * length; };
        bool sorted = true;
        for (std::size_t r = 1; r < count && sorted; ++r)
            sorted = CompareKeys(key(static_cast<std::uint32_t>(r - 1)), key(static_cast<std::uint32_t>(r)),
                                 keySize_) <= 0;
        // Equal keys keep the order of their records, as inserts one by one
        // keep it.
        if (!sorted)
            std::stable_sort(run.order.begin(), run.order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return CompareKeys(key(a), key(b), keySize_) < 0;
            });
    };
    // The unique keys of the whole run are checked against the table and
    // within the run before anything is written.
    std::vector<RunKeys> runs;
    ForEachIndex(table, IndexLimit(table), [&](std::uint8_t i) { runs.emplace_back().index = i; });
    for (RunKeys& run : runs) {
        if (!table.GetIndexDesc(run.index).Unique) continue;
        buildKeys(run);
        const std::size_t length = keySize_;
        auto key = [&](std::size_t at) { return run.keys.data() + std::size_t{run.order[at]} * length; };
        for (std::size_t r = 0; r < count; ++r) {
            if (r > 0 && CompareKeys(key(r - 1), key(r), keySize_) == 0) return false;
            if (KeyExists(key(r))) return false;
        }
    }
    HashRunRecords(records, count, recordSize_, table.DataFile().FieldDescs());

    // ---- from here on the table is written ----
    // Each record's lock is held while its slot is written, taken and given
    // back in the order appends one by one take them (the record-lock hook
    // sees the same calls); the write bracket keeps the table from other
    // writers until the keys are in.
    std::vector<std::uint32_t> numbers(count);
    for (std::size_t r = 0; r < count; ++r) {
        std::uint8_t* data = record(r);
        const std::int32_t slotNo = table.GetNextFreeRecord();
        RecordLockGuard recordLock(*this);
        recordLock.Lock(slotNo, slotNo > 0 && static_cast<std::uint32_t>(slotNo) > table.GetRecordSlotCount());
        TKXDBRecord* slot = TakeLockedSlot(*this, slotNo);
        const std::int32_t n = slotNo;
        SetRecordNumber(data, n);
        slot->SetData(data);
        ReleaseRecordBuffer(slot);
        IncRecordCount();
        AssignRecordID(data, true);
        numbers[r] = static_cast<std::uint32_t>(n);
    }
    // The keys of the written records (a key may hold the record's number),
    // each index's in key order.
    for (RunKeys& run : runs) {
        buildKeys(run);
        for (const std::uint32_t r : run.order) InsertKey(run.keys.data() + std::size_t{r} * keySize_, numbers[r]);
    }

    std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    std::memcpy(current, record(count - 1), size);
    restorer.rangeUpdate = [] {};
    recordNumber_ = static_cast<std::int32_t>(numbers[count - 1]);
    bof_ = eof_ = false;
    FlushBuffers(false, false, true, true, false);
    return true;
}

// ---------------------------------------------------------------------------
// Bulk append
// ---------------------------------------------------------------------------

namespace {

std::atomic<bool> bulkAppendsWriteDirect{true};
std::atomic<bool> fewBulkKeysInserted{true};

// Up to this many keys an index's run goes into the tree one by one: the
// sort and the tree build's bookkeeping cost more than the inserts into one
// leaf (a result of one row is the common case).
constexpr std::size_t kFewBulkKeys = 16;

// The area a direct run gathers its records in before one write.
constexpr std::size_t kBulkRecordBytes = 64 * 1024;

}  // namespace

void TKXDBCursor::SetBulkAppendsWriteDirect(bool on) { bulkAppendsWriteDirect = on; }

bool TKXDBCursor::BulkAppendsWriteDirect() { return bulkAppendsWriteDirect; }

void TKXDBCursor::SetFewBulkKeysInsertedByDefault(bool on) { fewBulkKeysInserted = on; }

bool TKXDBCursor::FewBulkKeysInsertedByDefault() { return fewBulkKeysInserted; }

void TKXDBCursor::BeginBulkAppend() {
    CheckNotReadOnly();
    if (bulkAppend_) kxdb::RaiseError(KXDB_SQLEXEC, ErrorItems());
    DropKeptRecords();
    TKXDBTableManager* table = tableManager_;
    const TKXDBEngineManager& engine = EngineManager();
    const bool hooks = !noTriggers_ && (engine.OnRecordTrigger || engine.OnRecordError) &&
                       (!engine.InsertHooksListen || engine.InsertHooksListen());
    bulkLean_ = !IsRemote() && table != nullptr && exclusive_ && !hooks && !hasConstraints_ && !hasAutoIncField_ &&
                !table->HasBlobFields() && !HasTextIndex();
    bulkLastRecord_ = 0;
    bulkWriteLocked_ = false;
    if (bulkLean_) {
        if (InTransaction())
            CheckTableChanged();
        else {
            BeginWrite();
            bulkWriteLocked_ = true;
        }
        bulkSavedIndex_ = activeIndex_;
        GatherBulkKeys(*table, bulkKeys_);
    }
    bulkKeyBytes_ = 0;
    bulkUnhashed_.clear();
    bulkUnhashedRecords_.clear();
    // Straight to the file: every record goes after the last slot, and
    // nothing has to stay out of the file until a commit.
    bulkDirect_ = bulkLean_ && BulkAppendsWriteDirect() && !InTransaction() && table->DataFile().AppendsAtEnd();
    bulkRecordCount_ = 0;
    bulkAreaBytes_ = recordSize_ == 0 ? 0 : std::max<std::size_t>(1, kBulkRecordBytes / recordSize_) * recordSize_;
    if (bulkDirect_) bulkNextSlot_ = static_cast<std::int32_t>(table->DataFile().GetBufferCount()) + 1;
    bulkAppend_ = true;
}

void TKXDBCursor::BulkAppendRecord(std::uint8_t* buffer) {
    if (!bulkAppend_) kxdb::RaiseError(KXDB_SQLEXEC, ErrorItems());
    if (!bulkLean_) {
        AppendRecord(buffer, false, true, true);
        return;
    }
    if (bulkDirect_) {
        // The record takes the next slot in the gathered area; it is
        // hashed and written with the area. The area grows to its full
        // size with the run: a result of a few rows fills no more, and one
        // of a single row takes the room of that row.
        const std::size_t full = bulkAreaBytes_;
        const std::size_t at = std::size_t{bulkRecordCount_} * recordSize_;
        if (at == bulkRecords_.size()) {
            const std::size_t room =
                at == 0 ? std::size_t{recordSize_} : std::max(2 * at, std::size_t{8} * recordSize_);
            bulkRecords_.resize(std::min(room, full));
        }
        std::uint8_t* record = bulkRecords_.data() + at;
        std::memcpy(record, buffer, recordSize_);
        const std::int32_t n = bulkNextSlot_;
        SetRecordNumber(record, n);
        SetRecordStatus(record, KXDB_RECORD_LIVE);
        AssignRecordID(record, false);
        ++bulkRecordCount_;
        ++bulkNextSlot_;
        IncRecordCount();
        AssignRecordID(record, true);
        AddBulkKeys(record, n);
        bulkLastRecord_ = n;
        SetRecordNumber(buffer, n);
        if (at + recordSize_ == full) WriteBulkRecords();
        return;
    }
    std::uint8_t* work = RecordBuffer(KXDB_WORK_RECORD)->Data();
    std::memcpy(work, buffer, recordSize_);
    SetRecordNumber(work, 0);
    SetRecordStatus(work, KXDB_RECORD_LIVE);
    AssignRecordID(work, false);
    // The hash follows with the next records' (HashBulkRecords).
    const std::uint8_t noHash[16] = {};
    SetRecordHash(work, noHash);

    TKXDBRecord* slot = nullptr;
    if (!TakeFreeRecord(slot) || slot == nullptr) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
    const auto n = static_cast<std::int32_t>(slot->BufferNo());
    SetRecordNumber(work, n);
    SetRecordStatus(work, KXDB_RECORD_LIVE);
    slot->SetData(work);
    bulkUnhashed_.insert(bulkUnhashed_.end(), work, work + recordSize_);
    bulkUnhashedRecords_.push_back(n);
    ReleaseRecordBuffer(slot);
    IncRecordCount();
    AssignRecordID(work, true);
    AddBulkKeys(work, n);
    bulkLastRecord_ = n;
    SetRecordNumber(buffer, n);
    if (bulkUnhashedRecords_.size() == kMD5Lanes) HashBulkRecords();
}

void TKXDBCursor::AddBulkKeys(const std::uint8_t* record, std::int32_t n) {
    if (bulkKeys_.empty()) {
        InsertRecordKeys(*this, *tableManager_, record, n);
        return;
    }
    for (BulkIndexKeys& run : bulkKeys_) {
        SelectKeyIndex(run.index);
        const std::size_t at = run.keys.size();
        run.keys.resize(at + keySize_);
        BuildKey(record, run.keys.data() + at);
        run.records.push_back(static_cast<std::uint32_t>(n));
        bulkKeyBytes_ += keySize_ + sizeof(std::uint32_t);
    }
    if (bulkKeyBytes_ > bulkKeyMemory_) SpillBulkKeys();
}

void TKXDBCursor::WriteBulkRecords() {
    if (bulkRecordCount_ == 0) return;
    HashRunRecords(bulkRecords_.data(), bulkRecordCount_, recordSize_, tableManager_->DataFile().FieldDescs());
    tableManager_->DataFile().AppendRecordImages(bulkRecords_.data(), bulkRecordCount_);
    bulkRecordCount_ = 0;
}

void TKXDBCursor::PlaceBulkRecords() {
    if (bulkRecordCount_ == 0) return;
    // The rest of the run (a whole result of few rows) takes cache slots,
    // as records appended one by one do: a result that the cache holds is
    // dropped at its close without ever being written. The slots are the
    // ones the records were numbered for.
    HashRunRecords(bulkRecords_.data(), bulkRecordCount_, recordSize_, tableManager_->DataFile().FieldDescs());
    std::uint32_t placed = 0;
    try {
        for (; placed < bulkRecordCount_; ++placed) {
            const std::uint8_t* record = bulkRecords_.data() + std::size_t{placed} * recordSize_;
            TKXDBRecord* slot = nullptr;
            if (!TakeFreeRecord(slot) || slot == nullptr) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            if (static_cast<std::int32_t>(slot->BufferNo()) != GetRecordNumber(record)) {
                ReleaseRecordBuffer(slot);
                kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            }
            slot->SetData(record);
            ReleaseRecordBuffer(slot);
        }
    } catch (...) {
        // The records not placed stay gathered for another try.
        bulkRecords_.erase(bulkRecords_.begin(), bulkRecords_.begin() + std::ptrdiff_t{placed} * recordSize_);
        bulkRecordCount_ -= placed;
        throw;
    }
    bulkRecordCount_ = 0;
}

void TKXDBCursor::HashBulkRecords() {
    if (bulkDirect_) {
        PlaceBulkRecords();
        return;
    }
    const std::size_t count = bulkUnhashedRecords_.size();
    if (count == 0) return;
    const std::vector<TKXDBFieldDescriptor>& descs = tableManager_->DataFile().FieldDescs();
    std::uint8_t hashes[kMD5Lanes][16];
    const std::uint8_t* fields[kMD5Lanes];
    const std::size_t header = std::min<std::size_t>(KXDB_RECORD_HEADER_SIZE, recordSize_);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* copy = bulkUnhashed_.data() + i * recordSize_;
        MaskRecordHashFields(copy, recordSize_, descs);
        fields[i] = copy + header;
    }
    ComputeMD5Digests(fields, count, recordSize_ - header, hashes);
    std::int32_t numbers[kMD5Lanes];
    std::copy(bulkUnhashedRecords_.begin(), bulkUnhashedRecords_.end(), numbers);
    bulkUnhashed_.clear();
    bulkUnhashedRecords_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // Written moments ago: the record is in the cache unless a very
        // small cache wrote it out already, then it is read back.
        TKXDBRecord* record = nullptr;
        if (!GetRecordBuffer(numbers[i], rdNone, false, record, false) || record == nullptr)
            kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
        record->SetRecordHash(hashes[i]);
        ReleaseRecordBuffer(record);
    }
}

void TKXDBCursor::BuildBulkIndexes() {
    std::vector<BulkIndexKeys> runs = std::move(bulkKeys_);
    bulkKeys_.clear();
    for (BulkIndexKeys& run : runs) {
        SelectKeyIndex(run.index);
        const std::size_t size = keySize_;
        const std::size_t count = run.records.size();
        if (count <= kFewBulkKeys && fewBulkKeysInserted) {
            // In the order they came: equal keys (only a unique index
            // without its checks has them) keep it, as in the build below.
            for (std::size_t i = 0; i < count; ++i) InsertKey(run.keys.data() + i * size, run.records[i]);
            continue;
        }
        auto key = [&](std::size_t i) { return run.keys.data() + i * size; };
        bool sorted = true;
        for (std::size_t i = 1; i < count && sorted; ++i) sorted = CompareKeys(key(i - 1), key(i), keySize_) <= 0;
        if (!sorted) {
            // Equal keys (only a unique index without its checks has them)
            // keep the order they came in, as inserts one by one keep it.
            std::vector<std::uint32_t> order(count);
            for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return CompareKeys(key(a), key(b), keySize_) < 0;
            });
            std::vector<std::uint8_t> keys(run.keys.size());
            std::vector<std::uint32_t> records(count);
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(keys.data() + i * size, key(order[i]), size);
                records[i] = run.records[order[i]];
            }
            run.keys = std::move(keys);
            run.records = std::move(records);
        }
        IndexTree().BuildFromSortedKeys(run.keys.data(), run.records.data(), count);
    }
}

void TKXDBCursor::SpillBulkKeys() {
    std::vector<BulkIndexKeys> runs = std::move(bulkKeys_);
    bulkKeys_.clear();
    bulkKeyBytes_ = 0;
    for (const BulkIndexKeys& run : runs) {
        SelectKeyIndex(run.index);
        for (std::size_t i = 0; i < run.records.size(); ++i)
            InsertKey(run.keys.data() + i * keySize_, run.records[i]);
    }
}

void TKXDBCursor::EndBulkAppend() {
    if (!bulkAppend_) return;
    if (!bulkLean_) {
        bulkAppend_ = false;
        return;
    }
    try {
        HashBulkRecords();
        BuildBulkIndexes();
        EndKeyIndexSelection(bulkSavedIndex_);
        bulkLean_ = false;
        if (bulkLastRecord_ != 0) {
            // The last record written is the current one, as after AppendRecord.
            if (!ReadRecordCopy(bulkLastRecord_, rdNone, false, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), false))
                kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            recordNumber_ = bulkLastRecord_;
            bof_ = eof_ = false;
            // What the filters cached no longer holds.
            DropCachedNodeSets();
            FlushBuffers(false, false, true, true, false);
        }
    } catch (...) {
        AbandonBulkAppend();
        throw;
    }
    AbandonBulkAppend();
}

void TKXDBCursor::AbandonBulkAppend() noexcept {
    if (!bulkAppend_) return;
    bulkAppend_ = false;
    struct DirectEnds {
        TKXDBCursor& cursor;
        ~DirectEnds() {
            cursor.bulkDirect_ = false;
            cursor.bulkRecordCount_ = 0;
        }
    } directEnds{*this};
    if (bulkLean_) {
        bulkLean_ = false;
        try {
            // The records written so far get their hashes and keys: the
            // table stays whole for whoever closes or discards it.
            HashBulkRecords();
        } catch (...) {
            bulkUnhashed_.clear();
            bulkUnhashedRecords_.clear();
            bulkRecordCount_ = 0;
        }
        try {
            BuildBulkIndexes();
        } catch (...) {
            bulkKeys_.clear();
        }
        try {
            EndKeyIndexSelection(bulkSavedIndex_);
            if (bulkLastRecord_ != 0) DropCachedNodeSets();
        } catch (...) {
        }
    }
    if (!bulkWriteLocked_) return;
    bulkWriteLocked_ = false;
    try {
        EndWrite();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Modify
// ---------------------------------------------------------------------------

void TKXDBCursor::ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks) {
    CheckNotReadOnly();
    // Records kept by a scan describe the table before this write.
    DropKeptRecords();
    backend_->ModifyRecord(buffer, unlockAfter, reposition, skipUniqueChecks);
}

void TKXDBCursor::LocalModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks) {
    std::uint8_t* edit = RecordBuffer(KXDB_EDIT_RECORD)->Data();
    std::uint8_t* work = RecordBuffer(KXDB_WORK_RECORD)->Data();
    std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    RunWithErrorHook(*this, reUpdate, buffer, [&] { return GetRecordNumber(current); }, [&] {
        FireTrigger(*this, rtBeforeUpdate, edit, buffer, GetRecordNumber(current));
        TriggerBlobRelease blobRelease(*this, edit);
        WriteBracket bracket(*this);
        IndexRestorer restorer(*this, reposition);
        TKXDBTableManager& table = *tableManager_;

        // The record the edit began on; the resynchronisation of the write
        // lock moves the cursor off a record that another session deleted.
        const std::int32_t n = (bof_ && eof_) ? 0 : GetRecordNumber(current);
        const std::int32_t editNo = GetRecordNumber(edit) != 0 ? GetRecordNumber(edit) : GetRecordNumber(buffer);
        if (editNo != 0 && editNo != n) kxdb::RaiseError(KXDB_KEYORRECDELETED, ErrorItems());
        if (n <= 0) kxdb::RaiseError(KXDB_NOCURRREC, ErrorItems());
        const bool pessimistic = SessionManager().LockProtocol() == lpPessimistic;
        RecordLockGuard recordLock(*this);
        // Under the pessimistic protocol the edit locked the record and
        // checked it; a post without that lock is checked like an optimistic
        // one, so that it never overwrites another session's change unseen.
        const bool checkHere = !exclusive_ && (!pessimistic || !HoldsRecord(*this, n));
        if (checkHere) {
            // The version the edit began with: the edit copy, or the caller's
            // buffer when no edit was begun on this record.
            const std::uint8_t* base = GetRecordNumber(edit) == n ? edit : buffer;
            std::uint8_t baseHash[16];
            std::uint8_t currentHash[16];
            GetRecordHash(base, baseHash);
            GetRecordHash(current, currentHash);
            if (std::memcmp(baseHash, currentHash, 16) != 0 || GetRecordStatus(current) == KXDB_RECORD_DELETED)
                kxdb::RaiseError(KXDB_KEYORRECDELETED, ErrorItems());
            recordLock.Lock(n);
        }

        std::memcpy(work, buffer, recordSize_);
        SetRecordNumber(work, n);
        SetRecordStatus(work, KXDB_RECORD_LIVE);
        if (hasConstraints_) CheckConstraints(work);
        if (!keepRecordIDs_) SetRecordID(work, GetRecordID(current));
        std::uint8_t hash[16];
        CalcRecordHash(work, hash);
        SetRecordHash(work, hash);

        const int indexLimit = IndexLimit(table);
        TKXDBKeyBuffer newKey{};
        TKXDBKeyBuffer oldKey{};
        if (!skipUniqueChecks) {
            ForEachIndex(table, indexLimit, [&](std::uint8_t i) {
                if (!table.GetIndexDesc(i).Unique || SameKeySource(i, work, current)) return;
                SelectKeyIndex(i);
                BuildKey(work, newKey.data());
                BuildKey(current, oldKey.data());
                if (CompareKeys(newKey.data(), oldKey.data(), keySize_) != 0 && KeyExists(newKey.data())) {
                    TKXDBErrorItems items = ErrorItems();
                    items.Index = i == 0 ? std::string("Primary") : table.GetIndexDesc(i).Name;
                    kxdb::RaiseError(KXDB_KEYVIOL, items);
                }
            });
        }

        // ---- from here on the table is written ----
        // The text index first: a memo's change is read from its modified
        // handles, which the BLOB write below marks unmodified.
        const bool wordsChanged = HasTextIndex() && UpdateTextIndexEntries(work, current);
        bool blobsWritten = false;
        if (table.HasBlobFields()) {
            RenewBlobStamps(work, true);
            blobsWritten = WriteBlobs();
            SyncBlobHandles(work, false, true);
            FreeAllBlobs(false);
        }
        StoreSlot(*this, n, work);
        AssignRecordID(work, true);

        bool keysChanged = wordsChanged;
        ForEachIndex(table, indexLimit, [&](std::uint8_t i) {
            // An index none of whose key fields changed keeps its key.
            if (SameKeySource(i, work, current)) return;
            SelectKeyIndex(i);
            BuildKey(work, newKey.data());
            BuildKey(current, oldKey.data());
            if (std::memcmp(newKey.data(), oldKey.data(), keySize_) == 0) return;
            ChangeKey(oldKey.data(), newKey.data(), static_cast<std::uint32_t>(n));
            keysChanged = true;
        });

        Buffer old(current, current + recordSize_);
        std::memcpy(current, work, recordSize_);
        restorer.rangeUpdate = [this, n, work, old] { RangeAfterWrite(n, work, old.data()); };
        FlushBuffers(false, false, true, keysChanged, blobsWritten);

        FireTrigger(*this, rtAfterUpdate, edit, work, n);
        blobRelease.Release();
        if (pessimistic && !checkHere) {
            if (unlockAfter) {
                try {
                    UnlockRecord(n);
                } catch (...) {
                }
            }
        } else {
            recordLock.Release();
        }
        ClearRecord(edit);
    });
}

// ---------------------------------------------------------------------------
// Delete
// ---------------------------------------------------------------------------

void TKXDBCursor::DeleteRecord(std::uint8_t* buffer, bool reposition) {
    CheckNotReadOnly();
    // Records kept by a scan describe the table before this write.
    DropKeptRecords();
    backend_->DeleteRecord(buffer, reposition);
}

void TKXDBCursor::LocalDeleteRecord(std::uint8_t* buffer, bool reposition) {
    std::uint8_t* edit = RecordBuffer(KXDB_EDIT_RECORD)->Data();
    std::uint8_t* work = RecordBuffer(KXDB_WORK_RECORD)->Data();
    std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    RunWithErrorHook(*this, reDelete, buffer, [&] { return GetRecordNumber(current); }, [&] {
        std::memcpy(edit, current, recordSize_);
        FireTrigger(*this, rtBeforeDelete, edit, current, GetRecordNumber(current));
        TriggerBlobRelease blobRelease(*this, edit);
        WriteBracket bracket(*this);
        IndexRestorer restorer(*this, reposition);
        TKXDBTableManager& table = *tableManager_;

        const std::int32_t n = GetRecordNumber(current);
        RecordLockGuard recordLock(*this);
        // A lock the edit already holds is not taken twice; it ends with the
        // record.
        const bool heldBefore = n > 0 && HoldsRecord(*this, n);
        if (n > 0 && !heldBefore) recordLock.Lock(n);
        if (!exclusive_) {
            std::uint8_t callerHash[16];
            std::uint8_t currentHash[16];
            GetRecordHash(buffer, callerHash);
            GetRecordHash(current, currentHash);
            const std::int32_t callerNo = GetRecordNumber(buffer);
            if (std::memcmp(callerHash, currentHash, 16) != 0 || GetRecordStatus(current) == KXDB_RECORD_DELETED ||
                (callerNo != 0 && callerNo != n))
                kxdb::RaiseError(KXDB_KEYORRECDELETED, ErrorItems());
        }
        if ((bof_ && eof_) || n <= 0) {
            ClearRecord(buffer);
            kxdb::RaiseError(KXDB_NOCURRREC, ErrorItems());
        }

        // ---- from here on the table is written ----
        Buffer record(current, current + recordSize_);
        TKXDBKeyBuffer key{};
        ForEachIndex(table, IndexLimit(table), [&](std::uint8_t i) {
            SelectKeyIndex(i);
            BuildKey(record.data(), key.data());
            DeleteKey(key.data());
        });
        DecRecordCount();
        const bool blobsWritten = EmptyRecordBlobs(*this, record.data());
        FreeSlot(*this, n, record.data());
        std::memcpy(current, record.data(), recordSize_);
        restorer.rangeUpdate = [this, n, current] { RangeAfterDelete(n, current); };
        FlushBuffers(false, false, true, true, blobsWritten);

        ClearRecord(work);
        SetRecordNumber(work, n);
        FireTrigger(*this, rtAfterDelete, edit, work, n);
        blobRelease.Release();
        if (heldBefore) {
            try {
                UnlockRecord(n);
            } catch (...) {
            }
        }
        recordLock.Release();
        ClearRecord(edit);
    });
}

// ---------------------------------------------------------------------------
// Cancel and purge
// ---------------------------------------------------------------------------

void TKXDBCursor::CancelRecord() {
    backend_->CancelRecord();
}

void TKXDBCursor::LocalCancelRecord() {
    std::uint8_t* edit = RecordBuffer(KXDB_EDIT_RECORD)->Data();
    if (SessionManager().LockProtocol() == lpPessimistic && !exclusive_) {
        const std::int32_t n = GetRecordNumber(RecordBuffer(KXDB_CURRENT_RECORD)->Data());
        const TKXDBTableLocks& locks = tableManager_->Locks();
        if (n > 0 && locks.RecordLocked(n)) UnlockRecord(n);
    }
    ClearRecord(edit);
}

void TKXDBCursor::PurgeRecord(const std::uint8_t* record, std::uint8_t indexCount) {
    TKXDBTableManager& table = *tableManager_;
    const std::int32_t n = GetRecordNumber(record);
    if (n <= 0) kxdb::RaiseError(KXDB_NOCURRREC, ErrorItems());
    {
        IndexRestorer restorer(*this, false);
        TKXDBKeyBuffer key{};
        ForEachIndex(table, indexCount, [&](std::uint8_t i) {
            SelectKeyIndex(i);
            BuildKey(record, key.data());
            DeleteKey(key.data());
        });
    }
    DecRecordCount();
    Buffer copy(record, record + recordSize_);
    {
        IndexRestorer restorer(*this, false);
        EmptyRecordBlobs(*this, copy.data());
    }
    FreeSlot(*this, n, copy.data());
}

}  // namespace kxdb
