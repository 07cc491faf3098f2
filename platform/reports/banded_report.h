#pragma once
// The banded report engine of the program's fixed lists: a report `QR` made
// of bands and printable controls, run over rows (banded_dataset.h) into the
// pages of a page store, which the registered preview interface shows
// (banded_preview.h) or the printer service prints.
//
// Using it:
//   TBandedReport qr;
//   qr.SetDataSet(&rows);
//   qr.Page().columns = 2;
//   TBand& header = qr.AddBand(BandType::rbPageHeader, "PageHeaderBand1", 18.8);
//   header.Add<TBandLabel>("lbTitle1", 0, 0, 80, 10).Caption = "Schülerliste";
//   TBandGroup& klasse = qr.AddGroup("QRGroupKlasse", "Klasse", 6);
//   TBand& detail = qr.AddBand(BandType::rbDetail, "DetailBand1", 4.8);
//   detail.Add<TBandDBText>("QRDBText3", 0, 0, 60, 4.8).DataField = "Name";
//   qr.Preview();   // or qr.Print(), or qr.Prepare() and qr.Pages()
//
// Design notes:
//   1. Units are millimetres from the band's top-left corner; a band in a
//      multi-column report is as wide as its column, page header and footer
//      span the printable width.
//   2. Bands print in this order: page header (every page, also the first
//      unless FirstPageHeader is off), column header (under it, above every
//      column), the group headers of the groups that begin with the row
//      (each followed by its link band), the detail, the footers of the
//      groups that end with the row (innermost first), after the last row
//      the summary; the page footer at the bottom of every page (also the
//      last unless LastPageFooter is off). A child band prints right after
//      its parent when the parent printed.
//   3. A group begins with the first row and whenever its expression (a
//      column name) has a value other than the row before; a change of an
//      outer group begins the inner ones again. An empty expression never
//      changes: all rows are one group. Groups are nested in the order they
//      were added.
//   4. Keep rules: group headers and their link bands go into one column
//      with the first detail of the group (as it grew, note 10); the last
//      detail of a group goes
//      into one column with the group footers that follow it. What does not
//      fit the rest of a column starts the next one (down, then across, then
//      a new page); what does not fit an empty column either follows band by
//      band.
//   5. Events run in printing order: a band's BeforePrint (may suppress
//      it), the OnPrint of each control (may replace the text), the band's
//      AfterPrint. The bands of one row (its group headers, the detail, the
//      group footers) first run their BeforePrint one after the other, then
//      each is drawn with its OnPrint and AfterPrint (note 10). The page
//      number is the page's number in the run; a band's controls see the
//      page on which the band lands, except a growing control, whose text
//      is taken when its band is measured.
//   6. A group header that reprints on each page is made again at the top
//      of every further column and page of its group: its events run again
//      there (a running number may start anew).
//   7. SUM(column) and COUNT in a TBandExpr count the details printed: in a
//      group footer those of that group, elsewhere those of the run so far.
//   8. A run starts from scratch: the report's BeforePrint runs first, so
//      handlers that reset their counters there give the same pages every
//      time.
//   9. A disabled band or control prints nothing; a suppressed band takes
//      no room. A report without rows prints one page with its page header,
//      page footer and summary when PrintIfEmpty is on, else no page.
//  10. A text control with AutoStretch grows with its text: its text (after
//      OnPrint) is wrapped into the control's width and the control becomes
//      as high as the wrapped lines need, never lower than it was made. The
//      band grows by the most any of its controls grew; controls that lie
//      wholly below a grown control move down by its growth, and shapes and
//      images that reach the band's bottom edge grow with the band. The
//      grown band is measured before it is placed, so a band that no longer
//      fits the rest of the column moves on whole (with the group headers
//      kept with it). The bands of one row are all made (BeforePrint,
//      measuring) before the first of them is drawn. The text of a growing
//      control is taken once, when the band is measured (its OnPrint runs
//      once per print). Page footers do not grow.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/reports/banded_dataset.h"
#include "platform/reports/page_store.h"

namespace kx::reports {

class TBandedReport;
class TBand;

enum class BandType {
    rbPageHeader,
    rbColumnHeader,
    rbGroupHeader,
    rbGroupFooter,
    rbChild,
    rbDetail,
    rbSummary,
    rbPageFooter,
};

enum class BandAlignment { taLeftJustify, taCenter, taRightJustify };

// Frame sides of a band or control.
enum BandFrame : unsigned { bfNone = 0, bfLeft = 1, bfTop = 2, bfRight = 4, bfBottom = 8, bfAll = 15 };

// ---- controls -----------------------------------------------------------------------

class TBandControl {
public:
    TBandControl(QString name, double left, double top, double width, double height)
        : Name(std::move(name)), Left(left), Top(top), Width(width), Height(height) {}
    virtual ~TBandControl() = default;
    TBandControl(const TBandControl&) = delete;
    TBandControl& operator=(const TBandControl&) = delete;

