/*
 * Stateless helpers that resize and compare byte buffers, cut and search text, match patterns,
 * take file names apart and word types or plans for display. Text positions count from 1 and 0
 * means not found, both for std::string and for zero-terminated text. The zero-terminated routines
 * write into a buffer the caller supplies and never check its size, so ReplacedLength has to be
 * asked before ReplaceZ. The path routines trim first and rest on ExtensionPos and FileNameStart;
 * ListFileNames joins these with MatchesWildcard to turn a pattern into a sorted list of names.
 */
#include "engine/base/text_utils.h"

#include "engine/base/codepage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/os_services.h"
#include "engine/base/field_types.h"

namespace kxdb {

// ---- Objects and buffers ------------------------------------------------------

void ResizeBuffer(std::int32_t size, std::unique_ptr<std::uint8_t[]>& buffer, std::int32_t& capacity,
                  bool allowShrink) {
    // A size of zero or less frees the buffer and is no error.
    if (size <= 0) {
        buffer.reset();
        capacity = 0;
        return;
    }
    // Without a buffer the capacity passed in means nothing; left as it is, a stale value equal to
    // size would end the call below with nothing allocated.
    if (!buffer) capacity = 0;
    // Unless shrinking is allowed, a larger buffer stays and capacity keeps its real size:
    // capacity 100 with size 40 remains 100.
    if (capacity == size || (capacity > size && !allowShrink)) return;
    auto resized = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));  // zeroed
    // Only the part both buffers share is copied: growing from 8 to 20 keeps 8 bytes and leaves 12
    // zeros. Pointers into the old block are invalid after the move below.
    if (buffer && capacity > 0)
        std::memcpy(resized.get(), buffer.get(), static_cast<std::size_t>(std::min(capacity, size)));
    buffer = std::move(resized);
    capacity = size;
}

// Rounds towards positive infinity. The remainder has the sign of n, hence the two cases: 13 with
// 8 leaves 5 and gives 16, while -13 leaves -5 and gives -8. A multiple of zero or less returns n
// unchanged.
std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t m) {
    if (m <= 0) return n;
    const std::int64_t r = n % m;
    if (r == 0) return n;
    return r > 0 ? n + (m - r) : n - r;
}

// The step after INT32_MAX is 1, so a counter that starts positive never becomes 0 or negative.
std::int32_t IncrementWrapping(std::int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

int CompareBytes(const void* a, const void* b, std::size_t n, bool descending) {
    // A null first buffer answers 1 whatever the direction and length; b has no such test and must
    // be readable for n bytes.
    if (a == nullptr) return 1;
    // Bytes compare as unsigned, so 0x80 sorts after 0x7F.
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) {
            const int r = pa[i] < pb[i] ? -1 : 1;
            return descending ? -r : r;
        }
    }
    return 0;
}

int CountCommonPrefixBytes(const void* a, const void* b, int n) {
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    // The count stops at 254 and so fits in one byte; a negative n makes the limit negative and
    // yields 0.
    const int limit = std::min(n, 254);
    int count = 0;
    while (count < limit && pa[count] == pb[count]) ++count;
    return count;
}

// The pointer names the last byte and the scan runs backwards from it: for 05 00 00 the result is
// 2. At least n bytes must lie at and before it, up to the cap of 254.
int CountTrailingZeroBytes(const void* last, int n) {
    const auto* p = static_cast<const std::uint8_t*>(last);
    const int limit = std::min(n, 254);
    int count = 0;
    while (count < limit && *(p - count) == 0) ++count;
    return count;
}

void ZeroFillBytes(void* p, int n) {
    if (n <= 0) return;
    // At most 255 bytes are cleared in one call, so n = 300 leaves the last 45 untouched.
    std::memset(p, 0, static_cast<std::size_t>(std::min(n, 255)));
}

// ---- Counted-string text routines ------------------------------------------------

std::string LeftText(const std::string& s, std::int64_t n) {
    if (n <= 0) return {};
    // The minimum is taken in 64 bits before the cast, so an n beyond the end gives the whole
    // text.
    return s.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(s.size()))));
}

