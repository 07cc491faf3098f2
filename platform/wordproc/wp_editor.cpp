/*
 * Shows a word-processing document model in a QTextEdit and carries the user's edits back into the
 * model. Rebuild fills the view from the model; what the view cannot show stays in side lists, and
 * custom properties on blocks, characters and cells hold indices into them. ApplyToModel goes the
 * other way and reads the blocks into new model paragraphs with the help of those lists. Commands
 * that change the model or a display setting such as the zoom therefore apply first, then change,
 * then rebuild. Table commands, typing and character formatting act on the view alone and reach
 * the model with the next ApplyToModel.
 */
#include "platform/wordproc/wp_editor.h"

#include <QDropEvent>
#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPen>
#include <QTextFrame>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_dialog_borders.h"
#include "platform/wordproc/wp_dialog_numbering.h"
#include "platform/wordproc/wp_dialog_picture.h"
#include "platform/wordproc/wp_dialog_styles.h"
#include "platform/wordproc/wp_dialog_symbol.h"
#include "platform/wordproc/wp_dialog_tabs.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "platform/wordproc/wp_ruler.h"

namespace kx {

namespace {

// Properties that tie a piece of the view to what it was built from. The index values hold for the
// view that the last Rebuild made, as that empties the lists they point into.
enum : int {
    // Block: index into paragraphs_, the paragraph's attributes without its text.
    kPropPar = QTextFormat::UserProperty + 101,
    // Block: index into frozen_, the complete copy of a paragraph that is shown as text only.
    kPropFrozen,
    // Character: index of its character set in the document's charSets.
    kPropSet,
    // Character: index into objects_ and, with the same number, into anchors_.
    kPropObject,
    // Editable tables (note 8).
    kPropFiller,       // block: an empty line beside a table
    kPropTable,        // table: its prototype
    kPropFixedWidths,  // table: every cell had its width
    kPropCell,         // cell: its prototype
    kPropRow,          // cell: the prototype of its row
    kPropWidth,        // cell: its width in twips when shown
    kPropFillerCell,   // cell: a place of the grid that no cell of the model took
};
// Attributes of a character set: the first tells which style bits the set decides, the second
// which of them are on. BlockToParagraph writes 1 for bold, 2 for italic, 4 for underline and 8
// for strike-out.
constexpr int kEdStyleMask = 6, kEdStyleOn = 7;
// The object type of text objects in the view (note 5).
constexpr int kTextObjectType = QTextFormat::UserObject + 7;

// Text for a paragraph the view cannot edit, gathered recursively: its own characters, then its
// children. Children of a row are joined by tabs, others by a middle dot, so a table with the rows
// a, b and c, d reads "a, tab, b · c, tab, d". Empty parts are left out together with their
// separator.
QString FrozenText(const TWPParagraph& p) {
    QStringList parts;
    // A line break must not become a block of its own: the view keeps one
    // block per paragraph.
    if (!p.chars.empty())
        parts << p.Text()
                     .replace(QLatin1Char('\n'), QChar::LineSeparator)
                     .replace(QLatin1Char('\r'), QChar::LineSeparator)
                     .replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    for (const auto& c : p.children) {
        const QString t = FrozenText(*c);
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(p.type == WPPAR_Row ? QStringLiteral("\t") : QStringLiteral(" \u00B7 "));
}

}  // namespace

// The editor is the QObject parent and so deletes the handler; the back pointer cannot outlive it.
TWPTextObjectHandler::TWPTextObjectHandler(TWPEditor* editor) : QObject(editor), editor_(editor) {}

// The layout asks for the room of an inline object here. The text is measured in the object's own
// font and for the layout's paint device; an object without text gets an empty size and takes no
// room in the line.
QSizeF TWPTextObjectHandler::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) {
    const QString text = TextOf(format);
    if (text.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(format.toCharFormat().font(), doc->documentLayout()->paintDevice());
    // Standing on the baseline: the object's height is the font's ascent.
    return {metrics.horizontalAdvance(text), metrics.ascent()};
}

// Since intrinsicSize reports just the ascent as height, the bottom of the rectangle is the
// baseline, which is where drawText puts text given by a point. The painter is shared with the
// rest of the layout, so its font and pen are restored afterwards.
void TWPTextObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                      const QTextFormat& format) {
    const QString text = TextOf(format);
    if (text.isEmpty()) return;
    const QTextCharFormat cf = format.toCharFormat();
    painter->save();
    painter->setFont(cf.font());
    painter->setPen(cf.foreground().color());
    painter->drawText(QPointF(rect.left(), rect.bottom()), text);
    painter->restore();
}

// Finds the object by the index in the character's format and asks the editor for its text at this
// moment, so page numbers and the like are not stored in the view. An index outside the list gives
// an empty text.
QString TWPTextObjectHandler::TextOf(const QTextFormat& format) const {
    const int oi = format.intProperty(kPropObject);
    if (oi < 0 || static_cast<size_t>(oi) >= editor_->objects_.size()) return {};
    return editor_->DisplayTextOf(editor_->objects_[static_cast<size_t>(oi)]);
}

// Deep copy, children included. Characters name their objects by index, so both lists are copied
// unchanged and in the same order. Prototype, in contrast, leaves out text, objects and children.
std::unique_ptr<TWPParagraph> WPCloneParagraph(const TWPParagraph& p) {
    auto out = std::make_unique<TWPParagraph>();
    out->type = p.type;
    out->cell = p.cell;
    out->mode = p.mode;
    out->section = p.section;
    out->name = p.name;
    out->style = p.style;
    out->charSet = p.charSet;
    out->attrs = p.attrs;
    out->chars = p.chars;
    out->objects = p.objects;
    for (const auto& c : p.children) out->children.push_back(WPCloneParagraph(*c));
    return out;
}

// The handler is registered before the first view is built. SetDocument(nullptr) gives the editor
// an empty document of its own, so doc_ is set from here on, as the other methods expect.
TWPEditor::TWPEditor(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    document()->documentLayout()->registerHandler(kTextObjectType, new TWPTextObjectHandler(this));
    SetDocument(nullptr);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (ruler_ != nullptr && rulerVisible_) ruler_->update();
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { pagesDirty_ = true; });
}

TWPEditor::~TWPEditor() = default;

// Without a document the editor creates and owns an empty one; a document passed in stays the
// caller's and has to live as long as it is shown. Edits that are still in the view are not
// written to the former document here. The signal comes after Rebuild, so listeners find the new
// view.
void TWPEditor::SetDocument(TWPDocument* doc) {
    // Another document starts in its body; the same one stays where it was.
    const bool leaves = area_ != TWPEditArea::Body && (doc == nullptr || doc != doc_);
    // Before Rebuild, which takes the paragraphs to show from the area set here.
    if (leaves) area_ = TWPEditArea::Body;
    if (!doc) {
        own_ = std::make_unique<TWPDocument>();
        doc = own_.get();
    } else {
        own_.reset();
    }
    doc_ = doc;
    Rebuild();
    if (leaves) emit EditAreaChanged();
}

// The look of a character set within a paragraph, as the view shows it. The size is scaled by the
// zoom: 12 points at 150 percent become 18. BlockToParagraph calls this again and compares, to
// find out what the user changed, so both have to cover the same attributes.
QTextCharFormat TWPEditor::FormatFor(const TWPParagraph& p, int charSet) const {
    const TWPCharStyle s = WPResolveCharStyle(*doc_, &p, charSet);
    QTextCharFormat f;
    f.setFontFamilies(QStringList{s.font});
    f.setFontPointSize(s.points * zoom_ / 100.0);
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setFontUnderline(s.underline);
    f.setFontStrikeOut(s.strikeOut);
    // Colours hold red in the lowest byte: 0x0000FF is pure red, 0xFF0000 pure blue.
    f.setForeground(s.hasColor ? QColor(static_cast<int>(s.color & 0xFF), static_cast<int>((s.color >> 8) & 0xFF),
                                        static_cast<int>((s.color >> 16) & 0xFF))
                               : QColor(Qt::black));
    // Written into the format so that BlockToParagraph knows which set the text started from.
    f.setProperty(kPropSet, charSet);
    return f;
}

// The look of a field's brackets. Hidden markers stay characters of the document, transparent,
// tiny and drawn together by negative spacing, so that positions are the same whether they are
// shown or not. None of this gets into the model, as BlockToParagraph does not compare the formats
// of object characters.
QTextCharFormat TWPEditor::MarkerFormat(const QTextCharFormat& base) const {
    QTextCharFormat f = base;
    if (markersVisible_) {
        f.setForeground(markerColor_);
        f.setFontWeight(QFont::Bold);
    } else {
        f.setForeground(Qt::transparent);
        f.setFontPointSize(0.5);
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(-2);
    }
    return f;
}

namespace {
// A paragraph that fits into one block of the view: no table or row, no cell, no children.
bool IsPlainParagraph(const TWPParagraph& p) {
    return p.type != WPPAR_Table && p.type != WPPAR_Row && p.cell == TWPCellKind::None && p.children.empty();
}

// A table that the view shows as a table (note 8): rows of cells, each cell
// with plain paragraphs.
bool IsEditableTable(const TWPParagraph& t) {
    // Text belonging to the table or a row itself would have no place in the grid of cells, so
    // such a table is shown as frozen text instead.
    if (t.type != WPPAR_Table || t.children.empty() || !t.chars.empty()) return false;
    for (const auto& row : t.children) {
        if (row->type != WPPAR_Row || row->children.empty() || !row->chars.empty()) return false;
        for (const auto& cell : row->children) {
            // A row may hold nothing but real cells. Nested tables fail here or in the test of the
            // cell's children below.
            if (cell->cell == TWPCellKind::None || cell->type == WPPAR_Table || cell->type == WPPAR_Row) return false;
            for (const auto& c : cell->children)
                if (!IsPlainParagraph(*c)) return false;
        }
    }
    return true;
}

// The paragraph without characters, objects and children. These are read back from the view, while
// the prototype brings through the round trip the attributes the view does not show.
std::unique_ptr<TWPParagraph> Prototype(const TWPParagraph& p) {
    auto proto = std::make_unique<TWPParagraph>();
    proto->type = p.type;
    proto->cell = p.cell;
    proto->mode = p.mode;
    proto->section = p.section;
    proto->name = p.name;
    proto->style = p.style;
    proto->charSet = p.charSet;
    proto->attrs = p.attrs;
    return proto;
}

// Attribute 29 is the alignment: 1 centred, 2 right, 3 justified, other values left. A paragraph
// without it leaves the block format without an alignment; BlockToParagraph does the reverse.
void SetAlignment(QTextBlockFormat& bf, const TWPParagraph& p) {
    int v = 0;
    if (p.attrs.Get(29, v))
        bf.setAlignment(v == 1 ? Qt::AlignHCenter : v == 2 ? Qt::AlignRight : v == 3 ? Qt::AlignJustify : Qt::AlignLeft);
}

// First and last position of a cell coincide when it holds a single block without text; one empty
// line more already makes it non-empty.
bool CellIsEmpty(const QTextTableCell& cell) {
    return cell.firstCursorPosition().position() == cell.lastCursorPosition().position();
}
}  // namespace

// Paper width less both side margins: 12000 with margins of 1400 each gives 9200. The floor of
// 1000 keeps the result positive when the margins use up the paper, as table widths are computed
// and divided from it.
int TWPEditor::TextWidthTwips() const {
    return std::max(1000, doc_->pageFormat.paperw - doc_->pageFormat.margl - doc_->pageFormat.margr);
}

void TWPEditor::SetTablesEditable(bool on) {
    if (on == tablesEditable_) return;
    // Has to run before the flag changes: ApplyToModel looks at tablesEditable_ to decide whether
    // a table in the view is read as a table or line by line as paragraphs.
    ApplyToModel();
    tablesEditable_ = on;
    Rebuild();
}

