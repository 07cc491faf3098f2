/*
 * Lays out pupil lists as banded reports: a page header, a group header that prints when its
 * column changes, and a detail line for each pupil row. Each constructor only builds the layout in
 * QR. BuildGroupListPage comes first, because the column width read after it places the fields;
 * captions, group and detail band follow. Text that is not a plain column comes from OnPrint
 * handlers, which receive the value by reference and overwrite it while printing. The lending list
 * also keeps totals on the form: cleared when a run starts, raised after each printed detail and
 * shown in the summary.
 */
#include "reports/list_forms/qr_gruppenlisten.h"

#include <QLocale>
#include <cmath>

#include "reports/list_forms/list_form_handlers.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::BandType;
using reports::ShapeKind;
using reports::TBand;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandExpr;
using reports::TBandGroup;
using reports::TBandLabel;
using reports::TBandShape;

namespace {

constexpr BandAlignment kGroupListRight = BandAlignment::taRightJustify;
constexpr BandAlignment kGroupListCentre = BandAlignment::taCenter;

// Filled in braces by position, as in {"Religion", 20} for title and size, or field by field. New
// fields belong at the end, or those brace calls change their meaning.
struct TGroupListPage {
    QString title;
    double titlePt = 24;
    bool schoolYearSubtitle = true;  // lbTitle2Print
    PageNumberStyle pageNumber = PageNumberStyle::Seite;
    bool twoColumns = false;  // two columns, 5 mm apart, margins 10 mm, ruled header
    bool footerRules = false;
    // Left margin in mm, used only with one column; two columns take 10 instead.
    double left = 25;
};

// The group-list page: A4 portrait, the page header with the title and the
// school-year subtitle, the page footer.
void BuildGroupListPage(TBandedReport& qr, const TGroupListPage& spec) {
    TListForm::SetPupilListPage(qr, spec.twoColumns ? 10 : spec.left);
    qr.ReportTitle = QStringLiteral("Kladdix Liste");
    if (spec.twoColumns) {
        qr.Page().columns = 2;
        qr.Page().columnSpace = 5;
    }
    TListHeaderSpec header{spec.title, spec.titlePt};
    header.schoolNumber = false;
    header.ruleAbove = spec.twoColumns;
    // The band is kept because the subtitle handler hangs on its control lbTitle2.
    // AddListPageHeader has to have made that control, as the lookup result is used unchecked.
    // With schoolYearSubtitle off no handler is set.
    TBand& band = AddListPageHeader(qr, header);
    if (spec.schoolYearSubtitle)
        band.FindControl(QStringLiteral("lbTitle2"))->OnPrint = [](TBandControl&, QString& value) {
            // Asked for at print time, so a form built earlier shows the subtitle that holds when
            // the page prints.
            value = SchoolYearSubtitle();
        };
    AddListPageFooter(qr, spec.pageNumber, QStringLiteral("lbProg"), spec.footerRules);
}

// A group header with its title expression (QRExpr1).
TBandGroup& AddGroupListTitle(TBandedReport& qr, const QString& name, const QString& column, double height, double pt,
                              bool bold, std::function<QString(const QString&)> title, bool reprint = true) {
    // The group breaks when column changes, so the rows must arrive ordered by it, or one class
    // would get several headers. With reprint on, the header comes again on a page where its group
    // continues.
    TBandGroup& group = qr.AddGroup(name, column, height);
    group.ReprintOnNewPage = reprint;
    // Placed from the lower edge: the text ends 0.4 above it, so in a header 7 high it runs from
    // 1.8 to 6.6. A height under 5.2 would put its top above the band.
    auto& expr = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, height - 5.2, ListColumnWidth(qr), 4.8);
    expr.Expression = column;
    expr.Font.sizePt = pt;
    expr.Font.bold = bold;
    expr.Font.underline = true;
    // value arrives as the column's text and leaves as the title: for the care groups "3" becomes
    // "Gruppe 3". The callable is moved into the handler because it is needed long after this call
    // has returned.
    expr.OnPrint = [title = std::move(title)](TBandControl&, QString& value) { value = title(value); };
    return group;
}

