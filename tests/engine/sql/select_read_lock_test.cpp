// A SELECT reads its tables' latest state: rows that another session wrote
// after the statement was prepared are found when it runs. The read lock it
// takes for that is given back when the statement ends (the other session
// writes again at once), whether the lock stays until the filters and a
// short walk are done or is taken anew for each read, and whether the
// tables' first rows are read at the prepare or at the run; all ways give
// the same rows. The look-ups of a UNION over one table run under one read
// lock of it, which a partner that reads more gives back first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_read_lock_test {

class SelectReadLock : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 200; ++i) rows.push_back({I(i), S("Name " + std::to_string(i % 7))});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}}, rows, {IndexSpec("ById", {1}, true)});
        FastLocks(*session);
        other_ = OpenSecondSession();
        FastLocks(other_->SessionManager());
    }

    void TearDown() override {
        TKXDBQueryManager::HeldReadUntilFiltersByDefault() = true;
        TKXDBQueryManager::FirstRowsAtRunByDefault() = true;
        TKXDBQueryManager::PartnersReadUnderOneLockByDefault() = true;
        SqlExecFixture::TearDown();
    }

    // Refused locks fail after one quick retry instead of waiting.
    static void FastLocks(TKXDBSessionManager& s) {
        s.SetLockRetryCount(1);
        s.SetLockWaitTime(1);
    }

    static bool ReadLocked(TKXDBStatementManager& s) {
        TKXDBTableLockManager* slot = s.QueryManager->FirstSourceTable()->Cursor->TableManager()->Locks().Slot();
        return slot != nullptr && slot->ReadLocked();
    }

    static TKXDBTableLockManager* Slot(TKXDBStatementManager& s) {
        return s.QueryManager->FirstSourceTable()->Cursor->TableManager()->Locks().Slot();
    }

    TKXDBDatabaseManager* other_ = nullptr;
};

struct ReadCase {
    const char* what;
    const char* sql;
    std::vector<std::string> rows;
};

TEST_F(SelectReadLock, RowsWrittenAfterThePrepareAreFoundAndTheLockGoesBack) {
    const ReadCase cases[] = {
        {"one row by a unique key", "SELECT id, n FROM t WHERE id = 201", {"201|Neu"}},
        {"no row by a unique key", "SELECT id, n FROM t WHERE id = 202", {}},
        {"rows by a key range",
         "SELECT id FROM t WHERE id >= 195 ORDER BY id",
         {"195", "196", "197", "198", "199", "200", "201"}},
        {"rows by a scan", "SELECT id FROM t WHERE n = 'Neu'", {"201"}},
        {"union of one-row statements", "SELECT id, n FROM t WHERE id = 201 UNION SELECT id, n FROM t WHERE id = 5",
         {"201|Neu", "5|Name 5"}},
        {"all rows in record order", "SELECT COUNT(*) FROM t", {"201"}},
        {"a join of two tables",
         "SELECT a.id, b.n FROM t a INNER JOIN t b ON b.id = a.id WHERE a.id >= 200 ORDER BY a.id",
         {"200|Name 4", "201|Neu"}},
        {"a sub-query", "SELECT id FROM t WHERE id IN (SELECT id FROM t WHERE n = 'Neu')", {"201"}},
    };
    for (const bool atRun : {true, false}) {
        for (const bool held : {true, false}) {
            TKXDBQueryManager::HeldReadUntilFiltersByDefault() = held;
            TKXDBQueryManager::FirstRowsAtRunByDefault() = atRun;
            for (const ReadCase& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (held ? ", lock held" : ", lock taken for each read") +
                             (atRun ? ", first rows read at the run" : ", first rows read at the prepare"));
                auto s = Parse(c.sql);
                s->QueryManager->PrepareSelect();
                ExecuteSql("INSERT INTO t (id, n) VALUES (201, 'Neu')", other_);
                const SelectResult result = RunSelect(*s);
                EXPECT_EQ(result.Rows, c.rows);
                EXPECT_FALSE(ReadLocked(*s));
                // The other session writes at once (its lock would be refused
                // while the statement held the read lock).
                EXPECT_NO_THROW(ExecuteSql("DELETE FROM t WHERE id = 201", other_));
                // Run again, the statement sees the row gone.
                const SelectResult again = RunSelect(*s);
                for (const std::string& row : again.Rows) EXPECT_EQ(row.find("201"), std::string::npos) << row;
                EXPECT_FALSE(ReadLocked(*s));
            }
        }
    }
}

