// Table operations of a remote cursor: create, delete, rename, copy and
// empty, the data header of a closed table, optimise, verify and repair,
// upgrade, alter, delimited-text import and export and table streams. The
// loopback server carries each request out on a local cursor of the
// fixture's database, so what a remote call leaves behind is checked in the
// server's folder with local cursors. The server passes on the progress and
// log lines its own run reports, as callbacks before its reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/old_table_writer.h"
#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;

namespace {
namespace remote_table_ops_test {

using Pupils = std::vector<std::pair<std::int32_t, std::string>>;
// Stored in this order the numbers run 3, 1, 2, while the primary index and the name order both
// give 1, 2, 3. A test can therefore tell physical order from index order, but not the two indexes
// from each other.
const Pupils kPupils = {{3, "Weber"}, {1, "Albers"}, {2, "Becker"}};

// The items of a request, read one after the other from item 1 on (item 0
// is the cursor handle).
class ItemReader {
public:
    // Keeps a reference to the request's items, so a reader must not outlive the request it was
    // made from.
    explicit ItemReader(const RemoteTestRequest& r) : items_(r.Items) {}
    // A request with too few items makes at() throw std::out_of_range here instead of reading past
    // the end. Each call moves on by one item, so the handlers must read in the exact order in
    // which the client writes.
    const Bytes& Next() { return items_.at(pos_++); }
    std::uint64_t Value() { return kxtest::ItemValue(Next()); }
    bool Flag() { return Value() != 0; }
    std::string Text() {
        const Bytes& b = Next();
        return std::string(b.begin(), b.end());
    }
    // Counts the items not yet read. The copy and stream handlers use it to find out whether the
    // client sent the items that depend on the server version.
    std::size_t Left() const { return items_.size() - pos_; }

private:
    const std::vector<Bytes>& items_;
    // Starts behind the cursor handle, which the handlers pass over because ServerCursor looks the
    // cursor up from the request itself.
    std::size_t pos_ = 1;
};

// The definition items that create and alter share.
struct SentDefinition {
    std::string Table;
    std::uint32_t Locale = 0;
    std::uint16_t Major = 0, Minor = 0;
    bool Encrypted = false;
    std::string Password, Description;
    std::int32_t PageSize = 0, BlockSize = 0, LastAutoInc = 0;
    // Keeps "no list sent" apart from "an empty list sent": a count of -1 leaves it false, a count
    // of 0 sets it with StopWords empty.
    bool HasStopWords = false;
    std::vector<std::string> StopWords;
    TKXDBCharSet Spaces, Includes;
    std::vector<TKXDBFieldDescriptor> Fields;
    // Counts the secondary indexes alone. The primary index in slot 0 and the text index in
    // kTextIndexSlot are sent in addition and are not part of this number.
    std::int32_t IndexCount = 0;
    TKXDBIndexDescriptorSlots Indexes{};

    // Reads up to the two character sets, which is as far as create and alter agree. What follows
    // differs: create goes on with its overwrite flag, alter with three flags of its own, so each
    // handler reads that part itself before it calls ReadDescriptors.
    void ReadHead(ItemReader& in) {
        Table = in.Text();
        Locale = static_cast<std::uint32_t>(in.Value());
        Major = static_cast<std::uint16_t>(in.Value());
        Minor = static_cast<std::uint16_t>(in.Value());
        Encrypted = in.Flag();
        Password = in.Text();
        Description = in.Text();
        PageSize = static_cast<std::int32_t>(in.Value());
        BlockSize = static_cast<std::int32_t>(in.Value());
        LastAutoInc = static_cast<std::int32_t>(in.Value());
        // The cast back to a signed number matters: the item 0xFFFFFFFF becomes -1, so
        // HasStopWords stays false and the loop below reads no words. Kept unsigned, it would ask
        // for some four billion items.
        const auto count = static_cast<std::int32_t>(in.Value());
        HasStopWords = count >= 0;
        for (std::int32_t i = 0; i < count; ++i) StopWords.push_back(in.Text());
        ReadSet(in, Spaces);
        ReadSet(in, Includes);
    }
    // Must be called when the reader stands on the first descriptor. It consumes fieldCount items
    // and then indexCount + 2 more: with 3 fields and 1 secondary index these are 3 field items,
    // slots 0 and 1, and the text index, 6 in all.
    void ReadDescriptors(ItemReader& in, std::uint64_t fieldCount, std::uint64_t indexCount) {
        IndexCount = static_cast<std::int32_t>(indexCount);
        for (std::uint64_t i = 0; i < fieldCount; ++i) {
            const Bytes& item = in.Next();
            EXPECT_EQ(item.size(), KXDB_FIELD_DESC_SIZE);
            TKXDBFieldDescriptor d;
            ReadFieldDescriptor(item.data(), d);
            Fields.push_back(d);
        }
        // The bound is inclusive because slot 0 holds the primary index and the secondary indexes
        // take slots 1 to IndexCount.
        for (std::int32_t slot = 0; slot <= IndexCount; ++slot) ReadIndex(in, Indexes[static_cast<std::size_t>(slot)]);
        ReadIndex(in, Indexes[kTextIndexSlot]);
    }
    // A null result tells the engine that no list was given, which differs from an empty list. The
    // caller owns the list and has to keep it until the engine call that gets its raw pointer has
    // returned.
    std::unique_ptr<TKXDBLocaleStringList> StopWordList() const {
        if (!HasStopWords) return nullptr;
        auto list = std::make_unique<TKXDBLocaleStringList>();
        for (const auto& w : StopWords) list->Add(w);
        return list;
    }

private:
    static void ReadSet(ItemReader& in, TKXDBCharSet& set) {
        const Bytes& b = in.Next();
        // Guards the memcpy below. On a wrong size ASSERT_EQ records the failure and leaves this
        // function alone, so the set keeps its old bits and the caller carries on with the next
        // item.
        ASSERT_EQ(b.size(), set.Bits.size());
        std::memcpy(set.Bits.data(), b.data(), b.size());
    }
    static void ReadIndex(ItemReader& in, TKXDBIndexDescriptor& d) {
        const Bytes& item = in.Next();
        EXPECT_EQ(item.size(), static_cast<std::size_t>(kIndexDescriptorSize));
        ReadIndexDescriptor(item.data(), d);
    }
};

// A callback travels as an error reply with the code KXDB_REMOTECALLBACK, whose items are the
// kind, the text and the percentage. An empty text marks plain progress without a status, which
// the client hands to OnProgress and not to OnStatusProgress.
RemoteTestReply ProgressCallback(const std::string& text, std::int32_t percent) {
    return RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(KXDB_REMOTE_CALLBACK_PROGRESS),
                                                        kxtest::ItemText(text),
                                                        kxtest::ItemU32(static_cast<std::uint32_t>(percent))});
}
RemoteTestReply LogCallback(const std::string& line) {
    return RemoteTestReply::Error(KXDB_REMOTECALLBACK,
                                  {kxtest::ItemU16(KXDB_REMOTE_CALLBACK_LOG), kxtest::ItemText(line)});
}

// What a client cursor's handlers (or the database's) received, one text per
// event: "progress P", "status TEXT P", "log TEXT".
struct EventLog {
    std::vector<std::string> Events;
    // The handlers capture this object by address, so the log has to stay where it is for as long
    // as the cursor can still report. Setting them replaces whatever handlers the cursor had
    // before.
    void Attach(TKXDBCursor& c) {
        c.OnProgress = [this](int p) { Events.push_back("progress " + std::to_string(p)); };
        c.OnStatusProgress = [this](const std::string& t, int p) {
            Events.push_back("status " + t + " " + std::to_string(p));
        };
        c.OnLog = [this](const std::string& line) { Events.push_back("log " + line); };
    }
};

// Fixture that plays the server. Each handler rebuilds the call from the request items, runs it on
// the server-side cursor and answers with the result. Tests compare three things: the items sent,
// the files left behind, and the events the client got against those the server's run raised.
class RemoteTableOpsTest : public kxtest::RemoteCursorFixture {
protected:
    // What the server's own run reported, in the form EventLog writes, and
    // the same as callbacks for its reply.
    std::vector<std::string> serverEvents;
    // Filled by Reports while an operation runs and copied into the reply by WithCallbacks. It
    // stays in the order of the events, which the comparisons of the client's EventLog with
    // serverEvents depend on.
    std::vector<RemoteTestReply> serverCallbacks;

    // Collects the reports of the server-side cursor for one request and
    // takes the handlers off again afterwards.
    class Reports {
    public:
        // Clears both lists first, so after a call they hold the reports of the last reporting
        // request alone. A test must therefore compare serverEvents before it sends another one.
        Reports(RemoteTableOpsTest& t, TKXDBCursor& c) : c_(c) {
            t.serverEvents.clear();
            t.serverCallbacks.clear();
            c.OnProgress = [&t](int p) {
                t.serverEvents.push_back("progress " + std::to_string(p));
                // The empty text is what lets the client tell this event from a status event. With
                // any text here the client's log would read "status ..." where the server's reads
                // "progress ...".
                t.serverCallbacks.push_back(ProgressCallback("", p));
            };
            c.OnStatusProgress = [&t](const std::string& text, int p) {
                t.serverEvents.push_back("status " + text + " " + std::to_string(p));
                t.serverCallbacks.push_back(ProgressCallback(text, p));
            };
            c.OnLog = [&t](const std::string& line) {
                t.serverEvents.push_back("log " + line);
                t.serverCallbacks.push_back(LogCallback(line));
            };
        }
        // The server-side cursor lives on after the request, so handlers left on it would keep
        // adding to the lists during later requests. As a destructor this also runs when the
        // operation raises.
        ~Reports() {
            c_.OnProgress = nullptr;
            c_.OnStatusProgress = nullptr;
            c_.OnLog = nullptr;
        }
        // A copy would take the handlers off the cursor as soon as it was destroyed, while the
        // first object still expects to collect.
        Reports(const Reports&) = delete;
        Reports& operator=(const Reports&) = delete;