// Writes the paragraph's characters at the cursor. Each object goes in as a single character of
// its own whose format carries the object's index; the text between is collected into runs.
void TWPEditor::InsertChars(QTextCursor& cursor, const TWPParagraph& p) {
    // One insertion per run of characters of one set, and each set's format
    // resolved once: a paragraph of many runs is shown in one pass.
    std::map<int, QTextCharFormat> formats;
    // The returned reference stays valid while further sets are added, because a std::map does not
    // move its elements.
    const auto formatOf = [&](int set) -> const QTextCharFormat& {
        auto it = formats.find(set);
        if (it == formats.end()) it = formats.emplace(set, FormatFor(p, set)).first;
        return it->second;
    };
    QString run;
    // The set of the text waiting in run; it may change only after flush, or the waiting text
    // would get the wrong format.
    int runSet = 0;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        cursor.insertText(run, formatOf(runSet));
        run.clear();
    };
    for (const TWPChar& c : p.chars) {
        // An index without an object in the paragraph is ignored, and the character is shown by
        // its code like any other.
        if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size()) {
            flush();
            const QTextCharFormat& f = formatOf(c.charSet);
            const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
            // Field markers appear as brackets in the marker format. The object type is set for
            // text objects alone, so they are the ones Qt sends to TWPTextObjectHandler.
            QTextCharFormat of = o.type == WPOBJ_MergeField ? MarkerFormat(f) : f;
            if (o.type == WPOBJ_TextObject) of.setObjectType(kTextObjectType);
            // The size before the insertion is the index the object is about to get. objects_ and
            // anchors_ grow together, so one index serves both.
            of.setProperty(kPropObject, static_cast<int>(objects_.size()));
            objects_.push_back(o);
            anchors_.push_back(c.code);
            QString shown = QString(QChar::ObjectReplacementCharacter);
            if (o.type == WPOBJ_MergeField) shown = o.Closing() ? QStringLiteral("]") : QStringLiteral("[");
            cursor.insertText(shown, of);
            continue;
        }
        if (c.charSet != runSet) {
            flush();
            runSet = c.charSet;
        }
        // insertText would start a new block at a newline or paragraph separator, while the view
        // keeps one block per paragraph, so breaks become line separators. BlockToParagraph turns
        // these into code 10, also where the code was 13.
        if (c.code == 10 || c.code == 13 || c.code == QChar::ParagraphSeparator) run += QChar(QChar::LineSeparator);
        else if (c.code >= 0x10000) run += QString::fromUcs4(&c.code, 1);
        else run += QChar(static_cast<char16_t>(c.code));
    }
    flush();
}

// Puts rows whose cells need not line up into one grid, with a column ending at each distinct
// right edge. Rows of 3000 + 6000 and 4000 + 5000 twips have the edges 3000, 4000 and 9000, so
// three columns: the second cell of the first row spans columns 1 and 2, the first cell of the
// second row columns 0 and 1. TableToModel reads the grid back.
void TWPEditor::BuildTable(QTextCursor& cursor, const TWPParagraph& table) {
    // The cells' edges in twips: their widths, or for a table without
    // widths equal shares of the text width in each row.
    const int textWidth = TextWidthTwips();
    // One cell without a width is enough to make this false. It is stored with the table, so that
    // TableToModel does not give widths to a table that had none unless its cells changed.
    bool fixed = true;
    struct Place {
        int from = 0, to = 0;  // edges
        int width = 0;
    };
    std::vector<std::vector<Place>> places;
    std::vector<int> edges;
    for (const auto& row : table.children) {
        std::vector<Place>& rp = places.emplace_back();
        int x = 0;
        for (const auto& cell : row->children) {
            int w = 0;
            // The width in twips, else the relative width in hundredths of a percent (2500 of 9200
            // gives 2300), else an equal share of the row. The product is formed in 64 bits so
            // that it cannot overflow an int.
            if (!cell->attrs.Get(WPAT_COLWIDTH, w) || w <= 0) {
                fixed = false;
                int pc = 0;
                w = cell->attrs.Get(WPAT_COLWIDTH_PC, pc) && pc > 0
                        ? static_cast<int>(static_cast<long long>(textWidth) * pc / 10000)
                        : textWidth / static_cast<int>(row->children.size());
            }
            // At least one twip, so that the edges within a row rise strictly and each cell covers
            // at least one column.
            w = std::max(w, 1);
            rp.push_back({x, x + w, w});
            x += w;
            edges.push_back(x);
        }
    }
    // Sorted and without duplicates, as the binary search in column needs it; an edge shared by
    // several rows makes one column.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Index of the column that ends at this edge. The edges passed in come from the rows and so
    // are found exactly.
    const auto column = [&edges](int edge) {
        return static_cast<int>(std::lower_bound(edges.begin(), edges.end(), edge) - edges.begin());
    };
    const int columns = static_cast<int>(edges.size());
    const int rows = static_cast<int>(table.children.size());

    QTextTableFormat tf;
    // Width of each column in pixels: twips / 15, times the zoom / 100. A column of 3000 twips is
    // 200 wide at 100 percent; TableToModel multiplies by 1500 / zoom to get back.
    QList<QTextLength> widths;
    for (int i = 0; i < columns; ++i)
        widths << QTextLength(QTextLength::FixedLength, (edges[static_cast<size_t>(i)] - (i > 0 ? edges[static_cast<size_t>(i) - 1] : 0)) * zoom_ / 1500.0);
    tf.setColumnWidthConstraints(widths);
    tf.setBorder(1);
    tf.setBorderBrush(QColor(160, 160, 160));
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(2);
    // Index of the prototype appended just below.
    tf.setProperty(kPropTable, static_cast<int>(tables_.size()));
    tf.setProperty(kPropFixedWidths, fixed);
    tables_.push_back(Prototype(table));
    QTextTable* view = cursor.insertTable(rows, columns, tf);

    // 1. The cells' formats, 2. the merges (of still empty cells), 3. the text.
    struct Shown {
        int row = 0, column = 0;
        const TWPParagraph* cell = nullptr;
    };
    // Cells are remembered by their place in the grid and not by text position, since each
    // insertion shifts the positions behind it.
    std::vector<Shown> shown;
    // Places of the grid that no cell of the model takes (a row shorter
    // than the others) are marked, so that they can be left out again.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // At first each place is marked; the loop below takes the mark off those that a cell
            // of the model occupies.
            QTextTableCell vc = view->cellAt(r, c);
            QTextTableCellFormat cf = vc.format().toTableCellFormat();
            cf.setProperty(kPropFillerCell, true);
            vc.setFormat(cf);
        }
    for (int r = 0; r < rows; ++r) {
        const TWPParagraph& row = *table.children[static_cast<size_t>(r)];
        // A QTextTable has no format for a row, so each cell carries the index of its row's
        // prototype, from which TableToModel recovers the row's attributes.
        const int rowProto = static_cast<int>(rows_.size());
        rows_.push_back(Prototype(row));
        for (size_t k = 0; k < row.children.size(); ++k) {
            const TWPParagraph& cell = *row.children[k];
            const Place& place = places[static_cast<size_t>(r)][k];
            // A cell begins in the column after the one that ends at its left edge, or in column
            // 0.
            const int c0 = place.from == 0 ? 0 : column(place.from) + 1;
            const int c1 = column(place.to);
            QTextTableCell vc = view->cellAt(r, c0);
            if (!vc.isValid() || vc.row() != r || vc.column() != c0) continue;  // overlapped (cannot be)
            int flags = 0;
            // A continuation must be flagged, empty and below the first row. A flagged cell with
            // text is shown as a cell of its own, so that its text stays visible.
            const bool continues = cell.attrs.Get(WPAT_CELLFlags, flags) && (flags & kWPCellMergedAbove) &&
                                   cell.chars.empty() && cell.children.empty() && r > 0;
            if (continues) {
                // Merged with the cell above when that one covers the same columns.
                const QTextTableCell above = view->cellAt(r - 1, c0);
                if (above.isValid() && above.column() == c0 && above.columnSpan() == c1 - c0 + 1) {
                    view->mergeCells(above.row(), c0, above.rowSpan() + 1, c1 - c0 + 1);
                    continue;
                }
            }
            QTextTableCellFormat cf = vc.format().toTableCellFormat();
            // This place belongs to a cell of the model, so TableToModel must not leave it out
            // even when it is empty.
            cf.clearProperty(kPropFillerCell);
            cf.setProperty(kPropCell, static_cast<int>(cells_.size()));
            cf.setProperty(kPropRow, rowProto);
            // The width the cell is shown with; TableToModel compares it with the width it finds
            // later to notice a change of the columns.
            cf.setProperty(kPropWidth, place.width);
            vc.setFormat(cf);
            cells_.push_back(Prototype(cell));
            if (c1 > c0) view->mergeCells(r, c0, 1, c1 - c0 + 1);
            shown.push_back({r, c0, &cell});
        }
    }
    // The cell's own text goes into the first block of the view's cell, each child paragraph into
    // a further block. TableToModel relies on this order: the first block is the cell, the
    // following ones its children.
    for (const Shown& s : shown) {
        QTextCursor c = view->cellAt(s.row, s.column).firstCursorPosition();
        QTextBlockFormat bf = c.blockFormat();
        SetAlignment(bf, *s.cell);
        c.setBlockFormat(bf);
        InsertChars(c, *s.cell);
        for (const auto& child : s.cell->children) {
            // A new format for each child, so that it carries the child's own index and alignment
            // and nothing of the block before it.
            QTextBlockFormat cbf;
            cbf.setProperty(kPropPar, static_cast<int>(paragraphs_.size()));
            SetAlignment(cbf, *child);
            paragraphs_.push_back(Prototype(*child));
            c.insertBlock(cbf);
            InsertChars(c, *child);
        }
    }
}

// Builds the view anew from the edited area of the document. Edits not yet taken over by
// ApplyToModel are lost, the undo history is emptied, the caret goes to the start and the view
// counts as unmodified. Callers that want to keep the selection or the modified mark put them back
// afterwards.
void TWPEditor::Rebuild() {
    // Set by hand, because the document's signals are blocked below and contentsChanged does not
    // arrive.
    pagesDirty_ = true;
    // All lists are emptied together: the indices in the old view's formats point into them, and
    // that view is cleared as well.
    paragraphs_.clear();
    frozen_.clear();
    objects_.clear();
    anchors_.clear();
    cells_.clear();
    rows_.clear();
    tables_.clear();
    spots_.clear();
    QTextDocument* view = document();
    const QSignalBlocker blocker(view);
    // The view is built in one edit block without undo: it is laid out
    // once at the end, not again after each run (linear in the text).
    view->setUndoRedoEnabled(false);
    view->clear();
    QTextCursor cursor(view);
    cursor.beginEditBlock();
    // A header or footer that is no longer there: the body again (note 7).
    const bool areaGone = area_ != TWPEditArea::Body && AreaElement(area_, false) == nullptr;
    if (areaGone) area_ = TWPEditArea::Body;
    // The cursor's block has no paragraph yet: the first, and the line Qt
    // keeps after a table (note 8).
    bool fresh = true, anyTable = false;
    // Marks the cursor's block as an empty line that exists because of a table; ApplyToModel makes
    // no paragraph of it while it stays empty.
    const auto markFiller = [&cursor] {
        QTextBlockFormat filler;
        filler.setProperty(kPropFiller, true);
        cursor.setBlockFormat(filler);
    };
    for (const auto& p : EditedParagraphs()) {
        if (tablesEditable_ && IsEditableTable(*p)) {
            if (fresh) markFiller();
            cursor.movePosition(QTextCursor::End);
            BuildTable(cursor, *p);
            cursor.movePosition(QTextCursor::End);
            // Qt keeps a block behind a table. The next paragraph moves into it, otherwise an
            // additional empty line would appear there.
            fresh = true;
            anyTable = true;
            continue;
        }
        QTextBlockFormat bf;
        const bool frozen = p->type == WPPAR_Table || p->type == WPPAR_Row || p->cell != TWPCellKind::None ||
                            !p->children.empty();
        if (frozen) {
            bf.setProperty(kPropFrozen, static_cast<int>(frozen_.size()));
            // The view gets just a line of text, so the whole paragraph with its children is kept
            // here and goes back into the model unchanged. CanChange refuses edits in such a
            // block.
            frozen_.push_back(WPCloneParagraph(*p));
        } else {
            bf.setProperty(kPropPar, static_cast<int>(paragraphs_.size()));
            SetAlignment(bf, *p);
            int v = 0;
            // Twips to pixels, then the zoom: 720 twips are 48 pixels at 100 percent and 96 at
            // 200.
            if (p->attrs.Get(WPAT_IndentLeft, v)) bf.setLeftMargin(v / 15.0 * zoom_ / 100.0);
            paragraphs_.push_back(Prototype(*p));
        }
        if (fresh) cursor.setBlockFormat(bf);
        else cursor.insertBlock(bf);
        fresh = false;
        if (frozen) {
            QTextCharFormat f = FormatFor(*p, p->charSet);
            // Grey tells the user that this text cannot be edited.
            f.setForeground(QColor(90, 90, 90));
            cursor.insertText(FrozenText(*p), f);
            continue;
        }
        InsertChars(cursor, *p);
    }
    // A document that ends with a table has one more empty line, which is no paragraph of the
    // model. Without any paragraph or table the block stays unmarked, and ApplyToModel makes a
    // first paragraph of it.
    if (fresh && anyTable) markFiller();
    cursor.endEditBlock();
    view->setUndoRedoEnabled(true);
    // The band height depends on the zoom, so the margins are set again with each new view.
    ApplyBandMargins();
    // Undo must not lead back into the former view, whose indices belong to lists that have been
    // replaced.
    view->clearUndoRedoStacks();
    view->setModified(false);
    QTextCursor start(view);
    setTextCursor(start);
    // Sent when the view is complete, so that a listener that asks the editor sees the body.
    if (areaGone) emit EditAreaChanged();
    if (ruler_ != nullptr) ruler_->update();  // the zoom or the page may have changed
}

