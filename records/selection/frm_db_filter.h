#pragma once
// TfrmDBFilter, the data filter: about thirty conditions on the pupil table
// put together into one filter expression of the engine's filter language.
// The main window hands the result to TdmData::SetPupilFilter.
//
// The expression itself is built by BuildPupilFilter from the dialog's
// choices, so that it can be used (and checked) without the form. Every
// value in the text is quoted by the program's one quoting helper; field
// names come only from the fixed list FilterFieldNames().
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmDBFilter;
}

namespace kx {

class TfrmMain;

// What the dialog's controls hold. The defaults are the dialog's start
// state (and what "Filter löschen" restores, except the four dates).
struct TDBFilterChoices {
    QString Klasse = QStringLiteral("<alle aktiven>");  // class text, typed or chosen
    QString Schulform = QStringLiteral("<alle>");
    bool Jungen = true;
    bool Maedchen = true;
    QString Staat;     // empty or "--": no condition
    QString Religion;  // empty or "--": no condition
    QString Feld1;     // one of FilterFieldNames(); empty or "--": no condition
    QString Wert1;
    QString Feld2;
    QString Wert2;
    QString ZugangdatumVon;  // texts as typed: a year or a date
    QString ZugangdatumBis;
    QString AbgangdatumVon;
    QString AbgangdatumBis;
    bool Markiert = false;
    bool Aussiedler = false;
    bool AuFoe = false;
    bool Zurueckgestellt = false;
    bool NichtVersetzt = false;
    bool Beurlaubt = false;
    bool Fahrschueler = false;
    bool Bild = false;
    bool Nichtschwimmer = false;
    bool Schulessen = false;
    bool Inklusion = false;
    bool Hochbegabt = false;
    bool F4 = false;
    bool F5 = false;
    bool F6 = false;
    bool LMATeilnahme = false;
    bool LMABezahlt = false;
    bool LMANichtBezahlt = false;
};

// The field choices of cbF1/cbF2: "--" followed by the pupil-table fields.
const QStringList& FilterFieldNames();

// The filter expression of the choices on the reference date (a date-time
// value); empty for no filter at all. *currentKlasse (when given) is
// emptied and set to the real class chosen (a text other than the "<...>"
// entries).
QString BuildPupilFilter(const TDBFilterChoices& choices, double referenceDate, QString* currentKlasse = nullptr);

class TfrmDBFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBFilter(QWidget* parent = nullptr);
    ~TfrmDBFilter() override;

    // Rebuilds the pick lists of the open school, fills the combos and runs
    // the dialog; on OK builds FilterText (and CurrentKlasse) and returns
    // true.
    bool Execute();
    // The built filter expression (empty: no filter).
    QString FilterText;

    // The combos filled from the pick lists (Execute calls it).
    void FillLists(const QStringList& klassen, const QStringList& schulformen, const QStringList& staaten,
                   const QStringList& religionen);
    // The controls' state, and setting it.
    TDBFilterChoices Choices() const;
    void SetChoices(const TDBFilterChoices& choices);
    // "Filter löschen".
    void ClearFilter();
    // What OK does: builds FilterText and CurrentKlasse.
    void BuildFilterText();

    Ui::TfrmDBFilter* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDBFilter> ui_;
};

// The main window's "Filter" command: RefreshGrid, the dialog, on OK the
// filter installed (class chooser "<Auswahl>", grade chooser its first
// entry), RefreshGrid, UpdateStatus.
void RunMainWindowFilter(TfrmMain& window);

}  // namespace kx
