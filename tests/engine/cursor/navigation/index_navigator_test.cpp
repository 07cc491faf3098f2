// Walks in index order through the public moves, with the steps on the
// current leaf done on the cursor's copy of it and (switched off) through a
// fetch of the leaf at every step: the same records in the same order with
// ranges, filters and exclusive access, and a change made between two steps
// by another cursor or another session is seen by the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/navigation/index_navigator.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace index_navigator_test {

using Buffer = std::vector<std::uint8_t>;

constexpr std::uint8_t kByName = 1;
// Nr 10, 20, ... so that keys fit in between.
constexpr std::int32_t kRows = 150;

struct Row {
    std::int32_t Nr = 0;
    std::string Name;
};

// Restores the copy keeping of leaf steps whatever a test set.
struct KeepCopies {
    explicit KeepCopies(bool on) { TKXDBIndexNavigator::SetTakeWalkKeepsCopies(on); }
    ~KeepCopies() { TKXDBIndexNavigator::SetTakeWalkKeepsCopies(true); }
    KeepCopies(const KeepCopies&) = delete;
    KeepCopies& operator=(const KeepCopies&) = delete;
};

class IndexWalkTest : public kxtest::CursorFixture {
protected:
    // Nr Integer (primary), Name String 20 (secondary, three records a
    // name, running against the numbers); index pages of the smallest size,
    // so that the walk crosses many leaves.
    void MakeTable(const std::string& name) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable(name, def);
    }

    static void Put(TKXDBCursor& c, std::uint8_t* r, int f, const void* bytes, std::size_t size) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, bytes, size);
    }

    static Buffer Record(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        std::uint8_t le[4];
        PutLEInt32(le, nr);
        Put(c, r.data(), 1, le, 4);
        Put(c, r.data(), 2, name.data(), name.size());
        return r;
    }

    static std::string NameOf(std::int32_t i) { return "N" + std::to_string(200 - (i + 2) / 3); }

    static std::vector<Row> Fill(TKXDBCursor& c) {
        std::vector<Row> rows;
        for (std::int32_t i = 1; i <= kRows; ++i) {
            Buffer r = Record(c, 10 * i, NameOf(i));
            c.AppendRecord(r.data(), true, true);
            rows.push_back(Row{10 * i, NameOf(i)});
        }
        return rows;
    }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(1)->Offset + 1);
    }

    static std::vector<std::int32_t> WalkAll(TKXDBCursor& c, bool forward) {
        std::vector<std::int32_t> seen;
        Buffer r(c.RecordSize());
        if (forward) {
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == KXDB_READ_OK && seen.size() <= kRows) seen.push_back(Nr(c, r.data()));
        } else {
            c.SetToEnd();
            while (c.GetPriorRecord(r.data()) == KXDB_READ_OK && seen.size() <= kRows) seen.push_back(Nr(c, r.data()));
            std::reverse(seen.begin(), seen.end());
        }
        return seen;
    }
};

// ---------------------------------------------------------------------------
// The same records in the same order
// ---------------------------------------------------------------------------

struct WalkCase {
    const char* Label;
    std::uint8_t Index;
    bool Range;
    bool Filter;
    bool Exclusive;
};

