/*
 * Lists the scanners SANE offers and acquires one page as a black-and-white picture. ScanPage
 * starts SANE, opens the device, sets the options, starts the scan, reads the frame's bytes to the
 * end, turns them into an image and stamps it with the resolution read back from the device. Two
 * scope objects undo the start and the opening in reverse order, so an early return at any step
 * leaves nothing open. Options are set on a best-effort basis: a device that lacks one scans with
 * what it has.
 */
#include "documents/pupil_file/sane_scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "documents/pupil_file/tiff_pages.h"

namespace kx {

namespace {

QString SaneText(SANE_Status status) { return QString::fromLocal8Bit(sane_strstatus(status)); }

// SANE started for the length of a scope.
class SaneSession {
public:
    SaneSession() {
        SANE_Int version = 0;
        status_ = sane_init(&version, nullptr);
    }
    // sane_exit is paired only with a sane_init that succeeded.
    ~SaneSession() {
        if (status_ == SANE_STATUS_GOOD) sane_exit();
    }
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    SANE_Status Status() const { return status_; }

private:
    SANE_Status status_;
};

// An open device for the length of a scope.
class SaneDevice {
public:
    // When opening fails the handle stays null and the destructor has nothing to close.
    explicit SaneDevice(const QString& name) {
        const QByteArray bytes = name.toLocal8Bit();
        status_ = sane_open(bytes.constData(), &handle_);
    }
    ~SaneDevice() {
        if (handle_ != nullptr) {
            // Ends a scan that an early return left running; SANE also wants the cancel after a
            // scan read to its end.
            sane_cancel(handle_);
            sane_close(handle_);
        }
    }
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;
    SANE_Status Status() const { return status_; }
    SANE_Handle Handle() const { return handle_; }

private:
    SANE_Handle handle_ = nullptr;
    SANE_Status status_ = SANE_STATUS_INVAL;
};

// The settable, active option of that name; -1 when there is none.
SANE_Int FindOption(SANE_Handle h, const char* name, const SANE_Option_Descriptor** found) {
    // Option 0 holds the number of options, itself included, so the real ones run from 1 to count
    // - 1.
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d == nullptr || d->name == nullptr || std::strcmp(d->name, name) != 0) continue;
        // An option that exists but is inactive or read-only counts as missing, which lets the
        // callers try their fallback.
        if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return -1;
        *found = d;
        return i;
    }
    return -1;
}

bool OffersString(const SANE_Option_Descriptor* d, const char* value) {
    if (d->type != SANE_TYPE_STRING) return false;
    // Without a list of allowed strings any value passes here, and the device decides when it is
    // set.
    if (d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return true;
    for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s)
        if (std::strcmp(*s, value) == 0) return true;
    return false;
}

bool SetStringOption(SANE_Handle h, const char* name, const char* value) {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = FindOption(h, name, &d);
    if (index < 0 || !OffersString(d, value)) return false;
    // SANE takes a string option as a buffer of the option's full size. The zero fill and the copy
    // of at most size - 1 characters keep it terminated: "Gray" in an option of size 8 is four
    // letters and four zeros.
    std::string buffer(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
    std::strncpy(buffer.data(), value, buffer.size() - 1);
    return sane_control_option(h, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

// A whole number (or fixed-point) option, set to the allowed value nearest
// to the wanted one; exact only when asked.
bool SetNumberOption(SANE_Handle h, const char* name, int wanted, bool exact) {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = FindOption(h, name, &d);
    if (index < 0 || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < 1) return false;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    // Fixed-point options carry the number times 65536, so 300 goes out as 19660800; whole-number
    // options carry it as it is.
    const auto toWord = [fixed](double v) { return fixed ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v)); };
    const auto toNumber = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
    double value = wanted;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        // A wish outside the range ends at its nearer bound: 300 in a range of 50 to 200 becomes
        // 200.
        value = std::clamp(value, toNumber(d->constraint.range->min), toNumber(d->constraint.range->max));
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
        const SANE_Word* list = d->constraint.word_list;
        double best = std::numeric_limits<double>::max();
        // Word 0 of the list is its length and the values follow from 1. On a tie the earlier
        // value stays: 250 wanted from 150, 200, 300 gives 200, because 300 is no closer.
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            const double v = toNumber(list[i]);
            if (std::abs(v - wanted) < std::abs(best - wanted)) best = v;
        }
        // An empty list leaves best untouched, so there is nothing to set.
        if (best == std::numeric_limits<double>::max()) return false;
        value = best;
    }
    // Refuses before the device is touched: a bit depth of 1 on a device offering 8 and 16 must
    // not turn into 8.
    if (exact && std::abs(value - wanted) > 1e-6) return false;
    // The option's size is in bytes and may cover several words; each gets the same value. One
    // spare word covers a size that is no multiple of the word.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1, toWord(value));
    return sane_control_option(h, index, SANE_ACTION_SET_VALUE, words.data(), nullptr) == SANE_STATUS_GOOD;
}

