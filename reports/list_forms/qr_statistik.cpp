/*
 * Builds the statistics lists as banded reports. A constructor lays out page, bands and cells once
 * and attaches handlers; the figures come only when the report runs and the handlers read the
 * current row. In the lists with sums, the detail handler adds each class row to members of the
 * form, the school-form footer prints those members, and its AfterPrint clears them; a handler
 * before the run clears them as well, so a repeated run starts from zero. The counts by value keep
 * no sums and share one page builder. Handlers hold pointers to the form and its controls, so the
 * form must outlive the run.
 */
#include "reports/list_forms/qr_statistik.h"

#include <algorithm>

#include "core/helpers/dates.h"
#include "platform/reports/font_map.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::BandedPage;
using reports::BandType;
using reports::bfAll;
using reports::bfBottom;
using reports::bfLeft;
using reports::bfRight;
using reports::PageOrientation;
using reports::ShapeKind;
using reports::SysDataKind;
using reports::TBand;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandExpr;
using reports::TBandGroup;
using reports::TBandLabel;
using reports::TBandMemo;
using reports::TBandShape;
using reports::TBandSysData;

namespace {

constexpr BandAlignment kStatRight = BandAlignment::taRightJustify;
constexpr BandAlignment kStatCentre = BandAlignment::taCenter;

// The conversion yields 0 for a value that is not a number, so such a count enters sums and
// differences as 0.
int StatRowInt(const TBandedReport& qr, const QString& field) { return qr.FieldValue(field).toInt(); }

// The day the counts are taken on: the reference date of the statistics.
QString StatReferenceDateText() { return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), ReferenceDate); }

// Only an exact zero becomes the dash: 0 gives "-", 12 gives "12".
QString StatDashForZero(int n) { return n == 0 ? QStringLiteral("-") : QString::number(n); }

// A vertical line through a band.
// A column caption that is wider than its column is set smaller, down to
// 6 pt, and cut with "…" when even that is too wide, so that it never runs
// over into the next column.
void FitCaption(TBandLabel& label) {
    // The caption keeps 0.4 mm of air, so a 10 mm column offers 9.6 mm. The fitting happens once,
    // at this call; the caption, font and width must be final by then.
    const double room = label.Width - 0.4;
    // Half-point steps take an 8 pt caption through 7.5, 7 and 6.5 to 6 at the latest. The max
    // stops a size such as 6.3 from falling below 6.
    while (label.Font.sizePt > 6 && reports::TextWidthMm(label.Caption, label.Font) > room)
        label.Font.sizePt = std::max(6.0, label.Font.sizePt - 0.5);
    // A caption that fits by size alone keeps its full text; only one still too wide at the
    // smallest size goes on to be cut.
    if (reports::TextWidthMm(label.Caption, label.Font) <= room) return;
    QString text = label.Caption;
    // The ellipsis is measured together with the text, so the space it needs is already counted
    // when the loop ends. At least one character of the caption is kept.
    const QString ellipsis = QStringLiteral("…");
    while (text.size() > 1 && reports::TextWidthMm(text + ellipsis, label.Font) > room) text.chop(1);
    label.Caption = text + ellipsis;
}

// The line takes its length from the band's height at this moment, so the band needs its final
// height before the call.
void AddStatColumnLine(TBand& band, const QString& name, double left) {
    auto& line = band.Add<TBandShape>(name, left, 0, 0.2, band.Height);
    line.Shape = ShapeKind::qrsVertLine;
}

// The page of the class overview, the lending and the recommendation
// counts: the title, the date line QRLabel1 (its handler sets the text), the
// school name memo on the right, and the footer line.
void BuildStatOverviewPage(TBandedReport& qr, const QString& title, std::function<QString()> dateLine) {
    // The page is set up before its width is read. The header is then split in two halves of w /
    // 2: title and date on the left, the school's name on the right.
    TListForm::SetPupilListPage(qr, 10);
    qr.ReportTitle = QStringLiteral("Liste");
    const double w = ListPageWidth(qr);
    TBand& header = qr.AddBand(BandType::rbPageHeader, QStringLiteral("QRBand1"), 15.1);
    TBandLabel& lbTitle1 =
        AddLabel(header, QStringLiteral("lbTitle1"), title, 0, w / 2, 14, BandAlignment::taLeftJustify, 0.5);
    lbTitle1.Font.bold = true;
    TBandLabel& date =
        AddLabel(header, QStringLiteral("QRLabel1"), QString(), 0, w / 2, 10, BandAlignment::taLeftJustify, 8);
    date.Height = 5;
    date.Font.bold = true;
    // The text is asked for when the label prints, not when the form is built, so it shows the
    // reference date in force at that time. The function is moved into the handler because the
    // parameter ends with this call.
    date.OnPrint = [dateLine = std::move(dateLine)](TBandControl&, QString& value) { value = dateLine(); };
    auto& memo = header.Add<TBandMemo>(QStringLiteral("qrSchulname"), w / 2, 0, w / 2, 14);
    memo.Alignment = kStatRight;
    // The handler keeps a pointer to the memo inside the header band and fills it at the start of
    // a run, so the school's name is read afresh for each one.
    TBandMemo* school = &memo;
    AddReportBeforePrint(qr, [school](TBandedReport&) { school->Lines = SchoolNameLines(); });
    AddListPageFooter(qr, PageNumberStyle::None, QStringLiteral("lbProgramm"));
}

