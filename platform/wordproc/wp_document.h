#pragma once
// The word processor's document as far as its native text format carries it:
// page format, sections, default font, variables, numbering and paragraph
// styles, text elements (body, headers, footers ...), the paragraph tree
// with its characters, character-attribute sets and text objects.
//
// Design notes
//  1. Character-attribute sets live once in the document (charSets); each
//     character and each paragraph's default refers to one by index.
//  2. A text object sits on its anchor character (TWPChar::object indexes
//     the paragraph's objects). A pair (merge field, hyperlink ...) is an
//     opening and a closing object with the same pair number.
//  3. What the program does not interpret (flag bits, attributes above 179,
//     object properties, payload pictures) is kept as it came, so that a
//     document read and written again gives the same file.
//  4. Messages of the reader (repairs) are collected in messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wordproc/value_stream.h"
#include "platform/wordproc/wp_attributes.h"

namespace kx {

struct TWPPageFormat {
    bool landscape = false;
    int paperw = 11906, paperh = 16838;  // A4 in twips
    int margr = 1440, margl = 1440, margt = 1440, margb = 1440;
    int marg_header = 720, marg_footer = 720;
    int deftabstop = 720;
    bool marginmirror = false;
    int pagenumberingmode = 0;
    bool selectnewhdr = false, resetoutlnum = false, resetpagnum = false;
    // Which groups a section overrides (always all for the document's own).
    bool hasPaper = false, hasMargins = false, hasDefTab = false, hasMirror = false, hasNumbering = false;
    bool operator==(const TWPPageFormat&) const = default;
};

struct TWPSection {
    int id = 0;
    TWPPageFormat format;
};

struct TWPVariable {
    QString name;
    bool binary = false;
    QString text;     // text variable
    QByteArray data;  // binary variable
};

struct TWPNumberStyle {
    int id = 0;
    int group = 0;  // outline group, 0 for none
    int level = 0;
    QString name;
    bool abstract = false;
    TWPAttrList attrs;
};

struct TWPParStyle {
    QString name;
    int base = -1;  // index into parStyles
    bool isDefault = false;
    QString next;
    TWPAttrList attrs;  // NumberStyle (31) holds the numbering-style identifier
};

// Character-attribute set: attributes 1..15 (16 for the default font),
// optionally based on a paragraph style.
struct TWPCharSet {
    TWPAttrList attrs;
    int baseStyle = -1;  // index into parStyles
    bool operator==(const TWPCharSet&) const = default;
};

// Object types.
enum : int {
    WPOBJ_Custom = 0, WPOBJ_MergeField = 1, WPOBJ_Hyperlink = 2, WPOBJ_Bookmark = 3, WPOBJ_Protection = 4,
    WPOBJ_SpanStyle = 5, WPOBJ_Code = 6, WPOBJ_TextObject = 7, WPOBJ_Reference = 8, WPOBJ_PageSize = 9,
    WPOBJ_PageProperties = 10, WPOBJ_Footnote = 11, WPOBJ_Image = 12, WPOBJ_HorizontalLine = 13,
    WPOBJ_Annotation = 14,
};
// Mode bits of text objects.
enum : uint32_t {
    WPOBJMODE_Pairwise = 0x1, WPOBJMODE_Opening = 0x8, WPOBJMODE_Closing = 0x10,
};

// The embedded data of an image object: its class, its properties in the
// component stream form and the picture (or none when stored by reference).
struct TWPImagePayload {
    QString className;
    TVclComponent properties;
    QByteArray pictureType;  // "PNG", "BMP" ...; empty: stored by reference
    QByteArray picture;      // the picture file, or what follows the reference marker
};

struct TWPTextObject {
    int type = WPOBJ_Custom;
    uint32_t mode = 0;
    int render = 0, frame = 0;
    QString name, objClass, source, params;
    QString cssClass, cssStyle;  // "class" and "style" of the tag
    TWPAttrList style;           // character attributes
    QStringList extra;
    int iparam = 0, cparam = 0;
    int width = 0, height = 0, relx = 0, rely = 0, wrap = 0;
    int pairNumber = 0;  // pairs: the same number on opener and closer
    bool hasPayload = false;
    TWPImagePayload payload;
    bool Opening() const { return (mode & WPOBJMODE_Opening) != 0; }
    bool Closing() const { return (mode & WPOBJMODE_Closing) != 0; }
};

struct TWPChar {
    char32_t code = 0;
    int charSet = 0;     // index into TWPDocument::charSets
    bool softHyphen = false;
    int object = -1;     // index into the paragraph's objects
};

// Paragraph types; the tag names are those of WPParagraphTag.
enum : int {
    WPPAR_Div = 0, WPPAR_P, WPPAR_Li, WPPAR_Code, WPPAR_Tag, WPPAR_Com, WPPAR_Table, WPPAR_Row,
    WPPAR_ALevel, WPPAR_BLevel, WPPAR_CLevel, WPPAR_Group, WPPAR_Header, WPPAR_Data, WPPAR_Footer,
    WPPAR_Ol, WPPAR_ParBox, WPPAR_TrGroup, WPPAR_Template,
};
constexpr uint32_t kWPParNewPage = 0x40;
// Attributes of table cells: the width in twips and the cell's flags; the
// flag kWPCellMergedAbove marks a cell that continues the cell above it (the
// two are merged vertically; the text stands in the upper one).
constexpr int WPAT_COLWIDTH_PC = 175, WPAT_COLWIDTH = 176, WPAT_CELLFlags = 174;
constexpr int kWPCellMergedAbove = 0x1;
enum class TWPCellKind { None, Cell, HeaderCell };

struct TWPParagraph {
    int type = WPPAR_Div;
    TWPCellKind cell = TWPCellKind::None;
    uint32_t mode = 0;
    int section = 0;  // identifier when the paragraph starts a section
    QString name;
    int style = -1;   // index into parStyles
    int charSet = 0;  // default character attributes
    TWPAttrList attrs;
    std::vector<TWPChar> chars;
    std::vector<TWPTextObject> objects;
    std::vector<std::unique_ptr<TWPParagraph>> children;

