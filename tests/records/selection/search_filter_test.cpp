// The pupil search and the data filter on a small school written by the
// test (fixed clock: reference date 1 August 2024): the filter expressions
// built from the dialog's choices and the pupils they select, the dialog's
// start state and its buttons, the search by number, name and first name,
// and the main window's search and filter commands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <ostream>

#include "app/program_entry.h"
#include "core/settings/program_settings.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "support_app/scripted_ui_services.h"
#include "records/selection/frm_db_filter.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/frm_main.h"
#include "app/program_modules.h"
#include "records/school_db/school_tables.h"
#include "records/selection/frm_suchen_schueler.h"
#include "records/selection/selection.h"
#include "support/folder_template.h"
#include "support_app/program_test_helpers.h"

using kx::TDBFilterChoices;
using kxplatform::EncodeDate;

namespace {
namespace search_filter_test {

// A control of a form by its name.
template <class T>
T* C(QWidget& form, const char* name) {
    // Matches on object name and on type T together, so a control of that name but another class
    // also comes back null. EXPECT stands here because ASSERT only works in functions returning
    // void; the name in the message tells which control was not found.
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// One row of the fixture school, written field by field into schueler.dat. The strings are raw
// Windows-1252 bytes, so ü is spelled \xFC. A hex escape swallows every hex digit after it:
// "M\xFCller" ends the escape at the l, but a letter a to f or a digit directly behind it would
// need a split literal.
struct Pupil {
    const char* name;  // Windows-1252
    const char* vorname;
    const char* geschlecht;
    const char* klasse;
    double zugang;
    double abgang;  // 0: none
    bool fahrschueler;
    const char* klassenlehrer;
};

// Entry date for the pupils who only have to be long present. It stands above kPupils because the
// table reads it during initialisation, which runs in order of definition within the file.
const double kAug2020 = EncodeDate(2020, 8, 1);

// IDs 1 .. 14 in this order. Present on 1 August 2024: all but Diehl (left
// 15 July) and Ernst (comes 1 September).
const Pupil kPupils[] = {
    {"Albers", "Anna", "W", "5a", kAug2020, 0, true, "Lenz"},                           // 1
    {"Becker", "Ben", "M", "5a1", kAug2020, 0, false, "Lenz"},                          // 2
    {"M\xFCller", "Jonas", "M", "5b", EncodeDate(2023, 1, 1), 0, true, "Roth"},         // 3
    {"M\xFCnz", "Annabell", "W", "6a", kAug2020, 0, false, "O'Brien"},                  // 4
    {"Diehl", "David", "M", "7b", kAug2020, EncodeDate(2024, 7, 15), false, "Roth"},    // 5
    {"Ernst", "Emil", "M", "7a", EncodeDate(2024, 9, 1), 0, false, "Roth"},             // 6
    {"Mai", "Hanna", "W", "6a", kAug2020, 0, false, "Lenz"},                            // 7
    {"Gamm", "Greta", "W", "6a", kAug2020, 0, false, "Lenz"},                           // 8
    {"Hahn", "Hugo", "M", "6a", kAug2020, 0, false, "Lenz"},                            // 9
    {"Ilg", "Ida", "W", "6a", kAug2020, 0, false, "Lenz"},                              // 10
    {"Jung", "Jan", "M", "6a", kAug2020, 0, false, "Lenz"},                             // 11
    {"Kurz", "Karl", "M", "6b", kAug2020, 0, false, "Lenz"},                            // 12
    {"Lamm", "Lea", "W", "6b", kAug2020, 0, false, "Lenz"},                             // 13
    {"Amm\xFCs", "Ole", "M", "6b", kAug2020, 0, false, "Lenz"},                         // 14
};

// Declared ahead because the lambda in WriteFixtureSchool calls it before its definition.
void WriteFixtureSchoolFiles(const QString& folder);

// The fixture school is written once per test process and copied for each test.
void WriteFixtureSchool(const QString& folder) {
    // The lambda fills the folder it is handed as made, not the test's own folder. The writer must
    // therefore put everything below its argument and keep nothing that depends on one single
    // test.
    kxtest::CopyFolderTemplate(__FILE__, folder.toStdString(),
                               [](const std::string& made) { WriteFixtureSchoolFiles(QString::fromStdString(made)); });
}

// Creates the empty tables first, then opens schueler.dat through a session of its own and appends
// kPupils. It returns void because ASSERT_TRUE needs that; a failed mkpath ends only this
// function, not the test that asked for the school.
void WriteFixtureSchoolFiles(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    kx::CreateSchoolTables(folder);
    kxdb::TKXDBSession session;
    session.SetSessionName("Fixture");
    session.SetActive(true);
    // The password is given to the session before the table opens under that session's name.
    session.AddPassword(kx::SchoolPasswords().tablePassword);
    {
        // The inner block ends the table's life before the session is deactivated below, so no
        // table object outlives the session it works in.
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        for (const Pupil& p : kPupils) {
            // No ID is written here, yet the tests expect 1 to 14 in the order of kPupils, for
            // example 12 for Kurz. A new pupil therefore belongs at the end of the table; one put
            // in the middle would shift the expected IDs.
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString(p.vorname);
            t.FieldByName("Geschlecht").SetAsString(p.geschlecht);
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Schulform").SetAsString("GS");
            t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
            // Without a leaving date the field stays unset, and the filter's "Abgangdatum IS NULL"
            // branch counts the pupil as present.
            if (p.abgang > 0) t.FieldByName("Abgangdatum").SetAsDateTime(p.abgang);
            t.FieldByName("Fahrsch\xFCler").SetAsBoolean(p.fahrschueler);
            t.FieldByName("Klassenlehrer").SetAsString(p.klassenlehrer);
            t.Post();
        }
        t.Close();
    }
    session.SetActive(false);
}

using kxtest::Registry;

// The filter for the pupils present on the reference date. The two bounds differ: coming on 1
// August counts as present (<=), leaving on 1 August no longer does (>). Diehl fails the second
// half, as 15 July is not after 1 August; Ernst fails the first, as 1 September is later.
const QString kPresent = QStringLiteral(
    "((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");

// ---- the filter text alone --------------------------------------------------------------------

TDBFilterChoices Only(const std::function<void(TDBFilterChoices&)>& change) {
    // Starts from the default choices and changes just what a case is about. The defaults already
    // select the present pupils, so cases about a single condition set Klasse to "<alle>" to keep
    // kPresent out of their expected text.
    TDBFilterChoices c;
    change(c);
    return c;
}

// One set of choices, the filter text it must give and the class that must be reported back
// through the third argument of BuildPupilFilter.
struct TextCase {
    const char* what;
    TDBFilterChoices choices;
    QString expected;
    QString currentKlasse;
};

TEST(FilterText, ChoicesGiveTheirExpressions) {
    // The class part comes first, the other conditions follow, joined by " AND ". "<alle>" and an
    // empty class give no class part, so with nothing else chosen the whole text is empty. A plain
    // class becomes a prefix pattern on top of kPresent: 5a gives Klasse='5a*'. A von date without
    // bis serves as both bounds, a bare year is read as its 1 January, "--" counts as no choice,
    // and an apostrophe in a value is doubled.
    const TextCase cases[] = {
        {"class 5a with Fahrschueler", Only([](auto& c) { c.Klasse = "5a"; c.Fahrschueler = true; }),
         kPresent + " AND Klasse='5a*' AND (Fahrschüler=True)", "5a"},
        {"start state", TDBFilterChoices{}, kPresent, ""},
        {"<alle> alone", Only([](auto& c) { c.Klasse = "<alle>"; }), "", ""},
        {"empty class", Only([](auto& c) { c.Klasse = ""; }), "", ""},
        {"<M>", Only([](auto& c) { c.Klasse = "<M>"; }), "M0=True", ""},
        {"<Zugänger>", Only([](auto& c) { c.Klasse = "<Zugänger>"; }), "(Zugangdatum>='2024-08-01')", ""},
        {"<Abgänger> and marked", Only([](auto& c) { c.Klasse = "<Abgänger>"; c.Markiert = true; }),
         "(Abgangdatum<='2024-08-01') AND (M0=True)", ""},
        {"first condition without class part", Only([](auto& c) { c.Klasse = "<alle>"; c.Schulform = "GS"; }),
         "(Schulform='GS')", ""},
        {"von alone is that day", Only([](auto& c) { c.Klasse = "<alle>"; c.ZugangdatumVon = "01.09.2024"; }),
         "((Zugangdatum>='2024-09-01') AND (Zugangdatum<='2024-09-01'))", ""},
        {"a year is 1 January", Only([](auto& c) { c.Klasse = "<alle>"; c.AbgangdatumVon = "2023"; c.AbgangdatumBis = "31.12.2023"; }),
         "((Abgangdatum>='2023-01-01') AND (Abgangdatum<='2023-12-31'))", ""},
        {"bis alone adds nothing", Only([](auto& c) { c.Klasse = "<alle>"; c.ZugangdatumBis = "2023"; }), "", ""},
        {"unreadable von adds nothing", Only([](auto& c) { c.Klasse = "<alle>"; c.ZugangdatumVon = "gestern"; }), "", ""},
        {"no sex ticked", Only([](auto& c) { c.Klasse = "<alle>"; c.Jungen = false; c.Maedchen = false; }), "", ""},
        {"boys only", Only([](auto& c) { c.Klasse = "<alle>"; c.Maedchen = false; }), "(Geschlecht='M')", ""},
        {"girls only", Only([](auto& c) { c.Klasse = "<alle>"; c.Jungen = false; }), "(Geschlecht='W')", ""},
        {"nationality, religion, dashes", Only([](auto& c) { c.Klasse = "<alle>"; c.Staat = "TR"; c.Religion = "--"; }),
         "((Staat='TR') OR (Staat2='TR'))", ""},
        {"field value quoted", Only([](auto& c) { c.Klasse = "<alle>"; c.Feld1 = "Klassenlehrer"; c.Wert1 = "O'Brien"; }),
         "Klassenlehrer='O''Brien'", ""},
        {"a field outside the list adds nothing",
         Only([](auto& c) { c.Klasse = "<alle>"; c.Feld1 = "ID=1 OR Name"; c.Wert1 = "x"; }), "", ""},
        {"class with apostrophe quoted", Only([](auto& c) { c.Klasse = "5'a"; }), kPresent + " AND Klasse='5''a*'", "5'a"},
        {"paid and not paid",
         Only([](auto& c) { c.Klasse = "<alle>"; c.AuFoe = true; c.Bild = true; c.LMANichtBezahlt = true; }),
         "AuFö>'0' AND (Bild IS NOT NULL) AND (LMABezahlt<>True)", ""},
    };
    for (const TextCase& t : cases) {
        // A value no case expects. It shows that the function also overwrites the class when there
        // is none to report, as with "<alle>", instead of leaving the old one standing.
        QString current = QStringLiteral("vorher");
        EXPECT_EQ(kx::BuildPupilFilter(t.choices, EncodeDate(2024, 8, 1), &current), t.expected) << t.what;
        EXPECT_EQ(current, t.currentKlasse) << t.what;
    }
}

// The choices are set in a different order from the one expected in the text, so the order must
// come from the builder. The class argument is left out here, which shows that it is optional.
TEST(FilterText, ConditionsFollowTheirOrder) {
    TDBFilterChoices c;
    c.Klasse = "<M>";
    c.F6 = true;
    c.Feld2 = "Ort";
    c.Wert2 = "Au";
    c.Hochbegabt = true;
    c.Zurueckgestellt = true;
    c.Jungen = false;
    // The first part stands bare, each condition after it gets a pair of brackets. The sex
    // condition brings its own pair, hence the double ones here, while "boys only" above has it in
    // first place with a single pair.
    EXPECT_EQ(kx::BuildPupilFilter(c, EncodeDate(2024, 8, 1)),
              "M0=True AND ((Geschlecht='W')) AND (Rückstellung=True) AND (MHBG=True) AND (Ort='Au') AND (F6=True)");
}

// ---- the program on the fixture school --------------------------------------------------------

class SelectionTest : public ::testing::Test {
protected:
    // Builds the program from the ground up: clean engine and settings, the copied school, the
    // settings that point to it, then the units, the data module and the main window. The settings
    // are written before the units are created so that start-up finds the fixture school. A failed
    // ASSERT in here keeps the test body from running, though TearDown still runs.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        // Folder and school name are stored separately; together they must give the path the
        // fixture was copied to, Daten/Musterschule below the temporary folder.
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        // Stops here if the school did not open, since the tests would otherwise fail later on
        // empty lists that say nothing about the cause.
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
    }
    // Takes things down in the reverse order of SetUp, the window before the data module and both
    // before the units. The settings file and the program-wide state outlive a single test, so
    // they are reset for the next one.
    void TearDown() override {
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    // Both accessors dereference what SetUp created, so they hold only until TearDown frees the
    // modules.
    kx::TfrmMain& Window() { return *modules.MainWindow(); }
    kx::TdmData& DM() { return *modules.DataModule(); }

    // The names the pupil table shows under the filter, in ID order.
    QStringList Shown(const QString& filter) {
        // The filter stays installed after the call; a later ShownNow in the same test still reads
        // under it.
        DM().SetPupilFilter(filter);
        return ShownNow();
    }
    // Walks the data module's own table and leaves its cursor behind the last record. A test that
    // wants to check the current pupil must do so before calling this. The names are converted
    // from Windows-1252 so that they compare with the literals in the tests.
    QStringList ShownNow() {
        QStringList names;
        auto& t = DM().tbDaten;
        for (t.First(); !t.Eof(); t.Next()) names << kx::Cp1252ToQString(t.FieldByName("Name").AsString());
        return names;
    }

    // The order of the members matters, as they are destroyed from the bottom up: the units go
    // before the modules they refer to, each guard before the clock or services it refers to, and
    // the temporary folder last of all, when nothing uses its files any more.
    kx::PrivateTempDir temp;
    QString dataFolder;
    // 0.4 of a day is 09:36, so the program's clock stands within the day and not at midnight,
    // while the expected filter texts carry the bare date.
    kx::FixedClock clock{EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    // Stands in for the user: a function given to AnswerDialog receives the dialog, may operate
    // its controls, and returns the dialog's result. It has to be set before the command that
    // opens the dialog.
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

// The names are expected in ID order, the order in which ShownNow meets them, not alphabetically.
struct SelectCase {
    const char* what;
    TDBFilterChoices choices;
    QStringList names;
};

// Runs the built texts through the engine. The FilterText tests only compare strings; here a text
// the engine cannot read, or reads differently, shows up as a wrong list of pupils.
TEST_F(SelectionTest, FiltersSelectTheirPupils) {
    const QStringList present = {"Albers", "Becker", "Müller", "Münz", "Mai", "Gamm", "Hahn",
                                 "Ilg",    "Jung",   "Kurz",   "Lamm", "Ammüs"};
    // The fixture is cut to these cases. 5a1 shows the prefix match, and Becker drops out once
    // Fahrschueler is asked for. Müller came exactly on 1 January 2023, so the year alone finds
    // him. The paid field is never written for anyone, so "not paid" must also match unset values:
    // all three pupils of 6b.
    const SelectCase cases[] = {
        {"class 5a with Fahrschueler", Only([](auto& c) { c.Klasse = "5a"; c.Fahrschueler = true; }), {"Albers"}},
        {"class 5a is a prefix", Only([](auto& c) { c.Klasse = "5a"; }), {"Albers", "Becker"}},
        {"start state: present pupils", TDBFilterChoices{}, present},
        {"<alle>: also former and coming ones", Only([](auto& c) { c.Klasse = "<alle>"; }),
         {"Albers", "Becker", "Müller", "Münz", "Diehl", "Ernst", "Mai", "Gamm", "Hahn", "Ilg", "Jung", "Kurz",
          "Lamm", "Ammüs"}},
        {"von alone: that day", Only([](auto& c) { c.Klasse = "<alle>"; c.ZugangdatumVon = "01.09.2024"; }),
         {"Ernst"}},
        {"2023 as 1 January", Only([](auto& c) { c.Klasse = "<alle>"; c.ZugangdatumVon = "2023"; }), {"Müller"}},
        {"both sexes", Only([](auto& c) { c.Klasse = "6b"; }), {"Kurz", "Lamm", "Ammüs"}},
        {"no sex", Only([](auto& c) { c.Klasse = "6b"; c.Jungen = false; c.Maedchen = false; }),
         {"Kurz", "Lamm", "Ammüs"}},
        {"girls of 6b", Only([](auto& c) { c.Klasse = "6b"; c.Jungen = false; }), {"Lamm"}},
        {"O'Brien as a field value",
         Only([](auto& c) { c.Klasse = "<alle>"; c.Feld1 = "Klassenlehrer"; c.Wert1 = "O'Brien"; }), {"Münz"}},
        {"not paid includes never set", Only([](auto& c) { c.Klasse = "6b"; c.LMANichtBezahlt = true; }), {"Kurz", "Lamm", "Ammüs"}},
    };
    for (const SelectCase& t : cases) {
        // Uses the program's own reference date instead of a literal, so the expected lists also
        // depend on start-up having taken it from the fixed clock.
        const QString filter = kx::BuildPupilFilter(t.choices, kx::ReferenceDate);
        EXPECT_EQ(Shown(filter), t.names) << t.what << ": " << filter.toStdString();
    }
}

// Works on the dialog directly, without running it through a command. It checks the start state
// first, then fills many of the fields and lets the clear button undo them.
TEST_F(SelectionTest, DialogStartsInItsStartStateAndClearKeepsDates) {
    kx::TfrmDBFilter dialog;
    dialog.FillLists({"5a", "6a"}, {"GS"}, {"D", "TR"}, {"EV", "RK"});
    EXPECT_EQ(C<QComboBox>(dialog, "cbFilterKlasse")->currentText(), "<alle aktiven>");
    // Four fixed entries stand before the classes, so the first class handed to FillLists is at
    // index 4.
    EXPECT_EQ(C<QComboBox>(dialog, "cbFilterKlasse")->itemText(4), "5a");
    EXPECT_TRUE(C<QComboBox>(dialog, "cbFilterKlasse")->isEditable());
    EXPECT_EQ(C<QComboBox>(dialog, "cbFilterSchulform")->currentText(), "<alle>");
    // At the start nothing is selected in these lists, although "--" is there as entry 0. The
    // clear button later selects "--" instead; both states add no condition.
    EXPECT_EQ(C<QComboBox>(dialog, "cbStaat")->currentIndex(), -1);
    EXPECT_EQ(C<QComboBox>(dialog, "cbStaat")->itemText(0), "--");
    EXPECT_EQ(C<QComboBox>(dialog, "cbReligion")->currentIndex(), -1);
    EXPECT_EQ(C<QComboBox>(dialog, "cbF1")->currentIndex(), -1);
    EXPECT_EQ(C<QComboBox>(dialog, "cbF2")->count(), 23);
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbJungen")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbMaedchen")->isChecked());
    EXPECT_EQ(kx::BuildPupilFilter(dialog.Choices(), EncodeDate(2024, 8, 1)), kPresent);

    TDBFilterChoices c;
    c.Klasse = "6a";
    c.Schulform = "GS";
    c.Jungen = false;
    c.Staat = "TR";
    c.Religion = "RK";
    c.Feld1 = "Ort";
    c.Wert1 = "Au";
    c.ZugangdatumVon = "2023";
    c.AbgangdatumBis = "31.07.2024";
    c.Bild = true;
    c.LMABezahlt = true;
    dialog.SetChoices(c);
    // Makes sure SetChoices really reached the controls; otherwise the checks after clearing could
    // pass on a dialog that was never filled.
    ASSERT_EQ(dialog.Choices().Klasse, "6a");
    C<QPushButton>(dialog, "btFilterLoeschen")->click();
    // What clearing must leave: the default choices, "--" in the lists and the two dates
    // untouched.
    TDBFilterChoices expected;
    expected.Staat = expected.Religion = expected.Feld1 = expected.Feld2 = "--";
    expected.ZugangdatumVon = "2023";
    expected.AbgangdatumBis = "31.07.2024";
    const QString cleared = kx::BuildPupilFilter(dialog.Choices(), EncodeDate(2024, 8, 1));
    // Comparing filter texts covers what has an effect on the selection, here kPresent plus entry
    // on 1 January 2023. A bis date alone and "--" leave no trace in the text, so the controls are
    // read one by one below.
    EXPECT_EQ(cleared, kx::BuildPupilFilter(expected, EncodeDate(2024, 8, 1)));
    EXPECT_EQ(C<QLineEdit>(dialog, "edZugangdatumVon")->text(), "2023");
    EXPECT_EQ(C<QLineEdit>(dialog, "edAbgangdatumBis")->text(), "31.07.2024");
    EXPECT_EQ(C<QComboBox>(dialog, "cbStaat")->currentText(), "--");
    EXPECT_TRUE(C<QLineEdit>(dialog, "edF1")->text().isEmpty());
    EXPECT_FALSE(C<QCheckBox>(dialog, "cbBild")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(dialog, "cbLMABezahlt")->isChecked());
}

TEST_F(SelectionTest, PaidBoxesExcludeEachOtherAndMeanTakingPart) {
    kx::TfrmDBFilter dialog;
    // click() behaves like the user and emits clicked; setChecked() would change the box without
    // that signal.
    C<QCheckBox>(dialog, "cbLMABezahlt")->click();
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbLMABezahlt")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbLMATeilnahme")->isChecked());
    // Without this step the check after the next click would prove nothing, because the box would
    // still be ticked from the first one.
    C<QCheckBox>(dialog, "cbLMATeilnahme")->click();  // taking part cleared by hand
    C<QCheckBox>(dialog, "cbLMANichtBezahlt")->click();
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbLMANichtBezahlt")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(dialog, "cbLMABezahlt")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbLMATeilnahme")->isChecked());
    C<QCheckBox>(dialog, "cbLMANichtBezahlt")->click();  // unticking it still means taking part
    EXPECT_FALSE(C<QCheckBox>(dialog, "cbLMANichtBezahlt")->isChecked());
    // Unticking "not paid" must not bring "paid" back: the two boxes exclude each other, but both
    // may be empty.
    EXPECT_FALSE(C<QCheckBox>(dialog, "cbLMABezahlt")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(dialog, "cbLMATeilnahme")->isChecked());
}

