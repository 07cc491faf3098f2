/*
 * Builds the class lists that print pupil data: the lists A, B and F with several lines per pupil,
 * and the name, address, phone and birthday lists with one or two. Each constructor first gets the
 * common class page from BuildClassDataPage, directly or through BuildRepeatedSexList, and then
 * moves, renames or switches off the controls of that layout and adds its own. The order matters,
 * because every later step works through the pointers in layout_. Texts made of several columns
 * are put together by functions that read the current row, called from print handlers. Positions
 * are in millimetres, font sizes in points.
 */
#include "reports/list_forms/qr_klassenlisten.h"

#include <QDateTime>
#include <algorithm>

#include "core/helpers/text_helpers.h"
#include "reports/list_forms/list_form_handlers.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::TBand;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandImage;
using reports::TBandLabel;
using reports::TBandMemo;
using reports::TBandShape;

namespace {

// Used in class list A both to join the lines and to split them again, so the two uses have to
// stay the same.
const QString kNewLine = QStringLiteral("\n");
// The bullet of code page 1252 (0x95).
const QString kBullet = QStringLiteral(" \u2022 ");

// Reads a column of the current row as display text. The name is converted as Latin-1, so it is
// meant for plain column names.
QString Field(const TBandedReport& qr, const char* column) { return qr.FieldText(QString::fromLatin1(column)); }

// The birth date as "d.m.yyyy"; nothing for a pupil without one.
QString ShortBirthDate(const TBandedReport& qr) {
    // Only real date values are accepted. A missing value or a date stored as text gives an empty
    // string, and so does a date column without a valid date. 3 May 2010 gives "3.5.2010", without
    // leading zeros.
    const QVariant value = qr.FieldValue(QStringLiteral("Geburtsdatum"));
    if (value.metaType().id() != QMetaType::QDateTime && value.metaType().id() != QMetaType::QDate) return {};
    const QDate date = value.toDate();
    return date.isValid() ? date.toString(QStringLiteral("d.M.yyyy")) : QString();
}

QString AddressLine(const TBandedReport& qr) {
    // Gives "Strasse, PLZ Ort". The separators are fixed, so a pupil without an address still gets
    // the comma and the blanks, and the result is never empty.
    return Field(qr, "Strasse") + QStringLiteral(", ") + Field(qr, "PLZ") + QLatin1Char(' ') + Field(qr, "Ort");
}

// "geb. " + the birth date as its column prints + " in " + the birth place.
QString BirthLine(const TBandedReport& qr) {
    // Takes the date in the column's own display format, unlike ShortBirthDate, which class list A
    // uses. "geb. " and " in " are printed even when the date or the place is missing.
    return QStringLiteral("geb. ") + Field(qr, "Geburtsdatum") + QStringLiteral(" in ") + Field(qr, "Geburtsort");
}

// Telefon1, Telefon2 and the e-mail address, the gap between each.
std::function<QString(const TBandedReport&)> PhoneLine(int blanks) {
    // Returns the function that AddComposed runs for each row; only the number of blanks is fixed
    // now. An empty column keeps its gap, so with 5 blanks a pupil who has only an e-mail address
    // gets ten blanks before it.
    return [blanks](const TBandedReport& qr) {
        const QString gap(blanks, QLatin1Char(' '));
        return Field(qr, "Telefon1") + gap + Field(qr, "Telefon2") + gap + Field(qr, "EMail");
    };
}

// The class pages of these lists: the page, the report title and a fixed
// footer caption (the layout's footer line gives way to it) or none.
TClassPageLayout BuildClassDataPage(TBandedReport& qr, TRowCounter& counter, const QString& title, double bottom,
                                    double left, const TClassPageOptions& options, const QString& fixedFooter) {
    // The shared page is set up first and its bottom margin changed afterwards, so that the value
    // given here is the one that holds. The layout is built last, on the finished page.
    TListForm::SetPupilListPage(qr, left);
    qr.Page().marginBottom = bottom;
    qr.ReportTitle = title;
    TClassPageLayout l = BuildClassPageLayout(qr, counter, options);
    // The layout's label is switched off, not removed, so lbProgramm can still be used. When no
    // caption is passed, as in the name list, that label stays and prints.
    if (!fixedFooter.isEmpty()) {
        l.lbProgramm->Enabled = false;
        auto& footer = l.PageFooter->Add<TBandLabel>(QStringLiteral("lbFooter"), 0, 1, ListPageWidth(qr), 3);
        footer.Caption = fixedFooter;
        footer.Font.sizePt = 6;
    }
    return l;
}

// The caption band under the class header: a black bar with white 9 pt
// captions, or a framed band with 8 pt captions.
TBand& AddClassCaptionBand(TClassPageLayout& l, double height, std::initializer_list<TCaption> captions,
                           bool blackBar, bool bold = false) {
    // The name is relied on: the address list looks up one of the captions as
    // "ChildBand1_Caption2". The parameter `bold` counts only for the black bar; the framed band
    // prints its captions in normal weight.
    TBand& band = l.QRGroupKlasse->ChildBand();
    band.Name = QStringLiteral("ChildBand1");
    band.Height = height;
    if (blackBar) {
        band.Color = Qt::black;
        AddCaptions(band, captions, 9, bold, Qt::white);
    } else {
        band.Frame = reports::bfAll;
        AddCaptions(band, captions, 8, false, Qt::black);
    }
    return band;
}

// A column whose handler replaces the printed text.
TBandDBText& AddComposed(TBand& band, const QString& name, const QString& field, double left, double top,
                         double width, double height, double pt, std::function<QString(const TBandedReport&)> text) {
    // The control is bound to one column, but its handler replaces that value with the result of
    // `text`, which may read any column of the row. The handler keeps a pointer to the report the
    // band belongs to, so the band has to be part of its report before this is called.
    auto& control = band.Add<TBandDBText>(name, left, top, width, height);
    control.DataField = field;
    control.Font.sizePt = pt;
    TBandedReport* qr = &band.Report();
    control.OnPrint = [qr, text = std::move(text)](TBandControl&, QString& value) { value = text(*qr); };
    return control;
}

// "<prefix>" + the column's value.
std::function<QString(const TBandedReport&)> Prefixed(const char* prefix, const char* column) {
    // The returned function keeps the two pointers, not copies of the texts, so only string
    // literals or other permanent strings may be passed. An empty column prints the prefix alone.
    return [prefix, column](const TBandedReport& qr) { return QString::fromUtf8(prefix) + Field(qr, column); };
}

// Moves the layout's own number into a framed box of 6 x 3.6 mm instead of adding a second one, so
// it keeps its link to the row counter.
void NumberInBox(TClassPageLayout& l, double left, double top) {
    l.QRSysData3->Left = left;
    l.QRSysData3->Top = top;
    l.QRSysData3->Width = 6;
    l.QRSysData3->Height = 3.6;
    l.QRSysData3->Alignment = BandAlignment::taCenter;
    l.QRSysData3->Frame = reports::bfAll;
}

// Lists without running numbers: the number goes, the name takes its place.
void WithoutNumber(TClassPageLayout& l, double nameWidth, double pt) {
    // The number is only disabled, and with it goes the vertical line that would part it from the
    // name. That line is looked up by name and left out of account if the layout has none.
    l.QRSysData3->Enabled = false;
    l.QRDBText3->Left = 1;
    l.QRDBText3->Top = 0.5;
    l.QRDBText3->Width = nameWidth;
    l.QRDBText3->Font.sizePt = pt;
    if (auto* line = l.DetailBand1->FindControl(QStringLiteral("QRShapeSpalte1"))) line->Enabled = false;
}

// "Klasse  " + the class, whatever the class group's expression.
void ClassTitleInAnyCase(TClassPageLayout& l) {
    // Replaces the handler the layout gave the title; `value` is the class, so "5a" prints as
    // "Klasse  5a". It has to be called after the layout is built.
    l.lbKlasse->OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("Klasse  ") + value; };
}

