// Definition, maintenance and transaction statements prepared and executed
// through the statement manager: the table structures CREATE TABLE, CREATE
// INDEX and ALTER TABLE build, the maintenance statements' effects and row
// counts, the transaction statements, and that a statement on a table held
// open elsewhere fails with the engine's error and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "sql_exec_fixture.h"

using kxdb::EKXDBEngineError;
using kxdb::TKXDBCursor;
using kxdb::TKXDBDatabaseManager;
using kxdb::TKXDBStatementManager;
using kxtest::I;
using kxtest::N;
using kxtest::S;
using kxtest::SqlRow;

namespace {
namespace ddl_execute_test {

// What a table looks like from outside: its columns, its indexes (slot 0
// first: "" for the RecordID index, "*" + columns for a user primary key)
// and its rows in primary-index order.
struct Shape {
    // Column names in cursor order, so a column that moves shows up as a difference and not just
    // one that appears or disappears.
    std::vector<std::string> Columns;
    std::vector<std::string> Indexes;
    std::vector<std::string> Rows;
    // Compares the three lists member by member, order included. A test can take a Shape before a
    // statement and prove with one EXPECT_EQ afterwards that columns, indexes and rows are all as
    // they were.
    bool operator==(const Shape&) const = default;
};

// Lets GoogleTest print a Shape when a comparison fails. It has to stay in the same namespace as
// Shape, because it is found there by argument-dependent lookup; without it the failure would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    auto list = [&](const char* name, const std::vector<std::string>& items) {
        out << name << "[";
        for (std::size_t i = 0; i < items.size(); ++i) out << (i ? ", " : "") << items[i];
        out << "] ";
    };
    list("columns", s.Columns);
    list("indexes", s.Indexes);
    list("rows", s.Rows);
    return out;
}

