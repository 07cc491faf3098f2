// Key ranges of a cursor: SetRange, ResetRange, ClearRange, the range's
// first and last ordinals (CalcRangeBounds) and their recomputation after
// changes (RecalcRangeAndFilters, RangeAfterWrite, RangeAfterDelete).
//
// A range limits the cursor to the keys of its active index between
// RangeStartKey and RangeEndKey, both inclusive. The bounds are full keys of
// the active index: a bound given for fewer key fields (or for a non-unique
// index, whose keys end in the RecordID) is completed with the lowest
// (start) or highest (end) key bytes, so that the range covers every key
// with that prefix. A bound that is not given at all leaves that side open:
// the range then runs from the lowest or to the highest key of the index.
// Reversed bounds, or bounds between two adjacent keys, make an empty range;
// no error is raised for them.
//
// RangeStart and RangeEnd are the ordinals (1-based positions in the index)
// of the first and last key within the range. They come from two descents
// that add up the subtree counts of the interior pages, without visiting the
// keys of the range. 0 in either means that no key lies within the range; a
// range between two adjacent keys ends with RangeEnd = RangeStart - 1.
// Without a range, in record-number order and while the cursor navigates by
// record sets they are 1 and the table's record count.
#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

void TKXDBCursor::StoreRangeStart(const std::uint8_t* key) {
    // The other bound reads as zero until it is stored too.
    SettleRangeKeys();
    rangeStartKey_.fill(0);
    if (key != nullptr) std::memcpy(rangeStartKey_.data(), key, std::min<std::size_t>(keySize_, KXDB_KEY_BUFFER_SIZE));
}

void TKXDBCursor::StoreRangeEnd(const std::uint8_t* key) {
    SettleRangeKeys();
    rangeEndKey_.fill(0);
    if (key != nullptr) std::memcpy(rangeEndKey_.data(), key, std::min<std::size_t>(keySize_, KXDB_KEY_BUFFER_SIZE));
}

void TKXDBCursor::BuildRangeBound(bool keysBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool high,
                                  std::uint8_t* key) {
    std::memset(key, 0, KXDB_KEY_BUFFER_SIZE);
    if (recordOrKey == nullptr) {
        // An open side: the lowest or highest key of the whole index.
        FillKeyBound(key, 0, high);
        return;
    }
    if (keysBuilt)
        std::memcpy(key, recordOrKey, keySize_);
    else
        BuildKey(recordOrKey, key);
    const std::uint8_t n = fieldCount == 0 || fieldCount > keyFieldCount_ ? keyFieldCount_ : fieldCount;
    if (n < keyFieldCount_ || !keyUnique_) FillKeyBound(key, PartialKeyLength(n, 0), high);
}

void TKXDBCursor::SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                           const std::uint8_t* end, std::uint8_t endFieldCount) {
    if (tableManager_ == nullptr) return;
    backend_->SetRange(keysBuilt, start, startFieldCount, end, endFieldCount);
}

void TKXDBCursor::LocalSetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                                const std::uint8_t* end, std::uint8_t endFieldCount) {
    BeginAccess();
    try {
        TKXDBKeyBuffer key{};
        BuildRangeBound(keysBuilt, start, startFieldCount, false, key.data());
        StoreRangeStart(key.data());
        BuildRangeBound(keysBuilt, end, endFieldCount, true, key.data());
        StoreRangeEnd(key.data());
        rangeActive_ = true;
        RecalcRangeAndFilters();
        Reposition();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TKXDBCursor::ResetRange() {
    if (tableManager_ == nullptr) return;
    backend_->ResetRange();
}

void TKXDBCursor::LocalResetRange() {
    BeginAccess();
    try {
        ClearRange();
        RecalcRangeAndFilters();
        Reposition();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TKXDBCursor::ClearRange() { backend_->ClearRange(); }

void TKXDBCursor::LocalClearRange() {
    rangeStartKey_.fill(0);
    rangeEndKey_.fill(0);
    rangeKeysUnset_ = false;
    rangeStart_ = 1;
    rangeEnd_ = tableManager_ != nullptr ? tableManager_->GetRecordCount() : 0;
    rangeActive_ = false;
}

// ---------------------------------------------------------------------------
// Ordinals
// ---------------------------------------------------------------------------

void TKXDBCursor::CalcRangeBounds() {
    if (tableManager_ == nullptr) return;
    if (activeIndex_ >= kIndexSlotCount || !rangeActive_ || useRecordSets_) {
        rangeStart_ = 1;
        rangeEnd_ = tableManager_->GetRecordCount();
        return;
    }
    if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), keySize_) > 0) {
        rangeStart_ = rangeEnd_ = 0;
        return;
    }
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        bool restart = false;
        std::int32_t start = 0;
        std::int32_t end = 0;
        if (!RangeOrdinal(rangeStartKey_.data(), false, start, restart) && restart) continue;
        if (!RangeOrdinal(rangeEndKey_.data(), true, end, restart) && restart) continue;
        rangeStart_ = start;
        // No key at or above the start bound: nothing lies within the range.
        rangeEnd_ = start == 0 ? 0 : end;
        return;
    }
}

