#pragma once
// What the report platform's tests share: running the PDF and barcode tools,
// comparing rendered pages with golden images within a tolerance, and the
// golden files themselves (KX_UPDATE_GOLDENS=1 writes them anew).
#include <QImage>
#include <QString>
#include <QStringList>
#include <QDir>
#include <QRect>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

namespace kx::reports::testing {

struct ToolResult {
    int exitCode = -1;
    QString out;
};

// Runs a tool of the system with its arguments (UTF-8 output).
inline ToolResult RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000)) return result;
    process.closeWriteChannel();
    process.waitForFinished(60000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

// The folder of the golden files.
inline QString GoldenDir() { return QStringLiteral(KX_TEST_SOURCE_DIR "/platform/reports/golden"); }

inline bool UpdatingGoldens() { return qEnvironmentVariableIntValue("KX_UPDATE_GOLDENS") == 1; }

// A page of a PDF file rendered by poppler at the resolution.
inline QImage RasterisePdfPage(const QString& pdfFile, int page, int dpi) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    const ToolResult r = RunTool(QStringLiteral("pdftoppm"),
                                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                  QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                                  QStringLiteral("-png"), pdfFile, prefix});
    if (r.exitCode != 0) return QImage();
    return QImage(prefix + QStringLiteral(".png"));
}

namespace detail {
inline std::vector<uint8_t> DarkMask(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<uint8_t> mask(static_cast<size_t>(gray.width()) * gray.height());
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) mask[static_cast<size_t>(y) * gray.width() + x] = line[x] < 160;
    }
    return mask;
}

// Marks the dark pixels of a without a dark pixel of b within the radius.
inline void MarkMisses(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h, int radius,
                       std::vector<uint8_t>& miss) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[static_cast<size_t>(y) * w + x]) continue;
            bool found = false;
            for (int dy = -radius; dy <= radius && !found; ++dy)
                for (int dx = -radius; dx <= radius && !found; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h && b[static_cast<size_t>(yy) * w + xx]) found = true;
                }
            if (!found) miss[static_cast<size_t>(y) * w + x] = 1;
        }
}
}  // namespace detail

// Compares two renderings of one page: a dark pixel of either must have a
// dark pixel of the other within `radius` pixels. Anti-aliasing and font
// rasterising differ between devices and leave a stray pixel here and
// there; a text or shape that moved leaves a cluster. So the misses are
// counted per square of `block` pixels, and a square with more than
// `allowed` of them fails. Empty when they match, else where they differ.
inline QString CompareInk(const QImage& actual, const QImage& expected, int radius = 1, int block = 24,
                          int allowed = 3) {
    if (actual.isNull() || expected.isNull()) return QStringLiteral("missing image");
    if (std::abs(actual.width() - expected.width()) > 1 || std::abs(actual.height() - expected.height()) > 1)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const int w = std::min(actual.width(), expected.width());
    const int h = std::min(actual.height(), expected.height());
    const auto ma = detail::DarkMask(actual.copy(0, 0, w, h)), me = detail::DarkMask(expected.copy(0, 0, w, h));
    std::vector<uint8_t> miss(ma.size());
    detail::MarkMisses(ma, me, w, h, radius, miss);
    detail::MarkMisses(me, ma, w, h, radius, miss);
    QStringList bad;
    for (int by = 0; by < h; by += block)
        for (int bx = 0; bx < w; bx += block) {
            int n = 0;
            for (int y = by; y < std::min(h, by + block); ++y)
                for (int x = bx; x < std::min(w, bx + block); ++x) n += miss[static_cast<size_t>(y) * w + x];
            if (n > allowed) bad << QStringLiteral("%1 at (%2,%3)").arg(n).arg(bx).arg(by);
        }
    if (bad.isEmpty()) return QString();
    return QStringLiteral("differing pixels in %1 squares: %2").arg(bad.size()).arg(bad.mid(0, 8).join(QStringLiteral(", ")));
}

// The bounding box of the dark pixels of an image.
inline QRect InkBounds(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    int left = gray.width(), top = gray.height(), right = -1, bottom = -1;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (line[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace kx::reports::testing
