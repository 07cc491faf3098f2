// Record-number order: moves over the set bits of the visible records.
#include "engine/cursor/navigation/record_order_navigator.h"

#include <algorithm>
#include <vector>

#include "engine/cursor/cursor.h"

namespace kxdb {

namespace {

// Records per leaf of the sparse bitmap (TKXDBSparseBitmap::LeafBits).
constexpr std::uint32_t kLeafRecords = 256;

}  // namespace

void TKXDBRecordOrderNavigator::First() {
    runFirst_ = runLast_ = 0;
    runsLost_ = false;
    c_.bof_ = c_.eof_ = false;
    c_.position_ = 0;
    std::uint32_t n = 0;
    if (c_.visibleRecords_.FindNext(n))
        c_.recordNumber_ = static_cast<std::int32_t>(n);
    else
        c_.SetEmpty();
}

void TKXDBRecordOrderNavigator::Last() {
    c_.bof_ = c_.eof_ = false;
    c_.position_ = 0;
    std::uint32_t n = c_.visibleRecords_.Size() + 1;
    if (c_.visibleRecords_.FindPrior(n))
        c_.recordNumber_ = static_cast<std::int32_t>(n);
    else
        c_.SetEmpty();
}

void TKXDBRecordOrderNavigator::Step(std::int32_t n) {
    if (c_.GetRecordCount() == 0) {
        c_.SetEmpty();
        return;
    }
    std::uint32_t r = c_.recordNumber_ > 0 ? static_cast<std::uint32_t>(c_.recordNumber_) : 0;
    std::uint32_t counter = 0;
    if (n == 1 && r < c_.visibleRecords_.Size()) {
        // The next visible record mostly lies among the 256 records of
        // this one: found in their bits without a walk down the bitmap.
        if (const TKXDBBitmap* leaf = c_.visibleRecords_.LeafBits(r + 1)) {
            const std::uint32_t base = r / kLeafRecords * kLeafRecords;
            std::uint32_t bit = r - base;
            if (leaf->FindNextSet(bit)) {
                c_.recordNumber_ = static_cast<std::int32_t>(base + bit);
                return;
            }
        }
    }
    if (n > 0) {
        if (!c_.visibleRecords_.FindNextNth(r, counter, static_cast<std::uint32_t>(n))) {
            if (counter > 0) c_.recordNumber_ = static_cast<std::int32_t>(r);
            c_.eof_ = true;
            c_.bof_ = false;
            return;
        }
    } else {
        if (r == 0) r = c_.visibleRecords_.Size() + 1;
        const auto back = static_cast<std::uint32_t>(-static_cast<std::int64_t>(n));
        if (!c_.visibleRecords_.FindPriorNth(r, counter, back)) {
            if (counter > 0) c_.recordNumber_ = static_cast<std::int32_t>(r);
            c_.bof_ = true;
            c_.eof_ = false;
            return;
        }
    }
    c_.recordNumber_ = static_cast<std::int32_t>(r);
}

void TKXDBRecordOrderNavigator::GotoOrdinal(std::int32_t n) {
    if (c_.GetRecordCount() == 0) {
        c_.SetEmpty();
        return;
    }
    c_.bof_ = c_.eof_ = false;
    c_.position_ = 0;
    std::uint32_t r = 0;
    std::uint32_t counter = 0;
    if (!c_.visibleRecords_.FindNextNth(r, counter, static_cast<std::uint32_t>(n))) {
        if (counter == 0) {
            c_.SetEmpty();
            return;
        }
        c_.eof_ = true;
    }
    c_.recordNumber_ = static_cast<std::int32_t>(r);
}

void TKXDBRecordOrderNavigator::RepositionRecordOrder() {
    TKXDBSparseBitmap& visible = c_.visibleRecords_;
    const std::uint32_t size = visible.Size();
    const std::uint32_t r = c_.recordNumber_ > 0 ? std::min(static_cast<std::uint32_t>(c_.recordNumber_), size + 1) : 0;
    if (r >= 1 && r <= size && visible.GetBit(r)) {
        c_.recordNumber_ = static_cast<std::int32_t>(r);
        return;
    }
    std::uint32_t n = r > 0 ? r - 1 : 0;
    if (visible.FindNext(n)) {
        c_.recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    n = std::min(std::max<std::uint32_t>(r, 1), size + 1);
    if (visible.FindPrior(n)) {
        c_.recordNumber_ = static_cast<std::int32_t>(n);
        return;
    }
    c_.SetEmpty();
}

void TKXDBRecordOrderNavigator::Reposition(bool wasEmpty) {
    c_.position_ = 0;
    if (c_.GetRecordCount() == 0) {
        c_.SetEmpty();
    } else if (wasEmpty) {
        // Records appeared: the cursor stands before the first one.
        c_.MoveToFirst();
        if (!(c_.bof_ && c_.eof_)) c_.bof_ = true;
    } else {
        RepositionRecordOrder();
    }
}

void TKXDBRecordOrderNavigator::GotoRecordNumber(std::int32_t n) {
    c_.bof_ = c_.eof_ = false;
    c_.position_ = 0;
    const auto slots = static_cast<std::int64_t>(c_.visibleRecords_.Size());
    c_.recordNumber_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(slots, 1)));
    RepositionRecordOrder();
}