// Reads one block into p, which is a prototype or a new paragraph without text. The alignment is
// compared, each fragment is added as characters, and where the formatting no longer matches the
// set it came from, a changed set is used. At the end markers without a partner are taken out.
void TWPEditor::BlockToParagraph(const QTextBlock& block, TWPParagraph& p) {
    const QTextBlockFormat bf = block.blockFormat();
    // The alignment is the one property of the block the control edits.
    const Qt::Alignment a = bf.alignment();
    const int align = (a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : (a & Qt::AlignJustify) ? 3 : 0;
    int old = 0;
    // Written just when it differs. A paragraph without the attribute that stands on the left
    // stays without it, while centring it sets 1.
    if (p.attrs.Get(29, old) ? old != align : align != 0) p.attrs.Set(29, align);
    // The (pair number, mode) of each object the paragraph holds.
    std::set<std::pair<int, int>> held;
    for (const TWPChar& c : p.chars)
        if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size())
            held.insert({p.objects[static_cast<size_t>(c.object)].pairNumber, p.objects[static_cast<size_t>(c.object)].mode});
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat cf = fragment.charFormat();
        if (cf.hasProperty(kPropObject)) {
            const int oi = cf.intProperty(kPropObject);
            // An index without an object: the character has no meaning in the model and is left
            // out.
            if (oi < 0 || static_cast<size_t>(oi) >= objects_.size()) continue;
            const TWPTextObject& o = objects_[static_cast<size_t>(oi)];
            // One object per marker character (a copied marker is not a second object).
            for (qsizetype k = 0; k < fragment.text().size(); ++k) {
                // Copied field markers are dropped here, while the text around them stays. Other
                // objects may be repeated, and each copy becomes an object of its own in the
                // paragraph.
                if (o.type == WPOBJ_MergeField && held.count({o.pairNumber, o.mode}) != 0) continue;
                held.insert({o.pairNumber, o.mode});
                p.objects.push_back(objects_[static_cast<size_t>(oi)]);
                TWPChar c;
                // The character code the object had in the model, whatever character stands for it
                // in the view.
                c.code = anchors_[static_cast<size_t>(oi)];
                c.charSet = cf.hasProperty(kPropSet) ? cf.intProperty(kPropSet) : 0;
                c.object = static_cast<int>(p.objects.size() - 1);
                p.chars.push_back(c);
            }
            continue;
        }
        int set = cf.hasProperty(kPropSet) ? cf.intProperty(kPropSet) : 0;
        // A format can name a set the document does not have; set 0 takes its place, so the
        // lookups below stay within the list.
        if (set < 0 || static_cast<size_t>(set) >= doc_->charSets.size()) set = 0;
        // Formatting changed in the control: the old set with the changed
        // attributes replaced (note 2).
        const QTextCharFormat expected = FormatFor(p, set);
        const QStringList families = cf.fontFamilies().toStringList();
        const QString family = families.isEmpty() ? expected.fontFamilies().toStringList().value(0) : families.front();
        // A format without a font or size of its own counts as unchanged in that respect.
        const double points = cf.fontPointSize() > 0 ? cf.fontPointSize() : expected.fontPointSize();
        const QColor color = cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color() : QColor(Qt::black);
        const bool bold = cf.fontWeight() >= QFont::Bold;
        // The sizes are floating-point numbers scaled by the zoom, hence the tolerance; the other
        // attributes have to be equal.
        if (family != expected.fontFamilies().toStringList().value(0) ||
            std::abs(points - expected.fontPointSize()) > 0.01 || bold != (expected.fontWeight() >= QFont::Bold) ||
            cf.fontItalic() != expected.fontItalic() || cf.fontUnderline() != expected.fontUnderline() ||
            cf.fontStrikeOut() != expected.fontStrikeOut() || color != expected.foreground().color()) {
            // Starts as a copy, so attributes that the view does not show are carried into the
            // changed set.
            TWPCharSet changed = doc_->charSets[static_cast<size_t>(set)];
            changed.attrs.Set(WPAT_CharFont, doc_->tables.FontIndex(family));
            // The view shows the size times the zoom; the model keeps hundredths
            // of a point.
            changed.attrs.Set(WPAT_CharFontSize, static_cast<int>(std::lround(points * 100.0 / zoom_ * 100.0)));
            int mask = 0, on = 0;
            changed.attrs.Get(kEdStyleMask, mask);
            changed.attrs.Get(kEdStyleOn, on);
            // The four low bits are now decided by this set, and higher bits keep their values.
            // With 0x10 in both attributes, bold and underlined text gives the mask 0x1F and the
            // value 0x15.
            const int bits = (bold ? 1 : 0) | (cf.fontItalic() ? 2 : 0) | (cf.fontUnderline() ? 4 : 0) |
                             (cf.fontStrikeOut() ? 8 : 0);
            changed.attrs.Set(kEdStyleMask, mask | 0xF);
            changed.attrs.Set(kEdStyleOn, (on & ~0xF) | bits);
            // Red in the lowest byte, the reverse of what FormatFor does.
            changed.attrs.Set(WPAT_CharColor,
                              doc_->tables.ColorIndex(static_cast<uint32_t>(color.red() | (color.green() << 8) |
                                                                           (color.blue() << 16))));
            set = doc_->CharSetIndex(changed);
        }
        // Converted to UCS-4 first, so that a surrogate pair in the view becomes one character of
        // the model.
        for (char32_t code : fragment.text().toUcs4()) {
            TWPChar c;
            c.code = (code == QChar::LineSeparator || code == QChar::ParagraphSeparator) ? 10 : code;
            c.charSet = set;
            p.chars.push_back(c);
        }
    }
    // A field whose other marker was deleted is no field any more.
    std::set<std::pair<int, bool>> ends;  // pair number, opening
    for (const TWPTextObject& o : p.objects)
        if (o.type == WPOBJ_MergeField) ends.insert({o.pairNumber, o.Opening()});
    std::vector<bool> drop(p.objects.size(), false);
    for (size_t i = 0; i < p.objects.size(); ++i) {
        const TWPTextObject& o = p.objects[i];
        // Looks for the opposite end: with only the opening marker of pair 7 present, (7, closing)
        // is not found and the marker is dropped.
        if (o.type == WPOBJ_MergeField) drop[i] = ends.count({o.pairNumber, !o.Opening()}) == 0;
    }
    // Leaving out objects shifts the indices behind them, so both lists are written anew: with
    // object 1 of 0, 1 and 2 dropped, the characters of object 2 now name index 1.
    std::vector<TWPChar> chars;
    std::vector<TWPTextObject> objects;
    for (const TWPChar& c : p.chars) {
        if (c.object >= 0) {
            if (drop[static_cast<size_t>(c.object)]) continue;
            objects.push_back(p.objects[static_cast<size_t>(c.object)]);
            TWPChar k = c;
            k.object = static_cast<int>(objects.size() - 1);
            chars.push_back(k);
        } else {
            chars.push_back(c);
        }
    }
    p.chars = std::move(chars);
    p.objects = std::move(objects);
}

// The reverse of BuildTable: goes through the grid row by row and makes model cells from the
// prototypes named in the cell formats and the text in the view. For each cell with text of its
// own, record gets its first position with its row and cell index, for SpotInModel. A grid without
// any cell gives a null pointer.
std::unique_ptr<TWPParagraph> TWPEditor::TableToModel(QTextTable& view, SpotRecord& record) {
    const QTextTableFormat tf = view.format();
    // A table that did not come from BuildTable, such as a pasted one, has no prototype and
    // becomes a plain table.
    const int ti = tf.hasProperty(kPropTable) ? tf.intProperty(kPropTable) : -1;
    std::unique_ptr<TWPParagraph> table;
    if (ti >= 0 && static_cast<size_t>(ti) < tables_.size()) {
        table = Prototype(*tables_[static_cast<size_t>(ti)]);
    } else {
        table = std::make_unique<TWPParagraph>();
        table->type = WPPAR_Table;
    }
    const bool fixed = tf.boolProperty(kPropFixedWidths);
    // The columns' widths in twips.
    const QList<QTextLength> constraints = tf.columnWidthConstraints();
    // Pixels back to twips: 200 at 100 percent are 3000. A column without a fixed length counts as
    // an equal share of the text width.
    std::vector<int> widths;
    for (int c = 0; c < view.columns(); ++c) {
        const QTextLength l = constraints.value(c);
        widths.push_back(l.type() == QTextLength::FixedLength
                             ? static_cast<int>(std::lround(l.rawValue() * 1500.0 / zoom_))
                             : TextWidthTwips() / std::max(1, view.columns()));
    }
    const auto spanWidth = [&widths](int from, int count) {
        int w = 0;
        for (int c = from; c < from + count && static_cast<size_t>(c) < widths.size(); ++c) w += widths[static_cast<size_t>(c)];
        return w;
    };
    // The prototype a format names, or null when the property is missing or its index lies outside
    // the list.
    const auto proto = [](const std::vector<std::unique_ptr<TWPParagraph>>& list, const QTextFormat& f, int property) {
        const int i = f.hasProperty(property) ? f.intProperty(property) : -1;
        return i >= 0 && static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)].get() : nullptr;
    };
    bool widthsChanged = false;
    // The pointers stay valid although rows and cells are moved below, since moving a unique_ptr
    // leaves the paragraph where it is.
    std::vector<std::pair<TWPParagraph*, int>> written;  // cell, width
    for (int r = 0; r < view.rows(); ++r) {
        auto row = std::make_unique<TWPParagraph>();
        row->type = WPPAR_Row;
        std::map<int, int> votes;  // row prototype -> cells of this row that name it
        for (int c = 0; c < view.columns(); ++c) {
            const QTextTableCell vc = view.cellAt(r, c);
            // A cell that spans columns is returned for each of them and is taken at its first.
            // One that spans rows is met again in each row, which the branch for continuations
            // needs.
            if (!vc.isValid() || vc.column() != c) continue;
            const QTextTableCellFormat cf = vc.format().toTableCellFormat();
            const TWPParagraph* cellProto = proto(cells_, cf, kPropCell);
            const int width = spanWidth(c, vc.columnSpan());
            std::unique_ptr<TWPParagraph> cell;
            if (cellProto != nullptr) {
                cell = Prototype(*cellProto);
            } else {
                // A place of the grid that no cell of the model took.
                if (cf.boolProperty(kPropFillerCell) && CellIsEmpty(vc) && vc.rowSpan() == 1 && vc.columnSpan() == 1)
                    continue;
                cell = std::make_unique<TWPParagraph>();
                cell->type = WPPAR_Div;
                cell->cell = TWPCellKind::Cell;
                // A cell was added, so the old relative or equal widths no longer describe the
                // table.
                widthsChanged = true;
            }
            // The model has a cell in each row of a merge: the lower ones are empty and carry the
            // flag. A cell over three rows gives one cell with text and two flagged ones, all from
            // the prototype of the top cell.
            if (vc.row() != r) {
                // The continuation of a cell merged with the cells below.
                int flags = 0;
                cell->attrs.Get(WPAT_CELLFlags, flags);
                cell->attrs.Set(WPAT_CELLFlags, flags | kWPCellMergedAbove);
            } else {
                // Continuations do not vote, as their format belongs to a cell of an upper row.
                if (cf.hasProperty(kPropRow)) ++votes[cf.intProperty(kPropRow)];
                QTextBlock block = vc.firstCursorPosition().block();
                const int last = vc.lastCursorPosition().position();
                BlockToParagraph(block, *cell);
                // The row is appended at the end of this pass and the cell after its text is read,
                // so the present sizes are the indices they will have.
                record.cells.push_back({vc.firstPosition(), {static_cast<int>(table->children.size()), static_cast<int>(row->children.size())}});
                for (block = block.next(); block.isValid() && block.position() <= last; block = block.next()) {
                    const TWPParagraph* childProto = proto(paragraphs_, block.blockFormat(), kPropPar);
                    std::unique_ptr<TWPParagraph> child;
                    if (childProto != nullptr && IsPlainParagraph(*childProto)) {
                        child = Prototype(*childProto);
                    } else {
                        child = std::make_unique<TWPParagraph>();
                        child->type = WPPAR_Div;
                        // A new line in the cell takes over the cell's character set, as it has no
                        // prototype to take one from.
                        child->charSet = cell->charSet;
                    }
                    BlockToParagraph(block, *child);
                    cell->children.push_back(std::move(child));
                }
            }
            // Going through pixels and back may round, so a difference of one twip does not count
            // as a change.
            if (cf.hasProperty(kPropWidth) && std::abs(cf.intProperty(kPropWidth) - width) > 1) widthsChanged = true;
            if (fixed) cell->attrs.Set(WPAT_COLWIDTH, width);
            written.push_back({cell.get(), width});
            row->children.push_back(std::move(cell));
        }
        // A row that consists of left-out places alone disappears from the model.
        if (row->children.empty()) continue;
        // The row's own attributes: those of the row most of its cells came from.
        int best = -1, count = 0;
        for (const auto& [i, n] : votes)
            if (n > count) best = i, count = n;
        if (best >= 0 && static_cast<size_t>(best) < rows_.size()) {
            auto kept = Prototype(*rows_[static_cast<size_t>(best)]);
            // A prototype has no children, so the cells just read can be moved in whole.
            kept->children = std::move(row->children);
            row = std::move(kept);
        }
        table->children.push_back(std::move(row));
    }
    if (table->children.empty()) return nullptr;
    // A table without widths whose cells changed gets the widths it is shown with.
    if (!fixed && widthsChanged)
        for (auto& [cell, width] : written) cell->attrs.Set(WPAT_COLWIDTH, width);
    return table;
}

