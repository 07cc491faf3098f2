// Positioning in record-number order, the table read bracket and record
// locks of a cursor.
//
// Record-number order walks the set bits of VisibleRecords (every record
// slot while no filter is active). Index order is walked along the leaf
// chain of the active index's tree: first and last entry by descent, steps
// by the leaf links. Ranges and filters are not applied here yet.
#include <cstring>
#include <stdexcept>

#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/text_utils.h"
#include "engine/cursor/index_tree.h"

namespace kxdb {

namespace {

int CompareRaw(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    const int c = CompareBytes(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Index and visible records
// ---------------------------------------------------------------------------

void TKXDBCursor::SetActiveIndex(std::uint8_t index) {
    if (index == activeIndex_) return;
    if (index != KXDB_RECORD_ORDER_INDEX && index >= kIndexSlotCount)
        kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    if (index != KXDB_RECORD_ORDER_INDEX && tableManager_->GetIndexDesc(index).KeySize == 0)
        kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    activeIndex_ = index;
    indexName_ = index == KXDB_RECORD_ORDER_INDEX ? std::string() : tableManager_->GetIndexDesc(index).Name;
    LoadKeyLayout();
    if (pageBuffer_) pageBuffer_->Initialize(index);
    pageSlot_ = 0;
    position_ = 0;
}

void TKXDBCursor::ResetVisibleRecords() {
    visibleRecords_.Clear();
    visibleRecords_.SetSize(tableManager_->GetRecordSlotCount());
    visibleRecords_.SetAll();
}

void TKXDBCursor::RecalcRangeAndFilters() {
    if (recalcGuard_ || tableManager_ == nullptr) return;
    recalcGuard_ = true;
    ResetVisibleRecords();
    rangeStart_ = 1;
    rangeEnd_ = tableManager_->GetRecordCount();
    useRecordSets_ = activeIndex_ == KXDB_RECORD_ORDER_INDEX;
    filteredCount_ = 0;
    recalcGuard_ = false;
}

std::int32_t TKXDBCursor::GetRecordCount() { return tableManager_->GetRecordCount(); }

std::int32_t TKXDBCursor::GetCurrentRecordNumber() const {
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

// ---------------------------------------------------------------------------
// Index-order leaf walking
// ---------------------------------------------------------------------------

namespace {

// Descends from the root of the cursor's active index to its first or last
// leaf entry and copies that leaf into the page buffer. False when the index
// is empty; restart when a fetch asked for one.
bool DescendToEnd(TKXDBCursor& cursor, TKXDBIndexTree& tree, bool last, TKXDBPage& target, std::int32_t& slot,
                  bool& restart) {
    TKXDBPage* page = nullptr;
    if (!tree.FetchRootPage(page, restart)) return false;
    for (;;) {
        if (page->GetKeyCount() == 0) {
            tree.ReleasePage(page);
            kxdb::RaiseError(KXDB_INDEXCORRUPT, {.Database = cursor.GetDatabaseName(), .Table = cursor.TableName()});
        }
        const std::uint32_t entry = last ? page->GetKeyCount() : 1;
        if (page->IsLeaf()) {
            target.Assign(*page);
            slot = static_cast<std::int32_t>(entry);
            tree.ReleasePage(page);
            return true;
        }
        const std::int32_t child = static_cast<std::int32_t>(page->GetKeyReference(entry));
        tree.ReleasePage(page);
        page = nullptr;
        if (!tree.GetIndexPage(child, page)) {
            restart = true;
            return false;
        }
    }
}

}  // namespace

void TKXDBCursor::MoveToFirst() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        bof_ = eof_ = false;
        position_ = 0;
        std::uint32_t n = 0;
        if (visibleRecords_.FindNext(n))
            recordNumber_ = static_cast<std::int32_t>(n);
        else
            SetEmpty();
        return;
    }
    for (;;) {
        TKXDBKeyPathStorage path;
        TKXDBIndexTree tree(*tableManager_, activeIndex_, CompareRaw, path.Path(), this);
        bool restart = false;
        std::int32_t slot = 0;
        if (DescendToEnd(*this, tree, false, *pageBuffer_, slot, restart)) {
            pageSlot_ = slot;
            position_ = 1;
            bof_ = eof_ = false;
            return;
        }
        if (!restart) {
            SetEmpty();
            return;
        }
    }
}

void TKXDBCursor::MoveToLast() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        bof_ = eof_ = false;
        position_ = 0;
        std::uint32_t n = tableManager_->GetRecordSlotCount() + 1;
        if (visibleRecords_.FindPrior(n))
            recordNumber_ = static_cast<std::int32_t>(n);
        else
            SetEmpty();
        return;
    }
    for (;;) {
        TKXDBKeyPathStorage path;
        TKXDBIndexTree tree(*tableManager_, activeIndex_, CompareRaw, path.Path(), this);
        bool restart = false;
        std::int32_t slot = 0;
        if (DescendToEnd(*this, tree, true, *pageBuffer_, slot, restart)) {
            pageSlot_ = slot;
            position_ = GetRecordCount();
            bof_ = eof_ = false;
            return;
        }
        if (!restart) {
            SetEmpty();
            return;
        }
    }
}

void TKXDBCursor::MoveBy(std::int32_t n) {
    if (n == 0) return;
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        std::uint32_t r = static_cast<std::uint32_t>(recordNumber_);
        std::uint32_t counter = 0;
        if (n > 0) {
            if (!visibleRecords_.FindNextNth(r, counter, static_cast<std::uint32_t>(n))) {
                if (counter > 0) recordNumber_ = static_cast<std::int32_t>(r);
                eof_ = true;
                bof_ = false;
                return;
            }
        } else {
            if (!visibleRecords_.FindPriorNth(r, counter, static_cast<std::uint32_t>(-n))) {
                if (counter > 0) recordNumber_ = static_cast<std::int32_t>(r);
                bof_ = true;
                eof_ = false;
                return;
            }
        }
        recordNumber_ = static_cast<std::int32_t>(r);
        return;
    }

