/*
 * Walks through the words the checker objects to and lets the user replace, ignore or learn each
 * one. RunSpellCheck builds the checker and the form, and the form's walk reads and changes the
 * document through EditorSpellTarget. ShowNext drives it all: every decision acts on current_ and
 * then calls it to fetch the next word, until none is left and the dialog accepts itself.
 * Positions are character offsets in the editor's document, shared by the walk, the selection and
 * the replacement.
 */
#include "documents/letters/frm_wp_spell_check.h"

#include <QListWidget>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_spell.h"
#include "ui_frm_wp_spell_check.h"

namespace kx {

namespace {
const QString kCaption = QStringLiteral("Rechtschreibprüfung");
}

// ---- the editor's text ------------------------------------------------------------------

QString EditorSpellTarget::Text() const {
    // The raw text keeps one character for each position of the view.
    return editor_.document()->toRawText();
}

// Fields, objects and ranges the editor does not let the user change are left out. Replace asks
// again, so such a range is refused even if it is handed in directly.
bool EditorSpellTarget::Skipped(int start, int length) const {
    return editor_.InFieldOrObject(start, length) || !editor_.CanChange(start, start + length);
}

bool EditorSpellTarget::Replace(int start, int length, const QString& replacement) {
    if (Skipped(start, length)) return false;
    QTextCursor first(editor_.document());
    // charFormat describes the character before the cursor, so the position must be one past the
    // start: for a word at 10, position 11 gives the format of character 10, while 10 would give
    // that of the preceding character.
    first.setPosition(start + 1);
    const QTextCharFormat format = first.charFormat();  // the word's first character
    QTextCursor c(editor_.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    c.insertText(replacement, format);
    return true;
}

// ---- the form ---------------------------------------------------------------------------------

TfrmWPSpellCheck::TfrmWPSpellCheck(TWPEditor& editor, TWPSpellChecker& checker, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmWPSpellCheck>()), editor_(editor), target_(editor),
      walk_(checker, target_) {
    ui_->setupUi(this);
    connect(ui_->lbSuggestions, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        // The text is empty when the list loses its current row; the replacement field then keeps
        // its content.
        if (!text.isEmpty()) ui_->edReplacement->setText(text);
    });
    connect(ui_->lbSuggestions, &QListWidget::itemDoubleClicked, this, [this] { ReplaceClick(false); });
    connect(ui_->btReplace, &QPushButton::clicked, this, [this] { ReplaceClick(false); });
    connect(ui_->btReplaceAll, &QPushButton::clicked, this, [this] { ReplaceClick(true); });
    connect(ui_->btIgnore, &QPushButton::clicked, this, [this] {
        if (current_) walk_.Ignore(*current_);
        ShowNext();
    });
    connect(ui_->btIgnoreAll, &QPushButton::clicked, this, [this] {
        if (current_) walk_.IgnoreAll(*current_);
        ShowNext();
    });
    connect(ui_->btLearn, &QPushButton::clicked, this, [this] { LearnClick(); });
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmWPSpellCheck::~TfrmWPSpellCheck() = default;

// Returns false once the walk is finished. RunSpellCheck calls this before the dialog runs, so a
// text without objections never opens the window.
bool TfrmWPSpellCheck::ShowNext() {
    current_ = walk_.Next();
    ui_->lbSuggestions->clear();
    if (!current_) {
        ui_->lbWord->clear();
        ui_->edReplacement->clear();
        accept();
        return false;
    }
    // The word selected in the editor, so the user sees where it is.
    QTextCursor c(editor_.document());
    c.setPosition(current_->start);
    c.setPosition(current_->start + current_->length, QTextCursor::KeepAnchor);
    editor_.setTextCursor(c);
    editor_.ensureCursorVisible();
    ui_->lbWord->setText(current_->word);
    const QStringList suggestions = walk_.Suggestions(*current_);
    ui_->lbSuggestions->addItems(suggestions);
    // Without suggestions the word itself is offered. Pressing replace unchanged then counts as
    // ignoring it, since ReplaceClick compares the two texts.
    ui_->edReplacement->setText(suggestions.value(0, current_->word));
    if (!suggestions.isEmpty()) ui_->lbSuggestions->setCurrentRow(0);
    return true;
}

void TfrmWPSpellCheck::ReplaceClick(bool all) {
    if (!current_) return;
    const QString replacement = ui_->edReplacement->text();
    if (replacement != current_->word) {
        // The walk's call must stand left of the ||: with changed_ first, short-circuiting would
        // skip every replacement after the first successful one.
        if (all) changed_ = walk_.ReplaceAll(*current_, replacement) > 0 || changed_;
        else changed_ = walk_.Replace(*current_, replacement) || changed_;
    } else {
        walk_.Ignore(*current_);
    }
    ShowNext();
}

void TfrmWPSpellCheck::LearnClick() {
    if (!current_) return;
    QString error;
    // A failed learn is only reported; the walk still moves on to the next word.
    if (!walk_.Learn(*current_, &error)) Ui().MessageBox(error, kCaption, UiIcon::Warning);
    ShowNext();
}

bool RunSpellCheck(QWidget* owner, TWPEditor& editor, const SpellConfig& config) {
    if (config.dictionary.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Für die Rechtschreibprüfung ist kein deutsches Wörterbuch installiert.\n\n"
                                       "Bitte installieren Sie das Wörterbuch (Paket \"hunspell-de-de\") oder tragen "
                                       "Sie in der Datei \"QVSRechtschreibung.cfg\" ein anderes Wörterbuch ein."),
                        kCaption, UiIcon::Warning);
        return false;
    }
    TWPSpellChecker checker(config.dictionary, config.learningFile);
    if (!checker.IsValid()) {
        Ui().MessageBox(QStringLiteral("Das Wörterbuch \"%1\" kann nicht gelesen werden.").arg(config.dictionary),
                        kCaption, UiIcon::Warning);
        return false;
    }
    const int caret = editor.textCursor().position();
    TfrmWPSpellCheck form(editor, checker, owner);
    bool done = !form.ShowNext();
    // Cancelling leaves done false, so the completion message is not shown, but replacements
    // already made stay in the text and are still reported by the return value.
    if (!done) done = Ui().ExecDialog(form) == QDialog::Accepted;
    if (done) Ui().MessageBox(QStringLiteral("Die Rechtschreibprüfung ist abgeschlossen."), kCaption, UiIcon::Information);
    if (!form.Changed()) {
        QTextCursor c(editor.document());
        // The walk has moved the selection, so the caret goes back when nothing was changed. The
        // character count includes the final paragraph mark, so the last valid position is one
        // less: 0 in an empty document.
        c.setPosition(std::min(caret, editor.document()->characterCount() - 1));
        editor.setTextCursor(c);
    }
    return form.Changed();
}

}  // namespace kx
