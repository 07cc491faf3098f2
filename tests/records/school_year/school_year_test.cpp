// The change of the school year: the proposal of the promotion grid, the
// promotion run with its leaving pass (each pupil moved at most once, all or
// nothing), the career table and the deletion of old data.
#include <QBuffer>
#include <stdexcept>

#include "core/domain/laufbahn.h"
#include "core/domain/qvschule.h"
#include "records/school_year/school_year.h"
#include "records/dm_data_fixture.h"

using kx::UiCallKind;
using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace school_year_test {

// Tests the promotion, career and deletion logic without its dialogs, by setting the public fields
// of TSchoolYearChange and TOldDataDeletion and calling their methods directly. A test creates
// pupils, sets flags, opens the school, fills and ticks the rows, queues the answers and then
// runs. Results are read back from the tables by pupil ID. The helpers here edit and decode stored
// values independently of the code under test, and QVSchule and ReferenceDate are globals that the
// tests set for themselves.
class SchoolYearTest : public kxtest::DataModuleFixture {
protected:
    // Sets a Boolean column of one pupil through the test's own session.
    void SetFlag(int id, const std::string& column, bool value) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            // The table is walked until the ID matches, and only that one record is edited and
            // posted.
            if (t.FieldByName("ID").AsInteger() != id) continue;
            t.Edit();
            t.FieldByName(column).SetAsBoolean(value);
            t.Post();
            return;
        }
        // FAIL returns from this helper only, so the calling test goes on with the flag unset but
        // is already marked as failed.
        FAIL() << "no pupil " << id;
    }
    // Column values by pupil ID.
    std::map<int, std::string> ById(const std::string& column, const std::string& table = "schueler",
                                    const std::string& key = "ID") {
        // Keys and values are read separately and paired by position, which relies on both reads
        // returning the rows in the same order. The key must be numeric, and if it occurs twice
        // the later row wins.
        const std::vector<std::string> ids = Column(table, key);
        const std::vector<std::string> values = Column(table, column);
        std::map<int, std::string> out;
        for (std::size_t i = 0; i < ids.size(); ++i) out[std::stoi(ids[i])] = values[i];
        return out;
    }
    // Decodes the career stored for one pupil through the same stream format the program uses. An
    // ID that does not exist yields empty bytes here, because operator[] on the temporary map
    // inserts an empty string.
    std::vector<kx::TSchullaufbahndaten> Career(int id) {
        const std::string bytes = ById("Laufbahn")[id];
        // The length is passed along because the binary data may contain zero bytes. QBuffer works
        // on this array without owning it, so data must live as long as the buffer.
        QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer in(&data);
        in.open(QIODevice::ReadOnly);
        kx::TSchullaufbahn career;
        career.LoadFromStream(in);
        std::vector<kx::TSchullaufbahndaten> out;
        for (int i = 0; i < career.Count(); ++i) out.push_back(career.Item(i));
        return out;
    }
    // Both flags are overwritten, so ticking a row for AB alone also clears an earlier VS. Only
    // the first row with this class is changed, and a missing row fails the test without stopping
    // it.
    void Tick(kx::TSchoolYearChange& change, const QString& klasse, bool vs, bool ab) {
        for (kx::TPromotionRow& row : change.Rows) {
            if (row.AltKlasse != klasse) continue;
            row.VS = vs;
            row.AB = ab;
            return;
        }
        ADD_FAILURE() << "no row " << klasse.toStdString();
    }
};

const double kEntered = Day(2020, 8, 1);

// ---- grades and the proposal -------------------------------------------------------------

TEST(GradeOfClassNameTest, ReadsTheLeadingDigits) {
    // Only digits at the very start count: "Kl3" gives 0 although it contains a 3, and "05c" gives
    // 5.
    const std::vector<std::pair<QString, int>> cases = {
        {"10b", 10}, {"4a", 4}, {"Kl3", 0}, {"13", 13}, {"05c", 5}, {"0a", 0}, {"", 0}, {"3", 3}};
    for (const auto& [name, grade] : cases) EXPECT_EQ(kx::GradeOfClassName(name), grade) << name.toStdString();
}

