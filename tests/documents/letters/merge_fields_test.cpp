// Merge fields of letters over a fixture school: the current pupil's values
// before and after moving to the next pupil, the school's values, the
// letter values with their own texts, form fields and fields of sources the
// program does not supply, the date names from the program clock, and the
// postal address the letter values build.
#include <gtest/gtest.h>

#include <QString>

#include "core/domain/qvschueler.h"
#include "core/domain/qvzeugnis.h"
#include "documents/letters/merge_fields.h"
#include "documents/letters/qv_brief.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"
#include "records/dm_data_fixture.h"
#include "support_app/program_test_helpers.h"

namespace {
namespace merge_fields_test {

using kxtest::Day;

// One paragraph per field: "<" field text ">".
QByteArray LetterWith(const QStringList& fieldsAndTexts) {
    QByteArray out = "<!KxText_Format V=800/>\r\n";
    for (qsizetype i = 0; i + 1 < fieldsAndTexts.size(); i += 2)
        out += "<div>&lt;<mergefield name=\"" + fieldsAndTexts[i].toLatin1() + "\">" + fieldsAndTexts[i + 1].toLatin1() +
               "</mergefield>&gt;</div>";
    return out;
}

class MergeFieldsTest : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::CreateQVSchueler();
        kx::CreateQVBrief();
        MakeSchool({{"Adam", "5a", Day(2020, 8, 1), 0, 5, {{"Vorname", "Anna"}, {"Ort", "Celle"}}},
                    {"Berg", "6b", Day(2020, 8, 1), 0, 6, {{"Vorname", "Bernd"}, {"Ort", "Peine"}}}});
        ASSERT_TRUE(Open());
        kx::QVSchule().Schulname1 = QStringLiteral("Grundschule am Park");
    }
    void TearDown() override {
        kx::FreeQVBrief();
        kx::FreeQVSchueler();
        DataModuleFixture::TearDown();
    }

    // The letter editor's step for the current record: fill the pupil, merge.
    void MergeForCurrentPupil(kx::TWPDocument& doc) {
        ASSERT_TRUE(kx::FillSchuelerFromRecord(dm->tbDaten));
        kx::MergeLetterFields(doc);
    }

    static QStringList Texts(const kx::TWPDocument& doc) {
        QStringList out;
        for (const auto& p : doc.body) out << p->Text();
        return out;
    }
};

TEST_F(MergeFieldsTest, FieldsTakeTheCurrentPupilsValuesAndKeepWhatTheyDoNotOwn) {
    kx::TWPDocument doc;
    ASSERT_TRUE(kx::WPLoad(doc, LetterWith({"Vorname@schueler", "Vorname", "Ort@schueler", "Ort",
                                            "Text_Ziel@LE", "bleibt", "Feld", "getippt", "Schulname1@schule", "x",
                                            "Unbekannt@schueler", "alt"})));
    dm->tbDaten.First();
    MergeForCurrentPupil(doc);
    EXPECT_EQ(Texts(doc), (QStringList{"<Anna>", "<Celle>", "<bleibt>", "<getippt>", "<Grundschule am Park>", "<alt>"}));

    // The user types into the form field; the next pupil's merge keeps it.
    doc.body[3]->chars[2].code = U'G';
    dm->tbDaten.Next();
    MergeForCurrentPupil(doc);
    EXPECT_EQ(Texts(doc), (QStringList{"<Bernd>", "<Peine>", "<bleibt>", "<Getippt>", "<Grundschule am Park>", "<alt>"}));

    // The fields are still fields: written and read again, they merge anew.
    kx::TWPDocument again;
    ASSERT_TRUE(kx::WPLoad(again, kx::WPSave(doc, u"KXTEXT")));
    dm->tbDaten.First();
    MergeForCurrentPupil(again);
    EXPECT_EQ(Texts(again).value(0), QStringLiteral("<Anna>"));
}

