// Key ranges: bounds on whole and partial keys, open sides, reversed,
// adjacent and out-of-data bounds, ascending, descending and unique indexes
// of several levels, checked against a sorted model (ordinals and the
// records walked in the range); ResetRange; the bounds follow changes made
// by another session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;

namespace {
namespace cursor_ranges_test {

// Table "R": A Integer, B Integer (may be NULL), N String.
// Index 1 "AB" (A, B) non-unique; 2 "ABDesc" (A, B) descending non-unique;
// 3 "ABUniq" (A, B) unique.
constexpr std::uint8_t kIndexAB = 1;
constexpr std::uint8_t kIndexABDesc = 2;
constexpr std::uint8_t kIndexABUnique = 3;

struct Pair {
    int A = 0;
    std::optional<int> B;
};

bool operator==(const Pair& x, const Pair& y) { return x.A == y.A && x.B == y.B; }
void PrintTo(const Pair& p, std::ostream* os) {
    *os << "(" << p.A << "," << (p.B ? std::to_string(*p.B) : std::string("null")) << ")";
}

std::vector<std::uint8_t> MakeRecord(TKXDBCursor& c, const Pair& p) {
    std::vector<std::uint8_t> data(c.RecordSize(), 0);
    const TKXDBFieldDescriptor* a = c.CursorFieldDesc(1);
    const TKXDBFieldDescriptor* b = c.CursorFieldDesc(2);
    const TKXDBFieldDescriptor* n = c.CursorFieldDesc(3);
    data[a->Offset] = 1;
    PutLEInt32(data.data() + a->Offset + 1, p.A);
    if (p.B) {
        data[b->Offset] = 1;
        PutLEInt32(data.data() + b->Offset + 1, *p.B);
    }
    const std::string name = "R" + std::to_string(p.A);
    data[n->Offset] = 1;
    std::memcpy(data.data() + n->Offset + 1, name.data(), name.size());
    return data;
}

Pair PairOf(TKXDBCursor& c, const std::uint8_t* data) {
    Pair p;
    p.A = GetLEInt32(data + c.CursorFieldDesc(1)->Offset + 1);
    const TKXDBFieldDescriptor* b = c.CursorFieldDesc(2);
    if (data[b->Offset] != 0) p.B = GetLEInt32(data + b->Offset + 1);
    return p;
}

// Order of the first n fields of two pairs in an index (NULL lowest),
// reversed for a descending index.
int ComparePrefix(const Pair& x, const Pair& y, int n, bool descending) {
    int r = 0;
    if (x.A != y.A) r = x.A < y.A ? -1 : 1;
    if (r == 0 && n >= 2 && x.B != y.B) {
        if (!x.B)
            r = -1;
        else if (!y.B)
            r = 1;
        else
            r = *x.B < *y.B ? -1 : 1;
    }
    return descending ? -r : r;
}

// One bound of a range case: values and field count (0: all key fields).
struct Bound {
    Pair Values;
    std::uint8_t FieldCount = 0;
};

struct RangeCase {
    const char* Label;
    std::uint8_t Index;
    std::optional<Bound> Start;
    std::optional<Bound> End;
    bool KeysBuilt = false;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.Label; }

class CursorRangesTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        for (TKXDBCursor* c : cursors) c->Destroy();
        cursors.clear();
        kxtest::CursorFixture::TearDown();
    }