// Reads the whole view into new paragraphs and puts them in place of the edited area's list.
// Pointers to that area's old paragraphs are invalid afterwards, spots of SpotInModel included.
// The view and the side lists stay as they are, so it may run again without a Rebuild. On the way
// spots_ is filled, which maps positions of the view to indices in the new list.
void TWPEditor::ApplyToModel() {
    std::vector<std::unique_ptr<TWPParagraph>> body;
    spots_.clear();
    const auto addBlock = [&](const QTextBlock& block) {
        const QTextBlockFormat bf = block.blockFormat();
        SpotRecord record;
        record.from = block.position();
        // The length of a block includes its separator: a block at 10 with 5 characters has length
        // 6 and reaches to 15, the caret position at its end.
        record.to = block.position() + std::max(0, block.length() - 1);
        record.body = static_cast<int>(body.size());
        if (bf.hasProperty(kPropFrozen)) {
            const int i = bf.intProperty(kPropFrozen);
            if (i >= 0 && static_cast<size_t>(i) < frozen_.size()) {
                // Copied and not moved, since the next ApplyToModel needs the original again.
                body.push_back(WPCloneParagraph(*frozen_[static_cast<size_t>(i)]));
                spots_.push_back(record);
            }
            return;
        }
        // As soon as something is typed into the line it is longer than 1 and becomes a paragraph.
        // The record of a filler holds the index of the paragraph that follows it.
        if (bf.boolProperty(kPropFiller) && block.length() <= 1) {
            // An empty line beside a table (note 8).
            record.filler = true;
            spots_.push_back(record);
            return;
        }
        std::unique_ptr<TWPParagraph> p;
        // Pressing Enter passes the block format on, so both halves of a split paragraph name the
        // same prototype and both get its attributes.
        const int pi = bf.hasProperty(kPropPar) ? bf.intProperty(kPropPar) : -1;
        if (pi >= 0 && static_cast<size_t>(pi) < paragraphs_.size()) {
            p = WPCloneParagraph(*paragraphs_[static_cast<size_t>(pi)]);
        } else {
            p = std::make_unique<TWPParagraph>();
            p->type = WPPAR_P;
        }
        BlockToParagraph(block, *p);
        body.push_back(std::move(p));
        spots_.push_back(record);
    };
    // The root frame's iterator yields blocks and child frames in reading order; a table appears
    // here as one frame, and its blocks are not visited separately.
    for (auto it = document()->rootFrame()->begin(); !it.atEnd(); ++it) {
        QTextFrame* frame = it.currentFrame();
        if (frame == nullptr) {
            addBlock(it.currentBlock());
            continue;
        }
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table != nullptr && tablesEditable_) {
            SpotRecord record;
            // Begins at the character that opens the table, so that its edge belongs to the table
            // as well.
            record.from = table->firstPosition() - 1;
            record.to = table->lastPosition();
            record.body = static_cast<int>(body.size());
            record.table = true;
            // A table without cells adds neither a paragraph nor a record, which keeps the indices
            // in spots_ in step with the list.
            if (auto p = TableToModel(*table, record)) {
                body.push_back(std::move(p));
                spots_.push_back(std::move(record));
            }
            continue;
        }
        // Shown as text only: each of its lines is a paragraph (a table
        // pasted into a control whose tables are not editable).
        for (QTextBlock b = document()->findBlock(frame->firstPosition());
             b.isValid() && b.position() <= frame->lastPosition(); b = b.next())
            addBlock(b);
    }
    // The text goes back where it came from; a header or footer that went
    // away meanwhile is made again rather than the body overwritten.
    if (area_ != TWPEditArea::Body) {
        AreaElement(area_, true)->paragraphs = std::move(body);
        return;
    }
    doc_->body = std::move(body);
}

// Finds the paragraph, and in a table the row and cell, behind a position of the view. It uses the
// records of the last ApplyToModel and gives right answers just while neither view nor model has
// changed since. What cannot be found stays empty in the result, while the offset within the block
// is filled in first.
TWPViewSpot TWPEditor::SpotInModel(int position) const {
    TWPViewSpot spot;
    const QTextBlock block = document()->findBlock(position);
    spot.offset = block.isValid() ? position - block.position() : 0;
    for (const SpotRecord& r : spots_) {
        if (position < r.from || position > r.to) continue;
        spot.body = r.body;
        spot.filler = r.filler;
        if (r.filler || r.body < 0 || static_cast<size_t>(r.body) >= doc_->body.size()) return spot;
        TWPParagraph* p = doc_->body[static_cast<size_t>(r.body)].get();
        if (!r.table) {
            if (IsPlainParagraph(*p)) spot.paragraph = p;
            return spot;
        }
        spot.table = p;
        const QTextTable* view = qobject_cast<QTextTable*>(document()->frameAt(position));
        // Goes outwards from the innermost frame at the position until one of them is a table.
        for (QTextFrame* f = document()->frameAt(position); f != nullptr && view == nullptr; f = f->parentFrame())
            view = qobject_cast<QTextTable*>(f);
        if (view == nullptr) return spot;
        const QTextTableCell vc = view->cellAt(position);
        if (!vc.isValid()) return spot;
        // Cells were recorded by their first position, which is the same wherever in the cell the
        // position lies.
        for (const auto& [first, at] : r.cells) {
            if (first != vc.firstPosition()) continue;
            if (static_cast<size_t>(at.first) >= p->children.size()) return spot;
            spot.row = p->children[static_cast<size_t>(at.first)].get();
            if (static_cast<size_t>(at.second) >= spot.row->children.size()) return spot;
            spot.cell = spot.row->children[static_cast<size_t>(at.second)].get();
            // The cell's own text, or one of its further paragraphs.
            int k = 0;
            // Counts the blocks before this one within the cell: 0 is the cell's own text, 1 its
            // first child paragraph, so block k belongs to children[k - 1].
            for (QTextBlock b = vc.firstCursorPosition().block(); b.isValid() && b != block; b = b.next()) ++k;
            spot.paragraph = k == 0 ? spot.cell
                             : static_cast<size_t>(k - 1) < spot.cell->children.size() ? spot.cell->children[static_cast<size_t>(k - 1)].get()
                                                                                        : nullptr;
            return spot;
        }
        return spot;
    }
    return spot;
}

// The pointers in the result hold until the next ApplyToModel, which replaces the paragraphs.
TWPViewSpot TWPEditor::ModelSpotAt(int position) {
    ApplyToModel();
    return SpotInModel(position);
}

// The distinct cells of a selection that covers several cells; without such a selection the list
// is empty. The cells are collected first and the model is applied once, since a further
// ApplyToModel would invalidate the pointers of the spots already found.
std::vector<TWPViewSpot> TWPEditor::SelectedCellSpots() {
    const QTextCursor c = textCursor();
    QTextTable* table = c.currentTable();
    if (table == nullptr || !c.hasComplexSelection()) return {};
    int row = 0, rows = 0, column = 0, columns = 0;
    c.selectedTableCells(&row, &rows, &column, &columns);
    std::vector<int> firsts;
    for (int r = row; r < row + rows; ++r)
        for (int k = column; k < column + columns; ++k) {
            const QTextTableCell vc = table->cellAt(r, k);
            // A merged cell is returned for each place it covers and is taken once.
            if (vc.isValid() && std::find(firsts.begin(), firsts.end(), vc.firstPosition()) == firsts.end())
                firsts.push_back(vc.firstPosition());
        }
    ApplyToModel();
    std::vector<TWPViewSpot> out;
    for (int first : firsts) {
        const TWPViewSpot spot = SpotInModel(first);
        if (spot.cell != nullptr) out.push_back(spot);
    }
    return out;
}

// ---- table commands (note 8) ----------------------------------------------------------

namespace {
// The table at the caret and the cells the command works on: the selected
// ones, or the caret's cell.
struct TableTarget {
    QTextTable* table = nullptr;
    int row = 0, rows = 0, column = 0, columns = 0;
    bool selection = false;
};

// Text selected within a single cell is no selection of cells: the command then works on the
// caret's cell with all the rows and columns it spans. A null table in the result means there is
// nothing to work on.
TableTarget TargetOf(const QTextCursor& c) {
    TableTarget t;
    t.table = c.currentTable();
    if (t.table == nullptr) return t;
    if (c.hasComplexSelection()) {
        c.selectedTableCells(&t.row, &t.rows, &t.column, &t.columns);
        t.selection = t.rows > 0 && t.columns > 0;
    }
    if (!t.selection) {
        const QTextTableCell cell = t.table->cellAt(c.position());
        if (!cell.isValid()) {
            t.table = nullptr;
            return t;
        }
        t.row = cell.row();
        t.rows = cell.rowSpan();
        t.column = cell.column();
        t.columns = cell.columnSpan();
    }
    return t;
}

// Filled up to the number of columns, so that the commands can insert and replace by column index.
QList<QTextLength> ColumnWidths(const QTextTable& table) {
    QList<QTextLength> widths = table.format().columnWidthConstraints();
    while (widths.size() < table.columns()) widths << QTextLength(QTextLength::FixedLength, 100);
    return widths;
}

void SetColumnWidths(QTextTable& table, const QList<QTextLength>& widths) {
    // Starts from the table's present format, because setFormat replaces all of it and the index
    // of the prototype is stored there.
    QTextTableFormat f = table.format();
    f.setColumnWidthConstraints(widths);
    table.setFormat(f);
}
}  // namespace

