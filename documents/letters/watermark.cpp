/*
 * Builds and paints what lies on a letter page besides its text: a background picture, a page
 * frame, marks at the left edge and, on the screen only, further hints. WatermarkItems reads
 * semicolon-separated settings from the document's variables and turns them into a list in device
 * units; PaintWatermarkItems draws that list in order, so earlier items lie beneath later ones.
 * LetterLayoutCallbacks ties both to the page layout and also supplies the text of text objects.
 */
#include "documents/letters/watermark.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <tuple>
#include <QStringList>
#include <cmath>

#include "documents/letters/text_objects.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"

namespace kx {

int WatermarkCmToDevice(double cm, int dpi) {
    // There are 1440 / 2.54 = 566.929 twips to a centimetre. The length is rounded to whole twips
    // before it is scaled: 1 cm at 300 dpi is 567 twips, and (170100 + 720) / 1440 gives 118.
    const long long twips = std::llround(cm * 566.929);
    // MulDiv: the product divided with rounding half away from zero.
    const long long product = twips * dpi;
    const long long half = 720;
    // Integer division cuts toward zero, so a negative product is negated first; -1 cm at 300 dpi
    // then gives -118, the mirror of the positive case.
    return static_cast<int>(product >= 0 ? (product + half) / 1440 : -((-product + half) / 1440));
}

namespace {

// Whole number or 0.
int WatermarkInt(const QString& text) {
    bool ok = false;
    // Text with a fraction is not a whole number: "12.5" gives 0, " 250 " gives 250.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Decimal number ("." or ","), or the default.
double WatermarkDecimal(const QString& text, double defaultValue) {
    bool ok = false;
    // "10,5" reads as 10.5. A thousands separator makes the text invalid, since "1.234,5" turns
    // into "1.234.5", and the default is returned.
    const double v = QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? v : defaultValue;
}

// The file of a relative name inside the folder, each part found without
// case; empty when the name leaves the folder or a part is missing.
QString WatermarkFileInFolder(const QString& folder, const QString& relative) {
    QString name = relative.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Absolute paths and names with a drive letter are refused; a picture can only be named
    // relative to the folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':'))) return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = folder;
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".")) return {};
        const QDir dir(path);
        QString found;
        // An exact match wins at once, so the directory is listed only when the spelling differs
        // in case.
        if (QFileInfo::exists(dir.filePath(part))) {
            found = part;
        } else {
            for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    // Two entries that differ only in case leave no way to choose, so the name
                    // counts as not found.
                    if (!found.isEmpty()) return {};  // two matches
                    found = entry;
                }
        }
        if (found.isEmpty()) return {};
        path = dir.filePath(found);
    }
    // A link inside the folder must not lead out of it.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The canonical path has its links resolved and is empty when the file does not exist. The
    // slash added to root keeps a neighbour out: with root "/a/bild" the path "/a/bild2/x.png"
    // does not match.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || !target.startsWith(root + QLatin1Char('/'))) return {};
    return QFileInfo(path).isFile() ? path : QString();
}

QImage WatermarkPicture(const QString& documentFile, const QString& name) {
    // Without a document file there is no folder to search, so an unsaved document shows no
    // picture.
    if (documentFile.isEmpty()) return {};
    const QString upper = name.toUpper();
    const char* format = nullptr;
    // The ending may stand anywhere in the name, and the first test that matches sets the format.
    if (upper.contains(QLatin1String(".BMP"))) format = "BMP";
    else if (upper.contains(QLatin1String(".JPG")) || upper.contains(QLatin1String(".JPEG"))) format = "JPEG";
    else if (upper.contains(QLatin1String(".PNG"))) format = "PNG";
    else return {};  // metafiles and anything else are not drawn
    const QString folder = QFileInfo(QString(documentFile).replace(QLatin1Char('\\'), QLatin1Char('/'))).absolutePath();
    const QString file = WatermarkFileInFolder(folder, name);
    if (file.isEmpty()) return {};
    // A file that cannot be read gives a null image, which the caller skips.
    return QImage(file, format);
}

}  // namespace

