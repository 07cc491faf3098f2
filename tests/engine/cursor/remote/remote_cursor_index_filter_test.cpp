// Remote cursors: choosing the active index, adding and deleting indexes,
// ranges, filters and the text-index parameters through a server. The
// loopback server carries each request out on its own cursor of the
// fixture's database, so the remote cursor is compared with that cursor and
// with a local cursor given the same settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_tree.h"
#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::ItemText;
using kxtest::ItemU32;
using kxtest::ItemU64;
using kxtest::ItemU8;
using kxtest::ItemValue;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;

namespace {
namespace remote_cursor_index_filter_test {

// Server filter handles differ from the client's own numbers, so that a
// request that carried the wrong one would be noticed.
constexpr std::uint32_t kServerFilterOffset = 1000;

// The names are out of step with the numbers so that the two orders differ. By Nr the list starts
// with Weber, by Name it runs Albers (2), Becker (4), Berger (6), Braun (3), Weber (1), Zander
// (5). The expected record numbers and counts below rest on these six rows, so a changed row
// changes them too.
const std::vector<std::pair<std::int32_t, std::string>> kPupils = {
    {1, "Weber"}, {2, "Albers"}, {3, "Braun"}, {4, "Becker"}, {5, "Zander"}, {6, "Berger"}};

// Flags travel as one-byte items. Requests are compared item by item as bytes, so the width
// matters as much as the value.
Bytes BoolItem(bool b) { return ItemU8(b ? 1 : 0); }

// The key bytes the client holds as its position. With a key length of 0 this is an empty item,
// which matches the empty key of a server state before the first or behind the last record.
Bytes KeyItem(const TKXDBCursor& c) {
    return Bytes(c.RemoteCurrentKey(), c.RemoteCurrentKey() + c.RemoteCurrentKeyLength());
}

// The position a request carries after the cursor handle.
std::vector<Bytes> PositionItems(const TKXDBCursor& c) {
    // These are items 0 to 3 of a positioned request, which is why the handlers below find their
    // own arguments from item 4 on. A test has to take them before the operation it checks,
    // because the reply gives the client a new position.
    return {ItemU32(c.RemoteHandle()), KeyItem(c), BoolItem(c.Bof()), BoolItem(c.Eof())};
}

Bytes BookmarkOf(const TKXDBCursor& c) {
    Bytes b(c.GetBookmarkSize());
    // An empty vector may have a null data pointer, so a bookmark of size 0 is returned without
    // asking the cursor to write one.
    if (!b.empty()) c.GetBookmark(b.data());
    return b;
}

// The state a server-side cursor would reply with.
TKXDBRemoteCursorState StateOf(TKXDBCursor& c) {
    // Built with the same steps as the fixture's AppendState, but kept as a struct, so that a test
    // can apply it to a client cursor directly, compare its key or damage its items before they
    // are sent.
    TKXDBRemoteCursorState s;
    s.Bof = c.Bof();
    s.Eof = c.Eof();
    s.RecordCount = c.GetRecordCount();
    // Only a cursor standing on a record has a bookmark and a record number. At either end both
    // stay at their defaults, so the key is empty there.
    if (!c.Bof() && !c.Eof()) {
        s.Key = BookmarkOf(c);
        s.RecordNumber = c.GetCurrentRecordNumber();
    }
    s.LogicalRecNo = c.GetRecNo();
    return s;
}

// An error reply as a server of this engine version sends it: the context
// texts, then the column and the line of a filter or SQL error.
RemoteTestReply ErrorReply(const EKXDBEngineError& e) {
    // The fixture's own error replies carry two zeros at the end. Here the last two items hold
    // real values, the column first and then the line, the reverse of the order in which the tests
    // usually name them.
    return RemoteTestReply::Error(
        e.ErrorCode(), {ItemText(e.User()), ItemText(e.Database()), ItemText(e.Table()), ItemText(e.Field()),
                        ItemText(e.Index()), ItemText(e.Message()), ItemText(e.Procedure()), ItemText(e.Event()),
                        ItemU32(static_cast<std::uint32_t>(e.Column())), ItemU32(static_cast<std::uint32_t>(e.Line()))});
}

std::uint32_t ServerFilterHandle(const Bytes& item) {
    // Undoes the offset that the add-filter handler puts on its handles: 1001 becomes 1. Zero has
    // to pass unchanged, since it stands for the whole filter list; subtracting from it would wrap
    // around to 4294966296, a handle no filter has.
    const auto remote = static_cast<std::uint32_t>(ItemValue(item));
    return remote == 0 ? 0 : remote - kServerFilterOffset;
}

// Base of the test classes here. Handlers run on the fixture's server-side cursors, so a test can
// look at both ends of one operation: the client cursor it holds and the partner that Server finds
// for it.
class RemoteIndexFilterTest : public kxtest::RemoteCursorFixture {
protected:
    // The server's handling of every request of this file.
    void ServeIndexesRangesFilters() {
        // The handlers look up the cursor by item 0 and leave the position in items 1 to 3 unused,
        // so the server cursor works from where it stands itself. They answer with the state after
        // the operation, from which the client takes its new position and count. On replaces an
        // earlier entry, so a test can put its own handler over one of these afterwards.
        On(REQUEST_SETINDEXNAME, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.SetIndexName(std::string(r.Items.at(4).begin(), r.Items.at(4).end()));
            return RemoteTestReply::Ok(StateItems(c));
        });
        // Items 4 and 6 are the bound keys, 5 and 7 the numbers that belong to them. The leading
        // true says that the bounds are finished keys and not records; the client has to have
        // built them before sending.
        On(REQUEST_SETRANGE, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            const Bytes& start = r.Items.at(4);
            const Bytes& end = r.Items.at(6);
            // An empty key item means that side is open and has to reach the cursor as a null
            // pointer. A pointer to zero bytes would be taken for a bound.
            c.SetRange(true, start.empty() ? nullptr : start.data(),
                       static_cast<std::uint8_t>(ItemValue(r.Items.at(5))), end.empty() ? nullptr : end.data(),
                       static_cast<std::uint8_t>(ItemValue(r.Items.at(7))));
            return RemoteTestReply::Ok(StateItems(c));
        });
        On(REQUEST_RESETRANGE, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.ResetRange();
            return RemoteTestReply::Ok(StateItems(c));
        });
        // One handler serves both kinds of index; the request code decides which call is made.
        // Both requests have the same layout, so only that branch differs.
        const auto addIndex = [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            TKXDBIndexDescriptor desc;
            // ReadIndexDescriptor gets a bare pointer and no length, so the item must have exactly
            // the descriptor's size before it is read. Another size is answered with an error
            // reply and the cursor is not touched.
            if (r.Items.at(4).size() != kIndexDescriptorSize) return RemoteTestReply::Error(KXDB_REMOTEINVREQUEST);
            ReadIndexDescriptor(r.Items.at(4).data(), desc);
            const bool progress = ItemValue(r.Items.at(5)) != 0;
            // The flag is the seventh item and is not sent to servers of older versions. A request
            // of six items therefore counts as false, and the size is tested first because at(6)
            // would throw.
            const bool dataLost = r.Items.size() > 6 && ItemValue(r.Items.at(6)) != 0;
            if (r.Code == REQUEST_ADDPRIMARYINDEX)
                c.AddPrimaryIndex(desc, false, progress, dataLost);
            else
                c.AddSecondaryIndex(desc, false, progress, dataLost);
            return RemoteTestReply::Ok(StateItems(c));
        };
        On(REQUEST_ADDPRIMARYINDEX, addIndex);
        On(REQUEST_ADDSECONDARYINDEX, addIndex);
        On(REQUEST_DELETEINDEX, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.DeleteIndex(std::string(r.Items.at(4).begin(), r.Items.at(4).end()));
            return RemoteTestReply::Ok(StateItems(c));
        });
        On(REQUEST_DELETEALLINDEXES, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.DeleteAllIndexes();
            return RemoteTestReply::Ok(StateItems(c));
        });
        On(REQUEST_ADDEXPRFILTER, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            TKXDBExprTreePtr tree;
            // This request has no position: item 1 is the saved tree, item 2 the late flag and
            // item 3 the flag for estimating costs. The filter text is not sent, so the server
            // works from the tree alone.
            ExprLoadFromBuffer(r.Items.at(1), tree);
            // A client that talks to a server of version 40500 or older saves the tree with the
            // old kind codes. They have to be turned back here, because the cursor behind this
            // handler belongs to the present engine and expects its codes.
            if (options.Version <= 40500) ExprFromOldKindCodes(tree.get());
            // release() hands the tree to the cursor along with the filter, so the smart pointer
            // no longer frees it when the handler ends.
            const std::uint32_t handle = c.AddFilter("", tree.release(), true, nullptr, {}, ItemValue(r.Items.at(2)) != 0,
                                                     ItemValue(r.Items.at(3)) != 0, false, false);
            // The handle goes out with the offset added, so the client must store it apart from
            // its own number and send it back in later requests. The optimize level follows as one
            // byte.
            return RemoteTestReply::Ok(
                {ItemU32(handle + kServerFilterOffset), ItemU8(c.GetFilter(handle)->OptimizeLevel)});
        });
        // The handle in item 4 may be 0, which ServerFilterHandle leaves as it is, so that the
        // server cursor activates its whole list in one call.
        On(REQUEST_ACTIVATEFILTER, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.ActivateFilter(ServerFilterHandle(r.Items.at(4)));
            std::vector<Bytes> items = StateItems(c);
            // Servers from 40600 on append the time the activation took behind the cursor state.
            // For an older version the reply ends with the state, and the client has to do without
            // the time.
            if (options.Version >= 40600) {
                const double seconds = activationSeconds;
                std::uint64_t bits = 0;
                // The bit pattern of the double is copied, not its value converted: 0.25 travels
                // as 0x3FD0000000000000. A cast to an integer would send 0.
                std::memcpy(&bits, &seconds, sizeof(bits));
                items.push_back(ItemU64(bits));
            }
            return RemoteTestReply::Ok(items);
        });
        On(REQUEST_DEACTIVATEFILTER, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.DeactivateFilter(ServerFilterHandle(r.Items.at(4)));
            return RemoteTestReply::Ok(StateItems(c));
        });
        On(REQUEST_DROPFILTER, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.DropFilter(ServerFilterHandle(r.Items.at(4)));
            return RemoteTestReply::Ok(StateItems(c));
        });
        // The reply starts with the number of stop words, then come the words and the two
        // character sets. With three words the sets are items 4 and 5, so a reader can find them
        // only through the count.
        On(REQUEST_TEXTINDEXPARAMS, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            std::vector<Bytes> items;
            TKXDBLocaleStringList& words = c.GetStopWords();
            items.push_back(ItemU32(static_cast<std::uint32_t>(words.Count())));
            for (int i = 0; i < words.Count(); ++i) items.push_back(ItemText(words.Strings(i)));
            const TKXDBCharSet space = c.GetSpaceChars();
            const TKXDBCharSet include = c.GetIncludeChars();
            items.emplace_back(space.Bits.begin(), space.Bits.end());
            items.emplace_back(include.Bits.begin(), include.Bits.end());
            return RemoteTestReply::Ok(items);
        });
    }

    // The order matters. The table is made through the local database before a client can open it,
    // and the handlers are in place before StartRemote begins to serve. Tests that need another
    // table or a handler of their own take these steps one by one.
    void StartWithPupils(const std::vector<std::pair<std::int32_t, std::string>>& pupils = kPupils) {
        CreatePupils(pupils);
        ServeIndexesRangesFilters();
        StartRemote();
    }

    // Used by the tests that add or delete indexes. The exclusive flag has to be set before
    // OpenCursor, because the open request carries it and the server-side cursor takes it over
    // from there.
    TKXDBCursor* OpenExclusiveRemote(const std::string& table) {
        TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
        c->SetTableName(table);
        c->SetExclusive(true);
        c->OpenCursor();
        return c;
    }

    // A local cursor on the server's database.
    TKXDBCursor* OpenLocal(const std::string& table) {
        // It goes past the server and the link, so it shows what the engine itself does with the
        // same settings. The caller destroys it.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    }

    // The map is keyed by the handle the server gave out on creation. at() throws for a cursor the
    // server does not know, and the returned reference ends when the client cursor is freed, since
    // the server then destroys its partner.
    TKXDBCursor& Server(const TKXDBCursor& client) { return *serverCursors.at(client.RemoteHandle()); }

    // The visible records of a local cursor, counted by walking them.
    static int WalkCount(TKXDBCursor& c) {
        std::vector<std::uint8_t> buffer(c.RecordSize());
        // The walk starts before the first record so that the first read delivers it. It ends at
        // the first result other than KXDB_READ_OK and leaves the cursor moved. Counting by
        // reading is a check that does not depend on the cursor's own record count.
        c.SetToBegin();
        int n = 0;
        while (c.GetNextRecord(buffer.data()) == KXDB_READ_OK) ++n;
        return n;
    }

    // The active index's key of a record whose Name field is name.
    static Bytes NameKey(TKXDBCursor& c, const std::string& name) {
        // The key gets the size and layout of the index that is active on the cursor, so an index
        // beginning with Name has to be chosen first. InitRecord gives the other fields a defined
        // content, and a key with further fields therefore has them unset.
        std::vector<std::uint8_t> record(c.RecordSize());
        c.InitRecord(record.data());
        c.SetFieldData(2, record.data(), name.c_str());
        Bytes key(c.KeySize());
        c.BuildKey(record.data(), key.data());
        return key;
    }

    static void ExpectSameIndexes(TKXDBCursor& client, TKXDBCursor& server) {
        // The count is asserted first, because the loop would otherwise ask the client for slots
        // it may not have. A failure leaves only this helper; the calling test goes on.
        ASSERT_EQ(client.GetSecondaryIndexCount(), server.GetSecondaryIndexCount());
        EXPECT_EQ(client.IsDefaultPrimaryIndex(), server.IsDefaultPrimaryIndex());
        // Slot 0 is the primary index and the secondary ones follow from 1, hence the <= in the
        // condition.
        for (int slot = 0; slot <= server.GetSecondaryIndexCount(); ++slot) {
            const TKXDBIndexDescriptor& a = client.GetIndexDesc(slot);
            const TKXDBIndexDescriptor& b = server.GetIndexDesc(slot);
            EXPECT_EQ(a.Name, b.Name) << "slot " << slot;
            EXPECT_EQ(a.KeySize, b.KeySize) << "slot " << slot;
            EXPECT_EQ(a.KeyFieldCount, b.KeyFieldCount) << "slot " << slot;
            EXPECT_EQ(a.KeyFields, b.KeyFields) << "slot " << slot;
            EXPECT_EQ(a.Unique, b.Unique) << "slot " << slot;
        }
    }

    // The client's state is the server cursor's.
    void ExpectStateOfServer(TKXDBCursor& client) {
        // The client's count is the one from the last reply, while the server's is asked for now.
        // They agree only if the client took over the reply and nothing has moved the server
        // cursor since.
        TKXDBCursor& server = Server(client);
        EXPECT_EQ(client.Bof(), server.Bof());
        EXPECT_EQ(client.Eof(), server.Eof());
        EXPECT_EQ(client.RemoteRecordCount(), server.GetRecordCount());
        EXPECT_EQ(client.GetRecNo(), server.GetRecNo());
        EXPECT_EQ(KeyItem(client), StateOf(server).Key);
    }

    // Read by the handler when the request arrives. The value must differ from 0, which is what
    // the client reports if the server sends no time.
    double activationSeconds = 0.25;
};

