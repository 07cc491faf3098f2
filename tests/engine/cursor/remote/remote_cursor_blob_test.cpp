// BLOB handles of a remote cursor: every handle has a twin on the server.
// Opening brings the content with the reply; reads, writes, sizes and frees
// go to the twin; a post sends the modified contents with the record. The
// loopback server carries each request out on its own cursor of the same
// table, so what a remote cursor writes is checked on the server's files and
// what a local cursor wrote is read back remotely.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/storage/files/record_format.h"
#include "engine/cursor/remote/remote_cursor_request.h"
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
namespace remote_cursor_blob_test {

// Field numbers count from 1 in the order MakeAkten declares the fields, so kNotiz (2) is
// def.Fields[1] there.
constexpr std::int32_t kNr = 1;
constexpr std::int32_t kNotiz = 2;   // memo
constexpr std::int32_t kBild = 3;    // compressed graphic
constexpr std::int32_t kAnlage = 4;  // plain BLOB
// Smallest block size: contents of a few hundred bytes span long chains.
constexpr std::int32_t kBlockSize = 64;
// The test server numbers the twins apart from its cursor's own handles, so
// a client that sent its local handle number instead would miss.
constexpr std::uint32_t kTwinOffset = 1000;

// Bytes of every value, zeros included.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
    // The step of 7 shares no factor with 256, so 256 consecutive bytes take every value once
    // before the sequence repeats. The cast wraps modulo 256. Pattern(5, 1) is 1, 8, 15, 22, 29;
    // different seeds make contents that a mix-up would reveal.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Fixture that plays the server's part for BLOB requests. The handlers capture this and look at
// the members at request time, so a test can arm or clear a fault between two calls. The twins map
// ties both sides together: the open handler fills it, the others look numbers up in it, and tests
// check it for leftovers.
class RemoteBlobTest : public kxtest::RemoteCursorFixture {
protected:
    // One BLOB handle of the server-side cursor and the record buffer that
    // refers to it, by the number the client knows it under.
    struct Twin {
        // Passed back to the server's cursor together with Record, because its BLOB calls find a
        // handle by field and record buffer rather than by number.
        std::int32_t Field = 0;
        // The copy the server's OpenBlob has changed: its field holds the server's own negated
        // handle. It has to be kept with the twin, since the client's record refers to a different
        // handle.
        Bytes Record;
    };

    void MakeAkten() {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Notiz", kxftBLOB}, {"Bild", kxftBLOB}, {"Anlage", kxftBLOB}}, {}, {"", {1}});
        // The definition has to be complete before CreateTable. Fields is indexed from 0, so [1]
        // is Notiz and [2] is Bild; Anlage keeps the defaults and Bild alone gets a compression
        // level.
        def.BlobBlockSize = kBlockSize;
        def.Fields[1].SubType = kxstMemo;
        def.Fields[2].SubType = kxstGraphic;
        def.Fields[2].CompressionLevel = 6;
        CreateTable("Akten", def);
    }

