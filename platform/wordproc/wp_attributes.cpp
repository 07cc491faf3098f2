/*
 * Turns attribute lists of the word processor into their text form and back. Writing walks the
 * stored pairs in order, takes name and kind from a table, and resolves font, colour and string
 * indexes through TWPTables; reading splits the text into raw pairs, maps names to numbers and
 * adds missing table entries. A list therefore has meaning only together with its tables. The fill
 * of tab stops is running state, and writer and reader must start it at the same zero values.
 */
#include "platform/wordproc/wp_attributes.h"

#include <algorithm>
#include <array>

namespace kx {
namespace {

using K = TWPAttrKind;

// Decides how a value appears in the text: Font, Color and String go through the document tables,
// other kinds are plain numbers. The cases must stay in step with the positions in kNames, so 40
// is NumberFONT and 175 is COLWIDTH_PC.
TWPAttrKind KindOf(int n) {
    switch (n) {
    case 1: case 40: return K::Font;
    case 2: return K::Codepage;
    case 3: return K::Points100;
    case 10: case 17: case 18: case 19: case 20: case 21: case 23: case 24: case 25: case 26: case 27: case 44:
        return K::Twips;
    case 5: case 6: case 7: return K::BitSet;
    case 22: case 52: case 175: return K::Percent;
    case 8: case 9: case 14: case 50: case 51: case 72: case 73: case 74: case 75: case 76: case 77: case 80:
    case 83: case 86: case 89:
        return K::Color;
    case 34: case 35: case 36: case 133: case 150: case 151: case 163: return K::String;
    default: return K::Integer;
    }
}

// The attribute number follows from the position in the array, so a row inserted in the middle
// would renumber those after it.
struct NameRow {
    const char* longName;
    const char* shortName;  // null: same as the long name
};

// Index = attribute number - 1.
constexpr std::array<NameRow, 179> kNames = {{
    {"CharFont", "cF"}, {"CharCharset", "cCS"}, {"CharFontSize", "cS"}, {"CharWidth", "cW"},
    {"CharEffect", "cE"}, {"CharStyleMask", "cSM"}, {"CharStyleON", "cSO"}, {"CharColor", "cC"},
    {"CharBGColor", "cBC"}, {"CharSpacing", "cSP"}, {"CharLevel", "cLVL"}, {"CharHighlight", "cHigh"},
    {"UnderlineMode", "cUL"}, {"UnderlineColor", "cUC"}, {"TextLanguage", "cB"}, {"CharStyleSheet", "cSTY"},
    {"IndentLeft", "IL"}, {"IndentRight", "IR"}, {"IndentFirst", "IF"}, {"SpaceBefore", "SB"},
    {"SpaceAfter", "SA"}, {"LineHeight", "LH"}, {"SpaceBetween", "SL"}, {"PaddingLeft", "PL"},
    {"PaddingRight", "PR"}, {"PaddingTop", "PT"}, {"PaddingBottom", "PB"}, {"WordSpacing", "WS"},
    {"Alignment", "AL"}, {"VertAlignment", "VAL"}, {"NumberStyle", "NSTY"}, {"NumberLevel", "NLVL"},
    {"NumberMode", "NMOD"}, {"NumberTEXTB", "NTB"}, {"NumberTEXTA", "NTA"}, {"NumberTEXT", "NT"},
    {"Number_STARTAT", "NST"}, {"Number_ALIGN", "NA"}, {"Number_SPACE", "NSP"}, {"NumberFONT", "NF"},
    {"NumberFONTSIZE", "NFS"}, {"NumberFONTColor", "NFC"}, {"NumberFONTSTYLES", "NFSty"}, {"NumberINDENT", "NIND"},
    {"NumberFLAGS", "NFLAGS"}, {"NumberPICTURE", "NPIC"}, {"Number_Group", "NGrp"}, {"Number_Abstract", "NAbst"},
    {"Number_RES3", "NRes3"}, {"BGColor", "bgBC"}, {"FGColor", "bgFC"}, {"ShadingValue", "shadV"},
    {"ShadingType", "shadT"}, {"BGBitMap", "bgBit"}, {"BGBitMapMode", "bgBitM"}, {"AParRes1", "parres1"},
    {"AParRes2", "parres2"}, {"AParRes3", "parres3"}, {"GROUPLEVEL", "grplvl"}, {"BorderTypeL", "brTL"},
    {"BorderTypeT", "brTT"}, {"BorderTypeR", "brTR"}, {"BorderTypeB", "brTB"}, {"BorderTypeDiaTLBR", "brTDa"},
    {"BorderTypeDiaTRBL", "brTDb"}, {"BorderWidthL", "brWL"}, {"BorderWidthT", "brWT"}, {"BorderWidthR", "brWR"},
    {"BorderWidthB", "brEB"}, {"BorderWidthDiaTLBR", "brWDa"}, {"BorderWidthDiaTRBL", "brWDb"}, {"BorderColorL", "brCL"},
    {"BorderColorT", "brCT"}, {"BorderColorR", "brCR"}, {"BorderColorB", "brCB"}, {"BorderColorDiaTLBR", "brCDa"},
    {"BorderColorDiaTRBL", "brCDb"}, {"BorderTypeH", "brTH"}, {"BorderWidthH", "brWH"}, {"BorderColorH", "brCH"},
    {"BorderTypeV", "brTV"}, {"BorderWidthV", "brWV"}, {"BorderColorV", "brCV"}, {"BorderTypeBar", "brTBa"},
    {"BorderWidthBar", "brWBa"}, {"BorderColorBar", "brCBa"}, {"BorderType", "brT"}, {"BorderWidth", "brW"},
    {"BorderColor", "brC"}, {"BorderFlags", "brFL"}, {"PaddingAll", "Pall"}, {"ParProtected", "ParProtect"},
    {"ParKeep", "ParKeep"}, {"ParKeepN", "ParKeepN"}, {"paresD", "resD"}, {"paresE", "resE"},
    {"paresF", "resF"}, {"paresG", "resG"}, {"paresH", "resH"}, {"paresI", "resI"},
    {"paresJ", "resJ"}, {"Box_HPositionMode", "bxHM"}, {"Box_VPositionMode", "bxVM"}, {"BoxWidth", "bxW"},
    {"BoxHeight", "bxH"}, {"BoxMinWidth", "bxMW"}, {"BoxMinHeight", "bxMH"}, {"BoxMaxWidth", "bxMxW"},
    {"BoxMaxHeight", "bxMxH"}, {"BoxOverflow", "bxOV"}, {"Box_XPos", "bxX"}, {"Box_YPos", "bxY"},
    {"Boy_ZIndex", "bxZ"}, {"Box_TextDistanceX", "bxDistX"}, {"Box_TextDistanceY", "bxDistY"}, {"Box_NoWrapMode", "bxNWR"},
    {"Box_TextFlow", "bxFlow"}, {"Box_Align", "bxA"}, {"BoxWidth_PC", "bxWpc"}, {"BoxMarginLeft", "bxMargL"},
    {"BoxMarginRight", "bxMargR"}, {"Display", "dspl"}, {"Visibility", "vis"}, {"VisibilityOptions", "visO"},
    {"NoWrap", "nwrap"}, {"ParID", "ID"}, {"ParFlags", "FL"}, {"HTMLSyntax", "HTMSTX"},
    {"BANDFLAGS_1", nullptr}, {"BANDFLAGS_2", nullptr}, {"BANDPAR_1", nullptr}, {"BANDPAR_2", nullptr},
    {"BANDPAR_STR", nullptr}, {"CounterReset", nullptr}, {"CounterID", nullptr}, {"CounterIncrement", nullptr},
    {"ContentBefore", nullptr}, {"ContentAfter", nullptr}, {"ContentDefault", nullptr}, {"LINENUM_INC", nullptr},
    {"LINENUM_X", nullptr}, {"LINENUM_START ", "LINENUM_START"}, {"LINENUM_FLAGS", nullptr}, {"COLUMNS", nullptr},
    {"COLUMN_X", nullptr}, {"COLFLAGS", nullptr}, {"COLRES1", nullptr}, {"COLRES2", nullptr},
    {"COLRES3", nullptr}, {"PAR_NAME", nullptr}, {"PAR_COMMAND", nullptr}, {"PAR_FORMAT", nullptr},
    {"paresA", nullptr}, {"ParProtectStyle", "ProtectStyle"}, {"ParOnlyNumbers", "ParOnlyNum"}, {"ParOneLine", nullptr},
    {"paresB", nullptr}, {"paresC", "ParKeepN"}, {"NumberStart", nullptr}, {"ParIsOutline", nullptr},
    {"ParOutlineBreak", nullptr}, {"paresK", "resK"}, {"ParCaption", "parcap"}, {"paresM", "resM"},
    {"paresN", "resN"}, {"paresO", "resO"}, {"paresP", "resO"}, {"USERPROPA", "usrA"},
    {"USERPROPB", "usrB"}, {"CellSpaceL", "clSL"}, {"CellSpaceR", "clSR"}, {"CellSpaceT", "clST"},
    {"CellSpaceB", "clSB"}, {"CELLFlags", "clFL"}, {"COLWIDTH_PC", "clWpc"}, {"COLWIDTH", "clW"},
    {"ROWDefaultHeight", "gridrowheight"}, {"CellRes1", "cResA"}, {"CellRes2", "cResB"},
}};

// Built once on first use, so the pointers WPAttrInfo hands out stay good until the program ends.
const std::array<TWPAttrInfo, 179>& InfoTable() {
    static const std::array<TWPAttrInfo, 179> table = [] {
        std::array<TWPAttrInfo, 179> t{};
        for (int i = 0; i < 179; ++i) {
            const NameRow& row = kNames[static_cast<size_t>(i)];
            // A row without a short name gets its long name here, so lookups and the writer can
            // use shortName without a null check.
            t[static_cast<size_t>(i)] = {i + 1, row.longName, row.shortName ? row.shortName : row.longName,
                                         KindOf(i + 1)};
        }
        return t;
    }();
    return table;
}

// Values have blue in the highest colour byte and red in the lowest: clRed is 0x0000FF, clBlue
// 0xFF0000.
struct NamedColor {
    const char* name;
    uint32_t value;
};

// The names written, in the order they are tried.
constexpr NamedColor kColorNames[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080}, {"clGreen", 0x008000},     {"clOlive", 0x008080},
    {"clNavy", 0x800000},      {"clPurple", 0x800080}, {"clTeal", 0x808000},      {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},    {"clRed", 0x0000FF},    {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},     {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},   {"clMedGray", 0xA4A0A0},
    // The system colours (0xFF000000 plus the system colour index).
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001}, {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004}, {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A}, {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F}, {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012}, {"clInactiveCaptionText", 0xFF000013}, {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018}, {"clHotLight", 0xFF00001A}, {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C}, {"clMenuHighlight", 0xFF00001D}, {"clMenuBar", 0xFF00001E},
};

