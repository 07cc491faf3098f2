// Every bulk change the program runs is all-or-nothing. A school of 40
// marked pupils of class 5a (each with one absence and one document) and two
// unmarked pupils of 6a; each command runs as the user starts it, first
// while a second process holds one row the change needs in edit state (the
// change fails, nothing at all has changed, and the message says so), then
// without the lock (all 40 change).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/text/sql_literal.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"
#include "support_app/scripted_ui_services.h"
#include "support/folder_template.h"
#include "support_app/program_test_helpers.h"

using kxplatform::EncodeDate;

namespace {
namespace bulk_changes_test {

// The fixture numbers its pupils 1 to 42, and those up to kMarked are the marked ones. The
// counting helpers therefore tell the two groups apart by ID alone, and the cases use the same
// number as the ID of the locked row.
constexpr int kMarked = 40;
// The batch dialogs show this sentence as the whole failure message; the marked-pupil changes put
// it after their own error text and a blank line.
const QString kNothingChanged = QStringLiteral("Es wurden keine Daten geändert.");

// A missing or renamed control raises an error that carries its name, instead of a null pointer
// being dereferenced in the middle of a dialog.
template <class T>
T& Child(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

// findText returns -1 for an unknown entry, and setting that index would merely clear the
// selection, so the command would run on the wrong choice without a hint. The text must match an
// entry exactly, including case.
void Choose(QWidget& dialog, const char* combo, const QString& text) {
    auto& c = Child<QComboBox>(dialog, combo);
    const int index = c.findText(text);
    if (index < 0) throw std::runtime_error("no entry " + text.toStdString() + " in " + combo);
    c.setCurrentIndex(index);
}

// Declared ahead because the lambda in WriteFixtureSchool calls it.
void WriteFixtureSchoolFiles(const QString& folder);

// The fixture school is written once per test process and copied for each test.
void WriteFixtureSchool(const QString& folder) {
    // The lambda fills the folder it is handed, not the folder of the current test, which receives
    // a copy.
    kxtest::CopyFolderTemplate(__FILE__, folder.toStdString(),
                               [](const std::string& made) { WriteFixtureSchoolFiles(QString::fromStdString(made)); });
}

// Works in an engine session of its own, named "Fixture", which the table and the query find by
// that name. The table password is added before the first table is opened. ID is not set here: the
// absences and documents assume that pupil i gets ID i, so the append order matters.
void WriteFixtureSchoolFiles(const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    kx::CreateSchoolTables(folder);
    kxdb::TKXDBSession session;
    session.SetSessionName("Fixture");
    session.SetActive(true);
    session.AddPassword(kx::SchoolPasswords().tablePassword);
    {
        // The inner scope ends the table's life before the SQL inserts begin.
        kxdb::TKXDBTable t;
        t.SetSessionName("Fixture");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName("schueler.dat");
        t.Open();
        // With kMarked = 40, i = 40 still gives a marked pupil in 5a with Stufe 5, while i = 41
        // and 42 give unmarked pupils in 6a with Stufe 6. Marked and "in class 5a" are thus the
        // same set, whichever way a command selects its pupils.
        for (int i = 1; i <= kMarked + 2; ++i) {
            const bool marked = i <= kMarked;
            t.Append();
            t.FieldByName("Name").SetAsString("Schueler" + std::to_string(i));
            t.FieldByName("Vorname").SetAsString("Kim");
            t.FieldByName("Klasse").SetAsString(marked ? "5a" : "6a");
            t.FieldByName("Stufe").SetAsInteger(marked ? 5 : 6);
            t.FieldByName("Zugangdatum").SetAsDateTime(EncodeDate(2020, 8, 1));
            t.FieldByName("M0").SetAsBoolean(marked);
            // The starting value must differ from what the cases look for: batch_subjects expects
            // "DE,MA" and year_data an empty field, so "DE" counts as unchanged for both.
            t.FieldByName("PF").SetAsString("DE");
            t.Post();
        }
        t.Close();
    }
    kxdb::TKXDBQuery q;
    q.SetSessionName("Fixture");
    q.SetDatabaseName(folder.toStdString());
    // The two unmarked pupils get an absence and a document too, so there are rows that a change
    // to the 40 has no reason to touch.
    for (int i = 1; i <= kMarked + 2; ++i) {
        for (const std::string& sql :
             {"INSERT INTO fehlzeiten (SchuelerID, Datum, FTG_E) VALUES (" + std::to_string(i) + ", '2024-03-01', 1)",
              "INSERT INTO dokumente (SID, Bezeichnung) VALUES (" + std::to_string(i) + ", 'Zeugnis')"}) {
            q.SetSQL(sql);
            q.ExecSQL();
        }
    }
    session.SetActive(false);
}

using kxtest::Registry;

// Needed because the two types refer to each other: BulkCase takes the fixture in a callback, and
// the fixture has BulkCase as its parameter type.
class BulkChangesTest;

// The entries of kCases fill this struct by position, so a new or moved field means adapting each
// entry.
struct BulkCase {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* command;
    // Run before the first attempt (on the program's own query), e.g. to
    // make the 40 pupils leavers.
    const char* prepare;
    // The row the second process holds: table file and ID.
    const char* lockTable;
    // The cases lock number 40, the last affected row. A command working in ID order has then
    // handled 39 rows before it meets the lock, and those 39 must come back unchanged.
    int lockId;
    // Scripts the answers of one run; failed: the run is expected to fail.
    std::function<void(kx::ScriptedUiServices&, bool failed)> answer;
    // How many of the 40 pupils show the change.
    std::function<int(BulkChangesTest&)> changed;
};

// GoogleTest finds this by its name and the parameter's namespace; without it a case would be
// printed as raw bytes.
void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.name; }

class BulkChangesTest : public ::testing::TestWithParam<BulkCase> {
protected:
    // The order matters: the school folder and the settings must exist before the program units
    // start, and the data module is created before the main window.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        // Settings left by an earlier test would otherwise be read by this one.
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
        school = dataFolder + QStringLiteral("/Musterschule");
        WriteFixtureSchool(school);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        // Must equal the last part of the school folder's path, set above.
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
        // Replaces the sound with an empty function. This can only follow CreateDataModule, since
        // DM() dereferences the module.
        DM().SignalSound = [] {};
    }
    // Takes things down in the reverse order of SetUp. The checks use EXPECT, so a failed one
    // still lets the clean-up run and the next test starts fresh.
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // An answer left over means that an expected dialog or message never appeared.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

public:
    kx::TdmData& DM() { return *modules.DataModule(); }
    // The test ignores the result and judges a run by the messages and the table contents.
    bool Run(const char* command) { return modules.MainWindow()->Commands().Run(QString::fromLatin1(command)); }

