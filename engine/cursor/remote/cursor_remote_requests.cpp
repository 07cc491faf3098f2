// Requests and replies of a remote cursor that several operations share:
// the record and position replies, searches, locks, table definitions,
// indexes, ranges, filters and BLOB contents (the operations themselves
// are in remote_cursor_backend.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/blob_field_refs.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/remote/remote_cursor_request.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/remote/remote_reply_items.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Positioning and reading
// ---------------------------------------------------------------------------

std::uint16_t TKXDBCursor::ReadRemoteRecordReply(TKXDBRemoteClient& client, std::uint8_t* buffer) {
    const TKXDBErrorItems items = ErrorItems();
    const std::uint16_t code = ReadResultCode(client, items);
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);
    const std::vector<std::uint8_t> record = ReadRecordItem(client, recordSize_, items);
    ApplyRemoteCursorState(state);
    if (code == KXDB_READ_OK) {
        if (TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD))
            std::memcpy(current->Data(), record.data(), recordSize_);
        if (buffer) std::memcpy(buffer, record.data(), recordSize_);
    } else if (buffer) {
        ClearRecord(buffer);
    }
    return code;
}

void TKXDBCursor::ReadRemotePositionReply(TKXDBRemoteClient& client) {
    ApplyRemoteCursorState(ReadRemoteCursorState(client));
    if (TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD)) ClearRecord(current->Data());
}

std::uint16_t TKXDBCursor::CloneCurRecordRemote(std::uint8_t* buffer) {
    // handle, position, record wanted (1); reply: result code (2), cursor
    // state and, for result 0 with a record wanted, the clone, the BLOB count
    // (2) and per BLOB its field number (2), server handle (4), size (4) and
    // content (when not empty).
    TKXDBRemoteCursorRequest request(*this, REQUEST_CLONECURRECORD);
    request.WritePosition();
    request.Client().WriteRequestBool(buffer != nullptr);
    request.Exchange();
    TKXDBRemoteClient& client = request.Client();
    const TKXDBErrorItems items = ErrorItems();
    const std::uint16_t code = ReadResultCode(client, items);
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);
    if (code != KXDB_READ_OK || buffer == nullptr) {
        ApplyRemoteCursorState(state);
        return code;
    }
    const std::vector<std::uint8_t> record = ReadRecordItem(client, recordSize_, items);

    // The contents are read into handles of their own first; the cursor and
    // the caller's buffer change only when the whole reply was sound.
    std::vector<const TKXDBFieldDescriptor*> blobFields;
    for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
        if (desc != nullptr && desc->FieldType == kxftBLOB) blobFields.push_back(desc);
    }
    const std::uint64_t count = ReadExactItem(client, 2, items);
    if (count > blobFields.size()) kxdb::RaiseError(KXDB_UNCOMPRESS, items);
    std::vector<std::unique_ptr<TKXDBBlobBuffer>> handles;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto fieldNo = static_cast<std::int32_t>(ReadExactItem(client, 2, items));
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(fieldNo);
        if (desc == nullptr || desc->FieldType != kxftBLOB) kxdb::RaiseError(KXDB_UNCOMPRESS, items);
        for (const auto& h : handles)
            if (h->FieldDesc() == desc) kxdb::RaiseError(KXDB_UNCOMPRESS, items);
        auto handle = std::make_unique<TKXDBBlobBuffer>(this, EngineManager());
        handle->SetFieldDesc(desc);
        handle->SetOpenMode(KXDB_BLOB_OPEN_WRITE);
        handle->SetTemporary(true);
        ReadRemoteBlobContent(client, *handle);
        handle->SetModified(true);
        handle->IncOpenCount();
        handles.push_back(std::move(handle));
    }

    std::vector<TKXDBBlobBuffer*> registered;
    try {
        for (auto& handle : handles) {
            blobHandles_->Add(handle.get());
            registered.push_back(handle.release());
        }
    } catch (...) {
        for (TKXDBBlobBuffer* handle : registered) ReleaseBlobHandle(handle);
        throw;
    }
    ApplyRemoteCursorState(state);
    std::memcpy(buffer, record.data(), recordSize_);
    // The server's references mean nothing here: a BLOB field without a
    // content of its own in the reply stays empty.
    for (const TKXDBFieldDescriptor* desc : blobFields) {
        buffer[desc->Offset] = 0;
        PutLEInt32(buffer + desc->Offset + kBlobRefOffset, 0);
        PutLEInt32(buffer + desc->Offset + kBlobStampOffset, 0);
    }
    for (TKXDBBlobBuffer* handle : registered) {
        const TKXDBFieldDescriptor* desc = handle->FieldDesc();
        PutLEInt32(buffer + desc->Offset + kBlobRefOffset, -static_cast<std::int32_t>(handle->Handle()));
        buffer[desc->Offset] = handle->Size() > 0 ? 1 : 0;
    }
    return KXDB_READ_OK;
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

