// The cursor-backed dataset: record images and field values of every type,
// fetching, states and their errors, editing through the cursor with two
// sessions under both lock protocols, bookmarks, counts, CopyOnAppend; and
// the single-record dataset of trigger handlers.
#include <cstring>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/base/bcd.h"
#include "engine/base/datetime_text.h"

using namespace kxdb;
using kxplatform::TDataAction;
using kxplatform::TDataSetState;
using kxplatform::TGetMode;
using kxplatform::TGetResult;
using kxplatform::TVariant;

namespace {
namespace dataset_core_test {

class DataSetCoreTest : public kxtest::DataSetFixture {
protected:
    // Both sessions use the protocol; the second opens its own dataset.
    void UseProtocol(TLockProtocol protocol) {
        // The tests call this before they make their datasets, so both sides open under the chosen
        // protocol.
        Default().SetLockProtocol(protocol);
        other->SetLockProtocol(protocol);
    }
};

// ---- values -------------------------------------------------------------------

TEST_F(DataSetCoreTest, ValuesOfEveryTypeSurviveAPostAndAReopen) {
    // The order matters: fields are numbered from 1 as listed, so D is field 2 when the image is
    // read below. "Leer" gets no value and has to come back as null.
    CreateTable("Typen", {{"S", kxftString, 10},
                          {"D", kxftDate},
                          {"T", kxftTime},
                          {"TS", kxftTimestamp},
                          {"B", kxftBoolean},
                          {"SI", kxftSmallInt},
                          {"I", kxftInteger},
                          {"W", kxftWord},
                          {"L", kxftLargeInt},
                          {"F", kxftFloat},
                          {"C", kxftFloat, 0, kxstCurrency},
                          {"M", kxftBLOB, 0, kxstMemo},
                          {"Leer", kxftInteger}});
    // The date is a whole number of days and the time a fraction of one, so their sum is the
    // timestamp. 13:45:30.250 is 49530.25 of 86400 seconds, about 0.57327.
    const double date = kxplatform::EncodeDate(2024, 2, 29);
    const double time = kxplatform::EncodeTime(13, 45, 30, 250);
    const std::string memo(3000, 'x');
    {
        auto ds = MakeDataSet(Default(), "Typen");
        ds->Open();
        ds->Append();
        ds->FieldByName("S").SetAsString("Meier  ");
        ds->FieldByName("D").SetAsDateTime(date);
        ds->FieldByName("T").SetAsDateTime(time);
        ds->FieldByName("TS").SetAsDateTime(date + time);
        ds->FieldByName("B").SetAsBoolean(true);
        ds->FieldByName("SI").SetAsInteger(-1234);
        ds->FieldByName("I").SetAsInteger(-7654321);
        // 65000 does not fit a signed 16-bit number, and the 9000000000 below does not fit 32
        // bits, so a conversion through a narrower type would show.
        ds->FieldByName("W").SetAsInteger(65000);
        ds->FieldByName("L").SetAsLargeInt(9000000000LL);
        ds->FieldByName("F").SetAsFloat(2.5);
        ds->FieldByName("C").SetAsFloat(12.75);
        ds->FieldByName("M").SetAsString(memo);
        ds->Post();
    }
    // A second dataset reads the table anew after the first has gone out of scope, so the values
    // compared here come from the table and not from the buffers they were written to.
    auto ds = MakeDataSet(Default(), "Typen");
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("S").AsString(), "Meier");  // trailing blanks trimmed by the engine
    EXPECT_DOUBLE_EQ(ds->FieldByName("D").AsDateTime(), date);
    // The tolerance of 1e-9 days is about 0.09 milliseconds, so the 250 milliseconds have to
    // survive while rounding in the last digits is allowed.
    EXPECT_NEAR(ds->FieldByName("T").AsDateTime(), time, 1e-9);
    EXPECT_NEAR(ds->FieldByName("TS").AsDateTime(), date + time, 1e-9);
    EXPECT_TRUE(ds->FieldByName("B").AsBoolean());
    EXPECT_EQ(ds->FieldByName("SI").AsInteger(), -1234);
    EXPECT_EQ(ds->FieldByName("I").AsInteger(), -7654321);
    EXPECT_EQ(ds->FieldByName("W").AsInteger(), 65000);
    EXPECT_EQ(ds->FieldByName("L").AsLargeInt(), 9000000000LL);
    EXPECT_DOUBLE_EQ(ds->FieldByName("F").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(ds->FieldByName("C").AsFloat(), 12.75);
    EXPECT_EQ(ds->FieldByName("M").AsString(), memo);
    EXPECT_TRUE(ds->FieldByName("Leer").IsNull());

    // The record image holds the engine's own encodings.
    std::uint8_t* image = nullptr;
    ASSERT_TRUE(ds->GetActiveRecBuf(image));
    std::int32_t day = 0;
    // Starting from true makes the check meaningful: the false expected below can only have been
    // set by the call.
    bool isNull = true;
    ds->Handle()->GetFieldData(2, image, &day, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(day, DateTimeToDayNumber(date));
}

TEST_F(DataSetCoreTest, FieldDefinitionsFollowTheDescriptors) {
    // "Nr" is declared required like "Name", but the dataset reports it as not required, so a
    // record can be posted without a number and the engine supplies it.
    CreateTable("Def", {{"Nr", kxftInteger, 0, kxstAutoInc, true},
                        {"Name", kxftString, 30, kxstNone, true},
                        {"Notiz", kxftBLOB, 0, kxstMemo}});
    auto ds = MakeDataSet(Default(), "Def");
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 3);
    EXPECT_EQ(ds->FieldByName("Nr").DataType(), kxplatform::TFieldType::ftAutoInc);
    EXPECT_FALSE(ds->FieldByName("Nr").Required());  // an auto-increment field is never required
    EXPECT_TRUE(ds->FieldByName("Name").Required());
    EXPECT_EQ(ds->FieldByName("Name").Size(), 30);
    EXPECT_EQ(ds->FieldByName("Notiz").DataType(), kxplatform::TFieldType::ftMemo);
    EXPECT_EQ(ds->FieldByName("Notiz").FieldNo(), 3);
}

TEST_F(DataSetCoreTest, CurrencyBecomesABCDOfPrecision32WithTheFieldsDecimals) {
    std::uint8_t bytes[34];
    // The buffer is filled with a pattern that is not zero, so bytes the conversion leaves
    // unwritten would disturb the result instead of passing as zeros.
    std::memset(bytes, 0xEE, sizeof bytes);
    // Currency values are whole numbers of ten-thousandths: 123456 stands for 12.3456. With two
    // places it becomes 12.35, which reads back as 123500.
    CurrencyToNativeBCD(123456, 2, bytes);  // 12.3456
    const TKXDBBCD bcd = BCDFromBytes(bytes);
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.Places(), 2);
    EXPECT_EQ(BCDToCurrency(bcd), 123500);  // rounded to two places
}

// ---- fetching -------------------------------------------------------------------

TEST_F(DataSetCoreTest, FetchingAnEmptyTableGivesNoCurrentRecordWithoutRaising) {
    CreatePupils({});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 0);
    // The second argument chooses how a missing record is reported: false gives grError as the
    // result, true raises the engine's error. Reaching the end is not a failure, so gmNext answers
    // grEOF even with true.
    EXPECT_EQ(ds->Fetch(TGetMode::gmCurrent, false), TGetResult::grError);
    EXPECT_EQ(kxtest::CodeOf([&] { ds->Fetch(TGetMode::gmCurrent, true); }), KXDB_NOCURRREC);
    EXPECT_EQ(ds->Fetch(TGetMode::gmNext, true), TGetResult::grEOF);
}

