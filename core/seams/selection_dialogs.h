#pragma once
// The selection-list dialogs the settings store opens: choosing entries of
// one list (TfrmDLGAuswahldatenKxDbSelect) and editing a list
// (TfrmDLGAuswahldatenKxDbEdit). The program's start installs the forms
// here (core/dialogs/selection_list_dialogs.h); until then, the stand-in
// records each call, tells the user that the function is not there yet and
// changes nothing.
#include <QString>
#include <QStringList>

namespace kx {

class SelectionListDialogs {
public:
    virtual ~SelectionListDialogs() = default;
    // The chosen codes as a comma list; the current list when cancelled.
    virtual QString SelectFromList(const QString& category, const QString& current, bool multiple) = 0;
    // Edits the list of the category; the caption is shown above the list.
    virtual void EditList(const QString& category, const QString& caption) = 0;
};

// The stand-in: records the call (SeamCalls) and shows the not-yet notice;
// the selection stays as it was.
class PendingSelectionListDialogs : public SelectionListDialogs {
public:
    QString SelectFromList(const QString& category, const QString& current, bool multiple) override;
    void EditList(const QString& category, const QString& caption) override;
};

SelectionListDialogs& SelectionDialogs();
// Installs dialogs (not owned); nullptr restores the stand-in. Returns the
// previous ones (nullptr for the stand-in).
SelectionListDialogs* SetSelectionListDialogs(SelectionListDialogs* dialogs);

}  // namespace kx