TClassPageOptions ClassListOptions(double classHeader, double sexHeader, bool ruled, bool repeated, double detail,
                                   double footer, bool numberWithDot) {
    // The arguments are easily swapped, as several neighbours have the same type: class header,
    // sex header, ruled, repeated, row height, footer height, number with dot. An option not named
    // here, such as footerWithVersion, keeps its default.
    TClassPageOptions o;
    o.classHeaderHeight = classHeader;
    o.sexHeaderHeight = sexHeader;
    o.sexHeaderRule = ruled;
    o.sexHeaderRepeated = repeated;
    o.detailHeight = detail;
    o.footerHeight = footer;
    o.numberWithDot = numberWithDot;
    return o;
}

// The line starts at `left`, it is not centred on it, and is as long as the band is high when this
// is called.
void AddVerticalLine(TBand& band, const QString& name, double left) {
    auto& line = band.Add<TBandShape>(name, left, 0, 0.2, band.Height);
    line.Shape = reports::ShapeKind::qrsVertLine;
}

// The address, phone and birthday lists: bottom 20 mm, left 15 mm, a ruled
// 2.4 mm sex group repeated on further pages, no running number.
TClassPageLayout BuildRepeatedSexList(TBandedReport& qr, TRowCounter& counter, const QString& title,
                                      double detailHeight, const QString& footer) {
    // The counter is passed on although these lists print no number, because the common layout
    // asks for one.
    TClassPageLayout l = BuildClassDataPage(qr, counter, title, 20, 15,
                                            ClassListOptions(15, 2.4, true, true, detailHeight, 5, false), footer);
    // The name runs from 1 to 67 and so ends 1 mm before the vertical line at 68, which all three
    // lists draw.
    WithoutNumber(l, 66, 9);
    return l;
}

