// The whole program on the sample school, as a school office meets it: the
// real main window in a real message loop (QApplication::exec), its
// commands run through the window's registry. A read-only school, a
// settings row another session holds, a damaged settings table, the code
// lists over a restart, the installation's administrator password, the
// letter captions of one school kept from the next, a term date typed
// wrong, a backup restored and edited at once, and a school folder that
// goes away while the program runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QKeyEvent>
#include <QTimer>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/settings/frm_schuldaten.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/online/frm_hilfe_fernwartung.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "records/absences/frm_fehlzeiten.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/program_test_helpers.h"

// Readable QString values in failure messages.
namespace {
namespace school_in_use_test {

using kx::UiCallKind;

using kxtest::Registry;

// The school's files, found whatever their case.
QString FileOf(const QString& folder, const QString& name) {
    for (const QString& f : QDir(folder).entryList(QDir::Files))
        if (f.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + f;
    return {};
}

// Takes (or gives back) the write permission of the folder and its files,
// as an administrator locks a school folder.
void SetWritable(const QString& folder, bool writable) {
    const auto mode = writable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove;
    const std::filesystem::path path = folder.toStdString();
    if (writable) std::filesystem::permissions(path, std::filesystem::perms::owner_write, mode);
    for (const auto& entry : std::filesystem::directory_iterator(path))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, mode);
    if (!writable) std::filesystem::permissions(path, std::filesystem::perms::owner_write, mode);
}

class SchoolInUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        school = dataFolder + QStringLiteral("/Musterschule");
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    void TearDown() override {
        if (locked) SetWritable(school, true);
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    // Starts the program; once its message loop runs, the steps work the
    // main window, which then closes (ending the loop). The exit code.
    int RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        kx::KladdixModules modules;
        kx::ProgramEntryOptions options;
        options.exeFile = temp.FilePath(QStringLiteral("kladdix"));
        options.arguments = {options.exeFile};
        reachedMainWindow = false;
        stayedUp = false;
        options.messageLoop = [&](QWidget& main) {
            reachedMainWindow = true;
            auto& w = dynamic_cast<kx::TfrmMain&>(main);
            QTimer::singleShot(0, &w, [&] {
                steps(w);
                stayedUp = w.isVisible();
                // No backup offer on the way out (unless the test wants it).
                if (!offerBackupAtExit) kx::QVProg->AutoBackup = false;
                w.close();
            });
            // A window that does not close must not hang the test. The
            // watchdog goes with this run: a later test in the same process
            // is not ended by it.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(3); });
            watchdog.start(60000);
            return QApplication::exec();
        };
        return kx::RunProgramEntry(modules, options);
    }

    // Runs the command through the main window's registry, the way its
    // button does.
    static void Run(kx::TfrmMain& w, const char* name) { w.Commands().Run(QString::fromLatin1(name)); }

