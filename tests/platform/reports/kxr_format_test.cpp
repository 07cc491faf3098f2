// Report template files: what the strict reader refuses (with file and
// line), the limits it keeps, the sample templates it reads, and the writer
// whose files read back as the same template.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/kxr_format.h"
#include "platform/reports/template_report.h"

namespace kx::reports {
namespace {

QByteArray Template(const QByteArray& body) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kxr version=\"1\">\n") + body +
           QByteArrayLiteral("</kxr>\n");
}

// One input the reader must refuse: a label for the failure trace, the complete file as bytes, the
// line the error must name, counted from 1, and a UTF-8 excerpt of the German message. Bytes
// instead of a QString let a case hold text that is wrong for its declared encoding.
struct Refused {
    const char* what;
    QByteArray data;
    int line;
    const char* messagePart;
};

TEST(KxrReader, RefusesWhatItDoesNotKnowNamingFileAndLine) {
    const Refused cases[] = {
        {"unknown element", Template("  <page paper=\"A4\"/>\n  <master name=\"M\" height=\"5\">\n    <frame/>\n  </master>\n"),
         5, "Unbekanntes Element <frame>"},
        {"script attribute",
         Template("  <master name=\"M\" height=\"5\">\n    <memo name=\"Memo1\" script=\"Delete()\">x</memo>\n  </master>\n"),
         4, "keine Skripte"},
        {"script element", Template("  <script>begin end.</script>\n"), 3, "keine Skripte"},
        {"event attribute", Template("  <master name=\"M\" height=\"5\" onbeforeprint=\"x\"/>\n"), 3, "keine Skripte"},
        {"file attribute", Template("  <master name=\"M\" height=\"5\">\n<picture name=\"P\" file=\"/etc/passwd\"/>\n</master>\n"),
         4, "keine Skripte"},
        {"attribute twice", Template("  <master name=\"M\" height=\"5\" height=\"6\"/>\n"), 3, "mehr als einmal"},
        {"unknown attribute", Template("  <page paper=\"A4\" gutter=\"3\"/>\n"), 3, "Unbekanntes Attribut „gutter“"},
        {"bad paper", Template("  <page paper=\"Letter\"/>\n"), 3, "Ungültiger Wert „Letter“"},
        {"bad number", Template("  <master name=\"M\" height=\"abc\"/>\n"), 3, "Ungültiger Wert „abc“"},
        {"negative size", Template("  <master name=\"M\" height=\"-4\"/>\n"), 3, "Ungültiger Wert „-4“"},
        {"five columns", Template("  <page columns=\"5\"/>\n"), 3, "„columns“"},
        {"object outside a band", Template("  <memo name=\"M\">x</memo>\n"), 3, "außerhalb eines Bandes"},
        {"detail at the top", Template("  <detail name=\"D\" height=\"4\"/>\n"), 3, "nicht erlaubt"},
        {"group without data band", Template("  <group name=\"G\" condition=\"[x]\" height=\"4\"/>\n"), 3,
         "umfasst kein Datenband"},
        {"version 2", QByteArrayLiteral("<kxr version=\"2\"/>"), 1, "Formatversion 2"},
        {"old ad-hoc form",
         QByteArrayLiteral("<?xml version=\"1.0\"?>\n<report title=\"x\">\n<band kind=\"title\"/></report>"), 2,
         "keine Kladdix-Vorlage"},
        {"not XML", QByteArrayLiteral("<kxr version=\"1\">\n<page>\n</kxr>"), 3, "kein gültiges XML"},
        {"doctype", QByteArrayLiteral("<!DOCTYPE kxr [<!ENTITY x \"y\">]>\n<kxr version=\"1\"/>"), 1, "DOCTYPE"},
        {"Windows-1252 text declared UTF-8",
         Template("  <master name=\"M\" height=\"5\">\n    <memo name=\"A\">Sch\xfcler</memo>\n  </master>\n"), 4,
         "als UTF-8 angegeben"},
        {"unknown encoding", QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"EBCDIC\"?>\n<kxr version=\"1\"/>"), 1,
         "Zeichenkodierung"},
        {"data field half given", Template("<master name=\"M\" height=\"5\">\n<memo name=\"A\" field=\"Name\"/>\n</master>\n"),
         4, "nicht beide"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ReadKxr(c.data, QStringLiteral("Formulare/Liste.kxr"));
            // Reached only when ReadKxr returns without throwing. It records a failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const TemplateError& e) {
            EXPECT_EQ(e.File(), QStringLiteral("Formulare/Liste.kxr"));
            EXPECT_EQ(e.Line(), c.line) << e.what();
            // Only a part of the message is compared, so the wording around it may change. Some
            // excerpts hold umlauts and German quotation marks, so they have to be decoded as
            // UTF-8.
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.messagePart))) << e.what();
            EXPECT_TRUE(e.Text().startsWith(QStringLiteral("Formulare/Liste.kxr, Zeile %1: ").arg(c.line))) << e.what();
        }
    }
}

