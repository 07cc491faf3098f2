#pragma once
// The program's preview interface of the banded reports: every banded list
// opens in TfrmQVQRPreview. The composition root registers it at start.
#include <memory>

#include "platform/reports/banded_preview.h"

class QWidget;

namespace kx {

class TQVBandPreviewInterface : public reports::TBandPreviewInterface {
public:
    // The window frees itself when it is closed.
    QWidget* ShowPreview(std::unique_ptr<reports::PageStore> pages) override;
    // Through the UI services; returns when the window was closed.
    void ShowPreviewModal(std::unique_ptr<reports::PageStore> pages) override;
};

// Registers TQVBandPreviewInterface as the banded reports' preview; the
// uninstall goes back to the standard preview.
void InstallBandPreviewInterface();
void UninstallBandPreviewInterface();

}  // namespace kx
