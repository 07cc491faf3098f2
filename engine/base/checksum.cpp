/*
 * Computes CRC-32 checksums through zlib, with a faster route for long inputs on x86-64. Crc32
 * gives the leading multiple of 16 bytes to FoldCrc when the input has at least 64 bytes and
 * CanFold agrees, and leaves the rest to Crc32Plain. Both stages carry the same running value, so
 * one can continue where the other stopped. FoldCrc works on the inverted form of that value, and
 * Crc32 converts on the way in and out.
 */
#include "engine/base/checksum.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// FoldCrc relies on the target attribute and CanFold on the __builtin_cpu functions of GCC and
// Clang. Without this macro Crc32 is just a call to Crc32Plain.
#define KX_CRC_FOLDING 1
#endif

namespace kxdb {

// zlib takes the length as a uInt, which is narrower than size_t on 64-bit systems, so the input
// goes in by pieces of at most 2^30 bytes: 2.5 GiB becomes 1, 1 and 0.5 GiB. With length 0 zlib is
// not called and crc comes back unchanged.
std::uint32_t Crc32Plain(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        length -= piece;
    }
    return crc;
}

#ifdef KX_CRC_FOLDING
namespace {

// Folding by carry-less multiplication over the bit-reflected polynomial:
// four 128-bit lanes take 64 bytes per round, are folded into one lane,
// which takes the remaining 16-byte blocks, and the lane is reduced to 32
// bits by Barrett reduction. The constants are x^(4*128+32), x^(4*128-32),
// x^(128+32), x^(128-32) and x^64 modulo the polynomial, the polynomial
// itself and its Barrett quotient, all bit-reflected.
// REQUIRES: length >= 64 and a multiple of 16; crc is the inverted state.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldCrc(std::uint32_t crc, const std::uint8_t* buf,
                                                                std::size_t length) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The state of the preceding bytes enters by XOR into the first four bytes of the data. This
    // has to happen once, before the first fold.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    length -= 64;

    while (length >= 64) {
        // The low products are saved in x5 to x8 first, because the high products below overwrite
        // the lanes.
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
        buf += 64;
        length -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    // x1 holds the earliest bytes, so it is folded onto x2, that result onto x3, then onto x4.
    // Another order would change the checksum.
    for (const __m128i next : {x2, x3, x4}) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    while (length >= 16) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf))), x5);
        buf += 16;
        length -= 16;
    }

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// The processor is asked on the first call only; the initialization of a local static is
// thread-safe.
bool CanFold() {
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return can;
}

}  // namespace
#endif

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
#ifdef KX_CRC_FOLDING
    if (length >= 64 && CanFold()) {
        // For 100 bytes, 96 are folded and the last 4 go to zlib.
        const std::size_t folded = length & ~static_cast<std::size_t>(15);
        crc = ~FoldCrc(~crc, bytes, folded);
        bytes += folded;
        length -= folded;
    }
#endif
    return length > 0 ? Crc32Plain(crc, bytes, length) : crc;
}

}  // namespace kxdb
