// The order of SELECT results: an index of the driving table that serves the
// ORDER BY, the rows sorted in memory, and sorted runs merged from a
// temporary file, all giving the rows in the order of the result table's
// own index (the table's collation, NULL first ascending and last
// descending, rows with equal keys in walk order); the paths named in the
// plan.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_order_test {

class SelectOrder : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    void Exec(const std::string& sql, TKXDBDatabaseManager* database = nullptr) {
        TKXDBStatementManager s(database != nullptr ? database : db);
        s.Prepare(sql);
        TKXDBCursor* none = nullptr;
        std::string plan;
        s.Execute(none, 0, nullptr, nullptr, false, plan);
    }

    // Two German-locale tables with the same rows, one with indexes.
    void Names() {
        for (const char* t : {"ix", "plain"}) {
            Exec(std::string("CREATE TABLE ") + t +
                 " (n INTEGER, name VARCHAR(20), k INTEGER, note VARCHAR(10) LOCALE CODE 1031)");
            InsertRows(t, {{I(1), S("M\xFCller"), I(2), S("a")},
                           {I(2), S("Muller"), I(1), N},
                           {I(3), S("MULLER"), N, S("b")},
                           {I(4), S("Stra\xDF" "e"), I(2), S("a")},
                           {I(5), N, I(1), S("c")},
                           {I(6), S("Strasse"), N, S("a")},
                           {I(7), S("\xC4rger"), I(3), N},
                           {I(8), S("arg"), I(2), S("b")},
                           {I(9), S("Zander"), I(1), S("a")},
                           {I(10), S("muller"), I(2), S("c")},
                           {I(11), N, N, S("b")},
                           {I(12), S("Muller"), I(3), S("a")}});
        }
        Exec("CREATE INDEX ByName ON ix (name)");
        Exec("CREATE NOCASE INDEX ByNameNoCase ON ix (name)");
        Exec("CREATE INDEX ByKDown ON ix (k DESC, n DESC)");
    }

    std::unique_ptr<TKXDBStatementManager> Statement(const std::string& sql, std::size_t budget) {
        auto s = Parse(sql);
        s->MemoryBudget = budget;
        return s;
    }

    std::string PlanText(TKXDBStatementManager& s) {
        std::string text;
        for (const std::string& line : s.Plan) text += line + "\n";
        return text;
    }
};

