// Entering absences (TfrmFehlzeiten) and their overview by class and for the
// school (TfrmUebersichtFehlzeiten), on a school written by the test with a
// fixed clock (10 March 2024) and a scripted user.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <optional>

#include "core/seams/main_commands.h"
#include "records/absences/absences.h"
#include "records/absences/frm_fehlzeiten.h"
#include "records/absences/frm_uebersicht_fehlzeiten.h"
#include "core/settings/qvoptions.h"
#include "records/dm_data_fixture.h"
#include "records/main_window/frm_main.h"

using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace fehlzeiten_test {

// Runs the absence entry dialog and the absence overview against a real school database and checks
// what is stored and what is shown. A shared fixture opens the school at a chosen pupil, writes
// absence rows directly and reads them back through tables of its own, apart from the forms under
// test. The entry tests fill the edits, save and compare the stored rows; the overview tests write
// rows first, then choose a period or class and read the grid and the total labels. Messages and
// dialogs are answered by a script that has to be set before the call that raises them.
struct Absence {
    int pupil;
    double day;
    double ftgE = 0, ftgUE = 0, fstE = 0, fstUE = 0, vspE = 0, vspUE = 0;
};

// Null and 0 are kept apart here, because a field left out of the insert must differ from a count
// entered as zero.
struct StoredRow {
    int pupil = 0;
    double day = 0;
    std::optional<double> values[6];  // FTG_E FTG_UE FST_E FST_UE VSP_E VSP_UE (null: none)
    std::string code;
};

class AbsenceFixture : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
    }

    // The school's reason list, as the office keeps it: in the school's
    // settings, from which opening the school loads it.
    void SetReasons(int pupilId) {
        // The list has to be stored before the school is closed and opened again below, since only
        // opening loads it. K and KR share a first letter on purpose of the later check on codes.
        ASSERT_TRUE(kx::QVOptions().ReplaceList(
            QStringLiteral("FEHLZEITEN"),
            {{QStringLiteral("K"), QStringLiteral("Krank")}, {QStringLiteral("KR"), QStringLiteral("Kur")},
             {QStringLiteral("U"), QStringLiteral("Urlaub")}}));
        // Reopening moves the current pupil, so the wanted one is looked up again by OpenAt.
        dm->CloseSchoolDatabase();
        OpenAt(pupilId);
    }

    // Writes the school and opens it with the pupil of the ID current.
    void OpenAt(int pupilId) {
        ASSERT_TRUE(Open());
        kxdb::TKXDBTable& t = dm->tbDaten;
        // Returning from inside the loop leaves the cursor on the pupil found, and the forms take
        // their current pupil from there. Running off the end is a fatal failure, but it ends just
        // this helper, so callers test HasFatalFailure before going on.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() == pupilId) return;
        FAIL() << "pupil " << pupilId << " not found";
    }

    // Stores all six counts, zeros included, so rows written here have no null counts, unlike
    // those saved by the dialog. No reason code is set. Counts omitted from an Absence are 0.
    void Write(const std::vector<Absence>& rows) {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        for (const Absence& a : rows) {
            t.Append();
            t.FieldByName("SchuelerID").SetAsInteger(a.pupil);
            t.FieldByName("Datum").SetAsDateTime(a.day);
            // Names and values are paired by position, so both arrays must keep the same order.
            const char* names[6] = {"FTG_E", "FTG_UE", "FST_E", "FST_UE", "VSP_E", "VSP_UE"};
            const double values[6] = {a.ftgE, a.ftgUE, a.fstE, a.fstUE, a.vspE, a.vspUE};
            for (int i = 0; i < 6; ++i) t.FieldByName(names[i]).SetAsFloat(values[i]);
            t.Post();
        }
    }

    // Returns the rows in the order the table delivers them, without sorting. Tests that look at
    // the last row for the newest entry rely on that order.
    std::vector<StoredRow> Stored() {
        kxdb::TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.Open();
        std::vector<StoredRow> out;
        const char* names[6] = {"FTG_E", "FTG_UE", "FST_E", "FST_UE", "VSP_E", "VSP_UE"};
        for (t.First(); !t.Eof(); t.Next()) {
            StoredRow r;
            r.pupil = t.FieldByName("SchuelerID").AsInteger();
            // Read as a number so that it can be compared directly with the double from Day.
            r.day = t.FieldByName("Datum").AsFloat();
            for (int i = 0; i < 6; ++i)
                if (!t.FieldByName(names[i]).IsNull()) r.values[i] = t.FieldByName(names[i]).AsFloat();
            r.code = t.FieldByName("Grund_K").AsString();
            out.push_back(r);
        }
        return out;
    }
};