    void CreateRangeTable() {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"A", kxftInteger}, {"B", kxftInteger}, {"N", kxftString, 12}},
            {{"AB", {1, 2}}, {"ABDesc", {1, 2}, false, false, true}, {"ABUniq", {1, 2}, true}});
        // Small pages: a few hundred keys make trees of several levels.
        def.IndexPageSize = 1024;
        CreateTable("R", def);
    }

    TKXDBCursor& Open(const std::string& table, TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database != nullptr ? *database : *db);
        cursors.push_back(c);
        c->SetTableName(table);
        c->OpenCursor();
        return *c;
    }

    // Appends a live record with the next RecordID and its key in every
    // index, under the table's write lock.
    static void Append(TKXDBCursor& c, const Pair& p) {
        TKXDBTableManager& t = *c.TableManager();
        const std::uint8_t before = c.ActiveIndex();
        std::vector<std::uint8_t> image = MakeRecord(c, p);
        t.Locks().WriteLock();
        TKXDBRecord* rec = nullptr;
        ASSERT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, rec));
        const std::uint32_t n = rec->BufferNo();
        std::memcpy(rec->Data() + KXDB_RECORD_HASH_OFFSET + 16, image.data() + KXDB_RECORD_HASH_OFFSET + 16,
                    c.RecordSize() - (KXDB_RECORD_HASH_OFFSET + 16));
        rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
        std::uint8_t hash[16];
        ComputeRecordHash(rec->Data(), t.GetRecordSize(), t.DataFile().FieldDescs(), hash);
        rec->SetRecordHash(hash);
        rec->SetModified(true);
        t.IncRecordCount();
        image.assign(rec->Data(), rec->Data() + c.RecordSize());
        t.ReleaseRecordBuffer(rec);
        for (int slot = 0; slot <= t.GetSecondaryIndexCount(); ++slot) {
            c.SetActiveIndex(static_cast<std::uint8_t>(slot));
            std::vector<std::uint8_t> key(KXDB_KEY_BUFFER_SIZE, 0);
            c.BuildKey(image.data(), key.data());
            c.InsertKey(key.data(), n);
        }
        t.MarkHeadersChanged(true, true, false);
        t.FlushBuffers(false, false);
        t.Locks().WriteUnlock();
        c.SetActiveIndex(before);
    }

    // The model data: A from 0 to 14 without 9, B from 0 to 19, with B NULL
    // for a few pairs; written in a shuffled order.
    std::vector<Pair> FillModel(TKXDBCursor& c) {
        std::vector<Pair> pairs;
        for (int a = 0; a <= 14; ++a) {
            if (a == 9) continue;
            for (int b = 0; b < 20; ++b) pairs.push_back(Pair{a, b});
            if (a % 4 == 2) pairs.push_back(Pair{a, std::nullopt});
        }
        std::mt19937 rng(2103);
        std::shuffle(pairs.begin(), pairs.end(), rng);
        for (const Pair& p : pairs) Append(c, p);
        return pairs;
    }

    // Calls SetRange with record buffers or built keys for the bounds.
    static void ApplyRange(TKXDBCursor& c, const RangeCase& rc) {
        std::vector<std::uint8_t> start;
        std::vector<std::uint8_t> end;
        const auto bound = [&](const std::optional<Bound>& b, std::vector<std::uint8_t>& out) -> const std::uint8_t* {
            if (!b) return nullptr;
            out = MakeRecord(c, b->Values);
            if (!rc.KeysBuilt) return out.data();
            std::vector<std::uint8_t> key(KXDB_KEY_BUFFER_SIZE, 0);
            c.BuildKey(out.data(), key.data());
            out = key;
            return out.data();
        };
        const std::uint8_t* s = bound(rc.Start, start);
        const std::uint8_t* e = bound(rc.End, end);
        c.SetRange(rc.KeysBuilt, s, rc.Start ? rc.Start->FieldCount : 0, e, rc.End ? rc.End->FieldCount : 0);
    }

    static std::vector<Pair> WalkForward(TKXDBCursor& c) {
        std::vector<Pair> seen;
        std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
        c.SetToBegin();
        while (c.GetNextRecord(buffer.data()) == KXDB_READ_OK && seen.size() < 1000) seen.push_back(PairOf(c, buffer.data()));
        return seen;
    }

    static std::vector<Pair> WalkBackward(TKXDBCursor& c) {
        std::vector<Pair> seen;
        std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
        c.SetToEnd();
        while (c.GetPriorRecord(buffer.data()) == KXDB_READ_OK && seen.size() < 1000) seen.push_back(PairOf(c, buffer.data()));
        std::reverse(seen.begin(), seen.end());
        return seen;
    }

    std::vector<TKXDBCursor*> cursors;
};