// The tests run SQL through Exec and then look at the table through a cursor of their own
// (ShapeOf), so a statement's claimed effect is checked against what a later open really finds.
// CodeOf and MessageOf do the same run for statements that are expected to fail.
class Ddl : public kxtest::SqlExecFixture {
protected:
    // Prepares and runs one statement; its RowsAffected.
    std::int32_t Exec(const std::string& sql) {
        // A new manager for each statement starts without handlers, so a statement that would lose
        // data is refused here. Tests that want to agree to a loss set OnDataLost on a manager of
        // their own and call the overload below.
        TKXDBStatementManager s(db);
        return Exec(s, sql);
    }
    // Runs the statement on a manager the caller has prepared with handlers, and which the caller
    // can still inspect afterwards. It suits statements without a result set only: a cursor coming
    // back from Execute counts as a test failure.
    static std::int32_t Exec(TKXDBStatementManager& s, const std::string& sql) {
        s.Prepare(sql);
        TKXDBCursor* result = nullptr;
        std::string plan;
        s.Execute(result, 0, nullptr, nullptr, false, plan);
        EXPECT_EQ(result, nullptr) << sql;
        return s.RowsAffected;
    }
    // The statement is really executed, so if it unexpectedly succeeds its changes stay in the
    // table. The tests read a code of 0 as "did not fail".
    std::uint16_t CodeOf(const std::string& sql) {
        return ErrorCodeOf([&] { Exec(sql); });
    }
    // The lines of a VERIFY log that report damage (all but the start and
    // end lines).
    static std::vector<std::string> Damage(const std::vector<std::string>& log) {
        std::vector<std::string> out;
        // A search that may only start at position 0 matches nothing but the beginning of the
        // line, so a damage report that mentions the same words further on is kept.
        for (const std::string& line : log)
            if (line.rfind("Verification of table", 0) != 0) out.push_back(line);
        return out;
    }
    // Returns an empty string when the statement succeeds. A caller that searches it for an
    // expected text then finds nothing, so a missing error fails the test just as a wrong message
    // does.
    std::string MessageOf(const std::string& sql) {
        try {
            Exec(sql);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Writes one index as a short text: name, "!" for unique, "~" for case-insensitive, then the
    // key columns. A unique NOCASE index byA on a and RecordHash becomes "byA!~(a,RecordHash)"; a
    // primary key on b descending and a becomes "*(b DESC,a)".
    static std::string IndexText(TKXDBCursor& c, std::uint8_t slot) {
        const kxdb::TKXDBIndexDescriptor& d = c.GetIndexDesc(slot);
        // The built-in primary index has to be sorted out first, otherwise it would be written out
        // like a key the user defined.
        if (slot == 0 && c.IsDefaultPrimaryIndex()) return "";
        std::string text = slot == 0 ? "*" : d.Name;
        // The primary key gets no "!", since the "*" already sets it apart; expected texts such as
        // "*(a)" rely on that.
        if (d.Unique && slot != 0) text += "!";
        if (d.CaseInsensitive) text += "~";
        text += "(";
        for (std::uint8_t k = 0; k < d.KeyFieldCount; ++k) {
            if (k) text += ",";
            const std::int16_t no = d.KeyFields[k];
            // KeyFields holds field numbers, not positions, and the two part ways once a column is
            // inserted or moved. The number -1 stands for the record ID, which is why it is
            // answered before a field descriptor is looked up.
            text += no == -1 ? std::string("RecordID") : c.GetTableFieldDesc(no)->Name;
            if (d.FieldDescending[k]) text += " DESC";
        }
        return text + ")";
    }

    // Opens a cursor of its own and closes it before returning, so that a call between two
    // statements leaves no cursor behind on the table. Without a database argument it reads from
    // the fixture's database.
    Shape ShapeOf(const std::string& table, TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        Shape s;
        try {
            c->SetTableName(table);
            c->OpenCursor();
            for (std::int32_t p = 1; p <= c->CursorFieldCount(); ++p) s.Columns.push_back(c->GetFieldDescByIndex(p)->Name);
            // Slot 0 is the primary index and the secondary ones follow, so the loop includes the
            // count itself: two secondary indexes mean slots 0, 1 and 2. The text index has a slot
            // outside this range and is read by TextSlotOf.
            for (std::uint8_t i = 0; i <= c->GetSecondaryIndexCount(); ++i) s.Indexes.push_back(IndexText(*c, i));
            std::vector<std::uint8_t> rec(c->RecordSize());
            c->SetToBegin();
            while (c->GetNextRecord(rec.data()) == 0) {
                std::string row;
                // Joins the fields with "|", and NULL appears as the word: the third row of
                // SmallTable reads "3|z|NULL".
                for (std::int32_t p = 1; p <= c->CursorFieldCount(); ++p)
                    row += (p > 1 ? "|" : "") + kxtest::FieldText(*c, p, rec.data());
                s.Rows.push_back(row);
            }
        } catch (...) {
            // The cursor is a plain pointer that has to be given back through Destroy, also when
            // opening or reading throws. The error then goes on to the caller.
            c->Destroy();
            throw;
        }
        c->CloseCursor();
        c->Destroy();
        return s;
    }

    bool Exists(const std::string& table) { return db->TableExists(table, false, false); }

    // The table's text index slot as IndexText shows it.
    std::string TextSlotOf(const std::string& table) {
        kxdb::TKXDBOwnedCursor c(*db);
        c->SetTableName(table);
        c->OpenCursor();
        const std::string text = IndexText(*c, kxdb::kTextIndexSlot);
        c->CloseCursor();
        return text;
    }

    // "t": a INTEGER, b VARCHAR(20), c INTEGER with three rows.
    void SmallTable(const std::vector<kxtest::IndexSpec>& indexes = {}) {
        // The NULL in the last row is there on purpose: it shows whether a rewrite of the table
        // keeps NULL apart from a value.
        MakeTable("t", {{"a", "I"}, {"b", "S20"}, {"c", "I"}}, {{I(1), S("x"), I(10)}, {I(2), S("y"), I(20)}, {I(3), S("z"), N}},
                  indexes);
    }
};

// ---- CREATE TABLE ----------------------------------------------------------------------------

TEST_F(Ddl, CreateTableBuildsColumnsAndKeys) {
    // The expected indexes are in the notation of IndexText, with the primary index first.
    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        std::vector<std::string> indexes;
    };
    const Case cases[] = {
        {"CREATE TABLE k (a INTEGER, b VARCHAR(20))", {"a", "b"}, {""}},
        {"CREATE TABLE k (a INTEGER, b VARCHAR(20), PRIMARY KEY (b DESC, a))", {"a", "b"}, {"*(b DESC,a)"}},
        {"CREATE TABLE k (a INTEGER PRIMARY KEY, b VARCHAR(20) UNIQUE)", {"a", "b"}, {"*(a)", "b!(b)"}},
        // The first key written becomes the primary index ...
        {"CREATE TABLE k (a INTEGER UNIQUE, b INTEGER)", {"a", "b"}, {"*(a)"}},
        // ... unless a PRIMARY KEY follows: then the UNIQUE column keeps an
        // index of its own.
        {"CREATE TABLE k (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))", {"a", "b"}, {"*(b)", "a!(a)"}},
        {"CREATE TABLE k (a INTEGER, b CHAR(4), CONSTRAINT pk NOCASE PRIMARY KEY (b))", {"a", "b"}, {"*~(b)"}},
    };
    for (const Case& c : cases) {
        Exec(c.sql);
        const Shape s = ShapeOf("k");
        EXPECT_EQ(s.Columns, c.columns) << c.sql;
        EXPECT_EQ(s.Indexes, c.indexes) << c.sql;
        // The next case creates k again, which would fail with KXDB_TABLEEXISTS if this one were
        // left standing.
        Exec("DROP TABLE k");
    }
}

// Tables and statement results made one after another on one thread each
// get the keys of their own definition, none of the one made before.
TEST_F(Ddl, TablesAndResultsMadeInTurnCarryOnlyTheirOwnKeys) {
    SmallTable();
    Exec("CREATE TABLE plain (a INTEGER, txt MEMO)");
    // What the text slot looks like when no text index was defined. It is taken from a real table
    // and not written out as a literal, so the checks below hold whatever an empty slot contains.
    const std::string plainText = TextSlotOf("plain");
    // This table has a primary key, two unique indexes and a text index. If parts of a definition
    // were carried over into the next table or result, the steps below would show them.
    Exec("CREATE TABLE keyed (c INTEGER PRIMARY KEY, a INTEGER UNIQUE, b VARCHAR(20) UNIQUE, txt MEMO, "
         "TEXT INDEX (txt))");
    struct Step {
        const char* sql;
        std::vector<std::string> rows;
        // ORDER BY and GROUP BY give the result a primary index with the record ID behind the
        // named columns, for example "*(c,RecordID)". A plain SELECT keeps the built-in index,
        // written as "".
        std::string key;  // the result's primary index
    };
    // Results with a key and results without one alternate, so each keyless result directly
    // follows a definition whose key it must not inherit.
    const Step steps[] = {
        {"SELECT b, a FROM t ORDER BY b DESC, a", {"z|3", "y|2", "x|1"}, "*(b DESC,a,RecordID)"},
        {"SELECT a, b FROM t", {"1|x", "2|y", "3|z"}, ""},
        {"SELECT c, COUNT(*) FROM t GROUP BY c", {"NULL|1", "10|1", "20|1"}, "*(c,RecordID)"},
        {"SELECT a FROM t WHERE c IS NOT NULL", {"1", "2"}, ""},
    };
    for (const Step& step : steps) {
        auto statement = Parse(step.sql);
        EXPECT_EQ(kxtest::RunSelect(*statement).Rows, step.rows) << step.sql;
        // The result cursor is reached through the statement's query manager, so the statement has
        // to stay alive until the checks of this step are through.
        TKXDBCursor& result = *statement->QueryManager->ResultCursor;
        EXPECT_EQ(result.GetSecondaryIndexCount(), 0) << step.sql;
        EXPECT_EQ(IndexText(result, 0), step.key) << step.sql;
        EXPECT_EQ(IndexText(result, kxdb::kTextIndexSlot), plainText) << step.sql;
    }
    // Created last, after the keyed table and four results, and again without keys: its definition
    // has to come out as bare as that of "plain".
    Exec("CREATE TABLE after (a INTEGER, b VARCHAR(20), txt MEMO)");
    EXPECT_EQ(ShapeOf("keyed").Indexes, (std::vector<std::string>{"*(c)", "a!(a)", "b!(b)"}));
    EXPECT_EQ(ShapeOf("after").Indexes, std::vector<std::string>{""});
    EXPECT_EQ(TextSlotOf("after"), plainText);
    // Makes sure the comparisons with plainText mean something. If a defined text index looked the
    // same as an empty slot, they would pass in either case.
    EXPECT_NE(TextSlotOf("keyed"), plainText);
}

TEST_F(Ddl, CreateTableTakesColumnAttributesAndTableClauses) {
    // Nearly every column attribute and table clause goes into one statement, so the test also
    // shows that they can be written together. Each value is read back from the created table
    // below.
    Exec("CREATE TABLE k (id AUTOINC, n VARCHAR(12) DESCRIPTION 'Name' NOT NULL DEFAULT 'leer' CHARCASE UPPER, "
         "m CHAR(3) CHARCASE LOWER, d DECIMAL(10,2) MIN 0 MAX 100, f FLOAT, g GUID, "
         "DESCRIPTION 'Liste' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 USER MAJOR VERSION 3 USER MINOR VERSION 7 "
         "LAST AUTOINC 41)");
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("k");
    c->OpenCursor();
    const kxdb::TKXDBFieldDescriptor& id = *c->GetFieldDescByIndex(1);
    // AUTOINC is no field type of its own: the column is an integer, and only the subtype tells it
    // from a plain one.
    EXPECT_EQ(id.FieldType, kxdb::kxftInteger);
    EXPECT_EQ(id.SubType, kxdb::kxstAutoInc);
    const kxdb::TKXDBFieldDescriptor& n = *c->GetFieldDescByIndex(2);
    EXPECT_EQ(n.FieldType, kxdb::kxftString);
    EXPECT_EQ(n.Size, 12);
    EXPECT_EQ(n.Description, "Name");
    EXPECT_TRUE(n.Required);
    EXPECT_EQ(n.DefaultValue, "leer");
    const kxdb::TKXDBFieldDescriptor& d = *c->GetFieldDescByIndex(4);
    EXPECT_EQ(d.FieldType, kxdb::kxftBCD);
    EXPECT_EQ(d.Scale, 2);
    EXPECT_EQ(d.MinValue, "0");
    EXPECT_EQ(d.MaxValue, "100");
    EXPECT_EQ(c->GetFieldDescByIndex(6)->Size, 38);
    EXPECT_EQ(c->GetDescription(), "Liste");
    EXPECT_EQ(c->GetIndexPageSize(), 8192);
    EXPECT_EQ(c->GetBlobBlockSize(), 1024);
    EXPECT_EQ(c->GetUserMajorVersion(), 3);
    EXPECT_EQ(c->GetUserMinorVersion(), 7);
    // No record has been appended yet, so the counter must still be exactly the value written in
    // the statement.
    EXPECT_EQ(c->GetLastAutoInc(), 41);

    // CHARCASE works in the stored values the way it was written.
    std::vector<std::uint8_t> rec(c->RecordSize());
    // The record exists only in this buffer and is never appended. What is checked is the change
    // of case between setting a field and reading it back, without going through the table.
    c->InitRecord(rec.data());
    c->SetFieldData(2, rec.data(), "Gross");
    c->SetFieldData(3, rec.data(), "KLE");
    EXPECT_EQ(kxtest::FieldText(*c, 2, rec.data()), "GROSS");
    EXPECT_EQ(kxtest::FieldText(*c, 3, rec.data()), "kle");
    c->CloseCursor();
    c->Destroy();
}

TEST_F(Ddl, CreateTableTextIndexAndStopWords) {
    Exec("CREATE TABLE k (a INTEGER, txt MEMO, TEXT INDEX (txt) STOP WORDS 'der die das' SPACE CHARS ' -')");
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("k");
    c->OpenCursor();
    const kxdb::TKXDBIndexDescriptor& text = c->GetIndexDesc(kxdb::kTextIndexSlot);
    EXPECT_EQ(text.Name, "Sys Text");
    ASSERT_EQ(text.KeyFieldCount, 1);
    // The key holds the field number, and txt is the second column.
    EXPECT_EQ(text.KeyFields[0], 2);
    // The quoted text is split into words: 'der die das' gives three stop words.
    EXPECT_EQ(c->GetStopWords().Count(), 3);
    c->CloseCursor();
    c->Destroy();
}

TEST_F(Ddl, CreateTableErrors) {
    SmallTable();
    const Shape before = ShapeOf("t");
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER)"), kxdb::KXDB_TABLEEXISTS);
    // IF NOT EXISTS turns the same situation into a statement that affects 0 rows. The definition
    // differs from the existing table on purpose, so the next line can show that column q was not
    // added.
    EXPECT_EQ(Exec("CREATE TABLE IF NOT EXISTS t (q INTEGER)"), 0);
    EXPECT_EQ(ShapeOf("t"), before);
    // An unknown key column is refused at its place in the statement.
    const std::string message = MessageOf("CREATE TABLE k (a INTEGER, PRIMARY KEY (zz))");
    // The position counts from 1 and points at the unknown name itself: "CREATE TABLE k (a
    // INTEGER, PRIMARY KEY (" has 40 characters, so zz begins in column 41.
    EXPECT_NE(message.find("line 1, column 41"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("CREATE TABLE k (a INTEGER, PRIMARY KEY (zz))"), kxdb::KXDB_SQLPARSE);
    // The statement was refused at the parsing stage, twice, and neither attempt may leave a table
    // behind.
    EXPECT_FALSE(Exists("k"));
}

// ---- CREATE INDEX and DROP INDEX -------------------------------------------------------------------

TEST_F(Ddl, CreateIndexAddsTheIndex) {
    SmallTable();
    Exec("CREATE INDEX byB ON t (b DESC)");
    Exec("CREATE UNIQUE NOCASE INDEX byA ON t (a, RecordHash)");
    // Indexes are listed in the order they were created, behind the built-in primary index.
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"", "byB(b DESC)", "byA!~(a,RecordHash)"}));
    // IF NOT EXISTS leaves an index of that name alone; without it the
    // engine refuses the second one.
    EXPECT_EQ(Exec("CREATE INDEX IF NOT EXISTS byB ON t (c)"), 0);
    // The refused name was given with another column, c. The count stays at three, which shows
    // that the existing index is matched by its name alone.
    EXPECT_EQ(ShapeOf("t").Indexes.size(), 3u);
    EXPECT_NE(CodeOf("CREATE INDEX byB ON t (c)"), 0);
    // An unknown column is reported as a parse error, whereas the duplicate index name above comes
    // from the engine.
    EXPECT_EQ(CodeOf("CREATE INDEX byQ ON t (nothere)"), kxdb::KXDB_SQLPARSE);
    EXPECT_EQ(ShapeOf("t").Indexes.size(), 3u);
}