// The condition for each table command: tables are editable, the editor is neither read-only nor
// protected, and the caret is in a table.
bool TWPEditor::InEditableTable() const {
    if (!tablesEditable_ || isReadOnly() || protected_) return false;
    return TargetOf(textCursor()).table != nullptr;
}

namespace {
// One step of the undo history for a table command.
class TableEdit {
public:
    // The edit block lasts as long as the object. The commands give it a scope of its own, so that
    // it is closed, and the table laid out, before they set the caret.
    explicit TableEdit(QTextDocument* doc) : cursor_(doc) { cursor_.beginEditBlock(); }
    ~TableEdit() { cursor_.endEditBlock(); }
    TableEdit(const TableEdit&) = delete;
    TableEdit& operator=(const TableEdit&) = delete;

private:
    QTextCursor cursor_;
};
}  // namespace

// Inserts as many rows as are selected above the selection and puts the caret into the first new
// one: with rows 2 to 4 selected, the new rows become 2 to 4 and the old ones move to 5 to 7.
bool TWPEditor::TableInsertRows() {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    {
        TableEdit edit(document());
        t.table->insertRows(t.row, t.rows);
    }
    QTextCursor c = t.table->cellAt(t.row, t.column).firstCursorPosition();
    setTextCursor(c);
    pagesDirty_ = true;
    return true;
}

bool TWPEditor::TableInsertColumns() {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    {
        TableEdit edit(document());
        // Read before the insertion, while the list still matches the old columns.
        QList<QTextLength> widths = ColumnWidths(*t.table);
        t.table->insertColumns(t.column, t.columns);
        // Each new column gets the width of the first selected one, and the columns moved to the
        // right keep theirs: A, B, C with B and C selected becomes A, B, B, B, C.
        for (int i = 0; i < t.columns; ++i) widths.insert(t.column + i, widths.value(t.column + i));
        SetColumnWidths(*t.table, widths);
    }
    setTextCursor(t.table->cellAt(t.row, t.column).firstCursorPosition());
    pagesDirty_ = true;
    return true;
}

namespace {
// Qt joins the lines before and after a table it removes as a whole; they
// stay two lines, the one after with its own format.
void RemoveWholeTable(QTextDocument* doc, QTextTable* table, bool rows) {
    // Position and formats are taken before the removal, because afterwards the table no longer
    // exists and the line behind it has been joined to the one before. Splitting at this position
    // brings the second line back. Removing all rows or all columns deletes the table, so its
    // pointer must not be used after this.
    const int at = table->firstPosition() - 1;
    const QTextBlock after = doc->findBlock(table->lastPosition() + 1);
    const QTextBlockFormat format = after.blockFormat();
    const QTextCharFormat chars = after.charFormat();
    if (rows) table->removeRows(0, table->rows());
    else table->removeColumns(0, table->columns());
    QTextCursor c(doc);
    c.setPosition(at);
    c.insertBlock(format, chars);
}
}  // namespace

bool TWPEditor::TableDeleteRows() {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    {
        TableEdit edit(document());
        // A selection over all rows removes the whole table, which needs the lines around it to be
        // kept apart. The table pointer is not used again after this line.
        if (t.row == 0 && t.rows >= t.table->rows()) RemoveWholeTable(document(), t.table, true);
        else t.table->removeRows(t.row, t.rows);
    }
    pagesDirty_ = true;
    return true;
}

bool TWPEditor::TableDeleteColumns() {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    {
        TableEdit edit(document());
        // The same for columns: with all of them chosen the table goes as a whole.
        if (t.column == 0 && t.columns >= t.table->columns()) RemoveWholeTable(document(), t.table, false);
        else t.table->removeColumns(t.column, t.columns);
    }
    pagesDirty_ = true;
    return true;
}

// With a selection the cells of each row, or of each column if vertically, become one; without one
// the caret's cell joins its right or lower neighbour. Returns false when nothing was merged.
bool TWPEditor::TableMergeCells(bool vertically) {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    QTextTable* table = t.table;
    // Counts cells and not places: a place counts where a cell begins, so a cell of two by two
    // counts once. mergeCells reports no result, and a count that has not changed tells that it
    // did nothing.
    const auto cellsOf = [table] {
        int n = 0;
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() == r && cell.column() == c) ++n;
            }
        return n;
    };
    const int cellsBefore = cellsOf();
    {
        TableEdit edit(document());
        if (t.selection && (vertically ? t.rows > 1 : t.columns > 1)) {
            // The selected cells of each row (column) become one.
            if (vertically) {
                for (int c = t.column; c < t.column + t.columns;) {
                    const QTextTableCell cell = table->cellAt(t.row, c);
                    // Steps over all the columns the cell spans, so that a cell already merged is
                    // handled once and not again from its middle.
                    const int span = std::max(1, cell.columnSpan());
                    table->mergeCells(t.row, c, t.rows, span);
                    c += span;
                }
            } else {
                for (int r = t.row; r < t.row + t.rows;) {
                    const QTextTableCell cell = table->cellAt(r, t.column);
                    const int span = std::max(1, cell.rowSpan());
                    table->mergeCells(r, t.column, span, t.columns);
                    r += span;
                }
            }
        } else if (!t.selection) {
            // The caret's cell with its neighbour of the same height (width).
            const QTextTableCell next = vertically ? table->cellAt(t.row + t.rows, t.column)
                                                   : table->cellAt(t.row, t.column + t.columns);
            if (next.isValid() && (vertically ? next.column() == t.column && next.columnSpan() == t.columns
                                              : next.row() == t.row && next.rowSpan() == t.rows))
                table->mergeCells(t.row, t.column, vertically ? t.rows + next.rowSpan() : t.rows,
                                  vertically ? t.columns : t.columns + next.columnSpan());
        }
    }
    if (cellsOf() == cellsBefore) return false;
    setTextCursor(table->cellAt(t.row, t.column).firstCursorPosition());
    pagesDirty_ = true;
    return true;
}

// Merged cells in the target are divided into the places they cover. If there are none, the
// caret's cell is halved by a new column.
bool TWPEditor::TableSplitCells() {
    if (!InEditableTable()) return false;
    const TableTarget t = TargetOf(textCursor());
    QTextTable* table = t.table;
    std::vector<std::pair<int, int>> merged;
    for (int r = t.row; r < t.row + t.rows; ++r)
        for (int c = t.column; c < t.column + t.columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Taken at the place where the cell begins, so each merged cell is listed once.
            // Splitting leaves the grid as it is, and the listed places stay right while the loop
            // below works through them.
            if (cell.row() == r && cell.column() == c && (cell.rowSpan() > 1 || cell.columnSpan() > 1))
                merged.push_back({r, c});
        }
    {
        TableEdit edit(document());
        if (!merged.empty()) {
            for (const auto& [r, c] : merged) table->splitCell(r, c, 1, 1);
        } else {
            // A new column right of the caret's cell; the other rows' cells
            // of that column stretch over it, so only the caret's cell is split.
            const QTextTableCell cell = table->cellAt(textCursor().position());
            const int r = cell.row(), c = cell.column();
            QList<QTextLength> widths = ColumnWidths(*table);
            const QTextLength old = widths.value(c);
            table->insertColumns(c + 1, 1);
            std::vector<int> done;
            for (int row = 0; row < table->rows(); ++row) {
                if (row == r) continue;
                const QTextTableCell other = table->cellAt(row, c);
                // A cell that spanned beyond column c was stretched by the insertion and ends
                // further right. Those that still end at c need to be merged with the new place
                // beside them.
                if (!other.isValid() || other.column() + other.columnSpan() - 1 != c) continue;  // stretched already
                if (std::find(done.begin(), done.end(), other.firstPosition()) != done.end()) continue;
                done.push_back(other.firstPosition());
                table->mergeCells(other.row(), other.column(), other.rowSpan(), other.columnSpan() + 1);
            }
            // The two columns together stay as wide as the old one: 200 becomes 100 and 100. The
            // table keeps its width, and the widened cells of the other rows keep theirs.
            const double half = old.rawValue() / 2;
            widths[c] = QTextLength(old.type(), half);
            widths.insert(c + 1, QTextLength(old.type(), old.rawValue() - half));
            SetColumnWidths(*table, widths);
        }
    }
    setTextCursor(table->cellAt(t.row, t.column).firstCursorPosition());
    pagesDirty_ = true;
    return true;
}

// Loads into the document that is shown and goes back to its body. If loading fails, the view is
// not built again. Edits in the view are not applied first, as the loaded text takes their place.
bool TWPEditor::LoadFromData(const QByteArray& data, const QString& format, QString* error) {
    if (!WPLoad(*doc_, data, format, error)) return false;
    const bool leaves = area_ != TWPEditArea::Body;
    area_ = TWPEditArea::Body;
    Rebuild();
    if (leaves) emit EditAreaChanged();
    return true;
}

QByteArray TWPEditor::SaveToData(const QString& format) {
    // The document may be behind the view until this has run.
    ApplyToModel();
    return WPSave(*doc_, format);
}

// The look of the markers is part of the formats in the view, hence the new view. Marker
// characters are there in both cases, so positions in the text do not shift.
void TWPEditor::SetMarkersVisible(bool visible) {
    if (visible == markersVisible_) return;
    ApplyToModel();
    markersVisible_ = visible;
    Rebuild();
}

void TWPEditor::SetMarkerColor(const QColor& color) {
    ApplyToModel();
    markerColor_ = color;
    Rebuild();
}

// The old zoom must still be set while ApplyToModel runs, because BlockToParagraph uses it to take
// the zoom out of the sizes. With 200 set too early, text shown at 12 points for 100 percent would
// be taken for 6 points.
void TWPEditor::SetZoom(int percent) {
    percent = std::clamp(percent, 10, 500);
    if (percent == zoom_) return;
    ApplyToModel();
    zoom_ = percent;
    Rebuild();
}

// A display option of Qt's document; the text is the same, so no new view is needed.
void TWPEditor::SetFormattingMarks(bool shown) {
    formattingMarks_ = shown;
    QTextOption option = document()->defaultTextOption();
    QTextOption::Flags flags = option.flags();
    flags.setFlag(QTextOption::ShowTabsAndSpaces, shown);
    flags.setFlag(QTextOption::ShowLineAndParagraphSeparators, shown);
    option.setFlags(flags);
    document()->setDefaultTextOption(option);
}

// Finds the fields from the markers in the view each time it is called, so the result fits the
// present text and its positions go out of date with the next edit. Field.open and Field.close are
// the positions of the marker characters. Markers without a partner make no field.
std::vector<TWPEditor::Field> TWPEditor::Fields() const {
    std::vector<Field> out;
    // The positions of the openings not yet closed, by pair number (the
    // latest last): a closing marker finds its opening at once.
    std::unordered_map<int, std::vector<int>> open;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.hasProperty(kPropObject)) continue;
            const int oi = cf.intProperty(kPropObject);
            if (oi < 0 || static_cast<size_t>(oi) >= objects_.size()) continue;
            const TWPTextObject& o = objects_[static_cast<size_t>(oi)];
            if (o.type != WPOBJ_MergeField) continue;
            if (o.Opening()) {
                open[o.pairNumber].push_back(f.position());
            } else if (auto at = open.find(o.pairNumber); at != open.end() && !at->second.empty()) {
                // The latest open marker of the same pair number is the partner, so of two
                // openings the inner one is closed first.
                out.push_back({at->second.back(), f.position(), o.name});
                at->second.pop_back();
            }
        }
    }
    // Fields are found in the order of their closing markers, inner ones first; the callers rely
    // on the order of the openings.
    std::sort(out.begin(), out.end(), [](const Field& a, const Field& b) { return a.open < b.open; });
    return out;
}