TEST_F(SelectOrder, EveryPathGivesTheRowsInTheOrderOfTheResultIndex) {
    Names();
    struct Case {
        const char* tail;  // after FROM <table>
        bool indexServes;  // on the indexed table
    };
    const Case cases[] = {
        {" ORDER BY name", true},
        {" ORDER BY name NOCASE", true},
        {" ORDER BY name DESC", false},
        {" ORDER BY k DESC, n DESC", true},
        {" ORDER BY k, name DESC, note", false},
        {" WHERE k <> 3 ORDER BY note, name", false},
        {" WHERE n > 100 ORDER BY name", true},
        {" ORDER BY 2 DESC, 3 NOCASE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string select = "SELECT n, name, k, note FROM ";
        // Rows straight into the result's index, as they come (budget 0).
        auto reference = Statement(select + "plain" + c.tail, 0);
        const std::vector<std::string> want = RunSelect(*reference).Rows;
        EXPECT_FALSE(reference->QueryManager->OrderBySorted());

        auto inMemory = Statement(select + "plain" + c.tail, 64u << 20);
        EXPECT_EQ(RunSelect(*inMemory).Rows, want);
        EXPECT_TRUE(inMemory->QueryManager->OrderBySorted());
        EXPECT_EQ(inMemory->QueryManager->SortRuns, 0u);

        // A budget smaller than one row: every row is a run of its own.
        auto runs = Statement(select + "plain" + c.tail, 1);
        EXPECT_EQ(RunSelect(*runs).Rows, want);
        EXPECT_EQ(runs->QueryManager->SortRuns, want.size());

        // A budget of a few rows: several runs, merged in several passes.
        auto fewRuns = Statement(select + "plain" + c.tail, 300);
        EXPECT_EQ(RunSelect(*fewRuns).Rows, want);

        auto indexed = Statement(select + "ix" + c.tail, 64u << 20);
        EXPECT_EQ(RunSelect(*indexed).Rows, want);
        EXPECT_EQ(indexed->QueryManager->OrderByIndexFound, c.indexServes);
    }
}

TEST_F(SelectOrder, SortedRowsKeepTheCollationTheNullsAndTheWalkOrderOfEqualKeys) {
    Names();
    // The table's German collation (umlauts as their base letters, ß as ss,
    // case last), NULL first; equal keys (Muller, n 2 and 12) in walk order.
    auto s = Statement("SELECT name, n FROM plain ORDER BY name", 1);
    EXPECT_EQ(RunSelect(*s).Rows,
              (std::vector<std::string>{"NULL|5", "NULL|11", "arg|8", "\xC4rger|7", "muller|10", "M\xFCller|1",
                                        "Muller|2", "Muller|12", "MULLER|3", "Stra\xDF" "e|4", "Strasse|6",
                                        "Zander|9"}));
    // Descending: NULL last, and the whole key of the result's descending
    // index runs backwards, equal keys included.
    auto down = Statement("SELECT k, n FROM plain ORDER BY k DESC", 1);
    EXPECT_EQ(RunSelect(*down).Rows,
              (std::vector<std::string>{"3|12", "3|7", "2|10", "2|8", "2|4", "2|1", "1|9", "1|5", "1|2", "NULL|11",
                                        "NULL|6", "NULL|3"}));
}

TEST_F(SelectOrder, KeysOfNumbersAndDatesSortAsTheResultIndexOrdersThem) {
    // Keys that compare as plain bytes (ascending numbers and dates): the
    // sort looks at their first bytes as numbers and at the rest only on a
    // tie. Negative numbers, NULLs, many equal keys (kept in walk order) and
    // keys longer than what the first look covers.
    Exec("CREATE TABLE nums (n INTEGER, a INTEGER, b INTEGER, c INTEGER, day DATE)");
    for (int i = 1; i <= 60; ++i) {
        const std::string a = i % 7 == 0 ? "NULL" : std::to_string((i * 37) % 5 - 2);
        const std::string b = i % 5 == 0 ? "NULL" : std::to_string(i % 3 == 0 ? -70000 : (i * 11) % 3);
        const std::string c = std::to_string((i * 13) % 4 * 65536 - 1);
        const std::string day = i % 9 == 0 ? "NULL" : "'2024-0" + std::to_string(1 + i % 3) + "-1" + std::to_string(i % 2) + "'";
        Exec("INSERT INTO nums VALUES (" + std::to_string(i) + ", " + a + ", " + b + ", " + c + ", " + day + ")");
    }
    const char* orders[] = {
        "a",             // short key, few values: long runs of equal keys
        "day, a",        // a date first
        "a, b, c",       // past the first sixteen bytes only c differs
        "a, b, c, day",  // longer still
        "c, n",          // all keys different
        "b DESC, a",     // a descending field: the keys no longer compare as bytes
    };
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        const std::string sql = std::string("SELECT n, a, b, c, day FROM nums ORDER BY ") + order;
        auto reference = Statement(sql, 0);
        const std::vector<std::string> want = RunSelect(*reference).Rows;
        ASSERT_EQ(want.size(), 60u);
        auto inMemory = Statement(sql, 64u << 20);
        EXPECT_EQ(RunSelect(*inMemory).Rows, want);
        EXPECT_EQ(inMemory->QueryManager->SortRuns, 0u);
        auto runs = Statement(sql, 700);
        EXPECT_EQ(RunSelect(*runs).Rows, want);
        EXPECT_GT(runs->QueryManager->SortRuns, 1u);
    }
    // The order itself, on the short key: NULL first, then by value, equal
    // keys in the order the table holds them.
    auto byA = Statement("SELECT a, n FROM nums WHERE n <= 12 ORDER BY a", 64u << 20);
    EXPECT_EQ(RunSelect(*byA).Rows,
              (std::vector<std::string>{"NULL|7", "-2|5", "-2|10", "-1|3", "-1|8", "0|1", "0|6", "0|11", "1|4",
                                        "1|9", "2|2", "2|12"}));
}

TEST_F(SelectOrder, TopGroupsAndDistinctAreSortedToo) {
    Names();
    for (const char* sql : {"SELECT name FROM plain ORDER BY name DESC TOP 4",
                            "SELECT k, COUNT(*) AS c FROM plain GROUP BY k ORDER BY c DESC, k",
                            "SELECT DISTINCT note FROM plain ORDER BY note DESC",
                            "SELECT note FROM plain UNION SELECT name FROM ix ORDER BY 1"}) {
        SCOPED_TRACE(sql);
        auto reference = Statement(sql, 0);
        const std::vector<std::string> want = RunSelect(*reference).Rows;
        auto sorted = Statement(sql, 1);
        EXPECT_EQ(RunSelect(*sorted).Rows, want);
    }
    auto top = Statement("SELECT name FROM plain ORDER BY name DESC TOP 4", 1);
    EXPECT_EQ(RunSelect(*top).Rows, (std::vector<std::string>{"Zander", "Strasse", "Stra\xDF" "e", "MULLER"}));
}

