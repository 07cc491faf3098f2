// Index-order walks over a filter whose records lie close together in the
// data file: the records of the keys ahead are read several in one go and
// kept for the steps over them. The walk must show exactly what a
// record-by-record read shows, in both directions and with the index's
// ordinals, and must not hide a change made after the records were read:
// by another cursor of this session (a record changed, one that leaves the
// filter, one deleted) or by another session.
//
// The table "Schueler" has wide records; its records are appended in an
// order unrelated to Nr (the primary key), so the primary index refers to
// slots in a shuffled order. Grp (indexed) puts every fourth record (by
// slot) into group "A": neighbours in the file, apart in the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/navigation/index_navigator.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/table_manager.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetStr;
using kxtest::Str;

namespace {
namespace cursor_key_run_reads_test {

using Buffer = std::vector<std::uint8_t>;

constexpr int kRunNr = 1;
constexpr int kGrp = 2;
constexpr int kPad = 3;
constexpr std::int32_t kRunRows = 2000;

std::string PadOf(std::int32_t nr) { return std::string(100 + nr % 50, static_cast<char>('a' + nr % 26)); }

class KeyRunReadsTest : public kxtest::CursorFixture {
protected:
    // inA: whether the record in slot i + 1 belongs to group "A" (every
    // fourth unless told otherwise); wide: records of about 2 KB (three
    // more fields of 500 bytes, left empty).
    void MakeTable(bool encrypted = false, std::int32_t rows = kRunRows,
                   const std::function<bool(std::int32_t)>& inA = [](std::int32_t i) { return i % 4 == 0; },
                   bool wide = false) {
        std::vector<kxtest::FieldSpec> fields = {{"Nr", kxftInteger}, {"Grp", kxftString, 4}, {"Pad", kxftString, 200}};
        if (wide)
            for (const char* name : {"Fill1", "Fill2", "Fill3"}) fields.push_back({name, kxftString, 500});
        // NachNrAb: Nr descending (walks in falling order).
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            fields, {{"NachGrp", {kGrp}}, {"NachNrAb", {kRunNr}, false, false, true}}, {"", {kRunNr}});
        if (encrypted) {
            session->AddPassword("Geheim42");
            def.Encrypted = true;
            def.Password = "Geheim42";
        }
        CreateTable("Schueler", def);
        // Nr 1..kRunRows appended shuffled: slot i + 1 holds order_[i].
        order_.resize(static_cast<std::size_t>(rows));
        std::iota(order_.begin(), order_.end(), 1);
        std::mt19937 random(7);
        std::shuffle(order_.begin(), order_.end(), random);
        TKXDBCursor& c = *Open();
        Buffer r(c.RecordSize());
        for (std::size_t i = 0; i < order_.size(); ++i) {
            c.InitRecord(r.data());
            const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kRunNr);
            r[d->Offset] = 1;
            PutLEInt32(r.data() + d->Offset + 1, order_[i]);
            SetStr(c, r.data(), kGrp, inA(static_cast<std::int32_t>(i)) ? "A" : "B");
            SetStr(c, r.data(), kPad, PadOf(order_[i]));
            c.AppendRecord(r.data(), false, true);
        }
        // Closed again: the walks start with nothing of the table cached.
        CloseTableCursor(&c);
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (inA(static_cast<std::int32_t>(i))) inA_.push_back(order_[i]);
        std::sort(inA_.begin(), inA_.end());
    }

