// The word processor's file formats: RTF written by us and read back by our
// reader and by unrtf, the reader's tolerance, HTML, Windows-1252 text,
// detection and the choice of format by file name.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/report_test_support.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "platform/wordproc/wp_rtf.h"

namespace kx {
namespace {
namespace wp_formats_test {

using reports::testing::RunTool;

// Attribute id that Letter() sets on the table row and the RTF test reads back, with the same
// value expected.
constexpr int kRtfAtBoxHeight = 105;

// Returns the first match or nullptr. The pointer leads into p.objects and holds only while that
// list is unchanged. Passing false for opening matches any object of the type that is not an
// opener.
const TWPTextObject* FindObject(const TWPParagraph& p, int type, bool opening) {
    for (const TWPTextObject& o : p.objects)
        if (o.type == type && o.Opening() == opening) return &o;
    return nullptr;
}

// Builds a new document for each caller. Its body is, in order, the title, a line with a merge
// field, a table in a landscape section and a closing line; the tests rely on these indices 0 to
// 3.
std::unique_ptr<TWPDocument> Letter() {
    auto doc = std::make_unique<TWPDocument>();
    doc->AddElement(TWPElementKind::Header, TWPRange::OnFirstPage)->AddParagraph()->AppendText(
        QStringLiteral("Briefkopf"), 0);
    TWPCharStyle bold;
    bold.bold = true;
    bold.points = 14;
    TWPParagraph* title = doc->AddParagraph(WPPAR_P);
    // Braces and the backslash are RTF's own syntax and have to be escaped on writing. The "ğ" and
    // "ı" do not exist in Windows-1252, so they need another way into the file than a single byte.
    title->AppendText(QStringLiteral("Größe {wichtig} \\ Çağrı"), WPCharSetFor(*doc, bold));
    title->attrs.Set(29, 1);
    TWPParagraph* body = doc->AddParagraph(WPPAR_P);
    body->AppendText(QStringLiteral("Name:\t"), 0);
    TWPTextObject open;
    open.type = WPOBJ_MergeField;
    open.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
    open.name = QStringLiteral("Nachname");
    open.pairNumber = 1;
    // Copied from the opener so that name and pair number agree; only the mode differs.
    TWPTextObject close = open;
    close.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
    // The anchors pushed below refer to these by index, 0 for the opener and 1 for the closer,
    // with the field's text between them.
    body->objects = {open, close};
    body->chars.push_back({1, 0, false, 0});
    body->AppendText(QStringLiteral("«Nachname»"), 0);
    body->chars.push_back({1, 0, false, 1});

    TWPSection landscape;
    // Paragraphs refer to a section by this id, not by its place in the list. Only the table gets
    // it, so the rest of the letter keeps the document's own page format.
    landscape.id = doc->NewSectionId();
    landscape.format.hasPaper = true;
    landscape.format.landscape = true;
    landscape.format.paperw = 16838;
    landscape.format.paperh = 11906;
    doc->sections.push_back(landscape);
    TWPParagraph* table = doc->AddParagraph(WPPAR_Table);
    table->section = landscape.id;
    TWPParagraph* row = table->AddChild(WPPAR_Row);
    row->attrs.Set(kRtfAtBoxHeight, 567);
    for (const char* text : {"Zelle A", "Zelle B"}) {
        TWPParagraph* cell = row->AddChild(WPPAR_Div);
        // Marks the Div as a table cell; the tree is table, row, cell, and the text sits in the
        // cell.
        cell->cell = TWPCellKind::Cell;
        cell->AppendText(QString::fromUtf8(text), 0);
    }
    doc->AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Ende"), 0);
    return doc;
}

TEST(WPRtf, OurRtfReadsBackWithFormattingFieldsTablesSectionsAndHeaders) {
    auto doc = Letter();
    const QByteArray rtf = WPSave(*doc, u"RTF");
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_EQ(WPDetectFormat(rtf), TWPFileFormat::Rtf);

    TWPDocument back;
    ASSERT_TRUE(WPLoad(back, rtf));
    // At least four, so a reader that adds a paragraph still passes, while the indices used below
    // are known to exist.
    ASSERT_GE(back.body.size(), 4u);
    EXPECT_EQ(back.body[0]->Text(), QStringLiteral("Größe {wichtig} \\ Çağrı"));
    const TWPCharStyle style = WPResolveCharStyle(back, back.body[0].get(), back.body[0]->chars[0].charSet);
    EXPECT_TRUE(style.bold);
    EXPECT_DOUBLE_EQ(style.points, 14);
    int align = 0;
    EXPECT_TRUE(back.body[0]->attrs.Get(29, align));
    EXPECT_EQ(align, 1);

    EXPECT_EQ(back.body[1]->Text(), QStringLiteral("Name:\t«Nachname»"));
    const TWPTextObject* field = FindObject(*back.body[1], WPOBJ_MergeField, true);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->name, QStringLiteral("Nachname"));
    // The name was checked on the opener; here it is enough that the field's end came back as
    // well.
    EXPECT_NE(FindObject(*back.body[1], WPOBJ_MergeField, false), nullptr);

