/*
 * Fills a frameless window with the application's title and icon and centres it on the primary
 * screen. Both are read once, in the constructor, so they must be set on the application before
 * that.
 */
#include "core/program/qv_splash_frm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "ui_qv_splash_frm.h"

namespace kx {

TQVSplashFRM::TQVSplashFRM(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TQVSplashFRM>()) {
    ui_->setupUi(this);
    const QString title = QGuiApplication::applicationDisplayName();
    ui_->lbTitle->setText(title);
    setWindowTitle(title);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) ui_->imIcon->setPixmap(icon.pixmap(48, 48));
    setWindowIcon(icon);
    // Must come before the centring, which uses the final size: on a 1920x1080 screen a 400x200
    // window goes to 959-199 = 760, 539-99 = 440.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - rect().center());
    }
}

TQVSplashFRM::~TQVSplashFRM() = default;

QString TQVSplashFRM::Title() const { return ui_->lbTitle->text(); }

void TQVSplashFRM::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paints now instead of waiting for the event loop.
    repaint();
}

}  // namespace kx
