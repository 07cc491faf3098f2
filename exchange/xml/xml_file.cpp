/*
 * Turns the bytes of an XML file into a checked pugixml tree, reads typed values out of its
 * elements, and builds the text of an XML file to be written. LoadXmlFile leads the reading: it
 * bounds the size, has DecodeXmlBytes convert the bytes to verified UTF-8, parses them and refuses
 * a document type. Both functions return no value on success and a German message for the user on
 * refusal. The value readers report differently: integers, flags and decimals throw
 * std::invalid_argument, Base64 gives no value, and a date gives 0. TXmlTextWriter collects its
 * text in out_ and its depth in level_, so Open and Close calls must come in matching pairs.
 */
#include "exchange/xml/xml_file.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "exchange/xml/xml.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// Takes only the ASCII digits and refuses an empty text. Signs and blanks are refused too, which
// toInt alone would let through, so "+7" is not a month.
bool XmlAllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The characters XML 1.0 allows in a document. Other control characters, the surrogate range,
// U+FFFE and U+FFFF may not appear even as a character reference, so Escaped has to drop them.
bool XmlCarries(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The line (from 1) of a byte offset.
int LineOf(const QByteArray& bytes, qsizetype offset) {
    return static_cast<int>(bytes.left(offset).count('\n')) + 1;
}

// The offset of the first byte that is not valid UTF-8, or -1.
qsizetype FirstInvalidUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte tells how many bytes follow (more), gives the first bits of the character
        // (cp) and sets the smallest value that needs this length (min). The Latin-1 byte 0xFC for
        // "ü" fits none of the three patterns and is reported at once.
        int more = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) more = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) more = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) more = 3, cp = c & 0x07, min = 0x10000;
        else return i;
        // i + more is the index of the sequence's last byte. A file ending in a lone 0xC3 has i =
        // n - 1 and more = 1, so it is reported here and the loop below never reads past the end.
        if (i + more >= n) return i;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // A sequence can have the right shape and still be invalid. 0xC0 0x80 gives cp 0, below
        // min 0x80, an overlong form; surrogates and values above U+10FFFF are refused as well.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += more + 1;
    }
    return -1;
}

}  // namespace

namespace {

// The bytes of a file in UTF-16 or UTF-32 (after its byte-order mark, if
// any) as UTF-8. A unit that is no character (a lone half of a surrogate
// pair, a number beyond U+10FFFF, bytes left over at the end) stops the
// decoding: its line (from 1) goes to badLine.
QByteArray WideToUtf8(const QByteArray& bytes, int unitBytes, bool bigEndian, int& badLine) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    // Puts one unit together with the highest byte first. Little-endian "<" in 16 bits is 3C 00:
    // the byte at offset 1 is taken first, then the one at offset 0, giving 0x3C. The caller must
    // make sure that unitBytes bytes are there.
    auto unit = [&](qsizetype at) -> char32_t {
        char32_t v = 0;
        for (int k = 0; k < unitBytes; ++k) {
            const char32_t b = p[at + (bigEndian ? k : unitBytes - 1 - k)];
            v = (v << 8) | b;
        }
        return v;
    };
    QByteArray out;
    out.reserve(n / unitBytes + 16);
    int line = 1;
    // Lines count from 1, so 0 is free to mean success. The caller has to go by badLine, because
    // an empty result also comes from empty input.
    badLine = 0;
    qsizetype i = 0;
    for (; i + unitBytes <= n; i += unitBytes) {
        char32_t c = unit(i);
        if (unitBytes == 2 && c >= 0xD800 && c <= 0xDBFF) {
            // A high half at the very end gets 0 as its partner, which is outside the low range
            // and so is refused like any other broken pair.
            const char32_t low = i + 2 * unitBytes <= n ? unit(i + unitBytes) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                badLine = line;
                return {};
            }
            // Joins the two halves. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
            // extra step of i skips the low half, which would otherwise be refused as a lone one
            // in the next round.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += unitBytes;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            badLine = line;
            return {};
        }
        if (c == '\n') ++line;
        // Writes the character in the shortest UTF-8 form for its size, from one byte to four.
        // Surrogates and too large values are already gone, so the result needs no second check by
        // FirstInvalidUtf8.
        if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xC0 | (c >> 6))).append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(static_cast<char>(0xE0 | (c >> 12)))
                .append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)))
                .append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (c >> 18)))
                .append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)))
                .append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)))
                .append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // The loop stops at the last whole unit. Five bytes of UTF-16 leave i at 4, and the odd byte
    // makes the file invalid.
    if (i != n) {
        badLine = line;
        return {};
    }
    return out;
}

