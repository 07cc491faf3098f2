// The drawn-page preview: what it shows for one page and for several,
// paging, zoom by buttons and mouse, printing a page range in copies, the
// page on the clipboard, Escape, and names outside the index.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <map>
#include <stdexcept>
#include <gtest/gtest.h>

#include "platform/dataset/db_variant.h"
#include "platform/reports/printer_service.h"
#include "platform/system/clock.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {
namespace {
namespace drawn_preview_test {

using kxtest::AnswerInput;
using kxtest::AnswerPreview;
using kxtest::SeenPreview;

// Drives the preview window of the drawn forms through scripted dialog answers and checks what it
// showed, printed or copied. A test queues its answers first, because ShowGmFormByName returns
// only after the preview has been answered and closed. The answer fills a SeenPreview and then
// hands the open form to the test's callback, so clicks are checked inside the callback and the
// opening state after it. One fake printer, a fixed clock and the scripted services stand in for
// the surroundings. TearDown fails a test that leaves an answer unused.
class DrawnPreview : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDrawnPages();
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    }
    void TearDown() override {
        UninstallDrawnPages();
        // The failures are gathered by ui while dialogs run and are only turned into a test
        // failure here, one per line.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        // An answer still waiting means that an expected dialog never came up.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // Shows a form with its input answered; more works the open window.
    std::shared_ptr<SeenPreview> Show(const QString& name, const QStringList& answers,
                                      std::function<void(TfrmQVGmPreview&)> more = {}) {
        // The input answers go into the queue before the preview's answer, in the order in which
        // the form asks.
        for (const QString& a : answers) AnswerInput(ui, a);
        // Shared with the queued answer, which fills it while the window is open; the test reads
        // it after the window is gone.
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen, std::move(more));
        QVGmPrint().ShowGmFormByName(name);
        return seen;
    }

    // The members are destroyed in reverse order, so each guard goes before the object it refers
    // to. A new service must keep this order: the object first, its guard after it.
    FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};
    ScopedClock clockGuard{clock};
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    QTemporaryDir jobs;
    reports::FakePrinterService printers{jobs.path()};
    reports::ScopedPrinterService printerGuard{printers};
};

TEST_F(DrawnPreview, AOnePageFormHasNoThumbnailsAndNoPaging) {
    const auto seen = Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2004")});
    // Checked first because an untouched SeenPreview already holds false for the thumbnails and
    // both paging buttons; without this the three checks below would also pass if no preview had
    // come.
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->windowTitle, QStringLiteral("Druckvorschau"));
    EXPECT_EQ(seen->pages, 1);
    EXPECT_FALSE(seen->thumbnails);
    EXPECT_FALSE(seen->previousEnabled);
    EXPECT_FALSE(seen->nextEnabled);
    EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 1"));
    EXPECT_EQ(seen->status1, QStringLiteral(" Vordruck: Jahreskalenderblatt"));
    EXPECT_TRUE(seen->dump.startsWith(QStringLiteral("document title=\"Vordruck: Jahreskalenderblatt\"")));
    // The window is released when it was closed, and nothing points at it.
    EXPECT_EQ(frmQVGmPreview, nullptr);
    EXPECT_EQ(QVGmPrint().Canvas, nullptr);
    EXPECT_EQ(QVGmPrint().Preview, nullptr);
    // Asking for the canvas while no preview is open throws instead of returning a reference to
    // nothing.
    EXPECT_THROW(GmCanvas(), std::logic_error);
}

