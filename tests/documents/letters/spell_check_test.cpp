// The spell check's walk without widgets: unknown words in order, what the
// text skips never offered, replace, replace all, ignore, ignore all and
// learned words; where the configuration and the learned words lie, and a
// user name that cannot leave its folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "documents/letters/spell_check.h"
#include "platform/wordproc/wp_spell.h"
#include "support_app/test_dictionary.h"

namespace kx {
namespace {

// A small dictionary of our own.
QString WriteDictionary(const QString& folder) {
    // The walk tests rely on Bernd, Carla, Hauss, Kindd and Schuule not being among these eight
    // words. Adding one of them here would take it out of the walks they expect.
    return kxtest::WriteTestDictionary(
        folder, QStringLiteral("Die Schule Haus Kind Größe ist das und").split(QLatin1Char(' ')));
}

// A text whose skipped ranges stand for fields; replacing in them is refused.
class TextTarget : public SpellTarget {
public:
    // Each pair is a start and a length, not a start and an end: {16, 5} covers the characters 16
    // to 20.
    explicit TextTarget(QString text, std::vector<std::pair<int, int>> skipped = {})
        : text(std::move(text)), skipped_(std::move(skipped)) {}
    QString Text() const override { return text; }
    bool Skipped(int start, int length) const override {
        // Half-open ranges that share at least one character count as skipped. With {16, 5} a word
        // at 16 is caught, while one starting at 21 is free because 21 < 21 fails.
        for (const auto& [from, count] : skipped_)
            if (start < from + count && from < start + length) return true;
        return false;
    }
    bool Replace(int start, int length, const QString& replacement) override {
        // The refusal comes before the text is touched, so false means that nothing has changed.
        if (Skipped(start, length)) return false;
        // A replacement of another length moves the text behind it, but skipped_ keeps its
        // offsets. A test that replaces in front of a skipped range has to pick one that still
        // overlaps its word afterwards.
        text.replace(start, length, replacement);
        return true;
    }
    QString text;

private:
    std::vector<std::pair<int, int>> skipped_;
};

class SpellWalkTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can use the checker
    // without asking again. The file for learned words is only named, not created: the checker has
    // to be valid without it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dictionary = WriteDictionary(dir.path());
        learned = dir.filePath(QStringLiteral("anna_sp.adl"));
        checker = std::make_unique<TWPSpellChecker>(dictionary, learned);
        ASSERT_TRUE(checker->IsValid());
    }
    // Collects what is left of the walk and uses it up. Each word has to be passed with Ignore,
    // since Next stays on a word until that happens and the loop would not end. Ignore passes a
    // single occurrence, so a word that comes twice is listed twice.
    QStringList Walk(TSpellCheckWalk& walk) {
        QStringList words;
        while (auto w = walk.Next()) {
            words << w->word;
            walk.Ignore(*w);
        }
        return words;
    }

    // Declared before the checker, and so destroyed after it: the folder outlives the object that
    // works with files in it.
    QTemporaryDir dir;
    QString dictionary, learned;
    std::unique_ptr<TWPSpellChecker> checker;
};

// Two words are missing from the expected list although the dictionary lacks them: "Bernd", which
// fills the skipped range from 16 to 20, and "12a", which contains digits and lies in no skipped
// range.
TEST_F(SpellWalkTest, UnknownWordsComeInOrderAndSkippedTextIsNeverOffered) {
    //                    0123456789012345678901234567890
    TextTarget target(QStringLiteral("Die Schuule und Bernd ist 12a das Hauss"), {{16, 5}});
    TSpellCheckWalk walk(*checker, target);
    EXPECT_EQ(Walk(walk), (QStringList{QStringLiteral("Schuule"), QStringLiteral("Hauss")}));
    // Walk has already run into the end once; asking again must still give nothing.
    EXPECT_FALSE(walk.Next().has_value());
}

