#pragma once
// TQVKollegion: one staff member for the text-module placeholders
// "<PSName>", "<PSVorname>", "<PSGeburtsdatum>" and "<PSGeburtsort>". Nothing
// in the program fills it yet, so those placeholders give empty texts and
// the date 0.
#include <QString>

namespace kx {

class TQVKollegion {
public:
    QString Geschlecht = QStringLiteral("M");  // one character
    QString Name;
    QString Vorname;
    double Geburtsdatum = 0;  // days since 1899-12-30, 0 = no date
    QString Geburtsort;
};

// The one instance, made by InitializeDomainUnit (domain_unit.h) and freed at
// program end. QVKollegion() throws std::logic_error before.
TQVKollegion& QVKollegion();
TQVKollegion* FindQVKollegion();
void CreateQVKollegion();
void FreeQVKollegion();

}  // namespace kx