std::string RightText(const std::string& s, std::int64_t n) {
    if (n <= 0) return {};
    const auto len = static_cast<std::int64_t>(s.size());
    if (n >= len) return s;
    return s.substr(static_cast<std::size_t>(len - n));
}

std::string MidText(const std::string& s, std::int64_t from, std::int64_t n) {
    // A start before the text moves to 1 without shortening n: from -2 with n 3 on "abcdef" gives
    // "abc".
    if (from < 1) from = 1;
    const auto len = static_cast<std::int64_t>(s.size());
    // A start past the end has to leave here, because substr throws for a position beyond the
    // size.
    if (n <= 0 || from > len) return {};
    // The length is cut to what remains: from 5 with n 10 on "abcdef" takes min(10, 2) and gives
    // "ef".
    return s.substr(static_cast<std::size_t>(from - 1),
                    static_cast<std::size_t>(std::min(n, len - from + 1)));
}

std::size_t PosText(std::string_view sub, std::string_view s) {
    // find reports an empty text at index 0, which would come out as position 1; here it counts as
    // not found.
    if (sub.empty()) return 0;
    const std::size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t LastPosText(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string PadLeftText(const std::string& s, std::size_t length, char c) {
    // Text that is already long enough is returned whole, never cut to length.
    if (s.size() >= length) return s;
    return std::string(length - s.size(), c) + s;
}

std::string RepeatText(const std::string& s, std::int64_t n) {
    std::string result;
    if (n <= 0) return result;
    result.reserve(s.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) result += s;
    return result;
}

// Takes the part before the first separator and leaves the part after it in rest: "a;b;c" returns
// "a" and leaves "b;c". With no separator found, or an empty one, the whole text is returned and
// rest becomes empty, which is what ends the loop in SplitText.
std::string SplitFirst(std::string& rest, const std::string& separator) {
    const std::size_t p = separator.empty() ? std::string::npos : rest.find(separator);
    std::string first;
    if (p == std::string::npos) {
        first.swap(rest);
        rest.clear();
    } else {
        first = rest.substr(0, p);
        rest.erase(0, p + separator.size());
    }
    return first;
}

// Empty items in the middle are kept but one after a final separator is not, since the loop stops
// at an empty rest: "a;;b;" gives "a", "" and "b". Empty text gives an empty list.
void SplitText(const std::string& s, const std::string& separator, std::vector<std::string>& list) {
    list.clear();
    std::string rest = s;
    while (!rest.empty()) list.push_back(SplitFirst(rest, separator));
}

TKXDBCharSet CharSetFromText(std::string_view s) {
    TKXDBCharSet set;
    for (char c : s) set.Include(static_cast<std::uint8_t>(c));
    return set;
}

std::string CharSetToText(const TKXDBCharSet& set) {
    std::string result;
    // Starts at 1, so a zero character in the set is left out. The counter is an int because a
    // byte could never reach 256. The result is in byte order, whatever the order of the text the
    // set came from.
    for (int c = 1; c < 256; ++c)
        if (set.Contains(static_cast<std::uint8_t>(c))) result += static_cast<char>(c);
    return result;
}

std::string RemoveLineBreaks(std::string_view s) {
    std::string result;
    result.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') result += c;
    return result;
}

std::string ReduceDoubledQuotes(char quote, const std::string& s) {
    // Passing either quote character limits the work to that one; any other value handles both
    // kinds.
    const bool single = quote == '\'' || quote == '"';
    auto isQuote = [&](char c) { return single ? c == quote : (c == '\'' || c == '"'); };
    // Pairs are taken from the end, so the text is built backwards in one pass.
    std::string reversed;
    reversed.reserve(s.size());
    std::size_t i = s.size();
    while (i > 0) {
        const char c = s[i - 1];
        reversed += c;
        // Two equal quotes are consumed as one, so three in a row become two. A single quote next
        // to a double quote is no pair, since both characters must be the same.
        i -= (i >= 2 && isQuote(c) && s[i - 2] == c) ? 2 : 1;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

// ---- Zero-terminated primitives ------------------------------------------------------

void TrimLeftCharZ(char* s, char c) {
    std::size_t skip = 0;
    while (s[skip] != '\0' && s[skip] == c) ++skip;
    // Source and target overlap, which memmove allows; the extra byte carries the terminator
    // along.
    if (skip > 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
}

void TrimRightCharZ(char* s, char c) {
    std::size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == c) --len;
    s[len] = '\0';
}

void TrimCharZ(char* s, char c) {
    // Trimming the right end first leaves fewer bytes for the left trim to move.
    TrimRightCharZ(s, c);
    TrimLeftCharZ(s, c);
}

void LeftZ(const char* s, std::size_t n, char* dest) {
    // strnlen reads no further than n bytes, so s needs no terminator within them. The target
    // needs room for n + 1 bytes at most.
    const std::size_t len = strnlen(s, n);
    std::memcpy(dest, s, len);
    dest[len] = '\0';
}

void RightZ(const char* s, std::size_t n, char* dest) {
    const std::size_t len = std::strlen(s);
    // Text shorter than n gives an empty result here, whereas RightText returns all of it.
    if (len < n) {
        dest[0] = '\0';
        return;
    }
    std::memcpy(dest, s + (len - n), n);
    dest[n] = '\0';
}

void RepeatZ(const char* s, std::int64_t n, char* dest) {
    const std::size_t len = std::strlen(s);
    // Zero and negative counts still write one copy, unlike RepeatText, which returns nothing. The
    // target needs the text length times this count, plus one.
    const std::int64_t times = n <= 1 ? 1 : n;
    char* out = dest;
    for (std::int64_t i = 0; i < times; ++i) {
        std::memcpy(out, s, len);
        out += len;
    }
    *out = '\0';
}

std::size_t PosZ(const char* sub, const char* s) {
    if (*sub == '\0') return 0;
    const char* p = std::strstr(s, sub);
    return p == nullptr ? 0 : static_cast<std::size_t>(p - s) + 1;
}

std::size_t OccursZ(const char* sub, const char* s) {
    const std::size_t subLen = std::strlen(sub);
    if (subLen == 0) return 0;
    std::size_t count = 0;
    // The search resumes behind each hit, so hits do not overlap: "aa" occurs twice in "aaaa".
    // ReplaceZ steps the same way, which keeps ReplacedLength in agreement with it.
    for (const char* p = std::strstr(s, sub); p != nullptr; p = std::strstr(p + subLen, sub)) ++count;
    return count;
}

namespace {

// An empty search text would match at every position without moving forward, so both replace
// routines treat it as nothing to do.
bool ReplacementChangesNothing(const char* find, const char* replacement) {
    return *find == '\0' || std::strcmp(find, replacement) == 0;
}

}  // namespace

// The length without the terminator. Replacing "a" by "xyz" in "banana" gives 6 - 3 * 1 + 3 * 3 =
// 12. The subtraction cannot go below zero, because the hits do not overlap.
std::size_t ReplacedLength(const char* find, const char* replacement, const char* s) {
    const std::size_t len = std::strlen(s);
    if (ReplacementChangesNothing(find, replacement)) return len;
    const std::size_t findLen = std::strlen(find);
    const std::size_t replLen = std::strlen(replacement);
    const std::size_t n = OccursZ(find, s);
    return len - n * findLen + n * replLen;
}

// The target must hold ReplacedLength + 1 bytes. When something is replaced, dest must not overlap
// s or replacement; only the unchanged copy allows an overlap with s.
void ReplaceZ(const char* find, const char* replacement, const char* s, char* dest) {
    if (ReplacementChangesNothing(find, replacement)) {
        std::memmove(dest, s, std::strlen(s) + 1);
        return;
    }
    const std::size_t findLen = std::strlen(find);
    const std::size_t replLen = std::strlen(replacement);
    char* out = dest;
    const char* p = s;
    for (const char* hit = std::strstr(p, find); hit != nullptr; hit = std::strstr(p, find)) {
        std::memcpy(out, p, static_cast<std::size_t>(hit - p));
        out += hit - p;
        std::memcpy(out, replacement, replLen);
        out += replLen;
        // The scan goes on in the source, so inserted text is never searched again, even when it
        // contains the search text.
        p = hit + findLen;
    }
    const std::size_t tail = std::strlen(p);
    std::memcpy(out, p, tail);
    out[tail] = '\0';
}

// ---- Matching -----------------------------------------------------------------

int CompareCharDB(TKXDBLocaleID locale, const char* a, const char* b) {
    return CompareCharLocale(locale, *a, *b);
}

int CompareCharLocaleAt(TKXDBLocaleID locale, const char* a, const char* b) {
    return CompareCharLocale(locale, *a, *b);
}

// Stays on the terminator, so repeated calls cannot run past the end. A character is one byte and
// the locale plays no part.
const char* AdvanceChar(TKXDBLocaleID, const char* p) { return *p == '\0' ? p : p + 1; }

// Walks text and pattern together and, on a mismatch, retries from the latest "%" with one more
// character swallowed. For "abcbd" and "%bd" the "b" at index 1 matches but "d" fails on "c"; the
// retries move on to index 3, where "bd" fits.
bool MatchesLikePattern(TKXDBLocaleID locale, std::string_view text, std::string_view pattern, char escape) {
    std::size_t t = 0;
    std::size_t p = 0;
    bool haveBacktrack = false;
    std::size_t backPattern = 0;
    std::size_t backText = 0;

    // Returns to the most recent "%" with the text one character further than
    // last time; false when there is no such point or the text is used up.
    auto backtrack = [&]() {
        if (!haveBacktrack) return false;
        // Each retry uses the point up; passing the "%" again sets it anew with the later text
        // position.
        haveBacktrack = false;
        if (backText >= text.size()) return false;
        p = backPattern;
        t = backText + 1;
        return true;
    };

    // At the top of each round p never stands on an escaped character, because the escape and its
    // character are handled in one round. Otherwise the test below could take an escaped "%" at
    // the end for a wildcard.
    for (;;) {
        // A run of "%" at the end matches whatever rest, the empty one too.
        if (p < pattern.size() && escape != '%' && pattern.find_first_not_of('%', p) == std::string_view::npos)
            return true;
        const bool textDone = t >= text.size();
        const bool patternDone = p >= pattern.size();
        if (textDone && !patternDone) {
            if (!backtrack()) return false;
            continue;
        }
        if (textDone && patternDone) return true;
        bool literal = false;
        // With "!" as escape, "50!%" matches only the text "50%". An escape that ends the pattern
        // has no character to protect and falls through to the retry below.
        if (!patternDone && escape != '\0' && pattern[p] == escape) {
            ++p;
            literal = true;
        }
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (!literal && pc == '%') {
                haveBacktrack = true;
                backPattern = p;
                backText = t;
                ++p;
                continue;
            }
            // Reading text[t] is valid here, because both cases with the text used up have already
            // left this round.
            if ((!literal && pc == '_') || CompareCharLocale(locale, pc, text[t]) == 0) {
                ++p;
                ++t;
                continue;
            }
        }
        // Reached by a mismatch, by text left over after the pattern and by an escape at the
        // pattern's end.
        if (!backtrack()) return false;
    }
}

namespace {

// Recursive matcher that stores the answer for each pair of text and pattern positions, so several
// wildcards cannot make it solve the same pair twice. It holds views only: both texts must outlive
// it. The recursion gets deeper as the text gets longer.
class TWildcardMatcher {
public:
    TWildcardMatcher(std::string_view text, std::string_view pattern, bool sqlMode, bool caseSensitive,
                     char escape)
        : text_(text), pattern_(pattern), sqlMode_(sqlMode), caseSensitive_(caseSensitive), escape_(escape),
          memo_((text.size() + 1) * (pattern.size() + 1), -1) {}

    bool Match(std::size_t t, std::size_t p) {
        // Rows are one longer than the pattern, to hold the end position: with 3 pattern
        // characters, t = 2 and p = 1 use entry 2 * 4 + 1 = 9. The reference survives the
        // recursion because the vector is never resized.
        std::int8_t& known = memo_[t * (pattern_.size() + 1) + p];
        if (known < 0) known = Compute(t, p) ? 1 : 0;
        return known == 1;
    }

private:
    // Outside SQL mode "*" is the only wildcard; "_" and "?" are then ordinary characters.
    bool IsMany(char c) const { return sqlMode_ ? c == '%' : c == '*'; }

    bool Same(char a, char b) const {
        return caseSensitive_ ? a == b : UpperCaseChar(a) == UpperCaseChar(b);
    }

    bool Compute(std::size_t t, std::size_t p) {
        const std::size_t pLeft = pattern_.size() - p;
        // Has to come before the end-of-text test, since a final wildcard also matches an empty
        // rest.
        if (pLeft == 1 && IsMany(pattern_[p])) return true;
        if (t == text_.size()) return pLeft == 0;
        if (pLeft == 0) return false;
        if (escape_ != '\0' && pattern_[p] == escape_ && pLeft >= 2)
            return Same(pattern_[p + 1], text_[t]) && Match(t + 1, p + 2);
        // The wildcard either stands for nothing more, and the pattern moves on, or swallows one
        // character and stays.
        if (IsMany(pattern_[p])) return Match(t, p + 1) || Match(t + 1, p);
        if (sqlMode_ && pattern_[p] == '_') return Match(t + 1, p + 1);
        return Same(pattern_[p], text_[t]) && Match(t + 1, p + 1);
    }

    std::string_view text_;
    std::string_view pattern_;
    bool sqlMode_;
    bool caseSensitive_;
    char escape_;
    std::vector<std::int8_t> memo_;  // -1 unknown, 0 no, 1 yes, per (t, p)
};

}  // namespace

bool MatchesWildcard(std::string_view text, std::string_view pattern, bool sqlMode, bool caseSensitive,
                     char escape) {
    TWildcardMatcher matcher(text, pattern, sqlMode, caseSensitive, escape);
    // Starting at both beginnings makes the pattern cover the whole text, not just a part of it.
    return matcher.Match(0, 0);
}

// ---- Names and paths -------------------------------------------------------------

std::string TrimText(std::string_view s) {
    // Control characters are trimmed along with blanks. The cast matters where char is signed:
    // bytes from 0x80 up would be negative there and be trimmed too.
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

bool SameText(const std::string& a, const std::string& b) {
    // Names equal to CompareTextNoCase have the same bytes in lower case:
    // names that differ there are told apart without the collation.
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerCaseChar(a[i]) != LowerCaseChar(b[i])) return false;
    // Equal lower-case bytes are only a precondition; the collation has the last word.
    return CompareTextNoCase(a, b) == 0;
}

std::string ForwardToBackSlashes(std::string path) {
    std::replace(path.begin(), path.end(), AltPathDelimiter, PathDelimiter);
    return path;
}

namespace {

// Position of the extension's "." (after the last "\"), npos when none.
std::size_t ExtensionPos(const std::string& name) {
    const std::size_t dot = name.rfind(ExtensionDelimiter);
    if (dot == std::string::npos) return dot;
    const std::size_t slash = name.rfind(PathDelimiter);
    // A dot in a folder name is no extension: in "data.v1\orders" the dot at 4 lies before the
    // backslash at 7.
    if (slash != std::string::npos && slash > dot) return std::string::npos;
    return dot;
}

}  // namespace

std::string RemoveFileExt(const std::string& name, const std::string& ext) {
    const std::size_t dot = ExtensionPos(name);
    if (dot == std::string::npos) return name;
    // The extension is compared with its dot, so ext must include one; an empty ext removes
    // whatever extension there is.
    if (!ext.empty() && !SameText(name.substr(dot), ext)) return name;
    return name.substr(0, dot);
}

// Only the data extension is replaced, any other stays part of the name. With ".dat" and ".idx",
// "orders.dat" becomes "orders.idx" but "orders.v2" becomes "orders.v2.idx".
std::string MakeTableFileName(const std::string& name, const std::string& dataExt, const std::string& ext) {
    const std::string trimmed = TrimText(name);
    const std::size_t dot = ExtensionPos(trimmed);
    if (dot != std::string::npos && SameText(trimmed.substr(dot), dataExt))
        return trimmed.substr(0, dot) + ext;
    return trimmed + ext;
}

std::string AddTrailingBackslash(const std::string& path) {
    std::string result = TrimText(path);
    // An empty path stays empty; a backslash added to it would turn "no folder" into a root path.
    if (!result.empty() && result.back() != PathDelimiter) result += PathDelimiter;
    return result;
}

std::string RemoveTrailingBackslash(const std::string& path) {
    std::string result = TrimText(path);
    if (!result.empty() && result.back() == PathDelimiter) result.pop_back();
    return result;
}

std::string RemoveLeadingBackslash(const std::string& path) {
    std::string result = TrimText(path);
    if (!result.empty() && result.front() == PathDelimiter) result.erase(0, 1);
    return result;
}

std::string RemoveTrailingBackslashes(const std::string& path) {
    std::string result = TrimText(path);
    while (!result.empty() && result.back() == PathDelimiter) result.pop_back();
    return result;
}

std::string RemoveLeadingBackslashes(const std::string& path) {
    std::string result = TrimText(path);
    const std::size_t first = result.find_first_not_of(PathDelimiter);
    // A text of nothing but backslashes has no first other character and is erased whole.
    result.erase(0, first == std::string::npos ? result.size() : first);
    return result;
}

std::string RemoveSurroundingBackslashes(const std::string& path) {
    // The second call trims again, so blanks laid bare behind the leading backslashes go as well.
    return RemoveTrailingBackslashes(RemoveLeadingBackslashes(path));
}

bool NameHasPath(const std::string& name) {
    return name.find(DriveDelimiter) != std::string::npos || name.find(PathDelimiter) != std::string::npos;
}

namespace {

// Follows the same rule as TrimText but only narrows the view, without a copy.
void TrimView(std::string_view& s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
}

}  // namespace

bool IsMemoryDatabaseName(const std::string& name) {
    // The name as RemoveSurroundingBackslashes leaves it (trimmed, leading
    // backslashes off, trimmed again, trailing backslashes off), looked at
    // in place: every statement asks this of its database names.
    std::string_view s(name);
    TrimView(s);
    while (!s.empty() && s.front() == PathDelimiter) s.remove_prefix(1);
    TrimView(s);
    while (!s.empty() && s.back() == PathDelimiter) s.remove_suffix(1);
    static const std::string memory("Memory");
    // The length test turns away other names before a string has to be built for SameText.
    if (s.size() != memory.size()) return false;
    return SameText(std::string(s), memory);
}

namespace {

// Index just behind the last delimiter, 0 when there is none: "C:\db\orders.dat" gives 6. A path
// that ends in a delimiter gives its full length, hence an empty file name.
std::size_t FileNameStart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == PathDelimiter || c == AltPathDelimiter || c == DriveDelimiter) return i;
    }
    return 0;
}

}  // namespace

