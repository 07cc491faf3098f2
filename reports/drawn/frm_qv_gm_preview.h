#pragma once
// TfrmQVGmPreview: the window in which every drawn form is shown ("Druck-
// vorschau"): paged, zoomed, printed and copied to the clipboard. It owns
// the page store and the centimetre canvas the drawing routines draw on and
// registers both with TQVGmPrint when it is made.
//
// ShowForm, in its steps:
//   1. hourglass; the pages cleared (one empty page, page 1 current);
//   2. the form drawn by its name; the normal cursor again, also when
//      drawing fails (the exception then leaves ShowForm, nothing shown);
//   3. fewer than two pages: thumbnails hidden and both page buttons off;
//   4. page 1; status panel 1 " " + the print title, panel 0 "Seite 1 von N";
//   5. the window shown modally (through the UI services); afterwards the
//      pages are cleared.
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/reports/page_store.h"

class QLabel;
class QMenu;

namespace Ui {
class TfrmQVGmPreview;
}

namespace kx {

class TQVGmCanvas;

class TfrmQVGmPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVGmPreview(QWidget* parent = nullptr);
    ~TfrmQVGmPreview() override;

    void ShowForm(const QString& name);

    Ui::TfrmQVGmPreview* Form() const { return ui_.get(); }
    const reports::PageStore& Store() const { return store_; }
    TQVGmCanvas& Canvas() const { return *canvas_; }
    // The two panels of the status bar: 0 the page, 1 the form's title.
    QLabel* StatusPanel(int index) const;
    QMenu* PopupMenu1() const { return popup_; }

    void btPrintClick();
    void btPreviousPageClick();
    void btNextPageClick();
    void btZoom100Click();
    void btZoomWidthClick();
    void btZoomPageClick();
    void btCloseClick();
    void gmPVPageChanged();
    // The current page to the clipboard as an image at the screen's
    // resolution.
    void KalenderblattinZwischenablagekopieren1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The zoom buttons stay at the right end of the top panel (its
    // layout); the page is fitted to the width again.
    void resizeEvent(QResizeEvent* event) override;

private:
    void ClearPreview();

    std::unique_ptr<Ui::TfrmQVGmPreview> ui_;
    reports::PageStore store_;
    std::unique_ptr<TQVGmCanvas> canvas_;
    QLabel* panels_[2] = {nullptr, nullptr};
    QMenu* popup_ = nullptr;
};

}  // namespace kx
