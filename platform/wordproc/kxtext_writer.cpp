/*
 * Serialises a document into the tagged KxText format and holds the helpers that turn comma lists,
 * object property lists and page formats into text and back. Write builds one byte buffer in a
 * fixed sequence: page format and standard font, sections, variables, numbering styles, paragraph
 * styles, elements, then the body. Paragraph styles receive file numbers as the style sheet is
 * written, while character sets receive theirs when the text first needs them, so a definition can
 * appear between paragraphs or inside one. Both number tables and the stack of open object pairs
 * are shared by the writing methods and reset by Write. Helpers such as CharSetNumber append to
 * the same buffer, so the moment they are called decides where their output lands.
 */
#include "platform/wordproc/kxtext_writer.h"

#include <algorithm>

#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/kxtext_lexer.h"
#include "platform/wordproc/wp_payload.h"

namespace kx {
namespace {

QByteArray Cp(const QString& text) { return QByteArray::fromStdString(QStringToCp1252(text)); }
QByteArray Num(qint64 v) { return QByteArray::number(v); }

}  // namespace

// Items containing a comma, a quote, a blank or a control character are quoted, with inner quotes
// doubled: the items a b, x"y and z become "a b","x""y",z.
QString WPCommaText(const QStringList& items) {
    QStringList out;
    for (const QString& item : items) {
        // An empty item is written as a pair of quotes, because a list holding just one empty item
        // would otherwise become empty text, which WPFromCommaText reads as no items.
        bool quote = item.isEmpty();
        for (QChar c : item)
            if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
        if (!quote) {
            out << item;
            continue;
        }
        QString q = item;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(QLatin1Char(','));
}

// Reverses WPCommaText and tolerates loose input. Blanks before an item are skipped, an unclosed
// quote takes the rest of the text, and a comma at the very end adds no empty item: a,,b gives
// three items, but a, gives one.
QStringList WPFromCommaText(QStringView text) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].unicode() <= ' ') ++i;
        if (i >= n) break;
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote stands for one literal quote and keeps the item open; a
                    // single one ends it. What follows the closing quote up to the next comma is
                    // dropped.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && text[i] != QLatin1Char(',')) ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != QLatin1Char(',') && text[i].unicode() > ' ') ++i;
            // An unquoted item ends at the first blank, and the remainder up to the comma is
            // discarded, so a b,c yields a and c. This is why the writing side quotes items with
            // blanks.
            item = text.mid(start, i - start).toString();
            while (i < n && text[i] != QLatin1Char(',')) ++i;
        }
        out << item;
        if (i < n) ++i;  // ','
    }
    return out;
}

// Properties that are zero or empty are mostly left out, so a reader falls back to the defaults of
// a fresh TWPTextObject for them. The CSS class and style are not part of this list; WriteObject
// puts them into the tag itself.
QString WPWriteObjectList(const TWPTextObject& o, const TWPTables& tables, bool abbreviated) {
    QString s = QStringLiteral("Type:%1;").arg(o.type);
    if (o.mode != 0) s += QStringLiteral("Mode:%1;").arg(o.mode);
    if (o.render != 0) s += QStringLiteral("Render:%1;").arg(o.render);
    if (o.frame != 0) s += QStringLiteral("Frame:%1;").arg(o.frame);
    if (!o.name.isEmpty()) s += QStringLiteral("Name:") + WPQuoted(o.name, QLatin1Char('"')) + QLatin1Char(';');
    if (!o.objClass.isEmpty())
        s += QStringLiteral("ObjClass:") + WPQuoted(o.objClass, QLatin1Char('"')) + QLatin1Char(';');
    if (!o.source.isEmpty()) s += QStringLiteral("Source:[[%1]];").arg(o.source);
    // The nested style list has separators of its own, so it is wrapped in double brackets to stay
    // a single value of the outer list.
    if (!o.style.Empty())
        s += QStringLiteral("Style:[[%1]];").arg(WPWriteAttrList(o.style, tables, abbreviated, TWPListScope::CharacterSet));
    if (!o.extra.isEmpty()) s += QStringLiteral("Extra:[[%1]];").arg(WPCommaText(o.extra));
    if (!o.params.isEmpty()) s += QStringLiteral("Params:[[%1]];").arg(o.params);
    if (o.iparam != 0) s += QStringLiteral("IParam:%1;").arg(o.iparam);
    if (o.cparam != 0) s += QStringLiteral("CParam:%1;").arg(o.cparam);
    // Size, offset and wrap are left out for the types from WPOBJ_MergeField to WPOBJ_SpanStyle
    // and for text objects named UNICODEC. The test relies on the numeric order of the type
    // constants, so a constant inserted between those two joins the unsized ones.
    const bool sized = !(o.type >= WPOBJ_MergeField && o.type <= WPOBJ_SpanStyle) &&
                       !(o.type == WPOBJ_TextObject && o.name == QLatin1String("UNICODEC"));
    if (sized) {
        s += QStringLiteral("Width:%1;Height:%2;").arg(o.width).arg(o.height);
        if (o.relx != 0) s += QStringLiteral("RelX:%1;").arg(o.relx);
        if (o.rely != 0) s += QStringLiteral("RelY:%1;").arg(o.rely);
        s += QStringLiteral("Wrap:%1;").arg(o.wrap);
    }
    return s;
}

