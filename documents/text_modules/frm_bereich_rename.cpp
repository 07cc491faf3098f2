/*
 * Asks for the new name of a subject area and hands both names back, trimmed. RenameFachbereich
 * fills the dialog, runs it through Execute and passes a confirmed pair to the two-argument
 * overload. UpdateButton and Execute apply the same CanRename rule, so the button state and the
 * result agree.
 */
#include "documents/text_modules/frm_bereich_rename.h"

#include <QApplication>
#include <QLineEdit>

#include "documents/text_modules/text_modules.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_bereich_rename.h"

namespace kx {

TfrmBereichRename::TfrmBereichRename(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmBereichRename>()) {
    ui_->setupUi(this);
    connect(ui_->eBezeichnungAlt, &QComboBox::editTextChanged, this, [this](const QString&) { UpdateButton(); });
    connect(ui_->eBezeichnungNeu, &QLineEdit::textChanged, this, [this](const QString&) { UpdateButton(); });
    // The activated signal comes from a choice by the user, not from Fill's own calls, so picking
    // another area starts a fresh new name.
    connect(ui_->eBezeichnungAlt, &QComboBox::activated, this, [this](int) {
        ui_->eBezeichnungNeu->clear();
        ui_->eBezeichnungNeu->setFocus();
    });
}

// Defined here because the Ui class is incomplete in the header, where unique_ptr could not delete
// it.
TfrmBereichRename::~TfrmBereichRename() = default;

bool TfrmBereichRename::CanRename(const QString& oldName, const QString& newName) {
    return oldName != QLatin1String("<alle>") && !newName.isEmpty() && newName != oldName;
}

void TfrmBereichRename::Fill(const QStringList& areas, const QString& oldName) {
    ui_->eBezeichnungAlt->clear();
    ui_->eBezeichnungAlt->addItems(areas);
    ui_->eBezeichnungAlt->setEditText(oldName);
    ui_->eBezeichnungNeu->clear();
    ui_->eBezeichnungNeu->setFocus();
    UpdateButton();
}

void TfrmBereichRename::UpdateButton() {
    ui_->btnOK->setEnabled(CanRename(ui_->eBezeichnungAlt->currentText(), ui_->eBezeichnungNeu->text()));
}

bool TfrmBereichRename::Execute(QString& oldName, QString& newName) {
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    // Both parameters stay untouched when this returns false.
    if (!CanRename(ui_->eBezeichnungAlt->currentText(), ui_->eBezeichnungNeu->text())) return false;
    oldName = ui_->eBezeichnungAlt->currentText().trimmed();
    newName = ui_->eBezeichnungNeu->text().trimmed();
    return true;
}

// --- The library's rename.

void TQVTextbausteine::RenameFachbereich(const QString& oldName) {
    TfrmBereichRename dialog(QApplication::activeWindow());
    dialog.Fill(Fachbereiche, oldName);
    QString from, to;
    if (dialog.Execute(from, to))
        RenameFachbereich(from, to);
    else
        RebuildFachbereiche();
}

}  // namespace kx
