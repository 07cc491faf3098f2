#pragma once
// The database administration dialog: the school-wide maintenance commands
// on five pages.
//
//   tbsSave       "Sichern"           ZIP backup of the open school
//   tbsRestore    "Wiederherstellen"  restore from a ZIP or engine backup
//   tbsRepair     "Reparieren"        repair or delete a school folder
//   tbsPassword   "Kennwort"          set or remove the database password
//   tbsSpeichern  "Speichern"         data folder and backup folder
//
// TdmData::RunDatabaseAdmin (set up by InstallBackupServices of
// records/backup/backup.h) closes the school, runs ShowDatabaseAdmin and
// opens the school named by TQVProg::DatabaseName again afterwards (from the
// data folder the dialog may have changed). While the dialog is shown the
// data module's session is inactive; the commands that need it make it
// active themselves.
//
// Page visibility, decided when the dialog is shown:
//   - "Sichern" and "Kennwort" only with a database name;
//   - a read-only school hides "Kennwort" and "Wiederherstellen" and keeps
//     "Löschen" of the repair page disabled;
//   - a missing data folder hides every page but "Speichern"; a missing
//     school folder hides "Sichern" and "Kennwort" (ShowFolders).
// The first page is "Sichern" with a database name, else "Wiederherstellen".
//
// Data-folder modes (TQVProg::DataFolderMode) and the radio buttons:
//   "S"/empty rbDDCodeS  the default data folder
//   "P"       rbDDCodeP  program folder + "Daten/"
//   "E"       rbDDCodeE  documents folder + "/" + product name + "/"
//   "A"       rbDDCodeA  TQVProg::CustomDataFolder
// A mode whose folder is unknown (no documents folder, no folder of the
// user's) gives the default data folder, as the program settings do.
// A portable installation keeps "P" and the folder controls are disabled.
//
// Repairing a school runs three steps (repair, repair again, optimise); a
// failing step does not stop the next one, and the closing report names
// every step that failed. Deleting a school moves its folder to the trash;
// the program's own school (TQVProg::DatabaseName), which is opened again
// when the dialog closes, is never deleted. A new database password is
// kept in TQVProg::DatabasePassword in its derived form, the form the
// session needs, so the school opens again without asking for it.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QTreeWidgetItem;
class QAction;

namespace Ui {
class TfrmQVDBBackup;
}

namespace kx {

class TdmData;
class TQVProg;

class TfrmQVDBBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVDBBackup(TdmData& dataModule, QWidget* parent = nullptr);
    ~TfrmQVDBBackup() override;

    // The open school's name, set by the caller (empty: none).
    QString DatabaseName;

    // Shows the dialog modally (the caller has closed the school); true when
    // it was closed with "Schließen". See the top of this file.
    bool ShowDatabaseAdmin();

    // Folder texts and the pages that need a folder which does not exist.
    void ShowFolders();
    // The checked radio button becomes TQVProg's data-folder mode and data
    // folder; the folder is created when missing.
    void ApplyDataFolderChoice();
    // The school folders of the data folder on the repair page, nothing
    // chosen.
    void FillDatabaseTree();

    // ---- handlers ----
    void btBackupClick();
    void btDataRestoreClick();
    // The node about to be chosen (nullptr: none).
    void tvFormuChanging(QTreeWidgetItem* node);
    void btDBRepairClick();
    void btDBDeleteClick();
    void btDBKennwortChangeClick();
    void btDBKennwortDeleteClick();
    void btDatenordnerClick();
    void btHelpClick();
    void btDataDirOpenClick();
    void btBackupDirOpenClick();
    void btBackupDirSelectClick();
    void btCancelClick() { cancel_ = true; }
    void lbDataBaseNameClick();
    void lbSichernDatenbankClick();
    void pgc1Change();
    void pmnuDataDirADeleteClick();
    void pmnuBackupDirDeleteClick();

    // The school chosen on the repair page (empty: none).
    const QString& ChosenSchool() const { return chosenSchool_; }
    // The names the repair page lists, in order.
    QStringList ListedSchools() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TQVProg& Prog() const;
    void SetPageVisible(QWidget* page, bool visible);
    bool PageVisible(QWidget* page) const;
    void SetCurrentPage(QWidget* page);
    void ShowProgress(bool running, bool restore);
    bool Progress(int done, int total);
    // Opens the folder with the desktop's file manager.
    void OpenFolder(const QString& folder);
    void AddSessionPasswords();
    QString DataFolderOfChoice(QString* mode) const;

    TdmData& dm_;
    std::unique_ptr<Ui::TfrmQVDBBackup> ui_;
    QAction* pmnuDataDirADelete_ = nullptr;  // owned by the form (Qt parent)
    QAction* pmnuBackupDirDelete_ = nullptr;
    QString chosenSchool_;
    bool cancel_ = false;
    // Set while the program changes pages itself: only the user's page
    // changes run pgc1Change.
    bool settingPages_ = false;
};

// Runs the administration for the data module's school: the caller has set
// TQVProg::DatabaseName and closed the school. True when it was closed with
// "Schließen".
bool ShowDatabaseAdmin(TdmData& dataModule);

}  // namespace kx
