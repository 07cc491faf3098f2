// The answers that an index's keys give without reading records (COUNT per
// group from the keys, an IN sub-query's values from the keys) must be the
// answers of the walk: every statement of the table below runs on tables
// with indexes, on the same tables without any, and on SQLite, and the
// three must agree. A DELETE or UPDATE is compared by the rows its table
// holds afterwards.
//
// The tables hold no NULLs and no empty texts, where the engine's rules and
// SQLite's differ.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace key_shortcut_differential_test {

class Sqlite {
public:
    Sqlite() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    std::vector<std::string> Rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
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
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// {T}, {S} and {R} stand for the three tables of the case.
struct KeyCase {
    const char* sql;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.sql; }

std::string Replace(std::string text, const std::string& t, const std::string& s, const std::string& r) {
    const std::pair<std::string, std::string> names[] = {{"{T}", t}, {"{S}", s}, {"{R}", r}};
    for (const auto& [from, to] : names)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

class KeyShortcutDifferential : public SqlExecFixture, public ::testing::WithParamInterface<KeyCase> {
protected:
    // T(a, b, c) of 40 rows, S(a, b) of 10, R(a, b) of 5; the indexed copies
    // have an index on each number column (T also one on a and b together,
    // so that COUNT per (a, b) can come from keys); S's a and T's a and b
    // together are unique keys.
    void MakeTables() {
        std::vector<SqlRow> t;
        std::vector<SqlRow> s;
        std::vector<SqlRow> r;
        for (int i = 0; i < 40; ++i) t.push_back({I((i * 3) % 11), I(i % 6), S("c" + std::to_string(i % 4))});
        for (int i = 0; i < 10; ++i) s.push_back({I((i * 7) % 17), I(i % 7)});
        for (int i = 0; i < 5; ++i) r.push_back({I(i), I((i * 3) % 7)});
        const std::vector<std::pair<std::string, std::string>> tColumns = {{"a", "I"}, {"b", "I"}, {"c", "S8"}};
        const std::vector<std::pair<std::string, std::string>> columns = {{"a", "I"}, {"b", "I"}};
        MakeTable("ti", tColumns, t, {{"ByA", {1}}, {"ByB", {2}}, {"ByAB", {1, 2}, true}});
        MakeTable("tu", tColumns, t);
        MakeTable("si", columns, s, {{"ByA", {1}, true}, {"ByB", {2}}});
        MakeTable("su", columns, s);
        MakeTable("ri", columns, r, {{"ByA", {1}}, {"ByB", {2}}});
        MakeTable("ru", columns, r);
        sqlite_.Exec("CREATE TABLE t (a INTEGER, b INTEGER, c TEXT)");
        sqlite_.Exec("CREATE TABLE s (a INTEGER, b INTEGER)");
        sqlite_.Exec("CREATE TABLE r (a INTEGER, b INTEGER)");
        auto fill = [&](const std::string& name, const std::vector<SqlRow>& rows) {
            for (const SqlRow& row : rows) {
                std::string v;
                for (const SqlValue& x : row) {
                    const bool text = std::holds_alternative<std::string>(*x);
                    v += (v.empty() ? "" : ", ") + (text ? "'" + SqlValueText(x) + "'" : SqlValueText(x));
                }
                sqlite_.Exec("INSERT INTO " + name + " VALUES (" + v + ")");
            }
        };
        fill("t", t);
        fill("s", s);
        fill("r", r);
    }

    std::vector<std::string> EngineRows(const std::string& sql) {
        auto statement = Parse(sql);
        return Sorted(RunSelect(*statement).Rows);
    }

    Sqlite sqlite_;
};

TEST_P(KeyShortcutDifferential, IndexedUnindexedAndSqliteGiveTheSameRows) {
    MakeTables();
    const std::string sql = GetParam().sql;
    const bool changes = sql.rfind("SELECT", 0) != 0;
    std::vector<std::string> indexed;
    std::vector<std::string> plain;
    std::vector<std::string> theirs;
    if (changes) {
        const std::vector<std::string> before = Sorted(sqlite_.Rows("SELECT a, b, c FROM t"));
        ExecuteSql(Replace(sql, "ti", "si", "ri"));
        ExecuteSql(Replace(sql, "tu", "su", "ru"));
        sqlite_.Exec(Replace(sql, "t", "s", "r"));
        indexed = EngineRows("SELECT a, b, c FROM ti");
        plain = EngineRows("SELECT a, b, c FROM tu");
        theirs = Sorted(sqlite_.Rows("SELECT a, b, c FROM t"));
        // The statement must change something, or the case shows nothing.
        EXPECT_NE(theirs, before);
    } else {
        indexed = EngineRows(Replace(sql, "ti", "si", "ri"));
        plain = EngineRows(Replace(sql, "tu", "su", "ru"));
        theirs = Sorted(sqlite_.Rows(Replace(sql, "t", "s", "r")));
    }
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(indexed, theirs) << "with indexes";
    EXPECT_EQ(plain, theirs) << "without indexes";
}

// Every case names its tables {T}, {S} and {R} with a correlation name
// where a column could be ambiguous.
const KeyCase kCases[] = {
    // COUNT per group: from the index's keys only with no condition at all.
    {"SELECT a, COUNT(*) FROM {T} GROUP BY a"},
    {"SELECT a, b, COUNT(*) FROM {T} GROUP BY a, b"},
    {"SELECT a, COUNT(*) FROM {T} WHERE b > 2 GROUP BY a"},
    {"SELECT a, COUNT(*) FROM {T} WHERE a NOT IN (SELECT a FROM {S}) GROUP BY a"},
    {"SELECT a, COUNT(*) FROM {T} WHERE a IN (SELECT a FROM {S}) GROUP BY a"},
    {"SELECT b, COUNT(b) FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b > 3) GROUP BY b"},
    {"SELECT a, COUNT(*) FROM {T} WHERE b NOT IN (SELECT b FROM {R}) GROUP BY a"},
    {"SELECT a, COUNT(*) FROM {T} WHERE a IN (SELECT a FROM {S}) AND b > 1 GROUP BY a"},
    {"SELECT a, COUNT(*) FROM {T} WHERE a IN (SELECT a FROM {S}) OR b = 0 GROUP BY a"},
    {"SELECT x.a, COUNT(*) FROM {T} x WHERE NOT (x.a IN (SELECT a FROM {S})) GROUP BY x.a"},
    {"SELECT a, b, COUNT(*) FROM {T} WHERE a NOT IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R})) GROUP BY a, b"},
    {"SELECT x.a, COUNT(*) FROM {T} x INNER JOIN {R} y ON y.a = x.b GROUP BY x.a"},
    {"SELECT x.a, COUNT(*) FROM {T} x WHERE x.b IN (SELECT b FROM {R}) GROUP BY x.a HAVING COUNT(*) > 1"},
    // About as many groups as rows: one pass over the records, not one
    // record read per group.
    {"SELECT a, COUNT(*) FROM {S} GROUP BY a"},
    {"SELECT b, a, COUNT(b) FROM {T} GROUP BY a, b"},
    // Trees of links that only cartesian links join, the smallest after
    // its filters put first; a tree without a filter after filtered ones.
    {"SELECT x.c, y.a, z.b FROM {T} x, {S} y, {R} z WHERE y.b > 4 AND z.a < 2"},
    {"SELECT x.c, y.a, z.b FROM {T} x, {S} y, {R} z WHERE x.b = y.b AND z.a = 2"},
    {"SELECT x.a, y.b, z.a, w.b FROM {R} z, {T} x, {S} y, {R} w WHERE x.a = 3 AND y.b = x.b AND w.a = 1"},
    {"SELECT x.a, y.b, COUNT(*) FROM {T} x, {S} y, {R} z WHERE z.b = 3 AND y.a > 10 GROUP BY x.a, y.b"},
    // Self-join chains through one key.
    {"SELECT x.a, y.b, z.a FROM {S} x, {S} y, {S} z WHERE y.a = x.a AND z.a = y.a"},
    {"SELECT x.c, y.b, z.c FROM {T} x, {T} y, {T} z WHERE x.b = 2 AND y.a = x.a AND y.b = x.b AND z.a = y.a AND "
     "z.b = y.b"},
    {"SELECT x.a, y.b FROM {S} x LEFT OUTER JOIN {S} y ON y.a = x.b"},
    // IN sub-queries: the keys hold a column's values only when nothing
    // filters the sub-query's rows.
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S})"},
    {"SELECT a, b FROM {T} WHERE a NOT IN (SELECT a FROM {S})"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b > 3)"},
    {"SELECT a, b FROM {T} WHERE a NOT IN (SELECT a FROM {S} WHERE b < 3)"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}))"},
    {"SELECT a, b FROM {T} WHERE a NOT IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}))"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b NOT IN (SELECT b FROM {R}))"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}) AND a > 1)"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R} WHERE a < 4))"},
    {"SELECT a, b FROM {T} WHERE b IN (SELECT b FROM {R} WHERE a IN (SELECT a FROM {S} WHERE b < 3))"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT y.a FROM {S} y INNER JOIN {R} z ON z.a = y.b)"},
    {"SELECT a, b FROM {T} WHERE a IN (SELECT DISTINCT a FROM {S})"},
    // Changes of rows picked through nested sub-queries.
    {"DELETE FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}))"},
    {"DELETE FROM {T} WHERE a NOT IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}))"},
    {"DELETE FROM {T} WHERE a IN (SELECT a FROM {S} WHERE b > 4)"},
    {"DELETE FROM {T} WHERE b IN (SELECT b FROM {R} WHERE a IN (SELECT a FROM {S} WHERE b < 3))"},
    {"UPDATE {T} SET c = 'neu' WHERE a IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R}))"},
    {"UPDATE {T} SET b = b + 10 WHERE a NOT IN (SELECT a FROM {S} WHERE b IN (SELECT b FROM {R} WHERE a > 2))"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyShortcutDifferential, ::testing::ValuesIn(kCases));

}  // namespace key_shortcut_differential_test
}  // namespace
