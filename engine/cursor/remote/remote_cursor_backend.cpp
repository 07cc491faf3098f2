// The remote backend: each cursor operation as a request on the server's
// cursor. The list of what a remote cursor cannot do yet is at the end.
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_cursor_request.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/cursor/remote/remote_reply_items.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// The cursor object
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::Create(bool replyPending) {
    // With a reply pending the caller supplies the handle.
    c_.remoteHandle_ = 0;
    if (replyPending) return;
    TKXDBRemoteCursorRequest request(c_, REQUEST_CREATECURSOR, false);
    request.Client().WriteRequestValue<std::uint32_t>(c_.databaseManager_->RemoteDatabaseHandle());
    request.Exchange();
    c_.remoteHandle_ = request.Client().ReadReplyValue<std::uint32_t>();
}

void TKXDBRemoteCursorBackend::Free() {
    // A result table has no cursor on the server. A cursor the server no
    // longer knows (or a dropped link) is freed locally all the same.
    if (c_.resultTable_) return;
    try {
        TKXDBRemoteCursorRequest request(c_, REQUEST_FREECURSOR);
        request.Exchange();
    } catch (...) {
    }
}

void TKXDBRemoteCursorBackend::Open(bool replyPending, bool /*tableManagerGiven*/) {
    c_.active_ = true;
    try {
        if (replyPending) {
            // The caller's request already opened the table; its reply is
            // read here (the caller holds the request lock).
            c_.ReadRemoteOpenReply(c_.SessionManager().RemoteClient());
        } else {
            TKXDBRemoteCursorRequest request(c_, REQUEST_OPENCURSOR);
            request.Client().WriteRequestString(c_.tableName_);
            request.Client().WriteRequestBool(c_.exclusive_);
            request.Client().WriteRequestBool(c_.readOnly_);
            request.Exchange();
            c_.ReadRemoteOpenReply(request.Client());
        }
    } catch (...) {
        try {
            c_.CloseCursor(true);
        } catch (...) {
        }
        throw;
    }
}

void TKXDBRemoteCursorBackend::Close(bool allowDiscard) {
    if (!c_.resultTable_) {
        // The cursor closes locally whatever the server answers.
        try {
            TKXDBRemoteCursorRequest request(c_, REQUEST_CLOSECURSOR);
            request.Exchange();
        } catch (...) {
        }
    }
    c_.currentKeyLength_ = 0;
    c_.remoteRecordCount_ = 0;
    c_.remoteRecNo_ = 0;
    c_.CloseLocal(allowDiscard);
}

void TKXDBRemoteCursorBackend::Refresh() {
    // handle, position; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_REFRESH);
    request.WritePosition();
    request.Exchange();
    request.ReadCursorState();
}

void TKXDBRemoteCursorBackend::LoadTextIndexParams() {
    // A closed cursor has no table to ask about: the defaults apply.
    if (!c_.active_) {
        c_.LocalLoadTextIndexParams();
        return;
    }
    // handle; reply: stop-word count (4), each word as a text, the space
    // and the include characters as texts of 32 bytes. Everything is read
    // before the cursor takes it, so a broken reply changes nothing.
    TKXDBRemoteCursorRequest request(c_, REQUEST_TEXTINDEXPARAMS);
    request.Exchange();
    TKXDBRemoteClient& client = request.Client();
    const auto count = client.ReadReplyValue<std::int32_t>();
    if (count < 0) kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    // Each word is an item of its own: a count beyond the reply fails on
    // the first missing item, so nothing is reserved for it.
    std::vector<std::string> words;
    for (std::int32_t i = 0; i < count; ++i) words.push_back(client.ReadReplyString());
    TKXDBCharSet sets[2];
    for (TKXDBCharSet& set : sets) {
        if (client.ReadReplyData(set.Bits.data(), set.Bits.size()) != set.Bits.size())
            kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    }
    c_.stopWords_->SetLocaleID(static_cast<TKXDBLocaleID>(c_.localeId_));
    c_.stopWords_->Clear();
    for (const auto& w : words) c_.stopWords_->Add(w);
    c_.spaceChars_ = sets[0];
    c_.includeChars_ = sets[1];
    c_.textParamsChanged_ = false;
    c_.textParamsLoaded_ = true;
}

// ---------------------------------------------------------------------------
// Reading and moving
// ---------------------------------------------------------------------------

std::uint16_t TKXDBRemoteCursorBackend::GetCurRecord(std::uint8_t* buffer, bool lock) {
    std::uint16_t code = KXDB_READ_OK;
    {
        // handle, position, record, lock flag (1); reply: result code (2),
        // cursor state, record. The server takes the record lock and
        // compares the record's hash.
        TKXDBRemoteCursorRequest request(c_, REQUEST_GETCURRECORD);
        request.WritePosition();
        request.WriteRecord(buffer);
        request.Client().WriteRequestBool(lock);
        request.Exchange();
        code = c_.ReadRemoteRecordReply(request.Client(), buffer);
    }
    if (lock && code == KXDB_READ_OK && c_.RecordBuffer(KXDB_EDIT_RECORD) != nullptr) {
        std::memcpy(c_.RecordBuffer(KXDB_EDIT_RECORD)->Data(), c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data(),
                    c_.recordSize_);
        // The server holds the record lock now; the cursor notes it.
        if (c_.SessionManager().LockProtocol() == 0) c_.LockRecord(c_.GetRecordNumber(buffer));
    }
    return code;
}

