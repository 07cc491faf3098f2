// Page layout of word-processor documents, seen through the PDF file and
// the print job: header and footer ranges, a landscape section, a table
// row of fixed height, a paragraph kept together, merge fields, page
// numbers and the page callback.
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/printer_service.h"
#include "platform/reports/report_test_support.h"
#include "platform/wordproc/wp_layout.h"

namespace kx {
namespace {
namespace wp_layout_test {

using reports::testing::RunTool;

// Attribute numbers for attrs.Set in the fixture: keeping a paragraph on one page, a fixed row
// height in twips, and the table border.
constexpr int kAtParKeep = 93;
constexpr int kAtBoxHeight = 105;
constexpr int kAtBorderType = 87;

// An object sits in the text as a character with code 1 that holds its index in p.objects. The
// object is therefore added first, and the index is the size after that minus one.
void AddTextObject(TWPParagraph& p, const QString& name) {
    TWPTextObject o;
    o.type = WPOBJ_TextObject;
    o.name = name;
    p.objects.push_back(o);
    TWPChar c;
    c.code = 1;
    c.object = static_cast<int>(p.objects.size() - 1);
    p.chars.push_back(c);
}

// A merge field is a pair of objects around the text it shows. Both carry the same name and pair
// number and differ in their mode bits, so the closing one is made as a copy. The number is fixed
// at 7, which is enough because the fixture holds a single field.
void AddMergeField(TWPParagraph& p, const QString& name, const QString& shown) {
    TWPTextObject open;
    open.type = WPOBJ_MergeField;
    open.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
    open.name = name;
    open.pairNumber = 7;
    TWPTextObject close = open;
    close.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
    p.objects.push_back(open);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
    p.AppendText(shown, 0);
    p.objects.push_back(close);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
}

// Page 1: a first-page header, filler and a merge field; the kept paragraph
// does not fit below the filler and moves to page 2; page 3 is a landscape
// section with a table whose first row is 1 cm high.
std::unique_ptr<TWPDocument> Fixture() {
    // The order of the body matters to the tests: 0 is the greeting, 1 the filler table, 2 the
    // kept paragraph and 3 the landscape table.
    auto doc = std::make_unique<TWPDocument>();
    doc->AddElement(TWPElementKind::Header, TWPRange::OnFirstPage)->AddParagraph()->AppendText(
        QStringLiteral("Kopf nur vorn"), 0);
    TWPParagraph* footer = doc->AddElement(TWPElementKind::Footer, TWPRange::OnAllPages)->AddParagraph();
    footer->AppendText(QStringLiteral("Fußzeile Seite "), 0);
    // PAGE and NUMPAGES are objects and not text. Their values are put in for each page, which the
    // PDF test checks as "Seite 1 von 3" and so on.
    AddTextObject(*footer, QStringLiteral("PAGE"));
    footer->AppendText(QStringLiteral(" von "), 0);
    AddTextObject(*footer, QStringLiteral("NUMPAGES"));

    TWPParagraph* greeting = doc->AddParagraph(WPPAR_P);
    greeting->AppendText(QStringLiteral("Liebe Familie "), 0);
    AddMergeField(*greeting, QStringLiteral("Name"), QStringLiteral("«Name»"));
    // A filler of known height: a table row fixed at 12000 twips.
    TWPParagraph* filler = doc->AddParagraph(WPPAR_Table)->AddChild(WPPAR_Row);
    // 12000 twips are about 21 cm of an A4 page 16838 twips high. With the margins, header and
    // footer taken off, the rest holds a few lines but not the whole kept paragraph.
    filler->attrs.Set(kAtBoxHeight, 12000);
    TWPParagraph* fillerCell = filler->AddChild(WPPAR_Div);
    fillerCell->cell = TWPCellKind::Cell;
    fillerCell->AppendText(QStringLiteral("Füllzeile"), 0);
    TWPParagraph* kept = doc->AddParagraph(WPPAR_P);
    kept->attrs.Set(kAtParKeep, 1);
    QString long_text = QStringLiteral("Behalten Anfang");
    // 15 characters plus 20 x 54 make 1095, enough for the paragraph to wrap over many lines.
    for (int i = 0; i < 20; ++i) long_text += QStringLiteral(" und ein Satz, der die Zeile füllt, damit sie umbricht");
    kept->AppendText(long_text, 0);

    TWPSection landscape;
    landscape.id = doc->NewSectionId();
    landscape.format.hasPaper = true;
    landscape.format.landscape = true;
    // Width and height are given already turned, together with the landscape flag. 16838 / 20 =
    // 842 points and 11906 / 20 = 595, the page size pdfinfo must report for page 3.
    landscape.format.paperw = 16838;
    landscape.format.paperh = 11906;
    doc->sections.push_back(landscape);
    TWPParagraph* table = doc->AddParagraph(WPPAR_Table);
    // The section begins with the paragraph that carries its id, so this table starts a new page
    // with the section's own paper.
    table->section = landscape.id;
    table->attrs.Set(kAtBorderType, 1);
    TWPParagraph* row = table->AddChild(WPPAR_Row);
    row->attrs.Set(kAtBoxHeight, 567);
    TWPParagraph* cell = row->AddChild(WPPAR_Div);
    cell->cell = TWPCellKind::Cell;
    // Five lines in a row fixed at 567 twips, which is 1 cm or about 28 points. The third line
    // must already be cut off, while the cell beside it and the row below remain.
    cell->AppendText(QStringLiteral("Zelle oben\nZelle zwei\nZelle drei\nZelle vier\nZelle fuenf"), 0);
    TWPParagraph* cell2 = row->AddChild(WPPAR_Div);
    cell2->cell = TWPCellKind::Cell;
    cell2->AppendText(QStringLiteral("Nachbar"), 0);
    TWPParagraph* row2 = table->AddChild(WPPAR_Row);
    TWPParagraph* cell3 = row2->AddChild(WPPAR_Div);
    cell3->cell = TWPCellKind::Cell;
    cell3->AppendText(QStringLiteral("Zweite Reihe"), 0);
    return doc;
}

// Extracts one page with pdftotext; the same number as first and last page limits the output, and
// "-" sends it to standard output. Pages count from 1 here, unlike TWPLayout::Page, which counts
// from 0.
QString PdfText(const QString& pdf, int page) {
    const auto r = RunTool(QStringLiteral("pdftotext"),
                           {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                            QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

TEST(WPLayout, PdfShowsHeaderRangesSectionsTablesAndKeptParagraphs) {
    auto doc = Fixture();
    std::vector<std::pair<TWPPaintTarget, int>> painted;
    TWPLayoutCallbacks callbacks;
    // Returning true says that the value was set. The PDF must then show "Müller" in place of the
    // text between the two field objects.
    callbacks.mergeFieldValue = [](const QString& name, QString& value) {
        if (name != QLatin1String("Name")) return false;
        value = QStringLiteral("Müller");
        return true;
    };
    // Records the calls for the comparison at the end, which also proves that the layout itself
    // does not call this: the list holds three PDF entries and nothing from the construction or
    // the page count.
    callbacks.paintPage = [&](QPainter&, const QRectF&, int, TWPPaintTarget target, int page) {
        painted.push_back({target, page});
    };
    TWPLayout layout(*doc, callbacks);
    ASSERT_EQ(layout.PageCount(), 3);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("brief.pdf"));
    QString error;
    // The empty list beside the layout selects all of its pages.
    ASSERT_TRUE(WPWritePdf({{&layout, {}}}, pdf, QStringLiteral("Brief"), &error)) << error.toStdString();

    const auto info = RunTool(QStringLiteral("pdfinfo"),
                              {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("3"), pdf});
    ASSERT_EQ(info.exitCode, 0);
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3")))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+595 x 842"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page\\s+2 size:\\s+595 x 842"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page\\s+3 size:\\s+842 x 595"))))
        << info.out.toStdString();

