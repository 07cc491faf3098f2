// Positioning of a cursor: first, last, n-th record and moves by n among the
// visible records, in record-number order and in index order.
//
// Record-number order (index 255) walks the set bits of VisibleRecords. The
// set holds the live record slots only: a deleted slot is never a position
// (the record test of that order fails for it, and it is taken out of the
// visible records when the cursor meets one that went stale).
//
// Index order walks the leaf chain of the active index's tree with the
// tree's iterator from the current leaf (a detached copy of it is kept in
// PageBuffer, PageSlot) and keeps the entry's ordinal in the whole index
// (Position). First and last entry, and
// the entry with a given ordinal, are found by descent from the root; moves
// step along the leaves, within the range and (with record sets) over the
// visible records only. A page fetch that asks for a restart (another
// session changed the table) repeats the whole move; a move by n repeats it
// from the current record's key.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/files/record_format.h"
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

void TKXDBCursor::ResetVisibleRecords() {
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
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
// Index order: walking the leaves
// ---------------------------------------------------------------------------

struct TKXDBCursor::LeafWalk {
    explicit LeafWalk(TKXDBCursor& cursor) : Tree(cursor.IndexTree()), It(Tree) {}
    LeafWalk(const LeafWalk&) = delete;
    LeafWalk& operator=(const LeafWalk&) = delete;

    TKXDBIndexTree Tree;
    TKXDBIndexIterator It;

    std::int32_t Slot() const { return static_cast<std::int32_t>(It.Slot()); }
    std::int32_t Position() const { return static_cast<std::int32_t>(It.Ordinal()); }
    const std::uint8_t* Key() const { return It.Key(); }
    std::uint32_t Reference() const { return It.Reference(); }
};

bool TKXDBCursor::StepEntry(LeafWalk& walk, bool forward, bool& restart) {
    if (forward ? walk.It.Next() : walk.It.Prior()) return true;
    if (walk.It.Restarted()) restart = true;
    return false;
}

namespace {

// The next (prior) entry of the leaf after (before) slot whose record is in
// set; 0 when none is left on the leaf. REQUIRES: the page is a leaf whose
// count entries all lie inside its data.
std::uint32_t NextVisibleOnLeaf(const TKXDBPage& page, std::uint32_t slot, bool forward,
                                const TKXDBSparseBitmap& set) {
    const TKXDBKeyLayout& layout = page.KeyLayout();
    const std::uint32_t entrySize = layout.EntrySize();
    const std::uint32_t count = page.GetKeyCount();
    const std::uint8_t* data = page.Data();
    // Neighbouring entries mostly refer to records of the same 256-record
    // group: its bits are looked up once per group.
    std::uint32_t group = 0;
    const TKXDBBitmap* bits = nullptr;
    auto visible = [&](std::uint32_t s) {
        const std::uint32_t r = EntryReference(layout, data + static_cast<std::size_t>(s - 1) * entrySize);
        if (r == 0) return false;
        const std::uint32_t g = ((r - 1) >> 8) + 1;
        if (g != group) {
            group = g;
            bits = set.LeafBits(r);
        }
        return bits != nullptr && bits->GetBit(((r - 1) & 0xFFu) + 1);
    };
    if (forward) {
        for (std::uint32_t s = slot + 1; s <= count; ++s)
            if (visible(s)) return s;
    } else {
        for (std::uint32_t s = slot - 1; s >= 1; --s)
            if (visible(s)) return s;
    }
    return 0;
}

// The page's entries may be read slot by slot without the per-entry checks.
bool LeafEntriesSound(const TKXDBPage& page) {
    return page.IsLeaf() &&
           static_cast<std::uint64_t>(page.GetKeyCount()) * page.KeyLayout().EntrySize() <= page.DataSize();
}

}  // namespace

bool TKXDBCursor::StepInMode(LeafWalk& walk, bool forward, bool& restart) {
    if (useRecordSets_ && !rangeActive_) {
        // Only the visible records count: the entries of a leaf are tested
        // in one pass, and the iterator moves on where the leaf has none.
        for (;;) {
            if (walk.It.HasPage() && LeafEntriesSound(walk.It.Page()) && walk.It.Slot() >= 1 &&
                walk.It.Slot() <= walk.It.KeyCount()) {
                const std::uint32_t s = NextVisibleOnLeaf(walk.It.Page(), walk.It.Slot(), forward, visibleRecords_);
                if (s != 0) {
                    walk.It.SetSlot(s);
                    return true;
                }
                walk.It.SetSlot(forward ? walk.It.KeyCount() : 1);
            }
            if (!StepEntry(walk, forward, restart)) return false;
            if (visibleRecords_.GetBit(walk.Reference())) return true;
        }
    }
    for (;;) {
        if (!StepEntry(walk, forward, restart)) return false;
        if (rangeActive_) {
            const int c = forward ? CompareKeys(walk.Key(), rangeEndKey_.data(), keySize_)
                                  : CompareKeys(walk.Key(), rangeStartKey_.data(), keySize_);
            if (forward ? c > 0 : c < 0) return false;
        }
        if (!useRecordSets_ || visibleRecords_.GetBit(walk.Reference())) return true;
    }
}

bool TKXDBCursor::WalkEntryValid(const LeafWalk& walk) const {
    if (walk.Slot() < 1 || walk.Slot() > static_cast<std::int32_t>(walk.It.KeyCount())) return false;
    if (rangeActive_ && (CompareKeys(walk.Key(), rangeStartKey_.data(), keySize_) < 0 ||
                         CompareKeys(walk.Key(), rangeEndKey_.data(), keySize_) > 0))
        return false;
    return !useRecordSets_ || visibleRecords_.GetBit(walk.Reference());
}

void TKXDBCursor::TakeWalk(LeafWalk& walk) {
    if (!pageBuffer_) pageBuffer_ = tableManager_->NewPageBuffer();
    if (&walk.It.Page() != pageBuffer_.get()) pageBuffer_->Assign(walk.It.Page());
    pageSlot_ = walk.Slot();
    position_ = walk.Position();
}

namespace {

// First entry of a non-empty page whose key is not below key (count + 1
// when all are below), or above key when strict.
std::uint32_t FirstEntryFrom(const TKXDBPage& page, const std::uint8_t* key, bool strict,
                             const TKXDBCursor& cursor) {
    std::uint32_t lo = 1;
    std::uint32_t hi = page.GetKeyCount() + 1u;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        const int c = cursor.CompareKeys(page.GetKeyAddress(mid), key, cursor.KeySize());
        if (c < 0 || (strict && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

bool TKXDBCursor::DescendToEdge(LeafWalk& walk, bool last, bool& restart) {
    const bool reached = walk.It.Descend([&](const TKXDBPage& page) -> std::uint32_t {
        const std::uint32_t count = page.GetKeyCount();
        std::uint32_t slot = 0;
        if (!rangeActive_) {
            slot = last ? count : 1;
        } else if (!last) {
            // Interior: the entry equal to the start, else the last below it.
            // Leaf: the first entry not below it (the last when all are).
            if (page.IsLeaf()) {
                slot = std::min(FirstEntryFrom(page, rangeStartKey_.data(), false, *this), count);
            } else {
                slot = FirstEntryFrom(page, rangeStartKey_.data(), true, *this) - 1;
                if (slot == 0) slot = 1;
            }
        } else {
            // Every page: the last entry not above the end (entry 1 when all
            // are above).
            slot = FirstEntryFrom(page, rangeEndKey_.data(), true, *this) - 1;
            if (slot == 0) slot = 1;
        }
        return slot;
    });
    if (!reached) {
        restart = walk.It.Restarted();
        return false;
    }
    if (rangeActive_) {
        // A leaf whose keys all lie below the start (above the end): the
        // first entry of the next leaf (the last of the prior one).
        if (!last && CompareKeys(walk.Key(), rangeStartKey_.data(), keySize_) < 0) {
            if (!StepEntry(walk, true, restart)) return false;
        } else if (last && CompareKeys(walk.Key(), rangeEndKey_.data(), keySize_) > 0) {
            if (!StepEntry(walk, false, restart)) return false;
        }
        // The entry reached must lie within the range, else it holds no key.
        if (CompareKeys(walk.Key(), rangeStartKey_.data(), keySize_) < 0 ||
            CompareKeys(walk.Key(), rangeEndKey_.data(), keySize_) > 0)
            return false;
    }
    if (useRecordSets_ && !visibleRecords_.GetBit(walk.Reference())) return StepInMode(walk, !last, restart);
    return true;
}

bool TKXDBCursor::DescendToOrdinal(LeafWalk& walk, std::int32_t ordinal, bool& restart) {
    if (walk.It.SeekOrdinal(ordinal)) return true;
    restart = walk.It.Restarted();
    return false;
}

bool TKXDBCursor::MoveToEdge(bool last) {
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        LeafWalk walk(*this);
        bool restart = false;
        if (DescendToEdge(walk, last, restart)) {
            TakeWalk(walk);
            bof_ = eof_ = false;
            return true;
        }
        if (!restart) {
            SetEmpty();
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// First and last record
// ---------------------------------------------------------------------------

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
    if (KeyListMode()) {
        if (SeekKeyListEntry(keyList_.front().Key.data())) {
            bof_ = eof_ = false;
            keyListPos_ = 0;
        } else {
            SetEmpty();
        }
        return;
    }
    MoveToEdge(false);
}

void TKXDBCursor::MoveToLast() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        bof_ = eof_ = false;
        position_ = 0;
        std::uint32_t n = visibleRecords_.Size() + 1;
        if (visibleRecords_.FindPrior(n))
            recordNumber_ = static_cast<std::int32_t>(n);
        else
            SetEmpty();
        return;
    }
    if (KeyListMode()) {
        if (SeekKeyListEntry(keyList_.back().Key.data())) {
            bof_ = eof_ = false;
            keyListPos_ = static_cast<std::int32_t>(keyList_.size()) - 1;
        } else {
            SetEmpty();
        }
        return;
    }
    MoveToEdge(true);
}

// ---------------------------------------------------------------------------
// Moving by n
// ---------------------------------------------------------------------------

bool TKXDBCursor::MayLeaveLeaf(std::int32_t n) const {
    if (n > 1 || n < -1) return true;
    const std::int32_t keys = pageBuffer_->GetKeyCount();
    // The next entry the step may stop at lies on this leaf.
    if (useRecordSets_ && LeafEntriesSound(*pageBuffer_) && pageSlot_ >= 1 && pageSlot_ <= keys)
        return NextVisibleOnLeaf(*pageBuffer_, static_cast<std::uint32_t>(pageSlot_), n > 0, visibleRecords_) == 0;
    for (std::int32_t s = pageSlot_ + n; s >= 1 && s <= keys; s += n) {
        if (!useRecordSets_ || visibleRecords_.GetBit(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(s))))
            return false;
    }
    return true;
}

bool TKXDBCursor::MoveByIndex(std::int32_t n, bool& restart) {
    // Continue from the cached copy of the current leaf, fetched again so
    // that changes made through other cursors of this session are seen.
    if (pageBuffer_ == nullptr || pageBuffer_->GetKeyCount() == 0 || pageSlot_ < 1) {
        // No entry to move from: the cursor stands at both ends.
        SetEmpty();
        return true;
    }
    // A step onto another leaf fetches it while the current one is pinned.
    // Were that fetch the first of the read bracket to take the read lock,
    // and had another session changed the table, the cache would be emptied
    // under the pinned leaf: the change check comes first then. A single
    // step onto a neighbour the cache holds fetches nothing (a run of keys
    // fetched it ahead): no check, as for every unit found in the cache.
    const std::int32_t neighbour = n > 0 ? pageBuffer_->GetNextPage() : pageBuffer_->GetPriorPage();
    const bool neighbourCached = (n == 1 || n == -1) && neighbour > 0 &&
                                 tableManager_->IndexFile().FindCachedBuffer(static_cast<std::uint32_t>(neighbour));
    if (!neighbourCached && !exclusive_ && !lockFree_ && readDepth_ > 0 && !tableManager_->StrictChangeDetection() &&
        MayLeaveLeaf(n) && ReadLock()) {
        restart = true;
        return false;
    }
    LeafWalk walk(*this);
    const auto pageNo = static_cast<std::int32_t>(pageBuffer_->BufferNo());
    if (!walk.It.SeekPage(pageNo, static_cast<std::uint32_t>(pageSlot_), position_)) {
        restart = true;
        return false;
    }
    const bool forward = n > 0;
    const std::int64_t steps = forward ? static_cast<std::int64_t>(n) : -static_cast<std::int64_t>(n);
    // The last entry that a complete step reached (the start until then).
    TKXDBIndexIterator good = walk.It;
    std::int64_t done = 0;
    for (; done < steps; ++done) {
        if (!StepInMode(walk, forward, restart)) break;
        good = walk.It;
    }
    if (restart) return false;
    if (done == steps) {
        TakeWalk(walk);
        bof_ = eof_ = false;
        return true;
    }
    // An end was reached: back onto the last entry reached. When that is
    // still the start and it is no valid entry (it left the range or the
    // visible records), one step the other way finds the first valid one.
    walk.It = good;
    if (done == 0 && !WalkEntryValid(walk) && !StepInMode(walk, !forward, restart)) {
        if (restart) return false;
        SetEmpty();
        return true;
    }
    TakeWalk(walk);
    bof_ = !forward;
    eof_ = forward;
    return true;
}

void TKXDBCursor::MoveBy(std::int32_t n) {
    if (n == 0) return;
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        if (GetRecordCount() == 0) {
            SetEmpty();
            return;
        }
        std::uint32_t r = recordNumber_ > 0 ? static_cast<std::uint32_t>(recordNumber_) : 0;
        std::uint32_t counter = 0;
        if (n > 0) {
            if (!visibleRecords_.FindNextNth(r, counter, static_cast<std::uint32_t>(n))) {
                if (counter > 0) recordNumber_ = static_cast<std::int32_t>(r);
                eof_ = true;
                bof_ = false;
                return;
            }
        } else {
            if (r == 0) r = visibleRecords_.Size() + 1;
            const auto back = static_cast<std::uint32_t>(-static_cast<std::int64_t>(n));
            if (!visibleRecords_.FindPriorNth(r, counter, back)) {
                if (counter > 0) recordNumber_ = static_cast<std::int32_t>(r);
                bof_ = true;
                eof_ = false;
                return;
            }
        }
        recordNumber_ = static_cast<std::int32_t>(r);
        return;
    }
    if (KeyListMode()) {
        const auto count = static_cast<std::int64_t>(keyList_.size());
        std::int64_t target = static_cast<std::int64_t>(keyListPos_) + n;
        bool atBof = false;
        bool atEof = false;
        if (target < 0) {
            target = 0;
            atBof = true;
        } else if (target > count - 1) {
            target = count - 1;
            atEof = true;
        }
        if (SeekKeyListEntry(keyList_[static_cast<std::size_t>(target)].Key.data())) {
            keyListPos_ = static_cast<std::int32_t>(target);
            bof_ = atBof;
            eof_ = atEof;
        } else {
            SetEmpty();
        }
        return;
    }
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        if (GetRecordCount() == 0) {
            SetEmpty();
            return;
        }
        bool restart = false;
        if (MoveByIndex(n, restart)) return;
        if (!restart) return;
        // Another session changed the index: find the current record again
        // and repeat the move from there.
        RepositionIndex();
        if (bof_ && eof_) return;
    }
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

void TKXDBCursor::SetToBegin() {
    backend_->SetToBegin();
}

void TKXDBCursor::LocalSetToBegin() {
    InAccess(*this, [this] {
        MoveToFirst();
        ReadCurrentRecord(rdForward);
        SkipToVisible(rdForward);
        MoveBy(-1);
        ReadCurrentRecord(rdBackward);
        SkipToVisible(rdBackward);
    });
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

void TKXDBCursor::GotoOrdinal(std::int32_t n) {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        if (GetRecordCount() == 0) {
            SetEmpty();
            return;
        }
        bof_ = eof_ = false;
        position_ = 0;
        std::uint32_t r = 0;
        std::uint32_t counter = 0;
        if (!visibleRecords_.FindNextNth(r, counter, static_cast<std::uint32_t>(n))) {
            if (counter == 0) {
                SetEmpty();
                return;
            }
            eof_ = true;
        }
        recordNumber_ = static_cast<std::int32_t>(r);
        return;
    }
    if (KeyListMode()) {
        // Binary search over the key list by the entries' ordinals.
        std::size_t lo = 0;
        std::size_t hi = keyList_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (!SeekKeyListEntry(keyList_[mid].Key.data())) {
                SetEmpty();
                return;
            }
            keyListPos_ = static_cast<std::int32_t>(mid);
            const std::int32_t logical = LogicalRecNo();
            if (logical == n) return;
            if (logical < n)
                lo = mid + 1;
            else
                hi = mid;
        }
        return;
    }
    MoveToFirst();
    if (bof_ && eof_) return;
    if (n < LogicalRecNo()) {
        bof_ = true;
        eof_ = false;
        return;
    }
    MoveToLast();
    if (bof_ && eof_) return;
    if (n > LogicalRecNo()) {
        eof_ = true;
        bof_ = false;
        return;
    }
    const std::int32_t ordinal = n + rangeStart_ - 1;
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        LeafWalk walk(*this);
        bool restart = false;
        bool ok = false;
        if (noKeyStatistics_) {
            // Without subtree counts the ordinal is reached by walking.
            ok = DescendToEdge(walk, false, restart);
            while (ok && walk.Position() < ordinal) ok = StepEntry(walk, true, restart);
        } else {
            ok = DescendToOrdinal(walk, ordinal, restart);
        }
        if (restart) continue;
        if (!ok) {
            SetEmpty();
            return;
        }
        bool atEof = false;
        if (!WalkEntryValid(walk)) {
            // Not visible: the next valid entry, else the prior one at the end.
            const TKXDBIndexIterator saved = walk.It;
            if (!StepInMode(walk, true, restart)) {
                if (restart) continue;
                walk.It = saved;
                if (!StepInMode(walk, false, restart)) {
                    if (restart) continue;
                    SetEmpty();
                    return;
                }
                atEof = true;
            }
        }
        TakeWalk(walk);
        bof_ = false;
        eof_ = atEof;
        return;
    }
}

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

