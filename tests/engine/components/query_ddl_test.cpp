// Definition, maintenance and transaction statements run through the query
// component (ExecSQL, alone and in scripts): their effects seen through a
// SELECT of another query, the rows they report, the transaction messages,
// and a statement on a table another session holds open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/base/errors.h"
#include "engine/components/query_component.h"
#include "platform/dataset/db_common.h"

using kxdb::TKXDBQuery;

namespace {
namespace query_ddl_test {

// Each test starts from a table Schueler with three rows, sends statements through a query that
// lives for one call, and reads the effect back through another query, so the checks see what
// reached the table and not what a component remembers. Run, CodeOf and Select turn a call into a
// row count, an error code or a list of strings that can be compared directly. Because those
// short-lived queries keep nothing alive between calls, the tests about open transactions hold a
// dataset open on the same folder.
class QueryDdl : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}});
    }

    // Runs the SQL text through a query of its own; its RowsAffected.
    std::int32_t Run(const std::string& sql) {
        TKXDBQuery q;
        q.SetDatabaseName(dir.path());
        q.SetSQL(sql);
        q.ExecSQL();
        // None of the texts passed here ends in a plain SELECT, so no result set may be left open.
        // An EXPECT rather than an ASSERT, since the method still has to return its count.
        EXPECT_FALSE(q.Active()) << sql;
        return q.RowsAffected();
    }
    std::uint16_t CodeOf(const std::string& sql) {
        try {
            Run(sql);
        } catch (const std::exception& e) {
            return kxdb::GetErrorCode(e);
        }
        // 0 means that nothing was thrown, so a statement that wrongly succeeds shows up as a
        // mismatch with the expected code.
        return 0;
    }
    // The rows of a SELECT ("|"-joined fields), or "error <code>".
    std::vector<std::string> Select(const std::string& sql) {
        TKXDBQuery q;
        q.SetDatabaseName(dir.path());
        q.SetSQL(sql);
        std::vector<std::string> out;
        try {
            q.Open();
        } catch (const std::exception& e) {
            // A failed open becomes a list of one entry, so a test can expect an error in the same
            // way as rows. An error while stepping through the rows is not caught and ends the
            // test.
            return {"error " + std::to_string(kxdb::GetErrorCode(e))};
        }
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            // The bar goes before each field but the first, so an empty field stays visible: Nr 1,
            // no Klasse and Vorname Anna give "1||Anna".
            for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields()[i].AsString();
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(QueryDdl, StatementsRunThroughTheQueryComponent) {
    const std::string file = dir.file("schueler.txt");
    struct Case {
        std::string sql;
        // The count of the whole script, not of its last statement: three rows exported and three
        // imported make 6.
        std::int32_t rows;
        // Run after the script, by a query that had no part in it.
        std::string check;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"CREATE TABLE k (a INTEGER, b VARCHAR(10), PRIMARY KEY (a DESC))", 0, "SELECT COUNT(*) FROM k", {"0"}},
        {"ALTER TABLE Schueler ADD Klasse VARCHAR(5) AT 2, REDEFINE Name Vorname VARCHAR(30)", 0,
         "SELECT Nr, Klasse, Vorname FROM Schueler ORDER BY Nr", {"1||Anna", "2||Bert", "3||Carl"}},
        {"CREATE INDEX byName ON Schueler (Name DESC); OPTIMIZE TABLE Schueler ON byName", 3,
         "SELECT Nr, Name FROM Schueler ORDER BY Nr", {"1|Anna", "2|Bert", "3|Carl"}},
        {"CREATE INDEX byName ON Schueler (Name); DROP INDEX Schueler.byName; DROP INDEX IF EXISTS Schueler.byName",
         0, "SELECT Nr FROM Schueler", {"1", "2", "3"}},
        {"RENAME TABLE Schueler TO Kinder", 0, "SELECT Name FROM Kinder", {"Anna", "Bert", "Carl"}},
        {"EMPTY TABLE Schueler", 3, "SELECT COUNT(*) FROM Schueler", {"0"}},
        {"DROP TABLE Schueler; DROP TABLE IF EXISTS Schueler", 0, "SELECT Nr FROM Schueler",
         {"error " + std::to_string(kxdb::KXDB_OSENOENT)}},
        {"VERIFY TABLE Schueler; REPAIR TABLE Schueler FORCEINDEXREBUILD", 0, "SELECT Nr FROM Schueler",
         {"1", "2", "3"}},
        {"EXPORT TABLE Schueler TO \"" + file + "\" WITH HEADERS; CREATE TABLE k (Name VARCHAR(20), Nr INTEGER); "
         "IMPORT TABLE k FROM \"" + file + "\" WITH HEADERS",
         6, "SELECT Name, Nr FROM k ORDER BY Nr", {"Anna|1", "Bert|2", "Carl|3"}},
        {"SELECT Nr INTO \"\\Memory\\TMP\" FROM Schueler; DROP TABLE IF EXISTS \"\\Memory\\TMP\"; "
         "DROP TABLE IF EXISTS \"\\Memory\\TMP\"",
         3, "SELECT Nr FROM \"\\Memory\\TMP\"", {"error " + std::to_string(kxdb::KXDB_OSENOENT)}},
        {"START TRANSACTION; COMMIT WORK; START TRANSACTION WITH Schueler; ROLLBACK", 0, "SELECT COUNT(*) FROM Schueler",
         {"3"}},
    };
    for (const Case& c : cases) {
        // Every case shares the same two checks, so the trace is what tells which statement
        // failed.
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Run(c.sql), c.rows);
        // Both checks are EXPECTs, so a mismatch still reaches the clean-up below and the next
        // case starts from the same tables.
        EXPECT_EQ(Select(c.check), c.expected);
        // Back to the three pupils for the next case.
        Run("DROP TABLE IF EXISTS k; DROP TABLE IF EXISTS Kinder; DROP TABLE IF EXISTS Schueler");
        // The cases leave different tables behind (k, Kinder, or no Schueler at all). The drops
        // with IF EXISTS cover each of these, so the names are free when the table is created
        // again.
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}});
    }
}

