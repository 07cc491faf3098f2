// Remote cursors: creating, opening, closing and freeing a cursor held by a
// server, the table description and cursor state of the open reply, and
// replies that do not fit what they describe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;

namespace {
namespace remote_cursor_test {

// The tests run a client cursor against a test server whose own engine cursors sit in
// serverCursors, keyed by the handle the client received. Each test fills the table first, starts
// the link, then opens the cursor. RequestsOf shows what went over the link, and the cursor's
// getters show what was taken from the replies.
class RemoteCursorTest : public kxtest::RemoteCursorFixture {};

// Follows one cursor from creation to freeing and checks both sides of each step: the items of the
// request that was sent, and the state the client cursor shows afterwards.
TEST_F(RemoteCursorTest, OpenTakesTheServersDescriptionStateAndIndex) {
    CreatePupils({{3, "Weber"}, {1, "Albers"}, {2, "Becker"}});
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    const auto created = RequestsOf(REQUEST_CREATECURSOR);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Items, (std::vector<Bytes>{kxtest::ItemU32(1)}));  // the database handle
    // 100 is the first handle this server gives out, and serverCursors is looked up by the same
    // number below.
    EXPECT_EQ(c->RemoteHandle(), 100u);
    const auto opened = RequestsOf(REQUEST_OPENCURSOR);
    ASSERT_EQ(opened.size(), 1u);
    // After the handle and the table name come two flag items, both 0 because neither read-only
    // nor exclusive was set on this cursor.
    EXPECT_EQ(opened[0].Items, (std::vector<Bytes>{kxtest::ItemU32(100), kxtest::ItemText("Schueler"),
                                                   kxtest::ItemU8(0), kxtest::ItemU8(0)}));

    EXPECT_TRUE(c->Active());
    EXPECT_EQ(c->CursorFieldCount(), 2);
    // Asserted, because the next lines dereference the pointer. Field numbers start at 1, so 2 is
    // Name.
    ASSERT_NE(c->CursorFieldDesc(2), nullptr);
    EXPECT_EQ(c->CursorFieldDesc(2)->Name, "Name");
    EXPECT_EQ(c->CursorFieldDesc(2)->OriginText, "Schueler.Name");
    // The size is compared with the server cursor's own, since whole record buffers travel between
    // the two sides and must have the same length.
    EXPECT_EQ(c->RecordSize(), serverCursors.at(100)->RecordSize());
    // Slot 0 is the primary index with its single key field Nr, so NameIdx is found in slot 1.
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(c->KeyFieldCount(), 1);
    EXPECT_EQ(c->GetIndexDesc(1).Name, "NameIdx");
    // A fresh open stands before the first record, so Bof is true although the count of 3 records
    // has already arrived.
    EXPECT_TRUE(c->Bof());
    EXPECT_FALSE(c->Eof());
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    EXPECT_FALSE(c->ReadOnly());

    // Closing and freeing are separate requests. CloseCursor ends the open table, and Destroy then
    // gives handle 100 back, after which the server holds no cursor.
    c->CloseCursor();
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(RequestsOf(REQUEST_CLOSECURSOR).size(), 1u);
    c->Destroy();
    const auto freed = RequestsOf(REQUEST_FREECURSOR);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].Items, (std::vector<Bytes>{kxtest::ItemU32(100)}));
    EXPECT_TRUE(serverCursors.empty());
}

// A code the dataset reports through the cursor names the table, the
// database and the server it came from.
TEST_F(RemoteCursorTest, RaisedErrorCarriesTheServersAddress) {
    CreatePupils({{1, "Albers"}});
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBErrorContext raised;
    // CodeOf returns the code of the error raised inside the lambda and fills the context, so the
    // code and its details can be checked apart.
    EXPECT_EQ(kxtest::CodeOf([&] { c->RaiseError(KXDB_NOCURRREC, "gelesen"); }, &raised), KXDB_NOCURRREC);
    EXPECT_EQ(raised.RemoteAddress, "127.0.0.1");
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(raised.Message, "gelesen");
    EXPECT_FALSE(raised.Database.empty());
    c->Destroy();
}

