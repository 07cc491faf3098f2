// The lock file: a new file lists the directory's tables, slots are found
// case-insensitively and appended, other sessions see appended slots, the
// 4,096-slot limit, damaged lists, read-only directories and files, the
// creation race, and the byte positions of every lock-file region.
#include "engine/storage/session/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/base/errors.h"
#include "engine/storage/session/lock_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace lock_file_test {


// True when another handle can lock the range now (it is unlocked again).
bool RegionFree(const std::string& path, std::int64_t offset, std::int64_t length) {
    // The probe works through a handle of its own, so a lock that a manager holds in this same
    // process has to conflict with it.
    const TKXDBOSHandle h = OSOpenFile(path, false, false, false, false);
    // An open failure throws instead of returning false, because false would read as "region is
    // locked" and could satisfy an EXPECT_FALSE for the wrong reason.
    if (h == kOSInvalidHandle) throw std::runtime_error("cannot open " + path);
    const bool locked = OSLockFileRegion(h, offset, length);
    if (locked) OSUnlockFileRegion(h, offset, length);
    OSCloseFile(h);
    return locked;
}

std::vector<std::string> SlotNames(const TKXDBDatabaseLockManager& m) {
    std::vector<std::string> names;
    // Slot() counts from 0 while SlotNumber() counts from 1, so names[0] belongs to slot number 1.
    for (int i = 0; i < m.SlotCount(); ++i) names.push_back(m.Slot(i)->TableName());
    return names;
}

std::vector<std::string> LockDirEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before tests compare them. The
    // comparison is bytewise: "Schueler.idx" comes before "kxdb.lck".
    std::sort(names.begin(), names.end());
    return names;
}

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Startup("kxdb.lck");
        // With zero timeouts a conflicting lock is refused at once, so tests that expect an error
        // code don't have to sit out a wait.
        engine.SetTableReadLockTimeout(0);
        engine.SetTableWriteLockTimeout(0);
        engine.SetTableTransLockTimeout(0);
        // The managers get the directory with a trailing separator, while the helpers that list or
        // chmod it use dir.path() without one.
        directory = dir.path() + "/";
        lockPath = dir.file("kxdb.lck");
    }
    void TearDown() override { engine.Shutdown(); }

    void AddTables(const std::vector<std::string>& files) {
        // Empty files are enough here: the slot list is built from the file names, and no test in
        // this fixture opens a table's data.
        for (const std::string& f : files) kxtest::WriteFileBytes(dir.file(f), "");
    }
    std::unique_ptr<TKXDBDatabaseLockManager> Open(const std::string& directoryName) {
        auto m = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule", directoryName, false);
        m->OpenLockFile();
        return m;
    }
    std::unique_ptr<TKXDBDatabaseLockManager> Open() { return Open(directory); }

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::string directory;
    std::string lockPath;
};

// ---------------------------------------------------------------------------
// A new lock file and its list

TEST_F(LockFileTest, NewLockFileListsTheDataFilesOfTheDirectoryAsSlots) {
    AddTables({"Schueler.dat", "Klassen.dat", "Lehrer.dat", "Schueler.idx", "notiz.txt"});
    auto m = Open();
    ASSERT_FALSE(m->LockingOff());
    // The slots come out sorted by name, not in the order the files were made. Only the .dat files
    // count, and the extension is dropped.
    EXPECT_EQ(SlotNames(*m), (std::vector<std::string>{"Klassen", "Lehrer", "Schueler"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->Slot(i)->SlotNumber(), i + 1);
    // The first write of the list leaves the counter at 1.
    EXPECT_EQ(m->ChangeCounter(), 1u);
    // The image is the counter 1, the length 28 and the names. The length counts its own 4 bytes
    // plus one length byte per name: 4 + 8 + 7 + 9 = 28, so the file has 32 bytes.
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(1, {"Klassen", "Lehrer", "Schueler"}));
    // Nothing but the lock file was added to the directory.
    EXPECT_EQ(LockDirEntries(dir.path()), (std::vector<std::string>{"Klassen.dat", "Lehrer.dat", "Schueler.dat",
                                                                      "Schueler.idx", "kxdb.lck", "notiz.txt"}));
}

TEST_F(LockFileTest, AnExistingLockFileIsReadNotRebuilt) {
    AddTables({"Klassen.dat"});
    // "Alt" has no data file in the directory. It must still keep slot 1, since dropping it would
    // move "Klassen" to another slot number and so to other lock bytes than a session that already
    // read the list uses.
    kxtest::WriteFileBytes(lockPath, kxtest::LockFileImage(41, {"Alt", "Klassen"}));
    auto m = Open();
    EXPECT_EQ(SlotNames(*m), (std::vector<std::string>{"Alt", "Klassen"}));
    EXPECT_EQ(m->ChangeCounter(), 41u);
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(41, {"Alt", "Klassen"}));
}

