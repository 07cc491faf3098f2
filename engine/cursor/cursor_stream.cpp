// Table streams: the records of a cursor written into one block of bytes and
// read back into a table.
//
// Layout (integers little-endian):
//   signature digest (16), engine version (8), field count n (2, at most 1024),
//   n field definitions: type (1), physical size (2; 1 before version 40200),
//                        scale (1), name (length byte and characters),
//   records until the end of the trailer (or of the block),
//   from version KXDB_STREAM_DIGEST_VERSION a trailer of 24 bytes: the mark
//   "KXDBMD5" and a zero byte (8), the MD5 of every byte before the trailer
//   (16).
// Streams of versions up to KXDB_STREAM_ENGINE_VERSION (44800) carry no
// trailer and load with a warning; any other version is refused. Older
// readers take the new version for a recent one and the trailer for a
// damaged record: a new stream is refused by them, never loaded wrongly.
// A record of modes 1 and 2 starts with its record number (4), RecordID (4),
// RecordHash (16; not before version 41800) and status (1). Then one value
// per field definition: a presence byte (1 = a value follows), and for a
// present value either a 4-byte length and the BLOB's bytes or the stored
// value bytes of the field's physical size.
//
// The reader checks the digest, then every size against the bytes left
// before it reads or allocates anything, and reads and converts every record
// once before it applies the first, so that a truncated or damaged block
// fails with KXDB_LOADSTREAMERROR and leaves the table as it was. Format errors are
// never handed to the update-error callback of mode 2: the values of a record
// are read completely before the record is applied, and only the apply
// (insert, update or delete) can be answered with retry or abort. The
// applies run in a transaction of their own over the table, so a failed
// apply leaves the table as it was too.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Staging buffer in front of the result block.
constexpr std::size_t kStagingSize = 65536;
// Versions from which sizes take 2 bytes and records carry their RecordHash.
constexpr std::int64_t kTwoByteSizeVersion = 40200;
constexpr std::int64_t kRecordHashVersion = 41800;
constexpr std::uint16_t kMaxStreamFields = 1024;
constexpr char kDigestMark[8] = {'K', 'X', 'D', 'B', 'M', 'D', '5', '\0'};
constexpr std::int64_t kTrailerSize = 8 + 16;
// Scratch buffer of a converted value: any field value and its text fit.
constexpr std::size_t kValueScratchSize = 1024;

constexpr const char* kInvalidSignature = "Invalid signature in stream data";
constexpr const char* kInvalidVersion = "Invalid engine version number in stream data";
constexpr const char* kInvalidDigest = "Invalid digest of stream data";
constexpr const char* kInvalidFieldCount = "Invalid field count in stream data";
constexpr const char* kInvalidFieldDefs = "Invalid field definitions in stream data";
constexpr const char* kInvalidNullByte = "Invalid NULL byte in stream data";
constexpr const char* kInvalidDataValue = "Invalid data value in stream data";
constexpr const char* kInvalidBlobSize = "Invalid BLOB field size in stream data";
constexpr const char* kInvalidBlobData = "Invalid BLOB data value in stream data";

