/*
 * Lays out five pupil reports completely in their constructors; the rows come from the data set
 * passed to TListForm. Each constructor sets up the page first, because the column width w and the
 * controls placed from the right edge depend on it. It then adds header, column captions, a group
 * and a detail band, whose fields sit under the captions by matching millimetre offsets, so a
 * column has to be moved in both places. The lists of newcomers and leavers share their page, date
 * group and footer through BuildPupilMovementList. Groups start anew when their column's value
 * changes, so the rows must arrive sorted by that column.
 */
#include "reports/list_forms/qr_schuelerliste.h"

#include "reports/list_forms/list_form_handlers.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::BandType;
using reports::TBand;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandExpr;
using reports::TBandGroup;

namespace {

constexpr BandAlignment kPupilListRight = BandAlignment::taRightJustify;

// The title of the report itself; the heading printed on the page is passed separately to
// AddListPageHeader.
const QString kPupilListTitle = QStringLiteral("Kladdix Liste");

// A reprinted group whose title is the group column's value, optionally
// passed through a title function.
TBandGroup& AddPupilTitleGroup(TBandedReport& qr, const QString& name, const QString& column, double height, double pt,
                               bool bold, std::function<QString(const QString&)> title = {}) {
    TBandGroup& group = qr.AddGroup(name, column, height);
    group.ReprintOnNewPage = true;
    // The title is anchored to the bottom of the group band and ends 0.4 mm above it, so a taller
    // band only adds space over the title: a height of 7 puts it at 1.8, a height of 8.5 at 3.3.
    auto& expr = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, height - 5.2, ListColumnWidth(qr), 4.8);
    expr.Expression = column;
    expr.Font.sizePt = pt;
    expr.Font.bold = bold;
    expr.Font.underline = true;
    // Calling an empty std::function would throw, so without a title function no handler is
    // attached and the column's value prints as it is. The lambda keeps its own copy of the
    // function because it runs long after this call.
    if (title) expr.OnPrint = [title](TBandControl&, QString& value) { value = title(value); };
    return group;
}

// Name fields go through here and not through a bare AddField, so that UseNameColumn is applied to
// them in each list.
TBandDBText& AddPupilNameColumn(TBand& detail, double left, double width, double pt = 9) {
    TBandDBText& name = AddField(detail, QStringLiteral("QRDBText3"), QStringLiteral("Name"), left, width, pt);
    UseNameColumn(name);
    return name;
}

// The newcomer and leaver page: ruled 8 pt captions, a group on the date.
void BuildPupilMovementList(TBandedReport& qr, const QString& title, const QString& dateColumn) {
    // Has to run before the caller asks for ListColumnWidth, since it sets up the page. The caller
    // still adds the column header and the detail band. No subtitle is passed, so lbTitle2 exists
    // but starts out empty.
    TListForm::SetPupilListPage(qr);
    qr.ReportTitle = QStringLiteral("Klassenliste");
    AddListPageHeader(qr, {title, 22});
    TBandGroup& group = qr.AddGroup(QStringLiteral("QRGroup1"), dateColumn, 7);
    group.ReprintOnNewPage = true;
    // The date stands on the group's own band, so its 40 mm may reach past the point where the
    // names begin at 20 mm in the detail band below.
    auto& date = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, 1.5, 40, 5);
    date.Expression = dateColumn;
    date.Font.sizePt = 10;
    date.Font.bold = true;
    date.Font.underline = true;
    AddListPageFooter(qr, PageNumberStyle::Seite, QStringLiteral("lbProg"), true);
}

}  // namespace

// Splits the list by Geschlecht, with SexGroupTitle turning the column's value into the printed
// title. The birth date's caption and field share the range 70 to 98 and are both right-aligned,
// so they end at the same edge.
TfrmQRSchuelerliste::TfrmQRSchuelerliste(kxplatform::TDataSet* rows) : TListForm(rows) {
    SetPupilListPage(QR);
    QR.ReportTitle = kPupilListTitle;
    AddListPageHeader(QR, {QStringLiteral("Schülerliste"), 24, QStringLiteral("nach Namen")});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Name, Vorname", 1, 60},
                       {"Geburtsdatum", 70, 28, kPupilListRight},
                       {"Schulform", 105, 20},
                       {"Klasse", 130, 20},
                       {"Schüler-Nr. ", w - 30, 30, kPupilListRight}});
    AddPupilTitleGroup(QR, QStringLiteral("QRGroup1"), QStringLiteral("Geschlecht"), 7, 10, true, SexGroupTitle);
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.8);
    AddPupilNameColumn(detail, 1, 68);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Geburtsdatum"), 70, 28, 9, kPupilListRight);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Schulform"), 105, 24);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Klasse"), 130, 24);
    // The field ends 1 mm before the column's edge (w - 30 + 29), and the trailing space in the
    // caption "Schüler-Nr. " keeps the caption off the edge in a similar way.
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("ID"), w - 30, 29, 9, kPupilListRight);
    // At 4.7 with a thickness of 0.1 the rule ends exactly at the band's height of 4.8; a change
    // to that height has to move the rule too.
    AddRule(detail, QStringLiteral("QRShapeZeile"), 4.7, 0.1);
    AddListPageFooter(QR, PageNumberStyle::Seite);
}

