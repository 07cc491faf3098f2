// INSERT, UPDATE and DELETE through the query component: rows affected of
// ExecSQL and of scripts, parameters by name, a failing statement that
// leaves the table as it was, cancelling through OnQueryProgress, and a
// statement inside a transaction of the session's database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/query_component.h"
#include "platform/dataset/db_common.h"
#include "platform/dataset/db_dataset.h"

using kxdb::TKXDBQuery;

namespace {
namespace query_dml_test {

// The statements run through one query that is bound to the folder in SetUp and used again from
// statement to statement, as a program would keep it. The outcome is read by a separate query each
// time, through Pupils or SelectIn, so it does not depend on the state of the query under test.
// Most tests compare the rows affected with the rows then found in the table.
class QueryDml : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}, {4, "Dora"}});
        q.SetDatabaseName(dir.path());
    }
    void TearDown() override {
        // The query is a member and is destroyed only after TearDown, so it has to let go of the
        // database before the base class clears up.
        q.Disconnect();
        DataSetFixture::TearDown();
    }

    // The pupils in number order ("Nr|Name").
    std::vector<std::string> Pupils() {
        TKXDBQuery s;
        s.SetDatabaseName(dir.path());
        s.SetSQL("SELECT Nr, Name FROM Schueler ORDER BY Nr");
        s.Open();
        std::vector<std::string> out;
        for (s.First(); !s.Eof(); s.Next()) out.push_back(s.Fields()[0].AsString() + "|" + s.Fields()[1].AsString());
        s.Close();
        return out;
    }

    TKXDBQuery q;
};

// The rows of a SELECT through a query of its own ("|"-joined), or the
// error text.
std::vector<std::string> SelectIn(const std::string& folder, const std::string& sql) {
    TKXDBQuery s;
    s.SetDatabaseName(folder);
    s.SetSQL(sql);
    std::vector<std::string> out;
    try {
        s.Open();
    } catch (const std::exception& e) {
        // The message takes the place of the rows, so a test can search it for the expected text.
        return {e.what()};
    }
    for (s.First(); !s.Eof(); s.Next()) {
        std::string row;
        for (int i = 0; i < s.FieldCount(); ++i) row += (i ? "|" : "") + s.Fields()[i].AsString();
        out.push_back(row);
    }
    return out;
}

TEST_F(QueryDml, AfterAnInsertTheIdentityFunctionsGiveItsId) {
    q.SetSQL("CREATE TABLE Akte (ID AUTOINC, Titel VARCHAR(20))");
    q.ExecSQL();
    for (int n = 1; n <= 3; ++n) {
        q.SetSQL("INSERT INTO Akte (Titel) VALUES ('Blatt " + std::to_string(n) + "')");
        q.ExecSQL();
        const std::string id = std::to_string(n);
        // The first row of a new table gets 1.
        EXPECT_EQ(SelectIn(dir.path(), "SELECT MAX(ID) FROM Akte"), std::vector<std::string>{id});
        // The two functions get the table's name in different forms, one in lower case with its
        // extension, and must agree. WHERE Nr = 1 keeps the result to one row.
        EXPECT_EQ(SelectIn(dir.path(), "SELECT LASTAUTOINC('Akte'), IDENT_CURRENT('akte.dat') FROM Schueler WHERE Nr = 1"),
                  std::vector<std::string>{id + "|" + id});
        EXPECT_EQ(SelectIn(dir.path(), "SELECT @@IDENTITY"), std::vector<std::string>{id});
        EXPECT_EQ(SelectIn(dir.path(), "SELECT Titel FROM Akte WHERE ID = LASTAUTOINC('Akte')"),
                  std::vector<std::string>{"Blatt " + id});
    }
    // Within the statement that reads the table itself.
    q.SetSQL("UPDATE Akte SET Titel = 'letztes' WHERE ID = IDENT_CURRENT('Akte')");
    q.ExecSQL();
    // The function gives 3 here, the last number handed out, so exactly one row matches.
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(SelectIn(dir.path(), "SELECT Titel FROM Akte WHERE ID = 3"), std::vector<std::string>{"letztes"});
    // A table that is not there.
    const std::vector<std::string> missing = SelectIn(dir.path(), "SELECT LASTAUTOINC('Fehlt') FROM Schueler");
    // Guards the access to missing[0] below.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions"), std::string::npos)
        << missing[0];
    EXPECT_EQ(SelectIn(dir.path(), "SELECT @@IDENTITY").size(), 1u);
}

TEST_F(QueryDml, ExecSqlReportsTheRowsEachStatementChanged) {
    struct Case {
        const char* sql;
        int affected;
        // The whole table after the statement. The cases build on one another, so their order
        // matters.
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"UPDATE Schueler SET Name = 'Berta' WHERE Nr = 2", 1, {"1|Anna", "2|Berta", "3|Carl", "4|Dora"}},
        {"INSERT INTO Schueler VALUES (5, 'Emil')", 1, {"1|Anna", "2|Berta", "3|Carl", "4|Dora", "5|Emil"}},
        {"INSERT INTO Schueler (Nr, Name) SELECT Nr + 10, Name FROM Schueler WHERE Nr > 3", 2,
         {"1|Anna", "2|Berta", "3|Carl", "4|Dora", "5|Emil", "14|Dora", "15|Emil"}},
        {"DELETE FROM Schueler WHERE Nr > 10", 2, {"1|Anna", "2|Berta", "3|Carl", "4|Dora", "5|Emil"}},
        {"UPDATE Schueler SET Nr = Nr + 100 WHERE Nr > 99", 0, {"1|Anna", "2|Berta", "3|Carl", "4|Dora", "5|Emil"}},
    };
    // The third case reads the table it inserts into: numbers 4 and 5 give 14 and 15, and these
    // new rows, also above 3, are not read again. The fourth case removes them, so the last one
    // finds nothing above 99 and reports 0.
    for (const Case& c : cases) {
        q.SetSQL(c.sql);
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), c.affected) << c.sql;
        EXPECT_FALSE(q.Active());
        EXPECT_FALSE(q.Prepared());
        // After ExecSQL without a result the query keeps neither its preparation nor its hold on
        // the database, though the same object runs the next case.
        EXPECT_EQ(q.Database(), nullptr);
        EXPECT_EQ(Pupils(), c.rows) << c.sql;
    }
}

