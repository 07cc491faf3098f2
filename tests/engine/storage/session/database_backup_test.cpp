// Backup and restore of a database: the backup file's layout, round trips of
// tables with BLOBs and indexes (plain and compressed, all tables or some),
// the header read back, the log lines and progress texts, refusals of
// tampered or malformed backup files (wrong signature, names that leave the
// database folder, truncated and bit-flipped files), and that a backup or
// restore that fails leaves the previous backup file and the old tables as
// they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/base/datetime_text.h"
#include "engine/base/digest.h"
#include "engine/base/format_settings.h"
#include "engine/storage/files/file_copy.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/backup_file.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;
using kxtest::Int;
using kxtest::Str;

namespace {
namespace database_backup_test {

using Buffer = std::vector<std::uint8_t>;
using Snapshot = std::map<std::string, std::string>;

// 13.12.2026 14:30:00, the moment every backup of these tests is made.
double BackupMoment() {
    // Encoded in two parts and added, so that one double holds day and time. SetUp installs this
    // as the engine's clock, which makes stored moments and log lines predictable.
    double date = 0;
    double time = 0;
    TryEncodeDate(2026, 12, 13, date);
    TryEncodeTime(14, 30, 0, 0, time);
    return date + time;
}
// The same moment as the German format settings print it; it has to change together with
// BackupMoment.
constexpr const char* kMomentText = "13.12.2026 14:30:00";

// Repeats a run of 23 characters. 23 shares no factor with block or chunk sizes that are powers of
// two, so swapped or repeated pieces show up in a comparison. Starting at 'k' or 'q' the run also
// leaves the ASCII range, which brings in bytes above 127.
std::string Pattern(std::size_t n, char first) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return s;
}

// ---- an independent writer of the backup layout (plain bodies) ----

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutI64(std::string& out, std::int64_t v) {
    // The shift works on the unsigned value, so a negative number gives its plain two's complement
    // bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
}
void PutShort(std::string& out, const std::string& s) {
    // The length is a single byte, so the text must not be longer than 255 bytes.
    out.push_back(static_cast<char>(s.size()));
    out += s;
}

struct StoredFile {
    std::string Name;
    std::string Bytes;
};
// One table section as BuildBackup writes it. Nothing ties the names to the contents, so a test
// can store a table under a misleading name.
struct StoredTable {
    StoredFile Data;
    // With 0 no BLOB section is written and Blob is ignored; any other value makes BuildBackup
    // write one, even if Blob is empty.
    std::uint32_t BlobFields = 0;
    StoredFile Index;
    StoredFile Blob;
};

// Without withDigest the layout of older engines (version 44800, no
// trailer); with it the current one (the digest version and the trailer).
std::string BuildBackup(const TKXDBDigest& signature, double created, const std::string& description,
                        const std::vector<std::string>& names, const std::vector<StoredTable>& tables,
                        bool withDigest = false) {
    std::string out(reinterpret_cast<const char*>(signature.data()), signature.size());
    // 44800 is 0xAF00 and fits into the low 16 bits, so the digest version is 0x4B44AF00: the
    // upper half marks the format and the lower half still gives the version.
    PutI64(out, withDigest ? 0x4B440000 + 44800 : 44800);
    std::uint8_t dt[8];
    PutLEDouble(dt, created);
    out.append(reinterpret_cast<const char*>(dt), 8);
    PutShort(out, description);
    // The name list and the sections are separate parameters and are not checked against each
    // other, which allows headers that disagree with what follows.
    PutU32(out, static_cast<std::uint32_t>(names.size()));
    for (const std::string& n : names) PutShort(out, n);
    for (const StoredTable& t : tables) {
        PutShort(out, t.Data.Name);
        PutU32(out, t.BlobFields);
        PutI64(out, static_cast<std::int64_t>(t.Data.Bytes.size()));
        out += t.Data.Bytes;
        PutShort(out, t.Index.Name);
        PutI64(out, static_cast<std::int64_t>(t.Index.Bytes.size()));
        out += t.Index.Bytes;
        if (t.BlobFields > 0) {
            PutShort(out, t.Blob.Name);
            PutI64(out, static_cast<std::int64_t>(t.Blob.Bytes.size()));
            out += t.Blob.Bytes;
        }
    }
    if (withDigest) {
        // The digest covers everything written so far, signature and version included, and must
        // therefore be computed before the trailer is appended.
        const TKXDBDigest digest = ComputeMD5Digest(out.data(), out.size());
        // The explicit length of 8 keeps the closing zero byte, which a plain C string would lose.
        // With the 16 digest bytes the trailer is 24 bytes long.
        out += std::string("KXDBMD5\0", 8);
        out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    return out;
}

std::string Lower(std::string s) {
    // tolower is defined for unsigned char values only, so a negative char has to be converted
    // first.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // The order in which a directory is listed is unspecified; sorting makes two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

class DatabaseBackupTest : public kxtest::CursorFixture {
protected:
    // The base class comes first because db, used below, is set up there.
    void SetUp() override {
        CursorFixture::SetUp();
        SetEngineClock([] { return BackupMoment(); });
        SetCurrentFormatSettings(GermanFormatSettings());
        db->OnLog = [this](const std::string& line) { log.push_back(line); };
        backupFile = backups.file("schule.kxb");
    }
    void TearDown() override {
        // Takes the fixed clock out again, so that it does not outlive the test that needed it.
        SetEngineClock({});
        CursorFixture::TearDown();
    }

    // "Schueler": Nr (unique primary), Name (secondary "NachName"), Foto
    // (memo BLOB; small blocks so that contents span chains).
    // "Klassen": Kurz (unique primary), Lehrer. "Noten": Nr, Fach (secondary).
    void MakeTables(TKXDBDatabaseManager* database = nullptr) {
        TKXDBTableDefinition schueler = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Foto", kxftBLOB, 0, kxstMemo}}, {{"NachName", {2}}},
            {"", {1}});
        // With blocks of 64 bytes a memo of 300 bytes needs at least five of them, so even small
        // test data exercises block chains.
        schueler.BlobBlockSize = 64;
        CreateTable("Schueler", schueler, database);
        CreateTable("Klassen",
                    kxtest::MakeTableDefinition({{"Kurz", kxftString, 5}, {"Lehrer", kxftString, 20}}, {}, {"", {1}}),
                    database);
        CreateTable("Noten",
                    kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Fach", kxftString, 10}}, {{"NachFach", {2}}}),
                    database);
    }

    // Without a database the fixture's own is used. The caller has to call Destroy on the cursor;
    // a cursor left open makes a later restore of that table fail.
    TKXDBCursor* Open(const std::string& table, TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    }

    void AddPupils(const std::vector<std::tuple<std::int32_t, std::string, std::string>>& pupils,
                   TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = Open("Schueler", database);
        for (const auto& [nr, name, foto] : pupils) {
            Buffer r(c->RecordSize());
            c->InitRecord(r.data());
            SetInt(*c, r.data(), 1, nr);
            SetStr(*c, r.data(), 2, name);
            // A pupil without text gets no BLOB call at all, so the record keeps the BLOB state
            // that InitRecord gave it.
            if (!foto.empty()) {
                std::uint32_t size = 0;
                c->OpenBlob(3, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
                c->PutBlob(3, r.data(), 0, foto.data(), static_cast<std::uint32_t>(foto.size()), false);
            }
            // The BLOB is written through the record buffer before the record is appended, and its
            // handles are freed afterwards, before the buffer goes away.
            c->AppendRecord(r.data(), true, true);
            c->FreeAllBlobs(true);
        }
        c->Destroy();
    }

    void AddRows(const std::string& table, const std::vector<std::pair<std::int32_t, std::string>>& rows) {
        TKXDBCursor* c = Open(table);
        for (const auto& [nr, text] : rows) {
            Buffer r(c->RecordSize());
            c->InitRecord(r.data());
            // "Klassen" has its text in the first field and gets a teacher made from the number,
            // such as "Lehrer 1". Other tables are expected to have a number and then a text, as
            // "Noten" does.
            if (table == "Klassen") {
                SetStr(*c, r.data(), 1, text);
                SetStr(*c, r.data(), 2, "Lehrer " + std::to_string(nr));
            } else {
                SetInt(*c, r.data(), 1, nr);
                SetStr(*c, r.data(), 2, text);
            }
            c->AppendRecord(r.data(), true, true);
        }
        c->Destroy();
    }

    // The pupils in the order of the name index: "Name/Nr/Foto".
    std::vector<std::string> PupilsByName(TKXDBDatabaseManager* database = nullptr) {
        std::vector<std::string> out;
        TKXDBCursor* c = Open("Schueler", database);
        // Index 1 is the secondary name index, so the result also depends on the restored index
        // file and not just on the data.
        c->SwitchIndex(1);
        c->SetToBegin();
        Buffer r(c->RecordSize());
        // The limit of 1000 ends the loop if a damaged index leads round in circles.
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK && out.size() < 1000) {
            std::uint32_t size = 0;
            c->OpenBlob(3, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
            std::string foto(size, '\0');
            std::uint32_t got = 0;
            if (size > 0) c->GetBlob(3, r.data(), 0, foto.data(), size, got, false);
            c->FreeBlob(3, r.data(), false);
            // Cut to the number of bytes really read, so a short read shows as a difference and
            // not as a tail of zero bytes.
            foto.resize(got);
            out.push_back(Str(*c, r.data(), 2) + "/" + std::to_string(Int(*c, r.data(), 1)) + "/" + foto);
        }
        c->Destroy();
        return out;
    }

    // The files of the tables as they are on disk.
    Snapshot Files(const std::vector<std::string>& tables) const {
        // Files that do not exist are left out of the map, so a file that disappears or turns up
        // makes two snapshots differ. Folders are left out as well.
        Snapshot out;
        for (const std::string& t : tables)
            for (const char* ext : {".dat", ".idx", ".blb"})
                if (std::filesystem::is_regular_file(dir.file(t + ext)))
                    out[t + ext] = kxtest::ReadFileBytes(dir.file(t + ext));
        return out;
    }

    StoredTable Stored(const std::string& table) const {
        StoredTable t;
        t.Data = {table + ".dat", kxtest::ReadFileBytes(dir.file(table + ".dat"))};
        t.Index = {table + ".idx", kxtest::ReadFileBytes(dir.file(table + ".idx"))};
        if (FileExists(table + ".blb")) {
            // 1 is the right count for "Schueler", the table of this fixture with a BLOB field;
            // the presence of the .blb file decides.
            t.BlobFields = 1;
            t.Blob = {table + ".blb", kxtest::ReadFileBytes(dir.file(table + ".blb"))};
        }
        return t;
    }

    // A database of three filled tables.
    void MakeSchool() {
        MakeTables();
        // Added neither in number nor in name order, so an index that is not used shows. The memos
        // cover a long, a short, an empty and a very long one.
        AddPupils({{3, "Zander", Pattern(300, 'a')},
                   {1, "Becker", "Sportbefreiung bis Mai"},
                   {2, "Mueller", ""},
                   {4, "Albers", Pattern(1500, 'k')}});
        AddRows("Klassen", {{1, "5a"}, {2, "6b"}, {3, "7c"}});
        AddRows("Noten", {{1, "Mathe"}, {3, "Deutsch"}, {1, "Englisch"}});
    }

    // Changes every table after a backup.
    void ChangeSchool() {
        // Adds a row to each table, so that a restore which did nothing cannot pass for a
        // successful one. All three tables must exist.
        AddPupils({{9, "Neumann", Pattern(200, 'q')}});
        AddRows("Klassen", {{4, "8d"}});
        AddRows("Noten", {{4, "Physik"}});
    }

    // Collects files with the extensions .rst, .old and .tmp in the database folder and .tmp and
    // .old in the backup folder. Tests expect an empty list after success as well as after
    // failure.
    std::vector<std::string> LeftoverWorkFiles() const {
        std::vector<std::string> left;
        for (const std::string& n : DirectoryEntries(dir.path()))
            if (n.ends_with(".rst") || n.ends_with(".old") || n.ends_with(".tmp")) left.push_back(n);
        for (const std::string& n : DirectoryEntries(backups.path()))
            if (n.ends_with(".tmp") || n.ends_with(".old")) left.push_back(n);
        return left;
    }

    const std::vector<std::string> all{"Schueler", "Klassen", "Noten"};
    // A folder of its own, so that backup files do not appear in listings of the database folder.
    kxtest::TempDir backups;
    std::string backupFile;
    // Filled by the OnLog handler from SetUp. Tests clear it before the call whose lines they
    // check.
    std::vector<std::string> log;
};

// ---------------------------------------------------------------------------
// Layout and header
// ---------------------------------------------------------------------------

TEST_F(DatabaseBackupTest, PlainBackupIsTheHeaderFollowedByTheFilesByteForByte) {
    MakeSchool();
    // "Schueler.dat" is passed with its extension on purpose: the expected header below holds the
    // bare name. The list also differs from the order in which the tables were created.
    ASSERT_TRUE(db->Backup(backupFile, "Wochensicherung", true, true, {"Klassen", "Schueler.dat"}, 0));

    const std::string expected = BuildBackup(engine.SignatureDigest(), BackupMoment(), "Wochensicherung",
                                             {"Klassen", "Schueler"}, {Stored("Klassen"), Stored("Schueler")}, true);
    EXPECT_EQ(kxtest::ReadFileBytes(backupFile), expected);

    // The size of one table without BLOB fields, as the layout gives it.
    ASSERT_TRUE(db->Backup(backupFile, "W", false, false, {"Klassen"}, 0));
    const auto dataSize = std::filesystem::file_size(dir.file("Klassen.dat"));
    const auto indexSize = std::filesystem::file_size(dir.file("Klassen.idx"));
    // The fixed parts add up to 114 bytes: 32 for signature, version and moment, 2 for the
    // description "W", 4 for the count, 8 for the table name, 24 for the data file's name, BLOB
    // count and size, 20 for the index file's name and size, and 24 for the trailer.
    EXPECT_EQ(std::filesystem::file_size(backupFile),
              16 + 8 + 8 + (1 + 1) + 4 + (1 + 7) + (1 + 11) + 4 + 8 + dataSize + (1 + 11) + 8 + indexSize + 24);
}

TEST_F(DatabaseBackupTest, CompressedBodiesStartWithTheTagAndLevel) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, {"Klassen"}, 7));
    const std::string bytes = kxtest::ReadFileBytes(backupFile);
    // signature, version, date, empty description, count, "Klassen", then
    // the data file name, BLOB count and size.
    const std::size_t body = 16 + 8 + 8 + 1 + 4 + 8 + 12 + 4 + 8;
    // The body starts at 69, the tag fills 69 to 84 and the level is at 85. The check makes sure
    // that the level exists and that data follows it.
    ASSERT_GT(bytes.size(), body + 17);
    EXPECT_EQ(bytes.substr(body, 16), std::string(reinterpret_cast<const char*>(CompressionTag().data()), 16));
    EXPECT_EQ(bytes[body + 16], 7);
}

