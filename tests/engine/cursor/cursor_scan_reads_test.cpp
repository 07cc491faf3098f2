// Reads of long record walks: filters no index answers read the records in
// large chunks around the data cache and keep the records they accepted for
// the key list and the steps that follow; index-order walks fetch the
// records of the keys ahead under one read lock. Both must give exactly the
// records a record-by-record read gives, and must not hide a change made
// after the records were read: this session's own (through another cursor,
// with or without a transaction) and another session's.
//
// The table "Schueler" has wide records (a 200-character column), so that
// a few thousand records span several chunks. Nr is the primary key, Name
// is indexed, Ort and Pad are not. Every field is a function of Nr, so the
// expected answers are computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetStr;
using kxtest::Str;

namespace {
namespace cursor_scan_reads_test {

using Buffer = std::vector<std::uint8_t>;

constexpr int kScanNr = 1;
constexpr int kScanName = 2;
constexpr int kScanOrt = 3;
constexpr int kPad = 4;
constexpr std::uint8_t kByName = 1;

const char* const kTowns[] = {"Altdorf", "Bergheim", "Seedorf", "Talheim", "Neustadt", "Oberau", "Unterau"};

std::string TownOf(std::int32_t nr) { return kTowns[(nr * 7 + nr / 13) % 7]; }
// Names in an order unrelated to Nr and to the record slots.
// Names in an order unrelated to Nr and to the record slots (all distinct,
// digits only after the N, so every collation orders them alike).
std::string NameOf(std::int32_t nr) {
    char text[16];
    std::snprintf(text, sizeof text, "N%06d", (nr * 7919) % 100003);
    return text;
}
std::string PadOf(std::int32_t nr) { return std::string(150 + nr % 40, static_cast<char>('a' + nr % 26)); }

class ScanReadsTest : public kxtest::CursorFixture {
protected:
    void MakeTable(bool encrypted = false) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Name", kxftString, 30}, {"Ort", kxftString, 20}, {"Pad", kxftString, 200}},
            {{"NachName", {kScanName}}}, {"", {kScanNr}});
        if (encrypted) {
            session->AddPassword("Geheim42");
            def.Encrypted = true;
            def.Password = "Geheim42";
        }
        CreateTable("Schueler", def);
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr) { return OpenTableCursor("Schueler", database); }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kScanNr)->Offset + 1);
    }

    // Rows 1..n, every deleteEvery-th one deleted again (0: none).
    static void AddRows(TKXDBCursor& c, std::int32_t n, std::int32_t deleteEvery = 0) {
        Buffer r(c.RecordSize());
        for (std::int32_t nr = 1; nr <= n; ++nr) {
            c.InitRecord(r.data());
            const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kScanNr);
            r[d->Offset] = 1;
            PutLEInt32(r.data() + d->Offset + 1, nr);
            SetStr(c, r.data(), kScanName, NameOf(nr));
            SetStr(c, r.data(), kScanOrt, TownOf(nr));
            SetStr(c, r.data(), kPad, PadOf(nr));
            c.AppendRecord(r.data(), false, true);
        }
        if (deleteEvery > 0) {
            for (std::int32_t nr = deleteEvery; nr <= n; nr += deleteEvery) {
                ASSERT_TRUE(GoToNr(c, nr));
                ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
                c.DeleteRecord(r.data(), false);
            }
        }
    }

    static bool GoToNr(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize(), 0);
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kScanNr);
        r[d->Offset] = 1;
        PutLEInt32(r.data() + d->Offset + 1, nr);
        return c.Find(false, r.data(), 1, false, 0, nullptr);
    }

    // Changes the Name of record nr through cursor c (locked edit).
    static void Rename(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        ASSERT_TRUE(GoToNr(c, nr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        SetStr(c, r.data(), kScanName, name);
        c.ModifyRecord(r.data(), true, false);
    }

    std::uint32_t Filter(TKXDBCursor& c, const std::string& text) {
        const std::uint32_t h = c.AddFilter(text, nullptr, false, nullptr, nullptr, false, false, false, false);
        c.ActivateFilter(h);
        return h;
    }

    // Every visible record from the start, checked field by field against
    // its Nr; the Nrs in the order read. check may look at each record.
    static std::vector<std::int32_t> ReadAll(TKXDBCursor& c,
                                             const std::function<void(const std::uint8_t*)>& check = {}) {
        std::vector<std::int32_t> nrs;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            const std::int32_t nr = Nr(c, r.data());
            nrs.push_back(nr);
            if (check) {
                check(r.data());
            } else {
                EXPECT_EQ(Str(c, r.data(), kScanOrt), TownOf(nr)) << "record " << nr;
                EXPECT_EQ(Str(c, r.data(), kPad), PadOf(nr)) << "record " << nr;
            }
        }
        return nrs;
    }
    static std::vector<std::int32_t> ReadAllBackward(TKXDBCursor& c) {
        std::vector<std::int32_t> nrs;
        Buffer r(c.RecordSize());
        c.SetToEnd();
        while (c.GetPriorRecord(r.data()) == KXDB_READ_OK) nrs.push_back(Nr(c, r.data()));
        return nrs;
    }

    // The live Nrs 1..n (without deleteEvery multiples) that pass, in Nr
    // order or in Name order.
    static std::vector<std::int32_t> Expected(std::int32_t n, std::int32_t deleteEvery,
                                              const std::function<bool(std::int32_t)>& pass, bool byName = false) {
        std::vector<std::int32_t> nrs;
        for (std::int32_t nr = 1; nr <= n; ++nr)
            if ((deleteEvery == 0 || nr % deleteEvery != 0) && pass(nr)) nrs.push_back(nr);
        if (byName)
            std::sort(nrs.begin(), nrs.end(), [](std::int32_t a, std::int32_t b) { return NameOf(a) < NameOf(b); });
        return nrs;
    }

};