TEST(KxrReader, ReadsAFileDeclaredAsWindows1252Right) {
    // Written out in full because Template would declare UTF-8. In windows-1252 the bytes fc, f6
    // and df are ü, ö and ß, and 80 is the euro sign, which Latin-1 does not have, so a reader
    // that treated the two encodings alike would fail here. The literal is split before the e
    // because a hex escape takes in every hex digit that follows it.
    const QByteArray data =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<kxr version=\"1\" name=\"Sch\xfclerliste\">\n"
        "  <master name=\"M\" height=\"5\">\n    <memo name=\"A\">Gr\xf6\xdf" "e \x80</memo>\n  </master>\n</kxr>\n";
    const ReportTemplate report = ReadKxr(data, QStringLiteral("alt.kxr"));
    EXPECT_EQ(report.name, QStringLiteral("Schülerliste"));
    ASSERT_EQ(report.bands.size(), 1u);
    ASSERT_EQ(report.bands[0].objects.size(), 1u);
    EXPECT_EQ(report.bands[0].objects[0].text, QStringLiteral("Größe €"));
}

TEST(KxrReader, KeepsItsLimitsOnDepthObjectsAndTexts) {
    // 10,000 nested elements are refused before anything is built from them.
    QByteArray deep = "<kxr version=\"1\">";
    for (int i = 0; i < 10000; ++i) deep += "<group>";
    // The closing tags balance the opening ones, so a missing end tag cannot be what gets
    // reported.
    for (int i = 0; i < 10000; ++i) deep += "</group>";
    deep += "</kxr>";
    try {
        ReadKxr(deep, QStringLiteral("tief.kxr"));
        ADD_FAILURE() << "deep nesting accepted";
    } catch (const TemplateError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("zu tief verschachtelt"))) << e.what();
    }

    QByteArray many = "<master name=\"M\" height=\"5\">";
    // Running up to and including kMaxObjects writes one line element more than the limit, the
    // smallest number that is too many. The expected message spells out 5000, so it does not
    // follow a change of the constant.
    for (int i = 0; i <= KxrLimits::kMaxObjects; ++i) many += "<line/>";
    many += "</master>";
    try {
        ReadKxr(Template(many), QStringLiteral("viele.kxr"));
        ADD_FAILURE() << "too many objects accepted";
    } catch (const TemplateError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("mehr als 5000"))) << e.what();
    }

    // One character over the limit, again the smallest excess; with the 32768 named in the message
    // that is 32769.
    const QByteArray longText = "<master name=\"M\" height=\"5\"><memo>" +
                                QByteArray(KxrLimits::kMaxTextLength + 1, 'x') + "</memo></master>";
    try {
        ReadKxr(Template(longText), QStringLiteral("lang.kxr"));
        ADD_FAILURE() << "long text accepted";
    } catch (const TemplateError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("länger als 32768 Zeichen"))) << e.what();
    }
}

TEST(KxrReader, AFileThatCannotBeOpenedIsNamedInTheError) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("fehlt.kxr"));
    try {
        ReadKxrFile(missing);
        ADD_FAILURE();
    } catch (const TemplateError& e) {
        EXPECT_EQ(e.File(), missing);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("kann nicht gelesen werden"))) << e.what();
    }
}

