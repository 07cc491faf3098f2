// INSERT, UPDATE and DELETE through the statement manager: rows affected and
// the rows they leave, column binding and its errors, sequential SET values,
// joined UPDATE and DELETE, the statement's own transaction with its commit
// interval (a failure or a cancel in the middle), parameters, and a statement
// inside a transaction the caller started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/components/kxdb_params.h"
#include "engine/sql/sql_exec_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace dml_execute_test {

// Runs SQL statements that change data and compares the tables they leave with literal rows. The
// fixture helpers form one path: build a table, prepare and execute a statement on the shared
// session and database, then read the table back through a fresh cursor as strings joined with
// "|", so an expectation checks stored values and not just the reported count. Errors come back as
// a code and message pair, which lets tests go on to inspect what survived a failure. Expected
// counts follow from the fixed contents of the helper tables, so changing those tables shifts
// numbers in many tests.
class Dml : public SqlExecFixture {
protected:
    // The base set-up has to run first, because the inherited session is used on the very next
    // step.
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    // Prepares and runs one statement; answers its rows affected.
    std::int32_t Exec(const std::string& sql, const TKXDBParams* params = nullptr, bool* completed = nullptr,
                      const std::function<void(int, bool&)>& progress = nullptr) {
        TKXDBStatementManager s(db);
        // Set before Execute, since the callback is meant to run during execution. With the
        // default argument this is an empty function and the statement runs without a callback.
        s.OnQueryProgress = progress;
        s.Prepare(sql);
        TKXDBCursor* result = nullptr;
        std::string plan;
        bool done = true;
        if (params) {
            // Kept in a named local because Execute receives raw pointers into its descriptor and
            // value buffers, which must stay alive until the call returns.
            const TKXDBParamRecords r = params->WriteParamRecords();
            done = s.Execute(result, r.Count(), r.Descriptors.data(), r.Values.data(), false, plan);
        } else {
            done = s.Execute(result, 0, nullptr, nullptr, false, plan);
        }
        // These statements produce no result set, so the cursor pointer must still be null
        // afterwards. A SELECT passed to this helper would fail here.
        EXPECT_EQ(result, nullptr) << sql;
        // Written after Execute returns normally. When a statement throws, the caller's flag keeps
        // whatever it held before.
        if (completed) *completed = done;
        return s.RowsAffected;
    }

    // The engine error a statement raises: code and message.
    std::pair<std::uint16_t, std::string> ErrorOf(const std::string& sql) {
        try {
            // The row count is dropped here. An exception of another type is not caught and ends
            // the test, so a non-engine failure cannot pass as an expected code.
            Exec(sql);
        } catch (const EKXDBEngineError& e) {
            return {e.ErrorCode(), e.what()};
        }
        // Code 0 matches none of the codes the tests expect, so a statement that wrongly succeeds
        // shows up as a mismatch with this text in the message.
        return {0, "no error"};
    }

    // Every row of a table in record order, fields "|"-joined.
    std::vector<std::string> Rows(const std::string& table) {
        // A new cursor per call means the rows are read from the table as it stands now, including
        // uncommitted changes when the session's transaction is still open.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->OpenCursor();
        std::vector<std::string> rows;
        // The buffer is sized after OpenCursor, because the record size belongs to the opened
        // table.
        std::vector<std::uint8_t> rec(c->RecordSize());
        // Positions ahead of the first row, so the first GetNextRecord in the loop delivers row
        // one.
        c->SetToBegin();
        while (c->GetNextRecord(rec.data()) == 0) {
            std::string row;
            // Field numbers start at 1, and the separator goes in front of all fields but the
            // first. Pupil 3 reads "3|Cem|6b|NULL": a null field is spelled out, which keeps it
            // distinct from an empty text.
            for (std::int32_t n = 1; n <= c->CursorFieldCount(); ++n) row += (n > 1 ? "|" : "") + FieldText(*c, n, rec.data());
            rows.push_back(row);
        }
        c->CloseCursor();
        c->Destroy();
        return rows;
    }

    std::size_t Count(const std::string& table) { return Rows(table).size(); }

    // Two pupils in 5a, two in 6b, one in 7c, and a single NULL in Note (Cem). The affected counts
    // in the tests rest on this split. The table has no index, so a second row with an existing ID
    // is accepted.
    void Pupils(const std::string& name = "s") {
        MakeTable(name, {{"ID", "I"}, {"Name", "S20"}, {"Klasse", "S5"}, {"Note", "I"}},
                  {{I(1), S("Anna"), S("5a"), I(2)},
                   {I(2), S("Ben"), S("5a"), I(3)},
                   {I(3), S("Cem"), S("6b"), N},
                   {I(4), S("Dora"), S("6b"), I(1)},
                   {I(5), S("Emil"), S("7c"), I(4)}});
    }

