/*
 * Turns finished pages into plain text, one line per page header and per drawn primitive, so a
 * layout can be read or compared as text. A store dump starts with the document properties and
 * appends the dump of each page in page order; a page dump appends its primitives in the order the
 * page holds them. The small helpers below format numbers, strings, fonts, pens and brushes the
 * same way for all primitive kinds. Nothing is kept between calls and the store is only read.
 */
#include "platform/reports/page_dump.h"

#include "platform/reports/font_map.h"

namespace kx::reports {

namespace {

// Fixed at two decimals with a point whatever the user's locale, so 10 gives "10.00" and the text
// doesn't vary between machines.
QString Mm(double v) { return QString::number(v, 'f', 2); }
QString At(double x, double y) { return Mm(x) + QLatin1Char(',') + Mm(y); }
// The backslash must be doubled first; done later, it would double the backslashes that the other
// replacements insert. Line breaks are escaped so that a multi-line text stays on one line of the
// dump: A"B becomes "A\"B".
QString Quoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    t.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// Shows the requested font name and the one MapFontName gives for it, so a substitution is
// visible. Size has up to four significant digits (10.5 stays "10.5", 12 stays "12"); styles and
// colour appear only when they differ from plain black.
QString FontText(const PageFont& font) {
    QString s = QStringLiteral("font=%1->%2 %3pt").arg(Quoted(font.name), Quoted(MapFontName(font.name)),
                                                       QString::number(font.sizePt, 'g', 4));
    if (font.bold) s += QLatin1String(" bold");
    if (font.italic) s += QLatin1String(" italic");
    if (font.underline) s += QLatin1String(" underline");
    if (font.color != Qt::black) s += QLatin1Char(' ') + font.color.name();
    return s;
}

QString PenText(const PagePen& pen) {
    // Indexed by the numeric value of the pen style, so the order must follow the enum and a new
    // style needs an entry here.
    static const char* kStyles[] = {"solid", "dot", "dash", "none"};
    return QStringLiteral("pen=%1 %2 %3").arg(Mm(pen.widthMm), QLatin1String(kStyles[static_cast<int>(pen.style)]),
                                             pen.color.name());
}

QString BrushText(const PageBrush& brush) {
    return brush.filled ? QStringLiteral("brush=") + brush.color.name() : QStringLiteral("brush=none");
}

QString Box(const PagePrimitive& p) { return QStringLiteral("box %1 %2x%3").arg(At(p.x, p.y), Mm(p.width), Mm(p.height)); }

QString PrimitiveLine(const PagePrimitive& p) {
    // Same rule as for the pen styles: one entry per PrimitiveKind, in enum order.
    static const char* kKinds[] = {"text", "line", "rect", "roundrect", "ellipse", "image", "checkbox", "barcode"};
    QString s = QLatin1String(kKinds[static_cast<int>(p.kind)]);
    s += QLatin1Char(' ') + (p.objectName.isEmpty() ? QStringLiteral("-") : p.objectName);
    if (!p.tag.isEmpty()) s += QStringLiteral(" tag=") + p.tag;
    s += QLatin1Char(' ');
    switch (p.kind) {
    case PrimitiveKind::Text: {
        static const char* kAnchors[] = {"left", "centre", "right"};
        s += QStringLiteral("at ") + At(p.x, p.y) + QStringLiteral(" anchor=") +
             QLatin1String(kAnchors[static_cast<int>(p.anchor)]);
        if (p.rotated) s += QLatin1String(" rotated");
        // Without a positive width the text has only its anchor point, so box and overflow mode
        // are left out.
        if (p.width > 0) {
            static const char* kOverflow[] = {"overflow", "clip", "wrap"};
            s += QStringLiteral(" box=%1x%2 %3")
                     .arg(Mm(p.width), Mm(p.height), QLatin1String(kOverflow[static_cast<int>(p.overflow)]));
        }
        // The text goes through MapFontText with its font name, so the dump shows the mapped
        // characters, not the stored ones.
        s += QLatin1Char(' ') + FontText(p.font) + QLatin1Char(' ') + Quoted(MapFontText(p.font.name, p.text));
        break;
    }
    case PrimitiveKind::Line:
        s += QStringLiteral("at %1 to %2 %3").arg(At(p.x, p.y), At(p.x2, p.y2), PenText(p.pen));
        break;
    case PrimitiveKind::Rectangle:
    case PrimitiveKind::Ellipse:
        s += Box(p) + QLatin1Char(' ') + PenText(p.pen) + QLatin1Char(' ') + BrushText(p.brush);
        break;
    case PrimitiveKind::RoundedRectangle:
        s += Box(p) + QStringLiteral(" corner=") + Mm(p.cornerMm) + QLatin1Char(' ') + PenText(p.pen) +
             QLatin1Char(' ') + BrushText(p.brush);
        break;
    case PrimitiveKind::Image:
        // The image's own width and height, not its content: two different pictures of equal size
        // give the same line.
        s += Box(p) + QStringLiteral(" image=%1x%2").arg(p.image.width()).arg(p.image.height());
        break;
    case PrimitiveKind::CheckBox:
        s += Box(p) + (p.checked ? QStringLiteral(" checked ") : QStringLiteral(" unchecked ")) + PenText(p.pen);
        break;
    case PrimitiveKind::Barcode:
        s += Box(p) + QStringLiteral(" code128 ") + Quoted(p.text);
        if (p.showBarcodeText) s += QLatin1Char(' ') + FontText(p.font);
        break;
    }
    return s;
}

}  // namespace

QString DumpPage(const Page& page, int pageNumber) {
    const QSizeF mm = page.SizeMm();
    QString out = QStringLiteral("page %1 %2 %3 %4x%5\n")
                      .arg(pageNumber)
                      .arg(PaperSizeName(page.Size()),
                           page.Orientation() == PageOrientation::Landscape ? QStringLiteral("landscape")
                                                                            : QStringLiteral("portrait"),
                           Mm(mm.width()), Mm(mm.height()));
    for (const PagePrimitive& p : page.Primitives()) out += PrimitiveLine(p) + QLatin1Char('\n');
    return out;
}

QString DumpStore(const PageStore& store) {
    const DocumentInfo& info = store.Info();
    QString out = QStringLiteral("document title=%1 author=%2 subject=%3 creator=%4\n")
                      .arg(Quoted(info.title), Quoted(info.author), Quoted(info.subject), Quoted(info.creator));
    // Pages are indexed from 0 but numbered from 1; a store without pages gives the document line
    // alone.
    for (int i = 0; i < store.PageCount(); ++i) out += DumpPage(store.PageAt(i), i + 1);
    return out;
}

}  // namespace kx::reports
