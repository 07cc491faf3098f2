/*
 * Builds the class working sheets as band reports, with positions and sizes in millimetres. A
 * constructor works in two stages: the base class sets up the page, the groups and the footer,
 * then the derived form adds its captions, its detail fields and the vertical cell lines. Texts
 * that depend on the row or on the school's data are not known at that time, so handlers set here
 * fetch them while the report prints. These handlers keep pointers to bands, labels or the form
 * itself, so a form has to stay where it was built. RowCounter carries the running number from row
 * to row.
 */
#include "reports/list_forms/qr_klassenformulare.h"

#include <vector>

#include "core/domain/qvschule.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::BandType;
using reports::bfAll;
using reports::bfBottom;
using reports::bfLeft;
using reports::bfRight;
using reports::ShapeKind;
using reports::TBand;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandExpr;
using reports::TBandGroup;
using reports::TBandLabel;
using reports::TBandMemo;
using reports::TBandShape;

namespace {

// Short names for the two alignments that recur in the caption and field tables below.
constexpr BandAlignment kFormCentre = BandAlignment::taCenter;
constexpr BandAlignment kFormRight = BandAlignment::taRightJustify;

// Vertical lines through the band at the given distances from its left edge
// (the cell borders of a row or of a caption band).
void AddCellLines(TBand& band, const std::vector<double>& positions) {
    // Each line is 0.2 mm wide and starts 0.1 mm left of its position, so it is centred on it: 80
    // gives a line from 79.9 to 80.1. Its length is the band's height at the time of the call and
    // its name starts with the band's name, so both have to be set before. A second call for the
    // same band would count from _Line1 again and repeat the names.
    int n = 0;
    for (const double x : positions) {
        auto& line = band.Add<TBandShape>(band.Name + QStringLiteral("_Line%1").arg(++n), x - 0.1, 0, 0.2, band.Height);
        line.Shape = ShapeKind::qrsVertLine;
    }
}

// The lines of a grid of 5 mm cells from `from` to `to` (mm).
std::vector<double> GridLines(double from, double to) {
    // Both ends are included: 50 to 155 gives 22 lines and thus 21 cells. The 0.01 keeps the last
    // line should the repeated addition end up slightly above `to`.
    std::vector<double> out;
    for (double x = from; x <= to + 0.01; x += 5) out.push_back(x);
    return out;
}

// The framed caption band under the class header.
TBand& AddCaptionBand(TBand& classHeader, double height) {
    // Height and name are set here because AddCellLines, called with this band afterwards, reads
    // both.
    TBand& band = classHeader.ChildBand();
    band.Name = QStringLiteral("ChildBand1");
    band.Height = height;
    band.Frame = bfAll;
    return band;
}

// The options of the four class-page forms: a ruled sex header of 2.4 mm,
// repeated on a further page, and the footer with the product name alone.
TClassPageOptions ClassFormOptions(double detailHeight) {
    // Only the row height differs between the four forms. Options not set here keep the defaults
    // of TClassPageOptions.
    TClassPageOptions options;
    options.sexHeaderHeight = 2.4;
    options.sexHeaderRule = true;
    options.sexHeaderRepeated = true;
    options.detailHeight = detailHeight;
    options.footerWithVersion = false;
    options.numberWithDot = true;
    return options;
}

}  // namespace

// ---- the class-page forms ---------------------------------------------------------------------

TClassPageForm::TClassPageForm(kxplatform::TDataSet* rows, const TClassPageOptions& options, double leftMargin)
    : TListForm(rows) {
    // The page is set up before the layout is placed on it. The layout gets RowCounter by
    // reference and goes on using it while printing, so the counter has to live as long as the
    // report.
    SetPupilListPage(QR, leftMargin);
    QR.ReportTitle = QStringLiteral("Liste");
    Layout = BuildClassPageLayout(QR, RowCounter, options);
}

// Only the exact text "---" is replaced; an empty value or one with further characters comes back
// unchanged.
QString TfrmQRKonferenzliste::AbschlussText(const QString& value) {
    return value == QLatin1String("---") ? QStringLiteral(" ") : value;
}