// These names are only read; WPColorToText searches kColorNames alone, so "red" is written back as
// clRed.
constexpr NamedColor kHtmlColors[] = {
    {"aqua", 0xFFFF00},   {"navy", 0x800000}, {"black", 0x000000},  {"blue", 0xFF0000},
    {"olive", 0x008080},  {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"red", 0x0000FF},
    {"gray", 0x808080},   {"silver", 0xC0C0C0}, {"green", 0x008000}, {"teal", 0x808000},
    {"lime", 0x00FF00},   {"white", 0xFFFFFF}, {"maroon", 0x000080}, {"yellow", 0x00FFFF},
};
// Stands for "transparent" and "clNone". It has no entry in kColorNames, so it is written as
// $1FFFFFFF, which reads back to the same value.
constexpr uint32_t kColorNone = 0x1FFFFFFF;

// Takes one to eight digits, as many as fit into 32 bits. On failure value keeps what it held, so
// WPColorFromText can pass the caller's colour straight in.
bool ParseHex(QStringView digits, uint32_t& value) {
    if (digits.isEmpty() || digits.size() > 8) return false;
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    if (!ok) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Pulls the number into the signed 24-bit range, so 9000000 becomes 8388607. Unreadable text
// leaves value alone; WPReadAttrList relies on that to keep the running tab fill.
bool ParseInt(QStringView text, int& value) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok) return false;
    value = static_cast<int>(std::clamp<qlonglong>(v, kWPValueMin, kWPValueMax));
    return true;
}