TEST_F(DatabaseBackupTest, BackupInfoGivesDescriptionNamesAndMoment) {
    MakeSchool();
    // Names keep the case they were given in; the data extension is removed in either case, so
    // "Klassen.DAT" is listed as "Klassen".
    ASSERT_TRUE(db->Backup(backupFile, "Halbjahr 1", false, false, {"schueler", "Klassen.DAT", "Noten"}, 3));

    std::string description;
    // Filled beforehand to show that the call replaces the list and does not append to it.
    std::vector<std::string> names{"alt"};
    double created = 0;
    ASSERT_TRUE(db->GetBackupInfo(backupFile, description, names, created));
    EXPECT_EQ(description, "Halbjahr 1");
    EXPECT_EQ(names, (std::vector<std::string>{"schueler", "Klassen", "Noten"}));
    EXPECT_DOUBLE_EQ(created, BackupMoment());

    names = {"alt"};
    EXPECT_FALSE(db->GetBackupInfo(backups.file("fehlt.kxb"), description, names, created));
    // Even a failed call empties the list, so a caller does not take old names for those of the
    // missing file.
    EXPECT_TRUE(names.empty());
}

TEST_F(DatabaseBackupTest, BackupsUnderTheDefaultSignatureStayReadable) {
    MakeSchool();
    // Written by an engine with the default signature.
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, {"Klassen"}, 0));
    // From here on the engine has a signature of its own, but the file above still carries the
    // default one and must stay readable.
    engine.SetEngineSignature("Schule am See");
    std::string description;
    std::vector<std::string> names;
    double created = 0;
    EXPECT_TRUE(db->GetBackupInfo(backupFile, description, names, created));

    // Written under one custom signature, read under another: refused.
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, {"Klassen"}, 0));
    engine.SetEngineSignature("Schule am Berg");
    // The exception holds for the default signature alone: both header and restore are refused
    // when two custom signatures differ.
    EXPECT_FALSE(db->GetBackupInfo(backupFile, description, names, created));
    EXPECT_FALSE(db->Restore(backupFile, {"Klassen"}, false, false));
    engine.SetEngineSignature(KXDB_DEFAULT_ENGINE_SIGNATURE);
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