    private:
        TKXDBCursor& c_;
    };

    // Call it after the operation has run, since it copies the callbacks gathered so far. Messages
    // in Before go out ahead of the reply itself.
    RemoteTestReply WithCallbacks(RemoteTestReply reply) {
        reply.Before = serverCallbacks;
        return reply;
    }

    // The open reply of a server-side cursor (table description, cursor
    // state, active index).
    static std::vector<Bytes> OpenReplyItems(TKXDBCursor& cursor) {
        // The order of the appended parts is the protocol: table description, cursor state, active
        // index number, index name. The client reads them one after the other, so a part added or
        // moved here breaks the open that follows a create with leave-open.
        TKXDBTableManager& table = *cursor.TableManager();
        TKXDBRemoteTableDescription d;
        table.GetDataHeader(d.DataHeader.data());
        for (std::int32_t n = 1; n <= table.GetFieldCount(); ++n) d.Fields.push_back(*table.GetFieldDesc(n));
        d.SecondaryIndexCount = table.GetSecondaryIndexCount();
        // Runs from slot 0, the primary index, up to and including the last secondary index. A
        // table without secondary indexes still yields one descriptor, and the text index is set
        // separately below.
        for (int slot = 0; slot <= d.SecondaryIndexCount; ++slot) d.Indexes.push_back(table.GetIndexDesc(slot));
        d.TextIndex = table.GetIndexDesc(kTextIndexSlot);
        d.ReadOnly = cursor.ReadOnly();
        d.Exclusive = cursor.Exclusive();
        std::vector<Bytes> items;
        AppendRemoteTableDescription(d, items);
        AppendState(cursor, items);
        items.push_back(kxtest::ItemU8(cursor.ActiveIndex()));
        items.push_back(kxtest::ItemText(cursor.IndexName()));
        return items;
    }

    // The server's handling of every table operation, on its local cursor.
    void ServeTableOperations() {
        // The leave-open flag is read before the descriptors because the client sends all counts
        // and flags first. Reading the descriptors earlier would take the flag's single byte for a
        // field descriptor.
        On(REQUEST_CREATETABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            SentDefinition d;
            d.ReadHead(in);
            const bool overwrite = in.Flag();
            const std::uint64_t fieldCount = in.Value();
            const std::uint64_t indexCount = in.Value();
            const bool leaveOpen = in.Flag();
            d.ReadDescriptors(in, fieldCount, indexCount);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(d.Table);
            // Creating needs exclusive access, and the request has no item for it. The client has
            // checked its own cursor before sending, so the server-side cursor is simply set to
            // match.
            c.SetExclusive(true);
            // Held in a local so that the raw pointer passed to CreateTable stays valid for the
            // whole call. It is null when the client sent no list.
            const auto words = d.StopWordList();
            c.CreateTable(d.Locale, d.Major, d.Minor, d.Encrypted, d.Password, d.Description, d.PageSize, d.BlockSize,
                          d.LastAutoInc, words.get(), d.Spaces, d.Includes, overwrite, d.Fields, d.IndexCount,
                          d.Indexes, leaveOpen);
            // With leave-open the reply doubles as an open reply, which saves the client a second
            // request. Otherwise it carries no items.
            return RemoteTestReply::Ok(leaveOpen ? OpenReplyItems(c) : std::vector<Bytes>{});
        });
        On(REQUEST_DELETETABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(in.Text());
            c.DeleteTable();
            return RemoteTestReply::Ok();
        });
        On(REQUEST_RENAMETABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(in.Text());
            // The two names are read in separate statements, so the old name is surely taken
            // before the new one. As arguments of one call their order of evaluation would be
            // open.
            c.RenameTable(in.Text());
            return RemoteTestReply::Ok();
        });
        On(REQUEST_COPYTABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            const std::string database = in.Text();
            const std::string table = in.Text();
            const bool indexes = in.Flag();
            const bool remoteOnly = in.Flag();
            // Older servers are not sent this item. After the four items before it, Left() is 1
            // when the flag is there and 0 when it is not, and a missing flag means that the data
            // is copied.
            const bool data = in.Left() > 0 ? in.Flag() : true;
            TKXDBCursor& c = ServerCursor(r);
            Reports reports(*this, c);
            c.CopyTable(database, table, indexes, remoteOnly, data);
            return WithCallbacks(RemoteTestReply::Ok(StateItems(c)));
        });
        // The request carries nothing but the handle, so the server-side cursor must already be
        // open. The client opens its cursor first if it has to, and takes the new record count
        // from the state in the reply.
        On(REQUEST_EMPTYTABLE, [this](const RemoteTestRequest& r) {
            TKXDBCursor& c = ServerCursor(r);
            c.EmptyTable();
            return RemoteTestReply::Ok(StateItems(c));
        });
        On(REQUEST_GETDATAHEADER, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            const std::string table = in.Text();
            // An open server-side cursor already stands on its table, so the name sent matters for
            // a closed one alone.
            if (!c.Active()) c.SetTableName(table);
            std::uint8_t header[KXDB_DATA_HEADER_SIZE];
            const std::string password = c.GetDataHeader(header);
            return RemoteTestReply::Ok({Bytes(header, header + KXDB_DATA_HEADER_SIZE), kxtest::ItemText(password)});
        });
        On(REQUEST_OPTIMIZETABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(in.Text());
            c.SetExclusive(true);
            const std::string index = in.Text();
            const bool noBackup = in.Flag();
            const bool progress = in.Flag();
            Reports reports(*this, c);
            const std::int32_t copied = c.OptimizeTable(index, noBackup, progress);
            return WithCallbacks(RemoteTestReply::Ok({kxtest::ItemU32(static_cast<std::uint32_t>(copied))}));
        });
        On(REQUEST_REPAIRTABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(in.Text());
            c.SetExclusive(true);
            const bool verify = in.Flag();
            const bool upgrade = in.Flag();
            const bool progress = in.Flag();
            const bool log = in.Flag();
            const bool force = in.Flag();
            const bool undelete = in.Flag();
            Reports reports(*this, c);
            // The order of the arguments is not the order of the items. The client sends verify,
            // upgrade, progress, log, force, undelete, while RepairTable takes verify, upgrade,
            // undelete, force, log, progress. The named locals keep the two apart; all are bool,
            // so the compiler would not notice a swap.
            const bool ok = c.RepairTable(verify, upgrade, undelete, force, log, progress);
            return WithCallbacks(RemoteTestReply::Ok({kxtest::ItemU8(ok ? 1 : 0)}));
        });
        On(REQUEST_UPGRADETABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(in.Text());
            c.SetExclusive(true);
            const bool progress = in.Flag();
            const bool log = in.Flag();
            Reports reports(*this, c);
            c.UpgradeTable(progress, log);
            return WithCallbacks(RemoteTestReply::Ok());
        });
        On(REQUEST_ALTERTABLE, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            SentDefinition d;
            d.ReadHead(in);
            // Here three flags stand between the shared head and the counts, and no leave-open
            // flag follows the counts. That is why create and alter cannot share more than
            // ReadHead and ReadDescriptors.
            const bool noBackup = in.Flag();
            const bool progress = in.Flag();
            const bool dataLost = in.Flag();
            const std::uint64_t fieldCount = in.Value();
            const std::uint64_t indexCount = in.Value();
            d.ReadDescriptors(in, fieldCount, indexCount);
            TKXDBCursor& c = ServerCursor(r);
            c.SetTableName(d.Table);
            c.SetExclusive(true);
            const auto words = d.StopWordList();
            Reports reports(*this, c);
            c.AlterTable(d.Locale, d.Major, d.Minor, d.Encrypted, d.Password, d.Description, d.PageSize, d.BlockSize,
                         d.LastAutoInc, words.get(), d.Spaces, d.Includes, noBackup, progress, dataLost, d.Fields,
                         d.IndexCount, d.Indexes);
            return WithCallbacks(RemoteTestReply::Ok());
        });
        // Import and export send the same items and differ in the request code alone, so one
        // handler is registered for both and chooses by r.Code further down.
        auto importExport = [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            // The three items are read to move the reader on and are then dropped: the run uses
            // the position of the server-side cursor. Without these calls the key would be taken
            // for the file name.
            in.Next();  // the client's position: key, Bof, Eof
            in.Next();
            in.Next();
            const std::string file = in.Text();
            const char delimiter = static_cast<char>(in.Value());
            // Says how many column descriptors follow. The date format comes directly behind the
            // last of them, so its place in the request shifts with the number of columns.
            const std::uint64_t count = in.Value();
            std::vector<TKXDBFieldDescriptor> columns;
            for (std::uint64_t i = 0; i < count; ++i) {
                TKXDBFieldDescriptor d;
                ReadFieldDescriptor(in.Next().data(), d);
                columns.push_back(d);
            }
            const std::string dateFormat = in.Text();
            const std::string timeFormat = in.Text();
            const char decimal = static_cast<char>(in.Value());
            const bool header = in.Flag();
            const bool progress = in.Flag();
            TKXDBCursor& c = ServerCursor(r);
            Reports reports(*this, c);
            const std::uint32_t n =
                r.Code == REQUEST_IMPORTTABLE
                    ? c.ImportTable(file, delimiter, columns, dateFormat, timeFormat, decimal, header, progress)
                    : c.ExportTable(file, delimiter, columns, dateFormat, timeFormat, decimal, header, progress);
            // The count comes first and the cursor state behind it, because both operations can
            // move the server-side cursor and an import changes the record count.
            std::vector<Bytes> items{kxtest::ItemU32(n)};
            AppendState(c, items);
            return WithCallbacks(RemoteTestReply::Ok(items));
        };
        On(REQUEST_IMPORTTABLE, importExport);
        On(REQUEST_EXPORTTABLE, importExport);
        On(REQUEST_SAVETOSTREAM, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            // The mode is there when two items remain, mode and progress. A request for an older
            // server has progress alone, so Left() is 1 and mode 0 is used.
            const std::uint8_t mode = in.Left() > 1 ? static_cast<std::uint8_t>(in.Value()) : 0;
            const bool progress = in.Flag();
            TKXDBCursor& c = ServerCursor(r);
            std::vector<std::uint8_t> block;
            std::int64_t size = 0;
            Reports reports(*this, c);
            c.SaveToStream(block, size, progress, mode);
            std::vector<Bytes> items{kxtest::ItemU64(static_cast<std::uint64_t>(size)), block};
            AppendState(c, items);
            return WithCallbacks(RemoteTestReply::Ok(items));
        });
        On(REQUEST_LOADFROMSTREAM, [this](const RemoteTestRequest& r) {
            ItemReader in(r);
            const auto size = static_cast<std::int64_t>(in.Value());
            const Bytes block = in.Next();
            std::uint8_t mode = 0;
            bool flag = false;
            // After size and block a newer request has three items left (mode, flag, progress) and
            // an older one has one (progress). Mode and flag come together or not at all, so one
            // test covers both.
            if (in.Left() > 1) {
                mode = static_cast<std::uint8_t>(in.Value());
                flag = in.Flag();
            }
            const bool progress = in.Flag();
            TKXDBCursor& c = ServerCursor(r);
            Reports reports(*this, c);
            c.LoadFromStream(block.data(), size, flag, progress, mode);
            return WithCallbacks(RemoteTestReply::Ok(StateItems(c)));
        });
    }

    // Registers the handlers before the server starts to answer. Tests that want a canned reply
    // for a request register their own handler with On and call StartRemote directly instead.
    void Start() {
        ServeTableOperations();
        StartRemote();
    }

    // A closed client cursor on the table, exclusive as maintenance needs.
    TKXDBCursor* ClosedRemoteCursor(const std::string& table, bool exclusive = true) {
        // The caller owns the cursor and ends it with Destroy. No exclusive access is asked of the
        // server here; that happens with the later request or open.
        TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
        c->SetTableName(table);
        c->SetExclusive(exclusive);
        return c;
    }

    // The pupils of a server table in the order of its active index after a
    // local open (the primary index, or record-number order with
    // recordOrder).
    Pupils ServerPupils(const std::string& table, bool recordOrder = false) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->SetRecordOrderOnly(recordOrder);
        c->OpenCursor();
        Pupils found;
        std::vector<std::uint8_t> rec(c->RecordSize());
        c->SetToBegin();
        // GetNextRecord returns 0 as long as it delivers a record, so an empty table gives an
        // empty list. SetToBegin before the loop puts the cursor ahead of the first record.
        while (c->GetNextRecord(rec.data()) == 0) {
            std::int32_t nr = 0;
            bool isNull = false;
            c->GetFieldData(1, rec.data(), &nr, isNull);
            // Zeroed for each record, so the text is terminated however short it is. 64 bytes
            // leave room for the longest name field used here, 30 characters after the alter.
            std::vector<char> name(64, 0);
            c->GetFieldData(2, rec.data(), name.data(), isNull);
            found.emplace_back(nr, isNull ? std::string() : std::string(name.data()));
        }
        c->Destroy();
        return found;
    }

    bool ServerFile(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }

    // Expects exactly one request with this code since the server started. A test that sends the
    // same kind of request twice has to call it before the second one, or count with RequestsOf.
    std::vector<Bytes> Sent(std::uint16_t code) {
        const auto requests = RequestsOf(code);
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? std::vector<Bytes>{} : requests.back().Items;
    }
};

