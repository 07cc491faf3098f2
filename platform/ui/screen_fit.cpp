#include "platform/ui/screen_fit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace kx {

namespace {

QScreen* ScreenOf(const QWidget& window) {
    QScreen* screen = nullptr;
    if (const QWidget* parent = window.parentWidget()) screen = parent->screen();
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen;
}

}  // namespace

QSize RoomOnScreen(const QWidget& window) {
    QScreen* screen = ScreenOf(window);
    if (screen == nullptr) return {};
    const QRect area = screen->availableGeometry();
    return {area.width() - 2 * kFrameRoom, area.height() - kTitleBarRoom - kFrameRoom};
}

void FitToScreen(QWidget& window) {
    QScreen* screen = ScreenOf(window);
    const QSize room = RoomOnScreen(window);
    if (!room.isValid()) return;
    if (QLayout* layout = window.layout()) layout->activate();
    QSize size = window.size();
    // A window never shown has not taken its layout's wishes yet.
    if (!window.testAttribute(Qt::WA_Resized)) size = size.expandedTo(window.sizeHint());
    size = size.boundedTo(room).expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize());
    size = size.boundedTo(window.maximumSize());
    if (size != window.size()) window.resize(size);
    // A window placed by its caller stays on the screen, its title bar too.
    if (window.testAttribute(Qt::WA_Moved) && screen != nullptr) {
        const QRect area = screen->availableGeometry();
        QPoint pos = window.pos();
        // pos() is the frame's corner: the frame, the title bar and the
        // window below it end inside the area.
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() + 1 - 2 * kFrameRoom - size.width())));
        pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - kTitleBarRoom - kFrameRoom - size.height())));
        if (pos != window.pos()) window.move(pos);
    }
}

QScrollArea* MakeScrollable(QWidget& page) {
    QLayout* layout = page.layout();
    auto* content = new QWidget;
    content->setObjectName(page.objectName() + QStringLiteral("Inhalt"));
    // The layout and, with it, its controls move to the content widget.
    content->setLayout(layout);
    auto* area = new QScrollArea(&page);
    area->setObjectName(page.objectName() + QStringLiteral("Rollbereich"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(content);
    auto* outer = new QVBoxLayout(&page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return area;
}

}  // namespace kx