    // Every row of the table, every column, in ID order (a table of its own).
    std::vector<std::string> Rows(const char* table) {
        // A separate table object on the program's session and database, so reading does not move
        // the program's own tbDaten.
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName(table);
        t.Open();
        std::vector<std::string> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            // The separator keeps neighbouring columns apart: "ab" and "" give "ab||", while "a"
            // and "b" give "a|b|".
            for (int i = 0; i < t.FieldCount(); ++i) row += t.Fields()[i].AsString() + "|";
            rows.push_back(row);
        }
        return rows;
    }
    // Covers the three tables filled by the fixture, so a failed change is also noticed in a table
    // or pupil it was not aimed at.
    std::vector<std::vector<std::string>> Everything() {
        return {Rows("schueler.dat"), Rows("fehlzeiten.dat"), Rows("dokumente.dat")};
    }
    // Of the 40 pupils: how many have the column at the value.
    int WithValue(const char* column, const std::string& value) {
        // Values are compared as text, so a boolean column is asked for as "True" or "False" and a
        // number as "80".
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName("schueler.dat");
        t.Open();
        int n = 0;
        // The ID limit matters for marks_removed: pupils 41 and 42 have M0 "False" from the start,
        // and without it the count before the run would be 2 instead of 0.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() <= kMarked && t.FieldByName(column).AsString() == value) ++n;
        return n;
    }
    // Of the 40 pupils: how many have no row left in the table.
    int Gone(const char* table, const char* column) {
        // Counts the remaining rows and subtracts them, which gives pupils only because each has
        // at most one row per table. With 40 rows left the result is 0, with 12 left 28, with none
        // 40.
        kxdb::TKXDBTable t;
        t.SetSessionName(DM().tbDaten.SessionName());
        t.SetDatabaseName(DM().tbDaten.DatabaseName());
        t.SetTableName(table);
        t.Open();
        int left = 0;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName(column).AsInteger() <= kMarked) ++left;
        return kMarked - left;
    }
    // Uses the program's own query, so it is closed before the new SQL is set and left closed for
    // the command that follows.
    void RunSQL(const std::string& sql) {
        DM().Qy.Close();
        DM().Qy.SetSQL(sql);
        DM().Qy.ExecSQL();
        DM().Qy.Close();
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives everything
    // that works in it.
    kx::PrivateTempDir temp;
    QString school;
    // One month after the Abgangdatum that delete_leavers sets, so by the program's clock those
    // pupils have already left.
    kx::FixedClock clock{EncodeDate(2024, 8, 1) + 0.4};
    // Each guard stands after the object it installs and is therefore removed before that object
    // goes away.
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

TEST_P(BulkChangesTest, ALockedRowChangesNothingAndWithoutItAllFortyChange) {
    const BulkCase& c = GetParam();
    // Runs before the snapshot, so its changes belong to the starting state. For delete_leavers it
    // gives exactly the 40 pupils of 5a a leaving date.
    if (c.prepare != nullptr) RunSQL(c.prepare);
    // Without this check a value present from the start would let the final count pass although
    // the command did nothing.
    ASSERT_EQ(c.changed(*this), 0);
    const auto before = Everything();
    {
        // The holder lives only in this block, so its lock cannot reach into the second run.
        kxtest::ChildProcess holder("pupillock_helper",
                                    {school.toStdString(), kx::SchoolPasswords().tablePassword});
        // Waiting for "OK" makes sure the row is held before the command starts; otherwise the
        // change could slip through first.
        ASSERT_EQ(holder.Ask(std::string("lockrow ") + c.lockTable + " " + std::to_string(c.lockId)), "OK");
        // The answers are queued beforehand because the dialogs come up inside Run.
        c.answer(ui, true);
        Run(c.command);
        // Checked here as well as in TearDown, since an unused answer of the failed run would
        // otherwise be consumed by the second one.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_EQ(c.changed(*this), 0);
        EXPECT_TRUE(Everything() == before) << "a failed change left rows changed";
        holder.SendLine("quit");
        // Waits until the process has really ended, so the row is free again before the retry.
        EXPECT_EQ(holder.Wait(), 0);
    }
    // The same running program tries again, which also shows that the failed attempt left it able
    // to do the change.
    c.answer(ui, false);
    Run(c.command);
    EXPECT_EQ(c.changed(*this), kMarked);
}

// The marked-pupil changes: dialog, confirmation, then the success or the
// failure message.
std::function<void(kx::ScriptedUiServices&, bool)> Marked(const char* edit, const char* value, const char* success,
                                                           const char* failure) {
    // Captures by value because the function runs long after Marked has returned; the captured
    // pointers refer to string literals, which live as long as the program.
    return [=](kx::ScriptedUiServices& ui, bool failed) {
        // Returns the result the OK click left in the dialog, so a click that does not accept the
        // dialog is not reported as accepted.
        ui.AnswerDialog([=](QDialog& d) {
            Child<QLineEdit>(d, edit).setText(QString::fromLatin1(value));
            Child<QPushButton>(d, "btOK").click();
            return d.result();
        });
        ui.AnswerConfirm(true, QStringLiteral("wirklich bei allen markierten"));
        // The messages contain umlauts in UTF-8, hence fromUtf8; fromLatin1 would turn each umlaut
        // into two characters.
        if (failed)
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(failure) + QStringLiteral("\r\r") + kNothingChanged);
        else
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(success));
    };
}

