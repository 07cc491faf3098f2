// The export of a school's pupils with their documents and absences into an
// exchange file, read back with the sqlite3 tool.
#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "exchange/exchange_file/exchange_fixture.h"

using kxtest::Day;
using kxtest::ExchangeFileTest;
using kxtest::Sqlite;

namespace {
namespace exchange_file_test {

// ---- export ------------------------------------------------------------------------

TEST_F(ExchangeFileTest, ExportWritesTheFourTablesWithTheirColumns) {
    // The pupil gets one document and one absence, because the export makes no table for records
    // without rows and the column checks below need all four tables.
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The explicit length of 6 keeps the leading zero byte. Built from the bare literal, the
    // string would stop there and be empty. The escape \xFF ends before the R, which is no hex
    // digit, so the bytes are 00 01 FF and then R, T, F.
    WriteDocument(ids[0], "Zeugnis", std::string("\x00\x01\xFFRTF", 6));
    WriteAbsence(ids[0], Day(2024, 1, 8), 1);
    const QString file = ExportFile();
    Export(QString(), file);

    struct Case {
        const char* table;
        int columns;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"Einstellungen", 21, "0|ID|INTEGER|0||1", "20|VBLB|BLOB|0||0"},
        {"Schueler", 99, "0|ID|INTEGER|0||1", "98|BIC|VARCHAR(15)|0||0"},
        {"Dokumente", 17, "0|ID|INTEGER|0||1", "16|Daten|BLOB|0||0"},
        {"Fehlzeiten", 14, "0|ID|INTEGER|0||1", "13|Grund_T|VARCHAR(200)|0||0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QStringList info = Sqlite(file, QStringLiteral("PRAGMA table_info(\"%1\")").arg(QLatin1String(c.table)))
                                     .split(QLatin1Char('\n'));
        // A missing table gives an empty answer, which still splits into one empty entry, so it
        // fails here on the count.
        ASSERT_EQ(info.size(), c.columns);
        EXPECT_EQ(info.front(), QLatin1String(c.first));
        EXPECT_EQ(info.back(), QLatin1String(c.last));
    }
    // Types exactly as the layout gives them, also where they look odd.
    const QString schueler = Sqlite(file, QStringLiteral("SELECT name||' '||type FROM pragma_table_info('Schueler')"));
    for (const char* column : {"Einschuldatum Date", "Status INT", "LMA_Entgelt MONEY", "Bild BLOB", "M BOOLEAN",
                               "Bemerkung TEXT", "Religionsunterricht VARCHAR(4)"})
        EXPECT_TRUE(schueler.contains(QLatin1String(column))) << column;
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='Dokumente'")).section('\n', 0, 1),
              QStringLiteral("CREATE TABLE \"Dokumente\" (\n\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT"));
}

TEST_F(ExchangeFileTest, ExportWritesTheSixInformationRows) {
    prog->ProductName = QStringLiteral("QVS Kladdix");
    prog->ProductVersion = QStringLiteral("3.1.0");
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    prog->DatabaseName = QStringLiteral("Schule");
    // The angle brackets stay in the name on disk, where the tool opens the file, but the text of
    // Dateiinfo below is expected to say Klasse.qvsdat without them.
    const QString file = ExportFile(QStringLiteral("<Klasse>.qvsdat"));
    // No documents or absences were written, so both messages come up before the export succeeds.
    Export(QString(), file, {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")});
    // The tool prints NULL as nothing, so quote() is needed to tell it from an empty text.
    // Dateiinfo is left out because its text runs over several lines, which would break the
    // comparison row by row. The date is the fixture's clock.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT Kategorie, Name, quote(VS), quote(VDT), quote(VI) FROM "
                                          "Einstellungen WHERE Name<>'Dateiinfo' ORDER BY ID")),
              QStringLiteral("PROGRAMM|Programm|'QVS Kladdix'|NULL|NULL\n"
                             "PROGRAMM|Version|'3.1.0'|NULL|NULL\n"
                             "PROGRAMM|Datum|NULL|'2024-03-10 00:00:00'|NULL\n"
                             "DATEI|Datenbank|'Schule'|NULL|NULL\n"
                             "DATEI|Bemerkungen|NULL|NULL|NULL"));
    // The row order counts: with the six rows numbered from 1, ID 5 puts Dateiinfo between
    // Datenbank and Bemerkungen.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT ID FROM Einstellungen WHERE Name='Dateiinfo'")),
              QStringLiteral("5"));
    // Each CR LF becomes one slash, so "//" stands for a blank line and the slash at the end for a
    // closing line break. The contents list names the pupils alone, as the file holds no documents
    // or absences.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT replace(VTXT, char(13)||char(10), '/') FROM Einstellungen "
                                          "WHERE Name='Dateiinfo'")),
              QStringLiteral("Klasse.qvsdat//Datenbank: Schule/Erstellungsdatum: 10.03.2024/"
                             "Programm: QVS Kladdix [3.1.0]//Inhalt:/- Schülerstammdaten/"));
}