    // n rows with ID 1..n, ID unique.
    void Numbers(const std::string& name, int n, const std::vector<int>& extra = {}) {
        // Generated rows are named r1, r2 and so on, while the extra ones are all named "x", so a
        // test can tell by the name where a row came from. An extra ID above n plants a key that a
        // later change can collide with; one within 1..n would already break the unique index
        // here.
        std::vector<SqlRow> rows;
        for (int i = 1; i <= n; ++i) rows.push_back({I(i), S("r" + std::to_string(i))});
        for (int v : extra) rows.push_back({I(v), S("x")});
        MakeTable(name, {{"ID", "I"}, {"Name", "S20"}}, rows, {IndexSpec("IDIdx", {1}, true)});
    }
};

// ---- rows affected and the rows left -------------------------------------------------------

TEST_F(Dml, StatementsReportTheirRowsAndLeaveTheirChanges) {
    struct Case {
        std::string sql;
        std::int32_t affected;
        std::vector<std::string> rows;
    };
    // The untouched table, indexed by ID minus 1. Cases reuse these entries for rows that must not
    // change, so only the altered rows are written out.
    const std::vector<std::string> all = {"1|Anna|5a|2", "2|Ben|5a|3", "3|Cem|6b|NULL", "4|Dora|6b|1",
                                          "5|Emil|7c|4"};
    // Each case gets its own fresh table, so they do not build on one another. In the INSERT from
    // the same table, Ben (3) and Emil (4) match Note > 2 and become 12 and 15; the new rows match
    // too but must not be read again, hence 2. The aggregate case inserts COUNT 5 and MAX "Emil"
    // as a single row.
    const Case cases[] = {
        {"INSERT INTO t VALUES (6, 'Fritz', '7c', 2)", 1,
         std::vector<std::string>{all[0], all[1], all[2], all[3], all[4], "6|Fritz|7c|2"}},
        {"INSERT INTO t (Name, ID) VALUES ('Gina', 7)", 1,
         std::vector<std::string>{all[0], all[1], all[2], all[3], all[4], "7|Gina|NULL|NULL"}},
        {"INSERT INTO t SELECT ID + 10, Name, 'neu', Note FROM t WHERE Note > 2", 2,
         std::vector<std::string>{all[0], all[1], all[2], all[3], all[4], "12|Ben|neu|3", "15|Emil|neu|4"}},
        {"INSERT INTO t (ID, Name) SELECT COUNT(*), MAX(Name) FROM t", 1,
         std::vector<std::string>{all[0], all[1], all[2], all[3], all[4], "5|Emil|NULL|NULL"}},
        {"UPDATE t SET Note = Note + 1 WHERE Klasse = '5a'", 2,
         std::vector<std::string>{"1|Anna|5a|3", "2|Ben|5a|4", all[2], all[3], all[4]}},
        {"UPDATE t SET Note = 0 WHERE Note IS NULL", 1, std::vector<std::string>{all[0], all[1], "3|Cem|6b|0", all[3], all[4]}},
        {"UPDATE t SET Note = 0 WHERE ID > 100", 0, all},
        {"UPDATE t SET Klasse = NULL", 5,
         std::vector<std::string>{"1|Anna|NULL|2", "2|Ben|NULL|3", "3|Cem|NULL|NULL", "4|Dora|NULL|1", "5|Emil|NULL|4"}},
        {"UPDATE t SET Name = UPPER(Name) WHERE ID IN (SELECT ID FROM t WHERE Note < 3)", 2,
         std::vector<std::string>{"1|ANNA|5a|2", all[1], all[2], "4|DORA|6b|1", all[4]}},
        {"DELETE FROM t WHERE (Klasse = '6b')", 2, std::vector<std::string>{all[0], all[1], all[4]}},
        {"DELETE FROM t WHERE Note IS NULL", 1, std::vector<std::string>{all[0], all[1], all[3], all[4]}},
        {"DELETE FROM t", 5, {}},
        {"DELETE FROM t WHERE Name LIKE 'Z%'", 0, all},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string table = "t" + std::to_string(++i);
        Pupils(table);
        std::string sql = c.sql;
        // Gives the statement its own table name, subquery included. The search resumes one
        // character further on, and " t1 " no longer contains " t ", so the loop ends.
        for (std::size_t at = sql.find(" t "); at != std::string::npos; at = sql.find(" t ", at + 1))
            sql.replace(at, 3, " " + table + " ");
        // A table name at the very end, as in "DELETE FROM t", has no blank after it and is missed
        // by the loop above. The size check keeps the start position from going below zero.
        if (sql.size() > 2 && sql.compare(sql.size() - 2, 2, " t") == 0) sql.replace(sql.size() - 2, 2, " " + table);
        EXPECT_EQ(Exec(sql), c.affected) << sql;
        EXPECT_EQ(Rows(table), c.rows) << sql;
    }
}