// A type whose stored value has one fixed size.
bool HasFixedValueSize(EngineFieldType type) {
    return type != kxftString && type != kxftBytes && type != kxftVarBytes && type != kxftBLOB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Working state
// ---------------------------------------------------------------------------

struct TKXDBCursor::StreamWriter {
    std::vector<std::uint8_t>* result = nullptr;
    std::vector<std::uint8_t> staging;

    void PutByte(TKXDBCursor& c, std::uint8_t v) { *c.ReserveStreamSpace(*this, 1) = v; }
    void PutLE(TKXDBCursor& c, std::uint64_t v, std::size_t n) {
        std::uint8_t* p = c.ReserveStreamSpace(*this, n);
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void PutBytes(TKXDBCursor& c, const void* data, std::size_t n) {
        if (n > 0) std::memcpy(c.ReserveStreamSpace(*this, n), data, n);
    }
};

struct TKXDBCursor::StreamReader {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t pos = 0;
    std::int64_t version = 0;
    std::uint8_t mode = 0;

    // A stream field definition and the cursor field it loads into.
    struct Field {
        EngineFieldType type = kxftNone;
        std::uint16_t size = 0;
        std::uint8_t scale = 0;
        std::string name;
        const TKXDBFieldDescriptor* target = nullptr;
        std::int32_t access = 0;
    };
    std::vector<Field> fields;

    // Header part of the current record.
    std::int32_t recordNumber = 0;
    std::int32_t recordID = 0;
    std::uint8_t hash[16] = {};
    std::uint8_t status = 0;

    // BLOB values of the current record: where their bytes lie in the block.
    struct Blob {
        std::int32_t access = 0;
        bool present = false;
        std::int64_t offset = 0;
        std::uint32_t length = 0;
    };
    std::vector<Blob> blobs;

    // New record, the copy an attempt writes, the record before the change.
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> copy;
    std::vector<std::uint8_t> old;

    std::int64_t Left() const { return size - pos; }
    const std::uint8_t* Take(std::int64_t n) {
        const std::uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    std::uint64_t TakeLE(std::size_t n) {
        const std::uint8_t* p = Take(static_cast<std::int64_t>(n));
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        return v;
    }
};

struct TKXDBCursor::StreamOrderState {
    bool entered = false;
    std::uint8_t index = 0;
    bool rangeActive = false;
    TKXDBKeyBuffer rangeStart{};
    TKXDBKeyBuffer rangeEnd{};
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::uint8_t* TKXDBCursor::ReserveStreamSpace(StreamWriter& writer, std::size_t n) {
    if (writer.staging.size() + n > kStagingSize) FlushStreamBuffer(writer);
    const std::size_t at = writer.staging.size();
    writer.staging.resize(at + n);
    return writer.staging.data() + at;
}

void TKXDBCursor::FlushStreamBuffer(StreamWriter& writer) {
    writer.result->insert(writer.result->end(), writer.staging.begin(), writer.staging.end());
    writer.staging.clear();
}

void TKXDBCursor::RaiseStreamError(const std::string& message, const std::string& field) const {
    TKXDBErrorItems items = ErrorItems();
    items.Message = message;
    items.Field = field;
    kxdb::RaiseError(KXDB_LOADSTREAMERROR, items);
}

void TKXDBCursor::EnterStreamRecordOrder(StreamOrderState& state) {
    state.index = activeIndex_;
    state.rangeActive = rangeActive_;
    state.rangeStart = rangeStartKey_;
    state.rangeEnd = rangeEndKey_;
    state.entered = true;
    ClearRange();
    SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    RecalcRangeAndFilters();
}

void TKXDBCursor::LeaveStreamRecordOrder(const StreamOrderState& state) {
    if (!state.entered) return;
    SetActiveIndex(state.index);
    rangeStartKey_ = state.rangeStart;
    rangeEndKey_ = state.rangeEnd;
    rangeActive_ = state.rangeActive;
    UpdateFilterState();
    Resynchronize();
}

int TKXDBCursor::DoUpdateError(std::int32_t recordNumber, std::uint8_t* record, int kind, std::exception_ptr error,
                               std::uint8_t* oldRecord) {
    int answer = KXDB_UPDATE_ERROR_FAIL;
    if (OnUpdateError) answer = OnUpdateError(recordNumber, record, kind, error, oldRecord);
    // Handles the callback opened on the record before the change.
    if (oldRecord != nullptr) {
        for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
            const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
            if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
            const std::int32_t access = FieldAccessNumber(*desc);
            for (int guard = 0; guard < 1024 && GetLEInt32(oldRecord + desc->Offset + 1) < 0; ++guard) {
                try {
                    FreeBlob(access, oldRecord, false);
                } catch (...) {
                    break;
                }
            }
        }
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

void TKXDBCursor::WriteStreamRecord(StreamWriter& writer, std::uint8_t* record, std::int32_t recordNumber,
                                    bool header, bool blobsAsNull) {
    if (header) {
        writer.PutLE(*this, static_cast<std::uint32_t>(recordNumber), 4);
        writer.PutLE(*this, static_cast<std::uint32_t>(GetRecordID(record)), 4);
        std::uint8_t hash[16];
        GetRecordHash(record, hash);
        writer.PutBytes(*this, hash, 16);
        writer.PutByte(*this, GetRecordStatus(record));
    }
    for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
        const bool isBlob = desc->FieldType == kxftBLOB;
        // A deleted slot's BLOB chain was given back when it was deleted: it
        // is written as NULL (a loader skips the values of deleted records).
        const bool present = record[desc->Offset] != 0 && !(isBlob && blobsAsNull);
        writer.PutByte(*this, present ? 1 : 0);
        if (!present) continue;
        if (!isBlob) {
            writer.PutBytes(*this, record + desc->Offset + 1, desc->PhysicalSize);
            continue;
        }
        const std::int32_t access = FieldAccessNumber(*desc);
        std::uint32_t size = 0;
        OpenBlob(access, record, KXDB_BLOB_OPEN_READ, false, false, size);
        try {
            writer.PutLE(*this, size, 4);
            FlushStreamBuffer(writer);
            std::vector<std::uint8_t>& result = *writer.result;
            const std::size_t at = result.size();
            result.resize(at + size);
            std::uint32_t got = 0;
            if (size > 0) GetBlob(access, record, 0, result.data() + at, size, got, false);
            if (got != size) kxdb::RaiseError(KXDB_MEMOCORRUPT, ErrorItems());
        } catch (...) {
            try {
                FreeBlob(access, record, false);
            } catch (...) {
            }
            throw;
        }
        FreeBlob(access, record, false);
    }
}

void TKXDBCursor::SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted,
                               std::uint8_t mode) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    backend_->SaveToStream(block, size, progressWanted, mode);
}

void TKXDBCursor::LocalSaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool /*progressWanted*/,
                                    std::uint8_t mode) {
    block.clear();
    size = 0;
    StreamWriter writer;
    writer.result = &block;
    writer.staging.reserve(kStagingSize);
    TKXDBProgressReporter progress(GetProgressStep(), [this](std::int32_t p) { DoProgress(p); });

    StreamOrderState order;
    try {
        if (mode == 2) EnterStreamRecordOrder(order);
        const TKXDBDigest& digest = EngineManager().SignatureDigest();
        writer.PutBytes(*this, digest.data(), digest.size());
        writer.PutLE(*this, static_cast<std::uint64_t>(KXDB_STREAM_DIGEST_VERSION), 8);
        writer.PutLE(*this, cursorFieldCount_, 2);
        for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
            const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
            writer.PutByte(*this, desc->FieldType);
            writer.PutLE(*this, desc->PhysicalSize, 2);
            writer.PutByte(*this, desc->PhysicalScale);
            const std::size_t length = std::min<std::size_t>(desc->Name.size(), 255);
            writer.PutByte(*this, static_cast<std::uint8_t>(length));
            writer.PutBytes(*this, desc->Name.data(), length);
        }

        std::vector<std::uint8_t> record(recordSize_, 0);
        if (mode == 2) {
            // Every changed slot in record-number order, read as stored.
            const std::uint32_t slots = GetRecordSlotCount();
            for (std::uint32_t n = 1; n <= slots; ++n) {
                if (!ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, false, record.data()))
                    kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
                const std::uint8_t status = GetRecordStatus(record.data());
                if (status != KXDB_RECORD_LIVE) {
                    WriteStreamRecord(writer, record.data(), GetRecordNumber(record.data()), true,
                                      status == KXDB_RECORD_DELETED);
                }
                progress.Update(n, slots);
            }
        } else {
            const std::int64_t count = GetRecordCount();
            std::int64_t counter = 0;
            SetToBegin();
            while (GetNextRecord(record.data()) == KXDB_READ_OK) {
                WriteStreamRecord(writer, record.data(), GetCurrentRecordNumber(), mode == 1, false);
                progress.Update(++counter, count);
            }
        }
        FlushStreamBuffer(writer);
        const TKXDBDigest sum = ComputeMD5Digest(block.data(), block.size());
        block.insert(block.end(), kDigestMark, kDigestMark + sizeof kDigestMark);
        block.insert(block.end(), sum.begin(), sum.end());
    } catch (...) {
        try {
            LeaveStreamRecordOrder(order);
        } catch (...) {
        }
        block.clear();
        throw;
    }
    LeaveStreamRecordOrder(order);
    progress.Finish();
    size = static_cast<std::int64_t>(block.size());
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

