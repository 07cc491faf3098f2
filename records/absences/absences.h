#pragma once
// The absences of the pupils: the statements of the absence dialog
// (TfrmFehlzeiten, frm_fehlzeiten.h) and of the absence overview
// (TfrmUebersichtFehlzeiten, frm_uebersicht_fehlzeiten.h), and the main
// window's command that opens the overview. The forms collect the user's
// choices and run these statements in the data module's queries.
//
// Statements (lines as the engine takes them, Windows-1252 bytes):
//   1. One absence: an INSERT into "fehlzeiten" with the parameters
//      :SchuelerID, :Datum, :FTG_E, :FTG_UE, :FST_E, :FST_UE, :Grund_K and
//      :Grund_T (no late arrivals). Every value is a parameter.
//   2. The overview's rows, into the memory table "\Memory\tmp": for the
//      whole school the sums per class of the pupils with an entry in the
//      period; for one class the sums per pupil, ordered by name or, when
//      the pupil table is sorted by sex, by sex and name.
//   3. The overview's totals over the same entries, into the same memory
//      table (dropped in between).
//   4. The drop of the memory table.
// Both days of the period count. The class enters the texts only through the
// SQL literal helper, the dates only as date literals; every column name is
// fixed here.
#include <QString>
#include <string>
#include <vector>

namespace kx {

class TdmData;
class TfrmMain;
class TMainCommands;

// 1.
std::vector<std::string> AbsenceInsertStatement();

// A count of days or hours as the record's absence tab and the overview show
// it: whole numbers plain, fractions with a decimal comma and at most two
// places (0.5 -> "0,5", 1.25 -> "1,25", 2 -> "2").
QString AbsenceCountText(double value);
// The overview's total line: all, then excused and unexcused in brackets,
// "1,5 (1,5/0)".
QString AbsenceTotalText(double excused, double unexcused);

// What the overview shows.
struct AbsenceOverviewChoice {
    QString klasse;        // empty: the whole school, one row per class
    double from = 0;       // first day of the period
    double to = 0;         // last day of the period
    bool bySex = false;    // one class: pupils by sex first (index "ixGeschlecht")
};

// 2. Columns: Klasse (whole school) or ID, Name, Vorname, Geschlecht (one
// class), then SUMFTGE, SUMFTGUE, SUMFSTE, SUMFSTUE, SUMVSPE, SUMVSPUE.
std::vector<std::string> AbsenceOverviewRowsStatement(const AbsenceOverviewChoice& choice);
// 3. One row with the six sums.
std::vector<std::string> AbsenceOverviewTotalsStatement(const AbsenceOverviewChoice& choice);
// 4.
std::string DropAbsenceMemoryTableStatement();

// Registers the main window's "Fehlzeiten" (btFehlzeiten): the absence
// overview over the data module, on top of the window.
void InstallAbsencesCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
