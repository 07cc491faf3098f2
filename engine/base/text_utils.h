#pragma once
// The engine's small text, byte, name and path routines.
//
// Texts are Windows-1252 byte strings. Positions of the counted-string
// routines are 1-based. The "...Z" routines work on zero-terminated buffers
// that the caller has sized (the SQL string functions size them first).
// Logical paths use "\" as the separator; the operating-system layer turns
// them into "/" paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/locales.h"

namespace kxdb {

// A set of character codes: code c is in the set when bit (c mod 8) of byte
// (c div 8) is 1. Stored as these 32 bytes in a table's data header.
struct TKXDBCharSet {
    std::array<std::uint8_t, 32> Bits{};
    bool Contains(std::uint8_t c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
    void Include(std::uint8_t c) { Bits[c >> 3] = std::uint8_t(Bits[c >> 3] | (1u << (c & 7))); }
    void Exclude(std::uint8_t c) { Bits[c >> 3] = std::uint8_t(Bits[c >> 3] & ~(1u << (c & 7))); }
    void IncludeRange(std::uint8_t first, std::uint8_t last) {
        for (unsigned c = first; c <= last; ++c) Include(std::uint8_t(c));
    }
    bool operator==(const TKXDBCharSet&) const = default;
};


// ---- Objects and buffers ------------------------------------------------------

// Clears the reference first, then frees the object it held.
template <class T>
void FreeObjectAndNil(std::unique_ptr<T>& ref) {
    std::unique_ptr<T> held = std::move(ref);
    ref = nullptr;
    held.reset();
}

// size > 0: a buffer smaller than size grows to exactly size (allocated when
// empty, the added bytes zero, the old bytes kept); a larger one shrinks to
// size only when allowShrink. size <= 0 frees the buffer. capacity always
// holds the allocated size.
void ResizeBuffer(std::int32_t size, std::unique_ptr<std::uint8_t[]>& buffer, std::int32_t& capacity,
                  bool allowShrink);

// n when n is a multiple of m, else the next multiple of m above n (m > 0).
std::int64_t RoundUpToMultiple(std::int64_t n, std::int64_t m);
// n + 1, but the largest 32-bit integer becomes 1 (auto-increment counters).
std::int32_t IncrementWrapping(std::int32_t n);

inline std::int32_t MaxInteger(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int32_t MinInteger(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int64_t MaxLargeInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
inline std::int64_t MinLargeInt(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
inline std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
inline std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
inline std::int16_t MinSmallInt(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
// Currency values are the engine's 64-bit value x 10,000.
inline std::int64_t MaxCurrency(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
inline std::int64_t MinCurrency(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline double MaxFloat(double a, double b) { return a > b ? a : b; }
inline double MinFloat(double a, double b) { return a < b ? a : b; }
inline std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
inline std::uint8_t MinByte(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }

// 0 when the n bytes are equal, else -1 or 1 by the first differing byte
// (unsigned; a's byte smaller gives -1); descending swaps the sign. A null a
// gives 1.
int CompareBytes(const void* a, const void* b, std::size_t n, bool descending = false);
// Equal leading bytes of two keys, at most n and at most 254.
int CountCommonPrefixBytes(const void* a, const void* b, int n);
// Zero bytes counted backwards from last (inclusive), at most n and at most 254.
int CountTrailingZeroBytes(const void* last, int n);
// Writes n (at most 255) zero bytes.
void ZeroFillBytes(void* p, int n);

// ---- Counted-string text routines ------------------------------------------------

std::string LeftText(const std::string& s, std::int64_t n);
// The last n characters.
std::string RightText(const std::string& s, std::int64_t n);
std::string MidText(const std::string& s, std::int64_t from, std::int64_t n);
// 1-based position of the first occurrence; 0 when absent (or sub empty).
std::size_t PosText(std::string_view sub, std::string_view s);
// 1-based position of the last occurrence; 0 when absent (or sub empty).
std::size_t LastPosText(std::string_view sub, std::string_view s);
// Prefixes c until the text has the length.
std::string PadLeftText(const std::string& s, std::size_t length, char c);
// s n times; empty for n <= 0.
std::string RepeatText(const std::string& s, std::int64_t n);
// Returns the text before the first separator and leaves what follows it in
// rest; without a separator returns all of rest and empties it.
std::string SplitFirst(std::string& rest, const std::string& separator);
// Clears the list and adds the SplitFirst pieces until the rest is empty:
// "a,,b" gives "a", "", "b"; "a," gives only "a".
void SplitText(const std::string& s, const std::string& separator, std::vector<std::string>& list);

TKXDBCharSet CharSetFromText(std::string_view s);
// The characters 1..255 of the set in code order.
std::string CharSetToText(const TKXDBCharSet& set);

// s without any CR or LF.
std::string RemoveLineBreaks(std::string_view s);
// quote ' or ": every doubled quote of that kind becomes one; any other
// quote: doubled single and doubled double quotes both become one. Pairs are
// taken from the end backwards, so three quotes in a row become two.
std::string ReduceDoubledQuotes(char quote, const std::string& s);

// ---- Zero-terminated primitives of the SQL string functions ---------------------

void TrimLeftCharZ(char* s, char c);
void TrimRightCharZ(char* s, char c);
void TrimCharZ(char* s, char c);
// The first n characters (all of s when shorter). dest holds n + 1 bytes.
void LeftZ(const char* s, std::size_t n, char* dest);
// The last n characters; empty when s is shorter than n.
void RightZ(const char* s, std::size_t n, char* dest);
// s written n times (once when n <= 1). dest holds strlen(s) * max(n,1) + 1.
void RepeatZ(const char* s, std::int64_t n, char* dest);
// 1-based position of the first occurrence, 0 when absent (or sub empty).
std::size_t PosZ(const char* sub, const char* s);
// Non-overlapping occurrences, searching on after each match (0 for empty sub).
std::size_t OccursZ(const char* sub, const char* s);
// Every non-overlapping occurrence of find (left to right) replaced. Copies s
// unchanged when find equals replacement or find is empty. dest holds
// ReplacedLength(...) + 1 bytes.
void ReplaceZ(const char* find, const char* replacement, const char* s, char* dest);
std::size_t ReplacedLength(const char* find, const char* replacement, const char* s);

// ---- Matching -----------------------------------------------------------------

// SQL LIKE: "%" any run of characters, "_" one character; escape '\0' means
// no escape character. Characters compare by the locale (case counts unless
// the caller has upper-cased both sides).
bool MatchesLikePattern(TKXDBLocaleID locale, std::string_view text, std::string_view pattern,
                        char escape = '\0');
// Name patterns: "*" (or "%" in SQL mode) any run, "_" one character in SQL
// mode only; escape '\0' means none.
bool MatchesWildcard(std::string_view text, std::string_view pattern, bool sqlMode, bool caseSensitive,
                     char escape = '\0');

// The characters at a and b compared with the locale's character comparison.
// Every locale the engine carries is single-byte, so a character is one byte.
int CompareCharDB(TKXDBLocaleID locale, const char* a, const char* b);
int CompareCharLocaleAt(TKXDBLocaleID locale, const char* a, const char* b);
// One character on; never past the terminator.
const char* AdvanceChar(TKXDBLocaleID locale, const char* p);

// ---- Names and paths -------------------------------------------------------------

constexpr char PathDelimiter = '\\';
constexpr char AltPathDelimiter = '/';
constexpr char DriveDelimiter = ':';
constexpr char ExtensionDelimiter = '.';
inline constexpr const char* PathDelimiterText = "\\";
inline constexpr const char* AltPathDelimiterText = "/";
inline constexpr const char* DriveDelimiterText = ":";
inline constexpr const char* ExtensionDelimiterText = ".";

// Removes characters up to and including the blank at both ends.
std::string TrimText(std::string_view s);
// Case-insensitive equality of two names (CompareTextNoCase).
bool SameText(const std::string& a, const std::string& b);

std::string ForwardToBackSlashes(std::string path);
// Removes the text from the last "." when that "." comes after the last "\";
// with ext not empty only when the removed part equals ext ignoring case.
std::string RemoveFileExt(const std::string& name, const std::string& ext = "");
// The trimmed name; an extension equal to dataExt (ignoring case) is replaced
// by ext, otherwise ext is appended.
std::string MakeTableFileName(const std::string& name, const std::string& dataExt,
                              const std::string& ext);
std::string AddTrailingBackslash(const std::string& path);
std::string RemoveTrailingBackslash(const std::string& path);
std::string RemoveLeadingBackslash(const std::string& path);
std::string RemoveTrailingBackslashes(const std::string& path);
std::string RemoveLeadingBackslashes(const std::string& path);
std::string RemoveSurroundingBackslashes(const std::string& path);
// True when the name contains ":" or "\".
bool NameHasPath(const std::string& name);
// The name without surrounding backslashes is "Memory" (ignoring case).
bool IsMemoryDatabaseName(const std::string& name);
// The file-name part of a path ("\", "/" or ":" end the directory part), with
// dataExt removed when the name ends with it (ignoring case).
std::string TableNameFromFileName(const std::string& path, const std::string& dataExt);
// Clears the list and adds the names of the regular files (not hidden: no
// leading ".") matching a logical path pattern such as "C:\data\*.dat" ("*"
// any run of characters, matched ignoring case; "*.*" matches every name),
// sorted by name, with or without their extension.
void ListFileNames(std::vector<std::string>& list, const std::string& pattern, bool withExtension);

// ---- Identifier characters ---------------------------------------------------------

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A-Z, a-z, "_" or a byte 128..254.
inline bool IsIdentStartChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}
inline bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigit(c); }
inline bool IsIdentExtraChar(char c) { return c == '!' || c == '$' || c == '@'; }
// * + , - . / : ; < = > \ and the backquote: the default word delimiters of
// the text index.
bool IsDelimiterChar(char c);

// ---- Plan wording and type names ------------------------------------------------------

std::string OptimizationLevelText(int level);
std::string JoinTypeText(int joinType);
std::string SetOperationText(int operation);
// The SQL type name of a field ("VARCHAR(30)", "DECIMAL(0,2)", ...); empty
// for a type without one.
std::string FieldTypeToSQLText(std::uint8_t type, std::uint8_t subtype, std::int32_t size,
                               std::int32_t scale);

// ---- Locale string lists -----------------------------------------------------------

// Same count and every pair equal by the locale ignoring case; one absent
// list is unequal, two absent lists are equal.
bool LocaleStringListsEqual(TKXDBLocaleID locale, const std::vector<std::string>* a,
                            const std::vector<std::string>* b);

// ---- Old table headers --------------------------------------------------------------

// XORs each byte with both key bytes, then keyLow += 1 and keyHigh -= 1
// (wrapping). Applying it twice with the same key restores the bytes.
void ScrambleBuffer(void* buffer, std::size_t n, std::uint8_t keyLow, std::uint8_t keyHigh);

}  // namespace kxdb
