/*
 * Adds page headers, page footers, column headers and single controls to a report, placed in
 * millimetres from the page's paper, margins and columns. Widths are computed from the page
 * settings at the moment of the call, so a caller has to finish the page setup before it adds the
 * first band. Captions and field names are fixed here at once, while the footer text and the
 * styled page number are filled in by handlers during printing. The returned references let a
 * caller put more controls on a band or attach handlers of its own.
 */
#include "reports/list_forms/qr_list_page.h"

#include <algorithm>

#include "reports/list_forms/list_form_handlers.h"

namespace kx {

using reports::BandAlignment;
using reports::BandedPage;
using reports::BandType;
using reports::PaperSizeMm;
using reports::ShapeKind;
using reports::SysDataKind;
using reports::TBand;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandLabel;
using reports::TBandShape;
using reports::TBandSysData;

// The orientation goes into the paper size, so a landscape page yields its long side. A4 portrait
// with 10 mm margins on both sides gives 210 - 10 - 10 = 190.
double ListPageWidth(const TBandedReport& qr) {
    const BandedPage& page = qr.Page();
    return PaperSizeMm(page.paper, page.orientation).width() - page.marginLeft - page.marginRight;
}

double ListColumnWidth(const TBandedReport& qr) {
    const BandedPage& page = qr.Page();
    // A column count of 0 is treated as 1, which avoids a division by zero. With a printable width
    // of 190, two columns and a space of 5, each column gets (190 - 5) / 2 = 92.5.
    const int columns = std::max(1, page.columns);
    return (ListPageWidth(qr) - (columns - 1) * page.columnSpace) / columns;
}

void AddRule(TBand& band, const QString& name, double top, double widthMm) {
    // Page header and footer bands run across all columns, while other bands are only one column
    // wide. On a page with several columns, the band's type therefore decides how long its rule
    // is.
    const double width = band.Type() == BandType::rbPageHeader || band.Type() == BandType::rbPageFooter
                             ? ListPageWidth(band.Report())
                             : ListColumnWidth(band.Report());
    auto& rule = band.Add<TBandShape>(name, 0, top, width, widthMm);
    rule.Shape = ShapeKind::qrsHorLine;
    rule.Pen.widthMm = widthMm;
}

TBand& AddListPageHeader(TBandedReport& qr, const TListHeaderSpec& spec) {
    const double width = ListPageWidth(qr);
    TBand& header = qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeaderBand1"), spec.height);
    auto& title = header.Add<TBandLabel>(QStringLiteral("lbTitle1"), 0, 0.5, width * 0.6, 10);
    title.Caption = spec.title;
    title.Font.sizePt = spec.titlePt;
    auto& subtitle = header.Add<TBandLabel>(QStringLiteral("lbTitle2"), 0, 11, width * 0.6, 6);
    subtitle.Caption = spec.subtitle;
    subtitle.Font.sizePt = 12;
    const char* names[] = {"lbSchulname1", "lbSchulname2", "lbSchulnummer"};
    for (int i = 0; i < 3; ++i) {
        // The three lines start at 1, 5.6 and 10.2 mm and are 4.5 mm high, so they don't touch.
        // They are aligned to the right edge because their boxes begin at 45 % of the width,
        // inside the title's box, which reaches to 60 %.
        auto& label = header.Add<TBandLabel>(QLatin1String(names[i]), width * 0.45, 1 + i * 4.6, width * 0.55, 4.5);
        label.Alignment = BandAlignment::taRightJustify;
    }
    // All three labels exist by now, so the lookup by name finds them. Switching one off doesn't
    // move the others up.
    if (!spec.secondName) header.FindControl(QStringLiteral("lbSchulname2"))->Enabled = false;
    if (!spec.schoolNumber) header.FindControl(QStringLiteral("lbSchulnummer"))->Enabled = false;
    UseSchoolNameLabels(qr);
    if (spec.ruleAbove) AddRule(header, QStringLiteral("QRShapeOben"), 0, 0.2);
    if (spec.ruleBelow) AddRule(header, QStringLiteral("QRShapeUnten"), spec.height - 0.6, 0.5);
    return header;
}

TBand& AddListPageFooter(TBandedReport& qr, PageNumberStyle number, const QString& footerName, bool rules,
                         double height) {
    const double width = ListPageWidth(qr);
    TBand& footer = qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooterBand1"), height);
    auto& line = footer.Add<TBandLabel>(footerName, 0, 0.6, width / 2, height - 0.8);
    line.Font.sizePt = 7;
    TBandLabel* footerLine = &line;
    // The handler runs after this function has returned, so it captures a pointer to the control,
    // which the band holds, and not the local reference. The control has to stay on the band for
    // as long as the report can print.
    AddReportBeforePrint(qr, [footerLine](TBandedReport&) { footerLine->Caption = FooterLine(true); });
    if (number != PageNumberStyle::None) {
        auto& page = footer.Add<TBandSysData>(QStringLiteral("QRSysData1"), width - 30, 0.6, 30, height - 0.8);
        page.Data = SysDataKind::bsPageNumber;
        page.Font.sizePt = 7;
        page.Alignment = BandAlignment::taRightJustify;
        // With Bare the number prints without this handler; with None the control isn't created at
        // all, so QRSysData1 can't be looked up then.
        if (number == PageNumberStyle::Seite) page.OnPrint = PageNumberPrint;
    }
    if (rules) {
        AddRule(footer, QStringLiteral("QRShapeFussOben"), 0, 0.2);
        AddRule(footer, QStringLiteral("QRShapeFussUnten"), height - 0.2, 0.2);
    }
    return footer;
}

void AddCaptions(TBand& band, std::initializer_list<TCaption> captions, double pt, bool bold, const QColor& color,
                 double top) {
    int n = 0;
    for (const TCaption& c : captions) {
        // Numbering restarts at 1 with each call, so a second call on the same band would repeat
        // names such as ColumnHeaderBand1_Caption1. Each label reaches from top down to the band's
        // lower edge.
        auto& label = band.Add<TBandLabel>(band.Name + QStringLiteral("_Caption%1").arg(++n), c.left, top, c.width,
                                           band.Height - top);
        label.Caption = QString::fromUtf8(c.text);
        label.Font.sizePt = pt;
        label.Font.bold = bold;
        label.Font.color = color;
        label.Alignment = c.alignment;
    }
}

TBand& AddBlackBarHeader(TBandedReport& qr, double height, std::initializer_list<TCaption> captions, double pt,
                         bool bold) {
    // AddRuledHeader creates a band of the same type and name, so a report takes one of the two
    // header styles.
    TBand& band = qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), height);
    band.Color = Qt::black;
    AddCaptions(band, captions, pt, bold, Qt::white);
    return band;
}

TBand& AddRuledHeader(TBandedReport& qr, double height, std::initializer_list<TCaption> captions, double pt) {
    TBand& band = qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), height);
    AddCaptions(band, captions, pt, false, Qt::black);
    AddRule(band, QStringLiteral("QRShapeSpalten"), height - 0.2, 0.2);
    return band;
}

TBandDBText& AddField(TBand& band, const QString& name, const QString& field, double left, double width, double pt,
                      BandAlignment alignment, double top) {
    // The control fills the rest of the band but is at least 1 mm high: a 4.8 mm band with top 0.5
    // gives 4.3, while a 1.1 mm band would leave 0.6 and gets 1.0.
    auto& text = band.Add<TBandDBText>(name, left, top, width, std::max(1.0, band.Height - top));
    text.DataField = field;
    text.Font.sizePt = pt;
    text.Alignment = alignment;
    return text;
}

TBandLabel& AddLabel(TBand& band, const QString& name, const QString& caption, double left, double width, double pt,
                     BandAlignment alignment, double top) {
    auto& label = band.Add<TBandLabel>(name, left, top, width, std::max(1.0, band.Height - top));
    label.Caption = caption;
    label.Font.sizePt = pt;
    label.Alignment = alignment;
    return label;
}

}  // namespace kx
