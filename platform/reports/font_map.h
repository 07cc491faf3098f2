#pragma once
// Fonts as the documents name them, turned into the fonts this system has,
// and the measuring of texts in millimetres.
//
//   "Arial"           -> Liberation Sans
//   "Times New Roman" -> Liberation Serif
//   "Courier New"     -> Liberation Mono
//   "Wingdings"       -> DejaVu Sans, with its check-box characters turned
//                        into their Unicode forms: 253 (0xFD) -> ☒ (U+2612),
//                        168 (0xA8) -> ☐ (U+2610)
// Names compare without regard to case; any other name stays as it is.
//
// Texts are laid out in a device-independent unit of 1/720 inch (a tenth of
// a point), so a font of 10 pt is 100 units high on every device, and a
// measured width is the same on the screen, in an image and in a PDF file.
// Hinting is off for the same reason.
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "platform/reports/page_store.h"

namespace kx::reports {

// Layout units (1/720 inch) per millimetre.
inline constexpr double kUnitsPerMm = 720.0 / 25.4;

QString MapFontName(const QString& name);
// The text to draw for a text in the named font (the symbol fonts' check
// boxes as Unicode characters); other fonts keep the text.
QString MapFontText(const QString& fontName, const QString& text);
// The font to draw with, sized in layout units.
QFont ResolveFont(const PageFont& font);

// The advance width of one line of text, and a line's height, in mm.
double TextWidthMm(const QString& text, const PageFont& font);
double LineHeightMm(const PageFont& font);

// A text primitive laid out before rotation, in millimetres relative to its
// anchor point (the top of the first line at y = 0).
struct TextLine {
    QPointF baseline;  // start of the line's baseline
    QString text;
};
struct TextLayoutMm {
    QRectF box;                // the box the text occupies (or is clipped to)
    std::vector<TextLine> lines;
    bool clip = false;
};
TextLayoutMm LayoutText(const PagePrimitive& text);

}  // namespace kx::reports
