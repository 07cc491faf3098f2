// Reading records: defaults of a new record, the current, next and prior
// record under the session's lock protocol, copies of the current record
// and the table's header values. A cursor of a remote session asks its
// server instead and takes the record and the cursor state from the reply,
// applying nothing before the whole reply has been read and checked.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/base/os_services.h"
#include "engine/base/sql_literals.h"
#include "engine/base/text_utils.h"
#include "engine/base/batch_reads.h"
#include "engine/base/bcd.h"
#include "engine/cursor/filter/cursor_filter_view.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

using AccessBracket = TKXDBCursor::ReadBracket;

void PutLE64(std::uint8_t* p, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}


}  // namespace

// ---------------------------------------------------------------------------
// Remote replies
// ---------------------------------------------------------------------------

void TKXDBCursor::ClearRecord(std::uint8_t* buffer) { std::memset(buffer, 0, recordSize_); }

// ---------------------------------------------------------------------------
// Defaults
// ---------------------------------------------------------------------------

void TKXDBCursor::StoreDefault(const TKXDBFieldDescriptor& desc, std::uint8_t* buffer) {
    const std::string& text = desc.DefaultValue;
    std::uint8_t* value = buffer + desc.Offset + 1;
    const std::size_t size = desc.PhysicalSize;
    // The value is converted completely before the record is touched, so a
    // text that does not convert leaves the field as it was.
    std::vector<std::uint8_t> bytes(size, 0);
    switch (desc.FieldType) {
        case kxftString: {
            std::string s = SameText(text, "CURRENT_GUID") ? NewGUIDText() : text;
            if (desc.CharCase == KXDB_CASE_UPPER) UpperCaseLocale(static_cast<TKXDBLocaleID>(localeId_), s);
            if (size == 0) return;
            if (s.size() > size - 1) s.resize(size - 1);
            std::memcpy(bytes.data(), s.data(), s.size());
            break;
        }
        case kxftDate: {
            const double dt = SameText(text, "CURRENT_DATE") ? EngineToday() : SQLTextToDate(text);
            PutLEInt32(bytes.data(), DateTimeToDayNumber(dt));
            break;
        }
        case kxftBoolean: {
            const bool b = SQLTextToBoolean(text);
            bytes[0] = b ? 1 : 0;
            break;
        }
        case kxftSmallInt:
        case kxftWord: {
            const std::int32_t n = TextToInteger(text);
            PutLE16(bytes.data(), static_cast<std::uint16_t>(n));
            break;
        }
        case kxftInteger:
            PutLEInt32(bytes.data(), TextToInteger(text));
            break;
        case kxftFloat:
            PutLEDouble(bytes.data(), SQLTextToFloat(text));
            break;
        case kxftBCD: {
            const TKXDBBCD bcd = CurrencyToBCD(SQLTextToCurrency(text), desc.Scale);
            BCDToBytes(bcd, bytes.data());
            break;
        }
        case kxftTime: {
            const double dt = SameText(text, "CURRENT_TIME") ? EngineNow() : SQLTextToTime(text);
            PutLEInt32(bytes.data(), DateTimeToTimeMSecs(dt));
            break;
        }
        case kxftTimestamp: {
            double dt = 0;
            if (SameText(text, "CURRENT_TIMESTAMP")) {
                dt = EngineNow();
            } else if (SameText(text, "CURRENT_DATE")) {
                dt = EngineToday();
            } else if (SameText(text, "CURRENT_TIME")) {
                const double now = EngineNow();
                dt = now - std::floor(now);
            } else {
                dt = SQLTextToTimestamp(text);
            }
            PutLEDouble(bytes.data(), DateTimeToTimestampMSecs(dt));
            break;
        }
        case kxftLargeInt:
            PutLE64(bytes.data(), TextToLargeInt(text));
            break;
        default:
            // Byte fields and BLOBs take no default.
            return;
    }
    buffer[desc.Offset] = 1;
    std::memcpy(value, bytes.data(), size);
}

void TKXDBCursor::InitRecord(std::uint8_t* buffer) {
    ClearRecord(buffer);
    if (!hasDefaults_) return;
    const std::uint16_t count = tableManager_->GetFieldCount();
    for (std::int32_t n = 1; n <= count; ++n) {
        const TKXDBFieldDescriptor* desc = tableManager_->GetFieldDesc(n);
        if (desc == nullptr || desc->DefaultValue.empty() || desc->FieldType == kxftBLOB || desc->Computed) continue;
        StoreDefault(*desc, buffer);
    }
}

