/*
 * Runs the pupil file's reports and supplies the windows and main-window commands around it. A
 * report fills the data module's shared query, shows it in the template preview and closes the
 * query again. The install functions put lambdas into the hook table the pupil file calls, and
 * register two commands that reach the windows through the letters' services. The hooks keep no
 * window: each call makes one, prepares it and hands its ownership to the caller.
 */
#include "documents/pupil_file/pupil_file_reports.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>

#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/seams/main_commands.h"
#include "documents/pupil_file/akte_notizen.h"
#include "documents/pupil_file/frm_akte_notizen.h"
#include "documents/pupil_file/frm_dokumentenverwaltung.h"
#include "documents/pupil_file/pupil_file.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/template_lists.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/template_values.h"

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function at global scope. The
// static local makes the registration run on the first call only.
static void InitPupilFileTemplates() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(pupil_file_templates);
        return true;
    }();
    (void)registered;
}

namespace kx {

void ShowPupilFileReport(TdmData& dm, const QStringList& statement, const QString& templateFile,
                         const QString& resourceName, const QString& title) {
    InitPupilFileTemplates();
    ReportSelection().Titel = title;
    if (!OpenTemplateRows(dm, statement, QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."))) return;
    // Closes the shared query on every way out from here on, an exception from the preview
    // included. It is declared before the preview, so the preview is destroyed first and never
    // outlives its open rows. The catch is needed because an exception leaving a destructor would
    // end the program.
    struct CloseAfter {
        TdmData& dm;
        ~CloseAfter() {
            try {
                dm.Qy.Close();
            } catch (const std::exception&) {
            }
        }
    } closeAfter{dm};
    // A template of the forms folder first, else the built-in one.
    QString path = QDir(dm.Prog().GetFormsFolder()).filePath(templateFile);
    // With the path emptied, only resourceName still names a template.
    if (!QFileInfo(path).isFile()) path.clear();
    TfrmPreviewFR preview(QApplication::activeWindow());
    preview.ShowTemplatePreview(QStringLiteral("Formular "), path, &dm.Qy, resourceName);
}

bool AskPupilFileAction(const QString& productName, const QString& instruction, const QString& content,
                        const QString& action, int icon) {
    TaskDialogSpec spec;
    spec.title = productName;
    spec.instruction = instruction;
    spec.content = content;
    spec.icon = static_cast<UiIcon>(icon);
    spec.buttons = {{100, action, {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    // Only the action's button gives 100; any other result counts as a refusal.
    return Ui().TaskDialog(spec) == 100;
}

void PrintSingleNote(TdmData& dm, int entryId) {
    ShowPupilFileReport(dm, SingleNoteReportStatement(entryId), QString::fromUtf16(kNoteTemplateFile),
                        QString::fromUtf16(kNoteTemplateResource),
                        QStringLiteral("Akteneintrag-Nr. ") + QString::number(entryId));
}

void InstallPupilFileWindows() {
    PupilFileWindows& windows = ThePupilFileWindows();
    windows.MakeNotesWindow = [](TQVAkte& file, int /*pupilId*/, bool singlePupil) -> std::unique_ptr<QDialog> {
        auto window = std::make_unique<TfrmAkteNotizen>(file, singlePupil, QApplication::activeWindow());
        window->Prepare();
        return window;
    };
    windows.MakeDocumentManager = [](TQVAkte& file) -> std::unique_ptr<QDialog> {
        auto window = std::make_unique<TfrmDokumentenverwaltung>(file, QApplication::activeWindow());
        window->Prepare();
        return window;
    };
    windows.PrintNote = [](TQVAkte& file, int entryId) { PrintSingleNote(file.DataModule(), entryId); };
}

void UninstallPupilFileWindows() { ThePupilFileWindows() = PupilFileWindows(); }

void InstallPupilFileCommands(TMainCommands& commands, TdmData& dm) {
    // The command keeps a reference to the data module, which must therefore outlive the
    // registration.
    commands.Register(QStringLiteral("btNotiz"), [&dm] {
        int pupilId = -1;
        try {
            if (dm.tbDaten.Active() && !dm.tbDaten.IsEmpty()) pupilId = dm.tbDaten.FieldByName("ID").AsInteger();
        } catch (const std::exception&) {
        }
        // Still -1 when the table is closed or empty or reading the ID threw: the command then
        // does nothing.
        if (pupilId < 0) return;
        Letters().TQVAkte_ShowNotesWindow(pupilId, false);
    });
    commands.Register(QStringLiteral("btAkten"), [] { Letters().TQVAkte_ShowDocumentManager(); });
}

}  // namespace kx
