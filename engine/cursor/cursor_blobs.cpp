// BLOB handles of the cursor: opening a BLOB field loads its whole content
// into a TKXDBBlobBuffer registered in the cursor's handle table; reads and
// writes work on that memory, and the record writer stores modified contents
// back through SyncBlobHandles / RenewBlobStamps / WriteBlobs.
//
// While a handle is open the record buffer's reference holds the negated
// handle number. It never reaches the file that way: SyncBlobHandles puts
// the first block numbers back before a record is written.
//
// On a remote cursor every handle has a twin on the server (its server
// handle). Opening loads the content from the server's reply, reads, writes,
// sizes and frees are requests on the twin, and a post sends the modified
// contents with the record (WriteRemoteBlobs). The local content is kept in
// step with the writes the server accepted.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/cursor/blob_field_refs.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

const TKXDBFieldDescriptor* TKXDBCursor::BlobFieldDesc(std::int32_t fieldNo, bool tableField) const {
    // tableField chooses the numbering: the table's own field numbers or the cursor's. Without a
    // table manager the lookup gives null, which is reported like an unknown number.
    const TKXDBFieldDescriptor* desc =
        tableField ? (tableManager_ ? tableManager_->GetFieldDesc(fieldNo) : nullptr) : CursorFieldDesc(fieldNo);
    // Callers dereference the result without a test, so this function has to raise rather than
    // return null.
    if (desc == nullptr || desc->FieldType != kxftBLOB) RaiseError(KXDB_OUTOFRANGE);
    return desc;
}

// The range check comes before the allocation check, and both before the lookup. The cast relies
// on this table holding nothing but TKXDBBlobBuffer objects.
TKXDBBlobBuffer* TKXDBCursor::GetBlobHandle(std::uint32_t handle) const {
    if (!blobHandles_ || !blobHandles_->IsValidHandle(handle) || !blobHandles_->IsAllocated(handle))
        RaiseError(KXDB_INVALIDBLOBHANDLE);
    return static_cast<TKXDBBlobBuffer*>(blobHandles_->GetObject(handle));
}

TKXDBBlobBuffer* TKXDBCursor::FieldBlobHandle(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) const {
    const std::int32_t ref = FieldReference(desc, record);
    // Zero or a positive value is a block reference, which means the field has not been opened in
    // this record buffer.
    if (ref >= 0) RaiseError(KXDB_INVALIDBLOBHANDLE);
    // A reference of -3 means handle 3. The value is widened to 64 bits before the sign changes,
    // because the lowest 32-bit integer has no positive 32-bit counterpart.
    return GetBlobHandle(static_cast<std::uint32_t>(-static_cast<std::int64_t>(ref)));
}

void TKXDBCursor::ReleaseBlobHandle(TKXDBBlobBuffer* handle) {
    // Ownership is taken back first, so the object is destroyed on return even if Remove throws.
    // Remove must therefore not delete it, and the caller's pointer is invalid afterwards.
    std::unique_ptr<TKXDBBlobBuffer> owned(handle);
    blobHandles_->Remove(handle);
}

bool TKXDBCursor::IsTextIndexField(const TKXDBFieldDescriptor& desc) const {
    if (tableManager_ == nullptr) return false;
    const TKXDBIndexDescriptor& text = tableManager_->GetIndexDesc(kTextIndexSlot);
    // The smaller of the two counts bounds the loop, so a stored key field count larger than the
    // array cannot lead to a read past its end.
    const std::size_t count = std::min<std::size_t>(text.KeyFieldCount, text.KeyFields.size());
    for (std::size_t i = 0; i < count; ++i)
        if (text.KeyFields[i] == desc.FieldNo) return true;
    return false;
}

std::int32_t TKXDBCursor::GetBlobReadAheadCount(std::int32_t requested) const {
    // The request is capped by the cursor's own limit: with a limit of 10, a request for 50 gives
    // 10 and a request for 4 stays 4.
    return std::min(requested, blobReadAhead_);
}

// ---------------------------------------------------------------------------
// Open and load
// ---------------------------------------------------------------------------

