// Exchange files made to harm: views and triggers under the names the import
// reads, a million rows, a photo of 300 MB, damaged enciphered pages and
// files past the bounds of size and work. Each import ends with a message
// that names the bound or the refused part, and every file of the school is
// byte for byte as it was.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <map>
#include <sqlite3.h>

#include "exchange/exchange_file/exchange_fixture.h"
#include "exchange/exchange_file/lite_db.h"
#include "exchange/exchange_file/lite_page_codec.h"
#include "exchange/exchange_file/pupil_import.h"

using kxtest::Day;
using kxtest::ExchangeFileTest;
using kxtest::Sqlite;

namespace {
namespace exchange_hostile_test {

// The test files are put together from these pieces, so each ends with a semicolon. The columns
// without a type take a value as it is given, be it text, blob or NULL, which lets the cases below
// fill Bild with either kind of bulk.
const char* const kInfo = "CREATE TABLE Einstellungen (ID INTEGER PRIMARY KEY, Kategorie, Name, VS);";
const char* const kPupils = "CREATE TABLE Schueler (ID INTEGER PRIMARY KEY, Name, Vorname, Geburtsdatum, Bild);";
const char* const kOnePupil = "INSERT INTO Schueler (Name, Vorname, Geburtsdatum) VALUES ('Neu', 'Nina', '2016-01-01');";

// Adds to the exchange fixture what a refused import needs: files made from SQL, a count of stored
// pupils, and a comparison of the whole school folder before and after.
class ExchangeHostileTest : public ExchangeFileTest {
protected:
    // The limits and the hook are reached through static functions and outlive the test object.
    // Without the reset, bounds lowered by one test would hold in the next, and the hook would
    // keep a pointer to a fixture that is gone.
    void TearDown() override {
        kx::LiteDb::DefaultLimits() = kx::LiteReadLimits{};
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        ExchangeFileTest::TearDown();
    }

    // Counts the pupils the import goes on to store: a file refused from
    // its recorded sizes stores none, as its rows are never read.
    int* CountStores() {
        // Returns the address of the counter, so a test reads the current count at any time. The
        // hook only counts and lets the import go on.
        stores_ = 0;
        kx::TPupilImport::FaultBeforeStore() = [this](int) { ++stores_; };
        return &stores_;
    }
    int stores_ = 0;

