#pragma once
// The exchange file: an SQLite database that carries pupils, their stored
// documents and their absences from one school to another (".qvsdat"; the
// sibling report-card program's ".wj7dat" files are read the same way).
//
// TdmQVSDatenaustausch owns the connection to one exchange file and runs the
// export and the import. The export:
//   1. save dialog ("KDX1_Schuelerdaten.qvsdat"); cancelled: nothing;
//   2. the file is written under a temporary name beside the chosen one
//      (created with mode 0600, never over an existing file);
//   3. the four tables' statements (ExchangeTableStatement), the six
//      information rows (WriteExchangeFileInfo);
//   4. the pupils of the selection (SelectExportPupils) into "Schueler";
//   5. the documents and absences of exactly the exported pupils into
//      "Dokumente" and "Fehlzeiten"; a table is made only when it gets rows;
//   6. the temporary file replaces the chosen one in one rename.
// A step that fails ends the export with its message; the temporary file is
// removed and a file that was there before stays as it was. Only a complete
// file is reported as "Datenexport ausgeführt".
//
// The import opens the chosen file read-only (untrusted schema), asks for a
// password when the file does not open without one, and takes the rows of
// "Schueler" into the school's pupil table through TPupilImport (one
// transaction; see pupil_import.h).
//
// Values in the file: texts as the school's Windows-1252 bytes (read back as
// UTF-8 when they are valid UTF-8, else as Windows-1252), dates as
// "yyyy-mm-dd", booleans 0/1, money as REAL, photos and documents as BLOB.
//
// The leaving filters (FilterAbgangschule, FilterAbgangdatum) and the entry
// date of a transfer (TransferZugangsdatum) hold for the next export or
// import only: each run clears them when it ends.
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/query_component.h"
#include "exchange/exchange_file/lite_db.h"

namespace kx {

class TQVProg;

// ---- the file's layout ----------------------------------------------------------

enum class ExchangeTable { Einstellungen, Schueler, Dokumente, Fehlzeiten };

// One column of an exchange table: its name, its type as written in the
// statement, and the school column that fills it on export (empty: none).
struct ExchangeColumn {
    const char* name;
    const char* type;
    const char* source;
};

const std::vector<ExchangeColumn>& ExchangeColumns(ExchangeTable table);
const char* ExchangeTableName(ExchangeTable table);
// The CREATE TABLE IF NOT EXISTS statement, one line per column: the head
// line, the first column, each further column after ", ", then ")".
std::vector<std::string> ExchangeTableStatement(ExchangeTable table);

// The description of the "Dateiinfo" row: the lines ended by CR LF, every
// "<" and ">" removed.
QString ExchangeFileDescription(const QString& fileName, const QString& databaseName, double today,
                                const QString& productName, const QString& productVersion);

// A count of the school's absence table as whole number: to the nearest,
// a half to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
long long RoundHalfEven(double value);

// The filters of an export.
struct ExportFilters {
    QString schulform;      // empty: any
    int stufe = 0;          // 0 or less: any
    QString klasse;         // empty: all but "<AB>"; "<M>": the marked pupils
    QString abgangschule;   // empty: any
    double abgangdatum = 0; // 1 or less: any
    double stichtag = 0;    // the reference date of "<Zugänger>" and "<Abgänger>"
};
// The pupil selection over "schueler", one line each; "<Alle>" in any case
// counts as empty for class and school form, and so does "<Auswahl>" for the
// class. The main window's other choices are no class names: "<Zugänger>"
// are the pupils entering after the reference date, "<Abgänger>" those
// leaving on or before it (the module takes the data module's ReferenceDate).
std::vector<std::string> ExportPupilSelectionSQL(const ExportFilters& filters);

class TPupilImport;

// Copies the value of a column of the file's current row into a column of
// the pupil being imported, when the file and the school both have such a
// column (names without regard to case; an empty target names the same
// column). NULL stays NULL; texts are read as UTF-8 when valid, else as
// Windows-1252, and counted where they lose a character; numbers, dates
// ("yyyy-mm-dd", also with a time, or a day number), booleans and money
// are converted to the school column's type. A value that does not convert
// leaves the column as it was. True when the value was copied.
// The import's column map, exchange column -> school column, in the order
// the columns are copied. "AG" and "AGS" both fill the school's "AG"; "AGS"
// wins when the file has both.
const std::vector<std::pair<const char*, const char*>>& ExchangeImportColumnMap();

bool CopyFieldIfPresent(const LiteStatement& source, std::string_view sourceColumn, TPupilImport& target,
                        std::string_view targetColumn = {});

// ---- the module ------------------------------------------------------------------

class TdmQVSDatenaustausch {
public:
    // prog: the program object (its names, wait window and password prompt).
    explicit TdmQVSDatenaustausch(TQVProg& prog);
    ~TdmQVSDatenaustausch();
    TdmQVSDatenaustausch(const TdmQVSDatenaustausch&) = delete;
    TdmQVSDatenaustausch& operator=(const TdmQVSDatenaustausch&) = delete;