// Records visible through the range: count = RangeEnd - RangeStart + 1 when
// both are positive.
std::int32_t RangeCount(const TKXDBCursor& c) {
    if (c.RangeStart() <= 0 || c.RangeEnd() <= 0) return 0;
    return std::max(0, c.RangeEnd() - c.RangeStart() + 1);
}

// ---- ranges against the model ----------------------------------------------------------

class CursorRangeModelTest : public CursorRangesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CursorRangeModelTest, OrdinalsAndRecordsMatchTheModel) {
    const RangeCase& rc = GetParam();
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    std::vector<Pair> model = FillModel(c);
    const bool descending = rc.Index == kIndexABDesc;
    std::stable_sort(model.begin(), model.end(),
                     [&](const Pair& x, const Pair& y) { return ComparePrefix(x, y, 2, descending) < 0; });

    // The model's answer: the pairs within the bounds (each on its first n
    // fields) and the number of keys below the start bound.
    std::vector<Pair> expected;
    std::int32_t below = 0;
    for (const Pair& p : model) {
        const int ns = rc.Start && rc.Start->FieldCount != 0 ? rc.Start->FieldCount : 2;
        const int ne = rc.End && rc.End->FieldCount != 0 ? rc.End->FieldCount : 2;
        const bool afterStart = !rc.Start || ComparePrefix(p, rc.Start->Values, ns, descending) >= 0;
        const bool beforeEnd = !rc.End || ComparePrefix(p, rc.End->Values, ne, descending) <= 0;
        if (!afterStart) ++below;
        if (afterStart && beforeEnd) expected.push_back(p);
    }

    c.SetActiveIndex(rc.Index);
    ApplyRange(c, rc);
    EXPECT_TRUE(c.RangeActive());
    EXPECT_EQ(RangeCount(c), static_cast<std::int32_t>(expected.size()));
    // Without a filter the cursor reports the records of its range.
    EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    if (!expected.empty()) {
        EXPECT_EQ(c.RangeStart(), below + 1);
        EXPECT_EQ(c.RangeEnd(), below + static_cast<std::int32_t>(expected.size()));
    }

    EXPECT_EQ(WalkForward(c), expected);
    EXPECT_EQ(WalkBackward(c), expected);
    if (expected.empty()) {
        c.SetToBegin();
        EXPECT_EQ(c.GetNextRecord(nullptr), KXDB_EOF);
    }
}

