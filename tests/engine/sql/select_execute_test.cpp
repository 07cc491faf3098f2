// SELECT preparation and execution: result column names and types, the
// aggregates, grouping, HAVING, DISTINCT, TOP, ORDER BY, the set operations,
// IN sub-queries, INTO, progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_execute_test {

// Each test fills small tables with MakeTable or SQL text, runs a statement over them and compares
// the result with literal text: a row is its fields joined by "|", with a NULL shown as the word
// NULL. Run does parsing and execution in one call. Tests that need the plan, the result cursor or
// a second run keep the statement from Parse, set its options and then call RunSelect themselves.
// Where the order of rows is not under test they are sorted or compared as multisets; elsewhere
// the order is part of the expectation.
class Select : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    // The statement is local to this call, so a test can look only at what SelectResult carries.
    // One that needs s->Plan or s->QueryManager afterwards has to hold the statement itself.
    SelectResult Run(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    // Catches an engine error from parsing as well as from running. Without an error it returns a
    // text that matches none of the expected messages, so the caller's search fails with something
    // readable. Exceptions of other types pass through and fail the test.
    std::string ErrorOf(const std::string& sql) {
        try {
            Run(sql);
        } catch (const EKXDBEngineError& e) {
            return e.Message();
        }
        return "no error";
    }

    // A TRUE of the select list as the result shows it.
    std::string TrueText() {
        // Reads from t, so the calling test must have made that table with at least one row; an
        // empty t gives "?".
        const SelectResult r = Run("SELECT 1 = 1 AS x FROM t");
        return r.Rows.empty() ? std::string("?") : r.Rows[0];
    }

    // The expected rows of many tests depend on these five: Klasse holds "5a" twice and "5A" once
    // to show case sensitivity, Emil has no Klasse and Cem no Note. A changed or added row alters
    // counts, groups and orders throughout the tests.
    void Pupils() {
        MakeTable("s", {{"ID", "I"}, {"Name", "S20"}, {"Klasse", "S5"}, {"Note", "I"}},
                  {{I(1), S("Anna"), S("5a"), I(2)},
                   {I(2), S("Ben"), S("5a"), I(3)},
                   {I(3), S("Cem"), S("5A"), N},
                   {I(4), S("Dora"), S("6b"), I(1)},
                   {I(5), S("Emil"), N, I(4)}});
    }
};

// The same LIKE stands in the WHERE and as column m, so both ways of evaluating it must agree that
// the run of percent signs after "a" also matches nothing at all.
TEST_F(Select, TrailingPercentRunsMatchTheEmptyRestInWhereAndInTheSelectList) {
    MakeTable("t", {{"a", "S5"}}, {{S("a")}, {S("b")}, {S("ba")}});
    for (const char* pattern : {"a%%", "%a%%"}) {
        const std::string like = std::string("a LIKE '") + pattern + "'";
        const SelectResult r = Run("SELECT a, " + like + " AS m FROM t WHERE " + like);
        // Only a leading percent sign lets "ba" match, so "%a%%" gives two rows and "a%%" one; "b"
        // matches neither.
        const std::vector<std::string> expected =
            pattern[0] == '%' ? std::vector<std::string>{"a|" + TrueText(), "ba|" + TrueText()}
                              : std::vector<std::string>{"a|" + TrueText()};
        EXPECT_EQ(r.Rows, expected) << pattern;
    }
}

// The locale makes one group of "Muller" and its \xFC spelling, and one of "Strasse" and its \xDF
// spelling, but keeps "MULLER" apart, which leaves three groups. DISTINCT still sees five
// different values.
TEST_F(Select, GroupByFindsGroupsByTheTablesLocaleWhileDistinctComparesBytes) {
    TKXDBStatementManager create(db);
    create.Prepare("CREATE TABLE g (a VARCHAR(20) LOCALE CODE 1031)");
    TKXDBCursor* none = nullptr;
    std::string plan;
    create.Execute(none, 0, nullptr, nullptr, false, plan);
    // The last literal is split because "e" is a hex digit and would otherwise be read as part of
    // the \xDF escape. Each group later shows the spelling inserted first.
    InsertRows("g", {{S("Muller")}, {S("M\xFCller")}, {S("MULLER")}, {S("Strasse")}, {S("Stra\xDF" "e")}});
    const SelectResult grouped = Run("SELECT a, COUNT(*) AS n FROM g GROUP BY a");
    std::vector<std::string> rows = grouped.Rows;
    // The order of the groups is not under test. By bytes "MULLER" sorts before "Muller", which is
    // the order expected below.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"MULLER|1", "Muller|2", "Strasse|2"}));
    EXPECT_EQ(Run("SELECT DISTINCT a FROM g").Rows.size(), 5u);
}

