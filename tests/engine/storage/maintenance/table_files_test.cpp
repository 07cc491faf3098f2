// The file work on a closed table without a cursor: renames that refuse or
// undo themselves, clean-up of half-built tables, the index file's backup
// copy and the data header of a closed table.
#include "engine/storage/maintenance/table_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/record_format.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace table_files_test {

// Each test starts with a closed table that has a data file and an index file in the fixture's
// folder. The tests compare whole folder listings and whole file contents, so a leftover, lost or
// rewritten file shows up without being looked for by name.
class TableFilesTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        kxtest::CursorFixture::SetUp();
        // With no BLOB field the table has no .blb file, which is why the folder listings below
        // expect exactly Kurs.dat and Kurs.idx.
        CreateTestTable("Kurs", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}});
    }

    // Gives the bare file names of a folder as a sorted set, so the order in which the directory
    // is read does not matter. The lock file is left out because it belongs to no table and would
    // upset the exact comparisons.
    std::set<std::string> FolderFiles(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename() != "kxdb.lck") names.insert(e.path().filename().string());
        return names;
    }
    std::set<std::string> FolderFiles() const { return FolderFiles(dir.path()); }

    std::string Bytes(const std::string& name) const { return kxtest::ReadFileBytes(dir.file(name)); }
    void Write(const std::string& name, const std::string& bytes) { kxtest::WriteFileBytes(dir.file(name), bytes); }

    // The names that go with an error. They stay the same in every call, even where a test works
    // on a table other than Kurs.
    TKXDBErrorItems Items() const { return {.Database = "Schule", .Table = "Kurs"}; }
};

// ---------------------------------------------------------------------------
// Renames and deletion

struct RefusedRename {
    const char* label;
    const char* newName;
    // An empty string means that no file is put down. It must not be null, because the test looks
    // at its first character.
    const char* strayFile;  // a file of the new name that is no table of ours
    std::uint16_t code;
};

class RefusedRenames : public TableFilesTest, public ::testing::WithParamInterface<RefusedRename> {};

TEST_P(RefusedRenames, NothingMovesAndTheCodeNamesTheCause) {
    const RefusedRename& c = GetParam();
    // The stray file is written before the folder is listed, so it belongs to the expected state:
    // a refused rename must leave it in place too.
    if (*c.strayFile) Write(c.strayFile, "fremd");
    const std::set<std::string> before = FolderFiles();
    TKXDBTableFiles files(*db);
    // RenameTable has to refuse before it moves anything, as the unchanged listing in the next
    // check shows.
    EXPECT_EQ(ErrorCodeOf([&] { files.RenameTable("Kurs", c.newName, Items()); }), c.code);
    EXPECT_EQ(FolderFiles(), before);
}

// A name of blanks counts as no name. One file of the new name is enough for a refusal, even a
// .blb, a kind the table itself does not have. In the last case sub/Neu.dat is first reduced to
// Neu, which then collides with Neu.idx. The labels become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRenames,
    ::testing::Values(RefusedRename{"EmptyName", "  ", "", KXDB_OSENOENT},
                      RefusedRename{"DataFileOfTheNewName", "Neu", "Neu.dat", KXDB_TABLEEXISTS},
                      RefusedRename{"LoneBlobFileOfTheNewName", "Neu", "Neu.blb", KXDB_TABLEEXISTS},
                      RefusedRename{"NameGivenAsAFilePath", "sub/Neu.dat", "Neu.idx", KXDB_TABLEEXISTS}),
    [](const ::testing::TestParamInfo<RefusedRename>& info) { return std::string(info.param.label); });

TEST_F(TableFilesTest, RenameTakesThePlainNameOfAPathWithExtension) {
    const std::string data = Bytes("Kurs.dat");
    // Both the folder and the extension are dropped, so ordner\Neu.dat becomes Neu and the files
    // stay in the database's folder. The data file's bytes stay as they were: the rename does not
    // touch its content.
    TKXDBTableFiles(*db).RenameTable("Kurs", "ordner\\Neu.dat", Items());
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Neu.dat", "Neu.idx"}));
    EXPECT_EQ(Bytes("Neu.dat"), data);
}

