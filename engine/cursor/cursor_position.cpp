// Positioning of a cursor: first, last, n-th record and moves by n among the
// visible records. The moves belong to the navigator of the cursor's mode
// (engine/cursor/navigation/): record-number order, the filtered key list or
// the index walk; the cursor picks it at the start of each move from its
// state, so a change of index, range, filters or key list between two moves
// needs no hand-over. What is the same in every mode stays here: the counts,
// the empty state, the read brackets of the public moves, reading the
// current record and skipping records that fail the record test.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Visible records and counts
// ---------------------------------------------------------------------------

bool TKXDBCursor::RecordSlotLive(std::uint32_t n) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TKXDBRecord* record = nullptr;
        if (!GetRecordBuffer(static_cast<std::int32_t>(n), rdForward, false, record, true)) continue;
        const bool live = record->GetStatus() != KXDB_RECORD_DELETED;
        ReleaseRecordBuffer(record);
        return live;
    }
    // The cache kept asking for a restart: count the slot as live; the
    // record test drops it when the cursor lands on it.
    return true;
}

void TKXDBCursor::ForgetVisibleRecords() {
    visibleRecords_.Clear();
    visibleRecordsPending_ = true;
}

void TKXDBCursor::ResetVisibleRecords() {
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    visibleRecordsPending_ = false;
    visibleRecords_.Clear();
    visibleRecords_.SetSize(slots);
    if (slots == 0) return;
    if (static_cast<std::uint32_t>(tableManager_->GetRecordCount()) >= slots) {
        visibleRecords_.SetAll();
        return;
    }
    // Some slots hold deleted records: only the live ones are visible.
    for (std::uint32_t n = 1; n <= slots; ++n) {
        if (RecordSlotLive(n)) visibleRecords_.SetBit(n);
    }
}

// While active filters decide the visible records, their combined count;
// otherwise the table's live records (positioning only asks whether any
// record can be visible; a range narrows that down by itself).
std::int32_t TKXDBCursor::GetRecordCount() {
    return backend_->GetRecordCount();
}

std::int32_t TKXDBCursor::LocalGetRecordCount() {
    if (tableManager_ == nullptr) return 0;
    if (useRecordSets_ && HasActiveFilter()) return filteredCount_;
    // A key range limits the visible records to its ordinals; without one
    // every live record is visible.
    if (rangeActive_ && activeIndex_ != KXDB_RECORD_ORDER_INDEX)
        return (rangeStart_ > 0 && rangeEnd_ >= rangeStart_) ? rangeEnd_ - rangeStart_ + 1 : 0;
    return tableManager_->GetRecordCount();
}

void TKXDBCursor::CountIndexRestart(int& restarts) const {
    // The index's one rule for walks that keep restarting.
    if (tableManager_ != nullptr) {
        kxdb::CountIndexRestart(restarts, *tableManager_, activeIndex_);
        return;
    }
    if (++restarts <= KXDB_MAX_INDEX_RESTARTS) return;
    TKXDBErrorItems items = ErrorItems();
    items.Index = indexName_;
    kxdb::RaiseError(KXDB_INDEXCORRUPT, items);
}

std::int32_t TKXDBCursor::GetCurrentRecordNumber() const {
    if (bof_ && eof_) return 0;
    return backend_->GetCurrentRecordNumber();
}

std::int32_t TKXDBCursor::LocalGetCurrentRecordNumber() const {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) return recordNumber_;
    if (pageBuffer_ == nullptr || pageSlot_ < 1 || pageSlot_ > pageBuffer_->GetKeyCount()) return 0;
    return static_cast<std::int32_t>(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_)));
}

void TKXDBCursor::SetEmpty() {
    position_ = rangeStart_ = rangeEnd_ = filteredCount_ = recordNumber_ = keyListPos_ = 0;
    bof_ = eof_ = true;
    pageSlot_ = 0;
    if (pageBuffer_) pageBuffer_->Initialize(activeIndex_);
}

bool TKXDBCursor::KeyListMode() const {
    return activeIndex_ != KXDB_RECORD_ORDER_INDEX && useRecordSets_ && !keyList_.empty() &&
           keyListIndex_ == activeIndex_;
}

std::int32_t TKXDBCursor::LogicalRecNo() const {
    if (position_ == 0) return 0;
    return position_ - rangeStart_ + 1;
}

void TKXDBCursor::RequireRecordOrder(const char* operation) const {
    if (activeIndex_ != KXDB_RECORD_ORDER_INDEX)
        RaiseError(KXDB_OUTOFRANGE, std::string(operation) + " needs record-number order");
}

