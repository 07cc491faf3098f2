#pragma once
// TKXDBResultSorter: puts the rows of a SELECT result in the order of the
// result table's active index before they are written, so that the table
// is filled in one pass in key order instead of row by row at random places.
//
// Invariants:
//   1. The order is the index's own: every row's key is built by the
//      cursor (BuildKey) and keys are compared by the cursor (CompareKeys),
//      so collation, case and the place of NULL are exactly the index's.
//   2. The sort is stable: rows with equal keys come out in the order they
//      were added (the order the walk produced them).
//   3. Memory stays within the budget (at least one row is always held):
//      past it, the rows held so far are sorted and written as a run to one
//      temporary file of the process's temporary directory; the runs are
//      merged at the end, in several passes when too many runs would have to
//      be read at once. The file is removed with the sorter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/os_services.h"

namespace kxdb {

class TKXDBCursor;

class TKXDBResultSorter {
public:
    // REQUIRES: the cursor's active index is the order wanted.
    TKXDBResultSorter(TKXDBCursor& cursor, std::size_t memoryBudget);
    ~TKXDBResultSorter();
    TKXDBResultSorter(const TKXDBResultSorter&) = delete;
    TKXDBResultSorter& operator=(const TKXDBResultSorter&) = delete;

    // Takes a copy of a record of the cursor's layout.
    void Add(const std::uint8_t* row);
    // Hands every row over in order; emit answers false to stop early.
    void Emit(const std::function<bool(std::uint8_t* row)>& emit);
    std::size_t RowCount() const { return rows_; }
    // Runs written to the temporary file so far (0 while all rows fit).
    std::size_t RunCount() const { return runsWritten_; }

private:
    // A held row: the first sixteen bytes of its key as two numbers (in key
    // order when keys compare as bytes, otherwise 0) and where its entry
    // starts.
    struct Held {
        std::uint64_t prefix[2] = {0, 0};
        std::size_t at = 0;
    };
    struct Run {
        std::int64_t offset = 0;
        std::size_t count = 0;
    };
    int Compare(const std::uint8_t* a, const std::uint8_t* b) const;
    Held HeldEntry(std::size_t at) const;
    void SortHeld();
    void OpenFile();
    void WriteAt(std::int64_t offset, const void* data, std::size_t size);
    // Merges the runs into emit (entries, key first); false when stopped.
    bool Merge(const std::vector<Run>& runs, const std::function<bool(const std::uint8_t* entry)>& emit);
    void SpillHeld();

    TKXDBCursor& cursor_;
    std::size_t budget_;
    std::size_t keySize_;
    std::size_t rowSize_;
    std::size_t entrySize_;
    std::vector<std::uint8_t> held_;
    bool bytewise_;
    std::vector<Held> order_;
    std::vector<Run> runs_;
    std::size_t rows_ = 0;
    std::size_t runsWritten_ = 0;
    TKXDBOSHandle file_{};
    bool fileOpen_ = false;
    std::string path_;
    std::int64_t fileEnd_ = 0;
};

}  // namespace kxdb
