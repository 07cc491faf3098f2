// Remote cursors: moving to the beginning, the end and a logical record
// number, reading the current, next and prior record, copies of the current
// record with their BLOB contents, bookmarks, moving onto another cursor and
// refreshing. The server carries every request out on a local cursor of the
// same tables, so a remote cursor is checked against a local cursor walking
// the same table; server errors and broken replies leave it usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::ItemText;
using kxtest::ItemU16;
using kxtest::ItemU32;
using kxtest::ItemU8;
using kxtest::ItemValue;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;

namespace {
namespace remote_cursor_read_test {

// 50 pupils: the numbers 1..50 in a scrambled order, surnames that repeat.
std::vector<std::pair<std::int32_t, std::string>> FiftyPupils() {
    static const char* const names[] = {"Albers", "Becker", "Cramer", "Dietz", "Engel", "Fuchs",
                                        "Graf",   "Hahn",   "Imhof",  "Jung",  "Kraus", "Lang"};
    std::vector<std::pair<std::int32_t, std::string>> pupils;
    // Both factors share no divisor with their modulus, so the numbers run through 1..50 once each
    // and the surnames through all twelve before repeating. i = 0, 1, 2 gives (1, Albers), (38,
    // Hahn), (25, Cramer). With 50 = 4 * 12 + 2, Albers and Hahn occur five times and the others
    // four, which gives a name index equal keys to order.
    for (int i = 0; i < 50; ++i) pupils.emplace_back((i * 37) % 50 + 1, names[(i * 7) % 12]);
    return pupils;
}

// Items of a record reply: result code, the cursor state (Bof, Eof, count,
// key, record number, logical number), the record.
constexpr std::size_t kCodeItem = 0;
constexpr std::size_t kCountItem = 3;
constexpr std::size_t kKeyItem = 4;
// One code item and six state items come first, so the record is item 7 and the last item of a
// plain read reply. The damage that drops the last item relies on that.
constexpr std::size_t kRecordItem = 7;

// Fields of the table "Akten".
constexpr std::int32_t kId = 1;     // autoincrement
constexpr std::int32_t kName = 2;   // string
constexpr std::int32_t kReadNotiz = 3;  // memo

// Plays both sides of the connection. The handlers run the requests on real cursors of the
// fixture's database, and the helpers reduce what a caller sees of a cursor to a comparable value.
// A test fills the table, sets serverIndex or serverRecordOrder if it needs them, and then opens
// the remote cursor, because the open handler reads those two fields when the request arrives.
class RemoteReadTest : public kxtest::RemoteCursorFixture {
protected:
    using Damage = std::function<void(std::vector<Bytes>&)>;

    // The fixture is set up first, so the handlers registered here, the one for opening among
    // them, come after whatever it installs.
    void SetUp() override {
        RemoteCursorFixture::SetUp();
        InstallHandlers();
    }

    // ---- what the server does ----

    // The next reply to a request of that code is damaged (once).
    void DamageNext(std::uint16_t code, Damage damage) {
        // The mutex guards both maps wherever they are touched, so a test can arm a damage while a
        // handler is looking one up.
        std::lock_guard<std::mutex> guard(mutex_);
        // One damage is held per request code: arming a second before the first is used replaces
        // it.
        damages_[code] = std::move(damage);
    }
    // The next request of that code fails on the server with the error,
    // before anything is done (once).
    void FailNext(std::uint16_t code, std::uint16_t error) {
        std::lock_guard<std::mutex> guard(mutex_);
        failures_[code] = error;
    }

    // Takes an armed error out of the map and raises it; without one it returns and the handler
    // carries on. Handlers call it before they fetch or move the server's cursor, so a refused
    // request leaves that cursor where it was. Erasing the entry makes the following request of
    // the same code succeed.
    void CheckFailure(const RemoteTestRequest& r) {
        std::uint16_t error = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            auto found = failures_.find(r.Code);
            if (found == failures_.end()) return;
            error = found->second;
            failures_.erase(found);
        }
        // Raised after the inner block has released the mutex. The message is checked on the
        // client side, which shows that the text travels along with the code.
        kxdb::RaiseError(error, {.Table = "Schueler", .Message = "vom Server abgelehnt"});
    }

    // Last step of the handlers that can be damaged. It works on finished items, after the
    // server's cursor has already carried out the request, so a damaged reply leaves the server's
    // cursor moved while the client has nothing it can use. That is the difference from an armed
    // failure, which stops the request beforehand.
    RemoteTestReply Reply(const RemoteTestRequest& r, std::vector<Bytes> items) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = damages_.find(r.Code);
        if (found != damages_.end()) {
            // Runs with the mutex held, so a damage function must not call DamageNext or FailNext
            // itself: std::mutex is not recursive.
            found->second(items);
            damages_.erase(found);
        }
        return RemoteTestReply::Ok(std::move(items));
    }

    // Builds the layout the item constants describe. The state is appended after the caller has
    // done its read, so it describes the new position. The record item is sent for end results
    // too, in full length, and the result code tells whether it holds a record.
    std::vector<Bytes> RecordReply(TKXDBCursor& cursor, std::uint16_t code, const Bytes& record) {
        std::vector<Bytes> items{ItemU16(code)};
        AppendState(cursor, items);
        items.push_back(record);
        return items;
    }

