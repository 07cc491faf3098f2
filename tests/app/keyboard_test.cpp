// The whole program on the sample school, worked from the keyboard: every
// menu entry, tool-bar button and form label has a mnemonic and no menu or
// view repeats one; Alt with a page's letter turns the pages, Alt+D opens
// "Datei", F1 runs the window's help, Tab leaves the grid, and the marking
// menu opens in the grid on a right click and on the menu key. The real
// main window in a real message loop; commands run through its registry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/mnemonics.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/program_test_helpers.h"

// Readable QString values in failure messages.
namespace {
namespace keyboard_test {

using kxtest::Registry;

// Each caption's mnemonic; a caption without one is reported, and so is a
// letter two captions share. With exhaustible set, a caption may go without
// when each of its letters is another caption's already (a view with more
// form labels than letters).
void ExpectMnemonicsOnAllAndNoneTwice(const QStringList& captions, const QString& where, bool exhaustible = false) {
    QString used;
    for (const QString& caption : captions)
        if (!kx::MnemonicOf(caption).isNull()) used += kx::MnemonicOf(caption);
    std::map<QChar, QString> seen;
    for (const QString& caption : captions) {
        const QChar letter = kx::MnemonicOf(caption);
        bool allTaken = exhaustible;
        for (const QChar c : caption)
            if (c.isLetterOrNumber() && !used.contains(c.toLower())) allTaken = false;
        EXPECT_TRUE(!letter.isNull() || allTaken)
            << where.toStdString() << ": \"" << caption.toStdString() << "\" has no mnemonic";
        if (letter.isNull()) continue;
        const auto [it, fresh] = seen.emplace(letter, caption);
        EXPECT_TRUE(fresh) << where.toStdString() << ": \"" << caption.toStdString() << "\" and \""
                           << it->second.toStdString() << "\" share Alt+" << QString(letter).toStdString();
    }
}

QStringList MenuCaptions(const QMenu& menu) {
    QStringList captions;
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && !a->text().isEmpty()) captions << a->text();
    return captions;
}

// Every view of a form after the program ran it: each letter once per view
// (a tab page with what lies around its tab widget), every form label with one.
void ExpectFormMnemonics(QDialog& dialog) {
    const std::vector<kx::MnemonicView> views = kx::MnemonicViews(dialog);
    int labels = 0;
    for (const kx::MnemonicView& view : views) {
        const QString where = dialog.objectName() + QLatin1Char('/') + view.name;
        QStringList captions(view.captions.begin(), view.captions.end());
        ExpectMnemonicsOnAllAndNoneTwice(captions, where, true);
        labels += static_cast<int>(view.formLabels.size());
    }
    EXPECT_GT(labels, 0) << dialog.objectName().toStdString() << " has no form label";
    for (QMenu* menu : dialog.findChildren<QMenu*>())
        ExpectMnemonicsOnAllAndNoneTwice(MenuCaptions(*menu), dialog.objectName() + QLatin1Char('/') + menu->objectName());
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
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

    // Starts the program; once its message loop runs and the window is the
    // active one, the steps work it, then it closes.
    void RunProgram(const std::function<void(kx::TfrmMain&)>& steps) {
        kx::KladdixModules modules;
        kx::ProgramEntryOptions options;
        options.exeFile = temp.FilePath(QStringLiteral("kladdix"));
        options.arguments = {options.exeFile};
        bool ran = false;
        options.messageLoop = [&](QWidget& main) {
            auto& w = dynamic_cast<kx::TfrmMain&>(main);
            QTimer::singleShot(0, &w, [&] {
                w.activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
                steps(w);
                ran = true;
                kx::QVProg->AutoBackup = false;
                w.close();
            });
            // A window that does not close must not hang the test; the
            // watchdog goes with this run, so that it never ends a later
            // test of the same process.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(3); });
            watchdog.start(60000);
            return QApplication::exec();
        };
        EXPECT_EQ(kx::RunProgramEntry(modules, options), 0);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    }

    // The popup that opens while act runs (a menu's own loop included), closed again.
    static QWidget* PopupWhile(const std::function<void()>& act) {
        QWidget* seen = nullptr;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                seen = popup;
                popup->close();
                poll.stop();
            }
        });
        poll.start();
        act();
        for (int i = 0; i < 50 && seen == nullptr; ++i) QTest::qWait(10);
        poll.stop();
        return seen;
    }

    kx::PrivateTempDir temp;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

// ---- mnemonics -----------------------------------------------------------------------------------

TEST_F(KeyboardTest, EveryMenuEntryOfTheMainWindowHasAMnemonicAndNoMenuRepeatsOne) {
    RunProgram([&](kx::TfrmMain& w) {
        // The class entry gets its caption when the menu opens.
        emit w.MarkDataMenu()->aboutToShow();
        const QList<QMenu*> menus = w.findChildren<QMenu*>();
        QStringList names;
        for (QMenu* menu : menus) {
            names << menu->objectName();
            ExpectMnemonicsOnAllAndNoneTwice(MenuCaptions(*menu), menu->objectName());
        }
        for (const char* name : {"mnuMain", "mnuFormulare", "mnuQVSHilfe", "mnuMarkData", "mnuSortiertNach"})
            EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
        // "Datei" holds one "Beenden".
        auto* datei = w.findChild<QMenu*>(QStringLiteral("mnuMain"));
        EXPECT_EQ(MenuCaptions(*datei), (QStringList{"&Schule öffnen", "&Datensicherung", "&Beenden"}));
    });
}