class DatabaseBackupRoundTrip : public DatabaseBackupTest, public ::testing::WithParamInterface<int> {};

TEST_P(DatabaseBackupRoundTrip, RestoreBringsBackRecordsBlobsAndIndexOrder) {
    const int level = GetParam();
    MakeSchool();
    const std::vector<std::string> pupils = PupilsByName();
    ASSERT_EQ(pupils, (std::vector<std::string>{"Albers/4/" + Pattern(1500, 'k'), "Becker/1/Sportbefreiung bis Mai",
                                                "Mueller/2/", "Zander/3/" + Pattern(300, 'a')}));

    ASSERT_TRUE(db->Backup(backupFile, "Alles", true, true, all, level));
    // Taken after the backup and before the changes, so it is the state the restore has to bring
    // back byte for byte.
    const Snapshot atBackup = Files(all);
    ChangeSchool();
    // One table is missing altogether when the restore runs, so creating files is tested along
    // with replacing them.
    db->DeleteTable("Klassen");
    ASSERT_FALSE(FileExists("Klassen.dat"));

    ASSERT_TRUE(db->Restore(backupFile, all, true, true)) << (log.empty() ? "" : log.back());
    EXPECT_EQ(Files(all), atBackup);
    EXPECT_EQ(PupilsByName(), pupils);
    // The restored tables take new records again.
    AddPupils({{5, "Carstens", "neu"}});
    // In name order Carstens follows Albers and Becker, so position 2 shows that the restored
    // index takes new keys in the right place.
    EXPECT_EQ(PupilsByName().at(2), "Carstens/5/neu");
    EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_P(DatabaseBackupRoundTrip, RestoreOfOneListedTableLeavesTheOthersAlone) {
    const int level = GetParam();
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, level));
    const Snapshot klassenAtBackup = Files({"Klassen"});
    ChangeSchool();
    const Snapshot othersChanged = Files({"Schueler", "Noten"});
    // Guards the test itself: if the change had not reached the files, the comparison after the
    // restore would prove nothing.
    ASSERT_NE(Files({"Klassen"}), klassenAtBackup);

    // Matched with the data extension and in another case.
    ASSERT_TRUE(db->Restore(backupFile, {"KLASSEN.dat"}, false, false));
    EXPECT_EQ(Files({"Klassen"}), klassenAtBackup);
    // The other tables must keep their changes from after the backup, although their sections are
    // in the same file.
    EXPECT_EQ(Files({"Schueler", "Noten"}), othersChanged);
    // The table behind the skipped sections still reads as it did.
    EXPECT_EQ(PupilsByName().back(), "Zander/3/" + Pattern(300, 'a'));
}