// The object whose character stands at this position, or null. The pointer leads into objects_ and
// holds until that list grows or is rebuilt. A change made through it reaches the model with the
// next ApplyToModel; ObjectChanged has to be called so that it is shown.
TWPTextObject* TWPEditor::ObjectAt(int position) {
    if (position < 0 || position >= document()->characterCount() - 1) return nullptr;
    // A cursor's format is that of the character before it.
    QTextCursor after(document());
    after.setPosition(position + 1);
    const QTextCharFormat cf = after.charFormat();
    if (!cf.hasProperty(kPropObject)) return nullptr;
    const int oi = cf.intProperty(kPropObject);
    if (oi < 0 || static_cast<size_t>(oi) >= objects_.size()) return nullptr;
    return &objects_[static_cast<size_t>(oi)];
}

const TWPTextObject* TWPEditor::ObjectAt(int position) const {
    // The other overload changes nothing itself; it merely returns a pointer that allows changes.
    return const_cast<TWPEditor*>(this)->ObjectAt(position);
}

void TWPEditor::SetTextObjectText(TextObjectTextFunction function) {
    objectText_ = std::move(function);
    // Every text object takes the room of its new text.
    document()->markContentsDirty(0, document()->characterCount());
}

// The function set by SetTextObjectText decides first. If there is none or it returns false, page
// number objects show a number sign in place of a number, and other objects show nothing.
QString TWPEditor::DisplayTextOf(const TWPTextObject& object) const {
    if (object.type != WPOBJ_TextObject) return {};
    QString text;
    if (objectText_ && objectText_(object, text)) return text;
    const QString name = object.name.trimmed().toUpper();
    if (name == QLatin1String("PAGE") || name == QLatin1String("NUMPAGES")) return QStringLiteral("#");
    return {};
}

QString TWPEditor::ObjectText(int position) const {
    const TWPTextObject* o = ObjectAt(position);
    return o == nullptr ? QString() : DisplayTextOf(*o);
}

// The position of the character under a point, or -1. Qt knows the nearest caret place, which may
// be on either side of the character, so the candidates are checked by the caret rectangles before
// and after each one: the point must lie between them and within the height of the line.
int TWPEditor::CharacterAt(const QPoint& viewportPos) const {
    const QTextCursor near = cursorForPosition(viewportPos);
    const int last = document()->characterCount() - 1;
    // The character after the nearest caret position, or a neighbour (a
    // hidden marker has no room of its own).
    for (const int c : {near.position(), near.position() - 1, near.position() + 1}) {
        if (c < 0 || c >= last) continue;
        QTextCursor before(document()), after(document());
        before.setPosition(c);
        after.setPosition(c + 1);
        const QRect a = cursorRect(before), b = cursorRect(after);
        if (b.top() != a.top() || b.x() <= a.x()) continue;  // a line break or a character without room
        if (viewportPos.x() >= a.x() && viewportPos.x() < b.x() && viewportPos.y() >= a.top() &&
            viewportPos.y() <= a.bottom())
            return c;
    }
    return -1;
}

// The markers count as part of the field. The fields are sorted by their opening, so of nested
// fields the outermost is named. Outside all fields, the name of a text object at the position is
// given.
QString TWPEditor::FieldNameAt(int position) const {
    if (position < 0) return {};
    for (const Field& f : Fields())
        if (position >= f.open && position <= f.close) return f.name;
    const TWPTextObject* o = ObjectAt(position);
    return o != nullptr && o->type == WPOBJ_TextObject ? o->name : QString();
}

// To be called after an object was changed through ObjectAt. The character in the text stays the
// same, so the document would neither lay it out again nor count as modified on its own.
void TWPEditor::ObjectChanged(int position) {
    document()->markContentsDirty(position, 1);
    document()->setModified(true);
    viewport()->update();
}

// Whether the characters from from up to, but not including, from + length touch a field or an
// object. With the markers at 5 and 9, the range 6 to 8 lies in the field; for a field named Feld
// that alone does not count, but its markers and any object in it do.
bool TWPEditor::InFieldOrObject(int from, int length) const {
    const int to = from + length;
    for (const Field& f : Fields()) {
        if (to <= f.open || from > f.close) continue;
        // The markers always; the text between them unless the user fills it.
        const bool markers = (from <= f.open && f.open < to) || (from <= f.close && f.close < to);
        if (markers || f.name != QLatin1String("Feld")) return true;
    }
    for (int p = from; p < to; ++p)
        if (ObjectAt(p) != nullptr) return true;
    return false;
}

void TWPEditor::SetRulerVisible(bool visible) {
    rulerVisible_ = visible;
    if (visible) Ruler();
    if (ruler_ != nullptr) ruler_->setVisible(visible);
    PlaceRuler();
}

// Created on first use, so ruler_ is null until then and the other methods test for that.
TWPRuler* TWPEditor::Ruler() {
    if (ruler_ == nullptr) {
        ruler_ = new TWPRuler(this);
        ruler_->setObjectName(QStringLiteral("Ruler"));
        ruler_->setVisible(rulerVisible_);
        // The ruler moves with the text.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, ruler_, [this] { ruler_->update(); });
    }
    return ruler_;
}

// The top viewport margin makes room for the ruler. It has to be set before the geometry is read,
// since it moves the viewport down; the ruler then fills the strip above. Without a ruler the
// height is 0 and the room is given back.
void TWPEditor::PlaceRuler() {
    const int height = rulerVisible_ && ruler_ != nullptr ? ruler_->sizeHint().height() : 0;
    setViewportMargins(0, height, 0, 0);
    if (ruler_ != nullptr && rulerVisible_) {
        const QRect area = viewport()->geometry();
        ruler_->setGeometry(area.left(), area.top() - height, area.width(), height);
        ruler_->update();
    }
}

void TWPEditor::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    PlaceRuler();
}

// The prototype of the caret's paragraph: attributes as of the last Rebuild, without text. Null
// where the block names none, as in a paragraph shown as text only or the first line of a table
// cell.
const TWPParagraph* TWPEditor::CurrentParagraph() const {
    const QTextBlockFormat bf = textCursor().blockFormat();
    const int pi = bf.hasProperty(kPropPar) ? bf.intProperty(kPropPar) : -1;
    return pi >= 0 && static_cast<size_t>(pi) < paragraphs_.size() ? paragraphs_[static_cast<size_t>(pi)].get() : nullptr;
}

int TWPEditor::FieldCount() const { return static_cast<int>(Fields().size()); }

// Works with caret places and not characters: with markers at 5 and 9, the places 6 to 9 are
// inside, from behind the opening to before the closing marker.
QString TWPEditor::CurrentFieldName() const {
    const int pos = textCursor().position();
    for (const Field& f : Fields())
        if (pos > f.open && pos <= f.close) return f.name;
    return {};
}

// Puts the caret behind the opening marker of the next or previous field and wraps round at the
// ends; false when there are no fields. Both directions rely on Fields being sorted by opening.
bool TWPEditor::GotoNextField(bool backwards) {
    const std::vector<Field> fields = Fields();
    if (fields.empty()) return false;
    const int pos = textCursor().position();
    const Field* target = nullptr;
    if (!backwards) {
        for (const Field& f : fields)
            if (f.open + 1 > pos) {
                target = &f;
                break;
            }
        if (!target) target = &fields.front();
    } else {
        // From within a field the search starts at its opening, so that going back does not stop
        // at the same field. With fields at 5 to 9 and 20 to 25 and the caret at 22, current is 20
        // and the caret goes to 6; from there it wraps round to 21.
        int current = pos;
        for (const Field& f : fields)
            if (pos > f.open && pos <= f.close) current = f.open;
        for (const Field& f : fields)
            if (f.open < current && f.open + 1 != pos) target = &f;
        if (!target) target = &fields.back();
    }
    QTextCursor c = textCursor();
    c.setPosition(target->open + 1);
    setTextCursor(c);
    return true;
}

bool TWPEditor::GotoFirstField() {
    QTextCursor c = textCursor();
    // A field that opens at position 0 is still found, since its inside starts at 1 and so lies
    // after the caret.
    c.setPosition(0);
    setTextCursor(c);
    return GotoNextField();
}

// The common rule for edits by key, paste, drop, input method and replacing. Paragraphs shown as
// text only refuse changes even without protection. In a protected document the range must lie
// between the markers of one field: with markers at 5 and 9, 6 to 9 may change, 5 to 7 may not.
bool TWPEditor::CanChange(int from, int to) const {
    if (from > to) std::swap(from, to);
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
        if (b.blockFormat().hasProperty(kPropFrozen)) return false;
    if (!protected_) return true;
    for (const Field& f : Fields())
        if (from > f.open && to <= f.close) return true;
    return false;
}

bool TWPEditor::SelectionChangeAllowed() const {
    const QTextCursor c = textCursor();
    return CanChange(c.selectionStart(), c.selectionEnd());
}

// Works out which range the key would change and asks CanChange before Qt sees the event. A
// refused key is accepted, so that it does not travel on to the parent widget.
void TWPEditor::keyPressEvent(QKeyEvent* event) {
    // In a protected document Tab leads from field to field, as in a form, and does not insert a
    // tab.
    if (protected_ && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        GotoNextField(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    // Ctrl+B, Ctrl+I, Ctrl+U: bold, italic, underline of the selection, in
    // every window whose own commands do not take the keys first.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == Qt::ControlModifier &&
        (event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U)) {
        ToggleCharStyle(event->key() == Qt::Key_B   ? TCharToggle::Bold
                        : event->key() == Qt::Key_I ? TCharToggle::Italic
                                                    : TCharToggle::Underline);
        event->accept();
        return;
    }
    const QTextCursor c = textCursor();
    int from = c.selectionStart(), to = c.selectionEnd();
    bool changes = false;
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) {
        changes = true;
    } else if (event->key() == Qt::Key_Backspace) {
        changes = true;
        // Without a selection Backspace removes the character before the caret, so that one is
        // tested too. Directly behind an opening marker the range then includes the marker, and a
        // protected document refuses.
        if (from == to) from = std::max(0, from - 1);
    } else if (event->key() == Qt::Key_Delete) {
        changes = true;
        // The same for the character behind the caret: before a closing marker the range reaches
        // beyond the field.
        if (from == to) to = from + 1;
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        changes = true;
        // New paragraphs are not allowed in a protected document, not even inside a field.
        if (protected_) {
            event->accept();
            return;
        }
    } else if (!event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
               (event->text().at(0).isPrint() || event->text().at(0) == u'\t')) {
        changes = true;
    }
    if (changes && !CanChange(from, to)) {
        event->accept();
        return;
    }
    // After the check, so that a refused key does not change the format at the caret.
    if (changes && !event->text().isEmpty()) TypeWithoutObjectFormat();
    QTextEdit::keyPressEvent(event);
}

void TWPEditor::TypeWithoutObjectFormat() {
    // Text typed right after a marker or text object would take that
    // character's format and so become part of the object; it takes the
    // paragraph's format of the same character set instead.
    QTextCursor c = textCursor();
    const QTextCharFormat cf = c.charFormat();
    if (!cf.hasProperty(kPropObject)) return;
    const QTextBlockFormat bf = c.blockFormat();
    const int pi = bf.hasProperty(kPropPar) ? bf.intProperty(kPropPar) : -1;
    const int set = cf.hasProperty(kPropSet) ? cf.intProperty(kPropSet) : 0;
    QTextCharFormat plain;
    if (pi >= 0 && static_cast<size_t>(pi) < paragraphs_.size()) {
        // Built from the paragraph and the set, because the marker's own format holds the marker
        // colour or, when hidden, a tiny transparent font.
        plain = FormatFor(*paragraphs_[static_cast<size_t>(pi)], set);
    } else {
        // Without a prototype the character's format is used, less what makes it an object, and in
        // black in place of the marker's colour.
        plain = cf;
        plain.clearProperty(kPropObject);
        plain.clearProperty(QTextFormat::ObjectType);
        plain.setForeground(QColor(Qt::black));
    }
    setCurrentCharFormat(plain);
}

