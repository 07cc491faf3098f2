// MD5 message digest as defined in RFC 1321.
#include "engine/base/digest.h"

#include <algorithm>
#include <cstring>

namespace kxdb {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

struct MD5State {
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    void Block(const std::uint8_t* p) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = std::uint32_t(p[i * 4]) | (std::uint32_t(p[i * 4 + 1]) << 8) |
                   (std::uint32_t(p[i * 4 + 2]) << 16) | (std::uint32_t(p[i * 4 + 3]) << 24);
        std::uint32_t aa = a, bb = b, cc = c, dd = d;
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (bb & cc) | (~bb & dd);
                g = i;
            } else if (i < 32) {
                f = (bb & dd) | (cc & ~dd);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = bb ^ cc ^ dd;
                g = (3 * i + 5) % 16;
            } else {
                f = cc ^ (bb | ~dd);
                g = (7 * i) % 16;
            }
            const std::uint32_t next = bb + RotateLeft(aa + f + kSine[i] + x[g], kShift[i]);
            aa = dd;
            dd = cc;
            cc = bb;
            bb = next;
        }
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
};

void PutWord(std::uint8_t* out, std::uint32_t v) {
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
    out[2] = std::uint8_t(v >> 16);
    out[3] = std::uint8_t(v >> 24);
}

}  // namespace

void ComputeMD5Digest(const void* buffer, std::size_t length, std::uint8_t out[16]) {
    MD5State state;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t whole = length - length % 64;
    for (std::size_t i = 0; i < whole; i += 64) state.Block(bytes + i);

    // Padding: one 0x80 byte, zeros up to 56 mod 64, then the bit length as
    // a little-endian 64-bit number.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length - whole;
    if (rest > 0) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLength - 8 + i] = std::uint8_t(bits >> (8 * i));
    for (std::size_t i = 0; i < tailLength; i += 64) state.Block(tail + i);

    PutWord(out, state.a);
    PutWord(out + 4, state.b);
    PutWord(out + 8, state.c);
    PutWord(out + 12, state.d);
}

TKXDBMD5Stream::TKXDBMD5Stream() {
    const MD5State initial;
    state_[0] = initial.a;
    state_[1] = initial.b;
    state_[2] = initial.c;
    state_[3] = initial.d;
}

void TKXDBMD5Stream::Update(const void* buffer, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    MD5State state;
    state.a = state_[0];
    state.b = state_[1];
    state.c = state_[2];
    state.d = state_[3];
    total_ += length;
    while (length > 0) {
        if (pendingLength_ == 0 && length >= 64) {
            state.Block(bytes);
            bytes += 64;
            length -= 64;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(64 - pendingLength_, length);
        std::memcpy(pending_ + pendingLength_, bytes, take);
        pendingLength_ += take;
        bytes += take;
        length -= take;
        if (pendingLength_ == 64) {
            state.Block(pending_);
            pendingLength_ = 0;
        }
    }
    state_[0] = state.a;
    state_[1] = state.b;
    state_[2] = state.c;
    state_[3] = state.d;
}

TKXDBDigest TKXDBMD5Stream::Finish() {
    MD5State state;
    state.a = state_[0];
    state.b = state_[1];
    state.c = state_[2];
    state.d = state_[3];
    std::uint8_t tail[128] = {};
    std::memcpy(tail, pending_, pendingLength_);
    tail[pendingLength_] = 0x80;
    const std::size_t tailLength = pendingLength_ < 56 ? 64 : 128;
    const std::uint64_t bits = total_ * 8;
    for (int i = 0; i < 8; ++i) tail[tailLength - 8 + i] = std::uint8_t(bits >> (8 * i));
    for (std::size_t i = 0; i < tailLength; i += 64) state.Block(tail + i);
    TKXDBDigest digest{};
    PutWord(digest.data(), state.a);
    PutWord(digest.data() + 4, state.b);
    PutWord(digest.data() + 8, state.c);
    PutWord(digest.data() + 12, state.d);
    return digest;
}

TKXDBDigest ComputeMD5Digest(const void* buffer, std::size_t length) {
    TKXDBDigest digest{};
    ComputeMD5Digest(buffer, length, digest.data());
    return digest;
}

void TextDigest(std::string_view text, std::uint8_t out[16]) {
    ComputeMD5Digest(text.data(), text.size(), out);
}

TKXDBDigest TextDigest(std::string_view text) {
    TKXDBDigest digest{};
    TextDigest(text, digest.data());
    return digest;
}

bool SameDigest(const std::uint8_t a[16], const std::uint8_t b[16]) {
    return std::memcmp(a, b, KXDB_DIGEST_SIZE) == 0;
}

bool SameDigest(const TKXDBDigest& a, const TKXDBDigest& b) { return a == b; }

}  // namespace kxdb
