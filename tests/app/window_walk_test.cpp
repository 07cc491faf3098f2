// Every command of the main window, run through its registry on the sample
// school, with the real dialogs: each window it opens (modal forms, message
// boxes, file choosers, windows left open, popup menus) is looked at and
// closed by a watcher, and must fit the screen (every visible control inside
// its window, every page of a tab widget too, the window with a title bar
// inside the screen), have no lone tab and no tab row that needs arrows,
// and carry no English standard text ("Yes", "Cancel", "Look in:" ...)
// with the program's German language installed as at its start.
//
// The screen is set by the platform, so each screen is walked in a second
// run of this program: 1024x768 at 100 % and 1280x1024 at 150 %
// (QT_SCALE_FACTOR), both on the offscreen platform with a screen of that
// size.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/german_language.h"
#include "core/seams/main_commands.h"
#include "engine/components/engine_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/qt_ui_services.h"
#include "platform/ui/screen_fit.h"
#include "records/main_window/frm_main.h"
#include "records/main_window/main_command_table.h"
#include "records/school_db/sample_school.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace window_walk_test {

// Room a window manager takes above a window for its title bar.
constexpr int kTitleBar = kx::kTitleBarRoom;

// Texts of Qt's own buttons and file dialogs while no German translation is
// loaded. "OK" is German as well.
const char* const kEnglishTexts[] = {
    "Yes",        "No",          "Cancel",       "Open",       "Save",        "Close",      "Apply",
    "Retry",      "Ignore",      "Abort",        "Discard",    "Help",        "Reset",      "Restore Defaults",
    "Yes to All", "No to All",   "Save All",     "Don't Save", "Close without Saving",  "Choose",
    "Look in:",   "File name:",  "Files of type:", "Back",     "Forward",     "Parent Directory",
    "Create New Folder", "Detail View", "List View", "Show Details...", "Hide Details...",
};

bool IsEnglishText(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.isEmpty()) return false;
    for (const char* english : kEnglishTexts)
        if (text == QLatin1String(english)) return true;
    return false;
}

// A control inside a scroll area's viewport is scrolled into view; it may
// lie beyond its window.
bool IsScrolled(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget; w != nullptr && w != window; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr))
            if (area->viewport() == parent) return true;
    }
    return false;
}

QString Describe(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char(' ') + w->objectName();
    return name;
}

QString DescribeRect(const QRect& r) {
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Looks at every window the walk opens and closes the modal ones.
class WindowWatcher : public QObject {
public:
    explicit WindowWatcher(QWidget& main) : main_(main) {
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(20);
    }

    // The command now walked; its windows are named after it.
    void SetCommand(const QString& command) {
        command_ = command;
        dialogsOfCommand_ = 0;
    }

    // Looks at one window (again) and records what is wrong with it.
    void Inspect(QWidget& window) {
        const QString where = command_ + QStringLiteral(": ") + Describe(&window) +
                              (window.windowTitle().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(window.windowTitle()));
        seen << Describe(&window);
        const QRect screen = window.screen() ? window.screen()->geometry() : QGuiApplication::primaryScreen()->geometry();
        // The window with its frame; where the platform draws none above
        // it, with room for a title bar.
        const bool popup = window.windowType() == Qt::Popup || qobject_cast<QMenu*>(&window) != nullptr;
        QRect frame = window.frameGeometry();
        if (!popup && frame.top() == window.geometry().top()) frame.setTop(frame.top() - kTitleBar);
        if (frame.width() > screen.width() || frame.height() > screen.height())
            Fail(where, QStringLiteral("is %1 with its frame, the screen %2x%3")
                            .arg(DescribeRect(frame))
                            .arg(screen.width())
                            .arg(screen.height()));
        else if (!screen.contains(frame))
            Fail(where, QStringLiteral("lies at %1 with its frame, off the screen %2x%3")
                            .arg(DescribeRect(frame))
                            .arg(screen.width())
                            .arg(screen.height()));
        CheckControls(window, where);
        // Every page of every tab widget.
        for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
            if (!tabs->isVisible()) continue;
            int shown = 0;
            for (int i = 0; i < tabs->count(); ++i) shown += tabs->isTabVisible(i) ? 1 : 0;
            if (shown == 1 && tabs->tabBar()->isVisible()) Fail(where, Describe(tabs) + QStringLiteral(" shows a lone tab"));
            if (tabs->tabBar()->isVisible() && tabs->tabBar()->sizeHint().width() > tabs->tabBar()->width() + 1)
                Fail(where, Describe(tabs) + QStringLiteral(" needs arrows for its tab row"));
            const int current = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (i == current || !tabs->isTabVisible(i)) continue;
                tabs->setCurrentIndex(i);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                CheckControls(window, where + QStringLiteral(", page \"%1\"").arg(tabs->tabText(i)));
            }
            tabs->setCurrentIndex(current);
        }
    }

    // After a command: windows it left open are looked at and closed.
    void Sweep() {
        for (int round = 0; round < 3; ++round) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w == &main_ || !w->isVisible()) continue;
                if (!Handled(w)) Inspect(*w);
                w->close();
                if (qobject_cast<QMenu*>(w) != nullptr) w->hide();
            }
            QCoreApplication::processEvents();
        }
        handled_.clear();
    }

    QStringList failures;
    QStringList seen;