    // Index order: steps along the leaf chain from the cached copy of the
    // current leaf. A leaf fetched again that changed under us restarts
    // from the current record's position.
    TKXDBKeyPathStorage path;
    TKXDBIndexTree tree(*tableManager_, activeIndex_, CompareRaw, path.Path(), this);
    const bool forward = n > 0;
    std::int32_t steps = forward ? n : -n;
    while (steps > 0) {
        const std::uint16_t count = pageBuffer_->GetKeyCount();
        if (forward && pageSlot_ < count) {
            ++pageSlot_;
            ++position_;
        } else if (!forward && pageSlot_ > 1) {
            --pageSlot_;
            --position_;
        } else {
            const std::int32_t link = forward ? pageBuffer_->GetNextPage() : pageBuffer_->GetPriorPage();
            if (link <= 0) {
                if (forward)
                    eof_ = true, bof_ = false;
                else
                    bof_ = true, eof_ = false;
                return;
            }
            TKXDBPage* page = nullptr;
            if (!tree.GetIndexPage(link, page)) continue;  // fetch asked for a restart: try again
            if (page->GetKeyCount() == 0) {
                tree.ReleasePage(page);
                kxdb::RaiseError(KXDB_INDEXCORRUPT, {.Database = GetDatabaseName(), .Table = tableName_});
            }
            pageBuffer_->Assign(*page);
            pageSlot_ = forward ? 1 : page->GetKeyCount();
            position_ += forward ? 1 : -1;
            tree.ReleasePage(page);
        }
        bof_ = eof_ = false;
        --steps;
    }
}

