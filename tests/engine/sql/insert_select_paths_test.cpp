// INSERT ... SELECT with the selected columns copied straight from the row
// and with every value evaluated as an expression, and with the rows
// appended in runs and one by one: on tables of cases the paths leave the
// same records byte for byte, report the same rows and fail the same way;
// the trigger handler sees every row in order on all of them; the plan
// names how many columns were copied and whether the rows go in runs; the
// repair tool's check finds the target whole afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace insert_select_paths_test {

// What a statement left: rows affected, the engine error (0: none), the
// target's records (fields as text and the whole record image) and the plan.
struct Outcome {
    // Read after a failed Execute too; the failing cases expect 0 here, even where committed
    // intervals stay in the table.
    std::int32_t affected = 0;
    // Stays 0 unless Execute throws an engine error; errors from the set-up statements or from
    // Prepare are not recorded here but end the test.
    std::uint16_t error = 0;
    std::vector<std::string> rows;
    // Compared besides the text, so that two records that print alike but differ in their bytes
    // still fail the comparison.
    std::vector<std::string> images;
    std::string plan;
};

// Run makes the tables but does not drop them, so that the caller can still check the target.
// Whoever calls Run again with the same set-up has to drop s and t first, or the CREATE TABLE
// statements meet the tables already there.
class InsertSelectPaths : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    // Runs the set-up statements, then sql on the chosen paths (meanwhile
    // runs between the statement's preparation and its execution).
    Outcome Run(const std::vector<std::string>& setup, const std::string& sql, const std::string& target,
                bool direct, bool runs = true, const std::function<void()>& meanwhile = nullptr) {
        // Outside the try block on purpose of the result: a set-up statement that fails must not
        // be mistaken for the error a case expects.
        for (const std::string& statement : setup) ExecuteSql(statement);
        Outcome out;
        TKXDBStatementManager s(db);
        s.Prepare(sql);
        // Both switches are set between Prepare and Execute, so the paths differ in nothing but
        // these two flags. A caller that leaves out runs gets rows in runs and varies the column
        // copying alone.
        s.QueryManager->DirectColumnCopy = direct;
        s.QueryManager->InsertInRuns = runs;
        // Without a function given this is empty, and calling an empty std::function would throw.
        if (meanwhile) meanwhile();
        TKXDBCursor* result = nullptr;
        try {
            // The true asks for the plan, which the tests search for the path taken; VerifyDamage
            // passes false because it does not read its plan.
            s.Execute(result, 0, nullptr, nullptr, true, out.plan);
        } catch (const EKXDBEngineError& e) {
            out.error = e.ErrorCode();
        }
        out.affected = s.RowsAffected;
        // Also done after an error, since what a failed statement leaves in the target is half of
        // what the cases check.
        Records(target, out);
        return out;
    }

    // The live records of a table in record order.
    void Records(const std::string& table, Outcome& out) { out.rows = RecordRows(*db, table, &out.images); }

    // The lines of a VERIFY TABLE log other than its start and end.
    std::vector<std::string> VerifyDamage(const std::string& table) {
        // Gives an empty list for a table without damage, so the tests compare the result with an
        // empty vector and a failure prints the lines themselves.
        TKXDBStatementManager s(db);
        std::vector<std::string> damage;
        s.OnLog = [&](const std::string& line) {
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a test for the prefix. A line that merely mentions the phrase further on still
            // counts as damage.
            if (line.rfind("Verification of table", 0) != 0) damage.push_back(line);
        };
        // The log handler is in place before the statement is prepared and run, so no line is
        // missed.
        s.Prepare("VERIFY TABLE " + table);
        TKXDBCursor* none = nullptr;
        std::string plan;
        s.Execute(none, 0, nullptr, nullptr, false, plan);
        return damage;
    }
};

// The source s of most cases: every simple type, NULLs and empty strings.
const std::vector<std::string> kTypedSource = {
    "CREATE TABLE s (ID INTEGER, Name VARCHAR(20), Kurz CHAR(6), Wert FLOAT, Tag DATE, Ja BOOLEAN, "
    "Betrag NUMERIC(10,2), Klein SMALLINT, PRIMARY KEY (ID))",
    "INSERT INTO s VALUES (1, 'Anna', 'ab  ', 1.5, '2024-03-01', TRUE, 12.34, 7)",
    "INSERT INTO s VALUES (2, '', '', NULL, NULL, FALSE, NULL, NULL)",
    "INSERT INTO s VALUES (3, NULL, NULL, -2.25, '1999-12-31', NULL, -0.5, -3)",
    "INSERT INTO s VALUES (4, 'Ölmann', 'Üx', 0, '2024-02-29', TRUE, 0, 0)",
    "INSERT INTO s VALUES (5, 'Zöe', 'z', 1e10, '2000-01-01', FALSE, 99999999.99, 32767)",
};