    const TWPParagraph& table = *back.body[2];
    ASSERT_EQ(table.type, WPPAR_Table);
    ASSERT_EQ(table.children.size(), 1u);
    const TWPParagraph& row = *table.children[0];
    int height = 0;
    EXPECT_TRUE(row.attrs.Get(kRtfAtBoxHeight, height));
    EXPECT_EQ(height, 567);
    ASSERT_EQ(row.children.size(), 2u);
    EXPECT_EQ(row.children[1]->Text(), QStringLiteral("Zelle B"));
    // The id itself may differ from the one in Letter(), so the test asks only for some section
    // and then looks up its page format. The document's own format has to stay upright, or the
    // landscape setting would have spread beyond the table.
    ASSERT_NE(table.section, 0);
    EXPECT_TRUE(WPSectionPageFormat(back, table.section).landscape);
    EXPECT_FALSE(back.pageFormat.landscape);
    EXPECT_EQ(back.body[3]->Text(), QStringLiteral("Ende"));

    ASSERT_EQ(back.elements.size(), 1u);
    EXPECT_EQ(back.elements[0]->kind, TWPElementKind::Header);
    EXPECT_EQ(back.elements[0]->range, TWPRange::OnFirstPage);
    EXPECT_EQ(back.elements[0]->paragraphs[0]->Text(), QStringLiteral("Briefkopf"));
}

// Checks the written RTF with a reader that shares no code with ours, so an error made alike in
// our writer and our reader would still show.
TEST(WPRtf, UnrtfReadsOurRtf) {
    auto doc = Letter();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("brief.rtf"));
    ASSERT_TRUE(WPSaveFile(*doc, file));
    const auto r = RunTool(QStringLiteral("unrtf"), {QStringLiteral("--html"), file});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("wichtig"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Zelle B")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Ende")));
    // Accepts the umlauts either as HTML entities or as plain characters, since both are correct
    // HTML.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Gr&ouml;&szlig;e")) || r.out.contains(QStringLiteral("Größe")))
        << r.out.toStdString();
}

