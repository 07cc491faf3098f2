#include "platform/ui/user_interface.h"

#include <QDialog>
#include <atomic>
#include <stdexcept>

#include "platform/ui/mnemonics.h"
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
    AssignMnemonics(dialog);
    FitToScreen(dialog);
    return RunDialog(dialog);
}

int UiServices::RunDialog(QDialog& dialog) { return dialog.exec(); }

QString StandardButtonCaption(UiButton button) {
    // OK and Cancel go with Enter and Escape and carry no letter; Abort takes
    // the "A" so that it never clashes with Cancel.
    switch (button) {
        case ubOk: return QStringLiteral("OK");
        case ubYes: return QStringLiteral("&Ja");
        case ubNo: return QStringLiteral("&Nein");
        case ubCancel: return QStringLiteral("Abbrechen");
        case ubClose: return QStringLiteral("&Schließen");
        case ubAbort: return QStringLiteral("&Abbrechen");
        case ubRetry: return QStringLiteral("&Wiederholen");
        case ubIgnore: return QStringLiteral("&Ignorieren");
    }
    return {};
}

UiServices* SetUiServices(UiServices* services) { return g_ui.exchange(services); }

}  // namespace kx
