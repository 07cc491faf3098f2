#pragma once
// TfrmSuchenSchueler, the pupil search: finds one pupil by name, first name
// or number while the user types (a barcode scanner types like a keyboard)
// and hands back the pupil's ID. Its query QYAuswahl runs on the open
// school's session and database; the typed text reaches it only as the
// parameter :ID or :SuchName.
//
// SearchPupilDialogs installs the form as DatabaseDialogs::SearchPupil and
// passes the other dialogs on to what was installed before it.
// RegisterSearchCommands puts "Suchen" (F7) and "Filter" into a main
// window's command registry.
#include <QDialog>
#include <QString>
#include <memory>

#include "engine/components/query_component.h"
#include "platform/dataset/db_dataset.h"
#include "records/school_db/database_dialogs.h"

namespace Ui {
class TfrmSuchenSchueler;
}
namespace kxplatform {
class TDataSetTableModel;
}

namespace kx {

class TfrmMain;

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

// The search as the data module's dialog; the other dialogs go to the ones
// installed before. Install() puts it in place, the destructor restores the
// previous ones when it is still installed.
class SearchPupilDialogs : public DatabaseDialogs {
public:
    SearchPupilDialogs();
    ~SearchPupilDialogs() override;
    bool NewSchool(const QString& presetName, QString* name, int* startValue) override;
    bool SelectSchool(const QString& dataFolder, QString* schoolName) override;
    int SearchPupil() override;
    void Install();

private:
    DatabaseDialogs* previous_ = nullptr;
    bool installed_ = false;
};

// The main window's search: the dialog; for a pupil the pupil table's
// filter is lifted, the pupil located (or "Schüler SID "<ID>" nicht
// gefunden" shown) and the status updated.
void RunMainWindowSearch(TfrmMain& window);

// Registers "btSuchen" (the button and F7), "btFilter" and the right click
// on "Filter" ("btFilterRechts") in the window's command registry.
void RegisterSearchCommands(TfrmMain& window);

}  // namespace kx
