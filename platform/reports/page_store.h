#pragma once
// The page store that every report output fills (banded lists, template
// reports, drawn pages) and every preview, printer and PDF file reads.
//
// Design notes:
//   1. A page has a paper size (A4, A5, A6) and an orientation and holds
//      primitives in drawing order. Every position and extent is in
//      millimetres from the paper's top-left corner; X grows to the right,
//      Y downwards. The store never scales: the renderer maps millimetres to
//      whatever device it paints on.
//   2. Every primitive keeps the object name and tag of the control that
//      made it, so a prepared page can be clicked (HitTest) and the control
//      behind it found and edited.
//   3. A text is anchored at the top of its line. A left-aligned text starts
//      at X, a centred one is centred on X (shifted left by half its measured
//      width), a right-aligned one ends at X (shifted left by its full
//      width). A rotated text is turned 90° counter-clockwise about its
//      anchor: it reads from bottom to top, and its line height lies to the
//      right of X. With a box width the text lies in a box of that width,
//      placed by the same anchor rule, and is aligned inside it, clipped to
//      it or wrapped into it.
//   4. Fonts are named as the documents name them ("Arial", "Wingdings");
//      font_map.h turns them into the fonts this system has when drawing.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <deque>
#include <vector>

namespace kx::reports {

enum class PaperSize { A4, A5, A6 };
enum class PageOrientation { Portrait, Landscape };

// Width and height of the paper in millimetres, in that orientation.
QSizeF PaperSizeMm(PaperSize size, PageOrientation orientation);
// "A4", "A5", "A6".
QString PaperSizeName(PaperSize size);

struct PageFont {
    QString name = QStringLiteral("Arial");
    double sizePt = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
};

enum class PenStyle { Solid, Dot, Dash, None };

struct PagePen {
    double widthMm = 0.2;
    QColor color = Qt::black;
    PenStyle style = PenStyle::Solid;
};

struct PageBrush {
    QColor color = Qt::white;
    bool filled = false;  // false: shapes are outlined only
};

enum class PrimitiveKind { Text, Line, Rectangle, RoundedRectangle, Ellipse, Image, CheckBox, Barcode };
enum class TextAnchor { Left, Centre, Right };
// How a text with a box width treats a line longer than the box.
enum class TextOverflow { Overflow, Clip, Wrap };

struct PagePrimitive {
    PrimitiveKind kind = PrimitiveKind::Text;
    QString objectName;
    QString tag;

    // Text: the anchor point and, when boxWidth > 0, the box width and
    // height (0: as high as the text needs). Line: from (x, y) to (x2, y2).
    // Shapes, images, check boxes and barcodes: the box (x, y, width,
    // height).
    double x = 0, y = 0;
    double width = 0, height = 0;
    double x2 = 0, y2 = 0;

    QString text;  // text, or the barcode's coded text
    PageFont font;
    TextAnchor anchor = TextAnchor::Left;
    bool rotated = false;
    TextOverflow overflow = TextOverflow::Overflow;

    PagePen pen;
    PageBrush brush;
    double cornerMm = 0;  // rounded rectangle: width and height of the corner ellipses
    QImage image;
    bool checked = false;      // check box
    bool showBarcodeText = true;  // barcode: the coded text under the bars
};

class Page {
public:
    Page(PaperSize size = PaperSize::A4, PageOrientation orientation = PageOrientation::Portrait)
        : size_(size), orientation_(orientation) {}

    PaperSize Size() const { return size_; }
    PageOrientation Orientation() const { return orientation_; }
    QSizeF SizeMm() const { return PaperSizeMm(size_, orientation_); }

    const std::vector<PagePrimitive>& Primitives() const { return primitives_; }
    // For editing prepared pages (a check box clicked, a text corrected).
    std::vector<PagePrimitive>& MutablePrimitives() { return primitives_; }
    // Appends a primitive as it is; returns it.
    PagePrimitive& Add(PagePrimitive primitive);

    // ---- the drawing calls of the report outputs (millimetres) ------------
    PagePrimitive& AddText(double x, double y, const QString& text, const PageFont& font,
                           TextAnchor anchor = TextAnchor::Left, bool rotated = false);
    // A text in a box of the given width (and height; 0: as the text needs),
    // placed by the anchor and aligned inside it.
    PagePrimitive& AddTextBox(double x, double y, double width, double height, const QString& text,
                              const PageFont& font, TextAnchor anchor, TextOverflow overflow);
    PagePrimitive& AddLine(double x1, double y1, double x2, double y2, const PagePen& pen = {});
    PagePrimitive& AddRectangle(const QRectF& box, const PagePen& pen = {}, const PageBrush& brush = {});
    PagePrimitive& AddRoundedRectangle(const QRectF& box, double cornerMm, const PagePen& pen = {},
                                       const PageBrush& brush = {});
    PagePrimitive& AddEllipse(const QRectF& box, const PagePen& pen = {}, const PageBrush& brush = {});
    // The image is scaled into the box.
    PagePrimitive& AddImage(const QRectF& box, const QImage& image);
    PagePrimitive& AddCheckBox(const QRectF& box, bool checked, const PagePen& pen = {});
    // A Code 128 barcode of the text, filling the box (the text under the
    // bars when showText).
    PagePrimitive& AddBarcode(const QRectF& box, const QString& text, bool showText = true,
                              const PageFont& font = {});

    // The topmost primitive whose area holds the point (millimetres), or
    // nullptr. Texts count with their drawn extent.
    const PagePrimitive* HitTest(const QPointF& pointMm) const;

private:
    PaperSize size_;
    PageOrientation orientation_;
    std::vector<PagePrimitive> primitives_;
};

// The document information a PDF carries.
struct DocumentInfo {
    QString title;
    QString creator;
    QString author;
    QString subject;
};

class PageStore {
public:
    DocumentInfo& Info() { return info_; }
    const DocumentInfo& Info() const { return info_; }

    int PageCount() const { return static_cast<int>(pages_.size()); }
    // REQUIRES: 0 <= index < PageCount().
    Page& PageAt(int index) { return pages_.at(static_cast<size_t>(index)); }
    const Page& PageAt(int index) const { return pages_.at(static_cast<size_t>(index)); }
    // Appends an empty page and returns it.
    Page& AddPage(PaperSize size = PaperSize::A4, PageOrientation orientation = PageOrientation::Portrait);
    void Clear() { pages_.clear(); }

private:
    DocumentInfo info_;
    std::deque<Page> pages_;  // a deque: AddPage keeps earlier pages in place
};

// The extent a primitive covers on its page (millimetres): for texts the
// drawn box after anchoring and rotation.
QRectF PrimitiveBounds(const PagePrimitive& primitive);

}  // namespace kx::reports
