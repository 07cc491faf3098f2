#pragma once

// The encryptor of the page codec: derives the cipher key from a password
// and transforms byte ranges in place, in CBC mode with a zero IV that is
// restarted for every call and without any header, padding or check value.

#include "exchange/exchange_file/lite_ciphers.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// What the encryptor writes in front of the data; the page codec uses none.
enum class TCRDataHeader { None = 0 };
// The digest a tagged data format would carry; unused without a header.
enum class TCRHashAlgorithm { SHA1 = 0, MD5 = 1 };
enum class TCRInvalidHashAction { Error = 0, Ignore = 1 };

class TCREncryptor {
 public:
  static constexpr const char* kInvalidKeyMessage = "Key is invalid. Set Key or Password first";

  // The key material of a password given as 8-bit Windows-1252 text: the
  // SHA-1 digest of its UTF-16LE bytes followed by their MD5 digest.
  static std::array<uint8_t, 36> KeyMaterial(std::string_view password);

  int EncryptionAlgorithm() const { return Algorithm; }
  // Selects the cipher by algorithm number (0 to 6; any other number
  // encrypts nothing). Drops the cipher object.
  void SetEncryptionAlgorithm(int algorithm);

  TCRHashAlgorithm HashAlgorithm = TCRHashAlgorithm::SHA1;
  TCRDataHeader DataHeader = TCRDataHeader::None;
  TCRInvalidHashAction InvalidHashAction = TCRInvalidHashAction::Error;

  const std::string& Password() const { return PasswordText; }
  // Stores a different password, drops an explicit key, derives the key
  // material and re-creates the cipher.
  void SetPassword(const std::string& password);
  // An explicit key in place of the key material.
  void SetKey(const std::vector<uint8_t>& key);

  // Transform data in place; the length stays the same. They fail (false,
  // LastError() says why) without a password or key; a wrong key is not
  // noticed.
  bool Encrypt(uint8_t* data, size_t length);
  bool Decrypt(uint8_t* data, size_t length);
  const std::string& LastError() const { return Error; }

 private:
  bool PrepareCipher();

  int Algorithm = 7;
  std::string PasswordText;
  bool HasKeyMaterial = false;
  std::array<uint8_t, 36> Material{};
  std::vector<uint8_t> ExplicitKey;
  std::unique_ptr<TSymmetricAlgorithm> Cipher;
  bool CipherKeyed = false;
  THash_SHA1 Sha1;
  THash_MD5 Md5;
  std::string Error;
  std::vector<uint8_t> Block;
};

}  // namespace kx