    QString Name;
    double Left, Top, Width, Height;
    PageFont Font;
    BandAlignment Alignment = BandAlignment::taLeftJustify;
    bool Enabled = true;
    unsigned Frame = bfNone;
    PagePen FramePen;
    // The control grows with its text, and its band with it (note 10).
    bool AutoStretch = false;
    // Receives the text about to be printed and may replace it.
    std::function<void(TBandControl& sender, QString& value)> OnPrint;

    // The band the control sits on.
    TBand* Parent() const { return parent_; }

protected:
    friend class TBand;
    friend class TBandedReport;
    // The text the control prints before OnPrint (empty for pictures and
    // shapes).
    virtual QString Text(const TBandedReport& report) const;
    // Draws the control with the text after OnPrint; (x, y) is the band's
    // top-left corner.
    virtual void Draw(Page& page, double x, double y, const QString& text) const;
    void DrawFrame(Page& page, double x, double y) const;
    void DrawText(Page& page, double x, double y, const QString& text, TextOverflow overflow) const;

private:
    TBand* parent_ = nullptr;
};

// A fixed caption.
class TBandLabel : public TBandControl {
public:
    using TBandControl::TBandControl;
    QString Caption;

protected:
    QString Text(const TBandedReport&) const override { return Caption; }
};

// The value of a column of the present row. Dates print as "dd.mm.yyyy",
// numbers with a decimal comma, an empty value as nothing.
class TBandDBText : public TBandControl {
public:
    using TBandControl::TBandControl;
    QString DataField;

protected:
    QString Text(const TBandedReport& report) const override;
};

// An expression: a column name, "SUM(column)" or "COUNT" (note 7).
class TBandExpr : public TBandControl {
public:
    using TBandControl::TBandControl;
    QString Expression;

protected:
    QString Text(const TBandedReport& report) const override;
};

enum class SysDataKind { bsPageNumber, bsDetailNo };

// The page number or the number of the detail in the run.
class TBandSysData : public TBandControl {
public:
    using TBandControl::TBandControl;
    SysDataKind Data = SysDataKind::bsPageNumber;

protected:
    QString Text(const TBandedReport& report) const override;
};

// Several lines, wrapped into the control's box.
class TBandMemo : public TBandControl {
public:
    using TBandControl::TBandControl;
    QStringList Lines;

protected:
    QString Text(const TBandedReport&) const override { return Lines.join(QLatin1Char('\n')); }
    void Draw(Page& page, double x, double y, const QString& text) const override;
};

// The picture of the bytes (JPEG and the other formats Qt reads) decoded
// no larger than it prints stretched into a box of widthMm x heightMm at
// kPrintedPictureDpi: the decoder scales while reading where the format
// allows it (a camera photo of 4000 x 3000 pixels printed 20 mm wide is
// read as some 240 pixels, never held at full size), and a picture smaller
// than that keeps its size. The turn a camera wrote into the photo is
// applied. A null image when the bytes are no readable picture.
inline constexpr double kPrintedPictureDpi = 300.0;
QImage DecodePictureForBox(const QByteArray& bytes, double widthMm, double heightMm);

// A picture, stretched into the control's box; with a DataField the
// picture comes from that BLOB column of the row, decoded at the size it
// prints (DecodePictureForBox) for that row only.
class TBandImage : public TBandControl {
public:
    using TBandControl::TBandControl;
    QImage Picture;
    QString DataField;

protected:
    void Draw(Page& page, double x, double y, const QString& text) const override;

private:
    friend class TBandedReport;
    QImage rowPicture_;
};

enum class ShapeKind { qrsRectangle, qrsRoundRect, qrsCircle, qrsHorLine, qrsVertLine };

// Rectangles, lines and circles; a line runs through the middle of the box.
class TBandShape : public TBandControl {
public:
    using TBandControl::TBandControl;
    ShapeKind Shape = ShapeKind::qrsRectangle;
    PagePen Pen;
    PageBrush Brush;

protected:
    void Draw(Page& page, double x, double y, const QString& text) const override;
};

// A Code 128 barcode of its text (or of a column), filling the box, with
// the coded text under the bars when ShowText.
class TBandBarcode : public TBandControl {
public:
    using TBandControl::TBandControl;
    QString Caption;
    QString DataField;
    bool ShowText = true;

protected:
    QString Text(const TBandedReport& report) const override;
    void Draw(Page& page, double x, double y, const QString& text) const override;
};

// ---- bands ------------------------------------------------------------------------------

class TBand {
public:
    TBand(TBandedReport& report, BandType type, QString name, double height)
        : Name(std::move(name)), Height(height), report_(&report), type_(type) {}
    virtual ~TBand() = default;
    TBand(const TBand&) = delete;
    TBand& operator=(const TBand&) = delete;

    QString Name;
    double Height;
    bool Enabled = true;
    QColor Color;  // an invalid colour: no background
    unsigned Frame = bfNone;
    PagePen FramePen;
    // Runs before the band is printed; printBand = false suppresses it.
    std::function<void(TBand& sender, bool& printBand)> BeforePrint;
    // Runs after the band was printed (or suppressed: printed false).
    std::function<void(TBand& sender, bool printed)> AfterPrint;

