// PDF files of the page store: paper sizes and orientations per page, the
// document information, German text and Windows-1252 punctuation, and a
// failed write leaving nothing behind.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/page_renderer.h"
#include "platform/reports/page_store.h"
#include "platform/reports/report_test_support.h"
#include "platform/text/cp1252_codec.h"

namespace kx::reports {
namespace {
namespace pdf_output_test {

using testing::RunTool;

// Writes page stores to PDF files and reads the files back with pdfinfo and pdftotext, so the
// checks rest on what another program finds in them. ThreePages builds the shared input: three
// paper formats, document information and one text per page. Each test has its own temporary
// folder, so no test can see another's files. The last test turns to refused writes, first with a
// target folder that does not exist, then with a store that has no pages.
PageStore ThreePages() {
    PageStore store;
    store.Info().title = QStringLiteral("Klassenliste 4a");
    store.Info().creator = QStringLiteral("QVS Kladdix");
    store.Info().author = QStringLiteral("Grundschule Musterstadt");
    store.Info().subject = QStringLiteral("Schülerliste");
    // Texts arrive from the database as Windows-1252 bytes.
    store.AddPage(PaperSize::A4, PageOrientation::Portrait)
        .AddText(20, 20, Cp1252ToQString("Gr\xF6\xDF" "e der Klasse"), PageFont{});
    // Byte 0x95 is the bullet in Windows-1252. A hex escape in C++ takes every hex digit that
    // follows, so the first page's literal is split before its "e"; here the "h" after \xE4
    // already ends the escape.
    store.AddPage(PaperSize::A5, PageOrientation::Landscape)
        .AddText(20, 20, Cp1252ToQString("\x95 Aufz\xE4hlung"), PageFont{});
    store.AddPage(PaperSize::A6, PageOrientation::Landscape).AddText(10, 10, QStringLiteral("Seite 3"), PageFont{});
    return store;
}

TEST(PdfOutput, PagesKeepTheirSizeAndOrientationAndTheFileItsInformation) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("liste.pdf"));
    QString error;
    // The empty braces stand for no range: all three pages are expected in the file.
    ASSERT_TRUE(WritePdf(ThreePages(), pdf, {}, &error)) << error.toStdString();

    // With -f and -l pdfinfo prints a numbered "Page N size" line for each page, which the size
    // check further down searches for.
    const auto info = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                          QStringLiteral("-l"), QStringLiteral("3"), pdf});
    ASSERT_EQ(info.exitCode, 0);
    const QString out = info.out;
    // MultilineOption lets ^ and $ match at each line of the output, so a name is only found at
    // the start of a line. A field that is absent yields "<missing>" and fails the comparison with
    // a readable value.
    auto field = [&out](const QString& name) {
        const auto m = QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(name), QRegularExpression::MultilineOption)
                           .match(out);
        return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(field(QStringLiteral("Title")), QStringLiteral("Klassenliste 4a"));
    EXPECT_EQ(field(QStringLiteral("Creator")), QStringLiteral("QVS Kladdix"));
    EXPECT_EQ(field(QStringLiteral("Author")), QStringLiteral("Grundschule Musterstadt"));
    EXPECT_EQ(field(QStringLiteral("Subject")), QStringLiteral("Schülerliste"));
    EXPECT_EQ(field(QStringLiteral("Pages")), QStringLiteral("3"));

    // Points: A4 595.28 x 841.89, A5 landscape 595.28 x 419.53, A6
    // landscape 419.53 x 297.64 (the file may round them to whole points).
    const struct {
        int page;
        double w, h;
    } sizes[] = {{1, 595.28, 841.89}, {2, 595.28, 419.53}, {3, 419.53, 297.64}};
    for (const auto& s : sizes) {
        const auto m = QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s*([0-9.]+) x ([0-9.]+) pts").arg(s.page))
                           .match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        // One point covers the rounding to whole points. A page with width and height swapped
        // would be off by at least 121 points, the A6 case (419.53 - 297.64).
        EXPECT_NEAR(m.captured(1).toDouble(), s.w, 1.0) << "page " << s.page;
        EXPECT_NEAR(m.captured(2).toDouble(), s.h, 1.0) << "page " << s.page;
    }
}

TEST(PdfOutput, TextIsTheTextReadBackIncludingUmlautsAndTheBullet) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("liste.pdf"));
    ASSERT_TRUE(WritePdf(ThreePages(), pdf));
    // The final "-" sends the text to standard output instead of a file, and UTF-8 is the encoding
    // RunTool decodes.
    const auto text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                            QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("Größe der Klasse"))) << text.out.toStdString();
    // U+2022 is what byte 0x95 has to become; passing the byte on unconverted would give a control
    // character.
    EXPECT_TRUE(text.out.contains(QStringLiteral("\u2022 Aufzählung"))) << text.out.toStdString();
}

TEST(PdfOutput, APageRangeWritesOnlyThosePages) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("teil.pdf"));
    // The range counts from 1 and includes both ends, so 2 to 3 gives two pages.
    ASSERT_TRUE(WritePdf(ThreePages(), pdf, PageRange{2, 3}));
    const auto info = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                          QStringLiteral("-l"), QStringLiteral("2"), pdf});
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
    // The first page written is the A5 landscape one.
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s*59[56](\\.\\d+)? x 4[12]\\d(\\.\\d+)?"))))
        << info.out.toStdString();
}

TEST(PdfOutput, AFailedWriteReportsInGermanAndLeavesTheOldFile) {
    QTemporaryDir dir;
    QString error;
    // The folder "fehlt" is never created, so the target cannot be opened.
    EXPECT_FALSE(WritePdf(ThreePages(), dir.filePath(QStringLiteral("fehlt/liste.pdf")), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("konnte nicht geschrieben werden"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fehlt/liste.pdf"))));

    // An empty store writes nothing over an existing file.
    const QString existing = dir.filePath(QStringLiteral("alt.pdf"));
    {
        // The block ends the QFile's life, which flushes and closes it before WritePdf gets the
        // same path.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alt");
    }
    EXPECT_FALSE(WritePdf(PageStore{}, existing, {}, &error));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the content also catches a file that was opened for writing and cut to nothing,
    // which a mere check for existence would miss.
    EXPECT_EQ(f.readAll(), QByteArray("alt"));
}

}  // namespace pdf_output_test
}  // namespace
}  // namespace kx::reports
