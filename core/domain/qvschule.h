#pragma once
// TQVSchule: the master data of the open school (names, address, authority,
// school forms, grade range, head, letterhead, bank account, the current
// school year and half-year with their term dates, and the secondary schools
// of the school recommendations).
//
// The values live in the school's settings table (see program_settings.h,
// which loads and saves them); a school folder of an older program version
// keeps them in "schule.ini", which LoadFromLegacyIni reads once. Lists,
// letters and forms read the fields directly or ask GetVariable for a named
// merge value.
//
// Dates are date-time values (days since 1899-12-30, 0 = no date).
//
// Invariant: after Clear every value that belongs to one school's current
// period (the four current half-year dates, the twelve school-year dates,
// parents' day and start of lessons, the recommended schools and the seven
// recommendation date texts) is empty, so that a school opened afterwards
// never shows, and never saves, another school's dates.
#include <QString>
#include <QStringList>

namespace kx {

class TQVSchule {
public:
    TQVSchule();

    QString Schulname1;
    QString Schulname2;
    QString Schulname3;
    QString Strasse;
    QString PLZ;
    QString Ort;
    QString Ortsteil;
    QString Telefon;
    QString Fax;
    QString EMail;
    QString Internet;
    QString Schultraeger;
    QString Landkreis;
    QString Bezirksregierung;
    QString Bundesland;
    QStringList Schulformen;  // the non-empty Schulform1..3, in order
    QString Schulform1;
    QString Schulform2;
    QString Schulform3;
    int StufeVon = 0;
    int StufeBis = 0;
    // The grades a school can have; a stored range outside 0 to 13 (a
    // legacy file, a damaged setting) is clamped by ClampGradeRange.
    static constexpr int kLowestGrade = 1;
    static constexpr int kHighestGrade = 13;
    // Clamps StufeVon and StufeBis into kLowestGrade..kHighestGrade when one
    // of them lies outside 0..kHighestGrade; true when it changed them.
    bool ClampGradeRange();
    QString Gruppenbezeichnung;
    QString Schulnummer;
    QString Unfallverband;
    QString UnfallverbandMitgliedsNr;
    QString LeitungName;
    QString LeitungUnterschrift;
    QString BriefkopfZ1;
    QString BriefkopfZ2;
    QString BriefkopfZ3;
    unsigned char BriefkopfArt = 0;
    QString BriefAdresszeile;
    QString BriefBearbeitet;
    QString BriefUnterschrift;
    QString BriefPostanschrift;  // several lines, CR LF between them
    QString KontoInhaber;
    QString KontoNr;
    QString KontoBLZ;
    QString KontoBank;
    QString KontoIBAN;
    QString KontoBIC;
    QString Schuljahr;  // "2023/2024"
    int Halbjahr = 0;   // 1 or 2 (3: both, in the report-card context)
    // The current half-year.
    double ErsterSchultagHJ = 0;
    double LetzterSchultagHJ = 0;
    double Zeugnisausgabe = 0;
    double Zeugniskonferenz = 0;
    // The school year (the twelve school-year dates).
    double ErsterSchultagSJ = 0;
    double LetzterSchultagHJ1 = 0;
    double ErsterSchultagHJ2 = 0;
    double LetzterSchultagSJ = 0;
    double Einschulung = 0;
    double ZeugniskonferenzHJ1 = 0;
    double ZeugnisausgabeHJ1 = 0;
    double ZeugniskonferenzHJ2 = 0;
    double ZeugnisausgabeHJ2 = 0;
    double ZeugnisausgabeAbgaenger = 0;
    double SLEKonferenz = 0;
    double SLEAusgabe = 0;
    QString Elternsprechtag;
    QString Unterrichtsbeginn;
    // The school recommendations.
    QString SLESchuleHS;
    QString SLESchuleRS;
    QString SLESchuleGY;
    QString SLESchuleGE;
    QString SLEDatumHJAusgabe;
    QString SLEDatumHJRueckgabe;
    QString SLEDatumEMKonferenz;
    QString SLEDatumEMAusgabe;
    QString SLEDatumASAusgabe;
    QString SLEDatumASAnmeldung;
    QString SLEDatumASRueckgabe;
    // The legacy INI file LoadFromLegacyIni reads; at first the program
    // file's path with the extension ".INI".
    QString LegacyIniFile;

    // Empties the school's identity, account, head and period values (see
    // the invariant above) and resets the school year and half-year to
    // today's; the letterhead lines, the letter fields and the grade range
    // keep their values.
    void Clear();
    // Clear, then every value from LegacyIniFile (Windows-1252; "#" in the
    // postal address becomes CR LF), the school year's dates from section
    // "TERMINE_SJ<yyyy>", the current half-year's from "TERMINE" (defaulting
    // to the school-year dates of that half-year), the recommendations from
    // "SLE", the code lists "Schulformen" and "Fehlzeiten-Grund" from the
    // same file, and QVZeugnisnoten (when made) from section "Zeugnis". A
    // non-empty schoolYear replaces the file's school year. A missing file
    // gives the defaults.
    void LoadFromLegacyIni(const QString& schoolYear = {});
    // The value of one merge variable (names compared without regard to
    // case); defaultValue for an unknown name. separator joins the lines of
    // multi-line values.
    QString GetVariable(const QString& name, const QString& defaultValue, const QString& separator) const;

    // "TERMINE-<yyyy>-<h>" and "SLE-<yyyy>-<h>" of the current period.
    QString TermDatesCategory() const;
    QString RecommendationCategory() const;
};

// The one instance, made by the program's start-up (CreateQVSchule) and
// freed at its end. QVSchule() throws std::logic_error before.
TQVSchule& QVSchule();
void CreateQVSchule();
void FreeQVSchule();

}  // namespace kx