TEST_P(DatabaseBackupRoundTrip, MemoryDatabaseRestoresIntoMemoryFiles) {
    const int level = GetParam();
    // A single blank as the directory gives a database in memory; the last check confirms that no
    // table file appears in the test folder.
    TKXDBDatabaseManager* memory = OpenDatabase(session, "Memory", " ");
    MakeTables(memory);
    AddPupils({{1, "Becker", Pattern(700, 'c')}, {2, "Albers", ""}}, memory);
    ASSERT_TRUE(memory->Backup(backupFile, "", false, false, {"Schueler"}, level));
    const std::vector<std::string> before = PupilsByName(memory);
    // The added record must be gone after the restore, which shows that the memory files really
    // were replaced.
    AddPupils({{3, "Cramer", "x"}}, memory);
    ASSERT_EQ(PupilsByName(memory).size(), 3u);

    ASSERT_TRUE(memory->Restore(backupFile, {"Schueler"}, false, false));
    EXPECT_EQ(PupilsByName(memory), before);
    EXPECT_FALSE(FileExists("Schueler.dat"));
}

// Runs each round trip with level 0 and with level 6; the names Plain and Compressed show in the
// test output which one failed.
INSTANTIATE_TEST_SUITE_P(Levels, DatabaseBackupRoundTrip, ::testing::Values(0, 6),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

// ---------------------------------------------------------------------------
// Log and progress
// ---------------------------------------------------------------------------

TEST_F(DatabaseBackupTest, LogLinesOfBackupAndRestore) {
    MakeSchool();
    const std::string name = db->GetDatabaseName();
    // Reads the size when it is called. That is correct here because neither the backup nor the
    // restore of this unchanged state alters a file's size.
    auto size = [&](const std::string& f) { return std::to_string(std::filesystem::file_size(dir.file(f))); };
    ASSERT_TRUE(db->Backup(backupFile, "", true, true, {"Schueler", "Klassen"}, 0));
    // The whole log is compared, order included. "Klassen" has no BLOB line because it has no BLOB
    // file, and start and end show the same time because the clock stands still.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Backup of database " + name + " started at " + kMomentText,
                       "Backup file " + backupFile + " created",
                       "Starting backup of table Schueler",
                       "Backing up table Schueler (data) " + size("Schueler.dat") + " bytes",
                       "Backing up table Schueler (index) " + size("Schueler.idx") + " bytes",
                       "Backing up table Schueler (BLOBs) " + size("Schueler.blb") + " bytes",
                       "Backup of table Schueler completed",
                       "Starting backup of table Klassen",
                       "Backing up table Klassen (data) " + size("Klassen.dat") + " bytes",
                       "Backing up table Klassen (index) " + size("Klassen.idx") + " bytes",
                       "Backup of table Klassen completed",
                       "Backup of database " + name + " completed at " + kMomentText,
                   }));

    log.clear();
    ASSERT_TRUE(db->Restore(backupFile, {"Schueler"}, true, true));
    // Just the listed table appears, though the file holds two. The restore writes "(indexes)"
    // where the backup writes "(index)"; both wordings are fixed here.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Restore of database " + name + " started at " + kMomentText,
                       "Backup file " + backupFile + " read",
                       "Starting restore of table Schueler",
                       "Restoring table Schueler (data) " + size("Schueler.dat") + " bytes",
                       "Restoring table Schueler (indexes) " + size("Schueler.idx") + " bytes",
                       "Restoring table Schueler (BLOBs) " + size("Schueler.blb") + " bytes",
                       "Restore of table Schueler completed",
                       "Restore of database " + name + " completed at " + kMomentText,
                   }));
}

TEST_F(DatabaseBackupTest, ProgressNamesTheTableFileAndGrowsByTheSessionStep) {
    MakeTables();
    // A BLOB file of several 64 KiB chunks.
    AddPupils({{1, "Becker", Pattern(300000, 'a')}});
    // Four steps divide 100 percent into 25 each, the smallest distance expected between two
    // reports below.
    session->SetProgressSteps(4);  // step 25
    std::map<std::string, std::vector<std::int32_t>> seen;
    db->OnProgress = [&](const std::string& text, std::int32_t percent) { seen[text].push_back(percent); };

    for (const bool restore : {false, true}) {
        seen.clear();
        if (restore)
            ASSERT_TRUE(db->Restore(backupFile, {"Schueler"}, true, true));
        else
            ASSERT_TRUE(db->Backup(backupFile, "", true, true, {"Schueler"}, 0));
        // Three texts, one for each file of the table: a report under any other name would add a
        // fourth entry.
        ASSERT_EQ(seen.size(), 3u) << restore;
        for (const char* text : {"Schueler (data)", "Schueler (indexes)", "Schueler (BLOBs)"}) {
            const std::vector<std::int32_t>& p = seen[text];
            ASSERT_GE(p.size(), 2u) << text;
            EXPECT_EQ(p.front(), 0) << text;
            EXPECT_EQ(p.back(), 100) << text;
            // The last distance is left out, because 100 is reported at the end however close the
            // report before it was: 90 and then 100 would be fine.
            for (std::size_t i = 1; i + 1 < p.size(); ++i) EXPECT_GE(p[i] - p[i - 1], 25) << text;
        }
        // 300000 bytes are more than four chunks of 64 KiB, so there has to be at least one report
        // between 0 and 100.
        EXPECT_GT(seen["Schueler (BLOBs)"].size(), 2u) << restore;
    }
}

