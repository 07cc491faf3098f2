// Remote cursors that write, search and lock: append, modify, delete and
// cancel, Find and Locate, record-lock notes, the table lock, semaphores,
// flushing and the table size, against a loopback server that carries every
// request out on a local server-side cursor of the same engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::ItemU32;
using kxtest::ItemU8;
using kxtest::ItemValue;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;

namespace {
namespace remote_cursor_write_test {

using Pupils = std::vector<std::pair<std::int32_t, std::string>>;

// Item numbers of the write requests: handle, position (key, Bof, Eof),
// record, then the BLOB block (a count and four or three items per BLOB)
// and the flags.
constexpr std::size_t kPosKey = 1;
// Sent beside the key because the key alone does not settle the position: TakePosition leaves the
// server's cursor alone when both flags are set.
constexpr std::size_t kPosBof = 2;
constexpr std::size_t kPosEof = 3;
constexpr std::size_t kWriteRecord = 4;
// The last item with a fixed number. The flags of an append or modify follow the BLOB block, so
// they begin at item 6 when there are no BLOBs. A delete has no such block and carries its flag in
// item 5 itself.
constexpr std::size_t kWriteBlobCount = 5;

// The write handlers share one path: find the server cursor by the request's handle, put it where
// the client stands, make the same engine call there, and answer with the new state through Reply.
// The tests then compare the client cursor with the server's cursor, or with a local cursor that
// did the same work.
class RemoteWriteTest : public kxtest::RemoteCursorFixture {
protected:
    // The server side of every request of this group, done on the
    // server-side cursor the way a server engine does it. damageReply, when
    // set, may change the next reply's items once (it is cleared after use).
    void AddServerHandlers() {
        // The record is copied out of the request because AppendRecord writes the new slot into
        // its buffer. The reply starts with that slot number, followed by the cursor state, so the
        // client can put the number into its caller's buffer.
        On(REQUEST_APPENDRECORD, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            TakePosition(c, r);
            Bytes record = r.Items.at(kWriteRecord);
            const std::size_t flags = SkipBlobs(r);
            c.AppendRecord(record.data(), Flag(r, flags), Flag(r, flags + 1), Flag(r, flags + 2), Flag(r, flags + 3),
                           Flag(r, flags + 4));
            std::vector<Bytes> items{ItemU32(static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(record.data())))};
            AppendState(c, items);
            return Reply(items);
        });
        // Works like the append, but with three flags and a reply of the cursor state alone, since
        // a modified record needs no new number.
        On(REQUEST_MODIFYRECORD, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            TakePosition(c, r);
            Bytes record = r.Items.at(kWriteRecord);
            const std::size_t flags = SkipBlobs(r);
            c.ModifyRecord(record.data(), Flag(r, flags), Flag(r, flags + 1), Flag(r, flags + 2));
            return Reply(StateItems(c));
        });
        // The position is taken before the delete, so the server's cursor stands on the client's
        // record. The flag directly follows the record.
        On(REQUEST_DELETERECORD, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            TakePosition(c, r);
            Bytes record = r.Items.at(kWriteRecord);
            c.DeleteRecord(record.data(), Flag(r, kWriteRecord + 1));
            return Reply(StateItems(c));
        });
        // A cancel sends the handle alone and brings back no state, so the client keeps the
        // position it had.
        On(REQUEST_CANCELRECORD, [this](const RemoteTestRequest& r) {
            ServerCursor(r).CancelRecord();
            return Reply({});
        });
        // Items 1 to 5 are Find's arguments in their order. Item 6 tells whether the caller passed
        // an output buffer; without one, Find gets a null pointer here and the reply has no record
        // item.
        On(REQUEST_FIND, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            const bool wanted = Flag(r, 6);
            Bytes out(c.RecordSize());
            const bool found = c.Find(Flag(r, 1), r.Items.at(2).data(), static_cast<std::uint8_t>(ItemValue(r.Items.at(3))),
                                      Flag(r, 4), static_cast<std::uint16_t>(ItemValue(r.Items.at(5))),
                                      wanted ? out.data() : nullptr);
            return SearchReply(c, found, wanted);
        });
        On(REQUEST_LOCATE, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            const auto count = static_cast<std::uint8_t>(ItemValue(r.Items.at(1)));
            std::vector<std::uint16_t> numbers(count);
            // Each field number takes two bytes, low byte first. The bytes 2, 0, 1, 0 with a count
            // of 2 give the fields 2 and 1.
            for (std::size_t i = 0; i < count; ++i)
                numbers[i] = static_cast<std::uint16_t>(r.Items.at(2).at(2 * i) | (r.Items.at(2).at(2 * i + 1) << 8));
            const bool wanted = Flag(r, 6);
            Bytes out(c.RecordSize());
            const bool found = c.Locate(count, numbers.data(), r.Items.at(3).data(), Flag(r, 4),
                                        static_cast<std::uint16_t>(ItemValue(r.Items.at(5))),
                                        wanted ? out.data() : nullptr);
            return SearchReply(c, found, wanted);
        });
        // A refusal by the engine leaves this handler as an exception and reaches the client as an
        // error code, so the handler needs no failure reply of its own.
        On(REQUEST_LOCKTABLE, [this](const RemoteTestRequest& r) {
            ServerCursor(r).LockTable();
            return Reply({});
        });
        On(REQUEST_UNLOCKTABLE, [this](const RemoteTestRequest& r) {
            ServerCursor(r).UnlockTable();
            return Reply({});
        });
        // Calls the server cursor without the remoteOnly argument, so the real lock is released,
        // or the engine raises its error if there is none.
        On(REQUEST_UNLOCKRECORD, [this](const RemoteTestRequest& r) {
            ServerCursor(r).UnlockRecord(static_cast<std::int32_t>(ItemValue(r.Items.at(1))));
            return Reply({});
        });
        // A semaphore that is not granted is an ordinary answer of 0 and not an error, unlike a
        // refused table or record lock.
        On(REQUEST_LOCKSEMAPHORE, [this](const RemoteTestRequest& r) {
            return Reply({ItemU8(ServerCursor(r).LockSemaphore(static_cast<std::int32_t>(ItemValue(r.Items.at(1)))))});
        });
        On(REQUEST_UNLOCKSEMAPHORE, [this](const RemoteTestRequest& r) {
            return Reply(
                {ItemU8(ServerCursor(r).UnlockSemaphore(static_cast<std::int32_t>(ItemValue(r.Items.at(1)))))});
        });
        // The five flags are items 1 to 5, in the order of the method's arguments.
        On(REQUEST_FLUSHBUFFERS, [this](const RemoteTestRequest& r) {
            ServerCursor(r).FlushBuffers(Flag(r, 1), Flag(r, 2), Flag(r, 3), Flag(r, 4), Flag(r, 5));
            return Reply({});
        });
        On(REQUEST_FLUSHOSBUFFERS, [this](const RemoteTestRequest& r) {
            ServerCursor(r).FlushOSBuffers();
            return Reply({});
        });
        // The size is sent as a 64-bit item. A four-byte answer is one of the broken replies the
        // client has to refuse.
        On(REQUEST_TABLESIZE, [this](const RemoteTestRequest& r) {
            return Reply({kxtest::ItemU64(static_cast<std::uint64_t>(ServerCursor(r).TableSize()))});
        });
    }

    // Any value but 0 counts as true. A missing item makes at() throw instead of reading past the
    // end of the list.
    static bool Flag(const RemoteTestRequest& r, std::size_t i) { return ItemValue(r.Items.at(i)) != 0; }

    // The server puts its cursor where the client says it stands.
    static void TakePosition(TKXDBCursor& c, const RemoteTestRequest& r) {
        // An empty key means that the client has no current record, as right after an open, where
        // it sends no key, Bof 1 and Eof 0. The server's cursor then stays where it is.
        const Bytes& key = r.Items.at(kPosKey);
        if (!key.empty() && !(Flag(r, kPosBof) && Flag(r, kPosEof))) c.SetToBookmark(key.data());
    }

    // Skips the BLOB block after the record; returns the first flag item.
    static std::size_t SkipBlobs(const RemoteTestRequest& r) {
        // Each BLOB has a handle, a byte, a size and, if the size is above 0, its content. With
        // one BLOB of 5 bytes, the count is item 5, the size item 8 and the content item 9, so the
        // flags begin at item 10.
        std::size_t i = kWriteBlobCount;
        const std::uint64_t count = ItemValue(r.Items.at(i++));
        for (std::uint64_t b = 0; b < count; ++b) {
            const std::uint64_t size = ItemValue(r.Items.at(i + 2));
            i += size > 0 ? 4 : 3;
        }
        return i;
    }

    // The state is sent for a failed search too, because the client takes its position from the
    // reply either way. The record comes last, so leaving it out does not move the other items.
    RemoteTestReply SearchReply(TKXDBCursor& c, bool found, bool wanted) {
        std::vector<Bytes> items{ItemU8(found ? 1 : 0)};
        AppendState(c, items);
        if (wanted) items.push_back(RecordItem(c));
        return Reply(items);
    }

    // Handlers that answer through here can have one reply damaged on its way out. Those that
    // return a RemoteTestReply directly, like the BLOB ones below, are not affected.
    RemoteTestReply Reply(std::vector<Bytes> items) {
        if (damageReply) {
            // Taken out and cleared before the call, so the damage hits one reply and the next
            // request works again. The explicit null is needed because a moved-from std::function
            // is left in an unspecified state. Tests also read the cleared member as proof that
            // the damaged reply was used.
            auto damage = std::move(damageReply);
            damageReply = nullptr;
            damage(items);
        }
        return RemoteTestReply::Ok(std::move(items));
    }

    // ---- tables ----

    // A pupil table like the server's "Schueler" (Nr primary, Name with the
    // secondary index "NameIdx"), filled locally.
    void CreatePupilTable(const std::string& name, const Pupils& pupils) {
        // The lists give the fields, then the secondary index on field 2, then the primary index
        // on field 1.
        CreateTestTable(name, {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NameIdx", {2}}}, {"", {1}});
        TKXDBCursor* c = OpenLocal(name);
        for (const auto& [nr, text] : pupils) {
            Bytes r = Pupil(*c, nr, text);
            c->AppendRecord(r.data(), true, true);
        }
        c->Destroy();
    }

    // Opens the table directly on the server's database, without the link, so the result shows
    // what is really stored. The caller must destroy the cursor.
    TKXDBCursor* OpenLocal(const std::string& name) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->OpenCursor();
        return c;
    }

    // The cursor supplies the record layout, so the same helper works for remote and local
    // cursors. InitRecord runs first because it prepares the whole buffer, which the two field
    // values are then written into.
    static Bytes Pupil(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Bytes r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.SetFieldData(2, r.data(), name.c_str());
        return r;
    }

    // Filling Nr is enough, because the searches that use this record look at the one field of the
    // primary key.
    static Bytes SearchRecord(TKXDBCursor& c, std::int32_t nr) {
        Bytes r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        return r;
    }

    // Every record of the table in primary-key order, read locally.
    std::vector<Bytes> TableRecords(const std::string& name) {
        // A new cursor is opened for each call, so the records come from the table and not from a
        // buffer of the cursor under test.
        TKXDBCursor* c = OpenLocal(name);
        std::vector<Bytes> records;
        Bytes r(c->RecordSize());
        // Stands before the first record, so the first GetNextRecord of the loop reads record one.
        // The single buffer is reused, and push_back keeps a copy of each record.
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK) records.push_back(r);
        c->Destroy();
        return records;
    }

    // The buffer has room for the 20 characters of Name and the closing zero. A null field is
    // reported as an empty string, so the two cannot be told apart here.
    static std::string NameOf(TKXDBCursor& c, const Bytes& record) {
        char text[32] = {};
        bool isNull = false;
        c.GetFieldData(2, record.data(), text, isNull);
        return isNull ? std::string() : std::string(text);
    }

    // The reference is good until the remote cursor is destroyed, because the free request removes
    // the server's cursor. An unknown handle makes at() throw.
    TKXDBCursor& ServerSide(const TKXDBCursor& remote) { return *serverCursors.at(remote.RemoteHandle()); }

    std::function<void(std::vector<Bytes>&)> damageReply;
};

