/*
 * Replaces document font names by installed ones and lays out text in millimetres. Measuring and
 * drawing both start from ResolveFont, whose sizes are in layout units, so dividing a metric by
 * kUnitsPerMm gives millimetres. LayoutText maps the characters, splits and wraps the paragraphs,
 * then places one baseline per line.
 */
#include "platform/reports/font_map.h"

#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

namespace kx::reports {

namespace {

bool IsSymbolFont(const QString& name) { return name.compare(QLatin1String("Wingdings"), Qt::CaseInsensitive) == 0; }

QFontMetricsF Metrics(const PageFont& font) { return QFontMetricsF(ResolveFont(font)); }

// Greedy word wrap of one paragraph into lines no wider than widthMm; a word
// longer than the width stands on a line of its own.
void WrapParagraph(const QString& paragraph, const PageFont& font, double widthMm, QStringList& out) {
    const QStringList words = paragraph.split(QLatin1Char(' '));
    QString line;
    for (const QString& word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // LayoutText has already mapped the text and TextWidthMm maps it again; that changes
        // nothing, since the mapped characters are not among those replaced.
        if (!line.isEmpty() && TextWidthMm(candidate, font) > widthMm) {
            out << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    // Runs for an empty paragraph too, so blank lines keep their height.
    out << line;
}

}  // namespace

QString MapFontName(const QString& name) {
    static const struct {
        const char* from;
        const char* to;
    } kMap[] = {
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Wingdings", "DejaVu Sans"},
    };
    for (const auto& entry : kMap)
        if (name.compare(QLatin1String(entry.from), Qt::CaseInsensitive) == 0) return QString::fromLatin1(entry.to);
    return name;
}

QString MapFontText(const QString& fontName, const QString& text) {
    if (!IsSymbolFont(fontName)) return text;
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() == 253)
            c = QChar(0x2612);
        else if (c.unicode() == 168)
            c = QChar(0x2610);
    }
    return out;
}

QFont ResolveFont(const PageFont& font) {
    QFont f(MapFontName(font.name));
    // A size of 8.25 pt gives 82.5 and rounds to 83 units. The lower bound of 1 is there because
    // Qt wants a pixel size above zero.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.sizePt * 10.0))));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

double TextWidthMm(const QString& text, const PageFont& font) {
    return Metrics(font).horizontalAdvance(MapFontText(font.name, text)) / kUnitsPerMm;
}

double LineHeightMm(const PageFont& font) { return Metrics(font).height() / kUnitsPerMm; }

TextLayoutMm LayoutText(const PagePrimitive& text) {
    TextLayoutMm layout;
    const PageFont& font = text.font;
    const QFontMetricsF metrics = Metrics(font);
    const double ascent = metrics.ascent() / kUnitsPerMm;
    const double lineHeight = metrics.height() / kUnitsPerMm;
    const QString drawn = MapFontText(font.name, text.text);
    // Without a width there is no box: wrapping, the given height and clipping are all ignored.
    const bool inBox = text.width > 0;

    QStringList lines;
    const QStringList paragraphs = drawn.split(QLatin1Char('\n'));
    for (QString paragraph : paragraphs) {
        // A text with CRLF line ends leaves a carriage return on the paragraph after the split,
        // which would otherwise be measured and drawn.
        if (paragraph.endsWith(QLatin1Char('\r'))) paragraph.chop(1);
        if (inBox && text.overflow == TextOverflow::Wrap)
            WrapParagraph(paragraph, font, text.width, lines);
        else
            lines << paragraph;
    }

    double width = text.width;
    if (!inBox) {
        width = 0;
        for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line) / kUnitsPerMm);
    }
    const double height = (inBox && text.height > 0) ? text.height : lineHeight * lines.size();
    double left = 0;
    // The box is shifted against the anchor: 40 mm wide, it starts at -20 when centred and at -40
    // when right-aligned. A centred line of 30 mm then starts at -20 + 5 = -15.
    if (text.anchor == TextAnchor::Centre) left = -width / 2;
    if (text.anchor == TextAnchor::Right) left = -width;
    layout.box = QRectF(left, 0, width, height);
    layout.clip = inBox && text.overflow != TextOverflow::Overflow;

    // The first baseline lies one ascent down, which puts the top of the line at y = 0.
    double y = ascent;
    for (const QString& line : lines) {
        const double lineWidth = metrics.horizontalAdvance(line) / kUnitsPerMm;
        double x = left;
        if (text.anchor == TextAnchor::Centre) x = left + (width - lineWidth) / 2;
        if (text.anchor == TextAnchor::Right) x = left + width - lineWidth;
        layout.lines.push_back({QPointF(x, y), line});
        y += lineHeight;
    }
    return layout;
}

}  // namespace kx::reports
