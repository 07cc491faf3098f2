/*
 * Turns a word-processor document into RTF text and RTF text back into a document. RtfWriter walks
 * the body paragraph by paragraph and collects fonts and colours on the way, so the tables at the
 * head of the file are put together after the body. RtfReader goes over the bytes once with a
 * stack of group states: control words change the top state or pending data of the reader, text
 * goes where the state's destination says, and a closing brace finishes what its group opened.
 * Finished paragraphs go to the body, to a header or footer, or into the cells of the row being
 * read.
 */
#include "platform/wordproc/wp_rtf.h"

#include <QStringList>
#include <cmath>
#include <map>
#include <vector>

#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/wp_formats.h"

namespace kx {

namespace {

// Attribute numbers used by writer and reader alike, so that a value written from an attribute
// comes back in the same one.
enum : int {
    kRtfIndentRight = 18, kRtfIndentFirst = 19, kRtfSpaceBefore = 20, kRtfSpaceAfter = 21, kRtfAlignment = 29,
    kRtfParKeep = 93, kRtfParKeepN = 94, kRtfBoxHeight = 105, kRtfBoxMinHeight = 107, kRtfColWidth = 176,
};

// ---- writer -----------------------------------------------------------------------

class RtfWriter {
public:
    explicit RtfWriter(const TWPDocument& doc) : doc_(doc) {}

    // The body has to be written before the head: CharWords hands out font and colour numbers as
    // it meets them, and only afterwards are the font and colour lists complete.
    QByteArray Write() {
        QByteArray body;
        WritePageFormat(body, doc_.pageFormat, false);
        for (const auto& e : doc_.elements) WriteElement(body, *e);
        int section = 0;
        bool first = true;
        for (const auto& p : doc_.body) {
            // Section 0 means that the paragraph goes on in the current section. A change of
            // section needs "\sect" only when something stands before it, and it takes the place
            // of "\page", since a new section starts a new page anyway.
            if (p->section != 0 && p->section != section) {
                section = p->section;
                if (!first) body += "\\sect";
                body += "\\sectd";
                WritePageFormat(body, WPSectionPageFormat(section), true);
                body += "\r\n";
            } else if ((p->mode & kWPParNewPage) && !first) {
                body += "\\page\r\n";
            }
            WriteParagraph(body, *p, false, false);
            first = false;
        }
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\r\n{\\fonttbl";
        for (qsizetype i = 0; i < fonts_.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil " + Escape(fonts_[i]) + ";}";
        // The empty entry before the first colour is number 0, the automatic colour, which is why
        // ColorIndex counts from 1. A colour holds red in its lowest byte: 0xFF8000 is written as
        // red 0, green 128, blue 255.
        out += "}\r\n{\\colortbl;";
        for (uint32_t c : colors_)
            out += "\\red" + QByteArray::number(c & 0xFF) + "\\green" + QByteArray::number((c >> 8) & 0xFF) +
                   "\\blue" + QByteArray::number((c >> 16) & 0xFF) + ";";
        out += "}\r\n" + body + "}\r\n";
        return out;
    }

private:
    // Starts from the document's format and lays the section's paper and margin groups over it
    // separately, so a section that only sets margins keeps the document's paper. An id that is
    // not in the list gives the document's format unchanged.
    TWPPageFormat WPSectionPageFormat(int section) const {
        TWPPageFormat f = doc_.pageFormat;
        for (const TWPSection& s : doc_.sections)
            if (s.id == section && s.format.hasPaper) {
                f.landscape = s.format.landscape;
                f.paperw = s.format.paperw;
                f.paperh = s.format.paperh;
            }
        for (const TWPSection& s : doc_.sections)
            if (s.id == section && s.format.hasMargins) {
                f.margl = s.format.margl;
                f.margr = s.format.margr;
                f.margt = s.format.margt;
                f.margb = s.format.margb;
            }
        return f;
    }

    // Sections have their own set of words ending in "sxn". The distances of header and footer are
    // written for the document only.
    void WritePageFormat(QByteArray& out, const TWPPageFormat& f, bool section) {
        const QByteArray p = section ? "sxn" : "";
        if (section) {
            out += "\\pgwsxn" + QByteArray::number(f.paperw) + "\\pghsxn" + QByteArray::number(f.paperh);
            out += "\\marglsxn" + QByteArray::number(f.margl) + "\\margrsxn" + QByteArray::number(f.margr) +
                   "\\margtsxn" + QByteArray::number(f.margt) + "\\margbsxn" + QByteArray::number(f.margb);
            if (f.landscape) out += "\\lndscpsxn";
        } else {
            out += "\\paperw" + QByteArray::number(f.paperw) + "\\paperh" + QByteArray::number(f.paperh) + "\\margl" +
                   QByteArray::number(f.margl) + "\\margr" + QByteArray::number(f.margr) + "\\margt" +
                   QByteArray::number(f.margt) + "\\margb" + QByteArray::number(f.margb) + "\\headery" +
                   QByteArray::number(f.marg_header) + "\\footery" + QByteArray::number(f.marg_footer);
            if (f.landscape) out += "\\landscape";
            out += "\r\n";
        }
    }

    void WriteElement(QByteArray& out, const TWPTextElement& e) {
        QByteArray word;
        const bool header = e.kind == TWPElementKind::Header;
        if (!header && e.kind != TWPElementKind::Footer) return;
        switch (e.range) {
            case TWPRange::OnAllPages: word = header ? "header" : "footer"; break;
            case TWPRange::OnFirstPage: word = header ? "headerf" : "footerf"; break;
            case TWPRange::OnOddPages: word = header ? "headerr" : "footerr"; break;
            case TWPRange::OnEvenPages: word = header ? "headerl" : "footerl"; break;
            // Ranges without an RTF word of their own are written with the word for all pages.
            default: word = header ? "header" : "footer"; break;
        }
        // RTF shows a first-page header or footer only when the section also carries "\titlepg".
        if (e.range == TWPRange::OnFirstPage) out += "\\titlepg";
        out += "{\\" + word + " ";
        for (const auto& p : e.paragraphs) WriteParagraph(out, *p, false, false);
        out += "}\r\n";
    }

    // The number is the position in fonts_, and "\f" words already written refer to it. Names may
    // therefore only be appended, never sorted or removed.
    int FontIndex(const QString& name) {
        const qsizetype i = fonts_.indexOf(name);
        if (i >= 0) return static_cast<int>(i);
        fonts_ << name;
        return static_cast<int>(fonts_.size() - 1);
    }
    int ColorIndex(uint32_t color) {
        for (size_t i = 0; i < colors_.size(); ++i)
            if (colors_[i] == color) return static_cast<int>(i + 1);
        colors_.push_back(color);
        return static_cast<int>(colors_.size());
    }

    static QByteArray Escape(const QString& text) {
        QByteArray out;
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += static_cast<char>(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u == '\n' || u == 0x2028) {
                out += "\\line ";
            } else if (u == 0xA0) {
                out += "\\~";
            } else if (u >= 32 && u < 128) {
                out += static_cast<char>(u);
            } else if (u < 32) {
                // Other control characters are dropped.
            } else {
                const int b = CharToCp1252(u);
                if (b >= 0) {
                    // A character of code page 1252 takes two hex digits: an e with acute accent
                    // is byte 0xE9 and becomes "\'e9".
                    out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
                } else {
                    out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + "?";
                }
            }
        }
        return out;
    }

