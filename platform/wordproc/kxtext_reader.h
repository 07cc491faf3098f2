#pragma once
// Reads the native text format into a document. Items may come in any order
// and with any version; what is damaged is repaired or dropped and noted in
// the document's messages, never read past the end of the data.
//
// Design notes
//  1. Identifiers of the file (sections, numbering styles, paragraph-style
//     numbers, character-set numbers) are translated through maps to the
//     document's own; an unknown reference is ignored.
//  2. Paragraphs form a stack of open tags; a closing tag closes the nearest
//     open paragraph of its type. Table structure is repaired: a cell
//     without a row gets one (and a table when there is no paragraph),
//     a cell inside an unclosed cell closes it, a stray cell end is dropped;
//     each repair is logged as "KXTEXT READER: <TR> missing",
//     "KXTEXT READER: </TD> missing" or "KXTEXT READER: <TD> missing".
//  3. "<newsection/>" starts a new section for the text that follows; a
//     page format after it belongs to that section only.
//  4. Limits: paragraph nesting (kMaxDepth), character-set numbers
//     (kMaxCharSetNumber), binary data (maxBinary); embedded raw data must
//     lie inside the file; payload classes come from an allow-list.
#include <QByteArrayView>
#include <QStringList>
#include <map>

#include "platform/wordproc/kxtext_lexer.h"
#include "platform/wordproc/open_pairs.h"
#include "platform/wordproc/wp_document.h"

namespace kx {

struct TKxTextReadOptions {
    bool ignorePageBreaks = false;
    bool ignoreFields = false;          // merge fields are dropped
    bool skipImages = false;
    bool skipDocumentProperties = false;  // variables are not read
    bool bodyOnly = false;              // headers and footers are skipped
    bool keepExistingStyles = false;
    // The object classes whose embedded data the document takes.
    QStringList knownObjectClasses = {QStringLiteral("TWPOImage")};
    qsizetype maxBinary = 64 * 1024 * 1024;
};

class TKxTextReader {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxCharSetNumber = 1000000;

    explicit TKxTextReader(TWPDocument& doc, TKxTextReadOptions options = {});
    // Reads data into the document (adding to what it holds).
    void Read(QByteArrayView data);

private:
    void Log(const QString& message) { doc_.messages << message; }
    void HandleTag(TKxLexer& lex, const TKxTag& tag);
    void HandleText(const QString& text);
    TWPAttrList ListOf(const TKxTag& tag, bool cp1252);
    void FlushNumberStyles();
    int MapNumberStyle(int fileId) const;
    void ApplyNumberStyleRef(const TKxTag& tag, TWPAttrList& attrs);
    std::vector<std::unique_ptr<TWPParagraph>>& Siblings();
    TWPParagraph* NewParagraph(int type, std::vector<std::unique_ptr<TWPParagraph>>& into);
    TWPParagraph* OpenParagraph(const TKxTag& tag, int type, TWPCellKind cell);
    TWPParagraph* OpenCell(TWPCellKind cell);
    void CloseParagraph(int type, TWPCellKind cell);
    TWPParagraph* TextTarget();
    void AddObject(TWPTextObject object, char32_t anchor);
    void ReadObjectTag(TKxLexer& lex, const TKxTag& tag);

    TWPDocument& doc_;
    TKxTextReadOptions options_;
    std::vector<std::unique_ptr<TWPParagraph>>* text_ = nullptr;  // body or an element
    std::vector<TWPParagraph*> stack_;
    bool inBody_ = true;
    int currentSet_ = 0;
    bool pendingHyphen_ = false;
    std::map<int, int> charSets_;      // file number -> document index
    std::map<int, int> styleNumbers_;  // file number -> document index
    std::map<int, int> numberIds_;     // file identifier -> document identifier
    std::map<int, int> sections_;      // file identifier -> document identifier
    int newSection_ = 0;               // opened by <newsection/>
    int pendingSection_ = 0;           // for the next body paragraph
    bool pendingPageBreak_ = false;
    struct OpenPair {
        int tag;
        bool dropped;
        TWPTextObject opener;
    };
    TOpenPairs<OpenPair> openPairs_;
    std::vector<OpenPair> mergeFields_;
    int nextPairNumber_ = 1;
    // Numbering styles of the file in outline groups, resolved at their end.
    bool inNumberStyles_ = false;
    int groupMaxBefore_ = 0;
    std::vector<TWPNumberStyle> groupsBefore_;
    std::vector<std::pair<int, int>> pendingGroupStyles_;  // file id, document style id
};

}  // namespace kx
