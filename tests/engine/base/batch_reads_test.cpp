#include "engine/base/batch_reads.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kxdb;

namespace {
namespace batch_reads_test {

// Each test runs once through the thread's ring and once with pread only.
class BatchReadTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        OSForceBatchReadFallback(!GetParam());
        if (GetParam() && !OSBatchReadsUseRing()) GTEST_SKIP() << "io_uring is not available here";
        // A file whose every byte tells its offset.
        content_.resize(kFileSize);
        for (std::size_t i = 0; i < content_.size(); ++i)
            content_[i] = static_cast<char>((i * 131 + (i >> 9) * 7) & 0xFF);
        kxtest::WriteFileBytes(tmp_.file("data"), content_);
        fd_ = ::open(tmp_.file("data").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        OSForceBatchReadFallback(false);
    }

    // Requests of length bytes at the offsets, each with its own buffer
    // (filled with a marker, so that bytes not read show).
    std::vector<TOSReadRequest> Requests(const std::vector<std::int64_t>& offsets, std::int64_t length) {
        buffers_.assign(offsets.size(), std::string(static_cast<std::size_t>(length), '\x5A'));
        std::vector<TOSReadRequest> requests(offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            requests[i].Offset = offsets[i];
            requests[i].Buffer = buffers_[i].data();
            requests[i].Count = length;
        }
        return requests;
    }
    std::string Expected(std::int64_t offset, std::int64_t count) const {
        return content_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }

    static constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 123;
    kxtest::TempDir tmp_;
    std::string content_;
    std::vector<std::string> buffers_;
    int fd_ = -1;
};

TEST_P(BatchReadTest, ScatteredReadsGetTheirBytesAlsoBeyondOneRingFull) {
    // Far more requests than one submission holds, in no order, some
    // overlapping in the file.
    const std::size_t n = OSBatchReadRingSize() * 2 + 37;
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < n; ++i) offsets.push_back(static_cast<std::int64_t>((i * 26713 + 4099) % (kFileSize - 800)));
    auto requests = Requests(offsets, 700);
    ASSERT_TRUE(OSReadFileBatch(fd_, requests.data(), requests.size()));
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(requests[i].Result, 700) << i;
        ASSERT_EQ(requests[i].Error, 0) << i;
        ASSERT_EQ(buffers_[i], Expected(offsets[i], 700)) << i;
    }
}

TEST_P(BatchReadTest, LongReadsAndEmptyRequests) {
    // A read of 1 MB and requests of no bytes among ordinary ones.
    std::string big(1 << 20, '\0');
    std::string small(100, '\0');
    std::vector<TOSReadRequest> requests(4);
    requests[0] = {5, big.data(), static_cast<std::int64_t>(big.size()), 0, 0};
    requests[1] = {17, small.data(), 0, 0, 0};
    requests[2] = {2 * 1024 * 1024, small.data(), 100, 0, 0};
    requests[3] = {static_cast<std::int64_t>(kFileSize), nullptr, 0, 0, 0};
    ASSERT_TRUE(OSReadFileBatch(fd_, requests.data(), requests.size()));
    EXPECT_EQ(requests[0].Result, 1 << 20);
    EXPECT_EQ(big, Expected(5, 1 << 20));
    EXPECT_EQ(requests[1].Result, 0);
    EXPECT_EQ(requests[2].Result, 100);
    EXPECT_EQ(small, Expected(2 * 1024 * 1024, 100));
    EXPECT_EQ(requests[3].Result, 0);
}

TEST_P(BatchReadTest, ReadsAtTheEndOfTheFileAreShort) {
    const auto size = static_cast<std::int64_t>(kFileSize);
    auto requests = Requests({size - 300, 0, size, size + 5000, size - 1}, 700);
    ASSERT_TRUE(OSReadFileBatch(fd_, requests.data(), requests.size()));
    EXPECT_EQ(requests[0].Result, 300);
    EXPECT_EQ(buffers_[0].substr(0, 300), Expected(size - 300, 300));
    EXPECT_EQ(buffers_[0].substr(300), std::string(400, '\x5A'));
    EXPECT_EQ(requests[1].Result, 700);
    EXPECT_EQ(buffers_[1], Expected(0, 700));
    EXPECT_EQ(requests[2].Result, 0);
    EXPECT_EQ(requests[3].Result, 0);
    EXPECT_EQ(requests[4].Result, 1);
    EXPECT_EQ(buffers_[4][0], content_.back());
}

