// Writing records through the cursor: append, modify, delete, cancel and
// purge; auto-increment values and RecordIDs; constraints; unique checks
// with the counters and locks left alone on failure; the keys of every index
// (checked with the tree's verification walks); triggers and the error hook;
// and what other sessions and another process see of the writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/datetime_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "engine/base/digest.h"
#include "engine/storage/session/locks.h"
#include "engine/storage/remote/remote_client.h"
#include "support/child_process.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;
using kxtest::IsNull;
using kxtest::Int;
using kxtest::Str;

namespace {
namespace cursor_write_test {

// The tests write through one cursor and then look at the files from several sides: by reading
// each record slot, by walking the index trees, through a cursor of a second session and through a
// helper process. Most of them open a cursor with Open, fill the table with Add and place the
// cursor with Seek, because ModifyRecord and DeleteRecord act on the current record and compare it
// with the buffer read earlier. LiveRecords and ExpectIndexesConsistent then show what is stored.
// Failure tests also compare the table counters and the number of record locks before and after.
constexpr std::int32_t kMaxInt = 2147483647;

using Buffer = std::vector<std::uint8_t>;

class CursorWriteTest : public kxtest::CursorFixture {
protected:
    // "Schueler": Nr Integer (unique primary), Name String 20 (secondary,
    // not unique), Kennung String 10 (unique secondary).
    void MakeSchueler() {
        // Fields are numbered from 1. Nr and Kennung each have a unique index, so a test can
        // provoke a violation of one while the other stays satisfied.
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Kennung", kxftString, 10}},
                        {{"NachName", {2}}, {"NachKennung", {3}, true}}, {"", {1}});
    }

    // Without a database the cursor belongs to the fixture's session; passing the one of
    // OpenSecondSession gives a second, independent view of the same files. The cursor goes by
    // record number, so Seek finds records in slot order and not by key.
    TKXDBCursor* Open(const std::string& table = "Schueler", TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
        return c;
    }

    // Appends a pupil; returns its record number.
    static std::int32_t Add(TKXDBCursor& c, std::int32_t nr, const std::string& name, const std::string& kennung = {}) {
        // Needs a table whose first three fields are an integer and two strings; a further field
        // stays as InitRecord left it. On a key violation the exception leaves this helper and no
        // number is returned.
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        SetStr(c, r.data(), 2, name);
        // A unique index holds one NULL key at most: a pupil without a
        // Kennung of its own gets one from the Nr.
        SetStr(c, r.data(), 3, kennung.empty() ? "K" + std::to_string(nr) : kennung);
        c.AppendRecord(r.data(), true, true);
        // AppendRecord puts the number into the caller's buffer, so it can be read only after the
        // append.
        return TKXDBCursor::GetRecordNumber(r.data());
    }

    // Live records in record-number order: (record number, image).
    static std::vector<std::pair<std::int32_t, Buffer>> LiveRecords(TKXDBCursor& c) {
        // Goes through the slots by number and uses no index, so the result can serve to judge the
        // indexes.
        std::vector<std::pair<std::int32_t, Buffer>> out;
        // Picks up what other sessions or processes have written; without it the slot count and
        // the records could be older than the files.
        c.Refresh();
        const std::uint32_t slots = c.TableManager()->GetRecordSlotCount();
        for (std::uint32_t n = 1; n <= slots; ++n) {
            Buffer r(c.RecordSize());
            // Asks for exactly this slot. Deleted slots can be read as well and are left out by
            // their status.
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            if (TKXDBCursor::GetRecordStatus(r.data()) == KXDB_RECORD_LIVE)
                out.emplace_back(static_cast<std::int32_t>(n), r);
        }
        return out;
    }

    // "nr:name" of the live records in record-number order.
    static std::string List(TKXDBCursor& c) {
        // The order is that of the slots, not of Nr: appending 3, 1, 2 gives "3:...,1:...,2:...".
        // This makes a reused slot visible in the text.
        std::string text;
        for (const auto& [n, r] : LiveRecords(c)) {
            if (!text.empty()) text += ",";
            text += std::to_string(Int(c, r.data(), 1)) + ":" + Str(c, r.data(), 2);
        }
        return text;
    }

    // Moves the record-order cursor onto the live record with Nr and reads
    // it (beginning an edit when lock is set).
    static Buffer Seek(TKXDBCursor& c, std::int32_t nr, bool lock = false) {
        // Reads from the start until Nr matches and leaves the cursor there, which the following
        // ModifyRecord or DeleteRecord depends on. When there is no such record, the test is
        // marked as failed but goes on with the last buffer read.
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            if (TKXDBCursor::GetRecordStatus(r.data()) == KXDB_RECORD_LIVE && Int(c, r.data(), 1) == nr) {
                // Reads the record again with the edit begun. Under the pessimistic protocol this
                // takes the record lock, which stays until the edit is posted or cancelled.
                if (lock) c.GetCurRecord(r.data(), true);
                return r;
            }
        }
        ADD_FAILURE() << "no record with Nr " << nr;
        return r;
    }

    // Every defined index holds exactly the keys of the live records, with
    // their record numbers, in a sound tree.
    static void ExpectIndexesConsistent(TKXDBCursor& c) {
        // The live records are collected once, before the active index is changed, and serve as
        // the measure for each index in turn.
        const auto live = LiveRecords(c);
        TKXDBTableManager& t = *c.TableManager();
        // GetIndexRootPage, BuildKey and the tree checks work on the active index, so the loop
        // switches it and puts the caller's choice back at the end.
        const std::uint8_t saved = c.ActiveIndex();
        for (int i = 0; i <= t.GetSecondaryIndexCount(); ++i) {
            // A key size of 0 marks a place with no index defined.
            if (t.GetIndexDesc(i).KeySize == 0) continue;
            SCOPED_TRACE("index " + std::to_string(i));
            c.SetActiveIndex(static_cast<std::uint8_t>(i));
            const std::int32_t root = c.GetIndexRootPage();
            // With no records, an index may have no root page at all or keep one; in the second
            // case the page must verify with 0 keys.
            if (live.empty()) {
                EXPECT_TRUE(root == 0 || c.CheckIndexPage(root, nullptr, 0));
                continue;
            }
            // The count and the search belong together. The walk shows that the tree holds as many
            // keys as there are live records, and the loop that each of those has its key; a key
            // left over from a deleted or changed record would make the count too high.
            EXPECT_TRUE(c.CheckIndexPage(root, nullptr, static_cast<std::uint32_t>(live.size())));
            for (const auto& [n, r] : live) {
                TKXDBKeyBuffer key{};
                c.BuildKey(r.data(), key.data());
                EXPECT_TRUE(c.CheckIndexEntry(key.data(), static_cast<std::uint32_t>(n))) << "record " << n;
            }
        }
        c.SetActiveIndex(saved);
    }

    // The values an append moves when it succeeds. A failed write must leave them all equal, which
    // the defaulted comparison checks in one step.
    struct Counters {
        std::int32_t records, lastID, lastAutoInc, nextFree;
        std::uint32_t slots;
        bool operator==(const Counters&) const = default;
    };
    static Counters CountersOf(TKXDBCursor& c) {
        TKXDBTableManager& t = *c.TableManager();
        // Read from the table manager as they stand, with no refresh, so the comparison shows what
        // the failed call itself left behind.
        return {t.GetRecordCount(), t.GetLastRecordID(), t.GetLastAutoInc(), t.GetNextFreeRecord(),
                t.GetRecordSlotCount()};
    }
};