// The second template is refused for its script attribute and has a differently named band. Had
// the load replaced the model before failing, Schueler would no longer be found.
TEST(KxrReader, AFailedLoadKeepsTheTemplateTheReportHad) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("gut.kxr"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Template("<master name=\"Schueler\" height=\"5\"/>\n"));
    // Closing writes out what QFile still buffers; without it the load below could read an empty
    // or partial file.
    f.close();
    TemplateReport report;
    report.LoadFromFile(good);
    QBuffer bad;
    // QBuffer ignores setData while it is open, so the data goes in first.
    bad.setData(Template("<master name=\"X\" height=\"5\" script=\"y\"/>"));
    bad.open(QIODevice::ReadOnly);
    EXPECT_THROW(report.LoadFromStream(bad, QStringLiteral("KXR_Test")), TemplateError);
    ASSERT_NE(report.FindBand(QStringLiteral("Schueler")), nullptr);
    // The file name belongs to the kept template as well, so it must not become the KXR_Test given
    // for the stream.
    EXPECT_EQ(report.FileName(), good);
}

TEST(KxrReader, ReadsTheSampleTemplatesOfTheFormsCollection) {
    const QString root = QStringLiteral(KX_TEST_SOURCE_DIR "/../resources/musterformulare");
    const struct {
        const char* file;
        const char* master;
    } samples[] = {{"Schuelerlisten/Klassenliste A.kxr", "Schueler"},
                   {"Schuelerlisten/Klassenliste B.kxr", "Schueler"},
                   {"Schuelerlisten/Adressenliste.kxr", "Schueler"},
                   {"Schuelerlisten/Telefonliste.kxr", "Schueler"},
                   {"Schuelerformulare/Adressetiketten.kxr", "Schueler"},
                   {"Schuelerformulare/Adressetiketten Eltern.kxr", "Schueler"},
                   {"Schuelerformulare/Schuelerausweis.kxr", "Schueler"},
                   {"Schuelerformulare/Namensschilder.kxr", "Schueler"},
                   {"Schuelerformulare/Schuelerstammblatt.kxr", "Schueler"}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file);
        TemplateReport report;
        // A sample that fails to load ends the whole test here, so the ones after it in the table
        // go unchecked.
        ASSERT_NO_THROW(report.LoadFromFile(QDir(root).filePath(QString::fromUtf8(s.file))));
        const TemplateBand* band = report.FindBand(QString::fromUtf8(s.master));
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->kind, TemplateBandKind::Master);
        // They lay out without data: the engine prints the band once.
        report.Prepare();
        EXPECT_GE(report.Pages().PageCount(), 1);
    }
}