const char* TabName(TWPTabKind kind) {
    switch (kind) {
    case TWPTabKind::Right: return "TabR";
    case TWPTabKind::Center: return "TabC";
    case TWPTabKind::Decimal: return "TabD";
    case TWPTabKind::Bar: return "TabBar";
    case TWPTabKind::Left: break;
    }
    return "TabL";
}

// Leaves kind untouched when no name fits. The bare "Tab" is missing from the list because its
// kind sits inside the packed value, which WPReadAttrList takes apart.
bool TabKindFromName(QStringView name, TWPTabKind& kind) {
    static const std::pair<const char*, TWPTabKind> kinds[] = {
        {"TabL", TWPTabKind::Left}, {"TabR", TWPTabKind::Right}, {"TabC", TWPTabKind::Center},
        {"TabD", TWPTabKind::Decimal}, {"TabBar", TWPTabKind::Bar}};
    for (const auto& [n, k] : kinds) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

bool IsNumberText(int number) {
    return number == WPAT_NumberTEXTB || number == WPAT_NumberTEXTA || number == WPAT_NumberTEXT;
}

}  // namespace

QString WPQuoted(const QString& text, QChar quote) {
    // Inside quotes nothing is escaped: a text holding the quote takes the
    // other one, and a quote that fits neither is left out.
    const QChar other = quote == QLatin1Char('\'') ? QLatin1Char('"') : QLatin1Char('\'');
    // With the default single quote, it's becomes "it's". A text holding both kinds loses the
    // requested one: a'b"c becomes 'ab"c'.
    if (text.contains(quote)) {
        if (!text.contains(other)) return other + text + other;
        QString cleaned = text;
        cleaned.remove(quote);
        return quote + cleaned + quote;
    }
    return quote + text + quote;
}

