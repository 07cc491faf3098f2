// The school master data: what Clear empties and keeps, the legacy INI
// file (Windows-1252, "#" in the postal address, school-year and half-year
// date sections, recommendations, code lists), and the merge variables.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"

using kx::TQVSchule;
using kxplatform::EncodeDate;

namespace {
namespace qvschule_test {

// Each test gets its own temporary folder and a clock stopped in March 2024, so school-year
// defaults come out the same on every run. Members are built in declaration order: the clock
// before its guard, and the folder before the path made from it.
class SchuleTest : public ::testing::Test {
protected:
    // The merge-variable test compares dates such as 03.07.2024, so the display format is pinned
    // before each test instead of taken from whatever ran earlier.
    void SetUp() override { kx::SetDisplayDateFormat("dd.mm.yyyy"); }

    // Takes raw bytes, since the umlauts must reach the disk as single Windows-1252 bytes. The
    // QFile closes when it goes out of scope, so the text is complete on disk before a test loads
    // it.
    void WriteIni(const QByteArray& cp1252) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cp1252);
    }

    // 10 March 2024: school year 2023/2024, half-year 2.
    kx::FixedClock clock{EncodeDate(2024, 3, 10)};
    kx::ScopedClock clockGuard{clock};
    kx::PrivateTempDir temp;
    // Only a path at first. The file exists once WriteIni has run, so a test that loads it must
    // write it first.
    QString ini = temp.FilePath("schule.ini");
};

// 10 March lies before 1 August, so the school year began in 2023, and after 31 January, so it is
// half-year 2. Both category names are built from these two values: start year 2023, then
// half-year 2.
TEST_F(SchuleTest, StartsWithTodaysSchoolYearAndTheProgramsIniFile) {
    TQVSchule s;
    EXPECT_EQ(s.Schuljahr, "2023/2024");
    EXPECT_EQ(s.Halbjahr, 2);
    EXPECT_TRUE(s.LegacyIniFile.endsWith(".INI"));
    EXPECT_EQ(s.TermDatesCategory(), "TERMINE-2023-2");
    EXPECT_EQ(s.RecommendationCategory(), "SLE-2023-2");
}

// Every field is first given a value that differs from the one expected after Clear, so a field
// that Clear passes over shows up. The period is not emptied but taken from the clock again:
// 2001/2002 with half-year 1 becomes 2023/2024 with half-year 2.
TEST_F(SchuleTest, ClearEmptiesTheSchoolItsPeriodAndItsLetterCaptions) {
    TQVSchule s;
    s.Schulname1 = "Alte Schule";
    s.Bundesland = "NW";
    s.Schulformen = {"GS"};
    s.KontoBank = "Sparkasse";
    s.LeitungUnterschrift = "Die Rektorin";
    s.Schuljahr = "2001/2002";
    s.Halbjahr = 1;
    s.Zeugnisausgabe = 40000;
    s.ErsterSchultagHJ = 40000;
    s.SLEAusgabe = 40000;
    s.Elternsprechtag = "Mi";
    s.SLESchuleGY = "Gymnasium";
    s.SLEDatumASRueckgabe = "1.3.";
    s.BriefkopfZ1 = "Kopf";
    s.BriefUnterschrift = "Der Rektor";
    s.BriefBearbeitet = "Frau Weber";
    s.BriefkopfArt = 2;
    s.StufeBis = 13;
    s.Gruppenbezeichnung = "Gruppe";
    s.Clear();
    EXPECT_TRUE(s.Schulname1.isEmpty());
    EXPECT_TRUE(s.Bundesland.isEmpty());
    EXPECT_TRUE(s.Schulformen.isEmpty());
    EXPECT_TRUE(s.KontoBank.isEmpty());
    EXPECT_TRUE(s.LeitungUnterschrift.isEmpty());
    EXPECT_EQ(s.Schuljahr, "2023/2024");
    EXPECT_EQ(s.Halbjahr, 2);
    EXPECT_EQ(s.Zeugnisausgabe, 0);
    EXPECT_EQ(s.ErsterSchultagHJ, 0);
    EXPECT_EQ(s.SLEAusgabe, 0);
    EXPECT_TRUE(s.Elternsprechtag.isEmpty());
    EXPECT_TRUE(s.SLESchuleGY.isEmpty());
    EXPECT_TRUE(s.SLEDatumASRueckgabe.isEmpty());
    // The captions under a letter belong to the school; the letterhead
    // lines and the grade range are read anew with each school.
    EXPECT_TRUE(s.BriefUnterschrift.isEmpty());
    EXPECT_TRUE(s.BriefBearbeitet.isEmpty());
    EXPECT_EQ(s.BriefkopfArt, 0);
    EXPECT_EQ(s.BriefkopfZ1, "Kopf");
    EXPECT_EQ(s.StufeBis, 13);
    EXPECT_EQ(s.Gruppenbezeichnung, "Gruppe");
}

