#pragma once
// TfrmDatenblatt: the modal record editor of one pupil. Every control of the
// seven tabs is bound to a column of the data module's pupil table tbDaten
// through the window's own data source dsDaten (a field binder with the
// program's Windows-1252 converter); posting, defaults, tidying and the
// error messages of a failed post are the pupil table's own events. The
// editor decides when to post or cancel, moves through the records of the
// main window's filtered list, keeps the pupil's photo and opens the side
// dialogs of the record.
//
// Tabs (page object names): "Hauptdaten" tabHauptdaten, "Zusatzdaten"
// tabZusatzdaten, "Erziehungsberechtigte" tabEB, "Laufbahn" tabLaufbahn,
// "Unterricht" tabUnterricht, "Fehlzeiten" tabFehlzeiten, "Schülerakte"
// tabAkte. The last two are filled by the list tabs of SideViews() when
// they are installed (record_side_views.h).
//
// The navigator dbNav holds six actions (actPrior, actNext, actInsert,
// actDelete, actPost, actCancel) on the tool buttons nbPrior ... nbCancel:
// all six on "Hauptdaten" (width 192), only previous and next elsewhere
// (width 64).
//
// Keys (the window sees every key of its controls first):
//   F4        "Hauptdaten", focus on the name; in browse state a new record
//   F7        the search, as "Suchen"
//   F8        browse state: edit
//   F9        editing or inserting: post
//   Esc       closes the window unless the table is editing or inserting
//   Enter     next control, except in the memo
//   PgDn/PgUp next / previous record, except while a combo box has the focus
//
// Closing while the table is editing or inserting asks "Möchten Sie die
// geänderten Daten speichern?": Yes posts, No cancels. When the post fails
// (its error was shown by the pupil table) the window stays open with the
// record still being edited, so nothing typed is lost.
#include <QDialog>
#include <QSet>
#include <QString>
#include <memory>

#include "platform/dataset/db_dataset.h"

class QAbstractButton;
class QComboBox;
class QMenu;
class QTabWidget;

namespace Ui {
class TfrmDatenblatt;
}
namespace kxplatform {
class TDataBinder;
}

namespace kx {

// The calculated Status of a pupil as the editor shows it beside "Status:":
// "." is "an der Schule", "AB" "abgegangen (AB)", "ZU" "künftiger Zugang
// (ZU)"; anything else as it is.
QString PupilStatusText(const QString& status);

class TdmData;
class PupilListTab;

class TfrmDatenblatt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatenblatt(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDatenblatt() override;

    // Prepare(), then (insertNew: a new record on "Hauptdaten") the window
    // shown modally through the UI services; true.
    bool Execute(bool insertNew = false);
    // The preparation of Execute without showing: hourglass; the absence
    // period of the school year that contains today; the address-copy and
    // absence buttons only without a read-only database; the drop-down
    // lists filled from the settings lists and pick lists; the class label
    // and the grade list from the school data; the pupil table refreshed.
    void Prepare();
    // Brings caption, labels, tabs, navigator and the active list tab up to
    // date; runs on every data change of dsDaten.
    void ShowRecord();
    // Fills the career table from the pupil's school career.
    void LoadCareer();

    // ---- what the controls do (public for the scripted tests) ------------------
    // The key of the table above; true when the editor handled it.
    bool HandleKey(int key);
    void NavPriorClick();
    void NavNextClick();
    void NavInsertClick();
    void NavDeleteClick();
    void NavPostClick();
    void NavCancelClick();
    void btSuchenClick();
    // The nationality picker (STAAT, multiple choice, Staat and Staat2).
    void btStaatClick();
    // A code picker of "Unterricht" by its button's object name (btPF, btWPF,
    // btWF, btFU, btHS, btFS, btAG, btGanztagsangebote).
    void CodePickerClick(const QString& buttonName);
    // Copies the pupil's address to the guardians after the question.
    void btAnschriftClick();
    void btEmailClick();
    // The career entry of the selected row's school year.
    void btLaufbahnClick();
    void btSchulempfehlungClick();
    // A click on the class combo: the grade from the class while it is empty.
    void dbKlasseClick();
    // The photo menu (left click) and the right-button menu of the photo.
    QMenu* PhotoMenu() const { return photoMenu_; }
    QMenu* PhotoContextMenu() const { return photoContextMenu_; }
    void mnuBildEinfuegenClick();
    void mnuBildLoeschenClick();
    void mnuBildSpeichernClick();
    // A file dropped on the window (only the first file of a drop counts):
    // on "Hauptdaten" the photo, on "Schülerakte" the pupil file; nothing
    // with a read-only database. True when the file was taken.
    bool DropFile(const QString& path);
    // The save question while the table is editing or inserting (after a
    // beep; title as given): Yes posts, No cancels. False when the post
    // failed and the record is still being edited.
    bool AskSaveChanges(const QString& title = QStringLiteral("Kladdix"));

    // The list tabs, when SideViews() made them.
    PupilListTab* AbsencesTab() const { return absencesTab_.get(); }
    PupilListTab* PupilFileTab() const { return pupilFileTab_.get(); }

    // The window's own data source on tbDaten.
    kxplatform::TDataSource dsDaten;

    // Closing: the save question first; stays open when the post failed.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BindControls();
    // Shows the page of the control and puts the focus on it.
    void FocusControl(QWidget* control);
    void MakeListTabs();
    void BuildPhotoMenus();
    void ConnectControls();
    void FillLists();
    // Steps 1 to 8 of ShowRecord (the active list tab is left alone).
    void ShowLabels();
    void UpdateNavigator();
    void TabChanged(int index);
    void StateChanged();
    // Drop-down additions: the field's text joins its drop-down.
    void AddFieldValuesToLists();
    bool Editing() const;
    bool ReadOnlyDatabase() const;
    bool IsCurrentTab(const QWidget* page) const;
    // Posts; false when the post failed (the record stays being edited).
    bool PostRecord();
    // Before the record being edited is written: a pupil without entry date
    // counts as present; the user is told so once per pupil and window.
    void WarnMissingEntryDate();
    // Before the record being edited is written: a date of birth in the
    // future or more than 30 years back is asked about, once per pupil and
    // date. False when the user wants to correct it (the focus is on it).
    bool ConfirmBirthDate();
    void InsertRecord();
    // Loads a picture file into the photo, normalised, and posts. False when
    // the file holds no picture.
    bool LoadPhotoFile(const QString& path);
    QString FieldText(const char* field) const;

    std::unique_ptr<Ui::TfrmDatenblatt> ui_;
    TdmData& dm_;
    std::unique_ptr<PupilListTab> absencesTab_;
    std::unique_ptr<PupilListTab> pupilFileTab_;
    std::unique_ptr<kxplatform::TDataBinder> binder_;
    QMenu* photoMenu_ = nullptr;
    QMenu* photoContextMenu_ = nullptr;
    bool showing_ = false;
    QSet<int> warnedWithoutEntryDate_;  // pupil IDs told about their empty entry date
    QSet<QString> confirmedBirthDates_;  // "ID/day" of dates of birth the user confirmed
};

// Opens the editor on the data module's current pupil (insert: on a new
// record), placed where the user left it during this program run (centred
// the first time); true. InstallEditorCommands (editor.h) puts it into
// SideViews() and behind the main window's "Schüler".
bool OpenRecordEditor(TdmData& dm, QWidget* parent, bool insert);

}  // namespace kx
