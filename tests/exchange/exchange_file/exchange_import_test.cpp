// The import of exchange files into the open school: files of this program
// (made by its export) and of other programs (written here with the sqlite3
// tool), matched by name, first name and birth date, in one transaction.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <memory>
#include <sqlite3.h>

#include "core/domain/qvschule.h"
#include "exchange/exchange_file/lite_page_codec.h"
#include "exchange/exchange_file/exchange_fixture.h"
#include "platform/ui/qt_ui_services.h"

using kxtest::Day;
using kxtest::ExchangeFileTest;
using kxtest::Sqlite;

namespace {
namespace exchange_import_test {

// Each test runs one round trip on the fixture: Start fills the open school, Export or OtherFile
// makes a file, an import reads it, and Rows or a bound table shows what the school then holds.
// Answers to dialogs are queued on ui before the call that raises them, so a test that expects a
// password prompt or a message has to queue it first. The helpers here add files as other programs
// write them, plain or enciphered, and raw access to their bytes.
class ExchangeImportTest : public ExchangeFileTest {
protected:
    // A file of another program: the information table and a pupil table
    // of the given columns and rows (SQL value lists).
    QString OtherFile(const QString& columns, const QStringList& rows,
                      const QString& name = QStringLiteral("fremd.wj7dat")) {
        // Columns of Schueler have no declared type, so SQLite keeps each value as its literal
        // wrote it: ' 4 ' stays text and 80.0 stays a real. ID is left out of the inserts, so
        // SQLite numbers the rows 1, 2, 3 in list order. A second file in the same test needs its
        // own name, because CREATE TABLE fails where the table already exists.
        const QString file = temp.FilePath(name);
        QString sql = QStringLiteral("CREATE TABLE Einstellungen (ID INTEGER PRIMARY KEY, Kategorie, Name, VS);"
                                     "CREATE TABLE Schueler (ID INTEGER PRIMARY KEY, %1);")
                          .arg(columns);
        // The two-string form of arg fills both places in one pass, so a "%1" inside the columns
        // is not replaced a second time by the values.
        for (const QString& r : rows)
            sql += QStringLiteral("INSERT INTO Schueler (%1) VALUES (%2);").arg(columns, r);
        Sqlite(file, sql);
        return file;
    }

    // Enciphers a plain file with AES-256 through the page cipher, as its
    // command-line tool does.
    static void EncryptAes256(const QString& file, const std::string& key) {
        // A failed ASSERT leaves this helper only, not the test that called it; the caller
        // therefore checks the file's bytes itself afterwards.
        ASSERT_EQ(kx::RegisterLiteCodecVfs(), SQLITE_OK);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE,
                                  kx::kLiteCodecVfsName),
                  SQLITE_OK);
        // The cipher is chosen before the key is set. SQLite reads nothing from the file when it
        // opens it, so the SELECT in between makes the connection load the first page and the
        // schema while the file is still plain, before LiteRekey gives it the key.
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA encryption=AES256", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(kx::LiteRekey(db, key.c_str(), -1), SQLITE_OK);
        sqlite3_close(db);
    }