// The class batch dialogs: the action fills the form and clicks " Ausführen".
std::function<void(kx::ScriptedUiServices&, bool)> Batch(std::function<void(QDialog&)> fill, const char* question) {
    return [=](kx::ScriptedUiServices& ui, bool failed) {
        // The action returns Rejected, so the change has to come from the click on btExecute and
        // not from the dialog's result.
        ui.AnswerDialog([=](QDialog& d) {
            fill(d);
            Child<QPushButton>(d, "btExecute").click();
            return int(QDialog::Rejected);
        });
        ui.AnswerConfirm(true, QString::fromUtf8(question));
        ui.AnswerMessage(kx::mrOk, failed ? kNothingChanged
                                          : QStringLiteral("Schülerdaten wurden bei allen Schülern der Klasse geändert."));
    };
}

// "Daten löschen": ticks the boxes and clicks the button below them.
std::function<void(kx::ScriptedUiServices&, bool)> Deletion(std::vector<const char*> boxes, const char* button,
                                                             const char* question) {
    // A successful deletion shows no message, so one is scripted only for the failed run.
    return [=](kx::ScriptedUiServices& ui, bool failed) {
        ui.AnswerDialog([=](QDialog& d) {
            // setChecked gives a ticked box whatever its state was, where a click would toggle it.
            for (const char* box : boxes) Child<QCheckBox>(d, box).setChecked(true);
            Child<QPushButton>(d, button).click();
            return int(QDialog::Rejected);
        });
        ui.AnswerConfirm(true, QString::fromUtf8(question));
        if (failed) ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenbankfehler: "));
    };
}