    BandType Type() const { return type_; }
    TBandedReport& Report() const { return *report_; }
    // The child band, made on first use (a TChildBand).
    TBand& ChildBand();
    TBand* Child() const { return child_.get(); }

    template <class C>
    C& Add(const QString& name, double left, double top, double width, double height) {
        auto control = std::make_unique<C>(name, left, top, width, height);
        C& ref = *control;
        Adopt(std::move(control));
        return ref;
    }
    const std::vector<std::unique_ptr<TBandControl>>& Controls() const { return controls_; }
    TBandControl* FindControl(const QString& name) const;

private:
    void Adopt(std::unique_ptr<TBandControl> control);

    TBandedReport* report_;
    BandType type_;
    std::vector<std::unique_ptr<TBandControl>> controls_;
    std::unique_ptr<TBand> child_;
};

// A group header with its options.
class TBandGroup : public TBand {
public:
    TBandGroup(TBandedReport& report, QString name, QString expression, double height)
        : TBand(report, BandType::rbGroupHeader, std::move(name), height), Expression(std::move(expression)) {}

    QString Expression;
    bool ReprintOnNewPage = false;
    bool ForceNewPage = false;
    // The footer printed after the group's last row; made on first use.
    TBand& FooterBand(const QString& name, double height);
    TBand* Footer() const { return footer_.get(); }
    // A band kept in one column with the header; made on first use.
    TBand& LinkBand(const QString& name, double height);
    TBand* Link() const { return link_.get(); }

private:
    std::unique_ptr<TBand> footer_;
    std::unique_ptr<TBand> link_;
};

// ---- the report -------------------------------------------------------------------------

struct BandedPage {
    PaperSize paper = PaperSize::A4;
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    int columns = 1;       // 1 to 4
    double columnSpace = 0;
    // The details fill each row of columns left to right before the next
    // row (label sheets), instead of each column top to bottom.
    bool columnsAcross = false;
};

class TBandedReport {
public:
    TBandedReport();
    ~TBandedReport();
    TBandedReport(const TBandedReport&) = delete;
    TBandedReport& operator=(const TBandedReport&) = delete;

    BandedPage& Page() { return page_; }
    const BandedPage& Page() const { return page_; }
    bool FirstPageHeader = true;
    bool LastPageFooter = true;
    bool PrintIfEmpty = true;
    // The print job's name and the title of the prepared pages.
    QString ReportTitle;
    // Runs first in every run; print = false prints nothing.
    std::function<void(TBandedReport& sender, bool& print)> BeforePrint;
    std::function<void(TBandedReport& sender)> AfterPrint;

    // The rows (not owned); none: the report has no rows.
    void SetDataSet(BandDataSet* rows) { rows_ = rows; }
    BandDataSet* DataSet() const { return rows_; }

    // Page header, column header, detail, summary and page footer bands
    // (REQUIRES: not a group header, footer or child: those are made by
    // AddGroup, FooterBand and ChildBand). One band of each kind.
    TBand& AddBand(BandType type, const QString& name, double height);
    // A group, nested inside the groups added before it.
    TBandGroup& AddGroup(const QString& name, const QString& expression, double height);
    TBand* FindBand(const QString& name) const;
    TBandControl* FindControl(const QString& name) const;
    template <class C>
    C* Find(const QString& name) const {
        return dynamic_cast<C*>(FindControl(name));
    }

    // ---- while a run is under way: what the handlers read ----
    // A column of the present row; an invalid value when there is none.
    QVariant FieldValue(const QString& field) const;
    // The same as the text a TBandDBText prints.
    QString FieldText(const QString& field) const;
    int PageNumber() const { return pageNumber_; }
    int DetailNo() const { return detailNo_; }

    // ---- running ----
    // Lays the report out into Pages() (the pages of an earlier run go).
    // Failures of the rows or of a handler reach the caller.
    void Prepare();
    PageStore& Pages() { return *pages_; }
    const PageStore& Pages() const { return *pages_; }
    // Prepares and hands the pages to the registered preview interface,
    // shown modally; returns when it was closed.
    void Preview();
    // Prepares and prints all pages on the current printer, one job named
    // ReportTitle. False with a German message when printing failed.
    bool Print(QString* error = nullptr);

private:
    friend class TBandControl;
    friend class TBandExpr;
    class Run;
    // A TBandExpr's text: a column's value, or SUM and COUNT of the present
    // scope (note 7).
    QString ExpressionText(const QString& expression) const;

    BandedPage page_;
    BandDataSet* rows_ = nullptr;
    std::vector<std::unique_ptr<TBand>> bands_;        // page header, column header, detail, summary, page footer
    std::vector<std::unique_ptr<TBandGroup>> groups_;  // outermost first
    std::unique_ptr<PageStore> pages_;
    Run* run_ = nullptr;
    int pageNumber_ = 0;
    int detailNo_ = 0;
};

// Formats a value as a TBandDBText prints it.
QString BandValueText(const QVariant& value);

}  // namespace kx::reports
