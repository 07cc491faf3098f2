/*
 * Compares the built-in code lists with a hand-kept table and checks how they are stored. The
 * first test walks DefaultListResources() and the table side by side by index, so both must keep
 * the same order. It reads each resource as lines, takes off the section line if one is expected,
 * and then looks at the entries. The other tests read the raw bytes or single lines, and ask for
 * resources that do not exist. No test changes anything, so their order does not matter.
 */
#include "core/settings/default_lists.h"

#include <QSet>
#include <gtest/gtest.h>

namespace kx {
namespace {

// One expected list. The entry count and the first and last line apply after the section line has
// been removed; the lines are compared whole, including a number such as "#000".
struct ListCase {
    const char* resource;
    const char* category;
    const char16_t* section;  // empty: the list has no section line
    int entries;
    const char16_t* first;
    const char16_t* last;
};

const ListCase kLists[] = {
    {"TXT_VorgabeSTAAT", "STAAT", u"", 55, u"D=Deutschland#000", u"XUK=ungeklärt#998"},
    {"TXT_VorgabeREL", "RELIGION", u"[Religion]", 4, u"EV=Evangelisch#1", u"O=Ohne#8"},
    {"TXT_VorgabeRE", "FACH-RE", u"[Religionsunterricht]", 7, u"EV=Evangelisch#1", u"O=Ohne#8"},
    {"TXT_VorgabePF", "FACH-PF", u"[Faecher]", 39, u"AR=Arabisch", u"WN=Werte und Normen"},
    {"TXT_VorgabeFS", "FACH-FS", u"[Faecher]", 4, u"EN=Englisch", u"IT=Italienisch"},
    {"TXT_VorgabeHS", "FACH-HS", u"[Muttersprachlicher Unterricht]", 20, u"ML=Albanisch", u"MV=Vietnamesisch"},
    {"TXT_VorgabeKURS", "KURS", u"[Kurs]", 3, u"A=A-Kurs", u"G=Grundkurs"},
    {"TXT_VorgabePROFIL", "PROFIL", u"[Profil]", 3, u"1=Profil 1", u"3=Profil 3"},
    {"TXT_VorgabeSCHULFORM", "SCHULFORM", u"[Schulform]", 12, u"KITA=Kindertagesstätte",
     u"FÖS-L=Förderschule für Lernhilfe"},
    {"TXT_VorgabeABSCHLUSS", "ABSCHLUSS", u"[Abschluss]", 8, u"HS=Hauptschulabschluss", u"ABI=Abitur"},
};

TEST(DefaultLists, TenResourcesWithTheirCategoriesSectionsAndEntries) {
    const auto& lists = DefaultListResources();
    // Must stop the test on a mismatch, because the loop uses the same index for kLists.
    ASSERT_EQ(lists.size(), std::size(kLists));
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const ListCase& c = kLists[i];
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(lists[i].resource, QString::fromLatin1(c.resource));
        EXPECT_EQ(lists[i].category, QString::fromLatin1(c.category));

        bool found = false;
        QStringList lines = ReadDataResourceLines(lists[i].resource, &found);
        ASSERT_TRUE(found);
        const QString section = QString::fromUtf16(c.section);
        if (section.isEmpty()) {
            ASSERT_FALSE(lines.isEmpty());
            // A bracket here would mean an unexpected section line that is then counted as an
            // entry.
            EXPECT_FALSE(lines.first().startsWith(QLatin1Char('[')));
        } else {
            ASSERT_FALSE(lines.isEmpty());
            // Checks and removes the section line in one step, so five lines of a list with a
            // section leave four entries.
            EXPECT_EQ(lines.takeFirst(), section);
        }
        ASSERT_EQ(lines.size(), c.entries);
        EXPECT_EQ(lines.first(), QString::fromUtf16(c.first));
        EXPECT_EQ(lines.last(), QString::fromUtf16(c.last));
        QSet<QString> codes;
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Position 0 would be an empty code and -1 a line without "=". The next check refuses
            // an empty text: in "D=" the sign is at 1, which is not below 2 - 1.
            ASSERT_GT(eq, 0) << line.toStdString();
            EXPECT_LT(eq, line.size() - 1) << line.toStdString();
            EXPECT_FALSE(codes.contains(line.left(eq))) << "duplicate code in " << line.toStdString();
            codes.insert(line.left(eq));
        }
    }
}

TEST(DefaultLists, StoredAsWindows1252WithCrLfLines) {
    for (const auto& list : DefaultListResources()) {
        SCOPED_TRACE(list.resource.toStdString());
        const QByteArray bytes = ReadDataResource(list.resource);
        ASSERT_TRUE(bytes.endsWith("\r\n"));
        // Equal counts mean that each line feed has its carriage return.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        // No UTF-8 lead bytes of umlauts (0xC3) in any list.
        EXPECT_FALSE(bytes.contains('\xC3'));
    }
    // "A=Österreich#151" with the single byte 0xD6.
    EXPECT_TRUE(ReadDataResource(QStringLiteral("TXT_VorgabeSTAAT")).contains("\r\nA=\xD6sterreich#151\r\n"));
    EXPECT_TRUE(ReadDataResource(QStringLiteral("TXT_VorgabeSCHULFORM")).contains("F\xD6S=F\xF6rderschule\r\n"));
}

// contains() on a string list compares whole elements, so a corrected spelling or a changed number
// in a resource fails here.
TEST(DefaultLists, MisspellingsAreKeptAsData) {
    const struct {
        const char* resource;
        const char16_t* line;
    } cases[] = {
        {"TXT_VorgabeSTAAT", u"XAM=sonstige ameikanische Staaten#399"},
        {"TXT_VorgabeSTAAT", u"USA=USA#368"},
        {"TXT_VorgabePF", u"WI=Wirtschftslehre"},
        {"TXT_VorgabeSCHULFORM", u"OS=Orientierungstufe"},
        {"TXT_VorgabeSTAAT", u"GB=Großbritannien und Nordirland#168"},
        {"TXT_VorgabeHS", u"MT=Türkisch"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ReadDataResourceLines(QString::fromLatin1(c.resource)).contains(QString::fromUtf16(c.line)))
            << c.resource;
}

TEST(DefaultLists, MissingResourceIsReportedAndEmpty) {
    // Starts as true so that the check proves the reader sets it to false.
    bool found = true;
    EXPECT_TRUE(ReadDataResourceLines(QStringLiteral("TXT_VorgabeGIBTESNICHT"), &found).isEmpty());
    EXPECT_FALSE(found);
    found = true;
    EXPECT_TRUE(ReadDataResource(QString(), &found).isEmpty());
    EXPECT_FALSE(found);
}

}  // namespace
}  // namespace kx
