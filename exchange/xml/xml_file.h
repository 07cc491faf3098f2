#pragma once
// What the XML readers and the writer share: loading a file within the
// bounds of xml.h, reading values of elements, and a small writer for the
// readable form of the pupil XML file.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include <pugixml.hpp>

namespace kx {

// Loads the file; on failure the German reason (file missing or too large,
// not well-formed with line and column, a document type declaration).
// REQUIRES: doc is empty.
std::optional<QString> LoadXmlFile(const QString& fileName, pugi::xml_document& doc);

// The file's bytes as UTF-8 for the parser; encoding is always utf8. The
// encoding the file is read in: a byte-order mark, else "<" written in 16
// or 32 bits (UTF-16, UTF-32, either byte order), else the declaration of
// an 8-bit file (UTF-8 without one; an 8-bit file that declares UTF-16 or
// UTF-32 is read as UTF-8, as a parser would). Every byte is checked in
// that encoding. On failure the German reason naming the line of the first
// byte that is not valid in it, or an encoding that is not read.
std::optional<QString> DecodeXmlBytes(const QByteArray& bytes, QByteArray& utf8, pugi::xml_encoding& encoding);

// The number of element children of the node.
int CountXmlElements(const pugi::xml_node& node);

// The text of a child element (empty when there is none).
QString XmlChildText(const pugi::xml_node& node, const char* name);
// The text of the first descendant element of that name, or nothing.
std::optional<QString> XmlDescendantText(const pugi::xml_node& node, const char* name);

// The bytes of a Base64 text (whitespace between the characters allowed);
// nothing when the text is no Base64 or longer than MaxXmlBase64Chars.
std::optional<QByteArray> XmlBase64Bytes(const QString& text);

// Reading of the value forms; each throws std::invalid_argument with the
// German reason when the text is not of its form.
std::int64_t XmlInteger(const QString& text, const QString& element);  // empty: 0
bool XmlBool(const QString& text, const QString& element);             // empty: false
double XmlDecimal(const QString& text, const QString& element);        // empty: 0

// The readable form: one element per line, a tab per level.
class TXmlTextWriter {
public:
    TXmlTextWriter();
    void Open(const char* name, const QString& attributes = {});  // <name a="..">
    void Close(const char* name);                                 // </name>
    void Element(const char* name, const QString& value);         // <name>v</name> or <name/>
    // <name> then the Base64 lines, one a line, then </name>.
    void Base64Element(const char* name, const QByteArray& bytes);
    const QByteArray& Bytes() const { return out_; }

    // Escapes for element text and attribute values: & < > " and CR as
    // references; characters that XML 1.0 cannot carry are left out.
    static QString Escaped(const QString& text);

private:
    void Indent();
    QByteArray out_;
    int level_ = 0;
};

}  // namespace kx