// ---------------------------------------------------------------------------
// Choosing the active index
// ---------------------------------------------------------------------------

TEST_F(RemoteIndexFilterTest, SetIndexNameSendsTheNameAndStaysOnTheRecordAsALocalCursorDoes) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // Both ends stand on Nr 1 ("Weber"), the first record in primary order.
    TKXDBCursor& server = Server(*c);
    // This moves the server cursor only. Its state is then applied to the client by hand, without
    // a request, so that both stand on the same record before the index changes.
    ASSERT_TRUE(server.SetToRecNo(1));
    c->ApplyRemoteCursorState(StateOf(server));
    const std::vector<Bytes> position = PositionItems(*c);

    // The name is given in lower case on purpose. It is sent as the caller wrote it, while the
    // client finds its own descriptor regardless of case and afterwards reports the stored
    // spelling "NameIdx".
    c->SetIndexName("nameidx");

    const auto sent = RequestsOf(REQUEST_SETINDEXNAME);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<Bytes> expected = position;
    expected.push_back(ItemText("nameidx"));
    EXPECT_EQ(sent[0].Items, expected);

    EXPECT_EQ(c->ActiveIndex(), 1);
    EXPECT_EQ(c->IndexName(), "NameIdx");
    EXPECT_EQ(c->KeyFieldCount(), 1);
    EXPECT_EQ(c->KeySize(), server.KeySize());
    ExpectStateOfServer(*c);

    // A third cursor makes the same move without the link. Weber is record 1 by number and record
    // 5 by name, so staying on the record shows as a changed record number.
    TKXDBCursor* local = OpenLocal("Schueler");
    ASSERT_TRUE(local->SetToRecNo(1));
    local->SetIndexName("NameIdx");
    EXPECT_EQ(c->GetRecNo(), local->GetRecNo());
    EXPECT_EQ(c->GetRecNo(), 5);  // Albers, Becker, Berger, Braun, Weber
    EXPECT_EQ(KeyItem(*c), BookmarkOf(*local));
    EXPECT_EQ(c->RemoteRecordCount(), local->GetRecordCount());
    local->Destroy();
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, SwitchIndexGoesByTheIndexName) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    c->SwitchIndex(1);
    c->SwitchIndex(0);  // the unnamed primary index: the empty name
    const auto sent = RequestsOf(REQUEST_SETINDEXNAME);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Items.at(4), ItemText("NameIdx"));
    EXPECT_EQ(sent[1].Items.at(4), ItemText(""));
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(Server(*c).ActiveIndex(), 0);

    // Record-number order and the text index have no name a server takes.
    EXPECT_EQ(kxtest::CodeOf([&] { c->SwitchIndex(KXDB_RECORD_ORDER_INDEX); }), KXDB_OUTOFRANGE);
    EXPECT_EQ(kxtest::CodeOf([&] { c->SwitchIndex(kTextIndexSlot); }), KXDB_OUTOFRANGE);
    // Still the two requests from above: the client turned both slots down itself and kept its
    // active index.
    EXPECT_EQ(RequestsOf(REQUEST_SETINDEXNAME).size(), 2u);
    EXPECT_EQ(c->ActiveIndex(), 0);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, UnknownOrCurrentIndexNamesSendNothing) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBErrorContext raised;
    // The client looks the name up in the index descriptors it received on opening, so it can
    // refuse an unknown one without asking. The error context names the index that was not found.
    EXPECT_EQ(kxtest::CodeOf([&] { c->SetIndexName("Fehlt"); }, &raised), KXDB_INVALIDINDEXNAME);
    EXPECT_EQ(raised.Index, "Fehlt");
    c->SetIndexName("");  // already the unnamed primary index
    EXPECT_TRUE(RequestsOf(REQUEST_SETINDEXNAME).empty());
    EXPECT_EQ(c->ActiveIndex(), 0);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

