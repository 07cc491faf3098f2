/*
 * A frameless notice on top of other windows that deletes itself when closed, so whoever closes it
 * while owning it must first switch that off.
 */
#include "core/program/qv_wait_info_form.h"

#include "ui_qv_wait_info_form.h"

namespace kx {

TfrmQVWaitInfo::TfrmQVWaitInfo(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TfrmQVWaitInfo>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets a style sheet paint the background of this QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
}

TfrmQVWaitInfo::~TfrmQVWaitInfo() = default;

void TfrmQVWaitInfo::SetMessage(const QString& message) { ui_->lbMessage->setText(message); }

QString TfrmQVWaitInfo::Message() const { return ui_->lbMessage->text(); }

}  // namespace kx