void TKXDBCursor::LoadBlobContent(TKXDBBlobBuffer& handle, const TKXDBFieldDescriptor& desc,
                                  std::uint8_t* record) {
    // The usual case is a first block whose stamp matches the record; then the load succeeds at
    // once and neither the record nor the handle's references need changing.
    TKXDBBlobFile& file = tableManager_->BlobFile();
    if (handle.Load(file)) return;

    // The first block carries another stamp than the record (another session
    // rewrote the BLOB after the record was read) or the caches had to be
    // dropped. Under the read lock, the record as the table has it now tells
    // the current chain.
    tableManager_->ReadLock(this);
    // LocalOpenBlob stores 0 when the buffer has no positive record number. Such a record cannot
    // be read again from the table, so the failed load is final.
    const std::int32_t recordNo = static_cast<std::int32_t>(handle.RecordNo());
    if (recordNo < 1) RaiseError(KXDB_MEMOCORRUPT);
    std::vector<std::uint8_t> fresh(recordSize_);
    if (!ReadRecordCopy(recordNo, rdNone, true, fresh.data(), false)) RaiseError(KXDB_MEMOCORRUPT);
    // The record number alone does not prove that this is still the same row. A different record
    // ID under that number is treated like a deletion, so the caller never gets another row's
    // content.
    if (GetRecordStatus(fresh.data()) == KXDB_RECORD_DELETED || GetRecordID(fresh.data()) != GetRecordID(record))
        RaiseError(KXDB_KEYORRECDELETED);

    // Reference and stamp are taken from the same fresh copy, since they are only valid as a pair.
    // A negative reference is a handle number, which has no place in a stored record.
    const std::int32_t ref = FieldReference(desc, fresh.data());
    const std::int32_t stamp = FieldStamp(desc, fresh.data());
    if (ref < 0) RaiseError(KXDB_MEMOCORRUPT);
    handle.SetFirstBlock(ref);
    handle.SetStamp(stamp);
    if (!handle.Load(file)) RaiseError(KXDB_MEMOCORRUPT);
    // Only a successful load changes the caller's record.
    SetFieldReference(desc, record, ref);
    // The stamp and the field's first byte are brought over with the reference, so the caller's
    // field matches the row the content was loaded from.
    SetFieldStamp(desc, record, stamp);
    record[desc.Offset] = fresh[desc.Offset];
}

void TKXDBCursor::OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint8_t mode, bool tableField,
                           bool temporary, std::uint32_t& size, bool dataPresent) {
    // The size is cleared before anything can raise, so a failed open does not leave an old value
    // with the caller.
    size = 0;
    const TKXDBFieldDescriptor* desc = BlobFieldDesc(fieldNo, tableField);
    backend_->OpenBlob(*desc, fieldNo, record, mode, tableField, temporary, size, dataPresent);
}