// The encoding an 8-bit file declares in "<?xml ... encoding="..."?>"; UTF-8
// without a declaration.
QString DeclaredEncoding(const QByteArray& bytes) {
    QString declared = QStringLiteral("UTF-8");
    if (!bytes.startsWith("<?xml")) return declared;
    const qsizetype end = bytes.indexOf("?>");
    // The end of the declaration is looked for only within the first 1024 bytes. Without one there
    // the declaration counts as empty, no "encoding" is found, and UTF-8 stands.
    const QByteArray declaration = end > 0 && end < 1024 ? bytes.left(end) : QByteArray();
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0) return declared;
    // Steps over the 8 letters of "encoding", then over blanks, tabs and "=". For
    // encoding="ISO-8859-1" i lands on the opening quote, and the name runs to the next quote of
    // the same kind. Without a closing quote UTF-8 stays.
    qsizetype i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t')) ++i;
    if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
        const char quote = declaration[i];
        const qsizetype close = declaration.indexOf(quote, i + 1);
        if (close > i) declared = QString::fromLatin1(declaration.mid(i + 1, close - i - 1));
    }
    return declared;
}

// Begins with a blank because it is appended to a finished sentence of a message.
const QString& NotReadSentence() {
    static const QString text =
        QStringLiteral(" Sie wird nicht eingelesen, damit keine Namen verfälscht werden.");
    return text;
}

}  // namespace