    TKXDBCursor* Open(TKXDBDatabaseManager* database = nullptr) { return OpenTableCursor("Schueler", database); }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kRunNr)->Offset + 1);
    }
    static bool GoToNr(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize(), 0);
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kRunNr);
        r[d->Offset] = 1;
        PutLEInt32(r.data() + d->Offset + 1, nr);
        return c.Find(false, r.data(), 1, false, 0, nullptr);
    }
    // Sets field f of record nr through cursor c (locked edit).
    static void Change(TKXDBCursor& c, std::int32_t nr, int f, const std::string& value) {
        ASSERT_TRUE(GoToNr(c, nr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        SetStr(c, r.data(), f, value);
        c.ModifyRecord(r.data(), true, false);
    }
    static void Delete(TKXDBCursor& c, std::int32_t nr) {
        ASSERT_TRUE(GoToNr(c, nr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        c.DeleteRecord(r.data(), false);
    }
    static void FilterA(TKXDBCursor& c) {
        const std::uint32_t h = c.AddFilter("Grp = 'A'", nullptr, false, nullptr, nullptr, false, false, false, false);
        c.ActivateFilter(h);
    }

    // The walk stands on entry 3 of walkOrder (the Nrs in the order the walk
    // gives them). Another session deletes and changes records from entry
    // from on (beyond the records handed out before the next look at the
    // table's header: 64, or a run of 256 for a statement's cursor),
    // neighbours in the walk and so in the same run; the rest of the walk
    // must show them so.
    void ExpectChangesAheadSeen(TKXDBCursor& c, const std::vector<std::int32_t>& walkOrder, std::size_t from = 70) {
        TKXDBCursor& other = *Open(OpenSecondSession());
        std::vector<std::int32_t> deleted;
        std::vector<std::int32_t> changed;
        ASSERT_GT(walkOrder.size(), from + 30);
        for (std::size_t i = from; i + 1 < std::min<std::size_t>(walkOrder.size(), from + 100); i += 7) {
            deleted.push_back(walkOrder[i]);
            changed.push_back(walkOrder[i + 1]);
        }
        for (const std::int32_t nr : deleted) Delete(other, nr);
        for (const std::int32_t nr : changed) Change(other, nr, kPad, "neu" + std::to_string(nr));

        std::vector<std::int32_t> expected(walkOrder.begin() + 3, walkOrder.end());
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](std::int32_t nr) {
                                          return std::find(deleted.begin(), deleted.end(), nr) != deleted.end();
                                      }),
                       expected.end());
        std::vector<std::int32_t> rest;
        Buffer r(c.RecordSize());
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            const std::int32_t nr = Nr(c, r.data());
            rest.push_back(nr);
            EXPECT_EQ(Str(c, r.data(), kGrp), "A") << nr;
            const bool wasChanged = std::find(changed.begin(), changed.end(), nr) != changed.end();
            EXPECT_EQ(Str(c, r.data(), kPad), wasChanged ? "neu" + std::to_string(nr) : PadOf(nr)) << nr;
        }
        EXPECT_EQ(rest, expected);
    }

    // One step forward or back must land on order[expected] with its own
    // values (-1 or order.size(): at that end); its ordinal is its Nr when
    // ordinalIsNr (a walk over the whole primary index), else expected + 1.
    static void ExpectStepTo(TKXDBCursor& c, bool forward, const std::vector<std::int32_t>& order,
                             std::int64_t expected, bool ordinalIsNr, Buffer& r) {
        const std::uint16_t code = forward ? c.GetNextRecord(r.data()) : c.GetPriorRecord(r.data());
        if (expected < 0 || expected >= static_cast<std::int64_t>(order.size())) {
            EXPECT_EQ(code, forward ? KXDB_EOF : KXDB_BOF);
            return;
        }
        ASSERT_EQ(code, KXDB_READ_OK) << expected;
        const std::int32_t nr = order[static_cast<std::size_t>(expected)];
        ASSERT_EQ(Nr(c, r.data()), nr) << "entry " << expected;
        EXPECT_EQ(Str(c, r.data(), kGrp), "A") << nr;
        EXPECT_EQ(Str(c, r.data(), kPad), PadOf(nr)) << nr;
        EXPECT_EQ(c.GetRecNo(), ordinalIsNr ? nr : expected + 1) << nr;
    }
    // Walks to and fro by moves (steps forward when positive, back when
    // negative) from the beginning over entries entries; step checks that a
    // step lands on the entry given (-1 or entries: at an end).
    static void WalkToAndFro(TKXDBCursor& c, std::int64_t entries, const std::vector<std::int64_t>& moves,
                             const std::function<void(bool forward, std::int64_t entry)>& step) {
        c.SetToBegin();
        std::int64_t at = -1;
        for (const std::int64_t move : moves) {
            const bool forward = move > 0;
            for (std::int64_t i = 0; i < (forward ? move : -move); ++i) {
                const std::int64_t next = std::clamp<std::int64_t>(forward ? at + 1 : at - 1, -1, entries);
                step(forward, next);
                if (::testing::Test::HasFatalFailure()) return;
                at = next;
            }
        }
    }

    std::vector<std::int32_t> order_;
    std::vector<std::int32_t> inA_;  // the Nrs of group A, ascending
};

// Plain and encrypted tables (each record of a shared read deciphered).
class KeyRunReadsWalkTest : public KeyRunReadsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyRunReadsWalkTest, AWalkOverCloseRecordsGivesTheIndexOrderTheValuesAndTheOrdinals) {
    MakeTable(GetParam());
    TKXDBCursor& c = *Open();
    FilterA(c);
    ASSERT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(inA_.size()));

    // Forward: Nr order, every value read right, the ordinal in the whole
    // primary index (every Nr 1..kRunRows exists, so it is the Nr itself).
    std::vector<std::int32_t> forward;
    Buffer r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        const std::int32_t nr = Nr(c, r.data());
        forward.push_back(nr);
        EXPECT_EQ(Str(c, r.data(), kGrp), "A") << nr;
        EXPECT_EQ(Str(c, r.data(), kPad), PadOf(nr)) << nr;
        EXPECT_EQ(c.GetRecNo(), nr);
    }
    EXPECT_EQ(forward, inA_);
    EXPECT_GT(c.KeptRecordCount(), 0u) << "the records came in shared reads";

    // Backward from the end, again with every value.
    std::vector<std::int32_t> backward;
    c.SetToEnd();
    while (c.GetPriorRecord(r.data()) == KXDB_READ_OK) {
        backward.push_back(Nr(c, r.data()));
        EXPECT_EQ(Str(c, r.data(), kPad), PadOf(backward.back()));
    }
    EXPECT_EQ(backward, std::vector<std::int32_t>(inA_.rbegin(), inA_.rend()));
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, KeyRunReadsWalkTest, ::testing::Bool());

