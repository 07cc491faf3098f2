// Live results of the query component: a SELECT with RequestLive over one
// table answers with the table's own cursor, filtered by its WHERE clause.
// The rows are edited, appended and deleted through the query with the
// table's locks and triggers, another process sees the changes and the
// query sees the other process's; statements that need a result of their
// own stay canned, and the plan says which it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/base/errors.h"
#include "engine/components/base_dataset.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/cursor/cursor.h"
#include "platform/dataset/db_dataset.h"
#include "support/child_process.h"

using kxdb::TKXDBQuery;
using kxplatform::TVariant;

namespace {
namespace query_live_test {

// Shares one query, q, over the Schueler table that SetUp fills with six pupils. The tests compare
// three views: Rows(q) shows what the result holds, TableRows() what the table holds, and
// PlanSays() what the engine decided. PlanSays depends on the plan that SetUp switches on.
class QueryLiveTest : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        // Appended out of order: an order seen below comes from an index.
        CreatePupils({{4, "Dora"}, {1, "Anna"}, {6, "Fritz"}, {3, "Carl"}, {2, "Bert"}, {5, "Emil"}});
        q.SetDatabaseName(dir.path());
        q.SetGeneratePlan(true);
    }
    void TearDown() override {
        // q is a member and outlives this method, so without the explicit Disconnect it would
        // still be connected while the base class tears down.
        q.Disconnect();
        DataSetFixture::TearDown();
    }

    // RequestLive is set before the statement is opened, because the choice between live and
    // canned shows in the plan of that run. An open q is not closed here; a test that runs several
    // statements closes it first.
    void OpenLive(const std::string& sql) {
        q.SetRequestLive(true);
        q.SetSQL(sql);
        q.Open();
    }

    // Reads the dataset from first to last record and joins the fields of each with colons, as in
    // "3:Carl". The walk leaves the dataset at Eof, so a test that wants a certain record
    // afterwards has to position with First or Locate.
    static std::vector<std::string> Rows(kxplatform::TDataSet& ds) {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string row;
            for (int i = 0; i < ds.FieldCount(); ++i) row += (i ? ":" : "") + ds.Fields()[i].AsString();
            out.push_back(row);
        }
        return out;
    }

    // The table as a second session reads it, in record-number order of Nr.
    std::vector<std::string> TableRows() {
        // The query is local and has its own session name, so it shares nothing with q but the
        // files. Its rows are copied into strings before it is destroyed on return.
        TKXDBQuery other;
        other.SetSessionName("Zweite");
        other.SetDatabaseName(dir.path());
        other.SetSQL("SELECT Nr, Name FROM Schueler ORDER BY Nr");
        other.Open();
        return Rows(other);
    }

    // A plain substring search in the plan of the latest run; the text must match to the letter,
    // including the \r\n line ends.
    bool PlanSays(const std::string& text) const { return q.Plan().find(text) != std::string::npos; }

    TKXDBQuery q;
};

using Texts = std::vector<std::string>;

