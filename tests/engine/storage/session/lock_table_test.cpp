// The lock state of a table: read and write brackets with change detection,
// record locks with their retries, the table lock, releases deferred to the
// end of a transaction, and semaphores. Two sessions of one process work on
// the same table file; each has its own data file object and lock state.
#include "engine/storage/session/locks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/session/lock_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace lock_table_test {


class LockTableTest : public ::testing::Test {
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

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::unique_ptr<TKXDBDatabaseLockManager> dbA, dbB;
    std::unique_ptr<kxtest::LockTable> a, b;
};

// ---------------------------------------------------------------------------
// Read and write brackets

TEST_F(LockTableTest, BracketsReportAChangeMadeByAnotherSession) {
    EXPECT_FALSE(a->Locks().ReadLock());  // nothing changed
    EXPECT_FALSE(a->Locks().ReadLock());  // held already: no new check
    EXPECT_EQ(a->refreshCalls, 1);
    a->Locks().ReadUnlock();

    ASSERT_FALSE(b->Locks().WriteLock());
    b->Touch();
    b->Locks().WriteUnlock();
    EXPECT_TRUE(a->Locks().ReadLock());
    a->Locks().ReadUnlock();
    EXPECT_FALSE(a->Locks().ReadLock());
    a->Locks().ReadUnlock();

    b->Touch();
    EXPECT_TRUE(a->Locks().WriteLock());
    EXPECT_TRUE(a->Locks().Slot()->TransLocked());
    a->Locks().WriteUnlock();
    EXPECT_EQ(a->Locks().Slot()->HeldFlags(), 0);
}

TEST_F(LockTableTest, InsideATransactionTheWriteBracketNeitherTakesTheByteNorChecks) {
    a->inTransaction = true;
    ASSERT_TRUE(a->Locks().Slot()->TransLock());
    b->Touch();
    const int before = a->refreshCalls;
    EXPECT_FALSE(a->Locks().WriteLock());
    EXPECT_EQ(a->refreshCalls, before);
    a->Locks().WriteUnlock();
    // The transaction byte stays until the transaction releases it.
    EXPECT_EQ(a->Locks().Slot()->HeldFlags(), KXDB_SLOT_TRANS);
    EXPECT_EQ(CodeOf([&] { b->Locks().WriteLock(); }), KXDB_WRITELOCK);
}

TEST_F(LockTableTest, WithoutASlotOrUnderTheTableLockBracketsTakeNothing) {
    a->Locks().SetSlot(nullptr);
    EXPECT_FALSE(a->Locks().ReadLock());
    EXPECT_FALSE(a->Locks().WriteLock());
    a->Locks().WriteUnlock();
    EXPECT_EQ(a->refreshCalls, 0);
    a->Locks().SetSlot(dbA->GetTableLock("Schueler"));

    a->Locks().LockTable();
    EXPECT_FALSE(a->Locks().ReadLock());
    EXPECT_FALSE(a->Locks().WriteLock());
    EXPECT_EQ(a->Locks().Slot()->HeldFlags(), 0);
}

// ---------------------------------------------------------------------------
// Record locks

TEST_F(LockTableTest, InvalidOrRepeatedRecordLocksAndReleasesRaise) {
    ASSERT_FALSE(a->Locks().LockRecord(5));
    a->Locks().ReadUnlock();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { a->Locks().LockRecord(5); }, &raised), KXDB_RECLOCKFAILED);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(raised.Database, "Schule");
    const struct {
        std::int32_t n;
        std::uint16_t lock, unlock;
    } cases[] = {
        {0, KXDB_RECLOCKFAILED, KXDB_UNLOCKFAILED},
        {-3, KXDB_RECLOCKFAILED, KXDB_UNLOCKFAILED},
        // Numbers past the record range would lock semaphore bytes.
        {1000000000, KXDB_RECLOCKFAILED, KXDB_UNLOCKFAILED},
        {1000000001, KXDB_RECLOCKFAILED, KXDB_UNLOCKFAILED},  // semaphore 1
        {6, 0, KXDB_UNLOCKFAILED},  // lockable, but not locked yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CodeOf([&] { a->Locks().UnlockRecord(c.n); }), c.unlock);
        EXPECT_EQ(CodeOf([&] { a->Locks().LockRecord(c.n); }), c.lock);
        a->Locks().ReadUnlock();
    }
    EXPECT_TRUE(b->Locks().LockSemaphore(1));  // untouched by the refused numbers
    a->Locks().UnlockRecord(5);
    a->Locks().UnlockRecord(6);
    EXPECT_EQ(a->Locks().LockedRecordCount(), 0u);
}

