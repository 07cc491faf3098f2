/*
 * Puts nettle's block ciphers, RC4 and two digests behind one interface, so a caller can pick a
 * cipher by number. The usual path is CreateLiteCipher, then SetKey with as many key bytes as
 * LiteCipherKeyLength gives, then EncryptBlock or DecryptBlock for each block, or Crypt when
 * IsStream() is true. SetKey must come first, because the contexts start zeroed and hold no key
 * schedule. Each block is transformed on its own; chaining blocks is left to the caller.
 */
#include "exchange/exchange_file/lite_ciphers.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/des.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>

namespace kx {

// Starts at the largest legal size and steps down until it fits. With maxBytes 32 the limit is 256
// bits: Blowfish goes from 448 in steps of 8 to 256 and gives 32, while CAST-128 already fits at
// 128 and gives 16.
size_t TSymmetricAlgorithm::LargestKeyLength(size_t maxBytes) const {
  const TKeySizes sizes = LegalKeySizes();
  int bits = sizes.MaxBits;
  const int limit = static_cast<int>(maxBytes * 8);
  // A cipher with a single key size has StepBits 0; the last condition keeps the loop from running
  // forever on it.
  while (bits > limit && bits - sizes.StepBits >= sizes.MinBits && sizes.StepBits > 0) {
    bits -= sizes.StepBits;
  }
  return static_cast<size_t>(std::min(bits, limit) / 8);
}

// The sizes come from the virtual BlockSize(), so this needs a fully constructed cipher and cannot
// move into the base constructor. Former contents are overwritten with zeros.
void TSymmetricAlgorithm::ResetBuffers() {
  IV.assign(BlockSize(), 0);
  Feedback.assign(BlockSize(), 0);
  Tag.assign(BlockSize(), 0);
}

// Single DES: part of the family, but no algorithm number uses it.
class TCipher_1DES final : public TSymmetricAlgorithm {
 public:
  TKeySizes LegalKeySizes() const override { return {64, 64, 0}; }
  size_t BlockSize() const override { return DES_BLOCK_SIZE; }
  // The length is not looked at: 8 key bytes are read whatever the caller passes.
  void SetKey(const uint8_t* key, size_t) override { des_set_key(&Ctx, key); }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override { des_encrypt(&Ctx, DES_BLOCK_SIZE, out, in); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override { des_decrypt(&Ctx, DES_BLOCK_SIZE, out, in); }

 private:
  des_ctx Ctx{};
};

// Triple DES: encrypt with key bytes 0-7, decrypt with 8-15, encrypt with
// 16-23. Parity bits are ignored, and weak keys are used as they are.
class TCipher_3DES final : public TSymmetricAlgorithm {
 public:
  TKeySizes LegalKeySizes() const override { return {192, 192, 0}; }
  size_t BlockSize() const override { return DES3_BLOCK_SIZE; }
  // Reads 24 key bytes regardless of the length argument.
  void SetKey(const uint8_t* key, size_t) override { des3_set_key(&Ctx, key); }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override { des3_encrypt(&Ctx, DES3_BLOCK_SIZE, out, in); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override { des3_decrypt(&Ctx, DES3_BLOCK_SIZE, out, in); }

 private:
  des3_ctx Ctx{};
};

class TCipher_Blowfish final : public TSymmetricAlgorithm {
 public:
  TKeySizes LegalKeySizes() const override { return {32, 448, 8}; }
  size_t BlockSize() const override { return BLOWFISH_BLOCK_SIZE; }
  // A weak key (a repeated S-box entry) is reported by nettle but works.
  void SetKey(const uint8_t* key, size_t length) override { (void)blowfish_set_key(&Ctx, length, key); }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override {
    blowfish_encrypt(&Ctx, BLOWFISH_BLOCK_SIZE, out, in);
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override {
    blowfish_decrypt(&Ctx, BLOWFISH_BLOCK_SIZE, out, in);
  }

 private:
  blowfish_ctx Ctx{};
};

// AES with 128-, 192- or 256-bit keys.
class TCipher_Rijndael final : public TSymmetricAlgorithm {
 public:
  // The step of 64 bits allows exactly 128, 192 and 256.
  TKeySizes LegalKeySizes() const override { return {128, 256, 64}; }
  size_t BlockSize() const override { return AES_BLOCK_SIZE; }
  // The decryption schedule is made by inverting the encryption schedule, so the encryption key
  // has to be set first. Both are prepared here because the block methods are const.
  void SetKey(const uint8_t* key, size_t length) override {
    KeyLength = length;
    switch (length) {
      case 16:
        aes128_set_encrypt_key(&Enc128, key);
        aes128_invert_key(&Dec128, &Enc128);
        break;
      case 24:
        aes192_set_encrypt_key(&Enc192, key);
        aes192_invert_key(&Dec192, &Enc192);
        break;
      // Any length other than 16 or 24 lands here and reads 32 key bytes.
      default:
        aes256_set_encrypt_key(&Enc256, key);
        aes256_invert_key(&Dec256, &Enc256);
        break;
    }
  }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override {
    if (KeyLength == 16) {
      aes128_encrypt(&Enc128, AES_BLOCK_SIZE, out, in);
    } else if (KeyLength == 24) {
      aes192_encrypt(&Enc192, AES_BLOCK_SIZE, out, in);
    } else {
      aes256_encrypt(&Enc256, AES_BLOCK_SIZE, out, in);
    }
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override {
    if (KeyLength == 16) {
      aes128_decrypt(&Dec128, AES_BLOCK_SIZE, out, in);
    } else if (KeyLength == 24) {
      aes192_decrypt(&Dec192, AES_BLOCK_SIZE, out, in);
    } else {
      aes256_decrypt(&Dec256, AES_BLOCK_SIZE, out, in);
    }
  }

 private:
  // Tells the block methods which context pair the last SetKey filled; the other pairs may be
  // empty or stale.
  size_t KeyLength = 32;
  aes128_ctx Enc128{}, Dec128{};
  aes192_ctx Enc192{}, Dec192{};
  aes256_ctx Enc256{}, Dec256{};
};

// CAST-128 (RFC 2144); keys of 5 to 16 bytes.
class TCipher_Cast128 final : public TSymmetricAlgorithm {
 public:
  TKeySizes LegalKeySizes() const override { return {40, 128, 8}; }
  size_t BlockSize() const override { return CAST128_BLOCK_SIZE; }
  // The cast5 call takes the key length; nettle's cast128_set_key would always read 16 bytes.
  void SetKey(const uint8_t* key, size_t length) override { cast5_set_key(&Ctx, length, key); }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override {
    cast128_encrypt(&Ctx, CAST128_BLOCK_SIZE, out, in);
  }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override {
    cast128_decrypt(&Ctx, CAST128_BLOCK_SIZE, out, in);
  }