// The target of most cases: the source's columns.
const std::string kTypedTarget =
    "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Kurz CHAR(6), Wert FLOAT, Tag DATE, Ja BOOLEAN, "
    "Betrag NUMERIC(10,2), Klein SMALLINT, PRIMARY KEY (ID))";

// A case of the tables below: the set-up statements, the statement, its
// target and what it reports; each table reads the fields it checks.
struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string sql;
    std::string target;
    // Counts the rows the statement inserted, not those the set-up put into the target.
    std::int32_t affected;
    std::uint16_t error;
    // Must be set in a case without an error in BothPathsLeaveTheSameRecords, where it is appended
    // to a string; the table of the runs leaves it null and does not read it. "2 of 3" means that
    // two of three target columns were copied.
    const char* copied = nullptr;  // the plan's count on the direct path
    // Includes rows from the set-up: four rows inserted beside the one with ID 100 make 5.
    std::size_t rows = 0;          // the target's rows afterwards
    // Expected on the two paths that allow runs; on the other two the plan line must be missing
    // whatever stands here.
    bool inRuns = false;           // the table takes runs
    // Expected on the direct paths only. It is false where the rows are sorted first, where the
    // target is its own source, and for the table with a MEMO.
    bool fromRecords = false;      // the copied columns read from the source's records
};

