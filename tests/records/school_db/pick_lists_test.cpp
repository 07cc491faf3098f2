// The pick lists the data module fills from the pupil table, and its three
// absence helpers, on a small school written by the test.
#include "records/dm_data_fixture.h"

using kx::UiCallKind;
using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace pick_lists_test {

// Adds to the shared fixture one school of seven pupils whose rows differ in exactly what the list
// queries have to tell apart: a pupil who left, one still to come, missing values, and class names
// differing only in case.
class PickListTest : public kxtest::DataModuleFixture {
protected:
    // Today is 10 March 2024.
    std::vector<int> MakeFixtureSchool() {
        // After name and class come entry date, leaving date and grade, where 0 stands for no date
        // and -1 for no grade. The tests count on these rows, so a changed value here shifts the
        // expected lists below.
        return MakeSchool({
            {"Adler", "3b", Day(2020, 8, 1), 0, 3, {{"Linie", "L1"}, {"Arzt", "Dr. Hals"}, {"Schulform", "GS"}}},
            {"Berg", "3a", Day(2020, 8, 1), 0, 3, {{"Linie", "L2"}, {"Religion", "RK"}}},
            {"Christ", "3A", Day(2021, 8, 1), 0, 10, {{"Haltestelle", "Markt"}, {"Staat", "D"}}},
            // Left last summer: his class is no longer offered, his other values are.
            {"Dorn", "9x", Day(2015, 8, 1), Day(2023, 7, 31), 9,
             {{"Linie", "L9"}, {"Arzt", "Dr. Knie"}, {"Abgangschule", "Realschule"}}},
            // Left through an import.
            {"Eck", "<AB>", Day(2019, 8, 1), 0, 0, {{"Krankenkasse", "AOK"}}},
            // Without class, without grade, without entry date.
            {"Fink", "", 0, 0, -1, {{"Betreuungsgruppe", "OGS"}}},
            // Enters next school year.
            {"Gans", "1a", Day(2024, 8, 1), 0, 1, {{"Zugangschule", "Kita Sonne"}, {"Klassenlehrer", "Frau Rot"}}},
        });
    }
};

TEST_F(PickListTest, TheClassListHoldsTheClassesOfThePupilsPresentToday) {
    MakeFixtureSchool();
    ASSERT_TRUE(Open());  // opening loads it
    // Grouped exactly, ordered as the engine orders "3A" and "3a".
    ASSERT_EQ(kx::KlassenList.size(), 3);
    // contains() compares case-sensitively, so both spellings must be entries of their own. Which
    // of the two comes first is left to the engine; only "3b" has a fixed place, at the end.
    EXPECT_TRUE(kx::KlassenList.contains("3a"));
    EXPECT_TRUE(kx::KlassenList.contains("3A"));
    EXPECT_EQ(kx::KlassenList.back(), "3b");
    // Each name is missing for its own reason: Dorn left in July 2023, Eck has the import's marker
    // as class, Fink has no class, and Gans enters on 1 August 2024, after the fixture's today.
    for (const char* absent : {"9x", "<AB>", "", "1a"}) EXPECT_FALSE(kx::KlassenList.contains(absent)) << absent;
    // Today counts, not the reference date of the statistics.
    kx::ReferenceDate = Day(2024, 9, 1);
    dm->LoadKlassenList();
    EXPECT_FALSE(kx::KlassenList.contains("1a"));
    // Moving the clock past Gans's entry date is what brings "1a" in; the same September date in
    // ReferenceDate changed nothing. The list is a snapshot, so it has to be loaded again after
    // the clock moves.
    clock.Set(Day(2024, 9, 1));
    dm->LoadKlassenList();
    EXPECT_TRUE(kx::KlassenList.contains("1a"));
}

TEST_F(PickListTest, TheOtherListsTakeEveryPupilAndLeaveEmptyValuesOut) {
    MakeFixtureSchool();
    ASSERT_TRUE(Open());
    // Only six lists are loaded by hand. The bus line, doctor, stop, care group, leaving school
    // and health insurance lists are compared without a call here, so they must already be filled
    // once Open() returns.
    dm->LoadStufenList();
    dm->LoadSchulformList();
    dm->LoadKlassenlehrerList();
    dm->LoadZugangschulenList();
    dm->LoadReligionenList();
    dm->LoadStaatenList();
    struct Case {
        const char* name;
        const QStringList& list;
        QStringList expected;
    };
    // Dorn's L9, Dr. Knie and Realschule are expected although he has left, so these lists do not
    // filter by date. The grades 3, 3, 10, 9, 0, -1 and 1 shrink to four values; sorted as text,
    // 10 would stand before 3.
    const Case cases[] = {
        {"Linien", kx::LinienList, {"L1", "L2", "L9"}},
        {"Aerzte", kx::AerzteList, {"Dr. Hals", "Dr. Knie"}},
        {"Haltestellen", kx::HaltestellenList, {"Markt"}},
        {"Betreuungsgruppen", kx::BetreuungsgruppenList, {"OGS"}},
        {"Abgangschulen", kx::AbgangschulenList, {"Realschule"}},
        {"Krankenkassen", kx::KrankenkassenList, {"AOK"}},
        {"Schulformen", kx::SchulformList, {"GS"}},
        {"Klassenlehrer", kx::KlassenlehrerList, {"Frau Rot"}},
        {"Zugangschulen", kx::ZugangschulenList, {"Kita Sonne"}},
        {"Religionen", kx::ReligionenList, {"RK"}},
        {"Staaten", kx::StaatenList, {"D"}},
        // Grades above 0 only, as numbers, in numeric order.
        {"Stufen", kx::StufenList, {"1", "3", "9", "10"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.list, c.expected) << c.name;
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(PickListTest, DatesAreListedNewestFirstEachOnceInTheDisplayFormat) {
    MakeFixtureSchool();
    ASSERT_TRUE(Open());
    dm->LoadZugangdatumList();
    dm->LoadAbgangdatumList();
    // Seven pupils give five dates: Adler and Berg share 1 August 2020, and Fink has none. Gans's
    // future date is listed too, so today plays no part here.
    EXPECT_EQ(kx::ZugangdatumList,
              QStringList({"01.08.2024", "01.08.2021", "01.08.2020", "01.08.2019", "01.08.2015"}));
    EXPECT_EQ(kx::AbgangdatumList, QStringList({"31.07.2023"}));
}

TEST_F(PickListTest, ASchoolWithoutPupilsGivesEmptyListsAndNoMessage) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    // A leftover entry shows that a loader empties its list even when the query finds no pupil,
    // rather than only adding to it.
    kx::KlassenList = {"alt"};
    // Pairs each loader, as a pointer to member function, with the global list it must leave
    // empty. A new pick list needs a row here to be covered.
    const std::vector<std::pair<void (kx::TdmData::*)(), const QStringList*>> loaders = {
        {&kx::TdmData::LoadKlassenList, &kx::KlassenList},
        {&kx::TdmData::LoadStufenList, &kx::StufenList},
        {&kx::TdmData::LoadSchulformList, &kx::SchulformList},
        {&kx::TdmData::LoadHaltestellenList, &kx::HaltestellenList},
        {&kx::TdmData::LoadLinienList, &kx::LinienList},
        {&kx::TdmData::LoadBetreuungsgruppenList, &kx::BetreuungsgruppenList},
        {&kx::TdmData::LoadKlassenlehrerList, &kx::KlassenlehrerList},
        {&kx::TdmData::LoadZugangschulenList, &kx::ZugangschulenList},
        {&kx::TdmData::LoadAbgangschulenList, &kx::AbgangschulenList},
        {&kx::TdmData::LoadReligionenList, &kx::ReligionenList},
        {&kx::TdmData::LoadStaatenList, &kx::StaatenList},
        {&kx::TdmData::LoadKrankenkassenList, &kx::KrankenkassenList},
        {&kx::TdmData::LoadAerzteList, &kx::AerzteList},
        {&kx::TdmData::LoadZugangdatumList, &kx::ZugangdatumList},
        {&kx::TdmData::LoadAbgangdatumList, &kx::AbgangdatumList},
    };
    for (const auto& [load, list] : loaders) {
        (dm.get()->*load)();
        EXPECT_TRUE(list->isEmpty());
    }
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(PickListTest, AnUnreadablePupilTableShowsFehler301AndLeavesTheListEmpty) {
    MakeFixtureSchool();
    ASSERT_TRUE(Open());
    // Guards the check further down: an empty list after the failed load proves something only if
    // the list had entries before.
    ASSERT_FALSE(kx::LinienList.isEmpty());
    // The pupil table goes away under the open school's query.
    dm->Qy.Close();
    dm->Qy.SetDatabaseName(SchoolPath(QStringLiteral("Fehlt")));
    // The answers are used up in this order, so LoadLinienList must run before LoadKlassenList:
    // the first reports the pupil data, the second the class data. No pending answer at the end
    // means that both messages came up.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler 301: Schülerdaten können nicht gelesen werden"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Fehler 301: Klassendaten können nicht gelesen werden"));
    dm->LoadLinienList();
    EXPECT_TRUE(kx::LinienList.isEmpty());
    dm->LoadKlassenList();
    EXPECT_TRUE(kx::KlassenList.isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(PickListTest, TheMemoryTablesAreDroppedAfterUse) {
    MakeFixtureSchool();
    ASSERT_TRUE(Open());
    dm->LoadKlassenList();
    dm->LoadAerzteList();
    kxdb::TKXDBQuery q;
    q.SetSessionName("Session_1");
    q.SetDatabaseName("Data");
    for (const char* table : {"\"\\Memory\\Klassen\"", "\"\\Memory\\TMP\""}) {
        // Both loaders have finished by now. Opening a query on a table that no longer exists
        // throws, so the exception is the sign that the temporary table is gone.
        q.SetSQL(std::string("SELECT * FROM ") + table);
        EXPECT_ANY_THROW(q.Open()) << table;
        q.Close();
    }
}

// ---- absences ------------------------------------------------------------------------------------

class AbsenceHelperTest : public kxtest::DataModuleFixture {};

TEST_F(AbsenceHelperTest, DeletingOneEntryOrAllOfAPupilLeavesTheOthers) {
    const auto ids = MakeSchool({{"Adler", "3a", Day(2020, 8, 1)}, {"Berg", "3a", Day(2020, 8, 1)}});
    AddAbsence(ids[0], Day(2024, 1, 8));
    AddAbsence(ids[0], Day(2024, 1, 9));
    AddAbsence(ids[1], Day(2024, 1, 10));
    ASSERT_TRUE(Open());
    int sounds = 0;
    dm->SignalSound = [&] { ++sounds; };

    const auto before = Column("fehlzeiten", "ID");
    ASSERT_EQ(before.size(), 3u);
    // before[1] is Adler's entry of 9 January. His other entry must stay, which leaves something
    // for DeletePupilAbsences to remove next, while Berg's entry outlasts both calls.
    EXPECT_TRUE(dm->DeleteAbsence(std::stoi(before[1])));
    EXPECT_EQ(Column("fehlzeiten", "ID"), (std::vector<std::string>{before[0], before[2]}));

    // The 1 does not tell success from failure: the next test expects the same value when the
    // deletion fails. Here the remaining column and the absence of messages show that it worked.
    EXPECT_EQ(dm->DeletePupilAbsences(ids[0]), 1);
    EXPECT_EQ(Column("fehlzeiten", "SchuelerID"), std::vector<std::string>{std::to_string(ids[1])});
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(ui.Calls().empty());
}

// The message names the pupil whose absences stay and what to do.
TEST_F(AbsenceHelperTest, AFailedDeletionOfAPupilsEntriesNamesThePupilAndTheRepair) {
    // No pupil 7 exists in this empty school. The deletion fails because the query points to a
    // folder without tables, and the number only has to turn up in the message.
    MakeSchool({});
    ASSERT_TRUE(Open());
    dm->Qy.Close();
    dm->Qy.SetDatabaseName(SchoolPath(QStringLiteral("Fehlt")));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Fehlzeiten des Schülers Nr. 7 konnten nicht gelöscht werden"));
    EXPECT_EQ(dm->DeletePupilAbsences(7), 1);
    ASSERT_EQ(ui.CallsOf(UiCallKind::MessageBox).size(), 1u);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox)[0].text.contains(QStringLiteral("Reparaturfunktion")));
}

// The whole code is compared, not its first letter: "KU" comes back unchanged, as do the unknown
// "P" and the empty code. Only K, U and S in either case are turned into words.
TEST(AbsenceReasonText, CodesAreReadWithoutRegardToCase) {
    const std::pair<const char*, const char*> cases[] = {{"K", "krank"},     {"k", "krank"},     {"U", "beurlaubt"},
                                                         {"u", "beurlaubt"}, {"S", "sonstiges"}, {"s", "sonstiges"},
                                                         {"P", "P"},         {"", ""},           {"KU", "KU"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(kx::TdmData::AbsenceReasonText(code), text) << code;
}

}  // namespace pick_lists_test
}  // namespace
