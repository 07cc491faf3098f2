/*
 * Connects the selection-list seam to the two forms; each call builds its form as a local, so the
 * form is gone when the call returns.
 */
#include "core/settings/selection_list_dialogs.h"

#include "core/settings/frm_dlg_auswahldaten_kx_db_edit.h"
#include "core/settings/frm_dlg_auswahldaten_kx_db_select.h"

namespace kx {

QString KxDbSelectionListDialogs::SelectFromList(const QString& category, const QString& current, bool multiple) {
    TfrmDLGAuswahldatenKxDbSelect form;
    return form.Execute(category, current, multiple);
}

void KxDbSelectionListDialogs::EditList(const QString& category, const QString& caption) {
    TfrmDLGAuswahldatenKxDbEdit form;
    form.Execute(category, caption);
}

void InstallSelectionListDialogs() {
    // Static because the seam receives an address, which has to outlive this call.
    static KxDbSelectionListDialogs dialogs;
    SetSelectionListDialogs(&dialogs);
}

}  // namespace kx
