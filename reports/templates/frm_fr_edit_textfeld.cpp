/*
 * Lets the user edit one text in a modal form: EditText copies Title and Text into the controls
 * and takes the typed text back only on OK.
 */
#include "reports/templates/frm_fr_edit_textfeld.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "ui_frm_fr_edit_textfeld.h"

namespace kx {

TfrmFREditTextfeld::TfrmFREditTextfeld(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmFREditTextfeld>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmFREditTextfeld::~TfrmFREditTextfeld() = default;

bool TfrmFREditTextfeld::EditText() {
    setWindowTitle(Title);
    ui_->lbTitel->setText(Title);
    ui_->mmText->setPlainText(Text);
    // All text is selected and focused, so typing replaces it at once.
    ui_->mmText->selectAll();
    ui_->mmText->setFocus();
    // On cancel Text keeps its old value.
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    Text = ui_->mmText->toPlainText();
    return true;
}

}  // namespace kx
