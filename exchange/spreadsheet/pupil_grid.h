#pragma once
// The pupil entry grid without its window: the 17 columns, the rules a typed
// or pasted cell passes, the tab-separated text of the clipboard, and the
// take-over of the grid's rows into the open school.
//
// Take-over (TakeOverPupilRows), through the import helper TPupilImport:
//   1. cells are trimmed; a row is taken when surname, first name and sex
//      are given and the birth date (ParseYearOrDate: a year alone is
//      1 January) lies after day 10; other rows are passed over silently;
//   2. the pupil is found by surname, first name and birth date without
//      regard to case; protocol: first name, surname, ":" and a line
//      "  - Schülerdaten aktualisiert" or "  - Schülerdaten neu eingefügt";
//   3. a new pupil gets the new-pupil defaults of the open school (class
//      from the row) and then every cell of the row, empty ones included;
//      a found pupil gets only the row's non-empty cells and keeps every
//      other value (bus line, languages, class teacher ...);
//   4. the sex is stored as "M" or "W" (NormalizeSex);
//   5. the record passes the rules of every pupil change (TidyPupilRecord)
//      and is stored; all rows are committed together at the end. An error
//      of the engine ends the take-over with nothing written and propagates
//      as TakeOverError, naming the row.
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx {

enum PupilGridColumn : int {
    pgSchulform = 0,
    pgStufe,
    pgKlasse,
    pgName,
    pgVorname,
    pgGeschlecht,
    pgGeburtsdatum,
    pgGeburtsort,
    pgStaat,
    pgReligion,
    pgSNR,
    pgStrasse,
    pgPLZ,
    pgOrt,
    pgTelefon,
    pgFax,
    pgEMail,
    pgColumnCount
};

// Rows of the grid, the caption row included.
constexpr int kPupilGridRows = 500;

// The captions of the caption row ("<br>" marks a line break).
const QStringList& PupilGridCaptions();
// Columns 0-2, 5 and 8-10 are centred.
bool PupilGridColumnCentred(int column);
// The column of "schueler" a grid column goes to.
const char* PupilGridTarget(int column);

// The text a typed sex cell keeps: "W" for what NormalizeSex reads as
// female, "M" for anything else.
QString PupilGridSex(const QString& text);
// The text a typed date cell keeps: the quick date entry formatted
// "dd.mm.yyyy", or empty when no date results.
QString PupilGridDate(const QString& text);

// The school form, grade and class last typed; a row whose surname is typed
// receives the ones that are not empty.
struct PupilGridMemory {
    QString schulform;
    QString stufe;
    QString klasse;
};

// Tab-separated text (lines by CR LF or LF; a cell in double quotes may
// hold tabs, line breaks and doubled quotes) as rows of cells, and back.
std::vector<QStringList> ParseTabText(const QString& text);
QString TabText(const std::vector<QStringList>& rows);

class TakeOverError : public std::runtime_error {
public:
    TakeOverError(int row, const std::string& what) : std::runtime_error(what), row_(row) {}
    int Row() const { return row_; }  // counted from 1 (the first data row)

private:
    int row_;
};

struct PupilTakeOverResult {
    int inserted = 0;
    int updated = 0;
    QStringList protocol;
};

// Takes the data rows (without the caption row) into the school of the
// session and database. Throws TakeOverError (nothing written) or the
// helper's engine error when the pupil table cannot be opened.
PupilTakeOverResult TakeOverPupilRows(const std::vector<QStringList>& rows, const std::string& sessionName,
                                      const std::string& databaseName);

// "Datenübernahme aufgeführt." with the two counts, for the result dialog.
QString PupilTakeOverMessage(const PupilTakeOverResult& result);

}  // namespace kx