    // The server's handling of the BLOB requests. failCode (with failRequest)
    // makes one request answer with an engine error instead; damageOpen
    // breaks the open reply.
    void ServeBlobs() {
        // Request items are cursor handle, field, record, open mode and two flags, the last of
        // which marks a temporary handle. The reply is record, twin number and size, followed by
        // the content if there is any.
        On(REQUEST_OPENBLOB, [this](const RemoteTestRequest& r) {
            // Asked first in every handler, so a refused request leaves the server's cursor and
            // the twins as they were.
            if (auto refused = Refuse(r)) return *refused;
            TKXDBCursor& c = ServerCursor(r);
            const auto field = static_cast<std::int32_t>(ItemValue(r.Items.at(1)));
            // A copy, because OpenBlob writes the handle into the record buffer and the request is
            // const.
            Bytes record = r.Items.at(2);
            std::uint32_t size = 0;
            c.OpenBlob(field, record.data(), static_cast<std::uint8_t>(ItemValue(r.Items.at(3))),
                       ItemValue(r.Items.at(4)) != 0, ItemValue(r.Items.at(5)) != 0, size);
            // The server's cursor has stored its handle as a negative number in the record. A
            // stored -2, for example, means handle 2 and goes out as twin 1002.
            const std::uint32_t twin = Handle(c, record, field) + kTwinOffset;
            twins[twin] = Twin{field, record};
            std::vector<Bytes> items{record, ItemU32(twin), ItemU32(size)};
            // An empty BLOB is answered with three items; the content item exists just for sizes
            // above 0.
            if (size > 0) items.push_back(ServerRead(c, twins[twin]));
            // Runs after the twin is registered. A broken reply therefore still leaves an open
            // twin behind, which lets a test see whether the client releases it.
            if (damageOpen) damageOpen(items);
            return RemoteTestReply::Ok(items);
        });
        // Items 2 and 3 are the offset and the number of bytes wanted. The buffer is made that
        // large and then cut to what was read, so a read across the end answers with fewer bytes
        // and one behind the end with an empty item.
        On(REQUEST_GETBLOB, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            TKXDBCursor& c = ServerCursor(r);
            Twin& t = TwinOf(r);
            Bytes bytes(ItemValue(r.Items.at(3)));
            std::uint32_t got = 0;
            c.GetBlob(t.Field, t.Record.data(), static_cast<std::uint32_t>(ItemValue(r.Items.at(2))), bytes.data(),
                      static_cast<std::uint32_t>(bytes.size()), got, true);
            bytes.resize(got);
            // With extraGetBytes set, the reply is longer than the bytes read, which a client must
            // not copy into its caller's buffer unchecked.
            bytes.resize(bytes.size() + extraGetBytes, 0xEE);
            return RemoteTestReply::Ok({bytes});
        });
        // The offset is item 2 and the data item 3. No length is sent, as the size of the data
        // item gives it.
        On(REQUEST_PUTBLOB, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            Twin& t = TwinOf(r);
            const Bytes& data = r.Items.at(3);
            ServerCursor(r).PutBlob(t.Field, t.Record.data(), static_cast<std::uint32_t>(ItemValue(r.Items.at(2))),
                                    data.data(), static_cast<std::uint32_t>(data.size()), true);
            return RemoteTestReply::Ok();
        });
        On(REQUEST_TRUNCATEBLOB, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            Twin& t = TwinOf(r);
            ServerCursor(r).TruncateBlob(t.Field, t.Record.data(), static_cast<std::uint32_t>(ItemValue(r.Items.at(2))),
                                         true);
            return RemoteTestReply::Ok();
        });
        // sizeItem, when set, replaces the answer by an item of another width or value; the
        // server's handle itself is not affected.
        On(REQUEST_GETBLOBSIZE, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            Twin& t = TwinOf(r);
            std::uint32_t size = 0;
            ServerCursor(r).GetBlobSize(t.Field, t.Record.data(), size, true);
            return RemoteTestReply::Ok({sizeItem ? sizeItem(size) : ItemU32(size)});
        });
        // The number is taken before the free because it is the key to erase. The twin leaves the
        // map when its field no longer holds a negative reference, that is, when the server's
        // cursor has really given up the handle; while it is still open there, the entry stays.
        On(REQUEST_FREEBLOB, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            const auto number = static_cast<std::uint32_t>(ItemValue(r.Items.at(1)));
            Twin& t = TwinOf(r);
            TKXDBCursor& c = ServerCursor(r);
            c.FreeBlob(t.Field, t.Record.data(), true, ItemValue(r.Items.at(2)) != 0);
            if (Ref(c, t.Record, t.Field) >= 0) twins.erase(number);
            return RemoteTestReply::Ok();
        });
        // The server's cursor decides which handles go, so the map is brought into line afterwards
        // by probing: a number for which GetBlobHandle raises an error is gone. Subtracting
        // kTwinOffset gives back the cursor's own number, 1002 becoming 2. erase returns the next
        // entry, which keeps the iterator valid during the loop.
        On(REQUEST_FREEALLBLOBS, [this](const RemoteTestRequest& r) {
            if (auto refused = Refuse(r)) return *refused;
            TKXDBCursor& c = ServerCursor(r);
            c.FreeAllBlobs(ItemValue(r.Items.at(1)) != 0);
            for (auto it = twins.begin(); it != twins.end();) {
                if (kxtest::CodeOf([&] { c.GetBlobHandle(it->first - kTwinOffset); }) != 0)
                    it = twins.erase(it);
                else
                    ++it;
            }
            return RemoteTestReply::Ok();
        });
    }

    // Returns an error reply when the armed request code matches, otherwise nothing and the
    // handler carries on. A failCode of 0 means no fault is armed, whatever failRequest holds. The
    // last of the three texts is the table name that the client's error context must show.
    std::optional<RemoteTestReply> Refuse(const RemoteTestRequest& r) {
        if (failCode.load() == 0 || failRequest.load() != r.Code) return std::nullopt;
        return RemoteTestReply::Error(failCode.load(), {kxtest::ItemText(""), kxtest::ItemText("Schule"),
                                                        kxtest::ItemText("Akten")});
    }

    // Returns a reference, not a copy, because server calls may change the twin's record buffer
    // and later requests depend on that. An unknown number raises the engine's invalid handle
    // error, so a client sending its local number 1 instead of 1001 fails here.
    Twin& TwinOf(const RemoteTestRequest& r) {
        auto found = twins.find(static_cast<std::uint32_t>(ItemValue(r.Items.at(1))));
        if (found == twins.end()) RaiseError(KXDB_INVALIDBLOBHANDLE, {.Table = "Akten"});
        return found->second;
    }

    // A BLOB field starts with its NULL byte, and the 32-bit little-endian reference follows at
    // offset + 1. A negative value is an open handle with its sign turned; otherwise it is the
    // first block of the stored chain.
    static std::int32_t Ref(TKXDBCursor& c, const Bytes& record, std::int32_t field) {
        return GetLEInt32(record.data() + c.TableManager()->GetFieldDesc(field)->Offset + 1);
    }
    // Meaningful just while the field is open: -2 gives handle 2, whereas a chain reference would
    // wrap to a huge number that belongs to no handle.
    static std::uint32_t Handle(TKXDBCursor& c, const Bytes& record, std::int32_t field) {
        return static_cast<std::uint32_t>(-Ref(c, record, field));
    }
    // In these tests 1 stands for a field with content and 0 for an empty one.
    static std::uint8_t NullByte(TKXDBCursor& c, const Bytes& record, std::int32_t field) {
        return record[c.TableManager()->GetFieldDesc(field)->Offset];
    }

    // Asks for the size first and reads from offset 0 in one go; the result is cut to the count
    // the cursor reports.
    static Bytes ServerRead(TKXDBCursor& c, Twin& t) {
        std::uint32_t size = 0;
        c.GetBlobSize(t.Field, t.Record.data(), size, true);
        Bytes bytes(size);
        std::uint32_t got = 0;
        c.GetBlob(t.Field, t.Record.data(), 0, bytes.data(), size, got, true);
        bytes.resize(got);
        return bytes;
    }

    // A local cursor of the server's database.
    TKXDBCursor* OpenLocal() {
        // The caller owns the cursor and ends it with Destroy, as the helpers below do.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Akten");
        c->OpenCursor();
        return c;
    }

    // A record with the given contents, written by a local cursor.
    void AddLocal(std::int32_t nr, const Bytes& notiz, const Bytes& bild = {}) {
        TKXDBCursor* c = OpenLocal();
        Bytes record(c->RecordSize());
        c->InitRecord(record.data());
        c->SetFieldData(kNr, record.data(), &nr);
        // The pairs hold pointers to the parameters, so no content is copied. Both fields are
        // opened for writing even when the content is empty, which is how a record with an empty
        // memo comes about. The handles are temporary, so they are not freed one by one before
        // Destroy.
        for (const auto& [field, content] : {std::pair{kNotiz, &notiz}, std::pair{kBild, &bild}}) {
            std::uint32_t size = 0;
            c->OpenBlob(field, record.data(), KXDB_BLOB_OPEN_WRITE, true, true, size);
            c->PutBlob(field, record.data(), 0, content->data(), static_cast<std::uint32_t>(content->size()), true);
        }
        // Has to follow the PutBlob calls: until the record is appended, the contents belong to
        // open handles and not to a stored record.
        c->AppendRecord(record.data(), false, true);
        c->Destroy();
    }

    // The server's record of pupil file nr as a local cursor reads it
    // (with its record number in the link field).
    Bytes ServerRecord(std::int32_t nr) {
        // Walks the table from the start until Nr matches or GetNextRecord reports something other
        // than 0. A NULL in Nr does not count as a match, even if the value left in the variable
        // would fit.
        TKXDBCursor* c = OpenLocal();
        Bytes record(c->RecordSize());
        c->SetToBegin();
        Bytes found;
        while (found.empty() && c->GetNextRecord(record.data()) == 0) {
            std::int32_t value = 0;
            bool isNull = true;
            c->GetFieldData(kNr, record.data(), &value, isNull);
            if (!isNull && value == nr) found = record;
        }
        c->Destroy();
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros need a function returning
        // void. A missing record is reported here and comes back as an empty buffer, which callers
        // must not index.
        EXPECT_FALSE(found.empty()) << "no record " << nr;
        if (!found.empty()) {
            EXPECT_GT(TKXDBCursor::GetRecordNumber(found.data()), 0);
        }
        return found;
    }

    // A BLOB's content as a local cursor on the server's database reads it.
    Bytes ServerContent(std::int32_t nr, std::int32_t field) {
        // The record outlives the cursor that read it, as its field holds a chain reference and
        // not a handle of that cursor. A second cursor can therefore open the BLOB from it.
        Bytes record = ServerRecord(nr);
        // A missing record gives the same empty result as an empty BLOB; the failure recorded in
        // ServerRecord tells the two apart.
        if (record.empty()) return {};
        TKXDBCursor* c = OpenLocal();
        std::uint32_t size = 0;
        c->OpenBlob(field, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
        Bytes bytes(size);
        std::uint32_t got = 0;
        c->GetBlob(field, record.data(), 0, bytes.data(), size, got, true);
        bytes.resize(got);
        c->Destroy();
        return bytes;
    }

    // The server appends a record whose BLOB fields are those of its twins
    // (each twin's record buffer refers to the server's own handle).
    void ServerAppend(TKXDBCursor& server, Bytes& record) {
        // Every twin in the map is copied into this one record, so a test calling this may have
        // twins of a single record open. The 9 bytes are the whole field: the NULL byte and the 8
        // behind it, of which the first 4 are the reference. Without the copy, the record would
        // carry the client's handle numbers into the server's cursor.
        for (const auto& [number, t] : twins) {
            const std::uint32_t offset = server.TableManager()->GetFieldDesc(t.Field)->Offset;
            std::memcpy(record.data() + offset, t.Record.data() + offset, 9);
        }
        server.AppendRecord(record.data(), false, true);
    }

    // The server's side of a post: the BLOB list of a request from item at
    // on (count, then per BLOB server handle, temporary flag, size, content
    // when not empty) replaces its twins' contents. Returns the item after it.
    std::size_t ApplyPostedBlobs(TKXDBCursor& server, const RemoteTestRequest& r, std::size_t at) {
        // Consumes the list by moving the index along. For a list at item 2 with one BLOB of 120
        // bytes and one empty one, the count is item 2, the first BLOB takes items 3 to 6, the
        // second 7 to 9, and 10 is returned.
        const auto count = ItemValue(r.Items.at(at++));
        for (std::uint64_t i = 0; i < count; ++i) {
            // An unknown number throws std::out_of_range from map::at, so a client that posts a
            // wrong handle does not pass unnoticed.
            Twin& t = twins.at(static_cast<std::uint32_t>(ItemValue(r.Items.at(at++))));
            ++at;  // temporary flag
            const auto size = static_cast<std::uint32_t>(ItemValue(r.Items.at(at++)));
            // The old content is cut away first; otherwise a shorter new content would leave the
            // tail of the old one behind it.
            server.TruncateBlob(t.Field, t.Record.data(), 0, true);
            // An empty content has no item of its own. Moving the index here regardless would take
            // the next BLOB's handle for data.
            if (size > 0) {
                const Bytes& content = r.Items.at(at++);
                server.PutBlob(t.Field, t.Record.data(), 0, content.data(), size, true);
            }
        }
        return at;
    }

    // Reads the whole content through the remote cursor in pieces.
    static Bytes RemoteRead(TKXDBCursor& c, const Bytes& record, std::int32_t field, std::uint32_t piece) {
        // The size is asked once and bounds the loop. Each piece requests the full length and is
        // then cut to the count returned, so 300 bytes in pieces of 64 take five reads, the last
        // one giving 44.
        std::uint32_t size = 0;
        c.GetBlobSize(field, record.data(), size, true);
        Bytes all;
        for (std::uint32_t offset = 0; offset < size; offset += piece) {
            Bytes part(piece);
            std::uint32_t got = 0;
            c.GetBlob(field, record.data(), offset, part.data(), piece, got, true);
            part.resize(got);
            all.insert(all.end(), part.begin(), part.end());
            // A read that delivers nothing ends the loop early; the caller's comparison then fails
            // on the short content.
            if (got == 0) break;
        }
        return all;
    }

    // The handle comes from the client's record and is looked up in the client's cursor.
    // GetBlobHandle raises KXDB_INVALIDBLOBHANDLE if the field is not open.
    static TKXDBBlobBuffer* LocalHandle(TKXDBCursor& c, const Bytes& record, std::int32_t field) {
        return c.GetBlobHandle(Handle(c, record, field));
    }

    // Keyed by the number sent to the client, which is the server cursor's own handle plus
    // kTwinOffset.
    std::map<std::uint32_t, Twin> twins;
    // Written by the test while the handlers may read it, hence atomic. Setting it to a value
    // other than 0 is what arms the fault, so failRequest has to be set beforehand.
    std::atomic<std::uint16_t> failCode{0};
    std::atomic<std::uint16_t> failRequest{0};
    // Changes the items of an open reply in place; an empty function leaves the reply as it is.
    std::function<void(std::vector<Bytes>&)> damageOpen;
    std::function<Bytes(std::uint32_t)> sizeItem;
    // Number of surplus bytes added to a read reply; 0 sends exactly what was read.
    std::size_t extraGetBytes = 0;
};

