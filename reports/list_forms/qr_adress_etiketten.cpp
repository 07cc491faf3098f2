#include "reports/list_forms/qr_adress_etiketten.h"

#include "core/domain/qvschule.h"
#include "reports/drawn/qv_etiketten.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {

using reports::BandAlignment;
using reports::BandType;
using reports::TBand;
using reports::TBandDBText;
using reports::TBandedReport;

namespace {

const QString kLineBreak = QStringLiteral("\r");
const QString kCrLf = QStringLiteral("\r\n");

// The label's width on the sheet: the paper between the margins, shared by
// the columns.
double LabelColumnWidth(const TBandedReport& qr) {
    const reports::BandedPage& page = qr.Page();
    const double paper = reports::PaperSizeMm(page.paper, page.orientation).width();
    return (paper - page.marginLeft - page.marginRight - page.columnSpace * (page.columns - 1)) / page.columns;
}

}  // namespace

QString SalutationForAddress(const QString& salutation) {
    return salutation == QLatin1String("Herr") ? QStringLiteral("Herrn") : salutation;
}

QString PupilAddressBlock(const TAddressValues& row) {
    return row(QStringLiteral("Vorname")) + QLatin1Char(' ') + row(QStringLiteral("Name")) + kLineBreak +
           row(QStringLiteral("Strasse")) + kLineBreak + kLineBreak + row(QStringLiteral("PLZ")) + QLatin1Char(' ') +
           row(QStringLiteral("Ort"));
}

QString GuardiansAddressBlock(const TAddressValues& row) {
    // 1.
    const QString salutation2 = SalutationForAddress(row(QStringLiteral("EB2Anrede")));
    const QString salutation1 = SalutationForAddress(row(QStringLiteral("EB1Anrede")));
    // 2.
    const QString pupilTown = row(QStringLiteral("PLZ")) + QLatin1Char(' ') + row(QStringLiteral("Ort"));
    QString street = row(QStringLiteral("EB1Strasse"));
    if (street.isEmpty()) street = row(QStringLiteral("Strasse"));
    QString town = row(QStringLiteral("EB1Ort"));
    if (town.isEmpty()) town = pupilTown;
    // 3.
    const QString name1 = row(QStringLiteral("EB1Name"));
    const QString name2 = row(QStringLiteral("EB2Name"));
    const QString first1 = row(QStringLiteral("EB1Vorname"));
    const QString first2 = row(QStringLiteral("EB2Vorname"));
    if (name1.isEmpty() && name2.isEmpty())
        return QStringLiteral("An die Erziehungsberechtigten von") + kCrLf + row(QStringLiteral("Vorname")) +
               QLatin1Char(' ') + row(QStringLiteral("Name")) + kLineBreak + row(QStringLiteral("Strasse")) +
               kLineBreak + kLineBreak + pupilTown;
    // 4.
    QString names;
    if (!name2.isEmpty()) names = first2 + QLatin1Char(' ') + name2;
    if (!name1.isEmpty()) {
        if (name1 == name2)
            names = first2 + QStringLiteral(" und ") + first1 + QLatin1Char(' ') + name2;
        else if (!names.isEmpty())
            names += QStringLiteral(" und ") + first1 + QLatin1Char(' ') + name1;
        else
            names = first1 + QLatin1Char(' ') + name1;
    }
    // 5.
    QString salutation = salutation2;
    if (!salutation1.isEmpty())
        salutation = salutation.isEmpty() ? salutation1 : salutation + QStringLiteral(" und ") + salutation1;
    // 6.
    QString block = names;
    if (!salutation.isEmpty()) block = salutation + kCrLf + block;
    // 7.
    return block + kLineBreak + street + kLineBreak + kLineBreak + town;
}

