/*
 * Moves a form relative to the active window's outer frame, so the distance is measured from above
 * its title bar.
 */
#include "core/helpers/dialog_placement.h"

#include <QApplication>
#include <QWidget>

namespace kx {

void PlaceBelowActiveWindowTop(QWidget& form) {
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr || active == &form) return;
    const QRect frame = active->frameGeometry();
    form.move(frame.left() + (frame.width() - form.width()) / 2, frame.top() + 40);
}

}  // namespace kx