TEST_F(Ddl, UniqueIndexOverDuplicatesWithoutHandlerIsRefusedAndChangesNothing) {
    // Column a holds 1, 2, 1, 2, so a unique index on it is impossible without dropping records.
    // The index byB is there to show that existing indexes survive the failed build.
    MakeTable("t", {{"a", "I"}, {"b", "S20"}}, {{I(1), S("x")}, {I(2), S("y")}, {I(1), S("z")}, {I(2), S("w")}},
              {kxtest::IndexSpec("byB", {2})});
    const Shape before = ShapeOf("t");
    // CodeOf uses a manager without a data-loss handler, so the first duplicate ends the build
    // with a key violation.
    EXPECT_EQ(CodeOf("CREATE UNIQUE INDEX byA ON t (a)"), kxdb::KXDB_KEYVIOL);
    EXPECT_EQ(ShapeOf("t"), before);
    // The table still works with its old index.
    InsertRows("t", {{I(5), S("a")}});
    // Four records plus the new one. That the insert works shows that the failed build left the
    // table neither locked nor without its usable index.
    EXPECT_EQ(ShapeOf("t").Rows.size(), 5u);
}

TEST_F(Ddl, UniqueIndexOverDuplicatesAsksTheDataLostHandler) {
    const std::vector<SqlRow> rows = {{I(1), S("x")}, {I(2), S("y")}, {I(1), S("z")}, {I(2), S("w")}, {I(3), S("v")}};
    // Continuing drops each record that repeats an earlier key.
    MakeTable("t", {{"a", "I"}, {"b", "S20"}}, rows);
    TKXDBStatementManager s(db);
    int asked = 0;
    // The last argument is left alone, so the engine goes on asking for each record and the
    // counter shows how many were affected.
    s.OnDataLost = [&](int, const std::string&, bool& go, bool&) {
        ++asked;
        go = true;
    };
    Exec(s, "CREATE UNIQUE INDEX byA ON t (a)");
    // With the keys 1, 2, 1, 2, 3 only the third and fourth record repeat an earlier one, so there
    // are two questions.
    EXPECT_EQ(asked, 2);
    const Shape after = ShapeOf("t");
    EXPECT_EQ(after.Indexes, (std::vector<std::string>{"", "byA!(a)"}));
    // The earlier record keeps its key: "x" and "y" stay, "z" and "w" are gone.
    EXPECT_EQ(after.Rows, (std::vector<std::string>{"1|x", "2|y", "3|v"}));

    // Stopping abandons the build: no index, every record kept.
    MakeTable("u", {{"a", "I"}, {"b", "S20"}}, rows);
    const Shape before = ShapeOf("u");
    TKXDBStatementManager stop(db);
    stop.OnDataLost = [&](int, const std::string&, bool& go, bool&) { go = false; };
    // Whether stopping also raises an error is left open here. What counts is the comparison
    // below: the table must be unchanged either way.
    try {
        Exec(stop, "CREATE UNIQUE INDEX byA ON u (a)");
    } catch (const EKXDBEngineError&) {
    }
    EXPECT_EQ(ShapeOf("u"), before);
}