// Tries the 16- and 32-bit patterns, then the UTF-8 mark, then the declared name. utf8 is filled
// only when no message is returned, and a message always names the reason for the refusal.
std::optional<QString> DecodeXmlBytes(const QByteArray& bytes, QByteArray& utf8, pugi::xml_encoding& encoding) {
    // The parser always gets UTF-8 checked here: it takes 8-bit bytes as
    // UTF-8 without looking, whatever a file declares.
    encoding = pugi::encoding_utf8;

    // 1. A byte-order mark, or the pattern of "<" in 16 or 32 bits, decides
    //    the encoding the file is read in; its declaration does not.
    struct Wide {
        const char* head;
        int headBytes;   // bytes of the mark skipped (0: no mark, a "<")
        int unitBytes;
        bool bigEndian;
        const char* name;
    };
    // The order matters, since the first match wins. FF FE also begins the UTF-32 mark FF FE 00
    // 00, and "<" plus one zero byte also begins its 32-bit form, so the longer patterns must
    // stand before the shorter ones.
    static const Wide kWide[] = {
        {"\xFF\xFE\0\0", 4, 4, false, "UTF-32"}, {"\0\0\xFE\xFF", 4, 4, true, "UTF-32"},
        {"\xFF\xFE", 2, 2, false, "UTF-16"},       {"\xFE\xFF", 2, 2, true, "UTF-16"},
        {"<\0\0\0", 0, 4, false, "UTF-32"},       {"\0\0\0<", 0, 4, true, "UTF-32"},
        {"<\0", 0, 2, false, "UTF-16"},             {"\0<", 0, 2, true, "UTF-16"},
    };
    for (const Wide& w : kWide) {
        // A row without a mark is compared over one unit. The length is passed explicitly because
        // the patterns hold zero bytes, at which a plain C string would end.
        const int headLength = w.headBytes > 0 ? w.headBytes : w.unitBytes;
        if (!bytes.startsWith(QByteArray(w.head, headLength))) continue;
        int badLine = 0;
        // Only a mark is cut off. For the rows that match "<" headBytes is 0, so the "<" stays in
        // the text as the start of the document.
        utf8 = WideToUtf8(bytes.mid(w.headBytes), w.unitBytes, w.bigEndian, badLine);
        if (badLine > 0) {
            utf8.clear();
            return QStringLiteral("Die Datei ist in %1 geschrieben, enthält aber in Zeile %2 Bytes, die kein gültiges "
                                  "%1 sind (ein halbes Zeichen oder ein Zeichen außerhalb von Unicode).")
                       .arg(QLatin1String(w.name))
                       .arg(badLine) +
                   NotReadSentence();
        }
        return std::nullopt;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray rest = bytes.mid(3);
        if (const qsizetype bad = FirstInvalidUtf8(rest); bad >= 0)
            return QStringLiteral("Die Datei ist als UTF-8 gekennzeichnet, enthält aber in Zeile %1 Bytes, die kein "
                                  "gültiges UTF-8 sind.")
                       .arg(LineOf(rest, bad)) +
                   NotReadSentence();
        utf8 = rest;
        return std::nullopt;
    }

    // 2. Eight bits a character: the declaration names the character set.
    const QString declared = DeclaredEncoding(bytes);
    // Compared without regard to case or outer blanks, while the messages quote the name as it was
    // written, cut to 40 characters.
    const QString name = declared.trimmed().toUpper();
    if (name == QLatin1String("ISO-8859-1") || name == QLatin1String("LATIN1") || name == QLatin1String("LATIN-1") ||
        name == QLatin1String("ISO8859-1")) {
        // Each byte is a character in Latin-1, so there is nothing to refuse. The text still
        // declares ISO-8859-1 afterwards; this does no harm because the parser is told UTF-8
        // outright and does not convert a second time.
        utf8 = QString::fromLatin1(bytes).toUtf8();
        return std::nullopt;
    }
    if (name == QLatin1String("WINDOWS-1252") || name == QLatin1String("CP1252")) {
        // The five bytes Windows-1252 leaves without a character.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
                return QStringLiteral("Die Datei ist als \"%1\" erklärt, enthält aber in Zeile %2 ein Byte, das in "
                                      "diesem Zeichensatz kein Zeichen ist.")
                           .arg(declared.left(40))
                           .arg(LineOf(bytes, i)) +
                       NotReadSentence();
        }
        utf8 = Cp1252ToQString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))).toUtf8();
        return std::nullopt;
    }
    if (name == QLatin1String("ISO-8859-15") || name == QLatin1String("LATIN-9")) {
        QString text = QString::fromLatin1(bytes);
        // The eight places where Latin-9 differs from Latin-1.
        static const std::pair<char16_t, char16_t> kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161},
                                                                {0xB4, 0x17D},  {0xB8, 0x17E}, {0xBC, 0x152},
                                                                {0xBD, 0x153},  {0xBE, 0x178}};
        // The inner loop goes on after a replacement. That is harmless as long as no target value
        // is also a source value in the table; keep it so when changing entries.
        for (QChar& c : text)
            for (const auto& [from, to] : kLatin9)
                if (c.unicode() == from) c = QChar(to);
        utf8 = text.toUtf8();
        return std::nullopt;
    }
    const bool utf8Declared = name == QLatin1String("UTF-8") || name == QLatin1String("UTF8");
    // A declared UTF-16 or UTF-32 whose "<?xml" is written in 8 bits is
    // not what it declares: it is read as UTF-8, as the parser would, and
    // every byte must be valid there.
    const bool wideDeclared = name.startsWith(QLatin1String("UTF-16")) || name.startsWith(QLatin1String("UTF-32")) ||
                              name.startsWith(QLatin1String("UCS-2")) || name.startsWith(QLatin1String("UCS-4")) ||
                              name == QLatin1String("UNICODE");
    if (!utf8Declared && !wideDeclared)
        return QStringLiteral("Die Datei ist im Zeichensatz \"%1\" geschrieben; eingelesen werden UTF-8, UTF-16, "
                              "UTF-32, ISO-8859-1, ISO-8859-15 und Windows-1252.")
            .arg(declared.left(40));
    if (const qsizetype bad = FirstInvalidUtf8(bytes); bad >= 0) {
        if (utf8Declared)
            return QStringLiteral("Die Datei ist als UTF-8 erklärt, enthält aber in Zeile %1 Bytes, die kein gültiges "
                                  "UTF-8 sind (etwa Umlaute in einem anderen Zeichensatz).")
                       .arg(LineOf(bytes, bad)) +
                   NotReadSentence();
        return QStringLiteral("Die Datei ist als \"%1\" erklärt, aber mit 8 Bit je Zeichen geschrieben und wird "
                              "darum als UTF-8 gelesen; in Zeile %2 enthält sie Bytes, die kein gültiges UTF-8 sind "
                              "(etwa Umlaute in einem anderen Zeichensatz).")
                   .arg(declared.left(40))
                   .arg(LineOf(bytes, bad)) +
               NotReadSentence();
    }
    utf8 = bytes;
    return std::nullopt;
}