// The layout's name column as a 10 pt bold name at the given place.
TBandDBText& BoldName(TClassPageLayout& l, double left, double top, double width) {
    // Changes the layout's existing name control and returns it, so that the caller can go on to
    // set or remove its print handler.
    TBandDBText& name = *l.QRDBText3;
    name.Left = left;
    name.Top = top;
    name.Width = width;
    name.Height = 4.5;
    name.Font.sizePt = 10;
    name.Font.bold = true;
    return name;
}

}  // namespace

QString ParentsLine(const TBandedReport& qr) {
    // The first guardian is printed without a test, so a pupil with none gets "Eltern: , ". The
    // first and last parts of the name keep their comma even if one is missing.
    QString parents = QStringLiteral("Eltern: ") + Field(qr, "EB1Name") + QStringLiteral(", ") + Field(qr, "EB1Vorname");
    // With both columns empty this is just ", ", which is how a missing second guardian is
    // recognised. If one of the two is filled, the text differs and " u. " and the guardian are
    // added.
    const QString second = Field(qr, "EB2Name") + QStringLiteral(", ") + Field(qr, "EB2Vorname");
    if (second != QLatin1String(", ")) parents += QStringLiteral(" u. ") + second;
    return parents;
}

// Builds one text first and cuts it into lines at the end, because the separator decides whether a
// part starts a new line or goes on in the current one.
QStringList ClassListADataLines(const TBandedReport& qr) {
    const auto join = [](const QString& a, const QString& b, const QString& separator) {
        return JoinNonEmpty2Sep(a, b, separator, QString());
    };
    // Never empty because of its fixed words, so the first line is there for every pupil, even
    // without birth date and place.
    QString text = QStringLiteral("geb. ") + ShortBirthDate(qr) + QStringLiteral(" in ") + Field(qr, "Geburtsort");
    text = join(text, AddressLine(qr), kNewLine);
    // The first phone number starts a line; the second number and the e-mail address follow on it
    // after two blanks. With everything filled the result has four lines: birth, address, phone
    // and parents.
    text = join(text, Field(qr, "Telefon1"), kNewLine);
    text = join(text, Field(qr, "Telefon2"), QStringLiteral("  "));
    text = join(text, Field(qr, "EMail"), QStringLiteral("  "));
    text = join(text, ParentsLine(qr), kNewLine);
    // A line break inside a column's own text would also split here and give a further line.
    return text.split(kNewLine);
}

