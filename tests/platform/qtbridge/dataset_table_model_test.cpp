/*
 * Checks the table model that shows a dataset's records as rows. The model reads records in
 * batches as fetchMore asks for them, and passes changes of a record on as dataChanged and changes
 * of the record set as resets. With a view attached, the view's current row and the dataset's
 * current record follow each other, and a move posts a pending edit first. The fixture has three
 * pupils; the tests on reading in parts use long numbered tables instead.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

#include "platform/dataset/mem_dataset.h"
#include "platform/qtbridge/dataset_table_model.h"

using namespace kxplatform;
using kxtest::TMemDataSet;

namespace {
namespace dataset_table_model_test {

// Counts the records the dataset reads.
class TCountingDataSet : public TMemDataSet {
public:
    int Reads = 0;

protected:
    TGetResult GetRecord(TRecordData& buffer, TGetMode mode, bool doCheck) override {
        // Counted before the base call, so attempts that find no record count as well.
        ++Reads;
        return TMemDataSet::GetRecord(buffer, mode, doCheck);
    }
};

// IDs start at 1 and model rows at 0, so record 420 is in row 419.
void FillNumbered(TMemDataSet& ds, int n) {
    ds.Columns = {{"ID", TFieldType::ftInteger, 0, true}, {"Name", TFieldType::ftString, 30, false}};
    for (int i = 1; i <= n; ++i) ds.AddRow({i, "Schüler " + std::to_string(i)});
}

QString Cell(const QAbstractItemModel& m, int row, int col) { return m.index(row, col).data().toString(); }

void FetchAll(QAbstractItemModel& m) {
    while (m.canFetchMore({})) m.fetchMore({});
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests rely on the order: Becker is in row 1, Cohen in row 2, and the columns 1 to 3
        // are Name, Vorname and Klasse.
        kxtest::FillPupils(ds);
        src.SetDataSet(&ds);
        ds.Open();
    }
    TMemDataSet ds;
    TDataSource src;
};

TEST_F(ModelTest, PassesTheModelTesterThroughReadsEditsFiltersAndReopening) {
    // Batches of two make three records need a second fetch.
    TDataSetTableModel model(src, 2);
    // Checks the model's signals and indexes against Qt's rules while the test runs, and aborts at
    // the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FetchAll(model);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(Cell(model, 2, 1), "Cohen");
    EXPECT_EQ(Cell(model, 0, 3), "5a");

    ds.First();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Ahrens");
    ds.Post();
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("Klasse").AsString() != "5b"; };
    ds.SetFiltered(true);
    FetchAll(model);
    EXPECT_EQ(model.rowCount(), 2);
    ds.SetFiltered(false);
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(4);
    ds.FieldByName("Name").SetAsString("Dorn");
    ds.Post();
    FetchAll(model);
    EXPECT_EQ(model.rowCount(), 4);
    // Deletes the record just appended, where the dataset still stands. That is why three rows
    // come back after reopening.
    ds.Delete();
    ds.Close();
    // A closed dataset gives a model without rows or columns, not the last ones read.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    ds.Open();
    FetchAll(model);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Cell(model, 0, 1), "Ahrens");
}

TEST_F(ModelTest, TheViewsCurrentRowAndTheDatasetsMoveTogether) {
    TDataSetTableModel model(src);
    QTableView view;
    view.setModel(&model);
    // Comes after setModel, because setModel gives the view a new selection model.
    model.AttachView(&view);
    FetchAll(model);
    EXPECT_EQ(view.currentIndex().row(), 0);

    view.setCurrentIndex(model.index(2, 1));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen");
    EXPECT_EQ(model.CurrentRow(), 2);

    ds.Prior();
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(view.currentIndex().column(), 1);  // the column stays
    ds.First();
    EXPECT_EQ(view.currentIndex().row(), 0);
    ds.Last();
    EXPECT_EQ(view.currentIndex().row(), 2);
}

TEST_F(ModelTest, AMoveInTheViewPostsAPendingEditAndAFailedPostKeepsTheRow) {
    TDataSetTableModel model(src);
    QTableView view;
    view.setModel(&model);
    model.AttachView(&view);
    FetchAll(model);

    ds.Edit();
    ds.FieldByName("Vorname").SetAsString("Anja");
    // Moving the view's current row moves the dataset, which posts the open edit before it leaves
    // the record.
    view.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.Rows[0].Values[2].AsString(), "Anja");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Becker");

    ds.FailHook = [](const std::string& op) {
        if (op == "post") throw EDatabaseError("Schreibfehler");
    };
    ds.Edit();
    ds.FieldByName("Vorname").SetAsString("Bert");
    // The post fails, so the dataset cannot leave Becker. The view has already been told to go to
    // row 2 and has to be brought back to row 1.
    view.setCurrentIndex(model.index(2, 0));
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Becker");
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(model.CurrentRow(), 1);
}

TEST_F(ModelTest, RecordChangesReportTheRowAndSetChangesReset) {
    TDataSetTableModel model(src);
    FetchAll(model);
    // The spies start after the rows are read, so the signals of the first fetch are not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    ds.GotoBookmark("2");  // a move: neither
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    ds.Edit();
    ds.FieldByName("Name").SetAsString("Bauer");  // shown while editing
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(changes.last().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(Cell(model, 1, 1), "Bauer");
    ds.Cancel();
    EXPECT_EQ(Cell(model, 1, 1), "Becker");
    EXPECT_EQ(resets.count(), 0);

    // A filter switched on, then a different filter with the same count.
    ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("Klasse").AsString() != "6a"; };
    ds.SetFiltered(true);
    EXPECT_EQ(resets.count(), 1);
    FetchAll(model);
    EXPECT_EQ(model.rowCount(), 2);
    ds.SetFilter("Klasse <> '5a'");
    // The new filter and the refresh together cost one reset.
    ds.Refresh();
    EXPECT_EQ(resets.count(), 2);
    ds.Delete();
    EXPECT_EQ(resets.count(), 3);
}

TEST_F(ModelTest, ReadingRowsNeverPostsAnEditInProgress) {
    TMemDataSet big;
    FillNumbered(big, 50);
    TDataSource bigSrc(&big);
    big.Open();
    // Batches of ten leave rows unread out of 50, so a refusal to fetch comes from the open edit
    // and not from the end of the data.
    TDataSetTableModel model(bigSrc, 10);
    big.Edit();
    big.FieldByName("Name").SetAsString("offen");
    EXPECT_FALSE(model.canFetchMore({}));
    // Calls it against the answer of canFetchMore, as a view might. Reading on would move the
    // dataset and so post the edit.
    model.fetchMore({});
    EXPECT_EQ(big.State(), TDataSetState::dsEdit);
    EXPECT_EQ(big.Rows[0].Values[1].AsString(), "Schüler 1");
    big.Cancel();
    EXPECT_TRUE(model.canFetchMore({}));
}

TEST(ModelLazyTest, TenThousandRowsScrollWithoutReadingEveryRecordUpFront) {
    TCountingDataSet ds;
    FillNumbered(ds, 10000);
    TDataSource src(&ds);
    ds.Open();
    TDataSetTableModel model(src);
    QTableView view;
    view.resize(400, 300);
    view.setModel(&model);
    model.AttachView(&view);
    view.show();
    // Lets the view lay itself out and fetch what it needs; the test does not call fetchMore.
    QApplication::processEvents();
    EXPECT_LT(ds.Reads, 1000);
    EXPECT_LT(model.rowCount(), 1000);
    EXPECT_EQ(Cell(model, 0, 1), "Schüler 1");

    // Scrolling to the end makes the view ask for the next batch. The guard ends the loop if the
    // model never finishes, so the row count below fails instead of the test hanging.
    for (int guard = 0; guard < 1000 && model.canFetchMore({}); ++guard) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(Cell(model, 9999, 1), "Schüler 10000");
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);  // the dataset stayed where it was
    EXPECT_EQ(view.currentIndex().row(), 0);
}

TEST(ModelLazyTest, ADatasetMoveBeyondTheRowsReadReadsOnToIt) {
    TMemDataSet ds;
    FillNumbered(ds, 1000);
    TDataSource src(&ds);
    ds.Open();
    TDataSetTableModel model(src, 50);
    EXPECT_LE(model.rowCount(), 50);
    std::vector<int> rows;
    model.OnCurrentRowChanged = [&rows](int r) { rows.push_back(r); };
    // The model has to read on from at most 50 rows to row 419, but not to the end of the table.
    ds.GotoBookmark("420");
    EXPECT_EQ(model.CurrentRow(), 419);
    EXPECT_GE(model.rowCount(), 420);
    EXPECT_LT(model.rowCount(), 1000);
    EXPECT_EQ(Cell(model, 419, 1), "Schüler 420");
    // One report with the final row; the rows passed while reading on are not announced.
    EXPECT_EQ(rows, std::vector<int>{419});
}

}  // namespace dataset_table_model_test
}  // namespace
