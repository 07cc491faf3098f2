// The cursor's locks: read brackets (nesting, lazily taken read locks),
// write brackets, record locks under the pessimistic and optimistic edit
// protocols between sessions and processes (also after the holder was
// killed), the record-lock hook, the table lock against record locks,
// semaphores, flushing with the headers other sessions look at, exclusive
// cursors that lock nothing, and the table size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/locks.h"
#include "support/child_process.h"

using namespace kxdb;

namespace {
namespace cursor_locks_test {

using Buffer = std::vector<std::uint8_t>;

// Each test starts with three committed records whose field Nr, record number and position in
// records go together: records[0] is record 1 with Nr 1 and "Name1". Counts such as "OK 33" in the
// process tests build on these three.
class CursorLocksTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
        // The retry settings belong to a session, so they are applied to this one here and to the
        // second one in SecondDatabase(). A session left out would wait by its own settings at
        // every refusal a test provokes.
        FastLocks(*session);
        TKXDBCursor* writer = Open();
        for (int i = 1; i <= 3; ++i) records.push_back(Add(*writer, i, "Name" + std::to_string(i)));
        writer->Destroy();
        // Pins down that record numbers start at 1 and follow one another. Tests that add to
        // records or look at neighbouring numbers rely on it, and a failure here stops the test
        // before its lock checks could mislead.
        ASSERT_EQ(records, (std::vector<std::int32_t>{1, 2, 3}));
    }

    // Refused locks fail after one quick retry instead of waiting.
    void FastLocks(TKXDBSessionManager& s) {
        s.SetLockRetryCount(1);
        s.SetLockWaitTime(1);
    }

    TKXDBDatabaseManager* SecondDatabase() {
        TKXDBDatabaseManager* other = OpenSecondSession();
        FastLocks(other->SessionManager());
        return other;
    }

    // A null database means the fixture's own, so Open() and Open(other) give cursors of two
    // sessions on the same table. The properties are set before OpenCursor(). The cursor is handed
    // over open; tests that need the table's use to end call Destroy() themselves.
    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr, bool exclusive = false) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName("Schueler");
        c->SetRecordOrderOnly(true);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }

    // Writes the field straight into a record buffer: the byte at Offset is set to 1 for a value
    // that is present, and the text follows it. The text must fit into PhysicalSize, which is not
    // checked here.
    static void SetName(TKXDBCursor& c, std::uint8_t* r, const std::string& s) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(2);
        // The whole field is cleared first, because Name() reads up to the first zero byte.
        // Without this, writing "Neu" over "Name2" would leave the old tail in place and read back
        // as "Neue2".
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s.data(), s.size());
    }
    static std::string Name(TKXDBCursor& c, const std::uint8_t* r) {
        return std::string(reinterpret_cast<const char*>(r + c.CursorFieldDesc(2)->Offset + 1));
    }

    // The parameter nr is only the value of the first field. The returned number is the record
    // number, read out of the buffer after the append, and it is the one that the lock calls take.
    static std::int32_t Add(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(1);
        r[d->Offset] = 1;
        PutLEInt32(r.data() + d->Offset + 1, nr);
        SetName(c, r.data(), name);
        c.AppendRecord(r.data(), true, true);
        return TKXDBCursor::GetRecordNumber(r.data());
    }

    // Begins an edit of record n (GetCurRecord with the lock flag).
    static Buffer BeginEdit(TKXDBCursor& c, std::int32_t n) {
        // The record is loaded once without a lock and then read again with the lock flag. Only
        // the second read can be refused because of a lock, and its error passes through to the
        // caller's ErrorCodeOf. If the record has changed since the cursor loaded it, that read
        // fails with KXDB_KEYORRECDELETED. Under the pessimistic protocol the caller ends the edit
        // with ModifyRecord or UnlockRecord.
        Buffer r(c.RecordSize());
        c.SetToRecordNumber(n);
        c.ReadCurrentRecord(rdNone);
        EXPECT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        c.GetCurRecord(r.data(), true);
        return r;
    }

    // A table without a lock slot counts as not read locked, so the check can also be made where
    // no lock manager exists.
    static bool SlotReadLocked(TKXDBCursor& c) {
        TKXDBTableLockManager* slot = c.TableManager()->Locks().Slot();
        return slot != nullptr && slot->ReadLocked();
    }

    std::vector<std::int32_t> records;
};

// The helper process answers a refused command with "ERR " and the error code. This builds that
// answer for comparison with what Ask() returns.
std::string Err(std::uint16_t code) { return "ERR " + std::to_string(code); }

// ---------------------------------------------------------------------------
// Read and write brackets
// ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, NestedReadBracketsKeepTheOuterReadLockUntilTheOutermostEnd) {
    // The nesting rules must hold in both modes: with strict change detection BeginAccess() takes
    // the lock itself, without it the lock comes later.
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict change detection" : "lazy read lock");
        session->SetStrictChangeDetection(strict);
        TKXDBCursor* c = Open();
        c->BeginAccess();
        // Without strict change detection the data cache takes the lock at
        // the first read from disk.
        if (!strict) c->ReadLock();
        ASSERT_TRUE(SlotReadLocked(*c));

        // A whole read operation nested inside the outer one.
        Buffer r(c->RecordSize());
        c->SetToBegin();
        EXPECT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        // An empty inner bracket takes the depth from 1 to 2 and back to 1. If its EndRead() gave
        // the lock back instead of just counting down, another session could write in the middle
        // of the outer bracket.
        c->BeginRead();
        c->EndRead();
        EXPECT_TRUE(SlotReadLocked(*c));
        EXPECT_EQ(c->ReadDepth(), 1);
        // A bookmark move that skips the access bracket inside ours.
        Buffer bookmark(c->GetBookmarkSize());
        c->GetBookmark(bookmark.data());
        EXPECT_TRUE(c->SetToBookmark(bookmark.data(), false, true));
        EXPECT_TRUE(SlotReadLocked(*c));
        EXPECT_EQ(c->ReadDepth(), 1);

        // This is the end that matches BeginAccess(): the depth goes from 1 to 0, and now the lock
        // must go as well.
        c->EndRead();
        EXPECT_FALSE(SlotReadLocked(*c));
        EXPECT_EQ(c->ReadDepth(), 0);
        // A release without a bracket is harmless.
        c->EndRead();
        EXPECT_EQ(c->ReadDepth(), 0);
        c->Destroy();
    }
}

// CloseCursor() has to reset the depth. With a count of 1 left over, the bracket after reopening
// would go from 1 to 2 and back to 1, its EndRead() would not be the outermost one, and the read
// lock would stay.
TEST_F(CursorLocksTest, ClosingInsideABracketDoesNotLeaveACountBehind) {
    session->SetStrictChangeDetection(true);
    TKXDBCursor* c = Open();
    c->BeginRead();
    c->CloseCursor();
    EXPECT_EQ(c->ReadDepth(), 0);
    c->OpenCursor();
    c->BeginRead();
    EXPECT_TRUE(SlotReadLocked(*c));
    c->EndRead();
    EXPECT_FALSE(SlotReadLocked(*c));
}

