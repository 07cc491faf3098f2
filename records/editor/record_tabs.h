#pragma once
// The two list tabs of the record editor that do not come from the pupil
// record itself:
//   TRecordAbsencesTab  "Fehlzeiten": the pupil's rows of fehlzeiten in the
//                       period eDatumVon .. eDatumBis (both days included),
//                       newest first, with the sums of days and lessons;
//   TRecordFileTab      "Schülerakte": the pupil's entries of dokumente,
//                       newest first, with their type icons, and the buttons
//                       that add, show and delete entries through the pupil
//                       file services (Letters().TQVAkte_*).
// Both read through the data module's shared query Qy into "\Memory\tmp",
// copy the rows into their grid and drop the memory table again. Each builds
// its page from a .ui form inside the editor's tab page it is made for; the
// page owns the widgets, the tab object owns the logic. A list is read only
// while its grid is visible within its window (the editor's active tab).
//
// InstallRecordListTabs puts both factories into SideViews().
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "records/editor/record_side_views.h"

class QTableWidget;

namespace Ui {
class TRecordAbsencesTab;
class TRecordFileTab;
}  // namespace Ui

namespace kx {

class TdmData;

class TRecordAbsencesTab final : public PupilListTab {
public:
    // Builds the page inside `page` (a layout is given to it when it has
    // none); the period is the school year that contains today.
    TRecordAbsencesTab(TdmData& dm, QWidget* page);
    ~TRecordAbsencesTab() override;

    QWidget* Widget() override { return widget_; }
    void Load(int pupilId) override;
    void SetPeriodForDay(double day) override;
    bool DropFile(const QString&) override { return false; }

    // The list and sums of the current pupil and period; nothing while the
    // grid is not visible.
    void LoadAbsences();
    // " Neueintrag": the absence entry dialog for tbDaten's current pupil.
    void btFehltageClick();
    // Deletes the selected row after the task dialog.
    void btFehlzeitenDelClick();

    double DateFrom() const;
    double DateTo() const;
    QTableWidget* Grid() const;

private:
    void ShowRecordAgain();

    TdmData& dm_;
    QObject context_;  // the connections live as long as this object
    QPointer<QWidget> widget_;
    std::unique_ptr<Ui::TRecordAbsencesTab> ui_;
    int pupilId_ = -1;
    bool settingPeriod_ = false;
};

class TRecordFileTab final : public PupilListTab {
public:
    TRecordFileTab(TdmData& dm, QWidget* page);
    ~TRecordFileTab() override;

    QWidget* Widget() override { return widget_; }
    void Load(int pupilId) override;
    void SetPeriodForDay(double) override {}
    // A file dropped while this tab is active becomes a new entry (not with
    // a read-only database).
    bool DropFile(const QString& path) override;

    // The pupil's entries; nothing while the grid is not visible.
    void LoadPupilFile();

    void btBriefClick();
    void btScannenClick();
    void btBildClick();
    void btDateiClick();
    void btNotizenClick();
    // "Anzeigen" and a double click: opens the selected entry by its type.
    void btAkteAnzeigenClick();
    void btAkteDeleteClick();

    QTableWidget* Grid() const;

    // The icon kind drawn in the column "Datum" for an entry type: "note",
    // "text", "word", "sheet", "pdf", "picture", or empty for none.
    static QString IconKindOfType(const QString& type);
    // The item data role holding that kind.
    static constexpr int IconKindRole = 0x0100 + 7;

private:
    void ShowRecordAgain();
    void ShowDocId();
    // The selected row's entry ID (-1 when the cell is no number) and type.
    int SelectedId() const;
    QString SelectedType() const;
    bool AskSave();
    void SaveChosenFile(const QString& path);

    TdmData& dm_;
    QObject context_;
    QPointer<QWidget> widget_;
    std::unique_ptr<Ui::TRecordFileTab> ui_;
    int pupilId_ = -1;
};

// Installs the factories MakeAbsencesTab and MakePupilFileTab.
void InstallRecordListTabs();

}  // namespace kx