    const QString page1 = PdfText(pdf, 1), page2 = PdfText(pdf, 2), page3 = PdfText(pdf, 3);
    EXPECT_TRUE(page1.contains(QStringLiteral("Kopf nur vorn")));
    EXPECT_FALSE(page2.contains(QStringLiteral("Kopf nur vorn")));
    EXPECT_FALSE(page3.contains(QStringLiteral("Kopf nur vorn")));
    EXPECT_TRUE(page1.contains(QStringLiteral("Fußzeile Seite 1 von 3"))) << page1.toStdString();
    EXPECT_TRUE(page2.contains(QStringLiteral("Fußzeile Seite 2 von 3"))) << page2.toStdString();
    EXPECT_TRUE(page3.contains(QStringLiteral("Fußzeile Seite 3 von 3"))) << page3.toStdString();
    EXPECT_TRUE(page1.contains(QStringLiteral("Liebe Familie Müller")));
    EXPECT_FALSE(page1.contains(QStringLiteral("«Name»")));
    EXPECT_TRUE(page1.contains(QStringLiteral("Füllzeile")));
    // The kept paragraph would have had room for some lines on page 1.
    EXPECT_FALSE(page1.contains(QStringLiteral("Behalten"))) << page1.toStdString();
    EXPECT_TRUE(page2.contains(QStringLiteral("Behalten Anfang")));
    // The fixed row height clips the cell's lower lines, not its neighbour.
    EXPECT_TRUE(page3.contains(QStringLiteral("Zelle oben")));
    EXPECT_TRUE(page3.contains(QStringLiteral("Nachbar")));
    EXPECT_FALSE(page3.contains(QStringLiteral("Zelle drei"))) << page3.toStdString();
    EXPECT_TRUE(page3.contains(QStringLiteral("Zweite Reihe")));

