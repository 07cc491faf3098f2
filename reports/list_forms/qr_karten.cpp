/*
 * Builds pages of cards, one for each pupil row: name plates, ID cards, a photo sheet and slips
 * with a barcode. Each constructor calls BuildCardPage first, which sets up the A4 page and
 * returns the detail band that serves as the card; controls are then placed on it. Column texts
 * come from the current row, while school data and composed texts come from handlers that run at
 * print time. The validity date takes another way: lbDatum is created empty and is filled by
 * SetValidity, which has to be called after building and before printing.
 */
#include "reports/list_forms/qr_karten.h"

#include <QPainter>
#include <vector>

#include "core/domain/qvschule.h"
#include "platform/reports/code128.h"
#include "reports/list_forms/list_form_handlers.h"
#include "reports/list_forms/qr_list_page.h"

namespace kx {

using reports::BandAlignment;
using reports::BandType;
using reports::bfAll;
using reports::ShapeKind;
using reports::TBand;
using reports::TBandBarcode;
using reports::TBandControl;
using reports::TBandDBText;
using reports::TBandedReport;
using reports::TBandImage;
using reports::TBandLabel;
using reports::TBandMemo;
using reports::TBandShape;

namespace {

constexpr BandAlignment kCardLeft = BandAlignment::taLeftJustify;
constexpr BandAlignment kCardCentre = BandAlignment::taCenter;

// Filled by position, so the order of the fields matters. {"Kladdix", 2, 10, 13, 10, 15, 15, 54.0}
// means two columns 10 mm apart, margins of 13 above, 10 below and 15 at each side, and cards 54
// high. Of the 210 mm of A4 that leaves 170, or 85 for a card.
struct TCardPage {
    const char* title;
    int columns;
    double columnSpace;
    double top, bottom, left, right;
    double cardHeight;
    // Only the photo sheet turns this off.
    bool framed = true;
};

// The page and the card (the detail band) of a card form.
TBand& BuildCardPage(TBandedReport& qr, const TCardPage& spec) {
    qr.ReportTitle = QString::fromUtf8(spec.title);
    reports::BandedPage& page = qr.Page();
    page.paper = reports::PaperSize::A4;
    page.orientation = reports::PageOrientation::Portrait;
    page.columns = spec.columns;
    page.columnSpace = spec.columnSpace;
    page.marginTop = spec.top;
    page.marginBottom = spec.bottom;
    page.marginLeft = spec.left;
    page.marginRight = spec.right;
    // A detail band prints once per row, which makes it the card. Only its height is given; its
    // width follows from the columns, their gap and the margins, so those must be changed with the
    // card's width in mind.
    TBand& card = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), spec.cardHeight);
    if (spec.framed) card.Frame = bfAll;
    return card;
}

// A text control with its font.
template <class C>
C& AddCardText(TBand& card, const QString& name, double left, double top, double width, double height, double pt,
               bool bold = false, BandAlignment alignment = kCardLeft) {
    // C needs a Font and an Alignment. Shapes, images and the barcode are therefore added with
    // card.Add directly.
    C& control = card.Add<C>(name, left, top, width, height);
    control.Font.sizePt = pt;
    control.Font.bold = bold;
    control.Alignment = alignment;
    return control;
}

// The overload chosen by the control's type decides whether the same string is a column name or a
// fixed caption. Another control type needs an overload of its own, placed above AddCardItem so
// that the template finds it.
void SetCardValue(TBandDBText& field, const QString& column) { field.DataField = column; }
void SetCardValue(TBandLabel& label, const QString& caption) { label.Caption = caption; }

// A field of a column (C = TBandDBText) or a label with its caption
// (C = TBandLabel).
template <class C>
C& AddCardItem(TBand& card, const QString& name, const QString& value, double left, double top, double width,
               double height, double pt, bool bold = false, BandAlignment alignment = kCardLeft) {
    C& control = AddCardText<C>(card, name, left, top, width, height, pt, bold, alignment);
    SetCardValue(control, value);
    return control;
}

// The school address memo QRSchule, filled in the report's BeforePrint.
TBandMemo& AddSchoolAddress(TBandedReport& qr, TBand& card, double left, double top, double width, double height,
                            bool red, bool boldItalic, BandAlignment alignment) {
    TBandMemo& memo =
        AddCardText<TBandMemo>(card, QStringLiteral("QRSchule"), left, top, width, height, 8, boldItalic, alignment);
    memo.Font.italic = boldItalic;
    if (red) memo.Font.color = Qt::red;
    // The handler keeps this pointer to the memo, which must stay on the card as long as the
    // report can run. The address is fetched when a run starts, so school data changed after the
    // form was built is still printed.
    TBandMemo* filled = &memo;
    AddReportBeforePrint(qr, [filled](TBandedReport&) { filled->Lines = SchoolAddressLines(); });
    return memo;
}