// The entry belongs to the static table. Numbers 180 to 255 may occur in a list but have no entry,
// so callers have to handle null.
const TWPAttrInfo* WPAttrInfo(int number) {
    if (number < 1 || number > 179) return nullptr;
    return &InfoTable()[static_cast<size_t>(number - 1)];
}

// Makes two passes over the table in the order shortFirst asks for; 0 means not found, as numbers
// start at 1. The case rule differs: "cC" finds attribute 8, while "cc" fits neither a short nor a
// long name. Where a short name occurs twice the lower number wins, so "ParKeepN" gives 94
// although 158 carries it too.
int WPAttrByName(QStringView name, bool shortFirst) {
    const auto& table = InfoTable();
    auto byShort = [&]() -> int {
        for (const TWPAttrInfo& info : table)
            if (name == QLatin1String(info.shortName)) return info.number;
        return 0;
    };
    auto byLong = [&]() -> int {
        for (const TWPAttrInfo& info : table)
            if (name.compare(QLatin1String(info.longName), Qt::CaseInsensitive) == 0) return info.number;
        // The written name of the wide numbering text.
        if (name.compare(QLatin1String("NumberTextW"), Qt::CaseInsensitive) == 0) return WPAT_NumberTEXT;
        return 0;
    };
    if (shortFirst) {
        if (int n = byShort()) return n;
        return byLong();
    }
    if (int n = byLong()) return n;
    return byShort();
}

// Leaves value untouched when the number is missing, so a caller can preset a default and ignore
// the result, as the borders dialog does.
bool TWPAttrList::Get(int number, int& value) const {
    for (const auto& [n, v] : pairs) {
        if (n == number) {
            value = v;
            return true;
        }
    }
    return false;
}

bool TWPAttrList::Has(int number) const {
    int v = 0;
    return Get(number, v);
}

// An existing pair keeps its place because the order is written out and compared by operator==.
// Changing pairs through Set also keeps a number from occurring twice; Get would see only the
// first.
void TWPAttrList::Set(int number, int value) {
    for (auto& pair : pairs) {
        if (pair.first == number) {
            pair.second = value;
            return;
        }
    }
    pairs.emplace_back(number, value);
}

// Does nothing when the number is missing. A later Set appends, so removing and setting again
// moves an attribute to the end.
void TWPAttrList::Remove(int number) {
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == number; }),
                pairs.end());
}