// Shows that a nested BeginRead() does more than count: when the outer bracket was opened by
// BeginAccess() and no lock has been taken yet, the inner one must take it and bring the cursor up
// to date.
TEST_F(CursorLocksTest, NestedReadBracketTakesTheReadLockTheOuterOneLeftToTheCache) {
    session->SetStrictChangeDetection(false);
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    a->BeginAccess();
    // The rest depends on this: with the read lock already held here, the append through b could
    // not get its write lock.
    ASSERT_FALSE(SlotReadLocked(*a));
    Add(*b, 4, "Vier");
    // The nested bracket wants fresh headers now: it takes the lock and
    // sees the other session's write.
    a->BeginRead();
    EXPECT_TRUE(SlotReadLocked(*a));
    EXPECT_FALSE(a->TableChanged());
    // Equal counters mean that the cursor has caught up with the table's header, including the
    // append made through b after a's bracket was opened.
    EXPECT_EQ(a->SavedDataChangeCount(), a->TableManager()->GetDataChangeCount());
    // The inner bracket took the lock but does not give it back. The depth falls from 2 to 1 and
    // the lock now belongs to the outer bracket, whose EndRead() frees it.
    a->EndRead();
    EXPECT_TRUE(SlotReadLocked(*a));
    a->EndRead();
    EXPECT_FALSE(SlotReadLocked(*a));
}

TEST_F(CursorLocksTest, ReadBracketThatFailsToResynchronizeLeavesNoLockAndNoDepth) {
    session->SetStrictChangeDetection(true);
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* b = Open(other);
    TKXDBCursor* a = Open();
    b->BeginWrite();  // another session holds the write lock: no read lock
    // With a timeout of zero the refused read lock fails at once instead of waiting for the write
    // bracket of b to end.
    engine.SetTableReadLockTimeout(0);
    // BeginRead() must undo its own count when it raises an error, because the caller has no
    // bracket to end then. A leftover depth would keep the lock of the next, successful bracket
    // beyond its EndRead().
    EXPECT_EQ(ErrorCodeOf([&] { a->BeginRead(); }), KXDB_READLOCK);
    EXPECT_EQ(a->ReadDepth(), 0);
    EXPECT_FALSE(SlotReadLocked(*a));
    b->EndWrite();
    a->BeginRead();
    EXPECT_TRUE(SlotReadLocked(*a));
    a->EndRead();
}

TEST_F(CursorLocksTest, ReadBracketResynchronizesAfterAnotherSessionsWrite) {
    session->SetStrictChangeDetection(true);
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    // The saved counter is the cursor's own copy. It stays as it is while another session writes
    // and moves when a bracket compares it with the header, which is why it is checked before and
    // after BeginRead().
    const std::uint32_t before = a->SavedDataChangeCount();
    Add(*b, 4, "Vier");
    EXPECT_EQ(a->SavedDataChangeCount(), before);
    a->BeginRead();
    EXPECT_NE(a->SavedDataChangeCount(), before);
    EXPECT_FALSE(a->TableChanged());
    // The three records of the fixture and the one that b appended.
    EXPECT_EQ(a->GetRecordCount(), 4);
    a->EndRead();
}

TEST_F(CursorLocksTest, WriteBracketExcludesOtherWritersAndResynchronizes) {
    engine.SetTableWriteLockTimeout(0);
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    Add(*b, 4, "Vier");
    // Taken after the append through b, yet still the old value, since a has not looked at the
    // header since. BeginWrite() is what must move it.
    const std::uint32_t before = a->SavedDataChangeCount();

    a->BeginWrite();
    EXPECT_NE(a->SavedDataChangeCount(), before);  // saw the other session's write
    EXPECT_EQ(ErrorCodeOf([&] { b->BeginWrite(); }), KXDB_WRITELOCK);
    // An append takes the write lock itself and so is refused like the explicit bracket. It must
    // leave nothing behind: the final count of 5 is the three first records, "Vier" and the one
    // "Fuenf" appended after the lock was freed.
    EXPECT_EQ(ErrorCodeOf([&] { Add(*b, 5, "Fuenf"); }), KXDB_WRITELOCK);
    a->EndWrite();

    b->BeginWrite();
    b->EndWrite();
    Add(*b, 5, "Fuenf");
    EXPECT_EQ(b->GetRecordCount(), 5);
}

// ---------------------------------------------------------------------------
// Record locks
// ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, PessimisticEditLocksTheRecordAgainstAnotherSession) {
    // The lock protocol is left as the session has it by default, which these checks show to be
    // the pessimistic one; the optimistic test sets it explicitly.
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::int32_t n = records[1];

    Buffer edit = BeginEdit(*a, n);
    EXPECT_TRUE(a->TableManager()->Locks().RecordLocked(n));
    // The plain read inside BeginEdit succeeds, for a record lock does not keep readers out. It is
    // the second read, with the lock flag, that is refused.
    EXPECT_EQ(ErrorCodeOf([&] { BeginEdit(*b, n); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(n); }), KXDB_RECLOCKFAILED);
    // Other records stay free.
    b->LockRecord(records[0]);
    b->UnlockRecord(records[0]);

    SetName(*a, edit.data(), "Neu");
    // Posting the edit also ends its record lock, so a needs no UnlockRecord() after it.
    a->ModifyRecord(edit.data(), true, true);
    EXPECT_FALSE(a->TableManager()->Locks().RecordLocked(n));

    // b still holds the record as it was before a's post: its edit is
    // refused as changed by another session (and leaves no lock), and
    // succeeds on the fresh record.
    EXPECT_EQ(ErrorCodeOf([&] { BeginEdit(*b, n); }), KXDB_KEYORRECDELETED);
    EXPECT_FALSE(b->TableManager()->Locks().RecordLocked(n));
    Buffer seen = BeginEdit(*b, n);
    EXPECT_EQ(Name(*b, seen.data()), "Neu");
    // This edit is dropped without a post, so its record lock has to be released by hand.
    b->UnlockRecord(n);
}

TEST_F(CursorLocksTest, OptimisticEditTakesNoRecordLock) {
    TKXDBDatabaseManager* other = SecondDatabase();
    // Set before the cursor is opened. BeginEdit() then runs the same calls as in the pessimistic
    // test, and its read with the lock flag takes no lock.
    session->SetLockProtocol(1);
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::int32_t n = records[0];
    Buffer edit = BeginEdit(*a, n);
    EXPECT_FALSE(a->TableManager()->Locks().RecordLocked(n));
    // A refused lock raises an error, so the bare call is a check in itself: it would end the test
    // if the open edit of a held the record.
    b->LockRecord(n);
    b->UnlockRecord(n);
}