// Turns the raw array into a vector, so that EXPECT_EQ compares the 512 bytes and not two
// addresses.
Bytes Header(const std::uint8_t* h) { return Bytes(h, h + KXDB_DATA_HEADER_SIZE); }

// ===========================================================================
// Create
// ===========================================================================

TEST_F(RemoteTableOpsTest, CreateSendsTheCheckedDefinitionAndTheServerBuildsTheTable) {
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Klassen");
    auto fields = kxtest::MakeFieldDescs(
        {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB, 0, kxstMemo}});
    TKXDBIndexDescriptorSlots indexes{};
    indexes[0] = kxtest::MakeIndexDesc({"", {1}, true});
    indexes[1] = kxtest::MakeIndexDesc({"NameIdx", {2}, false, true});
    TKXDBLocaleStringList words;
    // Added with "und" first on purpose: the request below has "oder" first, so the words travel
    // in the list's own order and not in the order in which they were added.
    words.Add("und");
    words.Add("oder");
    TKXDBCharSet spaces;
    spaces.Include('-');
    // 2044 and 500 are no multiples of 8, so the rounding shows: 2044 / 8 = 255.5 becomes 256 * 8
    // = 2048, and 500 / 8 = 62.5 becomes 63 * 8 = 504. The request and the finished table must
    // both have the rounded values.
    c->CreateTable(0, 3, 7, false, "", "Klassenliste", 2044, 500, 40, &words, spaces, TKXDBCharSet{}, false,
                   fields, 1, indexes, false);
    EXPECT_FALSE(c->Active());
    // The caller's descriptors were checked and completed before sending.
    EXPECT_GT(fields[1].Offset, 0);

    const std::vector<Bytes> items = Sent(REQUEST_CREATETABLE);
    // handle, name, locale, versions, encrypted, password, description, page
    // size and block size rounded up to multiples of 8, last auto-increment,
    // 2 stop words, space and include sets, overwrite, 3 fields, 1 secondary
    // index, leave-open, then 3 field, 2 index and 1 text-index descriptors.
    ASSERT_EQ(items.size(), 20u + 6u);
    const std::vector<Bytes> head(items.begin(), items.begin() + 13);
    EXPECT_EQ(head, (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText("Klassen"),
                                        kxtest::ItemU32(0), kxtest::ItemU16(3), kxtest::ItemU16(7), kxtest::ItemU8(0),
                                        kxtest::ItemText(""), kxtest::ItemText("Klassenliste"), kxtest::ItemU32(2048),
                                        kxtest::ItemU32(504), kxtest::ItemU32(40), kxtest::ItemU32(2),
                                        kxtest::ItemText("oder")}));
    EXPECT_EQ(items[13], kxtest::ItemText("und"));
    EXPECT_EQ(items[14], Bytes(spaces.Bits.begin(), spaces.Bits.end()));
    // An empty set is sent in full as 32 zero bytes. ReadSet on the server side relies on that
    // fixed size.
    EXPECT_EQ(items[15], Bytes(32, 0));
    EXPECT_EQ(items[16], kxtest::ItemU8(0));   // overwrite
    EXPECT_EQ(items[17], kxtest::ItemU16(3));  // fields
    EXPECT_EQ(items[18], kxtest::ItemU8(1));   // secondary indexes
    EXPECT_EQ(items[19], kxtest::ItemU8(0));   // leave open
    // Field and index descriptors have the same length, so one loop checks all six, whichever kind
    // they are.
    for (std::size_t i = 20; i < items.size(); ++i) EXPECT_EQ(items[i].size(), 768u) << i;

    // The server's folder holds the table as described.
    EXPECT_TRUE(ServerFile("Klassen.dat"));
    EXPECT_TRUE(ServerFile("Klassen.blb"));
    // Reads the definition back from the files through a cursor that has no part in the remote
    // call, so a value the server merely echoed would not pass.
    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Klassen");
    local->OpenCursor();
    TKXDBTableManager& t = *local->TableManager();
    EXPECT_EQ(t.GetFieldCount(), 3);
    EXPECT_EQ(t.GetFieldDesc(3)->Name, "Notiz");
    EXPECT_EQ(t.GetDescription(), "Klassenliste");
    EXPECT_EQ(t.GetIndexPageSize(), 2048);
    EXPECT_EQ(t.GetBlobBlockSize(), 504);
    EXPECT_EQ(t.GetUserMajorVersion(), 3);
    EXPECT_EQ(t.GetLastAutoInc(), 40);
    EXPECT_EQ(t.GetSecondaryIndexCount(), 1);
    EXPECT_EQ(t.GetIndexDesc(1).Name, "NameIdx");
    EXPECT_TRUE(t.GetIndexDesc(1).CaseInsensitive);
    EXPECT_EQ(local->GetStopWords().Count(), 2);
    EXPECT_TRUE(local->GetSpaceChars().Contains('-'));
    local->Destroy();
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, CreateWithLeaveOpenTakesTheOpenFromTheCreateReply) {
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Klassen");
    auto fields = kxtest::MakeFieldDescs({{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    // All slots stay empty, and the create passes 0 secondary indexes. The request still has
    // descriptors for slot 0 and for the text index.
    TKXDBIndexDescriptorSlots indexes{};
    c->CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, false, fields, 0,
                   indexes, true);
    // Without stop words the count item says "none" (-1): the server keeps
    // its defaults.
    EXPECT_EQ(Sent(REQUEST_CREATETABLE)[11], kxtest::ItemU32(0xFFFFFFFFu));
    ASSERT_TRUE(c->Active());
    // Shows that the client opened from the items of the create reply, which OpenReplyItems built,
    // and did not ask a second time.
    EXPECT_TRUE(RequestsOf(REQUEST_OPENCURSOR).empty());
    EXPECT_EQ(c->CursorFieldCount(), 2);
    EXPECT_EQ(c->CursorFieldDesc(2)->Name, "Name");
    EXPECT_EQ(c->RemoteRecordCount(), 0);
    // The handle is the key that ties a client cursor to its server-side partner. Both have to be
    // open here, and the close below has to reach both.
    EXPECT_TRUE(serverCursors.at(c->RemoteHandle())->Active());
    c->CloseCursor();
    EXPECT_FALSE(serverCursors.at(c->RemoteHandle())->Active());
    c->Destroy();

    // Opened after the client cursor was closed and destroyed, because the server-side cursor had
    // the table open exclusively.
    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Klassen");
    local->OpenCursor();
    EXPECT_GT(local->GetStopWords().Count(), 0);  // the engine's default list
    local->Destroy();
}

TEST_F(RemoteTableOpsTest, CreateRefusedByTheServerChangesNothing) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    auto fields = kxtest::MakeFieldDescs({{"Anders", kxftInteger}});
    TKXDBIndexDescriptorSlots indexes{};
    TKXDBErrorContext raised;
    // The client cannot know that the table exists, so this error arises on the server. CodeOf
    // also fills the error's context, which shows that the table name came across the link with
    // the code.
    EXPECT_EQ(kxtest::CodeOf(
                  [&] {
                      c->CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, nullptr, TKXDBCharSet{}, TKXDBCharSet{},
                                     false, fields, 0, indexes, true);
                  },
                  &raised),
              KXDB_TABLEEXISTS);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_FALSE(c->Active());
    // The refused definition had a single integer field, so three intact pupils prove that the old
    // files were not touched.
    EXPECT_EQ(ServerPupils("Schueler"), (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}}));
    // The cursor is still usable: with overwrite the table is replaced.
    c->CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, true, fields, 0,
                   indexes, false);
    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Schueler");
    local->OpenCursor();
    // One field and no records: the old table with its pupils was replaced, not altered.
    EXPECT_EQ(local->CursorFieldCount(), 1);
    EXPECT_EQ(local->GetRecordCount(), 0);
    local->Destroy();
    c->Destroy();
}

