#pragma once
// The dialogs of the school-year change: TfrmVSVersetzung ("Versetzung /
// Abgang": pages backup, career table, promotion) and TfrmDatenLoeschen
// ("Daten löschen"). The work itself is done by TSchoolYearChange and
// TOldDataDeletion (records/school_year.h); the forms fill their controls
// from it and collect the user's choices into it.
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
class TfrmDatenLoeschen;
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
