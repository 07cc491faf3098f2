// Table streams: the exact bytes of a small stream, round trips in the three
// modes (values only; records with their RecordIDs; change lists applied as
// updates, deletes and inserts), loading by field name with conversions and
// defaults, streams of older engine versions, the update-error callback of
// change lists, and malformed streams (hand-made damage, every truncation,
// flipped bytes) that must fail with an engine error and never read beyond
// the block.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/digest.h"
#include "engine/storage/remote/remote_client.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {
namespace cursor_stream_test {

using Bytes = std::vector<std::uint8_t>;

// Builds stream bytes by hand.
struct StreamBytes {
    Bytes b;
    StreamBytes& U8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    StreamBytes& LE(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    StreamBytes& Raw(const void* p, std::size_t n) {
        const auto* q = static_cast<const std::uint8_t*>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    StreamBytes& Text(const std::string& s) { return Raw(s.data(), s.size()); }
    // A field definition of a stream of version 40200 or later.
    StreamBytes& Def(std::uint8_t type, std::uint16_t size, const std::string& name) {
        return U8(type).LE(size, 2).U8(0).U8(static_cast<std::uint8_t>(name.size())).Text(name);
    }
};

class CursorStreamTest : public kxtest::CursorFixture {
protected:
    // Lfd Integer auto-increment, Nr Integer (unique), Name String 20,
    // Notiz memo BLOB with 64-byte blocks.
    void MakeSchueler(const std::string& name) {
        auto def = kxtest::MakeTableDefinition({{"Lfd", kxftInteger, 0, kxstAutoInc},
                                                {"Nr", kxftInteger},
                                                {"Name", kxftString, 20},
                                                {"Notiz", kxftBLOB, 0, kxstMemo}},
                                               {{"NachNr", {2}, true}});
        def.BlobBlockSize = 64;
        CreateTable(name, def);
    }

    TKXDBCursor* Open(const std::string& table, bool exclusive = false) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }

    // Appends through the cursor; a field left empty is NULL.
    static void Add(TKXDBCursor& c, std::optional<std::int32_t> nr, const std::string& name,
                    const std::string& notiz = {}, std::optional<std::int32_t> lfd = {}) {
        Bytes r(c.RecordSize());
        c.InitRecord(r.data());
        const TKXDBFieldDescriptor* lfdDesc = c.FieldExists("Lfd") ? c.FindFieldDesc("Lfd") : nullptr;
        if (lfd && lfdDesc) c.SetFieldData(lfdDesc->LookupPosition, r.data(), &*lfd);
        if (nr) c.SetFieldData(c.FindFieldDesc("Nr")->LookupPosition, r.data(), &*nr);
        if (!name.empty()) c.SetFieldData(c.FindFieldDesc("Name")->LookupPosition, r.data(), name.c_str());
        if (!notiz.empty()) {
            const std::int32_t f = c.FindFieldDesc("Notiz")->LookupPosition;
            std::uint32_t size = 0;
            c.OpenBlob(f, r.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
            c.PutBlob(f, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        c.AppendRecord(r.data(), true, true);
    }

    // The live records in record-number order: "value|value|..." per field
    // ("-" for NULL, BLOBs by content), with the RecordID when withID.
    static std::vector<std::string> Rows(TKXDBCursor& c, bool withID = false) {
        std::vector<std::string> out;
        c.Refresh();
        const std::uint32_t slots = c.GetRecordSlotCount();
        Bytes r(c.RecordSize());
        for (std::uint32_t n = 1; n <= slots; ++n) {
            EXPECT_TRUE(c.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
            if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
            std::string line = withID ? std::to_string(TKXDBCursor::GetRecordID(r.data())) + ":" : std::string();
            for (int f = 1; f <= c.CursorFieldCount(); ++f) {
                const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
                if (f > 1) line += "|";
                if (r[d->Offset] == 0) {
                    line += "-";
                    continue;
                }
                const std::uint8_t* v = r.data() + d->Offset + 1;
                switch (d->FieldType) {
                    case kxftInteger: line += std::to_string(GetLEInt32(v)); break;
                    case kxftLargeInt: {
                        std::int64_t x = 0;
                        std::memcpy(&x, v, 8);
                        line += std::to_string(x);
                        break;
                    }
                    case kxftString: line += reinterpret_cast<const char*>(v); break;
                    case kxftBLOB: {
                        std::uint32_t size = 0;
                        c.OpenBlob(f, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
                        std::string s(size, '\0');
                        std::uint32_t got = 0;
                        c.GetBlob(f, r.data(), 0, s.data(), size, got, false);
                        c.FreeBlob(f, r.data(), false);
                        line += s;
                        break;
                    }
                    default: line += "?";
                }
            }
            out.push_back(line);
        }
        return out;
    }

    static Bytes Save(TKXDBCursor& c, std::uint8_t mode) {
        Bytes block;
        std::int64_t size = -1;
        c.SaveToStream(block, size, false, mode);
        EXPECT_EQ(size, static_cast<std::int64_t>(block.size()));
        return block;
    }
    static void Load(TKXDBCursor& c, const Bytes& block, std::uint8_t mode) {
        c.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), false, false, mode);
    }

    static StreamBytes Header(std::uint16_t fieldCount, std::int64_t version = 44800) {
        StreamBytes s;
        const TKXDBDigest digest = TKXDBEngineManager::DefaultSignatureDigest();
        s.Raw(digest.data(), digest.size()).LE(static_cast<std::uint64_t>(version), 8).LE(fieldCount, 2);
        return s;
    }

    static Bytes Flipped(Bytes b, std::size_t i) {
        b[i] ^= 1;
        return b;
    }

    std::string LongText() const {
        std::string s;
        for (int i = 0; i < 300; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    }
};

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TEST_F(CursorStreamTest, StreamBytesFollowTheLayoutAndANullStringIsOneZeroByte) {
    CreateTestTable("Klein", {{"S", kxftString, 5}, {"I", kxftInteger}});
    TKXDBCursor* c = Open("Klein");
    Bytes r(c->RecordSize());
    c->InitRecord(r.data());
    c->SetFieldData(1, r.data(), "ab");
    const std::int32_t seven = 7;
    c->SetFieldData(2, r.data(), &seven);
    c->AppendRecord(r.data(), true, true);
    c->InitRecord(r.data());
    c->AppendRecord(r.data(), true, true);

    StreamBytes expected;
    const TKXDBDigest& digest = engine.SignatureDigest();
    expected.Raw(digest.data(), 16).LE(TKXDBCursor::KXDB_STREAM_DIGEST_VERSION, 8).LE(2, 2).Def(kxftString, 6, "S").Def(kxftInteger, 4, "I");
    const std::size_t headerSize = expected.b.size();
    expected.U8(1).Text(std::string("ab\0\0\0\0", 6)).U8(1).LE(7, 4);
    expected.U8(0).U8(0);
    // The trailer: the mark and the digest of everything before it.
    const TKXDBDigest sum = ComputeMD5Digest(expected.b.data(), expected.b.size());
    expected.Text(std::string("KXDBMD5\0", 8)).Raw(sum.data(), sum.size());
    EXPECT_EQ(Save(*c, 0), expected.b);

    // Mode 1 puts record number, RecordID, RecordHash and status in front.
    const Bytes withHeaders = Save(*c, 1);
    ASSERT_EQ(withHeaders.size(), expected.b.size() + 2 * 25);  // the trailer included in both
    Bytes first(c->RecordSize());
    ASSERT_TRUE(c->ReadRecordCopy(1, rdNone, true, first.data()));
    StreamBytes head;
    head.LE(1, 4).LE(1, 4).Raw(first.data() + 9, 16).U8(0);
    EXPECT_TRUE(std::equal(head.b.begin(), head.b.end(), withHeaders.begin() + static_cast<long>(headerSize)));
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

TEST_F(CursorStreamTest, ModeZeroAppendsTheValuesWithNewRecordIDsAndKeepsAutoIncValues) {
    MakeSchueler("Quelle");
    MakeSchueler("Ziel");
    TKXDBCursor* source = Open("Quelle");
    Add(*source, 10, "Albers", LongText());
    Add(*source, 11, "", "");
    Add(*source, 12, "Berg", "kurz");
    TKXDBCursor* target = Open("Ziel");
    Add(*target, 1, "schon da");  // takes RecordID 1 and Lfd 1 in the target

    std::vector<int> progress;
    target->OnProgress = [&](int p) { progress.push_back(p); };
    Load(*target, Save(*source, 0), 0);
    EXPECT_EQ(Rows(*target, true),
              (std::vector<std::string>{"1:1|1|schon da|-", "2:1|10|Albers|" + LongText(), "3:2|11|-|-",
                                        "4:3|12|Berg|kurz"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // Only the records of the cursor's range go into the stream, in the
    // order of its index.
    source->SetIndexName("NachNr");
    Bytes low(source->RecordSize());
    Bytes high(source->RecordSize());
    source->InitRecord(low.data());
    source->InitRecord(high.data());
    const std::int32_t eleven = 11;
    const std::int32_t twelve = 12;
    source->SetFieldData(2, low.data(), &eleven);
    source->SetFieldData(2, high.data(), &twelve);
    source->SetRange(false, low.data(), 1, high.data(), 1);
    MakeSchueler("Bereich");
    TKXDBCursor* ranged = Open("Bereich");
    Load(*ranged, Save(*source, 0), 0);
    EXPECT_EQ(Rows(*ranged), (std::vector<std::string>{"2|11|-|-", "3|12|Berg|kurz"}));

    // A NULL auto-increment value (a plain Integer in the stream's table)
    // gets the next value; a stored one is kept.
    CreateTestTable("Plain", {{"Lfd", kxftInteger}, {"Nr", kxftInteger}});
    TKXDBCursor* plain = Open("Plain");
    Bytes r(plain->RecordSize());
    const std::int32_t lfd = 77;
    const std::int32_t nr = 20;
    plain->InitRecord(r.data());
    plain->SetFieldData(2, r.data(), &nr);
    plain->AppendRecord(r.data(), true, true);
    plain->SetFieldData(1, r.data(), &lfd);
    const std::int32_t nr2 = 21;
    plain->SetFieldData(2, r.data(), &nr2);
    plain->AppendRecord(r.data(), true, true);
    Load(*target, Save(*plain, 0), 0);
    const std::vector<std::string> rows = Rows(*target);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4], "4|20|-|-");
    EXPECT_EQ(rows[5], "77|21|-|-");
}

TEST_F(CursorStreamTest, ModeOneKeepsRecordIDsAndRecordHashes) {
    MakeSchueler("Quelle");
    MakeSchueler("Ziel");
    TKXDBCursor* source = Open("Quelle");
    Add(*source, 1, "Albers", LongText());
    Add(*source, 2, "Berg");
    Add(*source, 3, "Clemens", "x");
    // A gap in the RecordIDs: the second record goes.
    Bytes r(source->RecordSize());
    source->SetToBegin();
    source->GetNextRecord(r.data());
    source->GetNextRecord(r.data());
    source->DeleteRecord(r.data(), true);

    TKXDBCursor* target = Open("Ziel");
    Load(*target, Save(*source, 1), 1);
    EXPECT_EQ(Rows(*target, true), Rows(*source, true));
    for (std::int32_t n : {1, 2}) {
        Bytes a(source->RecordSize());
        Bytes b(target->RecordSize());
        // Source slots 1 and 3 hold the records that went to target slots 1 and 2.
        ASSERT_TRUE(source->ReadRecordCopy(n == 1 ? 1 : 3, rdNone, true, a.data()));
        ASSERT_TRUE(target->ReadRecordCopy(n, rdNone, true, b.data()));
        EXPECT_EQ(0, std::memcmp(a.data() + 9, b.data() + 9, 16)) << "RecordHash of record " << n;
    }
    EXPECT_FALSE(target->KeepRecordIDs()) << "the option is given back";
    // A further append continues after the highest RecordID.
    Add(*target, 9, "Neu");
    EXPECT_EQ(Rows(*target, true).back().substr(0, 2), "4:");
}

TEST_F(CursorStreamTest, StreamFieldsLoadByNameWithConversionsAndDefaults) {
    CreateTestTable("Alt", {{"Name", kxftString, 10}, {"Nr", kxftInteger}});
    auto def = kxtest::MakeTableDefinition(
        {{"Nr", kxftLargeInt}, {"Ort", kxftString, 10, kxstNone, false, "Hof"}, {"Name", kxftString, 20}});
    CreateTable("Neu", def);
    TKXDBCursor* alt = Open("Alt");
    Bytes r(alt->RecordSize());
    alt->InitRecord(r.data());
    alt->SetFieldData(1, r.data(), "Zehnzeich");
    const std::int32_t nr = -5;
    alt->SetFieldData(2, r.data(), &nr);
    alt->AppendRecord(r.data(), true, true);

    TKXDBCursor* neu = Open("Neu");
    Load(*neu, Save(*alt, 0), 0);
    EXPECT_EQ(Rows(*neu), std::vector<std::string>{"-5|Hof|Zehnzeich"});

    // A value that does not convert names its field.
    StreamBytes s = Header(1).Def(kxftString, 6, "Nr");
    s.U8(1).Text(std::string("zwoelf", 6));
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*neu, s.b, 0); }, &raised), KXDB_LOADSTREAMERROR);
    EXPECT_EQ(raised.Message, "Invalid data value in stream data");
    EXPECT_EQ(raised.Field, "Nr");
    EXPECT_EQ(raised.Table, "Neu");
    EXPECT_EQ(Rows(*neu).size(), 1u);
}

TEST_F(CursorStreamTest, StreamsOfOlderVersionsHaveOneByteSizesAndNoRecordHash) {
    MakeSchueler("Ziel");
    TKXDBCursor* target = Open("Ziel");
    StreamBytes s = Header(2, 40000);
    s.U8(kxftInteger).U8(4).U8(0).U8(2).Text("Nr");
    s.U8(kxftString).U8(21).U8(0).U8(4).Text("Name");
    s.LE(1, 4).LE(33, 4).U8(0);  // record number, RecordID, status
    s.U8(1).LE(8, 4).U8(1).Text("Alt").Raw(std::string(18, '\0').data(), 18);
    Load(*target, s.b, 1);
    EXPECT_EQ(Rows(*target, true), std::vector<std::string>{"33:1|8|Alt|-"});
    // The RecordHash was computed for the record.
    Bytes r(target->RecordSize());
    ASSERT_TRUE(target->ReadRecordCopy(1, rdNone, true, r.data()));
    std::uint8_t hash[16];
    target->CalcRecordHash(r.data(), hash);
    EXPECT_EQ(0, std::memcmp(hash, r.data() + 9, 16));
}

// ---------------------------------------------------------------------------
// Change lists (mode 2)
// ---------------------------------------------------------------------------

class CursorStreamChangeTest : public CursorStreamTest {
protected:
    // Target "Schueler" with Nr 1..4; "Cache" with the same fields whose
    // slots carry the change statuses given (status, link) after the values.
    void MakeTables() {
        MakeSchueler("Schueler");
        MakeSchueler("Cache");
        target = Open("Schueler");
        for (int nr = 1; nr <= 4; ++nr) Add(*target, nr, "Name " + std::to_string(nr), "Notiz " + std::to_string(nr));
        cache = Open("Cache");
    }
    struct ChangeSpec {
        std::uint8_t status;
        std::uint32_t link;
        std::int32_t nr;
        std::string name;
        std::string notiz{};
    };
    // Appends the records to the cache, then marks their slots with status
    // and link. Every read of a live slot stamps its own number into the
    // link, so the marks come after all appends, and a last unmarked record
    // keeps the cursor's own position off the marked slots.
    static void Changes(TKXDBCursor& c, const std::vector<ChangeSpec>& changes) {
        const std::uint32_t first = c.GetRecordSlotCount() + 1;
        for (const ChangeSpec& k : changes) Add(c, k.nr, k.name, k.notiz);
        Add(c, 1000 + static_cast<std::int32_t>(first), "ohne Aenderung");
        TKXDBTableManager& t = *c.TableManager();
        t.Locks().WriteLock();
        for (std::size_t i = 0; i < changes.size(); ++i) {
            TKXDBRecord* rec = nullptr;
            ASSERT_TRUE(t.GetRecordBuffer(nullptr, first + static_cast<std::uint32_t>(i), false, rdNone, rec));
            rec->SetStatus(changes[i].status);
            rec->SetRecordNumber(changes[i].link);
            rec->SetModified(true);
            t.ReleaseRecordBuffer(rec);
        }
        t.MarkHeadersChanged(true, false, false);
        t.FlushBuffers(false, false);
        t.Locks().WriteUnlock();
    }
    TKXDBCursor* target = nullptr;
    TKXDBCursor* cache = nullptr;
};

TEST_F(CursorStreamChangeTest, ModeTwoAppliesUpdatesDeletesAndInsertsOfTheChangedSlots) {
    MakeTables();
    Changes(*cache, {
                        {0, 0, 90, "unveraendert"},        // status 0: not in the stream
                        {2, 2, 2, "Zwei neu", LongText()},  // update of record 2
                        {1, 3, 3, "weg"},                   // delete of record 3
                        {2, 0, 5, "Fuenf", "neu"},          // insert
                        {1, 0, 6, "wieder weg"},            // inserted and deleted again: skipped
                        {3, 4, 40, "Vier neu"},             // update with a NULL note
                    });

    target->SetIndexName("NachNr");
    const std::uint8_t index = target->ActiveIndex();
    const std::uint8_t cacheIndex = cache->ActiveIndex();
    Load(*target, Save(*cache, 2), 2);
    EXPECT_EQ(Rows(*target), (std::vector<std::string>{"1|1|Name 1|Notiz 1", "2|2|Zwei neu|" + LongText(),
                                                      "4|5|Fuenf|neu", "6|40|Vier neu|-"}))
        << "the insert takes the slot the delete freed";
    EXPECT_EQ(target->GetRecordCount(), 4);
    EXPECT_EQ(target->TableManager()->Locks().LockedRecordCount(), 0u) << "the update locks are given back";
    EXPECT_EQ(target->ActiveIndex(), index) << "the active index is given back";
    EXPECT_EQ(cache->ActiveIndex(), cacheIndex);
}

TEST_F(CursorStreamChangeTest, UpdateErrorsGoToTheCallbackWhichFailsAbortsOrRetries) {
    MakeTables();
    Changes(*cache, {
                        {2, 2, 20, "ok"},     // applied before the failing change
                        {2, 9, 9, "fehlt"},   // record 9 does not exist
                        {2, 0, 1, "doppelt"}, // key violation on Nr
                    });
    const Bytes stream = Save(*cache, 2);

    struct Call {
        std::int32_t recordNumber;
        int kind;
        std::uint16_t code;
    };
    std::vector<Call> calls;
    std::vector<int> answers;
    target->OnUpdateError = [&](std::int32_t n, std::uint8_t*, int kind, std::exception_ptr error, std::uint8_t*) {
        std::uint16_t code = 0;
        try {
            std::rethrow_exception(error);
        } catch (const EKXDBEngineError& e) {
            code = e.ErrorCode();
        } catch (...) {
        }
        calls.push_back({n, kind, code});
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    };

    // Fail: the error passes on and takes the change before it back.
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, stream, 2); }), KXDB_KEYORRECDELETED);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].recordNumber, 9);
    EXPECT_EQ(calls[0].kind, TKXDBCursor::KXDB_UPDATE_KIND_UPDATE);
    EXPECT_EQ(Rows(*target)[1], "2|2|Name 2|Notiz 2");

    // Retry once, then fail.
    calls.clear();
    answers = {2, 0};
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, stream, 2); }), KXDB_KEYORRECDELETED);
    EXPECT_EQ(calls.size(), 2u);

    // Abort ends the load silently and keeps what was applied before.
    calls.clear();
    answers = {1};
    EXPECT_THROW(Load(*target, stream, 2), EKXDBAbort);
    EXPECT_EQ(calls.size(), 1u);
    // Every value of the change list replaces the record's (Lfd and the
    // NULL note too).
    EXPECT_EQ(Rows(*target)[1], "1|20|ok|-");

    // Without the missing record the insert's key violation reaches the
    // callback as an insert.
    calls.clear();
    answers = {};
    MakeSchueler("Leer");
    TKXDBCursor* cache2 = Open("Leer");
    Changes(*cache2, {{2, 0, 1, "doppelt"}});
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, Save(*cache2, 2), 2); }), KXDB_KEYVIOL);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, TKXDBCursor::KXDB_UPDATE_KIND_INSERT);
    EXPECT_EQ(calls[0].code, KXDB_KEYVIOL);
    EXPECT_EQ(target->GetRecordCount(), 4);
    EXPECT_EQ(target->TableManager()->Locks().LockedRecordCount(), 0u);
}