    // Apart from opening, the handlers share one pattern: CheckFailure, fetch the server's cursor,
    // run the local operation, then answer through Reply with the resulting state. The open
    // handler uses neither CheckFailure nor Reply, so FailNext and DamageNext have no effect on
    // REQUEST_OPENCURSOR.
    void InstallHandlers() {
        // Opening as the fixture does, in the index or order the test chose.
        On(REQUEST_OPENCURSOR, [this](const RemoteTestRequest& r) {
            TKXDBCursor& cursor = ServerCursor(r);
            cursor.SetTableName(std::string(r.Items.at(1).begin(), r.Items.at(1).end()));
            // Record order is set before OpenCursor and an index by name after it. OpenLocal keeps
            // the same sequence, which is what makes the two cursors comparable step by step.
            cursor.SetRecordOrderOnly(serverRecordOrder);
            cursor.OpenCursor();
            // An empty name leaves the cursor in the order the open gave it.
            if (!serverIndex.empty()) cursor.SetIndexName(serverIndex);
            std::vector<Bytes> items;
            AppendRemoteTableDescription(Describe(cursor), items);
            AppendState(cursor, items);
            items.push_back(ItemU8(cursor.ActiveIndex()));
            // The active index goes out as number and name after any switch above, so the client
            // starts in the order the server really uses.
            items.push_back(ItemText(cursor.IndexName()));
            return RemoteTestReply::Ok(items);
        });
        On(REQUEST_SETTOBEGIN, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetToBegin();
            return Reply(r, StateItems(c));
        });
        On(REQUEST_SETTOEND, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetToEnd();
            return Reply(r, StateItems(c));
        });
        On(REQUEST_SETTORECNO, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            // The number travels as 32 unsigned bits: -3 is sent as 0xFFFFFFFD and the cast turns
            // it back into -3. The bool that SetToRecNo returns is not part of the reply; the
            // client gets the state alone.
            c.SetToRecNo(static_cast<std::int32_t>(ItemValue(r.Items.at(1))));
            return Reply(r, StateItems(c));
        });
        On(REQUEST_SETTOBOOKMARK, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            Bytes bookmark = r.Items.at(1);
            // SetToBookmark takes a bare pointer without a length, so a bookmark shorter than the
            // cursor's size is padded with zeros to keep the read inside the buffer. A longer one
            // is left as it is.
            bookmark.resize(std::max<std::size_t>(bookmark.size(), c.GetBookmarkSize()));
            const bool found =
                c.SetToBookmark(bookmark.data(), ItemValue(r.Items.at(2)) != 0, ItemValue(r.Items.at(3)) != 0);
            // Here the found flag is item 0, one byte wide, and the state starts at item 1.
            std::vector<Bytes> items{ItemU8(found ? 1 : 0)};
            AppendState(c, items);
            return Reply(r, items);
        });
        On(REQUEST_REFRESH, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            c.Refresh();
            return Reply(r, StateItems(c));
        });
        On(REQUEST_SETTOCURSOR, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            // Item 4 names the other cursor by its handle, with 0 for a cursor the session does
            // not know. An unknown handle other than 0 makes the at() below throw.
            const auto otherHandle = static_cast<std::uint32_t>(ItemValue(r.Items.at(4)));
            if (otherHandle != 0) {
                c.SetToCursor(*serverCursors.at(otherHandle));
            } else {
                // No cursor of the session: a helper cursor standing on the
                // record that came with the request.
                TKXDBOwnedCursor helper(*db);
                helper->SetTableName(c.TableName());
                helper->OpenCursor();
                const Bytes& record = r.Items.at(5);
                // The bytes go straight into the helper's current record buffer, without any
                // search in the table. Taking the smaller of the two sizes keeps the copy inside
                // both the item and the buffer.
                std::memcpy(helper->RecordBuffer(KXDB_CURRENT_RECORD)->Data(), record.data(),
                            std::min<std::size_t>(record.size(), helper->RecordSize()));
                c.SetToCursor(*helper);
            }
            return Reply(r, StateItems(c));
        });
        On(REQUEST_GETCURRECORD, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            // The buffer goes into GetCurRecord holding the client's own version of the record,
            // which matters when item 5 asks for the lock: a version that no longer matches the
            // table is refused. The resize gives the call a full record to write into, whatever
            // length arrived.
            Bytes record = r.Items.at(4);
            record.resize(c.RecordSize());
            const std::uint16_t code = c.GetCurRecord(record.data(), ItemValue(r.Items.at(5)) != 0);
            return Reply(r, RecordReply(c, code, record));
        });
        On(REQUEST_GETNEXTRECORD, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            // Zero-filled, so the record item has its full length and defined bytes even if the
            // read finds no record.
            Bytes record(c.RecordSize(), 0);
            const std::uint16_t code = c.GetNextRecord(record.data());
            return Reply(r, RecordReply(c, code, record));
        });
        On(REQUEST_GETPRIORRECORD, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            Bytes record(c.RecordSize(), 0);
            const std::uint16_t code = c.GetPriorRecord(record.data());
            return Reply(r, RecordReply(c, code, record));
        });
        On(REQUEST_CLONECURRECORD, [this](const RemoteTestRequest& r) {
            CheckFailure(r);
            TKXDBCursor& c = ServerCursor(r);
            const bool wanted = ItemValue(r.Items.at(4)) != 0;
            Bytes record(c.RecordSize(), 0);
            // A null buffer asks the cursor to clone without handing out a record. The reply then
            // ends with the state, seven items in all, as it also does when the result code is not
            // 0.
            const std::uint16_t code = c.CloneCurRecord(wanted ? record.data() : nullptr);
            std::vector<Bytes> items{ItemU16(code)};
            AppendState(c, items);
            if (code == 0 && wanted) {
                items.push_back(record);
                // The clone's BLOB fields refer to the server cursor's new
                // handles: field number, handle, size, content.
                std::vector<Bytes> blobs;
                // The count stands before the BLOB entries in the reply but is known after the
                // loop, so the entries are collected apart and appended last.
                std::uint16_t count = 0;
                for (std::int32_t n = 1; n <= c.CursorFieldCount(); ++n) {
                    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(n);
                    if (d->FieldType != kxftBLOB) continue;
                    // A BLOB field is a flag byte followed by a little-endian 32-bit reference,
                    // hence the + 1. A negative reference is an open handle with its sign turned:
                    // bytes FF FF FF FF read as -1, which is handle 1. Zero is an empty memo, so
                    // references from 0 up have no handle to send and are skipped.
                    const std::int32_t ref = GetLEInt32(record.data() + d->Offset + 1);
                    if (ref >= 0) continue;
                    const TKXDBBlobBuffer* handle = c.GetBlobHandle(static_cast<std::uint32_t>(-ref));
                    ++count;
                    blobs.push_back(ItemU16(static_cast<std::uint16_t>(n)));
                    blobs.push_back(ItemU32(handle->Handle()));
                    blobs.push_back(ItemU32(handle->Size()));
                    // An empty BLOB contributes three items and a filled one four, so whoever
                    // reads the reply has to look at the size before expecting a content item.
                    if (handle->Size() > 0) blobs.push_back(handle->Content());
                }
                items.push_back(ItemU16(count));
                items.insert(items.end(), blobs.begin(), blobs.end());
            }
            return Reply(r, items);
        });
    }

    // Collects what a client needs to know of the table without having its files. Field and index
    // descriptors are copied by value, so the description does not depend on the table manager
    // once it is built.
    static TKXDBRemoteTableDescription Describe(TKXDBCursor& cursor) {
        TKXDBTableManager& table = *cursor.TableManager();
        TKXDBRemoteTableDescription d;
        table.GetDataHeader(d.DataHeader.data());
        // Field numbers start at 1, so the last one equals the field count.
        for (std::int32_t n = 1; n <= table.GetFieldCount(); ++n) d.Fields.push_back(*table.GetFieldDesc(n));
        d.SecondaryIndexCount = table.GetSecondaryIndexCount();
        // Slot 0 is sent as well as the secondary slots, so the list holds one descriptor more
        // than the count: one secondary index gives slots 0 and 1. The text index has a slot of
        // its own and is described separately.
        for (int slot = 0; slot <= d.SecondaryIndexCount; ++slot) d.Indexes.push_back(table.GetIndexDesc(slot));
        d.TextIndex = table.GetIndexDesc(kTextIndexSlot);
        d.ReadOnly = cursor.ReadOnly();
        d.Exclusive = cursor.Exclusive();
        return d;
    }

    // ---- the client side and the local comparison ----

    // A local cursor of the server's own session on the table, opened in the
    // index or order the server uses.
    TKXDBCursor* OpenLocal(const std::string& table) {
        // The caller owns the cursor and ends it with Destroy.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->SetRecordOrderOnly(serverRecordOrder);
        c->OpenCursor();
        if (!serverIndex.empty()) c->SetIndexName(serverIndex);
        return c;
    }

    // What a caller sees of a cursor after a read.
    struct Seen {
        std::uint16_t Code = 0;
        Bytes Record;
        bool Bof = false;
        bool Eof = false;
        std::int32_t RecNo = 0;
        std::int32_t Count = 0;
        std::int32_t RecordNumber = 0;
        Bytes Bookmark;
        // Compares all members, so one ASSERT_EQ on two Seen values covers the result code, the
        // record bytes, both end flags, the counts and the bookmark.
        bool operator==(const Seen&) const = default;
    };
    // Called straight after the read, so the flags and numbers belong to that read. When the code
    // is not 0, RecordNumber stays 0 and Bookmark stays empty, and two end results compare equal
    // without asking either cursor for a record it does not stand on.
    static Seen Look(TKXDBCursor& c, std::uint16_t code, const Bytes& record) {
        Seen s;
        s.Code = code;
        s.Record = record;
        s.Bof = c.Bof();
        s.Eof = c.Eof();
        s.RecNo = c.GetRecNo();
        s.Count = c.GetRecordCount();
        // Standing on a record: its number and bookmark.
        if (code == 0) {
            s.RecordNumber = c.GetCurrentRecordNumber();
            s.Bookmark.resize(c.GetBookmarkSize());
            c.GetBookmark(s.Bookmark.data());
        }
        return s;
    }
    static Seen Next(TKXDBCursor& c) {
        // The 0xEE fill tells an untouched buffer from one the cursor has cleared. At the end of
        // the table GetNextRecord is expected to leave zeros, and a buffer that was zero from the
        // start would hide a missing clear.
        Bytes record(c.RecordSize(), 0xEE);
        const std::uint16_t code = c.GetNextRecord(record.data());
        return Look(c, code, record);
    }
    static Seen Prior(TKXDBCursor& c) {
        Bytes record(c.RecordSize(), 0xEE);
        const std::uint16_t code = c.GetPriorRecord(record.data());
        return Look(c, code, record);
    }
    static Seen Current(TKXDBCursor& c) {
        Bytes record(c.RecordSize(), 0xEE);
        // Passing false reads without taking the record lock, so looking at a record does not
        // disturb a later edit.
        const std::uint16_t code = c.GetCurRecord(record.data(), false);
        return Look(c, code, record);
    }
    static Bytes BookmarkOf(TKXDBCursor& c) {
        // The size depends on the active order, four bytes in record number order for instance, so
        // it is asked of the cursor itself.
        Bytes b(c.GetBookmarkSize());
        c.GetBookmark(b.data());
        return b;
    }
    static std::int32_t NrOf(TKXDBCursor& c, const Bytes& record) {
        std::int32_t nr = 0;
        bool isNull = true;
        c.GetFieldData(1, record.data(), &nr, isNull);
        // -1 stands for a null number. No pupil in these tests has a negative number, so it cannot
        // be mistaken for a real one.
        return isNull ? -1 : nr;
    }
    // The raw key the client holds as its position, for comparison with the position item of a
    // request.
    static Bytes Position(TKXDBCursor& c) {
        return Bytes(c.RemoteCurrentKey(), c.RemoteCurrentKey() + c.RemoteCurrentKeyLength());
    }

    // The table "Akten": an autoincrement number, a name and a memo.
    void CreateAkten(const std::vector<std::pair<std::string, std::string>>& akten) {
        CreateTestTable("Akten", {{"Id", kxftInteger, 0, kxstAutoInc},
                                  {"Name", kxftString, 20},
                                  {"Notiz", kxftBLOB, 0, kxstMemo}});
        TKXDBOwnedCursor c(*db);
        c->SetTableName("Akten");
        c->OpenCursor();
        for (const auto& [name, notiz] : akten) {
            Bytes r(c->RecordSize());
            // InitRecord comes before the setters, because the vector's zero bytes alone are not a
            // prepared record and the Id is left for the table to assign.
            c->InitRecord(r.data());
            c->SetFieldData(kName, r.data(), name.c_str());
            // An empty memo is never opened, so its field keeps flag 0 and reference 0. The clone
            // test counts on exactly that for Bert.
            if (!notiz.empty()) {
                std::uint32_t size = 0;
                // The memo is opened on this record and filled before AppendRecord, so the record
                // is stored together with its content.
                c->OpenBlob(kReadNotiz, r.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
                c->PutBlob(kReadNotiz, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
            }
            c->AppendRecord(r.data(), true, true);
        }
    }
    // The memo of a stored record as a fresh open shows it.
    static std::string MemoOf(TKXDBCursor& c, Bytes record) {
        // The record is taken by value, so whatever opening the BLOB does to the field stays in
        // this copy. The caller's record keeps its stored reference, which the local clone test
        // compares afterwards.
        std::uint32_t size = 0;
        c.OpenBlob(kReadNotiz, record.data(), KXDB_BLOB_OPEN_READ, false, false, size);
        std::string s(size, '\0');
        std::uint32_t got = 0;
        // Nothing is fetched for an empty memo, but the handle is freed below in both cases.
        if (size > 0) c.GetBlob(kReadNotiz, record.data(), 0, s.data(), size, got, false);
        c.FreeBlob(kReadNotiz, record.data(), false);
        return s;
    }

    // Read by the open handler and by OpenLocal, so one setting puts the remote and the local
    // cursor in the same order. It has to be set before either of them is opened.
    std::string serverIndex;
    bool serverRecordOrder = false;

private:
    // Protects the two maps below, which the test body fills and the handlers empty.
    std::mutex mutex_;
    std::map<std::uint16_t, Damage> damages_;
    std::map<std::uint16_t, std::uint16_t> failures_;
};

// ---------------------------------------------------------------------------
// Walking: a remote cursor reads what a local cursor reads
// ---------------------------------------------------------------------------

struct WalkCase {
    // Becomes the last part of the test's name, so it may hold letters and digits but no spaces or
    // punctuation.
    const char* Name;
    const char* Index;  // the index the server selects after opening
    bool RecordOrder;
};

class RemoteWalkTest : public RemoteReadTest, public ::testing::WithParamInterface<WalkCase> {};

// Steps both cursors in lockstep and compares the full Seen value after each read, so a difference
// shows up at the step where it first occurs and not as a wrong total.
TEST_P(RemoteWalkTest, ForwardsAndBackwardsLikeALocalCursor) {
    serverIndex = GetParam().Index;
    serverRecordOrder = GetParam().RecordOrder;
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    ASSERT_EQ(remote->ActiveIndex(), local->ActiveIndex());
    ASSERT_EQ(remote->GetBookmarkSize(), local->GetBookmarkSize());

    // Forwards from the beginning to the end of the table.
    remote->SetToBegin();
    local->SetToBegin();
    EXPECT_TRUE(remote->Bof());
    EXPECT_EQ(remote->GetRecordCount(), 50);
    std::vector<std::int32_t> order;
    // The limit of 60 lies above the 51 reads a correct walk needs, 50 records and one end result.
    // A cursor that never reports the end therefore stops the loop and fails the size check
    // instead of hanging the test.
    for (int step = 0; step < 60; ++step) {
        const Seen r = Next(*remote);
        const Seen l = Next(*local);
        ASSERT_EQ(r, l) << "forward step " << step;
        if (l.Code != 0) break;
        // The local record can stand for both, since the two were just found equal.
        order.push_back(NrOf(*local, l.Record));
    }
    ASSERT_EQ(order.size(), 50u);
    // Applies to the primary index case alone; the other two parameter sets differ in the index
    // name or in the record order flag.
    if (!GetParam().RecordOrder && std::string(GetParam().Index).empty()) {
        // The primary index orders by number: the walk is not vacuous.
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<std::int32_t>(i + 1));
    }
    // Reading on at the end gives the same end result again.
    const Seen atEnd = Next(*remote);
    EXPECT_EQ(atEnd.Code, KXDB_EOF);
    EXPECT_EQ(atEnd, Next(*local));
    EXPECT_EQ(atEnd.Record, Bytes(remote->RecordSize(), 0));

    // Backwards from the end to the beginning.
    std::size_t back = 0;
    // The cursors stand behind the last record, so the first step back returns the fiftieth
    // record. Fifty records follow, then the 51st read reports KXDB_BOF.
    for (int step = 0; step < 60; ++step) {
        const Seen r = Prior(*remote);
        const Seen l = Prior(*local);
        ASSERT_EQ(r, l) << "backward step " << step;
        if (l.Code != 0) {
            EXPECT_EQ(l.Code, KXDB_BOF);
            break;
        }
        ++back;
    }
    EXPECT_EQ(back, 50u);

    // From the end again, after SetToEnd.
    remote->SetToEnd();
    // The two steps back start from a position reached by a jump and not by reading, a different
    // way for the client to arrive at the end.
    local->SetToEnd();
    EXPECT_TRUE(remote->Eof());
    EXPECT_FALSE(remote->Bof());
    EXPECT_EQ(Prior(*remote), Prior(*local));
    EXPECT_EQ(Prior(*remote), Prior(*local));
    local->Destroy();
    remote->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Orders, RemoteWalkTest,
                         ::testing::Values(WalkCase{"PrimaryIndex", "", false},
                                           WalkCase{"SecondaryIndexWithEqualNames", "NameIdx", false},
                                           WalkCase{"RecordNumberOrder", "", true}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.Name); });

