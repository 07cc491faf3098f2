// Transactions of a database: what other sessions see before and after
// commit and rollback (also for an exclusive table whose changes outgrow its
// cache), intermediate commits, restricted transactions over listed tables,
// the transaction locks against other writers, the trigger, failed starts
// and the implicit rollback when the database closes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/hooks.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/locks.h"

using namespace kxdb;

namespace {
namespace transactions_test {

using Buffer = std::vector<std::uint8_t>;

class TransactionTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        CursorFixture::SetUp();
        // Waits for locks end quickly in these tests.
        engine.SetTableWriteLockTimeout(1);
        engine.SetTableTransLockTimeout(1);
    }

    // A table of pupils: Nr Integer, Name String 20.
    void MakeTable(const std::string& name) {
        CreateTestTable(name, {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    }

    TKXDBCursor* Open(const std::string& table, TKXDBDatabaseManager* database = nullptr, bool exclusive = false) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->SetRecordOrderOnly(true);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }

    // Appends a record through the cursor's writer.
    static void Add(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        const TKXDBFieldDescriptor* nrDesc = c.CursorFieldDesc(1);
        const TKXDBFieldDescriptor* nameDesc = c.CursorFieldDesc(2);
        r[nrDesc->Offset] = 1;
        PutLEInt32(r.data() + nrDesc->Offset + 1, nr);
        std::memset(r.data() + nameDesc->Offset, 0, 1u + nameDesc->PhysicalSize);
        r[nameDesc->Offset] = 1;
        std::memcpy(r.data() + nameDesc->Offset + 1, name.data(), name.size());
        c.AppendRecord(r.data(), false, true);
    }

    // "nr:name" of the live records the cursor finds, in record order.
    static std::vector<std::string> Records(TKXDBCursor& c) {
        std::vector<std::string> out;
        c.Refresh();
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            Buffer r(c.RecordSize());
            if (!c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data())) continue;
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            const std::int32_t nr = GetLEInt32(r.data() + c.CursorFieldDesc(1)->Offset + 1);
            const std::string name(reinterpret_cast<const char*>(r.data() + c.CursorFieldDesc(2)->Offset + 1));
            out.push_back(std::to_string(nr) + ":" + name);
        }
        return out;
    }

    // The record count another session reads from the files.
    std::int32_t CountSeenBy(TKXDBDatabaseManager* other, const std::string& table) {
        TKXDBTableManager* t = OpenTableManager(table, false, other);
        t->Locks().ReadLock();
        const std::int32_t n = t->GetRecordCount();
        t->Locks().ReadUnlock();
        CloseTableManager(t, other);
        return n;
    }

    std::uintmax_t DataFileSize(const std::string& table) const {
        return std::filesystem::file_size(dir.file(table + ".dat"));
    }
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Visibility before and after the end of a transaction
// ---------------------------------------------------------------------------

TEST_F(TransactionTest, ChangesStayInvisibleUntilCommitAndVanishOnRollback) {
    struct Case {
        bool commit;
        Strings afterEnd;
    };
    for (const Case& tc : {Case{true, {"1:Alt", "2:Neu", "3:Neuer"}}, Case{false, {"1:Alt"}}}) {
        SCOPED_TRACE(tc.commit ? "commit" : "rollback");
        MakeTable("Schueler");
        TKXDBDatabaseManager* other = OpenSecondSession();
        TKXDBCursor* mine = Open("Schueler");
        TKXDBCursor* theirs = Open("Schueler", other);
        Add(*mine, 1, "Alt");

        db->StartTransaction();
        EXPECT_TRUE(db->InTransaction());
        EXPECT_FALSE(db->RestrictedTransaction());
        EXPECT_TRUE(mine->TableManager()->InTransaction());
        Add(*mine, 2, "Neu");
        Add(*mine, 3, "Neuer");
        EXPECT_EQ(Records(*mine), (Strings{"1:Alt", "2:Neu", "3:Neuer"}));
        // Other sessions keep reading the committed state.
        EXPECT_EQ(Records(*theirs), (Strings{"1:Alt"}));
        EXPECT_EQ(theirs->TableManager()->GetRecordCount(), 1);

        if (tc.commit)
            db->Commit(false);
        else
            db->Rollback();
        EXPECT_FALSE(db->InTransaction());
        EXPECT_FALSE(mine->TableManager()->InTransaction());
        EXPECT_EQ(Records(*mine), tc.afterEnd);
        EXPECT_EQ(mine->TableManager()->GetRecordCount(), static_cast<std::int32_t>(tc.afterEnd.size()));
        EXPECT_EQ(Records(*theirs), tc.afterEnd);
        EXPECT_EQ(theirs->TableManager()->GetRecordCount(), static_cast<std::int32_t>(tc.afterEnd.size()));

        // The table is writable as usual afterwards, from either session.
        Add(*theirs, 9, "Danach");
        EXPECT_EQ(Records(*mine).back(), "9:Danach");

        mine->CloseCursor();
        theirs->CloseCursor();
        engine.FreeSessionManager(&other->SessionManager());
        db->DeleteTable("Schueler");
    }
}

