#pragma once
// The word processor's editor control: an editing view of a document whose
// model stays the truth.
//
// Design notes
//  1. The control shows the body of a TWPDocument in a QTextDocument. Every
//     block remembers its paragraph (attributes, mode, style, name ... are
//     kept from it), every character its character set, every text object
//     its object; ApplyToModel writes the body back from the view, so what
//     the view does not show (unknown attributes, objects, flag bits,
//     headers, footers, variables, sections) survives an edit.
//  2. A character whose shown formatting was changed gets a character set
//     made from its old one with the changed attributes replaced; the other
//     attributes of the old set stay.
//  3. Merge fields show their text between the markers "[" and "]" in the
//     marker colour; hidden markers take no room. A table or a container
//     paragraph is shown as its text and cannot be edited here; it goes back
//     to the model unchanged.
//  4. Protection: only the text between the markers of a field can be
//     changed; typing, deleting, cutting, pasting and dropping elsewhere are
//     refused. Tab moves to the next field (Shift+Tab to the previous one),
//     from the last back to the first.
//  5. Text objects (WPOBJ_TextObject) are drawn as their display text, which
//     the owner's text-object function gives, in the character's font: they
//     take the room of that text, so the mouse finds them where they are
//     drawn. Without a text (no function, or it gives none) "PAGE" and
//     "NUMPAGES" show "#" and other objects take no room.
//  6. The ruler above the text (SetRulerVisible) shows the page's margins and
//     the indents of the caret's paragraph; it only shows them.
//  7. Header and footer: the control edits the body or the header or the
//     footer that the first page shows (SetEditArea); the text edited is
//     written back where it came from, the others stay as they are. With
//     the bands on (SetHeaderFooterBands), a band above the text shows the
//     header and one below it the footer; a double-click into a band enters
//     that text (an empty one is made when the document has none), and a
//     double-click outside the text edited returns to the body. A header or
//     footer left empty is removed again.
//  8. With editable tables (SetTablesEditable) a table of rows of cells whose
//     paragraphs are plain text is shown as a table: its cells are edited in
//     place, and rows, columns and cells are inserted, deleted, merged and
//     split in the view, so that the control's undo takes a command back.
//     The view's columns are the cells' edges in all rows (the cells'
//     widths, or equal shares of the text width for a table without widths);
//     a cell spans the columns between its edges. A cell merged with the
//     cells below keeps the text, the cells below stay in the model as its
//     continuations (CELLFlags kWPCellMergedAbove). An empty line that Qt
//     keeps before, between or after tables belongs to no paragraph until
//     something is typed into it. Other tables stay shown as text (note 3).
#include <QColor>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextObjectInterface>
#include <functional>
#include <memory>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QTextTable;

namespace kx {

class TWPRuler;

// Where a view position lies in the model, as ApplyToModel wrote it.
struct TWPViewSpot {
    int body = -1;        // the body paragraph (the table for a position in a table)
    bool filler = false;  // an empty line beside a table: body is the paragraph after it
    // The paragraph the position's text belongs to: a body paragraph, a
    // cell, or a further paragraph of a cell; nullptr in a table or
    // container shown as text.
    TWPParagraph* paragraph = nullptr;
    int offset = 0;       // the position's offset in its block
    // In a table shown as a table: the table, the row and the cell.
    TWPParagraph* table = nullptr;
    TWPParagraph* row = nullptr;
    TWPParagraph* cell = nullptr;
};

class TWPEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit TWPEditor(QWidget* parent = nullptr);
    ~TWPEditor() override;

    // Shows the document (not owned; it must outlive the control or be
    // replaced first). nullptr shows an empty document of the control's own.
    void SetDocument(TWPDocument* doc);
    TWPDocument* Document() const { return doc_; }
    // Writes the body back into the document (note 1).
    void ApplyToModel();

    // Loads data with format detection ("AUTO") or a format name; false with
    // a German message when the format is unknown.
    bool LoadFromData(const QByteArray& data, const QString& format = QStringLiteral("AUTO"),
                      QString* error = nullptr);
    // The document in the format named ("KXTEXT" ...), after ApplyToModel.
    QByteArray SaveToData(const QString& format = QStringLiteral("KXTEXT"));

    // ---- view -------------------------------------------------------------------
    bool MarkersVisible() const { return markersVisible_; }
    void SetMarkersVisible(bool visible);
    QColor MarkerColor() const { return markerColor_; }
    void SetMarkerColor(const QColor& color);
    int Zoom() const { return zoom_; }
    void SetZoom(int percent);  // 10..500
    bool FormattingMarks() const { return formattingMarks_; }
    void SetFormattingMarks(bool shown);
    bool GridLines() const { return gridLines_; }
    void SetGridLines(bool shown) { gridLines_ = shown; }
    bool PageLayout() const { return pageLayout_; }
    void SetPageLayout(bool pages) { pageLayout_ = pages; }
    bool RulerVisible() const { return rulerVisible_; }
    void SetRulerVisible(bool visible);
    // The ruler (made on first use).
    TWPRuler* Ruler();
    // Tables shown as tables (note 8); off: shown as text (note 3).
    bool TablesEditable() const { return tablesEditable_; }
    void SetTablesEditable(bool on);