// ---------------------------------------------------------------------------
// Filters read by chunks
// ---------------------------------------------------------------------------

TEST_F(ScanReadsTest, FiltersWithoutAnIndexGiveExactlyTheMatchingRecordsAcrossChunks) {
    MakeTable();
    TKXDBCursor& c = *Open();
    constexpr std::int32_t kRows = 3000;  // some 700 KB: several chunks
    AddRows(c, kRows, 11);
    struct Case {
        const char* filter;
        std::function<bool(std::int32_t)> pass;
    };
    const Case cases[] = {
        {"Ort = 'Seedorf'", [](std::int32_t nr) { return TownOf(nr) == "Seedorf"; }},
        {"Ort <> 'Seedorf'", [](std::int32_t nr) { return TownOf(nr) != "Seedorf"; }},
        // Sparse candidates: the index narrows, the records decide.
        {"Nr > 2900 AND Ort = 'Altdorf'", [](std::int32_t nr) { return nr > 2900 && TownOf(nr) == "Altdorf"; }},
        {"Nr < 40 OR Nr > 2980", [](std::int32_t nr) { return nr < 40 || nr > 2980; }},
        {"Ort = 'Nirgendwo'", [](std::int32_t) { return false; }},
        {"Pad LIKE 'zz%'", [](std::int32_t nr) { return nr % 26 == 25; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.filter);
        const std::uint32_t h = Filter(c, k.filter);
        EXPECT_EQ(ReadAll(c), Expected(kRows, 11, k.pass));
        EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(Expected(kRows, 11, k.pass).size()));
        // In the order of another index, and backward.
        c.SwitchIndex(kByName);
        EXPECT_EQ(ReadAll(c), Expected(kRows, 11, k.pass, true));
        std::vector<std::int32_t> back = Expected(kRows, 11, k.pass, true);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(ReadAllBackward(c), back);
        c.SwitchIndex(0);
        c.DropFilter(h);
    }
}

