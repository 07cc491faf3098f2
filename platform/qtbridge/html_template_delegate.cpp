/*
 * Fills an HTML template from the cells of a row and draws the result as rich text in an item
 * view. paint lets the style draw the cell without text and then puts the HTML on top; sizeHint
 * lays out the same HTML to ask for room. Both take it from Html, which looks up each
 * placeholder's column through ColumnNamed on every call, so a new template or changed data needs
 * no cache cleared.
 */
#include "platform/qtbridge/html_template_delegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "platform/qtbridge/dataset_table_model.h"

namespace kxplatform {

namespace {

// The column of the index's model whose field (or header) is the name; -1 when none.
int ColumnNamed(const QModelIndex& index, const QString& name) {
    const QAbstractItemModel* m = index.model();
    for (int c = 0; c < m->columnCount(index.parent()); ++c) {
        const QVariant field = m->index(index.row(), c, index.parent()).data(TDataSetTableModel::FieldNameRole);
        const QString n = field.isValid() ? field.toString() : m->headerData(c, Qt::Horizontal).toString();
        // The first match wins when two columns share a name.
        if (n.compare(name, Qt::CaseInsensitive) == 0) return c;
    }
    return -1;
}

}  // namespace

THtmlTemplateDelegate::THtmlTemplateDelegate(QString htmlTemplate, QObject* parent)
    : QStyledItemDelegate(parent), template_(std::move(htmlTemplate)) {}

QString THtmlTemplateDelegate::Html(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const QVariant own = index.data(HtmlRole);
    // A valid but empty text counts as ready HTML too: the cell is then blank and the template is
    // not used.
    if (own.isValid()) return own.toString();
    QString out;
    const QString& t = template_;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar ch = t[i];
        // Doubled braces are tested before placeholders, from left to right: "{{{Name}}}" gives a
        // brace, the value of Name and a closing brace.
        if ((ch == u'{' || ch == u'}') && i + 1 < t.size() && t[i + 1] == ch) {
            out += ch;
            ++i;
            continue;
        }
        if (ch != u'{') {
            out += ch;
            continue;
        }
        const qsizetype close = t.indexOf(u'}', i + 1);
        // An opening brace that is never closed is copied with all the text after it.
        if (close < 0) {
            out += t.mid(i);
            break;
        }
        const QString name = t.mid(i + 1, close - i - 1).trimmed();
        QModelIndex source = index;
        if (!name.isEmpty()) {
            const int c = ColumnNamed(index, name);
            source = c < 0 ? QModelIndex() : index.siblingAtColumn(c);
        }
        if (source.isValid()) {
            // The value goes straight to the output and is not scanned again, so braces inside it
            // are not taken for placeholders.
            out += source.data(Qt::DisplayRole).toString().toHtmlEscaped();
        } else {
            out += t.mid(i, close - i + 1);
        }
        // The loop's own step then moves past the closing brace.
        i = close;
    }
    return out;
}

void THtmlTemplateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text removed the style still draws background, selection and picture, but not the
    // plain text under the HTML.
    opt.text.clear();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    // The text takes the room beside the cell's picture, never over it.
    QRect textRect = opt.rect;
    if (opt.features & QStyleOptionViewItem::HasDecoration) {
        const QRect picture = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, opt.widget);
        // A picture ending at x 19 puts the text's left edge at 22. The limit to the opposite edge
        // keeps the rectangle from turning inside out in a narrow cell.
        if (opt.decorationPosition == QStyleOptionViewItem::Left)
            textRect.setLeft(std::min(textRect.right(), picture.right() + 3));
        else if (opt.decorationPosition == QStyleOptionViewItem::Right)
            textRect.setRight(std::max(textRect.left(), picture.left() - 3));
    }

    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setDocumentMargin(1);
    doc.setHtml(Html(index));
    doc.setTextWidth(textRect.width());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = opt.palette;
    // The document takes its default text colour from the palette's Text entry; colours set in the
    // HTML itself stay, even on a selected row.
    if (opt.state & QStyle::State_Selected)
        ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
    painter->save();
    painter->translate(textRect.topLeft());
    // HTML taller than the cell is cut off here instead of running into the neighbouring rows.
    painter->setClipRect(QRect(QPoint(0, 0), textRect.size()));
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

QSize THtmlTemplateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setDocumentMargin(1);
    doc.setHtml(Html(index));
    // Without a text width the lines do not wrap, so this is the width of the longest one. It is
    // rounded up: 80.2 becomes 81, and a 16 wide picture beside it makes 103.
    int width = static_cast<int>(std::ceil(doc.idealWidth()));
    int height = static_cast<int>(std::ceil(doc.size().height()));
    if (opt.features & QStyleOptionViewItem::HasDecoration) {
        if (opt.decorationPosition == QStyleOptionViewItem::Left ||
            opt.decorationPosition == QStyleOptionViewItem::Right)
            width += opt.decorationSize.width() + 6;
        height = std::max(height, opt.decorationSize.height());
    }
    return {width, height};
}

}  // namespace kxplatform
