// The program's road up and down: the start routines, the modules made in
// their order around the splash window and freed in the reverse order, the
// early ends (refused start password, update parameter), a failing module,
// and the sound signal.
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWidget>
#include <stdexcept>

#include "core/domain/domain_unit.h"
#include "core/program/qv_splash_frm.h"
#include "app/program_entry.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "engine/components/engine_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/program_test_helpers.h"

// Readable QString values in failure messages.
namespace {
namespace program_entry_test {

// Modules that record each step among the seam calls, so that one list
// shows the whole order.
class RecordingModules : public kx::ProgramModules {
public:
    // QVOptions() throws std::logic_error once a run has ended, as the first test checks. The bare
    // call below is therefore a check in itself: a run that reached this step without a settings
    // store would fail here, before "data unit start" is recorded.
    void StartDataUnit() override {
        // The settings store and the school's master data exist by now.
        kx::QVOptions();
        EXPECT_TRUE(kx::DomainUnitInitialized());
        kx::RecordSeamCall(QStringLiteral("data unit start"));
    }
    void EndDataUnit() override { kx::RecordSeamCall(QStringLiteral("data unit end")); }
    // The two names stored here are what the exchange module must later be created with. Creating
    // that module before this step would hand it other arguments, and the first test compares
    // them.
    void CreateDataModule() override {
        kx::RecordSeamCall(QStringLiteral("data module"));
        kx::QVProg->SessionName = QStringLiteral("Session_1");
        kx::QVProg->EngineDatabaseName = QStringLiteral("Data");
    }
    QWidget* CreateMainWindow() override {
        // Recorded before the possible throw, so a failed attempt still shows up in the call list
        // as "main window", without a matching "free main window".
        kx::RecordSeamCall(QStringLiteral("main window"));
        if (failMainWindow) throw std::runtime_error("Hauptfenster kaputt");
        // The recorder owns the window and the caller gets only a plain pointer, which is valid
        // until FreeMainWindow() resets it.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("TfrmMain"));
        return window.get();
    }
    void FreeMainWindow() override {
        kx::RecordSeamCall(QStringLiteral("free main window"));
        window.reset();
    }
    void FreeDataModule() override { kx::RecordSeamCall(QStringLiteral("free data module")); }

    bool failMainWindow = false;
    std::unique_ptr<QWidget> window;
};

// Gives the names in the order of recording and drops the arguments. Steps recorded by
// RecordingModules, by the hooks in Options() and by the program's own seams share this one list,
// which is why their relative order can be compared.
QStringList CallNames() {
    QStringList names;
    for (const kx::SeamCall& c : kx::SeamCalls()) names << c.function;
    return names;
}

class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        exeFile = temp.FilePath(QStringLiteral("kladdix"));
        // A start password left in this file by an earlier test would make the next run ask for
        // it, so the file is removed both before and after each test.
        QFile::remove(SettingsFile());
        kx::ClearSeamCalls();
    }
    void TearDown() override {
        QFile::remove(SettingsFile());
        kx::ClearSeamCalls();
        kxdb::FinalizeEngineComponents();
        kx::ProgramWide() = {};
    }
    static QString SettingsFile() {
        return kx::InstallationSettings(kx::InstallationSettings::ProductKey(QStringLiteral("QVS Kladdix"))).FileName();
    }
    // To be called from the test body, since exeFile is set in SetUp(). The hooks capture this
    // fixture, so the options must not be used after it is gone.
    kx::ProgramEntryOptions Options() {
        kx::ProgramEntryOptions o;
        o.exeFile = exeFile;
        o.arguments = {exeFile};
        // Called twice in a full run: with the window when the splash is up, and with nullptr when
        // it is released. The title has to be copied in the first call, because there is no window
        // to ask in the second.
        o.onSplash = [this](QWidget* splash) {
            if (splash != nullptr) {
                splashTitle = static_cast<kx::TQVSplashFRM*>(splash)->Title();
                kx::RecordSeamCall(QStringLiteral("splash shown"));
            } else {
                kx::RecordSeamCall(QStringLiteral("splash released"));
            }
        };
        // Stands in for the event loop and returns at once. The state of the windows is noted here
        // because the main window is freed before RunProgramEntry returns.
        o.messageLoop = [this](QWidget& main) {
            kx::RecordSeamCall(QStringLiteral("message loop"));
            mainShown = main.isVisible();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<kx::TQVSplashFRM*>(w) != nullptr) splashLeft = true;
            return 0;
        };
        return o;
    }

    kx::PrivateTempDir temp;
    QString exeFile;
    // Declared before uiGuard, so that the guard is destroyed first and never refers to a dead
    // object.
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    QString splashTitle;
    bool mainShown = false;
    bool splashLeft = false;
};

