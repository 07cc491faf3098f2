// Which operation a dataset allows in which state, and what it raises otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mem_dataset.h"

namespace kxtest {
namespace {
namespace dataset_states_test {

// The situations an operation is tried from. Fixture turns each value into a real dataset: the
// first four differ in whether it is open, has rows or is in edit; the rest need one more call or
// a flag.
enum class Start { Inactive, Browse, BrowseEmpty, Edit, Insert, SetKey, ReadOnly };

const char* StartName(Start s) {
    switch (s) {
        case Start::Inactive: return "Inactive";
        case Start::Browse: return "Browse";
        case Start::BrowseEmpty: return "BrowseEmpty";
        case Start::Edit: return "Edit";
        case Start::Insert: return "Insert";
        case Start::SetKey: return "SetKey";
        case Start::ReadOnly: return "ReadOnly";
    }
    // Reached only for a value outside the enum. With no default branch, a compiler can warn when
    // a new enumerator has no name here.
    return "?";
}

// One expectation: run is applied to a dataset brought into start, error is the exact message it
// must raise, and after is the state required whether or not it raised.
struct Case {
    Start start;
    const char* operation;
    std::function<void(TMemDataSet&)> run;
    std::string error;  // empty: allowed
    TDataSetState after;
};

// Builds a pupil dataset and brings it into the wanted starting state inside the constructor, so a
// test can act on ds at once.
class Fixture {
public:
    TMemDataSet ds;
    TField* klasse = nullptr;

