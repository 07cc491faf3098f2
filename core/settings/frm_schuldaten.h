#pragma once
// TfrmSchuldaten: the school master data dialog. Seven pages: the school's
// main data, additional data (head of school, authority, bank account), the
// editors of the selection lists, the letter fields, the term dates of a
// chosen school year and half-year, the captions of the six additional
// pupil fields, and the administrator password.
//
// The term-date grid shows the seven dates of one period (DialogSchuljahr,
// DialogHalbjahr), kept in the settings category "TERMINE-<yyyy>-<h>".
// Choosing another school year or half-year first stores the dates shown
// (StoreTermDates), then shows those of the new period. Date cells take the
// quick date entry; an empty cell is no date.
//
// OK writes every control back into QVSchule(), stores the term dates of the
// period shown (which becomes the current period), hands place and dates of
// issue to the report-card context, takes over the additional-field captions
// and the administrator password, and saves the school settings. Cancel
// writes nothing back; dates already stored by a change of period stay
// stored, and the current period stays the one the dialog started with.
//
// Administrator password: the edit starts empty and never shows the stored
// one. A typed text becomes the new password (kept as its salted hash); an
// empty edit keeps the current password; removing it needs the tick
// "Administratorkennwort entfernen" and the administrator gate.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmSchuldaten;
}

namespace kx {

class TfrmSchuldaten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSchuldaten(QWidget* parent = nullptr);
    ~TfrmSchuldaten() override;

    QString DialogSchuljahr;
    int DialogHalbjahr = 0;

    // Fill, run through the UI services, then write back on OK.
    void Execute();
    void Fill();
    void WriteBack();
    // After Cancel: the period the dialog started with becomes current
    // again, with its stored dates.
    void RestoreStartPeriod();

    void LoadTermDates(const QString& schuljahr, int halbjahr);
    void StoreTermDates(const QString& schuljahr, int halbjahr);
    // Empties the date of the current grid row.
    void ClearCurrentDate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPeriodChosen();
    void ShowLandName();

    std::unique_ptr<Ui::TfrmSchuldaten> ui_;
    bool filling_ = false;
    bool periodChanged_ = false;
    QString startSchuljahr_;
    int startHalbjahr_ = 0;
};

// The settings category of the term dates of a period.
QString TermDatesCategory(const QString& schuljahr, int halbjahr);

// Opens the school master data dialog (the main window's "Schuldaten").
void ShowSchuldatenDialog(QWidget* parent = nullptr);

}  // namespace kx