TEST_F(DrawnPreview, SeveralPagesArePagedAndThumbnailed) {
    const auto seen = Show(QStringLiteral("Fotokalender"), {QStringLiteral("2004")}, [](TfrmQVGmPreview& form) {
        EXPECT_EQ(frmQVGmPreview, &form);
        EXPECT_EQ(kxtest::Child<reports::PagePreview>(form, "gmPV")->Thumbnails()->objectName(), QStringLiteral("GmThumbnails"));
        // The thumbnail list has one entry for each page; its rows count from 0, so item 1 carries
        // the text of page 2.
        EXPECT_EQ(kxtest::Child<reports::PagePreview>(form, "gmPV")->Thumbnails()->count(), 13);
        EXPECT_EQ(kxtest::Child<reports::PagePreview>(form, "gmPV")->Thumbnails()->item(1)->text(), QStringLiteral("Seite 2"));
        // The window opens on page 1: two clicks forward lead to page 3, one back to page 2, and
        // the status panel follows at once.
        kxtest::Child<QToolButton>(form, "btNextPage")->click();
        kxtest::Child<QToolButton>(form, "btNextPage")->click();
        EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("Seite 3 von 13"));
        kxtest::Child<QToolButton>(form, "btPreviousPage")->click();
        EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral("Seite 2 von 13"));
    });
    EXPECT_TRUE(seen->thumbnails);
    // Both buttons are enabled although the window stands on page 1, so their state depends on
    // there being several pages and not on the current one.
    EXPECT_TRUE(seen->previousEnabled);
    EXPECT_TRUE(seen->nextEnabled);
    // Still page 1, although the callback went on to page 2: SeenPreview is filled before the
    // callback runs.
    EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 13"));
}

TEST_F(DrawnPreview, PrintingARangeInTwoCopiesMakesTwoJobs) {
    int offeredPages = 0;
    bool rangeAllowed = false;
    reports::PageRange preset;
    // Plays the user in the print dialog: it notes what was offered, then changes the options and
    // confirms by returning true. The locals are captured by reference, which holds because
    // printing takes place inside Show below.
    printers.SetDialogAnswer([&](reports::PrintJobOptions& options, int pageCount, bool allowPageRange) {
        offeredPages = pageCount;
        rangeAllowed = allowPageRange;
        preset = options.range;
        options.copies = 2;
        options.range = {2, 3};
        return true;
    });
    Show(QStringLiteral("Fotokalender"), {QStringLiteral("2004")},
         [](TfrmQVGmPreview& form) { kxtest::Child<QToolButton>(form, "btPrint")->click(); });
    EXPECT_EQ(offeredPages, 13);
    EXPECT_TRUE(rangeAllowed);
    // The dialog starts with the whole document as its range, counted from 1 with both ends
    // included.
    EXPECT_EQ(preset.from, 1);
    EXPECT_EQ(preset.to, 13);
    // Each copy is a job of its own: pages 2 to 3 in two copies give two jobs of two pages, not
    // one job of four. The size is asserted because the loop below would check nothing on an empty
    // list.
    ASSERT_EQ(printers.Jobs().size(), 2u);
    for (const auto& job : printers.Jobs()) {
        EXPECT_EQ(job.pages, 2);
        EXPECT_EQ(job.name, QStringLiteral("Vordruck: Fotokalender"));
        EXPECT_EQ(job.printer, QStringLiteral("Laser"));
    }
}

TEST_F(DrawnPreview, ACancelledPrintDialogPrintsNothing) {
    printers.SetDialogAnswer([](reports::PrintJobOptions&, int, bool) { return false; });
    Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2004")},
         [](TfrmQVGmPreview& form) { kxtest::Child<QToolButton>(form, "btPrint")->click(); });
    // The dialog did come up once, so the empty job list is due to the false it returned and not
    // to a click that had no effect.
    EXPECT_EQ(printers.DialogCount(), 1);
    EXPECT_TRUE(printers.Jobs().empty());
}

TEST_F(DrawnPreview, ANameOutsideTheIndexShowsOneEmptyPage) {
    // Names are matched exactly: a lower-case first letter, a trailing blank, an unknown name and
    // a null string are all outside the index.
    for (const QString& name : {QStringLiteral("jahreskalender"), QStringLiteral("Jahreskalender "),
                                QStringLiteral("Unbekannt"), QString()}) {
        const auto seen = Show(name, {});
        EXPECT_EQ(seen->pages, 1) << name.toStdString();
        // The dump writes texts and lines as "text - at" and "line - at", so no line with "at "
        // means that neither was drawn on the page.
        EXPECT_EQ(kxtest::Lines(seen->dump, {QStringLiteral("at ")}).size(), 0) << name.toStdString();
        EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 1"));
        EXPECT_EQ(seen->status1, QStringLiteral(" Formular"));
    }
    // Input boxes count as dialogs too. Four names and four dialogs therefore show that no form
    // asked for a year or anything else.
    EXPECT_EQ(ui.CallsOf(UiCallKind::Dialog).size(), 4u);  // the previews only
    EXPECT_EQ(GmFormNames().size(), 21);
}