TEST_F(DatabaseBackupTest, ProgressTextFollowsTheExtension) {
    struct Case {
        const char* file;
        const char* text;
    };
    // Covers both kinds of path separator and extensions in mixed case. A null text means that the
    // handler must not be called, as for an unknown or missing extension.
    const Case cases[] = {
        {"Schueler.dat", "Schueler (data)"},    {"C:\\Daten\\Schueler.DAT", "Schueler (data)"},
        {"/srv/Klassen.Idx", "Klassen (indexes)"}, {"Noten.blb", "Noten (BLOBs)"},
        {"Noten.txt", nullptr},                 {"Noten", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        db->OnProgress = [&](const std::string& text, std::int32_t percent) {
            texts.push_back(text + "@" + std::to_string(percent));
        };
        db->ReportProgress(c.file, 42);
        if (c.text)
            EXPECT_EQ(texts, std::vector<std::string>{std::string(c.text) + "@42"}) << c.file;
        else
            EXPECT_TRUE(texts.empty()) << c.file;
    }
}

// ---------------------------------------------------------------------------
// Failures keep what was there
// ---------------------------------------------------------------------------

TEST_F(DatabaseBackupTest, FailedBackupKeepsThePreviousBackupFile) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "gut", false, false, {"Klassen"}, 0));
    const std::string previous = kxtest::ReadFileBytes(backupFile);

    // The second table does not exist: the backup fails half-way.
    log.clear();
    // "Schueler" comes first and exists, so the failure comes after a good table and not at the
    // first name.
    EXPECT_FALSE(db->Backup(backupFile, "neu", true, true, {"Schueler", "Fehlt"}, 6));
    // Byte for byte the earlier backup: the failed attempt has not been written over it.
    EXPECT_EQ(kxtest::ReadFileBytes(backupFile), previous);
    EXPECT_TRUE(LeftoverWorkFiles().empty());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("Error during backup of database " + db->GetDatabaseName() + " - "))
        << log.back();
    // The message has to name the table that caused the failure.
    EXPECT_NE(log.back().find("Fehlt"), std::string::npos) << log.back();

    // Without an earlier file, nothing is left behind.
    const std::string other = backups.file("zweite.kxb");
    EXPECT_FALSE(db->Backup(other, "", false, false, {"Fehlt"}, 0));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_TRUE(LeftoverWorkFiles().empty());
}

TEST_F(DatabaseBackupTest, TableNamesWithAPathAreRefusedByBackup) {
    MakeSchool();
    // One example each for a parent folder with either separator, a drive prefix and a subfolder.
    // No backup was made before, so the file must not exist after any of them.
    for (const std::string bad : {"..\\Schueler", "../Schueler", "C:Schueler", "sub\\Klassen.dat"}) {
        EXPECT_FALSE(db->Backup(backupFile, "", false, false, {bad}, 0)) << bad;
        EXPECT_FALSE(std::filesystem::exists(backupFile)) << bad;
    }
}

TEST_F(DatabaseBackupTest, LocksAreGivenBackOnSuccessAndFailure) {
    MakeSchool();
    engine.SetTableTransLockTimeout(1);
    TKXDBDatabaseManager* other = OpenSecondSession();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, {"Klassen"}, 0));
    // The second session's transaction serves as a probe: it could not start if the backup had
    // kept its lock.
    other->StartTransaction();
    other->Rollback();
    EXPECT_FALSE(db->Backup(backupFile, "", false, false, {"Fehlt"}, 0));
    ASSERT_TRUE(db->Restore(backupFile, {"Klassen"}, false, false));
    // Tests the lock after the restore and this time stays open on purpose, to block the two calls
    // that follow.
    other->StartTransaction();

    // While the other session's transaction holds its bytes, neither runs.
    log.clear();
    EXPECT_FALSE(db->Backup(backups.file("x.kxb"), "", true, false, {"Klassen"}, 0));
    EXPECT_FALSE(db->Restore(backupFile, {"Klassen"}, true, false));
    // Two lines for each call, the start and the error, so log[1] is the backup's error.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[1].find("Transaction cannot lock"), std::string::npos) << log[1];
    other->Rollback();
    // The same restore works once the other transaction has ended, so the refusal came from the
    // lock and not from the file.
    EXPECT_TRUE(db->Restore(backupFile, {"Klassen"}, false, false));
}

TEST_F(DatabaseBackupTest, TamperedSignatureIsRefusedAndNothingChanges) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, 0));
    ChangeSchool();
    const Snapshot changed = Files(all);
    std::string bytes = kxtest::ReadFileBytes(backupFile);
    // Byte 3 lies within the 16 signature bytes at the start of the file.
    bytes[3] = static_cast<char>(bytes[3] ^ 0x20);
    kxtest::WriteFileBytes(backupFile, bytes);

    std::string description;
    std::vector<std::string> names;
    double created = 0;
    EXPECT_FALSE(db->GetBackupInfo(backupFile, description, names, created));
    log.clear();
    EXPECT_FALSE(db->Restore(backupFile, all, true, true));
    // Compared with the changed state, not with the one at the backup: the refused file must not
    // have replaced a single table.
    EXPECT_EQ(Files(all), changed);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("Error during restore of database " + db->GetDatabaseName() + " - "))
        << log.back();
    EXPECT_TRUE(log.back().ends_with("The table or backup file '" + backupFile + "' is not valid")) << log.back();
}

