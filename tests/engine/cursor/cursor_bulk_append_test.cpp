// A run of bulk appends (how a statement fills its result table) leaves the
// table as the same records appended one by one leave it: the same records,
// RecordIDs and RecordHashes in the same slots, the same order in every
// index, NULLs kept, also after the table is closed and opened again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;
using kxtest::Str;

namespace cursor_bulk_append_test {

using Buffer = std::vector<std::uint8_t>;

struct Row {
    std::optional<std::int32_t> nr;
    std::optional<std::string> name;
};

// How the table's keys are laid out: the locale its texts sort by, the
// index page size and the compression of every index.
struct KeyLayout {
    TKXDBLocaleID locale = 0;
    std::int32_t pageSize = 4096;
    TKXDBIndexCompression compression = icNone;
};

const KeyLayout kGerman{KXDB_GERMAN_LOCALE, 4096, icNone};
const KeyLayout kSmallPages{KXDB_GERMAN_LOCALE, 1024, icNone};
const KeyLayout kCompressed{KXDB_GERMAN_LOCALE, 1024, icFull};

struct BulkCase {
    std::string label;
    bool uniquePrimary;   // primary on Nr instead of the RecordID index
    bool exclusive;       // a result table is opened exclusively
    int kept;             // rows written (and some deleted again) before the run
    std::vector<Row> rows;
    KeyLayout layout = {};
    std::size_t keyMemory = 0;  // the run's key memory when not 0
    std::int32_t cachedRecords = 0;  // the records a table's cache holds when not 0
    bool throughCache = false;  // the run takes a cache slot per record instead of writing straight to the file
    bool deleteKept = true;     // every third row written before is deleted again (the run reuses its slot)
};

// Rows whose keys repeat: the same names and numbers over and over, NULLs
// among them.
std::vector<Row> RepeatedRows(int count) {
    static const char* const names[] = {"Straße", "STRASSE", "Strasse", "Weiß", "weiss"};
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        if (i % 7 != 0) r.nr = i % 5;
        if (i % 9 != 0) r.name = names[i % 5];
        rows.push_back(r);
    }
    return rows;
}

// Rows that arrive in the order of the name index already (as an ORDER BY
// hands them over) with long names, so that few keys fill a page.
std::vector<Row> OrderedRows(int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Name%06d-xxxxxxxxx", i);
        rows.push_back({i, std::string(name)});
    }
    return rows;
}

std::vector<Row> ManyRows(int count) {
    static const char* const names[] = {"Müller", "Mueller", "Ähren", "Zander", "ärger", "Özdemir", "Bauer"};
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        r.nr = count - i;
        if (i % 11 != 0) r.name = std::string(names[i % 7]) + std::to_string(i % 13);
        rows.push_back(r);
    }
    return rows;
}

const std::vector<Row> kMixed = {
    {1, "Müller"}, {2, std::nullopt}, {3, "Mueller"}, {4, "Ähren"}, {5, "Müller"},
    {6, "zander"}, {7, std::nullopt}, {8, "Zander"}, {9, "Özdemir"}, {10, ""},
};

