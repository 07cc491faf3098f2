#pragma once
// Page layout of a word-processor document: the body broken into lines
// (QTextLayout) and pages, sections with their own page format, header and
// footer texts by range, tables, keep rules, numbering and pictures; then
// painting of a page on any device and the pages as a PDF file or a print
// job.
//
// Design notes
//  1. The layout works in twips (1/1440 inch) from the paper's top-left
//     corner. Fonts get their size as a pixel size in twips (points x 20),
//     so line breaking does not depend on any device; painting scales the
//     painter from twips to the device.
//  2. The document is only read. Merge fields show the value the merge-field
//     callback gives (else their own text); text objects "PAGE" and
//     "NUMPAGES" show the page number and count, other text objects what the
//     text-object callback gives.
//  3. A paragraph that starts another section, or has the new-page flag,
//     starts a new page. A section's page format is the document's with the
//     groups the section overrides.
//  4. One header and one footer per page, chosen by range: the first and
//     last page ranges before odd and even pages, those before the "not on"
//     ranges, those before all pages; texts of the page's own section before
//     texts without a section.
//  5. Keep rules: "keep together" (ParKeep) moves a paragraph that would be
//     split to the next page when it fits there; "keep with next" (ParKeepN)
//     moves it with the first lines of the following paragraph; a split
//     paragraph leaves at least two lines on each page (widows and orphans).
//     Table rows are never split; rows of the table's title (in a header
//     group, or made of header cells) repeat on each page the table runs on.
//  6. Row heights: BoxHeight on a row fixes its height (content is clipped),
//     BoxMinHeight makes it at least that high. Column widths come from
//     COLWIDTH (twips) or COLWIDTH_PC (hundredths of a percent of the table),
//     the rest is shared evenly.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QPainter;

namespace kx {

enum class TWPPaintTarget { Screen, Printer, Pdf, Image };

struct TWPLayoutCallbacks {
    // The value of a merge field; false keeps the field's own text.
    std::function<bool(const QString& name, QString& value)> mergeFieldValue;
    // The display text of a text object other than PAGE and NUMPAGES; false
    // shows nothing.
    std::function<bool(const TWPTextObject& object, int page, int pageCount, QString& text)> textObjectText;
    // Called after a page was painted, with the painter in device
    // coordinates, the page's rectangle on the device, the device's
    // resolution (dots per inch), the target and the page number (from 1).
    std::function<void(QPainter& painter, const QRectF& pageRect, int resolution, TWPPaintTarget target,
                       int pageNumber)>
        paintPage;
};

struct TWPLayoutItem {
    enum Kind { Text, Line, Rect, Image } kind = Text;
    QRectF rect;          // twips; a line runs from the top-left to the bottom-right corner
    double baseline = 0;  // texts: baseline y; rect.x is the start
    QString text;
    QFont font;  // pixel size in twips
    QColor color = Qt::black;
    QColor fill;  // Rect: invalid for none
    double penWidth = 0;  // Line, Rect: twips, 0 for none
    QImage image;
};

struct TWPLayoutPage {
    int number = 1;
    int section = 0;
    double paperWidth = 11906, paperHeight = 16838;  // twips
    bool landscape = false;
    QRectF body;  // twips
    std::vector<TWPLayoutItem> items;
    // The page's text in reading order, lines joined with "\n".
    QString Text() const;
};

class TWPLayout {
public:
    explicit TWPLayout(const TWPDocument& doc, TWPLayoutCallbacks callbacks = {});

    TWPLayoutCallbacks& Callbacks() { return callbacks_; }
    // Lays the document out again (after it changed or the callbacks did).
    void Run();

    int PageCount() const { return static_cast<int>(pages_.size()); }
    // REQUIRES: 0 <= index < PageCount().
    const TWPLayoutPage& Page(int index) const { return pages_.at(static_cast<size_t>(index)); }

    // Paints the page into the target rectangle (painter coordinates); the
    // paper's width is mapped onto the rectangle's width.
    void PaintPage(QPainter& painter, int index, const QRectF& target, int resolution,
                   TWPPaintTarget paintTarget, bool paper = true);

private:
    const TWPDocument& doc_;
    TWPLayoutCallbacks callbacks_;
    std::vector<TWPLayoutPage> pages_;
};

// The effective page format of a section (0: the document's).
TWPPageFormat WPSectionPageFormat(const TWPDocument& doc, int section);

// Writes the pages (indexes from 0; empty: all) of one or more layouts as one
// PDF file through QPdfWriter, each page in its own size. False with a
// German message when the file cannot be written; nothing half-written is
// left behind.
struct TWPPageSelection {
    TWPLayout* layout = nullptr;
    std::vector<int> pages;  // empty: all pages
};
bool WPWritePdf(const std::vector<TWPPageSelection>& documents, const QString& fileName, const QString& title,
                QString* error = nullptr);
// Prints the pages of one or more layouts as one job on the program's
// current printer (reports::Printing()). False with a German message when
// there is nothing to print or the job failed.
bool WPPrint(const std::vector<TWPPageSelection>& documents, const QString& jobName, QString* error = nullptr);
// The same job into a PDF file of the print run's choosing (empty: as
// WPPrint); no printer is needed for a file.
bool WPPrintTo(const std::vector<TWPPageSelection>& documents, const QString& jobName, const QString& outputFile,
               QString* error = nullptr);

}  // namespace kx
