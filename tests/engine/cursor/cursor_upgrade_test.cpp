// Upgrade of tables in the older file formats: every old format converts
// into a table that opens with its records, BLOBs, decimals and indexes,
// keeps the old files under the upgrade extensions and verifies clean; the
// BLOB references and stamps of the byte-offset formats are converted;
// reserved field names are renamed; encrypted old tables need their
// password; a failure leaves the old table as it was; old constraint texts
// become SQL literal texts; a closed old table can be described.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/datetime_text.h"
#include "engine/base/bcd.h"
#include "engine/base/format_settings.h"
#include "old_table_writer.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::OldDecimal;
using kxtest::OldInt;
using kxtest::OldNull;
using kxtest::OldText;
using kxtest::OldValue;

namespace {
namespace cursor_upgrade_test {

// The tests write a table in an old file format with WriteOldTable, convert it with UpgradeTable,
// and then check the result both through a cursor and as raw file bytes. PupilTable gives the old
// content, and the expected values in the tests are tied to its rows. The helpers of UpgradeTest
// act on the files named by the member table, so a test that changes the name has to do so before
// writing the old table. Upgrade and Verify ask for exclusive use, so a test destroys its own
// cursor on the table before it calls them. A refused or failed upgrade is judged by comparing
// file bytes, and in the failure tests the directory listing as well, with a copy taken
// beforehand.
constexpr std::int32_t kUpNr = 1;
constexpr std::int32_t kUpName = 2;
constexpr std::int32_t kBetrag = 3;
constexpr std::int32_t kUpNotiz = 4;
constexpr std::int32_t kGeboren = 5;
// The letters repeat every 26 bytes, so byte 0 is 'a' and byte 999 is 'l' (999 % 26 = 11). At 1000
// bytes the memo needs several BLOB blocks, so reading it back also exercises the links between
// blocks.
const std::string kLongMemo = [] {
    std::string s(1000, ' ');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}();

// Gives the stored bytes of a BCD field. The buffer has the same 34 bytes that the reading test
// passes to GetFieldData for Betrag.
OldValue Bcd(std::int64_t currency, std::uint8_t scale) {
    std::string b(34, '\0');
    BCDToBytes(CurrencyToBCD(currency, scale), b.data());
    return {false, b};
}

// Gives the stored bytes of the Name field: 20 characters and a closing zero, with the unused rest
// zero as well. The text must have at most 20 bytes, because it is copied at its full length into
// the 21-byte buffer.
OldValue Name(const std::string& s) {
    std::string b(21, '\0');
    std::memcpy(b.data(), s.data(), s.size());
    return {false, b};
}

// Nr (auto-increment), Name, Betrag (BCD, 2 decimals), Notiz (memo),
// Geboren (date); a unique primary index on Nr and a secondary one on Name.
// Slot 3 is a deleted record.
kxtest::OldTableSpec PupilTable(std::uint8_t version) {
    // Only the coding of Betrag depends on the version; the rest is the same for every format, so
    // one set of expected values serves all of them. Several tests patch single entries of the
    // returned spec before writing it.
    kxtest::OldTableSpec t;
    t.Version = version;
    t.BlobBlockSize = 512;
    t.Description = "Alte Sch\xFClerdaten";
    t.UserMajor = 2;
    t.UserMinor = 5;
    // Equals the highest Nr below, so the first record appended after an upgrade must get 5.
    t.LastAutoInc = 4;
    t.Fields = {{"Nr", kxftInteger, kxstAutoInc},
                {"Name", kxftString, 0, 20},
                {"Betrag", kxftBCD, 0, 0, 2},
                {"Notiz", kxftBLOB, kxstMemo},
                {"Geboren", kxftDate}};
    t.Indexes = {{"", {1}, true, false, 5}, {"NachName", {2}, false, false, 26}};
    auto betrag = [&](std::int64_t currency, std::int64_t oldDecimal) {
        // From version 5 on the amount is written as BCD bytes, before that as an old decimal.
        // Both arguments describe the same amount: Adler must read back as 1234500 and Dorn as
        // 5000 whichever form was written.
        return version >= 5 ? Bcd(currency, 2) : OldDecimal(oldDecimal);
    };
    // The three live rows differ on purpose: Adler has a memo of several blocks, Berg a short memo
    // with NULL amount and date, Dorn no memo at all. Christ in slot 3 is the deleted one, so the
    // record numbers of the live rows have a gap.
    t.Records = {
        {0, 1, {OldInt(1), Name("Adler"), betrag(1234500, 123452), OldText(kLongMemo), OldInt(730000)}},
        {0, 2, {OldInt(2), Name("Berg"), OldNull(), OldText("kurz"), OldNull()}},
        {1, 3, {OldInt(3), Name("Christ"), OldNull(), OldNull(), OldNull()}},
        {0, 4, {OldInt(4), Name("Dorn"), betrag(5000, 51), OldNull(), OldInt(731000)}},
    };
    return t;
}

// The log lines of one upgrade in the order they were raised. They reach the test only when
// UpgradeTable returns, since Upgrade passes an exception on instead of a result.
struct Upgraded {
    std::vector<std::string> lines;
};

// Holds the name of the table under test and the steps the tests share: make a cursor, upgrade,
// verify, list the directory.
class UpgradeTest : public kxtest::CursorFixture {
protected:
    // Read anew at each helper call, so a test can move on to a second table by assigning another
    // name.
    std::string table = "Alt";

