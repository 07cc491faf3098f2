// Master/detail: a detail dataset follows its master through a master link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_dataset.h"

namespace kxtest {
namespace {
namespace dataset_master_detail_test {

// A detail dataset that shows the rows whose DetailField equals the master
// link's first field, and gives new records the master's value.
class TDetailDataSet : public TMemDataSet {
public:
    // Column of this dataset that is matched with the master's field. It must be set before
    // opening with an active master, because InternalOpen builds the range from it.
    std::string DetailField;
    // Counts the master changes that arrive, so a test can tell an ignored field change from one
    // that was followed.
    int MasterChanges = 0;

    TDetailDataSet() {
        // The order matters: a pending edit is finished while the old range still applies, then
        // the range changes, then the cursor goes to the first row of the new range.
        link_.OnMasterChange = [this] {
            ++MasterChanges;
            CheckBrowseMode();
            ApplyMasterRange();
            First();
        };
        // Without a master the restriction is lifted and all rows show again.
        link_.OnMasterDisable = [this] {
            Range.reset();
            First();
        };
    }

    void SetMasterSource(TDataSource* source) { link_.SetDataSource(source); }
    void SetMasterFields(std::string names) { link_.SetFieldNames(std::move(names)); }
    TDataSource* GetDataSource() const override { return link_.DataSource(); }

protected:
    // The master may already stand on a record by now, so the range is applied here without
    // waiting for a master change.
    void InternalOpen() override {
        TMemDataSet::InternalOpen();
        ApplyMasterRange();
    }
    // The key is set before the base call, so whatever that does for a new record already finds it
    // in place.
    void DoOnNewRecord() override {
        if (link_.Active() && !link_.Fields().empty())
            FieldByName(DetailField).SetAsVariant(link_.Fields()[0]->AsVariant());
        TMemDataSet::DoOnNewRecord();
    }

private:
    // Takes the value from the master's first linked field alone. An inactive link or an empty
    // field list removes the range.
    void ApplyMasterRange() {
        if (link_.Active() && !link_.Fields().empty())
            Range = std::make_pair(DetailField, link_.Fields()[0]->AsVariant());
        else
            Range.reset();
    }

    TMasterDataLink link_{*this};
};

class MasterDetail : public ::testing::Test {
protected:
    TMemDataSet master;
    TDataSource masterSource{&master};
    // Declared last and so destroyed first, while the source its link refers to still exists.
    TDetailDataSet detail;

    void SetUp() override {
        FillPupils(master);
        detail.Columns = {{"ID", TFieldType::ftInteger},
                          {"SchuelerID", TFieldType::ftInteger},
                          {"Datum", TFieldType::ftDate}};
        // Pairs of ID and SchuelerID: pupil 1 owns rows 1 and 2, pupil 2 owns row 3, pupil 3 owns
        // rows 4 to 6. The ID also serves as the day in September.
        const int rows[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 3}};
        for (const auto& r : rows) detail.AddRow({r[0], r[1], TVariant::Date(EncodeDate(2026, 9, r[0]))});
        detail.DetailField = "SchuelerID";
        master.Open();
        detail.SetMasterSource(&masterSource);
        detail.SetMasterFields("ID");
        detail.Open();
    }

    // Walks the visible rows and then returns to the record that was current, so calling it
    // between steps does not shift the detail.
    std::vector<int> DetailIds() {
        std::vector<int> ids;
        const TBookmark here = detail.GetBookmark();
        for (detail.First(); !detail.Eof(); detail.Next()) ids.push_back(detail.FieldByName("ID").AsInteger());
        detail.GotoBookmark(here);
        return ids;
    }
};

TEST_F(MasterDetail, TheDetailFollowsTheMastersRecord) {
    EXPECT_EQ(DetailIds(), (std::vector<int>{1, 2}));
    master.Next();
    EXPECT_EQ(DetailIds(), (std::vector<int>{3}));
    EXPECT_EQ(detail.FieldByName("SchuelerID").AsInteger(), 2) << "the detail stands on its first record";
    master.Last();
    EXPECT_EQ(DetailIds(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(detail.RecordCount(), 3);
    master.First();
    EXPECT_EQ(DetailIds(), (std::vector<int>{1, 2}));
}

TEST_F(MasterDetail, OnlyChangesOfTheMasterFieldsMoveTheDetail) {
    master.Edit();
    // Read after Edit, so that any notification caused by entering edit mode is not counted.
    const int before = detail.MasterChanges;
    master.FieldByName("Name").SetAsString("Albers");
    EXPECT_EQ(detail.MasterChanges, before);
    master.FieldByName("ID").SetAsInteger(3);
    EXPECT_EQ(detail.MasterChanges, before + 1);
    // The detail follows the value being edited before it is posted; Cancel below brings back key
    // 1 and its rows.
    EXPECT_EQ(DetailIds(), (std::vector<int>{4, 5, 6}));
    master.Cancel();
    EXPECT_EQ(DetailIds(), (std::vector<int>{1, 2}));
}

TEST_F(MasterDetail, AClosedMasterReleasesTheDetailAndReopeningBindsItAgain) {
    master.Close();
    EXPECT_EQ(DetailIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    master.Open();
    master.Next();
    EXPECT_EQ(DetailIds(), (std::vector<int>{3}));
}

TEST_F(MasterDetail, ANewDetailRecordTakesTheMastersKey) {
    master.Next();
    detail.Append();
    EXPECT_EQ(detail.FieldByName("SchuelerID").AsInteger(), 2);
    detail.FieldByName("ID").SetAsInteger(7);
    detail.Post();
    EXPECT_EQ(DetailIds(), (std::vector<int>{3, 7}));
}

TEST_F(MasterDetail, AnEditedDetailRecordIsPostedBeforeTheMasterMoves) {
    detail.Edit();
    detail.FieldByName("Datum").SetAsString("01.10.2026");
    // Moving the master makes the detail post its edit before the range changes. The row belongs
    // to pupil 1 and is now out of view, so the check below reads it from Rows.
    master.Next();
    EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(detail.Rows[0].Values[2].AsDateTime(), EncodeDate(2026, 10, 1));
}

TEST_F(MasterDetail, CircularLinksAreRefused) {
    TDataSource detailSource{&detail};
    try {
        detail.SetMasterSource(&detailSource);
        FAIL() << "a dataset became its own master";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Circular data links are not allowed");
    }

    TDetailDataSet a, b;
    TDataSource sourceA{&a}, sourceB{&b};
    b.SetMasterSource(&sourceA);
    // b already follows a, so letting a follow b would close a circle of two. The refused source
    // is not kept.
    EXPECT_THROW(a.SetMasterSource(&sourceB), EDatabaseError);
    EXPECT_EQ(a.GetDataSource(), nullptr);
    // The data source refuses the same circle from its side.
    TDataSource spare;
    // Accepted because spare has no dataset yet. Giving it b would complete the circle, so this
    // time SetDataSet has to refuse.
    a.SetMasterSource(&spare);
    EXPECT_THROW(spare.SetDataSet(&b), EDatabaseError);
    EXPECT_EQ(spare.DataSet(), nullptr);
}

TEST_F(MasterDetail, AnUnknownMasterFieldIsReported) {
    try {
        // Master and detail are both open, so the name is looked up at once and the error comes
        // from this call.
        detail.SetMasterFields("Schuelernummer");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Das Feld 'Schuelernummer' wurde nicht gefunden");
    }
}

}  // namespace dataset_master_detail_test
}  // namespace
}  // namespace kxtest
