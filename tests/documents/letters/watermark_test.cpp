// The page decoration of letters: what each document variable draws where,
// in device units at the page's resolution; the background picture only
// from inside the document's folder; the screen-only parts kept off paper
// and PDF, shown on a written PDF page.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include "documents/letters/text_objects.h"
#include "documents/letters/watermark.h"
#include "platform/system/private_temp.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_layout.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace watermark_test {

using kx::TWatermarkItem;
using kx::TWPPaintTarget;

// A4 at 600 dpi.
const QRectF kPage(0, 0, 4961, 7016);

// Sets the values in the given order. Names match without regard to case, so a repeated name would
// keep its last value.
kx::TWPDocument WithVariables(const std::vector<std::pair<QString, QString>>& variables) {
    kx::TWPDocument doc;
    for (const auto& [name, value] : variables) kx::SetDocumentVariable(doc, name, value);
    return doc;
}

// The 600 dpi belong to kPage and have to change together with it. Pages count from 1 here. The
// default options name no document file, so a test about pictures has to pass its own.
std::vector<TWatermarkItem> Items(const kx::TWPDocument& doc, TWPPaintTarget target = TWPPaintTarget::Pdf,
                                  int page = 1, const kx::WatermarkOptions& options = {}) {
    return kx::WatermarkItems(doc, options, kPage, 600, target, page);
}

// Keeps the order of the items, which the tests use to tell the marks apart by index.
std::vector<TWatermarkItem> OfKind(const std::vector<TWatermarkItem>& items, TWatermarkItem::Kind kind) {
    std::vector<TWatermarkItem> out;
    for (const TWatermarkItem& i : items)
        if (i.kind == kind) out.push_back(i);
    return out;
}

TEST(Watermark, LengthsGoFromCentimetresThroughTwipsToDeviceUnits) {
    // The detour through whole twips shows in the results. 2 cm are 1133.86 twips, rounded to
    // 1134, and 1134 * 600 / 1440 = 472.5 gives 473; the direct way would give 472.44 and so 472.
    // In the row with 1440 dpi a twip is exactly one device unit.
    struct Case {
        double cm;
        int dpi, expected;
    } cases[] = {{10.5, 600, 2480}, {21, 600, 4961}, {14.85, 600, 3508}, {1.0, 600, 236},
                 {0.8, 600, 189},   {1.0, 96, 38},   {2, 600, 473},   {2.54, 1440, 1440}, {0, 600, 0}};
    for (const Case& c : cases) EXPECT_EQ(kx::WatermarkCmToDevice(c.cm, c.dpi), c.expected) << c.cm << " " << c.dpi;
}

TEST(Watermark, FoldMarksAtTheirPlaceOrTheDefaultsAndThePunchMark) {
    // Each value that is missing or unreadable is replaced on its own by its default, 10.5 or 21
    // cm. ";15" keeps 2480 for the first mark and puts the second at 3543. A decimal comma is
    // accepted too: "9,9" gives 9.9 cm, or 2339.
    struct Case {
        const char* flzmk;
        int a, b;  // y of the two fold marks at 600 dpi
    } cases[] = {{"10.5;21", 2480, 4961}, {"x", 2480, 4961}, {"9,9;x", 2339, 4961}, {";15", 2480, 3543}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flzmk);
        const auto lines = OfKind(Items(WithVariables({{"FLZMK", c.flzmk}})), TWatermarkItem::Line);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].from, QPoint(236, c.a));
        EXPECT_EQ(lines[0].to, QPoint(307, c.a));
        EXPECT_EQ(lines[1].from, QPoint(236, c.b));
        EXPECT_EQ(lines[1].to, QPoint(307, c.b));
        // The punch mark does not depend on the variable's values: it lies at 14.85 cm, half the
        // height of A4. It starts at 0.8 cm and the fold marks at 1 cm; all three are 71 units
        // long, which is 0.3 cm.
        EXPECT_EQ(lines[2].from, QPoint(189, 3508));
        EXPECT_EQ(lines[2].to, QPoint(260, 3508));
        EXPECT_EQ(lines[0].penWidth, 0);
    }
}