TEST_F(Select, PlainRowsKeepTheSourceOrder) {
    Pupils();
    // Dora's 1 fails the condition and so does Cem's NULL, which is not greater than anything.
    const SelectResult r = Run("SELECT Name, Note FROM s WHERE Note > 1");
    EXPECT_EQ(r.Names, (std::vector<std::string>{"Name", "Note"}));
    EXPECT_EQ(r.Rows, (std::vector<std::string>{"Anna|2", "Ben|3", "Emil|4"}));
}

TEST_F(Select, ResultColumnNames) {
    MakeTable("t", {{"ID", "I"}, {"Anzahl", "I"}}, {{I(1), I(2)}});
    MakeTable("u", {{"ID", "I"}}, {{I(1)}});
    // Ten characters over the 60 that a result column name keeps, as the alias case below expects.
    const std::string alias70(70, 'a');
    struct Case {
        std::string sql;
        std::vector<std::string> names;
    };
    // A name already taken gets "_1", and names are compared without regard to case. In the fourth
    // case X meets x and becomes X_1, then x_1 meets X_1 and becomes x_1_1. RecordID and
    // RecordHash get the suffix even when they stand alone, as if they were taken from the start.
    const Case cases[] = {
        {"SELECT * FROM t, u", {"ID", "Anzahl", "ID_1"}},
        {"SELECT ID, ID, ID AS ID_1 FROM t", {"ID", "ID_1", "ID_1_1"}},
        {"SELECT ID AS RecordID, ID AS RecordHash FROM t", {"RecordID_1", "RecordHash_1"}},
        {"SELECT ID AS recordid, Anzahl AS x, ID AS X, ID AS x_1 FROM t", {"recordid_1", "x", "X_1", "x_1_1"}},
        {"SELECT COUNT(*), SUM(Anzahl), SUM(Anzahl) FROM t", {"Count Of *", "Sum Of Anzahl", "Sum Of Anzahl_1"}},
        {"SELECT MIN(ID), MAX(ID), AVG(ID), STDDEV(ID), RUNSUM(ID) FROM t",
         {"Min Of ID", "Max Of ID", "Average Of ID", "StdDev Of ID", "Running Sum Of ID"}},
        {"SELECT ID + 1, SUM(ID + 1), COUNT(ID * 2) FROM t GROUP BY 1", {"Expression", "Sum Of Expr", "Count Of Expr"}},
        {"SELECT ID AS " + alias70 + " FROM t", {std::string(60, 'a')}},
        {"SELECT t.* FROM t, u", {"ID", "Anzahl"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.sql).Names, c.names) << c.sql;
}

TEST_F(Select, ResultColumnErrors) {
    MakeTable("t", {{"ID", "I"}, {"Name", "S10"}}, {{I(1), S("x")}});
    // The last case shows that an aggregate in HAVING must also stand in the select list: SUM(ID)
    // is refused because only COUNT(*) is selected.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT t.* AS x FROM t", "Invalid use of column correlation name x"},
        {"SELECT ID, COUNT(*) FROM t", "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
        {"SELECT NULL FROM t", "Invalid column expression"},
        {"SELECT ID FROM t HAVING ID > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
        {"SELECT ID FROM t UNION SELECT ID, Name FROM t",
         "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"},
        {"SELECT ID, COUNT(*) FROM t GROUP BY ID HAVING SUM(ID) > 1",
         "Expression in HAVING clause not found in source columns"},
    };
    // Searches for the message as a part of the error text, so other words may surround it. The
    // calls after the stream operator run only when the check fails.
    for (const auto& [sql, message] : cases) EXPECT_NE(ErrorOf(sql).find(message), std::string::npos) << sql << ": " << ErrorOf(sql);
}

// Both tables have an ID. The result is 7, from d, and not 1, because d comes first in the FROM
// list; the shared name is no error.
TEST_F(Select, UnqualifiedColumnBindsToTheFirstTableThatHasIt) {
    MakeTable("d", {{"ID", "I"}}, {{I(7)}});
    MakeTable("s", {{"ID", "I"}}, {{I(1)}});
    EXPECT_EQ(Run("SELECT ID FROM d, s").Rows, (std::vector<std::string>{"7"}));
}

// Aggregates over edge cases: one row per case, "|"-joined.
TEST_F(Select, AggregateEdgeCases) {
    // Without GROUP BY an empty table still gives one row: counts of 0 and NULL for the other
    // aggregates.
    MakeTable("e", {{"v", "I"}, {"n", "S5"}}, {});
    MakeTable("one", {{"v", "I"}, {"n", "S5"}}, {{I(5), S("a")}});
    MakeTable("m", {{"v", "I"}, {"n", "S5"}, {"g", "I"}},
              {{I(1), S("A"), I(1)}, {N, N, I(1)}, {I(2), S("B"), I(1)}, {N, S("x"), I(2)}, {I(-3), S("y"), I(3)},
               {I(-1), N, I(3)}, {N, S("z"), I(3)}});
    // In m the values 1, 2, -3 and -1 sum to -1, so SUM(v) * 2 is -2 and COUNT(*) + 1 is 8. The
    // average of 1 and 2 is cut from 1.5 to 1. Group 3 has the maximum -1, which would come out
    // wrong if its NULL or a starting value of 0 took part. LIST leaves out the NULL name.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT SUM(v), COUNT(*), COUNT(v), AVG(v), MIN(v), MAX(v) FROM e", "NULL|0|0|NULL|NULL|NULL"},
        {"SELECT STDDEV(v), SUM(v), AVG(v) FROM one", "0|5|5"},
        {"SELECT AVG(v) FROM m WHERE v > 0", "1"},
        {"SELECT COUNT(*), COUNT(v), COUNT(n), SUM(v), MIN(n), MAX(n) FROM m", "7|4|5|-1|A|z"},
        {"SELECT g, COUNT(v), MAX(v) FROM m WHERE g = 2 GROUP BY g", "2|0|NULL"},
        {"SELECT g, MAX(v) FROM m WHERE g = 3 GROUP BY g", "3|-1"},
        {"SELECT g, LIST(n) FROM m WHERE g = 1 GROUP BY g", "1|A,B"},
        {"SELECT SUM(v) * 2, COUNT(*) + 1 FROM m", "-2|8"},
    };
    for (const auto& [sql, row] : cases) {
        const SelectResult r = Run(sql);
        // Stops the test here on a wrong count, because the next line reads the first row.
        ASSERT_EQ(r.Rows.size(), 1u) << sql;
        EXPECT_EQ(r.Rows[0], row) << sql;
    }
}

// The aggregates of each number type per group, in the column types the
// result gives them: sums and averages of whole numbers (an average of
// whole numbers cut to a whole number, one of decimals rounded to their
// places), of decimals, of floating-point numbers and money; a group of
// NULLs gives NULL (a count of 0), a group of one row a deviation of 0.
TEST_F(Select, GroupedAggregatesOfEveryNumberType) {
    ExecuteSql("CREATE TABLE n (g INTEGER, i INTEGER, s SMALLINT, l LARGEINT, f FLOAT, d NUMERIC(10,2), m MONEY)");
    // Group 1 has two rows with values and one of NULLs, group 2 only a row of NULLs, and group 3
    // a single row.
    for (const char* values : {"1, 1, 2, 10000000000, 1.5, 1.25, 2.5", "1, 2, 3, 5, 2.5, 2.5, 3.5",
                               "1, NULL, NULL, NULL, NULL, NULL, NULL", "2, NULL, NULL, NULL, NULL, NULL, NULL",
                               "3, 7, -4, -9, -0.5, -3.75, 1"})
        ExecuteSql(std::string("INSERT INTO n VALUES (") + values + ")");
    // Worked for group 1: AVG(s) is 5 / 2, cut to 2; AVG(l) is 10000000005 / 2, cut to 5000000002,
    // a sum too large for 32 bits; AVG(d) is 3.75 / 2 = 1.875, rounded to 1.88. STDDEV(f) divides
    // by the count less one: 1.5 and 2.5 give the root of 0.5 / 1, or 0.707107. In the last case
    // HAVING drops group 2, whose sum is NULL.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"SELECT g, SUM(i), AVG(i), SUM(s), AVG(s), COUNT(i) FROM n GROUP BY g",
         {"1|3|1|5|2|2", "2|NULL|NULL|NULL|NULL|0", "3|7|7|-4|-4|1"}},
        {"SELECT g, SUM(l), AVG(l), MIN(l), MAX(l) FROM n GROUP BY g",
         {"1|10000000005|5000000002|5|10000000000", "2|NULL|NULL|NULL|NULL", "3|-9|-9|-9|-9"}},
        {"SELECT g, SUM(f), AVG(f), STDDEV(f), MAX(f) FROM n GROUP BY g",
         {"1|4|2|0.707107|2.5", "2|NULL|NULL|NULL|NULL", "3|-0.5|-0.5|0|-0.5"}},
        // The decimals read back from the result row as floating-point
        // numbers.
        {"SELECT g, CAST(SUM(d) AS FLOAT), CAST(AVG(d) AS FLOAT), CAST(MIN(d) AS FLOAT), COUNT(d), SUM(m), "
         "AVG(m) FROM n GROUP BY g",
         {"1|3.75|1.88|1.25|2|6|3", "2|NULL|NULL|NULL|0|NULL|NULL", "3|-3.75|-3.75|-3.75|1|1|1"}},
        {"SELECT g, SUM(i), SUM(i) * 2, AVG(f) + 1 FROM n GROUP BY g HAVING SUM(i) > 2", {"1|3|6|3", "3|7|14|0.5"}},
    };
    for (const auto& [sql, rows] : cases) EXPECT_EQ(Run(sql).Rows, rows) << sql;
}