TfrmQRKonferenzliste::TfrmQRKonferenzliste(kxplatform::TDataSet* rows)
    : TClassPageForm(rows, ClassFormOptions(5.8), 20) {
    // The printable width; the two name lines below take its right half.
    const double w = ListPageWidth(QR);
    // The school's name lines stand where the other class pages have the memo.
    TBandGroup& klasse = *Layout.QRGroupKlasse;
    // The memo is only switched off, so the pointer in Layout stays valid. The group's own
    // BeforePrint is dropped with it, as the two labels fetch their texts themselves.
    Layout.qrSchulname->Enabled = false;
    klasse.BeforePrint = nullptr;
    // Two lines of 4.5 mm, the second starting where the first ends. Both use the same print
    // handler and differ only in name and position.
    const std::pair<const char*, double> nameLines[] = {{"lbSchulname1", 0}, {"lbSchulname2", 4.5}};
    for (const auto& [name, top] : nameLines) {
        TBandLabel& label = AddLabel(klasse, QString::fromLatin1(name), QString(), w / 2, w / 2, 10, kFormRight, top);
        label.Height = 4.5;
        label.OnPrint = SchoolNameLabelPrint;
    }
    // "§", "NV", "Empf" and "Abschluss" fill their cells exactly and are centred, for example 100
    // + 15 = 115. "Bemerkung" is left-aligned and starts 1 mm right of the line at 140.
    TBand& captions = AddCaptionBand(klasse, 5);
    AddCaptions(captions,
                {{"Name, Vorname", 10, 68},
                 {"§", 80, 10, kFormCentre},
                 {"NV", 90, 10, kFormCentre},
                 {"Empf", 100, 15, kFormCentre},
                 {"Abschluss", 115, 25, kFormCentre},
                 {"Bemerkung", 141, 38}},
                8, false, Qt::black);
    // One list of positions for the caption band and the rows, so that the lines run on without a
    // step. A changed cell has to be changed in the captions above and the fields below as well.
    const std::vector<double> cells{80, 90, 100, 115, 140};
    AddCellLines(captions, cells);

    TBand& detail = *Layout.DetailBand1;
    // With the name caption starting at 10, 68 mm ends at 78, just before the first line at 80.
    Layout.QRDBText3->Width = 68;
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("EmpfehlungOS"), 100, 15, 10, kFormCentre, 1);
    TBandDBText& abschluss =
        AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Abschluss"), 115, 25, 10, kFormCentre, 1);
    // The handler changes the text on its way to the paper; the row's data stay as they are.
    abschluss.OnPrint = [](TBandControl&, QString& value) { value = AbschlussText(value); };
    AddCellLines(detail, cells);
}

TfrmQROrgliste::TfrmQROrgliste(kxplatform::TDataSet* rows) : TClassPageForm(rows, ClassFormOptions(6.1), 20) {
    // Free space above the grid for column titles written by hand.
    TBand& captions = AddCaptionBand(*Layout.QRGroupKlasse, 24.9);
    // The title sits at 20 in a band of 24.9, at the foot of the free space and so next to the
    // first row.
    AddLabel(captions, QStringLiteral("QRLabel2"), QStringLiteral("Name, Vorname"), 10, 38, 10,
             BandAlignment::taLeftJustify, 20);
    // The same grid goes into the caption band and the rows, so a column title written by hand
    // stands over its own cells.
    const std::vector<double> grid = GridLines(50, 155);
    AddCellLines(captions, grid);
    // Narrowed to end before the first grid line at 50.
    Layout.QRDBText3->Width = 39;
    AddCellLines(*Layout.DetailBand1, grid);
}

TfrmQRBeurteilungsliste::TfrmQRBeurteilungsliste(kxplatform::TDataSet* rows)
    : TClassPageForm(rows, ClassFormOptions(6.1), 20) {
    // The wide captions stand over whole groups of the 5 mm cells below: "schriftlich" covers 50
    // to 90, which is eight cells, and "mündlich" the eight from 90 to 130.
    TBand& captions = AddCaptionBand(*Layout.QRGroupKlasse, 5);
    AddCaptions(captions,
                {{"Name", 10, 38},
                 {"schriftlich", 50, 40, kFormCentre},
                 {"mündlich", 90, 40, kFormCentre},
                 {"AV", 130, 10, kFormCentre},
                 {"SV", 150, 15, kFormCentre}},
                9, false, Qt::black);
    // Only the borders of the groups are drawn here. Each of them is also a line of the 5 mm grid,
    // so the lines meet those of the band below.
    AddCellLines(captions, {50, 90, 130, 140, 150, 165});
    // A child of the caption band, so it prints directly under it. It is named before the lines
    // are added, because their names are made from the band's name.
    TBand& dates = captions.ChildBand();
    dates.Name = QStringLiteral("ChildBand2");
    dates.Height = 15.1;
    // No top edge, since the caption band above is framed on all sides and its lower edge already
    // closes this one.
    dates.Frame = bfLeft | bfRight | bfBottom;
    AddLabel(dates, QStringLiteral("QRLabel7"), QStringLiteral("Datum"), 10, 38, 9, kFormRight, 10);
    // 24 lines from 50 to 165, used for the date cells and for the rows, so each date stands over
    // one column of cells.
    const std::vector<double> grid = GridLines(50, 165);
    AddCellLines(dates, grid);
    Layout.QRDBText3->Width = 39;
    AddCellLines(*Layout.DetailBand1, grid);
}