TEST_F(SelectOrder, ManySortedRowsInMemoryGoOutWholeAndInOrderWhereverTopCutsThem) {
    // More rows than the sort hands out in one batch from memory: German
    // names with NULLs and long runs of equal keys (kept in walk order across
    // the batches), cut by TOP before, at, inside and past the batches'
    // ends; the in-memory sort against the rows put straight into the
    // result's index and against sorted runs.
    Exec("CREATE TABLE many (n INTEGER, name VARCHAR(20), k INTEGER LOCALE CODE 1031)");
    const char* names[] = {"M\xFCller", "Muller", "\xC4rger", "Stra\xDF" "e", "Strasse", "arg", "Zander"};
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 2500; ++i)
        rows.push_back({I(i), i % 11 == 0 ? N : S(names[(i * 5) % 7]), i % 13 == 0 ? N : I(i % 9 - 4)});
    InsertRows("many", rows);
    for (const char* order : {"name", "k DESC, name"}) {
        SCOPED_TRACE(order);
        const std::string sql = std::string("SELECT n, name, k FROM many ORDER BY ") + order;
        auto reference = Statement(sql, 0);
        const std::vector<std::string> all = RunSelect(*reference).Rows;
        ASSERT_EQ(all.size(), 2500u);
        auto runs = Statement(sql, 20000);
        EXPECT_EQ(RunSelect(*runs).Rows, all);
        EXPECT_GT(runs->QueryManager->SortRuns, 1u);
        for (const int top : {-1, 1, 1023, 1024, 1025, 4000}) {
            SCOPED_TRACE(top);
            if (top != -1 && order != std::string("name")) continue;
            const std::size_t count = top < 0 || top > 2500 ? 2500u : static_cast<std::size_t>(top);
            auto inMemory = Statement(sql + (top < 0 ? "" : " TOP " + std::to_string(top)), 64u << 20);
            EXPECT_EQ(RunSelect(*inMemory).Rows,
                      std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)));
            EXPECT_EQ(inMemory->QueryManager->SortRuns, 0u);
        }
    }
}

TEST_F(SelectOrder, EmptyResultAndPreparedStatementRunTwice) {
    Names();
    auto none = Statement("SELECT name FROM plain WHERE n > 99 ORDER BY name", 1);
    EXPECT_TRUE(RunSelect(*none).Rows.empty());
    auto twice = Statement("SELECT n FROM plain WHERE k = 1 ORDER BY n DESC", 1);
    EXPECT_EQ(RunSelect(*twice).Rows, (std::vector<std::string>{"9", "5", "2"}));
    TKXDBCursor* out = nullptr;
    twice->QueryManager->ExecuteStatement(out);
    EXPECT_EQ(out->GetRecordCount(), 3);
}

TEST_F(SelectOrder, PlanNamesTheIndexThatServesTheOrder) {
    Names();
    auto s = Statement("SELECT n, name FROM ix WHERE k = 2 ORDER BY name", 64u << 20);
    s->GeneratePlan = true;
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"8|arg", "10|muller", "1|M\xFCller", "4|Stra\xDF" "e"}));
    const std::vector<std::string> want = {
        std::string(80, '='),
        "SQL statement (Executed with 4.48 Build 4)",
        std::string(80, '='),
        "",
        "SELECT n, name FROM ix WHERE k = 2 ORDER BY name",
        "",
        "Tables Involved",
        "---------------",
        "",
        "ix (ix) table opened shared, has 12 rows",
        "",
        "Result Set Generation",
        "---------------------",
        "",
        "Result set will be canned",
        "",
        "Result set will consist of one or more rows",
        "",
        "Result set will be ordered by the secondary index ByName for the table ix",
        "",
        "WHERE Clause Execution (Optimized Only)",
        "---------------------------------------",
        "",
        "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause",
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\noptimizer to leave the joins in "
        "the WHERE clause so that they are evaluated \r\nafter the JOIN clause expressions",
        "",
        "The expression:",
        "",
        "k = 2",
        "",
        "is OPTIMIZED, covers 4 rows or index keys, costs 78 bytes, and will be applied \r\nto the ix table (ix) "
        "before any joins",
        "",
        "WHERE Clause Execution (Optimized and Un-Optimized)",
        "---------------------------------------------------",
        "",
        "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause",
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\noptimizer to leave the joins in "
        "the WHERE clause so that they are evaluated \r\nafter the JOIN clause expressions",
        "",
        std::string(80, '='),
    };
    ASSERT_GE(s->Plan.size(), want.size() + 2);
    const std::vector<std::string> got(s->Plan.begin(), s->Plan.begin() + static_cast<std::ptrdiff_t>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "plan line " << i;
    if (got != want) ADD_FAILURE() << PlanText(*s);
    EXPECT_EQ(s->Plan[want.size()].rfind(">>>>> 4 rows affected in ", 0), 0u);
}

TEST_F(SelectOrder, PlanNamesTheSortOfAnOrderNoIndexServes) {
    Names();
    auto s = Statement("SELECT n, note FROM ix ORDER BY note DESC, n", 1000);
    s->GeneratePlan = true;
    RunSelect(*s);
    const std::string plan = PlanText(*s);
    EXPECT_NE(plan.find("Result set will be ordered by the following column(s) using a case-sensitive \r\n"
                        "temporary index:\n\nnote DESC\nn ASC\n\nResult set rows will be sorted before they are "
                        "added to the temporary index, in \r\nmemory up to 1000 bytes and beyond that in sorted runs "
                        "merged from a temporary \r\nfile\n\n"),
              std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("secondary index"), std::string::npos) << plan;
}