TEST_F(RemoteIndexFilterTest, SetRangeWithBuiltKeysLimitsTheServerCursorAsALocalRange) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    c->SetIndexName("NameIdx");
    const Bytes start = NameKey(*c, "Becker");
    const Bytes end = NameKey(*c, "Braun");
    // The key was built on the client from its own copy of the index descriptor. Equal sizes show
    // that the server can take it as a key of its index.
    ASSERT_EQ(start.size(), Server(*c).KeySize());
    const std::vector<Bytes> position = PositionItems(*c);

    // Both bounds belong to the range: from Becker to Braun it holds Becker, Berger and Braun, and
    // Albers before it and Weber behind it fall out.
    c->SetRange(true, start.data(), 1, end.data(), 1);

    const auto sent = RequestsOf(REQUEST_SETRANGE);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<Bytes> expected = position;
    expected.insert(expected.end(), {start, ItemU32(1), end, ItemU32(1)});
    EXPECT_EQ(sent[0].Items, expected);

    TKXDBCursor& server = Server(*c);
    EXPECT_TRUE(c->RangeActive());
    EXPECT_TRUE(server.RangeActive());
    // The bounds completed alike on both ends (the index is not unique).
    EXPECT_EQ(c->RangeStartKey(), server.RangeStartKey());
    EXPECT_EQ(c->RangeEndKey(), server.RangeEndKey());
    ExpectStateOfServer(*c);

    TKXDBCursor* local = OpenLocal("Schueler");
    local->SetIndexName("NameIdx");
    local->SetRange(true, start.data(), 1, end.data(), 1);
    EXPECT_EQ(c->RemoteRecordCount(), local->GetRecordCount());
    EXPECT_EQ(WalkCount(*local), 3);  // Becker, Berger, Braun
    local->Destroy();
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, SetRangeFromRecordsAndAnOpenEnd) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    c->SetIndexName("NameIdx");
    std::vector<std::uint8_t> record(c->RecordSize());
    c->InitRecord(record.data());
    c->SetFieldData(2, record.data(), "Braun");

    // The bound is a record this time, and there is no upper one. The client has to build the key
    // from the record itself, as the request has room for keys only. By name the range then runs
    // from Braun over Weber to Zander.
    c->SetRange(false, record.data(), 0, nullptr, 0);

    const auto sent = RequestsOf(REQUEST_SETRANGE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items.at(4), NameKey(*c, "Braun"));  // the key, not the record
    EXPECT_EQ(sent[0].Items.at(5), ItemU32(0));
    EXPECT_TRUE(sent[0].Items.at(6).empty());  // no end bound
    EXPECT_EQ(sent[0].Items.at(7), ItemU32(0));
    TKXDBCursor& server = Server(*c);
    // Both ends keep completed bounds, also for the side that was left open, so the end keys are
    // compared although none was sent.
    EXPECT_EQ(c->RangeStartKey(), server.RangeStartKey());
    EXPECT_EQ(c->RangeEndKey(), server.RangeEndKey());
    ExpectStateOfServer(*c);

    TKXDBCursor* local = OpenLocal("Schueler");
    local->SetIndexName("NameIdx");
    local->SetRange(false, record.data(), 0, nullptr, 0);
    EXPECT_EQ(c->RemoteRecordCount(), local->GetRecordCount());
    local->Destroy();
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, ResetRangeAndAnIndexChangeClearTheRange) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    c->SetIndexName("NameIdx");
    const Bytes key = NameKey(*c, "Zander");
    // The same key at both ends leaves Zander alone in the range, so the count of 6 after the
    // reset shows that the range is really gone.
    c->SetRange(true, key.data(), 0, key.data(), 0);
    const std::vector<Bytes> position = PositionItems(*c);

    c->ResetRange();

    const auto sent = RequestsOf(REQUEST_RESETRANGE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items, position);
    EXPECT_FALSE(c->RangeActive());
    EXPECT_FALSE(Server(*c).RangeActive());
    // The stored bounds are cleared as well, back to an empty key buffer, and not merely switched
    // off.
    EXPECT_EQ(c->RangeStartKey(), TKXDBKeyBuffer{});
    EXPECT_EQ(c->RemoteRecordCount(), 6);
    ExpectStateOfServer(*c);

    c->SetRange(true, key.data(), 0, key.data(), 0);
    // The bounds were built for the key layout of NameIdx and mean nothing in the primary index,
    // so a change of index has to drop the range on both ends without a separate reset request.
    c->SetIndexName("");
    EXPECT_FALSE(c->RangeActive());
    EXPECT_FALSE(Server(*c).RangeActive());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Adding and deleting indexes
