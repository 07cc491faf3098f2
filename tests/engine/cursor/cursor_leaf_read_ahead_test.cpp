// Walks along index leaves that are not cached read the next leaves that the
// current leaf's parent names in one batch. The walk must show exactly the
// records of the index in its order, in both directions, through the ring
// and through plain reads, and must see a change that another session makes
// while leaves read ahead are cached. A small index cache reads nothing
// ahead.
//
// The table "Schueler" has small index pages (1 KB), so that 3,000 records
// make a tree of three levels; its records are appended in shuffled order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/base/batch_reads.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;

namespace {
namespace cursor_leaf_read_ahead_test {

using Buffer = std::vector<std::uint8_t>;

constexpr std::int32_t kRows = 3000;

class LeafReadAheadTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        OSForceBatchReadFallback(false);
        kxtest::CursorFixture::TearDown();
    }

    // indexCacheBytes: the index cache of every table opened afterwards.
    void MakeTable(std::int32_t indexCacheBytes) {
        engine.SetMaxTableIndexBufferSize(indexCacheBytes);
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 30}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable("Schueler", def);
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr) { return OpenTableCursor("Schueler", database); }

    static void Add(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        SetStr(c, r.data(), 2, "N" + std::to_string(nr % 97));
        c.AppendRecord(r.data(), true, true);
    }

    // The reader is opened first: the records, written by another session,
    // are not in its cache.
    TKXDBCursor* ReaderOverFreshRecords() {
        TKXDBCursor* reader = Open();
        writer_ = Open(OpenSecondSession());
        std::vector<std::int32_t> nrs(kRows);
        std::iota(nrs.begin(), nrs.end(), 1);
        std::shuffle(nrs.begin(), nrs.end(), std::mt19937(11));
        for (std::int32_t nr : nrs) Add(*writer_, nr);
        reader->Refresh();
        reader->SwitchIndex(0);
        return reader;
    }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(1)->Offset + 1);
    }

    static std::vector<std::int32_t> WalkAll(TKXDBCursor& c, bool forward) {
        std::vector<std::int32_t> seen;
        Buffer r(c.RecordSize());
        if (forward) {
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == KXDB_READ_OK) seen.push_back(Nr(c, r.data()));
        } else {
            c.SetToEnd();
            while (c.GetPriorRecord(r.data()) == KXDB_READ_OK) seen.push_back(Nr(c, r.data()));
        }
        return seen;
    }

    static std::int64_t Prefetched(TKXDBCursor& c) { return c.TableManager()->IndexFile().PrefetchedUnitCount(); }

    TKXDBCursor* writer_ = nullptr;
};

struct WalkCase {
    const char* Name;
    bool Forward;
    bool PlainReads;  // batches through pread instead of the ring
};

class LeafReadAheadWalkTest : public LeafReadAheadTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(LeafReadAheadWalkTest, AWalkOverUncachedLeavesReadsThemAheadAndShowsTheIndexOrder) {
    OSForceBatchReadFallback(GetParam().PlainReads);
    MakeTable(256 * 1024);
    TKXDBCursor& c = *ReaderOverFreshRecords();
    const std::vector<std::int32_t> seen = WalkAll(c, GetParam().Forward);

    std::vector<std::int32_t> expected(kRows);
    std::iota(expected.begin(), expected.end(), 1);
    if (!GetParam().Forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_GT(Prefetched(c), 0) << "leaves were read ahead";
}

INSTANTIATE_TEST_SUITE_P(Walks, LeafReadAheadWalkTest,
                         ::testing::Values(WalkCase{"ForwardRing", true, false}, WalkCase{"BackwardRing", false, false},
                                           WalkCase{"ForwardPlain", true, true},
                                           WalkCase{"BackwardPlain", false, true}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.Name; });

TEST_F(LeafReadAheadTest, AChangeByAnotherSessionAfterTheLeavesWereReadAheadIsSeen) {
    MakeTable(256 * 1024);
    TKXDBCursor& c = *ReaderOverFreshRecords();
    std::vector<std::int32_t> seen;
    Buffer r(c.RecordSize());
    c.SetToBegin();
    while (seen.size() < 1500 && c.GetNextRecord(r.data()) == KXDB_READ_OK) seen.push_back(Nr(c, r.data()));
    ASSERT_EQ(seen.back(), 1500);
    ASSERT_GT(Prefetched(c), 0);

    // Ahead of the reader: records deleted from leaves it has read ahead,
    // and new ones that split the last leaves.
    Buffer w(writer_->RecordSize());
    writer_->SwitchIndex(0);
    for (std::int32_t nr = 1600; nr <= 1700; ++nr) {
        writer_->InitRecord(w.data());
        SetInt(*writer_, w.data(), 1, nr);
        ASSERT_TRUE(writer_->Find(false, w.data(), 1, false, 0, w.data()));
        writer_->DeleteRecord(w.data(), false);
    }
    for (std::int32_t nr = kRows + 1; nr <= kRows + 300; ++nr) Add(*writer_, nr);

    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) seen.push_back(Nr(c, r.data()));
    std::vector<std::int32_t> expected;
    for (std::int32_t nr = 1; nr <= kRows + 300; ++nr)
        if (nr < 1600 || nr > 1700) expected.push_back(nr);
    EXPECT_EQ(seen, expected);
}

TEST_F(LeafReadAheadTest, ASmallIndexCacheReadsNoLeavesAhead) {
    MakeTable(64 * 1024);
    TKXDBCursor& c = *ReaderOverFreshRecords();
    EXPECT_EQ(WalkAll(c, true).size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(Prefetched(c), 0);
}

}  // namespace cursor_leaf_read_ahead_test
}  // namespace
