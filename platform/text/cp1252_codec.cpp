/*
 * Converts between Windows-1252 bytes and QString, putting similar letters where a character has
 * no byte. Reading takes each byte through Cp1252ToChar and its table kHigh. Writing splits the
 * text into code points, asks ByteOf for each one, and turns to NearestCp1252 only when the answer
 * is -1. Error messages are tried as UTF-8 first and read as Windows-1252 when that fails. Nothing
 * is kept between calls; replacements are added to the report the caller passes in.
 */
#include "platform/text/cp1252_codec.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <array>

namespace kx {

namespace {

// Characters of the bytes 0x80..0x9F; the undefined bytes keep their C1
// control character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Letters and signs whose nearest Windows-1252 form the Unicode
// decompositions do not give.
struct Nearest {
    char32_t from;
    const char* to;  // ASCII
};
constexpr Nearest kNearest[] = {
    {0x0131, "i"},  // ı dotless i
    {0x0141, "L"}, {0x0142, "l"},  // Ł ł
    {0x0110, "D"}, {0x0111, "d"},  // Đ đ
    {0x0126, "H"}, {0x0127, "h"},  // Ħ ħ
    {0x0166, "T"}, {0x0167, "t"},  // Ŧ ŧ
    {0x013F, "L"}, {0x0140, "l"},  // Ŀ ŀ
    {0x0138, "k"},                 // ĸ
    {0x014A, "N"}, {0x014B, "n"},  // Ŋ ŋ
    {0x018F, "E"}, {0x0259, "e"}, {0x01DD, "e"},  // Ə ə ǝ
    {0x0149, "n"},                 // ŉ
    {0x0180, "b"}, {0x0197, "I"}, {0x0268, "i"}, {0x01B6, "z"}, {0x01B5, "Z"},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2015, "-"}, {0x2212, "-"},
    {0x2032, "'"}, {0x2033, "\""}, {0x02BC, "'"}, {0x02B9, "'"}, {0x2044, "/"},
};

// The code points of a text; an unpaired surrogate becomes U+FFFD.
std::vector<char32_t> CodePoints(const QString& text) {
    std::vector<char32_t> out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate counts as half of a pair only when a low one follows; the extra ++i
        // then steps over that low half. U+1F600, two QChars long, so becomes one code point and
        // later one "?", not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (c.isSurrogate()) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// Code points 0x80..0x9F do not stand for themselves but are searched in kHigh: U+0081 is found
// there and gives 0x81, while U+0080 gives -1 because its place holds the euro sign U+20AC.
int ByteOf(char32_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == ch) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

QChar Cp1252ToChar(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return QChar(kHigh[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

int CharToCp1252(char32_t ch) { return ByteOf(ch); }

// Expects a character for which ByteOf gives -1: a plain "a" decomposes to itself and would come
// back as "?". The table goes first, so its entries win over a decomposition.
QString NearestCp1252(char32_t ch) {
    for (const Nearest& n : kNearest)
        if (n.from == ch) return QString::fromLatin1(n.to);
    // Compatibility decomposition: letter + accents, ligatures, wide forms.
    const QString decomposed = QString::fromUcs4(&ch, 1).normalized(QString::NormalizationForm_KD);
    QString out;
    // Example: U+2153 (one third) decomposes to 1, U+2044 and 3. The fraction slash has no byte
    // but stands in kNearest, so the result is "1/3". A piece with neither is dropped, and "?" is
    // returned when nothing is left.
    for (const char32_t c : CodePoints(decomposed)) {
        if (QChar::isMark(c)) continue;
        if (c == ch) return QStringLiteral("?");  // no decomposition at all
        if (ByteOf(c) >= 0) {
            out += QString::fromUcs4(&c, 1);
        } else {
            for (const Nearest& n : kNearest)
                if (n.from == c) out += QString::fromLatin1(n.to);
        }
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QString Cp1252ToQString(std::string_view bytes) {
    QString out;
    // Each byte gives exactly one QChar, so this size is exact.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char b : bytes) out += Cp1252ToChar(static_cast<unsigned char>(b));
    return out;
}

std::string QStringToCp1252(const QString& text, Cp1252Report* report) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    // An unpaired surrogate comes back as U+FFFD, which has no byte.
    for (const char32_t c : CodePoints(text)) {
        const int b = ByteOf(c);
        if (b >= 0) {
            out += static_cast<char>(b);
            continue;
        }
        const QString near = NearestCp1252(c);
        // ByteOf cannot give -1 here: the table texts are ASCII, and the decomposed pieces were
        // kept only if they had a byte.
        for (QChar q : near) out += static_cast<char>(ByteOf(q.unicode()));
        // The report is added to and not reset, so one report can gather several calls. It counts
        // source characters: the ligature "ﬁ" is one change although it writes two bytes.
        if (report != nullptr) {
            ++report->changed;
            auto found = std::find_if(report->changes.begin(), report->changes.end(),
                                      [c](const Cp1252Change& x) { return x.from == c; });
            if (found == report->changes.end()) {
                report->changes.push_back({c, near, 1});
            } else {
                ++found->count;
            }
        }
    }
    return out;
}

QString Cp1252Report::Describe() const {
    QStringList parts;
    for (const Cp1252Change& c : changes) parts << QString::fromUcs4(&c.from, 1) + QStringLiteral(" → ") + c.to;
    return parts.join(QStringLiteral(", "));
}

QString MessageBytesToQString(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // The decoding runs when the result is turned into a QString above, so the error flag means
    // something only from here on. A lone 0xE4 is no valid UTF-8 and is read again as "ä".
    if (!utf8.hasError()) return text;
    return Cp1252ToQString(bytes);
}

}  // namespace kx