// Preconditions and the definition are checked before anything is sent.
TEST_F(RemoteTableOpsTest, CreatePreconditionsFailBeforeTheRequest) {
    Start();
    struct Case {
        const char* Name;
        bool Exclusive;
        std::int32_t BlockSize;
        std::uint16_t Code;
    };
    // Each case breaks one precondition and keeps the other values valid, so the expected code can
    // come from that one cause. In the second case the block size of 32 is the fault.
    for (const Case& k : {Case{"not exclusive", false, 512, KXDB_NEEDEXCLACCESS},
                          Case{"BLOB blocks too small", true, 32, KXDB_BLOBLIMIT}}) {
        SCOPED_TRACE(k.Name);
        TKXDBCursor* c = ClosedRemoteCursor("Klassen", k.Exclusive);
        auto fields = kxtest::MakeFieldDescs({{"Nr", kxftInteger}});
        TKXDBIndexDescriptorSlots indexes{};
        EXPECT_EQ(kxtest::CodeOf([&] {
                      c->CreateTable(0, 0, 0, false, "", "", 1024, k.BlockSize, 0, nullptr, TKXDBCharSet{},
                                     TKXDBCharSet{}, false, fields, 0, indexes, false);
                  }),
                  k.Code);
        c->Destroy();
    }
    // Checked after both cases. Together with the missing file it shows that the client itself
    // refused, before the server had any part in it.
    EXPECT_TRUE(RequestsOf(REQUEST_CREATETABLE).empty());
    EXPECT_FALSE(ServerFile("Klassen.dat"));
}

// ===========================================================================
// Delete and rename
// ===========================================================================

TEST_F(RemoteTableOpsTest, DeleteAndRenameWorkOnTheServersFiles) {
    CreatePupils(kPupils);
    Start();
    // Not exclusive: rename and delete send no request to open the table, and the client does not
    // ask for exclusive access as it does for create.
    TKXDBCursor* c = ClosedRemoteCursor("Schueler", false);
    c->RenameTable("Ehemalige");
    EXPECT_EQ(Sent(REQUEST_RENAMETABLE), (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()),
                                                             kxtest::ItemText("Schueler"),
                                                             kxtest::ItemText("Ehemalige")}));
    EXPECT_FALSE(ServerFile("Schueler.dat"));
    EXPECT_EQ(ServerPupils("Ehemalige"), (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}}));

    // Set by hand, so the delete below does not depend on whether the rename changed the name held
    // by the cursor.
    c->SetTableName("Ehemalige");
    c->DeleteTable();
    EXPECT_EQ(Sent(REQUEST_DELETETABLE),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText("Ehemalige")}));
    EXPECT_FALSE(ServerFile("Ehemalige.dat"));
    EXPECT_FALSE(ServerFile("Ehemalige.idx"));
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, DeleteAndRenameOfAnOpenCursorAreRefusedWithoutARequest) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // The client knows that its own cursor is open and raises at once. The empty request lists
    // below prove that the server was not asked.
    EXPECT_EQ(kxtest::CodeOf([&] { c->DeleteTable(); }), KXDB_TABLEOPEN);
    EXPECT_EQ(kxtest::CodeOf([&] { c->RenameTable("Neu"); }), KXDB_TABLEOPEN);
    EXPECT_TRUE(RequestsOf(REQUEST_DELETETABLE).empty());
    EXPECT_TRUE(RequestsOf(REQUEST_RENAMETABLE).empty());
    EXPECT_TRUE(ServerFile("Schueler.dat"));
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, RefusedRenameKeepsBothTablesAndTheCursorUsable) {
    CreatePupils(kPupils);
    CreateTestTable("Lehrer", {{"Nr", kxftInteger}});
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler", false);
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { c->RenameTable("Lehrer"); }, &raised), KXDB_TABLEEXISTS);
    // The context names the table that stands in the way, the target of the rename, and not the
    // one being renamed.
    EXPECT_EQ(raised.Table, "Lehrer");
    EXPECT_EQ(ServerPupils("Schueler").size(), 3u);
    EXPECT_TRUE(ServerFile("Lehrer.dat"));
    // The same cursor is used again with a free name, which shows that the refusal left neither
    // the cursor nor the link in a bad state.
    c->RenameTable("Ehemalige");
    EXPECT_TRUE(ServerFile("Ehemalige.dat"));
    c->Destroy();
}

// ===========================================================================
// Copy and empty
// ===========================================================================

TEST_F(RemoteTableOpsTest, CopyMakesTheSameTableOnTheServerAndReportsItsProgress) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler", false);
    EventLog events;
    events.Attach(*c);
    std::vector<std::string> databaseEvents;
    // A second listener on the database. It must stay silent: the cursor has handlers of its own,
    // and an event delivered to both would be reported twice.
    remoteDb->OnProgress = [&](const std::string& t, std::int32_t p) {
        databaseEvents.push_back(t + std::to_string(p));
    };
    // The empty database name stands for the cursor's own database, so the copy turns up in the
    // same server folder. The cursor is closed at this point, and the call opens it for the time
    // of the copy.
    c->CopyTable("", "Kopie", true, false, true);

    EXPECT_EQ(Sent(REQUEST_COPYTABLE),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText(""), kxtest::ItemText("Kopie"),
                                  kxtest::ItemU8(1), kxtest::ItemU8(0), kxtest::ItemU8(1)}));
    EXPECT_EQ(ServerPupils("Kopie"), ServerPupils("Schueler"));
    // Compared in record-number order as well, because a copy written in index order would pass
    // the check above and still differ physically: 1, 2, 3 instead of 3, 1, 2.
    EXPECT_EQ(ServerPupils("Kopie", true), ServerPupils("Schueler", true));
    // The copy's progress went to the cursor's handler, as locally.
    ASSERT_FALSE(serverEvents.empty());
    EXPECT_EQ(events.Events, serverEvents);
    EXPECT_TRUE(databaseEvents.empty());
    // The cursor was opened for the copy only; its handlers stay.
    EXPECT_FALSE(c->Active());
    EXPECT_TRUE(static_cast<bool>(c->OnProgress));
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, RefusedCopyClosesTheCursorItOpenedAndKeepsItsHandlers) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler", false);
    EventLog events;
    events.Attach(*c);
    const std::string missing = dir.file("gibt-es-nicht");
    // Caught and kept rather than compared at once, because the expected code is taken from a
    // local copy further down.
    const std::uint16_t code = kxtest::CodeOf([&] { c->CopyTable(missing, "Kopie", true, false, true); });
    // The code a local copy raises for that destination.
    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Schueler");
    EXPECT_EQ(code, kxtest::CodeOf([&] { local->CopyTable(missing, "Kopie", true, false, true); }));
    // If both copies went through, their codes would be equal too, both 0. This line rules that
    // out.
    EXPECT_NE(code, 0);
    local->Destroy();
    EXPECT_FALSE(c->Active());
    // The copy opened the cursor itself, so it also has to close it when the server refuses.
    // Exactly one close request shows that it did so once.
    EXPECT_EQ(RequestsOf(REQUEST_CLOSECURSOR).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(static_cast<bool>(c->OnProgress));
    // The cursor copies when asked again with a sound destination.
    c->CopyTable("", "Kopie", true, false, true);
    EXPECT_EQ(ServerPupils("Kopie"), ServerPupils("Schueler"));
    EXPECT_FALSE(events.Events.empty());
    c->Destroy();
}

