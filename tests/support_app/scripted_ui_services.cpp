/*
 * Plays the user from a queue of answers. The Answer functions append to script_, and each service
 * the program calls describes itself as a UiCall and passes it to Take, which logs it and matches
 * it against the front of the queue. A mismatch ends in Refuse, which notes the failure and
 * throws. Because answers are used strictly in order, a test must queue them in the order in which
 * the program will ask.
 */
#include "support_app/scripted_ui_services.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "platform/ui/mnemonics.h"

namespace kx {

// The names go into the failure messages that Take builds.
const char* UiCallKindName(UiCallKind kind) {
    switch (kind) {
        case UiCallKind::MessageBox: return "message box";
        case UiCallKind::Confirm: return "confirmation";
        case UiCallKind::TaskDialog: return "task dialog";
        case UiCallKind::Password: return "password prompt";
        case UiCallKind::OpenFile: return "open-file dialog";
        case UiCallKind::OpenFiles: return "open-files dialog";
        case UiCallKind::SaveFile: return "save-file dialog";
        case UiCallKind::ChooseFolder: return "folder chooser";
        case UiCallKind::Beep: return "beep";
        case UiCallKind::Dialog: return "form";
    }
    return "?";
}

// Take searches this text for the expected fragment, so a fragment may come from any of the four
// parts. Empty parts add no blank line: caption "A" and content "B" alone give "A", a line break
// and "B". The folder of a file chooser is not included.
QString UiCall::AllText() const {
    QStringList parts;
    for (const QString* p : {&caption, &text, &instruction, &content})
        if (!p->isEmpty()) parts << *p;
    return parts.join(QLatin1Char('\n'));
}

// Returning the object lets a test chain its answers in one statement.
ScriptedUiServices& ScriptedUiServices::Push(Answer answer) {
    script_.push_back(std::move(answer));
    return *this;
}

ScriptedUiServices& ScriptedUiServices::AnswerMessage(int result, const QString& expect) {
    return Push({UiCallKind::MessageBox, result, false, {}, {}, expect});
}
ScriptedUiServices& ScriptedUiServices::AnswerConfirm(bool yes, const QString& expect) {
    return Push({UiCallKind::Confirm, yes ? mrYes : mrNo, false, {}, {}, expect});
}
ScriptedUiServices& ScriptedUiServices::AnswerTaskDialog(int id, const QString& expect) {
    return Push({UiCallKind::TaskDialog, id, false, {}, {}, expect});
}
ScriptedUiServices& ScriptedUiServices::AnswerPassword(const QString& password, const QString& expect) {
    return Push({UiCallKind::Password, mrOk, false, password, {}, expect});
}
// The cancelled flag is what AskPassword and RunDialog look at; they do not read the result.
ScriptedUiServices& ScriptedUiServices::CancelPassword(const QString& expect) {
    return Push({UiCallKind::Password, mrCancel, true, {}, {}, expect});
}
// An empty path stands for a cancelled chooser, since OpenFileName hands the text on as it is. The
// choosers take no expected fragment, so only their kind is checked.
ScriptedUiServices& ScriptedUiServices::AnswerOpenFile(const QString& path) {
    return Push({UiCallKind::OpenFile, mrOk, path.isEmpty(), path, {}, {}});
}
ScriptedUiServices& ScriptedUiServices::AnswerOpenFiles(const QStringList& paths) {
    return Push({UiCallKind::OpenFiles, mrOk, paths.isEmpty(), {}, paths, {}});
}
ScriptedUiServices& ScriptedUiServices::AnswerSaveFile(const QString& path) {
    return Push({UiCallKind::SaveFile, mrOk, path.isEmpty(), path, {}, {}});
}
ScriptedUiServices& ScriptedUiServices::AnswerFolder(const QString& path) {
    return Push({UiCallKind::ChooseFolder, mrOk, path.isEmpty(), path, {}, {}});
}

// The stored result of 0 is not used: RunDialog returns whatever the action returns.
ScriptedUiServices& ScriptedUiServices::AnswerDialog(std::function<int(QDialog&)> action, const QString& expect) {
    Answer a{UiCallKind::Dialog, 0, false, {}, {}, expect};
    a.action = std::move(action);
    return Push(std::move(a));
}

std::vector<UiCall> ScriptedUiServices::CallsOf(UiCallKind kind) const {
    std::vector<UiCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [kind](const UiCall& c) { return c.kind == kind; });
    return out;
}

// The failure is stored before the throw, so a test can still see it in Failures() when code in
// between catches the exception.
void ScriptedUiServices::Refuse(const QString& why) {
    failures_ << why;
    throw UnexpectedUiCall(why.toStdString());
}

ScriptedUiServices::Answer ScriptedUiServices::Take(UiCall call) {
    // Logged before any check, so refused calls appear in Calls() too.
    calls_.push_back(call);
    const QString shown = QStringLiteral("%1 \"%2\"").arg(QLatin1String(UiCallKindName(call.kind)), call.AllText());
    if (script_.empty()) Refuse(QStringLiteral("unexpected %1: no answer left").arg(shown));
    // A copy, because pop_front below destroys the queued element.
    Answer answer = script_.front();
    if (answer.kind != call.kind)
        Refuse(QStringLiteral("unexpected %1: the script expected a %2")
                   .arg(shown, QLatin1String(UiCallKindName(answer.kind))));
    if (!answer.expect.isEmpty() && !call.AllText().contains(answer.expect))
        Refuse(QStringLiteral("unexpected %1: the text lacks \"%2\"").arg(shown, answer.expect));
    // Reached only when kind and text fit. A refused call leaves its answer at the front, where
    // PendingAnswers still counts it.
    script_.pop_front();
    return answer;
}

