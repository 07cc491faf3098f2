/*
 * Runs the KxText escape, decode and Base64 helpers and the TKxLexer on small literal inputs and
 * compares the exact bytes, text or tokens. Text and attribute values have separate escape and
 * decode pairs: decoded text is a QString, a decoded attribute stays a byte array. A lexer moves
 * on with Next, and Tag, Text, CollectBase64 and RawBytes then work from the place it has reached,
 * so the order of calls within a lexer test matters.
 */
#include "platform/wordproc/kxtext_lexer.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(KxTextLexer, DocumentTextIsEscapedByReference) {
    struct Case {
        const char16_t* text;
        const char* bytes;
    };
    const Case cases[] = {
        {u"A<B & C", "A&lt;B &amp; C"},
        {u"Größe", "Gr&#246;&#223;e"},
        {u"a\tb", "a&#9;b"},
        {u"Zeile\nzwei", "Zeile&#10;zwei"},
        {u"\"x\" 'y'", "&#34;x&#34; &#39;y&#39;"},
        {u"5 €, „gut“", "5 &#8364;, &#8222;gut&#8220;"},
        {u"\u00A0\u00A3>", "&nbsp;&pound;&gt;"},
        {u"\u015F", "&#351;"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(KxEscapeText(text), QByteArray(c.bytes)) << c.bytes;
        // The way back must give the same string, so a tab or line break has to be written as a
        // reference: as a raw byte below 32 it would be dropped on reading.
        EXPECT_EQ(KxDecodeText(c.bytes), text) << c.bytes;
    }
}

TEST(KxTextLexer, TextReadingRules) {
    struct Case {
        const char* bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {"Gr\xF6\xDF" "e \x80", u"Größe €"},        // raw bytes of older files: Windows-1252
        {"a\r\nb\tc", u"abc"},                       // bytes below 32 dropped
        {"&#x41;&#246;", u"Aö"},
        {"&auml;&Scaron;&hellip;", u"äŠ&hellip;"},   // unknown names stay as text
        {"&ampx &amp;y", u"&x &y"},                  // a name ends as soon as it is known
        {"&notin;", u"¬in;"},
        {"& allein", u"& allein"},
        {"&#;&#xZ;", u"&#;&#xZ;"},
    };
    // Decoding only, since escaping would not give these bytes back: a lone & is read as it stands
    // but written as &amp;.
    for (const Case& c : cases) EXPECT_EQ(KxDecodeText(c.bytes), QString::fromUtf16(c.text)) << c.bytes;
}

TEST(KxTextLexer, AttributeValuesEscapeAndDecodeToBytes) {
    // The length is given because the array is compared byte by byte; \xA0 is a single
    // Windows-1252 byte here, not UTF-8.
    const QByteArray raw("a&b<c>d%e\"f'g\xA0h\ti", 17);
    const QByteArray escaped = KxEscapeAttribute(raw);
    EXPECT_EQ(escaped, QByteArray("a&amp;b&lt;c&gt;d&#37;e&#34;f&#39;g&nbsp;h&#9;i"));
    EXPECT_EQ(KxDecodeAttribute(escaped), raw);
    // Here %% gives one percent sign, %41 the byte 0x41 and &euro; the byte 0x80. The expected
    // length of 11 is needed because &#0; puts a zero byte in the middle, where a plain C string
    // would end.
    EXPECT_EQ(KxDecodeAttribute("100%% &#0;x %41 &euro;"), QByteArray("100% \0x A \x80", 11));
}

