// The class-list dialog's statement over the pupil table, built from the
// dialog's choices and run by the engine on a school written by the test
// (reference date 1 August 2024).
#include "engine/components/query_component.h"
#include "records/dm_data_fixture.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/pupil_filter_sql.h"

namespace {
namespace pupil_filter_sql_test {

using kxtest::Day;

// Checks the pupil statement twice over: as text, line by line, and by the pupils the engine
// selects with it. Each test fills a set of dialog choices, has the statement built for this day,
// and compares lines, names or the flags returned beside the SQL. The school's entry and leaving
// dates lie before, on and after the day, so a wrong comparison sign changes the names. Two
// further groups of checks cover the data field names and the reordering of a finished statement
// by class.
const double kFilterDay = Day(2024, 8, 1);
// Together with the next constant this is the presence test exactly as the builder writes it.
// Entry is inclusive and leaving exclusive: Claus, who enters on the day, is present, and Dorn,
// who leaves on it, is not.
const QString kFilterPresent1 = QStringLiteral("AND ((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
const QString kFilterPresent2 = QStringLiteral("AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");

class PupilFilterSqlTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        kxtest::DataModuleFixture::SetUp();
        if (HasFatalFailure()) return;
        clock.Set(kFilterDay);
        // The tests address pupils by ID, and IDs follow the order of this list from 1 to 6.
        // Inserting a pupil in the middle would shift the ID cases and the expected barcodes.
        MakeSchool({
            {"Albers", "5a", Day(2020, 8, 1), 0, 5,
             {{"Geschlecht", "M"}, {"Klassenlehrer", "O'Brien"}, {"AG", "CH, SP"}, {"Arzt", "Dr. Heil"}}},  // ID 1
            {"Berg", "5a", Day(2020, 8, 1), 0, 5, {{"Geschlecht", "W"}, {"AG", "MCH"}}},                     // ID 2
            {"Claus", "5b", Day(2024, 8, 1), 0, 5, {{"Geschlecht", "M"}}},                 // entered on the day
            {"Dorn", "6a", Day(2020, 8, 1), Day(2024, 8, 1), 6, {{"Geschlecht", "W"}}},    // left on the day
            {"Ernst", "6a", Day(2024, 9, 1), 0, 6, {{"Geschlecht", "M"}}},                 // enters later
            {"Fuchs", "6a", Day(2020, 8, 1), Day(2023, 7, 31), 6, {{"Geschlecht", "M"}}},  // left before
        });
        ASSERT_TRUE(Open());
    }