TEST_F(SelectOrder, JoinKeepsTheOrderOfTheDrivingIndex) {
    Names();
    MakeTable("marks", {{"n", "I"}, {"mark", "I"}}, {{I(1), I(2)}, {I(4), I(1)}, {I(4), I(3)}, {I(8), I(5)}});
    const std::string sql = "SELECT ix.n, name, mark FROM ix, marks WHERE ix.n = marks.n ORDER BY name";
    auto reference = Statement(sql, 0);
    const std::vector<std::string> want = RunSelect(*reference).Rows;
    EXPECT_EQ(want, (std::vector<std::string>{"8|arg|5", "1|M\xFCller|2", "4|Stra\xDF" "e|1", "4|Stra\xDF" "e|3"}));
    auto indexed = Statement(sql, 64u << 20);
    EXPECT_EQ(RunSelect(*indexed).Rows, want);
    EXPECT_TRUE(indexed->QueryManager->OrderByIndexFound);
    // Ordered by a column of the joined table: sorted.
    auto other = Statement("SELECT ix.n, mark FROM ix, marks WHERE ix.n = marks.n ORDER BY mark DESC", 1);
    EXPECT_EQ(RunSelect(*other).Rows, (std::vector<std::string>{"8|5", "4|3", "1|2", "4|1"}));
    EXPECT_FALSE(other->QueryManager->OrderByIndexFound);
}

TEST_F(SelectOrder, InSubQueryPlanShowsTheLookupSection) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}, {I(3)}});
    MakeTable("b", {{"k", "I"}}, {{I(2)}, {I(3)}, {I(3)}});
    auto s = Parse("SELECT k FROM a WHERE k IN (SELECT k FROM b)");
    s->GeneratePlan = true;
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"2", "3"}));
    const std::string dashes(80, '-');
    const std::vector<std::string> want = {
        std::string(80, '='),
        "SQL statement (Executed with 4.48 Build 4)",
        std::string(80, '='),
        "",
        "SELECT k FROM a WHERE k IN (SELECT k FROM b)",
        "",
        dashes,
        "Sub-query",
        dashes,
        "",
        "SELECT k FROM b",
        "",
        "Tables Involved",
        "---------------",
        "",
        "b (b) table opened shared, has 3 rows",
        "",
        "Result Set Generation",
        "---------------------",
        "",
        "Result set will be canned",
        "",
        "Result set will consist of one or more rows",
        "",
        "Result set will be ordered by the following column(s) using a case-sensitive \r\ntemporary index:",
        "",
        "k ASC",
        "",
        "Result set rows will be sorted before they are added to the temporary index, in \r\nmemory up to 67108864 "
        "bytes and beyond that in sorted runs merged from a \r\ntemporary file",
        "",
        "The records of the b table (b) are read in record order in large chunks straight \r\nfrom its file",
        "",
        dashes,
        "",
        "Tables Involved",
        "---------------",
        "",
        "a (a) table opened shared, has 3 rows",
        "",
        "Result Set Generation",
        "---------------------",
        "",
        "Result set will be canned",
        "",
        "Result set will consist of one or more rows",
        "",
        "Scan Expression Execution",
        "-------------------------",
        "",
        "The expression:",
        "",
        "k IN SELECT k FROM b",
        "",
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \r\nthe result set is "
        "generated",
        "",
        "Sub-Query Execution",
        "-------------------",
        "",
        "The expression:",
        "",
        "k IN SELECT k FROM b",
        "",
        "is OPTIMIZED and is estimated to cost 4096 bytes per candidate row",
        "",
        std::string(80, '='),
    };
    std::vector<std::string> got(s->Plan.begin(), s->Plan.end());
    // The execution time of the footer varies.
    got.resize(got.size() - 2);
    EXPECT_EQ(got, want) << PlanText(*s);
}

}  // namespace select_order_test
}  // namespace