// Height and font are fixed here so that the lists sharing this header look alike. Pass reprint =
// false to head a class once only, even if it runs over a page.
TBandGroup& AddGroupListClassHeader(TBandedReport& qr, bool reprint = true) {
    return AddGroupListTitle(qr, QStringLiteral("QRGroup1"), QStringLiteral("Klasse"), 6.5, 9, true, ClassGroupTitle,
                             reprint);
}

// An empty group header: a gap between religions or between boys and girls.
void AddGroupListGap(TBandedReport& qr, const QString& column, double height) {
    // No control is added, so the height alone makes the space. It is not reprinted, as a gap at
    // the top of a new page would separate nothing. The fixed name allows for one gap per report,
    // next to QRGroup1.
    qr.AddGroup(QStringLiteral("QRGroup2"), column, height).ReprintOnNewPage = false;
}

TBand& AddGroupListDetail(TBandedReport& qr, double height = 4.8) {
    return qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), height);
}

TBandDBText& AddGroupListNameColumn(TBand& detail, double left, double width,
                                    NameStyle style = NameStyle::NameVorname) {
    // Binding to Name is only the start; UseNameColumn then applies the style in which the name is
    // written.
    TBandDBText& name = AddField(detail, QStringLiteral("QRDBText3"), QStringLiteral("Name"), left, width);
    UseNameColumn(name, style);
    return name;
}

// The column header of the lists that have none: made and disabled.
void AddGroupListNoCaptions(TBandedReport& qr) {
    qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), 5).Enabled = false;
}

}  // namespace

// The locale is fixed, so the result does not follow the settings of the machine. Amounts are
// rounded to two decimals: 19.996 gives "20,00 €" and 0.5 gives "0,50 €".
QString GermanCurrencyText(double amount) {
    return QLocale(QLocale::German, QLocale::Germany).toString(amount, 'f', 2) + QStringLiteral(" €");
}

// The name runs from 7 to 97 and the class starts at 100. The number is placed from the right, at
// w - 25 with width 25, so it ends at the column's edge whatever the margins are.
TfrmQRListeBetreuung::TfrmQRListeBetreuung(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildGroupListPage(QR, {QStringLiteral("Betreuungsgruppen")});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5, {{"Gruppe", 1, 60}, {"Klasse", 100, 20}, {"Schüler-Nr.", w - 25, 25, kGroupListRight}});
    AddGroupListTitle(QR, QStringLiteral("QRGroup1"), QStringLiteral("Betreuungsgruppe"), 7, 10, false,
                      [](const QString& group) { return QStringLiteral("Gruppe ") + group; });
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 7, 90);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Klasse"), 100, 25);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("ID"), w - 25, 25, 9, kGroupListRight);
}

// Turns the care group list round: the class heads the block and the care group becomes a column.
// Its caption and field share 95 to 120 and the right justification, so they line up.
TfrmQRListeBetreuungKlassen::TfrmQRListeBetreuungKlassen(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildGroupListPage(QR, {QStringLiteral("Betreuungsgruppen")});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Klasse", 1, 60},
                       {"Gruppe", 95, 25, kGroupListRight},
                       {"Schüler-Nr.  ", w - 25, 25, kGroupListRight}});
    AddGroupListTitle(QR, QStringLiteral("QRGroup1"), QStringLiteral("Klasse"), 7, 10, false, ClassGroupTitle);
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 7, 85);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Betreuungsgruppe"), 95, 25, 9, kGroupListRight);
    // Ends at w - 2, as 23 is added to w - 25; the caption above has the full 25 but ends in two
    // blanks.
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("ID"), w - 25, 23, 9, kGroupListRight);
}

