/*
 * Runs a table widget as a list of tickable rows, with the box in column 0, the code in column 1
 * and the text in column 2. SetRows fills it, CheckCodes and CheckRow tick rows, and CheckedCodes
 * reads the ticks back as a comma list. Changing an item makes the table emit cellChanged, which
 * leads back into OnItemChanged; the updating_ flag mutes that path while the class itself writes.
 */
#include "core/helpers/check_list_grid.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTableWidget>

#include "core/helpers/text_helpers.h"

namespace kx {

CheckListGrid::CheckListGrid(QTableWidget& grid, QObject* parent) : QObject(parent), grid_(grid) {
    connect(&grid_, &QTableWidget::cellChanged, this, &CheckListGrid::OnItemChanged);
}

void CheckListGrid::SetRows(const QStringList& codes, const QStringList& texts) {
    updating_ = true;
    // Deletes the old items, so item pointers from before this call are invalid. The column count
    // is not set here; the grid must already have three columns.
    grid_.clearContents();
    grid_.setRowCount(static_cast<int>(codes.size()));
    for (int row = 0; row < codes.size(); ++row) {
        auto* box = new QTableWidgetItem();
        box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        box->setCheckState(Qt::Unchecked);
        grid_.setItem(row, 0, box);
        auto* code = new QTableWidgetItem(codes[row]);
        code->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_.setItem(row, 1, code);
        // value() gives an empty text when texts is shorter than codes, where an index would be
        // out of range.
        auto* text = new QTableWidgetItem(texts.value(row));
        text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_.setItem(row, 2, text);
        UpdateRowLook(row);
    }
    updating_ = false;
}

int CheckListGrid::RowCount() const { return grid_.rowCount(); }

QString CheckListGrid::Code(int row) const {
    const QTableWidgetItem* item = grid_.item(row, 1);
    return item != nullptr ? item->text() : QString();
}

bool CheckListGrid::IsChecked(int row) const {
    const QTableWidgetItem* item = grid_.item(row, 0);
    return item != nullptr && item->checkState() == Qt::Checked;
}

void CheckListGrid::SetCheckedSilently(int row, bool checked) {
    QTableWidgetItem* item = grid_.item(row, 0);
    if (item == nullptr) return;
    const bool before = updating_;
    updating_ = true;
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    UpdateRowLook(row);
    updating_ = before;
}

void CheckListGrid::CheckCodes(const QString& commaList) {
    if (RowCount() == 0) return;
    // Ticks are added to the existing ones, and unknown codes are skipped. The last match becomes
    // the current row; with no match it is row 0.
    int current = 0;
    const int n = FieldCount(commaList, QLatin1Char(','));
    for (int i = 1; i <= n; ++i) {
        const QString wanted = ExtractField(commaList, QLatin1Char(','), i);
        for (int row = 0; row < RowCount(); ++row) {
            if (Code(row) != wanted) continue;
            SetCheckedSilently(row, true);
            current = row;
        }
    }
    grid_.setCurrentCell(current, 1);
}

void CheckListGrid::CheckRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    if (single_) SetAllChecked(false);
    SetCheckedSilently(row, true);
}

void CheckListGrid::SetAllChecked(bool checked) {
    for (int row = 0; row < RowCount(); ++row) SetCheckedSilently(row, checked);
}

QString CheckListGrid::CheckedCodes() const {
    QString result;
    // The codes follow the row order, not the order of ticking.
    for (int row = 0; row < RowCount(); ++row)
        if (IsChecked(row)) result = JoinNonEmpty2Sep(result, Code(row), QStringLiteral(","), QString());
    return result;
}

void CheckListGrid::OnItemChanged(int row, int column) {
    if (updating_ || column != 0) return;
    // A click on a box: in single choice the clicked row ends up the only
    // checked one, whatever it was before.
    if (single_)
        CheckRow(row);
    else
        UpdateRowLook(row);
}

void CheckListGrid::UpdateRowLook(int row) {
    const bool checked = IsChecked(row);
    // Restores the former value instead of false, because SetRows and SetCheckedSilently call this
    // while they are still writing; clearing the flag would let their later changes reach
    // OnItemChanged.
    const bool before = updating_;
    updating_ = true;
    for (int column = 0; column < grid_.columnCount(); ++column) {
        QTableWidgetItem* item = grid_.item(row, column);
        if (item == nullptr) continue;
        item->setBackground(checked ? QBrush(QColor(Qt::yellow)) : QBrush());
        QFont font = item->font();
        font.setBold(checked);
        item->setFont(font);
    }
    updating_ = before;
}

}  // namespace kx