// The copy-data flag goes only to servers that know it.
class RemoteCopyVersionTest : public RemoteTableOpsTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteCopyVersionTest, CopyDataFlagFollowsTheServerVersion) {
    CreatePupils(kPupils);
    // Has to be set before Start, since the server takes its version from the options when it
    // starts.
    options.Version = GetParam();
    Start();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    c->CopyTable("", "Kopie", false, true, true);
    const std::vector<Bytes> items = Sent(REQUEST_COPYTABLE);
    // 43400 gives 5 items (handle, database, table, indexes, remote-only), and 43500 and 44800
    // give 6 with the copy-data flag at the end. Item 4 is the same in both forms, so the next
    // check needs no distinction.
    EXPECT_EQ(items.size(), GetParam() >= 43500 ? 6u : 5u);
    EXPECT_EQ(items[4], kxtest::ItemU8(1));  // remote-only
    // Compared by record number because the copy was made without the indexes, so its default
    // order need not be that of the original.
    EXPECT_EQ(ServerPupils("Kopie", true), ServerPupils("Schueler", true));
    // The cursor was open before the copy, so it stays open, unlike in the tests that start with a
    // closed one.
    EXPECT_TRUE(c->Active());
    c->Destroy();
}

// One version just below the limit, the limit itself and one well above it.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteCopyVersionTest, ::testing::Values(43400, 43500, 44800));

TEST_F(RemoteTableOpsTest, EmptyClearsTheServersTableAndTakesTheState) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Schueler");
    c->SetExclusive(true);
    c->OpenCursor();
    ASSERT_EQ(c->RemoteRecordCount(), 3);
    c->EmptyTable();
    EXPECT_EQ(Sent(REQUEST_EMPTYTABLE), (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle())}));
    // Comes from the state in the reply to the empty request; the client has sent nothing else
    // since its open.
    EXPECT_EQ(c->RemoteRecordCount(), 0);
    EXPECT_TRUE(c->Active());
    // Closed before the check, because ServerPupils opens the table with another cursor and this
    // one holds it exclusively.
    c->CloseCursor();
    EXPECT_TRUE(ServerPupils("Schueler").empty());
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, EmptyOfAClosedCursorOpensItForTheOperationOnly) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    c->EmptyTable();
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(RequestsOf(REQUEST_OPENCURSOR).size(), 1u);
    EXPECT_EQ(RequestsOf(REQUEST_CLOSECURSOR).size(), 1u);
    EXPECT_TRUE(ServerPupils("Schueler").empty());
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, RefusedEmptyLeavesTheCursorWhereItWas) {
    CreatePupils(kPupils);
    // Replaces the usual handler by one that raises and leaves the table alone. The test therefore
    // uses StartRemote, since Start would register the full set of handlers again.
    On(REQUEST_EMPTYTABLE, [](const RemoteTestRequest&) -> RemoteTestReply {
        RaiseError(KXDB_LOCKED, {.Table = "Schueler"});
    });
    StartRemote();
    TKXDBCursor* c = TKXDBCursor::Create(*remoteDb);
    c->SetTableName("Schueler");
    c->SetExclusive(true);
    c->OpenCursor();
    // Taken before the call, so the comparison below holds whatever position an open leaves the
    // cursor in.
    const bool bof = c->Bof();
    EXPECT_EQ(kxtest::CodeOf([&] { c->EmptyTable(); }), KXDB_LOCKED);
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    EXPECT_EQ(c->Bof(), bof);
    c->CloseCursor();  // the link is still in step
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(ServerPupils("Schueler").size(), 3u);
    c->Destroy();
}

// ===========================================================================
// Data header
// ===========================================================================

TEST_F(RemoteTableOpsTest, DataHeaderOfAClosedTableComesFromTheServerWithItsPassword) {
    kxdb::TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}});
    def.Encrypted = true;
    def.Password = "geheim";
    def.Description = "Noten";
    CreateTable("Noten", def);
    // The server's session must know the password before the request comes, or it could not read
    // the encrypted table. Nothing is added on the client's side.
    session->AddPassword("geheim");
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Noten", false);
    std::uint8_t header[KXDB_DATA_HEADER_SIZE];
    EXPECT_EQ(c->GetDataHeader(header), "geheim");
    EXPECT_EQ(Sent(REQUEST_GETDATAHEADER),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText("Noten")}));

    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Noten");
    std::uint8_t expected[KXDB_DATA_HEADER_SIZE];
    EXPECT_EQ(local->GetDataHeader(expected), "geheim");
    local->Destroy();
    // The local cursor reads the same closed table, so the remote header has to match it byte for
    // byte. Parsing it afterwards checks that the bytes also make sense as a header.
    EXPECT_EQ(Header(header), Header(expected));
    TKXDBDataHeader parsed;
    ReadDataHeader(header, parsed);
    EXPECT_TRUE(parsed.Encrypted);
    EXPECT_EQ(parsed.Description, "Noten");

    // An open cursor asks the server too: the password lives in the
    // server's session, not in the client's.
    c->OpenCursor();
    std::uint8_t openHeader[KXDB_DATA_HEADER_SIZE];
    EXPECT_EQ(c->GetDataHeader(openHeader), "geheim");
    // Counted with RequestsOf because Sent expects a single request, and by now there are two: one
    // for the closed and one for the open cursor.
    EXPECT_EQ(RequestsOf(REQUEST_GETDATAHEADER).size(), 2u);
    std::uint8_t serverHeader[KXDB_DATA_HEADER_SIZE];
    serverCursors.at(c->RemoteHandle())->TableManager()->GetDataHeader(serverHeader);
    // Compared with the header that the server's open table holds, not with the one read earlier
    // from the closed table.
    EXPECT_EQ(Header(openHeader), Header(serverHeader));
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, BrokenDataHeaderReplyLeavesTheCallersBufferAlone) {
    CreatePupils(kPupils);
    struct Case {
        const char* Name;
        std::vector<Bytes> Items;
    };
    // A proper reply is a header of 512 bytes and a password. The cases miss the size by 12 bytes
    // below and 1 byte above, and the third has the right header but no second item.
    const std::vector<Case> cases = {{"short header", {Bytes(500, 7), kxtest::ItemText("")}},
                                     {"long header", {Bytes(513, 7), kxtest::ItemText("")}},
                                     {"no password", {Bytes(512, 7)}}};
    // Shared by the loop and the handler. The handler captures it by reference and reads it when a
    // request arrives, so the loop's current case is also the one the server answers with.
    std::size_t next = 0;
    On(REQUEST_GETDATAHEADER, [&](const RemoteTestRequest&) { return RemoteTestReply::Ok(cases.at(next).Items); });
    StartRemote();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler", false);
    for (next = 0; next < cases.size(); ++next) {
        SCOPED_TRACE(cases[next].Name);
        std::uint8_t header[KXDB_DATA_HEADER_SIZE];
        // Filled with a byte that none of the replies contains; theirs hold 7. Even a partial copy
        // into the caller's buffer would show up in the comparison below.
        std::memset(header, 0xEE, sizeof header);
        EXPECT_EQ(kxtest::CodeOf([&] { c->GetDataHeader(header); }), KXDB_UNCOMPRESS);
        EXPECT_EQ(Header(header), Bytes(KXDB_DATA_HEADER_SIZE, 0xEE));
    }
    // The cursor still works against the server.
    c->OpenCursor();
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    c->Destroy();
}

// ===========================================================================
// Optimise
// ===========================================================================

TEST_F(RemoteTableOpsTest, OptimizeRewritesTheServersTableInTheChosenOrder) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    // Returns the number of records copied. The middle argument is noBackup, so false asks for the
    // backup files that are checked below.
    EXPECT_EQ(c->OptimizeTable("NameIdx", false, true), 3);
    EXPECT_EQ(Sent(REQUEST_OPTIMIZETABLE),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText("Schueler"),
                                  kxtest::ItemText("NameIdx"), kxtest::ItemU8(0), kxtest::ItemU8(1)}));
    // Physically in name order now; the old files are kept as backups.
    EXPECT_EQ(ServerPupils("Schueler", true), (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}}));
    EXPECT_TRUE(ServerFile("Schueler.dbk"));
    ASSERT_FALSE(serverEvents.empty());
    EXPECT_EQ(events.Events, serverEvents);
    EXPECT_EQ(events.Events.back(), "progress 100");
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, RefusedOptimizeChangesNothing) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    // The client does not check the index name itself. The request goes out and the server refuses
    // it, which is why one request is counted further down.
    EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("Fehlt", true, false); }), KXDB_INVALIDINDEXNAME);
    EXPECT_EQ(ServerPupils("Schueler", true), (Pupils{{3, "Weber"}, {1, "Albers"}, {2, "Becker"}}));
    EXPECT_FALSE(ServerFile("Schueler.dbk"));
    // An open cursor is refused before anything is sent.
    c->OpenCursor();
    EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("", true, false); }), KXDB_TABLEOPEN);
    // Still the one from the unknown index name, so the attempt with the open cursor added none.
    EXPECT_EQ(RequestsOf(REQUEST_OPTIMIZETABLE).size(), 1u);
    c->Destroy();
}