class IndexWalkOrderTest : public IndexWalkTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(IndexWalkOrderTest, BothWaysGiveTheRecordsOfTheRangeAndFilterInKeyOrder) {
    const WalkCase& wc = GetParam();
    MakeTable("W");
    std::vector<Row> rows;
    {
        TKXDBCursor& writer = *OpenTableCursor("W");
        rows = Fill(writer);
        CloseTableCursor(&writer);
    }
    // What the walk must show: the records in the index's order (ties of
    // the name key by RecordID, the order of appending), within the range
    // and passing the filter.
    if (wc.Index == kByName)
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Name < b.Name; });
    const auto inRange = [&](const Row& r) {
        if (!wc.Range) return true;
        return wc.Index == kByName ? r.Name >= "N170" && r.Name <= "N190" : r.Nr >= 175 && r.Nr <= 1230;
    };
    const auto passes = [&](std::int32_t nr) { return !wc.Filter || (nr / 10) % 4 != 1; };
    std::vector<std::int32_t> expected;
    for (const Row& r : rows)
        if (inRange(r) && passes(r.Nr)) expected.push_back(r.Nr);
    ASSERT_GT(expected.size(), 20u);

    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "steps on the copied leaf" : "a fetch at every step");
        KeepCopies copies(keep);
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("W");
        c->SetExclusive(wc.Exclusive);
        c->OpenCursor();
        struct Close {
            TKXDBCursor* c;
            ~Close() { c->Destroy(); }
        } close{c};
        c->SwitchIndex(wc.Index);
        if (wc.Range) {
            Buffer start = wc.Index == kByName ? Record(*c, 0, "N170") : Record(*c, 175, "");
            Buffer end = wc.Index == kByName ? Record(*c, 0, "N190") : Record(*c, 1230, "");
            c->SetRange(false, start.data(), 1, end.data(), 1);
        }
        if (wc.Filter) {
            const std::uint32_t h = c->AddFilter(
                "", nullptr, false, nullptr,
                [](void*, TKXDBCursor& cursor, std::uint16_t, std::int32_t, const std::uint8_t* record) {
                    return (GetLEInt32(record + cursor.CursorFieldDesc(1)->Offset + 1) / 10) % 4 != 1;
                },
                false, true, false, false);
            c->ActivateFilter(h);
            // The walk goes by the visible records, not by a key list.
            EXPECT_TRUE(c->UseRecordSets());
            EXPECT_TRUE(c->KeyList().empty());
        }
        EXPECT_EQ(WalkAll(*c, true), expected);
        EXPECT_EQ(WalkAll(*c, false), expected);
        // Turning round within the walk: the neighbour behind.
        Buffer r(c->RecordSize());
        c->SetToBegin();
        for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        ASSERT_EQ(c->GetPriorRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected[8]);
        ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected[9]);
        // Turning round at the ends: a step past the end leaves the cursor
        // on the last entry, a step past the beginning on the first.
        c->SetToBegin();
        EXPECT_EQ(c->GetPriorRecord(r.data()), KXDB_BOF);
        ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected.front());
        EXPECT_EQ(c->GetPriorRecord(r.data()), KXDB_BOF);
        ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected.front());
        c->SetToEnd();
        EXPECT_EQ(c->GetNextRecord(r.data()), KXDB_EOF);
        ASSERT_EQ(c->GetPriorRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected.back());
        EXPECT_EQ(c->GetNextRecord(r.data()), KXDB_EOF);
        ASSERT_EQ(c->GetPriorRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(*c, r.data()), expected.back());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexWalkOrderTest,
    ::testing::Values(WalkCase{"Primary", 0, false, false, false}, WalkCase{"Name", kByName, false, false, false},
                      WalkCase{"PrimaryRange", 0, true, false, false},
                      WalkCase{"NameRange", kByName, true, false, false},
                      WalkCase{"PrimaryFilter", 0, false, true, false},
                      WalkCase{"NameFilter", kByName, false, true, false},
                      WalkCase{"NameRangeFilter", kByName, true, true, false},
                      WalkCase{"PrimaryExclusive", 0, false, false, true},
                      WalkCase{"NameRangeFilterExclusive", kByName, true, true, true}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------------------
// Changes between two steps
// ---------------------------------------------------------------------------

// A record added right behind the current one and the record after that
// deleted, both on the leaf the walk stands on, by another cursor of the
// session: the next steps show the new record and skip the deleted one.
// By another session: the steps on the copied leaf show what steps that
// fetch the leaf each time show.
TEST_F(IndexWalkTest, AChangeOnTheCurrentLeafBetweenTwoStepsIsSeenAsByAFetchAtEveryStep) {
    for (bool otherSession : {false, true}) {
        std::vector<std::vector<std::int32_t>> walks;
        for (bool keep : {true, false}) {
            SCOPED_TRACE(std::string(keep ? "copied leaf" : "fetch each step") +
                         (otherSession ? ", other session" : ", same session"));
            KeepCopies copies(keep);
            const std::string table = std::string("C") + (keep ? "K" : "F") + (otherSession ? "O" : "S");
            MakeTable(table);
            TKXDBCursor& writer = *OpenTableCursor(table, otherSession ? OpenSecondSession() : nullptr);
            Fill(writer);
            TKXDBCursor& c = *OpenTableCursor(table);
            c.SwitchIndex(0);
            Buffer r(c.RecordSize());
            c.SetToBegin();
            for (std::int32_t i = 1; i <= 3; ++i) {
                ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
                ASSERT_EQ(Nr(c, r.data()), 10 * i);
            }
            // Nr 35 comes between 30 and 40, Nr 50 goes.
            Buffer added = Record(writer, 35, "X");
            writer.AppendRecord(added.data(), true, true);
            writer.SwitchIndex(0);
            Buffer doomed = Record(writer, 50, NameOf(5));
            ASSERT_TRUE(writer.Find(false, doomed.data(), 1, false, 0, nullptr));
            ASSERT_EQ(writer.GetCurRecord(doomed.data(), false), KXDB_READ_OK);
            ASSERT_EQ(writer.GetCurRecord(doomed.data(), true), KXDB_READ_OK);
            ASSERT_EQ(Nr(writer, doomed.data()), 50);
            writer.DeleteRecord(doomed.data(), false);

            std::vector<std::int32_t> rest;
            while (c.GetNextRecord(r.data()) == KXDB_READ_OK && rest.size() <= kRows) rest.push_back(Nr(c, r.data()));
            if (!otherSession) {
                std::vector<std::int32_t> expected = {35, 40};
                for (std::int32_t i = 6; i <= kRows; ++i) expected.push_back(10 * i);
                EXPECT_EQ(rest, expected);
            }
            walks.push_back(rest);
        }
        EXPECT_EQ(walks[0], walks[1]) << (otherSession ? "other session" : "same session");
    }
}

// An index of one leaf walked by a cursor that holds the table alone: the
// first and last entries come from the cursor's copy of the leaf while it is
// unchanged, and from the index again once the cursor's own writes changed
// it, also when the leaf splits.
TEST_F(IndexWalkTest, TheEdgesOfAOneLeafIndexFollowTheCursorsOwnChanges) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "copied leaf" : "fetch each step");
        KeepCopies copies(keep);
        const std::string table = std::string("L") + (keep ? "K" : "F");
        MakeTable(table);
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->SetExclusive(true);
        c->OpenCursor();
        struct Close {
            TKXDBCursor* c;
            ~Close() { c->Destroy(); }
        } close{c};
        c->SwitchIndex(0);
        std::vector<std::int32_t> expected;
        for (std::int32_t nr : {20, 30, 40}) {
            Buffer r = Record(*c, nr, "M");
            c->AppendRecord(r.data(), true, true);
            expected.push_back(nr);
        }
        EXPECT_EQ(WalkAll(*c, true), expected);
        EXPECT_EQ(WalkAll(*c, false), expected);
        for (int round = 0; round < 2; ++round) {
            // The cursor stands at an edge taken from its copy; its own
            // appends at either end (which leave it where it stands) are the
            // next edges.
            Buffer r(c->RecordSize());
            c->SetToBegin();
            ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), expected.front());
            Buffer low = Record(*c, expected.front() - 1, "A");
            c->AppendRecord(low.data(), false, true);
            expected.insert(expected.begin(), expected.front() - 1);
            c->SetToBegin();
            ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), expected.front());

            c->SetToEnd();
            ASSERT_EQ(c->GetPriorRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), expected.back());
            Buffer high = Record(*c, expected.back() + 1, "Z");
            c->AppendRecord(high.data(), false, true);
            expected.push_back(expected.back() + 1);
            c->SetToEnd();
            ASSERT_EQ(c->GetPriorRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), expected.back());
            EXPECT_EQ(WalkAll(*c, true), expected);
            EXPECT_EQ(WalkAll(*c, false), expected);
        }
        {
            // A rollback takes back the first entry the cursor's copy shows.
            Buffer r(c->RecordSize());
            db->StartTransaction();
            Buffer low = Record(*c, 1, "A");
            c->AppendRecord(low.data(), false, true);
            c->SetToBegin();
            ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), 1);
            db->Rollback();
            c->SetToBegin();
            ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
            EXPECT_EQ(Nr(*c, r.data()), expected.front());
            EXPECT_EQ(WalkAll(*c, true), expected);
        }
        // Enough records to split the leaf: the edges come from the new root.
        for (std::int32_t nr = 100; nr < 200; ++nr) {
            Buffer r = Record(*c, nr, "N");
            c->AppendRecord(r.data(), true, true);
            expected.push_back(nr);
        }
        EXPECT_EQ(WalkAll(*c, true), expected);
        EXPECT_EQ(WalkAll(*c, false), expected);
    }
}

}  // namespace index_navigator_test
}  // namespace
