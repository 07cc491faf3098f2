#pragma once
// Four small windows beside the record editor:
//   TfrmLaufbahndaten      the career entry of one school year of the current
//                          pupil (read only; nothing typed here is stored);
//   TfrmSchulempfehlung    the school recommendation, data-aware on tbDaten;
//   TfrmLernmittelausleihe textbook lending of one class, on its own table
//                          tbLMDaten over schueler.dat (the pupils of the
//                          class present on ReferenceDate);
//   TfrmZeugnisdaten       the stored report-card rows of the current pupil
//                          by school year and half-year.
// The recommendation and report-card windows follow tbDaten's current record
// and move through it with their navigator. Each Execute is modal and true on
// OK; on OK a pending edit of tbDaten is posted.
//
// InstallRecordSideViews puts the windows and the two list tabs of the
// editor into SideViews().
#include <QDialog>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_dataset.h"

class QAbstractItemModel;
class QTableView;
class QTableWidget;

namespace Ui {
class TfrmLaufbahndaten;
class TfrmSchulempfehlung;
class TfrmLernmittelausleihe;
class TfrmZeugnisdaten;
}  // namespace Ui

namespace kxplatform {
class TDataBinder;
class TDataSetTableModel;
}  // namespace kxplatform

namespace kx {

class TdmData;

// First, previous, next, last, post and cancel on one dataset (object names
// btFirst, btPrior, btNext, btLast, btPost, btCancel).
class TRecordNavigator : public QWidget {
public:
    TRecordNavigator(kxplatform::TDataSet& dataSet, QWidget* parent);

private:
    void Run(void (*step)(kxplatform::TDataSet&));
    kxplatform::TDataSet& dataSet_;
};

class TfrmLaufbahndaten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLaufbahndaten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmLaufbahndaten() override;

    // The first calendar year of the school year shown; set before Execute.
    int Schuljahr = 0;

    // Fills the window from the current pupil and runs it; true on OK.
    bool Execute();
    // Caption and fields for Schuljahr (Execute calls it).
    void Fill();

private:
    std::unique_ptr<Ui::TfrmLaufbahndaten> ui_;
    TdmData& dm_;
};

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

// "Note_Mathe" -> " Mathe", "Soziales_Lernen" -> "Soziales Lernen".
QString ReportCardFieldLabel(const QString& feldname);

// Installs the four windows and the two list tabs into SideViews() (their
// main window commands are registered by InstallEditorCommands, editor.h).
void InstallRecordSideViews();

}  // namespace kx