TEST_F(QueryLiveTest, LiveSelectIsEditedAppendedAndDeletedAndOtherSessionsSeeIt) {
    OpenLive("SELECT Nr, Name FROM Schueler WHERE Nr >= 3 ORDER BY Nr");
    // One long text instead of several short ones also fixes the order of the plan's sections. The
    // table counts 6 rows here, the result only 4.
    EXPECT_TRUE(PlanSays("Schueler (Schueler) table opened shared, has 6 rows\r\n\r\n"
                         "Result Set Generation\r\n---------------------\r\n\r\n"
                         "Result set will be live\r\n\r\n"
                         "Result set will consist of one or more rows\r\n\r\n"
                         "Result set will be ordered by the secondary index NrIdx for the table Schueler\r\n\r\n"
                         "WHERE Clause Execution (Optimized and Un-Optimized)\r\n"));
    // Of the numbers 1 to 6 the condition holds for 3, 4, 5 and 6, hence 4 rows or keys.
    EXPECT_TRUE(PlanSays("The expression:\r\n\r\nNr >= 3\r\n\r\nis OPTIMIZED, covers 4 rows or index keys"));
    EXPECT_TRUE(PlanSays(">>>>> 4 rows affected in "));
    EXPECT_EQ(Rows(q), (Texts{"3:Carl", "4:Dora", "5:Emil", "6:Fritz"}));
    EXPECT_EQ(q.RowsAffected(), 4);
    ASSERT_TRUE(q.CanModify());

    // Rows left the query at Eof, so the record to edit is looked up first.
    ASSERT_TRUE(q.Locate("Nr", {TVariant(4)}, {}));
    q.Edit();
    q.FieldByName("Name").SetAsString("Dieter");
    q.Post();
    q.Append();
    // 7 satisfies Nr >= 3, so the new row has to show up in the result as well as in the table.
    q.FieldByName("Nr").SetAsInteger(7);
    q.FieldByName("Name").SetAsString("Gina");
    q.Post();
    ASSERT_TRUE(q.Locate("Nr", {TVariant(5)}, {}));
    q.Delete();
    EXPECT_EQ(Rows(q), (Texts{"3:Carl", "4:Dieter", "6:Fritz", "7:Gina"}));

    // Another session, and another process, read the table itself.
    EXPECT_EQ(TableRows(), (Texts{"1:Anna", "2:Bert", "3:Carl", "4:Dieter", "6:Fritz", "7:Gina"}));
    kxtest::ChildProcess child("cursor_helper", {dir.path()});
    ASSERT_EQ(child.Ask("open Schueler"), "OK");
    // The helper lists the records in the order they were appended, not by the index: 4, 1, 6, 3,
    // 2, and then 7 in the place of the deleted 5.
    EXPECT_EQ(child.Ask("list"), "OK 4:Dieter,1:Anna,6:Fritz,3:Carl,2:Bert,7:Gina");
    child.SendLine("quit");
    child.Wait();

    // Closing frees the statement with the table's cursor; opened again,
    // the statement is prepared anew and is live again.
    q.Close();
    EXPECT_FALSE(q.Prepared());
    EXPECT_EQ(q.Database(), nullptr);
    q.Open();
    EXPECT_TRUE(PlanSays("Result set will be live"));
    EXPECT_EQ(Rows(q), (Texts{"3:Carl", "4:Dieter", "6:Fritz", "7:Gina"}));
}

TEST_F(QueryLiveTest, RowsWrittenOutsideTheWhereLeaveTheResultButReachTheTable) {
    // Without ORDER BY the rows come in the order they were appended. Dora, Anna, Carl and Bert
    // sort before 'E'; Emil begins with the same letter but is longer, so it sorts after 'E' and
    // is left out like Fritz.
    OpenLive("SELECT * FROM Schueler WHERE Name < 'E'");
    EXPECT_EQ(Rows(q), (Texts{"4:Dora", "1:Anna", "3:Carl", "2:Bert"}));
    ASSERT_TRUE(q.Locate("Nr", {TVariant(3)}, {}));
    q.Edit();
    // Zora no longer satisfies Name < 'E', so this Post takes record 3 out of the result, while
    // Xaver below never enters it. Four rows become three, yet the table ends up with seven.
    q.FieldByName("Name").SetAsString("Zora");
    q.Post();
    q.Append();
    q.FieldByName("Nr").SetAsInteger(8);
    q.FieldByName("Name").SetAsString("Xaver");
    q.Post();
    EXPECT_EQ(Rows(q), (Texts{"4:Dora", "1:Anna", "2:Bert"}));
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(TableRows(), (Texts{"1:Anna", "2:Bert", "3:Zora", "4:Dora", "5:Emil", "6:Fritz", "8:Xaver"}));
}

