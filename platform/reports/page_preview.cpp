/*
 * Shows one page of a borrowed page store on a canvas in a scroll area, with a column of page
 * images beside it. Store, page number, zoom and zoom mode are the shared state: a change to them
 * resizes the canvas through FitZoom and UpdateCanvas, and the canvas reads them back when it
 * paints. Presses travel from the canvas to the preview, while wheel events are caught on the
 * scroll area's viewport. Thumbnails are rendered when the list is filled, so a changed store
 * needs RefreshPages before the view matches it.
 */
#include "platform/reports/page_preview.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "platform/reports/page_renderer.h"

namespace kx::reports {

namespace {
// SetZoom refuses values outside these limits, while FitZoom clamps to them.
constexpr int kMinZoom = 2;
constexpr int kMaxZoom = 2000;
constexpr int kPageMargin = 10;  // pixels around the page in the scroll area
constexpr int kThumbWidth = 90;
}  // namespace

// The page itself, at the preview's zoom.
class PagePreviewCanvas : public QWidget {
public:
    explicit PagePreviewCanvas(PagePreview* preview) : QWidget(preview), preview_(preview) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        const PageStore* store = preview_->Store();
        // The page number is not checked against the store's count here, so RefreshPages has to
        // run after the store loses pages and before the next paint.
        if (store == nullptr || preview_->PageNumber() < 1) return;
        const Page& page = store->PageAt(preview_->PageNumber() - 1);
        const double px = preview_->PixelsPerMm();
        const QRectF target(kPageMargin, kPageMargin, page.SizeMm().width() * px, page.SizeMm().height() * px);
        // The shadow sticks out 3 pixels to the right and below; the 4 extra pixels in
        // UpdateCanvas leave room for it.
        painter.fillRect(target.translated(3, 3), Qt::darkGray);
        PaintPage(painter, page, target);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Taking off the margin makes the position relative to the paper's corner, so it is
        // negative for a press in the left or top margin.
        preview_->PageMousePress(event->position() - QPointF(kPageMargin, kPageMargin), event->button());
    }

private:
    PagePreview* preview_;
};

namespace {
// Frames each thumbnail, the active page's in the preview's colour.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    ThumbnailDelegate(PagePreview* preview) : QStyledItemDelegate(preview), preview_(preview) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem plain(option);
        // Without the selected and focus states the style draws no highlight of its own, and the
        // frame below is the only mark of the active page.
        plain.state &= ~QStyle::State_Selected;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        painter->save();
        const QColor color = preview_->ThumbnailFrameColor(index.row() + 1);
        painter->setPen(QPen(color, color == preview_->ActiveFrameColor() ? 3 : 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }

private:
    PagePreview* preview_;
};
}  // namespace

PagePreview::PagePreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    thumbnails_ = new QListWidget(this);
    thumbnails_->setObjectName(QStringLiteral("Thumbnails"));
    thumbnails_->setViewMode(QListView::IconMode);
    thumbnails_->setFlow(QListView::TopToBottom);
    thumbnails_->setWrapping(false);
    thumbnails_->setMovement(QListView::Static);
    thumbnails_->setIconSize(QSize(kThumbWidth, kThumbWidth * 3 / 2));
    thumbnails_->setFixedWidth(kThumbWidth + 40);
    thumbnails_->setItemDelegate(new ThumbnailDelegate(this));
    // Clearing the list can report row -1, which is no page. Rows count from 0 and pages from 1.
    connect(thumbnails_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) SetPageNumber(row + 1);
    });
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PageView"));
    // The canvas keeps the size UpdateCanvas gives it; a resizable widget would be stretched to
    // the viewport and lose its zoom.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    canvas_ = new PagePreviewCanvas(this);
    scroll_->setWidget(canvas_);
    // The canvas does not handle the wheel, so its wheel events pass up to the viewport, where
    // eventFilter sees them before the scroll area does.
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(thumbnails_);
    layout->addWidget(scroll_, 1);
    UpdateCanvas();
}

PagePreview::~PagePreview() = default;

void PagePreview::SetPageStore(const PageStore* store) {
    store_ = store;
    page_ = PageCount() > 0 ? 1 : 0;
    FillThumbnails();
    FitZoom();
    UpdateCanvas();
    emit PageChanged(page_, PageCount());
}

void PagePreview::RefreshPages() {
    // With page 5 shown and 3 pages left the view moves to page 3; with none left it moves to 0,
    // and the next line brings it back to 1 once pages exist.
    if (page_ > PageCount()) page_ = PageCount();
    if (page_ == 0 && PageCount() > 0) page_ = 1;
    FillThumbnails();
    FitZoom();
    UpdateCanvas();
    emit PageChanged(page_, PageCount());
}

int PagePreview::PageCount() const { return store_ != nullptr ? store_->PageCount() : 0; }

bool PagePreview::SetPageNumber(int page) {
    if (page < 1 || page > PageCount()) return false;
    // This also ends the round trip with the list: setCurrentRow below fires currentRowChanged,
    // which calls back with the page already set.
    if (page == page_) return true;
    page_ = page;
    // Pages may differ in size, so a fitted zoom is worked out again for the new page before the
    // canvas is resized.
    FitZoom();
    UpdateCanvas();
    scroll_->horizontalScrollBar()->setValue(0);
    scroll_->verticalScrollBar()->setValue(0);
    if (thumbnails_->currentRow() != page_ - 1) thumbnails_->setCurrentRow(page_ - 1);
    thumbnails_->viewport()->update();
    emit PageChanged(page_, PageCount());
    return true;
}

bool PagePreview::SetZoom(int percent) {
    // A step counts from the present zoom, fitted or not: 98 goes to 108, while 11 less 10 is
    // refused and leaves the mode as it was.
    if (percent < kMinZoom || percent > kMaxZoom) return false;
    mode_ = ZoomMode::Percent;
    ApplyZoom(percent);
    return true;
}

