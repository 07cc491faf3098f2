#pragma once
// TfrmQVQRPreview: the window in which every banded list is shown (" Druck-
// vorschau", or the report's title): closed, printed, paged and zoomed
// from its tool panel, the page count and the progress of page generation
// in its status bar.
//
// Design notes:
//   1. The window owns the pages from its creation and frees them when it
//      closes; the page view is detached from them first.
//   2. At first only "Schließen" and the zoom buttons show; "Drucken" shows
//      with the first page, the paging buttons with the second.
//   3. Printing, in its steps:
//      3.1 remember the current printer;
//      3.2 the print dialog (printer and copies, no page range); cancelled:
//          stop;
//      3.3 hourglass;
//      3.4 another printer chosen: it becomes the program's default printer
//          (qvprint.h; the system's default stays as it is);
//      3.5 one job of all pages per copy, named after the report. The pages
//          printed are the prepared ones: every handler of a list resets at
//          the start of its run, so a new run would give the same pages;
//      3.6 the normal cursor again.
#include <QDialog>
#include <memory>

#include "platform/reports/page_store.h"

class QLabel;

namespace Ui {
class TfrmQVQRPreview;
}

namespace kx {

class TfrmQVQRPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVQRPreview(std::unique_ptr<reports::PageStore> pages, QWidget* parent = nullptr);
    ~TfrmQVQRPreview() override;

    Ui::TfrmQVQRPreview* Form() const { return ui_.get(); }
    // The pages shown; nullptr once the window was closed.
    const reports::PageStore* Pages() const { return pages_.get(); }
    // The two panels of the status bar: 0 the page count, 1 the progress.
    QLabel* StatusPanel(int index) const;

    // The events of the page view.
    void QRPreviewPageAvailable(int pageCount);
    void QRPreviewProgressUpdate(int percent);

    void btPrintClick();
    void btPreviousPageClick();
    void btNextPageClick();
    void btZoom100Click();
    void btZoomWidthClick();
    void btZoomFullPageClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void FreePages();

    std::unique_ptr<Ui::TfrmQVQRPreview> ui_;
    std::unique_ptr<reports::PageStore> pages_;
    QLabel* panels_[2] = {nullptr, nullptr};
};

}  // namespace kx