TEST_F(Dml, InsertFillsUnnamedColumnsWithTheirDefaults) {
    // Klasse defaults to "5a" and Note to 3, while ID has no default.
    CreateTestTable("d", {{"ID", kxftInteger},
                          {"Klasse", kxftString, 5, kxstNone, false, "5a"},
                          {"Note", kxftInteger, 0, kxstNone, false, "3"}});
    EXPECT_EQ(Exec("INSERT INTO d (ID) VALUES (1)"), 1);
    // A NULL given explicitly is stored as NULL; the default 3 applies when the column is left out
    // of the list. Klasse is left out here and still becomes "5a".
    EXPECT_EQ(Exec("INSERT INTO d (ID, Note) VALUES (2, NULL)"), 1);
    EXPECT_EQ(Rows("d"), (std::vector<std::string>{"1|5a|3", "2|5a|NULL"}));
}

// ---- values and columns ----------------------------------------------------------------------

TEST_F(Dml, SetValuesAreAssignedOneAfterTheOther) {
    MakeTable("p", {{"a", "I"}, {"b", "I"}}, {{I(1), I(2)}, {I(5), I(7)}});
    // The second assignment sees the result of the first, so this does not swap: (1, 2) becomes a
    // = 2, then b = 2, and (5, 7) becomes (7, 7).
    EXPECT_EQ(Exec("UPDATE p SET a = b, b = a"), 2);
    EXPECT_EQ(Rows("p"), (std::vector<std::string>{"2|2", "7|7"}));
    // From (2, 2): a becomes 3, and b is then 3 * 10 = 30. Using the old a would give 20.
    EXPECT_EQ(Exec("UPDATE p SET a = a + 1, b = a * 10"), 2);
    EXPECT_EQ(Rows("p"), (std::vector<std::string>{"3|30", "8|80"}));
}

TEST_F(Dml, ChangedKeysAreUpdatedOnce) {
    // The target's cursor opens on its primary index, here the changed key:
    // the walk must not meet a row again under its new key.
    CreateTestTable("k", {{"ID", kxftInteger}, {"Name", kxftString, 20}}, {}, IndexSpec("", {1}, true));
    std::vector<SqlRow> rows50;
    for (int i = 1; i <= 50; ++i) rows50.push_back({I(i), S("r" + std::to_string(i))});
    InsertRows("k", rows50);
    EXPECT_EQ(Exec("UPDATE k SET ID = ID + 1000"), 50);
    // After the first update the keys are 1001..1050. Those above 1010 are 1011..1050, 40 rows,
    // which move to -989..-950 and so in front of the ten that stay. A row met twice would be
    // moved twice or push the count over 40.
    EXPECT_EQ(Exec("UPDATE k SET ID = ID - 2000 WHERE ID > 1010"), 40);
    // In key order now: the 40 moved rows first.
    const std::vector<std::string> rows = Rows("k");
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[0], "-989|r11");
    EXPECT_EQ(rows[39], "-950|r50");
    EXPECT_EQ(rows[40], "1001|r1");
    EXPECT_EQ(rows[49], "1010|r10");
}

