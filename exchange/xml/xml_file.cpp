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

bool XmlAllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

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
        int more = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) more = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) more = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) more = 3, cp = c & 0x07, min = 0x10000;
        else return i;
        if (i + more >= n) return i;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += more + 1;
    }
    return -1;
}

}  // namespace

std::optional<QString> DecodeXmlBytes(const QByteArray& bytes, QByteArray& utf8, pugi::xml_encoding& encoding) {
    encoding = pugi::encoding_utf8;
    // A byte-order mark decides; UTF-16 and UTF-32 are left to the parser.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArray rest = bytes.mid(3);
        if (const qsizetype bad = FirstInvalidUtf8(rest); bad >= 0)
            return QStringLiteral("Die Datei ist als UTF-8 gekennzeichnet, enthält aber in Zeile %1 Bytes, die kein "
                                  "gültiges UTF-8 sind. Sie wird nicht eingelesen, damit keine Namen verfälscht "
                                  "werden.")
                .arg(LineOf(rest, bad));
        utf8 = rest;
        return std::nullopt;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArray("\0<", 2)) ||
        bytes.startsWith(QByteArray("<\0", 2))) {
        encoding = pugi::encoding_auto;
        return std::nullopt;
    }
    // The declaration's encoding, if any.
    QString declared = QStringLiteral("UTF-8");
    if (bytes.startsWith("<?xml")) {
        const qsizetype end = bytes.indexOf("?>");
        const QByteArray declaration = end > 0 && end < 1024 ? bytes.left(end) : QByteArray();
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            qsizetype i = at + 8;
            while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t'))
                ++i;
            if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
                const char quote = declaration[i];
                const qsizetype close = declaration.indexOf(quote, i + 1);
                if (close > i) declared = QString::fromLatin1(declaration.mid(i + 1, close - i - 1));
            }
        }
    }
    const QString name = declared.trimmed().toUpper();
    if (name == QLatin1String("UTF-8") || name == QLatin1String("UTF8")) {
        if (const qsizetype bad = FirstInvalidUtf8(bytes); bad >= 0)
            return QStringLiteral("Die Datei ist als UTF-8 erklärt, enthält aber in Zeile %1 Bytes, die kein gültiges "
                                  "UTF-8 sind (etwa Umlaute in einem anderen Zeichensatz). Sie wird nicht eingelesen, "
                                  "damit keine Namen verfälscht werden.")
                .arg(LineOf(bytes, bad));
        utf8 = bytes;
        return std::nullopt;
    }
    if (name == QLatin1String("ISO-8859-1") || name == QLatin1String("LATIN1") || name == QLatin1String("LATIN-1") ||
        name == QLatin1String("ISO8859-1")) {
        utf8 = QString::fromLatin1(bytes).toUtf8();
        return std::nullopt;
    }
    if (name == QLatin1String("WINDOWS-1252") || name == QLatin1String("CP1252")) {
        utf8 = Cp1252ToQString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))).toUtf8();
        return std::nullopt;
    }
    if (name == QLatin1String("ISO-8859-15") || name == QLatin1String("LATIN-9")) {
        QString text = QString::fromLatin1(bytes);
        // The eight places where Latin-9 differs from Latin-1.
        static const std::pair<char16_t, char16_t> kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161},
                                                                {0xB4, 0x17D},  {0xB8, 0x17E}, {0xBC, 0x152},
                                                                {0xBD, 0x153},  {0xBE, 0x178}};
        for (QChar& c : text)
            for (const auto& [from, to] : kLatin9)
                if (c.unicode() == from) c = QChar(to);
        utf8 = text.toUtf8();
        return std::nullopt;
    }
    if (name.startsWith(QLatin1String("UTF-16"))) {
        encoding = pugi::encoding_auto;
        return std::nullopt;
    }
    return QStringLiteral("Die Datei ist im Zeichensatz \"%1\" geschrieben; eingelesen werden UTF-8, UTF-16, "
                          "ISO-8859-1, ISO-8859-15 und Windows-1252.")
        .arg(declared.left(40));
}