void TKXDBCursor::ReadStreamRecordHeader(StreamReader& reader) {
    const std::int64_t need = 4 + 4 + (reader.version >= kRecordHashVersion ? 16 : 0) + 1;
    if (reader.Left() < need) RaiseStreamError(kInvalidDataValue);
    reader.recordNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.TakeLE(4)));
    reader.recordID = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.TakeLE(4)));
    if (reader.version >= kRecordHashVersion)
        std::memcpy(reader.hash, reader.Take(16), 16);
    else
        std::memset(reader.hash, 0, 16);
    reader.status = *reader.Take(1);
}

void TKXDBCursor::ReadStreamFieldValues(StreamReader& reader, std::uint8_t* record, bool store) {
    reader.blobs.clear();
    for (const StreamReader::Field& field : reader.fields) {
        if (reader.Left() < 1) RaiseStreamError(kInvalidNullByte, field.name);
        const std::uint8_t presence = *reader.Take(1);
        const TKXDBFieldDescriptor& desc = *field.target;
        const bool tableBlob = desc.FieldType == kxftBLOB;
        if (presence != 1) {
            if (!store) continue;
            if (tableBlob)
                reader.blobs.push_back({field.access, false, 0, 0});
            else
                SetFieldData(field.access, record, nullptr);
            continue;
        }
        if (tableBlob || field.type == kxftBLOB) {
            // A BLOB value is a length and its bytes: it only loads into a
            // BLOB field.
            if (!tableBlob || field.type != kxftBLOB) RaiseStreamError(kInvalidDataValue, field.name);
            if (reader.Left() < 4) RaiseStreamError(kInvalidBlobSize, field.name);
            const auto length = static_cast<std::uint32_t>(reader.TakeLE(4));
            if (static_cast<std::int64_t>(length) > reader.Left()) RaiseStreamError(kInvalidBlobData, field.name);
            if (store) reader.blobs.push_back({field.access, true, reader.pos, length});
            reader.Take(length);
            continue;
        }
        if (reader.Left() < field.size) RaiseStreamError(kInvalidDataValue, field.name);
        const std::uint8_t* bytes = reader.Take(field.size);
        if (!store) continue;
        if (field.type == desc.FieldType && field.size == desc.PhysicalSize) {
            SetFieldData(field.access, record, bytes);
            continue;
        }
        std::vector<std::uint8_t> value(
            std::max<std::size_t>({kValueScratchSize, field.size, static_cast<std::size_t>(desc.PhysicalSize)}), 0);
        std::memcpy(value.data(), bytes, field.size);
        if (!ConvertFieldValue(field.type, field.size, field.scale, desc.FieldType, desc.PhysicalSize,
                               desc.PhysicalScale, value.data()))
            RaiseStreamError(kInvalidDataValue, field.name);
        SetFieldData(field.access, record, value.data());
    }
}