// ---------------------------------------------------------------------------
// Reading: a memo written locally reads back remotely
// ---------------------------------------------------------------------------

TEST_F(RemoteBlobTest, LocallyWrittenContentsReadBackRemotelyInPieces) {
    MakeAkten();
    const Bytes notiz = Pattern(300, 1);
    const Bytes bild = Pattern(500, 9);
    AddLocal(1, notiz, bild);
    // The handlers are registered before StartRemote, an order all tests here keep.
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    // The record is fetched by a local cursor and still holds the chain reference. The copy in
    // before shows later what was sent and what freeing must restore.
    Bytes record = ServerRecord(1);
    const Bytes before = record;

    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    EXPECT_EQ(size, 300u);
    // 100 is the number of the server-side cursor. The record travels in its state before the
    // open, with the chain reference the server needs to find the content.
    const auto opened = RequestsOf(REQUEST_OPENBLOB);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Items,
              (std::vector<Bytes>{ItemU32(100), ItemU32(kNotiz), before, ItemU8(KXDB_BLOB_OPEN_READ), ItemU8(1),
                                  ItemU8(0)}));
    // The record names the client's own handle; the handle knows its twin.
    ASSERT_LT(Ref(*c, record, kNotiz), 0);
    EXPECT_EQ(NullByte(*c, record, kNotiz), 1);
    TKXDBBlobBuffer* handle = LocalHandle(*c, record, kNotiz);
    ASSERT_EQ(twins.size(), 1u);
    const std::uint32_t twin = twins.begin()->first;
    EXPECT_EQ(handle->ServerHandle(), twin);
    EXPECT_EQ(handle->Content(), notiz);
    // The handle remembers the chain reference it displaced from the record, which is what
    // FreeBlob writes back at the end.
    EXPECT_EQ(handle->FirstBlock(), Ref(*c, before, kNotiz));

    // Although the handle already holds the content from the open reply, reads and size queries
    // still go to the twin, as the counted requests show.
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 64), notiz);
    const auto sizes = RequestsOf(REQUEST_GETBLOBSIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].Items, (std::vector<Bytes>{ItemU32(100), ItemU32(twin)}));
    const auto reads = RequestsOf(REQUEST_GETBLOB);
    ASSERT_EQ(reads.size(), 5u);  // 4 x 64 + 44
    EXPECT_EQ(reads[1].Items, (std::vector<Bytes>{ItemU32(100), ItemU32(twin), ItemU32(64), ItemU32(64)}));

    // The ends as a local cursor has them: a piece across the end is cut,
    // an offset behind it reads nothing.
    Bytes tail(64);
    // A preset value other than 0 proves that GetBlob sets the count itself. From offset 290 of
    // 300 bytes just 10 are left.
    std::uint32_t got = 99;
    c->GetBlob(kNotiz, record.data(), 290, tail.data(), 64, got, true);
    EXPECT_EQ(got, 10u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, notiz.begin() + 290));
    c->GetBlob(kNotiz, record.data(), 400, tail.data(), 64, got, true);
    EXPECT_EQ(got, 0u);

    // The compressed field comes back as its plain bytes.
    c->OpenBlob(kBild, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    EXPECT_EQ(size, 500u);
    // The piece is larger than the content, so a single read must return 500 bytes and not fill up
    // to 1000.
    EXPECT_EQ(RemoteRead(*c, record, kBild, 1000), bild);
    EXPECT_EQ(ServerContent(1, kBild), bild);

    // Each field was opened once, so a single free per field is the last one and closes the twin
    // as well.
    c->FreeBlob(kNotiz, record.data(), true);
    c->FreeBlob(kBild, record.data(), true);
    // Each field has its chain back, and no twin is left on the server.
    EXPECT_EQ(Ref(*c, record, kNotiz), Ref(*c, before, kNotiz));
    EXPECT_EQ(Ref(*c, record, kBild), Ref(*c, before, kBild));
    EXPECT_TRUE(twins.empty());
    c->Destroy();
}

