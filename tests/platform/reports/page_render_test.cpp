// Every primitive of the page store drawn by the one renderer into an image,
// into a PDF file and into the text dump, each against its golden; and the
// anchoring of texts measured on the ink of the rendered page.
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/font_map.h"
#include "platform/reports/page_dump.h"
#include "platform/reports/page_renderer.h"
#include "platform/reports/page_store.h"
#include "platform/reports/report_test_support.h"

namespace kx::reports {
namespace {

using testing::CompareInk;
using testing::GoldenDir;
using testing::InkBounds;
using testing::RasterisePdfPage;
using testing::UpdatingGoldens;

// Draws one page holding all kinds of primitives and compares its text dump, its image and its PDF
// with stored goldens, then measures the anchoring of texts, the font mapping and the hit test
// directly. EveryPrimitive builds that page for the golden and hit tests, so a change to it
// affects both. When goldens are being updated, the new one is written first and then read back
// for the comparison. Image and PDF share one golden picture, so the PDF is rasterised at this
// same resolution, and a new value needs a new picture.
constexpr int kDpi = 100;

PageFont Font(const QString& name, double size, bool bold = false, bool italic = false) {
    PageFont f;
    f.name = name;
    f.sizePt = size;
    f.bold = bold;
    f.italic = italic;
    return f;
}

// A small picture made here: four coloured quarters.
QImage Picture() {
    QImage image(40, 20, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled first. The white also stays as the lower
    // left quarter, which none of the three rectangles covers.
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 10, Qt::black);
    p.fillRect(20, 10, 20, 10, Qt::darkBlue);
    p.fillRect(20, 0, 20, 10, Qt::yellow);
    return image;
}

// One A5 page with every primitive, each with an object name and a tag.
PageStore EveryPrimitive() {
    PageStore store;
    Page& page = store.AddPage(PaperSize::A5, PageOrientation::Portrait);
    // Labels the primitive an Add call has just returned by reference, so the name and tag end up
    // in the page itself and not in a copy.
    auto named = [](PagePrimitive& p, const char* name, const char* tag) {
        p.objectName = QString::fromLatin1(name);
        p.tag = QString::fromLatin1(tag);
    };
    // A guide line through the anchors of the three aligned texts.
    PagePen guide;
    guide.widthMm = 0.3;
    guide.style = PenStyle::Dash;
    // An A5 page is 148 mm wide, so 74 is its middle. The left, centred and right texts share this
    // x and differ only in how they lie about it.
    named(page.AddLine(74, 8, 74, 40, guide), "guide", "");
    named(page.AddText(74, 10, QStringLiteral("Links am Anker"), Font("Arial", 12)), "lbLeft", "1");
    named(page.AddText(74, 20, QStringLiteral("Zentriert"), Font("Times New Roman", 12, true), TextAnchor::Centre),
          "lbCentre", "2");
    named(page.AddText(74, 30, QStringLiteral("Rechts"), Font("Courier New", 12, false, true), TextAnchor::Right),
          "lbRight", "3");
    named(page.AddText(15, 145, QStringLiteral("Gedreht nach oben"), Font("Arial", 14, true), TextAnchor::Left, true),
          "lbRotated", "4");
    named(page.AddTextBox(30, 50, 40, 8, QStringLiteral("Abgeschnitten am Rand dieser Box"), Font("Arial", 12),
                          TextAnchor::Left, TextOverflow::Clip),
          "lbClip", "5");
    named(page.AddTextBox(80, 50, 50, 0, QStringLiteral("Ein längerer Text, der in der Box umbricht."),
                          Font("Arial", 11), TextAnchor::Left, TextOverflow::Wrap),
          "lbWrap", "6");
    // Two characters that the font mapping turns into box symbols, so the symbol path is drawn
    // here as well.
    named(page.AddText(30, 65, QStringLiteral("\u00FD \u00A8"), Font("Wingdings", 16)), "lbSymbols", "7");
    PagePen pen;
    pen.widthMm = 0.5;
    named(page.AddLine(10, 80, 138, 80, pen), "line", "8");
    PageBrush silver;
    silver.filled = true;
    silver.color = QColor(0xC0, 0xC0, 0xC0);
    named(page.AddRectangle(QRectF(30, 90, 30, 20), pen, silver), "rect", "9");
    named(page.AddRoundedRectangle(QRectF(70, 90, 30, 20), 4, pen), "roundRect", "10");
    named(page.AddEllipse(QRectF(110, 90, 25, 20), pen), "ellipse", "11");
    named(page.AddImage(QRectF(30, 120, 40, 20), Picture()), "image", "12");
    named(page.AddCheckBox(QRectF(80, 120, 6, 6), true), "cbOn", "13");
    named(page.AddCheckBox(QRectF(90, 120, 6, 6), false), "cbOff", "14");
    named(page.AddBarcode(QRectF(30, 150, 50, 20), QStringLiteral("000042"), true, Font("Arial", 8)), "BC", "15");
    return store;
}

QString ReadText(const QString& file) {
    QFile f(file);
    // A golden that cannot be opened reads as empty text, so the comparison with the dump fails
    // and prints the dump.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void WriteText(const QString& file, const QString& text) {
    QFile f(file);
    // ASSERT_TRUE needs a function returning void and leaves only this helper; the calling test
    // goes on to its comparison. Truncating keeps the end of a longer old dump from surviving
    // behind a shorter one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

TEST(PageRenderGolden, DumpListsEveryPrimitiveWithPositionAnchorFontAndText) {
    const PageStore store = EveryPrimitive();
    const QString dump = DumpStore(store);
    const QString golden = GoldenDir() + QStringLiteral("/every_primitive.dump");
    if (UpdatingGoldens()) WriteText(golden, dump);
    EXPECT_EQ(dump.toStdString(), ReadText(golden).toStdString());
}

TEST(PageRenderGolden, ImageAndPdfMatchTheGoldenPage) {
    const PageStore store = EveryPrimitive();
    const QString golden = GoldenDir() + QStringLiteral("/every_primitive.png");
    const QImage image = RenderPageImage(store.PageAt(0), kDpi);
    if (UpdatingGoldens()) {
        ASSERT_TRUE(image.save(golden));
    }
    const QImage expected(golden);
    // Tells a golden that is missing or cannot be loaded apart from a page that looks different.
    ASSERT_FALSE(expected.isNull()) << golden.toStdString();

    // CompareInk returns text, and an empty one means that the pictures match; otherwise the
    // failure output shows what it returned.
    EXPECT_EQ(CompareInk(image, expected).toStdString(), "") << "image";

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QString error;
    ASSERT_TRUE(WritePdf(store, pdf, {}, &error)) << error.toStdString();
    // The PDF is held against the picture golden, so it has to look like the image and not just
    // stay the same. PDF pages count from 1 here, while PageAt counts from 0.
    EXPECT_EQ(CompareInk(RasterisePdfPage(pdf, 1, kDpi), expected).toStdString(), "") << "PDF";
}

TEST(PageRenderGolden, AMovedPrimitiveDoesNotPassTheComparison) {
    // The tolerance forgives anti-aliasing, not a text moved by a millimetre.
    PageStore store = EveryPrimitive();
    PageStore moved;
    Page& page = moved.AddPage(PaperSize::A5);
    // The loop variable is a copy, so the shift touches only the new page. Adding in the old order
    // keeps what lies on top.
    for (PagePrimitive p : store.PageAt(0).Primitives()) {
        // At 100 dpi one millimetre is 100 / 25.4, about 4 pixels.
        if (p.objectName == QLatin1String("lbCentre")) p.x += 1.0;
        page.Add(p);
    }
    const QImage expected(GoldenDir() + QStringLiteral("/every_primitive.png"));
    EXPECT_NE(CompareInk(RenderPageImage(page, kDpi), expected).toStdString(), "");
}

// ---- anchoring, measured on the ink -----------------------------------------------

struct AnchorCase {
    // Becomes the last part of the test's name, so it must be unique and consist of letters and
    // digits.
    const char* name;
    TextAnchor anchor;
    bool rotated;
};

class TextAnchoring : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(TextAnchoring, InkLiesWhereTheAnchorRuleSays) {
    const AnchorCase c = GetParam();
    // Four dense letters followed by four thin hyphens: the darker half of the ink shows at which
    // end the text begins, which the outline alone could not tell.
    const QString text = QStringLiteral("HHHH----");
    const PageFont font = Font("Arial", 20);
    const double x = 70, y = 100;
    PageStore store;
    Page& page = store.AddPage(PaperSize::A5);
    page.AddText(x, y, text, font, c.anchor, c.rotated);
    // At 300 dpi a millimetre is about 11.8 pixels, so the tolerance of 0.8 mm below is about 9
    // pixels.
    const double dpi = 300, px = dpi / 25.4;
    const QImage image = RenderPageImage(page, dpi);
    const QRect ink = InkBounds(image);
    ASSERT_TRUE(ink.isValid());
    const double width = TextWidthMm(text, font);
    const double line = LineHeightMm(font);
    const double tolerance = 0.8;  // side bearings and the space above capitals
    // QRect::right() is the last pixel inside the rectangle, so the outer edge is one further: ink
    // in pixels 100 to 199 ends at 200. The same holds for bottom().
    const double left = ink.left() / px, right = (ink.right() + 1) / px;
    const double top = ink.top() / px, bottom = (ink.bottom() + 1) / px;
    // The dense half of the ink ("HHHH") is where the text starts.
    const QRect firstHalf = c.rotated ? QRect(ink.left(), ink.center().y(), ink.width(), ink.height() / 2)
                                      : QRect(ink.left(), ink.top(), ink.width() / 2, ink.height());
    // Rotated text reads upwards, so its second half is the upper part of the ink and its start
    // the lower part.
    const QRect secondHalf = c.rotated ? QRect(ink.left(), ink.top(), ink.width(), ink.height() / 2)
                                       : QRect(ink.center().x(), ink.top(), ink.width() / 2, ink.height());
    auto darkIn = [&image](const QRect& r) {
        int n = 0;
        // Greyscale leaves one byte per pixel, which the loops read row by row and count as dark
        // below 128.
        const QImage g = image.copy(r).convertToFormat(QImage::Format_Grayscale8);
        for (int yy = 0; yy < g.height(); ++yy)
            for (int xx = 0; xx < g.width(); ++xx) n += g.constScanLine(yy)[xx] < 128;
        return n;
    };
    EXPECT_GT(darkIn(firstHalf), darkIn(secondHalf)) << "the text must start at its anchor's side";

    if (!c.rotated) {
        // With x = 70 and a text 40 mm wide, the ink would start at 70 for a left anchor, at 50
        // for a centred one and at 30 for a right one.
        double expectedLeft = x;
        if (c.anchor == TextAnchor::Centre) expectedLeft = x - width / 2;
        if (c.anchor == TextAnchor::Right) expectedLeft = x - width;
        EXPECT_NEAR(left, expectedLeft, tolerance);
        EXPECT_NEAR(right, expectedLeft + width, tolerance + 0.5);  // the hyphen's right bearing
        EXPECT_GE(top, y);
        EXPECT_LE(bottom, y + line);
    } else {
        // Turned counter-clockwise about the anchor: reads upwards from y,
        // its line height to the right of x.
        double expectedBottom = y;
        // The start of rotated text is its lower end. With y = 100 and a width of 40 mm, a centred
        // text runs from 120 up to 80 and a right-anchored one from 140 up to 100.
        if (c.anchor == TextAnchor::Centre) expectedBottom = y + width / 2;
        if (c.anchor == TextAnchor::Right) expectedBottom = y + width;
        EXPECT_NEAR(bottom, expectedBottom, tolerance);
        EXPECT_NEAR(top, expectedBottom - width, tolerance + 0.5);
        EXPECT_GE(left, x);
        EXPECT_LE(right, x + line);
    }
}

INSTANTIATE_TEST_SUITE_P(Anchors, TextAnchoring,
                         ::testing::Values(AnchorCase{"left", TextAnchor::Left, false},
                                           AnchorCase{"centre", TextAnchor::Centre, false},
                                           AnchorCase{"right", TextAnchor::Right, false},
                                           AnchorCase{"rotatedLeft", TextAnchor::Left, true},
                                           AnchorCase{"rotatedCentre", TextAnchor::Centre, true},
                                           AnchorCase{"rotatedRight", TextAnchor::Right, true}),
                         [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

// ---- fonts ------------------------------------------------------------------------

TEST(FontMap, DocumentFontsBecomeTheLiberationFontsAndSymbolsUnicode) {
    // The two spellings of Arial show that case does not matter, and the last row that a name
    // already mapped stays as it is.
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {{"Arial", "Liberation Sans"},
                 {"arial", "Liberation Sans"},
                 {"Times New Roman", "Liberation Serif"},
                 {"Courier New", "Liberation Mono"},
                 {"Wingdings", "DejaVu Sans"},
                 {"Liberation Sans", "Liberation Sans"}};
    for (const Case& c : cases) {
        PageFont f;
        f.name = QString::fromLatin1(c.name);
        // The font the system gives for the mapped name is that font, not a
        // fallback.
        EXPECT_EQ(QFontInfo(ResolveFont(f)).family().toStdString(), c.family) << c.name;
    }
    // Only the two symbol characters are replaced; the x has no counterpart and passes through.
    // The same characters in Arial are ordinary text and stay.
    EXPECT_EQ(MapFontText(QStringLiteral("Wingdings"), QStringLiteral("\u00FD\u00A8x")), QStringLiteral("\u2612\u2610x"));
    EXPECT_EQ(MapFontText(QStringLiteral("Arial"), QStringLiteral("\u00FD\u00A8")), QStringLiteral("\u00FD\u00A8"));
}

TEST(PageStoreHits, AClickFindsTheTopmostPrimitiveWithItsNameAndTag) {
    const PageStore store = EveryPrimitive();
    const Page& page = store.PageAt(0);
    // The rectangle covers 30 to 60 mm across and 90 to 110 mm down, so 40/100 lies well inside
    // it.
    const PagePrimitive* hit = page.HitTest(QPointF(40, 100));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName, QStringLiteral("rect"));
    EXPECT_EQ(hit->tag, QStringLiteral("9"));
    // The right-aligned text lies left of its anchor.
    hit = page.HitTest(QPointF(74 - TextWidthMm(QStringLiteral("Rechts"), Font("Courier New", 12)) / 2, 32));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName, QStringLiteral("lbRight"));
    // The rotated text stands above its anchor.
    hit = page.HitTest(QPointF(17, 135));
    ASSERT_NE(hit, nullptr);
    // The text is anchored at 15/145 and reads upwards, so 17/135 is 10 mm along it and 2 mm into
    // its line height.
    EXPECT_EQ(hit->objectName, QStringLiteral("lbRotated"));
    // Still on the A5 page of 148 by 210 mm, but beyond everything drawn on it.
    EXPECT_EQ(page.HitTest(QPointF(140, 200)), nullptr);
}

}  // namespace
}  // namespace kx::reports