TEST(KxTextLexer, TagsAttributesAndValueForms) {
    TKxLexer lex("<!KxText_Format V=800/>\r\n<DIV cs=1 Name=\"a b\" x='c d' wpsty=[[F:[[1]];]] flag bare=7/>"
                 "<!-- gone -->Text<c nr=3/></div>< kein Tag");
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Tag);
    EXPECT_EQ(lex.Tag().name, "kxtext_format");
    EXPECT_TRUE(lex.Tag().empty);
    EXPECT_EQ(lex.Tag().Raw("v"), "800");

    ASSERT_EQ(lex.Next(), TKxLexer::Token::Tag);
    // Copied, because lex.Tag() shows another tag once Next has moved on.
    const TKxTag div = lex.Tag();
    EXPECT_EQ(div.name, "div");
    EXPECT_TRUE(div.empty);
    EXPECT_EQ(div.Int("cs", 0), 1);
    EXPECT_EQ(div.Raw("name"), "a b");
    EXPECT_EQ(div.Raw("x"), "c d");
    // The inner ]] after the 1 belongs to the value; only the outer pair is taken off.
    EXPECT_EQ(div.Raw("wpsty"), "F:[[1]];");
    EXPECT_TRUE(div.Has("flag"));
    EXPECT_EQ(div.Raw("flag"), "");
    EXPECT_EQ(div.Raw("bare"), "7");

    // The comment between the tags gives no token of its own, and neither did the line break after
    // the first tag.
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Text);
    EXPECT_EQ(lex.Text(), QStringLiteral("Text"));
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Tag);
    EXPECT_EQ(lex.Tag().name, "c");
    EXPECT_EQ(lex.Tag().Int("nr", 0), 3);
    EXPECT_TRUE(lex.Tag().empty);
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Tag);
    EXPECT_TRUE(lex.Tag().closing);
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Text);
    // A < followed by a blank does not open a tag, so it stays in the text.
    EXPECT_EQ(lex.Text(), QStringLiteral("< kein Tag"));
    EXPECT_EQ(lex.Next(), TKxLexer::Token::End);
}

TEST(KxTextLexer, UnterminatedInputEndsCleanly) {
    for (const char* bytes : {"<div cs=\"1", "<div wpsty=[[a:1;", "<!-- never closed", "<di", "&#12345678901;"}) {
        TKxLexer lex(bytes);
        // The limit turns a lexer that stops moving forward into a failure instead of an endless
        // loop.
        int tokens = 0;
        while (lex.Next() != TKxLexer::Token::End) ASSERT_LT(++tokens, 10) << bytes;
    }
}

TEST(KxTextLexer, Base64WithoutPaddingInLinesOf120) {
    const QByteArray ten("0123456789");
    const QByteArray encoded = KxBase64Encode(ten);
    // Ten bytes make three full groups and one byte over: 12 characters, then 2 more, filled up to
    // 16 with AA in place of the equals signs. Decoding takes the fill for data and returns 12
    // bytes, so the true length must be known from elsewhere.
    EXPECT_EQ(encoded.size(), 16);
    EXPECT_TRUE(encoded.endsWith("AA"));
    EXPECT_FALSE(encoded.contains('='));
    const QByteArray decoded = KxBase64Decode(encoded);
    ASSERT_EQ(decoded.size(), 12);
    EXPECT_EQ(decoded.left(10), ten);
    EXPECT_EQ(decoded.mid(10), QByteArray(2, '\0'));

    QByteArray big(200, '\x5A');
    const QByteArray lines = KxBase64Encode(big);
    EXPECT_EQ(lines.indexOf("\r\n"), 120);
    // 200 bytes fill 67 groups, which decode to 201 bytes; left(200) cuts off the extra zero.
    EXPECT_EQ(KxBase64Decode(lines).left(200), big);
    // Padded input and stray characters are read too.
    EXPECT_EQ(KxBase64Decode("QUJD\r\nRA=="), QByteArray("ABCD"));
}

TEST(KxTextLexer, BinaryDataUpToTheClosingTag) {
    TKxLexer lex("<txtobj data=x>\r\n<!--QUJD-->\r\n</TXTOBJ >after");
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Tag);
    // The comment marks and line breaks around the data are skipped, and the closing tag is found
    // despite its capitals and blank. It is consumed as well, so the next token is the text behind
    // it.
    EXPECT_EQ(lex.CollectBase64("txtobj"), QByteArray("ABC"));
    ASSERT_EQ(lex.Next(), TKxLexer::Token::Text);
    EXPECT_EQ(lex.Text(), QStringLiteral("after"));

    TKxLexer raw("<txtobj size=3>xyz</txtobj>");
    ASSERT_EQ(raw.Next(), TKxLexer::Token::Tag);
    QByteArray out;
    // A request for more than is left fails without moving the position, which is why the next
    // call still finds xyz.
    EXPECT_FALSE(raw.RawBytes(100, out));
    EXPECT_TRUE(raw.RawBytes(3, out));
    EXPECT_EQ(out, "xyz");
}

}  // namespace
}  // namespace kx