// ---------------------------------------------------------------------------

TEST_F(RemoteIndexFilterTest, AddedSecondaryIndexIsKeptHereAndItsKeysBuildRanges) {
    StartWithPupils();
    TKXDBCursor* c = OpenExclusiveRemote("Schueler");
    TKXDBIndexDescriptor desc;
    desc.Name = "NrName";
    // Fields are numbered from 1 in table order, and their order in the array is the order in the
    // key: Name first, then Nr, despite the name of the index.
    desc.KeyFields[0] = 2;
    desc.KeyFields[1] = 1;
    desc.KeyFieldCount = 2;
    desc.Unique = true;
    const std::vector<Bytes> position = PositionItems(*c);

    c->AddSecondaryIndex(desc, false, true, false);

    const auto sent = RequestsOf(REQUEST_ADDSECONDARYINDEX);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<Bytes> expected = position;
    // Of the three flags in the call only the last two are in the request, the progress flag as 1
    // and the data-lost flag as 0. The first one stays with the client.
    expected.insert(expected.end(), {RemoteIndexDescriptorItem(desc), ItemU8(1), ItemU8(0)});
    EXPECT_EQ(sent[0].Items, expected);

    TKXDBCursor& server = Server(*c);
    ExpectSameIndexes(*c, server);
    EXPECT_EQ(c->GetIndexDesc(2).Name, "NrName");
    EXPECT_EQ(c->ActiveIndex(), 0);  // the previous index, before the first record
    ExpectStateOfServer(*c);

    // The new index's key layout serves a range with a built key.
    c->SetIndexName("NrName");
    // NameKey leaves Nr unset in these keys, and the 1 given with each bound goes with the leading
    // field. Weber has Nr 1 and still has to be found in the walk below, so the second key field
    // must not decide about the upper bound.
    const Bytes start = NameKey(*c, "Berger");
    const Bytes end = NameKey(*c, "Weber");
    c->SetRange(true, start.data(), 1, end.data(), 1);
    EXPECT_EQ(server.ActiveIndex(), 2);
    EXPECT_EQ(c->RangeEndKey(), server.RangeEndKey());
    ExpectStateOfServer(*c);
    // The remote cursor holds the table exclusively through its server-side partner. It has to be
    // gone before a local cursor opens the same table.
    c->Destroy();

    TKXDBCursor* local = OpenLocal("Schueler");
    local->SetIndexName("NrName");
    local->SetRange(true, start.data(), 1, end.data(), 1);
    EXPECT_EQ(WalkCount(*local), 3);  // Berger, Braun, Weber
    local->Destroy();
}

