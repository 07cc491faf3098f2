// The remote side of the cursor object: the request frame every remote
// cursor operation uses, the cursor state of the replies and the table
// description of an open reply (the operations themselves are in
// remote_cursor_backend.cpp).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/cursor/cursor.h"
#include "engine/cursor/remote/remote_cursor_request.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// The request frame
// ---------------------------------------------------------------------------

TKXDBRemoteCursorRequest::TKXDBRemoteCursorRequest(TKXDBCursor& cursor, std::uint16_t code, bool withHandle)
    : cursor_(cursor), client_(cursor.SessionManager().RemoteClient()), guard_(client_) {
    // guard_ is built in the initializer list, so it is in place before the client is first
    // touched here.
    client_.CheckConnected(true);
    client_.SetRequestCode(code);
    client_.BeginRequest();
    // The handle precedes whatever the operation writes; without it the operation's own first
    // value opens the request.
    if (withHandle) client_.WriteRequestValue<std::uint32_t>(cursor_.remoteHandle_);
}

// Sends back the key and flags last taken by ApplyRemoteCursorState, using only currentKeyLength_
// bytes of the key buffer.
void TKXDBRemoteCursorRequest::WritePosition() {
    client_.WriteRequestData(cursor_.currentKey_.data(), cursor_.currentKeyLength_);
    client_.WriteRequestBool(cursor_.bof_);
    client_.WriteRequestBool(cursor_.eof_);
}

void TKXDBRemoteCursorRequest::WriteRecord(const std::uint8_t* record) {
    client_.WriteRequestData(record, cursor_.recordSize_);
}

// Call it once all request values are written and before any reply item is read.
void TKXDBRemoteCursorRequest::Exchange(TCallbackRoute route) {
    client_.EndRequest();
    TKXDBDatabaseManager& database = cursor_.DatabaseManager();
    if (route == TCallbackRoute::Database) {
        database.ExchangeRequest(client_);
    } else {
        database.ExchangeRequest(
            client_,
            [this, route](const std::string& text, int percent) {
                // Only the CursorStatus route passes the text on; CursorProgress drops it and
                // reports the percentage alone. Log lines reach DoLog on both.
                if (route == TCallbackRoute::CursorStatus)
                    cursor_.DoStatusProgress(text, percent);
                else
                    cursor_.DoProgress(percent);
            },
            [this](const std::string& line) { cursor_.DoLog(line); });
    }
    client_.CheckReplyError();
}

// The state is read completely before the cursor takes it, so a read that throws leaves the cursor
// unchanged.
void TKXDBRemoteCursorRequest::ReadCursorState() { cursor_.ApplyRemoteCursorState(ReadRemoteCursorState(client_)); }

void TKXDBRemoteCursorRequest::ReadRecord(std::uint8_t* record) {
    // The item is read into a scratch buffer first: a longer item must not
    // run past the record, a shorter one must not leave half a record.
    std::vector<std::uint8_t> item(static_cast<std::size_t>(cursor_.recordSize_) + 1);
    // With a record size of 100 the buffer holds 101 bytes, so a longer item cannot pass for one
    // of exactly 100.
    const std::size_t length = client_.ReadReplyData(item.data(), item.size());
    if (length != cursor_.recordSize_) kxdb::RaiseError(KXDB_UNCOMPRESS, cursor_.ErrorItems());
    std::memcpy(record, item.data(), length);
}

// ---------------------------------------------------------------------------
// Cursor state
// ---------------------------------------------------------------------------

void TKXDBCursor::ApplyRemoteCursorState(const TKXDBRemoteCursorState& state) {
    // Tested before the first assignment: an oversized key would overrun the copy below, and
    // raising here keeps the old position whole.
    if (state.Key.size() > currentKey_.size()) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    bof_ = state.Bof;
    eof_ = state.Eof;
    remoteRecordCount_ = state.RecordCount;
    // Clears what a longer earlier key left behind: after a 20-byte key, a 12-byte one leaves
    // bytes 12 to 19 zero.
    std::fill(currentKey_.begin(), currentKey_.end(), std::uint8_t{0});
    std::copy(state.Key.begin(), state.Key.end(), currentKey_.begin());
    currentKeyLength_ = static_cast<std::uint32_t>(state.Key.size());
    recordNumber_ = state.RecordNumber;
    remoteRecNo_ = state.LogicalRecNo;
}

