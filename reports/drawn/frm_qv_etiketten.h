#pragma once
// TfrmQVEtiketten: the label-sheet dialog shown before address labels are
// printed. It shows the sheet's geometry (QVEtiketten) in millimetres, lets
// the user correct the top and left margin and switch the label frame on or
// off; the label width and height are shown but cannot be changed.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVEtiketten;
}

namespace kx {

class TQVEtiketten;

class TfrmQVEtiketten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVEtiketten(QWidget* parent = nullptr);
    ~TfrmQVEtiketten() override;

    // Fills the dialog from the sheet (tenths of a mm shown as mm), titles
    // it with the product name and runs it. On OK stores the frame and both
    // margins, each cut to whole tenths of a millimetre (12.37 mm: 123), and
    // returns true; the width and height are never written back. Any other
    // result changes nothing and returns false.
    bool Execute(TQVEtiketten& sheet);
    // The same on the program's sheet (QVEtiketten()).
    bool Execute();

    // Millimetres as whole tenths, cut toward zero (the spin edits hold two
    // decimals at most).
    static double CutToTenths(double millimetres);

    Ui::TfrmQVEtiketten* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmQVEtiketten> ui_;
};

}  // namespace kx
