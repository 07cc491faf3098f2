/*
 * Reads attribute texts such as IndentLeft:567; into a TWPAttrList and writes lists back to text.
 * A list holds pairs of attribute number and value, with tab stops kept apart in tabs. Fonts,
 * colours and strings live in TWPTables, and their pairs hold only an index, so a list makes sense
 * only together with the tables it was built with. That is why these tests pass one tables object
 * to both the reader and the writer.
 */
#include "platform/wordproc/wp_attributes.h"

#include <gtest/gtest.h>

namespace kx {
namespace {
namespace wp_attributes_test {

// Supplies the usual settings, long names and full scope, so that a test names only what it
// changes.
QString Write(const TWPAttrList& list, const TWPTables& tables, bool abbreviated = false,
              TWPListScope scope = TWPListScope::Full) {
    return WPWriteAttrList(list, tables, abbreviated, scope);
}

TEST(WPAttrList, FontNameAndSizeInPointsTimesHundred) {
    TWPTables tables;
    const TWPAttrList list = WPReadAttrList(u"CharFont:'Arial';CharFontSize:1100;", tables, false);
    int font = -1, size = 0;
    ASSERT_TRUE(list.Get(1, font));
    ASSERT_TRUE(list.Get(3, size));
    // The value of attribute 1 is an index that must go through the tables, while the size in
    // attribute 3 is the number itself.
    EXPECT_EQ(tables.FontName(font), QStringLiteral("Arial"));
    EXPECT_EQ(size, 1100);
    EXPECT_EQ(Write(list, tables), QStringLiteral("CharFont:'Arial';CharFontSize:1100;"));
}

TEST(WPAttrList, NumberedAttributeAboveTheNamedOnesKeepsItsForm) {
    TWPTables tables;
    const TWPAttrList list = WPReadAttrList(u"P215:1;IndentLeft:567;", tables, false);
    int v = 0;
    ASSERT_TRUE(list.Get(215, v));
    EXPECT_EQ(v, 1);
    // The pairs are written in the order of the list, not by number, so 215 stays ahead of
    // IndentLeft, which is 17.
    EXPECT_EQ(Write(list, tables), QStringLiteral("P215:1;IndentLeft:567;"));
    // A named attribute given by number is written by name.
    EXPECT_EQ(Write(WPReadAttrList(u"P17:100;", tables, false), tables), QStringLiteral("IndentLeft:100;"));
}

TEST(WPAttrList, NumberingTextsAreCutToFortyCharacters) {
    const QString text45 = QStringLiteral("Abschnitt 1.2.3 der Verordnung vom 01.08.2024");
    ASSERT_EQ(text45.size(), 45);
    TWPTables tables;
    TWPAttrList list;
    list.Set(WPAT_NumberTEXTB, tables.StringIndex(text45));
    list.Set(WPAT_NumberTEXT, tables.StringIndex(text45));
    const QString written = Write(list, tables);
    // A single arg call fills both places, since QString replaces each occurrence of the same
    // marker. The two attributes have different numbers and come out under different names, each
    // with the first 40 of the 45 characters.
    EXPECT_EQ(written, QStringLiteral("NumberTEXTB:'%1';NumberTextW:'%1';").arg(text45.left(40)));

    // Readers cut too, whichever of the three names is used.
    for (const char16_t* name : {u"NumberTextW", u"NumberTextA", u"NumberTextB"}) {
        // New tables for each name, so that no string from an earlier round can be found in them.
        TWPTables t2;
        const TWPAttrList back = WPReadAttrList(QString::fromUtf16(name) + QStringLiteral(":'%1';").arg(text45), t2, false);
        ASSERT_EQ(back.pairs.size(), 1u) << QString::fromUtf16(name).toStdString();
        EXPECT_EQ(t2.StringValue(back.pairs[0].second), text45.left(40));
    }
}

TEST(WPAttrList, ColoursByNameAndByHexGiveTheSameColour) {
    struct Case {
        const char16_t* text;
        uint32_t color;
    };
    // The # form has red first, the $ and 0x forms have blue first, as the stored colour does:
    // #1F497D and $007D491F both give 0x7D491F. clBtnFace and transparent are no plain RGB values
    // and keep a top byte other than zero.
    const Case cases[] = {
        {u"clBlack", 0x000000},   {u"$00000000", 0x000000}, {u"black", 0x000000},
        {u"clRed", 0x0000FF},     {u"red", 0x0000FF},       {u"#FF0000", 0x0000FF},
        {u"#1F497D", 0x7D491F},   {u"$007D491F", 0x7D491F}, {u"0x007D491F", 0x7D491F},
        {u"clBtnFace", 0xFF00000F}, {u"transparent", 0x1FFFFFFF}, {u"NAVY", 0x800000},
    };
    for (const Case& c : cases) {
        // Starts with a value that none of the cases expects, so a call that returns true without
        // setting the colour is noticed.
        uint32_t color = 0xDEADBEEF;
        ASSERT_TRUE(WPColorFromText(QString::fromUtf16(c.text), color)) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(color, c.color) << QString::fromUtf16(c.text).toStdString();
    }
    uint32_t unused = 0;
    // Five hex digits are refused, not filled up to six.
    EXPECT_FALSE(WPColorFromText(u"#12345", unused));
    EXPECT_FALSE(WPColorFromText(u"kein", unused));

    TWPTables tables;
    const TWPAttrList a = WPReadAttrList(u"CharColor:clBlack;", tables, false);
    const TWPAttrList b = WPReadAttrList(u"CharColor:$00000000;", tables, false);
    // Both lists were read with the same tables, where the two spellings of black lead to the same
    // index. With separate tables, comparing the lists would say nothing about the colours.
    EXPECT_EQ(a, b);
    EXPECT_EQ(Write(b, tables), QStringLiteral("CharColor:clBlack;"));
    // A colour without a name is written as $ and eight hex digits; one that has a name is written
    // by it.
    EXPECT_EQ(WPColorToText(0x7D491F), QStringLiteral("$007D491F"));
    EXPECT_EQ(WPColorToText(0xC0DCC0), QStringLiteral("clMoneyGreen"));
}

TEST(WPAttrList, TabStopsWriteFillOnlyWhereItChanges) {
    TWPTables tables;
    TWPAttrList three;
    // The fields are position, kind, fill and fill colour. The writer starts from fill 0 and
    // colour 0, so these three tabs need no fill entry.
    for (int pos : {1134, 2268, 3402}) three.tabs.push_back({pos, TWPTabKind::Left, 0, 0});
    const QString written = Write(three, tables);
    EXPECT_EQ(written, QStringLiteral("TabL:1134;TabL:2268;TabL:3402;"));
    EXPECT_FALSE(written.contains(QLatin1String("TabFill")));

    TWPAttrList mixed;
    mixed.tabs.push_back({500, TWPTabKind::Right, 1, 0});
    mixed.tabs.push_back({900, TWPTabKind::Decimal, 1, 0x0000FF});
    mixed.tabs.push_back({1200, TWPTabKind::Bar, 0, 0x0000FF});
    mixed.tabs.push_back({1500, TWPTabKind::Center, 0, 0x7D491F});
    const QString text = Write(mixed, tables);
    // Fill and colour hold until they change. The first tab needs TabFill:1, the second only the
    // new colour, the third goes back to fill 0 but stays red, and the fourth changes the colour
    // alone.
    EXPECT_EQ(text, QStringLiteral("TabFill:1;TabR:500;TabFillColor:clRed;TabD:900;TabFill:0;TabBar:1200;"
                                   "TabFillColor:$007D491F;TabC:1500;"));
    // Reading has to carry fill and colour along in the same way, or the second tab would lose its
    // fill of 1.
    EXPECT_EQ(WPReadAttrList(text, tables, false), mixed);
    // Tabs belong to paragraph lists only.
    EXPECT_EQ(Write(mixed, tables, false, TWPListScope::CharacterSet), QString());
}

TEST(WPAttrList, PackedTabCarriesTheKindAboveBit14) {
    TWPTables tables;
    // The number is 32768 + 2000 = 34768: the kind, 1, starts at bit 15 and the position fills the
    // bits below. 700 has nothing up there and so becomes a left tab.
    const int packed = (1 << 15) | 2000;  // right tab at 2000 twips
    const TWPAttrList list = WPReadAttrList(QStringLiteral("Tab:%1;Tab:700;").arg(packed), tables, false);
    ASSERT_EQ(list.tabs.size(), 2u);
    EXPECT_EQ(list.tabs[0].kind, TWPTabKind::Right);
    EXPECT_EQ(list.tabs[0].pos, 2000);
    EXPECT_EQ(list.tabs[1].kind, TWPTabKind::Left);
    EXPECT_EQ(list.tabs[1].pos, 700);
}

TEST(WPAttrList, WriterForms) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pairs;
        bool abbreviated;
        TWPListScope scope;
        const char16_t* expected;
    };
    // Shared by all the cases, because the pairs hold indexes that these tables gave out. The
    // entries must therefore be made before the case list is built.
    TWPTables tables;
    const int arial = tables.FontIndex(QStringLiteral("Arial"));
    // Blue sits in the high byte, so 0xFF0000 is written as clBlue.
    const int blue = tables.ColorIndex(0xFF0000);
    const int odd = tables.ColorIndex(0x123456);
    const int caption = tables.StringIndex(QStringLiteral("Kopf"));
    const Case cases[] = {
        {"long names", {{1, arial}, {3, 1200}, {8, blue}, {17, 360}}, false, TWPListScope::Full,
         u"CharFont:'Arial';CharFontSize:1200;CharColor:clBlue;IndentLeft:360;"},
        {"short names", {{1, arial}, {3, 1200}, {8, blue}, {17, 360}}, true, TWPListScope::Full,
         u"cF:'Arial';cS:1200;cC:clBlue;IL:360;"},
        {"hex colour", {{50, odd}}, false, TWPListScope::Full, u"BGColor:$00123456;"},
        {"string attribute", {{163, caption}}, false, TWPListScope::Full, u"ParCaption:'Kopf';"},
        {"next style and 182 are not written", {{181, 3}, {182, 4}, {29, 1}}, false, TWPListScope::Full,
         u"Alignment:1;"},
        {"negative values", {{19, -284}}, false, TWPListScope::Full, u"IndentFirst:-284;"},
        {"character set keeps 1 to 15", {{1, arial}, {16, 2}, {17, 5}}, false, TWPListScope::CharacterSet,
         u"CharFont:'Arial';"},
        {"default font keeps 1 to 16", {{1, arial}, {16, 2}, {17, 5}}, false, TWPListScope::StandardFont,
         u"CharFont:'Arial';CharStyleSheet:2;"},
        {"trailing blank of a long name", {{142, 7}}, false, TWPListScope::Full, u"LINENUM_START :7;"},
    };
    for (const Case& c : cases) {
        TWPAttrList list;
        // Set directly, so the writer meets the pairs exactly in the order of the table. What the
        // scope leaves out vanishes without a trace: CharacterSet drops 16 and 17 from the same
        // three pairs, StandardFont only 17.
        list.pairs = c.pairs;
        EXPECT_EQ(Write(list, tables, c.abbreviated, c.scope), QString::fromUtf16(c.expected)) << c.what;
    }
}

TEST(WPAttrList, ReaderNames) {
    struct Case {
        const char16_t* text;
        bool shortFirst;
        int number;
    };
    // The flag only decides which kind of name is tried first, as IL gives 17 with either setting.
    // The names in these cases lead to a number, and the list keeps that number alone, so the
    // writer is free to use another spelling.
    const Case cases[] = {
        {u"indentleft:5;", false, 17},     // long names without case
        {u"INDENTLEFT:5;", true, 17},
        {u"IL:5;", true, 17},              // short names exactly
        {u"IL:5;", false, 17},
        {u"ParKeepN:1;", true, 94},        // shared short name: the first in table order
        {u"ParKeepN:1;", false, 94},
        {u"paresC:1;", false, 158},
        {u"resO:1;", true, 166},
        {u"paresP:1;", false, 167},
        {u"LINENUM_START:3;", true, 142},
        {u"  cS : 900 ;", true, 3},        // blanks around the parts
        {u"P31:2;", false, 31},
    };
    for (const Case& c : cases) {
        TWPTables tables;
        const TWPAttrList list = WPReadAttrList(QString::fromUtf16(c.text), tables, c.shortFirst);
        // Must stop the test when the name was not found, since pairs[0] is read next.
        ASSERT_EQ(list.pairs.size(), 1u) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(list.pairs[0].first, c.number) << QString::fromUtf16(c.text).toStdString();
    }
    // Short names are matched exactly; an unknown name, a bad value and
    // numbers outside 1..255 are skipped.
    TWPTables tables;
    EXPECT_TRUE(WPReadAttrList(u"il:5;Nonsense:3;IndentLeft:abc;P0:1;P256:1;", tables, true).Empty());
}

TEST(WPAttrList, ValuesAreSigned24Bit) {
    TWPTables tables;
    // Signed 24-bit numbers run from -8388608 to 8388607. Values beyond that are set to the
    // nearest limit; they are neither wrapped round nor skipped like a value that is no number.
    const TWPAttrList list = WPReadAttrList(u"IndentLeft:99999999;IndentRight:-99999999;", tables, false);
    EXPECT_EQ(list.pairs[0].second, kWPValueMax);
    EXPECT_EQ(list.pairs[1].second, kWPValueMin);
}

TEST(WPAttrList, StringsInDoubleQuotesAndFontsWithBlanks) {
    TWPTables tables;
    const TWPAttrList list = WPReadAttrList(u"CharFont:\"Times New Roman\";PAR_NAME:'a;b';", tables, false);
    // A semicolon within quotes does not end the entry, otherwise a;b would be torn apart and its
    // second half lost.
    ASSERT_EQ(list.pairs.size(), 2u);
    EXPECT_EQ(tables.FontName(list.pairs[0].second), QStringLiteral("Times New Roman"));
    EXPECT_EQ(tables.StringValue(list.pairs[1].second), QStringLiteral("a;b"));
}

TEST(WPAttrList, BracketedValuesCloseWithTheLastTwoBrackets) {
    struct Case {
        const char16_t* text;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"Source:[[[X]#[ ]]];", u"[X]#[ ]"},
        {u"Source:[[plain]];", u"plain"},
        {u"Params:[[a[[b]]c]];", u"a[[b]]c"},
        {u"Source:[[open", u"open"},
    };
    for (const Case& c : cases) {
        // Only splits the text into names and values, without tables or a check of the names. In
        // the first case the text ends in three brackets: the last two close the value and the
        // first still belongs to it. Without closing brackets the value runs to the end of the
        // text.
        const auto pairs = WPSplitPairs(QString::fromUtf16(c.text));
        ASSERT_EQ(pairs.size(), 1u) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(pairs[0].value, QString::fromUtf16(c.value)) << QString::fromUtf16(c.text).toStdString();
    }
}

}  // namespace wp_attributes_test
}  // namespace
}  // namespace kx
