#include "core/program/frm_qv_wait_info.h"

#include "ui_frm_qv_wait_info.h"

namespace kx {

TfrmQVWaitInfo::TfrmQVWaitInfo(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TfrmQVWaitInfo>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
}

TfrmQVWaitInfo::~TfrmQVWaitInfo() = default;

void TfrmQVWaitInfo::SetMessage(const QString& message) { ui_->lbMessage->setText(message); }

QString TfrmQVWaitInfo::Message() const { return ui_->lbMessage->text(); }

}  // namespace kx