void TKXDBCursor::LocalOpenBlob(const TKXDBFieldDescriptor& fieldDesc, std::int32_t /*fieldNo*/, std::uint8_t* record,
                                std::uint8_t mode, bool /*tableField*/, bool temporary, std::uint32_t& size,
                                bool /*dataPresent*/) {
    const TKXDBFieldDescriptor* desc = &fieldDesc;
    // Read bracket: the table's read lock (strict change detection) or the
    // change check. A lock the cache takes for a fetch goes back at the end
    // unless an outer bracket holds it.
    const int depthBefore = readDepth_;
    // The destructor runs on every way out, including the early return for a shared handle. It
    // swallows errors because an exception leaving a destructor, possibly during unwinding, would
    // end the process.
    struct AccessGuard {
        TKXDBCursor& cursor;
        int depthBefore;
        ~AccessGuard() {
            try {
                // With depth 1 on entry and still 1 at exit, the bracket belongs to an outer
                // caller and stays. If this call raised it to 2, or the depth on entry was 0, the
                // read is ended here.
                if (cursor.readDepth_ > depthBefore || depthBefore == 0) cursor.EndRead();
            } catch (...) {
            }
        }
    } guard{*this, depthBefore};
    // The guard already exists at this point, so an error inside BeginAccess is cleaned up as
    // well.
    BeginAccess();

    // A field that is already open must not be loaded again: its reference is a handle number, and
    // a second buffer would miss changes not yet saved.
    if (ShareOpenBlob(*desc, record, mode, temporary, size)) return;

    auto owned = std::make_unique<TKXDBBlobBuffer>(this, EngineManager());
    TKXDBBlobBuffer* handle = owned.get();
    handle->SetFieldDesc(desc);
    handle->SetFirstBlock(FieldReference(*desc, record));
    // A negative record number is stored as 0, the value LoadBlobContent refuses to reread.
    handle->SetRecordNo(static_cast<std::uint32_t>(std::max(GetRecordNumber(record), 0)));
    handle->SetOpenMode(mode);
    handle->SetTemporary(temporary);
    handle->SetStamp(FieldStamp(*desc, record));
    // The unique_ptr gives up the object only after Add has returned, so a failing Add does not
    // leak it. From then on, cleanup has to go through ReleaseBlobHandle.
    blobHandles_->Add(handle);
    owned.release();  // the handle table owns it now
    try {
        LoadBlobContent(*handle, *desc, record);
    } catch (...) {
        // The record does not refer to the handle yet, so dropping it here leaves no dangling
        // handle number in the caller's buffer.
        ReleaseBlobHandle(handle);
        throw;
    }
    handle->IncOpenCount();
    size = handle->Size();
    // The before image has to be taken now, while the content is still as loaded and no write has
    // reached the handle.
    if (IsTextIndexField(*desc)) handle->SaveBeforeImage();
    // This comes last because the record may name the handle only once the content is loaded and
    // counted as open.
    ReferToHandle(*desc, record, *handle);
}

bool TKXDBCursor::ShareOpenBlob(const TKXDBFieldDescriptor& desc, std::uint8_t* record, std::uint8_t mode,
                                bool temporary, std::uint32_t& size) {
    const std::int32_t ref = FieldReference(desc, record);
    // False tells LocalOpenBlob to create a new handle; nothing has been changed in that case.
    if (ref >= 0) return false;
    const auto number = static_cast<std::uint32_t>(-static_cast<std::int64_t>(ref));
    if (!blobHandles_->IsValidHandle(number) || !blobHandles_->IsAllocated(number))
        RaiseError(KXDB_INVALIDBLOBOFFSET);
    auto* handle = static_cast<TKXDBBlobBuffer*>(blobHandles_->GetObject(number));
    // The open count stays as it is here, because the stream inherits the engine's open: a count
    // of 1 remains 1 and one FreeBlob closes it. In the other branch 1 becomes 2, and two frees
    // are needed.
    if (mode == KXDB_BLOB_OPEN_WRITE && handle->Temporary() && !temporary) {
        // A stream takes over a handle the engine opened for itself.
        handle->SetTemporary(false);
    } else {
        handle->IncOpenCount();
    }
    // A writer sharing a handle opened for reading must not have its
    // writes dropped without notice.
    if (mode == KXDB_BLOB_OPEN_WRITE && handle->OpenMode() == KXDB_BLOB_OPEN_READ)
        handle->SetOpenMode(KXDB_BLOB_OPEN_WRITE);
    size = handle->Size();
    return true;
}

// ---------------------------------------------------------------------------
// Content access
// ---------------------------------------------------------------------------

void TKXDBCursor::GetBlob(std::int32_t fieldNo, const std::uint8_t* record, std::uint32_t offset, void* buffer,
                          std::uint32_t count, std::uint32_t& countRead, bool tableField) {
    countRead = 0;
    TKXDBBlobBuffer* handle = FieldBlobHandle(*BlobFieldDesc(fieldNo, tableField), record);
    backend_->GetBlob(*handle, offset, buffer, count, countRead);
}