// ---------------------------------------------------------------------------
// Current, next and prior record
// ---------------------------------------------------------------------------

std::uint16_t TKXDBCursor::GetCurRecord(std::uint8_t* buffer, bool lock) {
    return backend_->GetCurRecord(buffer, lock);
}

std::uint16_t TKXDBCursor::LocalGetCurRecord(std::uint8_t* buffer, bool lock) {
    AccessBracket access(*this);
    TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    const std::int32_t recordNo = GetRecordNumber(current->Data());
    if (lock && recordNo != 0) {
        const bool pessimistic = SessionManager().LockProtocol() == 0;
        if (pessimistic) {
            LockRecord(recordNo);
        } else if (!exclusive_) {
            // Without a record lock the change check needs fresh headers.
            BeginRead();
            EndRead();
        }
        // The record may have changed before the lock was granted: take a
        // fresh copy of it when another session wrote the table.
        if (!exclusive_ && TableChanged()) Resynchronize();
        std::memcpy(RecordBuffer(KXDB_EDIT_RECORD)->Data(), current->Data(), recordSize_);
        if (!exclusive_) {
            std::uint8_t callerHash[16];
            std::uint8_t currentHash[16];
            GetRecordHash(buffer, callerHash);
            GetRecordHash(current->Data(), currentHash);
            const bool changed = std::memcmp(callerHash, currentHash, 16) != 0 ||
                                 GetRecordNumber(current->Data()) != recordNo ||
                                 GetRecordStatus(current->Data()) == KXDB_RECORD_DELETED;
            if (changed) {
                if (pessimistic) {
                    try {
                        UnlockRecord(recordNo);
                    } catch (...) {
                    }
                }
                kxdb::RaiseError(KXDB_KEYORRECDELETED, ErrorItems());
            }
        }
    }
    if (bof_ && eof_) {
        ClearRecord(buffer);
        return KXDB_NOCURRREC;
    }
    if (bof_ || eof_) {
        ClearRecord(buffer);
        return bof_ ? KXDB_BOF : KXDB_EOF;
    }
    std::memcpy(buffer, current->Data(), recordSize_);
    return KXDB_READ_OK;
}

std::uint16_t TKXDBCursor::GetNextRecord(std::uint8_t* buffer) {
    return backend_->GetNextRecord(buffer);
}

namespace {

// Marks the cursor's reads as a step of a walk until the returned holder
// ends (also by an exception).
auto MarkStep(bool& stepping) {
    const auto restore = [was = stepping](bool* flag) { *flag = was; };
    stepping = true;
    return std::unique_ptr<bool, decltype(restore)>(&stepping, restore);
}

}  // namespace

std::uint16_t TKXDBCursor::LocalGetNextRecord(std::uint8_t* buffer) {
    AccessBracket access(*this);
    const auto step = MarkStep(stepping_);
    if (bof_)
        MoveToFirst();
    else
        MoveBy(1);
    ReadCurrentRecord(rdForward);
    SkipToVisible(rdForward);
    if (eof_) {
        if (buffer) ClearRecord(buffer);
        return KXDB_EOF;
    }
    if (buffer) std::memcpy(buffer, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), recordSize_);
    return KXDB_READ_OK;
}

std::uint16_t TKXDBCursor::GetPriorRecord(std::uint8_t* buffer) {
    return backend_->GetPriorRecord(buffer);
}

std::uint16_t TKXDBCursor::LocalGetPriorRecord(std::uint8_t* buffer) {
    AccessBracket access(*this);
    const auto step = MarkStep(stepping_);
    if (eof_)
        MoveToLast();
    else
        MoveBy(-1);
    ReadCurrentRecord(rdBackward);
    SkipToVisible(rdBackward);
    if (bof_) {
        if (buffer) ClearRecord(buffer);
        return KXDB_BOF;
    }
    if (buffer) std::memcpy(buffer, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), recordSize_);
    return KXDB_READ_OK;
}

std::uint16_t TKXDBCursor::CloneCurRecord(std::uint8_t* buffer) {
    return backend_->CloneCurRecord(buffer);
}

