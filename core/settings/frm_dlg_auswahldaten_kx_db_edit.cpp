/*
 * Edits one category of the settings table as a grid of codes and descriptions. Fill loads the
 * rows, the buttons and menu actions change them in the grid only, and SaveList replaces the
 * stored category with what the grid shows. Operations that add, delete, sort or reorder take the
 * rows out with Rows, change that copy and put it back with SetRows. The modified flag drives the
 * save button and decides whether Execute saves on closing, while the loading flag keeps the
 * grid's own signals from setting it.
 */
#include "core/settings/frm_dlg_auswahldaten_kx_db_edit.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "core/settings/qvoptions.h"
#include "core/settings/settings_bridge.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_dlg_auswahldaten_kx_db_edit.h"

namespace kx {

namespace {

// A cell that was never filled has no item and reads as empty text.
QString CellText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item != nullptr ? item->text() : QString();
}

}  // namespace

TfrmDLGAuswahldatenKxDbEdit::TfrmDLGAuswahldatenKxDbEdit(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDLGAuswahldatenKxDbEdit>()) {
    ui_->setupUi(this);
    QTableWidget& grid = *ui_->sgDaten;
    grid.horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grid.setColumnWidth(0, 20);
    // Lets the user drag rows by their header; the sectionMoved handler below turns the new order
    // into real rows.
    grid.verticalHeader()->setSectionsMovable(true);
    grid.installEventFilter(this);
    grid.setContextMenuPolicy(Qt::CustomContextMenu);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmTools"));
    menu->addAction(ui_->actSortKuerzel);
    menu->addAction(ui_->actSortBezeichnung);
    menu->addAction(ui_->actListeLoeschen);
    menu->addAction(ui_->actListeDrucken);
    ui_->btTools->setMenu(menu);
    connect(&grid, &QWidget::customContextMenuRequested, this,
            [menu, &grid](const QPoint& at) { menu->popup(grid.viewport()->mapToGlobal(at)); });

    // The signal also comes when SetRows fills the cells, which is not an edit by the user; hence
    // the check of the loading flag.
    connect(&grid, &QTableWidget::cellChanged, this, [this](int, int) {
        if (!loading_) SetModified(true);
    });
    connect(grid.verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int, int) {
        if (loading_) return;
        SetModified(true);
        // The header only changes the order shown; the rows follow it once
        // the move has finished.
        QTimer::singleShot(0, this, [this] { NormalizeMovedRows(); });
    });
    connect(ui_->btAdd, &QPushButton::clicked, this, &TfrmDLGAuswahldatenKxDbEdit::AddRow);
    connect(ui_->btDelete, &QPushButton::clicked, this, &TfrmDLGAuswahldatenKxDbEdit::DeleteRow);
    connect(ui_->btSpeichern, &QPushButton::clicked, this, &TfrmDLGAuswahldatenKxDbEdit::SaveList);
    // Closing accepts the dialog, so Execute saves pending changes; no question is asked first.
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->actSortKuerzel, &QAction::triggered, this, [this] { SortBy(1); });
    connect(ui_->actSortBezeichnung, &QAction::triggered, this, [this] { SortBy(2); });
    connect(ui_->actListeLoeschen, &QAction::triggered, this, &TfrmDLGAuswahldatenKxDbEdit::ClearWholeList);
    connect(ui_->actListeDrucken, &QAction::triggered, this, &TfrmDLGAuswahldatenKxDbEdit::PrintList);
}

TfrmDLGAuswahldatenKxDbEdit::~TfrmDLGAuswahldatenKxDbEdit() = default;

void TfrmDLGAuswahldatenKxDbEdit::SetModified(bool modified) {
    modified_ = modified;
    ui_->btSpeichern->setEnabled(modified);
}

// Returns code and description in the order shown, not in the grid's internal order. With A, B, C
// and C dragged to the top, logicalIndex gives 2, 0, 1 and the result is C, A, B.
std::vector<QStringList> TfrmDLGAuswahldatenKxDbEdit::Rows() const {
    const QTableWidget& grid = *ui_->sgDaten;
    std::vector<QStringList> rows;
    for (int visual = 0; visual < grid.rowCount(); ++visual) {
        const int row = grid.verticalHeader()->logicalIndex(visual);
        rows.push_back({CellText(grid, row, 1), CellText(grid, row, 2)});
    }
    return rows;
}

