/*
 * Asks for a character set in a small form and keeps the chosen text, so a caller runs Execute
 * first and reads Language afterwards.
 */
#include "exchange/dbase/frm_dbase_language.h"

#include <QComboBox>
#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "ui_frm_dbase_language.h"

namespace kx {

TfrmdBaseLanguage::TfrmdBaseLanguage(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmdBaseLanguage>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmdBaseLanguage::~TfrmdBaseLanguage() = default;

void TfrmdBaseLanguage::Execute() {
    ui_->cbLanguage->setCurrentIndex(0);
    Ui().ExecDialog(*this);
    language_ = ui_->cbLanguage->currentText();
}

}  // namespace kx