// Returns three lines for every pupil, as each is added without a test. The last one is empty if
// no guardian is entered.
QStringList ClassListBDataLines(const TBandedReport& qr) {
    QStringList lines;
    lines << BirthLine(qr);
    // Built from left to right, each separator belonging to the part that follows it. With all
    // columns filled the line reads "Strasse • PLZ Ort  Tel. Telefon1  E-Mail EMail".
    QString address = JoinNonEmpty(Field(qr, "Strasse"), Field(qr, "PLZ"), kBullet);
    address = JoinNonEmpty(address, Field(qr, "Ort"), QStringLiteral(" "));
    address = JoinNonEmpty(address, Field(qr, "Telefon1"), QStringLiteral("  Tel. "));
    address = JoinNonEmpty(address, Field(qr, "EMail"), QStringLiteral("  E-Mail "));
    lines << address;
    const QString name1 = Field(qr, "EB1Name");
    // The label "Eltern: " depends on the first guardian's last name. Without it the line starts
    // with whatever comes next and has no label.
    QString parents = name1.isEmpty() ? QString() : QStringLiteral("Eltern: ") + name1;
    parents = JoinNonEmpty(parents, Field(qr, "EB1Vorname"), QStringLiteral(", "));
    parents = JoinNonEmpty(parents, Field(qr, "EB2Name"), kBullet);
    parents = JoinNonEmpty(parents, Field(qr, "EB2Vorname"), QStringLiteral(", "));
    lines << parents;
    return lines;
}

// ---- class list A ---------------------------------------------------------------------------

TfrmQRKlassenliste::TfrmQRKlassenliste(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // Bottom margin 18 and left margin 15, no ruled or repeated sex header, and rows of 17.2 mm to
    // make room for the lines of ClassListADataLines.
    layout_ = BuildClassDataPage(QR, RowCounter, QStringLiteral("Klassenliste"), 18, 15,
                                 ClassListOptions(15, 2.4, false, false, 17.2, 5, false),
                                 QStringLiteral("QVS Kladdix - Klassenliste A"));
    const double w = ListPageWidth(QR);
    // The captions use the left edges of the fields below: 46, 66, 142 and 165. The right-aligned
    // "Nr" ends at w - 8 + 7 = w - 1, and so does the number box, at w - 7 + 6.
    AddClassCaptionBand(layout_, 5,
                        {{"Name, Vorname", 1, 45},
                         {"Schüler-Nr.", 46, 18},
                         {"Geburtsdatum / Anschrift / Telefon / Eltern", 66, 80},
                         {"Religion/-Unt.", 142, 22},
                         {"Staat", 165, 10},
                         {"Nr", w - 8, 7, BandAlignment::taRightJustify}},
                        true);
    // All fields below go into the layout's detail band, which already holds the name and the
    // number.
    TBand& detail = *layout_.DetailBand1;
    // Name and first name under it, as they stand.
    BoldName(layout_, 1, 0.5, 44).OnPrint = nullptr;
    auto& first = AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Vorname"), 4, 41, 10,
                           BandAlignment::taLeftJustify, 5);
    first.Height = 4.5;
    first.Font.bold = true;
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("ID"), 46, 18, 8).Height = 4;
    // The line no longer parts number and name. At 64.5 it stands between the pupil number, which
    // ends at 64, and the data, which start at 66.
    if (auto* line = detail.FindControl(QStringLiteral("QRShapeSpalte1"))) line->Left = 64.5;
    // The memo ends at 0.5 + 16.5 = 17 in a row of 17.2, and at 141 across, 1 mm before the
    // religion column. It does not stretch, so the row height limits what can be shown.
    auto& memo = detail.Add<TBandMemo>(QStringLiteral("QRDaten"), 66, 0.5, 75, 16.5);
    memo.Font.sizePt = 8;
    TBandMemo* data = &memo;
    // Fills the memo anew for each row. Without it every row would show the same lines.
    detail.BeforePrint = [data](TBand& band, bool&) { data->Lines = ClassListADataLines(band.Report()); };
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Religion"), 142, 22, 8).Height = 4;
    // The religion course stands under the religion in the same column.
    AddField(detail, QStringLiteral("QRDBText5"), QStringLiteral("Relikurs"), 142, 22, 8, BandAlignment::taLeftJustify,
             4.5)
        .Height = 4;
    AddField(detail, QStringLiteral("QRDBText6"), QStringLiteral("Staat"), 165, 10, 8).Height = 4;
    // The box is placed at the right edge, whereas lists B and F have it at the left.
    NumberInBox(layout_, w - 7, 0.5);
}

// ---- class list B ---------------------------------------------------------------------------

