/*
 * Inserts a named merge field into the editor that EditorForInsert returns and calls Inserted only
 * if that succeeded; closing merely hides the window.
 */
#include "documents/letters/frm_wp_formularfeld.h"

#include "documents/letters/form_tools.h"
#include "ui_frm_wp_formularfeld.h"

namespace kx {

TfrmWPFormularfeld::TfrmWPFormularfeld(QWidget* owner)
    : FormToolWindow(owner), ui_(std::make_unique<Ui::TfrmWPFormularfeld>()) {
    ui_->setupUi(this);
    SetFieldNames({});
    connect(ui_->btEinfuegen, &QPushButton::clicked, this, [this] { btEinfuegenClick(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QWidget::hide);
    ui_->cbFeldname->setFocus();
}

TfrmWPFormularfeld::~TfrmWPFormularfeld() = default;

void TfrmWPFormularfeld::SetFieldNames(const QStringList& names) {
    // Clearing the list would also lose the user's typing, so it is saved first. Filling an empty
    // combo box selects its first entry, hence the reset to -1 before the text is put back.
    const QString typed = ui_->cbFeldname->currentText();
    ui_->cbFeldname->clear();
    ui_->cbFeldname->addItems(names);
    ui_->cbFeldname->setCurrentIndex(-1);
    ui_->cbFeldname->setEditText(typed);
}

void TfrmWPFormularfeld::btEinfuegenClick() {
    TWPEditor* editor = EditorForInsert();
    if (editor == nullptr) return;
    const QString typed = ui_->cbFeldname->currentText().trimmed();
    if (InsertMergeField(*editor, typed.isEmpty() ? QStringLiteral("Feld") : typed)) Inserted();
}

}  // namespace kx