TEST(WPRtf, TheReaderToleratesDamageAndUnknownWords) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    // In order: groups left open at the end, an unknown word whose space only ends it, an unknown
    // group marked as skippable, and three raw bytes "{}}" that are data and not braces. Then a
    // Unicode character whose one substitute "?" is skipped, closing braces too many, and a cell
    // without a row. The null entry stands for the deep nesting built below.
    const Case cases[] = {
        {"{\\rtf1 Hallo {\\b Welt", "Hallo Welt"},
        {"{\\rtf1 A\\foo123 B\\par C}", "AB\nC"},
        {"{\\rtf1 {\\*\\unbekannt geheim}sichtbar}", "sichtbar"},
        {"{\\rtf1 x\\bin3 {}}y}", "xy"},
        {"{\\rtf1\\uc1 Preis \\u8364? 5 \\'80}", "Preis € 5 €"},
        {"{\\rtf1 }}}} nach}", " nach"},
        {"{\\rtf1 \\intbl lose Zelle\\cell}", "lose Zelle"},
        {nullptr, "tief"},
    };
    // A hundred thousand nested groups: a reader that called itself for each opening brace could
    // run out of stack here.
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "tief" + QByteArray(100000, '}') + "}";
    for (const Case& c : cases) {
        TWPDocument doc;
        const QByteArray data = c.rtf ? QByteArray(c.rtf) : deep;
        ASSERT_TRUE(WPLoad(doc, data, u"RTF")) << c.text;
        QString text = WPPlainText(doc);
        // Line ends are brought to LF so that the table can write a paragraph break as "\n".
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // Both sides are trimmed, so blanks and line ends at the edges do not count, such as the
        // one before "nach".
        EXPECT_EQ(text.trimmed(), QString::fromUtf8(c.text).trimmed()) << c.text;
    }
}

// Sends the same letter through HTML and checks the text, the bold title and the table. The braces
// and backslash of the title are ordinary characters there and must come back without escapes.
TEST(WPHtml, HtmlKeepsTextBoldAndTables) {
    auto doc = Letter();
    const QByteArray html = WPSave(*doc, u"HTML");
    EXPECT_EQ(WPDetectFormat(html), TWPFileFormat::Html);
    TWPDocument back;
    ASSERT_TRUE(WPLoad(back, html));
    ASSERT_GE(back.body.size(), 4u);
    EXPECT_EQ(back.body[0]->Text(), QStringLiteral("Größe {wichtig} \\ Çağrı"));
    EXPECT_TRUE(WPResolveCharStyle(back, back.body[0].get(), back.body[0]->chars[0].charSet).bold);
    EXPECT_EQ(back.body[1]->Text(), QStringLiteral("Name:\t«Nachname»"));
    ASSERT_EQ(back.body[2]->type, WPPAR_Table);
    EXPECT_EQ(back.body[2]->children[0]->children[1]->Text(), QStringLiteral("Zelle B"));
}

TEST(WPText, TextIsWrittenAsWindows1252AndReadInEitherEncoding) {
    TWPDocument doc;
    doc.AddParagraph()->AppendText(QStringLiteral("Größe 5 €"), 0);
    doc.AddParagraph()->AppendText(QStringLiteral("zweite"), 0);
    // The literal is split after \xDF because the "e" would otherwise be read as a further hex
    // digit. CR LF stands between the paragraphs and none follows the last.
    EXPECT_EQ(WPSave(doc, u"ANSI"), QByteArray("Gr\xF6\xDF" "e 5 \x80\r\nzweite"));

    struct Case {
        QByteArray data;
        QString first;
    };
    // Windows-1252 bytes, UTF-8 without a mark and UTF-8 with one. The byte F6 cannot occur in
    // valid UTF-8, which is how the first can be told apart. The line end after "zweite" in the
    // first case must not make a third paragraph, and the mark must not appear in the text.
    const Case cases[] = {
        {QByteArray("Gr\xF6\xDF" "e\r\nzweite\r\n"), QStringLiteral("Größe")},
        {QByteArray("Gr\xC3\xB6\xC3\x9F" "e\nzweite"), QStringLiteral("Größe")},
        {QByteArray("\xEF\xBB\xBF" "Gr\xC3\xB6\xC3\x9F" "e\nzweite"), QStringLiteral("Größe")},
    };
    for (const Case& c : cases) {
        TWPDocument back;
        ASSERT_TRUE(WPLoad(back, c.data));
        ASSERT_EQ(back.body.size(), 2u) << c.data.toStdString();
        EXPECT_EQ(back.body[0]->Text(), c.first);
        EXPECT_EQ(back.body[1]->Text(), QStringLiteral("zweite"));
    }
}