    // Every run starts with "\plain", so only the properties that are on need a word and nothing
    // has to be switched off from the run before. "\fs" counts half points: 10.5 points become 21.
    // The closing space ends the last control word, otherwise the text could be read as part of
    // it.
    QByteArray CharWords(const TWPParagraph& p, int set) {
        const TWPCharStyle s = WPResolveCharStyle(doc_, &p, set);
        QByteArray out = "\\plain\\f" + QByteArray::number(FontIndex(s.font)) + "\\fs" +
                         QByteArray::number(static_cast<int>(std::lround(s.points * 2)));
        if (s.bold) out += "\\b";
        if (s.italic) out += "\\i";
        if (s.underline) out += "\\ul";
        if (s.strikeOut) out += "\\strike";
        if (s.hasColor) out += "\\cf" + QByteArray::number(ColorIndex(s.color));
        return out + " ";
    }

    // "\pard" clears what the previous paragraph set, so only attributes present on this paragraph
    // are written; a missing one leaves RTF's default. The caller adds the space that ends the
    // last word.
    QByteArray ParWords(const TWPParagraph& p) {
        QByteArray out = "\\pard\\plain";
        int v = 0;
        if (p.attrs.Get(kRtfAlignment, v)) {
            static const char* const words[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
            // Alignment 0 to 3 picks left, centre, right or justified; another value writes no
            // word.
            if (v >= 0 && v <= 3) out += words[v];
        }
        if (p.attrs.Get(WPAT_IndentLeft, v)) out += "\\li" + QByteArray::number(v);
        if (p.attrs.Get(kRtfIndentRight, v)) out += "\\ri" + QByteArray::number(v);
        if (p.attrs.Get(kRtfIndentFirst, v)) out += "\\fi" + QByteArray::number(v);
        if (p.attrs.Get(kRtfSpaceBefore, v)) out += "\\sb" + QByteArray::number(v);
        if (p.attrs.Get(kRtfSpaceAfter, v)) out += "\\sa" + QByteArray::number(v);
        if (p.attrs.Get(kRtfParKeep, v) && v) out += "\\keep";
        if (p.attrs.Get(kRtfParKeepN, v) && v) out += "\\keepn";
        return out;
    }

    // Writes formatting words only where the character set changes; set is the one last written,
    // -1 for none. Objects sit in the character list as placeholders and are handled before the
    // text, so their own code never reaches the file.
    void WriteText(QByteArray& out, const TWPParagraph& p) {
        int set = -1;
        for (size_t i = 0; i < p.chars.size(); ++i) {
            const TWPChar& c = p.chars[i];
            if (c.object >= 0 && static_cast<size_t>(c.object) < p.objects.size()) {
                const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
                if (o.type == WPOBJ_MergeField && o.Opening()) {
                    // A merge field spans three parts: the opening object starts the field and its
                    // result group, the characters up to the closing object are the result, and
                    // the closing object ends both groups.
                    out += "{\\field{\\*\\fldinst MERGEFIELD " + Escape(o.name) + "}{\\fldrslt ";
                    set = -1;
                } else if (o.type == WPOBJ_MergeField && o.Closing()) {
                    out += "}}";
                    // The braces just closed bring back the formatting from before the field, so
                    // the next character has to state its own again.
                    set = -1;
                } else if (o.type == WPOBJ_TextObject) {
                    // A text object has no text of its own, so a "1" stands as the field's result
                    // until a program works the field out. The group closes at once and leaves the
                    // formatting as it was, so set stays valid.
                    out += "{\\field{\\*\\fldinst " + Escape(o.name.toUpper()) + "}{\\fldrslt 1}}";
                }
                continue;
            }
            if (c.charSet != set) {
                out += CharWords(p, c.charSet);
                set = c.charSet;
            }
            QString ch;
            if (c.code >= 0x10000) ch = QString::fromUcs4(&c.code, 1);
            else ch = QChar(static_cast<char16_t>(c.code));
            out += Escape(ch);
        }
    }

    // The left and right edges of a row's cells, in twips.
    std::vector<std::pair<int, int>> CellEdges(const TWPParagraph& row) const {
        // Cells without a width get an even share of the document's text width. With paper 11906
        // and margins of 1440 three cells get (11906 - 2880) / 3 = 3008 each; if the second has a
        // width of 2000, the edges are 0-3008, 3008-5008 and 5008-8016. The count is at least 1,
        // so a row without cells does not divide by zero.
        std::vector<std::pair<int, int>> edges;
        const int count = std::max<int>(1, static_cast<int>(row.children.size()));
        const int share = (doc_.pageFormat.paperw - doc_.pageFormat.margl - doc_.pageFormat.margr) / count;
        int x = 0;
        for (const auto& cell : row.children) {
            int w = share, v = 0;
            if (cell->attrs.Get(kRtfColWidth, v) && v > 0) w = v;
            edges.push_back({x, x + w});
            x += w;
        }
        return edges;
    }

    // True for a cell that is the lower part of a vertical merge; a cell without the flags
    // attribute is not.
    static bool Continues(const TWPParagraph& cell) {
        int flags = 0;
        return cell.attrs.Get(WPAT_CELLFlags, flags) && (flags & kWPCellMergedAbove) != 0;
    }

    void WriteParagraph(QByteArray& out, const TWPParagraph& p, bool inTable, bool inCell) {
        if (p.type == WPPAR_Table) {
            // Cells merged vertically: the first gets \clvmgf, the cells
            // continuing it (same edges, in the rows below) \clvmrg.
            for (size_t r = 0; r < p.children.size(); ++r) {
                const TWPParagraph& row = *p.children[r];
                // Filled anew for each row before that row is written, because the row branch
                // below reads it to choose the merge words.
                firstOfMerge_.assign(row.children.size(), false);
                if (r + 1 < p.children.size()) {
                    const TWPParagraph& below = *p.children[r + 1];
                    const auto edges = CellEdges(row), belowEdges = CellEdges(below);
                    // A cell starts a merge when it is not a continuation itself and a cell with
                    // the same edges in the next row is one. With edges 0-3000 and 3000-6000 in
                    // both rows and the flag on the lower right cell, the upper row gets false,
                    // true.
                    for (size_t i = 0; i < row.children.size(); ++i)
                        for (size_t k = 0; k < below.children.size(); ++k)
                            if (belowEdges[k] == edges[i] && Continues(*below.children[k]) && !Continues(*row.children[i]))
                                firstOfMerge_[i] = true;
                }
                WriteParagraph(out, row, true, false);
            }
            // Cleared so that a row written later cannot pick up the flags of this table's last
            // row.
            firstOfMerge_.clear();
            // Takes the text that follows out of the table; without it a reader would carry the
            // cell's paragraph settings on.
            out += "\\pard\r\n";
            return;
        }
        if (p.type == WPPAR_Row) {
            out += "\\trowd\\trgaph100";
            int v = 0;
            // In RTF a negative row height is exact and a positive one a minimum. A fixed height
            // of 400 is written as "\trrh-400" and wins over a minimum height; EndRow turns the
            // sign back into the two attributes.
            if (p.attrs.Get(kRtfBoxHeight, v) && v > 0) out += "\\trrh-" + QByteArray::number(v);
            else if (p.attrs.Get(kRtfBoxMinHeight, v) && v > 0) out += "\\trrh" + QByteArray::number(v);
            const auto edges = CellEdges(p);
            for (size_t i = 0; i < p.children.size(); ++i) {
                // The merge word has to stand before the "\cellx" of its cell, since "\cellx"
                // closes the cell's definition.
                if (Continues(*p.children[i])) out += "\\clvmrg";
                else if (i < firstOfMerge_.size() && firstOfMerge_[i]) out += "\\clvmgf";
                // "\cellx" takes the right edge measured from the row's start, not the cell's
                // width.
                out += "\\clbrdrl\\brdrs\\clbrdrt\\brdrs\\clbrdrr\\brdrs\\clbrdrb\\brdrs\\cellx" +
                       QByteArray::number(edges[i].second);
            }
            out += "\r\n";
            for (const auto& cell : p.children) WriteParagraph(out, *cell, true, true);
            out += "\\row\r\n";
            return;
        }
        // A cell's own characters are its first paragraph and its children the following ones.
        // "\par" stands only between them, because "\cell" ends the last one; a "\par" before
        // "\cell" would add an empty paragraph in other programs.
        if (inCell) {
            out += ParWords(p) + "\\intbl ";
            WriteText(out, p);
            for (const auto& child : p.children) {
                out += "\\par ";
                out += ParWords(*child) + "\\intbl ";
                WriteText(out, *child);
            }
            out += "\\cell\r\n";
            return;
        }
        (void)inTable;
        // A paragraph that only holds children writes no line of its own. One with neither text
        // nor children is an empty line and must be written, or the blank line would be lost.
        if (!p.chars.empty() || p.children.empty()) {
            out += ParWords(p) + " ";
            WriteText(out, p);
            out += "\\par\r\n";
        }
        for (const auto& child : p.children) WriteParagraph(out, *child, false, false);
    }

    const TWPDocument& doc_;
    std::vector<bool> firstOfMerge_;  // per cell of the row being written: \clvmgf
    QStringList fonts_;
    std::vector<uint32_t> colors_;
};

// ---- reader -----------------------------------------------------------------------

class RtfReader {
public:
    // Only a view of the bytes is kept, so the caller's data must outlive the reader.
    RtfReader(TWPDocument& doc, QByteArrayView data) : doc_(doc), data_(data) {}