// Alone or inside a transaction (the changes then live in the cache only).
class KeyRunReadsChangeTest : public KeyRunReadsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyRunReadsChangeTest, ChangesOfAnotherCursorOfThisSessionAheadOfTheWalkAreSeen) {
    MakeTable();
    TKXDBCursor& c = *Open();
    FilterA(c);
    Buffer r(c.RecordSize());
    c.SetToBegin();
    // Steps until the records of the next keys have been read and kept.
    std::size_t steps = 0;
    while (steps < 200 && c.KeptRecordCount() <= steps + 8) {
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        ++steps;
    }
    ASSERT_GT(c.KeptRecordCount(), steps + 8) << "records ahead of the walk are kept";

    TKXDBCursor& other = *Open();
    const std::int32_t changed = inA_[steps + 2];
    const std::int32_t leaves = inA_[steps + 4];
    const std::int32_t deleted = inA_[steps + 6];
    if (GetParam()) db->StartTransaction();
    Change(other, changed, kPad, "neu");
    Change(other, leaves, kGrp, "B");
    Delete(other, deleted);

    std::vector<std::int32_t> rest;
    std::string seen;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        rest.push_back(Nr(c, r.data()));
        EXPECT_EQ(Str(c, r.data(), kGrp), "A") << rest.back();
        if (rest.back() == changed) seen = Str(c, r.data(), kPad);
    }
    std::vector<std::int32_t> expected(inA_.begin() + static_cast<std::ptrdiff_t>(steps), inA_.end());
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [&](std::int32_t nr) { return nr == leaves || nr == deleted; }),
                   expected.end());
    if (GetParam()) db->Commit(false);
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(seen, "neu");
}

INSTANTIATE_TEST_SUITE_P(AloneAndInTransaction, KeyRunReadsChangeTest, ::testing::Bool());

TEST_F(KeyRunReadsTest, AnotherSessionsChangeAheadIsSeenWhenTheWalkGetsThere) {
    MakeTable();
    TKXDBCursor& c = *Open();
    FilterA(c);
    ASSERT_GT(inA_.size(), 300u);
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);

    TKXDBCursor& other = *Open(OpenSecondSession());
    const std::int32_t target = inA_[300];
    Change(other, target, kPad, "anderswo");
    std::string seen;
    std::size_t count = 3;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        ++count;
        if (Nr(c, r.data()) == target) seen = Str(c, r.data(), kPad);
    }
    EXPECT_EQ(seen, "anderswo");
    EXPECT_EQ(count, inA_.size());
}

// A cursor that reads for a statement looks at the table's header once a
// run instead of every 64 records: the same records with their values and
// fewer read locks; another session's changes to records of a later run
// are still seen when the walk gets there.
TEST_F(KeyRunReadsTest, AStatementsCursorLooksAtTheHeaderOnceARun) {
    MakeTable();
    std::uint64_t locks[2] = {};
    for (const bool statement : {false, true}) {
        TKXDBCursor& c = *Open();
        c.SetStatementReads(statement);
        FilterA(c);
        TKXDBTableLockManager* slot = c.TableManager()->Locks().Slot();
        ASSERT_NE(slot, nullptr);
        const std::uint64_t before = slot->ReadLocksTaken();
        std::vector<std::int32_t> nrs;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            nrs.push_back(Nr(c, r.data()));
            EXPECT_EQ(Str(c, r.data(), kPad), PadOf(nrs.back()));
        }
        locks[statement ? 1 : 0] = slot->ReadLocksTaken() - before;
        EXPECT_EQ(nrs, inA_) << statement;
        EXPECT_GT(c.KeptRecordCount(), 0u) << "the records came in shared reads";
        CloseTableCursor(&c);
    }
    EXPECT_LT(locks[1] * 2, locks[0]) << "each way's read locks: " << locks[0] << ", " << locks[1];

    TKXDBCursor& c = *Open();
    c.SetStatementReads(true);
    FilterA(c);
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
    ExpectChangesAheadSeen(c, inA_, 300);
}

// Where the records of a filter lie in the data file decides how a run
// reads them: close together (shared reads), far apart (a read each), in
// clusters with long gaps between, or at random distances. Whatever the
// layout, the walk must give each record's own values in index order.
// Wide records (about 2 KB) put tens of kilobytes between records a few
// slots apart.
struct Layout {
    const char* Name;
    std::int32_t Rows;
    bool Wide;
    bool (*InA)(std::int32_t slot);
};

const Layout kLayouts[] = {
    {"Close", kRunRows, false, [](std::int32_t i) { return i % 4 == 0; }},
    {"FarApart", 2400, true, [](std::int32_t i) { return i % 16 == 0; }},
    {"Clusters", 2400, true, [](std::int32_t i) { return i % 24 < 3; }},
    {"RandomGaps", 2400, true,
     [](std::int32_t i) { return (static_cast<std::uint32_t>(i) * 2654435761u >> 20) % 6 == 0; }},
};

