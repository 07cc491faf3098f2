#pragma once
// Blowfish block cipher (64-bit blocks, 16 rounds) with the engine's CBC
// chaining. This is the engine's default cipher for encrypted tables,
// backups and remote requests; its key is the MD5 digest of a password.
#include <cstddef>
#include <cstdint>

namespace kxdb {

constexpr std::size_t KXDB_CIPHER_BLOCK_SIZE = 8;

// Context of the default cipher, 4,184 bytes: the initial and the current
// chaining value, the four S-boxes and the P-array, in this order.
struct TKXDBBlowfishContext {
    std::uint8_t InitialChain[8];
    std::uint8_t CurrentChain[8];
    std::uint32_t S[4][256];
    std::uint32_t P[18];
};
static_assert(sizeof(TKXDBBlowfishContext) == 4184, "cipher context must be 4,184 bytes");

constexpr std::size_t KXDB_BLOWFISH_CONTEXT_SIZE = sizeof(TKXDBBlowfishContext);

// Runs the key schedule with the key bytes (taken cyclically; at most the
// first 72 bytes matter) and sets both chaining values to eight zero bytes.
// An empty key leaves the P-array as it starts (the schedule still runs).
void BlowfishInit(TKXDBBlowfishContext& context, const std::uint8_t* key, std::size_t keyLength);

// One plain Blowfish block, in place (halves most significant byte first).
void BlowfishEncipher(const TKXDBBlowfishContext& context, std::uint8_t block[8]);
void BlowfishDecipher(const TKXDBBlowfishContext& context, std::uint8_t block[8]);

// One CBC step in place, updating the current chaining value.
void BlowfishEncryptCBC(TKXDBBlowfishContext& context, std::uint8_t block[8]);
void BlowfishDecryptCBC(TKXDBBlowfishContext& context, std::uint8_t block[8]);

// Current chaining value := initial chaining value.
void BlowfishReset(TKXDBBlowfishContext& context);

}  // namespace kxdb
