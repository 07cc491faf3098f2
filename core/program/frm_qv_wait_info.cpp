#include "core/program/frm_qv_wait_info.h"

#include "ui_frm_qv_wait_info.h"

namespace kx {

TfrmQVWaitInfo::TfrmQVWaitInfo(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TfrmQVWaitInfo>()) {
    ui_->setupUi(this);
    // A notice only: it never takes the keyboard from the window the user
    // works in, nor gets it back when a dialog closes.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
}

TfrmQVWaitInfo::~TfrmQVWaitInfo() = default;

void TfrmQVWaitInfo::SetMessage(const QString& message) { ui_->lbMessage->setText(message); }

QString TfrmQVWaitInfo::Message() const { return ui_->lbMessage->text(); }

}  // namespace kx
