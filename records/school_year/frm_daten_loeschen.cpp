/*
 * Collects the ticked boxes of a modal dialog and hands them to the deletion object it owns, which
 * questions the user and does the database work. The constructor connects each button to its
 * handler. The handlers ignore the deletions' results and leave the dialog open, so several
 * deletions can be run in turn.
 */
#include "records/school_year/frm_daten_loeschen.h"

#include <QCheckBox>
#include <QPushButton>

#include "core/program/qvprog.h"
#include "core/seams/backup_services.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_daten_loeschen.h"

namespace kx {

TfrmDatenLoeschen::TfrmDatenLoeschen(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDatenLoeschen>()), dm_(dm), deletion_(dm) {
    ui_->setupUi(this);
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui_->btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because destroying the unique_ptr needs the complete Ui class, which the header
// only forward-declares.
TfrmDatenLoeschen::~TfrmDatenLoeschen() = default;

bool TfrmDatenLoeschen::Execute() { return Ui().ExecDialog(*this) == QDialog::Accepted; }

void TfrmDatenLoeschen::btExecuteClick() {
    // The flags outlive the click, so each one is written every time; a box unticked since the
    // last run is thereby cleared.
    deletion_.cbPFWPF = ui_->cbPFWPF->isChecked();
    deletion_.cbGruppen = ui_->cbGruppen->isChecked();
    deletion_.cbGanztagsangebote = ui_->cbGanztagsangebote->isChecked();
    deletion_.cbNV = ui_->cbNV->isChecked();
    deletion_.cbGanztagsschule = ui_->cbGanztagsschule->isChecked();
    deletion_.cbSchulessen = ui_->cbSchulessen->isChecked();
    deletion_.cbLM = ui_->cbLM->isChecked();
    deletion_.cbFremdsprachen = ui_->cbFremdsprachen->isChecked();
    deletion_.DeleteYearData();
}

void TfrmDatenLoeschen::SpeedButton1Click() {
    // Each step asks its own question, so a no to one still leads on to the next.
    if (ui_->cbAbgaenger->isChecked()) deletion_.DeleteLeavers();
    if (ui_->cbAkten->isChecked()) deletion_.DeleteAllDocuments();
    if (ui_->cbFehlzeiten->isChecked()) deletion_.DeleteAllAbsences();
}

void TfrmDatenLoeschen::btBackupClick() {
    // The dialog itself, also for a school with an administrator password:
    // its archive carries the product tag that the restore checks.
    Backups().SchoolYearBackup_Execute(dm_.Prog().GetDataFolder(), dm_.Prog().DatabaseName, dm_.Prog().ProductTag);
}

}  // namespace kx