// A running sum adds each group's sum to those of the groups before it in
// the result's order; a group without a value adds nothing.
TEST_F(Select, RunningSumsAddUpTheGroupsInTheirOrder) {
    MakeTable("m", {{"v", "I"}, {"g", "I"}},
              {{I(1), I(1)}, {N, I(1)}, {I(2), I(1)}, {N, I(2)}, {I(-3), I(3)}, {I(-1), I(3)}, {I(7), I(4)}});
    // The first case adds 3, nothing, -4 and 7, giving 3, 3, -1 and 6. In the second the result
    // starts with the group that has no value: its running sum is 0 while its plain SUM is NULL.
    // Without GROUP BY the whole table is one group, hence 6.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"SELECT g, RUNSUM(v) FROM m GROUP BY g", {"1|3", "2|3", "3|-1", "4|6"}},
        {"SELECT g, RUNSUM(v), SUM(v) FROM m WHERE g > 1 GROUP BY g", {"2|0|NULL", "3|-4|-4", "4|3|7"}},
        {"SELECT g, RUNSUM(v * 0.5) FROM m GROUP BY g", {"1|1.5", "2|1.5", "3|-0.5", "4|3"}},
        {"SELECT RUNSUM(v) FROM m", {"6"}},
    };
    for (const auto& [sql, rows] : cases) EXPECT_EQ(Run(sql).Rows, rows) << sql;
}

