#include "platform/ui/user_interface.h"

#include <QDialog>
#include <atomic>
#include <stdexcept>

#include "platform/ui/screen_fit.h"

namespace kx {

namespace {
std::atomic<UiServices*> g_ui{nullptr};
}

UiServices& Ui() {
    UiServices* ui = g_ui.load();
    if (ui == nullptr) throw std::logic_error("no user-interface services installed");
    return *ui;
}

int UiServices::ExecDialog(QDialog& dialog) {
    FitToScreen(dialog);
    return dialog.exec();
}

UiServices* SetUiServices(UiServices* services) { return g_ui.exchange(services); }

}  // namespace kx
