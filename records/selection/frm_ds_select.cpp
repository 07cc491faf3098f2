/*
 * Asks whether to print for one pupil or for all selected ones; Prepare fills in the texts and
 * leaves the radio buttons as they are.
 */
#include "records/selection/frm_ds_select.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ui_frm_ds_select.h"

namespace kx {

TfrmDSSelect::TfrmDSSelect(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDSSelect>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDSSelect::~TfrmDSSelect() = default;

void TfrmDSSelect::Prepare(const QString& title, const QString& pupilName) {
    ui_->lbFormular->setText(title);
    ui_->rbSingle->setText(QStringLiteral(" Drucken für ") + pupilName);
}

int TfrmDSSelect::Choice(int dialogResult) const {
    // Cancel gives -1 whatever button is checked. After OK, 1 means the single pupil and 0 the
    // serial print.
    if (dialogResult != QDialog::Accepted) return -1;
    return ui_->rbSingle->isChecked() ? 1 : 0;
}

}  // namespace kx