TEST_F(LockFileTest, SlotsAreFoundWithoutRegardToCaseAndAppendedWhenMissing) {
    AddTables({"Klassen.dat", "Schueler.dat"});
    auto a = Open();
    auto b = Open();  // a second session on the same directory
    TKXDBTableLockManager* s = a->GetTableLock("SCHUELER");
    EXPECT_EQ(s->SlotNumber(), 2);
    // The same object must come back, not merely an equal number: index 1 holds slot number 2.
    EXPECT_EQ(s, a->Slot(1));
    EXPECT_EQ(a->ChangeCounter(), 1u);  // nothing written

    // This name is not in the list, so it is appended behind the existing slots, and the rewritten
    // file carries counter 2 instead of 1.
    TKXDBTableLockManager* z = a->GetTableLock("Zeugnisse");
    EXPECT_EQ(z->SlotNumber(), 3);
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(2, {"Klassen", "Schueler", "Zeugnisse"}));

    // The other session learns of the new slot instead of adding it again.
    EXPECT_EQ(b->GetTableLock("zeugnisse")->SlotNumber(), 3);
    EXPECT_EQ(b->SlotCount(), 3);
    // Session b took over the list with its counter. Had it appended "zeugnisse" itself, the
    // counter would be 3 and the slot number 4.
    EXPECT_EQ(b->ChangeCounter(), 2u);
    EXPECT_EQ(b->GetTableLock("Noten")->SlotNumber(), 4);
    EXPECT_EQ(a->GetTableLock("Noten")->SlotNumber(), 4);
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath),
              kxtest::LockFileImage(3, {"Klassen", "Schueler", "Zeugnisse", "Noten"}));
}

TEST_F(LockFileTest, OverlongNamesAreCutAndKeepTheirSlot) {
    auto m = Open();
    const std::string longName(300, 'x');
    TKXDBTableLockManager* first = m->GetTableLock(longName);
    // A name is stored behind a single length byte, so 255 characters is the longest that fits.
    EXPECT_EQ(first->TableName().size(), 255u);
    // The lookup has to cut the name in the same way as the append. Comparing all 300 characters
    // with the stored 255 would never match and would add a new slot on each call.
    EXPECT_EQ(m->GetTableLock(longName), first);
    EXPECT_EQ(m->SlotCount(), 1);
    // Counter 2 has two writes behind it: the empty list of the new file gave 1, the appended name
    // gave 2.
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(2, {std::string(255, 'x')}));
}

TEST_F(LockFileTest, TheChangeCounterWrapsToOneAndIsNeverZero) {
    // The highest counter is 2147483647, the largest signed 32-bit value. It and the larger
    // 0xFFFFFFFF are both followed by 1, and 0 also leads to 1, so 0 is never a result.
    const struct {
        std::uint32_t in, out;
    } cases[] = {{0, 1}, {1, 2}, {41, 42}, {2147483646u, 2147483647u}, {2147483647u, 1}, {0xFFFFFFFFu, 1}};
    for (const auto& c : cases) EXPECT_EQ(NextLockListCounter(c.in), c.out) << c.in;

    // The same wrap through a real append: the file starts at the highest counter, and adding
    // "Lehrer" must store 1.
    kxtest::WriteFileBytes(lockPath, kxtest::LockFileImage(2147483647u, {"Klassen"}));
    auto m = Open();
    m->GetTableLock("Lehrer");
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(1, {"Klassen", "Lehrer"}));
}

// ---------------------------------------------------------------------------
// The 4,096-slot limit

TEST_F(LockFileTest, The4097thTableRaisesDatabaseFullAndChangesNothing) {
    // An existing list is read as it is, so 4,095 slots need no data files. One place is left,
    // which "neu" takes as number 4,096.
    kxtest::WriteFileBytes(lockPath, kxtest::LockFileImage(7, kxtest::NumberedNames(4095)));
    auto m = Open();
    ASSERT_EQ(m->SlotCount(), 4095);
    EXPECT_EQ(m->GetTableLock("neu")->SlotNumber(), 4096);
    EXPECT_EQ(m->GetTableLock("T17")->SlotNumber(), 17);
    // The snapshot is taken after the last slot is filled, so that the refused append can be
    // compared byte for byte.
    const std::string full = kxtest::ReadFileBytes(lockPath);

    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { m->GetTableLock("noch einer"); }, &raised), KXDB_DATABASEFULL);
    EXPECT_EQ(raised.Database, "Schule");
    EXPECT_EQ(m->SlotCount(), 4096);
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), full);
    // The list write lock was given back.
    EXPECT_TRUE(RegionFree(lockPath, engine.LockListRegionStart(), 65535));
    // Known names still find their slots.
    EXPECT_EQ(m->GetTableLock("neu")->SlotNumber(), 4096);
}