// The photo place: the photo dbFoto, or the frame shFoto with "( F o t o )"
// when the pupil has none.
void AddPhotoPlace(TBand& card, double left, double top) {
    // Photo and frame get the same rectangle and lie on top of each other, so UsePupilPhoto is
    // handed the frame and the label along with the photo.
    constexpr double w = 20, h = 26;
    TBandImage& photo = card.Add<TBandImage>(QStringLiteral("dbFoto"), left, top, w, h);
    TBandShape& frame = card.Add<TBandShape>(QStringLiteral("shFoto"), left, top, w, h);
    frame.Shape = ShapeKind::qrsRectangle;
    // Centred in the height: the label is 3 high and starts 1.5 above the middle. With top at 3 it
    // runs from 14.5 to 17.5, around 16.
    TBandLabel& label = AddCardItem<TBandLabel>(card, QStringLiteral("lbF"), QStringLiteral("( F o t o )"), left,
                                                top + h / 2 - 1.5, w, 3, 6, false, kCardCentre);
    UsePupilPhoto(card, photo, {&frame, &label}, false);
}

// The pupil number after "S  " (QRDBText1Print).
void AddPupilNumber(TBand& card, double left, double top, double width, double pt) {
    TBandDBText& id = AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText1"), QStringLiteral("ID"), left, top,
                                               width, 5.5, pt, true);
    // The prefix exists on paper only: ID 1234 prints as "S  1234", while the barcode takes its
    // text from PupilBarcodeText.
    id.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("S  ") + value; };
}

}  // namespace

// Drawn on the first call and then kept; later calls return a copy that shares the pixels. The
// static is initialised once, even if several threads ask at the same time.
QImage ValiditySymbol() {
    static const QImage symbol = [] {
        // A calendar leaf: a framed sheet with a red head, two rings and
        // three rows of days.
        QImage image(48, 48, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it must be cleared before painting. The area
        // around the leaf stays transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink(40, 40, 40);
        painter.setPen(QPen(ink, 3));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(4, 8, 40, 36), 4, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(178, 34, 34));
        // Fits exactly inside the frame: the pen is 3 wide and centred on the edge, so from 4 and
        // 8 it reaches in to 5.5 and 9.5, and of the width 40 it leaves 37. A new pen width
        // changes these numbers.
        painter.drawRect(QRectF(5.5, 9.5, 37, 9));
        painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        // The rings stand 9 to either side of the middle, 24, and cross the sheet's upper edge at
        // 8.
        painter.drawLine(QPointF(15, 3), QPointF(15, 13));
        painter.drawLine(QPointF(33, 3), QPointF(33, 13));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        // Columns start at 9, 17.5, 26 and 34.5, rows at 23, 29.5 and 36. The last square ends at
        // 39.5 and 40, inside the frame's inner edge of 42.5.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column) painter.drawRect(QRectF(9 + column * 8.5, 23 + row * 6.5, 5, 4));
        return image;
    }();
    return symbol;
}

namespace {

// "gültig bis", on ID cards A and C the small symbol, and the validity date
// lbDatum.
void AddValidity(TBand& card, double left, double top, bool withSymbol) {
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel3"), QStringLiteral("gültig bis"), left, top, 22, 3.5, 8);
    // The date moves right to make room for the symbol: 3.6 for the picture and 0.9 of space give
    // 4.5. Without the symbol it stands directly under the caption.
    double dateLeft = left;
    if (withSymbol) {
        auto& symbol = card.Add<TBandImage>(QStringLiteral("imSymbol"), left, top + 4.2, 3.6, 3.6);
        symbol.Picture = ValiditySymbol();
        dateLeft = left + 4.5;
    }
    // Stays empty here. SetValidity finds the label by this name, so the two names must agree.
    AddCardItem<TBandLabel>(card, QStringLiteral("lbDatum"), QString(), dateLeft, top + 4, 19, 4.5, 9);
}

// The front of an ID card of 85 mm width from x0: photo place, the title,
// the school's address, the name, the pupil number and the validity.
void AddIdCardFront(TBandedReport& qr, TBand& card, double x0) {
    // x0 shifts the whole front, so the same code serves a single card (0) and the right half of
    // the folding card (84.9). The controls stay within 85 of x0: the title ends at 83 and the
    // date at 60 + 4.5 + 19 = 83.5.
    AddPhotoPlace(card, x0 + 3, 3);
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel1"), QStringLiteral("Schülerausweis"), x0 + 26, 3, 57, 8, 18,
                            true);
    AddSchoolAddress(qr, card, x0 + 26, 12, 57, 16, false, false, kCardLeft);
    TBandDBText& name =
        AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText3"), QStringLiteral("Name"), x0 + 3, 36, 55, 5.5, 12);
    UseNameColumn(name, NameStyle::VornameName);
    AddPupilNumber(card, x0 + 3, 42, 55, 12);
    AddValidity(card, x0 + 60, 38, true);
}

