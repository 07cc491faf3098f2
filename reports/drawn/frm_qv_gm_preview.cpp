/*
 * Shows a drawn form in a modal preview window and prints or copies its pages. ShowForm clears the
 * page store, has TQVGmPrint draw the named form through the canvas into that store, and then lets
 * the preview widget display it. The button handlers and the clipboard copy work on the same
 * store, so they are of use only while the window is open: ShowForm clears the pages again once it
 * closes. Page numbers count from 1 here, store indexes from 0.
 */
#include "reports/drawn/frm_qv_gm_preview.h"

#include <QAction>
#include <algorithm>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>

#include "platform/reports/page_preview.h"
#include "platform/reports/page_renderer.h"
#include "platform/reports/printer_service.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/qv_gm_print.h"
#include "ui_frm_qv_gm_preview.h"

namespace kx {

// The canvas keeps working on store_, which the class declares before canvas_; that order makes
// the store exist first and go last, so it must stay.
TfrmQVGmPreview::TfrmQVGmPreview(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVGmPreview>()), canvas_(std::make_unique<TQVGmCanvas>(store_)) {
    ui_->setupUi(this);
    setWindowState(windowState() | Qt::WindowMaximized);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The index doubles as the stretch factor: panel 0 keeps the width of its text, panel 1
        // takes the rest of the bar.
        ui_->StatusBar->addWidget(panels_[i], i);
    }
    reports::PagePreview* pv = ui_->gmPV;
    pv->Thumbnails()->setObjectName(QStringLiteral("GmThumbnails"));
    pv->SetThumbnailCaption(QStringLiteral("Seite #"));

    popup_ = new QMenu(ui_->pnTop);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* copy = popup_->addAction(QStringLiteral("Kalenderblatt in Zwischenablage kopieren"));
    copy->setObjectName(QStringLiteral("KalenderblattinZwischenablagekopieren1"));
    connect(copy, &QAction::triggered, this, [this] { KalenderblattinZwischenablagekopieren1Click(); });
    // The position arrives in pnTop's own coordinates, while a popup menu needs screen
    // coordinates.
    connect(ui_->pnTop, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(ui_->pnTop->mapToGlobal(pos)); });

    connect(ui_->btPrint, &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->btPreviousPage, &QToolButton::clicked, this, [this] { btPreviousPageClick(); });
    connect(ui_->btNextPage, &QToolButton::clicked, this, [this] { btNextPageClick(); });
    connect(ui_->btZoom100, &QToolButton::clicked, this, [this] { btZoom100Click(); });
    connect(ui_->btZoomWidth, &QToolButton::clicked, this, [this] { btZoomWidthClick(); });
    connect(ui_->btZoomPage, &QToolButton::clicked, this, [this] { btZoomPageClick(); });
    connect(ui_->btClose, &QToolButton::clicked, this, [this] { btCloseClick(); });
    connect(pv, &reports::PagePreview::PageChanged, this, [this] { gmPVPageChanged(); });

    // FormCreate: the preview registers with the print-job holder; a fresh
    // A4 portrait page at page width, margins 0.
    HourglassCursor hourglass;
    QVGmPrint().SetPreview(pv, canvas_.get());
    canvas_->Reset();
    // The widget gets the store only after Reset, so it starts with one blank page rather than
    // none.
    pv->SetPageStore(&store_);
    pv->ZoomToWidth();
}

// The preview widget is a child of the dialog and outlives the members, store_ among them, so it
// has to let go of the store first. The print holder is cleared only if it still points at this
// canvas; another preview window may have registered since, and its registration must survive.
TfrmQVGmPreview::~TfrmQVGmPreview() {
    ui_->gmPV->SetPageStore(nullptr);
    if (TQVGmPrint* print = QVGmPrintOrNull(); print != nullptr && print->Canvas == canvas_.get())
        print->SetPreview(nullptr, nullptr);
}

// Null for an index other than 0 and 1.
QLabel* TfrmQVGmPreview::StatusPanel(int index) const { return (index == 0 || index == 1) ? panels_[index] : nullptr; }

// Reset comes first: it leaves one blank page, so the refresh and the jump to page 1 find a page
// to show.
void TfrmQVGmPreview::ClearPreview() {
    canvas_->Reset();
    ui_->gmPV->RefreshPages();
    ui_->gmPV->SetPageNumber(1);
}

