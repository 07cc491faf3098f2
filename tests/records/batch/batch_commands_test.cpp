// The batch commands as a user reaches them: the main window's "Ändern",
// "Fächer" and "Datenprüfung..." run through the window's command registry
// by object name on a small school written by the test, with the whole
// program around them; the dialogs are answered by the script.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <memory>
#include <string>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "records/batch/frm_daten_check.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"
#include "support_app/scripted_ui_services.h"
#include "support/folder_template.h"
#include "support_app/program_test_helpers.h"

using kxplatform::EncodeDate;

namespace {

// The lookup goes by class and object name together, so a control of another class under the same
// name counts as missing too. It throws instead of returning null, because the scripts use the
// reference at once.
template <class T>
T& Child(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

// Picks an entry by its exact, case-sensitive text. A missing text gives index -1, which
// setCurrentIndex would take as "nothing selected", so it is refused here with the text and the
// combo's name.
void Choose(QWidget& dialog, const char* combo, const QString& text) {
    auto& c = Child<QComboBox>(dialog, combo);
    const int index = c.findText(text);
    if (index < 0) throw std::runtime_error("no entry " + text.toStdString() + " in " + combo);
    c.setCurrentIndex(index);
}

struct Pupil {
    const char* name;
    const char* klasse;
    bool marked;
};

// IDs 1 .. 3, all present on 1 August 2024; Berg is marked.
const Pupil kPupils[] = {{"Albers", "5a", false}, {"Berg", "5a", true}, {"Claus", "6a", false}};

void WriteFixtureSchoolFiles(const QString& folder);

// The fixture school is written once per test process and copied for each test.
void WriteFixtureSchool(const QString& folder) {
    kxtest::CopyFolderTemplate(__FILE__, folder.toStdString(),
                               [](const std::string& made) { WriteFixtureSchoolFiles(QString::fromStdString(made)); });
}

// Creates the empty tables first, then adds the pupils through a session of its own, which is
// switched off again at the end.
void WriteFixtureSchoolFiles(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    kx::CreateSchoolTables(folder);
    kxdb::TKXDBSession session;
    session.SetSessionName("Fixture");
    session.SetActive(true);
    // The password has to be in the session before the table below is opened there.
    session.AddPassword(kx::SchoolPasswords().tablePassword);
    {
        // The inner block ends the table's life before the session is switched off.
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        for (const Pupil& p : kPupils) {
            t.Append();
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString("Kim");
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Zugangdatum").SetAsDateTime(EncodeDate(2020, 8, 1));
            // M0 is the mark that the class entry "<M>" selects by; only Berg gets True.
            t.FieldByName("M0").SetAsBoolean(p.marked);
            t.Post();
        }
        t.Close();
    }
    session.SetActive(false);
}

using kxtest::Registry;

// The wording is the same for the marked pupils, although it speaks of a class.
const QString kDone = QStringLiteral("Schülerdaten wurden bei allen Schülern der Klasse geändert.");

class BatchCommandTest : public ::testing::Test {
protected:
    // The order matters: the old settings file goes first, the fixture school and the new settings
    // come next, and only then are the program units, the data module and the main window made,
    // which start from those settings.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
        // The folder name and the settings below belong together: DatenordnerA names the data
        // folder and Datenbank the school folder inside it.
        WriteFixtureSchool(dataFolder + QStringLiteral("/Musterschule"));
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        // Without an open school the commands would have no pupils to work on, so the test stops
        // here.
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
        DM().SignalSound = [] {};
    }
    void TearDown() override {
        // The script is checked from both sides: a failure recorded by it ends up in Failures(),
        // and an answer that was queued but not fetched stays in PendingAnswers().
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Taken down in the reverse order of SetUp: window, data module, program units, then the
        // engine.
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        // This state belongs to the process, so it is set back to its defaults for the next test.
        kx::ProgramWide() = {};
    }

    kx::TfrmMain& Window() { return *modules.MainWindow(); }
    kx::TdmData& DM() { return *modules.DataModule(); }
    bool Run(const char* command) { return Window().Commands().Run(QString::fromLatin1(command)); }

    // One column of every pupil as stored, by name (a table of its own).
    std::map<std::string, std::string> Stored(const char* column) {
        // Uses the session and database names of the program's own table but a separate cursor, so
        // neither the position nor a filter of tbDaten plays a part. The map is keyed by name,
        // which requires pupil names to be unique.
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName("schueler.dat");
        t.Open();
        std::map<std::string, std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out[t.FieldByName("Name").AsString()] = t.FieldByName(column).AsString();
        return out;
    }
    // The column as the pupil table shows it for the named pupil.
    std::string Shown(const char* name, const char* column) {
        // Walks the program's own table and leaves its cursor on the pupil found, or at the end.
        // The text for a missing pupil differs from "", which stands for an empty field.
        auto& t = DM().tbDaten;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("Name").AsString() == name) return t.FieldByName(column).AsString();
        return "<not listed>";
    }
    std::size_t Dialogs() const { return ui.CallsOf(kx::UiCallKind::Dialog).size(); }

