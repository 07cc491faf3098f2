// The DANIS pupil export and the absence file read into the open school.
#include <gtest/gtest.h>

#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "core/settings/program_settings.h"
#include "exchange/xml/xml_fixture.h"

using kxtest::Day;
using kxtest::XmlExchangeTest;

namespace {
namespace danis_xml_test {

// Builds small DANIS and absence files as text, imports them into a school on disk and compares
// the stored rows column by column. A file is put together from nested fragments (Choice inside
// YearEntry, that and Guardian inside DanisPupil) and written with WriteFile. The scripted answer
// must be queued before the import runs, as the result dialog appears during that call. Besides
// the rows, the tests check the counters in the result, the dialog's text and the subject
// catalogues, which an import can extend.
class DanisXmlTest : public XmlExchangeTest {
protected:
    // The school year is set after Open() and decides which year entries of a file count: with
    // "2023/2024" both "23/24" and "2023/2024" match, while "22/23" does not.
    void StartSchool(const std::vector<kxtest::FixturePupil>& pupils = {}) {
        MakeSchool(pupils);
        ASSERT_TRUE(Open());
        kx::QVSchule().Schuljahr = QStringLiteral("2023/2024");
    }

    // For imports that run to the end. No pending answer afterwards proves that the result dialog
    // really appeared. Tests of a refused or failed import call ImportDanisXml directly, since
    // another message awaits them.
    kx::TXmlImportResult ImportDanis(const QString& file) {
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
        const kx::TXmlImportResult r = kx::ImportDanisXml(*dm, file);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return r;
    }

    // Changes every row with that name and does nothing if there is none. The birth date is needed
    // for the import to recognise the pupil. The school entry date is set along with it, so that a
    // test can see whether an import leaves it alone.
    void SetBirthDate(const std::string& name, double day) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("Name").AsString() == name) {
                t.Edit();
                t.FieldByName("Geburtsdatum").SetAsDateTime(day);
                t.FieldByName("Einschuldatum").SetAsDateTime(Day(2010, 8, 1));
                t.Post();
            }
    }
};

// A pupil entry of a DANIS file.
QString DanisPupil(const QString& person, const QString& rest) {
    // Both parts are inserted as raw XML, so callers must pass well-formed fragments with special
    // characters already escaped.
    return QStringLiteral("<schueler><person>") + person + QStringLiteral("</person>") + rest +
           QStringLiteral("</schueler>");
}

QString Guardian(const char* sex, const char* name, const char* firstName) {
    // The three values go into one arg() call, which replaces them in a single pass; a percent
    // sign inside a name is therefore not taken for a placeholder.
    return QStringLiteral("<verantwortlicher><person><geschlecht>%1</geschlecht><nachname>%2</nachname>"
                          "<rufname>%3</rufname></person></verantwortlicher>")
        .arg(QString::fromUtf8(sex), QString::fromUtf8(name), QString::fromUtf8(firstName));
}

QString YearEntry(const char* year, const char* schulform, int stufe, const char* klasse, const char* foerderung,
                  const QString& choices) {
    // The arg() calls work in turn on the lowest placeholders left: %1 and %2, then the number for
    // %3, then %4 to %6. The order of the calls must therefore follow the order in the text. The
    // choices come last and are inserted in the same pass as class and support, so their content
    // is not searched again.
    return QStringLiteral("<jahrgangsdaten><schulgliederungsbezeichnung>%1</schulgliederungsbezeichnung>"
                          "<schulform>%2</schulform><jahrgangsstufe>%3</jahrgangsstufe>"
                          "<gruppenbezeichnung>%4</gruppenbezeichnung><foerderung>%5</foerderung>"
                          "<belegungen>%6</belegungen></jahrgangsdaten>")
        .arg(QString::fromUtf8(year), QString::fromUtf8(schulform))
        .arg(stufe)
        .arg(QString::fromUtf8(klasse), QString::fromUtf8(foerderung), choices);
}

QString Choice(const char* art, const char* fach, const char* kennzahl, const char* kurs) {
    // The parameters are in another order than the placeholders: the kennzahl is the third
    // parameter but %1, and the art is the first but %4. An empty kurs still writes its element,
    // which lets a test check that the kennzahl is used in its place.
    return QStringLiteral("<belegung><fach kennzahl=\"%1\">%2</fach><kurs>%3</kurs><belegungsart>%4</belegungsart>"
                          "</belegung>")
        .arg(QString::fromUtf8(kennzahl), QString::fromUtf8(fach), QString::fromUtf8(kurs), QString::fromUtf8(art));
}

