// The order of dataset events and data-link notifications, DisableControls,
// and the error events with their fail, abort and retry actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_dataset.h"

namespace kxtest {
namespace {
namespace dataset_events_test {

using Log = std::vector<std::string>;

// These tests pin down what a dataset announces and in which order. The dataset's own events, its
// internal calls, the data source and a data link write into one shared log, so a single
// comparison checks how the four interleave. A test does one step, then calls Take to compare and
// empty the log before the next step. The error tests build on the same fixture, make an internal
// operation throw through a hook, and check what the handler's chosen action does to the
// exception, the state and the stored rows.
class DataSetEvents : public ::testing::Test {
protected:
    // Declared first because link is built from it; members are destroyed in reverse order, so the
    // log outlives the objects that write to it.
    Log log;
    TMemDataSet ds;
    TDataSource src;
    TLogLink link{log};

    // Leaves the dataset closed and the log empty. OpenAndClose relies on both, since it compares
    // its first Take without clearing anything beforehand.
    void SetUp() override {
        FillPupils(ds);
        ds.Log = &log;
        LogEvents(ds, log);
        src.SetDataSet(&ds);
        LogSource(src, log);
        link.SetDataSource(&src);
    }
    // Cuts the dataset's pointer to the log before the members are destroyed.
    void TearDown() override { ds.Log = nullptr; }

    // Swapping empties the log but keeps the same vector object, so the pointer in ds and the
    // references given to the loggers stay usable for the next step.
    Log Take() {
        Log out;
        out.swap(log);
        return out;
    }
};

// Link and source hear of the opening after InternalOpen but before AfterOpen. On closing they are
// told before InternalClose runs, so they can let go first.
TEST_F(DataSetEvents, OpenAndClose) {
    ds.Open();
    EXPECT_EQ(Take(), (Log{"BeforeOpen", "InternalOpen", "link.ActiveChanged", "source.StateChange:dsBrowse",
                           "AfterOpen", "AfterScroll"}));
    ds.Close();
    EXPECT_EQ(Take(), (Log{"BeforeClose", "link.ActiveChanged", "source.StateChange:dsInactive", "InternalClose",
                           "AfterClose"}));
}

// Without a record there is nothing to arrive at, so the sequence is that of a normal open minus
// the final AfterScroll.
TEST_F(DataSetEvents, OpeningAnEmptyDataSetHasNoAfterScroll) {
    ds.Rows.clear();
    ds.Open();
    EXPECT_EQ(Take(), (Log{"BeforeOpen", "InternalOpen", "link.ActiveChanged", "source.StateChange:dsBrowse",
                           "AfterOpen"}));
}

TEST_F(DataSetEvents, Scroll) {
    ds.Open();
    Take();
    ds.Next();
    // A step to the neighbouring record is reported as DataSetScrolled, the jump by Last as
    // DataSetChanged. The dash after DataChange means that no single field is named.
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled", "source.DataChange:-",
                           "AfterScroll"}));
    ds.Last();
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeScroll", "link.DataSetChanged", "source.DataChange:-",
                           "AfterScroll"}));
    // At the end Next only asks; nothing moves and nothing is announced.
    ds.Next();
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeScroll"}));
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Cohen");
}

TEST_F(DataSetEvents, EditFieldChangeAndPost) {
    ds.Open();
    TField& name = ds.FieldByName("Name");
    // The handlers log the field's text as they see it, which shows that OnValidate already reads
    // the new value.
    name.OnValidate = [this](TField& f) { log.push_back("Name.OnValidate:" + f.AsString()); };
    name.OnChange = [this](TField& f) { log.push_back("Name.OnChange:" + f.AsString()); };
    Take();

    ds.Edit();
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeEdit", "InternalEdit", "link.EditingChanged",
                           "source.StateChange:dsEdit", "link.RecordChanged:-", "source.DataChange:-", "AfterEdit"}));
    name.SetAsString("Albers");
    // Validation comes before any notification, and OnChange runs after link and source have been
    // told.
    EXPECT_EQ(Take(), (Log{"Name.OnValidate:Albers", "link.RecordChanged:Name", "source.DataChange:Name",
                           "Name.OnChange:Albers"}));
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    // UpdateData comes before BeforePost, so a link can still hand over pending input. The new
    // state is announced only after InternalPost has succeeded.
    EXPECT_EQ(Take(), (Log{"link.UpdateData", "source.UpdateData", "link.CheckBrowseMode", "BeforePost",
                           "InternalPost", "link.EditingChanged", "source.StateChange:dsBrowse",
                           "link.DataSetChanged", "source.DataChange:-", "AfterPost"}));
    EXPECT_FALSE(ds.Modified());
    // Looks at the stored row rather than the field; index 1 is the Name column.
    EXPECT_EQ(ds.Rows[0].Values[1].AsString(), "Albers");
}