TEST_F(Select, GroupingIsCaseSensitiveAndPutsEmptyAndNullTogether) {
    MakeTable("k", {{"Klasse", "S5"}, {"Name", "S10"}},
              {{S("5a"), S("A")}, {S("5A"), S("B")}, {S("5a"), S("C")}, {S(""), S("D")}, {N, S("E")}});
    // D and E fall into one group, which COUNT(*) counts as 2 and COUNT(Klasse) as 0.
    const SelectResult r = Run("SELECT Klasse, COUNT(*), COUNT(Klasse), Name FROM k GROUP BY Klasse");
    // Ordered by the grouping key; NULL first; a non-grouped column shows the
    // group's first row.
    EXPECT_EQ(r.Rows, (std::vector<std::string>{"NULL|2|0|D", "5A|1|1|B", "5a|2|2|A"}));
}

TEST_F(Select, HavingOnGroupedRows) {
    Pupils();
    EXPECT_EQ(Run("SELECT Klasse, COUNT(*) AS n FROM s GROUP BY Klasse HAVING COUNT(*) > 1").Rows,
              (std::vector<std::string>{"5a|2"}));
    // HAVING may name the aggregate by its alias n. Descending order reverses the keys completely,
    // so the NULL group comes last.
    EXPECT_EQ(Run("SELECT Klasse, COUNT(*) AS n FROM s GROUP BY Klasse HAVING n = 1 ORDER BY Klasse DESC").Rows,
              (std::vector<std::string>{"6b|1", "5A|1", "NULL|1"}));
}

TEST_F(Select, GroupByNamesACalculatedColumnByItsAlias) {
    Pupils();
    // Punkte splits class 5a into 20 and 30, one row each. Cem is removed by the WHERE before
    // grouping, so there is no 5A group.
    EXPECT_EQ(Run("SELECT Klasse, Note * 10 AS Punkte, COUNT(Klasse) AS Anzahl FROM s WHERE Note IS NOT NULL "
                  "GROUP BY Klasse, Punkte ORDER BY Klasse, Punkte")
                  .Rows,
              (std::vector<std::string>{"NULL|40|0", "5a|20|1", "5a|30|1", "6b|10|1"}));
}