    // Opens the record editor on the current pupil ("Schüler"), types the
    // street and saves with F9 ("" : nothing typed); the street shown after
    // saving. answersInside queues the answers to what the editor asks.
    QString EditStreet(kx::TfrmMain& w, const QString& street, const std::function<void()>& answersInside = {}) {
        QString shown;
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* edit = d.findChild<QLineEdit*>(QStringLiteral("dbStrasse"));
                EXPECT_NE(edit, nullptr);
                if (edit == nullptr) return int(QDialog::Rejected);
                edit->setFocus();
                edit->selectAll();
                for (const QChar c : street) {
                    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QCoreApplication::sendEvent(edit, &key);
                }
                QKeyEvent save(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
                QCoreApplication::sendEvent(edit, &save);
                shown = edit->text();
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmDatenblatt"));
        if (answersInside) answersInside();
        Run(w, "btSchueler");
        return shown;
    }

    // The street of the pupil as the school folder holds it, read by a
    // session of its own.
    std::string StoredStreet(int id) {
        kxdb::TKXDBSession session;
        session.SetSessionName("Nachsehen");
        session.SetActive(true);
        session.AddPassword(kx::SchoolPasswords().tablePassword);
        kxdb::TKXDBTable t;
        t.SetSessionName("Nachsehen");
        t.SetDatabaseName(QFile::encodeName(school).toStdString());
        t.SetTableName("schueler");
        t.Open();
        std::string street = "<fehlt>";
        if (t.Locate("ID", {kxplatform::TVariant(id)}, {})) street = t.FieldByName("Strasse").AsString();
        t.Close();
        return street;
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    QString school;
    bool locked = false;
    bool offerBackupAtExit = false;
    bool reachedMainWindow = false;
    bool stayedUp = false;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

// ---- a read-only school and a row held elsewhere ---------------------------------------

TEST_F(SchoolInUseTest, AReadOnlySchoolTakesTheSettingsCommandsWithoutEnding) {
    SetWritable(school, false);
    locked = true;
    const QByteArray settingsBefore = [&] {
        QFile f(FileOf(school, QStringLiteral("einstellungen.dat")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(settingsBefore.isEmpty());

    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank schreibgeschützt!"));
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ASSERT_TRUE(kx::QVProg->ReadOnly);
        // "Schuldaten": another place, the other half-year chosen (the
        // period switch), then OK.
        ui.AnswerDialog(
              [](QDialog& d) {
                  d.findChild<QLineEdit*>(QStringLiteral("edOrt"))->setText(QStringLiteral("Anderswo"));
                  auto* half = d.findChild<QComboBox*>(QStringLiteral("eHalbjahr"));
                  half->setCurrentIndex(1 - half->currentIndex());
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmSchuldaten"))
            .AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kSchoolReadOnlyNotSaved));
        Run(w, "btSchuldaten");
        EXPECT_NE(kx::QVSchule().Ort, QStringLiteral("Anderswo"));
        // "Fernwartung": a contact typed in, then closed.
        ui.AnswerDialog(
              [](QDialog& d) {
                  d.findChild<QLineEdit*>(QStringLiteral("edBetreuer"))->setText(QStringLiteral("Frau Service"));
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmHilfeFernwartung"))
            .AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kRemoteSupportReadOnly));
        Run(w, "btFernwartung");
        EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("HILFE"), QStringLiteral("Betreuer"), QString()),
                  QString());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(reachedMainWindow);
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    QFile f(FileOf(school, QStringLiteral("einstellungen.dat")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settingsBefore);
}

TEST_F(SchoolInUseTest, ASettingsRowHeldByASecondSessionGivesOneMessage) {
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        // A second session (another workstation) keeps SCHULE/Ort in edit.
        kxdb::TKXDBSession session;
        session.SetSessionName("Zweiter Platz");
        session.SetActive(true);
        session.AddPassword(kx::QStringToCp1252(kx::QVProg->TablePassword));
        kxdb::TKXDBTable other;
        other.SetSessionName("Zweiter Platz");
        other.SetDatabaseName(QFile::encodeName(school).toStdString());
        other.SetTableName("einstellungen");
        other.Open();
        ASSERT_TRUE(other.Locate("Kategorie;Name", {kxplatform::TVariant(std::string("SCHULE")),
                                                    kxplatform::TVariant(std::string("Ort"))},
                                 {kxplatform::TLocateOption::loCaseInsensitive}));
        other.Edit();

        const QString before = kx::QVSchule().Ort;
        ui.AnswerDialog(
              [](QDialog& d) {
                  d.findChild<QLineEdit*>(QStringLiteral("edOrt"))->setText(QStringLiteral("Anderswo"));
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmSchuldaten"))
            .AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kSettingsNotSaved));
        Run(w, "btSchuldaten");
        other.Cancel();
        other.Close();
        session.SetActive(false);
        // The row kept what it had; the other values were stored.
        EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("SCHULE"), QStringLiteral("Ort"), QString()), before);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- a damaged settings table ------------------------------------------------------------------

TEST_F(SchoolInUseTest, ASchoolWithoutItsSettingsIndexStillOpens) {
    const QString index = FileOf(school, QStringLiteral("einstellungen.idx"));
    ASSERT_FALSE(index.isEmpty());
    ASSERT_TRUE(QFile::remove(index));
    ui.AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kSettingsUnreadable));
    bool schoolOpen = false;
    const int rc = RunProgram([&](kx::TfrmMain&) { schoolOpen = kx::dmData().DatabaseOpen(); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(reachedMainWindow);
    EXPECT_TRUE(schoolOpen);
    // One message, and the school works on.
    EXPECT_EQ(ui.CallsOf(UiCallKind::MessageBox).size(), 1u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(SchoolInUseTest, ASchoolWithADamagedSettingsTableOpensWithTheDefaults) {
    const QString data = FileOf(school, QStringLiteral("einstellungen.dat"));
    ASSERT_FALSE(data.isEmpty());
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), 4096);
        // Every page after the first one overwritten.
        f.seek(1024);
        f.write(QByteArray(bytes.size() - 1024, '\xA5'));
    }
    ui.AnswerMessage(kx::mrOk, QString::fromUtf8(kx::kSettingsUnreadable));
    bool schoolOpen = false;
    QStringList reasons;
    const int rc = RunProgram([&](kx::TfrmMain&) {
        schoolOpen = kx::dmData().DatabaseOpen();
        kx::CodeList(QStringLiteral("Fehlzeiten-Grund"))->GetCodes(reasons);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(reachedMainWindow);
    EXPECT_TRUE(schoolOpen);
    EXPECT_EQ(ui.CallsOf(UiCallKind::MessageBox).size(), 1u);
    // The built-in defaults stand in.
    EXPECT_TRUE(reasons.contains(QStringLiteral("K")));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- code lists over a restart -------------------------------------------------------------------

TEST_F(SchoolInUseTest, AbsenceReasonsAreThereAfterARestartWithTheOnesAdded) {
    auto reasonLines = [] {
        kx::TfrmFehlzeiten form(kx::dmData());
        form.FillReasons();
        QStringList lines;
        auto* box = form.findChild<QComboBox*>(QStringLiteral("eGrundKZ"));
        for (int i = 0; i < box->count(); ++i) lines << box->itemText(i);
        return lines;
    };
    // A first run, then the second start: the list is loaded again.
    ASSERT_EQ(RunProgram([](kx::TfrmMain&) {}), 0);
    QStringList second;
    ASSERT_EQ(RunProgram([&](kx::TfrmMain&) {
                  second = reasonLines();
                  // A reason added in the list editor of the absence dialog.
                  kx::TfrmFehlzeiten form(kx::dmData());
                  ui.AnswerDialog(
                      [](QDialog& d) {
                          auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgDaten"));
                          const int row = grid->rowCount();
                          grid->insertRow(row);
                          grid->setItem(row, 1, new QTableWidgetItem(QStringLiteral("E")));
                          grid->setItem(row, 2, new QTableWidgetItem(QStringLiteral("Exkursion")));
                          return int(QDialog::Accepted);
                      },
                      QStringLiteral("TfrmFaecherlisteBearbeiten"));
                  form.findChild<QPushButton*>(QStringLiteral("btFehlzeitenGruende"))->click();
                  auto* box = form.findChild<QComboBox*>(QStringLiteral("eGrundKZ"));
                  EXPECT_GE(box->findText(QStringLiteral("E = Exkursion")), 0);
              }),
              0);
    EXPECT_TRUE(second.contains(QStringLiteral("K = Krank"))) << second.join(" | ").toStdString();
    QStringList third;
    ASSERT_EQ(RunProgram([&](kx::TfrmMain&) { third = reasonLines(); }), 0);
    EXPECT_TRUE(third.contains(QStringLiteral("K = Krank"))) << third.join(" | ").toStdString();
    EXPECT_TRUE(third.contains(QStringLiteral("E = Exkursion"))) << third.join(" | ").toStdString();
    EXPECT_EQ(third.first(), QStringLiteral("<unbekannt>"));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- the administrator gate ---------------------------------------------------------------------

TEST_F(SchoolInUseTest, TheInstallationPasswordGuardsASchoolWithoutItsOwn) {
    {
        kx::TQVProg installer(temp.FilePath(QStringLiteral("kladdix")));
        installer.WriteInstallationPassword(kx::InstallationPassword::Admin, QStringLiteral("geheim"));
    }
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ASSERT_FALSE(kx::QVProg->AdminPassword.isEmpty());
        ui.AnswerPassword(QStringLiteral("falsch")).AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
        Run(w, "btSchuldaten");
        // The right one opens the dialog.
        ui.AnswerPassword(QStringLiteral("geheim"))
            .AnswerDialog([](QDialog&) { return int(QDialog::Rejected); }, QStringLiteral("TfrmSchuldaten"));
        Run(w, "btSchuldaten");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    // The school was not given the installation's password as its own.
    kxdb::FinalizeEngineComponents();
    QFile::remove(Registry().FileName());
    auto reg = Registry();
    reg.WriteString("Datei", "DO", "A");
    reg.WriteString("Datei", "DatenordnerA", dataFolder);
    reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
    ASSERT_EQ(RunProgram([](kx::TfrmMain&) { EXPECT_TRUE(kx::QVProg->AdminPassword.isEmpty()); }), 0);
}

// ---- the letter captions of one school ---------------------------------------------------------

TEST_F(SchoolInUseTest, LetterCaptionsStayWithTheirSchool) {
    // School B: the sample school as it came, beside A.
    const QString other = dataFolder + QStringLiteral("/Schule B");
    ASSERT_TRUE(QDir().mkpath(other));
    for (const QString& f : QDir(school).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(school + QLatin1Char('/') + f, other + QLatin1Char('/') + f));

    ASSERT_EQ(RunProgram([&](kx::TfrmMain& w) {
                  ui.AnswerDialog(
                      [](QDialog& d) {
                          d.findChild<QComboBox*>(QStringLiteral("cbBriefUnterschrift"))
                              ->setCurrentText(QStringLiteral("Der Rektor"));
                          return int(QDialog::Accepted);
                      },
                      QStringLiteral("TfrmSchuldaten"));
                  Run(w, "btSchuldaten");
              }),
              0);
    QString afterRestart;
    QString inSchoolB;
    ASSERT_EQ(RunProgram([&](kx::TfrmMain&) {
                  afterRestart = kx::QVSchule().BriefUnterschrift;
                  kx::QVProg->DatabaseName = QStringLiteral("Schule B");
                  ASSERT_TRUE(kx::dmData().OpenSchoolDatabase());
                  inSchoolB = kx::QVSchule().BriefUnterschrift;
                  kx::QVProg->DatabaseName = QStringLiteral("Musterschule");
                  ASSERT_TRUE(kx::dmData().OpenSchoolDatabase());
              }),
              0);
    EXPECT_EQ(afterRestart, QStringLiteral("Der Rektor"));
    EXPECT_EQ(inSchoolB, QString());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- a term date typed wrong --------------------------------------------------------------------

TEST_F(SchoolInUseTest, AnUnreadableTermDateKeepsTheStoredDate) {
    const double stored = kxplatform::EncodeDate(2024, 8, 1);
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ui.AnswerDialog(
            [](QDialog& d) {
                auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgTermine"));
                grid->item(0, 1)->setText(QStringLiteral("01.08.2024"));
                return int(QDialog::Accepted);
            },
            QStringLiteral("TfrmSchuldaten"));
        Run(w, "btSchuldaten");
        ASSERT_EQ(kx::QVSchule().ErsterSchultagHJ, stored);

        QString shownAfterRefusal;
        ui.AnswerDialog(
              [&](QDialog& d) {
                  auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgTermine"));
                  grid->item(0, 1)->setText(QStringLiteral("31.02.2024"));
                  shownAfterRefusal = grid->item(0, 1)->text();
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmSchuldaten"))
            .AnswerMessage(kx::mrOk, QStringLiteral("31.02.2024"));
        Run(w, "btSchuldaten");
        EXPECT_EQ(shownAfterRefusal, QStringLiteral("01.08.2024"));
        EXPECT_EQ(kx::QVSchule().ErsterSchultagHJ, stored);
        EXPECT_EQ(kx::QVOptions().GetDateTime(kx::QVSchule().TermDatesCategory(), QStringLiteral("ErsterSchultagHJ"),
                                              -1),
                  stored);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- restore and a lost school folder -----------------------------------------------------------

TEST_F(SchoolInUseTest, ARestoredSchoolIsWritableAtOnce) {
    const QString zip = dataFolder + QStringLiteral("/Backup/KDX_Musterschule.zip");
    int id = 0;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        kx::TdmData& dm = kx::dmData();
        ASSERT_TRUE(dm.DatabaseOpen());
        ASSERT_FALSE(kx::QVProg->ReadOnly);
        id = dm.tbDaten.FieldByName("ID").AsInteger();
        // A backup from the administration, then a change after it.
        ui.AnswerDialog(
              [&](QDialog& d) {
                  d.findChild<QPushButton*>(QStringLiteral("btBackup"))->click();
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmQVDBBackup"))
            .AnswerSaveFile(zip)
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datensicherung durchgeführt"));
        Run(w, "btDatensicherung");
        ASSERT_TRUE(QFile::exists(zip));
        EXPECT_EQ(EditStreet(w, QStringLiteral("Nach der Sicherung")), QStringLiteral("Nach der Sicherung"));

        // The restore of that backup, from the administration.
        ui.AnswerDialog(
              [&](QDialog& d) {
                  d.findChild<QPushButton*>(QStringLiteral("btDataRestore"))->click();
                  return int(QDialog::Accepted);
              },
              QStringLiteral("TfrmQVDBBackup"))
            .AnswerOpenFile(zip)
            .AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"))
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
        Run(w, "btDatensicherung");
        // Opened again, writable, with the street of the backup.
        ASSERT_TRUE(dm.DatabaseOpen());
        EXPECT_FALSE(kx::QVProg->ReadOnly);
        ASSERT_TRUE(dm.tbDaten.Locate("ID", {kxplatform::TVariant(id)}, {}));
        EXPECT_NE(dm.tbDaten.FieldByName("Strasse").AsString(), "Nach der Sicherung");

        // Edited and saved at once, without a restart.
        EXPECT_EQ(EditStreet(w, QStringLiteral("Nach der Wiederherstellung")),
                  QStringLiteral("Nach der Wiederherstellung"));
        EXPECT_EQ(dm.tbDaten.State(), kxplatform::TDataSetState::dsBrowse);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    EXPECT_EQ(StoredStreet(id), "Nach der Wiederherstellung");
    // The school of before the restore is kept beside it.
    QStringList kept = QDir(dataFolder).entryList({QStringLiteral("Musterschule_Alt_*")}, QDir::Dirs);
    EXPECT_EQ(kept.size(), 1);
}

TEST_F(SchoolInUseTest, ASchoolFolderThatGoesAwayGivesOneMessageAndClosesTheSchool) {
    Registry().WriteBool("Programm", "AutoBackup", true);
    offerBackupAtExit = true;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        ASSERT_TRUE(kx::dmData().DatabaseOpen());
        // The folder is taken away (a network drive gone, a stick pulled).
        std::filesystem::remove_all(school.toStdString());
        EditStreet(w, QStringLiteral("Ins Leere"),
                   [&] { ui.AnswerMessage(kx::mrOk, QStringLiteral("nicht mehr erreichbar")); });
        // Back in the message loop, the school is closed.
        QCoreApplication::processEvents();
        EXPECT_FALSE(kx::dmData().DatabaseOpen());
        EXPECT_TRUE(kx::QVProg->DatabaseName.isEmpty());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("QVS Kladdix - [Schule auswählen]"));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    // One message, in German, without the engine's text; nothing at the exit.
    const std::vector<kx::UiCall> said = ui.CallsOf(UiCallKind::MessageBox);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_FALSE(said[0].text.contains(QLatin1Char('\\'))) << said[0].text.toStdString();
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Dialog).size() == 1u);  // the editor only
}

// ---- a command that fails ----------------------------------------------------------------------

TEST_F(SchoolInUseTest, ACommandThatThrowsIsReportedAndTheWindowStays) {
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        w.Commands().Register(QStringLiteral("btSchuldaten"), [] { throw std::runtime_error("Platte voll"); });
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Platte voll"));
        Run(w, "btSchuldaten");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(stayedUp);
    ASSERT_EQ(ui.CallsOf(UiCallKind::MessageBox).size(), 1u);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox)[0].text.contains(QStringLiteral("Schuldaten")));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace school_in_use_test
}  // namespace