    // Reads past SQLite, straight from the disk, so a comparison shows a change to any byte and an
    // enciphered file shows its cipher text.
    QByteArray Bytes(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Both runs use the same file on the same school: the first finds no pupil with these names and
// birth dates and inserts two, the second finds both and updates them.
TEST_F(ExchangeImportTest, AFileOfThisProgramInsertsFirstAndUpdatesOnTheSecondRun) {
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a", false,
                             {{"Telefon1", "0511 1"}, {"Religion", "RK"}, {"Strasse", "Weg 1"}}},
                            {"Berg", "Ben", Day(2015, 5, 2), "1b"}});
    const QString file = ExportFile();
    Export(QString(), file, {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")});

    // Another school takes the file.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The new school is set up in this order: the old one is closed, then the folder and its
    // tables are made, and only then is it opened.
    QDir().mkpath(SchoolFolder(QStringLiteral("Ziel")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Ziel")));
    ASSERT_TRUE(Open(QStringLiteral("Ziel")));
    // Taken before the first run, so the comparison below covers the inserting and the updating
    // run together.
    const QByteArray before = Bytes(file);
    EXPECT_TRUE(Import(file).contains(QStringLiteral("2 Schüler wurden neu eingefügt<br>0 Schüler wurden aktualisiert")));
    EXPECT_TRUE(Import(file).contains(QStringLiteral("0 Schüler wurden neu eingefügt<br>2 Schüler wurden aktualisiert")));
    EXPECT_EQ(Bytes(file), before) << "the import does not change the file";

    kxdb::TKXDBTable t;
    Bind(t, "schueler", QStringLiteral("Ziel"));
    t.Open();
    // One text per pupil, with SNR last. AsString gives an empty text for NULL, so Ben's missing
    // telephone, religion and street show as nothing between the bars. The expected SNR is the
    // record number that Start returned for the pupil in the first school, not a number of the new
    // one.
    std::vector<std::string> got;
    for (t.First(); !t.Eof(); t.Next())
        got.push_back(t.FieldByName("Name").AsString() + "|" + t.FieldByName("Vorname").AsString() + "|" +
                      kxplatform::DateToText(t.FieldByName("Geburtsdatum").AsDateTime()) + "|" +
                      t.FieldByName("Klasse").AsString() + "|" + t.FieldByName("Telefon1").AsString() + "|" +
                      t.FieldByName("Religion").AsString() + "|" + t.FieldByName("Strasse").AsString() + "|" +
                      t.FieldByName("SNR").AsString());
    // What the file holds is taken as it is, NULL included (Ben's religion).
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Abel|Anna|01.04.2015|1a|0511 1|RK|Weg 1|" + std::to_string(ids[0]),
                       "Berg|Ben|02.05.2015|1b||||" + std::to_string(ids[1])}));
}

TEST_F(ExchangeImportTest, ValuesOfEveryKindTravelFromSchoolToSchool) {
    // The length is given because the photo holds a zero byte: without it the text would end after
    // four bytes, and the test would not show that binary data passes through whole.
    const std::string photo("\x89PNG\x00\xFF\x01", 7);
    Start({{"Abel", "Anna", Day(2015, 4, 1), "3a"}});
    {
        // The table lives in this block only, so the edited record is posted and the table gone
        // before the export reads the school.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName("Bild").SetAsString(photo);
        t.FieldByName("Bemerkung").SetAsString("Zeile 1\r\nZeile 2 \xE4\xF6\xFC");
        // Currency values count ten-thousandths: 125000 is 12.5, which is what the file holds as a
        // real. The check after the import uses the same unit again.
        t.FieldByName("LMAEntgelt").SetAsCurrency(125000);
        t.FieldByName("LMATeilnahme").SetAsBoolean(true);
        t.FieldByName("MIK").SetAsBoolean(true);
        t.FieldByName("Stufe").SetAsInteger(3);
        t.FieldByName("Zugangdatum").SetAsDateTime(Day(2021, 8, 1));
        // This number is not expected to travel. The file's SNR comes from the pupil's record
        // number, so the new school is expected to hold 1 and not this value.
        t.FieldByName("SNR").SetAsLargeInt(123456789012LL);
        t.Post();
    }
    const QString file = ExportFile();
    Export(QString(), file, {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")});
    // Looks at the file between export and import, so that two errors which cancel each other out
    // cannot pass. The flags are stored as 1 and the date as ISO text, and some columns have other
    // names than in the school: LMATeilnahme is LMA_Anmeldung here.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT typeof(Bild), typeof(LMA_Entgelt), LMA_Entgelt, LMA_Anmeldung, "
                                          "MIK, Stufe, Zugangdatum FROM Schueler")),
              QStringLiteral("blob|real|12.5|1|1|3|2021-08-01"));

    ASSERT_TRUE(dm->CloseSchoolDatabase());
    QDir().mkpath(SchoolFolder(QStringLiteral("Ziel")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Ziel")));
    ASSERT_TRUE(Open(QStringLiteral("Ziel")));
    Import(file);
    kxdb::TKXDBTable t;
    Bind(t, "schueler", QStringLiteral("Ziel"));
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("Bild").AsString(), photo);
    EXPECT_EQ(t.FieldByName("Bemerkung").AsString(), "Zeile 1\r\nZeile 2 \xE4\xF6\xFC");
    EXPECT_EQ(t.FieldByName("LMAEntgelt").AsCurrency(), 125000);
    EXPECT_TRUE(t.FieldByName("LMATeilnahme").AsBoolean());
    EXPECT_TRUE(t.FieldByName("MIK").AsBoolean());
    EXPECT_EQ(t.FieldByName("Stufe").AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("Zugangdatum").AsDateTime(), Day(2021, 8, 1));
    // The file's SNR is the first school's record number.
    EXPECT_EQ(t.FieldByName("SNR").AsLargeInt(), 1);
}

