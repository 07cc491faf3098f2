/*
 * Pins down how strings are compared, case-mapped, ranked and formatted per locale, with text held
 * as single Windows-1252 bytes. Literals with accented letters pass through W, and LoadGermanWords
 * turns the word file into groups whose order in the file is the expected collation order. The
 * later tests lean on the same comparison functions: sort tables are checked against
 * CompareCharLocale, and the order of the locale list against CompareLocaleText. Tests of the list
 * create their own engine manager and fill it with Startup or LoadLocales. The current format
 * settings outlive an engine manager, so the last test puts them back before it ends.
 */
#include "engine/base/locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/format_settings.h"

namespace {

using namespace kxdb;

// UTF-8 to Windows-1252 for test literals (the characters the tests use).
std::string W(const std::string& utf8) {
    // Code points whose Windows-1252 byte differs from the code point itself. A test that uses
    // another such character needs a new entry here, or W reports a failure.
    static const std::pair<char32_t, unsigned char> kHigh[] = {
        {0x20AC, 0x80}, {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A},
        {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0178, 0x9F}, {0x2013, 0x96}, {0x2014, 0x97}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            // Two-byte sequence: five bits from the lead byte, six from the next. For u with
            // diaeresis, C3 BC gives (3 << 6) | 0x3C = 0xFC.
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            // Three-byte sequence: 4 + 6 + 6 bits. The euro sign E2 82 AC gives 0x2000 | 0x80 |
            // 0x2C = 0x20AC, which the table turns into byte 0x80.
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        }
        // ASCII and 0xA0 to 0xFF have the same number in Windows-1252 as in Unicode, so the code
        // point is the byte. 0x80 to 0x9F is left out because the two differ there.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        bool found = false;
        for (const auto& [u, b] : kHigh) {
            if (u == cp) {
                out += static_cast<char>(b);
                found = true;
            }
        }
        // Not fatal: the character is dropped from the result and the test runs on, marked as
        // failed.
        if (!found) ADD_FAILURE() << "no Windows-1252 form for U+" << std::hex << static_cast<int>(cp);
    }
    return out;
}

// ---- The committed German word list -------------------------------------------

struct WordGroup {
    std::vector<std::string> Words;  // all compare equal
};

// Reads one word per line. A plain line opens a new group, a line starting with '=' joins the
// group above it, and blank lines and '#' lines are skipped. The first word line must therefore be
// a plain one.
std::vector<WordGroup> LoadGermanWords() {
    const auto path = std::filesystem::path(KX_TEST_SOURCE_DIR) / "engine" / "base" / "data" / "german_words.txt";
    std::ifstream in(path);
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a vector. If the file cannot be opened the result is an empty list.
    EXPECT_TRUE(in.good()) << path;
    std::vector<WordGroup> groups;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '=') {
            EXPECT_FALSE(groups.empty());
            groups.back().Words.push_back(W(line.substr(1)));
        } else {
            groups.push_back({{W(line)}});
        }
    }
    return groups;
}

TEST(GermanCollation, WordListOrderAndEqualities) {
    const auto groups = LoadGermanWords();
    // Without a minimum size, a missing or truncated file would leave the loops below with little
    // or nothing to check.
    ASSERT_GT(groups.size(), 30u);
    // Every pair of words: same group compares equal, an earlier group less.
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        for (std::size_t gj = 0; gj < groups.size(); ++gj) {
            // The result must be exactly -1, 0 or 1, not just have the right sign. Both (2, 5) and
            // (5, 2) are visited, expecting -1 and 1, so the comparison is also shown to be
            // antisymmetric.
            const int expected = gi < gj ? -1 : (gi > gj ? 1 : 0);
            for (const auto& a : groups[gi].Words)
                for (const auto& b : groups[gj].Words)
                    ASSERT_EQ(CompareStringsLocale(KXDB_GERMAN_LOCALE, a, b, true), expected)
                        << "'" << a << "' vs '" << b << "'";
        }
    }
}

