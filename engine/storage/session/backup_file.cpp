/*
 * Reads and writes the frame of a backup file, meaning its header and the MD5 trailer at its end,
 * and tests sizes and names found in the file before they are used. The header holds signature,
 * version, creation time, description, table count and table names; nothing in the file labels
 * these fields, so writer and reader must keep the same order. The small read and write helpers
 * work at the current file position, while reading the header and handling the digest seek by
 * themselves. Content that fails a check ends in KXDB_BADSIGNATURE.
 */
#include "engine/storage/session/backup_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file_copy.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace {

// Lowest byte first, whatever the byte order of the machine: 258 is stored as 2, 1 and six zeros.
void PutLE64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Starts at the highest byte, so each shift makes room for the next lower one.
std::uint64_t GetLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Header bytes before the table names: signature, version, created.
constexpr std::int64_t kFixedHeaderSize = 16 + 8 + 8;

}  // namespace

// Callers go straight on after their check, so they rely on this call not returning.
void RaiseInvalidBackup(TKXDBEngineFile& file) {
    TKXDBErrorItems items;
    items.Table = file.FileName();
    RaiseError(KXDB_BADSIGNATURE, items);
}

std::uint32_t ReadBackupUInt32(TKXDBEngineFile& file) {
    std::uint8_t bytes[4];
    file.ReadBuffer(bytes, 4);
    return GetLE32(bytes);
}

std::int64_t ReadBackupInt64(TKXDBEngineFile& file) {
    std::uint8_t bytes[8];
    file.ReadBuffer(bytes, 8);
    return static_cast<std::int64_t>(GetLE64(bytes));
}

void WriteBackupUInt32(TKXDBEngineFile& file, std::uint32_t value) {
    std::uint8_t bytes[4];
    PutLE32(bytes, value);
    file.WriteBuffer(bytes, 4);
}

void WriteBackupInt64(TKXDBEngineFile& file, std::int64_t value) {
    std::uint8_t bytes[8];
    PutLE64(bytes, static_cast<std::uint64_t>(value));
    file.WriteBuffer(bytes, 8);
}

// Writes at the current position without seeking. ReadBackupHeader starts at offset 0, so the file
// must stand there when this is called.
void WriteBackupHeader(TKXDBEngineFile& file, const TKXDBBackupHeader& header) {
    file.WriteBuffer(header.Signature.data(), static_cast<std::int32_t>(header.Signature.size()));
    WriteBackupInt64(file, header.Version);
    std::uint8_t created[8];
    PutLEDouble(created, header.Created);
    file.WriteBuffer(created, 8);
    file.WriteString(header.Description);
    WriteBackupUInt32(file, static_cast<std::uint32_t>(header.TableNames.size()));
    for (const std::string& name : header.TableNames) file.WriteString(name);
}

TKXDBBackupHeader ReadBackupHeader(TKXDBEngineFile& file) {
    TKXDBBackupHeader header;
    file.Seek(0, 0);
    // A file too short for a signature is not a backup either.
    if (file.GetSize() < kFixedHeaderSize) RaiseInvalidBackup(file);
    file.ReadBuffer(header.Signature.data(), static_cast<std::int32_t>(header.Signature.size()));
    // The signature is tested before any later field is interpreted, so a foreign file is refused
    // before its bytes are taken for lengths or counts.
    if (!file.EngineManager().IsValidSignatureDigest(header.Signature)) RaiseInvalidBackup(file);
    header.Version = ReadBackupInt64(file);
    std::uint8_t created[8];
    file.ReadBuffer(created, 8);
    header.Created = GetLEDouble(created);
    file.ReadString(header.Description);
    // The count is untrusted until it passes both the fixed limit and the test against the bytes
    // left; only then may it size the reserve below. The product is computed in 64 bits so that a
    // huge count cannot wrap around to a small one.
    const std::uint32_t count = ReadBackupUInt32(file);
    // Every table has a name byte and a section behind it.
    if (count > KXDB_MAX_BACKUP_TABLES ||
        static_cast<std::int64_t>(count) * (1 + KXDB_MIN_BACKUP_SECTION_SIZE) > RemainingBytes(file))
        RaiseInvalidBackup(file);
    header.TableNames.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        file.ReadString(name);
        header.TableNames.push_back(std::move(name));
    }
    return header;
}

namespace {

constexpr char kDigestMark[8] = {'K', 'X', 'D', 'B', 'M', 'D', '5', '\0'};

// MD5 of the first `length` bytes of the file, read in pieces.
TKXDBDigest DigestOfFile(TKXDBEngineFile& file, std::int64_t length) {
    TKXDBMD5Stream md5;
    // One 64 KiB buffer serves the whole file, so memory use does not grow with its size: 150,000
    // bytes are read as 65,536, 65,536 and 18,928.
    std::vector<std::uint8_t> piece(1 << 16);
    file.Seek(0, 0);
    std::int64_t left = length;
    while (left > 0) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size())));
        file.ReadBuffer(piece.data(), n);
        md5.Update(piece.data(), static_cast<std::size_t>(n));
        left -= n;
    }
    return md5.Finish();
}

}  // namespace

