#pragma once
// TQVSchueler: the current pupil as letters, text modules and report
// templates see him. The letter editor, the pupil file and the report
// preview fill it from the pupil table's current record
// (FillSchuelerFromRecord) before each pupil and then ask GetVariable for
// every merge field; the dBase import uses it as the staging record of one
// imported pupil and sets the fields that no column fills.
//
// Dates are date-time values (days since 1899-12-30, 0 = no date). Texts are
// QStrings; the table's Windows-1252 bytes are converted on the way in.
//
// Merge variables (GetVariable) compare their names exactly, with case. A
// name that is no variable but holds "/" is a word pair for the pupil's sex
// ("Schüler/Schülerin"): the first word for "M" exactly, else the second.
#include <QString>

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TQVSchueler {
public:
    TQVSchueler();

    int ID = 0;
    QString SNR;
    bool MVJ = false;  // of age: letters go to the pupil, not the guardians
    QString Schulform;
    int Stufe = 0;
    QString Geschlecht;  // one character, "M" or "W"
    QString Name;
    QString Vorname;
    QString Klasse;
    QString Gruppe;  // care group
    int Profil = 0;  // support focus, key of the code list "Schwerpunkt"
    double Geburtsdatum = 0;
    QString Geburtsort;
    QString Kreis;
    QString Staat;
    QString Religion;
    QString Strasse;
    QString PLZ;
    QString Ort;
    QString Ortsteil;
    QString Telefon;  // the pupil's non-empty numbers joined with ", "
    QString Telefon2;
    QString Telefon3;
    QString Fax;
    QString EMail;
    QString Schulempfehlung;
    QString SchulempfehlungTR;
    QString SchulempfehlungEW;
    QString SchulempfehlungSW;
    QString SchulempfehlungAM;
    QString SchulempfehlungKM;
    double Einschuldatum = 0;
    QString Einschulschule;
    double Zugangdatum = 0;
    QString Zugangschule;
    int Zugangstufe = 0;
    double Abgangdatum = 0;
    QString Abgangschule;
    int Abgangstufe = 0;
    QString Abschluss;
    bool NichtVersetzt = false;
    QString Berufswunsch;
    QString Ausbildungsberuf;  // key of the code list "F-Ausbildungsberuf"
    QString Ausbildungsbetrieb;
    QString Wiederholungen;
    QString Relikurs;
    int ImportNummer = 0;
    QString Muttersprache;
    QString Fremdsprachen;  // comma-separated codes, as the next four
    QString WPF;
    QString WF;
    QString AG;
    QString FUnterricht;
    QString KursDE;
    QString KursMA;
    QString KursFS1;
    QString KursFS2;
    QString KursNW;
    QString Ganztagsangebote;
    QString Klassenlehrer;
    QString Betreuer;
    QString Versetzungsvermerk;
    QString Linie;
    QString Haltestelle;
    // First guardian: kind, salutation ("Herr", "Frau"), first name,
    // surname, street, town, telephone, fax, e-mail.
    QString EB1Art, EB1Anrede, EB1Vorname, EB1Name, EB1Strasse, EB1Ort, EB1Telefon, EB1Fax, EB1EMail;
    // Second guardian, likewise.
    QString EB2Art, EB2Anrede, EB2Vorname, EB2Name, EB2Strasse, EB2Ort, EB2Telefon, EB2Fax, EB2EMail;
    QString Notfallhinweis;
    bool Nichtschwimmer = false;
    bool Schulessen = false;
    bool Ganztagsschule = false;
    bool Fahrschueler = false;

    // Empties the pupil: numbers, dates and flags 0/false (the entry date
    // today), sex "M", and the texts of his own record. The guardians,
    // Versetzungsvermerk, Linie, Haltestelle, Ausbildungsbetrieb and Profil
    // keep their values.
    void Clear();

    // The value of one merge variable; defaultValue for an unknown name.
    // separator joins the lines of address blocks (callers pass a line break).
    QString GetVariable(const QString& name, const QString& defaultValue, const QString& separator) const;
};

// Clear, then the pupil's columns from the current record of a dataset over
// the pupil table "schueler". Never throws: a missing column or a value
// that does not convert leaves the pupil cleared and gives false.
bool FillSchuelerFromRecord(TQVSchueler& pupil, const kxplatform::TDataSet& dataset);
// The same for the program's current pupil QVSchueler().
bool FillSchuelerFromRecord(const kxplatform::TDataSet& dataset);

// The program's current pupil, made by InitializeDomainUnit (domain_unit.h).
// QVSchueler() throws std::logic_error before; FindQVSchueler gives nullptr.
TQVSchueler& QVSchueler();
TQVSchueler* FindQVSchueler();
void CreateQVSchueler();
void FreeQVSchueler();

}  // namespace kx
