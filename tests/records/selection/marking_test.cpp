// Marks and the work on marked pupils, on a small school written by the
// test (fixed clock: reference date 1 August 2024) with the whole program
// around it: the context-menu commands, the selection assistant with its
// list files, the three bulk changes with their confirmation, and the
// print-selection questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <tuple>

#include "core/domain/faecher.h"
#include "app/program_entry.h"
#include "core/settings/program_settings.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/frm_main.h"
#include "records/selection/frm_ds_mark_change_data.h"
#include "records/selection/frm_ds_mark_scan.h"
#include "records/selection/selection.h"
#include "app/program_modules.h"
#include "records/school_db/school_tables.h"
#include "support/folder_template.h"
#include "support_app/program_test_helpers.h"

using kxplatform::EncodeDate;

namespace {

// Searches the whole tree below the form by object name and type. A control that is not found is
// reported under its name through EXPECT, because ASSERT needs a function returning void and this
// one returns the pointer, mostly inside dialog handlers that return a result themselves.
template <class T>
T* C(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// The texts go into the table as raw Windows-1252 bytes, so umlauts are written as hex escapes.
// Such an escape runs on as long as hex digits follow: "M\xFCller" works because l is not one,
// while a name with a letter from a to f after the umlaut would have to be split into two
// literals.
struct Pupil {
    const char* name;  // Windows-1252
    const char* vorname;
    const char* klasse;
    double abgang;  // 0: none
    bool marked;
};

// The entry date of every pupil. It lies before the reference date, so the Zugangdatum half of
// kPresent holds for all of them and only the leaving date decides who is listed.
const double kAug2020 = EncodeDate(2020, 8, 1);

// IDs 1 .. 6, then 123. Present on 1 August 2024: all but Diehl (left
// 15 July). Marked at the start: Müller and Diehl.
const Pupil kPupils[] = {
    {"Albers", "Anna", "5a", 0, false},                          // 1
    {"Becker", "Ben", "5a", 0, false},                           // 2
    {"M\xFCller", "Jonas", "5b", 0, true},                       // 3
    {"M\xFCnz", "Annabell", "6a", 0, false},                     // 4
    {"Diehl", "David", "6a", EncodeDate(2024, 7, 15), true},     // 5
    {"Ernst", "Emil", "7a", 0, false},                           // 6
};
// Kept out of kPupils because this pupil may only be appended after the next number has been set
// to 123; appended with the others it would become number 7.
const Pupil kPupil123 = {"Zander", "Zoe", "7c", 0, false};

// Sets no ID: the table numbers the records itself as they are posted, so the order of the calls
// decides the IDs the tests rely on. The grade is derived from the class, for example 5 for "5a".
void AppendPupil(kxdb::TKXDBTable& t, const Pupil& p) {
    t.Append();
    t.FieldByName("Name").SetAsString(p.name);
    t.FieldByName("Vorname").SetAsString(p.vorname);
    t.FieldByName("Klasse").SetAsString(p.klasse);
    t.FieldByName("Stufe").SetAsInteger(kx::GetStufeFromKlasse(QString::fromLatin1(p.klasse)));
    t.FieldByName("Schulform").SetAsString("GS");
    t.FieldByName("Zugangdatum").SetAsDateTime(kAug2020);
    // Without a leaving date the field is left null, not set to 0. The filter counts a pupil as
    // present through "Abgangdatum IS NULL", and a stored date of 0 would be an early day that
    // makes the pupil a former one.
    if (p.abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
    t.FieldByName("M0").SetAsBoolean(p.marked);
    t.Post();
}

void WriteFixtureSchoolFiles(const QString& folder);

// The fixture school is written once per test process and copied for each test.
void WriteFixtureSchool(const QString& folder) {
    kxtest::CopyFolderTemplate(__FILE__, folder.toStdString(),
                               [](const std::string& made) { WriteFixtureSchoolFiles(QString::fromStdString(made)); });
}

// Works in a fixed order: create the empty tables, open a session that knows the table password,
// append six pupils, move the next number to 123, append the last pupil. IDs 7 to 122 therefore
// stay unused. A failed ASSERT leaves only this function; the caller carries on.
void WriteFixtureSchoolFiles(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    kx::CreateSchoolTables(folder);
    kxdb::TKXDBSession session;
    session.SetSessionName("Fixture");
    session.SetActive(true);
    session.AddPassword(kx::SchoolPasswords().tablePassword);
    // Opens and closes the table within each call, so that no table of this session is open while
    // AlterSchoolTable works on the same file between the two calls.
    auto append = [&](const std::vector<Pupil>& pupils) {
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        for (const Pupil& p : pupils) AppendPupil(t, p);
        t.Close();
    };
    append(std::vector<Pupil>(std::begin(kPupils), std::end(kPupils)));
    // The next pupil number becomes 123.
    kx::SchoolDatabaseContext context;
    context.session = &session;
    kx::AlterSchoolTable(context, folder, "schueler.dat", "", "", 123);
    append({kPupil123});
    session.SetActive(false);
}

using kxtest::Registry;

// The filter the program is expected to build from the reference date. It is compared as text with
// FilterText, so spaces and brackets count too. Diehl, who left on 15 July, fails the second half:
// 2024-07-15 is not after 2024-08-01 and not null. A leaving date of exactly 1 August would also
// drop out.
const QString kPresent = QStringLiteral(
    "((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");

using IdSet = std::vector<int>;

// Starts the program on a fresh copy of the school for each test. A test queues its answers in ui,
// runs a command by name and then compares the stored data, the filter and the logged UI calls.
// Answers have to be queued before the command, since dialogs and questions are answered while it
// runs.
class MarkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        // Settings left by an earlier run would otherwise mix with the ones written below.
        // TearDown removes the file again.
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
        // The data folder and the school must be in the settings before the units and modules are
        // created, because nothing later in the set-up names them. The DatabaseOpen check below
        // shows whether the school was found.
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
        // Pins the starting filter, which shows that the fixed clock has reached the program.
        // Tests that expect the list to go back to the current pupils compare with the same text.
        ASSERT_EQ(DM().FilterText, kPresent);
    }
    // Takes things down in the reverse order of SetUp: main window, data module, then the units.
    void TearDown() override {
        // The two checks work as a pair: the first reports what the scripted UI noted as failures,
        // the second an answer nobody asked for. A test that queues a question which never appears
        // therefore fails here, even if its own checks pass.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        // Puts the program-wide state back to its default values, as it outlives the fixture
        // object and would carry over into the next test of the process.
        kx::ProgramWide() = {};
    }

    kx::TfrmMain& Window() { return *modules.MainWindow(); }
    kx::TdmData& DM() { return *modules.DataModule(); }
    // Returns what the command runner returns. Many tests ignore it and judge a command by its
    // effect on data, filter and UI calls.
    bool Run(const char* command) { return Window().Commands().Run(QString::fromLatin1(command)); }

    // One column of every pupil as stored, by ID (read through a table of
    // its own, so the pupil table's filter and position do not matter).
    std::map<int, std::string> Stored(const char* column) {
        // The values come back as text whatever the column type, so a mark reads "True" or "False"
        // and a grade "5". Callers compare with strings for that reason.
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName("schueler.dat");
        t.Open();
        std::map<int, std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out[t.FieldByName("ID").AsInteger()] = t.FieldByName(column).AsString();
        return out;
    }
    // Reads without a filter, so marked former pupils such as Diehl are included. The IDs come in
    // the order of the table, and the tests compare them with ascending lists.
    IdSet Marked() {
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName("schueler.dat");
        t.Open();
        IdSet ids;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("M0").AsBoolean()) ids.push_back(t.FieldByName("ID").AsInteger());
        return ids;
    }
    // Marks exactly the pupils the condition selects.
    void MarkOnly(const char* where) {
        // Clears all marks first and then sets the wanted ones; the other way round nothing would
        // stay marked. The condition is appended to the statement as it stands, so it has to be
        // complete SQL such as "ID=3 OR ID=5". The shared query is left closed.
        for (const std::string& sql : {std::string("UPDATE schueler SET M0=False"),
                                      std::string("UPDATE schueler SET M0=True WHERE ") + where}) {
            DM().Qy.Close();
            DM().Qy.SetSQL(sql);
            DM().Qy.ExecSQL();
            DM().Qy.Close();
        }
    }
    // The IDs the pupil table shows now, in its order.
    IdSet Shown() {
        // Walks the program's own pupil table under its current filter and leaves it at the end. A
        // test that needs a certain current pupil afterwards has to call LocatePupil again.
        IdSet ids;
        auto& t = DM().tbDaten;
        for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsInteger());
        return ids;
    }
    bool LocatePupil(int id) { return DM().tbDaten.Locate("ID", {kxplatform::TVariant(id)}, {}); }
    // Counts from the start of the test, not since the last command, so callers note the number
    // beforehand and compare the difference.
    int Beeps() const { return static_cast<int>(ui.CallsOf(kx::UiCallKind::Beep).size()); }
    QStringList Messages() const {
        QStringList out;
        for (const kx::UiCall& c : ui.CallsOf(kx::UiCallKind::MessageBox)) out << c.text;
        return out;
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    // A date is a number of days, so 0.4 adds 9 hours 36 minutes. The day remains 1 August 2024,
    // and the program sees a time within the day instead of a bare midnight.
    kx::FixedClock clock{EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    // Declared after ui, as the clock guard is after clock: members are destroyed in reverse, so
    // each guard ends before the object it refers to.
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

TEST_F(MarkingTest, FixtureHasPupil123AndTwoMarks) {
    const auto names = Stored("Name");
    ASSERT_EQ(names.count(123), 1u);
    EXPECT_EQ(names.at(123), "Zander");
    EXPECT_EQ(Marked(), (IdSet{3, 5}));
}

// ---- single mark ----------------------------------------------------------------------------------

TEST_F(MarkingTest, ToggledTwiceTheMarkIsAsBefore) {
    struct Case {
        int id;
        bool markedBefore;
    };
    // One pupil without and one with a mark, so both directions of the toggle are run first and
    // both are run as the way back.
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        ASSERT_TRUE(LocatePupil(c.id));
        const int beeps = Beeps();
        Run("mnuEinzelmarkierung");
        EXPECT_EQ(Stored("M0").at(c.id), c.markedBefore ? "False" : "True") << c.id;
        // Located again, so that the second toggle does not depend on where the first one left the
        // table.
        ASSERT_TRUE(LocatePupil(c.id));
        Run("mnuEinzelmarkierung");
        EXPECT_EQ(Stored("M0").at(c.id), c.markedBefore ? "True" : "False") << c.id;
        // One beep for each of the two toggles.
        EXPECT_EQ(Beeps(), beeps + 2);
    }
    EXPECT_EQ(Marked(), (IdSet{3, 5}));
    // The command has to post its change; a table left in edit would still hold the record.
    EXPECT_EQ(DM().tbDaten.State(), kxplatform::TDataSetState::dsBrowse);
}

TEST_F(MarkingTest, ToggleWithoutACurrentPupilAddsNoPupil) {
    // A class nobody is in: the table is empty.
    Window().ApplyClassFilter(QStringLiteral("<alle>"), QStringLiteral("9z"));
    ASSERT_TRUE(DM().tbDaten.IsEmpty());
    // Counted in the stored table and not in the filtered list, since a pupil added by mistake
    // would have no class 9z and would stay invisible there.
    const std::size_t before = Stored("ID").size();
    Run("mnuEinzelmarkierung");
    EXPECT_EQ(Stored("ID").size(), before);
    EXPECT_EQ(DM().tbDaten.State(), kxplatform::TDataSetState::dsBrowse);
    EXPECT_EQ(Marked(), (IdSet{3, 5}));
}

// A pupil record held in edit by another user (a session of its own).
class LockedPupil {
public:
    // Uses a session name of its own, so the engine sees a second user and not another table of
    // the program's session. Locate is checked with EXPECT because ASSERT cannot be used in a
    // constructor. The record stays in edit, and so locked, until the object is destroyed.
    LockedPupil(const std::string& folder, int id) {
        session_.SetSessionName("Anderer");
        session_.SetActive(true);
        session_.AddPassword(kx::SchoolPasswords().tablePassword);
        table_.SetSessionName("Anderer");
        table_.SetDatabaseName(folder);
        table_.SetTableName("schueler.dat");
        table_.Open();
        EXPECT_TRUE(table_.Locate("ID", {kxplatform::TVariant(id)}, {}));
        table_.Edit();
    }
    ~LockedPupil() {
        // Cancel gives the record up without writing anything. The table is closed before its
        // session is made inactive.
        table_.Cancel();
        table_.Close();
        session_.SetActive(false);
    }

private:
    kxdb::TKXDBSession session_;
    kxdb::TKXDBTable table_;
};

TEST_F(MarkingTest, AMarkThatCannotBeSetIsReported) {
    LockedPupil lock((dataFolder + QStringLiteral("/Musterschule")).toStdString(), 1);
    ASSERT_TRUE(LocatePupil(1));
    // The pupil table's own question first: not again.
    ui.AnswerMessage(kx::mrNo, QStringLiteral("Der Datensatz ist zur Zeit gesperrt."));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Problem: Schüler konnte nicht markiert werden."));
    Run("mnuEinzelmarkierung");
    // After the refused edit the table must be back in browse state, and the marks are the same as
    // before.
    EXPECT_EQ(DM().tbDaten.State(), kxplatform::TDataSetState::dsBrowse);
    EXPECT_EQ(Marked(), (IdSet{3, 5}));
}

// ---- whole list, remove all, show marked ------------------------------------------------------

TEST_F(MarkingTest, WholeListMarksOnlyTheListedPupils) {
    struct Case {
        const char* what;
        QString klasse;
        bool yes;
        IdSet marked;
    };
    // Pupils 3 and 5 are marked before each case, so the command's own share is what comes on top:
    // 1 and 2 for class 5a, 4 for class 6a, nothing after No.
    const Case cases[] = {
        {"class 5a", QStringLiteral("5a"), true, {1, 2, 3, 5}},
        {"answered No", QStringLiteral("6a"), false, {3, 5}},
        // Diehl left before the reference date: not in the list.
        {"class 6a", QStringLiteral("6a"), true, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Back to the fixture's marks.
        MarkOnly("ID=3 OR ID=5");
        Window().ApplyClassFilter(QStringLiteral("<alle>"), c.klasse);
        ui.AnswerConfirm(c.yes, QStringLiteral("Möchten Sie alle Schüler in der aktuellen Liste markieren?"));
        Run("mnuGesamteListe");
        EXPECT_EQ(Marked(), c.marked) << c.what;
        // The last logged call tells the two ways apart: after Yes a beep follows the question,
        // after No the question itself is the last thing the user saw.
        EXPECT_EQ(ui.Calls().back().kind, c.yes ? kx::UiCallKind::Beep : kx::UiCallKind::Confirm) << c.what;
        // The list keeps its filter.
        const IdSet shown = Shown();
        for (int id : shown) EXPECT_EQ(kx::Cp1252ToQString(Stored("Klasse").at(id)), c.klasse) << c.what;
    }
}

TEST_F(MarkingTest, RemovingAllMarksClearsEveryMarkAndShowsTheCurrentPupils) {
    // Starts from the marked-only list, so that keeping the filter after No and returning to the
    // current pupils after Yes can be told apart.
    DM().SetPupilFilter(QStringLiteral("M0=True"));
    ui.AnswerConfirm(false, QStringLiteral("Möchten Sie alle Auswahl-Markierungen entfernen?"));
    Run("mnuMarkierungenEntfernen");
    EXPECT_EQ(Marked(), (IdSet{3, 5}));
    EXPECT_EQ(DM().FilterText, "M0=True");

    // Diehl is a former pupil, outside any list, and loses the mark too.
    ui.AnswerConfirm(true, QStringLiteral("Möchten Sie alle Auswahl-Markierungen entfernen?"));
    Run("mnuMarkierungenEntfernen");
    EXPECT_TRUE(Marked().empty());
    EXPECT_EQ(DM().FilterText, kPresent);
    EXPECT_EQ(Window().StatusPanelText(2), "");
}

TEST_F(MarkingTest, ShowMarkedListsTheMarkedPupilsAlsoFormerOnes) {
    Run("mnuNurMarkierte");
    EXPECT_EQ(DM().FilterText, "M0=True");
    // The marked-only filter replaces the one for current pupils and is not combined with it;
    // otherwise Diehl would not appear.
    EXPECT_EQ(Shown(), (IdSet{3, 5}));
    EXPECT_EQ(Window().StatusPanelText(2), "Filter EIN");
}

// ---- the selection assistant -----------------------------------------------------------------------

TEST_F(MarkingTest, NumbersAndBarcodesListEachPupilOnceAndMarkIt) {
    struct Step {
        const char* text;
        bool found;
        QStringList rows;
    };
    const QString zander = QStringLiteral("123;Zander, Zoe;7c");
    const QString albers = QStringLiteral("1;Albers, Anna;5a");
    // All steps run on one dialog, so the expected rows build up from step to step. 300000123
    // leads to pupil 123 and 310000001 to pupil 1, while a short number is taken as the pupil
    // number itself. A pupil already listed still counts as found, so the result is true although
    // no row is added.
    const Step steps[] = {
        {"300000123", true, {zander}},
        {"123", true, {zander}},              // the same pupil: listed once
        {"412000123", false, {zander}},       // another kind digit
        {"999000123", false, {zander}},
        {"1", true, {zander, albers}},
        {"1x", false, {zander, albers}},
        {"", false, {zander, albers}},
        {"777", false, {zander, albers}},     // no such pupil
        {"310000001", true, {zander, albers}},  // any school code
    };
    kx::TfrmDSMarkScan dialog(DM());
    for (const Step& s : steps) {
        EXPECT_EQ(dialog.AddPupilByNumber(QString::fromLatin1(s.text)), s.found) << s.text;
        EXPECT_EQ(dialog.ListedRows(), s.rows) << s.text;
        EXPECT_EQ(C<QLabel>(dialog, "lbAnzahl")->text(), QString::number(s.rows.size())) << s.text;
    }
    // Two entries and two rows: the first entry has used the empty row the grid starts with, so
    // none is left over.
    EXPECT_EQ(C<QTableWidget>(dialog, "sg")->rowCount(), 2);
    EXPECT_EQ(Marked(), (IdSet{1, 3, 5, 123}));

    // Unmarked in between, the same number marks again.
    MarkOnly("ID=1 OR ID=3 OR ID=5");
    ASSERT_EQ(Marked(), (IdSet{1, 3, 5}));
    // Pupil 123 is still in the list here. The call must set the mark again although it adds no
    // row.
    EXPECT_TRUE(dialog.AddPupilByNumber(QStringLiteral("123")));
    EXPECT_EQ(Marked(), (IdSet{1, 3, 5, 123}));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(MarkingTest, AssistantMarksOnlyWhenTickedAndNothingWhenReadOnly) {
    {
        kx::TfrmDSMarkScan dialog(DM());
        C<QCheckBox>(dialog, "cbMarkSofort")->setChecked(false);
        EXPECT_TRUE(dialog.AddPupilByNumber(QStringLiteral("2")));
        EXPECT_EQ(dialog.ListedRows(), QStringList{"2;Becker, Ben;5a"});
        EXPECT_EQ(Marked(), (IdSet{3, 5}));
    }
    {
        DM().Prog().ReadOnly = true;
        kx::TfrmDSMarkScan dialog(DM());
        // Read-only refuses the whole entry: the result is false and the list stays empty, unlike
        // the unticked box above, where the pupil is listed but not marked.
        EXPECT_FALSE(dialog.AddPupilByNumber(QStringLiteral("2")));
        EXPECT_TRUE(dialog.ListedRows().isEmpty());
        DM().Prog().ReadOnly = false;
        EXPECT_EQ(Marked(), (IdSet{3, 5}));
    }
}

TEST_F(MarkingTest, EnterInTheNumberFieldAddsOrComplains) {
    // The handler runs when the command opens its dialog, that is inside Run below, and its return
    // value stands for the dialog result. The cast relies on btMarkieren opening exactly this
    // dialog.
    ui.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<kx::TfrmDSMarkScan&>(d);
        auto* edit = C<QLineEdit>(d, "edSuch");
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_TRUE(C<QCheckBox>(d, "cbMarkSofort")->isChecked());
        EXPECT_EQ(C<QComboBox>(d, "cbAktion")->currentText(), "Ausgewählte Markieren [M]");
        for (const char* text : {"4", "412000123"}) {
            edit->setText(QString::fromLatin1(text));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // sendEvent delivers the key before it returns and does not take the event over, so
            // the event can live on the stack and the field can be checked in the next line. It is
            // emptied after a hit and after a miss alike, ready for the next number.
            QApplication::sendEvent(edit, &enter);
            EXPECT_TRUE(edit->text().isEmpty()) << text;
        }
        EXPECT_EQ(dialog.ListedRows(), QStringList{"4;Münz, Annabell;6a"});
        C<QPushButton>(d, "btSchliessen")->click();
        return d.result();
    });
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Schüler-Nr 412000123 nicht gefunden"));
    EXPECT_TRUE(Run("btMarkieren"));
    // The complaint follows a beep.
    const auto& calls = ui.Calls();
    // Looks at the call logged just before each message box. The ASSERT on i comes first because i
    // is unsigned and i - 1 would wrap round at 0.
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == kx::UiCallKind::MessageBox) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(calls[i - 1].kind, kx::UiCallKind::Beep);
        }
    EXPECT_EQ(Marked(), (IdSet{3, 4, 5}));
}