// Looks at the requests themselves. SetToBegin and SetToEnd depend on no earlier position, so the
// handle is all they send, while a read also names the position it starts from.
TEST_F(RemoteReadTest, BeginAndEndSendTheHandleAndTakeTheState) {
    CreatePupils({{2, "Becker"}, {1, "Albers"}, {3, "Cramer"}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    const std::uint32_t handle = remote->RemoteHandle();
    Next(*remote);
    Next(*remote);
    remote->SetToEnd();
    EXPECT_TRUE(remote->Eof());
    EXPECT_FALSE(remote->Bof());
    remote->SetToBegin();
    EXPECT_TRUE(remote->Bof());
    EXPECT_FALSE(remote->Eof());
    EXPECT_EQ(RequestsOf(REQUEST_SETTOEND).at(0).Items, std::vector<Bytes>{ItemU32(handle)});
    EXPECT_EQ(RequestsOf(REQUEST_SETTOBEGIN).at(0).Items, std::vector<Bytes>{ItemU32(handle)});
    // The reads send the position as it stood: after the first record, the
    // second read names the first record's key.
    const auto reads = RequestsOf(REQUEST_GETNEXTRECORD);
    // A read carries four items: handle, position key, Bof and Eof. The first read goes out with
    // Bof set, the second with both flags clear and the key of the record reached by the first.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].Items.size(), 4u);
    EXPECT_EQ(reads[0].Items[0], ItemU32(handle));
    EXPECT_EQ(reads[0].Items[2], ItemU8(1));  // Bof after the open
    EXPECT_EQ(reads[0].Items[3], ItemU8(0));
    TKXDBOwnedCursor local(*db);
    local->SetTableName("Schueler");
    local->OpenCursor();
    Next(*local);
    // The expected key comes from a local cursor that has read one record. In an index a bookmark
    // and the position key sent here are the same bytes.
    EXPECT_EQ(reads[1].Items[1], BookmarkOf(*local));
    EXPECT_EQ(reads[1].Items[2], ItemU8(0));
    remote->Destroy();
}

// On an empty table Bof and Eof hold at the same time and there is no record to stand on. The
// current record then reports KXDB_NOCURRREC, where a filled table after SetToBegin reports
// KXDB_BOF.
TEST_F(RemoteReadTest, EmptyTableReadsLikeALocalCursor) {
    CreatePupils({});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    remote->SetToBegin();
    local->SetToBegin();
    EXPECT_TRUE(remote->Bof() && remote->Eof());
    EXPECT_EQ(remote->GetRecordCount(), 0);
    EXPECT_EQ(remote->GetCurrentRecordNumber(), 0);
    const Seen current = Current(*remote);
    EXPECT_EQ(current.Code, KXDB_NOCURRREC);
    EXPECT_EQ(current, Current(*local));
    const Seen next = Next(*remote);
    EXPECT_EQ(next.Code, KXDB_EOF);
    EXPECT_EQ(next.Record, Bytes(remote->RecordSize(), 0));
    EXPECT_EQ(next, Next(*local));
    // Unlike GetNextRecord, which clears the buffer at the end, a clone without a current record
    // leaves it untouched, so the 0xEE bytes must survive.
    Bytes clone(remote->RecordSize(), 0xEE);
    EXPECT_EQ(remote->CloneCurRecord(clone.data()), KXDB_NOCURRREC);
    EXPECT_EQ(clone, Bytes(remote->RecordSize(), 0xEE));  // nothing else happens
    local->Destroy();
    remote->Destroy();
}

// ---------------------------------------------------------------------------
// Logical record numbers
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, SetToRecNoLandsWhereALocalCursorLands) {
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    // The values mix the inside of the table (17, 33), both edges (1, 50), numbers below it (0,
    // -3) and numbers beyond it (51, 1000). Putting 33 last shows that a valid move still works
    // after the refused ones.
    for (const std::int32_t n : {17, 1, 50, 0, -3, 51, 1000, 33}) {
        SCOPED_TRACE(n);
        const bool remoteResult = remote->SetToRecNo(n);
        const bool localResult = local->SetToRecNo(n);
        EXPECT_EQ(remoteResult, localResult);
        EXPECT_EQ(remoteResult, n >= 1 && n <= 50);
        EXPECT_EQ(remote->Bof(), local->Bof());
        EXPECT_EQ(remote->Eof(), local->Eof());
        // Compared for refused numbers too: the remote cursor has to end up at the same place as
        // the local one, not merely return the same false.
        EXPECT_EQ(remote->GetRecNo(), local->GetRecNo());
        if (remoteResult) {
            EXPECT_EQ(remote->GetRecNo(), n);
        }
        // Reading on from there gives the same record.
        EXPECT_EQ(Next(*remote), Next(*local));
    }
    const auto sent = RequestsOf(REQUEST_SETTORECNO);
    // Eight moves give eight requests, so numbers out of range go to the server as well and are
    // not settled by the client. Index 4 below is the -3 of the list.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{ItemU32(remote->RemoteHandle()), ItemU32(17)}));
    EXPECT_EQ(sent[4].Items[1], ItemU32(static_cast<std::uint32_t>(-3)));
    local->Destroy();
    remote->Destroy();
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, BookmarksRoundTripAndCompareAsLocally) {
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Next(*remote), Next(*local));
    // In the primary index the numbers 1..50 have no gaps, so the tenth and twentieth records are
    // pupils 10 and 20.
    const Bytes tenth = BookmarkOf(*remote);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Next(*remote), Next(*local));
    const Bytes twentieth = BookmarkOf(*remote);
    EXPECT_EQ(twentieth, BookmarkOf(*local));
    const Seen atTwentieth = Current(*remote);

    EXPECT_EQ(remote->CompareBookmarks(tenth.data(), twentieth.data()), -1);
    EXPECT_EQ(remote->CompareBookmarks(twentieth.data(), tenth.data()), 1);
    EXPECT_EQ(remote->CompareBookmarks(tenth.data(), tenth.data()), 0);
    // The local cursor compares bookmarks taken from the remote one, which works because both use
    // the same key format.
    EXPECT_EQ(local->CompareBookmarks(tenth.data(), twentieth.data()), -1);

    // Moves away first, so that the bookmark has to bring the cursor back and Current cannot
    // succeed by standing still.
    remote->SetToBegin();
    EXPECT_TRUE(remote->SetToBookmark(twentieth.data()));
    EXPECT_EQ(Current(*remote), atTwentieth);
    EXPECT_EQ(remote->GetRecNo(), 20);
    const auto sent = RequestsOf(REQUEST_SETTOBOOKMARK);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items,
              (std::vector<Bytes>{ItemU32(remote->RemoteHandle()), twentieth, ItemU8(0), ItemU8(0)}));

    // The twentieth record goes (another cursor deletes it): the bookmark
    // finds the next key and says so, as a local cursor's does.
    TKXDBOwnedCursor deleter(*db);
    deleter->SetTableName("Schueler");
    deleter->OpenCursor();
    // The deleter finds its record by the remote cursor's bookmark and reads it into its buffer
    // before deleting it.
    ASSERT_TRUE(deleter->SetToBookmark(twentieth.data()));
    Bytes gone(deleter->RecordSize());
    ASSERT_EQ(deleter->GetCurRecord(gone.data(), false), 0);
    deleter->DeleteRecord(gone.data(), true);

    remote->SetToBegin();
    EXPECT_FALSE(remote->SetToBookmark(twentieth.data()));
    EXPECT_FALSE(local->SetToBookmark(twentieth.data()));
    const Seen after = Current(*remote);
    EXPECT_EQ(after, Current(*local));
    // Pupil 20 is gone and the next key is 21. The move returned false, yet the cursor stands on a
    // readable record.
    EXPECT_EQ(NrOf(*remote, after.Record), 21);
    // With RestoreEnds the answer is true; the flag goes out as sent.
    EXPECT_TRUE(remote->SetToBookmark(twentieth.data(), true));
    EXPECT_EQ(RequestsOf(REQUEST_SETTOBOOKMARK).back().Items[2], ItemU8(1));
    local->Destroy();
    remote->Destroy();
}