TEST_F(TransactionTest, RollbackRestoresHeadersAndRecordsOfAnUpdatedTable) {
    MakeTable("Schueler");
    TKXDBCursor* c = Open("Schueler");
    Add(*c, 1, "Eins");
    Add(*c, 2, "Zwei");
    TKXDBTableManager* t = c->TableManager();
    const std::int32_t lastID = t->GetLastRecordID();
    const std::uint32_t slots = t->GetRecordSlotCount();

    db->StartTransaction();
    for (int i = 3; i <= 12; ++i) Add(*c, i, "Neu" + std::to_string(i));
    EXPECT_EQ(t->GetRecordCount(), 12);
    db->Rollback();

    EXPECT_EQ(t->GetRecordCount(), 2);
    EXPECT_EQ(t->GetLastRecordID(), lastID);
    EXPECT_EQ(t->GetRecordSlotCount(), slots);
    EXPECT_EQ(Records(*c), (Strings{"1:Eins", "2:Zwei"}));
    // The slots the transaction used are handed out again.
    Add(*c, 3, "Drei");
    EXPECT_EQ(Records(*c), (Strings{"1:Eins", "2:Zwei", "3:Drei"}));
    EXPECT_EQ(t->GetLastRecordID(), lastID + 1);
}

// An exclusive table writes nothing to its files while the transaction runs,
// even when its changes no longer fit into the cache; what it changed before
// the transaction was written when the transaction started and survives a
// rollback.
TEST_F(TransactionTest, ExclusiveTableBeyondItsCacheWritesNothingBeforeCommit) {
    engine.SetMaxTableDataBufferCount(4);
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        MakeTable("Schueler");
        TKXDBCursor* c = Open("Schueler", nullptr, true);
        const std::uintmax_t recordSize = c->TableManager()->GetRecordSize();
        Add(*c, 1, "Vorher");

        db->StartTransaction();
        const std::uintmax_t sizeAtStart = DataFileSize("Schueler");
        for (int i = 2; i <= 31; ++i) Add(*c, i, "T" + std::to_string(i));
        EXPECT_EQ(c->TableManager()->GetRecordCount(), 31);
        EXPECT_EQ(DataFileSize("Schueler"), sizeAtStart);

        if (commit) {
            db->Commit(false);
            EXPECT_EQ(DataFileSize("Schueler"), sizeAtStart + 30 * recordSize);
        } else {
            db->Rollback();
            EXPECT_EQ(DataFileSize("Schueler"), sizeAtStart);
            EXPECT_EQ(Records(*c), (Strings{"1:Vorher"}));
        }
        c->CloseCursor();

        TKXDBDatabaseManager* other = OpenSecondSession();
        TKXDBCursor* reader = Open("Schueler", other);
        const Strings seen = Records(*reader);
        ASSERT_EQ(seen.size(), commit ? 31u : 1u);
        EXPECT_EQ(seen.front(), "1:Vorher");
        if (commit) {
            EXPECT_EQ(seen.back(), "31:T31");
        }
        reader->CloseCursor();
        engine.FreeSessionManager(&other->SessionManager());
        db->DeleteTable("Schueler");
    }
}

// ---------------------------------------------------------------------------
// Intermediate commit
// ---------------------------------------------------------------------------

