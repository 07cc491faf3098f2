// A SELECT over one table whose WHERE is an equality that at most one key of
// a unique index can meet (alone or in an AND chain) searches that key once
// and takes its record, instead of building a filter's record set: its rows
// are those of the filter way in every case the comparison rules matter
// (case, blanks, too long texts, NULL, other operands of the AND, missing
// and deleted records), in runs again after changes of this and another
// session, in UNION partners, grouped, counted and ordered results and
// sub-queries, and the plan it writes is the filter's.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_one_key_lookup_test {

class OneKeyLookup : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        // k: id (primary), code (unique, case-sensitive), name (unique,
        // case-insensitive), grade (not unique), note (NULL in every third
        // row). Ids 1..300 without the multiples of 7; one row without a code.
        CreateTestTable("k",
                        {{"id", kxftInteger}, {"code", kxftString, 10}, {"name", kxftString, 10},
                         {"grade", kxftInteger}, {"note", kxftString, 20}},
                        {IndexSpec("ByCode", {2}, true), IndexSpec("ByName", {3}, true, true),
                         IndexSpec("ByGrade", {4})},
                        IndexSpec("", {1}, true));
        std::vector<SqlRow> rows;
        for (int id = 1; id <= 300; ++id) {
            if (id % 7 == 0) continue;
            rows.push_back({I(id), S("C" + std::to_string(1000 + id)), S("n" + std::to_string(1000 + id)),
                            I(id % 5), id % 3 == 0 ? N : S("x" + std::to_string(id))});
        }
        rows.push_back({I(500), N, S("nobody"), I(1), S("no code")});
        InsertRows("k", rows);
        MakeTable("u", {{"id", "I"}, {"w", "S20"}}, {{I(3), S("c")}, {I(4), S("d")}, {I(17), S("q")}, {I(14), S("z")}},
                  {IndexSpec("UById", {1}, true)});
    }

    void TearDown() override {
        TKXDBCursor::SetDirectKeyLookupByDefault(true);
        SqlExecFixture::TearDown();
    }

    // The rows of a statement (run twice: the run again must agree) one way.
    std::vector<std::string> Rows(const std::string& sql, bool direct) {
        TKXDBCursor::SetDirectKeyLookupByDefault(direct);
        auto s = Parse(sql);
        const SelectResult first = RunSelect(*s);
        const SelectResult again = RunSelect(*s);
        EXPECT_EQ(again.Rows, first.Rows) << "run again";
        return first.Rows;
    }
};

struct Case {
    const char* what;
    const char* sql;
    std::vector<std::string> rows;
};