TEST_F(Select, DistinctKeepsRowsThatDifferInANullFlag) {
    // Only the first two rows are equal. A NULL in a must not be taken for the 0 of the last row,
    // nor a NULL in b for a text.
    MakeTable("d", {{"a", "I"}, {"b", "S5"}}, {{I(1), S("x")}, {I(1), S("x")}, {I(1), N}, {N, S("x")}, {I(0), S("x")}});
    EXPECT_EQ(Run("SELECT DISTINCT a, b FROM d").Rows, (std::vector<std::string>{"1|x", "1|NULL", "NULL|x", "0|x"}));
}

TEST_F(Select, TopAndOrderBy) {
    Pupils();
    // TOP counts after the sort; taken before it, the three rows would come from Anna, Ben and
    // Cem.
    EXPECT_EQ(Run("SELECT Name FROM s ORDER BY Name DESC TOP 3").Rows,
              (std::vector<std::string>{"Emil", "Dora", "Cem"}));
    EXPECT_EQ(Run("SELECT Name FROM s TOP 2").Rows, (std::vector<std::string>{"Anna", "Ben"}));
    // The 2 names the second result column, Name. NOCASE belongs to that item only: Klasse still
    // keeps 5A apart from 5a and before it.
    EXPECT_EQ(Run("SELECT Klasse, Name FROM s ORDER BY Klasse, 2 DESC NOCASE").Rows,
              (std::vector<std::string>{"NULL|Emil", "5A|Cem", "5a|Ben", "5a|Anna", "6b|Dora"}));
}

TEST_F(Select, MaxRowCountLimitsTheCandidatesOfAGrouping) {
    Pupils();
    auto s = Parse("SELECT COUNT(*) FROM s");
    // The limit applies to the rows that enter the grouping, so the count is 3 and not 5. A limit
    // on result rows would leave the single row unchanged.
    s->SetMaxRowCount(3);
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"3"}));
}

TEST_F(Select, SetOperations) {
    MakeTable("a", {{"x", "I"}}, {{I(1)}, {I(1)}, {I(1)}, {I(2)}, {I(3)}, {N}});
    MakeTable("b", {{"x", "I"}}, {{I(1)}, {I(1)}, {I(3)}, {I(4)}, {N}});
    // NULL counts as equal to NULL here. With ALL the copies matter: 1 stands three times in a and
    // twice in b, so INTERSECT ALL keeps two and EXCEPT ALL one. The last case fixes evaluation
    // from left to right: the union less a leaves only 4, whereas taking EXCEPT first would give
    // all five values.
    const std::pair<const char*, std::multiset<std::string>> cases[] = {
        {"SELECT x FROM a UNION SELECT x FROM b", {"1", "2", "3", "4", "NULL"}},
        {"SELECT x FROM a UNION ALL SELECT x FROM b", {"1", "1", "1", "2", "3", "NULL", "1", "1", "3", "4", "NULL"}},
        {"SELECT x FROM a INTERSECT SELECT x FROM b", {"1", "3", "NULL"}},
        {"SELECT x FROM a INTERSECT ALL SELECT x FROM b", {"1", "1", "3", "NULL"}},
        {"SELECT x FROM a EXCEPT SELECT x FROM b", {"2"}},
        {"SELECT x FROM a EXCEPT ALL SELECT x FROM b", {"1", "2"}},
        {"SELECT x FROM a UNION SELECT x FROM b EXCEPT SELECT x FROM a", {"4"}},
    };
    for (const auto& [sql, rows] : cases) {
        const SelectResult r = Run(sql);
        EXPECT_EQ(std::multiset<std::string>(r.Rows.begin(), r.Rows.end()), rows) << sql;
    }
    // The ORDER BY at the end sorts the combined result, not just the second SELECT.
    EXPECT_EQ(Run("SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC").Rows,
              (std::vector<std::string>{"4", "3", "2", "1", "NULL"}));
}

TEST_F(Select, InSubQuery) {
    Pupils();
    // ID 4 stands twice, so a sub-query that worked like a join could show Dora twice.
    MakeTable("f", {{"ID", "I"}, {"Tage", "I"}}, {{I(1), I(2)}, {I(4), I(1)}, {I(4), I(3)}});
    EXPECT_EQ(Run("SELECT Name FROM s WHERE ID IN (SELECT ID FROM f WHERE Tage > 1)").Rows,
              (std::vector<std::string>{"Anna", "Dora"}));
    // Cem is not in f either, but his NULL Note fails the second condition.
    EXPECT_EQ(Run("SELECT Name FROM s WHERE ID NOT IN (SELECT ID FROM f) AND Note > 2").Rows,
              (std::vector<std::string>{"Ben", "Emil"}));
}

