/*
 * Supplies the print-time texts and event handlers that list forms attach to their bands and
 * controls. The text functions read the school data, the program data or the report's current row
 * at the moment they are called. The attaching functions store lambdas that hold references to
 * counters and photo controls, so those must live as long as the report can print. Handlers on the
 * report's BeforePrint and the detail's AfterPrint are chained, while OnPrint and the photo's
 * BeforePrint replace what was set.
 */
#include "reports/list_forms/list_form_handlers.h"

#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "core/helpers/text_helpers.h"
#include "core/program/qvprog.h"
#include "records/school_db/dm_data.h"

namespace kx {

using reports::TBand;
using reports::TBandControl;
using reports::TBandedReport;

void SchoolNameLabelPrint(TBandControl& sender, QString& value) {
    // Cleared first so that an unknown control name or a missing school number leaves no
    // design-time text.
    value.clear();
    const TQVSchule& school = QVSchule();
    if (sender.Name == QLatin1String("lbSchulname1")) value = school.Schulname1;
    else if (sender.Name == QLatin1String("lbSchulname2")) value = school.Schulname2;
    else if (sender.Name == QLatin1String("lbSchulnummer") && !school.Schulnummer.isEmpty())
        value = QStringLiteral("Schulnummer: ") + school.Schulnummer;
}

void UseSchoolNameLabels(TBandedReport& qr) {
    // Labels that the form doesn't have are skipped, so a form may carry just some of the three.
    for (const char* name : {"lbSchulname1", "lbSchulname2", "lbSchulnummer"})
        if (TBandControl* label = qr.FindControl(QLatin1String(name))) label->OnPrint = SchoolNameLabelPrint;
}

QStringList SchoolNameLines(bool skipEmptyExtraLines) {
    const TQVSchule& school = QVSchule();
    QStringList lines{school.Schulname1};
    for (const QString& line : {school.Schulname2, school.Schulname3})
        if (!skipEmptyExtraLines || !line.isEmpty()) lines << line;
    return lines;
}

QStringList SchoolAddressLines() {
    const TQVSchule& school = QVSchule();
    QStringList lines{school.Schulname1};
    if (!school.Schulname2.isEmpty()) lines << school.Schulname2;
    // The plus signs bind tighter than <<, so postcode and town form one line.
    lines << school.Strasse << school.PLZ + QLatin1Char(' ') + school.Ort;
    return lines;
}

QString FooterLine(bool withVersion) {
    // Without program data the footer stays empty instead of dereferencing null.
    if (QVProg == nullptr) return QString();
    return withVersion ? QVProg->ProductName + QLatin1Char(' ') + QVProg->ProductVersion : QVProg->ProductName;
}

void PageNumberPrint(TBandControl&, QString& value) { value = QStringLiteral("Seite ") + value; }

QString NameColumnText(const TBandedReport& qr, NameStyle style) {
    const QString name = qr.FieldText(QStringLiteral("Name"));
    const QString vorname = qr.FieldText(QStringLiteral("Vorname"));
    switch (style) {
        case NameStyle::WithPupilNumber:
            return name + QStringLiteral(", ") + vorname + QStringLiteral("      (S ") +
                   qr.FieldText(QStringLiteral("ID")) + QLatin1Char(')');
        case NameStyle::WithShortNumber:
            return name + QStringLiteral(", ") + vorname + QStringLiteral("  S") + qr.FieldText(QStringLiteral("ID"));
        case NameStyle::VornameName:
            return vorname + QLatin1Char(' ') + name;
        case NameStyle::NameVorname:
            break;
    }
    return name + QStringLiteral(", ") + vorname;
}

void UseNameColumn(TBandControl& control, NameStyle style) {
    control.OnPrint = [style](TBandControl& sender, QString& value) {
        // Finds the report through the control's parent band, so the control must sit on a band
        // when it prints.
        value = NameColumnText(sender.Parent()->Report(), style);
    };
}

QString SchoolYearSubtitle() { return QStringLiteral("Schuljahr ") + SchuljahrText(ReferenceDate); }

QString SexGroupTitle(const QString& value) {
    return value == QLatin1String("M") ? QStringLiteral("Jungen") : QStringLiteral("Mädchen");
}

QString ClassGroupTitle(const QString& klasse) { return QStringLiteral("Klasse ") + klasse; }

QString ClassPageTitle(const reports::TBandGroup& classGroup, const QString& klasse) {
    // The group's expression decides, not the class text: a blank or whitespace expression means
    // the list isn't grouped by class.
    if (classGroup.Expression.trimmed().isEmpty()) return QStringLiteral("Schüler");
    return QStringLiteral("Klasse  ") + klasse;
}

void AddReportBeforePrint(TBandedReport& qr, std::function<void(TBandedReport&)> handler) {
    // The earlier handler is moved into the new one and runs first. Only it receives the print
    // flag; the added handler runs even if that flag was set to false.
    auto before = std::move(qr.BeforePrint);
    qr.BeforePrint = [before = std::move(before), handler = std::move(handler)](TBandedReport& sender, bool& print) {
        if (before) before(sender, print);
        handler(sender);
    };
}

void UseRowCounter(TBandedReport& qr, TRowCounter& counter, TBandControl& control, TBand& detail, bool withDot) {
    control.OnPrint = [&counter, withDot](TBandControl&, QString& value) { value = counter.Text(withDot); };
    auto after = std::move(detail.AfterPrint);
    detail.AfterPrint = [&counter, after = std::move(after)](TBand& band, bool printed) {
        if (after) after(band, printed);
        // Advancing after the band keeps the number steady while the row prints: the first row
        // shows 1, then the counter becomes 2. A suppressed band uses up no number.
        if (printed) counter.Advance();
    };
    AddReportBeforePrint(qr, [&counter](TBandedReport&) { counter.Reset(); });
}

bool LoadPupilPhoto(const TBandedReport& qr, reports::TBandImage& photo, const std::vector<TBandControl*>& placeholder) {
    // The row before's photo goes first; this row's is read at the size the
    // control prints it, so a page of camera photos never holds one at
    // full size.
    photo.Picture = QImage();
    const QVariant blob = qr.FieldValue(QStringLiteral("Bild"));
    if (blob.typeId() == QMetaType::QByteArray && !blob.toByteArray().isEmpty())
        photo.Picture = reports::DecodePictureForBox(blob.toByteArray(), photo.Width, photo.Height);
    const bool loaded = !photo.Picture.isNull();
    for (TBandControl* control : placeholder)
        if (control) control->Enabled = !loaded;
    return loaded;
}

void UsePupilPhoto(TBand& detail, reports::TBandImage& photo, const std::vector<TBandControl*>& placeholder,
                   bool skipWithout) {
    detail.BeforePrint = [&photo, placeholder, skipWithout](TBand& band, bool& print) {
        // Loading comes first in the condition so that it runs for each row, even when skipWithout
        // is false. The print flag is only ever lowered here.
        if (!LoadPupilPhoto(band.Report(), photo, placeholder) && skipWithout) print = false;
    };
}

QString CountOrEmpty(int count) { return IntToStrOrDefault(count, QString()); }

// Matches the whole text, so "0" becomes "-" but "10" stays.
QString ZeroAsDash(const QString& printed) { return printed == QLatin1String("0") ? QStringLiteral("-") : printed; }

}  // namespace kx