TEST_F(MarkingTest, SavedListReopensInAnEmptyAssistant) {
    const QString file = temp.FilePath(QStringLiteral("Listen/Auswahl 5a.txt"));
    ASSERT_TRUE(QDir().mkpath(temp.FilePath(QStringLiteral("Listen"))));
    {
        kx::TfrmDSMarkScan dialog(DM());
        // Without the tick this part marks nobody, so the marks added by the end of the test can
        // only come from loading the file.
        C<QCheckBox>(dialog, "cbMarkSofort")->setChecked(false);
        for (const char* n : {"1", "300000123", "3"}) ASSERT_TRUE(dialog.AddPupilByNumber(QString::fromLatin1(n)));
        ui.AnswerSaveFile(file);
        dialog.SaveList();
        const kx::UiCall save = ui.CallsOf(kx::UiCallKind::SaveFile).back();
        EXPECT_EQ(save.caption, "Schülerauswahl speichern");
        EXPECT_TRUE(save.folder.endsWith("Schülerauswahl.txt")) << save.folder.toStdString();
        // The folder of the chosen file becomes the start folder.
        EXPECT_EQ(dialog.StartFolder, temp.FilePath(QStringLiteral("Listen")));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The barcode 300000123 is saved as the plain pupil number 123, the order is that of entry,
    // and the last line ends with a line break too.
    f.close();
    // Windows-1252, one pupil a line.
    EXPECT_EQ(bytes, QByteArray("1;Albers, Anna;5a\r\n123;Zander, Zoe;7c\r\n3;M\xFCller, Jonas;5b\r\n"));

    // A line whose pupil is gone and an empty line are skipped quietly.
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The file already ends with a line break, so the leading one here makes an empty line. Pupil
    // 777 does not exist and the next line has no number, so both are passed over. The final 4 has
    // neither name nor line end and still yields "4;Münz, Annabell;6a": the number is enough and
    // the rest is read from the pupil table.
    f.write("\r\n777;Niemand, Nils;9z\r\n;ohne Nummer;5a\n4");
    f.close();
    ui.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<kx::TfrmDSMarkScan&>(d);
        EXPECT_TRUE(dialog.ListedRows().isEmpty());
        ui.AnswerOpenFile(file);
        C<QPushButton>(d, "btKopfOpen")->click();
        EXPECT_EQ(dialog.ListedRows(), (QStringList{"1;Albers, Anna;5a", "123;Zander, Zoe;7c",
                                                    "3;Müller, Jonas;5b", "4;Münz, Annabell;6a"}));
        EXPECT_EQ(C<QLabel>(d, "lbAnzahl")->text(), "4");
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(Run("btMarkieren"));
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::OpenFile).back().caption, "Schülerauswahl laden");
    EXPECT_TRUE(Messages().isEmpty());
    // Loading marks the listed pupils as typing does: 1, 4 and 123 are new, 3 and 5 were marked
    // already.
    EXPECT_EQ(Marked(), (IdSet{1, 3, 4, 5, 123}));
}