TEST_F(DrawnPreview, MouseButtonsAndZoomButtonsZoom) {
    Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2004")}, [](TfrmQVGmPreview& form) {
        reports::PagePreview* pv = kxtest::Child<reports::PagePreview>(form, "gmPV");
        EXPECT_EQ(pv->Mode(), reports::PagePreview::ZoomMode::PageWidth);
        kxtest::Child<QToolButton>(form, "btZoom100")->click();
        EXPECT_EQ(pv->Zoom(), 100);
        // The mouse is handled on the page widget inside the scroll area, so the events go there
        // and not to the form.
        QWidget* page = pv->ScrollArea()->widget();
        const QPointF at(10, 10);
        QMouseEvent left(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the new zoom can be read on the next
        // line. A left click adds 10 points: 100 becomes 110.
        QApplication::sendEvent(page, &left);
        EXPECT_EQ(pv->Zoom(), 110);
        QMouseEvent right(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(page, &right);
        // The event lives on the stack and sendEvent does not take it over, so the same one can be
        // sent twice. Each right click takes off 10 points: 110, 100, 90.
        QApplication::sendEvent(page, &right);
        EXPECT_EQ(pv->Zoom(), 90);
        kxtest::Child<QToolButton>(form, "btZoomPage")->click();
        EXPECT_EQ(pv->Mode(), reports::PagePreview::ZoomMode::WholePage);
        kxtest::Child<QToolButton>(form, "btZoomWidth")->click();
        EXPECT_EQ(pv->Mode(), reports::PagePreview::ZoomMode::PageWidth);
        // Resizing the window fits the page width again.
        kxtest::Child<QToolButton>(form, "btZoom100")->click();
        // Takes the new size first and the old one second. The event is sent by hand, so the
        // handler runs without the window really changing its size.
        QResizeEvent resize(QSize(800, 600), form.size());
        QApplication::sendEvent(&form, &resize);
        EXPECT_EQ(pv->Mode(), reports::PagePreview::ZoomMode::PageWidth);
    });
}

TEST_F(DrawnPreview, ThePageGoesToTheClipboardAsAnImage) {
    // Emptied first, so that an image left by an earlier test cannot pass for the copied page.
    QGuiApplication::clipboard()->clear();
    Show(QStringLiteral("Fotokalender"), {QStringLiteral("2004")}, [](TfrmQVGmPreview& form) {
        // Moves to page 2, because the command copies the page the window stands on.
        kxtest::Child<QToolButton>(form, "btNextPage")->click();
        QAction* copy = form.PopupMenu1()->findChild<QAction*>(QStringLiteral("KalenderblattinZwischenablagekopieren1"));
        // A failed assertion only leaves the callback; the test goes on after Show and then stops
        // at the empty clipboard image.
        ASSERT_NE(copy, nullptr);
        // The ampersand marks the menu shortcut. text() returns a copy, so removing it here does
        // not change the action.
        EXPECT_EQ(copy->text().remove(QLatin1Char('&')), QStringLiteral("Kalenderblatt in Zwischenablage kopieren"));
        copy->trigger();
    });
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(image.isNull());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The image has the page's size at the screen's logical resolution: at 96 dpi, 210 / 25.4 * 96
    // is about 794 pixels and 297 mm gives about 1123. The 2 pixels allow for rounding.
    EXPECT_NEAR(image.width(), 210 / 25.4 * dpi, 2);
    EXPECT_NEAR(image.height(), 297 / 25.4 * dpi, 2);
    // January's page: the photo frame's line is drawn, the page is not blank.
    EXPECT_NE(image.pixelColor(static_cast<int>(20 / 25.4 * dpi), static_cast<int>(100 / 25.4 * dpi)), QColor(Qt::white));
}

TEST_F(DrawnPreview, EscapeClosesTheWindow) {
    Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2004")}, [](TfrmQVGmPreview& form) {
        // Shown explicitly, so that the later isVisible() checks say something about the keys
        // alone.
        form.show();
        ASSERT_TRUE(form.isVisible());
        // A key other than Escape must leave the window open, which shows that the closing below
        // is not caused by just any key press.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QApplication::sendEvent(&form, &other);
        EXPECT_TRUE(form.isVisible());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
        EXPECT_FALSE(form.isVisible());
    });
}