TfrmQRCheckliste::TfrmQRCheckliste(kxplatform::TDataSet* rows) : TClassPageForm(rows, ClassFormOptions(6.3), 25) {
    QR.ReportTitle = QStringLiteral("Adressenliste");
    // The heading alone: no class title, no school year.
    Layout.lbKlasse->Enabled = false;
    // Without its handler the label prints its Caption, which is what lets SetHeading decide the
    // text.
    Layout.lbTitle1->OnPrint = nullptr;
    Layout.lbTitle1->Font.sizePt = 18;
    Layout.lbTitle1->Top = 0;
    Layout.lbTitle1->Height = 9;
    // The heading that prints unless SetHeading replaces it.
    Layout.lbTitle1->Caption = QStringLiteral("Teilnehmer");
    // There is no grid here, so the name may run up to the circles, the first of which starts at
    // 148.
    Layout.QRDBText3->Width = 120;
    // Circles of 4 mm, centred in the row of 6.3 mm: (6.3 - 4) / 2 = 1.15 above and below. A
    // changed row height needs a new top value.
    int n = 0;
    for (const double x : {148.0, 159.0, 169.0}) {
        auto& circle = Layout.DetailBand1->Add<TBandShape>(QStringLiteral("QRShapeKreis%1").arg(++n), x, 1.15, 4, 4);
        circle.Shape = ShapeKind::qrsCircle;
    }
}

// Takes effect only if called before the report prints, and only because the constructor removed
// the label's print handler.
void TfrmQRCheckliste::SetHeading(const QString& heading) { Layout.lbTitle1->Caption = heading; }

// ---- the forms with a page header of their own ------------------------------------------------

QString MasterDataSchoolYearLine() { return QStringLiteral("Schuljahr ") + QVSchule().Schuljahr; }

TMeetingListForm::TMeetingListForm(kxplatform::TDataSet* rows, const QString& title, bool sexGroup) : TListForm(rows) {
    // Builds all bands but the detail band. DetailBand1 stays null until the derived constructor
    // calls AddMeetingDetail.
    SetPupilListPage(QR, 10);
    QR.ReportTitle = QStringLiteral("Liste");
    const double w = ListPageWidth(QR);

    // The band of 15.1 mm holds the title from 0 to 7 and the second line from 8 to 14; the memo
    // beside them is 14 mm high.
    QRBand1 = &QR.AddBand(BandType::rbPageHeader, QStringLiteral("QRBand1"), 15.1);
    lbTitle1 = &AddLabel(*QRBand1, QStringLiteral("lbTitle1"), title, 0, w * 0.65, 14, BandAlignment::taLeftJustify, 0);
    lbTitle1->Height = 7;
    lbTitle1->Font.bold = true;
    // Left empty here; the derived forms give it a caption or a print handler.
    QRLabel1 =
        &AddLabel(*QRBand1, QStringLiteral("QRLabel1"), QString(), 0, w * 0.65, 12, BandAlignment::taLeftJustify, 8);
    QRLabel1->Height = 6;
    QRLabel1->Font.bold = true;
    qrSchulname = &QRBand1->Add<TBandMemo>(QStringLiteral("qrSchulname"), w * 0.5, 0, w * 0.5, 14);
    qrSchulname->Alignment = kFormRight;
    TBandMemo* memo = qrSchulname;
    // The school's name lines are fetched when the report starts to print, not when the form is
    // built.
    AddReportBeforePrint(QR, [memo](TBandedReport&) { memo->Lines = SchoolNameLines(); });

    QRGroupKlasse = &QR.AddGroup(QStringLiteral("QRGroupKlasse"), QStringLiteral("Klasse"), 7.9);
    TBandGroup& klasse = *QRGroupKlasse;
    // Each class starts on a new page, and its header is printed again when the class runs on to a
    // further one.
    klasse.ForceNewPage = true;
    klasse.ReprintOnNewPage = true;
    klasse.Frame = bfBottom;
    auto& title_ = klasse.Add<TBandExpr>(QStringLiteral("lbKlasse"), 0, 1, 60, 6.5);
    title_.Expression = QStringLiteral("Klasse");
    title_.Font.sizePt = 14;
    // The expression supplies the class, and ClassPageTitle turns it into the title. The reference
    // to the group remains valid because the report holds the group.
    title_.OnPrint = [&klasse](TBandControl&, QString& value) { value = ClassPageTitle(klasse, value); };

    // The sex group is added even when it is not wanted and then disabled, so QRGroupGeschlecht is
    // never null after construction, whereas QRFooterGeschlecht is null without it.
    QRGroupGeschlecht = &QR.AddGroup(QStringLiteral("QRGroupGeschlecht"), QStringLiteral("Geschlecht"), 1.1);
    QRGroupGeschlecht->ReprintOnNewPage = true;
    QRGroupGeschlecht->Enabled = sexGroup;
    if (sexGroup) {
        QRFooterGeschlecht = &QRGroupGeschlecht->FooterBand(QStringLiteral("QRFooterGeschlecht"), 3.2);
        // Starts the numbers again after the boys or girls of a class.
        QRFooterGeschlecht->AfterPrint = [this](TBand&, bool) { RowCounter.Reset(); };
    }
    QRFooterKlasse = &klasse.FooterBand(QStringLiteral("QRFooterKlasse"), 2);
    // In the attendance list this is the only reset, and without it the numbers would run on into
    // the next class. With a sex group it merely repeats the reset just made.
    QRFooterKlasse->AfterPrint = [this](TBand&, bool) { RowCounter.Reset(); };

    TBand& footer = QR.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooterBand1"), 5);
    TBandLabel& program =
        AddLabel(footer, QStringLiteral("lbProgramm"), QString(), 0, w / 2, 7, BandAlignment::taLeftJustify, 1);
    TBandLabel* line = &program;
    AddReportBeforePrint(QR, [line](TBandedReport&) { line->Caption = FooterLine(false); });
}

