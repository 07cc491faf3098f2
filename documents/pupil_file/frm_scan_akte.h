#pragma once
// The scan dialog: acquires paper pages from a scanner (SANE) in black and
// white at 300 dpi and files them in the current pupil's file as one entry
// of type "TIF" (all pages of one scan in one multi-page TIFF, CCITT group
// 4). "Scannen" starts a new scan, "Folgeseite scannen" adds the next page
// to it; "Speichern" appends a row each time it is pressed, and the dialog
// stays open until " Schließen".
//
// The scanner chosen with "..." is kept in the installation settings
// (section "Scanner", values "Geraet" and "Bezeichnung").
#include <QDialog>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "documents/pupil_file/sane_scanner.h"

namespace Ui {
class TfrmScanAkte;
}

namespace kx {

class TdmData;

class TfrmScanAkte : public QDialog {
    Q_OBJECT
public:
    explicit TfrmScanAkte(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmScanAkte() override;

    // Prepares the dialog for the current record of the pupil table and
    // runs it; true when closed with " Schließen".
    static bool ScanForCurrentPupil(TdmData& dm);

    // The opening steps, without showing.
    void Prepare();
    // The categories of the pupil file and the ten usual ones.
    void LoadCategories();
    // The chosen scanner, or "Scanner auswählen!" (scanning hidden).
    void ShowScannerName();
    // Black and white, 300 dpi, on the chosen scanner.
    ScanRequest SetTwainParams() const;

    // Handlers.
    void btQuelleClick();
    void btScannenClick();
    void btFolgeseiteClick();
    // Appends the scan as a row; true when written.
    bool SaveScan();

    int PageCount() const { return static_cast<int>(pages_.size()); }

    // The resolution scans are made and stored at.
    static constexpr int kScanDpi = 300;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AcquirePage();
    void ShowLastPage();
    void UpdateSave();
    std::unique_ptr<Ui::TfrmScanAkte> ui_;
    TdmData& dm_;
    std::vector<QImage> pages_;
};

}  // namespace kx