TEST_F(SchuleTest, LegacyFileFillsTheFieldsInWindows1252) {
    // The literal is split after \xdf because a hex escape takes in all hex digits that follow it,
    // and the e of the street name would count as one.
    WriteIni("[SCHULE]\r\n"
             "Schulname1=Grundschule M\xfcnsterstra\xdf" "e\r\n"
             "Ort=K\xf6ln\r\n"
             "eMail=info@schule.de\r\n"
             "BriefPostanschrift=Grundschule#Postfach 12#50667 K\xf6ln\r\n"
             "Schulform1=GS\r\nSchulform3=FS\r\n"
             "StufeBis=4\r\n"
             "Schuljahr=2023/2024\r\nHalbjahr=1\r\n"
             "[TERMINE_SJ2023]\r\n"
             "ErsterSchultagHJ1=17.08.2023\r\nLetzterSchultagHJ1=31.01.2024\r\n"
             "ZeugniskonferenzHJ1=22.01.2024\r\nZeugnisausgabeHJ1=26.01.2024\r\n"
             "ErsterSchultagHJ2=01.02.2024\r\nLetzterSchultagHJ2=03.07.2024\r\n"
             "Einschulung=19.08.2023\r\nElternsprechtag=14.11.2023\r\n"
             "[TERMINE]\r\nDatZeugnisausgabe=25.01.2024\r\nDatLetzterSchultagHJ=kein Datum\r\n"
             "[SLE]\r\nSLESchuleGY=Gymnasium am Dom\r\nSLEDatumEMAusgabe=bis 1. M\xe4rz\r\n");
    TQVSchule s;
    // The path must be replaced before the load, because the constructor has already put in the
    // program's own INI file.
    s.LegacyIniFile = ini;
    s.LoadFromLegacyIni();
    EXPECT_EQ(s.Schulname1, "Grundschule Münsterstraße");
    EXPECT_EQ(s.Ort, "Köln");
    EXPECT_EQ(s.EMail, "info@schule.de");
    EXPECT_EQ(s.BriefPostanschrift, "Grundschule\r\nPostfach 12\r\n50667 Köln");
    // Schulform2 is absent from the file. The gap leaves no empty entry, so the list has two
    // elements and FS moves up.
    EXPECT_EQ(s.Schulformen, (QStringList{"GS", "FS"}));
    EXPECT_EQ(s.StufeVon, 1);
    EXPECT_EQ(s.StufeBis, 4);
    // Missing keys take the documented defaults.
    EXPECT_EQ(s.Schulname2, "Grundschule");
    EXPECT_EQ(s.PLZ, "0000");
    EXPECT_EQ(s.Bundesland, "NI");
    EXPECT_EQ(s.Gruppenbezeichnung, "Klasse");
    EXPECT_EQ(s.Halbjahr, 1);
    // The school year spans both halves: its first day is ErsterSchultagHJ1 and its last day is
    // LetzterSchultagHJ2, whatever half-year is current.
    EXPECT_EQ(s.ErsterSchultagSJ, EncodeDate(2023, 8, 17));
    EXPECT_EQ(s.LetzterSchultagSJ, EncodeDate(2024, 7, 3));
    EXPECT_EQ(s.Einschulung, EncodeDate(2023, 8, 19));
    // This field holds text, not a day number, so the date comes back exactly as written in the
    // file.
    EXPECT_EQ(s.Elternsprechtag, "14.11.2023");
    // The current half-year: a key of its own wins, a missing or unreadable
    // one falls back to the school-year date of half-year 1.
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 1, 25));
    // DatZeugnisausgabe, 25.01., has just beaten ZeugnisausgabeHJ1, 26.01. Here "kein Datum"
    // cannot be read, so LetzterSchultagHJ1 supplies 31.01.2024. The next two have no key in
    // [TERMINE] at all and take the HJ1 dates as well.
    EXPECT_EQ(s.LetzterSchultagHJ, EncodeDate(2024, 1, 31));
    EXPECT_EQ(s.ErsterSchultagHJ, EncodeDate(2023, 8, 17));
    EXPECT_EQ(s.Zeugniskonferenz, EncodeDate(2024, 1, 22));
    EXPECT_EQ(s.SLESchuleGY, "Gymnasium am Dom");
    EXPECT_EQ(s.SLEDatumEMAusgabe, "bis 1. März");
}

