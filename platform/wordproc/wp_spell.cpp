/*
 * Checks words with hunspell and keeps the user's own learned words beside it. The constructor
 * opens the dictionary if both of its files exist and feeds the learned words into it. From then
 * on Misspelled cuts a text into words and asks Check for each, and the highlighter underlines the
 * ranges it gets back. Without a dictionary every word passes, so callers need no special case.
 * Texts cross to hunspell through Encode and Decode, which follow the dictionary's own encoding.
 */
#include "platform/wordproc/wp_spell.h"

#include <hunspell/hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCharFormat>

#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// A hyphen or apostrophe counts only between two letters or digits: "Max-Planck" is one match,
// while in "'Haus'" the quotes stay outside. The static object is compiled once and shared by all
// calls.
const QRegularExpression& WordPattern() {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\d]+(?:['\\-][\\p{L}\\d]+)*"));
    return word;
}

}  // namespace

QString WPUserWordsFile(bool portable, const QString& programFolder, const QString& productName) {
    const QString name = QStringLiteral("Benutzerwoerter.dic");
    if (portable) return QDir(programFolder).filePath(name);
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(settings).filePath(QStringLiteral("Quivel Software/") + productName + QLatin1Char('/') + name);
}

QString WPFindDictionary(const QString& language) {
    const QStringList folders = {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
                                 QStringLiteral("/usr/share/myspell/dicts")};
    for (const QString& folder : folders) {
        const QString base = QDir(folder).filePath(language);
        if (QFileInfo::exists(base + QStringLiteral(".aff")) && QFileInfo::exists(base + QStringLiteral(".dic")))
            return base;
    }
    return {};
}

// The encoding has to be known before the first learned word is added, because Encode depends on
// utf8_. Repeated and blank lines of the file are dropped.
TWPSpellChecker::TWPSpellChecker(const QString& dictionary, const QString& userWordsFile) : userFile_(userWordsFile) {
    const QByteArray aff = QFile::encodeName(dictionary + QStringLiteral(".aff"));
    const QByteArray dic = QFile::encodeName(dictionary + QStringLiteral(".dic"));
    if (!dictionary.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(aff)) &&
        QFileInfo::exists(QString::fromLocal8Bit(dic))) {
        hunspell_ = std::make_unique<Hunspell>(aff.constData(), dic.constData());
        const QString encoding = QString::fromStdString(hunspell_->get_dict_encoding()).toUpper();
        utf8_ = encoding.isEmpty() || encoding == QLatin1String("UTF-8");
    }
    if (!userFile_.isEmpty()) {
        QFile file(userFile_);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const QString word = line.trimmed();
                if (word.isEmpty() || learned_.contains(word)) continue;
                learned_ << word;
                if (hunspell_) hunspell_->add(Encode(word));
            }
        }
    }
}

TWPSpellChecker::~TWPSpellChecker() = default;

std::string TWPSpellChecker::Encode(const QString& word) const {
    if (utf8_) return word.toStdString();
    return QStringToCp1252(word);  // the Latin-1 dictionaries
}

QString TWPSpellChecker::Decode(const std::string& word) const {
    if (utf8_) return QString::fromStdString(word);
    return Cp1252ToQString(word);
}

bool TWPSpellChecker::Check(const QString& word) const {
    if (!hunspell_ || word.isEmpty()) return true;
    // The comparison is exact, including upper and lower case; a word in another spelling still
    // goes to hunspell, which received the learned words as well.
    if (learned_.contains(word)) return true;
    for (QChar c : word)
        if (c.isDigit()) return true;
    return hunspell_->spell(Encode(word));
}

QStringList TWPSpellChecker::Suggest(const QString& word) const {
    QStringList out;
    if (!hunspell_) return out;
    for (const std::string& s : hunspell_->suggest(Encode(word))) out << Decode(s);
    return out;
}

bool TWPSpellChecker::Learn(const QString& word, QString* error) {
    const QString w = word.trimmed();
    if (w.isEmpty()) return true;
    if (!learned_.contains(w)) {
        learned_ << w;
        if (hunspell_) hunspell_->add(Encode(w));
    }
    // The file is written even if the word was already known, so learning it again retries a save
    // that failed before. The list is stored in full, in the order of learning.
    if (userFile_.isEmpty()) return true;
    QDir().mkpath(QFileInfo(userFile_).absolutePath());
    QSaveFile file(userFile_);
    const QByteArray data = (learned_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Das Wort \"%1\" kann nicht im Benutzerwörterbuch \"%2\" gespeichert werden.")
                         .arg(w, userFile_);
        return false;
    }
    return true;
}

// Positions count QString units from the start of the text, which is what setFormat expects in
// highlightBlock.
std::vector<std::pair<int, int>> TWPSpellChecker::Misspelled(const QString& text) const {
    std::vector<std::pair<int, int>> out;
    auto it = WordPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!Check(m.captured())) out.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength())});
    }
    return out;
}

TWPSpellHighlighter::TWPSpellHighlighter(QTextDocument* document, const TWPSpellChecker* checker)
    : QSyntaxHighlighter(document), checker_(checker) {}

// Qt calls this for one block at a time, so the offsets from Misspelled fit without conversion.
// The checker is not owned and must outlive its use here.
void TWPSpellHighlighter::highlightBlock(const QString& text) {
    if (!checker_) return;
    QTextCharFormat wrong;
    wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    wrong.setUnderlineColor(Qt::red);
    for (const auto& [start, length] : checker_->Misspelled(text)) setFormat(start, length, wrong);
}

}  // namespace kx
