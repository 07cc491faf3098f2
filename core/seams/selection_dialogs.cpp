#include "core/seams/selection_dialogs.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
SelectionListDialogs* gDialogs = nullptr;
}  // namespace

QString PendingSelectionListDialogs::SelectFromList(const QString& category, const QString& current, bool multiple) {
    RecordSeamCall(QStringLiteral("TfrmDLGAuswahldatenKxDbSelect.Execute"),
                   {category, current, multiple ? QStringLiteral("1") : QStringLiteral("0")});
    ShowNotYetAvailable(QStringLiteral("Die Auswahl aus der Liste"));
    // The unchanged list is also the answer to a cancelled dialog, so a caller that stores the
    // result loses nothing.
    return current;
}

void PendingSelectionListDialogs::EditList(const QString& category, const QString& caption) {
    RecordSeamCall(QStringLiteral("TfrmDLGAuswahldatenKxDbEdit.Execute"), {category, caption});
    ShowNotYetAvailable(QStringLiteral("Das Bearbeiten der Liste"));
}

SelectionListDialogs& SelectionDialogs() {
    static PendingSelectionListDialogs pending;
    return gDialogs != nullptr ? *gDialogs : pending;
}

// Only the address is kept, so the dialogs must live until they are replaced.
SelectionListDialogs* SetSelectionListDialogs(SelectionListDialogs* dialogs) {
    SelectionListDialogs* previous = gDialogs;
    gDialogs = dialogs;
    return previous;
}

}  // namespace kx