    std::string File(const std::string& ext) const { return dir.file(table + ext); }

    // The cursor is set up but not opened: UpgradeTable, RepairTable and GetDataHeader are called
    // on it closed, and a test that wants records calls OpenCursor itself. The caller has to
    // Destroy it.
    TKXDBCursor* NewCursor() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->SetExclusive(true);
        return c;
    }

    Upgraded Upgrade() {
        Upgraded u;
        TKXDBCursor* c = NewCursor();
        // Set before UpgradeTable so that the first line is caught too. The lambda refers to the
        // local u, which is fine because the cursor is destroyed before u is returned.
        c->OnLog = [&](const std::string& line) { u.lines.push_back(line); };
        try {
            // On an error the cursor is destroyed first and the exception then passed on, so
            // CodeOf sees the engine's code and the test compares the files with no upgrade cursor
            // left on them.
            c->UpgradeTable();
        } catch (...) {
            c->Destroy();
            throw;
        }
        c->Destroy();
        return u;
    }

    // Needs more than a true result from RepairTable: a log line that does not start with
    // "Verification of table " is reported as a failure with its text, so the finding shows up in
    // the test output.
    bool Verify() {
        TKXDBCursor* c = NewCursor();
        std::vector<std::string> lines;
        c->OnLog = [&](const std::string& line) { lines.push_back(line); };
        const bool ok = c->RepairTable(true);
        c->Destroy();
        for (const auto& l : lines)
            if (l.rfind("Verification of table ", 0) != 0) ADD_FAILURE() << "verify: " << l;
        return ok;
    }