TEST_F(TransactionTest, IntermediateCommitPublishesChangesButKeepsLocksAndTransaction) {
    MakeTable("Schueler");
    session->SetLockRetryCount(1);
    session->SetLockWaitTime(1);
    TKXDBDatabaseManager* other = OpenSecondSession();
    other->SessionManager().SetLockRetryCount(1);
    other->SessionManager().SetLockWaitTime(1);
    TKXDBCursor* mine = Open("Schueler");
    TKXDBCursor* theirs = Open("Schueler", other);
    Add(*mine, 1, "Eins");

    db->StartTransaction();
    TKXDBTableLocks& locks = mine->TableManager()->Locks();
    locks.LockRecord(1);
    locks.UnlockRecord(1);
    EXPECT_TRUE(locks.RecordReleaseDeferred(1));
    Add(*mine, 2, "Zwei");

    db->Commit(false, false);
    EXPECT_TRUE(db->InTransaction());
    EXPECT_TRUE(mine->TableManager()->InTransaction());
    EXPECT_TRUE(locks.RecordReleaseDeferred(1));
    EXPECT_EQ(Records(*theirs), (Strings{"1:Eins", "2:Zwei"}));
    TKXDBTableLocks& theirLocks = theirs->TableManager()->Locks();
    EXPECT_EQ(ErrorCodeOf([&] { theirLocks.LockRecord(1); }), KXDB_RECLOCKFAILED);
    // Other writers are still kept out.
    EXPECT_EQ(ErrorCodeOf([&] { Add(*theirs, 7, "Fremd"); }), KXDB_WRITELOCK);

    // Later changes of the same transaction are still undone by a rollback.
    Add(*mine, 3, "Drei");
    db->Rollback();
    EXPECT_EQ(Records(*theirs), (Strings{"1:Eins", "2:Zwei"}));
    EXPECT_EQ(Records(*mine), (Strings{"1:Eins", "2:Zwei"}));
    EXPECT_FALSE(locks.RecordReleaseDeferred(1));
    EXPECT_EQ(ErrorCodeOf([&] { theirLocks.LockRecord(1); }), 0);
    theirLocks.UnlockRecord(1);
}

// ---------------------------------------------------------------------------
// Locks against other sessions
// ---------------------------------------------------------------------------

TEST_F(TransactionTest, OtherSessionsReadButCannotWriteTablesOfTheTransaction) {
    struct Case {
        const char* name;
        Strings list;            // empty: unrestricted
        bool otherTableBlocked;  // "Klassen" is not listed in a restricted one
    };
    MakeTable("Schueler");
    MakeTable("Klassen");
    for (const Case& tc : {Case{"unrestricted", {}, true}, Case{"restricted", {"Schueler"}, false}}) {
        SCOPED_TRACE(tc.name);
        TKXDBDatabaseManager* other = OpenSecondSession();
        TKXDBCursor* mine = Open("Schueler");
        TKXDBCursor* theirs = Open("Schueler", other);
        TKXDBCursor* theirKlassen = Open("Klassen", other);
        Add(*mine, 1, "Eins");

        db->StartTransaction(false, tc.list);
        Add(*mine, 2, "Zwei");
        EXPECT_EQ(ErrorCodeOf([&] { Add(*theirs, 5, "Fremd"); }), KXDB_WRITELOCK);
        EXPECT_EQ(Records(*theirs), (Strings{"1:Eins"}));
        EXPECT_EQ(ErrorCodeOf([&] { Add(*theirKlassen, 1, "5a"); }), tc.otherTableBlocked ? KXDB_WRITELOCK : 0);
        db->Commit(false);

        // Their failed write left nothing behind; now they can write.
        EXPECT_EQ(Records(*theirs), (Strings{"1:Eins", "2:Zwei"}));
        Add(*theirs, 3, "Drei");
        EXPECT_EQ(Records(*mine), (Strings{"1:Eins", "2:Zwei", "3:Drei"}));

        mine->CloseCursor();
        theirs->CloseCursor();
        theirKlassen->CloseCursor();
        engine.FreeSessionManager(&other->SessionManager());
        db->DeleteTable("Schueler");
        MakeTable("Schueler");
    }
}

TEST_F(TransactionTest, RestrictedTransactionsOnDisjointTablesRunSideBySide) {
    MakeTable("Schueler");
    MakeTable("Klassen");
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* mine = Open("Schueler");
    TKXDBCursor* theirs = Open("Klassen", other);

    db->StartTransaction(false, {"Schueler"});
    other->StartTransaction(false, {"Klassen"});
    Add(*mine, 1, "Eins");
    Add(*theirs, 1, "5a");
    // A third transaction that needs a byte held by another fails in time
    // and holds nothing afterwards.
    TKXDBDatabaseManager* third = OpenSecondSession();
    EXPECT_EQ(ErrorCodeOf([&] { third->StartTransaction(false, {"Klassen", "Schueler"}); }), KXDB_TRANSLOCK);
    EXPECT_FALSE(third->InTransaction());
    EXPECT_EQ(third->TransactionTables().Count(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { third->StartTransaction(); }), KXDB_TRANSLOCK);
    EXPECT_FALSE(third->InTransaction());

    db->Commit(false);
    other->Rollback();
    EXPECT_EQ(CountSeenBy(third, "Schueler"), 1);
    EXPECT_EQ(CountSeenBy(third, "Klassen"), 0);
    // Every byte is free again: the third session's transaction starts now.
    third->StartTransaction();
    EXPECT_TRUE(third->InTransaction());
    third->Rollback();
}

