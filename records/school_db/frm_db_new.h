#pragma once
// The new-school dialog: the name of the school's folder below the data
// folder (at most 40 characters) and the first pupil number.
//
// The name becomes a folder name and follows the rules of school names
// (school_names.h): only blanks, digits, the letters A-Z and a-z, "_", "ß"
// and the accented letters of Windows-1252 (196 to 220 and 228 to 252), no
// leading "." or "_", not "Backup" or "Formulare". Typing filters the characters as they come;
// since pasting bypasses that filter, OK checks the whole name again and
// keeps the dialog open with a message while it is not allowed. The name
// can therefore never be "." or "..", nor reach outside the data folder.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmDBNew;
}

namespace kx {

class TfrmDBNew : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBNew(QWidget* parent = nullptr);
    ~TfrmDBNew() override;

    // A character the name may hold.
    static bool IsAllowedNameChar(QChar c);
    // The name is a school folder name as above (IsAllowedSchoolName of
    // school_names.h).
    static bool IsAllowedSchoolName(const QString& name);

    // Preset name (may be empty): a preset name cannot be changed; an empty
    // one leaves the field open and focused. Start value back to 1.
    void Fill(const QString& presetName);
    // On OK with an allowed, non-empty name: true, with the name and the
    // start value; else false (an empty name counts as cancelled).
    bool Collect(int dialogResult, QString* name, int* startValue) const;
    // Fill, run through the UI services, Collect.
    bool Execute(const QString& presetName, QString* name, int* startValue);

    // Handlers.
    // A typed character; set to the null character when it is dropped.
    // Backspace passes; control keys (shortcuts) are no typed characters.
    void edDBNameKeyPress(QChar& key);
    // OK: closes with OK unless the name is not allowed, which is told.
    void btnOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmDBNew> ui_;
};

}  // namespace kx