bool TWPEditor::canInsertFromMimeData(const QMimeData* source) const {
    return QTextEdit::canInsertFromMimeData(source) && SelectionChangeAllowed();
}

void TWPEditor::insertFromMimeData(const QMimeData* source) {
    // Tested here as well, since Qt can call this without having asked canInsertFromMimeData
    // before.
    if (!SelectionChangeAllowed()) return;
    QTextEdit::insertFromMimeData(source);
}

void TWPEditor::dragMoveEvent(QDragMoveEvent* event) {
    const QTextCursor c = cursorForPosition(event->position().toPoint());
    // Just the place of the drop matters here, an empty range at the nearest caret position.
    if (!CanChange(c.position(), c.position())) {
        event->ignore();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void TWPEditor::dropEvent(QDropEvent* event) {
    const QTextCursor c = cursorForPosition(event->position().toPoint());
    if (!CanChange(c.position(), c.position())) {
        event->ignore();
        return;
    }
    // Moving text out of a place that may not change copies it instead.
    if (event->source() == this && event->dropAction() == Qt::MoveAction && !SelectionChangeAllowed())
        event->setDropAction(Qt::CopyAction);
    QTextEdit::dropEvent(event);
}

void TWPEditor::inputMethodEvent(QInputMethodEvent* event) {
    // Text that is still being composed passes through; the commit string is what changes the
    // document.
    if (!event->commitString().isEmpty() && !SelectionChangeAllowed()) {
        event->accept();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void TWPEditor::contextMenuEvent(QContextMenuEvent* event) {
    // Qt hands the menu over to the caller, so it is deleted on leaving.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!menu) return;
    // What would change the text is offered only where it may change.
    const bool allowed = SelectionChangeAllowed();
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete") ||
            name == QLatin1String("edit-paste"))
            if (!allowed) action->setEnabled(false);
    }
    menu->exec(event->globalPos());
}

// Counts runs of word characters, so "re-use" counts as two. The brackets of field markers match
// nothing and do not add to the number.
int TWPEditor::WordCount() const {
    static const QRegularExpression word(QStringLiteral("[\\w\\d]+"));
    int n = 0;
    auto it = word.globalMatch(toPlainText());
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Lines as they are laid out at the present width of the view; a block that has no lines yet
// counts as one.
int TWPEditor::LineCount() const {
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        n += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return n;
}

// Laying out the pages is expensive, so the number is kept until the text changes or the view is
// rebuilt. The layout works on the model, which therefore has to be brought up to date first.
int TWPEditor::PageCount() {
    if (!pagesDirty_) return pageCount_;
    ApplyToModel();
    pageCount_ = TWPLayout(*doc_).PageCount();
    pagesDirty_ = false;
    return pageCount_;
}

// An estimate that spreads the blocks evenly over the pages: block 40 of 100 in a document of 5
// pages gives 1 + 40 * 5 / 100 = 3.
int TWPEditor::CurrentPage() {
    const int pages = PageCount();
    const int blocks = std::max(1, document()->blockCount());
    return std::min(pages, 1 + textCursor().blockNumber() * pages / blocks);
}

// Replaces where CanChange permits and returns the number of replacements made. The edit block
// makes them one undo step. An empty search text is turned away at once.
int TWPEditor::ReplaceAll(const QString& find, const QString& replacement, QTextDocument::FindFlags flags) {
    if (find.isEmpty()) return 0;
    int n = 0;
    QTextCursor edit(document());
    edit.beginEditBlock();
    QTextCursor found = document()->find(find, 0, flags);
    while (!found.isNull()) {
        if (CanChange(found.selectionStart(), found.selectionEnd())) {
            found.insertText(replacement);
            ++n;
        }
        // Goes on behind the match or the text just inserted, so a replacement that contains the
        // search text is not found again.
        found = document()->find(find, found.selectionEnd(), flags);
    }
    edit.endEditBlock();
    return n;
}

}  // namespace kx

// ---- dialogs ------------------------------------------------------------------------

namespace kx {

namespace {
// The selection as it was before the view was built again.
void RestoreSelection(QTextEdit& edit, int anchor, int position) {
    // The new text can be shorter, so both ends are limited to it. The anchor is set first and the
    // position then moved away from it, which keeps the direction of the selection.
    const int end = std::max(0, edit.document()->characterCount() - 1);
    QTextCursor c(edit.document());
    c.setPosition(std::clamp(anchor, 0, end));
    c.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
}
}  // namespace

// The frame for dialogs that work on paragraphs: applies the view, hands the selected paragraphs
// of the model to edit, and on true builds the view again and restores the selection. The pointers
// are valid during the call alone. On false the view stays as it is.
bool TWPEditor::EditSelectedParagraphs(const std::function<bool(std::vector<TWPParagraph*>&)>& edit) {
    const QTextCursor before = textCursor();
    const int anchor = before.anchor(), position = before.position();
    ApplyToModel();
    // The body paragraphs from the selection's start to its end (a table as a whole).
    const TWPViewSpot from = SpotInModel(before.selectionStart()), to = SpotInModel(before.selectionEnd());
    const int first = from.body;
    // A filler line carries the index of the paragraph behind it, which is not selected. With
    // paragraph 0, a table as 1 and the selection ending in the line after the table, the index is
    // 2 and the last paragraph is 1.
    const int last = to.filler ? to.body - 1 : to.body;
    std::vector<TWPParagraph*> paragraphs;
    auto& edited = EditedParagraphs();
    for (int i = std::max(0, first); i <= last && static_cast<size_t>(i) < edited.size(); ++i)
        paragraphs.push_back(edited[static_cast<size_t>(i)].get());
    if (paragraphs.empty() || !edit(paragraphs)) return false;
    Rebuild();
    RestoreSelection(*this, anchor, position);
    return true;
}


namespace {
// Tables and containers are shown as text only; numbering, tabs and styles
// go to the plain paragraphs of a selection.
bool KeepTextParagraphs(std::vector<TWPParagraph*>& ps) {
    std::erase_if(ps, [](const TWPParagraph* p) {
        return p->type == WPPAR_Table || p->type == WPPAR_Row || p->cell != TWPCellKind::None || !p->children.empty();
    });
    return !ps.empty();
}
}  // namespace

bool TWPEditor::ExecutePageDialog() {
    const int anchor = textCursor().anchor(), position = textCursor().position();
    // The edits have to be in the model before the dialog, because the Rebuild after it shows just
    // what the model holds. If the dialog is cancelled, the view is left alone.
    ApplyToModel();
    if (!TWPPageDialog::Execute(doc_->pageFormat, this)) return false;
    Rebuild();
    RestoreSelection(*this, anchor, position);
    return true;
}

bool TWPEditor::ExecuteHeaderFooterDialog() {
    const int anchor = textCursor().anchor(), position = textCursor().position();
    ApplyToModel();
    TWPHeaderFooterDialog dialog(this);
    dialog.Fill(*doc_, TWPElementKind::Header, TWPRange::OnAllPages);
    if (!wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(*doc_, error); })) return false;
    Rebuild();
    RestoreSelection(*this, anchor, position);
    return true;
}

bool TWPEditor::ExecuteParagraphDialog() {
    return EditSelectedParagraphs([this](std::vector<TWPParagraph*>& ps) {
        if (!KeepTextParagraphs(ps)) return false;
        // The dialog works on a scratch paragraph, so cancelling it leaves the document's
        // paragraphs untouched.
        TWPParagraph first;
        first.attrs = ps.front()->attrs;
        if (!TWPParagraphDialog::Execute(first, this)) return false;
        // What the dialog shows goes to every paragraph of the selection.
        const TWPAttrList before = ps.front()->attrs;
        for (const auto& [number, value] : first.attrs.pairs) {
            int old = 0;
            // What the dialog left as it was is not handed on, so the other paragraphs keep their
            // own values there. If just the alignment was changed, their differing indents remain.
            if (before.Get(number, old) && old == value) continue;
            for (TWPParagraph* p : ps) p->attrs.Set(number, value);
        }
        return true;
    });
}

bool TWPEditor::ExecuteNumberingDialog() {
    return EditSelectedParagraphs([this](std::vector<TWPParagraph*>& ps) {
        return KeepTextParagraphs(ps) && TWPNumberingDialog::Execute(*doc_, ps, this);
    });
}

bool TWPEditor::ExecuteBordersDialog() {
    return EditSelectedParagraphs([this](std::vector<TWPParagraph*>& ps) {
        // Takes the selection unfiltered, so whole tables reach this dialog too.
        return TWPBordersDialog::Execute(*doc_, ps, this);
    });
}

bool TWPEditor::ExecuteTabsDialog() {
    return EditSelectedParagraphs([this](std::vector<TWPParagraph*>& ps) {
        // With no plain paragraph in the selection the dialog does not open at all.
        return KeepTextParagraphs(ps) && TWPTabsDialog::Execute(*doc_, ps, this);
    });
}

bool TWPEditor::ExecuteStylesDialog() {
    return EditSelectedParagraphs([this](std::vector<TWPParagraph*>& ps) {
        KeepTextParagraphs(ps);  // the styles can be edited with a table chosen too
        return TWPStylesDialog::Execute(*doc_, ps, this);
    });
}

// Returns true when inserting is refused, after telling the user; the callers then stop.
bool TWPEditor::RefuseInsertHere() {
    if (SelectionChangeAllowed()) return false;
    Ui().MessageBox(QStringLiteral("An dieser Stelle kann nichts eingefügt werden."), QStringLiteral("Einfügen"),
                    UiIcon::Warning);
    return true;
}

bool TWPEditor::InsertSymbol(char32_t code, const QString& font) {
    if (RefuseInsertHere()) return false;
    QTextCursor c = textCursor();
    // The caret's format may be that of an object just before it. Without its object properties
    // the symbol becomes ordinary text, and ApplyToModel finds the other font and makes a
    // character set for it.
    QTextCharFormat f = c.charFormat();
    f.clearProperty(kPropObject);
    f.clearProperty(QTextFormat::ObjectType);
    f.setFontFamilies(QStringList{font});
    c.insertText(QString::fromUcs4(&code, 1), f);
    setTextCursor(c);
    return true;
}

// Changes the selected text, or without a selection what is typed next at the caret. Merging
// leaves the properties not named in format alone, among them the index of the character set.
void TWPEditor::MergeCharFormat(const QTextCharFormat& format) {
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
        c.mergeCharFormat(format);
    } else {
        mergeCurrentCharFormat(format);
    }
    viewport()->update();
}

bool TWPEditor::ExecuteCharacterDialog() {
    if (!SelectionChangeAllowed()) return false;
    const QTextCharFormat current = textCursor().charFormat();
    TWPCharStyle style;
    const QStringList families = current.fontFamilies().toStringList();
    if (!families.isEmpty()) style.font = families.front();
    // The dialog deals in real points, so the zoom is taken out here and put in again below: 18
    // shown at 150 percent appears as 12.
    if (current.fontPointSize() > 0) style.points = current.fontPointSize() * 100.0 / zoom_;
    style.bold = current.fontWeight() >= QFont::Bold;
    style.italic = current.fontItalic();
    style.underline = current.fontUnderline();
    style.strikeOut = current.fontStrikeOut();
    if (current.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor c = current.foreground().color();
        style.hasColor = true;
        style.color = static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    }
    if (!TWPCharacterDialog::Execute(style, this)) return false;
    // Holds just what the dialog returns, so that merging keeps the other properties of the text.
    // BlockToParagraph later sees the difference and makes the changed character set.
    QTextCharFormat changed;
    if (!style.font.isEmpty()) changed.setFontFamilies({style.font});
    if (style.points > 0) changed.setFontPointSize(style.points * zoom_ / 100.0);
    changed.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
    changed.setFontItalic(style.italic);
    changed.setFontUnderline(style.underline);
    changed.setFontStrikeOut(style.strikeOut);
    if (style.hasColor) {
        const uint32_t c = style.color;
        changed.setForeground(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    MergeCharFormat(changed);
    return true;
}

// The format at the caret decides for the whole selection: if it is bold there, all of it becomes
// normal, otherwise all of it bold.
bool TWPEditor::ToggleCharStyle(TCharToggle which) {
    if (!SelectionChangeAllowed()) return false;
    const QTextCharFormat current = textCursor().charFormat();
    QTextCharFormat changed;
    switch (which) {
        case TCharToggle::Bold:
            changed.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
            break;
        case TCharToggle::Italic:
            changed.setFontItalic(!current.fontItalic());
            break;
        case TCharToggle::Underline:
            changed.setFontUnderline(!current.fontUnderline());
            break;
    }
    MergeCharFormat(changed);
    return true;
}

// Inserts text as typed, each line as a paragraph of its own, in one undo step. New blocks take
// over the block format, so they name the same prototype and get the same paragraph attributes.
bool TWPEditor::InsertText(const QString& text) {
    if (RefuseInsertHere()) return false;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Before the cursor is fetched, so that its format is already free of an object next to the
    // caret.
    TypeWithoutObjectFormat();
    QTextCursor c = textCursor();
    const QTextCharFormat format = c.charFormat();
    c.beginEditBlock();
    const QStringList lines = t.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) c.insertBlock(c.blockFormat(), format);
        if (!lines[i].isEmpty()) c.insertText(lines[i], format);
    }
    c.endEditBlock();
    setTextCursor(c);
    return true;
}

