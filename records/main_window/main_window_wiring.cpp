/*
 * Connects the entries of the command table to the main window and its data module.
 * WireMainCommands registers a closure under each object name that is still free; when triggered,
 * it fills the callbacks from the current program object and passes them to RunMainCommand.
 * RunHandler turns a handler name into work: a handler from the shared map first, then the
 * built-in branches, then a notice that the function is not available.
 */
#include "records/main_window/main_window_wiring.h"

#include <QTabWidget>
#include <QTableView>
#include <map>
#include <utility>

#include "core/settings/schuldaten_form.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/main_window.h"
#include "records/school_year/frm_daten_loeschen.h"
#include "records/school_year/frm_vs_versetzung.h"

namespace kx {

namespace {

// The map is a function-local static, created on first use, so handlers can be registered even
// while other static objects are being initialised.
std::map<QString, MainHandler>& Handlers() {
    static std::map<QString, MainHandler> handlers;
    return handlers;
}

QString FormsFolderWithSeparator() {
    if (QVProg == nullptr) return {};
    QString folder = QVProg->GetFormsFolder();
    // An empty folder stays empty; adding the slash would turn it into the root directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

void RunHandler(TfrmMain& window, TdmData& dm, const QString& caption, const QString& handler,
                const QString& argument) {
    // Registered handlers come first and so can replace a built-in branch. An empty function
    // counts as not registered and falls through.
    if (auto it = Handlers().find(handler); it != Handlers().end() && it->second) {
        it->second(window, dm, argument);
    } else if (handler == u"SelectSchool") {
        dm.SelectSchoolDatabase();
    } else if (handler == u"EditSchoolData") {
        ShowSchuldatenDialog(&window);
    } else if (handler == u"DatabaseAdmin") {
        dm.RunDatabaseAdmin();
    } else if (handler == u"SearchPupil") {
        dm.SearchSchueler();
    } else if (handler == u"ResetFilter" || handler == u"SetCurrentPupilsFilter") {
        RestoreCurrentPupilsFilter(dm.FilterText, QVDBStatus.CurrentPupilsFilter(),
                                   [&dm](const QString& filter) { dm.SetPupilFilter(filter); });
    } else if (handler == u"SetPupilFilter") {
        dm.SetPupilFilter(argument);
    } else if (handler == u"EditLetter") {
        // With no database open the count is 0, which makes RunLetterCommand show its message
        // instead of starting the editor.
        RunLetterCommand(QVDBStatus.DatabaseOpen ? dm.tbDaten.RecordCount() : 0, FormsFolderWithSeparator(), QVProg);
    } else if (handler == u"Print") {
        // The count is taken inside the lambda, when the letters are chosen, not when the print
        // chooser opens.
        RunPrintCommand(FormsFolderWithSeparator(), [&dm] {
            RunLetterCommand(QVDBStatus.DatabaseOpen ? dm.tbDaten.RecordCount() : 0, FormsFolderWithSeparator(),
                             QVProg);
        });
    } else if (handler == u"EditReportTemplates") {
        EditReportTemplates(FormsFolderWithSeparator(), argument);
    } else if (handler == u"OpenFormsFolder") {
        OpenFormsFolder(FormsFolderWithSeparator());
    } else if (handler == u"Promotion") {
        TfrmVSVersetzung form(dm, &window);
        form.Execute();
    } else if (handler == u"DeleteOldData") {
        TfrmDatenLoeschen form(dm, &window);
        form.Execute();
    } else if (handler == u"OpenHelpPage" && QVProg != nullptr) {
        // Without a program object the condition fails, and the name runs on to the last branch.
        OpenHelpPage(*QVProg, argument);
    } else if (handler == u"ShowHelpPage" && QVProg != nullptr) {
        // The pager's help button: the page "Hilfe", then the program info.
        if (auto* pager = window.findChild<QTabWidget*>(QStringLiteral("AdvToolBarPager"))) {
            for (int i = 0; i < pager->count(); ++i)
                if (pager->tabText(i) == u"Hilfe") pager->setCurrentIndex(i);
        }
        QVProg->ShowProgramInfo(QVProg->ProductName);
    } else if (handler == u"ShowProgramInfo" && QVProg != nullptr) {
        QVProg->ShowProgramInfo(QVProg->ProductName);
    } else if (handler == u"CreateDesktopShortcut" && QVProg != nullptr) {
        QVProg->CreateDesktopShortcut();
    } else {
        // Caption blanks are trimmed for the notice, so "Öffnen  " appears as "Öffnen"; a blank
        // caption is replaced by the handler name.
        RecordSeamCall(handler, {argument});
        ShowNotYetAvailable(caption.trimmed().isEmpty() ? handler : caption.trimmed());
    }
}

}  // namespace

// A second registration under the same name replaces the first.
void RegisterMainHandler(const QString& handler, MainHandler work) { Handlers()[handler] = std::move(work); }

// Afterwards the built-in branches of RunHandler apply again.
void ClearMainHandlers() { Handlers().clear(); }

void WireMainCommands(TfrmMain& window, TdmData& dm) {
    for (const MainCommand& command : MainCommands()) {
        // Names registered earlier keep their work, so special handling must be registered before
        // this call.
        if (command.objectName.isEmpty() || window.Commands().IsRegistered(command.objectName)) continue;
        // command refers to an entry of the static table and stays valid after the loop; window
        // and dm must outlive the registered closures.
        window.Commands().Register(command.objectName, [&window, &dm, &command] {
            // Built anew for each run, so a program object created or replaced after wiring is
            // used.
            CommandCallbacks callbacks = QVProg != nullptr ? ProgramCommandCallbacks(*QVProg) : CommandCallbacks{};
            callbacks.postPendingEdit = [&dm] {
                // The state test keeps a newly inserted record from being posted half filled.
                if (dm.tbDaten.Active() && dm.tbDaten.State() == kxplatform::TDataSetState::dsEdit) dm.tbDaten.Post();
            };
            callbacks.runHandler = [&window, &dm, &command](const QString& handler, const QString& argument) {
                RunHandler(window, dm, command.caption, handler, argument);
            };
            callbacks.afterStep = [&window, &dm](AfterStep step) {
                // A new AfterStep needs a case here, or it silently does nothing.
                switch (step) {
                    case AfterStep::FillChoosers: window.FillChoosers(false); break;
                    case AfterStep::FillChoosersRebuild: window.FillChoosers(true); break;
                    case AfterStep::RefreshGrid: window.RefreshGrid(); break;
                    case AfterStep::TableRefresh:
                        if (dm.tbDaten.Active()) dm.tbDaten.Refresh();
                        break;
                    case AfterStep::GridRepaint:
                        // A table view paints its cells on the viewport, so the update goes there;
                        // it schedules a repaint and reads no records.
                        if (window.Grid() != nullptr) window.Grid()->viewport()->update();
                        break;
                    case AfterStep::UpdateStatus: window.UpdateStatus(); break;
                }
            };
            RunMainCommand(command, callbacks);
        });
    }
}

}  // namespace kx