// Covers literals that must be converted to the column: a text to a date, an integer to a float
// and a string to a MEMO, as well as an expression written to a small integer.
TEST_F(Dml, StoredValuesTakeTheColumnsType) {
    CreateTestTable("v", {{"ID", kxftInteger},
                          {"Klein", kxftSmallInt},
                          {"Tag", kxftDate},
                          {"Wert", kxftFloat},
                          {"Text", kxftBLOB, 0, kxstMemo}});
    EXPECT_EQ(Exec("INSERT INTO v VALUES (1, 7, '2024-03-01', 2, 'Zeile eins')"), 1);
    EXPECT_EQ(Exec("INSERT INTO v (ID, Wert) VALUES (2, 1.5)"), 1);
    EXPECT_EQ(Exec("UPDATE v SET Text = NULL WHERE ID = 1"), 1);
    // Text comes first and Klein second, with Klein computed from the row's ID: 2 * 3 = 6.
    EXPECT_EQ(Exec("UPDATE v SET Text = 'neu', Klein = ID * 3 WHERE ID = 2"), 1);
    const std::vector<std::string> rows = Rows("v");
    ASSERT_EQ(rows.size(), 2u);
    // A MEMO set to NULL by an UPDATE is left empty.
    EXPECT_EQ(rows[0].substr(0, 4), "1|7|");
    // Looks at the last field alone. The date in the middle of this row is not compared as text;
    // the query at the end of the test checks it.
    EXPECT_EQ(rows[0].substr(rows[0].rfind('|')), "|NULL");
    EXPECT_EQ(rows[1], "2|6|NULL|1.5|neu");
    // INSERT ... SELECT carries a MEMO over from the source's result.
    EXPECT_EQ(Exec("INSERT INTO v SELECT ID + 10, Klein, Tag, Wert, Text FROM v WHERE ID = 2"), 1);
    EXPECT_EQ(Rows("v").back(), "12|6|NULL|1.5|neu");
    TKXDBStatementManager s(db);
    // Finds the date by comparing it in SQL. Row 1 matches; rows 2 and 12 have a NULL Tag and drop
    // out, leaving one.
    s.Prepare("SELECT ID FROM v WHERE Tag = '2024-03-01'");
    TKXDBCursor* out = nullptr;
    std::string plan;
    s.Execute(out, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(out->GetRecordCount(), 1);
}

TEST_F(Dml, BindingAndTypeErrorsChangeNothing) {
    Pupils();
    // Gives the joined UPDATE cases a second table whose columns can be found but must be refused
    // as targets, unlike Unbekannt and Fehlt, which are found nowhere.
    MakeTable("k", {{"Alt", "S5"}, {"Neu", "S5"}}, {{S("5a"), S("6a")}});
    CreateTestTable("w", {{"Klein", kxftSmallInt}, {"Wort", kxftWord}, {"Ganz", kxftInteger}});
    struct Case {
        const char* sql;
        std::uint16_t code;
        const char* text;
    };
    // Two kinds of failure: wrong counts, names and types report KXDB_SQLPARSE, while a number too
    // large or too small for its column reports KXDB_SQLEXEC. The latter message ends with the
    // statement kind, so INSERT and UPDATE are both covered.
    const Case cases[] = {
        {"INSERT INTO s VALUES (6, 'Fritz')", KXDB_SQLPARSE, "The number of columns must match match the number of values"},
        {"INSERT INTO s (ID, Name) VALUES (6)", KXDB_SQLPARSE, "The number of columns must match match the number of values"},
        {"INSERT INTO s (ID) VALUES (6, 'x')", KXDB_SQLPARSE, "The number of columns must match match the number of values"},
        {"INSERT INTO s SELECT ID FROM s", KXDB_SQLPARSE, "The number of columns must match match the number of values"},
        {"UPDATE s SET Neu = 'x' FROM s, k WHERE s.Klasse = k.Alt", KXDB_SQLPARSE,
         "Only columns from the table being updated can be assigned a value"},
        {"UPDATE s SET k.Alt = 'x' FROM s INNER JOIN k ON s.Klasse = k.Alt", KXDB_SQLPARSE,
         "Only columns from the table being updated can be assigned a value"},
        {"UPDATE s SET Unbekannt = 1", KXDB_SQLPARSE, "Expected column name but instead found Unbekannt"},
        {"INSERT INTO s (ID, Fehlt) VALUES (1, 2)", KXDB_SQLPARSE, "Expected column name but instead found Fehlt"},
        {"INSERT INTO s (ID) VALUES ('abc')", KXDB_SQLPARSE, "Expected"},
        {"UPDATE s SET Name = 5", KXDB_SQLPARSE, "Expected"},
        // A number beyond the column's integer type is the user's value:
        // the column and its range are named.
        {"INSERT INTO w (Klein) VALUES (100000)", KXDB_SQLEXEC,
         "Value 100000 is out of range for column Klein (SMALLINT, -32768 to 32767) in INSERT statement"},
        {"INSERT INTO w (Wort) VALUES (-1)", KXDB_SQLEXEC,
         "Value -1 is out of range for column Wort (WORD, 0 to 65535) in INSERT statement"},
        {"INSERT INTO w (Ganz) VALUES (3000000000)", KXDB_SQLEXEC,
         "Value 3000000000 is out of range for column Ganz (INTEGER, -2147483648 to 2147483647) in INSERT statement"},
        {"UPDATE s SET ID = -3000000000", KXDB_SQLEXEC,
         "Value -3000000000 is out of range for column ID (INTEGER, -2147483648 to 2147483647) in UPDATE statement"},
    };
    // Taken once before the loop and compared once after it, so a change made by any of the cases
    // would show.
    const std::vector<std::string> before = Rows("s");
    for (const Case& c : cases) {
        const auto [code, message] = ErrorOf(c.sql);
        EXPECT_EQ(code, c.code) << c.sql << ": " << message;
        // A substring match, which lets a case give just the stable part of a message, down to the
        // single word "Expected".
        EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
    }
    EXPECT_EQ(Rows("s"), before);
    EXPECT_EQ(Count("w"), 0u);
}

// ---- joins ------------------------------------------------------------------------------------

TEST_F(Dml, JoinedUpdateTakesValuesFromTheOtherTable) {
    Pupils();
    MakeTable("k", {{"Alt", "S5"}, {"Neu", "S5"}}, {{S("5a"), S("6a")}, {S("6b"), S("7b")}});
    // Two pupils in 5a and two in 6b find a partner. Emil's 7c has none, so he is neither changed
    // nor counted.
    EXPECT_EQ(Exec("UPDATE s SET Klasse = k.Neu FROM s, k WHERE s.Klasse = k.Alt"), 4);
    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"1|Anna|6a|2", "2|Ben|6a|3", "3|Cem|7b|NULL", "4|Dora|7b|1",
                                                   "5|Emil|7c|4"}));
    // Joins on the values the previous statement wrote: '5a' leads to Neu '6a', which Anna and Ben
    // now have.
    EXPECT_EQ(Exec("UPDATE s SET Note = 0 FROM s INNER JOIN k ON s.Klasse = k.Neu WHERE k.Alt = '5a'"), 2);
    EXPECT_EQ(Rows("s")[1], "2|Ben|6a|0");
    // An outer partner that is missing gives NULL values; a DELETE can keep
    // only the rows that have a partner.
    MakeTable("m", {{"Klasse", "S5"}, {"Wert", "I"}}, {{S("7c"), I(9)}, {S("9x"), I(1)}});
    // All five pupils are updated, though only Emil's 7c has a partner. The '9x' row of m meets no
    // pupil and adds nothing.
    EXPECT_EQ(Exec("UPDATE s SET Note = m.Wert FROM s LEFT OUTER JOIN m ON s.Klasse = m.Klasse"), 5);
    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"1|Anna|6a|NULL", "2|Ben|6a|NULL", "3|Cem|7b|NULL",
                                                   "4|Dora|7b|NULL", "5|Emil|7c|9"}));
    EXPECT_EQ(Exec("DELETE FROM s LEFT OUTER JOIN m ON s.Klasse = m.Klasse WHERE m.Wert IS NULL"), 4);
    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"5|Emil|7c|9"}));
}

