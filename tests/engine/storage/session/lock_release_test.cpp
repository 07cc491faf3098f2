// Ending the locks of a table that holds many records: at the end of a
// transaction exactly the deferred records are released (records still
// locked stay locked), on closing every record goes; records spread over the
// whole range, beyond the first bitmap size and next to each other, come
// free for another session of the same table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/lock_fixture.h"
#include "engine/storage/session/locks.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace lock_release_test {

class LockReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Startup("kxdb.lck");
        engine.SetTableReadLockTimeout(0);
        engine.SetTableWriteLockTimeout(0);
        engine.SetTableTransLockTimeout(0);
        kxtest::CreateTableFile(engine, dir.file("Schueler.dat"));
        dbA = Database();
        dbB = Database();
        a = Table(*dbA);
        b = Table(*dbB);
        b->retryCount = 0;
    }
    void TearDown() override {
        a.reset();
        b.reset();
        dbA.reset();
        dbB.reset();
        engine.Shutdown();
    }

    std::unique_ptr<TKXDBDatabaseLockManager> Database() {
        auto m = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule", dir.path() + "/", false);
        m->OpenLockFile();
        return m;
    }
    std::unique_ptr<kxtest::LockTable> Table(TKXDBDatabaseLockManager& db) {
        auto t = std::make_unique<kxtest::LockTable>(engine, dir.file("Schueler.dat"), "Schueler");
        t->Locks().SetSlot(db.GetTableLock("Schueler"));
        return t;
    }
    void Lock(kxtest::LockTable& t, std::int32_t n) {
        t.Locks().LockRecord(n);
        t.Locks().ReadUnlock();
    }
    // Whether session b can lock record n now (given back at once).
    bool FreeForB(std::int32_t n) {
        const bool free = CodeOf([&] { b->Locks().LockRecord(n); }) == 0;
        b->Locks().ReadUnlock();
        if (free) b->Locks().UnlockRecord(n);
        return free;
    }

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::unique_ptr<TKXDBDatabaseLockManager> dbA, dbB;
    std::unique_ptr<kxtest::LockTable> a, b;
};

// Neighbours, gaps, both ends of the first bitmap and beyond it.
const std::vector<std::int32_t> kReleased = {1, 2, 3, 10, 500, 8191, 8192, 8193, 9000, 20000};
const std::vector<std::int32_t> kStillLocked = {4, 11, 8194};

TEST_F(LockReleaseTest, EndOfTransactionReleasesExactlyTheDeferredRecords) {
    a->inTransaction = true;
    for (std::int32_t n : kReleased) Lock(*a, n);
    for (std::int32_t n : kStillLocked) Lock(*a, n);
    for (std::int32_t n : kReleased) a->Locks().UnlockRecord(n);
    ASSERT_EQ(a->Locks().DeferredRecordCount(), kReleased.size());
    for (std::int32_t n : kReleased) EXPECT_FALSE(FreeForB(n)) << n;

    a->inTransaction = false;
    a->Locks().ReleaseLocks(true);
    EXPECT_EQ(a->Locks().DeferredRecordCount(), 0u);
    EXPECT_EQ(a->Locks().LockedRecordCount(), kStillLocked.size());
    for (std::int32_t n : kReleased) EXPECT_TRUE(FreeForB(n)) << n;
    for (std::int32_t n : kStillLocked) {
        EXPECT_TRUE(a->Locks().RecordLocked(n)) << n;
        EXPECT_FALSE(FreeForB(n)) << n;
    }
    // The records no longer deferred can be locked and released again.
    Lock(*a, kReleased.front());
    a->Locks().UnlockRecord(kReleased.front());
    EXPECT_TRUE(FreeForB(kReleased.front()));
}

TEST_F(LockReleaseTest, ClosingReleasesLockedAndDeferredRecordsOutsideATransaction) {
    for (std::int32_t n : kReleased) Lock(*a, n);
    for (std::int32_t n : kStillLocked) Lock(*a, n);
    a->Locks().ReleaseLocks(false);
    EXPECT_EQ(a->Locks().LockedRecordCount(), 0u);
    EXPECT_EQ(a->Locks().DeferredRecordCount(), 0u);
    for (std::int32_t n : kReleased) EXPECT_TRUE(FreeForB(n)) << n;
    for (std::int32_t n : kStillLocked) EXPECT_TRUE(FreeForB(n)) << n;
    // Nothing is held any more: the table lock is free for the other session.
    EXPECT_FALSE(b->Locks().LockTable());
    b->Locks().UnlockTable();
}

TEST_F(LockReleaseTest, ClosingInsideATransactionKeepsEveryByteUntilItsEnd) {
    a->inTransaction = true;
    for (std::int32_t n : kReleased) Lock(*a, n);
    a->Locks().UnlockRecord(kReleased.front());
    a->Locks().ReleaseLocks(false);
    // Released but deferred: other sessions still meet the locks.
    EXPECT_EQ(a->Locks().LockedRecordCount(), 0u);
    EXPECT_EQ(a->Locks().DeferredRecordCount(), kReleased.size());
    for (std::int32_t n : kReleased) EXPECT_FALSE(FreeForB(n)) << n;
    a->inTransaction = false;
    a->Locks().ReleaseLocks(true);
    for (std::int32_t n : kReleased) EXPECT_TRUE(FreeForB(n)) << n;
}

}  // namespace lock_release_test
}  // namespace
