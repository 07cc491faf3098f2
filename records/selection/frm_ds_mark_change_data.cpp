/*
 * Lets the user pick one pupil column from a fixed list and type the value to write to it. A pick
 * runs FieldChosen, and ApplyColumn then fits the value edit to what the column lookup reports.
 * Statement and SuccessMessage read the two widgets as they stand when called.
 */
#include "records/selection/frm_ds_mark_change_data.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "platform/ui/user_interface.h"
#include "records/selection/selection.h"
#include "ui_frm_ds_mark_change_data.h"

namespace kx {

TfrmDSMarkChangeData::TfrmDSMarkChangeData(TMarkedColumnLookup columns, QWidget* parent)
    : TfrmDSMarkChangeBase(parent), columns_(std::move(columns)), ui_(std::make_unique<Ui::TfrmDSMarkChangeData>()) {
    ui_->setupUi(this);
    // A fixed list: no name can be typed.
    ui_->cbDataField->setEditable(false);
    ui_->cbDataField->addItems(MarkedDataFields());
    ui_->cbDataField->setCurrentText(QStringLiteral("F1"));
    // activated fires for a pick by the user and not for setCurrentText, so the setCurrentText in
    // FieldChosen does not call back into this handler.
    connect(ui_->cbDataField, &QComboBox::activated, this,
            [this](int index) { FieldChosen(ui_->cbDataField->itemText(index)); });
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkChangeData::~TfrmDSMarkChangeData() = default;

void TfrmDSMarkChangeData::Prepare() {
    ui_->cbDataField->setCurrentText(QStringLiteral("F1"));
    ApplyColumn(ui_->cbDataField->currentText(), false);
    ui_->cbDataField->setFocus();
}

void TfrmDSMarkChangeData::FieldChosen(const QString& field) {
    ui_->cbDataField->setCurrentText(field);
    ApplyColumn(field, true);
}

void TfrmDSMarkChangeData::ApplyColumn(const QString& field, bool announce) {
    // Without a lookup, or for a column it does not know, the value edit is left as it is.
    if (!columns_) return;
    const TMarkedColumn column = columns_(field);
    if (!column.exists) return;
    if (column.isText) {
        ui_->edData->show();
        ui_->lbData->show();
        // setMaxLength also cuts text that is already in the edit: with a size of 5, "abcdefg"
        // becomes "abcde".
        if (column.size > 0) ui_->edData->setMaxLength(column.size);
        // Prepare passes false, so opening the dialog stays silent and leaves the focus to the
        // field combo.
        if (announce) {
            Ui().Beep();
            ui_->edData->setFocus();
        }
    } else {
        ui_->edData->hide();
        ui_->lbData->hide();
    }
}

std::vector<std::string> TfrmDSMarkChangeData::Statement() const {
    return MarkedDataStatement(ui_->cbDataField->currentText(), ui_->edData->text());
}

QString TfrmDSMarkChangeData::SuccessMessage() const {
    return QStringLiteral("Fertig:\rBei allen markierten Schüler wurde im Feld \"") + ui_->cbDataField->currentText() +
           QStringLiteral(" \"") + ui_->edData->text() + QStringLiteral("\" eingetragen");
}

QString TfrmDSMarkChangeData::FailureMessage() const {
    return QStringLiteral("Fehler:\rDaten konnten nicht geändert werden.");
}

}  // namespace kx
