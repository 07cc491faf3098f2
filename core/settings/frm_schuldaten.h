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
// quick date entry; an empty cell is no date. An entry the quick date entry
// cannot read is refused with a message and the cell keeps the date it
// held; it never stores 0.
//
// A read-only school saves nothing: switching the period only shows the
// other period's dates, and OK tells the user that nothing was saved
// (kSchoolReadOnlyNotSaved). Values that cannot be written (a row held by
// another session, a damaged table) give one message (kSettingsNotSaved);
// without an open store there is nothing to save and nothing is said.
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

class QTableWidgetItem;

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
    // False when a date could not be written to the store.
    bool StoreTermDates(const QString& schuljahr, int halbjahr);
    // Empties the date of the current grid row.
    void ClearCurrentDate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPeriodChosen();
    void OnTermCellChanged(QTableWidgetItem* cell);
    // The date of the row's cell: its quick-entry date, 0 when empty, the
    // date it last held when its text cannot be read.
    double CellDate(int row) const;
    bool SchoolReadOnly() const;
    void ShowNotSaved();
    void ShowLandName();

    std::unique_ptr<Ui::TfrmSchuldaten> ui_;
    bool filling_ = false;
    bool periodChanged_ = false;
    QString startSchuljahr_;
    int startHalbjahr_ = 0;
};

extern const char* const kSchoolReadOnlyNotSaved;

// The settings category of the term dates of a period.
QString TermDatesCategory(const QString& schuljahr, int halbjahr);

// Opens the school master data dialog (the main window's "Schuldaten").
void ShowSchuldatenDialog(QWidget* parent = nullptr);

}  // namespace kx