TfrmQRKlassenlisteB::TfrmQRKlassenlisteB(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // Bottom margin 16 and left margin 25, with a ruled sex header that is not repeated on a
    // further page.
    layout_ = BuildClassDataPage(QR, RowCounter, QStringLiteral("Klassenliste"), 16, 25,
                                 ClassListOptions(15, 2.4, true, false, 9.5, 5, false),
                                 QStringLiteral("QVS Kladdix  - Klassenliste B"));
    // The school's name lines, the second and third only when not empty.
    TBandMemo* school = layout_.qrSchulname;
    // This takes the place of the group's former handler and runs before each class header, so the
    // memo is filled in time for every class page.
    layout_.QRGroupKlasse->BeforePrint = [school](TBand&, bool&) { school->Lines = SchoolNameLines(true); };
    TBand& detail = *layout_.DetailBand1;
    if (auto* line = detail.FindControl(QStringLiteral("QRShapeSpalte1"))) line->Enabled = false;
    // The box takes 1 to 7, so the name can start at 9. The layout's dividing line would cut
    // through this row and is switched off above.
    NumberInBox(layout_, 1, 0.5);
    UseNameColumn(BoldName(layout_, 9, 0.3, 85), NameStyle::WithPupilNumber);
    // The three short fields follow the name, which ends at 94, with 1 mm between them: 96 to 121,
    // 122 to 147 and 148 to 175.
    AddComposed(detail, QStringLiteral("QRDBText4"), QStringLiteral("Staat"), 96, 0.8, 25, 3.6, 8,
                Prefixed("Staat:  ", "Staat"));
    AddComposed(detail, QStringLiteral("QRDBText1"), QStringLiteral("Religion"), 122, 0.8, 25, 3.6, 8,
                Prefixed("Rel.:  ", "Religion"));
    AddComposed(detail, QStringLiteral("QRDBText2"), QStringLiteral("Zugangdatum"), 148, 0.8, 27, 3.6, 8,
                Prefixed("Zu:  ", "Zugangdatum"));
    // One line as made; it grows with its three lines (and longer ones that
    // wrap), and the band with it.
    auto& memo = detail.Add<TBandMemo>(QStringLiteral("qrDaten"), 9, 5, 160, 3.5);
    memo.Font.sizePt = 8;
    memo.AutoStretch = true;
    TBandMemo* data = &memo;
    // The lines are set before the band prints, so that the memo can be stretched to the text of
    // this very row.
    detail.BeforePrint = [data](TBand& band, bool&) { data->Lines = ClassListBDataLines(band.Report()); };
}

// ---- class list F ---------------------------------------------------------------------------

TfrmQRKlassenlisteFoto::TfrmQRKlassenlisteFoto(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // Rows of 29.9 mm leave room for a photo of 28 mm; the text lines beside it need less.
    layout_ = BuildClassDataPage(QR, RowCounter, QStringLiteral("Klassenliste"), 20, 25,
                                 ClassListOptions(15, 2.4, true, false, 29.9, 5, false),
                                 QStringLiteral("QVS Kladdix  - Klassenliste F"));
    const double w = ListPageWidth(QR);
    TBand& detail = *layout_.DetailBand1;
    NumberInBox(layout_, 1, 0.5);
    // The line is moved from the number to the photo and stands 1.3 mm left of it, at w - 24
    // against w - 22.7.
    if (auto* line = detail.FindControl(QStringLiteral("QRShapeSpalte1"))) line->Left = w - 24;
    UseNameColumn(BoldName(layout_, 9, 0.5, w - 35), NameStyle::WithPupilNumber);
    // Starting at 9, a line of this width ends at w - 26, which is 2 mm before the line beside the
    // photo. The name above uses the same width.
    const double lineWidth = w - 35;
    // The text lines are 3.6 mm high and 4 mm apart, at 6, 10, 14, 18 and 22. Each is bound to the
    // first column it shows, and the function passed in reads the others.
    AddComposed(detail, QStringLiteral("QRDBText8"), QStringLiteral("Geburtsdatum"), 9, 6, lineWidth, 3.6, 8,
                BirthLine);
    AddComposed(detail, QStringLiteral("QRDBText5"), QStringLiteral("Strasse"), 9, 10, lineWidth, 3.6, 8, AddressLine);
    AddComposed(detail, QStringLiteral("QRDBText6"), QStringLiteral("Telefon1"), 9, 14, lineWidth, 3.6, 8,
                PhoneLine(5));
    AddComposed(detail, QStringLiteral("QRDBText14"), QStringLiteral("EB1Name"), 9, 18, lineWidth, 3.6, 8,
                ParentsLine);
    // Three short fields share the last line: 9 to 49, 50 to 95 and 96 to 141.
    AddComposed(detail, QStringLiteral("QRDBText4"), QStringLiteral("Staat"), 9, 22, 40, 3.6, 8,
                Prefixed("Staat:  ", "Staat"));
    AddComposed(detail, QStringLiteral("QRDBText1"), QStringLiteral("Religion"), 50, 22, 45, 3.6, 8,
                Prefixed("Religion:  ", "Religion"));
    AddComposed(detail, QStringLiteral("QRDBText2"), QStringLiteral("Zugangdatum"), 96, 22, 45, 3.6, 8,
                Prefixed("Zugang:  ", "Zugangdatum"));
    // Centred in the height of the row: 29.9 - 28 leaves 0.95 above and below. It ends 1 mm before
    // the right edge, so its place moves with the page width.
    auto& photo = detail.Add<TBandImage>(QStringLiteral("dbFoto"), w - 22.7, 0.95, 21.7, 28);
    UsePupilPhoto(detail, photo, {}, false);
}