std::uint16_t TKXDBRemoteCursorBackend::GetNextRecord(std::uint8_t* buffer) {
    // handle, position; reply: result code (2), cursor state, record
    TKXDBRemoteCursorRequest request(c_, REQUEST_GETNEXTRECORD);
    request.WritePosition();
    request.Exchange();
    return c_.ReadRemoteRecordReply(request.Client(), buffer);
}

std::uint16_t TKXDBRemoteCursorBackend::GetPriorRecord(std::uint8_t* buffer) {
    // handle, position; reply: result code (2), cursor state, record
    TKXDBRemoteCursorRequest request(c_, REQUEST_GETPRIORRECORD);
    request.WritePosition();
    request.Exchange();
    return c_.ReadRemoteRecordReply(request.Client(), buffer);
}

std::uint16_t TKXDBRemoteCursorBackend::CloneCurRecord(std::uint8_t* buffer) {
    return c_.CloneCurRecordRemote(buffer);
}

void TKXDBRemoteCursorBackend::SetToCursor(TKXDBCursor& other) {
    // handle, position, the other cursor's server handle (4; 0 when it
    // is no cursor of this session), the other cursor's current record;
    // reply: cursor state. The server goes by the handle when it knows
    // it, else by the record's key.
    const bool sameSession = other.IsRemote() && &other.SessionManager() == &c_.SessionManager();
    std::vector<std::uint8_t> otherRecord(c_.recordSize_, 0);
    const TKXDBRecord* otherCurrent = other.Active() ? other.RecordBuffer(KXDB_CURRENT_RECORD) : nullptr;
    if (otherCurrent != nullptr && other.RecordSize() == c_.recordSize_)
        std::memcpy(otherRecord.data(), otherCurrent->Data(), c_.recordSize_);
    TKXDBRemoteCursorRequest request(c_, REQUEST_SETTOCURSOR);
    request.WritePosition();
    request.Client().WriteRequestValue<std::uint32_t>(sameSession ? other.RemoteHandle() : 0u);
    request.WriteRecord(otherRecord.data());
    request.Exchange();
    c_.ReadRemotePositionReply(request.Client());
}

void TKXDBRemoteCursorBackend::SetToBegin() {
    // handle; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_SETTOBEGIN);
    request.Exchange();
    c_.ReadRemotePositionReply(request.Client());
}

void TKXDBRemoteCursorBackend::SetToEnd() {
    // handle; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_SETTOEND);
    request.Exchange();
    c_.ReadRemotePositionReply(request.Client());
}

bool TKXDBRemoteCursorBackend::SetToRecNo(std::int32_t n) {
    // handle, n (4); reply: cursor state. The result is judged as the
    // local one is: the cursor stands on a record whose logical number
    // (from the reply) is n.
    TKXDBRemoteCursorRequest request(c_, REQUEST_SETTORECNO);
    request.Client().WriteRequestValue<std::int32_t>(n);
    request.Exchange();
    c_.ReadRemotePositionReply(request.Client());
    return !c_.bof_ && !c_.eof_ && c_.remoteRecNo_ == n;
}

void TKXDBRemoteCursorBackend::GetBookmark(std::uint8_t* bookmark) const {
    // The current key of the last reply (zero bytes beyond what it gave).
    std::memcpy(bookmark, c_.currentKey_.data(), std::min<std::size_t>(c_.keySize_, c_.currentKey_.size()));
}

bool TKXDBRemoteCursorBackend::SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) {
    // handle, bookmark, RestoreEnds (1), SkipAccess (1); reply: result
    // byte, cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_SETTOBOOKMARK);
    request.Client().WriteRequestData(bookmark, c_.GetBookmarkSize());
    request.Client().WriteRequestBool(restoreEnds);
    request.Client().WriteRequestBool(skipAccess);
    request.Exchange();
    // The result byte must be exactly one byte.
    std::uint8_t result[2] = {};
    if (request.Client().ReadReplyData(result, sizeof(result)) != 1)
        kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    c_.ReadRemotePositionReply(request.Client());
    return result[0] != 0;
}

std::int32_t TKXDBRemoteCursorBackend::GetRecordCount() {
    // The visible records as the last reply counted them.
    return c_.remoteRecordCount_;
}

std::int32_t TKXDBRemoteCursorBackend::GetCurrentRecordNumber() const { return c_.recordNumber_; }

std::int32_t TKXDBRemoteCursorBackend::GetRecNo() const { return c_.active_ ? c_.remoteRecNo_ : 0; }

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

