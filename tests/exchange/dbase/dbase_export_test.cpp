// The three dBase exports, read back with python3-dbfread.
#include "exchange/dbase/dbase_export.h"

#include "core/domain/qvschule.h"
#include "dbase_fixture.h"

namespace kxtest {
namespace {
namespace dbase_export_test {

using kx::UiCallKind;

// Runs the pupil, health office and bus pupil exports against a small test school with scripted
// dialog answers, then checks both what the user was shown and the DBF file as read back into
// JSON. A test first describes its pupils with School, then opens the database with OpenSchool,
// which also hooks the sound counter. Next it queues the dialog answers, because an export asks
// for them while its call is running. ExpectDone checks the end of a successful run; tests of runs
// that stop early look for missing dialogs, sounds or files instead.
class DbfExportTest : public DbaseFixture {
protected:
    // GoogleTest builds a new fixture object for each test, so the count starts at 0 and covers
    // one test only.
    int sounds = 0;
    void OpenSchool() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test body
        // still runs on after a failed open.
        ASSERT_TRUE(Open());
        dm->SignalSound = [this] { ++sounds; };
    }
    // The closing task dialog and the file it names.
    void ExpectDone(const QString& file, const QString& fragment) {
        // Looks at the last task dialog, so earlier ones do no harm.
        const auto dialogs = ui.CallsOf(UiCallKind::TaskDialog);
        ASSERT_FALSE(dialogs.empty());
        EXPECT_EQ(dialogs.back().instruction, QStringLiteral("Datenexport abgeschlossen"));
        EXPECT_TRUE(dialogs.back().content.contains(QStringLiteral("<b>") + QFileInfo(file).fileName() + QStringLiteral("</b>")))
            << dialogs.back().content.toStdString();
        // absolutePath() returns the folder without a trailing slash, so the slash expected before
        // the closing tag is added here.
        EXPECT_TRUE(dialogs.back().content.contains(QFileInfo(file).absolutePath() + QStringLiteral("/</b>")));
        EXPECT_TRUE(dialogs.back().content.contains(fragment)) << dialogs.back().content.toStdString();
        // Exactly one sound for the whole test: call this after a single successful export, since
        // a second one would bring the count to 2.
        EXPECT_EQ(sounds, 1);
    }
};

// Each entry is field name, type letter and width, in file order. The full and the empty export
// are both compared with this list. SNR is text here, while the other two exports write it as N 9.
const std::vector<std::string> kSchuelerDbfFields = {
    "SNR C 6",       "Name C 40",    "Vorname C 40",    "Geschlecht C 1", "Gebdatum D 8",  "Gebort C 40",
    "Staat C 4",     "Religion C 4", "Schulform C 6",   "Stufe N 9",      "Klasse C 8",    "Strasse C 40",
    "PLZ C 8",       "Ort C 40",     "Ortsteil C 40",   "Telefon C 40",   "EMail C 40",    "EB1Anrede C 8",
    "EB1Name C 40",  "EB1Vorname C 40", "EB2Anrede C 8", "EB2Name C 40",  "EB2Vorname C 40"};

TEST_F(DbfExportTest, ThePupilFileHoldsTheViewWithItsFieldsCodePageAndCutTexts) {
    // 30 letters plus the 11 characters of "@schule.de0" make 41, one more than the EMail field
    // holds, so just the final 0 must be lost.
    const std::string email41 = std::string(30, 'a') + "@schule.de0";  // 41 characters
    // Umlauts go in as single bytes (\xFC, \xF6) and are expected back as Unicode text below, so a
    // wrong code page in the file would show up in the names. With 41 as second argument the two
    // pupils get the numbers 42 and 43.
    School({{{"Name", std::string("M\xFCller")}, {"Vorname", std::string("J\xF6rg")}, {"Geschlecht", std::string("M")},
             {"Geburtsdatum", Day(2012, 3, 5)}, {"Klasse", std::string("5a-Lang-Klasse")}, {"Stufe", std::string("5")},
             {"Telefon1", std::string("0511 123")}, {"EMail", email41}, {"EB1Name", std::string("M\xFCller")}},
            {{"Name", std::string("Ohnedatum")}, {"Vorname", std::string("Eva")}, {"Klasse", std::string("6b")}}},
           41);
    OpenSchool();
    const QString file = temp.FilePath(QStringLiteral("schueler.dbf"));
    ui.AnswerSaveFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Eine dBase-Datei mit den Daten wurde gespeichert."));
    kx::ExportSchuelerDbf(*dm);

    const auto saves = ui.CallsOf(UiCallKind::SaveFile);
    // ASSERT rather than EXPECT, because saves[0] would be read out of range if no save dialog had
    // come up.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].caption, QStringLiteral("Schülerdaten speichern unter..."));
    EXPECT_EQ(saves[0].folder, QStringLiteral("schueler.dbf"));
    ExpectDone(file, QStringLiteral("Eine dBase-Datei mit den Daten wurde gespeichert."));

    const QJsonObject dbf = ReadDbf(file);
    EXPECT_EQ(dbf.value(QStringLiteral("language")).toInt(), 0x10);
    EXPECT_EQ(FieldList(dbf), kSchuelerDbfFields);
    const QJsonArray rows = Records(dbf);
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject mueller = rows.at(0).toObject();
    EXPECT_EQ(mueller.value(QStringLiteral("SNR")).toString(), QStringLiteral("42"));
    EXPECT_EQ(mueller.value(QStringLiteral("Name")).toString(), QStringLiteral("Müller"));
    EXPECT_EQ(mueller.value(QStringLiteral("Vorname")).toString(), QStringLiteral("Jörg"));
    EXPECT_EQ(mueller.value(QStringLiteral("Gebdatum")).toString(), QStringLiteral("2012-03-05"));
    // Stored as the text "5" but exported to an N 9 field, so it comes back as a number.
    EXPECT_EQ(mueller.value(QStringLiteral("Stufe")).toInt(), 5);
    // "5a-Lang-Klasse" is cut to the 8 characters of the Klasse field.
    EXPECT_EQ(mueller.value(QStringLiteral("Klasse")).toString(), QStringLiteral("5a-Lang-"));
    EXPECT_EQ(mueller.value(QStringLiteral("Telefon")).toString(), QStringLiteral("0511 123"));
    EXPECT_EQ(mueller.value(QStringLiteral("EMail")).toString(), QString::fromStdString(email41.substr(0, 40)));
    EXPECT_EQ(mueller.value(QStringLiteral("EB1Name")).toString(), QStringLiteral("Müller"));
    // A pupil without birth date: the date stays empty.
    EXPECT_TRUE(rows.at(1).toObject().value(QStringLiteral("Gebdatum")).isNull());
    EXPECT_EQ(rows.at(1).toObject().value(QStringLiteral("SNR")).toString(), QStringLiteral("43"));
}

TEST_F(DbfExportTest, AnEmptyViewGivesAValidEmptyTableAndTheClosingMessage) {
    // The only pupil left on 31 July 2020, so the view has no rows although the table has one.
    School({{{"Name", std::string("Weg")}, {"Vorname", std::string("Ist")}, {"Abgangdatum", Day(2020, 7, 31)}}});
    OpenSchool();  // the view: the pupils present today, none
    // Makes sure the empty file below really comes from an empty view.
    ASSERT_EQ(dm->tbDaten.RecordCount(), 0);
    const QString file = temp.FilePath(QStringLiteral("leer.dbf"));
    ui.AnswerSaveFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
    kx::ExportSchuelerDbf(*dm);
    const QJsonObject dbf = ReadDbf(file);
    EXPECT_EQ(FieldList(dbf), kSchuelerDbfFields);
    EXPECT_TRUE(Records(dbf).isEmpty());
    EXPECT_EQ(sounds, 1);
}

TEST_F(DbfExportTest, TheHealthOfficeFileIsNamedAfterTheSchoolNumberAndHoldsTheKeyAsNumber) {
    School({{{"Name", std::string("M\xFCller")}, {"Vorname", std::string("Anna")}, {"Geschlecht", std::string("W")},
             {"Geburtsdatum", Day(2013, 1, 2)}, {"Klasse", std::string("4a")}, {"Geburtsort", std::string("Celle")},
             {"Telefon1", std::string("05141")}}},
           41);
    OpenSchool();
    // Differs from the number entered next, so the file name shows which one is used: the entered
    // one, with its surrounding blanks removed.
    kx::QVSchule().Schulnummer = QStringLiteral("99999");
    AnswerSchoolNumber(QStringLiteral(" 12345 "));
    const QString file = temp.FilePath(QStringLiteral("S12345GA.dbf"));
    ui.AnswerSaveFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Gesundheitsamt"));
    kx::ExportGesundheitsamtDbf(*dm);

    const auto saves = ui.CallsOf(UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    // Here the suggestion carries a folder in front of the name, unlike the bare schueler.dbf of
    // the pupil export.
    EXPECT_TRUE(saves[0].folder.endsWith(QStringLiteral("/S12345GA.dbf"))) << saves[0].folder.toStdString();
    ExpectDone(file, QStringLiteral("Sie können diese Datei das Gesundheitsamt weitergeben"));
    const QJsonObject dbf = ReadDbf(file);
    EXPECT_EQ(FieldList(dbf), (std::vector<std::string>{"SNR N 9", "Klasse C 8", "Name C 40", "Vorname C 40",
                                                         "Geschlecht C 1", "Gebdatum D 8", "Gebort C 40", "Staat C 4",
                                                         "Religion C 4", "Strasse C 40", "PLZ C 8", "Ort C 40",
                                                         "Telefon C 40"}));
    const QJsonObject anna = Records(dbf).at(0).toObject();
    // The JSON value must be a number, since toInt() alone would not state clearly that a text
    // field had been written.
    EXPECT_TRUE(anna.value(QStringLiteral("SNR")).isDouble());
    EXPECT_EQ(anna.value(QStringLiteral("SNR")).toInt(), 42);
    EXPECT_EQ(anna.value(QStringLiteral("Name")).toString(), QStringLiteral("Müller"));
    EXPECT_EQ(anna.value(QStringLiteral("Gebort")).toString(), QStringLiteral("Celle"));
    EXPECT_EQ(anna.value(QStringLiteral("Telefon")).toString(), QStringLiteral("05141"));
}

TEST_F(DbfExportTest, ASchoolNumberThatIsNotDigitsOnlyOrNoneAtAllEndsTheExportBeforeTheFile) {
    School({{{"Name", std::string("A")}, {"Vorname", std::string("B")}}});
    OpenSchool();
    // The school number becomes part of the file name, where slashes and dots would change the
    // path. This entry must bring up the digits message and stop the export.
    AnswerSchoolNumber(QStringLiteral("12/../x"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("nur aus Ziffern"));
    kx::ExportFahrschuelerDbf(*dm);
    AnswerSchoolNumber(QString());
    kx::ExportGesundheitsamtDbf(*dm);
    // The number itself is valid here; the false alone must end the export.
    AnswerSchoolNumber(QStringLiteral("123"), false);
    kx::ExportGesundheitsamtDbf(*dm);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::SaveFile).empty());
    // No scripted answer is left over, so the message about digits was really shown.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(QDir(temp.Path()).entryList({QStringLiteral("*.dbf")}).isEmpty());
}

TEST_F(DbfExportTest, BusPupilsAreThoseNotLeftByTodayInLineAndStopOrder) {
    // Today is 10 March 2024.
    auto bus = [](const char* name, const char* linie, const char* stop, double abgang) {
        // The defaults describe a bus pupil of class 7a. An abgang of 0 leaves the leaving date
        // out altogether, which the file shows as an empty date.
        DbfPupil p{{"Name", std::string(name)}, {"Vorname", std::string("V")}, {"Fahrsch\xFCler", true},
                   {"Linie", std::string(linie)}, {"Haltestelle", std::string(stop)}, {"Klasse", std::string("7a")}};
        if (abgang > 0) p["Abgangdatum"] = abgang;
        return p;
    };
    // Starts only on 1 August 2024, after today, and is still expected in the file: a future entry
    // date does not exclude a pupil.
    DbfPupil future = bus("Neu", "L1", "Dorf", 0);
    future["Zugangdatum"] = Day(2024, 8, 1);
    DbfPupil walker{{"Name", std::string("Fuss")}, {"Vorname", std::string("V")}, {"Fahrsch\xFCler", false}};
    // Heute leaves today and is already out, while Morgen leaves one day later and stays in.
    // Frueher left last year and Fuss is no bus pupil. That leaves Morgen, Neu and Bleibt, stored
    // in an order that differs from the expected one.
    School({bus("Heute", "L1", "Markt", Day(2024, 3, 10)), bus("Morgen", "L2", "Bahnhof", Day(2024, 3, 11)),
            bus("Frueher", "L1", "Markt", Day(2023, 7, 31)), future, walker, bus("Bleibt", "L1", "Markt", 0)});
    OpenSchool();
    AnswerSchoolNumber(QStringLiteral("4711"));
    const QString file = temp.FilePath(QStringLiteral("FS4711.dbf"));
    ui.AnswerSaveFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("aller Fahrschüler"));
    kx::ExportFahrschuelerDbf(*dm);

