// The database administration dialog: its pages, the data-folder choice,
// repair and delete of school folders, the database password, and the
// backup run from it.
#include <array>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/helpers/file_helpers.h"
#include "core/seams/main_commands.h"
#include "core/settings/program_settings.h"
#include "platform/archive/zip_archive.h"
#include "platform/system/desktop.h"
#include "records/backup/backup.h"
#include "records/backup/frm_qvdb_backup.h"
#include "records/dm_data_fixture.h"
#include "records/school_db/sample_school.h"
#include "support/temp_dir.h"

namespace kxtest {
namespace {
namespace frm_qvdb_backup_test {

using kx::TfrmQVDBBackup;
using kx::UiCallKind;

// The common pattern of these tests: answers are queued in the fake user interface in the order
// the program will ask for them, then one call runs the whole dialog and returns when it is
// closed. Checks inside a queued action see the live form, checks after the call see what closing
// it left behind. An action captures locals by reference, which is sound because the dialog runs
// before the test leaves their scope.
class DbAdminTest : public DataModuleFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the lines below already use the clock, the
        // program settings and the data module.
        DataModuleFixture::SetUp();
        // 1 August 2024, 12:30.
        clock.Set(Day(2024, 8, 1) + 12.5 / 24.0);
        // Prefix and clock together decide the proposed archive name: with the school Musterschule
        // it becomes KDX_Musterschule_20240801_1230.zip, which the backup tests spell out. A
        // change to either one breaks them.
        prog->FilePrefix = QStringLiteral("KDX_");
        // The backup test expects to find this text again as the comment of the zip archive.
        prog->ProductTag = QStringLiteral("ZIDoderezirorazur");
        // The fixture's data folder is the user's own folder.
        prog->DataFolderMode = QStringLiteral("A");
        // With mode "A" the data folder is taken from CustomDataFolder when the dialog closes.
        // Both have to name the same folder here, or a test that merely closes the dialog would be
        // moved to another data folder.
        prog->CustomDataFolder = prog->DataFolder;
        kx::InstallBackupServices(*dm);
    }
    void TearDown() override {
        // Reverse order of SetUp: the services were installed with the data module, so they are
        // taken out before the base class tears its part down.
        kx::UninstallBackupServices();
        DataModuleFixture::TearDown();
    }

    QString Data() const { return prog->DataFolder; }

