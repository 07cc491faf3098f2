#pragma once
// Pupils taken directly out of the school databases of the maker's sibling
// programs installed on this computer: the report-card program in its
// versions 5, 6 and 7 and the textbook-administration program. They keep
// their schools in our engine's table format, one folder per school below
// their data folder. The dialog (frm_import_zensaro.h) is one design for the
// four; the differences are the product's row of SiblingProducts().
//
// The data folder (LocateSiblingDataFolder):
//   1. local machine "Software\Quivel Software\Programme", value = product
//      name: the sibling's program file; its folder is the program folder;
//   2. current user "Software\Quivel Software\<product>\Datei": "DO" (the
//      data-folder mode) and "Datenordner";
//   3. mode "" or "S": application data + "Quivel Software/<product>"; "E":
//      personal documents + the same; "P": program folder + "Daten"; any
//      other ("A"): "Datenordner";
//   4. with a trailing separator, empty when the folder does not exist.
//
// The run (RunSiblingImport), into the school through the import helper
// (TPupilImport: one transaction, all or nothing):
//   1. per row of the open sibling query: surname, first name, birth date;
//      a row without surname or first name is skipped and counted; a pupil
//      without birth date is taken (and found by the empty date);
//   2. the pupil found by surname, first name and birth date (texts without
//      regard to case, in the whole pupil table); else, when exactly one
//      pupil of the school has that surname and first name, that one (his
//      birth date is then corrected); else a new pupil;
//   3. the column map: ID -> SNR, Telefon -> Telefon1, Stufe as a whole
//      number, the others by name; every text written even when empty;
//      the textbook program's table brings no SNR, Staat and Religion, and
//      a pupil without school form gets the school's first one.
#include <QString>
#include <QStringList>
#include <functional>

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

enum class SiblingProduct { Zensaro5, Zensaro6, Zensaro7, Medianor };

struct SiblingProductInfo {
    SiblingProduct product;
    const char* dialogClass;        // "TfrmImportZensaro5" ...
    const char* productName;        // "QVS Zensaro 5" ...
    const char* passwordLabel;
    const char* explanationSecondLine;
    bool reportCardBox;             // " Zeugnisse in Schülerakte übernehmen" shown
    const char* table;              // "schueler.dat" or "benutzer.dat"
    bool passwords;                 // the typed password's forms go to the session
    bool defaultSession;            // the query runs in the engine's default session
    bool takesIdNationalityReligion;
    bool schoolFormFallback;        // empty school form: the school's first
};

const SiblingProductInfo& SiblingProductOf(SiblingProduct product);

// Steps 1 to 4 above; programFile and mode come from the settings.
QString LocateSiblingDataFolder(const SiblingProductInfo& info);
// The school folders below the data folder, sorted by name: every
// sub-folder whose name does not start with "." and is neither "backup"
// nor "Backup".
QStringList ListSiblingDatabases(const QString& dataFolder);
// Whether the school folder holds the product's pupil table (the name
// without regard to case).
bool SiblingDatabaseHasTable(const QString& databaseFolder, const SiblingProductInfo& info);

// The statement over the sibling's pupils, "<AB>" (left) excluded.
QStringList SiblingPupilSQL(const SiblingProductInfo& info);

struct SiblingImportResult {
    int inserted = 0;
    int updated = 0;
    int skipped = 0;
    QStringList skippedLines;  // "Zeile N (Name, Vorname): reason"
    bool completed = false;    // committed
    QString error;             // why nothing was kept (German), else empty
};

// Steps 1 to 3 over the open query (from its first row) into the school of
// the engine session and database. progress runs after each row with the
// rows done. Never throws; an error keeps nothing.
SiblingImportResult RunSiblingImport(kxdb::TKXDBQuery& sibling, const SiblingProductInfo& info,
                                     const QString& sessionName, const QString& databaseName,
                                     const QString& firstSchoolForm, const std::function<void(int)>& progress = {});

// The closing message of the dialog.
QString SiblingImportSummary(const SiblingImportResult& result);

}  // namespace kx
