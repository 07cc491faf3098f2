/*
 * Lets the user type text-module codes by hand and turns them into the text to insert. Separators
 * become "+" on two ways in: the event filter catches them as keys, and the textChanged handler
 * catches what arrives by pasting. InsertByCode() runs the dialog, reads it through Collect() and
 * hands the resulting text to the target.
 */
#include "documents/text_modules/frm_tb_nummer.h"

#include <QKeyEvent>

#include "documents/text_modules/text_modules.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_tb_nummer.h"

namespace kx {

TfrmTBNummer::TfrmTBNummer(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBNummer>()) {
    ui_->setupUi(this);
    ui_->btnOK->setEnabled(false);
    ui_->edTBCode->installEventFilter(this);
    connect(ui_->edTBCode, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Pasted separators count as typed ones.
        QString joined = text;
        for (QChar& c : joined)
            if (IsCodeSeparator(c)) c = QLatin1Char('+');
        if (joined != text) {
            // setText() puts the caret at the end, so its place is kept. Each character is
            // replaced one for one, so the old position still fits. The nested textChanged finds
            // nothing left to replace and ends there.
            const int caret = ui_->edTBCode->cursorPosition();
            ui_->edTBCode->setText(joined);
            ui_->edTBCode->setCursorPosition(caret);
        }
        ui_->btnOK->setEnabled(!joined.isEmpty());
    });
    ui_->edTBCode->setFocus();
}

TfrmTBNummer::~TfrmTBNummer() = default;

bool TfrmTBNummer::IsCodeSeparator(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 9 && u <= 42) || (u >= 44 && u <= 47);
}

bool TfrmTBNummer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edTBCode && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            ui_->edTBCode->insert(QStringLiteral("+"));
            return true;
        }
        const QString text = key->text();
        // Ctrl+V can arrive as character 22, which lies in the separator range; without the
        // modifier test pasting would insert a "+".
        if (text.size() == 1 && IsCodeSeparator(text.at(0)) &&
            !key->modifiers().testAnyFlags(Qt::ControlModifier | Qt::MetaModifier)) {
            ui_->edTBCode->insert(QStringLiteral("+"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TfrmTBNummer::Collect(int dialogResult) const {
    return dialogResult == QDialog::Accepted ? ui_->edTBCode->text() : QString();
}

// --- The library's insertion by code.

bool TQVTextbausteine::InsertByCode(TTBCodeText& result, TextModuleTarget* target, QWidget* parent) {
    // Emptied first, so that a cancelled dialog or an empty input leaves no earlier result with
    // the caller.
    result = TTBCodeText();
    TfrmTBNummer form(parent);
    const QString codes = form.Collect(Ui().ExecDialog(form));
    if (codes.isEmpty()) return false;
    result.Code = codes;
    result.Text = SubstitutePlaceholders(ExpandCodes(codes));
    if (target != nullptr) target->InsertTextAtCaret(result.Text);
    return true;
}

}  // namespace kx
