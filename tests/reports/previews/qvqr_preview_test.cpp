// The list preview as a banded report opens it: what it shows for one page
// and for three, paging that stops at the ends, zoom, Escape, closing that
// frees the pages, printing in copies and the printer chosen in the dialog
// becoming the program's default printer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "platform/reports/banded_report.h"
#include "platform/reports/page_preview.h"
#include "platform/reports/printer_service.h"
#include "reports/previews/frm_qvqr_preview.h"
#include "reports/previews/qvqr_preview.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace qvqr_preview_test {

using reports::BandType;
using reports::MemoryBandDataSet;
using reports::TBandDBText;
using reports::TBandedReport;

// Gives null for a name the form does not have. The tests use the result at once, so the names
// must match the form's object names exactly.
QToolButton* Button(QWidget& form, const char* name) { return form.findChild<QToolButton*>(QLatin1String(name)); }

class ListPreview : public ::testing::Test {
protected:
    void SetUp() override {
        InstallBandPreviewInterface();
        // Two printers are needed to tell a change from the default: Laser is where each test
        // starts, Tinte the one to switch to.
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        printers.AddPrinter({QStringLiteral("Tinte"), QSizeF(210, 297), QMarginsF()});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    }
    void TearDown() override {
        UninstallBandPreviewInterface();
        // Script failures and unused answers become test failures here, so each test also proves
        // that the dialogs it scripted really opened.
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // A report of 28 lines per page over rows of pupils, previewed; the
    // action works the open window.
    void Preview(int rows, const std::function<void(TfrmQVQRPreview&)>& action, const QString& title = QStringLiteral("Kladdix Liste")) {
        // Data set and report are locals. That is enough because the window is worked inside
        // qr.Preview(), before this function returns, so neither may be kept by the action.
        MemoryBandDataSet data({QStringLiteral("Name")});
        for (int i = 1; i <= rows; ++i) data.AddRow({QStringLiteral("Schüler %1").arg(i)});
        TBandedReport qr;
        qr.ReportTitle = title;
        // On a page 297 high the margins of 10 and 7 leave 280, which holds 28 bands of height 10.
        // Changing a margin or the band height shifts the page counts the tests expect.
        qr.Page().marginTop = 10;
        qr.Page().marginBottom = 7;
        qr.SetDataSet(&data);
        qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 10)
            .Add<TBandDBText>(QStringLiteral("QRDBText3"), 0, 0, 60, 10)
            .DataField = QStringLiteral("Name");
        bool shown = false;
        ui.AnswerDialog(
            [&](QDialog& dialog) {
                auto* form = dynamic_cast<TfrmQVQRPreview*>(&dialog);
                EXPECT_NE(form, nullptr);
                if (form == nullptr) return static_cast<int>(QDialog::Rejected);
                shown = true;
                // An ASSERT that fails inside the action leaves only the action; the dialog still
                // gets its answer and the report ends normally.
                action(*form);
                return static_cast<int>(QDialog::Rejected);
            },
            QStringLiteral("TfrmQVQRPreview"));
        qr.Preview();
        EXPECT_TRUE(shown);
    }

    // The order of these members counts. Each guard comes after the service it refers to and is
    // destroyed before it, and jobs comes before printers, whose constructor takes the folder's
    // path.
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    QTemporaryDir jobs;
    reports::FakePrinterService printers{jobs.path()};
    reports::ScopedPrinterService printerGuard{printers};
};

