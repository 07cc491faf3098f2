/*
 * Turns the primitives of stored pages into painter calls, and feeds the same painting to the
 * screen, images, printers and PDF. PaintPage maps paper to target and hands each primitive to
 * PaintPrimitive, which works in fixed units and knows nothing of the device. PaintPages runs this
 * over a range on a paged device for both PrintPages and WritePdf. WritePdf builds the whole file
 * in memory, appends the document information and only then writes to disk, so a failure on the
 * way leaves the target file untouched.
 */
#include "platform/reports/page_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QBuffer>
#include <QDateTime>

#include "platform/reports/code128.h"
#include "platform/reports/font_map.h"

namespace kx::reports {

namespace {

QPen MakePen(const PagePen& pen) {
    // Qt draws a pen of width 0 as a hairline one pixel wide, so a zero width has to become no pen
    // at all.
    if (pen.style == PenStyle::None || pen.widthMm <= 0) return QPen(Qt::NoPen);
    QPen p(pen.color);
    p.setWidthF(pen.widthMm * kUnitsPerMm);
    // Flat caps end a line exactly at its end points; square caps, Qt's default, would lengthen it
    // by half the pen width at each end.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    switch (pen.style) {
    case PenStyle::Dot: p.setStyle(Qt::DotLine); break;
    case PenStyle::Dash: p.setStyle(Qt::DashLine); break;
    default: p.setStyle(Qt::SolidLine); break;
    }
    return p;
}

QBrush MakeBrush(const PageBrush& brush) { return brush.filled ? QBrush(brush.color) : QBrush(Qt::NoBrush); }

QRectF Units(double x, double y, double w, double h) {
    return QRectF(x * kUnitsPerMm, y * kUnitsPerMm, w * kUnitsPerMm, h * kUnitsPerMm);
}
QPointF Units(const QPointF& mm) { return mm * kUnitsPerMm; }

void PaintText(QPainter& painter, const PagePrimitive& p) {
    // The layout is in millimetres relative to the anchor point, which is why the origin moves
    // there first. PrimitiveBounds uses the same layout, so hits match what is drawn.
    const TextLayoutMm layout = LayoutText(p);
    painter.save();
    painter.translate(p.x * kUnitsPerMm, p.y * kUnitsPerMm);
    // A negative angle turns counter-clockwise, so rotated text reads upwards. The clip is set
    // after this and turns with the text.
    if (p.rotated) painter.rotate(-90);
    // Intersecting keeps the paper's clip from PaintPage in force; replacing it would let text run
    // off the page.
    if (layout.clip) painter.setClipRect(Units(layout.box.x(), layout.box.y(), layout.box.width(), layout.box.height()),
                                         Qt::IntersectClip);
    painter.setFont(ResolveFont(p.font));
    painter.setPen(p.font.color);
    for (const TextLine& line : layout.lines) painter.drawText(Units(line.baseline), line.text);
    painter.restore();
}

void PaintCheckBox(QPainter& painter, const PagePrimitive& p) {
    const QRectF box = Units(p.x, p.y, p.width, p.height);
    painter.setPen(MakePen(p.pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    if (p.checked) {
        // The cross keeps a fifth of the shorter side free: in a box of 4 by 4 mm it runs from 0.8
        // to 3.2 mm. It uses the box's pen, so without a pen neither shows.
        const double inset = std::min(box.width(), box.height()) * 0.2;
        const QRectF cross = box.adjusted(inset, inset, -inset, -inset);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void PaintBarcode(QPainter& painter, const PagePrimitive& p) {
    const BarcodeBars bars = Code128Bars(p.text);
    double barHeight = p.height;
    const double textHeight = p.showBarcodeText ? LineHeightMm(p.font) : 0;
    // A box 15 mm high with a 4 mm text line leaves 11 mm for the bars. If the line is as high as
    // the box or higher, the bars keep the full height and the text is anchored at the box's lower
    // edge.
    if (p.showBarcodeText && textHeight < p.height) barHeight = p.height - textHeight;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (bars.Ok()) {
        // Bars come as fractions of the symbol: one at 0.25 with width 0.01, in a box 50 mm wide
        // at x 20, starts at 32.5 mm and is 0.5 mm wide.
        for (const QRectF& bar : bars.bars)
            painter.drawRect(Units(p.x + bar.x() * p.width, p.y + bar.y() * barHeight, bar.width() * p.width,
                                   bar.height() * barHeight));
    } else {
        // A text that Code 128 cannot hold: a crossed box, so the gap shows.
        painter.setPen(QPen(Qt::black, 0.2 * kUnitsPerMm));
        painter.setBrush(Qt::NoBrush);
        const QRectF box = Units(p.x, p.y, p.width, barHeight);
        painter.drawRect(box);
        painter.drawLine(box.topLeft(), box.bottomRight());
    }
    painter.restore();
    if (p.showBarcodeText) {
        // The caption is a temporary text primitive centred under the bars, so it goes through the
        // same font and layout steps as other text.
        PagePrimitive text;
        text.kind = PrimitiveKind::Text;
        text.x = p.x + p.width / 2;
        text.y = p.y + barHeight;
        text.text = p.text;
        text.font = p.font;
        text.anchor = TextAnchor::Centre;
        PaintText(painter, text);
    }
}

void PaintPrimitive(QPainter& painter, const PagePrimitive& p) {
    switch (p.kind) {
    case PrimitiveKind::Text:
        PaintText(painter, p);
        break;
    case PrimitiveKind::Line:
        painter.setPen(MakePen(p.pen));
        painter.drawLine(Units(QPointF(p.x, p.y)), Units(QPointF(p.x2, p.y2)));
        break;
    case PrimitiveKind::Rectangle:
        painter.setPen(MakePen(p.pen));
        painter.setBrush(MakeBrush(p.brush));
        painter.drawRect(Units(p.x, p.y, p.width, p.height));
        break;
    case PrimitiveKind::RoundedRectangle:
        painter.setPen(MakePen(p.pen));
        painter.setBrush(MakeBrush(p.brush));
        // The corner value is a diameter, while Qt wants radii: 4 mm gives a radius of 2 mm.
        painter.drawRoundedRect(Units(p.x, p.y, p.width, p.height), p.cornerMm / 2 * kUnitsPerMm,
                                p.cornerMm / 2 * kUnitsPerMm);
        break;
    case PrimitiveKind::Ellipse:
        painter.setPen(MakePen(p.pen));
        painter.setBrush(MakeBrush(p.brush));
        painter.drawEllipse(Units(p.x, p.y, p.width, p.height));
        break;
    case PrimitiveKind::Image:
        // The image is stretched to the box without keeping its proportions.
        if (!p.image.isNull()) painter.drawImage(Units(p.x, p.y, p.width, p.height), p.image);
        break;
    case PrimitiveKind::CheckBox:
        PaintCheckBox(painter, p);
        break;
    case PrimitiveKind::Barcode:
        PaintBarcode(painter, p);
        break;
    }
}

QPageLayout LayoutOf(const Page& page) {
    // Sizes are named in portrait and turned by the orientation. Zero margins put the origin at
    // the paper's corner.
    QPageSize::PageSizeId id = QPageSize::A4;
    if (page.Size() == PaperSize::A5) id = QPageSize::A5;
    if (page.Size() == PaperSize::A6) id = QPageSize::A6;
    return QPageLayout(QPageSize(id),
                       page.Orientation() == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool ResolveRange(const PageStore& store, PageRange& range) {
    // Of 10 pages, 1 to 0 becomes 1 to 10, and 3 to 99 becomes 3 to 10. A start at 12 fails, and
    // so does an empty store, where the end is 0. Resolving a valid range again changes nothing.
    if (range.to <= 0 || range.to > store.PageCount()) range.to = store.PageCount();
    if (range.from < 1) range.from = 1;
    return range.from <= range.to;
}

// Paints the pages on a paged device whose painter origin is the paper's
// corner. The device's layout is set for each page before it starts.
bool PaintPages(QPagedPaintDevice& device, const PageStore& store, PageRange range) {
    if (!ResolveRange(store, range)) return false;
    // The first page's layout must be set before the painter begins, since begin opens that page.
    device.setPageLayout(LayoutOf(store.PageAt(range.from - 1)));
    QPainter painter;
    if (!painter.begin(&device)) return false;
    for (int n = range.from; n <= range.to; ++n) {
        const Page& page = store.PageAt(n - 1);
        // New pages are started only between pages, so the output does not end with a blank one.
        if (n > range.from) {
            device.setPageLayout(LayoutOf(page));
            if (!device.newPage()) return false;
        }
        const double pxPerMm = device.logicalDpiX() / 25.4;
        const QSizeF mm = page.SizeMm();
        // The last page's transform must not carry over, as PaintPage adds its own to what is
        // there. Paper is off, so no white area is printed.
        painter.resetTransform();
        PaintPage(painter, page, QRectF(0, 0, mm.width() * pxPerMm, mm.height() * pxPerMm), false);
    }
    return painter.end();
}

// A PDF text string: UTF-16BE with its byte order mark, in hex.
QByteArray PdfText(const QString& text) {
    QByteArray hex = "<FEFF";
    // "Grö" becomes <FEFF0047007200F6>. Characters beyond 16 bits are two QChars and come out as a
    // surrogate pair. Hex also spares escaping brackets and backslashes.
    for (const QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + ">";
}

// Qt's PDF writer knows the title and the creator only. The full document
// information (title, author, subject, creator) is added as an incremental
// update: a new information dictionary, a cross-reference section for it
// and a trailer that points to it and to the previous section. Readers take
// the last trailer's information.
bool AppendDocumentInfo(QByteArray& pdf, const DocumentInfo& info) {
    const int trailerAt = pdf.lastIndexOf("trailer");
    const int startAt = pdf.lastIndexOf("startxref");
    // This needs a classic cross-reference table with a trailer keyword. All checks come before
    // the first append, so on failure the bytes are unchanged.
    if (trailerAt < 0 || startAt < trailerAt) return false;
    const QByteArray trailer = pdf.mid(trailerAt, startAt - trailerAt);
    // Reads the whole number after a key, skipping blanks and line ends: "/Root 1 0 R" gives 1. A
    // missing key or number gives -1.
    auto number = [](const QByteArray& text, const char* key) -> qint64 {
        const int at = text.indexOf(key);
        if (at < 0) return -1;
        int i = at + static_cast<int>(qstrlen(key));
        while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
        int j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        bool ok = false;
        const qint64 value = text.mid(i, j - i).toLongLong(&ok);
        return ok ? value : -1;
    };
    const qint64 size = number(trailer, "/Size");
    const qint64 root = number(trailer, "/Root");
    const qint64 previous = number(pdf.mid(startAt), "startxref");
    if (size <= 0 || root <= 0 || previous <= 0) return false;
    if (!pdf.endsWith('\n')) pdf += '\n';
    // Object numbers run from 0 to Size - 1, so Size is the first free one: with /Size 42 the new
    // object is 42 and the new size 43.
    const qint64 infoObject = size;
    // The offset must point at the first digit of the object header, so it is taken after the
    // newline is added and before the object is.
    const qint64 infoOffset = pdf.size();
    QByteArray dict = QByteArray::number(infoObject) + " 0 obj\n<<\n";
    auto entry = [&dict](const char* key, const QString& value) {
        if (!value.isEmpty()) dict += QByteArray("/") + key + " " + PdfText(value) + "\n";
    };
    entry("Title", info.title);
    entry("Author", info.author);
    entry("Subject", info.subject);
    entry("Creator", info.creator);
    dict += "/CreationDate (D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() +
            "Z)\n>>\nendobj\n";
    pdf += dict;
    const qint64 xrefOffset = pdf.size();
    // Each table entry must be exactly 20 bytes: ten digits, a blank, five digits, a blank, n and
    // a two-byte line end. The blank before the newline is part of that.
    pdf += "xref\n" + QByteArray::number(infoObject) + " 1\n" + QByteArray::number(infoOffset).rightJustified(10, '0') +
           " 00000 n \ntrailer\n<<\n/Size " + QByteArray::number(infoObject + 1) + "\n/Root " +
           QByteArray::number(root) + " 0 R\n/Info " + QByteArray::number(infoObject) + " 0 R\n/Prev " +
           QByteArray::number(previous) + "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return true;
}

}  // namespace

void PaintPage(QPainter& painter, const Page& page, const QRectF& target, bool paper) {
    const QSizeF mm = page.SizeMm();
    painter.save();
    if (paper) painter.fillRect(target, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(target.topLeft());
    // One scale, taken from the widths, serves both axes, so the page is never distorted; the
    // target's height only matters for the white fill.
    const double scale = target.width() / (mm.width() * kUnitsPerMm);
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(0, 0, mm.width() * kUnitsPerMm, mm.height() * kUnitsPerMm), Qt::IntersectClip);
    // Primitives are painted in the order they were added, later ones on top; HitTest goes the
    // other way. The save and restore keep pen, brush and clip from leaking into the next one.
    for (const PagePrimitive& p : page.Primitives()) {
        painter.save();
        PaintPrimitive(painter, p);
        painter.restore();
    }
    painter.restore();
}

QImage RenderPageImage(const Page& page, double dpi) {
    const QSizeF mm = page.SizeMm();
    const double pxPerMm = dpi / 25.4;
    // A4 at 96 dpi is 793.7 by 1122.5 pixels and becomes 794 by 1123. A new QImage holds undefined
    // pixels, so the fill below is needed, also for edge pixels outside the target.
    QImage image(qRound(mm.width() * pxPerMm), qRound(mm.height() * pxPerMm), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPage(painter, page, QRectF(0, 0, mm.width() * pxPerMm, mm.height() * pxPerMm));
    painter.end();
    return image;
}

bool WritePdf(const PageStore& store, const QString& fileName, PageRange range, QString* error) {
    auto fail = [&](const QString& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (!ResolveRange(store, range)) return fail(QStringLiteral("Es gibt keine Seiten zum Speichern."));
    QByteArray bytes;
    {
        // The block ends the writer and the buffer, which works on bytes, before
        // AppendDocumentInfo changes the same array.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setTitle(store.Info().title);
        writer.setCreator(store.Info().creator);
        if (!PaintPages(writer, store, range)) return fail(QStringLiteral("Die PDF-Datei konnte nicht erzeugt werden."));
    }
    if (!AppendDocumentInfo(bytes, store.Info()))
        return fail(QStringLiteral("Die PDF-Datei konnte nicht erzeugt werden."));
    // All or nothing: the file appears only once it is whole.
    QSaveFile file(fileName);
    // A short write counts as a failure. Until commit succeeds the data is in a temporary file,
    // which QSaveFile drops when it is destroyed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return true;
}

bool PrintPages(QPrinter& printer, const PageStore& store, PageRange range) {
    // Full page moves the origin from the printable area to the paper's corner, which PaintPages
    // relies on.
    printer.setFullPage(true);
    return PaintPages(printer, store, range);
}

}  // namespace kx::reports