class CursorBulkAppend : public kxtest::CursorFixture, public ::testing::WithParamInterface<BulkCase> {
protected:
    void MakeTable(const std::string& name, bool uniquePrimary, const KeyLayout& layout = {}) {
        kxtest::IndexSpec primary;
        if (uniquePrimary) primary = kxtest::IndexSpec("", {1});
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Name", kxftString, 20}},
            {{"NachName", {2}}, {"NachNrAb", {1}, false, false, true}, {"NachNameOhneFall", {2, 1}, false, true}},
            primary);
        def.LocaleID = static_cast<std::uint32_t>(layout.locale);
        def.IndexPageSize = layout.pageSize;
        for (TKXDBIndexDescriptor& index : def.Indexes) index.Compression = layout.compression;
        CreateTable(name, def);
    }

    TKXDBCursor* Open(const std::string& name, bool exclusive) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        opened_.push_back(c);
        return c;
    }
    void Close(TKXDBCursor* c) {
        std::erase(opened_, c);
        c->Destroy();
    }
    void TearDown() override {
        for (TKXDBCursor* c : opened_) c->Destroy();
        opened_.clear();
        CursorFixture::TearDown();
    }

    static Buffer Record(TKXDBCursor& c, const Row& row) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        if (row.nr) SetInt(c, r.data(), 1, *row.nr);
        if (row.name) SetStr(c, r.data(), 2, *row.name);
        return r;
    }

    // The rows written before the run; every third is deleted again (unless
    // not wanted) so that the run reuses freed slots.
    static void WriteKept(TKXDBCursor& c, int kept, bool deleteKept = true) {
        for (int i = 0; i < kept; ++i) {
            Buffer r = Record(c, {1000 + i, "Vorher" + std::to_string(i)});
            c.AppendRecord(r.data(), true, true);
        }
        for (int i = 0; deleteKept && i < kept; i += 3) {
            Buffer r(c.RecordSize());
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == KXDB_READ_OK && kxtest::Int(c, r.data(), 1) != 1000 + i) {
            }
            ASSERT_EQ(kxtest::Int(c, r.data(), 1), 1000 + i);
            c.DeleteRecord(r.data(), true);
        }
    }

    // Every record as each index orders it (the images with their links,
    // RecordIDs and RecordHashes), index slot by slot.
    static std::vector<std::vector<Buffer>> ReadBack(TKXDBCursor& c) {
        std::vector<std::vector<Buffer>> out;
        TKXDBTableManager& t = *c.TableManager();
        for (int i = 0; i <= t.GetSecondaryIndexCount(); ++i) {
            if (t.GetIndexDesc(i).KeySize == 0) continue;
            c.SwitchIndex(static_cast<std::uint8_t>(i));
            std::vector<Buffer> records;
            Buffer r(c.RecordSize());
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == KXDB_READ_OK) records.push_back(r);
            out.push_back(records);
        }
        return out;
    }

    // The engine's check of the closed table finds nothing to mend.
    bool Sound(const std::string& name) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->SetExclusive(true);
        const bool sound = c->RepairTable(true);
        c->Destroy();
        return sound;
    }

private:
    std::vector<TKXDBCursor*> opened_;
};

