/*
 * Asks for a database password, naming the file concerned. Execute fills the labels, runs the
 * dialog and collects the text, in that order.
 */
#include "core/program/frm_qv_password_get_db.h"

#include <QFileInfo>

#include "core/helpers/file_helpers.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qv_password_get_db.h"

namespace kx {

TfrmQVPasswordGetDB::TfrmQVPasswordGetDB(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVPasswordGetDB>()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

TfrmQVPasswordGetDB::~TfrmQVPasswordGetDB() = default;

void TfrmQVPasswordGetDB::Fill(const QString& caption, const QString& title, const QString& fileName) {
    // An empty caption or title keeps what the window already shows, be it the form's own text or
    // that of an earlier call.
    if (!caption.isEmpty()) setWindowTitle(caption);
    if (!title.isEmpty()) ui_->lbTitel->setText(title);
    ui_->lbDatei->setText(QFileInfo(NativePath(fileName)).fileName());
    ui_->edKennwort->clear();
    ui_->edKennwort->setFocus();
}

QString TfrmQVPasswordGetDB::Collect(int dialogResult) const {
    // Callers cannot tell a cancelled prompt from an empty password.
    return dialogResult == QDialog::Accepted ? ui_->edKennwort->text() : QString();
}

QString TfrmQVPasswordGetDB::Execute(const QString& caption, const QString& title, const QString& fileName) {
    Fill(caption, title, fileName);
    const QString typed = Collect(Ui().ExecDialog(*this));
    // Must follow Collect, which reads this edit.
    ui_->edKennwort->clear();
    return typed;
}

}  // namespace kx
