// The main window's commands of the help page and the form service, run as a
// click runs them: through a command registry by the control's object name
// after InstallOnlineCommands. What each did is read from the desktop (the
// addresses handed to it), the windows shown to the scripted user, and the
// backup callback. Also the help-page addresses and the forms folder as a
// local-file address. Nothing here reaches the internet: the download server
// is a closed port on the loopback address.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QWidget>

#include "core/online/online.h"
#include "core/seams/main_commands.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "records/dm_data_fixture.h"
#include "records/main_window/main_command_table.h"
#include "support/temp_dir.h"

namespace kxtest {
namespace {
namespace online_commands_test {

using kx::UiCallKind;

// Object names of the controls, which serve as keys both in the registry and in the command table.
// A command added to InstallOnlineCommands is covered by the registration test only once its name
// is listed here.
const QStringList kOnlineCommands = {
    QStringLiteral("btUpdates"),     QStringLiteral("btFernwartung"),      QStringLiteral("mnuFormularservice"),
    QStringLiteral("mnuFormularordner"), QStringLiteral("btInfo"),        QStringLiteral("btDesktopsymbol"),
    QStringLiteral("btPagerHilfe"),  QStringLiteral("mnuHomepage"),        QStringLiteral("mnuHilfeSeite"),
    QStringLiteral("mnuAnleitung"),  QStringLiteral("mnuZusatzformulare"),
};

// Gives each test a registry with the online commands installed, a main window with a pager, and a
// fake desktop that records addresses. Tests queue the user's answers first, then call
// commands.Run, then look at desktop.opened, ui and backups. The INI file names a closed port, so
// downloads fail unless a test replaces the file.
class OnlineCommandsTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // The name reappears in results: as the title in the program information window and as the
        // file name of the desktop shortcut.
        prog->ProductName = QStringLiteral("QVS Kladdix");
        prog->ProductVersion = QStringLiteral("1.36.2");
        prog->FormsFolder = prog->DataFolder + QStringLiteral("Formulare");
        // A pager like the main window's, on its first page.
        pager = new QTabWidget(&window);
        // InstallOnlineCommands is handed only the window, so the pager has to be reachable as its
        // child. "Hilfe" is the third page, which is the index 2 expected by the pager test.
        pager->setObjectName(QStringLiteral("AdvToolBarPager"));
        for (const char* page : {"Start", "Zusatz", "Hilfe"}) pager->addTab(new QWidget, QString::fromLatin1(page));
        // A refused connection comes back at once, so the failing downloads need no waiting time.
        WriteIni(QStringLiteral("[Online]\nDownloadserver=http://127.0.0.1:%1/\n").arg(ClosedPort()));
        kx::InstallOnlineCommands(commands, *prog, &window, [this] {
            // How many messages the user had seen when the backup ran.
            backups.push_back(ui.CallsOf(UiCallKind::MessageBox).size());
        });
    }

    // Replaces the whole file, so a test that writes a [Hilfe] section also drops the [Online]
    // section from SetUp. A failing ASSERT leaves just this helper; the test itself goes on.
    void WriteIni(const QString& text) {
        QFile ini(prog->GetProgramIniFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    }

    // A free port on which nobody listens.
    static quint16 ClosedPort() {
        // Port 0 lets the system choose a free port. The number is read before close(), because a
        // server that no longer listens reports 0.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    // Besides reported failures this demands that every queued answer was used. A window that was
    // expected but never came therefore fails the test.
    void ExpectNoFailures() const {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // Answers the program information window and notes that it came.
    void ExpectProgramInfo() {
        // Must be called before the command runs, since the dialog is answered from the queue
        // while Run is still busy. The checks in the handler look at the open dialog, and the
        // value returned becomes its result.
        ui.AnswerDialog([](QDialog& d) {
            EXPECT_EQ(d.objectName(), QStringLiteral("TfrmQVPInfoFRM"));
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lbTitel"))->text(), QStringLiteral("QVS Kladdix"));
            return static_cast<int>(QDialog::Accepted);
        });
    }

    QWidget window;
    QTabWidget* pager = nullptr;
    kx::TMainCommands commands;
    // One entry per backup, holding the number of message boxes shown up to then. Empty means that
    // no backup ran.
    std::vector<std::size_t> backups;
    kx::FakeDesktopServices desktop;
    // Declared after the fake desktop so that it is destroyed first, while the object it points to
    // still exists. The three null pointers supply no fakes for the trash, the sound player and
    // the administrator check.
    kx::ScopedDesktop desktopGuard{&desktop, nullptr, nullptr, nullptr};
};

TEST_F(OnlineCommandsTest, EveryCommandIsRegisteredUnderARowOfTheCommandTable) {
    for (const QString& name : kOnlineCommands) {
        SCOPED_TRACE(name.toStdString());
        // Both halves are needed: a handler in the registry and a row with the same object name in
        // the table.
        EXPECT_TRUE(commands.IsRegistered(name));
        EXPECT_NE(kx::FindMainCommandByObjectName(name), nullptr);
    }
}

TEST_F(OnlineCommandsTest, HelpMenuEntriesOpenTheirPagesBelowTheConfiguredBase) {
    // Written after the commands were installed and still effective, because the address is read
    // when a command runs. The base has no trailing slash here; the expected addresses show that
    // one is added before the page's own part.
    WriteIni(QStringLiteral("[Hilfe]\nBasisadresse=https://intern.schule.local/kladdix\n"));
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"mnuHomepage", "https://intern.schule.local/kladdix/"},
        {"mnuHilfeSeite", "https://intern.schule.local/kladdix/hilfe/"},
        {"mnuAnleitung", "https://intern.schule.local/kladdix/download/Kladdix-Anleitung.pdf"},
        {"mnuZusatzformulare", "https://intern.schule.local/kladdix/formulare/"},
    };
    for (const auto& [name, address] : cases) {
        SCOPED_TRACE(name);
        // Cleared for each row, so the comparison also proves that a command opens exactly one
        // address.
        desktop.opened.clear();
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
        EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QString::fromLatin1(address))});
    }
    ExpectNoFailures();
}