// The section is chosen by the first year of the school year, the keys by the half-year: 2022/2023
// with half-year 2 reads the HJ2 keys of [TERMINE_SJ2022].
TEST_F(SchuleTest, LegacyHalfYearTwoDefaultsToTheSecondHalfAndASchoolYearArgumentWins) {
    WriteIni("[SCHULE]\r\nSchuljahr=2022/2023\r\nHalbjahr=2\r\n"
             "[TERMINE_SJ2022]\r\nErsterSchultagHJ2=01.02.2023\r\n"
             "[TERMINE_SJ2024]\r\nErsterSchultagHJ2=03.02.2025\r\nLetzterSchultagHJ2=09.07.2025\r\n"
             "ZeugnisausgabeHJ2=09.07.2025\r\n");
    TQVSchule s;
    s.LegacyIniFile = ini;
    s.LoadFromLegacyIni();
    EXPECT_EQ(s.ErsterSchultagHJ, EncodeDate(2023, 2, 1));
    // [TERMINE_SJ2022] has no LetzterSchultagHJ2. The date stays 0 and is not borrowed from the
    // 2024 section.
    EXPECT_EQ(s.LetzterSchultagHJ, 0);
    // The argument beats Schuljahr=2022/2023 in the file, so [TERMINE_SJ2024] is read, still with
    // the HJ2 keys. Loading into the same object also shows that the dates of the first load are
    // replaced.
    s.LoadFromLegacyIni("2024/2025");
    EXPECT_EQ(s.Schuljahr, "2024/2025");
    EXPECT_EQ(s.ErsterSchultagHJ, EncodeDate(2025, 2, 3));
    EXPECT_EQ(s.LetzterSchultagHJ, EncodeDate(2025, 7, 9));
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2025, 7, 9));
}

// A load starts by dropping the former school even when there is nothing to read: the phone number
// and the issue date set beforehand must be gone.
TEST_F(SchuleTest, MissingLegacyFileGivesTheDefaultsAndClearsTheOldSchool) {
    TQVSchule s;
    s.Telefon = "0221 1";
    s.Zeugnisausgabe = 45000;
    // This name is never written into the temporary folder, so the load finds no file.
    s.LegacyIniFile = temp.FilePath("fehlt.ini");
    s.LoadFromLegacyIni();
    EXPECT_EQ(s.Schulname1, "Schulzentrum Musterhausen");
    EXPECT_EQ(s.Ort, "Musterhausen");
    EXPECT_EQ(s.StufeBis, 13);
    // With no Schuljahr or Halbjahr key to read, the period comes from the stopped clock.
    EXPECT_EQ(s.Schuljahr, "2023/2024");
    EXPECT_EQ(s.Halbjahr, 2);
    EXPECT_TRUE(s.Telefon.isEmpty());
    EXPECT_EQ(s.Zeugnisausgabe, 0);
}

TEST_F(SchuleTest, LegacyLoadFillsTheSchoolFormAndAbsenceCodeLists) {
    // The lists are shared by the whole program and must exist before the load that fills them.
    // They are released at the end of the test.
    kx::CreateCodeLists();
    WriteIni("[Fehlzeiten-Grund]\r\nK=krank\r\nB=beurlaubt\r\n[Schulformen]\r\nGS=Grundschule\r\n");
    TQVSchule s;
    s.LegacyIniFile = ini;
    s.LoadFromLegacyIni();
    // Asserted, not merely expected, because the following lines dereference the pointer.
    ASSERT_NE(kx::CodeList("Fehlzeiten-Grund"), nullptr);
    // A list keeps the path of the file it was filled from.
    EXPECT_EQ(kx::CodeList("Fehlzeiten-Grund")->IniFile(), ini);
    EXPECT_EQ(kx::CodeList("Fehlzeiten-Grund")->GetName("B", false), "beurlaubt");
    EXPECT_EQ(kx::CodeList("Schulformen")->GetName("GS", false), "Grundschule");
    kx::FreeCodeLists();
}

