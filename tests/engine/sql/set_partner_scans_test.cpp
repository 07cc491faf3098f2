// The one-table statements of a UNION, INTERSECT or EXCEPT that read the
// same table read it through one cursor. Each statement's WHERE stays its
// own: the rows are those of every statement run on a cursor of its own,
// in a first run and in a run again, and after a run no filter is left on
// the shared cursor.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace set_partner_scans_test {

class SetPartnerScans : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 300; ++i) rows.push_back({I(i), S("Name " + std::to_string(i % 7)), I(i % 11)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ById", {1}, true)});
        MakeTable("u", {{"id", "I"}}, {{I(3)}, {I(4)}, {I(5)}, {I(400)}});
    }

    void TearDown() override {
        TKXDBQueryManager::ShareSetPartnerScansByDefault() = true;
        SqlExecFixture::TearDown();
    }

    // Every table of the statement and of its partners.
    template <typename F>
    static void ForEachTable(const TKXDBQueryManager& q, const F& visit) {
        for (const TKXDBSourceTable* t : q.SourceTables) visit(*t);
        for (const TKXDBQueryManager* p : q.SetQueries) ForEachTable(*p, visit);
    }

    // The cursors the statement and its partners read their tables through.
    static std::set<const TKXDBCursor*> Cursors(const TKXDBQueryManager& q) {
        std::set<const TKXDBCursor*> cursors;
        ForEachTable(q, [&](const TKXDBSourceTable& t) { cursors.insert(t.Cursor); });
        return cursors;
    }
};

struct ScanCase {
    const char* what;
    const char* sql;
    std::size_t sharedCursors;  // cursors when the scans are shared
    std::size_t ownCursors;     // cursors when each opens its own
};

TEST_F(SetPartnerScans, EachStatementKeepsItsOwnWhereOnTheSharedCursor) {
    const ScanCase cases[] = {
        {"union of one-row statements",
         "SELECT id, n FROM t WHERE id = 7 UNION SELECT id, n FROM t WHERE id = 9 UNION SELECT id, n FROM t WHERE id = 7",
         1, 3},
        {"union all of ranges and a scan",
         "SELECT id FROM t WHERE id < 4 UNION ALL SELECT id FROM t WHERE id > 297 UNION ALL SELECT id FROM t WHERE "
         "k = 3 AND n = 'Name 3'",
         1, 3},
        {"intersect and except", "SELECT id FROM t WHERE k = 2 INTERSECT SELECT id FROM t WHERE id < 40 EXCEPT "
                                 "SELECT id FROM t WHERE n = 'Name 6'",
         1, 3},
        {"a statement without WHERE", "SELECT id FROM t WHERE id = 2 UNION SELECT id FROM u", 2, 2},
        {"another table between", "SELECT id FROM t WHERE id = 3 UNION SELECT id FROM u WHERE id > 4 UNION SELECT id "
                                  "FROM t WHERE id BETWEEN 4 AND 6",
         2, 3},
        {"a join among them", "SELECT t.id FROM t, u WHERE t.id = u.id UNION SELECT id FROM t WHERE id = 8", 3, 3},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::string>> runs;
        for (const bool shared : {false, true}) {
            TKXDBQueryManager::ShareSetPartnerScansByDefault() = shared;
            auto s = Parse(c.sql);
            const SelectResult first = RunSelect(*s);
            EXPECT_EQ(Cursors(*s->QueryManager).size(), shared ? c.sharedCursors : c.ownCursors);
            ForEachTable(*s->QueryManager, [](const TKXDBSourceTable& t) {
                if (t.SharedCursor) {
                    EXPECT_EQ(t.Cursor->FilterCount(), 0u) << "a filter left behind";
                }
            });
            const SelectResult again = RunSelect(*s);
            EXPECT_EQ(again.Rows, first.Rows) << "run again";
            runs.push_back(first.Rows);
        }
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_FALSE(runs[0].empty());
    }
}

}  // namespace set_partner_scans_test
}  // namespace