TEST_F(TableFilesTest, AFailedRenamePutsBackWhatItMovedAndLeavesForeignFilesAlone) {
    // The index file cannot take the new name: a foreign file holds it.
    Write("Neu.idx", "fremd");
    const std::string data = Bytes("Kurs.dat");
    const std::string index = Bytes("Kurs.idx");
    TKXDBTableFiles files(*db);
    // RenameOrRestore is called directly because RenameTable refuses a taken name beforehand and
    // would never reach the undo. The test asks only for some error code, not for a particular
    // one.
    EXPECT_NE(ErrorCodeOf([&] { files.RenameOrRestore("Kurs", *db, "Neu"); }), 0);
    // There must be no Neu.dat: a data file already moved has to be back under its old name, while
    // the foreign Neu.idx keeps its place and its content.
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Neu.idx"}));
    EXPECT_EQ(Bytes("Kurs.dat"), data);
    EXPECT_EQ(Bytes("Kurs.idx"), index);
    EXPECT_EQ(Bytes("Neu.idx"), "fremd");
}

TEST_F(TableFilesTest, DropQuietlyRemovesTheFilesOfAHalfBuiltTable) {
    // Files that are no readable table: the database refuses to delete
    // them as a table, the clean-up deletes them one by one.
    Write("Halb.dat", "abgebrochen");
    Write("Halb.idx", "");
    TKXDBTableFiles files(*db);
    files.DropQuietly("Halb");
    // A name without any files is no error. The call stands outside ErrorCodeOf, so an exception
    // would fail the test.
    files.DropQuietly("Gibtsnicht");
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Kurs.dat", "Kurs.idx"}));
}

TEST_F(TableFilesTest, FreeTableNameIsNoTableOfTheFolder) {
    TKXDBTableFiles files(*db);
    const std::string name = files.FreeTableName();
    EXPECT_FALSE(name.empty());
    // The name must be free for all three kinds of file, since a lone file of a kind is enough to
    // block a rename.
    for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE})
        EXPECT_FALSE(files.FileExists(name, which));
    // The counter-check: FileExists does find a file that is there, so the negative answers above
    // mean something.
    EXPECT_TRUE(files.FileExists("Kurs", KXDB_TABLE_DATA_FILE));
}

// ---------------------------------------------------------------------------
// The index file's backup copy

TEST_F(TableFilesTest, ClosedTableIndexFileComesBackFromTheCopy) {
    const std::string index = Bytes("Kurs.idx");
    TKXDBTableFiles files(*db);
    // The null table manager stands for a closed table, whose index file is copied by name to
    // Kurs.ibk.
    files.BackupIndexFile(*db, "Kurs", nullptr);
    EXPECT_EQ(Bytes("Kurs.ibk"), index);

    Write("Kurs.idx", "zerstoert");
    files.RestoreIndexFile(*db, "Kurs", nullptr);
    EXPECT_EQ(Bytes("Kurs.idx"), index);
    // With true the copy is deleted; with false, as in the test of the other folder below, it is
    // kept.
    files.ReleaseIndexBackup(*db, "Kurs", true, Items());
    EXPECT_FALSE(FileExists("Kurs.ibk"));
}

// Overwriting the file from its start would leave the 4096 added bytes at its end. The exact
// comparison therefore demands that the restore also shortens a file that is open through a table
// manager.
TEST_F(TableFilesTest, OpenTableIndexFileIsCutToTheCopysSize) {
    const std::string index = Bytes("Kurs.idx");
    TKXDBTableFiles files(*db);
    files.BackupIndexFile(*db, "Kurs", nullptr);
    // The file grew after the copy was made (pages added by a rebuild).
    Write("Kurs.idx", index + std::string(4096, '\x7f'));

    TKXDBTableManager* table = OpenTableManager("Kurs", true);
    files.RestoreIndexFile(*db, "Kurs", table);
    // The table is closed before the comparison, so what is compared is the file as the closed
    // table leaves it.
    CloseTableManager(table);
    EXPECT_EQ(Bytes("Kurs.idx"), index);
}

