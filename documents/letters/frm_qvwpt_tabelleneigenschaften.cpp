/*
 * Shows the measures of the table at the caret and writes the edited ones back.
 * EditTableProperties finds the spot, reads the properties once and uses that same snapshot three
 * times: to fill the dialog, to collect from it and to tell WriteTableProperties what there was
 * before. Without a table it ends before a dialog appears.
 */
#include "documents/letters/frm_qvwpt_tabelleneigenschaften.h"

#include <QTextCursor>
#include <algorithm>

#include "documents/letters/form_tool_window.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_tabelleneigenschaften.h"

namespace kx {

TfrmQVWPTTabelleneigenschaften::TfrmQVWPTTabelleneigenschaften(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTTabelleneigenschaften>()) {
    ui_->setupUi(this);
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
}

TfrmQVWPTTabelleneigenschaften::~TfrmQVWPTTabelleneigenschaften() = default;

// Row and cell fields get their values even where the spot has no row or cell; they are then only
// disabled, so Collect can read each field regardless.
void TfrmQVWPTTabelleneigenschaften::Fill(const TableProperties& p, bool inTable, bool inRow, bool inCell) {
    ui_->edTabellenbreite->setText(FormCmText(p.tableWidthCm));
    ui_->cbPosition->setCurrentIndex(p.position);
    ui_->edZeilenhoehe->setText(FormCmText(p.rowHeightCm));
    ui_->cbHoehenart->setCurrentIndex(p.exactHeight ? 1 : 0);
    ui_->edSpaltenbreite->setText(FormCmText(p.columnWidthCm));
    ui_->cbVertikal->setCurrentIndex(p.vertical);
    ui_->edTabellenbreite->setEnabled(inTable);
    ui_->cbPosition->setEnabled(inTable);
    ui_->edZeilenhoehe->setEnabled(inRow);
    ui_->cbHoehenart->setEnabled(inRow);
    ui_->edSpaltenbreite->setEnabled(inCell);
    ui_->cbVertikal->setEnabled(inCell);
}

TableProperties TfrmQVWPTTabelleneigenschaften::Collect(const TableProperties& before) const {
    TableProperties p = before;
    // A value shown as before stays as it was (the text rounds it).
    auto length = [](const QLineEdit* edit, double old) {
        // The text is compared with what FormCmText makes of the old value: if equal, the
        // unrounded old number goes back and the property does not count as changed. Otherwise the
        // typed number is taken, and one below 0 is raised to 0.
        return edit->text().trimmed() == FormCmText(old) ? old : std::max(0.0, FormNumber(edit->text(), old));
    };
    p.tableWidthCm = length(ui_->edTabellenbreite, before.tableWidthCm);
    p.position = ui_->cbPosition->currentIndex();
    p.rowHeightCm = length(ui_->edZeilenhoehe, before.rowHeightCm);
    p.exactHeight = ui_->cbHoehenart->currentIndex() == 1;
    p.columnWidthCm = length(ui_->edSpaltenbreite, before.columnWidthCm);
    p.vertical = ui_->cbVertikal->currentIndex();
    return p;
}

bool EditTableProperties(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    const QTextCursor cursor = editor->textCursor();
    TableSpot spot = FindTableSpot(*editor);
    if (spot.table == nullptr) return false;
    const TableProperties before = ReadTableProperties(spot);
    TfrmQVWPTTabelleneigenschaften dialog(owner);
    dialog.Fill(before, true, spot.row != nullptr, spot.cell != nullptr);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    WriteTableProperties(spot, before, dialog.Collect(before));
    // The caret's position is given as both ends, so the renewed view comes back with the caret
    // there and nothing selected.
    ShowModelAgain(*editor, cursor.position(), cursor.position(), true);
    return true;
}

}  // namespace kx