void TKXDBCursor::RepositionRecordOrder() {
    const std::uint32_t size = visibleRecords_.Size();
    const std::uint32_t r =
        recordNumber_ > 0 ? std::min(static_cast<std::uint32_t>(recordNumber_), size + 1) : 0;
    if (r >= 1 && r <= size && visibleRecords_.GetBit(r)) {
        recordNumber_ = static_cast<std::int32_t>(r);
        return;
    }
    std::uint32_t n = r > 0 ? r - 1 : 0;
    if (visibleRecords_.FindNext(n)) {
        recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    n = std::min(std::max<std::uint32_t>(r, 1), size + 1);
    if (visibleRecords_.FindPrior(n)) {
        recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    SetEmpty();
}

void TKXDBCursor::RepositionIndex() {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return;
    }
    if (rangeActive_ && CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), keySize_) > 0) {
        // Reversed bounds: the range holds no key.
        SetEmpty();
        return;
    }
    const TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    if (GetRecordNumber(current->Data()) == 0) {
        // No record to find again: onto the beginning.
        MoveToFirst();
        if (!(bof_ && eof_)) bof_ = true;
        return;
    }
    TKXDBKeyBuffer key{};
    BuildKey(current->Data(), key.data());
    GotoKey(key.data(), true, true);
}

