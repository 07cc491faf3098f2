// The built-in sample school: the archive the program carries unpacks into a
// data folder as one complete, current, enciphered school whose pupils
// attend the sample school year sensibly (classes, ages, careers, absences
// and notes that belong to them), and its writer gives the same rows for the
// same seed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/domain/laufbahn.h"
#include "core/settings/qvoptions.h"
#include "engine/components/blob_stream.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/archive/zip_archive.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using kxdb::TKXDBTable;

namespace {
namespace sample_school_test {

namespace fs = std::filesystem;

// Turns a calendar date into the day count that the tables' date fields give through AsDateTime,
// with 30 December 1899 as day 0. Day(2026, 10, 1) gives 46296, so dates can be compared as plain
// numbers.
double Day(int y, int m, int d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

// Maps each file name in the folder to its full bytes. Two snapshots are equal only if no file was
// added, removed or altered by even one byte.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The lock file is left out, so that one appearing or changing between two snapshots does
        // not count as a change to the school.
        if (entry.path().filename() == "kxdb.lck") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// A reading session that knows only the table password.
class SampleSchoolTest : public ::testing::Test {
protected:
    // Engine state and school passwords are reset before the session starts, so nothing an earlier
    // test set carries over. The session name must stay the same as the one in Bind, because that
    // name is how a table finds this session and the password added to it.
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
        reader = std::make_unique<kxdb::TKXDBSession>();
        reader->SetSessionName("Pruefer");
        reader->SetActive(true);
        reader->AddPassword("Hm5");
    }
    // The session goes before the engine is finalised. Tables are locals of the test bodies, so
    // they are already destroyed when this runs.
    void TearDown() override {
        reader.reset();
        kxdb::FinalizeEngineComponents();
    }

    // Only sets the three names and opens nothing. Callers may therefore read table properties
    // first, or call Open themselves.
    void Bind(TKXDBTable& t, const std::string& folder, const std::string& table) {
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(folder);
        t.SetTableName(table);
    }

    // Every row of a table in primary order, every field as text (BLOBs as
    // their bytes).
    std::vector<std::string> Rows(const std::string& folder, const std::string& table) {
        TKXDBTable t;
        Bind(t, folder, table);
        t.Open();
        std::vector<std::string> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (int i = 0; i < t.FieldCount(); ++i) {
                kxdb::TField& f = t.Fields()[i];
                if (f.IsBlob()) {
                    kxdb::TKXDBBlobStream s(f, kxdb::TBlobStreamMode::bmRead);
                    row += s.ReadRest();
                } else {
                    // A null gets its own marker, so a field that changes from null to an empty
                    // text still shows up as a difference between two rows.
                    row += f.IsNull() ? std::string("<null>") : f.AsString();
                }
                // The separator keeps field borders visible: "ab" and "c" give "ab|c|", while "a"
                // and "bc" give "a|bc|". Without it both rows would read "abc".
                row += '|';
            }
            rows.push_back(row);
        }
        t.Close();
        return rows;
    }