// ---------------------------------------------------------------------------
// Append, modify, delete and what other sessions see
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, AppendedRecordsGetNumbersIdsHashAndKeysAndAnotherSessionReadsThem) {
    // The Nr values come in the order 3, 1, 2, so slot number and key order differ and a mix-up
    // between the two would show.
    MakeSchueler();
    TKXDBCursor* c = Open();
    EXPECT_EQ(Add(*c, 3, "Meier", "M3"), 1);
    EXPECT_EQ(Add(*c, 1, "Albers"), 2);
    EXPECT_EQ(Add(*c, 2, "Zander", "Z2"), 3);
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_EQ(c->GetLastRecordID(), 3);

    const auto live = LiveRecords(*c);
    ASSERT_EQ(live.size(), 3u);
    for (std::size_t i = 0; i < live.size(); ++i) {
        const Buffer& r = live[i].second;
        // RecordIDs start at 1 and, as long as nothing was deleted, run along with the slots.
        EXPECT_EQ(TKXDBCursor::GetRecordID(r.data()), static_cast<std::int32_t>(i + 1));
        // The stored RecordHash is the MD5 of the record data.
        std::uint8_t stored[16];
        std::uint8_t computed[16];
        TKXDBCursor::GetRecordHash(r.data(), stored);
        // Only the bytes after the record header enter the digest, so the length is the record
        // size less that header.
        ComputeMD5Digest(r.data() + KXDB_RECORD_HEADER_SIZE, c->RecordSize() - KXDB_RECORD_HEADER_SIZE, computed);
        EXPECT_EQ(0, std::memcmp(stored, computed, 16));
    }
    ExpectIndexesConsistent(*c);

    // A cursor of another session on the same files sees the records.
    TKXDBCursor* other = Open("Schueler", OpenSecondSession());
    EXPECT_EQ(List(*other), "3:Meier,1:Albers,2:Zander");
    EXPECT_EQ(other->GetRecordCount(), 3);

    // ... and the other session's appends continue the RecordIDs.
    EXPECT_EQ(Add(*other, 4, "Berg"), 4);
    EXPECT_EQ(List(*c), "3:Meier,1:Albers,2:Zander,4:Berg");
    // The new record stands in the last slot, so it is the last element; reading it through c
    // shows that the ID given by the other session reached the file.
    EXPECT_EQ(TKXDBCursor::GetRecordID(LiveRecords(*c).back().second.data()), 4);
    ExpectIndexesConsistent(*c);
}

TEST_F(CursorWriteTest, ModifyChangesKeysOfEveryIndexAndKeepsTheRecordID) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");
    Add(*c, 3, "Clemens");

    // Changes the key of each of the three indexes at once, so each must lose the old key of
    // record 2 and gain a new one.
    Buffer r = Seek(*c, 2, true);
    SetInt(*c, r.data(), 1, 20);
    SetStr(*c, r.data(), 2, "Zorn");
    SetStr(*c, r.data(), 3, "Z20");
    c->ModifyRecord(r.data(), true, true);
    // A change of a non-key field only.
    r = Seek(*c, 3, true);
    // Nr gets the value it already has, so this post leaves each key as it was and must not be
    // taken for a duplicate of itself.
    SetInt(*c, r.data(), 1, 3);
    c->ModifyRecord(r.data(), true, true);

    const auto live = LiveRecords(*c);
    ASSERT_EQ(live.size(), 3u);
    // A modified record keeps its slot: 2 is the record number, although Nr is now 20.
    EXPECT_EQ(live[1].first, 2);
    EXPECT_EQ(Int(*c, live[1].second.data(), 1), 20);
    EXPECT_EQ(Str(*c, live[1].second.data(), 3), "Z20");
    EXPECT_EQ(TKXDBCursor::GetRecordID(live[1].second.data()), 2);
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_EQ(c->GetLastRecordID(), 3);
    ExpectIndexesConsistent(*c);
    // The old unique keys are free again, the new ones taken.
    EXPECT_NO_THROW(Add(*c, 2, "Neu", "B2"));
    // Each attempt can hit one index only: Nr 20 comes with the free Kennung "K20", while the next
    // line pairs the free Nr 21 with the taken "Z20".
    EXPECT_EQ(ErrorCodeOf([&] { Add(*c, 20, "Doppelt"); }), KXDB_KEYVIOL);
    EXPECT_EQ(ErrorCodeOf([&] { Add(*c, 21, "Doppelt", "Z20"); }), KXDB_KEYVIOL);

    TKXDBCursor* other = Open("Schueler", OpenSecondSession());
    EXPECT_EQ(List(*other), "1:Albers,20:Zorn,3:Clemens,2:Neu");
    // The edit lock was given back (unlock-after).
    EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 0u);
}

// A modify builds the keys of an index only when one of its key fields
// changed: a change of a field no index has, of a key field, to and from
// NULL, and to a key another record holds give the same table and the same
// errors as building every index's old and new key.
TEST_F(CursorWriteTest, ModifyChangesTheKeysOfChangedKeyFieldsOnlyWithTheSameResultEitherWay) {
    // The switch is static and holds for all cursors, so a destructor sets it back even when an
    // exception ends the test early.
    struct Restore {
        ~Restore() { TKXDBCursor::SetKeysOfChangedFieldsOnly(true); }
    } restore;
    // One step of the script. The steps build on each other, since both rounds apply them in order
    // to one table: record 6 can only be refused "X5" because record 5 took it just before.
    struct Change {
        std::int32_t nr;
        int field;  // 1 Nr, 2 Name, 3 Kennung, 4 Ort (no index)
        const char* text;  // null: NULL
        bool violates;
    };
    const std::vector<Change> changes = {
        {1, 4, "Bonn", false},    {2, 4, nullptr, false},   {3, 2, "Zander", false}, {4, 2, nullptr, false},
        {4, 2, "Berg", false},    {5, 3, "X5", false},      {6, 3, "X5", true},      {6, 3, nullptr, false},
        {1, 1, "9", true},        {1, 1, "11", false},      {2, 4, "Köln", false},   {3, 4, "Köln", false},
    };
    // Indexed by changedOnly: 0 for the round that builds every key, 1 for the one that builds
    // those of changed fields only.
    std::string result[2];
    for (const bool changedOnly : {false, true}) {
        SCOPED_TRACE(changedOnly ? "keys of changed fields only" : "every key built");
        TKXDBCursor::SetKeysOfChangedFieldsOnly(changedOnly);
        const std::string table = changedOnly ? "SchuelerA" : "SchuelerB";
        // Each round gets a fresh table with the same content, so the two results can be compared
        // as text.
        CreateTestTable(table,
                        {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Kennung", kxftString, 10},
                         {"Ort", kxftString, 20}},
                        {{"NachName", {2}}, {"NachKennung", {3}, true}}, {"", {1}});
        TKXDBCursor* c = Open(table);
        for (std::int32_t nr = 1; nr <= 9; ++nr) Add(*c, nr, "S" + std::to_string(nr));
        for (const Change& change : changes) {
            SCOPED_TRACE("Nr " + std::to_string(change.nr) + ", field " + std::to_string(change.field));
            // Finds the record by its present Nr. The refused change to "9" leaves Nr 1 in place,
            // which is why the next step can still look for 1.
            Buffer r = Seek(*c, change.nr, true);
            if (change.field == 1)
                SetInt(*c, r.data(), 1, std::stoi(change.text));
            else if (change.text != nullptr)
                SetStr(*c, r.data(), change.field, change.text);
            else
                c->SetFieldData(change.field, r.data(), nullptr);
            const std::uint16_t code = ErrorCodeOf([&] { c->ModifyRecord(r.data(), true, true); });
            EXPECT_EQ(code, change.violates ? KXDB_KEYVIOL : 0);
            // A refused post leaves the edit open, so it has to be cancelled before the next step
            // begins another one.
            if (code != 0) c->CancelRecord();
            // Checked after each step, not just at the end, so a key that was skipped wrongly is
            // reported at the change that caused it.
            ExpectIndexesConsistent(*c);
        }
        // Writes NULL as "-", so a NULL and an empty string do not look alike in the comparison.
        for (const auto& [n, r] : LiveRecords(*c)) {
            result[changedOnly] += std::to_string(n) + ":" + std::to_string(Int(*c, r.data(), 1)) + "/" +
                                   (IsNull(*c, r.data(), 2) ? "-" : Str(*c, r.data(), 2)) + "/" +
                                   (IsNull(*c, r.data(), 3) ? "-" : Str(*c, r.data(), 3)) + "/" +
                                   (IsNull(*c, r.data(), 4) ? "-" : Str(*c, r.data(), 4)) + " ";
        }
        c->Destroy();
    }
    EXPECT_EQ(result[1], result[0]);
    // Pins one known outcome as well, since two equal results could both be wrong: record 6 was
    // refused "X5", kept its name, and then had its Kennung set to NULL.
    EXPECT_NE(result[1].find("6:6/S6/-/"), std::string::npos) << result[1];
}