TEST_F(TableFilesTest, KeptCopyInAnotherFolderMovesBesideTheTable) {
    kxtest::TempDir other;
    TKXDBDatabaseManager* work = OpenDatabase(session, "Arbeit", other.path());
    TKXDBTableFiles files(*db);
    // The copy goes to the folder of the database passed here, not to that of the database the
    // object was made with.
    files.BackupIndexFile(*work, "Kurs", nullptr);
    EXPECT_EQ(FolderFiles(other.path()), (std::set<std::string>{"Kurs.ibk"}));

    files.ReleaseIndexBackup(*work, "Kurs", false, Items());
    EXPECT_TRUE(FolderFiles(other.path()).empty());
    EXPECT_EQ(Bytes("Kurs.ibk"), Bytes("Kurs.idx"));
}

// ---------------------------------------------------------------------------
// The data header of a closed table

TEST_F(TableFilesTest, HeaderOfACurrentTableIsItsFirst512Bytes) {
    std::uint8_t header[KXDB_DATA_HEADER_SIZE] = {};
    // The empty result means that no password was needed. The old text keys stay at their
    // defaults, as they matter only for headers of older formats.
    EXPECT_EQ(TKXDBTableFiles(*db).ReadDataHeader("Kurs", *session, {}, header, Items()), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), sizeof header),
              Bytes("Kurs.dat").substr(0, KXDB_DATA_HEADER_SIZE));
}

struct ForeignHeader {
    const char* label;
    std::size_t keep;      // bytes of the table's data file that remain
    // A value of 0 or more needs a keep above 8, or the byte to be replaced does not exist.
    int versionByte;       // replaces byte 8 (-1: unchanged)
    // Needs keep to be at least KXDB_DATA_HEADER_SIZE, because the whole header is parsed and
    // copied.
    bool spoilSignature;
};

class ForeignHeaders : public TableFilesTest, public ::testing::WithParamInterface<ForeignHeader> {};

TEST_P(ForeignHeaders, AreRefusedAsNoTableOfThisEngine) {
    const ForeignHeader& c = GetParam();
    std::string data = Bytes("Kurs.dat").substr(0, c.keep);
    if (c.versionByte >= 0) data[8] = static_cast<char>(c.versionByte);
    if (c.spoilSignature) {
        TKXDBDataHeader parsed;
        ReadDataHeader(reinterpret_cast<const std::uint8_t*>(data.data()), parsed);
        // XOR with a value other than zero changes every byte of the digest, so no part of the
        // signature still matches.
        for (auto& b : parsed.SignatureDigest) b = static_cast<std::uint8_t>(b ^ 0x5A);
        std::uint8_t image[KXDB_DATA_HEADER_SIZE];
        // The image starts as a copy of the real header, so any byte that WriteDataHeader does not
        // set keeps its value and only the signature differs.
        std::memcpy(image, data.data(), sizeof image);
        WriteDataHeader(parsed, image);
        data.replace(0, sizeof image, reinterpret_cast<const char*>(image), sizeof image);
    }
    Write("Kurs.dat", data);
    std::uint8_t header[KXDB_DATA_HEADER_SIZE] = {};
    TKXDBTableFiles files(*db);
    EXPECT_EQ(ErrorCodeOf([&] { files.ReadDataHeader("Kurs", *session, {}, header, Items()); }),
              KXDB_BADSIGNATURE);
}

// Too few bytes and a wrong signature end in the same code. A header of 300 bytes is short of the
// current 512, and 100 bytes are short of the 127 of format 5, so the length needed depends on the
// version byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignHeaders,
    ::testing::Values(ForeignHeader{"EmptyFile", 0, -1, false},
                      ForeignHeader{"CurrentVersionCutShort", 300, -1, false},
                      ForeignHeader{"OldVersionShorterThanItsHeader", 100, 5, false},
                      ForeignHeader{"UnknownNewerVersion", KXDB_DATA_HEADER_SIZE, 7, false},
                      ForeignHeader{"AnotherEnginesSignature", KXDB_DATA_HEADER_SIZE, -1, true}),
    [](const ::testing::TestParamInfo<ForeignHeader>& info) { return std::string(info.param.label); });