    // The bottom state belongs to no group and is never popped, so S() is valid even when the
    // input has too many closing braces.
    void Read() {
        states_.push_back(State{});
        target_ = &doc_.body;
        while (pos_ < data_.size()) {
            const char c = data_[pos_];
            if (c == '{') {
                ++pos_;
                if (states_.size() >= kMaxDepth) {  // deeper groups count but keep their parent's state
                    ++excess_;
                    continue;
                }
                // A group starts as a copy of its parent and is thrown away at its end; this is
                // how formatting set inside braces ends with them.
                states_.push_back(states_.back());
                // These two belong to the group that set them. Inherited, the first would drop
                // nested groups and the second would finish a field or picture at the first inner
                // brace.
                states_.back().skipDestination = false;
                states_.back().owner = false;
                states_.back().depthMarker = static_cast<int>(states_.size());
            } else if (c == '}') {
                ++pos_;
                // Braces beyond the limit are only counted. Their closing ones must use up this
                // count first, or they would pop states of groups that are still open.
                if (excess_ > 0) --excess_;
                else CloseGroup();
            } else if (c == '\\') {
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // Bare line breaks only fold the file; a line break in the text comes as "\line"
                // or "\par".
                ++pos_;
            } else {
                ++pos_;
                Text(QString(QChar(Cp1252ToQString(std::string_view(&c, 1)).at(0))));
            }
        }
        while (states_.size() > 1) CloseGroup();
        // Input may stop inside a table; the cells gathered so far then become its last row.
        if (!rowCells_.empty() || !cellParagraphs_.empty() || (S().inTable && paragraph_)) EndTableIfAny();
        // The last paragraph need not be closed by "\par"; it is kept when it was begun.
        FlushParagraph(false);
    }

private:
    static constexpr size_t kMaxDepth = 512;
    enum class Dest { Normal, Skip, FontTable, ColorTable, FieldInstruction, FieldResult, Header, Picture };
    // What a brace saves and restores. Anything that must outlive a group, such as pending breaks,
    // row definitions and open fields, is a member of the reader instead.
    struct State {
        Dest dest = Dest::Normal;
        bool skipDestination = false;
        int depthMarker = 0;
        TWPCharStyle style;
        int uc = 1;
        bool inTable = false;
        TWPAttrList par;
        // Header or footer opened in this group.
        TWPTextElement* element = nullptr;
        int fieldId = 0;
        bool owner = false;  // this group opened its destination
    };