TEST_F(Dml, JoinedUpdateChangesARowOnceForEachPartner) {
    MakeTable("z", {{"ID", "I"}, {"Summe", "I"}}, {{I(1), I(0)}, {I(2), I(0)}});
    MakeTable("b", {{"ZID", "I"}, {"Betrag", "I"}}, {{I(1), I(5)}, {I(1), I(7)}, {I(2), I(1)}, {I(3), I(9)}});
    // Row 1 has two partners and is changed twice, each time from its current value: 0 + 5 + 7 =
    // 12. The count is of changes, not distinct rows, so it is 3 for two rows; the entry for ZID 3
    // finds no target.
    EXPECT_EQ(Exec("UPDATE z SET Summe = Summe + b.Betrag FROM z, b WHERE z.ID = b.ZID"), 3);
    EXPECT_EQ(Rows("z"), (std::vector<std::string>{"1|12", "2|1"}));
}

TEST_F(Dml, DeleteRemovesEveryMatchWithoutSkippingAfterADeletion) {
    std::vector<SqlRow> absences;
    // IDs 1..10 are an unbroken run of matches, then 12, 15, ... 30 add seven more. Neighbouring
    // matches are what a walk would skip if it moved one row too far after a deletion. The index
    // on SchuelerID places all matches next to each other as well.
    for (int i = 1; i <= 30; ++i) absences.push_back({I(i), I(i <= 10 || i % 3 == 0 ? 7 : 8)});
    MakeTable("f", {{"ID", "I"}, {"SchuelerID", "I"}}, absences, {IndexSpec("Sch", {2})});
    EXPECT_EQ(Exec("DELETE FROM f WHERE (SchuelerID=7)"), 10 + 7);
    EXPECT_EQ(Count("f"), 13u);
    for (const std::string& r : Rows("f")) EXPECT_EQ(r.substr(r.find('|')), "|8") << r;
}