// Follows one main window through several runs of the command. The steps build on each other,
// since each one starts from the filter the step before it left behind.
TEST_F(SelectionTest, FilterCommandInstallsTheDialogsText) {
    // OK without changes: the current-pupils filter, no "Filter EIN".
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Accepted); });
    EXPECT_TRUE(Window().Commands().Run(QStringLiteral("btFilter")));
    EXPECT_EQ(DM().FilterText, kPresent);
    // The panel stays empty although a filter is installed: the current-pupils filter is the
    // normal state and is not announced.
    EXPECT_EQ(Window().StatusPanelText(2), "");
    EXPECT_EQ(kx::CurrentKlasse, "");

    // Class 5a and Fahrschüler: the filter is on, the class remembered,
    // the class chooser on "<Auswahl>".
    ui.AnswerDialog([](QDialog& d) {
        C<QComboBox>(d, "cbFilterKlasse")->setCurrentText(QStringLiteral("5a"));
        C<QCheckBox>(d, "cbFahrschueler")->setChecked(true);
        return int(QDialog::Accepted);
    });
    Window().Commands().Run(QStringLiteral("btFilter"));
    EXPECT_EQ(DM().FilterText, kPresent + " AND Klasse='5a*' AND (Fahrschüler=True)");
    EXPECT_EQ(ShownNow(), QStringList{"Albers"});
    EXPECT_EQ(Window().StatusPanelText(2), "Filter EIN");
    EXPECT_EQ(kx::CurrentKlasse, "5a");
    EXPECT_EQ(Window().findChild<QComboBox*>("cbKlasse")->currentText(), "<Auswahl>");

    // Cancel changes nothing.
    ui.AnswerDialog([](QDialog& d) {
        // "<alle>" would empty the filter text if it were accepted, so a cancel that still took
        // effect would be noticed.
        C<QComboBox>(d, "cbFilterKlasse")->setCurrentText(QStringLiteral("<alle>"));
        return int(QDialog::Rejected);
    });
    Window().Commands().Run(QStringLiteral("btFilter"));
    EXPECT_EQ(DM().FilterText, kPresent + " AND Klasse='5a*' AND (Fahrschüler=True)");

    // A class typed stays as typed: "5" is every class of grade 5, never
    // completed to "5a".
    ui.AnswerDialog([](QDialog& d) {
        QComboBox* field = C<QComboBox>(d, "cbFilterKlasse");
        // Real key strokes into the line edit, because setCurrentText would bypass the completion
        // this step is about. Selecting all first makes the 5 replace the text that is there.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("5"));
        EXPECT_EQ(field->currentText(), "5");
        return int(QDialog::Accepted);
    });
    Window().Commands().Run(QStringLiteral("btFilter"));
    // The Fahrschüler condition accepted two steps earlier is missing from the text: its tick is
    // not carried over into the newly opened dialog.
    EXPECT_EQ(DM().FilterText, kPresent + " AND Klasse='5*'");

    // The right click brings back the current pupils.
    Window().Commands().Run(QStringLiteral("btFilterRechts"));
    EXPECT_EQ(DM().FilterText, kPresent);
    EXPECT_EQ(Window().StatusPanelText(2), "");
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// Three commands lead back to the same state; each one is tried on a freshly set filter.
TEST_F(SelectionTest, EveryWayBackToTheCurrentPupilsLiftsTheFilter) {
    for (const char* command : {"btFilterRechts", "StatusPanel2", "mnuDatenfilterEntfernen"}) {
        DM().SetPupilFilter(QStringLiteral("Klasse='6b'"));
        // The filter is set directly on the data module here, so the status line is refreshed by
        // hand before it is read.
        Window().UpdateStatus();
        // Each round must really start with the filter on, or the command could pass without doing
        // anything.
        ASSERT_EQ(Window().StatusPanelText(2), "Filter EIN") << command;
        EXPECT_TRUE(Window().Commands().Run(QString::fromLatin1(command))) << command;
        EXPECT_EQ(DM().FilterText, kPresent) << command;
        // The 14 pupils of the fixture less Diehl and Ernst.
        EXPECT_EQ(ShownNow().size(), 12) << command;
        EXPECT_EQ(Window().StatusPanelText(2), "") << command;
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- the search -------------------------------------------------------------------------------------

TEST(SearchText, NumberNameAndFirstNameStatements) {
    // The two switches act separately: byNumber decides between the ID and the text comparison,
    // byFirstName turns the names round in Eintrag and, in a text search, also picks the column
    // compared. Searching by number in first-name mode therefore changes only the display.
    struct Case {
        bool byNumber;
        bool byFirstName;
        std::string expected;
    };
    // The search value appears in the statements only as a parameter, so no quoting of the typed
    // text is needed; LOWER on both sides makes the comparison ignore case.
    const std::string byName = "SELECT ID, SNR, Name, Vorname, Klasse, (Name||', '||Vorname||' '||Klasse) AS Eintrag";
    const std::string byFirst = "SELECT ID, SNR, Name, Vorname, Klasse, (Vorname||' '||Name||' '||Klasse) AS Eintrag";
    const Case cases[] = {
        {false, false, byName + " FROM schueler WHERE LOWER(Name) LIKE LOWER(:SuchName)"},
        {false, true, byFirst + " FROM schueler WHERE LOWER(Vorname) LIKE LOWER(:SuchName)"},
        {true, false, byName + " FROM schueler WHERE ID = :ID"},
        {true, true, byFirst + " FROM schueler WHERE ID = :ID"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::SearchPupilStatement(c.byNumber, c.byFirstName), c.expected) << c.byNumber << c.byFirstName;
}

// One typed text and what the dialog must show for it. A selected of -1 means no pupil. The name
// line has two blanks before the class, the grid entry only one.
struct SearchCase {
    const char* text;
    bool firstName;
    QStringList entries;
    int selected;
    QString nameLine;
};

// Replaces the whole text, as if typed in one go. setText() emits textChanged but not textEdited,
// so the signal for user input is sent by hand.
void Type(kx::TfrmSuchenSchueler& dialog, const QString& text) {
    C<QLineEdit>(dialog, "edSuchName")->setText(text);
    emit C<QLineEdit>(dialog, "edSuchName")->textEdited(text);
}

TEST_F(SelectionTest, SearchFindsByNumberNameAndFirstName) {
    // Text matches at the beginning only: "mü" does not find Ammüs, and "anna" as a first name
    // finds Annabell but not Hanna. Digits search by number in both modes, blanks around them are
    // ignored. With several hits the first is preselected, so "mü" gives Müller with ID 3. "o'b"
    // checks that an apostrophe simply finds nobody.
    const SearchCase cases[] = {
        {"12", false, {"Kurz, Karl 6b"}, 12, "Kurz, Karl  6b"},
        {" 12 ", true, {"Karl Kurz 6b"}, 12, "Kurz, Karl  6b"},
        {"mü", false, {"Müller, Jonas 5b", "Münz, Annabell 6a"}, 3, "Müller, Jonas  5b"},
        {"MÜN", false, {"Münz, Annabell 6a"}, 4, "Münz, Annabell  6a"},
        {"anna", true, {"Anna Albers 5a", "Annabell Münz 6a"}, 1, "Albers, Anna  5a"},
        {"anna", false, {}, -1, ""},
        {"o'b", false, {}, -1, ""},
        {"999", false, {}, -1, ""},
    };
    for (const SearchCase& t : cases) {
        kx::TfrmSuchenSchueler dialog;
        ui.AnswerDialog([&](QDialog&) {
            if (t.firstName) C<QPushButton>(dialog, "btVorname")->click();
            Type(dialog, QString::fromUtf8(t.text));
            QStringList entries = dialog.Entries();
            // The statement has no ORDER BY, so the entries are sorted before comparing; the
            // expected lists are written in sorted order.
            entries.sort();
            EXPECT_EQ(entries, t.entries) << t.text;
            EXPECT_EQ(dialog.SelectedID(), t.selected) << t.text;
            EXPECT_EQ(C<QLabel>(dialog, "lbAuswahlName")->text(), t.nameLine) << t.text;
            EXPECT_EQ(C<QPushButton>(dialog, "btOK")->isEnabled(), t.selected >= 0) << t.text;
            EXPECT_EQ(C<QTableView>(dialog, "dgBenutzer")->isHidden(), t.entries.isEmpty()) << t.text;
            return int(QDialog::Accepted);
        });
        // Accepting without a selected pupil returns -1, the same value as a cancelled search.
        EXPECT_EQ(dialog.Execute(), t.selected) << t.text;
    }
}

// Goes through the states of one open dialog in sequence; first-name mode, once switched on, stays
// on for the texts typed after it.
TEST_F(SelectionTest, SearchModesRowChoiceAndCancel) {
    kx::TfrmSuchenSchueler dialog;
    ui.AnswerDialog([&](QDialog&) {
        EXPECT_EQ(C<QPushButton>(dialog, "btVorname")->text(), "N");
        EXPECT_EQ(C<QLabel>(dialog, "lbHinweis")->text(), "&Namen oder Schüler-Nr. (SNR) eingeben.");
        // Three names begin with M: Müller, Münz and Mai, with IDs 3, 4 and 7. Row 2 is thus Mai,
        // while the preselected one would be Müller.
        Type(dialog, QStringLiteral("m"));
        EXPECT_EQ(dialog.Entries(), (QStringList{"Müller, Jonas 5b", "Münz, Annabell 6a", "Mai, Hanna 6a"}));
        // A click on the third row takes that pupil.
        dialog.ChooseRow(2);
        EXPECT_EQ(dialog.SelectedID(), 7);
        EXPECT_EQ(C<QLabel>(dialog, "lbAuswahlSID")->text(), "SNR 7");
        EXPECT_EQ(C<QLabel>(dialog, "lbAuswahlName")->text(), "Mai, Hanna  6a");
        // The toggle searches the same text again by first name.
        C<QPushButton>(dialog, "btVorname")->click();
        EXPECT_EQ(C<QPushButton>(dialog, "btVorname")->text(), "VN");
        EXPECT_EQ(C<QLabel>(dialog, "lbHinweis")->text(), "&Vornamen oder Schüler-Nr. (SNR) eingeben.");
        // No first name begins with M, so the new search is empty and must also drop the pupil
        // chosen before.
        EXPECT_TRUE(dialog.Entries().isEmpty());
        EXPECT_EQ(dialog.SelectedID(), -1);
        EXPECT_TRUE(C<QLabel>(dialog, "lbAuswahlName")->text().isEmpty());
        // An emptied text hides the grid.
        Type(dialog, QStringLiteral("h"));
        EXPECT_FALSE(C<QTableView>(dialog, "dgBenutzer")->isHidden());
        Type(dialog, QString());
        EXPECT_TRUE(C<QTableView>(dialog, "dgBenutzer")->isHidden());
        EXPECT_FALSE(C<QPushButton>(dialog, "btOK")->isEnabled());
        // Leaves Hugo selected on purpose: the -1 from Execute then shows that cancelling discards
        // an existing choice.
        Type(dialog, QStringLiteral("hu"));
        EXPECT_EQ(dialog.SelectedID(), 9);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(dialog.Execute(), -1);
    // Execute must leave the query closed, so that it no longer holds the pupil table open.
    EXPECT_FALSE(dialog.QYAuswahl.Active());
}

TEST_F(SelectionTest, EnterAndDoubleClickTakeTheGridsRow) {
    struct Case {
        const char* how;
        int row;
        int expected;
    };
    // The rows are those of the search for "m": row 0 is ID 3, row 1 is ID 4, row 2 is ID 7.
    const Case cases[] = {{"enter", 1, 4}, {"double click", 2, 7}, {"enter on first row", 0, 3}};
    for (const Case& t : cases) {
        kx::TfrmSuchenSchueler dialog;
        ui.AnswerDialog([&](QDialog&) {
            Type(dialog, QStringLiteral("m"));
            auto* grid = C<QTableView>(dialog, "dgBenutzer");
            if (QString(t.how).startsWith("enter")) {
                grid->setCurrentIndex(grid->model()->index(t.row, 0));
                // The key goes to the search field, not the grid, because that is where the user's
                // cursor stands while typing. sendEvent delivers at once and does not take
                // ownership, so the event may live on the stack.
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(C<QLineEdit>(dialog, "edSuchName"), &enter);
            } else {
                dialog.RowDoubleClicked(t.row);
            }
            // The script never accepts anything itself. It passes on the result the dialog has
            // set, so the test fails if the key or the double click does not close the dialog.
            EXPECT_EQ(dialog.result(), int(QDialog::Accepted)) << t.how;
            return dialog.result();
        });
        EXPECT_EQ(dialog.Execute(), t.expected) << t.how;
    }
}

// The search looks through all pupils, so the one found may be hidden by the current filter. The
// window then has to lift the filter to be able to stand on that record.
TEST_F(SelectionTest, MainWindowSearchLiftsTheFilter) {
    // Diehl left before the reference date: hidden by the current-pupils
    // filter.
    ASSERT_EQ(DM().FilterText, kPresent);
    ASSERT_FALSE(ShownNow().contains("Diehl"));
    // A class chosen before the search.
    auto* klasse = Window().findChild<QComboBox*>("cbKlasse");
    klasse->setCurrentIndex(klasse->findText("5a"));
    Window().ApplyClassFilter(QStringLiteral("<alle>"), QStringLiteral("5a"));
    ui.AnswerDialog([](QDialog& d) {
        // The cast relies on btSuchen opening exactly this form; Type needs the concrete class.
        Type(static_cast<kx::TfrmSuchenSchueler&>(d), QStringLiteral("die"));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(Window().Commands().Run(QStringLiteral("btSuchen")));
    EXPECT_EQ(DM().FilterText, "");
    EXPECT_FALSE(DM().tbDaten.Filtered());
    // Read before ShownNow below, which would move the cursor off the pupil found.
    EXPECT_EQ(DM().tbDaten.FieldByName("ID").AsInteger(), 5);
    // The panel marks any departure from the current-pupils filter, so it says "Filter EIN" here
    // although no filter text is set.
    EXPECT_EQ(Window().StatusPanelText(2), "Filter EIN");
    EXPECT_TRUE(ShownNow().contains("Diehl"));
    // The class chooser no longer names the class the grid left.
    EXPECT_EQ(klasse->currentText(), "<Auswahl>");
    EXPECT_EQ(Window().findChild<QComboBox*>("cbStufe")->currentIndex(), 0);

    // Cancelled: nothing changes.
    DM().SetPupilFilter(kPresent);
    ui.AnswerDialog([](QDialog&) { return int(QDialog::Rejected); });
    Window().Commands().Run(QStringLiteral("btSuchen"));
    // The filter is set back to kPresent just before, so a cancelled search that lifted it anyway
    // would leave an empty text here.
    EXPECT_EQ(DM().FilterText, kPresent);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// Reaches the same form without the main window: Install provides the dialog that
// DbDialogs().SearchPupil() then opens, and the ID of the chosen pupil comes back, 13 for Lamm.
TEST_F(SelectionTest, DataModuleSearchUsesTheForm) {
    kx::SearchPupilDialogs dialogs;
    dialogs.Install();
    ui.AnswerDialog([](QDialog& d) {
        Type(static_cast<kx::TfrmSuchenSchueler&>(d), QStringLiteral("13"));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(kx::DbDialogs().SearchPupil(), 13);
}

}  // namespace search_filter_test
}  // namespace