struct PartnersCase {
    const char* what;
    const char* sql;
    std::vector<std::string> rows;
    // Read locks of t the run takes at most with the partners' look-ups
    // under one lock (0: no bound, a partner reads more).
    std::uint64_t mostLocks;
};

TEST_F(SelectReadLock, TheLookUpsOfAUnionRunUnderOneLockThatGoesBackAfterThem) {
    const PartnersCase cases[] = {
        {"five look-ups",
         "SELECT id, n FROM t WHERE id = 201 UNION SELECT id, n FROM t WHERE id = 5 UNION SELECT id, n FROM t WHERE id "
         "= 6 UNION SELECT id, n FROM t WHERE id = 7 UNION SELECT id, n FROM t WHERE id = 5",
         {"5|Name 5", "6|Name 6", "7|Name 0", "201|Neu"},
         2},
        {"look-ups and a short range",
         "SELECT id FROM t WHERE id = 201 UNION ALL SELECT id FROM t WHERE id = 3 UNION ALL SELECT id FROM t WHERE id "
         "BETWEEN 198 AND 200",
         {"201", "3", "198", "199", "200"},
         2},
        {"a partner that walks the table",
         "SELECT id FROM t WHERE id = 4 UNION SELECT id FROM t WHERE n = 'Neu' UNION SELECT id FROM t WHERE id = 9",
         {"4", "9", "201"},
         0},
        {"a partner with a sub-query",
         "SELECT id FROM t WHERE id = 4 UNION SELECT id FROM t WHERE id IN (SELECT id FROM t WHERE n = 'Neu') UNION "
         "SELECT id FROM t WHERE id = 9",
         {"4", "9", "201"},
         0},
        {"intersect and except of look-ups",
         "SELECT id FROM t WHERE id = 201 INTERSECT SELECT id FROM t WHERE id = 201 EXCEPT SELECT id FROM t WHERE id = "
         "5",
         {"201"},
         2},
        {"look-ups in an IN sub-query",
         "SELECT id FROM t WHERE id IN (SELECT id FROM t WHERE id = 201 UNION SELECT id FROM t WHERE id = 8 UNION "
         "SELECT id FROM t WHERE id = 9) ORDER BY id",
         {"8", "9", "201"},
         0},
    };
    for (const bool oneLock : {true, false}) {
        TKXDBQueryManager::PartnersReadUnderOneLockByDefault() = oneLock;
        for (const PartnersCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (oneLock ? ", one lock for the look-ups" : ", a lock for each"));
            auto s = Parse(c.sql);
            s->QueryManager->PrepareSelect();
            ExecuteSql("INSERT INTO t (id, n) VALUES (201, 'Neu')", other_);
            const std::uint64_t before = Slot(*s)->ReadLocksTaken();
            const SelectResult result = RunSelect(*s);
            const std::uint64_t taken = Slot(*s)->ReadLocksTaken() - before;
            std::vector<std::string> rows = result.Rows;
            std::vector<std::string> expected = c.rows;
            if (std::string(c.sql).find("ORDER BY") == std::string::npos) {
                std::sort(rows.begin(), rows.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(rows, expected);
            if (c.mostLocks != 0) {
                if (oneLock) {
                    EXPECT_LE(taken, c.mostLocks);
                } else {
                    EXPECT_GT(taken, c.mostLocks);
                }
            }
            EXPECT_FALSE(ReadLocked(*s));
            EXPECT_NO_THROW(ExecuteSql("DELETE FROM t WHERE id = 201", other_));
            const SelectResult again = RunSelect(*s);
            for (const std::string& row : again.Rows) EXPECT_EQ(row.find("201"), std::string::npos) << row;
            EXPECT_FALSE(ReadLocked(*s));
        }
    }
}

}  // namespace select_read_lock_test
}  // namespace
