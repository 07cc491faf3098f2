#pragma once
// TfrmLernmittelausleihe: the textbook lending of one class, on its own table
// tbLMDaten over schueler.dat showing the pupils of the class present on
// ReferenceDate (the filter of editor.h). Execute is modal and true on OK;
// on OK a pending edit of tbDaten is posted.
#include <QDialog>
#include <QString>
#include <memory>

#include "engine/components/table_component.h"
#include "platform/dataset/db_dataset.h"

class QAbstractItemModel;
class QTableView;

namespace Ui {
class TfrmLernmittelausleihe;
}

namespace kxplatform {
class TDataSetTableModel;
}

namespace kx {

class TdmData;

class TfrmLernmittelausleihe : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLernmittelausleihe(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmLernmittelausleihe() override;

    bool Execute();
    // The class of the current pupil, the class list, the filter.
    void Prepare();
    // Shows the pupils of the class present on the reference date.
    void ApplyFilter();
    void SelectClass(const QString& klasse);
    void btAlleClick();
    void btDruckenClick();

    // The class shown.
    QString Klasse;
    kxdb::TKXDBTable tbLMDaten;

    QTableView* Grid() const;

protected:
    void done(int result) override;

private:
    void BuildFields();

    std::unique_ptr<Ui::TfrmLernmittelausleihe> ui_;
    TdmData& dm_;
    kxplatform::TDataSource dsLMDaten;
    std::unique_ptr<kxplatform::TDataSetTableModel> model_;
    std::unique_ptr<QAbstractItemModel> view_;
    bool filling_ = false;
};

}  // namespace kx
