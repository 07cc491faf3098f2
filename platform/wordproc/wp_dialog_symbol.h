#pragma once
// "Symbol": a table of the characters of a chosen font, by Unicode block;
// the character chosen is inserted at the caret in that font.
#include <QDialog>
#include <QString>

class QComboBox;
class QFontComboBox;
class QLabel;
class QTableWidget;

namespace kx {

class TWPSymbolDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColumns = 16;

    explicit TWPSymbolDialog(QWidget* parent = nullptr);
    // Shows the characters of the font (the first block).
    void Fill(const QString& font);
    // False with a German message when no character is chosen.
    bool Collect(char32_t& code, QString& font, QString* error) const;
    static bool Execute(char32_t& code, QString& font, QWidget* parent = nullptr);

private:
    void ShowTable();
    void ShowChosen();
    QFontComboBox* cbFont_;
    QComboBox* cbBlock_;
    QTableWidget* tblSymbols_;
    QLabel* lbCode_;
};

}  // namespace kx