TEST(Watermark, FrameFromRmOrFromRm4WhenRmIsMissing) {
    // The values are tenths of a millimetre: 50 is 0.5 cm, or 118 units. In RM4 the first value is
    // the left margin and the third the right, so 200 leaves 473 units on the right. A 0 or a
    // missing value in RM4 drops the frame, whereas an unreadable RM counts as 0 and draws it
    // along the page's edge. The corner given to QRect belongs to the rectangle, hence the -1.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> variables;
        bool drawn;
        QRect rect;
    } cases[] = {
        {"RM", {{"RM", "50"}}, true, QRect(QPoint(118, 118), QPoint(4961 - 118 - 1, 7016 - 118 - 1))},
        {"RM wins", {{"RM", "50"}, {"RM4", "100;100;100;100"}}, true,
         QRect(QPoint(118, 118), QPoint(4961 - 118 - 1, 7016 - 118 - 1))},
        {"RM4", {{"RM4", "100;50;200;50"}}, true, QRect(QPoint(236, 118), QPoint(4961 - 473 - 1, 7016 - 118 - 1))},
        {"RM4 with a 0", {{"RM4", "100;0;200;50"}}, false, {}},
        {"RM4 short", {{"RM4", "100;50"}}, false, {}},
        {"RM unreadable", {{"RM", "x"}}, true, QRect(QPoint(0, 0), QPoint(4961 - 1, 7016 - 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rects = OfKind(Items(WithVariables(c.variables)), TWatermarkItem::Rect);
        ASSERT_EQ(rects.size(), c.drawn ? 1u : 0u);
        // Without a frame the list is empty, and rects[0] below would reach past its end.
        if (!c.drawn) continue;
        EXPECT_EQ(rects[0].rect, c.rect);
        EXPECT_EQ(rects[0].penWidth, 10);
        EXPECT_EQ(rects[0].color, QColor(Qt::black));
    }
}

TEST(Watermark, AddressFieldNoteAndHelpTextOnlyOnTheScreen) {
    const kx::TWPDocument doc = WithVariables({{"ADF", "2;4.5"}, {"Vorschrift", "Erlass 7"}});
    for (TWPPaintTarget target : {TWPPaintTarget::Pdf, TWPPaintTarget::Printer, TWPPaintTarget::Image})
        EXPECT_TRUE(Items(doc, target).empty());

    const auto first = Items(doc, TWPPaintTarget::Screen, 1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, TWatermarkItem::Rect);
    EXPECT_EQ(first[0].color, QColor(Qt::yellow));
    // The variable gives the upper left corner in centimetres, 2 and 4.5. The far edges at 2480
    // and 2126 are 10.5 and 9 cm, so the field measures 8.5 by 4.5 cm.
    EXPECT_EQ(first[0].rect, QRect(QPoint(473, 1063), QPoint(2480 - 1, 2126 - 1)));
    EXPECT_EQ(first[1].kind, TWatermarkItem::Text);
    EXPECT_EQ(first[1].text, QStringLiteral("Erlass 7"));
    // The note starts 0.2 cm from the left edge and 0.5 cm above the lower one.
    EXPECT_EQ(first[1].rect.topLeft(), QPoint(47, 7016 - 118));
    // Later pages: the note, not the address field.
    const auto second = Items(doc, TWPPaintTarget::Screen, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, QStringLiteral("Erlass 7"));

    kx::WatermarkOptions letter;
    letter.editor = kx::WatermarkOptions::Editor::Letter;
    // The help needs three things at once: the letter editor, an empty document and the screen.
    // The checks after it take away first the screen and then the emptiness, and each time nothing
    // is left.
    letter.documentEmpty = true;
    const auto help = Items(kx::TWPDocument(), TWPPaintTarget::Screen, 1, letter);
    ASSERT_EQ(help.size(), 8u);
    EXPECT_EQ(help[0].text, QStringLiteral("Briefe und Drucksachen"));
    EXPECT_EQ(help[7].text,
              QStringLiteral("- Über \"Datei>Dokument in Schülerakte speichern\" können Sie das Dokument archivieren."));
    EXPECT_TRUE(Items(kx::TWPDocument(), TWPPaintTarget::Pdf, 1, letter).empty());
    letter.documentEmpty = false;
    EXPECT_TRUE(Items(kx::TWPDocument(), TWPPaintTarget::Screen, 1, letter).empty());
}

TEST(Watermark, TheFormEditorShowsThePrintAreaTurnedWithThePaper) {
    kx::WatermarkOptions form;
    form.editor = kx::WatermarkOptions::Editor::Form;
    // The strips a printer leaves free, in centimetres: left, top, right and bottom, as the first
    // rectangle below shows with 118, 95, 142 and 236 units.
    form.printArea = {0.5, 0.4, 0.6, 1.0, QStringLiteral("Laser im Büro")};
    kx::TWPDocument doc;
    // This is the limit case: the footer margin equals the printer's lower strip of 1 cm, and the
    // frame is still drawn.
    doc.pageFormat.marg_footer = 567;  // 1 cm
    auto items = Items(doc, TWPPaintTarget::Screen, 1, form);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].penStyle, Qt::DotLine);
    EXPECT_EQ(items[0].rect, QRect(QPoint(118, 95), QPoint(4961 - 142 - 1, 7016 - 236 - 1)));
    EXPECT_EQ(items[1].text, QStringLiteral("Druckbereich: Laser im Büro"));
    EXPECT_EQ(items[1].background, QColor(Qt::yellow));
    doc.pageFormat.landscape = true;
    items = Items(doc, TWPPaintTarget::Screen, 1, form);
    // The strips turn with the paper: the upper one (95) is now on the left, the right one (142)
    // at the top, the lower one (236) on the right and the left one (118) at the bottom. kPage
    // itself stays upright, so only the landscape flag causes the change.
    EXPECT_EQ(items[0].rect, QRect(QPoint(95, 142), QPoint(4961 - 236 - 1, 7016 - 118 - 1)));
    // A footer further from the edge than the printer's strip: no frame.
    doc.pageFormat.marg_footer = 1134;
    EXPECT_TRUE(Items(doc, TWPPaintTarget::Screen, 1, form).empty());
    EXPECT_TRUE(Items(doc, TWPPaintTarget::Pdf, 1, form).empty());
}

class WatermarkFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        folder = temp.FilePath(QStringLiteral("Briefe"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Bilder")));
        WritePicture(folder + QStringLiteral("/rot.png"), "PNG");
        // The name on disk has capitals that the variable in the test does not, so it is found
        // only if case is disregarded.
        WritePicture(folder + QStringLiteral("/Bilder/Logo.BMP"), "BMP");
        // A readable picture beside the document's folder, so that a path leading out of the
        // folder has a real target and is not refused merely as missing.
        WritePicture(temp.FilePath(QStringLiteral("draussen.bmp")), "BMP");
        // This file exists in the folder, so its refusal is not that of a missing file.
        QFile wmf(folder + QStringLiteral("/bild.wmf"));
        ASSERT_TRUE(wmf.open(QIODevice::WriteOnly));
        wmf.write("\xd7\xcd\xc6\x9a");
        wmf.close();
        // The link's name lies inside the folder but its target outside; a check of the path's
        // text alone would let it through.
        ASSERT_TRUE(QFile::link(temp.FilePath(QStringLiteral("draussen.bmp")), folder + QStringLiteral("/link.bmp")));
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    static void WritePicture(const QString& path, const char* format) {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path, format));
    }

    kx::PrivateTempDir temp;
    QString folder;
};

TEST_F(WatermarkFilesTest, BackgroundPicturesOnlyFromInsideTheDocumentsFolder) {
    // A backslash separates folders like a slash, so "Bilder\..\..\draussen.bmp" goes down one
    // level and up two, and ends outside. Absolute paths are refused in both spellings, with a
    // leading slash and with a drive letter.
    struct Case {
        QString hg;
        bool drawn;
    } cases[] = {
        {"rot.png;100;200;1000;500", true},        {"ROT.PNG;100;200;1000;500", true},
        {"Bilder\\logo.bmp;0;0;100;100", true},    {"../draussen.bmp;0;0;100;100", false},
        {"Bilder\\..\\..\\draussen.bmp;0;0;1;1", false},
        {"", false},
        {"/etc/x.bmp;0;0;100;100", false},         {"C:\\x.bmp;0;0;100;100", false},
        {"link.bmp;0;0;100;100", false},           {"bild.wmf;0;0;100;100", false},
        {"fehlt.png;0;0;100;100", false},
    };
    kx::WatermarkOptions options;
    // Only the folder of this path matters; the letter itself is never written.
    options.documentFile = folder + QStringLiteral("/Elternbrief.xqt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hg.toStdString());
        const auto pictures =
            OfKind(Items(WithVariables({{"HG", c.hg}}), TWPPaintTarget::Pdf, 1, options), TWatermarkItem::Picture);
        EXPECT_EQ(pictures.size(), c.drawn ? 1u : 0u);
    }
    const auto placed = OfKind(Items(WithVariables({{"HG", "rot.png;100;200;1000;500"}}), TWPPaintTarget::Pdf, 1,
                                     options),
                               TWatermarkItem::Picture);
    ASSERT_EQ(placed.size(), 1u);
    // The four values are left, top, width and height in tenths of a millimetre: 1 cm is 236, 2 cm
    // 473, 10 cm 2362 and 5 cm 1181 units.
    EXPECT_EQ(placed[0].rect, QRect(QPoint(236, 473), QPoint(236 + 2362 - 1, 473 + 1181 - 1)));
    // A document without a file has no folder to take pictures from.
    EXPECT_TRUE(Items(WithVariables({{"HG", "rot.png;100;200;1000;500"}})).empty());
}