TEST_F(MarkingTest, AssistantListEntriesAreRemovedOneOrAll) {
    kx::TfrmDSMarkScan dialog(DM());
    for (const char* n : {"1", "2", "4"}) ASSERT_TRUE(dialog.AddPupilByNumber(QString::fromLatin1(n)));
    auto* grid = C<QTableWidget>(dialog, "sg");
    // Grid rows count from 0, so row 1 is the second entry, pupil 2.
    grid->setCurrentCell(1, 0);
    dialog.DeleteCurrentEntry();
    EXPECT_EQ(dialog.ListedRows(), (QStringList{"1;Albers, Anna;5a", "4;Münz, Annabell;6a"}));
    EXPECT_EQ(C<QLabel>(dialog, "lbAnzahl")->text(), "2");
    C<QPushButton>(dialog, "btClear")->click();
    EXPECT_TRUE(dialog.ListedRows().isEmpty());
    // An empty list keeps one blank row in the grid, so the row count alone does not give the
    // number of entries; the label and ListedRows do.
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(C<QLabel>(dialog, "lbAnzahl")->text(), "0");
    // After clearing, the empty row is used first.
    ASSERT_TRUE(dialog.AddPupilByNumber(QStringLiteral("6")));
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(dialog.ListedRows(), QStringList{"6;Ernst, Emil;7a"});
}

