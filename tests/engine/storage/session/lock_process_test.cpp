// Locks between two real processes on one database directory: the lock file
// a second process creates, the table list both see, table read and write
// locks, record and table locks (also freed when their holder is killed),
// releases deferred by a transaction, read-only directories and the
// 4,096-slot limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

#include "engine/base/errors.h"
#include "engine/storage/session/lock_fixture.h"
#include "support/child_process.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace lock_process_test {


class LockProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Startup("kxdb.lck");
        engine.SetTableReadLockTimeout(0);
        engine.SetTableWriteLockTimeout(0);
        engine.SetTableTransLockTimeout(0);
        directory = dir.path() + "/";
    }
    void TearDown() override {
        table.reset();
        database.reset();
        engine.Shutdown();
    }

    std::unique_ptr<kxtest::ChildProcess> Child() {
        auto child = std::make_unique<kxtest::ChildProcess>("lockfile_helper", std::vector<std::string>{directory});
        EXPECT_EQ(child->Ask("timeouts 0 0 0"), "OK");
        return child;
    }
    void OpenDatabase() {
        database = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule", directory, false);
        database->OpenLockFile();
        ASSERT_FALSE(database->LockingOff());
    }
    void OpenTable(const std::string& name) {
        table = std::make_unique<kxtest::LockTable>(engine, dir.file(name + ".dat"), name);
        table->Locks().SetSlot(database->GetTableLock(name));
    }

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::string directory;
    std::unique_ptr<TKXDBDatabaseLockManager> database;
    std::unique_ptr<kxtest::LockTable> table;
};

TEST_F(LockProcessTest, ALockFileMadeByAnotherProcessListsTheTablesForBoth) {
    for (const char* t : {"Schueler", "Klassen", "Lehrer"}) kxtest::CreateTableFile(engine, dir.file(std::string(t) + ".dat"));
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 3 on");
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("kxdb.lck")), kxtest::LockFileImage(1, {"Klassen", "Lehrer", "Schueler"}));
    OpenDatabase();
    ASSERT_EQ(database->SlotCount(), 3);
    EXPECT_EQ(database->GetTableLock("schueler")->SlotNumber(), 3);
    // Slots added by either process are found by the other.
    EXPECT_EQ(database->GetTableLock("Noten")->SlotNumber(), 4);
    EXPECT_EQ(child->Ask("slot NOTEN"), "OK 4");
    EXPECT_EQ(child->Ask("slot Zeugnisse"), "OK 5");
    EXPECT_EQ(database->GetTableLock("zeugnisse")->SlotNumber(), 5);
    EXPECT_EQ(child->Ask("names"), "OK Klassen,Lehrer,Schueler,Noten,Zeugnisse");
}

TEST_F(LockProcessTest, TableReadAndWriteLocksConflictAcrossProcesses) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    OpenDatabase();
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 1 on");
    TKXDBTableLockManager* slot = database->GetTableLock("Schueler");

    // Readers share, a writer waits for them.
    ASSERT_EQ(child->Ask("read Schueler"), "OK 1");
    EXPECT_TRUE(slot->ReadLock());
    slot->ReadUnlock();
    EXPECT_EQ(CodeOf([&] { slot->WriteLock(true); }), KXDB_WRITELOCK);
    // A waiting writer gets the table as soon as the reader lets go.
    engine.SetTableWriteLockTimeout(30);
    ASSERT_EQ(child->Ask("after 300 readun Schueler"), "OK");
    EXPECT_TRUE(slot->WriteLock(true));
    EXPECT_EQ(child->ReadLine(), "OK");
    EXPECT_EQ(child->Ask("read Schueler"), "ERR 10225");
    EXPECT_EQ(child->Ask("trans Schueler"), "ERR 10229");
    slot->WriteUnlock(true);
    EXPECT_EQ(child->Ask("write Schueler"), "OK 1");
    EXPECT_EQ(CodeOf([&] { slot->ReadLock(); }), KXDB_READLOCK);
    // A killed holder's locks go with its process.
    child->Kill();
    EXPECT_TRUE(slot->ReadLock());
}