TEST_F(RemoteBlobTest, EmptyBlobOpensWithoutContentAndClearsTheNullByte) {
    MakeAkten();
    AddLocal(1, {}, Pattern(10, 3));
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    // Preset to 77 so that the 0 below must come from the open itself.
    std::uint32_t size = 77;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(NullByte(*c, record, kNotiz), 0);
    // The reply carries three items here, so the client must not expect a fourth; the handle
    // exists all the same, with empty content.
    EXPECT_TRUE(LocalHandle(*c, record, kNotiz)->Content().empty());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Writing: a memo written remotely reaches the server byte for byte
// ---------------------------------------------------------------------------

TEST_F(RemoteBlobTest, RemotelyWrittenContentReachesTheServerByteForByte) {
    MakeAkten();
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record(c->RecordSize());
    // InitRecord makes an empty record without stored BLOBs, so both opens below start from
    // nothing and the contents come entirely from the writes.
    c->InitRecord(record.data());
    const std::int32_t nr = 5;
    c->SetFieldData(kNr, record.data(), &nr);

    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
    c->OpenBlob(kBild, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
    const Bytes first = Pattern(200, 4);
    const Bytes second = Pattern(100, 50);
    c->PutBlob(kNotiz, record.data(), 0, first.data(), 200, true);
    c->PutBlob(kNotiz, record.data(), 150, second.data(), 100, true);  // overlaps and grows to 250
    c->TruncateBlob(kNotiz, record.data(), 230, true);
    c->TruncateBlob(kNotiz, record.data(), 260, true);  // grows with zero bytes
    // Replays the calls on a plain buffer: 200 bytes grow to 250, with 150 to 249 taken from
    // second; the cut to 230 drops its last 20 bytes; growing to 260 adds 30 zeros. Bytes 230 to
    // 249 tell most, as they must read as zero and not as the data cut off before.
    Bytes expected = first;
    expected.resize(250);
    std::copy(second.begin(), second.end(), expected.begin() + 150);
    expected.resize(230);
    expected.resize(260, 0);
    const Bytes picture = Pattern(400, 200);
    c->PutBlob(kBild, record.data(), 0, picture.data(), 400, true);

    const std::uint32_t twinNotiz = LocalHandle(*c, record, kNotiz)->ServerHandle();
    const auto puts = RequestsOf(REQUEST_PUTBLOB);
    // Two writes to Notiz and one to Bild. The one checked is the overlapping write, sent with its
    // own offset and its 100 bytes and not as the merged content.
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(puts[1].Items, (std::vector<Bytes>{ItemU32(100), ItemU32(twinNotiz), ItemU32(150), second}));
    const auto truncates = RequestsOf(REQUEST_TRUNCATEBLOB);
    ASSERT_EQ(truncates.size(), 2u);
    EXPECT_EQ(truncates[0].Items, (std::vector<Bytes>{ItemU32(100), ItemU32(twinNotiz), ItemU32(230)}));

    // Client and server hold the same content; the field's NULL byte follows.
    EXPECT_EQ(LocalHandle(*c, record, kNotiz)->Content(), expected);
    EXPECT_TRUE(LocalHandle(*c, record, kNotiz)->Modified());
    EXPECT_EQ(NullByte(*c, record, kNotiz), 1);
    // Reads from the twin, whereas the check of Content above looks at the client's copy; together
    // they show that both sides applied the same changes.
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 100), expected);

    // The server posts its record: the table holds exactly what was written.
    ServerAppend(*serverCursors.at(100), record);
    EXPECT_EQ(ServerContent(5, kNotiz), expected);
    EXPECT_EQ(ServerContent(5, kBild), picture);
    c->Destroy();
}

