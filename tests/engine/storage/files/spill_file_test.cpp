// Disk files that stay in memory while small: the registry's view of them
// (existence, listing, reopen, delete), the move to the disk past the
// process's limit, a name the disk already has, and the same bytes as a
// memory file through a run of writes, cuts and reads on either side of
// the move.
#include "engine/storage/files/spill_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/batch_reads.h"
#include "engine/base/errors.h"
#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "support/temp_dir.h"

using namespace kxdb;
namespace fs = std::filesystem;

namespace {
namespace spill_file_test {

// Sets the process's limit for the test's lifetime.
class LimitScope {
public:
    explicit LimitScope(std::int64_t bytes) : before_(SetSpillFileMemoryLimit(bytes)) {}
    ~LimitScope() { SetSpillFileMemoryLimit(before_); }

private:
    std::int64_t before_;
};

std::string Pattern(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 13 + i / 509) & 0xFF);
    return s;
}

std::int32_t Write(TKXDBFile* f, std::int32_t h, std::int64_t at, const std::string& s) {
    f->Lock();
    f->SeekFile(h, 0, at);
    const std::int32_t n = f->WriteFile(h, s.data(), static_cast<std::int32_t>(s.size()));
    f->Unlock();
    return n;
}

std::string ReadAll(TKXDBFile* f, std::int32_t h) {
    f->Lock();
    const std::int64_t size = f->GetFileSize();
    f->SeekFile(h, 0, 0);
    std::string out(static_cast<std::size_t>(size), '\0');
    const std::int32_t got = size > 0 ? f->ReadFile(h, out.data(), static_cast<std::int32_t>(size)) : 0;
    f->Unlock();
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
}

// Reads of many places at once give each what a seek and a read give, and
// leave the handle where it stood; a request at a negative place fails
// alone.
void ExpectBatchReads(TKXDBFile* f, std::int32_t h, const std::string& expected) {
    const auto size = static_cast<std::int64_t>(expected.size());
    struct Want {
        std::int64_t at;
        std::int64_t count;
    };
    const Want wants[] = {{0, std::min<std::int64_t>(size, 700)}, {size / 3, size / 2}, {std::max<std::int64_t>(size - 5, 0), 20},
                          {size, 10}, {size + 100, 10}, {size / 2, 0}, {-1, 4}};
    std::vector<std::string> buffers;
    for (const Want& w : wants) buffers.emplace_back(static_cast<std::size_t>(w.count), '\x55');
    std::vector<TOSReadRequest> requests(std::size(wants));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].Offset = wants[i].at;
        requests[i].Buffer = buffers[i].data();
        requests[i].Count = wants[i].count;
    }
    f->Lock();
    f->SeekFile(h, kOSSeekStart, 17);
    const bool ok = f->ReadFileAtMany(h, requests.data(), requests.size());
    const std::int64_t position = f->SeekFile(h, kOSSeekCurrent, 0);
    f->Unlock();
    EXPECT_FALSE(ok) << "the request at -1 failed";
    EXPECT_EQ(position, 17);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        if (wants[i].at < 0) {
            EXPECT_EQ(requests[i].Result, -1);
            continue;
        }
        const std::int64_t n = std::max<std::int64_t>(0, std::min(wants[i].count, size - wants[i].at));
        EXPECT_EQ(requests[i].Result, n);
        EXPECT_EQ(buffers[i].substr(0, static_cast<std::size_t>(n)),
                  expected.substr(static_cast<std::size_t>(std::min(wants[i].at, size)), static_cast<std::size_t>(n)));
    }
}

class SpillFileTest : public ::testing::Test {
protected:
    std::int32_t Create(const std::string& name, TKXDBFile*& f) { return manager.CreateFile(name, false, false, false, f, true); }

    kxtest::TempDir dir;
    TKXDBEngineManager manager;
};