    State& S() { return states_.back(); }

    // Runs the closing work of a group after popping it, so that objects added here take the
    // formatting of the surrounding group. The bottom state stays, which makes surplus closing
    // braces harmless.
    void CloseGroup() {
        if (states_.size() <= 1) return;
        const State closing = states_.back();
        states_.pop_back();
        // Covers tables with a group per font: at the end of "{\f1\fnil Courier New;}" entry 1
        // becomes "Courier New", without the semicolon.
        if (closing.dest == Dest::FontTable && !fontName_.isEmpty()) {
            fonts_[fontNumber_] = fontName_.trimmed().remove(QLatin1Char(';'));
            fontName_.clear();
        }
        // Nested groups inherit the destination, so dest alone does not show which brace ends a
        // field part or picture; only the group that met the word is its owner.
        if (closing.owner && closing.dest == Dest::FieldInstruction) FieldInstruction(closing.fieldId);
        if (closing.owner && closing.dest == Dest::FieldResult) FieldResultEnd(closing.fieldId);
        if (closing.owner && closing.dest == Dest::Picture) PictureEnd();
        // Groups inside a header share its element, so the header ends only when the state below
        // has another one. In "{\header {\b x}}" the inner brace changes nothing, and the outer
        // one flushes the paragraph into the header before target_ goes back to the body.
        if (closing.element && (states_.empty() || S().element != closing.element)) {
            FlushParagraph(false);
            target_ = &doc_.body;
            paragraph_ = nullptr;
            current_ = std::move(savedBody_);
        }
    }

    // Creates the paragraph only when something needs it, with the paragraph settings valid at
    // that moment.
    TWPParagraph& Current() {
        if (!paragraph_) {
            current_ = std::make_unique<TWPParagraph>();
            paragraph_ = current_.get();
            paragraph_->type = WPPAR_P;
            paragraph_->attrs = S().par;
            if (target_ == &doc_.body && !S().inTable) {
                // A pending page break or section goes to the first body paragraph after it and is
                // then used up. Inside a table it stays pending, because EndRow gives it to the
                // table as a whole.
                if (pageBreak_) paragraph_->mode |= kWPParNewPage;
                if (newSection_) paragraph_->section = newSection_;
                pageBreak_ = false;
                newSection_ = 0;
            }
        }
        return *paragraph_;
    }

    // Ends the paragraph (keeping an empty one only when marked).
    void FlushParagraph(bool keepEmpty) {
        if (!paragraph_) {
            if (!keepEmpty) return;
            Current();
        }
        // current_ owns the paragraph and paragraph_ points into it, so both have to be given up
        // together.
        std::unique_ptr<TWPParagraph> p = std::move(current_);
        paragraph_ = nullptr;
        // Text in a table waits here until "\cell" tells that the cell is complete.
        if (S().inTable && target_ == &doc_.body) {
            cellParagraphs_.push_back(std::move(p));
            return;
        }
        target_->push_back(std::move(p));
    }

    // Sends text to where the current destination wants it: only semicolons count in the colour
    // table, pictures collect hex digits, font names and field instructions collect characters,
    // and the rest becomes document text.
    void Text(const QString& text) {
        const Dest d = S().dest;
        if (d == Dest::ColorTable) {
            for (QChar ch : text)
                if (ch == u';') {
                    // A semicolon ends a colour, also the empty one at the start of the table.
                    // That one fills index 0, so "\cf" numbers can be used as indexes directly.
                    colorList_.push_back(static_cast<uint32_t>(red_ | (green_ << 8) | (blue_ << 16)));
                    red_ = green_ = blue_ = 0;
                }
            return;
        }
        if (d == Dest::Skip || d == Dest::Picture) {
            if (d == Dest::Picture) picture_ += text.toLatin1();
            return;
        }
        if (d == Dest::FontTable) {
            fontName_ += text;
            return;
        }
        if (d == Dest::FieldInstruction) {
            instruction_ += text;
            return;
        }
        // The stored result of a page number field is dropped, since the object itself stands for
        // the number.
        if (skipResult_ && d == Dest::FieldResult) return;
        if (skipChars_ > 0) {
            const int n = std::min<int>(skipChars_, static_cast<int>(text.size()));
            skipChars_ -= n;
            if (n == text.size()) return;
            Current().AppendText(text.mid(n), SetOf(S().style));
            return;
        }
        Current().AppendText(text, SetOf(S().style));
    }

    // The document's character set for the formatting; the last one is
    // kept, as runs of one formatting are read character by character.
    int SetOf(const TWPCharStyle& style) {
        if (lastSet_ < 0 || !(style == lastStyle_)) {
            lastStyle_ = style;
            lastSet_ = WPCharSetFor(doc_, style);
        }
        return lastSet_;
    }

