#pragma once
// The selection-list dialogs behind TQVOptions::SelectFromList and
// TQVOptions::EditList: each call creates its form, runs it and frees it.
// The program's start-up installs them once (InstallSelectionListDialogs);
// until then the settings store uses its stand-in.
#include "core/seams/selection_dialogs.h"

namespace kx {

class KxDbSelectionListDialogs : public SelectionListDialogs {
public:
    QString SelectFromList(const QString& category, const QString& current, bool multiple) override;
    void EditList(const QString& category, const QString& caption) override;
};

// Installs the program's one instance into the settings store's seam.
void InstallSelectionListDialogs();

}  // namespace kx
