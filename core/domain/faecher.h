#pragma once
// Code lists and the fixed code conversions.
//
// TQVFaecher is an in-memory list of codes with their texts (subjects,
// languages, courses, school forms, nationalities ...), loaded from and saved
// to one section of an INI file (Windows-1252, platform/settings/ini_file.h).
// The section names the list and selects its built-in defaults, which
// LoadFromIni adds when the section yields no entry.
//
// Codes are compared with case by ContainsCode and without case by GetName
// ("de" finds the text of "DE", but the list does not contain "de").
//
// The eighteen program-wide lists are created in the program's start-up
// (CreateCodeLists) and found by their section names; before that, and for
// a list nobody loaded, lookups fall back to the code.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kx {

class TQVFach {
public:
    QString Name;     // the text
    QString Kuerzel;  // the code
};

class TQVFaecher {
public:
    explicit TQVFaecher(const QString& section);
    ~TQVFaecher();
    TQVFaecher(const TQVFaecher&) = delete;
    TQVFaecher& operator=(const TQVFaecher&) = delete;

    const QString& Section() const { return section_; }
    const QString& IniFile() const { return iniFile_; }
    void SetIniFile(const QString& fileName) { iniFile_ = fileName; }

    int Count() const { return static_cast<int>(items_.size()); }
    // REQUIRES: 0 <= index < Count().
    const TQVFach& Item(int index) const { return *items_[static_cast<std::size_t>(index)]; }
    void Clear() { items_.clear(); }
    // Replaces the list by the section's built-in defaults (none for a
    // section without).
    void LoadDefaults();

    // An entry with exactly this code (case-sensitive).
    bool ContainsCode(const QString& code) const;
    // The codes in list order (the list is cleared first).
    bool GetCodes(QStringList& strings) const;
    // code + separator + text per entry (the list is cleared first).
    bool GetCodeNameList(QStringList& strings, const QString& separator) const;
    // Appends an entry; its index.
    int Add(const QString& code, const QString& name);
    // The text of the first entry whose code equals code without regard to
    // case; otherwise the code itself (codeWhenUnknown) or the empty text.
    QString GetName(const QString& code, bool codeWhenUnknown) const;

    // Writes the section anew: one "code=text" line per entry in list order.
    // False (nothing written) when the INI file's folder does not exist or
    // the file cannot be written.
    bool SaveToIni();
    // Replaces the list by the section's "code=text" lines (the text ends at
    // a second "="); when that yields no entry, the section's built-in
    // defaults. A missing file or section counts as empty. Always true.
    bool LoadFromIni();

    // The check-list over the list (TfrmFaecherAuswahl): the ticked codes
    // joined with ","; "{EMPTY}" for a list without entries; current when
    // cancelled.
    static QString SelectFromList(const TQVFaecher& list, const QString& current, bool singleChoice);
    // The editor over this list (TfrmFaecherlisteBearbeiten); on OK the list
    // is saved with SaveToIni and the result is true; false when cancelled.
    bool EditList(const QString& caption);

private:
    void AddDefaults();

    QString section_;
    QString iniFile_;
    std::vector<std::unique_ptr<TQVFach>> items_;
};

// The sections that have built-in defaults, and their defaults as
// "code=text" pairs in order (empty for any other section).
QStringList CodeListDefaultSections();
std::vector<std::pair<QString, QString>> CodeListDefaults(const QString& section);

// The program-wide lists ------------------------------------------------------------

// The eighteen sections in creation order: "Staaten", "Abschluesse",
// "Notenkuerzel", "Schulformen", "Kurse", "Klassenbezeichnungen",
// "F-Ausbildungsberuf", "F-Ganztagsangebote", "Fehlzeiten-Grund", "F-PF",
// "F-WPF", "F-WF", "F-Fremdsprachen", "F-Herkunftssprachen", "F-AG", "F-FU",
// "F-Relgionsunterricht", "Schwerpunkt".
const QStringList& CodeListSections();
// Creates the eighteen lists, empty and without INI file (again empty when
// they existed). Called once by the program's start-up.
void CreateCodeLists();
// Frees them (at program end).
void FreeCodeLists();
// The list of that section (exact name), or nullptr when the lists do not
// exist or the name is none of the eighteen.
TQVFaecher* CodeList(const QString& section);

// Fixed conversions ---------------------------------------------------------------

// The grade of a class name: the number in its first two characters, else
// in its first character, else 0; 14 and above give 0 ("10b" 10, "5a" 5,
// "Ea" 0, "15" 0).
int GetStufeFromKlasse(const QString& klasse);
// The text of a leaving-qualification code in the list "Abschluesse"; the
// code itself when it has none.
QString GetAbschlussName(const QString& code);
// "Grundschule" for "GS" and the like; empty for unknown codes.
QString GetSchulformName(const QString& code);
// "der Grundschule", "des Gymnasium" ...; empty for unknown codes.
QString GetSchulformGenitive(const QString& code);
// The federal state (and the two neighbours "A" and "CH"); empty when unknown.
QString GetBundeslandName(const QString& code);

// A typed pupil number. Not 9 characters: the text as a whole number, -1 when
// it is none. 9 characters (a barcode: kind digit, two-digit school code,
// six-digit pupil ID): the pupil ID, or -2 when expectedPrefix > 0 differs
// from the kind digit, or -3 when expectedSchoolCode > 0 differs from the
// school code (-3 wins). A part that is no number reads as 0.
int ParseSchuelerNummer(const QString& text, int expectedPrefix, int expectedSchoolCode);
// "y/y+1" for every year from firstYear to lastYear; with addCurrent, the
// school year starting in this calendar year (by the clock) is added at the
// end when missing.
void FillSchuljahrList(QStringList& strings, int firstYear, int lastYear, bool addCurrent);

// Conversions of the DANIS import.
QString DanisGeschlechtCode(const QString& value);
QString DanisStaatCode(const QString& value);
// The code the program stores for German nationality ("D"), the first entry
// of the nationality lists; imports and the statistics use it alike.
QString GermanNationalityCode();
// Compared in lower case.
QString DanisReligionCode(const QString& value);
QString DanisSchulformCode(const QString& value);
QString DanisEmpfehlungCode(const QString& value);

}  // namespace kx