TEST(WPFormats, DetectionAndFileNamesPickTheFormat) {
    struct Case {
        QByteArray head;
        TWPFileFormat format;
    };
    // The KxText mark counts even behind other markup, blanks may stand before the RTF start, and
    // HTML tags are matched in either case. A single "<b>" within prose is not enough for HTML,
    // and empty data counts as text.
    const Case cases[] = {
        {"<!KxText_Format V=800/>\r\n<div>x</div>", TWPFileFormat::KxText},
        {"<div>alt</div><!KxText_Format V=500/>", TWPFileFormat::KxText},
        {"  \r\n{\\rtf1\\ansi x}", TWPFileFormat::Rtf},
        {"<!DOCTYPE html><html><body>x</body></html>", TWPFileFormat::Html},
        {"<HTML><BODY>x</BODY></HTML>", TWPFileFormat::Html},
        {"Nur Text mit <b> darin", TWPFileFormat::Text},
        {"", TWPFileFormat::Text},
    };
    for (const Case& c : cases) EXPECT_EQ(WPDetectFormat(c.head), c.format) << c.head.toStdString();

    TWPDocument doc;
    QString error;
    // A format name that is not known fails with a message; the data is not taken as plain text
    // instead.
    EXPECT_FALSE(WPLoad(doc, "x", u"DOCX", &error));
    EXPECT_FALSE(error.isEmpty());

    auto letter = Letter();
    QTemporaryDir dir;
    struct Saved {
        const char* name;
        QByteArray start;
    };
    // The ending picks the format whatever its case, as "brief.RTF" shows. The expected starts are
    // those of the file formats, and for text the first letters of the title in Windows-1252.
    const Saved saved[] = {{"brief.RTF", "{\\rtf1"},
                           {"brief.htm", "<!DOCTYPE html>"},
                           {"brief.txt", "Gr\xF6\xDF" "e"},
                           {"brief.xqt", "<!KxText_Format"}};
    for (const Saved& s : saved) {
        const QString file = dir.filePath(QString::fromLatin1(s.name));
        ASSERT_TRUE(WPSaveFile(*letter, file, &error)) << error.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(s.start)) << s.name;
        TWPDocument back;
        ASSERT_TRUE(WPLoadFile(back, file));
        EXPECT_TRUE(back.body[0]->Text().startsWith(QStringLiteral("Gr"))) << s.name;
    }
    // The folder "fehlt" does not exist, and saving must report that rather than succeed.
    EXPECT_FALSE(WPSaveFile(*letter, dir.filePath(QStringLiteral("fehlt/brief.rtf")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("kann nicht geschrieben werden")));
}

