#pragma once
// TfrmSchuelerdatenUpdate: one chosen field (BatchFieldChoices in
// records/batch/batch.h) set to one value for a class, the marked pupils
// ("<M>") or every record ("<alle>", former pupils included).
#include <QDialog>
#include <memory>

#include "engine/components/query_component.h"

namespace Ui {
class TfrmSchuelerdatenUpdate;
}

namespace kx {

class TdmData;

class TfrmSchuelerdatenUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSchuelerdatenUpdate(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSchuelerdatenUpdate() override;

    // Shows the dialog modally; true when a change was made.
    bool Execute();

    void btExecuteClick();
    // " Ausführen" enabled when a field and a class entry are chosen.
    void UpdateExecuteButton();

private:
    std::unique_ptr<Ui::TfrmSchuelerdatenUpdate> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    bool changed_ = false;
};

}  // namespace kx
