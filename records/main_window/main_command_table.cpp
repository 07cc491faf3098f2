/*
 * Builds the fixed list of main window commands once, answers lookups in it, and runs a command
 * through its checks, its work and its follow-up steps. BuildTable turns literal rows into
 * MainCommand objects; the lookups return pointers into that one table, which stays in place until
 * the program ends. The caption overloads of RunMainCommand find an entry and hand it to the
 * overload that does the checking, and InstallCommandPolicy puts the same path behind a command
 * registry, keyed by object name. The remaining functions do the work of single commands or
 * compute the record editor's bounds, and keep no state here.
 */
#include "records/main_window/main_command_table.h"

#include <QFileInfo>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/seams/main_commands.h"
#include "core/seams/report_services.h"
#include "platform/ui/user_interface.h"

namespace kx {

// The extern declaration in the header gives this constant external linkage. A const pointer at
// namespace scope is otherwise local to its source file, and other files using the name would not
// link.
const char16_t* const kReadOnlyMessage =
    u"Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich.";

namespace {

using S = AfterStep;

// Rows are filled by position, so adding or moving a field here shifts the values in every row of
// the table. The text pointers refer to string literals; a Row owns nothing but its vector of
// steps.
struct Row {
    CommandPlace place;
    const char16_t* page;
    const char16_t* group;
    const char16_t* caption;
    const char16_t* objectName;
    bool gate;
    bool guard;
    std::vector<AfterStep> afterwards;
};

// gate and guard are neighbouring bools, so a swapped pair would still compile; these names make
// each row readable. The rows with kGuard also carry kGate, so for them the password is asked
// before the read-only state is looked at.
constexpr bool kGate = true;
constexpr bool kNoGate = false;
constexpr bool kGuard = true;
constexpr bool kNoGuard = false;

// The order of the rows matters, because the lookups return the first match. "Beenden" stands
// twice in the application menu: a caption search gives mnuBeenden, and btBeenden is reached only
// by its object name.
std::vector<MainCommand> BuildTable() {
    using P = CommandPlace;
    // Captions are compared exactly, blanks included: "Öffnen  " ends in two spaces, and a search
    // for "Öffnen" misses it. The steps in the last column run as written; where UpdateStatus
    // occurs it comes last, after the choosers, table and grid have been brought up to date.
    const std::vector<Row> rows = {
        // ---- page "Start" ----
        {P::Ribbon, u"Start", u"Schüler", u"Schüler", u"btSchueler", kNoGate, kNoGuard,
         {S::FillChoosers, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Schüler", u"Notiz", u"btNotiz", kNoGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Schüler", u"Brief/Text", u"btBriefText", kNoGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Drucken", u"Drucken", u"btDrucken", kNoGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Schule", u"Öffnen  ", u"btOeffnen", kNoGate, kNoGuard,
         {S::FillChoosersRebuild, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Schule", u"Schuldaten", u"btSchuldaten", kGate, kNoGuard,
         {S::FillChoosersRebuild, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Auswahl", u"Suchen", u"btSuchen", kNoGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Auswahl", u"Filter", u"btFilter", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::RibbonRightClick, u"Start", u"Auswahl", u"Filter", u"btFilterRechts", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Auswahl", u"Markieren", u"btMarkieren", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Übersichten", u"Akten", u"btAkten", kNoGate, kNoGuard,
         {S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Übersichten", u"Statistik", u"btStatistik", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Start", u"Übersichten", u"Fehlzeiten", u"btFehlzeiten", kNoGate, kNoGuard,
         {S::UpdateStatus}},
        // ---- page "Zusatz" ----
        {P::Ribbon, u"Zusatz", u"Datenaustausch", u"Export", u"btExport", kGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Datenaustausch", u"Import", u"btImport", kGate, kNoGuard,
         {S::FillChoosersRebuild, S::RefreshGrid, S::TableRefresh, S::GridRepaint, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Datenaustausch", u"Zensaro 4", u"btImportZeugnis", kGate, kGuard,
         {S::FillChoosersRebuild, S::RefreshGrid, S::TableRefresh, S::GridRepaint, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Programm", u"Datensicherung", u"btDatensicherung", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Briefkopf bearbeiten...", u"mnuBriefkopf", kNoGate, kNoGuard,
         {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Briefe und Drucksachen bearbeiten...", u"mnuBriefe", kNoGate, kNoGuard, {}},
        // The school's text modules, also kept from the letter editor; each
        // change in the window passes the administrator gate itself.
        {P::Ribbon, u"Zusatz", u"Formulare", u"Textbausteinsammlung bearbeiten...", u"mnuTextbausteine", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Schülerformulare bearbeiten...", u"mnuSchuelerformulare", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Zeugnisformulare und Zensurenlisten bearbeiten...", u"mnuZeugnisformulare", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Schülerlisten bearbeiten...", u"mnuSchuelerlisten", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"QVS Formularservice", u"mnuFormularservice", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Formulare", u"Formularordner öffnen", u"mnuFormularordner", kGate, kNoGuard, {}},
        {P::Ribbon, u"Zusatz", u"Schüler", u"Zeugnis", u"btZeugnis", kNoGate, kNoGuard,
         {S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Schüler", u"Lernmittel", u"btLernmittel", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Schüler", u"Empfehlung", u"btEmpfehlung", kNoGate, kNoGuard,
         {S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Daten bearbeiten", u"Löschen", u"btLoeschen", kNoGate, kNoGuard,
         {S::TableRefresh, S::FillChoosersRebuild, S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Daten bearbeiten", u"Ändern", u"btAendern", kGate, kGuard,
         {S::FillChoosersRebuild, S::RefreshGrid}},
        {P::Ribbon, u"Zusatz", u"Daten bearbeiten", u"Versetzung", u"btVersetzung", kNoGate, kNoGuard,
         {S::FillChoosersRebuild, S::RefreshGrid, S::UpdateStatus}},
        {P::Ribbon, u"Zusatz", u"Daten bearbeiten", u"Fächer", u"btFaecher", kGate, kGuard,
         {S::FillChoosersRebuild, S::RefreshGrid}},
        // ---- page "Hilfe" ----
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"Info", u"btInfo", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"Fernwartung", u"btFernwartung", kNoGate, kNoGuard,
         {}},
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"Quivel Software Internetseite", u"mnuHomepage", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"Quivel Software Hilfe-Seite", u"mnuHilfeSeite", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"QVS Kladdix Anleitung herunterladen", u"mnuAnleitung", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Hilfe", u"Hilfen zum Programm", u"Zusätzliche Formulare", u"mnuZusatzformulare", kNoGate, kNoGuard, {}},
        {P::Ribbon, u"Hilfe", u"Installation", u"Updates", u"btUpdates", kGate, kNoGuard, {S::UpdateStatus}},
        {P::Ribbon, u"Hilfe", u"Installation", u"Desktopsymbol", u"btDesktopsymbol", kNoGate, kNoGuard,
         {}},
        {P::PagerHelpButton, u"", u"", u"", u"btPagerHilfe", kNoGate, kNoGuard, {}},
        // ---- application menu "Datei" ----
        {P::ApplicationMenu, u"", u"Datei", u"Schule öffnen", u"mnuSchuleOeffnen", kNoGate, kNoGuard,
         {S::FillChoosersRebuild, S::UpdateStatus}},
        {P::ApplicationMenu, u"", u"Datei", u"Datensicherung", u"mnuDatensicherung", kNoGate, kNoGuard,
         {S::RefreshGrid, S::UpdateStatus}},
        {P::ApplicationMenu, u"", u"Datei", u"Beenden", u"mnuBeenden", kNoGate, kNoGuard, {}},
        {P::ApplicationMenu, u"", u"Datei", u"Beenden", u"btBeenden", kNoGate, kNoGuard, {}},
        // ---- status bar ----
        {P::StatusBar, u"", u"2", u"Filter", u"StatusPanel2", kNoGate, kNoGuard,
         {S::GridRepaint, S::UpdateStatus}},
        {P::StatusBar, u"", u"3", u"sortiert nach", u"StatusPanel3", kNoGate, kNoGuard, {}},
        // ---- context menu mnuMarkData ----
        {P::ContextMenu, u"", u"mnuMarkData", u"Einzelmarkierung [M] setzen/entfernen", u"mnuEinzelmarkierung", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Gesamte Liste markieren", u"mnuGesamteListe", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Alle Markierungen [M] entfernen", u"mnuMarkierungenEntfernen", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"nur markierte [M] Schüler anzeigen", u"mnuNurMarkierte", kNoGate, kNoGuard, {S::RefreshGrid, S::UpdateStatus}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Datenfilter entfernen", u"mnuDatenfilterEntfernen", kNoGate, kNoGuard, {S::RefreshGrid, S::UpdateStatus}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Markierte [M] Klasse ändern...", u"mnuMarkierteKlasse", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Markierte [M] Daten ändern...", u"mnuMarkierteDaten", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Markierte [M] Abgang...", u"mnuMarkierteAbgang", kNoGate, kNoGuard,
         {}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Datenprüfung...", u"mnuDatenpruefung", kGate, kGuard,
         {S::FillChoosersRebuild, S::RefreshGrid}},
        {P::ContextMenu, u"", u"mnuMarkData", u"Anzeige aktualisieren", u"mnuAnzeigeAktualisieren", kNoGate, kNoGuard,
         {S::TableRefresh, S::RefreshGrid, S::UpdateStatus}},
        // "Schüler sortiert nach" >; the class entry shows the school's
        // class word (TQVSchule.Gruppenbezeichnung) but keeps this caption here.
        {P::ContextMenu, u"", u"Schüler sortiert nach", u"Schüler-Nr.", u"mnuSortSNR", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"Schüler sortiert nach", u"Name", u"mnuSortName", kNoGate, kNoGuard, {}},
        {P::ContextMenu, u"", u"Schüler sortiert nach", u"Geschlecht", u"mnuSortGeschlecht", kNoGate, kNoGuard,
         {}},
        {P::ContextMenu, u"", u"Schüler sortiert nach", u"Klasse", u"mnuSortKlasse", kNoGate, kNoGuard, {}},
    };
    std::vector<MainCommand> table;
    table.reserve(rows.size());
    for (const Row& r : rows) {
        MainCommand c;
        c.place = r.place;
        c.page = QString::fromUtf16(r.page);
        c.group = QString::fromUtf16(r.group);
        c.caption = QString::fromUtf16(r.caption);
        c.objectName = QString::fromUtf16(r.objectName);
        c.adminGate = r.gate;
        c.readOnlyGuard = r.guard;
        // The rows are const, so the steps are copied here, not moved; the rows themselves are
        // gone when the function returns.
        c.afterwards = r.afterwards;
        table.push_back(std::move(c));
    }
    return table;
}

// Tells whether an entry may be found by caption alone. Right clicks, the pager's help button and
// status bar panels are left out: "sortiert nach", for example, is found only when its place is
// given too.
bool ByCaption(CommandPlace place) {
    return place == CommandPlace::Ribbon || place == CommandPlace::ApplicationMenu ||
           place == CommandPlace::ContextMenu;
}

}  // namespace

// The table is built on the first call, and the language makes that initialisation thread-safe. It
// is handed out as const and never changed afterwards, so callers may keep references and pointers
// to its entries.
const std::vector<MainCommand>& MainCommands() {
    static const std::vector<MainCommand> table = BuildTable();
    return table;
}

// Needed where one caption occurs at several places: "Filter" with Ribbon gives btFilter, with
// RibbonRightClick btFilterRechts, and with StatusBar StatusPanel2.
const MainCommand* FindMainCommand(CommandPlace place, const QString& caption) {
    for (const MainCommand& c : MainCommands())
        if (c.place == place && c.caption == caption) return &c;
    return nullptr;
}

// Object names are unique in the table, so this lookup is unambiguous where captions are not. A
// new row needs a name of its own, or the later of the two could not be reached here.
const MainCommand* FindMainCommandByObjectName(const QString& objectName) {
    for (const MainCommand& c : MainCommands())
        if (c.objectName == objectName) return &c;
    return nullptr;
}

// With a caption present at two places the earlier row wins: "Datensicherung" gives
// btDatensicherung from the ribbon, not mnuDatensicherung from the application menu.
const MainCommand* FindMainCommand(const QString& caption) {
    for (const MainCommand& c : MainCommands())
        if (ByCaption(c.place) && c.caption == caption) return &c;
    return nullptr;
}

// Both lambdas hold a reference to prog, so prog must outlive the callbacks and their copies.
// ReadOnly is read at each call; a database opened later is therefore judged by its own state.
CommandCallbacks ProgramCommandCallbacks(TQVProg& prog) {
    CommandCallbacks callbacks;
    callbacks.checkAdminPassword = [&prog] { return prog.CheckAdminPassword(); };
    callbacks.readOnly = [&prog] { return prog.ReadOnly; };
    return callbacks;
}

// An exception from the work leaves this function, and the follow-up steps are then skipped. The
// work returns nothing, so a dialog cancelled inside it still leads to those steps and to Done.
CommandOutcome RunMainCommand(const MainCommand& command, const CommandCallbacks& callbacks,
                              const std::function<void()>& work) {
    if (command.adminGate) {
        // A callback takes precedence over the program object. With neither there is nobody to ask
        // for the password, and the command is refused rather than let through.
        const bool passed = callbacks.checkAdminPassword ? callbacks.checkAdminPassword()
                            : QVProg != nullptr         ? QVProg->CheckAdminPassword()
                                                        : false;
        // Leaving here, before the guard, means that a refused user sees no read-only message and
        // no pending edit is posted.
        if (!passed) return CommandOutcome::RefusedByGate;
    }
    if (command.readOnlyGuard) {
        // && binds tighter than the conditional operator, so the whole right-hand part is the
        // fallback: without a callback and without QVProg the database counts as writable.
        const bool readOnly = callbacks.readOnly ? callbacks.readOnly() : QVProg != nullptr && QVProg->ReadOnly;
        if (readOnly) {
            const QString text = QString::fromUtf16(kReadOnlyMessage);
            if (callbacks.showReadOnlyMessage) {
                callbacks.showReadOnlyMessage(text);
            } else {
                // Without a program object the window title comes from the build's version
                // information, so the message can appear before QVProg exists.
                Ui().MessageBox(text, QVProg != nullptr ? QVProg->ProductName : BuildVersionInfo().ProductName,
                                UiIcon::Warning);
            }
            return CommandOutcome::RefusedReadOnly;
        }
        // This sits inside the guard's branch: a command without the guard starts its work with a
        // pending edit still open. Posting first lets guarded work, which changes many records,
        // find the current entry already stored.
        if (callbacks.postPendingEdit) {
            try {
                callbacks.postPendingEdit();
            } catch (...) {
                // A record that cannot be posted now stays in edit; the
                // command goes on regardless.
            }
        }
    }
    if (work) work();
    // The steps get no result of the work and run one after the other; an exception in one of them
    // ends the rest.
    if (callbacks.afterStep)
        for (const AfterStep step : command.afterwards) callbacks.afterStep(step);
    return CommandOutcome::Done;
}

// The caption alone decides, by the rules of FindMainCommand. An unknown caption gives Unknown
// before gate, guard or work are touched.
CommandOutcome RunMainCommand(const QString& caption, const CommandCallbacks& callbacks,
                              const std::function<void()>& work) {
    const MainCommand* command = FindMainCommand(caption);
    return command != nullptr ? RunMainCommand(*command, callbacks, work) : CommandOutcome::Unknown;
}

// Use this overload for entries the caption search leaves out, such as the right click on
// "Filter".
CommandOutcome RunMainCommand(CommandPlace place, const QString& caption, const CommandCallbacks& callbacks,
                              const std::function<void()>& work) {
    const MainCommand* command = FindMainCommand(place, caption);
    return command != nullptr ? RunMainCommand(*command, callbacks, work) : CommandOutcome::Unknown;
}

// The callbacks are moved into the policy and live as long as it does, so whatever they refer to
// must live that long too.
void InstallCommandPolicy(TMainCommands& commands, CommandCallbacks callbacks) {
    // The policy receives the registered work and decides whether it runs. An object name missing
    // from the table has no gate or guard to apply, so its work runs directly; a misspelt name in
    // a row would therefore drop the checks of that command. The outcome is not passed on.
    commands.SetPolicy([callbacks = std::move(callbacks)](const QString& objectName, const TMainCommands::Handler& work) {
        if (const MainCommand* command = FindMainCommandByObjectName(objectName))
            RunMainCommand(*command, callbacks, work);
        else if (work)
            work();
    });
    // An object name missing from the table gives a null QString, which callers can tell from a
    // caption by isEmpty.
    commands.SetCaptionLookup([](const QString& objectName) {
        const MainCommand* command = FindMainCommandByObjectName(objectName);
        return command != nullptr ? command->caption : QString();
    });
}

// ---- the work of a few commands -------------------------------------------

void RunLetterCommand(int pupilCount, const QString& formsFolder, TQVProg* prog) {
    // The check comes before the wait window, so the message is not shown behind it.
    if (pupilCount <= 0) {
        Ui().MessageBox(QStringLiteral("Bitte zunächst Schüler auswählen."),
                        prog != nullptr ? prog->ProductName : BuildVersionInfo().ProductName);
        return;
    }
    if (prog != nullptr) prog->ShowWaitInfo(QStringLiteral("Textverarbeitung wird gestartet"));
    // The destructor hides the wait window on every way out, also when the editor throws. The
    // object is created after ShowWaitInfo, so hiding follows showing; a null prog makes both do
    // nothing.
    struct HideWait {
        TQVProg* prog;
        ~HideWait() {
            if (prog != nullptr) prog->HideWaitInfo();
        }
    } hideWait{prog};
    Letters().TfrmWPDBText_EditFromTemplate(WithTrailingBackslash(formsFolder) + QStringLiteral("Briefe und Drucksachen/"),
                                            QString(), 0);
}

// The chooser's answer is a caption, and the branches compare it exactly, so a renamed chooser
// entry would fall through to the print lists.
void RunPrintCommand(const QString& formsFolder, const std::function<void()>& letterCommand) {
    QString caption;
    int preview = 0;
    // Clearing the caption on a refusal discards anything the chooser may have written before it
    // was cancelled; the one test below then covers both cancelling and an empty choice.
    if (!Reports().TDBPrintFRM_Execute(QString(), caption, preview)) caption.clear();
    if (caption.isEmpty()) return;
    const QString letters = WithTrailingBackslash(formsFolder) + QStringLiteral("Briefe und Drucksachen/");
    if (caption == QLatin1String("Briefe und Drucksachen")) {
        // The caller supplies this work, because the pupil count it needs is not known here. When
        // unset, the choice does nothing.
        if (letterCommand) letterCommand();
    } else if (caption == QLatin1String("Unfallmeldung")) {
        Letters().TfrmWPDBText_EditFromTemplate(letters, letters + QStringLiteral("Unfallmeldung/Unfallanzeige Schüler.xqv"),
                                                0);
    } else if (caption == QLatin1String("Elternbrief")) {
        Letters().TfrmWPDBText_EditFromTemplate(letters, letters + QStringLiteral("Briefe/Elternbrief.xqv"), 0);
    } else {
        // Only this branch uses the preview value; the letter branches open the editor whatever
        // was chosen there.
        Reports().RunPrintListByCaption(caption, preview);
    }
}

// Write access is tested on the forms folder itself, before the chooser opens, so nobody picks a
// template that could not be saved.
void EditReportTemplates(const QString& formsFolder, const QString& subfolder) {
    if (!CanWriteToFolder(formsFolder, true)) return;
    QString chosen;
    if (!Reports().TfrmQVFormularAuswahlFR_SelectReportTemplate(WithTrailingBackslash(formsFolder) + subfolder, chosen))
        chosen.clear();
    if (chosen.isEmpty()) return;
    // The native form of the path serves only the test; the designer gets the path as chosen.
    // isFile is false for folders and missing files, and suffix takes what follows the last dot,
    // so "Liste.alt.KXR" passes.
    const QFileInfo file(NativePath(chosen));
    if (file.isFile() && file.suffix().toLower() == QLatin1String("kxr"))
        Reports().TfrmPreviewFR_DesignTemplateFile(chosen);
}

// The filters are compared as text: two spellings of the same condition count as different and the
// filter is set again. True is returned for a difference even when setPupilFilter is unset.
bool RestoreCurrentPupilsFilter(const QString& filterText, const QString& currentPupilsFilter,
                                const std::function<void(const QString&)>& setPupilFilter) {
    if (filterText == currentPupilsFilter) return false;
    if (setPupilFilter) setPupilFilter(currentPupilsFilter);
    return true;
}

QRect PlaceRecordEditor(const RememberedBounds& remembered, QSize editorSize, QSize screenSize) {
    // Only the right edge tells whether bounds were remembered. A window that lay wholly left of
    // the screen's origin has a right edge of 0 or less and is centred again. Centring 800 x 600
    // on 1920 x 1080 gives left 560 and top 240.
    if (remembered.right <= 0) {
        // Integer division rounds towards zero, also for an editor larger
        // than the screen.
        return QRect((screenSize.width() - editorSize.width()) / 2, (screenSize.height() - editorSize.height()) / 2,
                     editorSize.width(), editorSize.height());
    }
    // The remembered size replaces editorSize here. QRect takes width and height, hence the
    // differences: left 100 and right 900 give a width of 800.
    return QRect(remembered.left, remembered.top, remembered.right - remembered.left,
                 remembered.bottom - remembered.top);
}

// Right and bottom are stored as left plus width and top plus height, because QRect::right() is
// one less for historical reasons. With left 100 and width 800 this stores 900, and
// PlaceRecordEditor gets 800 back; right() would give 899 and shrink the window by one pixel on
// each round.
RememberedBounds RememberBounds(const QRect& geometry) {
    return {geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height()};
}

}  // namespace kx