TEST_F(RemoteBlobTest, WritesToAHandleOpenedForReadingSendNothingAndChangeNothing) {
    MakeAkten();
    const Bytes notiz = Pattern(40, 1);
    AddLocal(1, notiz);
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    const Bytes data = Pattern(10, 99);
    // The mode given at the open is enforced by the client: both calls return without an error and
    // without a request. Had either been applied, the first 10 bytes or the whole content would
    // differ below.
    c->PutBlob(kNotiz, record.data(), 0, data.data(), 10, true);
    c->TruncateBlob(kNotiz, record.data(), 0, true);
    EXPECT_TRUE(RequestsOf(REQUEST_PUTBLOB).empty());
    EXPECT_TRUE(RequestsOf(REQUEST_TRUNCATEBLOB).empty());
    EXPECT_EQ(LocalHandle(*c, record, kNotiz)->Content(), notiz);
    EXPECT_FALSE(LocalHandle(*c, record, kNotiz)->Modified());
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 64), notiz);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Posting: the modified contents travel with the record
// ---------------------------------------------------------------------------

TEST_F(RemoteBlobTest, PostSendsTheModifiedContentsAndReleasesTemporaryHandles) {
    MakeAkten();
    ServeBlobs();
    // The server's side of a post: the contents sent replace its twins'
    // contents, then its record (with its own handles) is appended.
    On(REQUEST_APPENDRECORD, [this](const RemoteTestRequest& r) {
        // The request here is built by hand, so the record is item 1 and the BLOB list starts at
        // item 2. The contents must be in the twins before the append, because that is what stores
        // them with the record.
        TKXDBCursor& server = ServerCursor(r);
        Bytes record = r.Items.at(1);
        ApplyPostedBlobs(server, r, 2);
        ServerAppend(server, record);
        return RemoteTestReply::Ok();
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record(c->RecordSize());
    c->InitRecord(record.data());
    const std::int32_t nr = 8;
    c->SetFieldData(kNr, record.data(), &nr);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, true, size);   // temporary
    c->OpenBlob(kBild, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);   // a stream's
    c->OpenBlob(kAnlage, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);  // not modified
    const Bytes notiz = Pattern(120, 17);
    c->PutBlob(kNotiz, record.data(), 0, notiz.data(), 120, true);
    // Cutting an already empty BLOB still counts as a modification, so it is posted with size 0;
    // the server could not otherwise be told that the field is to be empty.
    c->TruncateBlob(kBild, record.data(), 0, true);  // modified, empty
    // Twin and handle numbers are noted before the post, since the temporary handle can no longer
    // be looked up afterwards.
    const std::uint32_t twinNotiz = LocalHandle(*c, record, kNotiz)->ServerHandle();
    const std::uint32_t twinBild = LocalHandle(*c, record, kBild)->ServerHandle();
    const std::uint32_t bildHandle = Handle(*c, record, kBild);
    const std::uint32_t notizHandle = Handle(*c, record, kNotiz);

    {
        // The record is written first, then the BLOB list, matching the order in which the handler
        // takes the items. Nothing goes out until Exchange.
        TKXDBRemoteCursorRequest request(*c, REQUEST_APPENDRECORD);
        request.WriteRecord(record.data());
        c->WriteRemoteBlobs(request, record.data());
        request.Exchange();
    }
    // Called once the exchange has succeeded. It drops the temporary handles and clears the
    // modified mark on the rest; doing so before a failed post would lose contents the server does
    // not have yet.
    c->RemoteBlobsPosted();

    const auto posts = RequestsOf(REQUEST_APPENDRECORD);
    ASSERT_EQ(posts.size(), 1u);
    // record, count, then per handle: twin, temporary, size, content (not
    // for an empty one); the unmodified handle is not sent.
    EXPECT_EQ(std::vector<Bytes>(posts[0].Items.begin() + 2, posts[0].Items.end()),
              (std::vector<Bytes>{ItemU32(2), ItemU32(twinNotiz), ItemU8(1), ItemU32(120), notiz, ItemU32(twinBild),
                                  ItemU8(0), ItemU32(0)}));
    // Read by a local cursor, so this checks the stored table and not the state of open handles.
    EXPECT_EQ(ServerContent(8, kNotiz), notiz);
    EXPECT_TRUE(ServerContent(8, kBild).empty());

    // The temporary handle is gone (without a request: the server's post
    // released its own); the stream's handle stays, no longer modified.
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(notizHandle); }), KXDB_INVALIDBLOBHANDLE);
    EXPECT_FALSE(c->GetBlobHandle(bildHandle)->Modified());
    EXPECT_TRUE(RequestsOf(REQUEST_FREEALLBLOBS).empty());
    c->Destroy();
}

// The whole road through the cursor's own append: open, put, truncate,
// AppendRecord; the server's table holds the bytes.
TEST_F(RemoteBlobTest, AppendedRecordCarriesItsMemoToTheServersTable) {
    MakeAkten();
    ServeBlobs();
    // Append request: handle, position (key, Bof, Eof), record, BLOBs, five
    // flags; reply: the new record number, cursor state.
    On(REQUEST_APPENDRECORD, [this](const RemoteTestRequest& r) {
        // The record is item 4 behind the position, and the list starts at item 5. With two BLOBs
        // that have content, the list ends before item 14 and the request has 19 items.
        TKXDBCursor& server = ServerCursor(r);
        Bytes record = r.Items.at(4);
        const std::size_t at = ApplyPostedBlobs(server, r, 5);
        EXPECT_EQ(r.Items.size(), at + 5);  // the flags follow the BLOBs
        ServerAppend(server, record);
        // The server's append has put the new record number into its copy of the record; sent
        // back, it becomes the number in the client's record.
        std::vector<Bytes> items{ItemU32(static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(record.data())))};
        AppendState(server, items);
        return RemoteTestReply::Ok(items);
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record(c->RecordSize());
    c->InitRecord(record.data());
    const std::int32_t nr = 12;
    c->SetFieldData(kNr, record.data(), &nr);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);  // a stream's
    c->OpenBlob(kBild, record.data(), KXDB_BLOB_OPEN_WRITE, true, true, size);    // temporary
    // 333 bytes are written and cut to 250, so the table must hold the first 250: the post sends
    // the content as it stands, not the history of writes.
    const Bytes notiz = Pattern(333, 21);
    const Bytes bild = Pattern(180, 77);
    c->PutBlob(kNotiz, record.data(), 0, notiz.data(), 333, true);
    c->TruncateBlob(kNotiz, record.data(), 250, true);
    c->PutBlob(kBild, record.data(), 0, bild.data(), 180, true);
    // Both numbers are noted first, because the append releases the temporary handle and the
    // record can then no longer serve to find it.
    const std::uint32_t notizHandle = Handle(*c, record, kNotiz);
    const std::uint32_t bildHandle = Handle(*c, record, kBild);

    c->AppendRecord(record.data(), false, true);

    EXPECT_EQ(ServerContent(nr, kNotiz), Bytes(notiz.begin(), notiz.begin() + 250));
    EXPECT_EQ(ServerContent(nr, kBild), bild);
    // The client learns the number from the reply alone; comparing it with the stored record shows
    // that the reply was read at the right place.
    EXPECT_EQ(TKXDBCursor::GetRecordNumber(record.data()), TKXDBCursor::GetRecordNumber(ServerRecord(nr).data()));
    EXPECT_FALSE(c->GetBlobHandle(notizHandle)->Modified());
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(bildHandle); }), KXDB_INVALIDBLOBHANDLE);
    c->Destroy();
}