    // An object is stored in the paragraph's list and marked in the text by a placeholder
    // character that carries its index. Objects may only be appended, or the indexes of earlier
    // placeholders would go wrong.
    void AddObject(const TWPTextObject& o) {
        TWPParagraph& p = Current();
        p.objects.push_back(o);
        TWPChar c;
        c.code = 1;
        c.charSet = SetOf(S().style);
        c.object = static_cast<int>(p.objects.size() - 1);
        p.chars.push_back(c);
    }

    // Runs when the instruction group closes, so before the result's text is read; the object
    // added here therefore stands in front of that text. Instructions of other kinds add nothing,
    // and their result stays as plain text.
    void FieldInstruction(int id) {
        const QStringList words = instruction_.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        instruction_.clear();
        if (words.isEmpty()) return;
        const QString kind = words[0].toUpper();
        if (kind == QLatin1String("MERGEFIELD") && words.size() > 1) {
            TWPTextObject o;
            o.type = WPOBJ_MergeField;
            o.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
            o.name = words[1];
            o.name.remove(QLatin1Char('"'));
            // Opening and closing object share one number. For "MERGEFIELD City" with the result
            // "Bonn" the paragraph gets the opening object, the four letters, and then a closing
            // object with the same number.
            o.pairNumber = ++pairs_;
            AddObject(o);
            // Kept under the field's id until FieldResultEnd builds the closing object from it.
            openFields_[id] = o;
        } else if (kind == QLatin1String("PAGE") || kind == QLatin1String("NUMPAGES")) {
            TWPTextObject o;
            o.type = WPOBJ_TextObject;
            o.name = kind;
            AddObject(o);
            // The "\fldrslt" that follows compares its field id with this one to know that its
            // text is to be left out.
            skipResultFor_ = id;
        }
    }

    void FieldResultEnd(int id) {
        const auto it = openFields_.find(id);
        // Only merge fields are in this list, so the end of another field's result adds no closing
        // object.
        if (it != openFields_.end()) {
            TWPTextObject close = it->second;
            close.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
            AddObject(close);
            openFields_.erase(it);
        }
        if (skipResultFor_ == id) skipResultFor_ = 0;
        skipResult_ = false;
    }

    void PictureEnd() {
        // The type is set by "\pngblip" or "\jpegblip" alone; a picture in another format ends
        // here and leaves nothing.
        if (pictureType_.isEmpty()) return;
        // Line breaks and spaces between the hex digits need no care, as fromHex skips them.
        const QByteArray bytes = QByteArray::fromHex(picture_);
        TWPTextObject o;
        o.type = WPOBJ_Image;
        o.objClass = QStringLiteral("TWPOImage");
        o.width = pictureW_;
        o.height = pictureH_;
        o.hasPayload = true;
        o.payload.className = QStringLiteral("TWPOImage");
        o.payload.pictureType = pictureType_;
        o.payload.picture = bytes;
        AddObject(o);
        picture_.clear();
        pictureType_.clear();
    }

    // Turns the collected paragraphs into a cell the way the writer takes one apart: the first
    // paragraph becomes the cell itself, the others its children. A cell without text stays an
    // empty Div, so the columns after it keep their place.
    void EndCell() {
        FlushParagraph(false);
        auto cell = std::make_unique<TWPParagraph>();
        cell->type = WPPAR_Div;
        cell->cell = TWPCellKind::Cell;
        if (!cellParagraphs_.empty()) {
            *cell = std::move(*cellParagraphs_.front());
            cell->cell = TWPCellKind::Cell;
            for (size_t i = 1; i < cellParagraphs_.size(); ++i) cell->children.push_back(std::move(cellParagraphs_[i]));
        }
        cellParagraphs_.clear();
        // rowCells_.size() is the index of this cell, as it is only added at the end. "\cellx"
        // gives right edges, so 3000 and 5000 make widths of 3000 and 2000. Cells beyond the row's
        // definition get no width.
        if (cellWidths_.size() > rowCells_.size()) {
            const int left = rowCells_.empty() ? 0 : cellWidths_[rowCells_.size() - 1];
            cell->attrs.Set(kRtfColWidth, cellWidths_[rowCells_.size()] - left);
        }
        if (cellContinues_.size() > rowCells_.size() && cellContinues_[rowCells_.size()])
            cell->attrs.Set(WPAT_CELLFlags, kWPCellMergedAbove);
        rowCells_.push_back(std::move(cell));
    }

    void EndRow() {
        if (!paragraph_ && cellParagraphs_.empty() && rowCells_.empty()) return;
        // Text after the last "\cell" still becomes a cell, so nothing of the row is lost.
        if (paragraph_ || !cellParagraphs_.empty()) EndCell();
        auto row = std::make_unique<TWPParagraph>();
        row->type = WPPAR_Row;
        if (rowHeight_ < 0) row->attrs.Set(kRtfBoxHeight, -rowHeight_);
        else if (rowHeight_ > 0) row->attrs.Set(kRtfBoxMinHeight, rowHeight_);
        for (auto& c : rowCells_) row->children.push_back(std::move(c));
        rowCells_.clear();
        // The first row creates the table and puts it into the body at once; later rows join it
        // until EndTableIfAny. The pointer stays valid while the body grows, because the body
        // holds owning pointers and not the paragraphs themselves.
        if (!table_) {
            auto t = std::make_unique<TWPParagraph>();
            t->type = WPPAR_Table;
            if (pageBreak_) t->mode |= kWPParNewPage;
            if (newSection_) t->section = newSection_;
            pageBreak_ = false;
            newSection_ = 0;
            table_ = t.get();
            doc_.body.push_back(std::move(t));
        }
        table_->children.push_back(std::move(row));
    }

    void EndTableIfAny() {
        if (!rowCells_.empty() || !cellParagraphs_.empty()) EndRow();
        table_ = nullptr;
    }