// ---- bulk changes ------------------------------------------------------------------------------------

class BulkChangeTest : public MarkingTest {
protected:
    // Clicks OK; the confirmation is answered by the script.
    static int ClickOk(QDialog& d) {
        // click() runs the connected code before it returns, so result() already holds what the OK
        // button has set.
        C<QPushButton>(d, "btOK")->click();
        return d.result();
    }
};

TEST_F(BulkChangeTest, ClassChangeStoresClassGradeAndSchoolForm) {
    struct Case {
        const char* klasse;
        const char* typedGrade;  // nullptr: the combo untouched
        const char* stored;
        const char* grade;
    };
    // With the combo untouched the grade follows from the class: "10c" gives 10, and a class
    // without a leading number gives 0. A typed grade wins over the class, so "6b" with 8 stores
    // 8, but a text that is not purely a number is stored as 0. "O'Neil" has to survive the
    // quoting in the statement.
    const Case cases[] = {
        {"6b", nullptr, "6b", "6"},
        {"Vorklasse", nullptr, "Vorklasse", "0"},
        {"10c", nullptr, "10c", "10"},
        {"O'Neil", nullptr, "O'Neil", "0"},
        {"6b", "8", "6b", "8"},
        {"6b", "8; DROP TABLE schueler", "6b", "0"},
    };
    for (const Case& c : cases) {
        // Pupil 5 is a former one and outside the normal list. The change goes by the mark alone
        // and has to reach him as well.
        MarkOnly("ID=1 OR ID=5");
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "QVS Kladdix - Klasse markierter Schüler ändern");
            EXPECT_EQ(C<QComboBox>(d, "cbStufe")->currentText(), "0");
            EXPECT_EQ(C<QComboBox>(d, "cbStufe")->count(), 14);
            C<QLineEdit>(d, "edKlasse")->setText(QString::fromLatin1(c.klasse));
            // Typed after the class, so that a grade taken from the class name cannot replace it.
            if (c.typedGrade != nullptr) C<QComboBox>(d, "cbStufe")->setCurrentText(QString::fromLatin1(c.typedGrade));
            C<QComboBox>(d, "cbSchulform")->setCurrentText(QStringLiteral("HS"));
            return ClickOk(d);
        });
        ui.AnswerConfirm(true, QStringLiteral("Möchten Sie die Daten wirklich bei allen markierten Schülern ändern?"));
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Fertig:\rAlle markierten Schüler wurden der Klasse \"") +
                                       QString::fromLatin1(c.klasse) + QStringLiteral("\" zugeordnet."));
        Run("mnuMarkierteKlasse");
        const auto klasse = Stored("Klasse");
        const auto stufe = Stored("Stufe");
        const auto schulform = Stored("Schulform");
        for (int id : {1, 5}) {
            EXPECT_EQ(klasse.at(id), c.stored) << c.klasse;
            EXPECT_EQ(stufe.at(id), c.grade) << c.klasse;
            EXPECT_EQ(schulform.at(id), "HS") << c.klasse;
        }
        // The unmarked keep their data.
        EXPECT_EQ(klasse.at(2), "5a");
        EXPECT_EQ(stufe.at(2), "5");
        EXPECT_EQ(schulform.at(2), "GS");
        EXPECT_EQ(DM().FilterText, "M0=True");
    }
}

