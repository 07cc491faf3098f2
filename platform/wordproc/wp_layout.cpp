/*
 * Breaks a document into pages of positioned items, measured in twips, and sends those pages to a
 * painter, a PDF or the print service. TWPLayout::Run flattens the body into units, has Builder
 * turn them into blocks of lines, and places these page by page through Builder::Emit; headers and
 * footers follow once the pages are counted. The constructor does the whole layout, and PaintPage,
 * WPWritePdf and WPPrintTo just read the finished items. Builder carries the current page, the
 * page count and the list counters through one pass, so units have to be laid out in document
 * order.
 */
#include "platform/wordproc/wp_layout.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/reports/printer_service.h"

namespace kx {

namespace {

// Attribute numbers the layout reads (the table of the attribute lists).
enum : int {
    kAtCharStyleMask = 6, kAtCharStyleOn = 7, kAtIndentRight = 18, kAtIndentFirst = 19, kAtSpaceBefore = 20,
    kAtSpaceAfter = 21, kAtLineHeight = 22, kAtAlignment = 29, kAtNumberLevel = 32, kAtNumberMode = 33,
    // The names ending in L are the first of four consecutive numbers. For borders the order is
    // left, top, right, bottom, so 61 is the type of the top border; for the cell spacing it is
    // left, right, top, bottom.
    kAtNumberStartAt = 37, kAtBGColor = 50, kAtShadingValue = 52, kAtBorderTypeL = 60, kAtBorderWidthL = 66,
    kAtBorderColorL = 72, kAtBorderType = 87, kAtBorderWidth = 88, kAtBorderColor = 89, kAtPaddingAll = 91,
    kAtParKeep = 93, kAtParKeepN = 94, kAtBoxHeight = 105, kAtBoxMinHeight = 107, kAtCellSpaceL = 170,
    kAtColWidthPc = 175, kAtColWidth = 176,
};
// About 56.69, so a width of 11906 twips is 210 mm.
constexpr double kTwipsPerMm = 1440.0 / 25.4;
// The fewest lines of a divided paragraph that Run tries to leave at the foot of a page and to
// carry over to the next.
constexpr int kOrphanLines = 2;

// Red is the lowest byte and blue the third: 0x00FF0000 is pure blue.
QColor ColorOf(uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// One line of laid-out text (or a table row): items relative to the block's
// left edge and the line's top.
struct LayLine {
    double height = 0;
    std::vector<TWPLayoutItem> items;
    std::vector<TWPLayoutItem> pageItems;  // pictures placed on the page (absolute)
};

// What Run places on a page. A paragraph has a line for each line of its text and can be divided
// between them; a table row is a single line and therefore stays whole.
struct LayBlock {
    std::vector<LayLine> lines;
    double spaceBefore = 0, spaceAfter = 0;
    bool keep = false, keepNext = false;
    bool titleRow = false;  // a table's title row
    QColor fill;
    double boxWidth = 0;  // of the fill and the borders
    // The order is fixed: Borders fills the sides by attribute offset and Emit pairs them with its
    // edges by the same index.
    struct Side { double width = 0; QColor color; } sides[4];  // left, top, right, bottom
    double Height() const {
        double h = spaceBefore + spaceAfter;
        for (const LayLine& l : lines) h += l.height;
        return h;
    }
    bool HasSides() const { return sides[0].width > 0 || sides[1].width > 0 || sides[2].width > 0 || sides[3].width > 0; }
};

// A unit of the body: a paragraph with text or a table.
struct Unit {
    // Not owned: it points into the document, which must not change while the layout runs.
    const TWPParagraph* par = nullptr;
};

// Lists the paragraphs in document order. Tables, rows and cells are taken as one unit without
// going into them, as TableRows walks their content itself. A paragraph with both text and
// children gives its own unit first, then those of its children; a pure container gives none.
void Flatten(const std::vector<std::unique_ptr<TWPParagraph>>& list, std::vector<Unit>& out) {
    for (const auto& p : list) {
        if (p->type == WPPAR_Table || p->type == WPPAR_Row || p->cell != TWPCellKind::None) {
            out.push_back({p.get()});
            continue;
        }
        if (!p->chars.empty() || p->children.empty()) out.push_back({p.get()});
        Flatten(p->children, out);
    }
}

// Takes the largest value that still fits, again and again: 14 gives "x", then "iv". The table
// must stay in falling order, with pairs such as 900 ahead of 500. Zero and negative numbers give
// an empty text.
QString RomanOf(int n) {
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
    QString out;
    for (const auto& [value, text] : table)
        while (n >= value) {
            out += QLatin1String(text);
            n -= value;
        }
    return out;
}

// Counts a to z, then aa, ab and so on, a scheme without a zero digit, which is why n is lowered
// before each division. 27 becomes 26, giving "a" and leaving 1, which becomes 0 and gives another
// "a": "aa".
QString LetterOf(int n) {
    QString out;
    while (n > 0) {
        --n;
        out.prepend(QChar(u'a' + n % 26));
        n /= 26;
    }
    return out;
}

class Builder {
public:
    Builder(const TWPDocument& doc, TWPLayoutCallbacks& callbacks) : doc_(doc), cb_(callbacks) {}

    // Run sets page with each new page and pageCount for each pass; text objects read both. In the
    // first pass the count is 0 while the body is laid out.
    int page = 1, pageCount = 0;
    bool usesPageCount = false;

    // The attribute of a paragraph: its own list, then its style and the
    // style's bases.
    bool ParAttr(const TWPParagraph& p, int number, int& value) const {
        if (p.attrs.Get(number, value)) return true;
        int style = p.style;
        // At most 32 styles are followed, so a chain of bases that returns to itself comes to an
        // end.
        for (int guard = 0; style >= 0 && static_cast<size_t>(style) < doc_.parStyles.size() && guard < 32; ++guard) {
            const TWPParStyle& s = doc_.parStyles[static_cast<size_t>(style)];
            if (s.attrs.Get(number, value)) return true;
            style = s.base;
        }
        return false;
    }
    int ParInt(const TWPParagraph& p, int number, int fallback = 0) const {
        int v = fallback;
        return ParAttr(p, number, v) ? v : fallback;
    }

    // Merges the attribute lists as WPResolveCharStyle does, but also looks at the base style of
    // each character set, directly after that set. Hidden and upper case are handed back as flags,
    // since the caller has to act on the text for them; both pointers may be null.
    QTextCharFormat CharFormat(const TWPParagraph& p, int charSet, bool* hidden, bool* upper) const {
        std::vector<const TWPAttrList*> lists;  // highest priority first
        auto addSet = [&](int index) {
            if (index < 0 || static_cast<size_t>(index) >= doc_.charSets.size()) return;
            const TWPCharSet& set = doc_.charSets[static_cast<size_t>(index)];
            lists.push_back(&set.attrs);
            if (set.baseStyle >= 0 && static_cast<size_t>(set.baseStyle) < doc_.parStyles.size())
                lists.push_back(&doc_.parStyles[static_cast<size_t>(set.baseStyle)].attrs);
        };
        addSet(charSet);
        addSet(p.charSet);
        for (int style = p.style, guard = 0;
             style >= 0 && static_cast<size_t>(style) < doc_.parStyles.size() && guard < 32; ++guard) {
            lists.push_back(&doc_.parStyles[static_cast<size_t>(style)].attrs);
            style = doc_.parStyles[static_cast<size_t>(style)].base;
        }
        lists.push_back(&doc_.defaultFont);
        auto get = [&](int number, int& value) {
            for (const TWPAttrList* l : lists)
                if (l->Get(number, value)) return true;
            return false;
        };
        QString family = QStringLiteral("Arial");
        int v = 0;
        if (get(WPAT_CharFont, v) && !doc_.tables.FontName(v).isEmpty()) family = doc_.tables.FontName(v);
        double points = 11;
        if (get(WPAT_CharFontSize, v) && v > 0) points = v / 100.0;
        uint32_t styles = 0;
        // From the lowest priority up, each list changes just the bits in its mask. With inherited
        // bits 0x5, bold and underline, a list with mask 0x1 and value 0 leaves 0x4: bold is
        // switched off and the underline stays.
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
            int on = 0, mask = 0;
            const bool hasOn = (*it)->Get(kAtCharStyleOn, on);
            if (!(*it)->Get(kAtCharStyleMask, mask)) mask = hasOn ? 0xFFFF : 0;
            styles = (styles & ~static_cast<uint32_t>(mask)) | (static_cast<uint32_t>(on) & static_cast<uint32_t>(mask));
        }
        QFont font(family);
        // One pixel of the font stands for one twip, so 11 points become 220 and the measures of
        // QTextLayout come out in twips without conversion. setPixelSize needs a value above zero.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 20))));
        font.setBold(styles & 0x1);
        font.setItalic(styles & 0x2);
        font.setUnderline(styles & 0x4);
        font.setStrikeOut(styles & 0x8);
        // Hinting would fit glyph widths to a pixel grid; without it the line breaks hold at
        // whatever scale the page is painted.
        font.setHintingPreference(QFont::PreferNoHinting);
        if (styles & 0x100) font.setCapitalization(QFont::SmallCaps);
        QTextCharFormat f;
        f.setFont(font);
        f.setForeground(get(WPAT_CharColor, v) ? ColorOf(doc_.tables.ColorValue(v)) : QColor(Qt::black));
        if (hidden) *hidden = styles & 0x40;
        if (upper) *upper = styles & 0x80;
        return f;
    }

    // Builds the label in front of a numbered paragraph and moves that list's counter on, so a
    // second call for the same paragraph gives the next number. No style, an unknown one or an id
    // of 0 gives an empty label and leaves the counters alone.
    QString NumberLabel(const TWPParagraph& p) {
        int id = 0;
        if (!ParAttr(p, WPAT_NumberStyle, id) || id <= 0) return {};
        const TWPNumberStyle* style = doc_.NumberStyleById(id);
        if (!style) return {};
        const int level = ParInt(p, kAtNumberLevel, style->level);
        int mode = 0, start = 1, v = 0;
        style->attrs.Get(kAtNumberMode, mode);
        style->attrs.Get(kAtNumberStartAt, start);
        const QString before = style->attrs.Get(WPAT_NumberTEXTB, v) ? doc_.tables.StringValue(v) : QString();
        const QString after = style->attrs.Get(WPAT_NumberTEXTA, v) ? doc_.tables.StringValue(v) : QString();
        const QString bullet = style->attrs.Get(WPAT_NumberTEXT, v) ? doc_.tables.StringValue(v) : QString();
        // Packs list and level into one number: list 3 at level 2 is 50. This keeps lists apart as
        // long as levels lie between 0 and 15.
        const int key = id * 16 + level;
        // A deeper level restarts when a higher one counts on.
        for (auto it = counters_.begin(); it != counters_.end();)
            it = (it->first / 16 == id && it->first % 16 > level) ? counters_.erase(it) : std::next(it);
        // The first paragraph at a level takes the start value, or 1 if that is not positive, and
        // later ones count on from there: with a start of 5 they run 5, 6, 7.
        const int n = counters_.count(key) ? ++counters_[key] : (counters_[key] = start > 0 ? start : 1);
        QString label;
        switch (mode) {
            case 1: label = bullet.isEmpty() ? QStringLiteral("\u2022") : bullet; break;
            case 2: label = QStringLiteral("\u25CB"); break;
            case 3: label = QString::number(n); break;
            case 4: label = RomanOf(n).toUpper(); break;
            case 5: label = RomanOf(n); break;
            case 6: label = LetterOf(n).toUpper(); break;
            case 7: label = LetterOf(n); break;
            default: label = bullet; break;
        }
        // Nothing to show means no tab either, so the text is not pushed to a tab stop.
        if (label.isEmpty() && before.isEmpty() && after.isEmpty()) return {};
        // The tab makes the text begin at the next tab stop, for example "(" + "1" + ")" and then
        // the tab.
        return before + label + after + QLatin1Char('\t');
    }

    // The text a text object shows.
    QString ObjectText(const TWPTextObject& o) {
        const QString name = o.name.trimmed().toUpper();
        if (name == QLatin1String("PAGE")) return QString::number(page);
        if (name == QLatin1String("NUMPAGES")) {
            // Tells Run that this text depends on the page count, which asks for a second pass
            // with the real number.
            usesPageCount = true;
            return QString::number(pageCount);
        }
        QString text;
        if (!cb_.textObjectText) return {};
        // The callback is told the page count, so its text may depend on it.
        usesPageCount = true;
        if (cb_.textObjectText(o, page, pageCount, text)) return text;
        return {};
    }

    // Gives a null image when there is no payload or it cannot be decoded, and the caller then
    // shows nothing. With no type given, QImage works out the format from the data.
    static QImage PictureOf(const TWPTextObject& o) {
        if (!o.hasPayload || o.payload.picture.isEmpty()) return {};
        return QImage::fromData(o.payload.picture, o.payload.pictureType.isEmpty() ? nullptr
                                                                                   : o.payload.pictureType.constData());
    }

    // The lines of a paragraph's own text in the given width.
    LayBlock LayoutParagraph(const TWPParagraph& p, double width, const TWPPageFormat& format) {
        LayBlock block;
        block.spaceBefore = ParInt(p, kAtSpaceBefore);
        block.spaceAfter = ParInt(p, kAtSpaceAfter);
        block.keep = ParInt(p, kAtParKeep) != 0;
        block.keepNext = ParInt(p, kAtParKeepN) != 0;
        int v = 0;
        if (ParAttr(p, kAtBGColor, v)) block.fill = ColorOf(doc_.tables.ColorValue(v));
        else if (ParAttr(p, kAtShadingValue, v) && v > 0)
            block.fill = QColor::fromRgbF(1 - std::min(v, 100) / 100.0, 1 - std::min(v, 100) / 100.0,
                                          1 - std::min(v, 100) / 100.0);
        Borders(p, block);
        block.boxWidth = width;

        QString text;
        QList<QTextLayout::FormatRange> ranges;
        std::vector<LayLine> pictureLines;
        std::vector<TWPLayoutItem> pagePictures;
        // Extends the last range when the format is unchanged, so neighbouring characters end up
        // in one item. The ranges follow each other without gaps and cover the text, counted in
        // UTF-16 units of the string rather than in document characters.
        auto append = [&](const QString& piece, const QTextCharFormat& f) {
            if (piece.isEmpty()) return;
            if (!ranges.isEmpty() && ranges.back().format == f &&
                ranges.back().start + ranges.back().length == text.size()) {
                ranges.back().length += static_cast<int>(piece.size());
            } else {
                ranges.append({static_cast<int>(text.size()), static_cast<int>(piece.size()), f});
            }
            text += piece;
        };
        const QString label = NumberLabel(p);
        // The label looks like the first character of the paragraph, or like the paragraph's own
        // set if it has no characters.
        if (!label.isEmpty()) append(label, CharFormat(p, p.chars.empty() ? p.charSet : p.chars[0].charSet, nullptr, nullptr));

        for (size_t i = 0; i < p.chars.size(); ++i) {
            const TWPChar& c = p.chars[i];
            bool hidden = false, upper = false;
            const QTextCharFormat f = CharFormat(p, c.charSet, &hidden, &upper);
            if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size()) {
                const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
                if (o.type == WPOBJ_MergeField && o.Opening()) {
                    QString value;
                    // A value from the callback replaces the field's text and takes the format of
                    // the opening mark. Without a callback, or when it returns false, the loop
                    // simply goes on and the text between the marks is shown.
                    if (cb_.mergeFieldValue && cb_.mergeFieldValue(o.name, value)) {
                        append(value, f);
                        // Skip the field's own text up to its closer.
                        size_t j = i + 1;
                        for (; j < p.chars.size(); ++j) {
                            const TWPChar& e = p.chars[j];
                            if (e.object < 0 || static_cast<size_t>(e.object) >= p.objects.size()) continue;
                            const TWPTextObject& closer = p.objects[static_cast<size_t>(e.object)];
                            if (closer.Closing() && closer.type == WPOBJ_MergeField && closer.pairNumber == o.pairNumber)
                                break;
                        }
                        // Lands on the closing mark, which the loop's own step then passes. If
                        // there is no closer, j is the number of characters and the rest of the
                        // paragraph is left out.
                        i = j;
                    }
                } else if (o.type == WPOBJ_TextObject) {
                    append(ObjectText(o), f);
                } else if (o.type == WPOBJ_Image) {
                    const QImage image = PictureOf(o);
                    if (!image.isNull()) {
                        TWPLayoutItem item;
                        item.kind = TWPLayoutItem::Image;
                        item.image = image;
                        // Without a size of its own the picture is taken at 96 pixels to the inch,
                        // 15 twips each: 200 pixels are 3000 twips wide.
                        const double w = o.width > 0 ? o.width : image.width() * 15.0;
                        const double h = o.height > 0 ? o.height : image.height() * 15.0;
                        if (o.wrap != 0) {  // placed on the page
                            // relx and rely are used as page coordinates; such pictures go into
                            // pageItems, which Emit does not move.
                            item.rect = QRectF(o.relx, o.rely, w, h);
                            pagePictures.push_back(item);
                        } else {
                            item.rect = QRectF(0, 0, std::min(w, width), h);
                            LayLine line;
                            line.height = h;
                            line.items.push_back(item);
                            pictureLines.push_back(std::move(line));
                        }
                    }
                }
                continue;
            }
            if (hidden) continue;
            QString piece;
            // A line separator makes QTextLayout start a new line within the same paragraph.
            if (c.code == 10 || c.code == 13) piece = QChar(QChar::LineSeparator);
            else if (c.code >= 0x10000) piece = QString::fromUcs4(&c.code, 1);
            else piece = QChar(static_cast<char16_t>(c.code));
            // Upper case can be longer than the original, "ß" becomes "SS", so the case is changed
            // before append measures the piece.
            append(upper ? piece.toUpper() : piece, f);
        }

        const double left = ParInt(p, WPAT_IndentLeft), right = ParInt(p, kAtIndentRight),
                     first = ParInt(p, kAtIndentFirst);
        // Indents that leave hardly any room still get 200 twips, so that the text can be broken
        // at all.
        const double textWidth = std::max(200.0, width - left - right);
        for (LayLine& l : pictureLines) {
            for (TWPLayoutItem& item : l.items) item.rect.translate(left, 0);
            block.lines.push_back(std::move(l));
        }

        QTextLayout layout(text);
        if (ranges.isEmpty()) {
            // An empty paragraph still yields one line from QTextLayout, and the font set here
            // gives that blank line its height.
            ranges.append({0, 0, CharFormat(p, p.charSet, nullptr, nullptr)});
            layout.setFont(ranges.front().format.font());
        } else {
            layout.setFont(ranges.front().format.font());
        }
        layout.setFormats(ranges);
        QTextOption option;
        // Breaks between words where possible, and inside a word that is wider than the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        switch (ParInt(p, kAtAlignment)) {
            case 1: option.setAlignment(Qt::AlignHCenter); break;
            case 2: option.setAlignment(Qt::AlignRight); break;
            case 3: option.setAlignment(Qt::AlignJustify); break;
            default: option.setAlignment(Qt::AlignLeft); break;
        }
        option.setTabStopDistance(format.deftabstop > 0 ? format.deftabstop : 720);
        QList<QTextOption::Tab> tabs;
        for (const TWPTabStop& t : p.attrs.tabs) {
            QTextOption::TabType type = QTextOption::LeftTab;
            if (t.kind == TWPTabKind::Right) type = QTextOption::RightTab;
            else if (t.kind == TWPTabKind::Center) type = QTextOption::CenterTab;
            else if (t.kind == TWPTabKind::Decimal) type = QTextOption::DelimiterTab;
            // Tab stops are stored from the paragraph's outer edge, while the layout's zero lies
            // at the left indent: a stop at 2000 with an indent of 567 is at 1433 here. Decimal
            // tabs align on the comma.
            tabs.append(QTextOption::Tab(t.pos - left, type, type == QTextOption::DelimiterTab ? QChar(u',') : QChar()));
        }
        if (!tabs.isEmpty()) option.setTabs(tabs);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        // The line height is a percentage, 150 for one and a half lines. Less than 50 is treated
        // as 50, so that lines do not collapse onto each other.
        const double lineFactor = std::max(0.5, ParInt(p, kAtLineHeight, 100) / 100.0);
        bool firstLine = true;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            const double indent = firstLine ? first : 0;
            // A negative first indent makes a hanging line: with a text width of 9000 and -360 the
            // first line is 9360 wide. The shift to the left is not made here but added to the
            // items' x below.
            line.setLineWidth(std::max(100.0, textWidth - indent));
            line.setPosition(QPointF(0, 0));
            LayLine out;
            const double natural = line.ascent() + line.descent() + std::max<double>(0, line.leading());
            out.height = natural * lineFactor;
            const int start = line.textStart(), end = start + line.textLength();
            // Only the overlap of range and line is cut up. Where they do not meet, s lies beyond
            // e and the inner loop does not run.
            for (const QTextLayout::FormatRange& r : ranges) {
                const int s = std::max(start, r.start), e = std::min(end, r.start + r.length);
                int pieceStart = s;
                for (int k = s; k <= e; ++k) {
                    // Tabs and line separators end a piece and belong to none, since the gap is
                    // already in the next piece's x: "a", tab, "b" gives two items. The test for
                    // the end must come first, as text[k] may lie past the string there.
                    const bool cut = k == e || text[k] == u'\t' || text[k] == QChar::LineSeparator;
                    if (!cut) continue;
                    if (k > pieceStart) {
                        QString piece = text.mid(pieceStart, k - pieceStart);
                        if (!piece.trimmed().isEmpty() || k == e) {
                            TWPLayoutItem item;
                            item.kind = TWPLayoutItem::Text;
                            item.text = piece;
                            item.font = r.format.font();
                            item.color = r.format.foreground().color();
                            const double x0 = line.cursorToX(pieceStart), x1 = line.cursorToX(k);
                            item.rect = QRectF(left + indent + x0, 0, std::max(0.0, x1 - x0), out.height);
                            item.baseline = line.ascent() + (out.height - natural) / 2 * 0;
                            if (!piece.trimmed().isEmpty()) out.items.push_back(item);
                        }
                    }
                    pieceStart = k + 1;
                }
            }
            block.lines.push_back(std::move(out));
            firstLine = false;
        }
        layout.endLayout();
        if (!pagePictures.empty()) {
            if (block.lines.empty()) block.lines.emplace_back();
            // Tying the placed pictures to the first line puts them on the page where the
            // paragraph begins, even if it runs on to the next.
            block.lines.front().pageItems = std::move(pagePictures);
        }
        return block;
    }

    // The general type, width and colour serve as defaults that the attributes of a side override.
    // With a general type of 1 and a top type of 0 the box has three lines. The type merely
    // decides whether there is a line, drawn 15 twips wide by default and black without a colour.
    void Borders(const TWPParagraph& p, LayBlock& block) const {
        int all = 0, width = 15, color = -1, v = 0;
        ParAttr(p, kAtBorderType, all);
        ParAttr(p, kAtBorderWidth, width);
        ParAttr(p, kAtBorderColor, color);
        for (int side = 0; side < 4; ++side) {
            int type = all;
            ParAttr(p, kAtBorderTypeL + side, type);
            if (type <= 0) continue;
            int w = width;
            ParAttr(p, kAtBorderWidthL + side, w);
            block.sides[side].width = std::max(w, 1);
            int c = color;
            block.sides[side].color =
                ParAttr(p, kAtBorderColorL + side, v) ? ColorOf(doc_.tables.ColorValue(v))
                                                      : (c >= 0 ? ColorOf(doc_.tables.ColorValue(c)) : QColor(Qt::black));
        }
    }

    // The blocks of a sequence of units stacked without page breaks (cells,
    // headers and footers).
    double Stack(const std::vector<Unit>& units, double left, double top, double width, const TWPPageFormat& format,
                 std::vector<TWPLayoutItem>& items) {
        double y = top;
        for (const Unit& u : units) {
            // A cell passed as a unit goes on to LayoutParagraph below. TableRows hands over a
            // cell's own text in this way, and going back into TableRows for it would not lay that
            // text out.
            if (u.par->type == WPPAR_Table || u.par->type == WPPAR_Row) {
                for (LayBlock& row : TableRows(*u.par, width, format)) {
                    Emit(row, 0, row.lines.size(), left, y, items, true, true);
                    y += row.Height();
                }
                continue;
            }
            LayBlock b = LayoutParagraph(*u.par, width, format);
            // The space before is added ahead of Emit and the space after behind it, so fill and
            // borders enclose the lines without the spacing.
            y += b.spaceBefore;
            Emit(b, 0, b.lines.size(), left, y, items, true, true);
            for (const LayLine& l : b.lines) y += l.height;
            y += b.spaceAfter;
        }
        return y - top;
    }

    // Appends lines [from, to) of the block at (left, top) to the items, with
    // the block's fill and borders around them.
    static void Emit(const LayBlock& b, size_t from, size_t to, double left, double top,
                     std::vector<TWPLayoutItem>& items, bool firstPiece, bool lastPiece) {
        double h = 0;
        for (size_t i = from; i < to; ++i) h += b.lines[i].height;
        double width = 0;
        for (const LayLine& l : b.lines)
            for (const TWPLayoutItem& it : l.items) width = std::max(width, it.rect.right());
        (void)firstPiece;
        (void)lastPiece;
        if (b.fill.isValid()) {
            TWPLayoutItem r;
            r.kind = TWPLayoutItem::Rect;
            r.rect = QRectF(left, top, b.boxWidth > 0 ? b.boxWidth : width, h);
            r.fill = b.fill;
            items.push_back(r);
        }
        double y = top;
        for (size_t i = from; i < to; ++i) {
            for (TWPLayoutItem it : b.lines[i].items) {
                it.rect.translate(left, y);
                it.baseline += y;
                items.push_back(std::move(it));
            }
            for (const TWPLayoutItem& it : b.lines[i].pageItems) items.push_back(it);
            y += b.lines[i].height;
        }
        const double w = b.boxWidth > 0 ? b.boxWidth : width;
        // The edges are in the order of LayBlock::sides: left, top, right, bottom.
        const QLineF edges[4] = {{left, top, left, top + h}, {left, top, left + w, top},
                                 {left + w, top, left + w, top + h}, {left, top + h, left + w, top + h}};
        for (int side = 0; side < 4; ++side) {
            if (b.sides[side].width <= 0) continue;
            TWPLayoutItem line;
            line.kind = TWPLayoutItem::Line;
            // A line is stored as a rectangle without width or height, whose top left and bottom
            // right corners are the two ends.
            line.rect = QRectF(edges[side].p1(), edges[side].p2());
            line.penWidth = b.sides[side].width;
            line.color = b.sides[side].color;
            items.push_back(line);
        }
    }

    // True for the lower cells of a vertical merge, which carry the flag in their own attributes.
    static bool Continues(const TWPParagraph& cell) {
        int flags = 0;
        return cell.attrs.Get(WPAT_CELLFlags, flags) && (flags & kWPCellMergedAbove) != 0;
    }

    // True when the row after the given one has a cell at the same place
    // (by the cells' widths) that continues the cell from x of that width.
    static bool ContinuedBelow(const std::vector<std::pair<const TWPParagraph*, bool>>& rows, const TWPParagraph* row,
                               double x, double width) {
        for (size_t r = 0; r + 1 < rows.size(); ++r) {
            if (rows[r].first != row) continue;
            double at = 0;
            for (const auto& c : rows[r + 1].first->children) {
                int w = 0;
                // Places can be compared only by stated widths, so a cell without one ends the
                // search and the line below is kept.
                if (!c->attrs.Get(WPAT_COLWIDTH, w) || w <= 0) return false;
                // A difference under one twip counts as equal, since x is a sum of doubles. With
                // widths of 2000 and 3000 in the next row, a cell at x 2000 and 3000 wide meets
                // the second one.
                if (std::abs(at - x) < 1 && std::abs(w - width) < 1) return Continues(*c);
                at += w;
            }
            return false;
        }
        return false;
    }

    // The rows of a table, each as a block of one line.
    std::vector<LayBlock> TableRows(const TWPParagraph& table, double width, const TWPPageFormat& format) {
        std::vector<std::pair<const TWPParagraph*, bool>> rows;  // row, title
        // The lambda receives itself as an argument in order to recurse. A row is a title if it
        // lies within a header group or if it has cells and they are all header cells.
        auto collect = [&](auto&& self, const TWPParagraph& p, bool title) -> void {
            if (p.type == WPPAR_Row) {
                bool allHeader = !p.children.empty();
                for (const auto& c : p.children) allHeader = allHeader && c->cell == TWPCellKind::HeaderCell;
                rows.push_back({&p, title || allHeader});
                return;
            }
            for (const auto& c : p.children) self(self, *c, title || p.type == WPPAR_Header);
        };
        if (table.type == WPPAR_Row) rows.push_back({&table, false});
        else collect(collect, table, false);

        std::vector<LayBlock> out;
        for (const auto& [row, title] : rows) {
            std::vector<const TWPParagraph*> cells;
            for (const auto& c : row->children) cells.push_back(c.get());
            if (cells.empty()) continue;
            // Column widths.
            std::vector<double> widths(cells.size(), -1);
            double fixed = 0;
            int open = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                int v = 0;
                if (cells[i]->attrs.Get(kAtColWidth, v) && v > 0) widths[i] = v;
                else if (cells[i]->attrs.Get(kAtColWidthPc, v) && v > 0) widths[i] = width * v / 10000.0;
                if (widths[i] >= 0) fixed += widths[i];
                else ++open;
            }
            // The cells without a width share what is left: with 9000 in total, 2250 fixed and two
            // open cells each gets 3375. If the fixed widths use up the table, each open cell
            // still gets 200.
            for (double& w : widths)
                if (w < 0) w = std::max(200.0, (width - fixed) / std::max(open, 1));
            LayBlock block;
            block.titleRow = title;
            LayLine line;
            std::vector<double> heights;
            // Content waits here, cell by cell, until the row's height is known, because a cell's
            // fill and borders need that height and must be painted beneath the content.
            std::vector<std::vector<TWPLayoutItem>> cellItems(cells.size());
            double x = 0, contentHeight = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                const TWPParagraph& cell = *cells[i];
                int pad = 100, v = 0;
                if (ParAttr(cell, kAtPaddingAll, v)) pad = v;
                int padL = pad, padR = pad, padT = 30, padB = 30;
                ParAttr(cell, kAtCellSpaceL, padL);
                ParAttr(cell, kAtCellSpaceL + 1, padR);
                ParAttr(cell, kAtCellSpaceL + 2, padT);
                ParAttr(cell, kAtCellSpaceL + 3, padB);
                std::vector<Unit> units;
                if (!cell.chars.empty() || cell.children.empty()) units.push_back({&cell});
                Flatten(cell.children, units);
                // The cell's own paragraph has cell formatting, not paragraph
                // decoration: lay out its text only.
                const double h =
                    Stack(units, x + padL, padT, std::max(200.0, widths[i] - padL - padR), format, cellItems[i]);
                contentHeight = std::max(contentHeight, h + padT + padB);
                x += widths[i];
            }
            double rowHeight = contentHeight;
            int v = 0;
            // A minimum height can only enlarge the row. An exact height replaces the result, even
            // when the content needs more.
            if (row->attrs.Get(kAtBoxMinHeight, v) && v > 0) rowHeight = std::max(rowHeight, static_cast<double>(v));
            const bool fixedHeight = row->attrs.Get(kAtBoxHeight, v) && v > 0;
            if (fixedHeight) rowHeight = v;
            // Shading and borders of the cells, then their content.
            x = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                const TWPParagraph& cell = *cells[i];
                LayBlock deco;
                // The cell's own colour wins over the row's, and shading of either is looked at
                // only if neither has a colour. v holds whichever value was found.
                if (ParAttr(cell, kAtBGColor, v) || row->attrs.Get(kAtBGColor, v))
                    deco.fill = ColorOf(doc_.tables.ColorValue(v));
                else if ((ParAttr(cell, kAtShadingValue, v) || row->attrs.Get(kAtShadingValue, v)) && v > 0)
                    deco.fill = QColor::fromRgbF(1 - std::min(v, 100) / 100.0, 1 - std::min(v, 100) / 100.0,
                                                 1 - std::min(v, 100) / 100.0);
                Borders(cell, deco);
                // Borders are taken as a whole from the first of cell, row and table that has a
                // line on some side; they are not mixed side by side.
                if (!deco.HasSides()) Borders(*row, deco);
                if (!deco.HasSides()) Borders(table, deco);
                // Cells merged vertically are one box: no line between them.
                if (Continues(cell)) deco.sides[1].width = 0;
                if (ContinuedBelow(rows, row, x, widths[i])) deco.sides[3].width = 0;
                deco.boxWidth = widths[i];
                // An empty line of the row's height is enough for Emit to draw the fill and the
                // borders over the full cell.
                LayLine box;
                box.height = rowHeight;
                deco.lines.push_back(box);
                Emit(deco, 0, 1, x, 0, line.items, true, true);
                for (TWPLayoutItem& it : cellItems[i]) {
                    // In a row of exact height, text that would reach below it is dropped, with
                    // half a twip of tolerance for rounding. Other items are kept.
                    if (fixedHeight && it.rect.bottom() > rowHeight + 0.5 && it.kind == TWPLayoutItem::Text) continue;
                    line.items.push_back(std::move(it));
                }
                x += widths[i];
            }
            line.height = rowHeight;
            block.lines.push_back(std::move(line));
            block.keep = true;
            out.push_back(std::move(block));
        }
        return out;
    }