// A framed cell label of a detail or footer band.
TBandLabel& AddStatCell(TBand& band, const QString& name, double left, double width, double pt, bool bold = false) {
    // The caption starts empty: callers keep the returned label and write its text in the band's
    // BeforePrint, once the row or the sums are known.
    TBandLabel& label = AddLabel(band, name, QString(), left, width, pt, kStatCentre, 1);
    label.Font.bold = bold;
    return label;
}

// The running number, "Klasse" column and the framed detail of the school-form
// lists; the counter restarts after each school form's footer.
TBand& AddStatNumberedDetail(TBandedReport& qr, TRowCounter& counter, double height, bool classTitle) {
    // The left part is fixed for its callers: number from 1 to 10 mm, line at 11, class from 12 to
    // 42, line at 44. Count columns must therefore start to the right of 44, as they do at 46 and
    // 60.
    TBand& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), height);
    detail.Frame = bfLeft | bfRight | bfBottom;
    auto& number = detail.Add<TBandSysData>(QStringLiteral("QRSysData3"), 1, 1, 9, height - 1);
    number.Data = SysDataKind::bsDetailNo;
    number.Font.sizePt = 9;
    number.Alignment = kStatRight;
    // The counter is passed by reference and used while the report runs, so it has to be a member
    // of the form and not a local of its constructor. The forms reset it in their footers'
    // AfterPrint.
    UseRowCounter(qr, counter, number, detail, true);
    TBandDBText& klasse = AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Klasse"), 12, 30, 10,
                                   BandAlignment::taLeftJustify, 1);
    klasse.Font.bold = true;
    // Without classTitle the "Klasse" field prints as delivered; with it, the text first goes
    // through ClassGroupTitle.
    if (classTitle) klasse.OnPrint = [](TBandControl&, QString& value) { value = ClassGroupTitle(value); };
    AddStatColumnLine(detail, QStringLiteral("QRShapeNr"), 11);
    AddStatColumnLine(detail, QStringLiteral("QRShapeKlasse"), 44);
    return detail;
}

// The group on Schulform of the school-form lists, reprinted on each page,
// with its footer "QRFooterSchulform" holding "Summe".
TBandGroup& AddStatSchoolFormGroup(TBandedReport& qr, double height, double pt, bool blackBar, TBand*& footer,
                                   double footerHeight) {
    // The header band is the return value, while the footer comes back through the pointer
    // reference, because callers add count cells to both. The pointer may be used only after this
    // call.
    TBandGroup& group = qr.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("Schulform"), height);
    group.ReprintOnNewPage = true;
    if (blackBar) group.Color = Qt::black;
    auto& form = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 1, 0.5, 40, height - 0.5);
    form.Expression = QStringLiteral("Schulform");
    form.Font.sizePt = pt;
    form.Font.bold = blackBar;
    // The two looks exclude each other: a black bar with bold white text, or plain text over a
    // thin rule at the lower edge, which for a height of 7 lies at 6.8. The control
    // "QRShapeSchulform" exists only in the second case.
    if (blackBar)
        form.Font.color = Qt::white;
    else
        AddRule(group, QStringLiteral("QRShapeSchulform"), height - 0.2, 0.2);
    footer = &group.FooterBand(QStringLiteral("QRFooterSchulform"), footerHeight);
    TBandLabel& summe = AddLabel(*footer, QStringLiteral("lbSumme"), QStringLiteral("Summe"), 12, 30, 10,
                                 BandAlignment::taLeftJustify, 1.5);
    summe.Font.bold = true;
    return group;
}

}  // namespace