TEST_F(CursorWriteTest, DeleteRemovesKeysAndCountAndTheSlotIsReusedByTheNextAppend) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");
    Add(*c, 3, "Clemens", "C3");

    // No edit is begun for a delete; the buffer read here is what DeleteRecord compares with the
    // stored record.
    Buffer r = Seek(*c, 2);
    c->DeleteRecord(r.data(), true);
    EXPECT_EQ(c->GetRecordCount(), 2);
    EXPECT_EQ(List(*c), "1:Albers,3:Clemens");
    ExpectIndexesConsistent(*c);
    // The deleted record's unique keys are free.
    EXPECT_EQ(Add(*c, 2, "Brandt", "B2"), 2) << "the deleted slot is reused";
    EXPECT_EQ(c->TableManager()->GetRecordSlotCount(), 3u);
    // Slot 2 is reused but the RecordID is not: three IDs were given out, so the new record gets
    // 4.
    EXPECT_EQ(TKXDBCursor::GetRecordID(LiveRecords(*c)[1].second.data()), 4);
    ExpectIndexesConsistent(*c);

    // Delete everything: every index is empty again.
    for (int nr : {1, 2, 3}) {
        // Read anew for each Nr, because the delete before it changed the position of the cursor.
        Buffer d = Seek(*c, nr);
        c->DeleteRecord(d.data(), true);
    }
    EXPECT_EQ(c->GetRecordCount(), 0);
    ExpectIndexesConsistent(*c);
    TKXDBCursor* other = Open("Schueler", OpenSecondSession());
    EXPECT_EQ(List(*other), "");
}

// A cursor walking an index keeps no bitmap of its visible records; when it
// turns to record-number order it shows exactly the live records, whatever
// was appended and deleted meanwhile, through it or by another session.
TEST_F(CursorWriteTest, RecordNumberOrderAfterAnIndexWalkShowsTheLiveRecords) {
    MakeSchueler();
    // Made by hand and not with Open, since Open would fix the cursor to record order and there
    // would be no index walk to switch away from.
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Schueler");
    c->OpenCursor();
    ASSERT_NE(c->ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
    for (int nr = 1; nr <= 6; ++nr) Add(*c, nr, "Name" + std::to_string(nr));
    // The cursor stands on an index here; Seek works all the same, as it only reads forward until
    // Nr matches.
    Buffer gone = Seek(*c, 2);
    c->DeleteRecord(gone.data(), true);
    TKXDBCursor* other = Open("Schueler", OpenSecondSession());
    Buffer theirs = Seek(*other, 5);
    other->DeleteRecord(theirs.data(), true);
    Add(*other, 7, "Name7");
    Add(*c, 8, "Name8");
    // Moves by position from the first record to the end, which is the path a program showing the
    // records takes, and not the GetNextRecord loop of Seek.
    const auto walk = [&] {
        std::string seen;
        c->MoveToFirst();
        while (!c->Eof()) {
            c->ReadCurrentRecord(rdForward);
            seen += (seen.empty() ? "" : ",") + std::to_string(Int(*c, c->GetCurrentRecord()->Data(), 1));
            c->MoveBy(1);
        }
        return seen;
    };
    std::string live;
    // The expected order is read from the slots instead of being written out, because it depends
    // on which freed slot each later append took.
    for (const auto& [n, r] : LiveRecords(*c)) live += (live.empty() ? "" : ",") + std::to_string(Int(*c, r.data(), 1));
    // Six records, less the two deleted, plus 7 and 8, are six again, and so five commas. This
    // makes sure the comparison below does not run on an empty list.
    ASSERT_EQ(std::count(live.begin(), live.end(), ','), 5) << live;
    // The switch comes after all the writes, so the set of visible records has to be made from the
    // present state of the table.
    c->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(walk(), live);
    EXPECT_EQ(c->GetRecordCount(), 6);
    c->CloseCursor();
    c->Destroy();
}

TEST_F(CursorWriteTest, DeleteWithoutCurrentRecordRaisesNoCurrentRecord) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Buffer r(c->RecordSize(), 0);
    // Places the cursor before the first record, where nothing is current. The error must come out
    // without a record lock being left.
    c->SetToBegin();
    EXPECT_EQ(ErrorCodeOf([&] { c->DeleteRecord(r.data(), true); }), KXDB_NOCURRREC);
    EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 0u);
}

TEST_F(CursorWriteTest, PurgeRemovesKeysOfTheGivenIndexesAndFreesTheSlot) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");
    Buffer r = Seek(*c, 1);
    // PurgeRecord is called here without the frame that DeleteRecord brings along, so the test
    // opens the write, flushes and closes it itself.
    c->BeginWrite();
    // The second argument is the number of indexes to clear: the primary one and two secondary
    // ones give 3. With a smaller number the keys in the remaining indexes would stay, and the
    // consistency check below would fail.
    c->PurgeRecord(r.data(), static_cast<std::uint8_t>(1 + c->TableManager()->GetSecondaryIndexCount()));
    // Flushed while the write is still open, so the changes are in the files before EndWrite lets
    // others in.
    c->FlushBuffers(false, false, true, true, false);
    c->EndWrite();
    EXPECT_EQ(c->TableManager()->GetRecordCount(), 1);
    EXPECT_EQ(List(*c), "2:Berg");
    ExpectIndexesConsistent(*c);
    // Record 1 was purged, so its slot is now first in the chain of free ones.
    EXPECT_EQ(c->TableManager()->GetNextFreeRecord(), 1);
}