// Groups by Ort and prints the town unchanged, since no title function is passed. Names are
// indented to 5 mm under the town and end at 69, just before the street at 70.
TfrmQRSchuelerlisteOrt::TfrmQRSchuelerlisteOrt(kxplatform::TDataSet* rows) : TListForm(rows) {
    SetPupilListPage(QR);
    QR.ReportTitle = kPupilListTitle;
    AddListPageHeader(QR, {QStringLiteral("Schülerliste"), 24, QStringLiteral("nach Wohnorten")});
    const double w = ListColumnWidth(QR);
    AddBlackBarHeader(QR, 5.5,
                      {{"Name, Vorname", 1, 60},
                       {"Straße", 70, 50},
                       {"Schulform", 122, 20},
                       {"Klasse", 145, 15},
                       {"Schüler-Nr. ", w - 30, 30, kPupilListRight}});
    AddPupilTitleGroup(QR, QStringLiteral("QRGroup1"), QStringLiteral("Ort"), 8.5, 10, false);
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.8);
    AddPupilNameColumn(detail, 5, 64);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Strasse"), 70, 50);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Schulform"), 122, 22);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Klasse"), 145, 15);
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("ID"), w - 20, 19, 9, kPupilListRight);
    AddListPageFooter(QR, PageNumberStyle::Seite);
}

TfrmQRListeKlassen::TfrmQRListeKlassen(kxplatform::TDataSet* rows) : TListForm(rows) {
    SetPupilListPage(QR, 25);
    // The columns have to be set before ListColumnWidth is called below, or w would be the full
    // page width and the pupil numbers would land outside their column. The page header still
    // spans both columns.
    QR.Page().columns = 2;
    QR.Page().columnSpace = 5;
    QR.ReportTitle = kPupilListTitle;
    TListHeaderSpec header(QStringLiteral("Schülerliste"), 24, QStringLiteral("nach Klassen"));
    // The rules go on the caption bar instead, where they are only one column wide. This also
    // leaves the name QRShapeUnten free for the bar's lower rule.
    header.ruleBelow = false;
    AddListPageHeader(QR, header);
    const double w = ListColumnWidth(QR);
    TBand& captions =
        AddBlackBarHeader(QR, 5.5, {{" Klasse / Schüler", 1, 50}, {"Schüler-Nr. ", w - 25, 25, kPupilListRight}});
    AddRule(captions, QStringLiteral("QRShapeOben"), 0, 0.2);
    AddRule(captions, QStringLiteral("QRShapeUnten"), 5.3, 0.2);
    AddPupilTitleGroup(QR, QStringLiteral("QRGroup1"), QStringLiteral("Klasse"), 6, 9, true, ClassGroupTitle);
    // This group carries no control: its empty 1.1 mm band is the gap that separates the sexes
    // within a class. It is added after the class group and so is nested inside it.
    TBandGroup& sex = QR.AddGroup(QStringLiteral("QRGroup2"), QStringLiteral("Geschlecht"), 1.1);
    sex.ReprintOnNewPage = true;
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.2);
    // The name runs from 3 to w - 22 and the number starts at w - 20, which leaves 2 mm between
    // them at any column width.
    AddPupilNameColumn(detail, 3, w - 25, 9);
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("ID"), w - 20, 19, 9, kPupilListRight, 0.2);
    AddListPageFooter(QR, PageNumberStyle::Seite);
}

// The caption "Datum" stands over the date in the group band; the detail rows print no date and
// start with the name at 20 mm. "nach Schulform /Klasse" is one caption over two fields, Schulform
// at 134 and Klasse at 147.
TfrmQRListeZugang::TfrmQRListeZugang(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildPupilMovementList(QR, QStringLiteral("Zugänge"), QStringLiteral("Zugangdatum"));
    const double w = ListColumnWidth(QR);
    AddRuledHeader(QR, 5,
                   {{"Datum", 0, 18},
                    {"Name, Vorname", 20, 60},
                    {"Zugang von", 86, 40},
                    {"nach Schulform /Klasse", 134, 30},
                    {"Schüler-Nr.", w - 20, 20, kPupilListRight}});
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.8);
    AddPupilNameColumn(detail, 20, 65);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Zugangschule"), 86, 47);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Schulform"), 134, 12);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Klasse"), 147, 14);
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("ID"), w - 20, 20, 9, kPupilListRight);
}

// Like the newcomer list, it takes its date from the group band, but it has a further column for
// Abschluss and its own offsets, so positions can't be copied between the two lists.
TfrmQRListeAbgang::TfrmQRListeAbgang(kxplatform::TDataSet* rows) : TListForm(rows) {
    BuildPupilMovementList(QR, QStringLiteral("Abgänge"), QStringLiteral("Abgangdatum"));
    const double w = ListColumnWidth(QR);
    AddRuledHeader(QR, 5,
                   {{"Datum", 0, 18},
                    {"Name, Vorname", 20, 60},
                    {"Abgang nach", 88, 40},
                    {"aus Klasse", 136, 16},
                    {"Abschluss", 153, 16},
                    {"Schüler-Nr.", w - 20, 20, kPupilListRight}});
    TBand& detail = QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.8);
    AddPupilNameColumn(detail, 20, 67);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Abgangschule"), 88, 47);
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Klasse"), 136, 16);
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Abschluss"), 153, 14);
    // Abschluss ends at 153 + 14 = 167, so this field, which starts at w - 16, stays clear of it
    // only while the column is at least 183 mm wide. Caption and field both end at w.
    AddField(detail, QStringLiteral("QRDBText7"), QStringLiteral("ID"), w - 16, 16, 9, kPupilListRight);
}

}  // namespace kx
