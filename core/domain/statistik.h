#pragma once
// TStatistik: the key tables of the official school statistics
// (nationalities, foreign languages, heritage languages), read from
// "Statistik.txt" in the program folder, the foreign-language picker and the
// statistics code of a school form.
//
// Statistik.txt is an INI file with the sections [Staaten], [Fremdsprachen]
// and [Muttersprachen]; each key is a code, each value a display text, "#"
// and the statistics key ("D=Deutschland#000"). A missing file is not
// reported: the nationalities then hold "D=Deutschland#000" and the foreign
// languages "1EN=1. Fremdspr. (Pflicht) Englisch#11"; the heritage languages
// have no default.
#include <QString>
#include <QStringList>

namespace kx {

class TStatistik {
public:
    // Dateiname from the program object's folder (the current folder without
    // one), then LoadKeyTables.
    TStatistik();
    explicit TStatistik(const QString& fileName);

    QStringList Staaten;
    QStringList Fremdsprachen;
    QStringList Muttersprachen;
    QString Dateiname;

    // Replaces the three lists by the lines of their sections; then the two
    // defaults for an empty Staaten and an empty Fremdsprachen list.
    void LoadKeyTables();
    // The picker over Fremdsprachen with the comma list preselected: the
    // ticked codes on OK (empty when none), current on cancel.
    QString SelectFremdsprachen(const QString& current) const;
    // "GS" 1, "HS" 11, "RS" 12, "GY" and "GY SEK I" 13, "GY SEK II" 23,
    // "IHS" 19, anything else 0 (exact comparison).
    static int GetSchulformCode(const QString& schulform);
};

// The one instance, made by the program's start-up and freed at its end.
// QVStatistik() throws std::logic_error before.
TStatistik& QVStatistik();
void CreateQVStatistik();
void FreeQVStatistik();

}  // namespace kx
