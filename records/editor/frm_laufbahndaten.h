#pragma once
// TfrmLaufbahndaten: the career entry of one school year of the data
// module's current pupil, read only (nothing typed here is stored). Execute
// is modal and true on OK.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmLaufbahndaten;
}

namespace kx {

class TdmData;

class TfrmLaufbahndaten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLaufbahndaten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmLaufbahndaten() override;

    // The first calendar year of the school year shown; set before Execute.
    int Schuljahr = 0;

    // Fills the window from the current pupil and runs it; true on OK.
    bool Execute();
    // Caption and fields for Schuljahr (Execute calls it).
    void Fill();

private:
    std::unique_ptr<Ui::TfrmLaufbahndaten> ui_;
    TdmData& dm_;
};

}  // namespace kx
