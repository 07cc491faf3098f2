#pragma once
// TfrmWPFormularfeld (" Formularfeld einfügen"): puts form fields, which the
// user fills on screen, at the caret of the bound editor; the name comes
// from the list (the form editor's collected names) or is typed, "Feld"
// when empty.
#include <QStringList>
#include <memory>

#include "documents/letters/form_tool_window.h"

namespace Ui {
class TfrmWPFormularfeld;
}

namespace kx {

class TfrmWPFormularfeld : public FormToolWindow {
    Q_OBJECT
public:
    explicit TfrmWPFormularfeld(QWidget* owner);
    ~TfrmWPFormularfeld() override;

    // The names offered; nothing is chosen.
    void SetFieldNames(const QStringList& names);
    void btEinfuegenClick();

private:
    std::unique_ptr<Ui::TfrmWPFormularfeld> ui_;
};

}  // namespace kx