TEST_F(DataSetCoreTest, NavigationCountsAndRecordNumbers) {
    CreatePupils({{1, "Anna"}, {2, "Bernd"}, {3, "Carla"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    // The index is chosen before opening and fixes the order, so names and record numbers can be
    // compared as exact lists.
    ds->indexName = "NrIdx";
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 3);
    std::vector<std::string> names;
    std::vector<int> recNos;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        names.push_back(ds->FieldByName("Name").AsString());
        recNos.push_back(ds->RecNo());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bernd", "Carla"}));
    EXPECT_EQ(recNos, (std::vector<int>{1, 2, 3}));
    // Record numbers count positions in the index order, so 2 leads to "Bernd".
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
    ds->Last();
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 3);
    EXPECT_TRUE(ds->IsSequenced());
}

// ---- states -----------------------------------------------------------------------

TEST_F(DataSetCoreTest, FieldWritesAreCheckedByState) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->indexName = "NrIdx";
    ds->Open();
    kxplatform::TField& nr = ds->FieldByName("Nr");
    kxplatform::TField& name = ds->FieldByName("Name");
    // The dataset state is checked before the field: in browse state the message concerns the
    // missing edit mode. Only once editing does the read-only flag of the field decide.
    EXPECT_EQ(ErrorText([&] { name.SetAsString("x"); }), "Dataset is not in edit or insert mode");

    name.SetReadOnly(true);
    ds->Edit();
    EXPECT_EQ(ErrorText([&] { name.SetAsString("x"); }), "Field 'Name' cannot be modified");
    ds->Cancel();

    nr.SetReadOnly(true);
    // Key editing follows other rules. The read-only flag does not count, but the field must
    // belong to the index. "Name" is still read-only here, and yet the message is about the index.
    ds->SetKeyBuffer(TKXDBDataSet::kiLookup, true);
    EXPECT_NO_THROW(nr.SetAsInteger(1));  // read-only fields take key values
    EXPECT_EQ(ErrorText([&] { name.SetAsString("x"); }), "Field 'Name' is not in the current index");
    // In this state Post keeps the key values and returns to browsing; it does not write a record
    // to the table.
    ds->Post();
    EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(ds->KeyBuffer(TKXDBDataSet::kiLookup).Modified);
}

