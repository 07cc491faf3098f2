#pragma once
// TfrmQVWPTTabelleAnkreuzfelder ("Hilfsmittel Tabelle mit Ankreuzfeldern
// einfügen"): the tick-field table wizard. On OK the styles "Ankreuzfeld"
// and "Ankreuzfeldtext" are set up and the table goes in at the caret
// (MakeTickFieldTable).
#include <QDialog>
#include <memory>

#include "documents/letters/form_tools.h"

namespace Ui {
class TfrmQVWPTTabelleAnkreuzfelder;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTTabelleAnkreuzfelder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTTabelleAnkreuzfelder(QWidget* parent = nullptr);
    ~TfrmQVWPTTabelleAnkreuzfelder() override;
    TickTableOptions Options() const;
    // "Schriftart Text": the word processor's character dialog.
    void btSchriftartClick();

private:
    void ShowTextFont();
    std::unique_ptr<Ui::TfrmQVWPTTabelleAnkreuzfelder> ui_;
    FormFont textFont_;
};

bool InsertTickFieldTable(QWidget* owner, TWPEditor* editor);

// The character dialog on a wizard's font; true when confirmed.
bool ChooseFormFont(FormFont& font, QWidget* parent);
QString FormFontText(const FormFont& font);

}  // namespace kx
