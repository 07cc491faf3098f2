#include "core/domain/frm_qv_statistik_sel_fremdsprache.h"

#include <QHeaderView>

#include "core/helpers/check_list_grid.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qv_statistik_sel_fremdsprache.h"

namespace kx {

TfrmQVStatistikSelFremdsprache::TfrmQVStatistikSelFremdsprache(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVStatistikSelFremdsprache>()) {
    ui_->setupUi(this);
    grid_ = new CheckListGrid(*ui_->sg, this);
    ui_->sg->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    ui_->sg->setColumnWidth(0, 20);
    ui_->sg->setColumnWidth(1, 40);
    connect(ui_->sg, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
}

TfrmQVStatistikSelFremdsprache::~TfrmQVStatistikSelFremdsprache() = default;

void TfrmQVStatistikSelFremdsprache::Fill(const QStringList& lines, const QString& current) {
    current_ = current;
    QStringList codes;
    QStringList texts;
    for (const QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        codes << (eq < 0 ? line : line.left(eq));
        texts << value.section(QLatin1Char('#'), 0, 0);
    }
    grid_->SetRows(codes, texts);
    grid_->CheckCodes(current);
    ui_->sg->setFocus();
}

QString TfrmQVStatistikSelFremdsprache::Collect(int dialogResult) const {
    return dialogResult == QDialog::Accepted ? grid_->CheckedCodes() : current_;
}

QString TfrmQVStatistikSelFremdsprache::Execute(const QStringList& lines, const QString& current) {
    Fill(lines, current);
    return Collect(Ui().ExecDialog(*this));
}

}  // namespace kx
