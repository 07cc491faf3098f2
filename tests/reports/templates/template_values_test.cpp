// The values a template report asks for by name, over the rows of the
// fixture school; the selection, the built-in templates and the statements
// of a run per class.
#include <QFile>

#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "tests/reports/templates/template_fixture.h"

namespace kxtest {
namespace {
namespace template_values_test {

using kx::ResolveTemplateValue;

// One expectation: a name as a template writes it, and the text its value must convert to. An
// empty text and nullptr are different answers, since "" demands a valid value without text and
// nullptr demands an invalid QVariant.
struct ValueCase {
    const char* name;
    const char* expected;  // nullptr: left unset
};

// Each test starts with Albers in 5a, most fields filled, and Berg in 5b with little more than a
// first name. The query stands on Albers' row and the pupil variables are loaded from it; a test
// that selects other rows later still has those variables of Albers.
class TemplateValues : public TemplateFixture {
protected:
    void SetUp() override {
        TemplateFixture::SetUp();
        // Two of these lists have gaps: XX is not among the codes added to F-WPF below, and AG has
        // an empty entry between CH and TH. The name test expects an empty text for Fach_WPF2, and
        // "Chor, Theater" for Text_AG.
        OpenSchoolWith({{"Albers", "5a", Day(2020, 8, 1), 0, 5,
                         {{"Vorname", "Anna"}, {"F1", "Rad"}, {"WPF", "IN,XX"}, {"AG", "CH,,TH"},
                          {"SLE_Begruendung", "Gute Leistungen"}, {"Schulempfehlung", "GY"},
                          {"Bemerkung", "Liest gern."}}},
                        {"Berg", "5b", Day(2020, 8, 1), 0, 5, {{"Vorname", "Ben"}}}});
        // F5 and LMABezahlt are left alone, so the name test sees both the "X" of a set flag and
        // the empty text.
        Exec("UPDATE schueler SET F4=TRUE, LMATeilnahme=TRUE WHERE Name='Albers'");
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule am Deich");
        kx::QVSchule().Schuljahr = QStringLiteral("2023/2024");
        kx::CodeList(QStringLiteral("F-WPF"))->Add(QStringLiteral("IN"), QStringLiteral("Informatik"));
        kx::CodeList(QStringLiteral("F-AG"))->Add(QStringLiteral("CH"), QStringLiteral("Chor"));
        kx::CodeList(QStringLiteral("F-AG"))->Add(QStringLiteral("TH"), QStringLiteral("Theater"));
        prog->ProductName = QStringLiteral("QVS Kladdix");
        prog->ProductVersion = QStringLiteral("1.2.3");
        // Albers sorts before Berg, so the first row is the pupil whose values the tests expect.
        Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
        // The pupil of the first row, as the preview fills it for each row.
        ASSERT_TRUE(kx::FillSchuelerFromRecord(dm->Qy));
    }
    // Runs one statement through a query of its own, leaving dm->Qy out of it. A test that changes
    // rows this way has to select again before it checks them.
    void Exec(const char* sql) {
        kxdb::TKXDBQuery q;
        q.SetSessionName("Pruefer");
        q.SetDatabaseName(SchoolPath());
        q.SetSQL(std::string(sql));
        q.ExecSQL();
    }
    // Starts from an invalid QVariant, so a name that the resolver does not set comes back
    // invalid. The row may be null, for names that need none.
    QVariant Resolve(const QString& name, const kxplatform::TDataSet* row) {
        QVariant value;
        ResolveTemplateValue(name, value, row);
        return value;
    }
    // Goes on after a mismatch, because the EXPECT macros do not end the test; the name in the
    // message tells which case failed. Values are compared as text, so a test that cares about the
    // type must look at it separately.
    void Check(const std::vector<ValueCase>& cases, const kxplatform::TDataSet* row) {
        for (const ValueCase& c : cases) {
            const QVariant v = Resolve(QString::fromUtf8(c.name), row);
            if (c.expected == nullptr) {
                EXPECT_FALSE(v.isValid()) << c.name << " = " << v.toString().toStdString();
            } else {
                // Validity needs its own check: an invalid QVariant also converts to an empty
                // string and would pass where "" is expected.
                EXPECT_TRUE(v.isValid()) << c.name;
                EXPECT_EQ(v.toString(), QString::fromUtf8(c.expected)) << c.name;
            }
        }
    }
};

TEST_F(TemplateValues, PupilSchoolAndReportCardNames) {
    // Cleared first so that no value set earlier can show up in the Zeugnis cases, several of
    // which expect blanks.
    kx::QVZeugnis().Clear();
    kx::QVZeugnis().Klasse = QStringLiteral("5a");
    // Unknown fields are answered per dataset: Schueler.Unbekannt is a set, empty text, while
    // Schulempfehlung.Sonstiges stays unset. The blanks in the Zeugnis cases count, as the
    // comparison is exact: Kurs_EN must give three spaces, not an empty text.
    Check({
              // The dataset part with case, the field part without.
              {"schueler.Name", nullptr},
              {"Schueler.name", "Albers"},
              {"Schueler.Name", "Albers"},
              {"Schueler.NameVorname", "Albers, Anna"},
              {"Schueler.Unbekannt", ""},
              {"Schueler.F1", "Rad"},
              {"Schueler.f1", "Rad"},
              {"Schueler.F4", "X"},
              {"Schueler.F5", ""},
              {"Schueler.LMATeilnahme", "X"},
              {"Schueler.LMABezahlt", ""},
              // The remark of the pupil sheet, read from the row.
              {"Schueler.Bemerkung", "Liest gern."},
              {"Schueler.Text_SLE", "Gute Leistungen"},
              {"Schueler.SLETXTB", "des Gymnasium"},
              // An empty time still has a time of day; an empty date is no date.
              {"Schueler.SchulempfehlungElterngespraechZeit", "00:00"},
              {"Schueler.SchulempfehlungElterngespraechDatum", ""},
              {"Schule.Schulname1", "Grundschule am Deich"},
              {"Zeugnis.Klasse", "5a"},
              {"Zeugnis.Kurs_EN", "   "},
              {"Zeugnis.FTG", "      "},
              {"Zeugnis.FTGUE", "     "},
              {"Zeugnis.Fach_FS1", "               "},
              {"Zeugnis.Fach_HS", "                           "},
              {"Zeugnis.Fach_WPF1", "Informatik"},
              {"Zeugnis.Fach_WPF2", ""},
              {"Zeugnis.Text_AG", "Chor, Theater"},
              {"Schulempfehlung.Schuljahr", "2023/2024"},
              {"Schulempfehlung.Klasse", "5a"},
              {"Schulempfehlung.Text_SLE", "Gute Leistungen"},
              {"Schulempfehlung.ElterngespraechZeit", "00:00"},
              {"Schulempfehlung.Sonstiges", nullptr},
          },
          &dm->Qy);
}

TEST_F(TemplateValues, RecommendationMeetingDateAndTime) {
    {
        // The block ends the table's life before the query below reads the changed row.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        ASSERT_TRUE(t.Locate("Name", {"Berg"}, {}));
        t.Edit();
        t.FieldByName("SLE_DatumElterninfo").SetAsDateTime(Day(2024, 2, 12));
        // A date-time counts in days, so 17.5 / 24 is a time without a date: 17 hours and half an
        // hour, shown as 17:30.
        t.FieldByName("SLE_ZeitElterninfo").SetAsDateTime(17.5 / 24);
        t.Post();
    }
    Select(QStringLiteral("SELECT * FROM schueler ORDER BY Name"));
    // Moves to Berg, the second row by name. The pupil variables still belong to Albers, who has
    // no meeting date, so the expected values must come from the row.
    dm->Qy.Next();
    // Both datasets give the same date and time, and the last case shows that Schulempfehlung
    // ignores case in the field part too.
    Check({{"Schueler.SchulempfehlungElterngespraechDatum", "12.02.2024"},
           {"Schueler.SchulempfehlungElterngespraechZeit", "17:30"},
           {"Schulempfehlung.ElterngespraechDatum", "12.02.2024"},
           {"Schulempfehlung.elterngespraechzeit", "17:30"}},
          &dm->Qy);
}

TEST_F(TemplateValues, ProgramAndSelectionNames) {
    kx::TReportSelection& s = kx::ReportSelection();
    s.Klasse = QStringLiteral("5a");
    s.Titel = QStringLiteral("Zeitraum:  01.02.2024 - 29.02.2024");
    s.Stufe = 5;
    // 3 stands for both halves and is shown as the text "1+2"; the check at the end of the test
    // shows that 2 stays a number.
    s.Halbjahr = 3;
    // No row is passed, as none of these names needs one. An unknown field of Auswahl gives an
    // empty text, whereas an unknown name without a dataset stays unset.
    Check({
              {"Auswahl.Klasse", "5a"},
              {"Auswahl.Titel", "Zeitraum:  01.02.2024 - 29.02.2024"},
              {"Auswahl.Stufe", "5"},
              {"Auswahl.Halbjahr", "1+2"},
              {"Auswahl.Monat", "0"},
              {"Auswahl.Jahr", "0"},
              {"Auswahl.Unbekannt", ""},
              // From the program's clock (10 March 2024) and the program object.
              {"Datum", "10.03.2024"},
              {"datum", "10.03.2024"},
              {"Jahr", "2024"},
              {"Monat", "03"},
              {"PName", "QVS Kladdix"},
              {"PVersion", "1.2.3"},
              {"Unbekannt", nullptr},
          },
          nullptr);
    s.Halbjahr = 2;
    // Compared as a QVariant and not as text, so the value must be a number here.
    EXPECT_EQ(Resolve(QStringLiteral("Auswahl.Halbjahr"), nullptr), QVariant(2));
}

TEST_F(TemplateValues, AMissingColumnOrRowGivesTheEmptyText) {
    Select(QStringLiteral("SELECT Name FROM schueler"));
    // A known name whose column the row lacks is set to an empty text, not left unset. The pupil
    // loaded in the set-up has F1 = "Rad", yet Schueler.F1 is empty here: it is read from the row,
    // not from the variables.
    Check({{"Schueler.F1", ""}, {"Schueler.F4", ""}, {"Schulempfehlung.Klasse", ""}, {"Dokument.Titel", ""},
           {"Fehlzeiten.FTG", ""}, {"GebKalender.Geburtsjahr", ""}},
          &dm->Qy);
    // Without rows the pupil's own variables still answer.
    Check({{"Schueler.F1", ""}, {"Schueler.Name", "Albers"}, {"Dokument.DID", ""}}, nullptr);
}

TEST_F(TemplateValues, DocumentRowsShowNotesAndNameOtherTypes) {
    AddDocument(1);
    AddDocument(1);
    {
        kxdb::TKXDBTable t;
        Bind(t, "dokumente");
        t.Open();
        // Typ, Daten and Bezeichnung for the two documents in turn.
        const char* rows[][3] = {{"NOTIZ", "Anruf der Mutter", "Telefonat"}, {"PDF", "%PDF-1.4", "Zeugnis"}};
        t.First();
        // Each pass edits the current record and steps on, so the number of entries in rows must
        // match the AddDocument calls above.
        for (const auto& row : rows) {
            t.Edit();
            t.FieldByName("Typ").SetAsString(row[0]);
            t.FieldByName("Daten").SetAsString(row[1]);
            t.FieldByName("Bezeichnung").SetAsString(row[2]);
            t.Post();
            t.Next();
        }
    }
    Select(QStringLiteral("SELECT * FROM dokumente ORDER BY ID"));
    dm->Qy.First();
    // A NOTIZ shows its stored content as Text. The PDF further down shows only its type in
    // brackets, while Daten still gives the content.
    Check({{"Dokument.Text", "Anruf der Mutter"}, {"Dokument.Titel", "Telefonat"}, {"Dokument.DID", "1"},
           {"Dokument.SID", "1"}, {"Dokument.DatumE", ""}, {"Dokument.Sonstiges", nullptr}},
          &dm->Qy);
    dm->Qy.Next();
    Check({{"Dokument.Text", "(PDF)"}, {"Dokument.Daten", "%PDF-1.4"}, {"Dokument.DID", "2"}}, &dm->Qy);
}

TEST_F(TemplateValues, AbsenceRowsSumAndShowTheWeekday) {
    AddAbsence(1, Day(2024, 3, 4));
    // The counts are constants in the statement, which makes the sums easy to follow: FTG = 2 + 1
    // = 3, FST = 3 + 0 = 3 and VSP = 1 + 1 = 2. The one absence added gives one row, and 4 March
    // 2024 was a Monday, hence "Mo".
    Select(QStringLiteral("SELECT s.Name, s.Klasse, f.Datum, 2 AS FTGE, 1 AS FTGUE, 3 AS FSTE, 0 AS FSTUE, 1 AS VSPE, "
                          "1 AS VSPUE FROM schueler s, fehlzeiten f WHERE f.SchuelerID=s.ID"));
    Check({{"Fehlzeiten.Name", "Albers"},
           {"Fehlzeiten.FTGE", "2"},
           {"Fehlzeiten.FTG", "3"},
           {"Fehlzeiten.FST", "3"},
           {"Fehlzeiten.VSP", "2"},
           {"Fehlzeiten.Datum", "Mo 04.03.2024"},
           {"Fehlzeiten.Sonstiges", ""}},
          &dm->Qy);
    // Check sees only the text "3"; this makes sure that the sum is an int and not a string.
    EXPECT_EQ(Resolve(QStringLiteral("Fehlzeiten.FTG"), &dm->Qy).typeId(), QMetaType::Int);
}

TEST_F(TemplateValues, BirthdayCalendarRows) {
    Exec("UPDATE schueler SET Geburtsdatum='2013-07-05' WHERE Name='Albers'");
    Select(QStringLiteral("SELECT Name, Vorname, Klasse, Geburtsdatum, 11 AS GebInKalenderjahr FROM schueler ORDER BY Name"));
    // The parts of 2013-07-05 are not padded alike: the day is "5" but the month is "07".
    // GebInKalenderjahr is the constant 11 of the statement, passed through.
    Check({{"GebKalender.Geburtsjahr", "2013"},
           {"GebKalender.Geburtstag", "5"},
           {"GebKalender.Monat", "07"},
           {"GebKalender.Monatname", "Juli"},
           {"GebKalender.GebInKalenderjahr", "11"},
           {"GebKalender.Vorname", "Anna"},
           {"GebKalender.Sonstiges", ""}},
          &dm->Qy);
}

TEST(TemplateStatements, PerClassStatementNarrowsBeforeTheLastLine) {
    // The condition begins with AND, so it relies on a WHERE in an earlier line, and it must come
    // before the ORDER BY that forms the last line. The line break at the end adds no empty line,
    // and the quote in 5'a is doubled for SQL.
    EXPECT_EQ(kx::PerClassStatement(QStringLiteral("SELECT * FROM schueler\r\nWHERE ID>0\r\nORDER BY Name\r\n"),
                                    QStringLiteral("5'a")),
              (QStringList{QStringLiteral("SELECT * FROM schueler"), QStringLiteral("WHERE ID>0"),
                           QStringLiteral("AND Klasse='5''a' AND Klasse<>'<AB>'"), QStringLiteral("ORDER BY Name")}));
    // A statement of one line is itself the last line, so the condition lands in front of it.
    EXPECT_EQ(kx::PerClassStatement(QStringLiteral("SELECT * FROM schueler"), QStringLiteral("5a")),
              (QStringList{QStringLiteral("AND Klasse='5a' AND Klasse<>'<AB>'"), QStringLiteral("SELECT * FROM schueler")}));
}

TEST(TemplateStatements, TimeOfDay) {
    EXPECT_EQ(kx::FormatTimeOfDay(0), "00:00");
    // Only the fraction of the day counts: the 45000 whole days drop out, and 17/24 + 30/1440 is
    // 17:30.
    EXPECT_EQ(kx::FormatTimeOfDay(45000 + 17.0 / 24 + 30.0 / 1440), "17:30");
    // Less than a tenth of a millisecond before midnight rounds up and wraps to 00:00, not to
    // 24:00.
    EXPECT_EQ(kx::FormatTimeOfDay(0.999999999), "00:00");
}

TEST_F(TemplateValues, DistinctClassesInCaseInsensitiveOrderEachOnce) {
    AddPupils({{"Claus", "5B"}, {"Dorn", "5a"}, {"Ernst", "5A"}, {"Fink", "10a"}});
    Select(QStringLiteral("SELECT Klasse, ID FROM schueler ORDER BY ID"));
    // Six pupils give five classes: 5a occurs twice and is listed once, while 5A and 5a stay
    // separate. The order is that of text, so 10a precedes 5a, and of two spellings that differ
    // only in case the capital comes first, whatever the row order.
    EXPECT_EQ(kx::DistinctClasses(dm->Qy),
              (QStringList{QStringLiteral("10a"), QStringLiteral("5A"), QStringLiteral("5a"), QStringLiteral("5B"),
                           QStringLiteral("5b")}));
    // A closed query gives an empty list and no error.
    dm->Qy.Close();
    EXPECT_TRUE(kx::DistinctClasses(dm->Qy).isEmpty());
}

TEST(BuiltInTemplates, FoundWithoutRegardToCase) {
    // This number has to follow whenever a built-in template is added or removed.
    EXPECT_EQ(kx::BuiltInTemplateNames().size(), 16);
    EXPECT_EQ(kx::BuiltInTemplateResource(QStringLiteral("KXR_Pruefvorlage")), ":/DBDATA/KXR_Pruefvorlage");
    // The path carries the built-in spelling, not the one asked for, so a name in other case still
    // leads to the existing resource. Unknown and null names give an empty text.
    EXPECT_EQ(kx::BuiltInTemplateResource(QStringLiteral("kxr_PRUEFVORLAGE")), ":/DBDATA/KXR_Pruefvorlage");
    EXPECT_TRUE(QFile::exists(kx::BuiltInTemplateResource(QStringLiteral("kxr_pruefvorlage"))));
    EXPECT_EQ(kx::BuiltInTemplateResource(QStringLiteral("KXR_Gibtesnicht")), "");
    EXPECT_EQ(kx::BuiltInTemplateResource(QString()), "");
}

}  // namespace template_values_test
}  // namespace
}  // namespace kxtest
