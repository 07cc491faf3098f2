// Table streams: the cursor's methods check the cursor and hand the work to
// TKXDBTableStreamWriter and TKXDBTableStreamReader
// (engine/cursor/maintenance/), or to the server for a remote cursor. The
// byte format is described in engine/storage/maintenance/table_stream_format.h.
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/maintenance/table_stream_reader.h"
#include "engine/cursor/maintenance/table_stream_writer.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

static_assert(TKXDBCursor::KXDB_STREAM_ENGINE_VERSION == TKXDBStreamFormat::OldVersion);
static_assert(TKXDBCursor::KXDB_STREAM_DIGEST_VERSION == TKXDBStreamFormat::DigestVersion);

// ---------------------------------------------------------------------------
// Update errors of a change list
// ---------------------------------------------------------------------------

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

void TKXDBCursor::SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted,
                               std::uint8_t mode) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    if (IsRemote()) {
        // handle, mode (1, servers of 41700 on), progress (1); reply: size
        // (8), the stream bytes, cursor state. The block is taken only when
        // the whole reply is sound and the size matches the bytes.
        TKXDBRemoteCursorRequest request(*this, REQUEST_SAVETOSTREAM);
        TKXDBRemoteClient& client = request.Client();
        if (client.ServerVersion() >= 41700) client.WriteRequestValue<std::uint8_t>(mode);
        client.WriteRequestBool(progressWanted);
        request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
        const auto announced = static_cast<std::int64_t>(ReadRemoteExactValue(client, 8));
        // The bytes item is bounded by the reply itself; the announced size
        // must name exactly its length.
        std::vector<std::uint8_t> bytes = client.ReadReplyBytes();
        if (announced < 0 || static_cast<std::uint64_t>(announced) != bytes.size())
            kxdb::RaiseError(KXDB_UNCOMPRESS, ErrorItems());
        request.ReadCursorState();
        block = std::move(bytes);
        size = announced;
        return;
    }
    TKXDBTableStreamWriter(*this).Save(block, size, mode);
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

void TKXDBCursor::LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag,
                                 bool progressWanted, std::uint8_t mode) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    if (IsRemote()) {
        // handle, size (8), the stream bytes, mode and the further flag (1
        // each, servers of 41700 on), progress (1); reply: cursor state.
        const std::int64_t sent = (size < 1 || block == nullptr) ? 0 : size;
        // A block no request can carry is refused before anything is sent.
        if (static_cast<std::uint64_t>(sent) > KXDB_REMOTE_MAX_MESSAGE_SIZE)
            kxdb::RaiseError(KXDB_INTERNALLIMIT, ErrorItems());
        TKXDBRemoteCursorRequest request(*this, REQUEST_LOADFROMSTREAM);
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
        return;
    }
    TKXDBTableStreamReader(*this, block, size, mode).Load();
}

}  // namespace kxdb
