// Index-order walks without a filter: the records of the keys ahead that
// follow each other in the data file come in one read, not a read each.
// The walk shows exactly the index order and every value, in both
// directions, whatever the order of the records in the file, and a change
// of another session ahead of the walk is still seen.
//
// The number of read calls is taken from the system's count for this
// process (/proc/self/io), which counts every read and pread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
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
namespace cursor_sequential_reads_test {

using Buffer = std::vector<std::uint8_t>;

constexpr int kSeqNr = 1;
constexpr int kSeqName = 2;
constexpr std::int32_t kSeqRows = 1500;

std::string SequentialName(std::int32_t nr) { return "Name " + std::to_string(nr) + std::string(nr % 40, 'x'); }

// Read calls of this process so far; -1 when the system does not tell.
long long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

enum class Layout { KeyOrder, Reversed, Shuffled };

struct WalkCase {
    const char* Name;
    Layout FileOrder;
    bool Forward;
    // At most one read call per this many records (0: no bound, the records
    // lie anywhere in the file).
    int RecordsPerRead;
};

class SequentialReadsTest : public kxtest::CursorFixture, public ::testing::WithParamInterface<WalkCase> {
protected:
    // Nr 1..kSeqRows, appended in the given order; the primary index is Nr.
    void MakeTable(Layout layout) {
        CreateTable("Schueler",
                    kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 80}}, {}, {"", {kSeqNr}}));
        std::vector<std::int32_t> order(kSeqRows);
        std::iota(order.begin(), order.end(), 1);
        if (layout == Layout::Reversed) std::reverse(order.begin(), order.end());
        if (layout == Layout::Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(11));
        TKXDBCursor& c = *OpenTableCursor("Schueler");
        Buffer r(c.RecordSize());
        for (std::int32_t nr : order) {
            c.InitRecord(r.data());
            const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kSeqNr);
            r[d->Offset] = 1;
            PutLEInt32(r.data() + d->Offset + 1, nr);
            SetStr(c, r.data(), kSeqName, SequentialName(nr));
            c.AppendRecord(r.data(), false, true);
        }
        // Closed again: the walk starts with nothing of the table cached.
        CloseTableCursor(&c);
    }

    static std::int32_t Nr(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(kSeqNr)->Offset + 1);
    }
};

TEST_P(SequentialReadsTest, AWalkGivesTheIndexOrderAndEveryValueReadingNeighboursTogether) {
    const WalkCase& w = GetParam();
    MakeTable(w.FileOrder);
    TKXDBCursor& c = *OpenTableCursor("Schueler");
    Buffer r(c.RecordSize());
    std::vector<std::int32_t> seen;
    const long long before = ReadCalls();
    if (w.Forward) {
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            seen.push_back(Nr(c, r.data()));
            EXPECT_EQ(Str(c, r.data(), kSeqName), SequentialName(seen.back()));
        }
    } else {
        c.SetToEnd();
        while (c.GetPriorRecord(r.data()) == KXDB_READ_OK) {
            seen.push_back(Nr(c, r.data()));
            EXPECT_EQ(Str(c, r.data(), kSeqName), SequentialName(seen.back()));
        }
    }
    const long long reads = ReadCalls() - before;
    std::vector<std::int32_t> expected(kSeqRows);
    std::iota(expected.begin(), expected.end(), 1);
    if (!w.Forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    if (w.RecordsPerRead > 0 && before >= 0) {
        EXPECT_LE(reads, kSeqRows / w.RecordsPerRead) << reads << " read calls for " << kSeqRows << " records";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, SequentialReadsTest,
    ::testing::Values(WalkCase{"KeyOrderForward", Layout::KeyOrder, true, 8},
                      WalkCase{"KeyOrderBackward", Layout::KeyOrder, false, 8},
                      WalkCase{"ReversedForward", Layout::Reversed, true, 8},
                      WalkCase{"ReversedBackward", Layout::Reversed, false, 8},
                      WalkCase{"ShuffledForward", Layout::Shuffled, true, 0},
                      WalkCase{"ShuffledBackward", Layout::Shuffled, false, 0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.Name); });

TEST_F(SequentialReadsTest, AnotherSessionsChangeAheadOfTheWalkIsSeenWhenTheWalkGetsThere) {
    MakeTable(Layout::KeyOrder);
    TKXDBCursor& c = *OpenTableCursor("Schueler");
    Buffer r(c.RecordSize());
    c.SetToBegin();
    // The first step reads the records of the keys ahead.
    ASSERT_EQ(c.GetNextRecord(r.data()), KXDB_READ_OK);
    ASSERT_EQ(Nr(c, r.data()), 1);

    // Another session changes a record far ahead (beyond the records the
    // walk has read).
    constexpr std::int32_t kTarget = 1000;
    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBCursor& o = *OpenTableCursor("Schueler", other);
    Buffer e(o.RecordSize(), 0);
    const TKXDBFieldDescriptor* d = o.CursorFieldDesc(kSeqNr);
    e[d->Offset] = 1;
    PutLEInt32(e.data() + d->Offset + 1, kTarget);
    ASSERT_TRUE(o.Find(false, e.data(), 1, false, 0, nullptr));
    ASSERT_EQ(o.GetCurRecord(e.data(), false), KXDB_READ_OK);
    ASSERT_EQ(o.GetCurRecord(e.data(), true), KXDB_READ_OK);
    SetStr(o, e.data(), kSeqName, "geaendert");
    o.ModifyRecord(e.data(), true, false);

    std::vector<std::int32_t> seen{1};
    std::string name;
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
        seen.push_back(Nr(c, r.data()));
        if (seen.back() == kTarget) name = Str(c, r.data(), kSeqName);
    }
    EXPECT_EQ(name, "geaendert");
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSeqRows));
}

}  // namespace cursor_sequential_reads_test
}  // namespace