void TKXDBCursor::LocalGetBlob(TKXDBBlobBuffer& blob, std::uint32_t offset, void* buffer, std::uint32_t count,
                               std::uint32_t& countRead) {
    TKXDBBlobBuffer* handle = &blob;
    const std::uint64_t size = handle->Size();
    // The sum is formed in 64 bits so that a large offset cannot wrap. With a size of 10, offset 4
    // and count 4 read 4 bytes, offset 8 and count 5 read 2, and offset 10 reads none.
    if (static_cast<std::uint64_t>(offset) + count <= size)
        countRead = count;
    else if (offset < size)
        countRead = static_cast<std::uint32_t>(size - offset);
    if (countRead > 0) std::memcpy(buffer, handle->Content().data() + offset, countRead);
}

void TKXDBCursor::PutBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint32_t offset, const void* data,
                          std::uint32_t count, bool tableField) {
    const TKXDBFieldDescriptor* desc = BlobFieldDesc(fieldNo, tableField);
    TKXDBBlobBuffer* handle = FieldBlobHandle(*desc, record);
    // A write on a handle not opened for writing is ignored without an error, so callers that need
    // to know must check the mode themselves.
    if (handle->OpenMode() != KXDB_BLOB_OPEN_WRITE) return;
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + count;
    if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        RaiseError(KXDB_INVALIDBLOBLEN);
    // The backend goes first: if it raises, the local content and the modified flag are still as
    // they were.
    backend_->PutBlob(*handle, offset, data, count);
    handle->SetModified(true);
    // A write past the end fills the gap with zeros: size 4, offset 10 and count 2 give 12 bytes,
    // with 4 to 9 zero. A write inside the content never shortens it.
    if (handle->Size() < end) handle->Content().resize(static_cast<std::size_t>(end), 0);
    if (count > 0) std::memcpy(handle->Content().data() + offset, data, count);
    ReferToHandle(*desc, record, *handle);
}

void TKXDBCursor::TruncateBlob(std::int32_t fieldNo, std::uint8_t* record, std::uint32_t newSize,
                               bool tableField) {
    const TKXDBFieldDescriptor* desc = BlobFieldDesc(fieldNo, tableField);
    TKXDBBlobBuffer* handle = FieldBlobHandle(*desc, record);
    if (handle->OpenMode() != KXDB_BLOB_OPEN_WRITE) return;
    if (newSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        RaiseError(KXDB_INVALIDBLOBLEN);
    backend_->TruncateBlob(*handle, newSize);
    handle->SetModified(true);
    // Despite the name this can also lengthen the content: a new size of 10 on 4 bytes appends six
    // zeros.
    handle->Content().resize(newSize, 0);
    ReferToHandle(*desc, record, *handle);
}

void TKXDBCursor::GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::uint32_t& size,
                              bool tableField) {
    size = 0;
    TKXDBBlobBuffer* handle = FieldBlobHandle(*BlobFieldDesc(fieldNo, tableField), record);
    backend_->GetBlobSize(*handle, size);
}

// ---------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------

void TKXDBCursor::FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool tableField, bool serverFlag) {
    const TKXDBFieldDescriptor* desc = BlobFieldDesc(fieldNo, tableField);
    TKXDBBlobBuffer* handle = FieldBlobHandle(*desc, record);
    handle->DecOpenCount();
    // Other users still share the handle, so the record keeps its handle number and the content
    // stays in memory.
    if (handle->OpenCount() > 0) return;
    backend_->FreeBlob(*handle, serverFlag);
    // The block reference must be back in the record before the handle goes, or the buffer would
    // name a freed handle. Changes not yet written are lost with the handle.
    SetFieldReference(*desc, record, handle->FirstBlock());
    ReleaseBlobHandle(handle);
}

void TKXDBCursor::FreeAllBlobs(bool all, bool noRequest) {
    if (!blobHandles_) return;
    backend_->FreeAllBlobs(all, noRequest);
    // No record buffer is passed in, so references that still hold handle numbers are not restored
    // on either path.
    if (all) {
        blobHandles_->Clear();
        return;
    }
    // Handles are collected first and released afterwards, so the handle table does not change
    // while GetNext walks it. Their open counts are not considered.
    std::vector<TKXDBBlobBuffer*> temporary;
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        if (handle->Temporary()) temporary.push_back(handle);
    }
    for (TKXDBBlobBuffer* handle : temporary) ReleaseBlobHandle(handle);
}

