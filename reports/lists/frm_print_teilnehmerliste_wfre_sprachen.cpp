/*
 * Asks for the class and the sex for a participant list. Execute sets the captions, has
 * FillParticipantChoices fill both boxes and reports whether the dialog was accepted. It stores no
 * result: Klasse and Geschlecht read the boxes directly, so they are meant to be called after
 * Execute returned true and while the dialog still exists.
 */
#include "reports/lists/frm_print_teilnehmerliste_wfre_sprachen.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "core/domain/qvschule.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/participant_lists.h"
#include "ui_frm_print_teilnehmerliste_wfre_sprachen.h"

namespace kx {

TfrmPrintTeilnehmerlisteWFRESprachen::TfrmPrintTeilnehmerlisteWFRESprachen(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmPrintTeilnehmerlisteWFRESprachen>()), dm_(dm) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPrintTeilnehmerlisteWFRESprachen::~TfrmPrintTeilnehmerlisteWFRESprachen() = default;

bool TfrmPrintTeilnehmerlisteWFRESprachen::Execute(const QString& title) {
    ui_->lbFormular->setText(title);
    ui_->lbGruppe->setText(QVSchule().Gruppenbezeichnung);
    // Both boxes are filled anew on every run, before the dialog shows.
    FillParticipantChoices(dm_, *ui_->cbKlassen, *ui_->cbGeschlecht);
    ui_->cbKlassen->setFocus();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

QString TfrmPrintTeilnehmerlisteWFRESprachen::Klasse() const { return ui_->cbKlassen->currentText(); }
QString TfrmPrintTeilnehmerlisteWFRESprachen::Geschlecht() const { return ui_->cbGeschlecht->currentText(); }

}  // namespace kx
