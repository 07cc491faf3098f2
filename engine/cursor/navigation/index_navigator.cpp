// Index order: the walk along the leaves of the active index (see the
// header for the moves and their restarts).
#include "engine/cursor/navigation/index_navigator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Walking the leaves
// ---------------------------------------------------------------------------

namespace {

std::atomic<bool> takeWalkKeepsCopies{true};

}  // namespace

void TKXDBIndexNavigator::SetTakeWalkKeepsCopies(bool on) { takeWalkKeepsCopies = on; }

bool TKXDBIndexNavigator::TakeWalkKeepsCopies() { return takeWalkKeepsCopies; }

struct TKXDBIndexNavigator::LeafWalk {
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

bool TKXDBIndexNavigator::StepEntry(LeafWalk& walk, bool forward, bool& restart) {
    if (forward ? walk.It.Next() : walk.It.Prior()) return true;
    if (walk.It.Restarted()) restart = true;
    return false;
}

namespace {

// The next (prior) entry of the leaf after (before) slot whose record is in
// set; 0 when none is left on the leaf. REQUIRES: the page is a leaf whose
// count entries all lie inside its data.
std::uint32_t NextVisibleOnLeaf(const TKXDBPage& page, std::uint32_t slot, bool forward, const TKXDBSparseBitmap& set) {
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

bool TKXDBIndexNavigator::StepInMode(LeafWalk& walk, bool forward, bool& restart) {
    if (c_.useRecordSets_ && !c_.rangeActive_) {
        // Only the visible records count: the entries of a leaf are tested
        // in one pass, and the iterator moves on where the leaf has none.
        for (;;) {
            if (walk.It.HasPage() && LeafEntriesSound(walk.It.Page()) && walk.It.Slot() >= 1 &&
                walk.It.Slot() <= walk.It.KeyCount()) {
                const std::uint32_t s = NextVisibleOnLeaf(walk.It.Page(), walk.It.Slot(), forward, c_.visibleRecords_);
                if (s != 0) {
                    walk.It.SetSlot(s);
                    return true;
                }
                walk.It.SetSlot(forward ? walk.It.KeyCount() : 1);
            }
            if (!StepEntry(walk, forward, restart)) return false;
            if (c_.visibleRecords_.GetBit(walk.Reference())) return true;
        }
    }
    for (;;) {
        if (!StepEntry(walk, forward, restart)) return false;
        if (c_.rangeActive_) {
            const int c = forward ? c_.CompareKeys(walk.Key(), c_.rangeEndKey_.data(), c_.keySize_)
                                  : c_.CompareKeys(walk.Key(), c_.rangeStartKey_.data(), c_.keySize_);
            if (forward ? c > 0 : c < 0) return false;
        }
        if (!c_.useRecordSets_ || c_.visibleRecords_.GetBit(walk.Reference())) return true;
    }
}

bool TKXDBIndexNavigator::WalkEntryValid(const LeafWalk& walk) const {
    if (walk.Slot() < 1 || walk.Slot() > static_cast<std::int32_t>(walk.It.KeyCount())) return false;
    if (c_.rangeActive_ && (c_.CompareKeys(walk.Key(), c_.rangeStartKey_.data(), c_.keySize_) < 0 ||
                            c_.CompareKeys(walk.Key(), c_.rangeEndKey_.data(), c_.keySize_) > 0))
        return false;
    return !c_.useRecordSets_ || c_.visibleRecords_.GetBit(walk.Reference());
}

void TKXDBIndexNavigator::TakeWalk(LeafWalk& walk) {
    if (!c_.pageBuffer_) c_.pageBuffer_ = c_.tableManager_->NewPageBuffer();
    const TKXDBPage& page = walk.It.Page();
    TKXDBPage& copy = *c_.pageBuffer_;
    if (&page != &copy) {
        // A step along the leaf copied last keeps the copy while the index
        // file is unchanged since (its units the same as then).
        const std::uint64_t changes = c_.tableManager_->IndexFile().ContentChanges();
        const bool current = page.InCache() && copy.IsCopyOf(page.BufferNo(), changes) &&
                             copy.DataSize() == page.DataSize() && TakeWalkKeepsCopies();
        if (!current) {
            copy.Assign(page);
            if (page.InCache()) copy.MarkCopyAt(changes);
        }
    }
    c_.pageSlot_ = walk.Slot();
    c_.position_ = walk.Position();
}

namespace {

// First entry of a non-empty page whose key is not below key (count + 1
// when all are below), or above key when strict.
std::uint32_t FirstEntryFrom(const TKXDBPage& page, const std::uint8_t* key, bool strict, const TKXDBCursor& cursor) {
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

bool TKXDBIndexNavigator::DescendToEdge(LeafWalk& walk, bool last, bool& restart) {
    const bool reached = walk.It.Descend([&](const TKXDBPage& page) -> std::uint32_t {
        const std::uint32_t count = page.GetKeyCount();
        std::uint32_t slot = 0;
        if (!c_.rangeActive_) {
            slot = last ? count : 1;
        } else if (!last) {
            // Interior: the entry equal to the start, else the last below it.
            // Leaf: the first entry not below it (the last when all are).
            if (page.IsLeaf()) {
                slot = std::min(FirstEntryFrom(page, c_.rangeStartKey_.data(), false, c_), count);
            } else {
                slot = FirstEntryFrom(page, c_.rangeStartKey_.data(), true, c_) - 1;
                if (slot == 0) slot = 1;
            }
        } else {
            // Every page: the last entry not above the end (entry 1 when all
            // are above).
            slot = FirstEntryFrom(page, c_.rangeEndKey_.data(), true, c_) - 1;
            if (slot == 0) slot = 1;
        }
        return slot;
    });
    if (!reached) {
        restart = walk.It.Restarted();
        return false;
    }
    if (c_.rangeActive_) {
        // A leaf whose keys all lie below the start (above the end): the
        // first entry of the next leaf (the last of the prior one).
        if (!last && c_.CompareKeys(walk.Key(), c_.rangeStartKey_.data(), c_.keySize_) < 0) {
            if (!StepEntry(walk, true, restart)) return false;
        } else if (last && c_.CompareKeys(walk.Key(), c_.rangeEndKey_.data(), c_.keySize_) > 0) {
            if (!StepEntry(walk, false, restart)) return false;
        }
        // The entry reached must lie within the range, else it holds no key.
        if (c_.CompareKeys(walk.Key(), c_.rangeStartKey_.data(), c_.keySize_) < 0 ||
            c_.CompareKeys(walk.Key(), c_.rangeEndKey_.data(), c_.keySize_) > 0)
            return false;
    }
    if (c_.useRecordSets_ && !c_.visibleRecords_.GetBit(walk.Reference())) return StepInMode(walk, !last, restart);
    return true;
}

bool TKXDBIndexNavigator::DescendToOrdinal(LeafWalk& walk, std::int32_t ordinal, bool& restart) {
    if (walk.It.SeekOrdinal(ordinal)) return true;
    restart = walk.It.Restarted();
    return false;
}

bool TKXDBIndexNavigator::EdgeOfCopiedRoot(bool last) {
    // An index of one leaf, whose copy the cursor holds unchanged (no unit
    // of the index file changed since it was taken, and nobody outside the
    // session can change the table): its first (last) entry is the edge the
    // descent would reach, without range and record sets that choose among
    // the entries.
    if (c_.rangeActive_ || c_.useRecordSets_ || !TakeWalkKeepsCopies() || !c_.pageBuffer_ ||
        c_.activeIndex_ >= kIndexSlotCount)
        return false;
    if (!c_.exclusive_ && !c_.tableManager_->IsExclusive()) return false;
    const TKXDBPage& copy = *c_.pageBuffer_;
    const std::int32_t keys = copy.GetKeyCount();
    if (keys == 0 || copy.GetPageType() != ptRootLeaf || !LeafEntriesSound(copy)) return false;
    if (c_.tableManager_->GetIndexRootPage(c_.activeIndex_) != static_cast<std::int32_t>(copy.BufferNo())) return false;
    if (!copy.IsCopyOf(copy.BufferNo(), c_.tableManager_->IndexFile().ContentChanges())) return false;
    // A root leaf's entries are the index's: the slot is the position.
    c_.pageSlot_ = last ? keys : 1;
    c_.position_ = c_.pageSlot_;
    c_.bof_ = c_.eof_ = false;
    return true;
}

bool TKXDBIndexNavigator::MoveToEdge(bool last) {
    // The visible records are chosen from the filters' sets: a change
    // another session made since they were built is taken in before the
    // first entry is chosen (the descent's own fetch would only find it
    // after the choice, and the walk would pass records the change made
    // visible).
    if (c_.useRecordSets_ && !c_.exclusive_ && !c_.lockFree_ && c_.readDepth_ > 0 && !c_.suppressChangeCheck_ &&
        !c_.tableManager_->StrictChangeDetection()) {
        c_.ReadLock();  // reads the table's headers unless this bracket did
        if (c_.TableChanged()) {
            c_.SaveChangeCounters();
            c_.DropCachedNodeSets();
            c_.RecalcRangeAndFilters();
        }
    }
    if (EdgeOfCopiedRoot(last)) return true;
    int restarts = 0;
    for (;;) {
        c_.CountIndexRestart(restarts);
        LeafWalk walk(c_);
        bool restart = false;
        if (DescendToEdge(walk, last, restart)) {
            TakeWalk(walk);
            c_.bof_ = c_.eof_ = false;
            return true;
        }
        if (!restart) {
            c_.SetEmpty();
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// First and last record
// ---------------------------------------------------------------------------

void TKXDBIndexNavigator::First() { MoveToEdge(false); }

void TKXDBIndexNavigator::Last() { MoveToEdge(true); }

// ---------------------------------------------------------------------------
// Moving by n
// ---------------------------------------------------------------------------

bool TKXDBIndexNavigator::MayLeaveLeaf(std::int32_t n) const {
    if (n > 1 || n < -1) return true;
    const std::int32_t keys = c_.pageBuffer_->GetKeyCount();
    // The next entry the step may stop at lies on this leaf.
    if (c_.useRecordSets_ && LeafEntriesSound(*c_.pageBuffer_) && c_.pageSlot_ >= 1 && c_.pageSlot_ <= keys)
        return NextVisibleOnLeaf(*c_.pageBuffer_, static_cast<std::uint32_t>(c_.pageSlot_), n > 0,
                                 c_.visibleRecords_) == 0;
    for (std::int32_t s = c_.pageSlot_ + n; s >= 1 && s <= keys; s += n) {
        if (!c_.useRecordSets_ ||
            c_.visibleRecords_.GetBit(c_.pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(s))))
            return false;
    }
    return true;
}

bool TKXDBIndexNavigator::StepOnCopiedLeaf(std::int32_t n) {
    if ((n != 1 && n != -1) || !TakeWalkKeepsCopies()) return false;
    TKXDBPage& copy = *c_.pageBuffer_;
    TKXDBIndexFile& file = c_.tableManager_->IndexFile();
    // The copy must hold what the leaf holds now: no unit of the index file
    // changed as this handle sees it since the copy was taken (a change of
    // this session through any cursor, a write-out, or the cache dropped for
    // another session's change all count).
    if (!copy.IsCopyOf(copy.BufferNo(), file.ContentChanges()) || !LeafEntriesSound(copy)) return false;
    const std::int32_t keys = copy.GetKeyCount();
    if (c_.pageSlot_ < 1 || c_.pageSlot_ > keys) return false;
    std::int32_t slot = c_.pageSlot_ + n;
    if (slot < 1 || slot > keys) return StopAtIndexEnd(n);
    if (c_.useRecordSets_) {
        if (c_.rangeActive_) {
            if (!c_.visibleRecords_.GetBit(copy.GetKeyReference(static_cast<std::uint32_t>(slot)))) return false;
        } else {
            const std::uint32_t s =
                NextVisibleOnLeaf(copy, static_cast<std::uint32_t>(c_.pageSlot_), n > 0, c_.visibleRecords_);
            if (s == 0) return StopAtIndexEnd(n);
            slot = static_cast<std::int32_t>(s);
        }
    }
    if (c_.rangeActive_) {
        const std::uint8_t* key = copy.GetKeyAddress(static_cast<std::uint32_t>(slot));
        const int c = n > 0 ? c_.CompareKeys(key, c_.rangeEndKey_.data(), c_.keySize_)
                            : c_.CompareKeys(key, c_.rangeStartKey_.data(), c_.keySize_);
        if (n > 0 ? c > 0 : c < 0) return false;
    }
    // A walk on a table other sessions may change fetches the leaf: a leaf
    // the cache holds is taken as it is, one it gave up is read again after
    // the change check. Only such a fetch is left out here.
    if (!c_.exclusive_ && !c_.tableManager_->IsExclusive() && file.FindCachedBuffer(copy.BufferNo()) == nullptr)
        return false;
    c_.position_ += slot - c_.pageSlot_;
    c_.pageSlot_ = slot;
    c_.bof_ = c_.eof_ = false;
    return true;
}

bool TKXDBIndexNavigator::StopAtIndexEnd(std::int32_t n) {
    // The current copy (checked by the caller) has no entry left in the step's
    // direction. Without a neighbouring leaf that way the walk would stop on
    // the current entry, at the end of the index, when that entry is valid:
    // so does this, without fetching the leaf again. Where the walk would
    // first check the table for changes, or fetch a leaf the cache gave up,
    // it is left to the walk.
    const TKXDBPage& copy = *c_.pageBuffer_;
    const bool forward = n > 0;
    if ((forward ? copy.GetNextPage() : copy.GetPriorPage()) != 0) return false;
    if (!c_.exclusive_ && !c_.lockFree_ && c_.readDepth_ > 0 && !c_.tableManager_->StrictChangeDetection())
        return false;
    if (!c_.exclusive_ && !c_.tableManager_->IsExclusive() &&
        c_.tableManager_->IndexFile().FindCachedBuffer(copy.BufferNo()) == nullptr)
        return false;
    const auto slot = static_cast<std::uint32_t>(c_.pageSlot_);
    if (c_.rangeActive_) {
        const std::uint8_t* key = copy.GetKeyAddress(slot);
        if (c_.CompareKeys(key, c_.rangeStartKey_.data(), c_.keySize_) < 0 ||
            c_.CompareKeys(key, c_.rangeEndKey_.data(), c_.keySize_) > 0)
            return false;
    }
    if (c_.useRecordSets_ && !c_.visibleRecords_.GetBit(copy.GetKeyReference(slot))) return false;
    c_.bof_ = !forward;
    c_.eof_ = forward;
    return true;
}

bool TKXDBIndexNavigator::MoveByIndex(std::int32_t n, bool& restart) {
    // Continue from the cached copy of the current leaf, fetched again so
    // that changes made through other cursors of this session are seen.
    if (c_.pageBuffer_ == nullptr || c_.pageBuffer_->GetKeyCount() == 0 || c_.pageSlot_ < 1) {
        // No entry to move from: the cursor stands at both ends.
        c_.SetEmpty();
        return true;
    }
    // A step to a neighbouring entry of the same leaf whose copy is still
    // current needs neither the fetch nor the walk.
    if (StepOnCopiedLeaf(n)) return true;
    // A step onto another leaf fetches it while the current one is pinned.
    // Were that fetch the first of the read bracket to take the read lock,
    // and had another session changed the table, the cache would be emptied
    // under the pinned leaf: the change check comes first then. A single
    // step onto a neighbour the cache holds fetches nothing (a run of keys
    // fetched it ahead): no check, as for every unit found in the cache.
    const std::int32_t neighbour = n > 0 ? c_.pageBuffer_->GetNextPage() : c_.pageBuffer_->GetPriorPage();
    const bool neighbourCached = (n == 1 || n == -1) && neighbour > 0 &&
                                 c_.tableManager_->IndexFile().FindCachedBuffer(static_cast<std::uint32_t>(neighbour));
    if (!neighbourCached && !c_.exclusive_ && !c_.lockFree_ && c_.readDepth_ > 0 &&
        !c_.tableManager_->StrictChangeDetection() && MayLeaveLeaf(n) && c_.ReadLock()) {
        restart = true;
        return false;
    }
    LeafWalk walk(c_);
    const auto pageNo = static_cast<std::int32_t>(c_.pageBuffer_->BufferNo());
    if (!walk.It.SeekPage(pageNo, static_cast<std::uint32_t>(c_.pageSlot_), c_.position_)) {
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
        c_.bof_ = c_.eof_ = false;
        return true;
    }
    // An end was reached: back onto the last entry reached. When that is
    // still the start and it is no valid entry (it left the range or the
    // visible records), one step the other way finds the first valid one.
    walk.It = good;
    if (done == 0 && !WalkEntryValid(walk) && !StepInMode(walk, !forward, restart)) {
        if (restart) return false;
        c_.SetEmpty();
        return true;
    }
    TakeWalk(walk);
    c_.bof_ = !forward;
    c_.eof_ = forward;
    return true;
}

void TKXDBIndexNavigator::Step(std::int32_t n) {
    int restarts = 0;
    for (;;) {
        c_.CountIndexRestart(restarts);
        if (c_.GetRecordCount() == 0) {
            c_.SetEmpty();
            return;
        }
        bool restart = false;
        if (MoveByIndex(n, restart)) return;
        if (!restart) return;
        // Another session changed the index: find the current record again
        // and repeat the move from there, with the filters' sets rebuilt
        // when the table changed (else the walk would go on by the old ones).
        if (c_.TableChanged())
            c_.Resynchronize();
        else
            RepositionIndex();
        if (c_.bof_ && c_.eof_) return;
    }
}

// ---------------------------------------------------------------------------
// Logical record numbers
// ---------------------------------------------------------------------------

void TKXDBIndexNavigator::GotoOrdinal(std::int32_t n) {
    c_.MoveToFirst();
    if (c_.bof_ && c_.eof_) return;
    if (n < c_.LogicalRecNo()) {
        c_.bof_ = true;
        c_.eof_ = false;
        return;
    }
    c_.MoveToLast();
    if (c_.bof_ && c_.eof_) return;
    if (n > c_.LogicalRecNo()) {
        c_.eof_ = true;
        c_.bof_ = false;
        return;
    }
    const std::int32_t ordinal = n + c_.rangeStart_ - 1;
    int restarts = 0;
    for (;;) {
        c_.CountIndexRestart(restarts);
        LeafWalk walk(c_);
        bool restart = false;
        bool ok = false;
        if (c_.noKeyStatistics_) {
            // Without subtree counts the ordinal is reached by walking.
            ok = DescendToEdge(walk, false, restart);
            while (ok && walk.Position() < ordinal) ok = StepEntry(walk, true, restart);
        } else {
            ok = DescendToOrdinal(walk, ordinal, restart);
        }
        if (restart) continue;
        if (!ok) {
            c_.SetEmpty();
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
                    c_.SetEmpty();
                    return;
                }
                atEof = true;
            }
        }
        TakeWalk(walk);
        c_.bof_ = false;
        c_.eof_ = atEof;
        return;
    }
}

// ---------------------------------------------------------------------------
// Repositioning and the record test
// ---------------------------------------------------------------------------

void TKXDBIndexNavigator::RepositionIndex() {
    if (c_.GetRecordCount() == 0) {
        c_.SetEmpty();
        return;
    }
    if (c_.rangeActive_ && c_.CompareKeys(c_.rangeStartKey_.data(), c_.rangeEndKey_.data(), c_.keySize_) > 0) {
        // Reversed bounds: the range holds no key.
        c_.SetEmpty();
        return;
    }
    const TKXDBRecord* current = c_.RecordBuffer(KXDB_CURRENT_RECORD);
    if (c_.GetRecordNumber(current->Data()) == 0) {
        // No record to find again: onto the beginning.
        c_.MoveToFirst();
        if (!(c_.bof_ && c_.eof_)) c_.bof_ = true;
        return;
    }
    TKXDBKeyBuffer key{};
    c_.BuildKey(current->Data(), key.data());
    c_.GotoKey(key.data(), true, true);
}

void TKXDBIndexNavigator::Reposition(bool wasEmpty) {
    if (wasEmpty) {
        c_.MoveToFirst();
        if (!(c_.bof_ && c_.eof_)) c_.bof_ = true;
    } else {
        RepositionIndex();
    }
}

void TKXDBIndexNavigator::SetToRecordOf(const std::uint8_t* record) {
    TKXDBKeyBuffer key{};
    TKXDBKeyBuffer found{};
    c_.BuildKey(record, key.data());
    const bool hit = c_.GotoKey(key.data(), false, false);
    c_.ReadCurrentRecord(rdNone);
    c_.SkipToVisible(rdNone);
    if (!hit || (c_.bof_ && c_.eof_)) RaiseError(KXDB_RECNOTFOUND, c_.ErrorItems());
    c_.BuildKey(c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data(), found.data());
    if (c_.CompareKeys(found.data(), key.data(), c_.keySize_) != 0) RaiseError(KXDB_RECNOTFOUND, c_.ErrorItems());
}

bool TKXDBIndexNavigator::CurrentRecordPasses() {
    // The range and the active filters decide (their record sets follow
    // the answer).
    const std::uint8_t* data = c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    const std::int32_t n = c_.GetCurrentRecordNumber();
    return n <= 0 || c_.RecordPassesFilters(n, data);
}

void TKXDBIndexNavigator::TakeOutCurrent(bool back) { c_.FilterRecordFailed(!back); }

// ---------------------------------------------------------------------------
// Runs of keys in index order
// ---------------------------------------------------------------------------

namespace {

// Records of one run at most; of those read through the data cache at most
// this share of it; the leaves a run looks at beyond the current one.
constexpr std::int32_t kKeyRunLength = 64;
// Records of one run read together and kept beside the cache: one batch of
// reads handed to the system costs less the more it holds.
constexpr std::int32_t kKeptRunLength = 256;
constexpr std::int32_t kKeyRunCacheShare = 4;
constexpr int kKeyRunLeaves = 16;

}  // namespace

void TKXDBIndexNavigator::FetchKeyRun(TKXDBReadDirection direction) {
    if (direction == rdNone || c_.activeIndex_ == KXDB_RECORD_ORDER_INDEX || c_.tableManager_ == nullptr ||
        c_.pageBuffer_ == nullptr || c_.IsRemote())
        return;
    // Only inside a read bracket: its end gives the read lock back.
    if (c_.readDepth_ == 0 && !c_.exclusive_ && !c_.lockFree_) return;
    const std::int32_t keys = c_.pageBuffer_->GetKeyCount();
    if (c_.pageSlot_ < 1 || c_.pageSlot_ > keys) return;
    TKXDBDataFile& file = c_.tableManager_->DataFile();
    const std::uint32_t page = c_.pageBuffer_->BufferNo();
    const std::uint32_t changes = c_.tableManager_->GetDataChangeCount();
    if (page == keyRunPage_ && changes == keyRunChanges_ && c_.pageSlot_ >= keyRunFirst_ && c_.pageSlot_ <= keyRunLast_)
        return;
    // The record at the position is cached already: the walk is not at
    // records it has not read.
    if (file.FindCachedBuffer(c_.pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(c_.pageSlot_))) != nullptr)
        return;
    // The walk below fetches leaves while one is pinned: the change check
    // comes first (a change found: the read of the current record starts
    // again).
    if (!c_.exclusive_ && !c_.lockFree_ && !c_.tableManager_->StrictChangeDetection() && c_.ReadLock()) return;

    const bool forward = direction != rdBackward;
    // The records read together and kept (ReadKeyRunTogether) stay out of
    // the cache: such a run may be longer than the cache's share.
    const std::int32_t cached =
        std::max<std::int32_t>(1, std::min(kKeyRunLength, file.CacheLimit() / kKeyRunCacheShare));
    const std::int32_t length = c_.KeyRunReadsTogether() ? kKeptRunLength : cached;
    const std::uint32_t slots = c_.tableManager_->GetRecordSlotCount();
    std::vector<std::uint32_t> records;
    records.reserve(static_cast<std::size_t>(length));
    // The entries ahead in the walk's own mode (range, visible records),
    // across leaves: with a filter the records it shows may lie far apart in
    // the index, and each run costs one look at the header.
    std::int32_t lastSlot = c_.pageSlot_;
    try {
        LeafWalk walk(c_);
        if (!walk.It.SeekPage(static_cast<std::int32_t>(page), static_cast<std::uint32_t>(c_.pageSlot_), c_.position_))
            return;
        bool restart = false;
        int leaves = 0;
        const int maxLeaves =
            std::max(0, std::min(kKeyRunLeaves, c_.tableManager_->IndexFile().CacheLimit() / kKeyRunCacheShare));
        std::uint32_t onPage = page;
        for (bool more = WalkEntryValid(walk) || StepInMode(walk, forward, restart);
             more && static_cast<std::int32_t>(records.size()) < length; more = StepInMode(walk, forward, restart)) {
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
    keyRunFirst_ = forward ? c_.pageSlot_ : lastSlot;
    keyRunLast_ = forward ? lastSlot : c_.pageSlot_;
    keyRunChanges_ = changes;
    // In file order, under the read lock taken above.
    std::vector<std::uint32_t> sorted(records);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    c_.ReadKeyRunTogether(sorted);
    // The others through the cache: those among the first keys of the run
    // that its share holds.
    if (records.size() > static_cast<std::size_t>(cached)) {
        records.resize(static_cast<std::size_t>(cached));
        std::sort(records.begin(), records.end());
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [&](std::uint32_t r) {
                                        return !std::binary_search(records.begin(), records.end(), r);
                                    }),
                     sorted.end());
    }
    // Records that follow each other in the file come in one read of the
    // cache (an unfiltered walk in key order mostly finds them so).
    struct ExactReadAhead {
        TKXDBCursor& cursor;
        ~ExactReadAhead() { cursor.exactReadAhead_ = 0; }
    } exact{c_};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Read with an earlier group (a read ahead stops before a cached
        // record; the rest is a group of its own then).
        if (file.FindCachedBuffer(sorted[i]) != nullptr) continue;
        std::size_t next = i + 1;
        while (next < sorted.size() && sorted[next] == sorted[next - 1] + 1) ++next;
        const auto group = static_cast<std::int32_t>(next - i);
        c_.exactReadAhead_ = group;
        TKXDBRecord* record = nullptr;
        try {
            // False: another session changed the table; the read of the
            // current record finds that out again.
            if (!c_.tableManager_->GetRecordBuffer(&c_, sorted[i], group > 1, group > 1 ? rdForward : rdNone, record))
                break;
        } catch (const EKXDBEngineError&) {
            // A record that cannot be read is reported when the walk gets
            // there.
            break;
        }
        c_.tableManager_->ReleaseRecordBuffer(record);
    }
    keyRunChanges_ = c_.tableManager_->GetDataChangeCount();
}

// ---------------------------------------------------------------------------
// Read-ahead
// ---------------------------------------------------------------------------

std::int32_t TKXDBIndexNavigator::ReadAheadRun(std::int32_t count, bool forward) const {
    std::int32_t result = 1;
    if (c_.pageBuffer_ != nullptr && c_.pageSlot_ >= 1 && c_.pageSlot_ <= c_.pageBuffer_->GetKeyCount()) {
        // Entries whose record numbers follow each other physically.
        const std::int32_t keys = c_.pageBuffer_->GetKeyCount();
        std::int32_t slot = c_.pageSlot_;
        auto reference = [this](std::int32_t s) {
            return static_cast<std::int64_t>(c_.pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(s)));
        };
        while (result < count) {
            const std::int32_t next = forward ? slot + 1 : slot - 1;
            if (next < 1 || next > keys) break;
            if (reference(next) != reference(slot) + (forward ? 1 : -1)) break;
            slot = next;
            ++result;
        }
    }
    return result;
}

}  // namespace kxdb
