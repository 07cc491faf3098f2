#pragma once
// Attribute lists of the word processor: every formatting property of a
// paragraph, style, numbering style, character set or text object is an
// ordered list of pairs (attribute number 1..255, signed 24-bit value) plus,
// for paragraphs and styles, tab stops.
//
// Design notes
//  1. Values of font, colour and string attributes are indexes into the
//     document's tables (TWPTables); the text form carries the font name,
//     the colour text and the quoted string instead.
//  2. The text form is "Name:value;" pairs. Attributes 1..179 go by name
//     (long names, or short ones when abbreviated), higher ones as "P<nr>".
//     181 and 182 are never written (181 names the next style).
//  3. Readers accept long names without regard to case, short names exactly
//     and "P" numbers; a "wsty" list tries short names first. Of two
//     attributes sharing a short name the first in table order wins.
//  4. Tab stops follow the pairs: "TabFill:" and "TabFillColor:" only where
//     they change from the previous tab (both start at 0), then the kind and
//     position ("TabL:1134;"). "Tab:" with a packed value (position in bits
//     0..14, kind above) is read too.
//  5. Strings of numbering texts are cut to 40 characters both ways.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <utility>
#include <vector>

namespace kx {

enum class TWPAttrKind { Integer, Font, Codepage, Points100, Twips, BitSet, Percent, Color, String };

struct TWPAttrInfo {
    int number = 0;
    const char* longName = "";
    const char* shortName = "";
    TWPAttrKind kind = TWPAttrKind::Integer;
};

// The named attributes 1..179; null for other numbers.
const TWPAttrInfo* WPAttrInfo(int number);
// The number of a named attribute, 0 when the name is unknown. Long names
// match without regard to case, short names exactly; shortFirst tries the
// short names before the long ones.
int WPAttrByName(QStringView name, bool shortFirst);

// Attribute numbers the format code refers to.
enum : int {
    WPAT_CharFont = 1,
    WPAT_CharFontSize = 3,
    WPAT_CharColor = 8,
    WPAT_CharStyleLast = 15,
    WPAT_CharStyleSheet = 16,
    WPAT_IndentLeft = 17,
    WPAT_NumberStyle = 31,
    WPAT_NumberTEXTB = 34,
    WPAT_NumberTEXTA = 35,
    WPAT_NumberTEXT = 36,
    WPAT_NextStyle = 181,
    WPAT_Reserved182 = 182,
};
constexpr int kWPNumberTextMax = 40;
constexpr int kWPValueMin = -8388608;  // signed 24 bits
constexpr int kWPValueMax = 8388607;

enum class TWPTabKind { Left = 0, Right = 1, Center = 2, Decimal = 3, Bar = 4 };

struct TWPTabStop {
    int pos = 0;  // twips
    TWPTabKind kind = TWPTabKind::Left;
    int fill = 0;
    uint32_t fillColor = 0;  // colour value ($00BBGGRR)
    bool operator==(const TWPTabStop&) const = default;
};

class TWPAttrList {
public:
    std::vector<std::pair<int, int>> pairs;  // stored order
    std::vector<TWPTabStop> tabs;

    bool Get(int number, int& value) const;
    bool Has(int number) const;
    // Replaces the value in place, or appends the pair.
    void Set(int number, int value);
    void Remove(int number);
    bool Empty() const { return pairs.empty() && tabs.empty(); }
    bool operator==(const TWPAttrList&) const = default;
};

// The document's tables behind font, colour and string values.
struct TWPTables {
    QStringList fonts;
    std::vector<uint32_t> colors;
    QStringList strings;

    int FontIndex(const QString& name);  // found (without case) or added
    int ColorIndex(uint32_t color);      // found or added
    int StringIndex(const QString& text);
    QString FontName(int index) const;
    uint32_t ColorValue(int index) const;
    QString StringValue(int index) const;
};

// Colour text: one of the VCL colour names, else "$" and eight hex digits.
QString WPColorToText(uint32_t color);
// Reads every colour form the format knows; false when the text is none.
bool WPColorFromText(QStringView text, uint32_t& color);

// Which attributes a written list carries.
enum class TWPListScope {
    Full,           // paragraphs, styles, numbering styles, text objects
    CharacterSet,   // attributes 1..15
    StandardFont,   // attributes 1..16
};

QString WPWriteAttrList(const TWPAttrList& list, const TWPTables& tables, bool abbreviated,
                        TWPListScope scope);
// shortFirst: the list came as "wsty". Unknown names and unreadable values are
// skipped; what is read goes through tables.
TWPAttrList WPReadAttrList(QStringView text, TWPTables& tables, bool shortFirst);

// A string value in quotes (single by default). Nothing is escaped inside,
// so a text holding that quote is put in the other one.
QString WPQuoted(const QString& text, QChar quote = QLatin1Char('\''));

// One "name:value;" pair of the text form as the scanner sees it.
struct TWPRawPair {
    QString name;      // trimmed
    QString value;     // quotes or the outer brackets removed
    QChar quote;       // '\'', '"', '[' or null for a bare value
};
// Splits a list into its pairs. Bracketed values follow the bracket rule:
// a run of "[" opens a level per pair of brackets (an odd one left over is
// text after them), a run of "]" closes with its last brackets (the odd one
// before them is text), so "[[[X]#[ ]]]" holds "[X]#[ ]".
std::vector<TWPRawPair> WPSplitPairs(QStringView text);
// Scans a bracketed value starting at text[pos] == '[' (two brackets);
// returns the index after the closing brackets and sets inner to what lies
// between the outer brackets. An unclosed value runs to the end.
qsizetype WPScanBracketed(QStringView text, qsizetype pos, QString& inner);

}  // namespace kx
