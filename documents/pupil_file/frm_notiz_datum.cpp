/*
 * Asks for a date as text: the preset is selected in full, so typing replaces it, and the answer
 * comes back as typed, without surrounding blanks.
 */
#include "documents/pupil_file/frm_notiz_datum.h"

#include "platform/ui/user_interface.h"
#include "ui_frm_notiz_datum.h"

namespace kx {

TfrmNotizDatum::TfrmNotizDatum(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmNotizDatum>()) {
    ui_->setupUi(this);
}

TfrmNotizDatum::~TfrmNotizDatum() = default;

QString TfrmNotizDatum::Ask(const QString& preset) {
    ui_->edDatum->setText(preset);
    ui_->edDatum->selectAll();
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return {};
    return ui_->edDatum->text().trimmed();
}

}  // namespace kx