QString GermanMonthName(int month) {
    static const char* const kNames[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // The range is tested before the array is indexed: 3 reads kNames[2], "März", while 0 or 13
    // gives an empty string. The names are decoded as UTF-8 because of the umlaut.
    return month >= 1 && month <= 12 ? QString::fromUtf8(kNames[month - 1]) : QString();
}

// ---- class statistics -------------------------------------------------------------------

TfrmQRStatistik::TfrmQRStatistik(kxplatform::TDataSet* rows) : TListForm(rows) {
    // The columns below reach 246 + 14 = 260 mm, too wide for an upright page. A4 across is 297
    // mm, and the side margins of 12 and 16 leave 269.
    BandedPage& page = QR.Page();
    page.orientation = PageOrientation::Landscape;
    page.marginTop = 10;
    page.marginBottom = 20;
    page.marginLeft = 12;
    page.marginRight = 16;
    QR.ReportTitle = QStringLiteral("Statistik");
    AddListPageHeader(QR, {QStringLiteral("Statistik"), 22});
    const double w = ListColumnWidth(QR);

    // Columns: x of each lower caption.
    struct Col {
        const char* caption;
        double left;
        double width;
    };
    // These positions appear again in the detail's and the footer's tables, so a column moved here
    // must be moved there too. The field order differs from the order on paper: "and." at 161
    // heads TAND, the last detail field, and the two "---" at 126 and 169 head "ohne" and "TO".
    static const Col kCols[] = {{"Stufe", 0, 10}, {"Klasse", 11, 16}, {"Schülerzahl", 28, 15}, {"M", 44, 9},
                                {"W", 54, 9},     {"DEU", 64, 10},    {"AUSL", 75, 10},        {"EV", 86, 9},
                                {"RK", 96, 9},    {"IS", 106, 9},     {"SO", 116, 9},          {"---", 126, 9},
                                {"EV", 137, 7.5}, {"RK", 145, 7.5},   {"EU", 153, 7.5},        {"and.", 161, 7.5},
                                {"---", 169, 7.5},
                                {"1", 178, 7},    {"7", 234, 7},      {"Aussdl.", 246, 14}};
    TBand& captions = QR.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), 11.9);
    captions.Color = QColor(192, 192, 192);
    captions.Frame = bfLeft | bfRight | bfBottom;
    captions.FramePen.widthMm = 0.5;
    int n = 0;
    for (const Col& c : kCols) {
        FitCaption(AddLabel(captions, QStringLiteral("QRLabelU%1").arg(++n), QString::fromUtf8(c.caption), c.left,
                            c.width, 8, kStatCentre, 6.5));
    }
    // The dots run from 186 to 233, between the captions "1" and "7", and so stand over A2 to A6.
    // They are added without FitCaption, which could shrink or cut them.
    AddLabel(captions, QStringLiteral("QRLabelUPunkte"), QStringLiteral("............................"), 186, 47, 8,
             kStatCentre, 6.5);
    // Each upper caption spans the columns of its group: "Religion" runs from 86 to 136 and covers
    // EV at 86 up to "---", which ends at 135.
    const struct {
        const char* caption;
        double left, width;
    } kUpper[] = {{"Geschlecht", 44, 19},
                  {"Staatsangehörigkeit", 64, 21},
                  {"Religion", 86, 50},
                  {"Teilnahme Religionsunterricht", 137, 40},
                  {"AuFö", 178, 63}};
    n = 0;
    for (const auto& c : kUpper)
        FitCaption(AddLabel(captions, QStringLiteral("QRLabelO%1").arg(++n), QString::fromUtf8(c.caption), c.left,
                            c.width, 8, kStatCentre, 1));
    // Each line stands half a millimetre left of a group's first column, such as 43.5 before 44.
    // The position is also part of the control's name, so a repeated x would repeat the name.
    for (const double x : {43.5, 63.5, 85.5, 136.5, 177.5, 245.5})
        AddStatColumnLine(captions, QStringLiteral("QRShapeKopf%1").arg(x), x);

    TBand* footer = nullptr;
    // Asking for no black bar gives a plain title with a rule. Both are changed below through the
    // control names set in the helper, so renaming a control there breaks these lookups.
    AddStatSchoolFormGroup(QR, 7.9, 10, false, footer, 6.6);
    // The school form's header carries no rule in this list.
    QR.FindControl(QStringLiteral("QRShapeSchulform"))->Enabled = false;
    QR.FindControl(QStringLiteral("QRExpr1"))->Font.bold = true;

    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 5.8);
    detail.Frame = bfAll;
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("Stufe"), 0, 9, 9, kStatRight);
    AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Klasse"), 12, 15, 9);
    AddField(detail, QStringLiteral("QRDBText3"), QStringLiteral("Schüler"), 28, 15, 9, kStatCentre);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("M"), 44, 9, 9, kStatCentre);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("W"), 54, 9, 9, kStatCentre);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Deutsch"), 64, 10, 9, kStatCentre);
    TBandLabel& foreign = AddLabel(detail, QStringLiteral("QRLabel15"), QString(), 75, 10, 9, kStatCentre);
    // Foreign pupils are the rest after the German ones: 25 pupils with 21 German print 4, and 25
    // with 25 print "-".
    foreign.OnPrint = [](TBandControl& sender, QString& value) {
        const TBandedReport& qr = sender.Parent()->Report();
        value = StatDashForZero(StatRowInt(qr, QStringLiteral("Schüler")) - StatRowInt(qr, QStringLiteral("Deutsch")));
    };
    // EV to Aussiedler: a zero (or a column the statement does not deliver)
    // prints "-". The courses of any other code ("TAND") come last by name.
    static const char* const kCounted[] = {"EV", "RK", "IS", "SO", "ohne", "TEV", "TRK", "TEU", "TO",
                                           "A1", "A2", "A3", "A4", "A5",   "A6",  "A7",  "Aussiedler", "TAND"};
    static const double kCountedLeft[] = {86,  96,  106, 116, 126, 137, 145, 153, 169,
                                          178, 187, 196, 205, 214, 223, 234, 246, 161};
    // One index picks field, position and width, so the loop's limit and both tables must stay in
    // step. Indexes 0 to 4 are 9 mm wide, 5 to 8 and 17 take 7.5, A1 to A7 (9 to 15) take 7 and
    // are set right, and 16, "Aussiedler", takes 14. The names run from QRDBText17 to QRDBText34,
    // clear of those used above.
    for (int i = 0; i < 18; ++i) {
        const QString field = QString::fromLatin1(kCounted[i]);
        const bool narrow = i >= 9 && i < 16;
        const bool course = (i >= 5 && i < 9) || i == 17;
        TBandDBText& cell = AddField(detail, QStringLiteral("QRDBText%1").arg(17 + i), field, kCountedLeft[i],
                                     narrow ? 7 : (i == 16 ? 14 : (course ? 7.5 : 9)), 9,
                                     narrow ? kStatRight : kStatCentre);
        // The handler holds its own copy of the field name, since the loop's variable is gone by
        // the time it runs. It replaces the field's text with the count read as a number.
        cell.OnPrint = [field](TBandControl& sender, QString& value) {
            value = StatDashForZero(StatRowInt(sender.Parent()->Report(), field));
        };
    }
    for (const double x : {10.5, 27.5, 43.5, 63.5, 85.5, 136.5, 177.5, 245.5})
        AddStatColumnLine(detail, QStringLiteral("QRShapeZeile%1").arg(x), x);
    // Rows are added only after they have really printed, so a row that was held back does not
    // enter the totals.
    detail.AfterPrint = [this](TBand& band, bool printed) {
        if (!printed) return;
        const TBandedReport& qr = band.Report();
        auto v = [&qr](const char* field) { return StatRowInt(qr, QString::fromUtf8(field)); };
        // The order is that of ColumnSums and kSumLeft, not of the columns on paper: TAND comes
        // last, at index 14, and kSumLeft[14] = 161 puts its total under "and.". A1 to A7 are left
        // out and have no total.
        const int values[15] = {v("M"),    v("W"),         v("Deutsch"), v("Schüler") - v("Deutsch"),
                                v("EV"),   v("RK"),        v("IS"),      v("SO"),
                                v("ohne"), v("TEV"),       v("TRK"),     v("TEU"),
                                v("TO"),   v("Aussiedler"), v("TAND")};
        for (int i = 0; i < 15; ++i) ColumnSums[static_cast<std::size_t>(i)] += values[i];
    };

    auto& total = footer->Add<TBandExpr>(QStringLiteral("QRExprSumme"), 28, 1, 15, 5);
    // The pupils' total comes from the report's own SUM expression, which is why ColumnSums starts
    // with M and holds no entry for all pupils.
    total.Expression = QStringLiteral("SUM(Schüler)");
    total.Font.sizePt = 9;
    total.Font.bold = true;
    total.Alignment = kStatCentre;
    // The box closes off the part of the footer under "Stufe" and "Klasse", up to the line at
    // 27.5, and surrounds the word "Summe".
    auto& box = footer->Add<TBandShape>(QStringLiteral("QRShapeSumme"), 0, 0, 27.5, 6.6);
    box.Shape = ShapeKind::qrsRectangle;
    static const double kSumLeft[15] = {44, 54, 64, 75, 86, 96, 106, 116, 126, 137, 145, 153, 169, 246, 161};
    for (int i = 0; i < 15; ++i) {
        // The widths follow the detail: 14 for the resettlers, 10 for German and foreign, 7.5 for
        // the religious education courses including TAND, and 9 for the rest.
        const bool course = (i >= 9 && i < 13) || i == 14;
        TBandLabel& sum = AddLabel(*footer, QStringLiteral("lbSum%1").arg(i + 1), QString(), kSumLeft[i],
                                   i == 13 ? 14 : (i == 2 || i == 3 ? 10 : (course ? 7.5 : 9)), 9, kStatCentre, 1);
        // The index is captured by value because it changes with the loop. The totals of M and W
        // print a plain "0", the others a dash.
        sum.OnPrint = [this, i](TBandControl&, QString& value) {
            const int s = ColumnSums[static_cast<std::size_t>(i)];
            value = i < 2 ? QString::number(s) : StatDashForZero(s);
        };
    }
    // The totals are read while the footer's labels print, so they may be cleared only afterwards;
    // clearing them in BeforePrint would leave zeros to print.
    footer->AfterPrint = [this](TBand&, bool) { ColumnSums.fill(0); };
    AddReportBeforePrint(QR, [this](TBandedReport&) { ColumnSums.fill(0); });
    (void)w;
    AddListPageFooter(QR, PageNumberStyle::None, QStringLiteral("lbProgramm"));
}

