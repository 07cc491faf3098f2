#include "platform/ui/user_interface.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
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

int UiServices::RunDialog(QDialog& dialog) { return ExecModalInFront(dialog); }

int ExecModalInFront(QDialog& dialog) {
    // The window the user works in: the open modal dialog, else the active
    // window (never a notice such as the wait window, which takes no focus).
    QPointer<QWidget> before = QApplication::activeModalWidget();
    if (before == nullptr) before = QApplication::activeWindow();
    if (before == &dialog) before = nullptr;
    // A dialog opened from an always-on-top window would lie behind it.
    const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : before.data();
    if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
        !dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPointer<QDialog> shown(&dialog);
    QTimer::singleShot(0, &dialog, [shown] {
        if (shown == nullptr || !shown->isVisible()) return;
        shown->raise();
        shown->activateWindow();
    });
    const int result = dialog.exec();
    if (before != nullptr && before->isVisible() && QApplication::activeWindow() != before.data()) {
        before->raise();
        before->activateWindow();
    }
    return result;
}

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
