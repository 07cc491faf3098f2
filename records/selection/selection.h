#pragma once
// Selecting pupils: marks, the data filter and the pupil search, as the main
// window's commands and as the logic behind their dialogs (the dialogs
// themselves are in the frm_*.h files of this folder).
//
// Marks: the boolean column M0 of schueler (the grid's column "M"). Marks
// select pupils for later work and stay in the database until removed: the
// class choosers offer them as "<M>", print selections return "M*", and
// the three bulk changes below work on "WHERE M0=True".
//
// The data filter: about thirty conditions on the pupil table put together
// into one filter expression of the engine's filter language
// (BuildPupilFilter), which the main window hands to
// TdmData::SetPupilFilter.
//
// The pupil search (TfrmSuchenSchueler) finds one pupil by name, first name
// or number; SearchPupilDialogs installs it as DatabaseDialogs::SearchPupil.
//
// Safety: every value in the statements and filter texts goes through the
// quoting helper (platform/text/sql_literal.h); grades and pupil numbers
// are integers; a column a user may choose ("Daten ändern", the filter's
// two free fields) must be one of a fixed list (MarkedDataFields(),
// FilterFieldNames()), any other name is refused.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "records/school_db/database_dialogs.h"

namespace kx {

class TfrmMain;
class TdmData;
class TMainCommands;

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

// "Datenfilter entfernen", the right click on "Filter" and a click on the
// status bar's filter panel: the current-pupils filter is set again when
// another filter is in force; a text the filter language refuses is shown.
// True when the filter was set.
bool RestoreCurrentPupils(TdmData& dm);

// The selection assistant's statements for the pupil of a number (read as
// a whole number from the typed text or barcode): its list line, and its
// mark.
std::vector<std::string> ScannedPupilStatement(int id);
std::vector<std::string> MarkScannedPupilStatement(int id);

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

// ---- the data filter --------------------------------------------------------------------------

// What the filter dialog's controls hold. The defaults are the dialog's
// start state (and what "Filter löschen" restores, except the four dates).
struct TDBFilterChoices {
    QString Klasse = QStringLiteral("<alle aktiven>");  // class text, typed or chosen
    QString Schulform = QStringLiteral("<alle>");
    bool Jungen = true;
    bool Maedchen = true;
    QString Staat;     // empty or "--": no condition
    QString Religion;  // empty or "--": no condition
    QString Feld1;     // one of FilterFieldNames(); empty or "--": no condition
    QString Wert1;
    QString Feld2;
    QString Wert2;
    QString ZugangdatumVon;  // texts as typed: a year or a date
    QString ZugangdatumBis;
    QString AbgangdatumVon;
    QString AbgangdatumBis;
    bool Markiert = false;
    bool Aussiedler = false;
    bool AuFoe = false;
    bool Zurueckgestellt = false;
    bool NichtVersetzt = false;
    bool Beurlaubt = false;
    bool Fahrschueler = false;
    bool Bild = false;
    bool Nichtschwimmer = false;
    bool Schulessen = false;
    bool Inklusion = false;
    bool Hochbegabt = false;
    bool F4 = false;
    bool F5 = false;
    bool F6 = false;
    bool LMATeilnahme = false;
    bool LMABezahlt = false;
    bool LMANichtBezahlt = false;
};

// The field choices of cbF1/cbF2: "--" followed by the pupil-table fields.
const QStringList& FilterFieldNames();

// The filter expression of the choices on the reference date (a date-time
// value); empty for no filter at all. *currentKlasse (when given) is
// emptied and set to the real class chosen (a text other than the "<...>"
// entries).
QString BuildPupilFilter(const TDBFilterChoices& choices, double referenceDate, QString* currentKlasse = nullptr);

// ---- the pupil search -------------------------------------------------------------------------

// The search's statement: ID, SNR, Name, Vorname, Klasse and the shown
// text Eintrag ("Name, Vorname Klasse", or "Vorname Name Klasse" by first
// name); by number the parameter :ID, else the start of the name or first
// name as :SuchName, compared in lower case.
std::string SearchPupilStatement(bool byNumber, bool byFirstName);

// ---- the main window's search and filter ----------------------------------------------------

// "Suchen": the search dialog; for a pupil the pupil table's filter is
// lifted, the pupil located (or "Schüler SID "<ID>" nicht gefunden" shown)
// and the status updated.
void RunMainWindowSearch(TfrmMain& window);

// "Filter": RefreshGrid, the dialog, on OK the filter installed (class
// chooser "<Auswahl>", grade chooser its first entry), RefreshGrid,
// UpdateStatus.
void RunMainWindowFilter(TfrmMain& window);

// ---- services and commands -------------------------------------------------------------------

// The search as the data module's dialog; the other dialogs go to the ones
// installed before. Install() puts it in place, the destructor restores the
// previous ones when it is still installed.
class SearchPupilDialogs : public DatabaseDialogs {
public:
    SearchPupilDialogs();
    ~SearchPupilDialogs() override;
    bool NewSchool(const QString& presetName, QString* name, int* startValue) override;
    bool SelectSchool(const QString& dataFolder, QString* schoolName) override;
    int SearchPupil() override;
    void Install();

private:
    DatabaseDialogs* previous_ = nullptr;
    bool installed_ = false;
};

// Registers the work of btSuchen, btFilter, btFilterRechts, StatusPanel2,
// btMarkieren and the context menu's mnuEinzelmarkierung, mnuGesamteListe,
// mnuMarkierungenEntfernen, mnuNurMarkierte, mnuDatenfilterEntfernen,
// mnuMarkierteKlasse, mnuMarkierteDaten and mnuMarkierteAbgang; the command
// table's gate, guard and after-steps come from the registry.
void InstallSelectionCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
