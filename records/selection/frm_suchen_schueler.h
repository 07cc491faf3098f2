#pragma once
// TfrmSuchenSchueler, the pupil search: finds one pupil by name, first name
// or number while the user types (a barcode scanner types like a keyboard)
// and hands back the pupil's ID. Its query QYAuswahl runs on the open
// school's session and database; the typed text reaches it only as the
// parameter :ID or :SuchName.
//
// SearchPupilDialogs (records/selection/selection.h) installs the form as
// DatabaseDialogs::SearchPupil; the main window's "Suchen" runs it through
// RunMainWindowSearch.
#include <QDialog>
#include <QString>
#include <memory>

#include "engine/components/query_component.h"
#include "platform/dataset/db_dataset.h"

namespace Ui {
class TfrmSuchenSchueler;
}
namespace kxplatform {
class TDataSetTableModel;
}

namespace kx {

class TfrmSuchenSchueler : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSuchenSchueler(QWidget* parent = nullptr);
    ~TfrmSuchenSchueler() override;

    // Runs the dialog; the chosen ID, or -1 when cancelled or nothing was
    // chosen.
    int Execute();
    // The selected ID, -1 for none.
    int SelectedID() const { return selectedId_; }
    // Search by first name ("VN") instead of name ("N").
    bool ByFirstName() const { return byFirstName_; }

    // ---- what the controls do (public for the scripted dialogs) ---------
    // The search text changed: reads the result again.
    void UpdateResult();
    // btVorname clicked.
    void ToggleNameMode();
    // A click in the grid (or Enter in the edit): takes the grid's row.
    void ChooseRow(int row);
    // A double click: closes with OK when OK is visible.
    void RowDoubleClicked(int row);

    kxdb::TKXDBQuery QYAuswahl;
    Ui::TfrmSuchenSchueler* Form() const { return ui_.get(); }
    // The grid's rows as shown (their Eintrag texts); reads all rows.
    QStringList Entries() const;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelection(int id, const QString& snr);
    void ClearSelection();

    std::unique_ptr<Ui::TfrmSuchenSchueler> ui_;
    kxplatform::TDataSource dsAuswahl_;
    std::unique_ptr<kxplatform::TDataSetTableModel> model_;
    int selectedId_ = -1;
    bool byFirstName_ = false;
};

}  // namespace kx