// One descent for a bound. The start ordinal is the position of the first
// key not below the bound, the end ordinal that of the last key not above
// it; 0 when there is no such key. False when a page fetch asked for a
// restart (restart set) or the index is empty (ordinal 0).
bool TKXDBCursor::RangeOrdinal(const std::uint8_t* bound, bool endBound, std::int32_t& ordinal, bool& restart) {
    ordinal = 0;
    restart = false;
    TKXDBIndexTree tree = IndexTree();
    TKXDBIndexIterator it(tree);

    // Last entry not above the bound (0 when all are above).
    const auto lastNotAbove = [&](const TKXDBPage& p) {
        std::uint32_t lo = 1;
        std::uint32_t hi = p.GetKeyCount();
        std::uint32_t result = 0;
        while (lo <= hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (CompareKeys(p.GetKeyAddress(mid), bound, keySize_) <= 0) {
                result = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return result;
    };

    // Pages with children: the child whose keys start at or below the bound.
    std::uint32_t last = 0;
    const bool reached = it.Descend([&](const TKXDBPage& p) {
        last = lastNotAbove(p);
        return std::max<std::uint32_t>(last, 1);
    });
    if (!reached) {
        restart = it.Restarted();
        return false;
    }
    const std::uint32_t count = it.KeyCount();
    std::int64_t position = 0;
    if (endBound) {
        if (last >= 1) {
            it.SetSlot(last);
            position = it.Ordinal();
        } else {
            // Every key of this leaf is above the bound: the last key of the
            // previous leaf is the last one within it, if any.
            if (!it.PriorPage()) {
                restart = it.Restarted();
                return !restart;
            }
            if (CompareKeys(it.Key(), bound, keySize_) > 0) return true;
            position = it.Ordinal();
        }
    } else {
        // First entry not below the bound: the one after the last entry
        // below it.
        std::uint32_t first = last;
        if (first == 0 || CompareKeys(it.Page().GetKeyAddress(first), bound, keySize_) < 0) ++first;
        if (first <= count) {
            it.SetSlot(first);
            position = it.Ordinal();
        } else {
            // Every key of this leaf is below the bound: the first key of
            // the next leaf is the first one within it, if any.
            it.SetSlot(count);
            if (!it.NextPage()) {
                restart = it.Restarted();
                return !restart;
            }
            if (CompareKeys(it.Key(), bound, keySize_) < 0) return true;
            position = it.Ordinal();
        }
    }
    ordinal = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, INT32_MAX));
    return true;
}

// ---------------------------------------------------------------------------
// Recomputation after changes
// ---------------------------------------------------------------------------

void TKXDBCursor::RecalcRangeAndFilters() {
    if (recalcGuard_ || tableManager_ == nullptr) return;
    recalcGuard_ = true;
    try {
        // Record-number order and active filters navigate by record sets.
        UpdateFilterState();
        CalcRangeBounds();
        // A full rebuild never reuses what earlier builds cached.
        DropCachedNodeSets();
        if (useRecordSets_) {
            BuildAllRecordSets();
            CombineRecordSets();
            BuildKeyList();
        } else {
            filteredCount_ = 0;
            keyList_.clear();
            keyListPos_ = 0;
            ForgetVisibleRecords();
        }
    } catch (...) {
        recalcGuard_ = false;
        throw;
    }
    recalcGuard_ = false;
}

void TKXDBCursor::UpdateVisibleRecord(std::int32_t recordNo, bool visible) {
    // Not made yet: made from the records when needed.
    if (recordNo <= 0 || visibleRecordsPending_) return;
    const auto n = static_cast<std::uint32_t>(recordNo);
    if (n > visibleRecords_.Size()) visibleRecords_.SetSize(std::max(n, tableManager_->GetRecordSlotCount()));
    if (visible)
        visibleRecords_.SetBit(n);
    else
        visibleRecords_.ClearBit(n);
}

void TKXDBCursor::RangeAfterWrite(std::int32_t recordNo, const std::uint8_t* newRecord,
                                  const std::uint8_t* oldRecord) {
    if (tableManager_ == nullptr) return;
    CalcRangeBounds();
    FiltersAfterWrite(recordNo, newRecord, oldRecord);
}

void TKXDBCursor::RangeAfterDelete(std::int32_t recordNo, const std::uint8_t* record) {
    if (tableManager_ == nullptr) return;
    CalcRangeBounds();
    FiltersAfterDelete(recordNo, record);
}

}  // namespace kxdb