// The first spelling stays: after "Arial", "ARIAL" returns the same index. New names go to the
// end, because stored pairs hold indexes and existing entries must not move.
int TWPTables::FontIndex(const QString& name) {
    for (qsizetype i = 0; i < fonts.size(); ++i)
        if (fonts[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    fonts.append(name);
    return static_cast<int>(fonts.size() - 1);
}

int TWPTables::ColorIndex(uint32_t color) {
    const auto it = std::find(colors.begin(), colors.end(), color);
    if (it != colors.end()) return static_cast<int>(it - colors.begin());
    colors.push_back(color);
    return static_cast<int>(colors.size() - 1);
}

int TWPTables::StringIndex(const QString& text) {
    const qsizetype i = strings.indexOf(text);
    if (i >= 0) return static_cast<int>(i);
    strings.append(text);
    return static_cast<int>(strings.size() - 1);
}

QString TWPTables::FontName(int index) const {
    return index >= 0 && index < fonts.size() ? fonts[index] : QString();
}

// An index outside the table gives 0, which is the value of clBlack.
uint32_t TWPTables::ColorValue(int index) const {
    return index >= 0 && static_cast<size_t>(index) < colors.size() ? colors[static_cast<size_t>(index)] : 0;
}

QString TWPTables::StringValue(int index) const {
    return index >= 0 && index < strings.size() ? strings[index] : QString();
}

// A value without a name is padded to eight digits: 0x123456 becomes $00123456.
QString WPColorToText(uint32_t color) {
    for (const NamedColor& c : kColorNames)
        if (c.value == color) return QLatin1String(c.name);
    return QLatin1Char('$') + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// Tries names first, then the number forms. A text starting with #, $ or 0x is decided in its own
// branch and does not reach the decimal one. The color argument is written only on success.
bool WPColorFromText(QStringView text, uint32_t& color) {
    text = text.trimmed();
    if (text.isEmpty()) return false;
    for (const NamedColor& c : kColorNames) {
        if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            color = c.value;
            return true;
        }
    }
    if (text.compare(QLatin1String("transparent"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("clNone"), Qt::CaseInsensitive) == 0) {
        color = kColorNone;
        return true;
    }
    for (const NamedColor& c : kHtmlColors) {
        if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            color = c.value;
            return true;
        }
    }
    if (text.startsWith(QLatin1Char('#'))) {
        uint32_t rgb = 0;
        if (text.size() != 7 || !ParseHex(text.mid(1), rgb)) return false;
        // The # form has red first while stored values have blue on top, so the outer bytes change
        // places: #FF8000 gives 0x0080FF. The $ and 0x forms are in stored order already.
        color = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
        return true;
    }
    if (text.startsWith(QLatin1Char('$'))) return ParseHex(text.mid(1), color);
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return ParseHex(text.mid(2), color);
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok) return false;
    // The cast keeps the low 32 bits, so a colour written as a signed number works too: -16777211
    // becomes 0xFF000005, clWindow.
    color = static_cast<uint32_t>(v);
    return true;
}

// Keeps the stored order and does not sort. The two narrower scopes leave out the tab stops as
// well as the attributes above their limit.
QString WPWriteAttrList(const TWPAttrList& list, const TWPTables& tables, bool abbreviated, TWPListScope scope) {
    const int last = scope == TWPListScope::CharacterSet   ? WPAT_CharStyleLast
                     : scope == TWPListScope::StandardFont ? WPAT_CharStyleSheet
                                                           : 255;
    QString out;
    for (const auto& [number, value] : list.pairs) {
        if (number < 1 || number > last || number == WPAT_NextStyle || number == WPAT_Reserved182) continue;
        const TWPAttrInfo* info = WPAttrInfo(number);
        // Numbers without a table entry count as integers on both sides: attribute 200 with value
        // 5 becomes P200:5; and WPReadAttrList reads it back by its number.
        if (info == nullptr) {
            out += QStringLiteral("P%1:%2;").arg(number).arg(value);
            continue;
        }
        // Written under this one name whether abbreviated or not; WPAttrByName knows it as an
        // extra, since it is not in the table.
        if (number == WPAT_NumberTEXT) {
            out += QStringLiteral("NumberTextW:") + WPQuoted(tables.StringValue(value).left(kWPNumberTextMax)) +
                   QLatin1Char(';');
            continue;
        }
        out += QLatin1String(abbreviated ? info->shortName : info->longName);
        out += QLatin1Char(':');
        switch (info->kind) {
        case TWPAttrKind::Font: out += WPQuoted(tables.FontName(value)); break;
        case TWPAttrKind::Color: out += WPColorToText(tables.ColorValue(value)); break;
        case TWPAttrKind::String: {
            QString s = tables.StringValue(value);
            if (IsNumberText(number)) s = s.left(kWPNumberTextMax);
            out += WPQuoted(s);
            break;
        }
        default: out += QString::number(value); break;
        }
        out += QLatin1Char(';');
    }
    if (scope == TWPListScope::Full) {
        // Running state, so a fill is written only where it changes. A left tab at 567 without
        // fill, then right tabs at 1134 and 2000 with fill 2, give
        // TabL:567;TabFill:2;TabR:1134;TabR:2000;
        int fill = 0;
        uint32_t fillColor = 0;
        for (const TWPTabStop& tab : list.tabs) {
            if (tab.fill != fill) {
                out += QStringLiteral("TabFill:%1;").arg(tab.fill);
                fill = tab.fill;
            }
            if (tab.fillColor != fillColor) {
                out += QStringLiteral("TabFillColor:") + WPColorToText(tab.fillColor) + QLatin1Char(';');
                fillColor = tab.fillColor;
            }
            out += QLatin1String(TabName(tab.kind)) + QStringLiteral(":%1;").arg(tab.pos);
        }
    }
    return out;
}

// Works on runs of equal brackets and counts one level per two. In [[[X]#[ ]]] the first run of
// three opens level 1 with the text starting at index 2, the single brackets change nothing, and
// the run of three at index 8 closes the level. The inner text is 7 characters long and the result
// is 11.
qsizetype WPScanBracketed(QStringView text, qsizetype pos, QString& inner) {
    const qsizetype n = text.size();
    auto runOf = [&](qsizetype at, QChar c) {
        qsizetype k = 0;
        while (at + k < n && text[at + k] == c) ++k;
        return k;
    };
    qsizetype i = pos;
    qsizetype depth = 0;
    qsizetype innerStart = pos + 2;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('[')) {
            const qsizetype k = runOf(i, c);
            // Only the outermost run sets the start, two after its first bracket, so further
            // brackets of that run stay in the text.
            if (depth == 0) innerStart = i + 2;
            depth += k / 2;
            i += k;
            continue;
        }
        if (c == QLatin1Char(']') && depth > 0) {
            const qsizetype k = runOf(i, c);
            // A run may hold more pairs than are open; the surplus is text, so [[a]]]] gives a]].
            const qsizetype closes = std::min(depth, k / 2);
            depth -= closes;
            if (depth == 0) {
                // The final two brackets of the run start at i + k - 2; what stands before them
                // belongs to the value.
                inner = text.mid(innerStart, i + k - 2 - innerStart).toString();
                return i + k;
            }
            i += k;
            continue;
        }
        ++i;
    }
    inner = innerStart < n ? text.mid(innerStart).toString() : QString();
    return n;
}