// Starts from a default object and overwrites what the list names. Unknown keys are ignored, and
// when a key is repeated the last one wins.
TWPTextObject WPReadObjectList(QStringView text, TWPTables& tables, bool shortFirst) {
    TWPTextObject o;
    for (const TWPRawPair& p : WPSplitPairs(text)) {
        const QString key = p.name.toLower();
        // Text that is not a number gives 0 here. Mode is parsed separately as a 64-bit value
        // because it is an unsigned 32-bit field: 2147483648 does not fit an int and would come
        // out as 0.
        const int v = p.value.trimmed().toInt();
        if (key == QLatin1String("type")) o.type = v;
        else if (key == QLatin1String("mode")) o.mode = static_cast<uint32_t>(p.value.trimmed().toLongLong());
        else if (key == QLatin1String("render")) o.render = v;
        else if (key == QLatin1String("frame")) o.frame = v;
        else if (key == QLatin1String("name")) o.name = p.value;
        else if (key == QLatin1String("objclass")) o.objClass = p.value;
        else if (key == QLatin1String("class")) o.cssClass = p.value;
        else if (key == QLatin1String("source")) o.source = p.value;
        else if (key == QLatin1String("style")) o.style = WPReadAttrList(p.value, tables, shortFirst);
        else if (key == QLatin1String("extra")) o.extra = WPFromCommaText(p.value);
        else if (key == QLatin1String("params")) o.params = p.value;
        else if (key == QLatin1String("iparam")) o.iparam = v;
        else if (key == QLatin1String("cparam")) o.cparam = v;
        else if (key == QLatin1String("width")) o.width = v;
        else if (key == QLatin1String("height")) o.height = v;
        else if (key == QLatin1String("relx")) o.relx = v;
        else if (key == QLatin1String("rely")) o.rely = v;
        else if (key == QLatin1String("wrap")) o.wrap = v;
    }
    return o;
}