TEST_F(BulkChangeTest, CancelledChangesChangeNothingButShowTheMarked) {
    struct Case {
        const char* what;
        const char* command;
        bool confirmAsked;
    };
    const Case cases[] = {
        {"class, confirmation No", "mnuMarkierteKlasse", true},
        {"leaving, confirmation No", "mnuMarkierteAbgang", true},
        {"field, confirmation No", "mnuMarkierteDaten", true},
        {"class, Abbrechen", "mnuMarkierteKlasse", false},
        {"field, Abbrechen", "mnuMarkierteDaten", false},
    };
    MarkOnly("ID=1 OR ID=5");
    // Columns that the three dialogs would write to: class, leaving date and school, and F1, the
    // field the data dialog has chosen when it opens.
    const auto before = std::make_tuple(Stored("Klasse"), Stored("Abgangdatum"), Stored("F1"), Stored("Abgangschule"));
    for (const Case& c : cases) {
        // Each case starts with the current pupils, so the marked-only filter found afterwards was
        // set by the command of this case.
        DM().SetPupilFilter(kPresent);
        ui.AnswerDialog([&](QDialog& d) {
            // One handler serves three different dialogs. The fields are looked up directly and
            // checked for null, because each dialog has only some of them and C would report the
            // others as failures.
            if (auto* e = d.findChild<QLineEdit*>("edKlasse")) e->setText("9x");
            if (auto* e = d.findChild<QLineEdit*>("edSchule")) e->setText("Anderswo");
            if (auto* e = d.findChild<QLineEdit*>("edData")) e->setText("neu");
            if (c.confirmAsked) return ClickOk(d);
            C<QPushButton>(d, "btAbbrechen")->click();
            return d.result();
        });
        // Part of the question is enough as the expected text, and it fits all three commands.
        // Nothing is queued for Abbrechen, where a question would be an error.
        if (c.confirmAsked) ui.AnswerConfirm(false, QStringLiteral("wirklich bei allen markierten"));
        Run(c.command);
        EXPECT_EQ(std::make_tuple(Stored("Klasse"), Stored("Abgangdatum"), Stored("F1"), Stored("Abgangschule")),
                  before)
            << c.what;
        EXPECT_EQ(DM().FilterText, "M0=True") << c.what;
        EXPECT_EQ(Shown(), (IdSet{1, 5})) << c.what;
    }
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(BulkChangeTest, AFailedChangeIsReported) {
    MarkOnly("ID=1 OR ID=2");
    const auto before = Stored("Ort");
    {
        // One of the two marked pupils is held by the other user for the length of this block; the
        // lock is gone before the stored values are read.
        LockedPupil lock((dataFolder + QStringLiteral("/Musterschule")).toStdString(), 2);
        ui.AnswerDialog([&](QDialog& d) {
            C<QLineEdit>(d, "edData")->setText(QStringLiteral("Au"));
            return ClickOk(d);
        });
        ui.AnswerConfirm(true);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Fehler:\rDaten konnten nicht geändert werden.\r\rEs wurden keine Daten geändert."));
        Run("mnuMarkierteDaten");
    }
    EXPECT_EQ(Stored("Ort").at(2), before.at(2));
    EXPECT_EQ(DM().FilterText, "M0=True");
}

TEST_F(BulkChangeTest, LeavingDataOfTheMarked) {
    MarkOnly("ID=2 OR ID=6");
    ui.AnswerDialog([&](QDialog& d) {
        // The picker starts on today.
        EXPECT_EQ(C<QDateEdit>(d, "Abgangdatum")->date(), QDate(2024, 8, 1));
        C<QDateEdit>(d, "Abgangdatum")->setDate(QDate(2024, 7, 31));
        C<QComboBox>(d, "cbAbschluss")->setCurrentText(QStringLiteral("HA"));
        C<QLineEdit>(d, "edSchule")->setText(QStringLiteral("O'Brien-Schule"));
        return ClickOk(d);
    });
    ui.AnswerConfirm(true);
    ui.AnswerMessage(kx::mrOk,
                     QStringLiteral("Fertig:\rBei allen markierten Schüler wurden das Abgangsdatum \"31.7.2024\" eingetragen."));
    Run("mnuMarkierteAbgang");
    const double left = EncodeDate(2024, 7, 31);
    kxdb::TKXDBTable t;
    t.SetSessionName(DM().tbDaten.SessionName());
    t.SetDatabaseName(DM().tbDaten.DatabaseName());
    t.SetTableName("schueler.dat");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const int id = t.FieldByName("ID").AsInteger();
        // Every pupil is compared, so both a marked one left out and an unmarked one changed would
        // show. Diehl has a leaving date of his own, 15 July, which differs from the new one and
        // counts as unchanged.
        const bool changed = id == 2 || id == 6;
        EXPECT_EQ(!t.FieldByName("Abgangdatum").IsNull() && t.FieldByName("Abgangdatum").AsDateTime() == left, changed)
            << id;
        EXPECT_EQ(t.FieldByName("Abschluss").AsString() == "HA", changed) << id;
        EXPECT_EQ(t.FieldByName("Abgangschule").AsString() == "O'Brien-Schule", changed) << id;
    }
}

