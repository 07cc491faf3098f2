// Index order: the walk along the leaf chain of the active index's tree.
//
// The position is a detached copy of the current leaf (the cursor's
// PageBuffer), the entry's slot on it (PageSlot) and the entry's ordinal in
// the whole index (Position). First and last entry, and the entry with a
// given ordinal, are found by descent from the root; moves step along the
// leaves with the tree's iterator, within the range and (with record sets)
// over the visible records only. A page fetch that asks for a restart
// (another session changed the table) repeats the whole move; a move by n
// repeats it from the current record's key. A walk that keeps restarting
// although nothing changes any more meets a damaged index (8965).
//
// The filtered key list (TKXDBKeyListNavigator) is index order too: it
// shares the repositioning, the record test and the read-ahead of this
// walk and replaces only the moves.
#pragma once

#include "engine/cursor/navigation/navigator.h"

namespace kxdb {

class TKXDBIndexNavigator : public TKXDBNavigator {
public:
    explicit TKXDBIndexNavigator(TKXDBCursor& cursor) : c_(cursor) {}
    TKXDBIndexNavigator(const TKXDBIndexNavigator&) = delete;
    TKXDBIndexNavigator& operator=(const TKXDBIndexNavigator&) = delete;

    void First() override;
    void Last() override;
    void Step(std::int32_t n) override;
    void GotoOrdinal(std::int32_t n) override;
    void Reposition(bool wasEmpty) override;
    void SetToRecordOf(const std::uint8_t* record) override;
    bool CurrentRecordPasses() override;
    void TakeOutCurrent(bool back) override;
    // The records of the keys ahead of the position (in the walk's own
    // mode, across a few leaves) are fetched into the data cache under one
    // read lock, so that the steps over them read no file and take no lock.
    // REQUIRES: inside a read bracket.
    void FetchKeyRun(TKXDBReadDirection direction) override;
    // Entries from the position on the current leaf whose record numbers
    // follow each other physically.
    std::int32_t ReadAheadRun(std::int32_t count, bool forward) const override;

    // Onto the key of the record in the current record buffer (the same
    // record when it still has that key, else the next key).
    void RepositionIndex();
    // A move by n from the position may step onto another leaf (the next
    // entry it may stop at is not on the current one).
    bool MayLeaveLeaf(std::int32_t n) const;
    // The cursor closed: the last key run is forgotten.
    void ForgetKeyRun() { keyRunPage_ = 0; }
    // Whether a step that stays on the leaf the cursor copied last keeps
    // that copy while the index file is unchanged (on unless switched off:
    // tests compare it with a copy at every step).
    static void SetTakeWalkKeepsCopies(bool on);
    static bool TakeWalkKeepsCopies();

protected:
    // The tree's iterator on a leaf entry with the entry's ordinal. The
    // steps report a fetch that asked for a restart through restart.
    struct LeafWalk;
    bool StepEntry(LeafWalk& walk, bool forward, bool& restart);
    // One step of the navigation mode: the next (prior) entry that lies in
    // the range and, with record sets, is visible. A step that fails on the
    // range bound has already moved onto the entry beyond it.
    bool StepInMode(LeafWalk& walk, bool forward, bool& restart);
    // The walk's entry lies in the range and its record is visible.
    bool WalkEntryValid(const LeafWalk& walk) const;
    // Descent to the first (last) entry in the range; false: no such entry
    // (or restart).
    bool DescendToEdge(LeafWalk& walk, bool last, bool& restart);
    bool DescendToOrdinal(LeafWalk& walk, std::int32_t ordinal, bool& restart);
    // The cursor's page copy, slot and position take the walk's entry.
    void TakeWalk(LeafWalk& walk);
    bool MoveToEdge(bool last);
    // Part of MoveToEdge: the edge of an index that is one leaf, taken from
    // the cursor's current copy of it. False: the descent is needed.
    bool EdgeOfCopiedRoot(bool last);
    bool MoveByIndex(std::int32_t n, bool& restart);
    // A step by one onto an entry of the current leaf, done on the cursor's
    // copy of it alone (the copy is still what the leaf holds). False: the
    // step needs the walk.
    bool StepOnCopiedLeaf(std::int32_t n);
    // Part of StepOnCopiedLeaf: a step past the last entry of the index that
    // way, which leaves the cursor where it is, at that end.
    bool StopAtIndexEnd(std::int32_t n);

    TKXDBCursor& c_;

private:
    // The last run of keys fetched by FetchKeyRun: leaf page, slots and the
    // data change counter it was fetched at.
    std::uint32_t keyRunPage_ = 0;
    std::int32_t keyRunFirst_ = 0;
    std::int32_t keyRunLast_ = 0;
    std::uint32_t keyRunChanges_ = 0;
};

}  // namespace kxdb