TEST_F(Dml, DeleteWithJoinsRemovesEachTargetRowOnce) {
    Pupils();
    std::vector<SqlRow> absences;
    // Spreads 12 absences over pupils 1..5: pupil 1 gets IDs 5 and 10, pupil 2 gets 1, 6 and 11,
    // which makes the five deletions below. The other seven belong to pupils 3 to 5.
    for (int i = 1; i <= 12; ++i) absences.push_back({I(i), I(1 + i % 5)});
    MakeTable("f", {{"ID", "I"}, {"SchuelerID", "I"}}, absences);
    // Every absence of a pupil of class 5a; each pupil row meets several of
    // them, and each of them is deleted once.
    EXPECT_EQ(Exec("DELETE FROM f, s WHERE f.SchuelerID = s.ID AND s.Klasse = '5a'"), 5);
    for (const std::string& r : Rows("f")) {
        const std::string pupil = r.substr(r.find('|') + 1);
        EXPECT_TRUE(pupil != "1" && pupil != "2") << r;
    }
    EXPECT_EQ(Count("f"), 7u);
    EXPECT_EQ(Count("s"), 5u);
    // The pupil side may be the target as well.
    EXPECT_EQ(Exec("DELETE FROM s, f WHERE s.ID = f.SchuelerID"), 3);
    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"1|Anna|5a|2", "2|Ben|5a|3"}));
}

// ---- the statement's own transaction -------------------------------------------------------------