void TKXDBCursor::Reposition() {
    const bool wasEmpty = bof_ && eof_;
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        position_ = 0;
        if (GetRecordCount() == 0) {
            SetEmpty();
        } else if (wasEmpty) {
            // Records appeared: the cursor stands before the first one.
            MoveToFirst();
            if (!(bof_ && eof_)) bof_ = true;
        } else {
            RepositionRecordOrder();
        }
    } else if (wasEmpty) {
        MoveToFirst();
        if (!(bof_ && eof_)) bof_ = true;
    } else {
        RepositionIndex();
    }
    ReadCurrentRecord(rdNone);
    SkipToVisible(rdNone);
}

void TKXDBCursor::SetToRecordNumber(std::int32_t n) {
    RequireRecordOrder("SetToRecordNumber");
    bof_ = eof_ = false;
    position_ = 0;
    const auto slots = static_cast<std::int64_t>(visibleRecords_.Size());
    recordNumber_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(slots, 1)));
    RepositionRecordOrder();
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
        // A record a scan kept, else through the cache (in index order with
        // the records of the keys ahead).
        read = TakeKeptRecord(static_cast<std::uint32_t>(n), current->Data());
        if (!read) {
            FetchKeyRun(direction);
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
    // The record test: in record-number order a deleted slot fails it; in
    // index order the range and the active filters decide (their record
    // sets follow the answer).
    auto passes = [this]() {
        const std::uint8_t* data = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
        if (activeIndex_ != KXDB_RECORD_ORDER_INDEX) {
            const std::int32_t n = GetCurrentRecordNumber();
            return n <= 0 || RecordPassesFilters(n, data);
        }
        return recordNumber_ > 0 && GetRecordStatus(data) != KXDB_RECORD_DELETED;
    };
    // A record that failed leaves the visible records (and the key list).
    auto takeOut = [this](bool back) {
        if (activeIndex_ != KXDB_RECORD_ORDER_INDEX) {
            FilterRecordFailed(!back);
        } else if (recordNumber_ > 0) {
            visibleRecords_.ClearBit(static_cast<std::uint32_t>(recordNumber_));
        }
    };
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
// Runs of keys in index order
// ---------------------------------------------------------------------------

namespace {

// Records of one run at most, and at most this share of the data cache;
// the leaves a run looks at beyond the current one.
constexpr std::int32_t kKeyRunLength = 64;
constexpr std::int32_t kKeyRunCacheShare = 4;
constexpr int kKeyRunLeaves = 16;

}  // namespace

void TKXDBCursor::FetchKeyRun(TKXDBReadDirection direction) {
    if (direction == rdNone || activeIndex_ == KXDB_RECORD_ORDER_INDEX || tableManager_ == nullptr ||
        pageBuffer_ == nullptr || IsRemote())
        return;
    // Only inside a read bracket: its end gives the read lock back.
    if (readDepth_ == 0 && !exclusive_ && !lockFree_) return;
    const std::int32_t keys = pageBuffer_->GetKeyCount();
    if (pageSlot_ < 1 || pageSlot_ > keys) return;
    TKXDBDataFile& file = tableManager_->DataFile();
    const std::uint32_t page = pageBuffer_->BufferNo();
    const std::uint32_t changes = tableManager_->GetDataChangeCount();
    if (page == keyRunPage_ && changes == keyRunChanges_ && pageSlot_ >= keyRunFirst_ && pageSlot_ <= keyRunLast_)
        return;
    // The record at the position is cached already: the walk is not at
    // records it has not read.
    if (file.FindCachedBuffer(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_))) != nullptr) return;
    // The walk below fetches leaves while one is pinned: the change check
    // comes first (a change found: the read of the current record starts
    // again).
    if (!exclusive_ && !lockFree_ && !tableManager_->StrictChangeDetection() && ReadLock()) return;

    const bool forward = direction != rdBackward;
    const std::int32_t length =
        std::max<std::int32_t>(1, std::min(kKeyRunLength, file.CacheLimit() / kKeyRunCacheShare));
    const std::uint32_t slots = tableManager_->GetRecordSlotCount();
    std::vector<std::uint32_t> records;
    records.reserve(static_cast<std::size_t>(length));
    // The entries ahead in the walk's own mode (range, visible records),
    // across leaves: with a filter the records it shows may lie far apart in
    // the index, and each run costs one look at the header.
    std::int32_t lastSlot = pageSlot_;
    try {
        LeafWalk walk(*this);
        if (!walk.It.SeekPage(static_cast<std::int32_t>(page), static_cast<std::uint32_t>(pageSlot_), position_))
            return;
        bool restart = false;
        int leaves = 0;
        const int maxLeaves =
            std::max(0, std::min(kKeyRunLeaves, tableManager_->IndexFile().CacheLimit() / kKeyRunCacheShare));
        std::uint32_t onPage = page;
        for (bool more = WalkEntryValid(walk) || StepInMode(walk, forward, restart);
             more && static_cast<std::int32_t>(records.size()) < length;
             more = StepInMode(walk, forward, restart)) {
            if (walk.It.Page().BufferNo() != onPage) {
                onPage = walk.It.Page().BufferNo();
                if (++leaves > maxLeaves) break;
            }
            if (onPage == page) lastSlot = walk.Slot();
            const std::uint32_t r = walk.Reference();
            if (r < 1 || r > slots) continue;
            if (file.FindCachedBuffer(r) == nullptr) records.push_back(r);
        }
        if (leaves > 0) lastSlot = forward ? keys : 1;
    } catch (const EKXDBEngineError&) {
        // Damage ahead is reported when the walk gets there; this run
        // fetches what it found before.
    }
    keyRunPage_ = page;
    keyRunFirst_ = forward ? pageSlot_ : lastSlot;
    keyRunLast_ = forward ? lastSlot : pageSlot_;
    keyRunChanges_ = changes;
    // In file order, under the read lock taken above.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    ReadKeyRunTogether(records);
    for (std::uint32_t r : records) {
        TKXDBRecord* record = nullptr;
        try {
            // False: another session changed the table; the read of the
            // current record finds that out again.
            if (!tableManager_->GetRecordBuffer(this, r, false, rdNone, record)) break;
        } catch (const EKXDBEngineError&) {
            // A record that cannot be read is reported when the walk gets
            // there.
            break;
        }
        tableManager_->ReleaseRecordBuffer(record);
    }
    keyRunChanges_ = tableManager_->GetDataChangeCount();
}