private:
    void Fail(const QString& where, const QString& what) {
        const QString line = where + QStringLiteral(" ") + what;
        if (!failures.contains(line)) failures << line;
    }

    void CheckControls(QWidget& window, const QString& where) {
        const QRect inside = window.rect();
        for (QWidget* c : window.findChildren<QWidget*>()) {
            if (c->isWindow() || !c->isVisible() || IsScrolled(c, &window)) continue;
            const QRect r(c->mapTo(&window, QPoint(0, 0)), c->size());
            if (!inside.contains(r))
                Fail(where, Describe(c) + QStringLiteral(" lies outside its window (%1 in %2)").arg(DescribeRect(r), DescribeRect(inside)));
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
            if (IsEnglishText(text)) Fail(where, QStringLiteral("shows the English text \"%1\"").arg(text));
        }
    }

    bool Handled(QWidget* w) {
        for (auto& [p, ticks] : handled_)
            if (p == w) return true;
        return false;
    }

    void Tick() {
        // A menu a command runs: looked at and closed.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            if (!Handled(popup)) {
                handled_.emplace_back(popup, 0);
                Inspect(*popup);
            }
            QMetaObject::invokeMethod(popup, "close", Qt::QueuedConnection);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == &main_ || !modal->isVisible()) return;
        for (auto& [p, ticks] : handled_) {
            if (p != modal) continue;
            // Still open: once more, then give up on it.
            if (++ticks % 50 == 0) Dismiss(*modal);
            if (ticks > 500) {
                Fail(command_ + QStringLiteral(": ") + Describe(modal), QStringLiteral("does not close"));
                modal->hide();
            }
            return;
        }
        handled_.emplace_back(modal, 0);
        if (++dialogsOfCommand_ > 30) {
            Fail(command_, QStringLiteral("opens one window after another"));
            modal->hide();
            return;
        }
        Inspect(*modal);
        Dismiss(*modal);
    }

    // Closes the way a careful user would: "No" before "Cancel" before
    // anything else, queued so that a question the answer raises meets a
    // free watcher.
    static void Dismiss(QWidget& window) {
        if (auto* box = qobject_cast<QMessageBox*>(&window)) {
            QAbstractButton* choice = nullptr;
            for (QMessageBox::ButtonRole role : {QMessageBox::NoRole, QMessageBox::RejectRole, QMessageBox::AcceptRole,
                                                 QMessageBox::YesRole}) {
                for (QAbstractButton* b : box->buttons())
                    if (choice == nullptr && box->buttonRole(b) == role) choice = b;
            }
            if (choice != nullptr) {
                QMetaObject::invokeMethod(choice, "click", Qt::QueuedConnection);
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(&window)) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection);
    }

    QWidget& main_;
    QTimer timer_;
    QString command_;
    int dialogsOfCommand_ = 0;
    std::vector<std::pair<QPointer<QWidget>, int>> handled_;
};

using kxtest::Registry;

