#pragma once
// TfrmQVWPTTabelleneigenschaften ("Tabelleneigenschaften"): width and
// position of the table, height of the caret's (or the selected) rows,
// width and vertical alignment of the caret's (or the selected) cells, in
// cm. Only what was changed is written; 0 removes a width or height.
#include <QDialog>
#include <memory>

#include "documents/letters/form_tools.h"

namespace Ui {
class TfrmQVWPTTabelleneigenschaften;
}

namespace kx {

class TWPEditor;

class TfrmQVWPTTabelleneigenschaften : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPTTabelleneigenschaften(QWidget* parent = nullptr);
    ~TfrmQVWPTTabelleneigenschaften() override;
    void Fill(const TableProperties& p, bool inTable, bool inRow, bool inCell);
    TableProperties Collect(const TableProperties& before) const;

private:
    std::unique_ptr<Ui::TfrmQVWPTTabelleneigenschaften> ui_;
};

// Nothing happens when the caret is not in a table.
bool EditTableProperties(QWidget* owner, TWPEditor* editor);

}  // namespace kx
