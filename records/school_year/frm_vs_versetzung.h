#pragma once
// "Versetzung / Abgang" (TfrmVSVersetzung): pages backup, career table,
// promotion. The work itself is done by TSchoolYearChange
// (records/school_year/school_year.h); the form fills its controls from it
// and collects the user's choices into it. "Alte Daten löschen" opens
// TfrmDatenLoeschen (records/school_year/frm_daten_loeschen.h).
//
// The class grid sg: one header row, six columns ("aktuelle Klasse", "neue
// Klasse", "Jahrgangstufe", "Schulform", "VS", "AB"; "Klasse" being the
// school's group word); the last two are check boxes whose cells hold "1"
// when ticked and "0" when not.
#include <QDialog>
#include <QStringList>
#include <memory>

#include "records/school_year/school_year.h"

namespace Ui {
class TfrmVSVersetzung;
}

namespace kx {

class TdmData;

class TfrmVSVersetzung : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVSVersetzung(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmVSVersetzung() override;

    // Fills the dialog for the open school and shows it modally.
    void Execute();
    // Fills the controls (steps of Execute without showing).
    void Fill();

    void btExecuteClick();
    void btLaufbahntabelleClick();
    void btBackupClick();
    void BitBtn1Click();

    TSchoolYearChange& Change() { return change_; }
    // The grid's rows into the change, and back.
    void CollectRows();
    void ShowRows();

private:
    std::unique_ptr<Ui::TfrmVSVersetzung> ui_;
    TdmData& dm_;
    TSchoolYearChange change_;
    QStringList schulformen_;
};

}  // namespace kx