TEST_F(SchoolYearTest, ProposalMovesEachClassUpOneGradeInNumericOrderAndEndsWithTheMarkedRow) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.FillRows({"10b", "13", "3a", "Kl3", "9a"}, {"GS", "HS"});
    std::vector<std::vector<QString>> got;
    for (const kx::TPromotionRow& r : change.Rows) got.push_back({r.AltKlasse, r.NeuKlasse, r.Stufe, r.Schulform});
    // Rows are ordered by the new grade as a number. "13" has no next grade and comes first, "Kl3"
    // counts as grade 0 and so gets grade 1 but no new name, and "10b" with 11 follows "9a" with
    // 10. The first form of the list is proposed because there are no pupils to take one from.
    const std::vector<std::vector<QString>> expected = {{"13", "", "", ""},        {"Kl3", "", "1", "GS"},
                                                        {"3a", "4a", "4", "GS"},   {"9a", "10a", "10", "GS"},
                                                        {"10b", "11b", "11", "GS"}, {"<M>", "", "", ""}};
    EXPECT_EQ(got, expected);
    // Nothing is ticked in advance, so a run does only what the user has chosen.
    for (const kx::TPromotionRow& r : change.Rows) EXPECT_FALSE(r.VS || r.AB);
}

TEST(LeavingGradeTest, APrimarySchoolEndsWithItsHighestPrimaryGradeAnyOtherWith13) {
    struct Case {
        QStringList forms;
        int stufeBis;
        int leaving;
    };
    // Only a school whose forms are all "GS" can end before 13: the doubled "GS" still counts as
    // primary, while "GS" with "HS" does not. Without any form the upper grade 4 is ignored as
    // well.
    const Case cases[] = {
        {{"GS"}, 4, 4},         {{"GS"}, 6, 6},   // Berlin, Brandenburg
        {{"GS"}, 10, 13},       {{"GS"}, 0, 13},  // the default range, none: not said
        {{"GS", "GS"}, 4, 4},   {{"GS", "HS"}, 4, 13},
        {{"RS"}, 10, 13},       {{}, 4, 13},
    };
    for (const Case& c : cases) {
        kx::TQVSchule schule;
        schule.Schulformen = c.forms;
        schule.StufeBis = c.stufeBis;
        EXPECT_EQ(kx::LeavingGrade(schule), c.leaving) << c.forms.join(",").toStdString() << " " << c.stufeBis;
    }
}

TEST_F(SchoolYearTest, AtAPrimarySchoolItsLastGradeGetsNoNextClass) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    kx::TQVSchule& schule = kx::QVSchule();
    // QVSchule is shared by the whole program, so the values are saved here and put back as soon
    // as the rows have been filled, before any check can fail.
    const QStringList forms = schule.Schulformen;
    const int stufeBis = schule.StufeBis;
    schule.Schulformen = {QStringLiteral("GS")};
    schule.StufeBis = 4;
    kx::TSchoolYearChange change(*dm);
    change.FillRows({"1a", "3a", "4a", "4b"}, {"GS"});
    schule.Schulformen = forms;
    schule.StufeBis = stufeBis;
    std::vector<std::vector<QString>> got;
    for (const kx::TPromotionRow& r : change.Rows) got.push_back({r.AltKlasse, r.NeuKlasse, r.Stufe, r.Schulform});
    // With 4 as the leaving grade, 4a and 4b get no class, grade or form. Their empty grade sorts
    // them before 1a, which moves to grade 2.
    const std::vector<std::vector<QString>> expected = {{"4a", "", "", ""},      {"4b", "", "", ""},
                                                        {"1a", "2a", "2", "GS"}, {"3a", "4a", "4", "GS"},
                                                        {"<M>", "", "", ""}};
    EXPECT_EQ(got, expected);
}

