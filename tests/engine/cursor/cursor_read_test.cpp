// Reading records: empty tables, stepping forward and back, the current
// record under both lock protocols and exclusive use, defaults of a new
// record, copies of the current record, moving onto another cursor's record
// and the record reader of the expression evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "cursor_test_records.h"
#include "engine/cursor/cursor.h"
#include "engine/base/datetime_text.h"
#include "engine/base/bcd.h"
#include "engine/storage/session/locks.h"

using namespace kxdb;

namespace {
namespace cursor_read_test {

// Holds the helpers for these tests. MakeSchueler fills the table through a table manager and
// closes it; after that a test walks the table with cursors from OpenRecordOrder, and destroys
// each of them itself.
class CursorReadTest : public kxtest::CursorFixture {
protected:
    // "Schueler" with the given names in slots 1..n.
    void MakeSchueler(const std::vector<std::string>& names) {
        // The order of this list fixes the field numbers used later: 1 is Nr, 2 is Name.
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
        TKXDBTableManager* t = OpenTableManager("Schueler");
        int nr = 1;
        // The first name gets Nr 1, the second Nr 2 and so on. An empty list writes no record,
        // which is how the empty-table test gets its table.
        for (const std::string& n : names) kxtest::WriteRecord(*t, nr++, n);
        CloseTableManager(t);
    }

    // A null database means the fixture's own db. The table name, order and exclusive flag are set
    // before OpenCursor. The caller owns the returned cursor and ends it with Destroy.
    TKXDBCursor* OpenRecordOrder(TKXDBDatabaseManager* database = nullptr, bool exclusive = false) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName("Schueler");
        c->SetRecordOrderOnly(true);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }

    // An empty vector also counts as all zero, so the check only says something for a buffer that
    // has bytes.
    static bool AllZero(const std::vector<std::uint8_t>& b) {
        for (std::uint8_t x : b)
            if (x != 0) return false;
        return true;
    }
};

TEST_F(CursorReadTest, EmptyTableGivesEndCodesAndZeroFilledBuffers) {
    MakeSchueler({});
    TKXDBCursor* c = OpenRecordOrder();
    // Filled with 0xAA so that zeros found afterwards must have been written by the call itself.
    std::vector<std::uint8_t> buf(c->RecordSize(), 0xAA);
    EXPECT_EQ(c->GetCurRecord(buf.data(), false), KXDB_NOCURRREC);
    EXPECT_TRUE(AllZero(buf));
    // Filled again, because the previous call left zeros and the next check would otherwise pass
    // even if nothing were written.
    buf.assign(buf.size(), 0xAA);
    EXPECT_EQ(c->GetNextRecord(buf.data()), KXDB_EOF);
    EXPECT_TRUE(AllZero(buf));
    buf.assign(buf.size(), 0xAA);
    EXPECT_EQ(c->GetPriorRecord(buf.data()), KXDB_BOF);
    EXPECT_TRUE(AllZero(buf));
    EXPECT_EQ(c->CloneCurRecord(buf.data()), KXDB_NOCURRREC);
    c->Destroy();
}

TEST_F(CursorReadTest, StepsForwardAndBackOverEveryRecordWithEndCodes) {
    MakeSchueler({"Anna", "Bernd", "Clara"});
    TKXDBCursor* c = OpenRecordOrder();
    TKXDBTableManager& t = *c->TableManager();
    std::vector<std::uint8_t> buf(c->RecordSize());

    // Before the first record: the current record is not yet readable.
    EXPECT_EQ(c->GetCurRecord(buf.data(), false), KXDB_BOF);

    std::vector<std::string> forward;
    std::vector<std::int32_t> slots;
    // With three names this makes four calls: three return 0, and the fourth ends the loop with
    // the cursor behind the last record and the buffer zeroed.
    while (c->GetNextRecord(buf.data()) == 0) {
        forward.push_back(kxtest::RecordName(t, buf.data()));
        slots.push_back(TKXDBCursor::GetRecordNumber(buf.data()));
        // The current record is the one just read.
        std::vector<std::uint8_t> cur(c->RecordSize());
        ASSERT_EQ(c->GetCurRecord(cur.data(), false), 0);
        // Compares the whole record, so header bytes such as the record number have to agree as
        // well as the field values.
        EXPECT_EQ(cur, buf);
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"Anna", "Bernd", "Clara"}));
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(c->Eof());
    EXPECT_TRUE(AllZero(buf));
    // Once past the end, the current record is reported as KXDB_EOF and not as "Clara", the last
    // one read.
    EXPECT_EQ(c->GetCurRecord(buf.data(), false), KXDB_EOF);

    std::vector<std::string> backward;
    while (c->GetPriorRecord(buf.data()) == 0) backward.push_back(kxtest::RecordName(t, buf.data()));
    // The first step back from the end lands on "Clara", so the end position lies behind the last
    // record and not on it.
    EXPECT_EQ(backward, (std::vector<std::string>{"Clara", "Bernd", "Anna"}));
    EXPECT_TRUE(c->Bof());
    // Reading without a buffer only moves.
    EXPECT_EQ(c->GetNextRecord(nullptr), 0);
    // From before the first record, two moves pass "Anna" and stop on "Bernd".
    EXPECT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetCurRecord(buf.data(), false), 0);
    EXPECT_EQ(kxtest::RecordName(t, buf.data()), "Bernd");
    c->Destroy();
}

