/*
 * Writes one typed value into one chosen column for a whole group of pupils with a single UPDATE.
 * The constructor binds the query and fills both choosers without a selection, and the execute
 * button stays off until both have one. btExecuteClick turns the chosen caption back into its
 * table entry, converts the value and hands the statement to RunBatch. Execute returns whether a
 * run succeeded, which the caller uses to refresh its table.
 */
#include "records/batch/frm_schuelerdaten_update.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/user_interface.h"
#include "records/batch/batch.h"
#include "ui_frm_schuelerdaten_update.h"

namespace kx {

using namespace batch;

TfrmSchuelerdatenUpdate::TfrmSchuelerdatenUpdate(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSchuelerdatenUpdate>()), dm_(dm) {
    ui_->setupUi(this);
    BindQuery(QY, dm_, SchoolDatabaseName(dm_));
    setWindowTitle(QStringLiteral("Schüler - ") + ProgramDatabaseName(dm_));
    FillClassChooser(dm_, *ui_->cbKlassen, *ui_->lbKlassen);
    ui_->cbFeldname->clear();
    for (const TBatchField& f : BatchFieldChoices()) ui_->cbFeldname->addItem(f.caption);
    ui_->cbFeldname->setCurrentIndex(-1);
    // Set by hand, because the signals are connected only afterwards and filling the choosers has
    // triggered no update.
    ui_->btExecute->setEnabled(false);
    connect(ui_->cbKlassen, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->cbFeldname, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Needs the complete Ui class, which is known only in this file.
TfrmSchuelerdatenUpdate::~TfrmSchuelerdatenUpdate() = default;

bool TfrmSchuelerdatenUpdate::Execute() {
    Ui().ExecDialog(*this);
    return changed_;
}

void TfrmSchuelerdatenUpdate::UpdateExecuteButton() {
    ui_->btExecute->setEnabled(ui_->cbFeldname->currentIndex() >= 0 && ui_->cbKlassen->currentIndex() >= 0);
}

void TfrmSchuelerdatenUpdate::btExecuteClick() {
    // 1. read-only guard
    if (!WritableOrTell(dm_)) return;
    const QString klasse = ui_->cbKlassen->currentText();
    const QString fieldName = ui_->cbFeldname->currentText();
    const QString value = ui_->eData->text();
    // 2. the field and its value; an unknown field ends silently
    const TBatchField* field = nullptr;
    // The pointer stays valid after the loop because the choices are a static list.
    for (const TBatchField& f : BatchFieldChoices())
        if (f.caption == fieldName) field = &f;
    if (field == nullptr) return;
    const std::optional<std::string> sqlValue = BatchFieldValueSQL(*field, value);
    // Text values always convert, so only a date or an integer gets here and two messages suffice.
    if (!sqlValue) {
        Refuse(dm_, field->kind == BatchValueKind::Date
                        ? QStringLiteral("\"") + value + QStringLiteral("\" ist kein gültiges Datum.")
                        : QStringLiteral("\"") + value + QStringLiteral("\" ist keine ganze Zahl."));
        return;
    }
    // 3. confirmation
    if (!Ask(dm_, QStringLiteral("Möchten Sie die Daten bei allen Schülern der Klasse ") + klasse +
                      QStringLiteral("\r") + QStringLiteral("im Feld \"") + fieldName + QStringLiteral("\"") +
                      QStringLiteral("\r") + QStringLiteral("den Wert \"") + value +
                      QStringLiteral("\" eintragen?") + QStringLiteral("\r\n\r\n") + kKeepBackup))
        return;
    // 4. - 5.
    const std::vector<std::string> lines = BatchFieldStatement(*field, *sqlValue, klasse);
    // changed_ is only ever set to true, so a failed later run does not hide an earlier success
    // from the caller.
    if (RunBatch(dm_, QY, {lines}, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

}  // namespace kx