void TKXDBCursor::ApplyStreamBlobs(StreamReader& reader, std::uint8_t* record, const std::uint8_t* oldRecord) {
    if (oldRecord != nullptr) {
        // An update keeps the stored chains: the new contents are written
        // over them, and fields the stream does not carry keep theirs.
        for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
            const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
            if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
            std::memcpy(record + desc->Offset, oldRecord + desc->Offset, 1u + desc->PhysicalSize);
        }
    }
    for (const StreamReader::Blob& blob : reader.blobs) {
        const TKXDBFieldDescriptor* desc = GetFieldDesc(blob.access);
        const bool hasChain = GetLEInt32(record + desc->Offset + 1) != 0;
        if (!blob.present && !hasChain) {
            SetFieldData(blob.access, record, nullptr);
            continue;
        }
        std::uint32_t size = 0;
        OpenBlob(blob.access, record, KXDB_BLOB_OPEN_WRITE, false, true, size);
        TruncateBlob(blob.access, record, 0, false);
        if (blob.present && blob.length > 0)
            PutBlob(blob.access, record, 0, reader.data + blob.offset, blob.length, false);
        if (!blob.present) SetFieldData(blob.access, record, nullptr, false, true);
    }
}

void TKXDBCursor::NextStreamRecord(StreamReader& reader) {
    std::uint8_t* record = reader.record.data();
    std::uint8_t* copy = reader.copy.data();
    std::uint8_t* old = reader.old.data();

    if (reader.mode == 0) {
        InitRecord(record);
        ReadStreamFieldValues(reader, record, true);
        ApplyStreamBlobs(reader, record, nullptr);
        AppendRecord(record, false, true);
        return;
    }
    ReadStreamRecordHeader(reader);
    if (reader.mode == 1) {
        InitRecord(record);
        ReadStreamFieldValues(reader, record, true);
        SetRecordNumber(record, reader.recordNumber);
        SetRecordID(record, reader.recordID);
        // The RecordHash is the digest of the record as it is stored here
        // (equal to the stream's when the fields match): it is computed, so
        // that a converted or completed record never carries a hash of other
        // data.
        ApplyStreamBlobs(reader, record, nullptr);
        AppendRecord(record, false, true, false, false, true);
        return;
    }

    // Mode 2: a change list.
    const std::int32_t n = reader.recordNumber;
    const bool deleted = reader.status == KXDB_RECORD_DELETED;
    int kind = KXDB_UPDATE_KIND_INSERT;
    if (deleted) {
        ReadStreamFieldValues(reader, record, false);
        if (n == 0) return;  // a new record that was deleted again
        kind = KXDB_UPDATE_KIND_DELETE;
    } else {
        InitRecord(record);
        ReadStreamFieldValues(reader, record, true);
        SetRecordID(record, reader.recordID);
        kind = n != 0 ? KXDB_UPDATE_KIND_UPDATE : KXDB_UPDATE_KIND_INSERT;
    }

    // Reads record n into the current record buffer and old; a slot that
    // holds no live record is a record another session deleted.
    auto readTarget = [&] {
        ReadRecordByNumber(n);
        const std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
        if (n < 1 || GetRecordNumber(current) != n || GetRecordStatus(current) == KXDB_RECORD_DELETED)
            kxdb::RaiseError(KXDB_KEYORRECDELETED, ErrorItems());
        std::memcpy(old, current, recordSize_);
    };

    for (;;) {
        ClearRecord(old);
        std::memcpy(copy, record, recordSize_);
        try {
            if (kind == KXDB_UPDATE_KIND_DELETE) {
                readTarget();
                std::memcpy(copy, old, recordSize_);
                DeleteRecord(copy, false);
            } else if (kind == KXDB_UPDATE_KIND_UPDATE) {
                readTarget();
                const std::uint16_t code = GetCurRecord(old, true);
                if (code != KXDB_READ_OK) kxdb::RaiseError(code, ErrorItems());
                SetRecordNumber(copy, n);
                ApplyStreamBlobs(reader, copy, old);
                ModifyRecord(copy, true, false);
            } else {
                SetRecordNumber(copy, 0);
                ApplyStreamBlobs(reader, copy, nullptr);
                AppendRecord(copy, false, true);
            }
            return;
        } catch (const EKXDBAbort&) {
            throw;
        } catch (const std::exception&) {
            const std::exception_ptr error = std::current_exception();
            if (kind == KXDB_UPDATE_KIND_UPDATE) {
                try {
                    CancelRecord();
                } catch (...) {
                }
            }
            // Handles opened for the failed attempt.
            FreeAllBlobs(false);
            const int answer = DoUpdateError(n, record, kind, error, old);
            if (answer == KXDB_UPDATE_ERROR_RETRY) continue;
            if (answer == KXDB_UPDATE_ERROR_ABORT) throw EKXDBAbort();
            std::rethrow_exception(error);
        }
    }
}

