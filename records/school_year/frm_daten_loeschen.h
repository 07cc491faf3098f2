#pragma once
// "Daten löschen": the deletions of old data, one group of boxes for the
// year's data of the pupils (btExecute) and one for leavers, pupil files and
// absences (SpeedButton1). The work itself is done by TOldDataDeletion
// (records/school_year/school_year.h); the form collects the ticked boxes
// into it.
#include <QDialog>
#include <memory>

#include "records/school_year/school_year.h"

namespace Ui {
class TfrmDatenLoeschen;
}

namespace kx {

class TdmData;

class TfrmDatenLoeschen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatenLoeschen(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDatenLoeschen() override;

    // Shows the dialog modally; true when it was closed with OK.
    bool Execute();

    void btExecuteClick();
    void SpeedButton1Click();
    void btBackupClick();

    TOldDataDeletion& Deletion() { return deletion_; }

private:
    std::unique_ptr<Ui::TfrmDatenLoeschen> ui_;
    TdmData& dm_;
    TOldDataDeletion deletion_;
};

}  // namespace kx
