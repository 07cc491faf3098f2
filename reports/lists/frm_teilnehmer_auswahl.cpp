/*
 * Lets the user pick one group of a category together with a class, a sex and the address option.
 * Execute fills the boxes, runs the dialog modally and returns the chosen entry. The getters read
 * the widgets directly, so a caller must ask for the other choices while the dialog object still
 * exists.
 */
#include "reports/lists/frm_teilnehmer_auswahl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "core/domain/qvschule.h"
#include "core/settings/qvoptions.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/participant_lists.h"
#include "ui_frm_teilnehmer_auswahl.h"

namespace kx {

TfrmTeilnehmerAuswahl::TfrmTeilnehmerAuswahl(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTeilnehmerAuswahl>()), dm_(dm) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here and not in the header, because unique_ptr needs the complete form type from the
// generated header to delete it.
TfrmTeilnehmerAuswahl::~TfrmTeilnehmerAuswahl() = default;

QString TfrmTeilnehmerAuswahl::Execute(const QString& title, const QString& category) {
    ui_->lbFormular->setText(title);
    ui_->lbGruppe->setText(QVSchule().Gruppenbezeichnung);
    FillParticipantChoices(dm_, *ui_->cbKlassen, *ui_->cbGeschlecht);
    const QStringList pairs = ParticipantGroupPairs(category);
    ui_->cbAuswahl->clear();
    ui_->cbAuswahl->addItems(pairs);
    if (!pairs.isEmpty()) ui_->cbAuswahl->setCurrentIndex(0);
    ui_->cbAuswahl->setFocus();
    // Cancelling gives an empty string; PrintParticipantList gets an empty code from it and prints
    // nothing.
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return QString();
    return ui_->cbAuswahl->currentText();
}

bool TfrmTeilnehmerAuswahl::Anschrift() const { return ui_->cbAnschrift->isChecked(); }
QString TfrmTeilnehmerAuswahl::Klasse() const { return ui_->cbKlassen->currentText(); }
QString TfrmTeilnehmerAuswahl::Geschlecht() const { return ui_->cbGeschlecht->currentText(); }

}  // namespace kx