// ---------------------------------------------------------------------------
// Damaged lists

TEST_F(LockFileTest, ADamagedListRaisesAndLeavesTheSlotsAlone) {
    // Each case replaces the file behind an open manager. In the third, length 7 leaves 3 bytes
    // for names after its own 4, but the first name claims 10. In the fourth, the list says 19
    // bytes and the file ends after 12, so reading fails before the names can be judged.
    const struct {
        const char* what;
        std::string bytes;
        std::uint16_t code;
    } cases[] = {
        {"length below 4", kxtest::LockFileImage(9, {}).substr(0, 4) + std::string("\x03\0\0\0", 4), KXDB_FILECORRUPT},
        {"absurd length", kxtest::LockFileImage(9, {}).substr(0, 4) + std::string("\xff\xff\xff\x7f", 4),
         KXDB_FILECORRUPT},
        {"name runs past the list", kxtest::LockFileImage(9, {"ab"}).substr(0, 4) + std::string("\x07\0\0\0", 4) +
                                        "\x0a" "abc",
         KXDB_FILECORRUPT},
        {"list longer than the file", kxtest::LockFileImage(9, {"Klassen", "Lehrer"}).substr(0, 12), KXDB_READERR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(lockPath);
        // Each round opens on an intact list with counter 1. The damaged bytes carry counter 9, so
        // the manager faces a list that differs from the one it knows.
        kxtest::WriteFileBytes(lockPath, kxtest::LockFileImage(1, {"Klassen"}));
        auto m = Open();
        ASSERT_EQ(m->SlotCount(), 1);
        kxtest::WriteFileBytes(lockPath, c.bytes);
        // "Lehrer" is not among the known slots, which forces the manager to go to the file and
        // meet the damage there.
        EXPECT_EQ(CodeOf([&] { m->GetTableLock("Lehrer"); }), c.code);
        EXPECT_EQ(m->SlotCount(), 1);
        EXPECT_TRUE(RegionFree(lockPath, engine.LockListRegionStart(), 65535));
    }
}

// ---------------------------------------------------------------------------
// Read-only databases

TEST_F(LockFileTest, AReadOnlyLockFileSwitchesLockingOff) {
    kxtest::WriteFileBytes(lockPath, kxtest::LockFileImage(3, {"Klassen"}));
    // The mode bits must bind the user running the test; a superuser could still open the file for
    // writing.
    ASSERT_EQ(chmod(lockPath.c_str(), 0444), 0);
    auto m = Open();
    EXPECT_TRUE(m->LockingOff());
    // Every lock succeeds without touching the file.
    TKXDBTableLockManager* s = m->GetTableLock("Klassen");
    EXPECT_TRUE(s->ReadLock());
    s->ReadUnlock();
    EXPECT_TRUE(s->WriteLock(true));
    s->WriteUnlock(true);
    m->TransLockAll();
    m->TransUnlockAll();
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(3, {"Klassen"}));
}

TEST_F(LockFileTest, AReadOnlyOrMissingDirectoryGetsNoLockFileAndNoLocking) {
    AddTables({"Klassen.dat"});
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    auto m = Open();
    EXPECT_TRUE(m->LockingOff());
    EXPECT_FALSE(std::filesystem::exists(lockPath));
    // Write permission is restored so that the temporary directory can be emptied again
    // afterwards.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

    // This directory was never created. Opening must neither throw nor create it, but only switch
    // locking off.
    auto missing = Open(dir.file("fehlt") + "/");
    EXPECT_TRUE(missing->LockingOff());
}

// ---------------------------------------------------------------------------
// Two sessions creating the lock file at once