class KeyRunReadsLayoutTest : public KeyRunReadsTest,
                              public ::testing::WithParamInterface<std::tuple<Layout, bool>> {
protected:
    void SetUp() override {
        KeyRunReadsTest::SetUp();
        const Layout& layout = std::get<0>(GetParam());
        MakeTable(false, layout.Rows, layout.InA, layout.Wide);
    }
    // With holes: another cursor of this session has read some records of
    // the filter, so that the data cache holds them and a run passes them
    // by.
    void MaybeCacheSome() {
        if (!std::get<1>(GetParam())) return;
        TKXDBCursor& other = *Open();
        Buffer r(other.RecordSize());
        for (std::size_t i = 1; i < inA_.size(); i += 5) {
            ASSERT_TRUE(GoToNr(other, inA_[i]));
            ASSERT_EQ(other.GetCurRecord(r.data(), false), KXDB_READ_OK);
        }
    }
    // One step forward or back must land on inA_[expected] with its values.
    void ExpectStep(TKXDBCursor& c, bool forward, std::int64_t expected, Buffer& r) {
        ExpectStepTo(c, forward, inA_, expected, true, r);
    }
};

TEST_P(KeyRunReadsLayoutTest, ToAndFroWalksGiveEachRecordWithItsOwnValues) {
    MaybeCacheSome();
    TKXDBCursor& c = *Open();
    FilterA(c);
    const auto n = static_cast<std::int64_t>(inA_.size());
    ASSERT_EQ(c.GetRecordCount(), n);
    // Forward and back across the boundaries of several runs (back past
    // the run before last too), then to both ends.
    Buffer r(c.RecordSize());
    WalkToAndFro(c, n, {70, -30, 100, -90, 5, -1, 1, -64, n, -2 * n},
                 [&](bool forward, std::int64_t entry) { ExpectStep(c, forward, entry, r); });
    if (HasFatalFailure()) return;
    EXPECT_GT(c.KeptRecordCount(), 0u) << "the records were read in runs";
}

TEST_P(KeyRunReadsLayoutTest, AnotherSessionsDeletionsAndChangesAheadAreSeen) {
    MaybeCacheSome();
    TKXDBCursor& c = *Open();
    FilterA(c);
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
    ExpectChangesAheadSeen(c, inA_);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyRunReadsLayoutTest,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Layout, bool>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "WithCachedRecords" : "");
                         });

// A walk in record-number order over a filter whose records lie apart
// reads the records ahead together as well. Whatever the layout it gives
// the filter's records in slot order with their own values, and another
// session's deletions and changes ahead of it are seen.
class RecordOrderRunsTest : public KeyRunReadsTest, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override {
        KeyRunReadsTest::SetUp();
        MakeTable(false, GetParam().Rows, GetParam().InA, GetParam().Wide);
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (GetParam().InA(static_cast<std::int32_t>(i))) bySlot_.push_back(order_[i]);
    }
    std::vector<std::int32_t> bySlot_;  // the Nrs of group A in slot order
};

TEST_P(RecordOrderRunsTest, AForwardWalkGivesTheSlotOrderAndSeesAnotherSessionsChangesAhead) {
    TKXDBCursor& c = *Open();
    FilterA(c);
    c.SwitchIndex(KXDB_RECORD_ORDER_INDEX);
    ASSERT_GT(bySlot_.size(), 100u);
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        EXPECT_EQ(Nr(c, r.data()), bySlot_[i]);
    }
    EXPECT_GT(c.KeptRecordCount(), 0u) << "the records ahead were read together";
    ExpectChangesAheadSeen(c, bySlot_);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RecordOrderRunsTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.Name); });

// A walk in index order without a filter over a table larger than the data
// cache reads the records of its key runs together as well (their slots lie
// anywhere in the file). Every case walks with the runs read together and,
// switched off, record by record through the cache: both must give the
// index's order with each record's own values and ordinals, across the ends
// of runs and of the range, to and fro, and must see another session's
// deletions and changes ahead of the walk.
struct UnfilteredCase {
    const char* Name;
    std::uint8_t Index;  // 0: Nr ascending (primary), 2: Nr descending
    std::int32_t Low;    // range over Nr (inclusive); 0: no range
    std::int32_t High;
    bool DeleteSome;  // every ninth Nr deleted before the walk
};

constexpr std::uint8_t kDescending = 2;

const UnfilteredCase kUnfilteredCases[] = {
    {"Ascending", 0, 0, 0, false},
    {"Descending", kDescending, 0, 0, false},
    {"Range", 0, 211, 1899, false},
    {"DescendingRange", kDescending, 211, 1899, false},
    {"DeletedInsideRuns", 0, 0, 0, true},
    {"DescendingDeletedInsideRange", kDescending, 100, 1950, true},
};