    std::unique_ptr<kxdb::TKXDBSession> reader;
};

// ---- the archive ------------------------------------------------------------------

TEST_F(SampleSchoolTest, ArchiveHoldsOneSchoolFolderOfTableFilesOnly) {
    ASSERT_TRUE(kx::HasSampleSchool());
    kxtest::TempDir dir;
    // The zip reader is given a file path, so the embedded resource is first copied into a real
    // file in the temporary folder.
    QFile resource(QString::fromLatin1(kx::kSampleSchoolResource));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const std::string zip = dir.file("muster.zip");
    kxtest::WriteFileBytes(zip, resource.readAll().toStdString());

    // This local reader hides the fixture's session of the same name for the rest of the test.
    kx::ZipReader reader(QString::fromStdString(zip));
    EXPECT_TRUE(reader.Refusals().isEmpty());
    EXPECT_TRUE(reader.Test());
    std::set<QString> files;
    for (const kx::ZipEntryInfo& e : reader.Entries()) {
        EXPECT_TRUE(e.name.startsWith(QStringLiteral("Musterschule/"))) << e.name.toStdString();
        // Cuts off the 13 characters of "Musterschule/", so "Musterschule/schueler.dat" becomes
        // "schueler.dat". A file in a deeper folder would keep a slash in its name and fail the
        // check against the expected names below.
        if (!e.isFolder) files.insert(e.name.mid(13));
    }
    const std::set<QString> expected = {
        "dokumente.blb",  "dokumente.dat",  "dokumente.idx", "fehlzeiten.dat", "fehlzeiten.idx",
        "schueler.blb",   "schueler.dat",   "schueler.idx",  "zeugnisdaten.blb", "zeugnisdaten.dat",
        "zeugnisdaten.idx", "einstellungen.dat", "einstellungen.idx", "einstellungen.blb"};
    // A BLOB file may be left out for a table without BLOB fields; no lock
    // file and no backup copies in any case.
    for (const QString& f : files) EXPECT_TRUE(expected.count(f) == 1) << f.toStdString();
    // The expected set is the upper limit, with 14 names allowed. These five are the lower limit
    // and must be there, so an optional file may be absent but a stray one may not be present.
    for (const char* must : {"schueler.dat", "schueler.idx", "fehlzeiten.dat", "dokumente.dat", "zeugnisdaten.dat"})
        EXPECT_EQ(files.count(QString::fromLatin1(must)), 1u) << must;
}

TEST_F(SampleSchoolTest, UnpackedSchoolIsCompleteCurrentAndEnciphered) {
    kxtest::TempDir data;
    kx::UnpackSampleSchoolInto(QString::fromStdString(data.path()));
    const std::string school = data.file("Musterschule");
    ASSERT_TRUE(fs::is_directory(school));

    // Nothing missing: creating the tables finds all four and changes nothing.
    const auto before = Snapshot(school);
    // The snapshot has to be taken before this call, and both before any table is opened below, so
    // that a difference can only come from creating the tables.
    kx::CreateSchoolTables(QString::fromStdString(school));
    EXPECT_EQ(Snapshot(school), before);

    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten"}) {
        SCOPED_TRACE(table);
        TKXDBTable t;
        Bind(t, school, table);
        // The version, encryption and password are read from a table that is bound but not opened
        // here.
        EXPECT_EQ(t.GetTableVersion(), "4.00");
        EXPECT_EQ(t.GetUserMajorVersion(), 1);
        EXPECT_EQ(t.GetUserMinorVersion(), 36);
        EXPECT_TRUE(t.GetEncrypted());
        EXPECT_EQ(t.GetPassword(), "Hm5");
    }
    // Without the table password the pupils stay closed.
    {
        // A second session in the same process, given no password. Its table must name this
        // session; under the name used by Bind it would reach the session that knows the password.
        // The block ends both before the pupils are opened properly below.
        kxdb::TKXDBSession stranger;
        stranger.SetSessionName("Fremd");
        stranger.SetActive(true);
        TKXDBTable t;
        t.SetSessionName("Fremd");
        t.SetDatabaseName(school);
        t.SetTableName("schueler");
        EXPECT_EQ(kxtest::CodeOf([&] { t.Open(); }), kxdb::KXDB_NOTSUFFTABLERIGHTS);
    }
    TKXDBTable pupils;
    Bind(pupils, school, "schueler");
    pupils.Open();
    EXPECT_EQ(pupils.RecordCount(), 60);
    pupils.Close();
}

TEST_F(SampleSchoolTest, ExistingSampleFolderIsNeverOverwritten) {
    kxtest::TempDir data;
    fs::create_directory(data.file("Musterschule"));
    // The content is no real table, so the refusal has to come from what already exists there and
    // not from reading the data.
    kxtest::WriteFileBytes(data.file("Musterschule") + "/schueler.dat", "eigene Daten");
    EXPECT_THROW(kx::UnpackSampleSchoolInto(QString::fromStdString(data.path())), std::runtime_error);
    EXPECT_EQ(kxtest::ReadFileBytes(data.file("Musterschule") + "/schueler.dat"), "eigene Daten");
    // Exactly one entry may remain. This catches an unpacking that writes some files beside the
    // existing one before it gives up.
    EXPECT_EQ(std::distance(fs::directory_iterator(data.file("Musterschule")), fs::directory_iterator()), 1);
}

