/*
 * Cuts single-byte text into tags and text runs, and converts values between their escaped and
 * plain forms. Next() tries ParseTag at a "<" and takes the "<" as text when no tag starts there;
 * tag_ and text_ keep their results until a later call replaces them. The position is shared:
 * after a tag with binary content the caller must fetch or skip that content with CollectBase64,
 * RawBytes or SkipTo before calling Next(), or its bytes come out as text. The data is only
 * viewed, so it must outlive the lexer.
 */
#include "platform/wordproc/kxtext_lexer.h"

#include <QList>
#include <QStringView>

#include "platform/text/cp1252_codec.h"

namespace kx {
namespace {

struct NamedReference {
    const char* name;
    char32_t code;
};

// The HTML 4 Latin-1 names (160..255 in order) and the others the format knows.
const std::vector<NamedReference>& NamedReferences() {
    static const std::vector<NamedReference> table = [] {
        static const char* const latin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf",
            "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro",
            "para", "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute",
            "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute",
            "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute",
            "THORN", "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
            "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde",
            "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc",
            "uuml", "yacute", "thorn", "yuml"};
        std::vector<NamedReference> t;
        // The position in the list gives the code: index 0 is "nbsp" at 160, index 68 is "auml" at
        // 228. Adding or moving a name there shifts the codes of those behind it.
        for (int i = 0; i < 96; ++i) t.push_back({latin1[i], static_cast<char32_t>(160 + i)});
        const NamedReference others[] = {
            {"quot", 34},     {"amp", 38},      {"apos", 39},     {"lt", 60},       {"gt", 62},
            {"euro", 8364},   {"trade", 8482},  {"frasl", 8260},  {"ndash", 8211},  {"mdash", 8212},
            {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},  {"rdquo", 8221},
            {"bdquo", 8222},  {"permil", 8240}, {"Scaron", 352},  {"scaron", 353}};
        for (const NamedReference& r : others) t.push_back(r);
        return t;
    }();
    return table;
}

// Case counts, as "Auml" and "auml" are different letters; code is left alone when nothing
// matches.
bool LookupName(QByteArrayView name, char32_t& code) {
    for (const NamedReference& r : NamedReferences()) {
        if (name == QByteArrayView(r.name)) {
            code = r.code;
            return true;
        }
    }
    return false;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reference at data[pos] == '&'. Sets code and the index after it; false
// when no known reference starts here.
bool ParseReference(QByteArrayView data, qsizetype pos, char32_t& code, qsizetype& after) {
    const qsizetype n = data.size();
    qsizetype i = pos + 1;
    if (i < n && data[i] == '#') {
        ++i;
        const bool hex = i < n && (data[i] == 'x' || data[i] == 'X');
        if (hex) ++i;
        const qsizetype digitsStart = i;
        quint64 v = 0;
        while (i < n && (hex ? HexDigit(data[i]) >= 0 : (data[i] >= '0' && data[i] <= '9'))) {
            v = v * (hex ? 16 : 10) + static_cast<quint64>(hex ? HexDigit(data[i]) : data[i] - '0');
            // Checked after each digit, so v cannot overflow however many digits follow; the
            // highest code point, 0x10FFFF, still passes.
            if (v > 0x10FFFF) return false;
            ++i;
        }
        if (i == digitsStart) return false;
        if (i < n && data[i] == ';') ++i;
        code = static_cast<char32_t>(v);
        after = i;
        return true;
    }
    // A name is resolved as soon as the letters collected so far form one.
    const qsizetype start = i;
    // The shortest prefix that is a name wins and the ";" is optional: "&ampx" gives "&" and
    // leaves "x" as the next character. The longest names in the table have six characters, so the
    // limit of eight cuts none off.
    while (i < n && IsAlnum(data[i]) && i - start < 8) {
        ++i;
        if (LookupName(data.sliced(start, i - start), code)) {
            if (i < n && data[i] == ';') ++i;
            after = i;
            return true;
        }
    }
    return false;
}

void AppendCode(QString& out, char32_t code) {
    if (code >= 0x10000) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(static_cast<char16_t>(code));
    }
}

// Codes up to 255 are taken as bytes without asking the code page, so "&#128;" gives byte 128.
// Above that the code page decides: "&euro;" (8364) gives byte 128 as well.
void AppendCodeAsBytes(QByteArray& out, char32_t code) {
    if (code <= 255) {
        out.append(static_cast<char>(code));
        return;
    }
    const int b = CharToCp1252(code);
    if (b >= 0) {
        out.append(static_cast<char>(b));
        return;
    }
    QString s;
    AppendCode(s, code);
    out.append(s.toUtf8());
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool LowerEquals(QByteArrayView data, qsizetype pos, const char* word) {
    for (qsizetype k = 0; word[k] != 0; ++k) {
        if (pos + k >= data.size()) return false;
        char c = data[pos + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    return true;
}

// The bracket rule on bytes: see WPScanBracketed.
}  // namespace

// Brackets count in runs, two to a level, and an odd one left over belongs to the value. In
// "[[a]]]" the run of three closes the level and inner ends two before the end of the run, giving
// "a]"; "[[[[a]]]]" opens two levels at once and gives "[[a]]".
qsizetype KxScanBracketed(QByteArrayView data, qsizetype pos, QByteArray& inner) {
    const qsizetype n = data.size();
    auto runOf = [&](qsizetype at, char c) {
        qsizetype k = 0;
        while (at + k < n && data[at + k] == c) ++k;
        return k;
    };
    qsizetype i = pos;
    qsizetype depth = 0;
    qsizetype innerStart = pos + 2;
    while (i < n) {
        const char c = data[i];
        if (c == '[') {
            const qsizetype k = runOf(i, c);
            if (depth == 0) innerStart = i + 2;
            depth += k / 2;
            i += k;
            continue;
        }
        if (c == ']' && depth > 0) {
            const qsizetype k = runOf(i, c);
            depth -= std::min(depth, k / 2);
            if (depth == 0) {
                inner = data.sliced(innerStart, i + k - 2 - innerStart).toByteArray();
                return i + k;
            }
            i += k;
            continue;
        }
        ++i;
    }
    // The value was not closed, so the rest of the data becomes the value.
    inner = innerStart < n ? data.sliced(innerStart).toByteArray() : QByteArray();
    return n;
}

QByteArray KxBracketed(const QByteArray& escaped) {
    const QByteArray plain = "[[" + escaped + "]]";
    QByteArray inner;
    // The scanner itself decides whether the plain form can be read back. "a]]b" would end after
    // "a", before the end of plain; "[[a" is scanned to the end but gives "[[a]]". Each check
    // catches a case the other misses.
    if (KxScanBracketed(plain, 0, inner) == plain.size() && inner == escaped) return plain;
    QByteArray safe = escaped;
    safe.replace("[", "&#91;").replace("]", "&#93;");
    return "[[" + safe + "]]";
}

namespace {

}  // namespace

bool TKxTag::Has(const char* name) const {
    for (const auto& a : attributes)
        if (a.first == name) return true;
    return false;
}

// Of repeated attributes the first counts. A missing one reads as empty, like one without a value;
// Has() tells them apart.
QByteArray TKxTag::Raw(const char* name) const {
    for (const auto& a : attributes)
        if (a.first == name) return a.second;
    return {};
}

QByteArray TKxTag::Decoded(const char* name) const { return KxDecodeAttribute(Raw(name)); }

// Empty, non-numeric and out-of-range text gives the fallback just as a missing attribute does.
// The number is read with 64 bits first, so that 3000000000 is refused instead of wrapping.
int TKxTag::Int(const char* name, int fallback) const {
    if (!Has(name)) return fallback;
    bool ok = false;
    const qlonglong v = Raw(name).trimmed().toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX) return fallback;
    return static_cast<int>(v);
}

// One pass from left to right whose output is not read again: "&#37;41" gives the three characters
// "%41", while a plain "%41" gives "A". That is what lets KxEscapeAttribute write "%" as a
// reference. A "&" or "%" that starts nothing known is copied as it stands.
QByteArray KxDecodeAttribute(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n;) {
        const char c = raw[i];
        if (c == '&') {
            char32_t code = 0;
            qsizetype after = 0;
            if (ParseReference(raw, i, code, after)) {
                AppendCodeAsBytes(out, code);
                i = after;
                continue;
            }
        } else if (c == '%') {
            if (i + 1 < n && raw[i + 1] == '%') {
                out.append('%');
                i += 2;
                continue;
            }
            if (i + 2 < n && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
                out.append(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
                i += 3;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

QByteArray KxEscapeAttribute(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '%': out += "&#37;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case 160: out += "&nbsp;"; break;
        default:
            if (b < 32) out += "&#" + QByteArray::number(b) + ';';
            else out.append(ch);
        }
    }
    return out;
}

QByteArray KxEscapeText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    // Whole code points are needed, not UTF-16 units: U+1F600 must become the single reference
    // "&#128512;", as KxDecodeText drops references to one half of a surrogate pair.
    const auto codes = text.toUcs4();
    for (char32_t c : codes) {
        switch (c) {
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '&': out += "&amp;"; continue;
        case 160: out += "&nbsp;"; continue;
        case 163: out += "&pound;"; continue;
        default: break;
        }
        // Control characters go out as references because KxDecodeText drops such bytes when they
        // stand in the text directly; a line feed written as "&#10;" comes back.
        if (c >= 32 && c <= 127 && c != '"' && c != '\'') out.append(static_cast<char>(c));
        else out += "&#" + QByteArray::number(static_cast<uint>(c)) + ';';
    }
    return out;
}

QString KxDecodeText(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '&') {
            char32_t code = 0;
            qsizetype after = 0;
            if (ParseReference(bytes, i, code, after)) {
                // A reference to 0 or to a lone surrogate gives no character, but it is still
                // consumed, so that its own text does not show.
                if (code != 0 && !(code >= 0xD800 && code <= 0xDFFF)) AppendCode(out, code);
                i = after;
                continue;
            }
        }
        if (b >= 32) out += Cp1252ToChar(b);
        ++i;
    }
    return out;
}

QByteArray KxBase64Encode(QByteArrayView data) {
    QByteArray out;
    out.reserve(data.size() / 3 * 4 + data.size() / 90 * 2 + 8);
    int groups = 0;
    for (qsizetype i = 0; i < data.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(data[i]);
        const auto b1 = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0u;
        const auto b2 = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0u;
        // Missing bytes count as zero: the single byte 0x41 gives v = 0x410000 and "QQAA". Nothing
        // marks the true length, so decoding that returns the three bytes 41 00 00.
        const unsigned v = (static_cast<unsigned>(b0) << 16) | (b1 << 8) | b2;
        out.append(kB64[(v >> 18) & 63]);
        out.append(kB64[(v >> 12) & 63]);
        out.append(kB64[(v >> 6) & 63]);
        out.append(kB64[v & 63]);
        if (++groups == 30) {
            out += "\r\n";
            groups = 0;
        }
    }
    return out;
}

QByteArray KxBase64Decode(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int count = 0;
    for (char c : text) {
        const int v = B64Value(c);
        // Line breaks, "=" and a "<!--" and "-->" around the data drop out here.
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out.append(static_cast<char>((acc >> 16) & 0xFF));
            out.append(static_cast<char>((acc >> 8) & 0xFF));
            out.append(static_cast<char>(acc & 0xFF));
            acc = 0;
            count = 0;
        }
    }
    // The characters left over hold 12 or 18 bits and are shifted to where a full group would have
    // them: "QQ" is 0x410, shifted by 12 it is 0x410000, and its top byte is 0x41. A single
    // character has only 6 bits, too few for a byte, and is dropped.
    if (count >= 2) {
        acc <<= 6 * (4 - count);
        out.append(static_cast<char>((acc >> 16) & 0xFF));
        if (count == 3) out.append(static_cast<char>((acc >> 8) & 0xFF));
    }
    return out;
}

