// Byte-range locks and share modes, checked against a real second process
// (oslock_helper) and between handles of this process.
#include "engine/base/os_services.h"
#include "engine/base/errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace kxdb;

namespace {
namespace os_locks_test {

constexpr std::int64_t M = INT64_MAX;

// The handle number from an "OK <handle>" answer of the helper.
std::string HandleOf(const std::string& answer) {
    EXPECT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    return answer.size() > 3 ? answer.substr(3) : "";
}

class OSLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::WriteFileBytes(tmp_.file("table.dat"), "0123456789");
        path_ = OSPathToLogical(tmp_.file("table.dat"));
    }
    void TearDown() override {
        for (TKXDBOSHandle h : open_) OSCloseFile(h);
    }
    TKXDBOSHandle Open(bool readOnly = false, bool exclusive = false) {
        TKXDBOSHandle h = OSOpenFile(path_, readOnly, exclusive, false, false);
        if (h != kOSInvalidHandle) open_.push_back(h);
        return h;
    }
    void Close(TKXDBOSHandle h) {
        std::erase(open_, h);
        EXPECT_TRUE(OSCloseFile(h));
    }
    std::string Lock(kxtest::ChildProcess& child, const std::string& h, std::int64_t offset,
                     std::int64_t length) {
        return child.Ask("lock " + h + " " + std::to_string(offset) + " " + std::to_string(length));
    }

    kxtest::TempDir tmp_;
    std::string path_;
    std::vector<TKXDBOSHandle> open_;
};

TEST_F(OSLockTest, OverlapWithAnotherProcessIsRefusedAndNeighboursAreNot) {
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("open " + path_));
    ASSERT_EQ(Lock(child, ch, 100, 10), "OK");  // bytes 100..109

    TKXDBOSHandle h = Open();
    ASSERT_NE(h, kOSInvalidHandle);
    struct Case {
        std::int64_t offset, length;
        bool ok;
    };
    const Case cases[] = {
        {105, 1, false},  // inside
        {95, 6, false},   // ends on the first held byte
        {109, 5, false},  // starts on the last held byte
        {50, 100, false}, // covers it
        {90, 10, true},   // ends just before it
        {110, 3, true},   // starts just after it
    };
    for (const Case& c : cases) {
        bool locked = OSLockFileRegion(h, c.offset, c.length);
        EXPECT_EQ(locked, c.ok) << c.offset << "+" << c.length;
        if (!locked) {
            EXPECT_EQ(OSLastError(), EAGAIN);
        }
    }
    // And the other way round: the child cannot take what we hold.
    EXPECT_NE(Lock(child, ch, 112, 1), "OK");
    EXPECT_NE(Lock(child, ch, 90, 1), "OK");
}

TEST_F(OSLockTest, EngineRegionsAtTheTopOfTheOffsetRangeConflict) {
    // A record byte and the whole-table region below the largest offset.
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("open " + path_));
    ASSERT_EQ(Lock(child, ch, M - 5, 1), "OK");

    TKXDBOSHandle h = Open();
    EXPECT_FALSE(OSLockFileRegion(h, M - 1000000000, 1000000000));
    EXPECT_TRUE(OSLockFileRegion(h, M - 4, 1));
    EXPECT_TRUE(OSLockFileRegion(h, M - 1000000000 - 7, 1));  // a semaphore byte
    EXPECT_EQ(child.Ask("unlock " + ch + " " + std::to_string(M - 5) + " 1"), "OK");
    EXPECT_TRUE(OSUnlockFileRegion(h, M - 4, 1));
    EXPECT_TRUE(OSLockFileRegion(h, M - 1000000000, 1000000000));
}

