#pragma once
// The byte format of table streams: the records of a table in one block of
// bytes, as the cursor writes and loads them.
//
// Layout (integers little-endian):
//   signature digest (16), engine version (8), field count n (2, at most 1024),
//   n field definitions: type (1), physical size (2; 1 before version 40200),
//                        scale (1), name (length byte and characters),
//   records until the end of the trailer (or of the block),
//   from version DigestVersion a trailer of 24 bytes: the mark "KXDBMD5" and
//   a zero byte (8), the MD5 of every byte before the trailer (16).
// Streams of versions up to OldVersion (44800) carry no trailer and are read
// unchecked; any other version is refused. Older readers take the new
// version for a recent one and the trailer for a damaged record: a new
// stream is refused by them, never loaded wrongly.
// A record of modes 1 and 2 starts with its record number (4), RecordID (4),
// RecordHash (16; not before version 41800) and status (1). Then one value
// per field definition: a presence byte (1 = a value follows), and for a
// present value either a 4-byte length and the BLOB's bytes or the stored
// value bytes of the field's physical size.
//
// TKXDBStreamBlockWriter builds a block behind a staging buffer of 64 KiB;
// TKXDBStreamBlockReader reads one and checks every size against the bytes
// left before it takes them. Its errors are KXDB_LOADSTREAMERROR with the
// caller's error items, the message and, for a value or definition, the
// field name. What the values mean (which table field takes them) is the
// cursor's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"

namespace kxdb {

class TKXDBEngineManager;

struct TKXDBStreamFormat {
    // Version of streams without a content digest (older engines).
    static constexpr std::int64_t OldVersion = 44800;
    // Version written now: the stream ends in a digest trailer. Bytes 2 and
    // 3 are both non-zero, so no single damaged byte turns it into an older
    // version.
    static constexpr std::int64_t DigestVersion = 0x4B440000 + OldVersion;
    // Versions from which sizes take 2 bytes and records carry their
    // RecordHash.
    static constexpr std::int64_t TwoByteSizeVersion = 40200;
    static constexpr std::int64_t RecordHashVersion = 41800;
    static constexpr std::uint16_t MaxFields = 1024;
    static constexpr char DigestMark[8] = {'K', 'X', 'D', 'B', 'M', 'D', '5', '\0'};
    static constexpr std::int64_t TrailerSize = 8 + 16;
    // Staging buffer in front of the result block.
    static constexpr std::size_t StagingSize = 65536;

    static constexpr const char* InvalidSignature = "Invalid signature in stream data";
    static constexpr const char* InvalidVersion = "Invalid engine version number in stream data";
    static constexpr const char* InvalidDigest = "Invalid digest of stream data";
    static constexpr const char* InvalidFieldCount = "Invalid field count in stream data";
    static constexpr const char* InvalidFieldDefs = "Invalid field definitions in stream data";
    static constexpr const char* InvalidNullByte = "Invalid NULL byte in stream data";
    static constexpr const char* InvalidDataValue = "Invalid data value in stream data";
    static constexpr const char* InvalidBlobSize = "Invalid BLOB field size in stream data";
    static constexpr const char* InvalidBlobData = "Invalid BLOB data value in stream data";
};

// One field definition of a stream.
struct TKXDBStreamFieldDef {
    EngineFieldType Type = kxftNone;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    std::string Name;
};

// The header part of a record of modes 1 and 2.
struct TKXDBStreamRecordHeader {
    std::int32_t RecordNumber = 0;
    std::int32_t RecordID = 0;
    std::uint8_t Hash[16] = {};  // zero in streams before RecordHashVersion
    std::uint8_t Status = 0;
};

class TKXDBStreamBlockWriter {
public:
    // The block is cleared; it receives the bytes as the staging buffer
    // fills and at Finish.
    explicit TKXDBStreamBlockWriter(std::vector<std::uint8_t>& result);

    // Makes room for n more bytes in the staging buffer (appending it to the
    // result block first when it cannot take them) and returns where they go.
    std::uint8_t* ReserveStreamSpace(std::size_t n);
    // Appends the staging buffer to the result block.
    void FlushStreamBuffer();

    void PutByte(std::uint8_t v) { *ReserveStreamSpace(1) = v; }
    void PutLE(std::uint64_t v, std::size_t n);
    void PutBytes(const void* data, std::size_t n);
    // n bytes appended to the result block behind everything staged so far
    // (a BLOB's content); the pointer is good until the next call.
    std::uint8_t* AppendDirect(std::size_t n);

    // Signature digest, the current version and the field count.
    void PutHeader(const TKXDBDigest& signature, std::uint16_t fieldCount);
    // One field definition (a name is cut to 255 characters).
    void PutFieldDefinition(EngineFieldType type, std::uint16_t size, std::uint8_t scale, const std::string& name);
    // Appends the staging buffer and the digest trailer.
    void Finish();

private:
    std::vector<std::uint8_t>& result_;
    std::vector<std::uint8_t> staging_;
};

class TKXDBStreamBlockReader {
public:
    // The block stays the caller's while it is read.
    TKXDBStreamBlockReader(const std::uint8_t* data, std::int64_t size, TKXDBErrorItems items);

    // Signature (the engine's current or default signature digest), version
    // and, for the current version, the digest of the whole block (the
    // trailer is no longer part of what is read). Returns true for a stream
    // of an older version, which carries no digest.
    bool ReadHeader(const TKXDBEngineManager& engine);
    // The number of field definitions (at most MaxFields).
    std::uint16_t ReadFieldCount();
    // The next field definition; a type without a value form, or a
    // fixed-size type of another size, is refused.
    TKXDBStreamFieldDef ReadFieldDefinition();
    // The header part of a mode-1 or mode-2 record.
    TKXDBStreamRecordHeader ReadRecordHeader();

    std::int64_t Version() const { return version_; }
    const std::uint8_t* Data() const { return data_; }
    std::int64_t Size() const { return size_; }
    std::int64_t Pos() const { return pos_; }
    std::int64_t Left() const { return size_ - pos_; }
    // Back to an earlier position (one returned by Pos).
    void Seek(std::int64_t pos) { pos_ = pos; }
    // n bytes (the caller checked Left) and the position behind them.
    const std::uint8_t* Take(std::int64_t n) {
        const std::uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    std::uint64_t TakeLE(std::size_t n);

    // KXDB_LOADSTREAMERROR with the message and the field name.
    [[noreturn]] void RaiseStreamError(const std::string& message, const std::string& field = std::string()) const;

private:
    const std::uint8_t* data_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    std::int64_t version_ = 0;
    TKXDBErrorItems items_;
};

}  // namespace kxdb
