#pragma once
// TfrmSetFaecherKlasse: subjects, foreign languages and the religious-
// education course for a class, the marked pupils or everyone, optionally
// one religion only (SubjectsStatement in records/batch/batch.h).
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "engine/components/query_component.h"

class QLineEdit;

namespace Ui {
class TfrmSetFaecherKlasse;
}

namespace kx {

class TdmData;

class TfrmSetFaecherKlasse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetFaecherKlasse(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSetFaecherKlasse() override;

    // Shows the dialog modally; true when a change was made.
    bool Execute();

    void btExecuteClick();
    // " Ausführen" enabled when a class entry is chosen.
    void UpdateExecuteButton();
    // The SET assignments of the edits (trimmed) in the order Fremdsprachen,
    // PF, WPF, WF, AG, FUnterricht, Relikurs, joined with ","; "0" clears
    // the column, an empty edit adds nothing.
    std::string SetParts() const;

    // The pickers: each replaces its edit's text with the answer.
    void btPFClick();
    void btWPFClick();
    void btWFClick();
    void btAGClick();
    void btFUClick();
    void btFSClick();

private:
    void PickCodes(const QString& section, QLineEdit& edit);

    std::unique_ptr<Ui::TfrmSetFaecherKlasse> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    bool changed_ = false;
};

}  // namespace kx
