/*
 * Asks for the password of an exchange file and keeps cancelling apart from an empty entry.
 * Execute fills the labels, runs the dialog and collects the answer.
 */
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

// Confirming an empty edit gives an optional holding an empty string, cancelling gives nullopt;
// callers must test has_value(), not whether the text is empty.
std::optional<QString> TfrmQVPasswordGetSQLite::Collect(int dialogResult) const {
    if (dialogResult != QDialog::Accepted) return std::nullopt;
    return ui_->edKennwort->text();
}

std::optional<QString> TfrmQVPasswordGetSQLite::Execute(const QString& caption, const QString& title,
                                                        const QString& fileName) {
    Fill(caption, title, fileName);
    const std::optional<QString> typed = Collect(Ui().ExecDialog(*this));
    // Emptied on both outcomes, so text typed before cancelling is not kept in the edit either.
    ui_->edKennwort->clear();
    return typed;
}

}  // namespace kx
