/*
 * Checks small text functions of namespace kx, mostly through tables whose rows hold the input and
 * the expected result. One group cuts a text at a separator and counts its fields, a second
 * recognises a sex and picks the matching word form, and a third joins parts or turns numbers into
 * text. Each test is self-contained and calls the functions directly, so neither a fixture nor an
 * order between tests is needed. The rows mainly pin the edges: empty input, positions out of
 * range, missing separators, umlauts and letter case.
 */
#include "core/helpers/text_helpers.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace kx {
namespace {

// One row for ExtractField: the text, the separator, the field number counted from 1, and the
// field expected. UTF-16 literals go through QString::fromUtf16 unchanged, with no 8-bit encoding
// in between.
struct FieldCase {
    const char16_t* text;
    char16_t separator;
    int n;
    const char16_t* field;
};

// Field numbers start at 1, and every separator splits: "A=B=C" gives "B" for 2 and "C" for 3, not
// "B=C" for 2. A text without the separator is one whole field. Numbers past the end, 0 and -1
// give an empty text instead of an error.
TEST(TextHelpers, ExtractFieldTable) {
    const FieldCase cases[] = {
        {u"EN=Englisch", u'=', 1, u"EN"},
        {u"EN=Englisch", u'=', 2, u"Englisch"},
        {u"EN=Englisch", u'=', 3, u""},
        {u"A=B=C", u'=', 2, u"B"},
        {u"A=B=C", u'=', 3, u"C"},
        {u"[Faecher]", u'=', 1, u"[Faecher]"},
        {u"[Faecher]", u'=', 2, u""},
        {u"A,B,", u',', 3, u""},
        {u",B", u',', 1, u""},
        {u",B", u',', 2, u"B"},
        {u"A;B", u';', 0, u""},
        {u"A;B", u';', -1, u""},
        {u"", u',', 1, u""},
    };
    for (const FieldCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ExtractField(text, QChar(c.separator), c.n), QString::fromUtf16(c.field))
            << text.toStdString() << " field " << c.n;
    }
}

TEST(TextHelpers, FieldCountCountsTrailingEmptyField) {
    // Two separators make three fields, the last of them empty. The empty text is the exception
    // with 0 fields, although a lone separator already counts as 2.
    EXPECT_EQ(FieldCount(QStringLiteral("A,B,"), QLatin1Char(',')), 3);
    EXPECT_EQ(FieldCount(QString(), QLatin1Char(',')), 0);
    EXPECT_EQ(FieldCount(QStringLiteral("A"), QLatin1Char(',')), 1);
    EXPECT_EQ(FieldCount(QStringLiteral(","), QLatin1Char(',')), 2);
}

TEST(TextHelpers, FieldsBeyondTwoHundredFiftyFiveAreReached) {
    // Long comma lists are counted and split like short ones.
    QStringList codes;
    // Produces "C1" to "C300", so the expected field text shows its own position.
    for (int i = 1; i <= 300; ++i) codes << QStringLiteral("C%1").arg(i);
    const QString list = codes.join(QLatin1Char(','));
    // Guards the premise of the test: the list must be longer than 255 characters as well as
    // having more than 255 fields.
    ASSERT_GT(list.size(), 255);
    EXPECT_EQ(FieldCount(list, QLatin1Char(',')), 300);
    // A position kept in one byte would wrap from 257 to 1 and return "C1".
    EXPECT_EQ(ExtractField(list, QLatin1Char(','), 257), QStringLiteral("C257"));
    EXPECT_EQ(ExtractField(list, QLatin1Char(','), 300), QStringLiteral("C300"));
    EXPECT_EQ(ExtractField(list, QLatin1Char(','), 301), QString());
}

