/*
 * Checks code lists that are read from and written to sections of an INI file, the program-wide
 * set of such lists, and the free functions that convert codes. A list gets its section name when
 * it is made; LoadFromIni then replaces its content with the section's entries, or with built-in
 * defaults if the section yields none. The program-wide lists exist between CreateCodeLists and
 * FreeCodeLists and start empty, so a separate load has to fill them before GetAbschlussName can
 * find a name. The conversions depend on their arguments alone, except for the school year list,
 * which also reads the clock.
 */
#include "core/domain/faecher.h"

#include <QDate>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform/system/clock.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Writes the list as "code=name" lines in list order, the form in which these tests compare
// content.
QStringList Entries(const TQVFaecher& list) {
    QStringList lines;
    list.GetCodeNameList(lines, QStringLiteral("="));
    return lines;
}

// Lookups ---------------------------------------------------------------------------

TEST(CodeList, GetNameIgnoresCaseContainsCodeDoesNot) {
    TQVFaecher list(QStringLiteral("F-PF"));
    ASSERT_TRUE(list.LoadFromIni());  // no file: the defaults
    EXPECT_EQ(Entries(list), (QStringList{"DE=Deutsch", "MA=Mathematik", "SP=Sport"}));

    // The two lookups differ on purpose of the test: "de" finds the name of DE, yet does not count
    // as a contained code. Code that checks with one and reads with the other has to allow for
    // this.
    EXPECT_EQ(list.GetName(QStringLiteral("de"), false), QStringLiteral("Deutsch"));
    EXPECT_FALSE(list.ContainsCode(QStringLiteral("de")));
    EXPECT_TRUE(list.ContainsCode(QStringLiteral("DE")));
    EXPECT_EQ(list.GetName(QStringLiteral("XY"), false), QString());
    // The second argument decides what an unknown code gives: the code itself with true, an empty
    // text with false.
    EXPECT_EQ(list.GetName(QStringLiteral("XY"), true), QStringLiteral("XY"));
    EXPECT_EQ(list.GetName(QString(), true), QString());
}

TEST(CodeList, FirstEntryWinsAndListsAreClearedBeforeFilling) {
    TQVFaecher list(QStringLiteral("Eigene"));
    // Add returns the position of the new entry and accepts a code that differs from an earlier
    // one just by case.
    EXPECT_EQ(list.Add(QStringLiteral("te"), QStringLiteral("t.g.")), 0);
    EXPECT_EQ(list.Add(QStringLiteral("TE"), QStringLiteral("Technik")), 1);
    // The search runs from the front and ignores case, so "TE" stops at "te" in position 0
    // although an exact match follows.
    EXPECT_EQ(list.GetName(QStringLiteral("TE"), false), QStringLiteral("t.g."));  // first without case

    // The target starts with a stray line, which must be gone afterwards: the result replaces the
    // content and is not appended.
    QStringList codes{QStringLiteral("alt")};
    EXPECT_TRUE(list.GetCodes(codes));
    EXPECT_EQ(codes, (QStringList{"te", "TE"}));
    QStringList pairs{QStringLiteral("alt")};
    EXPECT_TRUE(list.GetCodeNameList(pairs, QStringLiteral(" - ")));
    EXPECT_EQ(pairs, (QStringList{"te - t.g.", "TE - Technik"}));
}

// INI files --------------------------------------------------------------------------

