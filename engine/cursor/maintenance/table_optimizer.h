#pragma once
// Optimising a table: every record is read in the order of a chosen index
// and appended to a new table with the same definition, so that the new data
// file holds the records physically in that order without deleted slots,
// the index pages are rebuilt densely and the BLOB blocks are packed.
//
// Steps of Run:
//   1. the table is opened on the cursor in the chosen order;
//   2. a work table with the same definition (fields, indexes, text-index
//      parameters, locale, versions, encryption, block and page sizes) is
//      created beside it in the table's own folder under a free name, so
//      the final renames stay on one file system;
//   3. every record is copied in index order (RecordIDs kept, NULL staying
//      NULL, BLOB contents copied whole, constraints not checked again),
//      then the counters (last auto-increment value, last RecordID);
//   4. both tables are closed and the work table's files are swapped in
//      (TKXDBCursor::RewriteSwapIn), the old ones kept under the backup
//      extensions unless noBackup.
// A failure at any step, the swap's last rename included, leaves the old
// table whole; the work table is removed.
//
// The copy needs cursors on both tables (key order, record layout, BLOB
// handles, appends with their index updates), so the class lives beside the
// cursor; it reaches the cursor as its friend.
#include <cstdint>
#include <string>

namespace kxdb {

class TKXDBCursor;

class TKXDBTableOptimizer {
public:
    explicit TKXDBTableOptimizer(TKXDBCursor& cursor) : c_(cursor) {}

    // REQUIRES: the cursor is closed, exclusive, not read-only, local, and
    // the checks of OptimizeTable passed. indexName: the order (empty: the
    // primary index; KXDB_INVALIDINDEXNAME for an unknown name). Returns the
    // number of records copied; progress through the cursor's OnProgress.
    std::int32_t Run(const std::string& indexName, bool noBackup);

private:
    TKXDBCursor& c_;
};

}  // namespace kxdb