TEST_F(ExchangeImportTest, ValuesOfOtherProgramsAreConvertedToTheSchoolColumns) {
    // The school starts empty, so the one pupil is new and a value that does not convert leaves
    // the default of a new pupil, not an older value.
    Start({});
    struct Case {
        const char* fileColumn;
        const char* value;       // SQL
        const char* school;      // school column
        const char* expected;    // AsString of the school column, "NULL" for none
    };
    // All cases become columns of one single pupil, so no file column may appear twice, or CREATE
    // TABLE fails. They cover text with blanks to a number, words and numbers to a flag, a number
    // to text, a date with a time of day to a plain date, and columns whose names differ between
    // file and school.
    const Case cases[] = {
        {"Stufe", "' 4 '", "Stufe", "4"},
        {"MIK", "'true'", "MIK", "True"},
        {"MHBG", "0", "MHBG", "False"},
        {"NV", "'vielleicht'", "NV", "False"},  // does not convert: the new pupil's default stays
        {"LMA_Zahlbetrag", "80.0", "LMAZahlung", "80"},
        {"Zugangdatum", "'2023-08-01 10:30:00'", "Zugangdatum", "01.08.2023"},
        {"Abgangschule", "42", "Abgangschule", "42"},
        {"Telefon", "NULL", "Telefon1", "NULL"},
        {"FU", "'Türkisch'", "FUnterricht", "T\xFCrkisch"},
        {"Religionsunterricht", "'RK'", "Relikurs", "RK"},
    };
    // Both lists grow in the same loop, which keeps each value at the place of its column; name,
    // first name and birth date come first because a row without them is skipped.
    QString columns = QStringLiteral("Name, Vorname, Geburtsdatum");
    QString values = QStringLiteral("'Abel', 'Anna', '2015-04-01'");
    for (const Case& c : cases) {
        columns += QStringLiteral(", ") + QLatin1String(c.fileColumn);
        values += QStringLiteral(", ") + QString::fromUtf8(c.value);
    }
    Import(OtherFile(columns, {values}));
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    // Stops here if nothing was inserted, as the loop below reads fields of the current record.
    ASSERT_FALSE(t.Eof());
    for (const Case& c : cases) {
        const kxplatform::TField& f = t.FieldByName(c.school);
        // NULL gets a word of its own, because AsString alone would not tell it from an empty
        // text. Dates go through DateToText, so the expected text is day, month and year.
        std::string got = f.IsNull() ? "NULL" : f.AsString();
        if (f.DataType() == kxplatform::TFieldType::ftDate && !f.IsNull()) got = kxplatform::DateToText(f.AsDateTime());
        EXPECT_EQ(got, c.expected) << c.fileColumn;
    }
}

TEST_F(ExchangeImportTest, AMatchInOtherLetterCaseKeepsWhatTheFileDoesNotCarry) {
    Start({{"Meier", "Anna", Day(2015, 1, 1), "3a", false,
            {{"Linie", "7"}, {"Haltestelle", "Markt"}, {"Religion", "RK"}, {"PLZ", "30159"}}}});
    {
        // Sets the two flags that the file has no column for; they have to be true beforehand, or
        // the test could not tell a kept value from a cleared one.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName("Fahrsch\xFC" "ler").SetAsBoolean(true);
        t.FieldByName("Vorklasse").SetAsBoolean(true);
        t.Post();
    }
    // 'MEIER' and 'anna' differ from the stored pupil in letter case only, so the row counts as
    // the same pupil. The match takes over the file's spelling along with class 3b and the
    // telephone number, while line, stop, flags, religion and postcode have no column here and
    // stay.
    const QString file = OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Klasse, Telefon"),
                                   {QStringLiteral("'MEIER', 'anna', '2015-01-01', '3b', '0511 2'")});
    const QString content = Import(file);
    EXPECT_TRUE(content.contains(QStringLiteral("0 Schüler wurden neu eingefügt<br>1 Schüler wurden aktualisiert")))
        << content.toStdString();
    EXPECT_EQ(Rows({"Name", "Vorname", "Klasse", "Telefon1", "Linie", "Haltestelle", "Fahrsch\xFC" "ler", "Vorklasse",
                    "Religion", "PLZ"}),
              (std::vector<std::string>{"MEIER|anna|3b|0511 2|7|Markt|True|True|RK|30159"}));
}

