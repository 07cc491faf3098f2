/*
 * Builds and reads the byte block of a table stream. The writer gathers small pieces in a staging
 * buffer, moves them to the caller's block when the buffer is full, and closes the block with a
 * digest in Finish. The reader moves a position through a block it does not own. ReadHeader has to
 * run first, because the version it stores decides the field widths of the later calls and the
 * digest check shortens the readable size. The field count, the definitions and the records then
 * follow in stream order, and a failed check ends in RaiseStreamError.
 */
#include "engine/storage/maintenance/table_stream_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/core/engine_manager.h"

namespace kxdb {

namespace {

// A type whose stored value has one fixed size.
bool HasFixedValueSize(EngineFieldType type) {
    // The test lists the exceptions, so a type that is not named here counts as fixed and its size
    // is checked in ReadFieldDefinition.
    return type != kxftString && type != kxftBytes && type != kxftVarBytes && type != kxftBLOB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

TKXDBStreamBlockWriter::TKXDBStreamBlockWriter(std::vector<std::uint8_t>& result) : result_(result) {
    result_.clear();
    staging_.reserve(TKXDBStreamFormat::StagingSize);
}

std::uint8_t* TKXDBStreamBlockWriter::ReserveStreamSpace(std::size_t n) {
    // With 65530 bytes staged, 6 more fit exactly, while 8 more flush first and start at offset 0.
    // A request larger than the whole staging size also works: the buffer simply grows for it. The
    // returned pointer holds only until the next call that changes the buffer.
    if (staging_.size() + n > TKXDBStreamFormat::StagingSize) FlushStreamBuffer();
    const std::size_t at = staging_.size();
    staging_.resize(at + n);
    return staging_.data() + at;
}

void TKXDBStreamBlockWriter::FlushStreamBuffer() {
    result_.insert(result_.end(), staging_.begin(), staging_.end());
    staging_.clear();
}

void TKXDBStreamBlockWriter::PutLE(std::uint64_t v, std::size_t n) {
    std::uint8_t* p = ReserveStreamSpace(n);
    // The low byte goes first: 300 with n = 2 is stored as 0x2C, 0x01. Bits above the n bytes are
    // dropped, so the value must fit.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void TKXDBStreamBlockWriter::PutBytes(const void* data, std::size_t n) {
    // The guard keeps memcpy away from a null pointer when there is nothing to copy.
    if (n > 0) std::memcpy(ReserveStreamSpace(n), data, n);
}

std::uint8_t* TKXDBStreamBlockWriter::AppendDirect(std::size_t n) {
    // Staged bytes must reach the block first, or the direct bytes would land ahead of data
    // written earlier. Going around the staging buffer saves a large value a second copy.
    FlushStreamBuffer();
    const std::size_t at = result_.size();
    result_.resize(at + n);
    return result_.data() + at;
}

void TKXDBStreamBlockWriter::PutHeader(const TKXDBDigest& signature, std::uint16_t fieldCount) {
    PutBytes(signature.data(), signature.size());
    PutLE(static_cast<std::uint64_t>(TKXDBStreamFormat::DigestVersion), 8);
    PutLE(fieldCount, 2);
}

void TKXDBStreamBlockWriter::PutFieldDefinition(EngineFieldType type, std::uint16_t size, std::uint8_t scale,
                                                const std::string& name) {
    PutByte(type);
    PutLE(size, 2);
    PutByte(scale);
    // The length has to fit the single byte in front of the name, so a name of 300 characters is
    // stored as its first 255.
    const std::size_t length = std::min<std::size_t>(name.size(), 255);
    PutByte(static_cast<std::uint8_t>(length));
    PutBytes(name.data(), length);
}

void TKXDBStreamBlockWriter::Finish() {
    FlushStreamBuffer();
    // The sum is taken before the trailer is appended, so it covers neither the mark nor itself.
    // This has to be the last call on a block, since later bytes would end up behind the trailer.
    const TKXDBDigest sum = ComputeMD5Digest(result_.data(), result_.size());
    result_.insert(result_.end(), TKXDBStreamFormat::DigestMark,
                   TKXDBStreamFormat::DigestMark + sizeof TKXDBStreamFormat::DigestMark);
    result_.insert(result_.end(), sum.begin(), sum.end());
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

TKXDBStreamBlockReader::TKXDBStreamBlockReader(const std::uint8_t* data, std::int64_t size, TKXDBErrorItems items)
    : data_(data), size_(size), items_(std::move(items)) {}

// Does no bounds check of its own, so the caller compares Left with n first. The cast before the
// shift is needed because a byte promotes to int, too narrow for shifts up to 56.
std::uint64_t TKXDBStreamBlockReader::TakeLE(std::size_t n) {
    const std::uint8_t* p = Take(static_cast<std::int64_t>(n));
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void TKXDBStreamBlockReader::RaiseStreamError(const std::string& message, const std::string& field) const {
    // Works on a copy, which keeps the caller's items unchanged in this const method.
    TKXDBErrorItems items = items_;
    items.Message = message;
    items.Field = field;
    kxdb::RaiseError(KXDB_LOADSTREAMERROR, items);
}

bool TKXDBStreamBlockReader::ReadHeader(const TKXDBEngineManager& engine) {
    // The length test comes first, so the signature check is not given fewer than 16 bytes.
    if (Left() < 16 || !engine.IsValidSignatureDigest(data_ + pos_)) RaiseStreamError(TKXDBStreamFormat::InvalidSignature);
    Take(16);
    if (Left() < 8) RaiseStreamError(TKXDBStreamFormat::InvalidVersion);
    version_ = static_cast<std::int64_t>(TakeLE(8));
    if (version_ == TKXDBStreamFormat::DigestVersion) {
        // The whole block is checked before anything else is read.
        if (Left() < TKXDBStreamFormat::TrailerSize) RaiseStreamError(TKXDBStreamFormat::InvalidDigest);
        const std::int64_t body = size_ - TKXDBStreamFormat::TrailerSize;
        const std::uint8_t* trailer = data_ + body;
        const TKXDBDigest sum = ComputeMD5Digest(data_, static_cast<std::size_t>(body));
        if (std::memcmp(trailer, TKXDBStreamFormat::DigestMark, sizeof TKXDBStreamFormat::DigestMark) != 0 ||
            std::memcmp(trailer + sizeof TKXDBStreamFormat::DigestMark, sum.data(), sum.size()) != 0)
            RaiseStreamError(TKXDBStreamFormat::InvalidDigest);
        // From here on Left reaches 0 at the end of the last record. In a block of 124 bytes the
        // body is 100, and 76 bytes remain behind the 24 of signature and version.
        size_ = body;
        return false;
    }
    // The version was read as a signed number, so one with its top bit set is negative and is
    // refused below.
    if (version_ > 0 && version_ <= TKXDBStreamFormat::OldVersion) return true;
    RaiseStreamError(TKXDBStreamFormat::InvalidVersion);
}

std::uint16_t TKXDBStreamBlockReader::ReadFieldCount() {
    if (Left() < 2) RaiseStreamError(TKXDBStreamFormat::InvalidFieldCount);
    const auto fieldCount = static_cast<std::uint16_t>(TakeLE(2));
    if (fieldCount > TKXDBStreamFormat::MaxFields) RaiseStreamError(TKXDBStreamFormat::InvalidFieldCount);
    return fieldCount;
}

TKXDBStreamFieldDef TKXDBStreamBlockReader::ReadFieldDefinition() {
    const std::size_t sizeBytes = version_ >= TKXDBStreamFormat::TwoByteSizeVersion ? 2 : 1;
    TKXDBStreamFieldDef field;
    // The fixed part is 5 bytes, or 4 with a one-byte size. The name is checked separately once
    // its length is known.
    if (Left() < static_cast<std::int64_t>(1 + sizeBytes + 1 + 1)) RaiseStreamError(TKXDBStreamFormat::InvalidFieldDefs);
    field.Type = *Take(1);
    field.Size = static_cast<std::uint16_t>(TakeLE(sizeBytes));
    field.Scale = *Take(1);
    const std::uint8_t length = *Take(1);
    if (Left() < length) RaiseStreamError(TKXDBStreamFormat::InvalidFieldDefs);
    field.Name.assign(reinterpret_cast<const char*>(Take(length)), length);
    // A type without a value form, or a fixed-size type of another size,
    // cannot be read value by value.
    if (!IsValidEngineFieldType(field.Type) ||
        (HasFixedValueSize(field.Type) && field.Size != FieldPhysicalSize(field.Type, kxstNone, 0)))
        RaiseStreamError(TKXDBStreamFormat::InvalidFieldDefs, field.Name);
    return field;
}

TKXDBStreamRecordHeader TKXDBStreamBlockReader::ReadRecordHeader() {
    // This comes to 25 bytes with the hash and 9 without it. One check covers the whole part, so
    // the takes below need none.
    const std::int64_t need = 4 + 4 + (version_ >= TKXDBStreamFormat::RecordHashVersion ? 16 : 0) + 1;
    if (Left() < need) RaiseStreamError(TKXDBStreamFormat::InvalidDataValue);
    TKXDBStreamRecordHeader header;
    header.RecordNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(TakeLE(4)));
    header.RecordID = static_cast<std::int32_t>(static_cast<std::uint32_t>(TakeLE(4)));
    if (version_ >= TKXDBStreamFormat::RecordHashVersion) std::memcpy(header.Hash, Take(16), 16);
    header.Status = *Take(1);
    return header;
}

}  // namespace kxdb