TEST(GermanCollation, SortingAShuffledListRestoresTheGroups) {
    const auto groups = LoadGermanWords();
    // Each word carries its group index, so the order after sorting can be judged without calling
    // the comparison again.
    std::vector<std::pair<std::string, std::size_t>> words;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto& w : groups[g].Words) words.emplace_back(w, g);
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(20240611);
    std::shuffle(words.begin(), words.end(), rng);
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
        return CompareStringsLocale(KXDB_GERMAN_LOCALE, a.first, b.first, true) < 0;
    });
    // Equal indexes are allowed, since words of one group compare equal and may end up in any
    // order among themselves.
    for (std::size_t i = 1; i < words.size(); ++i)
        EXPECT_LE(words[i - 1].second, words[i].second) << words[i - 1].first << " / " << words[i].first;
}

// ---- Comparison of string values by locale -----------------------------------------

struct CompareCase {
    TKXDBLocaleID Locale;
    std::string A;
    std::string B;
    bool CaseInsensitive;
    // 0 means no limit; a positive value compares at most that many characters of each string.
    int MaxLength;
    int Expected;
};

TEST(CompareStringsLocale, Table) {
    // Case and accents matter only as far as the locale says. In German, "Abc" comes before "abd"
    // because c < d is settled before the case of the first letter counts. In the phone book
    // "Müller" reads as "Mueller", so against "Muller" the third letters e and l decide and the
    // result is -1.
    const CompareCase cases[] = {
        // Locale 0: unsigned bytes, upper-cased copies when case-insensitive.
        {0, "abc", "ABD", true, 0, -1},
        {0, "abc", "ABC", false, 0, 1},
        {0, "abc", "ABC", true, 0, 0},
        {0, W("Müller"), "Muller", true, 0, 1},
        {0, W("ä"), W("Ä"), true, 0, 0},
        {0, "ab", "abc", false, 0, -1},
        {0, "", "a", false, 0, -1},
        // German: base letters first, accents ignored, lower case before upper.
        {KXDB_GERMAN_LOCALE, "abc", "ABC", false, 0, -1},
        {KXDB_GERMAN_LOCALE, "abc", "ABC", true, 0, 0},
        {KXDB_GERMAN_LOCALE, "a", "B", false, 0, -1},
        {KXDB_GERMAN_LOCALE, "Abc", "abd", false, 0, -1},
        {KXDB_GERMAN_LOCALE, W("Müller"), "Muller", false, 0, 0},
        {KXDB_GERMAN_LOCALE, W("müller"), "Muller", false, 0, -1},
        {KXDB_GERMAN_LOCALE, W("Straße"), "Strasse", false, 0, 0},
        {KXDB_GERMAN_LOCALE, W("Æ"), "AE", false, 0, 0},
        {KXDB_GERMAN_LOCALE, "!", "0", false, 0, -1},
        {KXDB_GERMAN_LOCALE, "9", "a", false, 0, -1},
        {KXDB_GERMAN_LOCALE, "Z", W("ä"), false, 0, 1},
        {KXDB_GERMAN_LOCALE, W("é"), "f", false, 0, -1},
        // Phone book: umlauts as vowel + e.
        {KXDB_GERMAN_PHONE_BOOK_LOCALE, W("Müller"), "Mueller", true, 0, 0},
        {KXDB_GERMAN_PHONE_BOOK_LOCALE, W("Müller"), "Muller", true, 0, -1},
        {KXDB_GERMAN_PHONE_BOOK_LOCALE, W("Bär"), "Baer", false, 0, 0},
        {KXDB_GERMAN_PHONE_BOOK_LOCALE, W("Straße"), "Strasse", true, 0, 0},
        // A maximum length cuts both strings.
        {0, "abX", "abY", false, 2, 0},
        {KXDB_GERMAN_LOCALE, "abX", "abY", false, 2, 0},
        {KXDB_GERMAN_PHONE_BOOK_LOCALE, "abX", "abY", true, 2, 0},
        {KXDB_ENGLISH_US_LOCALE, "abX", "abY", false, 2, 0},
        {0, "abX", "abY", false, 3, -1},
        {KXDB_GERMAN_LOCALE, "ab", "abY", false, 3, -1},
        {0, "a", "abY", false, 2, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareStringsLocale(c.Locale, c.A, c.B, c.CaseInsensitive, c.MaxLength), c.Expected)
            << std::hex << c.Locale << std::dec << " '" << c.A << "' '" << c.B << "' ci=" << c.CaseInsensitive
            << " max=" << c.MaxLength;
        // Swapping the arguments must flip the sign, so each row also covers its mirror image and
        // rows need not be written twice.
        EXPECT_EQ(CompareStringsLocale(c.Locale, c.B, c.A, c.CaseInsensitive, c.MaxLength), -c.Expected)
            << "reversed: '" << c.B << "' '" << c.A << "'";
    }
}