    EXPECT_EQ(ui.CallsOf(UiCallKind::SaveFile).at(0).caption, QStringLiteral("Fahrschüler speichern unter..."));
    ExpectDone(file, QStringLiteral("Sie können diese Datei an Schulträger oder Busunternehmen weitergeben"));
    const QJsonObject dbf = ReadDbf(file);
    // dBase field names hold at most 10 characters, so the 11 of Zugangdatum and Abgangdatum
    // cannot be used in full.
    EXPECT_EQ(FieldList(dbf), (std::vector<std::string>{"SNR N 9", "Klasse C 8", "Name C 40", "Vorname C 40",
                                                         "Geschlecht C 1", "Gebdatum D 8", "Strasse C 40", "PLZ C 8",
                                                         "Ort C 40", "Telefon C 40", "Zugangdat D 8", "Abgangdat D 8",
                                                         "Linie C 40", "HStelle C 40"}));
    std::vector<std::string> rows;
    for (const QJsonValue& v : Records(dbf)) {
        const QJsonObject r = v.toObject();
        // Joins line, stop, name, entry and leaving date with slashes, with "-" for an empty date,
        // so that one comparison covers selection, order and dates.
        rows.push_back(r.value(QStringLiteral("Linie")).toString().toStdString() + "/" +
                       r.value(QStringLiteral("HStelle")).toString().toStdString() + "/" +
                       r.value(QStringLiteral("Name")).toString().toStdString() + "/" +
                       (r.value(QStringLiteral("Zugangdat")).isNull() ? std::string("-")
                                                                       : r.value(QStringLiteral("Zugangdat")).toString().toStdString()) +
                       "/" +
                       (r.value(QStringLiteral("Abgangdat")).isNull() ? std::string("-")
                                                                       : r.value(QStringLiteral("Abgangdat")).toString().toStdString()));
    }
    // Line sorts before stop: Bahnhof comes before Dorf in the alphabet, yet its row is last
    // because it belongs to L2.
    EXPECT_EQ(rows, (std::vector<std::string>{"L1/Dorf/Neu/2024-08-01/-", "L1/Markt/Bleibt/-/-",
                                              "L2/Bahnhof/Morgen/-/2024-03-11"}));
    // The memory table is gone again.
    dm->Qy.Close();
    // Opening a query on the table is the probe: if the export had left it behind, Open would
    // succeed and the expectation would fail.
    dm->Qy.SetSQL(std::string("SELECT * FROM \"\\Memory\\TMP\""));
    EXPECT_ANY_THROW(dm->Qy.Open());
    dm->Qy.Close();
}

TEST_F(DbfExportTest, NothingHappensWithoutAnOpenSchoolOrWhenTheFileIsNotChosen) {
    kx::ExportSchuelerDbf(*dm);
    kx::ExportFahrschuelerDbf(*dm);
    // Without an open school not even a question may appear, so this looks at calls of every kind,
    // before the later part of the test opens a save dialog.
    EXPECT_TRUE(ui.Calls().empty());
    School({{{"Name", std::string("A")}, {"Vorname", std::string("B")}}});
    OpenSchool();
    // An empty file name stands for a save dialog left without a choice; the export must then end
    // with neither closing dialog nor sound.
    ui.AnswerSaveFile(QString());
    kx::ExportSchuelerDbf(*dm);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());
    EXPECT_EQ(sounds, 0);
}

}  // namespace dbase_export_test
}  // namespace
}  // namespace kxtest
