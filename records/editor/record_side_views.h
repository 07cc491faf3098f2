#pragma once
// The parts of a pupil record that live outside the record editor itself:
// the two list tabs "Fehlzeiten" and "Schülerakte" and the side windows
// (career entry of one year, school recommendation, report-card data,
// textbook lending, the lending data of a whole class). The module that
// builds them installs its factories here at start-up; the editor and the
// main window only call through this table. An empty entry means the part
// is not there: the editor leaves the page empty and the callers tell the
// user that the window is not available yet.
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace kx {

class TdmData;

// One list tab of the record editor (the absences, the pupil file).
class PupilListTab {
public:
    virtual ~PupilListTab() = default;
    // The page's widget, owned by the editor's tab page it was made for.
    virtual QWidget* Widget() = 0;
    // Reloads the list for the pupil; does nothing while the list is not
    // visible.
    virtual void Load(int pupilId) = 0;
    // Sets the absence period to the school year that contains the day
    // (1 August .. 31 July); the pupil-file tab ignores it.
    virtual void SetPeriodForDay(double day) = 0;
    // A file dropped on the editor while this tab is active; true when it
    // was taken.
    virtual bool DropFile(const QString& path) = 0;

    // Set by the editor: re-shows the record after a change made here
    // (ShowRecord), and asks its save question before another window opens
    // (false: the user cancelled).
    std::function<void()> RecordChanged;
    std::function<bool()> AskSaveChanges;
};

struct RecordSideViews {
    std::function<std::unique_ptr<PupilListTab>(TdmData&, QWidget* page)> MakeAbsencesTab;
    std::function<std::unique_ptr<PupilListTab>(TdmData&, QWidget* page)> MakePupilFileTab;
    // Modal windows on the current pupil of TdmData::tbDaten; true on OK.
    std::function<bool(TdmData&, QWidget* parent, int schoolYear)> ShowCareerEntry;
    std::function<bool(TdmData&, QWidget* parent)> ShowSchoolRecommendation;
    std::function<bool(TdmData&, QWidget* parent)> ShowReportCardData;
    std::function<bool(TdmData&, QWidget* parent)> ShowTextbookLending;
    // The lending data of every pupil of a class; true when applied.
    std::function<bool(TdmData&, QWidget* parent, const QString& klasse)> SetClassLendingData;
    // The record editor on the current pupil (insert: a new record).
    std::function<bool(TdmData&, QWidget* parent, bool insert)> OpenRecordEditor;
};

// The one table of the program.
RecordSideViews& SideViews();

}  // namespace kx