TEST_F(Dml, AFailureRollsBackWhatTheStatementHadNotCommitted) {
    struct Case {
        const char* sql;
        std::size_t rowsAfter;      // rows of the target afterwards
        std::size_t changedAfter;   // rows of the target showing the change
    };
    // u: 100 rows, ID 1..100; t holds ID 50 already, so the 50th row of each
    // statement collides with it.
    const Case cases[] = {
        {"INSERT INTO t SELECT * FROM u", 1, 0},
        {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 20", 41, 40},
        {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 7 FLUSH", 1 + 49, 49},
        // An interval of 0 commits nothing before the end.
        {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 0", 1, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string t = "t" + std::to_string(++i);
        const std::string u = "u" + std::to_string(i);
        Numbers(u, 100);
        // A single row, "50|x", which is the one the 50th insert collides with.
        Numbers(t, 0, {50});
        std::string sql = c.sql;
        sql.replace(sql.find(" t "), 3, " " + t + " ");
        sql.replace(sql.find(" u"), 2, " " + u);
        const auto [code, message] = ErrorOf(sql);
        EXPECT_EQ(code, KXDB_KEYVIOL) << sql << ": " << message;
        const std::vector<std::string> rows = Rows(t);
        EXPECT_EQ(rows.size(), c.rowsAfter) << sql;
        std::size_t changed = 0;
        // Counts the copied rows by their "r" names; the row that was there before is named "x"
        // and is left out.
        for (const std::string& r : rows) changed += r.find("|r") != std::string::npos ? 1 : 0;
        EXPECT_EQ(changed, c.changedAfter) << sql;
        // The statement started its own transaction, so it must also have ended it on the error
        // path.
        EXPECT_FALSE(db->InTransaction());
    }

    // An UPDATE that fails on its 50th row: rows 1..40 were committed in two
    // intervals, rows 41..49 go back to their old values.
    Numbers("w", 100, {1050});
    // Row 50 would become 1050, the ID of the extra row. The unique index here is a secondary one,
    // so the rows read back in record order and keep their places when their IDs change.
    EXPECT_EQ(ErrorOf("UPDATE w SET ID = ID + 1000 COMMIT INTERVAL 20").first, KXDB_KEYVIOL);
    const std::vector<std::string> rows = Rows("w");
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0], "1001|r1");
    EXPECT_EQ(rows[39], "1040|r40");
    EXPECT_EQ(rows[40], "41|r41");
    EXPECT_EQ(rows[48], "49|r49");
    // The row that failed, which must still hold its old ID.
    EXPECT_EQ(rows[49], "50|r50");
    // Without an interval nothing of it stays.
    Numbers("w2", 100, {1050});
    EXPECT_EQ(ErrorOf("UPDATE w2 SET ID = ID + 1000").first, KXDB_KEYVIOL);
    EXPECT_EQ(Rows("w2")[0], "1|r1");
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(Dml, ADeleteStoppedByARowLockedElsewhereKeepsWhatItCommitted) {
    Numbers("f", 100);
    // One retry with a short wait, so that the statement gives up on the locked row quickly
    // instead of holding up the test.
    session->SetLockRetryCount(1);
    session->SetLockWaitTime(1);
    // Another session edits row 50.
    TKXDBCursor* c = TKXDBCursor::Create(*OpenSecondSession());
    c->SetTableName("f");
    c->OpenCursor();
    std::vector<std::uint8_t> rec(c->RecordSize());
    ASSERT_TRUE(c->SetToRecNo(50));
    ASSERT_EQ(c->GetCurRecord(rec.data(), false), 0);
    // Reads the same row again, this time with the lock flag set. The lock must be held until the
    // DELETE has run, which is why CancelRecord comes after ErrorOf.
    ASSERT_EQ(c->GetCurRecord(rec.data(), true), 0);
    const auto [code, message] = ErrorOf("DELETE FROM f COMMIT INTERVAL 20");
    EXPECT_EQ(code, KXDB_RECLOCKFAILED) << message;
    EXPECT_FALSE(db->InTransaction());
    c->CancelRecord();
    c->CloseCursor();
    c->Destroy();
    const std::vector<std::string> rows = Rows("f");
    // Rows 1..40 went in two committed intervals. The deletions of 41..49 are rolled back, so 60
    // rows remain, starting with 41.
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[0], "41|r41");
}

TEST_F(Dml, CancelKeepsTheRowsOfIntervalsCommittedBefore) {
    // A hundred steps over 2000 rows give a report for each percent, so the callback gets to see
    // exactly 50.
    session->SetProgressSteps(100);
    struct Case {
        const char* sql;
        const char* table;
    };
    const Case cases[] = {
        {"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 300", "t"},
        {"UPDATE u2 SET Name = 'neu' COMMIT INTERVAL 300", "u2"},
        {"DELETE FROM u3 COMMIT INTERVAL 300", "u3"},
    };
    Numbers("u", 2000);
    Numbers("u2", 2000);
    Numbers("u3", 2000);
    Numbers("t", 0);
    for (const Case& c : cases) {
        std::vector<int> reported;
        bool completed = true;
        const std::int32_t affected = Exec(c.sql, nullptr, &completed, [&](int percent, bool& abort) {
            reported.push_back(percent);
            // Half of 2000 rows is 1000. The last full interval before that ends at 900, so rows
            // 901 to 1000 are rolled back.
            if (percent >= 50) abort = true;
        });
        EXPECT_FALSE(completed) << c.sql;
        // The count is what was kept, 900, not the number of rows worked on before the cancel.
        EXPECT_EQ(affected, 900) << c.sql;
        ASSERT_FALSE(reported.empty());
        // No further report may follow the one that asked to stop.
        EXPECT_EQ(reported.back(), 50) << c.sql;
        EXPECT_FALSE(db->InTransaction());
    }
    EXPECT_EQ(Count("t"), 900u);
    std::size_t renamed = 0;
    for (const std::string& r : Rows("u2")) renamed += r.find("|neu") != std::string::npos ? 1 : 0;
    EXPECT_EQ(renamed, 900u);
    // For the DELETE the 900 committed rows are the ones gone, so 1100 remain.
    EXPECT_EQ(Count("u3"), 2000u - 900u);
}

TEST_F(Dml, ProgressEndsAtOneHundredWhenNotCancelled) {
    session->SetProgressSteps(4);
    Numbers("u", 40);
    std::vector<int> reported;
    // Four steps over 40 rows mean one report every ten rows, the last one at 100.
    EXPECT_EQ(Exec("UPDATE u SET Name = 'x'", nullptr, nullptr, [&](int p, bool&) { reported.push_back(p); }), 40);
    EXPECT_EQ(reported, (std::vector<int>{25, 50, 75, 100}));
}

TEST_F(Dml, StatementsInsideTheCallersTransactionLeaveItOpen) {
    Pupils();
    db->StartTransaction();
    EXPECT_EQ(Exec("DELETE FROM s WHERE Klasse = '5a'"), 2);
    EXPECT_EQ(Exec("INSERT INTO s VALUES (9, 'Ida', '5a', 1)"), 1);
    // Three pupils are left after the DELETE and Ida makes four. The count of 4 shows that the
    // UPDATE sees the uncommitted work of the two statements before it.
    EXPECT_EQ(Exec("UPDATE s SET Note = 6"), 4);
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(Count("s"), 4u);
    db->Rollback();
    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"1|Anna|5a|2", "2|Ben|5a|3", "3|Cem|6b|NULL", "4|Dora|6b|1",
                                                   "5|Emil|7c|4"}));

    // A failing statement leaves the rollback decision to the caller: the
    // rows it changed before the error are still there inside the
    // transaction.
    Numbers("w", 100, {1050});
    db->StartTransaction();
    EXPECT_EQ(ErrorOf("UPDATE w SET ID = ID + 1000").first, KXDB_KEYVIOL);
    EXPECT_TRUE(db->InTransaction());
    // Index 48 is the 49th row, the last one changed before the collision. In a transaction of the
    // statement's own it would have gone back to 49.
    EXPECT_EQ(Rows("w")[48], "1049|r49");
    // Committing after the failed statement is allowed and keeps its partial work: rows 1..49 hold
    // new IDs, row 50 its old one.
    db->Commit(true, true);
    EXPECT_EQ(Rows("w")[48], "1049|r49");
    EXPECT_EQ(Rows("w")[49], "50|r50");

    // With COMMIT INTERVAL the caller's transaction is committed at the
    // intervals, without being ended.
    Numbers("v", 100);
    db->StartTransaction();
    // Commits fall after 20 and 40 deletions. The last five, 41..45, are still pending, so the
    // Rollback brings them back and 60 rows remain.
    EXPECT_EQ(Exec("DELETE FROM v WHERE ID <= 45 COMMIT INTERVAL 20"), 45);
    EXPECT_TRUE(db->InTransaction());
    db->Rollback();
    EXPECT_EQ(Count("v"), 60u);
}