// The page settings differ in more than the title here, so they are set by name before the page is
// built: no school-year handler and the bare page number.
TfrmQRListeFahrschueler::TfrmQRListeFahrschueler(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Fahrschüler")};
    page.schoolYearSubtitle = false;
    page.pageNumber = PageNumberStyle::Bare;
    BuildGroupListPage(QR, page);
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Ort / Linie", 1, 60},
                       {"Haltestelle", 75, 40},
                       {"Klasse", 120, 20},
                       {"Schüler-Nr. ", w - 25, 25, kGroupListRight}});
    // Rows with an empty Linie form a group too; its header reads "<keine Angabe>" instead of an
    // underlined nothing.
    AddGroupListTitle(QR, QStringLiteral("QRGroup1"), QStringLiteral("Linie"), 7, 10, false,
                      [](const QString& line) { return line.isEmpty() ? QStringLiteral("<keine Angabe>") : line; });
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 5, 68);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Haltestelle"), 75, 44);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Klasse"), 120, 20);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("ID"), w - 25, 25, 9, kGroupListRight);
}

// Rows must be ordered by class and then by religion. A change of Klasse brings the class header,
// a change of Religion the gap of 2.4; mixed rows would scatter gaps through the class.
TfrmQRListeReligion::TfrmQRListeReligion(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildGroupListPage(QR, {QStringLiteral("Religion"), 20});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Klasse / Schüler", 1, 60},
                       {"Religion", 75, 25, kGroupListCentre},
                       {"Rel-Unterricht", 105, 30, kGroupListCentre},
                       {"Schüler-Nr.  ", w - 25, 25, kGroupListRight}});
    AddGroupListClassHeader(QR);
    AddGroupListGap(QR, QStringLiteral("Religion"), 2.4);
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 3, 70);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Religion"), 75, 25, 9, kGroupListCentre);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Relikurs"), 105, 30, 9, kGroupListCentre);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("ID"), w - 25, 23, 9, kGroupListRight);
}

// Works like the religion list, with the gap at a change of Geschlecht. Captions and fields repeat
// the same left edges (58, 72, 92, 107, 122), so a column has to be moved in both places.
TfrmQRListeAuslaender::TfrmQRListeAuslaender(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Ausländer")};
    page.footerRules = true;
    BuildGroupListPage(QR, page);
    const double w = ListColumnWidth(QR);
    AddRuledHeader(QR, 5,
                   {{"Klasse / Schüler", 0, 50},
                    {"Staat", 58, 12},
                    {"Zugang D", 72, 18},
                    {"Religion", 92, 14},
                    {"Rel-Unt.", 107, 14},
                    {"AuFö", 122, 30},
                    {"Schüler-Nr.", w - 18, 18, kGroupListRight}});
    AddGroupListClassHeader(QR);
    AddGroupListGap(QR, QStringLiteral("Geschlecht"), 2.4);
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 0, 57);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Staat"), 58, 13);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("ZugangD"), 72, 19);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Religion"), 92, 14);
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("Relikurs"), 107, 14);
    // The caption AuFö, from 122 to 152, stands over two fields: this one up to 130 and
    // Förderbeginn from 131 to 151.
    AddField(detail, QStringLiteral("QRDBText8"), QStringLiteral("AuFö"), 122, 8);
    AddField(detail, QStringLiteral("QRDBText9"), QStringLiteral("Förderbeginn"), 131, 20);
    AddField(detail, QStringLiteral("QRDBText10"), QStringLiteral("ID"), w - 18, 18, 9, kGroupListRight);
}

// Prints names only. The width is asked for after the page has been given its two columns, and the
// name takes all of it as the sole field.
TfrmQRListeAussiedler::TfrmQRListeAussiedler(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Aussiedler")};
    page.twoColumns = true;
    page.footerRules = true;
    BuildGroupListPage(QR, page);
    AddGroupListNoCaptions(QR);
    AddGroupListClassHeader(QR);
    AddGroupListNameColumn(AddGroupListDetail(QR), 0, ListColumnWidth(QR));
}

TfrmQRListeFUnterricht::TfrmQRListeFUnterricht(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildGroupListPage(QR, {QStringLiteral("Förderunterricht")});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Klasse / Schüler", 1, 60},
                       {"Fördergruppe(n)", 75, 60},
                       {"Schüler-Nr.  ", w - 25, 25, kGroupListRight}});
    // Unlike the other lists with this header, a class that runs over a page is not headed again
    // there.
    AddGroupListClassHeader(QR, false);
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 0, 72);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("FUnterricht"), 75, 70);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("ID"), w - 25, 23, 9, kGroupListRight);
}