// The walk itself, in the run with the screen set.
void WalkEveryCommand() {
    ASSERT_TRUE(kx::HasSampleSchool());
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    const QString data = temp.FilePath(QStringLiteral("Daten"));
    kx::UnpackSampleSchoolInto(data);
    auto reg = Registry();
    reg.WriteString("Datei", "DO", "A");
    reg.WriteString("Datei", "DatenordnerA", data);
    reg.WriteString("Datei", "Datenbank", QString::fromLatin1(kx::kSampleSchoolName));
    reg.WriteBool("Programm", "AutoBackup", false);

    kx::FakeDesktopServices desktop;
    kx::FakeTrash trash;
    trash.deleteForReal = false;
    kx::FakeSoundPlayer sound;
    kx::FakeAdminCheck admin(true);
    kx::ScopedDesktop desktopGuard(&desktop, &trash, &sound, &admin);
    kx::QtUiServices ui;
    kx::ScopedUiServices uiGuard(ui);

    kx::KladdixModules modules;
    kx::ProgramEntryOptions options;
    options.exeFile = temp.FilePath(QStringLiteral("kladdix"));
    options.arguments = {options.exeFile};
    QStringList failures, seen, walked;
    options.messageLoop = [&](QWidget& main) {
        auto& w = dynamic_cast<kx::TfrmMain&>(main);
        WindowWatcher watcher(w);
        watcher.SetCommand(QStringLiteral("start"));
        QCoreApplication::processEvents();
        watcher.Inspect(w);
        for (const kx::MainCommand& row : kx::MainCommands()) {
            const QString& name = row.objectName;
            if (name == u"btBeenden" || name == u"mnuBeenden" || !w.Commands().IsRegistered(name)) continue;
            std::printf("walk: %s\n", qPrintable(name));
            std::fflush(stdout);
            watcher.SetCommand(name);
            w.Commands().Run(name, row.caption);
            watcher.Sweep();
            walked << name;
        }
        // Last: the program's end, past whatever it asks.
        watcher.SetCommand(QStringLiteral("btBeenden"));
        w.Commands().Run(QStringLiteral("btBeenden"));
        watcher.Sweep();
        failures = watcher.failures;
        seen = watcher.seen;
        return 0;
    };
    ASSERT_EQ(kx::RunProgramEntry(modules, options), 0);
    kxdb::FinalizeEngineComponents();
    QFile::remove(Registry().FileName());

    std::printf("seen: %s\n", qPrintable(seen.join(QStringLiteral(", "))));
    EXPECT_GT(walked.size(), 40);
    // The walk reached the program's own forms, not only notices.
    for (const char* form : {"TfrmDatenblatt", "TfrmSuchenSchueler", "TfrmDBFilter", "TfrmStatistik"})
        EXPECT_TRUE(seen.filter(QString::fromLatin1(form)).size() > 0) << form << " was not seen; seen: " << seen.join(", ").toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " faults:\n" << failures.join("\n").toStdString();
}

// Runs this program again with the walk on a screen of that size and scale.
void WalkInSecondRun(const char* testName, int width, int height, const char* scale) {
    if (qEnvironmentVariableIsSet("KX_WALK_CHILD")) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        std::printf("screen: %dx%d\n", screen.width(), screen.height());
        // The program's language, as at its start.
        EXPECT_TRUE(kx::InstallGermanLanguage(*QCoreApplication::instance()));
        WalkEveryCommand();
        return;
    }
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    const QString config = temp.FilePath(QStringLiteral("screen.json"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"screens\": [{\"name\": \"walk\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                               "\"logicalDpiX\": 96, \"logicalDpiY\": 96, \"dpr\": 1}]}")
                    .arg(width)
                    .arg(height)
                    .toUtf8());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    env.insert(QStringLiteral("KX_WALK_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowWalk.") + QString::fromLatin1(testName)});
    ASSERT_TRUE(child.waitForStarted());
    const bool finished = child.waitForFinished(600000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    const int scaledWidth = int(width / QString::fromLatin1(scale).toDouble());
    EXPECT_TRUE(output.contains(QStringLiteral("screen: %1x").arg(scaledWidth))) << output.toStdString();
}

TEST(WindowWalk, EveryWindowFitsA1024x768ScreenAt100Percent) {
    WalkInSecondRun("EveryWindowFitsA1024x768ScreenAt100Percent", 1024, 768, "1");
}

TEST(WindowWalk, EveryWindowFitsA1280x1024ScreenAt150Percent) {
    WalkInSecondRun("EveryWindowFitsA1280x1024ScreenAt150Percent", 1280, 1024, "1.5");
}

}  // namespace window_walk_test
}  // namespace