std::vector<TWatermarkItem> WatermarkItems(const TWPDocument& doc, const WatermarkOptions& options,
                                           const QRectF& pageRect, int dpi, TWPPaintTarget target, int pageNumber) {
    std::vector<TWatermarkItem> items;
    const int left = static_cast<int>(std::lround(pageRect.left()));
    const int top = static_cast<int>(std::lround(pageRect.top()));
    const int right = static_cast<int>(std::lround(pageRect.right()));
    const int bottom = static_cast<int>(std::lround(pageRect.bottom()));
    auto dev = [dpi](double cm) { return WatermarkCmToDevice(cm, dpi); };
    // QRect built from two points includes both corners, hence the minus one: from (0, 0) to (100,
    // 50) gives a width of 100 and a height of 50.
    auto rectFromTo = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)); };

    // 1. Background picture.
    const QString hg = GetDocumentVariable(doc, QStringLiteral("HG"));
    if (!hg.isEmpty()) {
        // Fields are name, x, y, width and height, the numbers in hundredths of a centimetre:
        // "logo.png;100;200;500;300" puts a picture of 5 by 3 cm at 1 cm from the left and 2 cm
        // from the top. Missing numbers count as 0.
        const QStringList p = hg.split(QLatin1Char(';'));
        const QImage picture = WatermarkPicture(options.documentFile, p.value(0));
        if (!picture.isNull()) {
            const int x = dev(WatermarkInt(p.value(1)) / 100.0), y = dev(WatermarkInt(p.value(2)) / 100.0);
            const int w = dev(WatermarkInt(p.value(3)) / 100.0), h = dev(WatermarkInt(p.value(4)) / 100.0);
            TWatermarkItem item;
            item.kind = TWatermarkItem::Picture;
            item.rect = rectFromTo(left + x, top + y, left + x + w, top + y + h);
            item.picture = picture;
            items.push_back(item);
        }
    }

    // 2. Page frame.
    const QString rm = GetDocumentVariable(doc, QStringLiteral("RM"));
    int frame[4] = {0, 0, 0, 0};
    bool hasFrame = false;
    if (!rm.isEmpty()) {
        // One distance for all four sides, in hundredths of a centimetre: "150" means 1.5 cm. Any
        // text in RM takes precedence over RM4.
        const int d = dev(WatermarkInt(rm.split(QLatin1Char(';')).value(0)) / 100.0);
        frame[0] = frame[1] = frame[2] = frame[3] = d;
        hasFrame = true;
    } else {
        const QStringList p = GetDocumentVariable(doc, QStringLiteral("RM4")).split(QLatin1Char(';'));
        // The four distances are left, top, right and bottom. Fewer than four fields, or one that
        // is not above 0, means no frame at all.
        if (p.size() >= 4) {
            hasFrame = true;
            for (int i = 0; i < 4; ++i) {
                const int v = WatermarkInt(p.value(i));
                hasFrame = hasFrame && v > 0;
                frame[i] = dev(v / 100.0);
            }
        }
    }
    if (hasFrame) {
        TWatermarkItem item;
        item.kind = TWatermarkItem::Rect;
        // Whole-number division: 300 dpi gives 5 and 96 dpi gives 1. Below 60 dpi the width is 0,
        // which Qt draws as a line one pixel wide.
        item.penWidth = dpi / 60;
        item.rect = rectFromTo(left + frame[0], top + frame[1], right - frame[2], bottom - frame[3]);
        items.push_back(item);
    }

    // 3. Fold and punch marks.
    const QString flzmk = GetDocumentVariable(doc, QStringLiteral("FLZMK"));
    if (!flzmk.isEmpty()) {
        const QStringList p = flzmk.split(QLatin1Char(';'));
        // Heights from the top edge in centimetres. Any text in the variable switches on all three
        // marks; a field that is not a number takes its default, and the third mark has a fixed
        // height.
        const double a = WatermarkDecimal(p.value(0), 10.5), b = WatermarkDecimal(p.value(1), 21);
        for (const auto& [x1, x2, y] : {std::tuple{1.0, 1.3, a}, std::tuple{1.0, 1.3, b}, std::tuple{0.8, 1.1, 14.85}}) {
            TWatermarkItem item;
            item.kind = TWatermarkItem::Line;
            item.from = QPoint(left + dev(x1), top + dev(y));
            item.to = QPoint(left + dev(x2), top + dev(y));
            items.push_back(item);
        }
    }

    // 4. On the screen only.
    if (target != TWPPaintTarget::Screen) return items;
    const QString adf = GetDocumentVariable(doc, QStringLiteral("ADF"));
    if (!adf.isEmpty() && pageNumber == 1) {
        const QStringList p = adf.split(QLatin1Char(';'));
        const double x = WatermarkDecimal(p.value(0), 2), y = WatermarkDecimal(p.value(1), 4.5);
        TWatermarkItem item;
        item.kind = TWatermarkItem::Rect;
        item.color = Qt::yellow;
        // The box measures 8.5 by 4.5 cm; with the defaults it runs from 2 to 10.5 cm across and
        // from 4.5 to 9 cm down.
        item.rect = rectFromTo(left + dev(x), top + dev(y), left + dev(x + 8.5), top + dev(y + 4.5));
        items.push_back(item);
    }
    // The returned pointer goes into the vector and is valid only until the next item is added, so
    // it has to be used at once.
    auto text = [&](double xCm, double yCm, bool fromBottom, const QString& t, double heightCm, const QColor& color) {
        TWatermarkItem item;
        item.kind = TWatermarkItem::Text;
        // Only the corner matters here; the size stays 0 because the text is measured when it is
        // painted. With fromBottom, yCm is the distance of the text's upper edge from the bottom
        // of the page.
        item.rect = QRect(left + dev(xCm), fromBottom ? bottom - dev(yCm) : top + dev(yCm), 0, 0);
        item.text = t;
        item.fontHeight = dev(heightCm);
        item.color = color;
        items.push_back(item);
        return &items.back();
    };
    const QString note = GetDocumentVariable(doc, QStringLiteral("Vorschrift"));
    if (!note.isEmpty()) text(0.2, 0.5, true, note, 0.3, Qt::darkGreen);
    // documentEmpty comes from the caller's options; the document itself is not examined here.
    if (options.editor == WatermarkOptions::Editor::Letter && options.documentEmpty) {
        text(1.5, 0.2, false, QStringLiteral("Briefe und Drucksachen"), 0.6, Qt::red);
        struct Line {
            double x, y;
            const char16_t* text;
        };
        static const Line kHelp[] = {
            {1.5, 1.2, u"Hier können Sie Elternbriefe, Schülerberichte oder sonstige Drucksachen für alle im Hauptfenster"},
            {1.5, 1.7, u"ausgewählten Schüler erstellen."},
            {1.5, 3, u"Klicken Sie auf \"Datei>Neu\", um ein Formular auszuwählen oder schreiben Sie einen neuen Text."},
            {2, 4.2, u"- Über \"Einfügen>Datenfeld\" können Sie an der Cursorposition Datenfelder einfügen."},
            {2, 4.7, u"- Über die Pfeil-Tasten gelangen Sie zum nächsten Schüler."},
            {2, 5.2, u"- Über die F11-Taste können Sie Textbausteine einfügen."},
            {2, 5.7, u"- Über \"Datei>Dokument in Schülerakte speichern\" können Sie das Dokument archivieren."},
        };
        for (const Line& l : kHelp) text(l.x, l.y, false, QString::fromUtf16(l.text), 0.4, Qt::red);
    }
    if (options.editor == WatermarkOptions::Editor::Form) {
        const WatermarkPrintArea& m = options.printArea;
        // The page format holds the footer margin in twips; dividing brings it to centimetres like
        // the print area.
        const double footerCm = doc.pageFormat.marg_footer / 566.929;
        // The print area is shown only when its bottom margin reaches the footer margin to within
        // 0.1 cm. For a footer of 850 twips, about 1.499 cm, a bottom margin of 1.4 cm shows it
        // and 1.3 cm does not.
        if (m.bottom + 0.1 >= footerCm) {
            TWatermarkItem item;
            item.kind = TWatermarkItem::Rect;
            item.color = Qt::gray;
            item.penStyle = Qt::DotLine;
            // The margins belong to the upright sheet. In landscape they move round by one side:
            // top becomes left, right becomes top, bottom becomes right and left becomes bottom.
            if (!doc.pageFormat.landscape)
                item.rect = rectFromTo(left + dev(m.left), top + dev(m.top), right - dev(m.right), bottom - dev(m.bottom));
            else
                item.rect = rectFromTo(left + dev(m.top), top + dev(m.right), right - dev(m.bottom), bottom - dev(m.left));
            items.push_back(item);
            TWatermarkItem* name = text(0, 0, false, QStringLiteral("Druckbereich: ") + m.printerName, 0.2, Qt::red);
            // The pointer is still valid, since nothing was added after the call that returned it.
            name->background = Qt::yellow;
        }
    }
    return items;
}

