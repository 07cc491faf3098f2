/*
 * Builds the pages of a report as ordered lists of primitives in millimetres and answers which
 * primitive lies under a point. The Add methods fill in one primitive and pass it to Page::Add,
 * which appends it, so the order of the calls is the order of painting. HitTest walks that list
 * backwards with PrimitiveBounds, which places text just as the renderer does.
 */
#include "platform/reports/page_store.h"

#include <QTransform>
#include <utility>

#include "platform/reports/font_map.h"

namespace kx::reports {

QSizeF PaperSizeMm(PaperSize size, PageOrientation orientation) {
    QSizeF mm;
    switch (size) {
    case PaperSize::A4: mm = QSizeF(210, 297); break;
    case PaperSize::A5: mm = QSizeF(148, 210); break;
    case PaperSize::A6: mm = QSizeF(105, 148); break;
    }
    // The table holds portrait sizes; landscape swaps them, so A4 becomes 297 by 210.
    return orientation == PageOrientation::Landscape ? mm.transposed() : mm;
}

QString PaperSizeName(PaperSize size) {
    switch (size) {
    case PaperSize::A4: return QStringLiteral("A4");
    case PaperSize::A5: return QStringLiteral("A5");
    case PaperSize::A6: return QStringLiteral("A6");
    }
    return QString();
}

PagePrimitive& Page::Add(PagePrimitive primitive) {
    primitives_.push_back(std::move(primitive));
    // The reference is to the stored primitive, so a caller can still set fields such as those
    // without a parameter here.
    return primitives_.back();
}

PagePrimitive& Page::AddText(double x, double y, const QString& text, const PageFont& font, TextAnchor anchor,
                             bool rotated) {
    PagePrimitive p;
    p.kind = PrimitiveKind::Text;
    p.x = x;
    p.y = y;
    p.text = text;
    p.font = font;
    p.anchor = anchor;
    p.rotated = rotated;
    return Add(std::move(p));
}

PagePrimitive& Page::AddTextBox(double x, double y, double width, double height, const QString& text,
                                const PageFont& font, TextAnchor anchor, TextOverflow overflow) {
    // The primitive is already on the page at this point; the box fields are filled in through the
    // reference.
    PagePrimitive& p = AddText(x, y, text, font, anchor, false);
    p.width = width;
    p.height = height;
    p.overflow = overflow;
    return p;
}

PagePrimitive& Page::AddLine(double x1, double y1, double x2, double y2, const PagePen& pen) {
    PagePrimitive p;
    p.kind = PrimitiveKind::Line;
    p.x = x1;
    p.y = y1;
    p.x2 = x2;
    p.y2 = y2;
    p.pen = pen;
    return Add(std::move(p));
}

namespace {
PagePrimitive BoxPrimitive(PrimitiveKind kind, const QRectF& box) {
    PagePrimitive p;
    p.kind = kind;
    // A box drawn from right to left or upwards gets positive sizes: x 50, y 40, width -20, height
    // -10 becomes x 30, y 30, width 20, height 10.
    const QRectF r = box.normalized();
    p.x = r.x();
    p.y = r.y();
    p.width = r.width();
    p.height = r.height();
    return p;
}
}  // namespace

PagePrimitive& Page::AddRectangle(const QRectF& box, const PagePen& pen, const PageBrush& brush) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::Rectangle, box);
    p.pen = pen;
    p.brush = brush;
    return Add(std::move(p));
}

PagePrimitive& Page::AddRoundedRectangle(const QRectF& box, double cornerMm, const PagePen& pen,
                                         const PageBrush& brush) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::RoundedRectangle, box);
    p.cornerMm = cornerMm;
    p.pen = pen;
    p.brush = brush;
    return Add(std::move(p));
}

PagePrimitive& Page::AddEllipse(const QRectF& box, const PagePen& pen, const PageBrush& brush) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::Ellipse, box);
    p.pen = pen;
    p.brush = brush;
    return Add(std::move(p));
}

PagePrimitive& Page::AddImage(const QRectF& box, const QImage& image) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::Image, box);
    p.image = image;
    return Add(std::move(p));
}

PagePrimitive& Page::AddCheckBox(const QRectF& box, bool checked, const PagePen& pen) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::CheckBox, box);
    p.checked = checked;
    p.pen = pen;
    return Add(std::move(p));
}

PagePrimitive& Page::AddBarcode(const QRectF& box, const QString& text, bool showText, const PageFont& font) {
    PagePrimitive p = BoxPrimitive(PrimitiveKind::Barcode, box);
    p.text = text;
    p.showBarcodeText = showText;
    p.font = font;
    return Add(std::move(p));
}

QRectF PrimitiveBounds(const PagePrimitive& p) {
    switch (p.kind) {
    case PrimitiveKind::Text: {
        // The text's own width and height are not enough, as its extent depends on font and
        // anchor, so the layout is asked.
        const QRectF local = LayoutText(p).box;
        QTransform t;
        t.translate(p.x, p.y);
        // Move and turn must match PaintText. A box 20 by 4 mm starting at an anchor at 50,100
        // covers x 50 to 54 and y 80 to 100 once rotated.
        if (p.rotated) t.rotate(-90);
        return t.mapRect(local);
    }
    case PrimitiveKind::Line:
        // Normalizing matters for lines drawn leftwards or upwards, which would otherwise have
        // negative sizes.
        return QRectF(QPointF(p.x, p.y), QPointF(p.x2, p.y2)).normalized();
    default:
        return QRectF(p.x, p.y, p.width, p.height);
    }
}

const PagePrimitive* Page::HitTest(const QPointF& pointMm) const {
    // The last primitive added is painted on top, so it is tried first.
    for (auto it = primitives_.rbegin(); it != primitives_.rend(); ++it) {
        // A line is hit within half a millimetre.
        const QRectF bounds = PrimitiveBounds(*it).adjusted(-0.5, -0.5, 0.5, 0.5);
        // The margin applies to all kinds. A level line needs it most: its bounds have no height,
        // and QRectF::contains refuses an empty rectangle. The pointer refers to the page's own
        // primitive and is not the caller's to delete.
        if (bounds.contains(pointMm)) return &*it;
    }
    return nullptr;
}

Page& PageStore::AddPage(PaperSize size, PageOrientation orientation) {
    // Pages keep the order in which they are added; the first has index 0 and is shown as page 1.
    pages_.emplace_back(size, orientation);
    return pages_.back();
}

}  // namespace kx::reports