// Without an index the bookmark is the physical record number. The pupils are stored in the order
// 5, 3, 4, so record 2 is number 3, where the primary index would give 4 as its second record.
TEST_F(RemoteReadTest, RecordNumberBookmarksAreFourBytes) {
    serverRecordOrder = true;
    CreatePupils({{5, "Engel"}, {3, "Cramer"}, {4, "Dietz"}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    ASSERT_EQ(remote->ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(remote->GetBookmarkSize(), 4u);
    Next(*remote);
    Next(*remote);
    const Bytes second = BookmarkOf(*remote);
    EXPECT_EQ(second, ItemU32(2));  // the physical record number
    Next(*remote);
    // Compares record numbers 2 and 3, so the earlier record comes out as the smaller bookmark.
    EXPECT_EQ(remote->CompareBookmarks(second.data(), BookmarkOf(*remote).data()), -1);
    EXPECT_TRUE(remote->SetToBookmark(second.data()));
    EXPECT_EQ(NrOf(*remote, Current(*remote).Record), 3);
    remote->Destroy();
}

// ---------------------------------------------------------------------------
// The current record and record locks
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, CurrentRecordAndItsLockComeFromTheServer) {
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    remote->SetToBegin();
    local->SetToBegin();
    EXPECT_EQ(Current(*remote).Code, KXDB_BOF);
    EXPECT_EQ(Current(*remote), Current(*local));
    for (int i = 0; i < 3; ++i) {
        Next(*remote);
        Next(*local);
    }
    const Seen third = Current(*remote);
    EXPECT_EQ(third.Code, 0);
    EXPECT_EQ(third, Current(*local));

    // An edit begins: the record goes out with the lock flag; the server
    // holds the record lock and the cursor notes it.
    Bytes edit = third.Record;
    // The buffer must hold the record as last read, since it is sent along and the server checks
    // it before granting the lock.
    ASSERT_EQ(remote->GetCurRecord(edit.data(), true), 0);
    const auto sent = RequestsOf(REQUEST_GETCURRECORD).back();
    // Handle, position key, Bof, Eof, the client's record and the lock flag.
    ASSERT_EQ(sent.Items.size(), 6u);
    EXPECT_EQ(sent.Items[1], third.Bookmark);
    EXPECT_EQ(sent.Items[4], third.Record);
    EXPECT_EQ(sent.Items[5], ItemU8(1));
    const std::int32_t n = remote->GetCurrentRecordNumber();
    EXPECT_TRUE(serverCursors.at(remote->RemoteHandle())->TableManager()->Locks().RecordLocked(n));
    // Checked on both sides: the server's table manager holds the real lock, and the client's own
    // table manager has recorded it under the same physical record number.
    EXPECT_TRUE(remote->TableManager()->Locks().RecordLocked(n));
    local->Destroy();
    remote->Destroy();
}

// Plays two users on one record. The remote cursor keeps the old version while another cursor
// changes the name, so the version sent with the edit no longer matches the table.
TEST_F(RemoteReadTest, ChangedRecordRefusesTheEditAndTheCursorGoesOn) {
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    for (int i = 0; i < 5; ++i) Next(*remote);
    const Seen fifth = Current(*remote);

    // Another cursor changes the fifth pupil's name.
    TKXDBOwnedCursor other(*db);
    other->SetTableName("Schueler");
    other->OpenCursor();
    ASSERT_TRUE(other->SetToBookmark(fifth.Bookmark.data()));
    Bytes changed(other->RecordSize());
    ASSERT_EQ(other->GetCurRecord(changed.data(), false), 0);
    // The plain read fills the buffer with the stored version, then the second call takes the lock
    // with it. ModifyRecord follows while the lock is held.
    ASSERT_EQ(other->GetCurRecord(changed.data(), true), 0);
    other->SetFieldData(2, changed.data(), "Zander");
    other->ModifyRecord(changed.data(), true, true);

    Bytes edit = fifth.Record;
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { remote->GetCurRecord(edit.data(), true); }, &raised), KXDB_KEYORRECDELETED);
    // A refused edit leaves the caller's buffer as it was, and the client records no lock for the
    // record.
    EXPECT_EQ(edit, fifth.Record);
    EXPECT_FALSE(remote->TableManager()->Locks().RecordLocked(fifth.RecordNumber));
    // The cursor still stands on the fifth pupil and reads on.
    EXPECT_EQ(remote->GetRecNo(), 5);
    const Seen again = Current(*remote);
    EXPECT_EQ(again.Code, 0);
    // Compares the number and not the whole record, because the name in the table is now Zander
    // and no longer what was read before.
    EXPECT_EQ(NrOf(*remote, again.Record), 5);
    EXPECT_EQ(NrOf(*remote, Next(*remote).Record), 6);
    remote->Destroy();
}

