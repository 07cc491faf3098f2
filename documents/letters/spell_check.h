#pragma once
// The letter editor's spell check without widgets: where its dictionary and
// the user's learned words are, and the walk over the unknown words of a
// text with replace, replace all, ignore, ignore all and learn.
//
// Design notes
//  1. The configuration is the file "QVSRechtschreibung.cfg" (INI, group
//     "Rechtschreibung": "Woerterbuch" the dictionary as a path without
//     ".aff"/".dic" or a language such as "de_DE", "Lernwoerterbuch" the file
//     of learned words); in a portable installation it lies in the program
//     folder, else in the user's settings folder of the program. Without it
//     the German dictionary of the system is used, and the learned words go
//     to "<user name>_sp.adl" in the same folder as the configuration.
//  2. The walk reads the text afresh at each step, so a replacement moves
//     what follows. What the target skips (merge fields, text objects, text
//     that may not change) is never offered; a word ignored with "ignore
//     all" is not offered again in this walk.
#include <QString>
#include <QStringList>
#include <optional>

namespace kx {

class TWPSpellChecker;

struct SpellConfig {
    QString folder;        // where the configuration and the learned words lie
    QString dictionary;    // path without ".aff"/".dic"; empty when none was found
    QString learningFile;  // the user's learned words
};

// The login name of the user, made safe as part of a file name (letters,
// digits, "-", "_" and "." that does not start it); "Benutzer" when there
// is none.
QString SpellUserName();
// "%UserName%_sp.adl" with the user name put in.
QString SpellLearningFileName(const QString& userName);
// Reads the configuration (note 1). settingsFolder is the user's settings
// folder of the program, programFolder the program's.
SpellConfig ReadSpellConfig(bool portable, const QString& programFolder, const QString& settingsFolder,
                            const QString& userName);
// The user's settings folder of the program: the configuration folder +
// "/Quivel Software/" + productName.
QString SpellSettingsFolder(const QString& productName);

// The text a walk runs over.
class SpellTarget {
public:
    virtual ~SpellTarget() = default;
    virtual QString Text() const = 0;
    // True when the range must not be checked.
    virtual bool Skipped(int start, int length) const = 0;
    // Replaces the range; false when it may not change.
    virtual bool Replace(int start, int length, const QString& replacement) = 0;
};

struct SpellWord {
    int start = 0;
    int length = 0;
    QString word;
};

class TSpellCheckWalk {
public:
    TSpellCheckWalk(TWPSpellChecker& checker, SpellTarget& target) : checker_(checker), target_(target) {}

    // The next unknown word from where the walk stands; nullopt at the end.
    std::optional<SpellWord> Next();
    QStringList Suggestions(const SpellWord& word) const;
    // Each of these moves the walk past the word (or its replacement).
    bool Replace(const SpellWord& word, const QString& replacement);
    // Replaces every occurrence of the word in the whole text; the number
    // replaced.
    int ReplaceAll(const SpellWord& word, const QString& replacement);
    void Ignore(const SpellWord& word);
    void IgnoreAll(const SpellWord& word);
    // Adds the word to the learned words; false with a German message when
    // they cannot be written (the word is then known for this run only).
    bool Learn(const SpellWord& word, QString* error = nullptr);
    int Position() const { return position_; }

private:
    TWPSpellChecker& checker_;
    SpellTarget& target_;
    int position_ = 0;
    QStringList ignored_;
};

}  // namespace kx