// ---------------------------------------------------------------------------
// Malformed streams
// ---------------------------------------------------------------------------

TEST_F(CursorStreamTest, MalformedStreamsRaiseTheirStreamErrors) {
    MakeSchueler("Ziel");
    TKXDBCursor* target = Open("Ziel");
    const TKXDBDigest digest = TKXDBEngineManager::DefaultSignatureDigest();
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint8_t mode;
        std::uint16_t code;
        std::string message;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"15 bytes", Bytes(digest.begin(), digest.begin() + 15), 0, KXDB_LOADSTREAMERROR,
         "Invalid signature in stream data", ""},
        {"another digest", Flipped(Header(0).b, 3), 0, KXDB_LOADSTREAMERROR, "Invalid signature in stream data", ""},
        {"short version", StreamBytes().Raw(digest.data(), 16).LE(1, 7).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid engine version number in stream data", ""},
        {"no field count", StreamBytes().Raw(digest.data(), 16).LE(44800, 8).U8(1).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field count in stream data", ""},
        {"1025 fields", Header(1025).b, 0, KXDB_LOADSTREAMERROR, "Invalid field count in stream data", ""},
        {"field count 0xFFFF", Header(0xFFFF).b, 0, KXDB_LOADSTREAMERROR, "Invalid field count in stream data", ""},
        {"definition cut", Header(1).U8(kxftInteger).U8(4).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field definitions in stream data", ""},
        {"name cut", Header(1).U8(kxftInteger).LE(4, 2).U8(0).U8(5).Text("Nr").b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field definitions in stream data", ""},
        {"unknown type", Header(1).Def(99, 4, "Nr").b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field definitions in stream data", "Nr"},
        {"integer of 2 bytes", Header(1).Def(kxftInteger, 2, "Nr").U8(1).LE(5, 2).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field definitions in stream data", "Nr"},
        {"unknown field", Header(1).Def(kxftInteger, 4, "Gibtsnicht").b, 0, KXDB_OUTOFRANGE, "", "Gibtsnicht"},
        {"presence byte missing", Header(2).Def(kxftInteger, 4, "Nr").Def(kxftString, 21, "Name").U8(1).LE(1, 4).b,
         0, KXDB_LOADSTREAMERROR, "Invalid NULL byte in stream data", "Name"},
        {"value cut", Header(1).Def(kxftInteger, 4, "Nr").U8(1).LE(1, 3).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid data value in stream data", "Nr"},
        {"BLOB size cut", Header(1).Def(kxftBLOB, 8, "Notiz").U8(1).LE(1, 3).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid BLOB field size in stream data", "Notiz"},
        {"BLOB longer than the block", Header(1).Def(kxftBLOB, 8, "Notiz").U8(1).LE(0xFFFFFFFF, 4).Text("abc").b, 0,
         KXDB_LOADSTREAMERROR, "Invalid BLOB data value in stream data", "Notiz"},
        {"BLOB value into a string field", Header(1).Def(kxftBLOB, 8, "Name").U8(1).LE(3, 4).Text("abc").b, 0,
         KXDB_LOADSTREAMERROR, "Invalid data value in stream data", "Name"},
        {"string value into a BLOB field", Header(1).Def(kxftString, 4, "Notiz").U8(1).Text("abc").U8(0).b, 0,
         KXDB_LOADSTREAMERROR, "Invalid data value in stream data", "Notiz"},
        {"no fields but records", Header(0).U8(1).U8(0).b, 0, KXDB_LOADSTREAMERROR,
         "Invalid field count in stream data", ""},
        {"record header cut", Header(1).Def(kxftInteger, 4, "Nr").LE(1, 4).LE(1, 4).b, 1, KXDB_LOADSTREAMERROR,
         "Invalid data value in stream data", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, k.bytes, k.mode); }, &raised), k.code);
        if (!k.message.empty()) {
            EXPECT_EQ(raised.Message, k.message);
        }
        if (!k.field.empty()) {
            EXPECT_EQ(raised.Field, k.field);
        }
        if (k.code == KXDB_LOADSTREAMERROR) {
            EXPECT_EQ(raised.Table, "Ziel");
        }
        EXPECT_TRUE(Rows(*target).empty());
    }
    // An empty block loads nothing and reports 100 percent only.
    std::vector<int> progress;
    target->OnProgress = [&](int p) { progress.push_back(p); };
    target->LoadFromStream(nullptr, 0, false, false, 0);
    EXPECT_EQ(progress, std::vector<int>{100});
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, Header(0).b, 3); }), KXDB_OUTOFRANGE);
}

