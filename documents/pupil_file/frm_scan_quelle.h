#pragma once
// The scanner chooser of the scan dialog ("..."): the devices SANE offers.
#include <QDialog>
#include <memory>
#include <vector>

#include "documents/pupil_file/sane_scanner.h"

namespace Ui {
class TfrmScanQuelle;
}

namespace kx {

class TfrmScanQuelle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScanQuelle(QWidget* parent = nullptr);
    ~TfrmScanQuelle() override;

    // The devices, the current one chosen (else the first).
    void Fill(const std::vector<ScannerDevice>& devices, const QString& current);
    // Runs the chooser; true with a device chosen.
    bool Execute();
    ScannerDevice Chosen() const;

private:
    std::unique_ptr<Ui::TfrmScanQuelle> ui_;
    std::vector<ScannerDevice> devices_;
};

}  // namespace kx