TEST_F(Ddl, DropIndex) {
    SmallTable({kxtest::IndexSpec("byB", {2})});
    Exec("DROP INDEX t.byB");
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{""}));
    EXPECT_EQ(Exec("DROP INDEX IF EXISTS t.byB"), 0);
    // Without IF EXISTS the index that was just dropped is an error, in contrast to the 0 rows of
    // the line before.
    EXPECT_EQ(CodeOf("DROP INDEX t.byB"), kxdb::KXDB_INVALIDINDEXNAME);
    // PRIMARY: the default RecordID index is left alone with IF EXISTS; a
    // user key falls back to it.
    EXPECT_EQ(Exec("DROP INDEX IF EXISTS t.PRIMARY"), 0);
    Exec("ALTER TABLE t ADD PRIMARY KEY (a)");
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"*(a)"}));
    // Written in lower case here and in capitals above: PRIMARY is recognised in both.
    Exec("DROP INDEX t.primary");
    const Shape s = ShapeOf("t");
    // Dropping the user's key leaves the table with the built-in index, never without a primary
    // index, and the records stay.
    EXPECT_EQ(s.Indexes, (std::vector<std::string>{""}));
    EXPECT_EQ(s.Rows.size(), 3u);
}

// ---- ALTER TABLE -------------------------------------------------------------------------------

TEST_F(Ddl, AlterTableChangesColumnsAndKeepsData) {
    struct Case {
        const char* sql;
        std::vector<std::string> columns;
        std::vector<std::string> rows;
    };
    // Positions after AT count from 1, and one beyond the end, such as 99, puts the column last.
    // REDEFINE with a second name renames the column and keeps its values. In the last case only
    // the move of c takes effect, since q does not exist and a already does.
    const Case cases[] = {
        {"ALTER TABLE t ADD d INTEGER", {"a", "b", "c", "d"}, {"1|x|10|NULL", "2|y|20|NULL", "3|z|NULL|NULL"}},
        {"ALTER TABLE t ADD COLUMN d VARCHAR(5) AT 1", {"d", "a", "b", "c"}, {"NULL|1|x|10", "NULL|2|y|20", "NULL|3|z|NULL"}},
        {"ALTER TABLE t DROP b", {"a", "c"}, {"1|10", "2|20", "3|NULL"}},
        {"ALTER TABLE t REDEFINE b name VARCHAR(30)", {"a", "name", "c"}, {"1|x|10", "2|y|20", "3|z|NULL"}},
        {"ALTER TABLE t REDEFINE a AT 99", {"b", "c", "a"}, {"x|10|1", "y|20|2", "z|NULL|3"}},
        {"ALTER TABLE t REDEFINE c AT 1, DROP COLUMN IF EXISTS q, ADD IF NOT EXISTS a INTEGER",
         {"c", "a", "b"},
         {"10|1|x", "20|2|y", "NULL|3|z"}},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh table, so its expected rows don't depend on the cases
        // before it.
        SmallTable();
        // An error is recorded with its SQL and the loop goes on, so that one failing case does
        // not hide the results of the others and t is still dropped at the end.
        try { Exec(c.sql); } catch (const std::exception& e) { ADD_FAILURE() << c.sql << ": " << e.what(); }
        const Shape s = ShapeOf("t");
        EXPECT_EQ(s.Columns, c.columns) << c.sql;
        EXPECT_EQ(s.Rows, c.rows) << c.sql;
        Exec("DROP TABLE t");
    }
}