TEST_F(CursorLocksTest, RecordLockErrors) {
    TKXDBCursor* c = Open();
    const std::int32_t n = records[2];
    c->LockRecord(n);
    // Twice in one session, a record not locked, numbers outside the table's
    // record range.
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(n); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { c->UnlockRecord(records[0]); }), KXDB_UNLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(-1); }), KXDB_RECLOCKFAILED);
    // MaxRecordCount() itself is already outside the range. Zero is not among the refused numbers
    // here because it stands for the current record.
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(engine.MaxRecordCount()); }), KXDB_RECLOCKFAILED);
    c->UnlockRecord(n);
    // Locks are not counted: the first release ends the lock and a second one is an error, just as
    // a second LockRecord() was.
    EXPECT_EQ(ErrorCodeOf([&] { c->UnlockRecord(n); }), KXDB_UNLOCKFAILED);
}

TEST_F(CursorLocksTest, RecordZeroMeansTheCurrentRecord) {
    TKXDBCursor* c = Open();
    c->SetToRecordNumber(records[1]);
    // The record must be loaded as well as positioned on, so that there is a current record for
    // the number 0 to stand for.
    c->ReadCurrentRecord(rdNone);
    c->LockRecord(0);
    EXPECT_TRUE(c->TableManager()->Locks().RecordLocked(records[1]));
    // Exactly one entry shows that the 0 was turned into the real record number before the lock
    // was noted, rather than being locked as a number of its own. The release below names that
    // real number.
    EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 1u);
    c->UnlockRecord(records[1]);

    // Without a current record there is nothing to lock.
    c->SetEmpty();
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(0); }), KXDB_RECLOCKFAILED);
}

TEST_F(CursorLocksTest, HeldRecordLockDoesNotKeepTheTableReadLock) {
    // A record held for a long edit must not stop other sessions' writes.
    engine.SetTableWriteLockTimeout(0);
    // The write lock timeout of zero turns a read lock left behind into an immediate error in the
    // append through b. Both modes are run because they take the read lock at different points.
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict change detection" : "lazy read lock");
        session->SetStrictChangeDetection(strict);
        TKXDBDatabaseManager* other = SecondDatabase();
        TKXDBCursor* a = Open();
        TKXDBCursor* b = Open(other);
        const std::int32_t n = records[0];
        // Goes through two reads and the record lock. After that just the record lock may remain:
        // no table read lock and no open bracket.
        Buffer edit = BeginEdit(*a, n);
        EXPECT_FALSE(SlotReadLocked(*a));
        EXPECT_EQ(a->ReadDepth(), 0);
        a->UnlockRecord(n);

        a->LockRecord(n);
        EXPECT_FALSE(SlotReadLocked(*a));
        // This append is made while a holds its record lock. It writes a new record, so only a
        // leftover table read lock of a could stand in its way.
        const std::int32_t added = Add(*b, 10, "Zehn");
        EXPECT_GT(added, 0);
        a->UnlockRecord(n);
        // Both cursors go, so that the next pass opens the table anew under the other setting.
        b->Destroy();
        a->Destroy();
    }
}

TEST_F(CursorLocksTest, RecordLockResynchronizesWhenTheTableChanged) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::uint32_t before = a->SavedDataChangeCount();
    Add(*b, 4, "Vier");
    // Locking brings the cursor up to date first. Otherwise an edit could start under the lock
    // from data that was already out of date.
    a->LockRecord(records[0]);
    EXPECT_NE(a->SavedDataChangeCount(), before);
    EXPECT_FALSE(a->TableChanged());
    EXPECT_EQ(a->GetRecordCount(), 4);
    a->UnlockRecord(records[0]);
}

TEST_F(CursorLocksTest, RecordLockHookSeesLockAndUnlock) {
    struct Seen {
        TKXDBRecordLockKind Kind;
        std::int32_t Record;
        TKXDBCursor* Cursor;
        TKXDBDatabaseManager* Database;
    };
    std::vector<Seen> calls;
    // The hook runs inside LockRecord() and UnlockRecord(), so the list is complete as soon as
    // they return. The fields are copied because the call object is only lent to the hook.
    engine.OnRecordLockTrigger = [&](const TKXDBRecordLockCall& call) {
        calls.push_back({call.Kind, call.RecordNumber, call.Cursor, call.Database});
        EXPECT_EQ(call.Session, session);
    };
    TKXDBCursor* c = Open();
    const std::int32_t n = records[1];
    c->LockRecord(n);
    c->UnlockRecord(n);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Kind, rlLock);
    EXPECT_EQ(calls[1].Kind, rlUnlock);
    for (const Seen& s : calls) {
        EXPECT_EQ(s.Record, n);
        EXPECT_EQ(s.Cursor, c);
        EXPECT_EQ(s.Database, db);
    }

    // No hook with NoTriggers; a failed lock calls no hook either.
    calls.clear();
    c->SetNoTriggers(true);
    c->LockRecord(n);
    c->UnlockRecord(n);
    c->SetNoTriggers(false);
    c->LockRecord(n);
    // Drops the entry of the lock that has just succeeded, so that the list shows what the refused
    // second lock alone reports.
    calls.clear();
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(n); }), KXDB_RECLOCKFAILED);
    EXPECT_TRUE(calls.empty());
    c->UnlockRecord(n);
}

// The hook is called after the lock has been taken, and its error does not undo the lock. A caller
// that gets an error from its own hook therefore still has to release the record, while the read
// bracket inside LockRecord() is closed properly.
TEST_F(CursorLocksTest, RecordLockHookExceptionPassesOnWithTheLockHeld) {
    engine.OnRecordLockTrigger = [](const TKXDBRecordLockCall& call) {
        if (call.Kind == rlLock) RaiseError(KXDB_RECLOCKFAILED, {.Message = "refused by trigger"});
    };
    TKXDBCursor* c = Open();
    const std::int32_t n = records[0];
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(n); }), KXDB_RECLOCKFAILED);
    EXPECT_TRUE(c->TableManager()->Locks().RecordLocked(n));
    EXPECT_EQ(c->ReadDepth(), 0);
    EXPECT_FALSE(SlotReadLocked(*c));
    // The hook raises an error for rlLock alone, so this release goes through.
    c->UnlockRecord(n);
    EXPECT_FALSE(c->TableManager()->Locks().RecordLocked(n));
}

TEST_F(CursorLocksTest, RecordUnlockInsideATransactionKeepsTheLockUntilItEnds) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::int32_t n = records[0];
    db->StartTransaction();
    a->LockRecord(n);
    // Inside a transaction the release is noted and carried out at its end. The other session must
    // not get the record while it is still open whether the transaction is committed or rolled
    // back.
    a->UnlockRecord(n);
    EXPECT_TRUE(a->TableManager()->Locks().RecordReleaseDeferred(n));
    EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(n); }), KXDB_RECLOCKFAILED);
    db->Commit(false);
    b->LockRecord(n);
    b->UnlockRecord(n);
}

// ---------------------------------------------------------------------------
// Escalation of a transaction's record locks
// ---------------------------------------------------------------------------

