/*
 * Opens the banded reports' pages in TfrmQVQRPreview, either as a free window or modally, and
 * installs itself through a factory.
 */
#include "reports/previews/qvqr_preview.h"

#include "platform/ui/user_interface.h"
#include "reports/previews/frm_qvqr_preview.h"

namespace kx {

QWidget* TQVBandPreviewInterface::ShowPreview(std::unique_ptr<reports::PageStore> pages) {
    auto* window = new TfrmQVQRPreview(std::move(pages));
    // The window has no parent and deletes itself, so the returned pointer is invalid after
    // closing. The modal window below lives on the stack instead.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void TQVBandPreviewInterface::ShowPreviewModal(std::unique_ptr<reports::PageStore> pages) {
    TfrmQVQRPreview window(std::move(pages));
    Ui().ExecDialog(window);
}

void InstallBandPreviewInterface() {
    reports::SetBandPreviewInterface([] { return std::make_unique<TQVBandPreviewInterface>(); });
}

void UninstallBandPreviewInterface() { reports::SetBandPreviewInterface({}); }

}  // namespace kx