TEST_F(OSLockTest, UnlockNeedsTheExactRangeAndReleasesOnlyThatRange) {
    TKXDBOSHandle h = Open();
    ASSERT_TRUE(OSLockFileRegion(h, 0, 10));
    ASSERT_TRUE(OSLockFileRegion(h, 10, 10));  // adjacent to the first

    struct Case {
        std::int64_t offset, length;
    };
    for (Case c : {Case{0, 5}, Case{2, 8}, Case{0, 20}, Case{5, 10}, Case{0, 11}, Case{30, 1}}) {
        EXPECT_FALSE(OSUnlockFileRegion(h, c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(OSLastError(), ENOLCK);
    }
    ASSERT_TRUE(OSUnlockFileRegion(h, 0, 10));
    EXPECT_FALSE(OSUnlockFileRegion(h, 0, 10));  // not held any more

    // The other process sees the first range free and the second still held.
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("open " + path_));
    EXPECT_EQ(Lock(child, ch, 0, 10), "OK");
    EXPECT_NE(Lock(child, ch, 15, 1), "OK");
    EXPECT_TRUE(OSUnlockFileRegion(h, 10, 10));
    EXPECT_EQ(Lock(child, ch, 15, 1), "OK");
}

TEST_F(OSLockTest, ALockCanOnlyBeReleasedByItsHandle) {
    TKXDBOSHandle a = Open();
    TKXDBOSHandle b = Open();
    ASSERT_TRUE(OSLockFileRegion(a, 40, 2));
    EXPECT_FALSE(OSUnlockFileRegion(b, 40, 2));
    EXPECT_FALSE(OSLockFileRegion(b, 41, 1));
    EXPECT_TRUE(OSUnlockFileRegion(a, 40, 2));
}

TEST_F(OSLockTest, KilledHolderReleasesItsLocksAndItsExclusiveOpen) {
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("openx " + path_));
    ASSERT_EQ(Lock(child, ch, 7, 3), "OK");
    EXPECT_EQ(Open(), kOSInvalidHandle);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);

    child.Kill();
    TKXDBOSHandle h = Open();
    ASSERT_NE(h, kOSInvalidHandle);
    EXPECT_TRUE(OSLockFileRegion(h, 7, 3));
}

TEST_F(OSLockTest, TwoHandlesInOneProcessConflictLikeTwoProcesses) {
    TKXDBOSHandle a = Open();
    TKXDBOSHandle b = Open(true);
    ASSERT_NE(a, kOSInvalidHandle);
    ASSERT_NE(b, kOSInvalidHandle);
    ASSERT_TRUE(OSLockFileRegion(a, 1000, 10));
    EXPECT_FALSE(OSLockFileRegion(b, 1005, 1));
    EXPECT_FALSE(OSLockFileRegion(b, 990, 11));
    // The holder itself cannot take an overlapping range a second time.
    EXPECT_FALSE(OSLockFileRegion(a, 1009, 1));
    // Closing the holder frees the range for the other handle.
    Close(a);
    EXPECT_TRUE(OSLockFileRegion(b, 1005, 1));
}

TEST_F(OSLockTest, ClosingAnotherHandleOfTheFileKeepsTheLocks) {
    TKXDBOSHandle a = Open();
    ASSERT_TRUE(OSLockFileRegion(a, 20, 5));
    TKXDBOSHandle b = Open();
    ASSERT_NE(b, kOSInvalidHandle);
    Close(b);

    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("open " + path_));
    EXPECT_NE(Lock(child, ch, 22, 1), "OK");
}

TEST_F(OSLockTest, ReadOnlyHandleLocksConflictAcrossProcesses) {
    TKXDBOSHandle h = Open(true);
    ASSERT_NE(h, kOSInvalidHandle);
    ASSERT_TRUE(OSLockFileRegion(h, 3, 1));
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("openro " + path_));
    EXPECT_NE(Lock(child, ch, 3, 1), "OK");
    EXPECT_EQ(Lock(child, ch, 4, 1), "OK");
}

