// A detail query bound to a master through DataSource: its parameters take
// the values of the master's current record at every run, the data link
// runs the open query again whenever the master moves, and a value the
// caller sets wins over the master's. Canned and live details alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/query_component.h"
#include "platform/dataset/db_dataset.h"

using kxdb::TKXDBQuery;

namespace {
namespace query_master_detail_test {

using Texts = std::vector<std::string>;

struct Shape {
    const char* what;
    bool live;
};

class QueryMasterDetailTest : public kxtest::DataSetFixture, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}});
        for (const char* sql : {"CREATE TABLE Noten (Nr INTEGER, Fach VARCHAR(10), Note INTEGER)",
                                "INSERT INTO Noten VALUES (1, 'Deutsch', 2)", "INSERT INTO Noten VALUES (1, 'Mathe', 3)",
                                "INSERT INTO Noten VALUES (2, 'Sport', 1)", "INSERT INTO Noten VALUES (3, 'Musik', 4)",
                                "INSERT INTO Noten VALUES (3, 'Kunst', 2)", "INSERT INTO Noten VALUES (3, 'Latein', 5)"}) {
            TKXDBQuery run;
            run.SetDatabaseName(dir.path());
            run.SetSQL(sql);
            run.ExecSQL();
        }
        master.SetDatabaseName(dir.path());
        master.SetSQL("SELECT Nr, Name FROM Schueler ORDER BY Nr");
        detail.SetDatabaseName(dir.path());
        detail.SetGeneratePlan(true);
        detail.SetRequestLive(GetParam().live);
        detail.SetSQL("SELECT Nr, Fach FROM Noten WHERE Nr = :Nr");
    }
    void TearDown() override {
        detail.Disconnect();
        master.Disconnect();
        DataSetFixture::TearDown();
    }

    // The detail's rows as "Nr:Fach", in the table's order.
    Texts Details() {
        Texts out;
        for (detail.First(); !detail.Eof(); detail.Next())
            out.push_back(detail.FieldByName("Nr").AsString() + ":" + detail.FieldByName("Fach").AsString());
        return out;
    }

    void ExpectShape() {
        const bool live = detail.Plan().find("Result set will be live") != std::string::npos;
        EXPECT_EQ(live, GetParam().live) << detail.Plan();
    }

    TKXDBQuery master;
    TKXDBQuery detail;
};

const Texts kDetailsOf[] = {{}, {"1:Deutsch", "1:Mathe"}, {"2:Sport"}, {"3:Musik", "3:Kunst", "3:Latein"}};

TEST_P(QueryMasterDetailTest, TheDetailFollowsEachMasterRecord) {
    master.Open();
    kxplatform::TDataSource source(&master);
    detail.SetDataSource(&source);
    detail.Open();
    ExpectShape();
    EXPECT_EQ(Details(), kDetailsOf[1]);
    // Moving the master runs the open detail again: forwards, backwards and
    // by jumps.
    for (int nr : {2, 3}) {
        master.Next();
        ASSERT_EQ(master.FieldByName("Nr").AsInteger(), nr);
        EXPECT_TRUE(detail.Active());
        ExpectShape();
        EXPECT_EQ(Details(), kDetailsOf[nr]) << "master record " << nr;
    }
    master.Prior();
    EXPECT_EQ(Details(), kDetailsOf[2]);
    master.First();
    EXPECT_EQ(Details(), kDetailsOf[1]);
    master.Last();
    EXPECT_EQ(Details(), kDetailsOf[3]);
    detail.SetDataSource(nullptr);
}

TEST_P(QueryMasterDetailTest, ADetailOpenedByHandTakesTheMastersCurrentRecord) {
    master.Open();
    kxplatform::TDataSource source(&master);
    detail.SetDataSource(&source);
    // Not told of the master's moves (the source is switched off), the
    // detail still reads the master's current record whenever it is opened.
    source.SetEnabled(false);
    for (int nr : {1, 2, 3}) {
        detail.Open();
        EXPECT_EQ(Details(), kDetailsOf[nr]) << "master record " << nr;
        detail.Close();
        master.Next();
    }
    // The parameter stays the master's: it is not taken for a value of the
    // caller's own.
    EXPECT_FALSE(detail.ParamByName("Nr").Bound());
    // A value of the caller's own wins over the master's, until the
    // parameter is unbound again.
    master.First();
    detail.ParamByName("Nr").SetAsInteger(3);
    detail.Open();
    EXPECT_EQ(Details(), kDetailsOf[3]);
    detail.Close();
    detail.ParamByName("Nr").SetBound(false);
    detail.Open();
    EXPECT_EQ(Details(), kDetailsOf[1]);
    detail.SetDataSource(nullptr);
}

TEST_P(QueryMasterDetailTest, AClosedMasterOrAnEditOfOneFieldRunsNothing) {
    master.Open();
    kxplatform::TDataSource source(&master);
    detail.SetDataSource(&source);
    detail.Open();
    int runs = 0;
    detail.AfterExecute = [&runs] { ++runs; };
    // A field being edited in the master is no new record.
    master.Edit();
    const int beforeField = runs;
    master.FieldByName("Name").SetAsString("Anja");
    EXPECT_EQ(runs, beforeField);
    master.Cancel();
    runs = 0;
    // Closing the master leaves the detail as it stands.
    master.Close();
    EXPECT_TRUE(detail.Active());
    EXPECT_EQ(Details(), kDetailsOf[1]);
    // Opened again, the master's first record is followed.
    master.Open();
    EXPECT_GE(runs, 1);
    EXPECT_EQ(Details(), kDetailsOf[1]);
    detail.SetDataSource(nullptr);
}

TEST_P(QueryMasterDetailTest, ASourceThatGoesFirstLeavesTheDetailOnItsOwn) {
    master.Open();
    {
        kxplatform::TDataSource source(&master);
        detail.SetDataSource(&source);
        detail.Open();
        EXPECT_EQ(Details(), kDetailsOf[1]);
    }
    EXPECT_EQ(detail.DataSource(), nullptr);
    EXPECT_TRUE(detail.Active());
    detail.Close();
    detail.ParamByName("Nr").SetAsInteger(2);
    detail.Open();
    EXPECT_EQ(Details(), kDetailsOf[2]);
}

INSTANTIATE_TEST_SUITE_P(Shapes, QueryMasterDetailTest,
                         ::testing::Values(Shape{"canned", false}, Shape{"live", true}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.live ? "Live" : "Canned");
                         });

}  // namespace query_master_detail_test
}  // namespace