// Goes through the text once instead of cutting it at semicolons, because quoted and bracketed
// values may contain ; and : themselves: CharFont:'A;B'; IL:567 yields two pairs with the values
// A;B and 567. A piece without a colon is dropped.
std::vector<TWPRawPair> WPSplitPairs(QStringView text) {
    std::vector<TWPRawPair> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Drops what stands between a closing quote or bracket and the next semicolon, so it does not
    // end up in the next name.
    auto skipToSemicolon = [&]() {
        while (i < n && text[i] != QLatin1Char(';')) ++i;
        if (i < n) ++i;
    };
    while (i < n) {
        const qsizetype nameStart = i;
        while (i < n && text[i] != QLatin1Char(':') && text[i] != QLatin1Char(';')) ++i;
        if (i >= n) break;
        if (text[i] == QLatin1Char(';')) {
            ++i;
            continue;
        }
        TWPRawPair pair;
        pair.name = text.mid(nameStart, i - nameStart).trimmed().toString();
        ++i;  // ':'
        while (i < n && text[i] == QLatin1Char(' ')) ++i;
        if (i < n && (text[i] == QLatin1Char('\'') || text[i] == QLatin1Char('"'))) {
            const QChar q = text[i];
            const qsizetype end = text.indexOf(q, i + 1);
            // Without a closing quote the value runs to the end of the text and takes later pairs
            // with it.
            const qsizetype stop = end < 0 ? n : end;
            pair.value = text.mid(i + 1, stop - i - 1).toString();
            pair.quote = q;
            i = end < 0 ? n : end + 1;
            skipToSemicolon();
        } else if (i + 1 < n && text[i] == QLatin1Char('[') && text[i + 1] == QLatin1Char('[')) {
            i = WPScanBracketed(text, i, pair.value);
            pair.quote = QLatin1Char('[');
            skipToSemicolon();
        } else {
            // A bare value is trimmed, whereas quoted and bracketed ones keep their spaces. A
            // single bracket lands here too, since two are needed to open.
            const qsizetype start = i;
            while (i < n && text[i] != QLatin1Char(';')) ++i;
            pair.value = text.mid(start, i - start).trimmed().toString();
            if (i < n) ++i;
        }
        // Checked after the value has been consumed, so a pair without a name is skipped as a
        // whole.
        if (!pair.name.isEmpty()) out.push_back(std::move(pair));
    }
    return out;
}