TEST_F(SpillFileTest, SmallFileLivesInTheRegistryAloneUntilDeleted) {
    LimitScope limit(1 << 20);
    const std::int64_t before = SpillFileMemoryInUse();
    const std::string name = dir.file("q1.dat");
    TKXDBFile* f = nullptr;
    const std::int32_t h = Create(name, f);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(f, h, 0, "Klasse 5a"), 9);
    EXPECT_GT(SpillFileMemoryInUse(), before);
    ASSERT_EQ(manager.CloseFile(f, false, h), 0);

    // Closed, it is still there, though the disk never saw it.
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(manager.FileExists(name, false));
    EXPECT_TRUE(manager.FileRegistered(name, false));
    std::vector<std::string> listed;
    manager.ListFiles(false, dir.path() + "/*.dat", listed, false, false);
    EXPECT_EQ(listed, std::vector<std::string>{"q1"});

    TKXDBFile* g = nullptr;
    bool readOnly = false;
    bool attribute = false;
    const std::int32_t h2 = manager.OpenFile(name, false, true, false, false, readOnly, attribute, g);
    ASSERT_GT(h2, 0);
    EXPECT_EQ(g, f);
    EXPECT_EQ(ReadAll(g, h2), "Klasse 5a");
    // Open, it cannot be deleted; closed, it can.
    EXPECT_EQ(manager.DeleteFile(name, false), -KXDB_OSEACCES);
    ASSERT_EQ(manager.CloseFile(g, false, h2), 0);
    EXPECT_EQ(manager.DeleteFile(name, false), 0);
    EXPECT_FALSE(manager.FileExists(name, false));
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(SpillFileMemoryInUse(), before);
}