TEST_F(DataSetCoreTest, CancelledKeyEditingRestoresTheKeyBuffer) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->indexName = "NrIdx";
    ds->Open();
    ds->SetKeyBuffer(TKXDBDataSet::kiRangeStart, true);
    ds->FieldByName("Nr").SetAsInteger(5);
    ds->Post();
    // The image is copied, not referenced, so the second round of editing cannot change the value
    // it is compared with.
    const std::vector<std::uint8_t> committed = ds->KeyBuffer(TKXDBDataSet::kiRangeStart).Image;
    // The second round changes the key from the committed 5 to 9. Cancel has to bring back the
    // bytes for 5, not an empty buffer.
    ds->SetKeyBuffer(TKXDBDataSet::kiRangeStart, false);
    ds->FieldByName("Nr").SetAsInteger(9);
    ds->Cancel();
    EXPECT_EQ(ds->KeyBuffer(TKXDBDataSet::kiRangeStart).Image, committed);
}

// The old values belong to one open: before the first edit of an open they
// are empty, also after an edit of the open before.
TEST_F(DataSetCoreTest, OldValuesStartEmptyAtEveryOpen) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    EXPECT_TRUE(ds->FieldByName("Name").OldValue().IsNull());
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Antje");
    ds->Post();
    // The same dataset object is closed and opened again, so an old-value buffer left over from
    // the first edit would show as a value here.
    ds->Close();
    ds->Open();
    EXPECT_TRUE(ds->FieldByName("Name").OldValue().IsNull());
    ds->Edit();
    // Edit fills the old values from the record as stored, which by now is "Antje" from the first
    // round.
    EXPECT_EQ(ds->FieldByName("Name").OldValue().AsString(), "Antje");
    ds->Cancel();
}

TEST_F(DataSetCoreTest, OldValuesAreTheRecordAsItWasBeforeTheEdit) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    // Edit takes the copy of the record that OldValue reads. Later writes go only to the current
    // image, so "Anna" and "Antje" can be seen side by side until the post.
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Antje");
    EXPECT_EQ(ds->FieldByName("Name").OldValue().AsString(), "Anna");
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "Antje");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "Antje");
}

// ---- two sessions ------------------------------------------------------------------

