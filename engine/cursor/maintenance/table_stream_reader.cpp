#include "engine/cursor/maintenance/table_stream_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/maintenance/stream_record_order.h"
#include "engine/cursor/maintenance/transfer_access.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Scratch buffer of a converted value: any field value and its text fit.
constexpr std::size_t kValueScratchSize = 1024;

}  // namespace

TKXDBTableStreamReader::TKXDBTableStreamReader(TKXDBCursor& cursor, const std::uint8_t* block, std::int64_t size,
                                               std::uint8_t mode)
    : cursor_(cursor), block_(block), blockSize_(size), mode_(mode), reader_(block, size, cursor.ErrorItems()) {}

void TKXDBTableStreamReader::ReadStreamRecordHeader() { header_ = reader_.ReadRecordHeader(); }

void TKXDBTableStreamReader::ReadStreamFieldValues(std::uint8_t* record, bool store) {
    blobs_.clear();
    for (const Field& field : fields_) {
        const std::string& name = field.def.Name;
        if (reader_.Left() < 1) reader_.RaiseStreamError(TKXDBStreamFormat::InvalidNullByte, name);
        const std::uint8_t presence = *reader_.Take(1);
        const TKXDBFieldDescriptor& desc = *field.target;
        const bool tableBlob = desc.FieldType == kxftBLOB;
        if (presence != 1) {
            if (!store) continue;
            if (tableBlob)
                blobs_.push_back({field.access, false, 0, 0});
            else
                cursor_.SetFieldData(field.access, record, nullptr);
            continue;
        }
        if (tableBlob || field.def.Type == kxftBLOB) {
            // A BLOB value is a length and its bytes: it only loads into a
            // BLOB field.
            if (!tableBlob || field.def.Type != kxftBLOB)
                reader_.RaiseStreamError(TKXDBStreamFormat::InvalidDataValue, name);
            if (reader_.Left() < 4) reader_.RaiseStreamError(TKXDBStreamFormat::InvalidBlobSize, name);
            const auto length = static_cast<std::uint32_t>(reader_.TakeLE(4));
            if (static_cast<std::int64_t>(length) > reader_.Left())
                reader_.RaiseStreamError(TKXDBStreamFormat::InvalidBlobData, name);
            if (store) blobs_.push_back({field.access, true, reader_.Pos(), length});
            reader_.Take(length);
            continue;
        }
        if (reader_.Left() < field.def.Size) reader_.RaiseStreamError(TKXDBStreamFormat::InvalidDataValue, name);
        const std::uint8_t* bytes = reader_.Take(field.def.Size);
        if (!store) continue;
        if (field.def.Type == desc.FieldType && field.def.Size == desc.PhysicalSize) {
            cursor_.SetFieldData(field.access, record, bytes);
            continue;
        }
        std::vector<std::uint8_t> value(
            std::max<std::size_t>({kValueScratchSize, field.def.Size, static_cast<std::size_t>(desc.PhysicalSize)}),
            0);
        std::memcpy(value.data(), bytes, field.def.Size);
        if (!ConvertFieldValue(field.def.Type, field.def.Size, field.def.Scale, desc.FieldType, desc.PhysicalSize,
                               desc.PhysicalScale, value.data()))
            reader_.RaiseStreamError(TKXDBStreamFormat::InvalidDataValue, name);
        cursor_.SetFieldData(field.access, record, value.data());
    }
}

void TKXDBTableStreamReader::ApplyStreamBlobs(std::uint8_t* record, const std::uint8_t* oldRecord) {
    if (oldRecord != nullptr) {
        // An update keeps the stored chains: the new contents are written
        // over them, and fields the stream does not carry keep theirs.
        for (std::int32_t n = 1; n <= cursor_.CursorFieldCount(); ++n) {
            const TKXDBFieldDescriptor* desc = cursor_.CursorFieldDesc(n);
            if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
            std::memcpy(record + desc->Offset, oldRecord + desc->Offset, 1u + desc->PhysicalSize);
        }
    }
    for (const Blob& blob : blobs_) {
        const TKXDBFieldDescriptor* desc = cursor_.GetFieldDesc(blob.access);
        const bool hasChain = GetLEInt32(record + desc->Offset + 1) != 0;
        if (!blob.present && !hasChain) {
            cursor_.SetFieldData(blob.access, record, nullptr);
            continue;
        }
        std::uint32_t size = 0;
        cursor_.OpenBlob(blob.access, record, KXDB_BLOB_OPEN_WRITE, false, true, size);
        cursor_.TruncateBlob(blob.access, record, 0, false);
        if (blob.present && blob.length > 0)
            cursor_.PutBlob(blob.access, record, 0, reader_.Data() + blob.offset, blob.length, false);
        if (!blob.present) cursor_.SetFieldData(blob.access, record, nullptr, false, true);
    }
}