TEST_F(SpellWalkTest, ReplacingMovesOnPastTheReplacementAndReplaceAllTakesEveryOccurrence) {
    // The three "Schuule" start at 0, 16 and 28, the last one in the skipped range. Each
    // replacement shortens the text by one, which moves the last word to 27 and then to 26. Its
    // characters 26 to 32 still overlap the range from 28 to 34, so it stays refused.
    TextTarget target(QStringLiteral("Schuule, Hauss, Schuule und Schuule"), {{28, 7}});
    TSpellCheckWalk walk(*checker, target);
    auto w = walk.Next();
    ASSERT_TRUE(w.has_value());
    // Asks only whether the right word is among the suggestions; their number and order are left
    // open.
    EXPECT_TRUE(walk.Suggestions(*w).contains(QStringLiteral("Schule")));
    EXPECT_TRUE(walk.Replace(*w, QStringLiteral("Schule")));
    // No Ignore is needed here, because Replace has already taken the walk past the new word.
    w = walk.Next();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->word, QStringLiteral("Hauss"));
    walk.Ignore(*w);
    w = walk.Next();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->word, QStringLiteral("Schuule"));
    // The occurrence in the skipped range stays.
    EXPECT_EQ(walk.ReplaceAll(*w, QStringLiteral("Schule")), 1);
    EXPECT_EQ(target.text, QStringLiteral("Schule, Hauss, Schule und Schuule"));
    EXPECT_FALSE(walk.Next().has_value());
}

TEST_F(SpellWalkTest, ReplaceAllBeforeTheWordKeepsTheWalkOnTheRightPlace) {
    TextTarget target(QStringLiteral("Kindd Hauss Kindd Schuule"));
    TSpellCheckWalk walk(*checker, target);
    auto w = walk.Next();
    ASSERT_TRUE(w.has_value());
    walk.Ignore(*w);
    w = walk.Next();  // "Hauss"
    walk.Ignore(*w);
    w = walk.Next();  // the second "Kindd"; the first, passed over, is replaced too
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->start, 12);
    // Both replacements shorten the text by one, and the first lies before the walk's place.
    // "Schuule" therefore moves from 18 to 16. A walk that went on from the old end of the second
    // "Kindd", at 17, would start inside that word.
    EXPECT_EQ(walk.ReplaceAll(*w, QStringLiteral("Kind")), 2);
    EXPECT_EQ(target.text, QStringLiteral("Kind Hauss Kind Schuule"));
    w = walk.Next();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->word, QStringLiteral("Schuule"));
    EXPECT_EQ(w->start, 16);
}

TEST_F(SpellWalkTest, IgnoreAllAndLearnedWordsAreNotOfferedAgain) {
    TextTarget target(QStringLiteral("Bernd Hauss Bernd Hauss Carla"));
    TSpellCheckWalk walk(*checker, target);
    auto w = walk.Next();
    ASSERT_EQ(w->word, QStringLiteral("Bernd"));
    // This covers the second "Bernd" at 12 as well, so the next two words offered are both
    // "Hauss".
    walk.IgnoreAll(*w);
    w = walk.Next();
    ASSERT_EQ(w->word, QStringLiteral("Hauss"));
    walk.Ignore(*w);  // once only
    w = walk.Next();
    ASSERT_EQ(w->word, QStringLiteral("Hauss"));
    w = walk.Next();  // the walk stays on a word until it is passed
    ASSERT_EQ(w->word, QStringLiteral("Hauss"));
    walk.Ignore(*w);
    w = walk.Next();
    ASSERT_EQ(w->word, QStringLiteral("Carla"));
    // Learning also passes the word, so the walk can go on without Ignore.
    ASSERT_TRUE(walk.Learn(*w));
    EXPECT_FALSE(walk.Next().has_value());
    // Learned for good: in the user's file, and known to the next check.
    QFile file(learned);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds one word per line in UTF-8, and a line break at the end does not matter.
    // "Bernd" must not be in it: ignoring all occurrences is not learning.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList{QStringLiteral("Carla")});
    // A new checker on the same two files knows "Carla" from the learned words, but nothing of
    // what was ignored before. "Bernd" is offered twice again.
    TWPSpellChecker again(dictionary, learned);
    TSpellCheckWalk next(again, target);
    EXPECT_EQ(Walk(next), (QStringList{QStringLiteral("Bernd"), QStringLiteral("Hauss"), QStringLiteral("Bernd"),
                                       QStringLiteral("Hauss")}));
}

