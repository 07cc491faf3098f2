// A lock file whose list cannot be read (garbage from a broken copy, a file
// cut short) is rebuilt from the directory's tables when the database opens
// and nobody else has it open, so the database stays writable with working
// locks; while a real second process has it open it is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/session/lock_fixture.h"
#include "engine/storage/session/lock_file.h"
#include "support/child_process.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace damaged_lock_file_test {

class DamagedLockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Startup("kxdb.lck");
        engine.SetTableReadLockTimeout(0);
        engine.SetTableWriteLockTimeout(0);
        engine.SetTableTransLockTimeout(0);
        directory = dir.path() + "/";
        lockPath = dir.file("kxdb.lck");
        for (const char* t : {"Klassen", "Lehrer", "Schueler"})
            kxtest::CreateTableFile(engine, dir.file(std::string(t) + ".dat"));
    }
    void TearDown() override { engine.Shutdown(); }

    std::unique_ptr<TKXDBDatabaseLockManager> Open() {
        auto m = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule", directory, false);
        m->OpenLockFile();
        return m;
    }
    static std::vector<std::string> Names(const TKXDBDatabaseLockManager& m) {
        std::vector<std::string> names;
        for (int i = 0; i < m.SlotCount(); ++i) names.push_back(m.Slot(i)->TableName());
        std::sort(names.begin(), names.end());
        return names;
    }

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::string directory;
    std::string lockPath;
};

std::string Garbage(std::size_t n) {
    std::string bytes;
    std::uint32_t x = 0x2545F491u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x & 0xFF);
    }
    return bytes;
}

TEST_F(DamagedLockFileTest, AnUnreadableListIsRebuiltFromTheDirectoryAndLocksWork) {
    const std::string sound = kxtest::LockFileImage(7, {"Klassen", "Lehrer"});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", Garbage(4000)},
        {"garbage shorter than the header", Garbage(5)},
        {"absurd list length", sound.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4) + sound.substr(8)},
        {"list longer than the file", sound.substr(0, sound.size() - 3)},
        {"name runs past the list", sound.substr(0, 4) + std::string("\x07\0\0\0", 4) + "\x0a" "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxtest::WriteFileBytes(lockPath, c.bytes);
        auto m = Open();
        ASSERT_FALSE(m->LockingOff());
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Klassen", "Lehrer", "Schueler"}));
        // The file holds the new list, nothing of the garbage behind it.
        EXPECT_EQ(kxtest::ReadFileBytes(lockPath).size(),
                  kxtest::LockFileImage(1, {"Klassen", "Lehrer", "Schueler"}).size());
        // Writing works: a new slot is added and a write lock taken.
        TKXDBTableLockManager* slot = m->GetTableLock("Noten");
        EXPECT_EQ(slot->SlotNumber(), 4);
        EXPECT_TRUE(slot->WriteLock(true));
        slot->WriteUnlock(true);
        // A second session of the database reads the rebuilt list.
        auto second = Open();
        EXPECT_EQ(second->GetTableLock("noten")->SlotNumber(), 4);
    }
}

TEST_F(DamagedLockFileTest, ASoundListIsNeverRebuilt) {
    const std::string sound = kxtest::LockFileImage(9, {"Lehrer", "Fehlt"});
    kxtest::WriteFileBytes(lockPath, sound);
    auto m = Open();
    ASSERT_FALSE(m->LockingOff());
    EXPECT_EQ(m->GetTableLock("Fehlt")->SlotNumber(), 2);
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), sound);
}

TEST_F(DamagedLockFileTest, ALockFileAnotherProcessHasOpenIsLeftAlone) {
    kxtest::ChildProcess child("lockfile_helper", {directory});
    ASSERT_EQ(child.Ask("timeouts 0 0 0"), "OK");
    ASSERT_EQ(child.Ask("open"), "OK 3 on");
    const std::string garbage = Garbage(300);
    kxtest::WriteFileBytes(lockPath, garbage);

    // Its slots could not be trusted against a new list: this session works
    // without locks (read-only) instead, and the file stays as it is.
    auto m = Open();
    EXPECT_TRUE(m->LockingOff());
    EXPECT_EQ(kxtest::ReadFileBytes(lockPath), garbage);

    // Once the other process is gone, the next open rebuilds it.
    EXPECT_EQ(child.Ask("quit"), "OK");
    child.Wait();
    auto again = Open();
    EXPECT_FALSE(again->LockingOff());
    EXPECT_EQ(Names(*again), (std::vector<std::string>{"Klassen", "Lehrer", "Schueler"}));
}

}  // namespace damaged_lock_file_test
}  // namespace