    // Queues the administration dialog; the action works it. Answers for
    // what the action calls are queued after this one.
    void ScriptAdmin(std::function<int(TfrmQVDBBackup&)> action) {
        ui.AnswerDialog(
            [action](QDialog& d) {
                // The cast guards the action: if some other dialog turns up, the test records a
                // failure and closes it as rejected instead of running the action on a null form.
                auto* form = dynamic_cast<TfrmQVDBBackup*>(&d);
                EXPECT_NE(form, nullptr);
                return form != nullptr ? action(*form) : int(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVDBBackup"));
    }

    // Both halves are needed. The failure list shows what went wrong while dialogs were being
    // answered; the pending count shows that each scripted dialog really appeared. Without the
    // second check, a dialog that never came would leave the expectations in its action unrun and
    // the test would still pass.
    void ExpectNoSurprises() const {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // Finds a control at any depth by its object name. The type counts too: a control with the
    // right name but another class is reported as missing. The object names in the form are
    // therefore part of what these tests fix, and renaming one there means renaming it here.
    template <class T>
    static T* Child(QWidget& form, const char* name) {
        T* child = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Asks the tab widget whether the tab is offered, not the page whether it is visible: a page
    // that is not the current one is hidden even when its tab can be clicked.
    static bool PageVisible(QWidget& form, const char* page) {
        auto* pages = Child<QTabWidget>(form, "pgc1");
        return pages->isTabVisible(pages->indexOf(Child<QWidget>(form, page)));
    }

    // Chooses the school on the repair page as the user does.
    static void Choose(QWidget& form, const QString& school) {
        auto* tree = Child<QTreeWidget>(form, "tvFormu");
        // Matches whole names with regard to case and looks only at top-level entries. Exactly one
        // hit is demanded, so a school that is missing or listed twice stops the choice here. The
        // assertion leaves only this helper; the calling test runs on.
        const QList<QTreeWidgetItem*> found = tree->findItems(school, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << school.toStdString();
        tree->setCurrentItem(found.first());
    }

    // The click runs the button's handler before it returns, including any further dialogs, which
    // take their answers from the queue. A disabled button ignores the click; the answers queued
    // for it then stay pending and ExpectNoSurprises reports them.
    static void Click(QWidget& form, const char* button) { Child<QPushButton>(form, button)->click(); }

    // Every file of the school's folder with its bytes (lock file aside).
    std::map<std::string, std::string> Files(const QString& school) const {
        return Snapshot(SchoolFolder(school).toStdString());
    }

    // Major and minor number as a pair, so that a test compares both at once, for example with (1,
    // 36) after a repair.
    std::pair<int, int> PupilVersion(const QString& school) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler", school);
        return {t.GetUserMajorVersion(), t.GetUserMinorVersion()};
    }

    // Re-stamps the school's pupil table with another user version.
    void StampPupils(const QString& school, int major, int minor) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler", school);
        // The existing field and index definitions are loaded before the table is altered, and its
        // own description is passed back in, so that the new version is the change that matters.
        t.DataSetFieldDefs().Update();
        t.UpdateIndexDefs();
        // Altering needs the table alone, so the tests stamp a school before they open it. They
        // use 1.26 for a school that a repair should bring up to date and 2.0 for one written by a
        // newer program.
        t.SetExclusive(true);
        t.AlterTable(1031, static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor), true, "Hm5",
                     t.GetDescription(), 4096, 512, -1, "", nullptr, "", "", true);
    }

    // The pupil names, read by a session that holds only these passwords.
    std::vector<std::string> NamesWith(const std::vector<std::string>& passwords,
                                       const QString& school = QStringLiteral("Musterschule")) {
        // A separate session, so passwords already known to the data module's session cannot help
        // to open the table. The session is declared before the table and therefore outlives it.
        kxdb::TKXDBSession s;
        s.SetSessionName("Fremd");
        s.SetActive(true);
        for (const std::string& p : passwords) s.AddPassword(p);
        kxdb::TKXDBTable t;
        t.SetSessionName("Fremd");
        t.SetDatabaseName(SchoolPath(school));
        t.SetTableName("schueler");
        // If none of the given passwords fits, opening throws. The password tests rely on that
        // exception as proof that the table is keyed differently.
        t.Open();
        std::vector<std::string> names;
        for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
        return names;
    }

    kx::FakeDesktopServices desktop;
    kx::FakeTrash trash;
    // Holds the addresses of the two fakes above, so it has to stay declared after them: members
    // are built in this order and destroyed in reverse, which removes the guard while the fakes
    // still exist.
    kx::ScopedDesktop desktopGuard{&desktop, &trash, nullptr, nullptr};
};

// ---- pages ------------------------------------------------------------------------

TEST_F(DbAdminTest, PagesFollowTheSchoolItsStateAndTheInstallation) {
    // One row per state of the installation. The page flags stand in the same order as pageNames
    // below; a new page has to be added to both. A missing school folder gives the same pages as
    // no database at all, since there is nothing to save or to protect with a password. Read-only
    // hides restoring and the password but keeps saving and repairing.
    struct Case {
        const char* what;
        QString database;
        bool readOnly;
        bool portable;
        // Sichern, Wiederherstellen, Reparieren, Kennwort, Speichern
        std::array<bool, 5> pages;
        const char* first;
        bool deleteAllowed;  // "Löschen" once a school is chosen
    };
    const QString muster = QStringLiteral("Musterschule");
    const Case cases[] = {
        {"no database", QString(), false, false, {false, true, true, false, true}, "tbsRestore", true},
        {"open school", muster, false, false, {true, true, true, true, true}, "tbsSave", true},
        {"read-only school", muster, true, false, {true, false, true, false, true}, "tbsSave", false},
        {"portable", muster, false, true, {true, true, true, true, true}, "tbsSave", true},
        {"school folder missing", QStringLiteral("Fehlt"), false, false, {false, true, true, false, true},
         "tbsRestore", true},
    };
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, muster);
    const char* pageNames[] = {"tbsSave", "tbsRestore", "tbsRepair", "tbsPassword", "tbsSpeichern"};
    for (const Case& c : cases) {
        // Names the row in each failure message; without it a failed expectation in the loop would
        // not tell which state it belongs to.
        SCOPED_TRACE(c.what);
        prog->ReadOnly = c.readOnly;
        prog->Portable = c.portable;
        // A portable installation goes with mode "P", the other rows with "A". The radio button
        // checks below depend on this pairing.
        prog->DataFolderMode = c.portable ? QStringLiteral("P") : QStringLiteral("A");
        ui.AnswerDialog([&](QDialog& d) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(PageVisible(d, pageNames[i]), c.pages[i]) << pageNames[i];
            EXPECT_EQ(Child<QTabWidget>(d, "pgc1")->currentWidget(), Child<QWidget>(d, c.first));
            EXPECT_EQ(d.windowTitle(), QStringLiteral(" ") + prog->ProductName +
                                           (c.portable ? QStringLiteral("  (P) - Datensicherung")
                                                       : QStringLiteral(" - Datensicherung")));
            // The folder choice is fixed in a portable installation.
            for (const char* control : {"rbDDCodeS", "rbDDCodeE", "rbDDCodeA", "btDatenordner", "edDataDir",
                                        "btBackupDir", "eBackupDir"})
                EXPECT_EQ(Child<QWidget>(d, control)->isEnabled(), !c.portable) << control;
            EXPECT_EQ(Child<QRadioButton>(d, "rbDDCodeP")->isChecked(), c.portable);
            EXPECT_EQ(Child<QRadioButton>(d, "rbDDCodeA")->isChecked(), !c.portable);
            EXPECT_EQ(Child<QRadioButton>(d, "rbDDCodeS")->text().endsWith(QStringLiteral("(empfohlen)")),
                      !c.portable);
            // Nothing is chosen on the repair page at first.
            EXPECT_FALSE(Child<QPushButton>(d, "btDBRepair")->isEnabled());
            EXPECT_FALSE(Child<QPushButton>(d, "btDBDelete")->isEnabled());
            // Works in the rows without an open database as well, because the repair page lists
            // the school folders found on disk and does not depend on the school named in the
            // settings.
            Choose(d, muster);
            EXPECT_TRUE(Child<QPushButton>(d, "btDBRepair")->isEnabled());
            EXPECT_EQ(Child<QPushButton>(d, "btDBDelete")->isEnabled(), c.deleteAllowed);
            // While the dialog is shown the session is inactive.
            EXPECT_FALSE(dm->Session.Active());
            return int(QDialog::Rejected);
        });
        prog->DatabaseName = c.database;
        // Rejecting the dialog returns false. Even then the session has to be active again
        // afterwards, or the next row would start from a different state.
        EXPECT_FALSE(kx::ShowDatabaseAdmin(*dm));
        EXPECT_TRUE(dm->Session.Active());
        // Exe folder + "Daten/" is the fixture's data folder, so every case
        // keeps it.
        EXPECT_EQ(prog->DataFolder, Data());
    }
    ExpectNoSurprises();
}

TEST_F(DbAdminTest, AMissingDataFolderLeavesOnlyTheFolderChoice) {
    prog->DatabaseName = QStringLiteral("Musterschule");
    ui.AnswerDialog([&](QDialog& d) {
        auto& form = dynamic_cast<TfrmQVDBBackup&>(d);
        // The folder changes while the dialog is already open and is never created, so ShowFolders
        // has to work out the pages afresh. The page for choosing a folder must stay, as it is the
        // way out of this state.
        prog->DataFolder = temp.FilePath(QStringLiteral("Weg/"));
        form.ShowFolders();
        for (const char* page : {"tbsSave", "tbsRestore", "tbsRepair", "tbsPassword"})
            EXPECT_FALSE(PageVisible(d, page)) << page;
        EXPECT_TRUE(PageVisible(d, "tbsSpeichern"));
        return int(QDialog::Rejected);
    });
    kx::ShowDatabaseAdmin(*dm);
    ExpectNoSurprises();
}

TEST_F(DbAdminTest, TheRepairPageListsOnlySchoolFoldersAndChoosesNone) {
    // Nine folders are made and four are expected. Names that start with an underscore or a dot
    // are left out, and so are Backup, FORMULARE and pdf. All of them are empty, so the list goes
    // by name and not by content. The order ignores case: "alpha" comes before "Beta", whereas a
    // plain character comparison would put it last.
    for (const char* folder : {"Zweite", "alpha", "Musterschule", "_Backup", ".versteckt", "Backup", "FORMULARE",
                               "pdf", "Beta"})
        QDir().mkpath(Data() + QString::fromLatin1(folder));
    ui.AnswerDialog([&](QDialog& d) {
        auto& form = dynamic_cast<TfrmQVDBBackup&>(d);
        EXPECT_EQ(form.ListedSchools(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                                     QStringLiteral("Musterschule"), QStringLiteral("Zweite")}));
        EXPECT_TRUE(form.ChosenSchool().isEmpty());
        Choose(d, QStringLiteral("Beta"));
        EXPECT_EQ(form.ChosenSchool(), QStringLiteral("Beta"));
        // Listing again clears the choice.
        form.FillDatabaseTree();
        EXPECT_TRUE(form.ChosenSchool().isEmpty());
        EXPECT_FALSE(Child<QPushButton>(d, "btDBRepair")->isEnabled());
        return int(QDialog::Rejected);
    });
    kx::ShowDatabaseAdmin(*dm);
    ExpectNoSurprises();
}

// ---- data folder and closing ----------------------------------------------------------

TEST_F(DbAdminTest, TheCheckedModeBecomesTheDataFolderWhenTheDialogCloses) {
    // Pairs each radio button with the mode letter that is stored and the folder that results from
    // it. The standard folder is stored as an empty mode.
    struct Case {
        const char* radio;
        QString mode;
        QString folder;
    };
    const QString documents = kx::GetMyDocumentsFolder();
    // The expected folder of mode "E" is built below the documents folder, so an empty or
    // one-character path is ruled out before the table is made.
    ASSERT_GE(documents.size(), 2);
    const Case cases[] = {
        {"rbDDCodeS", QString(), prog->GetDefaultDataFolder()},
        {"rbDDCodeP", QStringLiteral("P"), prog->GetExeFolder() + QStringLiteral("Daten/")},
        {"rbDDCodeE", QStringLiteral("E"), kx::WithTrailingBackslash(documents) + prog->ProductName + "/"},
        {"rbDDCodeA", QStringLiteral("A"), temp.FilePath(QStringLiteral("Eigener/"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // Every round starts from the same settings, since accepting the dialog in the round
        // before has changed them. DataFolder deliberately differs from CustomDataFolder: in the
        // "A" row the result can only be right if it was worked out again on closing.
        prog->DataFolderMode = QStringLiteral("A");
        prog->CustomDataFolder = temp.FilePath(QStringLiteral("Eigener/"));
        prog->DataFolder = Data();
        ui.AnswerDialog([&](QDialog& d) {
            Child<QRadioButton>(d, c.radio)->setChecked(true);
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(kx::ShowDatabaseAdmin(*dm));
        EXPECT_EQ(prog->DataFolderMode, c.mode);
        EXPECT_EQ(prog->DataFolder, c.folder);
        // The test never creates the "Eigener" folder itself, so its existence shows that closing
        // the dialog makes the chosen folder when it is not there yet.
        EXPECT_TRUE(QFileInfo(c.folder).isDir());
    }
    ExpectNoSurprises();
}

TEST_F(DbAdminTest, AnotherDataFolderIsStoredAndListedAtOnce) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    prog->DatabaseName = QStringLiteral("Musterschule");
    // An empty mode means the standard folder, so the dialog starts with rbDDCodeS checked and the
    // change to rbDDCodeA below can be attributed to the folder button.
    prog->DataFolderMode = QString();
    const QString other = temp.FilePath(QStringLiteral("Anderer"));
    QDir().mkpath(other + QStringLiteral("/Neu"));
    ui.AnswerDialog([&](QDialog& d) {
        auto& form = dynamic_cast<TfrmQVDBBackup&>(d);
        EXPECT_TRUE(Child<QRadioButton>(d, "rbDDCodeS")->isChecked());
        // Opens the folder chooser, which takes the answer queued further down. When the click
        // returns, mode, pages and school list already have to reflect the new folder. It contains
        // "Neu" but no Musterschule, so the pages that need the current school disappear.
        Click(d, "btDatenordner");
        EXPECT_TRUE(Child<QRadioButton>(d, "rbDDCodeA")->isChecked());
        EXPECT_FALSE(PageVisible(d, "tbsSave"));
        EXPECT_FALSE(PageVisible(d, "tbsPassword"));
        EXPECT_EQ(form.ListedSchools(), QStringList{QStringLiteral("Neu")});
        return int(QDialog::Accepted);
    });
    // Queued after the administration dialog because it is asked for from within it. Both answers
    // must be in the queue before ShowDatabaseAdmin is called.
    ui.AnswerFolder(other);
    EXPECT_TRUE(kx::ShowDatabaseAdmin(*dm));
    ExpectNoSurprises();
    EXPECT_EQ(ui.CallsOf(UiCallKind::ChooseFolder).at(0).caption, QStringLiteral("Datenordner auswählen"));
    EXPECT_EQ(prog->DataFolderMode, QStringLiteral("A"));
    // The chooser delivers the path without a closing slash; the settings keep it with one, so
    // that names can simply be appended.
    EXPECT_EQ(prog->CustomDataFolder, other + QStringLiteral("/"));
    EXPECT_EQ(prog->DataFolder, other + QStringLiteral("/"));
    // Stored for the next start.
    prog->DataFolderMode.clear();
    // The values in memory are emptied first. Otherwise the load could do nothing at all and the
    // two checks after it would still pass.
    prog->CustomDataFolder.clear();
    kx::LoadProgramSettings();
    EXPECT_EQ(prog->DataFolderMode, QStringLiteral("A"));
    EXPECT_EQ(prog->CustomDataFolder, other + QStringLiteral("/"));
}

TEST_F(DbAdminTest, TheBackupPromptIsStoredOnlyWhenClosedWithSchliessen) {
    for (const int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        // Set again in each round so that both start with the box checked. The box is cleared both
        // times: after Rejected the setting must still be true, after Accepted it must be false.
        prog->AutoBackup = true;
        ui.AnswerDialog([&](QDialog& d) {
            auto* box = Child<QCheckBox>(d, "cbAutoBackup");
            EXPECT_TRUE(box->isChecked());
            box->setChecked(false);
            return result;
        });
        EXPECT_EQ(kx::ShowDatabaseAdmin(*dm), result == QDialog::Accepted);
        EXPECT_EQ(prog->AutoBackup, result != QDialog::Accepted);
    }
    ExpectNoSurprises();
}

TEST_F(DbAdminTest, FoldersAreOpenedThroughTheDesktopAndTheBackupFolderCanBeChosen) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    prog->DatabaseName = QStringLiteral("Musterschule");
    const QString chosen = temp.FilePath(QStringLiteral("Sicherungen"));
    QDir().mkpath(chosen);
    ui.AnswerDialog([&](QDialog& d) {
        Click(d, "btDataDirOpen");
        Click(d, "btBackupDir");  // the folder chooser below
        // The full path is read from the tool tip, and it is there straight after the choice,
        // before the dialog is accepted.
        EXPECT_EQ(Child<QLineEdit>(d, "eBackupDir")->toolTip(), chosen + QStringLiteral("/"));
        Click(d, "btBackupDirOpen");
        return int(QDialog::Accepted);
    });
    ui.AnswerFolder(chosen);
    EXPECT_TRUE(kx::ShowDatabaseAdmin(*dm));
    ExpectNoSurprises();
    EXPECT_EQ(ui.CallsOf(UiCallKind::ChooseFolder).at(0).caption, QStringLiteral("Standard-Sicherungsordner festlegen"));
    EXPECT_EQ(prog->BackupFolder(), chosen + QStringLiteral("/"));
    ASSERT_EQ(desktop.opened.size(), 2);
    // Compared as directories and not as text, so a closing slash in one of the two paths makes no
    // difference. The order follows the clicks: the data folder first, then the backup folder.
    EXPECT_EQ(QDir(desktop.opened[0].toLocalFile()), QDir(Data()));
    EXPECT_EQ(QDir(desktop.opened[1].toLocalFile()), QDir(chosen));
}

// ---- the main window's commands ------------------------------------------------------

TEST_F(DbAdminTest, BothDatensicherungCommandsRunTheAdministrationOnTheClosedSchool) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    kx::TMainCommands commands;
    QWidget window;
    kx::InstallBackupCommands(commands, *dm, &window);
    for (const char* name : {"btDatensicherung", "mnuDatensicherung"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
        // Set inside the dialog action and checked after the command. It starts as false, so the
        // test also fails if the dialog never appears.
        bool closedMeanwhile = false;
        ScriptAdmin([&](TfrmQVDBBackup& form) {
            closedMeanwhile = !kx::QVDBStatus.DatabaseOpen && !dm->DataBase.Connected();
            EXPECT_EQ(Child<QLabel>(form, "lbSichernDatenbank")->text(), QStringLiteral("Datenbank:  Musterschule"));
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
        ExpectNoSurprises();
        EXPECT_TRUE(closedMeanwhile);
        EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);  // opened again
        EXPECT_EQ(prog->DatabaseName, QStringLiteral("Musterschule"));
    }
    // The calls are collected over both rounds, so two commands must have brought up exactly two
    // dialogs.
    EXPECT_EQ(ui.CallsOf(UiCallKind::Dialog).size(), 2u);
}

TEST_F(DbAdminTest, TheRestoredOpenSchoolIsWritableAtOnce) {
    // MakeSchool returns the ids of the pupils it created; the first one belongs to Abel and is
    // used to find him again, also after the restore.
    const int id = MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule")).front();
    kx::TMainCommands commands;
    QWidget window;
    kx::InstallBackupCommands(commands, *dm, &window);
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    const QString zip = Data() + QStringLiteral("Backup/KDX_Musterschule_20240801_1230.zip");
    // Changes a pupil through the data module's own table, so it needs an open school that can be
    // written to. An assertion that fails in here leaves only the lambda and the test continues.
    auto setStreet = [&](const std::string& street) {
        ASSERT_TRUE(dm->tbDaten.Locate("ID", {kxplatform::TVariant(id)}, {}));
        dm->tbDaten.Edit();
        dm->tbDaten.FieldByName("Strasse").SetAsString(street);
        dm->tbDaten.Post();
    };
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Click(form, "btBackup");
        return int(QDialog::Accepted);
    });
    ui.AnswerSaveFile(zip).AnswerTaskDialog(kx::mrOk, QStringLiteral("Datensicherung durchgeführt"));
    ASSERT_TRUE(commands.Run(QStringLiteral("btDatensicherung")));
    // Made after the archive was written, so this street exists only in the live school. It has to
    // be gone after the restore, which is how the test tells the restored data from the old.
    setStreet("Nach der Sicherung");

    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Click(form, "btDataRestore");
        return int(QDialog::Accepted);
    });
    // The order of a restore: the archive is picked, the question is confirmed with 100, and the
    // result is reported. A further message would have no answer in the queue.
    ui.AnswerOpenFile(zip)
        .AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"))
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    ASSERT_TRUE(commands.Run(QStringLiteral("btDatensicherung")));
    ExpectNoSurprises();  // no "Datenbank schreibgeschützt!" among them
    ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_FALSE(prog->ReadOnly);
    // The backup was taken before a street was entered, so an empty field shows that the data
    // really came from the archive.
    EXPECT_TRUE(Column("schueler", "Strasse", QStringLiteral("Musterschule")).front().empty());

    // The actual point of the test: the restored school accepts a change without being opened a
    // second time by hand. It is closed before reading, so the value is looked up in the stored
    // table.
    setStreet("Nach der Wiederherstellung");
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    EXPECT_EQ(Column("schueler", "Strasse", QStringLiteral("Musterschule")).front(), "Nach der Wiederherstellung");
}

// ---- backup ---------------------------------------------------------------------------

TEST_F(DbAdminTest, TheBackupWritesTheArchiveOfTheSchoolWithItsLastChange) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // A pupil still being entered when the administration is opened.
    dm->tbDaten.Append();
    dm->tbDaten.FieldByName("Name").SetAsString("Zuletzt");
    dm->tbDaten.FieldByName("Klasse").SetAsString("5a");
    dm->tbDaten.FieldByName("Zugangdatum").SetAsDateTime(Day(2024, 8, 1));

