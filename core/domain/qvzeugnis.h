#pragma once
// The report-card context and the grade-list object.
//
// TQVZeugnis holds what a report card prints beside the pupil's own data:
// school year and half-year, school names, the pupil's names and dates as the
// report knows them, absences, promotion note, issue place and dates and the
// signature lines. The report preview clears it and fills it for a run; the
// school master data dialog sets the place and dates of issue. Report
// templates ask GetVariable for each merge field.
//
// Merge variables: names are compared without regard to case, except
// "Einschuljahr", "Zugangdatum", "Abgangdatum", "Text_Abgangsdatum" and
// "Schulartempfehlung", which must be written exactly. The half-year forms
// ("Halbjahr12", "HJ1SJ", "#HJ1SJ", "VS_BE_Z1" ...) take precedence over the
// plain fields; a name holding "/" that is no variable is a word pair for the
// half-year: the first word in half-year 1, else the second.
//
// TQVZeugnisnoten keeps the grade settings of an older program's school
// file (section "Zeugnis"); the legacy migration fills it, nothing reads it.
#include <QString>
#include <QStringList>
#include <array>

namespace kx {

class IniFile;

class TQVZeugnis {
public:
    TQVZeugnis();

    int ZID = 0;  // report-card record, -1 = none
    int SID = 0;  // pupil, -1 = none
    QString Schulname1;
    QString Schulname2;
    QString Schulname3;
    QString Schuljahr;  // "2023/2024"
    int Halbjahr = 0;   // 1, 2, or 3 for both half-years
    QString Schulform;
    int Stufe = 0;
    QString SNR;
    QString Klasse;
    QString Name;
    QString Vorname;
    double Geburtsdatum = 0;
    QString Geburtsort;
    QString VersetzungsvermerkKZ;  // code of the promotion-note text module
    QString Schulartempfehlung;
    int Einschuljahr = 0;
    double Zugangdatum = 0;
    double Abgangdatum = 0;
    QString Abschluss;
    int FTGE = 0;   // days absent, excused
    int FTGUE = 0;  // days absent, unexcused
    int FSTE = 0;   // hours absent, excused
    int FSTUE = 0;  // hours absent, unexcused
    int VSP = 0;    // late arrivals
    int VSPUE = 0;  // late arrivals, unexcused
    QString Ausstellungsort;
    double Ausstellungsdatum = 0;
    double Konferenzdatum = 0;
    QString Unterrichtsbeginn;
    QString Elternsprechtag;
    QString UnterschriftKL;
    QString UnterschriftSL;

    // ZID and SID -1, school year and half-year of today, every other number
    // and date 0, every text but the three school names empty.
    void Clear();

    // The value of one merge variable; defaultValue for an unknown name.
    QString GetVariable(const QString& name, const QString& defaultValue, const QString& separator) const;
};

class TQVZeugnisnoten {
public:
    static constexpr int kNoteCount = 50;

    int DNotenFormat = 1;
    int DNotenBerechnungsmethode = 0;
    // Note_DX(1) .. Note_DX(50). REQUIRES: 1 <= n <= 50.
    QString& Note_DX(int n) { return notes_.at(static_cast<std::size_t>(n - 1)); }
    const QString& Note_DX(int n) const { return notes_.at(static_cast<std::size_t>(n - 1)); }
    QStringList Liste;

    // Reads section "Zeugnis" (keys of the same names); missing keys give
    // the defaults above and empty texts.
    void LoadFromIni(const IniFile& ini);

private:
    std::array<QString, kNoteCount> notes_;
};

// The program's instances, made by InitializeDomainUnit (domain_unit.h).
// The references throw std::logic_error before; the Find forms give nullptr.
TQVZeugnis& QVZeugnis();
TQVZeugnis* FindQVZeugnis();
void CreateQVZeugnis();
void FreeQVZeugnis();
TQVZeugnisnoten& QVZeugnisnoten();
TQVZeugnisnoten* FindQVZeugnisnoten();
void CreateQVZeugnisnoten();
void FreeQVZeugnisnoten();

}  // namespace kx