void TKXDBRecordOrderNavigator::SetToRecordOf(const std::uint8_t* record) {
    // The same physical record.
    const std::int32_t n = TKXDBCursor::GetRecordNumber(record);
    if (n < 1 || static_cast<std::uint32_t>(n) > c_.tableManager_->GetRecordSlotCount() ||
        !c_.visibleRecords_.GetBit(static_cast<std::uint32_t>(n)))
        RaiseError(KXDB_RECNOTFOUND, c_.ErrorItems());
    c_.recordNumber_ = n;
    c_.position_ = 0;
    c_.bof_ = c_.eof_ = false;
    c_.ReadCurrentRecord(rdNone);
    c_.SkipToVisible(rdNone);
    if (TKXDBCursor::GetRecordStatus(c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data()) == KXDB_RECORD_DELETED)
        RaiseError(KXDB_RECNOTFOUND, c_.ErrorItems());
}

bool TKXDBRecordOrderNavigator::CurrentRecordPasses() {
    const std::uint8_t* data = c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data();
    return c_.recordNumber_ > 0 && TKXDBCursor::GetRecordStatus(data) != KXDB_RECORD_DELETED;
}

void TKXDBRecordOrderNavigator::TakeOutCurrent(bool /*back*/) {
    if (c_.recordNumber_ > 0) c_.visibleRecords_.ClearBit(static_cast<std::uint32_t>(c_.recordNumber_));
}

void TKXDBRecordOrderNavigator::FetchKeyRun(TKXDBReadDirection direction) {
    // Records read together at most at a time (as the index walk's kept runs).
    constexpr std::size_t kRunLength = 256;
    if (direction != rdForward || c_.tableManager_ == nullptr || c_.IsRemote() || c_.recordNumber_ < 1) return;
    // Only inside a read bracket: its end gives the read lock back.
    if (c_.readDepth_ == 0 && !c_.exclusive_ && !c_.lockFree_) return;
    if (!c_.KeyRunReadsTogether()) return;
    TKXDBDataFile& file = c_.tableManager_->DataFile();
    const auto first = static_cast<std::uint32_t>(c_.recordNumber_);
    if (first > runFirst_ && first <= runLast_) runsLost_ = true;
    if (runsLost_ || file.FindCachedBuffer(first) != nullptr) return;
    // The change check first, as the index walk's runs do (a change found:
    // the read of the current record starts again).
    if (!c_.exclusive_ && !c_.lockFree_ && !c_.tableManager_->StrictChangeDetection() && c_.ReadLock()) return;
    std::vector<std::uint32_t> records{first};
    records.reserve(kRunLength);
    for (std::uint32_t r = first; records.size() < kRunLength && c_.visibleRecords_.FindNext(r);)
        if (file.FindCachedBuffer(r) == nullptr) records.push_back(r);
    // Records that mostly follow each other are the cache's: its read ahead
    // takes them in one read.
    if (records.back() - first + 1 <= 2 * records.size()) return;
    runFirst_ = first;
    runLast_ = records.back();
    c_.ReadKeyRunTogether(records);
}

std::int32_t TKXDBRecordOrderNavigator::ReadAheadRun(std::int32_t count, bool forward) const {
    // Runs of visible records, crossing gaps of at most count / 4 while at
    // least half of the run's records are visible ones. The records of a
    // sparse filter lie far apart: a run across their gaps would read the
    // file nearly whole and push the visible records out of the cache.
    const std::int64_t gapLimit = count / 4;
    const std::int64_t size = c_.visibleRecords_.Size();
    std::int64_t r = c_.recordNumber_;
    std::int64_t gap = 0;
    std::int32_t result = 1;
    std::int32_t visible = 1;
    while (result < count) {
        r += forward ? 1 : -1;
        if (r < 1 || r > size) break;
        if (c_.visibleRecords_.GetBit(static_cast<std::uint32_t>(r))) {
            if (result + gap + 1 > 2 * static_cast<std::int64_t>(visible + 1)) break;
            result += static_cast<std::int32_t>(gap) + 1;
            ++visible;
            gap = 0;
        } else if (++gap > gapLimit) {
            break;
        }
    }
    return std::min(result, count);
}

}  // namespace kxdb
