#pragma once
// The new-password dialog: the new password typed twice, both masked. OK is
// enabled only while both entries are equal and not empty, so a typing
// slip can never set a password the user does not know, and an empty
// entry never removes the password (removing it is a command of its own).
// The accepted password is held only until the caller takes it.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TQVPasswordSetFRM;
}

namespace kx {

class TQVPasswordSetFRM : public QDialog {
    Q_OBJECT
public:
    explicit TQVPasswordSetFRM(QWidget* parent = nullptr);
    ~TQVPasswordSetFRM() override;

    // Both entries equal and not empty.
    static bool EntriesAcceptable(const QString& password, const QString& repeated);

    // Empties both edits (OK disabled) and focuses the first.
    void Fill();
    // On OK with two equal, non-empty entries: stores the password, true.
    bool Collect(int dialogResult);
    // Fill, run through the UI services, Collect; the edits are emptied
    // afterwards.
    bool Execute();
    // The accepted password (empty before an accepted run).
    const QString& Password() const { return password_; }
    // Forgets the accepted password.
    void ClearPassword() { password_.clear(); }

    // A line above the edits that says what the password protects (hidden
    // while empty).
    void SetNote(const QString& text);

    // Both edits: OK follows EntriesAcceptable.
    void edPassword2Change();

private:
    std::unique_ptr<Ui::TQVPasswordSetFRM> ui_;
    QString password_;
};

}  // namespace kx
