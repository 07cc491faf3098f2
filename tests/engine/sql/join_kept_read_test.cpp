// The key look-ups of a SELECT's join keep the joined table's read lock over
// a run of look-ups instead of taking it (and looking at the table's header)
// for every look-up that reads the file. The rows are the same either way,
// including rows another session wrote after the prepare; the lock goes back
// when the walk ends, so the other session writes at once. A thread never
// waits for a lock while it keeps a read: a refused lock gives back every
// read the thread keeps before it waits, and a kept read goes back with the
// cursor's close or its destruction.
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
namespace join_kept_read_test {

constexpr int kRows = 1000;

class JoinKeptRead : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        // A small cache: most look-ups read the target's file.
        engine.SetMaxTableDataBufferSize(8192);
        engine.SetMaxTableIndexBufferSize(8192);
        std::vector<SqlRow> driving;
        std::vector<SqlRow> target;
        const std::string filler(180, 'x');
        for (int i = 1; i <= kRows; ++i) {
            driving.push_back({I(i), S("D" + std::to_string(i % 13))});
            // Every third driving row has no partner; the others have one.
            if (i % 3 != 0) target.push_back({I(i), S("T" + std::to_string(i % 11)), S(filler)});
        }
        MakeTable("d", {{"id", "I"}, {"g", "S20"}}, driving);
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"f", "S200"}}, target, {IndexSpec("ById", {1})});
        other_ = OpenSecondSession();
        other_->SessionManager().SetLockRetryCount(1);
        other_->SessionManager().SetLockWaitTime(1);
    }

    void TearDown() override {
        TKXDBQueryManager::KeepLookupReadsByDefault() = true;
        SqlExecFixture::TearDown();
    }

    static TKXDBTableLockManager* Slot(TKXDBCursor& c) { return c.TableManager()->Locks().Slot(); }

    // Look-ups through the index wherever it serves (the sizes here would
    // pick a hash table).
    std::unique_ptr<TKXDBStatementManager> ParseLookingUp(const std::string& sql) {
        auto s = Parse(sql);
        s->QueryManager->DuplicateKeyLookups = TKXDBQueryManager::DuplicateKeyLookup::Always;
        return s;
    }

    static TKXDBCursor& Target(TKXDBStatementManager& s) {
        for (TKXDBSourceTable* t : s.QueryManager->SourceTables)
            if (t->TableName == "t") return *t->Cursor;
        throw std::runtime_error("no table t");
    }

    TKXDBDatabaseManager* other_ = nullptr;
};

struct JoinCase {
    const char* what;
    const char* sql;
};

TEST_F(JoinKeptRead, LookUpsKeepOneLockPerRunGiveItBackAndFindTheSameRows) {
    const JoinCase cases[] = {
        {"inner join", "SELECT d.id, t.n FROM d INNER JOIN t ON t.id = d.id"},
        {"left outer join", "SELECT d.id, t.n FROM d LEFT OUTER JOIN t ON t.id = d.id"},
        {"join with GROUP BY", "SELECT d.g, COUNT(*), MIN(t.n) FROM d INNER JOIN t ON t.id = d.id GROUP BY d.g"},
        {"join with a WHERE on the driving table",
         "SELECT d.id, t.n FROM d INNER JOIN t ON t.id = d.id WHERE d.g = 'D5' ORDER BY d.id"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The path these counts are about.
            auto planned = ParseLookingUp(c.sql);
            planned->GeneratePlan = true;
            RunSelect(*planned);
            EXPECT_NE(PlanWords(*planned).find("looking up the key of each driving row"), std::string::npos)
                << PlanWords(*planned);
        }
        std::vector<std::string> rowsOf[2];
        std::uint64_t locksOf[2] = {0, 0};
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "reads kept" : "a lock for each look-up");
            TKXDBQueryManager::KeepLookupReadsByDefault() = keep;
            auto s = ParseLookingUp(c.sql);
            s->QueryManager->PrepareSelect();
            ExecuteSql("INSERT INTO t (id, n, f) VALUES (3, 'Neu', 'y')", other_);
            TKXDBCursor& target = Target(*s);
            const std::uint64_t before = Slot(target)->ReadLocksTaken();
            const SelectResult result = RunSelect(*s);
            locksOf[keep ? 0 : 1] = Slot(target)->ReadLocksTaken() - before;
            rowsOf[keep ? 0 : 1] = result.Rows;
            EXPECT_FALSE(Slot(target)->ReadLocked());
            EXPECT_FALSE(target.ReadsKept());
            EXPECT_EQ(KeptReadCount(), 0u);
            // The other session's write is refused while a read lock is
            // held: it goes through at once.
            EXPECT_NO_THROW(ExecuteSql("DELETE FROM t WHERE id = 3", other_));
        }
        // The row written after the prepare is found both ways.
        const bool joinedRowFound = std::any_of(rowsOf[0].begin(), rowsOf[0].end(),
                                                [](const std::string& r) { return r.find("Neu") != std::string::npos; });
        EXPECT_EQ(joinedRowFound, std::string(c.sql).find("'D5'") == std::string::npos) << c.sql;
        std::sort(rowsOf[0].begin(), rowsOf[0].end());
        std::sort(rowsOf[1].begin(), rowsOf[1].end());
        EXPECT_EQ(rowsOf[0], rowsOf[1]);
        EXPECT_FALSE(rowsOf[0].empty());
        // At most a lock for each run of 256 look-ups (and the walk's own
        // first one), against one for nearly every look-up that read.
        EXPECT_LE(locksOf[0], 3u + (kRows + 255) / 256);
        EXPECT_GT(locksOf[1], 4 * locksOf[0]) << locksOf[0] << " against " << locksOf[1];
    }
}