// ---- the pupils -------------------------------------------------------------------

class SampleSchoolContentTest : public SampleSchoolTest {
protected:
    // The base set-up runs first, so the engine is reset before the school is unpacked. Each test
    // gets its own copy, and the temporary folder, being a member, outlives TearDown and thus the
    // session.
    void SetUp() override {
        SampleSchoolTest::SetUp();
        kx::UnpackSampleSchoolInto(QString::fromStdString(data.path()));
        school = data.file("Musterschule");
    }
    kxtest::TempDir data;
    std::string school;
};

TEST_F(SampleSchoolContentTest, PupilsAttendTheSampleSchoolYearSensibly) {
    // A day in the autumn of the sample year, and the data module's rule for
    // "present": entered on or before it, not left by then.
    const double day = Day(2026, 10, 1);
    TKXDBTable t;
    Bind(t, school, "schueler");
    t.Open();
    std::map<std::string, int> perClass;
    std::set<std::string> guardianSurnamesDiffer;
    int present = 0, twoGuardians = 0, busPupils = 0, former = 0, umlauts = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        const std::string who = t.FieldByName("Vorname").AsString() + " " + t.FieldByName("Name").AsString();
        SCOPED_TRACE(who);
        EXPECT_FALSE(t.FieldByName("Name").AsString().empty());
        // Texts are Windows-1252: umlauts are single bytes, never UTF-8 pairs.
        for (const char* field : {"Name", "Vorname", "Strasse", "EB1Name", "EB2Name", "Klassenlehrer", "Ortsteil"}) {
            const std::string text = t.FieldByName(field).AsString();
            // The test i + 1 < size also covers an empty text, where size() - 1 would wrap round
            // to a huge number. The pair looked for is 0xC3 followed by 0x80 to 0xBF: an a-umlaut
            // in UTF-8 is C3 A4, in Windows-1252 the single byte E4.
            for (std::size_t i = 0; i + 1 < text.size(); ++i)
                EXPECT_FALSE(static_cast<unsigned char>(text[i]) == 0xC3 &&
                             (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                    << field << ": " << text;
            // Counts texts with an umlaut or sharp s, not pupils, so one pupil can add several.
            // The final check only needs the total to be above zero, which shows that the loop
            // above had such texts to look at.
            if (text.find_first_of("\xE4\xF6\xFC\xC4\xD6\xDC\xDF") != std::string::npos) ++umlauts;
        }
        EXPECT_TRUE(t.FieldByName("Geschlecht").AsString() == "M" || t.FieldByName("Geschlecht").AsString() == "W");
        const double entry = t.FieldByName("Zugangdatum").AsDateTime();
        const bool left = !t.FieldByName("Abgangdatum").IsNull();
        // Entry on the day itself counts as present, while leaving on the day itself counts as
        // gone.
        const bool isPresent = entry <= day && (!left || t.FieldByName("Abgangdatum").AsDateTime() > day);
        EXPECT_FALSE(t.FieldByName("Zugangdatum").IsNull());
        const std::string klasse = t.FieldByName("Klasse").AsString();
        const int grade = t.FieldByName("Stufe").AsInteger();
        EXPECT_EQ(klasse.substr(0, 1), std::to_string(grade));
        EXPECT_EQ(t.FieldByName("Schulform").AsString(), "GS");
        // Six at enrolment, so 6 to 11 in the autumn of the sample year.
        const QDate birth = QDate(1899, 12, 30).addDays(static_cast<qint64>(t.FieldByName("Geburtsdatum").AsDateTime()));
        // One year comes off if the birthday falls after 1 October. A child born on 15 November
        // 2019 gives 2026 - 2019 - 1 = 6.
        const int age = 2026 - birth.year() - (QDate(2026, 10, 1) < QDate(2026, birth.month(), birth.day()) ? 1 : 0);
        // Grade 1 allows ages 6 to 8 and grade 4 allows 9 to 11. Pupils with a leaving date get
        // the fixed range 9 to 11, whatever their grade field says.
        EXPECT_GE(age, 6 + (left ? 3 : grade - 1));
        EXPECT_LE(age, 7 + (left ? 4 : grade));
        // Enrolment may lie before entry, which leaves room for a pupil who started at another
        // school and joined later.
        EXPECT_LE(t.FieldByName("Einschuldatum").AsDateTime(), entry);
        if (isPresent) {
            ++present;
            ++perClass[klasse];
        } else {
            ++former;
            // A pupil can also be absent because the entry date is still to come. Requiring a
            // leaving date rules that out, so everyone not present has left from grade 4.
            EXPECT_TRUE(left);
            EXPECT_EQ(grade, 4);
            EXPECT_FALSE(t.FieldByName("Abgangschule").AsString().empty());
        }
        EXPECT_FALSE(t.FieldByName("EB1Name").AsString().empty());
        if (!t.FieldByName("EB2Name").AsString().empty()) {
            ++twoGuardians;
            if (t.FieldByName("EB2Name").AsString() != t.FieldByName("Name").AsString()) guardianSurnamesDiffer.insert(who);
        }
        // The column name is in Windows-1252, with \xFC for the u-umlaut. The escape ends there
        // only because the next letter, l, is not a hex digit; a letter from a to f would be drawn
        // into it.
        if (t.FieldByName("Fahrsch\xFCler").AsBoolean()) {
            ++busPupils;
            EXPECT_FALSE(t.FieldByName("Linie").AsString().empty());
            EXPECT_FALSE(t.FieldByName("Haltestelle").AsString().empty());
        }
        EXPECT_EQ(t.FieldByName("SNR").AsInteger(), t.FieldByName("ID").AsInteger());
        // Flags that the repair would fill are never empty.
        for (const char* flag : {"Ganztagsschule", "Nichtschwimmer", "Schulessen", "MIK", "MHBG"})
            EXPECT_FALSE(t.FieldByName(flag).IsNull()) << flag;
    }
    t.Close();
    EXPECT_EQ(present, 56);
    EXPECT_EQ(former, 4);
    const std::vector<std::string> classes = {"1a", "1b", "2a", "2b", "3a", "3b", "4a", "4b"};
    // The size is checked before the lookups below, because perClass[c] inserts a zero for a
    // missing class. Eight classes of 7 make the 56 present pupils, and the 4 former ones bring
    // the total to 60.
    ASSERT_EQ(perClass.size(), classes.size());
    for (const std::string& c : classes) EXPECT_EQ(perClass[c], 7) << c;
    EXPECT_GT(twoGuardians, 20);
    EXPECT_LT(twoGuardians, 60);
    EXPECT_FALSE(guardianSurnamesDiffer.empty());
    EXPECT_GT(busPupils, 0);
    EXPECT_GT(umlauts, 0);
}

TEST_F(SampleSchoolContentTest, CareersAbsencesAndNotesBelongToTheirPupils) {
    TKXDBTable t;
    Bind(t, school, "schueler");
    t.Open();
    // Filled while the pupils are read and used afterwards as the list of known IDs for absences
    // and notes, so the pupils loop has to come first.
    std::map<int, int> gradeOf;
    int careers = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        const int id = t.FieldByName("ID").AsInteger();
        const int grade = t.FieldByName("Stufe").AsInteger();
        gradeOf[id] = grade;
        kxdb::TKXDBBlobStream s(t.FieldByName("Laufbahn"), kxdb::TBlobStreamMode::bmRead);
        const std::string bytes = s.ReadRest();
        const bool left = !t.FieldByName("Abgangdatum").IsNull();
        if (bytes.empty()) {
            // Only a first-year pupil has no finished year.
            EXPECT_EQ(grade, 1) << id;
            continue;
        }
        QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // The buffer reads from the byte array through a pointer, so the array must live as long
        // as the buffer. That array hides the fixture's folder member of the same name inside this
        // loop.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        kx::TSchullaufbahn career;
        ASSERT_TRUE(career.LoadFromStream(buffer)) << id;
        ++careers;
        // One entry per finished year, the last one the year before.
        const int years = left ? 4 : grade - 1;
        // A pupil now in grade 3 has two entries, a former pupil four. This must hold before the
        // last entry is taken, since the index below is the count less one.
        ASSERT_EQ(career.Count(), years) << id;
        const kx::TSchullaufbahndaten& last = career.Item(career.Count() - 1);
        EXPECT_EQ(last.Schuljahr, 2025);
        EXPECT_EQ(last.Stufe, left ? 4 : grade - 1);
        // The class letter stays and only the grade moves: a pupil now in 3b was in 2b the year
        // before. A former pupil's last class is the one still in the record, such as 4a.
        EXPECT_EQ(last.Klasse, QString::number(last.Stufe) + QString::fromStdString(t.FieldByName("Klasse").AsString()).mid(1));
        EXPECT_FALSE(last.Schule.isEmpty());
    }
    t.Close();
    EXPECT_GT(careers, 40);

    // Absences: of existing pupils, on school days, not before the school
    // year before the sample year, at least one count each.
    TKXDBTable a;
    Bind(a, school, "fehlzeiten");
    a.Open();
    EXPECT_GT(a.RecordCount(), 20);
    for (a.First(); !a.Eof(); a.Next()) {
        EXPECT_EQ(gradeOf.count(a.FieldByName("SchuelerID").AsInteger()), 1u);
        const double d = a.FieldByName("Datum").AsDateTime();
        EXPECT_GE(d, Day(2025, 8, 1));
        // Nothing after the sample's today, 1 October of the sample year.
        EXPECT_LT(d, Day(2026, 10, 1));
        // Qt counts Monday as 1 and Sunday as 7, so up to 5 means Monday to Friday. Public
        // holidays are not looked at.
        const int weekday = QDate(1899, 12, 30).addDays(static_cast<qint64>(d)).dayOfWeek();
        EXPECT_LE(weekday, 5);
        double sum = 0;
        for (const char* f : {"FTG_E", "FTG_UE", "FST_E", "FST_UE"}) sum += a.FieldByName(f).AsFloat();
        EXPECT_GT(sum, 0);
    }
    a.Close();

    TKXDBTable d;
    Bind(d, school, "dokumente");
    d.Open();
    EXPECT_GT(d.RecordCount(), 2);
    std::set<std::string> guids;
    for (d.First(); !d.Eof(); d.Next()) {
        EXPECT_EQ(gradeOf.count(d.FieldByName("SID").AsInteger()), 1u);
        EXPECT_EQ(d.FieldByName("Typ").AsString(), "NOTIZ");
        EXPECT_LT(d.FieldByName("DatumE").AsDateTime(), Day(2026, 10, 1));
        // 38 characters is the length of a GUID written with braces: 32 hex digits, four hyphens
        // and the two braces.
        EXPECT_EQ(d.FieldByName("GUID").AsString().size(), 38u);
        guids.insert(d.FieldByName("GUID").AsString());
        kxdb::TKXDBBlobStream s(d.FieldByName("Daten"), kxdb::TBlobStreamMode::bmRead);
        EXPECT_FALSE(s.ReadRest().empty());
    }
    // The set drops duplicates, so equal numbers prove that no two notes share a GUID.
    EXPECT_EQ(static_cast<int>(guids.size()), d.RecordCount());
    d.Close();
}