// ===========================================================================
// Verify and repair
// ===========================================================================

// Changes one byte of the name of the server table's record n behind the
// engine's back (the RecordHash no longer fits).
void DamageRecord(const kxtest::TempDir& dir, TKXDBDatabaseManager& db, std::int32_t n) {
    TKXDBCursor* c = TKXDBCursor::Create(db);
    c->SetTableName("Schueler");
    c->OpenCursor();
    const std::size_t recordSize = c->RecordSize();
    const std::size_t nameOffset = c->CursorFieldDesc(2)->Offset;
    const std::size_t fields = c->CursorFieldCount();
    // The cursor is given up before the file is rewritten below, and the sizes taken from it are
    // kept in locals, because its field descriptors must not be used after this.
    c->Destroy();
    std::string bytes = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
    // The first record lies behind the 512-byte header and 768 bytes for each field. With 2 fields
    // that is 512 + 1536 = 2048, so record 2 starts at 2048 + recordSize. The + 1 steps past the
    // first byte of the field, and the XOR is certain to change the byte.
    bytes.at(512 + 768 * fields + static_cast<std::size_t>(n - 1) * recordSize + nameOffset + 1) ^= 0x20;
    kxtest::WriteFileBytes(dir.file("Schueler.dat"), bytes);
}

TEST_F(RemoteTableOpsTest, VerifyResultAndLogLinesArriveAtTheCursor) {
    CreatePupils(kPupils);
    // Done before the server starts, so no server-side cursor has the file open while it is
    // rewritten.
    DamageRecord(dir, *db, 2);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    std::vector<std::string> databaseEvents;
    remoteDb->OnLog = [&](const std::string& line) { databaseEvents.push_back(line); };
    remoteDb->OnProgress = [&](const std::string& t, std::int32_t p) {
        databaseEvents.push_back(t + std::to_string(p));
    };

    // The arguments are verify, upgrade, undelete, force, log, progress. The items checked below
    // come in another order: verify, upgrade, progress, log, force, undelete, giving 1, 0, 1, 1,
    // 0, 0.
    EXPECT_FALSE(c->RepairTable(true, false, false, false, true, true));
    EXPECT_EQ(Sent(REQUEST_REPAIRTABLE),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemText("Schueler"), kxtest::ItemU8(1),
                                  kxtest::ItemU8(0), kxtest::ItemU8(1), kxtest::ItemU8(1), kxtest::ItemU8(0),
                                  kxtest::ItemU8(0)}));
    ASSERT_FALSE(serverEvents.empty());
    EXPECT_EQ(events.Events, serverEvents);
    bool checksumLine = false;
    for (const auto& e : events.Events)
        checksumLine = checksumLine || e.rfind("log Checksum for physical record # 2", 0) == 0;
    EXPECT_TRUE(checksumLine);
    EXPECT_TRUE(databaseEvents.empty());

    // A repair fixes it; the next verify finds the table sound.
    EXPECT_FALSE(c->RepairTable(false));
    EXPECT_TRUE(c->RepairTable(true));
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, UndeleteReachesTheServer) {
    CreatePupils(kPupils);
    {
        TKXDBCursor* local = TKXDBCursor::Create(*db);
        local->SetTableName("Schueler");
        local->OpenCursor();
        local->SetToBegin();
        std::vector<std::uint8_t> rec(local->RecordSize());
        // Index order, so the record taken and deleted is number 1, Albers. Two pupils remain
        // until the repair brings the third back.
        ASSERT_EQ(local->GetNextRecord(rec.data()), 0);
        local->DeleteRecord(rec.data(), true);
        local->Destroy();
    }
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    // Undelete is the third argument but the last item of the request, so checking the last item
    // also guards the mapping between the two orders.
    c->RepairTable(false, false, true, false, true, true);
    EXPECT_EQ(Sent(REQUEST_REPAIRTABLE).back(), kxtest::ItemU8(1));  // undelete
    EXPECT_EQ(ServerPupils("Schueler").size(), 3u);
    EXPECT_NE(std::find(events.Events.begin(), events.Events.end(),
                        "log Record count adjusted to reflect undeleted records"),
              events.Events.end());
    c->Destroy();
}

// Result items that are missing or of another size than their value.
TEST_F(RemoteTableOpsTest, BrokenResultItemsRaiseMalformedAndTheCursorStaysUsable) {
    CreatePupils(kPupils);
    std::vector<Bytes> state;
    // A state that differs from the real one in both values: the table has 3 records and the
    // cursor is not at the end. Were it taken over from a failed reply, the checks for 3 and not
    // Eof would notice.
    TKXDBRemoteCursorState atEnd;
    atEnd.Eof = true;
    atEnd.RecordCount = 99;
    AppendRemoteCursorState(atEnd, state);
    auto withState = [&](Bytes count) {
        std::vector<Bytes> items{std::move(count)};
        items.insert(items.end(), state.begin(), state.end());
        return items;
    };
    struct Case {
        const char* Name;
        std::uint16_t Code;
        std::vector<Bytes> Items;
    };
    // Covers each result item as missing, empty, too short, too long or negative, as far as it
    // applies. The export and import cases have a sound state behind the bad count, so the count
    // alone is the reason for the refusal.
    const std::vector<Case> cases = {
        {"repair result missing", REQUEST_REPAIRTABLE, {}},
        {"repair result empty", REQUEST_REPAIRTABLE, {Bytes{}}},
        {"repair result too long", REQUEST_REPAIRTABLE, {kxtest::ItemU16(1)}},
        {"optimize count short", REQUEST_OPTIMIZETABLE, {kxtest::ItemU16(3)}},
        {"optimize count negative", REQUEST_OPTIMIZETABLE, {kxtest::ItemU32(0xFFFFFFFFu)}},
        {"export count short", REQUEST_EXPORTTABLE, withState(kxtest::ItemU16(3))},
        {"import count too long", REQUEST_IMPORTTABLE, withState(kxtest::ItemU64(3))},
    };
    std::size_t next = 0;
    // All four codes get the same answer, the items of the current case. The handler does no work
    // on the table, so the records stay untouched through all cases.
    for (std::uint16_t code : {REQUEST_REPAIRTABLE, REQUEST_OPTIMIZETABLE, REQUEST_EXPORTTABLE, REQUEST_IMPORTTABLE})
        On(code, [&](const RemoteTestRequest&) { return RemoteTestReply::Ok(cases.at(next).Items); });
    StartRemote();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    for (next = 0; next < cases.size(); ++next) {
        const Case& k = cases[next];
        SCOPED_TRACE(k.Name);
        if (k.Code == REQUEST_REPAIRTABLE) {
            EXPECT_EQ(kxtest::CodeOf([&] { c->RepairTable(true); }), KXDB_UNCOMPRESS);
        } else if (k.Code == REQUEST_OPTIMIZETABLE) {
            EXPECT_EQ(kxtest::CodeOf([&] { c->OptimizeTable("", false, false); }), KXDB_UNCOMPRESS);
        } else {
            // Import and export need an open cursor, while repair and optimise need a closed one.
            // Each pass therefore opens here and closes again at its end.
            c->OpenCursor();
            const std::vector<TKXDBFieldDescriptor> columns{*c->CursorFieldDesc(1)};
            EXPECT_EQ(kxtest::CodeOf([&] {
                          if (k.Code == REQUEST_EXPORTTABLE)
                              c->ExportTable("x.txt", ',', columns, "", "", '.', false, false);
                          else
                              c->ImportTable("x.txt", ',', columns, "", "", '.', false, false);
                      }),
                      KXDB_UNCOMPRESS);
            // The state of a reply that failed is not taken.
            EXPECT_EQ(c->RemoteRecordCount(), 3);
            EXPECT_FALSE(c->Eof());
            c->CloseCursor();
        }
    }
    c->OpenCursor();
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    c->Destroy();
}

// A handler that raises does not leave the server's remaining messages on
// the link: they are read, the handler's error comes afterwards, and the
// next request gets its own reply.
TEST_F(RemoteTableOpsTest, HandlerErrorDuringCallbacksKeepsTheLinkInStep) {
    CreatePupils(kPupils);
    On(REQUEST_REPAIRTABLE, [](const RemoteTestRequest&) {
        RemoteTestReply reply = RemoteTestReply::Ok({kxtest::ItemU8(1)});
        // Four messages precede a sound reply. The last one has its kind but no text, so it is
        // broken in itself while the reply behind it is fine.
        reply.Before = {LogCallback("erste Zeile"), ProgressCallback("Pruefen", 50), LogCallback("zweite Zeile"),
                        // a callback too short for its items
                        RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(KXDB_REMOTE_CALLBACK_LOG)})};
        return reply;
    });
    StartRemote();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    std::vector<std::string> lines;
    c->OnLog = [&](const std::string& line) {
        lines.push_back(line);
        // Raised at the first of the four messages, so three callbacks and the reply are still
        // unread at that moment.
        throw std::runtime_error("abgebrochen");
    };
    // The caller gets the handler's own exception, not the error for the short callback, although
    // both occur in this run. The first one raised wins.
    EXPECT_THROW(c->RepairTable(true), std::runtime_error);
    // After the throw the handler is not called again: the second line is read from the link but
    // not delivered.
    EXPECT_EQ(lines, std::vector<std::string>{"erste Zeile"});

    // Without the raising handler: the short callback is a broken reply,
    // raised after the reply was read.
    lines.clear();
    c->OnLog = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(kxtest::CodeOf([&] { c->RepairTable(true); }), KXDB_UNCOMPRESS);
    EXPECT_EQ(lines, (std::vector<std::string>{"erste Zeile", "zweite Zeile"}));

    // If any message of the two repairs were still unread, this open would take it for its own
    // reply. The correct record count shows that the link is in step.
    c->OpenCursor();
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    c->Destroy();
}

