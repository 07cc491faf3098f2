#pragma once
// TfrmFehlzeiten: entering absences of the data module's current pupil. One
// entry is one row of "fehlzeiten": the day (quick date entry), excused and
// unexcused days and hours, and a reason code from the list
// "Fehlzeiten-Grund". The dialog writes no late arrivals.
//
// Controls (object names): lbName, eDatum, eFTGE, eFTGUE, eFSTE, eFSTUE,
// eGrundKZ (first entry "<unbekannt>"), eGrund (hidden free text, empty),
// btExecute, btClose, btHelp, btFehlzeitenGruende.
//
// The row is written by the statement of absences.h, every value a
// parameter.
#include <QDialog>
#include <QString>
#include <memory>

#include "engine/components/query_component.h"

class QLineEdit;

namespace Ui {
class TfrmFehlzeiten;
}

namespace kx {

class TdmData;

class TfrmFehlzeiten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFehlzeiten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmFehlzeiten() override;

    // Fills the dialog for the current pupil of tbDaten and runs it; true
    // when closed with "Schließen".
    bool Execute();
    // The reasons: "<unbekannt>", then code + " = " + text of each entry of
    // the list "Fehlzeiten-Grund"; "<unbekannt>" selected.
    void FillReasons();
    // Writes one row for the current pupil. False when nothing was written:
    // all four counts 0, a day the quick date entry cannot read (the user
    // is told), or a database error ("Datenbankfehler"; the counts stay).
    bool SaveAbsence();

    // ---- handlers ---------------------------------------------------------
    void btExecuteClick();
    void eFTGEChange();
    void btHelpClick();
    void btFehlzeitenGruendeClick();

    // The reason code of a reason line: the text before " = " (empty for
    // "<unbekannt>" and an empty line).
    static QString ReasonCode(const QString& line);

protected:
    // Enter moves to the next control.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* Count(int i) const;

    std::unique_ptr<Ui::TfrmFehlzeiten> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
};

}  // namespace kx
