#pragma once
// TfrmDSMarkChangeData: one text column of the marked pupils, chosen from
// the fixed list MarkedDataFields() (records/selection/selection.h).
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/selection/frm_ds_mark_change_base.h"

namespace Ui {
class TfrmDSMarkChangeData;
}

namespace kx {

// What the pupil table says of a column.
struct TMarkedColumn {
    bool exists = false;
    bool isText = false;
    int size = 0;  // characters of a text column
};
using TMarkedColumnLookup = std::function<TMarkedColumn(const QString& field)>;

class TfrmDSMarkChangeData : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    // columns: what the pupil table says of a column (unset: nothing known).
    explicit TfrmDSMarkChangeData(TMarkedColumnLookup columns, QWidget* parent = nullptr);
    ~TfrmDSMarkChangeData() override;
    // The field combo has the fixed list with "F1" chosen and the focus.
    void Prepare();
    // A field chosen: a text column shows the value edit limited to the
    // column's size, beeps and focuses it; a boolean column hides it.
    void FieldChosen(const QString& field);

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkChangeData* Form() const { return ui_.get(); }

private:
    void ApplyColumn(const QString& field, bool announce);

    TMarkedColumnLookup columns_;
    std::unique_ptr<Ui::TfrmDSMarkChangeData> ui_;
};

}  // namespace kx