// doc may be used only when no message comes back: on a document type it has already been filled
// by the time the file is refused.
std::optional<QString> LoadXmlFile(const QString& fileName, pugi::xml_document& doc) {
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
    // Checked before readAll, so that an oversized file is never brought into memory. A file of
    // exactly the limit is still taken.
    if (file.size() > MaxXmlFileBytes)
        return QStringLiteral("Die Datei \"%1\" ist zu groß (mehr als %2 MB).")
            .arg(fileName)
            .arg(MaxXmlFileBytes / (1024 * 1024));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
    file.close();
    // The text as UTF-8, every byte checked in the encoding it is read in.
    QByteArray text;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    if (std::optional<QString> refused = DecodeXmlBytes(bytes, text, encoding)) return refused;
    bytes = QByteArray();  // a UTF-8 file's text shares them; another's go
    // The document type is read only to refuse it: no DTD is ever loaded and
    // no entity beyond XML's own five and character references is expanded.
    // An element's text is kept in the element itself (not in a node of its
    // own), which halves the tree of a file of many small elements.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.constData(), static_cast<std::size_t>(text.size()),
                        pugi::parse_default | pugi::parse_doctype | pugi::parse_embed_pcdata, encoding);
    // The offset of the parser counts bytes of the UTF-8 text, not of the file, so the line feeds
    // are counted in text. The line number is the same in both.
    if (!parsed) {
        const QByteArray head = text.left(static_cast<qsizetype>(parsed.offset));
        const int line = static_cast<int>(head.count('\n')) + 1;
        return QStringLiteral("Die Datei ist keine gültige XML-Datei (Zeile %1: %2).")
            .arg(line)
            .arg(QString::fromUtf8(parsed.description()));
    }
    // A document type can stand only beside the root element, so looking at the top level is
    // enough. Without parse_doctype the parser would skip it silently and this loop would find
    // nothing.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            return QStringLiteral("Die Datei enthält eine Dokumenttyp-Deklaration (DOCTYPE); "
                                  "solche Dateien werden nicht eingelesen.");
    return std::nullopt;
}

// Counts direct children only, and leaves out comments and other nodes that are not elements.
int CountXmlElements(const pugi::xml_node& node) {
    int n = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

// A missing child and an empty one both give an empty text. Where the difference matters,
// XmlDescendantText tells them apart.
QString XmlChildText(const pugi::xml_node& node, const char* name) {
    return QString::fromUtf8(node.child(name).child_value());
}

// Searches depth first at any level below node and takes the first match in document order. No
// value means there is no such element; an empty element gives an empty text.
std::optional<QString> XmlDescendantText(const pugi::xml_node& node, const char* name) {
    const pugi::xml_node found =
        node.find_node([name](const pugi::xml_node& n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
    if (!found) return std::nullopt;
    return QString::fromUtf8(found.child_value());
}

std::optional<QByteArray> XmlBase64Bytes(const QString& text) {
    // The limit counts the text as it stands, line breaks and indentation included.
    if (text.size() > MaxXmlBase64Chars) return std::nullopt;
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        // White space has to go before decoding, because the strict option below stops at it. The
        // writer itself breaks the value into indented lines, so its own files depend on this.
        if (c.isSpace()) continue;
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                        u == '/' || u == '=';
        if (!ok) return std::nullopt;
        compact.append(static_cast<char>(u));
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Empty text counts as 0, matching the form written for a missing integer. Anything else that is
// no whole number, such as "1.5" or a value beyond 64 bits, throws with the element's name, so the
// message can serve as the reason for a skipped row.
std::int64_t XmlInteger(const QString& text, const QString& element) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) throw std::invalid_argument(QStringLiteral("%1: \"%2\" ist keine ganze Zahl").arg(element, t).toStdString());
    return v;
}

// Besides the words it takes 1 and -1 as true and 0 as false. Empty text is false; any other text
// throws instead of being guessed at.
bool XmlBool(const QString& text, const QString& element) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1")) return true;
    if (t.isEmpty() || t == QLatin1String("false") || t == QLatin1String("0")) return false;
    throw std::invalid_argument(QStringLiteral("%1: \"%2\" ist kein Wahrheitswert").arg(element, text.trimmed()).toStdString());
}

double XmlDecimal(const QString& text, const QString& element) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw std::invalid_argument(QStringLiteral("%1: \"%2\" ist keine Zahl").arg(element, t).toStdString());
    return v;
}

QString XmlDateText(double day) {
    int y = 0, m = 0, d = 0;
    // floor drops a time of day, so 2.75 is written as day 2, "1900-01-01". No time zone enters
    // the calculation, although the text ends in "Z".
    kxplatform::DecodeDate(std::floor(day), y, m, d);
    return QString::asprintf("%.4d-%.2d-%.2dT00:00:00Z", y, m, d);
}