TEST_F(QueryLiveTest, LiveResultFollowsAnotherProcessOnItsNextRead) {
    OpenLive("SELECT Nr, Name FROM Schueler WHERE Nr <= 4 ORDER BY Nr");
    EXPECT_EQ(Rows(q), (Texts{"1:Anna", "2:Bert", "3:Carl", "4:Dora"}));
    kxtest::ChildProcess child("cursor_helper", {dir.path()});
    ASSERT_EQ(child.Ask("open Schueler"), "OK");
    ASSERT_EQ(child.Ask("edit 2 Berta"), "OK");
    ASSERT_EQ(child.Ask("delete 3"), "OK");
    // The reply carries more than the bare OK, so only its first two characters are compared.
    // Number 0 falls inside Nr <= 4 and must appear after the refresh; number 9 falls outside and
    // must not.
    ASSERT_EQ(child.Ask("add 0 Null").substr(0, 2), "OK");
    ASSERT_EQ(child.Ask("add 9 Neun").substr(0, 2), "OK");
    q.Refresh();
    EXPECT_EQ(Rows(q), (Texts{"0:Null", "1:Anna", "2:Berta", "4:Dora"}));

    // The table's own locks: a record the other process holds is not edited.
    ASSERT_EQ(child.Ask("begin 4"), "OK");
    // The handler collects the engine codes passed to OnEditError. Edit still throws after the
    // event, and the list with a single code shows that the event came exactly once.
    kxtest::ErrorEventLog errors;
    q.OnEditError = errors.Handler();
    ASSERT_TRUE(q.Locate("Nr", {TVariant(4)}, {}));
    EXPECT_THROW(q.Edit(), std::exception);
    EXPECT_EQ(errors.codes, (std::vector<std::uint16_t>{kxdb::KXDB_RECLOCKFAILED}));
    ASSERT_EQ(child.Ask("cancel"), "OK");
    child.SendLine("quit");
    child.Wait();
}

TEST_F(QueryLiveTest, WritesThroughALiveResultFireTheTablesTriggers) {
    std::vector<std::string> log;
    // Builds one handler per kind of trigger. The kind is a pointer to a string literal and is
    // captured by value, so it stays valid after logger returns; log is captured by reference and
    // collects the calls of all three in order.
    auto logger = [&log](const char* kind) {
        return [&log, kind](kxdb::TKXDBEngineInstance&, kxdb::TKXDBSession*, kxdb::TKXDBDatabase*,
                            const std::string& table, kxdb::components::TKXDBRecord& r) {
            log.push_back(std::string(kind) + " " + table + " " + r.DataSet().FieldByName("Name").AsString());
        };
    };
    kxdb::TKXDBEngineInstance& e = kxdb::GetEngineInstance();
    e.BeforeInsertTrigger = logger("insert");
    e.BeforeUpdateTrigger = logger("update");
    e.BeforeDeleteTrigger = logger("delete");
    // The filter uses Nr although the result shows only Name: the WHERE clause may test a field
    // that is not selected.
    OpenLive("SELECT Name FROM Schueler WHERE Nr = 2");
    EXPECT_EQ(Rows(q), (Texts{"Bert"}));
    // No positioning is needed: the result has a single row, and after the walk to Eof that row is
    // still the current one.
    q.Edit();
    q.FieldByName("Name").SetAsString("Berta");
    q.Post();
    q.Delete();
    // The update trigger already reads Berta, the value about to be written, not the stored Bert.
    // Nothing was appended, so there is no insert entry.
    EXPECT_EQ(log, (std::vector<std::string>{"update Schueler Berta", "delete Schueler Berta"}));
    EXPECT_EQ(TableRows(), (Texts{"1:Anna", "3:Carl", "4:Dora", "5:Emil", "6:Fritz"}));
}

TEST_F(QueryLiveTest, CalculatedColumnsAndParametersOfALiveResult) {
    q.SetRequestLive(true);
    // Zehn has no field in the table and is computed from Nr for each row, so 2 gives 20 and 3
    // gives 30.
    q.SetSQL("SELECT Nr, Name, Nr * 10 AS Zehn FROM Schueler WHERE Nr BETWEEN :Von AND :Bis ORDER BY Nr");
    q.ParamByName("Von").SetAsInteger(2);
    q.ParamByName("Bis").SetAsInteger(3);
    q.Open();
    EXPECT_TRUE(PlanSays("Result set will be live"));
    EXPECT_EQ(Rows(q), (Texts{"2:Bert:20", "3:Carl:30"}));
    q.First();
    q.Edit();
    q.FieldByName("Name").SetAsString("Benno");
    q.Post();
    EXPECT_EQ(Rows(q), (Texts{"2:Benno:20", "3:Carl:30"}));
    EXPECT_THROW(q.FieldByName("Zehn").SetAsInteger(1), std::exception);
    q.Close();

    // Run again with other values, the same text is live again.
    q.ParamByName("Von").SetAsInteger(5);
    q.ParamByName("Bis").SetAsInteger(9);
    // For a SELECT, ExecSQL also opens the result, which the check of Active confirms.
    q.ExecSQL();
    ASSERT_TRUE(q.Active());
    EXPECT_TRUE(PlanSays("Result set will be live"));
    EXPECT_EQ(Rows(q), (Texts{"5:Emil:50", "6:Fritz:60"}));
}

