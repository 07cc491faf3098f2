/*
 * Builds a modal one-line input dialog in code and reduces its outcome to a bool plus the typed
 * text.
 */
#include "reports/drawn/drawn_input.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/user_interface.h"

namespace kx {

bool DrawnInputBox(const QString& caption, const QString& prompt, QString& value) {
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmInputBox"));
    dialog.setWindowTitle(caption);
    // The dialog lives on the stack and is the parent of what is created here, so nothing needs
    // deleting by hand.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("lbPrompt"));
    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(QStringLiteral("edValue"));
    edit->selectAll();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Any result but Accepted counts as cancelled, Escape included.
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    // An edit left empty and confirmed also returns true, so a caller that needs text has to test
    // value itself.
    value = edit->text();
    return true;
}

}  // namespace kx
