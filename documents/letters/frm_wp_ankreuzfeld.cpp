/*
 * Inserts the tick symbol chosen in the list at the caret of the editor that EditorForInsert
 * supplies, and reports it through Inserted() only when it went in.
 */
#include "documents/letters/frm_wp_ankreuzfeld.h"

#include <algorithm>

#include "documents/letters/form_tools.h"
#include "ui_frm_wp_ankreuzfeld.h"

namespace kx {

TfrmWPAnkreuzfeld::TfrmWPAnkreuzfeld(QWidget* owner)
    : FormToolWindow(owner), ui_(std::make_unique<Ui::TfrmWPAnkreuzfeld>()) {
    ui_->setupUi(this);
    for (const TickSymbol& s : TickSymbols()) ui_->lbSymbol->addItem(QString::fromUtf8(s.item));
    ui_->lbSymbol->setCurrentRow(0);
    connect(ui_->btEinfuegen, &QPushButton::clicked, this, [this] { btEinfuegenClick(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmWPAnkreuzfeld::~TfrmWPAnkreuzfeld() = default;

void TfrmWPAnkreuzfeld::btEinfuegenClick() {
    TWPEditor* editor = EditorForInsert();
    if (editor == nullptr) return;
    // No selected row is -1 and becomes 0, the first symbol; rows follow the order of
    // TickSymbols().
    const int symbol = std::max(0, ui_->lbSymbol->currentRow());
    if (InsertTextObject(*editor, TickFieldObject(symbol, ui_->edFeldname->text()))) Inserted();
}

}  // namespace kx