std::string TableNameFromFileName(const std::string& path, const std::string& dataExt) {
    std::string_view name(path);
    name.remove_prefix(FileNameStart(name));
    if (!dataExt.empty() && name.size() >= dataExt.size() &&
        SameText(std::string(name.substr(name.size() - dataExt.size())), dataExt))
        name.remove_suffix(dataExt.size());
    return std::string(name);
}

void ListFileNames(std::vector<std::string>& list, const std::string& pattern, bool withExtension) {
    // Cleared first, so a folder that cannot be resolved or opened yields an empty list, not the
    // previous one.
    list.clear();
    const std::size_t start = FileNameStart(pattern);
    std::string directory = pattern.substr(0, start);
    std::string namePattern = pattern.substr(start);
    // The matcher takes the dot literally, so "*.*" would miss files without an extension.
    if (namePattern == "*.*") namePattern = "*";
    // Built, not copied in place: GCC 12 takes the in-place copy of a literal for an overlap (-Wrestrict).
    if (directory.empty()) directory = std::string(".");
    std::string systemDirectory;
    if (!OSResolvePath(directory, systemDirectory)) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(systemDirectory, ec);
    if (ec) return;
    for (const auto& entry : it) {
        // Converted before matching, so that the pattern, the result and the sort all use the same
        // code page.
        const std::string name = Utf8ToCp1252(entry.path().filename().string());
        if (name.empty() || name.front() == '.') continue;
        std::error_code statusError;
        // The link test is needed as well, because is_regular_file follows a link to its target.
        // An entry whose status cannot be read is skipped.
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError)) continue;
        if (!MatchesWildcard(name, namePattern, false, false)) continue;
        list.push_back(withExtension ? name : RemoveFileExt(name));
    }
    // Directory iteration promises no order.
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
}