TEST_F(ExchangeImportTest, ClassesOfLeaversAndSchoolTransfers) {
    Start({});
    const QString columns =
        QStringLiteral("SNR, Name, Vorname, Geburtsdatum, Klasse, Stufe, Abgangdatum, Abgangschule, Klassenlehrer, "
                       "Religionsunterricht, AG, MFahrschueler");
    // The third row serves both imports: its leaving date of 31 July 2024 lies after the day of
    // the plain import and before the transfer's entry date of 1 August.
    const QStringList rows = {
        QStringLiteral("11, 'Acker', 'Ali', '2016-02-02', 'ab', 2, NULL, NULL, 'Frau Ort', 'EV', 'Chor', 1"),
        QStringLiteral("12, 'Brand', 'Bea', '2015-03-03', '3a', 3, '2024-01-31', 'GS Nord', NULL, NULL, NULL, 0"),
        QStringLiteral("13, 'Cole', 'Cid', '2014-04-04', '4a', 4, '2024-07-31', 'GS Nord', 'Herr Alt', 'RK', 'Chor', "
                       "NULL"),
    };
    // A plain import: "ab" and a leaver become "<AB>", the leaver without a
    // grade; one who leaves after today (10 March 2024) stays in his class
    // until then; the school's working groups travel in "AG".
    Import(OtherFile(columns, rows));
    EXPECT_EQ(Rows({"SNR", "Name", "Klasse", "Stufe", "Abgangdatum", "Zugangschule", "AG", "Relikurs"}),
              (std::vector<std::string>{"11|Acker|<AB>|2|NULL|NULL|Chor|EV", "12|Brand|<AB>|NULL|31.01.2024|NULL|NULL|NULL",
                                        "13|Cole|4a|4|31.07.2024|NULL|Chor|RK"}));

    // A school transfer on 1 August 2024: newcomers one grade up.
    kx::QVSchule().Schulform1 = QStringLiteral("HS");
    kx::TdmQVSDatenaustausch& m = Module();
    // Has to be set before each transfer, since it is back at 0 once the import has run.
    m.TransferZugangsdatum = Day(2024, 8, 1);
    Import(OtherFile(columns, {rows[2]}, QStringLiteral("wechsel.qvsdat")));
    // Traced for Cole: grade 4 becomes 5 and class 4a becomes "**5", the school type comes from
    // QVSchule, and "GS Nord" moves from the school he leaves for to the school he comes from. The
    // leaving date is emptied, and SNR, class teacher, religion course and working group, which
    // belong to the old school, are not taken over. He is already there from the plain import, so
    // only the last row is looked at.
    EXPECT_EQ(Rows({"SNR", "Name", "Klasse", "Stufe", "Schulform", "Zugangdatum", "Zugangschule", "Abgangdatum",
                    "Abgangschule", "ZugangStufe", "Klassenlehrer", "Relikurs", "AG"})
                  .back(),
              "NULL|Cole|**5|5|HS|01.08.2024|GS Nord|NULL|NULL|NULL|NULL|NULL|NULL");
    EXPECT_EQ(m.TransferZugangsdatum, 0) << "the entry date holds for one run";
}

TEST_F(ExchangeImportTest, AFailureWhileStoringLeavesTheSchoolAsItWas) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The ID is part of the comparison, so a pupil deleted and stored again under a new number
    // would show as a change.
    const auto before = Rows({"ID", "Name", "Vorname", "Klasse"});
    const QString file =
        OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Klasse"),
                  {QStringLiteral("'Abel', 'Anna', '2015-04-01', '2a'"), QStringLiteral("'Neu', 'Nina', '2016-01-01', '1a'"),
                   QStringLiteral("'Ohm', 'Olaf', '2016-02-01', '1a'"), QStringLiteral("'Pohl', 'Pia', '2016-03-01', '1a'")});
    // Stores count from 1, so the error comes at Ohm, after Abel's update and Nina's insert. The
    // rollback thus has to undo both kinds of change. The hook is shared by all imports and stays
    // set until it is cleared, which must happen before the next import that is meant to succeed.
    kx::TPupilImport::FaultBeforeStore() = [](int store) {
        if (store == 3) throw std::runtime_error("Schreibfehler");
    };
    ui.AnswerOpenFile(file);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Es wurden keine Daten geändert."));
    Module().ImportExchangeFile();
    // The failure names the row it happened in, and the result dialog does not appear, since there
    // is no result to count.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).back().text.contains(QStringLiteral("Zeile 3")));
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty());
    EXPECT_EQ(Rows({"ID", "Name", "Vorname", "Klasse"}), before);

    // Without the fault the same file goes in whole.
    kx::TPupilImport::FaultBeforeStore() = nullptr;
    // Abel's class goes from 1a to 2a and three pupils are added, which shows that the failed run
    // left nothing behind that blocks or doubles a row.
    Import(file);
    EXPECT_EQ(Rows({"Name", "Klasse"}), (std::vector<std::string>{"Abel|2a", "Neu|1a", "Ohm|1a", "Pohl|1a"}));
}

