/*
 * Shows the outcome of an import as a message with a list of protocol lines. Show builds the
 * dialog on the stack, so ExecDialog has to run it to its end before returning.
 */
#include "exchange/spreadsheet/frm_import_message.h"

#include "platform/ui/user_interface.h"
#include "ui_frm_import_message.h"

namespace kx {

TfrmImportMessage::TfrmImportMessage(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmImportMessage>()) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmImportMessage::~TfrmImportMessage() = default;

void TfrmImportMessage::Fill(const QString& message, const QStringList& protocol) {
    ui_->lbMeldung->setText(message);
    // Cleared first so that a second Fill does not append to the old lines.
    ui_->lbProtokoll->clear();
    ui_->lbProtokoll->addItems(protocol);
}

void TfrmImportMessage::Execute() { Ui().ExecDialog(*this); }

void TfrmImportMessage::Show(const QString& message, const QStringList& protocol, QWidget* parent) {
    TfrmImportMessage form(parent);
    form.Fill(message, protocol);
    form.Execute();
}

}  // namespace kx