class UnfilteredIndexRunsTest : public KeyRunReadsTest,
                                public ::testing::WithParamInterface<std::tuple<UnfilteredCase, bool>> {
protected:
    void SetUp() override {
        KeyRunReadsTest::SetUp();
        TKXDBCursor::SetIndexRunReadsTogether(Together());
        MakeTable(false, kRunRows, [](std::int32_t) { return true; });
        const UnfilteredCase& t = Case();
        if (t.DeleteSome) {
            TKXDBCursor& c = *Open();
            for (std::int32_t nr = 5; nr <= kRunRows; nr += 9) Delete(c, nr);
            CloseTableCursor(&c);
        }
        for (std::int32_t nr = 1; nr <= kRunRows; ++nr) {
            if (t.DeleteSome && nr >= 5 && (nr - 5) % 9 == 0) continue;
            if (t.Low != 0 && (nr < t.Low || nr > t.High)) continue;
            walk_.push_back(nr);
        }
        if (t.Index == kDescending) std::reverse(walk_.begin(), walk_.end());
    }
    void TearDown() override {
        TKXDBCursor::SetIndexRunReadsTogether(true);
        KeyRunReadsTest::TearDown();
    }
    static const UnfilteredCase& Case() { return std::get<0>(GetParam()); }
    static bool Together() { return std::get<1>(GetParam()); }

    // A cursor on the case's index and range, nothing of the table cached.
    TKXDBCursor& OpenWalk() {
        TKXDBCursor& c = *Open();
        c.SwitchIndex(Case().Index);
        if (Case().Low != 0) {
            Buffer low(c.RecordSize(), 0);
            Buffer high(c.RecordSize(), 0);
            const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kRunNr);
            low[d->Offset] = high[d->Offset] = 1;
            PutLEInt32(low.data() + d->Offset + 1, Case().Low);
            PutLEInt32(high.data() + d->Offset + 1, Case().High);
            // The range goes from the first key of the walk to its last.
            if (Case().Index == kDescending)
                c.SetRange(false, high.data(), 1, low.data(), 1);
            else
                c.SetRange(false, low.data(), 1, high.data(), 1);
        }
        return c;
    }
    // One step must land on walk_[expected] with its values and ordinal.
    void ExpectStep(TKXDBCursor& c, bool forward, std::int64_t expected, Buffer& r) {
        ExpectStepTo(c, forward, walk_, expected, false, r);
    }

    // Steps from the beginning until the records of a key run are kept
    // (switched off: as many steps), checking each record on the way; gives
    // the steps taken. The first records come through the cache: the read
    // that positions the walk reads them ahead there.
    std::size_t StepUntilKept(TKXDBCursor& c, Buffer& r) {
        c.SetToBegin();
        std::size_t steps = 0;
        while (steps < 300 && (Together() ? c.KeptRecordCount() == 0 : steps < 80)) {
            ExpectStep(c, true, static_cast<std::int64_t>(steps), r);
            ++steps;
        }
        if (Together()) {
            EXPECT_GT(c.KeptRecordCount(), 8u) << "records ahead of the walk are kept";
        }
        return steps;
    }

    std::vector<std::int32_t> walk_;  // the Nrs in the walk's order
};

TEST_P(UnfilteredIndexRunsTest, ToAndFroWalksGiveTheIndexOrderWithEachRecordsValues) {
    TKXDBCursor& c = OpenWalk();
    const auto n = static_cast<std::int64_t>(walk_.size());
    ASSERT_EQ(c.GetRecordCount(), n);
    // Back inside a run just read and past the run before last, forward
    // across several runs, then to both ends (the last run ends with the
    // walk, short of a whole run).
    Buffer r(c.RecordSize());
    WalkToAndFro(c, n, {70, -30, 100, -90, 5, -1, 1, -64, 200, -150, n, -2 * n},
                 [&](bool forward, std::int64_t entry) { ExpectStep(c, forward, entry, r); });
    if (HasFatalFailure()) return;
    if (Together()) {
        EXPECT_GT(c.KeptRecordCount(), 0u) << "the records of the key runs were read together";
    } else {
        EXPECT_EQ(c.KeptRecordCount(), 0u) << "switched off, every record came through the cache";
    }
}

TEST_P(UnfilteredIndexRunsTest, AnotherSessionsDeletionsAndChangesAheadAreSeen) {
    TKXDBCursor& c = OpenWalk();
    Buffer r(c.RecordSize());
    const std::size_t steps = StepUntilKept(c, r);
    ASSERT_FALSE(HasFailure());
    // The walk from three entries back: the changes fall on the kept run.
    ExpectChangesAheadSeen(c, std::vector<std::int32_t>(walk_.begin() + static_cast<std::ptrdiff_t>(steps) - 3,
                                                        walk_.end()));
}

TEST_P(UnfilteredIndexRunsTest, ThisSessionsOwnChangesBetweenRunsAreSeen) {
    TKXDBCursor& c = OpenWalk();
    Buffer r(c.RecordSize());
    const std::size_t steps = StepUntilKept(c, r);
    ASSERT_FALSE(HasFailure());
    // Another cursor of the session changes a record of the run being read
    // and one of a later run, and deletes one of each.
    TKXDBCursor& other = *Open();
    const std::int32_t changedNear = walk_[steps + 10];
    const std::int32_t changedFar = walk_[steps + 300];
    const std::int32_t deletedNear = walk_[steps + 12];
    const std::int32_t deletedFar = walk_[steps + 301];
    Change(other, changedNear, kPad, "nah");
    Change(other, changedFar, kPad, "fern");
    Delete(other, deletedNear);
    Delete(other, deletedFar);
    std::vector<std::int32_t> rest;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        const std::int32_t nr = Nr(c, r.data());
        rest.push_back(nr);
        const std::string expected = nr == changedNear ? "nah" : nr == changedFar ? "fern" : PadOf(nr);
        EXPECT_EQ(Str(c, r.data(), kPad), expected) << nr;
    }
    std::vector<std::int32_t> expected(walk_.begin() + static_cast<std::ptrdiff_t>(steps), walk_.end());
    std::erase_if(expected, [&](std::int32_t nr) { return nr == deletedNear || nr == deletedFar; });
    EXPECT_EQ(rest, expected);
}

