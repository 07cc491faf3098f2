#pragma once
// Writes a document in the native text format, in this order:
//   1. "<!KxText_Format V=800/>" CRLF
//   2. "<GlobalPageFormat wpcss=\"...\"/>" (every key)
//   3. "<StandardFont wpcss=\"...\"/>" (default font; Arial 11 pt filled in)
//   4. per section: CRLF "<SectionPageFormat id=.. wpcss=\"...\"/>" (the
//      groups the section overrides; left out with the option nosectiondata)
//   5. when there are variables: CRLF "<variables>", one per line, "</variables>"
//   6. CRLF "<numberstyles>", one line per numbering style, "</numberstyles>"
//   7. CRLF "<stylesheet>", one line per paragraph style, "</stylesheet>"
//   8. the text elements other than the body, headers before footers
//   9. the body paragraphs
//  10. "<END Tag=n/>" for every pair still open
// Page formats and the default font are written without references; the
// attribute lists of paragraphs, styles and objects as UTF-8, character
// sets as Windows-1252, both escaped for attribute values.
#include <QByteArray>

#include "platform/wordproc/open_pairs.h"
#include "platform/wordproc/wp_document.h"

namespace kx {

struct TKxTextWriteOptions {
    bool abbreviated = false;       // short attribute names, "wsty"
    bool noSectionData = false;     // no section page formats
    bool ignorePageBreaks = false;  // paragraph flag 0x40 not written
};

class TKxTextWriter {
public:
    explicit TKxTextWriter(const TWPDocument& doc, TKxTextWriteOptions options = {});
    QByteArray Write();

private:
    void Crlf() { out_ += "\r\n"; }
    QByteArray ListAttr() const { return options_.abbreviated ? "wsty" : "wpsty"; }
    QByteArray FullList(const TWPAttrList& list) const;
    void WriteVariables();
    void WriteNumberStyles();
    void WriteStyleSheet();
    void WriteStyle(int index);
    void WriteElements();
    void WriteParagraphs(const std::vector<std::unique_ptr<TWPParagraph>>& list);
    void WriteParagraph(const TWPParagraph& p);
    int CharSetNumber(int set);  // writes the definition when new
    void WriteObject(const TWPTextObject& o, char32_t anchor);
    void CloseOpenPairs(size_t keep);
    bool UsesNsty(const TWPAttrList& attrs) const;
    TWPAttrList WithOutlineNumberStyle(const TWPAttrList& attrs) const;

    const TWPDocument& doc_;
    TKxTextWriteOptions options_;
    QByteArray out_;
    std::vector<int> setNumbers_;    // per document set: number in the file, 0 = not yet
    int nextSetNumber_ = 1;
    std::vector<int> styleNumbers_;  // per paragraph style
    int nextStyleNumber_ = 1;
    TOpenPairs<int> openPairs_;
    int firstOutlineId_ = 0;         // first numbering style of an outline group
};

// The comma text of a string list: items containing blanks, commas or
// double quotes are quoted with the quote doubled.
QString WPCommaText(const QStringList& items);
QStringList WPFromCommaText(QStringView text);
// The attribute list of a text object.
QString WPWriteObjectList(const TWPTextObject& o, const TWPTables& tables, bool abbreviated);
TWPTextObject WPReadObjectList(QStringView text, TWPTables& tables, bool shortFirst);
// A page format as "key:value;" pairs: every group when all, else the
// groups the format overrides.
QString WPWritePageFormat(const TWPPageFormat& f, bool all);
void WPReadPageFormat(QStringView text, TWPPageFormat& f);

}  // namespace kx
