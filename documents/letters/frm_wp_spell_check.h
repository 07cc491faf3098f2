#pragma once
// TfrmWPSpellCheck ("Rechtschreibprüfung"): walks the unknown words of the
// word processor's text. Each word is selected in the editor and shown
// with the dictionary's suggestions; "&Ersetzen", "&Alle ersetzen",
// "&Ignorieren", "Alle i&gnorieren" and "&Hinzufügen" (to the user's learned
// words) go on to the next word, "Abbrechen" ends the check. The form
// closes with OK after the last word.
#include <QDialog>
#include <memory>
#include <optional>

#include "documents/letters/spell_check.h"

namespace Ui {
class TfrmWPSpellCheck;
}

namespace kx {

class TWPEditor;
class TWPSpellChecker;

// The editor's text as the walk sees it: merge fields (but the text of a
// "Feld" the user fills in), text objects and what may not change are
// skipped; a replacement keeps the look of the word it replaces.
class EditorSpellTarget : public SpellTarget {
public:
    explicit EditorSpellTarget(TWPEditor& editor) : editor_(editor) {}
    QString Text() const override;
    bool Skipped(int start, int length) const override;
    bool Replace(int start, int length, const QString& replacement) override;

private:
    TWPEditor& editor_;
};

class TfrmWPSpellCheck : public QDialog {
    Q_OBJECT
public:
    TfrmWPSpellCheck(TWPEditor& editor, TWPSpellChecker& checker, QWidget* parent = nullptr);
    ~TfrmWPSpellCheck() override;

    // Moves to the next unknown word; false when there is none (the form
    // is then accepted).
    bool ShowNext();
    const std::optional<SpellWord>& Current() const { return current_; }
    // True when the check changed the text.
    bool Changed() const { return changed_; }

private:
    void ReplaceClick(bool all);
    void LearnClick();

    std::unique_ptr<Ui::TfrmWPSpellCheck> ui_;
    TWPEditor& editor_;
    EditorSpellTarget target_;
    TSpellCheckWalk walk_;
    std::optional<SpellWord> current_;
    bool changed_ = false;
};

// The spell check of the letter editor (F7): the dictionary and learned
// words of the configuration, then the form on the first unknown word and,
// after the last one, "Die Rechtschreibprüfung ist abgeschlossen.". Without
// a dictionary a German message says so. True when the text changed.
bool RunSpellCheck(QWidget* owner, TWPEditor& editor, const SpellConfig& config);

}  // namespace kx