TEST_F(ExchangeImportTest, TextsAreReadAsUtf8OrWindows1252AndReplacementsAreCounted) {
    Start({});
    // The second row mixes both encodings: its name and town are raw Windows-1252 bytes that are
    // not valid UTF-8, while char(246) gives the first name an "ö" in UTF-8. The encoding is
    // therefore settled for each text, not once for the file or the row. CAST does not check the
    // bytes, so they reach the file unchanged.
    const QString file = OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Ort"),
                                   {QStringLiteral("'Yılmaz', 'Ayşe', '2015-06-06', 'Köln'"),
                                    QStringLiteral("CAST(X'4DFC6C6C6572' AS TEXT), 'J' || char(246) || 'rg', "
                                                   "'2015-07-07', CAST(X'4BF66C6E' AS TEXT)")});
    const QString content = Import(file);
    EXPECT_EQ(Rows({"Name", "Vorname", "Ort"}),
              (std::vector<std::string>{"Yilmaz|Ayse|K\xF6ln", "M\xFCller|J\xF6rg|K\xF6ln"}));
    EXPECT_TRUE(content.contains(QStringLiteral("2 Schüler wurden neu eingefügt")));
    // The two are the "ı" of Yılmaz and the "ş" of Ayşe, which Windows-1252 lacks. The umlauts
    // have a place there and do not count as replaced.
    EXPECT_TRUE(content.contains(QStringLiteral("2 Zeichen wurden ersetzt"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("ş → s"))) << content.toStdString();
}

TEST_F(ExchangeImportTest, RowsWithoutNameFirstNameOrBirthDateAreSkippedWithTheirReason) {
    Start({});
    // An empty text counts as missing just as NULL does, and the birth date in 1899 is reported as
    // missing too. Only the first of the five rows is stored.
    const QString file =
        OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum"),
                  {QStringLiteral("'Abel', 'Anna', '2015-04-01'"), QStringLiteral("'Berg', 'Ben', NULL"),
                   QStringLiteral("'Cohn', '', '2015-01-01'"), QStringLiteral("NULL, 'Dana', '2015-01-01'"),
                   QStringLiteral("'Ernst', 'Eva', '1899-12-31'")});
    const QString content = Import(file);
    // The new pupil has the defaults wherever the file has no column.
    EXPECT_EQ(Rows({"Name", "Staat", "Geschlecht", "Abschluss", "LMAZahlung", "Relikurs", "Fahrsch\xFC" "ler",
                    "Religion", "AuF\xF6"}),
              std::vector<std::string>{"Abel|D|M|---|100|--|False|EV|0"});
    // Each skipped row is named by what it has: both names where they exist, otherwise the one
    // that is there.
    for (const char* line : {"1 Schüler wurden neu eingefügt", "4 Zeilen wurden übersprungen",
                             "Zeile 2 (Berg, Ben): kein Geburtsdatum", "Zeile 3 (Cohn): kein Vorname",
                             "Zeile 4 (Dana): kein Name", "Zeile 5 (Ernst, Eva): kein Geburtsdatum"})
        EXPECT_TRUE(content.contains(QString::fromUtf8(line))) << line << "\n" << content.toStdString();
}

