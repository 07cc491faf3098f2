#pragma once
// The real dialogs behind UiServices, on Qt Widgets. The task dialog is our
// own small dialog: icon, bold instruction, simple-HTML content, custom
// buttons or command links and common buttons. Its parts carry object names
// ("lbInstruction", "lbContent", "btTask<id>", "btOk", ...) so that tests
// can find and press them.
#include <QWidget>

#include "platform/ui/user_interface.h"

class QDialog;

namespace kx {

class QtUiServices : public UiServices {
public:
    // Dialogs are owned by the active window, or by parent when there is none.
    explicit QtUiServices(QWidget* parent = nullptr) : parent_(parent) {}

    int MessageBox(const QString& text, const QString& caption, UiIcon icon, unsigned buttons) override;
    bool Confirm(const QString& text, const QString& caption) override;
    int TaskDialog(const TaskDialogSpec& spec) override;
    std::optional<QString> AskPassword(const PasswordPromptSpec& spec) override;
    QString OpenFileName(const FileDialogSpec& spec) override;
    QStringList OpenFileNames(const FileDialogSpec& spec) override;
    QString SaveFileName(const FileDialogSpec& spec) override;
    QString ChooseFolder(const QString& caption, const QString& folder) override;
    void Beep() override;

private:
    QWidget* Owner() const;
    QWidget* parent_;
};

// The least width of a task dialog's content text.
inline constexpr int kTaskDialogContentWidth = 460;

// Builds the task dialog without running it; its result() after exec() is
// the chosen id. Used by QtUiServices and by tests of the dialog itself.
QDialog* BuildTaskDialog(const TaskDialogSpec& spec, QWidget* parent);

}  // namespace kx
