#pragma once
// The preview widget over a page store, which the template preview, the
// banded list preview and the drawn-page preview wrap: one page at a time in
// a scroll area, page thumbnails at the left, zoom and paging.
//
// Design notes:
//   1. Zoom is in percent of the paper's real size on the screen (100: a
//      millimetre on the paper is a millimetre on the screen). A zoom below
//      2 or above 2000 is ignored, and so is a step of ±10 that would leave
//      that range: the view stays as it was.
//   2. Page numbers count from 1. A page number below 1 or above the page
//      count is ignored; a change of page scrolls back to the top left.
//   3. "Page width" and "whole page" are modes: they fit the page again
//      when the widget is resized, until a zoom in percent is chosen.
//   4. A mouse button on the page zooms by default (left +10, any other
//      button -10); a wrapper may take the click instead (OnPageMouseDown,
//      with the primitive under the mouse, so prepared pages can be
//      edited). The wheel scrolls; at the bottom it turns to the next page,
//      at the top to the previous one; with Ctrl it zooms by ±10.
//   5. The thumbnails frame the active page in ActiveFrameColor and the
//      others in grey; each is captioned by the caption pattern ("Seite #").
#include <QColor>
#include <QWidget>
#include <functional>

#include "platform/reports/page_store.h"

class QListWidget;
class QScrollArea;

namespace kx::reports {

class PagePreviewCanvas;

class PagePreview : public QWidget {
    Q_OBJECT
public:
    enum class ZoomMode { Percent, PageWidth, WholePage };

    explicit PagePreview(QWidget* parent = nullptr);
    ~PagePreview() override;

    // Shows the store (not owned; nullptr: nothing) at page 1.
    void SetPageStore(const PageStore* store);
    const PageStore* Store() const { return store_; }
    // After pages were added to or drawn on the store.
    void RefreshPages();

    int PageCount() const;
    // The page shown; 0 when there is none.
    int PageNumber() const { return page_; }
    // False (and nothing changes) outside 1..PageCount().
    bool SetPageNumber(int page);
    bool NextPage() { return SetPageNumber(page_ + 1); }
    bool PreviousPage() { return SetPageNumber(page_ - 1); }

    int Zoom() const { return zoom_; }
    ZoomMode Mode() const { return mode_; }
    // False (and nothing changes) outside 2..2000.
    bool SetZoom(int percent);
    bool ZoomIn() { return SetZoom(zoom_ + 10); }
    bool ZoomOut() { return SetZoom(zoom_ - 10); }
    void Zoom100() { SetZoom(100); }
    void ZoomToWidth();
    void ZoomToPage();

    void SetThumbnailsVisible(bool visible);
    bool ThumbnailsVisible() const;
    void SetThumbnailCaption(const QString& pattern);  // "#" stands for the page number
    QListWidget* Thumbnails() const { return thumbnails_; }
    QColor ActiveFrameColor() const { return activeFrame_; }
    void SetActiveFrameColor(const QColor& color);
    // The frame colour of a page's thumbnail (1-based).
    QColor ThumbnailFrameColor(int page) const;

    QScrollArea* ScrollArea() const { return scroll_; }
    // Screen pixels per millimetre at the present zoom.
    double PixelsPerMm() const;

    // Takes mouse presses on the page instead of the zoom steps (note 4).
    std::function<void(int page, const PagePrimitive* hit, Qt::MouseButton button)> OnPageMouseDown;

signals:
    void PageChanged(int page, int pageCount);
    void ZoomChanged(int percent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PagePreviewCanvas;
    void PageMousePress(const QPointF& pos, Qt::MouseButton button);
    void ApplyZoom(int percent);
    void FitZoom();
    void UpdateCanvas();
    void FillThumbnails();
    QSizeF CurrentPageMm() const;

    const PageStore* store_ = nullptr;
    int page_ = 0;
    int zoom_ = 100;
    ZoomMode mode_ = ZoomMode::Percent;
    QColor activeFrame_ = QColor(0, 120, 215);
    QString caption_ = QStringLiteral("Seite #");
    QScrollArea* scroll_ = nullptr;
    PagePreviewCanvas* canvas_ = nullptr;
    QListWidget* thumbnails_ = nullptr;
};

}  // namespace kx::reports