void TfrmDLGAuswahldatenKxDbEdit::SetRows(const std::vector<QStringList>& rowsIn) {
    std::vector<QStringList> rows = rowsIn;
    // The grid keeps at least one row, so there is a place to type even in an empty list.
    if (rows.empty()) rows.push_back({QString(), QString()});
    QTableWidget& grid = *ui_->sgDaten;
    // The earlier value is put back at the end instead of false, so a call made while loading does
    // not end the loading state early.
    const bool before = loading_;
    loading_ = true;
    // Going through zero rows discards the old items and the header's moved order, so that shown
    // and internal positions agree again.
    grid.setRowCount(0);
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QStringList& r = rows[static_cast<std::size_t>(row)];
        grid.setItem(row, 1, new QTableWidgetItem(r.value(0)));
        grid.setItem(row, 2, new QTableWidgetItem(r.value(1)));
    }
    loading_ = before;
}

// Rebuilds the grid in the order shown and keeps the same entry current. An entry at internal row
// 2 that was dragged to the top has visual index 0, and after the rebuild it really is row 0.
void TfrmDLGAuswahldatenKxDbEdit::NormalizeMovedRows() {
    const int current = ui_->sgDaten->currentRow();
    const int currentVisual = current >= 0 ? ui_->sgDaten->verticalHeader()->visualIndex(current) : -1;
    SetRows(Rows());
    if (currentVisual >= 0) ui_->sgDaten->setCurrentCell(currentVisual, 1);
}

void TfrmDLGAuswahldatenKxDbEdit::Fill(const QString& category, const QString& caption) {
    category_ = category;
    ui_->lbCaption->setText(caption);
    ui_->lbKategorie->setText(category);
    LoadList();
}

void TfrmDLGAuswahldatenKxDbEdit::LoadList() {
    std::vector<QStringList> rows;
    try {
        kxdb::TKXDBQuery q;
        q.SetSessionName(settings_bridge::ProgramSessionName());
        q.SetDatabaseName(settings_bridge::ProgramDatabaseName());
        // Nr holds the position that SaveList wrote, so the user's own order comes back; Name
        // decides between equal numbers.
        q.SetSQL("SELECT * FROM einstellungen WHERE Kategorie =" + QuotedSQL(category_) + " ORDER BY Nr,Name");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back({Cp1252ToQString(q.FieldByName("Name").AsString()),
                            Cp1252ToQString(q.FieldByName("VS").AsString())});
        q.Close();
    } catch (const std::exception&) {
        // Rows read before the failure are dropped, so that no partial list is shown; SetRows then
        // shows one blank row.
        rows.clear();
    }
    SetRows(rows);
    ui_->sgDaten->setCurrentCell(0, 1);
    ui_->sgDaten->setFocus();
    // Must come after the filling, since a freshly loaded list counts as unchanged.
    SetModified(false);
}

void TfrmDLGAuswahldatenKxDbEdit::SaveList() {
    // The table is opened before the old rows go, so that a store that
    // cannot be opened keeps its list.
    const std::vector<QStringList> rows = Rows();
    HourglassCursor hourglass;
    settings_bridge::ShowWait(QStringLiteral("Daten speichern"));
    try {
        kxdb::TKXDBTable t;
        t.SetSessionName(settings_bridge::ProgramSessionName());
        t.SetDatabaseName(settings_bridge::ProgramDatabaseName());
        t.SetTableName("Einstellungen");
        t.Open();
        QVOptions().DeleteCategory(category_);
        // The old rows were deleted through QVOptions and not through this table, so it is
        // refreshed before new rows are appended.
        t.Refresh();
        const std::string category = QStringToCp1252(category_);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QString code = rows[i].value(0);
            // A row without a code is not stored, even if it has a description.
            if (code.isEmpty()) continue;
            settings_bridge::ShowWait(code + QStringLiteral(" speichern"));
            try {
                t.Append();
                t.FieldByName("Kategorie").SetAsString(category);
                t.FieldByName("Name").SetAsString(QStringToCp1252(code));
                t.FieldByName("VS").SetAsString(QStringToCp1252(rows[i].value(1)));
                // The number comes from the grid position, so skipped rows leave gaps: A, a blank
                // row and C give 1 and 3. The order on loading is the same.
                t.FieldByName("Nr").SetAsInteger(static_cast<int>(i) + 1);
                t.FieldByName("Typ").SetAsInteger(0);
                t.FieldByName("Aktiv").SetAsBoolean(true);
                t.Post();
            } catch (const std::exception&) {
                try {
                    // Discards the record that could not be posted, so that the next row can start
                    // with its own Append; a failure of Cancel itself does not stop the loop.
                    t.Cancel();
                } catch (...) {
                }
            }
        }
        t.Close();
    } catch (const std::exception& e) {
        // The wait window goes before the message is shown.
        settings_bridge::HideWait();
        SetModified(false);
        settings_bridge::ShowPlainMessage(MessageBytesToQString(e.what()));
        return;
    }
    settings_bridge::HideWait();
    SetModified(false);
    // The rows were written through a separate table object, so the settings store's open table is
    // refreshed to show them.
    if (QVOptions().IsOpen()) QVOptions().Table().Refresh();
}