TEST_F(QueryDml, ScriptSumsTheRowsOfItsStatements) {
    q.SetSQL("UPDATE Schueler SET Name = 'X' WHERE Nr <= 2;\n"
             "DELETE FROM Schueler WHERE Nr = 4;\n"
             "SELECT Nr, Name FROM Schueler");
    q.ExecSQL();
    // The last statement is a SELECT, so its result stays open after ExecSQL.
    ASSERT_TRUE(q.Active());
    // Two rows updated, one deleted, and the three rows of the SELECT, which count as well.
    EXPECT_EQ(q.RowsAffected(), 2 + 1 + 3);
    q.Close();
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1|X", "2|X", "3|Carl"}));
}

TEST_F(QueryDml, OpeningADeleteRunsItAndThenFails) {
    q.SetSQL("DELETE FROM Schueler WHERE Nr = 1");
    EXPECT_EQ(ErrorText([&] { q.Open(); }), "Error creating table handle");
    EXPECT_FALSE(q.Active());
    // One of the four pupils is gone, so the DELETE took effect although Open failed for want of a
    // result.
    EXPECT_EQ(Pupils().size(), 3u);
}

TEST_F(QueryDml, ParametersByNameInEveryKind) {
    q.SetSQL("INSERT INTO Schueler (Nr, Name) VALUES (:Nr, :Name)");
    q.ParamByName("Nr").SetAsInteger(7);
    q.ParamByName("Name").SetAsString("Gustav");
    q.ExecSQL();
    // New values for the same text: the statement runs again without setting its SQL.
    q.ParamByName("Nr").SetAsInteger(8);
    // Inserts a null name, which the UPDATE below replaces.
    q.ParamByName("Name").Clear();
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);

    q.SetSQL("UPDATE Schueler SET Name = :Name WHERE Nr = :Nr");
    // Set in the other order than the text names them, so the values must be matched by name.
    q.ParamByName("Nr").SetAsInteger(8);
    q.ParamByName("Name").SetAsString("Hanna");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);

    q.SetSQL("DELETE FROM Schueler WHERE Nr < :Nr");
    q.ParamByName("Nr").SetAsInteger(3);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"3|Carl", "4|Dora", "7|Gustav", "8|Hanna"}));
}

TEST_F(QueryDml, AKeyViolationLeavesTheTableAsItWas) {
    // Two rows change before the third collides with Nr 4.
    q.SetSQL("UPDATE Schueler SET Nr = Nr * 10 - 26");
    // Traced by number: 1 becomes -16, 2 becomes -6, and 3 becomes 4, which Dora still holds.
    try {
        q.ExecSQL();
        FAIL() << "no error";
    } catch (const kxdb::EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_KEYVIOL);
    }
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1|Anna", "2|Bert", "3|Carl", "4|Dora"}));
    kxdb::TKXDBDatabase& db = Default().OpenDatabase(dir.path());
    // The statement's own transaction must have ended with its failure and not stay open on the
    // session's database.
    EXPECT_FALSE(db.InTransaction());
    Default().CloseDatabase(&db);
}

TEST_F(QueryDml, CancelledStatementEndsAndTheScriptGoesOn) {
    std::vector<int> reported;
    q.OnQueryProgress = [&](int percent, bool& abort) {
        reported.push_back(percent);
        // Asks to stop at each report, so two reports in all mean one for each statement, and the
        // second statement did start.
        abort = true;
    };
    q.SetSQL("DELETE FROM Schueler;\nUPDATE Schueler SET Name = 'Y'");
    q.ExecSQL();
    // Each statement was stopped at its first report with nothing kept.
    EXPECT_EQ(reported.size(), 2u);
    // A cancelled statement raises no error and counts no rows.
    EXPECT_EQ(q.RowsAffected(), 0);
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1|Anna", "2|Bert", "3|Carl", "4|Dora"}));
}

TEST_F(QueryDml, StatementsInsideASessionTransactionDoNotCommitIt) {
    kxdb::TKXDBDatabase& db = Default().OpenDatabase(dir.path());
    // Started on the session's database directly, so the script finds a transaction that is not
    // its own.
    db.StartTransaction();
    q.SetSQL("DELETE FROM Schueler WHERE Nr >= 3;\nINSERT INTO Schueler VALUES (9, 'Ida')");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2 + 1);
    EXPECT_TRUE(db.InTransaction());
    // Pupils reads through another query and still sees the uncommitted rows, since it works on
    // the same database of the session.
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1|Anna", "2|Bert", "9|Ida"}));
    db.Rollback();
    // Both statements are undone together, which would fail if either had committed on its own.
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1|Anna", "2|Bert", "3|Carl", "4|Dora"}));
    Default().CloseDatabase(&db);
}

}  // namespace query_dml_test
}  // namespace