// ---- the name list --------------------------------------------------------------------------

TfrmQRNamensliste::TfrmQRNamensliste(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // The only list here with a dot after the number and with the version in the footer line. That
    // is why no fixed footer caption is passed, which would switch the footer line off.
    TClassPageOptions options = ClassListOptions(15, 5.0, true, true, 6.3, 6.3, true);
    options.footerWithVersion = true;
    layout_ = BuildClassDataPage(QR, RowCounter, QStringLiteral("Adressenliste"), 20, 25, options, QString());
    const double w = ListPageWidth(QR);
    layout_.DetailBand1->Frame = reports::bfBottom;
    // This list has no column lines; a rule under each row parts the pupils instead.
    if (auto* line = layout_.DetailBand1->FindControl(QStringLiteral("QRShapeSpalte1"))) line->Enabled = false;
    layout_.QRDBText3->Font.sizePt = 10;
    layout_.QRDBText3->Width = w - 12;
    // Only the control's name changes. The code goes on using the pointer, but a search for the
    // old name would no longer find it.
    layout_.lbProgramm->Name = QStringLiteral("lbProg");
    layout_.lbProgramm->Font.sizePt = 7;
    TBand& footer = *layout_.PageFooter;
    // Ends at the right edge of the page, as w - 30 + 30 = w, while the footer line keeps the left
    // side.
    auto& page = footer.Add<reports::TBandSysData>(QStringLiteral("QRSysData1"), w - 30, 1, 30, 3.5);
    page.Data = reports::SysDataKind::bsPageNumber;
    page.Font.sizePt = 7;
    page.Alignment = BandAlignment::taRightJustify;
    // One rule at the top and one at the foot of the footer. The lower one starts at 6.3 - 0.2 =
    // 6.1, so that its thickness still lies within the band.
    AddRule(footer, QStringLiteral("QRShapeFussOben"), 0, 0.2);
    AddRule(footer, QStringLiteral("QRShapeFussUnten"), footer.Height - 0.2, 0.2);
}

// ---- the address list -----------------------------------------------------------------------

TfrmQRAdressenliste::TfrmQRAdressenliste(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // The row of 8.5 mm holds two lines: the address from 0.5 to 4.3 and the phone numbers from
    // 4.5 to 8.1.
    layout_ = BuildRepeatedSexList(QR, RowCounter, QStringLiteral("Adressenliste"), 8.5, QStringLiteral("QVS Kladdix - Adressenliste"));
    ClassTitleInAnyCase(layout_);
    // The second caption is created at 1 like the first and moved to 40 afterwards, where it is
    // found by its number in this list. Another caption put before it would be moved in its place.
    AddClassCaptionBand(layout_, 5, {{"Name, Vorname", 1, 60}, {"Schüler-Nr.", 1, 30}, {"Anschrift / Telefon", 70, 100}},
                        true);
    // The captions share a line: the pupil number sits under the name.
    if (auto* number = layout_.QRGroupKlasse->Child()->FindControl(QStringLiteral("ChildBand1_Caption2")))
        number->Left = 40;
    TBand& detail = *layout_.DetailBand1;
    // Stands under the name and ends at 8.1, as the phone line on the right does.
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("ID"), 1, 30, 8, BandAlignment::taLeftJustify, 4.5)
        .Height = 3.6;
    AddVerticalLine(detail, QStringLiteral("QRShapeSpalte2"), 68);
    // The two composed lines start 2 mm right of the vertical line at 68, under their common
    // caption at 70.
    AddComposed(detail, QStringLiteral("QRDBText5"), QStringLiteral("Strasse"), 70, 0.5, 100, 3.8, 9, AddressLine);
    AddComposed(detail, QStringLiteral("QRDBText6"), QStringLiteral("Telefon1"), 70, 4.5, 100, 3.6, 8, PhoneLine(3));
}

