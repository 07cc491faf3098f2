/*
 * Runs a modal choice over one category of the Einstellungen table and turns the ticks into a
 * comma list of codes. Fill must come first: it remembers the current list and the choice mode,
 * reads codes and texts, hands them to the CheckListGrid and ticks the codes already chosen.
 * Collect only reads that state, so its answer depends on the dialog result, on listRows_ and on
 * the ticks in the grid. Execute chains the two around the dialog run.
 */
#include "core/settings/frm_dlg_auswahldaten_kx_db_select.h"

#include <QHeaderView>
#include <exception>

#include "core/helpers/check_list_grid.h"
#include "core/helpers/dialog_placement.h"
#include "core/settings/settings_bridge.h"
#include "core/helpers/text_helpers.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_dlg_auswahldaten_kx_db_select.h"

namespace kx {

TfrmDLGAuswahldatenKxDbSelect::TfrmDLGAuswahldatenKxDbSelect(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDLGAuswahldatenKxDbSelect>()) {
    ui_->setupUi(this);
    grid_ = new CheckListGrid(*ui_->sg, this);
    ui_->sg->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    connect(ui_->btAuswahlAlle, &QPushButton::clicked, this, [this] { grid_->SetAllChecked(true); });
    connect(ui_->btAuswahlKeiner, &QPushButton::clicked, this, [this] { grid_->SetAllChecked(false); });
    // The double-clicked row is ticked before accept(), because Collect builds the result from the
    // ticks and not from the current row.
    connect(ui_->sg, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        grid_->CheckRow(row);
        accept();
    });
}

TfrmDLGAuswahldatenKxDbSelect::~TfrmDLGAuswahldatenKxDbSelect() = default;

void TfrmDLGAuswahldatenKxDbSelect::Fill(const QString& category, const QString& current, bool multiple) {
    current_ = current;
    multiple_ = multiple;
    setWindowTitle(QStringLiteral("Auswahl ") + category + QStringLiteral("  (Ankreuzen u. ENTER drücken)"));
    PlaceBelowActiveWindowTop(*this);
    ui_->btAuswahlAlle->setEnabled(multiple);
    grid_->SetSingleChoice(!multiple);

    // Both lists grow in step, one code and one text per record, so index i in either belongs to
    // the same entry.
    QStringList codes;
    QStringList texts;
    try {
        kxdb::TKXDBQuery q;
        q.SetSessionName(settings_bridge::ProgramSessionName());
        q.SetDatabaseName(settings_bridge::ProgramDatabaseName());
        q.SetSQL("SELECT Name, Nr, VS FROM Einstellungen WHERE Kategorie =" + QuotedSQL(category) +
                 " ORDER BY Nr,Name");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            codes << Cp1252ToQString(q.FieldByName("Name").AsString());
            texts << Cp1252ToQString(q.FieldByName("VS").AsString());
        }
        q.Close();
    } catch (const std::exception&) {
        // A failure halfway through the loop would leave a partial list, so what was read so far
        // is dropped and the grid gets no rows.
        codes.clear();
        texts.clear();
    }
    grid_->SetRows(codes, texts);
    listRows_ = grid_->RowCount();
    ui_->sg->setColumnWidth(0, 20);
    ui_->sg->setColumnWidth(1, 70);
    if (listRows_ > 0) {
        ui_->sg->resizeColumnToContents(1);
        grid_->CheckCodes(current);
    }
    ui_->btAuswahlAlle->setVisible(listRows_ > 0);
    ui_->btAuswahlKeiner->setVisible(listRows_ > 0);
    ui_->sg->setFocus();
}

QString TfrmDLGAuswahldatenKxDbSelect::Collect(int dialogResult) const {
    if (dialogResult != QDialog::Accepted) return current_;
    if (listRows_ == 0) return QLatin1String(kEmptyList);
    const QString codes = grid_->CheckedCodes();
    // With the ticks "D,E" single choice returns "D", the first field.
    return multiple_ ? codes : ExtractField(codes, QLatin1Char(','), 1);
}

QString TfrmDLGAuswahldatenKxDbSelect::Execute(const QString& category, const QString& current, bool multiple) {
    Fill(category, current, multiple);
    return Collect(Ui().ExecDialog(*this));
}

}  // namespace kx
