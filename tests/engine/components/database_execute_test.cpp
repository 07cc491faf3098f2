// SQL run on the database component: the rows a statement affected, its
// parameters by name, a SELECT left open in the caller's query, the
// database's transaction around it, and the errors it raises.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/components/kxdb_params.h"
#include "engine/components/query_component.h"
#include "engine/base/errors.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {
namespace database_execute_test {

class DatabaseExecuteTest : public kxtest::ComponentsFixture {
protected:
    // The database is made once the fixture has started the components'
    // module afresh.
    void SetUp() override {
        ComponentsFixture::SetUp();
        database = std::make_unique<TKXDBDatabase>();
        database->SetDatabaseName("Data");
        database->SetDirectory(dir.path());
    }
    void TearDown() override {
        database.reset();
        ComponentsFixture::TearDown();
    }

    void MakePupils() {
        ASSERT_EQ(db().Execute("CREATE TABLE Schueler (Nr INTEGER, Name VARCHAR(20), Klasse VARCHAR(5))"), 0);
        TKXDBParams p;
        p.Add("Nr").SetAsInteger(0);
        p.Add("Name").SetAsString("");
        p.Add("Klasse").SetAsString("");
        const struct {
            int nr;
            const char* name;
            const char* klasse;
        } pupils[] = {{1, "Anna", "5a"}, {2, "Bert", "5a"}, {3, "Carl", "6b"}, {4, "Dora", "7c"}};
        for (const auto& pupil : pupils) {
            p.ParamByName("Nr").SetAsInteger(pupil.nr);
            p.ParamByName("Name").SetAsString(pupil.name);
            p.ParamByName("Klasse").SetAsString(pupil.klasse);
            ASSERT_EQ(db().Execute("INSERT INTO Schueler (Nr, Name, Klasse) VALUES (:Nr, :Name, :Klasse)", &p), 1);
        }
    }

    // "Nr:Name:Klasse" of every pupil, in number order, read by a query of
    // its own.
    std::vector<std::string> Pupils() {
        TKXDBQuery q;
        q.SetDatabaseName("Data");
        q.SetSQL("SELECT Nr, Name, Klasse FROM Schueler ORDER BY Nr");
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(q.Fields()[0].AsString() + ":" + q.Fields()[1].AsString() + ":" + q.Fields()[2].AsString());
        return out;
    }