namespace {

// Tells whether the bit mask holds the button for a result: with ubYes | ubNo, mrNo is offered and
// mrCancel is not. Results without a case here count as not offered.
bool OffersCommon(unsigned buttons, int result) {
    switch (result) {
        case mrOk: return buttons & ubOk;
        case mrYes: return buttons & ubYes;
        case mrNo: return buttons & ubNo;
        case mrCancel: return buttons & ubCancel;
        case mrClose: return buttons & ubClose;
        default: return false;
    }
}

}  // namespace

int ScriptedUiServices::MessageBox(const QString& text, const QString& caption, UiIcon icon, unsigned buttons) {
    UiCall call;
    call.kind = UiCallKind::MessageBox;
    call.caption = caption;
    call.text = text;
    call.icon = icon;
    call.buttons = buttons;
    const Answer a = Take(call);
    // A result the real box could not return is a mistake in the script. The answer has already
    // been taken from the queue at this point.
    if (!OffersCommon(buttons, a.result))
        Refuse(QStringLiteral("message box \"%1\" offers no button for the scripted result %2").arg(text).arg(a.result));
    return a.result;
}

bool ScriptedUiServices::Confirm(const QString& text, const QString& caption) {
    UiCall call;
    call.kind = UiCallKind::Confirm;
    call.caption = caption;
    call.text = text;
    call.icon = UiIcon::Question;
    call.buttons = ubYes | ubNo;
    return Take(call).result == mrYes;
}

int ScriptedUiServices::TaskDialog(const TaskDialogSpec& spec) {
    UiCall call;
    call.kind = UiCallKind::TaskDialog;
    call.caption = spec.title;
    call.instruction = spec.instruction;
    call.content = spec.content;
    call.icon = spec.icon;
    call.buttons = spec.commonButtons;
    for (const TaskDialogButton& b : spec.buttons) call.customIds.push_back(b.id);
    const Answer a = Take(call);
    const bool custom = std::find(call.customIds.begin(), call.customIds.end(), a.result) != call.customIds.end();
    // Cancel is accepted even without a Cancel button. With a custom id 101 and ubOk, for example,
    // 101, mrOk and mrCancel pass, while mrNo is refused.
    if (!custom && !OffersCommon(spec.commonButtons, a.result) && a.result != mrCancel)
        Refuse(QStringLiteral("task dialog \"%1\" offers no button %2").arg(spec.instruction).arg(a.result));
    return a.result;
}

std::optional<QString> ScriptedUiServices::AskPassword(const PasswordPromptSpec& spec) {
    UiCall call;
    call.kind = UiCallKind::Password;
    call.caption = spec.caption;
    call.instruction = spec.title;
    call.content = spec.fileLine;
    call.text = spec.text;
    const Answer a = Take(call);
    // No value means cancelled, which keeps it apart from an empty password that was confirmed.
    if (a.cancelled) return std::nullopt;
    return a.text;
}

QString ScriptedUiServices::OpenFileName(const FileDialogSpec& spec) {
    UiCall call;
    call.kind = UiCallKind::OpenFile;
    call.caption = spec.caption;
    call.folder = spec.folder;
    return Take(call).text;
}

QStringList ScriptedUiServices::OpenFileNames(const FileDialogSpec& spec) {
    UiCall call;
    call.kind = UiCallKind::OpenFiles;
    call.caption = spec.caption;
    call.folder = spec.folder;
    return Take(call).texts;
}

QString ScriptedUiServices::SaveFileName(const FileDialogSpec& spec) {
    UiCall call;
    call.kind = UiCallKind::SaveFile;
    call.caption = spec.caption;
    call.folder = spec.folder;
    return Take(call).text;
}

QString ScriptedUiServices::ChooseFolder(const QString& caption, const QString& folder) {
    UiCall call;
    call.kind = UiCallKind::ChooseFolder;
    call.caption = caption;
    call.folder = folder;
    return Take(call).text;
}

void ScriptedUiServices::Beep() {
    UiCall call;
    call.kind = UiCallKind::Beep;
    // Goes straight into the log instead of through Take, so a beep neither needs nor uses up an
    // answer.
    calls_.push_back(call);
}

int ScriptedUiServices::RunDialog(QDialog& dialog) {
    UiCall call;
    call.kind = UiCallKind::Dialog;
    call.caption = dialog.windowTitle();
    call.instruction = dialog.objectName();
    QStringList labels;
    // The labels as shown: a form label without its mnemonic mark.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) labels << (label->buddy() != nullptr ? WithoutMnemonic(label->text()) : label->text());
    call.text = labels.join(QLatin1Char('\n'));
    // The first password edit found is the one that gets filled.
    QLineEdit* passwordEdit = nullptr;
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->echoMode() == QLineEdit::Password) {
            passwordEdit = edit;
            break;
        }
    // The kind must be settled before Take compares it. A form with a password edit counts as a
    // password prompt only if such an answer is next; otherwise it stays a form, so AnswerDialog
    // works for it as well.
    if (passwordEdit != nullptr && !script_.empty() && script_.front().kind == UiCallKind::Password)
        call.kind = UiCallKind::Password;
    const Answer a = Take(call);
    // This kind is set only when an edit was found, so passwordEdit is not null here. The form is
    // not executed: the edit is filled and the result returned without calling accept().
    if (call.kind == UiCallKind::Password) {
        if (a.cancelled) return QDialog::Rejected;
        passwordEdit->setText(a.text);
        return QDialog::Accepted;
    }
    // An answer without an action rejects the form.
    return a.action ? a.action(dialog) : QDialog::Rejected;
}

}  // namespace kx
