#include "core/program/frm_qvp_info_frm.h"

#include <QApplication>
#include <QEvent>
#include <QUrl>

#include "platform/system/desktop.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_qvp_info_frm.h"

namespace kx {

const QString TfrmQVPInfoFRM::kWebAddress = QStringLiteral("https://www.quivel-software.de");

TfrmQVPInfoFRM::TfrmQVPInfoFRM(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVPInfoFRM>()) {
    ui_->setupUi(this);
    ui_->lbWeb->setText(kWebAddress);
    // QLabel has no clicked signal, so the mouse events are watched here.
    ui_->lbWeb->installEventFilter(this);
}

TfrmQVPInfoFRM::~TfrmQVPInfoFRM() = default;

void TfrmQVPInfoFRM::Fill(const Content& content) {
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the picture set in the form stays.
    if (!icon.isNull()) ui_->imIcon->setPixmap(icon.pixmap(48, 48));
    ui_->lbTitel->setText(content.title.isEmpty() ? content.productName : content.title);
    QString version = QStringLiteral("Version ") + content.productVersion;
    // Version "2.1" gives "Version 2.1", and "Version 2.1 (P)" when portable.
    if (content.portable) version += QStringLiteral(" (P)");
    ui_->lbVersion->setText(version);
    ui_->lbCopyright->setText(content.copyright);
}

void TfrmQVPInfoFRM::Execute(const Content& content) {
    Fill(content);
    Ui().ExecDialog(*this);
}

void TfrmQVPInfoFRM::WebLabelClicked() {
    ui_->lbWeb->setStyleSheet(QStringLiteral("color: red; text-decoration: underline;"));
    Desktop().OpenUrl(QUrl(kWebAddress));
}

bool TfrmQVPInfoFRM::eventFilter(QObject* watched, QEvent* event) {
    // Reacts to the release of any mouse button; returning true ends the handling of that event.
    if (watched == ui_->lbWeb && event->type() == QEvent::MouseButtonRelease) {
        WebLabelClicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