TEST_F(RemoteBlobTest, ModifiedBlobsOfTwoRecordsAreRefusedBeforeAnythingIsSent) {
    MakeAkten();
    AddLocal(1, Pattern(5, 1));
    AddLocal(2, Pattern(5, 2));
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes first = ServerRecord(1);
    Bytes second = ServerRecord(2);
    std::uint32_t size = 0;
    const Bytes data = Pattern(3, 9);
    // Both records have an open, modified Notiz on the same cursor. A post carries one record and
    // a list of BLOBs without saying which record each belongs to, so the second content would end
    // up with the wrong record.
    for (Bytes* record : {&first, &second}) {
        c->OpenBlob(kNotiz, record->data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
        c->PutBlob(kNotiz, record->data(), 0, data.data(), 3, true);
    }
    // The error comes from WriteRemoteBlobs, before Exchange is reached, so the half-built request
    // is dropped and the server sees no append.
    EXPECT_EQ(kxtest::CodeOf([&] {
                  TKXDBRemoteCursorRequest request(*c, REQUEST_APPENDRECORD);
                  request.WriteRecord(first.data());
                  c->WriteRemoteBlobs(request, first.data());
                  request.Exchange();
              }),
              KXDB_MEMOCORRUPT);
    EXPECT_TRUE(RequestsOf(REQUEST_APPENDRECORD).empty());
    // The cursor goes on working.
    Bytes expected = Pattern(5, 1);
    // The first three of five bytes are replaced: 1, 8, 15, 22, 29 becomes 9, 16, 23, 22, 29.
    std::copy(data.begin(), data.end(), expected.begin());
    EXPECT_EQ(RemoteRead(*c, first, kNotiz, 64), expected);
    // The refused post must not clear the modified mark, or the change would be left out of a
    // later one.
    EXPECT_TRUE(c->GetBlobHandle(Handle(*c, first, kNotiz))->Modified());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Sharing, freeing, taking contents from another reply
// ---------------------------------------------------------------------------

TEST_F(RemoteBlobTest, SecondOpenSharesTheHandleAndOnlyTheLastFreeReachesTheServer) {
    MakeAkten();
    AddLocal(1, Pattern(70, 1));
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    // Noted before the first open replaces it by a handle; the last free has to bring exactly this
    // value back.
    const std::int32_t chain = Ref(*c, record, kNotiz);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    const std::int32_t ref = Ref(*c, record, kNotiz);
    // The field already refers to an open handle, so the client raises its open count to 2 and
    // takes the size of 70 from what it holds, without asking the server.
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    EXPECT_EQ(size, 70u);
    EXPECT_EQ(Ref(*c, record, kNotiz), ref);
    EXPECT_EQ(RequestsOf(REQUEST_OPENBLOB).size(), 1u);
    EXPECT_EQ(LocalHandle(*c, record, kNotiz)->OpenCount(), 2);
    const std::uint32_t twin = LocalHandle(*c, record, kNotiz)->ServerHandle();

    // Lowers the count from 2 to 1. The twin was opened once on the server, so a request now would
    // close it under the remaining user.
    c->FreeBlob(kNotiz, record.data(), true);
    EXPECT_TRUE(RequestsOf(REQUEST_FREEBLOB).empty());
    EXPECT_EQ(Ref(*c, record, kNotiz), ref);

    // The fourth argument reaches the server as the last item of the request, which is why a 1 is
    // expected there.
    c->FreeBlob(kNotiz, record.data(), true, true);
    const auto frees = RequestsOf(REQUEST_FREEBLOB);
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_EQ(frees[0].Items, (std::vector<Bytes>{ItemU32(100), ItemU32(twin), ItemU8(1)}));
    EXPECT_EQ(Ref(*c, record, kNotiz), chain);
    EXPECT_TRUE(twins.empty());
    c->Destroy();
}

TEST_F(RemoteBlobTest, FreeAllBlobsAsksTheServerUnlessToldNot) {
    MakeAkten();
    AddLocal(1, Pattern(20, 1), Pattern(30, 2));
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, true, size);   // temporary
    c->OpenBlob(kBild, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);   // kept
    const std::uint32_t notizHandle = Handle(*c, record, kNotiz);
    const std::uint32_t bildHandle = Handle(*c, record, kBild);

    // With false just the temporary handles go. Client and server apply the same rule to their own
    // handles, which leaves Bild open on both sides.
    c->FreeAllBlobs(false);
    auto frees = RequestsOf(REQUEST_FREEALLBLOBS);
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_EQ(frees[0].Items, (std::vector<Bytes>{ItemU32(100), ItemU8(0)}));
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(notizHandle); }), KXDB_INVALIDBLOBHANDLE);
    EXPECT_NE(c->GetBlobHandle(bildHandle), nullptr);
    EXPECT_EQ(twins.size(), 1u);

    // The second argument suppresses the request: the client drops its handle to Bild while the
    // twin stays open on the server, and the request count remains at 1.
    c->FreeAllBlobs(true, true);
    EXPECT_EQ(RequestsOf(REQUEST_FREEALLBLOBS).size(), 1u);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(bildHandle); }), KXDB_INVALIDBLOBHANDLE);

    // The record is a temporary that ends with this statement, and the reference to the new handle
    // goes with it. FreeAllBlobs can still release the handle because it does not need a record.
    c->OpenBlob(kNotiz, ServerRecord(1).data(), KXDB_BLOB_OPEN_READ, true, false, size);
    c->FreeAllBlobs(true);
    frees = RequestsOf(REQUEST_FREEALLBLOBS);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[1].Items, (std::vector<Bytes>{ItemU32(100), ItemU8(1)}));
    // The twin of Bild left over from the suppressed request is released here as well, since true
    // covers handles that are not temporary.
    EXPECT_TRUE(twins.empty());
    c->Destroy();
}