TEST_F(JoinKeptRead, AKeptReadGoesBackBeforeAWaitAndWithItsCursor) {
    engine.SetTableReadLockTimeout(0);
    engine.SetTableWriteLockTimeout(0);
    enum class Ending { Explicitly, RefusedLockElsewhere, CursorClosed, CursorDestroyed };
    const struct {
        const char* what;
        Ending ending;
    } cases[] = {
        {"ended by its keeper", Ending::Explicitly},
        {"given back before waiting for another table's lock", Ending::RefusedLockElsewhere},
        {"given back with the cursor's close", Ending::CursorClosed},
        {"given back with the cursor's destruction", Ending::CursorDestroyed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKXDBCursor* kept = OpenTableCursor("t");
        kept->KeepReads();
        kept->BeginRead();
        kept->EndRead();
        ASSERT_TRUE(kept->ReadsKept());
        ASSERT_TRUE(Slot(*kept)->ReadLocked());
        EXPECT_EQ(KeptReadCount(), 1u);
        // Kept: the other session cannot write the table.
        TKXDBCursor* otherOnT = OpenTableCursor("t", other_);
        EXPECT_THROW(otherOnT->BeginWrite(), EKXDBEngineError);

        switch (c.ending) {
            case Ending::Explicitly:
                kept->EndKeptReads();
                EXPECT_FALSE(Slot(*kept)->ReadLocked());
                break;
            case Ending::RefusedLockElsewhere: {
                // The other session writes d; this thread's read of d is
                // refused (no waiting here), and the kept read of t went
                // back before the wait began.
                TKXDBCursor* mine = OpenTableCursor("d");
                TKXDBCursor* otherOnD = OpenTableCursor("d", other_);
                otherOnD->BeginWrite();
                EXPECT_THROW(mine->BeginRead(), EKXDBEngineError);
                EXPECT_FALSE(kept->ReadsKept());
                EXPECT_FALSE(Slot(*kept)->ReadLocked());
                otherOnD->EndWrite();
                CloseTableCursor(mine);
                CloseTableCursor(otherOnD);
                break;
            }
            case Ending::CursorClosed:
                kept->CloseCursor();
                break;
            case Ending::CursorDestroyed:
                CloseTableCursor(kept);
                kept = nullptr;
                break;
        }
        EXPECT_EQ(KeptReadCount(), 0u);
        // Given back: the other session writes at once.
        EXPECT_NO_THROW(otherOnT->BeginWrite());
        otherOnT->EndWrite();
        CloseTableCursor(otherOnT);
        if (kept != nullptr) CloseTableCursor(kept);
    }
}

}  // namespace join_kept_read_test
}  // namespace
