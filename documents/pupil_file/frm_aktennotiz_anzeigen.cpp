/*
 * Shows one note for reading and light editing and keeps track of whether the user changed it. The
 * owner calls Fill, then Execute, and afterwards reads Changed and the field getters; nothing is
 * stored here.
 */
#include "documents/pupil_file/frm_aktennotiz_anzeigen.h"

#include <QKeyEvent>
#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "ui_frm_aktennotiz_anzeigen.h"

namespace kx {

TfrmAktennotizAnzeigen::TfrmAktennotizAnzeigen(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmAktennotizAnzeigen>()) {
    ui_->setupUi(this);
    const auto mark = [this] {
        // Needed for the text field, whose textChanged also fires when Fill sets the text.
        // textEdited and clicked come from the user only.
        if (!filling_) changed_ = true;
    };
    connect(ui_->mmText, &QPlainTextEdit::textChanged, this, mark);
    connect(ui_->edWiedervorlage, &QLineEdit::textEdited, this, mark);
    connect(ui_->cbVormerken, &QCheckBox::clicked, this, mark);
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btDrucken, &QPushButton::clicked, this, [this] {
        // Tested at the click, so OnPrint may be set after construction.
        if (OnPrint) OnPrint(entryId_);
    });
    // Enter moves on, except in the text.
    for (QWidget* w : {static_cast<QWidget*>(ui_->edTitel), static_cast<QWidget*>(ui_->edWiedervorlage),
                       static_cast<QWidget*>(ui_->cbVormerken)})
        w->installEventFilter(this);
}

TfrmAktennotizAnzeigen::~TfrmAktennotizAnzeigen() = default;

void TfrmAktennotizAnzeigen::Fill(const NoteView& note) {
    filling_ = true;
    ui_->lbUeberschrift->setText(note.heading);
    ui_->lbSchueler->setText(note.pupilLine);
    ui_->edTitel->setText(note.title);
    ui_->mmText->setPlainText(note.text);
    ui_->cbVormerken->setChecked(note.followUp);
    ui_->edWiedervorlage->setText(note.reminder);
    filling_ = false;
    // Reset last, so a window used for another note starts out unchanged.
    changed_ = false;
}

bool TfrmAktennotizAnzeigen::Execute(int entryId) {
    entryId_ = entryId;
    // Decided at each call, so OnPrint has to be set before Execute for the button to appear.
    ui_->btDrucken->setVisible(static_cast<bool>(OnPrint));
    ui_->btSchliessen->setFocus();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

QString TfrmAktennotizAnzeigen::Text() const { return ui_->mmText->toPlainText(); }
bool TfrmAktennotizAnzeigen::FollowUp() const { return ui_->cbVormerken->isChecked(); }
QString TfrmAktennotizAnzeigen::ReminderText() const { return ui_->edWiedervorlage->text().trimmed(); }

bool TfrmAktennotizAnzeigen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is used up here; passed on, Enter could press the dialog's default button
            // and close the window.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
