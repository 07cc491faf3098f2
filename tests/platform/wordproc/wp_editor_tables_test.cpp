// Tables edited as tables in the editor control: cells take typed text, rows
// and columns are inserted and deleted, cells merged and split, each in one
// step that undo takes back; what was not touched is written as it came, and
// cells merged vertically survive the native format and RTF.
#include <QTest>
#include <QTextTable>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/wordproc/kxtext_format.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"

namespace kx {
namespace {
namespace wp_editor_tables_test {

// A table of rows x columns whose cell (r, c) holds "<letter c><r + 1>" (a1,
// b1, ...); widths in twips, or none.
std::unique_ptr<TWPParagraph> Table(int rows, const std::vector<int>& widths, bool withWidths = true) {
    // The total of 3000 is only a filler: the loop below replaces each cell's width or removes it.
    // Without widths, the numbers in the list do not matter, just how many there are.
    auto table = WPMakeTable(rows, static_cast<int>(widths.size()), 3000);
    for (int r = 0; r < rows; ++r)
        for (size_t c = 0; c < widths.size(); ++c) {
            TWPParagraph& cell = *table->children[static_cast<size_t>(r)]->children[c];
            if (withWidths) cell.attrs.Set(WPAT_COLWIDTH, widths[c]);
            else cell.attrs.Remove(WPAT_COLWIDTH);
            // The text goes into the cell's own paragraph, not into a child of it. Row index 1 and
            // column index 2 give "c2".
            cell.AppendText(QString(QChar(u'a' + static_cast<char16_t>(c))) + QString::number(r + 1), 0);
        }
    return table;
}

// Each row's cells as "text/width" ("-" for no width, "^" for a cell that
// continues the one above).
QStringList Cells(const TWPParagraph& table) {
    // A cell keeps its first paragraph in itself and further ones as children, which are joined
    // with "|". A cell with "X", a second paragraph "Yb2" and a width of 2000 is written as
    // "X|Yb2/2000".
    QStringList rows;
    for (const auto& row : table.children) {
        QStringList cells;
        for (const auto& cell : row->children) {
            int w = 0, flags = 0;
            QString text = cell->Text();
            for (const auto& child : cell->children) text += QLatin1Char('|') + child->Text();
            // The flag is tested only if the attribute is there. For such a cell the mark replaces
            // the text, so text left in a covered cell would not show in the result.
            const bool continues = cell->attrs.Get(WPAT_CELLFlags, flags) && (flags & kWPCellMergedAbove);
            cells << (continues ? QStringLiteral("^") : text) + QLatin1Char('/') +
                         (cell->attrs.Get(WPAT_COLWIDTH, w) ? QString::number(w) : QStringLiteral("-"));
        }
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}

// The texts of merged cells as one: Qt puts them into further paragraphs of
// the cell or joins them with a line break.
QStringList Joined(QStringList rows) {
    // "a1|a2" and "a1\na2" both become "a1 a2". The list is taken by value, so the caller's rows
    // stay as they are.
    for (QString& row : rows) row.replace(QLatin1Char('|'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return rows;
}

// Returns the table with index n, counting from 0, or null if there are fewer. Only direct
// children of the root frame are looked at, and i goes up only for frames that are tables. The
// pointer belongs to the editor's document, so the tests fetch it again when they need it for
// another editor.
QTextTable* ViewTable(TWPEditor& editor, int n = 0) {
    int i = 0;
    for (QTextFrame* f : editor.document()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            if (i++ == n) return t;
    return nullptr;
}

// Puts the caret before the first character of the cell. If there is no table, the test fails, but
// only this helper is left and the caller goes on.
void PutCaret(TWPEditor& editor, int row, int column) {
    QTextTable* t = ViewTable(editor);
    ASSERT_NE(t, nullptr);
    editor.setTextCursor(t->cellAt(row, column).firstCursorPosition());
}

void SelectCells(TWPEditor& editor, int row, int column, int toRow, int toColumn) {
    QTextTable* t = ViewTable(editor);
    ASSERT_NE(t, nullptr);
    QTextCursor c = t->cellAt(row, column).firstCursorPosition();
    // Anchor and position lie in different cells, which Qt turns into a selection of whole cells.
    // Within a single cell it would be a plain text selection, and the check at the end would
    // fail.
    c.setPosition(t->cellAt(toRow, toColumn).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    ASSERT_TRUE(editor.textCursor().hasComplexSelection());
}

// Holds a document and the editor that shows it. A test fills doc first, then calls Show once, and
// after editing reads the result through TableInModel or SaveToData. The document is declared
// first so that it outlives the editor pointing to it.
struct Fixture {
    TWPDocument doc;
    TWPEditor editor;
    QByteArray original;
    void Show() {
        // The reference bytes are saved before the editor sees the document, so a change made just
        // by showing it would be noticed.
        original = KxTextSave(doc);
        // Has to come before SetDocument, so that the view is built with real tables; without the
        // setting a table is shown as text.
        editor.SetTablesEditable(true);
        editor.SetDocument(&doc);
    }
    const TWPParagraph& TableInModel(size_t index) {
        // Edits live in the view until they are applied, so this comes first. The reference points
        // into the model and should be fetched again after further edits.
        editor.ApplyToModel();
        size_t seen = 0;
        for (const auto& p : doc.body)
            if (p->type == WPPAR_Table && seen++ == index) return *p;
        // A function that returns a value cannot use ASSERT, so it notes the failure and hands out
        // an empty paragraph. That one is static because the reference has to stay valid after the
        // return.
        static TWPParagraph none;
        ADD_FAILURE() << "no table " << index;
        return none;
    }
};

TEST(WPEditorTables, ATableIsShownAsATableAndAnUntouchedDocumentIsWrittenAsItCame) {
    const struct {
        const char* name;
        bool textBefore, textAfter, twoTables, widths;
    } cases[] = {
        {"text around a table", true, true, false, true},
        {"a table alone", false, false, false, true},
        {"two tables one after the other", false, false, true, true},
        {"a table without widths", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.textBefore) f.doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Vorher"), 0);
        f.doc.body.push_back(Table(2, {1000, 2000}, c.widths));
        if (c.twoTables) f.doc.body.push_back(Table(1, {3000}, c.widths));
        if (c.textAfter) f.doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Nachher"), 0);
        f.Show();
        QTextTable* t = ViewTable(f.editor);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows(), 2);
        EXPECT_EQ(t->columns(), 2);
        // Two tables in a row must stay two. If the view ran them together, the second lookup
        // would return null.
        EXPECT_EQ(ViewTable(f.editor, 1) != nullptr, c.twoTables);
        // Compares the saved bytes, not just the text, so an attribute added or lost on the way
        // through the view would fail here as well.
        EXPECT_EQ(f.editor.SaveToData(), f.original);
        // The empty lines Qt keeps beside a table are no paragraphs.
        EXPECT_EQ(f.doc.body.size(), static_cast<size_t>(c.textBefore + c.textAfter + 1 + c.twoTables));
    }
}

TEST(WPEditorTables, TextTypedIntoACellAndANewLineInItReachTheCell) {
    Fixture f;
    f.doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Kopf"), 0);
    f.doc.body.push_back(Table(2, {1000, 2000}));
    f.Show();
    f.editor.setFocus();
    PutCaret(f.editor, 1, 1);
    // The caret stands before "b2", so X goes in front of it. Return then splits the paragraph
    // inside the cell, and Y lands at the start of the second part, before "b2".
    QTest::keyClicks(&f.editor, QStringLiteral("X"));
    QTest::keyClick(&f.editor, Qt::Key_Return);
    QTest::keyClicks(&f.editor, QStringLiteral("Y"));
    EXPECT_EQ(Cells(f.TableInModel(0)),
              (QStringList{QStringLiteral("a1/1000 b1/2000"), QStringLiteral("a2/1000 X|Yb2/2000")}));
    // Where the caret stands in the model.
    const TWPViewSpot spot = f.editor.ModelSpotAt(f.editor.textCursor().position());
    ASSERT_NE(spot.cell, nullptr);
    // The index counts the entries of the document's body: "Kopf" is 0 and the table is 1.
    EXPECT_EQ(spot.body, 1);
    EXPECT_EQ(spot.cell->Text(), QStringLiteral("X"));
    // The caret is behind Y and thus in the second paragraph of the cell, which the model keeps as
    // the first child. The cell and the paragraph of the spot differ here.
    EXPECT_EQ(spot.paragraph, spot.cell->children.front().get());
}

TEST(WPEditorTables, RowsAndColumnsAreInsertedAndDeletedAndUndoTakesEachBack) {
    const struct {
        const char* name;
        // A pointer to a member function, so that the four commands share one test body. The
        // parentheses around f.editor.*c.command in the call are needed because the call binds
        // more tightly.
        bool (TWPEditor::*command)();
        QStringList expected;
    } cases[] = {
        {"delete row", &TWPEditor::TableDeleteRows,
         {QStringLiteral("a1/1000 b1/2000 c1/3000"), QStringLiteral("a3/1000 b3/2000 c3/3000")}},
        {"delete column", &TWPEditor::TableDeleteColumns,
         {QStringLiteral("a1/1000 c1/3000"), QStringLiteral("a2/1000 c2/3000"), QStringLiteral("a3/1000 c3/3000")}},
        {"insert row", &TWPEditor::TableInsertRows,
         {QStringLiteral("a1/1000 b1/2000 c1/3000"), QStringLiteral("/1000 /2000 /3000"),
          QStringLiteral("a2/1000 b2/2000 c2/3000"), QStringLiteral("a3/1000 b3/2000 c3/3000")}},
        {"insert column", &TWPEditor::TableInsertColumns,
         {QStringLiteral("a1/1000 /2000 b1/2000 c1/3000"), QStringLiteral("a2/1000 /2000 b2/2000 c2/3000"),
          QStringLiteral("a3/1000 /2000 b3/2000 c3/3000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.doc.body.push_back(Table(3, {1000, 2000, 3000}));
        f.Show();
        // The caret is in "b2", the middle cell. Deleting takes its row or column; inserting puts
        // the new row above it or the new column left of it, with empty cells that have the widths
        // of the caret's row or column.
        PutCaret(f.editor, 1, 1);
        EXPECT_TRUE(f.editor.InEditableTable());
        ASSERT_TRUE((f.editor.*c.command)());
        EXPECT_EQ(Cells(f.TableInModel(0)), c.expected);
        // A single undo has to bring back the exact bytes, although the changed table was already
        // written to the model by TableInModel.
        f.editor.undo();
        EXPECT_EQ(f.editor.SaveToData(), f.original);
    }
}

TEST(WPEditorTables, DeletingTheLastRowOrColumnTakesTheTable) {
    for (bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        Fixture f;
        f.doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Vorher"), 0);
        f.doc.body.push_back(Table(2, {1000, 2000}));
        f.doc.AddParagraph(WPPAR_P)->AppendText(QStringLiteral("Nachher"), 0);
        f.Show();
        // All four cells are selected, so both commands cover the table completely, one by its
        // rows and the other by its columns.
        SelectCells(f.editor, 0, 0, 1, 1);
        ASSERT_TRUE(rows ? f.editor.TableDeleteRows() : f.editor.TableDeleteColumns());
        f.editor.ApplyToModel();
        // Neither an empty table nor an empty paragraph may remain between the two texts, which
        // now follow each other directly.
        EXPECT_EQ(WPPlainText(f.doc), QStringLiteral("Vorher\r\nNachher"));
        EXPECT_EQ(f.doc.body.size(), 2u);
        EXPECT_FALSE(f.editor.InEditableTable());
        // The caret is in no table any more, so the command does nothing and reports false.
        EXPECT_FALSE(f.editor.TableDeleteRows());
    }
}

TEST(WPEditorTables, MergedCellsTakeTheWidthOfTheirColumnsAndSplitBackIntoThem) {
    Fixture f;
    f.doc.body.push_back(Table(2, {1000, 2000, 3000}));
    f.Show();
    // The caret's cell with the one right of it.
    PutCaret(f.editor, 0, 0);
    // With just a caret and no selection, false merges the cell with its right neighbour and true
    // with the one below.
    ASSERT_TRUE(f.editor.TableMergeCells(false));
    QStringList merged = Cells(f.TableInModel(0));
    ASSERT_EQ(merged.size(), 2);
    EXPECT_TRUE(merged[0].startsWith(QStringLiteral("a1"))) << merged[0].toStdString();
    EXPECT_TRUE(merged[0].contains(QStringLiteral("b1"))) << merged[0].toStdString();
    // The merged cell gets 1000 + 2000 = 3000. Start, content and end are checked separately
    // because the separator between the two texts is left open.
    EXPECT_TRUE(merged[0].endsWith(QStringLiteral("/3000 c1/3000"))) << merged[0].toStdString();
    EXPECT_EQ(merged[1], QStringLiteral("a2/1000 b2/2000 c2/3000"));

    // Saved and shown again, the merged cell spans the two columns and
    // splits back into them.
    const QByteArray saved = f.editor.SaveToData();
    // A second document and editor are used, so the span can only come from the saved data and not
    // from what the first view remembers.
    Fixture g;
    ASSERT_TRUE(KxTextLoad(g.doc, saved));
    g.Show();
    QTextTable* t = ViewTable(g.editor);
    ASSERT_NE(t, nullptr);
    // The file holds one cell of width 3000 in this row. The row below has cells of 1000 and 2000,
    // so the cell covers exactly those two columns.
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    PutCaret(g.editor, 0, 0);
    ASSERT_TRUE(g.editor.TableSplitCells());
    const QStringList split = Cells(g.TableInModel(0));
    ASSERT_EQ(split.size(), 2);
    // The widths come from the two columns, not from halving 3000. The second cell is empty, as
    // the text stays in the first.
    EXPECT_TRUE(split[0].endsWith(QStringLiteral("/1000 /2000 c1/3000"))) << split[0].toStdString();
}

TEST(WPEditorTables, ASelectionIsMergedRowByRowOrColumnByColumn) {
    const struct {
        bool vertically;
        QStringList expected;
    } cases[] = {
        {false, {QStringLiteral("a1 b1/3000 c1/3000"), QStringLiteral("a2 b2/3000 c2/3000"), QStringLiteral("a3/1000 b3/2000 c3/3000")}},
        {true, {QStringLiteral("a1 a2/1000 b1 b2/2000 c1/3000"), QStringLiteral("^/1000 ^/2000 c2/3000"),
                QStringLiteral("a3/1000 b3/2000 c3/3000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertically ? "vertically" : "in rows");
        Fixture f;
        f.doc.body.push_back(Table(3, {1000, 2000, 3000}));
        f.Show();
        // Selects a1 to b2. Row 3 and column c lie outside, so their cells have to keep text and
        // width in both cases.
        SelectCells(f.editor, 0, 0, 1, 1);
        // In rows, a1 joins b1 and a2 joins b2, each 3000 wide. Vertically, a1 joins a2 and b1
        // joins b2; the lower cells stay in the model as continuing ones with their own widths.
        ASSERT_TRUE(f.editor.TableMergeCells(c.vertically));
        EXPECT_EQ(Joined(Cells(f.TableInModel(0))), c.expected);
    }
}

TEST(WPEditorTables, CellsMergedVerticallySurviveTheNativeFormatAndRtf) {
    Fixture f;
    f.doc.body.push_back(Table(3, {1000, 2000}));
    f.Show();
    PutCaret(f.editor, 0, 1);
    ASSERT_TRUE(f.editor.TableMergeCells(true));
    const QStringList expected{QStringLiteral("a1/1000 b1 b2/2000"), QStringLiteral("a2/1000 ^/2000"),
                               QStringLiteral("a3/1000 b3/2000")};
    EXPECT_EQ(Joined(Cells(f.TableInModel(0))), expected);
    for (const char* format : {"KXTEXT", "RTF"}) {
        SCOPED_TRACE(format);
        const QByteArray saved = f.editor.SaveToData(QString::fromLatin1(format));
        if (QByteArray(format) == "RTF") {
            // RTF marks the first cell of a vertical merge with clvmgf and the cells that continue
            // it with clvmrg, so both must be there for the merge to be read back.
            EXPECT_TRUE(saved.contains("\\clvmgf")) << saved.toStdString();
            EXPECT_TRUE(saved.contains("\\clvmrg")) << saved.toStdString();
        }
        Fixture g;
        // The format is not named, so the loader has to recognise both kinds of data by itself.
        ASSERT_TRUE(WPLoad(g.doc, saved, QStringLiteral("AUTO")));
        g.Show();
        QTextTable* t = ViewTable(g.editor);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->cellAt(1, 1).row(), 0);  // covered by the cell above
        EXPECT_EQ(t->cellAt(0, 1).rowSpan(), 2);
        QStringList back = Cells(g.TableInModel(0));
        // value(1) gives an empty string if the row is missing, so a lost row fails the comparison
        // and does not read past the end of the list.
        EXPECT_EQ(back.value(1), expected[1]);
        // Split again, the lower cell is a cell of its own.
        PutCaret(g.editor, 0, 1);
        ASSERT_TRUE(g.editor.TableSplitCells());
        // The mark of the continuing cell is gone and its width of 2000 is kept. It is empty
        // because "b2" moved to the upper cell when they were merged.
        back = Cells(g.TableInModel(0));
        EXPECT_EQ(back.value(1), QStringLiteral("a2/1000 /2000"));
    }
}

TEST(WPEditorTables, OnThePageACellMergedVerticallyIsOneBoxWithoutALineInside) {
    // Two rows of two framed cells; the right cell of the second row
    // continues the one above or not.
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "not merged");
        TWPDocument doc;
        doc.body.push_back(Table(2, {2000, 3000}));
        TWPParagraph& lower = *doc.body.front()->children[1]->children[1];
        // Builds the merge directly in the model, without an editor. A covered cell holds no text,
        // so the "b2" from Table is removed along with setting the flag.
        if (merged) {
            lower.chars.clear();
            lower.attrs.Set(WPAT_CELLFlags, kWPCellMergedAbove);
        }
        TWPLayout layout(doc);
        layout.Run();
        ASSERT_GE(layout.PageCount(), 1);
        // Horizontal lines over the right column (x from 2000 to 5000 from
        // the table's left edge), below the top line of the table.
        std::vector<double> ys;
        // A first pass finds the left edge of the table as the smallest x of its lines, starting
        // from a value larger than a real one. Positions can then be compared with the cell
        // widths, whatever the page margin is.
        double left = 1e9;
        for (const TWPLayoutItem& it : layout.Page(0).items)
            if (it.kind == TWPLayoutItem::Line) left = std::min(left, std::min(it.rect.left(), it.rect.right()));
        for (const TWPLayoutItem& it : layout.Page(0).items) {
            // Leaves out items that are not lines, and lines whose ends differ in height by more
            // than 0.5, which are the vertical ones.
            if (it.kind != TWPLayoutItem::Line || std::abs(it.rect.top() - it.rect.bottom()) > 0.5) continue;
            const double from = std::min(it.rect.left(), it.rect.right()) - left;
            // The right column starts 2000 after the left edge, since the first cell is 2000 wide.
            // A tolerance of 1 absorbs rounding.
            if (from > 2000 - 1 && from < 2000 + 1) ys.push_back(it.rect.top());
        }
        std::sort(ys.begin(), ys.end());
        // Cells that share an edge may each draw it, so heights closer than 0.5 count as one line.
        // unique compares only neighbours, which is why the list is sorted first.
        ys.erase(std::unique(ys.begin(), ys.end(), [](double a, double b) { return std::abs(a - b) < 0.5; }), ys.end());
        // Top, middle and bottom lines; merged: no middle one.
        EXPECT_EQ(ys.size(), merged ? 2u : 3u);
    }
}

TEST(WPEditorTables, SplittingACellThatWasNotMergedHalvesItAndKeepsTheOtherRows) {
    Fixture f;
    f.doc.body.push_back(Table(2, {1000, 2000}));
    f.Show();
    PutCaret(f.editor, 1, 1);
    ASSERT_TRUE(f.editor.TableSplitCells());
    // There are no earlier columns to go back to, so 2000 becomes 1000 and 1000. The text stays in
    // the first half, and the row above keeps its two cells and their widths.
    EXPECT_EQ(Cells(f.TableInModel(0)),
              (QStringList{QStringLiteral("a1/1000 b1/2000"), QStringLiteral("a2/1000 b2/1000 /1000")}));
    f.editor.undo();
    EXPECT_EQ(f.editor.SaveToData(), f.original);
}

TEST(WPEditorTables, ATableWithoutWidthsGetsTheWidthsItIsShownWithOnlyWhenItsCellsChange) {
    Fixture f;
    f.doc.pageFormat.paperw = 11906;
    f.doc.pageFormat.margl = f.doc.pageFormat.margr = 1440;  // 9026 twips of text
    f.doc.body.push_back(Table(2, {0, 0}, false));
    f.Show();
    // Showing the table and applying it again must not write widths into the model.
    EXPECT_EQ(Cells(f.TableInModel(0)), (QStringList{QStringLiteral("a1/- b1/-"), QStringLiteral("a2/- b2/-")}));
    PutCaret(f.editor, 0, 0);
    ASSERT_TRUE(f.editor.TableMergeCells(false));
    // The text is 11906 - 2 * 1440 = 9026 twips wide, so two equal columns get 4513 each and the
    // merged cell gets both. The second row receives widths as well, although its cells were not
    // merged.
    EXPECT_EQ(Joined(Cells(f.TableInModel(0))), (QStringList{QStringLiteral("a1 b1/9026"), QStringLiteral("a2/4513 b2/4513")}));
}

TEST(WPEditorTables, WithoutEditableTablesATableStaysShownAsText) {
    TWPDocument doc;
    doc.body.push_back(Table(2, {1000, 2000}));
    const QByteArray original = KxTextSave(doc);
    // SetTablesEditable is not called here, so this covers the editor's default.
    TWPEditor editor;
    editor.SetDocument(&doc);
    EXPECT_EQ(ViewTable(editor), nullptr);
    EXPECT_FALSE(editor.InEditableTable());
    EXPECT_FALSE(editor.TableDeleteRows());
    // Although the view holds only text for the table, saving must still write the table as it
    // was.
    EXPECT_EQ(editor.SaveToData(), original);
}

}  // namespace wp_editor_tables_test
}  // namespace
}  // namespace kx