TEST_F(DataSetEvents, Cancel) {
    ds.Open();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Albers");
    Take();
    ds.Cancel();
    // Unlike Post, Cancel asks for no UpdateData, because pending input is to be dropped.
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeCancel", "InternalCancel", "link.EditingChanged",
                           "source.StateChange:dsBrowse", "link.DataSetChanged", "source.DataChange:-",
                           "AfterCancel"}));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Adler");
}

TEST_F(DataSetEvents, Delete) {
    ds.Open();
    Take();
    ds.Delete();
    // Deleting also moves to another record, so the scroll events are nested into the delete
    // events. The state stays dsBrowse and no StateChange appears.
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeDelete", "BeforeScroll", "InternalDelete",
                           "link.DataSetChanged", "source.DataChange:-", "AfterDelete", "AfterScroll"}));
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Becker");
}

TEST_F(DataSetEvents, InsertAndPost) {
    ds.Open();
    ds.OnNewRecord = [this](TDataSet& d) {
        log.push_back("OnNewRecord");
        d.FieldByName("Klasse").SetAsString("5a");  // defaults set here do not count as a change
    };
    Take();
    ds.Insert();
    // The state is already dsInsert when OnNewRecord runs, so the handler may write fields. Its
    // write to Klasse is reported as a field change, followed by one DataSetChanged for the whole
    // new record.
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeInsert", "BeforeScroll", "InternalInsert",
                           "link.EditingChanged", "source.StateChange:dsInsert", "OnNewRecord",
                           "link.RecordChanged:Klasse", "source.DataChange:Klasse", "link.DataSetChanged",
                           "source.DataChange:-", "AfterInsert", "AfterScroll"}));
    EXPECT_FALSE(ds.Modified());
    ds.FieldByName("ID").SetAsInteger(4);
    ds.FieldByName("Name").SetAsString("Dorn");
    Take();
    ds.Post();
    EXPECT_EQ(Take(), (Log{"link.UpdateData", "source.UpdateData", "link.CheckBrowseMode", "BeforePost",
                           "InternalPost", "link.EditingChanged", "source.StateChange:dsBrowse",
                           "link.DataSetChanged", "source.DataChange:-", "AfterPost"}));
    // Insert places the record before the current one, here the first, so the new row has index 0.
    // Index 3 is Klasse.
    EXPECT_EQ(ds.Rows[0].Values[3].AsString(), "5a");
}

