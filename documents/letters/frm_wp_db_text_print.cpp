/*
 * Lets the user choose the scope of a print run and hands the choice back through small queries.
 * Two toggles feed UpdateControls, which shows the options that apply; after Execute the caller
 * reads the answers straight from the widgets, so the dialog object must still exist then.
 */
#include "documents/letters/frm_wp_db_text_print.h"

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_wp_db_text_print.h"

namespace kx {

TfrmWPDBTextPrint::TfrmWPDBTextPrint(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmWPDBTextPrint>()) {
    ui_->setupUi(this);
    connect(ui_->btDrucken, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->rbAll, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(ui_->cbPrintjob, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    if (QVProg != nullptr && !QVProg->ProductName.isEmpty()) setWindowTitle(QVProg->ProductName + QStringLiteral(" - Drucken"));
    UpdateControls();
}

TfrmWPDBTextPrint::~TfrmWPDBTextPrint() = default;

void TfrmWPDBTextPrint::Fill(int pupilCount) {
    ui_->rbAll->setText(QStringLiteral("Seriendruck für alle ") + QString::number(pupilCount) +
                        QStringLiteral(" Schüler"));
}

bool TfrmWPDBTextPrint::Execute() { return Ui().ExecDialog(*this) == QDialog::Accepted; }

bool TfrmWPDBTextPrint::AllPupils() const { return ui_->rbAll->isChecked(); }

bool TfrmWPDBTextPrint::OneJob() const { return ui_->cbPrintjob->isChecked(); }

// A tick in cbFilePerPupil survives while the box is hidden, so OneJob masks it here. rbAll is not
// tested, so the result counts only when AllPupils is true.
bool TfrmWPDBTextPrint::FilePerPupil() const { return !OneJob() && ui_->cbFilePerPupil->isChecked(); }

void TfrmWPDBTextPrint::UpdateControls() {
    ui_->cbPrintjob->setVisible(ui_->rbAll->isChecked());
    ui_->cbFilePerPupil->setVisible(ui_->rbAll->isChecked() && !ui_->cbPrintjob->isChecked());
}

}  // namespace kx