    const QString zip = Data() + QStringLiteral("Backup/KDX_Musterschule_20240801_1230.zip");
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        EXPECT_EQ(Child<QTabWidget>(form, "pgc1")->currentWidget(), Child<QWidget>(form, "tbsSave"));
        EXPECT_EQ(Child<QLabel>(form, "lbSichernDatenbank")->text(), QStringLiteral("Datenbank:  Musterschule"));
        Click(form, "btBackup");
        // The progress controls are hidden again and the dialog can close.
        EXPECT_FALSE(Child<QWidget>(form, "btCancel")->isVisibleTo(&form));
        // Asks whether the control would be seen if the form were. A plain visibility check is
        // false for each control of a form that is not on screen and would prove nothing here.
        EXPECT_FALSE(Child<QWidget>(form, "gOverallS")->isVisibleTo(&form));
        EXPECT_TRUE(Child<QPushButton>(form, "btnOK")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(form, "btBackup")->isEnabled());
        return int(QDialog::Accepted);
    });
    ui.AnswerSaveFile(zip);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datensicherung durchgeführt"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    // The save dialog must propose the full path by itself, made of the Backup folder, prefix,
    // school, date and time. The answer only confirms it.
    EXPECT_EQ(ui.CallsOf(UiCallKind::SaveFile).at(0).folder, zip);
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);  // opened again

    kx::ZipReader reader(zip);
    EXPECT_EQ(reader.Comment(), QStringLiteral("ZIDoderezirorazur"));
    QStringList entries;
    for (const kx::ZipEntryInfo& e : reader.Entries()) entries << e.name;
    EXPECT_TRUE(entries.contains(QStringLiteral("Musterschule/schueler.dat")));
    // Each entry carries the school folder in front, so unpacking recreates that folder and
    // nothing lands beside it.
    for (const QString& e : entries) EXPECT_TRUE(e.startsWith(QStringLiteral("Musterschule/"))) << e.toStdString();
    // The pupil entered last is in the archive.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    const QString unpacked = temp.FilePath(QStringLiteral("Ausgepackt"));
    // The archive is unpacked to a folder of its own and read from there; looking into the live
    // school would not show what the backup contains.
    reader.ExtractAll(unpacked);
    kxdb::TKXDBTable t;
    t.SetSessionName("Pruefer");
    t.SetDatabaseName((unpacked + QStringLiteral("/Musterschule")).toStdString());
    t.SetTableName("schueler");
    t.Open();
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Abel", "Zuletzt"}));
}

