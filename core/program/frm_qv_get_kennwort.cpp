/*
 * Asks for a password in a modal window: Fill prepares an empty edit, the UI services run the
 * dialog, and Collect turns its result into text.
 */
#include "core/program/frm_qv_get_kennwort.h"

#include "platform/ui/user_interface.h"
#include "ui_frm_qv_get_kennwort.h"

namespace kx {

TfrmQVGetKennwort::TfrmQVGetKennwort(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVGetKennwort>()) {
    ui_->setupUi(this);
}

TfrmQVGetKennwort::~TfrmQVGetKennwort() = default;

void TfrmQVGetKennwort::Fill(const QString& title, const QString& text) {
    ui_->lbTitel->setText(title);
    if (!text.isEmpty()) ui_->lbText->setText(text);
    ui_->edKennwort->clear();
    ui_->edKennwort->setFocus();
}

QString TfrmQVGetKennwort::Collect(int dialogResult) const {
    // Confirming an empty edit and closing the window give the same empty result.
    return dialogResult == QDialog::Accepted ? ui_->edKennwort->text() : QString();
}

QString TfrmQVGetKennwort::Execute(const QString& title, const QString& text) {
    Fill(title, text);
    const QString typed = Collect(Ui().ExecDialog(*this));
    // Cleared after Collect has read it, so the password does not stay in the edit.
    ui_->edKennwort->clear();
    return typed;
}

}  // namespace kx
