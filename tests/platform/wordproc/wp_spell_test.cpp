// Spelling: a test dictionary flags a misspelled word, learned words are
// kept per user in their own file, and the editor's highlighter marks the
// word.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "platform/wordproc/wp_language.h"
#include "platform/wordproc/wp_spell.h"
#include "support_app/test_dictionary.h"

namespace kx {
namespace {
namespace wp_spell_test {

// A small dictionary of our own, written for the test.
QString WriteDictionary(const QTemporaryDir& dir) {
    // "Größe" is in the list so that letters outside ASCII are looked up too. "Schuule" must stay
    // out of it, as the tests below use it as the misspelling.
    return kxtest::WriteTestDictionary(dir.path(), {QStringLiteral("Schule"), QStringLiteral("Haus"), QStringLiteral("Kind"),
                                                    QStringLiteral("Größe"), QStringLiteral("gehen")});
}

// Points the process at another home folder for one scope. The old values are saved in the
// initialiser list, before the constructor body overwrites them, and the destructor puts them
// back. The environment belongs to the whole process, so code running meanwhile sees the change as
// well.
class ScopedHome {
public:
    explicit ScopedHome(const QString& home)
        : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")), hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("HOME", home.toLocal8Bit());
        // A lookup by the XDG convention prefers this variable to HOME, so a value left from
        // outside could lead past the temporary home.
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~ScopedHome() {
        qputenv("HOME", home_);
        if (hadConfig_) qputenv("XDG_CONFIG_HOME", config_);
    }

private:
    QByteArray home_, config_;
    // qgetenv returns an empty array for an unset variable as well as for an empty one; this flag
    // keeps the two apart, so an unset variable stays unset.
    bool hadConfig_;
};

TEST(WPSpell, TheDictionaryFlagsMisspelledWords) {
    QTemporaryDir dir;
    TWPSpellChecker checker(WriteDictionary(dir), QString());
    ASSERT_TRUE(checker.IsValid());
    EXPECT_TRUE(checker.Check(QStringLiteral("Schule")));
    EXPECT_TRUE(checker.Check(QStringLiteral("Größe")));
    EXPECT_FALSE(checker.Check(QStringLiteral("Schuule")));
    EXPECT_TRUE(checker.Suggest(QStringLiteral("Schuule")).contains(QStringLiteral("Schule")));
    const QString text = QStringLiteral("Das Kind geht zur Schuule, 2026 und Haus.");
    const auto wrong = checker.Misspelled(text);
    QStringList words;
    // Each pair is a position and a length within the text. The checks below ask for single words,
    // not the whole list, since words such as "Das" and "zur" are not in the dictionary's list
    // either.
    for (const auto& [start, length] : wrong) words << text.mid(start, length);
    EXPECT_TRUE(words.contains(QStringLiteral("Schuule")));
    EXPECT_FALSE(words.contains(QStringLiteral("Kind")));
    EXPECT_FALSE(words.contains(QStringLiteral("2026")));

    // The highlighter marks the word in a document.
    QTextDocument document(text);
    // Declared after the document and the checker it points to, so it is destroyed before them.
    TWPSpellHighlighter highlighter(&document, &checker);
    // Marks the text at once; no event loop runs here that could deliver a delayed pass.
    highlighter.rehighlight();
    bool marked = false;
    // The marks are read from the block's layout. The text has no line break, so the first block
    // holds all of it.
    for (const QTextLayout::FormatRange& r : document.begin().layout()->formats())
        marked = marked || (document.begin().text().mid(r.start, r.length) == QLatin1String("Schuule") &&
                            r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline);
    EXPECT_TRUE(marked);
}

TEST(WPSpell, LearnedWordsAreKeptPerUser) {
    QTemporaryDir dir, homeA, homeB, program;
    const QString dictionary = WriteDictionary(dir);
    {
        ScopedHome home(homeA.path());
        const QString file = WPUserWordsFile(false, program.path(), QStringLiteral("QVS-Programm"));
        EXPECT_TRUE(file.startsWith(homeA.path())) << file.toStdString();
        TWPSpellChecker checker(dictionary, file);
        EXPECT_FALSE(checker.Check(QStringLiteral("Schuule")));
        QString error;
        ASSERT_TRUE(checker.Learn(QStringLiteral("Schuule"), &error)) << error.toStdString();
        EXPECT_TRUE(checker.Check(QStringLiteral("Schuule")));
        // A second checker on the same file knows the word only if Learn wrote it to disk.
        TWPSpellChecker again(dictionary, file);
        EXPECT_TRUE(again.Check(QStringLiteral("Schuule")));
    }
    {
        ScopedHome home(homeB.path());
        TWPSpellChecker other(dictionary, WPUserWordsFile(false, program.path(), QStringLiteral("QVS-Programm")));
        EXPECT_FALSE(other.Check(QStringLiteral("Schuule")));
    }
    // A portable installation keeps them beside the program.
    const QString portable = WPUserWordsFile(true, program.path(), QStringLiteral("QVS-Programm"));
    EXPECT_EQ(QFileInfo(portable).absolutePath(), QDir(program.path()).absolutePath());
    TWPSpellChecker beside(dictionary, portable);
    ASSERT_TRUE(beside.Learn(QStringLiteral("Kladdix")));
    EXPECT_TRUE(QFile::exists(portable));
}

TEST(WPSpell, AnUnwritableWordFileIsReported) {
    QTemporaryDir dir;
    // A plain file takes the place of the folder that the word file's path needs, so creating the
    // word file fails whatever rights the user has.
    QFile blocker(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TWPSpellChecker checker(WriteDictionary(dir), dir.filePath(QStringLiteral("datei/woerter.dic")));
    QString error;
    EXPECT_FALSE(checker.Learn(QStringLiteral("Schuule"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Benutzerwörterbuch")));
    EXPECT_TRUE(checker.Check(QStringLiteral("Schuule")));  // known for this run
}

TEST(WPLanguage, LengthsAreShownAndReadInCentimetres) {
    WPCreateLanguage();
    ASSERT_NE(WPLanguage(), nullptr);
    EXPECT_EQ(WPLanguage()->language, QStringLiteral("DE"));
    // 1440 twips are one inch, or 2.54 cm.
    EXPECT_EQ(WPFormatLength(1440), QStringLiteral("2,54"));
    int twips = 0;
    EXPECT_TRUE(WPParseLength(QStringLiteral("2,54 cm"), twips));
    EXPECT_EQ(twips, 1440);
    // A dot is read like the comma, and the unit may be missing: 1.27 / 2.54 * 1440 = 720.
    EXPECT_TRUE(WPParseLength(QStringLiteral("1.27"), twips));
    EXPECT_EQ(twips, 720);
    EXPECT_FALSE(WPParseLength(QStringLiteral("zwei"), twips));
    WPFreeLanguage();
    EXPECT_EQ(WPLanguage(), nullptr);
}

}  // namespace wp_spell_test
}  // namespace
}  // namespace kx
