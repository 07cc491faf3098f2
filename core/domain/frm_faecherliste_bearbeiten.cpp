#include "core/domain/frm_faecherliste_bearbeiten.h"

#include <QHeaderView>
#include <algorithm>
#include <QMenu>

#include "core/seams/grid_print.h"
#include "core/domain/faecher.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_faecherliste_bearbeiten.h"

namespace kx {

void RebuildCodeList(TQVFaecher& list, const std::vector<QStringList>& rows) {
    list.Clear();
    for (const QStringList& row : rows) {
        const QString code = row.value(0).trimmed();
        if (code.isEmpty() || list.ContainsCode(code)) continue;
        list.Add(code, row.value(1).trimmed());
    }
}

TfrmFaecherlisteBearbeiten::TfrmFaecherlisteBearbeiten(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmFaecherlisteBearbeiten>()) {
    ui_->setupUi(this);
    QTableWidget& grid = *ui_->sgDaten;
    grid.horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grid.setColumnWidth(0, 20);
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmDaten"));
    menu->addAction(ui_->actTabelleDrucken);
    connect(&grid, &QWidget::customContextMenuRequested, this,
            [menu, &grid](const QPoint& at) { menu->popup(grid.viewport()->mapToGlobal(at)); });
    connect(ui_->btAdd, &QPushButton::clicked, this, &TfrmFaecherlisteBearbeiten::AddRow);
    connect(ui_->btDelete, &QPushButton::clicked, this, &TfrmFaecherlisteBearbeiten::DeleteRow);
    connect(ui_->actTabelleDrucken, &QAction::triggered, this, &TfrmFaecherlisteBearbeiten::PrintTable);
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] {
        Ui().Beep();
        accept();
    });
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmFaecherlisteBearbeiten::~TfrmFaecherlisteBearbeiten() = default;

void TfrmFaecherlisteBearbeiten::Fill(const QString& title) {
    setWindowTitle(QStringLiteral(" ") + title);
    QTableWidget& grid = *ui_->sgDaten;
    grid.setRowCount(0);
    grid.setRowCount(std::max(1, List->Count()));
    for (int i = 0; i < List->Count(); ++i) {
        grid.setItem(i, 1, new QTableWidgetItem(List->Item(i).Kuerzel));
        grid.setItem(i, 2, new QTableWidgetItem(List->Item(i).Name));
    }
    grid.setCurrentCell(0, 1);
}

std::vector<QStringList> TfrmFaecherlisteBearbeiten::Rows() const {
    const QTableWidget& grid = *ui_->sgDaten;
    std::vector<QStringList> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QTableWidgetItem* code = grid.item(row, 1);
        const QTableWidgetItem* text = grid.item(row, 2);
        rows.push_back({code != nullptr ? code->text() : QString(), text != nullptr ? text->text() : QString()});
    }
    return rows;
}

void TfrmFaecherlisteBearbeiten::AddRow() {
    QTableWidget& grid = *ui_->sgDaten;
    const int at = grid.currentRow() >= 0 ? grid.currentRow() + 1 : grid.rowCount();
    grid.insertRow(at);
    grid.setCurrentCell(at, 1);
}

void TfrmFaecherlisteBearbeiten::DeleteRow() {
    QTableWidget& grid = *ui_->sgDaten;
    const int row = grid.currentRow();
    if (row < 0) return;
    // With the header and a single row left, the row is emptied instead.
    if (grid.rowCount() < 2) {
        grid.setItem(row, 1, new QTableWidgetItem());
        grid.setItem(row, 2, new QTableWidgetItem());
        return;
    }
    grid.removeRow(row);
}

void TfrmFaecherlisteBearbeiten::PrintTable() {
    GridPrintJob job;
    job.jobName = QStringLiteral("Datentabelle");
    job.title = QStringLiteral("Schuldaten");
    job.header = QStringList{QStringLiteral("-"), QStringLiteral("Kürzel"), QStringLiteral("Bezeichnung")};
    for (const QStringList& row : Rows()) job.rows.push_back(QStringList{QString()} + row);
    GridPrinting().PrintGrid(job);
}

bool TfrmFaecherlisteBearbeiten::Collect(int dialogResult) {
    if (dialogResult != QDialog::Accepted) return false;
    RebuildCodeList(*List, Rows());
    return true;
}

bool TfrmFaecherlisteBearbeiten::Execute(const QString& title) {
    Fill(title);
    return Collect(Ui().ExecDialog(*this));
}

}  // namespace kx
