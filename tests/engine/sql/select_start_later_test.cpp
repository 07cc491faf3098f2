// Statements whose WHERE filters leave each table's start to the walk (the
// cursors are not repositioned after every filter change, and a one-table
// statement does not read the table's first row before its filters are on)
// give the rows and the table contents of statements whose cursors are
// repositioned after each change: in a first run, in a run again, after
// another session's insert and in UNION partners that share one cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_start_later_test {

class StartAtWalk : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 300; ++i) rows.push_back({I(i), S("Name " + std::to_string(i % 7)), I(i % 11)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows,
                  {IndexSpec("ById", {1}, true), IndexSpec("ByName", {2}, false)});
        MakeTable("u", {{"id", "I"}, {"w", "S20"}}, {{I(3), S("c")}, {I(4), S("d")}, {I(5), S("e")}, {I(400), S("x")}},
                  {IndexSpec("UById", {1}, true)});
    }

    void TearDown() override {
        TKXDBCursor::SetStartLaterByDefault(true);
        SqlExecFixture::TearDown();
    }
};

struct Case {
    const char* what;
    const char* sql;
};

const Case kCases[] = {
    {"one row by the unique key", "SELECT id, n FROM t WHERE id = 17"},
    {"no row", "SELECT id, n FROM t WHERE id = 999"},
    {"the first and the last row", "SELECT id FROM t WHERE id = 1 OR id = 300"},
    {"a range in index order", "SELECT id, k FROM t WHERE id BETWEEN 40 AND 55"},
    {"an indexed text column", "SELECT id FROM t WHERE n = 'Name 2' AND id > 250"},
    {"a condition no index answers", "SELECT id FROM t WHERE id + 0 = 5 OR k + 0 = 10"},
    {"ordered by another index", "SELECT id, n FROM t WHERE k = 3 ORDER BY n, id"},
    {"descending", "SELECT id FROM t WHERE id < 20 ORDER BY id DESC"},
    {"counted", "SELECT COUNT(*), SUM(k) FROM t WHERE k = 4"},
    {"grouped", "SELECT k, COUNT(*) FROM t WHERE id > 200 GROUP BY k"},
    {"distinct", "SELECT DISTINCT n FROM t WHERE id < 30"},
    {"an IN sub-query", "SELECT id FROM t WHERE id IN (SELECT id FROM u WHERE w <> 'd')"},
    {"a join with WHERE on both tables", "SELECT t.id, u.w FROM t, u WHERE t.id = u.id AND t.k > 2 AND u.w <> 'e'"},
    {"an outer join", "SELECT u.id, t.n FROM u LEFT OUTER JOIN t ON t.id = u.id WHERE u.id > 3"},
    {"a union of one-row statements",
     "SELECT id, n FROM t WHERE id = 7 UNION SELECT id, n FROM t WHERE id = 9 UNION SELECT id, n FROM t WHERE id = 7 "
     "UNION SELECT id, n FROM t WHERE id = 999 UNION SELECT id, n FROM t WHERE id = 1"},
    {"a union all with a statement without WHERE",
     "SELECT id FROM t WHERE id = 2 UNION ALL SELECT id FROM u UNION ALL SELECT id FROM t WHERE id > 298"},
    {"intersect and except",
     "SELECT id FROM t WHERE k = 2 INTERSECT SELECT id FROM t WHERE id < 40 EXCEPT SELECT id FROM t WHERE n = 'Name 6'"},
};

TEST_F(StartAtWalk, SelectsGiveTheRowsOfCursorsRepositionedAfterEachFilterChange) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::string>> runs;
        for (const bool later : {false, true}) {
            TKXDBCursor::SetStartLaterByDefault(later);
            auto s = Parse(c.sql);
            const SelectResult first = RunSelect(*s);
            const SelectResult again = RunSelect(*s);
            EXPECT_EQ(again.Rows, first.Rows) << "run again";
            runs.push_back(first.Rows);
        }
        EXPECT_EQ(runs[1], runs[0]);
    }
}

// A row another session adds between two runs of one statement is found by
// the second, also where it is the table's new first row.
TEST_F(StartAtWalk, ARunAgainSeesAnotherSessionsNewFirstRow) {
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "start at the walk" : "repositioned");
        TKXDBCursor::SetStartLaterByDefault(later);
        const std::string table = later ? "fresh_later" : "fresh_now";
        MakeTable(table, {{"id", "I"}, {"k", "I"}}, {{I(10), I(1)}, {I(20), I(1)}, {I(30), I(2)}},
                  {IndexSpec(table + "ById", {1}, true)});
        auto s = Parse("SELECT id FROM " + table + " WHERE k = 1 ORDER BY id");
        EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"10", "20"}));
        ExecuteSql("INSERT INTO " + table + " (id, k) VALUES (5, 1)", OpenSecondSession());
        EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"5", "10", "20"}));
    }
}

// UPDATE and DELETE with WHERE change the rows of statements whose cursors
// are repositioned after each filter change.
TEST_F(StartAtWalk, UpdatesAndDeletesChangeTheSameRows) {
    const char* statements[] = {
        "UPDATE {} SET k = 99 WHERE id = 5",
        "UPDATE {} SET n = 'moved' WHERE k = 3 AND id < 60",
        "DELETE FROM {} WHERE id = 1",
        "DELETE FROM {} WHERE id IN (SELECT id FROM u)",
        "UPDATE {} SET k = k + 1 WHERE id + 0 > 295",
    };
    std::vector<std::vector<std::string>> contents;
    for (const bool later : {false, true}) {
        TKXDBCursor::SetStartLaterByDefault(later);
        const std::string table = later ? "d_later" : "d_now";
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 300; ++i) rows.push_back({I(i), S("Name " + std::to_string(i % 7)), I(i % 11)});
        MakeTable(table, {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec(table + "ById", {1}, true)});
        for (std::string sql : statements) {
            sql.replace(sql.find("{}"), 2, table);
            ExecuteSql(sql);
        }
        contents.push_back(RecordRows(*db, table));
    }
    EXPECT_EQ(contents[1], contents[0]);
    EXPECT_EQ(contents[0].size(), 296u);
}

}  // namespace select_start_later_test
}  // namespace
