#pragma once
// The school selection: one node per school folder of the data folder, the
// buttons "Neue Schule", "Datenordner", "OK" and "Abbrechen", and a pop-up
// menu on the list (new, select, delete). The form never touches a school
// database itself: creating a school and unpacking the sample school are the
// data module's, handed in as functions.
//
// Listing (FillDatabaseTree): every folder directly below the data folder,
// sorted without regard to case; names starting with "_" and the folders
// "BACKUP" and "FORMULARE" (in any case) are not schools. From two schools
// on the first is selected; a single school is listed unselected, so that
// OK stays disabled until the user picks it.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QTreeWidgetItem;

namespace Ui {
class TfrmDBSelect;
}

namespace kx {

class TfrmDBSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBSelect(QWidget* parent = nullptr);
    ~TfrmDBSelect() override;

    // The folder whose schools are listed; kept with a trailing separator.
    void SetDataFolder(const QString& folder);
    const QString& DataFolder() const { return dataFolder_; }
    // The chosen school's folder name; empty when none is chosen or the
    // dialog was cancelled.
    const QString& ChosenName() const { return chosenName_; }
    // Every folder name found by the last listing, sorted without regard to
    // case (the non-schools included).
    const QStringList& FolderNames() const { return folderNames_; }

    // Unpacks the built-in sample school into the data folder; called when
    // the listing finds no school. Unset: nothing is unpacked.
    std::function<void()> OnUnpackSampleSchool;
    // Asks for and creates a new school (preset name, may be empty); true
    // when one was created. Unset: "Neue Schule" does nothing.
    std::function<bool(const QString&)> OnCreateSchoolDatabase;

    // Lists the schools (the sample school first when there is none), shows
    // the dialog through the UI services; true when the user chose a school,
    // whose name ChosenName then holds.
    bool Execute();
    void FillDatabaseTree();

    // Handlers.
    // The node about to be selected (nullptr: none): its text becomes the
    // chosen name; OK, select and delete are enabled exactly for a name.
    void tvFormuChanging(QTreeWidgetItem* node);
    // Double click and "Datenbank auswählen": ends with OK when OK is enabled.
    void tvFormuDblClick();
    void btNewClick();
    // Deletes nothing: tells the user to remove the folder by hand.
    void mnuDeleteClick();
    // Shows the data folder.
    void btHelpClick();

    QMenu* PopupMenu1() const { return popupMenu_; }

private:
    QString ProductName() const;

    std::unique_ptr<Ui::TfrmDBSelect> ui_;
    QMenu* popupMenu_ = nullptr;  // owned by the form (Qt parent)
    QString dataFolder_;
    QString chosenName_;
    QStringList folderNames_;
};

}  // namespace kx