Bound B1(int a) { return Bound{Pair{a, std::nullopt}, 1}; }
Bound B2(int a, std::optional<int> b) { return Bound{Pair{a, b}, 2}; }
Bound All(int a, std::optional<int> b) { return Bound{Pair{a, b}, 0}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorRangeModelTest,
    ::testing::Values(
        // Whole and partial keys on the ascending non-unique index.
        RangeCase{"WholeKeys", kIndexAB, B2(3, 5), B2(7, 2)},
        RangeCase{"WholeKeysAsBuiltKeys", kIndexAB, B2(3, 5), B2(7, 2), true},
        RangeCase{"FieldCountZeroMeansAllFields", kIndexAB, All(3, 5), All(7, 2)},
        RangeCase{"OneFirstFieldValueWhateverTheSecond", kIndexAB, B1(5), B1(5)},
        RangeCase{"PrefixWithNullSecondFields", kIndexAB, B1(6), B1(6)},
        RangeCase{"PartialStartWholeEnd", kIndexAB, B1(4), B2(8, 10)},
        RangeCase{"PartialBoundsAsBuiltKeys", kIndexAB, B1(10), B1(12), true},
        RangeCase{"NullSecondFieldIsTheLowest", kIndexAB, B2(2, std::nullopt), B2(2, 0)},
        // Open sides run to the ends of the index.
        RangeCase{"OnlyAStartBound", kIndexAB, B1(11), std::nullopt},
        RangeCase{"OnlyAnEndBound", kIndexAB, std::nullopt, B1(1)},
        RangeCase{"NoBoundAtAll", kIndexAB, std::nullopt, std::nullopt},
        // Empty ranges.
        RangeCase{"Reversed", kIndexAB, B1(8), B1(3)},
        RangeCase{"ReversedWholeKeys", kIndexAB, B2(4, 7), B2(4, 6)},
        RangeCase{"BetweenAdjacentKeys", kIndexAB, B1(9), B1(9)},
        RangeCase{"BetweenAdjacentWholeKeys", kIndexAB, B2(8, 25), B2(10, -1)},
        RangeCase{"AboveEveryKey", kIndexAB, B1(20), B1(30)},
        RangeCase{"BelowEveryKey", kIndexAB, B1(-10), B1(-1)},
        RangeCase{"StartAboveEveryKeyOpenEnd", kIndexAB, B1(15), std::nullopt},
        // A bound on the first or last key of the index.
        RangeCase{"FirstAndLastKeys", kIndexAB, B2(0, 0), B2(14, 19)},
        // Descending index: the start lies at the higher values.
        RangeCase{"DescendingPartial", kIndexABDesc, B1(7), B1(4)},
        RangeCase{"DescendingWholeKeys", kIndexABDesc, B2(7, 5), B2(4, 2)},
        RangeCase{"DescendingOnlyStart", kIndexABDesc, B1(3), std::nullopt},
        RangeCase{"DescendingOnlyEnd", kIndexABDesc, std::nullopt, B1(12)},
        RangeCase{"DescendingReversed", kIndexABDesc, B1(4), B1(7)},
        // Unique index: whole bounds are taken as they are.
        RangeCase{"UniqueWholeKeys", kIndexABUnique, B2(3, 5), B2(3, 10)},
        RangeCase{"UniqueSingleKey", kIndexABUnique, B2(12, 7), B2(12, 7)},
        RangeCase{"UniquePartial", kIndexABUnique, B1(13), B1(14)},
        RangeCase{"UniqueMissingKey", kIndexABUnique, B2(12, 40), B2(12, 40)}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.Label); });

// Bounds in every gap and on every key of a tree of several levels, so that
// the descents meet each leaf boundary: the ordinals are exact each time.
TEST_F(CursorRangesTest, OrdinalsAreExactForBoundsOnAndBetweenAllKeys) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    std::vector<int> values;
    for (int k = 0; k < 300; ++k) values.push_back(2 * k);
    std::mt19937 rng(7);
    std::shuffle(values.begin(), values.end(), rng);
    for (int v : values) Append(c, Pair{v, 1});
    c.SetActiveIndex(kIndexAB);
    for (int s = -1; s <= 600; ++s) {
        SCOPED_TRACE(s);
        const int e = s + 5;
        std::vector<std::uint8_t> start = MakeRecord(c, Pair{s, 1});
        std::vector<std::uint8_t> end = MakeRecord(c, Pair{e, 1});
        c.SetRange(false, start.data(), 1, end.data(), 1);
        // Keys 0, 2, 4, ...: the first at or above s has ordinal ceil(s/2)+1.
        const int first = s <= 0 ? 1 : (s + 1) / 2 + 1;
        const int last = std::min(e, 598) / 2 + 1;
        const int count = std::max(0, last - first + 1);
        ASSERT_EQ(RangeCount(c), count);
        if (count > 0) {
            ASSERT_EQ(c.RangeStart(), first);
            ASSERT_EQ(c.RangeEnd(), last);
        }
    }
}

// ---- bound completion ---------------------------------------------------------------------

