#pragma once
// What the form tools do to a document, without their windows: document
// variables, fields, tick fields, choice texts and tables put in at the
// caret of a word-processor control, the background picture and page
// frame, the line and page break control, and the table wizards' tables.
//
// Design notes
//  1. The control shows one block per paragraph (a body paragraph, or a
//     cell's paragraph where tables are shown as tables) and one character
//     per model character (two for characters above U+FFFF). Everything
//     here writes the view into the model first (the control tells which
//     paragraph the caret's block is), changes the model at the caret's
//     paragraph and shows the model again, so objects, fields and tables
//     get into the document exactly as built.
//  2. A table goes in before the caret's paragraph when the caret stands at
//     its start, otherwise after it; inside a table no table is inserted.
//     Fields and objects go into a cell of a table shown as a table; in a
//     table shown as text nothing is inserted.
//  3. Lengths are entered in cm and stored in twips (cm x 566.929, rounded).
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"

namespace kx {

class TWPEditor;

int FormCmToTwips(double cm);
double FormTwipsToCm(int twips);
// The number of a named attribute of the native format (0 when unknown).
int FormAttr(const char* name);
// A decimal number as typed (comma or point); the fallback when unreadable.
double FormNumber(const QString& text, double fallback = 0);
// A length in cm as the dialogs show it ("17,0").
QString FormCmText(double cm);

// ---- document variables --------------------------------------------------
QString GetDocumentVariable(TWPEditor& editor, const QString& name);
// Sets an existing variable (also to empty) or adds one when the value is
// not empty; the document counts as modified.
void SetDocumentVariable(TWPEditor& editor, const QString& name, const QString& value);

// ---- the model behind the control ------------------------------------------------
// The character index of a view offset within a paragraph (see note 1).
int CharIndexAtOffset(const TWPParagraph& p, int offset);
// Shows the model again with the selection from anchor to position (view
// positions); modified marks the document changed.
void ShowModelAgain(TWPEditor& editor, int anchor, int position, bool modified);

// ---- inserting at the caret ---------------------------------------------------
// Characters and objects (as a paragraph's chars and objects) put in at the
// caret; the caret then stands after them and the document counts as
// modified. False (nothing changed) inside a table or on a read-only control.
bool InsertFragmentAtCaret(TWPEditor& editor, const TWPParagraph& fragment);
// A merge field showing its name between its markers.
void AppendMergeField(TWPParagraph& fragment, const QString& name, int pairNumber, int charSet = 0);
// A pair number no object of the document uses yet.
int FreePairNumber(const TWPDocument& doc);
bool InsertMergeField(TWPEditor& editor, const QString& name);
bool InsertTextObject(TWPEditor& editor, const TWPTextObject& object);
// A link whose text is the standard text and whose target the choices;
// nothing when either is empty.
bool InsertChoiceText(TWPEditor& editor, const QString& standardText, const QString& choices);
// The table (see note 2); false when the caret is inside a table.
bool InsertTableAtCaret(TWPEditor& editor, std::unique_ptr<TWPParagraph> table);

// ---- data fields -----------------------------------------------------------------
QStringList DataFieldSources();  // "schule", "schueler", "zeugnis"
// The field names offered for a source; empty for any other source.
QStringList DataFieldNames(const QString& source);
// "field@source", "Feld" when the field name is empty.
QString DataFieldName(const QString& fieldName, const QString& source);

// ---- tick fields and check boxes --------------------------------------------
struct TickSymbol {
    const char* item;    // what the list shows
    const char* object;  // the text object's name
    const char* source;  // its Source
};
const std::array<TickSymbol, 13>& TickSymbols();
// The tick field of the symbol (0..12) with Params "false"; a field name
// given is appended to Source after "#", trimmed.
TWPTextObject TickFieldObject(int symbol, const QString& fieldName);

// ---- form background and frame --------------------------------------------------
// The list of the background dialog: "<kein>", then the *.bmp, *.wmf and
// *.jpg files (names only) of the document's folder, then of the current
// folder.
QStringList BackgroundPictureChoices(const QString& documentFile, const QString& currentFolder);
// Part n (from 1) of a ";" list as a whole number, 0 when missing or unreadable.
int VariablePart(const QString& value, int n);
// The new "HG": "<kein>" empty, an empty entry the old value, else
// entry;x;y;w;h with each number as a whole number (0 when unreadable).
QString BackgroundVariable(const QString& fileEntry, const std::array<QString, 4>& xywh, const QString& oldValue);
// The new "RM4": left;top;right;bottom when all four are above 0, else empty.
QString FrameVariable(const std::array<QString, 4>& distances);

// ---- line and page break control --------------------------------------------------
// The body paragraphs of the selection (or the caret's), after the view went
// into the model; tables and containers are left out.
std::vector<TWPParagraph*> SelectedTextParagraphs(TWPEditor& editor);
// Sets or clears keep-together and keep-with-next on them and shows the model.
void SetParagraphKeep(TWPEditor& editor, bool keepTogether, bool keepWithNext);

// ---- table wizards -------------------------------------------------------------------
struct FormFont {
    QString name = QStringLiteral("Arial");
    double size = 9;
    bool bold = false, italic = false, underline = false;
};

struct TickTableOptions {
    QString title;          // "Überschrift" when empty
    int rows = 10;          // body rows
    int tickColumns = 4;
    double totalWidthCm = 17.0;
    double tickWidthCm = 1.0;
    double rowHeightCm = 0.8;  // 0: rows of flexible height
    bool fixedRowHeight = true;
    int symbol = 0;            // TickSymbols() index; 0 the check box
    int symbolSize = 16;
    FormFont textFont;                                   // Arial 9
    FormFont symbolFont{QStringLiteral("Courier New"), 13, true};
    int shading = 0;           // percent, tick fields' background
    bool frameTickFields = true;
    bool frameTextFields = true;
    bool fillWithTabs = false;
    bool repeatTitleRow = false;
};
// Sets up the styles "Ankreuzfeld" and "Ankreuzfeldtext" in the document and
// returns the table (title row, body rows, without a repeated title row a
// closing row).
std::unique_ptr<TWPParagraph> MakeTickFieldTable(TWPDocument& doc, const TickTableOptions& options);

struct GradeTableLine {
    QString subject1, code1, subject2, code2;
};
struct GradeTableOptions {
    int subjects = 10;
    int pairs = 2;  // 1 or 2
    double subjectWidthCm = 4.5, gradeWidthCm = 3.5, spacerWidthCm = 1.0;
    double rowHeightCm = 0.6, rowSpacingCm = 0.2;
    FormFont subjectFont;  // Arial 9
    FormFont gradeFont{QStringLiteral("Arial"), 12};
    int shading = 20;
    bool framedGrades = false;
    bool bottomLines = false;
    bool fillWithTabs = false;
    std::vector<GradeTableLine> lines;  // line k for subject row k
};
// The grid's lines as the wizard prefills them.
std::vector<GradeTableLine> DefaultGradeTableLines(int subjects);
// Sets up the styles "Noten" and "Fächer" and returns the table.
std::unique_ptr<TWPParagraph> MakeGradeTable(TWPDocument& doc, const GradeTableOptions& options);

// ---- table properties -----------------------------------------------------------------
// Where the caret stands in a table, after the view went into the model.
struct TableSpot {
    TWPParagraph* table = nullptr;
    TWPParagraph* row = nullptr;
    TWPParagraph* cell = nullptr;
    std::vector<TWPParagraph*> selectedCells;  // empty without a selection
    std::vector<TWPParagraph*> selectedRows;
    int block = -1;                            // the table's index in the body
};
TableSpot FindTableSpot(TWPEditor& editor);

struct TableProperties {
    double tableWidthCm = 0;
    int position = 0;        // 0 links, 1 zentriert, 2 rechts
    double rowHeightCm = 0;
    bool exactHeight = false;
    double columnWidthCm = 0;
    int vertical = 0;        // 0 oben, 1 zentriert, 2 unten
};
TableProperties ReadTableProperties(const TableSpot& spot);
// Writes each value that differs from before (see the dialog).
void WriteTableProperties(TableSpot& spot, const TableProperties& before, const TableProperties& after);

}  // namespace kx