class CursorLockEscalationTest : public CursorLocksTest {
protected:
    // Extends records to twelve entries, indexes 0 to 11, so that the tests can go past the limit
    // and still have untouched records for the other session. The limit of 5 is set after these
    // appends.
    void SetUp() override {
        CursorLocksTest::SetUp();
        TKXDBCursor* writer = Open();
        for (int i = 4; i <= 12; ++i) records.push_back(Add(*writer, i, "Name" + std::to_string(i)));
        writer->Destroy();
        engine.SetTransactionLockEscalation(5);
    }
    // Locks and releases the records inside the running transaction (the
    // releases are deferred until it ends).
    static void Touch(TKXDBCursor& c, const std::vector<std::int32_t>& numbers) {
        for (std::int32_t n : numbers) {
            c.LockRecord(n);
            c.UnlockRecord(n);
        }
    }
};

TEST_F(CursorLockEscalationTest, ManyRecordLocksBecomeTheTableLockUntilTheTransactionEnds) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    // A reference into the table manager of a, so it is used only while that cursor keeps the
    // table open.
    const TKXDBTableLocks& locks = a->TableManager()->Locks();
    db->StartTransaction();
    // Four locks stay below the limit of 5. All four are still held, as their releases are
    // deferred.
    Touch(*a, {records[0], records[1], records[2], records[3]});
    EXPECT_FALSE(locks.Escalated());
    // The other session still gets records the transaction did not touch.
    b->LockRecord(records[10]);
    b->UnlockRecord(records[10]);

    // The fifth record reaches the limit, and the lock on the whole table replaces locking record
    // by record.
    Touch(*a, {records[4]});
    ASSERT_TRUE(locks.Escalated());
    // Now the whole table is taken: touched or not, no record and no table
    // lock for the other session.
    for (std::int32_t n : {records[0], records[4], records[10]})
        EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(n); }), KXDB_RECLOCKFAILED) << n;
    EXPECT_EQ(ErrorCodeOf([&] { b->LockTable(); }), KXDB_LOCKED);
    // Later locks of the transaction are only noted.
    Touch(*a, {records[6], records[7]});
    EXPECT_TRUE(locks.RecordReleaseDeferred(records[7]));
    // Locking a record twice is refused as before.
    a->LockRecord(records[8]);
    EXPECT_EQ(ErrorCodeOf([&] { a->LockRecord(records[8]); }), KXDB_RECLOCKFAILED);

    // The end of the transaction must sort the records apart: those with a deferred release become
    // free, while records[8], locked without a release, has to come out of the escalation with a
    // lock of its own.
    db->Commit(false);
    EXPECT_FALSE(locks.Escalated());
    EXPECT_EQ(locks.DeferredRecordCount(), 0u);
    // The record still locked keeps its lock; every other record is free.
    EXPECT_TRUE(locks.RecordLocked(records[8]));
    EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(records[8]); }), KXDB_RECLOCKFAILED);
    for (std::int32_t n : {records[0], records[4], records[7], records[10]}) {
        b->LockRecord(n);
        b->UnlockRecord(n);
    }
    a->UnlockRecord(records[8]);
    // The table lock is refused while any record lock is left, so getting it proves that nothing
    // remained behind from the escalation.
    b->LockTable();
    b->UnlockTable();
}

TEST_F(CursorLockEscalationTest, RollbackEndsTheEscalationToo) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    db->StartTransaction();
    // Five records in one go reach the limit of 5 at the last of them.
    Touch(*a, {records[0], records[1], records[2], records[3], records[4]});
    ASSERT_TRUE(a->TableManager()->Locks().Escalated());
    db->Rollback();
    EXPECT_FALSE(a->TableManager()->Locks().Escalated());
    b->LockTable();
    b->UnlockTable();
}

TEST_F(CursorLockEscalationTest, ARefusedEscalationKeepsTheRecordLocksAndTriesAgainLater) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const TKXDBTableLocks& locks = a->TableManager()->Locks();
    // Another session holds a record: the table range cannot be taken.
    b->LockRecord(records[11]);
    db->StartTransaction();
    // The fifth lock tries to escalate and fails because of the record held by b. This is no error
    // for the transaction: it goes on with its five separate record locks, and these still keep b
    // out.
    Touch(*a, {records[0], records[1], records[2], records[3], records[4]});
    EXPECT_FALSE(locks.Escalated());
    EXPECT_EQ(locks.DeferredRecordCount(), 5u);
    EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(records[2]); }), KXDB_RECLOCKFAILED);
    b->UnlockRecord(records[11]);
    // Tried again once as many more record locks are held.
    Touch(*a, {records[5], records[6], records[7], records[8]});
    // Nine locks are held now. After the failed try at 5 the next one comes at 10, so the record b
    // has released in the meantime does not yet bring an escalation; the tenth lock does.
    EXPECT_FALSE(locks.Escalated());
    Touch(*a, {records[9]});
    EXPECT_TRUE(locks.Escalated());
    db->Commit(false);
    b->LockTable();
    b->UnlockTable();
}

TEST_F(CursorLockEscalationTest, ZeroTurnsEscalationOff) {
    engine.SetTransactionLockEscalation(0);
    TKXDBCursor* a = Open();
    db->StartTransaction();
    // All twelve records are touched, well past the limit the fixture had set, and each stays a
    // deferred lock of its own.
    Touch(*a, records);
    EXPECT_FALSE(a->TableManager()->Locks().Escalated());
    EXPECT_EQ(a->TableManager()->Locks().DeferredRecordCount(), records.size());
    db->Commit(false);
}

// ---------------------------------------------------------------------------
// Record runs of a transaction's appends
// ---------------------------------------------------------------------------

class CursorRecordRunTest : public CursorLocksTest {
protected:
    // Appends count records (numbers from 100 on); their record numbers.
    static std::vector<std::int32_t> AddMany(TKXDBCursor& c, int count) {
        // The field values starting at 100 just tell these records from the first ones. Callers
        // work with the returned record numbers.
        std::vector<std::int32_t> added;
        for (int i = 0; i < count; ++i) added.push_back(Add(c, 100 + i, "Neu" + std::to_string(i)));
        return added;
    }
    // Locks and releases each record through cursor c; the numbers refused.
    static std::vector<std::int32_t> Refused(TKXDBCursor& c, const std::vector<std::int32_t>& numbers) {
        std::vector<std::int32_t> refused;
        for (std::int32_t n : numbers) {
            // Any error counts as refused, whatever its code. A lock that is granted is released
            // at once, so the check leaves none behind, and the order is kept so that the result
            // can be compared directly with the numbers passed in.
            if (ErrorCodeOf([&] { c.LockRecord(n); }) != 0) {
                refused.push_back(n);
                continue;
            }
            c.UnlockRecord(n);
        }
        return refused;
    }
};

