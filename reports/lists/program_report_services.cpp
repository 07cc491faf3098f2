/*
 * Carries out the report calls of the rest of the program by building a dialog or window on the
 * active window for each call, running it to its end and copying the outcome into the caller's
 * variables. The two list runs and the settings preview turn a std::exception into a message box,
 * while the choosers and the designer let it pass to the caller. One shared state object holds the
 * services and what they replaced; installing puts them behind Reports(), and uninstalling hands
 * the place back.
 */
#include "reports/lists/program_report_services.h"

#include <QApplication>
#include <exception>

#include "core/helpers/version_info.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "reports/chooser/dbprint_frm.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/template_lists.h"
#include "records/school_db/dm_data.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/frm_qv_auswahldaten_db_print.h"
#include "reports/templates/frm_qv_formular_auswahl_fr.h"

namespace kx {

void ProgramReportServices::RunPrintListByCaption(const QString& caption, int preview) {
    try {
        // The kx:: is needed: the bare name would find this member first and call itself without
        // end. The cast keeps only the low byte of preview, so 256 would arrive as 0.
        kx::RunPrintListByCaption(caption, static_cast<unsigned char>(preview));
    } catch (const std::exception& e) {
        // An engine error while a list opens its query: its message, and the
        // program goes on.
        Ui().MessageBox(MessageBytesToQString(e.what()), MessageProductName(), UiIcon::Error);
    }
}

bool ProgramReportServices::TDBPrintFRM_Execute(const QString& preselectCaption, QString& chosenCaption,
                                                int& preview) {
    TDBPrintFRM dialog(QApplication::activeWindow());
    const bool chosen = dialog.Execute(preselectCaption);
    // Both values are copied on cancel too, so the caller has to go by the result before using
    // them.
    chosenCaption = dialog.ChosenCaption;
    preview = dialog.PreviewFlag;
    return chosen;
}

bool ProgramReportServices::TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& rootFolder,
                                                                          QString& chosenFile) {
    TfrmQVFormularAuswahlFR dialog(QApplication::activeWindow());
    dialog.RootFolder = rootFolder;
    const bool chosen = dialog.SelectReportTemplate(QString());
    // Cancel empties chosenFile, so no path from an earlier call stays in it.
    chosenFile = chosen ? dialog.ChosenPath : QString();
    return chosen;
}

void ProgramReportServices::TfrmPreviewFR_DesignTemplateFile(const QString& templateFile) {
    TfrmPreviewFR window(QApplication::activeWindow());
    window.DesignTemplateFile(templateFile);
}

void ProgramReportServices::PrintTextbookLendingList(const QString& klasse) {
    try {
        kx::PrintTextbookLendingList(dmData(), klasse);
    } catch (const std::exception& e) {
        Ui().MessageBox(MessageBytesToQString(e.what()), MessageProductName(), UiIcon::Error);
    }
}

// --- The settings list.

bool ProgramReportServices::TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) {
    try {
        TfrmQVAuswahldatenDBPrint window(QApplication::activeWindow());
        window.ShowQueryPreview(query);
    } catch (const std::exception& e) {
        // The window has closed the wait window; the program goes on.
        Ui().MessageBox(QStringLiteral("Die Einstellungen konnten nicht gedruckt werden.\r") +
                            MessageBytesToQString(e.what()),
                        MessageProductName(), UiIcon::Error);
    }
    // Reached after a shown preview and after an error alike, so false does not tell the two
    // apart.
    return false;
}

namespace {

struct TInstalledReportServices {
    ProgramReportServices services;
    ReportServices* previous = nullptr;
    bool installed = false;
};

// A local static is built on first use and lives until the program ends, so the address given to
// SetReportServices stays valid.
TInstalledReportServices& InstalledReportServices() {
    static TInstalledReportServices installed;
    return installed;
}

}  // namespace

void InstallProgramReportServices() {
    TInstalledReportServices& state = InstalledReportServices();
    // A second install would store these services as their own predecessor, and the real one could
    // not be restored.
    if (state.installed) return;
    state.previous = SetReportServices(&state.services);
    state.installed = true;
}

void UninstallProgramReportServices() {
    TInstalledReportServices& state = InstalledReportServices();
    if (!state.installed) return;
    // Services set by someone else in the meantime stay in place; only our own are replaced by the
    // predecessor.
    if (&Reports() == &state.services) SetReportServices(state.previous);
    state.previous = nullptr;
    state.installed = false;
}

}  // namespace kx