    // The names the statement selects, in its order.
    QStringList Names(const QString& sql, const char* column = "Name") {
        // The builder returns one string with line breaks, while the statement object takes a list
        // of lines, hence the split. The names come back in the statement's order, unsorted by the
        // test.
        kx::TListStatement statement(dm->Qy);
        statement.Add(sql.split(QLatin1Char('\n')));
        statement.Open();
        QStringList out;
        for (dm->Qy.First(); !dm->Qy.Eof(); dm->Qy.Next())
            out << QString::fromStdString(dm->Qy.FieldByName(column).AsString());
        dm->Qy.Close();
        return out;
    }
};

// Sets nearly every choice at once to fix the order of the conditions. Only the text is compared;
// the statement is not run.
TEST_F(PupilFilterSqlTest, TheStatementReadsTheChoicesInItsOrder) {
    kx::TPupilFilterChoices c;
    c.klasse = QStringLiteral("5a");
    c.geschlecht = QStringLiteral("Jungen");
    c.schulform = QStringLiteral("GS");
    c.stufe = QStringLiteral("5");
    // Only the code before "=" reaches the statement; the text after it is for display.
    c.gruppe = QStringLiteral("CH=Chor");
    // "<alle>" means no restriction, so neither this choice nor the bus line leaves a line in the
    // expected statement.
    c.funterricht = QStringLiteral("<alle>");
    c.datenfeld = QStringLiteral("Hausarzt");
    c.datenfeldInhalt = QStringLiteral("Dr. Heil");
    // The quote in the name has to be doubled in the SQL literal, or it would end the string
    // early.
    c.klassenlehrer = QStringLiteral("O'Brien");
    c.buslinie = QStringLiteral("<alle>");
    // The first two flags add conditions. mw adds none but puts Geschlecht at the head of the
    // order line; choosing a sex alone does not do that, as the case "a class and girls" in the
    // next test shows.
    c.fahrschueler = c.f6 = c.mw = true;
    const kx::TPupilFilterResult r = kx::BuildPupilFilterSql(c, kFilterDay);
    EXPECT_EQ(r.sql.split(QLatin1Char('\n')),
              QStringList({"SELECT *, ",
                           "('300'|| REPEAT('0' FOR 6-LENGTH(CAST (ID AS CHAR(6))))) || CAST (ID AS CHAR(6))  AS BarcodeS",
                           "FROM schueler WHERE Name IS NOT NULL", "AND (Geschlecht='M')", "AND (Schulform= 'GS')",
                           "AND (Stufe= 5)", "AND (Klasse= '5a')", kFilterPresent1, kFilterPresent2,
                           "AND (OCCURS(',CH,' IN (',' || REPLACE(' ' WITH '' IN AG) || ',')) >0)",
                           "AND (Arzt= 'Dr. Heil')", "AND (Klassenlehrer= 'O''Brien')", "AND (Fahrschüler=True)",
                           "AND (F6=True)", "ORDER BY Geschlecht,Name,Vorname"}));
    EXPECT_FALSE(r.proKlasse);
    EXPECT_EQ(r.klasse, "5a");
    EXPECT_EQ(r.schulform, "GS");
    // The grade is typed as text but returned as a number, and it stands unquoted in the SQL.
    EXPECT_EQ(r.stufe, 5);
}

// Each case changes the default choices (all pupils); middle are the lines
// between the from line and the order line.
TEST_F(PupilFilterSqlTest, PupilBlockGroupsAndFieldsSelectTheirPupils) {
    using Setter = std::function<void(kx::TPupilFilterChoices&)>;
    // Typed IDs, the two date fields and the newcomer and leaver choices each drop the presence
    // lines, so they can reach pupils who are not present. In "1,3-5" the comma is looked at
    // first; "3-5" is then no number and falls away, leaving ID 1. "abc" becomes ID=-1, which
    // matches nobody, rather than no condition, which would match everybody.
    const struct {
        const char* name;
        Setter set;
        QStringList middle;
        QStringList names;
    } cases[] = {
        {"all present", [](auto&) {}, {kFilterPresent1, kFilterPresent2}, {"Albers", "Berg", "Claus"}},
        {"IDs 3,6,10,200", [](auto& c) { c.sid = "3,6,10,200"; },
         {"AND ( (ID=3)", "OR (ID=6)", "OR (ID=10)", "OR (ID=200)", ")"}, {"Claus", "Fuchs"}},
        {"IDs 3-24", [](auto& c) { c.sid = "3-24"; }, {"AND (ID>=3) AND (ID<=24)"}, {"Claus", "Dorn", "Ernst", "Fuchs"}},
        {"IDs 3,x,5 leave x out", [](auto& c) { c.sid = "3,x,5"; }, {"AND ( (ID=3)", "OR (ID=5)", ")"},
         {"Claus", "Ernst"}},
        {"ID abc", [](auto& c) { c.sid = "abc"; }, {"AND (ID=-1)"}, {}},
        {"a comma list wins over a range", [](auto& c) { c.sid = "1,3-5"; }, {"AND ( (ID=1)", ")"}, {"Albers"}},
        {"IDs replace the class", [](auto& c) { c.sid = "5"; c.klasse = "5a"; }, {"AND (ID=5)"}, {"Ernst"}},
        {"newcomers on or after the day", [](auto& c) { c.klasse = "<Zugänger>"; },
         {"AND (Zugangdatum>='2024-08-01')"}, {"Claus", "Ernst"}},
        {"leavers on or before the day", [](auto& c) { c.klasse = "<Abgänger>"; },
         {"AND (Abgangdatum<='2024-08-01')"}, {"Dorn", "Fuchs"}},
        {"an entry date wins over a leaving date",
         [](auto& c) { c.klasse = "6a"; c.zugangdatum = "01.08.2020"; c.abgangdatum = "01.08.2024"; },
         {"AND (Klasse= '6a')", "AND (Zugangdatum='2020-08-01')"}, {"Dorn", "Fuchs"}},
        {"a leaving date alone", [](auto& c) { c.abgangdatum = "01.08.2024"; }, {"AND (Abgangdatum='2024-08-01')"},
         {"Dorn"}},
        {"a teacher with a quote", [](auto& c) { c.klassenlehrer = "O'Brien"; },
         {kFilterPresent1, kFilterPresent2, "AND (Klassenlehrer= 'O''Brien')"}, {"Albers"}},
        {"a group code is matched whole", [](auto& c) { c.gruppe = "CH=Chor"; },
         {kFilterPresent1, kFilterPresent2, "AND (OCCURS(',CH,' IN (',' || REPLACE(' ' WITH '' IN AG) || ',')) >0)"}, {"Albers"}},
        {"the data field Hausarzt is the column Arzt",
         [](auto& c) { c.datenfeld = "Hausarzt"; c.datenfeldInhalt = "Dr. Heil"; },
         {kFilterPresent1, kFilterPresent2, "AND (Arzt= 'Dr. Heil')"}, {"Albers"}},
        {"a typed field name is no column", [](auto& c) { c.datenfeld = "Name=''; DROP"; c.datenfeldInhalt = "x"; },
         {kFilterPresent1, kFilterPresent2}, {"Albers", "Berg", "Claus"}},
        {"a class and girls", [](auto& c) { c.klasse = "5a"; c.geschlecht = "Mädchen"; },
         {"AND (Geschlecht='W')", "AND (Klasse= '5a')", kFilterPresent1, kFilterPresent2}, {"Berg"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        kx::TPupilFilterChoices c;
        // Choices not set here stay as the struct creates them and add no condition. This comes
        // before the case's own setter, which may overwrite it.
        c.klasse = c.geschlecht = c.schulform = c.stufe = QStringLiteral("<alle>");
        tc.set(c);
        const kx::TPupilFilterResult r = kx::BuildPupilFilterSql(c, kFilterDay);
        QStringList lines = r.sql.split(QLatin1Char('\n'));
        // Three head lines and the order line are the least there can be; with fewer, the length
        // passed to mid below would be negative.
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines.last(), "ORDER BY Name,Vorname");
        // Cuts off the three head lines and the order line. For "all present" the statement has
        // six lines, and mid(3, 2) leaves the two presence lines.
        EXPECT_EQ(lines.mid(3, lines.size() - 4), tc.middle);
        EXPECT_EQ(Names(r.sql), tc.names);
    }
}

TEST_F(PupilFilterSqlTest, AllSeparatedRunsPerClassAndTheBarcodeHasNineDigits) {
    kx::TPupilFilterChoices c;
    // Selects the same pupils as all classes but sets proKlasse, the sign to the caller that the
    // output is to run once per class.
    c.klasse = QStringLiteral("<alle getrennt>");
    const kx::TPupilFilterResult r = kx::BuildPupilFilterSql(c, kFilterDay);
    EXPECT_TRUE(r.proKlasse);
    EXPECT_EQ(r.klasse, "") << "the statement covers every class";
    // "300", then zeros up to six places, then the ID: for ID 1 that is 300, 00000 and 1. Three
    // values come back because only three pupils are present.
    EXPECT_EQ(Names(r.sql, "BarcodeS"), QStringList({"300000001", "300000002", "300000003"}));
    // Only the fixed items are offered, "Betreuer" (no column) is not.
    EXPECT_FALSE(kx::DataFieldItems().contains(QStringLiteral("Betreuer")));
    // The first entry is a prompt and not a field.
    EXPECT_EQ(kx::DataFieldItems().first(), "<Datenfeld>");
    // Some displayed names differ from their column, so the lookup is needed before a name goes
    // into SQL. An unknown name gives an empty string, and the builder then leaves the condition
    // out.
    EXPECT_EQ(kx::DataFieldColumn(QStringLiteral("Buslinie")), "Linie");
    EXPECT_EQ(kx::DataFieldColumn(QStringLiteral("Gruppe")), "Betreuungsgruppe");
    EXPECT_EQ(kx::DataFieldColumn(QStringLiteral("Betreuer")), "");
}

TEST_F(PupilFilterSqlTest, AllClassesComeInClassOrderForATemplateThatStartsAPagePerClass) {
    kx::TPupilFilterChoices c;
    c.klasse = QStringLiteral("<alle>");
    const kx::TPupilFilterResult all = kx::BuildPupilFilterSql(c, kFilterDay);
    EXPECT_EQ(Names(all.sql), QStringList({"Albers", "Berg", "Claus"})) << "by name in the dialog";
    // Works on the finished text and changes only the order line, so the selection stays the same.
    // Without it, a template that starts a page at each change of class could start several for
    // one class.
    const QString byClass = kx::OrderedByClassFirst(all.sql);
    EXPECT_TRUE(byClass.endsWith(QStringLiteral("\nORDER BY Klasse,Name,Vorname"))) << byClass.toStdString();
    EXPECT_EQ(Names(byClass, "Klasse"), QStringList({"5a", "5a", "5b"}));
    // Led by the class already: kept; the boys-and-girls order gets the
    // class in front.
    EXPECT_EQ(kx::OrderedByClassFirst(byClass), byClass);
    // The existing order is kept behind the class, so boys and girls stay separated within each
    // class.
    EXPECT_TRUE(kx::OrderedByClassFirst(QStringLiteral("SELECT *\nORDER BY Geschlecht,Name,Vorname"))
                    .endsWith(QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname")));
    // Klassenlehrer begins with the letters of Klasse. The check for an order already led by the
    // class must compare the whole column name, or this statement would be left as it is.
    EXPECT_TRUE(kx::OrderedByClassFirst(QStringLiteral("SELECT *\nORDER BY Klassenlehrer"))
                    .endsWith(QStringLiteral("ORDER BY Klasse,Klassenlehrer")));
}

TEST_F(PupilFilterSqlTest, TypedIdsLeaveThePresetClassOutOfTheTitle) {
    kx::TPupilFilterChoices c;
    c.klasse = QStringLiteral("5a");
    // ID 3 is Claus of 5b, deliberately not in the preset class 5a, so a class condition left in
    // the statement would select nobody.
    c.sid = QStringLiteral("3");
    const kx::TPupilFilterResult r = kx::BuildPupilFilterSql(c, kFilterDay);
    EXPECT_TRUE(r.byIds);
    // A title naming 5a would be wrong for this pupil, so the result gives no class and byIds
    // tells the caller why.
    EXPECT_EQ(r.klasse, "") << "the pupils' class comes from the data";
    EXPECT_EQ(Names(r.sql, "Klasse"), QStringList{"5b"});
}

}  // namespace pupil_filter_sql_test
}  // namespace
