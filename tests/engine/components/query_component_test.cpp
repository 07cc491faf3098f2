// The query component: a SELECT opened as a dataset, scripts of several
// statements under the error answers continue, retry and abort, parameters
// kept by name, values from a master dataset, and errors at their place in
// the whole text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/query_component.h"
#include "engine/cursor/cursor.h"
#include "platform/dataset/db_common.h"
#include "platform/dataset/db_dataset.h"

using kxdb::TKXDBQuery;
using kxdb::TKXDBQueryAction;

namespace {
namespace query_component_test {

class QueryTest : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}, {4, "Dora"}});
        q.SetDatabaseName(dir.path());
        q.AfterExecute = [this] { ++afterCount; };
        q.BeforeExecute = [this] { ++beforeCount; };
    }
    void TearDown() override {
        q.Disconnect();
        DataSetFixture::TearDown();
    }

    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields()[i].AsString();
            out.push_back(row);
        }
        return out;
    }

    TKXDBQuery q;
    int afterCount = 0;
    int beforeCount = 0;
};

TEST_F(QueryTest, SelectOpensAsDatasetAndClosingFreesItsStatement) {
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr >= 2 ORDER BY Nr DESC");
    q.Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"4|Dora", "3|Carl", "2|Bert"}));
    EXPECT_EQ(q.RowsAffected(), 3);
    EXPECT_TRUE(q.Prepared());
    q.Close();
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);

    // ExecSQL opens the dataset on the result as well, and again after a
    // close.
    for (int round = 0; round < 2; ++round) {
        q.ExecSQL();
        ASSERT_TRUE(q.Active());
        EXPECT_EQ(Rows().size(), 3u);
        q.Close();
    }
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, PreparedQueryHoldsItsDatabaseUntilUnprepared) {
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr >= 3");
    q.Prepare();
    EXPECT_TRUE(q.Prepared());
    ASSERT_NE(q.Database(), nullptr);
    for (int round = 0; round < 2; ++round) {
        q.Open();
        EXPECT_EQ(Rows(), (std::vector<std::string>{"3|Carl", "4|Dora"})) << round;
        q.Close();
        // Closing keeps what Prepare holds.
        EXPECT_TRUE(q.Prepared()) << round;
        EXPECT_NE(q.Database(), nullptr) << round;
    }
    q.UnPrepare();
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);

    // A statement that does not prepare holds nothing.
    q.SetSQL("SELECT Nr FROM Fehlt");
    EXPECT_THROW(q.Prepare(), kxdb::EKXDBEngineError);
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
    q.SetSQL(std::vector<std::string>{});
    EXPECT_THROW(q.Prepare(), kxdb::EKXDBEngineError);
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, EmptySqlIsRefused) {
    // No text, blanks, or semicolons only: an engine error like any other
    // fault of the statement, so that a caller decides by its code.
    for (const char* sql : {"", "   \r\n  ", ";", " ; ;\r\n;"}) {
        SCOPED_TRACE(sql);
        q.SetSQL(sql);
        for (auto action : {+[](TKXDBQuery& x) { x.Open(); }, +[](TKXDBQuery& x) { x.ExecSQL(); }}) {
            try {
                action(q);
                ADD_FAILURE() << "no error";
            } catch (const kxdb::EKXDBEngineError& e) {
                EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLPARSE);
                EXPECT_EQ(e.Context().Message, "No SQL statement available");
            }
            EXPECT_FALSE(q.Active());
            EXPECT_EQ(q.Database(), nullptr);
        }
    }
}

const char* const Script =
    "SELECT Nr FROM Schueler WHERE Nr = 1;\n"
    "SELECT Nr FROM Fehlt;\n"
    "SELECT Nr, Name FROM Schueler WHERE Nr > 2";