// ---------------------------------------------------------------------------
// Append, modify, delete
// ---------------------------------------------------------------------------

TEST_F(RemoteWriteTest, AppendSendsPositionRecordBlobsAndFlagsAndTakesTheNewRecordNumber) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    Bytes record = Pupil(*c, 7, "Zander");
    // Kept because AppendRecord writes the new slot into the caller's buffer, which then differs
    // from the bytes that were sent.
    const Bytes sent = record;
    // The flags are mixed on purpose: 1, 1, 0, 1, 0 must appear in this order in items 6 to 10, so
    // a dropped or shifted flag is noticed.
    c->AppendRecord(record.data(), true, true, false, true, false);

    const auto requests = RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_EQ(requests.size(), 1u);
    const auto& items = requests[0].Items;
    // One handle, three position items, the record, the BLOB count and five flags make 11.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[0], ItemU32(c->RemoteHandle()));
    EXPECT_TRUE(items[kPosKey].empty());  // freshly opened: no current key yet
    EXPECT_EQ(items[kPosBof], ItemU8(1));
    EXPECT_EQ(items[kPosEof], ItemU8(0));
    EXPECT_EQ(items[kWriteRecord], sent);
    EXPECT_EQ(ItemValue(items[kWriteBlobCount]), 0u);  // a table without BLOB fields
    EXPECT_EQ((std::vector<Bytes>(items.begin() + 6, items.end())),
              (std::vector<Bytes>{ItemU8(1), ItemU8(1), ItemU8(0), ItemU8(1), ItemU8(0)}));

    // The caller's buffer carries the new record's slot; the cursor took the
    // server's state: on the new record, three records visible.
    TKXDBCursor& onServer = ServerSide(*c);
    // The table held two records and no free slot, so the new record gets slot 3.
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(record.data()), 3);
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    EXPECT_EQ(c->RecordNumber(), onServer.GetCurrentRecordNumber());
    EXPECT_EQ(c->RecordNumber(), 3);
    EXPECT_EQ(c->RemoteRecNo(), onServer.GetRecNo());
    EXPECT_FALSE(c->Bof());
    EXPECT_FALSE(c->Eof());
    // The current key is the server's bookmark: TakePosition passes it to SetToBookmark, which
    // reads a full bookmark from it. Its length therefore has to match exactly.
    ASSERT_EQ(c->RemoteCurrentKeyLength(), onServer.GetBookmarkSize());

    // The next write sends the position it was given.
    Bytes second = Pupil(*c, 8, "Yilmaz");
    c->AppendRecord(second.data(), false, true);
    const auto again = RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_EQ(again.size(), 2u);
    // The second append has already moved the server's cursor on to another record, so the key
    // that was sent can be compared by length but not by its bytes.
    Bytes key(onServer.GetBookmarkSize());
    EXPECT_EQ(again[1].Items[kPosKey].size(), key.size());
    EXPECT_EQ(again[1].Items[kPosBof], ItemU8(0));
    c->Destroy();
}