TEST_F(CursorStreamTest, EveryTruncationAndFlippedByteFailsCleanly) {
    MakeSchueler("Quelle");
    MakeSchueler("Ziel");
    TKXDBCursor* source = Open("Quelle");
    Add(*source, 1, "Albers", LongText().substr(0, 100));
    Add(*source, 2, "");
    Add(*source, 3, "Clemens", "kurz");
    const std::vector<std::string> complete = Rows(*source);
    TKXDBCursor* target = Open("Ziel", true);
    auto empty = [&] {
        if (target->GetRecordCount() > 0) target->EmptyTable();
    };
    // Signature, version, count and the four definitions.
    const std::size_t headerSize = 16 + 8 + 2 + (4 + 1 + 3) + (4 + 1 + 2) + (4 + 1 + 4) + (4 + 1 + 5);

    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const Bytes full = Save(*source, mode);
        for (std::size_t length = 1; length <= full.size(); ++length) {
            SCOPED_TRACE("length " + std::to_string(length));
            empty();
            const Bytes cut(full.begin(), full.begin() + static_cast<long>(length));
            const std::uint16_t code = kxtest::CodeOf([&] { Load(*target, cut, mode); });
            if (length < headerSize || code != 0) {
                EXPECT_EQ(code, KXDB_LOADSTREAMERROR);
            }
            // What was loaded is a prefix of the records, each whole.
            const std::vector<std::string> rows = Rows(*target);
            ASSERT_LE(rows.size(), complete.size());
            for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], complete[i]);
            if (length == full.size()) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(rows, complete);
            }
        }
    }

    // Damaged bytes (every byte of the definitions and the first record,
    // then every seventh) load other values or fail with an engine error.
    const Bytes full = Save(*source, 1);
    for (std::size_t i = 0; i < full.size(); i += i < headerSize + 60 ? 1 : 7) {
        SCOPED_TRACE("byte " + std::to_string(i));
        Bytes damaged = full;
        damaged[i] ^= 0xFF;
        empty();
        try {
            Load(*target, damaged, 1);
        } catch (const EKXDBEngineError&) {
        }
        EXPECT_LE(target->GetRecordCount(), 3);
    }
}