    // Every file of the school folder with the hash of its bytes.
    std::map<QString, QByteArray> SchoolFiles() const {
        // Keyed by path, so a file added or removed makes two snapshots differ just as changed
        // bytes do.
        std::map<QString, QByteArray> out;
        QDirIterator it(SchoolFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // A file that cannot be opened is left out of the snapshot.
            if (!f.open(QIODevice::ReadOnly)) continue;
            out[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        return out;
    }

    // The sqlite3 tool creates the database if there is none, but runs the SQL on an existing one.
    // A test that uses a name again must remove the file first, or CREATE TABLE fails.
    QString File(const QString& name, const QString& sql) {
        const QString file = temp.FilePath(name);
        Sqlite(file, sql);
        return file;
    }

    // Imports the file and expects one error message that contains every
    // given part; the school's files stay as they were.
    void ExpectRefused(const QString& file, const QStringList& parts) {
        // The school must hold exactly the pupil Abel, and no import may have succeeded earlier in
        // the same test, since the checks below expect that one name and no result dialog at all.
        // The list of parts must not be empty, as its first entry is the text the scripted answer
        // waits for.
        const auto before = SchoolFiles();
        ui.AnswerOpenFile(file);
        ui.AnswerMessage(kx::mrOk, parts.first());
        Module().ImportExchangeFile();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        const auto boxes = ui.CallsOf(kx::UiCallKind::MessageBox);
        ASSERT_FALSE(boxes.empty());
        // Calls are collected over the whole test, so the last box is the one of this import.
        for (const QString& part : parts)
            EXPECT_TRUE(boxes.back().text.contains(part)) << part.toStdString() << "\n" << boxes.back().text.toStdString();
        EXPECT_TRUE(boxes.back().text.contains(QStringLiteral("Es wurden keine Daten geändert.")));
        EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty()) << "no result dialog";
        EXPECT_EQ(Rows({"Name"}), std::vector<std::string>{"Abel"});
        EXPECT_EQ(SchoolFiles(), before);
    }
};

// One refused file: the title also selects how its SQL is put together, and sql is null where the
// test builds the whole text itself.
struct HostileCase {
    const char* title;
    const char* sql;
    std::vector<const char*> parts;
};

TEST_F(ExchangeHostileTest, ViewsTriggersAndComputedColumnsUnderTheReadNamesAreRefused) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The recursion has no end condition, so a query that read this view to its end would never
    // finish. The refusal expected is the one for the kind of object, which needs no row of it.
    const std::string recursive =
        "AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x AS ID, 'A' AS Name, "
        "'B' AS Vorname, '2015-01-01' AS Geburtsdatum FROM c;";
    const std::vector<HostileCase> cases = {
        {"recursive view Einstellungen", nullptr, {"\"Einstellungen\" ist in der Datei keine Tabelle", "Sicht"}},
        {"recursive view Schueler", nullptr, {"\"Schueler\" ist in der Datei keine Tabelle", "Sicht"}},
        {"trigger on Schueler",
         "CREATE TRIGGER t AFTER INSERT ON Schueler BEGIN SELECT 1; END;",
         {"Tabelle \"Schueler\" der Datei hat Trigger"}},
        {"generated column",
         "CREATE TABLE Schueler (ID INTEGER PRIMARY KEY, Name, Vorname, Geburtsdatum, "
         "Bild AS (zeroblob(1000)));",
         {"berechnete Spalten"}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::string sql;
        // The titles are turned into std::string because == on two char pointers would compare
        // addresses. A view or the table with the computed column takes the place of the normal
        // table of that name. The trigger is added last, after the pupil is inserted, so it does
        // not fire while the file is made.
        if (std::string(c.title) == "recursive view Einstellungen")
            sql = std::string("CREATE VIEW Einstellungen ") + recursive + kPupils + kOnePupil;
        else if (std::string(c.title) == "recursive view Schueler")
            sql = std::string(kInfo) + "CREATE VIEW Schueler " + recursive;
        else if (std::string(c.title) == "generated column")
            sql = std::string(kInfo) + c.sql;
        else
            sql = std::string(kInfo) + kPupils + kOnePupil + c.sql;
        QStringList parts;
        for (const char* p : c.parts) parts << QString::fromUtf8(p);
        ExpectRefused(File(QStringLiteral("feindlich.qvsdat"), QString::fromStdString(sql)), parts);
        // All cases share one file name, so the file has to go before the next one is built.
        QFile::remove(temp.FilePath(QStringLiteral("feindlich.qvsdat")));
    }
}

TEST_F(ExchangeHostileTest, AMillionRowsAreRefusedBeforeTheFirstIsRead) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The recursion stops at x = 1000000, which gives exactly that many rows, five times the bound
    // of 200,000. Each has a NULL name and next to no size, so the number of rows is what the file
    // is refused for.
    const QString file = File(QStringLiteral("millionen.qvsdat"),
                              QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) +
                                  QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE "
                                                 "x<1000000) INSERT INTO Schueler (Name) SELECT NULL FROM c;"));
    ExpectRefused(file, {QStringLiteral("Die Tabelle \"Schueler\" der Datei hat 1.000.000 Zeilen"),
                         QStringLiteral("höchstens 200.000 Zeilen")});
}

TEST_F(ExchangeHostileTest, APhotoOf300MegabytesIsRefusedByTheRowBound) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // zeroblob makes 300 * 1024 * 1024 = 314,572,800 bytes, far past the 16 MB for a row. The
    // small valid pupil ahead of it must not be stored either: the refusal covers the whole file.
    const QString file =
        File(QStringLiteral("foto.qvsdat"),
             QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) + QString::fromUtf8(kOnePupil) +
                 QStringLiteral("INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Bild) VALUES ('Groß', 'Gerd', "
                                "'2015-02-02', zeroblob(300*1024*1024));"));
    ExpectRefused(file, {QStringLiteral("Eine Zeile der Datei ist größer als 16 MB")});
}