// ===========================================================================
// Upgrade
// ===========================================================================

TEST_F(RemoteTableOpsTest, UpgradeConvertsTheServersOldTableWithItsLog) {
    kxtest::OldTableSpec t;
    t.Version = 4;
    t.Fields = {{"Nr", kxftInteger}, {"Name", kxftString, 0, 20}};
    t.Indexes = {{"", {1}, true, false, 5}};
    t.LastAutoInc = 0;
    // 21 bytes hold the 20 characters of the field and a closing zero. The replace calls below
    // exchange 6 zeros for 6 letters, so the length stays 21.
    std::string albers(21, '\0');
    std::string becker(21, '\0');
    albers.replace(0, 6, "Albers");
    becker.replace(0, 6, "Becker");
    t.Records = {{0, 1, {kxtest::OldInt(1), {false, albers}}}, {0, 2, {kxtest::OldInt(2), {false, becker}}}};
    // Written directly as files, since the present engine creates tables in its own format alone.
    // It has to be there before a request names the table.
    kxtest::WriteOldTable(dir.path(), "Schueler", t);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    // Progress is asked for and the log is not, yet the first event expected below is a log line:
    // the start of the upgrade is reported either way.
    c->UpgradeTable(true, false);
    EXPECT_EQ(Sent(REQUEST_UPGRADETABLE), (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()),
                                                              kxtest::ItemText("Schueler"), kxtest::ItemU8(1),
                                                              kxtest::ItemU8(0)}));
    EXPECT_TRUE(ServerFile("Schueler.dup"));
    EXPECT_EQ(ServerPupils("Schueler"), (Pupils{{1, "Albers"}, {2, "Becker"}}));
    ASSERT_FALSE(events.Events.empty());
    EXPECT_EQ(events.Events, serverEvents);
    // rfind with position 0 tests for a prefix. The line goes on with the time of the start, which
    // differs from run to run.
    EXPECT_EQ(events.Events.front().rfind("log Upgrade of table Schueler to version 4.00 started at ", 0), 0u);
    c->Destroy();
}

// ===========================================================================
// Alter
// ===========================================================================

TEST_F(RemoteTableOpsTest, AlterGivesTheServersTableTheNewDefinitionAndKeepsItsData) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    // Name widened to 30 characters, a new field Klasse (number 3).
    auto fields = kxtest::MakeFieldDescs({{"Nr", kxftInteger}, {"Name", kxftString, 30}, {"Klasse", kxftString, 5}});
    TKXDBIndexDescriptorSlots indexes{};
    indexes[0] = kxtest::MakeIndexDesc({"", {1}, true});
    indexes[1] = kxtest::MakeIndexDesc({"NameIdx", {2}});
    // The -1 leaves the last auto-increment value as it is, and the null pointer does the same for
    // the stop words. Of the three flags, noBackup and progress are set and dataLost is not.
    c->AlterTable(0, 1, 2, false, "", "geaendert", 1024, 512, -1, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, true,
                  true, false, fields, 1, indexes);

    const std::vector<Bytes> items = Sent(REQUEST_ALTERTABLE);
    // handle, 11 definition items with "no stop words", the two sets, three
    // flags, the counts, 3 field and 2 + 1 index descriptors.
    ASSERT_EQ(items.size(), 1u + 11u + 2u + 3u + 2u + 6u);
    EXPECT_EQ(items[1], kxtest::ItemText("Schueler"));
    EXPECT_EQ(items[7], kxtest::ItemText("geaendert"));
    EXPECT_EQ(items[10], kxtest::ItemU32(0xFFFFFFFFu));  // last auto-increment kept
    EXPECT_EQ(items[11], kxtest::ItemU32(0xFFFFFFFFu));  // no stop words given
    // Takes items 14 to 18: noBackup 1, progress 1, dataLost 0, then 3 fields and 1 secondary
    // index.
    EXPECT_EQ(std::vector<Bytes>(items.begin() + 14, items.begin() + 19),
              (std::vector<Bytes>{kxtest::ItemU8(1), kxtest::ItemU8(1), kxtest::ItemU8(0), kxtest::ItemU16(3),
                                  kxtest::ItemU8(1)}));

    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Schueler");
    local->OpenCursor();
    EXPECT_EQ(local->CursorFieldCount(), 3);
    EXPECT_EQ(local->CursorFieldDesc(2)->Size, 30);
    EXPECT_EQ(local->TableManager()->GetDescription(), "geaendert");
    local->Destroy();
    // Reads fields 1 and 2, so it shows that the names survived the widening of their field and
    // the addition of a third one.
    EXPECT_EQ(ServerPupils("Schueler"), (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}}));
    EXPECT_FALSE(ServerFile("Schueler.dbk"));  // no backup wanted
    EXPECT_EQ(events.Events, serverEvents);
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, RefusedAlterLeavesTheServersTableAsItWas) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = ClosedRemoteCursor("Schueler");
    // Name becomes an integer: no name converts, and without a data-lost
    // handler on the server the alter stops.
    auto fields = kxtest::MakeFieldDescs({{"Nr", kxftInteger}, {"Name", kxftInteger}});
    TKXDBIndexDescriptorSlots indexes{};
    indexes[0] = kxtest::MakeIndexDesc({"", {1}, true});
    TKXDBErrorContext raised;
    const std::uint16_t code = kxtest::CodeOf(
        [&] {
            c->AlterTable(0, 0, 0, false, "", "", 1024, 512, -1, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, false, false,
                          false, fields, 0, indexes);
        },
        &raised);
    EXPECT_EQ(code, KXDB_INVALIDFLDTYPE);
    EXPECT_EQ(raised.Field, "Name");
    // One request was sent, so the refusal came from the server's attempt to convert the data and
    // not from a check in the client.
    EXPECT_EQ(RequestsOf(REQUEST_ALTERTABLE).size(), 1u);
    EXPECT_EQ(ServerPupils("Schueler"), (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}}));
    c->Destroy();
}

// ===========================================================================
// Delimited text
// ===========================================================================

std::vector<TKXDBFieldDescriptor> Columns(TKXDBCursor& c) {
    std::vector<TKXDBFieldDescriptor> columns;
    for (std::int32_t n = 1; n <= c.CursorFieldCount(); ++n) columns.push_back(*c.CursorFieldDesc(n));
    return columns;
}

TEST_F(RemoteTableOpsTest, ExportWritesTheSameFileOnTheServerAsALocalExport) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const std::string remoteFile = dir.file("remote.txt");
    // The path is resolved where the server runs. Here both sides share one machine, so the test
    // can read the file straight from its own folder.
    EXPECT_EQ(c->ExportTable(remoteFile, ';', Columns(*c), "yyyy-mm-dd", "hh:mm:ss", '.', true, true), 3u);
    const std::vector<Bytes> items = Sent(REQUEST_EXPORTTABLE);
    // Adds up to 14: the handle, the position (key, Bof, Eof), then file, delimiter and column
    // count, 2 columns, and 5 closing items. The closing items thus begin at 1 + 3 + 3 + 2 = 9,
    // the offset used below.
    ASSERT_EQ(items.size(), 1u + 3u + 3u + 2u + 5u);
    EXPECT_EQ(items[2], kxtest::ItemU8(1));  // Bof as the cursor stood
    EXPECT_EQ(items[4], kxtest::ItemText(remoteFile));
    EXPECT_EQ(items[5], kxtest::ItemU8(';'));
    EXPECT_EQ(items[6], kxtest::ItemU16(2));
    EXPECT_EQ(std::vector<Bytes>(items.begin() + 9, items.end()),
              (std::vector<Bytes>{kxtest::ItemText("yyyy-mm-dd"), kxtest::ItemText("hh:mm:ss"), kxtest::ItemU8('.'),
                                  kxtest::ItemU8(1), kxtest::ItemU8(1)}));

    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Schueler");
    local->OpenCursor();
    const std::string localFile = dir.file("local.txt");
    local->ExportTable(localFile, ';', Columns(*local), "yyyy-mm-dd", "hh:mm:ss", '.', true, true);
    local->Destroy();
    EXPECT_EQ(kxtest::ReadFileBytes(remoteFile), kxtest::ReadFileBytes(localFile));
    // The literal text guards against a fault that both exports would share. The rows come in
    // primary index order and not as stored, and text is quoted while numbers are not.
    EXPECT_EQ(kxtest::ReadFileBytes(remoteFile), "Nr;Name\r\n1;\"Albers\"\r\n2;\"Becker\"\r\n3;\"Weber\"\r\n");
    c->Destroy();
}