bool TKXDBRemoteCursorBackend::Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount,
                                    bool nearest, std::uint16_t partialLength, std::uint8_t* outRecord) {
    // handle, key built (1), key or record, field count (1), nearest (1),
    // partial length (2), record wanted (1); reply: found (1), cursor
    // state, record when wanted
    TKXDBRemoteCursorRequest request(c_, REQUEST_FIND);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestBool(keyIsBuilt);
    client.WriteRequestData(recordOrKey, keyIsBuilt ? c_.keySize_ : c_.recordSize_);
    client.WriteRequestValue<std::uint8_t>(fieldCount);
    client.WriteRequestBool(nearest);
    client.WriteRequestValue<std::uint16_t>(partialLength);
    client.WriteRequestBool(outRecord != nullptr);
    request.Exchange();
    return c_.ReadRemoteSearchReply(client, outRecord != nullptr, outRecord, false);
}

bool TKXDBRemoteCursorBackend::Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers,
                                      const std::uint8_t* searchRecord, bool caseInsensitive,
                                      std::uint16_t partialLength, std::uint8_t* outRecord) {
    // handle, field count (1), field numbers (2 each, one item), search
    // record, case-insensitive (1), partial length (2), record wanted
    // (1); reply: found (1), cursor state, record when wanted
    TKXDBRemoteCursorRequest request(c_, REQUEST_LOCATE);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestValue<std::uint8_t>(fieldCount);
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(fieldCount) * 2);
    for (std::size_t i = 0; i < fieldCount; ++i) {
        numbers[2 * i] = static_cast<std::uint8_t>(fieldNumbers[i]);
        numbers[2 * i + 1] = static_cast<std::uint8_t>(fieldNumbers[i] >> 8);
    }
    client.WriteRequestData(numbers.data(), static_cast<std::uint32_t>(numbers.size()));
    client.WriteRequestData(searchRecord, c_.recordSize_);
    client.WriteRequestBool(caseInsensitive);
    client.WriteRequestValue<std::uint16_t>(partialLength);
    client.WriteRequestBool(outRecord != nullptr);
    request.Exchange();
    return c_.ReadRemoteSearchReply(client, outRecord != nullptr, outRecord, true);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash,
                                            bool skipUniqueChecks, bool keepAutoInc, bool keepLink) {
    // handle, position, record, BLOBs, reposition, compute hash, skip
    // unique checks, keep autoinc, keep link (1 each); reply: the new
    // record's physical number (4), cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_APPENDRECORD);
    TKXDBRemoteClient& client = request.Client();
    request.WritePosition();
    c_.WriteRemoteRecordAndBlobs(client, buffer);
    client.WriteRequestBool(reposition);
    client.WriteRequestBool(computeHash);
    client.WriteRequestBool(skipUniqueChecks);
    client.WriteRequestBool(keepAutoInc);
    client.WriteRequestBool(keepLink);
    request.Exchange();
    const auto n = static_cast<std::int32_t>(c_.ReadRemoteExactValue(client, 4));
    // A record number outside the record range is a broken reply.
    if (n < 1 || n >= c_.EngineManager().MaxRecordCount()) kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    c_.ApplyRemoteCursorState(ReadRemoteCursorState(client));
    c_.ClearRecord(c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data());
    c_.RemoteBlobsPosted();
    c_.SetRecordNumber(buffer, n);
    c_.ClearRecord(c_.RecordBuffer(KXDB_EDIT_RECORD)->Data());
}

void TKXDBRemoteCursorBackend::ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition,
                                            bool skipUniqueChecks) {
    // handle, position, record, BLOBs, unlock after, reposition, skip
    // unique checks (1 each); reply: cursor state
    const std::int32_t n = c_.RemoteLockRecordNumber(0);
    {
        TKXDBRemoteCursorRequest request(c_, REQUEST_MODIFYRECORD);
        TKXDBRemoteClient& client = request.Client();
        request.WritePosition();
        c_.WriteRemoteRecordAndBlobs(client, buffer);
        client.WriteRequestBool(unlockAfter);
        client.WriteRequestBool(reposition);
        client.WriteRequestBool(skipUniqueChecks);
        request.Exchange();
        request.ReadCursorState();
    }
    c_.ClearRecord(c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data());
    c_.RemoteBlobsPosted();
    // The server ended the edit's lock with the post.
    if (unlockAfter && n > 0 && c_.SessionManager().LockProtocol() == lpPessimistic) c_.UnlockRecord(n, true);
    c_.ClearRecord(c_.RecordBuffer(KXDB_EDIT_RECORD)->Data());
}

void TKXDBRemoteCursorBackend::DeleteRecord(std::uint8_t* buffer, bool reposition) {
    // handle, position, record, reposition (1); reply: cursor state
    const std::int32_t n = c_.RemoteLockRecordNumber(0);
    try {
        TKXDBRemoteCursorRequest request(c_, REQUEST_DELETERECORD);
        request.WritePosition();
        request.WriteRecord(buffer);
        request.Client().WriteRequestBool(reposition);
        request.Exchange();
        request.ReadCursorState();
    } catch (const EKXDBEngineError& e) {
        // As locally: without a current record the caller's buffer is
        // cleared.
        if (e.ErrorCode() == KXDB_NOCURRREC) c_.ClearRecord(buffer);
        throw;
    }
    c_.ClearRecord(c_.RecordBuffer(KXDB_CURRENT_RECORD)->Data());
    // A lock the edit held ended with the record on the server.
    if (n > 0) c_.UnlockRecord(n, true);
    c_.ClearRecord(c_.RecordBuffer(KXDB_EDIT_RECORD)->Data());
}

