#include "engine/base/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kxdb;

namespace {
namespace digest_test {

std::string Hex(const TKXDBDigest& d) {
    std::string s;
    char buf[3];
    for (auto b : d) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

struct DigestCase {
    const char* input;
    const char* expected;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class RfcSuite : public ::testing::TestWithParam<DigestCase> {};

// The test suite of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    Md5, RfcSuite,
    ::testing::Values(
        DigestCase{"", "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{"a", "0cc175b9c0f1b6a831c399e269772661"},
        DigestCase{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        DigestCase{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        DigestCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                   "d174ab98d277d9f5a5611c2c9f419d9f"},
        DigestCase{"1234567890123456789012345678901234567890123456789012345678901234567890"
                   "1234567890",
                   "57edf4a22be3c955ac49da2e2107b67a"}));

TEST_P(RfcSuite, TextDigestMatchesReference) {
    EXPECT_EQ(Hex(TextDigest(GetParam().input)), GetParam().expected);
}

TEST_P(RfcSuite, BufferDigestAgreesWithTextDigest) {
    const std::string s = GetParam().input;
    std::uint8_t raw[16];
    ComputeMD5Digest(s.data(), s.size(), raw);
    TKXDBDigest viaText{};
    TextDigest(s, viaText.data());
    EXPECT_TRUE(SameDigest(raw, viaText.data()));
}

// Lengths around the padding boundaries (55/56/63/64/65 bytes) decide whether
// the length field goes into the same or an extra block; compare against
// digests computed with a reference tool (md5sum of the same byte runs).
TEST(Md5Padding, LengthsAroundBlockBoundaries) {
    struct Case {
        std::size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        const std::string s(c.length, 'a');
        EXPECT_EQ(Hex(ComputeMD5Digest(s.data(), s.size())), c.expected) << c.length;
    }
}

// Digests side by side equal the one-by-one digests of the same pieces, for
// every number of pieces up to the lanes and for lengths on both sides of
// the block and padding boundaries; a piece's digest does not depend on its
// neighbours. Checked against the reference values above too.
TEST(Md5Digest, SideBySideDigestsEqualSingleDigests) {
    const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 175, 1000};
    for (const std::size_t length : lengths) {
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < kMD5Lanes; ++i) {
            std::string p(length, '\0');
            for (std::size_t k = 0; k < length; ++k) p[k] = static_cast<char>((k * 31 + i * 97 + length) % 251);
            pieces.push_back(p);
        }
        for (std::size_t count = 1; count <= kMD5Lanes; ++count) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(count) + " pieces");
            std::vector<const std::uint8_t*> data;
            for (std::size_t i = 0; i < count; ++i) data.push_back(reinterpret_cast<const std::uint8_t*>(pieces[i].data()));
            std::uint8_t out[kMD5Lanes][16] = {};
            ComputeMD5Digests(data.data(), count, length, out);
            for (std::size_t i = 0; i < count; ++i) {
                TKXDBDigest got{};
                std::copy(out[i], out[i] + 16, got.begin());
                EXPECT_EQ(Hex(got), Hex(ComputeMD5Digest(pieces[i].data(), length))) << i;
            }
        }
    }
    const std::string a64(64, 'a');
    const std::string a65(65, 'a');
    const std::uint8_t* same[] = {reinterpret_cast<const std::uint8_t*>(a64.data()),
                                  reinterpret_cast<const std::uint8_t*>(a64.data())};
    std::uint8_t out[kMD5Lanes][16] = {};
    ComputeMD5Digests(same, 2, 64, out);
    TKXDBDigest second{};
    std::copy(out[1], out[1] + 16, second.begin());
    EXPECT_EQ(Hex(second), "014842d480b571495a4a0363793f7367");
    const std::uint8_t* longer[] = {reinterpret_cast<const std::uint8_t*>(a65.data()),
                                    reinterpret_cast<const std::uint8_t*>(a65.data()),
                                    reinterpret_cast<const std::uint8_t*>(a65.data())};
    ComputeMD5Digests(longer, 3, 65, out);
    std::copy(out[2], out[2] + 16, second.begin());
    EXPECT_EQ(Hex(second), "c743a45e0d2e6a95cb859adae0248435");
}

TEST(Md5Digest, BinaryInputWithZeroBytesIsHashedWhole) {
    // A text with embedded NULs: every byte counts, not up to the first zero.
    const std::string withNul("a\0b", 3);
    EXPECT_NE(Hex(TextDigest(withNul)), Hex(TextDigest("a")));
    EXPECT_EQ(Hex(ComputeMD5Digest(withNul.data(), 3)), Hex(TextDigest(withNul)));
}

TEST(SameDigestTest, DetectsDifferenceInAnyByte) {
    const TKXDBDigest base = TextDigest("abc");
    EXPECT_TRUE(SameDigest(base, TextDigest("abc")));
    for (std::size_t i = 0; i < base.size(); ++i) {
        TKXDBDigest other = base;
        other[i] ^= 0x01;
        EXPECT_FALSE(SameDigest(base.data(), other.data())) << i;
    }
}

}  // namespace digest_test
}  // namespace
