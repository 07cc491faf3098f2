// The keyboard in the whole program, on the sample school, with the real
// dialogs of the user-interface seam (no scripted answers): a question
// asked while the record editor is open is the active window and takes
// the key, while a second workstation holds the pupil; and when the letter
// editor of "Brief/Text" closes, the main window has the keyboard again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "platform/system/private_temp.h"
#include "platform/ui/qt_ui_services.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "support/child_process.h"
#include "support_app/program_test_helpers.h"
#include "support_app/whole_program.h"

namespace {
namespace focus_test {

using kxtest::Registry;

// Drives the real main window through its command registry and observes which window and widget
// hold the keyboard. A modal dialog keeps the call that opened it from returning, so each test
// first arms WhenModalUp for the dialog it expects and only then triggers it. The armed step works
// the dialog and sees that it closes, which lets the run go on. SetUp points the settings at a
// fresh sample school, and RunProgram relies on them.
class FocusProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine state and the settings file outlast a single test, so both are cleared here as
        // well as in TearDown.
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    void TearDown() override {
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    int RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        return kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), steps);
    }

    // Whether cond holds within a second (window activation is asynchronous).
    static bool Eventually(const std::function<bool()>& cond) {
        // At most 100 waits of 10 ms, with events handled during each. The condition is asked once
        // more after the loop, so a change during the last wait still counts.
        for (int i = 0; i < 100 && !cond(); ++i) QTest::qWait(10);
        return cond();
    }

    // Runs step once a modal window whose class is className is up (polled
    // while the program's own loops run).
    static void WhenModalUp(const char* className, const std::function<void(QWidget&)>& step) {
        auto* timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, qApp, [timer, className, step] {
            QWidget* modal = QApplication::activeModalWidget();
            // Another modal window is left alone and polling goes on. This lets the step of an
            // outer dialog arm the poll for a nested one while the outer one is still in front.
            if (modal == nullptr || !modal->inherits(className)) return;
            // Stopped before step runs, because step may handle events itself and a further tick
            // would then run it a second time.
            timer->stop();
            timer->deleteLater();
            step(*modal);
        });
        timer->start();
    }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::QtUiServices ui;
    // Declared after ui: members are destroyed in reverse order, so the guard ends while ui still
    // exists.
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(FocusProgramTest, AfterTheLetterEditorClosesTheMainWindowsGridHasTheKeyboard) {
    bool editorShown = false, mainActive = false, focusInMain = false, gridFocus = false;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        w.activateWindow();
        QWidget* grid = w.findChild<QWidget*>(QStringLiteral("dbgDaten"));
        // Leaves only this lambda, not the test. The flags then stay false and the expectations
        // after the run fail as well.
        ASSERT_NE(grid, nullptr);
        Eventually([&w] { return QApplication::activeWindow() == &w; });
        grid->setFocus();
        WhenModalUp("kx::TfrmWPDBText", [&](QWidget& editor) {
            editorShown = true;
            // Posted instead of called, so that the poll's handler returns first and the editor
            // closes from its own event loop.
            QTimer::singleShot(0, &editor, [&editor] { static_cast<QDialog&>(editor).reject(); });
        });
        w.Commands().Run(QStringLiteral("btBriefText"));
        mainActive = Eventually([&w] { return QApplication::activeWindow() == &w; });
        QWidget* focus = QApplication::focusWidget();
        // True for any widget inside the main window, while gridFocus asks for the grid itself. A
        // failure thus tells lost focus from focus on a different control.
        focusInMain = focus != nullptr && w.isAncestorOf(focus);
        gridFocus = focus == grid;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(editorShown);
    EXPECT_TRUE(mainActive);
    EXPECT_TRUE(focusInMain);
    EXPECT_TRUE(gridFocus);
}

// The steps nest: the editor opens, the child process locks its pupil, a typed letter raises the
// question, the key answers it, and the editor is rejected last.
TEST_F(FocusProgramTest, TheWarnungOfAPupilHeldElsewhereIsTheActiveWindowAndTakesTheKey) {
    std::unique_ptr<kxtest::ChildProcess> other;
    QString title, focusWindow;
    bool inFront = false, answered = false, aboveEditor = false;
    const int rc = RunProgram([&](kx::TfrmMain& w) {
        WhenModalUp("kx::TfrmDatenblatt", [&](QWidget& editor) {
            // The second workstation has this pupil in edit.
            const QString id = editor.findChild<QLabel*>(QStringLiteral("lbSNR"))->text().trimmed();
            other = std::make_unique<kxtest::ChildProcess>(
                "pupillock_helper",
                std::vector<std::string>{(dataFolder + QStringLiteral("/Musterschule")).toStdString(),
                                         kx::SchoolPasswords().tablePassword});
            // Ask waits for the reply, so the lock is held before the first letter is typed.
            EXPECT_EQ(other->Ask("lock " + id.toStdString()), "OK");
            QPointer<QWidget> editorWindow(&editor);
            // Armed before the typing below, since the question comes up while that key is being
            // handled.
            WhenModalUp("QMessageBox", [&, editorWindow](QWidget& box) {
                QTimer::singleShot(0, &box, [&, editorWindow] {
                    title = box.windowTitle();
                    // The editor stays on top of other windows: so must its question.
                    aboveEditor = box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                    inFront = Eventually([&box] { return QApplication::activeWindow() == &box; });
                    QWidget* focus = QApplication::focusWidget();
                    focusWindow = focus != nullptr ? focus->window()->windowTitle() : QString();
                    // "Nein": the key goes to the box.
                    if (auto* no = box.findChild<QAbstractButton*>(QStringLiteral("btNo"))) {
                        no->setFocus();
                        // Sent to whichever widget has the focus, not to the button directly, so
                        // the way to "Nein" runs through the focus.
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                        answered = true;
                    }
                    // Bound to qApp because the box is closing and a shot bound to it would be
                    // dropped with it. The QPointer covers an editor that is already gone.
                    QTimer::singleShot(0, qApp, [editorWindow] {
                        if (editorWindow != nullptr) static_cast<QDialog*>(editorWindow.data())->reject();
                    });
                });
            });
            auto* name = editor.findChild<QLineEdit*>(QStringLiteral("dbVorname"));
            name->setFocus();
            // Moves the cursor to the end without selecting, so that "x" is appended and does not
            // replace the name.
            name->end(false);
            QTest::keyClicks(name, QStringLiteral("x"));
        });
        w.Commands().Run(QStringLiteral("btSchueler"));
    });
    // Null when the editor never came up. Otherwise the child is told to quit only now, so it
    // keeps the lock for the whole run.
    if (other) {
        other->SendLine("quit");
        EXPECT_EQ(other->Wait(), 0);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(title, QStringLiteral("Warnung"));
    EXPECT_TRUE(inFront);
    EXPECT_TRUE(aboveEditor);
    EXPECT_EQ(focusWindow, QStringLiteral("Warnung"));
    EXPECT_TRUE(answered);
}

}  // namespace focus_test
}  // namespace