void TKXDBCursor::CancelBlobs(std::uint8_t* record) {
    for (std::int32_t i = 1; i <= cursorFieldCount_; ++i) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(i);
        if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
        const std::int32_t ref = FieldReference(*desc, record);
        if (ref >= 0) continue;
        const auto number = static_cast<std::uint32_t>(-static_cast<std::int64_t>(ref));
        // A stale handle number is skipped here, whereas FreeBlob would raise and leave the
        // remaining fields unprocessed.
        if (!blobHandles_->IsValidHandle(number) || !blobHandles_->IsAllocated(number)) continue;
        auto* handle = static_cast<TKXDBBlobBuffer*>(blobHandles_->GetObject(number));
        // A modified handle that is not temporary stays registered. For the others FreeBlob takes
        // back one open, so a handle shared twice survives this call.
        if (!handle->Modified() || handle->Temporary()) FreeBlob(i, record, false);
    }
}

void TKXDBCursor::EmptyBlobs(std::uint8_t* record) {
    const std::int32_t count = GetTableFieldCount();
    for (std::int32_t i = 1; i <= count; ++i) {
        const TKXDBFieldDescriptor* desc = tableManager_->GetFieldDesc(i);
        if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
        std::uint32_t size = 0;
        // Write mode is needed because TruncateBlob ignores other handles. The handle stays open
        // and modified, so that WriteBlobs can store the empty content; being temporary, it also
        // goes with a partial FreeAllBlobs.
        OpenBlob(i, record, KXDB_BLOB_OPEN_WRITE, true, true, size);
        TruncateBlob(i, record, 0, true);
    }
}

// ---------------------------------------------------------------------------
// Trigger copies
// ---------------------------------------------------------------------------

void TKXDBCursor::OpenRecordBlobs(std::uint8_t* record, bool tableField) {
    const std::int32_t count = tableField ? GetTableFieldCount() : cursorFieldCount_;
    for (std::int32_t i = 1; i <= count; ++i) {
        const TKXDBFieldDescriptor* desc = tableField ? tableManager_->GetFieldDesc(i) : CursorFieldDesc(i);
        if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
        std::uint32_t size = 0;
        // Handles created in this mode are passed over by SyncBlobHandles, RenewBlobStamps and
        // LocalWriteBlobs, so their content is not stored. A field already open is shared and
        // keeps its mode.
        OpenBlob(i, record, KXDB_BLOB_OPEN_TRIGGER_COPY, tableField, false, size);
    }
}

void TKXDBCursor::CloseRecordBlobs(std::uint8_t* record, bool tableField) {
    const std::int32_t count = tableField ? GetTableFieldCount() : cursorFieldCount_;
    for (std::int32_t i = 1; i <= count; ++i) {
        const TKXDBFieldDescriptor* desc = tableField ? tableManager_->GetFieldDesc(i) : CursorFieldDesc(i);
        if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
        const std::int32_t ref = FieldReference(*desc, record);
        if (ref >= 0) continue;
        const auto number = static_cast<std::uint32_t>(-static_cast<std::int64_t>(ref));
        if (!blobHandles_->IsValidHandle(number) || !blobHandles_->IsAllocated(number)) continue;
        auto* handle = static_cast<TKXDBBlobBuffer*>(blobHandles_->GetObject(number));
        // Counterpart of OpenRecordBlobs: it counts down and restores the reference as FreeBlob
        // does, but makes no backend call and skips stale numbers instead of raising.
        handle->DecOpenCount();
        if (handle->OpenCount() > 0) continue;
        SetFieldReference(*desc, record, handle->FirstBlock());
        ReleaseBlobHandle(handle);
    }
}

// ---------------------------------------------------------------------------
// Writing with the record
// ---------------------------------------------------------------------------