namespace {
namespace select_order_test {

class SelectJoin : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    std::vector<std::string> Sorted(const std::string& sql, std::size_t budget, std::string* plan = nullptr) {
        auto s = Parse(sql);
        s->MemoryBudget = budget;
        s->GeneratePlan = plan != nullptr;
        std::vector<std::string> rows = RunSelect(*s).Rows;
        std::sort(rows.begin(), rows.end());
        if (plan)
            for (const std::string& line : s->Plan) *plan += line + "\n";
        return rows;
    }
};

TEST_F(SelectJoin, HashJoinGivesTheRowsOfTheLinkFilter) {
    // Duplicate keys on both sides, NULL keys (NULL = NULL holds in the
    // engine), a driving row without partner, a partner without driving row.
    MakeTable("p", {{"id", "I"}, {"name", "S10"}},
              {{I(1), S("Anna")}, {I(2), S("Ben")}, {I(2), S("Bea")}, {N, S("Nil")}, {I(4), S("Dora")}});
    MakeTable("f", {{"pid", "I"}, {"days", "I"}},
              {{I(2), I(1)}, {I(1), I(3)}, {I(2), I(5)}, {N, I(7)}, {I(9), I(9)}, {I(1), N}});
    MakeTable("empty", {{"pid", "I"}, {"days", "I"}}, {});
    MakeTable("g", {{"pid", "I"}, {"days", "I"}, {"k", "I"}}, {{I(1), I(3), I(0)}, {I(2), I(5), I(1)}});
    struct Case {
        const char* sql;
        bool hash;         // every link part is an integer column equality
        bool targetRows;   // the hashed side has rows (an empty side fits any budget)
    };
    const Case cases[] = {
        {"SELECT name, days FROM p, f WHERE p.id = f.pid", true, true},
        {"SELECT name, days FROM f, p WHERE f.pid = p.id", true, true},
        {"SELECT name, days FROM p INNER JOIN f ON f.pid = p.id", true, true},
        {"SELECT name, days FROM p LEFT OUTER JOIN f ON p.id = f.pid", true, true},
        {"SELECT name, days FROM p RIGHT OUTER JOIN f ON p.id = f.pid", true, true},
        {"SELECT name, days FROM p LEFT OUTER JOIN empty e ON p.id = e.pid", true, false},
        {"SELECT name, days FROM empty e, p WHERE p.id = e.pid", true, true},
        {"SELECT name, f.days FROM p, f, g WHERE p.id = f.pid AND f.days = g.days AND g.pid = p.id", true, true},
        {"SELECT name, days FROM p, f WHERE p.id = f.pid AND days > 2", true, true},
        // The hashed side drives a link of its own.
        {"SELECT name, f.days, g.k FROM p, f, g WHERE p.id = f.pid AND f.pid = g.pid", true, true},
        // The ON part on the outer side stays in the link: no hash join.
        {"SELECT name, days FROM p LEFT OUTER JOIN f ON p.id = f.pid AND f.days > 2", false, true},
        {"SELECT p.id, COUNT(*) AS n FROM p, f WHERE p.id = f.pid GROUP BY p.id", true, true},
    };
    for (const Case& c : cases) {
        const std::string sql = c.sql;
        SCOPED_TRACE(sql);
        // Budget 0: every link works through its filter, as before.
        const std::vector<std::string> want = Sorted(sql + " NOJOINOPTIMIZE", 0);
        std::string plan;
        EXPECT_EQ(Sorted(sql + " NOJOINOPTIMIZE", 64u << 20, &plan), want);
        EXPECT_EQ(plan.find("will be joined through a hash table of the") != std::string::npos, c.hash) << plan;
        EXPECT_EQ(Sorted(sql, 64u << 20), want);
        // A budget too small for the rows: the link filter again.
        std::string small;
        EXPECT_EQ(Sorted(sql + " NOJOINOPTIMIZE", 64, &small), want);
        if (c.targetRows) {
            EXPECT_EQ(small.find("hash table"), std::string::npos) << small;
        }
    }
    EXPECT_EQ(Sorted("SELECT name, days FROM p LEFT OUTER JOIN f ON p.id = f.pid", 1 << 20),
              (std::vector<std::string>{"Anna|3", "Anna|NULL", "Bea|1", "Bea|5", "Ben|1", "Ben|5", "Dora|NULL",
                                        "Nil|7"}));
}

TEST_F(SelectJoin, IndexLookupGivesTheRowsOfTheUnindexedJoin) {
    // The same rows again and again: "f" without an index (its link works
    // through the hash table or the link filter), "fi" indexed by pid, "fd"
    // by pid descending, "fu" unique over (days, pid), "fs" by days then pid
    // with duplicates allowed. Only a unique index is looked up.
    const std::vector<SqlRow> absences = {{I(2), I(1)}, {I(1), I(3)}, {I(2), I(5)}, {N, I(7)},
                                          {I(9), I(9)}, {I(1), N},    {I(2), I(8)}};
    MakeTable("p", {{"id", "I"}, {"name", "S10"}},
              {{I(1), S("Anna")}, {I(2), S("Ben")}, {I(2), S("Bea")}, {N, S("Nil")}, {I(4), S("Dora")}});
    MakeTable("f", {{"pid", "I"}, {"days", "I"}}, absences);
    MakeTable("fi", {{"pid", "I"}, {"days", "I"}}, absences, {{"ByPid", {1}}});
    MakeTable("fd", {{"pid", "I"}, {"days", "I"}}, absences, {{"ByPidDown", {1}, false, false, true}});
    MakeTable("fu", {{"pid", "I"}, {"days", "I"}}, absences, {{"ByDaysPid", {2, 1}, true}});
    MakeTable("fs", {{"pid", "I"}, {"days", "I"}}, absences, {{"ByDays", {2, 1}}});
    MakeTable("pk", {{"id", "I"}, {"name", "S10"}},
              {{I(1), S("Anna")}, {I(2), S("Ben")}, {I(2), S("Bea")}, {N, S("Nil")}, {I(4), S("Dora")}},
              {{"ById", {1}}});
    MakeTable("ei", {{"pid", "I"}, {"days", "I"}}, {}, {{"ByPid", {1}}});
    struct Case {
        const char* sql;  // X stands for the absence table
        bool byPair;      // X is linked by pid and days: fu is looked up
    };
    const Case cases[] = {
        {"SELECT name, days FROM p, X WHERE p.id = X.pid", false},
        {"SELECT name, days FROM p INNER JOIN X ON X.pid = p.id", false},
        {"SELECT name, days FROM p LEFT OUTER JOIN X ON p.id = X.pid", false},
        {"SELECT name, days FROM X RIGHT OUTER JOIN p ON p.id = X.pid", false},
        {"SELECT name, days FROM p, X WHERE p.id = X.pid AND days > 2", false},
        {"SELECT name, days FROM p LEFT OUTER JOIN X ON p.id = X.pid WHERE days IS NULL", false},
        {"SELECT p.id, COUNT(*) AS n, SUM(days) AS d FROM p, X WHERE p.id = X.pid GROUP BY p.id", false},
        // Both key fields of the index, named in another order than its own.
        {"SELECT name, X.days FROM p, f g, X WHERE p.id = g.pid AND g.pid = X.pid AND X.days = g.days", true},
        // The looked-up table drives a link of its own.
        {"SELECT p.name, X.days, pk.name FROM p, X, pk WHERE p.id = X.pid AND pk.id = X.pid", false},
        // An empty driving side.
        {"SELECT X.pid, X.days FROM ei, X WHERE ei.pid = X.pid", false},
    };
    const std::pair<const char*, const char*> tables[] = {
        {"fi", "ByPid"}, {"fd", "ByPidDown"}, {"fu", "ByDaysPid"}, {"fs", "ByDays"}};
    for (const Case& c : cases) {
        for (const auto& [table, index] : tables) {
            std::string plain = c.sql;
            std::string indexed = c.sql;
            for (std::size_t at; (at = plain.find('X')) != std::string::npos;) plain.replace(at, 1, "f");
            for (std::size_t at; (at = indexed.find('X')) != std::string::npos;) indexed.replace(at, 1, table);
            SCOPED_TRACE(indexed);
            const std::vector<std::string> want = Sorted(plain + " NOJOINOPTIMIZE", 0);
            std::string plan;
            EXPECT_EQ(Sorted(indexed + " NOJOINOPTIMIZE", 64u << 20, &plan), want);
            for (std::size_t at; (at = plan.find("\r\n")) != std::string::npos;) plan.erase(at, 2);
            const bool looked = plan.find(std::string("in the index ") + index + " of the " + table + " table") !=
                                std::string::npos;
            EXPECT_EQ(looked, c.byPair && std::string(table) == "fu") << plan;
            EXPECT_EQ(Sorted(indexed, 64u << 20), want);
            EXPECT_EQ(Sorted(indexed + " NOJOINOPTIMIZE", 0), want);
        }
    }
    // A unique single-column key: pu is looked up, pn (no index) is not.
    MakeTable("pn", {{"id", "I"}, {"name", "S10"}}, {{I(1), S("Anna")}, {I(2), S("Ben")}, {N, S("Nil")}, {I(4), S("Dora")}});
    MakeTable("pu", {{"id", "I"}, {"name", "S10"}}, {{I(1), S("Anna")}, {I(2), S("Ben")}, {N, S("Nil")}, {I(4), S("Dora")}},
              {{"ById", {1}, true}});
    const char* keyed[] = {
        "SELECT days, @.name FROM f, @ WHERE @.id = f.pid",
        "SELECT days, @.name FROM f LEFT OUTER JOIN @ ON @.id = f.pid",
        "SELECT days, @.name FROM f LEFT OUTER JOIN @ ON @.id = f.pid WHERE @.name IS NULL",
        "SELECT @.name, COUNT(*) AS n FROM f, @ WHERE f.pid = @.id GROUP BY @.name",
        "SELECT @.name FROM ei, @ WHERE @.id = ei.pid",
        "SELECT days, @.name FROM f, @ WHERE @.id = f.pid AND @.name > 'B'",
    };
    for (const char* sql : keyed) {
        std::string plain = sql;
        std::string indexed = sql;
        for (std::size_t at; (at = plain.find('@')) != std::string::npos;) plain.replace(at, 1, "pn");
        for (std::size_t at; (at = indexed.find('@')) != std::string::npos;) indexed.replace(at, 1, "pu");
        SCOPED_TRACE(indexed);
        const std::vector<std::string> want = Sorted(plain + " NOJOINOPTIMIZE", 0);
        std::string plan;
        EXPECT_EQ(Sorted(indexed + " NOJOINOPTIMIZE", 0, &plan), want);
        for (std::size_t at; (at = plan.find("\r\n")) != std::string::npos;) plan.erase(at, 2);
        EXPECT_NE(plan.find("in the index ById of the pu table (pu)"), std::string::npos) << plan;
        EXPECT_EQ(Sorted(indexed, 64u << 20), want);
    }
    std::string plan;
    EXPECT_EQ(Sorted("SELECT days, name FROM f LEFT OUTER JOIN pu ON pu.id = f.pid NOJOINOPTIMIZE", 0, &plan),
              (std::vector<std::string>{"1|Ben", "3|Anna", "5|Ben", "7|Nil", "8|Ben", "9|NULL", "NULL|Anna"}));
    EXPECT_NE(plan.find("is OPTIMIZED\n\nand will be joined by looking up the key of each driving row in the index"),
              std::string::npos)
        << plan;
}

TEST_F(SelectJoin, IndexOnTheTargetKeepsTheIndexedLinkFilter) {
    MakeTable("p", {{"id", "I"}, {"name", "S10"}}, {{I(1), S("Anna")}, {I(2), S("Ben")}});
    MakeTable("f", {{"pid", "I"}, {"days", "I"}}, {{I(2), I(1)}, {I(1), I(3)}}, {{"ByPid", {1}}});
    std::string plan;
    EXPECT_EQ(Sorted("SELECT name, days FROM p, f WHERE p.id = f.pid NOJOINOPTIMIZE", 64u << 20, &plan),
              (std::vector<std::string>{"Anna|3", "Ben|1"}));
    EXPECT_EQ(plan.find("hash table"), std::string::npos) << plan;
    EXPECT_NE(plan.find("p.id = f.pid\n\nis OPTIMIZED\n"), std::string::npos) << plan;
}

// ---- few rows of an ordered index sorted instead of walked -------------------------------------

// A class list: an index has the ORDER BY's order, but the WHERE clause
// picks few of the table's rows. Those are read along the table's walk and
// sorted instead of walking every key of the index; the rows and their order are
// the walk's, rows with equal names included (the index keeps them in the
// order of their record identities, which differs from the record order,
// deleted slots taken again by later records, and from the primary key's).
class FewRowsOrder : public SelectOrder {
protected:
    using Kind = TKXDBQueryManager::RecordWalkKind;