TEST_F(MergeFieldsTest, LetterValuesAndDateNames) {
    // The letter values were made on the start day; the merge runs later.
    clock.Set(Day(2024, 3, 11));
    kx::TWPDocument doc;
    ASSERT_TRUE(kx::WPLoad(doc, LetterWith({"Versandart@brief", "x", "Briefanrede@brief", "x",
                                            "AbsenderAdresszeile@brief", "x", "Datum@brief", "x", "Datum", "x",
                                            "Jahr", "x", "Monat", "x", "Tag", "x", "Gibtsnicht@brief", "alt",
                                            "Beliebig", "frei"})));
    MergeForCurrentPupil(doc);
    EXPECT_EQ(Texts(doc), (QStringList{"<>", "<Sehr geehrte Damen und Herren>", "<*** Adresszeile ***>",
                                       "<10.03.2024>", "<11.03.2024>", "<2024>", "<März>", "<Montag>", "<alt>",
                                       "<frei>"}));
}

TEST_F(MergeFieldsTest, AFailingSourceEmptiesTheFieldAndMultiLineValuesBreakTheLine) {
    // Without a report-card context the source "zeugnis" cannot answer.
    kx::FreeQVZeugnis();
    kx::QVBrief().EmpfaengerName1 = QStringLiteral("Familie Adam");
    kx::QVBrief().EmpfaengerOrt = QStringLiteral("Celle");
    kx::TWPDocument doc;
    ASSERT_TRUE(kx::WPLoad(doc, LetterWith({"Klasse@zeugnis", "alt", "EmpfängerPostanschrift@brief", "x"})));
    MergeForCurrentPupil(doc);
    EXPECT_EQ(Texts(doc).value(0), QStringLiteral("<>"));
    EXPECT_EQ(Texts(doc).value(1), QStringLiteral("<Familie Adam\nCelle>"));
}

TEST(LetterValues, PostalAddressIsBuiltFromTheRecipientsParts) {
    struct Case {
        const char* name;
        QString anrede, name1, name2, strasse, hausNr, staat, plz, ort;
        QString expected;
    } cases[] = {
        {"street", "Frau", "Erika Muster", "", "Hauptstr.", "5", "", "29221", "Celle",
         "Frau\r\nErika Muster\r\nHauptstr. 5\r\n29221  Celle"},
        {"Postfach", "", "Stadtverwaltung", "Postfach 12 34", "Hauptstr.", "5", "", "29221", "Celle",
         "Stadtverwaltung\r\nPostfach 12 34\r\n29221  Celle"},
        {"country D", "", "Erika Muster", "", "Weg", "", "D", "29221", "Celle",
         "Erika Muster\r\nWeg\r\n29221  Celle"},
        {"country A", "", "Erika Muster", "", "Gasse", "3", "A", "1010", "Wien",
         "Erika Muster\r\nGasse 3\r\nA 1010  Wien"},
        {"town only", "", "", "", "", "", "", "", "Celle", "Celle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::TQVBrief brief;
        brief.EmpfaengerAnrede = c.anrede;
        brief.EmpfaengerName1 = c.name1;
        brief.EmpfaengerName2 = c.name2;
        brief.EmpfaengerStrasse = c.strasse;
        brief.EmpfaengerHausNr = c.hausNr;
        brief.EmpfaengerStaat = c.staat;
        brief.EmpfaengerPLZ = c.plz;
        brief.EmpfaengerOrt = c.ort;
        EXPECT_EQ(brief.GetVariable(QStringLiteral("EmpfängerPostanschrift"), QStringLiteral("x")), c.expected);
        // A stored address wins over the built one.
        brief.EmpfaengerPostanschrift = QStringLiteral("Gespeichert");
        EXPECT_EQ(brief.GetVariable(QStringLiteral("EmpfängerPostanschrift"), QStringLiteral("x")),
                  QStringLiteral("Gespeichert"));
    }
}

}  // namespace merge_fields_test
}  // namespace