// ---- class overview ---------------------------------------------------------------------

TfrmQRStatistikA::TfrmQRStatistikA(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildStatOverviewPage(QR, QStringLiteral("Klassenübersicht"),
                          [] { return QStringLiteral("Schülerzahlen am ") + StatReferenceDateText(); });
    // The names serve twice, for the detail cell and for its total, as in "lbGES" and "lbSumGES".
    // The four-part layout of names, captions, positions and values relies on the same index
    // throughout.
    static const char* const kNames[] = {"GES", "M", "W", "DE", "AUSL", "EV", "RK", "IS", "SO", "OHNE"};
    static const char* const kCaptions[] = {"Schülerzahl", "M", "W", "Deu.", "Ausl.", "EV", "RK", "IS", "SO", "o."};
    static const double kLeft[] = {46, 70, 82, 94, 106, 120, 132, 144, 156, 168};
    // The first column runs from 46 to 68; the others are 12 wide and mostly adjoin, such as 70 to
    // 82 followed by 82 to 94.
    auto width = [](int i) { return i == 0 ? 22.0 : 12.0; };

    TBand* footer = nullptr;
    TBandGroup& group = AddStatSchoolFormGroup(QR, 6.1, 12, true, footer, 7.7);
    for (int i = 0; i < 10; ++i) {
        TBandLabel& c = AddLabel(group, QStringLiteral("QRLabelKopf%1").arg(i + 1), QString::fromUtf8(kCaptions[i]),
                                 kLeft[i], width(i), 9, kStatCentre, 1.2);
        c.Font.bold = true;
        c.Font.color = Qt::white;
    }

    TBand& detail = AddStatNumberedDetail(QR, RowCounter, 6.1, false);
    // The handler below copies these ten pointers. The local array ends with the constructor, but
    // the labels belong to the band and remain.
    TBandLabel* cells[10];
    for (int i = 0; i < 10; ++i) {
        cells[i] = &AddStatCell(detail, QStringLiteral("lb") + QLatin1String(kNames[i]), kLeft[i], width(i),
                                i == 0 ? 10 : 9, i == 0);
        // The class column's line stands left of the first count.
        if (i > 0) AddStatColumnLine(detail, QStringLiteral("QRShapeSpalte%1").arg(i + 1), kLeft[i] - 0.5);
    }
    // The captions are set before the band prints, so the labels already carry this row's figures.
    // The same handler adds the row to the school form's sums.
    detail.BeforePrint = [this, cells](TBand& band, bool&) {
        const TBandedReport& qr = band.Report();
        auto v = [&qr](const char* field) { return StatRowInt(qr, QString::fromUtf8(field)); };
        // The class's pupils are the rows counted, whatever sex is stored.
        const int pupils = v("Schüler"), m = v("M"), w = v("W"), de = v("Deutsch");
        const int values[10] = {pupils, m, w, de, pupils - de, v("EV"), v("RK"), v("IS"), v("SO"), v("ohne")};
        for (int i = 0; i < 10; ++i) cells[i]->Caption = CountOrEmpty(values[i]);
        // FormSums has an order of its own, with W at index 7, after the religions. The footer
        // must read it in that order, so a change here needs the matching change there.
        const int sums[9] = {pupils, m, de, values[5], values[6], values[7], values[8], w, values[9]};
        for (int i = 0; i < 9; ++i) FormSums[static_cast<std::size_t>(i)] += sums[i];
    };

    TBandLabel* totals[10];
    for (int i = 0; i < 10; ++i) {
        totals[i] =
            &AddStatCell(*footer, QStringLiteral("lbSum") + QLatin1String(kNames[i]), kLeft[i], width(i), 10, true);
    }
    footer->BeforePrint = [this, totals](TBand&, bool&) {
        const auto& s = FormSums;
        // The sums are put back into column order, and the foreign pupils are worked out from the
        // totals: classes of 25 and 28 pupils with 21 and 27 German give 53 - 48 = 5, the same as
        // 4 + 1.
        const int values[10] = {s[0], s[1], s[7], s[2], s[0] - s[2], s[3], s[4], s[5], s[6], s[8]};
        for (int i = 0; i < 10; ++i) totals[i]->Caption = CountOrEmpty(values[i]);
    };
    // Numbering and sums start again together, after the footer has shown its totals, so the next
    // school form begins with class 1 and empty sums.
    footer->AfterPrint = [this](TBand&, bool) {
        RowCounter.Reset();
        FormSums.fill(0);
    };
    AddReportBeforePrint(QR, [this](TBandedReport&) { FormSums.fill(0); });
}

