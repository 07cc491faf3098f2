/*
 * Connects the form dialogs to the places in the program that call them. InstallFormTools fills
 * the shared FormTools() table with lambdas that open each tool for a given owner and editor, and
 * UninstallFormTools empties the table again. EditLetterTemplates, run by the mnuBriefe command,
 * lets the user pick a template below the forms folder and hands it to the form editor; both steps
 * go through Letters().
 */
#include "documents/letters/form_tools_install.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/seams/main_commands.h"
#include "documents/letters/form_tool_window.h"
#include "documents/letters/frm_qvwp_formular_edit.h"
#include "documents/letters/frm_qvwp_rtf_variable_set.h"
#include "documents/letters/frm_qvwpt_absatzkontrolle.h"
#include "documents/letters/frm_qvwpt_hyperlink.h"
#include "documents/letters/frm_qvwpt_notentabelle_insert.h"
#include "documents/letters/frm_qvwpt_tabelle_ankreuzfelder.h"
#include "documents/letters/frm_qvwpt_tabelleneigenschaften.h"
#include "documents/letters/frm_qvwpt_watermark.h"
#include "documents/letters/frm_wp_ankreuzfeld.h"
#include "documents/letters/frm_wp_datenfeld.h"
#include "documents/letters/frm_wp_formularfeld.h"
#include "documents/letters/frm_wp_text_formularsammlung.h"
#include "documents/letters/letter_editor_tools.h"

namespace kx {

void InstallFormTools() {
    LetterEditorTools& t = FormTools();
    t.ShowDataFieldDialog = [](QWidget* owner, TWPEditor* editor) {
        FormToolWindow::ShowFor<TfrmWPDatenfeld>(owner, editor);
    };
    t.ShowTickFieldDialog = [](QWidget* owner, TWPEditor* editor) {
        FormToolWindow::ShowFor<TfrmWPAnkreuzfeld>(owner, editor);
    };
    t.ShowFormFieldDialog = [](QWidget* owner, TWPEditor* editor) {
        FormToolWindow::ShowFor<TfrmWPFormularfeld>(owner, editor);
    };
    t.InsertGradeTable = [](QWidget* owner, TWPEditor* editor) { InsertGradeTable(owner, editor); };
    t.InsertTickFieldTable = [](QWidget* owner, TWPEditor* editor) { InsertTickFieldTable(owner, editor); };
    t.EditTableProperties = [](QWidget* owner, TWPEditor* editor) { EditTableProperties(owner, editor); };
    t.EditDocumentVariable = [](QWidget* owner, TWPEditor* editor) { EditDocumentVariable(owner, editor); };
    t.InsertChoiceText = [](QWidget* owner, TWPEditor* editor) { InsertChoiceTextDialog(owner, editor); };
    t.EditParagraphControl = [](QWidget* owner, TWPEditor* editor) { EditParagraphControl(owner, editor); };
    // Path and current folder are read when the tool is called, not when it is installed, so a
    // later change of either counts. A null owner gives an empty path.
    t.EditFormBackground = [](QWidget* owner, TWPEditor* editor) {
        EditFormBackground(owner, editor, owner ? owner->windowFilePath() : QString(), QDir::currentPath());
    };
}

// Assigning a default-built table drops all entries at once, so an entry added to the struct later
// needs no line here.
void UninstallFormTools() { FormTools() = LetterEditorTools(); }

bool RunTemplateCollection(QWidget* parent, const QString& rootFolder, const QString& fileType, bool hideOwnLetterhead,
                           QString& chosenPath) {
    TfrmWPTextFormularsammlung form(parent);
    form.RootFolder = rootFolder;
    form.Extension = fileType;
    // Has to be set before SelectLetterTemplate, which runs the dialog.
    form.cbFormularkopf()->setVisible(!hideOwnLetterhead);
    const bool ok = form.SelectLetterTemplate();
    chosenPath = ok ? form.SelectedPath : QString();
    return ok;
}

void RunFormEditor(QWidget* parent, const QString& templateFile, const QString& initialFolder) {
    TfrmQVWPFormularEdit form(parent);
    form.EditTemplateFile(templateFile, initialFolder);
}

void EditLetterTemplates(QWidget* /*window*/) {
    if (QVProg == nullptr) return;
    QString root = QVProg->GetFormsFolder();
    // "C:/Forms" and "C:/Forms/" both end as "C:/Forms/Briefe und Drucksachen/". An empty folder
    // gets no slash, so the root does not turn into "/Briefe und Drucksachen/".
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    root += QStringLiteral("Briefe und Drucksachen/");
    QString chosen;
    if (!Letters().TfrmWPTextFormularsammlung_SelectLetterTemplate(root, QStringLiteral("xqv"), true, chosen)) return;
    // NativePath serves this check only; the editor gets the path as chosen.
    if (chosen.isEmpty() || !QFileInfo(NativePath(chosen)).isFile()) return;
    Letters().TfrmQVWPFormularEdit_EditTemplateFile(chosen, root);
}

void InstallFormEditorCommands(TMainCommands& commands, QWidget& window) {
    // The handler keeps a reference, so the window must outlive its registration in commands.
    commands.Register(QStringLiteral("mnuBriefe"), [&window] { EditLetterTemplates(&window); });
}

}  // namespace kx
