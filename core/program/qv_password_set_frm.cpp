/*
 * Asks for a new password twice and hands it out once both entries agree. Execute runs the
 * sequence Fill, dialog, Collect; EntriesAcceptable is the one rule behind both the OK button and
 * Collect.
 */
#include "core/program/qv_password_set_frm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "ui_qv_password_set_frm.h"

namespace kx {

TQVPasswordSetFRM::TQVPasswordSetFRM(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TQVPasswordSetFRM>()) {
    ui_->setupUi(this);
    connect(ui_->edPassword, &QLineEdit::textChanged, this, [this] { edPassword2Change(); });
    connect(ui_->edPassword2, &QLineEdit::textChanged, this, [this] { edPassword2Change(); });
    // The edits have sent no change signal yet, so the button's first state is set by hand.
    edPassword2Change();
}

TQVPasswordSetFRM::~TQVPasswordSetFRM() = default;

bool TQVPasswordSetFRM::EntriesAcceptable(const QString& password, const QString& repeated) {
    return !password.isEmpty() && password == repeated;
}

void TQVPasswordSetFRM::Fill() {
    password_.clear();
    ui_->edPassword->clear();
    ui_->edPassword2->clear();
    // Clearing an edit that is already empty sends no signal, hence the direct call.
    edPassword2Change();
    ui_->edPassword->setFocus();
}

// The old password goes first, so a cancelled run leaves none behind. The entries are checked
// again here, because the result code alone says nothing about them.
bool TQVPasswordSetFRM::Collect(int dialogResult) {
    password_.clear();
    const QString typed = ui_->edPassword->text();
    if (dialogResult != QDialog::Accepted || !EntriesAcceptable(typed, ui_->edPassword2->text())) return false;
    password_ = typed;
    return true;
}

bool TQVPasswordSetFRM::Execute() {
    Fill();
    const bool ok = Collect(Ui().ExecDialog(*this));
    // Only after Collect, which still reads the edits.
    ui_->edPassword->clear();
    ui_->edPassword2->clear();
    return ok;
}

void TQVPasswordSetFRM::SetNote(const QString& text) {
    ui_->lbHinweis->setText(text);
    ui_->lbHinweis->setVisible(!text.isEmpty());
}

void TQVPasswordSetFRM::edPassword2Change() {
    ui_->btOK->setEnabled(EntriesAcceptable(ui_->edPassword->text(), ui_->edPassword2->text()));
}

}  // namespace kx