// Takes the first list by value, so kTypedSource is copied and stays as it is for the next case.
// The added statements come last, after the source they may build on.
std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Column copying is the one thing varied here: both runs leave InsertInRuns at its default of
// true. Each outcome is checked against the table as well as against the other, so two paths that
// go wrong in the same way are still caught.
TEST_F(InsertSelectPaths, BothPathsLeaveTheSameRecords) {
    // The counts show which columns qualify. A computed column such as ID * 10 counts as copied
    // when its type fits, hence "2 of 2"; four columns that all change type or size give "0 of 4";
    // a MEMO is left out of the count, "1 of 2", and so is an AUTOINC column given ID + 40, "2 of
    // 3".
    const Case cases[] = {
        {"every simple type with NULLs", With(kTypedSource, {kTypedTarget}), "INSERT INTO t SELECT * FROM s", "t", 5, 0,
         "8 of 8"},
        {"a WHERE on the source", With(kTypedSource, {kTypedTarget}), "INSERT INTO t SELECT * FROM s WHERE ID > 2",
         "t", 3, 0, "8 of 8"},
        {"letter case and trailing blanks of the target",
         With(kTypedSource, {"CREATE TABLE t (Name VARCHAR(20) CHARCASE UPPER, Kurz CHAR(6) CHARCASE LOWER)"}),
         "INSERT INTO t SELECT Name, Kurz FROM s", "t", 5, 0, "2 of 2"},
        {"other types and sizes are converted",
         With(kTypedSource, {"CREATE TABLE t (ID FLOAT, Name VARCHAR(30), Klein INTEGER, Wert NUMERIC(12,4))"}),
         "INSERT INTO t SELECT ID, Name, Klein, Wert FROM s", "t", 5, 0, "0 of 4"},
        {"expressions beside columns", With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t SELECT ID * 10, UPPER(Name) FROM s", "t", 5, 0, "2 of 2"},
        {"a named column list, the rest defaults",
         With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20) DEFAULT 'leer', Ja BOOLEAN)"}),
         "INSERT INTO t (Ja, ID) SELECT Ja, ID FROM s", "t", 5, 0, "2 of 2"},
        {"autoinc assigned", With(kTypedSource, {"CREATE TABLE t (Nr AUTOINC, ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t (ID, Name) SELECT ID, Name FROM s", "t", 5, 0, "2 of 2"},
        {"autoinc given", With(kTypedSource, {"CREATE TABLE t (Nr AUTOINC, ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t SELECT ID + 40, ID, Name FROM s", "t", 5, 0, "2 of 3"},
        {"several indexes on the target",
         With(kTypedSource,
              {kTypedTarget, "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByTag ON t (Tag, Kurz)",
               "INSERT INTO t (ID, Name) VALUES (100, 'Zzz')"}),
         "INSERT INTO t SELECT * FROM s WHERE ID <> 3", "t", 4, 0, "8 of 8"},
        {"the target read by its own SELECT", kTypedSource,
         "INSERT INTO s SELECT ID + 10, Name, Kurz, Wert, Tag, Ja, Betrag, Klein FROM s", "s", 5, 0, "8 of 8"},
        {"sorted and distinct rows", With(kTypedSource, {"CREATE TABLE t (Ja BOOLEAN, Kurz CHAR(6))"}),
         "INSERT INTO t SELECT DISTINCT Ja, Kurz FROM s ORDER BY Kurz DESC", "t", 5, 0, "2 of 2"},
        {"a MEMO beside plain columns",
         {"CREATE TABLE s (ID INTEGER, Notiz MEMO)", "INSERT INTO s VALUES (1, 'eins')",
          "INSERT INTO s VALUES (2, NULL)", "INSERT INTO s VALUES (3, 'drei drei')",
          "CREATE TABLE t (ID INTEGER, Notiz MEMO)"},
         "INSERT INTO t SELECT * FROM s", "t", 3, 0, "1 of 2"},
        {"no row selected", With(kTypedSource, {kTypedTarget}), "INSERT INTO t SELECT * FROM s WHERE ID > 99", "t", 0,
         0, "8 of 8"},
        {"a unique violation halfway changes nothing",
         With(kTypedSource, {kTypedTarget, "INSERT INTO t (ID, Name) VALUES (3, 'da')"}),
         "INSERT INTO t SELECT * FROM s", "t", 0, KXDB_KEYVIOL, "8 of 8"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.sql);
        const Outcome direct = Run(c.setup, c.sql, c.target, true);
        // The other path on tables made the same way afresh.
        const std::vector<std::string> drops = {"DROP TABLE IF EXISTS s", "DROP TABLE IF EXISTS t"};
        // IF EXISTS is needed because the case that inserts into its own source never makes t.
        for (const std::string& drop : drops) ExecuteSql(drop);
        const Outcome evaluated = Run(c.setup, c.sql, c.target, false);
        for (const std::string& drop : drops) ExecuteSql(drop);
        EXPECT_EQ(direct.error, c.error);
        EXPECT_EQ(evaluated.error, c.error);
        EXPECT_EQ(direct.affected, c.affected);
        EXPECT_EQ(evaluated.affected, c.affected);
        EXPECT_EQ(direct.rows, evaluated.rows);
        // Byte equality holds only because the tables were made afresh for both runs, with the
        // same statements in the same order.
        EXPECT_EQ(direct.images, evaluated.images);
        // After an error the plan is not looked at, though the failing case does name a count.
        if (c.error == 0) {
            EXPECT_NE(direct.plan.find(std::string("Columns copied from the selected rows as they stand: ") + c.copied),
                      std::string::npos)
                << direct.plan;
            // With the switch off the count has to be 0 whatever the column types are, which
            // proves that the second run really took the other path.
            EXPECT_NE(evaluated.plan.find("Columns copied from the selected rows as they stand: 0 of"),
                      std::string::npos)
                << evaluated.plan;
        }
        ++i;
    }
    EXPECT_EQ(i, static_cast<int>(std::size(cases)));
}

// The plan line of rows appended in runs.
constexpr const char* kRunsLine = "Rows inserted in runs of up to ";

// Four runs per case, in the order of the two loops: path 0 is runs with direct copy, 1 runs with
// evaluation, 2 single rows with direct copy, 3 single rows with evaluation. The checks on the
// plan derive the switches from this index, so the loops must keep their order.
TEST_F(InsertSelectPaths, RunsAndSingleAppendsLeaveTheSameRecords) {
    // Row counts follow from the set-up. For the reused slots, IDs 50 to 52 go in and all but 51
    // are deleted, which leaves one row; five more make 6. For the shared unique key, the first
    // and third rows are both 'Anna', so the statement fails and t stays at 0 rows. Assigned
    // autoinc values and MEMOs keep a table from taking runs.
    const Case cases[] = {
        {"every simple type with NULLs", With(kTypedSource, {kTypedTarget}), "INSERT INTO t SELECT * FROM s", "t", 5, 0,
         nullptr, 5, true, true},
        {"a unique violation halfway changes nothing",
         With(kTypedSource, {kTypedTarget, "INSERT INTO t (ID, Name) VALUES (3, 'da')"}),
         "INSERT INTO t SELECT * FROM s", "t", 0, KXDB_KEYVIOL, nullptr, 1, true, true},
        {"two selected rows share a unique key",
         {"CREATE TABLE s (ID INTEGER, Name VARCHAR(20))", "INSERT INTO s VALUES (1, 'Anna')",
          "INSERT INTO s VALUES (2, 'Berta')", "INSERT INTO s VALUES (3, 'Anna')",
          "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))", "CREATE UNIQUE INDEX ByName ON t (Name)"},
         "INSERT INTO t SELECT * FROM s", "t", 0, KXDB_KEYVIOL, nullptr, 0, true, true},
        {"several indexes, keys out of order and repeated in a secondary index",
         With(kTypedSource,
              {kTypedTarget, "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByTag ON t (Ja, Kurz)",
               "CREATE INDEX ByWert ON t (Wert DESC)", "INSERT INTO t (ID, Name) VALUES (100, 'Zzz')"}),
         "INSERT INTO t SELECT * FROM s WHERE ID <> 3", "t", 4, 0, nullptr, 5, true, true},
        {"rows selected in descending key order",
         With(kTypedSource, {kTypedTarget, "CREATE INDEX ByKurz ON t (Kurz)"}),
         "INSERT INTO t SELECT * FROM s ORDER BY ID DESC", "t", 5, 0, nullptr, 5, true, false},
        {"the target read by its own SELECT", kTypedSource,
         "INSERT INTO s SELECT ID + 10, Name, Kurz, Wert, Tag, Ja, Betrag, Klein FROM s", "s", 5, 0, nullptr, 10, true, false},
        {"the target's own rows again break its key", kTypedSource, "INSERT INTO s SELECT * FROM s WHERE ID > 3", "s",
         0, KXDB_KEYVIOL, nullptr, 5, true, false},
        {"autoinc assigned one by one",
         With(kTypedSource, {"CREATE TABLE t (Nr AUTOINC, ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t (ID, Name) SELECT ID, Name FROM s", "t", 5, 0, nullptr, 5, false, true},
        {"a MEMO per row, each its own chain",
         {"CREATE TABLE s (ID INTEGER, Notiz MEMO)", "INSERT INTO s VALUES (1, 'eins')",
          "INSERT INTO s VALUES (2, NULL)", "INSERT INTO s VALUES (3, 'drei drei')",
          "CREATE TABLE t (ID INTEGER, Notiz MEMO)"},
         "INSERT INTO t SELECT * FROM s", "t", 3, 0, nullptr, 3, false, false},
        {"no row selected", With(kTypedSource, {kTypedTarget}), "INSERT INTO t SELECT * FROM s WHERE ID > 99", "t", 0,
         0, nullptr, 0, true, true},
        {"deleted slots of the target reused",
         With(kTypedSource, {kTypedTarget, "INSERT INTO t (ID) VALUES (50)", "INSERT INTO t (ID) VALUES (51)",
                             "INSERT INTO t (ID) VALUES (52)", "DELETE FROM t WHERE ID <> 51"}),
         "INSERT INTO t SELECT * FROM s", "t", 5, 0, nullptr, 6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.sql);
        const std::vector<std::string> drops = {"DROP TABLE IF EXISTS s", "DROP TABLE IF EXISTS t"};
        std::vector<Outcome> outcomes;
        for (const bool runs : {true, false}) {
            for (const bool direct : {true, false}) {
                outcomes.push_back(Run(c.setup, c.sql, c.target, direct, runs));
                // Has to come before the drops, and runs after failed statements too: an insert
                // that was taken back must leave the indexes matching the records.
                EXPECT_EQ(VerifyDamage(c.target), std::vector<std::string>{});
                for (const std::string& drop : drops) ExecuteSql(drop);
            }
        }
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE("path " + std::to_string(i));
            const Outcome& out = outcomes[i];
            EXPECT_EQ(out.error, c.error);
            EXPECT_EQ(out.affected, c.affected);
            EXPECT_EQ(out.rows.size(), c.rows);
            // Path 0 is the yardstick, so its own comparison is trivially true; the expected count
            // above is what checks it.
            EXPECT_EQ(out.rows, outcomes[0].rows);
            EXPECT_EQ(out.images, outcomes[0].images);
            if (c.error == 0) {
                // Compares two truths instead of only searching for the line, so a run reported
                // where none may happen fails as well.
                EXPECT_EQ(out.plan.find(kRunsLine) != std::string::npos, c.inRuns && i < 2) << out.plan;
                // Paths 0 and 2 copy columns directly.
                EXPECT_EQ(out.plan.find("Columns copied straight from the records of the s table") != std::string::npos,
                          c.fromRecords && i % 2 == 0)
                    << out.plan;
            }
        }
    }
}

// Each case is run twice, in runs and row by row, with direct copy both times. The commit points
// must fall after the same rows on both, or the late violation would leave different tables.
TEST_F(InsertSelectPaths, ManyRowsGoInRunsThatEndAtTheCommitPoints) {
    // 3000 rows: several runs and commit intervals, a run cut short by each
    // commit point; the violation at the 2500th row leaves the rows of the
    // intervals committed before it.
    std::vector<SqlRow> rows;
    // 7919 and 3001 share no factor, so i from 1 to 3000 gives 3000 different names in scattered
    // order: 1 gives 1917, 2 gives 833. That satisfies the unique index while its keys arrive out
    // of order. The class runs from "5a" to "12a", at most three characters for CHAR(3), and
    // repeats every eight rows. The largest product, 23757000, fits an int.
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({I(i), S("Name " + std::to_string(7919 * i % 3001)), S(std::to_string(5 + i % 8) + "a")});
    // The row with ID -1 starts with a name no source row has, so it disturbs nothing until a case
    // renames it. It is also the one row by which the expected totals exceed the rows inserted.
    const std::vector<std::string> tables = {
        "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))",
        "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByKlasse ON t (Klasse, Name)",
        "INSERT INTO t VALUES (-1, 'Name 2500 bis', '9z')"};
    // Hides the outer Case within this test; the cases here share their set-up and need fewer
    // fields.
    struct Case {
        const char* name;
        std::string sql;
        std::int32_t affected;
        std::uint16_t error;
        std::size_t rows;
    };
    // Gives the row with ID -1 the name of source row 2500: 7919 * 2500 % 3001 is 2904, so 'Name
    // 2904' is taken when that row arrives.
    const std::string late = "UPDATE t SET Name = 'Name " + std::to_string(7919 * 2500 % 3001) + "' WHERE ID = -1";
    // In the late violation, commits fall after 700, 1400 and 2100 rows. Rows 2101 to 2499 are
    // taken back with the failing one, and 2100 plus the row with ID -1 make 2101. Without an
    // interval, IDs 1001 to 3000 are 2000 rows, again plus one.
    const Case cases[] = {
        {"every row", "INSERT INTO t SELECT * FROM s COMMIT INTERVAL 700", 3000, 0, 3001},
        // A failed statement reports no rows; the intervals committed stay.
        {"a violation late", "INSERT INTO t SELECT * FROM s COMMIT INTERVAL 700", 0, KXDB_KEYVIOL, 2101},
        {"without a commit interval", "INSERT INTO t SELECT * FROM s WHERE ID > 1000", 2000, 0, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Outcome> outcomes;
        for (const bool runs : {true, false}) {
            ExecuteSql("CREATE TABLE s (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))");
            InsertRows("s", rows);
            for (const std::string& statement : tables) ExecuteSql(statement);
            // Only after the target and its row exist, and before the insert starts.
            if (c.error != 0) ExecuteSql(late);
            // The set-up list is empty because the tables were filled above through InsertRows.
            outcomes.push_back(Run({}, c.sql, "t", true, runs));
            EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{}) << runs << " " << c.name;
            for (const char* drop : {"DROP TABLE s", "DROP TABLE t"}) ExecuteSql(drop);
        }
        for (const Outcome& out : outcomes) {
            EXPECT_EQ(out.error, c.error);
            EXPECT_EQ(out.affected, c.affected);
            EXPECT_EQ(out.rows.size(), c.rows);
            // The images cover the whole records, so the text needs no comparison of its own.
            EXPECT_EQ(out.images, outcomes[0].images);
        }
        if (c.error == 0) {
            // Outcome 0 is the one in runs and outcome 1 the one row by row, by the order of the
            // loop above.
            EXPECT_NE(outcomes[0].plan.find(kRunsLine), std::string::npos) << outcomes[0].plan;
            EXPECT_EQ(outcomes[1].plan.find(kRunsLine), std::string::npos) << outcomes[1].plan;
        }
    }
}

// Without a transaction of the caller the same violation would leave the target unchanged, as the
// cases above show; here the statement must not roll back what belongs to the caller.
TEST_F(InsertSelectPaths, InTheCallersTransactionTheRowsBeforeAViolationStay) {
    // The caller's transaction: the rows before the one that breaks the key
    // are written, the caller decides about them.
    for (const bool runs : {true, false}) {
        const std::vector<std::string> setup =
            With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))",
                                "INSERT INTO t VALUES (4, 'da')"});
        for (const std::string& statement : setup) ExecuteSql(statement);
        // Started after the set-up, so that the rollback takes back the insert alone and not the
        // tables. For the same reason Run gets no set-up statements here.
        db->StartTransaction();
        const Outcome out = Run({}, "INSERT INTO t SELECT ID, Name FROM s", "t", true, runs);
        EXPECT_EQ(out.error, KXDB_KEYVIOL) << runs;
        // IDs 1, 2 and 3 are written, 4 meets the row already there, and 5 is never reached. The
        // row from the set-up comes first because the list is in record order. Row 2 has an empty
        // name in the source, which reads back as NULL.
        EXPECT_EQ(out.rows, (std::vector<std::string>{"4|da", "1|Anna", "2|NULL", "3|NULL"})) << runs;
        db->Rollback();
        Outcome after;
        Records("t", after);
        // Checks that the rows seen a moment ago were really part of the transaction.
        EXPECT_EQ(after.rows, std::vector<std::string>{"4|da"}) << runs;
        for (const char* drop : {"DROP TABLE s", "DROP TABLE t"}) ExecuteSql(drop);
    }
}