// Black and white at the resolution: line art where the device has it,
// else grey of one bit, else grey.
void SetScanOptions(SANE_Handle h, const ScanRequest& request) {
    // The mode goes first, since setting it may change which other options are active. Each setter
    // therefore looks its option up anew instead of keeping a descriptor.
    if (request.blackAndWhite) {
        if (!SetStringOption(h, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART)) {
            SetStringOption(h, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
            SetNumberOption(h, SANE_NAME_BIT_DEPTH, 1, true);
        }
    } else {
        SetStringOption(h, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
    }
    // Devices without a common resolution option may have one for each axis.
    if (!SetNumberOption(h, SANE_NAME_SCAN_RESOLUTION, request.dpi, false)) {
        SetNumberOption(h, SANE_NAME_SCAN_X_RESOLUTION, request.dpi, false);
        SetNumberOption(h, SANE_NAME_SCAN_Y_RESOLUTION, request.dpi, false);
    }
}

// The frame's bytes as a picture: grey or colour of 1, 8 or 16 bits.
QImage FrameImage(const SANE_Parameters& p, const QByteArray& bytes) {
    const int width = p.pixels_per_line;
    const int bpl = p.bytes_per_line;
    if (width <= 0 || bpl <= 0) return {};
    // Counted from the bytes received, because a device need not know its number of lines
    // beforehand. An incomplete last line is dropped: 2500 bytes at 1000 a line make 2 lines.
    const int lines = static_cast<int>(bytes.size() / bpl);
    if (lines <= 0) return {};
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        QImage out(width, lines, QImage::Format_Mono);
        // In SANE's one-bit grey a set bit is black, as in this colour table, so the rows are
        // copied without inverting.
        out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Pixels packed eight to a byte: a width of 2481 takes 311 bytes. Copying row by row is
        // needed because the device's line length and Qt's padded rows can differ.
        const int rowBytes = (width + 7) / 8;
        for (int y = 0; y < lines; ++y) std::memcpy(out.scanLine(y), data + y * bpl, static_cast<std::size_t>(rowBytes));
        return out;
    }
    QImage gray(width, lines, QImage::Format_Grayscale8);
    for (int y = 0; y < lines; ++y) {
        const uchar* in = data + y * bpl;
        uchar* line = gray.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (p.format == SANE_FRAME_GRAY) {
                // 16-bit samples arrive in the machine's byte order; the shift keeps their upper
                // eight bits.
                line[x] = p.depth == 16 ? reinterpret_cast<const quint16*>(in)[x] >> 8 : in[x];
            } else if (p.format == SANE_FRAME_RGB) {
                int r = 0, g = 0, b = 0;
                if (p.depth == 16) {
                    const auto* w = reinterpret_cast<const quint16*>(in);
                    r = w[3 * x] >> 8;
                    g = w[3 * x + 1] >> 8;
                    b = w[3 * x + 2] >> 8;
                } else {
                    r = in[3 * x];
                    g = in[3 * x + 1];
                    b = in[3 * x + 2];
                }
                // The weights add up to 1000, so white stays 255. Red 200, green 100, blue 50 give
                // 124200 / 1000 = 124, which ToBilevel then makes black.
                line[x] = static_cast<uchar>((r * 299 + g * 587 + b * 114) / 1000);
            }
        }
    }
    return ToBilevel(gray);
}

}  // namespace

