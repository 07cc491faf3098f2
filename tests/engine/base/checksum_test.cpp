/*
 * Checks Crc32 in three ways: against fixed values, against Crc32Plain on the same bytes, and
 * against itself when a buffer is summed in two pieces. The start value is the first argument, so
 * one call's result can be handed to the next.
 */
#include "engine/base/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace kxdb;

namespace {
namespace checksum_test {

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

TEST(Checksum, KnownValues) {
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
    EXPECT_EQ(Crc32(0, Bytes("123456789"), 9), 0xCBF43926u);
    // 64 bytes and more take the folding path where the processor has it.
    const char* fox = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.";
    EXPECT_EQ(Crc32(0, Bytes(fox), std::strlen(fox)), Crc32Plain(0, Bytes(fox), std::strlen(fox)));
    std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), Crc32Plain(0, zeros.data(), zeros.size()));
}

TEST(Checksum, AgreesWithZlibForEveryLengthOffsetAndStartValue) {
    std::mt19937 rng(17);
    std::vector<std::uint8_t> bytes(70000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // The lengths sit on and beside multiples of 16 and 64, where a block-wise path hands over to
    // its remainder. The largest reach is offset 8 + 69990 = 69998, which stays inside the 70000
    // bytes.
    for (std::size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 512u, 4096u, 4109u,
                               54624u, 69990u}) {
        for (std::size_t offset : {0u, 1u, 3u, 8u}) {
            for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
                EXPECT_EQ(Crc32(start, bytes.data() + offset, length), Crc32Plain(start, bytes.data() + offset, length))
                    << "length " << length << " offset " << offset << " start " << start;
            }
        }
    }
}

TEST(Checksum, PiecesGiveTheChecksumOfTheWhole) {
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const std::uint32_t whole = Crc32(0, bytes.data(), bytes.size());
    // Cut 9999 leaves a second piece of one byte; cut 1 does the same for the first.
    for (std::size_t cut : {1u, 20u, 64u, 100u, 4096u, 9999u}) {
        EXPECT_EQ(Crc32(Crc32(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole) << cut;
    }
}

}  // namespace checksum_test
}  // namespace