TEST_F(SpillFileTest, GrowthPastTheLimitMovesTheDataToTheDiskUnderTheSameName) {
    LimitScope limit(SpillFileMemoryInUse() + 3 * TKXDBMemoryFile::PageSize);
    const std::int64_t before = SpillFileMemoryInUse();
    const std::string name = dir.file("q2.idx");
    TKXDBFile* f = nullptr;
    const std::int32_t h = Create(name, f);
    ASSERT_GT(h, 0);
    auto* spill = dynamic_cast<TKXDBSpillFile*>(f);
    ASSERT_NE(spill, nullptr);
    std::string expected;
    for (int chunk = 0; chunk < 10; ++chunk) {
        const std::string part = Pattern(40000, chunk);
        ASSERT_EQ(Write(f, h, static_cast<std::int64_t>(expected.size()), part), 40000) << chunk;
        expected += part;
    }
    EXPECT_TRUE(spill->OnDisk());
    EXPECT_EQ(SpillFileMemoryInUse(), before);
    EXPECT_EQ(ReadAll(f, h), expected);
    EXPECT_EQ(kxtest::ReadFileBytes(name), expected);

    // Rewritten in the middle and cut, on the disk.
    ASSERT_EQ(Write(f, h, 100, "Nachname"), 8);
    expected.replace(100, 8, "Nachname");
    f->Lock();
    f->SeekFile(h, 0, 250000);
    EXPECT_EQ(f->WriteFile(h, nullptr, 0), 0);
    f->Unlock();
    expected.resize(250000);
    ASSERT_EQ(manager.CloseFile(f, false, h), 0);
    EXPECT_EQ(kxtest::ReadFileBytes(name), expected);
    EXPECT_TRUE(manager.FileRegistered(name, false));
    EXPECT_EQ(manager.DeleteFile(name, false), 0);
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(SpillFileTest, NameTakenOnTheDiskKeepsTheDataInMemoryAndTheOtherFileUntouched) {
    LimitScope limit(SpillFileMemoryInUse() + TKXDBMemoryFile::PageSize);
    const std::string name = dir.file("q3.dat");
    kxtest::WriteFileBytes(name, "fremde Datei");
    TKXDBFile* f = nullptr;
    const std::int32_t h = Create(name, f);
    ASSERT_GT(h, 0);
    const std::string big = Pattern(200000, 3);
    EXPECT_EQ(Write(f, h, 0, big), 200000);
    EXPECT_FALSE(dynamic_cast<TKXDBSpillFile*>(f)->OnDisk());
    EXPECT_EQ(ReadAll(f, h), big);
    EXPECT_EQ(kxtest::ReadFileBytes(name), "fremde Datei");
    ASSERT_EQ(manager.CloseFile(f, false, h), 0);
    EXPECT_EQ(manager.DeleteFile(name, false), 0);
    // Only the registry's object went; the disk file is somebody else's.
    EXPECT_EQ(kxtest::ReadFileBytes(name), "fremde Datei");
}

// A run of positioned writes, cuts and reads through two handles, on a
// spill file and on a memory file side by side: the same bytes after each
// step, whether the move to the disk happens before, during or never.
TEST_F(SpillFileTest, SameBytesAsAMemoryFileOnEitherSideOfTheMove) {
    struct Case {
        const char* name;
        std::int64_t limitPages;  // over what the process holds already; -1: no move
    } cases[] = {{"moves at the first write", 0}, {"moves midway", 4}, {"stays in memory", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LimitScope limit(c.limitPages < 0 ? (std::int64_t{1} << 40)
                                          : SpillFileMemoryInUse() + c.limitPages * TKXDBMemoryFile::PageSize);
        const std::string name = dir.file(std::string("run") + std::to_string(c.limitPages) + ".dat");
        TKXDBFile* f = nullptr;
        const std::int32_t h = Create(name, f);
        ASSERT_GT(h, 0);
        bool readOnly = false;
        bool attribute = false;
        TKXDBFile* same = nullptr;
        const std::int32_t second = manager.OpenFile(name, false, false, false, false, readOnly, attribute, same);
        EXPECT_EQ(second, -KXDB_OSEACCES);  // made exclusive
        TKXDBMemoryFile reference(manager, "reference");
        const std::int32_t r = reference.CreateFile();
        std::mt19937 random(42);
        for (int step = 0; step < 60; ++step) {
            const std::int64_t at = static_cast<std::int64_t>(random() % 600000);
            if (step % 9 == 8) {
                f->SeekFile(h, 0, at);
                reference.SeekFile(r, 0, at);
                ASSERT_EQ(f->WriteFile(h, nullptr, 0), reference.WriteFile(r, nullptr, 0));
            } else {
                const std::string part = Pattern(1 + random() % 70000, step);
                f->SeekFile(h, 0, at);
                reference.SeekFile(r, 0, at);
                const auto n = static_cast<std::int32_t>(part.size());
                ASSERT_EQ(f->WriteFile(h, part.data(), n), reference.WriteFile(r, part.data(), n));
                EXPECT_EQ(f->SeekFile(h, 1, 0), reference.SeekFile(r, 1, 0));
            }
            ASSERT_EQ(f->GetFileSize(), reference.GetFileSize()) << step;
            ASSERT_EQ(ReadAll(f, h), ReadAll(&reference, r)) << step;
        }
        EXPECT_EQ(dynamic_cast<TKXDBSpillFile*>(f)->OnDisk(), c.limitPages >= 0);
        ASSERT_EQ(manager.CloseFile(f, false, h), 0);
        EXPECT_EQ(manager.DeleteFile(name, false), 0);
        EXPECT_FALSE(fs::exists(name));
    }
}

// Writes past the end with a gap before them (a descriptor slot far into a
// new index file, a page after a short header): the gap reads as zeros,
// the bytes as written, the size ends at the last byte, whatever the file
// held before and however far it grows at once. The gap is not zeroed in
// memory: it reads as zeros also where the memory held older bytes (after
// a cut), in part, when written into in the middle, and moved to the disk.
// A plain byte vector is the reference.
TEST_F(SpillFileTest, WritesPastTheEndLeaveZerosInTheGap) {
    struct Step {
        std::int64_t at;
        std::size_t size;  // 0: the file is cut (or grown) to end at at
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"header then a far slot", {{0, 512}, {512, 768}, {512 + 31 * 768, 768}}},
        {"far write into an empty file", {{24320, 768}}},
        {"gap after a write that filled the capacity", {{0, 4096}, {8192, 4096}, {4000, 200}}},
        {"growing past many pages at once", {{0, 100}, {300000, 5000}, {299990, 20}}},
        {"inside, then just past the end", {{0, 2048}, {1024, 2048}, {3072, 1}}},
        {"cut, then a write past older bytes", {{0, 8192}, {100, 0}, {6000, 10}}},
        {"written into a gap's middle and edges", {{0, 16}, {40000, 16}, {20000, 100}, {16, 4}, {39990, 10}}},
        {"cut inside a gap, grown by a cut, written", {{0, 4096}, {10, 0}, {0, 10}, {5000, 10}, {2000, 0}, {9000, 0},
                                                       {1000, 5}, {8990, 20}}},
        {"gap across a write that spans it", {{0, 8}, {30000, 8}, {4, 30010}}},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.path() + "/gap" + std::to_string(seed) + ".dat";
        TKXDBFile* f = nullptr;
        const std::int32_t h = Create(name, f);
        ASSERT_GT(h, 0);
        std::string expected;
        for (const Step& step : c.steps) {
            const std::string bytes = Pattern(step.size, ++seed);
            ASSERT_EQ(Write(f, h, step.at, bytes), static_cast<std::int32_t>(bytes.size()));
            const std::size_t end = static_cast<std::size_t>(step.at) + bytes.size();
            if (bytes.empty()) expected.resize(end, '\0');
            if (expected.size() < end) expected.resize(end, '\0');
            expected.replace(static_cast<std::size_t>(step.at), bytes.size(), bytes);
            EXPECT_EQ(ReadAll(f, h), expected);
            // A window from inside the file: a hole read in part.
            const std::size_t from = expected.size() / 3;
            std::string window(expected.size() / 2, '\x55');
            f->Lock();
            f->SeekFile(h, 0, static_cast<std::int64_t>(from));
            const std::int32_t got = f->ReadFile(h, window.data(), static_cast<std::int32_t>(window.size()));
            f->Unlock();
            ASSERT_EQ(got, static_cast<std::int32_t>(window.size()));
            EXPECT_EQ(window, expected.substr(from, window.size()));
            ExpectBatchReads(f, h, expected);
        }
        EXPECT_FALSE(fs::exists(name));
        {
            // Moved to the disk, the gaps are zeros there.
            LimitScope limit(0);
            // Past any capacity the memory holds: the write moves the file.
            const std::size_t at = 4 * expected.size() + 100000;
            const std::string more = Pattern(300, ++seed);
            ASSERT_EQ(Write(f, h, static_cast<std::int64_t>(at), more), 300);
            expected.resize(at, '\0');
            expected += more;
            EXPECT_TRUE(dynamic_cast<TKXDBSpillFile*>(f)->OnDisk());
            EXPECT_EQ(ReadAll(f, h), expected);
            ExpectBatchReads(f, h, expected);
        }
        ASSERT_EQ(manager.CloseFile(f, false, h), 0);
        EXPECT_EQ(manager.DeleteFile(name, false), 0);
        EXPECT_FALSE(fs::exists(name));
    }
}

// A large file's memory, given back when the file goes or grows, serves
// the next files that grow: each reads its own bytes only (zeros in its
// gaps, nothing of the earlier file), and the memory kept between files
// counts for no file.
TEST_F(SpillFileTest, MemoryOfAGoneFileServesTheNextWithItsOwnBytesOnly) {
    LimitScope limit(std::int64_t{1} << 40);
    const std::int64_t before = SpillFileMemoryInUse();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string name = dir.file("area" + std::to_string(round) + ".dat");
        TKXDBFile* f = nullptr;
        const std::int32_t h = Create(name, f);
        ASSERT_GT(h, 0);
        // Grown step by step (each growth moves to a larger area), then a
        // gap far past the end.
        std::string expected;
        for (int chunk = 0; chunk < 12; ++chunk) {
            const std::string part = Pattern(50000, round * 100 + chunk);
            ASSERT_EQ(Write(f, h, static_cast<std::int64_t>(expected.size()), part), 50000);
            expected += part;
        }
        const std::string tail = Pattern(3000, round);
        const std::int64_t far = 900000 + round * 1000;
        ASSERT_EQ(Write(f, h, far, tail), 3000);
        expected.resize(static_cast<std::size_t>(far), '\0');
        expected += tail;
        EXPECT_EQ(ReadAll(f, h), expected);
        EXPECT_GT(SpillFileMemoryInUse(), before);
        // Cut and grown again by a cut: the bytes behind the cut read as
        // zeros, not as what the area held.
        f->Lock();
        f->SeekFile(h, 0, 1000);
        EXPECT_EQ(f->WriteFile(h, nullptr, 0), 0);
        f->SeekFile(h, 0, 400000);
        EXPECT_EQ(f->WriteFile(h, nullptr, 0), 0);
        f->Unlock();
        expected.resize(1000);
        expected.resize(400000, '\0');
        EXPECT_EQ(ReadAll(f, h), expected);
        ASSERT_EQ(manager.CloseFile(f, false, h), 0);
        EXPECT_EQ(manager.DeleteFile(name, false), 0);
        EXPECT_EQ(SpillFileMemoryInUse(), before);
    }
}

}  // namespace spill_file_test
}  // namespace