// The strongest check: the same appends, modifies and deletes, once through
// a remote cursor and once locally on a twin table, leave both tables equal
// record by record (values, RecordIDs, hashes and slots).
TEST_F(RemoteWriteTest, RemoteWritesLeaveTheSameTableAsLocalWrites) {
    // Both tables are filled with the same records in the same order, so they start with the same
    // slots and any later difference comes from the steps.
    const Pupils start{{1, "Albers"}, {2, "Becker"}, {3, "Cakir"}, {4, "Dietz"}, {5, "Engel"}};
    CreatePupils(start);
    CreatePupilTable("Zwilling", start);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Zwilling");

    // One step, done on both cursors the same way.
    auto both = [&](const std::function<void(TKXDBCursor&)>& step) {
        // Each step is finished on both cursors before the next begins, so the two tables go
        // through the same history.
        step(*remote);
        step(*local);
    };
    // These helpers return the step as a function. It captures its arguments by value, because it
    // runs after the helper has returned, and builds its record with the cursor it is given.
    auto append = [](std::int32_t nr, const std::string& name) {
        return [=](TKXDBCursor& c) {
            Bytes r = Pupil(c, nr, name);
            c.AppendRecord(r.data(), true, true);
        };
    };
    auto rename = [](std::int32_t nr, const std::string& name) {
        return [=](TKXDBCursor& c) {
            Bytes key = SearchRecord(c, nr);
            Bytes r(c.RecordSize());
            // A fatal assertion leaves the step alone and not the whole test, which is why the
            // steps return nothing.
            ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, r.data()));
            c.SetFieldData(2, r.data(), name.c_str());
            c.ModifyRecord(r.data(), true, true);
        };
    };
    // The record is found under its old number, then written back with the new one in field 1, so
    // the primary key itself changes.
    auto renumber = [](std::int32_t nr, std::int32_t newNr) {
        return [=](TKXDBCursor& c) {
            Bytes key = SearchRecord(c, nr);
            Bytes r(c.RecordSize());
            ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, r.data()));
            c.SetFieldData(1, r.data(), &newNr);
            c.ModifyRecord(r.data(), true, true);
        };
    };
    // The record is read immediately before the delete, since a delete is refused when its buffer
    // no longer matches the stored record.
    auto remove = [](std::int32_t nr) {
        return [=](TKXDBCursor& c) {
            Bytes key = SearchRecord(c, nr);
            Bytes r(c.RecordSize());
            ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, r.data()));
            c.DeleteRecord(r.data(), true);
        };
    };

    // Five records, three appends and two deletes leave six. Renames and the renumbering do not
    // change the count. Deletes and appends alternate so that freed slots are used again on both
    // sides.
    both(append(9, "Fischer"));
    both(rename(2, "Brandt"));
    both(remove(3));
    both(append(6, "Graf"));       // takes the slot the delete freed
    both(renumber(4, 40));         // a key change moves the record in the index
    both(remove(1));
    both(append(7, "Hartmann"));

    const std::vector<Bytes> remoteTable = TableRecords("Schueler");
    const std::vector<Bytes> localTable = TableRecords("Zwilling");
    ASSERT_EQ(remoteTable.size(), 6u);
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(remoteTable.size(), localTable.size());
    for (std::size_t i = 0; i < remoteTable.size(); ++i) EXPECT_EQ(remoteTable[i], localTable[i]) << "record " << i;
    // Nr order: 2, 5, 6, 7, 9, 40; 6 and 7 took the slots of 3 and 1.
    EXPECT_EQ(NameOf(*local, localTable[2]), "Graf");
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(localTable[2].data()), 3);
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(localTable[3].data()), 1);

    // The remote cursor ends where a local one ends after the same steps.
    EXPECT_EQ(remote->RemoteRecordCount(), local->GetRecordCount());
    EXPECT_EQ(remote->RecordNumber(), local->GetCurrentRecordNumber());
    EXPECT_EQ(remote->RemoteRecNo(), local->GetRecNo());
    local->Destroy();
    remote->Destroy();
}

// A write must not depend on where the server's cursor happens to stand. The test moves that
// cursor away between the search and the modify, and the right record has to change all the same.
TEST_F(RemoteWriteTest, ModifyAndDeleteSendThePositionTheServerLastGave) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}, {3, "Cakir"}});
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBCursor& onServer = ServerSide(*c);

    Bytes key = SearchRecord(*c, 2);
    Bytes r(c->RecordSize());
    ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, r.data()));
    // Saved while the server's cursor still stands on record 2; the modify request must carry
    // exactly these bytes as its key.
    Bytes bookmark(onServer.GetBookmarkSize());
    onServer.GetBookmark(bookmark.data());
    // The server's cursor wanders off (as another request of this cursor
    // could leave it); the position sent brings it back.
    onServer.SetToBegin();

    c->SetFieldData(2, r.data(), "Bauer");
    c->ModifyRecord(r.data(), false, true, true);
    const auto modify = RequestsOf(REQUEST_MODIFYRECORD);
    ASSERT_EQ(modify.size(), 1u);
    // One handle, three position items, the record, the BLOB count and three flags make 9.
    ASSERT_EQ(modify[0].Items.size(), 9u);
    EXPECT_EQ(modify[0].Items[kPosKey], bookmark);
    EXPECT_EQ(modify[0].Items[kPosBof], ItemU8(0));
    EXPECT_EQ(modify[0].Items[kPosEof], ItemU8(0));
    // Compared after the call, so this also shows that ModifyRecord left the caller's buffer as it
    // was sent. The delete below therefore takes its buffer from the table.
    EXPECT_EQ(modify[0].Items[kWriteRecord], r);
    EXPECT_EQ((std::vector<Bytes>(modify[0].Items.begin() + 6, modify[0].Items.end())),
              (std::vector<Bytes>{ItemU8(0), ItemU8(1), ItemU8(1)}));

    const std::vector<Bytes> afterModify = TableRecords("Schueler");
    ASSERT_EQ(afterModify.size(), 3u);
    EXPECT_EQ(NameOf(*c, afterModify[1]), "Bauer");
    EXPECT_EQ(NameOf(*c, afterModify[0]), "Albers");

    // Delete the modified record: the buffer must be the stored version.
    Bytes stored = afterModify[1];
    c->DeleteRecord(stored.data(), true);
    const auto del = RequestsOf(REQUEST_DELETERECORD);
    ASSERT_EQ(del.size(), 1u);
    // A delete sends no BLOB count: the handle, three position items, the record and one flag make
    // 6.
    ASSERT_EQ(del[0].Items.size(), 6u);
    EXPECT_EQ(del[0].Items[kWriteRecord], stored);
    EXPECT_EQ(del[0].Items[5], ItemU8(1));
    const std::vector<Bytes> afterDelete = TableRecords("Schueler");
    ASSERT_EQ(afterDelete.size(), 2u);
    EXPECT_EQ(NameOf(*c, afterDelete[1]), "Cakir");
    EXPECT_EQ(c->RemoteRecordCount(), 2);
    c->Destroy();
}

