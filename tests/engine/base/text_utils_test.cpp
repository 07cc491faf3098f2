/*
 * Checks the text, byte, buffer, path and naming helpers of the kxdb engine against fixed
 * expectations. Most tests hold a local table of rows and run one loop over it, so a new case is a
 * new row, and the row's text is printed when it fails. Accented letters are written as hex
 * escapes for single Windows-1252 bytes, so results don't depend on the encoding of the source. No
 * state is shared between tests; output lists are often preset with a "stale" entry to prove that
 * the routine replaces what was there.
 */
#include "engine/base/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/base/field_types.h"
#include "support/temp_dir.h"

namespace {

using namespace kxdb;

// ---- Names ------------------------------------------------------------------------

// SameText answers as CompareTextNoCase does: equal in case only, and
// different where the collation alone calls two names alike (umlaut and
// plain letter, sharp s and "ss", a ligature and its letters) or where the
// lengths differ.
TEST(SameText, AgreesWithCompareTextNoCase) {
    struct Pair {
        std::string A;
        std::string B;
        bool Same;
    };
    // A hex escape swallows every hex digit that follows it. "\xDF" "e" is therefore split into
    // two literals, since "\xDFe" would be one oversized escape, while "\xFCler" needs no split
    // because "l" is no hex digit.
    const Pair pairs[] = {
        {"Schueler", "SCHUELER", true},
        {"Sch\xFCler", "SCH\xDCLER", true},
        {"RecordID", "recordid", true},
        {"", "", true},
        {"Nr_1", "nR_1", true},
        {"Sch\xFCler", "Schuler", false},
        {"Stra\xDF" "e", "STRASSE", false},
        {"\xE6", "ae", false},
        {"Kurs", "Kurse", false},
        {"Nr", "Nr ", false},
        {"", "a", false},
        {"abc", "abd", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.A + " / " + p.B);
        EXPECT_EQ(SameText(p.A, p.B), p.Same);
        // Swapped arguments must give the same answer, which matters for the rows of unequal
        // length: a comparison that stops at the end of its first argument would call "Kurs" and
        // "Kurse" equal in one direction.
        EXPECT_EQ(SameText(p.B, p.A), p.Same);
        EXPECT_EQ(SameText(p.A, p.B), CompareTextNoCase(p.A, p.B) == 0);
    }
}

// ---- LIKE ------------------------------------------------------------------------

struct LikeCase {
    std::string Text;
    std::string Pattern;
    // Zero means that there is no escape character, so a backslash in the pattern then stands for
    // itself.
    char Escape;
    // Locale 0 keeps accented letters apart from plain ones. The German locale lets the pattern
    // "Mu" match "M\xFC", yet upper and lower case stay different under both.
    TKXDBLocaleID Locale;
    bool Expected;
};

// A failed match goes back to the latest "%" and lets it take one character more. For "aXbXc" and
// "%X_c", the first "X" leaves "_" on "b" and "c" facing "X"; the second "X" leaves "_" on "c" and
// no text for the last letter, so the answer is false. An escaped "%" needs a real percent sign:
// "a\%%" rejects "a" but accepts "a%". A pattern that ends in a lone escape character doesn't
// match "abc".
TEST(MatchesLikePattern, Table) {
    const LikeCase cases[] = {
        {"abc", "a%", 0, 0, true},
        {"abc", "%c", 0, 0, true},
        {"abc", "%b%", 0, 0, true},
        {"abc", "a_c", 0, 0, true},
        {"abc", "abc%", 0, 0, true},
        {"abc", "abc", 0, 0, true},
        {"abc", "ab", 0, 0, false},
        {"abc", "_", 0, 0, false},
        {"abc", "%d", 0, 0, false},
        {"abc", "abcd", 0, 0, false},
        {"abc", "___", 0, 0, true},
        {"abc", "____", 0, 0, false},
        {"", "", 0, 0, true},
        {"", "%", 0, 0, true},
        {"", "_", 0, 0, false},
        {"", "%a", 0, 0, false},
        // Backtracking to the most recent "%".
        {"aXbXc", "%X%c", 0, 0, true},
        {"aXbXc", "%X_X%", 0, 0, true},
        {"aXbXc", "%X_c", 0, 0, false},
        {"abab", "%ab", 0, 0, true},
        {"aaa", "%aa", 0, 0, true},
        {"abcbd", "a%b%d", 0, 0, true},
        {"abcbx", "a%b%d", 0, 0, false},
        // A run of "%" at the end matches the empty rest as one "%" does.
        {"a", "a%%", 0, 0, true},
        {"a", "%a%%", 0, 0, true},
        {"", "%%%", 0, 0, true},
        {"abc", "a%%", 0, 0, true},
        {"a", "a\\%%", '\\', 0, false},
        {"a%", "a\\%%", '\\', 0, true},
        // A "%" that matched at the end of the text cannot take more.
        {"a", "a%b", 0, 0, false},
        {"ab", "%b%c", 0, 0, false},
        // Escape character.
        {"a%c", "a\\%c", '\\', 0, true},
        {"abc", "a\\%c", '\\', 0, false},
        {"a_c", "a\\_c", '\\', 0, true},
        {"abc", "a\\_c", '\\', 0, false},
        {"50%", "%\\%", '\\', 0, true},
        {"a\\c", "a\\\\c", '\\', 0, true},
        {"abc", "abc\\", '\\', 0, false},
        {"a\\bc", "a\\%", 0, 0, true},  // without an escape character "\" is plain
        // Case counts; the locale decides about accents.
        {"abc", "A%", 0, 0, false},
        {"abc", "A%", 0, KXDB_GERMAN_LOCALE, false},
        {"M\xFCller", "Mu%", 0, KXDB_GERMAN_LOCALE, true},
        {"M\xFCller", "Mu%", 0, 0, false},
        {"M\xFCller", "M_ller", 0, 0, true},
    };
    // The message prints a blank for "no escape", because streaming the zero itself would put a
    // NUL byte into the output.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesLikePattern(c.Locale, c.Text, c.Pattern, c.Escape), c.Expected)
            << "'" << c.Text << "' LIKE '" << c.Pattern << "' escape=" << (c.Escape ? c.Escape : ' ');
}

TEST(MatchesLikePattern, ReadsOnlyTheGivenTextAndPattern) {
    // Views into larger buffers: matching must stop at the view's end.
    const std::string text = "abcdef";
    // The bytes behind the views are chosen to change the answers. Reading on into "XYZ" would
    // make the first check fail, and reading on to the "c" behind the two-character view "ab"
    // would make the second one match.
    const std::string pattern = "a%cXYZ";
    EXPECT_TRUE(MatchesLikePattern(0, std::string_view(text).substr(0, 3), std::string_view(pattern).substr(0, 3)));
    EXPECT_FALSE(MatchesLikePattern(0, std::string_view(text).substr(0, 2), std::string_view(pattern).substr(0, 3)));
}

// ---- Wildcards ---------------------------------------------------------------------

struct WildcardCase {
    std::string Text;
    std::string Pattern;
    // Chooses the wildcard alphabet: "%" and "_" when true, "*" when false. The characters of the
    // other alphabet are then compared as plain text.
    bool SqlMode;
    bool CaseSensitive;
    char Escape;
    bool Expected;
};

// Two rows are easy to misjudge. Empty text doesn't match "**", although it matches "*", and
// MatchesLikePattern accepts a run of "%" for empty text. The last row makes many stars compete
// for a long run of "a" with no "c" to find; a matcher that tried every way of sharing the letters
// among the stars would seem to hang here.
TEST(MatchesWildcard, Table) {
    const WildcardCase cases[] = {
        {"Table1", "Tab*", false, true, 0, true},
        {"Table1", "*1", false, true, 0, true},
        {"Table1", "*", false, true, 0, true},
        {"Table1", "tab*", false, true, 0, false},
        {"Table1", "tab*", false, false, 0, true},
        {"Table1", "T*e*1", false, true, 0, true},
        {"Table1", "Table_", false, true, 0, false},  // "_" is plain outside SQL mode
        {"Table_", "Table_", false, true, 0, true},
        {"Table1", "Table_", true, true, 0, true},
        {"Table1", "Tab%", true, true, 0, true},
        {"Table1", "Tab*", true, true, 0, false},     // "*" is plain in SQL mode
        {"", "*", false, true, 0, true},
        {"", "", false, true, 0, true},
        {"", "**", false, true, 0, false},
        {"abc", "", false, true, 0, false},
        {"a*c", "a\\*c", false, true, '\\', true},
        {"abc", "a\\*c", false, true, '\\', false},
        {"\xE4rger", "\xC4*", false, false, 0, true},  // case-insensitive over Windows-1252
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", false, true, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.Text, c.Pattern, c.SqlMode, c.CaseSensitive, c.Escape), c.Expected)
            << "'" << c.Text << "' ~ '" << c.Pattern << "' sql=" << c.SqlMode << " cs=" << c.CaseSensitive;
}

// ---- Zero-terminated primitives ------------------------------------------------------

std::string Trimmed(void (*trim)(char*, char), const std::string& s, char c) {
    // The trim routines change their argument in place, so they get a writable copy with its own
    // terminator.
    std::vector<char> buffer(s.begin(), s.end());
    buffer.push_back('\0');
    trim(buffer.data(), c);
    // The returned string is built up to the first zero byte, so it shows the trimmed length and
    // not the size of the buffer.
    return buffer.data();
}

// A whole run of the character goes at the chosen end, while one inside the text stays, as in
// "axb". Text made up of nothing else becomes empty.
TEST(ZeroTerminated, TrimRuns) {
    EXPECT_EQ(Trimmed(TrimLeftCharZ, "xxabxx", 'x'), "abxx");
    EXPECT_EQ(Trimmed(TrimRightCharZ, "xxabxx", 'x'), "xxab");
    EXPECT_EQ(Trimmed(TrimCharZ, "xxabxx", 'x'), "ab");
    EXPECT_EQ(Trimmed(TrimCharZ, "xxxx", 'x'), "");
    EXPECT_EQ(Trimmed(TrimCharZ, "axb", 'x'), "axb");
}

TEST(ZeroTerminated, LeftRightRepeat) {
    // Large enough for the longest result below, "ababab" with its terminator.
    char dest[16];
    LeftZ("abc", 5, dest);
    EXPECT_STREQ(dest, "abc");
    LeftZ("abc", 2, dest);
    EXPECT_STREQ(dest, "ab");
    // RightZ doesn't clip as LeftZ does: asking for 5 of 3 characters gives an empty result.
    // RightText, further down, returns the whole text in that case.
    RightZ("abc", 5, dest);
    EXPECT_STREQ(dest, "");
    RightZ("abc", 2, dest);
    EXPECT_STREQ(dest, "bc");
    RepeatZ("ab", 3, dest);
    EXPECT_STREQ(dest, "ababab");
    // A count of zero or below still writes one copy. RepeatText differs and returns an empty
    // string for such counts, so the two can't be swapped freely.
    RepeatZ("ab", 0, dest);
    EXPECT_STREQ(dest, "ab");
    RepeatZ("ab", -4, dest);
    EXPECT_STREQ(dest, "ab");
}

TEST(ZeroTerminated, PositionsAndOccurrences) {
    // Positions count from 1, which leaves 0 free to mean "not found"; an empty search text also
    // gives 0.
    EXPECT_EQ(PosZ("lo", "hello"), 4u);
    EXPECT_EQ(PosZ("x", "hello"), 0u);
    EXPECT_EQ(PosZ("", "hello"), 0u);
    // The search goes on behind each hit: the pairs at 1 and 3 count, and the fifth "a" has no
    // partner.
    EXPECT_EQ(OccursZ("aa", "aaaaa"), 2u);  // non-overlapping
    EXPECT_EQ(OccursZ("an", "banana"), 2u);
    EXPECT_EQ(OccursZ("", "banana"), 0u);
}

struct ReplaceCase {
    std::string Find, Replacement, Source, Expected;
};

// Replacement runs from left to right and doesn't look at its own output again: "aa" in "aaa"
// takes the first two letters and leaves "Xa". An empty search text leaves the source as it is.
TEST(ZeroTerminated, ReplaceIntoExactlySizedBuffer) {
    const ReplaceCase cases[] = {
        {"a", "bb", "banana", "bbbnbbnbb"},
        {"an", "", "banana", "ba"},
        {"aa", "X", "aaa", "Xa"},
        {"na", "na", "banana", "banana"},
        {"", "x", "banana", "banana"},
        {"zz", "x", "banana", "banana"},
        {"banana", "", "banana", ""},
    };
    for (const auto& c : cases) {
        // The length excludes the terminator and must be exact, since the buffer is allocated from
        // it. For "a" to "bb" in "banana", three hits grow by one byte each: 6 + 3 = 9.
        const std::size_t length = ReplacedLength(c.Find.c_str(), c.Replacement.c_str(), c.Source.c_str());
        EXPECT_EQ(length, c.Expected.size()) << c.Source;
        auto dest = std::make_unique<char[]>(length + 1);  // ASan catches any overrun
        ReplaceZ(c.Find.c_str(), c.Replacement.c_str(), c.Source.c_str(), dest.get());
        EXPECT_EQ(std::string(dest.get()), c.Expected) << c.Find << " -> " << c.Replacement;
    }
}

// ---- Counted-string routines -------------------------------------------------------------

TEST(CountedText, SlicesAndPositions) {
    // Counts beyond the text are clipped to it, and a negative count gives an empty string.
    EXPECT_EQ(LeftText("abcdef", 2), "ab");
    EXPECT_EQ(LeftText("ab", 5), "ab");
    EXPECT_EQ(LeftText("ab", -1), "");
    EXPECT_EQ(RightText("abcdef", 2), "ef");
    EXPECT_EQ(RightText("ab", 5), "ab");
    // The start counts from 1, so start 2 and count 3 cover positions 2 to 4.
    EXPECT_EQ(MidText("abcdef", 2, 3), "bcd");
    EXPECT_EQ(MidText("abcdef", 5, 10), "ef");
    EXPECT_EQ(MidText("abcdef", 7, 1), "");
    // A start of 0 is treated as 1 and the count isn't shortened for it: the result is "ab", not
    // "a".
    EXPECT_EQ(MidText("abcdef", 0, 2), "ab");
    EXPECT_EQ(PosText("cd", "abcdcd"), 3u);
    EXPECT_EQ(LastPosText("cd", "abcdcd"), 5u);
    EXPECT_EQ(PosText("x", "abc"), 0u);
    EXPECT_EQ(LastPosText("x", "abc"), 0u);
    EXPECT_EQ(PadLeftText("7", 3, '0'), "007");
    // Padding sets a minimum width; longer text isn't cut.
    EXPECT_EQ(PadLeftText("1234", 3, '0'), "1234");
    EXPECT_EQ(RepeatText("ab", 3), "ababab");
    EXPECT_EQ(RepeatText("ab", 0), "");
    EXPECT_EQ(RepeatText("ab", -2), "");
}

// A separator at the very end adds no empty item, while one at the start or directly after another
// does: "a," gives one item, ",a" and "a,,b" give an empty one. Joining the list again therefore
// doesn't always restore the source.
TEST(CountedText, Splitting) {
    struct {
        std::string Source, Separator;
        std::vector<std::string> Expected;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a"}},
        {"a,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a::b::c", "::", {"a", "b", "c"}},
        {",a", ",", {"", "a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list = {"stale"};
        SplitText(c.Source, c.Separator, list);
        EXPECT_EQ(list, c.Expected) << c.Source;
    }
    // SplitFirst returns the part before the first separator and leaves the rest in its argument,
    // without that separator. Later separators stay in the rest, and if there is none the whole
    // text is returned and the argument becomes empty.
    std::string rest = "key=value=more";
    EXPECT_EQ(SplitFirst(rest, "="), "key");
    EXPECT_EQ(rest, "value=more");
    rest = "plain";
    EXPECT_EQ(SplitFirst(rest, "="), "plain");
    EXPECT_EQ(rest, "");
}

TEST(CountedText, QuotesLineBreaksAndCharSets) {
    EXPECT_EQ(ReduceDoubledQuotes('\'', "It''s"), "It's");
    EXPECT_EQ(ReduceDoubledQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
    EXPECT_EQ(ReduceDoubledQuotes('"', "say \"\"hi\"\" it''s"), "say \"hi\" it''s");
    // An argument that is neither quote character reduces both kinds, while a quote character
    // reduces its own kind alone.
    EXPECT_EQ(ReduceDoubledQuotes('x', "say \"\"hi\"\" it''s"), "say \"hi\" it's");
    // Pairs are taken from the left and not rescanned: three quotes are a pair and a single one,
    // four are two pairs, and both end as two quotes.
    EXPECT_EQ(ReduceDoubledQuotes('\'', "'''"), "''");
    EXPECT_EQ(ReduceDoubledQuotes('\'', "''''"), "''");
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");

    // Going through a set loses repeats and the original order. The text comes back in ascending
    // byte order, with 0xFF last, so bytes must be ordered as unsigned values.
    const TKXDBCharSet set = CharSetFromText("cabca\xFF");
    EXPECT_EQ(CharSetToText(set), "abc\xFF");
    EXPECT_EQ(CharSetToText(CharSetFromText("")), "");
}

// ---- Bytes and buffers -------------------------------------------------------------------

TEST(Bytes, CompareAndCount) {
    const std::uint8_t a[] = {1, 2, 0x80, 4};
    const std::uint8_t b[] = {1, 2, 0x7F, 9};
    EXPECT_EQ(CompareBytes(a, b, 4), 1);  // unsigned: 0x80 > 0x7F
    EXPECT_EQ(CompareBytes(b, a, 4), -1);
    EXPECT_EQ(CompareBytes(a, b, 4, true), -1);
    // Equal, because the difference in the third byte lies beyond the given length.
    EXPECT_EQ(CompareBytes(a, b, 2), 0);
    EXPECT_EQ(CompareBytes(nullptr, b, 4), 1);

    // More equal bytes than the limit are on offer, so the count stops at 254; a difference or a
    // shorter length ends it earlier.
    std::vector<std::uint8_t> x(300, 7), y(300, 7);
    EXPECT_EQ(CountCommonPrefixBytes(x.data(), y.data(), 300), 254);
    y[10] = 8;
    EXPECT_EQ(CountCommonPrefixBytes(x.data(), y.data(), 300), 10);
    EXPECT_EQ(CountCommonPrefixBytes(x.data(), y.data(), 5), 5);

    std::vector<std::uint8_t> z(300, 0);
    z[0] = 1;
    // The pointer names the last byte and counting runs backwards from it. Here 299 zeros are
    // capped to 254; with z[296] set, the bytes 297 to 299 give 3.
    EXPECT_EQ(CountTrailingZeroBytes(&z[299], 300), 254);
    z[296] = 1;
    EXPECT_EQ(CountTrailingZeroBytes(&z[299], 300), 3);
    EXPECT_EQ(CountTrailingZeroBytes(&z[299], 2), 2);

    std::vector<std::uint8_t> fill(300, 0xAA);
    // The request is larger than the vector itself, so the cap also keeps this call inside its
    // memory. A count cut down to one byte would be 400 - 256 = 144 and would leave fill[254]
    // untouched, which the next check would show.
    ZeroFillBytes(fill.data(), 400);
    EXPECT_EQ(fill[254], 0);
    EXPECT_EQ(fill[255], 0xAA);  // at most 255 bytes
}

TEST(Buffers, ResizeKeepsDataZeroesGrowthAndShrinksOnlyWhenAllowed) {
    std::unique_ptr<std::uint8_t[]> buffer;
    // Travels with the buffer through each call: ResizeBuffer reads it as the current size and
    // updates it, so the two must not be changed separately.
    std::int32_t capacity = 0;
    ResizeBuffer(4, buffer, capacity, false);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(capacity, 4);
    std::memcpy(buffer.get(), "abcd", 4);
    ResizeBuffer(8, buffer, capacity, false);
    EXPECT_EQ(capacity, 8);
    EXPECT_EQ(std::memcmp(buffer.get(), "abcd\0\0\0\0", 8), 0);
    // Without permission to shrink, a smaller request keeps the larger buffer, and the capacity
    // goes on reporting 8.
    ResizeBuffer(2, buffer, capacity, false);
    EXPECT_EQ(capacity, 8);
    ResizeBuffer(2, buffer, capacity, true);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(std::memcmp(buffer.get(), "ab", 2), 0);
    // Size 0 releases the buffer even though shrinking isn't allowed.
    ResizeBuffer(0, buffer, capacity, false);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(capacity, 0);
}

TEST(Numbers, RoundingWrappingAndObjects) {
    EXPECT_EQ(RoundUpToMultiple(8, 8), 8);
    EXPECT_EQ(RoundUpToMultiple(9, 8), 16);
    EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
    EXPECT_EQ(RoundUpToMultiple(-3, 8), 0);
    // The largest 32-bit value is followed by 1, so counting up skips zero and the negative
    // numbers.
    EXPECT_EQ(IncrementWrapping(2147483647), 1);
    EXPECT_EQ(IncrementWrapping(41), 42);
    EXPECT_EQ(MaxCurrency(-5, 3), 3);
    EXPECT_EQ(MinSmallInt(-5, 3), -5);
    EXPECT_EQ(MaxByte(200, 100), 200);

    struct Probe {
        std::unique_ptr<Probe>* Owner = nullptr;
        bool* SawCleared = nullptr;
        // Runs while FreeObjectAndNil destroys the object and notes whether the owning pointer was
        // already empty. It uses both pointers unchecked, so they must be set before the object
        // dies.
        ~Probe() { *SawCleared = Owner->get() == nullptr; }
    };
    bool sawCleared = false;
    std::unique_ptr<Probe> ref = std::make_unique<Probe>();
    ref->Owner = &ref;
    ref->SawCleared = &sawCleared;
    FreeObjectAndNil(ref);
    EXPECT_TRUE(sawCleared);  // the reference was empty while the object died
    EXPECT_FALSE(ref);
}

// ---- Names and paths -----------------------------------------------------------------------

TEST(Paths, ExtensionsAndTableFileNames) {
    // The dot in the folder name isn't taken for the start of an extension. A given extension is
    // removed in any case of letters and other extensions stay; without one, whatever extension
    // the file name has is removed.
    EXPECT_EQ(RemoveFileExt("C:\\data.dir\\table", ".dat"), "C:\\data.dir\\table");
    EXPECT_EQ(RemoveFileExt("C:\\data.dir\\table"), "C:\\data.dir\\table");
    EXPECT_EQ(RemoveFileExt("pupils.DAT", ".dat"), "pupils");
    EXPECT_EQ(RemoveFileExt("pupils.txt", ".dat"), "pupils.txt");
    EXPECT_EQ(RemoveFileExt("pupils.txt"), "pupils");
    // Surrounding blanks go, and the data extension is swapped for the new one. A foreign
    // extension counts as part of the name, so "pupils.txt" becomes "pupils.txt.idx".
    EXPECT_EQ(MakeTableFileName(" pupils.dat ", ".dat", ".idx"), "pupils.idx");
    EXPECT_EQ(MakeTableFileName("pupils", ".dat", ".idx"), "pupils.idx");
    EXPECT_EQ(MakeTableFileName("pupils.txt", ".dat", ".idx"), "pupils.txt.idx");
    EXPECT_EQ(MakeTableFileName("Pupils.DAT", ".dat", ".blb"), "Pupils.blb");
    EXPECT_EQ(MakeTableFileName("a.b\\pupils", ".dat", ".idx"), "a.b\\pupils.idx");
    EXPECT_EQ(TableNameFromFileName("C:\\data\\Pupils.DAT", ".dat"), "Pupils");
    EXPECT_EQ(TableNameFromFileName("data/pupils.dat", ".dat"), "pupils");
    EXPECT_EQ(TableNameFromFileName("C:pupils.txt", ".dat"), "pupils.txt");
    EXPECT_EQ(TableNameFromFileName("pupils", ".dat"), "pupils");
}

TEST(Paths, Backslashes) {
    struct {
        // The routines under test share this signature, so one table can drive them all. The
        // singular names remove one backslash and the plural ones the whole run. Blanks around the
        // path are dropped first, and blank input stays empty when a backslash is to be added,
        // instead of turning into a root path.
        std::string (*Fn)(const std::string&);
        std::string In, Expected;
    } cases[] = {
        {AddTrailingBackslash, " C:\\data ", "C:\\data\\"},
        {AddTrailingBackslash, "C:\\data\\", "C:\\data\\"},
        {AddTrailingBackslash, "  ", ""},
        {RemoveTrailingBackslash, "C:\\data\\\\ ", "C:\\data\\"},
        {RemoveLeadingBackslash, " \\\\Memory", "\\Memory"},
        {RemoveTrailingBackslashes, "C:\\data\\\\", "C:\\data"},
        {RemoveLeadingBackslashes, "\\\\Memory\\", "Memory\\"},
        {RemoveSurroundingBackslashes, " \\\\Memory\\\\ ", "Memory"},
        {RemoveSurroundingBackslashes, "\\\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Fn(c.In), c.Expected) << "'" << c.In << "'";
    EXPECT_EQ(ForwardToBackSlashes("a/b\\c/"), "a\\b\\c\\");
}

TEST(Paths, NameClassification) {
    // A drive letter with its colon is enough to count as a path, even without a backslash.
    EXPECT_TRUE(NameHasPath("C:pupils"));
    EXPECT_TRUE(NameHasPath("data\\pupils"));
    EXPECT_FALSE(NameHasPath("pupils.dat"));
    EXPECT_TRUE(IsMemoryDatabaseName("\\MEMORY\\"));
    EXPECT_TRUE(IsMemoryDatabaseName("memory"));
    EXPECT_TRUE(IsMemoryDatabaseName(" \\Memory "));
    EXPECT_FALSE(IsMemoryDatabaseName("\\Memory\\TMP"));
    EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

TEST(Paths, MemoryNamesAndTableNamesAtTheirEdges) {
    // The memory database's name, with blanks around it and backslashes
    // before and after it; a blank between the name and a closing backslash
    // makes it another name.
    const struct {
        const char* Name;
        bool Memory;
    } memory[] = {
        {"\t\\\\memory\\\\ ", true},
        {"  Memory\\ ", true},
        {"\\ Memory", true},
        {"\\ Memory \\", false},
        {"Memory/", false},
        {"Memor", false},
        {"", false},
        {"\\\\", false},
        {"C:\\Memory", false},
        {"MEMORYMEMORY", false},
    };
    for (const auto& c : memory) EXPECT_EQ(IsMemoryDatabaseName(c.Name), c.Memory) << "'" << c.Name << "'";

    // A table's name: after the last "\", "/" or ":", without the data
    // extension in any case.
    const struct {
        const char* Path;
        const char* Ext;
        // One extension is removed at most, so "Tab.dat.DAT" keeps its inner ".dat". The dot must
        // be present too: "dat" is a complete name.
        const char* Name;
    } tables[] = {
        {"a/b:c\\Schueler.dat", ".dat", "Schueler"},
        {"C:\\a long folder name\\Klassenbuecher.DAT", ".dat", "Klassenbuecher"},
        {"Tab.dat.DAT", ".dat", "Tab.dat"},
        {"dir\\.dat", ".dat", ""},
        {"dir\\", ".dat", ""},
        {"", ".dat", ""},
        {"x.dat", "", "x.dat"},
        {"dat", ".dat", "dat"},
    };
    for (const auto& c : tables) EXPECT_EQ(TableNameFromFileName(c.Path, c.Ext), c.Name) << "'" << c.Path << "'";
}

TEST(Paths, ListFileNamesFindsMatchingRegularFilesOnly) {
    kxtest::TempDir dir;
    for (const char* name : {"Schueler.dat", "kurse.DAT", ".hidden.dat", "notes.txt", "lehrer.dat.bak"})
        kxtest::WriteFileBytes(dir.file(name), "x");
    // A folder whose name fits the pattern must not be listed.
    std::filesystem::create_directory(dir.file("sub.dat"));
    const std::string logical = OSPathToLogical(dir.path());

    std::vector<std::string> list = {"stale"};
    ListFileNames(list, logical + "\\*.dat", true);
    // kurse comes before Schueler, so sorting ignores case; by byte value the capital "S" would
    // come first. The dot file, the folder and the name ending in ".bak" are left out.
    EXPECT_EQ(list, (std::vector<std::string>{"kurse.DAT", "Schueler.dat"}));
    ListFileNames(list, logical + "\\*.dat", false);
    EXPECT_EQ(list, (std::vector<std::string>{"kurse", "Schueler"}));
    ListFileNames(list, logical + "\\*.*", true);
    // The two tables, notes.txt and lehrer.dat.bak; the dot file and the folder are missing here
    // as well.
    EXPECT_EQ(list.size(), 4u);
    // A folder that doesn't exist gives an empty list, and the names of the previous call are
    // gone.
    ListFileNames(list, logical + "\\missing\\*.dat", true);
    EXPECT_TRUE(list.empty());
}

// ---- Identifier characters, plan words, type names -------------------------------------------

TEST(IdentifierChars, Classes) {
    EXPECT_TRUE(IsIdentStartChar('a'));
    EXPECT_TRUE(IsIdentStartChar('Z'));
    EXPECT_TRUE(IsIdentStartChar('_'));
    // Bytes from 0x80 up are negative where char is signed, so the range has to be tested on
    // unsigned values. 0xFE is accepted and 0xFF is not.
    EXPECT_TRUE(IsIdentStartChar('\x80'));
    EXPECT_TRUE(IsIdentStartChar('\xFE'));
    EXPECT_FALSE(IsIdentStartChar('\xFF'));
    EXPECT_FALSE(IsIdentStartChar('\x7F'));
    EXPECT_FALSE(IsIdentStartChar('1'));
    EXPECT_TRUE(IsIdentChar('1'));
    EXPECT_FALSE(IsIdentChar('-'));
    for (char c : std::string("!$@")) EXPECT_TRUE(IsIdentExtraChar(c));
    EXPECT_FALSE(IsIdentExtraChar('#'));
    for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsDelimiterChar(c)) << c;
    for (char c : std::string(" _a1'\"")) EXPECT_FALSE(IsDelimiterChar(c)) << c;
}

TEST(PlanWords, TextsAndOutOfRange) {
    EXPECT_EQ(OptimizationLevelText(0), "UN-OPTIMIZED");
    EXPECT_EQ(OptimizationLevelText(1), "PARTIALLY-OPTIMIZED");
    EXPECT_EQ(OptimizationLevelText(2), "OPTIMIZED");
    EXPECT_EQ(OptimizationLevelText(3), "");
    EXPECT_EQ(JoinTypeText(0), "CARTESIAN JOIN");
    EXPECT_EQ(JoinTypeText(1), "INNER JOIN");
    EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
    EXPECT_EQ(JoinTypeText(-1), "");
    // Indexed by the operation number, with an empty text at both ends for values that have no
    // words. The loop below runs to 7, so its limit and this array must change together.
    const char* ops[] = {"", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL", ""};
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(SetOperationText(i), ops[i]) << i;
}

TEST(FieldTypeToSQLText, Table) {
    struct {
        std::uint8_t Type, Subtype;
        // For text types the size is one more than the declared length: 31 gives VARCHAR(30).
        // BYTES and VARBYTES print it unchanged, and DECIMAL takes its second number from the
        // scale.
        std::int32_t Size, Scale;
        std::string Expected;
    } cases[] = {
        {kxftString, kxstNone, 31, 0, "VARCHAR(30)"},
        {kxftString, kxstFixedChar, 11, 0, "CHAR(10)"},
        {kxftString, kxstWideChar, 21, 0, "WIDECHAR(20)"},
        {kxftString, kxstGUID, 39, 0, "GUID"},
        {kxftDate, 0, 4, 0, "DATE"},
        {kxftBLOB, kxstMemo, 8, 0, "MEMO"},
        {kxftBLOB, kxstGraphic, 8, 0, "GRAPHIC"},
        {kxftBLOB, 0, 8, 0, "BLOB"},
        {kxftBoolean, 0, 2, 0, "BOOLEAN"},
        {kxftSmallInt, 0, 2, 0, "SMALLINT"},
        {kxftInteger, 0, 4, 0, "INTEGER"},
        {kxftInteger, kxstAutoInc, 4, 0, "AUTOINC"},
        {kxftFloat, 0, 8, 0, "FLOAT"},
        {kxftFloat, kxstCurrency, 8, 0, "MONEY"},
        {kxftBCD, 0, 34, 2, "DECIMAL(0,2)"},
        {kxftBytes, 0, 16, 0, "BYTES(16)"},
        {kxftTime, 0, 4, 0, "TIME"},
        {kxftTimestamp, 0, 8, 0, "TIMESTAMP"},
        {kxftWord, 0, 2, 0, "WORD"},
        {kxftVarBytes, 0, 100, 0, "VARBYTES(100)"},
        {kxftLargeInt, 0, 8, 0, "LARGEINT"},
        {13, 0, 0, 0, ""},
    };
    // The type is cast to int for the message because a std::uint8_t would be printed as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeToSQLText(c.Type, c.Subtype, c.Size, c.Scale), c.Expected) << int(c.Type);
}

// ---- Locale string lists and scrambling -------------------------------------------------------

TEST(LocaleStringListsEqual, CountsCaseAndAbsence) {
    const std::vector<std::string> a = {"der", "Die", "DAS"};
    const std::vector<std::string> b = {"DER", "die", "das"};
    const std::vector<std::string> c = {"der", "die"};
    const std::vector<std::string> umlaut = {"\xFC" "ber"};
    const std::vector<std::string> plain = {"uber"};
    // Lists are compared item by item without regard to case, and they must be equally long. A
    // missing list equals another missing one but not a list with items; whether an umlaut equals
    // its plain letter depends on the locale.
    EXPECT_TRUE(LocaleStringListsEqual(0, &a, &b));
    EXPECT_FALSE(LocaleStringListsEqual(0, &a, &c));
    EXPECT_FALSE(LocaleStringListsEqual(0, &a, nullptr));
    EXPECT_FALSE(LocaleStringListsEqual(0, nullptr, &a));
    EXPECT_TRUE(LocaleStringListsEqual(0, nullptr, nullptr));
    EXPECT_FALSE(LocaleStringListsEqual(0, &umlaut, &plain));
    EXPECT_TRUE(LocaleStringListsEqual(KXDB_GERMAN_LOCALE, &umlaut, &plain));
}

TEST(ScrambleBuffer, RollingKeyAndInverse) {
    std::uint8_t data[] = {0x00, 0x00, 0x00, 0x41};
    // The first key goes up by one per byte and the second goes down, both wrapping at 8 bits.
    // Each pair below XORs to 0xFF, so the zero bytes become 0xFF and 0x41 becomes 0xBE.
    ScrambleBuffer(data, 4, 0xFE, 0x01);
    // keys (0xFE,0x01) (0xFF,0x00) (0x00,0xFF) (0x01,0xFE)
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xFF);
    EXPECT_EQ(data[2], 0xFF);
    EXPECT_EQ(data[3], 0x41 ^ 0xFF);
    // Running it again with the same starting keys undoes it, since XOR is its own inverse; the
    // keys must start from the beginning, not from where the first run ended.
    ScrambleBuffer(data, 4, 0xFE, 0x01);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[3], 0x41);
    ScrambleBuffer(data, 0, 1, 2);  // nothing happens
    EXPECT_EQ(data[3], 0x41);
}

}  // namespace