TEST_F(CursorRecordRunTest, AppendsOfATransactionLockTheirRecordsInRunsUntilItEnds) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        engine.SetTransactionLockEscalation(5);
        TKXDBDatabaseManager* other = SecondDatabase();
        TKXDBCursor* a = Open();
        TKXDBCursor* b = Open(other);
        const TKXDBTableLocks& locks = a->TableManager()->Locks();
        db->StartTransaction();
        const std::vector<std::int32_t> added = AddMany(*a, 40);
        // The runs cover consecutive record numbers, so the appends must have left no gap. The 40
        // records fill the first run of 16 and 24 places of the second run of 32.
        ASSERT_EQ(added.back(), added.front() + 39);
        // 40 appends in two ranges (16 and 32 records), none counted toward
        // the escalation.
        EXPECT_EQ(locks.RecordRunCount(), 2u);
        // The limit is 5, so 40 appends counted one by one would have escalated long before this
        // point.
        EXPECT_FALSE(locks.Escalated());
        // Index 20 lies past the first 16 records, so this looks into the second run.
        EXPECT_TRUE(locks.RecordReleaseDeferred(added[20]));
        // The other session sees every appended record locked, and the
        // records the transaction did not touch free.
        EXPECT_EQ(Refused(*b, added), added);
        EXPECT_TRUE(Refused(*b, records).empty());
        if (commit)
            db->Commit(false);
        else
            db->Rollback();
        EXPECT_EQ(locks.RecordRunCount(), 0u);
        EXPECT_EQ(locks.DeferredRecordCount(), 0u);
        // Must hold after a rollback too, when the appended records are gone: record locks go by
        // number and do not need a record to exist.
        EXPECT_TRUE(Refused(*b, added).empty());
        b->LockTable();
        b->UnlockTable();
        // Closes both cursors so that the pass with the rollback starts without locks or cached
        // state of the first one.
        a->Destroy();
        b->Destroy();
    }
}

TEST_F(CursorRecordRunTest, ARecordOfARunStillLockedKeepsItsLockAfterTheTransaction) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const TKXDBTableLocks& locks = a->TableManager()->Locks();
    db->StartTransaction();
    const std::vector<std::int32_t> added = AddMany(*a, 10);
    // The record is covered by the run already, yet it can be locked explicitly. That lock is not
    // released before the commit and so has to outlive the run.
    a->LockRecord(added[4]);
    db->Commit(false);
    EXPECT_TRUE(locks.RecordLocked(added[4]));
    // Freeing the run has to leave out this one record: the nine others are granted to b and only
    // added[4] is refused.
    EXPECT_EQ(Refused(*b, added), std::vector<std::int32_t>{added[4]});
    // Beyond the records appended the range is free again too.
    EXPECT_TRUE(Refused(*b, {added.back() + 1, added.back() + 5}).empty());
    a->UnlockRecord(added[4]);
    // With the last single lock gone, nothing of the run may remain, neither on the records nor,
    // as shown next, against the table lock.
    EXPECT_TRUE(Refused(*b, added).empty());
    b->LockTable();
    b->UnlockTable();
}

TEST_F(CursorRecordRunTest, AnEscalationTakesTheTableAroundTheRuns) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        engine.SetTransactionLockEscalation(3);
        TKXDBDatabaseManager* other = SecondDatabase();
        TKXDBCursor* a = Open();
        TKXDBCursor* b = Open(other);
        const TKXDBTableLocks& locks = a->TableManager()->Locks();
        db->StartTransaction();
        const std::vector<std::int32_t> added = AddMany(*a, 20);
        // Appended records as well as single locks: the three old records
        // escalate.
        a->LockRecord(added[2]);
        for (std::int32_t n : records) {
            a->LockRecord(n);
            a->UnlockRecord(n);
        }
        ASSERT_TRUE(locks.Escalated());
        // The last two numbers were never appended. Their refusal shows that the whole range of
        // the table is taken and not merely the runs and the records touched.
        EXPECT_EQ(Refused(*b, {records[0], added[0], added[19], added[19] + 100, 5000}),
                  (std::vector<std::int32_t>{records[0], added[0], added[19], added[19] + 100, 5000}));
        EXPECT_EQ(ErrorCodeOf([&] { b->LockTable(); }), KXDB_LOCKED);
        if (commit)
            db->Commit(false);
        else
            db->Rollback();
        EXPECT_FALSE(locks.Escalated());
        EXPECT_EQ(locks.RecordRunCount(), 0u);
        // Only the record still locked stays locked.
        EXPECT_EQ(Refused(*b, {records[0], records[2], added[0], added[2], added[19], 5000}),
                  std::vector<std::int32_t>{added[2]});
        // The explicit lock survives a rollback as well as a commit, so it is released by hand in
        // both passes before the table lock can be had.
        a->UnlockRecord(added[2]);
        b->LockTable();
        b->UnlockTable();
        a->Destroy();
        b->Destroy();
    }
}

TEST_F(CursorRecordRunTest, OutsideATransactionAppendsLockOneRecordAtATime) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::vector<std::int32_t> added = AddMany(*a, 3);
    // Without a transaction each append is complete when it returns and there is no later end at
    // which a run could be freed. The number after the last record is tried below because a run
    // would have reached beyond it.
    EXPECT_EQ(a->TableManager()->Locks().RecordRunCount(), 0u);
    EXPECT_TRUE(Refused(*b, {added[0], added[2], added[2] + 1}).empty());
}

// ---------------------------------------------------------------------------
// Table lock
// ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, TableLockAgainstRecordLocks) {
    // Both cursors stay open throughout, so each step must release what it took before the next
    // one starts; a forgotten lock would show up as a wrong refusal further down.
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);

    // Another session's record lock keeps the table lock out, and so does
    // one of our own.
    b->LockRecord(records[0]);
    EXPECT_EQ(ErrorCodeOf([&] { a->LockTable(); }), KXDB_LOCKED);
    b->UnlockRecord(records[0]);
    a->LockRecord(records[1]);
    EXPECT_EQ(ErrorCodeOf([&] { a->LockTable(); }), KXDB_LOCKED);
    a->UnlockRecord(records[1]);

    // The table lock keeps every record and the table out for others.
    a->LockTable();
    EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(records[2]); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { BeginEdit(*b, records[2]); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { b->LockTable(); }), KXDB_LOCKED);
    EXPECT_EQ(ErrorCodeOf([&] { a->LockTable(); }), KXDB_LOCKED);
    a->UnlockTable();
    // The table lock is not counted either: one release ends it, and a second one is an error.
    EXPECT_EQ(ErrorCodeOf([&] { a->UnlockTable(); }), KXDB_UNLOCKFAILED);

    b->LockTable();
    b->UnlockTable();
    b->LockRecord(records[2]);
    b->UnlockRecord(records[2]);
}

TEST_F(CursorLocksTest, TableLockResynchronizesWhenTheTableChanged) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::uint32_t before = a->SavedDataChangeCount();
    Add(*b, 4, "Vier");
    // Taking the table lock also brings the cursor up to date, since whoever holds it expects to
    // work on the current state of the table.
    a->LockTable();
    EXPECT_NE(a->SavedDataChangeCount(), before);
    EXPECT_FALSE(a->TableChanged());
    a->UnlockTable();
}