TEST_P(CursorBulkAppend, ReadsBackAsRecordsAppendedOneByOne) {
    const BulkCase& tc = GetParam();
    // A cache of a few records writes a run's records out before the run
    // has finished them (their hashes are made for several at once).
    if (tc.cachedRecords != 0) engine.SetMaxTableDataBufferCount(tc.cachedRecords);
    struct DirectScope {
        bool before = TKXDBCursor::BulkAppendsWriteDirect();
        ~DirectScope() { TKXDBCursor::SetBulkAppendsWriteDirect(before); }
    } direct;
    TKXDBCursor::SetBulkAppendsWriteDirect(!tc.throughCache);
    MakeTable("Einzeln", tc.uniquePrimary, tc.layout);
    MakeTable("Block", tc.uniquePrimary, tc.layout);
    TKXDBCursor* single = Open("Einzeln", tc.exclusive);
    TKXDBCursor* bulk = Open("Block", tc.exclusive);
    WriteKept(*single, tc.kept, tc.deleteKept);
    WriteKept(*bulk, tc.kept, tc.deleteKept);

    std::vector<std::int32_t> singleLinks;
    std::vector<std::int32_t> bulkLinks;
    for (const Row& row : tc.rows) {
        Buffer r = Record(*single, row);
        single->AppendRecord(r.data(), false, true, true);
        singleLinks.push_back(TKXDBCursor::GetRecordNumber(r.data()));
    }
    if (tc.keyMemory != 0) bulk->SetBulkKeyMemory(tc.keyMemory);
    bulk->BeginBulkAppend();
    for (const Row& row : tc.rows) {
        Buffer r = Record(*bulk, row);
        bulk->BulkAppendRecord(r.data());
        bulkLinks.push_back(TKXDBCursor::GetRecordNumber(r.data()));
    }
    bulk->EndBulkAppend();

    EXPECT_EQ(bulkLinks, singleLinks);
    const std::int32_t live =
        static_cast<std::int32_t>(tc.rows.size()) + tc.kept - (tc.deleteKept ? (tc.kept + 2) / 3 : 0);
    EXPECT_EQ(bulk->GetRecordCount(), live);
    EXPECT_EQ(single->GetRecordCount(), live);
    const auto expected = ReadBack(*single);
    EXPECT_EQ(ReadBack(*bulk), expected);
    EXPECT_EQ(expected.front().size(), static_cast<std::size_t>(live));

    // What was written out reads the same from a fresh opening, and the
    // trees pass the engine's check.
    Close(single);
    Close(bulk);
    EXPECT_TRUE(Sound("Block"));
    single = Open("Einzeln", true);
    bulk = Open("Block", true);
    EXPECT_EQ(ReadBack(*bulk), ReadBack(*single));

    // The trees take further writes as trees built key by key do: appends
    // that split the filled pages, deletes that empty and merge them.
    for (TKXDBCursor* c : {single, bulk}) {
        for (int i = 0; i < 40; ++i) {
            const bool null = !tc.uniquePrimary && i % 3 == 0;
            Buffer r = Record(*c, {null ? std::nullopt : std::optional<std::int32_t>(5000 + i * 7 % 40),
                                   "Später" + std::to_string(i % 6)});
            c->AppendRecord(r.data(), false, true, true);
        }
        c->SwitchIndex(1);
        Buffer r(c->RecordSize());
        c->SetToBegin();
        for (int i = 0; c->GetNextRecord(r.data()) == KXDB_READ_OK; ++i)
            if (i % 4 == 1) c->DeleteRecord(r.data(), true);
    }
    EXPECT_EQ(ReadBack(*bulk), ReadBack(*single));
    Close(single);
    Close(bulk);
    EXPECT_TRUE(Sound("Block"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorBulkAppend,
    ::testing::Values(BulkCase{"LeereFolge", false, true, 0, {}},
                      BulkCase{"NullsDoppelteUmlaute", false, true, 0, kMixed},
                      BulkCase{"EindeutigerPrimaerschluesselNachGeloeschten", true, true, 9, kMixed},
                      BulkCase{"NichtExklusivEinzelnerWeg", false, false, 4, kMixed},
                      BulkCase{"VieleSeiten", false, true, 5, ManyRows(3000)},
                      BulkCase{"DeutscheSortierungVieleSeiten", false, true, 0, ManyRows(3000), kGerman},
                      BulkCase{"DoppelteSchluesselKleineSeiten", false, true, 0, RepeatedRows(2500), kSmallPages},
                      BulkCase{"SortiertAnkommendGenauSeitenvoll", false, true, 0, OrderedRows(1200), kSmallPages},
                      BulkCase{"KomprimierteSchluessel", false, true, 0, ManyRows(2500), kCompressed},
                      BulkCase{"EineZeile", true, true, 0, {{7, "Müller"}}, kSmallPages},
                      BulkCase{"NachVorhandenenEinzeln", false, true, 4, ManyRows(800), kSmallPages},
                      BulkCase{"SchluesselUeberDemSpeicherEinzelnWeiter", false, true, 0, ManyRows(1500), kSmallPages,
                               20000},
                      BulkCase{"DreiDatensaetzeImCache", false, true, 7, ManyRows(301), {}, 0, 3},
                      BulkCase{"UngeradeAnzahlNachGeloeschten", true, true, 9, ManyRows(13), {}, 0, 0},
                      // Straight to the file after rows without a gap, over
                      // several areas, the last one part full; with a cache
                      // of three records (nothing of the run passes it).
                      BulkCase{"DirektNachVorhandenenOhneLuecke", false, true, 5, ManyRows(4001), kSmallPages, 0,
                               0, false, false},
                      BulkCase{"DirektDreiDatensaetzeImCache", false, true, 6, ManyRows(2999), {}, 0, 3, false,
                               false},
                      // The same runs through the cache, a slot per record.
                      BulkCase{"UeberDenCacheVieleSeiten", false, true, 0, ManyRows(3000), {}, 0, 0, true},
                      BulkCase{"UeberDenCacheDreiDatensaetze", false, true, 6, ManyRows(301), {}, 0, 3, true,
                               false}),
    [](const ::testing::TestParamInfo<BulkCase>& info) { return info.param.label; });

// A run of few records puts its keys into each tree one by one, a longer
// one builds the tree from the sorted keys: both leave the same index as
// the build does with the way switched off (unique, non-unique and
// descending indexes; the keys in and out of order, NULLs and equal keys
// among them; around the count where the way changes).
TEST_F(CursorBulkAppend, FewKeysInsertedGiveTheIndexesTheBuildGives) {
    struct FewCase {
        std::string label;
        bool uniquePrimary;
        std::vector<Row> rows;
        KeyLayout layout = {};
    };
    const std::vector<Row> mixedFive(kMixed.begin(), kMixed.begin() + 5);
    const std::vector<FewCase> cases = {
        {"keine", false, {}},
        {"eine", true, {{7, "Müller"}}},
        {"zwei absteigend", true, {{9, "Zander"}, {3, "Ähren"}}},
        {"fuenf mit NULL und Umlauten", false, mixedFive},
        {"zehn", true, kMixed},
        {"sechzehn mit gleichen", false, RepeatedRows(16)},
        {"siebzehn mit gleichen", false, RepeatedRows(17)},
        {"sechzehn lange Namen kleine Seiten", false, OrderedRows(16), kCompressed},
        {"viele", true, ManyRows(300), kSmallPages},
    };
    struct SwitchScope {
        bool before = TKXDBCursor::FewBulkKeysInsertedByDefault();
        ~SwitchScope() { TKXDBCursor::SetFewBulkKeysInsertedByDefault(before); }
    } scope;
    int n = 0;
    for (const FewCase& tc : cases) {
        SCOPED_TRACE(tc.label);
        const std::string built = "Gebaut" + std::to_string(n);
        const std::string inserted = "Eingefuegt" + std::to_string(n);
        ++n;
        std::vector<std::vector<Buffer>> readBack[2];
        std::vector<std::int32_t> links[2];
        for (const bool few : {false, true}) {
            TKXDBCursor::SetFewBulkKeysInsertedByDefault(few);
            const std::string& name = few ? inserted : built;
            MakeTable(name, tc.uniquePrimary, tc.layout);
            TKXDBCursor* c = Open(name, true);
            c->BeginBulkAppend();
            for (const Row& row : tc.rows) {
                Buffer r = Record(*c, row);
                c->BulkAppendRecord(r.data());
                links[few].push_back(TKXDBCursor::GetRecordNumber(r.data()));
            }
            c->EndBulkAppend();
            readBack[few] = ReadBack(*c);
            Close(c);
            EXPECT_TRUE(Sound(name));
        }
        EXPECT_EQ(links[1], links[0]);
        EXPECT_EQ(readBack[1], readBack[0]);
        EXPECT_EQ(readBack[0].front().size(), tc.rows.size());

        // Reopened, both take further writes alike.
        TKXDBCursor* cursors[2] = {Open(built, true), Open(inserted, true)};
        for (TKXDBCursor* c : cursors) {
            for (int i = 0; i < 30; ++i) {
                Buffer r = Record(*c, {5000 + i * 7 % 30, "Später" + std::to_string(i % 6)});
                c->AppendRecord(r.data(), false, true, true);
            }
            c->SwitchIndex(1);
            Buffer r(c->RecordSize());
            c->SetToBegin();
            for (int i = 0; c->GetNextRecord(r.data()) == KXDB_READ_OK; ++i)
                if (i % 3 == 1) c->DeleteRecord(r.data(), true);
        }
        EXPECT_EQ(ReadBack(*cursors[1]), ReadBack(*cursors[0]));
        Close(cursors[0]);
        Close(cursors[1]);
        EXPECT_TRUE(Sound(inserted));
    }
}

// A run inside a transaction keeps its records out of the file until the
// commit, written straight or not: a rollback leaves the table as it was
// (the rows before the run, the file's slots unchanged), and the table
// takes the same run again afterwards.
TEST_F(CursorBulkAppend, RunInsideARolledBackTransactionLeavesTheTableAsItWas) {
    MakeTable("Block", false);
    TKXDBCursor* bulk = Open("Block", true);
    WriteKept(*bulk, 4, false);
    const auto before = ReadBack(*bulk);
    const std::uint32_t slots = bulk->TableManager()->DataFile().GetBufferCount();
    const std::vector<Row> rows = ManyRows(2500);
    const auto appendAll = [&] {
        bulk->BeginBulkAppend();
        for (const Row& row : rows) {
            Buffer r = Record(*bulk, row);
            bulk->BulkAppendRecord(r.data());
        }
        bulk->EndBulkAppend();
        EXPECT_EQ(bulk->GetRecordCount(), 4 + 2500);
    };
    db->StartTransaction();
    appendAll();
    db->Rollback();
    bulk->SetToBegin();
    EXPECT_EQ(bulk->GetRecordCount(), 4);
    EXPECT_EQ(ReadBack(*bulk), before);
    EXPECT_EQ(bulk->TableManager()->DataFile().GetBufferCount(), slots);

    appendAll();
    Close(bulk);
    EXPECT_TRUE(Sound("Block"));
}

class CursorBulkAppendFallback : public kxtest::CursorFixture {};

TEST_F(CursorBulkAppendFallback, AutoIncrementAndBlobTablesGetWhatTheOrdinaryAppendAssigns) {
    // Tables whose appends do more than slot, RecordID, hash and keys take
    // the ordinary path per record: the values it assigns are there.
    CreateTestTable("Mit", {{"Nr", kxftInteger, 0, kxstAutoInc}, {"Notiz", kxftBLOB}, {"Name", kxftString, 10}});
    TKXDBCursor* c = OpenTableCursor("Mit");
    c->BeginBulkAppend();
    for (int i = 0; i < 3; ++i) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetStr(*c, r.data(), 3, "N" + std::to_string(i));
        c->BulkAppendRecord(r.data());
    }
    c->EndBulkAppend();
    Buffer r(c->RecordSize());
    c->SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    c->SetToBegin();
    std::vector<std::int32_t> autoInc;
    while (c->GetNextRecord(r.data()) == KXDB_READ_OK) autoInc.push_back(kxtest::Int(*c, r.data(), 1));
    EXPECT_EQ(autoInc, (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace cursor_bulk_append_test

namespace cursor_bulk_append_test {

// Record hooks that something listens to see every record of a run; hooks
// that would call nothing for an insert (the engine component's forwarders
// without handlers) leave the run its lean path, whose records read back as
// the same records appended one by one.
class CursorBulkAppendHooks : public kxtest::CursorFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(CursorBulkAppendHooks, ListenedHooksSeeEveryRecordUnlistenedOnesNone) {
    const bool listening = GetParam();
    CreateTestTable("Hook", {{"Nr", kxftInteger}, {"Name", kxftString, 10}}, {{"NachName", {2}}});
    std::vector<std::string> calls;
    engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
        calls.push_back(std::to_string(call.Kind) + ":" + (call.NewRecord ? Str(*call.Cursor, call.NewRecord, 2) : ""));
    };
    engine.OnRecordError = [](const TKXDBRecordErrorCall&, TKXDBRecordErrorAction& action) { action = raFail; };
    engine.InsertHooksListen = [&] { return listening; };
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Hook");
    c->SetExclusive(true);
    c->OpenCursor();
    c->BeginBulkAppend();
    for (const char* name : {"Zander", "Adler", "Bauer"}) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetStr(*c, r.data(), 2, name);
        c->BulkAppendRecord(r.data());
    }
    c->EndBulkAppend();
    const std::vector<std::string> expected = {
        std::to_string(rtBeforeInsert) + ":Zander", std::to_string(rtAfterInsert) + ":Zander",
        std::to_string(rtBeforeInsert) + ":Adler",  std::to_string(rtAfterInsert) + ":Adler",
        std::to_string(rtBeforeInsert) + ":Bauer",  std::to_string(rtAfterInsert) + ":Bauer"};
    EXPECT_EQ(calls, listening ? expected : std::vector<std::string>{});

    c->SwitchIndex(1);
    c->SetToBegin();
    std::vector<std::string> names;
    Buffer r(c->RecordSize());
    while (c->GetNextRecord(r.data()) == KXDB_READ_OK) names.push_back(Str(*c, r.data(), 2));
    EXPECT_EQ(names, (std::vector<std::string>{"Adler", "Bauer", "Zander"}));
    c->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Hooks, CursorBulkAppendHooks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MitZuhoerer") : std::string("OhneZuhoerer");
                         });

}  // namespace cursor_bulk_append_test