TEST_F(LockFileTest, ACreatorThatLosesTheRaceUsesTheWinnersList) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        const std::string d = inMemory ? std::string("\\Memory\\") : directory;
        // The winner is declared outside the hook, so it outlives the call and can be checked
        // against the loser below.
        std::unique_ptr<TKXDBDatabaseLockManager> winner;
        TKXDBDatabaseLockManager loser(engine, "Schule", d, inMemory);
        // While the loser lists the directory, the winner creates the file
        // with a list of its own.
        loser.OnGetTableNames = [&](std::vector<std::string>& names) {
            winner = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule", d, inMemory);
            winner->OnGetTableNames = [](std::vector<std::string>& n) { n = {"Klassen", "Lehrer"}; };
            winner->OpenLockFile();
            names = {"Fremd"};
        };
        loser.OpenLockFile();
        ASSERT_TRUE(winner);
        EXPECT_FALSE(winner->LockingOff());
        EXPECT_FALSE(loser.LockingOff());
        EXPECT_EQ(SlotNames(loser), (std::vector<std::string>{"Klassen", "Lehrer"}));
        // A second write of the list by the loser would have raised the counter to 2.
        EXPECT_EQ(loser.ChangeCounter(), 1u);
        if (!inMemory) {
            EXPECT_EQ(kxtest::ReadFileBytes(lockPath), kxtest::LockFileImage(1, {"Klassen", "Lehrer"}));
            EXPECT_EQ(LockDirEntries(dir.path()), (std::vector<std::string>{"kxdb.lck"}));
        } else {
            std::vector<std::string> files;
            engine.ListFiles(true, "\\Memory\\*", files, true, false);
            EXPECT_EQ(files, (std::vector<std::string>{"kxdb.lck"}));
        }
        // Both sessions lock the same file.
        loser.GetTableLock("Lehrer")->WriteLock(true);
        EXPECT_EQ(CodeOf([&] { winner->GetTableLock("Lehrer")->ReadLock(); }), KXDB_READLOCK);
    }
}

// ---------------------------------------------------------------------------
// Where the regions lie

TEST_F(LockFileTest, EveryRegionLocksExactlyItsDocumentedBytes) {
    AddTables({"a.dat", "b.dat", "c.dat", "d.dat"});
    auto m = Open();
    TKXDBTableLockManager* slot3 = m->GetTableLock("c");
    ASSERT_EQ(slot3->SlotNumber(), 3);
    // M is 9223372036854775807, the largest signed 64-bit offset. Downwards from there lie the
    // list region, one transaction byte per slot (slot n at list - n, so slot 4,096 at B), and
    // then the table regions (slot n starting at B - n x 65,535).
    const std::int64_t list = 9223372036854710272LL;        // M - 65,535
    const std::int64_t B = 9223372036854706176LL;           // M - 65,535 - 4,096
    const std::int64_t region3 = 9223372036854509571LL;     // B - 3 x 65,535
    const std::int64_t allTables = 9223372036586274816LL;   // B - 4,096 x 65,535
    // Each case names the outermost bytes that must be locked and the nearest ones that must stay
    // free. For the table region of slot 3, the byte before it is the last of slot 4 and the byte
    // after it the first of slot 2, so an offset wrong by one shows up.
    const struct {
        const char* what;
        std::function<void()> lock, unlock;
        std::vector<std::int64_t> held, free;
    } cases[] = {
        {"list write lock", [&] { m->WriteLockList(); }, [&] { m->WriteUnlockList(); },
         {list, list + 65534}, {list - 1}},
        {"transaction byte of slot 3", [&] { slot3->TransLock(); }, [&] { slot3->TransUnlock(); },
         {list - 3}, {list - 2, list - 4}},
        {"table region of slot 3", [&] { slot3->WriteLock(false); }, [&] { slot3->WriteUnlock(false); },
         {region3, region3 + 65534}, {region3 - 1, region3 + 65535}},
        {"all transaction bytes", [&] { m->TransLockAll(); }, [&] { m->TransUnlockAll(); },
         {B, B + 4095}, {B - 1, list}},
        {"all table regions", [&] { m->WriteLockAll(); }, [&] { m->WriteUnlockAll(); },
         {allTables, B - 1}, {allTables - 1, B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.lock();
        for (std::int64_t b : c.held) EXPECT_FALSE(RegionFree(lockPath, b, 1)) << b;
        for (std::int64_t b : c.free) EXPECT_TRUE(RegionFree(lockPath, b, 1)) << b;
        c.unlock();
        // Probing again after the unlock shows that it covers the same bytes as the lock.
        for (std::int64_t b : c.held) EXPECT_TRUE(RegionFree(lockPath, b, 1)) << b;
    }
    // A read lock holds one byte of the region: the one it remembers.
    ASSERT_TRUE(slot3->ReadLock());
    // The remembered byte counts from 1, so its offset in the region is p - 1. It ranges from 1 to
    // 65,534, which leaves the last of the region's 65,535 bytes unused by readers.
    const std::uint16_t p = slot3->ReadByte();
    ASSERT_GE(p, 1);
    ASSERT_LE(p, 65534);
    EXPECT_FALSE(RegionFree(lockPath, region3 + p - 1, 1));
    // A neighbour of the held byte must be free: for p = 10 offset 9 is held and offset 8 is
    // probed. For p = 1 there is no earlier byte in the region, so offset 1 is probed instead.
    EXPECT_TRUE(RegionFree(lockPath, region3 + (p == 1 ? 1 : p - 2), 1));
    slot3->ReadUnlock();
    EXPECT_TRUE(RegionFree(lockPath, region3, 65535));
}

}  // namespace lock_file_test
}  // namespace