// ---- repair ---------------------------------------------------------------------------

TEST_F(DbAdminTest, RepairWorksOnTheChosenSchoolAndLeavesTheOpenOneAlone) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    MakeSchool({{"Zander", "7b", Day(2019, 8, 1), 0, 7}}, QStringLiteral("Zweite"));
    // An older version is stamped on the second school, so that success can be seen from outside:
    // the repair has to lift it from 1.26 to 1.36.
    StampPupils(QStringLiteral("Zweite"), 1, 26);
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // Opened and closed once before the snapshot below, so whatever opening does to the files is
    // already included and is not mistaken for an effect of the repair.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    const auto muster = Files(QStringLiteral("Musterschule"));
    int signalCount = 0;
    dm->SignalSound = [&] { ++signalCount; };

    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Child<QTabWidget>(form, "pgc1")->setCurrentWidget(Child<QWidget>(form, "tbsRepair"));
        Choose(form, QStringLiteral("Zweite"));
        Click(form, "btDBRepair");
        // The loop checks that the buttons can be used again once the repair has finished;
        // otherwise the dialog could not be closed with its own button.
        for (const char* button : {"btDBRepair", "btDBDelete", "btnOK"})
            EXPECT_TRUE(Child<QPushButton>(form, button)->isEnabled()) << button;
        return int(QDialog::Rejected);
    });
    ui.AnswerTaskDialog(100, QStringLiteral("Datenbank reparieren?"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankreparatur durchgeführt"));
    kx::ShowDatabaseAdmin(*dm);
    ExpectNoSurprises();
    EXPECT_EQ(ui.CallsOf(UiCallKind::Beep).size(), 1u);
    EXPECT_EQ(signalCount, 1);
    // The first task dialog is the question and the second the report. Both must name the school
    // chosen in the tree, not the one in the settings.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).at(0).content.contains(QStringLiteral("<b>Datenbank: Zweite</b>")));
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).at(1).content.contains(QStringLiteral("<i>Zweite</i>")));
    EXPECT_EQ(PupilVersion(QStringLiteral("Zweite")), std::make_pair(1, 36));
    EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Zweite")), std::vector<std::string>{"Zander"});
    // Compares file names and contents in one go, so an added, missing or altered file in the
    // other school fails the test.
    EXPECT_EQ(Files(QStringLiteral("Musterschule")), muster);
}