TEST_F(DanisXmlTest, APupilEntryFillsItsColumnsFromTheYearEntriesOfTheSchoolYear) {
    StartSchool();
    const QString person = QStringLiteral(
        "<nachname>Abel</nachname><rufname>Anna</rufname><geschlecht>gWeiblich</geschlecht>"
        "<geburtsdatum>2012-04-01T00:00:00</geburtsdatum>"
        "<adressen><adresse><strasse>Weg 1</strasse><ort><plz>30159</plz><name>Hannover</name></ort></adresse></adressen>"
        "<kontakte><kontakt typ=\"kaTelefon\"><text>0511 1</text></kontakt><kontakt typ=\"kaEMail\"><text>a@b.de</text>"
        "</kontakt><kontakt typ=\"kaTelefon\"><text></text></kontakt><kontakt typ=\"kaTelefon\"><text>0170 2</text>"
        "</kontakt></kontakte>");
    // The four guardians compete for two places. "gMaennlich" goes to EB1 and the others to EB2,
    // and a later one replaces an earlier one: Zeno follows Adam, and Olga, who has no sex given,
    // follows Berta. Of the three year entries, the first belongs to another school year and the
    // other two both count.
    const QString rest =
        QStringLiteral("<geburtsort>Celle</geburtsort><ersteinschulJahr>2005</ersteinschulJahr>"
                       "<aufnahmedatum>2020-08-01</aufnahmedatum><vonschule>GS Nord</vonschule>"
                       "<staatsangehoerigkeit>Deutschland</staatsangehoerigkeit><konfession>Katholisch</konfession>"
                       "<empfehlung>empfGymnasium</empfehlung><abschluss></abschluss><verantwortliche>") +
        Guardian("gMaennlich", "Abel", "Adam") + Guardian("gWeiblich", "Abel", "Berta") +
        Guardian("gMaennlich", "Zorn", "Zeno") + Guardian("", "Ohne", "Olga") +
        QStringLiteral("</verantwortliche><jahrgangsdatenliste>") +
        YearEntry("22/23", "Realschule", 6, "6a", "LRS", Choice("baPflicht", "Alt", "1", "ALT")) +
        YearEntry("23/24", "Realschule", 7, "7a", "keine Förderung",
                  Choice("baPflicht", "Deutsch", "10", "D") + Choice("baWahlpflicht", "Spanisch", "SPA9", "")) +
        YearEntry("2023/2024", "Gymnasium", 7, "7b", "Lesen",
                  Choice("baPflicht", "Mathematik", "11", "M") + Choice("baAG", "Chor", "CH", "CH") +
                  Choice("baWahlfrei", "Theater", "TH", "TH")) +
        QStringLiteral("</jahrgangsdatenliste>");
    const QString file = WriteFile(QStringLiteral("danis.xml"), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><danis>") +
                                                                   DanisPupil(person, rest) + QStringLiteral("</danis>"));
    // Makes sure the subject is unknown beforehand; otherwise finding it after the import would
    // prove nothing.
    ASSERT_FALSE(kx::CodeList(QStringLiteral("F-WPF"))->ContainsCode(QStringLiteral("SPA9")));
    const kx::TXmlImportResult r = ImportDanis(file);
    EXPECT_EQ(r.inserted, 1);
    // The two telephone numbers are joined with a comma and the empty contact between them is
    // dropped. The year 2005 becomes 1 August 2005, the time part of the birth date is ignored,
    // and words turn into codes, such as "Katholisch" into RK. An empty element such as the
    // abschluss leaves the column NULL.
    EXPECT_EQ(Rows({"Name", "Vorname", "Geschlecht", "Geburtsdatum", "Strasse", "PLZ", "Ort", "Telefon1", "EMail",
                    "Fax", "Geburtsort", "Einschuldatum", "Zugangdatum", "Zugangschule", "Staat", "Religion",
                    "Schulempfehlung", "Abschluss"}),
              std::vector<std::string>{"Abel|Anna|W|01.04.2012|Weg 1|30159|Hannover|0511 1, 0170 2|a@b.de|NULL|Celle|"
                                       "01.08.2005|01.08.2020|GS Nord|D|RK|GY|NULL"});
    // School type, class and support come from the last matching year entry (GY, 7b, Lesen),
    // whereas subjects are collected over both: D from the first and M from the second give "D,M".
    // SPA9 is the kennzahl, as that choice has no kurs.
    EXPECT_EQ(Rows({"Schulform", "Stufe", "Klasse", "FUnterricht", "PF", "WPF", "WF", "AG"}),
              std::vector<std::string>{"GY|7|7b|Lesen|D,M|SPA9|TH|CH"});
    EXPECT_EQ(Rows({"EB1Anrede", "EB1Name", "EB1Vorname", "EB2Anrede", "EB2Name", "EB2Vorname"}),
              std::vector<std::string>{"Herr|Zorn|Zeno|Frau|Ohne|Olga"});

    // The new subject is in its catalogue, saved with the school's settings.
    const kx::TQVFaecher* wpf = kx::CodeList(QStringLiteral("F-WPF"));
    ASSERT_TRUE(wpf->ContainsCode(QStringLiteral("SPA9")));
    EXPECT_EQ(wpf->GetName(QStringLiteral("SPA9"), false), QStringLiteral("Spanisch"));
    // The pointer is given up before the lists are loaded again and the list is looked up anew, so
    // that nothing below relies on an object from before the reload.
    wpf = nullptr;
    kx::LoadCodeLists();
    EXPECT_TRUE(kx::CodeList(QStringLiteral("F-WPF"))->ContainsCode(QStringLiteral("SPA9")));
    EXPECT_FALSE(kx::CodeList(QStringLiteral("F-PF"))->ContainsCode(QStringLiteral("ALT")))
        << "subjects of other school years stay out";
    EXPECT_TRUE(LastDialogContent().contains(QStringLiteral("1 Schüler wurden neu eingefügt")));
}

