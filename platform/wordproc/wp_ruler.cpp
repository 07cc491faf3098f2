/*
 * Computes page and indent positions in twips from the left paper edge and paints them as a ruler
 * in the editor's pixels. WPRulerMarks needs only a document and a paragraph, while the widget
 * supplies both from its editor. Marks are recomputed at each paint and not stored, so a change of
 * paragraph, zoom or scroll position shows only after a repaint.
 */
#include "platform/wordproc/wp_ruler.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>

#include "platform/wordproc/wp_editor.h"

namespace kx {

namespace {

constexpr int kAttrIndentRight = 18, kAttrIndentFirst = 19;
constexpr double kTwipsPerCm = 1440.0 / 2.54;

int ParagraphValue(const TWPParagraph& p, int attribute) {
    int v = 0;
    return p.attrs.Get(attribute, v) ? v : 0;
}

// A small triangle pointing down (at the top edge) or up (at the bottom).
void Marker(QPainter& painter, double x, double y, bool pointsDown) {
    // The sign of h turns the tip down or up, while y stays the flat edge on the band's border.
    const double h = pointsDown ? 5 : -5;
    QPainterPath path;
    path.moveTo(x, y + h);
    path.lineTo(x - 4, y);
    path.lineTo(x + 4, y);
    path.closeSubpath();
    painter.fillPath(path, QColor(70, 70, 70));
}

}  // namespace

TWPRulerMarks WPRulerMarks(const TWPDocument& doc, const TWPParagraph* paragraph) {
    const TWPPageFormat& f = doc.pageFormat;
    TWPRulerMarks m;
    // Taking the longer side gives the landscape width whichever way round the two sizes are
    // stored.
    m.paperWidth = f.landscape ? std::max(f.paperw, f.paperh) : f.paperw;
    m.textLeft = f.margl;
    m.textRight = m.paperWidth - f.margr;
    // Without a paragraph the indents are 0 and the markers sit on the text edges.
    const double left = paragraph ? ParagraphValue(*paragraph, WPAT_IndentLeft) : 0;
    const double first = paragraph ? ParagraphValue(*paragraph, kAttrIndentFirst) : 0;
    const double right = paragraph ? ParagraphValue(*paragraph, kAttrIndentRight) : 0;
    m.indentLeft = m.textLeft + left;
    // The first-line indent is relative to the left one: left 720 and first -360 give a hanging
    // indent 360 twips inside the text edge.
    m.indentFirst = m.textLeft + left + first;
    m.indentRight = m.textRight - right;
    return m;
}

TWPRuler::TWPRuler(TWPEditor* editor) : QWidget(editor), editor_(editor) {
    setAutoFillBackground(false);
    setToolTip(QStringLiteral("Lineal: Seitenränder und Einzüge des aktuellen Absatzes"));
}

TWPRulerMarks TWPRuler::Marks() const {
    return WPRulerMarks(*editor_->Document(), editor_->CurrentParagraph());
}

QSize TWPRuler::sizeHint() const { return {200, fontMetrics().height() + 10}; }

void TWPRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const TWPRulerMarks m = Marks();
    // The text column starts where the view's text starts.
    const double scale = logicalDpiX() / 1440.0 * editor_->Zoom() / 100.0;
    const double origin = editor_->document()->documentMargin() - editor_->horizontalScrollBar()->value();
    // At 96 dpi and 100 % zoom, 1440 twips become 96 pixels, so a 1440-twip margin starts 96
    // pixels left of origin.
    const auto x = [&](double twips) { return origin + (twips - m.textLeft) * scale; };
    const QRectF band(x(0), 2, m.paperWidth * scale, height() - 4);
    painter.fillRect(band, QColor(200, 200, 200));
    painter.fillRect(QRectF(x(m.textLeft), band.top(), (m.textRight - m.textLeft) * scale, band.height()), Qt::white);
    painter.setPen(QColor(90, 90, 90));
    QFont small = font();
    // A font set in pixels reports a point size of -1, and the lower bound keeps the size valid.
    small.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.75));
    painter.setFont(small);
    // A mark each centimetre from the text's left edge, numbered every one.
    for (int cm = -static_cast<int>(m.textLeft / kTwipsPerCm); cm * kTwipsPerCm <= m.paperWidth - m.textLeft; ++cm) {
        const double px = x(m.textLeft + cm * kTwipsPerCm);
        // Numbers count outwards on both sides of the text edge, which itself gets none. A
        // 1440-twip margin is 2.54 cm, so counting starts at -2.
        if (cm == 0) continue;
        painter.drawText(QRectF(px - 10, band.top(), 20, band.height()), Qt::AlignCenter,
                         QString::number(std::abs(cm)));
    }
    Marker(painter, x(m.indentFirst), band.top(), true);
    Marker(painter, x(m.indentLeft), band.bottom(), false);
    Marker(painter, x(m.indentRight), band.bottom(), false);
}

}  // namespace kx
