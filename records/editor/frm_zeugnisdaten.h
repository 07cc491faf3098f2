#pragma once
// TfrmZeugnisdaten: the stored report-card rows of the data module's current
// pupil by school year and half-year (the statement of editor.h). The window
// follows tbDaten's current record and moves through it with its navigator.
// Execute is modal and true on OK; on OK a pending edit of tbDaten is posted.
#include <QDialog>
#include <memory>

#include "engine/components/query_component.h"
#include "platform/dataset/db_dataset.h"

class QTableWidget;

namespace Ui {
class TfrmZeugnisdaten;
}

namespace kxplatform {
class TDataBinder;
}

namespace kx {

class TdmData;

class TfrmZeugnisdaten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZeugnisdaten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmZeugnisdaten() override;

    bool Execute();
    // The choosers preset from the school's year and half-year.
    void Prepare();
    // Labels for the current pupil, then the grid.
    void ShowPupil();
    void RebuildGrid();

    QTableWidget* Grid() const;
    kxdb::TKXDBQuery QyZeugnis;

protected:
    // The row heights follow the window's size.
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmZeugnisdaten> ui_;
    TdmData& dm_;
    kxplatform::TDataSource dsDaten;
    std::unique_ptr<kxplatform::TDataBinder> binder_;
    bool filling_ = false;
};

}  // namespace kx