// With all set, every value group is written; otherwise just the groups whose has flag is set,
// which lets a section state its differences alone. A group is written whole, so a format that was
// given a left margin alone still lists all six margin values.
QString WPWritePageFormat(const TWPPageFormat& f, bool all) {
    QString s;
    if (all || f.hasPaper)
        s += QStringLiteral("landscape:%1;paperw:%2;paperh:%3;").arg(f.landscape ? 1 : 0).arg(f.paperw).arg(f.paperh);
    if (all || f.hasMargins)
        s += QStringLiteral("margr:%1;margl:%2;margt:%3;margb:%4;marg_header:%5;marg_footer:%6;")
                 .arg(f.margr).arg(f.margl).arg(f.margt).arg(f.margb).arg(f.marg_header).arg(f.marg_footer);
    if (all || f.hasDefTab) s += QStringLiteral("deftabstop:%1;").arg(f.deftabstop);
    if (all || f.hasMirror) s += QStringLiteral("marginmirror:%1;").arg(f.marginmirror ? 1 : 0);
    if (all || f.hasNumbering) s += QStringLiteral("pagenumberingmode:%1;").arg(f.pagenumberingmode);
    // The three switches below have no has flag and are written only when on, even with all set,
    // so their absence means off or not stated.
    if (f.selectnewhdr) s += QStringLiteral("selectnewhdr:1;");
    if (f.resetoutlnum) s += QStringLiteral("resetoutlnum:1;");
    if (f.resetpagnum) s += QStringLiteral("resetpagnum:1;");
    return s;
}

// Merges into f without resetting it: values not named in the text keep what the caller put there.
// Reading margl:720 sets that margin and hasMargins, and leaves the other margins alone.
void WPReadPageFormat(QStringView text, TWPPageFormat& f) {
    for (const TWPRawPair& p : WPSplitPairs(text)) {
        const QString key = p.name.toLower();
        bool ok = false;
        const int v = p.value.trimmed().toInt(&ok);
        // A value that is not an integer is skipped before its group flag is touched, so it
        // neither replaces the earlier value nor marks the group as present.
        if (!ok) continue;
        struct Slot {
            const char* key;
            int* value;
            bool* group;
        };
        // Ties each integer key to its field and to the flag of its group. A new integer property
        // needs a row here and a matching entry in WPWritePageFormat; the boolean ones are handled
        // after the loop.
        const Slot fields[] = {
            {"paperw", &f.paperw, &f.hasPaper},           {"paperh", &f.paperh, &f.hasPaper},
            {"margr", &f.margr, &f.hasMargins},           {"margl", &f.margl, &f.hasMargins},
            {"margt", &f.margt, &f.hasMargins},           {"margb", &f.margb, &f.hasMargins},
            {"marg_header", &f.marg_header, &f.hasMargins}, {"marg_footer", &f.marg_footer, &f.hasMargins},
            {"deftabstop", &f.deftabstop, &f.hasDefTab},  {"pagenumberingmode", &f.pagenumberingmode, &f.hasNumbering},
        };
        bool done = false;
        for (const Slot& slot : fields) {
            if (key == QLatin1String(slot.key)) {
                *slot.value = v;
                *slot.group = true;
                done = true;
            }
        }
        if (done) continue;
        if (key == QLatin1String("landscape")) {
            f.landscape = v != 0;
            f.hasPaper = true;
        } else if (key == QLatin1String("marginmirror")) {
            f.marginmirror = v != 0;
            f.hasMirror = true;
        } else if (key == QLatin1String("selectnewhdr")) {
            f.selectnewhdr = v != 0;
        } else if (key == QLatin1String("resetoutlnum")) {
            f.resetoutlnum = v != 0;
        } else if (key == QLatin1String("resetpagnum")) {
            f.resetpagnum = v != 0;
        }
    }
}

TKxTextWriter::TKxTextWriter(const TWPDocument& doc, TKxTextWriteOptions options)
    : doc_(doc), options_(options) {}

// Gives the list as UTF-8, already escaped for use as an attribute. Character-set lists do not
// pass through here: CharSetNumber encodes them in code page 1252, so the two kinds must be
// decoded differently.
QByteArray TKxTextWriter::FullList(const TWPAttrList& list) const {
    return KxEscapeAttribute(WPWriteAttrList(list, doc_.tables, options_.abbreviated, TWPListScope::Full).toUtf8());
}

// Tells whether a numbering reference has to be written in two parts. That is so when the document
// has at least one outline group and the attributes name a non-zero numbering style, whether or
// not that style belongs to a group.
bool TKxTextWriter::UsesNsty(const TWPAttrList& attrs) const {
    int v = 0;
    return firstOutlineId_ != 0 && attrs.Get(WPAT_NumberStyle, v) && v != 0;
}