// A stream carries a digest of its content and loads all or nothing: no
// flipped byte and no cut, wherever it falls, changes the table. A stream of
// the older format (no digest) still loads, with a warning; cut short it
// loads nothing either. After a mode-1 load the loading cursor sees the
// records in record order.
TEST_F(CursorStreamTest, DamagedStreamsChangeNothingAndOldOnesLoadWithAWarning) {
    MakeSchueler("Quelle");
    MakeSchueler("Ziel");
    TKXDBCursor* source = Open("Quelle");
    Add(*source, 1, "Albers", LongText().substr(0, 100));
    Add(*source, 2, "");
    Add(*source, 3, "Clemens", "kurz");
    const std::vector<std::string> complete = Rows(*source);
    TKXDBCursor* target = Open("Ziel", true);
    std::vector<std::string> log;
    target->OnLog = [&](const std::string& line) { log.push_back(line); };
    // The table as it was before each load: one record of its own.
    auto reset = [&] {
        if (target->GetRecordCount() > 0) target->EmptyTable();
        Add(*target, 9, "Vorher");
    };
    reset();
    const std::vector<std::string> before = Rows(*target);

    for (std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const Bytes full = Save(*source, mode);
        const std::size_t n = full.size();
        auto flipped = [&](std::size_t at) { return Flipped(full, at); };
        struct Damage {
            const char* what;
            Bytes bytes;
        };
        const std::vector<Damage> damages = {
            {"flip in the version, low byte", flipped(16)},
            {"flip in the version, byte 2", flipped(18)},
            {"flip in the version, high byte", flipped(23)},
            {"flip in the field count", flipped(24)},
            {"flip in a field name", flipped(30)},
            {"flip in the first record", flipped(70)},
            {"flip in the middle", flipped(n / 2)},
            {"flip in the last record", flipped(n - 25)},
            {"flip in the trailer mark", flipped(n - 24)},
            {"flip in the digest", flipped(n - 1)},
            {"cut by one byte", Bytes(full.begin(), full.end() - 1)},
            {"cut before the trailer", Bytes(full.begin(), full.end() - 24)},
            {"cut in the last record", Bytes(full.begin(), full.end() - 30)},
            {"cut in half", Bytes(full.begin(), full.begin() + static_cast<long>(n / 2))},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            reset();
            EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, d.bytes, mode); }), KXDB_LOADSTREAMERROR);
            EXPECT_EQ(Rows(*target), before);
        }

        // The older format: version 44800, no trailer. Whole it loads with a
        // warning; cut in its last record it loads nothing.
        Bytes old(full.begin(), full.end() - 24);
        for (int i = 0; i < 8; ++i) old[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::uint64_t{44800} >> (8 * i));
        reset();
        log.clear();
        EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, Bytes(old.begin(), old.end() - 6), mode); }),
                  KXDB_LOADSTREAMERROR);
        EXPECT_EQ(Rows(*target), before);
        target->EmptyTable();
        Load(*target, old, mode);
        EXPECT_EQ(Rows(*target), complete);
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Stream data carries no digest of its content (older format) and is loaded unchecked"),
                  log.end());
    }

    // Mode 1 into an empty table: the loading cursor, in record order, sees
    // every record at once.
    if (target->GetRecordCount() > 0) target->EmptyTable();
    target->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    log.clear();
    Load(*target, Save(*source, 1), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(target->GetRecordCount(), 3);
    std::vector<std::int32_t> numbers;
    Bytes r(target->RecordSize());
    target->SetToBegin();
    while (target->GetNextRecord(r.data()) == KXDB_READ_OK && numbers.size() < 10)
        numbers.push_back(GetLEInt32(r.data() + target->FindFieldDesc("Nr")->Offset + 1));
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 3}));
}