TEST(CodeList, LoadFromIniTakesTheSectionOrElseTheDefaults) {
    kxtest::TempDir dir;
    const std::string ini = dir.file("schule.ini");
    // The sections stand for a filled one, one without lines, one with an odd line of each kind (a
    // second "=" and no "=" at all), and one that holds just a comment.
    kxtest::WriteFileBytes(ini,
                           "[F-PF]\r\nBIO=Biologie\r\n"
                           "[Schulformen]\r\n"
                           "[Fehlzeiten-Grund]\r\nK=Krank=ansteckend\r\nX\r\n"
                           "[Staaten]\r\n; nur ein Kommentar\r\n");
    // A section counts as filled from one entry on: F-PF gives 1 and not its 3 defaults. A section
    // with a heading or a comment but no entries is treated like a missing one. Names without
    // built-in defaults, such as "Irgendwas", end with 0 entries.
    const struct {
        const char* section;
        int count;
        const char16_t* first;
    } cases[] = {
        {"F-PF", 1, u"BIO=Biologie"},         // one entry: no defaults added
        {"Schulformen", 17, u"GS=Grundschule"},  // empty section: defaults
        {"Fehlzeiten-Grund", 2, u"K=Krank"},  // the text ends at a second "="
        {"Staaten", 55, u"D=Deutschland"},
        {"F-WF", 25, u"AW=Arbeit/Wirtschaft"},  // missing section: defaults
        {"Klassenbezeichnungen", 0, u""},
        {"Irgendwas", 0, u""},
        {"f-pf", 1, u"BIO=Biologie"},  // INI sections ignore case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        TQVFaecher list(QString::fromLatin1(c.section));
        list.SetIniFile(Q(ini));
        // The old entry shows that loading clears the list first, even where nothing takes its
        // place.
        list.Add(QStringLiteral("ALT"), QStringLiteral("vorher"));
        // The result is true for the lists that end up empty as well, so it does not tell whether
        // entries were found.
        EXPECT_TRUE(list.LoadFromIni());
        ASSERT_EQ(list.Count(), c.count);
        // An empty list has no first line to compare, and first() must not be called on it.
        if (c.count > 0) {
            EXPECT_EQ(Entries(list).first(), QString::fromUtf16(c.first));
        }
        EXPECT_FALSE(list.ContainsCode(QStringLiteral("ALT")));
    }
    TQVFaecher absences(QStringLiteral("Fehlzeiten-Grund"));
    absences.SetIniFile(Q(ini));
    absences.LoadFromIni();
    // "K=Krank=ansteckend" is cut to "Krank", and the line "X" without "=" becomes a code with an
    // empty name.
    EXPECT_EQ(Entries(absences), (QStringList{"K=Krank", "X="}));
}