std::uint16_t TKXDBCursor::LocalCloneCurRecord(std::uint8_t* buffer) {
    AccessBracket access(*this);
    ReadCurrentRecord(rdNone);
    SkipToVisible(rdNone);
    if (bof_ && eof_) return KXDB_NOCURRREC;
    if (buffer == nullptr) return KXDB_READ_OK;
    ClearRecord(buffer);
    // A copy of the current record: opening a BLOB makes the record refer to
    // the handle, and the current record stays as it was read.
    std::vector<std::uint8_t> source(RecordBuffer(KXDB_CURRENT_RECORD)->Data(),
                                     RecordBuffer(KXDB_CURRENT_RECORD)->Data() + recordSize_);
    for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
        if (desc == nullptr || desc->Computed || source[desc->Offset] == 0) continue;
        // A BLOB reference is never shared between two records: the clone
        // gets its own copy of the content in a new handle, written when the
        // clone is appended.
        if (desc->FieldType == kxftBLOB) {
            std::uint32_t size = 0;
            OpenBlob(n, source.data(), KXDB_BLOB_OPEN_READ, false, true, size);
            std::vector<std::uint8_t> content(size);
            std::uint32_t got = 0;
            try {
                if (size > 0) GetBlob(n, source.data(), 0, content.data(), size, got, false);
            } catch (...) {
                FreeBlob(n, source.data(), false);
                throw;
            }
            FreeBlob(n, source.data(), false);
            std::uint32_t targetSize = 0;
            OpenBlob(n, buffer, KXDB_BLOB_OPEN_WRITE, false, true, targetSize);
            PutBlob(n, buffer, 0, content.data(), got, false);
            continue;
        }
        // The new record receives its own autoincrement value.
        if (desc->FieldType == kxftInteger && desc->SubType == kxstAutoInc) continue;
        std::memcpy(buffer + desc->Offset, source.data() + desc->Offset, 1u + desc->PhysicalSize);
    }
    return KXDB_READ_OK;
}

void TKXDBCursor::SetToCursor(TKXDBCursor& other) {
    backend_->SetToCursor(other);
}

void TKXDBCursor::LocalSetToCursor(TKXDBCursor& other) {
    AccessBracket access(*this);
    // Record-number order: the same physical record; index order: the
    // record's key.
    Navigator().SetToRecordOf(other.RecordBuffer(KXDB_CURRENT_RECORD)->Data());
}

// ---------------------------------------------------------------------------
// Scans: chunked reads and the records they kept
// ---------------------------------------------------------------------------

namespace {

// Kept records of one cursor take at most this many bytes; a scan that
// accepts more keeps the first ones.
constexpr std::size_t kMaxKeptBytes = 16u << 20;
// Kept records handed out after a change check before the table's header
// is looked at again (the read lock taken for that shows another session's
// change); the read of a key run is such a check.
constexpr std::uint32_t kKeptCheckEvery = 64;
// The same for a cursor that reads for a statement: once a run (the
// longest run is as long).
constexpr std::uint32_t kStatementKeptCheckEvery = 256;
// A chunk ends at a gap between candidates of more than 1/16 of a chunk.
constexpr std::uint32_t kChunkGapShare = 16;

// Blocks of kept records that closed cursors gave back, for the next
// cursor of the thread: statements open a cursor per table and close it
// soon after, and a fresh block would be mapped and faulted in each time.
constexpr std::size_t kPooledKeptBlocks = 4;

std::vector<std::unique_ptr<std::uint8_t[]>>& KeptBlockPool() {
    thread_local std::vector<std::unique_ptr<std::uint8_t[]>> pool;
    return pool;
}

std::unique_ptr<std::uint8_t[]> TakeKeptBlock(std::size_t bytes) {
    auto& pool = KeptBlockPool();
    if (pool.empty()) return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
    std::unique_ptr<std::uint8_t[]> block = std::move(pool.back());
    pool.pop_back();
    return block;
}

// Gives the blocks from index `from` on back to the pool, as far as it has
// room, and drops them from the list.
void GiveBackKeptBlocks(std::vector<std::unique_ptr<std::uint8_t[]>>& blocks, std::size_t from) {
    auto& pool = KeptBlockPool();
    for (std::size_t i = from; i < blocks.size() && pool.size() < kPooledKeptBlocks; ++i)
        pool.push_back(std::move(blocks[i]));
    blocks.resize(std::min(from, blocks.size()));
}

}  // namespace