    // 480 pupils in 40 classes of 12, one class of one, some without a
    // class; names under the German collation with twins, NULLs and the
    // same name twice in a class.
    void Pupils() {
        Exec("CREATE TABLE kl (n INTEGER, name VARCHAR(20), vorname VARCHAR(12), klasse VARCHAR(6), "
             "note VARCHAR(10), PRIMARY KEY (n) LOCALE CODE 1031)");
        Exec("CREATE INDEX ByName ON kl (name, vorname)");
        Exec("CREATE NOCASE INDEX ByNameNoCase ON kl (name)");
        Exec("CREATE INDEX ByNameDown ON kl (name DESC)");
        Exec("CREATE INDEX ByClass ON kl (klasse)");
        const char* names[] = {"M\xFCller", "Muller", "MULLER", "muller", "Stra\xDF" "e", "Strasse", "\xC4rger",
                               "arg", "Zander", "Abel"};
        const char* firstNames[] = {"Anna", "Ben", "anna", "\xC4nne"};
        auto row = [&](int n) {
            SqlValue name = n % 13 == 0 ? N : S(names[(n + n / 40) % 10]);
            SqlValue first = n % 11 == 0 ? N : S(firstNames[(n / 3) % 4]);
            SqlValue klasse = n % 37 == 0 ? N : S(std::to_string(5 + n % 5) + static_cast<char>('a' + (n / 5) % 8));
            SqlValue note = S(n % 3 == 0 ? "abc" : "xyz");
            return SqlRow{I(n), name, first, klasse, note};
        };
        std::vector<SqlRow> rows;
        for (int i = 0; i < 480; ++i) rows.push_back(row((i * 97) % 480 + 1));
        // Twins: the second takes a slot freed below the first one's, and
        // its number comes before the first one's in the primary key.
        rows.push_back({I(591), S("Muller"), S("Anna"), S("7c"), S("abc")});
        InsertRows("kl", rows);
        std::string gone;
        for (int n = 7; n <= 480; n += 7) gone += (gone.empty() ? "" : ", ") + std::to_string(n);
        Exec("DELETE FROM kl WHERE n IN (" + gone + ")");
        rows = {{I(590), S("Muller"), S("Anna"), S("7c"), S("xyz")}};
        for (int n = 481; n < 520; ++n) rows.push_back(row(n));
        rows.push_back({I(600), S("Einzel"), S("Eva"), S("solo"), N});
        InsertRows("kl", rows);
    }