// The BLOB items of a reply the caller is reading (a cloned record's copies):
// no request of its own, the record's references are the server's.
TEST_F(RemoteBlobTest, ContentsThatCameWithAnotherReplyBecomeWriteHandles) {
    MakeAkten();
    const Bytes notiz = Pattern(90, 33);
    AddLocal(1, notiz);
    ServeBlobs();
    On(REQUEST_CLONECURRECORD, [this](const RemoteTestRequest& r) {
        TKXDBCursor& server = ServerCursor(r);
        // A handle the server holds already, so that its numbers and the
        // client's differ.
        Bytes spacer = ServerRecord(1);
        // The spacer takes handle 1 of the server's cursor, so Notiz gets handle 2 and twin 1002
        // while the client's first handle is 1. With equal numbers, a reference left untranslated
        // would go unnoticed.
        std::uint32_t size = 0;
        server.OpenBlob(kBild, spacer.data(), KXDB_BLOB_OPEN_READ, true, false, size);
        Bytes record = ServerRecord(1);
        server.OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
        const std::uint32_t twin = Handle(server, record, kNotiz) + kTwinOffset;
        twins[twin] = Twin{kNotiz, record};
        // The items have the same order as in an open reply, so the client can read them the same
        // way.
        return RemoteTestReply::Ok({record, ItemU32(twin), ItemU32(size), ServerRead(server, twins[twin])});
    });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record(c->RecordSize());
    std::uint32_t size = 0;
    {
        // The final true of OpenBlob takes the BLOB from the reply being read. It must therefore
        // run after ReadRecord, which consumes the item in front, and while the request object
        // still exists.
        TKXDBRemoteCursorRequest request(*c, REQUEST_CLONECURRECORD);
        request.Exchange();
        request.ReadRecord(record.data());
        EXPECT_EQ(Ref(*c, record, kNotiz), -2);  // the server's handle
        c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size, true);
    }
    EXPECT_TRUE(RequestsOf(REQUEST_OPENBLOB).empty());
    EXPECT_EQ(size, 90u);
    EXPECT_EQ(Ref(*c, record, kNotiz), -1);  // the client's own handle
    TKXDBBlobBuffer* handle = LocalHandle(*c, record, kNotiz);
    EXPECT_EQ(handle->ServerHandle(), 2 + kTwinOffset);
    EXPECT_EQ(handle->Content(), notiz);
    // Marked as modified at once although nothing was written, so that the next post sends the
    // copied content along with its record.
    EXPECT_TRUE(handle->Modified());
    EXPECT_EQ(handle->FirstBlock(), 0);  // a copy has no chain of its own yet
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 50), notiz);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Server errors reach the caller; the cursor stays usable
// ---------------------------------------------------------------------------

struct RefusedCase {
    // Serves as the suffix of the test name, so it has to be unique within the list and made of
    // letters and digits.
    const char* Name;
    // Selects both the operation the test performs and the request the server refuses.
    std::uint16_t Request;
    std::uint16_t Code;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RemoteBlobRefusedTest : public RemoteBlobTest, public ::testing::WithParamInterface<RefusedCase> {};

// Opens the BLOB, lets the server refuse one operation, checks that the client is unchanged, and
// then runs ordinary operations. The client may thus apply a change to its own copy no sooner than
// the server has accepted it.
TEST_P(RemoteBlobRefusedTest, TheServersCodeReachesTheCallerAndNothingIsLostLocally) {
    const RefusedCase& p = GetParam();
    MakeAkten();
    const Bytes notiz = Pattern(60, 5);
    AddLocal(1, notiz);
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    const Bytes before = record;
    std::uint32_t size = 0;
    // For the open case itself no handle may exist yet, as a second open would be shared locally
    // and send no request.
    if (p.Request != REQUEST_OPENBLOB)
        c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
    const Bytes opened = record;

    // The request code is set before the error code, since a failCode other than 0 is what makes
    // Refuse act.
    failRequest = p.Request;
    failCode = p.Code;
    const Bytes data = Pattern(10, 1);
    std::uint32_t got = 0;
    Bytes buffer(64);
    TKXDBErrorContext raised;
    const std::uint16_t code = kxtest::CodeOf(
        [&] {
            switch (p.Request) {
                case REQUEST_OPENBLOB:
                    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
                    break;
                case REQUEST_GETBLOB:
                    c->GetBlob(kNotiz, record.data(), 0, buffer.data(), 64, got, true);
                    break;
                case REQUEST_PUTBLOB:
                    c->PutBlob(kNotiz, record.data(), 0, data.data(), 10, true);
                    break;
                case REQUEST_TRUNCATEBLOB:
                    c->TruncateBlob(kNotiz, record.data(), 0, true);
                    break;
                case REQUEST_GETBLOBSIZE:
                    c->GetBlobSize(kNotiz, record.data(), size, true);
                    break;
                case REQUEST_FREEBLOB:
                    c->FreeBlob(kNotiz, record.data(), true);
                    break;
                case REQUEST_FREEALLBLOBS:
                    c->FreeAllBlobs(true);
                    break;
            }
        },
        &raised);
    // Disarmed before the checks, because the reads and writes below need a server that answers
    // normally.
    failCode = 0;
    EXPECT_EQ(code, p.Code);
    EXPECT_EQ(raised.Table, "Akten");

    // Nothing changed locally: the record, the handle and its content.
    EXPECT_EQ(record, opened);
    // After a refused open no handle may remain; the client's first would have number 1. The BLOB
    // is then opened so that the common part below applies to this case too.
    if (p.Request == REQUEST_OPENBLOB) {
        EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
        c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_WRITE, true, false, size);
    } else {
        TKXDBBlobBuffer* handle = LocalHandle(*c, record, kNotiz);
        // Matters most for the refused write and truncate: content and modified mark must be as
        // before the call, and after a refused free the open count must still be 1.
        EXPECT_EQ(handle->Content(), notiz);
        EXPECT_FALSE(handle->Modified());
        EXPECT_EQ(handle->OpenCount(), 1);
    }
    // The same operations work once the server agrees again.
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 64), notiz);
    // Written but not posted, so the free drops the change, and the record gets its old reference
    // and NULL byte back.
    c->PutBlob(kNotiz, record.data(), 0, data.data(), 10, true);
    c->FreeBlob(kNotiz, record.data(), true);
    EXPECT_EQ(record, before);
    EXPECT_TRUE(twins.empty());
    c->Destroy();
}