    // Filters of the next export (see the header).
    QString FilterSchulform;
    int FilterStufe = 0;
    QString FilterKlasse;
    QString FilterAbgangschule;
    double FilterAbgangdatum = 0;
    // Entry date of a school-transfer import (0: a plain import).
    double TransferZugangsdatum = 0;

    LiteDb DBConnection;
    kxdb::TKXDBQuery QySchueler;
    kxdb::TKXDBQuery QYAuswahl;

    // Binds both engine queries to the open school's session and database.
    void DataModuleCreate(const QString& sessionName, const QString& engineDatabaseName);
    // Closes the connection and the queries.
    void DataModuleDestroy();

    // ---- export ----------------------------------------------------------------
    void ExportExchangeFile(const QString& schulform, int stufe, const QString& klasse);
    // The export into a file already chosen (steps 2 to 6); true when the
    // file is complete. The messages are shown as by ExportExchangeFile.
    bool ExportExchangeFileTo(const QString& fileName);
    // Runs the statements of "Einstellungen" and "Schueler"; a failure shows
    // its message and the export goes on.
    void CreateExchangeTables(LiteDb& connection);
    // The six information rows; false when the connection is closed.
    bool WriteExchangeFileInfo(const QString& fileName);
    // Opens QySchueler on the selection; its row count, -1 when the
    // selection failed (the message is shown).
    int SelectExportPupils();
    // The copy steps; each throws on a failure of the file.
    void ExportExchangePupils();
    void ExportExchangeDocuments();
    void ExportExchangeAbsences();

    // ---- import ----------------------------------------------------------------
    void ImportExchangeFile();
    // The import of a file already chosen (steps 2 to 7 of the import).
    void ImportExchangeFileFrom(const QString& fileName);
    // Throws when the file has no "Einstellungen".
    void ReadExchangeFileInfo();
    void ImportExchangePupils();

    // The sound at the end of an export (the composition root installs it).
    std::function<void()> SignalSound;

private:
    // Copies the rows of the selection (its first lines; the pupil filters
    // are added) that belong to the exported pupils into the exchange table;
    // tells the user when the selection fails (and throws) or finds none.
    void ExportPupilRows(std::vector<std::string> sql, ExchangeTable table, const char* pupilColumn,
                         const QString& selectionError, const QString& noRows);

    // Tells that the file is not read, with the reason (a bound or a part
    // of the file that is no plain table) and that nothing changed.
    void RefuseImport(const QString& reason);

    TQVProg& prog_;
    std::vector<int> exportedIds_;  // the pupils of the running export
    QString importFile_;            // the file of the running import
    bool keyedFile_ = false;        // it was opened with a key
    // The bounds of "Einstellungen" and "Schueler" were checked when the
    // running import opened the file.
    bool pupilBoundsChecked_ = false;
};

}  // namespace kx