// The text is matched as a whole after outer blanks are dropped, without regard to case, umlauts
// included. "Junge" is therefore "M", while "Junge Frau" and "Männer" are not recognised.
// Everything unrecognised falls to "W", and so does the empty text.
TEST(TextHelpers, NormalizeSexTable) {
    const struct {
        const char16_t* text;
        const char* sex;
    } cases[] = {
        {u"  Junge ", "M"}, {u"M", "M"},        {u"m", "M"},          {u"mann", "M"},     {u"KERL", "M"},
        {u"bo>", "M"},      {u"Er", "M"},       {u"1", "M"},          {u"+", "M"},        {u"Adam", "M"},
        {u"j", "M"},        {u"J", "M"},        {u"männlich", "M"},   {u"MäNNLICH", "M"}, {u"MÄNNLICH", "M"},
        {u"Mädchen", "W"},  {u"", "W"},         {u"W", "W"},          {u"2", "W"},        {u"Männer", "W"},
        {u"Junge Frau", "W"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The quotation marks make outer blanks visible when a row fails.
        EXPECT_EQ(NormalizeSex(text), QLatin1String(c.sex)) << "\"" << text.toStdString() << "\"";
    }
}

// Only "w" or "W" picks the part after the separator; an empty or unknown sex such as "X" falls
// back to the first part. A text without a separator is returned whole for either sex.
TEST(TextHelpers, SelectGenderedWordTable) {
    const struct {
        const char16_t* text;
        const char16_t* sex;
        const char16_t* word;
    } cases[] = {
        {u"Schüler/Schülerin", u"M", u"Schüler"},
        {u"Schüler/Schülerin", u"", u"Schüler"},
        {u"Schüler/Schülerin", u"w", u"Schülerin"},
        {u"Schüler/Schülerin", u"W", u"Schülerin"},
        {u"Schüler/Schülerin", u"X", u"Schüler"},
        {u"Kind", u"W", u"Kind"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectGenderedWord(QString::fromUtf16(c.text), QString::fromUtf16(c.sex), QLatin1Char('/')),
                  QString::fromUtf16(c.word))
            << QString::fromUtf16(c.sex).toStdString();
    }
}

TEST(TextHelpers, JoinsSkipEmptyParts) {
    // Each row serves both join functions. The separator appears only between two non-empty parts,
    // so one empty part leaves the other one bare.
    const struct {
        const char* a;
        const char* b;
        const char* joined;
        const char* reversed;
    } cases[] = {
        {"A", "B", "A, B", "B, A"},
        {"A", "", "A", "A"},
        {"", "B", "B", "B"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const QString a = QLatin1String(c.a), b = QLatin1String(c.b), sep = QStringLiteral(", ");
        EXPECT_EQ(JoinNonEmpty(a, b, sep), QLatin1String(c.joined)) << c.a << "|" << c.b;
        EXPECT_EQ(JoinNonEmptyReversed(a, b, sep), QLatin1String(c.reversed)) << c.a << "|" << c.b;
    }
    // The fourth argument goes directly before a non-empty second part, even when the first part
    // is empty. The third argument appears only when both parts are filled, hence "A,xB" but "xB"
    // and plain "A".
    EXPECT_EQ(JoinNonEmpty2Sep(QString(), QStringLiteral("B"), QStringLiteral(","), QStringLiteral("x")),
              QStringLiteral("xB"));
    EXPECT_EQ(JoinNonEmpty2Sep(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(","), QStringLiteral("x")),
              QStringLiteral("A,xB"));
    EXPECT_EQ(JoinNonEmpty2Sep(QStringLiteral("A"), QString(), QStringLiteral(","), QStringLiteral("x")),
              QStringLiteral("A"));
    // Appending to a comma list.
    QString list;
    // The result is fed back in as the first part. The empty code leaves "D,E" as it is, so no
    // doubled comma arises before "M" is added.
    for (const char* code : {"D", "E", "", "M"})
        list = JoinNonEmpty2Sep(list, QLatin1String(code), QStringLiteral(","), QString());
    EXPECT_EQ(list, QStringLiteral("D,E,M"));
}

TEST(TextHelpers, NumbersAndPhrases) {
    // The default replaces 0 alone; a negative number is still written out.
    EXPECT_EQ(IntToStrOrDefault(0, QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(IntToStrOrDefault(-3, QStringLiteral("-")), QStringLiteral("-3"));
    // The limit itself counts as reached: 4 is below 5 and gives the replacement, 5 is printed.
    EXPECT_EQ(IntToStrFromLimit(4, 5, QStringLiteral("?")), QStringLiteral("?"));
    EXPECT_EQ(IntToStrFromLimit(5, 5, QStringLiteral("?")), QStringLiteral("5"));
    EXPECT_EQ(CountPhrase(0, QStringLiteral("Schüler"), QStringLiteral("Schüler")), QStringLiteral("0 Schüler"));
    // Exactly 1 takes the first word, 2 takes the second.
    EXPECT_EQ(CountPhrase(1, QStringLiteral("Datei"), QStringLiteral("Dateien")), QStringLiteral("1 Datei"));
    EXPECT_EQ(CountPhrase(2, QStringLiteral("Datei"), QStringLiteral("Dateien")), QStringLiteral("2 Dateien"));
    // The second argument is the value and the first is what it is compared with. Case matters:
    // "a" and "A" differ, so the value "A" comes back.
    EXPECT_EQ(EmptyIfEqual(QStringLiteral("0"), QStringLiteral("0")), QString());
    EXPECT_EQ(EmptyIfEqual(QStringLiteral("a"), QStringLiteral("A")), QStringLiteral("A"));
}

}  // namespace
}  // namespace kx