// The cursor is created by hand here because both flags must be set before OpenCursor, which sends
// them as items 2 and 3 of its request.
TEST_F(RemoteCursorTest, TheServersOpenFlagsReachTheCursor) {
    CreatePupils({{1, "Albers"}});
    StartRemote();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Schueler");
    c->SetReadOnly(true);
    c->SetExclusive(true);
    c->OpenCursor();
    const auto opened = RequestsOf(REQUEST_OPENCURSOR);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Items[2], kxtest::ItemU8(1));
    EXPECT_EQ(opened[0].Items[3], kxtest::ItemU8(1));
    // Read-only is checked on the client and exclusive on the server's cursor, so the flags are
    // seen to take effect at both ends.
    EXPECT_TRUE(c->ReadOnly());
    EXPECT_TRUE(serverCursors.at(100)->Exclusive());
    c->Destroy();
}

// The server's own code for a missing table must come through unchanged, and the failed open may
// leave no table manager behind, since the same cursor object is opened again.
TEST_F(RemoteCursorTest, ServerErrorOnOpenLeavesTheCursorClosedAndReusable) {
    CreatePupils({{1, "Albers"}});
    StartRemote();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Fehlt");
    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenCursor(); }), KXDB_OSENOENT);
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->TableManager(), nullptr);
    // Nothing is left registered locally: the right table opens afterwards.
    c->SetTableName("Schueler");
    c->OpenCursor();
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(c->RemoteRecordCount(), 1);
    c->Destroy();
}

TEST_F(RemoteCursorTest, CloseAndFreeFinishLocallyWhenTheLinkIsGone) {
    CreatePupils({{1, "Albers"}});
    On(REQUEST_CLOSECURSOR, [](const RemoteTestRequest&) { return RemoteTestReply::With(RemoteTestReply::Drop); });
    On(REQUEST_RECONNECT, [](const RemoteTestRequest&) { return RemoteTestReply::With(RemoteTestReply::Drop); });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // The callback refuses to reconnect and ends further asking, so CloseCursor has to finish
    // without an answer from the server.
    client->RemoteClient().OnRemoteReconnect = [](bool& go, bool& stopAsking) {
        go = false;
        stopAsking = true;
    };
    c->CloseCursor();
    EXPECT_FALSE(c->Active());
    // A null table manager shows that the local side let go of the table even though the server
    // did not confirm the close.
    EXPECT_EQ(c->TableManager(), nullptr);
    c->Destroy();  // no exception although the server cannot be asked
}

// Open replies that break their own description.
struct BrokenRemoteOpenCase {
    // Becomes the last part of the test's name, so GoogleTest accepts just letters, digits and
    // underscores here.
    const char* Name;
    // Changes the finished item list of a good open reply in place, so a case may shorten, replace
    // or drop items.
    std::function<void(std::vector<Bytes>&)> Damage;
};

class RemoteCursorBrokenOpenTest : public kxtest::RemoteCursorFixture,
                                   public ::testing::WithParamInterface<BrokenRemoteOpenCase> {};

// Builds a correct open reply from a real server cursor and lets the case damage it. Whatever item
// is broken, the client must raise the same code and end as closed as after a server error.
TEST_P(RemoteCursorBrokenOpenTest, RaisesMalformedReplyAndLeavesTheCursorClosed) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    On(REQUEST_OPENCURSOR, [this](const RemoteTestRequest& r) {
        TKXDBCursor& cursor = ServerCursor(r);
        cursor.SetTableName("Schueler");
        cursor.OpenCursor();
        TKXDBRemoteTableDescription d;
        cursor.TableManager()->GetDataHeader(d.DataHeader.data());
        // Fields are numbered from 1, so the two fields become items 1 and 2, right after the
        // header.
        for (std::int32_t n = 1; n <= cursor.CursorFieldCount(); ++n)
            d.Fields.push_back(*cursor.TableManager()->GetFieldDesc(n));
        // One secondary index means two descriptors, slot 0 for the primary and slot 1 for
        // NameIdx. The count and the list have to agree, or the reply would be broken before the
        // case damages it.
        d.SecondaryIndexCount = 1;
        d.Indexes = {cursor.GetIndexDesc(0), cursor.GetIndexDesc(1)};
        // The text index has a slot and an item of its own and is not part of the secondary count.
        d.TextIndex = cursor.GetIndexDesc(kTextIndexSlot);
        std::vector<Bytes> items;
        AppendRemoteTableDescription(d, items);
        AppendState(cursor, items);
        items.push_back(kxtest::ItemU8(0));
        items.push_back(kxtest::ItemText(""));
        // Damage comes last, when every item is in place, so the item numbers listed below the
        // test hold.
        GetParam().Damage(items);
        return RemoteTestReply::Ok(items);
    });
    StartRemote();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Schueler");
    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenCursor(); }), KXDB_UNCOMPRESS);
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->TableManager(), nullptr);
    c->Destroy();
}