    std::unique_ptr<TKXDBDatabase> database;
    TKXDBDatabase& db() { return *database; }
};

TEST_F(DatabaseExecuteTest, StatementsAnswerTheRowsTheyAffected) {
    ASSERT_FALSE(db().Connected());
    MakePupils();
    EXPECT_TRUE(db().Connected());  // Execute connects
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1:Anna:5a", "2:Bert:5a", "3:Carl:6b", "4:Dora:7c"}));

    struct Case {
        const char* what;
        std::string sql;
        std::int32_t rows;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"update of two", "UPDATE Schueler SET Klasse = '6a' WHERE Klasse = '5a'", 2,
         {"1:Anna:6a", "2:Bert:6a", "3:Carl:6b", "4:Dora:7c"}},
        {"update of none", "UPDATE Schueler SET Klasse = 'x' WHERE Nr > 100", 0,
         {"1:Anna:6a", "2:Bert:6a", "3:Carl:6b", "4:Dora:7c"}},
        {"a SELECT counts its rows and changes nothing", "SELECT * FROM Schueler WHERE Klasse LIKE '6%'", 3,
         {"1:Anna:6a", "2:Bert:6a", "3:Carl:6b", "4:Dora:7c"}},
        {"script: the sum of its statements", "DELETE FROM Schueler WHERE Nr = 4; UPDATE Schueler SET Name = 'X'", 4,
         {"1:X:6a", "2:X:6a", "3:X:6b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db().Execute(c.sql), c.rows);
        EXPECT_EQ(Pupils(), c.after);
        // The query Execute made for itself is gone again.
        EXPECT_EQ(db().DataSetCount(), 0);
        EXPECT_EQ(db().UserCount(), 0);
    }
}

TEST_F(DatabaseExecuteTest, ParametersAreTakenByNameInAnyOrderAndPlace) {
    MakePupils();
    // The given collection lists the names in another order than the
    // statement uses them, and :Alt twice.
    TKXDBParams p;
    p.Add("neu").SetAsString("8b");
    p.Add("Alt").SetAsString("5a");
    p.Add("Unbenutzt").SetAsInteger(99);
    EXPECT_EQ(db().Execute("UPDATE Schueler SET Klasse = :Neu WHERE Klasse = :Alt OR Name = :Alt", &p), 2);
    EXPECT_EQ(Pupils(), (std::vector<std::string>{"1:Anna:8b", "2:Bert:8b", "3:Carl:6b", "4:Dora:7c"}));

    // A parameter without a value fails the statement and names it.
    TKXDBParams none;
    const std::string text = ErrorText([&] { db().Execute("DELETE FROM Schueler WHERE Nr = :Nr", &none); });
    EXPECT_NE(text.find("Nr"), std::string::npos) << text;
    EXPECT_EQ(Pupils().size(), 4u);
}

TEST_F(DatabaseExecuteTest, TheCallersQueryIsLeftOpenOnASelectResult) {
    MakePupils();
    // The caller's query was bound elsewhere and prepared there.
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSQL("SELECT Name FROM Schueler");
    q.Prepare();
    ASSERT_NE(q.Database(), &db());

    TKXDBParams p;
    p.Add("K").SetAsString("5a");
    EXPECT_EQ(db().Execute("SELECT Name FROM Schueler WHERE Klasse = :K ORDER BY Name DESC", &p, &q), 2);
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.Database(), &db());
    EXPECT_EQ(q.DatabaseName(), "Data");
    EXPECT_EQ(q.SessionName(), "Default");
    std::vector<std::string> names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.Fields()[0].AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Bert", "Anna"}));

    // Another statement through the same query closes it first and leaves
    // it closed, unprepared and without the database.
    EXPECT_EQ(db().Execute("DELETE FROM Schueler WHERE Nr = 1", nullptr, &q), 1);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
    EXPECT_EQ(Pupils().size(), 3u);
}

TEST_F(DatabaseExecuteTest, StatementsRunInsideTheDatabasesTransaction) {
    MakePupils();
    db().StartTransaction();
    EXPECT_EQ(db().Execute("DELETE FROM Schueler WHERE Klasse = '5a'"), 2);
    EXPECT_EQ(Pupils().size(), 2u);
    db().Rollback();
    EXPECT_EQ(Pupils().size(), 4u);
}

TEST_F(DatabaseExecuteTest, ErrorsPropagateAndLeaveNothingOpen) {
    TKXDBDatabase unnamed;
    EXPECT_EQ(ErrorText([&] { unnamed.Execute("SELECT 1 FROM Schueler"); }), "Database name is missing");
    EXPECT_FALSE(unnamed.Connected());

    MakePupils();
    EXPECT_EQ(kxtest::CodeOf([&] { db().Execute("SELEKT * FROM Schueler"); }), KXDB_SQLPARSE);
    EXPECT_NE(kxtest::CodeOf([&] { db().Execute("SELECT * FROM Fehlt"); }), 0);
    EXPECT_EQ(kxtest::CodeOf([&] { db().Execute(""); }), KXDB_SQLPARSE);
    // The database stays connected, with no dataset left on it.
    EXPECT_TRUE(db().Connected());
    EXPECT_EQ(db().DataSetCount(), 0);
    EXPECT_EQ(db().UserCount(), 0);

    // A script stops at its failing statement; what ran before it stays.
    EXPECT_NE(kxtest::CodeOf([&] { db().Execute("DELETE FROM Schueler WHERE Nr = 1; UPDATE Fehlt SET a = 1"); }), 0);
    EXPECT_EQ(Pupils().size(), 3u);

    // The caller's query is closed after a failure.
    TKXDBQuery q;
    EXPECT_EQ(kxtest::CodeOf([&] { db().Execute("SELECT * FROM Fehlt", nullptr, &q); }) != 0, true);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Database(), nullptr);
}

}  // namespace database_execute_test
}  // namespace