// ---- the phone list -------------------------------------------------------------------------

TfrmQRTelefonliste::TfrmQRTelefonliste(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // Rows of 5.8 mm, enough for one line with three numbers.
    layout_ = BuildRepeatedSexList(QR, RowCounter, QStringLiteral("Adressenliste"), 5.8, QStringLiteral("QVS Kladdix - Telefonliste"));
    // Here the class group is QRGroup1; QRGroupKlasse is the sex group.
    layout_.QRGroupKlasse->Name = QStringLiteral("QRGroup1");
    // Renamed second, after the class group has given up this name, so that the two groups never
    // share it. The pointers in layout_ keep their meaning: QRGroupKlasse is still the class group
    // there, whatever its Name says.
    layout_.QRGroupGeschlecht->Name = QStringLiteral("QRGroupKlasse");
    reports::TBandGroup* second = layout_.QRGroupGeschlecht;
    // The expression of the sex group is read when the title prints, so it may still be set after
    // the form is built. If it is blank, the title is "Telefonliste" alone; otherwise class "5a"
    // gives "Telefonliste  5a".
    layout_.lbKlasse->OnPrint = [second](TBandControl&, QString& value) {
        value = second->Expression.trimmed().isEmpty() ? QStringLiteral("Telefonliste")
                                                       : QStringLiteral("Telefonliste  ") + value;
    };
    // Uses the pointer to the class group, so the caption band belongs under the class title
    // despite the changed names. This is the one list with bold captions.
    AddClassCaptionBand(layout_, 5,
                        {{"Name, Vorname", 1, 60}, {"Telefon", 70, 35}, {"Telefon2 (Handy)", 107, 35}, {"Fax", 145, 35}},
                        true, true);
    TBand& detail = *layout_.DetailBand1;
    // The fields have the same left edges and widths as their captions above; the two have to be
    // changed together.
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("Telefon1"), 70, 35);
    AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Telefon2"), 107, 35);
    AddField(detail, QStringLiteral("QRDBText4"), QStringLiteral("Fax"), 145, 35);
    // Each line stands 2 mm left of its column. The whole millimetres become part of the name, as
    // in "QRShapeSpalte68", so two lines within the same millimetre would get the same name.
    for (double left : {68.0, 105.0, 143.0})
        AddVerticalLine(detail, QStringLiteral("QRShapeSpalte%1").arg(static_cast<int>(left)), left);
}

// ---- the birthday list ----------------------------------------------------------------------

TfrmQRGeburtstagsliste::TfrmQRGeburtstagsliste(kxplatform::TDataSet* rows) : TClassDataListForm(rows) {
    // The lowest rows of these lists, 4.8 mm for a single line of text.
    layout_ = BuildRepeatedSexList(QR, RowCounter, QStringLiteral("Kladdix Liste"), 4.8, QStringLiteral("Kladdix  - Geburtstagsliste"));
    ClassTitleInAnyCase(layout_);
    // A framed band with black captions instead of the black bar the address and phone lists have.
    AddClassCaptionBand(layout_, 4.5, {{"Name, Vorname", 1, 60}, {"Geburtsdatum", 70, 30}, {"Geburtsort", 105, 70}},
                        false);
    TBand& detail = *layout_.DetailBand1;
    // Both are plain columns without a handler, so the date prints in the column's own display
    // format.
    AddField(detail, QStringLiteral("QRDBText1"), QStringLiteral("Geburtsdatum"), 70, 30);
    AddField(detail, QStringLiteral("QRDBText2"), QStringLiteral("Geburtsort"), 105, 70);
    // Again 2 mm left of the columns at 70 and 105, and named after their position.
    for (double left : {68.0, 103.0})
        AddVerticalLine(detail, QStringLiteral("QRShapeSpalte%1").arg(static_cast<int>(left)), left);
}

}  // namespace kx