// ---- the entry dialog --------------------------------------------------------

class AbsenceEntryTest : public AbsenceFixture {
protected:
    // The order matters: the pupils must exist before the school is opened at one of them, and the
    // reasons must be loaded by the reopening before FillReasons puts them in the box. Berta, the
    // second pupil, is made current, so a dialog that simply took the first pupil would be
    // noticed.
    void SetUp() override {
        AbsenceFixture::SetUp();
        if (HasFatalFailure()) return;
        ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1)}, {"Berta", "5a", Day(2020, 8, 1)}});
        OpenAt(ids[1]);
        if (HasFatalFailure()) return;
        SetReasons(ids[1]);
        if (HasFatalFailure()) return;
        form = std::make_unique<kx::TfrmFehlzeiten>(*dm);
        form->FillReasons();
        // Replaces the sound with a counter, so a test can tell whether a save was signalled.
        dm->SignalSound = [this] { ++signalCount; };
    }
    // A name that matches no child gives a null pointer, which the tests use unchecked; renaming a
    // widget in the form therefore means renaming it here.
    QLineEdit* Edit(const char* name) { return form->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QComboBox* Reasons() { return form->findChild<QComboBox*>(QStringLiteral("eGrundKZ")); }

    std::vector<int> ids;
    std::unique_ptr<kx::TfrmFehlzeiten> form;
    int signalCount = 0;
};

// One field is filled and the other counts stay empty. Empty day and hour counts are stored as 0,
// while the two late-arrival fields stay null.
TEST_F(AbsenceEntryTest, OneUnexcusedHourIsStoredAloneWithoutLateArrivals) {
    Edit("eDatum")->setText(QStringLiteral("05.03.2024"));
    Edit("eFSTUE")->setText(QStringLiteral("1"));

    ASSERT_TRUE(form->SaveAbsence());

    const std::vector<StoredRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pupil, ids[1]);
    EXPECT_EQ(rows[0].day, Day(2024, 3, 5));
    // Indexes 0 to 2 are FTG_E, FTG_UE and FST_E; index 3, FST_UE, holds the hour typed in.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[0].values[i], std::optional<double>(0)) << i;
    EXPECT_EQ(rows[0].values[3], std::optional<double>(1));
    EXPECT_FALSE(rows[0].values[4].has_value());
    EXPECT_FALSE(rows[0].values[5].has_value());
    EXPECT_EQ(rows[0].code, "");
    // Ready for the next entry.
    EXPECT_TRUE(Edit("eFSTUE")->text().isEmpty());
    // The sound reports the successful save; no message box is shown for it.
    EXPECT_EQ(signalCount, 1);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