TEST_F(Select, IntoTheInMemoryDatabaseReplacesAClosedTable) {
    Pupils();
    // Both rounds write to the same table name. The statement is local to the loop body, so the
    // first one is gone before the second replaces its table; IntoATableThatIsStillOpenFails
    // covers the opposite case.
    for (int round = 0; round < 2; ++round) {
        // Note = 1 finds Dora and Note = 2 finds Anna, one row in each round.
        auto s = Parse("SELECT Name INTO \"\\Memory\\TMP\" FROM s WHERE Note = " + std::to_string(round + 1));
        const SelectResult r = RunSelect(*s);
        EXPECT_EQ(r.Rows.size(), 1u);
        EXPECT_TRUE(s->QueryManager->ResultDatabase->IsMemoryDatabase());
        EXPECT_EQ(s->QueryManager->ResultTableName, "TMP");
    }
    // The table stays after its statement is gone.
    TKXDBDatabaseManager* memory =
        static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
    // The manager gets the factory of db if it has none of its own, before it is asked about its
    // tables.
    if (!memory->TableManagerFactory) memory->TableManagerFactory = db->TableManagerFactory;
    EXPECT_TRUE(memory->TableExists("TMP", false, false));
    session->CloseDataDir(memory, false);
}

TEST_F(Select, ProgressAndCancel) {
    std::vector<SqlRow> rows;
    // With 100 rows each row is about one percent of the progress, so a cancel at 50 percent
    // should leave about 50 rows.
    for (int i = 0; i < 100; ++i) rows.push_back({I(i)});
    MakeTable("p", {{"v", "I"}}, rows);
    auto s = Parse("SELECT v FROM p");
    std::vector<int> reported;
    // Has to be set before the run. It asks for the cancel from the first report of 50 percent or
    // more.
    s->QueryManager->OnQueryProgress = [&](int percent, bool& abort) {
        reported.push_back(percent);
        abort = percent >= 50;
    };
    const SelectResult r = RunSelect(*s);
    EXPECT_FALSE(r.Completed);
    ASSERT_FALSE(reported.empty());
    EXPECT_GE(reported.back(), 50);
    // Together with the check above, this shows that the run ends soon after the request and does
    // not go on reporting to 100.
    EXPECT_LT(reported.back(), 60);
    // The rows built before the cancel stay.
    EXPECT_GT(r.Rows.size(), 40u);
    EXPECT_LT(r.Rows.size(), 60u);
}

TEST_F(Select, HavingShowsItsAggregateAsWrittenInThePlan) {
    Pupils();
    auto s = Parse("SELECT Klasse, COUNT(*) AS n FROM s GROUP BY Klasse HAVING COUNT(*) > 1");
    // Has to be set before RunSelect, since the plan lines are collected during the run.
    s->GeneratePlan = true;
    const SelectResult r = RunSelect(*s);
    EXPECT_EQ(r.Rows, (std::vector<std::string>{"5a|2"}));
    // The condition stands two entries after this heading, with an empty entry between them.
    const auto at = std::find(s->Plan.begin(), s->Plan.end(), "The expression:");
    ASSERT_TRUE(at != s->Plan.end() && at + 2 < s->Plan.end());
    EXPECT_EQ(*(at + 2), "COUNT(*) > 1");
}