// Tab names are handled before the attribute lookup, since tabs go to list.tabs and have no
// attribute number. Values are entered in tables as they are met, so reading can make the tables
// grow.
TWPAttrList WPReadAttrList(QStringView text, TWPTables& tables, bool shortFirst) {
    TWPAttrList list;
    int fill = 0;
    uint32_t fillColor = 0;
    for (const TWPRawPair& pair : WPSplitPairs(text)) {
        const QString& name = pair.name;
        TWPTabKind tabKind{};
        if (name.compare(QLatin1String("TabFill"), Qt::CaseInsensitive) == 0) {
            ParseInt(pair.value, fill);
            continue;
        }
        if (name.compare(QLatin1String("TabFillColor"), Qt::CaseInsensitive) == 0) {
            WPColorFromText(pair.value, fillColor);
            continue;
        }
        if (TabKindFromName(name, tabKind) || name.compare(QLatin1String("Tab"), Qt::CaseInsensitive) == 0) {
            int v = 0;
            if (!ParseInt(pair.value, v)) continue;
            TWPTabStop tab;
            tab.fill = fill;
            tab.fillColor = fillColor;
            // The names TabKindFromName accepts have at least four characters, so length 3 can
            // only be "Tab". Example: 66670 is 2 * 32768 + 1134, a centred tab at 1134. Kinds
            // above 4 become Left.
            if (name.size() == 3) {  // "Tab": packed position and kind
                const int kind = (v >> 15) & 0xFF;
                tab.pos = v & 0x7FFF;
                tab.kind = kind <= 4 ? static_cast<TWPTabKind>(kind) : TWPTabKind::Left;
            } else {
                tab.pos = v;
                tab.kind = tabKind;
            }
            list.tabs.push_back(tab);
            continue;
        }
        int number = WPAttrByName(name, shortFirst);
        // Tried only when no name fits. Numbers below 180 are accepted too and get the kind of the
        // named attribute, so P8:clRed reads like CharColor:clRed.
        if (number == 0 && name.size() > 1 && (name[0] == QLatin1Char('P') || name[0] == QLatin1Char('p'))) {
            bool ok = false;
            const int n = name.mid(1).toInt(&ok);
            if (ok && n >= 1 && n <= 255) number = n;
        }
        if (number == 0) continue;
        const TWPAttrInfo* info = WPAttrInfo(number);
        const TWPAttrKind kind = info ? info->kind : TWPAttrKind::Integer;
        int value = 0;
        switch (kind) {
        case TWPAttrKind::Font: value = tables.FontIndex(pair.value); break;
        case TWPAttrKind::Color: {
            uint32_t color = 0;
            // This continue goes on with the next pair of the loop, so an unreadable value sets
            // nothing, not even a default.
            if (!WPColorFromText(pair.value, color)) continue;
            value = tables.ColorIndex(color);
            break;
        }
        case TWPAttrKind::String: {
            QString s = pair.value;
            // Cut before the lookup, so that long texts with the same first 40 characters share
            // one table entry.
            if (IsNumberText(number)) s = s.left(kWPNumberTextMax);
            value = tables.StringIndex(s);
            break;
        }
        default:
            if (!ParseInt(pair.value, value)) continue;
            break;
        }
        // A repeated attribute keeps its first place but takes the last value: IL:1;AL:2;IL:3
        // gives 17 with 3, then 29 with 2.
        list.Set(number, value);
    }
    return list;
}

}  // namespace kx
