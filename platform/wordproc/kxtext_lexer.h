#pragma once
// The lexical layer of the native text format: tags, text and comments over
// single-byte text, the two escaping rules and the Base64 of binary data.
//
//  1. A tag is "<", an optional "/", a name (up to 50 characters, ending at a
//     blank, "!", "/", ">" or a backslash; a leading "!" is skipped), then
//     attributes, then ">" or "/>" (an empty tag). Names are kept in lower
//     case. A "<" that cannot start a tag is text.
//  2. An attribute is a name (letters and "-"), "=" and a value: in double
//     or single quotes, in "[[" "]]" (nested pairs count), or bare up to a
//     blank or ">" (a bare value before "/>" drops the "/"). An attribute
//     without "=" has an empty value. The lexer keeps the raw value;
//     TKxTag::Decoded resolves character references to bytes.
//  3. Text outside tags: bytes below 32 are dropped, other bytes are
//     Windows-1252 characters, references give their Unicode character.
//  4. "<!--" to "-->" is a comment, skipped; binary data is collected by
//     the reader through CollectBase64 / RawBytes instead.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>
#include <vector>

namespace kx {

struct TKxTag {
    QByteArray name;  // lower case
    bool closing = false;
    bool empty = false;
    std::vector<std::pair<QByteArray, QByteArray>> attributes;  // lower-case name, raw value

    bool Has(const char* name) const;
    QByteArray Raw(const char* name) const;
    // Quotes removed, then references, "%%" and "%hh" resolved to bytes.
    QByteArray Decoded(const char* name) const;
    int Int(const char* name, int fallback) const;
};

// Resolves the references of an attribute value to single bytes: decimal,
// hexadecimal and named references (a character without a Windows-1252 byte
// becomes its UTF-8 bytes), "&#0;" to byte 0, "%%" to "%", "%hh" to the byte.
// An unknown reference stays as it is.
QByteArray KxDecodeAttribute(QByteArrayView raw);
// Escapes bytes for an attribute value: & < > % " ' byte 160 and control
// bytes; other bytes as themselves.
QByteArray KxEscapeAttribute(QByteArrayView bytes);
// Escapes document text: < > & as named references, 160 and 163 by name,
// 32..127 except the quotes as themselves, everything else as "&#n;".
QByteArray KxEscapeText(const QString& text);
// Decodes document text bytes (references, Windows-1252, bytes below 32
// dropped).
QString KxDecodeText(QByteArrayView bytes);

// Scans a value in "[[" "]]" starting at data[pos] (the bracket rule of
// the attribute lists); returns the index after it, inner gets the text
// between the outer brackets.
qsizetype KxScanBracketed(QByteArrayView data, qsizetype pos, QByteArray& inner);
// "[[" value "]]" for a value already escaped; a value whose own brackets
// would end it early or keep it open has its brackets written as
// references instead, which readers resolve before reading the list.
QByteArray KxBracketed(const QByteArray& escaped);

// Base64 without "=": a final group of one or two bytes is filled with zero
// bits; CR LF after every 30 groups.
QByteArray KxBase64Encode(QByteArrayView data);
// Decodes the Base64 characters of text (others are skipped) in groups of
// four; a final group of two or three characters gives its one or two bytes.
QByteArray KxBase64Decode(QByteArrayView text);

class TKxLexer {
public:
    enum class Token { End, Text, Tag };

    explicit TKxLexer(QByteArrayView data) : data_(data) {}
    // The next text run or tag; comments are skipped.
    Token Next();
    const TKxTag& Tag() const { return tag_; }
    const QString& Text() const { return text_; }
    qsizetype Position() const { return pos_; }

    // Binary data after a tag: everything up to the closing tag "</name>"
    // (which is consumed); the Base64 characters of it decoded.
    QByteArray CollectBase64(const char* closingName);
    // count raw bytes right after the tag; false (nothing consumed) when
    // fewer are left.
    bool RawBytes(qsizetype count, QByteArray& out);
    // Skips everything up to and including the closing tag "</name>".
    void SkipTo(const char* closingName);

private:
    bool ParseTag();
    qsizetype FindClosing(const char* name, qsizetype& after) const;
    QByteArrayView data_;
    qsizetype pos_ = 0;
    TKxTag tag_;
    QString text_;
};

}  // namespace kx