TEST_F(CursorWriteTest, ReadOnlyCursorRefusesEveryWrite) {
    MakeSchueler();
    TKXDBCursor* w = Open();
    Add(*w, 1, "Albers");
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Schueler");
    c->SetRecordOrderOnly(true);
    c->SetReadOnly(true);
    c->OpenCursor();
    // Reading and positioning still work on such a cursor, so the refusals below come from the
    // write calls and not from a missing current record.
    Buffer r = Seek(*c, 1);
    EXPECT_EQ(ErrorCodeOf([&] { c->AppendRecord(r.data(), true, true); }), KXDB_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { c->ModifyRecord(r.data(), true, true); }), KXDB_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { c->DeleteRecord(r.data(), true); }), KXDB_OSEACCES);
    // Listed through the writing cursor, to show that none of the three calls reached the table.
    EXPECT_EQ(List(*w), "1:Albers");
}

TEST_F(CursorWriteTest, BlobsAreWrittenWithTheRecordAndADeletedRecordsBlocksAreReused) {
    auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Notiz", kxftBLOB}}, {}, {"", {1}});
    def.BlobBlockSize = 512;
    def.Fields[1].SubType = kxstMemo;
    CreateTable("Akten", def);
    TKXDBCursor* c = Open("Akten");
    // The memo goes into the open BLOB before AppendRecord, which writes it together with the
    // record. The BLOBs are freed only afterwards; freeing them earlier would take the content
    // away from the append.
    auto add = [&](std::int32_t nr, const std::string& text) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetInt(*c, r.data(), 1, nr);
        std::uint32_t size = 0;
        c->OpenBlob(2, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        c->PutBlob(2, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()), false);
        c->AppendRecord(r.data(), true, true);
        c->FreeAllBlobs(true);
        return TKXDBCursor::GetRecordNumber(r.data());
    };
    // Reads through the cursor given, refreshed first, so the same function can show what the
    // other session sees. The text is cut to the number of bytes really read, and a short read
    // then fails the comparison.
    auto content = [&](TKXDBCursor& cur, std::int32_t n) {
        cur.Refresh();
        Buffer r(cur.RecordSize());
        EXPECT_TRUE(cur.ReadRecordCopy(n, rdNone, true, r.data(), false));
        std::uint32_t size = 0;
        cur.OpenBlob(2, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
        std::string text(size, '\0');
        std::uint32_t got = 0;
        cur.GetBlob(2, r.data(), 0, text.data(), size, got, false);
        cur.FreeBlob(2, r.data(), false);
        text.resize(got);
        return text;
    };
    // 3000 bytes need at least six blocks of 512, which gives the delete a whole chain of blocks
    // to release.
    std::string big(3000, ' ');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    const std::int32_t first = add(1, big);
    TKXDBCursor* other = Open("Akten", OpenSecondSession());
    EXPECT_EQ(content(*other, first), big);
    const std::uint32_t blocks = c->TableManager()->GetBlobBlockCount();
    EXPECT_GT(blocks, 1u);

    Buffer d = Seek(*c, 1);
    c->DeleteRecord(d.data(), true);
    EXPECT_EQ(add(2, "Neue Notiz"), first) << "the deleted slot is reused";
    EXPECT_EQ(content(*other, first), "Neue Notiz");
    // The new memo of 10 bytes fits into the blocks set free before, so the file must not grow.
    EXPECT_EQ(c->TableManager()->GetBlobBlockCount(), blocks) << "its BLOB blocks are reused";
    // A further record gets blocks of its own.
    const std::int32_t third = add(3, "Dritte");
    EXPECT_EQ(content(*other, third), "Dritte");
    // Read once more after the third record was written: a block handed out twice would have
    // overwritten this text.
    EXPECT_EQ(content(*other, first), "Neue Notiz");
    ExpectIndexesConsistent(*c);
}