TEST(CompareStringsLocale, MaximumLengthReadsNoFurther) {
    // Two unterminated two-byte buffers: nothing past them may be read.
    auto a = std::make_unique<char[]>(2);
    // Each allocation is exactly two bytes with no terminator, so a read beyond the given length
    // leaves the block, where a memory checker can catch it.
    auto b = std::make_unique<char[]>(2);
    a[0] = 'x';
    a[1] = 'y';
    b[0] = 'X';
    b[1] = 'Y';
    for (TKXDBLocaleID locale : {0, KXDB_GERMAN_LOCALE, KXDB_GERMAN_PHONE_BOOK_LOCALE}) {
        EXPECT_EQ(CompareStringsLocale(locale, a.get(), b.get(), true, 2), 0) << locale;
        // The sign is left open because it depends on the locale: in byte order 'x' comes after
        // 'X', while German puts lower case first.
        EXPECT_NE(CompareStringsLocale(locale, a.get(), b.get(), false, 2), 0) << locale;
    }
}

TEST(CompareCharLocale, AccentsIgnoredCaseCounts) {
    EXPECT_EQ(CompareCharLocale(KXDB_GERMAN_LOCALE, '\xFC', 'u'), 0);  // u with diaeresis
    EXPECT_EQ(CompareCharLocale(KXDB_GERMAN_LOCALE, 'a', 'A'), -1);
    // The base letter outranks case: a before b decides, although lower case would otherwise come
    // first.
    EXPECT_EQ(CompareCharLocale(KXDB_GERMAN_LOCALE, 'A', 'b'), -1);
    EXPECT_EQ(CompareCharLocale(0, 'A', 'b'), -1);
    EXPECT_EQ(CompareCharLocale(0, 'a', 'B'), 1);
    // Bytes must be compared as unsigned. As a signed char 0xFC is -4 and would wrongly come
    // before 'u'.
    EXPECT_EQ(CompareCharLocale(0, '\xFC', 'u'), 1);
}

// ---- Names -------------------------------------------------------------------

TEST(CompareTextNoCase, NamesDifferingOnlyInCaseAreEqualOthersNot) {
    EXPECT_EQ(CompareTextNoCase("Schueler", "SCHUELER"), 0);
    EXPECT_EQ(CompareTextNoCase(W("Schüler"), W("SCHÜLER")), 0);
    // This pair is 0x9F and 0xFF, so adding or subtracting 0x20, which works for ASCII letters,
    // does not link the two.
    EXPECT_EQ(CompareTextNoCase(W("Ÿves"), W("ÿVES")), 0);
    // Different names even where the collation alone would call them alike.
    EXPECT_NE(CompareTextNoCase(W("Schüler"), "Schuler"), 0);
    // The German collation treats these two as equal, so a name comparison needs a further step
    // that keeps them apart.
    EXPECT_NE(CompareTextNoCase(W("Straße"), "STRASSE"), 0);
    EXPECT_NE(CompareTextNoCase(W("æ"), "ae"), 0);
    // Order is by letters, not bytes.
    EXPECT_EQ(CompareTextNoCase(W("Äpfel"), "Birnen"), -1);
    // The fifth letters decide, e before l. By bytes the answer would be the opposite, as 'k'
    // (0x6B) is greater than 'K' (0x4B).
    EXPECT_EQ(CompareTextNoCase("kurse", "Kursleiter"), -1);
    EXPECT_EQ(CompareTextNoCase("B", "a"), 1);
    // Which of the two comes first is left open, but the answer must be consistent, or sorting
    // names with this function would be unreliable.
    EXPECT_EQ(CompareTextNoCase(W("Straße"), "STRASSE"), -CompareTextNoCase("STRASSE", W("Straße")));
}

