/*
 * Builds document content from the lexer's tokens: Read sends text runs to HandleText and tags to
 * HandleTag, which opens and closes paragraphs, defines styles and places objects. stack_ holds
 * the open paragraphs from outermost to innermost, text_ the paragraph list being filled (the body
 * or an element), and currentSet_ the character set of the next text. Numbers in the file are
 * translated to the document's own through sections_, charSets_, styleNumbers_ and numberIds_.
 * Definitions must therefore come before the tags that refer to them; a reference to an unknown
 * section, style or character set is ignored.
 */
#include "platform/wordproc/kxtext_reader.h"

#include <algorithm>

#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/kxtext_writer.h"
#include "platform/wordproc/wp_payload.h"

namespace kx {
namespace {

QString FromCp(const QByteArray& bytes) {
    return Cp1252ToQString(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}
// Lists other than character sets and page formats: UTF-8 when valid,
// else Windows-1252.
QString FromListBytes(const QByteArray& bytes) {
    return MessageBytesToQString(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// "dix" shares the type of WPPAR_Div. Names arrive in lower case from the lexer; -1 means that the
// tag is no paragraph.
int ParagraphType(const QByteArray& name) {
    if (name == "dix") return WPPAR_Div;
    for (int t = WPPAR_Div; t <= WPPAR_Template; ++t)
        if (name == WPParagraphTag(t).toLatin1()) return t;
    return -1;
}

bool IsTableish(const TWPParagraph* p) {
    return p->type == WPPAR_Table || p->type == WPPAR_Row || p->cell != TWPCellKind::None;
}

}  // namespace

TKxTextReader::TKxTextReader(TWPDocument& doc, TKxTextReadOptions options)
    : doc_(doc), options_(std::move(options)) {}

// Adds to the body the document already has; nothing in it is cleared first. The lexer is handed
// on to HandleTag because tags with binary content must move it past that content themselves.
void TKxTextReader::Read(QByteArrayView data) {
    text_ = &doc_.body;
    inBody_ = true;
    stack_.clear();
    TKxLexer lex(data);
    for (;;) {
        const TKxLexer::Token token = lex.Next();
        if (token == TKxLexer::Token::End) break;
        if (token == TKxLexer::Token::Text) HandleText(lex.Text());
        else HandleTag(lex, lex.Tag());
    }
    // The data may end right after a numbering style, with no later tag to settle its group.
    FlushNumberStyles();
    stack_.clear();
}

TWPAttrList TKxTextReader::ListOf(const TKxTag& tag, bool cp1252) {
    const bool isShort = tag.Has("wsty");
    const QByteArray bytes = tag.Decoded(isShort ? "wsty" : "wpsty");
    return WPReadAttrList(cp1252 ? FromCp(bytes) : FromListBytes(bytes), doc_.tables, isShort);
}

int TKxTextReader::MapNumberStyle(int fileId) const {
    const auto it = numberIds_.find(fileId);
    return it == numberIds_.end() ? fileId : it->second;
}

// "nsty" replaces a numbering style given in the attribute list. Either value is a file id and has
// to be mapped; the map is final by then, because HandleTag settles the outline groups before it
// handles a tag that can refer to them.
void TKxTextReader::ApplyNumberStyleRef(const TKxTag& tag, TWPAttrList& attrs) {
    int v = 0;
    if (tag.Has("nsty")) attrs.Set(WPAT_NumberStyle, MapNumberStyle(tag.Int("nsty", 0)));
    else if (attrs.Get(WPAT_NumberStyle, v)) attrs.Set(WPAT_NumberStyle, MapNumberStyle(v));
}

// Works in two stages: first it decides for each file group whether it is a duplicate, then it
// changes the document. If numbers were raised inside the loop, a file group 1 raised by 2 would
// become 3 and be mixed up with the file's own group 3.
void TKxTextReader::FlushNumberStyles() {
    if (!inNumberStyles_) return;
    inNumberStyles_ = false;
    // The file's outline styles stand in the document already (in file
    // order); a group whose levels all equal a group the document had
    // before is taken back out and maps onto that group, the others are
    // renumbered after the groups the document had.
    auto styleOf = [&](int id) -> TWPNumberStyle* {
        for (TWPNumberStyle& s : doc_.numberStyles)
            if (s.id == id) return &s;
        return nullptr;
    };
    std::vector<int> groups;
    // Goes through the file's styles by their document ids, so that styles the document had before
    // are not mistaken for them when the group numbers agree.
    for (const auto& [fileId, id] : pendingGroupStyles_) {
        const TWPNumberStyle* s = styleOf(id);
        if (s && std::find(groups.begin(), groups.end(), s->group) == groups.end()) groups.push_back(s->group);
    }
    std::vector<int> beforeGroups;
    for (const TWPNumberStyle& s : groupsBefore_)
        if (std::find(beforeGroups.begin(), beforeGroups.end(), s.group) == beforeGroups.end())
            beforeGroups.push_back(s.group);
    std::vector<int> removeIds;
    std::vector<int> renumberIds;
    for (int g : groups) {
        std::vector<std::pair<int, const TWPNumberStyle*>> levels;
        for (const auto& [fileId, id] : pendingGroupStyles_) {
            const TWPNumberStyle* s = styleOf(id);
            if (s && s->group == g) levels.emplace_back(fileId, s);
        }
        bool matched = false;
        for (int bg : beforeGroups) {
            std::vector<const TWPNumberStyle*> old;
            for (const TWPNumberStyle& s : groupsBefore_)
                if (s.group == bg) old.push_back(&s);
            // Levels are compared pairwise in stored order, by level and attributes; names do not
            // count. Another number of levels or another order makes it a different group.
            if (old.size() != levels.size()) continue;
            bool same = true;
            for (size_t i = 0; i < old.size() && same; ++i)
                same = old[i]->level == levels[i].second->level && old[i]->attrs == levels[i].second->attrs;
            if (!same) continue;
            for (size_t i = 0; i < old.size(); ++i) {
                removeIds.push_back(levels[i].second->id);
                // Later references carry the file id, so that id must now lead to the style that
                // stays.
                numberIds_[levels[i].first] = old[i]->id;
            }
            matched = true;
            break;
        }
        if (!matched)
            for (const auto& level : levels) renumberIds.push_back(level.second->id);
    }
    // With groups 1 and 2 in the document before, groupMaxBefore_ is 2 and a new file group 1
    // becomes 3.
    for (int id : renumberIds)
        if (TWPNumberStyle* s = styleOf(id)) s->group += groupMaxBefore_;
    // Erasing has to come last: the comparison above works with pointers into this vector, which
    // erasing would make invalid.
    doc_.numberStyles.erase(std::remove_if(doc_.numberStyles.begin(), doc_.numberStyles.end(),
                                           [&](const TWPNumberStyle& s) {
                                               return std::find(removeIds.begin(), removeIds.end(), s.id) !=
                                                      removeIds.end();
                                           }),
                            doc_.numberStyles.end());
    pendingGroupStyles_.clear();
    groupsBefore_.clear();
}

std::vector<std::unique_ptr<TWPParagraph>>& TKxTextReader::Siblings() {
    return stack_.empty() ? *text_ : stack_.back()->children;
}

// The list owns the new paragraph, and the pointer stays valid while the list grows, since the
// list holds unique_ptr. The paragraph is not put on the stack here; callers do that when it is to
// stay open.
TWPParagraph* TKxTextReader::NewParagraph(int type, std::vector<std::unique_ptr<TWPParagraph>>& into) {
    auto p = std::make_unique<TWPParagraph>();
    p->type = type;
    // A new section waits for the first top-level paragraph of the body; nested paragraphs and
    // those of headers or footers do not use it up.
    if (inBody_ && stack_.empty() && pendingSection_ != 0) {
        p->section = pendingSection_;
        if (pendingPageBreak_ && !options_.ignorePageBreaks) p->mode |= kWPParNewPage;
        pendingSection_ = 0;
        pendingPageBreak_ = false;
    }
    into.push_back(std::move(p));
    return into.back().get();
}

TWPParagraph* TKxTextReader::TextTarget() {
    if (!stack_.empty()) return stack_.back();
    // Text outside any paragraph (files without paragraph tags) starts
    // one; a character set switched to before it stays in effect.
    TWPParagraph* p = NewParagraph(WPPAR_Div, *text_);
    stack_.push_back(p);
    return p;
}

void TKxTextReader::HandleText(const QString& text) {
    // Blanks between paragraphs would otherwise open one through TextTarget.
    if (stack_.empty() && text.trimmed().isEmpty()) return;
    TWPParagraph* p = TextTarget();
    const size_t first = p->chars.size();
    p->AppendText(text, currentSet_);
    // The mark goes on the first character added. If the text added none, it waits for the next
    // text or object.
    if (pendingHyphen_ && p->chars.size() > first) {
        p->chars[first].softHyphen = true;
        pendingHyphen_ = false;
    }
}

// Repairs missing tags on the way. In a nested table the inner row is met first, so the outer cell
// stays open; a cell met before any row was left unclosed and goes off the stack with everything
// inside it.
TWPParagraph* TKxTextReader::OpenCell(TWPCellKind cell) {
    // The innermost open row or cell decides.
    for (size_t i = stack_.size(); i-- > 0;) {
        TWPParagraph* p = stack_[i];
        if (p->cell != TWPCellKind::None) {
            Log(QStringLiteral("KXTEXT READER: </TD> missing"));
            stack_.resize(i);
            break;
        }
        if (p->type == WPPAR_Row) {
            stack_.resize(i + 1);
            break;
        }
    }
    // Supplies the parents a cell needs: with nothing open it gets a table and a row, inside a
    // paragraph that has no row it gets just the row.
    if (stack_.empty() || stack_.back()->type != WPPAR_Row) {
        Log(QStringLiteral("KXTEXT READER: <TR> missing"));
        if (stack_.empty()) stack_.push_back(NewParagraph(WPPAR_Table, *text_));
        stack_.push_back(NewParagraph(WPPAR_Row, Siblings()));
    }
    TWPParagraph* p = NewParagraph(WPPAR_Div, Siblings());
    p->cell = cell;
    return p;
}

TWPParagraph* TKxTextReader::OpenParagraph(const TKxTag& tag, int type, TWPCellKind cell) {
    TWPParagraph* p = nullptr;
    if (cell != TWPCellKind::None) {
        p = OpenCell(cell);
    } else {
        // A table does not become the child of a text paragraph, so open ones are closed first.
        // The loop stops at a cell, which keeps a table inside a cell where it is.
        if (type == WPPAR_Table)
            while (!stack_.empty() && !IsTableish(stack_.back())) stack_.pop_back();
        p = NewParagraph(type, Siblings());
    }
    if (tag.Has("cs")) {
        const auto it = charSets_.find(tag.Int("cs", 0));
        if (it != charSets_.end()) p->charSet = it->second;
    }
    if (tag.Has("mode")) {
        bool ok = false;
        const qlonglong mode = tag.Raw("mode").trimmed().toLongLong(&ok);
        // Combined with OR, as NewParagraph may already have set the new-page bit for the start of
        // a section.
        if (ok) p->mode |= static_cast<uint32_t>(mode);
        if (options_.ignorePageBreaks) p->mode &= ~kWPParNewPage;
    }
    if (tag.Has("section")) {
        const auto it = sections_.find(tag.Int("section", 0));
        if (it != sections_.end()) p->section = it->second;
    }
    p->attrs = ListOf(tag, false);
    ApplyNumberStyleRef(tag, p->attrs);
    if (tag.Has("base")) {
        const auto it = styleNumbers_.find(tag.Int("base", 0));
        if (it != styleNumbers_.end()) p->style = it->second;
    }
    if (tag.Has("name")) p->name = FromCp(tag.Decoded("name"));
    if (tag.Has("class")) {
        const int s = doc_.ParStyleIndex(FromCp(tag.Raw("class")));
        if (s >= 0) p->style = s;
    }
    currentSet_ = p->charSet;
    if (!tag.empty) {
        // The paragraph stays in the document but is not opened, so text that follows goes to the
        // deepest paragraph still open.
        if (static_cast<int>(stack_.size()) >= kMaxDepth) Log(QStringLiteral("KXTEXT READER: paragraphs nested too deeply"));
        else stack_.push_back(p);
    }
    return p;
}

// Closes the nearest match and everything still open inside it: with a table, row, cell and
// paragraph open, "</td>" leaves the table and the row. Cells have the type WPPAR_Div too, so a
// closing tag of that type has to pass over them. Without a match nothing is closed.
void TKxTextReader::CloseParagraph(int type, TWPCellKind cell) {
    for (size_t i = stack_.size(); i-- > 0;) {
        const TWPParagraph* p = stack_[i];
        const bool match = cell != TWPCellKind::None ? p->cell != TWPCellKind::None
                                                     : p->cell == TWPCellKind::None && p->type == type;
        if (match) {
            stack_.resize(i);
            // Text after the inner paragraph goes on in the outer one's own set, not in one that a
            // "c" tag had chosen there.
            currentSet_ = stack_.empty() ? 0 : stack_.back()->charSet;
            return;
        }
    }
    if (cell != TWPCellKind::None) Log(QStringLiteral("KXTEXT READER: <TD> missing"));
}

// An object is kept in the paragraph's objects and tied to the text by one character that holds
// its index, so the two must be added together.
void TKxTextReader::AddObject(TWPTextObject object, char32_t anchor) {
    TWPParagraph* p = nullptr;
    if (stack_.empty() && object.Closing() && !text_->empty()) {
        // A pair still open at the end of a text is closed after its last
        // character rather than in a paragraph of its own.
        p = text_->back().get();
        while (!p->children.empty()) p = p->children.back().get();
    } else {
        p = TextTarget();
    }
    p->objects.push_back(std::move(object));
    TWPChar c;
    c.code = anchor;
    c.charSet = currentSet_;
    c.object = static_cast<int>(p->objects.size() - 1);
    if (pendingHyphen_) {
        c.softHyphen = true;
        pendingHyphen_ = false;
    }
    p->chars.push_back(c);
}

void TKxTextReader::ReadObjectTag(TKxLexer& lex, const TKxTag& tag) {
    const bool isShort = tag.Has("wsty");
    TWPTextObject o = WPReadObjectList(FromListBytes(tag.Decoded(isShort ? "wsty" : "wpsty")), doc_.tables, isShort);
    if (tag.Has("class")) o.cssClass = FromCp(tag.Decoded("class"));
    if (tag.Has("style")) o.cssStyle = FromCp(tag.Decoded("style"));
    if (tag.Has("params")) o.params = FromListBytes(tag.Decoded("params"));
    if (tag.Has("extra")) o.extra = WPFromCommaText(FromCp(tag.Decoded("extra")));
    const int tagNumber = tag.Int("tag", 0);
    // Keeps the numbers given out for "mergefield" tags above the tag numbers seen: after tag 7
    // the next one is at least 8.
    nextPairNumber_ = std::max(nextPairNumber_, tagNumber + 1);
    auto anchorOf = [&](const char* attr) {
        const int code = tag.Int(attr, 1);
        return static_cast<char32_t>(code >= 1 && code <= 0x10FFFF ? code : 1);
    };
    const bool dropField = options_.ignoreFields && o.type == WPOBJ_MergeField;

    if (tag.name == "begin") {
        o.mode |= WPOBJMODE_Pairwise | WPOBJMODE_Opening;
        o.mode &= ~WPOBJMODE_Closing;
        o.pairNumber = tagNumber;
        // A dropped field is recorded as well, so that its "end" finds it and is dropped too; the
        // text between them stays.
        openPairs_.Push(tagNumber, {tagNumber, dropField, o});
        if (!dropField) AddObject(std::move(o), anchorOf("ch"));
        return;
    }
    if (tag.name == "end") {
        // The closing object takes its type, name and source from the opener, not from this tag,
        // so that both halves agree. An "end" without a partner adds nothing.
        if (const std::optional<OpenPair> found = openPairs_.Close(tagNumber)) {
            const OpenPair& open = *found;
            if (open.dropped) return;
            TWPTextObject closer;
            closer.type = open.opener.type;
            closer.mode = (open.opener.mode & ~WPOBJMODE_Opening) | WPOBJMODE_Closing;
            closer.name = open.opener.name;
            closer.source = open.opener.source;
            closer.pairNumber = tagNumber;
            AddObject(std::move(closer), anchorOf("ch"));
            return;
        }
        return;  // no open partner
    }
    // txtobj
    if (tag.empty) {
        if (dropField) return;
        // An empty "txtobj" can also be one half of a pair. It then shares the open pairs with
        // "begin" and "end", and a closing half without an open partner is dropped.
        if ((o.mode & WPOBJMODE_Pairwise) != 0 && tag.Has("tag")) {
            o.pairNumber = tagNumber;
            if (o.Opening()) {
                openPairs_.Push(tagNumber, {tagNumber, false, o});
            } else if (o.Closing()) {
                if (!openPairs_.Close(tagNumber)) return;
            }
        }
        AddObject(std::move(o), anchorOf("ch"));
        return;
    }
    // Embedded data: Base64 in a comment, or raw bytes of the given size.
    const QByteArray data = tag.Raw("data").toLower();
    QByteArray payloadBytes;
    if (data.contains("-embedded")) {
        const qlonglong size = tag.Raw("size").trimmed().toLongLong();
        // The size is checked against the limit before it is used, and RawBytes consumes nothing
        // when it fails; SkipTo then passes over the data so that it is not read as document text.
        // A missing size counts as 0.
        if (size < 0 || size > options_.maxBinary || !lex.RawBytes(static_cast<qsizetype>(size), payloadBytes)) {
            Log(QStringLiteral("KXTEXT READER: embedded data out of range"));
            lex.SkipTo("txtobj");
            return;
        }
        lex.SkipTo("txtobj");
    } else {
        payloadBytes = lex.CollectBase64("txtobj");
        if (payloadBytes.size() > options_.maxBinary) {
            Log(QStringLiteral("KXTEXT READER: embedded data too large"));
            return;
        }
    }
    // Tested only now, because the data must be consumed even when the image is not wanted.
    if (!data.startsWith("wpvcl-binary") || options_.skipImages) return;
    const QString cls = FromCp(tag.Decoded("type"));
    if (!options_.knownObjectClasses.contains(cls, Qt::CaseInsensitive)) {
        Log(QStringLiteral("KXTEXT READER: unknown object class %1").arg(cls));
        return;
    }
    QString why;
    // The payload names a class of its own, which must agree with the one in the tag, apart from
    // case.
    if (!WPParseImagePayload(payloadBytes, o.payload, &why) ||
        o.payload.className.compare(cls, Qt::CaseInsensitive) != 0) {
        Log(QStringLiteral("KXTEXT READER: object %1 not loaded (%2)").arg(cls, why.isEmpty() ? QStringLiteral("class differs") : why));
        return;
    }
    o.hasPayload = true;
    AddObject(std::move(o), anchorOf(tag.Has("anchor") ? "anchor" : "ch"));
}

void TKxTextReader::HandleTag(TKxLexer& lex, const TKxTag& tag) {
    const QByteArray& name = tag.name;
    // Outline groups are settled at the end of the numbering styles (or at
    // whatever comes after them when that end is missing).
    if (name != "nstyle") FlushNumberStyles();

    if (tag.closing) {
        // The element is complete: what follows belongs to the body again, with no paragraph open.
        if (name == "element") {
            text_ = &doc_.body;
            inBody_ = true;
            stack_.clear();
            currentSet_ = 0;
        } else if (name == "mergefield") {
            if (mergeFields_.empty()) return;
            OpenPair open = mergeFields_.back();
            mergeFields_.pop_back();
            if (open.dropped) return;
            TWPTextObject closer;
            closer.type = WPOBJ_MergeField;
            closer.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
            closer.name = open.opener.name;
            closer.source = open.opener.source;
            closer.pairNumber = open.tag;
            AddObject(std::move(closer), 1);
        } else if (name == "td" || name == "th") {
            CloseParagraph(WPPAR_Div, TWPCellKind::Cell);
        } else if (const int type = ParagraphType(name); type >= 0) {
            CloseParagraph(type, TWPCellKind::None);
        }
        return;
    }

    if (name == "kxtext_format") {
        doc_.formatVersion = FromCp(tag.Raw("v"));
    } else if (name == "globalpageformat") {
        // After a "newsection" the page format belongs to that section, before one to the
        // document.
        if (newSection_ != 0) {
            for (TWPSection& s : doc_.sections) {
                if (s.id != newSection_) continue;
                WPReadPageFormat(FromCp(tag.Raw("wpcss")), s.format);
            }
        } else {
            WPReadPageFormat(FromCp(tag.Raw("wpcss")), doc_.pageFormat);
        }
    } else if (name == "standardfont") {
        // The default font is for the whole document, so one that follows a "newsection" is
        // ignored.
        if (newSection_ == 0) {
            TWPAttrList font = WPReadAttrList(FromCp(tag.Raw("wpcss")), doc_.tables, false);
            font.pairs.erase(std::remove_if(font.pairs.begin(), font.pairs.end(),
                                            [](const auto& p) { return p.first > WPAT_CharStyleSheet; }),
                             font.pairs.end());
            font.tabs.clear();
            doc_.defaultFont = font;
        }
    } else if (name == "sectionpageformat") {
        TWPSection s;
        // The file's id may already be taken in the document, so the section gets a new one and
        // sections_ leads later "section" attributes to it.
        s.id = doc_.NewSectionId();
        WPReadPageFormat(FromCp(tag.Raw("wpcss")), s.format);
        sections_[tag.Int("id", 0)] = s.id;
        doc_.sections.push_back(s);
    } else if (name == "newsection") {
        stack_.clear();
        text_ = &doc_.body;
        inBody_ = true;
        TWPSection s;
        s.id = doc_.NewSectionId();
        // The section starts with the document's page format and keeps it unless a
        // "globalpageformat" follows.
        s.format = doc_.pageFormat;
        doc_.sections.push_back(s);
        newSection_ = s.id;
        pendingSection_ = s.id;
        pendingPageBreak_ = tag.Int("pagebreak", 0) == 1;
        // Numbers start afresh here: paragraph style or character set 1 of the part before no
        // longer resolves and must be defined again to be used.
        sections_.clear();
        charSets_.clear();
        styleNumbers_.clear();
        numberIds_.clear();
        currentSet_ = 0;
    } else if (name == "variable") {
        const bool binary = tag.Raw("data").trimmed().toLower() == "binary";
        if (options_.skipDocumentProperties) {
            // Without this the Base64 would come out of the lexer as document text.
            if (binary && !tag.empty) lex.SkipTo("variable");
            return;
        }
        TWPVariable v;
        v.name = FromCp(tag.Decoded("name"));
        v.binary = binary;
        if (binary) {
            if (!tag.empty) v.data = lex.CollectBase64("variable");
            if (v.data.size() > options_.maxBinary) {
                Log(QStringLiteral("KXTEXT READER: variable data too large"));
                return;
            }
        } else {
            v.text = FromCp(tag.Decoded("text"));
        }
        // Names are compared without regard to case; a repeated one replaces the earlier variable
        // in its place.
        auto it = std::find_if(doc_.variables.begin(), doc_.variables.end(),
                               [&](const TWPVariable& old) { return old.name.compare(v.name, Qt::CaseInsensitive) == 0; });
        if (it != doc_.variables.end()) *it = v;
        else doc_.variables.push_back(v);
    } else if (name == "numberstyles") {
        inNumberStyles_ = true;
        // Copies are kept rather than pointers, because the vector grows with the styles read.
        // They tell FlushNumberStyles which groups were there before the file's. Styles of group 0
        // are left out, as "nstyle" settles those at once.
        groupsBefore_.clear();
        groupMaxBefore_ = 0;
        for (const TWPNumberStyle& s : doc_.numberStyles) {
            if (s.group <= 0) continue;
            groupsBefore_.push_back(s);
            groupMaxBefore_ = std::max(groupMaxBefore_, s.group);
        }
    } else if (name == "nstyle") {
        const int nid = tag.Int("nid", 0);
        const int id = nid > 0 ? nid : tag.Int("id", 0);
        if (id <= 0) return;
        TWPNumberStyle s;
        s.group = tag.Has("ngroup") ? tag.Int("ngroup", 0) : tag.Int("group", 0);
        s.level = tag.Int("level", 0);
        s.name = FromCp(tag.Decoded("name"));
        s.abstract = tag.Int("abstract", 0) > 0;
        s.attrs = ListOf(tag, false);
        // A style outside the outline groups can be compared at once: equal attributes reuse the
        // existing style, whatever its name. Groups have to wait until all their levels are read.
        if (s.group == 0) {
            for (const TWPNumberStyle& old : doc_.numberStyles) {
                if (old.group == 0 && old.attrs == s.attrs) {
                    numberIds_[id] = old.id;
                    return;
                }
            }
        }
        // If the document already uses id 3, the file's 3 gets a new id and numberIds_ leads
        // there; a free id is kept.
        s.id = doc_.NumberStyleById(id) ? doc_.NewNumberStyleId() : id;
        numberIds_[id] = s.id;
        doc_.numberStyles.push_back(s);
        if (s.group > 0) {
            // Outside "numberstyles" no earlier groups are recorded; with an empty list and a
            // maximum of 0 the flush leaves the group number as it is.
            if (!inNumberStyles_) {
                inNumberStyles_ = true;
                groupsBefore_.clear();
                groupMaxBefore_ = 0;
            }
            pendingGroupStyles_.emplace_back(id, s.id);
        }
    } else if (name == "pstyle") {
        const QString styleName = FromCp(tag.Decoded("name"));
        int index = styleName.isEmpty() ? -1 : doc_.ParStyleIndex(styleName);
        const bool existed = index >= 0;
        if (!existed) {
            doc_.parStyles.emplace_back();
            index = static_cast<int>(doc_.parStyles.size() - 1);
            doc_.parStyles.back().name = styleName;
        }
        // Recorded before the early return, because paragraphs refer to the style by number even
        // when the document's own definition is kept.
        if (tag.Has("nr")) styleNumbers_[tag.Int("nr", 0)] = index;
        if (existed && options_.keepExistingStyles) return;
        TWPParStyle& s = doc_.parStyles[static_cast<size_t>(index)];
        s.attrs = ListOf(tag, false);
        ApplyNumberStyleRef(tag, s.attrs);
        if (tag.Has("base")) {
            const auto it = styleNumbers_.find(tag.Int("base", 0));
            if (it != styleNumbers_.end() && it->second != index) s.base = it->second;
        }
        if (tag.Int("default", 0) > 0) s.isDefault = true;
        if (tag.Has("next")) s.next = FromCp(tag.Decoded("next"));
    } else if (name == "element") {
        const QString kindText = FromCp(tag.Raw("kind")).trimmed();
        TWPElementKind kind = TWPElementKind::OwnerSelected;
        for (int k = 0; k <= static_cast<int>(TWPElementKind::OwnerSelected); ++k)
            if (kindText.compare(WPElementKindName(static_cast<TWPElementKind>(k)), Qt::CaseInsensitive) == 0)
                kind = static_cast<TWPElementKind>(k);
        if (options_.bodyOnly && (kind == TWPElementKind::Header || kind == TWPElementKind::Footer)) {
            // The content has to be passed over as well, or the header's paragraphs would land in
            // the body.
            if (!tag.empty) lex.SkipTo("element");
            return;
        }
        // Without a range the element is for all pages, while an unknown range name makes it
        // Ignored.
        TWPRange range = TWPRange::OnAllPages;
        if (tag.Has("range")) {
            const QString rangeText = FromCp(tag.Raw("range")).trimmed();
            bool known = false;
            for (int r = 0; r <= static_cast<int>(TWPRange::NotOnFirstPage); ++r) {
                if (rangeText.compare(WPRangeName(static_cast<TWPRange>(r)), Qt::CaseInsensitive) == 0) {
                    range = static_cast<TWPRange>(r);
                    known = true;
                }
            }
            if (!known) {
                Log(QStringLiteral("Wrong parameters for <Element>"));
                range = TWPRange::Ignored;
            }
        }
        TWPTextElement* e = doc_.AddElement(kind, range);
        e->name = FromCp(tag.Decoded("name"));
        e->readOnly = tag.Int("readonly", 0) != 0;
        e->section = newSection_;
        if (tag.Has("section")) {
            const auto it = sections_.find(tag.Int("section", 0));
            if (it != sections_.end()) e->section = it->second;
        }
        if (!tag.empty) {
            text_ = &e->paragraphs;
            inBody_ = false;
            stack_.clear();
            currentSet_ = 0;
        }
    } else if (name == "cs") {
        const int nr = tag.Int("nr", 0);
        // A number out of range defines nothing, and later references to it change nothing.
        if (nr < 1 || nr > kMaxCharSetNumber) return;
        TWPCharSet set;
        set.attrs = ListOf(tag, true);
        set.attrs.pairs.erase(std::remove_if(set.attrs.pairs.begin(), set.attrs.pairs.end(),
                                             [](const auto& p) { return p.first > WPAT_CharStyleLast; }),
                              set.attrs.pairs.end());
        set.attrs.tabs.clear();
        if (tag.Has("base")) {
            const auto it = styleNumbers_.find(tag.Int("base", 0));
            if (it != styleNumbers_.end()) set.baseStyle = it->second;
        }
        charSets_[nr] = doc_.CharSetIndex(set);
    } else if (name == "c") {
        const auto it = charSets_.find(tag.Int("nr", 0));
        if (it != charSets_.end()) currentSet_ = it->second;
    } else if (name == "hy") {
        pendingHyphen_ = true;
    } else if (name == "begin" || name == "end" || name == "txtobj") {
        ReadObjectTag(lex, tag);
    } else if (name == "mergefield") {
        TWPTextObject o;
        o.type = WPOBJ_MergeField;
        o.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
        o.name = FromCp(tag.Raw("name"));
        o.params = FromCp(tag.Raw("command"));
        // This tag carries no number, so the pair gets one above the numbers read so far.
        o.pairNumber = nextPairNumber_++;
        const bool drop = options_.ignoreFields;
        // Recorded even when dropped, so that each closing tag takes off its own entry.
        if (!tag.empty) mergeFields_.push_back({o.pairNumber, drop, o});
        if (!drop) AddObject(std::move(o), 1);
    } else if (name == "foot") {
        if (!tag.empty) lex.SkipTo("foot");
    } else if (name == "td" || name == "th") {
        OpenParagraph(tag, WPPAR_Div, name == "td" ? TWPCellKind::Cell : TWPCellKind::HeaderCell);
    } else if (const int type = ParagraphType(name); type >= 0) {
        OpenParagraph(tag, type, TWPCellKind::None);
    }
    // Anything else is ignored.
}

}  // namespace kx