// ---------------------------------------------------------------------------
// Changes by other sessions (8708)
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, OptimisticPostOfARecordChangedByAnotherSessionRaises8708AndKeepsTheirChange) {
    MakeSchueler();
    // Both sessions use the optimistic protocol. Under the pessimistic one the edit begun through
    // a would hold the record, and b could not begin its own.
    session->SetLockProtocol(lpOptimistic);
    TKXDBCursor* a = Open();
    Add(*a, 1, "Albers");
    TKXDBCursor* b = Open("Schueler", OpenSecondSession());
    b->SessionManager().SetLockProtocol(lpOptimistic);

    Buffer mine = Seek(*a, 1, true);  // edit begins
    Buffer theirs = Seek(*b, 1, true);
    SetStr(*b, theirs.data(), 2, "Bauer");
    b->ModifyRecord(theirs.data(), true, true);

    SetStr(*a, mine.data(), 2, "Adler");
    // The post compares the record as it was read with the one stored now, and the two differ
    // since b has posted. The next line shows that "Bauer" was not overwritten.
    EXPECT_EQ(ErrorCodeOf([&] { a->ModifyRecord(mine.data(), true, true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(List(*a), "1:Bauer");
    EXPECT_EQ(a->TableManager()->Locks().LockedRecordCount(), 0u);
    // A fresh edit goes through.
    a->CancelRecord();
    // The record has to be read again: the old buffer would still be based on "Albers" and be
    // refused a second time.
    mine = Seek(*a, 1, true);
    SetStr(*a, mine.data(), 2, "Adler");
    a->ModifyRecord(mine.data(), true, true);
    EXPECT_EQ(List(*b), "1:Adler");
}

TEST_F(CursorWriteTest, PessimisticEditOfARecordChangedSinceItWasReadFailsWhenTheEditBegins) {
    MakeSchueler();
    TKXDBCursor* a = Open();
    Add(*a, 1, "Albers");
    TKXDBCursor* b = Open("Schueler", OpenSecondSession());
    // Nothing is locked by this read, so the other session can change the record afterwards.
    Buffer stale = Seek(*a, 1);  // read, no edit yet
    Buffer theirs = Seek(*b, 1, true);
    SetStr(*b, theirs.data(), 2, "Bauer");
    b->ModifyRecord(theirs.data(), true, true);
    // Here the change is noticed when the lock is asked for and not at the post, so a user would
    // not type into a record that can no longer be saved. The failed attempt must give its lock
    // back.
    EXPECT_EQ(ErrorCodeOf([&] { a->GetCurRecord(stale.data(), true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(a->TableManager()->Locks().LockedRecordCount(), 0u);
}

// Skips the call that begins the edit. The post then cannot rely on a lock held since the read and
// has to compare the record itself, or the change to "Bauer" would be lost.
TEST_F(CursorWriteTest, PessimisticPostWithoutAnEditLockIsCheckedLikeAnOptimisticOne) {
    MakeSchueler();
    TKXDBCursor* a = Open();
    Add(*a, 1, "Albers");
    TKXDBCursor* b = Open("Schueler", OpenSecondSession());
    Buffer stale = Seek(*a, 1);  // read without beginning an edit
    Buffer theirs = Seek(*b, 1, true);
    SetStr(*b, theirs.data(), 2, "Bauer");
    b->ModifyRecord(theirs.data(), true, true);
    SetStr(*a, stale.data(), 2, "Adler");
    EXPECT_EQ(ErrorCodeOf([&] { a->ModifyRecord(stale.data(), true, true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(List(*b), "1:Bauer");
    EXPECT_EQ(a->TableManager()->Locks().LockedRecordCount(), 0u);
}

TEST_F(CursorWriteTest, DeletingAStaleOrDeletedRecordRaises8708AndLeavesTheTable) {
    MakeSchueler();
    TKXDBCursor* a = Open();
    Add(*a, 1, "Albers");
    Add(*a, 2, "Berg");
    TKXDBCursor* b = Open("Schueler", OpenSecondSession());

    // Covers a record that was changed but still exists; the second half of the test covers one
    // that is gone. Both give the same error code.
    Buffer stale = Seek(*a, 1);
    Buffer theirs = Seek(*b, 1, true);
    SetStr(*b, theirs.data(), 2, "Bauer");
    b->ModifyRecord(theirs.data(), true, true);
    EXPECT_EQ(ErrorCodeOf([&] { a->DeleteRecord(stale.data(), true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(List(*b), "1:Bauer,2:Berg");

    // Deleted by the other session meanwhile.
    Buffer gone = Seek(*a, 2);
    Buffer del = Seek(*b, 2);
    b->DeleteRecord(del.data(), true);
    EXPECT_EQ(ErrorCodeOf([&] { a->DeleteRecord(gone.data(), true); }), KXDB_KEYORRECDELETED);
    // One record is left: the failed delete through a must not lower the count a second time.
    EXPECT_EQ(b->GetRecordCount(), 1);
    EXPECT_EQ(a->TableManager()->Locks().LockedRecordCount(), 0u);
    ExpectIndexesConsistent(*a);
}

// ---------------------------------------------------------------------------
// Unique checks: nothing moves on failure
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, DuplicateKeysRaise9729NamingTheIndexAndLeaveCountersAndLocks) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");
    // With a free slot waiting, an append that took the slot before checking the keys would show
    // in nextFree, and not only in the record counts.
    Buffer d = Seek(*c, 2);
    c->DeleteRecord(d.data(), true);  // a free slot in the chain
    const Counters before = CountersOf(*c);

    // Each case breaks one unique index only: Nr 1 comes with the unused Kennung "X", and "A1"
    // with the unused Nr 5. In the second case the primary key is acceptable, so the test also
    // shows that it is not left in the tree when a later index refuses.
    struct Case {
        std::int32_t nr;
        std::string kennung;
        std::string index;
    } cases[] = {{1, "", "Primary"}, {5, "A1", "NachKennung"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetInt(*c, r.data(), 1, k.nr);
        SetStr(*c, r.data(), 2, "Doppelt");
        SetStr(*c, r.data(), 3, k.kennung.empty() ? "X" : k.kennung);
        try {
            c->AppendRecord(r.data(), true, true);
            ADD_FAILURE() << "no key violation";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_KEYVIOL);
            // The primary index has an empty name in its definition and is reported as "Primary".
            EXPECT_EQ(e.ErrorIndexName(), k.index);
            EXPECT_EQ(e.ErrorTableName(), "Schueler");
        }
        // Checked after each case, so no record count, RecordID, auto-increment value or slot was
        // used up by the refused append.
        EXPECT_EQ(CountersOf(*c), before);
        EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 0u);
    }
    ExpectIndexesConsistent(*c);
    // The write lock was released: another session can write at once.
    TKXDBCursor* other = Open("Schueler", OpenSecondSession());
    // The append takes slot 2, which the deleted record had freed, and RecordID 3: the two refused
    // appends used no ID.
    EXPECT_EQ(Add(*other, 3, "Clemens"), 2);
    EXPECT_EQ(other->GetLastRecordID(), 3);
}

TEST_F(CursorWriteTest, ModifyToAnExistingKeyRaises9729AndKeepsTheRecordAndTheEditLock) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");
    Buffer r = Seek(*c, 2, true);
    SetStr(*c, r.data(), 3, "A1");
    // Only Kennung collides, with that of record 1. A failed post differs here from a failed
    // append, after which no record lock is left.
    EXPECT_EQ(ErrorCodeOf([&] { c->ModifyRecord(r.data(), true, true); }), KXDB_KEYVIOL);
    EXPECT_EQ(List(*c), "1:Albers,2:Berg");
    ExpectIndexesConsistent(*c);
    // The pessimistic edit lock stays until the edit is posted or cancelled.
    EXPECT_TRUE(c->TableManager()->Locks().RecordLocked(2));
    c->CancelRecord();
    EXPECT_FALSE(c->TableManager()->Locks().RecordLocked(2));
    // Keeping its own unique keys is no violation.
    r = Seek(*c, 2, true);
    // Nr and Kennung are posted unchanged, so the unique checks meet the entries of this same
    // record and must not count them as duplicates.
    SetStr(*c, r.data(), 2, "Bergmann");
    EXPECT_NO_THROW(c->ModifyRecord(r.data(), true, true));
    EXPECT_EQ(List(*c), "1:Albers,2:Bergmann");
}

// ---------------------------------------------------------------------------
// Auto-increment values and RecordIDs
// ---------------------------------------------------------------------------

class CursorAutoIncTest : public CursorWriteTest {
protected:
    void MakeKlassen(std::int32_t lastAutoInc, const std::string& name = "Klassen") {
        auto def = kxtest::MakeTableDefinition(
            {{"Id", kxftInteger, 0, kxstAutoInc}, {"Name", kxftString, 20}}, {}, {"", {1}});
        // Starts the counter at a chosen value, which lets a test reach the upper limit without
        // appending that many records.
        def.LastAutoInc = lastAutoInc;
        CreateTable(name, def);
    }
    // Appends with the Id given (or NULL); returns the stored Id.
    std::int32_t AddKlasse(TKXDBCursor& c, std::int32_t id, bool given) {
        // Whether an Id is given is a flag of its own, so NULL is not confused with a value. The
        // stored record is read back from its slot, so the result is what reached the table and
        // not what the buffer held.
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        if (given) SetInt(c, r.data(), 1, id);
        SetStr(c, r.data(), 2, "5a");
        c.AppendRecord(r.data(), true, true);
        Buffer stored(c.RecordSize());
        EXPECT_TRUE(c.ReadRecordCopy(TKXDBCursor::GetRecordNumber(r.data()), rdNone, true, stored.data()));
        return Int(c, stored.data(), 1);
    }
};

TEST_F(CursorAutoIncTest, NullGetsTheNextValueAndGivenValuesStay) {
    // The last value follows a given one only upwards: 50 after 7 raises it to 50, while 3 after 7
    // leaves it at 7. At the largest integer the count starts over: a NULL gets 1, and a given 5
    // becomes the new last value although it is smaller.
    struct Case {
        const char* what;
        std::int32_t last;
        std::int32_t given;  // 0: NULL
        std::int32_t stored;
        std::int32_t lastAfter;
    } cases[] = {
        {"next value", 7, 0, 8, 8},
        {"wrap after MaxInt", kMaxInt, 0, 1, 1},
        {"larger given value raises the last", 7, 50, 50, 50},
        {"smaller given value keeps the last", 7, 3, 3, 7},
        {"after MaxInt the given value becomes the last", kMaxInt, 5, 5, 5},
    };
    int t = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string table = "Klassen" + std::to_string(++t);
        MakeKlassen(k.last, table);
        TKXDBCursor* c = Open(table);
        // A given value of 0 in the case table stands for NULL, so the flag is false for it.
        EXPECT_EQ(AddKlasse(*c, k.given, k.given != 0), k.stored);
        EXPECT_EQ(c->GetLastAutoInc(), k.lastAfter);
        // The session reports the last value of the table, which is not always the stored one:
        // with 3 given after 7 it is 7.
        EXPECT_EQ(session->LastAutoInc(), k.lastAfter);
        // The value is in the file for another session.
        TKXDBCursor* other = Open(table, OpenSecondSession());
        EXPECT_EQ(other->GetLastAutoInc(), k.lastAfter);
    }
}

TEST_F(CursorAutoIncTest, FailedAppendTakesNoValueAndRecordIDsContinue) {
    MakeKlassen(0);
    TKXDBCursor* c = Open("Klassen");
    EXPECT_EQ(AddKlasse(*c, 0, false), 1);
    // Id 1 exists already, so the append fails inside the helper before it reads anything back.
    EXPECT_EQ(ErrorCodeOf([&] { AddKlasse(*c, 1, true); }), KXDB_KEYVIOL);
    EXPECT_EQ(c->GetLastAutoInc(), 1);
    EXPECT_EQ(c->GetLastRecordID(), 1);
    // If the refused append had used up a value, this record would get 3 instead of 2.
    EXPECT_EQ(AddKlasse(*c, 0, false), 2);
    EXPECT_EQ(c->GetLastRecordID(), 2);

    // RecordIDs wrap after MaxInt to 1.
    c->TableManager()->Locks().WriteLock();
    // Set and flushed while the write lock is held, so the next append starts from this value and
    // not from the 2 stored before.
    c->SetLastRecordID(kMaxInt);
    c->TableManager()->FlushBuffers(false, false, true);
    c->TableManager()->Locks().WriteUnlock();
    Buffer r(c->RecordSize());
    c->InitRecord(r.data());
    c->AppendRecord(r.data(), true, true);
    Buffer stored(c->RecordSize());
    ASSERT_TRUE(c->ReadRecordCopy(TKXDBCursor::GetRecordNumber(r.data()), rdNone, true, stored.data()));
    // The first record of the table already has RecordID 1, so after the wrap an ID is no longer
    // unique within the table.
    EXPECT_EQ(TKXDBCursor::GetRecordID(stored.data()), 1);
    EXPECT_EQ(c->GetLastRecordID(), kMaxInt) << "the last RecordID only grows";
}

TEST_F(CursorWriteTest, KeepRecordIDsAndKeepAutoIncTakeTheCallersValues) {
    auto def = kxtest::MakeTableDefinition({{"Id", kxftInteger, 0, kxstAutoInc}, {"Name", kxftString, 20}});
    CreateTable("Klassen", def);
    TKXDBCursor* c = Open("Klassen");
    // Together with the last argument of AppendRecord this makes the append take the record as the
    // caller filled it, without numbering it.
    c->SetKeepRecordIDs(true);
    Buffer r(c->RecordSize());
    c->InitRecord(r.data());
    // Set after InitRecord, which prepares the buffer from the start.
    TKXDBCursor::SetRecordID(r.data(), 40);
    SetStr(*c, r.data(), 2, "7b");
    c->AppendRecord(r.data(), true, true, false, true);
    const auto live = LiveRecords(*c);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(TKXDBCursor::GetRecordID(live[0].second.data()), 40);
    EXPECT_TRUE(IsNull(*c, live[0].second.data(), 1)) << "keep-autoinc leaves the NULL";
    // A RecordID given by the caller raises the last one, so later records continue above 40.
    EXPECT_EQ(c->GetLastRecordID(), 40);
    ExpectIndexesConsistent(*c);
}

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, ConstraintValuesAreComparedByFieldType) {
    // CheckConstraintValue gets the limit as SQL text and the value as the raw bytes of a field.
    // No record is written; the table only serves to have an open cursor.
    MakeSchueler();
    TKXDBCursor* c = Open();
    auto i32 = [](std::int32_t v) {
        Buffer b(4);
        PutLEInt32(b.data(), v);
        return b;
    };
    auto i16 = [](std::uint16_t v) {
        Buffer b(2);
        PutLE16(b.data(), v);
        return b;
    };
    auto f64 = [](double v) {
        Buffer b(8);
        PutLEDouble(b.data(), v);
        return b;
    };
    // Strings are stored with a closing zero, so the comparison knows where the value ends.
    auto str = [](const std::string& s) {
        Buffer b(s.begin(), s.end());
        b.push_back(0);
        return b;
    };
    auto bcd = [](const char* text) {
        Buffer b(64, 0);
        BCDToBytes(CurrencyToBCD(SQLTextToCurrency(text), 2), b.data());
        return b;
    };
    // Lays the 64-bit value out byte by byte, lowest byte first, like the little-endian helpers
    // used for the other types.
    auto i64 = [](std::int64_t v) {
        Buffer b(8);
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::string limit;
        // 1 checks the limit as a minimum, 2 as a maximum. A value equal to the limit passes in
        // both directions.
        int which;
        EngineFieldType type;
        Buffer value;
        bool passes;
    } cases[] = {
        {"integer at minimum", "10", 1, kxftInteger, i32(10), true},
        {"integer below minimum", "10", 1, kxftInteger, i32(9), false},
        {"negative integer above maximum", "-5", 2, kxftInteger, i32(-4), false},
        {"smallint sign", "-1", 1, kxftSmallInt, i16(static_cast<std::uint16_t>(-2)), false},
        {"word unsigned", "100", 2, kxftWord, i16(65000), false},
        {"string below minimum", "B", 1, kxftString, str("Albers"), false},
        {"string case counts", "a", 2, kxftString, str("b"), false},
        {"string above minimum", "B", 1, kxftString, str("Berg"), true},
        {"float maximum", "2.5", 2, kxftFloat, f64(2.5), true},
        {"float above maximum", "2.5", 2, kxftFloat, f64(2.51), false},
        {"date before minimum", "2020-08-01", 1, kxftDate,
         i32(DateTimeToDayNumber(SQLTextToDate("2020-07-31"))), false},
        {"date on minimum", "2020-08-01", 1, kxftDate, i32(DateTimeToDayNumber(SQLTextToDate("2020-08-01"))), true},
        {"time after maximum", "12:00", 2, kxftTime, i32(12 * 3600000 + 1), false},
        {"timestamp below minimum", "2021-01-01 08:00", 1, kxftTimestamp,
         f64(DateTimeToTimestampMSecs(SQLTextToTimestamp("2021-01-01 07:59"))), false},
        {"false fails a true minimum", "True", 1, kxftBoolean, i16(0), false},
        {"true fails a false maximum", "False", 2, kxftBoolean, i16(1), false},
        {"true meets a true minimum", "True", 1, kxftBoolean, i16(1), true},
        {"bcd above maximum", "99.99", 2, kxftBCD, bcd("100.00"), false},
        {"bcd at maximum", "99.99", 2, kxftBCD, bcd("99.99"), true},
        {"largeint beyond 32 bits", "5000000000", 1, kxftLargeInt, i64(4999999999LL), false},
        {"other types pass", "1", 1, kxftBytes, i32(0), true},
    };
    // Several cases depend on the right type. 65000 read as a signed 16-bit number would be -536
    // and pass the maximum of 100, and -2 read as unsigned would be 65534 and pass the minimum of
    // -1. The time case is one millisecond past noon, 43,200,001.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(c->CheckConstraintValue(k.limit, k.which, k.type, k.value.data()), k.passes);
    }
}

TEST_F(CursorWriteTest, ConstraintViolationsNameTheFieldAndWriteNothing) {
    auto def = kxtest::MakeTableDefinition(
        {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Klasse", kxftString, 4}}, {{"NachName", {2}}});
    // The limits are SQL texts also for the integer field. Klasse has a minimum but is not
    // required, so its NULL case reaches the minimum check.
    def.Fields[0].MinValue = "1";
    def.Fields[0].MaxValue = "999";
    def.Fields[1].Required = true;
    def.Fields[2].MinValue = "5";
    CreateTable("Schueler", def);
    TKXDBCursor* c = Open();
    Buffer ok(c->RecordSize());
    c->InitRecord(ok.data());
    SetInt(*c, ok.data(), 1, 1);
    SetStr(*c, ok.data(), 2, "Albers");
    SetStr(*c, ok.data(), 3, "5a");
    c->AppendRecord(ok.data(), true, true);
    const Counters before = CountersOf(*c);

    // Each case breaks exactly one rule and keeps the others, so the field named in the error is
    // certain: 0 and 1000 lie just outside 1 to 999, and "6b" is above the minimum "5". A NULL
    // Klasse compares as the empty text, which lies below "5".
    struct Case {
        const char* what;
        std::int32_t nr;
        const char* name;  // null: NULL
        const char* klasse;
        std::uint16_t code;
        const char* field;
    } cases[] = {
        {"required field NULL", 5, nullptr, "6b", KXDB_REQDERR, "Name"},
        {"below minimum", 0, "Berg", "6b", KXDB_MINVALERR, "Nr"},
        {"above maximum", 1000, "Berg", "6b", KXDB_MAXVALERR, "Nr"},
        {"NULL string is the empty string", 5, "Berg", nullptr, KXDB_MINVALERR, "Klasse"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetInt(*c, r.data(), 1, k.nr);
        // A field that is not set keeps the NULL from InitRecord.
        if (k.name) SetStr(*c, r.data(), 2, k.name);
        if (k.klasse) SetStr(*c, r.data(), 3, k.klasse);
        try {
            c->AppendRecord(r.data(), true, true);
            ADD_FAILURE() << "no error";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), k.code);
            EXPECT_EQ(e.ErrorFieldName(), k.field);
            EXPECT_EQ(e.ErrorTableName(), "Schueler");
        }
        // The checks must come before anything is counted or written: a refused record leaves no
        // trace in the counters.
        EXPECT_EQ(CountersOf(*c), before);
        EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 0u);
    }
    // A modify is checked the same way and leaves the record.
    Buffer r = Seek(*c, 1, true);
    SetInt(*c, r.data(), 1, 0);
    EXPECT_EQ(ErrorCodeOf([&] { c->ModifyRecord(r.data(), true, true); }), KXDB_MINVALERR);
    EXPECT_EQ(List(*c), "1:Albers");
    // The refused post leaves the edit open, so it is cancelled before the indexes are checked.
    c->CancelRecord();
    ExpectIndexesConsistent(*c);
}

// ---------------------------------------------------------------------------
// Triggers and the error hook
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, TriggersRunAroundEachWriteWithTheirRecords) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    std::vector<std::string> log;
    // Set before the first append so that the log is complete. The hook belongs to the engine and
    // not to the cursor, which is why it checks that the call names this cursor and this session.
    engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
        std::string newName = call.NewRecord ? Str(*call.Cursor, call.NewRecord, 2) : "";
        log.push_back(std::to_string(call.Kind) + ":" + std::to_string(call.RecordNumber) + ":" + newName);
        EXPECT_EQ(call.Cursor, c);
        EXPECT_EQ(call.Session, session);
    };
    Add(*c, 1, "Albers");
    Buffer r = Seek(*c, 1, true);
    SetStr(*c, r.data(), 2, "Adler");
    c->ModifyRecord(r.data(), true, true);
    r = Seek(*c, 1);
    c->DeleteRecord(r.data(), true);
    // Each entry is kind, record number and new name. Before an insert there is no record number
    // yet, hence -1. Before the delete the call still carries the record, while after it there is
    // none and the name is empty.
    const std::vector<std::string> expected = {"0:-1:Albers", "1:1:Albers", "2:1:Adler",
                                               "3:1:Adler",   "4:1:Adler",  "5:1:"};
    EXPECT_EQ(log, expected);

    // Maintenance writes without triggers.
    log.clear();
    // Writes through this cursor then run without the hook, although it is still set in the
    // engine.
    c->SetNoTriggers(true);
    Add(*c, 2, "Berg");
    EXPECT_TRUE(log.empty());
}

TEST_F(CursorWriteTest, BeforeTriggerErrorStopsTheWriteAndTheErrorHookDecides) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    int beforeInserts = 0;
    // Fails only the first before-insert call after the counter was reset, so a repeated append
    // can succeed. Other kinds of call are not counted, since the kind is tested first.
    engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
        if (call.Kind == rtBeforeInsert && ++beforeInserts == 1) kxdb::RaiseError(KXDB_REQDERR, {.Field = "X"});
    };
    std::vector<TKXDBRecordErrorKind> hookKinds;
    // The error hook reads this variable at each call, so the test changes the answer by assigning
    // to it.
    TKXDBRecordErrorAction answer = raFail;
    engine.OnRecordError = [&](const TKXDBRecordErrorCall& call, TKXDBRecordErrorAction& action) {
        hookKinds.push_back(call.Kind);
        EXPECT_EQ(GetErrorCode(call.Error), KXDB_REQDERR);
        // The record has no number yet when its before trigger fails.
        EXPECT_EQ(call.RecordNumber, -1);
        action = answer;
    };

    // Fail: the trigger's error passes, nothing is written.
    EXPECT_EQ(ErrorCodeOf([&] { Add(*c, 1, "Albers"); }), KXDB_REQDERR);
    EXPECT_EQ(c->GetRecordCount(), 0);
    // Abort: a silent abort replaces the error.
    beforeInserts = 0;
    answer = raAbort;
    EXPECT_THROW(Add(*c, 1, "Albers"), EKXDBAbort);
    EXPECT_EQ(c->GetRecordCount(), 0);
    // Retry: the whole append runs again, before trigger included.
    beforeInserts = 0;
    answer = raRetry;
    EXPECT_EQ(Add(*c, 1, "Albers"), 1);
    // The counter shows that the trigger ran again: the first call failed, the second let the
    // record through.
    EXPECT_EQ(beforeInserts, 2);
    EXPECT_EQ(c->GetRecordCount(), 1);
    // One entry for each failure, three in all; the second run of the retried append raised no
    // error and so did not reach the hook.
    EXPECT_EQ(hookKinds, (std::vector<TKXDBRecordErrorKind>{reInsert, reInsert, reInsert}));
    // Neither the failed nor the aborted append used up a RecordID, so the only record has 1.
    EXPECT_EQ(c->GetLastRecordID(), 1);
    EXPECT_EQ(c->TableManager()->Locks().LockedRecordCount(), 0u);
}

// ---------------------------------------------------------------------------
// Another process
// ---------------------------------------------------------------------------

TEST_F(CursorWriteTest, AnotherProcessReadsOurWritesAndWeReadTheirs) {
    MakeSchueler();
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers", "A1");
    Add(*c, 2, "Berg", "B2");

    // The helper works on the same directory with its own engine, so whatever it sees has gone
    // through the files. Each Ask sends one command and waits for its answer, which fixes the
    // order of the steps on both sides.
    kxtest::ChildProcess child("cursor_helper", {dir.path()});
    ASSERT_EQ(child.Ask("open Schueler"), "OK");
    EXPECT_EQ(child.Ask("list"), "OK 1:Albers,2:Berg");

    // Their append and modify reach us.
    EXPECT_EQ(child.Ask("add 3 Clemens"), "OK 3");
    EXPECT_EQ(child.Ask("edit 1 Adler"), "OK");
    // List refreshes first; that is how the changes of the other process come into view here.
    EXPECT_EQ(List(*c), "1:Adler,2:Berg,3:Clemens");
    ExpectIndexesConsistent(*c);

    // Our stale copy of record 2 is refused, theirs stays.
    Buffer stale = Seek(*c, 2);
    EXPECT_EQ(child.Ask("edit 2 Brandt"), "OK");
    EXPECT_EQ(ErrorCodeOf([&] { c->DeleteRecord(stale.data(), true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(child.Ask("list"), "OK 1:Adler,2:Brandt,3:Clemens");

    // A record we hold in a pessimistic edit cannot be edited there.
    Buffer mine = Seek(*c, 3, true);
    EXPECT_EQ(child.Ask("edit 3 Cramer"), "ERR " + std::to_string(KXDB_RECLOCKFAILED));
    SetStr(*c, mine.data(), 2, "Conrad");
    c->ModifyRecord(mine.data(), true, true);
    EXPECT_EQ(child.Ask("edit 3 Cramer"), "OK");

    // Our delete and append reach them.
    Buffer d = Seek(*c, 1);
    c->DeleteRecord(d.data(), true);
    // The append takes over both the slot and the unique Kennung "A1" of the record just deleted;
    // a key left in the index would make it fail.
    EXPECT_EQ(Add(*c, 4, "Dorn", "A1"), 1) << "the freed slot is reused";
    // Dorn comes first because the list follows the slots and this record now stands in slot 1.
    EXPECT_EQ(child.Ask("list"), "OK 4:Dorn,2:Brandt,3:Cramer");
    EXPECT_EQ(child.Ask("count"), "OK 3");
    // Their duplicate key fails there as here.
    EXPECT_EQ(child.Ask("add 4 Doppelt"), "ERR " + std::to_string(KXDB_KEYVIOL));
    // Lets the helper end by itself; the exit code 0 shows that it did not crash on the way.
    child.SendLine("quit");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CursorWriteTest, OptimisticPostAfterAnotherProcessChangedTheRecordRaises8708) {
    MakeSchueler();
    session->SetLockProtocol(lpOptimistic);
    TKXDBCursor* c = Open();
    Add(*c, 1, "Albers");
    kxtest::ChildProcess child("cursor_helper", {dir.path()});
    ASSERT_EQ(child.Ask("open Schueler"), "OK");
    // Beginning an edit holds no lock on the record under this protocol, so the helper may change
    // it in the meantime.
    Buffer mine = Seek(*c, 1, true);
    EXPECT_EQ(child.Ask("edit 1 Bauer"), "OK");
    SetStr(*c, mine.data(), 2, "Adler");
    EXPECT_EQ(ErrorCodeOf([&] { c->ModifyRecord(mine.data(), true, true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(child.Ask("list"), "OK 1:Bauer");
    // Deleted there: our post is refused as well.
    c->CancelRecord();
    mine = Seek(*c, 1, true);
    EXPECT_EQ(child.Ask("delete 1"), "OK");
    // A record deleted elsewhere gives the same code as a changed one, so a caller cannot tell the
    // two apart by the code.
    EXPECT_EQ(ErrorCodeOf([&] { c->ModifyRecord(mine.data(), true, true); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(child.Ask("count"), "OK 0");
}

// A case-insensitive unique index is at least as strict as a case-sensitive
// one: texts that collate alike (sharp s and "ss") are the same key in both.
TEST_F(CursorWriteTest, UniqueIndexRefusesTextsThatCollateAlikeWhateverItsCase) {
    struct Case {
        const char* First;
        const char* Second;
    };
    // The literals are split after \xDF because a following "e" would be read as a further hex
    // digit. Pairs are tried in both directions, since the stored key and the new one play
    // different parts in the check.
    const Case cases[] = {{"Weiss", "Wei\xDF"}, {"Wei\xDF", "Weiss"}, {"Strasse", "Stra\xDF" "e"},
                          {"Stra\xDF" "e", "STRASSE"}, {"Gross", "Gro\xDF"}};
    int n = 0;
    for (bool caseInsensitive : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(caseInsensitive ? "case-insensitive " : "case-sensitive ") + k.First + " / " +
                         k.Second);
            // A table of its own for each pair and each kind of index, ten in all, so that no text
            // meets a record of an earlier case.
            const std::string table = std::string("Namen").append(std::to_string(n++));
            TKXDBTableDefinition def = kxtest::MakeTableDefinition(
                {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Kennung", kxftString, 10}},
                {{"NachName", {2}, true, caseInsensitive}});
            // The texts collate alike under the German locale, so the table has to be created with
            // it.
            def.LocaleID = KXDB_GERMAN_LOCALE;
            CreateTable(table, def);
            TKXDBCursor* c = Open(table);
            Add(*c, 1, k.First);
            // Picked out by its text, as the only pair in the list that also differs in letter
            // case. Adding another such pair means extending this condition.
            const bool differOnlyInCase = std::string(k.Second) == "STRASSE";
            // "STRASSE" after "Straße" differs in case only: refused by the
            // case-insensitive index alone.
            const std::uint16_t expected = (!differOnlyInCase || caseInsensitive) ? KXDB_KEYVIOL : 0;
            EXPECT_EQ(ErrorCodeOf([&] { Add(*c, 2, k.Second); }), expected);
            // A refused record must not be counted: 1 stays after a violation, 2 when both texts
            // were accepted.
            EXPECT_EQ(c->GetRecordCount(), expected == 0 ? 2 : 1);
            ExpectIndexesConsistent(*c);
            c->Destroy();
        }
    }
}

}  // namespace cursor_write_test
}  // namespace