// Cuts the parts out by position. In "2007-08-15T07:45:30" the year starts at 0, the month at 5,
// the day at 8, the hour at 11, the minute at 14 and the second at 17. A result of 0 can also be
// the day written for a missing date, so callers cannot tell the two apart.
double XmlDateValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 10) return 0;
    const QString ys = t.mid(0, 4), ms = t.mid(5, 2), ds = t.mid(8, 2);
    if (!XmlAllDigits(ys) || !XmlAllDigits(ms) || !XmlAllDigits(ds)) return 0;
    double value = 0;
    try {
        value = kxplatform::EncodeDate(ys.toInt(), ms.toInt(), ds.toInt());
        // "2007-08-15T07:45" has exactly 16 characters and gives the day alone. With 17 or 18
        // characters, as in "2007-08-15T07:45Z", the time is taken with 0 seconds.
        if (t.size() > 16) {
            const QString hs = t.mid(11, 2), ns = t.mid(14, 2), ss = t.size() >= 19 ? t.mid(17, 2) : QStringLiteral("0");
            if (!XmlAllDigits(hs) || !XmlAllDigits(ns) || !XmlAllDigits(ss)) return 0;
            value += kxplatform::EncodeTime(hs.toInt(), ns.toInt(), ss.toInt());
        }
    } catch (...) {
        // An error from either encoder gives 0 for the whole value, so a bad time loses the day as
        // well. Nothing is thrown to the caller, unlike in XmlInteger.
        return 0;
    }
    return value;
}

// The positions are fixed and the text is not checked: "2007/2008" gives "07/08", and an empty
// text gives "/" alone.
QString ShortSchoolYear(const QString& schoolYear) {
    return schoolYear.mid(2, 2) + QLatin1Char('/') + schoolYear.mid(7, 2);
}

// ---- writer -----------------------------------------------------------------------

TXmlTextWriter::TXmlTextWriter() { out_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"; }

void TXmlTextWriter::Indent() { out_.append(QByteArray(level_, '\t')); }

// The attributes are put in as they come, without escaping, so the caller must pass them ready
// written, as in ID="17" SNR="17". The level rises after the tag, which indents what follows one
// tab deeper.
void TXmlTextWriter::Open(const char* name, const QString& attributes) {
    Indent();
    out_.append('<').append(name);
    if (!attributes.isEmpty()) out_.append(' ').append(attributes.toUtf8());
    out_.append(">\r\n");
    ++level_;
}

void TXmlTextWriter::Close(const char* name) {
    // Lowered before the indentation, so that the end tag stands under its start tag.
    --level_;
    Indent();
    out_.append("</").append(name).append(">\r\n");
}

// The value is escaped here, so callers pass plain text; escaping it beforehand would turn "&"
// into "&amp;amp;".
void TXmlTextWriter::Element(const char* name, const QString& value) {
    Indent();
    if (value.isEmpty()) {
        out_.append('<').append(name).append("/>\r\n");
        return;
    }
    out_.append('<').append(name).append('>').append(Escaped(value).toUtf8()).append("</").append(name).append(">\r\n");
}

void TXmlTextWriter::Base64Element(const char* name, const QByteArray& bytes) {
    Open(name);
    const QByteArray text = bytes.toBase64();
    // Each piece stands one level below its element. 100 bytes make 136 characters, written as a
    // line of 76 and one of 60. With no bytes only the two tags are written.
    for (qsizetype at = 0; at < text.size(); at += 76) {
        Indent();
        out_.append(text.mid(at, 76)).append("\r\n");
    }
    Close(name);
}

QString TXmlTextWriter::Escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Goes by whole code points, so that a character beyond U+FFFF is tested as one and not as two
    // surrogates, which XmlCarries would drop.
    for (char32_t c : text.toUcs4()) {
        switch (c) {
            case '&': out += QStringLiteral("&amp;"); break;
            case '<': out += QStringLiteral("&lt;"); break;
            case '>': out += QStringLiteral("&gt;"); break;
            case '"': out += QStringLiteral("&quot;"); break;
            // XML readers turn a bare carriage return, or one before a line feed, into a line
            // feed. As a character reference it survives being read back.
            case '\r': out += QStringLiteral("&#13;"); break;
            default:
                if (XmlCarries(c)) out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

}  // namespace kx
