// The pupil's merge variables: the guardians' address block, salutation and
// names, the school years since enrolment, the pupil number, the word pairs
// for the pupil's sex, the flags and "ZInfo", list elements, dates and code
// lists, and that names are compared exactly.
#include "core/domain/qvschueler.h"

#include <gtest/gtest.h>

#include "core/domain/domain_unit.h"
#include "core/domain/faecher.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"

namespace kx {
namespace {
namespace qvschueler_test {

// Dates are day counts held in a double, so adding 0.4 means 09:36 on that day and whole numbers
// compare as dates.
double D(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

const QString kSep = QStringLiteral("|");
// Handed to GetVariable as the fallback text, so a check can tell a name that yields no value
// (this text) from one that is known but empty ("").
const QString kDefault = QStringLiteral("<?>");

// Members are built in the order declared, so the fixed clock is in force before the domain scope
// and the pupil exist, and they are gone before the real clock returns. Keep that order when
// adding members.
class PupilVariables : public ::testing::Test {
protected:
    // Clear has to come first, because it empties the name and the ID and would wipe the values
    // set below. It does not touch the guardians, but gtest builds a new fixture for each test, so
    // none carry over.
    void SetUp() override {
        p.Clear();
        p.ID = 17;
        p.Name = QStringLiteral("Muster");
        p.Vorname = QStringLiteral("Max");
        p.Geschlecht = QStringLiteral("M");
        p.Strasse = QStringLiteral("Hauptstr. 1");
        p.PLZ = QStringLiteral("12345");
        p.Ort = QStringLiteral("Musterhausen");
    }
    // Line breaks in a result show up as "|", because kSep is passed as the separator; the
    // expected texts below are written with it.
    QString V(const QString& name) const { return p.GetVariable(name, kDefault, kSep); }

    // A time of day is included on purpose: variables that count days or ages must give the same
    // result as at midnight.
    FixedClock clock{D(2024, 3, 15) + 0.4};
    ScopedClock clockGuard{clock};
    DomainUnitScope domain;
    TQVSchueler p;
};

// Rows are filled by position, so the order of the fields matters: label, mvj, then salutation,
// first name and surname of each guardian. The label appears just in failure messages. A true mvj
// marks a pupil who is of age and is written to in person.
struct Guardians {
    const char* label;
    bool mvj;
    const char* eb1Anrede;
    const char* eb1Vorname;
    const char* eb1Name;
    const char* eb2Anrede;
    const char* eb2Vorname;
    const char* eb2Name;
};

// Overwrites the flag and the six name fields even with empty texts, so a table row never inherits
// a guardian from the row before. Kind, telephone and e-mail are left as they are.
void SetGuardians(TQVSchueler& p, const Guardians& g) {
    p.MVJ = g.mvj;
    p.EB1Anrede = QString::fromUtf8(g.eb1Anrede);
    p.EB1Vorname = QString::fromUtf8(g.eb1Vorname);
    p.EB1Name = QString::fromUtf8(g.eb1Name);
    p.EB2Anrede = QString::fromUtf8(g.eb2Anrede);
    p.EB2Vorname = QString::fromUtf8(g.eb2Vorname);
    p.EB2Name = QString::fromUtf8(g.eb2Name);
}

// Guardian letters ---------------------------------------------------------------------

TEST_F(PupilVariables, GuardianAddressBlockNamesTheRightPeople) {
    struct Case {
        Guardians g;
        const char* firstLine;
    };
    // Surnames decide who is addressed: first names without a surname count as no guardian. With
    // two guardians the second comes first, and a shared surname is written once, as in "Anna und
    // Bernd Muster". A missing first name also drops the "und". For a pupil of age the guardians
    // are ignored.
    const Case cases[] = {
        {{"no guardian surname", false, "", "", "", "", "", ""}, "An die Erziehungsberechtigten von|Max Muster"},
        {{"first names only", false, "Herr", "Bernd", "", "Frau", "Anna", ""},
         "An die Erziehungsberechtigten von|Max Muster"},
        {{"same surname", false, "Herr", "Bernd", "Muster", "Frau", "Anna", "Muster"}, "Anna und Bernd Muster"},
        {{"same surname, one first name", false, "Herr", "Bernd", "Muster", "", "", "Muster"}, "Bernd Muster"},
        {{"different surnames", false, "Herr", "Bernd", "Muster", "Frau", "Anna", "Schmidt"},
         "Anna Schmidt und Bernd Muster"},
        {{"first guardian only", false, "Herr", "Bernd", "Muster", "", "", ""}, "Bernd Muster"},
        {{"second guardian only", false, "", "", "", "Frau", "Anna", "Schmidt"}, "Anna Schmidt"},
        {{"of age", true, "Herr", "Bernd", "Muster", "Frau", "Anna", "Schmidt"}, "Max Muster"},
    };
    for (const Case& c : cases) {
        SetGuardians(p, c.g);
        // The address follows the name part, which may itself span two lines: the first row
        // expects "An die Erziehungsberechtigten von|Max Muster|Hauptstr. 1|12345 Musterhausen".
        EXPECT_EQ(V("PostanschriftEB"), QString::fromUtf8(c.firstLine) + "|Hauptstr. 1|12345 Musterhausen")
            << c.g.label;
    }
}

TEST_F(PupilVariables, GuardianAddressBlockLeavesOutMissingAddressParts) {
    SetGuardians(p, {"", false, "Herr", "Bernd", "Muster", "", "", ""});
    // A missing part must take its separator with it, otherwise the letter would show a blank line
    // between name and town.
    p.Strasse.clear();
    EXPECT_EQ(V("PostanschriftEB"), "Bernd Muster|12345 Musterhausen");
    // The street is still empty from the step above, so now the name stands alone, without a
    // trailing separator.
    p.PLZ.clear();
    p.Ort.clear();
    EXPECT_EQ(V("PostanschriftEB"), "Bernd Muster");
}

TEST_F(PupilVariables, GuardianSalutation) {
    struct Case {
        Guardians g;
        const char* sex;
        const char* expected;
    };
    // "Herr" and "Frau" must match exactly; "herr" and "Dr." both get the neutral form. With two
    // guardians the second is greeted first and the other continues in lower case on the next
    // line. Of age, the pupil's sex and surname are used instead: the girl's row has a guardian
    // called Vater, yet expects "Frau Muster".
    const Case cases[] = {
        {{"first guardian only", false, "Herr", "Bernd", "Muster", "", "", ""}, "M", "Sehr geehrter Herr Muster"},
        {{"both, second first", false, "Herr", "Bernd", "Muster", "Frau", "Anna", "Schmidt"}, "M",
         "Sehr geehrte Frau Schmidt,|sehr geehrter Herr Muster"},
        {{"second guardian only", false, "", "", "", "Frau", "Anna", "Schmidt"}, "M", "Sehr geehrte Frau Schmidt"},
        {{"unknown salutation", false, "Dr.", "Bernd", "Muster", "", "", ""}, "M",
         "Sehr geehrte(r) Frau/Herr Muster"},
        {{"salutation in lower case", false, "herr", "Bernd", "Muster", "", "", ""}, "M",
         "Sehr geehrte(r) Frau/Herr Muster"},
        {{"no surname", false, "Herr", "Bernd", "", "Frau", "Anna", ""}, "M", "Sehr geehrte Erziehungsberechtigte"},
        {{"of age, boy", true, "Herr", "Bernd", "Muster", "", "", ""}, "M", "Sehr geehrter Herr Muster"},
        {{"of age, girl", true, "Herr", "Bernd", "Vater", "", "", ""}, "W", "Sehr geehrte Frau Muster"},
        {{"of age, lower-case m", true, "", "", "", "", "", ""}, "m", "Sehr geehrte Frau Muster"},
    };
    for (const Case& c : cases) {
        SetGuardians(p, c.g);
        // Matters to the rows of age alone; the guardian rows all carry "M" and still expect "Frau
        // Schmidt" where the guardian's own salutation says so.
        p.Geschlecht = QString::fromUtf8(c.sex);
        EXPECT_EQ(V("AnredeEB"), QString::fromUtf8(c.expected)) << c.g.label;
    }
}

TEST_F(PupilVariables, GuardianNames) {
    struct Case {
        Guardians g;
        const char* nameVornameEB;
        const char* eb;
    };
    // The two variables order the guardians differently: NameVornameEB starts with the second, EB
    // with the first. EB also repeats a shared surname, where NameVornameEB writes it once. Blanks
    // around " Herr " are trimmed.
    const Case cases[] = {
        {{"same surname", false, "Herr", "Bernd", "Muster", "Frau", "Anna", "Muster"}, "Muster, Anna und Bernd",
         "Herr Bernd Muster u. Frau Anna Muster"},
        {{"different surnames", false, "Herr", "Bernd", "Muster", "Frau", "Anna", "Schmidt"},
         "Schmidt, Anna und Muster, Bernd", "Herr Bernd Muster u. Frau Anna Schmidt"},
        {{"first guardian only", false, " Herr ", "Bernd", "Muster", "", "", ""}, "Muster, Bernd",
         "Herr Bernd Muster"},
        {{"second guardian only", false, "", "", "", "Frau", "Anna", "Schmidt"}, "Schmidt, Anna",
         "Frau Anna Schmidt"},
        {{"none", false, "", "", "", "", "", ""}, "", ""},
    };
    for (const Case& c : cases) {
        SetGuardians(p, c.g);
        EXPECT_EQ(V("NameVornameEB"), QString::fromUtf8(c.nameVornameEB)) << c.g.label;
        EXPECT_EQ(V("EB"), QString::fromUtf8(c.eb)) << c.g.label;
    }
    // An empty first name still leaves the blank on either side of it, which is why "Frau
    // Schmidt" is expected with two spaces.
    SetGuardians(p, {"", false, " Herr ", "Bernd", "Muster", "Frau", "", "Schmidt"});
    EXPECT_EQ(V("EB1"), "Herr Bernd Muster");
    EXPECT_EQ(V("EB2"), "Frau  Schmidt");  // the parts as they are, the salutation trimmed
}

TEST_F(PupilVariables, GuardianFieldsAndKind) {
    // Kind is readable under two names, EB1Art and EB1Kategorie, both fed from the same field.
    p.EB1Art = QStringLiteral("Vater");
    p.EB2Art = QStringLiteral("Mutter");
    p.EB1Telefon = QStringLiteral("0511 1, 0170 2");
    p.EB2EMail = QStringLiteral("anna@example.org");
    EXPECT_EQ(V("EB1Art"), "Vater");
    EXPECT_EQ(V("EB1Kategorie"), "Vater");
    EXPECT_EQ(V("EB2Kategorie"), "Mutter");
    EXPECT_EQ(V("EB1Telefon"), "0511 1, 0170 2");
    EXPECT_EQ(V("EB2EMail"), "anna@example.org");
    // There are variables for two guardians; a third number is an unknown name and yields the
    // fallback, not an empty text.
    EXPECT_EQ(V("EB3Name"), kDefault);
}

// The pupil's own values ---------------------------------------------------------------

TEST_F(PupilVariables, SchoolYearsSinceEnrolmentCount364DaysAYear) {
    const double today = D(2024, 3, 15);
    const struct {
        double enrolment;
        // The count is whole blocks of 364 days plus one: 363 days give 0 + 1 = 1, 364 give 1 + 1
        // = 2, 727 still 2, and 728 give 3. The clock's extra 0.4 day must not push 363 or 727
        // over the limit. Enrolment 0 means no date and gives "0"; counted as a real date it would
        // come to about 125 years.
        const char* expected;
    } cases[] = {{today, "1"},       {today - 363, "1"}, {today - 364, "2"},
                 {today - 727, "2"}, {today - 728, "3"}, {0, "0"}};
    for (const auto& c : cases) {
        p.Einschuldatum = c.enrolment;
        EXPECT_EQ(V("Schulbesuchsjahr"), c.expected) << (today - c.enrolment) << " days";
    }
}

TEST_F(PupilVariables, PupilNumberFallsBackToTheRecordId) {
    const struct {
        const char* snr;
        int id;
        // A number of the pupil's own wins over the ID. The ID stands in from 1 upwards; 0, which
        // is what Clear leaves, and negative values give an empty text.
        const char* expected;
    } cases[] = {{"", 17, "17"}, {"4711", 17, "4711"}, {"", 1, "1"}, {"", 0, ""}, {"", -1, ""}};
    for (const auto& c : cases) {
        p.SNR = QString::fromUtf8(c.snr);
        p.ID = c.id;
        EXPECT_EQ(V("SNR"), c.expected) << c.snr << "/" << c.id;
    }
}

TEST_F(PupilVariables, WordPairsFollowThePupilsSex) {
    TQVFaecher* jobs = CodeList(QStringLiteral("F-Ausbildungsberuf"));
    // ASSERT ends the test here if the list does not exist; with EXPECT the next line would call
    // through a null pointer.
    ASSERT_NE(jobs, nullptr);
    // One entry holds both word forms, split at "/", from which Ausbildungsberuf picks by the
    // pupil's sex.
    jobs->Add(QStringLiteral("KFZ"), QStringLiteral("Kfz-Mechatroniker/Kfz-Mechatronikerin"));
    p.Ausbildungsberuf = QStringLiteral("KFZ");
    // Rows "m" and "" show where the two rules part: neither is exactly "M", so the pair gives
    // "Schülerin", and neither is a "W", so the occupation gives "Kfz-Mechatroniker".
    const struct {
        const char* sex;
        const char* pair;     // an unknown name holding "/": exactly "M" gives the first word
        const char* job;      // the training occupation: "W" in any case gives the second word
    } cases[] = {{"M", "Schüler", "Kfz-Mechatroniker"},
                 {"W", "Schülerin", "Kfz-Mechatronikerin"},
                 {"m", "Schülerin", "Kfz-Mechatroniker"},
                 {"w", "Schülerin", "Kfz-Mechatronikerin"},
                 {"", "Schülerin", "Kfz-Mechatroniker"}};
    for (const auto& c : cases) {
        p.Geschlecht = QString::fromUtf8(c.sex);
        EXPECT_EQ(V(QStringLiteral("Schüler/Schülerin")), QString::fromUtf8(c.pair)) << c.sex;
        EXPECT_EQ(V("Ausbildungsberuf"), QString::fromUtf8(c.job)) << c.sex;
    }
    // Bildungsgang returns the entry unsplit, so the pupil's sex plays no part; AusbildungsberufKZ
    // returns the stored code.
    EXPECT_EQ(V("Bildungsgang"), "Kfz-Mechatroniker/Kfz-Mechatronikerin");
    EXPECT_EQ(V("AusbildungsberufKZ"), "KFZ");
    // A code that is not in the list gives an empty text, not the code itself.
    p.Ausbildungsberuf = QStringLiteral("XY");
    EXPECT_EQ(V("Bildungsgang"), "");
}

TEST_F(PupilVariables, FlagsAndZInfo) {
    // Set flags are joined by commas in a fixed order, and the emergency note follows after a
    // bullet. The bullet appears just when there is something on both sides of it: a note alone
    // gives "Asthma".
    const struct {
        bool fahr, ganztag, essen, schwimmer;
        const char* note;
        const char* zinfo;
    } cases[] = {
        {false, false, false, false, "", ""},
        {false, false, false, false, "Asthma", "Asthma"},
        {true, false, true, false, "", "Fahrschüler, Schulessen"},
        {true, true, true, true, "", "Fahrschüler, Ganztagsschule, Schulessen, Nichtschwimmer"},
        {false, true, false, true, "Asthma", "Ganztagsschule, Nichtschwimmer \xE2\x80\xA2 Asthma"},
    };
    for (const auto& c : cases) {
        p.Fahrschueler = c.fahr;
        p.Ganztagsschule = c.ganztag;
        p.Schulessen = c.essen;
        p.Nichtschwimmer = c.schwimmer;
        p.Notfallhinweis = QString::fromUtf8(c.note);
        EXPECT_EQ(V("ZInfo"), QString::fromUtf8(c.zinfo)) << c.zinfo;
    }
    // The bullet is the one of Windows-1252, so it survives the way into the
    // letters' single-byte texts.
    EXPECT_EQ(QStringToCp1252(V("ZInfo")), "Ganztagsschule, Nichtschwimmer \x95 Asthma");

    p.Fahrschueler = true;
    p.Schulessen = false;
    EXPECT_EQ(V(QStringLiteral("Fahrschüler")), QStringLiteral("Fahrschüler"));
    // An unset flag of this kind yields the fallback, while MVJ further down yields an empty text
    // when unset.
    EXPECT_EQ(V("Schulessen"), kDefault);
    p.NichtVersetzt = true;
    EXPECT_EQ(V("NichtVersetzt"), "NV");
    EXPECT_EQ(V("MVJ"), "");
    p.MVJ = true;
    EXPECT_EQ(V("MVJ"), "X");
}

TEST_F(PupilVariables, NamesAreComparedExactly) {
    // Upper and lower case must match, and an empty name counts as unknown. "17" for SNR is the
    // record ID, since the fixture sets no pupil number. NameVN shortens the first name to its
    // initial.
    const struct {
        const char* name;
        const char* expected;  // nullptr: the default
    } cases[] = {{"Name", "Muster"},   {"name", nullptr},    {"NAME", nullptr},       {"Vorname", "Max"},
                 {"vorname", nullptr}, {"SNR", "17"},        {"snr", nullptr},        {"NameVorname", "Muster, Max"},
                 {"NameVN", "Muster, M."}, {"namevorname", nullptr}, {"Unbekannt", nullptr}, {"", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(V(QString::fromUtf8(c.name)), c.expected ? QString::fromUtf8(c.expected) : kDefault) << c.name;
}

TEST_F(PupilVariables, NameJoinsSkipMissingParts) {
    // The comma belongs to the join, so with one part missing neither ", " nor a leading blank may
    // remain.
    p.Vorname.clear();
    EXPECT_EQ(V("NameVorname"), "Muster");
    EXPECT_EQ(V("NameVN"), "Muster");
    EXPECT_EQ(V("Postanschrift"), "Muster|Hauptstr. 1|12345 Musterhausen");
    p.Vorname = QStringLiteral("Max");
    p.Name.clear();
    EXPECT_EQ(V("NameVN"), "M.");
}

TEST_F(PupilVariables, Addresses) {
    p.Telefon = QStringLiteral("0511 123");
    EXPECT_EQ(V("Anschrift"), "Hauptstr. 1, 12345 Musterhausen");
    EXPECT_EQ(V("Postanschrift"), "Max Muster|Hauptstr. 1|12345 Musterhausen");
    // The telephone number brings its own ", Tel. " with it, so without a number that text
    // disappears too.
    EXPECT_EQ(V("AnschriftTelefonEB_1Z"), "Hauptstr. 1, 12345 Musterhausen, Tel. 0511 123");
    p.PLZ.clear();
    p.Telefon.clear();
    EXPECT_EQ(V("Anschrift"), "Hauptstr. 1, Musterhausen");
    EXPECT_EQ(V("AnschriftTelefonEB_1Z"), "Hauptstr. 1 Musterhausen");
}

TEST_F(PupilVariables, ListElements) {
    p.AG = QStringLiteral("CHOR,THEATER");
    p.Fremdsprachen = QStringLiteral("EN,FR,LA");
    p.FUnterricht = QStringLiteral("LRS");
    // Elements count from 1. A position past the end of the list is a known name with an empty
    // value (AG3, FS4), whereas AG0 and AG5 are not names at all and yield the fallback.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"AG", "CHOR,THEATER"}, {"AG1", "CHOR"}, {"AG2", "THEATER"}, {"AG3", ""},  {"FS", "EN,FR,LA"},
                 {"Fremdsprachen", "EN,FR,LA"}, {"FS3", "LA"}, {"FS4", ""},     {"FU1", "LRS"}, {"WPF1", ""},
                 {"AG5", "<?>"},   {"AG0", "<?>"}};
    for (const auto& c : cases) EXPECT_EQ(V(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

TEST_F(PupilVariables, DatesAndGrades) {
    p.Geburtsdatum = D(2010, 7, 5);
    p.Zugangdatum = D(2023, 9, 1);
    p.Zugangstufe = 0;
    p.Abgangstufe = 10;
    // Ages depend on the fixed day, 15 March 2024: born on 5 July 2010, the pupil has not yet had
    // this year's birthday and is 13, while the calendar year gives 2024 - 2010 = 14. Entry on 1
    // September 2023 falls in the first half of 2023/2024. Date 0 and grade 0 count as not set and
    // give an empty text.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"Geburtsdatum", "05.07.2010"},
                 {"Geburtsjahr", "2010"},
                 {"Geburtsmonat", "07"},
                 {"GeburtsdatumMMMM", "Juli"},
                 {"GeburtsdatumTT", "05"},
                 {"GeburtsdatumT", "5"},
                 {"Alter", "13 Jahre"},
                 {"AlterImKalenderjahr", "14"},
                 {"Zugangdatum", "01.09.2023"},
                 {"ZugangHJ", "1."},
                 {"ZugangSJ", "2023/2024"},
                 {"Abgangdatum", ""},
                 {"Einschuldatum", ""},
                 {"Zugangstufe", ""},
                 {"Abgangstufe", "10"}};
    for (const auto& c : cases) EXPECT_EQ(V(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
    p.Zugangdatum = 0;
    EXPECT_EQ(V("ZugangHJ"), "");
    // Without a date of birth there is no age (date 0 is a day of 1899).
    p.Geburtsdatum = 0;
    for (const char* name : {"Geburtsdatum", "Alter", "AlterImKalenderjahr"}) EXPECT_EQ(V(name), "") << name;
}

TEST_F(PupilVariables, CodeListsAndSchoolForms) {
    CodeList(QStringLiteral("Klassenbezeichnungen"))->Add(QStringLiteral("5a"), QStringLiteral("Klasse 5 a"));
    CodeList(QStringLiteral("Schwerpunkt"))->Add(QStringLiteral("3"), QStringLiteral("Lernen"));
    p.Klasse = QStringLiteral("5A");
    EXPECT_EQ(V("KlasseBezeichnung"), "Klasse 5 a");  // looked up without case
    // Without an entry the class itself is shown, unlike Schwerpunkt below, which stays empty when
    // the list lacks the number.
    p.Klasse = QStringLiteral("6b");
    EXPECT_EQ(V("KlasseBezeichnung"), "6b");
    // Profil is a number, while the list is keyed by text, so 3 finds the entry stored under "3".
    p.Profil = 3;
    EXPECT_EQ(V("Schwerpunkt"), "Lernen");
    EXPECT_EQ(V("Profil"), "3");
    p.Profil = 4;
    EXPECT_EQ(V("Schwerpunkt"), "");
    // No entries are added for these codes; their full names are expected to be there already.
    p.Schulform = QStringLiteral("HS");
    p.Schulempfehlung = QStringLiteral("GY");
    EXPECT_EQ(V("SchulformB"), "Hauptschule");
    EXPECT_EQ(V("Schulform_T"), "Hauptschule");
    EXPECT_EQ(V("Schulempfehlung_T"), "Gymnasium");
    EXPECT_EQ(V("SLEKZ"), "GY");
}

// Stands outside the fixture because SetUp calls Clear, which would hide the state a new object
// starts in.
TEST(PupilObject, CreateAndClear) {
    FixedClock clock(D(2024, 3, 15) + 0.4);
    ScopedClock guard(clock);
    TQVSchueler p;
    // A new object holds a lower-case "m", Clear sets "M"; code that compares with exactly "M"
    // treats the two differently.
    EXPECT_EQ(p.Geschlecht, "m");
    EXPECT_EQ(p.Geburtsdatum, 0);

    p.Name = QStringLiteral("Alt");
    p.SNR = QStringLiteral("9");
    p.ID = 5;
    p.Notfallhinweis = QStringLiteral("Asthma");
    p.Nichtschwimmer = true;
    p.EB1Name = QStringLiteral("Muster");
    p.Linie = QStringLiteral("L1");
    p.Profil = 3;
    // Whoever reuses an object must overwrite the guardians, the bus line and Profil afterwards,
    // or the previous pupil's values stay in it.
    p.Clear();
    EXPECT_EQ(p.Geschlecht, "M");
    EXPECT_EQ(p.Zugangdatum, D(2024, 3, 15));  // today, without the time
    EXPECT_TRUE(p.Name.isEmpty());
    EXPECT_TRUE(p.SNR.isEmpty());
    EXPECT_EQ(p.ID, 0);
    EXPECT_TRUE(p.Notfallhinweis.isEmpty());
    EXPECT_FALSE(p.Nichtschwimmer);
    // Kept: the guardians, the bus line and the support focus.
    EXPECT_EQ(p.EB1Name, "Muster");
    EXPECT_EQ(p.Linie, "L1");
    EXPECT_EQ(p.Profil, 3);
}

}  // namespace qvschueler_test
}  // namespace
}  // namespace kx