void AppendBackupDigest(TKXDBEngineFile& file) {
    // The size is taken before the trailer is written, so the digest covers just what precedes it.
    // Call this after the last content is written, as later changes to that content would make the
    // check fail.
    const std::int64_t size = file.GetSize();
    const TKXDBDigest digest = DigestOfFile(file, size);
    file.Seek(0, size);
    file.WriteBuffer(kDigestMark, sizeof kDigestMark);
    file.WriteBuffer(digest.data(), static_cast<std::int32_t>(digest.size()));
}

// False means a version that carries no digest, and the file position is then untouched. True
// means the digest matched, and the file is back at offset 0. Zero, negative and unknown versions
// raise.
bool CheckBackupDigest(TKXDBEngineFile& file, std::int64_t version) {
    if (version > 0 && version <= KXDB_BACKUP_VERSION) return false;
    if (version != KXDB_BACKUP_DIGEST_VERSION) RaiseInvalidBackup(file);
    const std::int64_t size = file.GetSize();
    // Makes sure that the trailer cannot overlap the fixed header fields and that body is not
    // negative.
    if (size < kFixedHeaderSize + KXDB_BACKUP_TRAILER_SIZE) RaiseInvalidBackup(file);
    const std::int64_t body = size - KXDB_BACKUP_TRAILER_SIZE;
    std::uint8_t trailer[KXDB_BACKUP_TRAILER_SIZE];
    file.Seek(0, body);
    file.ReadBuffer(trailer, static_cast<std::int32_t>(sizeof trailer));
    // Comparing the mark first spares hashing a whole file that has no trailer.
    if (std::memcmp(trailer, kDigestMark, sizeof kDigestMark) != 0) RaiseInvalidBackup(file);
    const TKXDBDigest digest = DigestOfFile(file, body);
    if (std::memcmp(trailer + sizeof kDigestMark, digest.data(), digest.size()) != 0) RaiseInvalidBackup(file);
    file.Seek(0, 0);
    return true;
}

// Refuses whatever could lead out of the target directory, such as "../a" or "C:a", on either path
// style. The unsigned cast lets bytes from 128 up pass, as in UTF-8 names; as signed chars they
// would be negative and count as control characters.
bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 32 || u == 127 || ch == '\\' || ch == '/' || ch == ':') return false;
    }
    return true;
}

std::int64_t RemainingBytes(TKXDBEngineFile& file) {
    // A move by 0 from the current position changes nothing and returns where the file stands.
    const std::int64_t position = file.Seek(1, 0);
    const std::int64_t size = file.GetSize();
    return size > position ? size - position : 0;
}

// Checks that a body of the stated size can fit in the rest of the file, leaving the position
// unchanged. A maxFileSize of 0 or less sets no limit.
void CheckStoredBody(TKXDBEngineFile& file, std::int64_t size, std::int64_t maxFileSize) {
    if (size < 0 || (maxFileSize > 0 && size > maxFileSize)) RaiseInvalidBackup(file);
    const std::int64_t remaining = RemainingBytes(file);
    const TKXDBDigest& tag = CompressionTag();
    bool compressed = false;
    if (remaining >= static_cast<std::int64_t>(tag.size())) {
        const std::int64_t position = file.Seek(1, 0);
        std::uint8_t head[16];
        file.ReadBuffer(head, 16);
        // Goes back over the 16 bytes just peeked at, as the caller still has to read the body
        // from its start.
        file.Seek(0, position);
        compressed = std::memcmp(head, tag.data(), tag.size()) == 0;
    }
    if (!compressed) {
        if (size > remaining) RaiseInvalidBackup(file);
        return;
    }
    // Each chunk of up to 64 KiB takes a length and at least one byte.
    const std::int64_t chunks = (size + KXDB_COPY_CHUNK_SIZE - 1) / KXDB_COPY_CHUNK_SIZE;
    // The exact compressed length is unknown here, so only a lower bound is tested: 150,000 bytes
    // make 3 chunks, which need at least 15 bytes after the copy header.
    if (KXDB_COPY_HEADER_SIZE + chunks * 5 > remaining) RaiseInvalidBackup(file);
}

// The name comes from the file's content, so it is checked before a caller can build a path from
// it.
std::string ReadStoredFileName(TKXDBEngineFile& file) {
    std::string name;
    file.ReadString(name);
    if (!IsBareFileName(name)) RaiseInvalidBackup(file);
    return name;
}

}  // namespace kxdb