TEST_F(DbAdminTest, AFailingRepairStepIsNamedInsteadOfReportedDone) {
    MakeSchool({{"Zander", "7b", Day(2019, 8, 1), 0, 7}}, QStringLiteral("Neuer"));
    // Version 2.0 lies above the 1.36 that a repair produces. The repair must refuse such a table,
    // and the version has to be unchanged at the end.
    StampPupils(QStringLiteral("Neuer"), 2, 0);  // written by a newer program
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Choose(form, QStringLiteral("Neuer"));
        Click(form, "btDBRepair");
        EXPECT_TRUE(Child<QPushButton>(form, "btnOK")->isEnabled());
        return int(QDialog::Rejected);
    });
    ui.AnswerTaskDialog(100, QStringLiteral("Datenbank reparieren?"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankreparatur fehlgeschlagen"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    const QString report = ui.CallsOf(UiCallKind::TaskDialog).at(1).content;
    // The report must name the failed steps by number, here the first and the second of three. A
    // general failure title alone is not enough.
    EXPECT_TRUE(report.contains(QStringLiteral("Datenbankreparatur: Schritt 1 von 3: "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Datenbankreparatur: Schritt 2 von 3: "))) << report.toStdString();
    EXPECT_EQ(PupilVersion(QStringLiteral("Neuer")), std::make_pair(2, 0));
}

TEST_F(DbAdminTest, DecliningTheRepairQuestionChangesNothing) {
    MakeSchool({{"Zander", "7b", Day(2019, 8, 1), 0, 7}}, QStringLiteral("Zweite"));
    StampPupils(QStringLiteral("Zweite"), 1, 26);
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Choose(form, QStringLiteral("Zweite"));
        Click(form, "btDBRepair");
        return int(QDialog::Rejected);
    });
    // 101 declines and 100 agrees in these questions. Only one answer is queued, so a report after
    // declining would be noticed, and the version staying at 1.26 shows that no step ran.
    ui.AnswerTaskDialog(101, QStringLiteral("Datenbank reparieren?"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    EXPECT_EQ(PupilVersion(QStringLiteral("Zweite")), std::make_pair(1, 26));
}

// ---- what a repair keeps of the sample school ---------------------------------------

// Each damage of one table of the sample school, repaired from the dialog:
// "repariert" only with every row kept; else the table is named with the
// number of records it lost, or in the failure. One test per table and kind
// of damage, each in its own test process.
class DbAdminRepairDamageTest : public DbAdminTest {
protected:
    using Change = std::function<void(std::string& bytes)>;
    // Describes one way to damage a table. A null extension means that the table's files are
    // swapped for those of another table; the change function is then empty and is not called.
    struct Damage {
        const char* what;
        const char* extension;  // of the file changed
        Change change;
        const char* instruction = nullptr;  // the report the repair must give (null: any the check allows)
    };

    void SetUp() override {
        DbAdminTest::SetUp();
        kx::UnpackSampleSchoolInto(Data());
        sound = Counts(QStringLiteral("Musterschule"));
        // Makes sure that the sample school really holds pupils. With an empty baseline, a repair
        // that loses everything would still compare as equal.
        ASSERT_EQ(sound.at("schueler"), 60);
    }

    // Three results per table: no entry if the table does not exist, -1 if it cannot be read,
    // otherwise the number of rows. Rows are counted by walking through them, so a wrong count in
    // the header cannot pass for real records. Comparing two of these maps covers all five tables
    // at once.
    std::map<std::string, int> Counts(const QString& school) {
        std::map<std::string, int> out;
        for (const char* table : {"schueler", "einstellungen", "zeugnisdaten", "dokumente", "fehlzeiten"}) {
            kxdb::TKXDBTable t;
            Bind(t, table, school);
            try {
                if (!t.Exists()) continue;
                t.Open();
                int n = 0;
                for (t.First(); !t.Eof(); t.Next()) ++n;
                t.Close();
                out[table] = n;
            } catch (const std::exception&) {
                // An unreadable table is a result here and not an abort: -1 never equals a sound
                // count, so the comparison fails with a readable message.
                out[table] = -1;
            }
        }
        return out;
    }

    static Damage Cut(int percent) {
        // Multiplies before dividing, as the other order would give zero for each percentage below
        // 100. A file of 1000 bytes cut to 25 percent keeps 250, and to 99 percent 990.
        return {"cut", ".dat", [percent](std::string& b) { b.resize(b.size() * static_cast<std::size_t>(percent) / 100); }};
    }
    static std::vector<Damage> Cuts() { return {Cut(25), Cut(50), Cut(90), Cut(99)}; }
    // The record count in the data file's header (bytes 41..44), lowered by
    // the same damage that cut the file, or raised: the repair counts the
    // records the file holds, not what the header says.
    static std::int32_t HeaderCount(const std::string& b) {
        std::int32_t count = 0;
        // The lowest byte comes first: the bytes 2C 01 00 00 give 300. The cast to unsigned char
        // keeps a byte of 80 or more from being taken as negative and spoiling the higher bits.
        for (int i = 0; i < 4; ++i) count |= (static_cast<unsigned char>(b[41 + static_cast<std::size_t>(i)]) << (8 * i));
        return count;
    }
    // The reverse of HeaderCount: 300 is written as 2C 01 00 00. Only these four bytes change, and
    // the string must already reach beyond them.
    static void SetHeaderCount(std::string& b, std::int32_t count) {
        for (int i = 0; i < 4; ++i) b[41 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }
    // The whole record slots the data file holds (field count at 47, record
    // size at 45).
    static std::int32_t SlotsInFile(const std::string& b) {
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::int32_t>(static_cast<unsigned char>(b[at]) |
                                             (static_cast<unsigned char>(b[at + 1]) << 8));
        };
        // Records start after 512 bytes of header and 768 bytes for each field. With 10 fields
        // that is byte 8192; a file of 20000 bytes with records of 200 bytes then holds 11808 /
        // 200, that is 59 whole slots. A file cut off before the first record would give a
        // negative number, which is raised to 0. The header must be intact, as both sizes are read
        // from it.
        const std::int64_t first = 512 + 768 * static_cast<std::int64_t>(u16(47));
        return static_cast<std::int32_t>(std::max<std::int64_t>(0, (static_cast<std::int64_t>(b.size()) - first) / u16(45)));
    }
    // In the first case header and file agree with each other, so comparing the two shows no gap,
    // and still the loss has to be reported. In the second nothing is missing: a count of 60
    // becomes 1000, and the repair must neither invent records nor report a loss.
    static std::vector<Damage> HeaderCounts() {
        return {{"header count lowered and file cut", ".dat",
                 [](std::string& b) {
                     b.resize(b.size() / 2);
                     // Has to follow the cut, because the count is worked out from the shortened
                     // file.
                     SetHeaderCount(b, SlotsInFile(b));
                 },
                 "Datenbankreparatur: Datensätze verloren"},
                {"header count raised", ".dat", [](std::string& b) { SetHeaderCount(b, HeaderCount(b) + 940); },
                 "Datenbankreparatur durchgeführt"}};
    }
    // No report is prescribed for these cases; Check accepts each of the three outcomes as long as
    // it is true. The index is cleared for at most 1024 bytes, and less if the file is shorter.
    // Zeroing the first 512 bytes of the data file also wipes the record count, record size and
    // field count kept there.
    static std::vector<Damage> IndexAndHeader() {
        return {{"empty index", ".idx", [](std::string& b) { b.clear(); }},
                {"zeroed index header", ".idx",
                 [](std::string& b) { std::fill(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024), '\0'); }},
                {"zeroed data header", ".dat", [](std::string& b) { std::fill(b.begin(), b.begin() + 512, '\0'); }},
                {"foreign table", nullptr, {}}};
    }

    // Runs each damage on its own copy of the sample school and holds the report against what is
    // really left. The repair may succeed, lose records or fail, but the report has to say which
    // of them happened.
    void Check(const std::string& table, const std::vector<Damage>& damages) {
        namespace fs = std::filesystem;
        int n = 0;
        for (const Damage& d : damages) {
            // Gives each case its own folder, such as schueler_1 and schueler_2, so that no case
            // sees the damage or the repair of the one before.
            const QString school = QString::fromStdString(table) + QStringLiteral("_%1").arg(++n);
            SCOPED_TRACE(school.toStdString() + " (" + d.what + ")");
            fs::copy(SchoolPath(QStringLiteral("Musterschule")), SchoolPath(school), fs::copy_options::recursive);
            // The lock file belongs to the folder it was copied from and must not come along.
            // Removing it is no error if there is none.
            fs::remove(fs::path(SchoolPath(school)) / "kxdb.lck");
            if (d.extension == nullptr) {
                // Another table's files under this table's name.
                const std::string from = table == "fehlzeiten" ? "dokumente" : "fehlzeiten";
                for (const char* ext : {".dat", ".idx", ".blb"}) {
                    const fs::path target = fs::path(SchoolPath(school)) / (table + ext);
                    const fs::path source = fs::path(SchoolPath(school)) / (from + ext);
                    // The old file goes even if the other table has no file of that kind.
                    // Otherwise a blob file of the original could remain beside foreign data and
                    // the damage would be a mixture.
                    fs::remove(target);
                    if (fs::exists(source)) fs::copy_file(source, target);
                }
            } else {
                const std::string file = SchoolPath(school) + "/" + table + d.extension;
                std::string bytes = ReadFileBytes(file);
                d.change(bytes);
                WriteFileBytes(file, bytes);
            }

            ScriptAdmin([&](TfrmQVDBBackup& form) {
                Child<QTabWidget>(form, "pgc1")->setCurrentWidget(Child<QWidget>(form, "tbsRepair"));
                Choose(form, school);
                Click(form, "btDBRepair");
                return int(QDialog::Rejected);
            });
            ui.AnswerTaskDialog(100, QStringLiteral("Datenbank reparieren?"));
            // Matches the part that all three result titles share, so the report is answered
            // whatever the outcome. Which one it was is checked afterwards.
            ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankreparatur"));
            dm->RunDatabaseAdmin();
            ExpectNoSurprises();
            // The calls of all rounds are collected, so the last one is the report of this round.
            const auto report = ui.CallsOf(UiCallKind::TaskDialog).back();
            const std::map<std::string, int> after = Counts(school);
            if (d.instruction != nullptr) {
                EXPECT_EQ(report.instruction, QString::fromUtf8(d.instruction)) << report.content.toStdString();
            }
            // A report of success is held to the strictest rule: all tables, not just the damaged
            // one, must have as many rows as before.
            if (report.instruction == QStringLiteral("Datenbankreparatur durchgeführt")) {
                EXPECT_EQ(after, sound) << report.content.toStdString();
                continue;
            }
            // After any other outcome the report must not contain the sentence of a complete
            // repair, and it has to name the damaged table.
            EXPECT_FALSE(report.content.contains(QStringLiteral("</i> repariert und neu geordnet.")));
            EXPECT_TRUE(report.content.contains(QString::fromStdString(table)))
                << report.content.toStdString();
            if (report.instruction == QStringLiteral("Datenbankreparatur: Datensätze verloren")) {
                const int kept = after.at(table);
                // A report of lost records promises that the rest can be read, so -1 is not
                // acceptable here.
                ASSERT_GE(kept, 0);
                // The line gives the loss first and then the former total: with 45 of 60 pupils
                // left it reads "schueler: 15 von 60 Datensätzen".
                const QString line = QStringLiteral("%1: %2 von %3 Datensätzen")
                                         .arg(QString::fromStdString(table))
                                         .arg(sound.at(table) - kept)
                                         .arg(sound.at(table));
                EXPECT_TRUE(report.content.contains(line)) << line.toStdString() << "\n" << report.content.toStdString();
                // Absences of pupils that were lost have to stay. Their number must be unchanged,
                // and the report has to say that they were not deleted.
                if (table == "schueler") {
                    EXPECT_EQ(after.at("fehlzeiten"), sound.at("fehlzeiten"));
                    EXPECT_TRUE(report.content.contains(QStringLiteral("nicht gelöscht")));
                }
            } else {
                EXPECT_EQ(report.instruction, QStringLiteral("Datenbankreparatur fehlgeschlagen"));
            }
        }
    }

    // Row counts of the undamaged sample school, taken once in SetUp and used as the yardstick for
    // each copy.
    std::map<std::string, int> sound;
};

TEST_F(DbAdminRepairDamageTest, PupilsCut) { Check("schueler", Cuts()); }
TEST_F(DbAdminRepairDamageTest, PupilsHeaderCount) { Check("schueler", HeaderCounts()); }
TEST_F(DbAdminRepairDamageTest, AbsencesHeaderCount) { Check("fehlzeiten", HeaderCounts()); }
TEST_F(DbAdminRepairDamageTest, PupilsIndexAndHeader) { Check("schueler", IndexAndHeader()); }
TEST_F(DbAdminRepairDamageTest, AbsencesCut) { Check("fehlzeiten", Cuts()); }
TEST_F(DbAdminRepairDamageTest, AbsencesIndexAndHeader) { Check("fehlzeiten", IndexAndHeader()); }
TEST_F(DbAdminRepairDamageTest, DocumentsCut) { Check("dokumente", Cuts()); }
TEST_F(DbAdminRepairDamageTest, DocumentsIndexAndHeader) { Check("dokumente", IndexAndHeader()); }
TEST_F(DbAdminRepairDamageTest, ReportCardCut) { Check("zeugnisdaten", Cuts()); }
TEST_F(DbAdminRepairDamageTest, ReportCardIndexAndHeader) { Check("zeugnisdaten", IndexAndHeader()); }

// ---- delete ---------------------------------------------------------------------------

TEST_F(DbAdminTest, TheOpenSchoolIsNeverDeleted) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        // The open school can be chosen and its delete button works; the refusal comes only on the
        // click. No question is asked first, which is why just one answer is queued.
        Choose(form, QStringLiteral("Musterschule"));
        Click(form, "btDBDelete");
        EXPECT_EQ(form.ListedSchools(), QStringList{QStringLiteral("Musterschule")});
        return int(QDialog::Rejected);
    });
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank konnte nicht gelöscht werden"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    EXPECT_TRUE(trash.trashed.isEmpty());
    // The school was closed for the dialog, so this also shows that it was opened again after the
    // refused deletion.
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Musterschule")), std::vector<std::string>{"Abel"});
    // The data folder is shown for a deletion by hand.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(QDir(desktop.opened[0].toLocalFile()), QDir(Data()));
}