void TKXDBTableStreamReader::NextStreamRecord() {
    std::uint8_t* record = record_.data();
    std::uint8_t* copy = copy_.data();
    std::uint8_t* old = old_.data();
    const std::size_t recordSize = cursor_.RecordSize();

    if (mode_ == 0) {
        cursor_.InitRecord(record);
        ReadStreamFieldValues(record, true);
        ApplyStreamBlobs(record, nullptr);
        cursor_.AppendRecord(record, false, true);
        return;
    }
    ReadStreamRecordHeader();
    if (mode_ == 1) {
        cursor_.InitRecord(record);
        ReadStreamFieldValues(record, true);
        TKXDBCursor::SetRecordNumber(record, header_.RecordNumber);
        TKXDBCursor::SetRecordID(record, header_.RecordID);
        // The RecordHash is the digest of the record as it is stored here
        // (equal to the stream's when the fields match): it is computed, so
        // that a converted or completed record never carries a hash of other
        // data.
        ApplyStreamBlobs(record, nullptr);
        cursor_.AppendRecord(record, false, true, false, false, true);
        return;
    }

    // Mode 2: a change list.
    const std::int32_t n = header_.RecordNumber;
    const bool deleted = header_.Status == KXDB_RECORD_DELETED;
    int kind = TKXDBCursor::KXDB_UPDATE_KIND_INSERT;
    if (deleted) {
        ReadStreamFieldValues(record, false);
        if (n == 0) return;  // a new record that was deleted again
        kind = TKXDBCursor::KXDB_UPDATE_KIND_DELETE;
    } else {
        cursor_.InitRecord(record);
        ReadStreamFieldValues(record, true);
        TKXDBCursor::SetRecordID(record, header_.RecordID);
        kind = n != 0 ? TKXDBCursor::KXDB_UPDATE_KIND_UPDATE : TKXDBCursor::KXDB_UPDATE_KIND_INSERT;
    }

    // Reads record n into the current record buffer and old; a slot that
    // holds no live record is a record another session deleted.
    auto readTarget = [&] {
        cursor_.ReadRecordByNumber(n);
        const std::uint8_t* current = cursor_.RecordBuffer(KXDB_CURRENT_RECORD)->Data();
        if (n < 1 || TKXDBCursor::GetRecordNumber(current) != n ||
            TKXDBCursor::GetRecordStatus(current) == KXDB_RECORD_DELETED)
            kxdb::RaiseError(KXDB_KEYORRECDELETED, cursor_.ErrorItems());
        std::memcpy(old, current, recordSize);
    };

    for (;;) {
        cursor_.ClearRecord(old);
        std::memcpy(copy, record, recordSize);
        try {
            if (kind == TKXDBCursor::KXDB_UPDATE_KIND_DELETE) {
                readTarget();
                std::memcpy(copy, old, recordSize);
                cursor_.DeleteRecord(copy, false);
            } else if (kind == TKXDBCursor::KXDB_UPDATE_KIND_UPDATE) {
                readTarget();
                const std::uint16_t code = cursor_.GetCurRecord(old, true);
                if (code != KXDB_READ_OK) kxdb::RaiseError(code, cursor_.ErrorItems());
                TKXDBCursor::SetRecordNumber(copy, n);
                ApplyStreamBlobs(copy, old);
                cursor_.ModifyRecord(copy, true, false);
            } else {
                TKXDBCursor::SetRecordNumber(copy, 0);
                ApplyStreamBlobs(copy, nullptr);
                cursor_.AppendRecord(copy, false, true);
            }
            return;
        } catch (const EKXDBAbort&) {
            throw;
        } catch (const std::exception&) {
            const std::exception_ptr error = std::current_exception();
            if (kind == TKXDBCursor::KXDB_UPDATE_KIND_UPDATE) {
                try {
                    cursor_.CancelRecord();
                } catch (...) {
                }
            }
            // Handles opened for the failed attempt.
            cursor_.FreeAllBlobs(false);
            const int answer = cursor_.DoUpdateError(n, record, kind, error, old);
            if (answer == TKXDBCursor::KXDB_UPDATE_ERROR_RETRY) continue;
            if (answer == TKXDBCursor::KXDB_UPDATE_ERROR_ABORT) throw EKXDBAbort();
            std::rethrow_exception(error);
        }
    }
}

