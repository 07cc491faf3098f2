// Table streams: the cursor's methods check the cursor and hand the work to
// TKXDBTableStreamWriter and TKXDBTableStreamReader
// (engine/cursor/maintenance/), or to the server for a remote cursor. The
// byte format is described in engine/storage/maintenance/table_stream_format.h.
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/cursor/maintenance/table_stream_reader.h"
#include "engine/cursor/maintenance/table_stream_writer.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// The cursor's stream version constants must equal those of the stream format. Changing one side
// alone stops the build here.
static_assert(TKXDBCursor::KXDB_STREAM_ENGINE_VERSION == TKXDBStreamFormat::OldVersion);
static_assert(TKXDBCursor::KXDB_STREAM_DIGEST_VERSION == TKXDBStreamFormat::DigestVersion);

// ---------------------------------------------------------------------------
// Update errors of a change list
// ---------------------------------------------------------------------------

int TKXDBCursor::DoUpdateError(std::int32_t recordNumber, std::uint8_t* record, int kind, std::exception_ptr error,
                               std::uint8_t* oldRecord) {
    // With no callback installed, the answer stays at fail.
    int answer = KXDB_UPDATE_ERROR_FAIL;
    if (OnUpdateError) answer = OnUpdateError(recordNumber, record, kind, error, oldRecord);
    // Handles the callback opened on the record before the change.
    if (oldRecord != nullptr) {
        // Field numbers run from 1 up to and including cursorFieldCount_. Fields without a
        // descriptor and fields that aren't BLOBs are passed over.
        for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
            const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
            if (desc == nullptr || desc->FieldType != kxftBLOB) continue;
            // FreeBlob is given the field's access number, not the loop position n.
            const std::int32_t access = FieldAccessNumber(*desc);
            // The 32-bit value sits one byte after the field's offset, so a field at offset 20 is
            // read from bytes 21 to 24. A negative value there marks an open handle. The loop
            // reads it again after each FreeBlob, since another handle may show up, and the guard
            // ends it after 1024 rounds if the value never stops being negative.
            for (int guard = 0; guard < 1024 && GetLEInt32(oldRecord + desc->Offset + 1) < 0; ++guard) {
                try {
                    FreeBlob(access, oldRecord, false);
                } catch (...) {
                    // A failed free ends the work on this field only. The exception is swallowed
                    // so that the remaining fields are still handled and the callback's answer
                    // still reaches the caller.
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
    // Modes 0, 1 and 2 are accepted; 3 or more raises before the backend is called. The type is
    // unsigned, so no lower bound is needed.
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    backend_->SaveToStream(block, size, progressWanted, mode);
}

// The progress flag is ignored here; block and size are filled through the caller's references.
void TKXDBCursor::LocalSaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool /*progressWanted*/,
                                    std::uint8_t mode) {
    TKXDBTableStreamWriter(*this).Save(block, size, mode);
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

void TKXDBCursor::LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag,
                                 bool progressWanted, std::uint8_t mode) {
    // The table must be open before a load too, and this is tested before the mode, so a closed
    // cursor with a bad mode reports KXDB_OSEBADF.
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    if (mode > 2) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    backend_->LoadFromStream(block, size, remoteFlag, progressWanted, mode);
}

// Both flags are ignored on the local path. The reader takes the raw pointer and size when it is
// built, so the caller must keep the block alive until Load returns.
void TKXDBCursor::LocalLoadFromStream(const std::uint8_t* block, std::int64_t size, bool /*remoteFlag*/,
                                      bool /*progressWanted*/, std::uint8_t mode) {
    TKXDBTableStreamReader(*this, block, size, mode).Load();
}

}  // namespace kxdb
