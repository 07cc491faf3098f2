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

inline std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The four round functions, written so that each step is a handful of
// instructions (F and G as selections, I with one complement). The rotation
// is a macro, not a function, so that the same steps serve one digest
// (Word a 32-bit number) and several side by side (Word a vector of them,
// which a function would pass differently with and without the wider
// registers).
#define KX_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KX_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define KX_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KX_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define KX_MD5_ROTATE(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define KX_MD5_STEP(f, a, b, c, d, word, sine, shift) \
    (a) += f((b), (c), (d)) + (word) + (sine);      \
    (a) = KX_MD5_ROTATE((a), (shift)) + (b)
// One round of 16 steps from step first on: step j takes the block's word
// (mul * j + add) mod 16 and the round's four shifts in turn.
#define KX_MD5_ROUND(f, first, mul, add, s0, s1, s2, s3)                             \
    for (int j = (first); j < (first) + 16; j += 4) {                               \
        KX_MD5_STEP(f, aa, bb, cc, dd, x[((mul) * j + (add)) % 16], kSine[j], s0);     \
        KX_MD5_STEP(f, dd, aa, bb, cc, x[((mul) * (j + 1) + (add)) % 16], kSine[j + 1], s1); \
        KX_MD5_STEP(f, cc, dd, aa, bb, x[((mul) * (j + 2) + (add)) % 16], kSine[j + 2], s2); \
        KX_MD5_STEP(f, bb, cc, dd, aa, x[((mul) * (j + 3) + (add)) % 16], kSine[j + 3], s3); \
    }

// The 64 steps of one 64-byte block (its words in x), added to the state
// a, b, c, d.
template <typename Word>
[[gnu::always_inline]] inline void MD5Steps(Word& a, Word& b, Word& c, Word& d, const Word (&x)[16]) {
    Word aa = a, bb = b, cc = c, dd = d;
    KX_MD5_ROUND(KX_MD5_F, 0, 1, 0, 7, 12, 17, 22)
    KX_MD5_ROUND(KX_MD5_G, 16, 5, 1, 5, 9, 14, 20)
    KX_MD5_ROUND(KX_MD5_H, 32, 3, 5, 4, 11, 16, 23)
    KX_MD5_ROUND(KX_MD5_I, 48, 7, 0, 6, 10, 15, 21)
    a += aa;
    b += bb;
    c += cc;
    d += dd;
}

#undef KX_MD5_ROUND
#undef KX_MD5_STEP
#undef KX_MD5_ROTATE
#undef KX_MD5_F
#undef KX_MD5_G
#undef KX_MD5_H
#undef KX_MD5_I

struct MD5State {
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    // One 64-byte block.
    void Block(const std::uint8_t* p) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadWord(p + 4 * i);
        MD5Steps(a, b, c, d, x);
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

namespace {

// kMD5Lanes digests at once: each 32-bit lane of a vector is one digest's
// word. Where the vector is wider than the processor's registers the
// compiler splits each step into independent halves, which run side by side.
using Lanes = std::uint32_t __attribute__((vector_size(4 * kMD5Lanes)));

// The 64-byte blocks of the lanes, one lane's block in each row: Block
// turns the rows into the words of the steps (word w of every lane).
using LaneRows = Lanes[16];

// Exchanges bit k of the row and the column number of every element whose
// two bits differ: after the stages k = 1, 2, 4 and 8, row w holds what was
// column w (16 x 16 words, two shuffles per pair of rows and stage).
template <int K>
[[gnu::always_inline]] inline void TransposeStage(LaneRows& r) {
    static_assert(kMD5Lanes == 16, "the transposition is made for 16 lanes");
    // Element j of the pair's first row takes element j of the first row
    // or element j - K of the second; the second row's the rest.
    constexpr auto lowPick = [](unsigned j) { return (j & K) == 0 ? j : j - K + 16; };
    constexpr auto highPick = [](unsigned j) { return (j & K) == 0 ? j + K : j + 16; };
#define KX_MD5_SHUFFLE(x, y, f)                                                                                \
    __builtin_shufflevector(x, y, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12), \
                            f(13), f(14), f(15))
    for (int i = 0; i < 16; ++i) {
        if ((i & K) != 0) continue;
        const Lanes first = r[i];
        const Lanes second = r[i + K];
        r[i] = KX_MD5_SHUFFLE(first, second, lowPick);
        r[i + K] = KX_MD5_SHUFFLE(first, second, highPick);
    }
#undef KX_MD5_SHUFFLE
}

struct MD5Lanes {
    Lanes a, b, c, d;

    MD5Lanes() {
        const MD5State initial;
        for (std::size_t i = 0; i < kMD5Lanes; ++i) {
            a[i] = initial.a;
            b[i] = initial.b;
            c[i] = initial.c;
            d[i] = initial.d;
        }
    }

    // One 64-byte block of each lane: blocks[i] for lane i.
    [[gnu::always_inline]] inline void Block(const std::uint8_t* const* blocks) {
        LaneRows x;
        for (std::size_t i = 0; i < kMD5Lanes; ++i) {
            std::memcpy(&x[i], blocks[i], 64);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            for (std::size_t w = 0; w < 16; ++w) x[i][w] = __builtin_bswap32(x[i][w]);
#endif
        }
        TransposeStage<1>(x);
        TransposeStage<2>(x);
        TransposeStage<4>(x);
        TransposeStage<8>(x);
        MD5Steps(a, b, c, d, x);
    }
};

}  // namespace

// Where the processor has wider integer vectors, the lanes take fewer
// instructions per step (and with 512-bit vectors a rotation and each round
// function are one instruction).
__attribute__((target_clones("avx512f", "avx2", "default"))) void ComputeMD5Digests(
    const std::uint8_t* const* data, std::size_t count, std::size_t length, std::uint8_t (*out)[16]) {
    if (count == 0) return;
    if (count == 1) {
        ComputeMD5Digest(data[0], length, out[0]);
        return;
    }
    count = std::min(count, kMD5Lanes);
    // Lanes past count repeat the first piece; their digests are dropped.
    const std::uint8_t* blocks[kMD5Lanes];
    MD5Lanes state;
    const std::size_t whole = length - length % 64;
    for (std::size_t at = 0; at < whole; at += 64) {
        for (std::size_t i = 0; i < kMD5Lanes; ++i) blocks[i] = data[i < count ? i : 0] + at;
        state.Block(blocks);
    }
    // The padding as ComputeMD5Digest makes it, the same length for all;
    // the lanes past count take the first lane's.
    const std::size_t rest = length - whole;
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    std::uint8_t tails[kMD5Lanes][128];
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* tail = tails[i];
        if (rest > 0) std::memcpy(tail, data[i] + whole, rest);
        tail[rest] = 0x80;
        std::memset(tail + rest + 1, 0, tailLength - 8 - rest - 1);
        for (int k = 0; k < 8; ++k) tail[tailLength - 8 + k] = std::uint8_t(bits >> (8 * k));
    }
    for (std::size_t at = 0; at < tailLength; at += 64) {
        for (std::size_t i = 0; i < kMD5Lanes; ++i) blocks[i] = tails[i < count ? i : 0] + at;
        state.Block(blocks);
    }
    for (std::size_t i = 0; i < count; ++i) {
        PutWord(out[i], state.a[i]);
        PutWord(out[i] + 4, state.b[i]);
        PutWord(out[i] + 8, state.c[i]);
        PutWord(out[i] + 12, state.d[i]);
    }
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
