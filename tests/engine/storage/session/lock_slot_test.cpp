// The lock-file locks of a table slot between sessions: shared read locks,
// exclusive write locks with the transaction byte, transaction locks, the
// database-wide locks, timed waits, and what a closed database gives back.
// Two lock managers on one directory are two sessions of one process; they
// share the file handle and conflict exactly as two processes do.
#include "engine/storage/session/lock_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace lock_slot_test {


class LockSlotTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        engine.Startup("kxdb.lck");
        engine.SetTableReadLockTimeout(0);
        engine.SetTableWriteLockTimeout(0);
        engine.SetTableTransLockTimeout(0);
        a = Session();
        b = Session();
        c = Session();
    }
    void TearDown() override {
        a.reset();
        b.reset();
        c.reset();
        engine.Shutdown();
    }

    bool InMemory() const { return GetParam(); }

    std::unique_ptr<TKXDBDatabaseLockManager> Session() {
        auto m = std::make_unique<TKXDBDatabaseLockManager>(engine, "Schule",
                                                            InMemory() ? "\\Memory\\" : dir.path() + "/", InMemory());
        m->OnGetTableNames = [](std::vector<std::string>& names) { names = {"Klassen", "Schueler"}; };
        m->OpenLockFile();
        EXPECT_FALSE(m->LockingOff());
        return m;
    }

    TKXDBEngineManager engine;
    kxtest::TempDir dir;
    std::unique_ptr<TKXDBDatabaseLockManager> a, b, c;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, LockSlotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// ---------------------------------------------------------------------------
// Read and write locks

TEST_P(LockSlotTest, ReadLocksShareTheTableAndAWriteLockWaitsForAllOfThem) {
    TKXDBTableLockManager* ra = a->GetTableLock("Schueler");
    TKXDBTableLockManager* rb = b->GetTableLock("Schueler");
    TKXDBTableLockManager* w = c->GetTableLock("Schueler");
    EXPECT_TRUE(ra->ReadLock());
    EXPECT_TRUE(rb->ReadLock());
    EXPECT_NE(ra->ReadByte(), rb->ReadByte());

    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { w->WriteLock(true); }, &raised), KXDB_WRITELOCK);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(raised.Database, "Schule");
    // The failed write lock gave its transaction byte back.
    EXPECT_EQ(w->HeldFlags(), 0);
    EXPECT_TRUE(b->GetTableLock("Schueler")->TransLock());
    rb->TransUnlock();

    ra->ReadUnlock();
    EXPECT_EQ(CodeOf([&] { w->WriteLock(true); }), KXDB_WRITELOCK);
    rb->ReadUnlock();
    EXPECT_TRUE(w->WriteLock(true));
    EXPECT_EQ(w->HeldFlags(), KXDB_SLOT_WRITE | KXDB_SLOT_TRANS);
    // Other tables are not touched.
    EXPECT_TRUE(a->GetTableLock("Klassen")->ReadLock());
}

TEST_P(LockSlotTest, AReadLockTimesOutWhileAnotherSessionWrites) {
    engine.SetTableReadLockTimeout(1);
    ASSERT_TRUE(b->GetTableLock("Klassen")->WriteLock(true));
    TKXDBTableLockManager* s = a->GetTableLock("Klassen");
    const auto started = std::chrono::steady_clock::now();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { s->ReadLock(); }, &raised), KXDB_READLOCK);
    // It waited for the timeout before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(raised.Table, "Klassen");
    EXPECT_EQ(s->HeldFlags(), 0);
    b->GetTableLock("Klassen")->WriteUnlock(true);
    EXPECT_TRUE(s->ReadLock());
}

TEST_P(LockSlotTest, LockCallsAnswerWhetherTheyTookTheLockNow) {
    TKXDBTableLockManager* s = a->GetTableLock("Klassen");
    // A read lock is not taken while any of the slot's locks is held.
    const struct {
        const char* what;
        std::function<void()> take, give;
    } held[] = {
        {"read", [&] { s->ReadLock(); }, [&] { s->ReadUnlock(); }},
        {"write", [&] { s->WriteLock(false); }, [&] { s->WriteUnlock(false); }},
        {"transaction", [&] { s->TransLock(); }, [&] { s->TransUnlock(); }},
    };
    for (const auto& h : held) {
        SCOPED_TRACE(h.what);
        h.take();
        EXPECT_FALSE(s->ReadLock());
        h.give();
        EXPECT_EQ(s->HeldFlags(), 0);
    }
    // The write lock answers True only for a newly taken transaction byte.
    EXPECT_FALSE(s->WriteLock(false));
    EXPECT_TRUE(s->WriteLocked());
    EXPECT_FALSE(s->WriteLock(true));
    s->WriteUnlock(false);
    EXPECT_TRUE(s->WriteLock(true));
    s->WriteUnlock(true);
    EXPECT_TRUE(s->TransLock());
    EXPECT_FALSE(s->TransLock());
    s->TransUnlock();
    EXPECT_EQ(s->HeldFlags(), 0);
}