    // Sorted because a directory iterator gives no fixed order; without it two listings of the
    // same files could compare unequal.
    std::vector<std::string> DirectoryFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Compares whole lines, not parts of them, so the expected text must match the log to the last
// character.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UpgradeVersionTest : public UpgradeTest, public ::testing::WithParamInterface<int> {};

// Runs once for each old format: the old table must be refused, then converted with the expected
// log, then read, searched and written like a new one.
TEST_P(UpgradeVersionTest, OldTableUpgradesAndOpensWithItsRecords) {
    const std::uint8_t version = static_cast<std::uint8_t>(GetParam());
    kxtest::WriteOldTable(dir.path(), table, PupilTable(version));
    // Read now because the upgrade puts new files under these names; the copies are compared with
    // the files under the upgrade extensions later.
    const std::string oldData = kxtest::ReadFileBytes(File(".dat"));
    const std::string oldIndex = kxtest::ReadFileBytes(File(".idx"));
    const std::string oldBlob = kxtest::ReadFileBytes(File(".blb"));

    {
        // An old table is not converted silently on opening: OpenCursor must fail with
        // KXDB_OLDVERSION. The cursor goes before Upgrade asks for exclusive use.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        EXPECT_EQ(kxtest::CodeOf([&] { c->OpenCursor(); }), KXDB_OLDVERSION);
        c->Destroy();
    }

    const Upgraded u = Upgrade();
    ASSERT_FALSE(u.lines.empty());
    // Only the beginning is compared, since the time of the run follows it.
    EXPECT_EQ(u.lines.front().rfind("Upgrade of table Alt to version 4.00 started at ", 0), 0u) << u.lines.front();
    EXPECT_EQ(u.lines.back().rfind("Upgrade of table Alt to version 4.00 completed at ", 0), 0u) << u.lines.back();
    // Start and end lines carry a time and are dropped wherever they stand, so the remaining lines
    // can be compared as fixed text.
    std::vector<std::string> middle;
    for (const auto& line : u.lines)
        if (line.find(" started at ") == std::string::npos && line.find(" completed at ") == std::string::npos)
            middle.push_back(line);
    // The repair that follows the conversion builds the indexes and counts
    // the records.
    EXPECT_EQ(middle, (std::vector<std::string>{
                          "Field definitions of Alt upgraded to latest table version 4.00",
                          "4 records of Alt upgraded to latest table version 4.00",
                          "Index definitions of Alt upgraded to latest table version 4.00",
                          "BLOB header of Alt upgraded to latest table version 4.00",
                          "4 BLOB blocks of Alt upgraded to latest table version 4.00",
                          "Indexes do not match record data and are invalid, starting to fix indexes",
                          "Invalid indexes fixed", "Invalid total record count of 0, error fixed"}));

    // The old files are kept under the upgrade extensions; nothing else is
    // left behind.
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dup")), oldData);
    EXPECT_EQ(kxtest::ReadFileBytes(File(".iup")), oldIndex);
    EXPECT_EQ(kxtest::ReadFileBytes(File(".bup")), oldBlob);
    for (const auto& f : DirectoryFiles()) EXPECT_TRUE(f.rfind("Alt.", 0) == 0 || f == "kxdb.lck") << f;

    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName(table);
    c->OpenCursor();
    // The log counts 4 converted records because the deleted slot is converted too; only the 3
    // live ones count here.
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_EQ(c->GetVersionText(), "4.00");
    EXPECT_EQ(c->GetDescription(), "Alte Sch\xFClerdaten");
    EXPECT_EQ(c->GetUserMajorVersion(), 2);
    EXPECT_EQ(c->GetUserMinorVersion(), 5);
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    // Holds values copied out of rec, because the next GetNextRecord overwrites that buffer.
    struct Row {
        std::int32_t nr;
        std::string name;
        bool betragNull;
        std::int64_t betrag;
        std::string notiz;
        std::int32_t geboren;
    };
    std::vector<Row> rows;
    c->SetToBegin();
    while (c->GetNextRecord(rec.data()) == 0) {
        Row r{};
        bool isNull = false;
        c->GetFieldData(kUpNr, rec.data(), &r.nr, isNull);
        char name[21] = {};
        c->GetFieldData(kUpName, rec.data(), name, isNull);
        r.name = name;
        std::uint8_t bcd[34] = {};
        // The NULL flag is kept in the row and the bytes are decoded only when there is a value,
        // so betrag stays 0 for a NULL.
        c->GetFieldData(kBetrag, rec.data(), bcd, r.betragNull);
        if (!r.betragNull) r.betrag = BCDToCurrency(bcd);
        std::uint32_t size = 0;
        // OpenBlob reports the size, which sets the length of the string that GetBlob fills;
        // FreeBlob then gives the open BLOB back before the next record is read. A NULL memo opens
        // with size 0, which is why Dorn's notiz is expected to be empty.
        c->OpenBlob(kUpNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
        r.notiz.resize(size);
        std::uint32_t read = 0;
        c->GetBlob(kUpNotiz, rec.data(), 0, r.notiz.data(), size, read, false);
        c->FreeBlob(kUpNotiz, rec.data(), false);
        c->GetFieldData(kGeboren, rec.data(), &r.geboren, isNull);
        if (isNull) r.geboren = 0;
        rows.push_back(r);
    }
    // An ASSERT, because the lines below index the rows without checking again.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].nr, 1);
    EXPECT_EQ(rows[0].name, "Adler");
    EXPECT_FALSE(rows[0].betragNull);
    EXPECT_EQ(rows[0].betrag, 1234500);
    EXPECT_EQ(rows[0].notiz, kLongMemo);
    EXPECT_EQ(rows[0].geboren, 730000);
    EXPECT_EQ(rows[1].nr, 2);
    EXPECT_EQ(rows[1].name, "Berg");
    EXPECT_TRUE(rows[1].betragNull);
    EXPECT_EQ(rows[1].notiz, "kurz");
    // The third row is Nr 4: the deleted record 3 must not come back through the conversion.
    EXPECT_EQ(rows[2].nr, 4);
    EXPECT_EQ(rows[2].name, "Dorn");
    EXPECT_EQ(rows[2].betrag, 5000);
    EXPECT_EQ(rows[2].notiz, "");
    EXPECT_EQ(rows[2].geboren, 731000);

    // The secondary index works and new records get new numbers.
    c->SetIndexName("NachName");
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
    // Clears the record just read, so Nr is NULL again and AppendRecord has to number it.
    c->InitRecord(rec.data());
    const std::string newName = "Eber";
    c->SetFieldData(kUpName, rec.data(), newName.c_str());
    c->AppendRecord(rec.data(), false, true);
    // The old table ended at 4 for both the auto-increment value and the RecordID, so both
    // continue with 5. Had the upgrade lost the counters, the new record would start over and meet
    // existing numbers.
    EXPECT_EQ(c->GetLastAutoInc(), 5);
    EXPECT_EQ(c->GetLastRecordID(), 5);
    EXPECT_EQ(c->GetRecordCount(), 4);
    c->Destroy();
    // Runs after the append, so it also covers the record and the index keys written to the
    // upgraded table.
    EXPECT_TRUE(Verify());
}

// A further old format needs its number here and, if it stores Betrag in another way, a branch in
// PupilTable.
INSTANTIATE_TEST_SUITE_P(Formats, UpgradeVersionTest, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST_F(UpgradeTest, ByteOffsetBlobReferencesBecomeBlockNumbersWithStampsPerRecord) {
    kxtest::WriteOldTable(dir.path(), table, PupilTable(2));
    Upgrade();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    // Within the field, the block number stands at byte 1 and the stamp at byte 5, each as a
    // little-endian 32-bit value.
    const std::uint16_t at = c->CursorFieldDesc(kUpNotiz)->Offset;
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    // Record 2's memo began at byte 512 + 3 x 512: block 4; one BLOB field,
    // so the stamps run 1, 2, ... record by record.
    ASSERT_TRUE(c->ReadRecordCopy(1, rdForward, false, rec.data()));
    EXPECT_EQ(GetLEInt32(rec.data() + at + 1), 1);
    EXPECT_EQ(GetLEInt32(rec.data() + at + 5), 1);
    ASSERT_TRUE(c->ReadRecordCopy(2, rdForward, false, rec.data()));
    // The first block starts at byte 512 and counts as 1, so byte 2048 gives (2048 - 512) / 512 +
    // 1 = 4. The long memo before it fills blocks 1 to 3.
    EXPECT_EQ(GetLEInt32(rec.data() + at + 1), 4);
    EXPECT_EQ(GetLEInt32(rec.data() + at + 5), 2);
    c->Destroy();
}

// After the rounding the long memo splits into 486 + 486 + 28 bytes, three blocks, and "kurz"
// takes the fourth. The contents are compared in full because the data has to be cut anew when old
// and new blocks differ in size.
TEST_F(UpgradeTest, BlobsOfAnOddBlockSizeArePackedIntoTheRoundedSize) {
    for (std::uint8_t version : {std::uint8_t{2}, std::uint8_t{5}}) {
        SCOPED_TRACE(static_cast<int>(version));
        // A name of its own for each version, so the second round does not meet the files of the
        // first.
        table = "Alt" + std::to_string(version);
        kxtest::OldTableSpec t = PupilTable(version);
        t.BlobBlockSize = 500;  // becomes 504
        kxtest::WriteOldTable(dir.path(), table, t);
        const Upgraded u = Upgrade();
        // 1000 bytes in blocks of 486 data bytes, and one block for "kurz".
        EXPECT_TRUE(Contains(u.lines, "4 BLOB blocks of " + table + " upgraded to latest table version 4.00"));
        TKXDBCursor* c = NewCursor();
        c->OpenCursor();
        EXPECT_EQ(c->GetBlobBlockSize(), 504);
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        std::vector<std::string> memos;
        c->SetToBegin();
        while (c->GetNextRecord(rec.data()) == 0) {
            std::uint32_t size = 0;
            c->OpenBlob(kUpNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
            std::string memo(size, '\0');
            std::uint32_t read = 0;
            c->GetBlob(kUpNotiz, rec.data(), 0, memo.data(), size, read, false);
            c->FreeBlob(kUpNotiz, rec.data(), false);
            memos.push_back(memo);
        }
        c->Destroy();
        // The last entry belongs to Dorn, whose memo is NULL and reads as an empty text.
        EXPECT_EQ(memos, (std::vector<std::string>{kLongMemo, "kurz", ""}));
        EXPECT_TRUE(Verify());
    }
}

// Upgrading a current table is no error: UpgradeTable returns normally with a single log line and
// makes no copy under the upgrade extension.
TEST_F(UpgradeTest, CurrentTableIsLeftAlone) {
    CreateTestTable(table, {{"Nr", kxftInteger}});
    const std::string before = kxtest::ReadFileBytes(File(".dat"));
    const Upgraded u = Upgrade();
    EXPECT_EQ(u.lines, (std::vector<std::string>{"Alt is already at the highest table version of 4.00, upgrade aborted"}));
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dat")), before);
    EXPECT_FALSE(FileExists(table + ".dup"));
}

TEST_F(UpgradeTest, NewerFormatIsRefused) {
    kxtest::OldTableSpec t = PupilTable(5);
    kxtest::WriteOldTable(dir.path(), table, t);
    std::string data = kxtest::ReadFileBytes(File(".dat"));
    // Byte 8 of the data file decides the version the upgrade sees; 9 is above the current one. As
    // with a current table, the refusal is a log line and not an exception.
    data[8] = 9;
    kxtest::WriteFileBytes(File(".dat"), data);
    const Upgraded u = Upgrade();
    EXPECT_EQ(u.lines, (std::vector<std::string>{"Alt is already at a higher table version then the current engine "
                                                 "version, upgrade aborted"}));
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dat")), data);
}

TEST_F(UpgradeTest, ReservedFieldNameIsRenamed) {
    kxtest::OldTableSpec t = PupilTable(3);
    // Index 4 counts from zero and is the field that kGeboren = 5 names, since field numbers start
    // at 1.
    t.Fields[4].Name = "RecordHash";
    kxtest::WriteOldTable(dir.path(), table, t);
    const Upgraded u = Upgrade();
    EXPECT_TRUE(Contains(u.lines, "Field name 'RecordHash' is a reserved field name and has been changed to "
                                  "'_RecordHash'"));
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_EQ(c->CursorFieldDesc(kGeboren)->Name, "_RecordHash");
    c->Destroy();
}

TEST_F(UpgradeTest, SecondUpgradeCopyReplacesOlderOne) {
    kxtest::WriteOldTable(dir.path(), table, PupilTable(4));
    // A file already stands where the upgrade keeps the old data file. It must give way to the
    // data of this upgrade rather than stop it.
    kxtest::WriteFileBytes(File(".dup"), "an older upgrade copy");
    const std::string oldData = kxtest::ReadFileBytes(File(".dat"));
    Upgrade();
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dup")), oldData);
}

// The spec still lists a primary index on Nr; with the flag set, the upgraded table must report
// the default primary index instead and keep its three live records.
TEST_F(UpgradeTest, DefaultPrimaryFlagReplacesThePrimaryIndex) {
    kxtest::OldTableSpec t = PupilTable(4);
    t.ReplacePrimary = true;
    kxtest::WriteOldTable(dir.path(), table, t);
    Upgrade();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_TRUE(c->IsDefaultPrimaryIndex());
    EXPECT_EQ(c->GetRecordCount(), 3);
    c->Destroy();
}

TEST_F(UpgradeTest, FailureLeavesTheOldTableAsItWas) {
    kxtest::OldTableSpec t = PupilTable(3);
    kxtest::WriteOldTable(dir.path(), table, t);
    // A field offset beyond the old record.
    std::string data = kxtest::ReadFileBytes(File(".dat"));
    // Lands at byte 127 + 768 + 90 = 985 of the data file. The position is tied to the layout
    // WriteOldTable produces and has to move with it.
    PutLE16(reinterpret_cast<std::uint8_t*>(data.data()) + 127 + 768 * 1 + 90, 4000);
    kxtest::WriteFileBytes(File(".dat"), data);
    const std::vector<std::string> before = DirectoryFiles();
    EXPECT_EQ(kxtest::CodeOf([&] { Upgrade(); }), KXDB_HEADERCORRUPT);
    // The listing shows that neither half-converted files nor copies under the upgrade extensions
    // stay behind; the next line shows that the data file still holds the patched bytes.
    EXPECT_EQ(DirectoryFiles(), before);
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dat")), data);
}

TEST_F(UpgradeTest, EncryptedOldTableNeedsItsPassword) {
    kxtest::OldTableSpec t = PupilTable(4);
    t.Encrypted = true;
    t.Password = "Geheim";
    kxtest::WriteOldTable(dir.path(), table, t);
    const std::vector<std::string> before = DirectoryFiles();
    const std::string oldData = kxtest::ReadFileBytes(File(".dat"));

    int asked = 0;
    // Returning false means that no password is supplied. The counter shows that the session was
    // asked exactly once before the upgrade gave up.
    session->SetPasswordEvent([&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(kxtest::CodeOf([&] { Upgrade(); }), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(DirectoryFiles(), before);
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dat")), oldData);

    // Another letter case is another password.
    session->AddPassword("geheim");
    EXPECT_EQ(kxtest::CodeOf([&] { Upgrade(); }), KXDB_NOTSUFFTABLERIGHTS);

    // The wrong password stays in the session; the upgrade has to find the right one among those
    // known.
    session->AddPassword("Geheim");
    Upgrade();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_TRUE(c->IsEncrypted());
    EXPECT_EQ(c->GetDescription(), "Alte Sch\xFClerdaten");
    EXPECT_EQ(c->GetRecordCount(), 3);
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
    std::uint32_t size = 0;
    c->OpenBlob(kUpNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    // The size can only be right if the BLOB reference in the record and the BLOB file were both
    // converted under the password.
    EXPECT_EQ(size, kLongMemo.size());
    c->FreeBlob(kUpNotiz, rec.data(), false);
    c->Destroy();
    // The new files are enciphered: the name is nowhere in clear.
    EXPECT_EQ(kxtest::ReadFileBytes(File(".dat")).find("Adler"), std::string::npos);
    EXPECT_TRUE(Verify());
}

// The old texts follow the language of the table, here German with a decimal comma, and must come
// out in SQL form with a point. The conversion may switch the process-wide formats while it works,
// so the test ends by checking them.
TEST_F(UpgradeTest, ConstraintTextsOfGermanTableBecomeSQLTexts) {
    kxtest::OldTableSpec t = PupilTable(2);
    t.Language = 0x0407;
    // Appended after the five fields of PupilTable, so Preis becomes field 6 and Seit field 7.
    t.Fields.push_back({"Preis", kxftFloat, 0, 0, 0, false, 0, "0,5", "1000,25", "1,5"});
    t.Fields.push_back({"Seit", kxftDate, 0, 0, 0, false, 0, "", "", "DATE"});
    t.Fields[2].Default = "12,5";
    // Each record, the deleted one included, needs one value per field, so both new fields get a
    // NULL.
    for (auto& r : t.Records) {
        r.Values.push_back(OldNull());
        r.Values.push_back(OldNull());
    }
    kxtest::WriteOldTable(dir.path(), table, t);
    // CodeOf gives 0 when nothing was thrown.
    EXPECT_EQ(kxtest::CodeOf([&] { Upgrade(); }), 0);
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_EQ(c->CursorFieldDesc(6)->MinValue, "0.5");
    EXPECT_EQ(c->CursorFieldDesc(6)->DefaultValue, "1.5");
    EXPECT_EQ(c->CursorFieldDesc(7)->DefaultValue, "CURRENT_DATE");
    EXPECT_EQ(c->CursorFieldDesc(kBetrag)->DefaultValue, "12.5");
    c->Destroy();
    // The process-wide formats are back to what they were.
    EXPECT_EQ(CurrentFormatSettings(), GermanFormatSettings());
}

struct ConstraintCase {
    EngineFieldType type;
    const char* text;
    const char* expected;
};

// The words for the current date and time are recognized in either letter case, but only for the
// date and time types: "DATE" stays as it is for a string field. A date that cannot be read is
// kept unchanged, while a number that cannot be read raises an error.
TEST_F(UpgradeTest, ConvertOldConstraintTextTable) {
    // The formats hold for the whole process, so the test puts them back at the end. They are set
    // to German here because the texts are read by the current formats.
    const TKXDBFormatSettings saved = CurrentFormatSettings();
    SetCurrentFormatSettings(GermanFormatSettings());
    TKXDBCursor* c = NewCursor();
    const ConstraintCase cases[] = {
        {kxftString, "DATE", "DATE"},
        {kxftInteger, "12", "12"},
        {kxftDate, "", ""},
        {kxftDate, "date", "CURRENT_DATE"},
        {kxftDate, "24.12.2001", "2001-12-24"},
        {kxftDate, "kein Datum", "kein Datum"},
        {kxftFloat, "1,5", "1.5"},
        {kxftBCD, "12,34", "12.34"},
        {kxftTime, "TIME", "CURRENT_TIME"},
        {kxftTime, "13:45:10", "13:45:10"},
        {kxftTimestamp, "Now", "CURRENT_TIMESTAMP"},
        {kxftTimestamp, "DATE", "CURRENT_DATE"},
        {kxftTimestamp, "TIME", "CURRENT_TIME"},
        {kxftTimestamp, "24.12.2001 13:45", "2001-12-24 13:45"},
        {kxftTimestamp, "24.12.2001", "2001-12-24"},
        {kxftTimestamp, "08:30", "08:30"},
    };
    for (const auto& k : cases) EXPECT_EQ(c->ConvertOldConstraintText(k.text, k.type), k.expected) << k.text;
    EXPECT_THROW(c->ConvertOldConstraintText("zwei", kxftFloat), EKXDBConvertError);
    c->Destroy();
    SetCurrentFormatSettings(saved);
}

// GetDataHeader works on a cursor that was never opened and fills the image in the current layout,
// which ReadDataHeader can decode. Its return value is the table password, empty here because the
// table is not encrypted.
TEST_F(UpgradeTest, ClosedOldTableIsDescribedInTheCurrentHeaderLayout) {
    kxtest::OldTableSpec t = PupilTable(3);
    const kxtest::OldTableLayout layout = kxtest::WriteOldTable(dir.path(), table, t);
    TKXDBCursor* c = NewCursor();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    EXPECT_EQ(c->GetDataHeader(image), "");
    TKXDBDataHeader h;
    ReadDataHeader(image, h);
    EXPECT_EQ(h.FieldCount, 5);
    EXPECT_EQ(h.BlobFieldCount, 1);
    // The record size is the one the old file was written with, not the size after an upgrade.
    EXPECT_EQ(h.RecordSize, layout.RecordSize);
    // Four slots are in use, the deleted one included, so the next one is 5.
    EXPECT_EQ(h.NextRecordSlot, 5);
    EXPECT_EQ(h.LastRecordID, 4);
    EXPECT_EQ(h.LastAutoInc, 4);
    // Two records have a memo, and each of them counts for one stamp.
    EXPECT_EQ(h.LastBlobStamp, 2);
    EXPECT_EQ(h.IndexPageSize, 4096);
    EXPECT_EQ(h.BlobBlockSize, 512);
    EXPECT_EQ(h.Description, "Alte Sch\xFClerdaten");
    c->Destroy();
}

TEST_F(UpgradeTest, ClosedEncryptedOldTableGivesItsPasswordOnlyToASessionThatKnowsIt) {
    kxtest::OldTableSpec t = PupilTable(4);
    t.Encrypted = true;
    t.Password = "Geheim";
    kxtest::WriteOldTable(dir.path(), table, t);
    session->SetPasswordEvent([] { return false; });
    TKXDBCursor* c = NewCursor();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetDataHeader(image); }), KXDB_NOTSUFFTABLERIGHTS);
    // The same cursor is asked again, so the earlier refusal must not stick to it; the passwords
    // of the session are looked at on each call.
    session->AddPassword("Geheim");
    EXPECT_EQ(c->GetDataHeader(image), "Geheim");
    TKXDBDataHeader h;
    ReadDataHeader(image, h);
    EXPECT_TRUE(h.Encrypted);
    EXPECT_EQ(h.Description, "Alte Sch\xFClerdaten");
    c->Destroy();
}

}  // namespace cursor_upgrade_test
}  // namespace
