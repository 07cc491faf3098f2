#pragma once
// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial and
// final inversion): Crc32(Crc32(0, a), b) equals the checksum of a followed
// by b, and every value equals zlib's crc32() for the same bytes.
//
// The journal checksums every old image it saves, tens of kilobytes per
// write-out: on processors with carry-less multiplication the bytes are
// folded 64 at a time; elsewhere, and for short inputs, zlib does the work.
#include <cstddef>
#include <cstdint>

namespace kxdb {

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

// For tests: the checksum through zlib alone.
std::uint32_t Crc32Plain(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace kxdb
