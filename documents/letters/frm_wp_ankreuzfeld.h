#pragma once
// TfrmWPAnkreuzfeld (" Ankreuzfeld einfügen"): puts a check box or one of
// the twelve tick fields, unticked, at the caret of the bound editor; a
// field name given goes at the end of its source after "#".
#include <memory>

#include "documents/letters/form_tool_window.h"

namespace Ui {
class TfrmWPAnkreuzfeld;
}

namespace kx {

class TfrmWPAnkreuzfeld : public FormToolWindow {
    Q_OBJECT
public:
    explicit TfrmWPAnkreuzfeld(QWidget* owner);
    ~TfrmWPAnkreuzfeld() override;

    void btEinfuegenClick();

private:
    std::unique_ptr<Ui::TfrmWPAnkreuzfeld> ui_;
};

}  // namespace kx