    // Creates the section at its first format word and finds it by id later. The reference points
    // into a vector, so it must not be kept once another section may be added. newSection_ hands
    // the id to the next body paragraph or table.
    TWPSection& SectionFormat() {
        if (!sectionId_) {
            TWPSection s;
            s.id = doc_.NewSectionId();
            doc_.sections.push_back(s);
            sectionId_ = s.id;
            newSection_ = s.id;
        }
        for (TWPSection& s : doc_.sections)
            if (s.id == sectionId_) return s;
        return doc_.sections.back();
    }

    // Reads one control symbol or control word behind the backslash. Symbols are a single
    // character without a number and are dealt with here; words go on to Word().
    void ControlWord() {
        ++pos_;  // the backslash
        if (pos_ >= data_.size()) return;
        const char c = data_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            switch (c) {
                case '\\': case '{': case '}': Text(QString(QLatin1Char(c))); break;
                case '~': Text(QString(QChar(0xA0))); break;
                case '-': break;
                case '_': Text(QString(QChar(0x2011))); break;
                // Marks the group as one that may be ignored; Word() decides when it sees the word
                // that follows.
                case '*': S().skipDestination = true; break;
                case '\'': {
                    // Near the end of the data fewer than two digits may be left; min keeps the
                    // slice inside the view.
                    const QByteArray hex = QByteArray(data_.sliced(pos_, std::min<qsizetype>(2, data_.size() - pos_)).data(), std::min<qsizetype>(2, data_.size() - pos_));
                    pos_ += hex.size();
                    bool ok = false;
                    const int b = hex.toInt(&ok, 16);
                    if (ok) {
                        const char byte = static_cast<char>(b);
                        if (S().dest == Dest::Picture) break;
                        if (skipChars_ > 0) {
                            --skipChars_;
                            break;
                        }
                        Text(Cp1252ToQString(std::string_view(&byte, 1)));
                    }
                    break;
                }
                // A backslash at the end of a line means the same as "\par".
                case '\r': case '\n': Word("par", false, 0); break;
                default: break;
            }
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < data_.size() && std::isalpha(static_cast<unsigned char>(data_[pos_])) && pos_ - start < 32) ++pos_;
        // Letters and digits are limited in number, so damaged input cannot make a word of any
        // length. Eleven characters are enough for -2147483648; a number that does not fit an int
        // counts as missing, with value 0.
        const QByteArray word(data_.sliced(start, pos_ - start).data(), pos_ - start);
        bool hasParam = false;
        int param = 0;
        const qsizetype numberStart = pos_;
        if (pos_ < data_.size() && (data_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(data_[pos_])))) {
            ++pos_;
            while (pos_ < data_.size() && std::isdigit(static_cast<unsigned char>(data_[pos_])) && pos_ - numberStart < 11) ++pos_;
            param = QByteArray(data_.sliced(numberStart, pos_ - numberStart).data(), pos_ - numberStart).toInt(&hasParam);
        }
        // One space belongs to the control word as its end; further spaces are text.
        if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
        if (word == "bin") {
            // Raw bytes may contain braces and backslashes, so they are jumped over unread. The
            // position may pass the end of the data, which the reading loops take as the end.
            pos_ += std::max(0, param);
            return;
        }
        Word(word, hasParam, param);
    }