// The code is the whole text before " = ", not its first letter: "KR = Kur" must give KR. The
// entry for an unknown reason has no separator and stores an empty code.
TEST_F(AbsenceEntryTest, ReasonLineGivesTheCodeBeforeTheSeparator) {
    ASSERT_EQ(Reasons()->itemText(0), QStringLiteral("<unbekannt>"));
    EXPECT_EQ(Reasons()->currentIndex(), 0);
    EXPECT_EQ(Reasons()->itemText(1), QStringLiteral("K = Krank"));

    struct Case {
        QString line;
        std::string code;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("K = Krank"), "K"},
        {QStringLiteral("KR = Kur"), "KR"},
        {QStringLiteral("<unbekannt>"), ""},
    };
    for (const Case& c : cases) {
        // Every round saves the same pupil on the same day, so this also shows that a second entry
        // for a day is accepted. The fields are filled anew because a save clears the counts.
        Edit("eDatum")->setText(QStringLiteral("04.03.2024"));
        Edit("eFTGE")->setText(QStringLiteral("1"));
        const int index = Reasons()->findText(c.line);
        ASSERT_GE(index, 0) << c.line.toStdString();
        Reasons()->setCurrentIndex(index);
        ASSERT_TRUE(form->SaveAbsence()) << c.line.toStdString();
        const std::vector<StoredRow> rows = Stored();
        // The row just saved is expected last. After the save the box is back on the unknown
        // reason, so a code does not carry over to the next entry.
        EXPECT_EQ(rows.back().code, c.code) << c.line.toStdString();
        EXPECT_EQ(Reasons()->currentIndex(), 0);
    }
}

// The button and the save apply different tests: any text in a count, even "0", enables the
// button, whereas SaveAbsence wants a count above zero and otherwise returns false without
// writing.
TEST_F(AbsenceEntryTest, NothingIsWrittenWithoutACount) {
    QPushButton* execute = form->findChild<QPushButton*>(QStringLiteral("btExecute"));
    EXPECT_FALSE(execute->isEnabled());
    Edit("eFTGE")->setText(QStringLiteral("0"));
    EXPECT_TRUE(execute->isEnabled());
    // Typed keys other than digits and "." are dropped.
    for (const QString& key : {QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("."), QStringLiteral("-"),
                               QStringLiteral("0")}) {
        // The key code is 0 and just the text is set, so the filter has to decide by the text. Of
        // 0, x, ., - and 0, the keys x and - are dropped, leaving 0.0.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QCoreApplication::sendEvent(Edit("eFSTE"), &press);
    }
    EXPECT_EQ(Edit("eFSTE")->text(), QStringLiteral("0.0"));

    EXPECT_FALSE(form->SaveAbsence());
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(execute->isEnabled());
}

// Covers a day that the calendar lacks, plain text and an empty field. The count of 2 is valid, so
// the day alone causes the refusal, and the user keeps the count to try again with a corrected
// day.
TEST_F(AbsenceEntryTest, UnreadableDayIsRefusedAndTheCountsStay) {
    for (const QString& text : {QStringLiteral("31.02.2024"), QStringLiteral("abc"), QStringLiteral("")}) {
        ui.AnswerMessage(kx::mrOk, QStringLiteral("ungültig"));
        Edit("eDatum")->setText(text);
        Edit("eFTGUE")->setText(QStringLiteral("2"));
        EXPECT_FALSE(form->SaveAbsence()) << text.toStdString();
        EXPECT_EQ(Edit("eFTGUE")->text(), QStringLiteral("2"));
    }
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("; ")).toStdString();
}

TEST_F(AbsenceEntryTest, DatabaseErrorReportsFalseAndKeepsTheCounts) {
    // Points the engine at a school that was not created, so the save fails in the database after
    // the input itself has been accepted.
    prog->EngineDatabaseName = temp.FilePath(QStringLiteral("keine_schule"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenbankfehler"));
    Edit("eDatum")->setText(QStringLiteral("05.03.2024"));
    Edit("eFTGE")->setText(QStringLiteral("3"));

    EXPECT_FALSE(form->SaveAbsence());
    EXPECT_EQ(Edit("eFTGE")->text(), QStringLiteral("3"));
    // No sound, because nothing was saved. The empty list of pending answers below proves that the
    // error message really appeared.
    EXPECT_EQ(signalCount, 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(AbsenceEntryTest, ExecuteShowsThePupilAndTodayAndClosesWithSchliessen) {
    // The lambda plays the user while the dialog is open. Its expectations run before the click,
    // and the result returned is the one the close button has set.
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eDatum"))->text(), QStringLiteral("10.03.2024"));
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("lbName"))->text().contains(QStringLiteral("Berta")));
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("lbName"))->text().endsWith(QStringLiteral("   5a")));
        d.findChild<QPushButton*>(QStringLiteral("btClose"))->click();
        return d.result();
    });
    // Closing the dialog counts as success, even though no absence was entered.
    EXPECT_TRUE(form->Execute());
}

