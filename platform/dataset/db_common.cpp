/*
 * Fills message patterns and folds Windows-1252 text to lower case. One table of 256 folded bytes,
 * built at compile time, serves SameText, TextHash and LowerText alike, which is what makes names
 * that compare equal also hash equal. No state is kept between calls.
 */
#include "platform/dataset/db_common.h"

namespace kxplatform {

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A "%s" left over when the arguments have run out is copied as it stands, and inserted
        // text is not searched for further "%s".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

namespace {
constexpr unsigned char FoldOne(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // Windows-1252 capitals with accents: C0..DE except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
    // The lower-case partner of 0x9F lies at 0xFF, which neither offset above reaches.
    if (c == 0x9F) return 0xFF;
    return c;
}

struct TFoldTable {
    unsigned char Byte[256];
    constexpr TFoldTable() : Byte() {
        for (int c = 0; c < 256; ++c) Byte[c] = FoldOne(static_cast<unsigned char>(c));
    }
};
constexpr TFoldTable kFold;

inline unsigned char FoldByte(char c) { return kFold.Byte[static_cast<unsigned char>(c)]; }
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldByte(a[i]) != FoldByte(b[i])) return false;
    return true;
}

std::uint32_t TextHash(std::string_view s) {
    // The length and up to eight folded bytes from either end: names of a
    // list differ there, and a collision only costs one SameText more.
    std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(s.size());
    const std::size_t n = s.size();
    const std::size_t head = n < 8 ? n : 8;
    for (std::size_t i = 0; i < head; ++i) h = (h ^ FoldByte(s[i])) * 16777619u;
    // With n = 12 the head covers bytes 0 to 7 and this loop 8 to 11; with n = 20 it starts at 12
    // and skips the middle.
    for (std::size_t i = n > 16 ? n - 8 : head; i < n; ++i) h = (h ^ FoldByte(s[i])) * 16777619u;
    return h;
}

std::string LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(FoldByte(c));
    return out;
}

}  // namespace kxplatform
