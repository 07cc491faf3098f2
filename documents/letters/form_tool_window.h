#pragma once
// The base of the non-modal insert windows (data field, form field, tick
// field): a tool window that stays on top, bound to the word-processor
// control of the editor that opened it. The editor's window keeps one of
// each kind as its child; showing it again only brings it to the front.
#include <QDialog>
#include <QPointer>

class QAbstractButton;

#include "platform/wordproc/wp_editor.h"

namespace kx {

// The OK and Cancel buttons of a modal form-tool dialog close it.
void ConnectOkCancel(QDialog* dialog, QAbstractButton* ok, QAbstractButton* cancel);

class FormToolWindow : public QDialog {
    Q_OBJECT
public:
    explicit FormToolWindow(QWidget* owner);

    void Bind(TWPEditor* editor) { editor_ = editor; }
    TWPEditor* Editor() const { return editor_; }

    // The owner's window of this kind (made on first use), bound to the
    // editor, shown or brought to the front.
    template <class Window>
    static Window* ShowFor(QWidget* owner, TWPEditor* editor) {
        auto* window = owner ? owner->findChild<Window*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (window == nullptr) window = new Window(owner);
        window->Bind(editor);
        window->ShowOrRaise();
        return window;
    }
    void ShowOrRaise();

protected:
    // The editor to insert into: null when there is none or it is
    // read-only; otherwise it gets the focus.
    TWPEditor* EditorForInsert();
    // After an insert: modified and repainted.
    void Inserted();

private:
    QPointer<TWPEditor> editor_;
};

}  // namespace kx