void PaintWatermarkItems(QPainter& painter, const std::vector<TWatermarkItem>& items) {
    // Pen, brush and font are changed below; restore() gives the caller its own settings back.
    painter.save();
    for (const TWatermarkItem& item : items) {
        switch (item.kind) {
            // The picture is scaled to the rectangle, so its proportions follow the width and
            // height in HG, not those of the image.
            case TWatermarkItem::Picture: painter.drawImage(item.rect, item.picture); break;
            case TWatermarkItem::Rect:
                // Without this a brush left in the painter would fill the frame and cover what was
                // drawn before.
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(item.color, item.penWidth, item.penStyle));
                painter.drawRect(item.rect);
                break;
            case TWatermarkItem::Line:
                painter.setPen(QPen(item.color, item.penWidth, item.penStyle));
                painter.drawLine(item.from, item.to);
                break;
            case TWatermarkItem::Text: {
                QFont font(QStringLiteral("Arial"));
                // Qt accepts only pixel sizes above 0, and a small height at low resolution can
                // round down to 0.
                font.setPixelSize(std::max(1, item.fontHeight));
                painter.setFont(font);
                const QFontMetrics metrics(font);
                const QRect box(item.rect.topLeft(), QSize(metrics.horizontalAdvance(item.text) + 1, metrics.height()));
                // The background must come before the text, or it would cover it.
                if (item.background.isValid()) painter.fillRect(box, item.background);
                painter.setPen(item.color);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, item.text);
                break;
            }
        }
    }
    painter.restore();
}

// The callbacks refer to doc and do not copy it, so doc must outlive them. The options are copied,
// so later changes to them, such as documentEmpty, need new callbacks.
TWPLayoutCallbacks LetterLayoutCallbacks(const TWPDocument& doc, const WatermarkOptions& options) {
    TWPLayoutCallbacks callbacks;
    callbacks.textObjectText = [&doc, file = options.documentFile](const TWPTextObject& object, int, int pageCount,
                                                                   QString& text) {
        TextObjectContext context;
        context.documentFile = file;
        context.pageCount = pageCount;
        // Words are runs of characters between white space; empty pieces are skipped, so " a  b "
        // counts as 2.
        context.wordCount = static_cast<int>(
            WPPlainText(doc).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
        return TextObjectDisplayText(object, context, text);
    };
    callbacks.paintPage = [&doc, options](QPainter& painter, const QRectF& pageRect, int resolution,
                                          TWPPaintTarget target, int pageNumber) {
        // The items are built anew for each page drawn, so a changed document variable shows at
        // the next drawing.
        PaintWatermarkItems(painter, WatermarkItems(doc, options, pageRect, resolution, target, pageNumber));
    };
    return callbacks;
}

}  // namespace kx