    // Members are destroyed in reverse order, so each guard goes before the clock or the services
    // it was given, and units goes before modules. Keep this order when adding members.
    kx::PrivateTempDir temp;
    // The fraction is part of a day: 0.4 of 24 hours is 9.6 hours, so the clock stands at 9:36.
    kx::FixedClock clock{EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

TEST_F(BatchCommandTest, ChangeSetsTheFieldOfTheClassAndTheListShowsIt) {
    ASSERT_EQ(Shown("Albers", "Klassenlehrer"), "");
    // The script runs only inside Run below. By then the answers for the question and the final
    // message are queued behind it, and the click on btExecute uses them up.
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_EQ(d.objectName(), "TfrmSchuelerdatenUpdate");
          Choose(d, "cbKlassen", QStringLiteral("5a"));
          Choose(d, "cbFeldname", QStringLiteral("Klassenlehrer"));
          Child<QLineEdit>(d, "eData").setText(QStringLiteral("O'Brien"));
          Child<QPushButton>(d, "btExecute").click();
          // The change was made by the click, so closing with Rejected does not undo it.
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("im Feld \"Klassenlehrer\""))
        .AnswerMessage(kx::mrOk, kDone);
    EXPECT_TRUE(Run("btAendern"));
    EXPECT_EQ(Stored("Klassenlehrer"),
              (std::map<std::string, std::string>{{"Albers", "O'Brien"}, {"Berg", "O'Brien"}, {"Claus", ""}}));
    // The pupil table has read the change.
    EXPECT_EQ(Shown("Albers", "Klassenlehrer"), "O'Brien");
}

TEST_F(BatchCommandTest, SubjectsReachTheMarkedPupils) {
    // Albers shares class 5a with Berg but has no mark; his empty PF shows that "<M>" goes by the
    // mark and not by the class.
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_EQ(d.objectName(), "TfrmSetFaecherKlasse");
          Choose(d, "cbKlassen", QStringLiteral("<M>"));
          Child<QLineEdit>(d, "ePF").setText(QStringLiteral("DE,MA"));
          Child<QPushButton>(d, "btExecute").click();
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("die ausgewählten Fächer zuordnen?"))
        .AnswerMessage(kx::mrOk, kDone);
    EXPECT_TRUE(Run("btFaecher"));
    EXPECT_EQ(Stored("PF"), (std::map<std::string, std::string>{{"Albers", ""}, {"Berg", "DE,MA"}, {"Claus", ""}}));
    EXPECT_EQ(Shown("Berg", "PF"), "DE,MA");
}

TEST_F(BatchCommandTest, DataCheckWalksThePupilsOfTheList) {
    QStringList report;
    ui.AnswerDialog([&](QDialog& d) {
          EXPECT_EQ(d.objectName(), "TfrmDatenCheck");
          Child<QPushButton>(d, "btStart").click();
          // The report is copied while the dialog is still open, since the form belongs to the
          // command.
          report = static_cast<kx::TfrmDatenCheck&>(d).Report();
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Möchten Sie die Datenprüfung starten?"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Datenprüfung ausgeführt.\r\n(3 Datensätze geprüft)"));
    EXPECT_TRUE(Run("mnuDatenpruefung"));
    // Each line starts with the ID padded to six digits, so 1 becomes 000001. The fixture stores
    // no photos, hence no remark after the names.
    EXPECT_EQ(report, (QStringList{"000001  Albers, Kim", "000002  Berg, Kim", "000003  Claus, Kim"}));
}

TEST_F(BatchCommandTest, OnAReadOnlySchoolNoBatchDialogOpens) {
    DM().Prog().ReadOnly = true;
    for (const char* command : {"btAendern", "btFaecher", "mnuDatenpruefung"}) {
        // Counted anew for each command. No dialog answer is queued, only the message, and
        // TearDown would report that message if the command had not shown it.
        const std::size_t dialogs = Dialogs();
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt."));
        Run(command);
        EXPECT_EQ(Dialogs(), dialogs) << command;
    }
    DM().Prog().ReadOnly = false;
}

}  // namespace