// Works on a copy, leaving the document untouched. With 5 as the first outline identifier, a
// paragraph numbered by style 9 is written with NSTY=9 and a list that names 5.
TWPAttrList TKxTextWriter::WithOutlineNumberStyle(const TWPAttrList& attrs) const {
    TWPAttrList copy = attrs;
    copy.Set(WPAT_NumberStyle, firstOutlineId_);
    return copy;
}

QByteArray TKxTextWriter::Write() {
    out_.clear();
    // In both number tables 0 means not written yet and a positive value is the number used in the
    // file. Resetting them here lets Write be called again with a complete result.
    setNumbers_.assign(doc_.charSets.size(), 0);
    nextSetNumber_ = 1;
    styleNumbers_.assign(doc_.parStyles.size(), 0);
    nextStyleNumber_ = 1;
    openPairs_.Clear();
    firstOutlineId_ = 0;
    // The first style in document order with a positive group counts, not the one with the lowest
    // identifier. Without any, the identifier stays 0 and UsesNsty answers false.
    for (const TWPNumberStyle& s : doc_.numberStyles) {
        if (s.group > 0) {
            firstOutlineId_ = s.id;
            break;
        }
    }

    out_ += "<!KxText_Format V=800/>";
    Crlf();
    out_ += "<GlobalPageFormat wpcss=\"" + Cp(WPWritePageFormat(doc_.pageFormat, true)) + "\"/>";
    {
        QString font = WPWriteAttrList(doc_.defaultFont, doc_.tables, options_.abbreviated, TWPListScope::StandardFont);
        // Picks the same long or short spelling as WPWriteAttrList, so the defaults appended below
        // match the notation of the rest of the list.
        auto name = [&](int nr) { return QLatin1String(options_.abbreviated ? WPAttrInfo(nr)->shortName : WPAttrInfo(nr)->longName); };
        int fontIndex = -1;
        // The font name is supplied both when the attribute is missing and when its index leads to
        // an empty name in the font table.
        if (!doc_.defaultFont.Get(WPAT_CharFont, fontIndex) || doc_.tables.FontName(fontIndex).isEmpty())
            font += name(WPAT_CharFont) + QStringLiteral(":'Arial';");
        if (!doc_.defaultFont.Has(WPAT_CharFontSize)) font += name(WPAT_CharFontSize) + QStringLiteral(":1100;");
        out_ += "<StandardFont wpcss=\"" + Cp(font) + "\"/>";
    }
    // This option drops the section definitions alone; elements and paragraphs still carry their
    // section numbers.
    if (!options_.noSectionData) {
        for (const TWPSection& s : doc_.sections) {
            Crlf();
            out_ += "<SectionPageFormat id=" + Num(s.id) + " wpcss=\"" + Cp(WPWritePageFormat(s.format, false)) + "\"/>";
        }
    }
    WriteVariables();
    WriteNumberStyles();
    // Has to run before the elements and the body. It fills styleNumbers_, and a style whose
    // number is still 0 would silently lose its base reference in paragraphs and character sets.
    WriteStyleSheet();
    WriteElements();
    WriteParagraphs(doc_.body);
    // Pairs that the body leaves open are ended here, so each begin tag gets its end.
    CloseOpenPairs(0);
    return out_;
}

void TKxTextWriter::WriteVariables() {
    if (doc_.variables.empty()) return;
    Crlf();
    out_ += "<variables>";
    for (const TWPVariable& v : doc_.variables) {
        Crlf();
        out_ += "<variable name=\"" + KxEscapeAttribute(Cp(v.name)) + "\"";
        // Binary data goes base64-encoded into a comment inside the tag, whereas text fits into an
        // attribute and needs no closing tag.
        if (v.binary) {
            out_ += " data=\"binary\">";
            Crlf();
            out_ += "<!--" + KxBase64Encode(v.data) + "--></variable>";
        } else {
            out_ += " data=\"ansi\" text=\"" + KxEscapeAttribute(Cp(v.text)) + "\"/>";
        }
    }
    out_ += "</variables>";
}