    // ---- the model behind the view (note 8) ----------------------------------
    // Writes the view into the model and tells where the position lies in
    // it; the pointers stay valid until the model is changed or shown again.
    TWPViewSpot ModelSpotAt(int position);
    // The same for each cell of a selection of several cells of a table
    // (empty without one), in the order of rows and columns.
    std::vector<TWPViewSpot> SelectedCellSpots();

    // ---- table commands (note 8) ----------------------------------------------
    // Each works on the cells of the selection, or on the caret's cell, of a
    // table shown as a table, in one step that the control's undo takes
    // back; false (nothing changed) outside such a table.
    bool InEditableTable() const;
    // Rows above the first selected row (as many as are selected); columns
    // left of the first selected column, each as wide as the one it stands
    // before.
    bool TableInsertRows();
    bool TableInsertColumns();
    // The selected rows or columns; the last one takes the table with it.
    bool TableDeleteRows();
    bool TableDeleteColumns();
    // Merges the selected cells of each row (vertically: of each column) into
    // one; without a selection of several cells the caret's cell with the
    // cell right of it (below it) when the two are of the same height (width).
    bool TableMergeCells(bool vertically);
    // Splits merged cells into the cells they were made of; a cell that is
    // no merged cell is split into two cells of half its width.
    bool TableSplitCells();

    // ---- header and footer (note 7) -------------------------------------------
    enum class TWPEditArea { Body, Header, Footer };
    TWPEditArea EditArea() const { return area_; }
    // Writes the view back and shows the text of the area; the document's
    // modified state stays as it was.
    void SetEditArea(TWPEditArea area);
    bool HeaderFooterBands() const { return bands_; }
    void SetHeaderFooterBands(bool on);
    // The area a double-click at the point of the viewport enters (the
    // area edited when the point is in its text).
    TWPEditArea AreaAt(const QPoint& viewportPos) const;

    // ---- text objects (note 5) ------------------------------------------------
    // The display text of a text object; false: none of the owner's.
    using TextObjectTextFunction = std::function<bool(const TWPTextObject& object, QString& text)>;
    void SetTextObjectText(TextObjectTextFunction function);
    // What the text object at the position shows; empty when none.
    QString ObjectText(int position) const;
    // The position of the character drawn under the point of the viewport;
    // -1 when the point is beside the text.
    int CharacterAt(const QPoint& viewportPos) const;
    // The name of the merge field (markers or text) or text object at the
    // position; empty when it is in none.
    QString FieldNameAt(int position) const;
    // A text object got through ObjectAt was changed: it is drawn again and
    // the document counts as modified.
    void ObjectChanged(int position);

    // ---- what spelling skips ----------------------------------------------------------
    // True when a character of [from, from + length) is a merge field's
    // marker, the text of a merge field other than "Feld" (what the user
    // fills in), or a text object.
    bool InFieldOrObject(int from, int length) const;

    // ---- protection and fields ----------------------------------------------
    bool Protected() const { return protected_; }
    void SetProtected(bool on) { protected_ = on; }
    int FieldCount() const;
    // The name of the field the caret is in; empty outside fields.
    QString CurrentFieldName() const;
    // Puts the caret at the start of the next (or previous) field's text;
    // false when the document has no field.
    bool GotoNextField(bool backwards = false);
    bool GotoFirstField();
    // True when the range [from, to) may be changed (to == from: typing at
    // from).
    bool CanChange(int from, int to) const;
    // The paragraph of the caret's block as the view keeps it (its
    // attributes, without its text); nullptr in a table or container.
    const TWPParagraph* CurrentParagraph() const;
    // The text object whose character stands at the position; nullptr when
    // none. A change made through it reaches the model with ApplyToModel.
    TWPTextObject* ObjectAt(int position);
    const TWPTextObject* ObjectAt(int position) const;

    // ---- counts and find ------------------------------------------------------
    int WordCount() const;
    int LineCount() const;
    // The pages of the document; laid out again only after the text (or
    // the document shown) changed since the last count.
    int PageCount();
    int CurrentPage();
    // Replaces every occurrence; the number replaced (protection applies).
    int ReplaceAll(const QString& find, const QString& replacement, QTextDocument::FindFlags flags = {});