// ---- Identifier characters ---------------------------------------------------------

bool IsDelimiterChar(char c) {
    // Blanks, quotes and parentheses are not in this set.
    switch (c) {
        case '*': case '+': case ',': case '-': case '.': case '/': case ':':
        case ';': case '<': case '=': case '>': case '\\': case '`':
            return true;
        default:
            return false;
    }
}

// ---- Plan wording and type names ------------------------------------------------------

std::string OptimizationLevelText(int level) {
    switch (level) {
        case 0: return "UN-OPTIMIZED";
        case 1: return "PARTIALLY-OPTIMIZED";
        case 2: return "OPTIMIZED";
        // Unknown numbers give an empty text, not an error, here and in the other wording
        // functions below.
        default: return {};
    }
}

std::string JoinTypeText(int joinType) {
    switch (joinType) {
        case 0: return "CARTESIAN JOIN";
        case 1: return "INNER JOIN";
        case 2: return "LEFT OUTER JOIN";
        default: return {};
    }
}

std::string SetOperationText(int operation) {
    switch (operation) {
        case 1: return "UNION";
        case 2: return "UNION ALL";
        case 3: return "INTERSECT";
        case 4: return "INTERSECT ALL";
        case 5: return "EXCEPT";
        case 6: return "EXCEPT ALL";
        default: return {};
    }
}

