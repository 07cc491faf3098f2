/*
 * Inserts a data field at the caret and then runs the merge, so that the field can show its value.
 * The field list depends on the chosen source and is rebuilt by cbDatenquelleChange;
 * btEinfuegenClick reads both lists.
 */
#include "documents/letters/frm_wp_datenfeld.h"

#include <QTextCursor>
#include <algorithm>

#include "documents/letters/form_tools.h"
#include "documents/letters/merge_fields.h"
#include "ui_frm_wp_datenfeld.h"

namespace kx {

void MergeLetterEditor(TWPEditor& editor) {
    // Taken before the merge, which may change the text around the caret.
    const int position = editor.textCursor().position();
    editor.ApplyToModel();
    MergeLetterFields(*editor.Document());
    ShowModelAgain(editor, position, position, true);
}

TfrmWPDatenfeld::TfrmWPDatenfeld(QWidget* owner)
    : FormToolWindow(owner), Merge(MergeLetterEditor), ui_(std::make_unique<Ui::TfrmWPDatenfeld>()) {
    ui_->setupUi(this);
    ui_->cbDatenquelle->addItems(DataFieldSources());
    ui_->cbDatenquelle->setCurrentText(QStringLiteral("schueler"));
    // Called by hand because the signal is connected only afterwards, so setting "schueler" above
    // fills no field list.
    cbDatenquelleChange();
    connect(ui_->cbDatenquelle, &QComboBox::currentTextChanged, this, [this] { cbDatenquelleChange(); });
    connect(ui_->btEinfuegen, &QPushButton::clicked, this, [this] { btEinfuegenClick(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmWPDatenfeld::~TfrmWPDatenfeld() = default;

void TfrmWPDatenfeld::cbDatenquelleChange() {
    ui_->cbFeldname->clear();
    ui_->cbFeldname->addItems(DataFieldNames(ui_->cbDatenquelle->currentText()));
    ui_->cbFeldname->setCurrentIndex(ui_->cbFeldname->count() > 0 ? 0 : -1);
}

void TfrmWPDatenfeld::btEinfuegenClick() {
    TWPEditor* editor = EditorForInsert();
    if (editor == nullptr) return;
    const QString name = DataFieldName(ui_->cbFeldname->currentText(), ui_->cbDatenquelle->currentText());
    const bool inserted = InsertMergeField(*editor, name);
    if (inserted && Merge) {
        const bool wasProtected = editor->Protected();
        // The merge runs with the protection off; the state found before is put back, so a
        // protected form stays one.
        editor->SetProtected(false);
        Merge(*editor);
        editor->SetProtected(wasProtected);
    }
    if (inserted) Inserted();
}

}  // namespace kx
