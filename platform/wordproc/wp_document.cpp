/*
 * Builds and queries the word processor's document model: paragraphs and their characters, text
 * elements, shared character sets and styles. The Add methods create a node, hand its ownership to
 * the parent's list and return a bare pointer for filling it. Characters refer to formatting by
 * index into charSets, so entries there must not be moved or removed while text uses them. The
 * functions at the end turn enum values into names.
 */
#include "platform/wordproc/wp_document.h"

#include <algorithm>

namespace kx {

QString TWPParagraph::Text() const {
    QString out;
    for (const TWPChar& c : chars) {
        // A character with an object is an anchor, not text. Positions in the result can therefore
        // differ from those in chars.
        if (c.object >= 0) continue;
        // QString holds UTF-16, so a code above 0xFFFF becomes two units: 0x1F600 gives 0xD83D and
        // 0xDE00.
        if (c.code >= 0x10000) {
            out += QChar(QChar::highSurrogate(c.code));
            out += QChar(QChar::lowSurrogate(c.code));
        } else {
            out += QChar(static_cast<char16_t>(c.code));
        }
    }
    return out;
}

void TWPParagraph::AppendText(const QString& text, int set) {
    // Converting to UCS-4 first gives one TWPChar per code point, not one per surrogate.
    for (char32_t code : text.toUcs4()) {
        TWPChar c;
        c.code = code;
        c.charSet = set;
        chars.push_back(c);
    }
}

TWPParagraph* TWPParagraph::AddChild(int childType) {
    auto p = std::make_unique<TWPParagraph>();
    p->type = childType;
    children.push_back(std::move(p));
    // The list holds pointers, so this address stays valid when more children are added.
    return children.back().get();
}

TWPParagraph* TWPTextElement::AddParagraph(int type) {
    auto p = std::make_unique<TWPParagraph>();
    p->type = type;
    paragraphs.push_back(std::move(p));
    return paragraphs.back().get();
}

TWPDocument::TWPDocument() {
    // Puts the empty set at index 0, to which new characters and paragraphs refer by default.
    charSets.emplace_back();
    pageFormat.hasPaper = pageFormat.hasMargins = pageFormat.hasDefTab = pageFormat.hasMirror =
        pageFormat.hasNumbering = true;
}

int TWPDocument::CharSetIndex(const TWPCharSet& set) {
    // Equal sets share one index, so asking twice adds nothing.
    const auto it = std::find(charSets.begin(), charSets.end(), set);
    if (it != charSets.end()) return static_cast<int>(it - charSets.begin());
    charSets.push_back(set);
    return static_cast<int>(charSets.size() - 1);
}

int TWPDocument::ParStyleIndex(const QString& name) const {
    for (size_t i = 0; i < parStyles.size(); ++i)
        if (parStyles[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

const TWPNumberStyle* TWPDocument::NumberStyleById(int id) const {
    for (const TWPNumberStyle& s : numberStyles)
        if (s.id == id) return &s;
    return nullptr;
}

int TWPDocument::NewSectionId() const {
    // Starting from 0 makes the first identifier 1; 0 stays free for a paragraph that starts no
    // section. With 2 and 5 in use the result is 6.
    int id = 0;
    for (const TWPSection& s : sections) id = std::max(id, s.id);
    return id + 1;
}

int TWPDocument::NewNumberStyleId() const {
    int id = 0;
    for (const TWPNumberStyle& s : numberStyles) id = std::max(id, s.id);
    return id + 1;
}

TWPParagraph* TWPDocument::AddParagraph(int type) {
    auto p = std::make_unique<TWPParagraph>();
    p->type = type;
    body.push_back(std::move(p));
    return body.back().get();
}

TWPTextElement* TWPDocument::AddElement(TWPElementKind kind, TWPRange range) {
    auto e = std::make_unique<TWPTextElement>();
    e->kind = kind;
    e->range = range;
    elements.push_back(std::move(e));
    return elements.back().get();
}

QString TWPDocument::BodyText() const {
    QStringList lines;
    auto walk = [&](auto&& self, const std::vector<std::unique_ptr<TWPParagraph>>& list) -> void {
        for (const auto& p : list) {
            // A mere container, with children but no characters, adds no line of its own; an empty
            // paragraph without children adds an empty one. Parents come before their children.
            if (!p->chars.empty() || p->children.empty()) lines << p->Text();
            self(self, p->children);
        }
    };
    walk(walk, body);
    return lines.join(QLatin1Char('\n'));
}

QString WPParagraphTag(int type) {
    // The order must follow the WPPAR_ values, which index this list; an unknown type is named
    // "div".
    static const char* const names[] = {"div", "p", "li", "code", "tag", "com", "table", "tr", "alevel", "blevel",
                                        "clevel", "group", "header", "data", "footer", "ol", "parbox", "trgrop",
                                        "template"};
    if (type < 0 || type > WPPAR_Template) type = WPPAR_Div;
    return QLatin1String(names[type]);
}

QString WPElementKindName(TWPElementKind kind) {
    static const char* const names[] = {"Body", "Header", "Footer", "Unused", "LoadedBody", "Deleted",
                                        "OwnerSelected"};
    return QLatin1String(names[static_cast<int>(kind)]);
}

QString WPRangeName(TWPRange range) {
    // Follows the order of TWPRange; a new enumerator needs its name at the same position.
    static const char* const names[] = {"OnAllPages", "OnOddPages", "OnEvenPages", "OnFirstPage",
                                        "OnLastPage", "NotOnFirstAndLastPages", "NotOnLastPage", "Named",
                                        "Ignored", "NotOnFirstPage"};
    return QLatin1String(names[static_cast<int>(range)]);
}

}  // namespace kx