TEST_F(QueryTest, ScriptGoesOnAfterAnErrorAnsweredWithContinue) {
    std::vector<std::string> errors;
    q.OnQueryError = [&](const std::exception& e, TKXDBQueryAction& action) {
        errors.push_back(e.what());
        action = TKXDBQueryAction::aaContinue;
    };
    q.SetSQL(Script);
    q.ExecSQL();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Fehlt"), std::string::npos) << errors[0];
    EXPECT_EQ(afterCount, 3);
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3|Carl", "4|Dora"}));
    EXPECT_EQ(q.RowsAffected(), 1 + 2);
    // Ready to run the script again from its first statement.
    EXPECT_EQ(q.StatementText(), "SELECT Nr FROM Schueler WHERE Nr = 1\r\n");
    q.Close();
    q.ExecSQL();
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(QueryTest, RetryRunsTheFailedStatementAgain) {
    int calls = 0;
    q.OnQueryError = [&](const std::exception&, TKXDBQueryAction& action) {
        ++calls;
        CreateTable("Fehlt", {{"Nr", kxdb::kxftInteger}});
        action = TKXDBQueryAction::aaRetry;
    };
    q.SetSQL(Script);
    q.ExecSQL();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(beforeCount, 3);  // the failed try never got as far
    EXPECT_EQ(afterCount, 4);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3|Carl", "4|Dora"}));
}

TEST_F(QueryTest, RetryThatNeverSucceedsEndsInTheError) {
    int calls = 0;
    q.OnQueryError = [&](const std::exception&, TKXDBQueryAction& action) {
        ++calls;
        action = TKXDBQueryAction::aaRetry;
    };
    q.SetSQL(Script);
    EXPECT_THROW(q.ExecSQL(), kxdb::EKXDBEngineError);
    EXPECT_EQ(calls, kxdb::KXDB_MAX_QUERY_RETRIES + 1);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, AbortEndsTheScriptSilently) {
    q.OnQueryError = [&](const std::exception&, TKXDBQueryAction& action) { action = TKXDBQueryAction::aaAbort; };
    q.SetSQL(Script);
    EXPECT_THROW(q.ExecSQL(), kxplatform::EAbort);
    EXPECT_EQ(beforeCount, 1);
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, WithoutHandlerTheFirstErrorEndsTheScript) {
    q.SetSQL(Script);
    EXPECT_THROW(q.Open(), kxdb::EKXDBEngineError);
    EXPECT_EQ(beforeCount, 1);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTest, ErrorsNameTheLineInTheWholeScript) {
    q.SetSQL("SELECT Nr FROM Schueler;\n  SELECT Nr FROM Schueler WHERE ) AND Nr = 1");
    try {
        q.ExecSQL();
        FAIL() << "no error";
    } catch (const kxdb::EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLPARSE);
        EXPECT_NE(std::string(e.what()).find("line 2, column 33"), std::string::npos) << e.what();
    }
}

TEST_F(QueryTest, ParametersByNameSurviveAnSqlChange) {
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr = :Nr");
    ASSERT_EQ(q.Params().Count(), 1);
    q.ParamByName("nr").SetAsInteger(3);
    q.Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"3|Carl"}));
    q.Close();

    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr = :NR OR Name = :Name");
    ASSERT_EQ(q.Params().Count(), 2);
    EXPECT_EQ(q.ParamByName("Nr").GetAsInteger(), 3);
    q.ParamByName("Name").SetAsString("Anna");
    q.Open();
    EXPECT_EQ(Rows().size(), 2u);
    q.Close();
    EXPECT_THROW(q.ParamByName("Klasse"), kxplatform::EDatabaseError);

    // Without ParamCheck the collection stays as it was.
    q.SetParamCheck(false);
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Name = :Other");
    EXPECT_EQ(q.Params().Count(), 2);
}