void TfrmDLGAuswahldatenKxDbEdit::AddRow() {
    QTableWidget& grid = *ui_->sgDaten;
    const int current = grid.currentRow();
    // The visual index is needed because Rows returns the order shown. With the second of three
    // rows current, at is 2 and the blank row lands between the second and the third; without a
    // current row it goes to the end.
    const int at = current >= 0 ? grid.verticalHeader()->visualIndex(current) + 1 : grid.rowCount();
    std::vector<QStringList> rows = Rows();
    rows.insert(rows.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(rows.size())),
                QStringList{QString(), QString()});
    SetRows(rows);
    grid.setCurrentCell(at, 1);
    SetModified(true);
}

void TfrmDLGAuswahldatenKxDbEdit::DeleteRow() {
    QTableWidget& grid = *ui_->sgDaten;
    const int current = grid.currentRow();
    if (current < 0) return;
    const int visual = grid.verticalHeader()->visualIndex(current);
    std::vector<QStringList> rows = Rows();
    // Deleting the only row blanks it instead, so the grid never becomes empty.
    if (rows.size() <= 1)
        rows = {QStringList{QString(), QString()}};
    else
        rows.erase(rows.begin() + visual);
    SetRows(rows);
    // The row that moved up becomes current. After deleting the last of three rows, visual is 2
    // but only rows 0 and 1 remain, so the minimum selects 1.
    grid.setCurrentCell(std::min(visual, grid.rowCount() - 1), 1);
    SetModified(true);
}

// Column 1 sorts by code, any other value by description. Upper and lower case count as equal and
// such rows keep their order, so "b", "A", "a" becomes "A", "a", "b". Saving makes the sorted
// order permanent, because it renumbers the rows.
void TfrmDLGAuswahldatenKxDbEdit::SortBy(int column) {
    std::vector<QStringList> rows = Rows();
    const int field = column == 1 ? 0 : 1;
    std::stable_sort(rows.begin(), rows.end(), [field](const QStringList& a, const QStringList& b) {
        return QString::compare(a.value(field), b.value(field), Qt::CaseInsensitive) < 0;
    });
    SetRows(rows);
    SetModified(true);
}

void TfrmDLGAuswahldatenKxDbEdit::ClearWholeList() {
    if (!Ui().Confirm(QStringLiteral("Möchten Sie die komplette Liste löschen?"), QStringLiteral("Auswahldaten"))) return;
    // Clears the grid only; the stored rows stay until SaveList runs. The single blank row left
    // here has no code, so that save writes nothing back.
    SetRows({});
    ui_->sgDaten->setCurrentCell(0, 1);
    SetModified(true);
}

void TfrmDLGAuswahldatenKxDbEdit::PrintList() {
    // Printing gets only the category and not the grid's rows, so the grid is saved first.
    SaveList();
    QVOptions().PrintSettings(category_);
}

void TfrmDLGAuswahldatenKxDbEdit::keyPressEvent(QKeyEvent* event) {
    // Escape closes with OK, as "Schließen" does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog would reject on Escape, and Execute would then return without saving the
        // changes.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmDLGAuswahldatenKxDbEdit::eventFilter(QObject* watched, QEvent* event) {
    QTableWidget& grid = *ui_->sgDaten;
    if (watched == &grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Enter advances to the next cell (the code's row continues in
            // the next row's code).
            const int row = grid.currentRow();
            const int column = grid.currentColumn();
            // From the code Enter goes to the description, and from there to the next row's code.
            // In the last row's description it stays put. With no current cell, row is -1 and the
            // first row's code is selected.
            if (column < 2 && column >= 1)
                grid.setCurrentCell(row, column + 1);
            else if (row + 1 < grid.rowCount())
                grid.setCurrentCell(row + 1, 1);
            // The key is used up here, so neither the grid nor the dialog acts on Enter as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmDLGAuswahldatenKxDbEdit::Execute(const QString& category, const QString& caption) {
    Fill(category, caption);
    const bool confirmed = Ui().ExecDialog(*this) == QDialog::Accepted;
    // A rejected dialog drops the unsaved changes; what the save button has already written stays
    // stored.
    if (!confirmed) return false;
    if (modified_) SaveList();
    return true;
}

}  // namespace kx