TEST(CodeList, DefaultsOfTheLongerLists) {
    // Positions count from 0, so position 20 of the 21 entries in F-WPF is the last. The total
    // together with one entry at its place catches a default that was lost, added or moved.
    const struct {
        const char* section;
        int count;
        const char16_t* pair;  // one entry, by its position below
        int position;
    } cases[] = {
        {"F-WPF", 21, u"WI=Wirtschaftslehre", 20},
        {"F-WF", 25, u"PN=Polnisch", 14},
        {"F-WF", 25, u"PT=Sporttheorie", 19},
        {"F-Fremdsprachen", 14, u"CI=Chinesisch", 13},
        {"F-Herkunftssprachen", 18, u"MT=Türkisch", 16},
        {"F-Relgionsunterricht", 6, u"--=kein", 5},
        {"Schwerpunkt", 8, u"5=Autismus-Spektrum-Störung", 4},
        {"F-Ausbildungsberuf", 16, u"001=Änderungsschneider/Änderungsschneiderin", 0},
        {"Abschluesse", 7, u"FÖS-L=Abschluss der Förderschule im Förderschwerpunkt Lernen", 4},
        {"Notenkuerzel", 11, u"*)=s. Bemerkung", 10},
        {"Kurse", 6, u"C=C-Kurs", 5},
        {"Staaten", 55, u"GS=Großbritannien und Nordirland", 17},
        {"Staaten", 55, u"XAM=sonstige amerikanische Staaten", 51},
        {"F-AG", 5, u"AGCh=Chemie-AG", 0},
        {"F-FU", 2, u"FUDEU=Förderunterricht Mathe", 0},
        {"F-Ganztagsangebote", 3, u"KOCH=Kochen", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        TQVFaecher list(QString::fromLatin1(c.section));
        // No INI file is set, so the load falls back to the defaults.
        list.LoadFromIni();
        ASSERT_EQ(list.Count(), c.count);
        EXPECT_EQ(Entries(list).at(c.position), QString::fromUtf16(c.pair));
    }
}

TEST(CodeList, IniRoundTripWithUmlauts) {
    kxtest::TempDir dir;
    const std::string ini = dir.file("schule.ini");
    // The file already has entries in the list's section and a second section beside it. Saving
    // must replace the first and leave the other as it is.
    kxtest::WriteFileBytes(ini, "[Schule]\r\nName=Grundschule Am Bach\r\n[F-AG]\r\nALT=Alte AG\r\nZWEI=Zweite\r\n");

    TQVFaecher list(QStringLiteral("F-AG"));
    list.SetIniFile(Q(ini));
    list.Add(QStringLiteral("FÖ"), QStringLiteral("Förderkurs Übungen"));
    // Ampersand, comma and quotation marks in a name have to survive the round trip unchanged.
    list.Add(QStringLiteral("GS"), QStringLiteral("Größen & Maße, \"Spaß\""));
    list.Add(QStringLiteral("*)"), QStringLiteral("s. Bemerkung"));
    ASSERT_TRUE(list.SaveToIni());

    const std::string bytes = kxtest::ReadFileBytes(ini);
    // In Windows-1252 Ö, ö and Ü are the single bytes D6, F6 and DC. The literal is split after
    // \xDC because the following "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_NE(bytes.find("F\xD6=F\xF6rderkurs \xDC" "bungen"), std::string::npos);  // Windows-1252
    EXPECT_EQ(bytes.find("ALT="), std::string::npos);                               // the section was replaced
    EXPECT_NE(bytes.find("Name=Grundschule Am Bach"), std::string::npos);           // other sections kept

    TQVFaecher again(QStringLiteral("F-AG"));
    again.SetIniFile(Q(ini));
    again.LoadFromIni();
    EXPECT_EQ(Entries(again), Entries(list));
    // Ignoring case covers umlauts too: "fö" finds "FÖ".
    EXPECT_EQ(again.GetName(QStringLiteral("fö"), false), QStringLiteral("Förderkurs Übungen"));
}

TEST(CodeList, SaveToIniRefusesWithoutAFolder) {
    kxtest::TempDir dir;
    TQVFaecher list(QStringLiteral("F-AG"));
    list.Add(QStringLiteral("A"), QStringLiteral("B"));
    EXPECT_FALSE(list.SaveToIni());  // no INI file set

    // The folder "fehlt" is not there. Saving reports false and does not create it.
    const QString missing = Q(dir.file("fehlt/schule.ini"));
    list.SetIniFile(missing);
    EXPECT_FALSE(list.SaveToIni());
    EXPECT_FALSE(QFileInfo::exists(Q(dir.file("fehlt"))));
}

// The program-wide lists -------------------------------------------------------------

TEST(CodeLists, EighteenEmptyListsByTheirSections) {
    // Freed first, so that the test starts without lists whatever ran before it.
    FreeCodeLists();
    EXPECT_EQ(CodeList(QStringLiteral("Abschluesse")), nullptr);
    // With no list to look in, the name lookup gives the code back and does not fail.
    EXPECT_EQ(GetAbschlussName(QStringLiteral("ABI")), QStringLiteral("ABI"));

    CreateCodeLists();
    const QStringList& sections = CodeListSections();
    // The size must be right before at(16) and last() are read, hence the assertion that stops the
    // test.
    ASSERT_EQ(sections.size(), 18);
    EXPECT_EQ(sections.first(), QStringLiteral("Staaten"));
    EXPECT_EQ(sections.at(16), QStringLiteral("F-Relgionsunterricht"));
    EXPECT_EQ(sections.last(), QStringLiteral("Schwerpunkt"));
    for (const QString& section : sections) {
        TQVFaecher* list = CodeList(section);
        ASSERT_NE(list, nullptr) << section.toStdString();
        EXPECT_EQ(list->Section(), section);
        EXPECT_EQ(list->Count(), 0);
        EXPECT_TRUE(list->IniFile().isEmpty());
    }
    // The program-wide lists are found by exact name, unlike sections inside an INI file, where
    // "f-pf" finds "F-PF".
    EXPECT_EQ(CodeList(QStringLiteral("abschluesse")), nullptr);  // exact names

    // A list nobody filled falls back to the code.
    EXPECT_EQ(GetAbschlussName(QStringLiteral("ABI")), QStringLiteral("ABI"));
    // The list has no INI file, so this fills it with the defaults, among them ABI. From here on
    // the name is found, also for "abi".
    CodeList(QStringLiteral("Abschluesse"))->LoadFromIni();
    EXPECT_EQ(GetAbschlussName(QStringLiteral("ABI")), QStringLiteral("Abitur"));
    EXPECT_EQ(GetAbschlussName(QStringLiteral("abi")), QStringLiteral("Abitur"));
    EXPECT_EQ(GetAbschlussName(QStringLiteral("XYZ")), QStringLiteral("XYZ"));

    FreeCodeLists();
    EXPECT_EQ(CodeList(QStringLiteral("F-PF")), nullptr);
}

// Conversions ------------------------------------------------------------------------

TEST(CodeConversions, GradeFromClassName) {
    // The grade is the number at the start of the text, up to the first character that is not a
    // digit: "12G1" gives 12 and "05a" gives 5. It counts from 1 to 13; "14", "00" and texts that
    // start with a letter or a sign give 0.
    const struct {
        const char* klasse;
        int stufe;
    } cases[] = {
        {"10b", 10}, {"5a", 5},  {"05a", 5}, {"13", 13}, {"14", 0},  {"15", 0},  {"Ea", 0}, {"", 0},
        {"1", 1},    {"0a", 0},  {"00", 0},  {"9", 9},   {"a5", 0},  {"-1", 0},  {"12G1", 12}, {"3 b", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(GetStufeFromKlasse(QString::fromLatin1(c.klasse)), c.stufe) << c.klasse;
}

TEST(CodeConversions, PupilNumbers) {
    // A text of nine characters is split into one for the prefix, two for the school and six for
    // the pupil: "123456789" with prefix 1 and school 23 gives 456789. A prefix or school of 0
    // switches that comparison off. Texts of other lengths are read as a whole, with no
    // comparison, so "12345" stays 12345.
    const struct {
        const char* text;
        int prefix, school;
        // Negative results tell the failures apart: -1 for a text that is no number or too large,
        // -2 for the wrong prefix, -3 for the wrong school. The school is compared first, as
        // prefix 2 with school 24 gives -3. Pupil digits that are no number give 0 and not -1, as
        // in "123abc789".
        int result;
    } cases[] = {
        {"123456789", 1, 23, 456789},  {"123456789", 0, 0, 456789},   {"123456789", 2, 23, -2},
        {"123456789", 1, 24, -3},      {"123456789", 2, 24, -3},      {"300000042", 3, 0, 42},
        {"12345", 1, 23, 12345},       {"abc", 0, 0, -1},             {"", 0, 0, -1},
        {"1234567890", 1, 23, 1234567890}, {"99999999999", 0, 0, -1},     {"12345678", 0, 0, 12345678},  {"1xx456789", 1, 0, 456789},
        {"1xx456789", 1, 23, -3},      {"X23456789", 1, 0, -2},       {"123abc789", 1, 23, 0},
        {"12 45", 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSchuelerNummer(QString::fromLatin1(c.text), c.prefix, c.school), c.result)
            << c.text << " " << c.prefix << " " << c.school;
}

TEST(CodeConversions, SchoolFormsStatesAndDanisTables) {
    using Fn = QString (*)(const QString&);
    // The functions share one signature, so a single table of function pointers serves them. Texts
    // are UTF-16 literals, which brings the umlauts into QString without a narrow encoding.
    // Lookups respect case: "gs", "ni" and "deutschland" find nothing. An unknown text gives an
    // empty one, but DanisGeschlechtCode answers W for an empty input.
    const struct {
        Fn fn;
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {GetSchulformName, u"GS", u"Grundschule"},
        {GetSchulformName, u"FÖ", u"Förderschule"},
        {GetSchulformName, u"KGS", u"Gesamtschule"},
        {GetSchulformName, u"SKS", u"Sekundarschule"},
        {GetSchulformName, u"WS", u"Wirtschaftsschule"},
        {GetSchulformName, u"gs", u""},
        {GetSchulformName, u"KITA", u""},
        {GetSchulformGenitive, u"GY", u"des Gymnasium"},
        {GetSchulformGenitive, u"FÖS", u"der Förderschule"},
        {GetSchulformGenitive, u"IGS", u"der Gesamtschule"},
        {GetSchulformGenitive, u"WS", u""},
        {GetBundeslandName, u"HH", u"Hambug"},
        {GetBundeslandName, u"TH", u"Thüringen"},
        {GetBundeslandName, u"CH", u"Schweiz"},
        {GetBundeslandName, u"--", u"Sontiges"},
        {GetBundeslandName, u"ni", u""},
        {DanisGeschlechtCode, u"gMaennlich", u"M"},
        {DanisGeschlechtCode, u"gWeiblich", u"W"},
        {DanisGeschlechtCode, u"", u"W"},
        {DanisStaatCode, u"Deutschland", u"D"},  // the program's own code, as in its lists
        {DanisStaatCode, u"Türkei", u"TR"},
        {DanisStaatCode, u"Italien", u"I"},
        {DanisStaatCode, u"deutschland", u""},
        {DanisReligionCode, u"Evangelisch", u"EV"},
        {DanisReligionCode, u"EV", u"EV"},
        {DanisReligionCode, u"Werte und Normen", u"WN"},
        {DanisReligionCode, u"OHNE", u"--"},
        {DanisReligionCode, u"sonstige", u""},
        {DanisSchulformCode, u"Förderschule", u"FÖS"},
        {DanisSchulformCode, u"Gesamtschule", u""},
        {DanisEmpfehlungCode, u"empfFörderschule", u"FÖ"},
        {DanisEmpfehlungCode, u"empfGesamtschule", u"GE"},
        {DanisEmpfehlungCode, u"Gymnasium", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(CodeConversions, SchoolYearList) {
    // The clock takes a date as the number of days since 30 December 1899; here that is 1 March
    // 2026.
    FixedClock clock(static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2026, 3, 1))));
    // Declared after the clock and therefore destroyed before it, so the installed clock exists as
    // long as the guard does.
    ScopedClock guard(clock);

    QStringList years{QStringLiteral("alt")};
    FillSchuljahrList(years, 1999, 2027, true);
    // Both bounds are included: 1999 to 2027 makes 29 school years.
    ASSERT_EQ(years.size(), 29);  // 2026/2027 is among them: nothing added
    EXPECT_EQ(years.first(), QStringLiteral("1999/2000"));
    EXPECT_EQ(years.last(), QStringLiteral("2027/2028"));

    FillSchuljahrList(years, 2000, 2002, true);
    // With the flag set, 2026/2027 is added at the end when the range does not contain it. It is
    // the school year that begins in the clock's calendar year.
    EXPECT_EQ(years, (QStringList{"2000/2001", "2001/2002", "2002/2003", "2026/2027"}));
    FillSchuljahrList(years, 2000, 2002, false);
    EXPECT_EQ(years.size(), 3);
    // A range whose end lies before its start gives an empty list, and the earlier lines are
    // removed all the same.
    FillSchuljahrList(years, 2005, 2004, false);
    EXPECT_TRUE(years.isEmpty());
}

}  // namespace
}  // namespace kx