TBand& TMeetingListForm::AddMeetingDetail(double height, std::initializer_list<double> lines) {
    // To be called once by each derived constructor, with at least one position in `lines`,
    // because the first one sets the width of the name.
    DetailBand1 = &QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), height);
    // No top edge: the lower edge of one row serves as the upper edge of the next, so no line is
    // drawn twice.
    DetailBand1->Frame = bfLeft | bfRight | bfBottom;
    auto& number = DetailBand1->Add<reports::TBandSysData>(QStringLiteral("QRSysData3"), 1, 1, 7, 4.5);
    number.Data = reports::SysDataKind::bsDetailNo;
    number.Font.sizePt = 8;
    number.Alignment = kFormRight;
    // Ties the printed number to RowCounter, the counter the group footers reset.
    UseRowCounter(QR, RowCounter, number, *DetailBand1, true);
    // The line at 9 parts the number, which ends at 8, from the name, which starts at 10. It is
    // common to the three forms, so callers pass only the lines that follow.
    std::vector<double> cells{9};
    cells.insert(cells.end(), lines.begin(), lines.end());
    AddCellLines(*DetailBand1, cells);
    // The name starts at 10 and ends 1 mm before the first given line: with 60 it is 60 - 11 = 49
    // mm wide and ends at 59.
    TBandDBText& name = AddField(*DetailBand1, QStringLiteral("QRDBText3"), QStringLiteral("Name"), 10,
                                 *lines.begin() - 11, 10, BandAlignment::taLeftJustify, 1);
    name.Height = 4.5;
    UseNameColumn(name);
    return *DetailBand1;
}

QString TfrmQRAnwesenheitsliste::GuardianText(const QString& name, const QString& vorname) {
    return name + QStringLiteral(", ") + vorname;
}