    // Rows and flags are set before Open and the state calls come after it, because Edit, Insert
    // and SetKey are refused or meaningless on a closed dataset. Inactive returns before the Open
    // and keeps its fields.
    explicit Fixture(Start start) {
        FillPupils(ds);
        // Persistent fields, so that they exist while the dataset is closed.
        ds.Fields().Add<TIntegerField>("ID");
        // The insert case expects Post to name this field: the new record starts with nulls, and
        // among the fields added here this is the one marked required.
        ds.Fields().Add<TStringField>("Name")->SetRequired(true);
        ds.Fields().Add<TStringField>("Vorname");
        klasse = ds.Fields().Add<TStringField>("Klasse");
        // Lets the table show that a read-only field refuses writes in edit and insert but accepts
        // a key value in the set-key state.
        klasse->SetReadOnly(true);
        if (start == Start::BrowseEmpty) ds.Rows.clear();
        if (start == Start::ReadOnly) ds.ReadOnlyData = true;
        if (start == Start::Inactive) return;
        ds.Open();
        if (start == Start::Edit) ds.Edit();
        if (start == Start::Insert) ds.Insert();
        if (start == Start::SetKey) ds.SetKey();
    }
};

// Cases() reads these strings when the test runs, after they have been constructed, so the table
// can copy them without depending on initialisation order across files.
const std::string kClosed = msg::DataSetClosed;
const std::string kNotEditing = "Dataset is not in edit or insert mode";
const std::string kReadOnlyDs = msg::DataSetReadOnly;
const std::string kEmpty = msg::DataSetEmpty;

using S = TDataSetState;

// These wrappers give each operation the one signature that Case::run takes. They catch nothing,
// so an exception reaches the test loop unchanged.
void First(TMemDataSet& d) { d.First(); }
void Next(TMemDataSet& d) { d.Next(); }
void Edit(TMemDataSet& d) { d.Edit(); }
void Insert(TMemDataSet& d) { d.Insert(); }
void Append(TMemDataSet& d) { d.Append(); }
void Post(TMemDataSet& d) { d.Post(); }
void Cancel(TMemDataSet& d) { d.Cancel(); }
void Delete(TMemDataSet& d) { d.Delete(); }
// The field is looked up by name first. It is found on a closed dataset too, because the fixture's
// fields are persistent, so the error expected there concerns the state and not a missing field.
void WriteName(TMemDataSet& d) { d.FieldByName("Name").SetAsString("Neu"); }
void WriteKlasse(TMemDataSet& d) { d.FieldByName("Klasse").SetAsString("7c"); }
// Bookmarks are row ids written in decimal. FillPupils hands out the ids 1 to 3, so "2" is
// Becker's row.
void Bookmark(TMemDataSet& d) { d.GotoBookmark("2"); }

// Each line reads: start, label, operation, expected message, expected state. For example, Edit
// with WriteKlasse expects a message and still dsEdit, so a refused write does not end the edit.
// Insert on an untouched insert expects no message although Name is empty, which shows that the
// first new record is not posted.
std::vector<Case> Cases() {
    return {
        // Closed: nothing but Open, Cancel (no-op) and Close.
        {Start::Inactive, "First", First, kClosed, S::dsInactive},
        {Start::Inactive, "Next", Next, kClosed, S::dsInactive},
        {Start::Inactive, "Edit", Edit, kClosed, S::dsInactive},
        {Start::Inactive, "Insert", Insert, kClosed, S::dsInactive},
        {Start::Inactive, "Append", Append, kClosed, S::dsInactive},
        {Start::Inactive, "Post", Post, kNotEditing, S::dsInactive},
        {Start::Inactive, "Cancel", Cancel, "", S::dsInactive},
        {Start::Inactive, "Delete", Delete, kClosed, S::dsInactive},
        {Start::Inactive, "WriteName", WriteName, kNotEditing, S::dsInactive},
        {Start::Inactive, "GotoBookmark", Bookmark, kClosed, S::dsInactive},
        // Browsing.
        {Start::Browse, "First", First, "", S::dsBrowse},
        {Start::Browse, "Next", Next, "", S::dsBrowse},
        {Start::Browse, "Edit", Edit, "", S::dsEdit},
        {Start::Browse, "Insert", Insert, "", S::dsInsert},
        {Start::Browse, "Append", Append, "", S::dsInsert},
        {Start::Browse, "Post", Post, kNotEditing, S::dsBrowse},
        {Start::Browse, "Cancel", Cancel, "", S::dsBrowse},
        {Start::Browse, "Delete", Delete, "", S::dsBrowse},
        {Start::Browse, "WriteName", WriteName, kNotEditing, S::dsBrowse},
        {Start::Browse, "GotoBookmark", Bookmark, "", S::dsBrowse},
        // Browsing an empty dataset: Edit becomes Insert, Delete has nothing.
        {Start::BrowseEmpty, "Next", Next, "", S::dsBrowse},
        {Start::BrowseEmpty, "Edit", Edit, "", S::dsInsert},
        {Start::BrowseEmpty, "Delete", Delete, kEmpty, S::dsBrowse},
        // Editing: fields writable except read-only ones; moving posts or cancels.
        {Start::Edit, "Edit", Edit, "", S::dsEdit},
        {Start::Edit, "WriteName", WriteName, "", S::dsEdit},
        {Start::Edit, "WriteKlasse", WriteKlasse, "Field 'Klasse' cannot be modified", S::dsEdit},
        {Start::Edit, "Post", Post, "", S::dsBrowse},
        {Start::Edit, "Cancel", Cancel, "", S::dsBrowse},
        {Start::Edit, "Next", Next, "", S::dsBrowse},
        {Start::Edit, "Insert", Insert, "", S::dsInsert},
        {Start::Edit, "Delete", Delete, "", S::dsBrowse},
        // Inserting: required fields checked at Post; Delete cancels.
        {Start::Insert, "WriteName", WriteName, "", S::dsInsert},
        {Start::Insert, "WriteKlasse", WriteKlasse, "Field 'Klasse' cannot be modified", S::dsInsert},
        {Start::Insert, "Post", Post, "Feld 'Name' muss einen Wert haben", S::dsInsert},
        {Start::Insert, "Cancel", Cancel, "", S::dsBrowse},
        {Start::Insert, "Delete", Delete, "", S::dsBrowse},
        {Start::Insert, "Insert", Insert, "", S::dsInsert},
        // Set key: key values writable, read-only fields included; any move
        // leaves the state first.
        {Start::SetKey, "WriteKlasse", WriteKlasse, "", S::dsSetKey},
        {Start::SetKey, "Post", Post, "", S::dsBrowse},
        {Start::SetKey, "Cancel", Cancel, "", S::dsBrowse},
        {Start::SetKey, "Edit", Edit, "", S::dsEdit},
        {Start::SetKey, "Delete", Delete, "", S::dsBrowse},
        {Start::SetKey, "Next", Next, "", S::dsBrowse},
        // A read-only dataset browses but changes nothing.
        {Start::ReadOnly, "Next", Next, "", S::dsBrowse},
        {Start::ReadOnly, "Edit", Edit, kReadOnlyDs, S::dsBrowse},
        {Start::ReadOnly, "Insert", Insert, kReadOnlyDs, S::dsBrowse},
        {Start::ReadOnly, "Append", Append, kReadOnlyDs, S::dsBrowse},
        {Start::ReadOnly, "Delete", Delete, kReadOnlyDs, S::dsBrowse},
    };
}

TEST(DataSetStates, EachOperationIsAllowedOrRaisesByState) {
    // Each case gets its own Fixture, so no state or row change carries over to the next one.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(StartName(c.start)) + " / " + c.operation);
        Fixture f(c.start);
        const std::size_t rowsBefore = f.ds.Rows.size();
        std::string error;
        try {
            // Only EDatabaseError counts as a refusal. Another exception type would leave the loop
            // and fail the test, and the remaining cases would not run.
            c.run(f.ds);
        } catch (const EDatabaseError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // Comparing names instead of enum values makes a failure readable. The std::string on one
        // side makes this a comparison of text, not of pointers.
        EXPECT_EQ(DataSetStateName(f.ds.State()), std::string(DataSetStateName(c.after)));
        // This checks the number of rows only; a changed value inside a row would not show here.
        if (!c.error.empty()) {
            EXPECT_EQ(f.ds.Rows.size(), rowsBefore) << "a refused operation changed the data";
        }
    }
}

// Traces the ids: 1, 2, 3 with the cursor on 2; after the first delete 1, 3 with Cohen current;
// after the second only 1, so the cursor falls back to Adler; after the third nothing is left.
TEST(DataSetStates, DeleteRemovesTheCurrentRowAndShowsTheNext) {
    Fixture f(Start::Browse);
    f.ds.Next();
    f.ds.Delete();
    ASSERT_EQ(f.ds.Rows.size(), 2u);
    EXPECT_EQ(f.ds.FieldByName("Name").AsString(), "Cohen");
    f.ds.Delete();
    EXPECT_EQ(f.ds.FieldByName("Name").AsString(), "Adler") << "after the last row the one before it";
    f.ds.Delete();
    EXPECT_TRUE(f.ds.IsEmpty());
    // With no rows both ends are true at once, and reading a field gives null instead of raising.
    EXPECT_TRUE(f.ds.Bof() && f.ds.Eof());
    EXPECT_TRUE(f.ds.FieldByName("Name").IsNull());
}

TEST(DataSetStates, MovingOutOfAnEditPostsChangesAndCancelsAnUntouchedRecord) {
    // Declared before the fixture on purpose: destroying the dataset closes it, and InternalClose
    // still writes to the log, so the list must live longer.
    std::vector<std::string> log;
    Fixture f(Start::Edit);
    f.ds.FieldByName("Name").SetAsString("Albers");
    f.ds.Next();
    EXPECT_EQ(f.ds.Rows[0].Values[1].AsString(), "Albers");

    // Attached only now, so that the list holds just the untouched edit of the second row. An
    // InternalPost in it would mean that an unchanged record was written.
    f.ds.Log = &log;
    f.ds.Edit();
    f.ds.Next();
    EXPECT_EQ(log, (std::vector<std::string>{"InternalEdit", "InternalCancel"}));
}

// After Insert and Post the order is Adler, Dorn, Becker, Cohen, so Dorn has index 1. Append then
// adds Ernst as the fifth row, which gives RecNo 5.
TEST(DataSetStates, InsertPostsAtTheCurrentRowAndAppendAtTheEnd) {
    Fixture f(Start::Browse);
    f.ds.Next();  // Becker
    f.ds.Insert();
    // This is the value of the ID column. The row's own id, from which its bookmark is made, is
    // assigned separately when the record is posted.
    f.ds.FieldByName("ID").SetAsInteger(9);
    f.ds.FieldByName("Name").SetAsString("Dorn");
    f.ds.Post();
    EXPECT_EQ(f.ds.Rows[1].Values[1].AsString(), "Dorn");
    EXPECT_EQ(f.ds.FieldByName("Name").AsString(), "Dorn") << "the new record is current";

    f.ds.Append();
    f.ds.FieldByName("ID").SetAsInteger(10);
    f.ds.FieldByName("Name").SetAsString("Ernst");
    f.ds.Post();
    EXPECT_EQ(f.ds.Rows.back().Values[1].AsString(), "Ernst");
    EXPECT_EQ(f.ds.RecNo(), 5);
}

// Both ways of starting a new record must come back to Becker, although Append heads for the end
// of the data, and neither may leave a row behind.
TEST(DataSetStates, CancelledInsertReturnsToTheRecordItStartedFrom) {
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "Append" : "Insert");
        Fixture f(Start::Browse);
        f.ds.Next();
        if (append) f.ds.Append();
        else f.ds.Insert();
        f.ds.FieldByName("Name").SetAsString("Dorn");
        f.ds.Cancel();
        EXPECT_EQ(f.ds.FieldByName("Name").AsString(), "Becker");
        EXPECT_EQ(f.ds.Rows.size(), 3u);
    }
}

// A write goes to the record buffer and reaches Rows only through InternalPost. Closing without a
// post therefore leaves Adler in the row, and the reopened dataset reads it again.
TEST(DataSetStates, CloseInEditStateDropsTheChange) {
    Fixture f(Start::Edit);
    f.ds.FieldByName("Name").SetAsString("Albers");
    f.ds.Close();
    EXPECT_EQ(f.ds.State(), TDataSetState::dsInactive);
    EXPECT_EQ(f.ds.Rows[0].Values[1].AsString(), "Adler");
    f.ds.Open();
    EXPECT_EQ(f.ds.FieldByName("Name").AsString(), "Adler");
}

// No persistent fields are added here, so Open creates them from the column list, taking over size
// and required flag. After Close the look-up of "ID" raises because these fields are gone.
TEST(DataSetStates, DefaultFieldsComeFromTheDefinitionsAndGoAtClose) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 4);
    EXPECT_TRUE(ds.DefaultFields());
    EXPECT_EQ(ds.Fields()[1].FieldName(), "Name");
    EXPECT_EQ(ds.Fields()[1].Size(), 30);
    EXPECT_TRUE(ds.Fields()[0].Required());
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1) << "names compare without case";
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.FieldByName("ID"), EDatabaseError);
}

// The failed open must leave the dataset inactive, not half open. The second Open proves that it
// is usable again once the offending field is removed.
TEST(DataSetStates, APersistentFieldWithoutAColumnFailsTheOpenAndLeavesItClosed) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.Fields().Add<TStringField>("Strasse");
    try {
        ds.Open();
        FAIL() << "open succeeded";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Das Feld 'Strasse' wurde nicht gefunden");
    }
    EXPECT_FALSE(ds.Active());
    ds.Fields().Remove(ds.FindField("Strasse"));
    ds.Open();
    EXPECT_TRUE(ds.Active());
}

// The fields are bound to columns during Open, so the list refuses additions while the dataset is
// active.
TEST(DataSetStates, FieldsCannotBeAddedToAnOpenDataSet) {
    TMemDataSet ds;
    FillPupils(ds);
    ds.Open();
    EXPECT_THROW(ds.Fields().Add<TStringField>("X"), EDatabaseError);
}

}  // namespace dataset_states_test
}  // namespace
}  // namespace kxtest