void TKxTextWriter::WriteNumberStyles() {
    Crlf();
    out_ += "<numberstyles>";
    for (const TWPNumberStyle& s : doc_.numberStyles) {
        // An abstract style carries -1 as its id and its real identifier in nid.
        if (s.abstract) out_ += "<nstyle id=-1 abstract=1 nid=" + Num(s.id);
        else out_ += "<nstyle id=" + Num(s.id);
        // Group 1 is written as group=1 alone; a higher one, such as 3, keeps group=1 and adds
        // ngroup=3. Zero writes neither.
        if (s.group == 1) out_ += " group=1";
        else if (s.group >= 2) out_ += " group=1  ngroup=" + Num(s.group);
        if (s.level != 0) out_ += " level=" + Num(s.level);
        if (!s.name.isEmpty()) out_ += " name=\"" + KxEscapeAttribute(Cp(s.name)) + "\"";
        out_ += " " + ListAttr() + "=" + KxBracketed(FullList(s.attrs)) + "/>";
        Crlf();
    }
    out_ += "</numberstyles>";
}

void TKxTextWriter::WriteStyleSheet() {
    Crlf();
    out_ += "<stylesheet>";
    for (size_t i = 0; i < doc_.parStyles.size(); ++i) WriteStyle(static_cast<int>(i));
    out_ += "</stylesheet>";
}

// Writes the base style first so that it has a lower number than the styles built on it. If style
// 0 is based on style 1, style 1 becomes number 1 and style 0 becomes number 2 with base=1. The
// early return also covers styles already written as somebody's base.
void TKxTextWriter::WriteStyle(int index) {
    if (styleNumbers_[static_cast<size_t>(index)] != 0) return;
    styleNumbers_[static_cast<size_t>(index)] = -1;  // in progress: a base loop ends here
    const TWPParStyle& s = doc_.parStyles[static_cast<size_t>(index)];
    const bool hasBase = s.base >= 0 && static_cast<size_t>(s.base) < doc_.parStyles.size() && s.base != index;
    if (hasBase) WriteStyle(s.base);
    const int nr = nextStyleNumber_++;
    styleNumbers_[static_cast<size_t>(index)] = nr;
    out_ += "<pstyle";
    if (!s.name.isEmpty()) out_ += " name=\"" + KxEscapeAttribute(Cp(s.name)) + "\"";
    out_ += " nr=" + Num(nr);
    // A base still in progress holds -1 and is left out, which breaks a loop: if A and B are based
    // on each other, B is written first without a base, then A with B as its base.
    if (hasBase && styleNumbers_[static_cast<size_t>(s.base)] > 0)
        out_ += " base=" + Num(styleNumbers_[static_cast<size_t>(s.base)]);
    if (s.isDefault) out_ += " default=1";
    if (!s.next.isEmpty()) out_ += " next=\"" + KxEscapeAttribute(Cp(s.next)) + "\"";
    if (UsesNsty(s.attrs)) {
        int id = 0;
        s.attrs.Get(WPAT_NumberStyle, id);
        out_ += " NSTY=" + Num(id);
        out_ += " " + ListAttr() + "=" + KxBracketed(FullList(WithOutlineNumberStyle(s.attrs))) + "/>";
    } else {
        out_ += " " + ListAttr() + "=" + KxBracketed(FullList(s.attrs)) + "/>";
    }
    Crlf();
}

