/*
 * Builds the common dialog form, turns field text into twips or colour values, and repeats a
 * dialog until its input is accepted. The field readers write their results only on success and
 * otherwise put a message in error, so RunUntilValid can show it and run the same dialog again.
 * The paragraph walk stands apart and shares no state with the rest.
 */
#include "platform/wordproc/wp_dialog_common.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_language.h"

namespace kx::wpdlg {

QFormLayout* MakeForm(QDialog* dialog, const QString& caption) {
    dialog->setWindowTitle(caption);
    // Passing the dialog installs the layout on it, so the dialog must not have one yet.
    auto* outer = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    outer->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    outer->addWidget(buttons);
    return form;
}

QLineEdit* MakeLengthEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(QStringLiteral("in cm"));
    return edit;
}

bool ReadLengthField(const QLineEdit* edit, const QString& label, int& twips, QString* error, bool allowNegative) {
    int value = 0;
    // A negative length is refused with the same message as unreadable text, unless the caller
    // allows it.
    if (!WPParseLength(edit->text(), value) || (!allowNegative && value < 0)) {
        if (error)
            *error = QStringLiteral("\"%1\" ist keine gültige Länge in cm. (%2)").arg(edit->text().trimmed(), label);
        return false;
    }
    twips = value;
    return true;
}

QString ColorToText(uint32_t color) {
    // Red sits in the lowest byte: 0x000080FF gives red 255, green 128 and blue 0, so "#ff8000".
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF))
        .name();
}

bool ReadColorField(const QLineEdit* edit, bool& has, uint32_t& color, QString* error) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        // color keeps its old value here, so callers must test has first.
        has = false;
        return true;
    }
    const QColor c = QColor::fromString(text);
    if (!c.isValid()) {
        if (error) *error = QStringLiteral("\"%1\" ist keine gültige Farbe.").arg(text);
        return false;
    }
    has = true;
    color = static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    return true;
}

bool RunUntilValid(QDialog& dialog, const std::function<bool(QString*)>& collect) {
    while (Ui().ExecDialog(dialog) == QDialog::Accepted) {
        QString error;
        if (collect(&error)) return true;
        Ui().MessageBox(error, dialog.windowTitle(), UiIcon::Warning);
    }
    return false;
}

namespace {
void VisitAll(std::vector<std::unique_ptr<TWPParagraph>>& list, const std::function<void(TWPParagraph&)>& visit) {
    for (auto& p : list) {
        // Parents come before their children. visit must not add to or remove from the list being
        // walked, since that would invalidate the loop.
        visit(*p);
        VisitAll(p->children, visit);
    }
}
}  // namespace

void ForEachParagraph(TWPDocument& doc, const std::function<void(TWPParagraph&)>& visit) {
    VisitAll(doc.body, visit);
    for (auto& e : doc.elements) VisitAll(e->paragraphs, visit);
}

}  // namespace kx::wpdlg