TEST_F(ExchangeImportTest, TheResultCountsFirstShowsTheFirst200RowsAndSavesTheWholeList) {
    Start({});
    // 250 rows without a name, one name of 5,000 characters, one class of
    // 30 and a birth date that does not read.
    QStringList rows;
    for (int i = 0; i < 250; ++i) rows << QStringLiteral("NULL, 'Vor', '2015-01-01', '1a', 'x'");
    // Row 251 gives three changes: the name is cut from 5000 to 40 characters, the class from 30
    // to 25, and the 'x' in Zugangdatum does not read. Row 252 adds a fourth with its own 'x'. The
    // 250 rows before it hold an 'x' as well, but they are skipped and count only once, as
    // skipped.
    rows << QStringLiteral("'%1', 'Lang', '2015-02-02', '%2', 'x'")
                .arg(QString(5000, QLatin1Char('L')), QString(30, QLatin1Char('k')));
    rows << QStringLiteral("'Kurz', 'Kai', '2015-03-03', '2b', 'x'");
    const QString file = OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Klasse, Zugangdatum"), rows);
    const QString list = temp.FilePath(QStringLiteral("liste.txt"));
    // The answers follow the order in which the program asks: the file, the result with its save
    // button, the name for the list, and then the result once more, because saving does not close
    // the matter. That is why two task dialogs are expected below.
    ui.AnswerOpenFile(file);
    ui.AnswerTaskDialog(kx::kSaveListButton, QStringLiteral("Schülerdaten eingelesen"));
    ui.AnswerSaveFile(list);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    Module().ImportExchangeFile();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    const auto dialogs = ui.CallsOf(kx::UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 2u);
    const QString content = dialogs.back().content;
    // Counts first, then the rows.
    const qsizetype counts = content.indexOf(QStringLiteral("250 Zeilen wurden übersprungen"));
    const qsizetype changed = content.indexOf(QStringLiteral("4 Werte wurden gekürzt oder ersetzt"));
    // indexOf gives -1 for a missing text, so this line proves that the counts are there, and the
    // two comparisons after it prove both presence and order.
    EXPECT_GE(counts, 0) << content.toStdString();
    EXPECT_GT(changed, counts) << content.toStdString();
    EXPECT_GT(content.indexOf(QStringLiteral("Zeile 1 (Vor): kein Name")), changed);
    EXPECT_TRUE(content.contains(QStringLiteral("Zeile 200 (Vor): kein Name")));
    EXPECT_FALSE(content.contains(QStringLiteral("Zeile 201 (Vor)")));
    // 250 skipped rows and 4 changes make 254 entries; the dialog shows 200 of them, which leaves
    // 54.
    EXPECT_TRUE(content.contains(QStringLiteral("… und 54 weitere"))) << content.toStdString();
    // The whole list, one line per row.
    QFile saved(list);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Empty parts are dropped, so a line break at the end of the file does not count as a line.
    const QStringList lines = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 254);
    EXPECT_TRUE(lines.contains(QStringLiteral("Übersprungen: Zeile 250 (Vor): kein Name")));
    // The list's contains compares whole lines, so these two texts, which are only the end of a
    // line, are searched in the joined text instead.
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral(": „Name“ auf 40 von 5000 Zeichen gekürzt")));
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral(": „Klasse“ auf 25 von 30 Zeichen gekürzt")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Geändert: Zeile 252 (Kurz, Kai): „Zugangdatum“ nicht lesbar (x), der Wert blieb wie er war")));
    EXPECT_EQ(Rows({"Name", "Klasse"}), (std::vector<std::string>{std::string(40, 'L') + "|" + std::string(25, 'k'),
                                                                  "Kurz|2b"}));
}

TEST_F(ExchangeImportTest, TheResultOf20000SkippedRowsFitsAnOldScreen) {
    Start({});
    // 20,000 rows without a name, written by one statement.
    const QString file = OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Klasse"), {});
    // The condition is tested on the row before: 19999 still yields 20000, and 20000 yields
    // nothing more, so exactly 20,000 rows are inserted.
    Sqlite(file, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                "INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Klasse) "
                                "SELECT NULL, 'Vor', '2015-01-01', '1a' FROM n"));
    ui.AnswerOpenFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    Module().ImportExchangeFile();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    const auto dialogs = ui.CallsOf(kx::UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs.back().content.contains(QStringLiteral("20000 Zeilen wurden übersprungen")));
    // 20,000 entries less the 200 shown.
    EXPECT_TRUE(dialogs.back().content.contains(QStringLiteral("… und 19800 weitere")));
    // The same result in the real dialog, on the offscreen platform's
    // screen of 800 x 600: it fits, and its OK button is on the screen.
    kx::TaskDialogSpec spec;
    // The texts come from the recorded call, so the real dialog is measured with just what the
    // import wanted to show.
    spec.title = dialogs.back().caption;
    spec.instruction = dialogs.back().instruction;
    spec.content = dialogs.back().content;
    spec.commonButtons = kx::ubOk;
    // Built without a parent, so the test owns the dialog and has to delete it.
    std::unique_ptr<QDialog> d(kx::BuildTaskDialog(spec, nullptr));
    // The dialog is never shown, so its layout has to be worked out here before the sizes and the
    // button's place mean anything.
    d->adjustSize();
    EXPECT_LE(d->width(), 800);
    EXPECT_LE(d->height(), 600);
    auto* ok = d->findChild<QPushButton*>(QStringLiteral("btOk"));
    ASSERT_NE(ok, nullptr);
    // Maps the button's lower edge into the dialog; a dialog that fits could still have its button
    // cut off at the bottom.
    EXPECT_LE(ok->mapTo(d.get(), QPoint(0, ok->height())).y(), 600);
    EXPECT_TRUE(Rows({"Name"}).empty());
}

