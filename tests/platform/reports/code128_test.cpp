// Code 128 barcodes drawn from the page store and read back from the
// rendered image by a barcode reader.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/code128.h"
#include "platform/reports/page_renderer.h"
#include "platform/reports/page_store.h"
#include "platform/reports/report_test_support.h"

namespace kx::reports {
namespace {

TEST(BarcodeNumber, AtLeastSixDigitsWithLeadingZeros) {
    const struct {
        qint64 number;
        const char* text;
    } cases[] = {{42, "000042"}, {0, "000000"}, {123456, "123456"}, {1234567, "1234567"}, {-42, "-000042"}};
    for (const auto& c : cases) EXPECT_EQ(BarcodeNumberText(c.number).toStdString(), c.text) << c.number;
}

// The barcode as a reader sees it on the rendered page.
QString ReadBack(const QString& text, bool showText) {
    PageStore store;
    Page& page = store.AddPage(PaperSize::A6, PageOrientation::Landscape);
    page.AddBarcode(QRectF(20, 20, 40, 20), text, showText);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("barcode.png"));
    if (!RenderPageImage(page, 300).save(png)) return QStringLiteral("<not saved>");
    const auto r = testing::RunTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png});
    return r.out.trimmed();
}

TEST(Code128, ThePupilNumbersAreReadBackFromTheRenderedPage) {
    for (const qint64 number : {qint64(42), qint64(1234567)}) {
        const QString text = BarcodeNumberText(number);
        EXPECT_EQ(ReadBack(text, true), text);
        EXPECT_EQ(ReadBack(text, false), text);
    }
    EXPECT_EQ(ReadBack(QStringLiteral("300000042"), true), QStringLiteral("300000042"));
}

TEST(Code128, BarsAreRectanglesInsideTheSymbol) {
    const BarcodeBars bars = Code128Bars(QStringLiteral("000042"));
    ASSERT_TRUE(bars.Ok()) << bars.error.toStdString();
    // Start, three data characters in code set C, check and stop: 6 x 3
    // bars and the stop's extra bar.
    EXPECT_EQ(bars.bars.size(), 19u);
    for (const QRectF& bar : bars.bars) {
        EXPECT_GE(bar.left(), 0.0);
        EXPECT_LE(bar.right(), 1.0 + 1e-6);
        EXPECT_GT(bar.width(), 0.0);
    }
}

TEST(Code128, ATextItCannotHoldIsRefusedWithAMessage) {
    const BarcodeBars empty = Code128Bars(QString());
    EXPECT_FALSE(empty.Ok());
    EXPECT_FALSE(empty.error.isEmpty());
    const BarcodeBars tooLong = Code128Bars(QString(300, QLatin1Char('A')));
    EXPECT_FALSE(tooLong.Ok());
    EXPECT_FALSE(tooLong.error.isEmpty());
}

}  // namespace
}  // namespace kx::reports
