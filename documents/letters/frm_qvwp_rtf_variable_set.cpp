/*
 * Asks for a document variable's name and value in a modal dialog and sets the pair in the
 * editor's document once OK is pressed.
 */
#include "documents/letters/frm_qvwp_rtf_variable_set.h"

#include "documents/letters/form_tool_window.h"
#include "documents/letters/form_tools.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwp_rtf_variable_set.h"

namespace kx {

TfrmQVWPRTFVariableSet::TfrmQVWPRTFVariableSet(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPRTFVariableSet>()) {
    ui_->setupUi(this);
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
    ui_->edName->setFocus();
}

TfrmQVWPRTFVariableSet::~TfrmQVWPRTFVariableSet() = default;
QString TfrmQVWPRTFVariableSet::Name() const { return ui_->edName->text().trimmed(); }
// Left untrimmed, unlike Name(), so blanks at either end of the value are passed on.
QString TfrmQVWPRTFVariableSet::Value() const { return ui_->edWert->text(); }

bool EditDocumentVariable(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    TfrmQVWPRTFVariableSet dialog(owner);
    // A name of blanks only trims to empty and is treated like Cancel.
    if (Ui().ExecDialog(dialog) != QDialog::Accepted || dialog.Name().isEmpty()) return false;
    SetDocumentVariable(*editor, dialog.Name(), dialog.Value());
    return true;
}

}  // namespace kx
