#include "core/program/frm_qv_password_get_sqlite.h"

#include <QFileInfo>

#include "core/helpers/file_helpers.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qv_password_get_sqlite.h"

namespace kx {

TfrmQVPasswordGetSQLite::TfrmQVPasswordGetSQLite(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVPasswordGetSQLite>()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

TfrmQVPasswordGetSQLite::~TfrmQVPasswordGetSQLite() = default;

void TfrmQVPasswordGetSQLite::Fill(const QString& caption, const QString& title, const QString& fileName) {
    if (!caption.isEmpty()) setWindowTitle(caption);
    if (!title.isEmpty()) ui_->lbTitel->setText(title);
    ui_->lbDatei->setText(QFileInfo(NativePath(fileName)).fileName());
    ui_->edKennwort->clear();
    ui_->edKennwort->setFocus();
}

QString TfrmQVPasswordGetSQLite::Collect(int dialogResult) const {
    return dialogResult == QDialog::Accepted ? ui_->edKennwort->text() : kSQLiteCancelled;
}

QString TfrmQVPasswordGetSQLite::Execute(const QString& caption, const QString& title, const QString& fileName) {
    Fill(caption, title, fileName);
    const QString typed = Collect(Ui().ExecDialog(*this));
    ui_->edKennwort->clear();
    return typed;
}

}  // namespace kx
