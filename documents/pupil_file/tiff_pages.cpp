/*
 * Converts between image files held in memory and lists of QImage pages. Reading picks the path by
 * the file's first bytes: a TIFF yields one 32-bit colour image for each directory, anything else
 * goes to Qt's loader as a single picture. Writing reduces each page to black and white and
 * appends it as a fax-compressed directory. Both TIFF paths run libtiff over a byte array through
 * the callbacks below, with its messages silenced meanwhile.
 */
#include "documents/pupil_file/tiff_pages.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

// A growing byte buffer that libtiff reads and writes as a file.
struct TiffMemoryFile {
    // Writing sets data, reading sets readOnly; Bytes() needs one of the two. Neither array is
    // owned.
    QByteArray* data = nullptr;
    const QByteArray* readOnly = nullptr;
    toff_t pos = 0;
    const QByteArray& Bytes() const { return data != nullptr ? *data : *readOnly; }
};

tsize_t TiffMemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TiffMemoryFile*>(h);
    const auto total = static_cast<toff_t>(f->Bytes().size());
    if (f->pos >= total || size <= 0) return 0;
    // Cut at the end of the data: 4 bytes wanted at position 8 of 10 give 2.
    const auto n = static_cast<tsize_t>(std::min<toff_t>(static_cast<toff_t>(size), total - f->pos));
    std::memcpy(buf, f->Bytes().constData() + f->pos, static_cast<std::size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}

tsize_t TiffMemWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TiffMemoryFile*>(h);
    if (f->data == nullptr || size < 0) return -1;
    const toff_t end = f->pos + static_cast<toff_t>(size);
    // A write beyond the end fills the gap with zeros: 4 bytes at position 10 of a 6-byte array
    // grow it to 14, with 6 to 9 zero.
    if (end > static_cast<toff_t>(f->data->size())) f->data->resize(static_cast<qsizetype>(end), '\0');
    std::memcpy(f->data->data() + f->pos, buf, static_cast<std::size_t>(size));
    f->pos = end;
    return size;
}

toff_t TiffMemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TiffMemoryFile*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    if (whence == SEEK_END) base = static_cast<toff_t>(f->Bytes().size());
    // The offset is unsigned, but a negative one still works by wrapping: from position 10, -4
    // lands on 6. Seeking past the end does not grow the array.
    f->pos = base + off;
    return f->pos;
}

// Nothing to release, since the array belongs to the caller.
int TiffMemClose(thandle_t) { return 0; }
toff_t TiffMemSize(thandle_t h) { return static_cast<toff_t>(static_cast<TiffMemoryFile*>(h)->Bytes().size()); }
// 0 tells libtiff that mapping is not available, so it reads through TiffMemRead.
int TiffMemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffMemUnmap(thandle_t, tdata_t, toff_t) {}

void TiffQuietHandler(const char*, const char*, va_list) {}

// libtiff reports through global handlers; quiet while one call runs.
class QuietTiff {
public:
    // Setting a handler returns the previous one, which the destructor puts back.
    QuietTiff() : error_(TIFFSetErrorHandler(TiffQuietHandler)), warning_(TIFFSetWarningHandler(TiffQuietHandler)) {}
    ~QuietTiff() {
        TIFFSetErrorHandler(error_);
        TIFFSetWarningHandler(warning_);
    }
    QuietTiff(const QuietTiff&) = delete;
    QuietTiff& operator=(const QuietTiff&) = delete;

private:
    TIFFErrorHandler error_;
    TIFFErrorHandler warning_;
};

// libtiff keeps the pointer to file, which must stay in place until TIFFClose.
TIFF* OpenTiff(TiffMemoryFile& file, const char* mode) {
    return TIFFClientOpen("memory", mode, &file, TiffMemRead, TiffMemWrite, TiffMemSeek, TiffMemClose, TiffMemSize,
                          TiffMemMap, TiffMemUnmap);
}

