// Which unit the buffer cache gives up when it needs room, over long mixed
// runs of fetches, changes, pins, write-behind, trimming and clearing: it is
// always the least recently used unit that is neither modified, queued nor
// pinned (read off the recency list), in a shared file, an exclusive one and
// an exclusive one inside a transaction; and no change is ever lost on the
// way. Also: a data area that grows in small steps keeps its bytes.
//
// The fixture is a buffered file in memory with units of 8 bytes from offset
// 16 and a header kept in the object only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/buffer_cache.h"

using namespace kxdb;

namespace {
namespace buffer_cache_reuse_test {

constexpr std::uint32_t kUnit = 8;
constexpr std::int64_t kFirst = 16;
constexpr std::uint32_t kUnits = 40;

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::uint32_t n, int v) {
    Bytes b(kUnit);
    for (std::uint32_t i = 0; i < kUnit; ++i) b[i] = static_cast<std::uint8_t>(n * 5 + v * 31 + i);
    return b;
}

class TableSide : public TKXDBBufferedFileOwner {
public:
    std::string GetTableName() override { return "Schueler"; }
    std::string GetDatabaseName() override { return "Schule"; }
    bool IsRemote() override { return false; }
    bool IsEncrypted() override { return false; }
    void EncryptBuffer(void*, std::size_t) override {}
    void DecryptBuffer(void*, std::size_t) override {}
    bool IsExclusive() override { return exclusive; }
    bool IsReadOnly() override { return false; }
    bool InTransaction() override { return inTransaction; }
    bool Written() override { return written; }
    void SetWritten() override { written = true; }
    bool StrictChangeDetection() override { return false; }
    bool ForceBufferFlush() override { return false; }
    bool ReadLock(TKXDBFileReader*) override { return false; }

    bool exclusive = false;
    bool inTransaction = false;
    bool written = false;
};

class UnitFile : public TKXDBBufferedFile {
public:
    UnitFile(TableSide& owner, TKXDBEngineManager& manager) : TKXDBBufferedFile(&owner, manager) {}
    ~UnitFile() override { Close(); }

    void CheckCanGrow() override {}
    void IncBufferCount() override { ++unitCount; }
    std::int32_t GetMaxBufferCount() override { return 6; }
    std::int32_t GetReserveCount() override { return 1; }
    std::uint32_t GetBufferSize() override { return kUnit; }
    std::uint32_t GetBufferDataSize() override { return kUnit; }
    std::int64_t GetFirstBufferOffset() override { return kFirst; }
    std::uint32_t GetBufferCount() override { return unitCount; }
    std::uint32_t GetChangeCount() override { return 0; }
    std::int32_t GetRecentCheckCount() override { return 2; }
    std::int32_t GetGrowCount() override { return 3; }
    void ReadHeader() override {}
    bool WriteHeader(bool) override { return true; }
    void FlagHeaderChanged() override {}
    void VerifyHeader() override {}
    bool RepairHeader(TKXDBFileReader*, bool) override { return true; }
    bool HeaderChanged() override { return false; }

    std::uint32_t unitCount = kUnits;
};

// The unit the cache should give up now: from the least recently used end,
// the first one that is neither modified, queued nor pinned; 0 when none.
// With afterWrite, queued units that are not pinned count as clean (an
// exclusive file writes them to make room).
std::uint32_t ExpectedVictim(const UnitFile& file, bool afterWrite) {
    const std::vector<std::uint32_t> order = file.RecencyOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const TKXDBBuffer* b = file.FindCachedBuffer(*it);
        if (b->Pinned()) continue;
        const bool clean = !b->Modified() && !b->Queued();
        if (clean || (afterWrite && b->Queued())) return *it;
    }
    return 0;
}

std::set<std::uint32_t> CachedUnits(const UnitFile& file) {
    const std::vector<std::uint32_t> order = file.RecencyOrder();
    return {order.begin(), order.end()};
}

struct Mode {
    const char* name;
    bool exclusive;
    bool inTransaction;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class CacheReuseTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        owner.exclusive = GetParam().exclusive;
        owner.inTransaction = GetParam().inTransaction;
        {
            TKXDBEngineFile raw(manager);
            raw.SetFileName(kName);
            raw.SetInMemory(true);
            raw.CreateNew();
            for (std::uint32_t n = 1; n <= kUnits; ++n) {
                Bytes image = Pattern(n, 0);
                raw.WriteAt(kFirst + static_cast<std::int64_t>(n - 1) * kUnit, image.data(), kUnit);
            }
        }
        file = std::make_unique<UnitFile>(owner, manager);
        file->SetFileName(kName);
        file->SetInMemory(true);
        file->SetExclusive(owner.exclusive);
        file->Open();
        file->ResetCache();
        version.assign(kUnits + 1, 0);
    }

    // Fetches unit n (pinned), checking which unit made room for it and that
    // it carries its latest version.
    TKXDBBuffer* Fetch(std::uint32_t n) {
        const std::set<std::uint32_t> before = CachedUnits(*file);
        const bool hit = before.count(n) > 0;
        const bool full = static_cast<int>(before.size()) >= file->CacheLimit();
        std::uint32_t victim = 0;
        if (!hit && full) {
            if (owner.exclusive) {
                victim = ExpectedVictim(*file, false);
                if (victim == 0 && !owner.inTransaction) victim = ExpectedVictim(*file, true);
            } else if (file->WriteListCount() + file->ReserveCount() < static_cast<int>(before.size())) {
                victim = ExpectedVictim(*file, false);
            }
        }
        TKXDBBuffer* b = nullptr;
        EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, false, rdNone, b));
        std::set<std::uint32_t> expected = before;
        expected.insert(n);
        if (victim) expected.erase(victim);
        EXPECT_EQ(CachedUnits(*file), expected) << "fetching " << n << ", step " << step;
        EXPECT_EQ(Bytes(b->Data(), b->Data() + kUnit), Pattern(n, version[n])) << "unit " << n << ", step " << step;
        return b;
    }

    // The units TrimBuffers may drop, in the order it drops them.
    void CheckTrim() {
        const std::vector<std::uint32_t> order = file->RecencyOrder();
        std::set<std::uint32_t> expected(order.begin(), order.end());
        std::size_t excess = order.size() > 6 ? order.size() - 6 : 0;
        for (auto it = order.rbegin(); it != order.rend() && excess > 0; ++it) {
            const TKXDBBuffer* b = file->FindCachedBuffer(*it);
            if (!b->Pinned() && !b->Modified() && !b->Queued()) {
                expected.erase(*it);
                --excess;
            }
        }
        const bool mayWrite = owner.exclusive && !owner.inTransaction;
        file->TrimBuffers();
        if (excess == 0 || !mayWrite) {
            EXPECT_EQ(CachedUnits(*file), expected) << "trim, step " << step;
        }
    }

    static constexpr const char* kName = "\\Memory\\einheiten.dat";
    TKXDBEngineManager manager;
    TableSide owner;
    std::unique_ptr<UnitFile> file;
    std::vector<int> version;
    int step = 0;
};