// A restore that breaks off in the second table, or that finds a table in
// use, leaves every table with its old files.
class DatabaseBackupBrokenRestore : public DatabaseBackupTest {
protected:
    // Compares the files and then reads the pupils again through the engine, which shows that the
    // tables still open and that their name index still works. The caller must leave "Schueler"
    // readable.
    void ExpectOldTablesKept(const std::string& backup, const char* what) {
        const Snapshot before = Files(all);
        const std::vector<std::string> pupils = PupilsByName();
        EXPECT_FALSE(db->Restore(backup, all, false, false)) << what;
        EXPECT_EQ(Files(all), before) << what;
        EXPECT_EQ(PupilsByName(), pupils) << what;
        EXPECT_TRUE(LeftoverWorkFiles().empty()) << what;
    }
};

TEST_F(DatabaseBackupBrokenRestore, DamageInTheSecondTableKeepsEveryOldTable) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, 0));
    const std::string plain = kxtest::ReadFileBytes(backupFile);
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, 6));
    const std::string compressed = kxtest::ReadFileBytes(backupFile);
    // Both tables are read before ChangeSchool, because the offsets below are computed from the
    // sizes at the time of the backup.
    const StoredTable schueler = Stored("Schueler");
    const StoredTable klassen = Stored("Klassen");
    ChangeSchool();

    // Where the second table's data body starts in the plain backup.
    const std::size_t header = 16 + 8 + 8 + 1 + 4 + (1 + 8) + (1 + 7) + (1 + 5);
    // The length of the whole "Schueler" section: three file names of 12 characters with their
    // length bytes, the BLOB count, three sizes and the three bodies.
    const std::size_t first = (1 + 12) + 4 + 8 + schueler.Data.Bytes.size() + (1 + 12) + 8 +
                              schueler.Index.Bytes.size() + (1 + 12) + 8 + schueler.Blob.Bytes.size();
    const std::size_t secondBody = header + first + (1 + 11) + 4 + 8;
    // Proves the computed offset before it is used, so a change of the layout fails here and not
    // as a damage case that misses its target.
    ASSERT_EQ(plain.substr(secondBody, 64), klassen.Data.Bytes.substr(0, 64));

    // The fourth compressed body is the second table's data file.
    const std::string tag(reinterpret_cast<const char*>(CompressionTag().data()), 16);
    std::size_t fourth = 0;
    // Each search starts one byte after the last hit. The first three bodies are the data, index
    // and BLOB files of "Schueler".
    for (int i = 0; i < 4; ++i) fourth = compressed.find(tag, i == 0 ? 0 : fourth + 1);
    ASSERT_NE(fourth, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the data", plain.substr(0, secondBody + 100)});
    std::string oversized = plain;
    // The size fills the 8 bytes before the body, low byte first, so this is its second highest
    // byte. The value becomes about 3.6e16 and stays positive.
    oversized[secondBody - 2] = 0x7f;  // the data size: far beyond the file
    cases.push_back({"size beyond the file", oversized});
    std::string flipped = compressed;
    // Tag, level and chunk length take 21 bytes, so offset 30 lies inside the compressed data of
    // the first chunk.
    flipped[fourth + 30] = static_cast<char>(flipped[fourth + 30] ^ 0x55);
    cases.push_back({"damaged compressed chunk", flipped});
    std::string chunkLength = compressed;
    // The highest of the four length bytes, which makes the length at least 1 GiB.
    chunkLength[fourth + 17 + 3] = 0x40;  // a chunk length above any real one
    cases.push_back({"chunk length too large", chunkLength});
    cases.push_back({"compressed copy cut short", compressed.substr(0, fourth + 40)});

    for (const Case& c : cases) {
        kxtest::WriteFileBytes(backupFile, c.bytes);
        ExpectOldTablesKept(backupFile, c.what);
    }
}

TEST_F(DatabaseBackupBrokenRestore, TableInUseAnywhereKeepsEveryOldTable) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, 0));
    ChangeSchool();

    // Open here: the second listed table has a cursor.
    TKXDBCursor* here = Open("Klassen");
    ExpectOldTablesKept(backupFile, "open in this database");
    // Closed before the next case, so that each refusal has a single cause.
    here->Destroy();

    // Open in another session of the process.
    TKXDBCursor* there = Open("Noten", OpenSecondSession());
    ExpectOldTablesKept(backupFile, "open in another session");
    there->Destroy();

    EXPECT_TRUE(db->Restore(backupFile, all, false, false));
    // Four pupils again: the fifth, added by ChangeSchool, is gone, so this restore really took
    // place.
    EXPECT_EQ(PupilsByName().size(), 4u);
}

TEST_F(DatabaseBackupBrokenRestore, SwapThatFailsHalfWayPutsTheOldFilesBack) {
    MakeSchool();
    ASSERT_TRUE(db->Backup(backupFile, "", false, false, all, 0));
    ChangeSchool();
    // The last table is gone, and a folder blocks the name of its index
    // file: the first two tables and the last data file have been swapped
    // in when moving that file fails.
    db->DeleteTable("Noten");
    // The folder does not show in the snapshots, since Files takes regular files only.
    std::filesystem::create_directory(dir.file("Noten.idx"));
    ExpectOldTablesKept(backupFile, "blocked index name");
    // The data file that was already in place has to be removed again, because there was no such
    // table before the restore.
    EXPECT_FALSE(FileExists("Noten.dat"));
}

// ---------------------------------------------------------------------------
// Malformed backup files
// ---------------------------------------------------------------------------