// ---------------------------------------------------------------------------
// Navigation modes
// ---------------------------------------------------------------------------

TKXDBNavigator& TKXDBCursor::Navigator() {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) return recordOrderNavigator_;
    if (KeyListMode()) return keyListNavigator_;
    return indexNavigator_;
}

// ---------------------------------------------------------------------------
// First and last record
// ---------------------------------------------------------------------------

void TKXDBCursor::MoveToFirst() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    Navigator().First();
}

void TKXDBCursor::MoveToLast() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    Navigator().Last();
}

// ---------------------------------------------------------------------------
// Moving by n
// ---------------------------------------------------------------------------

void TKXDBCursor::MoveBy(std::int32_t n) {
    if (n == 0) return;
    Navigator().Step(n);
}

// ---------------------------------------------------------------------------
// Beginning, end and logical record numbers
// ---------------------------------------------------------------------------

namespace {

// Runs body between BeginAccess and EndRead of the cursor.
template <typename Body>
void InAccess(TKXDBCursor& cursor, Body body) {
    cursor.BeginAccess();
    try {
        body();
    } catch (...) {
        cursor.EndRead();
        throw;
    }
    cursor.EndRead();
}

}  // namespace

namespace {
std::atomic<bool> beginKept{true};
}  // namespace

void TKXDBCursor::SetBeginKeptByDefault(bool on) { beginKept = on; }

bool TKXDBCursor::BeginKeptByDefault() { return beginKept; }

void TKXDBCursor::SetToBegin() {
    // Only a local result cursor that alone writes its table, without
    // filters or range, can tell by its stamp that it still stands at the
    // start it was put on.
    const bool keepable = beginKept && active_ && resultTable_ && exclusive_ && !IsRemote() && FilterCount() == 0 &&
                          !rangeActive_;
    if (keepable && beginKept_ && PositionStamp() == beginStamp_) return;
    beginKept_ = false;
    backend_->SetToBegin();
    if (keepable) {
        beginStamp_ = PositionStamp();
        beginKept_ = true;
    }
}

void TKXDBCursor::LocalSetToBegin() {
    // A start still waiting for the bracket is this one: the bracket does
    // not stand the cursor there before it does (it waits again if this
    // fails).
    const bool waiting = std::exchange(positionPending_, false);
    startWaitsForRead_ = false;
    try {
        InAccess(*this, [this] {
            MoveToFirst();
            ReadCurrentRecord(rdForward);
            SkipToVisible(rdForward);
            MoveBy(-1);
            ReadCurrentRecord(rdBackward);
            SkipToVisible(rdBackward);
        });
    } catch (...) {
        positionPending_ = waiting;
        throw;
    }
}

void TKXDBCursor::SetToEnd() {
    backend_->SetToEnd();
}

void TKXDBCursor::LocalSetToEnd() {
    InAccess(*this, [this] {
        MoveToLast();
        ReadCurrentRecord(rdBackward);
        SkipToVisible(rdBackward);
        MoveBy(1);
        ReadCurrentRecord(rdForward);
        SkipToVisible(rdForward);
    });
}

void TKXDBCursor::GotoOrdinal(std::int32_t n) { Navigator().GotoOrdinal(n); }

bool TKXDBCursor::SetToRecNo(std::int32_t n) {
    return backend_->SetToRecNo(n);
}

bool TKXDBCursor::LocalSetToRecNo(std::int32_t n) {
    bool result = false;
    InAccess(*this, [&] {
        if (n < 1) {
            // No record has a number below 1: at the beginning.
            MoveToFirst();
            ReadCurrentRecord(rdForward);
            SkipToVisible(rdForward);
            if (!(bof_ && eof_)) {
                bof_ = true;
                eof_ = false;
            }
            return;
        }
        GotoOrdinal(n);
        ReadCurrentRecord(rdForward);
        SkipToVisible(rdForward);
        result = !bof_ && !eof_ && GetRecNo() == n;
    });
    return result;
}

// ---------------------------------------------------------------------------
// Repositioning
// ---------------------------------------------------------------------------

void TKXDBCursor::Reposition() {
    const bool wasEmpty = bof_ && eof_;
    Navigator().Reposition(wasEmpty);
    ReadCurrentRecord(rdNone);
    SkipToVisible(rdNone);
}

void TKXDBCursor::SetToRecordNumber(std::int32_t n) {
    RequireRecordOrder("SetToRecordNumber");
    recordOrderNavigator_.GotoRecordNumber(n);
}

// ---------------------------------------------------------------------------
// Reading the current record and skipping invisible ones
// ---------------------------------------------------------------------------

