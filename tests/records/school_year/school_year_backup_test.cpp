// The backup buttons of the school-year dialogs, used as a secretary does
// before the change: the archive they write is one the administration's
// restore takes back, also for a school with an administrator password (the
// backup dialog is shown there too).
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "core/program/password_hash.h"
#include "core/seams/main_commands.h"
#include "records/backup/backup.h"
#include "records/dm_data_fixture.h"
#include "records/menu_pointers.h"
#include "records/school_year/school_year.h"

namespace kxtest {
namespace {
namespace school_year_backup_test {

using kx::UiCallKind;

class SchoolYearBackupTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        prog->ProductTag = QStringLiteral("ZIDoderezirorazur");
        kx::InstallBackupServices(*dm);
        kx::InstallSchoolYearCommands(commands, *dm, &window);
    }
    void TearDown() override {
        kx::UninstallBackupServices();
        DataModuleFixture::TearDown();
    }

    QString ZipFile() const { return prog->DataFolder + QStringLiteral("Backup/") + prog->DatabaseName + ".zip"; }

    // Runs the command, presses " Datensicherung" in its dialog and
    // " Sichern" in the backup dialog that follows.
    void BackupThrough(const QString& command, const QString& dialogName) {
        ui.AnswerDialog(
              [](QDialog& d) {
                  d.findChild<QPushButton*>(QStringLiteral("btBackup"))->click();
                  return int(QDialog::Rejected);
              },
              dialogName)
            .AnswerDialog(
                [this](QDialog& d) {
                    explanation = d.findChild<QLabel*>(QStringLiteral("lbErklaerung"))->text();
                    d.findChild<QPushButton*>(QStringLiteral("btBackup"))->click();
                    return d.result();
                },
                QStringLiteral("TfrmQVDirBackupZIP"))
            .AnswerSaveFile(ZipFile())
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datensicherung durchgeführt"));
        EXPECT_TRUE(commands.Run(command));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    }

    QWidget window;
    kx::TMainCommands commands;
    QString explanation;  // the backup dialog's explaining text
};

TEST_F(SchoolYearBackupTest, TheBackupOfEitherDialogRestoresThroughTheAdministration) {
    struct Case {
        const char* command;
        const char* dialog;
        bool adminPassword;
    };
    const Case cases[] = {
        {"btVersetzung", "TfrmVSVersetzung", false},
        {"btVersetzung", "TfrmVSVersetzung", true},
        {"btLoeschen", "TfrmDatenLoeschen", false},
        {"btLoeschen", "TfrmDatenLoeschen", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.adminPassword ? " with administrator password" : ""));
        const QString school = QStringLiteral("Schule%1").arg(++n);
        MakeSchool({{"Vorher", "4a", Day(2020, 8, 1), 0, 4}}, school);
        ASSERT_TRUE(Open(school));
        // The school's administrator password (opening the school set it).
        prog->EnteredAdminPassword.clear();
        prog->AdminPassword.clear();
        if (c.adminPassword)
            prog->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);

        BackupThrough(QString::fromLatin1(c.command), QString::fromLatin1(c.dialog));
        ASSERT_TRUE(QFileInfo::exists(ZipFile()));
        // The dialog asks for the backup before the change, not before closing.
        EXPECT_TRUE(explanation.contains(QStringLiteral("vor dem Schuljahreswechsel"))) << explanation.toStdString();
        EXPECT_FALSE(explanation.contains(QStringLiteral("Beenden"))) << explanation.toStdString();
        ExpectRealMenuPointers(explanation);

        // The year goes on, then the school is taken back from the archive.
        ASSERT_TRUE(dm->CloseSchoolDatabase());
        AddPupils({{"Nachher", "5a", Day(2024, 8, 1), 0, 5}}, school);
        if (c.adminPassword) ui.AnswerPassword(QStringLiteral("Rektor#1"));
        ui.AnswerOpenFile(ZipFile())
            .AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"))
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
        EXPECT_TRUE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Column("schueler", "Name", school), std::vector<std::string>{"Vorher"});
    }
}

}  // namespace school_year_backup_test
}  // namespace
}  // namespace kxtest