// ---------------------------------------------------------------------------
// Copies of the current record
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, CloneBringsTheValuesAndItsOwnCopiesOfTheMemos) {
    // 300 characters make this memo far longer than the others, so the contents are checked for a
    // short, an empty and a long BLOB.
    const std::string long_memo(300, 'x');
    CreateAkten({{"Anna", "Zeugnis 2025: versetzt"}, {"Bert", ""}, {"Carla", long_memo}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Akten");
    const TKXDBFieldDescriptor* notiz = remote->CursorFieldDesc(kReadNotiz);

    for (const auto& [name, memo] : std::vector<std::pair<std::string, std::string>>{
             {"Anna", "Zeugnis 2025: versetzt"}, {"Bert", ""}, {"Carla", long_memo}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Next(*remote).Code, 0);
        Bytes clone(remote->RecordSize(), 0xEE);
        ASSERT_EQ(remote->CloneCurRecord(clone.data()), 0);
        const auto sent = RequestsOf(REQUEST_CLONECURRECORD).back();
        // Handle, position key, Bof, Eof and the flag that says whether the record is wanted.
        EXPECT_EQ(sent.Items.size(), 5u);
        EXPECT_EQ(sent.Items[4], ItemU8(1));

        bool isNull = false;
        std::int32_t id = 0;
        remote->GetFieldData(kId, clone.data(), &id, isNull);
        EXPECT_TRUE(isNull);  // the new record gets its own number
        // 20 characters of the string field and the terminating zero.
        char text[21] = {};
        remote->GetFieldData(kName, clone.data(), text, isNull);
        EXPECT_EQ(std::string(text), name);
        // Record number 0 marks a record that is not stored yet, so posting the clone adds a
        // record and does not touch its source.
        EXPECT_EQ(TKXDBCursor::GetRecordNumber(clone.data()), 0);

        const std::int32_t ref = GetLEInt32(clone.data() + notiz->Offset + 1);
        if (memo.empty()) {
            EXPECT_EQ(ref, 0);
            EXPECT_EQ(clone[notiz->Offset], 0);
            continue;
        }
        // The memo is in a handle of the client's own, ready to be posted,
        // and the server's copy stands behind it.
        ASSERT_LT(ref, 0);
        EXPECT_EQ(clone[notiz->Offset], 1);
        const TKXDBBlobBuffer* handle = remote->GetBlobHandle(static_cast<std::uint32_t>(-ref));
        EXPECT_EQ(std::string(handle->Content().begin(), handle->Content().end()), memo);
        // An unmodified handle, or one opened for reading, would not count as new content to be
        // posted with the clone.
        EXPECT_TRUE(handle->Modified());
        EXPECT_EQ(handle->OpenMode(), KXDB_BLOB_OPEN_WRITE);
        TKXDBCursor& server = *serverCursors.at(remote->RemoteHandle());
        // The client's handle remembers the number of the server's handle. The two numbers belong
        // to different cursors, so the lookup goes through ServerHandle and not through the
        // reference in the record.
        const TKXDBBlobBuffer* serverHandle = server.GetBlobHandle(handle->ServerHandle());
        EXPECT_EQ(serverHandle->Content(), handle->Content());
    }
    // Without a buffer the clone only settles the cursor: no record, no
    // handle.
    EXPECT_EQ(remote->CloneCurRecord(nullptr), 0);
    EXPECT_EQ(RequestsOf(REQUEST_CLONECURRECORD).back().Items[4], ItemU8(0));
    remote->Destroy();
}

// Clones the same memo twice. The first copy is given another text to show that the source does
// not change, and the second is left alone to show that it still gets storage of its own.
TEST_F(RemoteReadTest, LocalCloneCopiesTheMemoSoTheSourceStaysAsItWas) {
    // The server side of a clone: the copy owns its memo content.
    CreateAkten({{"Anna", "Zeugnis 2025: versetzt"}});
    TKXDBOwnedCursor c(*db);
    c->SetTableName("Akten");
    c->OpenCursor();
    Bytes source(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(source.data()), 0);
    Bytes clone(c->RecordSize());
    ASSERT_EQ(c->CloneCurRecord(clone.data()), 0);
    const char changed[] = "Abschrift";
    // The new text has 9 characters and the old one 22, so the memo is cut to length 0 first.
    // Otherwise writing from offset 0 could leave the tail of the old text behind.
    c->TruncateBlob(kReadNotiz, clone.data(), 0, false);
    c->PutBlob(kReadNotiz, clone.data(), 0, changed, sizeof(changed) - 1, false);
    c->AppendRecord(clone.data(), true, true);

    c->SetToBegin();
    Bytes first(c->RecordSize());
    Bytes second(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(first.data()), 0);
    ASSERT_EQ(c->GetNextRecord(second.data()), 0);
    EXPECT_EQ(MemoOf(*c, first), "Zeugnis 2025: versetzt");
    EXPECT_EQ(MemoOf(*c, second), "Abschrift");
    // An untouched clone carries the same text in a chain of its own.
    ASSERT_TRUE(c->SetToRecNo(1));
    Bytes copy(c->RecordSize());
    ASSERT_EQ(c->CloneCurRecord(copy.data()), 0);
    c->AppendRecord(copy.data(), true, true);
    // The copy was appended last and carries the highest Id, so one step back from the end reaches
    // it.
    c->SetToEnd();
    Bytes third(c->RecordSize());
    ASSERT_EQ(c->GetPriorRecord(third.data()), 0);
    EXPECT_EQ(MemoOf(*c, third), "Zeugnis 2025: versetzt");
    const TKXDBFieldDescriptor* notiz = c->CursorFieldDesc(kReadNotiz);
    // Equal text with different stored references means two separate chains. Equal references
    // would let a change to one record reach the other.
    EXPECT_NE(GetLEInt32(third.data() + notiz->Offset + 1), GetLEInt32(first.data() + notiz->Offset + 1));
}

// ---------------------------------------------------------------------------
// Onto another cursor; refresh
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, SetToCursorFollowsACursorOfTheSessionOrARecord) {
    // Covers the two ways of naming the target: by handle when the other cursor belongs to the
    // same session, and by the record's contents when it does not.
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* a = OpenRemoteCursor("Schueler");
    TKXDBCursor* b = OpenRemoteCursor("Schueler");
    for (int i = 0; i < 7; ++i) Next(*a);
    const Seen onA = Current(*a);
    b->SetToCursor(*a);
    EXPECT_EQ(Current(*b), onA);
    const auto sent = RequestsOf(REQUEST_SETTOCURSOR);
    ASSERT_EQ(sent.size(), 1u);
    // Item 4 is the other cursor's handle and item 5 its current record, which goes out even when
    // the handle alone would do.
    ASSERT_EQ(sent[0].Items.size(), 6u);
    EXPECT_EQ(sent[0].Items[0], ItemU32(b->RemoteHandle()));
    EXPECT_EQ(sent[0].Items[4], ItemU32(a->RemoteHandle()));
    EXPECT_EQ(sent[0].Items[5], onA.Record);
    EXPECT_EQ(Next(*b), Next(*a));

    // A cursor of another session is named by its record.
    TKXDBCursor* local = OpenLocal("Schueler");
    ASSERT_TRUE(local->SetToRecNo(33));
    const Seen onLocal = Current(*local);
    b->SetToCursor(*local);
    // A handle of 0 tells the server to look for the record itself, which the handler does with
    // its helper cursor.
    EXPECT_EQ(RequestsOf(REQUEST_SETTOCURSOR).back().Items[4], ItemU32(0));
    EXPECT_EQ(Current(*b), onLocal);

    // The record is gone: the server's KXDB_RECNOTFOUND, and b stays put.
    Bytes gone(local->RecordSize());
    ASSERT_EQ(local->GetCurRecord(gone.data(), false), 0);
    TKXDBOwnedCursor deleter(*db);
    deleter->SetTableName("Schueler");
    deleter->OpenCursor();
    // The deletion goes through a third cursor, so the local one still stands on the record that
    // has just disappeared and can be offered as a target.
    deleter->SetToCursor(*local);
    deleter->DeleteRecord(gone.data(), true);
    // Moves b off the deleted record, so the position it has to keep is one that still exists.
    Next(*b);
    const Seen beforeFailure = Current(*b);
    EXPECT_EQ(kxtest::CodeOf([&] { b->SetToCursor(*local); }), KXDB_RECNOTFOUND);
    EXPECT_EQ(b->GetRecNo(), beforeFailure.RecNo);
    EXPECT_EQ(BookmarkOf(*b), beforeFailure.Bookmark);
    local->Destroy();
    b->Destroy();
    a->Destroy();
}

TEST_F(RemoteReadTest, RefreshSendsThePositionAndTakesTheNewState) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}, {3, "Cramer"}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    Next(*remote);
    Next(*remote);
    // Taken before the refresh, because the request must carry the position as it stood then.
    const Bytes position = Position(*remote);
    const Bytes bookmark = BookmarkOf(*remote);

    TKXDBOwnedCursor writer(*db);
    writer->SetTableName("Schueler");
    writer->OpenCursor();
    Bytes r(writer->RecordSize());
    writer->InitRecord(r.data());
    // Number 4 sorts behind the current record, so the refresh changes the count from 3 to 4 while
    // the logical number stays 2.
    const std::int32_t nr = 4;
    writer->SetFieldData(1, r.data(), &nr);
    writer->SetFieldData(2, r.data(), "Dietz");
    writer->AppendRecord(r.data(), true, true);

    remote->Refresh();
    const auto sent = RequestsOf(REQUEST_REFRESH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items,
              (std::vector<Bytes>{ItemU32(remote->RemoteHandle()), position, ItemU8(0), ItemU8(0)}));
    EXPECT_EQ(remote->GetRecordCount(), 4);
    EXPECT_EQ(BookmarkOf(*remote), bookmark);
    EXPECT_EQ(remote->GetRecNo(), 2);
    remote->Destroy();
}