std::vector<ScannerDevice> ListScanners(QString* error) {
    std::vector<ScannerDevice> out;
    SaneSession sane;
    if (sane.Status() != SANE_STATUS_GOOD) {
        if (error != nullptr) *error = SaneText(sane.Status());
        return out;
    }
    const SANE_Device** devices = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE and is
    // valid only while the session lasts, so its texts are copied into QStrings below.
    const SANE_Status status = sane_get_devices(&devices, SANE_FALSE);
    if (status != SANE_STATUS_GOOD || devices == nullptr) {
        if (error != nullptr) *error = SaneText(status);
        return out;
    }
    for (const SANE_Device** d = devices; *d != nullptr; ++d) {
        ScannerDevice device;
        device.name = QString::fromLocal8Bit((*d)->name);
        device.description = (QString::fromLocal8Bit((*d)->vendor) + QLatin1Char(' ') +
                              QString::fromLocal8Bit((*d)->model))
                                 .trimmed();
        out.push_back(device);
    }
    return out;
}

QImage ScanPage(const ScanRequest& request, const std::function<void(int)>& progress, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) *error = why;
        return QImage();
    };
    SaneSession sane;
    if (sane.Status() != SANE_STATUS_GOOD)
        return fail(QStringLiteral("Der Scannerdienst kann nicht gestartet werden: ") + SaneText(sane.Status()));
    // Declared after the session, so the device is closed before sane_exit runs.
    SaneDevice device(request.device);
    if (device.Status() != SANE_STATUS_GOOD)
        return fail(QStringLiteral("Der Scanner kann nicht geöffnet werden: ") + SaneText(device.Status()));
    SANE_Handle h = device.Handle();
    SetScanOptions(h, request);

    SANE_Status status = sane_start(h);
    if (status != SANE_STATUS_GOOD) return fail(QStringLiteral("Der Scanner meldet: ") + SaneText(status));
    // Asked after the start, because before it SANE gives only an estimate.
    SANE_Parameters p{};
    status = sane_get_parameters(h, &p);
    if (status != SANE_STATUS_GOOD) return fail(QStringLiteral("Der Scanner meldet: ") + SaneText(status));
    // Rejects devices that send red, green and blue as separate frames, and one-bit colour;
    // FrameImage handles neither.
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
        (p.format == SANE_FRAME_RGB && p.depth == 1))
        return fail(QStringLiteral("Das Bildformat des Scanners wird nicht unterstützt."));

    // -1 when the number of lines is unknown; progress then jumps from 0 to 100.
    const qint64 expected = p.lines > 0 ? static_cast<qint64>(p.lines) * p.bytes_per_line : -1;
    QByteArray bytes;
    std::vector<SANE_Byte> buffer(64 * 1024);
    if (progress) progress(0);
    for (;;) {
        SANE_Int length = 0;
        status = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
        // The end of the frame is reported as a status and is the one regular way out of the loop.
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) return fail(QStringLiteral("Der Scanner meldet: ") + SaneText(status));
        bytes.append(reinterpret_cast<const char*>(buffer.data()), length);
        // With 1090988 bytes expected, 655360 read give 60. The cap holds when a device sends more
        // than it announced.
        if (progress && expected > 0) progress(static_cast<int>(std::min<qint64>(100, bytes.size() * 100 / expected)));
    }
    if (progress) progress(100);
    QImage page = FrameImage(p, bytes);
    if (page.isNull()) return fail(QStringLiteral("Der Scanner hat kein Bild geliefert."));
    // The resolution the device was set to.
    double dpi = request.dpi;
    // The device may have taken another value than the one wanted, and the page's physical size
    // depends on the real one. Where this option is missing or cannot be read, the requested value
    // stands.
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = FindOption(h, SANE_NAME_SCAN_RESOLUTION, &d);
    if (index >= 0 && d->size >= static_cast<SANE_Int>(sizeof(SANE_Word))) {
        std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1, 0);
        if (sane_control_option(h, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) == SANE_STATUS_GOOD)
            dpi = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : words[0];
    }
    // An inch is 0.0254 metres: 300 dpi become 11811 dots per metre.
    const int perMeter = static_cast<int>(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(perMeter);
    page.setDotsPerMeterY(perMeter);
    return page;
}

}  // namespace kx
