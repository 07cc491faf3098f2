/*
 * Lets the user edit a title's period and school, with the public fields as the only exchange with
 * the caller. Execute copies them into the controls and, after OK alone, back again. Dates travel
 * as date-time numbers outside and as QDate inside the controls.
 */
#include "reports/lists/frm_date_select.h"

#include "platform/dataset/db_variant.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_date_select.h"

namespace kx {

namespace {

// QDate holds no time of day, so a fraction in dt is lost on the way through the dialog.
QDate DateSelectQDate(double dt) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

double DateSelectFromQDate(const QDate& date) { return kxplatform::EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace

TfrmDateSelect::TfrmDateSelect(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDateSelect>()) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDateSelect::~TfrmDateSelect() = default;

void TfrmDateSelect::SetSchoolLabel(const QString& caption) { ui_->lbSchule->setText(caption); }

bool TfrmDateSelect::Execute() {
    ui_->lbTitle->setText(Titel);
    ui_->Anfangsdatum->setDate(DateSelectQDate(DatumVon));
    ui_->Enddatum->setDate(DateSelectQDate(DatumBis));
    if (TdmData* dm = dmDataOrNull()) dm->LoadAbgangschulenList();
    ui_->eAbgangschule->clear();
    ui_->eAbgangschule->addItems(AbgangschulenList);
    // Must follow addItems, which selects the first entry of an emptied box; an empty Schule would
    // otherwise show that school.
    ui_->eAbgangschule->setEditText(Schule);
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    DatumVon = DateSelectFromQDate(ui_->Anfangsdatum->date());
    DatumBis = DateSelectFromQDate(ui_->Enddatum->date());
    Schule = ui_->eAbgangschule->currentText();
    return true;
}

}  // namespace kx