// ---------------------------------------------------------------------------
// Server errors and broken replies
// ---------------------------------------------------------------------------

TEST_F(RemoteReadTest, ServerErrorsArriveWithTheirCodeAndTheCursorStaysPut) {
    // Arms one error per request type and makes the matching call. The handlers fail before moving
    // anything, so after each round both the client and the server's cursor should still be on the
    // fourth record.
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Next(*remote), Next(*local));
    const Seen before = Current(*remote);

    struct Failing {
        std::uint16_t Request;
        std::function<void()> Call;
    };
    // Shared by the calls that fill a record. It is never reset, so a write by any of them would
    // show in its own round and in the rounds after it.
    Bytes buffer(remote->RecordSize(), 0xEE);
    const Bytes mark = before.Bookmark;
    const std::vector<Failing> calls{
        {REQUEST_GETNEXTRECORD, [&] { remote->GetNextRecord(buffer.data()); }},
        {REQUEST_GETPRIORRECORD, [&] { remote->GetPriorRecord(buffer.data()); }},
        {REQUEST_SETTOBEGIN, [&] { remote->SetToBegin(); }},
        {REQUEST_SETTOEND, [&] { remote->SetToEnd(); }},
        {REQUEST_SETTORECNO, [&] { remote->SetToRecNo(9); }},
        {REQUEST_SETTOBOOKMARK, [&] { remote->SetToBookmark(mark.data()); }},
        {REQUEST_REFRESH, [&] { remote->Refresh(); }},
        {REQUEST_CLONECURRECORD, [&] { remote->CloneCurRecord(buffer.data()); }},
    };
    for (const Failing& f : calls) {
        SCOPED_TRACE(f.Request);
        // The failure is used up by the call that follows. A call that sent no request would raise
        // nothing and fail the comparison below.
        FailNext(f.Request, KXDB_READLOCK);
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf(f.Call, &raised), KXDB_READLOCK);
        EXPECT_EQ(raised.Message, "vom Server abgelehnt");
        EXPECT_EQ(buffer, Bytes(remote->RecordSize(), 0xEE));
        EXPECT_EQ(remote->GetRecNo(), 4);
        EXPECT_EQ(BookmarkOf(*remote), before.Bookmark);
    }
    // The cursor reads on where it stood.
    EXPECT_EQ(Current(*remote), before);
    // The local cursor was left on the fourth record all along, so reading on together proves that
    // no failed call moved the remote one.
    EXPECT_EQ(Next(*remote), Next(*local));
    local->Destroy();
    remote->Destroy();
}