    struct Outcome {
        std::vector<std::string> rows;
        Kind kind = Kind::None;
        bool indexWalked = false;
        std::string plan;
    };
    Outcome Run(TKXDBStatementManager& s) {
        Outcome o;
        o.rows = RunSelect(s).Rows;
        o.kind = s.QueryManager->RecordWalk;
        o.indexWalked = s.QueryManager->OrderByIndexFound;
        o.plan = PlanWords(s);
        return o;
    }
    std::unique_ptr<TKXDBStatementManager> Prepared(const std::string& sql, bool sortFew, std::size_t budget,
                                                    std::int32_t tableSize = 100) {
        auto s = Statement(sql, budget);
        s->GeneratePlan = true;
        s->QueryManager->SortFewRows = sortFew;
        s->QueryManager->FewRowsTableSize = tableSize;
        return s;
    }
    Outcome Select(const std::string& sql, bool sortFew, std::size_t budget = 64u << 20,
                   std::int32_t tableSize = 100) {
        return Run(*Prepared(sql, sortFew, budget, tableSize));
    }
};

TEST_F(FewRowsOrder, RowsPickedByTheWhereClauseSortAsTheIndexWalkOrdersThem) {
    Pupils();
    struct Case {
        const char* sql;
        bool sorted;  // the picked rows are sorted instead of the index walked
    };
    const std::string cols = "SELECT n, name, vorname, klasse FROM kl ";
    const Case cases[] = {
        {"WHERE klasse = '7c' ORDER BY name, vorname", true},
        {"WHERE klasse = '6b' OR klasse = '8h' ORDER BY name, vorname", true},
        {"WHERE klasse IS NULL ORDER BY name, vorname", true},
        {"WHERE klasse = '7c' AND note LIKE '%b%' ORDER BY name, vorname", true},
        {"WHERE klasse = '7c' ORDER BY name, vorname TOP 3", true},
        {"WHERE klasse = '7c' ORDER BY name NOCASE", true},
        {"WHERE klasse = 'solo' ORDER BY name, vorname", true},  // one row
        {"WHERE klasse = 'zz' ORDER BY name, vorname", true},    // a class with no pupils
        // The index orders equal names by first name: the walk.
        {"WHERE klasse = '7c' ORDER BY name", false},
        // Descending keys end with their identities descending: the walk.
        {"WHERE klasse = '7c' ORDER BY name DESC", false},
        // Many rows, or a WHERE no index answers: the walk.
        {"WHERE klasse >= '5' ORDER BY name, vorname", false},
        {"WHERE n < 30 ORDER BY name", false},
        {"WHERE klasse = '7c' ORDER BY vorname", false},  // no index has the order: sorted anyway
    };
    for (const Case& c : cases) {
        const std::string sql = cols + c.sql;
        SCOPED_TRACE(sql);
        const Outcome walk = Select(sql, false);
        EXPECT_EQ(walk.kind, Kind::None);
        const Outcome few = Select(sql, true);
        EXPECT_EQ(few.rows, walk.rows);
        EXPECT_EQ(few.kind == Kind::FewRows, c.sorted);
        EXPECT_EQ(few.plan.find("The rows the WHERE clause picks are sorted instead of walking every key") !=
                      std::string::npos,
                  c.sorted)
            << few.plan;
        if (c.sorted) {
            EXPECT_TRUE(walk.indexWalked);
            EXPECT_FALSE(few.indexWalked);
            EXPECT_NE(few.plan.find("temporary index: name ASC"), std::string::npos) << few.plan;
            EXPECT_EQ(few.plan.find("ordered by the secondary index"), std::string::npos) << few.plan;
        }
        // Sorted runs: a budget smaller than one row, and one of a few rows.
        EXPECT_EQ(Select(sql, true, 1).rows, walk.rows);
        EXPECT_EQ(Select(sql, true, 400).rows, walk.rows);
        // A small table keeps the walk.
        EXPECT_NE(Select(sql, true, 64u << 20, 1000).kind, Kind::FewRows);
    }
    // Equal names in one class come in the order the index keeps them.
    const Outcome twins = Select("SELECT n, name, vorname FROM kl WHERE klasse = '7c' ORDER BY name, vorname", true);
    ASSERT_EQ(twins.kind, Kind::FewRows);
    const auto first = std::find(twins.rows.begin(), twins.rows.end(), "591|Muller|Anna");
    ASSERT_NE(first, twins.rows.end());
    ASSERT_NE(first + 1, twins.rows.end());
    EXPECT_EQ(*(first + 1), "590|Muller|Anna");
    const Outcome plan = Select(cols + "WHERE klasse = '7c' ORDER BY name, vorname", true);
    EXPECT_NE(plan.plan.find("instead of walking every key of the secondary index ByName: they are few beside the "
                             "rows of the table kl; rows with equal ORDER BY values keep that index's order"),
              std::string::npos)
        << plan.plan;
}

TEST_F(FewRowsOrder, AnotherSessionsChangeBetweenPrepareAndRunIsSeen) {
    Pupils();
    TKXDBDatabaseManager* other = OpenSecondSession();
    const std::string sql = "SELECT n, name, vorname FROM kl WHERE klasse = '7c' ORDER BY name, vorname";
    const std::vector<std::string> before = Select(sql, false).rows;
    auto walk = Prepared(sql, false, 64u << 20);
    auto few = Prepared(sql, true, 64u << 20);
    walk->QueryManager->PrepareSelect();
    few->QueryManager->PrepareSelect();
    // Twins of names the class has and a NULL name come, one pupil leaves.
    for (const char* change :
         {"INSERT INTO kl (n, name, vorname, klasse) VALUES (700, 'Muller', 'Anna', '7c')",
          "INSERT INTO kl (n, name, vorname, klasse) VALUES (701, 'M\xFCller', 'anna', '7c')",
          "INSERT INTO kl (n, name, vorname, klasse) VALUES (702, NULL, NULL, '7c')",
          "UPDATE kl SET klasse = '9a' WHERE n = 12"})
        Exec(change, other);
    const Outcome after = Run(*walk);
    EXPECT_EQ(after.rows.size(), before.size() + 2);
    const Outcome fewAfter = Run(*few);
    EXPECT_EQ(fewAfter.kind, Kind::FewRows);
    EXPECT_EQ(fewAfter.rows, after.rows);
    // And between two runs of the prepared statements.
    Exec("DELETE FROM kl WHERE n = 700", other);
    Exec("UPDATE kl SET name = 'Abel' WHERE n = 701", other);
    const Outcome again = Run(*walk);
    EXPECT_EQ(again.rows.size(), before.size() + 1);
    EXPECT_NE(again.rows, after.rows);
    EXPECT_EQ(Run(*few).rows, again.rows);
}

}  // namespace select_order_test
}  // namespace