TEST_F(ScanReadsTest, AnEncryptedTableIsDecipheredChunkByChunk) {
    MakeTable(true);
    TKXDBCursor& c = *Open();
    AddRows(c, 1500, 7);
    Filter(c, "Ort = 'Talheim'");
    EXPECT_EQ(ReadAll(c), Expected(1500, 7, [](std::int32_t nr) { return TownOf(nr) == "Talheim"; }));
}

TEST_F(ScanReadsTest, TheScanKeepsTheRecordsItAccepted) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddRows(c, 2000);
    const std::uint32_t h = Filter(c, "Ort = 'Bergheim'");
    const auto expected = Expected(2000, 0, [](std::int32_t nr) { return TownOf(nr) == "Bergheim"; });
    EXPECT_EQ(c.KeptRecordCount(), expected.size());
    EXPECT_EQ(ReadAll(c), expected);
    c.DropFilter(h);
    EXPECT_EQ(c.KeptRecordCount(), 0u) << "dropping the filter frees them";
}

// ---------------------------------------------------------------------------
// Kept records never hide a change
// ---------------------------------------------------------------------------

// The filtered cursor's records after a change of matched records made
// once the filter had been built: another cursor of this session renames
// them, alone or inside a transaction (its change then lives in the cache
// only). The filters: one the records answer (kept by the scan) and one an
// index answers (kept by the key list).
struct ChangeCase {
    const char* name;
    bool transaction;
    const char* filter;
    bool (*pass)(std::int32_t);
};