// The second session stays open through both rounds, while the tables are dropped and made again
// between them.
TEST_F(InsertSelectPaths, AnotherSessionsWritesBeforeTheRunAreKept) {
    // Another session adds and deletes rows of the target after the
    // statement was prepared: the run takes the table as it is now (the
    // freed slot, the other rows' keys) on every path.
    TKXDBDatabaseManager* other = OpenSecondSession();
    std::vector<Outcome> outcomes;
    for (const bool runs : {true, false}) {
        const std::vector<std::string> setup =
            With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))",
                                "CREATE UNIQUE INDEX ByName ON t (Name)", "INSERT INTO t VALUES (10, 'zehn')",
                                "INSERT INTO t VALUES (11, 'elf')"});
        // The WHERE leaves IDs 1, 3 and 5. Leaving out 4 avoids 'Ölmann', which the other session
        // has just added under ID 12, and leaving out 2 means that only one name without a value
        // reaches the unique index.
        Outcome out = Run(setup, "INSERT INTO t SELECT ID, Name FROM s WHERE ID <> 2 AND ID <> 4", "t", true, runs, [&] {
            for (const char* sql : {"INSERT INTO t VALUES (12, 'Ölmann')", "DELETE FROM t WHERE ID = 10",
                                    "INSERT INTO t VALUES (13, 'dreizehn')"}) {
                // Prepared on the other session's database; on db these would be the session's own
                // writes and prove nothing about foreign ones.
                TKXDBStatementManager s(other);
                s.Prepare(sql);
                TKXDBCursor* none = nullptr;
                std::string plan;
                s.Execute(none, 0, nullptr, nullptr, false, plan);
            }
        });
        EXPECT_EQ(out.error, 0) << runs;
        EXPECT_EQ(out.affected, 3) << runs;
        // Two rows from the set-up, two added and one deleted by the other session make three; the
        // three selected rows bring it to 6.
        EXPECT_EQ(out.rows.size(), 6u) << runs;
        EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{}) << runs;
        // The other session must read the same records in the same order, so the result is not
        // just this session's view of the table.
        EXPECT_EQ(RecordRows(*other, "t"), out.rows) << runs;
        outcomes.push_back(out);
        for (const char* drop : {"DROP TABLE s", "DROP TABLE t"}) ExecuteSql(drop);
    }
    // Outcome 0 was made in runs, outcome 1 row by row.
    EXPECT_EQ(outcomes[0].rows, outcomes[1].rows);
    EXPECT_EQ(outcomes[0].images, outcomes[1].images);
}

