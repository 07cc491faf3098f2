/*
 * Asks for a standard text and its choices, then has InsertChoiceText put them into the editor's
 * text.
 */
#include "documents/letters/frm_qvwpt_hyperlink.h"

#include "documents/letters/form_tool_window.h"
#include "documents/letters/form_tools.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_hyperlink.h"

namespace kx {

TfrmQVWPTHyperlink::TfrmQVWPTHyperlink(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTHyperlink>()) {
    ui_->setupUi(this);
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
    ui_->edText->setFocus();
}

TfrmQVWPTHyperlink::~TfrmQVWPTHyperlink() = default;
QString TfrmQVWPTHyperlink::StandardText() const { return ui_->edText->text(); }
// Trimmed, so choices of blanks only come out empty; the standard text keeps its blanks.
QString TfrmQVWPTHyperlink::Choices() const { return ui_->edLink->text().trimmed(); }

bool InsertChoiceTextDialog(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    TfrmQVWPTHyperlink dialog(owner);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    // The result is that of the insertion, so OK alone does not make it true.
    return InsertChoiceText(*editor, dialog.StandardText(), dialog.Choices());
}

}  // namespace kx