TEST_F(Ddl, AlterTableLosesOnlyTheValuesOfDroppedColumnsUnlessAHandlerAgrees) {
    SmallTable();
    const Shape before = ShapeOf("t");
    // Texts that are no numbers would be lost by the conversion, and two
    // equal values by a unique key: without a handler both are refused.
    EXPECT_EQ(CodeOf("ALTER TABLE t REDEFINE b INTEGER"), kxdb::KXDB_INVALIDFLDTYPE);
    // The refused conversion must not leave some rows converted: the texts "x", "y" and "z" are
    // all still there.
    EXPECT_EQ(ShapeOf("t"), before);
    // Adds a second record with a = 1, the duplicate that the primary key in the next statement
    // runs into.
    InsertRows("t", {{I(1), S("w"), I(40)}});
    const Shape four = ShapeOf("t");
    // The statement is refused as a whole. Dropping c needs no consent by itself, yet c must still
    // be there afterwards, because the key in the same statement fails.
    EXPECT_EQ(CodeOf("ALTER TABLE t DROP c, ADD PRIMARY KEY (a)"), kxdb::KXDB_KEYVIOL);
    EXPECT_EQ(ShapeOf("t"), four);

    // The statement's own handler decides.
    TKXDBStatementManager s(db);
    std::vector<int> causes;
    s.OnDataLost = [&](int cause, const std::string&, bool& go, bool&) {
        causes.push_back(cause);
        go = true;
    };
    Exec(s, "ALTER TABLE t REDEFINE b INTEGER");
    // One question per record: none of the four texts is a number, the one inserted above
    // included.
    EXPECT_EQ(causes, std::vector<int>(4, kxdb::dlFieldConversion));
    // Agreeing to the loss empties the value but keeps the record: b becomes NULL while a and c
    // are untouched.
    EXPECT_EQ(ShapeOf("t").Rows, (std::vector<std::string>{"1|NULL|10", "2|NULL|20", "3|NULL|NULL", "1|NULL|40"}));
}

TEST_F(Ddl, AlterTableNewColumnNumbersNeverReuseOldOnes) {
    SmallTable();
    TKXDBStatementManager s(db);
    // The statement is only prepared. The new field list is already complete at that point, so it
    // can be checked without rewriting the table.
    s.Prepare("ALTER TABLE t DROP c, ADD d INTEGER AT 1");
    const auto& fields = s.QueryManager->FieldDescs;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].Name, "d");
    // The old columns had the numbers 1 to 3. The new column takes 4 and not the 3 that the
    // dropped c leaves free, even though it stands in first place.
    EXPECT_EQ(fields[0].FieldNo, 4);
    EXPECT_EQ(fields[1].FieldNo, 1);
    EXPECT_EQ(fields[2].FieldNo, 2);
}

TEST_F(Ddl, AlterTableThatChangesNothingDoesNotRewriteTheTable) {
    SmallTable();
    // Every file of the folder with its last write time.
    auto files = [&] {
        std::vector<std::pair<std::string, std::filesystem::file_time_type>> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.emplace_back(e.path().filename().string(), e.last_write_time());
        // The order in which a directory is listed is unspecified, so two lists can only be
        // compared once they are sorted.
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = files();
    TKXDBStatementManager s(db);
    // Each clause is cancelled by its own condition: a exists already, zz and yy don't. Nothing
    // remains to be done, and AlterRequired says so right after Prepare.
    s.Prepare("ALTER TABLE t ADD IF NOT EXISTS a INTEGER, REDEFINE IF EXISTS zz INTEGER, DROP IF EXISTS yy");
    EXPECT_FALSE(s.QueryManager->AlterRequired);
    TKXDBStatementManager missing(db);
    missing.Prepare("ALTER TABLE IF EXISTS nothere ADD q INTEGER");
    EXPECT_FALSE(missing.QueryManager->AlterRequired);
    TKXDBCursor* result = nullptr;
    std::string plan;
    // Both statements are still executed, since it is Execute that would rewrite the files;
    // AlterRequired alone would not prove that it doesn't.
    s.Execute(result, 0, nullptr, nullptr, false, plan);
    missing.Execute(result, 0, nullptr, nullptr, false, plan);
    EXPECT_EQ(files(), before);  // nothing written, no backup, no work table
    EXPECT_FALSE(Exists("nothere"));
}

TEST_F(Ddl, AlterTablePrimaryKeyAndErrors) {
    SmallTable();
    Exec("ALTER TABLE t ADD PRIMARY KEY (a)");
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"*(a)"}));
    const Shape before = ShapeOf("t");
    struct Case {
        const char* sql;
        const char* message;
    };
    // For a missing column only its name is looked for in the message; the other cases expect the
    // wording as well.
    const Case errors[] = {
        {"ALTER TABLE t ADD PRIMARY KEY (b)", "Cannot REDEFINE an existing primary index using the ADD keyword"},
        {"ALTER TABLE t ADD b INTEGER", "Duplicate b column not allowed"},
        {"ALTER TABLE t DROP zz", "zz"},
        {"ALTER TABLE t REDEFINE zz INTEGER", "zz"},
        {"ALTER TABLE t REDEFINE a b", "Duplicate b column not allowed"},
    };
    for (const Case& e : errors) {
        // Each statement runs twice, once for the message and once for the code. That works only
        // because a refused statement leaves the table as it was, which the last check of the loop
        // confirms.
        const std::string message = MessageOf(e.sql);
        EXPECT_NE(message.find(e.message), std::string::npos) << e.sql << ": " << message;
        EXPECT_EQ(CodeOf(e.sql), kxdb::KXDB_SQLPARSE) << e.sql;
        EXPECT_EQ(ShapeOf("t"), before) << e.sql;
    }
    // Dropping the key first allows a new one in the same statement.
    Exec("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (b DESC)");
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"*(b DESC)"}));
    // REDEFINE replaces the existing key directly, without a DROP before it. The third record has
    // a NULL in c, so a NULL in the first key column is accepted.
    Exec("ALTER TABLE t REDEFINE PRIMARY KEY (c, a)");
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"*(c,a)"}));
    // A UNIQUE written on a column clause adds an index of that column (on
    // an empty table: the new column's NULLs would repeat).
    Exec("EMPTY TABLE t");
    Exec("ALTER TABLE t ADD e INTEGER UNIQUE");
    // The index gets the name of its column and stands behind the primary key, which the added
    // column does not change.
    EXPECT_EQ(ShapeOf("t").Indexes, (std::vector<std::string>{"*(c,a)", "e!(e)"}));
}