TEST_F(DanisXmlTest, AKnownPupilIsUpdatedInPlaceWithValuesOfItsOwnEntryOnly) {
    // Yilmaz starts with a class, a guardian and a subject that the file does not mention, so the
    // test can see them cleared. Dorn has left and is in the class "<AB>".
    StartSchool({{"Yilmaz", "5c", 0, 0, 5, {{"Vorname", "Ayse"}, {"EB1Name", "Alt"}, {"PF", "X"}}},
                 {"Dorn", "<AB>", 0, Day(2023, 7, 31), 4, {{"Vorname", "Dana"}}}});
    SetBirthDate("Yilmaz", Day(2011, 5, 6));
    SetBirthDate("Dorn", Day(2012, 2, 2));
    // The order of the entries matters. Dorn comes first with year data and a guardian, and Yilmaz
    // follows with neither, so any value carried over from the entry before would show up in the
    // row of Yilmaz. The third entry has no surname and is skipped.
    const QString file = WriteFile(
        QStringLiteral("danis.xml"),
        QStringLiteral("<danis>") +
            DanisPupil(QStringLiteral("<nachname>Dorn</nachname><rufname>Dana</rufname><geburtsdatum>2012-02-02"
                                      "</geburtsdatum>"),
                       QStringLiteral("<jahrgangsdatenliste>") +
                           YearEntry("23/24", "Hauptschule", 8, "8a", "", Choice("baAG", "Fußball", "FB", "")) +
                           QStringLiteral("</jahrgangsdatenliste><verantwortliche>") +
                           Guardian("gMaennlich", "Dorn", "Dirk") + QStringLiteral("</verantwortliche>")) +
            DanisPupil(QStringLiteral("<nachname>Yılmaz</nachname><rufname>AYSE</rufname>"
                                      "<geburtsdatum>2011-05-06</geburtsdatum>"),
                       QStringLiteral("<ersteinschulJahr>0</ersteinschulJahr>")) +
            DanisPupil(QStringLiteral("<rufname>Ohne</rufname>"), QString()) + QStringLiteral("</danis>"));
    const kx::TXmlImportResult r = ImportDanis(file);
    EXPECT_EQ(r.inserted, 0);
    EXPECT_EQ(r.updated, 2) << "the left pupil outside the main window's view is found too";
    EXPECT_EQ(r.skipped, 1);
    // The one replaced character is the dotless "ı" in "Yılmaz", which becomes "i". After that the
    // name matches the stored one, and "AYSE" finds "Ayse" regardless of case.
    EXPECT_EQ(r.replaced, 1);
    // What the entry lacks is emptied: the class 5c, the guardian "Alt" and the subject X become
    // NULL, and the grade goes from 5 to 0. The school entry date is the exception; a year of 0
    // (Yilmaz) or no year at all (Dorn) keeps 01.08.2010. The first name is overwritten with the
    // spelling of the file.
    EXPECT_EQ(Rows({"Name", "Vorname", "Schulform", "Stufe", "Klasse", "AG", "PF", "EB1Anrede", "EB1Name",
                    "EB1Vorname", "EB2Name", "Einschuldatum"}),
              (std::vector<std::string>{"Yilmaz|AYSE|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|01.08.2010",
                                        "Dorn|Dana|HS|8|8a|FB|NULL|Herr|Dorn|Dirk|NULL|01.08.2010"}));
    const QString content = LastDialogContent();
    EXPECT_TRUE(content.contains(QStringLiteral("1 Zeichen wurden ersetzt"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("kein Nachname"))) << content.toStdString();
    EXPECT_TRUE(kx::CodeList(QStringLiteral("F-AG"))->ContainsCode(QStringLiteral("FB")));
}

TEST_F(DanisXmlTest, AFailureMidwayLeavesSchoolAndCataloguesAsTheyWere) {
    StartSchool({{"Abel", "1a", 0, 0, 1, {{"Vorname", "Anna"}}}});
    const auto before = Rows({"ID", "Name", "Klasse"});
    // The first pupil brings a new subject, so that the import has both a row and a catalogue
    // entry to take back when the second pupil fails.
    const QString file = WriteFile(
        QStringLiteral("danis.xml"),
        QStringLiteral("<danis>") +
            DanisPupil(QStringLiteral("<nachname>Neu</nachname><rufname>Nina</rufname>"),
                       QStringLiteral("<jahrgangsdatenliste>") +
                           YearEntry("23/24", "Realschule", 5, "5a", "", Choice("baWahlpflicht", "Latein", "LA7", "")) +
                           QStringLiteral("</jahrgangsdatenliste>")) +
            DanisPupil(QStringLiteral("<nachname>Ohm</nachname>"), QString()) + QStringLiteral("</danis>"));
    // The hook is called with the number of the store about to happen. Number 1 passes and number
    // 2 throws, so the failure comes after work has already been done.
    kx::TPupilImport::FaultBeforeStore() = [](int store) {
        if (store == 2) throw std::runtime_error("Schreibfehler");
    };
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Es wurden keine Daten geändert."));
    EXPECT_FALSE(kx::ImportDanisXml(*dm, file).completed);
    // The ID is compared too, so a row that was deleted and written again under a new number would
    // be noticed.
    EXPECT_EQ(Rows({"ID", "Name", "Klasse"}), before);
    EXPECT_FALSE(kx::CodeList(QStringLiteral("F-WPF"))->ContainsCode(QStringLiteral("LA7")));
}

TEST_F(DanisXmlTest, AFileOfAnotherRootIsRefused) {
    StartSchool();
    // The file is well-formed XML and even has a pupil element; the root name alone makes it
    // unusable. The answer is queued for a message box, not for the task dialog that ends a
    // successful import.
    const QString file = WriteFile(QStringLiteral("x.xml"), QStringLiteral("<QVS-Schule><Schueler/></QVS-Schule>"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Die ausgewählte XML-Datei enthält keine verwendbaren Daten."));
    EXPECT_FALSE(kx::ImportDanisXml(*dm, file).completed);
    EXPECT_TRUE(Rows({"Name"}).empty());
}

// ---- absences ---------------------------------------------------------------------

class AbsenceXmlTest : public XmlExchangeTest {
protected:
    // The counterpart of ImportDanis for the absence file, with the same check that the result
    // dialog was shown.
    kx::TXmlImportResult ImportAbsences(const QString& file) {
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Fehlzeiten eingelesen"));
        const kx::TXmlImportResult r = kx::ImportFehlzeitenXml(*dm, file);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return r;
    }
};

QString AbsenceFile(const QString& ftge) {
    // The argument fills just the FTGE of the first absence, so two files from this function
    // differ in a single value. The list holds a pupil with two dated absences and one without a
    // date, the same pupil spelled "abel", and a pupil the school does not have. The dates come
    // with and without a time part, and the "ş" tests the replacement of characters.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><QVS-Schulversaeumnisse><Schuelerliste>"
               "<S><Name>Abel</Name><Vorname>Anna</Vorname><Geburtsdatum>2014-04-01T00:00:00Z</Geburtsdatum>"
               "<Fehlzeiten>"
               "<F Datum=\"2024-02-05T00:00:00Z\" FTGE=\"%1\" FTGUE=\"0\" FSTE=\"2.5\" Grund=\"K\">krank</F>"
               "<F Datum=\"2024-02-06\" FSTUE=\"1\" VSPE=\"1\" VSPUE=\"2\" Grund=\"S\">Arzt ş</F>"
               "<F FTGE=\"1\">ohne Datum</F>"
               "</Fehlzeiten></S>"
               "<S><Name>abel</Name><Vorname>Anna</Vorname><Geburtsdatum>2014-04-01</Geburtsdatum>"
               "<Fehlzeiten><F Datum=\"2024-02-07\" FTGE=\"1\"/></Fehlzeiten></S>"
               "<S><Name>Fremd</Name><Vorname>Fritz</Vorname><Fehlzeiten><F Datum=\"2024-02-05\" FTGE=\"1\"/>"
               "</Fehlzeiten></S>"
               "</Schuelerliste></QVS-Schulversaeumnisse>")
        .arg(ftge);
}

TEST_F(AbsenceXmlTest, AbsencesOfKnownPupilsAreInsertedOnceAndUpdatedOnTheNextRun) {
    const std::vector<int> ids = MakeSchool({{"Abel", "3a", 0, 0, 3, {{"Vorname", "Anna"}}}});
    {
        // Sets the birth date on the first record, which is the school's one pupil. The block ends
        // the table's life before Open() opens the school.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Edit();
        t.FieldByName("Geburtsdatum").SetAsDateTime(Day(2014, 4, 1));
        t.Post();
    }
    ASSERT_TRUE(Open());
    const QString id = QString::number(ids[0]);
    const std::vector<std::string> columns = {"SchuelerID", "Datum", "FTG_E", "FTG_UE", "FST_E", "FST_UE",
                                              "VSP_E",      "VSP_UE", "Grund_K", "Grund_T"};

    kx::TXmlImportResult r = ImportAbsences(WriteFile(QStringLiteral("f.xml"), AbsenceFile(QStringLiteral("1"))));
    // Of the five absences in the file, the two dated ones of "Abel" are stored, the one without a
    // date is skipped, and the other two belong to pupils who are not found.
    EXPECT_EQ(r.inserted, 2);
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(r.unknownPupils, 2) << "the lookup is exact: \"abel\" is not \"Abel\"";
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.replaced, 1);
    const std::vector<std::string> first = Rows(columns, "fehlzeiten");
    ASSERT_EQ(first.size(), 2u);
    // Attributes missing from the file are stored as 0, as the FST_UE here and the FTG_E in the
    // next row. The text of the element goes to Grund_T, and 2.5 reads back with a decimal comma.
    EXPECT_EQ(QString::fromStdString(first[0]), id + QStringLiteral("|05.02.2024|1|0|2,5|0|0|0|K|krank"));
    EXPECT_EQ(QString::fromStdString(first[1]), id + QStringLiteral("|06.02.2024|0|0|0|1|1|2|S|Arzt s"));
    const QString content = LastDialogContent();
    EXPECT_TRUE(content.contains(QStringLiteral("2 Schüler sind in der Schuldatenbank nicht vorhanden")))
        << content.toStdString();

    // The second run has the same pupil and dates but 0.5 instead of 1. Both rows count as
    // updated, including the one whose values stay the same, and the table still has two rows, so
    // an absence is recognised by pupil and day.
    r = ImportAbsences(WriteFile(QStringLiteral("f.xml"), AbsenceFile(QStringLiteral("0.5"))));
    EXPECT_EQ(r.inserted, 0);
    EXPECT_EQ(r.updated, 2);
    const std::vector<std::string> second = Rows(columns, "fehlzeiten");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(QString::fromStdString(second[0]), id + QStringLiteral("|05.02.2024|0,5|0|2,5|0|0|0|K|krank"));
    EXPECT_EQ(second[1], first[1]);
}

TEST_F(AbsenceXmlTest, AFileOfAnotherRootIsRefused) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = WriteFile(QStringLiteral("x.xml"), QStringLiteral("<danis/>"));
    // Here the refusal comes as a task dialog, unlike the DANIS import, which uses a message box.
    // ImportAbsences does not fit because it expects the title of a finished import.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datei enthält keine verwendbaren Daten"));
    EXPECT_FALSE(kx::ImportFehlzeitenXml(*dm, file).completed);
    EXPECT_TRUE(Rows({"ID"}, "fehlzeiten").empty());
}

}  // namespace danis_xml_test
}  // namespace