TKXDBCursor::TScanReader::TScanReader(TKXDBCursor& cursor, const TKXDBSparseBitmap* candidates)
    : cursor_(cursor), candidates_(candidates) {}

bool TKXDBCursor::TScanReader::Read(std::uint32_t n, std::uint8_t* record) {
    TKXDBTableManager* table = cursor_.tableManager_;
    if (table == nullptr || n == 0) return false;
    const std::size_t size = cursor_.recordSize_;
    TKXDBDataFile& file = table->DataFile();
    if (const TKXDBBuffer* cached = file.FindCachedBuffer(n)) {
        // The cache's copy may hold this session's changes.
        const std::size_t have = std::min<std::size_t>(size, cached->DataSize());
        std::memcpy(record, cached->Data(), have);
        if (have < size) std::memset(record + have, 0, size - have);
    } else {
        if (n < first_ || n >= first_ + count_) {
            if (!Load(n)) return false;
        }
        const std::size_t have = std::min<std::size_t>(size, dataSize_);
        std::memcpy(record, chunk_.data() + static_cast<std::size_t>(n - first_) * unit_, have);
        if (have < size) std::memset(record + have, 0, size - have);
    }
    if (GetRecordStatus(record) != KXDB_RECORD_DELETED) SetRecordNumber(record, static_cast<std::int32_t>(n));
    return true;
}

bool TKXDBCursor::TScanReader::Load(std::uint32_t n) {
    count_ = 0;
    TKXDBTableManager& table = *cursor_.tableManager_;
    TKXDBDataFile& file = table.DataFile();
    if (table.IsRemote() || !file.IsOpen()) return false;
    // The read lock first, as the cache takes it on a miss: it shows
    // whether another session changed the table (the headers are then
    // fresh, and so is what is read below).
    if (!table.StrictChangeDetection()) cursor_.ReadLock();
    const std::uint32_t unit = file.GetBufferSize();
    const std::uint32_t dataSize = file.GetBufferDataSize();
    const std::uint32_t units = file.GetBufferCount();
    if (unit == 0 || n > units) return false;
    const std::uint32_t most = std::max<std::uint32_t>(1, kScanChunkBytes / unit);
    std::uint32_t last = units - n + 1 > most ? n + most - 1 : units;
    if (candidates_ != nullptr) {
        // Up to the last candidate before a long gap.
        const std::uint32_t gapLimit = std::max<std::uint32_t>(1, most / kChunkGapShare);
        std::uint32_t wanted = n;
        std::uint32_t r = n;
        while (candidates_->FindNext(r) && r <= last && r - wanted <= gapLimit) wanted = r;
        last = wanted;
    }
    const std::uint32_t count = last - n + 1;
    // The read goes straight into the area, which serves every chunk of
    // the scan (each record is copied out of it once).
    const std::size_t bytes = static_cast<std::size_t>(count) * unit;
    if (chunk_.size() < bytes) chunk_.resize(bytes);
    const std::int64_t offset = file.GetFirstBufferOffset() + static_cast<std::int64_t>(n - 1) * unit;
    const std::int32_t got = file.ReadAt(offset, chunk_.data(), static_cast<std::int32_t>(bytes), true);
    // Units behind the file's end exist in the cache only (read through it).
    const std::uint32_t whole = got > 0 ? static_cast<std::uint32_t>(got) / unit : 0;
    if (whole == 0) return false;
    for (std::uint32_t i = 0; i < whole; ++i)
        file.DecryptImage(chunk_.data() + static_cast<std::size_t>(i) * unit, dataSize);
    first_ = n;
    count_ = whole;
    unit_ = unit;
    dataSize_ = dataSize;
    return true;
}

namespace {

// An exclusive table's change counters move only when its header is
// written: its kept records are current while the data file's content is
// unchanged instead (its cache may write this session's changes out at any
// time, and the header follows later).
bool KeptRecordsCurrent(const TKXDBTableManager* kept, TKXDBTableManager* table, std::uint32_t data,
                        std::uint32_t index, std::uint32_t blob, std::uint64_t content) {
    if (kept == nullptr || kept != table) return false;
    if (table->IsExclusive())
        return TKXDBCursor::ExclusiveKeptRecords() && table->DataFile().ContentChanges() == content;
    return table->GetDataChangeCount() == data && table->GetIndexChangeCount() == index &&
           (table->HasBlobFields() ? table->GetBlobChangeCount() : 0) == blob;
}

std::atomic<bool> exclusiveKeptRecords{true};

}  // namespace