struct BrokenReadCase {
    const char* Name;
    // Changes the items of an otherwise correct reply, so each case differs from a valid answer in
    // a single point.
    std::function<void(std::vector<Bytes>&)> Damage;
};

class RemoteBrokenReadTest : public RemoteReadTest, public ::testing::WithParamInterface<BrokenReadCase> {};

// The server carries out the read and its cursor moves on; the reply alone is spoiled. The client
// has to check the whole reply before taking over any of it, because a partial takeover would show
// in the buffer, the flags, the count or the bookmark below.
TEST_P(RemoteBrokenReadTest, RaisesMalformedReplyAndChangesNothing) {
    CreatePupils(FiftyPupils());
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    for (int i = 0; i < 3; ++i) Next(*remote);
    const Seen before = Current(*remote);
    const std::int32_t count = remote->RemoteRecordCount();

    DamageNext(REQUEST_GETNEXTRECORD, GetParam().Damage);
    Bytes buffer(remote->RecordSize(), 0xEE);
    // KXDB_UNCOMPRESS is the code the client raises for a reply it cannot make sense of.
    EXPECT_EQ(kxtest::CodeOf([&] { remote->GetNextRecord(buffer.data()); }), KXDB_UNCOMPRESS);
    EXPECT_EQ(buffer, Bytes(remote->RecordSize(), 0xEE));
    EXPECT_EQ(remote->Bof(), before.Bof);
    EXPECT_EQ(remote->Eof(), before.Eof);
    EXPECT_EQ(remote->GetRecNo(), before.RecNo);
    EXPECT_EQ(remote->RemoteRecordCount(), count);
    EXPECT_EQ(BookmarkOf(*remote), before.Bookmark);

    // The cursor stays usable: the next read takes what the server holds.
    const Seen next = Next(*remote);
    EXPECT_EQ(next.Code, 0);
    // Compared with the record the server's cursor holds after the read and not with a fixed pupil
    // number, as the spoiled read had already moved that cursor once.
    EXPECT_EQ(next.Record, RecordItem(*serverCursors.at(remote->RemoteHandle())));
    remote->Destroy();
}

