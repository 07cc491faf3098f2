// The school database's commands of the main window, run through the
// command registry by their object names as the window's controls do.
#include <QDialog>
#include <QLineEdit>
#include <QWidget>

#include "core/domain/qvschule.h"
#include "core/seams/main_commands.h"
#include "records/dm_data_fixture.h"
#include "records/school_db/school_db.h"

namespace kxtest {
namespace {
namespace school_db_test {

// Runs the school database commands by object name through a TMainCommands registry and checks the
// global state they leave behind. SetUp binds the registry to the fixture's data module and to a
// plain widget that serves as the parent of dialogs. The tests script the folder choice or the
// dialog answer first, then call Run, then read prog, QVDBStatus, KlassenList or QVSchule.
class SchoolDbCommandsTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallSchoolDbCommands(commands, *dm, &window);
    }

    QWidget window;
    kx::TMainCommands commands;
};

TEST_F(SchoolDbCommandsTest, BothOpenCommandsOpenTheChosenSchoolAndKeepTheOpenOneOnCancel) {
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Erste"));
    MakeSchool({{"Berg", "6b", Day(2020, 8, 1), 0, 6}, {"Cron", "6b", Day(2020, 8, 1), 0, 6}},
               QStringLiteral("Zweite"));
    for (const char* name : {"btOeffnen", "mnuSchuleOeffnen"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(QStringLiteral("Erste")));
        // Drops requests recorded earlier, such as those of the previous pass, so the exact
        // comparison below sees just the one made by the cancelled run.
        dialogs.selectFolders.clear();

        dialogs.selected.reset();  // the user cancels
        // Run returns true on a cancel as well, so the outcome has to be read from the database
        // name and status.
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
        EXPECT_EQ(dialogs.selectFolders, std::vector<QString>{prog->DataFolder});
        EXPECT_EQ(prog->DatabaseName, QStringLiteral("Erste"));
        EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);

        dialogs.selected = QStringLiteral("Zweite");
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
        EXPECT_EQ(prog->DatabaseName, QStringLiteral("Zweite"));
        EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
        EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
        // Both pupils of Zweite are in 6b, so the count is 2 while the class list holds 6b once.
        EXPECT_EQ(kx::KlassenList, QStringList{"6b"});
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SchoolDbCommandsTest, SchuldatenShowsTheSchoolsDataOverTheWindowAndKeepsWhatIsConfirmed) {
    kx::QVSchule().Schulname1 = QStringLiteral("Alte Schule");
    const std::vector<std::pair<int, QString>> cases = {
        {QDialog::Rejected, QStringLiteral("Alte Schule")},
        {QDialog::Accepted, QStringLiteral("Grundschule am Bach")},
    };
    // The rejected case runs first because the accepted one changes the name that the handler
    // expects to find.
    for (const auto& [result, kept] : cases) {
        SCOPED_TRACE(result);
        ui.AnswerDialog(
            [&, result = result](QDialog& d) {
                EXPECT_EQ(d.parentWidget(), &window);
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("edName1"));
                EXPECT_NE(name, nullptr);
                if (name != nullptr) {
                    EXPECT_EQ(name->text(), QStringLiteral("Alte Schule"));
                    name->setText(QStringLiteral("Grundschule am Bach"));
                }
                return result;
            },
            QStringLiteral("TfrmSchuldaten"));
        EXPECT_TRUE(commands.Run(QStringLiteral("btSchuldaten")));
        // Zero pending answers shows that the command really opened the dialog and used up the
        // handler.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_EQ(kx::QVSchule().Schulname1, kept);
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

}  // namespace school_db_test
}  // namespace
}  // namespace kxtest
