#pragma once
// TfrmQVWPTHyperlink ("Auswahltext einfügen"): a choice text, a link whose
// text is the standard text and whose target the comma-separated choices
// the form editor offers when it is clicked. Either field empty counts as
// cancelled.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVWPTHyperlink;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTHyperlink : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTHyperlink(QWidget* parent = nullptr);
    ~TfrmQVWPTHyperlink() override;
    QString StandardText() const;
    QString Choices() const;

private:
    std::unique_ptr<Ui::TfrmQVWPTHyperlink> ui_;
};

// True when a choice text went in.
bool InsertChoiceTextDialog(QWidget* owner, TWPEditor* editor);

}  // namespace kx