TEST_P(UnfilteredIndexRunsTest, AnotherSessionsInsertAndKeyChangeBetweenRunsAreSeen) {
    TKXDBCursor& c = OpenWalk();
    Buffer r(c.RecordSize());
    const std::size_t steps = StepUntilKept(c, r);
    ASSERT_FALSE(HasFailure());
    // Another session moves a record of a later run to a new key (ahead of
    // the walk or behind it, inside the range or out of it, as the case
    // has it) and appends a record whose key lies anywhere in the walk.
    TKXDBCursor& other = *Open(OpenSecondSession());
    const TKXDBFieldDescriptor* d = other.CursorFieldDesc(kRunNr);
    const std::int32_t moved = walk_[steps + 100];
    const std::int32_t movedTo = kRunRows + 500;
    // Beside a later record where its key is free (deleted before), else
    // past the walk's far end.
    const bool falling = Case().Index == kDescending;
    std::int32_t added = walk_[steps + 150] + (falling ? -1 : 1);
    if (std::find(walk_.begin(), walk_.end(), added) != walk_.end() || added == moved)
        added = falling ? 0 : kRunRows + 100;
    ASSERT_TRUE(GoToNr(other, moved));
    Buffer m(other.RecordSize());
    ASSERT_EQ(other.GetCurRecord(m.data(), false), KXDB_READ_OK);
    ASSERT_EQ(other.GetCurRecord(m.data(), true), KXDB_READ_OK);
    PutLEInt32(m.data() + d->Offset + 1, movedTo);
    other.ModifyRecord(m.data(), true, false);
    other.InitRecord(m.data());
    m[d->Offset] = 1;
    PutLEInt32(m.data() + d->Offset + 1, added);
    SetStr(other, m.data(), kGrp, "A");
    SetStr(other, m.data(), kPad, PadOf(added));
    other.AppendRecord(m.data(), false, true);

    // What the walk has ahead of it now: the keys of its range behind the
    // current one in its direction.
    const std::int32_t current = walk_[steps - 1];
    auto ahead = [&](std::int32_t nr) {
        const bool inRange = Case().Low == 0 || (nr >= Case().Low && nr <= Case().High);
        return inRange && (falling ? nr < current : nr > current);
    };
    std::vector<std::int32_t> expected(walk_.begin() + static_cast<std::ptrdiff_t>(steps), walk_.end());
    std::erase(expected, moved);
    if (ahead(movedTo)) expected.push_back(movedTo);
    if (ahead(added)) expected.push_back(added);
    if (falling)
        std::sort(expected.begin(), expected.end(), std::greater<>());
    else
        std::sort(expected.begin(), expected.end());

    std::vector<std::int32_t> rest;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        const std::int32_t nr = Nr(c, r.data());
        rest.push_back(nr);
        EXPECT_EQ(Str(c, r.data(), kPad), nr == movedTo ? PadOf(moved) : PadOf(nr)) << nr;
    }
    EXPECT_EQ(rest, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfilteredIndexRunsTest,
                         ::testing::Combine(::testing::ValuesIn(kUnfilteredCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<UnfilteredCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "Together" : "OneByOne");
                         });

// ---- Keys in record order ----------------------------------------------------------------------

