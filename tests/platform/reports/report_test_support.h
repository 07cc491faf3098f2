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

// Dark pixels of a without a dark pixel of b within the radius.
inline int Misses(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h, int radius, int& dark) {
    int misses = 0;
    dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[static_cast<size_t>(y) * w + x]) continue;
            ++dark;
            bool found = false;
            for (int dy = -radius; dy <= radius && !found; ++dy)
                for (int dx = -radius; dx <= radius && !found; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h && b[static_cast<size_t>(yy) * w + xx]) found = true;
                }
            if (!found) ++misses;
        }
    return misses;
}
}  // namespace detail

// Compares two renderings of one page: a dark pixel of either must have a
// dark pixel of the other within `radius` pixels. Anti-aliasing and font
// rasterising differ between devices; a shape or text that moved by more
// than the radius does not pass. Empty when they match, else a description.
inline QString CompareInk(const QImage& actual, const QImage& expected, int radius = 2) {
    if (actual.isNull() || expected.isNull()) return QStringLiteral("missing image");
    if (std::abs(actual.width() - expected.width()) > 1 || std::abs(actual.height() - expected.height()) > 1)
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const int w = std::min(actual.width(), expected.width());
    const int h = std::min(actual.height(), expected.height());
    const QImage a = actual.copy(0, 0, w, h), e = expected.copy(0, 0, w, h);
    const auto ma = detail::DarkMask(a), me = detail::DarkMask(e);
    int darkA = 0, darkE = 0;
    const int extra = detail::Misses(ma, me, w, h, radius, darkA);
    const int missing = detail::Misses(me, ma, w, h, radius, darkE);
    // A few stray pixels of a glyph's edge are allowed; a moved text or
    // shape leaves hundreds.
    const int allowed = std::max(20, std::max(darkA, darkE) / 200);
    if (extra <= allowed && missing <= allowed) return QString();
    return QStringLiteral("%1 dark pixels too many and %2 missing (allowed %3; %4 and %5 dark)")
        .arg(extra)
        .arg(missing)
        .arg(allowed)
        .arg(darkA)
        .arg(darkE);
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