const Case kCases[] = {
    {"the primary key", "SELECT id, code, note FROM k WHERE id = 17", {"17|C1017|x17"}},
    {"the constant on the left", "SELECT id FROM k WHERE 17 = id", {"17"}},
    {"a missing key", "SELECT id FROM k WHERE id = 14", {}},
    {"a key beyond the last", "SELECT id FROM k WHERE id = 100000", {}},
    {"a NULL key", "SELECT id FROM k WHERE id = NULL", {}},
    {"another operand that holds", "SELECT id, grade FROM k WHERE id = 17 AND grade = 2", {"17|2"}},
    {"another operand that fails", "SELECT id FROM k WHERE id = 17 AND grade = 3", {}},
    {"the equality after the other operand", "SELECT id FROM k WHERE grade = 2 AND id = 17", {"17"}},
    {"an OR under the AND", "SELECT id FROM k WHERE id = 18 AND (grade = 1 OR note IS NULL)", {"18"}},
    {"two equalities of different keys", "SELECT id FROM k WHERE code = 'C1017' AND id = 18", {}},
    {"a NOT operand", "SELECT id FROM k WHERE id = 17 AND NOT grade = 2", {}},
    {"a unique text", "SELECT id, code FROM k WHERE code = 'C1017'", {"17|C1017"}},
    {"a unique text in other case", "SELECT id FROM k WHERE code = 'c1017'", {}},
    {"a unique text with a trailing blank", "SELECT id FROM k WHERE code = 'C1017 '", {}},
    {"a text longer than the column", "SELECT id FROM k WHERE code = 'C1017C1017C1017'", {}},
    {"the empty text", "SELECT id FROM k WHERE code = ''", {"500"}},
    {"a text of the case-insensitive index", "SELECT id FROM k WHERE name = 'N1017'", {}},
    {"UPPER of the column", "SELECT id FROM k WHERE UPPER(code) = 'C1017'", {"17"}},
    {"LIKE without wildcards", "SELECT id FROM k WHERE code LIKE 'C1017'", {"17"}},
    {"an equality with an OR", "SELECT id FROM k WHERE id = 17 OR id = 19", {"17", "19"}},
    {"a key of a non-unique index", "SELECT COUNT(*) FROM k WHERE grade = 4", {"51"}},
    {"an IN sub-query operand", "SELECT id FROM k WHERE id = 17 AND id IN (SELECT id FROM u)", {"17"}},
    {"a NOT IN sub-query operand", "SELECT id FROM k WHERE id = 3 AND id NOT IN (SELECT id FROM u)", {}},
    {"in a sub-query", "SELECT id, w FROM u WHERE id IN (SELECT id FROM k WHERE id = 17)", {"17|q"}},
    {"counted", "SELECT COUNT(*), SUM(grade) FROM k WHERE id = 18", {"1|3"}},
    {"counted without a row", "SELECT COUNT(*) FROM k WHERE id = 21", {"0"}},
    {"grouped", "SELECT grade, COUNT(*) FROM k WHERE id = 18 GROUP BY grade", {"3|1"}},
    {"distinct", "SELECT DISTINCT grade FROM k WHERE code = 'C1019'", {"4"}},
    {"ordered by another index", "SELECT id, name FROM k WHERE id = 19 ORDER BY name", {"19|n1019"}},
    {"an expression column", "SELECT id * 2, code || '!' FROM k WHERE id = 19", {"38|C1019!"}},
    {"a join", "SELECT k.id, u.w FROM k, u WHERE k.id = u.id AND k.id = 17", {"17|q"}},
    {"a union of one-row statements",
     "SELECT id, code FROM k WHERE id = 1 UNION SELECT id, code FROM k WHERE id = 2 UNION SELECT id, code FROM k "
     "WHERE id = 1 UNION SELECT id, code FROM k WHERE id = 14 UNION SELECT id, code FROM k WHERE code = 'C1300'",
     {"1|C1001", "2|C1002", "300|C1300"}},
    {"a union all", "SELECT id FROM k WHERE id = 2 UNION ALL SELECT id FROM k WHERE id = 2", {"2", "2"}},
};

TEST_F(OneKeyLookup, SelectsGiveTheRowsOfTheFilterWay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> filtered = Rows(c.sql, false);
        const std::vector<std::string> looked = Rows(c.sql, true);
        EXPECT_EQ(looked, filtered);
        EXPECT_EQ(looked, c.rows);
    }
}

// Which WHEREs take the one key: an equality of the whole key of a unique
// index where different keys are different values, alone or in an AND;
// not a case-insensitive or prefix comparison, NULL, an OR, a non-unique
// key or a join.
TEST_F(OneKeyLookup, OnlyEqualitiesOfOneUniqueKeyTakeTheLookUp) {
    const std::pair<const char*, bool> kWays[] = {
        {"SELECT id FROM k WHERE id = 17", true},
        {"SELECT id FROM k WHERE 17 = id", true},
        {"SELECT id FROM k WHERE id = 14", true},
        {"SELECT id FROM k WHERE grade = 2 AND id = 17", true},
        {"SELECT id FROM k WHERE id = 17 AND (grade = 1 OR note IS NULL)", true},
        {"SELECT id FROM k WHERE code = 'C1017'", true},
        {"SELECT COUNT(*) FROM k WHERE id = 18", true},
        {"SELECT id FROM k WHERE id = NULL", false},
        {"SELECT id FROM k WHERE name = 'n1017'", false},
        {"SELECT id FROM k WHERE UPPER(code) = 'C1017'", false},
        {"SELECT id FROM k WHERE code LIKE 'C1017'", false},
        {"SELECT id FROM k WHERE id = 17 OR id = 19", false},
        {"SELECT id FROM k WHERE grade = 4", false},
        // The sub-query's operand is tested on the record found.
        {"SELECT id FROM k WHERE id = 17 AND id IN (SELECT id FROM u)", true},
        {"SELECT k.id FROM k, u WHERE k.id = u.id AND k.id = 17", false},
    };
    for (const auto& [sql, looksUp] : kWays) {
        SCOPED_TRACE(sql);
        for (const bool direct : {false, true}) {
            TKXDBCursor::SetDirectKeyLookupByDefault(direct);
            auto s = Parse(sql);
            RunSelect(*s);
            EXPECT_EQ(s->QueryManager->LookedUpOneKey, direct && looksUp);
        }
    }
}