TEST_F(RemoteWriteTest, AppendCarriesTheModifiedBlobsBetweenRecordAndFlags) {
    TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Notiz", kxftBLOB}}, {}, {"", {1}});
    // Fields counts from 0, so entry 1 is the field that the cursor methods address as number 2.
    def.Fields[1].SubType = kxstMemo;
    CreateTable("Akten", def);
    AddServerHandlers();
    // A stand-in for the server's BLOB twins: the open answers with the
    // record, twin handle 55 and no content; puts are accepted.
    On(REQUEST_OPENBLOB, [](const RemoteTestRequest& r) {
        return RemoteTestReply::Ok({r.Items.at(2), ItemU32(55), ItemU32(0)});
    });
    On(REQUEST_PUTBLOB, [](const RemoteTestRequest&) { return RemoteTestReply::Ok(); });
    // The server appends the record without the memo (its twin is not real).
    On(REQUEST_APPENDRECORD, [this](const RemoteTestRequest& r) {
        TKXDBCursor& c = ServerCursor(r);
        Bytes record = r.Items.at(kWriteRecord);
        const TKXDBFieldDescriptor* memo = c.CursorFieldDesc(2);
        // Clears the memo's place in the record. The client's temporary reference lies within
        // these bytes, and the server's engine knows nothing of that handle.
        std::fill(record.begin() + memo->Offset, record.begin() + memo->Offset + 9, 0);
        // The first flag comes after the BLOB block. With the one memo sent below, SkipBlobs
        // returns 10.
        c.AppendRecord(record.data(), Flag(r, SkipBlobs(r)), true);
        std::vector<Bytes> items{ItemU32(static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(record.data())))};
        AppendState(c, items);
        return Reply(items);
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");

    Bytes record(c->RecordSize());
    c->InitRecord(record.data());
    const std::int32_t nr = 4;
    c->SetFieldData(1, record.data(), &nr);
    std::uint32_t size = 0;
    // The BLOB has to be opened before the put, because opening stores a temporary handle in the
    // record that later calls use to find the BLOB.
    c->OpenBlob(2, record.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
    const std::string text = "Hallo";
    c->PutBlob(2, record.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()), false);
    const std::uint8_t* ref = record.data() + c->CursorFieldDesc(2)->Offset + 1;
    // The handle is stored one byte into the field as a negative 32-bit number, low byte first,
    // and is negated to get it back. The bytes FB FF FF FF, for example, stand for -5 and give
    // handle 5.
    const auto handle = static_cast<std::uint32_t>(
        -static_cast<std::int32_t>(ref[0] | (ref[1] << 8) | (ref[2] << 16) | (static_cast<std::uint32_t>(ref[3]) << 24)));
    // Shows that the handle is known before the post, without which the check for its release at
    // the end would prove nothing.
    ASSERT_NE(c->GetBlobHandle(handle), nullptr);
    const Bytes sent = record;

    c->AppendRecord(record.data(), false, true);
    const auto posts = RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Items[kWriteRecord], sent);
    // The block holds one BLOB with the server's handle 55, not the client's temporary one, then a
    // byte 1, the size 5 and the text. The five flags 0, 1, 0, 0, 0 follow directly.
    EXPECT_EQ((std::vector<Bytes>(posts[0].Items.begin() + kWriteBlobCount, posts[0].Items.end())),
              (std::vector<Bytes>{ItemU32(1), ItemU32(55), ItemU8(1), ItemU32(5), kxtest::ItemText(text), ItemU8(0),
                                  ItemU8(1), ItemU8(0), ItemU8(0), ItemU8(0)}));
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(record.data()), 1);
    // The posted temporary handle is released locally.
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(handle); }), KXDB_INVALIDBLOBHANDLE);
    c->Destroy();
}

// The client refuses these writes by itself. The empty request lists show that the code does not
// come from the server, although handlers for all three writes are ready.
TEST_F(RemoteWriteTest, AReadOnlyRemoteCursorRefusesWritesWithoutAsking) {
    CreatePupils({{1, "Albers"}});
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Schueler");
    c->SetReadOnly(true);
    c->OpenCursor();
    // A proper record with an unused number, so nothing but the read-only mode can be the reason
    // for the refusal.
    Bytes r = Pupil(*c, 2, "Becker");
    EXPECT_EQ(kxtest::CodeOf([&] { c->AppendRecord(r.data(), true, true); }), KXDB_OSEACCES);
    EXPECT_EQ(kxtest::CodeOf([&] { c->ModifyRecord(r.data(), true, true); }), KXDB_OSEACCES);
    EXPECT_EQ(kxtest::CodeOf([&] { c->DeleteRecord(r.data(), true); }), KXDB_OSEACCES);
    EXPECT_TRUE(RequestsOf(REQUEST_APPENDRECORD).empty());
    EXPECT_TRUE(RequestsOf(REQUEST_MODIFYRECORD).empty());
    EXPECT_TRUE(RequestsOf(REQUEST_DELETERECORD).empty());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Server errors
// ---------------------------------------------------------------------------

TEST_F(RemoteWriteTest, AKeyViolationOnTheServerReachesTheCallerAndChangesNothing) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const std::vector<Bytes> before = TableRecords("Schueler");
    // The state before the failed append. A refused write brings no new state, so both values have
    // to be the same afterwards.
    const bool bof = c->Bof();
    const std::int32_t count = c->RemoteRecordCount();

    Bytes duplicate = Pupil(*c, 2, "Doppelt");
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c->AppendRecord(duplicate.data(), true, true); }, &raised), KXDB_KEYVIOL);
    EXPECT_EQ(raised.Index, "Primary");
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(TableRecords("Schueler"), before);
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(duplicate.data()), 0);  // no slot given
    EXPECT_EQ(c->Bof(), bof);
    EXPECT_EQ(c->RemoteRecordCount(), count);

    // A modify that would give record 1 the key of record 2.
    Bytes key = SearchRecord(*c, 1);
    Bytes r(c->RecordSize());
    ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, r.data()));
    std::int32_t taken = 2;
    c->SetFieldData(1, r.data(), &taken);
    EXPECT_EQ(kxtest::CodeOf([&] { c->ModifyRecord(r.data(), true, true); }), KXDB_KEYVIOL);
    EXPECT_EQ(TableRecords("Schueler"), before);

    // The cursor goes on working.
    Bytes fresh = Pupil(*c, 3, "Cakir");
    // A fresh number is accepted after two refused writes, so neither failure left the link or
    // either cursor unusable.
    c->AppendRecord(fresh.data(), true, true);
    EXPECT_EQ(TableRecords("Schueler").size(), 3u);
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    c->Destroy();
}

TEST_F(RemoteWriteTest, DeletingAStaleRecordReportsTheServersChangeCodeAndKeepsTheRecord) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    Bytes key = SearchRecord(*c, 1);
    Bytes stale(c->RecordSize());
    // Read without a lock, so the record can be changed by others while this buffer keeps the old
    // contents.
    ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, stale.data()));

    // Another session changes the record in between.
    TKXDBCursor* other = OpenLocal("Schueler");
    Bytes r(other->RecordSize());
    ASSERT_TRUE(other->Find(false, key.data(), 1, false, 0, r.data()));
    // Passing true locks the record for the edit, and the first true of ModifyRecord ends that
    // lock again, so no lock stands in the way of the delete below.
    ASSERT_EQ(other->GetCurRecord(r.data(), true), KXDB_READ_OK);
    other->SetFieldData(2, r.data(), "Anders");
    other->ModifyRecord(r.data(), true, true);
    other->Destroy();

    // The buffer still holds the name Albers while the table has Anders. The server notices the
    // difference and refuses, so the other change is not lost.
    EXPECT_EQ(kxtest::CodeOf([&] { c->DeleteRecord(stale.data(), true); }), KXDB_KEYORRECDELETED);
    const std::vector<Bytes> records = TableRecords("Schueler");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(NameOf(*c, records[0]), "Anders");
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Find and Locate
// ---------------------------------------------------------------------------