TEST_F(WatermarkFilesTest, APdfPageCarriesPictureFrameAndMarksButNoScreenParts) {
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Both tools come from outside the program, so a machine without them skips the test instead
    // of failing it.
    if (pdftoppm.isEmpty() || pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils missing";

    kx::TWPDocument doc = WithVariables({{"HG", "rot.png;1000;1000;1000;1000"},
                                         {"RM", "50"},
                                         {"FLZMK", "10.5;21"},
                                         {"ADF", "2;4.5"},
                                         {"Vorschrift", "Amtliche Vorschrift"}});
    doc.AddParagraph(kx::WPPAR_P)->AppendText(QStringLiteral("Hallo"), 0);
    kx::WatermarkOptions options;
    options.documentFile = folder + QStringLiteral("/Elternbrief.xqt");
    kx::TWPLayout layout(doc, kx::LetterLayoutCallbacks(doc, options));
    // The pages exist only after Run, and both the PDF and the screen picture below are made from
    // this one layout.
    layout.Run();
    const QString pdf = temp.FilePath(QStringLiteral("brief.pdf"));
    ASSERT_TRUE(kx::WPWritePdf({{&layout, {}}}, pdf, QStringLiteral("Brief")));

    QProcess text;
    // The "-" sends the text to standard output, where it is read once the process has ended.
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QLatin1String("Hallo")));
    EXPECT_FALSE(words.contains(QLatin1String("Vorschrift")));

    QProcess render;
    // 50 dpi is the scale that px below counts with. With -singlefile the picture is called
    // seite.png, without a page number.
    render.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                            pdf, temp.FilePath(QStringLiteral("seite"))});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(temp.FilePath(QStringLiteral("seite.png")));
    ASSERT_FALSE(page.isNull());
    // Turns centimetres on the page into a pixel at 50 dpi: 15 cm is 295.
    auto px = [&](double xCm, double yCm) { return page.pixelColor(int(xCm / 2.54 * 50), int(yCm / 2.54 * 50)); };
    // The picture fills 10 x 10 cm from (10 cm, 10 cm).
    const QColor picture = px(15, 15);
    // Limits instead of exact colours leave room for what writing and rendering the PDF do to
    // them.
    EXPECT_GT(picture.red(), 200);
    EXPECT_LT(picture.green(), 60);
    // The frame 0.5 cm from the left edge, half-way down.
    EXPECT_LT(px(0.5, 14).lightness(), 128);
    // A point inside the frame and left of the picture, where the paper must show. It makes sure
    // that the dark pixel before it is the frame and not a dark page.
    EXPECT_GT(px(3, 14).lightness(), 200);
    // The address field's upper edge would run at 4.5 cm from 2 to 10.5 cm.
    for (double x = 3; x < 10; x += 1) {
        const QColor c = px(x, 4.5);
        // Yellow means much red and green with little blue. Several points along the edge are
        // checked.
        EXPECT_FALSE(c.red() > 200 && c.green() > 200 && c.blue() < 100) << x;
    }

    // The same page on the screen does carry the address field.
    QImage screen(int(kPage.width() / 12), int(kPage.height() / 12), QImage::Format_RGB32);
    {
        // The painter must be finished before the picture is read, which the end of the block
        // ensures.
        QPainter painter(&screen);
        // Pages count from 0 here. The 50 dpi have to match the picture's size, a twelfth of the
        // page at 600 dpi.
        layout.PaintPage(painter, 0, QRectF(0, 0, screen.width(), screen.height()), 50, TWPPaintTarget::Screen);
    }
    // 6 cm lies within the field's width from 2 to 10.5 cm. The row uses the same conversion as
    // the drawing, since the line is thin and a row beside it could miss it.
    const QColor adf = screen.pixelColor(int(6 / 2.54 * 50), kx::WatermarkCmToDevice(4.5, 50));
    EXPECT_TRUE(adf.red() > 200 && adf.green() > 200 && adf.blue() < 100) << adf.name().toStdString();
}

}  // namespace watermark_test
}  // namespace