std::string FieldTypeToSQLText(std::uint8_t type, std::uint8_t subtype, std::int32_t size, std::int32_t scale) {
    switch (type) {
        case kxftString:
            // The length shown is one less than the field size: size 21 gives CHAR(20). Byte
            // fields below show their size unchanged.
            if (subtype == kxstFixedChar) return "CHAR(" + std::to_string(size - 1) + ")";
            if (subtype == kxstWideChar) return "WIDECHAR(" + std::to_string(size - 1) + ")";
            if (subtype == kxstGUID) return "GUID";
            // Any other string subtype is worded as VARCHAR.
            return "VARCHAR(" + std::to_string(size - 1) + ")";
        case kxftDate: return "DATE";
        case kxftBLOB:
            if (subtype == kxstMemo) return "MEMO";
            if (subtype == kxstGraphic) return "GRAPHIC";
            return "BLOB";
        case kxftBoolean: return "BOOLEAN";
        case kxftSmallInt: return "SMALLINT";
        case kxftInteger: return subtype == kxstAutoInc ? "AUTOINC" : "INTEGER";
        case kxftFloat: return subtype == kxstCurrency ? "MONEY" : "FLOAT";
        case kxftBCD: return "DECIMAL(0," + std::to_string(scale) + ")";
        case kxftBytes: return "BYTES(" + std::to_string(size) + ")";
        case kxftTime: return "TIME";
        case kxftTimestamp: return "TIMESTAMP";
        case kxftWord: return "WORD";
        case kxftVarBytes: return "VARBYTES(" + std::to_string(size) + ")";
        case kxftLargeInt: return "LARGEINT";
        default: return {};
    }
}

// ---- Locale string lists -----------------------------------------------------------

bool LocaleStringListsEqual(TKXDBLocaleID locale, const std::vector<std::string>* a,
                            const std::vector<std::string>* b) {
    // Two missing lists are equal, but a missing list differs from an empty one.
    if (a == nullptr || b == nullptr) return a == b;
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (CompareStringsLocale(locale, (*a)[i], (*b)[i], true) != 0) return false;
    return true;
}

// ---- Old table headers --------------------------------------------------------------

void ScrambleBuffer(void* buffer, std::size_t n, std::uint8_t keyLow, std::uint8_t keyHigh) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        // XOR undoes itself, so a second run with the same starting keys restores the buffer. Both
        // keys move at each byte and wrap within 8 bits: from 0x10 and 0x20 the masks are 0x30,
        // then 0x11 ^ 0x1F = 0x0E. The mask depends on the position, so a run must begin at the
        // same byte as the first.
        p[i] = static_cast<std::uint8_t>(p[i] ^ keyLow ^ keyHigh);
        keyLow = static_cast<std::uint8_t>(keyLow + 1);
        keyHigh = static_cast<std::uint8_t>(keyHigh - 1);
    }
}

}  // namespace kxdb