TEST_F(Ddl, AlterTableTableClauses) {
    SmallTable();
    Exec("ALTER TABLE t DESCRIPTION 'neu' USER MAJOR VERSION 4 INDEX PAGE SIZE 8192 NOBACKUP");
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("t");
    c->OpenCursor();
    EXPECT_EQ(c->GetDescription(), "neu");
    EXPECT_EQ(c->GetUserMajorVersion(), 4);
    EXPECT_EQ(c->GetIndexPageSize(), 8192);
    c->CloseCursor();
    c->Destroy();
    // The statement changes the page size and the description but must carry all three records
    // over.
    EXPECT_EQ(ShapeOf("t").Rows.size(), 3u);
}

TEST_F(Ddl, AlterTableKeepsTheEncryptionOfATable) {
    Exec("CREATE TABLE k (a INTEGER ENCRYPTED WITH 'geheim')");
    // The session has to know the password before ALTER TABLE can open the table, because the
    // statement itself does not name one.
    session->AddPassword("geheim");
    Exec("ALTER TABLE k ADD b INTEGER");
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("k");
    c->OpenCursor();
    // The ALTER statement says nothing about encryption, so both the setting and the password have
    // to be taken over from the existing table.
    EXPECT_TRUE(c->IsEncrypted());
    EXPECT_EQ(c->GetPassword(), "geheim");
    EXPECT_EQ(c->CursorFieldCount(), 2);
    c->CloseCursor();
    c->Destroy();
}

// ---- table maintenance -------------------------------------------------------------------------

TEST_F(Ddl, DropRenameEmptyOptimize) {
    SmallTable({kxtest::IndexSpec("byB", {2})});
    // The affected rows of OPTIMIZE are the records of the table. ON names the index whose order
    // is used, and an unknown name is refused two lines below.
    EXPECT_EQ(Exec("OPTIMIZE TABLE t ON byB NOBACKUP"), 3);
    EXPECT_EQ(ShapeOf("t").Rows.size(), 3u);
    EXPECT_EQ(CodeOf("OPTIMIZE TABLE t ON nothere"), kxdb::KXDB_INVALIDINDEXNAME);

    Exec("RENAME TABLE t TO u");
    EXPECT_FALSE(Exists("t"));
    EXPECT_EQ(ShapeOf("u").Rows.size(), 3u);
    EXPECT_EQ(Exec("RENAME TABLE IF EXISTS t TO v"), 0);
    // A skipped rename must not create the target either.
    EXPECT_FALSE(Exists("v"));

    EXPECT_EQ(Exec("EMPTY TABLE u"), 3);
    EXPECT_TRUE(ShapeOf("u").Rows.empty());
    // Emptying removes the records but keeps the definition: the built-in index and byB are both
    // still there.
    EXPECT_EQ(ShapeOf("u").Indexes.size(), 2u);
    EXPECT_EQ(Exec("EMPTY TABLE IF EXISTS t"), 0);

    Exec("DROP TABLE u");
    EXPECT_FALSE(Exists("u"));
    EXPECT_EQ(Exec("DROP TABLE IF EXISTS u"), 0);
    EXPECT_NE(CodeOf("DROP TABLE u"), 0);
    EXPECT_NE(CodeOf("EMPTY TABLE u"), 0);
}

TEST_F(Ddl, DropTableIfExistsOfTheInMemoryWorkTable) {
    SmallTable();
    TKXDBStatementManager into(db);
    into.Parse("SELECT b INTO \"\\Memory\\TMP\" FROM t");
    kxtest::RunSelect(into);
    // Closes the result before the DROP further down, so this statement no longer holds a cursor
    // on the work table.
    into.QueryManager->CloseResult();
    TKXDBDatabaseManager* memory =
        static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
    // The test asks this database directly and not through SQL, so it needs a factory for its
    // table managers. One that is already set is left in place.
    if (!memory->TableManagerFactory) memory->TableManagerFactory = db->TableManagerFactory;
    ASSERT_TRUE(memory->TableExists("TMP", false, false));

    Exec("DROP TABLE IF EXISTS \"\\Memory\\TMP\"");
    EXPECT_FALSE(memory->TableExists("TMP", false, false));
    // The second DROP finds nothing left: 0 rows with IF EXISTS, an error without it.
    EXPECT_EQ(Exec("DROP TABLE IF EXISTS \"\\Memory\\TMP\""), 0);
    EXPECT_NE(CodeOf("DROP TABLE \"\\Memory\\TMP\""), 0);
    // The table of the same name in the database folder is another one.
    EXPECT_TRUE(Exists("t"));
    session->CloseDataDir(memory, false);
}

TEST_F(Ddl, VerifyRepairUpgradeRelayTheirReports) {
    SmallTable({kxtest::IndexSpec("byB", {2})});
    const Shape before = ShapeOf("t");
    for (const char* sql : {"VERIFY TABLE t", "REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE t"}) {
        TKXDBStatementManager s(db);
        int statuses = 0;
        std::vector<std::string> log;
        s.OnStatusProgress = [&](const std::string&, int) { ++statuses; };
        s.OnLog = [&](const std::string& line) { log.push_back(line); };
        // The handlers are set before the statement runs, as they have to be there when the first
        // report comes.
        Exec(s, sql);
        EXPECT_GT(statuses, 0) << sql;
        // Verifying and repairing an undamaged table must leave its columns, indexes and rows
        // exactly as they were, also when the rebuild of the indexes is forced.
        EXPECT_EQ(ShapeOf("t"), before) << sql;
    }
    Exec("UPGRADE TABLE t");
    EXPECT_EQ(ShapeOf("t"), before);
    EXPECT_EQ(Exec("VERIFY TABLE IF EXISTS nothere"), 0);
    EXPECT_EQ(Exec("UPGRADE TABLE IF EXISTS nothere"), 0);
    EXPECT_NE(CodeOf("REPAIR TABLE nothere"), 0);
}