// ---------------------------------------------------------------------------
// Semaphores
// ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, SemaphoreNumbersOutsideTheRangeAreRefused) {
    TKXDBCursor* c = Open();
    const std::int32_t max = TKXDBEngineManager::SemaphoreCount;
    struct Case {
        std::int32_t n;
        bool valid;
    };
    // Tests both ends of the range from either side: 0 and 1, max and max + 1. Numbers out of
    // range give false and raise no error, unlike record numbers.
    for (const Case& k : {Case{-1, false}, Case{0, false}, Case{1, true}, Case{max, true}, Case{max + 1, false}}) {
        SCOPED_TRACE(k.n);
        EXPECT_EQ(c->LockSemaphore(k.n), k.valid);
        // True for a valid number only because the line before has just taken it; releasing a
        // semaphore that is not held gives false.
        EXPECT_EQ(c->UnlockSemaphore(k.n), k.valid);
    }
}

TEST_F(CursorLocksTest, SemaphoresBetweenSessions) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    EXPECT_TRUE(a->LockSemaphore(7));
    EXPECT_FALSE(a->LockSemaphore(7));  // held already
    EXPECT_FALSE(b->LockSemaphore(7));
    EXPECT_TRUE(b->LockSemaphore(8));
    EXPECT_FALSE(b->UnlockSemaphore(7));  // not held by b
    EXPECT_TRUE(a->UnlockSemaphore(7));
    EXPECT_FALSE(a->UnlockSemaphore(7));
    // Free again since a released it. b now holds 7 and 8 while a takes the table lock below,
    // which a record lock of b would prevent.
    EXPECT_TRUE(b->LockSemaphore(7));
    // Semaphores are not record or table locks.
    a->LockTable();
    a->UnlockTable();
}

TEST_F(CursorLocksTest, SemaphoresEndWithTheTablesUse) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    EXPECT_TRUE(a->LockSemaphore(3));
    // This was the only cursor of its session on the table, so its use of the table ends here and
    // the semaphore goes without an UnlockSemaphore().
    a->Destroy();
    EXPECT_TRUE(b->LockSemaphore(3));
}

// ---------------------------------------------------------------------------
// Exclusive cursors
// ---------------------------------------------------------------------------

TEST_F(CursorLocksTest, ExclusiveCursorLocksNothingAndCallsNoHook) {
    int hookCalls = 0;
    engine.OnRecordLockTrigger = [&](const TKXDBRecordLockCall&) { ++hookCalls; };
    session->SetStrictChangeDetection(true);
    TKXDBCursor* c = Open(nullptr, true);
    TKXDBTableLocks& locks = c->TableManager()->Locks();
    c->LockRecord(records[0]);
    c->LockRecord(records[0]);  // nothing taken, so nothing to refuse
    c->UnlockRecord(records[0]);
    c->LockTable();
    c->UnlockTable();
    c->BeginRead();
    // An exclusive cursor does not even count its brackets, so the depth stays 0 inside one.
    EXPECT_EQ(c->ReadDepth(), 0);
    c->EndRead();
    c->BeginWrite();
    c->EndWrite();
    EXPECT_EQ(locks.LockedRecordCount(), 0u);
    EXPECT_FALSE(locks.TableLocked());
    EXPECT_EQ(hookCalls, 0);
    // The call reports success without noting a lock, as the count of 0 below shows. The range is
    // still checked, so 0 is refused here too.
    EXPECT_TRUE(c->LockSemaphore(1));
    EXPECT_FALSE(c->LockSemaphore(0));
    EXPECT_EQ(locks.LockedSemaphoreCount(), 0u);
    EXPECT_FALSE(c->TableChanged());
}

// ---------------------------------------------------------------------------
// Flushing and size
// ---------------------------------------------------------------------------

// Rewrites the name of record n in the table's data cache without writing
// it out (as a write does before its flush).
void ChangeInCache(TKXDBCursor& c, std::int32_t n, const std::string& name) {
    // Changes the cached record itself, not a copy. On a shared table the caller holds a write
    // bracket around this and the flush that follows, or else another session could write in
    // between.
    TKXDBTableManager& t = *c.TableManager();
    TKXDBRecord* rec = nullptr;
    // A false result means that the buffer was not delivered this time, so the request is repeated
    // until it is.
    while (!t.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(n), false, rdNone, rec)) {
    }
    const TKXDBFieldDescriptor* d = t.GetFieldDesc(2);
    std::memset(rec->Data() + d->Offset, 0, 1u + d->PhysicalSize);
    rec->Data()[d->Offset] = 1;
    std::memcpy(rec->Data() + d->Offset + 1, name.data(), name.size());
    // The mark tells the flush that this record has to be written. It is set while the buffer is
    // still held, before it goes back to the cache.
    rec->SetModified(true);
    t.ReleaseRecordBuffer(rec);
}

TEST_F(CursorLocksTest, FlushWritesTheHeadersSoAnotherSessionSeesTheChange) {
    session->SetStrictChangeDetection(true);
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::int32_t n = records[2];
    const std::uint32_t bBefore = b->SavedDataChangeCount();

    a->BeginWrite();
    ChangeInCache(*a, n, "Geaendert");
    // Flushes inside the write bracket, so that data and header are written before another session
    // can get the lock. The third argument alone is set here, the fourth alone in the next test.
    a->FlushBuffers(false, false, true, false, false);
    a->EndWrite();
    // Our own write is no change by another session.
    EXPECT_FALSE(a->TableChanged());
    // The flush moved the counter in the header, and the cursor has to take over the new value.
    // Otherwise it would take its own write for one by another session at the next check.
    EXPECT_EQ(a->SavedDataChangeCount(), a->TableManager()->GetDataChangeCount());

    b->Refresh();
    EXPECT_NE(b->SavedDataChangeCount(), bBefore);
    Buffer r(b->RecordSize());
    b->SetToRecordNumber(n);
    b->ReadCurrentRecord(rdNone);
    ASSERT_EQ(b->GetCurRecord(r.data(), false), KXDB_READ_OK);
    EXPECT_EQ(Name(*b, r.data()), "Geaendert");
}

// Other sessions detect changes by the counter in the data header. If a flush of the index alone
// left it as it was, they would go on using index pages that are out of date.
TEST_F(CursorLocksTest, FlushWithOnlyTheIndexFlagStillMovesTheDataHeaderCounter) {
    TKXDBDatabaseManager* other = SecondDatabase();
    TKXDBCursor* a = Open();
    TKXDBCursor* b = Open(other);
    const std::uint32_t bBefore = b->SavedDataChangeCount();
    a->BeginWrite();
    a->FlushBuffers(false, false, false, true, false);
    a->EndWrite();
    b->Refresh();
    EXPECT_NE(b->SavedDataChangeCount(), bBefore);
}

