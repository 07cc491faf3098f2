/*
 * Lets the user pick one scanner from a list. The caller passes the devices to Fill, runs Execute
 * and then reads Chosen. Row numbers in the list are indexes into devices_, so both are always
 * filled together and in the same order.
 */
#include "documents/pupil_file/frm_scan_quelle.h"

#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "ui_frm_scan_quelle.h"

namespace kx {

TfrmScanQuelle::TfrmScanQuelle(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmScanQuelle>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->lbGeraete, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

TfrmScanQuelle::~TfrmScanQuelle() = default;

void TfrmScanQuelle::Fill(const std::vector<ScannerDevice>& devices, const QString& current) {
    devices_ = devices;
    ui_->lbGeraete->clear();
    // Row 0 stays preselected when the current name matches no device, for example after that
    // scanner was unplugged.
    int chosen = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const ScannerDevice& d = devices[i];
        ui_->lbGeraete->addItem(d.description.isEmpty() ? d.name : d.description + QStringLiteral("  (") + d.name +
                                                                       QStringLiteral(")"));
        if (d.name == current) chosen = static_cast<int>(i);
    }
    // With no devices there is no current row (-1), so Execute gives false even on OK.
    if (!devices.empty()) ui_->lbGeraete->setCurrentRow(chosen);
}

bool TfrmScanQuelle::Execute() { return Ui().ExecDialog(*this) == QDialog::Accepted && ui_->lbGeraete->currentRow() >= 0; }

// Gives an empty device when no row is selected.
ScannerDevice TfrmScanQuelle::Chosen() const {
    const int row = ui_->lbGeraete->currentRow();
    if (row < 0 || row >= static_cast<int>(devices_.size())) return {};
    return devices_[static_cast<std::size_t>(row)];
}

}  // namespace kx