void TKXDBCursor::SetExclusiveKeptRecords(bool on) { exclusiveKeptRecords = on; }

bool TKXDBCursor::ExclusiveKeptRecords() { return exclusiveKeptRecords; }

void TKXDBCursor::KeepAtCurrentCounters() {
    TKeptRecords& k = keptRecords_;
    if (KeptRecordsCurrent(k.Table, tableManager_, k.DataChanges, k.IndexChanges, k.BlobChanges, k.ContentChanges))
        return;
    DropKeptRecords();
    k.Table = tableManager_;
    k.DataChanges = tableManager_->GetDataChangeCount();
    k.IndexChanges = tableManager_->GetIndexChangeCount();
    k.BlobChanges = tableManager_->HasBlobFields() ? tableManager_->GetBlobChangeCount() : 0;
    k.ContentChanges = tableManager_->DataFile().ContentChanges();
}

void TKXDBCursor::KeepScannedRecord(std::uint32_t n, const std::uint8_t* record) {
    // An exclusive table may write this session's changes out to make room
    // in its cache before its header changes: nothing is kept there.
    if (tableManager_ == nullptr || recordSize_ == 0 || exclusive_ || tableManager_->IsExclusive() || IsRemote())
        return;
    KeepAtCurrentCounters();
    TKeptRecords& k = keptRecords_;
    const auto found = k.Index.find(n);
    if (found != k.Index.end()) {
        std::memcpy(k.Slot(found->second, recordSize_), record, recordSize_);
        return;
    }
    const std::size_t slot = k.Index.size();
    if ((slot + 1) * recordSize_ > kMaxKeptBytes) return;
    if (slot / (TKeptRecords::kBlockBytes / recordSize_) >= k.Blocks.size())
        k.Blocks.push_back(TakeKeptBlock(TKeptRecords::kBlockBytes));
    std::memcpy(k.Slot(slot, recordSize_), record, recordSize_);
    k.Index.emplace(n, slot);
}

bool TKXDBCursor::TakeKeptRecord(std::uint32_t n, std::uint8_t* record) {
    TKeptRecords& k = keptRecords_;
    if (tableManager_ == nullptr || k.Table == nullptr) return false;
    const auto current = [&] {
        return (!exclusive_ || ExclusiveKeptRecords()) &&
               KeptRecordsCurrent(k.Table, tableManager_, k.DataChanges, k.IndexChanges, k.BlobChanges,
                                  k.ContentChanges);
    };
    if (!current()) {
        DropKeptRecords();
        return false;
    }
    // The newest key run first, then the older one, then a scan's records.
    const std::uint8_t* image = nullptr;
    for (std::size_t i = 0; i < k.Runs.size() && image == nullptr; ++i) {
        const TKeptRecords::TRun& run = k.Runs[(k.NewestRun + k.Runs.size() - i) % k.Runs.size()];
        const auto at = std::lower_bound(run.Numbers.begin(), run.Numbers.end(), n);
        if (at != run.Numbers.end() && *at == n)
            image = run.Bytes.data() + static_cast<std::size_t>(at - run.Numbers.begin()) * recordSize_;
    }
    if (image == nullptr && !k.Index.empty()) {
        const auto found = k.Index.find(n);
        if (found != k.Index.end()) image = k.Slot(found->second, recordSize_);
    }
    if (image == nullptr) return false;
    // The cache's copy wins: it may hold a change of this session.
    if (tableManager_->DataFile().FindCachedBuffer(n) != nullptr) return false;
    if (++k.TakenSinceCheck > (statementReads_ ? kStatementKeptCheckEvery : kKeptCheckEvery)) {
        // Once a run, as a read through the cache would on every record:
        // the read lock shows another session's change (the headers are
        // then re-read and the counters differ).
        k.TakenSinceCheck = 0;
        if (readDepth_ > 0 && !tableManager_->StrictChangeDetection()) ReadLock();
        if (!current()) {
            DropKeptRecords();
            return false;
        }
    }
    std::memcpy(record, image, recordSize_);
    return true;
}