namespace {

// The record field of the handle's BLOB in the chosen numbering. Handles
// remember the descriptor they were opened with; on a table cursor both
// numberings name the same field at the same offset.
const TKXDBFieldDescriptor* HandleField(TKXDBCursor& cursor, const TKXDBBlobBuffer& handle, bool tableField) {
    const TKXDBFieldDescriptor* own = handle.FieldDesc();
    if (own == nullptr) return nullptr;
    const TKXDBFieldDescriptor* desc =
        tableField ? cursor.TableManager()->GetFieldDesc(own->FieldNo) : cursor.CursorFieldDesc(own->FieldNo);
    // If the lookup yields no BLOB field, the descriptor from opening is used. Null is returned
    // only when the handle has none.
    return desc != nullptr && desc->FieldType == kxftBLOB ? desc : own;
}

}  // namespace

void TKXDBCursor::SyncBlobHandles(std::uint8_t* record, bool adopt, bool tableField) {
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        if (handle->OpenMode() == KXDB_BLOB_OPEN_TRIGGER_COPY) continue;
        const TKXDBFieldDescriptor* desc = HandleField(*this, *handle, tableField);
        if (desc == nullptr) continue;
        // With adopt, a handle without a first block takes over the record's reference. A negative
        // one, such as -3, is a handle number and becomes 0. In all other cases the handle's block
        // number overwrites the record's.
        if (!adopt || handle->FirstBlock() != 0)
            SetFieldReference(*desc, record, handle->FirstBlock());
        else
            handle->SetFirstBlock(std::max(FieldReference(*desc, record), 0));
    }
}

void TKXDBCursor::RenewBlobStamps(std::uint8_t* record, bool tableField) {
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        if (handle->OpenMode() == KXDB_BLOB_OPEN_TRIGGER_COPY || !handle->Modified()) continue;
        const TKXDBFieldDescriptor* desc = HandleField(*this, *handle, tableField);
        const std::int32_t stamp = NextBlobStamp();
        // Handle and record get the same stamp, since a later load compares the two. This has to
        // happen before the contents are saved.
        handle->SetStamp(stamp);
        if (desc != nullptr) SetFieldStamp(*desc, record, stamp);
    }
}

bool TKXDBCursor::WriteBlobs() { return backend_->WriteBlobs(); }

bool TKXDBCursor::LocalWriteBlobs() {
    std::vector<TKXDBBlobBuffer*> modified;
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        if (handle->OpenMode() == KXDB_BLOB_OPEN_TRIGGER_COPY || !handle->Modified()) continue;
        // All modified handles must belong to one record. The check runs while collecting, before
        // the first Save, so a mismatch leaves the BLOB file untouched.
        if (!modified.empty() && modified.front()->RecordNo() != handle->RecordNo()) RaiseError(KXDB_MEMOCORRUPT);
        modified.push_back(handle);
    }
    TKXDBBlobFile& file = tableManager_->BlobFile();
    for (TKXDBBlobBuffer* handle : modified) {
        // The caller holds the write lock, so the caches are current; a
        // second refusal means the file is not what this session wrote.
        if (!handle->Save(file) && !handle->Save(file)) RaiseError(KXDB_MEMOCORRUPT);
    }
    return !modified.empty();
}

void TKXDBCursor::CopyBlobReferences(const std::uint8_t* source, std::uint8_t* target, bool tableField) {
    const std::int32_t count = tableField ? GetTableFieldCount() : cursorFieldCount_;
    for (std::int32_t i = 1; i <= count; ++i) {
        const TKXDBFieldDescriptor* desc = tableField ? tableManager_->GetFieldDesc(i) : CursorFieldDesc(i);
        if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
        // The reference is copied as it stands. For an open field both buffers then name the same
        // handle, but its open count is not raised, so only one of them may free it.
        SetFieldReference(*desc, target, FieldReference(*desc, source));
        SetFieldStamp(*desc, target, FieldStamp(*desc, source));
    }
}

}  // namespace kxdb
