#pragma once
// TfrmSchulempfehlung: the school recommendation of the data module's
// current pupil, data-aware on tbDaten; it follows the table's current
// record and moves through it with its navigator. Execute is modal and true
// on OK; on OK a pending edit of tbDaten is posted.
#include <QDialog>
#include <memory>

#include "platform/dataset/db_dataset.h"

namespace Ui {
class TfrmSchulempfehlung;
}

namespace kxplatform {
class TDataBinder;
}

namespace kx {

class TdmData;

class TfrmSchulempfehlung : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSchulempfehlung(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSchulempfehlung() override;

    bool Execute();
    // lbName for the current record.
    void ShowName();

private:
    std::unique_ptr<Ui::TfrmSchulempfehlung> ui_;
    TdmData& dm_;
    kxplatform::TDataSource dsDaten;
    std::unique_ptr<kxplatform::TDataBinder> binder_;
};

}  // namespace kx