// The barcode BC of the pupil number.
void AddPupilBarcode(TBand& card, double left, double top, double width, double height) {
    // The barcode is bound to no column; its content comes entirely from the handler, which reads
    // the row being printed through the band's report.
    TBandBarcode& bc = card.Add<TBandBarcode>(QStringLiteral("BC"), left, top, width, height);
    bc.ShowText = true;
    bc.Font.sizePt = 8;
    bc.OnPrint = [](TBandControl& sender, QString& value) { value = PupilBarcodeText(sender.Parent()->Report()); };
}

}  // namespace

// Takes the ID from the report's current row, so it makes sense only while a row is current, as it
// is in the barcode's OnPrint.
QString PupilBarcodeText(const TBandedReport& qr) {
    return reports::BarcodeNumberText(qr.FieldValue(QStringLiteral("ID")).toLongLong());
}

// Does nothing on forms without lbDatum, such as the name plates or the photo sheet, so a caller
// need not know which card it has.
void TCardForm::SetValidity(const QString& text) {
    if (auto* label = QR.Find<TBandLabel>(QStringLiteral("lbDatum"))) label->Caption = text;
}

// Name and class centred over the full card. Margins of 20 above and below leave 257 of A4's 297,
// enough for 14 cards of 18 in a column.
TfrmQRNamenschilder::TfrmQRNamenschilder(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Adressenliste", 2, 0, 20, 20, 10, 10, 18.0});
    const double w = ListColumnWidth(QR);
    TBandDBText& name = AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText3"), QStringLiteral("Name"), 0, 2, w, 7,
                                                 14, true, kCardCentre);
    UseNameColumn(name, NameStyle::VornameName);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText4"), QStringLiteral("Klasse"), 0, 10, w, 6, 12, false,
                             kCardCentre);
}

// The photo ends at 24 and the names start at 28; their width w - 30 leaves 2 to the right edge.
// With no gap between the columns, the frames of neighbouring cards meet.
TfrmQRNamensschilderB::TfrmQRNamensschilderB(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"QVS Kladdix", 2, 0, 13, 10, 15, 15, 54.0});
    const double w = ListColumnWidth(QR);
    AddSchoolAddress(QR, card, 2, 2, w - 4, 14, true, true, kCardCentre);
    AddPhotoPlace(card, 4, 18);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText5"), QStringLiteral("Vorname"), 28, 24, w - 30, 7, 14, true);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText6"), QStringLiteral("Name"), 28, 32, w - 30, 7, 14, true);
}

// Without a photo place, the names take the full width and are centred. The height of 267 between
// the margins holds six cards of 42 in a column.
TfrmQRNamensschilderC::TfrmQRNamensschilderC(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Kladdix", 2, 0, 15, 15, 15, 15, 42.0});
    const double w = ListColumnWidth(QR);
    AddSchoolAddress(QR, card, 2, 3, w - 4, 14, true, true, kCardCentre);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText5"), QStringLiteral("Vorname"), 0, 20, w, 7, 14, true,
                             kCardCentre);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText6"), QStringLiteral("Name"), 0, 28, w, 7, 14, true,
                             kCardCentre);
}

// The front alone, so x0 is 0; the page measures give the 85 mm card that AddIdCardFront expects.
TfrmQRAusweiseA::TfrmQRAusweiseA(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Kladdix", 2, 10, 13, 10, 15, 15, 54.0});
    AddIdCardFront(QR, card, 0);
}

// Has its own arrangement in place of AddIdCardFront: title and address run across the card, the
// photo stands below them and the personal data start at 26 beside it.
TfrmQRAusweiseB::TfrmQRAusweiseB(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Kladdix", 2, 10, 13, 10, 15, 15, 54.0});
    const double w = ListColumnWidth(QR);
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel1"), QStringLiteral("Schülerausweis"), 0, 2, w, 8, 18, true,
                            kCardCentre);
    AddSchoolAddress(QR, card, 2, 10, w - 4, 11, true, false, kCardCentre);
    AddPhotoPlace(card, 3, 22);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText5"), QStringLiteral("Vorname"), 26, 23, w - 28, 5, 10, true);
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText6"), QStringLiteral("Name"), 26, 28, w - 28, 5, 10, true);
    TBandDBText& born = AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText4"), QStringLiteral("Geburtsdatum"), 26,
                                                 34, w - 28, 4.5, 9, true);
    // The caption is put before the date in the same control, so the two stay together; with an
    // empty date the caption still prints.
    born.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("Geburtsdatum:  ") + value; };
    AddPupilNumber(card, 26, 46, 28, 10);
    AddValidity(card, 58, 41, false);
}

