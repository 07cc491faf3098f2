/*
 * Runs the dialog that asks for a new school's folder name and first pupil number. Execute presets
 * the two fields, lets the UI services show the dialog and has Collect turn the result into the
 * caller's values. The name is tested at three stages: each typed character in the event filter,
 * the whole text on OK, and the whole text again when the result is collected.
 */
#include "records/school_db/frm_db_new.h"

#include <QKeyEvent>
#include <QPushButton>

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/school_names.h"
#include "ui_frm_db_new.h"

namespace kx {

TfrmDBNew::TfrmDBNew(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDBNew>()) {
    ui_->setupUi(this);
    // The filter sees a key press before the line edit does, so a refused character never appears
    // in the field.
    ui_->edDBName->installEventFilter(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

TfrmDBNew::~TfrmDBNew() = default;

bool TfrmDBNew::IsAllowedNameChar(QChar c) { return IsAllowedSchoolNameChar(c); }

bool TfrmDBNew::IsAllowedSchoolName(const QString& name) { return kx::IsAllowedSchoolName(name); }

void TfrmDBNew::Fill(const QString& presetName) {
    ui_->edDBName->setText(presetName);
    ui_->edStartAutoInc->setValue(1);
    if (!presetName.isEmpty()) {
        ui_->edDBName->setEnabled(false);
    } else {
        ui_->edDBName->setEnabled(true);
        ui_->edDBName->setFocus();
    }
}

bool TfrmDBNew::Collect(int dialogResult, QString* name, int* startValue) const {
    const QString typed = ui_->edDBName->text();
    // Tested again because btnOKClick lets an empty name close the dialog as accepted. On false,
    // neither output is written.
    if (dialogResult != QDialog::Accepted || !IsAllowedSchoolName(typed)) return false;
    if (name != nullptr) *name = typed;
    if (startValue != nullptr) *startValue = ui_->edStartAutoInc->value();
    return true;
}

bool TfrmDBNew::Execute(const QString& presetName, QString* name, int* startValue) {
    Fill(presetName);
    return Collect(Ui().ExecDialog(*this), name, startValue);
}

void TfrmDBNew::edDBNameKeyPress(QChar& key) {
    if (key == QChar(u'\b')) return;
    if (!IsAllowedNameChar(key)) key = QChar();
}

void TfrmDBNew::btnOKClick() {
    const QString typed = ui_->edDBName->text();
    if (!typed.isEmpty() && !IsAllowedSchoolName(typed)) {
        Ui().MessageBox(SchoolNameRefusal(QString(), typed, SchoolNameUse::NewSchool),
                        QVProg != nullptr ? QVProg->ProductName : BuildVersionInfo().ProductName, UiIcon::Warning);
        // With a preset name the field is disabled and could not take the focus.
        if (ui_->edDBName->isEnabled()) ui_->edDBName->setFocus();
        return;
    }
    accept();
}

bool TfrmDBNew::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edDBName && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without a printable character (cursor keys, shortcuts such
        // as Ctrl+C) pass unfiltered.
        bool typed = !text.isEmpty();
        for (const QChar c : text)
            if (c.category() == QChar::Other_Control) typed = false;
        if (typed) {
            // The loop variable is a copy that the handler sets to null to refuse it. Returning
            // true swallows the whole key event, so one refused character also drops the others
            // that came with it.
            for (QChar c : text) {
                edDBNameKeyPress(c);
                if (c.isNull()) return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