TEST_F(LockTableTest, ARecordLockedElsewhereFailsAfterTheRetriesAndHoldsNothing) {
    ASSERT_FALSE(b->Locks().LockRecord(5));
    b->Locks().ReadUnlock();
    a->retryCount = 3;
    EXPECT_EQ(CodeOf([&] { a->Locks().LockRecord(5); }), KXDB_RECLOCKFAILED);
    // One read lock at the start and one after each of the 3 pauses.
    EXPECT_EQ(a->refreshCalls, 4);
    EXPECT_FALSE(a->Locks().RecordLocked(5));
    EXPECT_EQ(a->Locks().Slot()->HeldFlags(), 0);
    // Other records are free; the read lock taken for them stays held.
    EXPECT_FALSE(a->Locks().LockRecord(6));
    EXPECT_TRUE(a->Locks().Slot()->ReadLocked());
    a->Locks().ReadUnlock();
    b->Locks().UnlockRecord(5);
    EXPECT_FALSE(a->Locks().LockRecord(5));
}

TEST_F(LockTableTest, ARecordLockReportsAChangeAndStrictModeLeavesTheReadLockToTheCaller) {
    b->Touch();
    EXPECT_TRUE(a->Locks().LockRecord(1));
    a->Locks().ReadUnlock();

    a->strict = true;
    b->Touch();
    const int before = a->refreshCalls;
    EXPECT_FALSE(a->Locks().LockRecord(2));
    EXPECT_EQ(a->refreshCalls, before);
    EXPECT_FALSE(a->Locks().Slot()->ReadLocked());
}

// ---------------------------------------------------------------------------
// The table lock