// ---------------------------------------------------------------------------
// Read-ahead
// ---------------------------------------------------------------------------

void TKXDBCursor::LogMessage(const std::string& message) {
    if (OnLog) OnLog(message);
}

std::int32_t TKXDBCursor::GetReadAheadCount(std::int32_t count, TKXDBReadDirection direction) {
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
        const bool forward = direction != rdBackward;
        if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
            // Runs of visible records, crossing gaps of at most count / 4.
            const std::int64_t gapLimit = count / 4;
            const std::int64_t size = visibleRecords_.Size();
            std::int64_t r = recordNumber_;
            std::int64_t gap = 0;
            result = 1;
            while (result < count) {
                r += forward ? 1 : -1;
                if (r < 1 || r > size) break;
                if (visibleRecords_.GetBit(static_cast<std::uint32_t>(r))) {
                    result += static_cast<std::int32_t>(gap) + 1;
                    gap = 0;
                } else if (++gap > gapLimit) {
                    break;
                }
            }
            result = std::min(result, count);
        } else if (pageBuffer_ != nullptr && pageSlot_ >= 1 && pageSlot_ <= pageBuffer_->GetKeyCount()) {
            // Entries whose record numbers follow each other physically.
            const std::int32_t keys = pageBuffer_->GetKeyCount();
            std::int32_t slot = pageSlot_;
            auto reference = [this](std::int32_t s) {
                return static_cast<std::int64_t>(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(s)));
            };
            while (result < count) {
                const std::int32_t next = forward ? slot + 1 : slot - 1;
                if (next < 1 || next > keys) break;
                if (reference(next) != reference(slot) + (forward ? 1 : -1)) break;
                slot = next;
                ++result;
            }
        }
    }
    result = std::max(result, minReadAhead_);
    ++readAheadCalls_;
    readAheadTotal_ += result;
    return result;
}

}  // namespace kxdb