// A commit that cannot take its write lock keeps the transaction with its
// cached changes: the caller commits again later (or rolls back).
TEST_F(TransactionTest, CommitThatCannotLockKeepsTheTransactionForARetry) {
    MakeTable("Schueler");
    for (const Strings& list : {Strings{}, Strings{"Schueler"}}) {
        SCOPED_TRACE(list.empty() ? "unrestricted" : "restricted");
        TKXDBDatabaseManager* other = OpenSecondSession();
        TKXDBCursor* mine = Open("Schueler");
        const std::int32_t before = CountSeenBy(other, "Schueler");
        db->StartTransaction(false, list);
        Add(*mine, 1, "Eins");

        // A reader of the other session sits inside its read bracket.
        TKXDBTableManager* reader = OpenTableManager("Schueler", false, other);
        reader->Locks().ReadLock();
        const std::uint16_t code = ErrorCodeOf([&] { db->Commit(false); });
        EXPECT_EQ(code, list.empty() ? KXDB_TRANSLOCK : KXDB_WRITELOCK);
        EXPECT_TRUE(db->InTransaction());
        EXPECT_TRUE(mine->TableManager()->InTransaction());
        EXPECT_EQ(reader->GetRecordCount(), before);
        reader->Locks().ReadUnlock();
        CloseTableManager(reader, other);
        EXPECT_EQ(CountSeenBy(other, "Schueler"), before);

        db->Commit(false);
        EXPECT_FALSE(db->InTransaction());
        EXPECT_EQ(CountSeenBy(other, "Schueler"), before + 1);
        mine->CloseCursor();
        engine.FreeSessionManager(&other->SessionManager());
    }
}

// ---------------------------------------------------------------------------
// Restricted transactions: which tables take part
// ---------------------------------------------------------------------------

TEST_F(TransactionTest, RestrictedTransactionOpensListedTablesUncountedAndClosesThemAfterwards) {
    MakeTable("Schueler");
    MakeTable("Klassen");
    MakeTable("Lehrer");
    TKXDBCursor* schueler = Open("Schueler");
    TKXDBCursor* lehrer = Open("Lehrer");
    ASSERT_FALSE(db->TableExists("Klassen", true, false));

    // Names may come as file names; the list names them in any case.
    db->StartTransaction(false, {"klassen.dat", "SCHUELER"});
    EXPECT_TRUE(db->RestrictedTransaction());
    ASSERT_TRUE(db->TableExists("Klassen", true, false));
    int position = 0;
    ASSERT_TRUE(db->FindTableManager("Klassen", position));
    TKXDBDatabaseTable* klassen = db->TableManager(position);
    EXPECT_EQ(klassen->OpenCount(), 0);
    EXPECT_TRUE(klassen->InTransaction());
    EXPECT_TRUE(schueler->TableManager()->InTransaction());
    EXPECT_FALSE(lehrer->TableManager()->InTransaction());
    ASSERT_EQ(db->TransactionTables().Count(), 2);
    // Joined in ascending lock-file slot order.
    EXPECT_LT(db->TransactionTables().GetItem(0)->TransactionOrder(),
              db->TransactionTables().GetItem(1)->TransactionOrder());

    // A table outside the list is written at once.
    Add(*schueler, 1, "Eins");
    Add(*lehrer, 1, "Meier");
    TKXDBDatabaseManager* other = OpenSecondSession();
    EXPECT_EQ(CountSeenBy(other, "Schueler"), 0);
    EXPECT_EQ(CountSeenBy(other, "Lehrer"), 1);

    db->Commit(false);
    EXPECT_FALSE(db->TableExists("Klassen", true, false));
    EXPECT_TRUE(db->TableExists("Schueler", true, false));
    EXPECT_EQ(db->TransactionTables().Count(), 0);
    EXPECT_EQ(CountSeenBy(other, "Schueler"), 1);
}