// ---------------------------------------------------------------------------
// The current record when an edit begins

struct ProtocolCase {
    // Becomes the suffix of the generated test name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::uint8_t protocol;
};

// WithParamInterface adds only the parameter. The fixture already derives from the gtest test
// class, which TestWithParam would bring in a second time.
class CursorLockProtocolTest : public CursorReadTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(CursorLockProtocolTest, AnUnchangedRecordIsReadAndAChangedOneIsRefused) {
    MakeSchueler({"Anna", "Bernd"});
    session->SetLockProtocol(GetParam().protocol);
    // Protocol 0 is the one under which the edit read is expected to hold a record lock; under 1
    // it must hold none.
    const bool pessimistic = GetParam().protocol == 0;
    TKXDBCursor* c = OpenRecordOrder();
    TKXDBTableManager& t = *c->TableManager();
    std::vector<std::uint8_t> seen(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(seen.data()), 0);
    // From here on, seen keeps the image of slot 2 as the caller first read it; both edit attempts
    // below start from that image.
    ASSERT_EQ(c->GetNextRecord(seen.data()), 0);  // on "Bernd"

    // Unchanged: the edit starts (and holds the record lock when pessimistic).
    std::vector<std::uint8_t> buf = seen;
    // Passing true begins an edit. The buffer goes in holding the caller's last view of the
    // record, and the call succeeds only while that view still matches.
    EXPECT_EQ(c->GetCurRecord(buf.data(), true), 0);
    EXPECT_EQ(buf, seen);
    EXPECT_EQ(t.Locks().RecordLocked(2), pessimistic);
    // Starting the edit also leaves a copy of the record in the cursor's edit buffer.
    EXPECT_EQ(std::memcmp(c->RecordBuffer(KXDB_EDIT_RECORD)->Data(), seen.data(), seen.size()), 0);
    // Gives back the lock of the first edit read. The check below that a refused edit leaves
    // record 2 unlocked depends on it.
    if (pessimistic) c->UnlockRecord(2);

    // Another session rewrites the record.
    TKXDBDatabaseManager* other = OpenSecondSession();
    // The writer works through the second session's database manager, which therefore has to be
    // passed to the closing call too.
    TKXDBTableManager* writer = OpenTableManager("Schueler", false, other);
    kxtest::UpdateRecord(*writer, 2, 2, "Bruno");
    CloseTableManager(writer, other);