// ---- lending participants and recommendations ----------------------------------------------

TfrmQRStatistikLMA::TfrmQRStatistikLMA(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildStatOverviewPage(QR, QStringLiteral("Teilnehmer Lernmittelausleihe"),
                          [] { return QStringLiteral("Stand: ") + StatReferenceDateText(); });
    TBand* footer = nullptr;
    TBandGroup& group = AddStatSchoolFormGroup(QR, 7, 14, false, footer, 7.7);
    AddLabel(group, QStringLiteral("QRLabel2"), QStringLiteral("Teilnehmer"), 60, 25, 8, kStatCentre, 2.5).Font.bold =
        true;
    TBand& detail = AddStatNumberedDetail(QR, RowCounter, 6.1, true);
    TBandLabel& tn = AddStatCell(detail, QStringLiteral("lbTN"), 60, 25, 10, true);
    // The captured reference leads to the label in the band, not to a local, so it still holds
    // when the report runs after the constructor has ended.
    detail.BeforePrint = [this, &tn](TBand& band, bool&) {
        const int n = StatRowInt(band.Report(), QStringLiteral("TN"));
        tn.Caption = CountOrEmpty(n);
        SumTN += n;
    };
    TBandLabel& sum = AddStatCell(*footer, QStringLiteral("lbSumTN"), 60, 25, 10, true);
    // The sum is read only when the footer is about to print, after the rows of the school form
    // have been added.
    footer->BeforePrint = [this, &sum](TBand&, bool&) { sum.Caption = CountOrEmpty(SumTN); };
    footer->AfterPrint = [this](TBand&, bool) {
        RowCounter.Reset();
        SumTN = 0;
    };
    AddReportBeforePrint(QR, [this](TBandedReport&) { SumTN = 0; });
}