// Every statement on one named table: with IF EXISTS a missing table is no
// error and nothing is done (no file written, no table made, the other table
// untouched); without it the statement fails.
TEST_F(Ddl, IfExistsOnAMissingTableDoesNothingForEveryTableStatement) {
    SmallTable({kxtest::IndexSpec("byB", {2})});
    const Shape before = ShapeOf("t");
    // The file is never created. It serves as the target of EXPORT, which must not write it, and
    // as the source of IMPORT, so with IF EXISTS not even a missing source file may count as an
    // error.
    const std::string file = dir.file("nothere.txt");
    const std::string quoted = "\"" + file + "\"";
    const std::vector<std::string> statements = {"EMPTY TABLE %s",
                                                 "OPTIMIZE TABLE %s",
                                                 "EXPORT TABLE %s TO " + quoted,
                                                 "IMPORT TABLE %s FROM " + quoted,
                                                 "VERIFY TABLE %s",
                                                 "REPAIR TABLE %s",
                                                 "UPGRADE TABLE %s",
                                                 "DROP TABLE %s",
                                                 "RENAME TABLE %s TO v"};
    // Takes the pattern by value because replace changes it in place, and the loop needs the
    // pattern twice. "RENAME TABLE %s TO v" becomes "RENAME TABLE IF EXISTS nothere TO v".
    auto with = [](std::string pattern, const std::string& head) {
        return pattern.replace(pattern.find("%s"), 2, head);
    };
    for (const std::string& pattern : statements) {
        EXPECT_EQ(Exec(with(pattern, "IF EXISTS nothere")), 0) << pattern;
        EXPECT_NE(CodeOf(with(pattern, "nothere")), 0) << pattern;
        EXPECT_FALSE(std::filesystem::exists(file)) << pattern;
        EXPECT_FALSE(Exists("v")) << pattern;
        // Checked after each pair of runs, so a statement that touched the wrong table is named by
        // its own pattern.
        EXPECT_EQ(ShapeOf("t"), before) << pattern;
    }
}

TEST_F(Ddl, ATableMadeByCreateTableCountsFromOneAndVerifiesClean) {
    struct Case {
        const char* create;
        const char* firstId;
    };
    // The two ways of writing a self-numbering column: once with the built-in primary index, once
    // with the column as the primary key.
    const Case cases[] = {
        {"CREATE TABLE a (ID AUTOINC, b VARCHAR(10))", "1"},
        {"CREATE TABLE a (ID INTEGER IDENTITY, b VARCHAR(10), PRIMARY KEY (ID))", "1"},
    };
    for (const Case& c : cases) {
        Exec("DROP TABLE IF EXISTS a");
        Exec(c.create);
        TKXDBStatementManager verify(db);
        std::vector<std::string> log;
        verify.OnLog = [&](const std::string& line) { log.push_back(line); };
        Exec(verify, "VERIFY TABLE a");
        // An undamaged table still logs a start and an end line. Requiring both first makes sure
        // that the empty damage list below comes from a verification that really reported.
        ASSERT_GE(log.size(), 2u) << c.create;
        EXPECT_EQ(Damage(log), std::vector<std::string>{}) << c.create;
        // ID is left out, so its value can only come from the table's counter.
        Exec("INSERT INTO a (b) VALUES ('x')");
        EXPECT_EQ(ShapeOf("a").Rows, (std::vector<std::string>{std::string(c.firstId) + "|x"})) << c.create;
    }
}

TEST_F(Ddl, ProgressReachesTheStatementsHandler) {
    std::vector<SqlRow> rows;
    // Columns b and c repeat their values many times (seven texts, three numbers), which the plain
    // index on b below has to accept.
    for (int i = 0; i < 300; ++i) rows.push_back({I(i), S("n" + std::to_string(i % 7)), I(i % 3)});
    MakeTable("t", {{"a", "I"}, {"b", "S20"}, {"c", "I"}}, rows);
    const std::string file = dir.file("p.txt");
    // The statements build on one another in this order: ALTER TABLE already rewrites a table that
    // has the index byB, and the export writes column d as well.
    for (const std::string& sql : std::vector<std::string>{"OPTIMIZE TABLE t", "CREATE INDEX byB ON t (b)",
                                                           "ALTER TABLE t ADD d INTEGER",
                                                           "EXPORT TABLE t TO \"" + file + "\""}) {
        TKXDBStatementManager s(db);
        std::vector<int> reported;
        s.OnProgress = [&](int percent) { reported.push_back(percent); };
        Exec(s, sql);
        // Has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(reported.empty()) << sql;
        EXPECT_EQ(reported.back(), 100) << sql;
        // The percentages may repeat but never fall.
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << sql;
    }
}

