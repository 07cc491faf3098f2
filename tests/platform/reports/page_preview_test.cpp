// The preview widget over the page store: zoom and its limits, the fitted
// zooms, paging and its limits, thumbnails with the active page's frame,
// mouse buttons and the wheel.
#include <QApplication>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/reports/page_preview.h"
#include "platform/reports/page_store.h"

namespace kx::reports {
namespace {
namespace page_preview_test {

// Shows small page stores in a real preview widget, drives it through its own methods and through
// sent mouse and wheel events, and reads back zoom, page number, scroll bars and canvas size.
// Pages supplies most of the stores: each page carries one text at 20/20 mm named lbSeite, which
// the click test looks for. The fixture shows its widget before a test begins, since the fitted
// zooms and the scroll ranges depend on the size of the view.
PageStore Pages(int count, PaperSize size = PaperSize::A4) {
    PageStore store;
    for (int i = 1; i <= count; ++i) {
        Page& page = store.AddPage(size);
        page.AddText(20, 20, QStringLiteral("Seite %1").arg(i), PageFont{}).objectName = QStringLiteral("lbSeite");
    }
    return store;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        preview.resize(900, 700);
        preview.show();
        // Handles the events that showing the window has queued, so that the layout is done before
        // a test measures it.
        QApplication::processEvents();
    }
    // The widget inside the scroll area. The size checks take its width as the page at the current
    // zoom plus 24 pixels of margin.
    QWidget* Canvas() const { return preview.ScrollArea()->widget(); }
    PagePreview preview;
};

TEST_F(PreviewTest, ZoomStepsStayWithinTwoAndTwoThousandPercent) {
    PageStore store = Pages(1);
    preview.SetPageStore(&store);
    // A step that would leave the range is dropped, not cut to the limit: 1995 + 10 is 2005, so
    // the zoom stays at 1995, and 11 - 10 is 1, so it stays at 11. From 1990 and 12 the steps land
    // exactly on the limits 2000 and 2 and are accepted.
    struct Step {
        int start;
        bool in;
        int expected;
    } steps[] = {{100, true, 110}, {100, false, 90}, {1990, true, 2000}, {1995, true, 1995}, {2000, true, 2000},
                 {12, false, 2},   {5, false, 5},    {2, false, 2},      {11, false, 11}};
    for (const Step& s : steps) {
        ASSERT_TRUE(preview.SetZoom(s.start));
        if (s.in)
            preview.ZoomIn();
        else
            preview.ZoomOut();
        EXPECT_EQ(preview.Zoom(), s.expected) << s.start << (s.in ? " +10" : " -10");
    }
    ASSERT_TRUE(preview.SetZoom(50));
    for (const int refused : {1, 0, -10, 2001, 5000}) {
        EXPECT_FALSE(preview.SetZoom(refused));
        EXPECT_EQ(preview.Zoom(), 50);
    }
}

TEST_F(PreviewTest, HundredPercentIsThePapersRealSize) {
    PageStore store = Pages(1);
    preview.SetPageStore(&store);
    preview.Zoom100();
    EXPECT_EQ(preview.Zoom(), 100);
    // 210 mm at the screen's resolution, plus the margin around the page.
    const double expected = 210 / 25.4 * preview.logicalDpiX();
    EXPECT_NEAR(Canvas()->width(), expected + 24, 2);
}

TEST_F(PreviewTest, PageWidthAndWholePageFitTheViewAndFollowResizes) {
    PageStore store = Pages(1);
    preview.SetPageStore(&store);
    // The size the view has without scroll bars, so bars that come and go with the zoom do not
    // change the measure.
    const QSize view = preview.ScrollArea()->maximumViewportSize();

    preview.ZoomToWidth();
    EXPECT_EQ(preview.Mode(), PagePreview::ZoomMode::PageWidth);
    EXPECT_LE(Canvas()->width(), view.width());
    EXPECT_GT(Canvas()->width(), view.width() - 40);

    preview.ZoomToPage();
    EXPECT_LE(Canvas()->height(), view.height());
    EXPECT_LE(Canvas()->width(), view.width());
    const int wholePage = preview.Zoom();
    // Only the height grows. That is enough for a bigger zoom because a portrait A4 page in the
    // wide window is limited by its height.
    preview.resize(900, 1400);
    QApplication::processEvents();
    EXPECT_GT(preview.Zoom(), wholePage);  // the fit follows the bigger view

    preview.SetZoom(100);
    preview.resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(preview.Zoom(), 100);  // a zoom in percent stays
}

TEST_F(PreviewTest, PagingStaysWithinThePagesAndReturnsToTheTopLeft) {
    PageStore store = Pages(3);
    preview.SetPageStore(&store);
    // At 300 percent the page is larger than the view both ways, so the scroll bars can move. On a
    // page that fits they would stay at 0 and the return to the top left would prove nothing.
    preview.SetZoom(300);
    EXPECT_EQ(preview.PageNumber(), 1);
    EXPECT_FALSE(preview.PreviousPage());
    EXPECT_EQ(preview.PageNumber(), 1);
    preview.ScrollArea()->verticalScrollBar()->setValue(500);
    preview.ScrollArea()->horizontalScrollBar()->setValue(200);
    EXPECT_TRUE(preview.NextPage());
    EXPECT_EQ(preview.PageNumber(), 2);
    EXPECT_EQ(preview.ScrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(preview.ScrollArea()->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(preview.SetPageNumber(3));
    EXPECT_FALSE(preview.NextPage());
    EXPECT_FALSE(preview.SetPageNumber(0));
    EXPECT_FALSE(preview.SetPageNumber(4));
    EXPECT_EQ(preview.PageNumber(), 3);

    // Without a store the page number is 0, which no real page has, as pages count from 1.
    PagePreview empty;
    EXPECT_EQ(empty.PageNumber(), 0);
    EXPECT_FALSE(empty.NextPage());
}

TEST_F(PreviewTest, ThumbnailsNameEachPageAndFrameTheActiveOne) {
    PageStore store = Pages(3);
    preview.SetThumbnailCaption(QStringLiteral("Seite #"));
    preview.SetActiveFrameColor(Qt::red);
    preview.SetPageStore(&store);
    QListWidget* thumbs = preview.Thumbnails();
    ASSERT_EQ(thumbs->count(), 3);
    // Rows of the list count from 0 and pages from 1, so row 2 is page 3. The # in the caption is
    // replaced by the page number.
    EXPECT_EQ(thumbs->item(2)->text(), QStringLiteral("Seite 3"));
    EXPECT_EQ(preview.ThumbnailFrameColor(1), QColor(Qt::red));
    EXPECT_NE(preview.ThumbnailFrameColor(2), QColor(Qt::red));

    // A click on a thumbnail shows that page, and the frame moves with it.
    const QRect second = thumbs->visualItemRect(thumbs->item(1));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(preview.PageNumber(), 2);
    EXPECT_EQ(preview.ThumbnailFrameColor(2), QColor(Qt::red));
    EXPECT_NE(preview.ThumbnailFrameColor(1), QColor(Qt::red));
    preview.NextPage();
    EXPECT_EQ(thumbs->currentRow(), 2);

    preview.SetThumbnailsVisible(false);
    EXPECT_FALSE(preview.ThumbnailsVisible());
}

TEST_F(PreviewTest, MouseButtonsZoomAndAWrapperMayTakeTheClickWithThePrimitive) {
    PageStore store = Pages(1);
    preview.SetPageStore(&store);
    preview.SetZoom(100);
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(preview.Zoom(), 110);
    QTest::mouseClick(Canvas(), Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseClick(Canvas(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(preview.Zoom(), 90);

    QString clicked;
    // Once this handler is set, clicks reach it and the zoom stays at 90. The hit is null where
    // the page is empty, which is recorded as "-".
    preview.OnPageMouseDown = [&clicked](int page, const PagePrimitive* hit, Qt::MouseButton) {
        clicked = QStringLiteral("%1:%2").arg(page).arg(hit ? hit->objectName : QStringLiteral("-"));
    };
    // The text "Seite 1" at 20/20 mm: just inside it.
    const double px = preview.PixelsPerMm();
    // The added 10 is the page's offset inside the canvas in pixels; the rest turns 22 and 21.5 mm
    // into pixels at the current zoom.
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(10 + int(22 * px), 10 + int(21.5 * px)));
    EXPECT_EQ(clicked, QStringLiteral("1:lbSeite"));
    EXPECT_EQ(preview.Zoom(), 90);
    QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(10 + int(150 * px), 10 + int(150 * px)));
    EXPECT_EQ(clicked, QStringLiteral("1:-"));
}

void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF pos(20, 20);
    // Qt counts wheel angles in eighths of a degree, so 120 is one usual notch of 15 degrees, and
    // a negative value scrolls down. The pixel delta stays empty, so only the angle can be used.
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

TEST_F(PreviewTest, TheWheelScrollsTurnsPagesAtTheEndsAndZoomsWithCtrl) {
    PageStore store = Pages(2);
    preview.SetPageStore(&store);
    preview.SetZoom(100);
    QWidget* view = preview.ScrollArea()->viewport();
    QScrollBar* bar = preview.ScrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    Wheel(view, -120);
    EXPECT_GT(bar->value(), 0);  // scrolled down
    EXPECT_EQ(preview.PageNumber(), 1);
    // The first notch had room to scroll and stayed on page 1. From the end of the bar the same
    // notch turns the page and starts the new one at its top.
    bar->setValue(bar->maximum());
    Wheel(view, -120);
    EXPECT_EQ(preview.PageNumber(), 2);
    EXPECT_EQ(bar->value(), 0);
    Wheel(view, 120);
    EXPECT_EQ(preview.PageNumber(), 1);  // at the top: back to the previous page
    Wheel(view, -120, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 90);
    Wheel(view, 120, Qt::ControlModifier);
    Wheel(view, 120, Qt::ControlModifier);
    EXPECT_EQ(preview.Zoom(), 110);
}

TEST_F(PreviewTest, PagesOfOtherSizesAreShownInTheirOwnSize) {
    PageStore store;
    store.AddPage(PaperSize::A4);
    store.AddPage(PaperSize::A6, PageOrientation::Landscape);
    preview.SetPageStore(&store);
    preview.SetZoom(100);
    // Read before the page changes, because the canvas then takes the size of the A6 page.
    const int a4 = Canvas()->width();
    preview.NextPage();
    const double mm = 25.4 / preview.logicalDpiX();
    EXPECT_NEAR((Canvas()->width() - 24) * mm, 148, 1);
    EXPECT_NEAR((a4 - 24) * mm, 210, 1);
}

}  // namespace page_preview_test
}  // namespace
}  // namespace kx::reports