const Pupils kClass{{10, "Albers"}, {20, "becker"}, {30, "Becker"}, {40, "Cakir"}, {50, "Dietz"}, {60, "Engel"}};

// One search, done on the remote and on a local cursor.
struct SearchStep {
    const char* Name;
    // Returns whether the record was found and writes it to out, so both results can be compared
    // between the two cursors.
    std::function<bool(TKXDBCursor&, std::uint8_t* out)> Run;
};

class RemoteSearchTest : public RemoteWriteTest {};

// Both cursors read the same unchanged table, so each step must end alike. A step starts where the
// one before it ended, so a wrong position would also carry over into later steps.
TEST_F(RemoteSearchTest, FindAndLocateLandWhereALocalCursorLands) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* remote = OpenRemoteCursor("Schueler");
    TKXDBCursor* local = OpenLocal("Schueler");

    auto find = [](std::int32_t nr, bool nearest) {
        return [=](TKXDBCursor& c, std::uint8_t* out) {
            Bytes key = SearchRecord(c, nr);
            return c.Find(false, key.data(), 1, nearest, 0, out);
        };
    };
    // Searches with a finished key instead of a record. The first argument true says so, and the
    // field count is 0 because the key is already built.
    auto findBuiltKey = [](std::int32_t nr) {
        return [=](TKXDBCursor& c, std::uint8_t* out) {
            Bytes record = SearchRecord(c, nr);
            TKXDBKeyBuffer key{};
            c.BuildKey(record.data(), key.data());
            return c.Find(true, key.data(), 0, false, 0, out);
        };
    };
    // Locate gets a list of field numbers, here Name alone. With a partial length of 2, the search
    // for Di can match Dietz by its first two letters.
    auto locate = [](const std::string& name, bool caseInsensitive, std::uint16_t partial) {
        return [=](TKXDBCursor& c, std::uint8_t* out) {
            Bytes search(c.RecordSize());
            c.InitRecord(search.data());
            c.SetFieldData(2, search.data(), name.c_str());
            const std::uint16_t fields[] = {2};
            return c.Locate(1, fields, search.data(), caseInsensitive, partial, out);
        };
    };
    auto locateNr = [](std::int32_t nr) {
        return [=](TKXDBCursor& c, std::uint8_t* out) {
            Bytes search = SearchRecord(c, nr);
            const std::uint16_t fields[] = {1};
            return c.Locate(1, fields, search.data(), false, 0, out);
        };
    };

    // The numbers in the table run from 10 to 60 in tens. So 35 falls between two records, 99 lies
    // above the last one, and 61 just misses it. These are the places where a nearest search and
    // an exact one part ways.
    const std::vector<SearchStep> steps{
        {"FindExisting", find(40, false)},
        {"FindMissing", find(35, false)},
        {"FindMissingNearest", find(35, true)},
        {"FindAboveAll", find(99, true)},
        {"FindBuiltKey", findBuiltKey(20)},
        {"LocateByTheNameIndex", locate("Becker", false, 0)},
        {"LocateCaseInsensitiveByFilter", locate("CAKIR", true, 0)},
        {"LocatePartial", locate("Di", false, 2)},
        {"LocateMissingStaysPut", locate("Zander", false, 0)},
        {"LocateByThePrimaryIndex", locateNr(60)},
        {"LocateMissingNumber", locateNr(61)},
    };
    for (const SearchStep& step : steps) {
        SCOPED_TRACE(step.Name);
        // Both buffers start with the same odd filling, so it shows when one cursor writes to its
        // buffer and the other leaves it alone, also for searches that find nothing.
        Bytes remoteOut(remote->RecordSize(), 0xEE);
        Bytes localOut(local->RecordSize(), 0xEE);
        const bool remoteFound = step.Run(*remote, remoteOut.data());
        const bool localFound = step.Run(*local, localOut.data());
        EXPECT_EQ(remoteFound, localFound);
        EXPECT_EQ(remoteOut, localOut);
        // Besides the output buffer, the cursor's own current record must match, since later edits
        // start from it.
        EXPECT_EQ(Bytes(remote->GetCurrentRecord()->Data(), remote->GetCurrentRecord()->Data() + remote->RecordSize()),
                  Bytes(local->GetCurrentRecord()->Data(), local->GetCurrentRecord()->Data() + local->RecordSize()));
        EXPECT_EQ(remote->Bof(), local->Bof());
        EXPECT_EQ(remote->Eof(), local->Eof());
        // The test server's state names the record only between the ends.
        if (!local->Bof() && !local->Eof()) {
            EXPECT_EQ(remote->RecordNumber(), local->GetCurrentRecordNumber());
        }
        EXPECT_EQ(remote->RemoteRecNo(), local->GetRecNo());
        EXPECT_EQ(remote->RemoteRecordCount(), local->GetRecordCount());
        // A Locate may search through an index other than the active one. Whatever it used, the
        // remote cursor must end with the same active index as the local one.
        EXPECT_EQ(remote->ActiveIndex(), local->ActiveIndex());
    }
    local->Destroy();
    remote->Destroy();
}

TEST_F(RemoteSearchTest, FindAndLocateSendTheirArgumentsInOrder) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    Bytes record = SearchRecord(*c, 30);
    // No output buffer is passed, so the last item of this request must be 0. The second search
    // passes one and must send 1.
    EXPECT_TRUE(c->Find(false, record.data(), 1, true, 0, nullptr));
    TKXDBKeyBuffer key{};
    c->BuildKey(record.data(), key.data());
    Bytes out(c->RecordSize());
    EXPECT_TRUE(c->Find(true, key.data(), 0, false, 3, out.data()));

    const auto finds = RequestsOf(REQUEST_FIND);
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(finds[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle()), ItemU8(0), record, ItemU8(1), ItemU8(1),
                                                  kxtest::ItemU16(0), ItemU8(0)}));
    // The key buffer is larger than the key, and the request carries just the first KeySize bytes.
    EXPECT_EQ(finds[1].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle()), ItemU8(1),
                                                  Bytes(key.begin(), key.begin() + c->KeySize()), ItemU8(0),
                                                  ItemU8(0), kxtest::ItemU16(3), ItemU8(1)}));

    Bytes search(c->RecordSize());
    c->InitRecord(search.data());
    c->SetFieldData(2, search.data(), "Be");
    // The order 2, 1 differs from the order in the table, so the bytes 2, 0, 1, 0 show that the
    // list is sent as given and low byte first.
    const std::uint16_t fields[] = {2, 1};
    // The result is left unchecked because this part is about the request alone.
    c->Locate(2, fields, search.data(), true, 2, nullptr);
    const auto locates = RequestsOf(REQUEST_LOCATE);
    ASSERT_EQ(locates.size(), 1u);
    EXPECT_EQ(locates[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle()), ItemU8(2), Bytes{2, 0, 1, 0}, search,
                                                    ItemU8(1), kxtest::ItemU16(2), ItemU8(0)}));

    // Nothing to search with: no request, no move.
    EXPECT_FALSE(c->Find(false, nullptr, 1, false, 0, nullptr));
    EXPECT_FALSE(c->Locate(1, fields, nullptr, false, 0, nullptr));
    EXPECT_FALSE(c->Locate(0, fields, search.data(), false, 0, nullptr));
    EXPECT_EQ(RequestsOf(REQUEST_FIND).size(), 2u);
    EXPECT_EQ(RequestsOf(REQUEST_LOCATE).size(), 1u);
    c->Destroy();
}

