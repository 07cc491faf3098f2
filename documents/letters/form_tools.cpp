/*
 * Builds fields, tick marks and tables as model paragraphs, puts them into the editor's document
 * at the caret, and reads and changes paragraph and table attributes there. Edits go to the model;
 * the Qt view is then set up from it again by ShowModelAgain, so view positions are turned into
 * character indexes before a change and back after it. Paired objects are joined by a number taken
 * from the whole document. The table builders return a table that is not yet in the document, but
 * they already change the document's styles and character sets.
 */
#include "documents/letters/form_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "documents/letters/text_objects.h"
#include "platform/wordproc/wp_editor.h"

namespace kx {

namespace {

// An inch has 1440 twips and 2.54 cm, so 1440 / 2.54 gives this factor; 2.5 cm becomes 1417.3 and
// is rounded to 1417.
constexpr double kTwipsPerCm = 566.929;
constexpr int kStyleMask = 6, kStyleOn = 7;  // CharStyleMask, CharStyleON
constexpr int kAlignLeft = 0, kAlignCenter = 1;

// The view counts UTF-16 units, where a character from 0x10000 on takes two positions, while the
// model keeps it as one entry. Counting it as one would shift each later caret position by one.
int ViewLength(const TWPChar& c) { return c.code >= 0x10000 ? 2 : 1; }

// The way back from CharIndexAtOffset. With a plain letter, a character above 0xFFFF and another
// letter, index 2 gives 1 + 2 = 3. An index past the end gives the length of the whole paragraph.
int ViewOffsetOf(const TWPParagraph& p, int index) {
    int pos = 0;
    for (int i = 0; i < index && static_cast<size_t>(i) < p.chars.size(); ++i) pos += ViewLength(p.chars[static_cast<size_t>(i)]);
    return pos;
}

// Paragraphs with children are ruled out as well as tables, rows and cells. SelectedTextParagraphs
// uses this to skip such blocks, InsertTableAtCaret to refuse them as a neighbour.
bool IsTextParagraph(const TWPParagraph& p) {
    return p.type != WPPAR_Table && p.type != WPPAR_Row && p.cell == TWPCellKind::None && p.children.empty();
}

void ApplyFont(TWPAttrList& attrs, TWPDocument& doc, const FormFont& font, const QString& fallbackName, int size100,
               int fallbackSize100) {
    // Bold counts 1, italic 2 and underline 4, so bold with underline gives 5. The mask is 7 even
    // when all three are off, which states them as off instead of leaving them open.
    const int on = (font.bold ? 1 : 0) | (font.italic ? 2 : 0) | (font.underline ? 4 : 0);
    attrs.Set(kStyleMask, 7);
    attrs.Set(kStyleOn, on);
    attrs.Set(WPAT_CharFont, doc.tables.FontIndex(font.name.trimmed().isEmpty() ? fallbackName : font.name));
    // Sizes here are hundredths of a point, so 900 means 9 pt; 0 or less takes the fallback.
    attrs.Set(WPAT_CharFontSize, size100 > 0 ? size100 : fallbackSize100);
}

// The named paragraph style, made when missing and reset.
TWPParStyle& ResetStyle(TWPDocument& doc, const QString& name, int* index) {
    // The styles are shared by name: making a second table of the same kind empties the style and
    // fills it anew, so cells of an earlier table that point to it share the new settings. The
    // reference returned points into parStyles, and adding another style may move that storage.
    int i = doc.ParStyleIndex(name);
    if (i < 0) {
        TWPParStyle style;
        style.name = name;
        doc.parStyles.push_back(style);
        i = static_cast<int>(doc.parStyles.size() - 1);
    }
    TWPParStyle& style = doc.parStyles[static_cast<size_t>(i)];
    style.attrs = TWPAttrList();
    style.base = -1;
    *index = i;
    return style;
}

// Gives the index into doc.charSets. The size is in whole or broken points here, not hundredths.
// Callers whose style falls back to a size other than 9 must put in their own fallback first, or
// style and text would differ.
int CharSetOf(TWPDocument& doc, const FormFont& font, double size) {
    TWPCharStyle style;
    style.font = font.name.trimmed().isEmpty() ? QStringLiteral("Arial") : font.name;
    style.points = size > 0 ? size : 9;
    style.bold = font.bold;
    style.italic = font.italic;
    style.underline = font.underline;
    return WPCharSetFor(doc, style);
}

// A cell is a Div told apart by its cell kind. The row owns it; the pointer is only for filling
// it.
TWPParagraph* AddCell(TWPParagraph& row, bool header) {
    TWPParagraph* cell = row.AddChild(WPPAR_Div);
    cell->cell = header ? TWPCellKind::HeaderCell : TWPCellKind::Cell;
    return cell;
}

void SetRowHeight(TWPParagraph& row, int minTwips, int maxTwips) {
    // Both limits are removed first, so 0 means no limit and a row can be set again. Equal values
    // pin the height; a minimum alone lets the row grow with its content.
    row.attrs.Remove(FormAttr("BoxMinHeight"));
    row.attrs.Remove(FormAttr("BoxMaxHeight"));
    if (minTwips > 0) row.attrs.Set(FormAttr("BoxMinHeight"), minTwips);
    if (maxTwips > 0) row.attrs.Set(FormAttr("BoxMaxHeight"), maxTwips);
}

void SetCellBasics(TWPParagraph& cell, int width, int alignment, bool vertCentre) {
    cell.attrs.Set(FormAttr("COLWIDTH"), width);
    cell.attrs.Set(FormAttr("Alignment"), alignment);
    if (vertCentre) cell.attrs.Set(FormAttr("VertAlignment"), 1);
}

// The object itself lies in p.objects, and one character in the text carries its index. It has to
// be added before the character, because the index is read from the new size. Taking an object out
// of the list later would make the indexes behind it wrong.
void AppendObject(TWPParagraph& p, const TWPTextObject& object, int charSet) {
    p.objects.push_back(object);
    p.chars.push_back({1, charSet, false, static_cast<int>(p.objects.size() - 1)});
}

void AppendPair(TWPParagraph& p, int type, const QString& name, int pairNumber, int charSet, const QString& inner,
                const QString& source = {}) {
    TWPTextObject open;
    open.type = type;
    open.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
    open.name = name;
    open.source = source;
    open.pairNumber = pairNumber;
    // The closing mark is a copy of the opening one, so both carry the same name, source and pair
    // number and differ only in mode. With the inner text "Ort" the paragraph gets the opening
    // mark, the three letters and the closing mark.
    TWPTextObject close = open;
    close.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
    AppendObject(p, open, charSet);
    p.AppendText(inner, charSet);
    AppendObject(p, close, charSet);
}

int MaxPair(const TWPParagraph& p) {
    // Goes down into the children, so marks inside table cells count too. A paragraph without
    // objects gives 0.
    int m = 0;
    for (const TWPTextObject& o : p.objects) m = std::max(m, o.pairNumber);
    for (const auto& c : p.children) m = std::max(m, MaxPair(*c));
    return m;
}

// The frozen text the control shows for a table, with the range of each
// cell (relative to the text's start) and the row it lies in.
struct CellSpan {
    TWPParagraph* cell = nullptr;
    TWPParagraph* row = nullptr;
    int start = 0, end = 0;
};

// Joins the texts of the children, with a tab between those of a row and a three-character dot
// separator otherwise, and notes where each cell lies. A row with the cells "A", empty and "B"
// gives "A\tB" with the ranges 0-1, 2-2 and 2-3. The separators must match the text in the view,
// because FindTableSpot compares caret offsets with these ranges.
QString FrozenSpans(TWPParagraph& p, std::vector<CellSpan>& spans) {
    QString text;
    bool any = false;
    if (!p.chars.empty()) {
        text = p.Text();
        any = true;
    }
    const QString separator = p.type == WPPAR_Row ? QStringLiteral("\t") : QStringLiteral(" \u00B7 ");
    for (auto& child : p.children) {
        std::vector<CellSpan> inner;
        const QString t = FrozenSpans(*child, inner);
        if (t.isEmpty()) {
            // An empty cell takes no room; it still stands at this place.
            if (child->cell != TWPCellKind::None) {
                const int at = static_cast<int>(text.size()) + (any ? static_cast<int>(separator.size()) : 0);
                spans.push_back({child.get(), p.type == WPPAR_Row ? &p : nullptr, at, at});
            }
            continue;
        }
        if (any) text += separator;
        const int offset = static_cast<int>(text.size());
        text += t;
        any = true;
        if (child->cell != TWPCellKind::None) {
            // A cell is reported as a whole; the ranges found inside it are dropped, so cells
            // nested in it are not listed.
            spans.push_back({child.get(), p.type == WPPAR_Row ? &p : nullptr, offset, offset + static_cast<int>(t.size())});
            continue;
        }
        for (CellSpan& s : inner) {
            // The inner ranges count from the start of the child's own text and are moved by the
            // place where that text begins here. A row that was found further down is kept, so the
            // innermost row wins.
            s.start += offset;
            s.end += offset;
            if (s.row == nullptr && p.type == WPPAR_Row) s.row = &p;
            spans.push_back(s);
        }
    }
    return text;
}

}  // namespace

int FormCmToTwips(double cm) { return static_cast<int>(std::lround(cm * kTwipsPerCm)); }
// Rounding to hundredths hides the loss in whole twips: 2.5 cm is stored as 1417 twips, which is
// 2.4994 cm, and reads back as 2.5.
double FormTwipsToCm(int twips) { return std::round(twips / kTwipsPerCm * 100.0) / 100.0; }
int FormAttr(const char* name) { return WPAttrByName(QString::fromLatin1(name), false); }

// Takes a comma or a point as the decimal sign, so "2,5" and "2.5" both give 2.5. Thousands
// separators do not work: "1.234,5" turns into "1.234.5" and gives the fallback, as does empty
// text.
double FormNumber(const QString& text, double fallback) {
    bool ok = false;
    const double v = QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? v : fallback;
}

QString FormCmText(double cm) { return QString::number(cm, 'f', cm == std::round(cm * 10) / 10 ? 1 : 2).replace(QLatin1Char('.'), QLatin1Char(',')); }

// ---- the model behind the control ---------------------------------------------------

int CharIndexAtOffset(const TWPParagraph& p, int offset) {
    // An offset that falls in the middle of a two-unit character gives the index after it, so an
    // insert cannot split it. An offset past the end gives the size of chars, which is still a
    // valid place to insert.
    int pos = 0;
    for (size_t i = 0; i < p.chars.size(); ++i) {
        if (pos >= offset) return static_cast<int>(i);
        pos += ViewLength(p.chars[i]);
    }
    return static_cast<int>(p.chars.size());
}

// Anchor and position are plain numbers because cursors and blocks taken from the view earlier
// should not be relied on after the document is set again. Callers work them out beforehand.
void ShowModelAgain(TWPEditor& editor, int anchor, int position, bool modified) {
    editor.SetDocument(editor.Document());
    QTextDocument* view = editor.document();
    // Qt counts the closing paragraph separator as a character, so the last valid position is one
    // less than the count. Both ends are clamped, since the text may have become shorter.
    const int end = std::max(0, view->characterCount() - 1);
    QTextCursor c(view);
    c.setPosition(std::clamp(anchor, 0, end));
    c.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    // Set after the document has been handed over, so that the reload cannot undo it.
    if (modified) view->setModified(true);
    editor.viewport()->update();
}

// ---- document variables ------------------------------------------------------

QString GetDocumentVariable(TWPEditor& editor, const QString& name) {
    return GetDocumentVariable(*editor.Document(), name);
}

void SetDocumentVariable(TWPEditor& editor, const QString& name, const QString& value) {
    TWPDocument& doc = *editor.Document();
    bool exists = false;
    // Names are compared without regard to case. An empty value is written only over a variable
    // that exists; otherwise it would add an empty entry to the document.
    for (const TWPVariable& v : doc.variables) exists = exists || v.name.compare(name, Qt::CaseInsensitive) == 0;
    if (exists || !value.isEmpty()) SetDocumentVariable(doc, name, value);
    editor.document()->setModified(true);
}

// ---- inserting at the caret -----------------------------------------------------

int FreePairNumber(const TWPDocument& doc) {
    // One above the highest number in the body and the other elements; gaps are not filled, and a
    // document without pairs gives 1. A fragment still being built is not counted, so whoever puts
    // several pairs into it has to count on from this number.
    int m = 0;
    for (const auto& p : doc.body) m = std::max(m, MaxPair(*p));
    for (const auto& e : doc.elements)
        for (const auto& p : e->paragraphs) m = std::max(m, MaxPair(*p));
    return m + 1;
}

// Each refusal comes before the model is touched, so false means that the document is unchanged.
bool InsertFragmentAtCaret(TWPEditor& editor, const TWPParagraph& fragment) {
    if (editor.isReadOnly()) return false;
    const QTextCursor cursor = editor.textCursor();
    const int position = cursor.position();
    const QTextBlock block = editor.document()->findBlock(position);
    if (!editor.CanChange(position, position)) return false;
    TWPViewSpot spot = editor.ModelSpotAt(position);
    TWPDocument& doc = *editor.Document();
    TWPParagraph* target = spot.paragraph;
    if (doc.body.empty() || spot.filler) {
        // The empty line beside a table becomes a paragraph of its own.
        const size_t at = std::min(doc.body.size(), static_cast<size_t>(std::max(0, spot.body)));
        auto p = std::make_unique<TWPParagraph>();
        p->type = WPPAR_P;
        // The raw pointer is taken before p is moved into the body, since p is empty afterwards;
        // the paragraph itself stays at its address.
        target = p.get();
        doc.body.insert(doc.body.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    }
    if (target == nullptr) return false;
    TWPParagraph& p = *target;
    const int at = CharIndexAtOffset(p, position - block.position());
    // The fragment's objects go behind those of the target, so their indexes must be moved by the
    // number already there: with two objects in the paragraph, the fragment's object 0 becomes 2.
    // Characters with a negative index are plain text and stay as they are.
    const int base = static_cast<int>(p.objects.size());
    p.objects.insert(p.objects.end(), fragment.objects.begin(), fragment.objects.end());
    std::vector<TWPChar> chars = fragment.chars;
    for (TWPChar& c : chars)
        if (c.object >= 0) c.object += base;
    p.chars.insert(p.chars.begin() + at, chars.begin(), chars.end());
    // Puts the caret behind the inserted piece. It is worked out while the block still belongs to
    // the current view, and in view units rather than in characters.
    const int after = block.position() + ViewOffsetOf(p, at + static_cast<int>(chars.size()));
    ShowModelAgain(editor, after, after, true);
    return true;
}

void AppendMergeField(TWPParagraph& fragment, const QString& name, int pairNumber, int charSet) {
    // The field's name serves three times: as name and source of both marks, and as the text shown
    // between them.
    AppendPair(fragment, WPOBJ_MergeField, name, pairNumber, charSet, name);
}

bool InsertMergeField(TWPEditor& editor, const QString& name) {
    TWPParagraph fragment;
    AppendMergeField(fragment, name, FreePairNumber(*editor.Document()));
    return InsertFragmentAtCaret(editor, fragment);
}

bool InsertTextObject(TWPEditor& editor, const TWPTextObject& object) {
    TWPParagraph fragment;
    AppendObject(fragment, object, 0);
    return InsertFragmentAtCaret(editor, fragment);
}

bool InsertChoiceText(TWPEditor& editor, const QString& standardText, const QString& choices) {
    // Without a standard text there would be nothing to see between the marks, and without choices
    // nothing to pick from. The choices travel as the source of a hyperlink pair that has no name.
    if (standardText.isEmpty() || choices.isEmpty()) return false;
    TWPParagraph fragment;
    AppendPair(fragment, WPOBJ_Hyperlink, QString(), FreePairNumber(*editor.Document()), 0, standardText, choices);
    return InsertFragmentAtCaret(editor, fragment);
}

// Takes over the table in any case: when the insert is refused, the table is destroyed with the
// parameter. Styles that its builder has put into the document stay there.
bool InsertTableAtCaret(TWPEditor& editor, std::unique_ptr<TWPParagraph> table) {
    if (editor.isReadOnly()) return false;
    const QTextCursor cursor = editor.textCursor();
    const QTextBlock block = editor.document()->findBlock(cursor.position());
    const bool atStart = cursor.position() == block.position();
    const TWPViewSpot spot = editor.ModelSpotAt(cursor.position());
    TWPDocument& doc = *editor.Document();
    const size_t number = static_cast<size_t>(std::max(0, spot.body));
    // Tables are not put into tables, nor next to a block that is not plain text. The empty line
    // beside a table is accepted, although the block with its number may be a table.
    if (spot.table != nullptr || (!spot.filler && number < doc.body.size() && !IsTextParagraph(*doc.body[number])))
        return false;
    // A paragraph is not split: with the caret at its start the table goes before it, otherwise
    // after it. A caret inside block 3 gives index 4, at its start 3.
    const size_t at = std::min(doc.body.size(), atStart || spot.filler ? number : number + 1);
    doc.body.insert(doc.body.begin() + static_cast<std::ptrdiff_t>(at), std::move(table));
    // A table at the end gets a paragraph after it to write on.
    if (at + 1 == doc.body.size()) doc.AddParagraph(WPPAR_P);
    ShowModelAgain(editor, cursor.position(), cursor.position(), true);
    return true;
}

// ---- data fields -------------------------------------------------------------------

QStringList DataFieldSources() {
    return {QStringLiteral("schule"), QStringLiteral("schueler"), QStringLiteral("zeugnis")};
}

// The names are cut at the commas of one string and keep that order. An unknown source gives an
// empty list.
QStringList DataFieldNames(const QString& source) {
    if (source == QLatin1String("schule"))
        return QStringLiteral("Schuljahr,Halbjahr,Schulnummer,Schulname1,Schulname2,Schulname3,Strasse,PLZ,Ort,"
                              "Ortsteil,Telefon,Fax,EMail,Internet,Schulträger,Landkreis,Bundesland,Postanschrift,"
                              "BriefPostanschrift,BriefTelFaxMail")
            .split(QLatin1Char(','));
    if (source == QLatin1String("schueler"))
        return QStringLiteral("SNR,Name,Vorname,Geburtsdatum,Geburtsort,Geschlecht,Staat,Religion,Strasse,PLZ,Ort,"
                              "Ortsteil,Telefon,Fax,EMail,Linie,Haltestelle,Anschrift,PostanschriftEB,AnredeEB,EB,"
                              "EB1Anrede,EB1Name,EB1Vorname,EB2Anrede,EB2Name,EB2Vorname,Schulform,Stufe,Klasse,Gruppe,"
                              "Klassenlehrer,Einschuldatum,Einschulschule,Zugangdatum,Zugangschule,Zugangklasse,"
                              "Abgangdatum,Abgangschule,Abgangklasse,Abschluss,Schulempfehlung,Wiederholungen,"
                              "Versetzungsvermerk,MSP,FS,FS1,FS2,FS3,AG,AG1,AG2,AG3,AG4,WPF,WPF1,WPF2,WPF3,WPF4,WF,WF1,"
                              "WF2,WF3,WF4,FU,FU1,FU2,FU3,FU4")
            .split(QLatin1Char(','));
    if (source == QLatin1String("zeugnis"))
        return QStringLiteral("Schuljahr,Halbjahr,Halbjahr12,#HJ1SJ,Schulform,Stufe,Klasse,Ausstellungsdatum,"
                              "Ausstellungsort,UnterschriftKL,UnterschriftSL,Konferenzdatum,Unterrichtsbeginn,"
                              "Elternsprechtag,FTG,FTGE,FTGUE,FST,FSTE,FSTUE,Versetzungsvermerk")
            .split(QLatin1Char(','));
    return {};
}

QString DataFieldName(const QString& fieldName, const QString& source) {
    // Field "Ort" of source "schule" becomes "Ort@schule". Without a field the name is just
    // "Feld", with no source attached.
    if (fieldName.isEmpty()) return QStringLiteral("Feld");
    return fieldName + QLatin1Char('@') + source;
}

// ---- tick fields ------------------------------------------------------------------------

const std::array<TickSymbol, 13>& TickSymbols() {
    // Entries are chosen by their index, so their order matters. In the ANKREUZFELD entries the
    // "#" divides the two texts. A new entry also needs the array size here and in the return type
    // raised, and the upper limit 12 in TickFieldObject and MakeTickFieldTable.
    static const std::array<TickSymbol, 13> symbols{{
        {"Check-Box", "FORMCHECKBOX", "_Check#"},
        {"X oder Leer", "ANKREUZFELD", "X# "},
        {"1 oder 0", "ANKREUZFELD", "1#0"},
        {"[X] oder  [ ]", "ANKREUZFELD", "[X]#[ ]"},
        {"[X] oder  [-]", "ANKREUZFELD", "[X]#[-]"},
        {"[OK] oder [  ]", "ANKREUZFELD", "[OK]#[  ]"},
        {"[1] oder  [0]", "ANKREUZFELD", "[1]#[0]"},
        {"Richtig oder Falsch", "ANKREUZFELD", "Richtig#Falsch"},
        {"Erfüllt oder Nicht erfüllt", "ANKREUZFELD", "Erfüllt#Nicht erfüllt"},
        {"+ oder -", "ANKREUZFELD", "+#-"},
        {"Plus oder Minus", "ANKREUZFELD", "Plus#Minus"},
        {"Gut oder Schlecht", "ANKREUZFELD", "Gut#Schlecht"},
        {"AN oder AUS", "ANKREUZFELD", "AN#AUS"},
    }};
    return symbols;
}

TWPTextObject TickFieldObject(int symbol, const QString& fieldName) {
    const TickSymbol& s = TickSymbols()[static_cast<size_t>(std::clamp(symbol, 0, 12))];
    TWPTextObject o;
    o.type = WPOBJ_TextObject;
    o.name = QString::fromUtf8(s.object);
    o.source = QString::fromUtf8(s.source);
    // The trimmed field name follows as a further part: symbol 2 with the name "Sport" gives
    // "1#0#Sport". A blank name adds nothing.
    if (!fieldName.trimmed().isEmpty()) o.source += QLatin1Char('#') + fieldName.trimmed();
    o.params = QStringLiteral("false");
    return o;
}

// ---- form background ---------------------------------------------------------------------

QStringList BackgroundPictureChoices(const QString& documentFile, const QString& currentFolder) {
    QStringList out{QStringLiteral("<kein>")};
    auto add = [&out](const QString& folder) {
        // An empty path would make QDir look in the current directory, so it is skipped.
        if (folder.isEmpty()) return;
        const QDir dir(folder);
        // Within a folder the files are grouped by ending in this order and sorted by name only
        // inside each group. The entries are bare file names without their folder.
        for (const char* pattern : {"*.bmp", "*.wmf", "*.jpg"})
            out << dir.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    };
    if (!documentFile.isEmpty()) add(QFileInfo(documentFile).absolutePath());
    add(currentFolder);
    return out;
}

int VariablePart(const QString& value, int n) {
    bool ok = false;
    // Parts are counted from 1. In "bild.bmp;10;20;300;400" part 2 is 10. A part that is missing
    // or not a whole number gives 0, because value() returns an empty string beyond the end.
    const int v = value.split(QLatin1Char(';')).value(n - 1).trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString BackgroundVariable(const QString& fileEntry, const std::array<QString, 4>& xywh, const QString& oldValue) {
    const QString file = fileEntry.trimmed();
    // A blank entry means no change and gives back the old value, while "<kein>", the first entry
    // of BackgroundPictureChoices, gives an empty one.
    if (file.isEmpty()) return oldValue;
    if (file == QLatin1String("<kein>")) return {};
    QString out = file;
    for (const QString& n : xywh) {
        bool ok = false;
        const int v = n.trimmed().toInt(&ok);
        // Four numbers are written whatever was typed, so the positions VariablePart counts on
        // stay in place: "bild.bmp" with "10", "", "5" and "x" gives "bild.bmp;10;0;5;0".
        out += QLatin1Char(';') + QString::number(ok ? v : 0);
    }
    return out;
}

QString FrameVariable(const std::array<QString, 4>& distances) {
    QStringList parts;
    bool allAbove = true;
    for (const QString& d : distances) {
        bool ok = false;
        const int v = d.trimmed().toInt(&ok);
        allAbove = allAbove && ok && v > 0;
        parts << QString::number(ok ? v : 0);
    }
    // The frame counts only as a whole: one distance that is zero, negative or not a number makes
    // the result empty. "10", "10", "10", "0" gives no frame.
    return allAbove ? parts.join(QLatin1Char(';')) : QString();
}

// ---- line and page break control -----------------------------------------------------------

std::vector<TWPParagraph*> SelectedTextParagraphs(TWPEditor& editor) {
    const QTextCursor c = editor.textCursor();
    const TWPViewSpot to = editor.ModelSpotAt(c.selectionEnd());
    // The body number of a filler line is that of the block it stands before, so a selection
    // ending there must stop one block earlier. Without a selection both ends are the caret, which
    // gives its own paragraph.
    const int last = to.filler ? to.body - 1 : to.body;
    const int first = editor.ModelSpotAt(c.selectionStart()).body;
    std::vector<TWPParagraph*> out;
    TWPDocument& doc = *editor.Document();
    for (int i = std::max(0, first); i <= last && static_cast<size_t>(i) < doc.body.size(); ++i)
        if (IsTextParagraph(*doc.body[static_cast<size_t>(i)])) out.push_back(doc.body[static_cast<size_t>(i)].get());
    return out;
}

void SetParagraphKeep(TWPEditor& editor, bool keepTogether, bool keepWithNext) {
    const QTextCursor c = editor.textCursor();
    // Read before the model is shown again, so that the user's selection, including its direction,
    // can be restored.
    const int anchor = c.anchor(), position = c.position();
    for (TWPParagraph* p : SelectedTextParagraphs(editor)) {
        const std::pair<int, bool> flags[] = {{FormAttr("ParKeep"), keepTogether}, {FormAttr("ParKeepN"), keepWithNext}};
        for (const auto& [number, on] : flags) {
            // Switching off removes the attribute instead of storing 0.
            if (on) p->attrs.Set(number, 1);
            else p->attrs.Remove(number);
        }
    }
    ShowModelAgain(editor, anchor, position, true);
}

// ---- tick-field table -------------------------------------------------------------------

std::unique_ptr<TWPParagraph> MakeTickFieldTable(TWPDocument& doc, const TickTableOptions& o) {
    const int ticks = std::clamp(o.tickColumns, 1, 8);
    const int rows = std::clamp(o.rows, 1, 50);
    const int total = FormCmToTwips(o.totalWidthCm);
    const int tickWidth = FormCmToTwips(o.tickWidthCm);
    // The text column gets what the tick columns leave: 16 cm with three ticks of 1.5 cm leaves
    // 11.5 cm. The clamped number of ticks is used, so the widths fit the columns really made.
    const int textWidth = FormCmToTwips(o.totalWidthCm - ticks * o.tickWidthCm);
    const int height = o.rowHeightCm > 0 ? FormCmToTwips(o.rowHeightCm) : 0;
    // Without a fixed height only the minimum is set and rows can grow. A height of 0 sets neither
    // limit.
    const int maxHeight = o.fixedRowHeight ? height : 0;

    int tickStyle = -1, textStyle = -1;
    // Only the name and size come from the symbol font; bold, italic and underline follow the text
    // font. A symbol size of 0 gives 13 pt here and in the character set below, so both stay
    // alike.
    ApplyFont(ResetStyle(doc, QStringLiteral("Ankreuzfeld"), &tickStyle).attrs, doc,
              {o.symbolFont.name, 0, o.textFont.bold, o.textFont.italic, o.textFont.underline}, QStringLiteral("Arial"),
              o.symbolSize * 100, 1300);
    ApplyFont(ResetStyle(doc, QStringLiteral("Ankreuzfeldtext"), &textStyle).attrs, doc, o.textFont,
              QStringLiteral("Arial"), static_cast<int>(std::lround(o.textFont.size * 100)), 900);
    FormFont symbolFont = o.symbolFont;
    const int symbolSet = CharSetOf(doc, symbolFont, o.symbolSize > 0 ? o.symbolSize : 13);
    const int textSet = CharSetOf(doc, o.textFont, o.textFont.size);

    auto table = std::make_unique<TWPParagraph>();
    table->type = WPPAR_Table;
    table->attrs.Set(FormAttr("BoxWidth"), total);
    // Column 0 is the left-aligned text column, the others are centred tick columns. Title, field
    // and closing rows share this, which keeps their columns in line.
    auto setUp = [&](TWPParagraph& cell, int column) {
        SetCellBasics(cell, column == 0 ? textWidth : tickWidth, column == 0 ? kAlignLeft : kAlignCenter, true);
        for (const char* a : {"SpaceBefore", "SpaceAfter", "PaddingAll"}) cell.attrs.Set(FormAttr(a), 0);
    };
    const QString title = o.title.trimmed().isEmpty() ? QStringLiteral("Überschrift") : o.title;

    TWPParagraph* titleRow = table->AddChild(WPPAR_Row);
    SetRowHeight(*titleRow, height, maxHeight);
    for (int col = 0; col <= ticks; ++col) {
        TWPParagraph* cell = AddCell(*titleRow, o.repeatTitleRow);
        setUp(*cell, col);
        if (col == 0) {
            cell->style = textStyle;
            cell->AppendText(title, textSet);
        } else {
            cell->style = tickStyle;
            // Tick columns are lettered from column 1 on, so column 1 shows A and column 8, the
            // highest possible, H.
            cell->AppendText(QString(QChar(u'A' + (col - 1))), textSet);
        }
    }
    const int symbol = std::clamp(o.symbol, 0, 12);
    // One unnamed tick object is made here and copied into each tick cell. For symbols other than
    // 0 the source ends with "#" and no name after it: symbol 2 gives "1#0#".
    TWPTextObject tick;
    tick.type = WPOBJ_TextObject;
    tick.params = QStringLiteral("false");
    if (symbol == 0) {
        tick.name = QStringLiteral("FORMCHECKBOX");
        tick.source = QStringLiteral("_Check");
    } else {
        tick.name = QStringLiteral("ANKREUZFELD");
        tick.source = QString::fromUtf8(TickSymbols()[static_cast<size_t>(symbol)].source) + QLatin1Char('#');
    }
    for (int r = 0; r < rows; ++r) {
        TWPParagraph* row = table->AddChild(WPPAR_Row);
        SetRowHeight(*row, height, maxHeight);
        for (int col = 0; col <= ticks; ++col) {
            TWPParagraph* cell = AddCell(*row, false);
            setUp(*cell, col);
            cell->attrs.Set(FormAttr("BorderWidth"), 0);
            if (col == 0) {
                cell->style = textStyle;
                if (o.frameTextFields) cell->attrs.Set(FormAttr("BorderFlags"), 15);
                if (o.fillWithTabs) {
                    // The tab stop lies at the full column width, so the tab after the text
                    // reaches to the right edge of the cell.
                    cell->attrs.tabs.push_back({textWidth, TWPTabKind::Left, 0, 0});
                    cell->AppendText(QStringLiteral("XXX\t"), textSet);
                } else {
                    cell->AppendText(QStringLiteral("XXX"), textSet);
                }
            } else {
                cell->style = tickStyle;
                if (o.frameTickFields) cell->attrs.Set(FormAttr("BorderFlags"), 15);
                if (o.shading > 0) {
                    cell->attrs.Set(FormAttr("BGColor"), 0);
                    // Shading is capped at 50, and 0 or less leaves both attributes unset.
                    cell->attrs.Set(FormAttr("ShadingValue"), std::min(o.shading, 50));
                }
                AppendObject(*cell, tick, symbolSet);
            }
        }
    }
    // Added only when the title row is not repeated. Its cells are empty and it has no height
    // limits, but it carries the same column widths.
    if (!o.repeatTitleRow) {
        TWPParagraph* closing = table->AddChild(WPPAR_Row);
        SetRowHeight(*closing, 0, 0);
        for (int col = 0; col <= ticks; ++col) {
            TWPParagraph* cell = AddCell(*closing, false);
            setUp(*cell, col);
            if (o.frameTextFields) cell->attrs.Set(FormAttr("BorderFlags"), 2);
        }
    }
    return table;
}

// ---- grade table --------------------------------------------------------------------------

std::vector<GradeTableLine> DefaultGradeTableLines(int subjects) {
    std::vector<GradeTableLine> lines(static_cast<size_t>(std::max(0, subjects)));
    const GradeTableLine prefill[] = {
        {QStringLiteral("Deutsch"), QStringLiteral("DE"), QStringLiteral("Chemie"), QStringLiteral("CH")},
        {QStringLiteral("Religion"), QStringLiteral("RE"), QStringLiteral("Physik"), QStringLiteral("PH")},
        {QStringLiteral("Mathematik"), QStringLiteral("MA"), {}, {}},
    };
    // Stops at the shorter of the two lists: two subjects give Deutsch and Religion, five give
    // three filled lines and two empty ones. A negative number gives an empty list.
    for (size_t i = 0; i < lines.size() && i < std::size(prefill); ++i) lines[i] = prefill[i];
    return lines;
}

std::unique_ptr<TWPParagraph> MakeGradeTable(TWPDocument& doc, const GradeTableOptions& o) {
    const int subjects = std::clamp(o.subjects, 1, 50);
    const bool two = o.pairs == 2;
    const int subjectWidth = FormCmToTwips(o.subjectWidthCm);
    const int gradeWidth = FormCmToTwips(o.gradeWidthCm);
    const int spacerWidth = two ? FormCmToTwips(o.spacerWidthCm) : 0;
    // Added up from widths already rounded, so that the table is exactly as wide as its columns.
    // Two pairs of 5 cm and 2 cm with a 1 cm spacer give 2 * 2835 + 2 * 1134 + 567 = 8505, while
    // 15 cm converted at once would be 8504.
    const int total = two ? 2 * subjectWidth + 2 * gradeWidth + spacerWidth : subjectWidth + gradeWidth;

    int gradeStyle = -1, subjectStyle = -1;
    // This reference must be done with before the next ResetStyle, which may add a style and so
    // move the storage it points to.
    TWPParStyle& grades = ResetStyle(doc, QStringLiteral("Noten"), &gradeStyle);
    ApplyFont(grades.attrs, doc,
              {o.gradeFont.name, 0, o.subjectFont.bold, o.subjectFont.italic, o.subjectFont.underline},
              QStringLiteral("Arial"), static_cast<int>(std::lround(o.gradeFont.size * 100)), 1200);
    if (o.shading > 0) {
        grades.attrs.Set(FormAttr("BGColor"), 0);
        grades.attrs.Set(FormAttr("ShadingValue"), std::min(o.shading, 50));
    }
    // Bottom lines win when both options are set; the full frame is then left out.
    if (o.bottomLines) grades.attrs.Set(FormAttr("BorderFlags"), 8);
    else if (o.framedGrades) grades.attrs.Set(FormAttr("BorderFlags"), 15);
    grades.attrs.Set(FormAttr("BorderWidth"), 0);
    grades.attrs.Set(FormAttr("Alignment"), kAlignCenter);
    TWPParStyle& subjectsStyle = ResetStyle(doc, QStringLiteral("Fächer"), &subjectStyle);
    ApplyFont(subjectsStyle.attrs, doc, o.subjectFont, QStringLiteral("Arial"),
              static_cast<int>(std::lround(o.subjectFont.size * 100)), 900);
    if (o.bottomLines) subjectsStyle.attrs.Set(FormAttr("BorderFlags"), 8);
    const int subjectSet = CharSetOf(doc, o.subjectFont, o.subjectFont.size);
    const int gradeSet = CharSetOf(doc, o.gradeFont, o.gradeFont.size > 0 ? o.gradeFont.size : 12);
    // A copy of the subject character set with one more style bit. The bits already there are
    // kept: mask 7 and value 1 become 23 and 17. It is a copy because the entry in the list is in
    // use for the subject names.
    TWPCharSet marked = doc.charSets[static_cast<size_t>(subjectSet)];
    int mask = 0, on = 0;
    marked.attrs.Get(kStyleMask, mask);
    marked.attrs.Get(kStyleOn, on);
    marked.attrs.Set(kStyleMask, mask | 16);
    marked.attrs.Set(kStyleOn, on | 16);
    const int markedSet = doc.CharSetIndex(marked);

    auto table = std::make_unique<TWPParagraph>();
    table->type = WPPAR_Table;
    table->attrs.Set(FormAttr("BoxWidth"), total);
    // The table is not part of the document while it is built, so the number is fetched once and
    // counted on with each pair; asking again would give the same number twice.
    int pair = FreePairNumber(doc);
    const int columns = two ? 5 : 2;
    const int height = FormCmToTwips(o.rowHeightCm);
    const int spacing = FormCmToTwips(o.rowSpacingCm);
    for (int r = 0; r < 2 * subjects - 1; ++r) {
        const bool subjectRow = r % 2 == 0;
        TWPParagraph* row = table->AddChild(WPPAR_Row);
        // Minimum and maximum are equal, so long text does not stretch a row. A spacing of 0 sets
        // no limits at all.
        SetRowHeight(*row, subjectRow ? height : spacing, subjectRow ? height : spacing);
        const size_t line = static_cast<size_t>(r / 2);
        // Lines missing from the options count as empty, so too short a list leaves blank cells.
        const GradeTableLine entry = line < o.lines.size() ? o.lines[line] : GradeTableLine{};
        for (int col = 0; col < columns; ++col) {
            TWPParagraph* cell = AddCell(*row, false);
            // With two pairs the columns are subject, grade, spacer, subject, grade; with one pair
            // only the first two exist. Spacer cells and spacing rows get their widths but no
            // text.
            const bool subject = col == 0 || col == 3;
            const bool grade = col == 1 || col == 4;
            SetCellBasics(*cell, subject ? subjectWidth : grade ? gradeWidth : spacerWidth,
                          subject ? kAlignLeft : kAlignCenter, subject || grade);
            if (!subjectRow || (!subject && !grade)) continue;
            const QString& name = col == 0 ? entry.subject1 : entry.subject2;
            const QString& code = col < 3 ? entry.code1 : entry.code2;
            if (subject) {
                cell->style = subjectStyle;
                if (o.fillWithTabs) cell->attrs.tabs.push_back({subjectWidth, TWPTabKind::Left, 0, 0});
                // A subject without a name gets neither text nor bookmark, even if it has a code.
                // The grade cell looks only at the code.
                if (name.isEmpty()) continue;
                cell->AppendText(o.fillWithTabs ? name + QLatin1Char('\t') : name, subjectSet);
                // The name is followed by a marked space and then a bookmark pair with nothing
                // between its marks; the code "DE" names it "A_DE".
                cell->AppendText(QStringLiteral(" "), markedSet);
                if (!code.isEmpty())
                    AppendPair(*cell, WPOBJ_Bookmark, QStringLiteral("A_") + code, pair++, markedSet, QString());
            } else {
                cell->style = gradeStyle;
                cell->AppendText(QStringLiteral(" "), gradeSet);
                if (!code.isEmpty())
                    AppendMergeField(*cell, QStringLiteral("Note_") + code + QStringLiteral("@zeugnis"), pair++, gradeSet);
                cell->AppendText(QStringLiteral(" "), gradeSet);
            }
        }
    }
    return table;
}

// ---- table properties -----------------------------------------------------------------------

TableSpot FindTableSpot(TWPEditor& editor) {
    // A table can appear in the view in two ways: as real cells, where the editor itself names the
    // cell, or as frozen text in one block, where the cell has to be found from the caret's
    // offset. The pointers in the result belong to the document and hold only while its table is
    // in place.
    TableSpot spot;
    const QTextCursor c = editor.textCursor();
    const QTextBlock block = editor.document()->findBlock(c.position());
    const TWPViewSpot at = editor.ModelSpotAt(c.position());
    if (at.table != nullptr) {
        // A table shown as a table: the caret's cell and the selected cells.
        spot.table = at.table;
        spot.row = at.row;
        spot.cell = at.cell;
        spot.block = at.body;
        for (const TWPViewSpot& s : editor.SelectedCellSpots()) {
            spot.selectedCells.push_back(s.cell);
            // Several selected cells of one row must add that row only once.
            if (std::find(spot.selectedRows.begin(), spot.selectedRows.end(), s.row) == spot.selectedRows.end())
                spot.selectedRows.push_back(s.row);
        }
        return spot;
    }
    TWPDocument& doc = *editor.Document();
    if (at.body < 0 || at.filler) return spot;
    const size_t number = static_cast<size_t>(at.body);
    if (number >= doc.body.size()) return spot;
    TWPParagraph& table = *doc.body[number];
    // A row standing directly in the body is accepted too and then takes the table's place in the
    // result.
    if (table.type != WPPAR_Table && table.type != WPPAR_Row) return spot;
    spot.table = &table;
    spot.block = static_cast<int>(number);
    std::vector<CellSpan> spans;
    FrozenSpans(table, spans);
    if (spans.empty()) return spot;
    const int offset = c.position() - block.position();
    // The first cell that ends at or after the caret is taken, so a caret right behind a cell's
    // text still belongs to it: in "A\tB" offset 1 is the first cell and offset 2 the second.
    // Beyond the last range the last cell stays.
    const CellSpan* found = &spans.back();
    for (const CellSpan& s : spans)
        if (offset <= s.end) {
            found = &s;
            break;
        }
    spot.cell = found->cell;
    spot.row = found->row;
    if (c.hasSelection()) {
        // A selection that began in an earlier block would give a negative offset, so it starts at
        // 0 here. Cells merely touched count: from 1 to 2 in "A\tB" takes both.
        const int from = std::max(0, c.selectionStart() - block.position());
        const int to = c.selectionEnd() - block.position();
        for (const CellSpan& s : spans) {
            if (s.end < from || s.start > to) continue;
            spot.selectedCells.push_back(s.cell);
            if (s.row && std::find(spot.selectedRows.begin(), spot.selectedRows.end(), s.row) == spot.selectedRows.end())
                spot.selectedRows.push_back(s.row);
        }
    }
    return spot;
}

// Properties whose attribute is missing keep the defaults of TableProperties, and so does
// everything when the spot is empty.
TableProperties ReadTableProperties(const TableSpot& spot) {
    TableProperties p;
    int v = 0;
    if (spot.table) {
        if (spot.table->attrs.Get(FormAttr("BoxWidth"), v)) p.tableWidthCm = FormTwipsToCm(v);
        // Position 1 is stored as 8 and position 2 as 16; other values read as 0.
        // WriteTableProperties maps them back.
        if (spot.table->attrs.Get(FormAttr("Box_Align"), v)) p.position = v == 8 ? 1 : v == 16 ? 2 : 0;
    }
    if (spot.row) {
        if (spot.row->attrs.Get(FormAttr("BoxMinHeight"), v)) p.rowHeightCm = FormTwipsToCm(v);
        int max = 0;
        p.exactHeight = spot.row->attrs.Get(FormAttr("BoxMaxHeight"), max) && max > 0;
    }
    if (spot.cell) {
        if (spot.cell->attrs.Get(FormAttr("COLWIDTH"), v)) p.columnWidthCm = FormTwipsToCm(v);
        if (spot.cell->attrs.Get(FormAttr("VertAlignment"), v)) p.vertical = std::clamp(v, 0, 2);
    }
    return p;
}

// Writes only what differs from before. Cells of a selection may have different widths or
// alignments, and an untouched property would otherwise be made equal in all of them. The view is
// not refreshed here.
void WriteTableProperties(TableSpot& spot, const TableProperties& before, const TableProperties& after) {
    std::vector<TWPParagraph*> cells = spot.selectedCells;
    if (cells.empty() && spot.cell) cells.push_back(spot.cell);
    if (after.columnWidthCm != before.columnWidthCm)
        for (TWPParagraph* cell : cells) {
            // A width of 0 or less removes the attribute, so the cell has no width of its own.
            if (after.columnWidthCm <= 0) cell->attrs.Remove(FormAttr("COLWIDTH"));
            else cell->attrs.Set(FormAttr("COLWIDTH"), FormCmToTwips(after.columnWidthCm));
        }
    if (after.vertical != before.vertical)
        for (TWPParagraph* cell : cells) {
            if (after.vertical == 0) cell->attrs.Remove(FormAttr("VertAlignment"));
            else cell->attrs.Set(FormAttr("VertAlignment"), after.vertical);
        }
    // Height and exactness are written together, since SetRowHeight clears both limits. Without a
    // height the exact setting has no effect.
    if (after.rowHeightCm != before.rowHeightCm || after.exactHeight != before.exactHeight) {
        std::vector<TWPParagraph*> rows = spot.selectedRows;
        // Unlike the cells above, where the caret's cell counts only without a selection, the
        // caret's row is always included.
        if (spot.row && std::find(rows.begin(), rows.end(), spot.row) == rows.end()) rows.push_back(spot.row);
        const int h = after.rowHeightCm > 0 ? FormCmToTwips(after.rowHeightCm) : 0;
        for (TWPParagraph* row : rows) SetRowHeight(*row, h, after.exactHeight ? h : 0);
    }
    if (spot.table && (after.tableWidthCm != before.tableWidthCm || after.position != before.position)) {
        if (after.tableWidthCm > 0) spot.table->attrs.Set(FormAttr("BoxWidth"), FormCmToTwips(after.tableWidthCm));
        else spot.table->attrs.Remove(FormAttr("BoxWidth"));
        if (after.position == 0) spot.table->attrs.Remove(FormAttr("Box_Align"));
        else spot.table->attrs.Set(FormAttr("Box_Align"), after.position == 1 ? 8 : 16);
    }
}

}  // namespace kx