// ---- the overview ------------------------------------------------------------

class AbsenceOverviewTest : public AbsenceFixture {
protected:
    void SetUp() override {
        AbsenceFixture::SetUp();
        if (HasFatalFailure()) return;
        // 5a: Adam with entries on the period's first and last day and one
        // outside; Berta without any; 6b: only an entry after the period.
        ids = MakeSchool({{"Adam", "5a", Day(2020, 8, 1)},
                          {"Berta", "5a", Day(2020, 8, 1)},
                          {"Carl", "6b", Day(2020, 8, 1)},
                          {"Dora", "7c", Day(2020, 8, 1)}});
        // The counts follow the order FTG, FST, VSP, each excused before unexcused. Adam's two
        // February rows add up to 3/2, 4/3 and 1/2. His nines on 31 January would spoil every sum
        // if the lower end of the period slipped by a day, and Carl's 5 on 1 March does the same
        // for the upper end.
        Write({{ids[0], Day(2024, 2, 1), 2, 1, 4, 0, 1, 0},
               {ids[0], Day(2024, 2, 29), 1, 1, 0, 3, 0, 2},
               {ids[0], Day(2024, 1, 31), 9, 9, 9, 9, 9, 9},
               {ids[2], Day(2024, 3, 1), 5, 0, 0, 0, 0, 0},
               {ids[3], Day(2024, 2, 15), 0, 0, 2, 0, 0, 0}});
        OpenAt(ids[0]);
        if (HasFatalFailure()) return;
        form = std::make_unique<kx::TfrmUebersichtFehlzeiten>(*dm);
        // Prepare goes before SetPeriod: it fills the class box and leaves the period at the
        // school year, which would also take in 31 January and 1 March.
        form->Prepare();
        form->SetPeriod(Day(2024, 2, 1), Day(2024, 2, 29));
    }
    QTableWidget* Grid() { return form->findChild<QTableWidget*>(QStringLiteral("sgFehlzeiten")); }
    QString Label(const char* name) { return form->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // A missing cell item reads as empty text, so a cell never created and a blank one look alike
    // to the tests.
    QStringList Row(int r) {
        QStringList out;
        for (int c = 0; c < 7; ++c) out << (Grid()->item(r, c) ? Grid()->item(r, c)->text() : QString());
        return out;
    }

    std::vector<int> ids;
    std::unique_ptr<kx::TfrmUebersichtFehlzeiten> form;
};

// Berta is in 5a too but has no entries, so one row is expected. The text after the comma is empty
// because the fixture gives Adam no first name.
TEST_F(AbsenceOverviewTest, ClassListsOnlyPupilsWithAbsencesAndSumsBothEndsOfThePeriod) {
    form->SelectClass(QStringLiteral("5a"));

    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Schüler"));
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0), (QStringList{QStringLiteral("Adam, "), QStringLiteral("3"), QStringLiteral("2"),
                                   QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1"),
                                   QStringLiteral("2")}));
    // The labels show the total, then excused and unexcused in brackets: 2+1 excused and 1+1
    // unexcused days make 5 (3/2).
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("5 (3/2)"));
    EXPECT_EQ(Label("lbFST"), QStringLiteral("7 (4/3)"));
    EXPECT_EQ(Label("lbVSP"), QStringLiteral("3 (1/2)"));
    EXPECT_TRUE(ui.Calls().empty());
}