    const std::vector<std::pair<TWPPaintTarget, int>> expected = {
        {TWPPaintTarget::Pdf, 1}, {TWPPaintTarget::Pdf, 2}, {TWPPaintTarget::Pdf, 3}};
    EXPECT_EQ(painted, expected);
}

TEST(WPLayout, WithoutKeepASplitParagraphLeavesNoOrphanAndFillsThePage) {
    auto doc = Fixture();
    // Without the keep rule the long paragraph starts on page 1.
    doc->body[2]->attrs.Remove(kAtParKeep);
    TWPLayout layout(*doc);
    EXPECT_TRUE(layout.Page(0).Text().contains(QStringLiteral("Behalten Anfang")));
    // The lines in Text() are separated by line feeds, so two parts mean at least two lines on the
    // second page.
    EXPECT_GE(layout.Page(1).Text().split(QLatin1Char('\n')).size(), 2);
}

TEST(WPLayout, ThePageCallbackIsToldItsTargetOnScreenAndPrinter) {
    auto doc = Fixture();
    std::vector<std::pair<TWPPaintTarget, int>> painted;
    TWPLayoutCallbacks callbacks;
    callbacks.paintPage = [&](QPainter& painter, const QRectF& rect, int resolution, TWPPaintTarget target, int page) {
        painted.push_back({target, page});
        EXPECT_GT(resolution, 0);
        // A mark in the corner of the rectangle passed in, so the image can show that the callback
        // painted at the place it was told.
        painter.fillRect(QRectF(rect.topLeft(), QSizeF(10, 10)), Qt::red);
    };
    TWPLayout layout(*doc, callbacks);
    QImage image(210, 297, QImage::Format_RGB32);
    {
        // The painter has to end before the image is read, hence the inner block. Page index 1
        // reaches the callback as page 2, and 25 dpi roughly fits an A4 page on 210 x 297 pixels,
        // one for each millimetre.
        QPainter painter(&image);
        layout.PaintPage(painter, 1, QRectF(0, 0, 210, 297), 25, TWPPaintTarget::Screen);
    }
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));

    QTemporaryDir jobs;
    // Declared before the scope that installs it, so it is still alive when the scope ends. The
    // directory comes first because the job files are written there.
    reports::FakePrinterService printers(jobs.path());
    printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
    printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    reports::ScopedPrinterService scope(printers);
    // Pages 1 and 3 of one document and all of a second in one job.
    auto second = std::make_unique<TWPDocument>();
    second->AddParagraph()->AppendText(QStringLiteral("Zweites Dokument"), 0);
    TWPLayout other(*second);
    QString error;
    // The indexes 0 and 2 are pages 1 and 3, and the empty list takes all of the second document:
    // 2 + 1 = 3 pages in one job.
    ASSERT_TRUE(WPPrint({{&layout, {0, 2}}, {&other, {}}}, QStringLiteral("Briefe"), &error)) << error.toStdString();
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].pages, 3);
    // The callback gets the page number within the document, so the second sheet of the job is
    // still reported as page 3. The other layout has no callbacks and adds no entry.
    const std::vector<std::pair<TWPPaintTarget, int>> expected = {{TWPPaintTarget::Screen, 2},
                                                                  {TWPPaintTarget::Printer, 1},
                                                                  {TWPPaintTarget::Printer, 3}};
    EXPECT_EQ(painted, expected);
    const QString text = PdfText(printers.Jobs()[0].fileName, 3);
    EXPECT_TRUE(text.contains(QStringLiteral("Zweites Dokument"))) << text.toStdString();
    // Sheet 2 of the job is the landscape page, which shows that page 2 was left out.
    EXPECT_TRUE(PdfText(printers.Jobs()[0].fileName, 2).contains(QStringLiteral("Zelle oben")));
}

TEST(WPLayout, PrintingNothingIsRefusedWithAMessage) {
    QString error;
    // An empty list is an error and not an empty job, and the message goes to the caller through
    // the pointer.
    EXPECT_FALSE(WPPrint({}, QStringLiteral("leer"), &error));
    EXPECT_EQ(error, QStringLiteral("Es gibt nichts zu drucken."));
}

}  // namespace wp_layout_test
}  // namespace
}  // namespace kx
