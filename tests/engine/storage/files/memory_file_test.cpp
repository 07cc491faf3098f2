// Files kept in memory: paged storage, per-handle positions, ending the file,
// and the in-process region locks.
#include "engine/storage/files/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"

using namespace kxdb;

namespace {
namespace memory_file_test {

// Repeatable bytes from a linear congruential generator whose unsigned arithmetic wraps by design.
// Bits 16 to 23 are used because the low bits of such a generator repeat quickly. With seed 1 the
// first x is 1103527590, which shifted right by 16 is 16838, and its low byte is 198. For one
// seed, a shorter pattern is the beginning of a longer one.
std::string MemoryPattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

class MemoryFileTest : public ::testing::Test {
protected:
    // Seeks from the start of the file, then writes, so the handle's position moves along with it.
    // Returns the count that WriteFile reports.
    std::int32_t WriteAt(std::int32_t h, std::int64_t pos, const std::string& bytes) {
        file.SeekFile(h, 0, pos);
        return file.WriteFile(h, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    std::string ReadAt(std::int32_t h, std::int64_t pos, std::int32_t n) {
        file.SeekFile(h, 0, pos);
        // The filler is not zero, so a read that reports bytes without storing them can't pass for
        // zeroed file content.
        std::string out(static_cast<std::size_t>(n), '\x55');
        const std::int32_t got = file.ReadFile(h, out.data(), n);
        // Trimmed to the count actually read, which lets callers check content and length in one
        // comparison. A negative result becomes an empty string.
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return out;
    }

    // Declared before the file, which is constructed with it and destroyed first.
    TKXDBEngineManager manager;
    TKXDBMemoryFile file{manager, "pupils.dat"};
};

TEST_F(MemoryFileTest, WriteBeyondFirstPageGrowsCapacityInWholePages) {
    const std::int32_t h = file.CreateFile();
    ASSERT_GT(h, 0);
    const std::string data = MemoryPattern(100);
    EXPECT_EQ(WriteAt(h, 70000, data), 100);
    // The data ends at 70100, past one page of 65536 bytes, so two pages are held: 131072.
    EXPECT_EQ(file.Capacity(), 131072);
    EXPECT_EQ(file.GetFileSize(), 70100);
    // Only what lies before the end comes back; the unwritten start reads as zeros.
    EXPECT_EQ(ReadAt(h, 70000, 200), data);
    EXPECT_EQ(ReadAt(h, 0, 16), std::string(16, '\0'));
    EXPECT_EQ(ReadAt(h, 70100, 10), "");
    // Position 90000 lies inside the second page but past the size of 70100, so reads must stop at
    // the size and not at the capacity.
    EXPECT_EQ(ReadAt(h, 90000, 10), "");
}

TEST_F(MemoryFileTest, DataSpanningPagesRoundTrips) {
    const std::int32_t h = file.CreateFile();
    // These 196685 bytes start 6 bytes before the end of the first page, fill the next three and
    // leave 71 bytes in a fifth.
    const std::string data = MemoryPattern(3 * 65536 + 77, 7);
    EXPECT_EQ(WriteAt(h, 65530, data), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(ReadAt(h, 65530, static_cast<std::int32_t>(data.size())), data);
    // A partial rewrite across a page boundary changes only those bytes.
    std::string expected = data;
    const std::string patch = MemoryPattern(40, 9);
    // Covers 131052 to 131091, which puts 20 bytes on each side of the page boundary at 131072.
    EXPECT_EQ(WriteAt(h, 131072 - 20, patch), 40);
    // File position 131052 is index 65522 in the string, because the data starts at 65530.
    expected.replace(static_cast<std::size_t>(131072 - 20 - 65530), 40, patch);
    EXPECT_EQ(ReadAt(h, 65530, static_cast<std::int32_t>(data.size())), expected);
}

TEST_F(MemoryFileTest, EndingTheFileClearsWhatFollowsAndKeepsPages) {
    const std::int32_t h = file.CreateFile();
    WriteAt(h, 0, MemoryPattern(200));
    file.SeekFile(h, 0, 50);
    // A write of no bytes sets the file size to the handle's position, so the seek before it
    // chooses the new end.
    EXPECT_EQ(file.WriteFile(h, nullptr, 0), 0);
    EXPECT_EQ(file.GetFileSize(), 50);
    EXPECT_EQ(file.Capacity(), 65536);
    // Growing the file again shows zeros where the old bytes were, as on disk.
    EXPECT_EQ(WriteAt(h, 150, "x"), 1);
    // Bytes 50 to 149 once held the pattern in a page that was kept. They read as zeros only if
    // ending or growing the file clears them.
    EXPECT_EQ(ReadAt(h, 0, 151), MemoryPattern(200).substr(0, 50) + std::string(100, '\0') + "x");
    // Ending it at 0 frees every page.
    file.SeekFile(h, 0, 0);
    EXPECT_EQ(file.WriteFile(h, nullptr, 0), 0);
    EXPECT_EQ(file.GetFileSize(), 0);
    EXPECT_EQ(file.Capacity(), 0);
}

TEST_F(MemoryFileTest, EndingTheFileBeyondItsSizeReadsZeros) {
    const std::int32_t h = file.CreateFile();
    WriteAt(h, 0, "abc");
    file.SeekFile(h, 0, 200000);
    // The same empty write also extends the file when the position lies past its end.
    EXPECT_EQ(file.WriteFile(h, nullptr, 0), 0);
    EXPECT_EQ(file.GetFileSize(), 200000);
    EXPECT_GE(file.Capacity(), 200000);
    EXPECT_EQ(ReadAt(h, 150000, 8), std::string(8, '\0'));
    EXPECT_EQ(ReadAt(h, 0, 3), "abc");
}

TEST_F(MemoryFileTest, HandlesHaveTheirOwnPositionsAndNumbersAreNeverReused) {
    const std::int32_t h1 = file.CreateFile();
    // Opens the same bytes under a second handle, which starts at position 0.
    const std::int32_t h2 = file.OpenFile();
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    WriteAt(h1, 0, "0123456789");
    EXPECT_EQ(file.SeekFile(h1, 0, 8), 8);
    char c = 0;
    EXPECT_EQ(file.ReadFile(h2, &c, 1), 1);  // h2 still at 0
    EXPECT_EQ(c, '0');
    EXPECT_EQ(file.ReadFile(h1, &c, 1), 1);
    EXPECT_EQ(c, '8');
    EXPECT_TRUE(file.CloseFile(h1));
    EXPECT_FALSE(file.CloseFile(h1));
    // The closed number 1 is not handed out again, so an old handle can't end up reaching a newer
    // one's position.
    EXPECT_EQ(file.OpenFile(), 3);
    EXPECT_EQ(file.OpenCount(), 2);
}

TEST_F(MemoryFileTest, UnknownHandleReadsWritesAndSeeksNothing) {
    const std::int32_t h = file.CreateFile();
    WriteAt(h, 0, "data");
    char buf[4] = {};
    EXPECT_EQ(file.ReadFile(99, buf, 4), 0);
    EXPECT_EQ(file.WriteFile(99, "zz", 2), 0);
    // An unknown handle gives 0, unlike a refused seek on an open handle, which gives -1.
    EXPECT_EQ(file.SeekFile(99, 0, 2), 0);
    EXPECT_EQ(ReadAt(h, 0, 4), "data");
}

TEST_F(MemoryFileTest, SeekOrigins) {
    const std::int32_t h = file.CreateFile();
    WriteAt(h, 0, MemoryPattern(1000));
    struct Case {
        // 0 counts from the start, 1 from the current position and 2 from the end; 7 stands for an
        // origin that is refused.
        int origin;
        std::int64_t offset;
        std::int64_t expected;
    };
    // Each case starts from position 100.
    const Case cases[] = {
        {0, 10, 10}, {1, 10, 110}, {1, -100, 0}, {2, 0, 1000}, {2, -1, 999},
        {0, 5000, 5000},  // beyond the end is allowed; reads then give nothing
        {1, -101, -1},    // before the start is refused and the position kept
        {0, -1, -1},      {7, 0, -1},
    };
    for (const auto& c : cases) {
        file.SeekFile(h, 0, 100);
        EXPECT_EQ(file.SeekFile(h, c.origin, c.offset), c.expected) << c.origin << "/" << c.offset;
        if (c.expected < 0) {
            // Seeking by 0 from the current position reports it without moving, which shows that
            // the refused seek left it at 100.
            EXPECT_EQ(file.SeekFile(h, 1, 0), 100);
        }
    }
}

TEST_F(MemoryFileTest, CreateEmptiesTheFile) {
    const std::int32_t h = file.CreateFile();
    WriteAt(h, 0, MemoryPattern(70000));
    file.CloseFile(h);
    const std::int32_t h2 = file.CreateFile();
    EXPECT_EQ(file.GetFileSize(), 0);
    // The earlier 70000 bytes needed two pages; creating the file again releases them as well as
    // resetting the size.
    EXPECT_EQ(file.Capacity(), 0);
    EXPECT_EQ(ReadAt(h2, 0, 10), "");
}

// Region locks: [offset, offset + length - 1], refused on any overlap, for
// every caller of the process; unlocked by start offset.
TEST(MemoryFileRegionLocks, OverlapsAreRefusedAndUnlockGoesByStart) {
    TKXDBEngineManager manager;
    TKXDBMemoryFile file(manager, "t.dat");
    // The length is the first argument and the offset the second.
    EXPECT_TRUE(file.LockRegion(10, 0));    // [0, 9]
    EXPECT_TRUE(file.LockRegion(10, 10));   // [10, 19]
    EXPECT_FALSE(file.LockRegion(10, 5));   // [5, 14]
    EXPECT_TRUE(file.UnlockRegion(10, 0));
    // The lock at 5 was refused, so no region starts there to be released.
    EXPECT_FALSE(file.UnlockRegion(10, 5));
    EXPECT_TRUE(file.LockRegion(5, 5));     // [5, 9] is free now
    EXPECT_EQ(file.LockRegionCount(), 2u);
}

// Both ends of a region are inclusive: a length of 2 at 99 covers [99, 100] and collides with the
// held 100, while 100 at 0 ends at 99 and fits. Empty and negative ranges are refused, as is one
// whose end can't be held in 64 bits: INT64_MAX - 3 plus 9 is 6 too far.
TEST(MemoryFileRegionLocks, CasesAgainstHeldRegions) {
    struct Case {
        const char* what;
        std::int64_t length;
        std::int64_t offset;
        bool locked;
    };
    // Held: [100, 199] and [300, 309].
    const Case cases[] = {
        {"same start", 1, 100, false},
        {"inside", 10, 150, false},
        {"ends on held start", 2, 99, false},
        {"starts on held end", 5, 199, false},
        {"covers a held region", 1000, 50, false},
        {"touches before", 100, 0, true},
        {"touches after", 100, 200, true},
        {"between", 90, 210, true},
        {"beyond the file, far out", 1, 9000000000000000000LL, true},
        {"empty", 0, 500, false},
        {"negative length", -5, 500, false},
        {"negative offset", 10, -20, false},
        {"end beyond 64 bits", 10, INT64_MAX - 3, false},
    };
    for (const auto& c : cases) {
        // A fresh file for each case keeps granted locks from affecting later ones. Otherwise
        // [200, 299] from "touches after" would block [210, 299] from "between".
        TKXDBEngineManager manager;
        TKXDBMemoryFile file(manager, "t.dat");
        ASSERT_TRUE(file.LockRegion(100, 100));
        ASSERT_TRUE(file.LockRegion(10, 300));
        EXPECT_EQ(file.LockRegion(c.length, c.offset), c.locked) << c.what;
    }
}

TEST(MemoryFileRegionLocks, UnlockIgnoresTheLength) {
    TKXDBEngineManager manager;
    TKXDBMemoryFile file(manager, "t.dat");
    ASSERT_TRUE(file.LockRegion(50, 1000));
    // A length of 1 still releases the whole region of 50 bytes, since only the start offset is
    // matched.
    EXPECT_TRUE(file.UnlockRegion(1, 1000));
    EXPECT_EQ(file.LockRegionCount(), 0u);
    EXPECT_FALSE(file.UnlockRegion(50, 1000));
}

}  // namespace memory_file_test
}  // namespace