void TKxTextWriter::WriteElements() {
    std::vector<const TWPTextElement*> list;
    for (const auto& e : doc_.elements) {
        if (e->kind == TWPElementKind::Unused || e->kind == TWPElementKind::LoadedBody ||
            e->kind == TWPElementKind::Deleted)
            continue;
        if (e->kind == TWPElementKind::OwnerSelected && e->range == TWPRange::Named) continue;
        list.push_back(e.get());
    }
    // Orders the elements by the numeric value of their kind; the stable sort keeps those of equal
    // kind in document order.
    std::stable_sort(list.begin(), list.end(), [](const TWPTextElement* a, const TWPTextElement* b) {
        return static_cast<int>(a->kind) < static_cast<int>(b->kind);
    });
    for (const TWPTextElement* e : list) {
        out_ += "<element";
        if (e->section != 0) out_ += " section=" + Num(e->section);
        if (!e->name.isEmpty()) out_ += " name=\"" + KxEscapeAttribute(Cp(e->name)) + "\"";
        if (e->readOnly) out_ += " readonly=1";
        out_ += " kind=\"" + WPElementKindName(e->kind).toLatin1() + "\"";
        out_ += " Range=\"" + WPRangeName(e->range).toLatin1() + "\">";
        Crlf();
        // Remembers how many pairs are open, so that those opened inside this element are ended
        // before its closing tag and none reaches into the next element or the body.
        const size_t keep = openPairs_.Mark();
        WriteParagraphs(e->paragraphs);
        CloseOpenPairs(keep);
        out_ += "</element>";
        Crlf();
    }
}

void TKxTextWriter::CloseOpenPairs(size_t keep) {
    openPairs_.CloseFrom(keep, [this](int tag, int) { out_ += "<END Tag=" + Num(tag) + "/>"; });
}

void TKxTextWriter::WriteParagraphs(const std::vector<std::unique_ptr<TWPParagraph>>& list) {
    for (const auto& p : list) WriteParagraph(*p);
}

// Returns the file number of a character set and writes its definition on first use. Sets used in
// the order 4, 0, 4 get the numbers 1, 2 and again 1. An index out of range falls back to set 0.
// As the definition goes straight into the output, call this before starting a tag, never halfway
// through one.
int TKxTextWriter::CharSetNumber(int set) {
    if (set < 0 || static_cast<size_t>(set) >= doc_.charSets.size()) set = 0;
    int& nr = setNumbers_[static_cast<size_t>(set)];
    if (nr != 0) return nr;
    nr = nextSetNumber_++;
    const TWPCharSet& cs = doc_.charSets[static_cast<size_t>(set)];
    out_ += "<cs nr=" + Num(nr);
    if (cs.baseStyle >= 0 && static_cast<size_t>(cs.baseStyle) < styleNumbers_.size() &&
        styleNumbers_[static_cast<size_t>(cs.baseStyle)] > 0)
        out_ += " base=" + Num(styleNumbers_[static_cast<size_t>(cs.baseStyle)]);
    out_ += " " + ListAttr() + "=" +
            KxBracketed(KxEscapeAttribute(
                Cp(WPWriteAttrList(cs.attrs, doc_.tables, options_.abbreviated, TWPListScope::CharacterSet)))) +
            "/>";
    return nr;
}

