#pragma once
// MD5 digests (RFC 1321).
//
// The engine identifies its own files by the digest of its signature, keeps
// password digests and keys its default cipher with the digest of a password.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kxdb {

constexpr std::size_t KXDB_DIGEST_SIZE = 16;

using TKXDBDigest = std::array<std::uint8_t, KXDB_DIGEST_SIZE>;

// MD5 of length bytes at buffer (buffer may be null when length is 0).
void ComputeMD5Digest(const void* buffer, std::size_t length, std::uint8_t out[16]);
TKXDBDigest ComputeMD5Digest(const void* buffer, std::size_t length);

// The MD5 digests of up to kMD5Lanes pieces of the same length, computed side
// by side (several times the speed of one digest after the other): out[i] is
// the digest of data[i] for i below count.
constexpr std::size_t kMD5Lanes = 16;
void ComputeMD5Digests(const std::uint8_t* const* data, std::size_t count, std::size_t length,
                       std::uint8_t (*out)[16]);

// MD5 of the text's characters, without a terminator.
void TextDigest(std::string_view text, std::uint8_t out[16]);
TKXDBDigest TextDigest(std::string_view text);

// MD5 of bytes handed over in pieces: Update as often as needed, then Finish
// once.
class TKXDBMD5Stream {
public:
    TKXDBMD5Stream();
    void Update(const void* buffer, std::size_t length);
    TKXDBDigest Finish();

private:
    std::uint32_t state_[4];
    std::uint8_t pending_[64] = {};
    std::size_t pendingLength_ = 0;
    std::uint64_t total_ = 0;
};

// True when the two 16-byte digests are equal.
bool SameDigest(const std::uint8_t a[16], const std::uint8_t b[16]);
bool SameDigest(const TKXDBDigest& a, const TKXDBDigest& b);

}  // namespace kxdb