TEST_F(SampleSchoolContentTest, SettingsNameTheSchoolAndItsTermDates) {
    kx::TQVOptions o;
    ASSERT_TRUE(o.OpenSettingsTable(QString::fromStdString(school), 1, 36));
    EXPECT_EQ(o.GetString("SCHULE", "Schulname1", {}), QStringLiteral("Grundschule Musterstadt"));
    EXPECT_EQ(o.GetString("SCHULE", QStringLiteral("Schulträger"), {}), QStringLiteral("Gemeinde Musterstadt"));
    EXPECT_EQ(o.GetString("SCHULE", "Schuljahr", {}), QStringLiteral("2026/2027"));
    // The state as the school master data dialog stores it: its code.
    EXPECT_EQ(o.GetString("SCHULE", "Bundesland", {}), QStringLiteral("NI"));
    // A primary school: grades 1 to 4 (integer entries).
    {
        // Unlike the tables set up through Bind, this one names no session and so does not use the
        // fixture's session or its password.
        kxdb::TKXDBTable t;
        t.SetDatabaseName(school);
        t.SetTableName("einstellungen");
        t.Open();
        std::map<std::string, int> grades;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("Kategorie").AsString() == "SCHULE" && t.FieldByName("Typ").AsInteger() == 1)
                grades[t.FieldByName("Name").AsString()] = t.FieldByName("VI").AsInteger();
        t.Close();
        // The whole map is compared, so a further entry of this type in the category fails the
        // test just as a missing or wrong grade does.
        EXPECT_EQ(grades, (std::map<std::string, int>{{"StufeBis", 4}, {"StufeVon", 1}}));
    }
    // Term dates of both halves of the sample year: the first day a
    // Thursday in August, the end of the first half in January.
    EXPECT_EQ(o.GetDateTime("TERMINE-2026-1", "ErsterSchultagHJ", 0), Day(2026, 8, 6));
    // 29 January 2027 is a Friday and 1 February a Monday, so only a weekend lies between the two
    // halves.
    EXPECT_EQ(o.GetDateTime("TERMINE-2026-1", "LetzterSchultagHJ", 0), Day(2027, 1, 29));
    EXPECT_EQ(o.GetDateTime("TERMINE-2026-2", "ErsterSchultagHJ", 0), Day(2027, 2, 1));
    EXPECT_EQ(o.GetDateTime("TERMINE-2026-2", "LetzterSchultagSJ", 0),
              o.GetDateTime("TERMINE-2026-2", "LetzterSchultagHJ", 0));
    o.Close();
}