void TKxTextWriter::WriteParagraph(const TWPParagraph& p) {
    // The cell kind takes precedence over the paragraph type when the tag name is chosen; the same
    // name closes the paragraph below.
    const QByteArray tag = p.cell == TWPCellKind::Cell         ? QByteArray("td")
                           : p.cell == TWPCellKind::HeaderCell ? QByteArray("th")
                                                               : WPParagraphTag(p.type).toLatin1();
    // Fetched before the opening tag is begun, since this call may write a definition of its own.
    const int cs = CharSetNumber(p.charSet);
    out_ += "<" + tag + " cs=" + Num(cs);
    uint32_t mode = p.mode;
    // Clears just the new-page bit; the other mode bits are still written.
    if (options_.ignorePageBreaks) mode &= ~kWPParNewPage;
    if (mode != 0) out_ += " mode=" + Num(mode);
    if (p.section != 0) out_ += " section=" + Num(p.section);
    if (!p.name.isEmpty()) out_ += " name=\"" + KxEscapeAttribute(Cp(p.name)) + "\"";
    if (p.style >= 0 && static_cast<size_t>(p.style) < styleNumbers_.size() &&
        styleNumbers_[static_cast<size_t>(p.style)] > 0)
        out_ += " base=" + Num(styleNumbers_[static_cast<size_t>(p.style)]);
    if (UsesNsty(p.attrs)) {
        int id = 0;
        p.attrs.Get(WPAT_NumberStyle, id);
        out_ += " NSTY=" + Num(id);
        out_ += " " + ListAttr() + "=" + KxBracketed(FullList(WithOutlineNumberStyle(p.attrs)));
    } else if (!p.attrs.Empty()) {
        out_ += " " + ListAttr() + "=" + KxBracketed(FullList(p.attrs));
    }
    out_ += ">";

    // No valid set has the index -1, so the first character gets its own c tag even if it uses the
    // set of the paragraph.
    int current = -1;
    QString run;
    // Text is collected in run and escaped in one piece. It has to be flushed before any markup is
    // written, or the markup would land ahead of the characters that precede it.
    auto flush = [&] {
        if (!run.isEmpty()) out_ += KxEscapeText(run);
        run.clear();
    };
    for (const TWPChar& c : p.chars) {
        if (c.charSet != current) {
            flush();
            const int nr = CharSetNumber(c.charSet);
            out_ += "<c nr=" + Num(nr) + "/>";
            current = c.charSet;
        }
        // The hyphen mark goes in front of the character that carries the flag.
        if (c.softHyphen) {
            flush();
            out_ += "<hy/>";
        }
        // An anchor character is not written as text; its code travels in the ch attribute of the
        // object. If the object index is invalid, the character is treated as ordinary text.
        if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size()) {
            flush();
            WriteObject(p.objects[static_cast<size_t>(c.object)], c.code);
            continue;
        }
        // Codes above the 16-bit range need two UTF-16 units: U+1F600 becomes D83D followed by
        // DE00.
        if (c.code >= 0x10000) {
            run += QChar(QChar::highSurrogate(c.code));
            run += QChar(QChar::lowSurrogate(c.code));
        } else {
            run += QChar(static_cast<char16_t>(c.code));
        }
    }
    flush();
    // Children follow the paragraph's own text and are nested inside its tag, which is how tables,
    // rows and cells keep their structure.
    WriteParagraphs(p.children);
    out_ += "</" + tag + ">";
    Crlf();
}

void TKxTextWriter::WriteObject(const TWPTextObject& o, char32_t anchor) {
    const bool pairwise = (o.mode & WPOBJMODE_Pairwise) != 0;
    if (pairwise && o.Closing()) {
        // Takes the pair off the open list, so CloseOpenPairs will not end it a second time.
        if (!openPairs_.Close(o.pairNumber)) return;  // its opener was not written
        out_ += "<end Tag=" + Num(o.pairNumber);
    } else if (pairwise && o.Opening()) {
        openPairs_.Push(o.pairNumber, o.pairNumber);
        out_ += "<begin Tag=" + Num(o.pairNumber);
    } else {
        // Reached by objects that are not pairwise, and by pairwise ones that are neither opening
        // nor closing.
        out_ += "<txtobj";
    }
    if (!o.cssClass.isEmpty()) out_ += " class=\"" + KxEscapeAttribute(Cp(o.cssClass)) + "\"";
    if (!o.cssStyle.isEmpty()) out_ += " style=\"" + KxEscapeAttribute(Cp(o.cssStyle)) + "\"";
    out_ += " " + ListAttr() + "=" +
            KxBracketed(KxEscapeAttribute(WPWriteObjectList(o, doc_.tables, options_.abbreviated).toUtf8()));
    out_ += " ch=" + Num(anchor);
    if (o.hasPayload) {
        out_ += " data=\"wpvcl-binary\" type=\"" + KxEscapeAttribute(o.payload.className.toLatin1()) + "\">";
        Crlf();
        out_ += "<!--" + KxBase64Encode(WPBuildImagePayload(o.payload)) + "-->";
        Crlf();
        out_ += "</txtobj>";
        return;
    }
    out_ += "/>";
    Crlf();
}

}  // namespace kx