TEST_F(Select, PlainSelectPlan) {
    Pupils();
    // The trailing blanks are deliberate: the plan is expected to show the statement without them.
    auto s = Parse("SELECT * FROM s   ");
    s->GeneratePlan = true;
    RunSelect(*s);
    const std::vector<std::string> head = {
        std::string(80, '='),
        "SQL statement (Executed with 4.48 Build 4)",
        std::string(80, '='),
        "",
        "SELECT * FROM s",
        "",
        "Tables Involved",
        "---------------",
        "",
        "s (s) table opened shared, has 5 rows",
        "",
        "Result Set Generation",
        "---------------------",
        "",
        "Result set will be canned",
        "",
        "Result set will consist of one or more rows",
        "",
    };
    // Leaves room for the three closing lines, so that they cannot overlap the head and the
    // indexing below stays within the plan.
    ASSERT_GE(s->Plan.size(), head.size() + 3);
    EXPECT_EQ(std::vector<std::string>(s->Plan.begin(), s->Plan.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    const std::size_t n = s->Plan.size();
    EXPECT_EQ(s->Plan[n - 3], std::string(80, '='));
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the elapsed time open.
    EXPECT_EQ(s->Plan[n - 2].rfind(">>>>> 5 rows affected in ", 0), 0u) << s->Plan[n - 2];
    EXPECT_EQ(s->Plan[n - 1], std::string(80, '='));
}

TEST_F(Select, PlanLinesWrapAtEightyColumns) {
    MakeTable("w", {{"Nachname", "S20"}}, {{S("x")}});
    // The three long constants make the condition much wider than 80 columns, so the plan has to
    // break it.
    auto s = Parse("SELECT Nachname FROM w WHERE Nachname = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' OR Nachname = "
                   "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' OR Nachname = 'cccccccccccccccccccccccc'");
    s->GeneratePlan = true;
    RunSelect(*s);
    bool sawWrapped = false;
    for (const std::string& entry : s->Plan) {
        std::size_t start = 0;
        // Takes one entry apart at its line breaks; the piece after the last break is measured too
        // before the loop ends.
        while (true) {
            const std::size_t end = entry.find("\r\n", start);
            const std::string line = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A break character may stand in column 81: the break follows it.
            const std::size_t visible =
                !line.empty() && (line.back() == ' ') ? line.size() - 1 : line.size();
            EXPECT_LE(visible, 80u) << line;
            if (end == std::string::npos) break;
            sawWrapped = true;
            const char before = entry[end - 1];
            // A break may follow only a blank, a comma or a hyphen, so no word or constant is cut
            // in the middle.
            EXPECT_TRUE(before == ' ' || before == ',' || before == '-') << entry;
            start = end + 2;
        }
    }
    // Without this the test would also pass on a plan that contains no wrapped line.
    EXPECT_TRUE(sawWrapped);
}

TEST_F(Select, PreparedStatementRunsAgainOnTheCurrentRows) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("b", {{"k", "I"}}, {{I(2)}});
    auto s = Parse("SELECT a.k FROM a, b WHERE a.k = b.k AND a.k > 0");
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"2"}));
    // Afterwards a holds 1, 2, 1 and b holds 2, 1, so the join gives 1 twice and 2 once. The
    // statement is not prepared again and must still see the new rows.
    InsertRows("b", {{I(1)}});
    InsertRows("a", {{I(1)}});
    const SelectResult again = RunSelect(*s);
    EXPECT_EQ(std::multiset<std::string>(again.Rows.begin(), again.Rows.end()),
              (std::multiset<std::string>{"1", "1", "2"}));
    // Counts the latest run alone; adding the first run's row would give 4.
    EXPECT_EQ(s->QueryManager->RowsAffected, 3);
}

TEST_F(Select, IntoATableThatIsStillOpenFails) {
    Pupils();
    // This statement stays alive to the end of the test and keeps its result table open, which is
    // what makes the second one fail.
    auto first = Parse("SELECT Name INTO \"\\Memory\\TMP\" FROM s");
    RunSelect(*first);
    auto second = Parse("SELECT ID INTO \"\\Memory\\TMP\" FROM s");
    try {
        RunSelect(*second);
        // Reached only if the second statement ran without an error.
        ADD_FAILURE() << "the open result table was replaced";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), 11013);
    }
    // The first result is untouched.
    EXPECT_EQ(first->QueryManager->ResultCursor->GetRecordCount(), 5);
}

TEST_F(Select, StringColumnSizes) {
    // 300 + 300 is 600 characters, more than the 512 a string column can hold, so a + b is
    // refused.
    MakeTable("w", {{"a", "S300"}, {"b", "S300"}}, {{S("x"), S("y")}});
    EXPECT_NE(ErrorOf("SELECT a + b FROM w").find("Maximum field size (512) exceeded for column expression a + b"),
              std::string::npos)
        << ErrorOf("SELECT a + b FROM w");
    auto s = Parse("SELECT '' AS e, a FROM w");
    RunSelect(*s);
    // Fields are numbered from 1, so this is column e, which gets the full 512.
    EXPECT_EQ(s->QueryManager->ResultCursor->GetFieldDesc(1)->Size, 512);
}