TEST_F(QueryDdl, TransactionsBracketTheChangesOfTheDatabase) {
    // A dataset open on the folder keeps its database (and the transaction
    // the queries start on it) alive between the statements.
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    Run("START TRANSACTION");
    ds->Append();
    ds->FieldByName("Nr").SetAsInteger(4);
    ds->FieldByName("Name").SetAsString("Dora");
    // The row is posted by the dataset, while the transaction was started by one query and is
    // ended by another. The rollback reaches the row only because all three work on the same
    // database.
    ds->Post();
    Run("ROLLBACK");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Schueler"), (std::vector<std::string>{"3"}));

    Run("START TRANSACTION WITH Schueler");
    ds->Append();
    // A number other than the 4 rolled back above, so the row found at the end can only come from
    // this second transaction.
    ds->FieldByName("Nr").SetAsInteger(5);
    ds->FieldByName("Name").SetAsString("Emil");
    ds->Post();
    Run("COMMIT");
    EXPECT_EQ(Select("SELECT Name FROM Schueler WHERE Nr = 5"), (std::vector<std::string>{"Emil"}));

    // The commit above ended the transaction, so neither statement has one to end.
    EXPECT_EQ(CodeOf("COMMIT"), kxdb::KXDB_SQLEXEC);
    EXPECT_EQ(CodeOf("ROLLBACK"), kxdb::KXDB_SQLEXEC);
    // The script's own transaction goes with its failure.
    EXPECT_EQ(CodeOf("START TRANSACTION; START TRANSACTION"), kxdb::KXDB_SQLEXEC);
    // The dataset still keeps the database alive, so a transaction left over from the failed
    // script would be found here and the ROLLBACK would succeed, giving 0.
    EXPECT_EQ(CodeOf("ROLLBACK"), kxdb::KXDB_SQLEXEC);
}

TEST_F(QueryDdl, MaintenanceStatementsReportThroughTheQuerysEvents) {
    Run("CREATE TABLE Kopie (Nr INTEGER, Name VARCHAR(20))");
    Run("INSERT INTO Kopie SELECT Nr, Name FROM Schueler");
    // Number 1 is now in Kopie twice, which the unique index below cannot hold.
    Run("INSERT INTO Kopie VALUES (1, 'Doppelt')");
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    std::vector<std::string> lost;
    q.OnDataLost = [&](int, const std::string& context, bool& go, bool&) {
        lost.push_back(context);
        // Lets the statement go on without the row it cannot index. Of the four rows in Kopie
        // three remain, and the handler is called once.
        go = true;
    };
    std::vector<int> indexProgress;
    q.OnIndexProgress = [&](int percent) { indexProgress.push_back(percent); };
    q.SetSQL("CREATE UNIQUE INDEX byNr ON Kopie (Nr)");
    q.ExecSQL();
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_FALSE(indexProgress.empty());
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Kopie"), (std::vector<std::string>{"3"}));

    std::vector<std::string> log;
    int steps = 0;
    q.OnVerifyLog = [&](const std::string& line) { log.push_back(line); };
    q.OnVerifyProgress = [&](const std::string&, int) { ++steps; };
    q.SetSQL("VERIFY TABLE Schueler");
    q.ExecSQL();
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("Verification of table"), std::string::npos) << log.front();
    EXPECT_GT(steps, 0);
}

