#pragma once
// TfrmUebersichtFehlzeiten: the sums of the absences of a period, per pupil
// of a class or per class of the school ("Schule"), with the period's totals
// of days (lbFTG), hours (lbFST) and late arrivals (lbVSP), each as
// "sum (excused/unexcused)". Both days of the period count. Pupils and
// classes without an entry in the period have no row.
//
// Controls (object names): cbKlassen, eDatumVon, eDatumBis, sgFehlzeiten
// (7 columns: "Schüler" or "Klasse", then the six sums), lbFTG, lbFST,
// lbVSP, btPrint, btClose.
//
// " Drucken" opens the print chooser on "Schulversäumnisse" (its first
// entry, the school's absence overview, preselected) and runs the list the
// user chose.
//
// The statements come from absences.h; the window runs them in the data
// module's shared query Qy.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmUebersichtFehlzeiten;
}

namespace kx {

class TdmData;

class TfrmUebersichtFehlzeiten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUebersichtFehlzeiten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmUebersichtFehlzeiten() override;

    // Classes and period (the half-year's school days when set, else the
    // school year of today), fills the grid, runs the window; true when
    // closed with " Schließen".
    bool Execute();
    // Fills the class list ("Schule" first, selected) and the period
    // without running the window.
    void Prepare();
    void FillGrid();
    void btPrintClick();

    // The period as date-time values; the chosen entry of cbKlassen.
    double DateFrom() const;
    double DateTo() const;
    void SetPeriod(double from, double to);
    void SelectClass(const QString& entry);

private:
    std::unique_ptr<Ui::TfrmUebersichtFehlzeiten> ui_;
    TdmData& dm_;
    bool filling_ = false;
};

}  // namespace kx