// Without the setting the help entries open nothing outside and say where
// the address is set.
TEST_F(OnlineCommandsTest, HelpMenuEntriesWithoutAnAddressSayHowToSetIt) {
    for (const char* name : {"mnuHomepage", "mnuHilfeSeite", "mnuAnleitung", "mnuZusatzformulare"}) {
        SCOPED_TRACE(name);
        // The answer is queued with a piece of the expected text: the message has to name the
        // setting that the user must fill in.
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Basisadresse="));
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
    }
    // The INI file from SetUp holds only the [Online] section, so none of the four entries has a
    // base address.
    EXPECT_TRUE(desktop.opened.isEmpty());
    ExpectNoFailures();
}

// The help address is the user's to set: the message names the user's own
// settings file (not a file beside the program, which the user may not
// change), and an address set there opens the pages.
TEST_F(OnlineCommandsTest, TheHelpAddressIsSetInTheUsersOwnSettingsFile) {
    // A program that is not portable, with its own registry key, keeps the help address in the
    // user's settings. Both values have to be set before the command runs.
    prog->Portable = false;
    prog->RegistryKey = QStringLiteral("Software\\Quivel Software\\QVS Kladdix");
    // Opened with the program's own key, so the test and the command work on the same settings
    // file.
    kx::InstallationSettings settings(prog->RegistryKey);
    // A value left from an earlier run would open a page instead of showing the message.
    settings.DeleteValue(QStringLiteral("Hilfe"), QStringLiteral("Basisadresse"));
    const QString file = QDir::toNativeSeparators(settings.FileName());
    // With an empty name the expected text would shrink to a pair of quotation marks and say
    // nothing about the file.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(kx::HelpSettingsFileName(*prog), settings.FileName());
    // The German quotation marks are written as escapes, so the match does not depend on the
    // encoding of the source.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Ihre Einstellungsdatei \u201E") + file + QStringLiteral("\u201C"));
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuHilfeSeite")));
    // The INI file of the program must not be named as the place to change.
    EXPECT_FALSE(ui.CallsOf(kx::UiCallKind::MessageBox).back().text.contains(prog->GetProgramIniFileName()));
    EXPECT_TRUE(desktop.opened.isEmpty());

    // The commands are not installed again: the next run alone picks up the new value.
    settings.WriteString(QStringLiteral("Hilfe"), QStringLiteral("Basisadresse"), QStringLiteral("https://hilfe.schule.local/kx"));
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuHilfeSeite")));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://hilfe.schule.local/kx/hilfe/"))});
    // The settings file is not part of the test's folder, so the value is taken out again for
    // whatever uses the same key next.
    settings.DeleteValue(QStringLiteral("Hilfe"), QStringLiteral("Basisadresse"));
    ExpectNoFailures();
}

