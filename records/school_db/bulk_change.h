#pragma once
// Bulk changes of the school tables (an UPDATE or DELETE over many rows, or
// several such statements that belong together) are all-or-nothing: they run
// inside one transaction of the database the query names, which is rolled
// back when any statement fails. Without it, a statement commits its rows in
// intervals, so a failure after the first interval (a record locked on
// another computer, say) would leave part of the rows changed.
//
//   TBulkTransaction transaction(query);   // before the first statement
//   ... query.ExecSQL() ...
//   transaction.Commit();                  // after the last one
//
// Leaving the scope without Commit rolls back.
#include <QString>
#include <functional>
#include <string>

namespace kxdb {
class TKXDBDatabase;
class TKXDBDBDataSet;
class TKXDBSession;
}  // namespace kxdb

namespace kx {

class TBulkTransaction {
public:
    // The transaction runs on the database of that name in that session
    // (empty session name: the default session); both as the query has them.
    TBulkTransaction(const std::string& sessionName, const std::string& databaseName);
    explicit TBulkTransaction(const kxdb::TKXDBDBDataSet& query);
    ~TBulkTransaction();
    TBulkTransaction(const TBulkTransaction&) = delete;
    TBulkTransaction& operator=(const TBulkTransaction&) = delete;

    void Commit();

private:
    kxdb::TKXDBSession* session_ = nullptr;
    kxdb::TKXDBDatabase* database_ = nullptr;
    bool done_ = false;
};

// The sentence every failure message of a bulk change ends with.
QString NothingChangedSentence();

}  // namespace kx
