/*
 * Collects one leaving date, one qualification and one school name for a bulk change of the marked
 * pupils. Prepare resets the widgets before the base class's Execute shows the form. The entered
 * values live only in those widgets, so Statement and the messages read whatever the form holds at
 * the moment of the call.
 */
#include "records/selection/frm_ds_mark_abgang.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "records/selection/selection.h"
#include "ui_frm_ds_mark_abgang.h"

namespace kx {

TfrmDSMarkAbgang::TfrmDSMarkAbgang(QWidget* parent)
    : TfrmDSMarkChangeBase(parent), ui_(std::make_unique<Ui::TfrmDSMarkAbgang>()) {
    ui_->setupUi(this);
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkAbgang::~TfrmDSMarkAbgang() = default;

void TfrmDSMarkAbgang::Prepare(const QStringList& abschluesse) {
    ui_->cbAbschluss->clear();
    ui_->cbAbschluss->addItems(abschluesse);
    // addItems on an empty combo selects the first entry. Index -1 takes that back, so a user who
    // picks nothing does not hand the first qualification to Statement.
    ui_->cbAbschluss->setCurrentIndex(-1);
    ui_->Abgangdatum->setDate(FromDateTimeValue(CurrentClock().Today()).date());
    ui_->edSchule->setFocus();
}

double TfrmDSMarkAbgang::Date() const {
    const QDate d = ui_->Abgangdatum->date();
    return kxplatform::EncodeDate(d.year(), d.month(), d.day());
}

std::vector<std::string> TfrmDSMarkAbgang::Statement() const {
    return MarkedAbgangStatement(Date(), ui_->cbAbschluss->currentText(), ui_->edSchule->text());
}

QString TfrmDSMarkAbgang::SuccessMessage() const {
    const QDate d = ui_->Abgangdatum->date();
    // Day and month go in without leading zeros: 5 March 2024 is shown as "5.3.2024".
    return QStringLiteral("Fertig:\rBei allen markierten Schüler wurden das Abgangsdatum \"") +
           QStringLiteral("%1.%2.%3").arg(d.day()).arg(d.month()).arg(d.year()) + QStringLiteral("\" eingetragen.");
}

QString TfrmDSMarkAbgang::FailureMessage() const { return QStringLiteral("Fehler:\rDaten konnten nicht geändert werden."); }

}  // namespace kx
