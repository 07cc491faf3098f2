#pragma once
// Stored copies of files, plain or compressed.
//
// A plain copy is the source's bytes unchanged. A compressed copy starts with
// the compression tag (the MD5 digest of "KXDB_COMP") and one byte holding the
// compression level, followed by one block per chunk of at most 65,536 source
// bytes: the compressed length as a little-endian 32-bit integer, then the
// compressed bytes (one stream of the engine's compression). There is no end
// block: a copy ends with its file or, inside a larger file, once its
// uncompressed size has been produced.
//
// The copy operations are members of TKXDBEngineManager (CopyToFile,
// CopyToOpenFile, CopyFromFile, CopyFromOpenFile, SkipCopy), defined in
// file_copy.cpp.
//
// Reading a copy never trusts its contents: a block length of 0 or below, or
// above MaxCompressedChunkLength(), a block cut short, a stream that does not
// inflate, and a block that inflates to more than the bytes its chunk may
// hold are refused with engine error 15002 (KXDB_UNCOMPRESS).
#include <cstdint>

#include "engine/base/digest.h"

namespace kxdb {

// Source bytes per chunk of a copy.
constexpr std::int32_t KXDB_COPY_CHUNK_SIZE = 65536;
// Size of the buffer a stored copy is read back through.
constexpr std::int32_t KXDB_COPY_READ_BUFFER_SIZE = 131072;
// Length of the compression tag plus the level byte.
constexpr std::int32_t KXDB_COPY_HEADER_SIZE = 17;

// The compression tag: MD5 digest of "KXDB_COMP".
const TKXDBDigest& CompressionTag();
// The largest compressed length of one block: zlib's bound for a chunk of
// KXDB_COPY_CHUNK_SIZE bytes. Longer blocks are neither written nor read.
std::int32_t MaxCompressedChunkLength();

}  // namespace kxdb
