#pragma once
// The user's answer to the class chooser for printing (TfrmKlassenSelect),
// shared by the tests of the lists that ask for a class.
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QString>

namespace kxtest {

// choice: a class of the pick list, "" for all, "M*" for the marked
// pupils, "-1" to cancel. Returns the dialog result (a class not in the
// pick list cancels).
inline int ChooseClass(QDialog& dialog, const QString& choice) {
    if (choice == QStringLiteral("-1")) return static_cast<int>(QDialog::Rejected);
    if (choice.isEmpty()) {
        dialog.findChild<QRadioButton*>(QStringLiteral("rbAlle"))->setChecked(true);
    } else if (choice == QStringLiteral("M*")) {
        dialog.findChild<QRadioButton*>(QStringLiteral("rbMark"))->setChecked(true);
    } else {
        dialog.findChild<QRadioButton*>(QStringLiteral("rbKlasse"))->setChecked(true);
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("cbKlassen"));
        const int index = combo->findText(choice);
        if (index < 0) return static_cast<int>(QDialog::Rejected);
        combo->setCurrentIndex(index);
    }
    return static_cast<int>(QDialog::Accepted);
}

}  // namespace kxtest
