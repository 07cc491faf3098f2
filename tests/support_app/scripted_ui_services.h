#pragma once
// A stand-in for the user: answers each dialog from a script given in
// advance, records every call, and refuses a call it was not told about
// (wrong kind, nothing left, or text that lacks the expected fragment) by
// recording the failure and throwing UnexpectedUiCall. Beeps are recorded
// and need no script.
//
// The program's own forms (ExecDialog) are answered by AnswerDialog, whose
// action works the form's controls and returns the dialog result; a form
// with a password edit also takes AnswerPassword / CancelPassword (the edit
// is filled and the form accepted, or the form rejected). Such a call is
// recorded with the window title as caption, the form's object name as
// instruction and the texts of its labels, one a line, as text.
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/ui/user_interface.h"

namespace kx {

enum class UiCallKind { MessageBox, Confirm, TaskDialog, Password, OpenFile, OpenFiles, SaveFile, ChooseFolder, Beep, Dialog };

const char* UiCallKindName(UiCallKind kind);

struct UiCall {
    UiCallKind kind = UiCallKind::MessageBox;
    QString caption;      // message caption, task-dialog title, prompt caption
    QString text;         // message text, password prompt text
    QString instruction;  // task dialog; password prompt title line
    QString content;      // task dialog; password prompt file line
    UiIcon icon = UiIcon::None;
    unsigned buttons = 0;         // common buttons
    std::vector<int> customIds;   // custom task-dialog buttons
    QString folder;               // file and folder choosers

    // caption, text, instruction and content joined by new lines.
    QString AllText() const;
};

class UnexpectedUiCall : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ScriptedUiServices : public UiServices {
public:
    // Each answer may carry a fragment that the call's texts must contain.
    ScriptedUiServices& AnswerMessage(int result = mrOk, const QString& expect = {});
    ScriptedUiServices& AnswerConfirm(bool yes, const QString& expect = {});
    ScriptedUiServices& AnswerTaskDialog(int id, const QString& expect = {});
    ScriptedUiServices& AnswerPassword(const QString& password, const QString& expect = {});
    ScriptedUiServices& CancelPassword(const QString& expect = {});
    ScriptedUiServices& AnswerOpenFile(const QString& path);
    ScriptedUiServices& AnswerOpenFiles(const QStringList& paths);
    ScriptedUiServices& AnswerSaveFile(const QString& path);
    ScriptedUiServices& AnswerFolder(const QString& path);
    // The action receives the form (filled, not shown) and returns the
    // dialog result.
    ScriptedUiServices& AnswerDialog(std::function<int(QDialog&)> action, const QString& expect = {});

    const std::vector<UiCall>& Calls() const { return calls_; }
    // Calls of one kind, in order.
    std::vector<UiCall> CallsOf(UiCallKind kind) const;
    std::size_t PendingAnswers() const { return script_.size(); }
    // Every refused call, described.
    const QStringList& Failures() const { return failures_; }

    int MessageBox(const QString& text, const QString& caption, UiIcon icon, unsigned buttons) override;
    bool Confirm(const QString& text, const QString& caption) override;
    int TaskDialog(const TaskDialogSpec& spec) override;
    std::optional<QString> AskPassword(const PasswordPromptSpec& spec) override;
    QString OpenFileName(const FileDialogSpec& spec) override;
    QStringList OpenFileNames(const FileDialogSpec& spec) override;
    QString SaveFileName(const FileDialogSpec& spec) override;
    QString ChooseFolder(const QString& caption, const QString& folder) override;
    void Beep() override;
    int RunDialog(QDialog& dialog) override;

private:
    struct Answer {
        UiCallKind kind;
        int result = 0;
        bool cancelled = false;
        QString text;
        QStringList texts;
        QString expect;
        std::function<int(QDialog&)> action = {};
    };
    ScriptedUiServices& Push(Answer answer);
    // Records the call and hands out the next answer, or refuses the call.
    Answer Take(UiCall call);
    [[noreturn]] void Refuse(const QString& why);

    std::deque<Answer> script_;
    std::vector<UiCall> calls_;
    QStringList failures_;
};

}  // namespace kx