TEST_F(DatabaseBackupTest, StoredNamesOutsideTheTableAreRefused) {
    // The database lies one level down, so that a name leading out of it
    // would land in the test's own folder.
    const std::string inner = dir.file("tief");
    std::filesystem::create_directory(inner);
    TKXDBDatabaseManager* tief = OpenDatabase(session, "Tief", inner);
    CreateTable("Klassen",
                kxtest::MakeTableDefinition({{"Kurz", kxftString, 5}, {"Lehrer", kxftString, 20}}, {}, {"", {1}}),
                tief);
    CreateTable("Schueler", kxtest::MakeTableDefinition({{"Nr", kxftInteger}}), tief);
    auto read = [&](const std::string& name) { return kxtest::ReadFileBytes(inner + "/" + name); };
    StoredTable klassen;
    klassen.Data = {"Klassen.dat", read("Klassen.dat")};
    klassen.Index = {"Klassen.idx", read("Klassen.idx")};
    const std::vector<std::string> innerBefore = DirectoryEntries(inner);
    const std::vector<std::string> outerBefore = DirectoryEntries(dir.path());
    std::map<std::string, std::string> contentBefore;
    for (const std::string& name : innerBefore) contentBefore[name] = read(name);
    // Points into the backup folder, so a stored absolute name would leave a file there that the
    // loop can look for.
    const std::string absolute = backups.path() + "/Klassen";

    // The data and index names stored in the section, and the table list passed to Restore. The
    // list repeats the odd name, so that it cannot be passed over merely because nobody asked for
    // it.
    struct Case {
        std::string data;
        std::string index;
        std::vector<std::string> list;
    };
    // The first four leave the folder by slash, backslash, drive prefix and absolute path. Then
    // come names that are not table files, and finally an index name that belongs to another
    // table, leaves the folder or equals the data file's name.
    const Case cases[] = {
        {"../Klassen.dat", "../Klassen.idx", {"../Klassen", "Klassen"}},
        {"..\\Klassen.dat", "..\\Klassen.idx", {"..\\Klassen", "Klassen"}},
        {"C:Klassen.dat", "C:Klassen.idx", {"C:Klassen", "Klassen"}},
        {absolute + ".dat", absolute + ".idx", {absolute, "Klassen"}},
        {"..", "Klassen.idx", {"..", "."}},
        {"", "Klassen.idx", {""}},
        {"kxdb.lck", "Klassen.idx", {"kxdb.lck"}},
        {"Klassen.dat", "Schueler.idx", {"Klassen"}},
        {"Klassen.dat", "../Klassen.idx", {"Klassen"}},
        {"Klassen.dat", "Klassen.dat", {"Klassen"}},
    };
    for (const Case& c : cases) {
        StoredTable t = klassen;
        t.Data.Name = c.data;
        t.Index.Name = c.index;
        // Written in the older layout without a digest, so the refusal has to come from the names
        // and not from a digest that does not match.
        kxtest::WriteFileBytes(backupFile, BuildBackup(engine.SignatureDigest(), 0, "", {"Klassen"}, {t}));
        EXPECT_FALSE(tief->Restore(backupFile, c.list, false, false)) << c.data << " " << c.index;
        // Stops the test as soon as a file has appeared or gone, since reading the listed files
        // would make no sense after that.
        ASSERT_EQ(DirectoryEntries(inner), innerBefore) << c.data;
        for (const std::string& name : innerBefore) EXPECT_EQ(read(name), contentBefore[name]) << c.data << name;
        EXPECT_EQ(DirectoryEntries(dir.path()), outerBefore) << c.data;
        EXPECT_FALSE(std::filesystem::exists(absolute + ".dat")) << c.data;
    }

    // The same table under its own names restores.
    kxtest::WriteFileBytes(backupFile, BuildBackup(engine.SignatureDigest(), 0, "", {"Klassen"}, {klassen}));
    // The counterpart to the cases above: the same bytes under the right names are accepted, so
    // the names alone made the difference.
    EXPECT_TRUE(tief->Restore(backupFile, {"Klassen"}, false, false));
}

TEST_F(DatabaseBackupTest, ImpossibleCountsAndSizesAreRefused) {
    MakeSchool();
    const StoredTable klassen = Stored("Klassen");
    const TKXDBDigest& sig = engine.SignatureDigest();
    const std::string good = BuildBackup(sig, 0, "", {"Klassen"}, {klassen});
    const std::size_t countAt = 16 + 8 + 8 + 1;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::string count = good;
    // The highest byte of the count: 1 becomes 0xFF000001, or 4278190081.
    count[countAt + 3] = static_cast<char>(0xff);
    cases.push_back({"table count of billions", count});
    count = good;
    // With a count of 2 the section's data file name stands where the second table name is
    // expected, and what follows is shifted.
    count[countAt] = 2;
    cases.push_back({"one section fewer than names", count});
    StoredTable blobs = klassen;
    // Not zero, so BuildBackup also writes a BLOB section, with an empty name and a size of 0.
    blobs.BlobFields = 0xfffffff0u;
    cases.push_back({"BLOB field count", BuildBackup(sig, 0, "", {"Klassen"}, {blobs})});
    std::string negative = good;
    const std::size_t sizeAt = countAt + 4 + 8 + 12 + 4;
    // The top byte of the 8-byte data size, at offset 61 + 7; 0x80 sets the sign bit.
    negative[sizeAt + 7] = static_cast<char>(0x80);
    cases.push_back({"negative size", negative});
    cases.push_back({"only a signature", good.substr(0, 16)});
    cases.push_back({"empty file", std::string()});

    for (const Case& c : cases) {
        kxtest::WriteFileBytes(backupFile, c.bytes);
        std::string description;
        std::vector<std::string> names;
        double created = 0;
        // The result is not checked, because some of the damage lies behind the header, where this
        // call may well succeed. It only has to return.
        db->GetBackupInfo(backupFile, description, names, created);
        EXPECT_FALSE(db->Restore(backupFile, {"Klassen"}, false, false)) << c.what;
        EXPECT_TRUE(LeftoverWorkFiles().empty()) << c.what;
    }
}