void TKXDBRemoteCursorBackend::CancelRecord() {
    // handle; reply: nothing
    const std::int32_t n = c_.RemoteLockRecordNumber(0);
    {
        TKXDBRemoteCursorRequest request(c_, REQUEST_CANCELRECORD);
        request.Exchange();
    }
    if (n > 0 && c_.SessionManager().LockProtocol() == lpPessimistic) c_.UnlockRecord(n, true);
    c_.ClearRecord(c_.RecordBuffer(KXDB_EDIT_RECORD)->Data());
}

// ---------------------------------------------------------------------------
// Locks, semaphores, flushing
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::LockRecord(std::int32_t n) {
    // The server took the lock (and fired its hook) when it read the
    // record for the edit; here it is only noted. A note that is there
    // already stands for the same server lock.
    n = c_.RemoteLockRecordNumber(n);
    TKXDBTableLocks& locks = c_.tableManager_->Locks();
    if (!locks.RecordLocked(n)) locks.LockRecord(n);
}

void TKXDBRemoteCursorBackend::UnlockRecord(std::int32_t n, bool remoteOnly) {
    n = c_.RemoteLockRecordNumber(n);
    // remoteOnly: the server released the lock itself (a post, a delete
    // or a cancel); only the note goes.
    if (!remoteOnly) {
        // handle, record number (4); reply: nothing
        TKXDBRemoteCursorRequest request(c_, REQUEST_UNLOCKRECORD);
        request.Client().WriteRequestValue<std::int32_t>(n);
        request.Exchange();
    }
    TKXDBTableLocks& locks = c_.tableManager_->Locks();
    if (locks.RecordLocked(n)) locks.UnlockRecord(n);
}

void TKXDBRemoteCursorBackend::LockTable() {
    // handle; reply: nothing (the server's lock errors come as its codes)
    TKXDBRemoteCursorRequest request(c_, REQUEST_LOCKTABLE);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::UnlockTable() {
    // handle; reply: nothing
    TKXDBRemoteCursorRequest request(c_, REQUEST_UNLOCKTABLE);
    request.Exchange();
}

bool TKXDBRemoteCursorBackend::LockSemaphore(std::int32_t n) { return c_.RemoteSemaphore(REQUEST_LOCKSEMAPHORE, n); }

bool TKXDBRemoteCursorBackend::UnlockSemaphore(std::int32_t n) {
    return c_.RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, n);
}

void TKXDBRemoteCursorBackend::FlushBuffers(bool force, bool trim, bool data, bool index, bool blob) {
    // handle, force, trim, data, index, BLOB (1 byte each); reply: nothing
    TKXDBRemoteCursorRequest request(c_, REQUEST_FLUSHBUFFERS);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestBool(force);
    client.WriteRequestBool(trim);
    client.WriteRequestBool(data);
    client.WriteRequestBool(index);
    client.WriteRequestBool(blob);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::FlushOSBuffers() {
    // handle; reply: nothing
    TKXDBRemoteCursorRequest request(c_, REQUEST_FLUSHOSBUFFERS);
    request.Exchange();
}

std::int64_t TKXDBRemoteCursorBackend::TableSize() {
    // handle; reply: size (8)
    TKXDBRemoteCursorRequest request(c_, REQUEST_TABLESIZE);
    request.Exchange();
    const auto size = static_cast<std::int64_t>(c_.ReadRemoteExactValue(request.Client(), 8));
    if (size < 0) kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    return size;
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                                        const std::uint8_t* end, std::uint8_t endFieldCount) {
    c_.SetRangeRemote(keysBuilt, start, startFieldCount, end, endFieldCount);
}

void TKXDBRemoteCursorBackend::ResetRange() {
    // handle, position; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_RESETRANGE);
    request.WritePosition();
    request.Exchange();
    request.ReadCursorState();
    c_.ClearRange();
}

void TKXDBRemoteCursorBackend::ClearRange() {
    // A remote cursor knows no ordinals: its counts come with each reply.
    c_.rangeStartKey_.fill(0);
    c_.rangeEndKey_.fill(0);
    c_.rangeActive_ = false;
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::RateFilter(TKXDBFilter& filter, bool /*estimateCosts*/) {
    // The server rates the filter; its handle and level come back.
    c_.AddExprFilterRemote(filter);
}

void TKXDBRemoteCursorBackend::ActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets) {
    c_.FilterRequestRemote(REQUEST_ACTIVATEFILTER, handle == 0 ? nullptr : targets.front());
    for (TKXDBFilter* f : targets) f->Active = true;
    c_.UpdateFilterState();
}

void TKXDBRemoteCursorBackend::DeactivateFilter(TKXDBFilter* one) {
    c_.FilterRequestRemote(REQUEST_DEACTIVATEFILTER, one);
    if (one == nullptr) {
        for (TKXDBFilter* f : c_.filters_) f->Active = false;
    } else {
        one->Active = false;
    }
    c_.UpdateFilterState();
    c_.DropKeptRecords();
}

void TKXDBRemoteCursorBackend::DropFilter(TKXDBFilter* found, bool noRequest) {
    // The server drops its filter first: a refusal leaves the filter here.
    if (!noRequest) c_.FilterRequestRemote(REQUEST_DROPFILTER, found);
    if (found == nullptr) {
        while (c_.filters_.Count() > 0) {
            std::unique_ptr<TKXDBFilter> filter(c_.filters_.Extract(c_.filters_.Count() - 1));
            c_.filterHandles_->Remove(filter.get());
        }
    } else {
        std::unique_ptr<TKXDBFilter> filter(c_.filters_.Extract(c_.filters_.IndexOf(found)));
        c_.filterHandles_->Remove(filter.get());
    }
    c_.UpdateFilterState();
    c_.DropKeptRecords();
}

// ---------------------------------------------------------------------------
// Indexes
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::SwitchIndex(std::uint8_t index) {
    // A server selects indexes by name: the primary and the secondary
    // indexes have one (the unnamed primary index the empty name);
    // record-number order and the text index cannot be chosen this way.
    if (index > c_.GetSecondaryIndexCount()) {
        TKXDBErrorItems items = c_.ErrorItems();
        items.Message = "index " + std::to_string(index) + " cannot be selected on a remote session";
        kxdb::RaiseError(KXDB_OUTOFRANGE, items);
    }
    c_.SetIndexNameRemote(index, c_.tableManager_->GetIndexDesc(index).Name);
}

void TKXDBRemoteCursorBackend::SetIndexName(std::uint8_t slot, const std::string& name) {
    c_.SetIndexNameRemote(slot, name);
}

void TKXDBRemoteCursorBackend::AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool /*dropDuplicates*/,
                                               bool hasProgressHandler, bool hasDataLostHandler) {
    c_.AddIndexRemote(REQUEST_ADDPRIMARYINDEX, descriptor, hasProgressHandler, hasDataLostHandler);
}