// One row per BLOB request. The codes are arbitrary picks the server hands out; what counts is
// that the same one arrives at the caller.
INSTANTIATE_TEST_SUITE_P(
    Requests, RemoteBlobRefusedTest,
    ::testing::Values(RefusedCase{"Open", REQUEST_OPENBLOB, KXDB_KEYORRECDELETED},
                      RefusedCase{"Get", REQUEST_GETBLOB, KXDB_MEMOCORRUPT},
                      RefusedCase{"Put", REQUEST_PUTBLOB, KXDB_INVALIDBLOBLEN},
                      RefusedCase{"Truncate", REQUEST_TRUNCATEBLOB, KXDB_INVALIDBLOBLEN},
                      RefusedCase{"Size", REQUEST_GETBLOBSIZE, KXDB_INVALIDBLOBHANDLE},
                      RefusedCase{"Free", REQUEST_FREEBLOB, KXDB_INVALIDBLOBHANDLE},
                      RefusedCase{"FreeAll", REQUEST_FREEALLBLOBS, KXDB_MEMOCORRUPT}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Replies that do not fit what they describe
// ---------------------------------------------------------------------------

struct BrokenOpenCase {
    // Becomes part of the test name, as in RefusedCase.
    const char* Name;
    // Items of the open reply: 0 record, 1 server handle, 2 size, 3 content.
    std::function<void(std::vector<Bytes>&)> Damage;
    bool TwinKnown;  // the server handle could be read: the twin is released
};
void PrintTo(const BrokenOpenCase& c, std::ostream* os) { *os << c.Name; }

class RemoteBlobBrokenOpenTest : public RemoteBlobTest, public ::testing::WithParamInterface<BrokenOpenCase> {};

// The server opens its twin normally and just the reply is damaged. The client must then undo its
// side completely and, if it could read the twin's number, free the twin too.
TEST_P(RemoteBlobBrokenOpenTest, RaisesMalformedReplyAndLeavesNoHandle) {
    MakeAkten();
    const Bytes notiz = Pattern(100, 8);
    AddLocal(1, notiz);
    ServeBlobs();
    damageOpen = GetParam().Damage;
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    const Bytes before = record;
    // Preset so that the 0 expected after the failure must have been written by OpenBlob.
    std::uint32_t size = 55;
    EXPECT_EQ(kxtest::CodeOf([&] {
                  c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
              }),
              KXDB_UNCOMPRESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(record, before);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
    // Without a readable number the client has nothing to name in a free request, so none is
    // expected and the twin remains in the map; that is why the map is checked just for the other
    // cases.
    EXPECT_EQ(RequestsOf(REQUEST_FREEBLOB).size(), GetParam().TwinKnown ? 1u : 0u);
    if (GetParam().TwinKnown) {
        EXPECT_TRUE(twins.empty());
    }

    // A sound reply opens the BLOB afterwards.
    damageOpen = nullptr;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(LocalHandle(*c, record, kNotiz)->Content(), notiz);
    c->Destroy();
}

// The content has 100 bytes, so 101 and 99 miss it by one on either side. The short items have the
// wrong width for their field. A short record fails before the twin's number is read, hence false
// there, while faults in size or content come after it.
INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteBlobBrokenOpenTest,
    ::testing::Values(
        BrokenOpenCase{"SizeBeyondTheContent", [](std::vector<Bytes>& items) { items[2] = ItemU32(101); }, true},
        BrokenOpenCase{"SizeBelowTheContent", [](std::vector<Bytes>& items) { items[2] = ItemU32(99); }, true},
        BrokenOpenCase{"HugeSize", [](std::vector<Bytes>& items) { items[2] = ItemU32(0xFFFFFFF0u); }, true},
        BrokenOpenCase{"ContentMissing", [](std::vector<Bytes>& items) { items.pop_back(); }, true},
        BrokenOpenCase{"ShortSize", [](std::vector<Bytes>& items) { items[2] = kxtest::ItemU16(100); }, true},
        BrokenOpenCase{"ShortRecord", [](std::vector<Bytes>& items) { items[0].pop_back(); }, false},
        BrokenOpenCase{"ShortServerHandle", [](std::vector<Bytes>& items) { items[1] = kxtest::ItemU16(7); },
                       false}),
    [](const ::testing::TestParamInfo<BrokenOpenCase>& info) { return std::string(info.param.Name); });

TEST_F(RemoteBlobTest, ReadAndSizeRepliesBeyondWhatWasAskedAreRefused) {
    MakeAkten();
    const Bytes notiz = Pattern(100, 8);
    AddLocal(1, notiz);
    ServeBlobs();
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Akten");
    Bytes record = ServerRecord(1);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, record.data(), KXDB_BLOB_OPEN_READ, true, false, size);

    // More bytes than the caller's buffer holds: refused before any copy
    // (the guard bytes behind the asked count stay untouched).
    extraGetBytes = 1;
    // 20 bytes are provided but 16 asked for, and the reply has 17. The surplus byte would still
    // fit into the buffer, so a client that copied it would not crash but overwrite a guard byte.
    Bytes buffer(20, 0x11);
    std::uint32_t got = 77;
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlob(kNotiz, record.data(), 0, buffer.data(), 16, got, true); }),
              KXDB_UNCOMPRESS);
    // The count is reset as well, so a caller that ignores the error does not take the preset 77
    // for data.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer, Bytes(20, 0x11));
    extraGetBytes = 0;

    // Two items have the wrong width, 8 and 2 bytes instead of 4, though their value of 100 would
    // be right. The third has the right width but a value of 2147483648, one more than a signed
    // 32-bit number holds.
    for (const Bytes& item : {kxtest::ItemU64(100), kxtest::ItemU16(100), ItemU32(0x80000000u)}) {
        // The item is captured by value, so the function does not depend on the loop's reference.
        sizeItem = [item](std::uint32_t) { return item; };
        size = 5;
        EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobSize(kNotiz, record.data(), size, true); }), KXDB_UNCOMPRESS);
        EXPECT_EQ(size, 0u);
    }
    // The true size is needed again, because RemoteRead bounds its loop by it. The handle has
    // survived four refused replies and delivers 100 bytes in pieces of 30, 30, 30 and 10.
    sizeItem = nullptr;
    EXPECT_EQ(RemoteRead(*c, record, kNotiz, 30), notiz);
    c->Destroy();
}

}  // namespace remote_cursor_blob_test
}  // namespace