// Every prefix length and many single-bit changes of a small backup: the
// readers neither crash nor change a table when they give up.
TEST_F(DatabaseBackupTest, TruncatedAndBitFlippedBackupsNeverHarmTheTables) {
    MakeTables();
    AddPupils({{1, "Becker", Pattern(200, 'b')}, {2, "Albers", "Kurz"}});
    AddRows("Klassen", {{1, "5a"}});
    const std::vector<std::string> two{"Schueler", "Klassen"};
    // A fixed seed gives the same sequence on each run, so a failing position can be reproduced.
    std::mt19937 rng(4711);

    for (const int level : {0, 6}) {
        ASSERT_TRUE(db->Backup(backupFile, "Fuzz", false, false, two, level));
        const std::string good = kxtest::ReadFileBytes(backupFile);
        const Snapshot original = Files(two);
        auto check = [&](const std::string& bytes, const std::string& what) {
            kxtest::WriteFileBytes(backupFile, bytes);
            std::string description;
            std::vector<std::string> names;
            double created = 0;
            db->GetBackupInfo(backupFile, description, names, created);
            // Success is allowed here, so the test does not fail; but the tables may now differ
            // and have to be reset before the next attempt.
            if (db->Restore(backupFile, two, false, false)) {
                // A change the format cannot notice (inside a plain body, or
                // the case of a stored name): put the tables back for the
                // next try.
                for (const std::string& entry : DirectoryEntries(dir.path()))
                    for (const auto& [file, content] : original)
                        if (Lower(entry) == Lower(file)) std::filesystem::remove(dir.file(entry));
                // Runs after the removal above, which ignores case: a flipped bit can turn a
                // stored name into another spelling, and that file would otherwise remain beside
                // the right one.
                for (const auto& [file, content] : original) kxtest::WriteFileBytes(dir.file(file), content);
            } else {
                ASSERT_EQ(Files(two), original) << what;
            }
            ASSERT_TRUE(LeftoverWorkFiles().empty()) << what;
        };
        // Takes about 80 cut lengths whatever the size: 8000 bytes give steps of 100. The minimum
        // of 1 keeps the loop moving for very small files.
        const std::size_t step = std::max<std::size_t>(1, good.size() / 80);
        for (std::size_t n = 0; n < good.size(); n += step) check(good.substr(0, n), "cut at " + std::to_string(n));
        for (int i = 0; i < 100; ++i) {
            std::string bytes = good;
            const std::size_t at = rng() % bytes.size();
            // Changes exactly one bit of one byte.
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            check(bytes, "bit flip at " + std::to_string(at));
        }
    }
}

// Every backup carries a digest of its content, checked before anything is
// restored: no flipped byte and no cut, wherever it falls, restores. A backup
// of the older format (no digest) still restores, with a warning.
TEST_F(DatabaseBackupTest, DamagedBackupsAreRefusedByTheirDigestAndOldOnesRestoreWithAWarning) {
    MakeTables();
    AddPupils({{1, "Becker", Pattern(200, 'b')}, {2, "Albers", "Kurz"}});
    AddRows("Klassen", {{1, "5a"}});
    const std::vector<std::string> two{"Schueler", "Klassen"};
    for (const int level : {0, 6}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(db->Backup(backupFile, "Digest", false, false, two, level));
        const std::string good = kxtest::ReadFileBytes(backupFile);
        // The fixed offsets below, up to 34 from the start and 40 from the end, need a file of a
        // certain length.
        ASSERT_GT(good.size(), 200u);
        // Makes the tables differ from the backup, so that a restore which went through by mistake
        // would show in the files.
        AddRows("Klassen", {{2, "6b"}});
        const Snapshot changed = Files(two);
        const std::size_t n = good.size();
        struct Damage {
            const char* what;
            std::string bytes;
        };
        auto flip = [&](std::size_t at) {
            std::string b = good;
            b[at] = static_cast<char>(b[at] ^ 0x10);
            return b;
        };
        // Bytes 16 to 23 are the version and 24 to 31 the moment; 32 is the description's length,
        // so 34 lies in its text. At the end, n - 24 to n - 17 is the mark and the last 16 bytes
        // are the digest, which makes n - 25 the last body byte. Cutting off the whole trailer
        // must be refused too, because the version still announces a digest.
        const std::vector<Damage> damages = {
            {"flip in the signature", flip(3)},
            {"flip in the version, low byte", flip(16)},
            {"flip in the version, byte 2", flip(18)},
            {"flip in the version, high byte", flip(23)},
            {"flip in the moment", flip(27)},
            {"flip in the description", flip(34)},
            {"flip in the middle", flip(n / 2)},
            {"flip in the last body byte", flip(n - 25)},
            {"flip in the trailer mark", flip(n - 20)},
            {"flip in the digest", flip(n - 1)},
            {"cut by one byte", good.substr(0, n - 1)},
            {"cut before the trailer", good.substr(0, n - 24)},
            {"cut in the last body", good.substr(0, n - 40)},
            {"cut in half", good.substr(0, n / 2)},
            {"trailer doubled", good + good.substr(n - 24)},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            kxtest::WriteFileBytes(backupFile, d.bytes);
            log.clear();
            EXPECT_FALSE(db->Restore(backupFile, two, true, false));
            EXPECT_EQ(Files(two), changed);
            EXPECT_TRUE(LeftoverWorkFiles().empty());
            // Must hold before log.back() is used, which is undefined for an empty vector.
            ASSERT_FALSE(log.empty());
            EXPECT_NE(log.back().find("Error during restore"), std::string::npos) << log.back();
        }

        // The same backup in the older format: version 44800, no trailer.
        std::string old = good.substr(0, n - 24);
        // Writes the plain version 44800 over the 8 bytes from 16 on, low byte first. Without this
        // the missing trailer would be refused, as in the case "cut before the trailer".
        for (int i = 0; i < 8; ++i) old[16 + i] = static_cast<char>(static_cast<std::uint64_t>(44800) >> (8 * i));
        kxtest::WriteFileBytes(backupFile, old);
        log.clear();
        ASSERT_TRUE(db->Restore(backupFile, two, true, false));
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Backup file " + backupFile +
                                " carries no digest of its content (older format) and is restored unchecked"),
                  log.end());
        // The row "6b" came after the backup, so the files must differ once the older format has
        // been restored.
        EXPECT_NE(Files(two), changed);
        // The good one restores without the warning.
        AddRows("Klassen", {{3, "7c"}});
        kxtest::WriteFileBytes(backupFile, good);
        log.clear();
        // Also takes the tables back to their first state, so that the next level can add "6b"
        // again under the unique key.
        ASSERT_TRUE(db->Restore(backupFile, two, true, false));
        for (const std::string& line : log) EXPECT_EQ(line.find("digest"), std::string::npos) << line;
    }
}

}  // namespace database_backup_test
}  // namespace
