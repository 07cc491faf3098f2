/*
 * Keeps the insert window beside its owner without blocking it. EditorForInsert comes before an
 * insert and Inserted after it, both looking the bound editor up again.
 */
#include "documents/letters/form_tool_window.h"

#include <QAbstractButton>

namespace kx {

void ConnectOkCancel(QDialog* dialog, QAbstractButton* ok, QAbstractButton* cancel) {
    QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
}

FormToolWindow::FormToolWindow(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setModal(false);
}

void FormToolWindow::ShowOrRaise() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    show();
}

TWPEditor* FormToolWindow::EditorForInsert() {
    // The QPointer turns null once the editor is destroyed, so a window that outlives it inserts
    // nothing.
    TWPEditor* editor = editor_.data();
    if (editor == nullptr || editor->isReadOnly()) return nullptr;
    editor->setFocus();
    return editor;
}

void FormToolWindow::Inserted() {
    if (TWPEditor* editor = editor_.data()) {
        editor->document()->setModified(true);
        editor->viewport()->update();
    }
}

}  // namespace kx