void PagePreview::ZoomToWidth() {
    mode_ = ZoomMode::PageWidth;
    FitZoom();
}

void PagePreview::ZoomToPage() {
    mode_ = ZoomMode::WholePage;
    FitZoom();
}

void PagePreview::ApplyZoom(int percent) {
    const bool changed = percent != zoom_;
    zoom_ = percent;
    // The canvas is resized even at an unchanged percentage, because the page may have another
    // size.
    UpdateCanvas();
    if (changed) emit ZoomChanged(zoom_);
}

QSizeF PagePreview::CurrentPageMm() const {
    if (page_ >= 1 && page_ <= PageCount()) return store_->PageAt(page_ - 1).SizeMm();
    // With no page, A4 stands in, so the fit never divides by a missing size.
    return PaperSizeMm(PaperSize::A4, PageOrientation::Portrait);
}

void PagePreview::FitZoom() {
    if (mode_ == ZoomMode::Percent) return;
    const QSizeF mm = CurrentPageMm();
    const double pxPerMmAt100 = logicalDpiX() / 25.4;
    // This is the viewport's size without scroll bars, less the same margins UpdateCanvas adds. At
    // 96 dpi A4 is 793.7 pixels wide at 100 percent, so a viewport 824 wide leaves 800 and gives
    // 100.
    const QSize room = scroll_->maximumViewportSize() - QSize(2 * kPageMargin + 4, 2 * kPageMargin + 4);
    double percent = room.width() / (mm.width() * pxPerMmAt100) * 100.0;
    if (mode_ == ZoomMode::WholePage) {
        const double heightFit = room.height() / (mm.height() * logicalDpiY() / 25.4) * 100.0;
        percent = std::min(percent, heightFit);
    } else if (mm.height() * pxPerMmAt100 * percent / 100.0 > room.height()) {
        // The vertical scroll bar takes part of the width.
        percent = (room.width() - scroll_->verticalScrollBar()->sizeHint().width()) / (mm.width() * pxPerMmAt100) *
                  100.0;
    }
    // The cast cuts the fraction off, so rounding cannot make the page wider than the room.
    ApplyZoom(std::clamp(static_cast<int>(percent), kMinZoom, kMaxZoom));
}

double PagePreview::PixelsPerMm() const { return logicalDpiX() / 25.4 * zoom_ / 100.0; }

void PagePreview::UpdateCanvas() {
    const QSizeF mm = CurrentPageMm();
    const double px = PixelsPerMm();
    canvas_->resize(static_cast<int>(mm.width() * px) + 2 * kPageMargin + 4,
                    static_cast<int>(mm.height() * px) + 2 * kPageMargin + 4);
    canvas_->update();
}

void PagePreview::FillThumbnails() {
    // Blocked signals keep the rebuild from changing the page through currentRowChanged.
    thumbnails_->blockSignals(true);
    thumbnails_->clear();
    for (int i = 0; i < PageCount(); ++i) {
        const Page& page = store_->PageAt(i);
        // The resolution is chosen to make every image 90 pixels wide: A4 portrait gets about 10.9
        // dpi and comes out 90 by 127.
        const QImage image = RenderPageImage(page, kThumbWidth * 25.4 / page.SizeMm().width());
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)),
                                         QString(caption_).replace(QLatin1Char('#'), QString::number(i + 1)));
        thumbnails_->addItem(item);
    }
    if (page_ > 0) thumbnails_->setCurrentRow(page_ - 1);
    thumbnails_->blockSignals(false);
}

void PagePreview::SetThumbnailsVisible(bool visible) { thumbnails_->setVisible(visible); }
// isHidden tells the explicit setting, so this is right even before the preview itself is shown.
bool PagePreview::ThumbnailsVisible() const { return !thumbnails_->isHidden(); }

void PagePreview::SetThumbnailCaption(const QString& pattern) {
    caption_ = pattern;
    FillThumbnails();
}

void PagePreview::SetActiveFrameColor(const QColor& color) {
    activeFrame_ = color;
    // A repaint is enough, as the delegate asks for the colour each time it draws.
    thumbnails_->viewport()->update();
}

QColor PagePreview::ThumbnailFrameColor(int page) const {
    return page == page_ ? activeFrame_ : QColor(Qt::lightGray);
}

void PagePreview::PageMousePress(const QPointF& pos, Qt::MouseButton button) {
    if (OnPageMouseDown) {
        const PagePrimitive* hit = nullptr;
        // Dividing by pixels per millimetre gives paper coordinates. The handler is called even
        // when nothing is hit or no page is shown, with a null primitive.
        if (page_ >= 1) hit = store_->PageAt(page_ - 1).HitTest(pos / PixelsPerMm());
        OnPageMouseDown(page_, hit, button);
        return;
    }
    if (button == Qt::LeftButton)
        ZoomIn();
    else
        ZoomOut();
}

void PagePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitZoom();
}

bool PagePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta == 0) return false;
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (delta > 0)
                ZoomIn();
            else
                ZoomOut();
            return true;
        }
        QScrollBar* bar = scroll_->verticalScrollBar();
        // A page that fits has equal minimum and maximum, so each wheel step turns the page.
        if (delta < 0 && bar->value() >= bar->maximum() && page_ < PageCount()) {
            NextPage();
            return true;
        }
        if (delta > 0 && bar->value() <= bar->minimum() && page_ > 1) {
            PreviousPage();
            // SetPageNumber has scrolled to the top; going on to the bottom lets the reader
            // continue upwards from where the last page began.
            bar->setValue(bar->maximum());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kx::reports
