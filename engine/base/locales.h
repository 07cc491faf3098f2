#pragma once
// Locales and collation.
//
// Every table carries a locale id that decides how its strings compare and
// how case-insensitive index keys are upper-cased. Locale 0, "ANSI
// Standard", is plain byte order. The other locales are the ones this engine
// carries itself (German, German phone book, English): their collation is
// table-driven over Windows-1252 and frozen (see collation_tables.inc and
// tools/collation/gen_collation.py), so index order never depends on the
// host system.
//
// Collation of the carried locales, from the first level to the last:
//   1. base characters: control characters, punctuation and symbols, then
//      digits, then letters; a letter with a diacritic counts as its base
//      letter, sharp s as "ss", ae/oe ligatures as "ae"/"oe" (the phone book
//      also reads a/o/u with diaeresis as "ae"/"oe"/"ue");
//   2. diacritics (only where a comparison does not ignore them);
//   3. case, lower case first (only where a comparison does not ignore it).
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kxdb {

class TKXDBEngineManager;

using TKXDBLocaleID = std::int32_t;

constexpr TKXDBLocaleID KXDB_ANSI_LOCALE = 0;
constexpr TKXDBLocaleID KXDB_GERMAN_LOCALE = 0x0407;
constexpr TKXDBLocaleID KXDB_GERMAN_PHONE_BOOK_LOCALE = 0x10407;
constexpr TKXDBLocaleID KXDB_ENGLISH_US_LOCALE = 0x0409;

using TKXDBSortTable = std::array<std::uint8_t, 256>;

// One locale of the engine manager's locale list.
class TKXDBLocale {
public:
    TKXDBLocale(TKXDBEngineManager* engine, TKXDBLocaleID localeID, std::string name,
                std::string shortName);
    TKXDBLocale(const TKXDBLocale&) = delete;
    TKXDBLocale& operator=(const TKXDBLocale&) = delete;

    TKXDBEngineManager* EngineManager() const { return engine_; }
    TKXDBLocaleID LocaleID() const { return localeID_; }
    const std::string& Name() const { return name_; }
    const std::string& ShortName() const { return shortName_; }

    // The characters in collation order: bytes 0..31 are the characters
    // 0..31, bytes 32..255 the characters 32..255 sorted by
    // CompareCharLocale (byte order for locale 0; equal characters keep their
    // byte order). Byte 255 is the character that collates highest. Built on
    // first use.
    const TKXDBSortTable& GetSortTable() const;
    bool SortTableBuilt() const { return sortTableBuilt_; }

private:
    TKXDBEngineManager* engine_;
    TKXDBLocaleID localeID_;
    std::string name_;
    std::string shortName_;
    mutable TKXDBSortTable sortTable_{};
    mutable bool sortTableBuilt_ = false;
    mutable std::once_flag sortTableOnce_;
};

// A locale as the system offers it before the list is built: the 8-digit
// hexadecimal id text, the language name and the abbreviated language name.
struct TKXDBSystemLocaleEntry {
    std::string IDText;
    std::string Name;
    std::string ShortName;
};

// The locales the engine carries, as the system enumeration would give them
// (language ids only; sort variants such as the German phone book are added
// by the list builder).
const std::vector<TKXDBSystemLocaleEntry>& SystemLocaleEntries();

// ---- Comparison primitives --------------------------------------------------
// Every result is -1, 0 or 1. Texts are Windows-1252 bytes.

// Two names (tables, databases, files, indexes, fields) compared without
// regard to case by the user's locale (German): base letters, then
// diacritics; names that differ in more than case never compare equal.
int CompareTextNoCase(const std::string& a, const std::string& b);
// The same for texts that lie inside other strings (no copy).
int CompareTextNoCaseView(std::string_view a, std::string_view b);

// Two texts compared case-sensitively by the user's locale (German): base
// letters, diacritics, then case.
int CompareLocaleText(const std::string& a, const std::string& b);

// Two zero-terminated string values compared by a locale. Carried locales:
// base letters, then case unless caseInsensitive; diacritics are ignored.
// With maxLength > 0 each string is cut to at most maxLength characters (and
// no byte beyond them is read); 0 compares the whole strings.
// Locale 0: unsigned byte order, after upper-casing when caseInsensitive.
int CompareStringsLocale(TKXDBLocaleID locale, const char* a, const char* b, bool caseInsensitive,
                         int maxLength = 0);
int CompareStringsLocale(TKXDBLocaleID locale, const std::string& a, const std::string& b,
                         bool caseInsensitive, int maxLength = 0);

// Two characters: a carried locale compares them as one-character strings
// (diacritics ignored, case counts); locale 0 by byte value.
int CompareCharLocale(TKXDBLocaleID locale, char a, char b);

// Case mapping in place; the length never changes (a character without a
// single-character counterpart in Windows-1252, like sharp s, stays).
void UpperCaseLocale(TKXDBLocaleID locale, char* text);
void UpperCaseLocale(TKXDBLocaleID locale, std::string& text);
void LowerCaseLocale(TKXDBLocaleID locale, char* text);
void LowerCaseLocale(TKXDBLocaleID locale, std::string& text);
// Copies, for convenience.
std::string UpperCaseText(TKXDBLocaleID locale, std::string text);
std::string LowerCaseText(TKXDBLocaleID locale, std::string text);

// Single characters.
char UpperCaseChar(char c);
char LowerCaseChar(char c);

}  // namespace kxdb