// Both texts are UTF-8 and go through fromUtf8 before use, because names such as Straße contain
// non-ASCII letters.
struct VariableCase {
    const char* name;
    const char* expected;
};

// The second argument of GetVariable is the answer for an unknown name, the third the text put
// between the parts of a composed block.
TEST_F(SchuleTest, MergeVariablesAnswerByNameWithoutRegardToCase) {
    TQVSchule s;
    s.Clear();
    s.Schulname1 = "Grundschule am See";
    s.Schulname3 = "Verlässliche Grundschule";
    s.Strasse = "Seeweg 1";
    s.PLZ = "12345";
    s.Ort = "Seedorf";
    s.Fax = "0123 99";
    s.Schulform1 = "GS";
    s.StufeVon = 1;
    s.StufeBis = 4;
    s.Halbjahr = 2;
    s.LeitungUnterschrift = "Die Rektorin";
    s.Zeugnisausgabe = EncodeDate(2024, 7, 3);
    s.LetzterSchultagSJ = EncodeDate(2024, 7, 3);
    // Empty parts leave no separator behind: Postanschrift goes from Schulname1 straight to
    // Schulname3. A date of 0 gives an empty text, not the default. DatLetzterSchultagHJ2 is
    // answered from LetzterSchultagSJ. OrtDatum takes its day from the clock and drops leading
    // zeros, unlike the Dat variables.
    const VariableCase cases[] = {
        {"Postanschrift", "Grundschule am See|Verlässliche Grundschule|Seeweg 1|12345 Seedorf"},
        {"BriefTelFaxMail", "Fax 0123 99"},
        {"brief_telfaxmail", "Fax 0123 99"},
        {"Schulform", "GS  "},
        {"Halbjahr", "2."},
        {"DatZeugnisausgabe", "03.07.2024"},
        {"DatLetzterSchultagHJ2", "03.07.2024"},
        {"DatErsterSchultagHJ1", ""},
        {"DatZeugniskonferenz", ""},
        {"DatSLEAusgabe", ""},
        {"SCHULNAME", "Grundschule am See"},
        {"Straße", "Seeweg 1"},
        {"PLZOrt", "12345 Seedorf"},
        {"StrasseOrt", "Seeweg 1, 12345 Seedorf"},
        {"StufeBis", "4"},
        {"UnterschriftSL", "Die Rektorin"},
        {"BriefAdresszeile", "Grundschule am See 12345 Seedorf"},
        {"OrtDatum", "Seedorf, den 10.3.2024"},
        {"Unbekannt", "<vorgabe>"},
    };
    for (const VariableCase& c : cases)
        EXPECT_EQ(s.GetVariable(QString::fromUtf8(c.name), "<vorgabe>", "|"), QString::fromUtf8(c.expected)) << c.name;

    // The value 3 stands for both half-years together.
    s.Halbjahr = 3;
    EXPECT_EQ(s.GetVariable("Halbjahr", "", "|"), "1. und 2.");
    s.Halbjahr = 1;
    EXPECT_EQ(s.GetVariable("Halbjahr", "", "|"), "1.");
    // Stored blocks win over the composed ones.
    s.BriefPostanschrift = "Postfach 7\r\n12345 Seedorf";
    s.BriefAdresszeile = "GS am See, Seeweg 1";
    // The stored block comes back with its own line breaks; the separator "|" is not applied to
    // it.
    EXPECT_EQ(s.GetVariable("BriefPostanschrift", "", "|"), "Postfach 7\r\n12345 Seedorf");
    EXPECT_EQ(s.GetVariable("BriefAdresszeile", "", "|"), "GS am See, Seeweg 1");
    s.Telefon = "0123 1";
    s.EMail = "gs@see.de";
    // With all three filled, the order is phone, fax, mail, and the separator stands only between
    // them.
    EXPECT_EQ(s.GetVariable("BriefTelFaxMail", "", "\n"), "Tel. 0123 1\nFax 0123 99\nE-Mail gs@see.de");
}

}  // namespace qvschule_test
}  // namespace
