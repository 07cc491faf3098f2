/*
 * Finds the dictionary and the file of learned words, then steps through the unknown words of a
 * text. ReadSpellConfig settles the paths, with SpellUserName and SpellLearningFileName supplying
 * the default name for the learned words. A walk alternates between Next, which offers a word, and
 * one action on that word; they share position_, the text offset from which the next search
 * starts, and ignored_. The target decides which ranges are skipped and carries out the
 * replacements.
 */
#include "documents/letters/spell_check.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "platform/wordproc/wp_spell.h"

namespace kx {

QString SpellUserName() {
    QString name;
    // The first variable that is not blank wins; later ones are not consulted.
    for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
        name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty()) break;
    }
    QString safe;
    // Separators and blanks are dropped, not replaced, and a dot counts only after another kept
    // character: ".max m." becomes "maxm.".
    for (const QChar c : name)
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || (c == u'.' && !safe.isEmpty())) safe += c;
    return safe.isEmpty() ? QStringLiteral("Benutzer") : safe;
}

QString SpellLearningFileName(const QString& userName) {
    return QStringLiteral("%UserName%_sp.adl").replace(QStringLiteral("%UserName%"), userName);
}

QString SpellSettingsFolder(const QString& productName) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("Quivel Software/") + productName);
}

SpellConfig ReadSpellConfig(bool portable, const QString& programFolder, const QString& settingsFolder,
                            const QString& userName) {
    SpellConfig c;
    c.folder = portable ? programFolder : settingsFolder;
    const QDir folder(c.folder);
    QString dictionary, learning;
    const QString file = folder.filePath(QStringLiteral("QVSRechtschreibung.cfg"));
    if (QFileInfo::exists(file)) {
        QSettings ini(file, QSettings::IniFormat);
        dictionary = ini.value(QStringLiteral("Rechtschreibung/Woerterbuch")).toString().trimmed();
        learning = ini.value(QStringLiteral("Rechtschreibung/Lernwoerterbuch")).toString().trimmed();
    }
    // Also reached when the file is missing, because both strings are then still empty.
    if (dictionary.isEmpty()) {
        c.dictionary = WPFindDictionary(QStringLiteral("de_DE"));
    } else if (!dictionary.contains(QLatin1Char('/'))) {
        // Without a slash the value is taken as a language, so a dictionary lying beside the
        // configuration has to be written with one, as in "./name".
        c.dictionary = WPFindDictionary(dictionary);  // a language
    } else {
        const QString base = QDir::isAbsolutePath(dictionary) ? dictionary : folder.filePath(dictionary);
        // Both files must exist; otherwise c.dictionary stays empty, with no fallback to the
        // German one.
        if (QFileInfo::exists(base + QStringLiteral(".aff")) && QFileInfo::exists(base + QStringLiteral(".dic")))
            c.dictionary = base;
    }
    c.learningFile = learning.isEmpty() ? folder.filePath(SpellLearningFileName(userName))
                     : QDir::isAbsolutePath(learning) ? learning
                                                      : folder.filePath(learning);
    return c;
}

std::optional<SpellWord> TSpellCheckWalk::Next() {
    const QString text = target_.Text();
    for (const auto& [start, length] : checker_.Misspelled(text)) {
        // Relies on the checker listing words in text order, so that the first one not behind
        // position_ is the nearest.
        if (start < position_) continue;
        const QString word = text.mid(start, length);
        if (ignored_.contains(word) || target_.Skipped(start, length)) continue;
        // The walk stops at the start of the word, not after it: calling Next again without an
        // action offers the same word.
        position_ = start;
        return SpellWord{start, length, word};
    }
    position_ = static_cast<int>(text.size());
    return std::nullopt;
}

QStringList TSpellCheckWalk::Suggestions(const SpellWord& word) const { return checker_.Suggest(word.word); }

bool TSpellCheckWalk::Replace(const SpellWord& word, const QString& replacement) {
    if (!target_.Replace(word.start, word.length, replacement)) {
        // A refused replacement moves on as well, or Next would offer the word forever.
        Ignore(word);
        return false;
    }
    // Continues behind the new text, so the replacement itself is not checked: a word at 10
    // replaced by six characters leaves the walk at 16.
    position_ = word.start + static_cast<int>(replacement.size());
    return true;
}

int TSpellCheckWalk::ReplaceAll(const SpellWord& word, const QString& replacement) {
    const QString text = target_.Text();
    // Every occurrence is as unknown as the word; from the end, so that the
    // positions before stay valid.
    const auto wrong = checker_.Misspelled(text);
    int replaced = 0, shift = 0;
    bool current = false;  // the word the walk stands on was replaced
    for (auto it = wrong.rbegin(); it != wrong.rend(); ++it) {
        const auto [start, length] = *it;
        // The comparison is case-sensitive and runs over the whole text, including the part the
        // walk has already passed.
        if (text.mid(start, length) != word.word || target_.Skipped(start, length)) continue;
        if (!target_.Replace(start, length, replacement)) continue;
        ++replaced;
        if (start < word.start) shift += static_cast<int>(replacement.size()) - length;
        if (start == word.start) current = true;
    }
    // Replacements before the current word move it by the sum of the length differences. With a
    // three-letter word at 0, 10 and 20, the walk at 10 and a five-letter replacement, shift is 2
    // and the walk goes to 10 + 2 + 5 = 17; had the target refused the one at 10, it would be 15.
    position_ = word.start + shift + (current ? static_cast<int>(replacement.size()) : word.length);
    return replaced;
}

void TSpellCheckWalk::Ignore(const SpellWord& word) { position_ = word.start + word.length; }

void TSpellCheckWalk::IgnoreAll(const SpellWord& word) {
    // The match in Next is case-sensitive, so another capitalisation of the word is still offered.
    if (!ignored_.contains(word.word)) ignored_ << word.word;
    Ignore(word);
}

bool TSpellCheckWalk::Learn(const SpellWord& word, QString* error) {
    // Moves on first, so the walk advances whether or not learning succeeds.
    Ignore(word);
    return checker_.Learn(word.word, error);
}

}  // namespace kx