TEST_F(KeyboardTest, EachToolBarPageHasAMnemonicOnEveryButtonAndNoneTwiceWithTheWindowsOwn) {
    RunProgram([&](kx::TfrmMain& w) {
        auto* pager = w.findChild<QTabWidget*>(QStringLiteral("AdvToolBarPager"));
        ASSERT_NE(pager, nullptr);
        QStringList around;  // what every page sees beside its own buttons
        for (int i = 0; i < pager->count(); ++i) around << pager->tabText(i);
        around << w.findChild<QToolButton*>(QStringLiteral("AdvShapeButton1"))->text();
        auto* stufe = w.findChild<QLabel*>(QStringLiteral("lbStufe"));
        around << stufe->text();
        EXPECT_EQ(stufe->buddy(), w.findChild<QComboBox*>(QStringLiteral("cbStufe")));
        for (int i = 0; i < pager->count(); ++i) {
            QStringList captions = around;
            int buttons = 0;
            for (QToolBar* bar : pager->widget(i)->findChildren<QToolBar*>()) {
                for (QAction* a : bar->actions()) {
                    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
                    if (button == nullptr) continue;
                    captions << button->text();
                    ++buttons;
                }
            }
            EXPECT_GT(buttons, 0);
            ExpectMnemonicsOnAllAndNoneTwice(captions, pager->widget(i)->objectName());
        }
    });
}

TEST_F(KeyboardTest, TheEditorSearchAndFilterFormsHaveMnemonicsOnTheirLabelsAndMenus) {
    RunProgram([&](kx::TfrmMain& w) {
        QStringList forms;
        for (const char* command : {"btSchueler", "btSuchen", "btFilter"}) {
            ui.AnswerDialog([&](QDialog& d) {
                forms << d.objectName();
                ExpectFormMnemonics(d);
                return int(QDialog::Rejected);
            });
            EXPECT_TRUE(w.Commands().Run(QString::fromLatin1(command))) << command;
        }
        EXPECT_EQ(forms, (QStringList{"TfrmDatenblatt", "TfrmSuchenSchueler", "TfrmDBFilter"}));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    });
}

// ---- keys ------------------------------------------------------------------------------------------

TEST_F(KeyboardTest, KeysTurnThePagesOpenDateiAndRunTheHelp) {
    RunProgram([&](kx::TfrmMain& w) {
        auto* pager = w.findChild<QTabWidget*>(QStringLiteral("AdvToolBarPager"));
        w.Grid()->setFocus();
        // Alt with the page's letter.
        QTest::keyClick(w.Grid(), Qt::Key_Z, Qt::AltModifier);
        EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("tabZusatz"));
        QTest::keyClick(w.Grid(), Qt::Key_R, Qt::AltModifier);
        EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("tabStart"));

        // Alt+D opens "Datei".
        QWidget* popup = PopupWhile([&] { QTest::keyClick(w.Grid(), Qt::Key_D, Qt::AltModifier); });
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->objectName(), QStringLiteral("mnuMain"));

        // F1: the help pages, never the program information. The run's
        // settings name no help address, so the user is told where to set it.
        kx::FakeDesktopServices desktop;
        kx::DesktopServices* const before = kx::SetDesktopServices(&desktop);
        struct Restore {
            kx::DesktopServices* services;
            ~Restore() { kx::SetDesktopServices(services); }
        } restore{before};
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Basisadresse="));
        w.Grid()->setFocus();
        QTest::keyClick(w.Grid(), Qt::Key_F1);
        EXPECT_TRUE(desktop.opened.isEmpty());
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::Dialog).empty());
    });
}

TEST_F(KeyboardTest, TabLeavesTheGridAndTheArrowsMoveInIt) {
    RunProgram([&](kx::TfrmMain& w) {
        QTableView* grid = w.Grid();
        ASSERT_GT(grid->model()->rowCount(), 2);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, kx::TfrmMain::colID));
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(grid->currentIndex().row(), 1);
        QTest::keyClick(grid, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), grid);
        EXPECT_EQ(grid->currentIndex().row(), 1);
    });
}

TEST_F(KeyboardTest, MarkingMenuOpensInTheGridOnARightClickAndTheMenuKey) {
    RunProgram([&](kx::TfrmMain& w) {
        QTableView* grid = w.Grid();
        ASSERT_GT(grid->model()->rowCount(), 3);
        grid->setCurrentIndex(grid->model()->index(0, kx::TfrmMain::colID));
        QMenu* menu = w.MarkDataMenu();

        // A right click on the third row: that row is the current one and
        // the menu opens where the mouse is.
        const QRect third = grid->visualRect(grid->model()->index(2, kx::TfrmMain::colNameVorname));
        QContextMenuEvent click(QContextMenuEvent::Mouse, third.center(), grid->viewport()->mapToGlobal(third.center()));
        QApplication::sendEvent(grid->viewport(), &click);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(grid->currentIndex().row(), 2);
        EXPECT_LT((menu->pos() - grid->viewport()->mapToGlobal(third.center())).manhattanLength(), 30);
        menu->close();

        // Its entry marks the pupil of that row.
        kx::TdmData& dm = kx::dmData();
        const int id = dm.tbDaten.FieldByName("ID").AsInteger();
        const bool before = dm.tbDaten.FieldByName("M0").AsBoolean();
        w.findChild<QAction*>(QStringLiteral("mnuEinzelmarkierung"))->trigger();
        ASSERT_EQ(dm.tbDaten.FieldByName("ID").AsInteger(), id);
        EXPECT_NE(dm.tbDaten.FieldByName("M0").AsBoolean(), before);

        // The menu key opens it at the current row.
        grid->setFocus();
        const QRect current = grid->visualRect(grid->currentIndex());
        QContextMenuEvent key(QContextMenuEvent::Keyboard, current.center(), grid->viewport()->mapToGlobal(current.center()));
        QApplication::sendEvent(grid, &key);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(grid->currentIndex().row(), 2);
        menu->close();
    });
}

}  // namespace keyboard_test
}  // namespace
