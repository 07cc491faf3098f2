#pragma once

// Block and stream ciphers and digests of the exchange-file page codec, on
// nettle's implementations of the published standards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

// Cipher modes; the page codec uses CBC.
enum class TCipherMode { Ecb = 0, Cbc = 1, Ctr = 2, Gcm = 3 };

// Legal key sizes in bits: minimum, maximum and the step between them.
struct TKeySizes {
  int MinBits = 0;
  int MaxBits = 0;
  int StepBits = 0;
};

// The base of the cipher classes. A block cipher transforms one block of
// BlockSize() bytes; a stream cipher (IsStream()) XORs its key stream over
// any number of bytes instead.
class TSymmetricAlgorithm {
 public:
  virtual ~TSymmetricAlgorithm() = default;
  virtual TKeySizes LegalKeySizes() const = 0;
  virtual size_t BlockSize() const = 0;
  // Computes the key schedule; the key length must be legal.
  virtual void SetKey(const uint8_t* key, size_t length) = 0;
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual bool IsStream() const { return false; }
  // Stream ciphers only: XORs the next key-stream bytes over data.
  virtual void Crypt(uint8_t* /*data*/, size_t /*length*/) {}

  // The largest legal key length in bytes, at most maxBytes.
  size_t LargestKeyLength(size_t maxBytes) const;

  TCipherMode Mode = TCipherMode::Cbc;
  // IV, feedback and tag buffers of one block each.
  std::vector<uint8_t> IV, Feedback, Tag;
  void ResetBuffers();
};

class TCipher_1DES;
class TCipher_3DES;
class TCipher_Blowfish;
class TCipher_Rijndael;
class TCipher_Cast128;
class TCipher_RC4;

// The cipher class of an algorithm number (0 to 6); null for any other.
std::unique_ptr<TSymmetricAlgorithm> CreateLiteCipher(int algorithm);
// The key length that an algorithm number takes from the key material.
size_t LiteCipherKeyLength(int algorithm);

// Digests.
class THashAlgorithm {
 public:
  virtual ~THashAlgorithm() = default;
  virtual size_t HashSize() const = 0;
  virtual std::vector<uint8_t> ComputeHash(const uint8_t* data, size_t length) = 0;
};

class THash_SHA1 final : public THashAlgorithm {
 public:
  size_t HashSize() const override { return 20; }
  std::vector<uint8_t> ComputeHash(const uint8_t* data, size_t length) override;
};

class THash_MD5 final : public THashAlgorithm {
 public:
  size_t HashSize() const override { return 16; }
  std::vector<uint8_t> ComputeHash(const uint8_t* data, size_t length) override;
};

}  // namespace kx