TEST_F(RemoteTableOpsTest, ImportAppendsOnTheServerAndUpdatesTheState) {
    CreatePupils(kPupils);
    Start();
    kxtest::WriteFileBytes(dir.file("neu.txt"), "4,Zander\r\n5,Yilmaz\r\n");
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    EventLog events;
    events.Attach(*c);
    EXPECT_EQ(c->ImportTable(dir.file("neu.txt"), ',', Columns(*c), "yyyy-mm-dd", "hh:mm:ss", '.', false, true), 2u);
    // 3 pupils and 2 imported lines. The client has this number from the state behind the count in
    // the import reply.
    EXPECT_EQ(c->RemoteRecordCount(), 5);
    EXPECT_EQ(ServerPupils("Schueler"),
              (Pupils{{1, "Albers"}, {2, "Becker"}, {3, "Weber"}, {4, "Zander"}, {5, "Yilmaz"}}));
    ASSERT_FALSE(serverEvents.empty());
    EXPECT_EQ(events.Events, serverEvents);

    // A bad line: the server's import error with its line number arrives;
    // the lines before it stay appended and the cursor keeps its state.
    kxtest::WriteFileBytes(dir.file("kaputt.txt"), "6,Vogel\r\n7,Ulrich,zuviel\r\n");
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf(
                  [&] {
                      c->ImportTable(dir.file("kaputt.txt"), ',', Columns(*c), "yyyy-mm-dd", "hh:mm:ss", '.', false,
                                     false);
                  },
                  &raised),
              KXDB_IMPORTERROR);
    // Client and server differ here on purpose: the table now has 6 records, but an error reply
    // brings no state, so the cursor keeps the 5 from its last good reply.
    EXPECT_EQ(c->RemoteRecordCount(), 5);
    EXPECT_EQ(ServerPupils("Schueler").size(), 6u);
    c->Destroy();
}

// ===========================================================================
// Streams
// ===========================================================================

class RemoteStreamTest : public RemoteTableOpsTest {};

TEST_F(RemoteStreamTest, StreamSavedRemotelyLoadsLocallyAndTheOtherWayRound) {
    CreatePupils(kPupils);
    // Same fields as the pupils' table but no records, so all that is found in it later came out
    // of the stream.
    CreateTestTable("Ziel", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    Start();

    // Remote save, local load.
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // Filled with values no save would leave, two stray bytes and a size of -1, to show that the
    // save replaces both instead of appending.
    std::vector<std::uint8_t> block{9, 9};
    std::int64_t size = -1;
    c->SaveToStream(block, size, false, 0);
    EXPECT_EQ(Sent(REQUEST_SAVETOSTREAM),
              (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemU8(0), kxtest::ItemU8(0)}));
    EXPECT_EQ(size, static_cast<std::int64_t>(block.size()));
    // The state in the reply is taken over, so the client cursor moves along with its partner on
    // the server.
    EXPECT_TRUE(c->Eof());  // the server's cursor walked to the end
    TKXDBCursor* local = TKXDBCursor::Create(*db);
    local->SetTableName("Ziel");
    local->OpenCursor();
    local->LoadFromStream(block.data(), size, false, false, 0);
    local->Destroy();
    // Both lists read 1, 2, 3. The remote cursor walked the source in its primary index order, and
    // the stream was loaded in the order in which it was written.
    EXPECT_EQ(ServerPupils("Ziel"), ServerPupils("Schueler"));
    c->Destroy();

    // Local save, remote load.
    CreateTestTable("Ziel2", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    local = TKXDBCursor::Create(*db);
    local->SetTableName("Schueler");
    local->OpenCursor();
    std::vector<std::uint8_t> localBlock;
    std::int64_t localSize = 0;
    local->SaveToStream(localBlock, localSize, false, 1);
    local->Destroy();
    TKXDBCursor* target = OpenRemoteCursor("Ziel2");
    EventLog events;
    events.Attach(*target);
    // The arguments end with flag, progress, mode, but the request has mode, flag, progress behind
    // size and block. All three are 1 here, so the comparison below proves their presence and not
    // their order.
    target->LoadFromStream(localBlock.data(), localSize, true, true, 1);
    const std::vector<Bytes> items = Sent(REQUEST_LOADFROMSTREAM);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1], kxtest::ItemU64(static_cast<std::uint64_t>(localSize)));
    EXPECT_EQ(items[2], Bytes(localBlock.begin(), localBlock.end()));
    EXPECT_EQ(std::vector<Bytes>(items.begin() + 3, items.end()),
              (std::vector<Bytes>{kxtest::ItemU8(1), kxtest::ItemU8(1), kxtest::ItemU8(1)}));
    EXPECT_EQ(target->RemoteRecordCount(), 3);
    EXPECT_EQ(events.Events, serverEvents);
    EXPECT_EQ(events.Events.back(), "progress 100");
    target->Destroy();
    // Mode 1 keeps the RecordIDs, so the RecordID order of the copy is the
    // order in which the records were first written.
    EXPECT_EQ(ServerPupils("Ziel2"), ServerPupils("Schueler", true));
}

// Servers before 41700 know no stream modes: neither request carries one.
TEST_F(RemoteStreamTest, OldServersGetNoModeItems) {
    CreatePupils(kPupils);
    options.Version = 41600;
    Start();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    std::vector<std::uint8_t> block;
    std::int64_t size = 0;
    c->SaveToStream(block, size, true, 0);
    EXPECT_EQ(Sent(REQUEST_SAVETOSTREAM), (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemU8(1)}));
    // Nothing to load: the size is 0 and the block an empty item. The flag is true but has no
    // place in the old form, so behind the block the request has the progress item alone.
    c->LoadFromStream(nullptr, 0, true, false, 0);
    EXPECT_EQ(Sent(REQUEST_LOADFROMSTREAM), (std::vector<Bytes>{kxtest::ItemU32(c->RemoteHandle()), kxtest::ItemU64(0),
                                                                Bytes{}, kxtest::ItemU8(0)}));
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    c->Destroy();
}

// Save replies whose size does not name the bytes that follow.
TEST_F(RemoteStreamTest, BrokenSaveReplyLeavesTheCallersBlockAndTheCursor) {
    CreatePupils(kPupils);
    struct Case {
        const char* Name;
        std::vector<Bytes> Items;
    };
    kxdb::TKXDBRemoteCursorState state;
    state.Eof = true;
    state.RecordCount = 99;
    std::vector<Bytes> stateItems;
    AppendRemoteCursorState(state, stateItems);
    // Puts the sound state behind a broken head, so these cases can fail on size or bytes alone.
    // The last two cases do without it.
    auto with = [&](std::vector<Bytes> head) {
        head.insert(head.end(), stateItems.begin(), stateItems.end());
        return head;
    };
    // The block has 8 bytes while the sizes claim 1000, 4 and -8. The negative case uses -8, so a
    // check of the amount alone would let it pass.
    const std::vector<Case> cases = {
        {"size beyond the bytes", with({kxtest::ItemU64(1000), Bytes(8, 1)})},
        {"size below the bytes", with({kxtest::ItemU64(4), Bytes(8, 1)})},
        {"negative size", with({kxtest::ItemU64(0xFFFFFFFFFFFFFFF8ull), Bytes(8, 1)})},
        {"no bytes", {kxtest::ItemU64(8)}},
        {"no cursor state", {kxtest::ItemU64(8), Bytes(8, 1)}},
    };
    std::size_t next = 0;
    On(REQUEST_SAVETOSTREAM, [&](const RemoteTestRequest&) { return RemoteTestReply::Ok(cases.at(next).Items); });
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    for (next = 0; next < cases.size(); ++next) {
        SCOPED_TRACE(cases[next].Name);
        // Known contents set afresh for each case. They must survive unchanged, which requires the
        // client to check the whole reply before it writes to the caller's variables.
        std::vector<std::uint8_t> block{4, 5, 6};
        std::int64_t size = 3;
        EXPECT_EQ(kxtest::CodeOf([&] { c->SaveToStream(block, size, false, 0); }), KXDB_UNCOMPRESS);
        EXPECT_EQ(block, (std::vector<std::uint8_t>{4, 5, 6}));
        EXPECT_EQ(size, 3);
        EXPECT_EQ(c->RemoteRecordCount(), 3);
        EXPECT_FALSE(c->Eof());
    }
    c->Destroy();
}

TEST_F(RemoteStreamTest, RefusedOrImpossibleLoadChangesNothing) {
    CreatePupils(kPupils);
    Start();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // The server finds no signature in 15 bytes.
    const std::vector<std::uint8_t> junk(15, 0x42);
    TKXDBErrorContext raised;
    // The client does not look into the stream: this error and its message come from the server,
    // whose refusal leaves the record count as it was.
    EXPECT_EQ(kxtest::CodeOf([&] { c->LoadFromStream(junk.data(), 15, false, false, 0); }, &raised),
              KXDB_LOADSTREAMERROR);
    EXPECT_EQ(raised.Message, "Invalid signature in stream data");
    EXPECT_EQ(c->RemoteRecordCount(), 3);
    // A block no request can carry is refused before anything is sent (the
    // size alone decides; the bytes are never read).
    const std::size_t sent = RequestsOf(REQUEST_LOADFROMSTREAM).size();
    EXPECT_EQ(kxtest::CodeOf([&] {
                  // Claims one byte more than the largest message while the buffer has 15, so the
                  // size has to be refused before the client touches the data.
                  c->LoadFromStream(junk.data(), static_cast<std::int64_t>(KXDB_REMOTE_MAX_MESSAGE_SIZE) + 1, false,
                                    false, 0);
              }),
              KXDB_INTERNALLIMIT);
    EXPECT_EQ(RequestsOf(REQUEST_LOADFROMSTREAM).size(), sent);
    EXPECT_EQ(ServerPupils("Schueler").size(), 3u);
    c->Destroy();
}

}  // namespace remote_table_ops_test
}  // namespace