 private:
  cast128_ctx Ctx{};
};

// RC4, used on 32-byte blocks: a stream cipher whose state is keyed again
// for every page (SetKey starts the stream at its beginning).
class TCipher_RC4 final : public TSymmetricAlgorithm {
 public:
  TKeySizes LegalKeySizes() const override { return {8, 2048, 8}; }
  size_t BlockSize() const override { return 32; }
  void SetKey(const uint8_t* key, size_t length) override { arcfour_set_key(&Ctx, length, key); }
  // The block calls only copy; the key stream is applied in Crypt, the call meant for a cipher
  // whose IsStream() is true.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override { std::memcpy(out, in, 32); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override { std::memcpy(out, in, 32); }
  bool IsStream() const override { return true; }
  // Works in place and moves the stream on, so a second call continues where the first ended.
  // Encrypting and decrypting are the same operation, each started from a fresh SetKey.
  void Crypt(uint8_t* data, size_t length) override { arcfour_crypt(&Ctx, length, data, data); }

 private:
  arcfour_ctx Ctx{};
};

// Numbers 2, 3 and 4 give the same class; they differ only in the key length that
// LiteCipherKeyLength returns for them.
std::unique_ptr<TSymmetricAlgorithm> CreateLiteCipher(int algorithm) {
  switch (algorithm) {
    case 0: return std::make_unique<TCipher_3DES>();
    case 1: return std::make_unique<TCipher_Blowfish>();
    case 2:
    case 3:
    case 4: return std::make_unique<TCipher_Rijndael>();
    case 5: return std::make_unique<TCipher_Cast128>();
    case 6: return std::make_unique<TCipher_RC4>();
    default: return nullptr;
  }
}

// Gives 24 for number 0, 32 for 1 and 6, 16 for 5, and 0 for an unknown number.
size_t LiteCipherKeyLength(int algorithm) {
  switch (algorithm) {
    // The AES lengths are fixed here because LargestKeyLength(32) would give 32 for all three
    // numbers.
    case 2: return 16;
    case 3: return 24;
    case 4: return 32;
    default: {
      // Every other cipher takes its largest legal key, at most 32 bytes.
      const auto cipher = CreateLiteCipher(algorithm);
      return cipher ? cipher->LargestKeyLength(32) : 0;
    }
  }
}

// The context is local, so calls do not affect each other and one object can be used again.
std::vector<uint8_t> THash_SHA1::ComputeHash(const uint8_t* data, size_t length) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, length, data);
  std::vector<uint8_t> digest(SHA1_DIGEST_SIZE);
  sha1_digest(&ctx, digest.size(), digest.data());
  return digest;
}

std::vector<uint8_t> THash_MD5::ComputeHash(const uint8_t* data, size_t length) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, length, data);
  std::vector<uint8_t> digest(MD5_DIGEST_SIZE);
  md5_digest(&ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace kx