// A search that fails on the server brings no state, so the client must stay on the record it had
// found before.
TEST_F(RemoteSearchTest, AServerErrorDuringASearchLeavesTheCursorWhereItWas) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    Bytes record = SearchRecord(*c, 20);
    ASSERT_TRUE(c->Find(false, record.data(), 1, false, 0, nullptr));
    const std::int32_t recNo = c->RemoteRecNo();

    // Takes the place of the handler set by AddServerHandlers. The return type is written out
    // because the body just raises and has no return statement to deduce it from.
    On(REQUEST_FIND, [](const RemoteTestRequest&) -> RemoteTestReply {
        RaiseError(KXDB_INDEXCORRUPT, {.Table = "Schueler"});
    });
    Bytes other = SearchRecord(*c, 50);
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c->Find(false, other.data(), 1, false, 0, nullptr); }, &raised),
              KXDB_INDEXCORRUPT);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(c->RemoteRecNo(), recNo);
    EXPECT_FALSE(c->Bof());
    c->Destroy();
}

// Replies that do not fit what they describe.
struct BrokenReplyCase {
    const char* Name;
    // Must send a request whose handler answers through Reply. Otherwise damageReply stays set and
    // the test fails on that check.
    std::function<void(TKXDBCursor&)> Action;
    // Gets the complete items of the right reply and changes them in place, just before they are
    // sent.
    std::function<void(std::vector<Bytes>&)> Damage;
};

class RemoteBrokenReplyTest : public RemoteWriteTest, public ::testing::WithParamInterface<BrokenReplyCase> {};

// Puts the cursor on record 30, damages the next reply, and checks that the client raises the
// error and takes no part of that reply. A second search then shows that the link is still in
// step.
TEST_P(RemoteBrokenReplyTest, RaisesMalformedReplyAndKeepsTheCursorUsable) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    Bytes record = SearchRecord(*c, 30);
    Bytes current(c->RecordSize());
    ASSERT_TRUE(c->Find(false, record.data(), 1, false, 0, current.data()));
    const std::int32_t recNo = c->RemoteRecNo();
    const std::int32_t recordNumber = c->RecordNumber();
    // A copy, since the pointer leads into the cursor's own storage, where a wrongly accepted
    // reply would change the bytes to be compared.
    const Bytes key(c->RemoteCurrentKey(), c->RemoteCurrentKey() + c->RemoteCurrentKeyLength());

    // Set after the first search, because the damage is used up by the first reply that passes
    // through Reply.
    damageReply = GetParam().Damage;
    EXPECT_EQ(kxtest::CodeOf([&] { GetParam().Action(*c); }), KXDB_UNCOMPRESS);
    EXPECT_FALSE(damageReply);  // the damaged reply was the one read
    // Nothing of the broken reply was taken.
    EXPECT_EQ(c->RemoteRecNo(), recNo);
    EXPECT_EQ(c->RecordNumber(), recordNumber);
    EXPECT_EQ(Bytes(c->RemoteCurrentKey(), c->RemoteCurrentKey() + c->RemoteCurrentKeyLength()), key);

    // The next request works.
    Bytes out(c->RecordSize());
    Bytes other = SearchRecord(*c, 50);
    EXPECT_TRUE(c->Find(false, other.data(), 1, false, 0, out.data()));
    EXPECT_EQ(NameOf(*c, out), "Dietz");
    c->Destroy();
}

// Asks for the record too, so that the reply has an item 7 for the cases to damage. It looks for
// 40 while the cursor stands on 30, so a wrongly accepted state would show as a changed position.
void FindWithRecord(TKXDBCursor& c) {
    Bytes key(c.RecordSize());
    c.InitRecord(key.data());
    std::int32_t nr = 40;
    c.SetFieldData(1, key.data(), &nr);
    Bytes out(c.RecordSize());
    c.Find(false, key.data(), 1, false, 0, out.data());
}

// Looks for Engel, another record than the one the cursor stands on, and passes an output buffer
// so that the reply carries the record.
void LocateWithRecord(TKXDBCursor& c) {
    Bytes search(c.RecordSize());
    c.InitRecord(search.data());
    c.SetFieldData(2, search.data(), "Engel");
    const std::uint16_t fields[] = {2};
    Bytes out(c.RecordSize());
    c.Locate(1, fields, search.data(), false, 0, out.data());
}

// Writes of the record the cursor stands on (its current record buffer).
void ModifyCurrent(TKXDBCursor& c) {
    // Works on a copy, so that setting the new name does not touch the cursor's own current
    // record.
    Bytes r(c.GetCurrentRecord()->Data(), c.GetCurrentRecord()->Data() + c.RecordSize());
    c.SetFieldData(2, r.data(), "Neu");
    c.ModifyRecord(r.data(), true, true);
}

// The copy holds the record as the last search read it, so the server accepts the delete and the
// damaged reply is what fails.
void DeleteCurrent(TKXDBCursor& c) {
    Bytes r(c.GetCurrentRecord()->Data(), c.GetCurrentRecord()->Data() + c.RecordSize());
    c.DeleteRecord(r.data(), true);
}

// The numbers 70 to 72 are not in the table, so the append itself succeeds on the server. Just its
// reply is broken, and the client must raise although the record is stored.
std::function<void(TKXDBCursor&)> AppendNr(std::int32_t nr) {
    return [nr](TKXDBCursor& c) {
        Bytes r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.AppendRecord(r.data(), true, true);
    };
}

