// The filtered key list: moves between the entries of the sorted list.
#include "engine/cursor/navigation/key_list_navigator.h"

#include "engine/cursor/cursor.h"

namespace kxdb {

// The list must hold an entry, as front() needs one. Position and end flags change only after the
// seek has found the key.
void TKXDBKeyListNavigator::First() {
    if (c_.SeekKeyListEntry(c_.keyList_.front().Key.data())) {
        c_.bof_ = c_.eof_ = false;
        c_.keyListPos_ = 0;
    } else {
        c_.SetEmpty();
    }
}

void TKXDBKeyListNavigator::Last() {
    if (c_.SeekKeyListEntry(c_.keyList_.back().Key.data())) {
        c_.bof_ = c_.eof_ = false;
        c_.keyListPos_ = static_cast<std::int32_t>(c_.keyList_.size()) - 1;
    } else {
        c_.SetEmpty();
    }
}

void TKXDBKeyListNavigator::Step(std::int32_t n) {
    const auto count = static_cast<std::int64_t>(c_.keyList_.size());
    // Summed in 64 bits, so a large n cannot overflow before it is clamped. With 10 entries,
    // position 7 and n = 5 give 12, cut to 9 with Eof; n = 2 reaches 9 without Eof.
    std::int64_t target = static_cast<std::int64_t>(c_.keyListPos_) + n;
    bool atBof = false;
    bool atEof = false;
    if (target < 0) {
        target = 0;
        atBof = true;
    } else if (target > count - 1) {
        target = count - 1;
        atEof = true;
    }
    if (c_.SeekKeyListEntry(c_.keyList_[static_cast<std::size_t>(target)].Key.data())) {
        c_.keyListPos_ = static_cast<std::int32_t>(target);
        c_.bof_ = atBof;
        c_.eof_ = atEof;
    } else {
        c_.SetEmpty();
    }
}

void TKXDBKeyListNavigator::GotoOrdinal(std::int32_t n) {
    std::size_t lo = 0;
    std::size_t hi = c_.keyList_.size();
    // Relies on ordinals ascending along the list. With 5 entries the first probe is 2; an ordinal
    // too small there makes the next probe 4.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (!c_.SeekKeyListEntry(c_.keyList_[mid].Key.data())) {
            c_.SetEmpty();
            return;
        }
        c_.keyListPos_ = static_cast<std::int32_t>(mid);
        // Asked of the cursor itself, so each probe has to move it first.
        const std::int32_t logical = c_.LogicalRecNo();
        if (logical == n) return;
        if (logical < n)
            lo = mid + 1;
        else
            hi = mid;
    }
}

}  // namespace kxdb