void TKXDBRemoteCursorBackend::AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool /*dropDuplicates*/,
                                                 bool hasProgressHandler, bool hasDataLostHandler) {
    c_.AddIndexRemote(REQUEST_ADDSECONDARYINDEX, descriptor, hasProgressHandler, hasDataLostHandler);
}

void TKXDBRemoteCursorBackend::DeleteIndex(const std::string& name) {
    // handle, position, index name; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_DELETEINDEX);
    request.WritePosition();
    request.Client().WriteRequestString(name);
    request.Exchange();
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(request.Client());
    const std::int32_t slot = c_.FindIndexByName(name);
    if (slot >= 0) c_.tableManager_->DeleteIndexDesc(slot, true);
    c_.FinishIndexRemovalRemote(state);
}

void TKXDBRemoteCursorBackend::DeleteAllIndexes() {
    // handle, position; reply: cursor state
    TKXDBRemoteCursorRequest request(c_, REQUEST_DELETEALLINDEXES);
    request.WritePosition();
    request.Exchange();
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(request.Client());
    for (int n = c_.GetSecondaryIndexCount(); n >= 0; --n) c_.tableManager_->DeleteIndexDesc(n, true);
    c_.FinishIndexRemovalRemote(state);
}

// ---------------------------------------------------------------------------
// BLOBs: every handle has a twin on the server (its server handle)
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::OpenBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo,
                                        std::uint8_t* record, std::uint8_t mode, bool tableField, bool temporary,
                                        std::uint32_t& size, bool dataPresent) {
    c_.OpenRemoteBlob(desc, fieldNo, record, mode, tableField, temporary, size, dataPresent);
}

void TKXDBRemoteCursorBackend::GetBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, void* buffer,
                                       std::uint32_t count, std::uint32_t& countRead) {
    // handle, server handle (4), offset (4), count (4); reply: the bytes read
    TKXDBRemoteCursorRequest request(c_, REQUEST_GETBLOB);
    WriteServerHandle(request, handle);
    request.Client().WriteRequestValue<std::uint32_t>(offset);
    request.Client().WriteRequestValue<std::uint32_t>(count);
    request.Exchange();
    // More bytes than asked for are a broken reply (ReadReplyData).
    countRead = static_cast<std::uint32_t>(request.Client().ReadReplyData(buffer, count));
}