TEST_F(ProgramEntryTest, ModulesAreMadeInOrderAroundTheSplashAndFreedInReverse) {
    RecordingModules modules;
    EXPECT_EQ(kx::RunProgramEntry(modules, Options()), 0);

    const QStringList expected = {
        "data unit start",      "splash shown",     "TDataWPLanguage.Create", "data module",
        "main window",          "TdmQVSDatenaustausch.Create", "splash released", "message loop",
        "TdmQVSDatenaustausch.Free", "free main window", "free data module",    "TDataWPLanguage.Free",
        "data unit end"};
    EXPECT_EQ(CallNames(), expected);
    // The exchange module is bound to the names the data module stored.
    for (const kx::SeamCall& c : kx::SeamCalls()) {
        // This loop would pass silently if the call were absent. The comparison of the whole list
        // above is what proves that it took place.
        if (c.function == "TdmQVSDatenaustausch.Create") {
            EXPECT_EQ(c.arguments, QStringList({"Session_1", "Data"}));
        }
    }
    EXPECT_EQ(splashTitle, "QVS Kladdix");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "QVS Kladdix");
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(splashLeft);
    // The end routines ran: no program object, no settings store.
    EXPECT_EQ(kx::QVProg, nullptr);
    EXPECT_THROW(kx::QVOptions(), std::logic_error);
    EXPECT_FALSE(kx::DomainUnitInitialized());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(ProgramEntryTest, RefusedStartPasswordEndsBeforeAnyModuleOrWindow) {
    {
        // The block destroys this program object before the run starts, so only the stored
        // password carries over.
        kx::TQVProg installer(exeFile);
        installer.WriteInstallationPassword(kx::InstallationPassword::ProgramStart, QStringLiteral("geheim"));
    }
    ui.AnswerPassword(QStringLiteral("falsch"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Sie haben ein ungültiges Kennwort eingegeben"));
    RecordingModules modules;
    // A refused password is an orderly end with result 0, unlike a failing module, which gives 1.
    EXPECT_EQ(kx::RunProgramEntry(modules, Options()), 0);
    EXPECT_TRUE(CallNames().isEmpty()) << CallNames().join(", ").toStdString();
    EXPECT_EQ(modules.window, nullptr);
    EXPECT_EQ(kx::QVProg, nullptr);
    // No answer left over means that both the password prompt and the message about the wrong
    // password were really shown.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();

    // The right password lets the program come up.
    ui.AnswerPassword(QStringLiteral("geheim"));
    RecordingModules second;
    EXPECT_EQ(kx::RunProgramEntry(second, Options()), 0);
    EXPECT_TRUE(CallNames().contains("message loop"));
}

TEST_F(ProgramEntryTest, UpdateParameterOfAnAdministratorShowsOnlyTheNotice) {
    kx::FakeAdminCheck admin(true);
    // The fourth argument replaces the administrator check and the third, used further down, the
    // sound player. The fake is declared first so that it outlives the guard.
    kx::ScopedDesktop desktop(nullptr, nullptr, nullptr, &admin);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("wurde installiert"));
    RecordingModules modules;
    kx::ProgramEntryOptions options = Options();
    options.arguments = {exeFile, QStringLiteral("/UPDATE")};
    EXPECT_EQ(kx::RunProgramEntry(modules, options), 0);
    // Even this short run pairs the start of the data unit with its end, but no splash or module
    // comes between them.
    EXPECT_EQ(CallNames(), QStringList({"data unit start", "data unit end"}));
    EXPECT_EQ(modules.window, nullptr);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(ProgramEntryTest, FailingMainWindowReleasesTheSplashThenReportsAndFreesWhatWasMade) {
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Hauptfenster kaputt"));
    RecordingModules modules;
    modules.failMainWindow = true;
    EXPECT_EQ(kx::RunProgramEntry(modules, Options()), 1);
    // Only what was made is freed: the main window threw and the exchange module was never
    // reached, so neither has a free entry.
    const QStringList expected = {"data unit start", "splash shown",     "TDataWPLanguage.Create",
                                  "data module",     "main window",      "splash released",
                                  "free data module", "TDataWPLanguage.Free", "data unit end"};
    EXPECT_EQ(CallNames(), expected);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<kx::TQVSplashFRM*>(w), nullptr);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- sound ------------------------------------------------------------------------------

struct SignalCase {
    bool soundOn;
    const char* name;
    bool loop;
    bool plays;
};

TEST(PlaySignalTest, PlaysTheBuiltInWaveOnlyWhenSwitchedOnAndKnown) {
    // The name is matched without regard to case: "SIGNAL" and "signal" both play. An unknown or
    // empty name stays silent even with the sound on.
    const SignalCase cases[] = {
        {true, "SIGNAL", false, true},  {true, "signal", true, true},   {false, "SIGNAL", false, false},
        {true, "FANFARE", false, false}, {true, "", false, false},
    };
    for (const SignalCase& c : cases) {
        kx::FakeSoundPlayer sound;
        kx::ScopedDesktop desktop(nullptr, nullptr, &sound, nullptr);
        kx::ProgramWide().Sound = c.soundOn;
        kx::PlaySignal(QString::fromLatin1(c.name), c.loop);
        // ASSERT rather than EXPECT, because the checks below read element 0, which exists only if
        // the count is right.
        ASSERT_EQ(sound.played.size(), c.plays ? 1 : 0) << c.name << " " << c.soundOn;
        if (c.plays) {
            EXPECT_TRUE(sound.played[0].startsWith("RIFF")) << c.name;
            // In a RIFF file bytes 0 to 3 hold "RIFF", 4 to 7 the size and 8 to 11 the form type,
            // hence mid(8, 4).
            EXPECT_EQ(sound.played[0].mid(8, 4), QByteArray("WAVE"));
            EXPECT_EQ(sound.loops[0], c.loop);
        }
    }
    kx::ProgramWide() = {};
}

// The real sound player at the end of a run: the child plays the signal
// through the real player inside the program's run, ends the run and the
// process. A player left to the exit handlers outlived the multimedia
// module's sample cache and wrote into freed memory at exit.
TEST_F(ProgramEntryTest, SoundAtExitChild) {
    if (qEnvironmentVariableIsEmpty("KX_SOUND_CHILD")) GTEST_SKIP() << "runs as a child of RealSoundPlayerEndsWithTheRun";
    RecordingModules modules;
    kx::ProgramEntryOptions o = Options();
    o.messageLoop = [](QWidget&) {
        kx::PlaySignal(QStringLiteral("SIGNAL"), false);
        // processEvents may return early when nothing is pending, so the timer, not the number of
        // passes, keeps the loop going for 300 ms while the signal plays.
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return 0;
    };
    EXPECT_EQ(kx::RunProgramEntry(modules, o), 0);
}

TEST(SoundAtExitTest, RealSoundPlayerEndsWithTheRun) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KX_SOUND_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Starts this same test binary again, limited to the one child test. The variable set above
    // keeps that test from skipping itself.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ProgramEntryTest.SoundAtExitChild")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Checked before the exit code, which means nothing if the process crashed.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    // A skipped test also exits with 0, but is then reported as 0 passed, so this line proves that
    // the child really ran.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    // The exit code alone is not enough: a "runtime error" report, for one, can be printed while
    // the process still ends with 0.
    for (const char* report : {"AddressSanitizer", "runtime error", "malloc", "free()", "double free", "corrupted"})
        EXPECT_FALSE(err.contains(QLatin1String(report))) << report << "\n" << err.toStdString();
}

}  // namespace program_entry_test
}  // namespace