    QString Text() const;  // the characters without the anchors of objects
    void AppendText(const QString& text, int charSet);
    TWPParagraph* AddChild(int type);
};

enum class TWPElementKind { Body, Header, Footer, Unused, LoadedBody, Deleted, OwnerSelected };
enum class TWPRange {
    OnAllPages, OnOddPages, OnEvenPages, OnFirstPage, OnLastPage, NotOnFirstAndLastPages, NotOnLastPage,
    Named, Ignored, NotOnFirstPage,
};

struct TWPTextElement {
    TWPElementKind kind = TWPElementKind::Header;
    TWPRange range = TWPRange::OnAllPages;
    int section = 0;
    QString name;
    bool readOnly = false;
    std::vector<std::unique_ptr<TWPParagraph>> paragraphs;

    TWPParagraph* AddParagraph(int type = WPPAR_Div);
};

class TWPDocument {
public:
    TWPDocument();

    TWPPageFormat pageFormat;
    std::vector<TWPSection> sections;
    TWPAttrList defaultFont;  // attributes 1..16
    std::vector<TWPVariable> variables;
    std::vector<TWPNumberStyle> numberStyles;
    std::vector<TWPParStyle> parStyles;
    std::vector<TWPCharSet> charSets;  // [0] is the empty set
    TWPTables tables;
    std::vector<std::unique_ptr<TWPTextElement>> elements;  // besides the body
    std::vector<std::unique_ptr<TWPParagraph>> body;
    QStringList messages;  // the reader's repairs and warnings
    QString formatVersion;  // "V" of the file last read

    int CharSetIndex(const TWPCharSet& set);  // found or added
    int ParStyleIndex(const QString& name) const;  // without case; -1
    const TWPNumberStyle* NumberStyleById(int id) const;
    int NewSectionId() const;
    int NewNumberStyleId() const;
    TWPParagraph* AddParagraph(int type = WPPAR_Div);  // to the body
    TWPTextElement* AddElement(TWPElementKind kind, TWPRange range);
    // The plain text of the body, paragraphs joined with "\n".
    QString BodyText() const;
};

QString WPParagraphTag(int type);
QString WPElementKindName(TWPElementKind kind);
QString WPRangeName(TWPRange range);

}  // namespace kx