void TKXDBRemoteCursorBackend::GetBlobSize(TKXDBBlobBuffer& handle, std::uint32_t& size) {
    // handle, server handle (4); reply: size (4)
    TKXDBRemoteCursorRequest request(c_, REQUEST_GETBLOBSIZE);
    WriteServerHandle(request, handle);
    request.Exchange();
    const auto remoteSize = ReadRemoteExact<std::uint32_t>(request.Client(), c_);
    if (remoteSize > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    size = remoteSize;
}

void TKXDBRemoteCursorBackend::PutBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, const void* data,
                                       std::uint32_t count) {
    // handle, server handle (4), offset (4), data; no reply items
    TKXDBRemoteCursorRequest request(c_, REQUEST_PUTBLOB);
    WriteServerHandle(request, handle);
    request.Client().WriteRequestValue<std::uint32_t>(offset);
    request.Client().WriteRequestData(data, count);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::TruncateBlob(TKXDBBlobBuffer& handle, std::uint32_t newSize) {
    // handle, server handle (4), new size (4); no reply items
    TKXDBRemoteCursorRequest request(c_, REQUEST_TRUNCATEBLOB);
    WriteServerHandle(request, handle);
    request.Client().WriteRequestValue<std::uint32_t>(newSize);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::FreeBlob(TKXDBBlobBuffer& handle, bool serverFlag) {
    // handle, server handle (4), server flag (1); no reply items.
    // A refused free keeps the handle open, so that it can be freed again.
    try {
        TKXDBRemoteCursorRequest request(c_, REQUEST_FREEBLOB);
        WriteServerHandle(request, handle);
        request.Client().WriteRequestBool(serverFlag);
        request.Exchange();
    } catch (...) {
        handle.IncOpenCount();
        throw;
    }
}

void TKXDBRemoteCursorBackend::FreeAllBlobs(bool all, bool noRequest) {
    if (noRequest) return;
    // handle, all flag (1); no reply items
    TKXDBRemoteCursorRequest request(c_, REQUEST_FREEALLBLOBS);
    request.Client().WriteRequestBool(all);
    request.Exchange();
}

// ---------------------------------------------------------------------------
// Table maintenance: the server works on its files
// ---------------------------------------------------------------------------

void TKXDBRemoteCursorBackend::CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                           std::uint16_t userMinorVersion, bool encrypted,
                                           const std::string& password, const std::string& description,
                                           std::int32_t indexPageSize, std::int32_t blobBlockSize,
                                           std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords,
                                           const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars,
                                           bool overwrite, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                           std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs,
                                           bool leaveOpen) {
    // The server builds the files from the checked definition. An open
    // cursor stays on its table, as a local one does.
    const bool openOnServer = leaveOpen && !c_.active_;
    // handle, table name, locale (4), user versions (2, 2), encrypted (1),
    // password, description, page size, block size, last auto-increment
    // (4 each), text-index parameters, overwrite (1), field count (2),
    // secondary index count (1), leave-open (1), descriptors; reply: the
    // open reply when leave-open, else nothing.
    TKXDBRemoteCursorRequest request(c_, REQUEST_CREATETABLE);
    TKXDBRemoteClient& client = request.Client();
    TKXDBCursor::WriteRemoteTableHeader(client, c_.tableName_, localeId, userMajorVersion, userMinorVersion,
                                        encrypted, password, description, indexPageSize, blobBlockSize,
                                        lastAutoInc, stopWords, spaceChars, includeChars);
    client.WriteRequestBool(overwrite);
    client.WriteRequestValue<std::uint16_t>(static_cast<std::uint16_t>(fieldDescs.size()));
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(indexCount));
    client.WriteRequestBool(openOnServer);
    TKXDBCursor::WriteRemoteDescriptors(client, fieldDescs, indexCount, indexDescs);
    request.Exchange();
    if (openOnServer) c_.OpenCursor(true);
}

void TKXDBRemoteCursorBackend::AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                          std::uint16_t userMinorVersion, bool encrypted,
                                          const std::string& password, const std::string& description,
                                          std::int32_t indexPageSize, std::int32_t blobBlockSize,
                                          std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords,
                                          const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars,
                                          bool noBackup, bool progressWanted, bool dataLostWanted,
                                          std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                                          TKXDBIndexDescriptorSlots& indexDescs) {
    // handle, table name, locale (4), user versions (2, 2), encrypted (1),
    // password, description, page size, block size, last auto-increment
    // (4 each), text-index parameters, no-backup, progress, data-lost
    // (1 each), field count (2), secondary index count (1), descriptors;
    // reply: nothing. The server's progress reaches OnProgress.
    TKXDBRemoteCursorRequest request(c_, REQUEST_ALTERTABLE);
    TKXDBRemoteClient& client = request.Client();
    TKXDBCursor::WriteRemoteTableHeader(client, c_.tableName_, localeId, userMajorVersion, userMinorVersion,
                                        encrypted, password, description, indexPageSize, blobBlockSize,
                                        lastAutoInc, stopWords, spaceChars, includeChars);
    client.WriteRequestBool(noBackup);
    client.WriteRequestBool(progressWanted);
    client.WriteRequestBool(dataLostWanted);
    client.WriteRequestValue<std::uint16_t>(static_cast<std::uint16_t>(fieldDescs.size()));
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(indexCount));
    TKXDBCursor::WriteRemoteDescriptors(client, fieldDescs, indexCount, indexDescs);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
}