// Search replies: 0 result, 1..6 cursor state (key at 4), 7 record.
// Append replies: 0 record number, then the cursor state; modify and
// delete replies: the cursor state alone (key at 3).
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteBrokenReplyTest,
    ::testing::Values(
        BrokenReplyCase{"FindRecordTooShort", FindWithRecord, [](std::vector<Bytes>& items) { items[7].pop_back(); }},
        BrokenReplyCase{"FindRecordTooLong", FindWithRecord, [](std::vector<Bytes>& items) { items[7].push_back(0); }},
        BrokenReplyCase{"FindRecordMissing", FindWithRecord, [](std::vector<Bytes>& items) { items.pop_back(); }},
        BrokenReplyCase{"FindResultTwoBytes", FindWithRecord, [](std::vector<Bytes>& items) { items[0] = {1, 0}; }},
        BrokenReplyCase{"FindResultEmpty", FindWithRecord, [](std::vector<Bytes>& items) { items[0].clear(); }},
        BrokenReplyCase{"FindKeyTooLong", FindWithRecord,
                        [](std::vector<Bytes>& items) { items[4] = Bytes(RemoteMaxKeyLength() + 1, 1); }},
        BrokenReplyCase{"LocateRecordTooShort", LocateWithRecord,
                        [](std::vector<Bytes>& items) { items[7].resize(3); }},
        BrokenReplyCase{"LocateNegativeCount", LocateWithRecord,
                        [](std::vector<Bytes>& items) { items[3] = ItemU32(0x80000000u); }},
        BrokenReplyCase{"AppendRecordNumberZero",
                        AppendNr(70),
                        [](std::vector<Bytes>& items) { items[0] = ItemU32(0); }},
        BrokenReplyCase{"AppendRecordNumberBeyondTheRecords",
                        AppendNr(72),
                        [](std::vector<Bytes>& items) { items[0] = ItemU32(0x7FFFFFFFu); }},
        BrokenReplyCase{"AppendRecordNumberShort",
                        AppendNr(71),
                        [](std::vector<Bytes>& items) { items[0] = kxtest::ItemU16(3); }},
        BrokenReplyCase{"ModifyStateNegativeCount", ModifyCurrent,
                        [](std::vector<Bytes>& items) { items[2] = ItemU32(0xFFFFFFF0u); }},
        BrokenReplyCase{"DeleteStateKeyTooLong", DeleteCurrent,
                        [](std::vector<Bytes>& items) { items[3] = Bytes(RemoteMaxKeyLength() + 1, 1); }},
        BrokenReplyCase{"TableSizeNegative", [](TKXDBCursor& c) { c.TableSize(); },
                        [](std::vector<Bytes>& items) { items[0] = kxtest::ItemU64(~0ull); }},
        BrokenReplyCase{"TableSizeFourBytes", [](TKXDBCursor& c) { c.TableSize(); },
                        [](std::vector<Bytes>& items) { items[0] = ItemU32(4096); }},
        BrokenReplyCase{"SemaphoreAnswerMissing", [](TKXDBCursor& c) { c.LockSemaphore(3); },
                        [](std::vector<Bytes>& items) { items.clear(); }}),
    [](const ::testing::TestParamInfo<BrokenReplyCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Record-lock notes, cancel
// ---------------------------------------------------------------------------

class RemoteLockTest : public RemoteWriteTest {
protected:
    // Refused locks give up at once (the server's session and others).
    static void QuickLocks(TKXDBSessionManager& s) {
        s.SetLockRetryCount(1);
        s.SetLockWaitTime(1);
    }
    // A session beside the server's own, whose locks can stand against those of the remote cursor.
    // Tests that expect the server's session to be refused a lock set that one to quick locks
    // themselves.
    TKXDBDatabaseManager* QuickSecondSession() {
        TKXDBDatabaseManager* second = OpenSecondSession();
        QuickLocks(second->SessionManager());
        return second;
    }
};

// The server holds the real lock and the client keeps a note of it. The test goes through the life
// of such a note: made without a request, dropped after the server unlocks, kept when it refuses,
// and dropped alone with remoteOnly.
TEST_F(RemoteLockTest, RecordLocksAreNotedLocallyAndTheirEndsDropTheNote) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBCursor& onServer = ServerSide(*c);
    // A reference into the client's table manager, so later checks see each change. The server's
    // locks are kept apart and are checked through onServer.
    const TKXDBTableLocks& notes = c->TableManager()->Locks();
    Bytes key = SearchRecord(*c, 20);
    Bytes r(c->RecordSize());
    ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, r.data()));
    const std::int32_t n = c->RecordNumber();
    // The number must be above 0, because LockRecord takes 0 to mean the current record.
    ASSERT_GT(n, 0);

    // The lock the server took when the edit read the record (done here on
    // the server cursor directly) is noted; noting sends nothing.
    const std::size_t before = server->Requests().size();
    onServer.LockRecord(n);
    // With 0, the note is made for the record the cursor stands on, which is n here.
    c->LockRecord(0);
    EXPECT_TRUE(notes.RecordLocked(n));
    c->LockRecord(n);  // noted again for the same server lock: no error
    EXPECT_EQ(server->Requests().size(), before);

    // An unlock asks the server and drops the note.
    c->UnlockRecord(n);
    const auto unlocks = RequestsOf(REQUEST_UNLOCKRECORD);
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_EQ(unlocks[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle()), ItemU32(static_cast<std::uint32_t>(n))}));
    EXPECT_FALSE(notes.RecordLocked(n));
    // Both sides are checked, since a note dropped without the server's unlock would leave the
    // record locked for others.
    EXPECT_FALSE(onServer.TableManager()->Locks().RecordLocked(n));

    // An unlock the server refuses keeps the note and reports its code.
    c->LockRecord(n);
    // This note was made without a lock on the server, so the unlock there fails. The client drops
    // a note after the server has agreed, and so it is still there.
    EXPECT_EQ(kxtest::CodeOf([&] { c->UnlockRecord(n); }), KXDB_UNLOCKFAILED);
    EXPECT_TRUE(notes.RecordLocked(n));
    // remoteOnly: the server released it already; only the note goes.
    c->UnlockRecord(n, true);
    EXPECT_FALSE(notes.RecordLocked(n));
    // One successful and one refused unlock. The call with remoteOnly sent nothing.
    EXPECT_EQ(RequestsOf(REQUEST_UNLOCKRECORD).size(), 2u);
    c->Destroy();
}

TEST_F(RemoteLockTest, CancelPostAndDeleteEndTheEditsLockNote) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    // The checks below rest on a lock being taken when the edit begins, so the test stops if the
    // session uses another protocol.
    ASSERT_EQ(client->LockProtocol(), lpPessimistic);
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBCursor& onServer = ServerSide(*c);
    const TKXDBTableLocks& notes = c->TableManager()->Locks();
    const TKXDBTableLocks& serverLocks = onServer.TableManager()->Locks();

    // Starts an edit in three steps: the client finds the record, the server's cursor locks and
    // keeps it, and the client notes the lock. The find comes first because it puts both cursors
    // on the same record.
    auto beginEdit = [&](std::int32_t nr, Bytes& r) {
        Bytes key = SearchRecord(*c, nr);
        ASSERT_TRUE(c->Find(false, key.data(), 1, false, 0, r.data()));
        // What the server does for an edit's read: lock and keep the record.
        ASSERT_EQ(onServer.GetCurRecord(r.data(), true), KXDB_READ_OK);
        c->LockRecord(0);
        ASSERT_TRUE(notes.RecordLocked(c->RecordNumber()));
    };

    Bytes r(c->RecordSize());
    beginEdit(20, r);
    std::int32_t n = c->RecordNumber();
    // The cancel request names no record. The server's cursor releases the lock of its running
    // edit, and the client drops the note for its current record.
    c->CancelRecord();
    EXPECT_EQ(RequestsOf(REQUEST_CANCELRECORD).size(), 1u);
    EXPECT_EQ(RequestsOf(REQUEST_CANCELRECORD)[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle())}));
    EXPECT_FALSE(notes.RecordLocked(n));
    EXPECT_FALSE(serverLocks.RecordLocked(n));

    // A post with unlock-after: the server ends the lock, the note goes; the
    // same record can be edited again.
    beginEdit(30, r);
    n = c->RecordNumber();
    c->SetFieldData(2, r.data(), "Berger");
    // The first argument asks for the unlock after the post, so the lock and the note must both be
    // gone.
    c->ModifyRecord(r.data(), true, true);
    EXPECT_FALSE(notes.RecordLocked(n));
    EXPECT_FALSE(serverLocks.RecordLocked(n));
    beginEdit(30, r);
    // A post without unlock-after keeps both.
    c->SetFieldData(2, r.data(), "Bergmann");
    // With false as the first argument the record stays locked, and the client must keep its note
    // in step with that.
    c->ModifyRecord(r.data(), false, true);
    EXPECT_TRUE(notes.RecordLocked(n));
    EXPECT_TRUE(serverLocks.RecordLocked(n));
    // Ends the lock that the post kept, so that the next edit starts without one.
    c->CancelRecord();
    EXPECT_FALSE(notes.RecordLocked(n));

    // A delete ends the lock the edit held.
    beginEdit(40, r);
    n = c->RecordNumber();
    c->DeleteRecord(r.data(), true);
    EXPECT_FALSE(notes.RecordLocked(n));
    EXPECT_FALSE(serverLocks.RecordLocked(n));
    // One of the six records was deleted, so five remain.
    EXPECT_EQ(TableRecords("Schueler").size(), kClass.size() - 1);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Table lock, semaphores, flushing, size