// One column gives a strip 170 wide, with the back on the left and the front on the right of the
// fold, so that folding it makes a card of about 85 by 54.
TfrmQRAusweise2::TfrmQRAusweise2(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Kladdix", 1, 0, 13, 10, 20, 20, 54.0});
    constexpr double fold = 84.9;
    // The line is 0.2 wide and centred on the fold, from 84.8 to 85.0. It takes its length from
    // the card, so it follows a change of height.
    auto& line = card.Add<TBandShape>(QStringLiteral("QRShapeFalz"), fold - 0.1, 0, 0.2, card.Height);
    line.Shape = ShapeKind::qrsVertLine;
    // The back: the finder's note, the signature, the school office.
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel7"),
                            QStringLiteral("Dieser Ausweis ist Eigentum der Schule und auf Verlangen zurückzugeben."),
                            3, 3, fold - 6, 3, 6);
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel8"),
                            QStringLiteral("Wird dieser Ausweis gefunden, bitte an umseitige Anschrift senden."), 3, 6,
                            fold - 6, 3, 6);
    auto& signature = card.Add<TBandShape>(QStringLiteral("shUnterschrift"), 3, 11, 50, 9);
    signature.Shape = ShapeKind::qrsRectangle;
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel9"), QStringLiteral("Unterschrift Schüler/in"), 3, 20.5, 50, 3,
                            6);
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel4"), QStringLiteral("Schulbüro:"), 3, 26, 30, 4, 8)
        .Font.underline = true;
    // Created without a caption; the phone number is read from the school's data while printing.
    // The same goes for the school name below.
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel5"), QString(), 3, 31, 50, 4.5, 9, true).OnPrint =
        [](TBandControl&, QString& value) { value = QStringLiteral("Tel.  ") + QVSchule().Telefon; };
    AddCardItem<TBandLabel>(card, QStringLiteral("QRLabel6"), QString(), 3, 36.5, 50, 3, 6).OnPrint =
        [](TBandControl&, QString& value) { value = QVSchule().Schulname1; };
    // Must stay left of the fold: 56 + 25.7 ends at 81.7, and 33 + 17.2 ends at 50.2 on a card 54
    // high.
    AddPupilBarcode(card, 56, 33, 25.7, 17.2);
    // The front.
    AddIdCardFront(QR, card, fold);
}

// Four columns of unframed pictures, five to a column: 297 less 40 for the margins is 257, and 5
// times 46.3 is 231.5. Class, photo and name are stacked in 46.3: the photo ends at 42.6, the name
// runs from 42.9 to 45.9.
TfrmQRFotoliste::TfrmQRFotoliste(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Klassenliste", 4, 0, 20, 20, 10, 10, 46.3, false});
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText4"), QStringLiteral("Klasse"), 0, 0, 31.1, 2.5, 6);
    TBandImage& photo = card.Add<TBandImage>(QStringLiteral("dbFoto"), 0, 2.6, 31.1, 40.0);
    TBandDBText& name = AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText3"), QStringLiteral("Name"), 0, 42.9,
                                                 31.1, 3, 6, false, kCardCentre);
    UseNameColumn(name);
    // No replacement controls are passed here, unlike in AddPhotoPlace.
    UsePupilPhoto(card, photo, {}, true);
    // The footer belongs to the page and not to a card, hence ListPageWidth where the cards would
    // use ListColumnWidth.
    TBand& footer = QR.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooterBand1"), 4);
    AddCardItem<TBandLabel>(footer, QStringLiteral("QRLabel1"), QStringLiteral("QVS Kladdix - Schülerfotos"), 0, 1,
                            ListPageWidth(QR), 3, 6);
}

// Slips in three columns, nine to a column: 277 is left between the margins and 9 times 29.9 is
// 269.1. A slip slightly higher than 30.7 would lose one row.
TfrmQRKontrollzettel::TfrmQRKontrollzettel(kxplatform::TDataSet* rows) : TCardForm(rows) {
    TBand& card = BuildCardPage(QR, {"Kladdix", 3, 0, 10, 10, 10, 10, 29.9});
    const double w = ListColumnWidth(QR);
    TBandDBText& name = AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText3"), QStringLiteral("Name"), 1, 1, w - 2,
                                                 4, 9, false, kCardCentre);
    UseNameColumn(name);
    // The bars fill the rest of the card's height under the name.
    AddPupilBarcode(card, 2, 6, 29.9, 19.3);
    // Stands right of the bars, which end at 31.9, and stops 2 before the card's edge, since 33 +
    // w - 35 is w - 2.
    AddCardItem<TBandDBText>(card, QStringLiteral("QRDBText4"), QStringLiteral("Klasse"), 33, 12, w - 35, 5, 10, false,
                             kCardCentre);
}

}  // namespace kx
