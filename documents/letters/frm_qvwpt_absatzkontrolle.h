#pragma once
// TfrmQVWPTAbsatzkontrolle ("Zeilen- und Seitenumbruch"): keep-together and
// keep-with-next of the selected paragraphs (or the caret's). The pages
// are always laid out without widows and orphans, so " Absatzkontrolle"
// shows that and cannot be switched off.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVWPTAbsatzkontrolle;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTAbsatzkontrolle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTAbsatzkontrolle(QWidget* parent = nullptr);
    ~TfrmQVWPTAbsatzkontrolle() override;
    void Fill(bool keepTogether, bool keepWithNext);
    bool KeepTogether() const;
    bool KeepWithNext() const;

private:
    std::unique_ptr<Ui::TfrmQVWPTAbsatzkontrolle> ui_;
};

bool EditParagraphControl(QWidget* owner, TWPEditor* editor);

}  // namespace kx