TEST(KxrWriter, WhatItWritesReadsBackAsTheSameTemplate) {
    // The raw string keeps line breaks and blanks as typed, which is why the second line of the
    // title's text starts in the first column. The four top-level bands are title, group, summary
    // and page footer. The checks further down find bands and objects by index, so an element
    // inserted before the ones they use shifts those numbers.
    const QByteArray source = Template(R"(  <page paper="A5" orientation="landscape" margin-left="12.5" margin-top="8" margin-right="9" margin-bottom="7" columns="3" column-gap="4"/>
  <title name="Titel" height="10">
    <memo name="MemoTitel" left="0" top="0" width="100" height="8" font="Times New Roman" size="14" bold="true" italic="true" underline="true" color="#112233" align="center" frame="left bottom" frame-width="0.5" frame-color="#ff0000" fill="#eeeeee" stretch="true" format="#,##0.00">Liste &amp; [Auswahl.Titel]
zweite Zeile</memo>
    <child name="TitelZusatz" height="4"><line name="L" left="0" top="1" width="50" height="-1" pen-width="0.3" color="#0000ff" style="dash"/></child>
  </title>
  <group name="G" condition="[rptDBDataset1.Klasse]" keep-together="true" reprint="true" new-page="true" height="6">
    <master name="Schueler" dataset="rptDBDataset1" print-if-empty="true" height="5">
      <picture name="Bild" left="1" top="1" width="10" height="10" dataset="rptDBDataset1" field="Foto"/>
      <picture name="Logo" left="12" top="1" width="10" height="10">iVBORw0KGgo=</picture>
      <shape name="Kreis" left="0" top="0" width="5" height="5" shape="ellipse" fill="#00ff00"/>
      <shape name="Ecke" left="0" top="0" width="5" height="5" shape="rounded" corner="2"/>
      <checkbox name="CB1" left="30" top="0" width="4" height="4" tag="2" checked="true"/>
      <barcode name="Code" left="40" top="0" width="30" height="8" show-text="false" dataset="rptDBDataset1" field="ID"/>
      <detail name="Noten" dataset="Noten" height="4"><memo name="MemoNote" left="0" top="0" width="20" height="4">[Noten.Fach]</memo></detail>
    </master>
    <group-footer name="GF" height="5"><memo name="MemoSumme" left="0" top="0" width="40" height="5">[SUM(Schueler, rptDBDataset1.Betrag)]</memo></group-footer>
  </group>
  <summary name="Ende" height="4"/>
  <page-footer name="Fuss" height="6"><memo name="MemoSeite" left="0" top="0" width="50" height="5">Seite [PAGE#] von [TOTALPAGES#]</memo></page-footer>
)");
    const ReportTemplate first = ReadKxr(source, QStringLiteral("a.kxr"));
    const QByteArray written = WriteKxr(first);
    const ReportTemplate second = ReadKxr(written, QStringLiteral("b.kxr"));
    // Equal texts show that a second pass changes nothing. They cannot show a value lost in the
    // first pass, since both would lack it; the checks on single values are there for that.
    EXPECT_EQ(WriteKxr(second), written);

    // A few values checked on the model read back from the written file.
    EXPECT_EQ(second.page.paper, PaperSize::A5);
    EXPECT_EQ(second.page.orientation, PageOrientation::Landscape);
    EXPECT_DOUBLE_EQ(second.page.marginLeft, 12.5);
    EXPECT_EQ(second.page.columns, 3);
    ASSERT_EQ(second.bands.size(), 4u);
    const TemplateObject& memo = second.bands[0].objects[0];
    EXPECT_EQ(memo.text, QStringLiteral("Liste & [Auswahl.Titel]\nzweite Zeile"));
    EXPECT_EQ(memo.font.name, QStringLiteral("Times New Roman"));
    EXPECT_TRUE(memo.font.bold && memo.font.italic && memo.font.underline && memo.stretch);
    EXPECT_EQ(memo.align, TextAnchor::Centre);
    // Equality, not a bit test, so a side that was not asked for fails too.
    EXPECT_EQ(memo.frame, unsigned(FrameLeft | FrameBottom));
    EXPECT_EQ(memo.fill, QColor(QStringLiteral("#eeeeee")));
    EXPECT_EQ(memo.format, QStringLiteral("#,##0.00"));
    const TemplateBand& group = second.bands[1];
    EXPECT_TRUE(group.keepTogether && group.reprint && group.newPage);
    const TemplateBand& master = group.bands[0];
    EXPECT_TRUE(master.printIfEmpty);
    // Objects count in file order: Bild is 0, Logo 1, the two shapes 2 and 3, the check box 4 and
    // the barcode 5.
    EXPECT_EQ(master.objects[1].imageData, QByteArray::fromBase64("iVBORw0KGgo="));
    EXPECT_EQ(master.objects[4].tag, 2);
    EXPECT_TRUE(master.objects[4].checked);
    EXPECT_FALSE(master.objects[5].showText);
    EXPECT_EQ(master.bands[0].kind, TemplateBandKind::Detail);
    // A line object keeps its negative height, while a band height of -4 is refused by the reader.
    EXPECT_DOUBLE_EQ(second.bands[0].bands[0].objects[0].height, -1);
}

}  // namespace
}  // namespace kx::reports