// Registers the object and inserts one character whose format names it; it becomes part of a model
// paragraph with the next ApplyToModel.
bool TWPEditor::InsertObject(const TWPTextObject& object, char32_t anchor) {
    if (RefuseInsertHere()) return false;
    QTextCursor c = textCursor();
    QTextCharFormat f = c.charFormat();
    // Type 0 takes away the object type of a text object next to the caret, which the format may
    // have brought along.
    f.setObjectType(object.type == WPOBJ_TextObject ? kTextObjectType : 0);
    f.setProperty(kPropObject, static_cast<int>(objects_.size()));
    objects_.push_back(object);
    anchors_.push_back(anchor);
    c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    setTextCursor(c);
    return true;
}

bool TWPEditor::ExecuteSymbolDialog() {
    // Asked before the dialog opens, so that nobody chooses a symbol that then cannot be inserted.
    if (RefuseInsertHere()) return false;
    char32_t code = 0;
    QString font = textCursor().charFormat().fontFamilies().toStringList().value(0);
    if (!TWPSymbolDialog::Execute(code, font, this)) return false;
    return InsertSymbol(code, font);
}

bool TWPEditor::ExecutePictureDialog(bool onPage) {
    if (RefuseInsertHere()) return false;
    TWPTextObject picture;
    if (!TWPPictureDialog::Execute(picture, onPage, this)) return false;
    return InsertObject(picture);
}

// ---- header and footer (note 7) ---------------------------------------------------------

namespace {

// How strongly a header or footer range claims the first page of a letter
// that runs on (as the layout chooses: first-page texts before odd pages,
// those before "not on the last page", those before all pages); -1 when
// the first page does not show it.
int FirstPageRank(TWPRange range) {
    switch (range) {
        case TWPRange::OnFirstPage: return 4;
        case TWPRange::OnOddPages: return 3;
        case TWPRange::NotOnLastPage: return 2;
        case TWPRange::OnAllPages: return 1;
        default: return -1;
    }
}

// Objects count as content, so a footer that holds nothing but a page number is not empty.
// Children are searched as well.
bool ParagraphEmpty(const TWPParagraph& p) {
    if (!p.chars.empty() || !p.objects.empty()) return false;
    for (const auto& c : p.children)
        if (!ParagraphEmpty(*c)) return false;
    return true;
}

}  // namespace

// The list the view stands for at present. If the header or footer no longer exists, it is the
// body; Rebuild notices that and switches the area, too.
std::vector<std::unique_ptr<TWPParagraph>>& TWPEditor::EditedParagraphs() {
    if (area_ != TWPEditArea::Body)
        if (TWPTextElement* e = AreaElement(area_, false)) return e->paragraphs;
    return doc_->body;
}

// Looks the element up by kind, range and section each time instead of keeping a pointer, since
// elements can be removed or the document replaced meanwhile. With make a missing one is added;
// the body has no element.
TWPTextElement* TWPEditor::AreaElement(TWPEditArea area, bool make) {
    if (area == TWPEditArea::Body) return nullptr;
    const TWPElementKind kind = area == TWPEditArea::Header ? TWPElementKind::Header : TWPElementKind::Footer;
    for (const auto& e : doc_->elements)
        if (e->kind == kind && e->range == areaRange_ && e->section == areaSection_) return e.get();
    if (!make) return nullptr;
    TWPTextElement* e = doc_->AddElement(kind, areaRange_);
    e->section = areaSection_;
    return e;
}

// Switches between the body and the header or footer. The view is written to the old area first,
// an emptied header or footer is removed, then the new area is chosen and shown. One that was
// created on entering thus disappears again if nothing was typed.
void TWPEditor::SetEditArea(TWPEditArea area) {
    if (area == area_) return;
    // Rebuild marks the view as unmodified, but a mere change of area must not hide earlier edits,
    // so the mark is put back below.
    const bool modified = document()->isModified();
    ApplyToModel();
    // A header or footer left empty goes again.
    if (area_ != TWPEditArea::Body) {
        TWPTextElement* left = AreaElement(area_, false);
        if (left != nullptr && std::all_of(left->paragraphs.begin(), left->paragraphs.end(),
                                           [](const auto& p) { return ParagraphEmpty(*p); }))
            std::erase_if(doc_->elements, [left](const auto& e) { return e.get() == left; });
    }
    if (area != TWPEditArea::Body) {
        // The text the first page shows; an empty one on all pages when the
        // document has none.
        const TWPElementKind kind = area == TWPEditArea::Header ? TWPElementKind::Header : TWPElementKind::Footer;
        const TWPTextElement* best = nullptr;
        int bestRank = -1;
        for (const auto& e : doc_->elements) {
            if (e->kind != kind) continue;
            // Doubling the rank lets the section decide just between equal ranges: a first-page
            // text of section 3 gets 8 and beats one for odd pages in section 0 with 7.
            const int rank = FirstPageRank(e->range) * 2 + (e->section == 0 ? 1 : 0);
            if (FirstPageRank(e->range) >= 0 && rank > bestRank) {
                best = e.get();
                bestRank = rank;
            }
        }
        // Range and section are set before AreaElement is called, which searches and creates by
        // them.
        areaRange_ = best != nullptr ? best->range : TWPRange::OnAllPages;
        areaSection_ = best != nullptr ? best->section : 0;
        area_ = area;
        TWPTextElement* e = AreaElement(area, true);
        if (e->paragraphs.empty()) e->AddParagraph(WPPAR_P);
    } else {
        area_ = TWPEditArea::Body;
    }
    Rebuild();
    document()->setModified(modified);
    setFocus();
    viewport()->update();
    emit EditAreaChanged();
}

// Three lines of the widget's font and a little space, scaled by the zoom, but at least 24. A line
// height of 16 gives 56 at 100 percent and 28 at 50; at 10 percent the minimum applies.
int TWPEditor::BandHeight() const {
    const QFontMetrics metrics(font());
    return std::max(24, (metrics.height() * 3 + 8) * zoom_ / 100);
}

// Makes room above and below the text by the margins of the root frame; paintEvent draws the bands
// into it. This concerns the look alone, so the document's signals are blocked and its modified
// mark is kept.
void TWPEditor::ApplyBandMargins() {
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const double margin = bands_ ? BandHeight() : document()->documentMargin();
    if (format.topMargin() == margin && format.bottomMargin() == margin) return;
    format.setTopMargin(margin);
    format.setBottomMargin(margin);
    const QSignalBlocker blocker(document());
    const bool modified = document()->isModified();
    root->setFrameFormat(format);
    document()->setModified(modified);
}

void TWPEditor::SetHeaderFooterBands(bool on) {
    if (on == bands_) return;
    bands_ = on;
    // Without bands there is no way back by double-click, so the body is shown again. bands_ is
    // already changed here, so a Rebuild on the way uses the new margins.
    if (!on) SetEditArea(TWPEditArea::Body);
    ApplyBandMargins();
    viewport()->update();
}

// Compares in the document's coordinates, hence the scroll position is added. A point on the text
// keeps the present area. From a header or footer anywhere outside leads back to the body; from
// the body the space above leads to the header, the one below to the footer.
TWPEditor::TWPEditArea TWPEditor::AreaAt(const QPoint& viewportPos) const {
    if (!bands_) return area_;
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const double y = viewportPos.y() + verticalScrollBar()->value();
    const double top = layout->blockBoundingRect(document()->firstBlock()).top();
    const double bottom = layout->blockBoundingRect(document()->lastBlock()).bottom();
    if (y >= top && y <= bottom) return area_;
    if (area_ != TWPEditArea::Body) return TWPEditArea::Body;
    return y < top ? TWPEditArea::Header : TWPEditArea::Footer;
}

// A double-click on the text itself gives the present area and goes on to Qt, which selects the
// word.
void TWPEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    if (bands_ && event->button() == Qt::LeftButton) {
        const TWPEditArea target = AreaAt(event->position().toPoint());
        if (target != area_) {
            SetEditArea(target);
            event->accept();
            return;
        }
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void TWPEditor::paintEvent(QPaintEvent* event) {
    // The text first; the bands are then painted over the finished viewport.
    QTextEdit::paintEvent(event);
    if (!bands_) return;
    // The bands: what the other texts hold, greyed, and where a double-click
    // leads.
    const auto textOf = [this](TWPElementKind kind) {
        QStringList lines;
        const TWPTextElement* best = nullptr;
        int bestRank = -1;
        for (const auto& e : doc_->elements) {
            const int rank = FirstPageRank(e->range);
            if (e->kind == kind && rank > bestRank) {
                best = e.get();
                bestRank = rank;
            }
        }
        if (best != nullptr)
            for (const auto& p : best->paragraphs) lines << p->Text();
        return lines.join(QStringLiteral("  ")).simplified();
    };
    QString topText, bottomText;
    switch (area_) {
        case TWPEditArea::Body:
            topText = QStringLiteral("Kopfzeile: ") + textOf(TWPElementKind::Header);
            bottomText = QStringLiteral("Fußzeile: ") + textOf(TWPElementKind::Footer);
            break;
        case TWPEditArea::Header:
            topText = QStringLiteral("Kopfzeile bearbeiten (Doppelklick außerhalb: zurück zum Text)");
            bottomText = QStringLiteral("Text");
            break;
        case TWPEditArea::Footer:
            topText = QStringLiteral("Text");
            bottomText = QStringLiteral("Fußzeile bearbeiten (Doppelklick außerhalb: zurück zum Text)");
            break;
    }
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // The bands belong to the document, so they are moved by the scroll bars together with the
    // text.
    const double dy = -verticalScrollBar()->value();
    const double dx = -horizontalScrollBar()->value();
    const double width = std::max<double>(viewport()->width(), document()->size().width());
    const double top = layout->blockBoundingRect(document()->firstBlock()).top();
    const double bottom = layout->blockBoundingRect(document()->lastBlock()).bottom();
    const int band = BandHeight();
    QPainter painter(viewport());
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    painter.setFont(small);
    QPen dashed(QColor(150, 150, 150));
    dashed.setStyle(Qt::DashLine);
    // Ends where the first block begins, within the top margin that ApplyBandMargins set to the
    // same height; the lower band starts just below the last block in the same way.
    const QRectF topBand(dx + 4, dy + top - band, width - 8, band - 2);
    const QRectF bottomBand(dx + 4, dy + bottom + 2, width - 8, band - 2);
    painter.setPen(dashed);
    painter.drawLine(QPointF(topBand.left(), topBand.bottom()), QPointF(topBand.right(), topBand.bottom()));
    painter.drawLine(QPointF(bottomBand.left(), bottomBand.top()), QPointF(bottomBand.right(), bottomBand.top()));
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(topBand, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(topText, Qt::ElideRight, static_cast<int>(topBand.width())));
    painter.drawText(bottomBand, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(bottomText, Qt::ElideRight,
                                                      static_cast<int>(bottomBand.width())));
}

}  // namespace kx