    // The order of the tests matters. Known destinations come first, so that "{\*\fldinst" is read
    // in spite of its star; then the words that only count inside pictures, font and colour
    // tables; and formatting last, when the group is not skipped.
    void Word(const QByteArray& w, bool hasParam, int n) {
        State& s = S();
        // Destinations.
        static const char* const skipped[] = {"info", "stylesheet", "listtable", "listoverridetable", "rsidtbl",
                                              "generator", "xmlnstbl", "themedata", "colorschememapping",
                                              "latentstyles", "datastore", "pgdsctbl", "revtbl", "footnote",
                                              "object", "nonshppict", "bkmkstart", "bkmkend", "annotation"};
        for (const char* k : skipped)
            if (w == k) {
                s.dest = Dest::Skip;
                return;
            }
        if (w == "fonttbl") { s.dest = Dest::FontTable; return; }
        if (w == "colortbl") {
            s.dest = Dest::ColorTable;
            return;
        }
        if (w == "fldinst") {
            s.dest = Dest::FieldInstruction;
            s.owner = true;
            // Results of the field need the same id: "\field" numbers from 1 on, and the groups
            // inside inherit it, so 0 means that there is no field.
            s.fieldId = fieldId_;
            instruction_.clear();
            return;
        }
        if (w == "field") {
            s.fieldId = ++fieldId_;
            return;
        }
        if (w == "fldrslt") {
            s.dest = Dest::FieldResult;
            s.owner = true;
            skipResult_ = skipResultFor_ == s.fieldId && s.fieldId != 0;
            return;
        }
        if (w == "pict") {
            s.dest = Dest::Picture;
            s.owner = true;
            picture_.clear();
            pictureType_.clear();
            pictureW_ = pictureH_ = 0;
            return;
        }
        // Picture words end here, so nothing inside a picture can change the formatting of the
        // text. The goal sizes are in twips.
        if (s.dest == Dest::Picture) {
            if (w == "pngblip") pictureType_ = "PNG";
            else if (w == "jpegblip") pictureType_ = "JPG";
            else if (w == "picwgoal") pictureW_ = n;
            else if (w == "pichgoal") pictureH_ = n;
            return;
        }
        const bool header = w == "header" || w == "headerf" || w == "headerl" || w == "headerr";
        const bool footer = w == "footer" || w == "footerf" || w == "footerl" || w == "footerr";
        if (header || footer) {
            TWPRange range = TWPRange::OnAllPages;
            if (w.endsWith('f')) range = TWPRange::OnFirstPage;
            else if (w.endsWith('l')) range = TWPRange::OnEvenPages;
            else if (w.endsWith('r')) range = TWPRange::OnOddPages;
            TWPTextElement* e = doc_.AddElement(header ? TWPElementKind::Header : TWPElementKind::Footer, range);
            e->section = sectionId_;
            savedBody_ = std::move(current_);
            paragraph_ = nullptr;
            s.element = e;
            s.inTable = false;
            target_ = &e->paragraphs;
            return;
        }
        // A starred word that none of the tests above knew opens something optional, and the whole
        // group is dropped.
        if (s.skipDestination && s.dest == Dest::Normal) {
            s.dest = Dest::Skip;
            return;
        }
        if (s.dest == Dest::FontTable) {
            if (w == "f") {
                // Covers tables without a group per font: the next "\f" is then the only sign that
                // the previous name is complete.
                if (!fontName_.isEmpty()) fonts_[fontNumber_] = fontName_.trimmed().remove(QLatin1Char(';'));
                fontName_.clear();
                fontNumber_ = n;
            }
            return;
        }
        if (s.dest == Dest::ColorTable) {
            if (w == "red") red_ = n;
            else if (w == "green") green_ = n;
            else if (w == "blue") blue_ = n;
            return;
        }
        if (s.dest == Dest::Skip) return;

        // Character formatting.
        if (w == "plain") {
            s.style = TWPCharStyle{};
            // count() is asked first because operator[] would add an empty font name to the map.
            if (fonts_.count(defaultFont_)) s.style.font = fonts_[defaultFont_];
        } else if (w == "f") {
            if (fonts_.count(n)) s.style.font = fonts_[n];
        } else if (w == "deff") {
            defaultFont_ = n;
        } else if (w == "fs") {
            // Half points: 21 gives 10.5 points. Zero and negative sizes leave the size as it was.
            if (n > 0) s.style.points = n / 2.0;
        } else if (w == "b") {
            // "\b" and "\b1" switch on, "\b0" switches off; a missing number must not be taken for
            // 0. The other on-off words follow the same rule.
            s.style.bold = !hasParam || n != 0;
        } else if (w == "i") {
            s.style.italic = !hasParam || n != 0;
        } else if (w == "ul") {
            s.style.underline = !hasParam || n != 0;
        } else if (w == "ulnone") {
            s.style.underline = false;
        } else if (w == "strike") {
            s.style.strikeOut = !hasParam || n != 0;
        } else if (w == "cf") {
            // Number 0 is the automatic colour. It and numbers outside the table take the colour
            // away instead of setting one.
            if (n > 0 && static_cast<size_t>(n) < colorList_.size()) {
                s.style.hasColor = true;
                s.style.color = colorList_[static_cast<size_t>(n)];
            } else {
                s.style.hasColor = false;
            }
        } else if (w == "uc") {
            s.uc = std::max(0, n);
        } else if (w == "u") {
            // Undoes the signed form: -1279 + 65536 = 64257, which is U+FB01.
            char16_t u = static_cast<char16_t>(n < 0 ? n + 65536 : n);
            Text(QString(QChar(u)));
            // Set only after the character was added; set earlier, Text() would swallow the
            // character itself instead of its fallback.
            skipChars_ = s.uc;
        }
        // Special characters.
        else if (w == "tab") Text(QStringLiteral("\t"));
        else if (w == "line") Text(QStringLiteral("\n"));
        else if (w == "emdash") Text(QString(QChar(0x2014)));
        else if (w == "endash") Text(QString(QChar(0x2013)));
        else if (w == "bullet") Text(QString(QChar(0x2022)));
        else if (w == "lquote") Text(QString(QChar(0x2018)));
        else if (w == "rquote") Text(QString(QChar(0x2019)));
        else if (w == "ldblquote") Text(QString(QChar(0x201C)));
        else if (w == "rdblquote") Text(QString(QChar(0x201D)));
        // Paragraphs.
        else if (w == "par") {
            // The first paragraph outside closes the table before it is added. Otherwise a later
            // row would still join the old table and end up in front of this paragraph.
            if (!s.inTable && table_ && target_ == &doc_.body) EndTableIfAny();
            // "\par" keeps an empty paragraph, because that is a blank line; the other words that
            // end a paragraph do not make one.
            FlushParagraph(true);
        } else if (w == "pard") {
            s.par = TWPAttrList{};
            // Every paragraph in a cell has to say "\intbl" again after "\pard".
            s.inTable = false;
            if (paragraph_ && paragraph_->chars.empty()) paragraph_->attrs = s.par;
        } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
            SetPar(kRtfAlignment, w == "ql" ? 0 : w == "qc" ? 1 : w == "qr" ? 2 : 3);
        } else if (w == "li") SetPar(WPAT_IndentLeft, n);
        else if (w == "ri") SetPar(kRtfIndentRight, n);
        else if (w == "fi") SetPar(kRtfIndentFirst, n);
        else if (w == "sb") SetPar(kRtfSpaceBefore, n);
        else if (w == "sa") SetPar(kRtfSpaceAfter, n);
        else if (w == "keep") SetPar(kRtfParKeep, 1);
        else if (w == "keepn") SetPar(kRtfParKeepN, 1);
        else if (w == "page") {
            FlushParagraph(false);
            // Only remembered here; Current() or EndRow() puts the flag on whatever comes next.
            pageBreak_ = true;
        }
        // Tables.
        else if (w == "trowd") {
            // Each row brings its own definition; what the row before left behind would give wrong
            // widths, merges and heights.
            cellWidths_.clear();
            cellContinues_.clear();
            pendingContinues_ = false;
            rowHeight_ = 0;
        } else if (w == "cellx") {
            cellWidths_.push_back(n);
            // One entry for each "\cellx", so that both lists have the same index as the cells.
            // The pending mark is used up with the cell it stood in front of.
            cellContinues_.push_back(pendingContinues_);
            pendingContinues_ = false;
        } else if (w == "clvmrg") {
            pendingContinues_ = true;  // the next cell continues the one above
        } else if (w == "trrh") {
            rowHeight_ = n;
        } else if (w == "intbl") {
            // Text begun outside the table is finished as a body paragraph first; after the flag
            // is set it would be collected as part of the cell.
            if (!s.inTable && paragraph_ && !paragraph_->chars.empty()) FlushParagraph(false);
            s.inTable = true;
            if (paragraph_ && paragraph_->chars.empty()) {
                // An empty paragraph begun before is thrown away; the next text creates one with
                // the state of the table.
                current_.reset();
                paragraph_ = nullptr;
            }
        } else if (w == "cell") {
            // Must be set before EndCell, whose flush puts the paragraph into the cell only while
            // the state is in a table, and into the body otherwise.
            s.inTable = true;
            EndCell();
        } else if (w == "row") {
            EndRow();
            s.inTable = false;
        }
        // Page format and sections.
        else if (w == "paperw") doc_.pageFormat.paperw = n;
        else if (w == "paperh") doc_.pageFormat.paperh = n;
        else if (w == "margl") doc_.pageFormat.margl = n;
        else if (w == "margr") doc_.pageFormat.margr = n;
        else if (w == "margt") doc_.pageFormat.margt = n;
        else if (w == "margb") doc_.pageFormat.margb = n;
        else if (w == "headery") doc_.pageFormat.marg_header = n;
        else if (w == "footery") doc_.pageFormat.marg_footer = n;
        else if (w == "landscape") doc_.pageFormat.landscape = true;
        else if (w == "sect") {
            EndTableIfAny();
            FlushParagraph(false);
            // The next format word then creates a new section instead of changing the finished
            // one.
            sectionId_ = 0;
            sectionStarted_ = true;
        } else if (w == "sectd") {
            if (sectionStarted_) SectionFormat();
        } else if (w == "pgwsxn" || w == "pghsxn" || w == "lndscpsxn") {
            if (!sectionStarted_) return;
            TWPSection& sec = SectionFormat();
            sec.format.hasPaper = true;
            if (sec.format.paperw == TWPPageFormat{}.paperw && !sec.format.landscape) {
                sec.format.paperw = doc_.pageFormat.paperw;
                sec.format.paperh = doc_.pageFormat.paperh;
            }
            if (w == "pgwsxn") sec.format.paperw = n;
            else if (w == "pghsxn") sec.format.paperh = n;
            else sec.format.landscape = true;
        } else if (w == "marglsxn" || w == "margrsxn" || w == "margtsxn" || w == "margbsxn") {
            if (!sectionStarted_) return;
            TWPSection& sec = SectionFormat();
            // The margins of a section override the document's as one group, so the first margin
            // word fills in all of them from the document. With only "\marglsxn" given, the other
            // three stay as they are there.
            if (!sec.format.hasMargins) {
                sec.format = TWPPageFormat{sec.format};
                sec.format.margl = doc_.pageFormat.margl;
                sec.format.margr = doc_.pageFormat.margr;
                sec.format.margt = doc_.pageFormat.margt;
                sec.format.margb = doc_.pageFormat.margb;
                sec.format.marg_header = doc_.pageFormat.marg_header;
                sec.format.marg_footer = doc_.pageFormat.marg_footer;
                sec.format.hasMargins = true;
            }
            if (w == "marglsxn") sec.format.margl = n;
            else if (w == "margrsxn") sec.format.margr = n;
            else if (w == "margtsxn") sec.format.margt = n;
            else sec.format.margb = n;
        }
    }

