#include "reports/drawn/frm_qv_etiketten.h"

#include <QLocale>
#include <cmath>

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/qv_etiketten.h"
#include "ui_frm_qv_etiketten.h"

namespace kx {

namespace {

// The spin edits step by 0.1 mm (1.0 mm a page), right-aligned, without
// limits worth the name; they keep two decimals so that a typed 12.37 mm
// reaches the cut to whole tenths as typed.
void SetUpLabelSpin(QDoubleSpinBox& spin) {
    spin.setLocale(QLocale(QLocale::German, QLocale::Germany));
    spin.setDecimals(2);
    spin.setSingleStep(0.1);
    spin.setRange(-100000, 100000);
    spin.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

TfrmQVEtiketten::TfrmQVEtiketten(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVEtiketten>()) {
    ui_->setupUi(this);
    for (QDoubleSpinBox* spin : {ui_->eRandoben, ui_->eRandLinks, ui_->eWidth, ui_->eHeight}) SetUpLabelSpin(*spin);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmQVEtiketten::~TfrmQVEtiketten() = default;

double TfrmQVEtiketten::CutToTenths(double millimetres) {
    // Whole hundredths first (what the spin edit holds), then cut: 12.37 mm
    // is 123 tenths, 13.3 mm 133 (not 132 from a product just below 133).
    const long long hundredths = std::llround(millimetres * 100);
    return static_cast<double>(hundredths / 10);
}

bool TfrmQVEtiketten::Execute(TQVEtiketten& sheet) {
    ui_->eRandoben->setValue(sheet.RandOben * 0.1);
    ui_->eRandLinks->setValue(sheet.RandLinks * 0.1);
    ui_->eWidth->setValue(sheet.Breite * 0.1);
    ui_->eHeight->setValue(sheet.Hoehe * 0.1);
    ui_->cbRahmen->setChecked(sheet.Rahmen);
    if (QVProg != nullptr) setWindowTitle(QVProg->ProductName);
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    sheet.Rahmen = ui_->cbRahmen->isChecked();
    sheet.RandOben = CutToTenths(ui_->eRandoben->value());
    sheet.RandLinks = CutToTenths(ui_->eRandLinks->value());
    return true;
}

bool TfrmQVEtiketten::Execute() { return Execute(QVEtiketten()); }

}  // namespace kx
