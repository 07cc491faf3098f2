/*
 * Checks reading and writing of the KXTEXT word processing format against its document model.
 * Texts put together by hand go through Load into a TWPDocument whose fields are compared, and
 * documents built in the model go through Save, whose bytes are searched for exact pieces. The
 * widest test does both: its text must come back byte for byte, so blanks, line ends and the order
 * of items matter there. Others join two texts, repair broken tables, feed in damaged data and
 * limit the nesting.
 */
#include "platform/wordproc/kxtext_format.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/wordproc/wp_payload.h"

namespace kx {
namespace {

// The writer starts its output with exactly this line, also for a document made from nothing, so a
// text that is to come back unchanged must begin with it.
const QByteArray kHead = "<!KxText_Format V=800/>\r\n";

// Base64 as the format writes it: no "=", a short final group filled with
// zero bits (which are "A" characters).
QByteArray Base64NoPad(const QByteArray& data) { return data.toBase64().replace('=', 'A'); }

// An image payload laid out byte by byte: marker 3601, class name, the
// properties as a root component stream, the picture type and the picture.
QByteArray ImagePayload(const QByteArray& cls, const QByteArray& type, const QByteArray& picture) {
    // The marker 3601 is 0x0E11, stored low byte first as 11 0E. The explicit length is a habit
    // needed wherever such a literal holds a zero byte.
    QByteArray p("\x11\x0e", 2);
    // The length of the class name counts its closing zero and takes two bytes, low byte first:
    // "TWPOImage" has 9 letters, so 10 and 0 are written. The high byte is fixed at zero, so cls
    // must stay shorter than 255 characters.
    p += static_cast<char>(cls.size() + 1);
    p += '\0';
    p += cls;
    p += '\0';
    p += "TPF0";
    // Inside the component stream the class name is written again, this time with a one-byte
    // length that does not count a closing zero: 9 for "TWPOImage". The component's name and the
    // property name below have the same form.
    p += static_cast<char>(cls.size());
    p += cls;
    p += "\x04Logo";
    p += "\x05Width";
    // The value of Width: type byte 3 marks a 16-bit integer, then E8 03 is 0x03E8, which is 1000,
    // low byte first.
    p += QByteArray("\x03\xe8\x03", 3);
    p += QByteArray(2, '\0');  // end of properties, end of children
    // Without a picture type four zero bytes take its place; otherwise the type is written as text
    // with a closing zero, such as "PNG" and one zero byte.
    if (type.isEmpty()) {
        p += QByteArray(4, '\0');
    } else {
        p += type;
        p += '\0';
    }
    p += picture;
    return p;
}

// Reads with format AUTO, so data must be recognizable as KXTEXT, which the head line ensures. A
// failed load is recorded but the document is still returned, because an ASSERT cannot be used in
// a function with a return value.
TWPDocument Load(const QByteArray& data, const TKxTextReadOptions& options = {}) {
    TWPDocument doc;
    EXPECT_TRUE(KxTextLoad(doc, data, u"AUTO", options));
    return doc;
}

QByteArray Save(const TWPDocument& doc, QStringView format = u"KXTEXT") { return KxTextSave(doc, format); }

// A file holding every item the writer knows, in the writer's order.
QByteArray EveryItemFixture() {
    // The PNG signature and the first chunk's name, 12 bytes in all. This is no complete picture,
    // which is enough since the tests compare the bytes and do not draw them.
    const QByteArray picture("\x89PNG\r\n\x1a\nIHDR", 12);
    QByteArray f = kHead;
    // The writer has to reproduce this text exactly, so a change to a blank, a line end or the
    // order of the parts here is a change to what the format promises.
    f += "<GlobalPageFormat wpcss=\"landscape:0;paperw:11906;paperh:16838;margr:1134;margl:1418;margt:1134;"
         "margb:1134;marg_header:567;marg_footer:567;deftabstop:709;marginmirror:0;pagenumberingmode:0;\"/>";
    f += "<StandardFont wpcss=\"CharFont:'Arial';CharFontSize:1100;\"/>";
    f += "\r\n<SectionPageFormat id=1 wpcss=\"landscape:1;paperw:16838;paperh:11906;resetpagnum:1;\"/>";
    f += "\r\n<variables>";
    f += "\r\n<variable name=\"Betreff\" data=\"ansi\" text=\"Zeugnis &amp; Noten\"/>";
    // A binary variable keeps its data as Base64 inside a comment; the reading test expects the
    // bytes 1, 2, 3 from it.
    f += "\r\n<variable name=\"Blob\" data=\"binary\">\r\n<!--AQID--></variable></variables>";
    f += "\r\n<numberstyles>";
    f += "<nstyle id=1 name=\"Liste\" wpsty=[[NumberMode:1;NumberTEXTA:&#39;.&#39;;]]/>\r\n";
    f += "<nstyle id=2 group=1 level=1 wpsty=[[NumberMode:3;NumberTEXTA:&#39;)&#39;;]]/>\r\n";
    f += "<nstyle id=3 group=1 level=2 wpsty=[[NumberMode:4;]]/>\r\n";
    // A group other than 1 is written as group=1 with the real number in ngroup, and the two
    // blanks between them belong to the expected bytes. The model ends up with group 2.
    f += "<nstyle id=4 group=1  ngroup=2 level=1 wpsty=[[NumberMode:2;]]/>\r\n";
    // An abstract style has id -1 in the file and its real number in nid, so the model is expected
    // to hold id 5.
    f += "<nstyle id=-1 abstract=1 nid=5 wpsty=[[NumberMode:5;]]/>\r\n";
    f += "</numberstyles>";
    f += "\r\n<stylesheet>";
    f += "<pstyle name=\"Standard\" nr=1 default=1 next=\"Standard\" wpsty=[[IndentLeft:0;]]/>\r\n";
    // The literal is split after \xDC because the letters "be" would otherwise be read as further
    // hex digits. NSTY names the numbering style by id, 3, while NumberStyle in the list holds 2,
    // the level of that style in its group; the model keeps the id.
    f += "<pstyle name=\"\xDC" "berschrift\" nr=2 base=1 NSTY=3 wpsty=[[NumberStyle:2;SpaceAfter:120;]]/>\r\n";
    f += "</stylesheet>";
    // Header (in the section) before footer.
    f += "<element section=1 kind=\"Header\" Range=\"OnFirstPage\">\r\n";
    // Character sets are defined right before their first use and later just referred to by
    // number. Since the header comes first in the file, sets 1 and 2 are defined in it, and the
    // footer and the body use them without a definition.
    f += "<cs nr=1 wpsty=[[]]/><div cs=1><cs nr=2 wpsty=[[CharFont:&#39;Arial&#39;;CharFontSize:1100;]]/>"
         "<c nr=2/>Kopf</div>\r\n";
    f += "</element>\r\n";
    f += "<element name=\"Fu\xDF\" readonly=1 kind=\"Footer\" Range=\"OnAllPages\">\r\n";
    f += "<div cs=1><c nr=2/>Seite</div>\r\n";
    f += "</element>\r\n";
    // Body: text with references, style, numbering, flags, sets, hyphen, a pair.
    f += "<div cs=2 base=1><c nr=2/>A&lt;B &amp; C Gr&#246;&#223;e&#9;5 &#8364;</div>\r\n";
    // The richest paragraph: mode 8192 is flag 0x2000, base=2 names the second paragraph style by
    // its number, counted from 1, and the begin and end tags with the same Tag form one pair
    // around the word Mustermann.
    f += "<p cs=2 mode=8192 section=1 name=\"Absatz\" base=2 NSTY=3 "
         "wpsty=[[NumberStyle:2;IndentLeft:567;CharColor:$007D491F;P215:1;TabL:1134;TabFill:1;TabR:9000;]]>"
         "<c nr=2/>Fett: <cs nr=3 wpsty=[[CharStyleMask:1;CharStyleON:1;CharColor:clRed;]]/><c nr=3/>ja<hy/>nein"
         "<c nr=2/> <begin Tag=1 wpsty=[[Type:1;Mode:9;Name:&#34;Name&#34;;]] ch=1/>\r\n"
         "Mustermann<end Tag=1 wpsty=[[Type:1;Mode:17;Name:&#34;Name&#34;;]] ch=1/>\r\n</p>\r\n";
    // A table with a header cell and a cell, a nested paragraph.
    f += "<table cs=1><tr cs=1><th cs=1><c nr=2/>Fach</th>\r\n<td cs=1><c nr=2/>Note"
         "<li cs=1 wpsty=[[IndentLeft:200;]]><c nr=2/>gut</li>\r\n</td>\r\n</tr>\r\n</table>\r\n";
    // Objects: the bracket rule in a source, an image with its payload.
    f += "<div cs=1><c nr=2/>Bild<txtobj wpsty=[[Type:7;Name:&#34;Feld&#34;;Source:[[[X]#[ ]]];Width:0;Height:0;"
         "Wrap:0;]] ch=1/>\r\n"
         "<txtobj class=\"logo\" wpsty=[[Type:12;Name:&#34;Logo&#34;;Width:1000;Height:500;RelX:20;Wrap:1;]] ch=1 "
         "data=\"wpvcl-binary\" type=\"TWPOImage\">\r\n<!--" +
         Base64NoPad(ImagePayload("TWPOImage", "PNG", picture)) + "-->\r\n</txtobj></div>\r\n";
    return f;
}

TEST(KxTextFormat, EveryItemReadsAndWritesBackByteForByte) {
    const QByteArray fixture = EveryItemFixture();
    TWPDocument doc = Load(fixture);
    EXPECT_TRUE(doc.messages.isEmpty()) << doc.messages.join(u'|').toStdString();
    const QByteArray written = Save(doc);
    // Compared as std::string so that a failure prints the two texts in readable form.
    EXPECT_EQ(written.toStdString(), fixture.toStdString());

    // And the model holds what the file says.
    EXPECT_EQ(doc.formatVersion, QStringLiteral("800"));
    EXPECT_EQ(doc.pageFormat.margl, 1418);
    ASSERT_EQ(doc.sections.size(), 1u);
    EXPECT_TRUE(doc.sections[0].format.landscape);
    EXPECT_TRUE(doc.sections[0].format.resetpagnum);
    // The section's list names no margins, and the model has to remember that: otherwise the
    // writer would add margins that the file did not have.
    EXPECT_FALSE(doc.sections[0].format.hasMargins);
    ASSERT_EQ(doc.variables.size(), 2u);
    EXPECT_EQ(doc.variables[0].text, QStringLiteral("Zeugnis & Noten"));
    EXPECT_EQ(doc.variables[1].data, QByteArray("\x01\x02\x03"));
    ASSERT_EQ(doc.numberStyles.size(), 5u);
    EXPECT_EQ(doc.numberStyles[3].group, 2);
    EXPECT_TRUE(doc.numberStyles[4].abstract);
    EXPECT_EQ(doc.numberStyles[4].id, 5);
    ASSERT_EQ(doc.parStyles.size(), 2u);
    EXPECT_EQ(doc.parStyles[1].name, QStringLiteral("Überschrift"));
    // The model refers to a base style by its index in parStyles, counted from 0, while the file
    // uses numbers counted from 1: base=1 in the file is index 0 here.
    EXPECT_EQ(doc.parStyles[1].base, 0);
    int numberStyle = 0;
    ASSERT_TRUE(doc.parStyles[1].attrs.Get(WPAT_NumberStyle, numberStyle));
    // The id from NSTY is what counts, not the 2 in the style's own list.
    EXPECT_EQ(numberStyle, 3);
    ASSERT_EQ(doc.elements.size(), 2u);
    EXPECT_EQ(doc.elements[0]->range, TWPRange::OnFirstPage);
    EXPECT_EQ(doc.elements[0]->section, 1);
    EXPECT_EQ(doc.elements[1]->name, QStringLiteral("Fuß"));
    EXPECT_TRUE(doc.elements[1]->readOnly);

    ASSERT_EQ(doc.body.size(), 4u);
    EXPECT_EQ(doc.body[0]->Text(), QStringLiteral("A<B & C Größe\t5 €"));
    const TWPParagraph& p = *doc.body[1];
    EXPECT_EQ(p.type, WPPAR_P);
    EXPECT_EQ(p.mode, 0x2000u);
    EXPECT_EQ(p.name, QStringLiteral("Absatz"));
    EXPECT_EQ(p.style, 1);
    // TabL and TabR each make a tab stop, at 1134 and 9000; the TabFill between them makes none of
    // its own.
    EXPECT_EQ(p.attrs.tabs.size(), 2u);
    // The soft hyphen between "ja" and "nein" and the two objects of the pair leave no trace in
    // the text, nor do the line breaks the writer puts after tags.
    EXPECT_EQ(p.Text(), QStringLiteral("Fett: janein Mustermann"));
    ASSERT_EQ(p.objects.size(), 2u);
    EXPECT_TRUE(p.objects[0].Opening());
    EXPECT_TRUE(p.objects[1].Closing());
    EXPECT_EQ(p.objects[1].name, QStringLiteral("Name"));
    const TWPParagraph& table = *doc.body[2];
    ASSERT_EQ(table.children.size(), 1u);
    ASSERT_EQ(table.children[0]->children.size(), 2u);
    EXPECT_EQ(table.children[0]->children[0]->cell, TWPCellKind::HeaderCell);
    EXPECT_EQ(table.children[0]->children[1]->children[0]->Text(), QStringLiteral("gut"));
    const TWPParagraph& objects = *doc.body[3];
    ASSERT_EQ(objects.objects.size(), 2u);
    // In the file this stands as [[[X]#[ ]]]. Taking off one pair of double brackets on each side
    // leaves [X]#[ ], so the reader may not stop at the first bracket it meets.
    EXPECT_EQ(objects.objects[0].source, QStringLiteral("[X]#[ ]"));
    ASSERT_TRUE(objects.objects[1].hasPayload);
    EXPECT_EQ(objects.objects[1].payload.className, QStringLiteral("TWPOImage"));
    EXPECT_EQ(objects.objects[1].payload.pictureType, QByteArray("PNG"));
    EXPECT_TRUE(objects.objects[1].payload.picture.startsWith("\x89PNG"));
    EXPECT_EQ(objects.objects[1].cssClass, QStringLiteral("logo"));
}

// Small documents made through the model and the exact pieces the writer
// gives for them.
TEST(KxTextFormat, WriterShapes) {
    // Each case fills a fresh document and lists pieces that must occur in the output and pieces
    // that must not. The pieces are exact, so neighbouring tags in one piece also fix their order.
    struct Case {
        const char* what;
        std::function<void(TWPDocument&)> build;
        std::vector<QByteArray> present;
        std::vector<QByteArray> absent;
    };
    // Adds an object together with the character that anchors it: the object goes into the
    // paragraph's list, and the character points to it by index. Later calls use the last
    // paragraph of the body, so several objects of a case share one paragraph.
    auto object = [](TWPDocument& doc, TWPTextObject o, char32_t anchor = 1) {
        TWPParagraph* p = doc.body.empty() ? doc.AddParagraph() : doc.body.back().get();
        p->objects.push_back(std::move(o));
        TWPChar c;
        c.code = anchor;
        c.object = static_cast<int>(p->objects.size() - 1);
        p->chars.push_back(c);
    };
    const Case cases[] = {
        {"default font without size",
         [](TWPDocument& d) { d.defaultFont.Set(WPAT_CharFont, d.tables.FontIndex(QStringLiteral("Verdana"))); },
         {"<StandardFont wpcss=\"CharFont:'Verdana';CharFontSize:1100;\"/>"}, {}},
        {"section overriding its margins only",
         [](TWPDocument& d) {
             // Just the left margin is set, yet the whole group of margins is expected, the others
             // with their default values 1440 and 720. Paper size and orientation are not
             // overridden and so are not written.
             TWPSection s;
             s.id = 4;
             s.format.hasMargins = true;
             s.format.margl = 2000;
             s.format.selectnewhdr = true;
             d.sections.push_back(s);
         },
         {"\r\n<SectionPageFormat id=4 wpcss=\"margr:1440;margl:2000;margt:1440;margb:1440;marg_header:720;"
          "marg_footer:720;selectnewhdr:1;\"/>"},
         {"<variables>"}},
        {"numbering styles",
         [](TWPDocument& d) {
             // The first three values are id, group and level. Level 0 is left out of the tag, as
             // the second style shows, and its group 3 appears as ngroup=3.
             d.numberStyles.push_back({7, 1, 2, QStringLiteral("Gliederung"), false, {}});
             d.numberStyles.push_back({8, 3, 0, QString(), false, {}});
             d.numberStyles.push_back({9, 0, 0, QString(), true, {}});
         },
         {"<numberstyles><nstyle id=7 group=1 level=2 name=\"Gliederung\" wpsty=[[]]/>\r\n"
          "<nstyle id=8 group=1  ngroup=3 wpsty=[[]]/>\r\n<nstyle id=-1 abstract=1 nid=9 wpsty=[[]]/>\r\n"
          "</numberstyles>"},
         {}},
        {"base style written first, numbered in writing order",
         [](TWPDocument& d) {
             // The child stands first in the model and names its base by index 1. A base must be
             // defined before it is used in the file, so the two change places: Basis becomes
             // nr=1, Kind nr=2, and the paragraph with style index 0 is written with base=2.
             TWPParStyle child;
             child.name = QStringLiteral("Kind");
             child.base = 1;
             TWPParStyle base;
             base.name = QStringLiteral("Basis");
             base.isDefault = true;
             d.parStyles = {child, base};
             d.AddParagraph()->style = 0;
         },
         {"<stylesheet><pstyle name=\"Basis\" nr=1 default=1 wpsty=[[]]/>\r\n"
          "<pstyle name=\"Kind\" nr=2 base=1 wpsty=[[]]/>\r\n</stylesheet>",
          "<div cs=1 base=2></div>"},
         {}},
        {"numbering reference without an outline group stays in the list",
         [](TWPDocument& d) { d.AddParagraph()->attrs.Set(WPAT_NumberStyle, 3); },
         {"<div cs=1 wpsty=[[NumberStyle:3;]]></div>"}, {"NSTY="}},
        {"elements by kind; unused, deleted and named owner-selected ones left out",
         [](TWPDocument& d) {
             // Added in mixed order, but written by kind: header, footer, then the owner-selected
             // one. The header is added last and still comes out first.
             d.AddElement(TWPElementKind::Footer, TWPRange::OnAllPages)->AddParagraph();
             d.AddElement(TWPElementKind::Unused, TWPRange::OnAllPages);
             d.AddElement(TWPElementKind::Deleted, TWPRange::OnAllPages);
             d.AddElement(TWPElementKind::OwnerSelected, TWPRange::Named);
             d.AddElement(TWPElementKind::OwnerSelected, TWPRange::OnOddPages);
             d.AddElement(TWPElementKind::Header, TWPRange::NotOnFirstPage);
         },
         {"</stylesheet><element kind=\"Header\" Range=\"NotOnFirstPage\">\r\n</element>\r\n"
          "<element kind=\"Footer\" Range=\"OnAllPages\">\r\n<cs nr=1 wpsty=[[]]/><div cs=1></div>\r\n</element>\r\n"
          "<element kind=\"OwnerSelected\" Range=\"OnOddPages\">\r\n</element>\r\n"},
         {"Unused", "Deleted", "Named"}},
        {"field objects carry no size, a UNICODEC object neither",
         [&](TWPDocument& d) {
             // The hyperlink has its source in double brackets and no size. The box below does
             // carry width and height, and of its two extra strings the one with a blank is quoted
             // while "c" stands bare.
             TWPTextObject link;
             link.type = WPOBJ_Hyperlink;
             link.name = QStringLiteral("Web");
             link.source = QStringLiteral("http://x");
             object(d, link);
             TWPTextObject uni;
             uni.type = WPOBJ_TextObject;
             uni.name = QStringLiteral("UNICODEC");
             // The object stands for the character 8364, the euro sign, which is given twice: as
             // the object's parameter and as the code of its anchor character, written as ch=8364.
             uni.iparam = 8364;
             object(d, uni, 8364);
             TWPTextObject box;
             box.type = WPOBJ_TextObject;
             box.width = 100;
             box.height = 50;
             box.rely = -3;
             box.extra = {QStringLiteral("a b"), QStringLiteral("c")};
             box.style.Set(WPAT_CharFontSize, 800);
             object(d, box);
         },
         {"<txtobj wpsty=[[Type:2;Name:&#34;Web&#34;;Source:[[http://x]];]] ch=1/>\r\n",
          "<txtobj wpsty=[[Type:7;Name:&#34;UNICODEC&#34;;IParam:8364;]] ch=8364/>\r\n",
          "<txtobj wpsty=[[Type:7;Style:[[CharFontSize:800;]];Extra:[[&#34;a b&#34;,c]];Width:100;Height:50;"
          "RelY:-3;Wrap:0;]] ch=1/>\r\n"},
         {}},
        {"a closer without its opener is not written; an opener left open is ended",
         [&](TWPDocument& d) {
             // Number 5 has a closing half alone and must vanish from the output. Number 6 has an
             // opening half alone: it is written, and its end is added after the paragraph so that
             // the file holds a complete pair.
             TWPTextObject closer;
             closer.type = WPOBJ_Bookmark;
             closer.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
             closer.pairNumber = 5;
             object(d, closer);
             TWPTextObject opener;
             opener.type = WPOBJ_Bookmark;
             opener.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
             opener.pairNumber = 6;
             opener.cssStyle = QStringLiteral("color:red");
             object(d, opener);
         },
         {"<begin Tag=6 style=\"color:red\" wpsty=[[Type:3;Mode:9;]] ch=1/>\r\n</div>\r\n<END Tag=6/>"},
         {"Tag=5"}},
        {"character sets numbered by first use, defined once",
         [](TWPDocument& d) {
             // Attributes 6 and 7 are written as CharStyleMask and CharStyleON, as the expected
             // piece shows.
             TWPCharSet bold;
             bold.attrs.Set(6, 1);
             bold.attrs.Set(7, 1);
             bold.attrs.Set(WPAT_IndentLeft, 99);  // not a character attribute
             const int b = d.CharSetIndex(bold);
             TWPParagraph* p = d.AddParagraph();
             // Set 0 is the first one used and becomes nr=1, the bold set becomes nr=2. On the way
             // back to "c" the writer gives just a reference, and the second paragraph can use
             // nr=2 without another definition.
             p->AppendText(QStringLiteral("a"), 0);
             p->AppendText(QStringLiteral("b"), b);
             p->AppendText(QStringLiteral("c"), 0);
             d.AddParagraph()->AppendText(QStringLiteral("d"), b);
         },
         {"<cs nr=1 wpsty=[[]]/><div cs=1><c nr=1/>a<cs nr=2 wpsty=[[CharStyleMask:1;CharStyleON:1;]]/><c nr=2/>b"
          "<c nr=1/>c</div>\r\n<div cs=1><c nr=2/>d</div>\r\n"},
         {"IndentLeft"}},
    };
    for (const Case& c : cases) {
        TWPDocument doc;
        c.build(doc);
        const QByteArray out = Save(doc);
        for (const QByteArray& piece : c.present)
            EXPECT_TRUE(out.contains(piece)) << c.what << "\n" << piece.toStdString() << "\nin\n" << out.toStdString();
        for (const QByteArray& piece : c.absent) EXPECT_FALSE(out.contains(piece)) << c.what << ": " << piece.toStdString();
    }
}

// Strings that hold a quote or brackets of the list syntax still read back:
// the writer takes the other quote, or writes the brackets as references.
TEST(KxTextFormat, UnusualStringsSurviveARoundTrip) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph();
    // The string holds "]]", "/>" and "[[", which written plainly would end the list and the tag
    // too early. The model stores an index into the string table, not the text itself.
    p->attrs.Set(WPAT_NumberTEXTB, doc.tables.StringIndex(QStringLiteral("x]]/>[[y")));
    TWPCharSet set;
    set.attrs.Set(WPAT_CharFont, doc.tables.FontIndex(QStringLiteral("O'Neil Sans")));
    p->charSet = doc.CharSetIndex(set);
    TWPTextObject o;
    o.type = WPOBJ_Bookmark;
    o.name = QStringLiteral("Sprung \"A\"");
    p->objects.push_back(o);
    // The anchor character, code 1, pointing to object 0. Without it the object would be in the
    // list but have no place in the text.
    p->chars.push_back({1, p->charSet, false, 0});
    p->AppendText(QStringLiteral("danach"), p->charSet);

