/*
 * Asks in a modal dialog for the settings of a tick-field table and puts the finished table at the
 * caret. InsertTickFieldTable runs the dialog, brings the editor's state into its document and
 * hands that document with the collected options to MakeTickFieldTable. The text font is the one
 * setting no widget holds: it lives in textFont_, changes through ChooseFormFont and shows as the
 * caption of its button.
 */
#include "documents/letters/frm_qvwpt_tabelle_ankreuzfelder.h"

#include "documents/letters/form_tool_window.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_tabelle_ankreuzfelder.h"

namespace kx {

// Works on a copy in the word processor's own style type; the caller's font is overwritten only
// after confirmation, so Cancel leaves it as it was.
bool ChooseFormFont(FormFont& font, QWidget* parent) {
    TWPCharStyle style;
    style.font = font.name;
    style.points = font.size;
    style.bold = font.bold;
    style.italic = font.italic;
    style.underline = font.underline;
    if (!TWPCharacterDialog::Execute(style, parent)) return false;
    font = {style.font, style.points, style.bold, style.italic, style.underline};
    return true;
}

// Arial with size 12 gives "Arial 12"; bold, italic and underline do not show.
QString FormFontText(const FormFont& font) { return font.name + QLatin1Char(' ') + QString::number(font.size); }

TfrmQVWPTTabelleAnkreuzfelder::TfrmQVWPTTabelleAnkreuzfelder(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTTabelleAnkreuzfelder>()) {
    ui_->setupUi(this);
    for (const TickSymbol& s : TickSymbols()) ui_->cbSymbol->addItem(QString::fromUtf8(s.item));
    ui_->cbSymbol->setCurrentIndex(0);
    ShowTextFont();
    connect(ui_->btSchriftart, &QPushButton::clicked, this, [this] { btSchriftartClick(); });
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
}

TfrmQVWPTTabelleAnkreuzfelder::~TfrmQVWPTTabelleAnkreuzfelder() = default;

void TfrmQVWPTTabelleAnkreuzfelder::ShowTextFont() { ui_->btSchriftart->setText(FormFontText(textFont_)); }

void TfrmQVWPTTabelleAnkreuzfelder::btSchriftartClick() {
    if (ChooseFormFont(textFont_, this)) ShowTextFont();
}

TickTableOptions TfrmQVWPTTabelleAnkreuzfelder::Options() const {
    TickTableOptions o;
    o.title = ui_->edTitel->text();
    o.rows = ui_->seZeilen->value();
    o.tickColumns = ui_->seAnkreuzfelder->value();
    o.totalWidthCm = FormNumber(ui_->edGesamtbreite->text(), 17.0);
    o.tickWidthCm = FormNumber(ui_->edSpaltenbreite->text(), 1.0);
    o.rowHeightCm = FormNumber(ui_->edZeilenhoehe->text(), 0.8);
    o.fixedRowHeight = ui_->cbFesteHoehe->isChecked();
    // A combo box without a selection reports -1, which becomes 0, the first symbol. The index
    // counts in the order of TickSymbols(), by which the constructor filled the list.
    o.symbol = std::max(0, ui_->cbSymbol->currentIndex());
    o.symbolSize = ui_->seSymbolgroesse->value();
    o.textFont = textFont_;
    o.shading = ui_->seSchattierung->value();
    o.frameTickFields = ui_->cbRahmenAnkreuzfelder->isChecked();
    o.frameTextFields = ui_->cbRahmenText->isChecked();
    o.fillWithTabs = ui_->cbTabs->isChecked();
    o.repeatTitleRow = ui_->cbTitelWiederholen->isChecked();
    return o;
}

bool InsertTickFieldTable(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    TfrmQVWPTTabelleAnkreuzfelder dialog(owner);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    // The table is built into the document model, so the editor's current state has to be there
    // first.
    editor->ApplyToModel();
    return InsertTableAtCaret(*editor, MakeTickFieldTable(*editor->Document(), dialog.Options()));
}

}  // namespace kx