TEST_F(RemoteIndexFilterTest, DescriptorsThatCannotMakeAKeyAreRefusedBeforeTheServerIsAsked) {
    StartWithPupils();
    TKXDBCursor* c = OpenExclusiveRemote("Schueler");
    // Two different refusals: a descriptor without key fields gives KXDB_INVALIDKEY, and one that
    // names field 9 in a table of two fields gives KXDB_INVALIDIDXDESC. The client knows the
    // table's fields and can decide both alone.
    TKXDBIndexDescriptor empty;
    empty.Name = "Leer";
    TKXDBIndexDescriptor unknownField;
    unknownField.Name = "Fehlt";
    unknownField.KeyFields[0] = 9;
    unknownField.KeyFieldCount = 1;
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddSecondaryIndex(empty, false, false, false); }), KXDB_INVALIDKEY);
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddSecondaryIndex(unknownField, false, false, false); }), KXDB_INVALIDIDXDESC);
    EXPECT_TRUE(RequestsOf(REQUEST_ADDSECONDARYINDEX).empty());
    EXPECT_EQ(c->GetSecondaryIndexCount(), 1);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, AddedPrimaryIndexReplacesTheRecordIDIndexHere) {
    // The table is created without a primary key, so it starts with the default primary index over
    // the RecordID. That is the state the added index has to replace.
    CreateTestTable("Kurse", {{"Kurs", kxftInteger}, {"Titel", kxftString, 30}});
    ServeIndexesRangesFilters();
    StartRemote();
    TKXDBCursor* c = OpenExclusiveRemote("Kurse");
    ASSERT_TRUE(c->IsDefaultPrimaryIndex());
    TKXDBIndexDescriptor desc;
    desc.KeyFields[0] = 1;
    desc.KeyFieldCount = 1;

    c->AddPrimaryIndex(desc, false, false, true);

    ASSERT_EQ(RequestsOf(REQUEST_ADDPRIMARYINDEX).size(), 1u);
    EXPECT_FALSE(c->IsDefaultPrimaryIndex());
    ExpectSameIndexes(*c, Server(*c));
    // KeyFieldNumber takes a position counted from 0 and returns a field number counted from 1, so
    // this is the field Kurs.
    EXPECT_EQ(c->KeyFieldNumber(0), 1);
    EXPECT_EQ(c->KeySize(), Server(*c).KeySize());
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, DeletingIndexesFollowsTheServersSlots) {
    CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Ort", kxftString, 20}},
                    {{"NameIdx", {2}}, {"OrtIdx", {3}}}, {"", {1}});
    ServeIndexesRangesFilters();
    StartRemote();
    TKXDBCursor* c = OpenExclusiveRemote("Schueler");
    // OrtIdx is active in slot 2 when NameIdx in slot 1 is deleted. The list then ends at slot 1,
    // so a client that kept its old slot number would point behind it. Both ends fall back to the
    // primary index instead.
    c->SetIndexName("OrtIdx");
    const std::vector<Bytes> position = PositionItems(*c);

    c->DeleteIndex("NameIdx");

    const auto sent = RequestsOf(REQUEST_DELETEINDEX);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<Bytes> expected = position;
    expected.push_back(ItemText("NameIdx"));
    EXPECT_EQ(sent[0].Items, expected);
    ExpectSameIndexes(*c, Server(*c));
    EXPECT_EQ(c->GetIndexDesc(1).Name, "OrtIdx");  // moved down one slot
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(Server(*c).ActiveIndex(), 0);

    c->DeleteAllIndexes();
    ASSERT_EQ(RequestsOf(REQUEST_DELETEALLINDEXES).size(), 1u);
    // The position is read after the call here, unlike in the other tests. That works only because
    // the deletion leaves the client's position as it was.
    EXPECT_EQ(RequestsOf(REQUEST_DELETEALLINDEXES)[0].Items, PositionItems(*c));
    ExpectSameIndexes(*c, Server(*c));
    EXPECT_TRUE(c->IsDefaultPrimaryIndex());
    EXPECT_EQ(c->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(c->KeyFieldNumber(0), 0xFFFF);  // the RecordID
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

// Braun (3) and Becker (4); Berger (6) fails on its number.
const char* const kBFilter = "Name >= 'B' AND Name < 'C' AND Nr < 5";

TEST_F(RemoteIndexFilterTest, ExpressionFilterTravelsAsItsTreeAndCountsAsALocalFilter) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    // Adding only registers the filter: the client parses the text, sends the tree and stores the
    // handle and level from the reply. The records stay unfiltered until ActivateFilter.
    const std::uint32_t handle = c->AddFilter(kBFilter, nullptr, false, nullptr, {}, false, true, false, false);

    const auto added = RequestsOf(REQUEST_ADDEXPRFILTER);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0].Items.size(), 4u);
    EXPECT_EQ(added[0].Items[0], ItemU32(c->RemoteHandle()));
    EXPECT_EQ(added[0].Items[2], ItemU8(0));  // not late
    EXPECT_EQ(added[0].Items[3], ItemU8(1));  // estimate costs
    TKXDBFilter* filter = c->GetFilter(handle);
    TKXDBExprTreePtr sentTree;
    // The tree is read back from the bytes of the request and compared with the one the client
    // keeps, so saving it must lose nothing.
    ExprLoadFromBuffer(added[0].Items[1], sentTree);
    EXPECT_TRUE(ExprTreesEqual(sentTree.get(), filter->Expression));

    TKXDBCursor& server = Server(*c);
    ASSERT_EQ(server.FilterCount(), 1u);
    // The client keeps two numbers for a filter: its own handle, which the caller uses, and the
    // server's, which goes into requests. The offset makes sure they cannot be equal by chance.
    EXPECT_EQ(filter->RemoteHandle, server.FilterAt(0)->Handle() + kServerFilterOffset);
    EXPECT_EQ(filter->OptimizeLevel, server.FilterAt(0)->OptimizeLevel);
    EXPECT_FALSE(filter->Active);

    std::vector<Bytes> expected = PositionItems(*c);
    c->ActivateFilter(handle);
    const auto activated = RequestsOf(REQUEST_ACTIVATEFILTER);
    ASSERT_EQ(activated.size(), 1u);
    expected.push_back(ItemU32(filter->RemoteHandle));
    EXPECT_EQ(activated[0].Items, expected);
    EXPECT_TRUE(filter->Active);
    EXPECT_TRUE(server.FilterAt(0)->Active);
    EXPECT_DOUBLE_EQ(c->FilterActivationTime(), 0.25);
    ExpectStateOfServer(*c);

    TKXDBCursor* local = OpenLocal("Schueler");
    local->ActivateFilter(local->AddFilter(kBFilter, nullptr, false, nullptr, {}, false, true, false, false));
    EXPECT_EQ(c->RemoteRecordCount(), local->GetRecordCount());
    EXPECT_EQ(WalkCount(*local), 2);  // Braun (3) and Becker (4)
    EXPECT_EQ(c->RemoteRecordCount(), 2);
    local->Destroy();

    c->DeactivateFilter(handle);
    ASSERT_EQ(RequestsOf(REQUEST_DEACTIVATEFILTER).size(), 1u);
    EXPECT_EQ(RequestsOf(REQUEST_DEACTIVATEFILTER)[0].Items.at(4), ItemU32(filter->RemoteHandle));
    EXPECT_FALSE(filter->Active);
    EXPECT_FALSE(server.FilterAt(0)->Active);
    EXPECT_EQ(c->RemoteRecordCount(), 6);

    // Copied before the drop, because the filter object is gone afterwards and the pointer must
    // not be used any more. The lookup by handle below confirms that.
    const std::uint32_t remoteHandle = filter->RemoteHandle;
    c->DropFilter(handle);
    ASSERT_EQ(RequestsOf(REQUEST_DROPFILTER).size(), 1u);
    EXPECT_EQ(RequestsOf(REQUEST_DROPFILTER)[0].Items.at(4), ItemU32(remoteHandle));
    EXPECT_EQ(c->FilterCount(), 0u);
    EXPECT_EQ(server.FilterCount(), 0u);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetFilter(handle); }), KXDB_NOSUCHFILTER);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, HandleZeroActivatesAndDropsEveryFilter) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const std::uint32_t a = c->AddFilter("Nr > 1", nullptr, false, nullptr, {}, false, false, false, false);
    const std::uint32_t b = c->AddFilter("Name <> 'Zander'", nullptr, false, nullptr, {}, true, false, false, false);
    c->ActivateFilter(0);
    // Zero is sent as it is and not replaced by a server handle, so one request covers both
    // filters and the client marks both as active from one reply.
    EXPECT_EQ(RequestsOf(REQUEST_ACTIVATEFILTER).at(0).Items.at(4), ItemU32(0));
    EXPECT_TRUE(c->GetFilter(a)->Active);
    EXPECT_TRUE(c->GetFilter(b)->Active);
    EXPECT_TRUE(c->UseRecordSets());
    EXPECT_EQ(c->RemoteRecordCount(), 4);  // Nr 2, 3, 4 and 6
    ExpectStateOfServer(*c);

    // The late filter stands behind the other one on both ends.
    EXPECT_EQ(c->FilterAt(1)->Handle(), b);
    EXPECT_TRUE(Server(*c).FilterAt(1)->Late);

    c->DropFilter(0);
    EXPECT_EQ(RequestsOf(REQUEST_DROPFILTER).at(0).Items.at(4), ItemU32(0));
    EXPECT_EQ(c->FilterCount(), 0u);
    EXPECT_FALSE(c->UseRecordSets());
    EXPECT_EQ(Server(*c).FilterCount(), 0u);
    EXPECT_EQ(c->RemoteRecordCount(), 6);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, FilterTextWithASyntaxErrorNeverReachesTheServer) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBErrorContext raised;
    // The first text breaks off before its right operand. The second one, "Nr + 1", can be read
    // but yields a number, not a condition. Both end in the client's own parser, so no request
    // goes out and no filter is kept.
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddFilter("Nr >", nullptr, false, nullptr, {}, false, false, false, false); },
                             &raised),
              KXDB_INVALIDFILTER);
    EXPECT_EQ(raised.Line, 1);
    EXPECT_GT(raised.Column, 0);
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddFilter("Nr + 1", nullptr, false, nullptr, {}, false, false, false, false); }),
              KXDB_INVALIDFILTER);
    EXPECT_TRUE(RequestsOf(REQUEST_ADDEXPRFILTER).empty());
    EXPECT_EQ(c->FilterCount(), 0u);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, ServersFilterErrorArrivesWithItsLineAndColumn) {
    CreatePupils(kPupils);
    ServeIndexesRangesFilters();
    // Replaces the handler registered just before, so it has to come after it. The error is caught
    // here and not left to the fixture, whose replies always carry 0 for the line and the column.
    On(REQUEST_ADDEXPRFILTER, [](const RemoteTestRequest&) {
        try {
            kxdb::RaiseError(KXDB_INVALIDFILTER, {.Table = "Schueler",
                                                  .Message = "Expected column name but instead found 1 in filter",
                                                  .Line = 2,
                                                  .Column = 7});
        } catch (const EKXDBEngineError& e) {
            return ErrorReply(e);
        }
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddFilter("Nr = 1", nullptr, false, nullptr, {}, false, false, false, false); },
                             &raised),
              KXDB_INVALIDFILTER);
    EXPECT_EQ(raised.Line, 2);
    EXPECT_EQ(raised.Column, 7);
    EXPECT_EQ(raised.Message, "Expected column name but instead found 1 in filter");
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(c->FilterCount(), 0u);
    c->Destroy();
}

