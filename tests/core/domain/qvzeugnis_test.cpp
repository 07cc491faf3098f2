// The report-card context's merge variables (names without case but for the
// exact five; the half-year forms over the plain fields; the pupil's sex in
// the promotion lines), its Clear, and the grade settings the legacy school
// file brings along.
#include "core/domain/qvzeugnis.h"

#include <gtest/gtest.h>

#include "core/domain/domain_unit.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/seams/letter_services.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "support/temp_dir.h"

namespace kx {
namespace {
namespace qvzeugnis_test {

// Gives the day number that the date fields of the report card, the pupil and the clock all use.
double D(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

// Differs from the empty text on purpose, so the tests can tell a name that got no answer from a
// known variable with nothing in it.
const QString kDefault = QStringLiteral("<?>");

// The clock and the domain objects are declared before z, so they exist when it is built and
// outlive it. The domain scope has to be there for QVSchueler, which the variables consult for the
// pupil's sex and leaving date.
class ReportVariables : public ::testing::Test {
protected:
    // Clear runs first, then the values the tests count on: half-year 1 of 2023/2024, grade 7,
    // class 7b, a male pupil. Each test changes just what it is about.
    void SetUp() override {
        z.Clear();
        z.Schuljahr = QStringLiteral("2023/2024");
        z.Halbjahr = 1;
        z.Stufe = 7;
        z.Klasse = QStringLiteral("7b");
        QVSchueler().Geschlecht = QStringLiteral("M");
    }
    // Looks a variable up with the fixture's default and separator, so a result equal to kDefault
    // means the name was not answered.
    QString V(const QString& name) const { return z.GetVariable(name, kDefault, QStringLiteral("|")); }

    FixedClock clock{D(2024, 3, 15)};
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
    TQVZeugnis z;
};

TEST_F(ReportVariables, HalfYearForms) {
    struct Case {
        int halbjahr;
        const char* halbjahrText;
        const char* halbjahr12;
        const char* hj1sj;
        const char* neueStufe;
        const char* pair;
    };
    // Half-year 3 means both halves. The new grade, 7 + 1 = 8, appears for 2 and 3, while
    // half-year 1 gives dashes because no promotion is due yet. Half-year 2 alone is where
    // Halbjahr and Halbjahr12 differ.
    const Case cases[] = {{1, "1.", "1.", "1. Halbjahr", "----", "bestanden"},
                          {2, "2.", "1. und 2.", "Schuljahr", "8", "nicht bestanden"},
                          {3, "1. und 2.", "1. und 2.", "Schuljahr", "8", "nicht bestanden"}};
    for (const Case& c : cases) {
        z.Halbjahr = c.halbjahr;
        EXPECT_EQ(V("Halbjahr"), c.halbjahrText) << c.halbjahr;
        EXPECT_EQ(V("Halbjahr12"), c.halbjahr12) << c.halbjahr;
        EXPECT_EQ(V("HJ1SJ"), c.hj1sj) << c.halbjahr;
        EXPECT_EQ(V("NeueStufe"), c.neueStufe) << c.halbjahr;
        // The slash belongs to the name: this is one variable, which answers with the first
        // wording in half-year 1 and the second otherwise.
        EXPECT_EQ(V("bestanden/nicht bestanden"), c.pair) << c.halbjahr;
    }
}

// The variable prints both wordings and strikes out the one that does not apply. An unbalanced
// brace would spoil the document it is inserted into, so the groups are counted before the exact
// text is compared.
TEST_F(ReportVariables, StrikeThroughHalfYearIsBalancedRtf) {
    for (int halbjahr : {1, 2}) {
        z.Halbjahr = halbjahr;
        const QString rtf = V("#HJ1SJ");
        int depth = 0;
        for (QChar c : rtf) {
            if (c == QLatin1Char('{')) ++depth;
            if (c == QLatin1Char('}')) --depth;
            // A closing brace that comes too early would be hidden if just the final count were
            // checked.
            ASSERT_GE(depth, 0) << rtf.toStdString();
        }
        EXPECT_EQ(depth, 0) << rtf.toStdString();
        EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf "))) << rtf.toStdString();
    }
    z.Halbjahr = 1;
    // The blanks are part of the comparison. In RTF a blank right after a control word merely ends
    // the word, but one after a closing brace is printed.
    EXPECT_EQ(V("#HJ1SJ"), "{\\rtf {\\plain 1. Halbjahr/{\\strike Schuljahr} } }");
    z.Halbjahr = 2;
    EXPECT_EQ(V("#HJ1SJ"), "{\\rtf {\\plain {\\strike 1. Halbjahr} /Schuljahr} }");
}

// Einschuljahr, Zugangdatum, Abgangdatum, Text_Abgangsdatum and Schulartempfehlung are answered in
// exactly this spelling; in another case they give the default. Klasse, schuljahr, jahrgangsstufe
// and hj1sj show the usual lookup without case.
TEST_F(ReportVariables, NamesWithoutCaseButTheExactFive) {
    z.Einschuljahr = 2017;
    z.Zugangdatum = D(2017, 8, 1);
    z.Abgangdatum = D(2024, 7, 31);
    z.Schulartempfehlung = QStringLiteral("RS");
    // The report card and the pupil each have a leaving date. They are equal here, so this test
    // does not show which one Text_Abgangsdatum reads; the next one does.
    QVSchueler().Abgangdatum = D(2024, 7, 31);
    const struct {
        const char* name;
        const char* expected;  // nullptr: the default
    } cases[] = {{"Klasse", "7b"},
                 {"KLASSE", "7b"},
                 {"schuljahr", "2023/2024"},
                 {"jahrgangsstufe", "7"},
                 {"hj1sj", "1. Halbjahr"},
                 {"Einschuljahr", "2017"},
                 {"einschuljahr", nullptr},
                 {"Zugangdatum", "01.08.2017"},
                 {"ZUGANGDATUM", nullptr},
                 {"Abgangdatum", "31.07.2024"},
                 {"abgangdatum", nullptr},
                 {"Text_Abgangsdatum", "31.07.2024"},
                 {"text_abgangsdatum", nullptr},
                 {"Schulartempfehlung", "Realschule"},
                 {"schulartempfehlung", nullptr},
                 {"Unbekannt", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(V(QString::fromUtf8(c.name)), c.expected ? QString::fromUtf8(c.expected) : kDefault) << c.name;
}

// The report card's own date, 31.01.2024, is set as a decoy. With no date on the pupil the answer
// is the default, not the empty text and not the decoy.
TEST_F(ReportVariables, LeavingDateComesFromTheCurrentPupil) {
    z.Abgangdatum = D(2024, 1, 31);
    QVSchueler().Abgangdatum = 0;
    EXPECT_EQ(V("Text_Abgangsdatum"), kDefault);
    QVSchueler().Abgangdatum = D(2024, 7, 31);
    EXPECT_EQ(V("Text_Abgangsdatum"), "31.07.2024");
}

// A code without a wording of its own, such as GE, comes back unchanged, and an empty code stays
// empty instead of giving the default.
TEST_F(ReportVariables, RecommendedSchoolForm) {
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {{"HS", "Hauptschule"}, {"RS", "Realschule"}, {"GY", "Gymnasiums"}, {"GE", "GE"}, {"", ""}};
    for (const auto& c : cases) {
        z.Schulartempfehlung = QString::fromUtf8(c.code);
        EXPECT_EQ(V("Schulartempfehlung"), c.expected) << c.code;
    }
}

// In half-year 1 the lines name the current school year and the class, in half-year 2 the coming
// year and grade 7 + 1 = 8. The sex is read in either case, and an empty one gives both forms side
// by side.
TEST_F(ReportVariables, PromotionLinesUseThePupilsSex) {
    struct Case {
        const char* sex;
        int halbjahr;
        const char* z1;
        const char* z2;
    };
    const Case cases[] = {
        {"M", 1, "Er ist im Schuljahr 2023/2024", "Schüler der Klasse 7b."},
        {"W", 1, "Sie ist im Schuljahr 2023/2024", "Schülerin der Klasse 7b."},
        {"w", 2, "Sie ist im kommenden Schuljahr", "Schülerin der Jahrgangsstufe 8."},
        {"m", 2, "Er ist im kommenden Schuljahr", "Schüler der Jahrgangsstufe 8."},
        {"", 1, "Er/Sie ist im Schuljahr 2023/2024", "Schüler/Schülerin der Klasse 7b."},
    };
    for (const Case& c : cases) {
        // The sex belongs to the current pupil, not to the report card, so it is changed there.
        QVSchueler().Geschlecht = QString::fromUtf8(c.sex);
        z.Halbjahr = c.halbjahr;
        EXPECT_EQ(V("VS_BE_Z1"), QString::fromUtf8(c.z1)) << c.sex << c.halbjahr;
        EXPECT_EQ(V("VS_BE_Z2"), QString::fromUtf8(c.z2)) << c.sex << c.halbjahr;
    }
}

// FTG is the sum 3 + 2 = 5. A count of -1 prints as empty, and FST, made from 0 and -1, is empty
// too. Zero is not treated alike everywhere: FSTE prints 0, VSP prints nothing.
TEST_F(ReportVariables, AbsenceCounts) {
    z.FTGE = 3;
    z.FTGUE = 2;
    z.FSTE = 0;
    z.FSTUE = -1;
    z.VSP = 0;
    z.VSPUE = 4;
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"FTG", "5"},  {"FTGE", "3"}, {"FTGUE", "2"}, {"FSTE", "0"},
                 {"FSTUE", ""}, {"FST", ""},   {"VSP", ""},    {"VSPUE", "4"}};
    for (const auto& c : cases) EXPECT_EQ(V(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST_F(ReportVariables, SchoolYearsFormsAndIssue) {
    EXPECT_EQ(V("NeuesSchuljahr"), "2024/2025");
    z.Schuljahr = QStringLiteral("kein");
    // A school year without a number in it counts as starting in 0, so the next one becomes 1/2
    // and the lookup does not fail.
    EXPECT_EQ(V("NeuesSchuljahr"), "1/2");

    // These codes are compared exactly: gs gives the default although GS is known. GES and GE
    // share one wording, whereas Schulartempfehlung leaves GE as it is.
    const struct {
        const char* code;
        const char* expected;  // nullptr: the default
    } forms[] = {{"GS", "Grundschule"},     {"GES", "Gesamtschule"}, {"GE", "Gesamtschule"},
                 {"FÖS", "Förderschule"},   {"WS", "Wirtschaftsschule"}, {"gs", nullptr}, {"XY", nullptr}};
    for (const auto& f : forms) {
        z.Schulform = QString::fromUtf8(f.code);
        EXPECT_EQ(V("SchulformB"), f.expected ? QString::fromUtf8(f.expected) : kDefault) << f.code;
    }

    z.Ausstellungsort = QStringLiteral("Musterhausen");
    z.Ausstellungsdatum = D(2024, 7, 5);
    // The two variables print the same place and date differently, one with the month's name and
    // no leading zero, the other in digits. Jahr and Monat also come from the date of issue.
    EXPECT_EQ(V("OrtDatum"), "Musterhausen, den 5. Juli 2024");
    EXPECT_EQ(V("AusstellungsOrtDatum"), "Musterhausen, den 05.07.2024");
    EXPECT_EQ(V("Jahr"), "2024");
    EXPECT_EQ(V("Monat"), "07");
    EXPECT_EQ(V("Konferenzdatum"), "");

    // An empty signature gives the default, while the empty conference date just above gives an
    // empty text. Once filled, the variable is found in lower case too.
    EXPECT_EQ(V("UnterschriftSL"), kDefault);
    z.UnterschriftSL = QStringLiteral("Schulleiter oder Schulleiterin");
    EXPECT_EQ(V("unterschriftsl"), "Schulleiter oder Schulleiterin");
    z.Unterrichtsbeginn = QStringLiteral("8:00 Uhr");
    EXPECT_EQ(V("WiederbeginnUnterricht"), "8:00 Uhr");
}

// The promotion note is a text module, expanded for the current pupil.
class TextModules : public PlaceholderLetterServices {
public:
    // Stands in for the real expansion: it records the codes it was asked for and returns a fixed
    // sentence, so the test sees both what went in and what came out.
    QString TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) override {
        asked = codeText;
        return QStringLiteral("Max wird versetzt.");
    }
    QString asked;
};

TEST_F(ReportVariables, PromotionNoteIsTheExpandedTextModule) {
    TextModules modules;
    // The services are reached through a shared pointer to this local object. It has to be set
    // back to null before the object goes out of scope.
    SetLetterServices(&modules);
    z.VersetzungsvermerkKZ = QStringLiteral("V1+V2");
    EXPECT_EQ(V("Versetzungsvermerk"), "Max wird versetzt.");
    EXPECT_EQ(modules.asked, "V1+V2");
    // The KZ variable gives the stored codes themselves, without expansion.
    EXPECT_EQ(V("VersetzungsvermerkKZ"), "V1+V2");
    SetLetterServices(nullptr);
}

// The constructor and Clear both take the period from the clock. 15 March 2024 falls in half-year
// 2 of 2023/2024.
TEST(ReportContext, CreateAndClear) {
    FixedClock clock(D(2024, 3, 15));
    ScopedClock guard(clock);
    TQVZeugnis z;
    EXPECT_EQ(z.Schuljahr, "2023/2024");
    EXPECT_EQ(z.Halbjahr, 2);
    EXPECT_EQ(z.Ausstellungsdatum, 0);

    z.Schulname1 = QStringLiteral("Schule am Park");
    z.Schuljahr = QStringLiteral("2020/2021");
    z.Halbjahr = 3;
    z.ZID = 4;
    z.FTGE = 2;
    z.Konferenzdatum = D(2024, 1, 20);
    z.Name = QStringLiteral("Muster");
    z.UnterschriftKL = QStringLiteral("Frau Lehrerin");
    // Moving the clock past 1 August proves that Clear works the period out afresh: 2 September
    // gives half-year 1 of 2024/2025, not the values found at construction.
    clock.Set(D(2024, 9, 2));
    z.Clear();
    // Cleared record numbers are -1, whereas counts and dates go back to 0.
    EXPECT_EQ(z.ZID, -1);
    EXPECT_EQ(z.SID, -1);
    EXPECT_EQ(z.Schuljahr, "2024/2025");
    EXPECT_EQ(z.Halbjahr, 1);
    EXPECT_EQ(z.FTGE, 0);
    EXPECT_EQ(z.Konferenzdatum, 0);
    EXPECT_TRUE(z.Name.isEmpty());
    EXPECT_TRUE(z.UnterschriftKL.isEmpty());
    // The school's name is left alone by Clear, unlike the pupil's name and the signature.
    EXPECT_EQ(z.Schulname1, "Schule am Park");
}

// The grade settings of the legacy school file -------------------------------------------

TEST(GradeSettings, LegacySchoolFileFillsThemAndMissingKeysGiveTheDefaults) {
    kxtest::TempDir dir;
    // Must be built before QVSchule and QVZeugnisnoten are used below.
    DomainUnitScope domain;
    const std::string ini = dir.file("schule.ini");
    // The format is 2 because 1 is the default and would not show that the key was read. The
    // literal needs no split after \xFC, since g is not a hex digit.
    kxtest::WriteFileBytes(ini, "[Zeugnis]\r\nDNotenFormat=2\r\nNote_DX1=sehr gut\r\nNote_DX50=ungen\xFCgend\r\n");
    QVSchule().LegacyIniFile = QString::fromStdString(ini);
    QVSchule().LoadFromLegacyIni();
    const TQVZeugnisnoten& grades = QVZeugnisnoten();
    EXPECT_EQ(grades.DNotenFormat, 2);
    EXPECT_EQ(grades.DNotenBerechnungsmethode, 0);
    EXPECT_EQ(grades.Note_DX(1), "sehr gut");
    // A grade text missing between two present ones is empty, and the later index 50 keeps its
    // place.
    EXPECT_EQ(grades.Note_DX(2), "");
    EXPECT_EQ(grades.Note_DX(50), QStringLiteral("ungenügend"));

    // The second file has no [Zeugnis] section. The load must bring back the defaults, 1 and an
    // empty text, and not keep 2 and "sehr gut" from the first file.
    kxtest::WriteFileBytes(ini, "[SCHULE]\r\nSchulname1=Ohne Noten\r\n");
    QVSchule().LoadFromLegacyIni();
    EXPECT_EQ(QVZeugnisnoten().DNotenFormat, 1);
    EXPECT_EQ(QVZeugnisnoten().Note_DX(1), "");
}

}  // namespace qvzeugnis_test
}  // namespace
}  // namespace kx
