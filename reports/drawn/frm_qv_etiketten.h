#pragma once
// TfrmQVEtiketten: the label-sheet dialog shown before address labels are
// printed. It shows the sheet's geometry (QVEtiketten) in millimetres, lets
// the user correct the top and left margin and switch the label frame on or
// off; the label width and height are shown but cannot be changed.
#include <QDialog>
#include <QString>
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
    // returns true; the width and height are never written back. Margins
    // that would put the labels off the sheet (CheckMargins) get a message
    // and the dialog again. Any other result changes nothing and returns
    // false.
    bool Execute(TQVEtiketten& sheet);
    // The same on the program's sheet (QVEtiketten()).
    bool Execute();

    // The label sheet: DIN A4 portrait, and the bottom margin of the label
    // forms.
    static constexpr double kSheetWidthMm = 210.0;
    static constexpr double kSheetHeightMm = 297.0;
    static constexpr double kSheetBottomMm = 11.0;
    // Empty when the margins keep the labels on the sheet: the top margin
    // leaves room for one row of labels above the forms' bottom margin, the
    // left one for as many labels side by side as the sheet's width takes.
    // Otherwise the message that names the allowed margins.
    static QString CheckMargins(double topMm, double leftMm, double labelWidthMm, double labelHeightMm);

    // Millimetres as whole tenths, cut toward zero (the spin edits hold two
    // decimals at most).
    static double CutToTenths(double millimetres);

    Ui::TfrmQVEtiketten* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmQVEtiketten> ui_;
};

}  // namespace kx