TfrmQRStatistikSLE::TfrmQRStatistikSLE(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildStatOverviewPage(QR, QStringLiteral("Schullaufbahnempfehlungen"),
                          [] { return QStringLiteral("Stand: ") + StatReferenceDateText(); });
    // Each code is the column's caption, the name of the field read from the row and the ending of
    // the control names. Another code would also need a position in kLeft, a higher loop limit and
    // a larger Sums.
    static const char* const kCodes[] = {"HS", "RS", "GY", "GE"};
    static const double kLeft[] = {60, 76, 92, 108};
    TBand* footer = nullptr;
    TBandGroup& group = AddStatSchoolFormGroup(QR, 7, 14, false, footer, 7.7);
    AddLabel(group, QStringLiteral("QRLabel2"), QStringLiteral("Schulform:"), 40, 19, 8, kStatRight, 2.5);
    TBandLabel* cells[4];
    TBandLabel* totals[4];
    TBand& detail = AddStatNumberedDetail(QR, RowCounter, 6.1, true);
    // One pass fills three bands, so caption, count and total stand at the same place. The columns
    // are 15 wide at steps of 16, and each line falls in the gap: the second at 75.5, between 75
    // and 76.
    for (int i = 0; i < 4; ++i) {
        AddLabel(group, QStringLiteral("QRLabel%1").arg(3 + i), QLatin1String(kCodes[i]), kLeft[i], 15, 8, kStatCentre,
                 2.5);
        cells[i] = &AddStatCell(detail, QStringLiteral("lb") + QLatin1String(kCodes[i]), kLeft[i], 15, 10);
        totals[i] = &AddStatCell(*footer, QStringLiteral("lbSum") + QLatin1String(kCodes[i]), kLeft[i], 15, 10, true);
        AddStatColumnLine(detail, QStringLiteral("QRShapeSpalte%1").arg(i + 1), kLeft[i] - 0.5);
    }
    // kCodes is static and so needs no capture. Sums has the same order as the codes, which lets
    // the footer use the same index.
    detail.BeforePrint = [this, cells](TBand& band, bool&) {
        for (int i = 0; i < 4; ++i) {
            const int n = StatRowInt(band.Report(), QLatin1String(kCodes[i]));
            cells[i]->Caption = CountOrEmpty(n);
            Sums[static_cast<std::size_t>(i)] += n;
        }
    };
    footer->BeforePrint = [this, totals](TBand&, bool&) {
        for (int i = 0; i < 4; ++i) totals[i]->Caption = CountOrEmpty(Sums[static_cast<std::size_t>(i)]);
    };
    footer->AfterPrint = [this](TBand&, bool) {
        RowCounter.Reset();
        Sums.fill(0);
    };
    AddReportBeforePrint(QR, [this](TBandedReport&) { Sums.fill(0); });
}

