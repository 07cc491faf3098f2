#pragma once
// TfrmFREditTextfeld: the small editor of one text of a prepared report
// page. The caller sets the title and the text, EditText shows the form
// modally (through the UI services) and, on OK, Text holds what the user
// typed. The change belongs to the prepared pages only; the form says so.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmFREditTextfeld;
}

namespace kx {

class TfrmFREditTextfeld : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFREditTextfeld(QWidget* parent = nullptr);
    ~TfrmFREditTextfeld() override;

    QString Title;
    QString Text;

    // Fills the form from Title and Text and shows it; true (and Text
    // changed) when closed with OK.
    bool EditText();

    Ui::TfrmFREditTextfeld* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmFREditTextfeld> ui_;
};

}  // namespace kx
