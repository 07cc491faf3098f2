#include "exchange/xml/xml_file.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "exchange/xml/xml.h"
#include "platform/dataset/db_variant.h"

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

}  // namespace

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
    // The document type is read only to refuse it: no DTD is ever loaded and
    // no entity beyond XML's own five and character references is expanded.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                        pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) {
        const QByteArray head = bytes.left(static_cast<qsizetype>(parsed.offset));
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
