// Index pages start empty without their old bytes zeroed (a new root, a
// split, a page taken again from the free chain, a cursor's key page).
// Statements run both ways give the same rows, the same rows again through
// the result's cursor, and the same rows when run again after another
// statement changed the table they read; in memory and moved to the private
// folder as the result grew past its first pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/btree/index_page.h"
#include "engine/storage/files/spill_file.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace result_pages_test {

// Sets whether index pages are zeroed whole when taken, for the scope.
class PagesZeroedWhole {
public:
    explicit PagesZeroedWhole(bool on) : before_(TKXDBPage::ZeroWholePageOnInitialize()) {
        TKXDBPage::SetZeroWholePageOnInitialize(on);
    }
    ~PagesZeroedWhole() { TKXDBPage::SetZeroWholePageOnInitialize(before_); }
    PagesZeroedWhole(const PagesZeroedWhole&) = delete;
    PagesZeroedWhole& operator=(const PagesZeroedWhole&) = delete;

private:
    bool before_;
};

struct Seen {
    std::vector<std::string> Rows;
    std::int32_t CursorRows = 0;
    std::vector<std::string> RowsAfterChange;
};

class ResultPages : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 1500; ++i)
            rows.push_back({I(i), S("Name " + std::to_string(i % 41)), (i % 6 == 0) ? N : I(i % 8)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ByN", {2})});
    }

    Seen Look(const std::string& sql, bool zeroWhole, bool moved) {
        const PagesZeroedWhole switched(zeroWhole);
        const std::int64_t limit = moved ? SetSpillFileMemoryLimit(0) : 0;
        Seen seen;
        auto s = Parse(sql);
        seen.Rows = RunSelect(*s).Rows;
        TKXDBCursor* result = s->QueryManager->ResultCursor;
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
            result->SetToBegin();
            while (result->GetNextRecord(record.data()) == 0) ++seen.CursorRows;
        }
        s.reset();
        // Another statement changes the table (new keys into its index
        // pages, one page split at least); the statement run anew sees it.
        for (int i = 0; i < 60; ++i)
            ExecuteSql("INSERT INTO t (id, n, k) VALUES (" + std::to_string(17000 + i) + ", 'Name " +
                       std::to_string(i % 5) + "x', 5)");
        auto again = Parse(sql);
        seen.RowsAfterChange = RunSelect(*again).Rows;
        again.reset();
        ExecuteSql("DELETE FROM t WHERE id >= 17000");
        if (moved) SetSpillFileMemoryLimit(limit);
        return seen;
    }
};

struct PageCase {
    const char* what;
    const char* sql;
    bool moved;  // grown past the memory bound: moved to the private folder
};

TEST_F(ResultPages, PagesNotZeroedWholeGiveTheSameRows) {
    const PageCase cases[] = {
        {"one row by key", "SELECT id, n FROM t WHERE id = 17", false},
        {"range on the index", "SELECT id, n FROM t WHERE n >= 'Name 3' AND n < 'Name 4' ORDER BY n, id", false},
        {"ordered, in memory", "SELECT id, n, k FROM t WHERE k = 5 ORDER BY n DESC, id", false},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true},
        {"distinct", "SELECT DISTINCT n FROM t", false},
        {"union, moved", "SELECT id FROM t WHERE id < 30 UNION SELECT id FROM t WHERE id > 1480", true},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen zeroed = Look(c.sql, true, c.moved);
        const Seen fresh = Look(c.sql, false, c.moved);
        EXPECT_FALSE(zeroed.Rows.empty());
        EXPECT_EQ(fresh.Rows, zeroed.Rows);
        EXPECT_EQ(fresh.CursorRows, zeroed.CursorRows);
        EXPECT_EQ(fresh.CursorRows, static_cast<std::int32_t>(fresh.Rows.size()));
        EXPECT_EQ(fresh.RowsAfterChange, zeroed.RowsAfterChange);
    }
    // The change was seen.
    const Seen keyed = Look("SELECT id FROM t WHERE k = 5", false, false);
    EXPECT_EQ(keyed.RowsAfterChange.size(), keyed.Rows.size() + 60);
}

}  // namespace result_pages_test
}  // namespace