std::vector<QImage> ReadTiff(const QByteArray& data) {
    std::vector<QImage> pages;
    QuietTiff quiet;
    TiffMemoryFile file;
    file.readOnly = &data;
    TIFF* tif = OpenTiff(file, "rm");
    if (tif == nullptr) return pages;
    // A page that fails ends the loop, and the pages read before it are still returned.
    do {
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        // Nothing that could not be a scanned page (A3 at 1200 dpi is 70
        // million pixels).
        if (width == 0 || height == 0 || static_cast<double>(width) * height > 80e6) break;
        // Four bytes a pixel leave no padding between rows, so libtiff can fill the image as one
        // continuous array.
        QImage page(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
        if (page.isNull()) break;
        // RGBA words, top row first.
        if (TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(page.bits()),
                                      ORIENTATION_TOPLEFT, 0) == 0)
            break;
        // libtiff's ABGR words to Qt's ARGB.
        for (int y = 0; y < page.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                const uint32_t p = line[x];
                // Red and blue change places: 0xFF112233 becomes 0xFF332211.
                line[x] = (TIFFGetA(p) << 24) | (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
            }
        }
        uint16_t unit = RESUNIT_INCH;
        float xres = 0;
        float yres = 0;
        // The defaulted call supplies inches when the file names no unit.
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
            xres > 0 && yres > 0) {
            // Converts to dots per metre: 300 per inch and 118.11 per centimetre both end as
            // 11811.
            const double perMeter = unit == RESUNIT_CENTIMETER ? 100.0 : 100.0 / 2.54;
            page.setDotsPerMeterX(static_cast<int>(xres * perMeter + 0.5));
            page.setDotsPerMeterY(static_cast<int>(yres * perMeter + 0.5));
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tif) != 0);
    TIFFClose(tif);
    return pages;
}

}  // namespace

bool LooksLikeTiff(const QByteArray& data) {
    // "II" is little-endian and "MM" big-endian; "*" marks classic TIFF and "+" BigTIFF. The
    // explicit length of 4 is needed because the marks contain zero bytes.
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4)) ||
           data.startsWith(QByteArray("II+\0", 4)) || data.startsWith(QByteArray("MM\0+", 4));
}

QImage ToBilevel(const QImage& page) {
    if (page.isNull()) return {};
    // Only this exact colour table lets the bits pass unchanged; a one-bit page with the colours
    // reversed goes through grey, so that index 1 ends up black.
    if (page.format() == QImage::Format_Mono && page.colorCount() == 2 && page.color(0) == qRgb(255, 255, 255) &&
        page.color(1) == qRgb(0, 0, 0))
        return page;
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    QImage out(gray.size(), QImage::Format_Mono);
    out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage has undefined contents; the loop sets only the black bits and relies on the
    // rest being 0, white.
    out.fill(0);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* in = gray.constScanLine(y);
        uchar* line = out.scanLine(y);
        // Grey 127 turns black, 128 stays white. The leftmost pixel is the highest bit: x = 10
        // sets 0x20 in byte 1.
        for (int x = 0; x < gray.width(); ++x)
            if (in[x] < 128) line[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    }
    out.setDotsPerMeterX(page.dotsPerMeterX());
    out.setDotsPerMeterY(page.dotsPerMeterY());
    return out;
}

QByteArray WriteBilevelTiff(const std::vector<QImage>& pages, int dpi) {
    if (pages.empty()) return {};
    QByteArray out;
    QuietTiff quiet;
    TiffMemoryFile file;
    file.data = &out;
    TIFF* tif = OpenTiff(file, "w");
    if (tif == nullptr) return {};
    bool ok = true;
    const auto count = static_cast<uint16_t>(pages.size());
    for (uint16_t n = 0; n < count && ok; ++n) {
        const QImage page = ToBilevel(pages[n]);
        if (page.isNull()) {
            ok = false;
            break;
        }
        const auto width = static_cast<uint32_t>(page.width());
        const auto height = static_cast<uint32_t>(page.height());
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // 0 is white, matching ToBilevel's colour table, so the rows are written without
        // inverting.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
        // The page number counts from 0 and is stored with the total.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, n, count);
        const int rowBytes = (page.width() + 7) / 8;
        std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
        for (uint32_t y = 0; y < height && ok; ++y) {
            // The row goes through a buffer because libtiff takes it as writable. Its length
            // leaves out Qt's padding: 311 bytes for 2481 pixels, where Qt's row has 312.
            std::memcpy(row.data(), page.constScanLine(static_cast<int>(y)), row.size());
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
        // Finishes this page's directory; the tags set next start a new one.
        if (ok) ok = TIFFWriteDirectory(tif) != 0;
    }
    // Closing flushes what libtiff still holds into out, so it must come before out is returned.
    // One failed page discards the whole file.
    TIFFClose(tif);
    if (!ok) return {};
    return out;
}

std::vector<QImage> ReadImagePages(const QByteArray& data) {
    if (data.isEmpty()) return {};
    if (LooksLikeTiff(data)) return ReadTiff(data);
    QImage image;
    // Unreadable data gives an empty list, never a null image in it.
    if (!image.loadFromData(data)) return {};
    return {image};
}

}  // namespace kx
