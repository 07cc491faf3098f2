// Forms that fit their screen: the real services size a modal form to the
// room of its screen before it is shown (never below what its layout
// needs, a form placed by its caller kept on the screen), and a long page
// scrolls instead of making its form tall.
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

#include "platform/ui/qt_ui_services.h"
#include "platform/ui/screen_fit.h"

namespace kx {
namespace {

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A form with a column of edits; each edit needs its own height.
struct Form {
    QDialog dialog;
    QVBoxLayout* layout;
    explicit Form(int edits) {
        layout = new QVBoxLayout(&dialog);
        for (int i = 0; i < edits; ++i) {
            auto* edit = new QLineEdit(&dialog);
            edit->setObjectName(QStringLiteral("ed%1").arg(i));
            layout->addWidget(edit);
        }
        layout->addWidget(new QPushButton(QStringLiteral("Schließen"), &dialog));
    }
};

// Runs the form through the real services and reports its geometry while
// it is shown.
QRect ShownGeometry(QDialog& dialog, const std::function<void()>& whileShown = {}) {
    QtUiServices ui;
    QRect shown;
    QTimer::singleShot(0, &dialog, [&dialog, &shown, &whileShown] {
        shown = dialog.geometry();
        if (whileShown) whileShown();
        dialog.reject();
    });
    ui.ExecDialog(dialog);
    return shown;
}

TEST(ScreenFit, AModalFormLargerThanTheScreenIsShownWithinIt) {
    Form form(3);
    form.dialog.resize(Area().width() + 300, Area().height() + 200);
    const QRect shown = ShownGeometry(form.dialog);
    EXPECT_LE(shown.width() + 2 * kFrameRoom, Area().width());
    EXPECT_LE(shown.height() + kTitleBarRoom + kFrameRoom, Area().height());
    EXPECT_TRUE(Area().contains(shown)) << shown.x() << "," << shown.y();
}

TEST(ScreenFit, AFormThatFitsKeepsItsSizeAndNoneShrinksBelowItsLayout) {
    Form small(3);
    small.dialog.resize(420, 200);
    EXPECT_EQ(ShownGeometry(small.dialog).size(), QSize(420, 200));

    // The layout needs more than the screen: it gets what it needs (the
    // window test finds such forms; the fit never squeezes controls).
    Form tall(60);
    FitToScreen(tall.dialog);
    EXPECT_GE(tall.dialog.height(), tall.dialog.minimumSizeHint().height());
}

TEST(ScreenFit, AFormPlacedByItsCallerStaysOnTheScreenWithItsTitleBar) {
    Form form(3);
    form.dialog.resize(400, 300);
    form.dialog.move(Area().right() - 100, Area().bottom() - 50);
    FitToScreen(form.dialog);
    // The frame's corner, then a title bar, the window and the frame.
    const QRect r(form.dialog.pos(), form.dialog.size() + QSize(2 * kFrameRoom, kTitleBarRoom + kFrameRoom));
    EXPECT_TRUE(Area().contains(r)) << r.x() << "," << r.y();

    form.dialog.move(Area().left() - 40, Area().top() - 20);
    FitToScreen(form.dialog);
    EXPECT_EQ(form.dialog.pos(), Area().topLeft());
}

TEST(ScreenFit, ALongPageScrollsAndKeepsItsControls) {
    QDialog dialog;
    auto* outer = new QVBoxLayout(&dialog);
    auto* page = new QWidget(&dialog);
    page->setObjectName(QStringLiteral("tabHauptdaten"));
    outer->addWidget(page);
    auto* rows = new QVBoxLayout(page);
    for (int i = 0; i < 40; ++i) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QStringLiteral("ed%1").arg(i));
        rows->addWidget(edit);
    }
    const int before = page->minimumSizeHint().height();

    QScrollArea* area = MakeScrollable(*page);
    ASSERT_NE(area, nullptr);
    EXPECT_LT(page->minimumSizeHint().height(), before / 4);
    // Every control is still found below the page, now inside the area.
    for (int i = 0; i < 40; ++i) {
        auto* edit = page->findChild<QLineEdit*>(QStringLiteral("ed%1").arg(i));
        ASSERT_NE(edit, nullptr) << i;
        EXPECT_TRUE(area->widget()->isAncestorOf(edit)) << i;
    }
    // Shown low, the page scrolls; the form fits.
    dialog.resize(400, 300);
    bool scrolls = false;
    const QRect shown = ShownGeometry(dialog, [&] { scrolls = area->verticalScrollBar()->isVisible(); });
    EXPECT_EQ(shown.height(), 300);
    EXPECT_TRUE(scrolls);
}

}  // namespace
}  // namespace kx