    // Stores the setting for the paragraphs to come. The paragraph already begun takes it only
    // while it has no text.
    void SetPar(int number, int value) {
        S().par.Set(number, value);
        if (paragraph_ && paragraph_->chars.empty()) paragraph_->attrs.Set(number, value);
    }

    TWPDocument& doc_;
    QByteArrayView data_;
    qsizetype pos_ = 0;
    int excess_ = 0;
    std::vector<State> states_;
    std::vector<std::unique_ptr<TWPParagraph>>* target_ = nullptr;
    std::unique_ptr<TWPParagraph> current_, savedBody_;
    // Points to the paragraph in current_ while one is open, null otherwise; it owns nothing.
    TWPParagraph* paragraph_ = nullptr;
    std::map<int, QString> fonts_;
    int fontNumber_ = 0, defaultFont_ = 0;
    QString fontName_;
    int red_ = 0, green_ = 0, blue_ = 0;
    std::vector<uint32_t> colorList_;
    int skipChars_ = 0;
    QString instruction_;
    int fieldId_ = 0, pairs_ = 0, skipResultFor_ = 0;
    bool skipResult_ = false;
    // Merge fields whose result is still being read, by field id.
    std::map<int, TWPTextObject> openFields_;
    QByteArray picture_, pictureType_;
    int pictureW_ = 0, pictureH_ = 0;
    std::vector<std::unique_ptr<TWPParagraph>> cellParagraphs_, rowCells_;
    std::vector<int> cellWidths_;
    std::vector<bool> cellContinues_;  // \clvmrg per cell of the row
    bool pendingContinues_ = false;
    int rowHeight_ = 0;
    // The table in doc_.body that further rows join; null when the next row has to start a new
    // one.
    TWPParagraph* table_ = nullptr;
    bool pageBreak_ = false;
    int newSection_ = 0, sectionId_ = 0;
    bool sectionStarted_ = false;
    TWPCharStyle lastStyle_;
    int lastSet_ = -1;
};

}  // namespace

QByteArray WPWriteRtf(const TWPDocument& doc) { return RtfWriter(doc).Write(); }

// Needs only the first bytes of a file. White space before the brace is allowed; empty input or
// white space alone gives false.
bool WPDetectRtf(QByteArrayView head) {
    qsizetype i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\r' || head[i] == '\n' || head[i] == '\t')) ++i;
    return head.sliced(i).startsWith("{\\rtf");
}

void WPReadRtf(TWPDocument& doc, QByteArrayView data) {
    // The colour table is read first: "\cf" needs it, whatever the order.
    RtfReader reader(doc, data);
    // One pass adds paragraphs behind those already in doc.body. A font or colour number finds
    // only what was read up to that point.
    reader.Read();
}

}  // namespace kx