QStringList AddressBlockLines(const QString& block) {
    QString text = block;
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

TfrmQRAdressEtiketten::TfrmQRAdressEtiketten(kxplatform::TDataSet* rows, int columns, double rightMargin,
                                             double labelHeight)
    : TListForm(rows) {
    reports::BandedPage& page = QR.Page();
    page.paper = reports::PaperSize::A4;
    page.orientation = reports::PageOrientation::Portrait;
    page.columns = columns;
    page.columnSpace = 0;
    // Labels sit on the sheet in rows: the first row left to right, then the
    // next, so a sheet that is not filled keeps its lower rows whole.
    page.columnsAcross = true;
    page.marginBottom = 11.0;
    page.marginRight = rightMargin;
    const TQVEtiketten& sheet = QVEtiketten();
    page.marginTop = sheet.RandOben * 0.1;
    page.marginLeft = sheet.RandLinks * 0.1;
    QR.ReportTitle = QStringLiteral("Kladdix");
    detail_ = &QR.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), labelHeight);
    TBand* detail = detail_;
    // 1. The sheet's margins and the frame, read when the labels print. The
    // labels keep the sheet's pitch: each column as wide and each row as high
    // as a label of the sheet, whatever the left margin.
    AddReportBeforePrint(QR, [detail, columns, rightMargin, labelHeight](TBandedReport& qr) {
        const TQVEtiketten& current = QVEtiketten();
        qr.Page().marginTop = current.RandOben * 0.1;
        qr.Page().marginLeft = current.RandLinks * 0.1;
        const double paper = reports::PaperSizeMm(qr.Page().paper, qr.Page().orientation).width();
        const double rest = paper - qr.Page().marginLeft - columns * current.Breite * 0.1;
        qr.Page().marginRight = current.Breite > 0 && rest >= 0 ? rest : rightMargin;
        detail->Height = current.Hoehe > 0 ? current.Hoehe * 0.1 : labelHeight;
        detail->Frame = current.Rahmen ? reports::bfAll : reports::bfNone;
        detail->FramePen.widthMm = current.Rahmen ? 0.2 : 0;
    });
}

namespace {

// The pupil number at the label's top right and the address memo; the memo
// takes the block the label form's mode asks for.
void AddLabelContents(TBandedReport& qr, TBand& detail, const QString* modeField, double memoTop, double memoHeight) {
    const double width = LabelColumnWidth(qr);
    auto& number = detail.Add<TBandDBText>(QStringLiteral("QRDBText1"), width - 22, 1.5, 19, 2.6);
    number.DataField = QStringLiteral("ID");
    number.Font.sizePt = 6;
    number.Alignment = BandAlignment::taRightJustify;
    auto& memo = detail.Add<reports::TBandMemo>(QStringLiteral("QRAdresse"), 5, memoTop, width - 10, memoHeight);
    memo.Font.sizePt = 9;
    reports::TBandMemo* address = &memo;
    // 2.
    detail.BeforePrint = [address, modeField, &qr](TBand&, bool&) {
        const TAddressValues row = [&qr](const QString& column) { return qr.FieldText(column); };
        address->Lines = AddressBlockLines(*modeField == QLatin1String("E") ? GuardiansAddressBlock(row)
                                                                             : PupilAddressBlock(row));
    };
}

}  // namespace

TfrmQRAdressEtiketten1::TfrmQRAdressEtiketten1(kxplatform::TDataSet* rows)
    : TfrmQRAdressEtiketten(rows, 3, 8.1, 33.9) {
    // Seven 9 pt lines.
    AddLabelContents(QR, *detail_, &AddresseeMode, 5, 28);
}

TfrmQRAdressEtiketten2::TfrmQRAdressEtiketten2(kxplatform::TDataSet* rows)
    : TfrmQRAdressEtiketten(rows, 2, 8.0, 42.3) {
    const double width = LabelColumnWidth(QR);
    // 3. The school's sender line, ruled below.
    auto& sender = detail_->Add<TBandDBText>(QStringLiteral("QRDBText5"), 5, 1.5, width - 30, 2.6);
    sender.DataField = QStringLiteral("ID");
    sender.Font.sizePt = 6;
    // An empty sender line of the school's letter settings gives way to its
    // name and town, as in the letters' templates.
    sender.OnPrint = [](reports::TBandControl&, QString& value) {
        value = QVSchule().GetVariable(QStringLiteral("BriefAdresszeile"), QString(), QStringLiteral("\n"));
    };
    auto& rule = detail_->Add<reports::TBandShape>(QStringLiteral("QRShapeAbsender"), 5, 4.2, width - 30, 0.2);
    rule.Shape = reports::ShapeKind::qrsHorLine;
    AddLabelContents(QR, *detail_, &AddresseeMode, 8, 32);
}

}  // namespace kx