namespace {

std::atomic<bool> memoryRecordReads{true};

}  // namespace

void TKXDBCursor::SetMemoryRecordReads(bool on) { memoryRecordReads = on; }

bool TKXDBCursor::MemoryRecordReads() { return memoryRecordReads; }

namespace {

// Records of one run of ReadMemoryRecord at most, and its bytes at most.
constexpr std::size_t kMemoryRunLength = 64;
constexpr std::size_t kMemoryRunBytes = 64 * 1024;

}  // namespace

bool TKXDBCursor::ReadMemoryRecord(std::uint32_t n, std::uint8_t* record, TKXDBReadDirection direction) {
    if (!MemoryRecordReads() || tableManager_ == nullptr || IsRemote() || recordSize_ == 0) return false;
    // Only this cursor's session writes such a table, through the cache.
    if (!exclusive_ && !tableManager_->IsExclusive()) return false;
    TKXDBDataFile& file = tableManager_->DataFile();
    TMemoryRun& run = memoryRun_;
    // From the run read before: the file held these images then, the cache
    // none of them, and every change of a unit since (through the cache or
    // a write of this handle) has moved the content count.
    if (run.Count > 0 && run.Table == tableManager_ && run.File == &file &&
        run.ContentChanges == file.ContentChanges() && n >= run.First && n - run.First < run.Count) {
        const std::uint8_t* image = run.Bytes.data() + static_cast<std::size_t>(n - run.First) * run.Stride;
        // A deleted record is the cache's to report.
        if (GetRecordStatus(image) == KXDB_RECORD_DELETED) return false;
        std::memcpy(record, image, run.Stride);
        if (run.Stride < recordSize_) std::memset(record + run.Stride, 0, recordSize_ - run.Stride);
        SetRecordNumber(record, static_cast<std::int32_t>(n));
        return true;
    }
    if (!file.IsOpen() || file.IsEncrypted()) return false;
    if (!file.InMemory() && (file.SharedFile() == nullptr || !file.SharedFile()->KeepsDataInMemory())) return false;
    // Units behind the file's end exist in the cache only; the cache's copy
    // wins, it may hold a change not written yet.
    const std::uint32_t units = file.GetBufferCount();
    if (n < 1 || n > units || file.FindCachedBuffer(n) != nullptr) return false;
    const std::uint32_t have = std::min<std::uint32_t>(recordSize_, file.GetBufferDataSize());
    const std::int64_t firstOffset = file.GetFirstBufferOffset();
    const std::int64_t unitSize = file.GetBufferSize();
    // A step of a walk in index order reads the records of the keys ahead
    // that follow this one in the file with it (a result written in key
    // order has them all so), up to the first one the cache holds; a jump
    // reads its record alone.
    std::uint32_t first = n;
    std::uint32_t count = 1;
    if (stepping_ && direction != rdNone && activeIndex_ != KXDB_RECORD_ORDER_INDEX) {
        const bool forward = direction != rdBackward;
        const auto most = static_cast<std::int32_t>(
            std::min(kMemoryRunLength, std::max<std::size_t>(1, kMemoryRunBytes / have)));
        const std::int32_t ahead = Navigator().ReadAheadRun(most, forward);
        for (std::int32_t i = 1; i < ahead; ++i) {
            const std::uint32_t next = forward ? n + static_cast<std::uint32_t>(i) : n - static_cast<std::uint32_t>(i);
            if (next < 1 || next > units || file.FindCachedBuffer(next) != nullptr) break;
            ++count;
        }
        if (!forward) first = n - (count - 1);
    }
    if (count == 1) {
        TOSReadRequest read;
        read.Offset = firstOffset + static_cast<std::int64_t>(n - 1) * unitSize;
        read.Buffer = record;
        read.Count = have;
        if (!file.ReadManyAt(&read, 1) || read.Result != static_cast<std::int64_t>(have)) return false;
    } else {
        run.Count = 0;
        run.Bytes.resize(static_cast<std::size_t>(count) * have);
        std::array<TOSReadRequest, kMemoryRunLength> reads{};
        for (std::uint32_t i = 0; i < count; ++i) {
            reads[i].Offset = firstOffset + static_cast<std::int64_t>(first + i - 1) * unitSize;
            reads[i].Buffer = run.Bytes.data() + static_cast<std::size_t>(i) * have;
            reads[i].Count = have;
        }
        if (!file.ReadManyAt(reads.data(), count)) return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (reads[i].Result != static_cast<std::int64_t>(have)) return false;
        run.Table = tableManager_;
        run.File = &file;
        run.ContentChanges = file.ContentChanges();
        run.First = first;
        run.Count = count;
        run.Stride = have;
        std::memcpy(record, run.Bytes.data() + static_cast<std::size_t>(n - first) * have, have);
    }
    // A deleted record is the cache's to report.
    if (GetRecordStatus(record) == KXDB_RECORD_DELETED) return false;
    if (have < recordSize_) std::memset(record + have, 0, recordSize_ - have);
    SetRecordNumber(record, static_cast<std::int32_t>(n));
    return true;
}