// The lengths are wrong by a single byte where possible, so a check that merely asks for enough
// bytes is caught by RecordLong. 1234 has the right width but is no result of a read, and the
// count 0xFFFFFFFF reads as -1 in 32 signed bits.
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteBrokenReadTest,
    ::testing::Values(
        BrokenReadCase{"RecordShort", [](std::vector<Bytes>& items) { items[kRecordItem].pop_back(); }},
        BrokenReadCase{"RecordLong", [](std::vector<Bytes>& items) { items[kRecordItem].push_back(0); }},
        BrokenReadCase{"RecordMissing", [](std::vector<Bytes>& items) { items.pop_back(); }},
        BrokenReadCase{"ResultCodeOfFourBytes", [](std::vector<Bytes>& items) { items[kCodeItem] = ItemU32(0); }},
        BrokenReadCase{"ResultCodeNoReadGives", [](std::vector<Bytes>& items) { items[kCodeItem] = ItemU16(1234); }},
        BrokenReadCase{"KeyTooLong",
                       [](std::vector<Bytes>& items) { items[kKeyItem] = Bytes(RemoteMaxKeyLength() + 1, 1); }},
        BrokenReadCase{"NegativeCount", [](std::vector<Bytes>& items) { items[kCountItem] = ItemU32(0xFFFFFFFFu); }}),
    [](const ::testing::TestParamInfo<BrokenReadCase>& info) { return std::string(info.param.Name); });

TEST_F(RemoteReadTest, BrokenBookmarkAnswerRaisesMalformedReply) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    Next(*remote);
    const Bytes mark = BookmarkOf(*remote);
    Next(*remote);
    // The value is still 1, but in two bytes where the found flag takes one, so the width alone
    // gives the reply away.
    DamageNext(REQUEST_SETTOBOOKMARK, [](std::vector<Bytes>& items) { items[0] = ItemU16(1); });
    EXPECT_EQ(kxtest::CodeOf([&] { remote->SetToBookmark(mark.data()); }), KXDB_UNCOMPRESS);
    // The server's cursor has already gone to the first record, while the client stays on the
    // second. Repeating the call works because the damage was used up.
    EXPECT_EQ(remote->GetRecNo(), 2);
    EXPECT_TRUE(remote->SetToBookmark(mark.data()));
    EXPECT_EQ(remote->GetRecNo(), 1);
    remote->Destroy();
}

// Clone replies whose BLOB part does not fit the table. Items: 0 code,
// 1..6 state, 7 record, 8 BLOB count, then field, handle, size, content.
struct BrokenCloneCase {
    const char* Name;
    std::function<void(std::vector<Bytes>&)> Damage;
};

class RemoteBrokenCloneTest : public RemoteReadTest, public ::testing::WithParamInterface<BrokenCloneCase> {};

// The memo of 22 characters gives a reply of 13 items: 8 is the count 1, 9 the field number 3, 10
// the handle, 11 the size 22 and 12 the content. The damages address these places.
TEST_P(RemoteBrokenCloneTest, RaisesMalformedReplyAndLeavesNoHandle) {
    CreateAkten({{"Anna", "Zeugnis 2025: versetzt"}});
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Akten");
    ASSERT_EQ(Next(*remote).Code, 0);
    DamageNext(REQUEST_CLONECURRECORD, GetParam().Damage);
    Bytes clone(remote->RecordSize(), 0xEE);
    EXPECT_EQ(kxtest::CodeOf([&] { remote->CloneCurRecord(clone.data()); }), KXDB_UNCOMPRESS);
    EXPECT_EQ(clone, Bytes(remote->RecordSize(), 0xEE));
    // Handle 1 would be the first the client creates, so its absence shows that nothing made while
    // reading the spoiled reply was left behind.
    EXPECT_EQ(kxtest::CodeOf([&] { remote->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
    // A sound clone afterwards takes the first handle number.
    ASSERT_EQ(remote->CloneCurRecord(clone.data()), 0);
    // -1 is the reference to handle 1, so the failed attempt did not use up a number either.
    EXPECT_EQ(GetLEInt32(clone.data() + remote->CursorFieldDesc(kReadNotiz)->Offset + 1), -1);
    remote->Destroy();
}

// The count of 2 exceeds the single BLOB field of the table, field 2 is the name string, and field
// 40 lies beyond the three fields there are. Cutting the content to 5 bytes contradicts the size
// item of 22 sent before it.
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteBrokenCloneTest,
    ::testing::Values(
        BrokenCloneCase{"MoreBlobsThanTheTableHas", [](std::vector<Bytes>& items) { items[8] = ItemU16(2); }},
        BrokenCloneCase{"FieldIsNoBlob", [](std::vector<Bytes>& items) { items[9] = ItemU16(kName); }},
        BrokenCloneCase{"FieldBeyondTheTable", [](std::vector<Bytes>& items) { items[9] = ItemU16(40); }},
        BrokenCloneCase{"ContentShorterThanItsSize",
                        [](std::vector<Bytes>& items) { items.back().resize(5); }},
        BrokenCloneCase{"ContentMissing", [](std::vector<Bytes>& items) { items.pop_back(); }},
        BrokenCloneCase{"RecordShort", [](std::vector<Bytes>& items) { items[7].resize(10); }}),
    [](const ::testing::TestParamInfo<BrokenCloneCase>& info) { return std::string(info.param.Name); });

}  // namespace remote_cursor_read_test
}  // namespace