void TKXDBRemoteCursorBackend::DeleteTable() {
    // handle, table name; reply: nothing
    TKXDBRemoteCursorRequest request(c_, REQUEST_DELETETABLE);
    request.Client().WriteRequestString(c_.tableName_);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::RenameTable(const std::string& newName) {
    // handle, old name, new name; reply: nothing
    TKXDBRemoteCursorRequest request(c_, REQUEST_RENAMETABLE);
    request.Client().WriteRequestString(c_.tableName_);
    request.Client().WriteRequestString(newName);
    request.Exchange();
}

void TKXDBRemoteCursorBackend::EmptyTable() {
    c_.RunRemoteOnOpenTable([this] {
        // handle; reply: cursor state
        TKXDBRemoteCursorRequest request(c_, REQUEST_EMPTYTABLE);
        request.Exchange();
        request.ReadCursorState();
    });
}

void TKXDBRemoteCursorBackend::CopyTable(const std::string& destDatabaseName, const std::string& destTableName,
                                         bool copyIndexes, bool remoteOnly, bool copyData) {
    // The server copies its table; a closed cursor is opened for the
    // copy only, as locally.
    c_.RunRemoteOnOpenTable([&] {
        // handle, destination database, destination table, copy-indexes
        // (1), remote-only (1), copy-data (1, servers of 43500 on);
        // reply: cursor state
        TKXDBRemoteCursorRequest request(c_, REQUEST_COPYTABLE);
        TKXDBRemoteClient& client = request.Client();
        client.WriteRequestString(destDatabaseName);
        client.WriteRequestString(destTableName);
        client.WriteRequestBool(copyIndexes);
        client.WriteRequestBool(remoteOnly);
        if (client.ServerVersion() >= 43500) client.WriteRequestBool(copyData);
        request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
        request.ReadCursorState();
    });
}

std::string TKXDBRemoteCursorBackend::GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    // Asked of the server also for an open cursor: the table passwords
    // of a remote session live in the server's session, and the header
    // the open reply brought may be out of date.
    // handle, table name; reply: the 512 header bytes, the password
    // (a secret: it is handed to the caller and nowhere else)
    TKXDBRemoteCursorRequest request(c_, REQUEST_GETDATAHEADER);
    request.Client().WriteRequestString(c_.tableName_);
    request.Exchange();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    if (request.Client().ReadReplyData(image, sizeof image) != sizeof image)
        kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    std::string password = request.Client().ReadReplyString();
    std::memcpy(header, image, KXDB_DATA_HEADER_SIZE);
    return password;
}

bool TKXDBRemoteCursorBackend::RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild,
                                           bool logWanted, bool progressWanted) {
    // handle, table name, verify, upgrade, progress, log, force-index-
    // rebuild, undelete (1 byte each); reply: the result (1). The server's
    // log lines and status progress reach OnLog and OnStatusProgress.
    TKXDBRemoteCursorRequest request(c_, REQUEST_REPAIRTABLE);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestString(c_.tableName_);
    client.WriteRequestBool(verifyOnly);
    client.WriteRequestBool(upgrade);
    client.WriteRequestBool(progressWanted);
    client.WriteRequestBool(logWanted);
    client.WriteRequestBool(forceIndexRebuild);
    client.WriteRequestBool(undelete);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorStatus);
    return c_.ReadRemoteExactValue(client, 1) != 0;
}

void TKXDBRemoteCursorBackend::UpgradeTable(bool progressWanted, bool logWanted) {
    // handle, table name, progress (1), log (1); reply: nothing. The
    // server's log lines and status progress reach OnLog and
    // OnStatusProgress.
    TKXDBRemoteCursorRequest request(c_, REQUEST_UPGRADETABLE);
    request.Client().WriteRequestString(c_.tableName_);
    request.Client().WriteRequestBool(progressWanted);
    request.Client().WriteRequestBool(logWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorStatus);
}