TEST_F(CursorRangesTest, PartialBoundsAreCompletedWithTheLowestAndHighestKeyBytes) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    Append(c, Pair{5, 1});
    c.SetActiveIndex(kIndexAB);
    std::vector<std::uint8_t> rec = MakeRecord(c, Pair{5, 3});
    c.SetRange(false, rec.data(), 1, rec.data(), 1);

    // Bytes of the first field are kept, the rest (second field and the
    // RecordID) filled low in the start bound and high in the end bound.
    std::vector<std::uint8_t> built(KXDB_KEY_BUFFER_SIZE, 0);
    c.BuildKey(rec.data(), built.data());
    const std::uint32_t prefix = c.PartialKeyLength(1, 0);
    std::vector<std::uint8_t> low(built), high(built);
    c.FillKeyLow(low.data(), prefix);
    c.FillKeyHigh(high.data(), prefix);
    EXPECT_TRUE(std::equal(low.begin(), low.begin() + c.KeySize(), c.RangeStartKey().begin()));
    EXPECT_TRUE(std::equal(high.begin(), high.begin() + c.KeySize(), c.RangeEndKey().begin()));
    EXPECT_GT(c.CompareKeys(c.RangeEndKey().data(), built.data(), c.KeySize()), 0);
    EXPECT_LT(c.CompareKeys(c.RangeStartKey().data(), built.data(), c.KeySize()), 0);
    // Nothing beyond the key size is set.
    EXPECT_TRUE(std::all_of(c.RangeEndKey().begin() + c.KeySize(), c.RangeEndKey().end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// ---- reset -----------------------------------------------------------------------------

TEST_F(CursorRangesTest, ResetRangeRestoresTheWholeIndexAndKeepsTheRecord) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    for (int a = 1; a <= 6; ++a) Append(c, Pair{a, a * 10});
    c.SetActiveIndex(kIndexAB);
    std::vector<std::uint8_t> s = MakeRecord(c, Pair{3, 0});
    std::vector<std::uint8_t> e = MakeRecord(c, Pair{4, 0});
    c.SetRange(false, s.data(), 1, e.data(), 1);
    ASSERT_EQ(RangeCount(c), 2);

    std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), KXDB_READ_OK);
    ASSERT_EQ(c.GetNextRecord(buffer.data()), KXDB_READ_OK);
    ASSERT_EQ(PairOf(c, buffer.data()), (Pair{4, 40}));

    c.ResetRange();
    EXPECT_FALSE(c.RangeActive());
    EXPECT_EQ(c.RangeStart(), 1);
    EXPECT_EQ(c.RangeEnd(), 6);
    EXPECT_TRUE(std::all_of(c.RangeStartKey().begin(), c.RangeStartKey().end(), [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(c.GetCurRecord(buffer.data(), false), KXDB_READ_OK);
    EXPECT_EQ(PairOf(c, buffer.data()), (Pair{4, 40}));
    // The records beyond the old range are reachable again.
    ASSERT_EQ(c.GetNextRecord(buffer.data()), KXDB_READ_OK);
    EXPECT_EQ(PairOf(c, buffer.data()), (Pair{5, 50}));
    EXPECT_EQ(WalkForward(c).size(), 6u);
}

TEST_F(CursorRangesTest, ARangeEndsWithTheCloseAndANewOneWorksAfterTheReopen) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    for (int a = 1; a <= 6; ++a) Append(c, Pair{a, a * 10});
    c.SetActiveIndex(kIndexAB);
    std::vector<std::uint8_t> s = MakeRecord(c, Pair{2, 0});
    std::vector<std::uint8_t> e = MakeRecord(c, Pair{3, 0});
    c.SetRange(false, s.data(), 1, e.data(), 1);
    ASSERT_EQ(RangeCount(c), 2);

    auto zero = [](const TKXDBKeyBuffer& key) {
        return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        c.CloseCursor();
        c.OpenCursor();
        // The reopened cursor has no range: every record, bounds all zero.
        EXPECT_FALSE(c.RangeActive());
        EXPECT_TRUE(zero(c.RangeStartKey()));
        EXPECT_TRUE(zero(c.RangeEndKey()));
        c.SetActiveIndex(kIndexAB);
        EXPECT_EQ(WalkForward(c).size(), 6u);

        // A range with one bound given: the other side runs to the end of
        // the index, and nothing of the old bounds is left in the keys.
        std::vector<std::uint8_t> from = MakeRecord(c, Pair{5, 0});
        c.SetRange(false, from.data(), 1, nullptr, 0);
        EXPECT_EQ(RangeCount(c), 2);
        const std::vector<Pair> walked = WalkForward(c);
        ASSERT_EQ(walked.size(), 2u);
        EXPECT_EQ(walked.front(), (Pair{5, 50}));
        EXPECT_EQ(walked.back(), (Pair{6, 60}));
        EXPECT_TRUE(std::all_of(c.RangeStartKey().begin() + c.KeySize(), c.RangeStartKey().end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(CursorRangesTest, RangeOnAnEmptyTableIsEmptyAndPositionsAtBothEnds) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    c.SetActiveIndex(kIndexAB);
    std::vector<std::uint8_t> s = MakeRecord(c, Pair{1, 0});
    c.SetRange(false, s.data(), 1, s.data(), 1);
    EXPECT_EQ(RangeCount(c), 0);
    EXPECT_TRUE(c.Bof());
    EXPECT_TRUE(c.Eof());
    c.ResetRange();
    EXPECT_EQ(RangeCount(c), 0);
}

// ---- writes through the cursor -------------------------------------------------------

TEST_F(CursorRangesTest, WritesThroughTheCursorKeepTheBoundsUpToDate) {
    CreateRangeTable();
    TKXDBCursor& c = Open("R");
    c.SetActiveIndex(kIndexAB);
    const auto add = [&](const Pair& p) {
        std::vector<std::uint8_t> r = MakeRecord(c, p);
        c.AppendRecord(r.data(), true, true);
    };
    for (int a = 1; a <= 8; ++a) add(Pair{a, 0});
    std::vector<std::uint8_t> s = MakeRecord(c, Pair{3, 0});
    std::vector<std::uint8_t> e = MakeRecord(c, Pair{5, 0});
    c.SetRange(false, s.data(), 1, e.data(), 1);
    ASSERT_EQ(RangeCount(c), 3);
    ASSERT_EQ(c.RangeStart(), 3);

    add(Pair{4, 9});  // inside
    EXPECT_EQ(RangeCount(c), 4);
    EXPECT_EQ(c.RangeStart(), 3);
    add(Pair{1, 5});  // below: the range moves up one ordinal
    EXPECT_EQ(RangeCount(c), 4);
    EXPECT_EQ(c.RangeStart(), 4);
    add(Pair{7, 1});  // above
    EXPECT_EQ(RangeCount(c), 4);

    // Delete the first record of the range.
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), KXDB_READ_OK);
    ASSERT_EQ(PairOf(c, buffer.data()), (Pair{3, 0}));
    c.DeleteRecord(buffer.data(), true);
    EXPECT_EQ(RangeCount(c), 3);
    EXPECT_EQ(c.RangeStart(), 4);
    EXPECT_EQ(WalkForward(c), (std::vector<Pair>{{4, 0}, {4, 9}, {5, 0}}));
}

// ---- changes by another session -------------------------------------------------------

TEST_F(CursorRangesTest, BoundsFollowRecordsAddedByAnotherSession) {
    CreateRangeTable();
    // Every read takes the table's read lock and so sees the new counters.
    session->SetStrictChangeDetection(true);
    TKXDBCursor& c = Open("R");
    for (int a = 1; a <= 8; ++a) Append(c, Pair{a, 0});
    c.SetActiveIndex(kIndexAB);
    std::vector<std::uint8_t> s = MakeRecord(c, Pair{3, 0});
    std::vector<std::uint8_t> e = MakeRecord(c, Pair{5, 0});
    c.SetRange(false, s.data(), 1, e.data(), 1);
    ASSERT_EQ(RangeCount(c), 3);
    ASSERT_EQ(c.RangeStart(), 3);

    // Another session adds one key below the range and two inside it.
    TKXDBCursor& other = Open("R", OpenSecondSession());
    Append(other, Pair{2, 5});
    Append(other, Pair{4, 7});
    Append(other, Pair{5, 1});

    // The next read operation notices the change and recomputes the bounds.
    std::vector<std::uint8_t> buffer(c.RecordSize(), 0);
    c.GetCurRecord(buffer.data(), false);
    EXPECT_EQ(RangeCount(c), 5);
    EXPECT_EQ(c.RangeStart(), 4);
    EXPECT_EQ(WalkForward(c), (std::vector<Pair>{{3, 0}, {4, 0}, {4, 7}, {5, 0}, {5, 1}}));
}

}  // namespace cursor_ranges_test
}  // namespace
