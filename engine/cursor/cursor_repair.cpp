// Verify and repair: the cursor's entries. The passes are TKXDBTableRepair
// (engine/cursor/maintenance/table_repair.*); the file-level parts (room,
// work copy, BLOB chains) are in engine/storage/maintenance/table_repair_files.*.
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "engine/base/os_services.h"
#include "engine/cursor/maintenance/table_repair.h"
#include "engine/storage/maintenance/table_repair_files.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// Stops a repair that the disk can't hold, comparing the estimate from RepairRoomNeeded with the
// free bytes on the volume of the table's data file.
void TKXDBCursor::CheckRoomForRepair() {
    TKXDBTableManager& table = *tableManager_;
    const std::int64_t needed = RepairRoomNeeded(table);
    const std::int64_t free = OSDiskFreeBytes(table.DataFile().FileName());
    // A negative free figure skips the check, so the repair isn't refused for want of a
    // measurement. Exactly enough passes: with 4096 needed, 4096 free goes on and 4095 raises.
    if (free >= 0 && free < needed) {
        // Said before anything is copied; the table stays as it is.
        DoLog("Repair of table " + GetDisplayName() + " needs " + std::to_string(needed) +
              " bytes of free disk space, only " + std::to_string(free) + " bytes are free");
        // No system call has failed here, so the error code is set by hand. It must be in place
        // before RecordFileOSError runs, and it comes after DoLog so that logging can't overwrite
        // it.
        OSSetLastError(ENOSPC);
        RecordFileOSError();
        RaiseError(KXDB_WRITEERR, "");
    }
}

// Pending transaction work is committed first, then the table must pass the not-open and exclusive
// checks, even for a verify. Only after that does the backend get the request.
bool TKXDBCursor::RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild,
                              bool logWanted, bool progressWanted) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    checks.CheckExclusive(exclusive_);
    // A verify is let through on a read-only table; the other checks still apply to it.
    if (!verifyOnly) checks.CheckNotReadOnly(readOnly_);
    return backend_->RepairTable(verifyOnly, upgrade, undelete, forceIndexRebuild, logWanted, progressWanted);
}

// The log and progress flags are ignored on this path. The repair object is a temporary that lasts
// for this one call.
bool TKXDBCursor::LocalRepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild,
                                   bool /*logWanted*/, bool /*progressWanted*/) {
    return TKXDBTableRepair(*this).Repair(verifyOnly, upgrade, undelete, forceIndexRebuild);
}

bool TKXDBCursor::RunRepair(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild) {
    return TKXDBTableRepair(*this).Run(verifyOnly, upgrade, undelete, forceIndexRebuild);
}

// A reference of 0 means there is no chain, which counts as good and leaves the read-ahead setting
// untouched. blockRef is passed by reference, so the check can change the caller's value.
bool TKXDBCursor::CheckBlobChain(bool verifyOnly, std::int32_t& blockRef, bool upgrade, std::int32_t recordId,
                                 std::int32_t recordNo, std::int32_t stamp) {
    if (blockRef == 0) return true;
    // The chain's blocks are read one by one.
    blobReadAhead_ = 1;
    return TKXDBBlobChainCheck(*tableManager_, *this, *repairBlocks_, ErrorItems())
        .Check(verifyOnly, blockRef, upgrade, recordId, recordNo, stamp);
}

}  // namespace kxdb