// A statement whose parameters were never given a value fails as any other
// faulty statement does (an engine error of the execution), naming the
// first of them; with many of them too, and the query keeps the values set
// for the parameters of the next run.
TEST_F(QueryTest, ParametersWithoutValueFailTheStatementNamingTheFirst) {
    for (const int count : {3, 100000}) {
        std::string sql = "DELETE FROM Schueler WHERE Nr IN (:Nr";
        for (int i = 1; i < count; ++i) sql += ", :p" + std::to_string(i);
        sql += ")";
        q.SetSQL(sql);
        ASSERT_EQ(q.Params().Count(), count);
        q.ParamByName("Nr").SetAsInteger(2);
        try {
            q.ExecSQL();
            ADD_FAILURE() << "no error";
        } catch (const kxdb::EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLEXEC);
            EXPECT_NE(std::string(e.what()).find("parameter 'p1'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(q.ParamByName("Nr").GetAsInteger(), 2);
    }
    // Nothing was deleted.
    q.SetSQL("SELECT Nr FROM Schueler");
    q.Open();
    EXPECT_EQ(Rows().size(), 4u);
    q.Close();
}

// After a failed run the statement stands ready as it was parsed: given the
// missing values it runs; in a script whose second statement failed, the
// next run starts again at the first.
TEST_F(QueryTest, AFailedRunLeavesTheStatementReadyForTheNext) {
    q.SetSQL("DELETE FROM Schueler WHERE Nr IN (:a, :b)");
    q.ParamByName("a").SetAsInteger(1);
    EXPECT_THROW(q.ExecSQL(), kxdb::EKXDBEngineError);
    EXPECT_THROW(q.ExecSQL(), kxdb::EKXDBEngineError);
    q.ParamByName("b").SetAsInteger(3);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_EQ(q.ParamByName("a").GetAsInteger(), 1);

    q.SetSQL("UPDATE Schueler SET Name = 'Berta' WHERE Nr = 2;\nDELETE FROM Schueler WHERE Nr = :c");
    EXPECT_THROW(q.ExecSQL(), kxdb::EKXDBEngineError);
    EXPECT_EQ(q.StatementText(), "UPDATE Schueler SET Name = 'Berta' WHERE Nr = 2\r\n");
    q.SetSQL("SELECT Nr, Name FROM Schueler ORDER BY Nr");
    q.Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2|Berta", "4|Dora"}));
    q.Close();
}

// Values go over to the new collection by name, whatever the case of the
// name, among many names.
TEST_F(QueryTest, ValuesGoOverByNameAmongManyParameters) {
    std::string sql = "SELECT Nr FROM Schueler WHERE Nr IN (:a0";
    for (int i = 1; i < 2000; ++i) sql += ", :a" + std::to_string(i);
    q.SetSQL(sql + ")");
    for (int i = 0; i < 2000; ++i) q.ParamByName("A" + std::to_string(i)).SetAsInteger(i % 3 == 0 ? i : 0);
    // The same names in another order and case, one new.
    std::string other = "SELECT Nr FROM Schueler WHERE Nr IN (:b";
    for (int i = 1999; i >= 0; --i) other += ", :A" + std::to_string(i);
    q.SetSQL(other + ")");
    ASSERT_EQ(q.Params().Count(), 2001);
    EXPECT_EQ(q.ParamByName("a3").GetAsInteger(), 3);
    EXPECT_EQ(q.ParamByName("A1997").GetAsInteger(), 0);
    EXPECT_EQ(q.ParamByName("a1998").GetAsInteger(), 1998);
    EXPECT_EQ(q.ParamByName("B").DataType(), kxplatform::TFieldType::ftUnknown);
}

TEST_F(QueryTest, UnboundParametersTakeTheMastersFieldValues) {
    TKXDBQuery master;
    master.SetDatabaseName(dir.path());
    master.SetSQL("SELECT Nr FROM Schueler WHERE Nr = 2");
    master.Open();
    kxplatform::TDataSource source(&master);
    q.SetDataSource(&source);
    q.SetSQL("SELECT Name FROM Schueler WHERE Nr = :Nr");
    q.Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bert"}));
    q.Close();
    // A value of its own wins.
    q.ParamByName("Nr").SetAsInteger(4);
    q.Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Dora"}));
    q.Close();
    q.SetDataSource(nullptr);
    master.Close();
}

TEST_F(QueryTest, ResultFieldsReadBackWithTheirWholeValues) {
    // Texts that fill their field to the last byte, long ones past what a
    // value takes on the stack, NULLs, and numbers of every width, read
    // through the fields of the query's rows.
    const std::string full(5, 'k');
    const std::string longText = std::string(299, 'x') + "Z";
    for (const char* sql :
         {"CREATE TABLE Werte (Nr INTEGER, Kurz VARCHAR(5), Lang VARCHAR(300), Klein SMALLINT, Gross LARGEINT, "
          "Zahl FLOAT, Ja BOOLEAN)",
          "INSERT INTO Werte VALUES (1, 'kkkkk', 'xZ', -7, 5000000000, 2.5, TRUE)",
          "INSERT INTO Werte VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)"}) {
        q.SetSQL(sql);
        q.ExecSQL();
        q.Close();
    }
    q.SetSQL("UPDATE Werte SET Lang = '" + longText + "' WHERE Nr = 1");
    q.ExecSQL();
    q.Close();
    q.SetSQL("SELECT Kurz, Lang, Klein, Gross, Zahl, Ja, Nr FROM Werte ORDER BY Nr");
    q.Open();
    q.First();
    EXPECT_EQ(q.Fields()[0].AsString(), full);
    EXPECT_EQ(q.Fields()[1].AsString(), longText);
    EXPECT_EQ(q.Fields()[2].AsInteger(), -7);
    EXPECT_EQ(q.Fields()[3].AsLargeInt(), 5000000000LL);
    EXPECT_DOUBLE_EQ(q.Fields()[4].AsFloat(), 2.5);
    EXPECT_TRUE(q.Fields()[5].AsBoolean());
    q.Next();
    ASSERT_FALSE(q.Eof());
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(q.Fields()[i].IsNull()) << i;
    q.Close();
}

TEST(QueryText, LinesEndAtCrLfOrCrLfAndTheTextEndsEachWithCrLf) {
    struct Case {
        std::string Text;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"", {}},
        {"SELECT 1", {"SELECT 1"}},
        {"SELECT *\r\nFROM T\nWHERE A = 1\rORDER BY A", {"SELECT *", "FROM T", "WHERE A = 1", "ORDER BY A"}},
        {"A\n\nB\r\n", {"A", "", "B"}},
        {"\r\n\r\n", {"", ""}},
        {"A\n\r", {"A", ""}},
        {"A\r\r\nB", {"A", "", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TKXDBQuery q;
        q.SetSQL(c.Text);
        EXPECT_EQ(q.SQL(), c.Lines);
        std::string joined;
        for (const std::string& line : c.Lines) joined += line + "\r\n";
        EXPECT_EQ(q.SQLText(), joined);
    }
}


// First() right after the open may keep the row the open fetched; whatever
// moved the result cursor in between, First() and the moves after it show
// the rows in order, with the shortcut and without it.
TEST_F(QueryTest, FirstAfterOpenShowsTheFirstRowWhateverMovedTheCursor) {
    struct Case {
        const char* name;
        void (*between)(kxdb::TKXDBCursor&);
    };
    const Case cases[] = {
        {"nothing", [](kxdb::TKXDBCursor&) {}},
        {"to the end", [](kxdb::TKXDBCursor& c) { c.SetToEnd(); }},
        {"to the start", [](kxdb::TKXDBCursor& c) { c.SetToBegin(); }},
        {"one row on", [](kxdb::TKXDBCursor& c) { c.GetNextRecord(nullptr); }},
        {"one row back", [](kxdb::TKXDBCursor& c) { c.GetPriorRecord(nullptr); }},
    };
    const bool before = kxdb::TKXDBDataSet::FirstKeepsOpenFetchByDefault();
    for (const bool keep : {true, false}) {
        kxdb::TKXDBDataSet::SetFirstKeepsOpenFetchByDefault(keep);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " (kept)" : " (walked)"));
            q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr >= 2 ORDER BY Nr");
            q.Open();
            ASSERT_NE(q.Handle(), nullptr);
            c.between(*q.Handle());
            q.First();
            ASSERT_FALSE(q.Eof());
            EXPECT_TRUE(q.Bof());
            EXPECT_EQ(q.Fields()[1].AsString(), "Bert");
            q.Next();
            ASSERT_FALSE(q.Eof());
            EXPECT_EQ(q.Fields()[1].AsString(), "Carl");
            EXPECT_EQ(Rows(), (std::vector<std::string>{"2|Bert", "3|Carl", "4|Dora"}));
            q.Close();
        }
    }
    kxdb::TKXDBDataSet::SetFirstKeepsOpenFetchByDefault(before);
}