// ---------------------------------------------------------------------------

TEST_F(RemoteLockTest, TheTableLockIsTheServersAndItsRefusalReachesTheCaller) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    // The server's session will be refused a table lock further down, and without this it would go
    // on trying at its usual pace.
    QuickLocks(*session);
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBCursor& onServer = ServerSide(*c);

    c->LockTable();
    EXPECT_TRUE(onServer.TableManager()->Locks().TableLocked());
    // A second session of the server cannot lock a record meanwhile.
    TKXDBDatabaseManager* second = QuickSecondSession();
    TKXDBCursor* other = TKXDBCursor::Create(*second);
    other->SetTableName("Schueler");
    other->OpenCursor();
    // The table lock taken through the remote cursor is a real lock in the engine, so another
    // session cannot lock even a single record.
    EXPECT_EQ(kxtest::CodeOf([&] { other->LockRecord(1); }), KXDB_RECLOCKFAILED);
    c->UnlockTable();
    EXPECT_FALSE(onServer.TableManager()->Locks().TableLocked());
    // Succeeds now that the table is free, and this record lock is what makes the next table lock
    // fail.
    other->LockRecord(1);

    // Now the server refuses the table lock: the other session holds a record.
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c->LockTable(); }, &raised), KXDB_LOCKED);
    EXPECT_EQ(raised.Table, "Schueler");
    // Must come before the next LockTable, which can succeed once no other session holds a record.
    other->UnlockRecord(1);
    other->Destroy();
    c->LockTable();
    EXPECT_TRUE(onServer.TableManager()->Locks().TableLocked());
    c->UnlockTable();
    // Unlocking what is not locked is the server's error.
    EXPECT_EQ(kxtest::CodeOf([&] { c->UnlockTable(); }), KXDB_UNLOCKFAILED);

    const auto locks = RequestsOf(REQUEST_LOCKTABLE);
    // Two granted locks and one refused one make three requests. The unlocks are also three: two
    // that worked and one for a table that was not locked. A refused call therefore still asked
    // the server.
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle())}));
    EXPECT_EQ(RequestsOf(REQUEST_UNLOCKTABLE).size(), 3u);
    c->Destroy();
}

// A semaphore call returns the server's yes or no. The test mixes two remote cursors of one server
// session with a local cursor of a second session, to show who can hold a number against whom.
TEST_F(RemoteLockTest, SemaphoresAnswerWithTheServersResult) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* first = OpenRemoteCursor("Schueler");
    TKXDBCursor* second = OpenRemoteCursor("Schueler");
    // Two sessions' cursors on the server: a second session holds the
    // table's semaphores apart from the first.
    QuickLocks(*session);
    // This cursor works on the engine directly, so its calls do not appear among the requests
    // counted at the end.
    TKXDBDatabaseManager* otherDb = QuickSecondSession();
    TKXDBCursor* other = TKXDBCursor::Create(*otherDb);
    other->SetTableName("Schueler");
    other->OpenCursor();

    // The steps depend on each other and have to run in the order of the list, since each one
    // finds the semaphores as the steps before it left them.
    struct Step {
        const char* Name;
        std::function<bool()> Run;
        bool Expected;
    };
    // The first cursor takes 7, so the second cursor and the other session are both refused, while
    // 8 is still free. Once 7 is released, a second release answers false and the other session
    // gets it. The last two numbers lie just outside the valid range, 0 below it and
    // SemaphoreCount + 1 above.
    const std::vector<Step> steps{
        {"LockFree", [&] { return first->LockSemaphore(7); }, true},
        {"LockHeldByThisTable", [&] { return second->LockSemaphore(7); }, false},
        {"LockHeldByAnotherSession", [&] { return other->LockSemaphore(7); }, false},
        {"LockAnother", [&] { return second->LockSemaphore(8); }, true},
        {"Unlock", [&] { return first->UnlockSemaphore(7); }, true},
        {"UnlockAgain", [&] { return first->UnlockSemaphore(7); }, false},
        {"OtherSessionNow", [&] { return other->LockSemaphore(7); }, true},
        {"NumberZero", [&] { return first->LockSemaphore(0); }, false},
        {"NumberTooLarge", [&] { return first->UnlockSemaphore(TKXDBEngineManager::SemaphoreCount + 1); }, false},
    };
    for (const Step& step : steps) EXPECT_EQ(step.Run(), step.Expected) << step.Name;

    // Out-of-range numbers never reach the server.
    const auto locks = RequestsOf(REQUEST_LOCKSEMAPHORE);
    // The three requests are 7 from the first cursor, then 7 and 8 from the second. The call with
    // 0 is missing, and so are the other session's calls. Of the unlocks, the two for 7 were sent
    // and the one above the range was not.
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[0].Items, (std::vector<Bytes>{ItemU32(first->RemoteHandle()), ItemU32(7)}));
    EXPECT_EQ(RequestsOf(REQUEST_UNLOCKSEMAPHORE).size(), 2u);
    // Released by the session that holds it, before its cursor goes away.
    other->UnlockSemaphore(7);
    other->Destroy();
    first->Destroy();
    second->Destroy();
}

TEST_F(RemoteLockTest, FlushingAndTheTableSizeGoToTheServer) {
    CreatePupils(kClass);
    AddServerHandlers();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    // The flags alternate, so two neighbours that changed places would show in the items.
    c->FlushBuffers(true, false, true, false, true);
    c->FlushOSBuffers();
    const auto flushes = RequestsOf(REQUEST_FLUSHBUFFERS);
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle()), ItemU8(1), ItemU8(0), ItemU8(1),
                                                    ItemU8(0), ItemU8(1)}));
    const auto os = RequestsOf(REQUEST_FLUSHOSBUFFERS);
    ASSERT_EQ(os.size(), 1u);
    EXPECT_EQ(os[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle())}));

    TKXDBCursor* local = OpenLocal("Schueler");
    // The local cursor reads the size of the same table, which gives the expected value. The check
    // for more than 0 rules out that both sides merely answered nothing.
    const std::int64_t size = c->TableSize();
    EXPECT_GT(size, 0);
    EXPECT_EQ(size, local->TableSize());
    local->Destroy();

    // A closed cursor has no size and asks nothing.
    c->CloseCursor();
    EXPECT_EQ(c->TableSize(), 0);
    // The one request dates from the time when the cursor was open, so the call after the close
    // was answered locally.
    EXPECT_EQ(RequestsOf(REQUEST_TABLESIZE).size(), 1u);
    c->Destroy();
}

}  // namespace remote_cursor_write_test
}  // namespace