// The number is placed from the right in caption and field alike, w - 20 with width 20. Change the
// two together.
TfrmQRListeWiederholer::TfrmQRListeWiederholer(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Nicht versetzt")};
    page.footerRules = true;
    BuildGroupListPage(QR, page);
    const double w = ListColumnWidth(QR);
    AddRuledHeader(QR, 5,
                   {{"Klasse / Schüler", 0, 60},
                    {"Geburtsdatum", 75, 30},
                    {"Schüler-Nr.", w - 20, 20, kGroupListRight}});
    AddGroupListClassHeader(QR);
    TBand& detail = AddGroupListDetail(QR);
    AddGroupListNameColumn(detail, 0, 72);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Geburtsdatum"), 75, 25);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Wiederholungen"), 105, 30);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("ID"), w - 20, 20, 9, kGroupListRight);
}

// Same layout as TfrmQRListeAussiedler except for the title, so a change to one usually concerns
// the other.
TfrmQRListeNichtschwimmer::TfrmQRListeNichtschwimmer(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Nichtschwimmer")};
    page.twoColumns = true;
    page.footerRules = true;
    BuildGroupListPage(QR, page);
    AddGroupListNoCaptions(QR);
    AddGroupListClassHeader(QR);
    AddGroupListNameColumn(AddGroupListDetail(QR), 0, ListColumnWidth(QR));
}

TfrmQRListeSchulessen::TfrmQRListeSchulessen(kxplatform::TDataSet* rows) : TListForm(rows) {
    TGroupListPage page{QStringLiteral("Teilnehmer Schulessen"), 20};
    page.left = 20;
    BuildGroupListPage(QR, page);
    // Found by name in the finished page, so this has to follow BuildGroupListPage; the control
    // must exist, as the result is used unchecked.
    QR.FindControl(QStringLiteral("lbSchulname2"))->Enabled = false;
    AddGroupListNoCaptions(QR);
    // Built by hand because this header also carries the address caption, in white on black.
    // Reprinting matters for that reason: the column header is disabled, so a continued page would
    // otherwise have no caption at all. The title, from 0.5 with height 4.5, fills the band to its
    // lower edge.
    TBandGroup& klasse = QR.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("Klasse"), 5);
    klasse.ReprintOnNewPage = true;
    klasse.Color = Qt::black;
    auto& title = klasse.Add<TBandExpr>(QStringLiteral("QRExpr1"), 1, 0.5, 60, 4.5);
    title.Expression = QStringLiteral("Klasse");
    title.Font.sizePt = 10;
    title.Font.bold = true;
    title.Font.color = Qt::white;
    title.OnPrint = [](TBandControl&, QString& value) { value = ClassGroupTitle(value); };
    AddCaptions(klasse, {{"Anschrift / Erz.Ber.", 70, 80}}, 9, true, Qt::white);
    TBand& detail = AddGroupListDetail(QR, 9.5);
    // The two rules lie on the band's edges: one at 0, the other at 9.3 and 0.2 thick, which ends
    // at 9.5. A new band height needs a new lower rule.
    AddRule(detail, QStringLiteral("QRShapeOben"), 0, 0.2);
    AddRule(detail, QStringLiteral("QRShapeUnten"), 9.3, 0.2);
    AddGroupListNameColumn(detail, 1, 66);
    // Bound to Strasse, but the handler replaces that text with the whole address. This has at
    // least two lines, and AutoStretch lets the field grow with it.
    TBandDBText& address = AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("Strasse"), 70,
                                    ListColumnWidth(QR) - 70, 9, BandAlignment::taLeftJustify, 0.5);
    address.AutoStretch = true;
    address.OnPrint = [](TBandControl& sender, QString& value) {
        const TBandedReport& qr = sender.Parent()->Report();
        auto field = [&qr](const char* name) { return qr.FieldText(QLatin1String(name)); };
        // Parent's name on the first line, address and phone on the second, as in "Weg 1, Kiel
        // Tel. 123". The separators are written around empty fields too, so without a phone number
        // the line ends in "Tel. ".
        value = field("EB1Vorname") + QLatin1Char(' ') + field("EB1Name") + QStringLiteral("\r\n") + field("Strasse") +
                QStringLiteral(", ") + field("Ort") + QStringLiteral("  Tel. ") + field("Telefon1");
    };
}

