/*
 * Runs the OK and Cancel handling shared by the bulk-change dialogs. A derived constructor hands
 * its buttons to ConnectButtons after setupUi, and OkClicked stores the user's answer in
 * confirmed_ before it closes the dialog, so that Execute can report it.
 */
#include "records/selection/frm_ds_mark_change_base.h"

#include <QPushButton>

#include "platform/ui/user_interface.h"

namespace kx {

TfrmDSMarkChangeBase::TfrmDSMarkChangeBase(QWidget* parent) : QDialog(parent) {}

void TfrmDSMarkChangeBase::ConnectButtons(QPushButton* ok, QPushButton* cancel) {
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDSMarkChangeBase::OkClicked() {
    Ui().Beep();
    confirmed_ = Ui().Confirm(QStringLiteral("Möchten Sie die Daten wirklich bei allen markierten Schülern ändern?"),
                              QStringLiteral("Kladdix"));
    if (confirmed_)
        accept();
    else
        reject();
}

bool TfrmDSMarkChangeBase::Execute() {
    // Cleared first, so that a confirmation from an earlier run of the same object cannot count
    // for this one.
    confirmed_ = false;
    const int result = Ui().ExecDialog(*this);
    // Only OK with the confirmation counts.
    return result == QDialog::Accepted && confirmed_;
}

}  // namespace kx