    // Puts the old "Bernd" image back as the caller's view, which the stored "Bruno" no longer
    // matches.
    buf = seen;
    EXPECT_EQ(ErrorCodeOf([&] { c->GetCurRecord(buf.data(), true); }), KXDB_KEYORRECDELETED);
    // A refused edit must not leave a lock behind, under either protocol.
    EXPECT_FALSE(t.Locks().RecordLocked(2));
    // The cursor now holds the new version: an edit of that one starts.
    ASSERT_EQ(c->GetCurRecord(buf.data(), false), 0);
    EXPECT_EQ(kxtest::RecordName(t, buf.data()), "Bruno");
    // buf now holds "Bruno" from the plain read just before, so the same call that raised a moment
    // ago is accepted.
    EXPECT_EQ(c->GetCurRecord(buf.data(), true), 0);
    if (pessimistic) c->UnlockRecord(2);
    c->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Protocols, CursorLockProtocolTest,
                         ::testing::Values(ProtocolCase{"pessimistic", 0}, ProtocolCase{"optimistic", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CursorReadTest, ExclusiveCursorNeverReportsAChangedRecord) {
    MakeSchueler({"Anna"});
    TKXDBCursor* c = OpenRecordOrder(nullptr, true);
    std::vector<std::uint8_t> buf(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(buf.data()), 0);
    // Keeps the "Anna" image while the record is changed underneath it.
    std::vector<std::uint8_t> stale = buf;
    // The change goes through the cursor's own table manager, since the table is in exclusive use.
    kxtest::UpdateRecord(*c->TableManager(), 1, 1, "Anja");
    // A shared cursor raises KXDB_KEYORRECDELETED for an outdated image like this one; with
    // exclusive use the edit simply starts.
    EXPECT_EQ(c->GetCurRecord(stale.data(), true), 0);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Defaults of a new record

TEST_F(CursorReadTest, NewRecordsTakeTheFieldDefaultsConvertedByType) {
    SetEngineClock([] { return 45351.75; });  // 2024-02-29 18:00
    // The last entry of a row is the default as text. "9000000000" is above the 32-bit maximum of
    // 2147483647, so a conversion through a narrower type would show. "Leer" has no default and
    // covers the null case.
    CreateTestTable("Vorgaben", {
                                    {"S", kxftString, 10, kxstNone, false, "abc"},
                                    {"I", kxftInteger, 0, kxstNone, false, "-42"},
                                    {"K", kxftSmallInt, 0, kxstNone, false, "7"},
                                    {"B", kxftBoolean, 0, kxstNone, false, "TRUE"},
                                    {"F", kxftFloat, 0, kxstNone, false, "2.5"},
                                    {"D", kxftDate, 0, kxstNone, false, "2024-02-29"},
                                    {"T", kxftTime, 0, kxstNone, false, "13:45:10"},
                                    {"TS", kxftTimestamp, 0, kxstNone, false, "current_date"},
                                    {"L", kxftLargeInt, 0, kxstNone, false, "9000000000"},
                                    {"G", kxftString, 38, kxstNone, false, "current_guid"},
                                    {"Leer", kxftString, 10},
                                });
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Vorgaben");
    c->OpenCursor();
    ASSERT_TRUE(c->HasDefaults());
    // The 0xEE filler exposes bytes that InitRecord fails to set.
    std::vector<std::uint8_t> rec(c->RecordSize(), 0xEE);
    c->InitRecord(rec.data());
    // A field starts with a presence byte at Offset and its value follows one byte later. Field
    // numbers count from 1.
    auto value = [&](int n) { return rec.data() + c->CursorFieldDesc(n)->Offset + 1; };
    auto present = [&](int n) { return rec[c->CursorFieldDesc(n)->Offset] != 0; };

    EXPECT_TRUE(std::all_of(rec.begin(), rec.begin() + 25, [](std::uint8_t b) { return b == 0; }));
    // The string comparison also needs a zero byte after "abc"; leftover filler would make it
    // fail.
    EXPECT_STREQ(reinterpret_cast<const char*>(value(1)), "abc");
    EXPECT_EQ(GetLEInt32(value(2)), -42);
    EXPECT_EQ(static_cast<std::int16_t>(GetLE16(value(3))), 7);
    EXPECT_EQ(GetLE16(value(4)), 1);
    EXPECT_EQ(GetLEDouble(value(5)), 2.5);
    EXPECT_EQ(GetLEInt32(value(6)), DateTimeToDayNumber(45351.0));
    // 13:45:10 is stored as milliseconds since midnight: 825 minutes make 49500 seconds, plus 10
    // gives 49510, times 1000 is 49510000.
    EXPECT_EQ(GetLEInt32(value(7)), ((13 * 60 + 45) * 60 + 10) * 1000);
    // The clock stands at 45351.75, but current_date has to drop the time of day, so the expected
    // value is built from 45351.0.
    EXPECT_EQ(GetLEDouble(value(8)), DateTimeToTimestampMSecs(45351.0));
    std::int64_t large = 0;
    // Copied bytewise because a value inside a record need not be aligned for a 64-bit read.
    std::memcpy(&large, value(9), 8);
    EXPECT_EQ(large, 9000000000LL);
    const std::string guid(reinterpret_cast<const char*>(value(10)));
    // 36 characters of GUID text plus the two braces fill the 38-character field exactly.
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_FALSE(present(11));
    EXPECT_TRUE(std::all_of(value(11), value(11) + 10, [](std::uint8_t b) { return b == 0; }));

    // Every new record gets a new GUID.
    std::vector<std::uint8_t> second(c->RecordSize());
    c->InitRecord(second.data());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(second.data() + c->CursorFieldDesc(10)->Offset + 1)), guid);
    c->Destroy();
    // Takes the fixed clock away again so that it does not reach later tests.
    SetEngineClock(nullptr);
}

TEST_F(CursorReadTest, DefaultsOfBlobFieldsAreIgnoredAndBadTextsRaise) {
    CreateTestTable("Vorgaben", {{"Nr", kxftInteger, 0, kxstNone, false, "1"}, {"Notiz", kxftBLOB, 0, kxstMemo}});
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Vorgaben");
    c->OpenCursor();
    // Set on the open table's field description, since the definition above gives Notiz no
    // default. InitRecord has to pass over it and leave the field null.
    c->TableManager()->GetFieldDesc(2)->DefaultValue = "Text";
    std::vector<std::uint8_t> rec(c->RecordSize());
    c->InitRecord(rec.data());
    EXPECT_EQ(rec[c->CursorFieldDesc(2)->Offset], 0);
    EXPECT_EQ(GetLEInt32(rec.data() + c->CursorFieldDesc(1)->Offset + 1), 1);

    // Changing the text after an earlier successful InitRecord still has an effect, so the default
    // is converted at the time of the call and not once at opening.
    c->TableManager()->GetFieldDesc(1)->DefaultValue = "eins";
    EXPECT_ANY_THROW(c->InitRecord(rec.data()));
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Copies and other cursors

TEST_F(CursorReadTest, CloneCopiesValuesButLeavesAutoIncrementEmpty) {
    CreateTestTable("Liste", {{"Id", kxftInteger, 0, kxstAutoInc}, {"Name", kxftString, 20}});
    TKXDBTableManager* t = OpenTableManager("Liste");
    // The record is built by hand below the cursor level, so the write lock, the modified mark,
    // the record count and the flush are all this test's own job.
    t->Locks().WriteLock();
    TKXDBRecord* rec = nullptr;
    ASSERT_TRUE(t->DataFile().AllocateRecordSlot(nullptr, rec));
    std::uint8_t* d = rec->Data();
    d[t->GetFieldDesc(1)->Offset] = 1;
    // 17 differs from zero, so a clone that carried the value over would be noticed.
    PutLEInt32(d + t->GetFieldDesc(1)->Offset + 1, 17);
    d[t->GetFieldDesc(2)->Offset] = 1;
    // Copies four letters without a terminator; the comparison with "Dora" later relies on the
    // byte after them being zero.
    std::memcpy(d + t->GetFieldDesc(2)->Offset + 1, "Dora", 4);
    rec->SetModified(true);
    t->IncRecordCount();
    t->ReleaseRecordBuffer(rec);
    // Flushed while the write lock is still held, before the cursor below opens the table anew.
    t->FlushBuffers(false, false);
    t->Locks().WriteUnlock();
    CloseTableManager(t);

    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Liste");
    c->SetRecordOrderOnly(true);
    c->OpenCursor();
    ASSERT_TRUE(c->HasAutoIncField());
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    std::vector<std::uint8_t> clone(c->RecordSize(), 0xEE);
    ASSERT_EQ(c->CloneCurRecord(clone.data()), 0);
    // Both the presence byte and the value bytes must be cleared; a value left behind a zero
    // presence byte would fail the next check.
    EXPECT_EQ(clone[c->CursorFieldDesc(1)->Offset], 0);
    EXPECT_EQ(GetLEInt32(clone.data() + c->CursorFieldDesc(1)->Offset + 1), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(clone.data() + c->CursorFieldDesc(2)->Offset + 1), "Dora");
    // The clone is a new record: no header of the source.
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(clone.data()), 0);
    EXPECT_EQ(TKXDBCursor::GetRecordID(clone.data()), 0);
    c->Destroy();
}

TEST_F(CursorReadTest, SetToCursorMovesOntoTheOtherCursorsRecord) {
    MakeSchueler({"Anna", "Bernd", "Clara"});
    TKXDBCursor* a = OpenRecordOrder();
    TKXDBCursor* b = OpenRecordOrder();
    TKXDBTableManager& t = *a->TableManager();
    std::vector<std::uint8_t> buf(a->RecordSize());
    a->GetNextRecord(nullptr);
    a->GetNextRecord(nullptr);
    a->GetNextRecord(nullptr);  // on "Clara"
    b->SetToCursor(*a);
    ASSERT_EQ(b->GetCurRecord(buf.data(), false), 0);
    EXPECT_EQ(kxtest::RecordName(t, buf.data()), "Clara");
    // Stepping back from "Clara" shows that b took over the position in the table and not just the
    // contents of the record.
    ASSERT_EQ(b->GetPriorRecord(buf.data()), 0);
    EXPECT_EQ(kxtest::RecordName(t, buf.data()), "Bernd");

    // A cursor before the first record stands on no record.
    TKXDBCursor* fresh = OpenRecordOrder();
    fresh->SetToBegin();
    // With a zeroed current record, fresh offers neither a record number nor a RecordID that b
    // could look up.
    std::memset(fresh->RecordBuffer(KXDB_CURRENT_RECORD)->Data(), 0, fresh->RecordSize());
    EXPECT_EQ(ErrorCodeOf([&] { b->SetToCursor(*fresh); }), KXDB_RECNOTFOUND);
    a->Destroy();
    b->Destroy();
    fresh->Destroy();
}

TEST_F(CursorReadTest, ExpressionReaderGivesFieldsRecordIDAndNulls) {
    MakeSchueler({"Anna"});
    TKXDBCursor* c = OpenRecordOrder();
    std::vector<std::uint8_t> buf(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(buf.data()), 0);
    // The cursor is itself the record reader, so the expression evaluator needs no separate
    // object.
    TKXDBExprRecordReader& reader = *c;
    const std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    bool isNull = true;
    // On success data points at the value, past the presence byte, and size is the field's
    // physical size.
    ASSERT_TRUE(reader.ReadFieldValue(buf.data(), 2, data, size, isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(size, c->CursorFieldDesc(2)->PhysicalSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "Anna");
    ASSERT_TRUE(reader.ReadFieldValue(buf.data(), KXDB_RECORDID_FIELDNO, data, size, isNull));
    EXPECT_EQ(GetLEInt32(data), 1);
    // Clearing the presence byte in the caller's buffer is enough to make Nr null. The read still
    // returns true and reports the null through isNull.
    buf[c->CursorFieldDesc(1)->Offset] = 0;
    ASSERT_TRUE(reader.ReadFieldValue(buf.data(), 1, data, size, isNull));
    EXPECT_TRUE(isNull);
    // The table has two fields, so number 3 does not exist. That gives false, unlike a null field.
    EXPECT_FALSE(reader.ReadFieldValue(buf.data(), 3, data, size, isNull));
    c->Destroy();
}

}  // namespace cursor_read_test
}  // namespace