TEST_F(ListPreview, OnePageShowsTheCountAndPrintingButNoPaging) {
    Preview(5, [](TfrmQVQRPreview& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Kladdix Liste"));
        // The leading blank and the double blank belong to the text. One page gives "Seite",
        // several give "Seiten".
        EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral(" 1  Seite"));
        EXPECT_EQ(form.StatusPanel(1)->text(), QStringLiteral("100%"));
        EXPECT_FALSE(Button(form, "btPrint")->isHidden());
        // isHidden looks at the button's own state, so the check does not need the window on
        // screen.
        EXPECT_TRUE(Button(form, "btPreviousPage")->isHidden());
        EXPECT_TRUE(Button(form, "btNextPage")->isHidden());
        EXPECT_FALSE(Button(form, "btClose")->isHidden());
        EXPECT_EQ(Button(form, "btClose")->toolTip(), QStringLiteral("Druckvorschau schließen ESC"));
        ASSERT_NE(form.Pages(), nullptr);
        EXPECT_EQ(form.Pages()->PageCount(), 1);
    });
    // Without a report title the caption stays.
    Preview(1, [](TfrmQVQRPreview& form) { EXPECT_EQ(form.windowTitle(), QStringLiteral(" Druckvorschau")); }, QString());
}

TEST_F(ListPreview, ThreePagesArePagedWithoutSteppingPastTheEnds) {
    // 70 rows make pages of 28, 28 and 14 lines.
    Preview(70, [](TfrmQVQRPreview& form) {
        EXPECT_EQ(form.StatusPanel(0)->text(), QStringLiteral(" 3  Seiten"));
        EXPECT_FALSE(Button(form, "btPreviousPage")->isHidden());
        EXPECT_FALSE(Button(form, "btNextPage")->isHidden());
        auto* view = form.findChild<reports::PagePreview*>(QStringLiteral("QRPreview"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->PageNumber(), 1);
        Button(form, "btPreviousPage")->click();
        EXPECT_EQ(view->PageNumber(), 1);
        Button(form, "btNextPage")->click();
        Button(form, "btNextPage")->click();
        EXPECT_EQ(view->PageNumber(), 3);
        Button(form, "btNextPage")->click();
        EXPECT_EQ(view->PageNumber(), 3);
        // Sets a known start for the clicks that follow: 100 and one step in gives 110, then two
        // steps out give 90.
        Button(form, "btZoom100")->click();
        EXPECT_EQ(view->Zoom(), 100);
        EXPECT_EQ(view->Mode(), reports::PagePreview::ZoomMode::Percent);
        // The left mouse button on the page zooms in by 10, the right one out.
        QWidget* page = view->ScrollArea()->widget();
        // The click goes to the widget inside the scroll area, which carries the page, and not to
        // the preview around it.
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(view->Zoom(), 110);
        QTest::mouseClick(page, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseClick(page, Qt::RightButton, {}, QPoint(20, 20));
        EXPECT_EQ(view->Zoom(), 90);
        Button(form, "btZoomFullPage")->click();
        EXPECT_EQ(view->Mode(), reports::PagePreview::ZoomMode::WholePage);
        Button(form, "btZoomWidth")->click();
        EXPECT_EQ(view->Mode(), reports::PagePreview::ZoomMode::PageWidth);
    });
}

TEST_F(ListPreview, EscapeClosesTheWindowAndClosingFreesThePages) {
    Preview(3, [](TfrmQVQRPreview& form) {
        form.show();
        // The window has to be really on screen before the key is sent, or the visibility check
        // afterwards would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_NE(form.Pages(), nullptr);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        // The form object itself outlives the close, so it can still be asked. The view must have
        // let go of the store too, or it would point to freed pages.
        EXPECT_EQ(form.Pages(), nullptr);
        EXPECT_EQ(form.findChild<reports::PagePreview*>(QStringLiteral("QRPreview"))->Store(), nullptr);
    });
}

TEST_F(ListPreview, TheZoomButtonsStayAtTheRightEdgeOfTheToolPanel) {
    Preview(1, [](TfrmQVQRPreview& form) {
        // A maximised window would not take the widths set below.
        form.setWindowState(Qt::WindowNoState);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        for (const int width : {500, 900}) {
            form.resize(width, 400);
            // Lets the resize be handled before the positions are read; otherwise they could still
            // be those of the former width.
            QCoreApplication::processEvents();
            QWidget* panel = form.findChild<QWidget*>(QStringLiteral("pnTop"));
            QToolButton* full = Button(form, "btZoomFullPage");
            QToolButton* pageWidth = Button(form, "btZoomWidth");
            QToolButton* hundred = Button(form, "btZoom100");
            // Reckoned from the right edge: 5 free, then 2 between the buttons. With a panel 500
            // wide and buttons of 24, they would stand at 471, 445 and 419.
            EXPECT_EQ(full->x(), panel->width() - full->width() - 5) << width;
            EXPECT_EQ(pageWidth->x(), full->x() - pageWidth->width() - 2) << width;
            EXPECT_EQ(hundred->x(), pageWidth->x() - hundred->width() - 2) << width;
        }
        form.close();
    });
}

TEST_F(ListPreview, TwoCopiesAreTwoJobsOfAllPagesOnTheCurrentPrinter) {
    // Starts as true, so that false can only come from the print dialog having been called.
    bool rangeOffered = true;
    printers.SetDialogAnswer([&](reports::PrintJobOptions& options, int, bool allowPageRange) {
        rangeOffered = allowPageRange;
        options.copies = 2;
        return true;
    });
    Preview(70, [](TfrmQVQRPreview& form) { Button(form, "btPrint")->click(); });
    EXPECT_FALSE(rangeOffered);
    ASSERT_EQ(printers.Jobs().size(), 2u);
    for (const auto& job : printers.Jobs()) {
        // Each job holds the full three pages; a single job of six would be wrong.
        EXPECT_EQ(job.pages, 3);
        EXPECT_EQ(job.name, QStringLiteral("Kladdix Liste"));
        EXPECT_EQ(job.printer, QStringLiteral("Laser"));
    }
    // The printer did not change: the program keeps no default of its own.
    EXPECT_EQ(printers.ProgramDefaultPrinter(), QString());
}

TEST_F(ListPreview, AnotherPrinterChosenBecomesTheProgramsDefaultButNotTheSystems) {
    // The result of the selection is the dialog's answer, so a printer that could not be selected
    // would count as a cancelled dialog.
    printers.SetDialogAnswer([&](reports::PrintJobOptions&, int, bool) { return printers.SelectPrinter(QStringLiteral("Tinte")); });
    Preview(5, [](TfrmQVQRPreview& form) { Button(form, "btPrint")->click(); });
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].printer, QStringLiteral("Tinte"));
    EXPECT_EQ(printers.ProgramDefaultPrinter(), QStringLiteral("Tinte"));
    EXPECT_EQ(printers.SystemDefaultPrinter(), QStringLiteral("Laser"));
    EXPECT_EQ(printers.CurrentPrinter(), QStringLiteral("Tinte"));
}

TEST_F(ListPreview, ACancelledPrintDialogPrintsNothing) {
    printers.SetDialogAnswer([](reports::PrintJobOptions&, int, bool) { return false; });
    Preview(5, [](TfrmQVQRPreview& form) { Button(form, "btPrint")->click(); });
    // Shows that the dialog did open, so the empty job list comes from the cancel and not from a
    // button that does nothing.
    EXPECT_EQ(printers.DialogCount(), 1);
    EXPECT_TRUE(printers.Jobs().empty());
}

TEST_F(ListPreview, TheModelessPreviewFreesItselfWhenClosed) {
    auto pages = std::make_unique<reports::PageStore>();
    pages->AddPage();
    TQVBandPreviewInterface preview;
    // The pages are handed over to the preview here. QPointer turns null once the widget is
    // destroyed, which is how the test sees the deletion.
    QPointer<QWidget> window = preview.ShowPreview(std::move(pages));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    window->close();
    // Closing only schedules the deletion. No event loop runs here to carry it out, so the pending
    // delete events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

}  // namespace qvqr_preview_test
}  // namespace kx