// A text beyond the bound (32 MB) is refused with a German message before
// it is read: the read stops at the size, the document stays as it was.
// A text just inside the bound is read whole.
TEST(WPFormats, ATextBeyondTheBoundIsRefusedBeforeItIsRead) {
    QTemporaryDir dir;
    // One byte over the bound, far over it, and exactly on it. The last has to be read, so the
    // bound itself is still allowed.
    const struct Case {
        const char* name;
        QByteArray head;
        qint64 size;
        bool refused;
    } cases[] = {
        {"gross.rtf", "{\\rtf1\\ansi Text", kWPMaxTextBytes + 1, true},
        {"gross.xqt", "<!KxText_Format V=800/>\r\n<div>Text", qint64(50) * 1024 * 1024, true},
        {"genau.rtf", "{\\rtf1\\ansi Text", kWPMaxTextBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        {
            // Lives in a block of its own so that the file is closed, and its head written to
            // disk, before it is read.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.head);
            ASSERT_TRUE(f.resize(c.size));  // sparse: the rest reads as zero bytes
        }
        // Filled beforehand so that the empty result of a refused read shows that old content was
        // cleared.
        QByteArray data = "alt";
        QString error;
        const TWPReadResult read = WPReadTextFile(path, data, &error);
        if (c.refused) {
            EXPECT_EQ(read, TWPReadResult::TooLarge);
            EXPECT_TRUE(data.isEmpty());
            EXPECT_TRUE(error.contains(QStringLiteral("zu groß"))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("32 MB"))) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
            // Loading the same file as a document has to give the same message and keep the
            // paragraph already there.
            TWPDocument doc;
            doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("bisher"), 0);
            QString loadError;
            EXPECT_FALSE(WPLoadFile(doc, path, &loadError));
            EXPECT_EQ(loadError, error);
            EXPECT_EQ(WPPlainText(doc), QStringLiteral("bisher")) << "the document stays as it was";
        } else {
            EXPECT_EQ(read, TWPReadResult::Ok) << error.toStdString();
            // The whole size comes back, the head and the zero bytes behind it, so nothing was cut
            // at the first zero.
            EXPECT_EQ(data.size(), c.size);
            EXPECT_TRUE(data.startsWith(c.head));
        }
    }
    {
        // A letter well inside the bound opens.
        const QString path = dir.filePath(QStringLiteral("brief.rtf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi Text}");
        // The file object is still alive here, so it is closed by hand to bring the text to disk
        // before the load opens the path.
        f.close();
        TWPDocument doc;
        QString error;
        EXPECT_TRUE(WPLoadFile(doc, path, &error)) << error.toStdString();
        EXPECT_EQ(WPPlainText(doc), QStringLiteral("Text"));
    }
    // Data handed over in memory beyond the bound: refused the same way.
    TWPDocument doc;
    doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("bisher"), 0);
    QString error;
    // No file is involved, so the bound has to be checked in WPLoad itself and not only where
    // files are read.
    EXPECT_FALSE(WPLoad(doc, QByteArray(kWPMaxTextBytes + 1, ' '), u"AUTO", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("zu groß"))) << error.toStdString();
    EXPECT_EQ(WPPlainText(doc), QStringLiteral("bisher"));
    // A file that is not there.
    QByteArray none;
    // A missing file has a result and a message of its own and is not reported as too large.
    EXPECT_EQ(WPReadTextFile(dir.filePath(QStringLiteral("fehlt.rtf")), none, &error), TWPReadResult::Unreadable);
    EXPECT_TRUE(error.contains(QStringLiteral("kann nicht gelesen werden")));
}

// The sizes RTF carries: written in half points and read back in points.
TEST(WPFormats, RtfKeepsTheSizeOfEachRun) {
    TWPDocument doc;
    TWPParagraph* p = doc.AddParagraph(WPPAR_P);
    // 10.5 pt becomes 21 half points, so an odd count is covered too. It also follows the bold 14
    // and 16 pt runs, so the reader has to see bold switched off again.
    for (const double points : {8.0, 11.0, 14.0, 16.0, 10.5}) {
        TWPCharStyle s;
        s.points = points;
        s.bold = points > 11;
        p->AppendText(QStringLiteral("w%1 ").arg(points), WPCharSetFor(doc, s));
    }
    const QByteArray rtf = WPSave(doc, u"RTF");
    // 14 pt in half points is 28. No run may be written with size 0, which would mean its size was
    // lost on the way.
    EXPECT_TRUE(rtf.contains("\\fs28")) << rtf.constData();
    EXPECT_FALSE(rtf.contains("\\fs0")) << rtf.constData();
    TWPDocument back;
    ASSERT_TRUE(WPLoad(back, rtf, u"RTF"));
    const TWPParagraph& b = *back.body.front();
    // Equal texts without objects mean equal indices, so the loop can compare the two paragraphs
    // character by character.
    ASSERT_EQ(b.Text(), p->Text());
    for (size_t i = 0; i < b.chars.size(); ++i) {
        // Styles are compared after resolving, because the reader builds its own list of sets and
        // may number them differently.
        const TWPCharStyle was = WPResolveCharStyle(doc, p, p->chars[i].charSet);
        const TWPCharStyle is = WPResolveCharStyle(back, &b, b.chars[i].charSet);
        EXPECT_DOUBLE_EQ(is.points, was.points) << i;
        EXPECT_EQ(is.bold, was.bold) << i;
    }
}

}  // namespace wp_formats_test
}  // namespace
}  // namespace kx
