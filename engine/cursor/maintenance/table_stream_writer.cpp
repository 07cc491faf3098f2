/*
 * Turns the records a cursor shows, or its changed slots, into one self-describing byte block.
 * Save writes the digest and the field definitions first, then hands each record to
 * WriteStreamRecord, which appends it field by field in the same field order. Both append through
 * one block writer, so the order of the calls is the layout of the stream. The block is finished
 * only after the last record, and a failure on the way empties it and is passed on to the caller.
 */
#include "engine/cursor/maintenance/table_stream_writer.h"

#include "engine/cursor/maintenance/stream_record_order.h"
#include "engine/cursor/maintenance/transfer_access.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

void TKXDBTableStreamWriter::WriteStreamRecord(TKXDBStreamBlockWriter& writer, std::uint8_t* record,
                                               std::int32_t recordNumber, bool header, bool blobsAsNull) {
    // The header part takes 4 + 4 + 16 + 1 = 25 bytes ahead of the values.
    if (header) {
        writer.PutLE(static_cast<std::uint32_t>(recordNumber), 4);
        writer.PutLE(static_cast<std::uint32_t>(TKXDBCursor::GetRecordID(record)), 4);
        std::uint8_t hash[16];
        TKXDBCursor::GetRecordHash(record, hash);
        writer.PutBytes(hash, 16);
        writer.PutByte(TKXDBCursor::GetRecordStatus(record));
    }
    for (std::int32_t n = 1; n <= cursor_.CursorFieldCount(); ++n) {
        const TKXDBFieldDescriptor* desc = cursor_.CursorFieldDesc(n);
        const bool isBlob = desc->FieldType == kxftBLOB;
        // A deleted slot's BLOB chain was given back when it was deleted: it
        // is written as NULL (a loader skips the values of deleted records).
        const bool present = record[desc->Offset] != 0 && !(isBlob && blobsAsNull);
        // The byte at the field's offset is its null flag and the value starts one byte later. A
        // 4-byte field at offset 5 has its flag at 5 and its value at 6 to 9, and takes 5 bytes in
        // the stream; a NULL takes the single byte 0.
        writer.PutByte(present ? 1 : 0);
        if (!present) continue;
        if (!isBlob) {
            writer.PutBytes(record + desc->Offset + 1, desc->PhysicalSize);
            continue;
        }
        const std::int32_t access = TKXDBTransferAccess::FieldAccessNumber(cursor_, *desc);
        std::uint32_t size = 0;
        cursor_.OpenBlob(access, record, KXDB_BLOB_OPEN_READ, false, false, size);
        try {
            writer.PutLE(size, 4);
            std::uint8_t* content = writer.AppendDirect(size);
            std::uint32_t got = 0;
            // An empty BLOB skips the read: got stays 0, matches size, and the stream holds flag 1
            // and length 0, which keeps it distinct from NULL.
            if (size > 0) cursor_.GetBlob(access, record, 0, content, size, got, false);
            if (got != size) kxdb::RaiseError(KXDB_MEMOCORRUPT, cursor_.ErrorItems());
        } catch (...) {
            // An error while releasing the handle is dropped so that the caller gets the one that
            // stopped the read.
            try {
                cursor_.FreeBlob(access, record, false);
            } catch (...) {
            }
            throw;
        }
        // Outside the try block, so a release that throws is not followed by a second one.
        cursor_.FreeBlob(access, record, false);
    }
}

void TKXDBTableStreamWriter::Save(std::vector<std::uint8_t>& block, std::int64_t& size, std::uint8_t mode) {
    // Stays 0 until everything has succeeded, so a failed save reports no length.
    size = 0;
    TKXDBStreamBlockWriter writer(block);
    TKXDBProgressReporter progress(cursor_.GetProgressStep(), [this](std::int32_t p) { cursor_.DoProgress(p); });

    TKXDBStreamRecordOrder order(cursor_);
    try {
        if (mode == 2) order.Enter();
        const std::uint16_t fieldCount = cursor_.CursorFieldCount();
        writer.PutHeader(cursor_.EngineManager().SignatureDigest(), fieldCount);
        for (std::int32_t n = 1; n <= fieldCount; ++n) {
            const TKXDBFieldDescriptor* desc = cursor_.CursorFieldDesc(n);
            writer.PutFieldDefinition(desc->FieldType, desc->PhysicalSize, desc->PhysicalScale, desc->Name);
        }

        std::vector<std::uint8_t> record(cursor_.RecordSize(), 0);
        if (mode == 2) {
            // Every changed slot in record-number order, read as stored.
            const std::uint32_t slots = cursor_.GetRecordSlotCount();
            for (std::uint32_t n = 1; n <= slots; ++n) {
                if (!cursor_.ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, false, record.data()))
                    kxdb::RaiseError(KXDB_FILECORRUPT, cursor_.ErrorItems());
                const std::uint8_t status = TKXDBCursor::GetRecordStatus(record.data());
                if (status != KXDB_RECORD_LIVE) {
                    WriteStreamRecord(writer, record.data(), TKXDBCursor::GetRecordNumber(record.data()), true,
                                      status == KXDB_RECORD_DELETED);
                }
                // Live slots count too: with 3 changed slots among 200, progress still runs from 1
                // to 200.
                progress.Update(n, slots);
            }
        } else {
            const std::int64_t count = cursor_.GetRecordCount();
            std::int64_t counter = 0;
            cursor_.SetToBegin();
            while (cursor_.GetNextRecord(record.data()) == KXDB_READ_OK) {
                WriteStreamRecord(writer, record.data(), cursor_.GetCurrentRecordNumber(), mode == 1, false);
                progress.Update(++counter, count);
            }
        }
        writer.Finish();
    } catch (...) {
        // Runs in every mode, even when Enter was not called or threw; its own error must not
        // replace the first.
        try {
            order.Leave();
        } catch (...) {
        }
        block.clear();
        throw;
    }
    order.Leave();
    progress.Finish();
    size = static_cast<std::int64_t>(block.size());
}

}  // namespace kxdb