// Items of the open reply: 0 data header, 1..2 fields, 3 secondary count,
// 4..5 indexes, 6 text index, 7..8 flags, 9..14 cursor state, 15 index slot,
// 16 index name.
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteCursorBrokenOpenTest,
    ::testing::Values(
        BrokenRemoteOpenCase{"ShortHeader", [](std::vector<Bytes>& items) { items[0].resize(100); }},
        BrokenRemoteOpenCase{"HugeFieldCount",
                       [](std::vector<Bytes>& items) {
                           // The header announces 5000 fields: refused before reading on.
                           TKXDBDataHeader h;
                           // Just the count in the header changes. The reply still holds two field
                           // items, so header and items no longer agree.
                           ReadDataHeader(items[0].data(), h);
                           h.FieldCount = 5000;
                           WriteDataHeader(h, items[0].data());
                       }},
        BrokenRemoteOpenCase{"RecordSizeDisagrees",
                       [](std::vector<Bytes>& items) {
                           // The field items stay as they were, so the header now claims 8 bytes
                           // more than the record they describe.
                           TKXDBDataHeader h;
                           ReadDataHeader(items[0].data(), h);
                           h.RecordSize = static_cast<std::uint16_t>(h.RecordSize + 8);
                           WriteDataHeader(h, items[0].data());
                       }},
        BrokenRemoteOpenCase{"TooManySecondaryIndexes", [](std::vector<Bytes>& items) { items[3] = {31}; }},
        BrokenRemoteOpenCase{"ShortIndexDescriptor", [](std::vector<Bytes>& items) { items[5].resize(700); }},
        BrokenRemoteOpenCase{"KeyTooLong",
                       [](std::vector<Bytes>& items) { items[12] = Bytes(RemoteMaxKeyLength() + 1, 1); }},
        BrokenRemoteOpenCase{"NegativeCount", [](std::vector<Bytes>& items) { items[11] = kxtest::ItemU32(0xFFFFFFFFu); }},
        BrokenRemoteOpenCase{"ActiveIndexBeyondTheIndexes", [](std::vector<Bytes>& items) { items[15] = {7}; }},
        BrokenRemoteOpenCase{"MissingIndexName", [](std::vector<Bytes>& items) { items.pop_back(); }}),
    [](const ::testing::TestParamInfo<BrokenRemoteOpenCase>& info) { return std::string(info.param.Name); });

}  // namespace remote_cursor_test
}  // namespace

namespace {
namespace remote_cursor_test {

TEST_F(RemoteCursorTest, TheDatabaseFindsItsCursorsByTheirServerHandles) {
    CreatePupils({{1, "Albers"}});
    StartRemote();
    TKXDBCursor* first = OpenRemoteCursor("Schueler");
    TKXDBCursor* second = OpenRemoteCursor("Schueler");
    ASSERT_NE(first->RemoteHandle(), second->RemoteHandle());
    EXPECT_EQ(remoteDb->FindCursor(first->RemoteHandle()), first);
    EXPECT_EQ(remoteDb->FindCursor(second->RemoteHandle()), second);
    // The server gave out neither 0 nor 999, so the lookup must answer null instead of some other
    // cursor.
    EXPECT_EQ(remoteDb->FindCursor(0), nullptr);
    EXPECT_EQ(remoteDb->FindCursor(999), nullptr);
    second->Destroy();
    // The second open received handle 101. Destroy must take it out of the lookup, or the database
    // would hand out a pointer to a destroyed cursor.
    EXPECT_EQ(remoteDb->FindCursor(100 + 1), nullptr);
    // Two cursors on one table share the description of the first open.
    EXPECT_EQ(first->TableManager()->GetFieldCount(), 2);
    first->Destroy();
    // A local database has no server handles.
    EXPECT_EQ(db->FindCursor(100), nullptr);
}

}  // namespace remote_cursor_test
}  // namespace