TEST_F(RemoteIndexFilterTest, CallbackFilterIsRefusedOnARemoteSession) {
    StartWithPupils();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const TKXDBFilterCallback accept = [](void*, TKXDBCursor&, std::uint16_t, std::int32_t, const std::uint8_t*) {
        return true;
    };
    TKXDBErrorContext raised;
    // A callback is a function in the client's process and has no form that could be sent, so the
    // cursor refuses it before a request is made.
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddFilter("", nullptr, false, nullptr, accept, true, false, false, false); },
                             &raised),
              KXDB_INVALIDFILTER);
    EXPECT_NE(raised.Message.find("remote"), std::string::npos);
    EXPECT_TRUE(RequestsOf(REQUEST_ADDCALLBACKFILTER).empty());
    EXPECT_EQ(c->FilterCount(), 0u);
    c->Destroy();
}

// Peers of older engine versions: the kind codes of a saved tree, the
// activation time and the data-lost flag of an index addition.
struct ServerVersionCase {
    // Set as the version of the loopback server. The three flags say what a server of that version
    // understands: the old kind codes in a tree, the time in an activation reply and the seventh
    // item of an index request.
    std::int64_t Version;
    bool OldKindCodes;
    bool ActivationTime;
    bool DataLostFlag;
};

// googletest finds this by argument lookup and uses it to show the parameter in its output;
// otherwise it would print the bytes of the struct.
void PrintTo(const ServerVersionCase& v, std::ostream* os) { *os << v.Version; }

class RemoteIndexFilterVersionTest : public RemoteIndexFilterTest,
                                     public ::testing::WithParamInterface<ServerVersionCase> {};

TEST_P(RemoteIndexFilterVersionTest, RequestsFitTheServersVersion) {
    const ServerVersionCase& v = GetParam();
    // Has to be set before the client connects and logs in, which happens inside StartWithPupils.
    // The handlers read the same option on each request, so both sides follow one version.
    options.Version = v.Version;
    StartWithPupils();
    TKXDBCursor* c = OpenExclusiveRemote("Schueler");

    const std::uint32_t handle = c->AddFilter("Nr = 2", nullptr, false, nullptr, {}, false, false, false, false);
    TKXDBExprTreePtr sent;
    // The tree is loaded here without turning old codes back, unlike in the handler, so the codes
    // can be seen as they were sent.
    ExprLoadFromBuffer(RequestsOf(REQUEST_ADDEXPRFILTER).at(0).Items.at(1), sent);
    ASSERT_NE(sent, nullptr);
    // The column token is the left operand of the comparison.
    ASSERT_NE(sent->Left, nullptr);
    EXPECT_EQ(sent->Left->Kind, v.OldKindCodes ? 4 : KXDB_EXPR_COLUMN);
    EXPECT_EQ(c->GetFilter(handle)->Expression->Left->Kind, KXDB_EXPR_COLUMN);  // the own tree is untouched

    c->ActivateFilter(handle);
    EXPECT_EQ(c->RemoteRecordCount(), 1);
    // If the reply has no time the client reports 0 and does not treat the shorter reply as
    // broken.
    EXPECT_DOUBLE_EQ(c->FilterActivationTime(), v.ActivationTime ? 0.25 : 0.0);

    TKXDBIndexDescriptor desc;
    desc.Name = "NrIdx";
    desc.KeyFields[0] = 1;
    desc.KeyFieldCount = 1;
    c->AddSecondaryIndex(desc, false, false, true);
    // The flag is true in the call, so its absence can only come from the version. Six items are
    // the four of the position, the descriptor and the progress flag; the seventh is the data-lost
    // flag.
    EXPECT_EQ(RequestsOf(REQUEST_ADDSECONDARYINDEX).at(0).Items.size(), v.DataLostFlag ? 7u : 6u);
    EXPECT_EQ(c->GetIndexDesc(2).Name, "NrIdx");
    c->Destroy();
}

// The versions cover the differences one after the other: 40500 still takes the old codes and
// sends no time, 40600 has both changed, and 42500 also takes the data-lost flag.
INSTANTIATE_TEST_SUITE_P(Versions, RemoteIndexFilterVersionTest,
                         ::testing::Values(ServerVersionCase{40500, true, false, false},
                                           ServerVersionCase{40600, false, true, false},
                                           ServerVersionCase{42500, false, true, true}),
                         [](const ::testing::TestParamInfo<ServerVersionCase>& info) {
                             return "V" + std::to_string(info.param.Version);
                         });

// ---------------------------------------------------------------------------
// Text-index parameters
// ---------------------------------------------------------------------------

TEST_F(RemoteIndexFilterTest, TextIndexParametersComeOnceFromTheServer) {
    CreatePupils(kPupils);
    {
        // The server's table keeps parameters of its own.
        TKXDBCursor* setup = OpenLocal("Schueler");
        // The words and sets differ from the engine's defaults, so a client that merely fell back
        // to those would fail the comparison. They are stored before the remote cursor asks for
        // them.
        TKXDBLocaleStringList words;
        words.Add("und");
        words.Add("oder");
        words.Add("der");
        TKXDBCharSet space;
        space.IncludeRange(' ', '/');
        TKXDBCharSet include;
        include.IncludeRange('0', '9');
        include.Include('-');
        setup->SetTextIndexParams(&words, space, include);
        setup->Destroy();
    }
    ServeIndexesRangesFilters();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");

    // The first getter fetches all three parts with one request and keeps them. The two calls
    // after it must be answered from what was kept, which is why exactly one request is expected.
    TKXDBLocaleStringList& words = c->GetStopWords();
    const TKXDBCharSet space = c->GetSpaceChars();
    const TKXDBCharSet include = c->GetIncludeChars();

    const auto sent = RequestsOf(REQUEST_TEXTINDEXPARAMS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{ItemU32(c->RemoteHandle())}));
    TKXDBCursor& server = Server(*c);
    TKXDBLocaleStringList& serverWords = server.GetStopWords();
    ASSERT_EQ(words.Count(), 3);
    // The words are compared with the server's list and not with the order of the Add calls above,
    // so the test holds whatever order the list keeps.
    for (int i = 0; i < words.Count(); ++i) EXPECT_EQ(words.Strings(i), serverWords.Strings(i));
    EXPECT_TRUE(space == server.GetSpaceChars());
    EXPECT_TRUE(include == server.GetIncludeChars());
    EXPECT_TRUE(include.Contains('-'));
    EXPECT_FALSE(include.Contains('a'));
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Refusals and broken replies
// ---------------------------------------------------------------------------

