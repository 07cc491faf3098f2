#pragma once
// The one renderer of the page store: the same QPainter code paints a page
// on the screen, into an image, on a printer and into a PDF file.
//
// The painter is set up so that one unit is 1/720 inch (font_map.h) with the
// origin at the paper's top-left corner; every primitive is drawn in those
// units, whatever the device's resolution.
#include <QImage>
#include <QRectF>
#include <QString>

#include "platform/reports/page_store.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace kx::reports {

// Paints the page into the target rectangle (the painter's coordinates), the
// paper's width mapped onto the rectangle's width. With paper, the page is
// first filled white.
void PaintPage(QPainter& painter, const Page& page, const QRectF& target, bool paper = true);

// The page as an image of the given resolution (dots per inch), on white.
QImage RenderPageImage(const Page& page, double dpi);

// A page range, 1-based and inclusive; 0 as `to` means the last page.
struct PageRange {
    int from = 1;
    int to = 0;
};

// Writes the pages of the range to a PDF file with the store's document
// information, each page in its own size and orientation. False with a
// message in error (German) when the file cannot be written; no partial file
// is left behind.
bool WritePdf(const PageStore& store, const QString& fileName, PageRange range = {}, QString* error = nullptr);

// Prints the pages of the range on the printer as one job (the printer's
// job name, copies and the like set by the caller). False when the printer
// could not be started.
bool PrintPages(QPrinter& printer, const PageStore& store, PageRange range = {});

}  // namespace kx::reports
