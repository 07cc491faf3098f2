/*
 * Lays out a class list on a given report, in the order class header, sex group, detail line and
 * footer, and hands back pointers to the bands and controls it added. Sizes are fixed during the
 * build, while titles, school lines, footer text and row numbers are filled by handlers at print
 * time. The sex group's handler and those of UseRowCounter work on one shared counter, which must
 * outlive every run of the report.
 */
#include "reports/list_forms/class_page_layout.h"

namespace kx {

TClassPageLayout BuildClassPageLayout(reports::TBandedReport& qr, TRowCounter& counter, const TClassPageOptions& options) {
    using namespace reports;
    TClassPageLayout l;
    const BandedPage& page = qr.Page();
    // Paper, orientation and margins must be set before this call, since later changes don't
    // resize the controls. A 210 mm wide page with margins 15 and 10 leaves 185.
    const double width = PaperSizeMm(page.paper, page.orientation).width() - page.marginLeft - page.marginRight;

    l.QRGroupKlasse = &qr.AddGroup(QStringLiteral("QRGroupKlasse"), QStringLiteral("Klasse"), options.classHeaderHeight);
    TBandGroup& klasse = *l.QRGroupKlasse;
    klasse.ForceNewPage = true;
    l.lbKlasse = &klasse.Add<TBandExpr>(QStringLiteral("lbKlasse"), 0, 0, width / 2, 8);
    l.lbKlasse->Expression = QStringLiteral("Klasse");
    l.lbKlasse->Font.sizePt = 20;
    // Reads the group's expression at print time, so emptying it after the build still changes the
    // title.
    l.lbKlasse->OnPrint = [&klasse](TBandControl&, QString& value) { value = ClassPageTitle(klasse, value); };
    l.lbTitle1 = &klasse.Add<TBandLabel>(QStringLiteral("lbTitle1"), 0, 8.5, width / 2, 5);
    l.lbTitle1->Font.sizePt = 12;
    l.lbTitle1->OnPrint = [](TBandControl&, QString& value) { value = SchoolYearSubtitle(); };
    l.qrSchulname = &klasse.Add<TBandMemo>(QStringLiteral("qrSchulname"), width / 2, 0, width / 2, 13);
    l.qrSchulname->Alignment = BandAlignment::taRightJustify;
    TBandMemo* memo = l.qrSchulname;
    klasse.BeforePrint = [memo](TBand&, bool&) { memo->Lines = SchoolNameLines(); };

    l.QRGroupGeschlecht =
        &qr.AddGroup(QStringLiteral("QRGroupGeschlecht"), QStringLiteral("Geschlecht"), options.sexHeaderHeight);
    TBandGroup& sex = *l.QRGroupGeschlecht;
    sex.ReprintOnNewPage = options.sexHeaderRepeated;
    if (options.sexHeaderRule) {
        auto& rule = sex.Add<TBandShape>(QStringLiteral("QRShapeGeschlecht"), 0, options.sexHeaderHeight - 0.2, width, 0.2);
        rule.Shape = ShapeKind::qrsHorLine;
    }
    sex.BeforePrint = [&counter](TBand&, bool&) { counter.Reset(); };

    l.DetailBand1 = &qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), options.detailHeight);
    l.DetailBand1->Frame = bfLeft | bfRight | bfBottom;
    l.QRSysData3 = &l.DetailBand1->Add<TBandSysData>(QStringLiteral("QRSysData3"), 1, 1, 7, options.detailHeight - 1);
    l.QRSysData3->Data = SysDataKind::bsDetailNo;
    l.QRSysData3->Font.sizePt = 8;
    l.QRSysData3->Alignment = BandAlignment::taRightJustify;
    l.QRDBText3 = &l.DetailBand1->Add<TBandDBText>(QStringLiteral("QRDBText3"), 10, 1, 50, options.detailHeight - 1);
    l.QRDBText3->DataField = QStringLiteral("Name");
    UseNameColumn(*l.QRDBText3);
    // Stands at 9 mm, between the number (1 to 8) and the name (from 10).
    auto& line = l.DetailBand1->Add<TBandShape>(QStringLiteral("QRShapeSpalte1"), 9, 0, 0.2, options.detailHeight);
    line.Shape = ShapeKind::qrsVertLine;
    UseRowCounter(qr, counter, *l.QRSysData3, *l.DetailBand1, options.numberWithDot);

    l.PageFooter = &qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooterBand1"), options.footerHeight);
    l.lbProgramm = &l.PageFooter->Add<TBandLabel>(QStringLiteral("lbProgramm"), 0, 1, width / 2, 3);
    l.lbProgramm->Font.sizePt = 6;
    TBandLabel* footer = l.lbProgramm;
    // Copied because options may be a default temporary that is gone when the handler runs.
    const bool withVersion = options.footerWithVersion;
    AddReportBeforePrint(qr, [footer, withVersion](TBandedReport&) { footer->Caption = FooterLine(withVersion); });
    return l;
}

}  // namespace kx