TEST_F(ExchangeFileTest, MarkedPupilsGoWithExactlyTheirDocumentsAndAbsences) {
    // The four pupils differ in what decides the selection: Abel and Cohn are marked, Berg is not,
    // and Dorn is in the leavers' class. Cohn has no birth date.
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a", true},
                            {"Berg", "Ben", Day(2015, 5, 2), "1a", false},
                            {"Cohn", "Cem", 0, "2b", true},
                            {"Dorn", "Dana", Day(2014, 1, 3), "<AB>", false}});
    WriteDocument(ids[0], "Notiz Anna", "A");
    WriteDocument(ids[1], "Notiz Ben", "B");
    WriteDocument(ids[2], "Notiz Cem", "C");
    WriteAbsence(ids[1], Day(2024, 1, 9), 1);
    // Day 0 makes WriteAbsence leave Datum unset, so this row covers a missing date of absence as
    // well as a missing birth date.
    WriteAbsence(ids[2], 0, 2);
    const QString file = ExportFile();
    // "<M>" selects the marked pupils. No messages are scripted, since Cohn's absence and the two
    // documents give both tables rows. Berg's records must stay out.
    Export(QStringLiteral("<M>"), file);
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT ID, SNR, Name, Vorname, quote(Geburtsdatum), Klasse FROM Schueler "
                                          "ORDER BY Name")),
              QStringLiteral("%1|%1|Abel|Anna|'2015-04-01'|1a\n%2|%2|Cohn|Cem|NULL|2b").arg(ids[0]).arg(ids[2]));
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT SID, SNAME, SVORNAME, SGEBDATUM, Bezeichnung, hex(Daten) FROM "
                                          "Dokumente ORDER BY SNAME")),
              QStringLiteral("%1|Abel|Anna|2015-04-01|Notiz Anna|41\n%2|Cohn|Cem|1899-12-30|Notiz Cem|43")
                  .arg(ids[0])
                  .arg(ids[2]));
    // The pupil without a birth date: NULL in Schueler, day 0 beside it.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT SID, SGEBDATUM, Datum, FTG_E, Grund_K FROM Fehlzeiten")),
              QStringLiteral("%1|1899-12-30|1899-12-30|2|K").arg(ids[2]));
    // The fixture's sound callback has run once for the one export so far.
    EXPECT_EQ(sounds, 1);

    // "<Alle>" in any case: everybody but the leavers of class "<AB>", by name.
    for (const QString& alle : {QStringLiteral("<Alle>"), QStringLiteral("<alle>"), QString()}) {
        SCOPED_TRACE(alle.toStdString());
        Export(alle, file);
        EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT group_concat(Name) FROM Schueler")),
                  QStringLiteral("Abel,Berg,Cohn"));
        // Berg counts here although unmarked, so his document joins those of Abel and Cohn.
        EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT count(*) FROM Dokumente")), QStringLiteral("3"));
    }
    // One class.
    Export(QStringLiteral("2b"), file);
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT group_concat(Name) FROM Schueler")), QStringLiteral("Cohn"));
}

