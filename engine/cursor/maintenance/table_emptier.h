#pragma once
// Emptying a table: every record, key and BLOB goes, the files are cut back
// to their headers; the text-index parameters (kept in index pages) are
// written again. A closed cursor works on its table opened for this
// operation only; an open cursor stands before the first record afterwards.

namespace kxdb {

class TKXDBCursor;

class TKXDBTableEmptier {
public:
    explicit TKXDBTableEmptier(TKXDBCursor& cursor) : cursor_(cursor) {}

    // The local part of TKXDBCursor::EmptyTable, after its preconditions.
    void Empty();

private:
    void EmptyOpenTable();

    TKXDBCursor& cursor_;
};

}  // namespace kxdb
