#pragma once
// TfrmQVWPTNotentabelleInsert ("Hilfsmittel Tabelle mit Zensurenfeldern
// einfügen"): the grade-table wizard with its grid of subjects and codes
// ("Fachname", "Notenfeld"; a second pair with 2 columns). On OK the styles
// "Noten" and "Fächer" are set up and the table goes in at the caret
// (MakeGradeTable).
#include <QDialog>
#include <memory>

#include "documents/letters/form_tools.h"

namespace Ui {
class TfrmQVWPTNotentabelleInsert;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTNotentabelleInsert : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTNotentabelleInsert(QWidget* parent = nullptr);
    ~TfrmQVWPTNotentabelleInsert() override;
    GradeTableOptions Options() const;
    // Grid columns: 0 "Nr" (hidden), 1 "Fachname", 2 "Notenfeld", 3 the
    // spacer, 4 "Fachname", 5 "Notenfeld".
    void SetCell(int line, int column, const QString& text);

private:
    void UpdateGrid();
    std::unique_ptr<Ui::TfrmQVWPTNotentabelleInsert> ui_;
    FormFont subjectFont_;
    FormFont gradeFont_{QStringLiteral("Arial"), 12};
};

bool InsertGradeTable(QWidget* owner, TWPEditor* editor);

}  // namespace kx