TEST_F(InsertSelectPaths, StoredValuesFollowTheTargetsRules) {
    // The direct copy still hands each value to the target's store rules.
    const Outcome out = Run(With(kTypedSource, {"CREATE TABLE t (Name VARCHAR(20) CHARCASE UPPER, Kurz CHAR(6))"}),
                            "INSERT INTO t SELECT Name, Kurz FROM s", "t", true);
    // An assertion and not an expectation, because the lines below index the first three rows.
    ASSERT_EQ(out.rows.size(), 5u);
    // The name is raised to upper case by the target's CHARCASE although the column was copied,
    // and the trailing blanks of the CHAR value are kept.
    EXPECT_EQ(out.rows[0], "ANNA|ab  ");
    // The source row holds two empty strings, and they read back as NULL; the next row was NULL
    // from the start.
    EXPECT_EQ(out.rows[1], "NULL|NULL");
    EXPECT_EQ(out.rows[2], "NULL|NULL");
}

TEST_F(InsertSelectPaths, TheTriggerHandlerSeesEveryRowInOrderOnBothPaths) {
    // First the direct copy, then the runs; all four combinations, because the handler has to
    // overrule the switch for runs on either way of getting the values.
    const std::pair<bool, bool> paths[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& [direct, runs] : paths) {
        for (const std::string& statement : With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20))"}))
            ExecuteSql(statement);
        std::vector<std::string> seen;
        // Installed only after the set-up, so that the rows inserted into s are not recorded as
        // well.
        engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
            // Other kinds of trigger calls are passed over, otherwise a row could be listed more
            // than once.
            if (call.Kind != rtAfterInsert) return;
            // The fields are turned into text during the call, so nothing refers to the record
            // buffer afterwards. Field numbers start at 1: ID, then Name.
            seen.push_back(FieldText(*call.Cursor, 1, call.NewRecord) + "|" +
                           FieldText(*call.Cursor, 2, call.NewRecord));
        };
        const Outcome out = Run({}, "INSERT INTO t SELECT ID, Name FROM s WHERE ID <> 2", "t", direct, runs);
        // The handler refers to seen, which ends with this round of the loop, so it must be
        // removed before then; the drops below also run without it.
        engine.OnRecordTrigger = nullptr;
        EXPECT_EQ(out.affected, 4) << direct;
        // A handler that listens has each row appended on its own.
        EXPECT_EQ(out.plan.find(kRunsLine), std::string::npos) << out.plan;
        // The order matters as much as the content: the vector holds the calls as they came, and
        // ID 2 is missing because of the WHERE.
        EXPECT_EQ(seen, (std::vector<std::string>{"1|Anna", "3|NULL", "4|Ölmann", "5|Zöe"})) << direct;
        for (const char* drop : {"DROP TABLE s", "DROP TABLE t"}) ExecuteSql(drop);
    }
}