TEST_F(TableFilesTest, OldFormatHeaderIsPutIntoTheCurrentLayout) {
    // The 127-byte header of format 5: record size, field count, the
    // description (length byte first) at 35, locale at 103/105 and user
    // versions at 107/109.
    std::string old(200, '\0');
    // The version byte selects the old layout. The numbers below are small enough for the lowest
    // byte of their little-endian fields; the rest stays zero.
    old[8] = 5;
    old[17] = 12;  // last RecordID
    old[21] = 40;  // record size
    old[23] = 2;   // field count
    PutFieldText(reinterpret_cast<std::uint8_t*>(old.data() + 35), 52, "Altbestand");
    old[107] = 4;
    old[109] = 2;
    Write("Alt.dat", old);

    std::uint8_t header[KXDB_DATA_HEADER_SIZE] = {};
    EXPECT_EQ(TKXDBTableFiles(*db).ReadDataHeader("Alt", *session, {}, header, Items()), "");
    TKXDBDataHeader parsed;
    ReadDataHeader(header, parsed);
    // Only the layout is converted: the version still says 5, so a caller can tell that the table
    // itself is in the old format.
    EXPECT_EQ(parsed.Version, 5);
    EXPECT_EQ(parsed.Description, "Altbestand");
    EXPECT_EQ(parsed.RecordSize, 40);
    EXPECT_EQ(parsed.FieldCount, 2);
    EXPECT_EQ(parsed.LastRecordID, 12);
    EXPECT_EQ(parsed.UserMajorVersion, 4);
    EXPECT_EQ(parsed.UserMinorVersion, 2);
    // Nothing in the old bytes above says 4096; the conversion supplies this page size.
    EXPECT_EQ(parsed.IndexPageSize, 4096);
    EXPECT_FALSE(parsed.Encrypted);
}

TEST_F(TableFilesTest, OldEncryptedHeaderNeedsItsPasswordInTheSession) {
    // Description and password scrambled with the text keys given.
    const TKXDBTableFiles::TOldTextKeys keys{0x21, 0x43};
    std::string old(200, '\0');
    old[8] = 4;
    old[86] = 1;
    std::uint8_t description[52] = {};
    PutFieldText(description, sizeof description, "Noten");
    // The whole field is scrambled, length byte and unused rest included, so not even the text's
    // length can be read without the keys.
    ScrambleBuffer(description, sizeof description, keys.Low, keys.High);
    std::memcpy(old.data() + 35, description, sizeof description);
    std::uint8_t password[16] = {};
    PutFieldText(password, sizeof password, "Zeugnis");
    ScrambleBuffer(password, sizeof password, keys.Low, keys.High);
    std::memcpy(old.data() + 87, password, sizeof password);
    Write("Alt.dat", old);

    TKXDBTableFiles files(*db);
    std::uint8_t header[KXDB_DATA_HEADER_SIZE] = {};
    EXPECT_EQ(ErrorCodeOf([&] { files.ReadDataHeader("Alt", *session, keys, header, Items()); }),
              KXDB_NOTSUFFTABLERIGHTS);

    session->AddPassword("Zeugnis");
    // The password is found among those of the session and returned, where a table without one
    // gives an empty string. The same reader object succeeds after its earlier refusal.
    EXPECT_EQ(files.ReadDataHeader("Alt", *session, keys, header, Items()), "Zeugnis");
    TKXDBDataHeader parsed;
    ReadDataHeader(header, parsed);
    EXPECT_EQ(parsed.Description, "Noten");
    EXPECT_TRUE(parsed.Encrypted);
}

}  // namespace table_files_test
}  // namespace