void TKXDBCursor::ReadCurrentRecord(TKXDBReadDirection direction) {
    TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    current->SetDataSize(recordSize_);
    const std::int32_t n = GetCurrentRecordNumber();
    bool read = false;
    if (n > 0 && static_cast<std::uint32_t>(n) <= tableManager_->GetRecordSlotCount()) {
        // A record of a result in memory straight from its file, a record a
        // scan kept, else through the cache (in index order with the records
        // of the keys ahead).
        read = ReadMemoryRecord(static_cast<std::uint32_t>(n), current->Data(), direction) ||
               TakeKeptRecord(static_cast<std::uint32_t>(n), current->Data());
        if (!read) {
            Navigator().FetchKeyRun(direction);
            read = TakeKeptRecord(static_cast<std::uint32_t>(n), current->Data()) ||
                   ReadRecordCopy(n, direction, true, current->Data(), direction != rdNone) ||
                   ReadRecordCopy(n, rdNone, true, current->Data(), false);
        }
    }
    if (!read) {
        std::memset(current->Data(), 0, recordSize_);
        SetRecordNumber(current->Data(), 0);
    }
    CalcComputedFields(current->Data());
}

void TKXDBCursor::ReadRecordByNumber(std::int32_t n) {
    TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    current->SetDataSize(recordSize_);
    bool read = false;
    if (n >= 1 && static_cast<std::uint32_t>(n) <= tableManager_->GetRecordSlotCount()) {
        InAccess(*this, [&] {
            recordNumber_ = n;
            read = ReadRecordCopy(n, rdForward, true, current->Data(), true);
            bof_ = eof_ = false;
        });
    }
    if (!read) std::memset(current->Data(), 0, recordSize_);
    CalcComputedFields(current->Data());
}

void TKXDBCursor::SkipToVisible(TKXDBReadDirection direction) {
    // The record test of the mode: in record-number order a deleted slot
    // fails it; in index order the range and the active filters decide. A
    // record that failed leaves the visible records (and the key list).
    auto passes = [this]() { return Navigator().CurrentRecordPasses(); };
    auto takeOut = [this](bool back) { Navigator().TakeOutCurrent(back); };
    if (bof_ && eof_) return;
    const bool backwardFirst = direction == rdBackward;
    for (int pass = 0; pass < 2; ++pass) {
        const bool back = backwardFirst ? pass == 0 : pass == 1;
        for (;;) {
            if (back ? bof_ : eof_) break;
            if (passes()) {
                // Found by the second loop: the cursor is at that end.
                if (pass == 1) {
                    if (back)
                        bof_ = true;
                    else
                        eof_ = true;
                }
                return;
            }
            takeOut(back);
            MoveBy(back ? -1 : 1);
            if (bof_ && eof_) return;
            ReadCurrentRecord(back ? rdBackward : rdForward);
        }
        // The loop stopped at an end: the record there may still pass.
        if (passes()) {
            if (pass == 1) {
                if (back)
                    bof_ = true;
                else
                    eof_ = true;
            }
            return;
        }
    }
    // No record passes: the cursor stands at both ends.
    bof_ = eof_ = true;
}

// ---------------------------------------------------------------------------
// Read-ahead
// ---------------------------------------------------------------------------

void TKXDBCursor::LogMessage(const std::string& message) {
    if (OnLog) OnLog(message);
}

std::int32_t TKXDBCursor::GetReadAheadCount(std::int32_t count, TKXDBReadDirection direction) {
    if (exactReadAhead_ > 0) return std::min(exactReadAhead_, std::max(count, 1));
    std::int32_t result = 1;
    if (count > 1 && direction != rdNone && scanCandidates_ != nullptr) {
        // A record scan: the run of candidates from the record it reads,
        // crossing gaps of at most count / 4.
        const std::int64_t gapLimit = count / 4;
        const std::int64_t size = scanCandidates_->Size();
        std::int64_t r = scanRecord_;
        std::int64_t gap = 0;
        while (result < count) {
            if (++r > size) break;
            if (scanCandidates_->GetBit(static_cast<std::uint32_t>(r))) {
                result += static_cast<std::int32_t>(gap) + 1;
                gap = 0;
            } else if (++gap > gapLimit) {
                break;
            }
        }
        result = std::min(result, count);
    } else if (count > 1 && direction != rdNone) {
        result = Navigator().ReadAheadRun(count, direction != rdBackward);
    }
    result = std::max(result, minReadAhead_);
    ++readAheadCalls_;
    readAheadTotal_ += result;
    return result;
}

}  // namespace kxdb
