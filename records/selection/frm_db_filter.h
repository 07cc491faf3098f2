#pragma once
// TfrmDBFilter, the data filter dialog: its controls hold a
// TDBFilterChoices (records/selection/selection.h), from which
// BuildPupilFilter makes the filter expression; the main window's "Filter"
// command (RunMainWindowFilter) hands it to TdmData::SetPupilFilter.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "records/selection/selection.h"

namespace Ui {
class TfrmDBFilter;
}

namespace kx {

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

}  // namespace kx
