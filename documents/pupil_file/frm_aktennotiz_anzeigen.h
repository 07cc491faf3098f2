#pragma once
// The single-note window: one note of the pupil file with its follow-up mark
// and reminder date. Typing in the text or the reminder field and clicking
// the follow-up box mark it changed; the pupil file saves on close.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

namespace Ui {
class TfrmAktennotizAnzeigen;
}

namespace kx {

struct NoteView {
    QString heading;
    QString pupilLine;
    QString title;
    QString text;
    bool followUp = false;
    QString reminder;  // "dd.mm.yyyy" or empty
};

class TfrmAktennotizAnzeigen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAktennotizAnzeigen(QWidget* parent = nullptr);
    ~TfrmAktennotizAnzeigen() override;

    // Fills the fields; the window is unchanged afterwards.
    void Fill(const NoteView& note);
    // Remembers the entry, puts the focus on the close button and runs the
    // window; true when closed with OK.
    bool Execute(int entryId);

    int EntryId() const { return entryId_; }
    bool Changed() const { return changed_; }
    QString Text() const;
    bool FollowUp() const;
    QString ReminderText() const;

    // The print button's work (the single-note report of the entry); the
    // button is hidden while there is none.
    std::function<void(int entryId)> OnPrint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmAktennotizAnzeigen> ui_;
    int entryId_ = -1;
    bool changed_ = false;
    bool filling_ = false;
};

}  // namespace kx
