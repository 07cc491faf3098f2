#pragma once
// TQVGmCanvas: the centimetre canvas every drawn form draws on. It writes
// into a page store (platform/reports/page_store.h), which the drawn-page
// preview shows, prints and copies.
//
// Design notes:
//   1. Positions are centimetres from the paper's top-left corner (the page
//      margins are 0); the store keeps millimetres.
//   2. The canvas keeps a current font, pen and brush; every line, rectangle
//      and text takes the values current at the time of the call. Reset
//      gives Arial 10 regular black, a thin solid black pen (width 1) and no
//      brush.
//   3. Pen widths are line-width units: 1 is the normal thin line (0.2 mm),
//      n is n times that, 0 the thinnest line (0.1 mm).
//   4. A text is anchored at the top of its line: left-aligned at its left
//      edge, centred at its centre, right-aligned at its right edge; a
//      rotated text is turned 90° counter-clockwise about its anchor.
//   5. Drawing goes to the current page. A new page takes the paper and
//      orientation set last and becomes current; the paper and orientation
//      set while the current page is still empty apply to it as well.
#include <QColor>
#include <QString>

#include "platform/reports/page_store.h"

namespace kx {

class TQVGmCanvas {
public:
    // store: not owned; it outlives the canvas.
    explicit TQVGmCanvas(reports::PageStore& store);

    reports::PageStore& Store() { return store_; }
    const reports::PageStore& Store() const { return store_; }

    // All pages removed, one empty A4 portrait page left and current, the
    // print title "Formular", font, pen and brush as note 2 says.
    void Reset();

    // ---- the print job ------------------------------------------------------
    QString Title() const { return title_; }
    void SetTitle(const QString& title);
    void SetPaper(reports::PaperSize paper);
    void SetOrientation(reports::PageOrientation orientation);
    reports::PaperSize Paper() const { return paper_; }
    reports::PageOrientation Orientation() const { return orientation_; }

    // ---- pages (1-based) ----------------------------------------------------
    int PageCount() const { return store_.PageCount(); }
    int CurrentPage() const { return current_; }
    // Appends a page and makes it current.
    void NewPage();
    // Removes the current page (never the only one); the page before it
    // becomes current.
    void DeleteCurrentPage();
    // False outside 1..PageCount().
    bool SetCurrentPage(int page);
    // True when the current page holds nothing.
    bool CurrentPageEmpty() const;

    // ---- font, pen and brush ------------------------------------------------
    void SetFont(const QString& name, double sizePt, bool bold = false, const QColor& color = Qt::black);
    const reports::PageFont& Font() const { return font_; }
    void SetPen(int width, reports::PenStyle style = reports::PenStyle::Solid, const QColor& color = Qt::black);
    void SetPenWidth(int width);
    int PenWidth() const { return penWidth_; }
    const reports::PagePen& Pen() const { return pen_; }
    // A solid brush of the colour; NoBrush: shapes are outlined only.
    void SetBrush(const QColor& color);
    void NoBrush();
    const reports::PageBrush& Brush() const { return brush_; }

    // ---- drawing (centimetres) ---------------------------------------------
    void Line(double x1, double y1, double x2, double y2);
    // Given by two opposite corners.
    void Rectangle(double x1, double y1, double x2, double y2);
    void RoundRectangle(double x1, double y1, double x2, double y2, double corner = 0.4);
    void TextLeft(double x, double y, const QString& text);
    void TextCentre(double x, double y, const QString& text);
    void TextRight(double x, double y, const QString& text);
    void TextRotated(double x, double y, const QString& text);

    // Pen width units in millimetres (note 3).
    static double PenWidthMm(int width);

private:
    reports::Page& Current();
    void Text(double x, double y, const QString& text, reports::TextAnchor anchor, bool rotated);

    reports::PageStore& store_;
    QString title_;
    reports::PaperSize paper_ = reports::PaperSize::A4;
    reports::PageOrientation orientation_ = reports::PageOrientation::Portrait;
    int current_ = 1;
    reports::PageFont font_;
    int penWidth_ = 1;
    reports::PagePen pen_;
    reports::PageBrush brush_;
};

}  // namespace kx