TEST_F(ExchangeImportTest, AnAes256FileOpensWithItsPasswordOnly) {
    Start({});
    const QString file = OtherFile(QStringLiteral("Name, Vorname, Geburtsdatum, Klasse"),
                                   {QStringLiteral("'Kern', 'Kai', '2015-08-08', '2c'")},
                                   QStringLiteral("geheim.wj7dat"));
    // The key is given as Windows-1252 bytes, with one byte for the "ü". The password typed below
    // is Unicode, so the file opens only if the import turns it into these same bytes.
    EncryptAes256(file, "Schl\xFC" "ssel");
    // The name stood in the plain file as readable text, so its absence shows that the pages were
    // rewritten.
    ASSERT_FALSE(Bytes(file).contains("Kern")) << "the file is enciphered";

    // A wrong password: the file does not open, and nothing is read.
    ui.AnswerOpenFile(file);
    // The spelling with "ue" is a different key; it is not treated as another form of the "ü".
    ui.AnswerPassword(QStringLiteral("Schluessel"), QStringLiteral("geheim.wj7dat"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Datei \"geheim.wj7dat\" kann nicht geöffnet werden."));
    Module().ImportExchangeFile();
    EXPECT_TRUE(Rows({"Name"}).empty());

    // The right one, typed as Unicode.
    ui.AnswerOpenFile(file);
    ui.AnswerPassword(QStringLiteral("Schlüssel"), QStringLiteral("geheim.wj7dat"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    Module().ImportExchangeFile();
    EXPECT_EQ(Rows({"Name", "Vorname", "Klasse"}), std::vector<std::string>{"Kern|Kai|2c"});
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(ExchangeImportTest, FilesThatDoNotOpenAskForAPasswordAndTakeAnyTypedText) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    const QString sealed = temp.FilePath(QStringLiteral("versiegelt.qvsdat"));
    {
        QFile f(sealed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A block of equal bytes has no SQLite header, so the file does not open as a plain
        // database and the password is asked for.
        f.write(QByteArray(4096, '\x5a'));
    }
    // A typed "***Cancel***" is a password like any other: the file is tried
    // with it and does not open.
    ui.AnswerOpenFile(sealed);
    ui.AnswerPassword(QStringLiteral("***Cancel***"), QStringLiteral("versiegelt.qvsdat"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Datei \"versiegelt.qvsdat\" kann nicht geöffnet werden."));
    Module().ImportExchangeFile();
    // Cancelled: nothing is shown and nothing changes.
    ui.AnswerOpenFile(sealed);
    ui.CancelPassword(QStringLiteral("versiegelt.qvsdat"));
    Module().ImportExchangeFile();
    // The one message box is that of the first attempt, so the cancelled run has added none. The
    // check has to stand before the next import, which raises another.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    // A database without the information table is no exchange file.
    const QString other = temp.FilePath(QStringLiteral("anders.qvsdat"));
    // This is a plain, readable database, so no password is queued. It has a proper pupil row but
    // no Einstellungen table, and the row must not reach the school.
    Sqlite(other, QStringLiteral("CREATE TABLE Schueler (Name, Vorname, Geburtsdatum);"
                                 "INSERT INTO Schueler VALUES ('Neu', 'Nina', '2016-01-01');"));
    ui.AnswerOpenFile(other);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("keine Datenaustauschdatei"));
    Module().ImportExchangeFile();
    EXPECT_EQ(Rows({"Name"}), std::vector<std::string>{"Abel"});
}

}  // namespace exchange_import_test
}  // namespace
