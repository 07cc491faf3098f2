/*
 * Drives a preview window whose layout is built in, from loading the layout to printing, PDF
 * export and deleting pages. A subclass builds its form, calls WirePreview, loads the layout into
 * report_, prepares the pages and then calls ShowPages. The preview control borrows the pages of
 * report_, and showing_ tells whether there are pages to act on. Changes of page or page count
 * come together in UpdateStatus, which asks the subclass for its text.
 */
#include "reports/templates/fixed_layout_preview.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "core/helpers/file_helpers.h"
#include "platform/reports/page_preview.h"
#include "platform/reports/printer_service.h"
#include "platform/system/desktop.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "reports/templates/preview_pdf.h"

// The layouts built into the two windows (a static library's resources are
// registered by hand).
static void InitFixedLayouts() { Q_INIT_RESOURCE(fixed_layouts); }

namespace kx {

FixedLayoutPreview::FixedLayoutPreview(QWidget* parent) : QDialog(parent) {
    static const bool registered = [] {
        InitFixedLayouts();
        return true;
    }();
    (void)registered;
}

FixedLayoutPreview::~FixedLayoutPreview() {
    // Still null when WirePreview was never called.
    if (preview_ == nullptr) return;
    // The subclass is gone: no status update on the way out.
    QObject::disconnect(preview_, nullptr, this, nullptr);
    // The control is a child widget and outlives report_, whose pages it borrows, so it has to let
    // go of them here.
    preview_->SetPageStore(nullptr);
}

void FixedLayoutPreview::WirePreview() {
    setWindowState(windowState() | Qt::WindowMaximized);
    // Everything else here relies on the pointers set in this method, so it has to run before
    // ShowPages or UpdateStatus. The form must contain all the names, as the controls found are
    // used directly.
    preview_ = findChild<reports::PagePreview*>(QStringLiteral("rptPreview1"));
    auto* status = findChild<QStatusBar*>(QStringLiteral("wpStatus"));
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("wpStatusPanel%1").arg(i + 1));
        // The stretch of 1 gives the second panel, which holds the count text, the width left over
        // by the first.
        status->addWidget(panels_[i], i == 0 ? 0 : 1);
    }
    preview_->SetThumbnailCaption(QStringLiteral("Seite #"));
    popup_ = new QMenu(preview_);
    popup_->setObjectName(QStringLiteral("pmnuPreview"));
    deletePage_ = popup_->addAction(QStringLiteral("aktuelle Seite löschen"));
    deletePage_->setObjectName(QStringLiteral("pmnuDeletePage"));
    connect(deletePage_, &QAction::triggered, this, [this] { pmnuDeletePageClick(); });
    connect(preview_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(preview_->mapToGlobal(pos)); });
    connect(preview_, &reports::PagePreview::PageChanged, this, [this] { UpdateStatus(); });
    auto button = [this](const char* name) { return findChild<QToolButton*>(QString::fromLatin1(name)); };
    connect(button("btClose"), &QToolButton::clicked, this, [this] { btCloseClick(); });
    connect(button("btPrint"), &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(button("btPDF"), &QToolButton::clicked, this, [this] { btPDFClick(); });
    connect(button("btZoom100"), &QToolButton::clicked, this, [this] { preview_->Zoom100(); });
    connect(button("btZoomWidth"), &QToolButton::clicked, this, [this] { preview_->ZoomToWidth(); });
    connect(button("btZoomPage"), &QToolButton::clicked, this, [this] { preview_->ZoomToPage(); });
}

void FixedLayoutPreview::LoadLayout(const QString& resource) {
    QFile stream(resource);
    if (!stream.open(QIODevice::ReadOnly))
        throw reports::TemplateError(resource, 0, QStringLiteral("Die eingebaute Vorlage wurde nicht gefunden."));
    report_.LoadFromStream(stream, resource);
}

QLabel* FixedLayoutPreview::StatusPanel(int index) const {
    // Panels are counted from 1 here, as in their object names: index 2 is panels_[1].
    return (index == 1 || index == 2) ? panels_[index - 1] : nullptr;
}

void FixedLayoutPreview::ShowPages(bool any) {
    // Set before the store changes, so that an UpdateStatus set off by a page change already sees
    // the new state.
    showing_ = any;
    if (!any) {
        preview_->SetPageStore(nullptr);
    } else {
        preview_->SetPageStore(&report_.Pages());
        preview_->SetThumbnailsVisible(report_.Pages().PageCount() > 1);
        preview_->ZoomToWidth();
    }
    UpdateStatus();
}

void FixedLayoutPreview::UpdateStatus() {
    const int pages = showing_ ? report_.Pages().PageCount() : 0;
    panels_[0]->setText(QString());
    panels_[1]->setText(CountText());
    // A single page gets a dark blue frame, any other count, 0 included, a red one. The last
    // remaining page cannot be deleted.
    preview_->SetActiveFrameColor(pages == 1 ? QColor(0, 0, 128) : QColor(255, 0, 0));
    deletePage_->setEnabled(pages > 1);
}

void FixedLayoutPreview::btPrintClick() {
    if (!showing_) return;
    reports::PrinterService& printers = reports::Printing();
    const int pages = report_.Pages().PageCount();
    reports::PrintJobOptions options;
    // The dialog starts with the full range, counted from 1.
    options.range.from = 1;
    options.range.to = pages;
    // The job is named after the proposed PDF without its ending: "Textbausteine.pdf" gives
    // "Textbausteine".
    options.jobName = QFileInfo(PdfSettings().fileName).completeBaseName();
    if (!printers.ExecPrintDialog(options, pages, true, this)) return;
    QString error;
    if (!report_.Print(printers, options, &error)) {
        Ui().MessageBox(error.isEmpty() ? QStringLiteral("Der Druck ist fehlgeschlagen.") : error,
                        QStringLiteral("Druckvorschau"), UiIcon::Error);
        // After a failure the window stays open for another try; only a successful print closes
        // it.
        return;
    }
    done(mrOk);
}

void FixedLayoutPreview::btPDFClick() {
    if (!showing_) return;
    const FixedLayoutPdf pdf = PdfSettings();
    // A false result leaves the window open with its pages.
    if (SaveTemplatePreviewAsPdf(report_, pdf.fileName, QStringLiteral("QVS"), pdf.creator)) done(mrOk);
}

void FixedLayoutPreview::btCloseClick() { close(); }

void FixedLayoutPreview::pmnuDeletePageClick() {
    const int page = preview_->PageNumber();
    // Page numbers start at 1, DeletePage counts from 0. The count is tested again although the
    // menu entry is disabled for a single page, because this method is public.
    if (!showing_ || report_.Pages().PageCount() <= 1 || !report_.DeletePage(page - 1)) return;
    preview_->RefreshPages();
    // Deleting page 3 of 3 leaves 2 pages, so page 2 is shown; deleting page 1 of 3 stays on 1,
    // now the former second page.
    preview_->SetPageNumber(std::min(page, report_.Pages().PageCount()));
    preview_->SetThumbnailsVisible(report_.Pages().PageCount() > 1);
    UpdateStatus();
}

void FixedLayoutPreview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape ends the window with mrOk, where QDialog's own handling would reject.
        done(mrOk);
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kx
