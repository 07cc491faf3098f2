#pragma once
// The page decoration that the document variables switch on, drawn on each
// page after its text (the letter editor, the template form editor and the
// PDF export of letters).
//
// Positions are in cm from the page's top-left corner; a length of c cm
// becomes round(c x 566.929) twips, then MulDiv(twips, dpi, 1440) device
// units. In this order:
//   1. "HG" file;x;y;w;h (1/10 mm): a picture (BMP, JPEG, PNG; a metafile is
//      not drawn) stretched into its rectangle. The file lies in the folder
//      of the document's file; a name with a folder above it (".."), an
//      absolute path or a drive is not drawn.
//   2. "RM" d (1/10 mm): a black frame d from each page edge, pen dpi/60;
//      when "RM" is empty, "RM4" left;top;right;bottom (all above 0) draws
//      the frame with its own distances.
//   3. "FLZMK" a;b (cm; 10.5 and 21 for a missing or unreadable part): fold
//      marks at a and b and the punch mark at 14.85 cm, thinnest pen.
//   4. On the screen only (never on paper or in a PDF): "ADF" x;y (cm;
//      defaults 2 and 4.5) a yellow 8.5 x 4.5 cm address-field marker on the
//      first page; "Vorschrift" as green text 0.5 cm above the foot; the
//      letter editor's help text on an empty document; the template form
//      editor's print area with the printer's name.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <vector>

#include "platform/wordproc/wp_layout.h"

class QPainter;

namespace kx {

class TWPDocument;

// One thing the painter draws, in device units.
struct TWatermarkItem {
    enum Kind { Picture, Rect, Line, Text } kind = Rect;
    QRect rect;           // Picture, Rect; Text: the top-left corner
    QPoint from, to;      // Line
    QColor color = Qt::black;
    Qt::PenStyle penStyle = Qt::SolidLine;
    int penWidth = 0;     // 0: the thinnest
    QString text;
    int fontHeight = 0;   // Text: pixel height of the Arial font
    QColor background;    // Text: invalid for none
    QImage picture;
};

// The print area of the template form editor: the current printer's
// unprintable strips in cm and its name.
struct WatermarkPrintArea {
    double left = 0, top = 0, right = 0, bottom = 0;
    QString printerName;
};

struct WatermarkOptions {
    enum class Editor { None, Letter, Form } editor = Editor::None;
    QString documentFile;      // the document's file; empty when it has none
    bool documentEmpty = false;  // the letter editor's document has no text
    WatermarkPrintArea printArea;  // the form editor's
};

// round(cm x 566.929) twips at the resolution, rounded as MulDiv does.
int WatermarkCmToDevice(double cm, int dpi);

// What the page gets, in drawing order. pageNumber counts from 1.
std::vector<TWatermarkItem> WatermarkItems(const TWPDocument& doc, const WatermarkOptions& options,
                                           const QRectF& pageRect, int dpi, TWPPaintTarget target, int pageNumber);
void PaintWatermarkItems(QPainter& painter, const std::vector<TWatermarkItem>& items);

// The layout callbacks of a letter or form: the program's text objects
// (TextObjectDisplayText) and the watermark. The document must outlive them.
TWPLayoutCallbacks LetterLayoutCallbacks(const TWPDocument& doc, const WatermarkOptions& options);

}  // namespace kx