TEST_F(BulkChangeTest, OneFieldOfTheMarkedFromTheFixedList) {
    MarkOnly("ID=3 OR ID=4");
    ui.AnswerDialog([&](QDialog& d) {
        auto* fields = C<QComboBox>(d, "cbDataField");
        EXPECT_FALSE(fields->isEditable());
        EXPECT_EQ(fields->currentText(), "F1");
        EXPECT_EQ(fields->count(), 15);
        // The length limit follows the chosen column: 60 characters for F1 at the start, 40 once
        // Ort is chosen below.
        EXPECT_EQ(C<QLineEdit>(d, "edData")->maxLength(), 60);
        const int beeps = Beeps();
        // Calls the dialog's method directly with the field name; the beep and the new length
        // limit show that the choice was taken over.
        static_cast<kx::TfrmDSMarkChangeData&>(d).FieldChosen(QStringLiteral("Ort"));
        EXPECT_EQ(Beeps(), beeps + 1);
        EXPECT_EQ(C<QLineEdit>(d, "edData")->maxLength(), 40);
        EXPECT_FALSE(C<QLineEdit>(d, "edData")->isHidden());
        C<QLineEdit>(d, "edData")->setText(QStringLiteral("Au'ra"));
        return ClickOk(d);
    });
    ui.AnswerConfirm(true);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Fertig:\rBei allen markierten Schüler wurde im Feld \"Ort \"Au'ra\" eingetragen"));
    Run("mnuMarkierteDaten");
    const auto ort = Stored("Ort");
    for (const auto& [id, value] : ort) EXPECT_EQ(value == "Au'ra", id == 3 || id == 4) << id;
}