TfrmQRAnwesenheitsliste::TfrmQRAnwesenheitsliste(kxplatform::TDataSet* rows)
    : TMeetingListForm(rows, QStringLiteral("Anwesenheitsliste - Elternversammlung"), false) {
    // "Datum:" with room for the date written in by hand.
    QRLabel1->Caption = QStringLiteral("Datum:");
    // The captions start 1 mm right of the lines at 110 and 150, over the two signature cells.
    AddCaptions(*QRGroupKlasse, {{"Unterschrift", 111, 38}, {"Unterschrift", 151, 38}}, 8, false, Qt::black, 3.5);
    // The row is higher than in the other two forms because it holds two guardians, one from 0.5
    // to 4.5 and one from 4.8 to 8.8.
    TBand& detail = AddMeetingDetail(9.5, {60, 110, 150});
    const struct {
        const char* control;
        const char* name;
        const char* vorname;
        double top;
    } guardians[] = {{"QRDBText1", "EB1Name", "EB1Vorname", 0.5}, {"QRDBText2", "EB2Name", "EB2Vorname", 4.8}};
    for (const auto& g : guardians) {
        TBandDBText& text = AddField(detail, QString::fromLatin1(g.control), QString::fromLatin1(g.name), 61, 48, 8,
                                     BandAlignment::taLeftJustify, g.top);
        text.Height = 4;
        const QString name = QString::fromLatin1(g.name);
        const QString vorname = QString::fromLatin1(g.vorname);
        // The field is bound to the last name alone, so the handler ignores the value it is given
        // and reads both columns of the current row. The column names are captured by value
        // because the table above is gone once the constructor ends.
        text.OnPrint = [name, vorname](TBandControl& sender, QString& value) {
            const TBandedReport& qr = sender.Parent()->Report();
            value = GuardianText(qr.FieldText(name), qr.FieldText(vorname));
        };
    }
}

TfrmQRSchulempfehlungen::TfrmQRSchulempfehlungen(kxplatform::TDataSet* rows)
    : TMeetingListForm(rows, QStringLiteral("Schulempfehlungen weiterführende Schule"), true) {
    // Asked for at print time, so a school year changed after the form was built is still printed
    // correctly.
    QRLabel1->OnPrint = [](TBandControl&, QString& value) { value = MasterDataSchoolYearLine(); };
    AddCaptions(*QRGroupKlasse,
                {{"Schülerwunsch", 66, 28},
                 {"Elternwunsch", 96, 28},
                 {"Empfehlung", 126, 24},
                 {"angemeldet bei Schule", 151, 38}},
                8, false, Qt::black, 3.5);
    // Each caption above starts 1 mm right of one of these lines: 66, 96, 126 and 151.
    TBand& detail = AddMeetingDetail(6.1, {65, 95, 125, 150});
    TBandLabel& se = AddLabel(detail, QStringLiteral("lbSE"), QString(), 125, 25, 10, kFormCentre, 1);
    se.Font.bold = true;
    se.Height = 4.5;
    TBandLabel* recommendation = &se;
    // The label has no data field; its text is taken from the column before each row prints. A
    // band has one BeforePrint, so assigning another handler later would replace this one.
    detail.BeforePrint = [recommendation](TBand& band, bool&) {
        recommendation->Caption = band.Report().FieldText(QStringLiteral("Schulempfehlung"));
    };
}

TfrmQRAbschluesse::TfrmQRAbschluesse(kxplatform::TDataSet* rows)
    : TMeetingListForm(rows, QStringLiteral("Schulabschlüsse"), true) {
    QRLabel1->OnPrint = [](TBandControl&, QString& value) { value = MasterDataSchoolYearLine(); };
    AddCaptions(*QRGroupKlasse,
                {{"Einschulung", 70, 25, kFormCentre},
                 {"Zugang", 95, 25, kFormCentre},
                 {"Abgang", 120, 25, kFormCentre},
                 {"Abschluss", 146, 43}},
                8, false, Qt::black, 3.5);
    // The three date cells are 25 mm wide and end at the next line, for example 70 + 25 = 95. The
    // last cell is open to the right edge of the band.
    TBand& detail = AddMeetingDetail(6.1, {70, 95, 120, 145});
    struct Cell {
        const char* control;
        const char* column;
        double left;
        double width;
        BandAlignment alignment;
    };
    const Cell cells[] = {{"lbEinschulung", "Einschuldatum", 70, 25, kFormCentre},
                          {"lbZugang", "Zugangdatum", 95, 25, kFormCentre},
                          {"lbAbgang", "Abgangdatum", 120, 25, kFormCentre},
                          {"lbAbschluss", "Abschluss", 146, 43, BandAlignment::taLeftJustify}};
    // Pairs of label and column name. The handler below gets its own copy of the list, while the
    // labels themselves belong to the band.
    std::vector<std::pair<TBandLabel*, QString>> filled;
    for (const Cell& c : cells) {
        TBandLabel& label =
            AddLabel(detail, QString::fromLatin1(c.control), QString(), c.left, c.width, 10, c.alignment, 1);
        label.Height = 4.5;
        filled.emplace_back(&label, QString::fromLatin1(c.column));
    }
    // The dates as "dd.mm.yyyy"; a missing date prints nothing.
    detail.BeforePrint = [filled](TBand& band, bool&) {
        for (const auto& [label, column] : filled) label->Caption = band.Report().FieldText(column);
    };
}

}  // namespace kx