class ScanReadsChangeTest : public ScanReadsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ScanReadsChangeTest, AnotherCursorOfTheSessionChangesAMatchedRecord) {
    engine.SetTableFilterIndexThreshhold(50);
    MakeTable();
    TKXDBCursor& reader = *Open();
    TKXDBCursor& writer = *Open();
    AddRows(writer, 1200);
    reader.SwitchIndex(kByName);
    Filter(reader, GetParam().filter);
    const auto matched = Expected(1200, 0, GetParam().pass);
    ASSERT_GT(matched.size(), 100u);
    EXPECT_EQ(reader.KeptRecordCount(), matched.size()) << "the records read for the filter are kept";
    const std::int32_t first = matched.front();
    const std::int32_t late = matched[matched.size() - 5];
    if (GetParam().transaction) db->StartTransaction();
    Rename(writer, first, "Geaendert-1");
    Rename(writer, late, "Geaendert-2");
    std::vector<std::string> names;
    ReadAll(reader, [&](const std::uint8_t* r) {
        const std::int32_t nr = Nr(reader, r);
        if (nr == first || nr == late) names.push_back(Str(reader, r, kScanName));
    });
    if (GetParam().transaction) db->Commit(false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Geaendert-1", "Geaendert-2"}));
}

bool InOberau(std::int32_t nr) { return TownOf(nr) == "Oberau"; }
bool UpTo300(std::int32_t nr) { return nr <= 300; }

INSTANTIATE_TEST_SUITE_P(Writes, ScanReadsChangeTest,
                         ::testing::Values(ChangeCase{"ScannedAlone", false, "Ort = 'Oberau'", InOberau},
                                           ChangeCase{"ScannedInTransaction", true, "Ort = 'Oberau'", InOberau},
                                           ChangeCase{"IndexedAlone", false, "Nr <= 300", UpTo300},
                                           ChangeCase{"IndexedInTransaction", true, "Nr <= 300", UpTo300}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(ScanReadsTest, ThisCursorsOwnChangeIsReadBack) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddRows(c, 1200);
    Filter(c, "Ort = 'Unterau'");
    const auto matched = Expected(1200, 0, [](std::int32_t nr) { return TownOf(nr) == "Unterau"; });
    Rename(c, matched[3], "Selbst");
    std::string seen;
    ReadAll(c, [&](const std::uint8_t* r) {
        if (Nr(c, r) == matched[3]) seen = Str(c, r, kScanName);
    });
    EXPECT_EQ(seen, "Selbst");
}

// Another session renames a matched record after the filter was built and
// the walk began: the walk reads the new name when it gets there (under
// strict change detection even the very next record).
class ScanReadsSessionTest : public ScanReadsTest {
protected:
    void SeeAnotherSessionsChange(bool strict) {
        MakeTable();
        session->SetStrictChangeDetection(strict);
        TKXDBCursor& c = *Open();
        AddRows(c, 1500);
        Filter(c, "Ort = 'Neustadt'");
        const auto matched = Expected(1500, 0, [](std::int32_t nr) { return TownOf(nr) == "Neustadt"; });
        ASSERT_GT(matched.size(), 150u);
        TKXDBCursor& other = *Open(OpenSecondSession());
        Buffer r(c.RecordSize());
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        const std::int32_t target = strict ? matched[1] : matched[150];
        Rename(other, target, "Anderswo");
        std::string seen;
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK)
            if (Nr(c, r.data()) == target) seen = Str(c, r.data(), kScanName);
        EXPECT_EQ(seen, "Anderswo");
    }
};

TEST_F(ScanReadsSessionTest, AnotherSessionsChangeIsSeenWhenTheWalkGetsThere) { SeeAnotherSessionsChange(false); }

TEST_F(ScanReadsSessionTest, UnderStrictChangeDetectionTheNextRecordShowsAnotherSessionsChange) {
    SeeAnotherSessionsChange(true);
}

// ---------------------------------------------------------------------------
// Index order by runs of keys
// ---------------------------------------------------------------------------

TEST_F(ScanReadsTest, IndexOrderWalksGiveTheIndexOrderWithRangesAndFilters) {
    MakeTable();
    TKXDBCursor& c = *Open();
    constexpr std::int32_t kRows = 1500;
    AddRows(c, kRows, 9);
    c.SwitchIndex(kByName);
    const auto all = [](std::int32_t) { return true; };
    EXPECT_EQ(ReadAll(c), Expected(kRows, 9, all, true));
    auto back = Expected(kRows, 9, all, true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(ReadAllBackward(c), back);

    // A range over part of the names.
    Buffer low(c.RecordSize(), 0);
    Buffer high(c.RecordSize(), 0);
    SetStr(c, low.data(), kScanName, "N3");
    SetStr(c, high.data(), kScanName, "N6");
    c.SetRange(false, low.data(), 1, high.data(), 1);
    const auto inRange = [](std::int32_t nr) { return NameOf(nr) >= "N3" && NameOf(nr) <= "N6"; };
    EXPECT_EQ(ReadAll(c), Expected(kRows, 9, inRange, true));
    auto rangeBack = Expected(kRows, 9, inRange, true);
    std::reverse(rangeBack.begin(), rangeBack.end());
    EXPECT_EQ(ReadAllBackward(c), rangeBack);
    c.ResetRange();

    // A filter over most records: navigation by record sets in index order.
    Filter(c, "Ort <> 'Altdorf'");
    EXPECT_EQ(ReadAll(c), Expected(kRows, 9, [](std::int32_t nr) { return TownOf(nr) != "Altdorf"; }, true));
}

TEST_F(ScanReadsTest, AnIndexOrderWalkSeesAnotherSessionsChangeAndKeepsNoLockBetweenReads) {
    MakeTable();
    TKXDBCursor& c = *Open();
    AddRows(c, 1000);
    c.SwitchIndex(kByName);
    const auto order = Expected(1000, 0, [](std::int32_t) { return true; }, true);
    TKXDBCursor& other = *Open(OpenSecondSession());
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
    // The other session can write between two reads (no read lock is left
    // behind), and its change far ahead is read when the walk gets there.
    const std::int32_t target = order[500];
    Rename(other, target, NameOf(target) + "x");
    std::string seen;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK)
        if (Nr(c, r.data()) == target) seen = Str(c, r.data(), kScanName);
    EXPECT_EQ(seen, NameOf(target) + "x");
}

}  // namespace cursor_scan_reads_test
}  // namespace