private:
    const TWPDocument& doc_;
    TWPLayoutCallbacks& cb_;
    // Last number given out, by the key that NumberLabel builds. It lives as long as the Builder,
    // so a new Builder starts the lists afresh.
    std::map<int, int> counters_;
};

// Pages count from 1. On a document of one page that page is both the first and the last, so
// NotOnFirstPage and NotOnLastPage both fail there.
bool RangeMatches(TWPRange range, int n, int count) {
    switch (range) {
        case TWPRange::OnAllPages: return true;
        case TWPRange::OnOddPages: return n % 2 == 1;
        case TWPRange::OnEvenPages: return n % 2 == 0;
        case TWPRange::OnFirstPage: return n == 1;
        case TWPRange::OnLastPage: return n == count;
        case TWPRange::NotOnFirstAndLastPages: return n != 1 && n != count;
        case TWPRange::NotOnLastPage: return n != count;
        case TWPRange::NotOnFirstPage: return n != 1;
        default: return false;
    }
}

int RangeRank(TWPRange range) {
    switch (range) {
        case TWPRange::OnFirstPage:
        case TWPRange::OnLastPage: return 4;
        case TWPRange::OnOddPages:
        case TWPRange::OnEvenPages: return 3;
        case TWPRange::NotOnFirstAndLastPages:
        case TWPRange::NotOnLastPage:
        case TWPRange::NotOnFirstPage: return 2;
        default: return 1;
    }
}

