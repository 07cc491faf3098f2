// Navigation modes of a cursor. Every move of a local cursor works in one of
// three modes, chosen from the cursor's state at the start of the move:
//
//   1. record-number order (active index 255): the set bits of the visible
//      records, slot by slot in the data file (TKXDBRecordOrderNavigator);
//   2. the filtered key list (index order with record sets and a key list
//      built for the active index): the sorted key list, each entry sought
//      in the index (TKXDBKeyListNavigator);
//   3. the index walk (any other index order): the leaf chain of the active
//      index, within the range and, with record sets, over the visible
//      records only (TKXDBIndexNavigator).
//
// Invariants:
//   1. A navigator holds no position of its own: the position (page copy,
//      slot, ordinal, record number, key-list entry, Bof and Eof) stays in
//      the cursor, so a change of mode between two moves needs no hand-over.
//   2. One virtual call per move; the steps inside a move (the leaf walk)
//      are plain calls of the navigator.
//   3. A navigator is driven by its cursor only; the cursor checks for
//      visible records (GetRecordCount) where a move did so before.
#pragma once

#include <cstdint>

#include "engine/storage/files/buffer_cache.h"

namespace kxdb {

class TKXDBCursor;

class TKXDBNavigator {
public:
    virtual ~TKXDBNavigator() = default;

    // Onto the first or last visible record.
    // REQUIRES: the cursor has visible records.
    virtual void First() = 0;
    virtual void Last() = 0;
    // n visible records forward (n > 0) or back (n < 0); an end reached
    // stops on the first or last one with Bof or Eof. REQUIRES: n != 0.
    virtual void Step(std::int32_t n) = 0;
    // Onto the record with logical number n (Eof or Bof beyond the ends).
    virtual void GotoOrdinal(std::int32_t n) = 0;
    // Finds the current record again; wasEmpty: the cursor stood at both
    // ends before (records may have appeared).
    virtual void Reposition(bool wasEmpty) = 0;
    // Onto the record whose image is given (another cursor's current
    // record on the same table); KXDB_RECNOTFOUND when there is none.
    virtual void SetToRecordOf(const std::uint8_t* record) = 0;
    // The record test of the mode for the current record buffer, and the
    // removal of a record that failed it from the visible records.
    virtual bool CurrentRecordPasses() = 0;
    virtual void TakeOutCurrent(bool back) = 0;
    // Fetches the records ahead of the position into the data cache (index
    // order only). REQUIRES: inside a read bracket.
    virtual void FetchKeyRun(TKXDBReadDirection direction) { (void)direction; }
    // Records the data cache may read at once from the current one (at
    // most count, at least 1).
    virtual std::int32_t ReadAheadRun(std::int32_t count, bool forward) const = 0;
};

}  // namespace kxdb