    // ---- dialogs ----------------------------------------------------------------
    // Each writes the view into the model, lets its dialog change the model
    // and shows the model again; true when the dialog was confirmed. The
    // paragraph dialogs work on the paragraphs of the selection (or the
    // caret's); numbering, tabs and styles on its plain paragraphs, borders
    // on tables too (all their cells). A dialog's change cannot be undone
    // in the control.
    bool ExecutePageDialog();
    bool ExecuteParagraphDialog();
    bool ExecuteHeaderFooterDialog();
    bool ExecuteNumberingDialog();
    bool ExecuteBordersDialog();
    bool ExecuteTabsDialog();
    bool ExecuteStylesDialog();
    // Inserts the character chosen at the caret, in the font chosen.
    bool ExecuteSymbolDialog();
    // Inserts a picture at the caret, in the text or placed on the page.
    bool ExecutePictureDialog(bool onPage = false);
    // Inserts at the caret (replacing the selection); false with a German
    // message where the text may not change.
    bool InsertSymbol(char32_t code, const QString& font);
    bool InsertObject(const TWPTextObject& object, char32_t anchor = 1);
    // Character formatting of the selection (without one: of what is typed
    // next): the "Zeichen" dialog, and bold, italic and underline switched
    // on or off (on when the caret's character does not have it). False
    // where the text may not change or the dialog was cancelled.
    bool ExecuteCharacterDialog();
    enum class TCharToggle { Bold, Italic, Underline };
    bool ToggleCharStyle(TCharToggle which);
    // Inserts the text at the caret (replacing the selection) in one step
    // that one undo takes back: line breaks ("\r\n", "\r", "\n") start new
    // paragraphs of the caret's paragraph format, the characters stand as
    // given (no typing aids such as quote replacement). False with a
    // German message where the text may not change.
    bool InsertText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

Q_SIGNALS:
    void EditAreaChanged();

private:
    // The paragraphs the view edits: the body's or the area's text's.
    std::vector<std::unique_ptr<TWPParagraph>>& EditedParagraphs();
    // The header or footer of the area; made when missing and make is set.
    TWPTextElement* AreaElement(TWPEditArea area, bool make);
    void ApplyBandMargins();
    int BandHeight() const;
    TWPEditArea area_ = TWPEditArea::Body;
    TWPRange areaRange_ = TWPRange::OnAllPages;  // of the header or footer edited
    int areaSection_ = 0;
    bool bands_ = false;

    struct Field {
        int open = 0, close = 0;  // positions of the markers
        QString name;
    };
    std::vector<Field> Fields() const;
    void Rebuild();
    QTextCharFormat FormatFor(const TWPParagraph& p, int charSet) const;
    QTextCharFormat MarkerFormat(const QTextCharFormat& base) const;
    bool SelectionChangeAllowed() const;
    // ApplyToModel, then edit the body paragraphs of the selected blocks;
    // the view is rebuilt when edit returns true.
    bool EditSelectedParagraphs(const std::function<bool(std::vector<TWPParagraph*>&)>& edit);
    bool RefuseInsertHere();
    void MergeCharFormat(const QTextCharFormat& format);
    // The caret's format without a text object's property (typing after a marker).
    void TypeWithoutObjectFormat();

    TWPDocument* doc_ = nullptr;
    std::unique_ptr<TWPDocument> own_;
    int pageCount_ = 0;        // as last laid out
    bool pagesDirty_ = true;   // the text changed since
    // What the blocks and characters refer to (note 1).
    std::vector<std::unique_ptr<TWPParagraph>> paragraphs_;  // prototypes without text
    std::vector<std::unique_ptr<TWPParagraph>> frozen_;      // shown as text only
    std::vector<TWPTextObject> objects_;
    std::vector<char32_t> anchors_;
    bool markersVisible_ = true;
    QColor markerColor_ = QColor(0, 0, 200);
    int zoom_ = 100;
    bool formattingMarks_ = false, gridLines_ = false, pageLayout_ = false;
    bool protected_ = false;
    bool rulerVisible_ = false;
    TWPRuler* ruler_ = nullptr;
    TextObjectTextFunction objectText_;
    // Editable tables (note 8): the model's cells, rows and tables behind
    // the view's, without their text and children.
    bool tablesEditable_ = false;
    std::vector<std::unique_ptr<TWPParagraph>> cells_, rows_, tables_;
    // Where each body paragraph lies in the view, as ApplyToModel found it.
    struct SpotRecord {
        int from = 0, to = 0;  // view positions, both included
        int body = -1;
        bool filler = false;
        bool table = false;
        std::vector<std::pair<int, std::pair<int, int>>> cells;  // cell's first position -> row, cell
    };
    std::vector<SpotRecord> spots_;
    TWPViewSpot SpotInModel(int position) const;
    void InsertChars(QTextCursor& cursor, const TWPParagraph& p);
    void BuildTable(QTextCursor& cursor, const TWPParagraph& table);
    // The paragraph of a block: its characters, objects and alignment.
    void BlockToParagraph(const QTextBlock& block, TWPParagraph& p);
    std::unique_ptr<TWPParagraph> TableToModel(QTextTable& table, SpotRecord& record);
    int TextWidthTwips() const;
    void PlaceRuler();
    QString DisplayTextOf(const TWPTextObject& object) const;
    friend class TWPTextObjectHandler;
};

// Draws a text object as its display text in its character's font (note 5).
class TWPTextObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit TWPTextObjectHandler(TWPEditor* editor);
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

private:
    QString TextOf(const QTextFormat& format) const;
    TWPEditor* editor_;
};

// A deep copy of a paragraph with its children.
std::unique_ptr<TWPParagraph> WPCloneParagraph(const TWPParagraph& p);

}  // namespace kx
