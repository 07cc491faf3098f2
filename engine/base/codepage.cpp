/*
 * Converts text between Windows-1252 bytes and UTF-8. Both directions go through the Unicode code
 * point and share one table for the bytes 0x80 to 0x9F, read by index one way and searched by
 * value the other. Going to UTF-8 loses nothing, while the way back may have to write a
 * replacement.
 */
#include "engine/base/codepage.h"

#include <cstdint>

namespace kxdb {
namespace {

// Unicode code points of the bytes 0x80..0x9F; the other bytes are Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough here, since the table and Latin-1 stay below 0x10000. The byte 0x80 is
// U+20AC and becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns -1 when no byte exists. U+0080 is such a case, because the byte 0x80 stands for U+20AC.
int ByteOf(std::uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == cp) return 0x80 + i;
    return -1;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        std::uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0) cp = kHighControls[c - 0x80];
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& text, char replacement, bool* unmapped) {
    std::string out;
    out.reserve(text.size());
    bool lost = false;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        // The length test comes before the loop so that a sequence cut off at the end is not read
        // past the text.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms are malformed too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))) ok = false;
        // Only one byte is skipped, so decoding resumes at the very next one. A text ending in E2
        // 82 gives two replacements, whereas a well-formed character without a byte gives one.
        if (!ok) {
            out += replacement;
            lost = true;
            ++i;
            continue;
        }
        int b = ByteOf(cp);
        if (b < 0) {
            out += replacement;
            lost = true;
        } else {
            out += static_cast<char>(b);
        }
        i += len;
    }
    if (unmapped) *unmapped = lost;
    return out;
}

}  // namespace kxdb
