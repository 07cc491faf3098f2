#include "core/seams/selection_dialogs.h"

#include "platform/ui/user_interface.h"

namespace kx {

namespace {
SelectionListDialogs* gDialogs = nullptr;

void TellNotThere() {
    Ui().MessageBox(QStringLiteral("Diese Funktion ist noch nicht verfügbar."), QString(), UiIcon::Information);
}
}  // namespace

QString PendingSelectionListDialogs::SelectFromList(const QString& category, const QString& current, bool) {
    calls << QStringLiteral("SelectFromList ") + category;
    TellNotThere();
    return current;
}

void PendingSelectionListDialogs::EditList(const QString& category, const QString&) {
    calls << QStringLiteral("EditList ") + category;
    TellNotThere();
}

SelectionListDialogs& SelectionDialogs() {
    static PendingSelectionListDialogs pending;
    return gDialogs != nullptr ? *gDialogs : pending;
}

SelectionListDialogs* SetSelectionListDialogs(SelectionListDialogs* dialogs) {
    SelectionListDialogs* previous = gDialogs;
    gDialogs = dialogs;
    return previous;
}

}  // namespace kx
