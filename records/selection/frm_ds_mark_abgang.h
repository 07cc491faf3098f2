#pragma once
// TfrmDSMarkAbgang: leaving date, qualification and next school of the
// marked pupils.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "records/selection/frm_ds_mark_change_base.h"

namespace Ui {
class TfrmDSMarkAbgang;
}

namespace kx {

class TfrmDSMarkAbgang : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    explicit TfrmDSMarkAbgang(QWidget* parent = nullptr);
    ~TfrmDSMarkAbgang() override;
    // The qualification combo gets the codes; the picker shows today; the
    // school edit gets the focus.
    void Prepare(const QStringList& abschluesse);
    // The picker's date as a date-time value.
    double Date() const;

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkAbgang* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSMarkAbgang> ui_;
};

}  // namespace kx