void TKXDBCursor::LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag,
                                 bool progressWanted, std::uint8_t mode) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    backend_->LoadFromStream(block, size, remoteFlag, progressWanted, mode);
}

void TKXDBCursor::LocalLoadFromStream(const std::uint8_t* block, std::int64_t size, bool /*remoteFlag*/,
                                      bool /*progressWanted*/, std::uint8_t mode) {
    TKXDBProgressReporter progress(GetProgressStep(), [this](std::int32_t p) { DoProgress(p); });
    if (size < 1 || block == nullptr) {
        progress.Finish();
        return;
    }

    StreamReader reader;
    reader.data = block;
    reader.size = size;
    reader.mode = mode;

    // ---- header ----
    if (reader.Left() < 16 || !EngineManager().IsValidSignatureDigest(reader.data)) RaiseStreamError(kInvalidSignature);
    reader.Take(16);
    if (reader.Left() < 8) RaiseStreamError(kInvalidVersion);
    reader.version = static_cast<std::int64_t>(reader.TakeLE(8));
    if (reader.version == KXDB_STREAM_DIGEST_VERSION) {
        // The whole block is checked before anything else is read.
        if (reader.Left() < kTrailerSize) RaiseStreamError(kInvalidDigest);
        const std::int64_t body = size - kTrailerSize;
        const std::uint8_t* trailer = block + body;
        const TKXDBDigest sum = ComputeMD5Digest(block, static_cast<std::size_t>(body));
        if (std::memcmp(trailer, kDigestMark, sizeof kDigestMark) != 0 ||
            std::memcmp(trailer + sizeof kDigestMark, sum.data(), sum.size()) != 0)
            RaiseStreamError(kInvalidDigest);
        reader.size = body;
    } else if (reader.version > 0 && reader.version <= KXDB_STREAM_ENGINE_VERSION) {
        DoLog("Stream data carries no digest of its content (older format) and is loaded unchecked");
    } else {
        RaiseStreamError(kInvalidVersion);
    }
    if (reader.Left() < 2) RaiseStreamError(kInvalidFieldCount);
    const auto fieldCount = static_cast<std::uint16_t>(reader.TakeLE(2));
    if (fieldCount > kMaxStreamFields) RaiseStreamError(kInvalidFieldCount);

    // ---- field definitions ----
    const std::size_t sizeBytes = reader.version >= kTwoByteSizeVersion ? 2 : 1;
    reader.fields.reserve(fieldCount);
    for (std::uint16_t i = 0; i < fieldCount; ++i) {
        StreamReader::Field field;
        if (reader.Left() < static_cast<std::int64_t>(1 + sizeBytes + 1 + 1)) RaiseStreamError(kInvalidFieldDefs);
        field.type = *reader.Take(1);
        field.size = static_cast<std::uint16_t>(reader.TakeLE(sizeBytes));
        field.scale = *reader.Take(1);
        const std::uint8_t length = *reader.Take(1);
        if (reader.Left() < length) RaiseStreamError(kInvalidFieldDefs);
        field.name.assign(reinterpret_cast<const char*>(reader.Take(length)), length);
        // A type without a value form, or a fixed-size type of another size,
        // cannot be read value by value.
        if (!IsValidEngineFieldType(field.type) ||
            (HasFixedValueSize(field.type) && field.size != FieldPhysicalSize(field.type, kxstNone, 0)))
            RaiseStreamError(kInvalidFieldDefs, field.name);
        field.target = FindFieldDesc(field.name);
        field.access = FieldAccessNumber(*field.target);
        reader.fields.push_back(std::move(field));
        progress.Update(reader.pos, reader.size);
    }
    // Records of mode 0 without fields would take no bytes: nothing could
    // ever end them.
    if (mode == 0 && reader.fields.empty() && reader.Left() > 0) RaiseStreamError(kInvalidFieldCount);

    const bool savedKeepRecordIDs = keepRecordIDs_;
    StreamOrderState order;
    auto finish = [&] {
        keepRecordIDs_ = savedKeepRecordIDs;
        FreeAllBlobs(false);
        LeaveStreamRecordOrder(order);
        // Every mode: the cursor sees what was loaded.
        Resynchronize();
    };
    // Every record is read and converted once before the first is applied:
    // a stream that ends early or holds a value that cannot load changes
    // nothing.
    if (reader.Left() > 0) {
        const std::int64_t start = reader.pos;
        std::vector<std::uint8_t> scratch(recordSize_, 0);
        while (reader.Left() > 0) {
            if (mode != 0) ReadStreamRecordHeader(reader);
            InitRecord(scratch.data());
            // A deleted slot of a change list is read, not converted.
            ReadStreamFieldValues(reader, scratch.data(), !(mode == 2 && reader.status == KXDB_RECORD_DELETED));
        }
        reader.pos = start;
        reader.blobs.clear();
    }
    // The records are applied inside a transaction of their own over this
    // table: a record that fails (a key violation, a full disk) takes the
    // ones applied before it back with it. Inside the caller's transaction
    // the caller decides. An update-error answer that ends the load keeps
    // what was applied up to there.
    TKXDBDatabaseManager& database = *databaseManager_;
    bool ownTransaction = false;
    try {
        if (reader.Left() > 0) {
            if (!database.InTransaction() && !readOnly_) {
                database.StartTransaction(false, {tableManager_->TableName()});
                ownTransaction = database.InTransaction();
            }
            if (mode == 1) keepRecordIDs_ = true;
            if (mode == 2) EnterStreamRecordOrder(order);
            reader.record.assign(recordSize_, 0);
            reader.copy.assign(recordSize_, 0);
            reader.old.assign(recordSize_, 0);
            while (reader.Left() > 0) {
                NextStreamRecord(reader);
                progress.Update(reader.pos, reader.size);
            }
            if (ownTransaction) {
                FreeAllBlobs(false);
                database.Commit(true, true);
                ownTransaction = false;
            }
        }
    } catch (const EKXDBAbort&) {
        if (ownTransaction) {
            try {
                FreeAllBlobs(false);
                database.Commit(true, true);
            } catch (...) {
                try {
                    database.Rollback();
                } catch (...) {
                }
            }
        }
        try {
            finish();
        } catch (...) {
        }
        progress.Finish();
        throw;
    } catch (...) {
        if (ownTransaction) {
            // Ours (also when its commit failed): nothing of the load stays.
            try {
                FreeAllBlobs(false);
            } catch (...) {
            }
            try {
                database.Rollback();
            } catch (...) {
            }
        }
        try {
            finish();
        } catch (...) {
        }
        progress.Finish();
        throw;
    }
    finish();
    progress.Finish();
}

}  // namespace kxdb