TEST_F(CursorLocksTest, ExclusiveWritesReachTheDiskOnlyWithAForcedFlush) {
    const std::string dataFile = dir.file("Schueler.dat");
    TKXDBCursor* c = Open(nullptr, true);
    // The raw bytes of the file are compared, so even a changed header would be noticed.
    const std::string onDisk = kxtest::ReadFileBytes(dataFile);
    const std::uint32_t counter = c->TableManager()->GetDataChangeCount();

    ChangeInCache(*c, records[0], "Exklusiv");
    c->FlushBuffers(false, false, true, false, false);
    EXPECT_EQ(kxtest::ReadFileBytes(dataFile), onDisk);
    // The counter moves in memory although the file is unchanged, and the cursor follows it.
    // Nobody else has the table open who would need to see it on disk.
    EXPECT_GT(c->TableManager()->GetDataChangeCount(), counter);
    EXPECT_EQ(c->SavedDataChangeCount(), c->TableManager()->GetDataChangeCount());

    // The forced flush writes what the earlier one held back: the changed name is found in the
    // file afterwards.
    c->FlushBuffers(true, true, false, false, false);
    const std::string after = kxtest::ReadFileBytes(dataFile);
    EXPECT_NE(after, onDisk);
    EXPECT_NE(after.find("Exklusiv"), std::string::npos);
    c->FlushOSBuffers();
    c->Destroy();

    // Another cursor reads the flushed record.
    TKXDBCursor* r = Open();
    Buffer rec(r->RecordSize());
    r->SetToRecordNumber(records[0]);
    r->ReadCurrentRecord(rdNone);
    ASSERT_EQ(r->GetCurRecord(rec.data(), false), KXDB_READ_OK);
    EXPECT_EQ(Name(*r, rec.data()), "Exklusiv");
}

TEST_F(CursorLocksTest, FlushInsideATransactionWritesNothingUntilCommit) {
    const std::string dataFile = dir.file("Schueler.dat");
    TKXDBCursor* c = Open();
    db->StartTransaction();
    c->BeginWrite();
    ChangeInCache(*c, records[1], "Transakt");
    // The same flags write to the file outside a transaction. Here the change has to wait for the
    // commit, even though the write bracket ends before it.
    c->FlushBuffers(false, false, true, false, false);
    c->EndWrite();
    // Looks for the text in the raw file. The other names are "Name1" to "Name3", so finding it
    // can only mean that this change was written.
    EXPECT_EQ(kxtest::ReadFileBytes(dataFile).find("Transakt"), std::string::npos);
    db->Commit(false);
    EXPECT_NE(kxtest::ReadFileBytes(dataFile).find("Transakt"), std::string::npos);
}

TEST_F(CursorLocksTest, TableSizeIsTheSumOfTheFilesAndZeroWhileClosed) {
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Schueler");
    EXPECT_EQ(c->TableSize(), 0);
    c->OpenCursor();
    // Asks the file system rather than the engine, which gives the sum an independent check.
    const auto size = [&](const char* name) {
        return static_cast<std::int64_t>(std::filesystem::file_size(dir.file(name)));
    };
    EXPECT_EQ(c->TableSize(), size("Schueler.dat") + size("Schueler.idx"));
    EXPECT_GT(c->TableSize(), 0);
    c->CloseCursor();
    EXPECT_EQ(c->TableSize(), 0);
}

// ---------------------------------------------------------------------------
// Another process
// ---------------------------------------------------------------------------

class CursorLocksProcessTest : public CursorLocksTest {
protected:
    // The helper opens the same table in a process of its own. It answers "OK", with a value where
    // there is one, or "ERR" with the code. Its retry values are the two that FastLocks sets, so
    // refusals are quick on that side too.
    void SetUp() override {
        CursorLocksTest::SetUp();
        child = std::make_unique<kxtest::ChildProcess>("cursorlock_helper", std::vector<std::string>{dir.path()});
        ASSERT_EQ(child->Ask("open Schueler"), "OK");
        ASSERT_EQ(child->Ask("retry 1 1"), "OK");
    }
    void TearDown() override {
        // Ends the helper first, so that the process is gone before the fixture whose directory it
        // works in is taken down.
        child.reset();
        CursorLocksTest::TearDown();
    }
    std::unique_ptr<kxtest::ChildProcess> child;
};

TEST_F(CursorLocksProcessTest, PessimisticEditConflictsBetweenProcesses) {
    const std::int32_t n = records[1];
    const std::string nText = std::to_string(n);
    TKXDBCursor* c = Open();

    // The other process edits: our lock and edit are refused.
    ASSERT_EQ(child->Ask("begin " + nText), "OK");
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(n); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { BeginEdit(*c, n); }), KXDB_RECLOCKFAILED);
    c->LockRecord(records[0]);
    c->UnlockRecord(records[0]);
    ASSERT_EQ(child->Ask("post Anders"), "OK");
    // The cursor has loaded the record as it was before the other process's post. Without the
    // refresh the edit below could be refused as one of a changed record.
    c->Refresh();

    // Now we edit: the other process is refused, and sees our post.
    Buffer edit = BeginEdit(*c, n);
    EXPECT_EQ(Name(*c, edit.data()), "Anders");
    EXPECT_EQ(child->Ask("begin " + nText), Err(KXDB_RECLOCKFAILED));
    SetName(*c, edit.data(), "Unser");
    c->ModifyRecord(edit.data(), true, true);
    EXPECT_EQ(child->Ask("name " + nText), "OK Unser");
    // Succeeds because ModifyRecord() released our lock with the post.
    EXPECT_EQ(child->Ask("begin " + nText), "OK");
}

// Records read one by one outside any read bracket (a walk over the slots
// of an idle window, say): each read gives back the read lock the cache took
// for it, so that another process's commit is not kept waiting for the
// reader's next bracket (with its wait cut to a second, a held lock would
// fail it).
TEST_F(CursorLocksProcessTest, ReadsOutsideABracketGiveTheirReadLockBack) {
    {
        TKXDBCursor* writer = Open();
        for (int i = 4; i <= 200; ++i) Add(*writer, i, "Name" + std::to_string(i));
        writer->Destroy();
    }
    ASSERT_EQ(child->Ask("locktimeout 1"), "OK");
    TKXDBCursor* c = Open();
    Buffer r(c->RecordSize());
    for (std::int32_t n = 1; n <= 200; ++n) {
        ASSERT_TRUE(c->ReadRecordCopy(n, rdForward, true, r.data()));
        // Checked after each read, because a lock that was kept once and dropped by a later read
        // would not show at the end of the loop.
        ASSERT_FALSE(SlotReadLocked(*c)) << n;
    }
    EXPECT_EQ(Name(*c, r.data()), "Name200");
    const std::string added = child->Ask("add 201 Neu", 30000);
    // rfind with position 0 matches at the very start only, so this asks whether the answer begins
    // with "OK ". An error text is printed if it does not.
    EXPECT_EQ(added.rfind("OK ", 0), 0u) << added;

    // The same for a record buffer taken and given back by the caller.
    c->Refresh();
    TKXDBRecord* record = nullptr;
    ASSERT_TRUE(c->GetRecordBuffer(201, rdNone, true, record));
    // The lock the cache took for this read ends with the return of the buffer, as there is no
    // bracket around it whose end could free it.
    c->ReleaseRecordBuffer(record);
    EXPECT_FALSE(SlotReadLocked(*c));
    EXPECT_EQ(child->Ask("add 202 Neu", 30000).rfind("OK ", 0), 0u);

    // Inside a bracket the lock stays until the bracket ends.
    c->BeginAccess();
    ASSERT_TRUE(c->ReadRecordCopy(202, rdNone, true, r.data()));
    c->EndRead();
    EXPECT_FALSE(SlotReadLocked(*c));
    c->Destroy();
}