std::optional<QString> LoadXmlFile(const QString& fileName, pugi::xml_document& doc) {
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
    if (file.size() > MaxXmlFileBytes)
        return QStringLiteral("Die Datei \"%1\" ist zu groß (mehr als %2 MB).")
            .arg(fileName)
            .arg(MaxXmlFileBytes / (1024 * 1024));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(fileName);
    // The text as UTF-8, decoded by the file's own declaration.
    QByteArray utf8;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    if (std::optional<QString> refused = DecodeXmlBytes(bytes, utf8, encoding)) return refused;
    const QByteArray& text = encoding == pugi::encoding_utf8 ? utf8 : bytes;
    // The document type is read only to refuse it: no DTD is ever loaded and
    // no entity beyond XML's own five and character references is expanded.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.constData(), static_cast<std::size_t>(text.size()),
                        pugi::parse_default | pugi::parse_doctype, encoding);
    if (!parsed) {
        const QByteArray head = text.left(static_cast<qsizetype>(parsed.offset));
        const int line = static_cast<int>(head.count('\n')) + 1;
        return QStringLiteral("Die Datei ist keine gültige XML-Datei (Zeile %1: %2).")
            .arg(line)
            .arg(QString::fromUtf8(parsed.description()));
    }
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            return QStringLiteral("Die Datei enthält eine Dokumenttyp-Deklaration (DOCTYPE); "
                                  "solche Dateien werden nicht eingelesen.");
    return std::nullopt;
}

int CountXmlElements(const pugi::xml_node& node) {
    int n = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) ++n;
    return n;
}

QString XmlChildText(const pugi::xml_node& node, const char* name) {
    return QString::fromUtf8(node.child(name).child_value());
}

std::optional<QString> XmlDescendantText(const pugi::xml_node& node, const char* name) {
    const pugi::xml_node found =
        node.find_node([name](const pugi::xml_node& n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
    if (!found) return std::nullopt;
    return QString::fromUtf8(found.child_value());
}

std::optional<QByteArray> XmlBase64Bytes(const QString& text) {
    if (text.size() > MaxXmlBase64Chars) return std::nullopt;
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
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

std::int64_t XmlInteger(const QString& text, const QString& element) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) throw std::invalid_argument(QStringLiteral("%1: \"%2\" ist keine ganze Zahl").arg(element, t).toStdString());
    return v;
}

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
    kxplatform::DecodeDate(std::floor(day), y, m, d);
    return QString::asprintf("%.4d-%.2d-%.2dT00:00:00Z", y, m, d);
}

double XmlDateValue(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 10) return 0;
    const QString ys = t.mid(0, 4), ms = t.mid(5, 2), ds = t.mid(8, 2);
    if (!XmlAllDigits(ys) || !XmlAllDigits(ms) || !XmlAllDigits(ds)) return 0;
    double value = 0;
    try {
        value = kxplatform::EncodeDate(ys.toInt(), ms.toInt(), ds.toInt());
        if (t.size() > 16) {
            const QString hs = t.mid(11, 2), ns = t.mid(14, 2), ss = t.size() >= 19 ? t.mid(17, 2) : QStringLiteral("0");
            if (!XmlAllDigits(hs) || !XmlAllDigits(ns) || !XmlAllDigits(ss)) return 0;
            value += kxplatform::EncodeTime(hs.toInt(), ns.toInt(), ss.toInt());
        }
    } catch (...) {
        return 0;
    }
    return value;
}

QString ShortSchoolYear(const QString& schoolYear) {
    return schoolYear.mid(2, 2) + QLatin1Char('/') + schoolYear.mid(7, 2);
}

// ---- writer -----------------------------------------------------------------------

TXmlTextWriter::TXmlTextWriter() { out_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"; }

void TXmlTextWriter::Indent() { out_.append(QByteArray(level_, '\t')); }

void TXmlTextWriter::Open(const char* name, const QString& attributes) {
    Indent();
    out_.append('<').append(name);
    if (!attributes.isEmpty()) out_.append(' ').append(attributes.toUtf8());
    out_.append(">\r\n");
    ++level_;
}

void TXmlTextWriter::Close(const char* name) {
    --level_;
    Indent();
    out_.append("</").append(name).append(">\r\n");
}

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
    for (qsizetype at = 0; at < text.size(); at += 76) {
        Indent();
        out_.append(text.mid(at, 76)).append("\r\n");
    }
    Close(name);
}

QString TXmlTextWriter::Escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        switch (c) {
            case '&': out += QStringLiteral("&amp;"); break;
            case '<': out += QStringLiteral("&lt;"); break;
            case '>': out += QStringLiteral("&gt;"); break;
            case '"': out += QStringLiteral("&quot;"); break;
            case '\r': out += QStringLiteral("&#13;"); break;
            default:
                if (XmlCarries(c)) out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

}  // namespace kx