bool TKXDBCursor::ReadRemoteSearchReply(TKXDBRemoteClient& client, bool recordWanted, std::uint8_t* outRecord,
                                        bool copyOnlyWhenFound) {
    // Everything is read and checked before the cursor takes any of it, so
    // that a broken reply leaves the cursor as it was.
    const std::uint64_t result = ReadRemoteExactValue(client, 1);
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);
    std::vector<std::uint8_t> record;
    if (recordWanted) {
        record.resize(static_cast<std::size_t>(recordSize_) + 1);
        const std::size_t length = client.ReadReplyData(record.data(), record.size());
        if (length != recordSize_) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    }
    ApplyRemoteCursorState(state);
    // The current record buffer holds the record the reply brought, and is
    // cleared when the reply moved the cursor without one.
    const bool onRecord = !(state.Bof && state.Eof);
    if (TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD)) {
        if (recordWanted && onRecord)
            std::memcpy(current->Data(), record.data(), recordSize_);
        else
            ClearRecord(current->Data());
    }
    const bool found = result != 0;
    if (outRecord != nullptr && recordWanted && (copyOnlyWhenFound ? found : onRecord))
        std::memcpy(outRecord, record.data(), recordSize_);
    return found;
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

std::uint64_t TKXDBCursor::ReadRemoteExactValue(TKXDBRemoteClient& client, std::size_t size) const {
    // One spare byte, so that a longer item shows as longer.
    std::uint8_t bytes[9] = {};
    const std::size_t length = client.ReadReplyData(bytes, sizeof(bytes));
    if (size > 8 || length != size) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

bool TKXDBCursor::RemoteSemaphore(std::uint16_t code, std::int32_t n) {
    // handle, semaphore number (4); reply: obtained or released (1)
    TKXDBRemoteCursorRequest request(*this, code);
    request.Client().WriteRequestValue<std::int32_t>(n);
    request.Exchange();
    return ReadRemoteExactValue(request.Client(), 1) != 0;
}

std::int32_t TKXDBCursor::RemoteLockRecordNumber(std::int32_t n) const {
    if (n != 0) return n;
    return (bof_ && eof_) ? 0 : recordNumber_;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void TKXDBCursor::WriteRemoteRecordAndBlobs(TKXDBRemoteClient& client, std::uint8_t* record) {
    client.WriteRequestData(record, recordSize_);
    WriteRemoteBlobs(client, record);
}

// ---------------------------------------------------------------------------
// Table operations
// ---------------------------------------------------------------------------

void TKXDBCursor::WriteRemoteTextIndexParams(TKXDBRemoteClient& client, const TKXDBLocaleStringList* stopWords,
                                             const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars) {
    client.WriteRequestValue<std::int32_t>(stopWords ? stopWords->Count() : -1);
    if (stopWords)
        for (int i = 0; i < stopWords->Count(); ++i) client.WriteRequestString(stopWords->Strings(i));
    client.WriteRequestData(spaceChars.Bits.data(), static_cast<std::uint32_t>(spaceChars.Bits.size()));
    client.WriteRequestData(includeChars.Bits.data(), static_cast<std::uint32_t>(includeChars.Bits.size()));
}

void TKXDBCursor::WriteRemoteTableHeader(TKXDBRemoteClient& client, const std::string& tableName,
                                         std::uint32_t localeId, std::uint16_t userMajorVersion,
                                         std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                         const std::string& description, std::int32_t indexPageSize,
                                         std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                         const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                         const TKXDBCharSet& includeChars) {
    client.WriteRequestString(tableName);
    client.WriteRequestValue<std::uint32_t>(localeId);
    client.WriteRequestValue<std::uint16_t>(userMajorVersion);
    client.WriteRequestValue<std::uint16_t>(userMinorVersion);
    client.WriteRequestBool(encrypted);
    client.WriteRequestString(encrypted ? TrimText(password) : std::string());
    client.WriteRequestString(description);
    client.WriteRequestValue<std::int32_t>(indexPageSize);
    client.WriteRequestValue<std::int32_t>(blobBlockSize);
    client.WriteRequestValue<std::int32_t>(lastAutoInc);
    WriteRemoteTextIndexParams(client, stopWords, spaceChars, includeChars);
}

void TKXDBCursor::RunRemoteOnOpenTable(const std::function<void()>& operation) {
    const TKXDBKeepCursorEvents keeper(*this);
    const bool openedHere = !active_;
    if (openedHere) OpenCursor();
    try {
        operation();
    } catch (...) {
        if (openedHere) {
            try {
                CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }
    if (openedHere) CloseCursor();
}

void TKXDBCursor::WriteRemoteDescriptors(TKXDBRemoteClient& client,
                                         const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                         std::int32_t indexCount, const TKXDBIndexDescriptorSlots& indexDescs) {
    auto write = [&client](const TKXDBRemoteItem& item) {
        client.WriteRequestData(item.data(), static_cast<std::uint32_t>(item.size()));
    };
    for (const TKXDBFieldDescriptor& field : fieldDescs) write(RemoteFieldDescriptorItem(field));
    for (std::int32_t slot = 0; slot <= indexCount; ++slot)
        write(RemoteIndexDescriptorItem(indexDescs[static_cast<std::size_t>(slot)]));
    write(RemoteIndexDescriptorItem(indexDescs[kTextIndexSlot]));
}

// ---------------------------------------------------------------------------
// Import and export
// ---------------------------------------------------------------------------

// The file of a remote import or export is one on the server's side.
// handle, position, file name, delimiter (1), column count (2), column
// descriptors (768 each), date format, time format, decimal separator (1),
// header line (1), progress (1); reply: records appended or written (4),
// cursor state.
std::uint32_t TKXDBCursor::RemoteImportExport(std::uint16_t code, const std::string& fileName, char delimiter,
                                              const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                              const std::string& dateFormat, const std::string& timeFormat,
                                              char decimalSeparator, bool headerLine, bool progressWanted) {
    if (fieldDescs.size() > KXDB_CURSOR_FIELD_SLOTS) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    TKXDBRemoteCursorRequest request(*this, code);
    TKXDBRemoteClient& client = request.Client();
    request.WritePosition();
    client.WriteRequestString(fileName);
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(delimiter));
    client.WriteRequestValue<std::uint16_t>(static_cast<std::uint16_t>(fieldDescs.size()));
    for (const TKXDBFieldDescriptor& desc : fieldDescs) {
        const TKXDBRemoteItem item = RemoteFieldDescriptorItem(desc);
        client.WriteRequestData(item.data(), static_cast<std::uint32_t>(item.size()));
    }
    client.WriteRequestString(dateFormat);
    client.WriteRequestString(timeFormat);
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(decimalSeparator));
    client.WriteRequestBool(headerLine);
    client.WriteRequestBool(progressWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
    const auto count = static_cast<std::uint32_t>(ReadRemoteExactValue(client, 4));
    request.ReadCursorState();
    return count;
}

// ---------------------------------------------------------------------------
// Indexes
// ---------------------------------------------------------------------------

void TKXDBCursor::SetIndexNameRemote(std::uint8_t slot, const std::string& name) {
    // handle, position, index name; reply: cursor state
    TKXDBRemoteCursorRequest request(*this, REQUEST_SETINDEXNAME);
    request.WritePosition();
    request.Client().WriteRequestString(name);
    request.Exchange();
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(request.Client());
    ClearRange();
    if (slot == activeIndex_) activeIndex_ = KXDB_OPENING_INDEX;  // reload the layout in any case
    SetActiveIndex(slot);
    ApplyRemoteCursorState(state);
}

void TKXDBCursor::AddIndexRemote(std::uint16_t code, const TKXDBIndexDescriptor& descriptor,
                                 bool hasProgressHandler, bool hasDataLostHandler) {
    const bool primary = code == REQUEST_ADDPRIMARYINDEX;
    // The descriptor as this cursor keeps it: key size and field count as the
    // server computes them (the same rules, the same errors).
    TKXDBIndexDescriptor desc = descriptor;
    if (primary) {
        desc.KeySize = CalcIndexKeySize(desc, kPrimaryIndexErrorName, false);
        desc.Unique = true;
    } else {
        std::uint32_t keySize = CalcIndexKeySize(desc, desc.Name, true);
        if (!desc.Unique) keySize += kNonUniqueKeySuffix;
        desc.KeySize = static_cast<std::uint16_t>(keySize);
    }

    // handle, position, descriptor (768), progress flag (1), data-lost flag
    // (1, servers of 42500 and later); reply: cursor state
    TKXDBRemoteCursorRequest request(*this, code);
    request.WritePosition();
    const TKXDBRemoteItem item = RemoteIndexDescriptorItem(descriptor);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestData(item.data(), static_cast<std::uint32_t>(item.size()));
    client.WriteRequestBool(hasProgressHandler);
    if (client.ServerVersion() >= kVersionDataLostFlag) client.WriteRequestBool(hasDataLostHandler);
    request.Exchange();
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);

    // The server has the index: the table's descriptors here follow.
    const std::uint8_t previous = activeIndex_;
    if (primary)
        tableManager_->SetPrimaryIndexDesc(desc);
    else
        tableManager_->AddSecondaryIndexDesc(desc);
    ClearRange();
    activeIndex_ = KXDB_OPENING_INDEX;  // the layout of that slot may have changed
    SetActiveIndex(previous);
    ApplyRemoteCursorState(state);
}

void TKXDBCursor::FinishIndexRemovalRemote(const TKXDBRemoteCursorState& state) {
    // Like the server's cursor: no range, on the primary index.
    ClearRange();
    activeIndex_ = KXDB_OPENING_INDEX;
    SetActiveIndex(kPrimaryIndexSlot);
    ApplyRemoteCursorState(state);
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

void TKXDBCursor::SetRangeRemote(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                                 const std::uint8_t* end, std::uint8_t endFieldCount) {
    // The server completes partial bounds itself; it gets the bounds as keys
    // of the active index (built here from record buffers) with their field
    // counts. A bound that is not given goes as an empty item, so that the
    // server can tell an open side from a key made of zero bytes.
    TKXDBKeyBuffer startKey{};
    TKXDBKeyBuffer endKey{};
    const auto boundKey = [&](const std::uint8_t* bound, TKXDBKeyBuffer& key) {
        if (bound == nullptr) return;
        if (keysBuilt)
            std::memcpy(key.data(), bound, std::min<std::size_t>(keySize_, key.size()));
        else
            BuildKey(bound, key.data());
    };
    boundKey(start, startKey);
    boundKey(end, endKey);
    const std::uint32_t keyLength = std::min<std::uint32_t>(keySize_, KXDB_KEY_BUFFER_SIZE);

    // handle, position, start key, start field count (4), end key, end field
    // count (4); reply: cursor state
    TKXDBRemoteCursorRequest request(*this, REQUEST_SETRANGE);
    request.WritePosition();
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestData(startKey.data(), start != nullptr ? keyLength : 0);
    client.WriteRequestValue<std::int32_t>(startFieldCount);
    client.WriteRequestData(endKey.data(), end != nullptr ? keyLength : 0);
    client.WriteRequestValue<std::int32_t>(endFieldCount);
    request.Exchange();
    request.ReadCursorState();

    // The bounds as the server completes them, for RangeStartKey and
    // RangeEndKey; the ordinals stay with the server.
    TKXDBKeyBuffer key{};
    BuildRangeBound(true, start != nullptr ? startKey.data() : nullptr, startFieldCount, false, key.data());
    StoreRangeStart(key.data());
    BuildRangeBound(true, end != nullptr ? endKey.data() : nullptr, endFieldCount, true, key.data());
    StoreRangeEnd(key.data());
    rangeActive_ = true;
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void TKXDBCursor::AddExprFilterRemote(TKXDBFilter& filter) {
    // handle, saved tree, late flag (1), estimate-costs flag (1); reply:
    // server's filter handle (4), optimisation level (1)
    TKXDBRemoteCursorRequest request(*this, REQUEST_ADDEXPRFILTER);
    TKXDBRemoteClient& client = request.Client();
    std::vector<std::uint8_t> saved;
    if (client.ServerVersion() <= kVersionOldKindCodes) {
        TKXDBExprTreePtr copy(ExprCopyTree(filter.Expression));
        ExprToOldKindCodes(copy.get());
        ExprSaveToBuffer(copy.get(), saved);
    } else {
        ExprSaveToBuffer(filter.Expression, saved);
    }
    client.WriteRequestData(saved.data(), static_cast<std::uint32_t>(saved.size()));
    client.WriteRequestBool(filter.Late);
    client.WriteRequestBool(filter.EstimateCosts);
    request.Exchange();
    const auto remoteHandle = client.ReadReplyValue<std::uint32_t>();
    const auto level = client.ReadReplyValue<std::uint8_t>();
    // Handle 0 stands for every filter in later requests: a server handle
    // of 0 would make dropping this filter drop them all.
    if (remoteHandle == 0 || level > KXDB_OPTIMIZE_FULL) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    filter.RemoteHandle = remoteHandle;
    filter.OptimizeLevel = level;
}

void TKXDBCursor::FilterRequestRemote(std::uint16_t code, const TKXDBFilter* filter) {
    // handle, position, server's filter handle (4, 0 for every filter);
    // reply: cursor state, and for an activation by a server of 40600 or
    // later the seconds it took (8-byte float)
    TKXDBRemoteCursorRequest request(*this, code);
    request.WritePosition();
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestValue<std::uint32_t>(filter != nullptr ? filter->RemoteHandle : 0);
    request.Exchange();
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);
    double seconds = 0;
    const bool timed = code == REQUEST_ACTIVATEFILTER && client.ServerVersion() >= kVersionActivationTime;
    if (timed) {
        const auto bits = client.ReadReplyValue<std::uint64_t>();
        std::memcpy(&seconds, &bits, sizeof(seconds));
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    }
    ApplyRemoteCursorState(state);
    if (timed) filterActivationTime_ = seconds;
}

// ---------------------------------------------------------------------------
// BLOBs
// ---------------------------------------------------------------------------

void TKXDBCursor::ReadRemoteBlobContent(TKXDBRemoteClient& client, TKXDBBlobBuffer& handle) {
    handle.SetServerHandle(ReadRemoteExact<std::uint32_t>(client, *this));
    const auto size = ReadRemoteExact<std::uint32_t>(client, *this);
    if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    if (size == 0) {
        handle.Content().clear();
        return;
    }
    // The item is taken as it lies in the reply, so the announced size never
    // decides what is allocated; the two must agree.
    std::vector<std::uint8_t> content = client.ReadReplyBytes();
    if (content.size() != size) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    handle.Content() = std::move(content);
}

void TKXDBCursor::OpenRemoteBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record,
                                 std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size,
                                 bool dataPresent) {
    // A record that came with the caller's reply carries the server's
    // references: no handle of this cursor can be meant.
    if (!dataPresent && ShareOpenBlob(desc, record, mode, temporary, size)) return;
    const std::int32_t ref = FieldReference(desc, record);

    auto owned = std::make_unique<TKXDBBlobBuffer>(this, EngineManager());
    TKXDBBlobBuffer& handle = *owned;
    handle.SetFieldDesc(&desc);
    handle.SetOpenMode(mode);
    handle.SetTemporary(temporary);
    std::vector<std::uint8_t> returned(record, record + recordSize_);
    try {
        if (dataPresent) {
            // The caller holds the request lock and reads its reply; the
            // BLOB's items are next in it.
            ReadRemoteBlobContent(SessionManager().RemoteClient(), handle);
        } else {
            // handle, field (4), record, mode (1), table flag (1), temporary (1);
            // reply: record, server handle (4), size (4), content when not empty
            TKXDBRemoteCursorRequest request(*this, REQUEST_OPENBLOB);
            TKXDBRemoteClient& client = request.Client();
            client.WriteRequestValue<std::int32_t>(fieldNo);
            request.WriteRecord(record);
            client.WriteRequestValue<std::uint8_t>(mode);
            client.WriteRequestBool(tableField);
            client.WriteRequestBool(temporary);
            request.Exchange();
            request.ReadRecord(returned.data());
            ReadRemoteBlobContent(client, handle);
        }
        blobHandles_->Add(&handle);
    } catch (...) {
        // The server's twin of a handle that cannot be taken is released
        // again (not while the caller is still reading its own reply).
        if (!dataPresent && handle.ServerHandle() != 0) {
            try {
                TKXDBRemoteCursorRequest release(*this, REQUEST_FREEBLOB);
                WriteServerHandle(release, handle);
                release.Client().WriteRequestBool(false);
                release.Exchange();
            } catch (...) {
            }
        }
        throw;
    }
    owned.release();  // the handle table owns it now

    // The server may have re-read the record for a newer stamp; its reference
    // is a block number unless it names the server's own handle.
    const std::int32_t returnedRef = FieldReference(desc, returned.data());
    handle.SetFirstBlock(returnedRef >= 0 ? returnedRef : std::max(ref, 0));
    handle.SetStamp(FieldStamp(desc, returned.data()));
    handle.SetRecordNo(static_cast<std::uint32_t>(std::max(GetRecordNumber(returned.data()), 0)));
    // Contents that came with another reply (the copies of a cloned record)
    // are new to the table: a write handle has them to store.
    if (dataPresent && mode == KXDB_BLOB_OPEN_WRITE) handle.SetModified(true);
    handle.IncOpenCount();
    size = handle.Size();
    if (IsTextIndexField(desc)) handle.SaveBeforeImage();
    std::memcpy(record, returned.data(), recordSize_);
    ReferToHandle(desc, record, handle);
}

void TKXDBCursor::WriteRemoteBlobs(TKXDBRemoteCursorRequest& request, const std::uint8_t* record) {
    WriteRemoteBlobs(request.Client(), record);
}

void TKXDBCursor::WriteRemoteBlobs(TKXDBRemoteClient& client, const std::uint8_t* /*record*/) {
    // The record went out just before; its BLOB fields name handles of this
    // cursor, the server finds its own twins by their server handles.
    std::vector<const TKXDBBlobBuffer*> modified;
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        const auto* handle = static_cast<const TKXDBBlobBuffer*>(object);
        if (handle->OpenMode() == KXDB_BLOB_OPEN_TRIGGER_COPY || !handle->Modified()) continue;
        if (!modified.empty() && modified.front()->RecordNo() != handle->RecordNo()) RaiseError(KXDB_MEMOCORRUPT);
        modified.push_back(handle);
    }
    client.WriteRequestValue<std::uint32_t>(static_cast<std::uint32_t>(modified.size()));
    for (const TKXDBBlobBuffer* handle : modified) {
        client.WriteRequestValue<std::uint32_t>(handle->ServerHandle());
        client.WriteRequestBool(handle->Temporary());
        client.WriteRequestValue<std::uint32_t>(handle->Size());
        if (handle->Size() > 0) client.WriteRequestData(handle->Content().data(), handle->Size());
    }
}

void TKXDBCursor::RemoteBlobsPosted() {
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        if (handle->OpenMode() != KXDB_BLOB_OPEN_TRIGGER_COPY) handle->SetModified(false);
    }
    FreeAllBlobs(false, true);
}

}  // namespace kxdb