void TKXDBTableStreamReader::Load() {
    TKXDBProgressReporter progress(cursor_.GetProgressStep(), [this](std::int32_t p) { cursor_.DoProgress(p); });
    if (blockSize_ < 1 || block_ == nullptr) {
        progress.Finish();
        return;
    }

    // ---- header ----
    if (reader_.ReadHeader(cursor_.EngineManager()))
        cursor_.DoLog("Stream data carries no digest of its content (older format) and is loaded unchecked");
    const std::uint16_t fieldCount = reader_.ReadFieldCount();

    // ---- field definitions ----
    fields_.reserve(fieldCount);
    for (std::uint16_t i = 0; i < fieldCount; ++i) {
        Field field;
        field.def = reader_.ReadFieldDefinition();
        field.target = cursor_.FindFieldDesc(field.def.Name);
        field.access = TKXDBTransferAccess::FieldAccessNumber(cursor_, *field.target);
        fields_.push_back(std::move(field));
        progress.Update(reader_.Pos(), reader_.Size());
    }
    // Records of mode 0 without fields would take no bytes: nothing could
    // ever end them.
    if (mode_ == 0 && fields_.empty() && reader_.Left() > 0)
        reader_.RaiseStreamError(TKXDBStreamFormat::InvalidFieldCount);

    const bool savedKeepRecordIDs = cursor_.KeepRecordIDs();
    TKXDBStreamRecordOrder order(cursor_);
    auto finish = [&] {
        cursor_.SetKeepRecordIDs(savedKeepRecordIDs);
        cursor_.FreeAllBlobs(false);
        order.Leave();
        // Every mode: the cursor sees what was loaded.
        cursor_.Resynchronize();
    };
    // Every record is read and converted once before the first is applied:
    // a stream that ends early or holds a value that cannot load changes
    // nothing.
    if (reader_.Left() > 0) {
        const std::int64_t start = reader_.Pos();
        std::vector<std::uint8_t> scratch(cursor_.RecordSize(), 0);
        while (reader_.Left() > 0) {
            if (mode_ != 0) ReadStreamRecordHeader();
            cursor_.InitRecord(scratch.data());
            // A deleted slot of a change list is read, not converted.
            ReadStreamFieldValues(scratch.data(), !(mode_ == 2 && header_.Status == KXDB_RECORD_DELETED));
        }
        reader_.Seek(start);
        blobs_.clear();
    }
    // The records are applied inside a transaction of their own over this
    // table: a record that fails (a key violation, a full disk) takes the
    // ones applied before it back with it. Inside the caller's transaction
    // the caller decides. An update-error answer that ends the load keeps
    // what was applied up to there.
    TKXDBDatabaseManager& database = cursor_.DatabaseManager();
    bool ownTransaction = false;
    try {
        if (reader_.Left() > 0) {
            if (!database.InTransaction() && !cursor_.ReadOnly()) {
                database.StartTransaction(false, {cursor_.TableManager()->TableName()});
                ownTransaction = database.InTransaction();
            }
            if (mode_ == 1) cursor_.SetKeepRecordIDs(true);
            if (mode_ == 2) order.Enter();
            record_.assign(cursor_.RecordSize(), 0);
            copy_.assign(cursor_.RecordSize(), 0);
            old_.assign(cursor_.RecordSize(), 0);
            while (reader_.Left() > 0) {
                NextStreamRecord();
                progress.Update(reader_.Pos(), reader_.Size());
            }
            if (ownTransaction) {
                cursor_.FreeAllBlobs(false);
                database.Commit(true, true);
                ownTransaction = false;
            }
        }
    } catch (const EKXDBAbort&) {
        if (ownTransaction) {
            try {
                cursor_.FreeAllBlobs(false);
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
                cursor_.FreeAllBlobs(false);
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