// No class is selected, so the whole school is shown, with one row per class. 6b is left out, as
// Carl's entry lies after the period.
TEST_F(AbsenceOverviewTest, SchoolListsOnlyClassesWithAbsencesAndTotalsAllEntries) {
    EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Klasse"));
    ASSERT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Row(0)[0], QStringLiteral("  5a"));
    // Sums of zero are shown as blank cells in the grid, whereas the labels write them out as 0.
    EXPECT_EQ(Row(1), (QStringList{QStringLiteral("  7c"), {}, {}, QStringLiteral("2"), {}, {}, {}}));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("5 (3/2)"));
    // Adam's 4 and Dora's 2 excused hours give 6, with Adam's 3 unexcused 9 in all.
    EXPECT_EQ(Label("lbFST"), QStringLiteral("9 (6/3)"));
    EXPECT_EQ(Label("lbVSP"), QStringLiteral("3 (1/2)"));

    // Moving the period brings 6b's entry in and Adam's out.
    form->SetPeriod(Day(2024, 3, 1), Day(2024, 3, 31));
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0)[0], QStringLiteral("  6b"));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("5 (5/0)"));
    EXPECT_EQ(Label("lbVSP"), QStringLiteral("0 (0/0)"));
}

TEST_F(AbsenceOverviewTest, HalfDaysAreSummedAndShownAsTheRecordTabShowsThem) {
    // Dora (7c): half a day and a whole day, excused, alone in March's second half.
    Write({{ids[3], Day(2024, 3, 5), 0.5, 0, 0, 0, 0, 0}, {ids[3], Day(2024, 3, 6), 1, 0, 0, 0, 0, 0}});
    // Starting on 2 March keeps out Carl's entry of the 1st, so 0.5 + 1 = 1.5 is the whole total.
    // Setting the period also makes the form read the rows just written.
    form->SetPeriod(Day(2024, 3, 2), Day(2024, 3, 31));
    // The school: one row for 7c.
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0), (QStringList{QStringLiteral("  7c"), QStringLiteral("1,5"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("1,5 (1,5/0)"));
    EXPECT_EQ(Label("lbFST"), QStringLiteral("0 (0/0)"));
    // The class: one row for Dora.
    form->SelectClass(QStringLiteral("7c"));
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0), (QStringList{QStringLiteral("Dora, "), QStringLiteral("1,5"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("1,5 (1,5/0)"));
}

// Values are rounded to two decimals and trailing zeros dropped: 1.996 becomes 2.00 and is shown
// as 2, while 1.25 keeps both digits. The last case shows that a sum just short of a whole number,
// as adding fractions can leave it, still reads as 3.
TEST(AbsenceCountTextTest, WholeNumbersPlainFractionsWithADecimalComma) {
    const std::pair<double, const char*> cases[] = {{0, "0"},     {2, "2"},     {0.5, "0,5"},         {1.25, "1,25"},
                                                    {3.1, "3,1"}, {1.996, "2"}, {2.999999999999, "3"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(kx::AbsenceCountText(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(kx::AbsenceTotalText(1.5, 0), QStringLiteral("1,5 (1,5/0)"));
}

// An empty result keeps one blank row in the grid; a failed query, tested further down, leaves no
// row at all.
TEST_F(AbsenceOverviewTest, ClassWithoutAbsencesLeavesOneEmptyRowAndZeroTotals) {
    form->SelectClass(QStringLiteral("6b"));
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0), QStringList(7, QString()));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("0 (0/0)"));
}

TEST_F(AbsenceOverviewTest, AClassWithAQuoteInItsNameListsItsPupils) {
    const int olga = AddPupils({{"Olga", "5'x", Day(2020, 8, 1)}})[0];
    Write({{olga, Day(2024, 2, 12), 0, 2}});
    // The class is new, so Prepare has to fill the class box again before it can be selected, and
    // the period is set once more after it.
    form->Prepare();
    form->SetPeriod(Day(2024, 2, 1), Day(2024, 2, 29));
    form->SelectClass(QStringLiteral("5'x"));
    // Confirms that the class was really selected; otherwise the rows below would belong to
    // another choice.
    ASSERT_EQ(form->findChild<QComboBox*>(QStringLiteral("cbKlassen"))->currentText(), QStringLiteral("5'x"));
    ASSERT_EQ(Grid()->rowCount(), 1);
    EXPECT_EQ(Row(0)[0], QStringLiteral("Olga, "));
    EXPECT_EQ(Label("lbFTG"), QStringLiteral("2 (0/2)"));
    EXPECT_TRUE(ui.Calls().empty());
}

// The order comes from the index set on the pupil table, not from a setting of the form. With the
// default index the rows go by name.
TEST_F(AbsenceOverviewTest, ClassRowsFollowThePupilTableSortedBySex) {
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("Name").AsString() != "Adam") continue;
        t.Edit();
        t.FieldByName("Geschlecht").SetAsString("m");
        t.Post();
    }
    t.Close();
    const int zora = AddPupils({{"Zora", "5a", Day(2020, 8, 1), 0, 0, {{"Geschlecht", "w"}}}})[0];
    // One excused day is enough to list Zora; without an absence she would be missing from the
    // grid.
    Write({{zora, Day(2024, 2, 10), 1}});
    form->SelectClass(QStringLiteral("5a"));
    ASSERT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Row(0)[0], QStringLiteral("Adam, "));
    EXPECT_EQ(Row(1)[0], QStringLiteral("Zora, "));

    // Sorted by sex, "m" comes before "w" whatever the names.
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const std::string name = t.FieldByName("Name").AsString();
        if (name != "Adam" && name != "Zora") continue;
        t.Edit();
        // The sexes are swapped so that the two orders differ: by name Adam comes first, by sex
        // Zora does. With the first values both orders would agree and the test would prove
        // nothing.
        t.FieldByName("Geschlecht").SetAsString(name == "Adam" ? "w" : "m");
        t.Post();
    }
    t.Close();
    dm->tbDaten.SetIndexName("ixGeschlecht");
    // The grid is filled again by hand so that it takes up the new index.
    form->FillGrid();
    ASSERT_EQ(Grid()->rowCount(), 2);
    EXPECT_EQ(Row(0)[0], QStringLiteral("Zora, "));
    EXPECT_EQ(Row(1)[0], QStringLiteral("Adam, "));
}