// Builds the tag in a local variable and moves pos_ only on success, so that after false the
// caller can read the same bytes as text. Data that ends inside a tag still gives the tag, with
// what was read of it.
bool TKxLexer::ParseTag() {
    // data_[pos_] == '<'
    const qsizetype n = data_.size();
    qsizetype i = pos_ + 1;
    TKxTag tag;
    if (i < n && data_[i] == '!') ++i;
    if (i < n && data_[i] == '/') {
        tag.closing = true;
        ++i;
    }
    while (i < n) {
        const char c = data_[i];
        if (static_cast<unsigned char>(c) <= 32 || c == '!' || c == '/' || c == '>' || c == '\\') break;
        if (tag.name.size() < 50) tag.name.append(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        ++i;
    }
    if (tag.name.isEmpty() || !IsLetter(tag.name[0])) return false;
    for (;;) {
        while (i < n && static_cast<unsigned char>(data_[i]) <= 32) ++i;
        if (i >= n) break;
        const char c = data_[i];
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/' && i + 1 < n && data_[i + 1] == '>') {
            tag.empty = true;
            i += 2;
            break;
        }
        if (!IsLetter(c) && c != '-') {
            ++i;  // stray byte between attributes
            continue;
        }
        QByteArray name;
        while (i < n && (IsAlnum(data_[i]) || data_[i] == '-' || data_[i] == '_')) {
            const char a = data_[i++];
            name.append(a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a);
        }
        // Blanks may stand before "=", so j looks ahead. Without "=" i stays right behind the
        // name, and the next round reads on from there.
        qsizetype j = i;
        while (j < n && static_cast<unsigned char>(data_[j]) <= 32) ++j;
        QByteArray value;
        if (j < n && data_[j] == '=') {
            i = j + 1;
            while (i < n && static_cast<unsigned char>(data_[i]) <= 32) ++i;
            if (i < n && (data_[i] == '"' || data_[i] == '\'')) {
                const char q = data_[i];
                qsizetype end = i + 1;
                while (end < n && data_[end] != q) ++end;
                value = data_.sliced(i + 1, end - i - 1).toByteArray();
                i = end < n ? end + 1 : n;
            } else if (i + 1 < n && data_[i] == '[' && data_[i + 1] == '[') {
                i = KxScanBracketed(data_, i, value);
            } else {
                const qsizetype start = i;
                while (i < n && static_cast<unsigned char>(data_[i]) > 32 && data_[i] != '>') ++i;
                value = data_.sliced(start, i - start).toByteArray();
                // In "a=5/>" the bare value is first read as "5/". The slash belongs to the end of
                // the tag only when ">" follows at once, so "a=x/y" keeps its own. The attribute
                // is stored here because the break skips the store below.
                if (value.endsWith('/') && i < n && data_[i] == '>') {
                    value.chop(1);
                    tag.empty = true;
                    ++i;
                    tag.attributes.emplace_back(std::move(name), std::move(value));
                    break;
                }
            }
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    tag_ = std::move(tag);
    pos_ = i;
    return true;
}

TKxLexer::Token TKxLexer::Next() {
    const qsizetype n = data_.size();
    while (pos_ < n) {
        if (data_[pos_] == '<') {
            if (data_.sliced(pos_).startsWith("<!--")) {
                // The search starts behind "<!--", so the dashes of the opening cannot end it; a
                // comment without an end takes the rest of the data.
                const qsizetype end = QByteArrayView(data_).indexOf("-->", pos_ + 4);
                pos_ = end < 0 ? n : end + 3;
                continue;
            }
            // When this fails, the "<" becomes the first byte of a text run, which then stops at
            // the next "<" of any kind: "a < b" comes out as the two runs "a " and "< b".
            if (ParseTag()) return Token::Tag;
        }
        // A text run up to the next "<" that starts a tag.
        qsizetype end = pos_ + 1;
        while (end < n && data_[end] != '<') ++end;
        text_ = KxDecodeText(data_.sliced(pos_, end - pos_));
        pos_ = end;
        if (!text_.isEmpty()) return Token::Text;
    }
    return Token::End;
}

// Looks at bytes only, without regard to comments or nesting: the first match from pos_ counts,
// with blanks allowed before ">". Without a match both results are the end of the data, so the
// callers consume everything.
qsizetype TKxLexer::FindClosing(const char* name, qsizetype& after) const {
    const qsizetype n = data_.size();
    for (qsizetype i = pos_; i + 1 < n; ++i) {
        if (data_[i] != '<' || data_[i + 1] != '/') continue;
        if (!LowerEquals(data_, i + 2, name)) continue;
        qsizetype j = i + 2 + static_cast<qsizetype>(qstrlen(name));
        while (j < n && static_cast<unsigned char>(data_[j]) <= 32) ++j;
        if (j < n && data_[j] == '>') {
            after = j + 1;
            return i;
        }
    }
    after = n;
    return n;
}

QByteArray TKxLexer::CollectBase64(const char* closingName) {
    qsizetype after = 0;
    const qsizetype end = FindClosing(closingName, after);
    QByteArray out = KxBase64Decode(data_.sliced(pos_, end - pos_));
    pos_ = after;
    return out;
}

bool TKxLexer::RawBytes(qsizetype count, QByteArray& out) {
    // Compared with what is left rather than added to pos_, where a huge count could overflow.
    if (count < 0 || count > data_.size() - pos_) return false;
    out = data_.sliced(pos_, count).toByteArray();
    pos_ += count;
    return true;
}

void TKxLexer::SkipTo(const char* closingName) {
    qsizetype after = 0;
    FindClosing(closingName, after);
    pos_ = after;
}

}  // namespace kx