TEST_F(QueryDdl, FoldersThatDifferInCaseKeepTheirOwnTables) {
    const std::string upper = dir.path() + "/Schule";
    const std::string lower = dir.path() + "/schule";
    ASSERT_TRUE(std::filesystem::create_directory(upper));
    // create_directory returns false for a folder that already exists, so on a file system that
    // ignores case the test stops here instead of comparing one folder with itself.
    ASSERT_TRUE(std::filesystem::create_directory(lower));
    // Run and Select are tied to the fixture's folder, so this test brings its own versions that
    // take one.
    auto run = [](const std::string& folder, const std::string& sql) {
        TKXDBQuery q;
        q.SetDatabaseName(folder);
        q.SetSQL(sql);
        q.ExecSQL();
    };
    auto names = [](const std::string& folder) {
        TKXDBQuery q;
        q.SetDatabaseName(folder);
        q.SetSQL("SELECT Name FROM t");
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields()[0].AsString());
        return out;
    };
    run(upper, "CREATE TABLE t (Name VARCHAR(10))");
    // If the two spellings were taken for one database, this would meet the table just created in
    // the other folder.
    run(lower, "CREATE TABLE t (Name VARCHAR(10))");
    run(upper, "INSERT INTO t VALUES ('gross')");
    run(lower, "INSERT INTO t VALUES ('klein')");
    EXPECT_EQ(names(upper), std::vector<std::string>{"gross"});
    EXPECT_EQ(names(lower), std::vector<std::string>{"klein"});
    // The same folder written in other ways.
    for (const std::string& same : {upper + "/", dir.path() + "/x/../Schule", dir.path() + "\\Schule\\"})
        EXPECT_EQ(names(same), std::vector<std::string>{"gross"}) << same;
}

TEST_F(QueryDdl, AFailingScriptRollsBackItsTransactionAndRunsAgainFromItsFirstStatement) {
    // A dataset keeps the database (and so a transaction left open) alive
    // after the script, as the program's pupil table does.
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    int executed = 0;
    // Counts the statements that get as far as execution.
    q.BeforeExecute = [&] { ++executed; };
    q.SetSQL("START TRANSACTION;\n"
             "UPDATE Schueler SET Name = 'Anke' WHERE Nr = 1;\n"
             "UPDATE Fehlt SET Nr = 1;\n"
             "COMMIT");
    EXPECT_THROW(q.ExecSQL(), kxdb::EKXDBEngineError);
    // START TRANSACTION and the first UPDATE. The statement on the missing table fails before the
    // event is raised for it.
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(Select("SELECT Name FROM Schueler WHERE Nr = 1"), (std::vector<std::string>{"Anna"}));

    // Another session writes at once: nothing is held.
    TKXDBQuery second;
    second.SetSessionName("Zweite");
    second.SetDatabaseName(dir.path());
    second.SetSQL("UPDATE Schueler SET Name = 'Berta' WHERE Nr = 2");
    // Would throw if the failed script had left its transaction or a lock on the table behind.
    second.ExecSQL();
    EXPECT_EQ(second.RowsAffected(), 1);

    // Run again with the missing table there: every statement runs.
    CreateTable("Fehlt", {{"Nr", kxdb::kxftInteger}});
    executed = 0;
    // The SQL is not set again, so the count of 4 shows that the script started over at START
    // TRANSACTION and not at the statement that failed.
    q.ExecSQL();
    EXPECT_EQ(executed, 4);
    EXPECT_EQ(Select("SELECT Nr, Name FROM Schueler ORDER BY Nr"),
              (std::vector<std::string>{"1|Anke", "2|Berta", "3|Carl"}));

    // Aborted by the error handler: rolled back as well.
    q.SetSQL("START TRANSACTION;\nDELETE FROM Schueler;\nUPDATE Weg SET Nr = 1;\nCOMMIT");
    q.OnQueryError = [](const std::exception&, kxdb::TKXDBQueryAction& action) {
        // With this action ExecSQL ends in EAbort and not in the engine error of the missing table
        // Weg.
        action = kxdb::TKXDBQueryAction::aaAbort;
    };
    EXPECT_THROW(q.ExecSQL(), kxplatform::EAbort);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Schueler"), (std::vector<std::string>{"3"}));
    // The query stands at its first statement again. The text comes back without its semicolon and
    // with a CR LF line end, though the script was written with LF.
    EXPECT_EQ(q.StatementText(), "START TRANSACTION\r\n");
    ds->Close();
}

TEST_F(QueryDdl, AStatementOnATableAnotherSessionHoldsOpenChangesNothing) {
    auto held = MakeDataSet(*other, "Schueler");
    held->Open();
    for (const char* sql : {"ALTER TABLE Schueler ADD Klasse VARCHAR(5)", "DROP TABLE Schueler",
                            "EMPTY TABLE Schueler", "CREATE INDEX byName ON Schueler (Name)",
                            "RENAME TABLE Schueler TO Kinder"}) {
        const std::uint16_t code = CodeOf(sql);
        // Either refusal is accepted. A statement that went through would give 0 and fail here.
        EXPECT_TRUE(code == kxdb::KXDB_NEEDEXCLACCESS || code == kxdb::KXDB_OSEACCES) << sql << ": " << code;
    }
    held->Close();
    // SELECT * would also show a Klasse column added by the ALTER TABLE, as a further bar in each
    // row.
    EXPECT_EQ(Select("SELECT * FROM Schueler ORDER BY Nr"), (std::vector<std::string>{"1|Anna", "2|Bert", "3|Carl"}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Kinder"), (std::vector<std::string>{"error " + std::to_string(kxdb::KXDB_OSENOENT)}));
}

}  // namespace query_ddl_test
}  // namespace