TEST_P(BatchReadTest, FailuresAreReportedPerRequestAndAsTheLastError) {
    // A handle that is not open: every request fails with EBADF.
    auto requests = Requests({0, 4096, 8192}, 100);
    const int closed = ::dup(fd_);
    ASSERT_GE(closed, 0);
    ::close(closed);
    OSSetLastError(0);
    EXPECT_FALSE(OSReadFileBatch(closed, requests.data(), requests.size()));
    EXPECT_EQ(OSLastError(), EBADF);
    for (const TOSReadRequest& r : requests) {
        EXPECT_EQ(r.Result, -1);
        EXPECT_EQ(r.Error, EBADF);
    }
    // A descriptor open for writing only cannot be read either.
    const int writeOnly = ::open(tmp_.file("data").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    requests = Requests({0, 4096}, 100);
    EXPECT_FALSE(OSReadFileBatch(writeOnly, requests.data(), requests.size()));
    EXPECT_EQ(OSLastError(), EBADF);
    EXPECT_EQ(requests[1].Error, EBADF);
    ::close(writeOnly);

    // A request the system would refuse fails alone; the others are read.
    requests = Requests({0, -10, 4096}, 100);
    EXPECT_FALSE(OSReadFileBatch(fd_, requests.data(), requests.size()));
    EXPECT_EQ(OSLastError(), EINVAL);
    EXPECT_EQ(requests[1].Result, -1);
    EXPECT_EQ(requests[1].Error, EINVAL);
    EXPECT_EQ(requests[0].Result, 100);
    EXPECT_EQ(buffers_[0], Expected(0, 100));
    EXPECT_EQ(requests[2].Result, 100);
    EXPECT_EQ(buffers_[2], Expected(4096, 100));

    // The thread reads on as before.
    requests = Requests({10, 20}, 10);
    EXPECT_TRUE(OSReadFileBatch(fd_, requests.data(), requests.size()));
    EXPECT_EQ(buffers_[1], Expected(20, 10));
}

TEST_P(BatchReadTest, EveryThreadReadsWithItsOwnRing) {
    // Threads that read at the same time, each several batches, each its
    // own ring made on first use and closed when the thread ends.
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    const bool ring = GetParam();
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            if (ring && !OSBatchReadsUseRing()) {
                wrong[static_cast<std::size_t>(t)] = -1;
                return;
            }
            for (int round = 0; round < 20; ++round) {
                std::vector<std::string> buffers(300, std::string(512, '\0'));
                std::vector<TOSReadRequest> requests(buffers.size());
                for (std::size_t i = 0; i < buffers.size(); ++i) {
                    requests[i].Offset = static_cast<std::int64_t>((i * 7919 + static_cast<std::size_t>(t * 1000 + round) * 31) %
                                                                   (kFileSize - 512));
                    requests[i].Buffer = buffers[i].data();
                    requests[i].Count = 512;
                }
                if (!OSReadFileBatch(fd_, requests.data(), requests.size())) ++wrong[static_cast<std::size_t>(t)];
                for (std::size_t i = 0; i < buffers.size(); ++i)
                    if (requests[i].Result != 512 || buffers[i] != Expected(requests[i].Offset, 512))
                        ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST_P(BatchReadTest, AForkedChildReadsWithARingOfItsOwn) {
    // The parent's ring exists before the fork; parent and child then read
    // at the same time. Sharing that ring would hand either side the
    // other's completions.
    std::vector<TOSReadRequest> warm = Requests({0, 4096}, 64);
    ASSERT_TRUE(OSReadFileBatch(fd_, warm.data(), warm.size()));
    auto readRounds = [this](int seed) {
        int wrong = 0;
        for (int round = 0; round < 200; ++round) {
            std::vector<std::string> buffers(64, std::string(300, '\0'));
            std::vector<TOSReadRequest> requests(buffers.size());
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                requests[i].Offset = static_cast<std::int64_t>(
                    (i * 104729 + static_cast<std::size_t>(seed * 977 + round) * 613) % (kFileSize - 300));
                requests[i].Buffer = buffers[i].data();
                requests[i].Count = 300;
            }
            if (!OSReadFileBatch(fd_, requests.data(), requests.size())) ++wrong;
            for (std::size_t i = 0; i < buffers.size(); ++i)
                if (requests[i].Result != 300 || buffers[i] != Expected(requests[i].Offset, 300)) ++wrong;
        }
        return wrong;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);  // a child that hangs ends the test instead of the run
        ::_exit(readRounds(2) == 0 ? 0 : 1);
    }
    EXPECT_EQ(readRounds(1), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(RingAndPread, BatchReadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ring" : "Pread"; });

TEST(BatchReadFallback, TheSwitchTakesEveryThreadOffTheRing) {
    OSForceBatchReadFallback(true);
    EXPECT_FALSE(OSBatchReadsUseRing());
    bool other = true;
    std::thread([&] { other = OSBatchReadsUseRing(); }).join();
    EXPECT_FALSE(other);
    OSForceBatchReadFallback(false);
}

}  // namespace batch_reads_test
}  // namespace