TEST_F(DbAdminTest, AClosedSchoolIsDeletedOnlyAfterTheQuestion) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    MakeSchool({{"Zander", "7b", Day(2019, 8, 1), 0, 7}}, QStringLiteral("Zweite"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Choose(form, QStringLiteral("Zweite"));
        Click(form, "btDBDelete");  // declined
        EXPECT_TRUE(QFileInfo(SchoolFolder(QStringLiteral("Zweite"))).isDir());
        // Chosen again, so the second attempt does not depend on whether the choice outlives a
        // declined question.
        Choose(form, QStringLiteral("Zweite"));
        Click(form, "btDBDelete");  // agreed
        EXPECT_EQ(form.ListedSchools(), QStringList{QStringLiteral("Musterschule")});
        EXPECT_TRUE(form.ChosenSchool().isEmpty());
        return int(QDialog::Rejected);
    });
    ui.AnswerTaskDialog(101, QStringLiteral("Datenbank löschen?"));
    // Second question, second answer: the first click was declined with 101, this one is agreed to
    // with 100. The expected text carries the name of the school, so agreeing to the wrong one
    // would be noticed.
    ui.AnswerTaskDialog(100, QStringLiteral("<b>Zweite</b> wird komplett gelöscht"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    EXPECT_EQ(trash.trashed.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(SchoolFolder(QStringLiteral("Zweite"))));
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    // The data folder is opened only when a deletion did not work, so nothing may be opened here.
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(DbAdminTest, ADeletionThatFailsIsToldAndTheDataFolderShown) {
    MakeSchool({{"Zander", "7b", Day(2019, 8, 1), 0, 7}}, QStringLiteral("Zweite"));
    trash.succeed = false;
    // The fake trash reports failure and also leaves the folder in place, so the check for the
    // folder below matches what the user is told.
    trash.deleteForReal = false;
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Choose(form, QStringLiteral("Zweite"));
        Click(form, "btDBDelete");
        return int(QDialog::Rejected);
    });
    ui.AnswerTaskDialog(100, QStringLiteral("Datenbank löschen?"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank konnte nicht gelöscht werden"));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    EXPECT_TRUE(QFileInfo(SchoolFolder(QStringLiteral("Zweite"))).isDir());
    ASSERT_EQ(desktop.opened.size(), 1);
    // As with the refused deletion, the user is shown the data folder and can remove the school by
    // hand.
    EXPECT_EQ(QDir(desktop.opened[0].toLocalFile()), QDir(Data()));
}

// ---- password -------------------------------------------------------------------------

TEST_F(DbAdminTest, ANewPasswordOpensTheSchoolWithoutASecondPrompt) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Child<QTabWidget>(form, "pgc1")->setCurrentWidget(Child<QWidget>(form, "tbsPassword"));
        EXPECT_EQ(Child<QLabel>(form, "lbDataBaseNamePW")->text(), QStringLiteral("Musterschule"));
        Click(form, "btDBKennwortChange");
        return int(QDialog::Accepted);
    });
    ui.AnswerDialog(
        [](QDialog& d) {
            // The dialog says what the password protects: the pupil table alone.
            const QLabel* note = d.findChild<QLabel*>(QStringLiteral("lbHinweis"));
            // isHidden tells whether the note was explicitly hidden, which is what matters here,
            // and does not depend on the dialog being on screen.
            EXPECT_FALSE(note->isHidden());
            EXPECT_TRUE(note->text().contains(QStringLiteral("schützt die Schülertabelle")));
            EXPECT_TRUE(note->text().contains(QStringLiteral("Zeugnisdaten und Fehlzeiten werden damit nicht")));
            d.findChild<QLineEdit*>(QStringLiteral("edPassword"))->setText(QStringLiteral("geheim"));
            // The same text goes into both fields, as the password has to be entered twice.
            d.findChild<QLineEdit*>(QStringLiteral("edPassword2"))->setText(QStringLiteral("geheim"));
            return int(QDialog::Accepted);
        },
        QStringLiteral("TQVPasswordSetFRM"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Datenbankkennwort wurde geändert."));
    dm->RunDatabaseAdmin();
    // Opened again at once: no prompt for the password just set.
    ExpectNoSurprises();
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    // The pupil count is known only if the newly keyed table could be read, so this goes further
    // than the open flag alone.
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 1);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Password).empty());
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The pupils are keyed with the derived form of the new password.
    EXPECT_THROW(NamesWith({"Hm5"}), std::exception);
    // The table password alone no longer suffices. The password that does is not the typed word
    // but the word with a suffix, so other code that reads the table has to use the derived form.
    EXPECT_EQ(NamesWith({"Hm5", "geheimKx"}), std::vector<std::string>{"Abel"});
    // A later start with the kept password needs no prompt either.
    dm->Session.RemoveAllPasswords();
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    ExpectNoSurprises();
}

