#pragma once
// TfrmTBEditEx: one text module created or changed (code, text, subject
// area, rating), with the menu of text variables that inserts placeholders
// at the caret. The library opens it through EditNew (edited index -1) and
// EditAt (an existing module); Save writes into the library and closes the
// form only when the code is free.
#include <QDialog>
#include <memory>

class QMenu;

namespace Ui {
class TfrmTBEditEx;
}

namespace kx {

class TQVTextbausteine;

class TfrmTBEditEx : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBEditEx(TQVTextbausteine& library, QWidget* parent = nullptr);
    ~TfrmTBEditEx() override;

    // A new module (also a copy): with codeFixed the code cannot be changed
    // and subject area and rating are hidden.
    void FillNew(const QString& code, const QString& text, const QString& fachbereich, int wertung, bool codeFixed);
    void FillExisting(int index);
    // True when the form closed with OK and code and text are both given.
    bool Collect(int dialogResult);

    // The remembered font size of the text field for the program run (11 to
    // 29 are used, anything else gives 10).
    static int RememberedFontSize();
    static void SetRememberedFontSize(int size);

    // The code field's key rule: Backspace, digits, A-Z, a-z, "_" and the
    // letters Ä..Ü, ß, ä..ü of Windows-1252.
    static bool IsCodeCharacter(QChar c);

    QMenu& VariablesMenu() { return *variables_; }
    int EditedIndex() const { return editedIndex_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildVariablesMenu();
    void InsertVariable(const QString& caption);
    void UpdateOk();
    void FillAreas(const QString& selected);
    void btnOKClick();

    std::unique_ptr<Ui::TfrmTBEditEx> ui_;
    TQVTextbausteine& library_;
    QMenu* variables_ = nullptr;
    int editedIndex_ = -1;
};

}  // namespace kx