TEST_F(ExchangeFileTest, AbsenceCountsAreRoundedHalfToEven) {
    // The halves tell the rule apart from rounding up: 0.5 gives 0 and 2.5 gives 2, where rounding
    // up would give 1 and 3. 1.5 and 3.5 go up to the even 2 and 4. The others only go to the
    // nearest number.
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {0.4, 0}, {1.6, 2}, {0, 0}};
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    int n = 0;
    // Each case gets a day of its own, counted on from 1 January, so that ordering by Datum below
    // returns the results in the order of the cases.
    for (const auto& c : cases) WriteAbsence(ids[0], Day(2024, 1, 1) + n++, c.first);
    const QString file = ExportFile();
    Export(QString(), file, {QStringLiteral("Keine Einträge in der Dokumentensammlung vorhanden")});
    const QStringList got = Sqlite(file, QStringLiteral("SELECT FTG_E FROM Fehlzeiten ORDER BY Datum")).split('\n');
    ASSERT_EQ(got.size(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[static_cast<int>(i)], QString::number(cases[i].second)) << cases[i].first;
}

TEST_F(ExchangeFileTest, TablesWithoutRowsAreNotMadeAndTheUserIsTold) {
    const auto ids = Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}, {"Berg", "Ben", Day(2015, 5, 2), "1b"}});
    WriteDocument(ids[1], "nur Ben", "B");  // not of an exported pupil
    const QString file = ExportFile();
    // Class "1a" selects Abel alone, so Ben's document does not keep the first message away.
    // Answers are used in order: documents are reported before absences.
    Export(QStringLiteral("1a"), file,
           {QStringLiteral("Keine Einträge in der Dokumentensammlung vorhanden"),
            QStringLiteral("Keine Einträge in der Fehlzeitenverwaltung vorhanden")});
    // SQLite's own table sqlite_sequence would be listed too if one of these two tables declared
    // AUTOINCREMENT, as Dokumente does.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type='table'")),
              QStringLiteral("Einstellungen,Schueler"));
}

TEST_F(ExchangeFileTest, TheFileIsReplacedWholeAndPrivate) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    const QString file = ExportFile();
    {
        // SQLite cannot open such content as a database, so the export has to replace the file and
        // cannot write into it. The block closes the file before the export starts.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an old file that is no database");
    }
    const QStringList none = {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")};
    Export(QString(), file, none);
    Export(QString(), file, none);
    // Six rows after two exports, not twelve: the second run put a new file in place and added
    // nothing to the first.
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT count(*) FROM Einstellungen")), QStringLiteral("6"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask keeps the permission bits only; 0600 lets the owner read and write and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden files are listed too, so a leftover under a dot name with "qvsdat" in it would also
    // show.
    EXPECT_EQ(QDir(temp.Path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("qvsdat")),
              QStringList{QStringLiteral("KDX1_Schuelerdaten.qvsdat")})
        << "no temporary file left";

    // Cancelled: nothing happens.
    ui.AnswerSaveFile(QString());
    Module().ExportExchangeFile(QString(), 0, QString());
    // The two exports above brought two messages each, which makes four; the cancelled one must
    // add none.
    EXPECT_EQ(ui.CallsOf(kx::UiCallKind::MessageBox).size(), 4u);
}

TEST_F(ExchangeFileTest, AFailedStepIsReportedAndLeavesTheOldFile) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    const QString file = ExportFile();
    Export(QString(), file, {QStringLiteral("Dokumentensammlung"), QStringLiteral("Fehlzeitenverwaltung")});
    // The bytes of a successful export are the state that the failing run has to leave behind.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The pupil selection fails (its database is not there).
    ui.AnswerSaveFile(file);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Schuelerdaten konnten nicht richtig gelesen werden"));
    kx::TdmQVSDatenaustausch& m = Module();
    m.FilterAbgangschule = QStringLiteral("Nord");
    // Only now is the pupil query pointed at a database that does not exist, as the export above
    // needed it working.
    m.QySchueler.SetDatabaseName(temp.FilePath(QStringLiteral("fehlt")).toStdString());
    m.ExportExchangeFile(QString(), 0, QString());
    // The one dialog counted is that of the first export.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).size() == 1u) << "no second success";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(m.FilterAbgangschule.isEmpty()) << "the leaving filters hold for one run";
}

}  // namespace exchange_file_test
}  // namespace