TEST_F(Select, JoinPlan) {
    // Both tables have an index on ID, so the join condition can be optimized, unlike the one on
    // Tage.
    MakeTable("schueler", {{"ID", "I"}, {"Name", "S20"}}, {{I(1), S("Anna")}, {I(2), S("Ben")}}, {{"ByID", {1}}});
    MakeTable("fehlzeiten", {{"ID", "I"}, {"Tage", "I"}}, {{I(1), I(2)}, {I(2), I(0)}, {I(2), I(4)}},
              {{"ByID", {1}}});
    // NOJOINOPTIMIZE keeps the tables in their FROM order, which makes schueler the driver table
    // in the expected lines.
    auto s = Parse("SELECT Name, Tage FROM schueler s, fehlzeiten f WHERE s.ID = f.ID AND f.Tage > 1 NOJOINOPTIMIZE");
    s->GeneratePlan = true;
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"Anna|2", "Ben|4"}));
    std::vector<std::string> lines;
    for (const std::string& entry : s->Plan) lines.push_back(entry);
    // From the WHERE passes on (the heading sections are checked elsewhere).
    auto at = std::find(lines.begin(), lines.end(), "WHERE Clause Execution (Optimized Only)");
    ASSERT_NE(at, lines.end());
    // Tage has no index: its condition is placed in the second pass only.
    const std::vector<std::string> want = {
        "WHERE Clause Execution (Optimized Only)",
        "---------------------------------------",
        "",
        "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause",
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\noptimizer to leave the joins in "
        "the WHERE clause so that they are evaluated \r\nafter the JOIN clause expressions",
        "",
        "Join Ordering",
        "-------------",
        "",
        "The driver table is the schueler table (s)\r\n\r\nThe schueler table (s) is joined to the fehlzeiten table (f) "
        "with the INNER JOIN \r\nexpression:\r\n\r\ns.ID = f.ID",
        "",
        "The joins have not been attempted to be optimized due to the inclusion of the \r\nNOJOINOPTIMIZE clause",
        "",
        "WHERE Clause Execution (Optimized and Un-Optimized)",
        "---------------------------------------------------",
        "",
        "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause",
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\noptimizer to leave the joins in "
        "the WHERE clause so that they are evaluated \r\nafter the JOIN clause expressions",
        "",
        "The expression:",
        "",
        "f.Tage > 1",
        "",
        "is UN-OPTIMIZED, covers 3 rows or index keys, costs 120 bytes, and will be \r\napplied to the fehlzeiten "
        "table (f) before any joins",
        "",
        "Join Execution",
        "--------------",
        "",
        "Costs ARE NOT being taken into account when executing this join",
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \r\noptimizer to consider costs "
        "when optimizing this join",
        "",
        "The expression:",
        "",
        "s.ID = f.ID",
        "",
        "is OPTIMIZED",
        "",
        std::string(80, '='),
    };
    const std::vector<std::string> got(at, std::min(lines.end(), at + static_cast<std::ptrdiff_t>(want.size())));
    // The sizes must agree before the lines are compared by index. Comparing them singly names the
    // plan line that differs.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "plan line " << i;
}

TEST_F(Select, AverageAndStdDevKeepTheirCountsInHiddenColumns) {
    // The three values sum to 9, so the average is 3. The squared deviations 4, 1 and 9 make 14,
    // which divided by 2 is 7, with the root 2.64575. The NULL counts in neither.
    MakeTable("v", {{"x", "I"}}, {{I(1)}, {I(2)}, {N}, {I(6)}});
    auto s = Parse("SELECT AVG(x), STDDEV(x) FROM v");
    const SelectResult r = RunSelect(*s);
    EXPECT_EQ(r.Names, (std::vector<std::string>{"Average Of x", "StdDev Of x"}));
    ASSERT_EQ(r.Rows.size(), 1u);
    EXPECT_EQ(r.Rows[0], "3|2.64575");
    TKXDBCursor& out = *s->QueryManager->ResultCursor;
    // The two visible columns are fields 1 and 2, so the hidden ones start at 3, and the number at
    // the end of each name is its field number. Both counts are 3 and the sum is 9. They are
    // absent from r.Names, so they are read through the cursor.
    const struct {
        int field;
        const char* name;
        const char* value;
    } hidden[] = {{3, "Sys__Avg__Count3", "3"}, {4, "Sys__StdDev__Count4", "3"}, {5, "Sys__StdDev__Sum5", "9"}};
    std::vector<std::uint8_t> rec(out.RecordSize());
    // The cursor is set to the start first, so that the next read gives the only record whatever
    // the run left as its position; a return of 0 means that a record was read.
    out.SetToBegin();
    ASSERT_EQ(out.GetNextRecord(rec.data()), 0);
    for (const auto& h : hidden) {
        const TKXDBFieldDescriptor* d = out.GetFieldDesc(h.field);
        EXPECT_EQ(d->Name, h.name);
        EXPECT_TRUE(d->Hidden);
        EXPECT_EQ(FieldText(out, h.field, rec.data()), h.value) << h.name;
    }
}

}  // namespace select_execute_test
}  // namespace