// When no browser takes the page the user is told where the help is.
TEST_F(OnlineCommandsTest, HelpPageWithoutABrowserSaysWhereTheHelpIs) {
    WriteIni(QStringLiteral("[Hilfe]\nBasisadresse=https://intern.schule.local/kladdix\n"));
    // The fake still records the address but reports failure, which is why the list below holds
    // the page although no browser took it.
    desktop.succeed = false;
    ui.AnswerMessage(kx::mrOk, QStringLiteral("https://intern.schule.local/kladdix/hilfe/"));
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuHilfeSeite")));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://intern.schule.local/kladdix/hilfe/"))});
    // Asserted rather than expected, because the next check indexes the first entry.
    ASSERT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox)[0].text.contains(QStringLiteral("kein Webbrowser")));
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, FormsFolderCommandHandsTheFolderToTheDesktop) {
    // Blank, quotation marks, "&" and ";" would split or alter a shell command line. The folder
    // has to arrive as one local-file address with the name intact.
    prog->FormsFolder = prog->DataFolder + QStringLiteral("Formulare \"neu\" & alt; ls");
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuFormularordner")));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_TRUE(desktop.opened[0].isLocalFile());
    // Both sides are cleaned, so a trailing slash on one of them makes no difference.
    EXPECT_EQ(QDir::cleanPath(desktop.opened[0].toLocalFile()), QDir::cleanPath(prog->FormsFolder));
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, FormsFolderTheDesktopCannotOpenIsNamedInAMessage) {
    prog->FormsFolder = prog->DataFolder + QStringLiteral("Formulare neu/");
    desktop.succeed = false;
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Der Formularordner konnte nicht geöffnet werden"));
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuFormularordner")));
    EXPECT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Asking an empty list for its last element is undefined, so the test stops here if no message
    // came.
    ASSERT_FALSE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).back().text.contains(QStringLiteral("Formulare neu")));
    // The missing folder was made on the way.
    EXPECT_TRUE(QFileInfo(prog->FormsFolder).isDir());
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, PagerHelpButtonTurnsToTheHelpPageThenShowsTheProgramInfo) {
    // Records which page is in front while the dialog is open; -1 would mean that the dialog never
    // came. Looking only after Run could not show that the page was turned before the window
    // appeared.
    int pageWhenShown = -1;
    ui.AnswerDialog([&](QDialog& d) {
        pageWhenShown = pager->currentIndex();
        EXPECT_EQ(d.objectName(), QStringLiteral("TfrmQVPInfoFRM"));
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_TRUE(commands.Run(QStringLiteral("btPagerHilfe")));
    EXPECT_EQ(pageWhenShown, 2);
    EXPECT_EQ(pager->currentIndex(), 2);
    ExpectNoFailures();

    // The ribbon's "Info" shows the information and leaves the page alone.
    pager->setCurrentIndex(0);
    ExpectProgramInfo();
    EXPECT_TRUE(commands.Run(QStringLiteral("btInfo")));
    // The page was put back to 0 beforehand; an "Info" that turned the pager would leave 2 here.
    EXPECT_EQ(pager->currentIndex(), 0);
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, PagerHelpButtonWithoutAPagerStillShowsTheProgramInfo) {
    // A second registry, installed without a window and with an empty backup callback. The help
    // button must cope with finding no pager and go on to the information window.
    kx::TMainCommands bare;
    kx::InstallOnlineCommands(bare, *prog, nullptr, {});
    ExpectProgramInfo();
    EXPECT_TRUE(bare.Run(QStringLiteral("btPagerHilfe")));
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, DesktopSymbolCommandCreatesTheShortcut) {
    // This is the desktop folder that Qt reports for the account running the test, so the shortcut
    // is removed again at the end.
    const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_FALSE(desktopFolder.isEmpty());
    const QString link = desktopFolder + QStringLiteral("/QVS Kladdix.desktop");
    // A shortcut left from an earlier run would satisfy the check for existence even if the
    // command made none.
    QFile::remove(link);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Programmsymbol angelegt"));
    EXPECT_TRUE(commands.Run(QStringLiteral("btDesktopsymbol")));
    EXPECT_TRUE(QFile::exists(link)) << link.toStdString();
    QFile::remove(link);
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, UpdatesCommandBacksUpNothingWhenNoUpdateWaits) {
    // The handler works the open window: the first click runs the check, which fails at the closed
    // port and raises the message queued below, and the second click closes the window. Both
    // answers have to be queued before Run. The handler returns d.result() because the click on
    // "btSchliessen" has already set it.
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("TfrmUpdates"));
        d.findChild<QPushButton*>(QStringLiteral("btUpdate"))->click();
        d.findChild<QPushButton*>(QStringLiteral("btSchliessen"))->click();
        return d.result();
    });
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Updatebeschreibung konnte nicht"));
    EXPECT_TRUE(commands.Run(QStringLiteral("btUpdates")));
    // A check that failed has no update to back up for.
    EXPECT_TRUE(backups.empty());
    // Exactly one message in all: the failed check is reported once and closing adds nothing.
    EXPECT_EQ(ui.CallsOf(UiCallKind::MessageBox).size(), 1u);
    ExpectNoFailures();

    // Closing the window without a check backs nothing up.
    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("btSchliessen"))->click();
        return d.result();
    });
    EXPECT_TRUE(commands.Run(QStringLiteral("btUpdates")));
    EXPECT_TRUE(backups.empty());
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, WithoutAServerSetTheOnlineCommandsSayHowToSetIt) {
    // No address is built in: with the setting gone nothing is fetched.
    QFile::remove(prog->GetProgramIniFileName());
    EXPECT_TRUE(kx::DownloadServerBase(*prog).isEmpty());
    // A word expected in both notices, in the message of the update check and in the task dialog
    // of the form service.
    const QString how = QStringLiteral("Downloadserver");

    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("btUpdate"))->click();
        d.findChild<QPushButton*>(QStringLiteral("btSchliessen"))->click();
        return d.result();
    });
    ui.AnswerMessage(kx::mrOk, how);
    EXPECT_TRUE(commands.Run(QStringLiteral("btUpdates")));
    ExpectNoFailures();
    const auto messages = ui.CallsOf(UiCallKind::MessageBox);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("[Online]"))) << messages[0].text.toStdString();
    // The message shows the path with the separators of the platform, so the expected path is
    // converted in the same way.
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(prog->GetProgramIniFileName())));

    // The task dialog belongs to the attempt to load the form list. Afterwards the window still
    // opens, but with nothing to choose its download button stays off.
    ui.AnswerTaskDialog(kx::mrOk, how);
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btDownload"))->isEnabled());
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_TRUE(commands.Run(QStringLiteral("mnuFormularservice")));
    ExpectNoFailures();
}