// ---------------------------------------------------------------------------
// The open reply
// ---------------------------------------------------------------------------

void TKXDBCursor::ReadRemoteOpenReply(TKXDBRemoteClient& client) {
    // The four parts are read in reply order into locals; the state is held back until the table
    // and index are set up.
    const TKXDBRemoteTableDescription description = ReadRemoteTableDescription(client);
    const TKXDBRemoteCursorState state = ReadRemoteCursorState(client);
    const auto index = client.ReadReplyValue<std::uint8_t>();
    const std::string indexName = client.ReadReplyString();

    // The table manager of a remote table holds no files: it keeps the
    // server's header and descriptors for the cursors on the table.
    TKXDBTableManager& table = *tableManager_;
    table.DataFile().LoadHeaderImage(description.DataHeader.data());
    // The size from the header image must survive setting the field descriptors, because
    // recordSize_ later sets the length of record copies.
    const std::uint16_t announcedSize = table.GetRecordSize();
    table.DataFile().SetFieldDescs(description.Fields);
    if (table.GetRecordSize() != announcedSize) kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    table.SetSecondaryIndexCount(description.SecondaryIndexCount);
    // Slots above the announced count get blank descriptors: with a count of 2, slots 0 to 2 are
    // filled and the later ones blanked.
    for (int slot = 0; slot < kTextIndexSlot; ++slot)
        table.SetIndexDesc(slot, slot <= description.SecondaryIndexCount
                                     ? description.Indexes[static_cast<std::size_t>(slot)]
                                     : TKXDBIndexDescriptor{});
    table.SetIndexDesc(kTextIndexSlot, description.TextIndex);

    // The reply can only add the read-only state; a false here leaves an existing readOnly_ set.
    if (description.ReadOnly) readOnly_ = true;
    lockFree_ = false;
    localeId_ = static_cast<std::int32_t>(table.GetLocaleID());
    sortTable_ = &EngineManager().GetLocaleSortTable(static_cast<TKXDBLocaleID>(localeId_));
    cursorFieldCount_ = table.GetFieldCount();
    recordSize_ = table.GetRecordSize();
    LoadFieldDescs();
    // Needs the record size and descriptors set above, since the buffers are made new for this
    // table's layout.
    for (auto& buffer : recordBuffers_) {
        buffer = table.NewRecordBuffer();
        buffer->SetDataSize(recordSize_);
    }
    pageBuffer_ = table.NewPageBuffer();
    pageSlot_ = 0;
    position_ = 0;
    // Start 1 with end 0 spans no positions, matching the inactive range.
    rangeStart_ = 1;
    rangeEnd_ = 0;
    rangeActive_ = false;
    rangeStartKey_.fill(0);
    rangeEndKey_.fill(0);
    useRecordSets_ = false;
    filteredCount_ = 0;
    keyListPos_ = 0;

    // The index number comes from the reply and must be checked before it selects a slot. With two
    // secondary indexes, 0, 1, 2, the text slot and record order pass.
    if (index != KXDB_RECORD_ORDER_INDEX &&
        (index >= kIndexSlotCount || (index > description.SecondaryIndexCount && index != kTextIndexSlot)))
        kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
    SetActiveIndex(index);
    indexName_ = indexName;
    pageBuffer_->Initialize(activeIndex_);
    // Applied after SetActiveIndex, as in SetIndexNameRemote, so the server's key, flags and
    // record number are what finally stand.
    ApplyRemoteCursorState(state);
}

}  // namespace kxdb