// Whether an index's keys refer to their records in rising record numbers
// (a filtered walk may then go in record order): found for the index as it
// is, and found again after any change, this cursor's own or another
// session's, without the cursor being opened again.
TEST_F(KeyRunReadsTest, IndexKeysInRecordOrderFollowEveryChange) {
    CreateTable("Reihe", kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Grp", kxftString, 4}},
                                                     {{"NachGrp", {kGrp}}, {"NachNrAb", {kRunNr}, false, false, true}},
                                                     {"", {kRunNr}}));
    const auto append = [](TKXDBCursor& c, std::int32_t nr, const char* grp) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(kRunNr, r.data(), &nr);
        SetStr(c, r.data(), kGrp, grp);
        c.AppendRecord(r.data(), false, true);
    };
    TKXDBCursor& c = *OpenTableCursor("Reihe");
    for (std::int32_t nr = 1; nr <= 600; ++nr) append(c, nr, nr <= 300 ? "A" : "B");
    c.SetIndexName("NachGrp");
    const std::uint8_t grp = c.ActiveIndex();
    c.SetIndexName("NachNrAb");
    const std::uint8_t falling = c.ActiveIndex();
    c.SwitchIndex(0);
    EXPECT_TRUE(c.IndexKeysInRecordOrder(0));
    EXPECT_TRUE(c.IndexKeysInRecordOrder(grp)) << "equal keys keep their records' order";
    EXPECT_FALSE(c.IndexKeysInRecordOrder(falling));
    TKXDBCursor::SetKeyOrderRecordWalks(false);
    EXPECT_FALSE(c.IndexKeysInRecordOrder(0));
    TKXDBCursor::SetKeyOrderRecordWalks(true);

    // Another session appends a key below the others.
    TKXDBCursor& other = *OpenTableCursor("Reihe", OpenSecondSession());
    append(other, 0, "A");
    EXPECT_FALSE(c.IndexKeysInRecordOrder(0));
    EXPECT_FALSE(c.IndexKeysInRecordOrder(grp)) << "an A after every B";
    // This cursor deletes it: rising again.
    Delete(c, 0);
    EXPECT_TRUE(c.IndexKeysInRecordOrder(0));
    EXPECT_TRUE(c.IndexKeysInRecordOrder(grp));
    // Another session changes a group in the middle, then a key.
    Change(other, 150, kGrp, "B");
    EXPECT_TRUE(c.IndexKeysInRecordOrder(0));
    EXPECT_FALSE(c.IndexKeysInRecordOrder(grp));
    Buffer r(c.RecordSize());
    ASSERT_TRUE(GoToNr(other, 7));
    ASSERT_EQ(other.GetCurRecord(r.data(), false), KXDB_READ_OK);
    ASSERT_EQ(other.GetCurRecord(r.data(), true), KXDB_READ_OK);
    const std::int32_t moved = 9000;
    other.SetFieldData(kRunNr, r.data(), &moved);
    other.ModifyRecord(r.data(), true, false);
    EXPECT_FALSE(c.IndexKeysInRecordOrder(0));
    CloseTableCursor(&other);
    CloseTableCursor(&c);
}

// A switch between an index and record order that keeps the filter's set
// shows the same records in the new order, and takes in another session's
// change made before it (the set is built again then).
TEST_F(KeyRunReadsTest, ASwitchKeepingTheFiltersSetShowsTheSameRecords) {
    MakeTable();
    TKXDBCursor& c = *Open();
    FilterA(c);
    const auto walk = [&c] {
        std::vector<std::int32_t> nrs;
        Buffer r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) nrs.push_back(Nr(c, r.data()));
        return nrs;
    };
    EXPECT_EQ(walk(), inA_);
    std::vector<std::int32_t> bySlot;
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (i % 4 == 0) bySlot.push_back(order_[i]);
    c.SwitchWalkKeepingSets(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(walk(), bySlot);
    c.SwitchWalkKeepingSets(0);
    EXPECT_EQ(walk(), inA_);

    // Another session takes one record out of group A and puts another in.
    TKXDBCursor& other = *Open(OpenSecondSession());
    const std::int32_t leaves = inA_[10];
    const std::int32_t joins = order_[1];  // slot 2: group B
    Change(other, leaves, kGrp, "B");
    Change(other, joins, kGrp, "A");
    CloseTableCursor(&other);
    std::erase(bySlot, leaves);
    bySlot.insert(bySlot.begin() + 1, joins);
    c.SwitchWalkKeepingSets(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(walk(), bySlot);
    std::vector<std::int32_t> expected = bySlot;
    std::sort(expected.begin(), expected.end());
    c.SwitchWalkKeepingSets(0);
    EXPECT_EQ(walk(), expected);
    CloseTableCursor(&c);
}


// A table open exclusively (a statement's result is one) moves its header's
// change counters only when the header is written, and its cache may write
// this session's changes out and let them go at any time before that. Its
// walks read the records of their key runs together too, and must still see
// every change made ahead of them (through the one cursor the table allows)
// although, with a cache of a few records, the changed records have left it
// again before the walk gets there. Filtered and unfiltered walks, the
// records kept or (switched off) read through the cache; on the disk or in
// the memory database, where the records come straight from the data file
// in memory unless the cache holds them (switched off with the kept ones).
class ExclusiveKeyRunsTest : public KeyRunReadsTest,
                             public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {
protected:
    void SetUp() override {
        KeyRunReadsTest::SetUp();
        TKXDBCursor::SetExclusiveKeptRecords(Kept());
        TKXDBCursor::SetMemoryRecordReads(Kept());
        engine.SetMaxTableDataBufferSize(8192);
        if (InMemory()) db = OpenDatabase(session, "Memory", " ");
        // Unfiltered: every record in group A, the walk over all of them.
        if (Filtered())
            MakeTable();
        else
            MakeTable(false, kRunRows, [](std::int32_t) { return true; });
    }
    void TearDown() override {
        if (cursor_ != nullptr) cursor_->Destroy();
        TKXDBCursor::SetExclusiveKeptRecords(true);
        TKXDBCursor::SetMemoryRecordReads(true);
        KeyRunReadsTest::TearDown();
    }
    static bool Filtered() { return std::get<0>(GetParam()); }
    static bool Kept() { return std::get<1>(GetParam()); }
    static bool InMemory() { return std::get<2>(GetParam()); }
    // The records come straight from the data file in memory.
    static bool Straight() { return InMemory() && Kept(); }

    TKXDBCursor& OpenExclusive() {
        cursor_ = TKXDBCursor::Create(*db);
        cursor_->SetTableName("Schueler");
        cursor_->SetExclusive(true);
        cursor_->OpenCursor();
        return *cursor_;
    }

    TKXDBCursor* cursor_ = nullptr;
};

TEST_P(ExclusiveKeyRunsTest, ChangesAheadAreSeenAfterTheCacheWroteThemOut) {
    TKXDBCursor& c = OpenExclusive();
    if (Filtered()) FilterA(c);
    const std::vector<std::int32_t>& walk = inA_;
    ASSERT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(walk.size()));
    Buffer r(c.RecordSize());
    c.SetToBegin();
    std::size_t steps = 0;
    while (steps < 300 && (Kept() && !Straight() ? c.KeptRecordCount() <= steps + 80 : steps < 80)) {
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        ASSERT_EQ(Nr(c, r.data()), walk[steps]);
        ++steps;
    }
    if (Straight()) {
        EXPECT_EQ(c.KeptRecordCount(), 0u) << "the records came straight from the file in memory";
    } else if (Kept()) {
        ASSERT_GT(c.KeptRecordCount(), steps + 80) << "records ahead of the walk are kept";
    } else {
        EXPECT_EQ(c.KeptRecordCount(), 0u) << "switched off, every record came through the cache";
    }

    // Every other record of the next eighty changed and one deleted: more
    // than the cache holds, so that it writes the changed records out to
    // make room and lets them go. Then back to where the walk stood.
    std::vector<std::int32_t> changed;
    for (std::size_t i = steps + 1; i < steps + 80; i += 2) changed.push_back(walk[i]);
    const std::int32_t deleted = walk[steps + 2];
    for (const std::int32_t nr : changed) Change(c, nr, kPad, "neu" + std::to_string(nr));
    Delete(c, deleted);
    ASSERT_TRUE(GoToNr(c, walk[steps - 1]));
    ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);

    std::vector<std::int32_t> rest;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        const std::int32_t nr = Nr(c, r.data());
        rest.push_back(nr);
        const bool wasChanged = std::find(changed.begin(), changed.end(), nr) != changed.end();
        EXPECT_EQ(Str(c, r.data(), kPad), wasChanged ? "neu" + std::to_string(nr) : PadOf(nr)) << nr;
    }
    std::vector<std::int32_t> expected(walk.begin() + static_cast<std::ptrdiff_t>(steps), walk.end());
    std::erase(expected, deleted);
    EXPECT_EQ(rest, expected);
}