TfrmQRListeLMATeilnehmer::TfrmQRListeLMATeilnehmer(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildGroupListPage(QR, {QStringLiteral("Teilnehmer Lernmittelausleihe"), 18});
    // BuildGroupListPage has already set the title used by the other lists, so this must come
    // after it to last.
    QR.ReportTitle = QStringLiteral("QVS Kladdix");
    AddBlackBarHeader(QR, 5.5,
                      {{"Klasse / Schüler", 1, 60},
                       {"LM-Paket", 72, 18},
                       {"Zahlung %", 92, 18},
                       {"Entgelt", 112, 18, kGroupListRight},
                       {"Bezahlt", 133, 14},
                       {"A", 152, 6, kGroupListCentre},
                       {"R", 162, 6, kGroupListCentre}});
    AddGroupListClassHeader(QR);
    TBand& detail = AddGroupListDetail(QR, 5.5);
    AddGroupListNameColumn(detail, 0, 70, NameStyle::WithShortNumber);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("LMAPaket"), 72, 18);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("LMAZahlung"), 92, 18);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("LMAEntgelt"), 112, 18, 9, kGroupListRight);
    // The first entry spells out std::pair to give the list its element type; the others convert
    // to it. The boxes run from 0.4 to 5.0 in a band of 5.5. Only the first gets a mark, from the
    // field below; A and R print empty.
    for (const auto& [name, left] : {std::pair{"QRShapeBezahlt", 135.0}, {"QRShapeA", 152.0}, {"QRShapeR", 162.0}}) {
        auto& box = detail.Add<TBandShape>(QLatin1String(name), left, 0.4, 5, 4.6);
        box.Shape = ShapeKind::qrsRectangle;
    }
    // Lies over QRShapeBezahlt, with the same left edge 135 and width 5. The ID itself does not
    // show: the handler puts an X or nothing in its place, depending on LMABezahlt in the current
    // row.
    TBandDBText& paid =
        AddField(detail, QStringLiteral("QRDBText8"), QStringLiteral("ID"), 135, 5, 12, kGroupListCentre, 0);
    paid.OnPrint = [](TBandControl& sender, QString& value) {
        value = sender.Parent()->Report().FieldValue(QStringLiteral("LMABezahlt")).toBool() ? QStringLiteral("X")
                                                                                            : QString();
    };
    // Runs after the band, so a detail that did not print is left out of both totals. The handler
    // writes to members, so the form must exist for as long as its report runs.
    detail.AfterPrint = [this](TBand& band, bool printed) {
        if (!printed) return;
        const double fee = band.Report().FieldValue(QStringLiteral("LMAEntgelt")).toDouble();
        // Rounded to whole ten-thousandths before adding, so binary fractions cannot build up an
        // error: 12.50 and 7.25 add 125000 and 72500, and 197500 shows as "19,75 €".
        FeeSum += std::llround(fee * 10000);
        ++ParticipantCount;
    };
    TBand& summary = QR.AddBand(BandType::rbSummary, QStringLiteral("QRBand1"), 12.2);
    TBandLabel& total = AddLabel(summary, QStringLiteral("lbSumme"), QString(), 0, ListColumnWidth(QR), 10,
                                 BandAlignment::taLeftJustify, 4);
    total.Font.bold = true;
    // The label is created empty because the totals are complete only now, after the details.
    // total refers to the label in the band and not to a local object, so the capture holds after
    // the constructor has ended.
    summary.BeforePrint = [this, &total](TBand&, bool&) {
        total.Caption = QStringLiteral("Anzahl Teilnehmer:  ") + QString::number(ParticipantCount) +
                        QStringLiteral("       Summe Entgelt:  ") + GermanCurrencyText(FeeSum / 10000.0);
    };
    // Without this a second run of the same form would count on from the first: 20 participants
    // would show as 40, with double the fees.
    AddReportBeforePrint(QR, [this](TBandedReport&) {
        FeeSum = 0;
        ParticipantCount = 0;
    });
}

}  // namespace kx