void TKXDBCursor::DropKeptRecords(bool release) {
    memoryRun_.Count = 0;
    memoryRun_.Table = nullptr;
    if (release) std::vector<std::uint8_t>().swap(memoryRun_.Bytes);
    TKeptRecords& k = keptRecords_;
    std::unordered_map<std::uint32_t, std::size_t>().swap(k.Index);
    // Fresh memory for the next scan would be mapped and faulted in again:
    // a few megabytes of room stay with the cursor until it closes.
    GiveBackKeptBlocks(k.Blocks, release ? 0 : TKeptRecords::kRetainedBlocks);
    if (release) k.Blocks.shrink_to_fit();
    for (TKeptRecords::TRun& run : k.Runs) {
        run.Numbers.clear();
        if (release || run.Bytes.size() > TKeptRecords::kBlockBytes) {
            std::vector<std::uint32_t>().swap(run.Numbers);
            std::vector<std::uint8_t>().swap(run.Bytes);
        }
    }
    k.NewestRun = 0;
    k.Table = nullptr;
    k.TakenSinceCheck = 0;
}

// ---------------------------------------------------------------------------
// Keys alone
// ---------------------------------------------------------------------------

bool TKXDBCursor::ReadIndexKeyPrefixes(std::uint8_t slot, std::uint32_t length, std::vector<std::uint8_t>& prefixes) {
    prefixes.clear();
    if (IsRemote() || tableManager_ == nullptr || slot >= kTextIndexSlot || length == 0) return false;
    const TKXDBIndexDescriptor& desc = tableManager_->GetIndexDesc(slot);
    if (desc.KeySize == 0 || length > desc.KeySize) return false;
    AccessBracket access(*this);
    TKXDBCursorFilterView view(*this);
    // The key layout of the index alone, without the navigation state a
    // switch brings; the saved state is put back as it was.
    const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view.SaveIndex();
    SelectKeyIndex(slot);
    keyIndexSelected_ = false;
    for (int restarts = 0;; CountIndexRestart(restarts)) {
        prefixes.clear();
        TKXDBIndexTree tree = IndexTree();
        TKXDBIndexIterator it(tree);
        if (!it.SeekFirst()) {
            if (it.Restarted()) continue;
            break;  // no key
        }
        bool restarted = false;
        for (;;) {
            const TKXDBPage& page = it.Page();
            const std::uint32_t n = page.GetKeyCount();
            for (std::uint32_t i = 1; i <= n; ++i) {
                const std::uint8_t* key = page.GetKeyAddress(i);
                prefixes.insert(prefixes.end(), key, key + length);
            }
            if (!it.NextPage()) {
                restarted = it.Restarted();
                break;
            }
        }
        if (!restarted) break;
    }
    access.End();
    return true;
}