INSTANTIATE_TEST_SUITE_P(FilteredAndUnfiltered, ExclusiveKeyRunsTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Filtered" : "Unfiltered") +
                                    (std::get<1>(info.param) ? "Kept" : "ThroughTheCache") +
                                    (std::get<2>(info.param) ? "InMemory" : "OnDisk");
                         });

// A step along the leaf of the index that the cursor copied last keeps the
// copy while the index file is unchanged. When another cursor of the
// session moves the key of the next entry away (to the end of the index),
// the next step must take the leaf as it is now: it lands on the entry
// after, and the moved record comes last. The copies kept or (switched off)
// made at every step.
class LeafCopyTest : public KeyRunReadsTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        TKXDBIndexNavigator::SetTakeWalkKeepsCopies(true);
        KeyRunReadsTest::TearDown();
    }
};

TEST_P(LeafCopyTest, AStepAfterAKeyOnTheLeafMovedTakesTheLeafAsItIsNow) {
    TKXDBIndexNavigator::SetTakeWalkKeepsCopies(GetParam());
    MakeTable(false, 400, [](std::int32_t) { return true; });
    TKXDBCursor& c = *Open();
    TKXDBCursor& other = *Open();
    Buffer r(c.RecordSize());
    c.SetToBegin();
    for (std::int32_t nr = 1; nr <= 5; ++nr) {
        ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
        ASSERT_EQ(Nr(c, r.data()), nr);
    }
    // Nr 6 becomes Nr 5000.
    ASSERT_TRUE(GoToNr(other, 6));
    Buffer o(other.RecordSize());
    ASSERT_EQ(other.GetCurRecord(o.data(), false), KXDB_READ_OK);
    ASSERT_EQ(other.GetCurRecord(o.data(), true), KXDB_READ_OK);
    PutLEInt32(o.data() + other.CursorFieldDesc(kRunNr)->Offset + 1, 5000);
    other.ModifyRecord(o.data(), true, false);

    std::vector<std::int32_t> rest;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        rest.push_back(Nr(c, r.data()));
        EXPECT_EQ(Str(c, r.data(), kPad), PadOf(rest.back() == 5000 ? 6 : rest.back())) << rest.back();
    }
    std::vector<std::int32_t> expected(394);
    std::iota(expected.begin(), expected.end(), 7);
    expected.push_back(5000);
    EXPECT_EQ(rest, expected);
}

INSTANTIATE_TEST_SUITE_P(CopiesKeptAndMadeEachStep, LeafCopyTest, ::testing::Bool());

}  // namespace cursor_key_run_reads_test
}  // namespace
