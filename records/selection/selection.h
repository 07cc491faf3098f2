#pragma once
// Marks: the boolean column M0 of schueler (the grid's column "M"). Marks
// select pupils for later work and stay in the database until removed: the
// class choosers offer them as "<M>", print selections return "M*", and
// the three bulk changes below work on "WHERE M0=True".
//
// This file holds the main window's marking commands (context menu
// mnuMarkData), the bulk changes of the marked pupils, the two small
// print-selection questions and the empty-result check the list routines
// use. The dialogs themselves are in records/marking_forms.h.
//
// Safety: every value in the statements goes through the quoting helper
// (platform/text/sql_literal.h); the grade and pupil numbers are integers;
// the one column a user may choose ("Daten ändern") must be one of
// MarkedDataFields(), any other name is refused.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace kx {

class TfrmMain;
class TdmData;

// ---- marking commands ------------------------------------------------------------------------
// The window (may be nullptr) gets RefreshGrid / UpdateStatus where the
// command asks for them.

// "Einzelmarkierung [M] setzen/entfernen": the current pupil's M0 negated
// and posted, then a beep; any error shows "Problem: Schüler konnte nicht
// markiert werden.". Then RefreshGrid. True when the mark changed.
bool ToggleMark(TdmData& dm, TfrmMain* window);

// "Gesamte Liste markieren": after the question, every record of the pupil
// table in its current filter and order gets M0 = true. An error ends the
// walk and is shown; what was posted stays. True when the walk finished.
bool MarkWholeList(TdmData& dm, TfrmMain* window);

// "Alle Markierungen [M] entfernen": after the question, one UPDATE clears
// every mark; the current-pupils filter is set again. True when cleared.
bool ClearAllMarks(TdmData& dm, TfrmMain* window);

// "nur markierte [M] Schüler anzeigen".
void ShowMarkedOnly(TdmData& dm);

// ---- bulk changes of the marked pupils ----------------------------------------------------

enum class TMarkedChange { Klasse, Abgang, Data };

// The common steps: RefreshGrid, the filter "M0=True" (it stays), the
// change's dialog (with its confirmation), the statement on the shared
// query Qy, the table refreshed, a beep and the success message, or the
// failure message; RefreshGrid, UpdateStatus. True when the statement ran.
bool RunMarkedChange(TdmData& dm, TfrmMain* window, TMarkedChange change);

// The statements, line by line (engine text, Windows-1252).
// stufe: the grade text; read as a whole number, 0 when it is none.
std::vector<std::string> MarkedKlasseStatement(const QString& klasse, const QString& stufe, const QString& schulform);
// date: a date-time value (whole days count).
std::vector<std::string> MarkedAbgangStatement(double date, const QString& abschluss, const QString& schule);
// REQUIRES: field is one of MarkedDataFields(); else std::invalid_argument.
std::vector<std::string> MarkedDataStatement(const QString& field, const QString& value);
// The columns "Daten ändern" offers, in the dialog's order.
const QStringList& MarkedDataFields();

// The grade of a grade text: the whole number, 0 when it is none.
int GradeOfText(const QString& text);

// ---- print selections -------------------------------------------------------------------------

// TfrmDSSelect: 1 = for the current pupil, 0 = serial print for all
// selected pupils, -1 = cancelled.
int AskSingleOrSerialPrint(const QString& title, const QString& pupilName);

// TfrmKlassenSelect: a class name, "M*" for the marked pupils, empty for
// all classes, "-1" when cancelled.
QString SelectKlasseForPrint(const QString& title, const QString& presetClass);

// True when the data module's shared query Qy is open with at least one
// row; otherwise "Keine passenden Schüler gefunden" is shown, Qy closed and
// the result is false.
bool CheckPupilsFound(TdmData& dm);
// The same on dmData().
bool CheckPupilsFound();

// ---- wiring -------------------------------------------------------------------------------------

// Registers the handlers "ToggleMark", "MarkAll", "ClearMarks",
// "MarkAssistant", "ChangeMarkedClass", "MarkedLeaving",
// "ChangeMarkedData" and "PopupMarkMenu" of the command table.
void InstallMarkingCommands();

}  // namespace kx