// ---- the writer ---------------------------------------------------------------------

// Runs the writer into parent with the seed; its exit code.
int RunWriter(const std::string& parent, const std::string& seed) {
    // The result is -1 if the writer cannot start, runs longer than two minutes or crashes, which
    // keeps these cases apart from its own exit codes 0 and 1. Its error output is passed through
    // to the test's own.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KX_SAMPLE_WRITER_EXE),
            {QStringLiteral("--seed"), QString::fromStdString(seed), QStringLiteral("--folder"), QString::fromStdString(parent)});
    if (!p.waitForFinished(120000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST_F(SampleSchoolTest, WriterGivesTheSameRowsForTheSameSeed) {
    // Each run needs a folder of its own, because the writer refuses a place that already holds a
    // school. Rows are compared instead of file bytes, so the files themselves may differ.
    kxtest::TempDir one, two, other;
    ASSERT_EQ(RunWriter(one.path(), "99"), 0);
    ASSERT_EQ(RunWriter(two.path(), "99"), 0);
    ASSERT_EQ(RunWriter(other.path(), "100"), 0);
    bool anyDifference = false;
    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten", "einstellungen"}) {
        SCOPED_TRACE(table);
        const auto rows = Rows(one.file("Musterschule"), table);
        EXPECT_EQ(Rows(two.file("Musterschule"), table), rows);
        // One differing table is enough, since a table may well come out the same for both seeds.
        anyDifference = anyDifference || Rows(other.file("Musterschule"), table) != rows;
    }
    EXPECT_TRUE(anyDifference) << "the seed must change the school";
    // A second run into the same place refuses and keeps the first school.
    const auto before = Rows(one.file("Musterschule"), "schueler");
    // A different seed is used on purpose: with 99 again, an overwritten school would have the
    // same rows and the comparison below would not notice.
    EXPECT_EQ(RunWriter(one.path(), "5"), 1);
    EXPECT_EQ(Rows(one.file("Musterschule"), "schueler"), before);
}

}  // namespace sample_school_test
}  // namespace