// What the client's operations look like from outside, to see that a failed
// one changed nothing.
struct ClientView {
    std::uint8_t ActiveIndex;
    bool RangeActive;
    std::uint8_t SecondaryCount;
    std::size_t FilterCount;
    bool FilterActive;
    std::int32_t RecordCount;
    bool Bof;
    bool Eof;
    // The comparison goes member by member, so a new member takes part at once, but it also has to
    // be filled in ViewOf at the same place in the list.
    bool operator==(const ClientView&) const = default;
};

ClientView ViewOf(TKXDBCursor& c) {
    // The values follow the order of the members. FilterAt(0) is asked only if there is a filter,
    // since the view is also taken after the list has been emptied.
    return {c.ActiveIndex(),
            c.RangeActive(),
            c.GetSecondaryIndexCount(),
            c.FilterCount(),
            c.FilterCount() > 0 && c.FilterAt(0)->Active,
            c.RemoteRecordCount(),
            c.Bof(),
            c.Eof()};
}

struct FailureCase {
    const char* Name;
    // The request whose handler is made to fail. Action has to send it and, when it succeeds,
    // change something that ClientView shows, because the test ends by expecting a different view.
    std::uint16_t Code;
    std::function<void(TKXDBCursor&)> Action;
    // Reply items of a server that answers with success but breaks the
    // reply; empty: the server refuses with KXDB_READLOCK.
    std::function<std::vector<Bytes>(TKXDBCursor& server)> Broken;
};

void PrintTo(const FailureCase& f, std::ostream* os) { *os << f.Name; }

class RemoteIndexFilterFailureTest : public RemoteIndexFilterTest,
                                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RemoteIndexFilterFailureTest, FailedRequestChangesNothingAndTheCursorGoesOn) {
    const FailureCase& f = GetParam();
    CreatePupils(kPupils);
    ServeIndexesRangesFilters();
    bool fail = false;
    // A copy and not a reference: On overwrites the entry in the map, and a reference would then
    // name the new handler, which would call itself without end.
    const Handler normal = handlers.at(f.Code);
    On(f.Code, [&, normal](const RemoteTestRequest& r) {
        if (!fail) return normal(r);
        if (!f.Broken) kxdb::RaiseError(KXDB_READLOCK, {.Table = "Schueler"});
        // The normal handler is not run for a broken reply, so the server cursor stays as it was.
        // Only therefore can the same action succeed later; an index added now would already exist
        // at the second try.
        return RemoteTestReply::Ok(f.Broken(ServerCursor(r)));
    });
    StartRemote();
    TKXDBCursor* c = OpenExclusiveRemote("Schueler");
    // A filter the filter requests can name.
    c->AddFilter("Nr > 2", nullptr, false, nullptr, {}, false, false, false, false);
    const ClientView before = ViewOf(*c);
    // Switched on only now, because opening and the filter added above need the normal handler,
    // which in the add-filter cases is the very one that is going to fail.
    fail = true;

    // A refusal arrives with the server's own code, while a reply that cannot be read is reported
    // by the client as KXDB_UNCOMPRESS. In both cases the client must not have taken over a part
    // of the operation.
    EXPECT_EQ(kxtest::CodeOf([&] { f.Action(*c); }), f.Broken ? KXDB_UNCOMPRESS : KXDB_READLOCK);
    EXPECT_TRUE(ViewOf(*c) == before);

    // The link and the cursor go on: the same operation succeeds now.
    fail = false;
    // A broken reply must not leave the link out of step either: if bytes of it were left over,
    // this request would fail.
    f.Action(*c);
    EXPECT_FALSE(ViewOf(*c) == before);
    c->Destroy();
}

std::vector<Bytes> StateWith(TKXDBCursor& server, const std::function<void(std::vector<Bytes>&)>& damage) {
    std::vector<Bytes> items;
    // Starts from the real state of the server cursor, so that the damage is the only thing wrong
    // with the reply and the expected error cannot have another cause.
    TKXDBRemoteCursorState s = StateOf(server);
    AppendRemoteCursorState(s, items);
    damage(items);
    return items;
}

// Cursor state items: 0 Bof, 1 Eof, 2 count, 3 key, 4 record number,
// 5 logical record number.
const auto kTruncatedState = [](TKXDBCursor& s) {
    // Keeps Bof, Eof and the count and cuts off the key and both record numbers.
    return StateWith(s, [](std::vector<Bytes>& items) { items.resize(3); });
};
const auto kOverlongKey = [](TKXDBCursor& s) {
    // One byte more than the longest key a client accepts. The content does not matter, only the
    // length.
    return StateWith(s, [](std::vector<Bytes>& items) { items[3] = Bytes(RemoteMaxKeyLength() + 1, 7); });
};
const auto kNegativeCount = [](TKXDBCursor& s) {
    // Read as a signed 32-bit number this is -16, which cannot be a record count.
    return StateWith(s, [](std::vector<Bytes>& items) { items[2] = ItemU32(0xFFFFFFF0u); });
};

// A range on the primary index (Nr) that holds Nr 4 only.
void NrRange(TKXDBCursor& c) {
    // The same record serves as both bounds, so the count goes from 6 to 1 once the range is set.
    // The primary index has to be active, as only Nr is filled in.
    std::vector<std::uint8_t> record(c.RecordSize());
    c.InitRecord(record.data());
    const std::int32_t nr = 4;
    c.SetFieldData(1, record.data(), &nr);
    c.SetRange(false, record.data(), 0, record.data(), 0);
}

TKXDBIndexDescriptor NrNameIndex() {
    // A name and a field order that the pupils' table does not have yet, so the addition raises
    // the number of secondary indexes from 1 to 2.
    TKXDBIndexDescriptor d;
    d.Name = "NrNameIdx";
    d.KeyFields[0] = 1;
    d.KeyFields[1] = 2;
    d.KeyFieldCount = 2;
    return d;
}