void TKXDBCursor::SetToBegin() {
    BeginAccess();
    try {
        MoveToFirst();
        ReadCurrentRecord(rdForward);
        SkipToVisible(rdForward);
        MoveBy(-1);
        ReadCurrentRecord(rdBackward);
        SkipToVisible(rdBackward);
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TKXDBCursor::SetToEnd() {
    BeginAccess();
    try {
        MoveToLast();
        ReadCurrentRecord(rdBackward);
        SkipToVisible(rdBackward);
        MoveBy(1);
        ReadCurrentRecord(rdForward);
        SkipToVisible(rdForward);
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TKXDBCursor::RepositionRecordOrder() {
    std::uint32_t n = recordNumber_ > 0 ? static_cast<std::uint32_t>(recordNumber_ - 1) : 0;
    if (visibleRecords_.GetBit(static_cast<std::uint32_t>(recordNumber_ > 0 ? recordNumber_ : 1)) &&
        recordNumber_ > 0) {
        return;
    }
    if (visibleRecords_.FindNext(n)) {
        recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    n = static_cast<std::uint32_t>(recordNumber_) + 1;
    if (visibleRecords_.FindPrior(n)) {
        recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    SetEmpty();
}

void TKXDBCursor::Reposition() {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        position_ = 0;
        if (GetRecordCount() == 0)
            SetEmpty();
        else if (!(bof_ && eof_))
            RepositionRecordOrder();
    } else if (GetRecordCount() == 0) {
        SetEmpty();
    } else {
        // Find the current record's key again: on the same record when it
        // still has that key, else on the next key.
        const bool wasBof = bof_;
        const bool wasEof = eof_;
        std::vector<std::uint8_t> key(KXDB_KEY_BUFFER_SIZE, 0);
        if (GetCurrentRecordNumber() != 0) {
            BuildKey(RecordBuffer(KXDB_CURRENT_RECORD)->Data(), key.data());
            GotoKey(key.data(), true, true);
        } else {
            MoveToFirst();
        }
        (void)wasBof;
        (void)wasEof;
    }
    ReadCurrentRecord(rdNone);
    SkipToVisible(rdNone);
}

void TKXDBCursor::ReadCurrentRecord(TKXDBReadDirection direction) {
    TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    const std::int32_t n = GetCurrentRecordNumber();
    if (n != 0 && static_cast<std::uint32_t>(n) <= tableManager_->GetRecordSlotCount()) {
        if (ReadRecordCopy(n, direction, true, current->Data(), direction != rdNone)) return;
        // Both fetches asked for a restart: read once more without read-ahead.
        if (ReadRecordCopy(n, rdNone, true, current->Data(), false)) return;
    }
    std::memset(current->Data(), 0, recordSize_);
}

void TKXDBCursor::SkipToVisible(TKXDBReadDirection /*direction*/) {
    // Every record passes while no filter is active; in record-number order
    // every slot is visible (readers test the record status).
}

// ---------------------------------------------------------------------------
// Read bracket and record locks
// ---------------------------------------------------------------------------

void TKXDBCursor::BeginRead() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    if (readDepth_++ > 0) return;
    try {
        if (tableManager_->Locks().ReadLock()) {
            // Another session changed the table: the caches were refreshed.
            if (!suppressChangeCheck_) Resynchronize();
        } else if (TableChanged() && !suppressChangeCheck_) {
            Resynchronize();
        }
    } catch (...) {
        EndRead();
        throw;
    }
}

void TKXDBCursor::EndRead() {
    if (tableManager_ == nullptr || exclusive_ || lockFree_) return;
    // The outermost bracket ends the read: the table's read lock goes back,
    // also when the data cache took it for a fetch inside the bracket.
    if (readDepth_ > 0 && --readDepth_ > 0) return;
    tableManager_->Locks().ReadUnlock();
}

void TKXDBCursor::LockRecord(std::int32_t n) {
    if (exclusive_) return;
    tableManager_->Locks().LockRecord(n);
}

void TKXDBCursor::UnlockRecord(std::int32_t n) {
    if (exclusive_) return;
    tableManager_->Locks().UnlockRecord(n);
}

}  // namespace kxdb