TEST_F(TransactionTest, TableOpenedDuringUnrestrictedTransactionJoinsIt) {
    MakeTable("Schueler");
    MakeTable("Klassen");
    TKXDBCursor* schueler = Open("Schueler");
    db->StartTransaction();
    TKXDBCursor* klassen = Open("Klassen");
    EXPECT_TRUE(klassen->TableManager()->InTransaction());
    Add(*klassen, 1, "5a");
    Add(*schueler, 1, "Eins");
    TKXDBDatabaseManager* other = OpenSecondSession();
    EXPECT_EQ(CountSeenBy(other, "Klassen"), 0);
    db->Rollback();
    EXPECT_EQ(CountSeenBy(other, "Klassen"), 0);
    EXPECT_EQ(CountSeenBy(other, "Schueler"), 0);
    EXPECT_TRUE(Records(*klassen).empty());
}

// ---------------------------------------------------------------------------
// Start and end conditions, trigger, failed start, implicit rollback
// ---------------------------------------------------------------------------

TEST_F(TransactionTest, TriggerSeesEveryKindWithListAndLocalMode) {
    MakeTable("Schueler");
    struct Seen {
        int kind;
        Strings tables;
        bool localMode;
        TKXDBDatabaseManager* database;
    };
    std::vector<Seen> seen;
    engine.OnTransactionTrigger = [&](const TKXDBTransactionCall& call) {
        seen.push_back({call.Kind, call.Tables ? *call.Tables : Strings{},
                        call.Session && call.Session->LocalMode(), call.Database});
    };
    TKXDBCursor* c = Open("Schueler");
    db->StartTransaction(false, {"Schueler"});
    db->Commit(false, false);  // intermediate: no trigger
    db->Commit(false);
    db->StartTransaction();
    db->Rollback();
    // Without a transaction nothing happens, and a second start is ignored.
    db->Commit(true);
    db->Rollback();
    db->StartTransaction();
    db->StartTransaction(false, {"Schueler"});
    EXPECT_FALSE(db->RestrictedTransaction());
    db->CommitIfInTransaction();
    EXPECT_FALSE(db->InTransaction());

    ASSERT_EQ(seen.size(), 6u);
    const int kinds[] = {tkStart, tkCommit, tkStart, tkRollback, tkStart, tkCommit};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, kinds[i]) << i;
        EXPECT_TRUE(seen[i].localMode) << i;
        EXPECT_EQ(seen[i].database, db) << i;
    }
    EXPECT_EQ(seen[0].tables, (Strings{"Schueler"}));
    EXPECT_TRUE(seen[2].tables.empty());
    EXPECT_FALSE(session->LocalMode());
    c->CloseCursor();
}

TEST_F(TransactionTest, FailedStartLeavesNoTableInTransactionAndNoLockHeld) {
    MakeTable("Schueler");
    MakeTable("Klassen");
    engine.OnTransactionTrigger = [](const TKXDBTransactionCall& call) {
        if (call.Kind == tkStart) RaiseError(KXDB_TRANSLOCK, {});
    };
    TKXDBCursor* c = Open("Schueler");
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* theirs = Open("Schueler", other);
    for (const Strings& list : {Strings{}, Strings{"Schueler", "Klassen"}}) {
        SCOPED_TRACE(list.empty() ? "unrestricted" : "restricted");
        EXPECT_EQ(ErrorCodeOf([&] { db->StartTransaction(false, list); }), KXDB_TRANSLOCK);
        EXPECT_FALSE(db->InTransaction());
        EXPECT_FALSE(db->RestrictedTransaction());
        EXPECT_FALSE(c->TableManager()->InTransaction());
        EXPECT_EQ(db->TransactionTables().Count(), 0);
        // The table opened for the transaction alone is closed again.
        EXPECT_FALSE(db->TableExists("Klassen", true, false));
        // No transaction byte stays held: the other session writes at once.
        Add(*theirs, 1, "Fremd");
    }
    engine.OnTransactionTrigger = nullptr;
    // And this session's own writes go straight to the files.
    Add(*c, 2, "Eigen");
    EXPECT_EQ(CountSeenBy(other, "Schueler"), 3);
}

TEST_F(TransactionTest, ClosingTheDatabaseRollsTheTransactionBack) {
    MakeTable("Schueler");
    TKXDBCursor* c = Open("Schueler");
    Add(*c, 1, "Eins");
    db->StartTransaction();
    Add(*c, 2, "Zwei");
    db->Close(true);
    EXPECT_FALSE(db->InTransaction());
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor* reader = Open("Schueler", other);
    EXPECT_EQ(Records(*reader), (Strings{"1:Eins"}));
    // No transaction byte is left behind either.
    Add(*reader, 3, "Drei");
}

}  // namespace transactions_test
}  // namespace