TEST_F(OSLockTest, InvalidRangesAndHandlesAreRefused) {
    TKXDBOSHandle h = Open();
    struct Case {
        std::int64_t offset, length;
    };
    for (Case c : {Case{0, 0}, Case{0, -1}, Case{-1, 2}, Case{M, 1}, Case{M - 9, 10}, Case{M - 1, 2}}) {
        EXPECT_FALSE(OSLockFileRegion(h, c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(OSLastError(), EINVAL);
    }
    EXPECT_TRUE(OSLockFileRegion(h, M - 1, 1));  // the top engine byte is usable
    EXPECT_FALSE(OSLockFileRegion(12345, 0, 1));
    EXPECT_EQ(OSLastError(), EBADF);
}

TEST_F(OSLockTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheFileOpen) {
    kxtest::ChildProcess child("oslock_helper", {});
    std::string ch = HandleOf(child.Ask("openro " + path_));
    EXPECT_EQ(Open(false, true), kOSInvalidHandle);
    EXPECT_EQ(OSLastError(), EBUSY);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);
    EXPECT_EQ(Open(true, true), kOSInvalidHandle);
    // A shared open alongside is fine.
    TKXDBOSHandle shared = Open();
    ASSERT_NE(shared, kOSInvalidHandle);
    Close(shared);

    ASSERT_EQ(child.Ask("close " + ch), "OK");
    TKXDBOSHandle x = Open(false, true);
    ASSERT_NE(x, kOSInvalidHandle);
    for (const char* cmd : {"open ", "openro ", "openx ", "openrox ", "create "})
        EXPECT_EQ(child.Ask(cmd + path_).rfind("FAIL", 0), 0u) << cmd;
    Close(x);
    EXPECT_EQ(child.Ask("open " + path_).rfind("OK ", 0), 0u);
}

TEST_F(OSLockTest, ShareModesBetweenHandlesOfThisProcess) {
    struct Case {
        bool firstExclusive, secondExclusive, secondOpens;
    };
    for (Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false},
                   Case{true, true, false}}) {
        TKXDBOSHandle first = Open(false, c.firstExclusive);
        ASSERT_NE(first, kOSInvalidHandle);
        TKXDBOSHandle second = Open(true, c.secondExclusive);
        EXPECT_EQ(second != kOSInvalidHandle, c.secondOpens) << c.firstExclusive << c.secondExclusive;
        if (second != kOSInvalidHandle) Close(second);
        Close(first);
    }
}

// A waiting writer's claim: every byte of a range that nobody holds is
// locked in parts around the bytes another process and another handle of
// this process hold; once those are given back, the parts widen into the
// whole range in one call.
TEST_F(OSLockTest, FreePartsAroundHeldBytesWidenIntoTheWholeRange) {
    kxtest::ChildProcess child("oslock_helper", {});
    const std::string ch = HandleOf(child.Ask("open " + path_));
    ASSERT_EQ(Lock(child, ch, 5000, 1), "OK");
    ASSERT_EQ(Lock(child, ch, 5010, 3), "OK");
    TKXDBOSHandle other = Open();
    TKXDBOSHandle h = Open();
    ASSERT_NE(other, kOSInvalidHandle);
    ASSERT_NE(h, kOSInvalidHandle);
    ASSERT_TRUE(OSLockFileRegion(other, 5020, 1));

    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    ASSERT_TRUE(OSLockFreeParts(h, 4990, 40, parts));
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {4990, 10}, {5001, 9}, {5013, 7}, {5021, 9}};
    EXPECT_EQ(parts, expected);
    // The parts are held: neither the other process nor the other handle
    // gets a byte of them, while the held bytes stay with their holders.
    EXPECT_NE(Lock(child, ch, 4995, 1), "OK");
    EXPECT_FALSE(OSLockFileRegion(other, 5025, 1));
    ASSERT_TRUE(OSLockFreeParts(h, 4990, 40, parts));
    EXPECT_TRUE(parts.empty());

    std::vector<std::int64_t> own;
    for (const auto& part : expected) own.push_back(part.first);
    EXPECT_FALSE(OSLockFileRegionOver(h, 4990, 40, own));
    ASSERT_EQ(child.Ask("unlock " + ch + " 5000 1"), "OK");
    ASSERT_EQ(child.Ask("unlock " + ch + " 5010 3"), "OK");
    EXPECT_FALSE(OSLockFileRegionOver(h, 4990, 40, own));  // the other handle still holds 5020
    ASSERT_TRUE(OSUnlockFileRegion(other, 5020, 1));
    ASSERT_TRUE(OSLockFileRegionOver(h, 4990, 40, own));
    EXPECT_NE(Lock(child, ch, 5000, 1), "OK");
    // One range now: given back in one call, it frees every byte.
    EXPECT_FALSE(OSUnlockFileRegion(h, 4990, 10));
    ASSERT_TRUE(OSUnlockFileRegion(h, 4990, 40));
    EXPECT_EQ(Lock(child, ch, 4990, 40), "OK");
}

}  // namespace os_locks_test
}  // namespace