TEST(CompareLocaleText, CaseSensitiveTotalOrder) {
    EXPECT_EQ(CompareLocaleText("abc", "ABC"), -1);
    EXPECT_EQ(CompareLocaleText("ABC", "abd"), -1);
    // Both share "German (German"; then 'y' meets a space, and the space sorts first.
    EXPECT_EQ(CompareLocaleText("German (Germany)", "German (German Phone Book)"), 1);
    EXPECT_EQ(CompareLocaleText(W("Müller"), W("Müller")), 0);
    EXPECT_NE(CompareLocaleText(W("Müller"), "Muller"), 0);
}

// ---- Case mapping ------------------------------------------------------------------

TEST(CaseMapping, UpperCaseNeverChangesLength) {
    std::string all;
    // Starts at 1 because a zero byte would end the text early in the char pointer form tested
    // below.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    for (TKXDBLocaleID locale : {0, KXDB_GERMAN_LOCALE, KXDB_GERMAN_PHONE_BOOK_LOCALE}) {
        std::string upper = all;
        UpperCaseLocale(locale, upper);
        EXPECT_EQ(upper.size(), all.size());
        std::string lower = all;
        LowerCaseLocale(locale, lower);
        EXPECT_EQ(lower.size(), all.size());

        std::vector<char> buffer(all.begin(), all.end());
        buffer.push_back('\0');
        // A mapping that ran past the terminator would turn this into 'Z'.
        buffer.push_back('z');  // past the terminator: must stay
        UpperCaseLocale(locale, buffer.data());
        // Measures up to the first zero byte, so a character mapped to zero would show up as a
        // shorter string.
        EXPECT_EQ(std::string(buffer.data()).size(), all.size());
        EXPECT_EQ(buffer.back(), 'z');
    }
}

TEST(CaseMapping, GermanLettersAndRoundTrip) {
    // The sharp s stays as it is: writing it as "SS" would take two bytes and break the rule that
    // length never changes.
    EXPECT_EQ(UpperCaseText(KXDB_GERMAN_LOCALE, W("straße äöü")), W("STRAßE ÄÖÜ"));
    EXPECT_EQ(LowerCaseText(KXDB_GERMAN_LOCALE, W("STRAßE ÄÖÜ")), W("straße äöü"));
    EXPECT_EQ(UpperCaseText(0, W("ÿœšž")), W("ŸŒŠŽ"));
    EXPECT_EQ(UpperCaseText(0, "\xB5"), "\xB5");  // micro sign has no upper case here
    // Every character that has a case partner maps back.
    for (int c = 1; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const char up = UpperCaseChar(ch);
        // Characters that map to themselves, such as digits and the sharp s, have no partner to
        // test.
        if (up != ch) {
            EXPECT_EQ(LowerCaseChar(up), ch) << c;
        }
        const char low = LowerCaseChar(ch);
        if (low != ch) {
            EXPECT_EQ(UpperCaseChar(low), ch) << c;
        }
    }
}

// ---- Sort tables -------------------------------------------------------------------