// The records of one key of an index with duplicate keys (a join's lookup of
// a driving row's partners): a step of the cursor past the last equal key
// would fetch the records of a whole run of keys ahead (the walk's
// read-ahead), of which the lookup needs none.
bool TKXDBCursor::ReadEqualKeyRecords(const std::uint8_t* key, std::uint32_t length, std::vector<std::uint8_t>& rows,
                                      std::vector<std::uint32_t>& offsets) {
    if (IsRemote() || tableManager_ == nullptr || activeIndex_ == KXDB_RECORD_ORDER_INDEX ||
        activeIndex_ >= kTextIndexSlot || length == 0 || length > keySize_ || HasActiveFilter() || rangeActive_)
        return false;
    const std::size_t rowsBefore = rows.size();
    const std::size_t offsetsBefore = offsets.size();
    const std::size_t size = RecordSize();
    ReadBracket access(*this);
    std::vector<std::uint32_t> numbers;
    for (int restarts = 0;; CountIndexRestart(restarts)) {
        numbers.clear();
        TKXDBIndexTree tree = IndexTree();
        TKXDBIndexIterator it(tree);
        it.KeepOrdinals(false);
        if (!it.SeekKey(key, length, false)) {
            if (it.Restarted()) continue;
            break;  // no key
        }
        bool restarted = false;
        // The descent goes down left of a separator equal to the key (equal
        // keys may end the leaf before it): where that leaf holds none, it
        // stands on the leaf's last key, below the key.
        if (CompareKeys(it.Key(), key, length) < 0 && !it.Next()) {
            if (it.Restarted()) continue;
            break;  // no key above
        }
        while (CompareKeys(it.Key(), key, length) == 0) {
            numbers.push_back(it.Reference());
            if (!it.Next()) {
                restarted = it.Restarted();
                break;
            }
        }
        if (!restarted) break;
    }
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    for (const std::uint32_t n : numbers) {
        if (n < 1 || n > slots) continue;
        rows.resize(rows.size() + size);
        std::uint8_t* row = rows.data() + rows.size() - size;
        // A read that keeps meeting another session's change: the caller's
        // walk reads under the cursor's own rules.
        if (!ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, row, false)) {
            rows.resize(rowsBefore);
            offsets.resize(offsetsBefore);
            return false;
        }
        if (GetRecordStatus(row) != 0) {
            rows.resize(rows.size() - size);
            continue;
        }
        offsets.push_back(static_cast<std::uint32_t>(rows.size() - size));
    }
    access.End();
    return true;
}

// ---------------------------------------------------------------------------
// Table values
// ---------------------------------------------------------------------------

std::uint16_t TKXDBCursor::GetTableRecordSize() { return tableManager_->GetRecordSize(); }
std::uint16_t TKXDBCursor::GetTableFieldCount() { return tableManager_->GetFieldCount(); }
std::uint16_t TKXDBCursor::GetBlobFieldCount() { return tableManager_->GetBlobFieldCount(); }
std::uint32_t TKXDBCursor::GetRecordSlotCount() { return tableManager_->GetRecordSlotCount(); }
std::uint32_t TKXDBCursor::GetIndexPageCount() { return tableManager_->GetIndexPageCount(); }
std::uint32_t TKXDBCursor::GetBlobBlockCount() { return tableManager_->GetBlobBlockCount(); }

std::string TKXDBCursor::GetDescription() {
    if (active_) return tableManager_->GetDescription();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.Description;
}

double TKXDBCursor::GetLastUpdated() {
    if (active_) return tableManager_->GetLastUpdated();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.LastUpdated + KXDB_LAST_UPDATE_BIAS;
}

bool TKXDBCursor::IsEncrypted() {
    if (active_) return tableManager_->DataFile().IsEncrypted();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.Encrypted;
}

std::string TKXDBCursor::GetPassword() {
    if (!active_ || !tableManager_->DataFile().IsEncrypted()) return std::string();
    return tableManager_->GetPassword().Password();
}

// ---------------------------------------------------------------------------
// Field values for the expression evaluator
// ---------------------------------------------------------------------------

bool TKXDBCursor::ReadFieldValue(const void* row, std::int16_t fieldNo, const std::uint8_t*& data,
                                 std::int32_t& size, bool& isNull) {
    const auto* record = static_cast<const std::uint8_t*>(row);
    if (fieldNo == KXDB_RECORDID_FIELDNO) {
        data = record + KXDB_RECORD_ID_OFFSET;
        size = 4;
        isNull = false;
        return true;
    }
    if (fieldNo == KXDB_RECORDHASH_FIELDNO) {
        data = record + KXDB_RECORD_HASH_OFFSET;
        size = 16;
        isNull = false;
        return true;
    }
    const TKXDBFieldDescriptor* desc = CursorFieldDesc(fieldNo);
    if (desc == nullptr) return false;
    data = record + desc->Offset + 1;
    size = desc->PhysicalSize;
    isNull = record[desc->Offset] == 0;
    return true;
}

}  // namespace kxdb
