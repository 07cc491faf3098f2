/*
 * Shows finished pages in a window of its own and prints them from there. The constructor takes
 * over the page store, lends it to the page view as a bare pointer and sets the status bar and
 * buttons from the page count. The buttons then act on the view, while printing reads the store
 * directly. Closing, done() and the destructor all end in FreePages, which detaches the view
 * before the store is deleted.
 */
#include "reports/previews/frm_qvqr_preview.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>

#include "core/helpers/text_helpers.h"
#include "platform/reports/page_preview.h"
#include "platform/reports/printer_service.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "reports/templates/qvprint.h"
#include "ui_frm_qvqr_preview.h"

namespace kx {

TfrmQVQRPreview::TfrmQVQRPreview(std::unique_ptr<reports::PageStore> pages, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVQRPreview>()), pages_(std::move(pages)) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    QPalette white = ui_->pnTop->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui_->pnTop->setPalette(white);
    const int widths[2] = {100, 50};
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panels_[i]->setMinimumWidth(widths[i]);
        ui_->StatusBar->addWidget(panels_[i]);
    }
    reports::PagePreview* view = ui_->QRPreview;
    view->SetThumbnailsVisible(false);

    connect(ui_->btClose, &QToolButton::clicked, this, [this] { close(); });
    connect(ui_->btPrint, &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->btPreviousPage, &QToolButton::clicked, this, [this] { btPreviousPageClick(); });
    connect(ui_->btNextPage, &QToolButton::clicked, this, [this] { btNextPageClick(); });
    connect(ui_->btZoom100, &QToolButton::clicked, this, [this] { btZoom100Click(); });
    connect(ui_->btZoomWidth, &QToolButton::clicked, this, [this] { btZoomWidthClick(); });
    connect(ui_->btZoomFullPage, &QToolButton::clicked, this, [this] { btZoomFullPageClick(); });

    // The report's title replaces the caption.
    if (pages_ && !pages_->Info().title.isEmpty()) setWindowTitle(pages_->Info().title);
    // The view only borrows the pages; pages_ keeps them. A null store is accepted: the count
    // below is then 0 and the print button is not switched on.
    view->SetPageStore(pages_.get());
    // The pages are made before the window opens: all of them are there.
    QRPreviewProgressUpdate(100);
    QRPreviewPageAvailable(pages_ ? pages_->PageCount() : 0);
    view->ZoomToWidth();
}

// The page view is a child widget, deleted by the base class after the members are gone. Freeing
// the pages here keeps it from pointing to a deleted store.
TfrmQVQRPreview::~TfrmQVQRPreview() { FreePages(); }

QLabel* TfrmQVQRPreview::StatusPanel(int index) const { return (index == 0 || index == 1) ? panels_[index] : nullptr; }

void TfrmQVQRPreview::QRPreviewPageAvailable(int pageCount) {
    panels_[0]->setText(QStringLiteral(" ") + CountPhrase(pageCount, QStringLiteral(" Seite"), QStringLiteral(" Seiten")));
    // Buttons are only switched on here, never hidden again: one page brings up printing alone,
    // two bring up paging as well.
    if (pageCount > 0) ui_->btPrint->setVisible(true);
    if (pageCount > 1) {
        ui_->btPreviousPage->setVisible(true);
        ui_->btNextPage->setVisible(true);
    }
}

void TfrmQVQRPreview::QRPreviewProgressUpdate(int percent) {
    panels_[1]->setText(QString::number(percent) + QLatin1Char('%'));
    ui_->pnTop->setEnabled(true);
}

// Note 3 of the header.
void TfrmQVQRPreview::btPrintClick() {
    if (!pages_ || pages_->PageCount() == 0) return;
    reports::PrinterService& printers = reports::Printing();
    // 3.1
    const QString before = GetCurrentPrinterName();
    // 3.2
    reports::PrintJobOptions chosen;
    // Filled by the dialog with the user's choice; of it only the number of copies is read below.
    chosen.jobName = pages_->Info().title;
    if (!printers.ExecPrintDialog(chosen, pages_->PageCount(), false, this)) return;
    QString error;
    {
        // 3.3
        HourglassCursor hourglass;
        // 3.4
        const QString after = GetCurrentPrinterName();
        if (after != before) SetDefaultPrinter(after);
        // 3.5
        const int copies = std::max(1, chosen.copies);
        // Each copy is a job with fresh options, so the chosen count is not passed on as well: 3
        // copies mean three Print calls. A count below 1 still prints once. The first failure ends
        // the loop and its text stays in error.
        for (int copy = 0; copy < copies; ++copy) {
            reports::PrintJobOptions job;
            job.jobName = pages_->Info().title;
            if (!printers.Print(*pages_, job, &error)) break;
            error.clear();
        }
    }  // 3.6
    // Stands outside the block so that the hourglass is gone before the box waits for the user.
    if (!error.isEmpty()) Ui().MessageBox(error, windowTitle(), UiIcon::Error);
}

void TfrmQVQRPreview::btPreviousPageClick() { ui_->QRPreview->PreviousPage(); }
void TfrmQVQRPreview::btNextPageClick() { ui_->QRPreview->NextPage(); }
void TfrmQVQRPreview::btZoom100Click() { ui_->QRPreview->Zoom100(); }
void TfrmQVQRPreview::btZoomWidthClick() { ui_->QRPreview->ZoomToWidth(); }
void TfrmQVQRPreview::btZoomFullPageClick() { ui_->QRPreview->ZoomToPage(); }

void TfrmQVQRPreview::keyPressEvent(QKeyEvent* event) {
    // Takes the same way as the close button, through close() and closeEvent.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmQVQRPreview::FreePages() {
    // One closing can come here more than once, as QDialog::closeEvent itself leads to done(). The
    // test makes the repeats harmless.
    if (!pages_) return;
    ui_->QRPreview->SetPageStore(nullptr);
    pages_.reset();
}

void TfrmQVQRPreview::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    QCoreApplication::processEvents();
    FreePages();
}

void TfrmQVQRPreview::done(int result) {
    // A dialog can also end through accept() or reject() without a close event, so the pages are
    // freed here too.
    QDialog::done(result);
    FreePages();
}

}  // namespace kx
