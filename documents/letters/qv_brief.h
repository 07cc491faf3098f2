#pragma once
// TQVBrief: the letter values, the merge source "brief". One program-wide
// instance (QVBrief()), made at program start with its date set to that
// day; every other value starts empty.
//
// GetVariable compares names exactly. "Briefanrede" and
// "AbsenderAdresszeile" have texts of their own when empty;
// "EmpfängerPostanschrift" is built from the recipient's parts when empty
// (BuiltPostalAddress).
#include <QString>

namespace kx {

class TQVBrief {
public:
    TQVBrief();

    QString Versandart;
    double Datum = 0;  // date-time value
    QString Ort;
    QString Kopfzeile1, Kopfzeile2;
    QString Betreff;
    QString Bearbeiter;
    QString IhrZeichen, MeinZeichen;
    QString AbsenderTelefon, AbsenderFax, AbsenderEMail, AbsenderInternet;
    QString AbsenderAdresszeile;
    QString EmpfaengerAnrede, EmpfaengerName1, EmpfaengerName2, EmpfaengerName3;
    QString EmpfaengerStrasse, EmpfaengerHausNr, EmpfaengerStaat, EmpfaengerPLZ, EmpfaengerOrt;
    QString EmpfaengerTelefon, EmpfaengerFax;
    QString EmpfaengerPostanschrift;
    QString Briefanrede;
    QString Grussformel;

    QString GetVariable(const QString& name, const QString& defaultValue) const;
    // Salutation and the three name lines, joined by CR LF without the
    // empty ones; unless that text holds "Postfach", street and house
    // number; then country (unless empty or "D") and postcode, and the town
    // after two blanks.
    QString BuiltPostalAddress() const;
};

// The program's letter values; made on first use when the start did not
// make them.
TQVBrief& QVBrief();
// Made (again) with today's date from the program clock.
void CreateQVBrief();
void FreeQVBrief();

}  // namespace kx
