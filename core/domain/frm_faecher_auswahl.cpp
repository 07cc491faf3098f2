#include "core/domain/frm_faecher_auswahl.h"

#include <QHeaderView>

#include "core/helpers/check_list_grid.h"
#include "core/helpers/dialog_placement.h"
#include "core/domain/faecher.h"
#include "core/helpers/text_helpers.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_faecher_auswahl.h"

namespace kx {

TfrmFaecherAuswahl::TfrmFaecherAuswahl(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmFaecherAuswahl>()) {
    ui_->setupUi(this);
    grid_ = new CheckListGrid(*ui_->sg, this);
    ui_->sg->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    ui_->sg->setColumnWidth(0, 20);
    ui_->sg->setColumnWidth(1, 70);
    connect(ui_->btAuswahlAlle, &QPushButton::clicked, this, [this] { grid_->SetAllChecked(true); });
    connect(ui_->btAuswahlKeiner, &QPushButton::clicked, this, [this] { grid_->SetAllChecked(false); });
    connect(ui_->sg, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        grid_->CheckRow(row);
        accept();
    });
}

TfrmFaecherAuswahl::~TfrmFaecherAuswahl() = default;

void TfrmFaecherAuswahl::Fill(const TQVFaecher& list, const QString& current) {
    current_ = current;
    setWindowTitle(QStringLiteral("Auswahl ankreuzen und ENTER drücken"));
    PlaceBelowActiveWindowTop(*this);
    ui_->btAuswahlAlle->setEnabled(!SingleChoice);
    grid_->SetSingleChoice(SingleChoice);
    QStringList codes;
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i) {
        codes << list.Item(i).Kuerzel;
        texts << list.Item(i).Name;
    }
    grid_->SetRows(codes, texts);
    grid_->CheckCodes(current);
    ui_->sg->setFocus();
}

QString TfrmFaecherAuswahl::Collect(int dialogResult) const {
    if (dialogResult != QDialog::Accepted) return current_;
    if (grid_->RowCount() == 0) return QLatin1String(kEmptyCheckList);
    const QString codes = grid_->CheckedCodes();
    return SingleChoice ? ExtractField(codes, QLatin1Char(','), 1) : codes;
}

QString TfrmFaecherAuswahl::Execute(const TQVFaecher& list, const QString& current) {
    Fill(list, current);
    return Collect(Ui().ExecDialog(*this));
}

}  // namespace kx