TEST_F(Ddl, ExportAndImport) {
    // The comma inside "y,z" tests the quoting, and the NULL in the last row tests whether an
    // empty value survives the way out and back.
    MakeTable("t", {{"a", "I"}, {"b", "S20"}}, {{I(1), S("x")}, {I(2), S("y,z")}, {I(3), N}});
    const std::string plain = dir.file("plain.txt");
    const std::string picked = dir.file("picked.txt");
    auto read = [](const std::string& name) {
        // Read in binary so that the line ends arrive as written; the check below expects "\r\n".
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(Exec("EXPORT TABLE t TO \"" + plain + "\" WITH HEADERS"), 3);
    // The first ten characters cover the header line with its line end (5) and the beginning of
    // the first record (5). They show that numbers are written bare and texts in quotes.
    EXPECT_EQ(read(plain).substr(0, 10), "a,b\r\n1,\"x\"") << read(plain);
    EXPECT_EQ(Exec("EXPORT TABLE t TO \"" + picked + "\" DELIMITER ';' COLUMNS (b, a)"), 3);
    const std::string text = read(picked);
    EXPECT_EQ(text.find("1;"), std::string::npos) << text;  // b comes first
    EXPECT_NE(text.find(";1"), std::string::npos) << text;
    // The failing export names the same file as the good one before it. The import from that file
    // further down still expects three records, so the refusal must leave the file as it was.
    EXPECT_EQ(CodeOf("EXPORT TABLE t TO \"" + picked + "\" COLUMNS (nothere)"), kxdb::KXDB_OUTOFRANGE);

    // Import by header line, by COLUMNS and by field order.
    MakeTable("h", {{"b", "S20"}, {"a", "I"}}, {});
    // Table h has its columns the other way round, so the values land correctly only if they are
    // matched by the names in the header line.
    EXPECT_EQ(Exec("IMPORT TABLE h FROM \"" + plain + "\" WITH HEADERS"), 3);
    EXPECT_EQ(ShapeOf("h").Rows, (std::vector<std::string>{"x|1", "y,z|2", "NULL|3"}));
    MakeTable("c", {{"a", "I"}, {"b", "S20"}}, {});
    // This file has no header line, so COLUMNS has to give the order in which the values stand in
    // it, b before a.
    EXPECT_EQ(Exec("IMPORT TABLE c FROM \"" + picked + "\" DELIMITER ';' COLUMNS (b, a)"), 3);
    EXPECT_EQ(ShapeOf("c").Rows, ShapeOf("t").Rows);
    EXPECT_EQ(Exec("IMPORT TABLE IF EXISTS nothere FROM \"" + picked + "\""), 0);
}

TEST_F(Ddl, CopyResultToTableSavesTheResult) {
    SmallTable();
    // A table of that name already exists with another column, so the copy has to replace it
    // completely and not add to it.
    MakeTable("copy", {{"z", "I"}}, {{I(9)}});
    TKXDBStatementManager s(db);
    s.Prepare("SELECT b, a FROM t WHERE a > 1 ORDER BY a DESC");
    TKXDBCursor* result = nullptr;
    std::string plan;
    s.Execute(result, 0, nullptr, nullptr, false, plan);
    int progress = 0;
    // Set only after Execute, so the count covers the reports of the copy and not those of the
    // query.
    s.OnProgress = [&](int) { ++progress; };
    s.QueryManager->CopyResultToTable(dir.path(), "copy");
    const Shape copy = ShapeOf("copy");
    EXPECT_EQ(copy.Columns, (std::vector<std::string>{"b", "a"}));
    // The copied rows keep the descending order of the query, not the order of the source table.
    EXPECT_EQ(copy.Rows, (std::vector<std::string>{"z|3", "y|2"}));
    EXPECT_GT(progress, 0);
    // The result itself is untouched.
    EXPECT_EQ(result->GetRecordCount(), 2);
}

// ---- transactions -------------------------------------------------------------------------------

TEST_F(Ddl, TransactionStatements) {
    SmallTable();
    // Exec throws its statement manager away after every call. The transaction belongs to the
    // database and therefore stays open for the statements that follow.
    Exec("START TRANSACTION");
    EXPECT_TRUE(db->InTransaction());
    // The refused second START must not disturb the running transaction: the insert and the
    // rollback below still work on it.
    const std::string again = MessageOf("START TRANSACTION");
    EXPECT_NE(again.find("Transaction already in progress for " + kxdb::ShownPath(db->GetDatabaseName()) + " database"),
              std::string::npos)
        << again;
    InsertRows("t", {{I(4), S("w"), N}});
    Exec("ROLLBACK WORK");
    EXPECT_FALSE(db->InTransaction());
    // The record with a = 4 is gone again, leaving the three of SmallTable.
    EXPECT_EQ(ShapeOf("t").Rows.size(), 3u);

    // WITH limits the transaction to the named tables, so t has to be among them for the insert
    // that follows.
    Exec("START TRANSACTION WITH t");
    EXPECT_TRUE(db->InTransaction());
    InsertRows("t", {{I(5), S("v"), N}});
    Exec("COMMIT FLUSH");
    EXPECT_FALSE(db->InTransaction());
    // Three records plus the committed one with a = 5.
    EXPECT_EQ(ShapeOf("t").Rows.size(), 4u);

    // The commit above has ended the transaction, so both statements now fail for want of one.
    for (const char* sql : {"COMMIT", "ROLLBACK"}) {
        EXPECT_EQ(CodeOf(sql), kxdb::KXDB_SQLEXEC) << sql;
        const std::string message = MessageOf(sql);
        EXPECT_NE(message.find("No transaction in progress for " + kxdb::ShownPath(db->GetDatabaseName()) + " database"),
                  std::string::npos)
            << message;
        // The folder as the system writes it.
        EXPECT_EQ(message.find('\\'), std::string::npos) << message;
    }
}

// ---- a table held open by another session --------------------------------------------------------

TEST_F(Ddl, StatementsOnATableOpenElsewhereFailAndChangeNothing) {
    SmallTable({kxtest::IndexSpec("byB", {2})});
    const Shape before = ShapeOf("t");
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* holder = TKXDBCursor::Create(*other);
    holder->SetTableName("t");
    // An ordinary, non-exclusive open in another session is enough to keep out the statements
    // below, each of which needs the table to itself.
    holder->OpenCursor();
    const std::string file = dir.file("out.txt");
    for (const std::string& sql : std::vector<std::string>{
             "ALTER TABLE t ADD d INTEGER",
             "DROP TABLE t",
             "EMPTY TABLE t",
             "RENAME TABLE t TO u",
             "OPTIMIZE TABLE t",
             "REPAIR TABLE t",
             "CREATE INDEX byC ON t (c)",
             "DROP INDEX t.byB",
             "EXPORT TABLE t EXCLUSIVE TO \"" + file + "\"",
         }) {
        const std::uint16_t code = CodeOf(sql);
        // Two codes are accepted, because the refusal may come as a missing exclusive access or as
        // a denied file access, depending on the statement.
        EXPECT_TRUE(code == kxdb::KXDB_NEEDEXCLACCESS || code == kxdb::KXDB_OSEACCES) << sql << ": " << code;
    }
    // The holder is given back before the final checks, so the table is then read with no other
    // session on it.
    holder->CloseCursor();
    holder->Destroy();
    EXPECT_EQ(ShapeOf("t"), before);
    EXPECT_FALSE(Exists("u"));
    // The refused export must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace ddl_execute_test
}  // namespace