TEST_F(DataSetCoreTest, PessimisticEditOfALockedRecordGives10258ThroughTheEditEvent) {
    CreatePupils({{1, "Anna"}});
    UseProtocol(TLockProtocol::lpPessimistic);
    auto a = MakeDataSet(Default(), "Schueler");
    auto b = MakeDataSet(*other, "Schueler");
    a->Open();
    b->Open();
    // Under the pessimistic protocol the record lock is taken by Edit and not by Post, so this
    // call alone is enough to shut out the other session.
    a->Edit();
    kxtest::ErrorEventLog log;
    b->OnEditError = log.Handler();
    // The event sees the error first and, since the handler only logs it, the exception still
    // reaches the caller. The failed Edit leaves the dataset browsing.
    EXPECT_EQ(kxtest::CodeOf([&] { b->Edit(); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(log.codes, (std::vector<std::uint16_t>{KXDB_RECLOCKFAILED}));
    EXPECT_EQ(b->State(), TDataSetState::dsBrowse);

    // Cancel releases the lock; so does closing a dataset that still edits.
    a->Cancel();
    b->Edit();
    b->FieldByName("Name").SetAsString("Anja");
    // Closing drops the unposted "Anja" together with the lock. The Edit that follows in the first
    // session would fail if the lock were still held.
    b->Close();
    a->Edit();
    EXPECT_EQ(a->State(), TDataSetState::dsEdit);
}

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct ProtocolCase {
    const char* name;
    TLockProtocol protocol;
};

// Combines the two-session fixture with a parameter, so the same test body runs once for each
// protocol.
class DeletedRecordTest : public DataSetCoreTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(DeletedRecordTest, RecordDeletedByTheOtherSessionGives8708OnEditAndOnDelete) {
    CreatePupils({{1, "Anna"}, {2, "Bernd"}});
    UseProtocol(GetParam().protocol);
    auto a = MakeDataSet(Default(), "Schueler");
    auto b = MakeDataSet(*other, "Schueler");
    a->Open();
    b->Open();
    // Neither dataset has moved since opening. The check makes sure that the record deleted
    // through b is the one a is standing on.
    ASSERT_EQ(a->FieldByName("Nr").AsInteger(), 1);
    b->Delete();  // the other session removes record 1

    kxtest::ErrorEventLog editLog, deleteLog;
    a->OnEditError = editLog.Handler();
    a->OnDeleteError = deleteLog.Handler();
    // The dataset still shows its own copy of the deleted record, so the loss is noticed only when
    // Edit or Delete goes back to the table. Both protocols report the same code.
    EXPECT_EQ(kxtest::CodeOf([&] { a->Edit(); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(a->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(kxtest::CodeOf([&] { a->Delete(); }), KXDB_KEYORRECDELETED);
    // Each log holds exactly one entry, so an error goes only to the event of its own operation:
    // Edit does not call the delete event, nor the other way round.
    EXPECT_EQ(editLog.codes, (std::vector<std::uint16_t>{KXDB_KEYORRECDELETED}));
    EXPECT_EQ(deleteLog.codes, (std::vector<std::uint16_t>{KXDB_KEYORRECDELETED}));
    EXPECT_EQ(b->RecordCount(), 1);
}

// The last argument builds the test names from the parameter's name; without it the cases would
// only be numbered.
INSTANTIATE_TEST_SUITE_P(BothProtocols, DeletedRecordTest,
                         ::testing::Values(ProtocolCase{"Pessimistic", TLockProtocol::lpPessimistic},
                                           ProtocolCase{"Optimistic", TLockProtocol::lpOptimistic}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataSetCoreTest, ExclusiveTableSkipsTheChangeCheck) {
    CreatePupils({{1, "Anna"}});
    auto a = MakeDataSet(Default(), "Schueler");
    // The flag has to be set before Open, since it decides how the table is opened.
    a->exclusive = true;
    a->Open();
    auto b = MakeDataSet(*other, "Schueler");
    EXPECT_NE(kxtest::CodeOf([&] { b->Open(); }), 0);  // nobody else gets in
    a->Edit();
    a->FieldByName("Name").SetAsString("Anke");
    a->Post();
    EXPECT_EQ(a->FieldByName("Name").AsString(), "Anke");
}

TEST_F(DataSetCoreTest, OptimisticPostOfARecordChangedMeanwhileGives8708ThroughThePostEvent) {
    CreatePupils({{1, "Anna"}});
    UseProtocol(TLockProtocol::lpOptimistic);
    auto a = MakeDataSet(Default(), "Schueler");
    auto b = MakeDataSet(*other, "Schueler");
    a->Open();
    b->Open();
    a->Edit();
    // Both datasets are now editing the same record, each with its own copy of "Anna". Whoever
    // posts first wins: b stores "Bea", and the later post of "Alma" finds that the record no
    // longer matches its copy.
    b->Edit();  // no lock is taken before posting
    b->FieldByName("Name").SetAsString("Bea");
    b->Post();
    a->FieldByName("Name").SetAsString("Alma");
    kxtest::ErrorEventLog log;
    a->OnPostError = log.Handler();
    EXPECT_EQ(kxtest::CodeOf([&] { a->Post(); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(log.codes, (std::vector<std::uint16_t>{KXDB_KEYORRECDELETED}));
    // A failed post does not end the edit, so the typed values are kept and the user can decide.
    // Cancel drops them, and Refresh then fetches what the other session stored.
    EXPECT_EQ(a->State(), TDataSetState::dsEdit);
    a->Cancel();
    a->Refresh();
    EXPECT_EQ(a->FieldByName("Name").AsString(), "Bea");
}

TEST_F(DataSetCoreTest, DuplicateKeyKeepsTheInsertAndARetrySucceedsOnceTheDuplicateIsGone) {
    CreatePupils({{5, "Erik"}});
    auto a = MakeDataSet(Default(), "Schueler");
    auto b = MakeDataSet(*other, "Schueler");
    a->Open();
    b->Open();
    a->Append();
    // The number 5 already belongs to "Erik", and the key of the table allows it only once.
    a->FieldByName("Nr").SetAsInteger(5);
    a->FieldByName("Name").SetAsString("Ella");
    kxtest::ErrorEventLog log;
    a->OnPostError = log.Handler();
    EXPECT_EQ(kxtest::CodeOf([&] { a->Post(); }), KXDB_KEYVIOL);
    // The dataset stays in insert state with its values, which is what makes a second Post
    // possible without entering anything again.
    EXPECT_EQ(a->State(), TDataSetState::dsInsert);
    EXPECT_EQ(a->FieldByName("Name").AsString(), "Ella");

    // The retry through the event runs the post again after the other
    // session removed the duplicate.
    int calls = 0;
    // This replaces the logging handler. The action is passed by reference, and setting it to
    // daRetry makes Post try again instead of raising.
    a->OnPostError = [&](kxplatform::TDataSet&, const std::exception& e, TDataAction& action) {
        ++calls;
        EXPECT_EQ(GetErrorCode(e), KXDB_KEYVIOL);
        // The other session still stands on "Erik", its only record, so this removes the duplicate
        // before the second attempt.
        b->Delete();
        action = TDataAction::daRetry;
    };
    a->Post();
    // One call means the handler ran for the first attempt only and the second went through.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(a->FieldByName("Name").AsString(), "Ella");
    b->Refresh();
    EXPECT_EQ(b->RecordCount(), 1);
    EXPECT_EQ(b->FieldByName("Name").AsString(), "Ella");
}

TEST_F(DataSetCoreTest, RequiredValueMissingIsRefusedWithoutLeavingTheInsert) {
    CreateTable("Pflicht", {{"Nr", kxftInteger}, {"Name", kxftString, 20, kxstNone, true}});
    auto ds = MakeDataSet(Default(), "Pflicht");
    ds->Open();
    ds->Append();
    ds->FieldByName("Nr").SetAsInteger(1);
    // Only the fact that an error is raised is checked, not its text. The insert stays open, so
    // supplying the missing name is enough for the next Post.
    EXPECT_FALSE(ErrorText([&] { ds->Post(); }).empty());
    EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
    ds->FieldByName("Name").SetAsString("Nora");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
}

// ---- bookmarks and appending ----------------------------------------------------------

TEST_F(DataSetCoreTest, BookmarksReturnToTheirRecordAndCompareByTheCursorsOrder) {
    CreatePupils({{1, "Anna"}, {2, "Bernd"}, {3, "Carla"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->indexName = "NrIdx";
    ds->Open();
    // The dataset opens on record 1, so one step leads to "Bernd".
    ds->Next();
    const kxplatform::TBookmark second = ds->GetBookmark();
    ds->Last();
    const kxplatform::TBookmark third = ds->GetBookmark();
    ds->GotoBookmark(second);
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
    EXPECT_EQ(ds->CompareBookmarks(second, third), -1);
    EXPECT_EQ(ds->CompareBookmarks(third, second), 1);
    EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
    struct Case {
        kxplatform::TBookmark a, b;
        int expected;
    };
    // An empty bookmark is allowed in a comparison: two empty ones are equal, and a filled one
    // sorts before an empty one.
    for (const Case& c : {Case{"", "", 0}, Case{second, "", -1}, Case{"", second, 1}})
        EXPECT_EQ(ds->CompareBookmarks(c.a, c.b), c.expected);

    EXPECT_TRUE(ds->BookmarkValid(third));
    ds->GotoBookmark(third);
    ds->Delete();
    // After the delete either remaining record is accepted as the current one. The name is
    // remembered because the expected result of the Next below depends on it.
    const std::string shown = ds->FieldByName("Name").AsString();
    ASSERT_TRUE(shown == "Anna" || shown == "Bernd") << shown;
    EXPECT_FALSE(ds->BookmarkValid(third));
    // The test moved the cursor; the dataset goes on from its own record.
    ds->Next();
    // From "Anna" the next record is "Bernd"; from "Bernd" there is none, so the end is reached.
    if (shown == "Anna") {
        EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
    } else {
        EXPECT_TRUE(ds->Eof());
    }
}

TEST_F(DataSetCoreTest, CopyOnAppendStartsFromTheCurrentRecordWithoutItsAutoIncrement) {
    CreateTable("Auto", {{"ID", kxftInteger, 0, kxstAutoInc}, {"Klasse", kxftString, 5}, {"Ort", kxftString, 20}});
    auto ds = MakeDataSet(Default(), "Auto");
    ds->Open();
    ds->Append();
    ds->FieldByName("Klasse").SetAsString("5a");
    ds->FieldByName("Ort").SetAsString("Kiel");
    ds->Post();
    // The number is readable right after Post, so the dataset shows the record as the engine
    // completed it.
    const int firstId = ds->FieldByName("ID").AsInteger();
    EXPECT_GT(firstId, 0);

    ds->SetCopyOnAppend(true);
    ds->Append();
    // The copy leaves the auto-increment field empty. The engine gives the new record its own
    // number at Post, which has to be greater than the first one.
    EXPECT_TRUE(ds->FieldByName("ID").IsNull());
    EXPECT_EQ(ds->FieldByName("Klasse").AsString(), "5a");
    EXPECT_EQ(ds->FieldByName("Ort").AsString(), "Kiel");
    ds->Post();
    EXPECT_GT(ds->FieldByName("ID").AsInteger(), firstId);

    ds->SetCopyOnAppend(false);
    ds->Append();
    EXPECT_TRUE(ds->FieldByName("Klasse").IsNull());
    ds->Cancel();
    // The cancelled append leaves no record behind, so only the two posted ones count.
    EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(DataSetCoreTest, RangeCountsOnlyTheRecordsInsideIt) {
    CreatePupils({{1, "Anna"}, {2, "Bernd"}, {3, "Carla"}, {4, "Dora"}});
    for (bool filterCounts : {true, false}) {
        // The setting belongs to the engine instance, not to a dataset, so it is set before the
        // dataset of each round is opened.
        GetEngineInstance().SetFilterRecordCounts(filterCounts);
        auto ds = MakeDataSet(Default(), "Schueler");
        ds->indexName = "NrIdx";
        ds->Open();
        // The two ends of the range are entered as key values, each finished by its own Post. They
        // have no effect on the cursor until SetCursorRange applies them.
        ds->SetKeyBuffer(TKXDBDataSet::kiRangeStart, true);
        ds->FieldByName("Nr").SetAsInteger(2);
        ds->Post();
        ds->SetKeyBuffer(TKXDBDataSet::kiRangeEnd, true);
        ds->FieldByName("Nr").SetAsInteger(3);
        ds->Post();
        // The result tells whether the range of the cursor changed, so a caller can skip
        // repositioning when it is false. ResetCursorRange answers in the same way.
        EXPECT_TRUE(ds->SetCursorRange());
        EXPECT_FALSE(ds->SetCursorRange());  // the same range again: nothing to do
        ds->First();
        // Numbers 2 and 3 lie inside the range, so the count is 2 with either setting. This
        // differs from filters, whose count depends on the setting.
        EXPECT_EQ(ds->RecordCount(), 2) << filterCounts;
        EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
        EXPECT_TRUE(ds->ResetCursorRange());
        EXPECT_FALSE(ds->ResetCursorRange());
        ds->First();
        EXPECT_EQ(ds->RecordCount(), 4);
    }
}

TEST_F(DataSetCoreTest, FilteredCountsFollowTheEngineSetting) {
    CreatePupils({{1, "Anna"}, {2, "Bernd"}, {3, "Carla"}});
    struct Case {
        bool filterCounts;
        int count;
        bool sequenced;
    };
    // The filter below leaves "Bernd" and "Carla" out of three records. With the setting on,
    // RecordCount is 2 and the dataset is not sequenced; with it off, RecordCount stays 3 and the
    // dataset remains sequenced.
    for (const Case& c : {Case{true, 2, false}, Case{false, 3, true}}) {
        GetEngineInstance().SetFilterRecordCounts(c.filterCounts);
        auto ds = MakeDataSet(Default(), "Schueler");
        ds->Open();
        const std::uint32_t h =
            ds->Handle()->AddFilter("Nr > 1", nullptr, false, nullptr, nullptr, false, false, false, false);
        // Adding a filter only returns its handle; it must be activated before it restricts the
        // records. First then moves off "Anna", who no longer matches.
        ds->Handle()->ActivateFilter(h);
        ds->First();
        EXPECT_EQ(ds->RecordCount(), c.count) << c.filterCounts;
        EXPECT_EQ(ds->IsSequenced(), c.sequenced) << c.filterCounts;
        // This count includes only matching records whatever the setting, so it is the one to use
        // when the true number is needed.
        EXPECT_EQ(ds->GetFilteredRecordCount(), 2) << c.filterCounts;
        EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
    }
}

// ---- the trigger record -------------------------------------------------------------------

class RecordDataSetTest : public kxtest::DataSetFixture {};

TEST_F(RecordDataSetTest, ShowsExactlyOneRecordAndWritesOnlyWhileEditing) {
    CreateTable("Eins", {{"Nr", kxftInteger, 0, kxstAutoInc, true}, {"Name", kxftString, 20}});
    kxdb::TKXDBDatabase& db = Default().OpenDatabase(dir.path());
    kxdb::TKXDBCursor* c = OpenTable(db, "Eins");
    // Two plain record images stand in for the buffers an engine hands to a trigger. They must
    // stay alive and in place as long as the record is bound to them.
    std::vector<std::uint8_t> current(c->RecordSize()), old(c->RecordSize());
    c->InitRecord(current.data());
    std::int32_t nr = 7;
    c->SetFieldData(1, current.data(), &nr);
    c->SetFieldData(2, current.data(), "Neu");
    c->InitRecord(old.data());
    c->SetFieldData(2, old.data(), "Alt");

    components::TKXDBRecord record;
    // 12 is an arbitrary record number; the dataset reports it as RecNo although it holds a single
    // record.
    record.BindToRecord(c, 12, current.data(), old.data());
    TKXDBRecordDataSet& ds = record.DataSet();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.RecNo(), 12);
    EXPECT_FALSE(ds.FieldByName("Nr").Required());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Neu");
    ds.First();
    ds.Next();
    // With one record, a single Next reaches the end and a single Prior the beginning. The record
    // stays current in both cases, so its fields can still be read.
    EXPECT_TRUE(ds.Eof());
    ds.First();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Neu");

    // Browsing writes nothing; old values are read-only.
    ds.FieldByName("Name").SetAsString("Nix");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Neu");
    EXPECT_EQ(ds.FieldByName("Name").OldValue().AsString(), "Alt");

    // Only between BeginEdit and EndEdit do field writes reach the buffer.
    record.BeginEdit();
    EXPECT_TRUE(record.IsEditing());
    ds.FieldByName("Name").SetAsString("Gesetzt");
    record.EndEdit();
    EXPECT_FALSE(record.IsEditing());
    // The engine's buffer holds the value the handler wrote.
    char name[32] = {};
    bool isNull = true;
    // The value is read from the test's own buffer through the cursor, not through the dataset.
    // This shows that the write went into the bound memory and not into a private copy.
    c->GetTableFieldData(2, current.data(), name, isNull);
    EXPECT_STREQ(name, "Gesetzt");
    char oldName[32] = {};
    c->GetTableFieldData(2, old.data(), oldName, isNull);
    EXPECT_STREQ(oldName, "Alt");

    // A new binding brings other buffers.
    std::vector<std::uint8_t> second(c->RecordSize());
    c->InitRecord(second.data());
    c->SetFieldData(2, second.data(), "Zweiter");
    // The dataset stays open and its reference stays valid over the new binding; only the buffers
    // and the record number behind it change.
    record.BindToRecord(c, 13, second.data(), old.data());
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Zweiter");
    EXPECT_EQ(ds.RecNo(), 13);
    // The order runs from the inside out: the dataset works through the cursor, and the cursor
    // belongs to the database, so each is released before what it depends on.
    ds.Close();
    c->Destroy();
    Default().CloseDatabase(&db);
}

}  // namespace dataset_core_test
}  // namespace