TEST(SortTable, AnsiIsIdentityGermanFollowsCollation) {
    TKXDBLocale ansi(nullptr, 0, "ANSI Standard", "ANSI");
    const auto& identity = ansi.GetSortTable();
    // A sort table is indexed by rank and holds the byte at that rank. In byte order rank and byte
    // coincide.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);

    for (TKXDBLocaleID id : {KXDB_GERMAN_LOCALE, KXDB_GERMAN_PHONE_BOOK_LOCALE}) {
        TKXDBLocale locale(nullptr, id, "x", "X");
        // The table is built on the first GetSortTable call, not by the constructor.
        EXPECT_FALSE(locale.SortTableBuilt());
        const auto& table = locale.GetSortTable();
        EXPECT_TRUE(locale.SortTableBuilt());
        std::set<int> seen(table.begin(), table.end());
        EXPECT_EQ(seen.size(), 256u);  // a permutation
        // The control characters keep their own places at the front, which is why the order check
        // below starts at rank 32.
        for (int i = 0; i < 32; ++i) EXPECT_EQ(table[i], i);
        // Neighbours may compare equal, since accented and plain forms of a letter can tie.
        for (int i = 32; i < 255; ++i)
            EXPECT_LE(CompareCharLocale(id, static_cast<char>(table[i]), static_cast<char>(table[i + 1])), 0)
                << i;
        for (int c = 1; c < 256; ++c)
            EXPECT_GE(CompareCharLocale(id, static_cast<char>(table[255]), static_cast<char>(c)), 0);
    }
}

TEST(SortTable, PhoneBookPlacesUmlautsAfterTheirVowel) {
    TKXDBLocale standard(nullptr, KXDB_GERMAN_LOCALE, "x", "X");
    TKXDBLocale phone(nullptr, KXDB_GERMAN_PHONE_BOOK_LOCALE, "y", "Y");
    // Inverts the table: finds the rank of a byte by searching for it.
    auto pos = [](const TKXDBSortTable& t, unsigned char c) {
        return std::find(t.begin(), t.end(), c) - t.begin();
    };
    const auto& s = standard.GetSortTable();
    const auto& p = phone.GetSortTable();
    // Standard: a-umlaut among the lower-case a's, before upper-case A.
    EXPECT_LT(pos(s, 0xE4), pos(s, 'A'));
    // Phone book: a-umlaut is "ae", so after every plain a but before b.
    EXPECT_GT(pos(p, 0xE4), pos(p, 'A'));
    // With the umlaut read as "ae", the first letter still decides against b.
    EXPECT_LT(pos(p, 0xE4), pos(p, 'b'));
    // Punctuation, then digits, then letters.
    EXPECT_LT(pos(s, '~'), pos(s, '0'));
    EXPECT_LT(pos(s, '9'), pos(s, 'a'));
}

// ---- Locale list in the engine manager ---------------------------------------------------

TEST(LocaleList, BuiltAtStartupClearedAtShutdown) {
    TKXDBEngineManager engine;
    EXPECT_EQ(engine.LocaleCount(), 0);
    engine.Startup("kxdb.lck");
    // The four are ANSI, the two German locales and US English, whose ids the lookup test expects
    // to be valid.
    ASSERT_GE(engine.LocaleCount(), 4);
    EXPECT_EQ(engine.GetLocale(0)->Name(), "ANSI Standard");
    EXPECT_EQ(engine.GetLocale(0)->ShortName(), "ANSI");
    EXPECT_EQ(engine.GetLocale(0)->LocaleID(), 0);
    // Entry 0 is always ANSI and stands outside the alphabetical order, so the first pair compared
    // is 1 and 2. Strictly ascending also means that no name appears twice among these.
    for (int i = 2; i < engine.LocaleCount(); ++i)
        EXPECT_LT(CompareLocaleText(engine.GetLocale(i - 1)->Name(), engine.GetLocale(i)->Name()), 0);
    engine.Shutdown();
    EXPECT_EQ(engine.LocaleCount(), 0);
}