TEST_F(QueryLiveTest, MemoOfALiveResultIsReadAndWrittenBesideAColumnNotSelected) {
    CreateTable("Akte", {{"Nr", kxdb::kxftInteger}, {"Titel", kxdb::kxftString, 20},
                         {"Notiz", kxdb::kxftBLOB, 0, kxdb::kxstMemo}});
    {
        auto ds = MakeDataSet(Default(), "Akte");
        ds->Open();
        for (int nr : {1, 2}) {
            ds->Append();
            ds->FieldByName("Nr").SetAsInteger(nr);
            ds->FieldByName("Titel").SetAsString("Titel " + std::to_string(nr));
            // The letter is derived from the number: record 1 gets 700 times 'b', record 2 gets
            // 700 times 'c'.
            ds->FieldByName("Notiz").SetAsString(std::string(700, static_cast<char>('a' + nr)));
            ds->Post();
        }
    }
    // Titel is left out on purpose: writing through the result must keep its value in record 2 and
    // leave it empty in the appended record 3.
    OpenLive("SELECT Nr, Notiz FROM Akte WHERE Nr = 2");
    EXPECT_TRUE(PlanSays("Result set will be live"));
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.FieldByName("Notiz").AsString(), std::string(700, 'c'));
    q.Edit();
    q.FieldByName("Notiz").SetAsString("Neu geschrieben");
    q.Post();
    q.Append();
    q.FieldByName("Nr").SetAsInteger(3);
    q.FieldByName("Notiz").SetAsString("Dritte");
    q.Post();
    q.Close();

    // Reads the table through *other instead of Default(), as a plain dataset that also shows
    // Titel.
    auto ds = MakeDataSet(*other, "Akte");
    ds->Open();
    std::vector<std::string> rows;
    for (ds->First(); !ds->Eof(); ds->Next())
        rows.push_back(ds->FieldByName("Nr").AsString() + ":" + ds->FieldByName("Titel").AsString() + ":" +
                       ds->FieldByName("Notiz").AsString().substr(0, 15));
    // Cutting the memo to 15 characters shortens the 700 letters of record 1, while "Neu
    // geschrieben" is exactly 15 long and stays whole.
    EXPECT_EQ(rows, (Texts{"1:Titel 1:bbbbbbbbbbbbbbb", "2:Titel 2:Neu geschrieben", "3::Dritte"}));
}

