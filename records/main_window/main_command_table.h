#pragma once
// The main window's commands as data: where each sits (with the object name
// of its control, the key of the window's command registry), whether it first
// passes the administrator gate and the read-only guard, the name of the
// handler that does the work (with an argument where one handler serves
// several entries), and how the window is brought up to date afterwards.
//
// RunMainCommand runs one command in this order:
//   1. the administrator gate (when the command has it): a refusal ends the
//      command without anything else;
//   2. the read-only guard (when the command has it): with a read-only
//      database the message below ends the command; otherwise a pending
//      edit of the pupil table is posted, and an error of that post is
//      ignored;
//   3. the handler;
//   4. the steps of "afterwards", in their order.
// The window's pieces are handed in as callbacks, so that the order can be
// run without a window.
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

namespace kx {

class TQVProg;

// The message of the read-only guard.
extern const char16_t* const kReadOnlyMessage;

// Where a command is reached.
enum class CommandPlace {
    Ribbon,           // a button of the ribbon pager
    RibbonRightClick, // the right mouse button released on a ribbon button
    PagerHelpButton,  // the pager's help button
    ApplicationMenu,  // "Datei"
    ContextMenu,      // mnuMarkData
    StatusBar,        // a click on a status-bar panel
};

// What runs after a command's handler.
enum class AfterStep {
    FillChoosers,         // FillChoosers(false)
    FillChoosersRebuild,  // FillChoosers(true)
    RefreshGrid,
    TableRefresh,         // the pupil table re-reads its records
    GridRepaint,
    UpdateStatus,
};

struct MainCommand {
    CommandPlace place = CommandPlace::Ribbon;
    QString page;      // ribbon page ("Start", "Zusatz", "Hilfe"); empty elsewhere
    QString group;     // toolbar, menu or status-bar panel number
    QString caption;   // the entry's caption as shown
    QString objectName;  // the control's object name in the main window
    bool adminGate = false;
    bool readOnlyGuard = false;
    QString handler;   // the work, by name (handed to CommandCallbacks::runHandler)
    QString argument;  // handed to the handler; mostly empty
    std::vector<AfterStep> afterwards;
};

// Every command, ribbon first (page by page, toolbar by toolbar), then the
// application menu, the status bar and the context menu.
const std::vector<MainCommand>& MainCommands();

// The command with this caption at this place; nullptr when there is none.
const MainCommand* FindMainCommand(CommandPlace place, const QString& caption);
// The command of the main window's control with this object name; nullptr
// when there is none.
const MainCommand* FindMainCommandByObjectName(const QString& objectName);
// The first command with this caption at a place a user clicks by caption
// (ribbon, application menu, context menu); nullptr when there is none.
const MainCommand* FindMainCommand(const QString& caption);

struct CommandCallbacks {
    // The administrator gate (TQVProg.CheckAdminPassword); false refuses.
    // Unset: the gate of the program object QVProg; without one, a command
    // with the gate is refused.
    std::function<bool()> checkAdminPassword;
    // The open database is read-only (TQVProg.ReadOnly). Unset: the state of
    // QVProg; without one, not read-only.
    std::function<bool()> readOnly;
    // Tells the user of the read-only refusal (the text is kReadOnlyMessage).
    // Unset: a message box titled with the product name.
    std::function<void(const QString& text)> showReadOnlyMessage;
    // Posts the pupil table when it is being edited (not when inserting).
    std::function<void()> postPendingEdit;
    // Runs the handler by its registry name.
    std::function<void(const QString& handler, const QString& argument)> runHandler;
    // One step of "afterwards".
    std::function<void(AfterStep step)> afterStep;
};

// The gate and the read-only state of the program object; the rest stays
// unset for the caller to fill.
CommandCallbacks ProgramCommandCallbacks(TQVProg& prog);

enum class CommandOutcome {
    Unknown,          // no such command: nothing ran
    RefusedByGate,    // the administrator gate said no
    RefusedReadOnly,  // the database is read-only
    Done,             // the handler ran
};

// Runs the command as described at the top of this file. The other callbacks
// are skipped when unset.
CommandOutcome RunMainCommand(const MainCommand& command, const CommandCallbacks& callbacks);
CommandOutcome RunMainCommand(const QString& caption, const CommandCallbacks& callbacks);
CommandOutcome RunMainCommand(CommandPlace place, const QString& caption, const CommandCallbacks& callbacks);

// ---- the work of a few commands -------------------------------------------
// The main window's handlers call these; they reach the chooser, the letter
// editor, the report designer and the desktop through the program's seams.

// "Brief/Text": with no pupil in the table, "Bitte zunächst Schüler
// auswählen."; else the letter editor on the letter templates of the forms
// folder (no template file) behind the wait window "Textverarbeitung wird
// gestartet", which is hidden when the editor returns. prog: the program
// object for the wait window and the message's title (nullptr: no wait
// window).
void RunLetterCommand(int pupilCount, const QString& formsFolder, TQVProg* prog);

// "Drucken": the print chooser with nothing preselected, then by the chosen
// caption: "Briefe und Drucksachen" runs letterCommand (the command
// "Brief/Text"); "Unfallmeldung" and "Elternbrief" open the letter editor on
// their template; any other caption goes to RunPrintListByCaption with the
// chosen preview flag; a cancelled chooser prints nothing. formsFolder ends
// with a separator.
void RunPrintCommand(const QString& formsFolder, const std::function<void()>& letterCommand);

// The three "... bearbeiten..." entries for report templates: nothing when
// the forms folder refuses writing (the refusal is told); else the template
// chooser below formsFolder + subfolder, and the report designer on the
// chosen file when it exists and ends in ".kxr" (any case).
void EditReportTemplates(const QString& formsFolder, const QString& subfolder);

// Right click on "Filter" and a click on the status bar's filter panel: the
// current-pupils filter is set again only when another filter is in force.
// True when it was set.
bool RestoreCurrentPupilsFilter(const QString& filterText, const QString& currentPupilsFilter,
                                const std::function<void(const QString&)>& setPupilFilter);

// The record editor's bounds, remembered for the program run (all 0 at
// start).
struct RememberedBounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
// Where the editor opens: centred on the screen while the remembered right
// edge is 0 or less (half the difference of the sizes, rounded towards
// zero), else at the remembered bounds.
QRect PlaceRecordEditor(const RememberedBounds& remembered, QSize editorSize, QSize screenSize);
RememberedBounds RememberBounds(const QRect& geometry);

}  // namespace kx