// Picks the header or footer for a page. The narrower range counts more than the section: an
// element for the first page without a section ranks 8, one of the section itself for all pages
// ranks 3. On a tie the earlier element stays. Null means the page has none.
const TWPTextElement* ChooseElement(const TWPDocument& doc, TWPElementKind kind, int section, int n, int count) {
    const TWPTextElement* best = nullptr;
    int bestRank = -1;
    for (const auto& e : doc.elements) {
        if (e->kind != kind || !RangeMatches(e->range, n, count)) continue;
        if (e->section != 0 && e->section != section) continue;
        const int rank = RangeRank(e->range) * 2 + (e->section != 0 && e->section == section ? 1 : 0);
        if (rank > bestRank) {
            best = e.get();
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace

// Starts from the document's format and lays the section's groups over it, each only if its flag
// is set, so a section that changes the paper alone keeps the document's margins. An id that no
// section has gives the document's format.
TWPPageFormat WPSectionPageFormat(const TWPDocument& doc, int section) {
    TWPPageFormat f = doc.pageFormat;
    for (const TWPSection& s : doc.sections) {
        if (s.id != section) continue;
        const TWPPageFormat& o = s.format;
        if (o.hasPaper) {
            f.landscape = o.landscape;
            f.paperw = o.paperw;
            f.paperh = o.paperh;
        }
        if (o.hasMargins) {
            f.margl = o.margl;
            f.margr = o.margr;
            f.margt = o.margt;
            f.margb = o.margb;
            f.marg_header = o.marg_header;
            f.marg_footer = o.marg_footer;
        }
        if (o.hasDefTab) f.deftabstop = o.deftabstop;
        if (o.hasMirror) f.marginmirror = o.marginmirror;
        if (o.hasNumbering) f.pagenumberingmode = o.pagenumberingmode;
    }
    return f;
}

QString TWPLayoutPage::Text() const {
    std::vector<const TWPLayoutItem*> texts;
    for (const TWPLayoutItem& it : items)
        if (it.kind == TWPLayoutItem::Text) texts.push_back(&it);
    std::stable_sort(texts.begin(), texts.end(), [](const TWPLayoutItem* a, const TWPLayoutItem* b) {
        if (std::abs(a->baseline - b->baseline) > 1) return a->baseline < b->baseline;
        return a->rect.x() < b->rect.x();
    });
    QString out;
    const TWPLayoutItem* previous = nullptr;
    for (const TWPLayoutItem* it : texts) {
        if (previous) {
            // Baselines more than one twip apart mean a new line. Within a line, a blank goes in
            // where the gap is over 30 twips: an item ending at 1500 and one starting at 1540 are
            // separated, one starting at 1510 is joined on.
            if (std::abs(previous->baseline - it->baseline) > 1) out += QLatin1Char('\n');
            else if (it->rect.x() - previous->rect.right() > 30) out += QLatin1Char(' ');
        }
        out += it->text;
        previous = it;
    }
    return out;
}

// The layout is made before the constructor returns, so the callbacks must be ready to be called
// by then.
TWPLayout::TWPLayout(const TWPDocument& doc, TWPLayoutCallbacks callbacks)
    : doc_(doc), callbacks_(std::move(callbacks)) {
    Run();
}

// Lays the document out once, and a second time if some text depended on the page count, which is
// unknown until the first pass ends. It stops after two passes even if the new count changed the
// paging again.
void TWPLayout::Run() {
    int knownCount = 0;
    for (int pass = 0; pass < 2; ++pass) {
        pages_.clear();
        // A fresh Builder for each pass sets the list counters back, so the second pass numbers
        // the paragraphs from the start again.
        Builder builder(doc_, callbacks_);
        builder.pageCount = knownCount;
        std::vector<Unit> units;
        Flatten(doc_.body, units);

        TWPPageFormat format;
        double y = 0;
        bool pageHasContent = false;
        // Starts a page and resets the state that goes with it: format, y and pageHasContent.
        // References to pages_.back() must be fetched again afterwards, as the vector may have
        // moved its pages.
        auto newPage = [&](int section) {
            format = WPSectionPageFormat(doc_, section);
            TWPLayoutPage page;
            page.number = static_cast<int>(pages_.size()) + 1;
            page.section = section;
            // Without a paper size the page is A4, 11906 by 16838 twips. The sides are swapped for
            // landscape only when they are upright, so a size already stored wide is not turned
            // back.
            double w = format.paperw > 0 ? format.paperw : 11906, h = format.paperh > 0 ? format.paperh : 16838;
            if (format.landscape && w < h) std::swap(w, h);
            page.paperWidth = w;
            page.paperHeight = h;
            page.landscape = w > h;
            // With mirrored margins the even pages exchange left and right.
            const bool mirror = format.marginmirror && page.number % 2 == 0;
            const double ml = mirror ? format.margr : format.margl, mr = mirror ? format.margl : format.margr;
            page.body = QRectF(ml, format.margt, std::max(1000.0, w - ml - mr),
                               std::max(1000.0, h - format.margt - format.margb));
            pages_.push_back(std::move(page));
            builder.page = static_cast<int>(pages_.size());
            y = pages_.back().body.top();
            pageHasContent = false;
        };
        // There has to be a page before the first unit, since the code below relies on
        // pages_.back().
        newPage(0);
        int section = 0;
        const std::vector<LayBlock>* titleRows = nullptr;
        std::vector<LayBlock> currentTitles;

        auto bottom = [&] { return pages_.back().body.bottom(); };
        auto placeRows = [&](std::vector<LayBlock>& rows) {
            // Only the title rows at the very top are repeated on later pages; the search ends at
            // the first ordinary row.
            currentTitles.clear();
            for (const LayBlock& r : rows)
                if (r.titleRow) currentTitles.push_back(r);
                else break;
            titleRows = &currentTitles;
            for (const LayBlock& r : rows) {
                const double h = r.Height();
                // A row goes to a new page as a whole. On a page still without content it is
                // placed even if too high, otherwise new pages would be started without end.
                if (y + h > bottom() + 0.5 && pageHasContent) {
                    newPage(section);
                    // A title row that itself moves to the new page must not have the titles put
                    // above it as well.
                    if (!r.titleRow)
                        for (const LayBlock& t : *titleRows) {
                            Builder::Emit(t, 0, t.lines.size(), pages_.back().body.left(), y, pages_.back().items, true,
                                          true);
                            y += t.Height();
                        }
                }
                Builder::Emit(r, 0, r.lines.size(), pages_.back().body.left(), y, pages_.back().items, true, true);
                y += h;
                pageHasContent = true;
            }
            titleRows = nullptr;
        };

        for (size_t ui = 0; ui < units.size(); ++ui) {
            const TWPParagraph& p = *units[ui].par;
            // Section 0 on a paragraph means that it stays in the current section.
            if (p.section != 0 && p.section != section) {
                section = p.section;
                if (pageHasContent) newPage(section);
                else {
                    const int keepNumber = static_cast<int>(pages_.size());
                    // A page that is still empty is replaced rather than left blank. As it is
                    // taken off first, the new one gets the same number but the new section's
                    // format.
                    pages_.pop_back();
                    newPage(section);
                    (void)keepNumber;
                }
            } else if ((p.mode & kWPParNewPage) && pageHasContent) {
                newPage(section);
            }
            const double width = pages_.back().body.width();
            if (p.type == WPPAR_Table || p.type == WPPAR_Row || p.cell != TWPCellKind::None) {
                std::vector<LayBlock> rows = builder.TableRows(p, width, format);
                placeRows(rows);
                continue;
            }
            LayBlock b = builder.LayoutParagraph(p, width, format);
            const double left = pages_.back().body.left();
            const double bodyHeight = pages_.back().body.height();
            const double total = b.Height();
            // Keep with next: this paragraph and the first lines of the next.
            if (b.keepNext && pageHasContent && ui + 1 < units.size() && y + total <= bottom()) {
                const TWPParagraph& next = *units[ui + 1].par;
                double needNext = 0;
                if (next.type == WPPAR_Table || next.type == WPPAR_Row) {
                    std::vector<LayBlock> rows = builder.TableRows(next, width, format);
                    if (!rows.empty()) needNext = rows.front().Height();
                } else {
                    // The trial uses a Builder of its own, so that laying out the next paragraph
                    // here does not use up a list number before its turn.
                    Builder probe(doc_, callbacks_);
                    probe.page = builder.page;
                    probe.pageCount = builder.pageCount;
                    LayBlock nb = probe.LayoutParagraph(next, width, format);
                    needNext = nb.spaceBefore;
                    for (size_t i = 0; i < nb.lines.size() && i < static_cast<size_t>(kOrphanLines); ++i)
                        needNext += nb.lines[i].height;
                }
                // The move is made only if both fit on one page together; otherwise a new page
                // would not keep them together either.
                if (y + total + needNext > bottom() + 0.5 && total + needNext <= bodyHeight) newPage(section);
            }
            // How many lines fit here; keep together, orphans and widows.
            size_t from = 0;
            const size_t n = b.lines.size();
            double top = y + b.spaceBefore;
            double room = bottom() - top;
            size_t fit = 0;
            // Counts the lines that fit, with half a twip of tolerance so that rounding does not
            // push out a line that fills the page exactly.
            for (double used = 0; fit < n && used + b.lines[fit].height <= room + 0.5; ++fit) used += b.lines[fit].height;
            if (fit < n && pageHasContent) {
                // A paragraph kept together moves whole, unless it is higher than a page, in which
                // case it is divided after all.
                if (b.keep && total <= bodyHeight) fit = 0;
                else if (n >= 2) {
                    // One line alone at the foot moves the paragraph. If one would be left over, a
                    // line is given up to join it: of 5 lines with room for 4, 3 stay and 2 go on.
                    // With 3 lines and room for 2 there are too few to share out, and the whole
                    // paragraph moves.
                    if (fit < static_cast<size_t>(kOrphanLines)) fit = 0;
                    else if (n - fit < static_cast<size_t>(kOrphanLines)) fit = n >= 2 * kOrphanLines ? n - kOrphanLines : 0;
                }
                // The page has changed, so the start, the room and the count of lines are worked
                // out again for the new one.
                if (fit == 0) {
                    newPage(section);
                    top = y + b.spaceBefore;
                    room = bottom() - top;
                    for (double used = 0; fit < n && used + b.lines[fit].height <= room + 0.5; ++fit)
                        used += b.lines[fit].height;
                    if (fit < n && n - fit < static_cast<size_t>(kOrphanLines) && n >= 2 * kOrphanLines)
                        fit = n - kOrphanLines;
                }
            }
            // Placing at least one line guarantees that the loop below comes to an end.
            if (fit == 0 && n > 0) fit = 1;  // a line higher than the page
            while (from < n) {
                Builder::Emit(b, from, from + fit, left, top, pages_.back().items, from == 0, from + fit == n);
                for (size_t i = from; i < from + fit; ++i) top += b.lines[i].height;
                from += fit;
                pageHasContent = true;
                if (from >= n) break;
                newPage(section);
                // The space before belongs to the paragraph's beginning and is not repeated on the
                // pages it continues on.
                top = y;
                room = bottom() - top;
                fit = 0;
                for (double used = 0; from + fit < n && used + b.lines[from + fit].height <= room + 0.5; ++fit)
                    used += b.lines[from + fit].height;
                // Here one line is left over, and giving up one of this page's lines sends two on.
                // It is done only from three lines up, so that two remain here.
                if (from + fit < n && n - from - fit < static_cast<size_t>(kOrphanLines) && fit > kOrphanLines)
                    fit = n - from - kOrphanLines;
                if (fit == 0) fit = 1;
            }
            if (n == 0) pageHasContent = true;
            y = top + b.spaceAfter;
        }

        // Headers and footers, now that the page count is known.
        const int count = static_cast<int>(pages_.size());
        builder.pageCount = count;
        for (TWPLayoutPage& page : pages_) {
            builder.page = page.number;
            const TWPPageFormat f = WPSectionPageFormat(doc_, page.section);
            for (TWPElementKind kind : {TWPElementKind::Header, TWPElementKind::Footer}) {
                const TWPTextElement* e = ChooseElement(doc_, kind, page.section, page.number, count);
                if (!e) continue;
                std::vector<Unit> headerUnits;
                Flatten(e->paragraphs, headerUnits);
                std::vector<TWPLayoutItem> items;
                // Stacked at the origin first, because a footer is placed by its height: on paper
                // 16838 high, with a footer margin of 720 and a height of 300, it starts at 15818.
                const double h = builder.Stack(headerUnits, 0, 0, page.body.width(), f, items);
                const double top = kind == TWPElementKind::Header ? f.marg_header : page.paperHeight - f.marg_footer - h;
                for (TWPLayoutItem& it : items) {
                    it.rect.translate(page.body.left(), top);
                    it.baseline += top;
                    page.items.push_back(std::move(it));
                }
            }
        }
        // Stops when no text asked for the page count or the pass was already laid out with the
        // right one. The first pass starts from 0, so a text that uses the count leads to a second
        // pass.
        if (!builder.usesPageCount || knownCount == count) break;
        knownCount = count;
    }
}

// Paints the items in their stored order, with the painter scaled so that one unit is one twip;
// fonts with their twip pixel sizes scale along with it. The scale comes from the target's width
// alone, so the target should have the proportions of the paper.
void TWPLayout::PaintPage(QPainter& painter, int index, const QRectF& target, int resolution,
                          TWPPaintTarget paintTarget, bool paper) {
    const TWPLayoutPage& page = Page(index);
    painter.save();
    painter.translate(target.topLeft());
    const double scale = target.width() / page.paperWidth;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    if (paper) painter.fillRect(QRectF(0, 0, page.paperWidth, page.paperHeight), Qt::white);
    for (const TWPLayoutItem& it : page.items) {
        switch (it.kind) {
            case TWPLayoutItem::Text:
                painter.setFont(it.font);
                painter.setPen(it.color);
                painter.drawText(QPointF(it.rect.x(), it.baseline), it.text);
                break;
            case TWPLayoutItem::Line:
                painter.setPen(QPen(it.color, it.penWidth));
                painter.drawLine(it.rect.topLeft(), it.rect.bottomRight());
                break;
            case TWPLayoutItem::Rect:
                if (it.fill.isValid()) painter.fillRect(it.rect, it.fill);
                if (it.penWidth > 0) {
                    painter.setPen(QPen(it.color, it.penWidth));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(it.rect);
                }
                break;
            case TWPLayoutItem::Image: painter.drawImage(it.rect, it.image); break;
        }
    }
    painter.restore();
    // The callback runs after restore, in the coordinates of the target instead of twips, and
    // paints over the page. The second save and restore keep its changes to the painter from
    // reaching the next page.
    if (callbacks_.paintPage) {
        painter.save();
        callbacks_.paintPage(painter, target, resolution, paintTarget, page.number);
        painter.restore();
    }
}

namespace {

// Flattens the selections into one list in the given order. An empty page list stands for the
// whole document; indexes count from 0, those out of range are dropped and repeated ones are kept.
// The layouts are not owned and must outlive the list.
std::vector<std::pair<TWPLayout*, int>> SelectedPages(const std::vector<TWPPageSelection>& documents) {
    std::vector<std::pair<TWPLayout*, int>> out;
    for (const TWPPageSelection& d : documents) {
        if (!d.layout) continue;
        if (d.pages.empty()) {
            for (int i = 0; i < d.layout->PageCount(); ++i) out.push_back({d.layout, i});
        } else {
            for (int i : d.pages)
                if (i >= 0 && i < d.layout->PageCount()) out.push_back({d.layout, i});
        }
    }
    return out;
}

QPageLayout PageLayoutOf(const TWPLayoutPage& page) {
    const double w = page.paperWidth / kTwipsPerMm, h = page.paperHeight / kTwipsPerMm;
    // The size is given upright and the orientation turns it: 16838 by 11906 twips becomes 210 by
    // 297 mm in landscape. The margins are zero because the items' positions already include them.
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

bool WPWritePdf(const std::vector<TWPPageSelection>& documents, const QString& fileName, const QString& title,
                QString* error) {
    const auto pages = SelectedPages(documents);
    if (pages.empty()) {
        if (error) *error = QStringLiteral("Das Dokument hat keine Seiten.");
        return false;
    }
    // Until commit the data goes to a temporary file, so returning early leaves an existing file
    // under that name untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName);
        return false;
    }
    {
        // The inner block makes sure that painter and writer are finished and gone before the file
        // is committed.
        QPdfWriter writer(&file);
        writer.setResolution(600);
        writer.setTitle(title);
        writer.setCreator(title);
        // The first page comes into being when the painter begins, so its layout must be set
        // before that.
        writer.setPageLayout(PageLayoutOf(pages.front().first->Page(pages.front().second)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName);
            return false;
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            const TWPLayoutPage& page = pages[i].first->Page(pages[i].second);
            if (i > 0) {
                // A new layout applies from the next page on, hence the order: set it first, then
                // start the page.
                writer.setPageLayout(PageLayoutOf(page));
                writer.newPage();
            }
            // Twips to dots at the writer's 600 to the inch: 11906 gives about 4961. The factor
            // has to agree with setResolution above.
            const QRectF target(0, 0, page.paperWidth / 1440.0 * 600, page.paperHeight / 1440.0 * 600);
            pages[i].first->PaintPage(painter, pages[i].second, target, 600, TWPPaintTarget::Pdf, false);
        }
        painter.end();
    }
    if (!file.commit()) {
        if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName);
        return false;
    }
    return true;
}

bool WPPrint(const std::vector<TWPPageSelection>& documents, const QString& jobName, QString* error) {
    return WPPrintTo(documents, jobName, QString(), error);
}

// Copies the pages item by item into a PageStore, with twips turned into millimetres, and hands
// that to the print service. With nothing selected it fails before a job is made.
bool WPPrintTo(const std::vector<TWPPageSelection>& documents, const QString& jobName, const QString& outputFile,
               QString* error) {
    using namespace kx::reports;
    const auto pages = SelectedPages(documents);
    if (pages.empty()) {
        if (error) *error = QStringLiteral("Es gibt nichts zu drucken.");
        return false;
    }
    PageStore store;
    store.Info().title = jobName;
    auto mm = [](double twips) { return twips / kTwipsPerMm; };
    for (const auto& [layout, index] : pages) {
        const TWPLayoutPage& page = layout->Page(index);
        const double shortSide = std::min(page.paperWidth, page.paperHeight) / kTwipsPerMm;
        // The format is told by the short side, with limits between the widths of A6 (105 mm), A5
        // (148 mm) and A4 (210 mm). From 170 mm up the page goes out as A4.
        const PaperSize size = shortSide < 120 ? PaperSize::A6 : shortSide < 170 ? PaperSize::A5 : PaperSize::A4;
        Page& out = store.AddPage(size, page.landscape ? PageOrientation::Landscape : PageOrientation::Portrait);
        for (const TWPLayoutItem& it : page.items) {
            switch (it.kind) {
                case TWPLayoutItem::Text: {
                    PageFont font;
                    font.name = it.font.family();
                    // Undoes the twenty pixels to the point of CharFormat: 220 is 11 points again.
                    font.sizePt = it.font.pixelSize() / 20.0;
                    font.bold = it.font.bold();
                    font.italic = it.font.italic();
                    font.underline = it.font.underline();
                    font.color = it.color;
                    const double ascent = QFontMetricsF(it.font).ascent();
                    // Items keep the baseline; taking off the font's ascent gives the top of the
                    // text, which is passed on here.
                    out.AddText(mm(it.rect.x()), mm(it.baseline - ascent), it.text, font);
                    break;
                }
                case TWPLayoutItem::Line: {
                    PagePen pen;
                    pen.widthMm = mm(it.penWidth);
                    pen.color = it.color;
                    out.AddLine(mm(it.rect.left()), mm(it.rect.top()), mm(it.rect.right()), mm(it.rect.bottom()), pen);
                    break;
                }
                case TWPLayoutItem::Rect: {
                    PagePen pen;
                    pen.widthMm = mm(it.penWidth);
                    pen.style = it.penWidth > 0 ? PenStyle::Solid : PenStyle::None;
                    pen.color = it.color;
                    PageBrush brush;
                    brush.filled = it.fill.isValid();
                    if (brush.filled) brush.color = it.fill;
                    out.AddRectangle(QRectF(mm(it.rect.x()), mm(it.rect.y()), mm(it.rect.width()), mm(it.rect.height())),
                                     pen, brush);
                    break;
                }
                case TWPLayoutItem::Image:
                    out.AddImage(QRectF(mm(it.rect.x()), mm(it.rect.y()), mm(it.rect.width()), mm(it.rect.height())),
                                 it.image);
                    break;
            }
        }
        // What the page callback paints goes on the page as a picture.
        if (layout->Callbacks().paintPage) {
            constexpr int dpi = 150;
            // At 150 dots to the inch an A4 page makes an image of 1240 by 1753. It starts out
            // transparent, so what the callback leaves free lets the page show through.
            QImage image(static_cast<int>(page.paperWidth / 1440.0 * dpi), static_cast<int>(page.paperHeight / 1440.0 * dpi),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The painter must be gone before the pixels are read below, hence the block
                // around it.
                QPainter painter(&image);
                layout->Callbacks().paintPage(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), dpi,
                                              TWPPaintTarget::Printer, page.number);
            }
            bool painted = false;
            // Looks for the first pixel that is not fully transparent, so that a callback that
            // painted nothing does not add a page-sized picture to the job.
            for (int yy = 0; yy < image.height() && !painted; ++yy) {
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(yy));
                for (int xx = 0; xx < image.width() && !painted; ++xx) painted = qAlpha(line[xx]) != 0;
            }
            // Added after the page's items and stretched over the whole sheet, so it lies above
            // them as in PaintPage.
            if (painted) out.AddImage(QRectF(QPointF(0, 0), out.SizeMm()), image);
        }
    }
    PrintJobOptions options;
    options.jobName = jobName;
    options.outputFile = outputFile;
    return Printing().Print(store, options, error);
}

}  // namespace kx