TEST_F(CursorLocksProcessTest, LocksOfAKilledProcessAreFreed) {
    const std::int32_t n = records[0];
    TKXDBCursor* c = Open();
    ASSERT_EQ(child->Ask("lockrec " + std::to_string(n)), "OK");
    // The digit after "OK" is the result of the call: 1 for taken, 0 for refused.
    ASSERT_EQ(child->Ask("sem 9"), "OK 1");
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(n); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(ErrorCodeOf([&] { c->LockTable(); }), KXDB_LOCKED);
    EXPECT_FALSE(c->LockSemaphore(9));

    // The helper gets no chance to unlock anything. The calls below succeed only if its record
    // lock and its semaphore ended with the process, and quickly, since there is just one short
    // retry.
    child->Kill();
    c->LockRecord(n);
    c->UnlockRecord(n);
    EXPECT_TRUE(c->LockSemaphore(9));
    c->LockTable();
    c->UnlockTable();
}

TEST_F(CursorLocksProcessTest, TableLockAndSemaphoresAcrossProcesses) {
    TKXDBCursor* c = Open();
    c->LockTable();
    EXPECT_EQ(child->Ask("lockrec " + std::to_string(records[2])), Err(KXDB_RECLOCKFAILED));
    EXPECT_EQ(child->Ask("locktable"), Err(KXDB_LOCKED));
    c->UnlockTable();
    EXPECT_EQ(child->Ask("locktable"), "OK");
    EXPECT_EQ(ErrorCodeOf([&] { c->LockRecord(records[2]); }), KXDB_RECLOCKFAILED);
    EXPECT_EQ(child->Ask("unlocktable"), "OK");
    c->LockRecord(records[2]);
    c->UnlockRecord(records[2]);

    EXPECT_TRUE(c->LockSemaphore(1024));
    // A semaphore held elsewhere is an ordinary result, so the answer is "OK 0" and not an error
    // as for the record and table locks above.
    EXPECT_EQ(child->Ask("sem 1024"), "OK 0");
    EXPECT_EQ(child->Ask("sem 1"), "OK 1");
    EXPECT_FALSE(c->LockSemaphore(1));
    EXPECT_EQ(child->Ask("unsem 1"), "OK 1");
    EXPECT_TRUE(c->LockSemaphore(1));
}

TEST_F(CursorLocksProcessTest, AnEscalatedTransactionBlocksTheOtherProcessUntilItEnds) {
    engine.SetTransactionLockEscalation(3);
    TKXDBCursor* c = Open();
    // The other process may lock a record the transaction did not touch
    // before the escalation, and none after it.
    db->StartTransaction();
    for (std::int32_t n : {records[0], records[1]}) {
        c->LockRecord(n);
        c->UnlockRecord(n);
    }
    EXPECT_EQ(child->Ask("lockrec " + std::to_string(records[2])), "OK");
    // The helper must let go again: a record lock held by others would make the escalation fail,
    // and the assertion below with it.
    EXPECT_EQ(child->Ask("unlockrec " + std::to_string(records[2])), "OK");
    // The third record of the transaction reaches the limit of 3.
    c->LockRecord(records[2]);
    c->UnlockRecord(records[2]);
    ASSERT_TRUE(c->TableManager()->Locks().Escalated());
    EXPECT_EQ(child->Ask("lockrec " + std::to_string(records[0])), Err(KXDB_RECLOCKFAILED));
    EXPECT_EQ(child->Ask("begin " + std::to_string(records[2])), Err(KXDB_RECLOCKFAILED));
    EXPECT_EQ(child->Ask("locktable"), Err(KXDB_LOCKED));
    db->Commit(false);
    // Once it ended the other process proceeds.
    EXPECT_EQ(child->Ask("begin " + std::to_string(records[2])), "OK");
    EXPECT_EQ(child->Ask("post Danach"), "OK");
    // Granted only because the post has released the record lock of the helper's edit and the
    // commit the table lock of our transaction.
    EXPECT_EQ(child->Ask("locktable"), "OK");
    EXPECT_EQ(child->Ask("unlocktable"), "OK");
}

TEST_F(CursorLocksProcessTest, ATransactionsAppendsStayLockedForTheOtherProcessUntilItEnds) {
    TKXDBCursor* c = Open();
    db->StartTransaction();
    std::vector<std::int32_t> added;
    for (int i = 0; i < 30; ++i) added.push_back(Add(*c, 100 + i, "Neu"));
    ASSERT_GT(c->TableManager()->Locks().RecordRunCount(), 0u);
    // The picks cover both runs of the 30 appends: the first record, index 15 as the last one of
    // the first run of 16, and the last record, which lies in the second run.
    for (std::int32_t n : {added.front(), added[15], added.back()})
        EXPECT_EQ(child->Ask("lockrec " + std::to_string(n)), Err(KXDB_RECLOCKFAILED)) << n;
    // A record the transaction did not touch is free.
    EXPECT_EQ(child->Ask("lockrec " + std::to_string(records[0])), "OK");
    EXPECT_EQ(child->Ask("unlockrec " + std::to_string(records[0])), "OK");
    EXPECT_EQ(child->Ask("locktable"), Err(KXDB_LOCKED));
    db->Commit(false);
    for (std::int32_t n : {added.front(), added[15], added.back()}) {
        EXPECT_EQ(child->Ask("lockrec " + std::to_string(n)), "OK") << n;
        EXPECT_EQ(child->Ask("unlockrec " + std::to_string(n)), "OK") << n;
    }
    // The three records of the fixture and the 30 of the transaction, which the other process can
    // count now that it is committed.
    EXPECT_EQ(child->Ask("count"), "OK 33");
    EXPECT_EQ(child->Ask("locktable"), "OK");
    EXPECT_EQ(child->Ask("unlocktable"), "OK");
}

TEST_F(CursorLocksProcessTest, FlushedWritesAreSeenByTheOtherProcess) {
    TKXDBCursor* c = Open();
    // Makes the helper read the table before the change, so the answers below show that it notices
    // new headers and does not repeat what it had cached.
    EXPECT_EQ(child->Ask("count"), "OK 3");
    c->BeginWrite();
    ChangeInCache(*c, records[2], "Gespuelt");
    c->FlushBuffers(false, false, true, false, false);
    c->EndWrite();
    EXPECT_EQ(child->Ask("name " + std::to_string(records[2])), "OK Gespuelt");
    Add(*c, 4, "Vier");
    EXPECT_EQ(child->Ask("count"), "OK 4");
}

}  // namespace cursor_locks_test
}  // namespace