void TfrmQVGmPreview::ShowForm(const QString& name) {
    {
        // The inner block ends the hourglass before the modal window opens; without it the wait
        // cursor would stay for as long as the preview is shown.
        HourglassCursor hourglass;
        ClearPreview();
        // Registered again on each call, because another preview window may have taken over the
        // holder in the meantime.
        QVGmPrint().SetPreview(ui_->gmPV, canvas_.get());
        // The flag sits on the shared holder, so a value left by an earlier drawing that ended in
        // an exception must not count for this one.
        QVGmPrint().Cancelled = false;
        QVGmPrint().DrawForm(name);
    }
    // A cancelled question prints nothing: no empty preview.
    if (QVGmPrint().Cancelled) {
        QVGmPrint().Cancelled = false;
        ClearPreview();
        return;
    }
    reports::PagePreview* pv = ui_->gmPV;
    // The drawing went into the store past the widget, which therefore has to read the pages again
    // before a page is selected.
    pv->RefreshPages();
    const bool several = store_.PageCount() >= 2;
    pv->SetThumbnailsVisible(several);
    ui_->btPreviousPage->setEnabled(several);
    ui_->btNextPage->setEnabled(several);
    pv->SetPageNumber(1);
    setWindowTitle(QStringLiteral("Druckvorschau"));
    panels_[1]->setText(QStringLiteral(" ") + canvas_->Title());
    // Written here as well, so the text is right even if selecting page 1 brings no page change.
    panels_[0]->setText(QStringLiteral("Seite 1 von %1").arg(store_.PageCount()));
    Ui().ExecDialog(*this);
    ClearPreview();
}

// Prints each copy as a job of its own, with the chosen range and a copy count of 1. Pages 1 to 3
// in two copies thus come out as 1 2 3 1 2 3. When a job fails, its message is shown and the
// remaining copies are dropped; those already handed over are not recalled.
void TfrmQVGmPreview::btPrintClick() {
    reports::PrinterService& printers = reports::Printing();
    reports::PrintJobOptions options;
    options.range.from = 1;
    options.range.to = store_.PageCount();
    options.jobName = canvas_->Title();
    if (!printers.ExecPrintDialog(options, store_.PageCount(), true, this)) return;
    // A count of zero or less still prints once.
    const int copies = std::max(1, options.copies);
    for (int copy = 0; copy < copies; ++copy) {
        reports::PrintJobOptions job;
        job.copies = 1;
        job.range = options.range;
        job.jobName = canvas_->Title();
        // Fresh for each copy; if the printer service leaves it empty on failure, the general
        // message is shown.
        QString error;
        if (!printers.Print(store_, job, &error)) {
            Ui().MessageBox(error.isEmpty() ? QStringLiteral("Der Druck ist fehlgeschlagen.") : error,
                            QStringLiteral("Druckvorschau"), UiIcon::Error);
            return;
        }
    }
}

void TfrmQVGmPreview::btPreviousPageClick() { ui_->gmPV->PreviousPage(); }
void TfrmQVGmPreview::btNextPageClick() { ui_->gmPV->NextPage(); }
void TfrmQVGmPreview::btZoom100Click() { ui_->gmPV->Zoom100(); }
void TfrmQVGmPreview::btZoomWidthClick() { ui_->gmPV->ZoomToWidth(); }
void TfrmQVGmPreview::btZoomPageClick() { ui_->gmPV->ZoomToPage(); }
void TfrmQVGmPreview::btCloseClick() { close(); }

void TfrmQVGmPreview::gmPVPageChanged() {
    panels_[0]->setText(QStringLiteral("Seite %1 von %2").arg(ui_->gmPV->PageNumber()).arg(ui_->gmPV->PageCount()));
}

void TfrmQVGmPreview::KalenderblattinZwischenablagekopieren1Click() {
    const int page = ui_->gmPV->PageNumber();
    // Guards the index below: page N is stored at N - 1.
    if (page < 1 || page > store_.PageCount()) return;
    // 96 dpi applies only when there is no primary screen.
    double dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInch();
    const QImage image = reports::RenderPageImage(store_.PageAt(page - 1), dpi);
    QGuiApplication::clipboard()->setImage(image);
}

void TfrmQVGmPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Each resize fits the page to the width again, so a zoom chosen before with another button is
    // lost.
    ui_->gmPV->ZoomToWidth();
}

void TfrmQVGmPreview::keyPressEvent(QKeyEvent* event) {
    // Escape takes the same way out as btClose and does not reach QDialog's own handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kx
