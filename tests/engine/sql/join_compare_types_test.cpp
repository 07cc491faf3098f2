// A join compares the driving row's value with the joined table's column in
// the wider of their two types, as a comparison with a literal does: a mark
// of 2.3 is not the pupil number 2, and a number outside the joined
// column's range is not its largest value. The answer must not depend on
// which table the plan drives from, nor on an index of the joined table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace join_compare_types_test {

std::vector<std::string> SqliteRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            row += (i ? "|" : "") + (sqlite3_column_type(stmt, i) == SQLITE_NULL
                                              ? std::string("NULL")
                                              : std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    std::sort(rows.begin(), rows.end());
    return rows;
}

class JoinCompareTypes : public SqlExecFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &sqlite_), SQLITE_OK);
        // Marks (FLOAT) and big numbers (LARGEINT) beside pupil numbers
        // (INTEGER), with an index on the pupil numbers of p and none on q.
        const char* ddl[] = {
            "CREATE TABLE m (id INTEGER, note FLOAT, big LARGEINT)",
            "CREATE TABLE p (id INTEGER, name VARCHAR(10))",
            "CREATE TABLE q (id INTEGER, name VARCHAR(10))",
            "CREATE UNIQUE INDEX pById ON p (id)",
        };
        for (const char* sql : ddl) ExecuteSql(sql);
        sqlite3_exec(sqlite_, "CREATE TABLE m (id INTEGER, note REAL, big INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_exec(sqlite_, "CREATE TABLE p (id INTEGER, name TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(sqlite_, "CREATE TABLE q (id INTEGER, name TEXT)", nullptr, nullptr, nullptr);
        const char* marks[] = {"(4, 4.0, 4)", "(1, 2.3, 2)", "(2, 2.0, 2147483647)", "(3, 1.7, 6442450944)",
                               "(5, 2.5, -6442450944)", "(6, 3.0, 3)"};
        for (const char* v : marks) Both(std::string("INSERT INTO m VALUES ") + v);
        for (int id : {1, 2, 3, 4, 2147483647, -2147483647}) {
            const std::string v = "(" + std::to_string(id) + ", 'n" + std::to_string(id % 1000) + "')";
            Both("INSERT INTO p VALUES " + v);
            Both("INSERT INTO q VALUES " + v);
        }
    }
    void TearDown() override {
        sqlite3_close(sqlite_);
        SqlExecFixture::TearDown();
    }
    void Both(const std::string& sql) {
        ExecuteSql(sql);
        ASSERT_EQ(sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    std::vector<std::string> Engine(const std::string& sql) {
        auto s = Parse(sql);
        std::vector<std::string> rows = RunSelect(*s).Rows;
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    sqlite3* sqlite_ = nullptr;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(JoinCompareTypes, EveryPlanGivesSqlitesRows) {
    const std::string sql = GetParam();
    const std::vector<std::string> theirs = SqliteRows(sqlite_, Replace(sql, "{P}", "p"));
    ASSERT_FALSE(theirs.empty());
    for (const char* table : {"p", "q"})
        for (const char* tail : {"", " NOJOINOPTIMIZE"}) {
            const std::string mine = Replace(sql, "{P}", table) + tail;
            EXPECT_EQ(Engine(mine), theirs) << mine;
        }
}

// The FROM order (with NOJOINOPTIMIZE) decides the driving table: each
// comparison runs from either side.
const char* const kCases[] = {
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON m.note = f.id",
    "SELECT m.id, f.id FROM {P} f INNER JOIN m ON m.note = f.id",
    "SELECT m.id, f.id FROM m, {P} f WHERE f.id = m.note",
    "SELECT m.id, f.id FROM {P} f, m WHERE f.id = m.note",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id < m.note",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id > m.note",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id <= m.note",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id >= m.note",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id <> m.note AND f.id < 3",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON m.big = f.id",
    "SELECT m.id, f.id FROM {P} f INNER JOIN m ON m.big = f.id",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id >= m.big",
    "SELECT m.id, f.id FROM m INNER JOIN {P} f ON f.id < m.big",
    "SELECT m.id, COUNT(f.id) FROM m LEFT OUTER JOIN {P} f ON m.note = f.id GROUP BY m.id",
    "SELECT f.id, COUNT(*) FROM m INNER JOIN {P} f ON m.note = f.id GROUP BY f.id ORDER BY 1",
};

INSTANTIATE_TEST_SUITE_P(Cases, JoinCompareTypes, ::testing::ValuesIn(kCases));

}  // namespace join_compare_types_test
}  // namespace

namespace {
namespace join_compare_types_test {

// A table joined INNER to the missing side of a LEFT OUTER JOIN: the row
// without partner has none in it either and is left out, as in SQLite. An
// inner join nested inside the missing side of a RIGHT OUTER JOIN leaves
// it (the whole side reads NULL).
const char* const kOuterCases[] = {
    "SELECT m.id, f.id, g.id FROM m LEFT OUTER JOIN {P} f ON m.big = f.id INNER JOIN q g ON g.id = f.id",
    "SELECT m.id, f.id, g.name FROM m LEFT OUTER JOIN {P} f ON f.id = m.big INNER JOIN q g ON g.name = f.name",
    "SELECT m.id, f.id, g.id FROM m LEFT OUTER JOIN {P} f ON m.big = f.id LEFT OUTER JOIN q g ON g.id = f.id",
    "SELECT m.id, f.id, g.id FROM m LEFT OUTER JOIN {P} f ON m.big = f.id INNER JOIN q g ON g.id = m.id",
    "SELECT m.id, f.id, g.id FROM {P} f INNER JOIN q g ON g.id = f.id RIGHT OUTER JOIN m ON m.big = f.id",
    "SELECT m.id, COUNT(g.id) FROM m LEFT OUTER JOIN {P} f ON m.big = f.id INNER JOIN q g ON g.id = f.id "
    "GROUP BY m.id",
};

INSTANTIATE_TEST_SUITE_P(OuterSide, JoinCompareTypes, ::testing::ValuesIn(kOuterCases));

}  // namespace join_compare_types_test
}  // namespace