// ---- counts by value ----------------------------------------------------------------------

namespace {

// The page of the counts by value: "Statistik", the routine's subtitle, the
// school's name lines, a ruled column header, the footer line.
void BuildStatCountPage(TBandedReport& qr, const QString& reportTitle, int columns, double columnSpace) {
    // Columns and their spacing are set here, and the other builders take their measures from
    // ListColumnWidth, so this has to be called before them.
    TListForm::SetPupilListPage(qr);
    qr.ReportTitle = reportTitle;
    qr.Page().columns = columns;
    qr.Page().columnSpace = columnSpace;
    TListHeaderSpec header{QStringLiteral("Statistik"), 22};
    header.ruleAbove = true;
    AddListPageHeader(qr, header);
    AddListPageFooter(qr, PageNumberStyle::None, QStringLiteral("lbProgramm"));
}

// The columns are shares of the width and must match those in AddStatCountDetail. For a width of
// 60, "Schüler" starts at 24 and "M / W" at 39, ending at 58.8, just short of the line at 59.7.
void AddStatCountCaptions(TBandedReport& qr, const char* first) {
    const double w = ListColumnWidth(qr);
    TBand& band = qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), 7.4);
    AddCaptions(band,
                {{first, 1, w * 0.4},
                 {"Schüler", w * 0.4, w * 0.25, kStatCentre},
                 {"M / W", w * 0.65, w * 0.33, kStatCentre}},
                8, false, Qt::black, 2);
    AddRule(band, QStringLiteral("QRShapeUnten"), 7.2, 0.2);
    AddStatColumnLine(band, QStringLiteral("QRShapeRechts"), w - 0.3);
}

// The detail of a count: the value, the pupils and "M / W".
TBand& AddStatCountDetail(TBandedReport& qr, const QString& valueField, double height = 4.8) {
    const double w = ListColumnWidth(qr);
    TBand& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), height);
    AddField(detail, QStringLiteral("QRDBText2"), valueField, 2, w * 0.38, 9);
    AddField(detail, QStringLiteral("QRDBText3"), QStringLiteral("Schüler"), w * 0.4, w * 0.25, 9, kStatCentre);
    // The cell is bound to "M" alone, but its handler builds the text from both fields, so 12 boys
    // and 13 girls print as "12 / 13".
    TBandDBText& mw =
        AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("M"), w * 0.65, w * 0.33, 9, kStatCentre);
    mw.OnPrint = [](TBandControl& sender, QString& value) {
        const TBandedReport& qr = sender.Parent()->Report();
        value = qr.FieldText(QStringLiteral("M")) + QStringLiteral(" / ") + qr.FieldText(QStringLiteral("W"));
    };
    AddStatColumnLine(detail, QStringLiteral("QRShapeRechts"), w - 0.3);
    return detail;
}