TEST_F(OnlineCommandsTest, FormServiceAndRemoteSupportOpenTheirWindowsOverTheMainWindow) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"mnuFormularservice", "TfrmDownloadFormulare"},
        {"btFernwartung", "TfrmHilfeFernwartung"},
    };
    for (const auto& [name, form] : cases) {
        SCOPED_TRACE(name);
        // The form list cannot be fetched from the closed port.
        if (QLatin1String(name) == QLatin1String("mnuFormularservice"))
            ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Formulardownload nicht möglich"));
        // The form name is copied into a QString of its own, since a plain capture of a structured
        // binding is not allowed before C++20.
        ui.AnswerDialog([this, form = QString::fromLatin1(form)](QDialog& d) {
            EXPECT_EQ(d.objectName(), form);
            // With the main window as parent the dialogs stay above it.
            EXPECT_EQ(d.parentWidget(), &window);
            return static_cast<int>(QDialog::Rejected);
        });
        EXPECT_TRUE(commands.Run(QString::fromLatin1(name)));
        ExpectNoFailures();
    }
    EXPECT_TRUE(backups.empty());
}

// ---- help pages and the forms folder ----------------------------------------------------------

TEST(HelpPagesTest, PagesLieBelowTheConfiguredBaseAddressAndNowhereWithoutIt) {
    kxtest::TempDir dir;
    // Only the name is made here. The file does not exist yet, so the first loop tests the case
    // without any setting.
    const QString ini = QString::fromStdString(dir.file("kladdix.ini"));
    // Without a setting no page has an address: none is built in.
    for (const char* page : {"home", "help", "manual", "forms"})
        EXPECT_TRUE(kx::HelpPageAddress(QString::fromLatin1(page), ini).isEmpty()) << page;
    {
        // The enclosing block destroys the QFile, which writes and closes the file before the
        // addresses are read from it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Hilfe]\r\nBasisadresse=https://intern.schule.local/kladdix\r\n");
    }
    // A configured base does not help an unknown page name: "other" still gives an empty address.
    const struct {
        const char* page;
        const char* address;
    } cases[] = {
        {"home", "https://intern.schule.local/kladdix/"},
        {"help", "https://intern.schule.local/kladdix/hilfe/"},
        {"manual", "https://intern.schule.local/kladdix/download/Kladdix-Anleitung.pdf"},
        {"forms", "https://intern.schule.local/kladdix/formulare/"},
        {"other", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::HelpPageAddress(QString::fromLatin1(c.page), ini), QString::fromLatin1(c.address)) << c.page;
}

TEST(HelpPagesTest, FormsFolderOpensAsALocalFileAddress) {
    kxtest::TempDir tmp;
    kx::FakeDesktopServices desktop;
    kx::FakeTrash trash;
    kx::FakeSoundPlayer sound;
    kx::FakeAdminCheck admin;
    // Declared last and thus destroyed first, while the four fakes it points to are still alive.
    kx::ScopedDesktop guard(&desktop, &trash, &sound, &admin);
    const QString odd = QString::fromStdString(tmp.path()) + QStringLiteral("/Formulare \"neu\" & alt; ls/");
    kx::OpenFormsFolder(odd);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_TRUE(desktop.opened[0].isLocalFile());
    // The folder was passed with a trailing slash; cleaning both sides compares the location
    // alone.
    EXPECT_EQ(QDir::cleanPath(desktop.opened[0].toLocalFile()), QDir::cleanPath(odd));
}

}  // namespace online_commands_test
}  // namespace
}  // namespace kxtest