TEST_F(SchoolYearTest, ProposalKeepsTheSchoolFormThePresentPupilsOfEachClassHaveNow) {
    const double left = Day(2024, 7, 1);
    MakeSchool({{"A1", "1a", kEntered, 0, 1, {{"Schulform", "GS"}}},
                {"A2", "1a", kEntered, 0, 1, {{"Schulform", "GS"}}},
                // the most frequent form wins
                {"B1", "5a", kEntered, 0, 5, {{"Schulform", "HS"}}},
                {"B2", "5a", kEntered, 0, 5, {{"Schulform", "RS"}}},
                {"B3", "5a", kEntered, 0, 5, {{"Schulform", "RS"}}},
                // leavers do not count; a class of leavers only gets the list's first form
                {"C1", "6a", kEntered, left, 6, {{"Schulform", "GY"}}},
                {"C2", "7a", kEntered, left, 7, {{"Schulform", "GY"}}},
                {"C3", "7a", kEntered, 0, 7, {{"Schulform", "HS"}}},
                // no form stored
                {"D1", "8a", kEntered, 0, 8}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    // The list offers neither "RS" nor "GY", so a form taken from the pupils can be told from one
    // taken from the list.
    change.FillRows({"1a", "5a", "6a", "7a", "8a", "9a"}, {"FÖS", "GS", "HS"});
    std::map<QString, QString> got;
    for (const kx::TPromotionRow& r : change.Rows) got[r.AltKlasse] = r.Schulform;
    // 5a has one "HS" against two "RS" and keeps "RS", though the list lacks it. 7a follows its
    // one present pupil. 6a has only a leaver, 8a no stored form and 9a no pupils, so all three
    // fall back to the first entry.
    const std::map<QString, QString> expected = {{"1a", "GS"},  {"5a", "RS"},  {"6a", "FÖS"}, {"7a", "HS"},
                                                 {"8a", "FÖS"}, {"9a", "FÖS"}, {"<M>", ""}};
    EXPECT_EQ(got, expected);
}

// ---- the promotion run --------------------------------------------------------------------

TEST_F(SchoolYearTest, PromotingThreeToTenMovesEveryPupilExactlyOnce) {
    std::vector<FixturePupil> pupils;
    // Two pupils in each of the eight classes, so that every class but the lowest is both left and
    // entered during the same run.
    for (int g = 3; g <= 10; ++g) {
        const std::string k = std::to_string(g) + "a";
        pupils.push_back({"P" + k, k, kEntered, 0, g});
        pupils.push_back({"Q" + k, k, kEntered, 0, g});
    }
    const std::vector<int> ids = MakeSchool(pupils);
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    // In the order of a text sort; the run must not rely on it.
    change.FillRows({"10a", "3a", "4a", "5a", "6a", "7a", "8a", "9a"}, {"RS"});
    // The marked row stands for flagged pupils and not for a class, so it stays unticked here.
    for (kx::TPromotionRow& row : change.Rows)
        if (row.AltKlasse != kx::kMarkedPupilsRow) row.VS = true;
    ui.AnswerConfirm(true, QStringLiteral("Versetzung (VS) bzw. Abgang (AB)"));
    ASSERT_TRUE(change.RunPromotion());

    const auto klasse = ById("Klasse");
    const auto stufe = ById("Stufe");
    const auto form = ById("Schulform");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int g = pupils[i].stufe;
        // A pupil starting in 3a must be in 4a. Had the run picked up new arrivals again, he would
        // have been carried on through the higher classes.
        EXPECT_EQ(klasse.at(ids[i]), std::to_string(g + 1) + "a") << pupils[i].name;
        EXPECT_EQ(stufe.at(ids[i]), std::to_string(g + 1)) << pupils[i].name;
        EXPECT_EQ(form.at(ids[i]), "RS") << pupils[i].name;
    }
    EXPECT_TRUE(change.Log.contains(QStringLiteral("Klasse 8a  versetzt nach  9a / 9 / RS")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(SchoolYearTest, TypedGradesOutOfOrderStillMoveEachPupilOnce) {
    const std::vector<int> ids = MakeSchool({{"Drei", "3a", kEntered, 0, 3}, {"Vier", "4a", kEntered, 0, 4}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    // 3a is walked first (higher typed grade), then 4a: a run by class name
    // would take the pupil of 3a along to 5a.
    change.Rows = {{"3a", "4a", "9", "GS", true, false}, {"4a", "5a", "x", "GS", true, false}};
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.RunPromotion());
    const auto klasse = ById("Klasse");
    EXPECT_EQ(klasse.at(ids[0]), "4a");
    // Vier moves on to 5a, while Drei, who arrived in 4a before that row was handled, stays there.
    EXPECT_EQ(klasse.at(ids[1]), "5a");
    EXPECT_EQ(ById("Stufe").at(ids[1]), "0");  // "x" is read as no number
}

TEST_F(SchoolYearTest, NVPupilsLeaversAndLaterEntrantsAreNeitherPromotedNorGivenALeavingDate) {
    const std::vector<int> ids = MakeSchool({{"Normal", "5a", kEntered, 0, 5},
                                             {"Sitzen", "5a", kEntered, 0, 5},
                                             {"Weg", "5a", kEntered, Day(2023, 12, 1), 5},
                                             {"Spaeter", "5a", Day(2024, 8, 1), 0, 5},
                                             {"Normal6", "6a", kEntered, 0, 6},
                                             {"Sitzen6", "6a", kEntered, 0, 6},
                                             {"Spaeter6", "6a", Day(2024, 8, 1), 0, 6}});
    SetFlag(ids[1], "NV", true);
    SetFlag(ids[5], "NV", true);
    // Stored explicitly as false, while Normal6 has no value set at all. Neither may be held back
    // by the NV rule.
    SetFlag(ids[0], "NV", false);
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.AbgangDatum = Day(2024, 7, 31);
    change.FillRows({"5a", "6a"}, {"GS"});
    Tick(change, "5a", true, false);
    Tick(change, "6a", false, true);
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.RunPromotion());

    const auto klasse = ById("Klasse");
    const auto abgang = ById("Abgangdatum");
    // Only Normal changes class. Normal6 leaves and keeps 6a, since a leaving date does not alter
    // the class, and the others are passed over.
    const std::vector<std::string> expectedKlasse = {"6a", "5a", "5a", "5a", "6a", "6a", "6a"};
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(klasse.at(ids[i]), expectedKlasse[i]) << i;
    EXPECT_FALSE(abgang.at(ids[4]).empty());  // the one 6a pupil who leaves
    for (const std::size_t i : {0u, 1u, 3u, 5u, 6u}) EXPECT_TRUE(abgang.at(ids[i]).empty()) << i;
    EXPECT_EQ(Column("schueler", "Abgangdatum")[2], ById("Abgangdatum").at(ids[2]));
    EXPECT_NE(abgang.at(ids[2]), abgang.at(ids[4]));  // the earlier leaver keeps her date
}

TEST_F(SchoolYearTest, APupilWithoutEntryDateMovesWithHisClassAndGetsHisCareerEntry) {
    const std::vector<int> ids =
        MakeSchool({{"Mit", "3a", kEntered, 0, 3}, {"Ohne", "3a", 0, 0, 3}, {"OhneAbgang", "4a", 0, 0, 4}});
    ASSERT_TRUE(Open());
    // OhneAbgang is the only pupil in 4a, so the class appears in this list only if pupils without
    // an entry date count as present.
    EXPECT_EQ(kx::KlassenList, QStringList({"3a", "4a"}));
    kx::TSchoolYearChange change(*dm);
    change.Schuljahr = QStringLiteral("2024/2025");
    ui.AnswerConfirm(true, QStringLiteral("Aktualisierung"));
    // The career is updated before the promotion, while the pupils are still in the classes of the
    // year being recorded.
    ASSERT_TRUE(change.UpdateCareerTable());
    for (const int id : ids) EXPECT_EQ(Career(id).size(), 1u) << id;

    change.AbgangDatum = Day(2024, 7, 31);
    change.FillRows(kx::KlassenList, {"GS"});
    Tick(change, "3a", true, false);
    Tick(change, "4a", false, true);
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.RunPromotion());
    const auto klasse = ById("Klasse");
    EXPECT_EQ(klasse.at(ids[0]), "4a");
    // The missing entry date must not leave him behind in 3a when the rest of the class moves.
    EXPECT_EQ(klasse.at(ids[1]), "4a");
    EXPECT_EQ(ById("Stufe").at(ids[1]), "4");
    EXPECT_FALSE(ById("Abgangdatum").at(ids[2]).empty());
    EXPECT_EQ(klasse.at(ids[2]), "4a");
}

TEST_F(SchoolYearTest, AClassTickedForBothOnlyLeavesWithItsGradeAsLeavingGrade) {
    const std::vector<int> ids = MakeSchool({{"Zehn", "10a", kEntered, 0, 10}, {"Neun", "9a", kEntered, 0, 9}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.AbgangDatum = Day(2024, 7, 31);
    change.FillRows({"9a", "10a"}, {"HS"});
    // The row has a proposal of 11a and grade 11, but with both boxes ticked the leaving takes
    // precedence and the proposal is not used.
    Tick(change, "10a", true, true);
    Tick(change, "9a", true, false);
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.RunPromotion());
    EXPECT_EQ(ById("Klasse").at(ids[0]), "10a");
    // The leaving grade is the pupil's present grade 10, not the 11 proposed for the next year.
    EXPECT_EQ(ById("AbgangStufe").at(ids[0]), "10");
    EXPECT_FALSE(ById("Abgangdatum").at(ids[0]).empty());
    // 9a moves into the name of the class that left, its pupil is not given a leaving date.
    EXPECT_EQ(ById("Klasse").at(ids[1]), "10a");
    EXPECT_TRUE(ById("Abgangdatum").at(ids[1]).empty());
    EXPECT_TRUE(change.Log.contains(QStringLiteral("Klasse 10a  Abgang am 31.07.2024")));
}

TEST_F(SchoolYearTest, TheMarkedRowWithABGivesEveryMarkedPresentPupilTheLeavingDateOnce) {
    const std::vector<int> ids = MakeSchool({{"Markiert", "4a", kEntered, 0, 4},
                                             {"Frei", "4a", kEntered, 0, 4},
                                             {"MarkiertWeg", "2b", kEntered, Day(2023, 1, 31), 2},
                                             {"Markiert2", "7c", kEntered, 0, 7}});
    SetFlag(ids[0], "M0", true);
    SetFlag(ids[2], "M0", true);
    SetFlag(ids[3], "M0", true);
    ASSERT_TRUE(Open());
    // Taken before the run, so that the date MarkiertWeg already has can be compared afterwards.
    const auto before = ById("Abgangdatum");
    kx::TSchoolYearChange change(*dm);
    change.AbgangDatum = Day(2024, 7, 31);
    change.FillRows({"4a"}, {"GS"});
    // Markiert is covered by two rows, by his class for promotion and by his mark for leaving. The
    // run has to settle this so that only one of them takes effect.
    Tick(change, "4a", true, false);
    Tick(change, "<M>", false, true);
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.RunPromotion());
    const auto klasse = ById("Klasse");
    const auto abgang = ById("Abgangdatum");
    EXPECT_FALSE(abgang.at(ids[0]).empty());
    EXPECT_EQ(klasse.at(ids[0]), "4a");  // left, so not promoted as well
    EXPECT_TRUE(abgang.at(ids[1]).empty());
    EXPECT_EQ(klasse.at(ids[1]), "5a");
    EXPECT_EQ(abgang.at(ids[2]), before.at(ids[2]));
    // 7c has no row in the grid, so Markiert2 is reached through the mark alone and gets the same
    // date as Markiert.
    EXPECT_EQ(abgang.at(ids[3]), abgang.at(ids[0]));
    EXPECT_EQ(klasse.at(ids[3]), "7c");
}

TEST_F(SchoolYearTest, AFailureMidwayLeavesEveryClassAsItWas) {
    std::vector<FixturePupil> pupils;
    for (int g = 3; g <= 6; ++g) pupils.push_back({"P" + std::to_string(g), std::to_string(g) + "a", kEntered, 0, g});
    MakeSchool(pupils);
    ASSERT_TRUE(Open());
    const auto klasseBefore = ById("Klasse");
    const auto abgangBefore = ById("Abgangdatum");
    kx::TSchoolYearChange change(*dm);
    change.FillRows({"3a", "4a", "5a", "6a"}, {"GS"});
    // This ticks the marked row too. The Tick that follows turns 6a from promotion to leaving, so
    // the run contains both kinds of change.
    for (kx::TPromotionRow& row : change.Rows) row.VS = true;
    Tick(change, "6a", false, true);
    int changes = 0;
    change.BeforeChange = [&changes] {
        // The first two changes go through and the third fails, so there is work already done that
        // must be rolled back.
        if (++changes == 3) throw std::runtime_error("Schreibfehler");
    };
    ui.AnswerConfirm(true).AnswerMessage(kx::mrOk, QStringLiteral("Schreibfehler"));
    // The exception does not reach the caller: its text is shown as a message and the run reports
    // false.
    EXPECT_FALSE(change.RunPromotion());
    // The count stops at the failing call, so no further change was attempted after it.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(ById("Klasse"), klasseBefore);
    EXPECT_EQ(ById("Abgangdatum"), abgangBefore);
    // An open transaction would make later work part of the failed run, so the rollback must also
    // end it.
    EXPECT_FALSE(dm->DataBase.InTransaction());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(SchoolYearTest, NoAnswerChangesNothing) {
    const std::vector<int> ids = MakeSchool({{"Drei", "3a", kEntered, 0, 3}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.FillRows({"3a"}, {"GS"});
    Tick(change, "3a", true, true);
    // Both boxes are ticked, so a run that ignored the answer would show up in the leaving date at
    // least.
    ui.AnswerConfirm(false);
    EXPECT_FALSE(change.RunPromotion());
    EXPECT_EQ(ById("Klasse").at(ids[0]), "3a");
    EXPECT_TRUE(ById("Abgangdatum").at(ids[0]).empty());
}

TEST_F(SchoolYearTest, PromoteClassAndMarkClassLeftTakeClassNamesAsValues) {
    const std::vector<int> ids = MakeSchool({{"Quote", "3'a", kEntered, 0, 3}, {"Other", "3b", kEntered, 0, 3}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    // The quote in either name would end a text literal if it were pasted into a statement. Passed
    // as values, the old name matches exactly one class and the new one is stored character by
    // character. The methods are called directly, so no question is queued.
    change.PromoteClass("3'a", "4') OR (1=1", "GS", 4);
    EXPECT_EQ(ById("Klasse").at(ids[0]), "4') OR (1=1");
    EXPECT_EQ(ById("Klasse").at(ids[1]), "3b");
    change.MarkClassLeft("3b", Day(2024, 7, 31));
    EXPECT_FALSE(ById("Abgangdatum").at(ids[1]).empty());
    EXPECT_TRUE(ById("Abgangdatum").at(ids[0]).empty());
}

// ---- career table -------------------------------------------------------------------------

TEST_F(SchoolYearTest, CareerUpdateRunTwiceKeepsOneEntryPerYear) {
    const std::vector<int> ids = MakeSchool(
        {{"Anna", "3a", kEntered, 0, 3, {{"Schulform", "GS"}, {"Fremdsprachen", "EN"}}},
         {"Gegangen", "3a", kEntered, Day(2023, 7, 31), 3}});
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.Schuljahr = QStringLiteral("2024/2025");
    change.Schulname = QStringLiteral("Grundschule Nord");
    // One answer for each of the two updates below.
    ui.AnswerConfirm(true, QStringLiteral("Aktualisierung")).AnswerConfirm(true);
    ASSERT_TRUE(change.UpdateCareerTable());
    // Same school year, different school name: the existing entry has to be replaced and not
    // joined by a second one.
    change.Schulname = QStringLiteral("Grundschule Süd");
    ASSERT_TRUE(change.UpdateCareerTable());

    const auto career = Career(ids[0]);
    ASSERT_EQ(career.size(), 1u);
    // The year is kept as a number, the first half of "2024/2025".
    EXPECT_EQ(career[0].Schuljahr, 2024);
    EXPECT_EQ(career[0].Stufe, 3);
    EXPECT_EQ(career[0].Klasse, "3a");
    EXPECT_EQ(career[0].Schulform, "GS");
    EXPECT_EQ(career[0].Fremdsprachen, "EN");
    EXPECT_EQ(career[0].Schule, QStringLiteral("Grundschule Süd"));
    EXPECT_TRUE(ById("Laufbahn").at(ids[1]).empty());  // not present: untouched

    change.Schuljahr = QStringLiteral("2025/2026");
    ui.AnswerConfirm(true);
    ASSERT_TRUE(change.UpdateCareerTable());
    const auto two = Career(ids[0]);
    // A new school year is added behind the existing entry, which stays in place.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].Schuljahr, 2025);
}

// A stored career of three years (2020 to 2022), as the program writes it.
std::string ThreeYearCareer() {
    kx::TSchullaufbahn career;
    for (int year : {2020, 2021, 2022}) {
        kx::TSchullaufbahndaten entry;
        entry.Schuljahr = year;
        // Grade and class follow from the year: 2020 gives 1 and "1a", 2022 gives 3 and "3a".
        entry.Stufe = year - 2019;
        entry.Klasse = QString::number(year - 2019) + QLatin1Char('a');
        career.Add(entry);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    career.SaveToStream(buffer);
    return out.toStdString();
}

TEST_F(SchoolYearTest, CareerUpdateLeavesDamagedAndForeignCareersAsTheyAreAndNamesThePupils) {
    const std::string whole = ThreeYearCareer();
    // One damaged byte: the type byte of the second entry's year (an int16
    // 2021 is 3, E5, 07) made unknown.
    std::string damaged = whole;
    const std::size_t at = damaged.find(std::string("\x03\xE5\x07", 3));
    // If the pattern were not found, the copy would stay whole and the test would check nothing,
    // so it stops here.
    ASSERT_NE(at, std::string::npos);
    damaged[at] = '\x7F';
    // Another program's signature of the same length.
    std::string foreign = whole;
    const std::size_t sig = foreign.find("KLADIX");
    ASSERT_NE(sig, std::string::npos);
    // The same length keeps everything behind the signature at its old offset, so the signature is
    // the only difference.
    foreign.replace(sig, 6, "FREMDE");

    const std::vector<int> ids = MakeSchool({{"Heil", "3a", kEntered, 0, 3, {{"Vorname", "Hanna"}}},
                                             {"Kaputt", "3a", kEntered, 0, 3, {{"Vorname", "Karl"}}},
                                             {"Fremd", "3b", kEntered, 0, 3, {{"Vorname", "Frieda"}}}});
    const std::vector<std::string> stored = {whole, damaged, foreign};
    // The raw bytes are written before the school is opened, each into the pupil with the same
    // position in ids.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        ASSERT_TRUE(t.Locate("ID", {kxplatform::TVariant(ids[i])}, {}));
        t.Edit();
        t.FieldByName("Laufbahn").SetAsString(stored[i]);
        t.Post();
    }
    ASSERT_TRUE(Open());
    kx::TSchoolYearChange change(*dm);
    change.Schuljahr = QStringLiteral("2023/2024");
    change.Schulname = QStringLiteral("Grundschule Nord");
    ui.AnswerConfirm(true, QStringLiteral("Aktualisierung"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Kaputt, Karl (3a)"));
    // Unreadable careers do not make the update fail. They are skipped and reported while the
    // remaining pupils are still processed.
    ASSERT_TRUE(change.UpdateCareerTable());

    EXPECT_EQ(change.UnreadCareers, QStringList({"Kaputt, Karl (3a)", "Fremd, Frieda (3b)"}));
    const auto messages = ui.CallsOf(UiCallKind::MessageBox);
    // One message names all affected pupils together, instead of one for each.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Fremd, Frieda (3b)")));
    // The two are byte for byte as before; the whole career got its year.
    const auto after = ById("Laufbahn");
    EXPECT_EQ(after.at(ids[1]), damaged);
    EXPECT_EQ(after.at(ids[2]), foreign);
    const auto career = Career(ids[0]);
    // The three stored years from 2020 to 2022 are kept, and 2023 is added behind them.
    ASSERT_EQ(career.size(), 4u);
    EXPECT_EQ(career[3].Schuljahr, 2023);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- deleting old data --------------------------------------------------------------------

TEST_F(SchoolYearTest, DeletingLeaversRemovesThemWithTheirAbsencesAndDocuments) {
    const std::vector<int> ids = MakeSchool({{"Bleibt", "4a", kEntered, 0, 4},
                                             {"AmStichtag", "4a", kEntered, Day(2024, 7, 31), 4},
                                             {"Frueher", "2a", kEntered, Day(2023, 7, 1), 2},
                                             {"Danach", "4a", kEntered, Day(2024, 8, 1), 4}});
    for (const int id : ids) {
        AddAbsence(id, Day(2024, 2, 1));
        AddDocument(id);
    }
    ASSERT_TRUE(Open());
    // Set after the school is opened. The question shows this date without leading zeros, as
    // 31.7.2024.
    kx::ReferenceDate = Day(2024, 7, 31);
    kx::TOldDataDeletion deletion(*dm);
    ui.AnswerConfirm(true, QStringLiteral("Abgangsdatum vor 31.7.2024"));
    ASSERT_TRUE(deletion.DeleteLeavers());
    // A leaving date equal to the reference date is deleted, so AmStichtag goes with Frueher.
    // Danach leaves one day later and stays, as does Bleibt, who has no leaving date.
    const std::vector<std::string> kept = {std::to_string(ids[0]), std::to_string(ids[3])};
    EXPECT_EQ(Column("schueler", "ID"), kept);
    // Every pupil got one absence and one document, so the surviving rows must belong to exactly
    // the pupils who were kept.
    EXPECT_EQ(Column("fehlzeiten", "SchuelerID"), kept);
    EXPECT_EQ(Column("dokumente", "SID"), kept);
}

TEST_F(SchoolYearTest, ReadOnlyDatabaseStopsEveryDeletionBeforeTheQuestion) {
    MakeSchool({{"Weg", "4a", kEntered, Day(2023, 7, 31), 4}});
    ASSERT_TRUE(Open());
    prog->ReadOnly = true;
    kx::TOldDataDeletion deletion(*dm);
    // With a column ticked, DeleteYearData has something to delete, so its false below is due to
    // the write protection.
    deletion.cbNV = true;
    const QString notice = QStringLiteral("Die Datenbank ist schreibgeschützt.");
    ui.AnswerMessage(kx::mrOk, notice).AnswerMessage(kx::mrOk, notice).AnswerMessage(kx::mrOk, notice)
        .AnswerMessage(kx::mrOk, notice);
    EXPECT_FALSE(deletion.DeleteLeavers());
    EXPECT_FALSE(deletion.DeleteAllDocuments());
    EXPECT_FALSE(deletion.DeleteAllAbsences());
    EXPECT_FALSE(deletion.DeleteYearData());
    EXPECT_EQ(Column("schueler", "Name").size(), 1u);
    // The protection is checked first, so the user is never asked about a deletion that cannot
    // take place.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Confirm).empty());
}

TEST_F(SchoolYearTest, YearDataClearsTheTickedColumnsAndForeignLanguagesOnlyWhenTicked) {
    const std::vector<int> ids = MakeSchool(
        {{"Anna", "4a", kEntered, 0, 4, {{"Fremdsprachen", "EN"}, {"PF", "KR"}, {"AG", "Chor"}}}});
    SetFlag(ids[0], "NV", true);
    ASSERT_TRUE(Open());
    kx::TOldDataDeletion deletion(*dm);
    deletion.cbNV = true;
    deletion.cbPFWPF = true;
    ui.AnswerConfirm(true, QStringLiteral("angekreuzten Daten"));
    ASSERT_TRUE(deletion.DeleteYearData());
    // The flag is emptied and not set to false, which is why the text is compared with empty.
    EXPECT_TRUE(ById("NV").at(ids[0]).empty());
    EXPECT_TRUE(ById("PF").at(ids[0]).empty());
    // The box for AG was not ticked, so its value survives next to the cleared columns.
    EXPECT_EQ(ById("AG").at(ids[0]), "Chor");
    EXPECT_EQ(ById("Fremdsprachen").at(ids[0]), "EN");

    // The two earlier boxes are still ticked, so the second run also passes over columns that are
    // already empty.
    deletion.cbFremdsprachen = true;
    ui.AnswerConfirm(true);
    ASSERT_TRUE(deletion.DeleteYearData());
    EXPECT_TRUE(ById("Fremdsprachen").at(ids[0]).empty());
}

TEST_F(SchoolYearTest, DeletingAllAbsencesAndDocumentsEmptiesTheirTables) {
    const std::vector<int> ids = MakeSchool({{"Anna", "4a", kEntered, 0, 4}});
    AddAbsence(ids[0], Day(2024, 2, 1));
    AddDocument(ids[0]);
    ASSERT_TRUE(Open());
    kx::TOldDataDeletion deletion(*dm);
    // The answers are taken in order, so the documents have to be deleted before the absences.
    ui.AnswerConfirm(true, QStringLiteral("Schülerakten")).AnswerConfirm(true, QStringLiteral("Fehlzeiten"));
    ASSERT_TRUE(deletion.DeleteAllDocuments());
    ASSERT_TRUE(deletion.DeleteAllAbsences());
    EXPECT_TRUE(Column("dokumente", "ID").empty());
    EXPECT_TRUE(Column("fehlzeiten", "ID").empty());
    // Emptying the dependent tables must leave the pupil herself in place.
    EXPECT_EQ(Column("schueler", "ID").size(), 1u);
}

}  // namespace school_year_test
}  // namespace