// Asks the reader for the table's read lock until it is refused (a
// granted one is given back at once); true when a refusal came within
// tries.
bool ReadIsRefused(kxtest::ChildProcess& reader, const std::string& table, int tries) {
    for (int i = 0; i < tries; ++i) {
        const std::string answer = reader.Ask("read " + table);
        if (answer == "ERR 10225") return true;
        EXPECT_EQ(answer, "OK 1");
        EXPECT_EQ(reader.Ask("readun " + table), "OK");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A writer waiting for the readers inside a table keeps new readers out, so
// that readers coming one after the other never starve it; a wait that
// times out leaves nothing behind, and one that cannot complete gives way
// now and then to a reader that waits too.
TEST_F(LockProcessTest, AWaitingWriterKeepsNewReadersOutUntilItHasWritten) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    OpenDatabase();
    TKXDBTableLockManager* slot = database->GetTableLock("Schueler");
    auto writer = Child();
    auto reader = Child();
    ASSERT_EQ(writer->Ask("open"), "OK 1 on");
    ASSERT_EQ(reader->Ask("open"), "OK 1 on");
    ASSERT_TRUE(slot->ReadLock());

    ASSERT_EQ(writer->Ask("timeouts 0 30 30"), "OK");
    ASSERT_EQ(writer->Ask("after 0 write Schueler"), "OK");
    // While the writer waits for this process's reader, the other reader is
    // refused; the table was free for readers before.
    EXPECT_TRUE(ReadIsRefused(*reader, "Schueler", 400));
    slot->ReadUnlock();
    EXPECT_EQ(writer->ReadLine(), "OK 1");
    EXPECT_EQ(reader->Ask("read Schueler"), "ERR 10225");
    ASSERT_EQ(writer->Ask("writeun Schueler"), "OK");
    ASSERT_EQ(reader->Ask("read Schueler"), "OK 1");
    ASSERT_EQ(reader->Ask("readun Schueler"), "OK");

    // A wait that times out gives back everything it held on the way.
    ASSERT_TRUE(slot->ReadLock());
    ASSERT_EQ(writer->Ask("timeouts 0 1 1"), "OK");
    EXPECT_EQ(writer->Ask("write Schueler", 30000), "ERR 10227");
    ASSERT_EQ(reader->Ask("read Schueler"), "OK 1");
    ASSERT_EQ(reader->Ask("readun Schueler"), "OK");
    slot->ReadUnlock();
    ASSERT_EQ(reader->Ask("timeouts 0 0 0"), "OK");
    ASSERT_EQ(reader->Ask("write Schueler"), "OK 1");
    ASSERT_EQ(reader->Ask("writeun Schueler"), "OK");

    // A reader that never lets go: a reader with a wait of its own still
    // gets in while the writer waits on.
    ASSERT_TRUE(slot->ReadLock());
    ASSERT_EQ(writer->Ask("timeouts 0 30 30"), "OK");
    ASSERT_EQ(writer->Ask("after 0 write Schueler"), "OK");
    EXPECT_TRUE(ReadIsRefused(*reader, "Schueler", 400));
    ASSERT_EQ(reader->Ask("timeouts 20 0 0"), "OK");
    EXPECT_EQ(reader->Ask("read Schueler", 30000), "OK 1");
    ASSERT_EQ(reader->Ask("readun Schueler"), "OK");
    slot->ReadUnlock();
    EXPECT_EQ(writer->ReadLine(30000), "OK 1");
}

TEST_F(LockProcessTest, RecordAndTableLocksConflictAndDieWithTheirHolder) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    OpenDatabase();
    OpenTable("Schueler");
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 1 on");
    ASSERT_EQ(child->Ask("table Schueler"), "OK");

    ASSERT_EQ(child->Ask("lockrec Schueler 5"), "OK 0");
    EXPECT_EQ(CodeOf([&] { table->Locks().LockRecord(5); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(CodeOf([&] { table->Locks().LockTable(); }), KXDB_LOCKED);
    EXPECT_FALSE(table->Locks().LockRecord(6));
    table->Locks().ReadUnlock();
    EXPECT_EQ(child->Ask("lockrec Schueler 6"), "ERR 10258");
    EXPECT_EQ(child->Ask("locktab Schueler"), "ERR 10241");
    table->Locks().UnlockRecord(6);

    child->Kill();
    EXPECT_FALSE(table->Locks().LockRecord(5));
    table->Locks().ReadUnlock();
    table->Locks().UnlockRecord(5);

    auto second = Child();
    ASSERT_EQ(second->Ask("open"), "OK 1 on");
    ASSERT_EQ(second->Ask("table Schueler"), "OK");
    ASSERT_EQ(second->Ask("locktab Schueler"), "OK 0");
    EXPECT_EQ(CodeOf([&] { table->Locks().LockRecord(1); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(CodeOf([&] { table->Locks().LockTable(); }), KXDB_LOCKED);
    EXPECT_EQ(second->Ask("locksem Schueler 3"), "OK 1");
    EXPECT_FALSE(table->Locks().LockSemaphore(3));
    second->Kill();
    EXPECT_FALSE(table->Locks().LockTable());
    EXPECT_TRUE(table->Locks().LockSemaphore(3));
}

TEST_F(LockProcessTest, ATransactionKeepsReleasedRecordsFromOtherProcessesUntilItEnds) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    OpenDatabase();
    OpenTable("Schueler");
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 1 on");
    ASSERT_EQ(child->Ask("table Schueler"), "OK");

    ASSERT_EQ(child->Ask("begin"), "OK");
    ASSERT_EQ(child->Ask("lockrec Schueler 5"), "OK 0");
    ASSERT_EQ(child->Ask("readun Schueler"), "OK");
    ASSERT_EQ(child->Ask("unlockrec Schueler 5"), "OK");
    EXPECT_EQ(CodeOf([&] { table->Locks().LockRecord(5); }), KXDB_RECLOCKFAILED);
    ASSERT_EQ(child->Ask("commit"), "OK");
    EXPECT_FALSE(table->Locks().LockRecord(5));
}

TEST_F(LockProcessTest, AChangeByTheOtherProcessIsReportedByTheNextLock) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    OpenDatabase();
    OpenTable("Schueler");
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 1 on");
    ASSERT_EQ(child->Ask("table Schueler"), "OK");
    ASSERT_EQ(child->Ask("touch Schueler"), "OK");
    EXPECT_TRUE(table->Locks().ReadLock());
    table->Locks().ReadUnlock();
    EXPECT_FALSE(table->Locks().ReadLock());
    table->Locks().ReadUnlock();
}

TEST_F(LockProcessTest, AReadOnlyDirectoryOpensWithoutLocking) {
    kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    auto child = Child();
    EXPECT_EQ(child->Ask("open"), "OK 0 off");
    EXPECT_FALSE(std::filesystem::exists(dir.file("kxdb.lck")));
    // Nothing it does is refused, and nothing is locked.
    EXPECT_EQ(child->Ask("write Schueler"), "OK 1");
    chmod(dir.path().c_str(), 0755);
}

TEST_F(LockProcessTest, The4097thTableRaisesDatabaseFullInEitherProcess) {
    kxtest::WriteFileBytes(dir.file("kxdb.lck"), kxtest::LockFileImage(3, kxtest::NumberedNames(4095)));
    OpenDatabase();
    auto child = Child();
    ASSERT_EQ(child->Ask("open"), "OK 4095 on");
    ASSERT_EQ(child->Ask("slot Noten"), "OK 4096");
    // This process has not seen the 4,096th name yet; the list tells it.
    EXPECT_EQ(CodeOf([&] { database->GetTableLock("Zeugnisse"); }), KXDB_DATABASEFULL);
    EXPECT_EQ(database->GetTableLock("noten")->SlotNumber(), 4096);
    EXPECT_EQ(child->Ask("slot Zeugnisse"), "ERR 9480");
}

}  // namespace lock_process_test
}  // namespace
