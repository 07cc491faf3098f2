/*
 * Checks the conversion between QString and Windows-1252 bytes in both directions, for single
 * characters and for whole texts. The functions are held against each other: CharToCp1252 gives a
 * byte or a negative number, and where it is negative NearestCp1252 has to supply text that
 * CharToCp1252 accepts. A Cp1252Report handed to QStringToCp1252 gathers the replacements and
 * keeps adding up over several calls.
 */
#include "platform/text/cp1252_codec.h"

#include <gtest/gtest.h>

#include "engine/base/codepage.h"

namespace kx {
namespace {

TEST(Cp1252Codec, EveryByteRoundTripsAndAgreesWithTheEngine) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString text = Cp1252ToQString(all);
    // One UTF-16 unit for each byte, the zero byte included; with any other size the comparisons
    // below would mean nothing.
    ASSERT_EQ(text.size(), 256);
    Cp1252Report report;
    EXPECT_EQ(QStringToCp1252(text, &report), all);
    EXPECT_TRUE(report.Clean());
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Cp1252ToQString(byte), QString::fromStdString(kxdb::Cp1252ToUtf8(byte))) << "byte " << b;
        EXPECT_EQ(CharToCp1252(Cp1252ToChar(static_cast<unsigned char>(b)).unicode()), b) << "byte " << b;
    }
    EXPECT_EQ(Cp1252ToChar(0x80), QChar(0x20AC));
    EXPECT_EQ(Cp1252ToChar(0x9F), QChar(0x0178));
    // Windows-1252 assigns no character to 0x81; it becomes the control character of the same
    // number, so the byte survives the round trip.
    EXPECT_EQ(Cp1252ToChar(0x81), QChar(0x0081));
}

TEST(Cp1252Codec, NearestLetterTable) {
    const struct {
        const char16_t* text;
        // "\xC7" "ag" is split because the compiler would read the a as another hex digit.
        const char* bytes;  // Windows-1252
        // Counts replaced characters, not bytes written or UTF-16 units read: the ligature gives
        // two bytes and the emoji takes two units, yet each counts once.
        int changed;
    } cases[] = {
        {u"ı", "i", 1},         {u"ş", "s", 1},          {u"Ş", "S", 1},          {u"ğ", "g", 1},
        {u"ł", "l", 1},         {u"Ł", "L", 1},          {u"č", "c", 1},          {u"Č", "C", 1},
        {u"ő", "o", 1},         {u"İ", "I", 1},          {u"ŀ", "l", 1},          {u"đ", "d", 1},
        {u"ﬁ", "fi", 1},        {u"−", "-", 1},          {u"‐", "-", 1},          {u"\u202F", " ", 1},
        {u"Ж", "?", 1},         {u"😀", "?", 1},         {u"€", "\x80", 0},       {u"Müßig", "M\xFC\xDFig", 0},
        {u"Œuvre “x”", "\x8C" "uvre \x93x\x94", 0},      {u"Işık Çağ", "Isik \xC7" "ag", 3},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        Cp1252Report report;
        EXPECT_EQ(QStringToCp1252(text, &report), std::string(c.bytes)) << text.toStdString();
        EXPECT_EQ(report.changed, c.changed) << text.toStdString();
    }
}

TEST(Cp1252Codec, ReportListsEachCharacterOnceWithItsCount) {
    Cp1252Report report;
    QStringToCp1252(QStringLiteral("Işık Çağ"), &report);
    QStringToCp1252(QStringLiteral("ı"), &report);  // reports add up over several texts
    EXPECT_EQ(report.changed, 4);
    ASSERT_EQ(report.changes.size(), 3u);
    EXPECT_EQ(report.changes[0].from, U'ş');
    EXPECT_EQ(report.changes[1].from, U'ı');
    // Once from "Işık" and once from the second call, which raises this count instead of adding an
    // entry; the total of 4 is 3 + 1.
    EXPECT_EQ(report.changes[1].count, 2);
    EXPECT_EQ(report.changes[2].to, QStringLiteral("g"));
    EXPECT_EQ(report.Describe(), QStringLiteral("ş → s, ı → i, ğ → g"));
}

TEST(Cp1252Codec, UnpairedSurrogateIsOneCountedQuestionMark) {
    QString broken = QStringLiteral("a");
    broken += QChar(0xD800);
    // The letter after the lone high surrogate must not be swallowed as its second half.
    broken += QLatin1Char('b');
    Cp1252Report report;
    EXPECT_EQ(QStringToCp1252(broken, &report), "a?b");
    EXPECT_EQ(report.changed, 1);
}

TEST(Cp1252Codec, EveryLatinExtendedLetterKeepsALetter) {
    // Names from neighbouring countries must not turn into "?".
    for (char32_t c = 0x0100; c <= 0x017F; ++c) {
        // Some letters of this range have a byte of their own, as Œ has 0x8C, and need no
        // replacement.
        if (CharToCp1252(c) >= 0) continue;
        const QString near = NearestCp1252(c);
        ASSERT_FALSE(near.isEmpty());
        for (QChar q : near) {
            EXPECT_TRUE(q.isLetter()) << "U+" << std::hex << static_cast<unsigned>(c) << " -> " << near.toStdString();
            EXPECT_GE(CharToCp1252(q.unicode()), 0);
        }
    }
}

TEST(Cp1252Codec, NearestTextAlwaysHasBytes) {
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        // Surrogates are halves of a pair and no characters by themselves.
        if ((c >= 0xD800 && c <= 0xDFFF) || CharToCp1252(c) >= 0) continue;
        const QString near = NearestCp1252(c);
        ASSERT_FALSE(near.isEmpty()) << std::hex << static_cast<unsigned>(c);
        for (QChar q : near) ASSERT_GE(CharToCp1252(q.unicode()), 0) << std::hex << static_cast<unsigned>(c);
    }
}

// 0xFC never occurs in UTF-8 and a lone 0x80 cannot start a character, so those texts fall back to
// Windows-1252.
TEST(Cp1252Codec, MessageBytesAreReadAsUtf8WhenValidElseAsWindows1252) {
    const struct {
        std::string bytes;
        const char16_t* text;
    } cases[] = {
        {"Datei ist schreibgesch\xfctzt", u"Datei ist schreibgeschützt"},     // engine message
        {"Datei ist schreibgesch\xc3\xbctzt", u"Datei ist schreibgeschützt"},  // made from a QString
        {"Preis \x80 5", u"Preis € 5"},
        {"plain", u"plain"},
        {"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageBytesToQString(c.bytes), QString::fromUtf16(c.text)) << c.bytes;
}

}  // namespace
}  // namespace kx