// A new "Klasse" value starts a new title. The group has no footer, since these lists print no
// sums. The line on the right continues the one of the caption and detail bands.
void AddStatCountClassGroup(TBandedReport& qr) {
    const double w = ListColumnWidth(qr);
    TBandGroup& group = qr.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("Klasse"), 7);
    auto& title = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 1, 1.5, w - 2, 5);
    title.Expression = QStringLiteral("Klasse");
    title.Font.underline = true;
    title.OnPrint = [](TBandControl&, QString& value) { value = ClassGroupTitle(value); };
    AddStatColumnLine(group, QStringLiteral("QRShapeRechts"), w - 0.3);
}

}  // namespace

TfrmQRJahrgang::TfrmQRJahrgang(kxplatform::TDataSet* rows) : TListForm(rows) {
    // The three columns have no space between them; the line that captions, group and detail draw
    // at their right edge separates them.
    BuildStatCountPage(QR, QStringLiteral("Klassenliste"), 3, 0);
    AddStatCountCaptions(QR, "Geburtsjahr");
    AddStatCountClassGroup(QR);
    AddStatCountDetail(QR, QStringLiteral("Geburtsjahr"));
}

TfrmQRStaat::TfrmQRStaat(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildStatCountPage(QR, QStringLiteral("Kladdix Statistik"), 3, 0);
    AddStatCountCaptions(QR, "Staat");
    AddStatCountClassGroup(QR);
    TBand& detail = AddStatCountDetail(QR, QStringLiteral("Staat"));
    // The shared detail builder knows no special case for an empty value, so the handler is
    // attached afterwards, to the control found by its name.
    detail.FindControl(QStringLiteral("QRDBText2"))->OnPrint = [](TBandControl&, QString& value) {
        if (value.isEmpty()) value = QStringLiteral("<\?\?\?>");
    };
}

// One column and no class group: the rows are printed in a single run.
TfrmQRGeburtsmonate::TfrmQRGeburtsmonate(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildStatCountPage(QR, QStringLiteral("Klassenliste"), 1, 0);
    AddStatCountCaptions(QR, "Geburtsmonat");
    TBand& detail = AddStatCountDetail(QR, QStringLiteral("Geburtsmonat"));
    // The field delivers the month as a number, so "3" prints "März". Text that is no number is
    // passed on as 0, which gives an empty name.
    detail.FindControl(QStringLiteral("QRDBText2"))->OnPrint = [](TBandControl&, QString& value) {
        bool ok = false;
        const int month = value.toInt(&ok);
        value = GermanMonthName(ok ? month : 0);
    };
}

TfrmQRVornamen::TfrmQRVornamen(kxplatform::TDataSet* rows) : TListForm(rows) {
    // This list draws no lines at the column edges, so 5 mm of space keeps the three columns
    // apart.
    BuildStatCountPage(QR, QStringLiteral("Klassenliste"), 3, 5);
    // The band is found under the name it got from the page builder, so this must follow that
    // call.
    QR.FindBand(QStringLiteral("PageHeaderBand1"))->ChildBand().Height = 3.2;
    const double w = ListColumnWidth(QR);
    TBandGroup& group = QR.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("Geschlecht"), 7.4);
    auto& title = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, 1.5, w, 5);
    title.Expression = QStringLiteral("Geschlecht");
    title.Font.bold = true;
    title.Font.underline = true;
    title.OnPrint = [](TBandControl&, QString& value) { value = SexGroupTitle(value); };
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.2);
    TBandDBText& count =
        AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("Schüler"), 0, 10, 8, kStatRight, 0.3);
    // The count gets its sign here, so 7 prints as "7x", set right and ending at 10 mm, before the
    // name at 12.
    count.OnPrint = [](TBandControl&, QString& value) { value += QLatin1Char('x'); };
    AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Vorname"), 12, w - 12, 8,
             BandAlignment::taLeftJustify, 0.3);
}

}  // namespace kx
