#pragma once
// The parts of the pupil-list page that the fixed lists, group lists and
// statistics share: the page header with a large title on the left, the
// subtitle lbTitle2 under it and the school's name lines on the right; the
// page footer with the product line and the page number; column headers as
// a black bar or with a rule below; and a detail band's framed cells.
#include <QString>
#include <initializer_list>

#include "platform/reports/banded_report.h"

namespace kx {

// The width of one column of the report's page (mm).
double ListColumnWidth(const reports::TBandedReport& qr);
// The printable width of the page (mm).
double ListPageWidth(const reports::TBandedReport& qr);

struct TListHeaderSpec {
    TListHeaderSpec(QString title_, double titlePt_ = 24, QString subtitle_ = QString())
        : title(std::move(title_)), titlePt(titlePt_), subtitle(std::move(subtitle_)) {}
    QString title;
    double titlePt = 24;
    QString subtitle;
    double height = 18.8;
    bool ruleAbove = false;
    bool ruleBelow = true;
    bool secondName = true;    // lbSchulname2
    bool schoolNumber = true;  // lbSchulnummer enabled
};

// "PageHeaderBand1" with lbTitle1, lbTitle2 (12 pt) and the school name
// labels (lbSchulname1Print).
reports::TBand& AddListPageHeader(reports::TBandedReport& qr, const TListHeaderSpec& spec);

enum class PageNumberStyle { None, Bare, Seite };

// "PageFooterBand1" (4 mm): the footer line in `footerName` (product name
// and version, set in the report's BeforePrint) and QRSysData1.
reports::TBand& AddListPageFooter(reports::TBandedReport& qr, PageNumberStyle number,
                                  const QString& footerName = QStringLiteral("lbProg"), bool rules = false,
                                  double height = 4);

struct TCaption {
    const char* text;
    double left;
    double width;
    reports::BandAlignment alignment = reports::BandAlignment::taLeftJustify;
};

// A column header band: a black bar with white captions or white with
// captions over a rule.
reports::TBand& AddBlackBarHeader(reports::TBandedReport& qr, double height, std::initializer_list<TCaption> captions,
                                  double pt = 9, bool bold = true);
reports::TBand& AddRuledHeader(reports::TBandedReport& qr, double height, std::initializer_list<TCaption> captions,
                               double pt = 8);
// Captions on a band, from the name prefix and a running number.
void AddCaptions(reports::TBand& band, std::initializer_list<TCaption> captions, double pt, bool bold,
                 const QColor& color, double top = 0.8);

// A horizontal rule across a band at the given height.
void AddRule(reports::TBand& band, const QString& name, double top, double widthMm = 0.2);

// A data control on a column of the row.
reports::TBandDBText& AddField(reports::TBand& band, const QString& name, const QString& field, double left,
                               double width, double pt = 9,
                               reports::BandAlignment alignment = reports::BandAlignment::taLeftJustify,
                               double top = 0.5);
// A label whose caption a handler sets.
reports::TBandLabel& AddLabel(reports::TBand& band, const QString& name, const QString& caption, double left,
                              double width, double pt = 9,
                              reports::BandAlignment alignment = reports::BandAlignment::taLeftJustify,
                              double top = 0.5);

}  // namespace kx