// Two statements run on one target without remaking it, so the second check also covers the pages
// and indexes left by the first.
TEST_F(InsertSelectPaths, TheRepairCheckFindsTheTargetWhole) {
    // Many rows over several pages and indexes, copied in two commit
    // intervals, and a statement stopped by a key violation afterwards.
    std::vector<std::string> setup = {
        "CREATE TABLE s (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))",
        "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))",
        "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByKlasse ON t (Klasse, Name)"};
    for (const std::string& statement : setup) ExecuteSql(statement);
    std::vector<SqlRow> rows;
    // Distinct names in scattered order, as in the test of the commit points, so both secondary
    // indexes receive keys out of order.
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({I(i), S("Name " + std::to_string(7919 * i % 3001)), S(std::to_string(5 + i % 8) + "a")});
    InsertRows("s", rows);
    // 2000 rows with an interval of 1200 make one commit after row 1200 and a second part of 800
    // rows.
    Outcome out = Run({}, "INSERT INTO t SELECT * FROM s WHERE ID <= 2000 COMMIT INTERVAL 1200", "t", true);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.affected, 2000);
    EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{});
    // IDs 1500 to 2000 are already in the target, so the primary key is bound to break. Without a
    // commit interval nothing of the statement may stay, and the count remains 2000.
    out = Run({}, "INSERT INTO t SELECT * FROM s WHERE ID >= 1500", "t", true);
    EXPECT_EQ(out.error, KXDB_KEYVIOL);
    EXPECT_EQ(out.rows.size(), 2000u);
    // An unchanged row count alone would not show index entries left over from the rows taken
    // back.
    EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{});
}

}  // namespace insert_select_paths_test
}  // namespace