    const QByteArray out = Save(doc);
    // A name with an apostrophe is put in double quotes, a name with double quotes in single ones.
    // In both cases the quotes appear as character references, outer and inner alike.
    EXPECT_TRUE(out.contains("CharFont:&#34;O&#39;Neil Sans&#34;;")) << out.toStdString();
    EXPECT_TRUE(out.contains("Name:&#39;Sprung &#34;A&#34;&#39;;")) << out.toStdString();
    EXPECT_TRUE(out.contains("&#93;&#93;/&gt;&#91;&#91;")) << out.toStdString();

    const TWPDocument back = Load(out);
    ASSERT_EQ(back.body.size(), 1u);
    const TWPParagraph& q = *back.body[0];
    int text = -1, font = -1;
    ASSERT_TRUE(q.attrs.Get(WPAT_NumberTEXTB, text));
    // Compared through the tables of the document that was read, since an index has a meaning just
    // within its own document.
    EXPECT_EQ(back.tables.StringValue(text), QStringLiteral("x]]/>[[y"));
    ASSERT_TRUE(back.charSets.at(static_cast<size_t>(q.charSet)).attrs.Get(WPAT_CharFont, font));
    EXPECT_EQ(back.tables.FontName(font), QStringLiteral("O'Neil Sans"));
    ASSERT_EQ(q.objects.size(), 1u);
    EXPECT_EQ(q.objects[0].name, QStringLiteral("Sprung \"A\""));
    EXPECT_EQ(q.Text(), QStringLiteral("danach"));
    // Writing what was read gives the same bytes again, which also covers details not compared one
    // by one above.
    EXPECT_EQ(Save(back), out);
}

TEST(KxTextFormat, ItemsInAnyOrderAndOfAnyVersion) {
    // Paragraphs first, as the oldest files have them, then the header
    // items in another order and a version never seen.
    const QByteArray text =
        "<div>Erst</div>\r\n"
        "<stylesheet><pstyle name=\"Fett\" nr=1 wpsty=[[SpaceAfter:60;]]/></stylesheet>"
        "<StandardFont wpcss=\"CharFontSize:1200;CharFont:'Times';\"/>"
        "<!KxText_Format V=999/>"
        "<element kind=\"footer\" range=\"onevenpages\"><div>Fuß</div></element>"
        "<numberstyles><nstyle id=3 wpsty=[[NumberMode:1;]]/></numberstyles>"
        "<div base=1 wpsty=[[NumberStyle:3;]]>Dann</div>"
        "<GlobalPageFormat wpcss=\"landscape:1;\"/>";
    // The format is named outright here, so loading does not depend on recognizing a text whose
    // version tag stands in the middle.
    TWPDocument doc;
    ASSERT_TRUE(KxTextLoad(doc, text, u"KXTEXT"));
    EXPECT_TRUE(doc.messages.isEmpty());
    EXPECT_EQ(doc.formatVersion, QStringLiteral("999"));
    EXPECT_EQ(doc.BodyText(), QStringLiteral("Erst\nDann"));
    EXPECT_TRUE(doc.pageFormat.landscape);
    ASSERT_EQ(doc.elements.size(), 1u);
    // The tag spells kind and range in small letters, so names of this sort are matched without
    // regard to case.
    EXPECT_EQ(doc.elements[0]->kind, TWPElementKind::Footer);
    EXPECT_EQ(doc.elements[0]->range, TWPRange::OnEvenPages);
    // base=1 is the first paragraph style, index 0 in the model. The style sheet stands after the
    // first paragraph but before this one.
    EXPECT_EQ(doc.body.at(1)->style, 0);
    int numberStyle = 0;
    ASSERT_TRUE(doc.body.at(1)->attrs.Get(WPAT_NumberStyle, numberStyle));
    EXPECT_EQ(numberStyle, 3);
    // The default font keeps its order when written.
    EXPECT_TRUE(Save(doc).contains("<StandardFont wpcss=\"CharFontSize:1200;CharFont:'Times';\"/>"));
}

TEST(KxTextFormat, EmptyDivLoadsAsAnEmptyDocument) {
    const TWPDocument doc = Load(kHead + "<div></div>");
    EXPECT_EQ(doc.BodyText(), QString());
    EXPECT_TRUE(doc.messages.isEmpty());
    EXPECT_TRUE(doc.elements.empty());
}

TEST(KxTextFormat, WrittenTextUsesReferences) {
    TWPDocument doc;
    doc.AddParagraph()->AppendText(QStringLiteral("A<B & C"), 0);
    // The umlauts and the tab must come out as decimal references, such as &#246; for ö and &#9;
    // for the tab, so that written text stays plain ASCII whatever character set a reader assumes.
    doc.AddParagraph()->AppendText(QStringLiteral("Größe\tx"), 0);
    const QByteArray out = Save(doc);
    EXPECT_TRUE(out.contains("<div cs=1><c nr=1/>A&lt;B &amp; C</div>\r\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("<div cs=1><c nr=1/>Gr&#246;&#223;e&#9;x</div>\r\n")) << out.toStdString();
    // A document without a font gets Arial at 11 pt.
    EXPECT_TRUE(out.contains("<StandardFont wpcss=\"CharFont:'Arial';CharFontSize:1100;\"/>"));
    EXPECT_TRUE(out.startsWith(kHead));
    EXPECT_EQ(Load(out).BodyText(), QStringLiteral("A<B & C\nGröße\tx"));
}

TEST(KxTextFormat, RawBytesOfOlderFilesAreWindows1252) {
    // In Windows-1252 F6 is ö, DF is ß, 80 is the euro sign, and 84 and 93 are the German
    // quotation marks. The literals are split before "e" and "A", which would otherwise count as
    // hex digits of the escape.
    const TWPDocument doc = Load("<!KxText_Format V=610/>\r\n<div>Gr\xF6\xDF" "e \x80 \x84" "Anf\x93</div>");
    EXPECT_EQ(doc.BodyText(), QStringLiteral("Größe € „Anf“"));
    EXPECT_EQ(doc.formatVersion, QStringLiteral("610"));
}

TEST(KxTextFormat, FontInQuotesOrInQuoteReferencesIsTheSame) {
    // The two texts differ in how the quotes are written, as references in one and as plain
    // characters in the other. The references have to be resolved before the list is taken apart,
    // or the quotes would end up in the font name.
    const TWPDocument v518 = Load("<!KxText_Format V=518/><cs nr=1 wpsty=[[CharFont:&#39;Courier New&#39;;]]/>"
                                  "<div cs=1><c nr=1/>x</div>");
    const TWPDocument v610 = Load("<!KxText_Format V=610/><cs nr=1 wpsty=[[CharFont:'Courier New';]]/>"
                                  "<div cs=1><c nr=1/>x</div>");
    for (const TWPDocument* doc : {&v518, &v610}) {
        const int set = doc->body.at(0)->chars.at(0).charSet;
        int font = -1;
        ASSERT_TRUE(doc->charSets.at(static_cast<size_t>(set)).attrs.Get(WPAT_CharFont, font));
        EXPECT_EQ(doc->tables.FontName(font), QStringLiteral("Courier New"));
    }
}

TEST(KxTextFormat, ListsReadAsUtf8WhenValidElseWindows1252) {
    // C3 B6 and C3 9F are ö and ß in UTF-8; the single bytes F6 DF of the second text are not
    // valid UTF-8, so it falls back to Windows-1252. Both must give the same string.
    const TWPDocument utf8 = Load(kHead + "<stylesheet><pstyle name=\"S\" nr=1 wpsty=[[PAR_NAME:'Gr\xC3\xB6\xC3\x9F" "e';]]/>"
                                          "</stylesheet>");
    const TWPDocument ansi = Load(kHead + "<stylesheet><pstyle name=\"S\" nr=1 wpsty=[[PAR_NAME:'Gr\xF6\xDF" "e';]]/>"
                                          "</stylesheet>");
    for (const TWPDocument* doc : {&utf8, &ansi}) {
        int s = -1;
        // 150 is the number of the attribute that the list calls PAR_NAME.
        ASSERT_TRUE(doc->parStyles.at(0).attrs.Get(150, s));
        EXPECT_EQ(doc->tables.StringValue(s), QStringLiteral("Größe"));
    }
    // The writer writes such lists as UTF-8.
    EXPECT_TRUE(Save(ansi).contains("PAR_NAME:&#39;Gr\xC3\xB6\xC3\x9F" "e&#39;;"));
}

TEST(KxTextFormat, TenBytePayloadIsSixteenCharactersAndReadsAsTwelve) {
    TWPDocument doc;
    TWPVariable v;
    v.name = QStringLiteral("Daten");
    v.binary = true;
    // Ten bytes are three full groups and one byte over: 12 characters, then 2 more, then "AA"
    // where standard Base64 has "==". The 16 characters read back as 12 bytes, so two zero bytes
    // are added; the format does not store the true length here.
    v.data = QByteArray("0123456789");
    doc.variables.push_back(v);
    const QByteArray out = Save(doc);
    // Skips the four characters of the comment opener, so that chars holds just the Base64 text up
    // to the closing mark.
    const qsizetype start = out.indexOf("<!--") + 4;
    const QByteArray chars = out.mid(start, out.indexOf("-->", start) - start);
    EXPECT_EQ(chars.size(), 16);
    EXPECT_TRUE(chars.endsWith("AA"));
    const TWPDocument back = Load(out);
    ASSERT_EQ(back.variables.size(), 1u);
    EXPECT_EQ(back.variables[0].data, QByteArray("0123456789") + QByteArray(2, '\0'));
}

TEST(KxTextFormat, NewSectionGivesTheSecondTextItsOwnPageFormat) {
    const QByteArray first = kHead +
        "<GlobalPageFormat wpcss=\"landscape:0;paperw:11906;paperh:16838;\"/>"
        "<div><c nr=1/>Eins</div>\r\n";
    const QByteArray second = kHead +
        "<GlobalPageFormat wpcss=\"landscape:1;paperw:16838;paperh:11906;\"/>"
        "<div>Zwei</div>\r\n";
    // The second text is complete, with a head and a global page format of its own. After
    // newsection that format must not replace the first one but become a section, to which the
    // paragraphs that follow belong.
    const TWPDocument doc = Load(first + "<newsection pagebreak=1/>" + second);
    EXPECT_FALSE(doc.pageFormat.landscape);
    EXPECT_EQ(doc.pageFormat.paperw, 11906);
    ASSERT_EQ(doc.sections.size(), 1u);
    EXPECT_TRUE(doc.sections[0].format.landscape);
    EXPECT_EQ(doc.sections[0].format.paperw, 16838);
    ASSERT_EQ(doc.body.size(), 2u);
    EXPECT_EQ(doc.body[0]->section, 0);
    EXPECT_EQ(doc.body[1]->Text(), QStringLiteral("Zwei"));
    // Paragraphs refer to a section by its id, not by its index; 0, as for the first paragraph,
    // means no section.
    EXPECT_EQ(doc.body[1]->section, doc.sections[0].id);
    EXPECT_EQ(doc.body[1]->mode, kWPParNewPage);

    TKxTextReadOptions noBreaks;
    noBreaks.ignorePageBreaks = true;
    // With page breaks ignored the same text gives mode 0, so the page break attribute sets that
    // one flag and nothing else.
    EXPECT_EQ(Load(first + "<newsection pagebreak=1/>" + second, noBreaks).body.at(1)->mode, 0u);
}

TEST(KxTextFormat, JoinedTextsShareEqualNumberingStyles) {
    const QByteArray text = kHead +
        "<numberstyles><nstyle id=1 wpsty=[[NumberMode:1;]]/>\r\n"
        "<nstyle id=2 group=1 level=1 wpsty=[[NumberMode:3;]]/>\r\n</numberstyles>"
        "<div wpsty=[[NumberStyle:2;]]>x</div>\r\n";
    // Both halves define the same styles 1 and 2. Equal ones are shared and not added again, so
    // two styles remain and both paragraphs refer to id 2.
    const TWPDocument doc = Load(text + "<newsection/>" + text);
    ASSERT_EQ(doc.numberStyles.size(), 2u);
    ASSERT_EQ(doc.body.size(), 2u);
    int a = 0, b = 0;
    doc.body[0]->attrs.Get(WPAT_NumberStyle, a);
    doc.body[1]->attrs.Get(WPAT_NumberStyle, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);

    // A group that differs is added with its group number raised.
    QByteArray other = text;
    // Changes the grouped style 2 and leaves style 1 equal. When joined, style 1 is shared and the
    // changed style is added as a third, in group 2 because group 1 is taken. The second
    // paragraph's reference must follow to the new id.
    other.replace("NumberMode:3", "NumberMode:4");
    const TWPDocument two = Load(text + "<newsection/>" + other);
    ASSERT_EQ(two.numberStyles.size(), 3u);
    EXPECT_EQ(two.numberStyles[2].group, 2);
    int c = 0;
    two.body.at(1)->attrs.Get(WPAT_NumberStyle, c);
    EXPECT_EQ(c, two.numberStyles[2].id);
}

TEST(KxTextFormat, ParagraphFlagsSurviveOneByOne) {
    // Each flag is tried alone, so one that is lost or turned into another on the way through the
    // file shows up by its own value.
    for (uint32_t flag : {0x1u, 0x2u, 0x40u, 0x800u, 0x1000u, 0x2000u, 0x4000u, 0x10000u}) {
        TWPDocument doc;
        doc.AddParagraph()->mode = flag;
        const TWPDocument back = Load(Save(doc));
        ASSERT_EQ(back.body.size(), 1u);
        EXPECT_EQ(back.body[0]->mode, flag) << std::hex << flag;
    }
    TWPDocument doc;
    doc.AddParagraph()->mode = kWPParNewPage | 0x2000;
    TKxTextWriteOptions options;
    options.ignorePageBreaks = true;
    // The page break flag is dropped and the other one stays: 0x2000 is the 8192 in the tag.
    EXPECT_TRUE(TKxTextWriter(doc, options).Write().contains("<div cs=1 mode=8192>"));
}

TEST(KxTextFormat, TableStructureIsRepairedAndLogged) {
    // The messages are compared as a whole list, so an additional message fails a case just as a
    // missing one does. An empty list means that the input counts as correct.
    struct Case {
        const char* what;
        QByteArray body;
        QStringList messages;
        QString shape;  // tags of the tree
    };
    // Turns the paragraph tree into one line: the tag, a colon and the text if there is any,
    // children in round brackets, and a blank after each node. A table with one cell "a" gives
    // "table(tr(td:a ) )"; trimming takes off the last blank only.
    auto shape = [](const TWPDocument& doc) {
        QString out;
        // A lambda has no name to call itself by, so it is handed to itself as the first argument.
        auto walk = [&](auto&& self, const std::vector<std::unique_ptr<TWPParagraph>>& list) -> void {
            for (const auto& p : list) {
                // Cells are told by their cell kind, other paragraphs by the tag of their type.
                out += p->cell == TWPCellKind::Cell ? QStringLiteral("td") : WPParagraphTag(p->type);
                const QString text = p->Text();
                if (!text.isEmpty()) out += QLatin1Char(':') + text;
                if (!p->children.empty()) {
                    out += QLatin1Char('(');
                    self(self, p->children);
                    out += QLatin1Char(')');
                }
                out += QLatin1Char(' ');
            }
        };
        walk(walk, doc.body);
        return out.trimmed();
    };
    const QString trMissing = QStringLiteral("KXTEXT READER: <TR> missing");
    const QString tdEndMissing = QStringLiteral("KXTEXT READER: </TD> missing");
    const QString tdMissing = QStringLiteral("KXTEXT READER: <TD> missing");
    // A lone td is wrapped in both a row and a table, but just the missing row is logged. A
    // closing td without a cell adds nothing to the tree, and the text before it is kept.
    const Case cases[] = {
        {"well formed", "<table><tr><td>a</td><td>b</td></tr></table>", {}, "table(tr(td:a td:b ) )"},
        {"td without tr or table", "<td>a</td>", {trMissing}, "table(tr(td:a ) )"},
        {"td in a table without tr", "<table><td>a</td></table>", {trMissing}, "table(tr(td:a ) )"},
        {"td inside an open td", "<table><tr><td>a<td>b</td></tr></table>", {tdEndMissing},
         "table(tr(td:a td:b ) )"},
        {"closing td without a cell", "<div>x</td></div>", {tdMissing}, "div:x"},
        {"dix is div", "<dix>y</dix>", {}, "div:y"},
        {"table closes an open paragraph", "<div>x<table><tr><td>a</td></tr></table>", {},
         "div:x table(tr(td:a ) )"},
    };
    for (const Case& c : cases) {
        const TWPDocument doc = Load(kHead + c.body);
        EXPECT_EQ(doc.messages, c.messages) << c.what;
        EXPECT_EQ(shape(doc), c.shape) << c.what;
    }
}

TEST(KxTextFormat, ReaderToleratesDamagedAndHostileInput) {
    // The smallest payload that loads: marker, class name and properties, then the four zero bytes
    // for "no type" and no picture. It contains zero bytes, so the embedded case depends on size=
    // and not on the end of a string.
    const QByteArray goodPayload = ImagePayload("TWPOImage", "", "");
    struct Case {
        const char* what;
        QByteArray body;
        QString message;  // expected among the messages (empty: none)
        QString text;     // the body text afterwards
        size_t objects;   // objects in the first paragraph
    };
    // What the cases have in common is that the damaged item is left out and the text after it is
    // still read. A size that reaches past the end and a negative one give the same message, and
    // the bytes inside such an object do not turn into text. The huge set number must not be used
    // as an index or a size.
    const Case cases[] = {
        {"unknown tags keep their text", "<div><blink>Hallo</blink> <x-y a=1/>Welt</div>", {}, "Hallo Welt", 0},
        {"unknown object class", "<div><txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary\" type=\"TEvil\">\r\n<!--" +
                                     Base64NoPad(ImagePayload("TEvil", "PNG", "x")) + "-->\r\n</txtobj>ok</div>",
         "KXTEXT READER: unknown object class TEvil", "ok", 0},
        {"payload class differs from its type",
         "<div><txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary\" type=\"TWPOImage\">\r\n<!--" +
             Base64NoPad(ImagePayload("TOther", "PNG", "x")) + "-->\r\n</txtobj>ok</div>",
         "KXTEXT READER: object TWPOImage not loaded (class differs)", "ok", 0},
        {"damaged payload", "<div><txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary\" type=\"TWPOImage\">\r\n"
                            "<!--EQ5kAAAA-->\r\n</txtobj>ok</div>",
         "KXTEXT READER: object TWPOImage not loaded (class name length out of range)", "ok", 0},
        {"embedded size beyond the file",
         "<div><txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary-embedded\" size=99999 type=\"TWPOImage\">abc</txtobj>"
         "ok</div>",
         "KXTEXT READER: embedded data out of range", "ok", 0},
        {"negative embedded size",
         "<div><txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary-embedded\" size=-5 type=\"TWPOImage\">abc</txtobj>"
         "ok</div>",
         "KXTEXT READER: embedded data out of range", "ok", 0},
        {"embedded raw payload",
         "<div><txtobj wpsty=[[Type:12;]] anchor=1 data=\"wpvcl-binary-embedded\" size=" +
             QByteArray::number(goodPayload.size()) + " type=\"TWPOImage\">" + goodPayload + "</txtobj>ok</div>",
         {}, "ok", 1},
        {"huge character-set number", "<cs nr=2000000000 wpsty=[[CharFontSize:900;]]/><div><c nr=2000000000/>x</div>",
         {}, "x", 0},
        {"unknown set and section", "<div cs=7 section=9><c nr=7/>x</div>", {}, "x", 0},
        {"unknown range", "<element kind=\"Header\" Range=\"Nirgends\"><div>k</div></element><div>b</div>",
         "Wrong parameters for <Element>", "b", 0},
        {"end without begin", "<div>a<end Tag=4 wpsty=[[Type:1;]] ch=1/>b</div>", {}, "ab", 0},
        {"unclosed everything", "<div><p><table><tr><td>x", "", "x", 0},
    };
    for (const Case& c : cases) {
        const TWPDocument doc = Load(kHead + c.body);
        // Without an expected message there must be none at all; with one it is enough that it is
        // among them.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(doc.messages.isEmpty()) << c.what << doc.messages.join(u'|').toStdString();
        } else {
            EXPECT_TRUE(doc.messages.contains(c.message)) << c.what << ": " << doc.messages.join(u'|').toStdString();
        }
        // BodyText puts line breaks between paragraphs. They are removed so that a case can give
        // its text without regard to how many paragraphs the repair made.
        EXPECT_EQ(doc.BodyText().remove(QLatin1Char('\n')), c.text) << c.what;
        if (!doc.body.empty()) {
            EXPECT_EQ(doc.body[0]->objects.size(), c.objects) << c.what;
        }
    }
    // Index 9 is the "unknown range" case, so a case added before it in the list would shift this
    // number. The element is kept in the document, with its range set to Ignored.
    const TWPDocument ranged = Load(kHead + cases[9].body);
    EXPECT_EQ(ranged.elements.at(0)->range, TWPRange::Ignored);
}

TEST(KxTextFormat, NestingIsBounded) {
    QByteArray deep = kHead;
    // The paragraphs are opened 5000 times and not closed. Without a limit the tree would be as
    // deep as the input asks for, and code that walks it by recursion could run out of stack.
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "tief";
    const TWPDocument doc = Load(deep);
    EXPECT_TRUE(doc.messages.contains(QStringLiteral("KXTEXT READER: paragraphs nested too deeply")));
    int depth = 0;
    const TWPParagraph* p = doc.body.at(0).get();
    // Follows the last child from level to level. The walk is a loop and not a recursion, so it
    // would also cope with a tree that is too deep and report it as a failed check.
    while (!p->children.empty()) {
        p = p->children.back().get();
        ++depth;
    }
    EXPECT_LE(depth, TKxTextReader::kMaxDepth);
    // Reaching the limit stops the nesting, not the reading: the text inside the innermost tag is
    // still in the document.
    EXPECT_TRUE(doc.BodyText().contains(QLatin1String("tief")));
}

TEST(KxTextFormat, MergeFieldsAndReaderOptions) {
    const QByteArray text = kHead +
        "<variables><variable name=\"V\" data=\"ansi\" text=\"w\"/></variables>"
        "<element kind=\"Header\"><div>Kopf</div></element>"
        "<div>Hallo <mergefield name=Vorname command=\"MERGEFIELD Vorname\">Max</mergefield>!"
        "<txtobj wpsty=[[Type:12;]] data=\"wpvcl-binary\" type=\"TWPOImage\">\r\n<!--" +
        Base64NoPad(ImagePayload("TWPOImage", "BMP", "BM")) + "-->\r\n</txtobj><foot>Fußnote</foot></div>";
    const TWPDocument all = Load(text);
    ASSERT_EQ(all.body.size(), 1u);
    // The text of the merge field belongs to the paragraph, the content of the foot tag does not.
    EXPECT_EQ(all.body[0]->Text(), QStringLiteral("Hallo Max!"));
    // The merge field gives two objects, an opening and a closing one with the same pair number;
    // the image is the third.
    ASSERT_EQ(all.body[0]->objects.size(), 3u);
    const TWPTextObject& open = all.body[0]->objects[0];
    const TWPTextObject& close = all.body[0]->objects[1];
    EXPECT_EQ(open.type, WPOBJ_MergeField);
    EXPECT_EQ(open.name, QStringLiteral("Vorname"));
    EXPECT_EQ(open.params, QStringLiteral("MERGEFIELD Vorname"));
    EXPECT_TRUE(open.Opening());
    EXPECT_TRUE(close.Closing());
    EXPECT_EQ(close.pairNumber, open.pairNumber);
    EXPECT_EQ(all.body[0]->objects[2].payload.pictureType, QByteArray("BMP"));
    EXPECT_EQ(all.variables.size(), 1u);
    EXPECT_EQ(all.elements.size(), 1u);
    // Written as a begin/end pair that reads back the same.
    const TWPDocument again = Load(Save(all));
    EXPECT_EQ(again.body.at(0)->objects.size(), 3u);
    EXPECT_EQ(again.body.at(0)->objects[1].name, QStringLiteral("Vorname"));

    // Fields, images, variables and elements are all switched off. The objects of the merge field
    // go, but the text "Max" that it enclosed stays.
    TKxTextReadOptions options;
    options.ignoreFields = true;
    options.skipImages = true;
    options.skipDocumentProperties = true;
    options.bodyOnly = true;
    const TWPDocument lean = Load(text, options);
    EXPECT_TRUE(lean.body.at(0)->objects.empty());
    EXPECT_EQ(lean.body.at(0)->Text(), QStringLiteral("Hallo Max!"));
    EXPECT_TRUE(lean.variables.empty());
    EXPECT_TRUE(lean.elements.empty());
}

TEST(KxTextFormat, FormatNamesOptionsAndDetection) {
    TKxTextWriteOptions options;
    EXPECT_TRUE(KxTextIsFormat(u"KXTEXT", &options));
    EXPECT_FALSE(options.abbreviated);
    EXPECT_TRUE(KxTextIsFormat(u"kxt"));
    EXPECT_TRUE(KxTextIsFormat(u"KxText-Abbreviated,nosectiondata,", &options));
    EXPECT_TRUE(options.abbreviated);
    EXPECT_TRUE(options.noSectionData);
    // The same options object still has abbreviated set from the call before. That it is false
    // afterwards shows that the call resets the options before it reads the words.
    EXPECT_TRUE(KxTextIsFormat(u"KXTEXT-abbreviated", &options));
    EXPECT_FALSE(options.abbreviated);  // a word counts only with its ","
    EXPECT_FALSE(KxTextIsFormat(u"RTF"));
    // The name must match as a whole; a longer word that begins with it is another format.
    EXPECT_FALSE(KxTextIsFormat(u"KXTEXTX"));

    // The head line is recognized even when other bytes come before it. An RTF text is refused
    // although it contains a div tag.
    EXPECT_TRUE(KxTextDetect("some bytes <!KxText_Format V=500/>"));
    EXPECT_FALSE(KxTextDetect("{\\rtf1 <div>"));
    TWPDocument doc;
    EXPECT_FALSE(KxTextLoad(doc, "{\\rtf1 plain}", u"AUTO"));
    // With the format named, a text without the head line loads too; detection matters just for
    // AUTO.
    EXPECT_TRUE(KxTextLoad(doc, "<div>ohne Kopf</div>", u"KXT"));
    EXPECT_EQ(doc.BodyText(), QStringLiteral("ohne Kopf"));
    // A format the writer does not know gives an empty result.
    EXPECT_TRUE(Save(doc, u"HTML").isEmpty());
}

TEST(KxTextFormat, AbbreviatedAndWithoutSectionData) {
    const TWPDocument doc = Load(EveryItemFixture());
    const QByteArray shortForm = Save(doc, u"KXTEXT-abbreviated,");
    EXPECT_FALSE(shortForm.contains("wpsty="));
    // In the short form the list is called wsty and attributes have short names: IL for
    // IndentLeft, cSM and cSO for CharStyleMask and CharStyleON, cC for CharColor. The values stay
    // as they are.
    EXPECT_TRUE(shortForm.contains("<pstyle name=\"Standard\" nr=1 default=1 next=\"Standard\" wsty=[[IL:0;]]/>"));
    EXPECT_TRUE(shortForm.contains("wsty=[[cSM:1;cSO:1;cC:clRed;]]"));
    // Both forms read to the same document.
    EXPECT_EQ(Save(Load(shortForm)).toStdString(), Save(doc).toStdString());

    // The page formats of sections are left out, while the global page format is still written.
    const QByteArray noSections = Save(doc, u"KXTEXT-nosectiondata,");
    EXPECT_FALSE(noSections.contains("SectionPageFormat"));
    EXPECT_TRUE(noSections.contains("<GlobalPageFormat"));
}

}  // namespace
}  // namespace kx
