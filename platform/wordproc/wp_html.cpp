/*
 * Converts a document to HTML and back. HtmlWriter walks the paragraph tree recursively and
 * appends to one string, resolving the formatting of a run through WPResolveCharStyle into inline
 * CSS. The reader lets QTextDocument parse the HTML, then ReadFrame walks its frames and ReadBlock
 * turns each block into paragraph attributes and text, with character sets found through
 * WPCharSetFor. Reading appends to the document's body, so WPLoad clears the document beforehand.
 */
#include "platform/wordproc/wp_html.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <cmath>

#include "platform/wordproc/wp_formats.h"

namespace kx {

namespace {

constexpr int kHtmlAlignment = 29, kHtmlIndentRight = 18, kHtmlIndentFirst = 19;

// The red part sits in the lowest byte, the reverse of the HTML order: 0x000000FF becomes
// "#ff0000". The fields are padded to two digits, as a short one would shift the rest.
QString HtmlColor(uint32_t c) {
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

QString SpanStyle(const TWPCharStyle& s) {
    // The name stands between single quotes in the CSS, so an apostrophe within it would end the
    // value early and is removed.
    QString css = QStringLiteral("font-family:'%1';font-size:%2pt").arg(QString(s.font).remove(QLatin1Char('\''))).arg(s.points);
    if (s.bold) css += QStringLiteral(";font-weight:bold");
    if (s.italic) css += QStringLiteral(";font-style:italic");
    if (s.underline || s.strikeOut)
        css += QStringLiteral(";text-decoration:%1%2")
                   .arg(s.underline ? QStringLiteral("underline") : QString())
                   .arg(s.strikeOut ? QStringLiteral(" line-through") : QString());
    if (s.hasColor) css += QStringLiteral(";color:") + HtmlColor(s.color);
    return css;
}

class HtmlWriter {
public:
    explicit HtmlWriter(const TWPDocument& doc) : doc_(doc) {}

    QString Write() {
        out_ = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n");
        for (const auto& p : doc_.body) Paragraph(*p);
        out_ += QStringLiteral("</body>\n</html>\n");
        return out_;
    }

private:
    // Writes the paragraph's own characters, opening a new span where the character set changes
    // rather than for each character. Of the objects only merge fields leave a trace; the others
    // are passed over.
    void Runs(const TWPParagraph& p) {
        int set = -1;
        bool open = false;
        for (const TWPChar& c : p.chars) {
            if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size()) {
                const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
                if (o.type != WPOBJ_MergeField) continue;
                // The style span has to be closed before the merge field's tag, or the two kinds
                // of span would overlap instead of nest. Resetting set makes the next character
                // with a set of its own open a fresh span on the other side of the tag.
                if (open) out_ += QStringLiteral("</span>");
                open = false;
                set = -1;
                out_ += o.Opening() ? QStringLiteral("<span class=\"mergefield\" title=\"%1\">").arg(o.name.toHtmlEscaped())
                                    : QStringLiteral("</span>");
                continue;
            }
            if (c.charSet != set) {
                if (open) out_ += QStringLiteral("</span>");
                out_ += QStringLiteral("<span style=\"%1\">").arg(SpanStyle(WPResolveCharStyle(doc_, &p, c.charSet)));
                open = true;
                set = c.charSet;
            }
            if (c.code == '\n') out_ += QStringLiteral("<br>");
            else if (c.code == '\t') out_ += QStringLiteral("&#9;");
            else if (c.code >= 0x10000) out_ += QString::fromUcs4(&c.code, 1).toHtmlEscaped();
            else out_ += QString(QChar(static_cast<char16_t>(c.code))).toHtmlEscaped();
        }
        if (open) out_ += QStringLiteral("</span>");
    }

    void Paragraph(const TWPParagraph& p) {
        if (p.type == WPPAR_Table) {
            out_ += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n");
            for (const auto& row : p.children) Paragraph(*row);
            out_ += QStringLiteral("</table>\n");
            return;
        }
        if (p.type == WPPAR_Row) {
            out_ += QStringLiteral("<tr>");
            for (const auto& cell : p.children) {
                out_ += cell->cell == TWPCellKind::HeaderCell ? QStringLiteral("<th>") : QStringLiteral("<td>");
                Runs(*cell);
                for (const auto& child : cell->children) Paragraph(*child);
                out_ += cell->cell == TWPCellKind::HeaderCell ? QStringLiteral("</th>") : QStringLiteral("</td>");
            }
            out_ += QStringLiteral("</tr>\n");
            return;
        }
        // A paragraph that merely holds others gets no <p> of its own; its children are written
        // below in either case.
        if (!p.chars.empty() || p.children.empty()) {
            QString style = QStringLiteral("margin:0;white-space:pre-wrap");
            int v = 0;
            if (p.attrs.Get(kHtmlAlignment, v)) {
                static const char* const names[] = {"left", "center", "right", "justify"};
                // The value is an index into names, so one outside 0 to 3 is left out and the
                // browser's default applies.
                if (v >= 0 && v <= 3) style += QStringLiteral(";text-align:%1").arg(QLatin1String(names[v]));
            }
            // Indents are stored in twips, 20 to the point: 720 becomes 36pt.
            if (p.attrs.Get(WPAT_IndentLeft, v)) style += QStringLiteral(";margin-left:%1pt").arg(v / 20.0);
            if (p.attrs.Get(kHtmlIndentRight, v)) style += QStringLiteral(";margin-right:%1pt").arg(v / 20.0);
            if (p.attrs.Get(kHtmlIndentFirst, v)) style += QStringLiteral(";text-indent:%1pt").arg(v / 20.0);
            if (p.mode & kWPParNewPage) style += QStringLiteral(";page-break-before:always");
            out_ += QStringLiteral("<p style=\"%1\">").arg(style);
            Runs(p);
            // A browser gives an empty <p> no height, so the break keeps the blank line visible.
            if (p.chars.empty()) out_ += QStringLiteral("<br>");
            out_ += QStringLiteral("</p>\n");
        }
        for (const auto& child : p.children) Paragraph(*child);
    }

    const TWPDocument& doc_;
    QString out_;
};

void ReadBlock(TWPDocument& doc, const QTextBlock& block, TWPParagraph& p) {
    const QTextBlockFormat bf = block.blockFormat();
    const Qt::Alignment a = bf.alignment();
    // The numbers are the positions in the writer's list of alignment names. Left is not stored,
    // as it is the default.
    if (a & Qt::AlignHCenter) p.attrs.Set(kHtmlAlignment, 1);
    else if (a & Qt::AlignRight) p.attrs.Set(kHtmlAlignment, 2);
    else if (a & Qt::AlignJustify) p.attrs.Set(kHtmlAlignment, 3);
    // Qt's margin is taken as pixels of 1/96 inch, which are 15 twips each: 48 gives 720, half an
    // inch.
    if (bf.leftMargin() > 0) p.attrs.Set(WPAT_IndentLeft, static_cast<int>(std::lround(bf.leftMargin() * 15)));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat cf = f.charFormat();
        TWPCharStyle s;
        const QStringList families = cf.fontFamilies().toStringList();
        if (!families.isEmpty()) s.font = families.front();
        if (cf.fontPointSize() > 0) s.points = cf.fontPointSize();
        s.bold = cf.fontWeight() >= QFont::Bold;
        s.italic = cf.fontItalic();
        s.underline = cf.fontUnderline();
        s.strikeOut = cf.fontStrikeOut();
        if (cf.hasProperty(QTextFormat::ForegroundBrush)) {
            const QColor c = cf.foreground().color();
            // Black counts as no colour of its own, so ordinary text does not carry a colour
            // attribute.
            if (c != QColor(Qt::black)) {
                s.hasColor = true;
                s.color = static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
            }
        }
        QString text = f.text();
        // Qt keeps <br> as a line separator within the block; as '\n' it is what the writer turns
        // into <br> again.
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text.remove(QChar::ObjectReplacementCharacter);
        p.AppendText(text, WPCharSetFor(doc, s));
    }
}

// Recurses through plain frames and flattens them into the same list, while a table becomes a tree
// of table, rows and cells.
void ReadFrame(TWPDocument& doc, QTextFrame* frame, std::vector<std::unique_ptr<TWPParagraph>>& out) {
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child)) {
                auto t = std::make_unique<TWPParagraph>();
                t->type = WPPAR_Table;
                for (int r = 0; r < table->rows(); ++r) {
                    TWPParagraph* row = t->AddChild(WPPAR_Row);
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        // cellAt gives the same cell for every position a span covers. Taking it
                        // at its origin alone avoids copies: a cell over columns 0 and 1 reports
                        // column 0 when asked for at 1, and is skipped there.
                        if (cell.row() != r || cell.column() != c) continue;  // spanned
                        TWPParagraph* pc = row->AddChild(WPPAR_Div);
                        pc->cell = TWPCellKind::Cell;
                        bool first = true;
                        for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                            if (!ci.currentBlock().isValid()) continue;
                            // The first block becomes the cell's own text and later ones its
                            // children, the shape that HtmlWriter and PlainText expect of a cell.
                            if (first) ReadBlock(doc, ci.currentBlock(), *pc);
                            else ReadBlock(doc, ci.currentBlock(), *pc->AddChild(WPPAR_P));
                            first = false;
                        }
                    }
                }
                out.push_back(std::move(t));
            } else {
                ReadFrame(doc, child, out);
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        auto p = std::make_unique<TWPParagraph>();
        p->type = WPPAR_P;
        ReadBlock(doc, block, *p);
        out.push_back(std::move(p));
    }
}

}  // namespace

QByteArray WPWriteHtml(const TWPDocument& doc) { return HtmlWriter(doc).Write().toUtf8(); }

void WPReadHtml(TWPDocument& doc, QByteArrayView data) {
    QTextDocument text;
    QString html = QString::fromUtf8(data);
    // The data is read as UTF-8 first. Replacement characters mean it was something else, and it
    // is then read again as Latin-1, unless the HTML itself declares UTF-8.
    if (!html.contains(QLatin1String("charset=\"utf-8\""), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("charset=utf-8"), Qt::CaseInsensitive) && QString::fromUtf8(data).contains(QChar::ReplacementCharacter))
        html = QString::fromLatin1(data);
    text.setHtml(html);
    ReadFrame(doc, text.rootFrame(), doc.body);
}

}  // namespace kx