// ---------------------------------------------------------------------------
// A load that fails while applying
// ---------------------------------------------------------------------------

TEST_F(CursorStreamTest, ALoadThatFailsOnARecordTakesBackTheRecordsBeforeIt) {
    MakeSchueler("Quelle");
    TKXDBCursor* source = Open("Quelle");
    // The fifth record takes the Nr of a pupil already in the target.
    for (int nr : {11, 12, 13, 14, 1}) Add(*source, nr, "Neu " + std::to_string(nr), "Notiz " + std::to_string(nr));
    struct Case {
        const char* what;
        std::uint8_t mode;
    };
    const Case cases[] = {{"values only", 0}, {"with record numbers and IDs", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string name = std::string("Ziel") + std::to_string(k.mode);
        MakeSchueler(name);
        TKXDBCursor* target = Open(name);
        Add(*target, 1, "Alt", "bleibt");
        const std::vector<std::string> before = Rows(*target, true);

        EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, Save(*source, k.mode), k.mode); }), KXDB_KEYVIOL);
        EXPECT_EQ(Rows(*target, true), before);
        EXPECT_EQ(target->GetRecordCount(), 1);
        // Another session sees the same: nothing of the load reached the files.
        TKXDBCursor* other = TKXDBCursor::Create(*OpenSecondSession());
        other->SetTableName(name);
        other->OpenCursor();
        EXPECT_EQ(other->GetRecordCount(), 1);
        EXPECT_EQ(Rows(*other, true), before);
        other->Destroy();
        EXPECT_FALSE(db->InTransaction());
        EXPECT_EQ(target->TableManager()->Locks().LockedRecordCount(), 0u);

        target->Destroy();
        // Without the clash the same stream loads whole.
        MakeSchueler(name + "Leer");
        TKXDBCursor* empty = Open(name + "Leer");
        Load(*empty, Save(*source, k.mode), k.mode);
        EXPECT_EQ(empty->GetRecordCount(), 5);
        empty->Destroy();
    }
    source->Destroy();
}

TEST_F(CursorStreamTest, InsideTheCallersTransactionTheCallerDecides) {
    MakeSchueler("Quelle");
    MakeSchueler("Ziel");
    TKXDBCursor* source = Open("Quelle");
    for (int nr : {11, 12, 1}) Add(*source, nr, "Neu");
    TKXDBCursor* target = Open("Ziel");
    Add(*target, 1, "Alt");
    db->StartTransaction();
    EXPECT_EQ(kxtest::CodeOf([&] { Load(*target, Save(*source, 0), 0); }), KXDB_KEYVIOL);
    // Still the caller's transaction, with the two records applied in it.
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(target->GetRecordCount(), 3);
    db->Rollback();
    EXPECT_EQ(target->GetRecordCount(), 1);
    target->Destroy();
    source->Destroy();
}

}  // namespace cursor_stream_test
}  // namespace
