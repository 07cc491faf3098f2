#pragma once
// The one seam for everything that asks the user: message boxes, yes/no
// questions, task dialogs, password prompts and file and folder choosers.
// Program code never creates such a dialog itself; it calls Ui(), so that a
// test can install a scripted stand-in that answers each call and records it.
//
// Results use the modal-result numbers the forms compare with: 1 OK,
// 2 Cancel, 6 Yes, 7 No, 8 Close; custom task-dialog buttons carry their own
// numbers (100 "do it", 101 "cancel" by the house convention).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QDialog;

namespace kx {

enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
};

enum class UiIcon { None, Information, Warning, Error, Question, Shield };

// Standard buttons of message boxes and task dialogs (combinable).
enum UiButton : unsigned {
    ubOk = 1u << 0,
    ubYes = 1u << 1,
    ubNo = 1u << 2,
    ubCancel = 1u << 3,
    ubClose = 1u << 4,
    ubAbort = 1u << 5,
    ubRetry = 1u << 6,
    ubIgnore = 1u << 7,
};

// The German caption of a standard button, with its mnemonic ("&Ja");
// empty for anything but a single UiButton flag.
QString StandardButtonCaption(UiButton button);

struct TaskDialogButton {
    int id = 0;           // the result when chosen (100, 101, ...)
    QString caption;
    QString hint;         // second line of a command link
};

struct TaskDialogSpec {
    QString title;        // window title (the product name for the program's own)
    QString instruction;  // the bold first line
    QString content;      // simple HTML: <br>, <b>, <i>
    UiIcon icon = UiIcon::None;
    unsigned commonButtons = 0;            // UiButton flags
    std::vector<TaskDialogButton> buttons;  // custom buttons, in order
    bool commandLinks = false;             // custom buttons drawn as command links
    int defaultButton = 0;                 // id of the default (0: the first)
};

struct PasswordPromptSpec {
    QString caption;       // window caption
    QString title;         // the title line
    QString fileLine;      // names the file; empty: no file line
    QString text;          // the explaining text
    QString okCaption = QStringLiteral("&OK");
    QString cancelCaption; // empty: no cancel button (closing = not confirmed)
};

struct FileDialogSpec {
    QString caption;
    QString folder;        // starting folder (or file)
    QString filter;        // "Text (*.txt);;Alle Dateien (*)"
    QString defaultSuffix; // for save dialogs
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // Plain message box (short notices and errors); returns the button.
    virtual int MessageBox(const QString& text, const QString& caption, UiIcon icon = UiIcon::None,
                           unsigned buttons = ubOk) = 0;
    // Confirmation: question icon, Yes/No; true on Yes.
    virtual bool Confirm(const QString& text, const QString& caption) = 0;
    // Task dialog; returns the id of the chosen button (a ModalResult for a
    // common button, the custom id otherwise, mrCancel when closed).
    virtual int TaskDialog(const TaskDialogSpec& spec) = 0;
    // Password prompt; the typed text, or nothing when not confirmed.
    virtual std::optional<QString> AskPassword(const PasswordPromptSpec& spec) = 0;
    // File and folder choosers; an empty result means cancelled.
    virtual QString OpenFileName(const FileDialogSpec& spec) = 0;
    virtual QStringList OpenFileNames(const FileDialogSpec& spec) = 0;
    virtual QString SaveFileName(const FileDialogSpec& spec) = 0;
    virtual QString ChooseFolder(const QString& caption, const QString& folder) = 0;
    // The short warning sound that precedes the numbered messages.
    virtual void Beep() = 0;
    // Runs one of the program's own forms modally, after its class has
    // filled it; returns what QDialog::exec() returns (QDialog::Accepted,
    // QDialog::Rejected or the value given to done()). The class collects
    // the result from its controls afterwards. Every form first gets its
    // mnemonics (AssignMnemonics, platform/ui/mnemonics.h) and a size that
    // fits its screen (FitToScreen, platform/ui/screen_fit.h), then
    // RunDialog runs it.
    int ExecDialog(QDialog& dialog);

protected:
    // The real services exec() the form.
    virtual int RunDialog(QDialog& dialog);
};

// The installed services. Throws std::logic_error when none is installed, so
// that a test never blocks on a real dialog it did not expect.
UiServices& Ui();
// Installs services (not owned); nullptr uninstalls. Returns the previous.
UiServices* SetUiServices(UiServices* services);

// Runs a modal dialog of the real services so that it takes the keyboard:
// it comes to the front and is activated once shown, it stays above an
// always-on-top window it was opened from (the record editor), and when it
// closes the window that was active before gets the keyboard back (a
// dialog without parent leaves no window active otherwise). Returns what
// exec() returns.
int ExecModalInFront(QDialog& dialog);

// Installs services for the lifetime of the guard and restores the previous.
class ScopedUiServices {
public:
    explicit ScopedUiServices(UiServices& services) : previous_(SetUiServices(&services)) {}
    ~ScopedUiServices() { SetUiServices(previous_); }
    ScopedUiServices(const ScopedUiServices&) = delete;
    ScopedUiServices& operator=(const ScopedUiServices&) = delete;

private:
    UiServices* previous_;
};

}  // namespace kx
