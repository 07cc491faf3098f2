#pragma once
// The check-list grid the pickers share (the selection-list chooser, the
// subject chooser and the foreign-language picker): one row per entry with a
// check box in column 0, the code in column 1 and the text in column 2. A
// checked row is drawn with a yellow background and bold text. In single
// choice a box that gets checked unchecks every other row first.
//
// The grid is a plain QTableWidget of the form; this helper fills it, keeps
// the single-choice rule and the row colours, and reads the checked codes
// back in row order.
#include <QObject>
#include <QString>
#include <QStringList>

class QTableWidget;

namespace kx {

// What a picker over an empty list returns instead of a choice.
inline constexpr const char* kEmptyCheckList = "{EMPTY}";

class CheckListGrid : public QObject {
    Q_OBJECT
public:
    explicit CheckListGrid(QTableWidget& grid, QObject* parent = nullptr);

    // Replaces the rows: one unchecked row per code with its text (texts may
    // be shorter than codes: the missing ones are empty).
    void SetRows(const QStringList& codes, const QStringList& texts);
    int RowCount() const;
    QString Code(int row) const;

    bool SingleChoice() const { return single_; }
    void SetSingleChoice(bool single) { single_ = single; }

    // Checks every row whose code equals one of the comma list's items
    // exactly; the row of the last match becomes the current row (else row
    // 0). Unknown items are ignored.
    void CheckCodes(const QString& commaList);
    bool IsChecked(int row) const;
    // Checks the row; in single choice after unchecking every other row.
    void CheckRow(int row);
    void SetAllChecked(bool checked);
    // The codes of the checked rows in row order, joined with ",".
    QString CheckedCodes() const;

private:
    void OnItemChanged(int row, int column);
    void SetCheckedSilently(int row, bool checked);
    void UpdateRowLook(int row);

    QTableWidget& grid_;
    bool single_ = false;
    bool updating_ = false;
};

}  // namespace kx