TEST_F(QueryLiveTest, StatementsThatNeedAResultOfTheirOwnStayCanned) {
    CreateTable("Fehlzeiten", {{"Nr", kxdb::kxftInteger}, {"Tage", kxdb::kxftInteger}});
    struct Case {
        const char* sql;
        Texts rows;
    };
    // Fehlzeiten stays empty, so the join and the IN subquery expect no rows; for these two the
    // plan and the refused changes carry the test.
    const Case cases[] = {
        {"SELECT DISTINCT Nr FROM Schueler WHERE Nr < 3", {"1", "2"}},
        {"SELECT Nr, COUNT(*) FROM Schueler WHERE Nr < 3 GROUP BY Nr", {"1:1", "2:1"}},
        {"SELECT COUNT(*) FROM Schueler", {"6"}},
        {"SELECT s.Nr, f.Tage FROM Schueler s, Fehlzeiten f WHERE s.Nr = f.Nr", {}},
        {"SELECT Nr, Name FROM Schueler WHERE Nr < 3 ORDER BY Name DESC", {"2:Bert", "1:Anna"}},
        {"SELECT Nr FROM Schueler WHERE Nr < 4 ORDER BY Nr TOP 1", {"1"}},
        {"SELECT Nr FROM Schueler WHERE Nr = 1 UNION SELECT Nr FROM Schueler WHERE Nr = 2", {"1", "2"}},
        {"SELECT Nr FROM Schueler WHERE Nr IN (SELECT Nr FROM Fehlzeiten)", {}},
        // The cursor shows the table's fields in the table's order: a select
        // list in another order, or with a column twice, gets a result table.
        {"SELECT Name, Nr FROM Schueler WHERE Nr < 3", {"Anna:1", "Bert:2"}},
        {"SELECT Nr, Nr AS Nummer FROM Schueler WHERE Nr < 2", {"1:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // q is reused and still open from the round before.
        q.Close();
        OpenLive(c.sql);
        EXPECT_TRUE(PlanSays("Result set will be canned"));
        EXPECT_FALSE(PlanSays("Result set will be live"));
        EXPECT_EQ(Rows(q), c.rows);
        // Asked for live, the copy says it cannot be changed: an edit would
        // never reach the table.
        EXPECT_FALSE(q.CanModify());
        EXPECT_TRUE(q.Handle()->ReadOnly());
        EXPECT_THROW(q.Append(), std::exception);
    }

    // A row limit is kept by a result table, read-only as well; run again
    // (the statement prepared), the result is filled anew.
    q.Close();
    // Five rows satisfy Nr > 1, and the limit keeps the first two, 2 and 3.
    q.SetMaxRowCount(2);
    q.SetRequestLive(true);
    q.SetSQL("SELECT Nr FROM Schueler WHERE Nr > 1 ORDER BY Nr");
    // Prepared by hand, so that Close leaves the statement prepared and the second Open runs it
    // again. UnPrepare below ends that state.
    q.Prepare();
    q.Open();
    EXPECT_TRUE(PlanSays("Result set will be canned"));
    EXPECT_EQ(Rows(q), (Texts{"2", "3"}));
    EXPECT_FALSE(q.CanModify());
    EXPECT_THROW(q.Edit(), std::exception);
    q.Close();
    q.Open();
    EXPECT_EQ(Rows(q), (Texts{"2", "3"}));
    EXPECT_FALSE(q.CanModify());
    q.Close();
    q.UnPrepare();
    q.SetMaxRowCount(-1);
    // All six rows are unchanged: none of the refused changes above reached the table.
    EXPECT_EQ(TableRows(), (Texts{"1:Anna", "2:Bert", "3:Carl", "4:Dora", "5:Emil", "6:Fritz"}));

    // An INTO table is made as always, also when RequestLive is set.
    q.Close();
    q.SetRequestLive(true);
    q.SetSQL("SELECT Nr, Name INTO \"\\Memory\\TMP\" FROM Schueler WHERE Nr = 1");
    q.ExecSQL();
    EXPECT_TRUE(PlanSays("Result set will be canned"));
    q.Close();

    // Without RequestLive the same statement as above is canned: its rows are a copy.
    q.SetRequestLive(false);
    q.SetSQL("SELECT Nr, Name FROM Schueler WHERE Nr >= 3 ORDER BY Nr");
    q.Open();
    EXPECT_TRUE(PlanSays("Result set will be canned"));
    // A copy nobody asked to be live may be edited. The Post below succeeds, but it changes the
    // copy alone, and the table keeps Carl in its third row.
    EXPECT_TRUE(q.CanModify());
    q.First();
    q.Edit();
    q.FieldByName("Name").SetAsString("Kopie");
    q.Post();
    EXPECT_EQ(TableRows()[2], "3:Carl");
}

TEST_F(QueryLiveTest, ALiveResultOnReadOnlyTableFilesIsReadOnly) {
    const std::filesystem::path folder(dir.path());
    // The write permission is taken away before the query opens the files, since the read-only
    // state has to come from the files and not from a setting of q.
    for (const char* f : {"Schueler.dat", "Schueler.idx"})
        std::filesystem::permissions(folder / f, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    OpenLive("SELECT Nr, Name FROM Schueler WHERE Nr = 1");
    EXPECT_TRUE(PlanSays("Result set will be live"));
    EXPECT_EQ(Rows(q), (Texts{"1:Anna"}));
    EXPECT_TRUE(q.ReadOnly());
    EXPECT_FALSE(q.CanModify());
    EXPECT_THROW(q.Edit(), std::exception);
    // The query lets go of the files before their permissions change back, and TableRows then
    // opens them afresh.
    q.Disconnect();
    for (const char* f : {"Schueler.dat", "Schueler.idx"})
        std::filesystem::permissions(folder / f, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(TableRows().front(), "1:Anna");
}

}  // namespace query_live_test
}  // namespace