// Keys of every width and order: whole numbers of 2, 4 and 8 bytes with
// negative ones, floating-point numbers and a descending index, over enough
// rows for several index pages. Each key, a value between two keys and
// values beyond either end give the filter way's rows.
TEST_F(OneKeyLookup, KeysOfEveryWidthAndOrderGiveTheFilterWaysRows) {
    ExecuteSql("CREATE TABLE w (id INTEGER, kl SMALLINT, gr LARGEINT, re FLOAT, ab INTEGER)");
    ExecuteSql("CREATE UNIQUE INDEX wKl ON w (kl)");
    ExecuteSql("CREATE UNIQUE INDEX wGr ON w (gr)");
    ExecuteSql("CREATE UNIQUE INDEX wRe ON w (re)");
    ExecuteSql("CREATE UNIQUE INDEX wAb ON w (ab DESC)");
    constexpr long long kRows = 700;
    // The column's value at half-step j: row i holds j = 2i; an odd j lies
    // between two keys, j = 0 and 2 kRows + 2 beyond the ends.
    struct Column {
        const char* name;
        std::string (*value)(long long j);
    };
    const Column columns[] = {
        {"kl", [](long long j) { return std::to_string(j * 3 - 2100); }},
        {"gr", [](long long j) { return std::to_string(j * 7000000001LL - 4900000000000LL); }},
        {"re", [](long long j) { return std::to_string(static_cast<double>(j) * 0.25 - 175.0); }},
        {"ab", [](long long j) { return std::to_string(j * 2 - 1400); }},
    };
    for (long long i = 1; i <= kRows; ++i)
        ExecuteSql("INSERT INTO w VALUES (" + std::to_string(i) + ", " + columns[0].value(2 * i) + ", " +
                   columns[1].value(2 * i) + ", " + columns[2].value(2 * i) + ", " + columns[3].value(2 * i) + ")");
    for (const Column& c : columns) {
        {
            // The key is searched, not filtered.
            TKXDBCursor::SetDirectKeyLookupByDefault(true);
            auto s = Parse(std::string("SELECT id FROM w WHERE ") + c.name + " = " + c.value(2));
            RunSelect(*s);
            EXPECT_TRUE(s->QueryManager->LookedUpOneKey) << c.name;
        }
        for (long long j = 0; j <= 2 * kRows + 2; j += (j < 6 || j > 2 * kRows - 6) ? 1 : 57) {
            const std::string sql = std::string("SELECT id FROM w WHERE ") + c.name + " = " + c.value(j);
            SCOPED_TRACE(sql);
            const std::vector<std::string> looked = Rows(sql, true);
            EXPECT_EQ(looked, Rows(sql, false));
            const bool stored = j % 2 == 0 && j >= 2 && j <= 2 * kRows;
            EXPECT_EQ(looked, stored ? std::vector<std::string>{std::to_string(j / 2)} : std::vector<std::string>{});
        }
    }
}