TEST_F(DataSetEvents, DisabledControlsHearOneChangeAtTheEnd) {
    ds.Open();
    Take();
    ds.DisableControls();
    // The calls nest: two disables need two enables. The first EnableControls leaves one
    // outstanding and announces nothing; the second releases the links.
    ds.DisableControls();
    ds.Next();
    ds.Next();
    ds.EnableControls();
    EXPECT_EQ(Take(), (Log{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"}))
        << "dataset events still run; links hear nothing";
    ds.EnableControls();
    // Two moves collapse into one DataSetChanged, and no state change is reported because the
    // dataset is still browsing.
    EXPECT_EQ(Take(), (Log{"link.DataSetChanged", "source.DataChange:-"}));
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(DataSetEvents, AStateChangedWhileDisabledIsAnnouncedOnEnable) {
    ds.Open();
    Take();
    ds.DisableControls();
    ds.Edit();
    EXPECT_EQ(Take(), (Log{"BeforeEdit", "InternalEdit", "AfterEdit"}));
    ds.EnableControls();
    // The state differs from the one at DisableControls, so the change of state is delivered
    // before the general DataSetChanged.
    EXPECT_EQ(Take(), (Log{"link.EditingChanged", "source.StateChange:dsEdit", "link.DataSetChanged",
                           "source.DataChange:-"}));
    EXPECT_TRUE(link.Editing());
}

TEST_F(DataSetEvents, ADisabledDataSourceSilencesItsLinks) {
    ds.Open();
    Take();
    src.SetEnabled(false);
    // To its links a disabled source looks like a closed dataset, although the dataset itself
    // remains open and can still move.
    EXPECT_EQ(Take(), (Log{"link.ActiveChanged", "source.StateChange:dsInactive"}));
    ds.Next();
    EXPECT_EQ(Take(), (Log{"BeforeScroll", "AfterScroll"}));
    src.SetEnabled(true);
    EXPECT_EQ(Take(), (Log{"link.ActiveChanged", "source.StateChange:dsBrowse"}));
}

TEST_F(DataSetEvents, LinkEditPutsTheDataSetIntoEditOnlyWithAutoEdit) {
    ds.Open();
    src.SetAutoEdit(false);
    // With AutoEdit off the link reports failure and the dataset keeps browsing. The same call
    // succeeds once AutoEdit is on.
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    src.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

// Error events ----------------------------------------------------------------

class DataSetErrors : public DataSetEvents {
protected:
    // Number of matching operations that still throw; at 0 the hook lets everything pass.
    int failuresLeft = 0;
    // Operation to fail, compared with the name the dataset hands to the hook; the tests use
    // "post", "edit" and "delete".
    std::string failOn;

    // Runs the base set-up first, then opens the dataset and drops the opening entries, so each
    // error test starts browsing with an empty log.
    void SetUp() override {
        DataSetEvents::SetUp();
        ds.FailHook = [this](const std::string& op) {
            if (op == failOn && failuresLeft > 0) {
                --failuresLeft;
                throw EDatabaseError("Schl\xfcsselverletzung");
            }
        };
        ds.Open();
        Take();
    }
};

TEST_F(DataSetErrors, PostRetriesWhileTheHandlerAsksForIt) {
    failOn = "post";
    failuresLeft = 2;
    int calls = 0;
    ds.OnPostError = [&](TDataSet&, const std::exception& e, TDataAction& action) {
        ++calls;
        log.push_back(std::string("OnPostError:") + e.what());
        // The handler sets daRetry each time, so seeing daFail on the second call proves that the
        // action is reset before every call.
        EXPECT_EQ(action, TDataAction::daFail) << "the action starts as fail";
        action = TDataAction::daRetry;
    };
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Albers");
    Take();
    ds.Post();
    // With two failures left, attempts one and two throw and the third succeeds: three
    // InternalPost entries with two OnPostError entries between them. A retry repeats the internal
    // step only; BeforePost and UpdateData are not run again.
    const Log expected{"link.UpdateData", "source.UpdateData", "link.CheckBrowseMode", "BeforePost",
                       "InternalPost", "OnPostError:Schl\xfcsselverletzung", "InternalPost",
                       "OnPostError:Schl\xfcsselverletzung", "InternalPost", "link.EditingChanged",
                       "source.StateChange:dsBrowse", "link.DataSetChanged", "source.DataChange:-", "AfterPost"};
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ds.Rows[0].Values[1].AsString(), "Albers");
}

TEST_F(DataSetErrors, PostErrorFailsOrAbortsAndTheRecordStaysInEdit) {
    struct Case {
        const char* name;
        bool handler;
        TDataAction action;
        bool expectAbort;
    };
    // Having no handler must end like a handler that chooses daFail: the original error reaches
    // the caller. With daAbort an EAbort arrives in its place.
    for (const Case c : {Case{"no handler", false, TDataAction::daFail, false},
                         Case{"fail", true, TDataAction::daFail, false},
                         Case{"abort", true, TDataAction::daAbort, true}}) {
        SCOPED_TRACE(c.name);
        failOn = "post";
        failuresLeft = 1;
        // Cleared on every pass, so that no handler from an earlier case, with its reference to
        // that case, is still attached.
        ds.OnPostError = nullptr;
        if (c.handler) ds.OnPostError = [&](TDataSet&, const std::exception&, TDataAction& a) { a = c.action; };
        ds.Edit();
        ds.FieldByName("Name").SetAsString("Albers");
        Take();
        bool aborted = false;
        std::string message;
        try {
            ds.Post();
        } catch (const EAbort&) {
            aborted = true;
        } catch (const EDatabaseError& e) {
            message = e.what();
        }
        EXPECT_EQ(aborted, c.expectAbort);
        if (!c.expectAbort) {
            EXPECT_EQ(message, "Schl\xfcsselverletzung");
        }
        EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
        EXPECT_EQ(ds.FieldByName("Name").AsString(), "Albers") << "the typed value is kept for another try";
        // The stored row is untouched; the typed value lives only in the record being edited.
        EXPECT_EQ(ds.Rows[0].Values[1].AsString(), "Adler");
        const Log got = Take();
        EXPECT_EQ(std::count(got.begin(), got.end(), "AfterPost"), 0);
        // Returns to browsing and drops the typed value, so the next case again starts from
        // "Adler".
        ds.Cancel();
    }
}

TEST_F(DataSetErrors, AMissingRequiredValueReachesThePostErrorEventWhichCanFillItIn) {
    // failuresLeft is 0 here, so the error comes from the dataset's own check of required fields.
    // The record is still being inserted, so the handler may fill in the field, and the retry
    // finds it set.
    ds.OnPostError = [&](TDataSet& d, const std::exception& e, TDataAction& action) {
        log.push_back(std::string("OnPostError:") + e.what());
        d.FieldByName("Name").SetAsString("Dorn");
        action = TDataAction::daRetry;
    };
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(4);
    ds.Post();
    const Log got = Take();
    EXPECT_NE(std::find(got.begin(), got.end(), "OnPostError:Feld 'Name' muss einen Wert haben"), got.end());
    EXPECT_EQ(ds.Rows.back().Values[1].AsString(), "Dorn");
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetErrors, EditAndDeleteErrorsGoToTheirOwnEvents) {
    failOn = "edit";
    failuresLeft = 1;
    int editErrors = 0;
    ds.OnEditError = [&](TDataSet&, const std::exception&, TDataAction& a) {
        ++editErrors;
        a = TDataAction::daRetry;
    };
    ds.Edit();
    EXPECT_EQ(editErrors, 1);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.Cancel();

    // failOn is still "edit". Without a handler the exception leaves Edit, and the log ends at
    // InternalEdit: the links never hear of an edit state that was not reached.
    failuresLeft = 1;
    ds.OnEditError = nullptr;
    Take();
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Take(), (Log{"link.CheckBrowseMode", "BeforeEdit", "InternalEdit"}));

    failOn = "delete";
    failuresLeft = 1;
    int deleteErrors = 0;
    // Makes the test fail if a delete error is routed to the post event.
    ds.OnPostError = [&](TDataSet&, const std::exception&, TDataAction&) { ADD_FAILURE() << "wrong event"; };
    ds.OnDeleteError = [&](TDataSet&, const std::exception&, TDataAction& a) {
        ++deleteErrors;
        a = TDataAction::daAbort;
    };
    EXPECT_THROW(ds.Delete(), EAbort);
    EXPECT_EQ(deleteErrors, 1);
    EXPECT_EQ(ds.Rows.size(), 3u);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Adler");
}

TEST_F(DataSetErrors, AnErrorOfAnotherLayerReachesTheEventToo) {
    // The engine reports its own exception class, not EDatabaseError.
    ds.FailHook = [](const std::string& op) {
        if (op == "post") throw std::runtime_error("KXDB Engine Error # 9729 Key violation");
    };
    std::string seen;
    // Leaves the action at daFail, so the exception is passed on with its own type and text after
    // the handler has seen it.
    ds.OnPostError = [&](TDataSet&, const std::exception& e, TDataAction&) { seen = e.what(); };
    ds.Edit();
    ds.FieldByName("Name").SetAsString("X");
    EXPECT_THROW(ds.Post(), std::runtime_error);
    EXPECT_EQ(seen, "KXDB Engine Error # 9729 Key violation");
}

TEST_F(DataSetErrors, AFailingNewRecordHandlerLeavesTheDataSetBrowsingWhereItWas) {
    // Moves off the first record, so that a return to the start of the data would be noticed.
    ds.Next();
    ds.OnNewRecord = [](TDataSet&) { throw EDatabaseError("keine Klasse"); };
    EXPECT_THROW(ds.Insert(), EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Becker");
    EXPECT_EQ(ds.Rows.size(), 3u);
}

}  // namespace dataset_events_test
}  // namespace
}  // namespace kxtest