TEST_F(LockTableTest, TheTableLockIsRefusedWhileAnyRecordIsLocked) {
    ASSERT_FALSE(a->Locks().LockRecord(7));
    a->Locks().ReadUnlock();
    EXPECT_EQ(CodeOf([&] { a->Locks().LockTable(); }), KXDB_LOCKED);  // our own record
    EXPECT_EQ(CodeOf([&] { b->Locks().LockTable(); }), KXDB_LOCKED);  // another session's
    EXPECT_FALSE(b->Locks().TableLocked());
    a->Locks().UnlockRecord(7);

    ASSERT_FALSE(b->Locks().LockTable());
    EXPECT_EQ(CodeOf([&] { b->Locks().LockTable(); }), KXDB_LOCKED);
    EXPECT_EQ(CodeOf([&] { a->Locks().LockRecord(1); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(CodeOf([&] { a->Locks().LockTable(); }), KXDB_LOCKED);
    // The holder's own record locks are covered by the table lock.
    EXPECT_FALSE(b->Locks().LockRecord(1));
    EXPECT_FALSE(b->Locks().RecordLocked(1));
    b->Locks().UnlockTable();
    EXPECT_EQ(CodeOf([&] { b->Locks().UnlockTable(); }), KXDB_UNLOCKFAILED);
    EXPECT_FALSE(a->Locks().LockTable());
}

TEST_F(LockTableTest, TheTableLockChecksForChangesOnlyWithoutLockFileLocks) {
    b->Touch();
    EXPECT_TRUE(a->Locks().LockTable());
    a->Locks().UnlockTable();
    b->Touch();
    ASSERT_TRUE(a->Locks().Slot()->TransLock());
    EXPECT_FALSE(a->Locks().LockTable());
}

// ---------------------------------------------------------------------------
// Releases inside a transaction

TEST_F(LockTableTest, ReleasesInsideATransactionWaitForItsEnd) {
    a->inTransaction = true;
    ASSERT_FALSE(a->Locks().LockRecord(5));
    a->Locks().ReadUnlock();
    a->Locks().UnlockRecord(5);
    EXPECT_FALSE(a->Locks().RecordLocked(5));
    EXPECT_TRUE(a->Locks().RecordReleaseDeferred(5));
    EXPECT_EQ(CodeOf([&] { b->Locks().LockRecord(5); }), KXDB_RECLOCKFAILED);
    b->Locks().ReadUnlock();
    // The transaction may lock it again: the byte is still ours.
    EXPECT_FALSE(a->Locks().LockRecord(5));
    EXPECT_FALSE(a->Locks().RecordReleaseDeferred(5));
    a->Locks().UnlockRecord(5);
    // A deferred record keeps the table lock out.
    EXPECT_EQ(CodeOf([&] { a->Locks().LockTable(); }), KXDB_LOCKED);

    a->inTransaction = false;
    a->Locks().ReleaseLocks(true);
    EXPECT_EQ(a->Locks().DeferredRecordCount(), 0u);
    EXPECT_FALSE(b->Locks().LockRecord(5));
}

TEST_F(LockTableTest, ADeferredTableUnlockEndsWithTheTransactionUnlessLockedAgain) {
    a->inTransaction = true;
    a->Locks().LockTable();
    a->Locks().UnlockTable();
    EXPECT_FALSE(a->Locks().TableLocked());
    EXPECT_TRUE(a->Locks().TableUnlockDeferred());
    EXPECT_FALSE(a->Locks().LockRecord(3));  // still covered
    EXPECT_EQ(CodeOf([&] { b->Locks().LockRecord(3); }), KXDB_RECLOCKFAILED);
    b->Locks().ReadUnlock();

    // Locked again within the transaction: the lock stays after it.
    a->Locks().LockTable();
    a->inTransaction = false;
    a->Locks().ReleaseLocks(true);
    EXPECT_TRUE(a->Locks().TableLocked());
    EXPECT_EQ(CodeOf([&] { b->Locks().LockTable(); }), KXDB_LOCKED);

    a->inTransaction = true;
    a->Locks().UnlockTable();
    a->inTransaction = false;
    a->Locks().ReleaseLocks(true);
    EXPECT_FALSE(a->Locks().TableUnlockDeferred());
    EXPECT_FALSE(b->Locks().LockTable());
}

TEST_F(LockTableTest, ClosingReleasesRecordsTheTableLockAndSemaphores) {
    ASSERT_FALSE(a->Locks().LockRecord(2));
    ASSERT_FALSE(a->Locks().LockRecord(9000));  // beyond the first bitmap size
    a->Locks().ReadUnlock();
    ASSERT_TRUE(a->Locks().LockSemaphore(4));
    ASSERT_TRUE(a->Locks().LockSemaphore(1024));
    a->Locks().ReleaseLocks(false);
    a->Locks().ReleaseSemaphores();
    EXPECT_EQ(a->Locks().LockedRecordCount(), 0u);
    EXPECT_EQ(a->Locks().LockedSemaphoreCount(), 0u);
    EXPECT_FALSE(b->Locks().LockTable());
    EXPECT_TRUE(b->Locks().LockSemaphore(4));
    EXPECT_TRUE(b->Locks().LockSemaphore(1024));
    b->Locks().UnlockTable();

    a->Locks().LockTable();
    a->Locks().ReleaseLocks(false);
    EXPECT_FALSE(a->Locks().TableLocked());
    EXPECT_FALSE(b->Locks().LockRecord(2));
}

// ---------------------------------------------------------------------------
// Semaphores

TEST_F(LockTableTest, SemaphoresAreExclusiveAndOnlyTheirHolderReleasesThem) {
    for (std::int32_t n : {0, -1, 1025}) {
        EXPECT_FALSE(a->Locks().LockSemaphore(n)) << n;
        EXPECT_FALSE(a->Locks().UnlockSemaphore(n)) << n;
    }
    ASSERT_TRUE(a->Locks().LockSemaphore(1));
    EXPECT_TRUE(a->Locks().SemaphoreLocked(1));
    EXPECT_FALSE(a->Locks().LockSemaphore(1));  // held already
    EXPECT_FALSE(b->Locks().LockSemaphore(1));  // after its retries
    // Another session cannot release it through the shared file handle.
    EXPECT_FALSE(b->Locks().UnlockSemaphore(1));
    EXPECT_FALSE(b->Locks().LockSemaphore(1));
    // Semaphores do not touch records or the table lock.
    EXPECT_FALSE(b->Locks().LockTable());
    b->Locks().UnlockTable();
    EXPECT_TRUE(a->Locks().UnlockSemaphore(1));
    EXPECT_FALSE(a->Locks().UnlockSemaphore(1));
    EXPECT_TRUE(b->Locks().LockSemaphore(1));
}

}  // namespace lock_table_test
}  // namespace