// A result cursor's SetToBegin may keep the start it stands on; whatever
// moved the cursor or changed its rows since, the next read after it finds
// the first row of the result as it is then, with the shortcut and without.
TEST_F(QueryTest, ResultCursorSetToBeginFindsTheFirstRowWhateverHappenedSince) {
    struct Case {
        const char* name;
        void (*between)(kxdb::TKXDBCursor&, std::uint8_t* row);
        std::int32_t first;
    };
    const Case cases[] = {
        {"nothing", [](kxdb::TKXDBCursor&, std::uint8_t*) {}, 2},
        {"one row on", [](kxdb::TKXDBCursor& c, std::uint8_t* row) { c.GetNextRecord(row); }, 2},
        {"two rows on and one back",
         [](kxdb::TKXDBCursor& c, std::uint8_t* row) {
             c.GetNextRecord(row);
             c.GetNextRecord(row);
             c.GetPriorRecord(row);
         },
         2},
        {"to the end", [](kxdb::TKXDBCursor& c, std::uint8_t*) { c.SetToEnd(); }, 2},
        {"first row deleted",
         [](kxdb::TKXDBCursor& c, std::uint8_t* row) {
             ASSERT_EQ(c.GetNextRecord(row), 0);
             c.DeleteRecord(row, false);
         },
         3},
    };
    const bool before = kxdb::TKXDBCursor::BeginKeptByDefault();
    for (const bool keep : {true, false}) {
        kxdb::TKXDBCursor::SetBeginKeptByDefault(keep);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " (kept)" : " (stood again)"));
            q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr >= 2 ORDER BY Nr");
            q.Open();
            kxdb::TKXDBCursor* cursor = q.Handle();
            ASSERT_NE(cursor, nullptr);
            std::vector<std::uint8_t> row(cursor->RecordSize());
            cursor->SetToBegin();
            c.between(*cursor, row.data());
            cursor->SetToBegin();
            EXPECT_TRUE(cursor->Bof());
            ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
            std::int32_t nr = 0;
            bool isNull = true;
            cursor->GetFieldData(1, row.data(), &nr, isNull);
            EXPECT_FALSE(isNull);
            EXPECT_EQ(nr, c.first);
            q.Close();
        }
    }
    kxdb::TKXDBCursor::SetBeginKeptByDefault(before);
}

// An empty result: First() finds no row either way.
TEST_F(QueryTest, FirstOnAnEmptyResultFindsNoRow) {
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr > 9");
    q.Open();
    q.First();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.Bof());
    q.Close();
}

}  // namespace query_component_test
}  // namespace