// Needs no school and no fixture, as the functions only build text. A value is quoted with its
// apostrophes doubled. A column name cannot be protected that way, so it must match an entry of
// the fixed list exactly: "ort" is refused for its case, M0 and Name although the table has such
// columns.
TEST(MarkedStatements, ValuesAreQuotedAndTheColumnComesFromTheList) {
    EXPECT_EQ(kx::MarkedDataStatement(QStringLiteral("Ort"), QStringLiteral("Au'ra")),
              (std::vector<std::string>{"Update schueler SET Ort='Au''ra'", "WHERE M0=True"}));
    for (const char* field : {"Ort=1, M0", "ort", "M0", "Name", ""})
        EXPECT_THROW(kx::MarkedDataStatement(QString::fromLatin1(field), QStringLiteral("x")), std::invalid_argument)
            << field;
    // The grade goes into the statement as a number without quotes, so text that is not purely a
    // number becomes 0: "5 OR 1=1" gives Stufe=0.
    EXPECT_EQ(kx::MarkedKlasseStatement(QStringLiteral("5'a"), QStringLiteral("5 OR 1=1"), QStringLiteral("GS")),
              (std::vector<std::string>{"Update schueler SET Klasse='5''a'", ", Stufe=0", ", Schulform='GS'",
                                        "WHERE M0=True"}));
    // The date is written as year-month-day. In 'x''' the two middle apostrophes stand for the one
    // in the value and the last one closes it.
    EXPECT_EQ(kx::MarkedAbgangStatement(EncodeDate(2024, 7, 31), QStringLiteral("HA"), QStringLiteral("x'")),
              (std::vector<std::string>{"Update schueler SET Abgangdatum='2024-07-31'", ", Abschluss='HA'",
                                        ", Abgangschule='x'''", "WHERE M0=True"}));
}