TEST_F(ExchangeHostileTest, EveryBoundOfSizeIsCheckedFromTheRecordedSizesBeforeARowIsRead) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // Set before the first import; the same counter serves all cases and the accepted file at the
    // end.
    const int* stores = CountStores();
    // Under bounds of 1 MB a row and 1.5 MB a table, so that each file
    // stays small: the sizes are those the file records for its values.
    const struct {
        const char* title;
        const char* rows;  // after the two tables
        std::vector<const char*> parts;
    } cases[] = {
        // Three pupils of 600 kB: together past the table's bound.
        {"total of the pupils' photos",
         "INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Bild) VALUES ('A', 'a', '2015-01-01', "
         "randomblob(600000)), ('B', 'b', '2015-01-01', randomblob(600000)), ('C', 'c', '2015-01-01', "
         "randomblob(600000));",
         {"Die Zeilen der Tabelle \"Schueler\" der Datei sind zusammen größer als 1 MB"}},
        // The same bytes in texts are counted alike.
        {"total of the pupils' texts",
         "INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Bild) VALUES ('A', 'a', '2015-01-01', "
         "printf('%.600000c', 'x')), ('B', 'b', '2015-01-01', printf('%.600000c', 'x')), ('C', 'c', "
         "'2015-01-01', printf('%.600000c', 'x'));",
         {"zusammen größer als 1 MB"}},
        // One row of two photos, each below the row bound, both above it.
        {"one row of two photos",
         "ALTER TABLE Schueler ADD COLUMN Bild2; INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Bild, Bild2) "
         "VALUES ('A', 'a', '2015-01-01', zeroblob(600000), zeroblob(600000));",
         {"Eine Zeile der Datei ist größer als 1 MB"}},
        // The information table is bounded as the pupils are.
        {"total of the information rows",
         "INSERT INTO Schueler (Name, Vorname, Geburtsdatum) VALUES ('A', 'a', '2015-01-01'); "
         "INSERT INTO Einstellungen (VS) VALUES (zeroblob(900000)), (zeroblob(900000));",
         {"Die Zeilen der Tabelle \"Einstellungen\" der Datei sind zusammen größer als 1 MB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString file = File(QStringLiteral("viel.qvsdat"), QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) +
                                                                     QString::fromUtf8(c.rows));
        // The bounds are 1,048,576 bytes a row and 1,572,864 a table. Three photos of 600,000 make
        // 1,800,000, past the table's bound although each row is within its own. Two in one row
        // make 1,200,000, past the row's bound though within the table's. The messages give whole
        // megabytes, so 1.5 MB appears as 1 MB.
        kx::LiteDb::DefaultLimits().maxRowBytes = 1024 * 1024;
        kx::LiteDb::DefaultLimits().maxTotalBytes = 1024 * 1024 + 512 * 1024;
        QStringList parts;
        for (const char* p : c.parts) parts << QString::fromUtf8(p);
        ExpectRefused(file, parts);
        EXPECT_EQ(*stores, 0) << "no row is read";
        // The next case builds its tables anew under the same name.
        QFile::remove(file);
    }
    // Within every bound the same kind of file is read.
    const QString file = File(QStringLiteral("genug.qvsdat"),
                              QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) +
                                  QStringLiteral("INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Bild) VALUES "
                                                 "('A', 'a', '2015-01-01', randomblob(600000)), "
                                                 "('B', 'b', '2015-01-01', randomblob(600000));"));
    ui.AnswerOpenFile(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    Module().ImportExchangeFile();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // One call of the hook for each of the two pupils. This also shows that the zeros above came
    // from the refusals and not from a hook that never runs.
    EXPECT_EQ(*stores, 2);
    EXPECT_EQ(Rows({"Name"}), (std::vector<std::string>{"Abel", "A", "B"}));
}

TEST_F(ExchangeHostileTest, TheWorkPerRowIsBounded) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The file only gives the database something to open; the statement below reads none of its
    // tables.
    const QString file = File(QStringLiteral("arbeit.qvsdat"), QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) +
                                                                   QString::fromUtf8(kOnePupil));

    // The engine's work is counted in steps of its virtual machine, per
    // row read: a statement that works without end is stopped.
    kx::LiteDb::DefaultLimits().maxStepsPerRow = 100000;
    kx::LiteDb db;
    db.Open(file, kx::LiteOpenMode::ReadOnly);
    // max(x) has to see all of c before it can give its one row, and c never ends. The first Step
    // would therefore not return by itself.
    kx::LiteStatement endless(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT max(x) FROM c");
    try {
        // Reaching the next line means that Step came back without a refusal. An exception of
        // another type is not caught here and fails the test as well.
        endless.Step();
        ADD_FAILURE() << "not stopped";
    } catch (const kx::LiteRefusal& r) {
        EXPECT_TRUE(r.Message().contains(QStringLiteral("mehr als 100.000 Arbeitsschritte"))) << r.what();
    }
}

