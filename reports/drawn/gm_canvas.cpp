/*
 * Turns drawing calls in centimetres into primitives in millimetres on the pages of a store that
 * the canvas refers to but does not own. Font, pen, brush, paper and orientation are state:
 * setters change it, and each drawing call passes on what it needs at that moment. Output goes to
 * the current page, counted from 1, which NewPage, SetCurrentPage and DeleteCurrentPage move.
 */
#include "reports/drawn/gm_canvas.h"

#include <QRectF>
#include <algorithm>

namespace kx {

using reports::Page;
using reports::PageBrush;
using reports::PageFont;
using reports::PagePen;

namespace {

constexpr double kMmPerCm = 10.0;

// Takes two opposite corners in any order: (5, 2) and (3, 4) cm give the box from 30 to 50 mm
// across and 20 to 40 mm down.
QRectF BoxMm(double x1, double y1, double x2, double y2) {
    return QRectF(QPointF(std::min(x1, x2) * kMmPerCm, std::min(y1, y2) * kMmPerCm),
                  QPointF(std::max(x1, x2) * kMmPerCm, std::max(y1, y2) * kMmPerCm));
}

}  // namespace

TQVGmCanvas::TQVGmCanvas(reports::PageStore& store) : store_(store) { Reset(); }

// Paper and orientation are set before AddPage, which uses them for the first page. Afterwards
// there is exactly one page, so current_ is valid again.
void TQVGmCanvas::Reset() {
    store_.Clear();
    paper_ = reports::PaperSize::A4;
    orientation_ = reports::PageOrientation::Portrait;
    store_.AddPage(paper_, orientation_);
    current_ = 1;
    SetTitle(QStringLiteral("Formular"));
    SetFont(QStringLiteral("Arial"), 10);
    SetPen(1);
    NoBrush();
}

void TQVGmCanvas::SetTitle(const QString& title) {
    title_ = title;
    store_.Info().title = title;
}

void TQVGmCanvas::SetPaper(reports::PaperSize paper) {
    paper_ = paper;
    // Only a page without primitives is replaced by one of the new size. A page already drawn on
    // keeps its format, and the new one takes effect with the next NewPage.
    if (CurrentPageEmpty()) Current() = Page(paper_, orientation_);
}

void TQVGmCanvas::SetOrientation(reports::PageOrientation orientation) {
    orientation_ = orientation;
    if (CurrentPageEmpty()) Current() = Page(paper_, orientation_);
}

void TQVGmCanvas::NewPage() {
    store_.AddPage(paper_, orientation_);
    // The page is appended at the end and becomes current, even when an earlier page was selected.
    current_ = store_.PageCount();
}

void TQVGmCanvas::DeleteCurrentPage() {
    // The last remaining page stays, since the drawing calls need a current page.
    if (store_.PageCount() < 2) return;
    // The store only appends: it is built again without the page.
    std::vector<Page> kept;
    for (int i = 0; i < store_.PageCount(); ++i)
        if (i + 1 != current_) kept.push_back(store_.PageAt(i));
    store_.Clear();
    // The assignment overwrites the blank page just added with the kept one, primitives included.
    for (const Page& page : kept) store_.AddPage(page.Size(), page.Orientation()) = page;
    // The page before becomes current: deleting 2 of 3 selects 1; deleting 1 selects the former
    // page 2, now page 1.
    current_ = std::max(1, current_ - 1);
}

bool TQVGmCanvas::SetCurrentPage(int page) {
    if (page < 1 || page > store_.PageCount()) return false;
    current_ = page;
    return true;
}

bool TQVGmCanvas::CurrentPageEmpty() const {
    return store_.PageAt(current_ - 1).Primitives().empty();
}

void TQVGmCanvas::SetFont(const QString& name, double sizePt, bool bold, const QColor& color) {
    // Starts from a default font, so no attribute of the previous one carries over.
    font_ = PageFont();
    font_.name = name;
    font_.sizePt = sizePt;
    font_.bold = bold;
    font_.color = color;
}

// Width 0 or less gives a hairline of 0.1 mm, 1 gives 0.2 mm, 3 gives 0.6 mm.
double TQVGmCanvas::PenWidthMm(int width) { return width <= 0 ? 0.1 : 0.2 * width; }

void TQVGmCanvas::SetPen(int width, reports::PenStyle style, const QColor& color) {
    penWidth_ = width;
    pen_.widthMm = PenWidthMm(width);
    pen_.style = style;
    pen_.color = color;
}

// Keeps the pen's style and colour, unlike SetPen.
void TQVGmCanvas::SetPenWidth(int width) {
    penWidth_ = width;
    pen_.widthMm = PenWidthMm(width);
}

void TQVGmCanvas::SetBrush(const QColor& color) {
    brush_.color = color;
    brush_.filled = true;
}

void TQVGmCanvas::NoBrush() {
    brush_.color = Qt::white;
    brush_.filled = false;
}

Page& TQVGmCanvas::Current() { return store_.PageAt(current_ - 1); }

void TQVGmCanvas::Line(double x1, double y1, double x2, double y2) {
    Current().AddLine(x1 * kMmPerCm, y1 * kMmPerCm, x2 * kMmPerCm, y2 * kMmPerCm, pen_);
}

void TQVGmCanvas::Rectangle(double x1, double y1, double x2, double y2) {
    Current().AddRectangle(BoxMm(x1, y1, x2, y2), pen_, brush_);
}

void TQVGmCanvas::RoundRectangle(double x1, double y1, double x2, double y2, double corner) {
    Current().AddRoundedRectangle(BoxMm(x1, y1, x2, y2), corner * kMmPerCm, pen_, brush_);
}

void TQVGmCanvas::Text(double x, double y, const QString& text, reports::TextAnchor anchor, bool rotated) {
    // Only the position is scaled; the font size stays in points.
    Current().AddText(x * kMmPerCm, y * kMmPerCm, text, font_, anchor, rotated);
}

void TQVGmCanvas::TextLeft(double x, double y, const QString& text) { Text(x, y, text, reports::TextAnchor::Left, false); }
void TQVGmCanvas::TextCentre(double x, double y, const QString& text) {
    Text(x, y, text, reports::TextAnchor::Centre, false);
}
void TQVGmCanvas::TextRight(double x, double y, const QString& text) { Text(x, y, text, reports::TextAnchor::Right, false); }
void TQVGmCanvas::TextRotated(double x, double y, const QString& text) {
    Text(x, y, text, reports::TextAnchor::Left, true);
}

}  // namespace kx