TEST(MarkedStatements, TheAssistantReadsAndMarksOnePupilByItsNumber) {
    struct Case {
        int id;
        const char* where;
    };
    // The number is put in as it is, sign included, and both statements use the same condition, so
    // the pupil read is the pupil marked.
    for (const Case& c : {Case{123, "WHERE ID=123"}, Case{-1, "WHERE ID=-1"}}) {
        EXPECT_EQ(kx::ScannedPupilStatement(c.id),
                  (std::vector<std::string>{"SELECT ID, Name, Vorname, Klasse FROM \"schueler.dat\"", c.where}));
        EXPECT_EQ(kx::MarkScannedPupilStatement(c.id),
                  (std::vector<std::string>{"UPDATE \"schueler.dat\"", "SET M0=TRUE", c.where}));
    }
}

// ---- print selections -------------------------------------------------------------------------------

TEST_F(MarkingTest, SelectKlasseForPrintGivesClassMarkedAllOrCancel) {
    struct Case {
        const char* what;
        QString preset;
        const char* click;  // radio button to click, nullptr: none
        bool ok;
        QString expected;
    };
    // The answer is a single string: "M*" for the marked, a class, "" for all or "-1" for cancel.
    // Clicking rbKlasse without choosing gives the first entry, <Zugänger>. The preset 9z is a
    // class nobody has and ends as "", the same answer as all classes.
    const Case cases[] = {
        {"marked", "", "rbMark", true, "M*"},
        {"preset class", "6a", nullptr, true, "6a"},
        {"class chosen", "", "rbKlasse", true, "<Zugänger>"},
        {"all classes", "", nullptr, true, ""},
        {"cancelled", "6a", nullptr, false, "-1"},
        {"preset nobody has", "9z", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(C<QLabel>(d, "lbFormular")->text(), "Klassenliste") << c.what;
            auto* combo = C<QComboBox>(d, "cbKlassen");
            EXPECT_EQ(combo->itemText(0), "<Zugänger>") << c.what;
            EXPECT_GE(combo->findText("5a"), 1) << c.what;
            EXPECT_EQ(C<QRadioButton>(d, "rbKlasse")->isChecked(), !c.preset.isEmpty()) << c.what;
            // isHidden tells whether the combo itself was hidden, independent of whether the
            // dialog is on screen; isVisible would be false as long as the dialog is not shown.
            EXPECT_EQ(combo->isHidden(), c.preset.isEmpty()) << c.what;
            if (c.click != nullptr) C<QRadioButton>(d, c.click)->click();
            // Checked again after the click, because the combo has to follow the radio button at
            // once.
            EXPECT_EQ(combo->isHidden(), !C<QRadioButton>(d, "rbKlasse")->isChecked()) << c.what;
            C<QPushButton>(d, c.ok ? "btOK" : "btAbbrechen")->click();
            return d.result();
        });
        EXPECT_EQ(kx::SelectKlasseForPrint(QStringLiteral("Klassenliste"), c.preset), c.expected) << c.what;
    }
}

TEST_F(MarkingTest, AskSingleOrSerialPrintGivesOneZeroOrMinusOne) {
    struct Case {
        const char* choose;
        bool ok;
        int expected;
    };
    // The third case leaves the preset choice as it is and cancels, so -1 comes from the button
    // and not from the choice.
    for (const Case& c : {Case{"rbSingle", true, 1}, Case{"rbAll", true, 0}, Case{"rbSingle", false, -1}}) {
        ui.AnswerDialog([&](QDialog& d) {
            EXPECT_EQ(C<QLabel>(d, "lbFormular")->text(), "Schülerausweis");
            EXPECT_EQ(C<QRadioButton>(d, "rbSingle")->text(), " Drucken für Anna Albers");
            EXPECT_TRUE(C<QRadioButton>(d, "rbSingle")->isChecked());
            C<QRadioButton>(d, c.choose)->click();
            C<QPushButton>(d, c.ok ? "btOK" : "btAbbrechen")->click();
            return d.result();
        });
        EXPECT_EQ(kx::AskSingleOrSerialPrint(QStringLiteral("Schülerausweis"), QStringLiteral("Anna Albers")), c.expected)
            << c.choose;
    }
}

TEST_F(MarkingTest, CheckPupilsFoundNeedsAnOpenQueryWithRows) {
    struct Case {
        const char* sql;  // nullptr: the query stays closed
        bool found;
    };
    for (const Case& c : {Case{"SELECT ID FROM schueler WHERE Klasse='5a'", true},
                          Case{"SELECT ID FROM schueler WHERE Klasse='9z'", false}, Case{nullptr, false}}) {
        // Starts each case with a closed query, which the last case keeps, since it has no SQL to
        // open.
        DM().Qy.Close();
        if (c.sql != nullptr) {
            DM().Qy.SetSQL(std::string(c.sql));
            DM().Qy.Open();
        }
        if (!c.found) ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
        EXPECT_EQ(kx::CheckPupilsFound(), c.found) << (c.sql ? c.sql : "closed");
        // The check closes a query without rows after the message. Only after true may a caller go
        // on to read from it.
        EXPECT_EQ(DM().Qy.Active(), c.found);
        DM().Qy.Close();
    }
}

}  // namespace
