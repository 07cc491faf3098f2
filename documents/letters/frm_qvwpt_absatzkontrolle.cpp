/*
 * Shows the two keep settings of the selected paragraphs and writes them back on OK.
 * EditParagraphControl looks up the paragraphs, prefills the dialog through Fill and passes both
 * check states to SetParagraphKeep.
 */
#include "documents/letters/frm_qvwpt_absatzkontrolle.h"

#include <QTextCursor>

#include "documents/letters/form_tool_window.h"
#include "documents/letters/form_tools.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_absatzkontrolle.h"

namespace kx {

TfrmQVWPTAbsatzkontrolle::TfrmQVWPTAbsatzkontrolle(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTAbsatzkontrolle>()) {
    ui_->setupUi(this);
    ui_->cbAbsatzkontrolle->setChecked(true);
    ui_->cbAbsatzkontrolle->setEnabled(false);
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
}

TfrmQVWPTAbsatzkontrolle::~TfrmQVWPTAbsatzkontrolle() = default;

void TfrmQVWPTAbsatzkontrolle::Fill(bool keepTogether, bool keepWithNext) {
    ui_->cbKeep->setChecked(keepTogether);
    ui_->cbKeepNext->setChecked(keepWithNext);
}
bool TfrmQVWPTAbsatzkontrolle::KeepTogether() const { return ui_->cbKeep->isChecked(); }
bool TfrmQVWPTAbsatzkontrolle::KeepWithNext() const { return ui_->cbKeepNext->isChecked(); }

bool EditParagraphControl(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    const QTextCursor before = editor->textCursor();
    const std::vector<TWPParagraph*> paragraphs = SelectedTextParagraphs(*editor);
    // Puts the user's caret and selection back after the lookup, since SetParagraphKeep later gets
    // only the editor and no paragraph list.
    editor->setTextCursor(before);
    if (paragraphs.empty()) return false;
    TfrmQVWPTAbsatzkontrolle dialog(owner);
    // Reads the first paragraph only; a missing attribute or 0 leaves the box unchecked. If the
    // first of three paragraphs has ParKeep 1 and the others lack it, the box starts checked.
    auto flag = [&](const char* name) {
        int v = 0;
        return paragraphs.front()->attrs.Get(FormAttr(name), v) && v != 0;
    };
    dialog.Fill(flag("ParKeep"), flag("ParKeepN"));
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    SetParagraphKeep(*editor, dialog.KeepTogether(), dialog.KeepWithNext());
    return true;
}

}  // namespace kx