TEST(LocaleList, LookupsByNameAndId) {
    TKXDBEngineManager engine;
    engine.LoadLocales();
    const TKXDBLocale* phoneBook = nullptr;
    // Searches by name because the position depends on which other locales are in the list.
    for (int i = 0; i < engine.LocaleCount(); ++i)
        if (engine.GetLocale(i)->Name() == "German (German Phone Book)") phoneBook = engine.GetLocale(i);
    ASSERT_NE(phoneBook, nullptr);
    EXPECT_EQ(phoneBook->ShortName(), "DEP");
    // This id does not fit in 16 bits; cut to that size it would read 0x0407.
    EXPECT_EQ(phoneBook->LocaleID(), 0x10407);

    EXPECT_EQ(engine.GetLocaleID("german (germany)"), KXDB_GERMAN_LOCALE);
    EXPECT_EQ(engine.GetLocaleID("GERMAN (GERMAN PHONE BOOK)"), KXDB_GERMAN_PHONE_BOOK_LOCALE);
    // An unknown name yields 0, which is also the id of ANSI. Callers that must tell the two apart
    // need LocaleNameExists.
    EXPECT_EQ(engine.GetLocaleID("Klingon"), 0);
    EXPECT_TRUE(engine.LocaleNameExists("ansi standard"));
    EXPECT_FALSE(engine.LocaleNameExists("Klingon"));

    EXPECT_TRUE(engine.IsValidLocaleID(0));
    EXPECT_TRUE(engine.IsValidLocaleID(KXDB_GERMAN_LOCALE));
    EXPECT_TRUE(engine.IsValidLocaleID(KXDB_GERMAN_PHONE_BOOK_LOCALE));
    EXPECT_TRUE(engine.IsValidLocaleID(KXDB_ENGLISH_US_LOCALE));
    // IsValidLocaleID is stricter than the sort table lookup below, which accepts the same id and
    // falls back to byte order.
    EXPECT_FALSE(engine.IsValidLocaleID(0x0411));
    EXPECT_FALSE(engine.IsValidLocaleID(-1));

    // An unknown id gets the ANSI table (byte order).
    const auto& unknown = engine.GetLocaleSortTable(0x0411);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(unknown[i], i);
    // Compares addresses, not contents: a second call must return the very same table.
    EXPECT_EQ(&engine.GetLocaleSortTable(KXDB_GERMAN_LOCALE),
              &engine.GetLocaleSortTable(KXDB_GERMAN_LOCALE));  // built once, kept
    EXPECT_NE(engine.GetLocaleSortTable(KXDB_GERMAN_LOCALE), unknown);
}

// ---- Format settings ------------------------------------------------------------------

TEST(FormatSettings, PerLocale) {
    // Neither Startup nor LoadLocales is called, so format settings must be available without the
    // locale list.
    TKXDBEngineManager engine;
    TKXDBFormatSettings s;
    engine.GetLocaleFormatSettings(0, s);
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DateSeparator, '-');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.CurrencyString, "");
    EXPECT_EQ(s.CurrencyDecimals, 2);
    // Name arrays start at index 0, with January for months and Sunday for days; index 2 below is
    // therefore March.
    EXPECT_EQ(s.LongMonthNames[0], "January");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");

    // The same structure is filled again, so the call has to overwrite what the previous locale
    // left in it.
    engine.GetLocaleFormatSettings(KXDB_GERMAN_LOCALE, s);
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.LongMonthNames[2], W("März"));
    EXPECT_EQ(s.LongDayNames[0], "Sonntag");

    engine.GetLocaleFormatSettings(KXDB_ENGLISH_US_LOCALE, s);
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.CurrencyString, "$");
}

TEST(FormatSettings, SaveSwitchRestoreUnderTheLock) {
    TKXDBEngineManager engine;
    // Holds only if whatever ran earlier in this process left the default in place.
    EXPECT_EQ(CurrentFormatSettings(), GermanFormatSettings());  // the process default
    engine.LockFormatSettings();
    TKXDBFormatSettings saved;
    engine.SaveFormatSettings(saved);
    TKXDBFormatSettings ansi;
    engine.GetLocaleFormatSettings(0, ansi);
    // RestoreFormatSettings installs whatever it is given, so it serves for switching as well as
    // for putting the saved values back.
    engine.RestoreFormatSettings(ansi);
    EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, '.');
    // Must come before the unlock, or the next holder of the lock could save the ANSI values as if
    // they were the original ones.
    engine.RestoreFormatSettings(saved);
    engine.UnlockFormatSettings();
    EXPECT_EQ(CurrentFormatSettings(), GermanFormatSettings());
}

}  // namespace
