/*
 * Decodes the current pupil's career into a local object, looks up the entry for Schuljahr and
 * copies it into the form's widgets. Execute refills the form before each run, so a changed
 * Schuljahr or pupil is picked up, and nothing flows back to the table.
 */
#include "records/editor/frm_laufbahndaten.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/domain/laufbahn.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_laufbahndaten.h"

namespace kx {

TfrmLaufbahndaten::TfrmLaufbahndaten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmLaufbahndaten>()), dm_(dm) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui_->btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TfrmLaufbahndaten::~TfrmLaufbahndaten() = default;

void TfrmLaufbahndaten::Fill() {
    // 2023 gives the caption "Schuljahr 2023/2024".
    setWindowTitle(QStringLiteral("Schuljahr ") + QString::number(Schuljahr) + QStringLiteral("/") +
                   QString::number(Schuljahr + 1));
    // 1.
    TSchullaufbahn career;
    // Without a current record there is no field to read, so career stays as constructed.
    if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty())
        career.LoadFromBytes(dm_.tbDaten.FieldByName("Laufbahn").AsString());
    // 2.
    TSchullaufbahndaten entry;
    // A negative index means there is no entry for that year; entry then keeps its defaults.
    const int at = career.IndexOfSchuljahr(Schuljahr);
    const bool found = at >= 0;
    if (found) entry = career.Item(at);
    // 3.
    ui_->eSchulform->setText(entry.Schulform);
    // Stufe is a number, so even a default entry would print one; the box stays blank instead.
    ui_->eStufe->setText(found ? QString::number(entry.Stufe) : QString());
    ui_->eKlasse->setText(entry.Klasse);
    ui_->eKlassenlehrer->setText(entry.Klassenlehrer);
    ui_->eSchule->setText(entry.Schule);
    ui_->eRelikurs->setText(entry.Relikurs);
    ui_->eAufoe->setText(entry.AuFoe);
    ui_->eFremdsprachen->setText(entry.Fremdsprachen);
    ui_->eBGruppe->setText(entry.Betreuungsgruppe);
    ui_->eFUnterricht->setText(entry.FUnterricht);
    ui_->eAG->setText(entry.AG);
    ui_->eFehlzeiten->setText(entry.Fehlzeiten);
    ui_->eNV->setChecked(entry.NV);
    ui_->eBeurlaubt->setChecked(entry.Beurlaubt);
}

bool TfrmLaufbahndaten::Execute() {
    Fill();
    return Ui().ExecDialog(*this) == mrOk;
}

}  // namespace kx