// A run again of one statement sees what this session and another one
// changed in between: a deleted record, a changed key, a new record.
TEST_F(OneKeyLookup, ARunAgainSeesTheChangesInBetween) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "one key" : "filter");
        TKXDBCursor::SetDirectKeyLookupByDefault(direct);
        const std::string t = direct ? "c_key" : "c_filter";
        MakeTable(t, {{"id", "I"}, {"code", "S10"}}, {{I(1), S("a")}, {I(2), S("b")}, {I(3), S("c")}},
                  {IndexSpec(t + "ById", {1}, true), IndexSpec(t + "ByCode", {2}, true)});
        auto byId = Parse("SELECT id, code FROM " + t + " WHERE id = 2");
        auto byCode = Parse("SELECT id FROM " + t + " WHERE code = 'z'");
        EXPECT_EQ(RunSelect(*byId).Rows, (std::vector<std::string>{"2|b"}));
        EXPECT_EQ(RunSelect(*byCode).Rows, (std::vector<std::string>{}));

        ExecuteSql("UPDATE " + t + " SET code = 'z' WHERE id = 2");
        EXPECT_EQ(RunSelect(*byId).Rows, (std::vector<std::string>{"2|z"}));
        EXPECT_EQ(RunSelect(*byCode).Rows, (std::vector<std::string>{"2"}));

        ExecuteSql("DELETE FROM " + t + " WHERE id = 2", OpenSecondSession());
        EXPECT_EQ(RunSelect(*byId).Rows, (std::vector<std::string>{}));
        EXPECT_EQ(RunSelect(*byCode).Rows, (std::vector<std::string>{}));

        ExecuteSql("INSERT INTO " + t + " (id, code) VALUES (2, 'z')", OpenSecondSession());
        EXPECT_EQ(RunSelect(*byId).Rows, (std::vector<std::string>{"2|z"}));
        EXPECT_EQ(RunSelect(*byCode).Rows, (std::vector<std::string>{"2"}));
    }
}

// INSERT ... SELECT, UPDATE and DELETE with such a WHERE change the same
// records both ways.
TEST_F(OneKeyLookup, StatementsThatWriteChangeTheSameRecords) {
    const char* statements[] = {
        "INSERT INTO {} (id, code) SELECT id + 1000, 'n' || code FROM k WHERE id = 17",
        "INSERT INTO {} (id, code) SELECT id + 2000, 'm' || code FROM k WHERE id = 14",
        "UPDATE {} SET code = 'moved' WHERE id = 5",
        "DELETE FROM {} WHERE code = 'C1006'",
        "UPDATE {} SET code = 'none' WHERE id = 9 AND code = 'x'",
    };
    std::vector<std::vector<std::string>> contents;
    for (const bool direct : {false, true}) {
        TKXDBCursor::SetDirectKeyLookupByDefault(direct);
        const std::string t = direct ? "w_key" : "w_filter";
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 20; ++i) rows.push_back({I(i), S("C" + std::to_string(1000 + i))});
        MakeTable(t, {{"id", "I"}, {"code", "S10"}}, rows,
                  {IndexSpec(t + "ById", {1}, true), IndexSpec(t + "ByCode", {2}, true)});
        for (std::string sql : statements) {
            sql.replace(sql.find("{}"), 2, t);
            ExecuteSql(sql);
        }
        contents.push_back(RecordRows(*db, t));
    }
    EXPECT_EQ(contents[1], contents[0]);
    EXPECT_EQ(contents[0].size(), 20u);
}

// A statement whose plan is written names the filter as before, and gives
// the same rows.
TEST_F(OneKeyLookup, APlannedStatementKeepsTheFiltersPlan) {
    std::vector<std::string> plans;
    for (const bool direct : {false, true}) {
        TKXDBCursor::SetDirectKeyLookupByDefault(direct);
        auto s = Parse("SELECT id, code FROM k WHERE id = 17 AND grade = 2");
        s->GeneratePlan = true;
        EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"17|C1017"}));
        plans.push_back(std::regex_replace(PlanWords(*s), std::regex("in [0-9.,]+ seconds"), "in _ seconds"));
    }
    EXPECT_EQ(plans[1], plans[0]);
    EXPECT_NE(plans[0].find("will be applied to the k table"), std::string::npos) << plans[0];
}

}  // namespace select_one_key_lookup_test
}  // namespace
