// Modal windows of the real services take the keyboard and give it back: a
// question asked while an always-on-top window (the record editor) is open
// comes to the front and gets the keys, and when a dialog without parent
// (the letter editor) closes, the window the user worked in has the
// keyboard again, also with a wait notice shown meanwhile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "platform/ui/qt_ui_services.h"

namespace {
namespace modal_focus_test {

// Whether cond holds within a second (window activation is asynchronous).
bool Eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 100 && !cond(); ++i) QTest::qWait(10);
    return cond();
}

// Runs step once the event loop of the next modal dialog runs.
void WhenModal(const std::function<void()>& step) { QTimer::singleShot(0, step); }

// A window as the main window: a line edit with the keyboard, active.
struct MainLike {
    MainLike() {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        edit->setFocus();
        Eventually([this] { return QApplication::activeWindow() == &window; });
    }
    QWidget window;
    QLineEdit* edit = nullptr;
};

TEST(ModalFocusTest, AQuestionAskedInAnAlwaysOnTopDialogIsTheActiveWindowAndTakesTheKey) {
    MainLike main;
    kx::QtUiServices ui(&main.window);
    kx::ScopedUiServices guard(ui);
    QDialog editor;  // as the record editor: always on top, no parent
    editor.setObjectName(QStringLiteral("Editor"));
    editor.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* field = new QLineEdit(&editor);
    (void)new QVBoxLayout(&editor);
    editor.layout()->addWidget(field);

    int answer = -1;
    QString activeTitle, focusWindowTitle;
    bool onTop = false, boxModal = false;
    WhenModal([&] {
        field->setFocus();
        // A keystroke in the editor runs into a locked record.
        WhenModal([&] {
            // Once the box is up and activated.
            QTimer::singleShot(0, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                auto* box = qobject_cast<QMessageBox*>(modal);
                boxModal = box != nullptr;
                if (box == nullptr) return;
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                Eventually([box] { return QApplication::activeWindow() == box; });
                activeTitle = QApplication::activeWindow() != nullptr ? QApplication::activeWindow()->windowTitle()
                                                                      : QString();
                QWidget* focus = QApplication::focusWidget();
                focusWindowTitle = focus != nullptr ? focus->window()->windowTitle() : QString();
                // The key goes where the keyboard is: the box's focused
                // button ("Nein" after the user moved there).
                box->findChild<QAbstractButton*>(QStringLiteral("btNo"))->setFocus();
                if (QApplication::focusWidget() != nullptr) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            });
        });
        answer = kx::Ui().MessageBox(QStringLiteral("Der Datensatz ist zur Zeit gesperrt."), QStringLiteral("Warnung"),
                                     kx::UiIcon::Warning, kx::ubYes | kx::ubNo);
        editor.reject();
    });
    kx::Ui().ExecDialog(editor);
    EXPECT_TRUE(boxModal);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(activeTitle, QStringLiteral("Warnung"));
    EXPECT_EQ(focusWindowTitle, QStringLiteral("Warnung"));
    EXPECT_EQ(answer, kx::mrNo);
}

TEST(ModalFocusTest, WhenADialogWithoutParentClosesTheWindowBeforeHasTheKeyboardAgain) {
    MainLike main;
    ASSERT_EQ(QApplication::activeWindow(), &main.window);
    main.edit->setFocus();
    kx::QtUiServices ui(&main.window);
    kx::ScopedUiServices guard(ui);
    // A notice as the wait window, shown while the dialog runs.
    QWidget notice(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus);
    notice.setAttribute(Qt::WA_ShowWithoutActivating);
    notice.show();
    QDialog letters;  // as the letter editor: no parent
    auto* text = new QLineEdit(&letters);
    (void)new QVBoxLayout(&letters);
    letters.layout()->addWidget(text);
    bool lettersHadKeys = false;
    WhenModal([&] {
        QTimer::singleShot(0, [&] {
            lettersHadKeys = Eventually([&] { return QApplication::activeWindow() == &letters; });
            letters.accept();
        });
    });
    kx::Ui().ExecDialog(letters);
    notice.hide();
    EXPECT_TRUE(lettersHadKeys);
    EXPECT_TRUE(Eventually([&] { return QApplication::activeWindow() == &main.window; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(main.window.isAncestorOf(QApplication::focusWidget()));
    // A key typed now reaches the main window.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    EXPECT_EQ(main.edit->text(), QStringLiteral("x"));
}

}  // namespace modal_focus_test
}  // namespace