TEST_F(SpellWalkTest, AWordThatCannotBeLearnedIsKnownForThisCheckAndSaysWhy) {
    // A plain file takes the name that the next path uses as a folder. Nothing can be created
    // beneath it, whatever rights the test runs with.
    QFile blocker(dir.filePath(QStringLiteral("kein Ordner")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TWPSpellChecker checker2(dictionary, dir.filePath(QStringLiteral("kein Ordner/anna_sp.adl")));
    TextTarget target(QStringLiteral("Carla und Carla"));
    TSpellCheckWalk walk(checker2, target);
    auto w = walk.Next();
    ASSERT_TRUE(w.has_value());
    QString error;
    // The result reports the failed saving, not whether the word is accepted: afterwards neither
    // of the two "Carla" is offered again.
    EXPECT_FALSE(walk.Learn(*w, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Carla"))) << error.toStdString();
    EXPECT_FALSE(walk.Next().has_value());
}

TEST(SpellConfig, TheLearnedWordsAreNamedAfterTheUserBesideTheConfiguration) {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("einstellungen"));
    const QString program = dir.filePath(QStringLiteral("programm"));
    EXPECT_EQ(SpellLearningFileName(QStringLiteral("anna")), QStringLiteral("anna_sp.adl"));
    // The first argument picks the folder: false takes the settings, true the program folder.
    // Neither folder exists here, so these are the values that apply without a configuration file.
    SpellConfig c = ReadSpellConfig(false, program, settings, QStringLiteral("anna"));
    EXPECT_EQ(c.folder, settings);
    EXPECT_EQ(c.learningFile, QDir(settings).filePath(QStringLiteral("anna_sp.adl")));
    // Compared with the same search instead of a fixed path, so the result does not depend on
    // which dictionaries the machine has.
    EXPECT_EQ(c.dictionary, WPFindDictionary(QStringLiteral("de_DE")));
    c = ReadSpellConfig(true, program, settings, QStringLiteral("anna"));
    EXPECT_EQ(c.learningFile, QDir(program).filePath(QStringLiteral("anna_sp.adl")));
}

TEST(SpellConfig, TheConfigurationNamesAnotherDictionaryOrLearningFile) {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("einstellungen"));
    QDir().mkpath(settings);
    const QString dictionary = WriteDictionary(settings);
    {
        // QSettings writes its changes at the latest when it is destroyed. The block ends its life
        // before ReadSpellConfig reads the file.
        QSettings ini(QDir(settings).filePath(QStringLiteral("QVSRechtschreibung.cfg")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Rechtschreibung/Woerterbuch"), dictionary);
        ini.setValue(QStringLiteral("Rechtschreibung/Lernwoerterbuch"), QStringLiteral("gelernt.txt"));
    }
    SpellConfig c = ReadSpellConfig(false, QString(), settings, QStringLiteral("anna"));
    EXPECT_EQ(c.dictionary, dictionary);
    // A name without a folder is taken relative to the settings folder.
    EXPECT_EQ(c.learningFile, QDir(settings).filePath(QStringLiteral("gelernt.txt")));
    {
        QSettings ini(QDir(settings).filePath(QStringLiteral("QVSRechtschreibung.cfg")), QSettings::IniFormat);
        // A configured dictionary that does not exist leaves the path empty; the search for de_DE
        // does not step in for it.
        ini.setValue(QStringLiteral("Rechtschreibung/Woerterbuch"), dir.filePath(QStringLiteral("fehlt/de")));
        // An empty entry counts as none, which brings back the name made from the user.
        ini.setValue(QStringLiteral("Rechtschreibung/Lernwoerterbuch"), QString());
    }
    c = ReadSpellConfig(false, QString(), settings, QStringLiteral("anna"));
    EXPECT_TRUE(c.dictionary.isEmpty());
    EXPECT_EQ(c.learningFile, QDir(settings).filePath(QStringLiteral("anna_sp.adl")));
}

TEST(SpellConfig, TheUserNameCannotLeadOutOfTheFolder) {
    // The environment belongs to the whole test process, so the three variables are kept here and
    // put back at the end. The loop uses EXPECT, which does not leave the test early, so a failed
    // row still reaches that point.
    const QByteArray user = qgetenv("USER"), userName = qgetenv("USERNAME"), logName = qgetenv("LOGNAME");
    const struct {
        const char* user;
        const char* name;
    } cases[] = {{"anna", "anna"}, {"../../etc/passwd", "etcpasswd"}, {"a/b\\c", "abc"}, {".versteckt", "versteckt"},
                 {"", "Benutzer"}};
    for (const auto& c : cases) {
        qputenv("USER", c.user);
        // With USER empty, an account name from the surroundings could still arrive through the
        // other two variables. Only when all three are empty is "Benutzer" expected.
        if (*c.user == 0) {
            qputenv("USERNAME", "");
            qputenv("LOGNAME", "");
        }
        EXPECT_EQ(SpellUserName(), QString::fromUtf8(c.name)) << c.user;
    }
    qputenv("USER", user);
    qputenv("USERNAME", userName);
    qputenv("LOGNAME", logName);
}

}  // namespace
}  // namespace kx