TEST_F(ExchangeHostileTest, DamagedEncipheredPagesAreRefusedAndASoundForeignFileIsToldUnchecked) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // The tool writes the file in plain form first; the block below then enciphers it in place.
    const QString file = File(QStringLiteral("geheim.wj7dat"), QString::fromUtf8(kInfo) + QString::fromUtf8(kPupils) +
                                                                  QString::fromUtf8(kOnePupil));
    {
        // The codec's VFS must be registered before sqlite3_open_v2 can find it by name.
        ASSERT_EQ(kx::RegisterLiteCodecVfs(), SQLITE_OK);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE,
                                  kx::kLiteCodecVfsName),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA encryption=AES256", nullptr, nullptr, nullptr), SQLITE_OK);
        // SQLite opens a file lazily, so this query makes it read the schema before the key is
        // changed.
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(kx::LiteRekey(db, "geheim", -1), SQLITE_OK);
        // Closed before the bytes are read below, so that they are taken from a finished file.
        sqlite3_close(db);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Kept in memory as the starting point for the damaged copy.
    const QByteArray sound = f.readAll();
    f.close();

    // Sound: read, and the result tells that nothing checked its integrity.
    ui.AnswerOpenFile(file);
    ui.AnswerPassword(QStringLiteral("geheim"), QStringLiteral("geheim.wj7dat"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    Module().ImportExchangeFile();
    ASSERT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).back().content.contains(
        QStringLiteral("ohne Integritätsprüfung gelesen")));
    // The sound file is really imported, so from here on the school holds two pupils.
    // ExpectRefused, which allows only Abel and no result dialog, does not fit the second half.
    EXPECT_EQ(Rows({"Name"}), (std::vector<std::string>{"Abel", "Neu"}));

    // The pages of the pupil table overwritten: refused as damaged.
    QByteArray damaged = sound;
    const int pageSize = 4096;
    // At least three pages are needed: the first with the schema and one for each of the two
    // tables.
    ASSERT_GE(damaged.size(), 3 * pageSize);
    // Starts at 4096, so the first page stays as it was and the damage lies in the pages after it.
    // The pattern is fixed, so each run damages the file alike: offset 4096 gets 0 and offset 4097
    // gets 239.
    for (int i = pageSize; i < damaged.size(); ++i) damaged[i] = static_cast<char>((i * 7919) & 0xff);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
    f.close();
    // Taken after the successful import, which changed the school's files.
    const auto before = SchoolFiles();
    ui.AnswerOpenFile(file);
    // The right password is given again, so the refusal is for the damage and not for a wrong key.
    ui.AnswerPassword(QStringLiteral("geheim"), QStringLiteral("geheim.wj7dat"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("beschädigt"));
    Module().ImportExchangeFile();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    const QString text = ui.CallsOf(kx::UiCallKind::MessageBox).back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Die Datei ist beschädigt"))) << text.toStdString();
    EXPECT_EQ(SchoolFiles(), before);
    // Neu comes from the sound import; the damaged file neither adds a pupil nor takes one away.
    EXPECT_EQ(Rows({"Name"}), (std::vector<std::string>{"Abel", "Neu"}));
}

TEST_F(ExchangeHostileTest, AFileWithoutPupilTableSaysSo) {
    Start({{"Abel", "Anna", Day(2015, 4, 1), "1a"}});
    // Only the information table is made, so the file is a valid database that lacks Schueler.
    const QString file = File(QStringLiteral("leer.qvsdat"), QString::fromUtf8(kInfo));
    const auto before = SchoolFiles();
    ui.AnswerOpenFile(file);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("enthält keine Schülertabelle"));
    Module().ImportExchangeFile();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(SchoolFiles(), before);
}

}  // namespace exchange_hostile_test
}  // namespace