// Cases with an empty last member are refusals, the others broken replies. In AddFilterHandleZero
// the handle is unusable because 0 already stands for the whole list. AddFilterLevelUnknown sends
// a good handle with level 3, which the client does not know. ActivateWithoutTime sends an
// undamaged state, so only the missing time item makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Requests, RemoteIndexFilterFailureTest,
    ::testing::Values(
        FailureCase{"SetIndexNameRefused", REQUEST_SETINDEXNAME, [](TKXDBCursor& c) { c.SetIndexName("NameIdx"); }, {}},
        FailureCase{"SetIndexNameKeyTooLong", REQUEST_SETINDEXNAME,
                    [](TKXDBCursor& c) { c.SetIndexName("NameIdx"); }, kOverlongKey},
        FailureCase{"SetRangeRefused", REQUEST_SETRANGE, NrRange, {}},
        FailureCase{"SetRangeTruncated", REQUEST_SETRANGE, NrRange, kTruncatedState},
        FailureCase{"SetRangeNegativeCount", REQUEST_SETRANGE, NrRange, kNegativeCount},
        FailureCase{"AddIndexRefused", REQUEST_ADDSECONDARYINDEX,
                    [](TKXDBCursor& c) { c.AddSecondaryIndex(NrNameIndex(), false, false, false); }, {}},
        FailureCase{"AddIndexTruncated", REQUEST_ADDSECONDARYINDEX,
                    [](TKXDBCursor& c) { c.AddSecondaryIndex(NrNameIndex(), false, false, false); },
                    kTruncatedState},
        FailureCase{"DeleteIndexRefused", REQUEST_DELETEINDEX, [](TKXDBCursor& c) { c.DeleteIndex("NameIdx"); }, {}},
        FailureCase{"DeleteAllIndexesTruncated", REQUEST_DELETEALLINDEXES,
                    [](TKXDBCursor& c) { c.DeleteAllIndexes(); }, kTruncatedState},
        FailureCase{"AddFilterRefused", REQUEST_ADDEXPRFILTER,
                    [](TKXDBCursor& c) { c.AddFilter("Nr < 3", nullptr, false, nullptr, {}, false, false, false, false); },
                    {}},
        FailureCase{"AddFilterHandleZero", REQUEST_ADDEXPRFILTER,
                    [](TKXDBCursor& c) { c.AddFilter("Nr < 3", nullptr, false, nullptr, {}, false, false, false, false); },
                    [](TKXDBCursor&) { return std::vector<Bytes>{ItemU32(0), ItemU8(2)}; }},
        FailureCase{"AddFilterLevelUnknown", REQUEST_ADDEXPRFILTER,
                    [](TKXDBCursor& c) { c.AddFilter("Nr < 3", nullptr, false, nullptr, {}, false, false, false, false); },
                    [](TKXDBCursor&) { return std::vector<Bytes>{ItemU32(1001), ItemU8(3)}; }},
        FailureCase{"ActivateRefused", REQUEST_ACTIVATEFILTER, [](TKXDBCursor& c) { c.ActivateFilter(0); }, {}},
        FailureCase{"ActivateWithoutTime", REQUEST_ACTIVATEFILTER, [](TKXDBCursor& c) { c.ActivateFilter(0); },
                    [](TKXDBCursor& s) { return StateWith(s, [](std::vector<Bytes>&) {}); }},
        FailureCase{"DropRefused", REQUEST_DROPFILTER, [](TKXDBCursor& c) { c.DropFilter(0); }, {}},
        FailureCase{"DropTruncated", REQUEST_DROPFILTER, [](TKXDBCursor& c) { c.DropFilter(0); }, kTruncatedState}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

TEST_F(RemoteIndexFilterTest, DeactivateRefusedKeepsTheFilterActive) {
    CreatePupils(kPupils);
    ServeIndexesRangesFilters();
    // This case is kept out of the table above because it needs an active filter before the
    // failure, while the common test starts with an inactive one. The refusal can be on from the
    // beginning, since adding and activating use other requests.
    bool fail = true;
    const Handler normal = handlers.at(REQUEST_DEACTIVATEFILTER);
    On(REQUEST_DEACTIVATEFILTER, [&, normal](const RemoteTestRequest& r) {
        if (fail) kxdb::RaiseError(KXDB_READLOCK, {.Table = "Schueler"});
        return normal(r);
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const std::uint32_t h = c->AddFilter("Nr > 2", nullptr, false, nullptr, {}, false, false, false, false);
    c->ActivateFilter(h);
    EXPECT_EQ(kxtest::CodeOf([&] { c->DeactivateFilter(h); }), KXDB_READLOCK);
    EXPECT_TRUE(c->GetFilter(h)->Active);
    EXPECT_TRUE(c->UseRecordSets());
    // Nr 3, 4, 5 and 6 pass the filter. The count has to stay at 4 after the refusal, and it rises
    // to 6 only with the request that succeeds.
    EXPECT_EQ(c->RemoteRecordCount(), 4);
    fail = false;
    c->DeactivateFilter(h);
    EXPECT_FALSE(c->GetFilter(h)->Active);
    EXPECT_EQ(c->RemoteRecordCount(), 6);
    c->Destroy();
}

// Text-index parameter replies that do not fit what they announce.
struct BrokenParamsCase {
    const char* Name;
    std::vector<Bytes> Items;
};

void PrintTo(const BrokenParamsCase& b, std::ostream* os) { *os << b.Name; }

class RemoteTextParamsBrokenTest : public RemoteIndexFilterTest,
                                   public ::testing::WithParamInterface<BrokenParamsCase> {};

TEST_P(RemoteTextParamsBrokenTest, RaisesMalformedReplyAndLoadsOnTheNextAsk) {
    CreatePupils(kPupils);
    ServeIndexesRangesFilters();
    bool broken = true;
    // Copied for the same reason as in the failure test: the new handler takes the old one's place
    // in the map and still has to call it.
    const Handler normal = handlers.at(REQUEST_TEXTINDEXPARAMS);
    On(REQUEST_TEXTINDEXPARAMS, [&, normal](const RemoteTestRequest& r) {
        return broken ? RemoteTestReply::Ok(GetParam().Items) : normal(r);
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // The first ask meets the broken reply. Nothing of it may be kept, or the next getter would
    // answer from half-loaded parameters and not ask again.
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetStopWords(); }), KXDB_UNCOMPRESS);
    broken = false;
    std::vector<std::string> defaults;
    TKXDBCharSet space;
    TKXDBCharSet include;
    // CreatePupils sets no text-index parameters, so the table has the engine's defaults and these
    // are what the second reply has to bring.
    engine.GetDefaultTextIndexParams(defaults, space, include);
    EXPECT_EQ(c->GetStopWords().Count(), Server(*c).GetStopWords().Count());
    EXPECT_TRUE(c->GetSpaceChars() == space);
    // One failed request and one good one. The good reply serves both the words and the space
    // characters asked for after it.
    EXPECT_EQ(RequestsOf(REQUEST_TEXTINDEXPARAMS).size(), 2u);
    c->Destroy();
}

// A set of the right size, 32 bytes with one bit for each of 256 characters. Using it where a case
// is not about the sets leaves a single fault in the reply.
const Bytes kSet32(32, 0x01);

// The count reads as -1 in the first case, and in the second it promises a million words where one
// follows, so it must be checked against the items before anything is read or reserved. The next
// two have a set of 31 and of 33 bytes, once in each place. In the last case the word and one set
// are there, but the second set is not.
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteTextParamsBrokenTest,
    ::testing::Values(BrokenParamsCase{"NegativeCount", {ItemU32(0xFFFFFFFFu), kSet32, kSet32}},
                      BrokenParamsCase{"CountBeyondTheWords", {ItemU32(1000000), ItemText("und"), kSet32, kSet32}},
                      BrokenParamsCase{"ShortSet", {ItemU32(0), Bytes(31, 1), kSet32}},
                      BrokenParamsCase{"LongSet", {ItemU32(0), kSet32, Bytes(33, 1)}},
                      BrokenParamsCase{"MissingSet", {ItemU32(1), ItemText("und"), kSet32}}),
    [](const ::testing::TestParamInfo<BrokenParamsCase>& info) { return std::string(info.param.Name); });

}  // namespace remote_cursor_index_filter_test
}  // namespace