TEST_P(CacheReuseTest, RoomIsAlwaysMadeFromTheLeastRecentlyUsedCleanUnpinnedUnit) {
    std::mt19937 random(20261213);
    std::vector<TKXDBBuffer*> pinned;
    int nextVersion = 1;
    auto pick = [&](std::uint32_t from, std::uint32_t to) {
        return std::uniform_int_distribution<std::uint32_t>(from, to)(random);
    };
    auto releasePins = [&] {
        for (TKXDBBuffer* b : pinned) file->ReleaseBuffer(b);
        pinned.clear();
    };
    for (step = 0; step < 3000 && !HasFailure(); ++step) {
        const std::uint32_t op = pick(0, 99);
        // Units 1..12 come back often, the rest rarely: both old and fresh
        // units meet a full cache.
        const std::uint32_t n = pick(0, 2) == 0 ? pick(1, kUnits) : pick(1, 12);
        if (op < 45) {
            file->ReleaseBuffer(Fetch(n));
        } else if (op < 75) {
            TKXDBBuffer* b = Fetch(n);
            version[n] = nextVersion++;
            Bytes data = Pattern(n, version[n]);
            b->SetData(data.data());
            file->ReleaseBuffer(b);
        } else if (op < 85) {
            if (pinned.size() < 3) pinned.push_back(Fetch(n));
            else {
                file->ReleaseBuffer(pinned.front());
                pinned.erase(pinned.begin());
            }
        } else if (op < 92) {
            // A changed unit still held: modified but not yet queued.
            TKXDBBuffer* b = Fetch(n);
            version[n] = nextVersion++;
            Bytes data = Pattern(n, version[n]);
            b->SetData(data.data());
            if (pinned.size() < 3) pinned.push_back(b);
            else file->ReleaseBuffer(b);
        } else if (op < 96) {
            // A shared file's write list may name a unit pinned again since
            // its release; writing it then is refused, so the pins go first.
            releasePins();
            if (!owner.inTransaction) file->WriteDirtyBuffers();
        } else if (op < 99) {
            CheckTrim();
        } else if (!owner.inTransaction) {
            // Everything written, then the cache emptied: it starts afresh.
            releasePins();
            file->WriteDirtyBuffers();
            file->ClearBuffers();
            EXPECT_EQ(file->CachedBufferCount(), 0);
        }
    }
    releasePins();
    // Every unit reads back with its latest version.
    for (std::uint32_t n = 1; n <= kUnits; ++n) file->ReleaseBuffer(Fetch(n));
}

INSTANTIATE_TEST_SUITE_P(Modes, CacheReuseTest,
                         ::testing::Values(Mode{"shared", false, false}, Mode{"exclusive", true, false},
                                           Mode{"transaction", true, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

TEST(BufferAreaTest, GrowingInSmallStepsKeepsTheBytesAndZeroesTheRest) {
    TKXDBEngineManager manager;
    TableSide owner;
    UnitFile file(owner, manager);
    TKXDBBuffer b(file);
    Bytes expected;
    for (std::uint32_t size = 1; size <= 10 * kUnit; ++size) {
        b.SetDataSize(size);
        ASSERT_GE(b.DataCapacity(), size);
        // The newly exposed byte reads as zero, then gets a mark.
        ASSERT_EQ(b.Data()[size - 1], 0) << size;
        b.Data()[size - 1] = static_cast<std::uint8_t>(size);
        expected.push_back(static_cast<std::uint8_t>(size));
        ASSERT_EQ(Bytes(b.Data(), b.Data() + size), expected) << size;
    }
    // Shrunk and grown again within the area: the bytes beyond the smaller
    // size come back as zero.
    b.SetDataSize(3);
    b.SetDataSize(5 * kUnit);
    EXPECT_EQ(Bytes(b.Data(), b.Data() + 3), Bytes(expected.begin(), expected.begin() + 3));
    EXPECT_EQ(Bytes(b.Data() + 3, b.Data() + 5 * kUnit), Bytes(5 * kUnit - 3, 0));
    b.Initialize(0);
    EXPECT_EQ(Bytes(b.Data(), b.Data() + b.DataCapacity()), Bytes(b.DataCapacity(), 0));
}

}  // namespace buffer_cache_reuse_test
}  // namespace