TEST_F(Dml, PlanTextEndsWithTheRowsAffected) {
    Pupils();
    TKXDBStatementManager s(db);
    s.Prepare("DELETE FROM s WHERE Klasse = '6b'");
    TKXDBCursor* out = nullptr;
    std::string plan;
    // The fifth argument asks for the plan text; the other calls in these tests pass false.
    s.Execute(out, 0, nullptr, nullptr, true, plan);
    EXPECT_NE(plan.find("s (s) table opened shared, has 5 rows"), std::string::npos) << plan;
    EXPECT_NE(plan.find(">>>>> 2 rows affected"), std::string::npos) << plan;
}

// ---- parameters ----------------------------------------------------------------------------------

TEST_F(Dml, ParametersTakeTheirValuesAtEachExecution) {
    Pupils();
    TKXDBParams params;
    TKXDBParsePosition pos;
    // ParseSQL registers the named parameters in params and returns the text to prepare, so it has
    // to run before ParamByName is used.
    const std::string insert =
        params.ParseSQL("INSERT INTO s (ID, Name, Klasse) VALUES (:ID, :Name, :Klasse)", pos, true);
    TKXDBStatementManager s(db);
    // Prepared once and executed twice below, so the second run must take new values rather than
    // those of the first.
    s.Prepare(insert);
    auto run = [&](TKXDBStatementManager& st) {
        // The records are written anew for each run. They hold the values set up to this moment,
        // so parameters must be assigned before the call.
        const TKXDBParamRecords r = params.WriteParamRecords();
        TKXDBCursor* out = nullptr;
        std::string plan;
        st.Execute(out, r.Count(), r.Descriptors.data(), r.Values.data(), false, plan);
        return st.RowsAffected;
    };
    params.ParamByName("ID").SetAsInteger(6);
    params.ParamByName("Name").SetAsString("Fritz");
    params.ParamByName("Klasse").SetAsString("7c");
    EXPECT_EQ(run(s), 1);
    params.ParamByName("ID").SetAsInteger(7);
    params.ParamByName("Name").SetAsString("Gina");
    // Without this the parameter would still hold "7c" from the first run. Cleared, it is stored
    // as NULL, as the row for Gina shows at the end.
    params.ParamByName("Klasse").Clear();
    EXPECT_EQ(run(s), 1);

    TKXDBParams p2;
    TKXDBParsePosition pos2;
    TKXDBStatementManager u(db);
    // The parameters appear in another order than the columns of the table, and one of them is
    // used in the WHERE clause, so a mix-up of positions would change the wrong row or value.
    u.Prepare(p2.ParseSQL("UPDATE s SET Name = :Name, Note = :Note WHERE ID = :ID", pos2, true));
    p2.ParamByName("Name").SetAsString("Berta");
    p2.ParamByName("Note").SetAsInteger(1);
    p2.ParamByName("ID").SetAsInteger(2);
    const TKXDBParamRecords r = p2.WriteParamRecords();
    TKXDBCursor* out = nullptr;
    std::string plan;
    u.Execute(out, r.Count(), r.Descriptors.data(), r.Values.data(), false, plan);
    EXPECT_EQ(u.RowsAffected, 1);

    TKXDBParams p3;
    TKXDBParsePosition pos3;
    const std::string del = p3.ParseSQL("DELETE FROM s WHERE Klasse = :K", pos3, true);
    p3.ParamByName("K").SetAsString("6b");
    // Cem and Dora are the two in 6b. The same helper as in the other tests is used here, with its
    // parameter branch.
    EXPECT_EQ(Exec(del, &p3), 2);

    EXPECT_EQ(Rows("s"), (std::vector<std::string>{"1|Anna|5a|2", "2|Berta|5a|1", "5|Emil|7c|4", "6|Fritz|7c|NULL",
                                                   "7|Gina|NULL|NULL"}));
}

}  // namespace dml_execute_test
}  // namespace
