#pragma once
// Spelling for the word processor with hunspell: a dictionary (".aff" and
// ".dic"), the words the user has learned, and a highlighter that marks
// misspelled words in the editor control.
//
// Design notes
//  1. Learned words are kept per user in a file of their own, one word per
//     line in UTF-8: beside the program in a portable installation, else
//     below the user's settings folder. A learned word is written at once
//     (the whole file, or nothing); a file that cannot be read counts as
//     empty.
//  2. Words are letters (with "-" and "'" inside); numbers and words with
//     digits are not checked.
#include <QSyntaxHighlighter>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class Hunspell;

namespace kx {

// The file of learned words: programFolder + "/Benutzerwoerter.dic" when
// portable, else the user's settings folder + "/Quivel Software/" +
// productName + "/Benutzerwoerter.dic".
QString WPUserWordsFile(bool portable, const QString& programFolder, const QString& productName);
// The dictionary of a language below the system's hunspell folders, as the
// path without ".aff"/".dic"; empty when there is none.
QString WPFindDictionary(const QString& language = QStringLiteral("de_DE"));

class TWPSpellChecker {
public:
    // dictionary: the path without ".aff"/".dic"; userWordsFile may be empty.
    TWPSpellChecker(const QString& dictionary, const QString& userWordsFile);
    ~TWPSpellChecker();
    TWPSpellChecker(const TWPSpellChecker&) = delete;
    TWPSpellChecker& operator=(const TWPSpellChecker&) = delete;

    bool IsValid() const { return static_cast<bool>(hunspell_); }
    // True for a correct or learned word (and for anything when invalid).
    bool Check(const QString& word) const;
    QStringList Suggest(const QString& word) const;
    // Adds the word to the learned words; false with a German message when
    // the file cannot be written (the word is then known for this run only).
    bool Learn(const QString& word, QString* error = nullptr);
    QStringList LearnedWords() const { return learned_; }
    // The misspelled words of a text as (start, length).
    std::vector<std::pair<int, int>> Misspelled(const QString& text) const;

private:
    std::string Encode(const QString& word) const;
    QString Decode(const std::string& word) const;

    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_ = true;
    QString userFile_;
    QStringList learned_;
};

// Underlines misspelled words with a red wave.
class TWPSpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    TWPSpellHighlighter(QTextDocument* document, const TWPSpellChecker* checker);

protected:
    void highlightBlock(const QString& text) override;

private:
    const TWPSpellChecker* checker_;
};

}  // namespace kx
