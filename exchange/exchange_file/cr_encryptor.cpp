/*
 * Turns a password into key material and encrypts or decrypts byte ranges in place. Both
 * directions first call PrepareCipher, which creates the cipher object on demand and keys it from
 * the explicit key or else from the password's digests. The setters drop the cipher when the
 * algorithm or key changes, so the next call builds a fresh one. Whole blocks are chained as CBC,
 * and a shorter rest is XORed with an encrypted block, so the length does not change.
 */
#include "exchange/exchange_file/cr_encryptor.h"

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

// Windows-1252 bytes 0x80 to 0x9F as Unicode; the five bytes the code page
// leaves undefined stand for the control characters of the same number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// SHA-1 gives 20 bytes and MD5 16, which fill the 36 exactly. Each character becomes two bytes,
// low byte first: 0x80 maps to 0x20AC and is hashed as AC 20, while "A" is hashed as 41 00.
std::array<uint8_t, 36> TCREncryptor::KeyMaterial(std::string_view password) {
  std::vector<uint8_t> utf16;
  utf16.reserve(password.size() * 2);
  for (const char c : password) {
    const auto byte = static_cast<uint8_t>(c);
    const char16_t unit = (byte >= 0x80 && byte <= 0x9F) ? kCp1252High[byte - 0x80] : char16_t(byte);
    utf16.push_back(static_cast<uint8_t>(unit & 0xFF));
    utf16.push_back(static_cast<uint8_t>(unit >> 8));
  }
  THash_SHA1 sha1;
  THash_MD5 md5;
  const std::vector<uint8_t> a = sha1.ComputeHash(utf16.data(), utf16.size());
  const std::vector<uint8_t> b = md5.ComputeHash(utf16.data(), utf16.size());
  std::array<uint8_t, 36> material{};
  std::copy(a.begin(), a.end(), material.begin());
  std::copy(b.begin(), b.end(), material.begin() + 20);
  return material;
}

void TCREncryptor::SetEncryptionAlgorithm(int algorithm) {
  Algorithm = algorithm;
  Cipher.reset();
  CipherKeyed = false;
}

void TCREncryptor::SetPassword(const std::string& password) {
  // The same password again keeps the keyed cipher, and also an explicit key set in the meantime.
  if (password == PasswordText && (HasKeyMaterial || password.empty())) {
    return;
  }
  PasswordText = password;
  ExplicitKey.clear();
  HasKeyMaterial = !password.empty();
  if (HasKeyMaterial) {
    Material = KeyMaterial(password);
  } else {
    Material.fill(0);
  }
  Cipher.reset();
  CipherKeyed = false;
}

void TCREncryptor::SetKey(const std::vector<uint8_t>& key) {
  ExplicitKey = key;
  Cipher.reset();
  CipherKeyed = false;
}

// True with a null Cipher means that the algorithm number encrypts nothing, so callers must test
// Cipher before using it. False means that there is no key.
bool TCREncryptor::PrepareCipher() {
  if (!Cipher) {
    Cipher = CreateLiteCipher(Algorithm);
    CipherKeyed = false;
    if (!Cipher) {
      return true;  // no encryption
    }
  }
  // A block cipher keeps its key schedule; RC4 starts its stream afresh.
  if (CipherKeyed && !Cipher->IsStream()) {
    return true;
  }
  // The explicit key wins over the password. From the key material only the leading bytes the
  // algorithm asks for are used.
  if (!ExplicitKey.empty()) {
    Cipher->SetKey(ExplicitKey.data(), ExplicitKey.size());
  } else if (HasKeyMaterial) {
    Cipher->SetKey(Material.data(), LiteCipherKeyLength(Algorithm));
  } else {
    Error = kInvalidKeyMessage;
    return false;
  }
  CipherKeyed = true;
  Cipher->Mode = TCipherMode::Cbc;
  return true;
}

bool TCREncryptor::Encrypt(uint8_t* data, size_t length) {
  if (!PrepareCipher()) {
    return false;
  }
  if (!Cipher) {
    return true;
  }
  if (Cipher->IsStream()) {
    Cipher->Crypt(data, length);
    return true;
  }
  Cipher->ResetBuffers();
  const size_t size = Cipher->BlockSize();
  Block.resize(size);
  uint8_t* previous = Cipher->IV.data();
  size_t offset = 0;
  for (; offset + size <= length; offset += size) {
    uint8_t* block = data + offset;
    for (size_t i = 0; i < size; ++i) {
      block[i] ^= previous[i];
    }
    Cipher->EncryptBlock(block, block);
    previous = block;
  }
  // The rest is XORed with the encryption of the last ciphertext block, or of the IV when there
  // was no whole block. With 16-byte blocks, 20 bytes make one chained block and 4 XORed bytes.
  if (offset < length) {
    Cipher->EncryptBlock(previous, Block.data());
    for (size_t i = 0; offset + i < length; ++i) {
      data[offset + i] ^= Block[i];
    }
  }
  return true;
}

bool TCREncryptor::Decrypt(uint8_t* data, size_t length) {
  if (!PrepareCipher()) {
    return false;
  }
  if (!Cipher) {
    return true;
  }
  if (Cipher->IsStream()) {
    Cipher->Crypt(data, length);
    return true;
  }
  Cipher->ResetBuffers();
  const size_t size = Cipher->BlockSize();
  Block.resize(size);
  std::vector<uint8_t>& previous = Cipher->Feedback;  // the previous ciphertext block
  std::vector<uint8_t>& current = Cipher->Tag;
  size_t offset = 0;
  for (; offset + size <= length; offset += size) {
    uint8_t* block = data + offset;
    // Decrypting in place overwrites the ciphertext that the next block is chained to, so it is
    // saved first.
    std::memcpy(current.data(), block, size);
    Cipher->DecryptBlock(block, block);
    for (size_t i = 0; i < size; ++i) {
      block[i] ^= previous[i];
    }
    // Swapping makes the saved ciphertext the next chaining value without another copy.
    previous.swap(current);
  }
  if (offset < length) {
    // Encrypts here as well: XOR with the same block undoes the step made by Encrypt.
    Cipher->EncryptBlock(previous.data(), Block.data());
    for (size_t i = 0; offset + i < length; ++i) {
      data[offset + i] ^= Block[i];
    }
  }
  return true;
}

}  // namespace kx
