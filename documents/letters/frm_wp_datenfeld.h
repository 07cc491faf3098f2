#pragma once
// TfrmWPDatenfeld (" Datenfeld einfügen"): puts data fields ("Name@schueler"
// ...) at the caret of the bound editor and stays open for the next. The
// sources are "schule", "schueler" (chosen first) and "zeugnis", each with
// its field names; an empty field name inserts "Feld". After the insert the
// merge of the window runs over the whole document (the letter editor's
// shows the new field's value at once; the form editor's has none).
#include <functional>
#include <memory>

#include "documents/letters/form_tool_window.h"

namespace Ui {
class TfrmWPDatenfeld;
}

namespace kx {

class TfrmWPDatenfeld : public FormToolWindow {
    Q_OBJECT
public:
    explicit TfrmWPDatenfeld(QWidget* owner);
    ~TfrmWPDatenfeld() override;

    // The merge after each insert; the letter merge unless replaced, none
    // when empty.
    std::function<void(TWPEditor&)> Merge;

    void cbDatenquelleChange();
    void btEinfuegenClick();

private:
    std::unique_ptr<Ui::TfrmWPDatenfeld> ui_;
};

// The letter merge over the editor's document, shown again.
void MergeLetterEditor(TWPEditor& editor);

}  // namespace kx