TEST_F(DbAdminTest, RemovingThePasswordReturnsThePupilsToTheTablePassword) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // The message appears during the direct call below and not in the dialog, so its answer must
    // be queued before that call.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Datenbankkennwort wurde geändert."));
    ASSERT_TRUE(dm->ChangeDatabasePassword(QStringLiteral("geheim")));
    prog->DatabasePassword = QStringLiteral("geheimKx");
    // Confirms the starting point. If the pupils were still readable with the table password, the
    // final check would pass without anything having been removed.
    ASSERT_THROW(NamesWith({"Hm5"}), std::exception);
    ScriptAdmin([&](TfrmQVDBBackup& form) {
        Click(form, "btDBKennwortDelete");  // declined
        Click(form, "btDBKennwortDelete");
        return int(QDialog::Accepted);
    });
    ui.AnswerTaskDialog(101, QStringLiteral("Datenbankkennwort löschen?"));
    ui.AnswerTaskDialog(100, QStringLiteral("Datenbankkennwort löschen?"));
    // One message for two clicks: the declined question must change nothing and therefore report
    // nothing.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Datenbankkennwort wurde geändert."));
    dm->RunDatabaseAdmin();
    ExpectNoSurprises();
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    EXPECT_EQ(NamesWith({"Hm5"}), std::vector<std::string>{"Abel"});
}

}  // namespace frm_qvdb_backup_test
}  // namespace
}  // namespace kxtest
