/*
 * Keeps one program-wide set of letter values and answers for them by name. GetVariable searches a
 * table of plain text members first, then four special names whose text is formatted, given a
 * fallback or assembled by BuiltPostalAddress, and last returns the caller's default. The instance
 * sits behind QVBriefInstance: CreateQVBrief replaces it, FreeQVBrief drops it, and QVBrief makes
 * one when there is none.
 */
#include "documents/letters/qv_brief.h"

#include <QStringList>
#include <memory>

#include "core/helpers/dates.h"
#include "platform/system/clock.h"

namespace kx {

TQVBrief::TQVBrief() : Datum(CurrentClock().Today()) {}

namespace {

QString BriefJoinNonEmpty(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty()) kept << p;
    return kept.join(separator);
}

}  // namespace

QString TQVBrief::BuiltPostalAddress() const {
    const QString crlf = QStringLiteral("\r\n");
    QString text = BriefJoinNonEmpty({EmpfaengerAnrede, EmpfaengerName1, EmpfaengerName2, EmpfaengerName3}, crlf);
    QStringList lines;
    if (!text.isEmpty()) lines << text;
    // The search covers the salutation and name lines alone: a third name line "Postfach 12" drops
    // the street line, while the same word in the street field does not.
    if (!text.contains(QLatin1String("Postfach")))
        lines << BriefJoinNonEmpty({EmpfaengerStrasse, EmpfaengerHausNr}, QStringLiteral(" "));
    const QString country = EmpfaengerStaat == QLatin1String("D") ? QString() : EmpfaengerStaat;
    const QString countryAndCode = BriefJoinNonEmpty({country, EmpfaengerPLZ}, QStringLiteral(" "));
    // Country "A", postcode "1010" and town "Wien" give "A 1010  Wien"; with country "D" the line
    // starts at the postcode.
    lines << BriefJoinNonEmpty({countryAndCode, EmpfaengerOrt}, QStringLiteral("  "));
    // A street line without street and number is still in the list as an empty string; joining
    // this way removes it, so no blank line appears in the address.
    return BriefJoinNonEmpty(lines, crlf);
}

QString TQVBrief::GetVariable(const QString& name, const QString& defaultValue) const {
    struct Entry {
        const char16_t* name;
        const QString TQVBrief::*value;
    };
    static const Entry kTexts[] = {
        {u"Versandart", &TQVBrief::Versandart},
        {u"Ort", &TQVBrief::Ort},
        {u"Kopfzeile1", &TQVBrief::Kopfzeile1},
        {u"Kopfzeile2", &TQVBrief::Kopfzeile2},
        {u"Betreff", &TQVBrief::Betreff},
        {u"Bearbeiter", &TQVBrief::Bearbeiter},
        {u"IhrZeichen", &TQVBrief::IhrZeichen},
        {u"MeinZeichen", &TQVBrief::MeinZeichen},
        {u"AbsenderTelefon", &TQVBrief::AbsenderTelefon},
        {u"AbsenderFax", &TQVBrief::AbsenderFax},
        {u"AbsenderEMail", &TQVBrief::AbsenderEMail},
        {u"AbsenderInternet", &TQVBrief::AbsenderInternet},
        {u"EmpfängerAnrede", &TQVBrief::EmpfaengerAnrede},
        {u"EmpfängerName1", &TQVBrief::EmpfaengerName1},
        {u"EmpfängerName2", &TQVBrief::EmpfaengerName2},
        {u"EmpfängerName3", &TQVBrief::EmpfaengerName3},
        {u"EmpfängerStrasse", &TQVBrief::EmpfaengerStrasse},
        {u"EmpfängerHausNr", &TQVBrief::EmpfaengerHausNr},
        {u"EmpfängerStaat", &TQVBrief::EmpfaengerStaat},
        {u"EmpfängerPLZ", &TQVBrief::EmpfaengerPLZ},
        {u"EmpfängerOrt", &TQVBrief::EmpfaengerOrt},
        {u"EmpfängerTelefon", &TQVBrief::EmpfaengerTelefon},
        {u"EmpfängerFax", &TQVBrief::EmpfaengerFax},
        {u"Grussformel", &TQVBrief::Grussformel},
    };
    // A name found here returns its member even when that is empty; defaultValue is for unknown
    // names.
    for (const Entry& e : kTexts)
        if (name == QStringView(e.name)) return this->*(e.value);
    if (name == QLatin1String("Datum")) return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), Datum);
    if (name == QLatin1String("Briefanrede"))
        return Briefanrede.isEmpty() ? QStringLiteral("Sehr geehrte Damen und Herren") : Briefanrede;
    if (name == QLatin1String("AbsenderAdresszeile"))
        return AbsenderAdresszeile.isEmpty() ? QStringLiteral("*** Adresszeile ***") : AbsenderAdresszeile;
    if (name == QStringLiteral("EmpfängerPostanschrift"))
        return EmpfaengerPostanschrift.isEmpty() ? BuiltPostalAddress() : EmpfaengerPostanschrift;
    return defaultValue;
}

namespace {
std::unique_ptr<TQVBrief>& QVBriefInstance() {
    static std::unique_ptr<TQVBrief> instance;
    return instance;
}
}  // namespace

TQVBrief& QVBrief() {
    if (!QVBriefInstance()) CreateQVBrief();
    return *QVBriefInstance();
}

// The old object is destroyed here, so a reference taken from QVBrief() earlier must not be used
// after this call, nor after FreeQVBrief.
void CreateQVBrief() { QVBriefInstance() = std::make_unique<TQVBrief>(); }
void FreeQVBrief() { QVBriefInstance().reset(); }

}  // namespace kx