std::int32_t TKXDBRemoteCursorBackend::OptimizeTable(const std::string& indexName, bool noBackup,
                                                     bool progressWanted) {
    // handle, table name, index name, no-backup (1), progress (1);
    // reply: the number of records copied (4)
    TKXDBRemoteCursorRequest request(c_, REQUEST_OPTIMIZETABLE);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestString(c_.tableName_);
    client.WriteRequestString(indexName);
    client.WriteRequestBool(noBackup);
    client.WriteRequestBool(progressWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
    const auto copied = static_cast<std::int32_t>(c_.ReadRemoteExactValue(client, 4));
    if (copied < 0) kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    return copied;
}

std::uint32_t TKXDBRemoteCursorBackend::ImportTable(const std::string& fileName, char delimiter,
                                                    const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                    const std::string& dateFormat, const std::string& timeFormat,
                                                    char decimalSeparator, bool headerLine, bool progressWanted) {
    return c_.RemoteImportExport(REQUEST_IMPORTTABLE, fileName, delimiter, fieldDescs, dateFormat, timeFormat,
                                 decimalSeparator, headerLine, progressWanted);
}

std::uint32_t TKXDBRemoteCursorBackend::ExportTable(const std::string& fileName, char delimiter,
                                                    const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                                    const std::string& dateFormat, const std::string& timeFormat,
                                                    char decimalSeparator, bool headerLine, bool progressWanted) {
    return c_.RemoteImportExport(REQUEST_EXPORTTABLE, fileName, delimiter, fieldDescs, dateFormat, timeFormat,
                                 decimalSeparator, headerLine, progressWanted);
}

void TKXDBRemoteCursorBackend::SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size,
                                            bool progressWanted, std::uint8_t mode) {
    // handle, mode (1, servers of 41700 on), progress (1); reply: size
    // (8), the stream bytes, cursor state. The block is taken only when
    // the whole reply is sound and the size matches the bytes.
    TKXDBRemoteCursorRequest request(c_, REQUEST_SAVETOSTREAM);
    TKXDBRemoteClient& client = request.Client();
    if (client.ServerVersion() >= 41700) client.WriteRequestValue<std::uint8_t>(mode);
    client.WriteRequestBool(progressWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
    const auto announced = static_cast<std::int64_t>(c_.ReadRemoteExactValue(client, 8));
    // The bytes item is bounded by the reply itself; the announced size
    // must name exactly its length.
    std::vector<std::uint8_t> bytes = client.ReadReplyBytes();
    if (announced < 0 || static_cast<std::uint64_t>(announced) != bytes.size())
        kxdb::RaiseError(KXDB_UNCOMPRESS, c_.ErrorItems());
    request.ReadCursorState();
    block = std::move(bytes);
    size = announced;
}

void TKXDBRemoteCursorBackend::LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag,
                                              bool progressWanted, std::uint8_t mode) {
    // handle, size (8), the stream bytes, mode and the further flag (1
    // each, servers of 41700 on), progress (1); reply: cursor state.
    const std::int64_t sent = (size < 1 || block == nullptr) ? 0 : size;
    // A block no request can carry is refused before anything is sent.
    if (static_cast<std::uint64_t>(sent) > KXDB_REMOTE_MAX_MESSAGE_SIZE)
        kxdb::RaiseError(KXDB_INTERNALLIMIT, c_.ErrorItems());
    TKXDBRemoteCursorRequest request(c_, REQUEST_LOADFROMSTREAM);
    TKXDBRemoteClient& client = request.Client();
    client.WriteRequestValue<std::int64_t>(sent);
    client.WriteRequestData(block, static_cast<std::uint32_t>(sent));
    if (client.ServerVersion() >= 41700) {
        client.WriteRequestValue<std::uint8_t>(mode);
        client.WriteRequestBool(remoteFlag);
    }
    client.WriteRequestBool(progressWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
    request.ReadCursorState();
}

// ===========================================================================
// What a remote cursor cannot do yet
//
// No server request exists for these operations, and a remote table has no
// files in this process to do them on. Each raises KXDB_REMOTEINVREQUEST
// with the request's name as the message and the server's address, the
// table and the database as the error items; nothing is sent and nothing
// changes. Callback filters are refused with KXDB_INVALIDFILTER: the server
// would have to call the client back for every record it tests.
// ===========================================================================

void TKXDBRemoteCursorBackend::Unsupported(const char* request) const {
    TKXDBErrorItems items = c_.ErrorItems();
    items.RemoteAddress = c_.SessionManager().GetRemoteName();
    items.Message = request;
    kxdb::RaiseError(KXDB_REMOTEINVREQUEST, items);
}

void TKXDBRemoteCursorBackend::AcceptCallbackFilter(const TKXDBErrorItems& items) {
    TKXDBErrorItems error = items;
    error.Message = "callback filters cannot be used with a remote session";
    kxdb::RaiseError(KXDB_INVALIDFILTER, error);
}

bool TKXDBRemoteCursorBackend::FindRecord(const std::uint8_t* /*record*/, std::uint8_t* /*outRecord*/) {
    // Only a server's own statements search this way.
    Unsupported("FindRecord");
}

bool TKXDBRemoteCursorBackend::FindNearestKey(const std::uint8_t* /*record*/, std::uint8_t /*fieldCount*/) {
    Unsupported("FindNearestKey");
}

void TKXDBRemoteCursorBackend::UpdateFilterValues(TKXDBFilter* /*filter*/, bool /*force*/, TKXDBLocaleID /*locale*/,
                                                  const TKXDBExprColumnReader& /*reader*/, void* /*data*/) {
    Unsupported("REQUEST_UPDATEFILTERVALUES");
}

void TKXDBRemoteCursorBackend::RemoveIndex(std::uint8_t /*n*/, bool /*rebuildDefault*/, bool /*shiftSlots*/) {
    Unsupported("REQUEST_REMOVEINDEX");
}

void TKXDBRemoteCursorBackend::RebuildPrimaryIndex() { Unsupported("REQUEST_REBUILDPRIMARYINDEX"); }

bool TKXDBRemoteCursorBackend::WriteBlobs() { Unsupported("REQUEST_WRITEBLOBS"); }

void TKXDBRemoteCursorBackend::RenameToBackup() { Unsupported("REQUEST_RENAMETOBACKUP"); }

void TKXDBRemoteCursorBackend::MoveTableFiles(TKXDBDatabaseManager& /*destination*/,
                                              const std::string& /*destName*/) {
    Unsupported("REQUEST_MOVETABLEFILES");
}

void TKXDBRemoteCursorBackend::BackupIndexFile(TKXDBDatabaseManager& /*database*/) {
    Unsupported("REQUEST_BACKUPINDEXFILE");
}

void TKXDBRemoteCursorBackend::FinishIndexBackup(TKXDBDatabaseManager& /*database*/, bool /*keepCurrent*/,
                                                 bool /*deleteBackup*/) {
    Unsupported("REQUEST_FINISHINDEXBACKUP");
}

}  // namespace kxdb