TEST_F(DrawnPreview, ShadowBoxKeepsThePenAndLeavesNoBrush) {
    Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2004")}, [](TfrmQVGmPreview& form) {
        TQVGmCanvas& canvas = form.Canvas();
        canvas.Reset();
        // A pen width that differs from the 0.10 the box draws with, so the check after the call
        // shows that ShadowBox puts the caller's pen back.
        canvas.SetPen(3);
        // The corners are in centimetres, left, top, right, bottom, while the dump is in
        // millimetres. The white face runs from 10.00 to 49.50 across and 20.00 to 29.50 down; the
        // black shadow starts 0.5 mm further right and down and ends at 50.00 and 30.50.
        QVGmPrint().ShadowBox(1, 2, 5, 3);
        EXPECT_EQ(canvas.PenWidth(), 3);
        EXPECT_FALSE(canvas.Brush().filled);
        const QString dump = reports::DumpPage(form.Store().PageAt(0));
        EXPECT_TRUE(dump.contains(QStringLiteral("rect - box 10.50,20.50 39.50x10.00 pen=0.10 solid #000000 brush=#000000")))
            << dump.toStdString();
        EXPECT_TRUE(dump.contains(QStringLiteral("rect - box 10.00,20.00 39.50x9.50 pen=0.10 solid #000000 brush=#ffffff")));
    });
}

TEST_F(DrawnPreview, TheDispatcherCaptionsOpenTheirForms) {
    QStringList captions;
    std::map<QString, std::function<void()>> routines;
    // The list keeps the order of registration and any caption given twice, which the map would
    // sort and merge; the map is only there to call a routine by its caption.
    RegisterDrawnPrintLists([&](const QString& caption, std::function<void()> routine) {
        captions << caption;
        routines[caption] = std::move(routine);
    });
    // The six captions of the list table, then every other drawn form under
    // its own name, in the index's order: each of the 21 forms once.
    QStringList expected{QStringLiteral("Kalender Schuljahr"), QStringLiteral("Schülerkarteikarte DIN A4"),
                         QStringLiteral("Schülerkarteikarte DIN A5"), QStringLiteral("Schülerkarteikarte DIN A6"),
                         QStringLiteral("Schülerkarteikarte DIN A4 (2 pro Blatt)"),
                         QStringLiteral("Schülerverzeichnis für Klassenbuch")};
    // Leaves out the six forms that already stand in the list under their captions: the
    // school-year calendar, the four cards and the class register list. The other 15 make up the
    // 21.
    for (const QString& name : GmFormNames())
        if (name != QLatin1String("Schuljahrskalender") && !name.startsWith(QLatin1String("Karteikarte DIN")) &&
            name != QStringLiteral("Schülerverzeichnis für Klassenbuch"))
            expected << name;
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(captions.size(), 21);
    EXPECT_TRUE(captions.contains(QStringLiteral("Versäumnisliste (Fehltage)")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Wochenplan")));

    // The input is only accepted by a prompt naming the school-year calendar, so this also shows
    // that the caption leads to the right form.
    AnswerInput(ui, QStringLiteral("2004"), QStringLiteral("Schuljahrskalenderblatt"));
    auto calendar = std::make_shared<SeenPreview>();
    AnswerPreview(ui, calendar);
    routines[QStringLiteral("Kalender Schuljahr")]();
    // The year typed is the one in which the school year begins: 2004 gives 2004/2005.
    EXPECT_TRUE(calendar->dump.contains(QStringLiteral("\"Schuljahr 2004/2005\"")));
    EXPECT_EQ(calendar->status1, QStringLiteral(" Vordruck: Schuljahrskalenderblatt"));

    // The card's scope question, cancelled: no preview.
    ui.AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); }, QStringLiteral("Schülerkarteikarte DIN A6"));
    routines[QStringLiteral("Schülerkarteikarte DIN A6")]();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(frmQVGmPreview, nullptr);
}

}  // namespace drawn_preview_test
}  // namespace
}  // namespace kx