TEST_P(LockSlotTest, AWriteLockOverOwnReadLockTakesTheRegion) {
    TKXDBTableLockManager* s = a->GetTableLock("Klassen");
    ASSERT_TRUE(s->ReadLock());
    EXPECT_TRUE(s->WriteLock(true));
    EXPECT_EQ(s->HeldFlags(), KXDB_SLOT_WRITE | KXDB_SLOT_TRANS);
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Klassen")->ReadLock(); }), KXDB_READLOCK);
    s->WriteUnlock(true);
    EXPECT_EQ(s->HeldFlags(), 0);
    EXPECT_TRUE(b->GetTableLock("Klassen")->WriteLock(true));
}

TEST_P(LockSlotTest, TheTransactionByteStaysWithAWriteUnlockInsideATransaction) {
    TKXDBTableLockManager* s = a->GetTableLock("Klassen");
    TKXDBTableLockManager* other = b->GetTableLock("Klassen");
    ASSERT_TRUE(s->TransLock());
    EXPECT_FALSE(s->WriteLock(false));
    s->WriteUnlock(false);
    EXPECT_EQ(s->HeldFlags(), KXDB_SLOT_TRANS);
    // Other writers need the transaction byte; readers do not.
    EXPECT_EQ(CodeOf([&] { other->WriteLock(true); }), KXDB_WRITELOCK);
    EXPECT_EQ(CodeOf([&] { other->TransLock(); }), KXDB_TRANSLOCK);
    EXPECT_TRUE(other->ReadLock());
    other->ReadUnlock();
    s->TransUnlock();
    EXPECT_TRUE(other->WriteLock(true));
}

// ---------------------------------------------------------------------------
// Database-wide locks

TEST_P(LockSlotTest, AllTransactionBytesCoverEverySlotAndKeepOtherWritersOut) {
    a->TransLockAll();
    EXPECT_TRUE(a->AllTransLocked());
    for (int i = 0; i < a->SlotCount(); ++i) EXPECT_TRUE(a->Slot(i)->TransLocked()) << i;
    // A slot that appears meanwhile is covered too.
    TKXDBTableLockManager* added = a->GetTableLock("Noten");
    EXPECT_TRUE(added->TransLocked());
    EXPECT_FALSE(added->TransLock());
    // Its own release does not cut a hole into the database-wide lock.
    added->TransUnlock();
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Noten")->TransLock(); }), KXDB_TRANSLOCK);
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Klassen")->WriteLock(true); }), KXDB_WRITELOCK);
    EXPECT_EQ(CodeOf([&] { b->TransLockAll(); }), KXDB_TRANSLOCK);
    // Readers are not kept out.
    EXPECT_TRUE(b->GetTableLock("Klassen")->ReadLock());
    b->GetTableLock("Klassen")->ReadUnlock();

    a->TransUnlockAll();
    for (int i = 0; i < a->SlotCount(); ++i) EXPECT_FALSE(a->Slot(i)->TransLocked()) << i;
    EXPECT_TRUE(b->GetTableLock("Noten")->WriteLock(true));
    // Releasing what is not held fails.
    EXPECT_EQ(CodeOf([&] { a->TransUnlockAll(); }), KXDB_TRANSUNLOCK);
}

TEST_P(LockSlotTest, AllTableRegionsKeepReadersOutUntilReleased) {
    a->WriteLockAll();
    for (int i = 0; i < a->SlotCount(); ++i) EXPECT_TRUE(a->Slot(i)->WriteLocked()) << i;
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Schueler")->ReadLock(); }), KXDB_READLOCK);
    EXPECT_EQ(CodeOf([&] { b->WriteLockAll(); }), KXDB_TRANSLOCK);
    // A table's own write release keeps the database-wide lock whole.
    a->GetTableLock("Schueler")->WriteUnlock(false);
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Schueler")->ReadLock(); }), KXDB_READLOCK);
    a->WriteUnlockAll();
    EXPECT_FALSE(a->GetTableLock("Schueler")->WriteLocked());
    EXPECT_TRUE(b->GetTableLock("Schueler")->ReadLock());
    EXPECT_EQ(CodeOf([&] { a->WriteUnlockAll(); }), KXDB_TRANSUNLOCK);
}

// ---------------------------------------------------------------------------
// Closing a database

TEST_P(LockSlotTest, AClosedDatabaseGivesBackEveryLockItHeld) {
    a->GetTableLock("Klassen")->ReadLock();
    a->GetTableLock("Schueler")->WriteLock(true);
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Schueler")->ReadLock(); }), KXDB_READLOCK);
    a.reset();
    c->TransLockAll();
    c->WriteLockAll();
    EXPECT_EQ(CodeOf([&] { b->GetTableLock("Klassen")->ReadLock(); }), KXDB_READLOCK);
    c.reset();
    EXPECT_TRUE(b->GetTableLock("Klassen")->WriteLock(true));
    EXPECT_TRUE(b->GetTableLock("Schueler")->WriteLock(true));
    b->GetTableLock("Klassen")->WriteUnlock(true);
    b->GetTableLock("Schueler")->WriteUnlock(true);
    b->TransLockAll();
    b->WriteLockAll();
}

}  // namespace lock_slot_test
}  // namespace