// Must stay above the instantiation below, which reads the array while the program's globals are
// still being initialised from top to bottom.
const BulkCase kCases[] = {
    {"marked_class", "mnuMarkierteKlasse", nullptr, "schueler.dat", kMarked,
     Marked("edKlasse", "7b", "Fertig:\rAlle markierten Schüler wurden der Klasse \"7b\" zugeordnet.",
            "Fehler:\rKlasse konnten nicht geändert werden."),
     [](BulkChangesTest& t) { return t.WithValue("Klasse", "7b"); }},
    {"marked_leaving", "mnuMarkierteAbgang", nullptr, "schueler.dat", kMarked,
     Marked("edSchule", "Anderswo", "Fertig:\rBei allen markierten Schüler wurden das Abgangsdatum",
            "Fehler:\rDaten konnten nicht geändert werden."),
     [](BulkChangesTest& t) { return t.WithValue("Abgangschule", "Anderswo"); }},
    {"marked_field", "mnuMarkierteDaten", nullptr, "schueler.dat", kMarked,
     Marked("edData", "neu", "Fertig:\rBei allen markierten Schüler wurde im Feld \"F1 \"neu\" eingetragen",
            "Fehler:\rDaten konnten nicht geändert werden."),
     [](BulkChangesTest& t) { return t.WithValue("F1", "neu"); }},
    {"marks_removed", "mnuMarkierungenEntfernen", nullptr, "schueler.dat", kMarked,
     [](kx::ScriptedUiServices& ui, bool failed) {
         // This command has no dialog, only the question, and reports nothing on success.
         ui.AnswerConfirm(true, QStringLiteral("Möchten Sie alle Auswahl-Markierungen entfernen?"));
         if (failed)
             ui.AnswerMessage(kx::mrOk,
                              QStringLiteral("Problem: Markierungen konnten nicht entfernt werden.\r\r") + kNothingChanged);
     },
     [](BulkChangesTest& t) { return t.WithValue("M0", "False"); }},
    {"batch_field", "btAendern", nullptr, "schueler.dat", kMarked,
     Batch(
         [](QDialog& d) {
             // Selects by the entry "<M>", whereas batch_subjects selects class 5a; in this
             // fixture both mean the same 40 pupils.
             Choose(d, "cbKlassen", QStringLiteral("<M>"));
             Choose(d, "cbFeldname", QStringLiteral("Klassenlehrer"));
             Child<QLineEdit>(d, "eData").setText(QStringLiteral("Lehmann"));
         },
         "im Feld \"Klassenlehrer\""),
     [](BulkChangesTest& t) { return t.WithValue("Klassenlehrer", "Lehmann"); }},
    {"batch_subjects", "btFaecher", nullptr, "schueler.dat", kMarked,
     Batch(
         [](QDialog& d) {
             Choose(d, "cbKlassen", QStringLiteral("5a"));
             Child<QLineEdit>(d, "ePF").setText(QStringLiteral("DE,MA"));
         },
         "die ausgewählten Fächer zuordnen?"),
     [](BulkChangesTest& t) { return t.WithValue("PF", "DE,MA"); }},
    {"class_lending", "btLernmittel", nullptr, "schueler.dat", kMarked,
     [](kx::ScriptedUiServices& ui, bool failed) {
         // The lending window of the current pupil's class, then its
         // " Eintrag bei allen".
         ui.AnswerDialog([](QDialog& d) {
             // This click opens the second dialog before it returns, so the answer for the lending
             // window has to be queued ahead of those from Batch.
             Child<QPushButton>(d, "btAlle").click();
             return int(QDialog::Rejected);
         });
         // Batch returns a function, which is called at once with the same arguments to queue the
         // remaining three answers.
         Batch([](QDialog& d) { Child<QComboBox>(d, "eZahlung").setCurrentText(QStringLiteral("80")); },
               "Lernmittelausleihe bei allen Schülern der Klasse 5a")(ui, failed);
     },
     [](BulkChangesTest& t) { return t.WithValue("LMAZahlung", "80"); }},
    {"year_data", "btLoeschen", nullptr, "schueler.dat", kMarked,
     Deletion({"cbPFWPF"}, "btExecute", "die angekreuzten Daten löschen"),
     [](BulkChangesTest& t) { return t.WithValue("PF", ""); }},
    {"delete_leavers", "btLoeschen", "UPDATE schueler SET Abgangdatum='2024-07-01' WHERE Klasse='5a'", "schueler.dat",
     kMarked, Deletion({"cbAbgaenger"}, "SpeedButton1", "alle Abgänger"),
     [](BulkChangesTest& t) { return t.Gone("schueler.dat", "ID"); }},
    {"delete_documents", "btLoeschen", nullptr, "dokumente.dat", kMarked,
     Deletion({"cbAkten"}, "SpeedButton1", "Schülerakten"),
     [](BulkChangesTest& t) { return t.Gone("dokumente.dat", "SID"); }},
    {"delete_absences", "btLoeschen", nullptr, "fehlzeiten.dat", kMarked,
     Deletion({"cbFehlzeiten"}, "SpeedButton1", "Fehlzeiten"),
     [](BulkChangesTest& t) { return t.Gone("fehlzeiten.dat", "SchuelerID"); }},
};

// Names each test after its case, for example ending in "/marked_class"; without the function they
// would be numbered from 0.
INSTANTIATE_TEST_SUITE_P(EveryBulkChange, BulkChangesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

}  // namespace bulk_changes_test
}  // namespace