// A failed query shows the scripted message with error 301 and leaves the grid without rows. The
// check for pending answers makes sure the message was shown.
TEST_F(AbsenceOverviewTest, UnreadableAbsenceTableNamesTheRepairFunction) {
    dm->Qy.Close();
    prog->EngineDatabaseName = temp.FilePath(QStringLiteral("keine_schule"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler 301"));
    form->FillGrid();
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(AbsenceOverviewTest, PeriodDefaultsToTheSchoolYearOfToday) {
    // A form of its own, because the fixture has already set February on the other one. The clock
    // stands in March 2024, before August, so the school year began on 1 August 2023.
    kx::TfrmUebersichtFehlzeiten fresh(*dm);
    fresh.Prepare();
    EXPECT_EQ(fresh.DateFrom(), Day(2023, 8, 1));
    EXPECT_EQ(fresh.DateTo(), Day(2024, 7, 31));
    QComboBox* classes = fresh.findChild<QComboBox*>(QStringLiteral("cbKlassen"));
    EXPECT_EQ(classes->itemText(0), QStringLiteral("Schule"));
    EXPECT_EQ(classes->currentIndex(), 0);
    // Index 0 is the whole school, so a class can be found from 1 onwards.
    EXPECT_GE(classes->findText(QStringLiteral("5a")), 1);
}

TEST_F(AbsenceOverviewTest, MainWindowCommandRunsTheOverview) {
    kx::TfrmMain window;
    kx::InstallAbsencesCommands(window.Commands(), *dm, window);
    // Answers the dialog that the command opens. The check for pending answers at the end matters,
    // since these expectations would not run at all if no dialog appeared.
    ui.AnswerDialog([&window](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Übersicht Schulversäumnisse"));
        EXPECT_EQ(d.parentWidget(), &window);
        // The school's sums of the school year of today are shown.
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbFTG"))->text(), QStringLiteral("28 (17/11)"));
        return static_cast<int>(kx::mrOk);
    });
    EXPECT_TRUE(window.Commands().Run(QStringLiteral("btFehlzeiten")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace fehlzeiten_test
}  // namespace
