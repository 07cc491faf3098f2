// Optimising a table: the cursor's entry; the copy is TKXDBTableOptimizer
// (engine/cursor/maintenance/table_optimizer.*).
//
// This file also holds the helpers that the other table-rewriting
// operations (alter) share: the work table's name and removal, the swap,
// whole-BLOB copies and the progress of record loops.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/maintenance/table_optimizer.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Shared helpers of the table-rewriting operations
// ---------------------------------------------------------------------------

void TKXDBCursor::TRewriteProgress::Update(std::int64_t done, std::int64_t total) {
    // Without a positive total there is no percentage, and a zero would be divided by below; such
    // a loop reports nothing until Finish.
    if (total <= 0) return;
    // Multiplying in long double keeps done * 100 from overflowing 64 bits. 1 of 3 gives 33.33 and
    // rounds to 33; a done beyond total is clamped to 100.
    const long double exact = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
    const int percent = static_cast<int>(std::clamp<long double>(std::round(exact), 0.0L, 100.0L));
    // Limits the callbacks to steps: with Last 20 and Step 5, 24 is dropped and 25 is reported.
    if (percent < Last + Step) return;
    Last = percent;
    if (Callback) Callback(percent);
}

// Update can stop short of the end, say at 98 when the next step would lie beyond 100. This sends
// the closing 100, unless Last shows it was already reported.
void TKXDBCursor::TRewriteProgress::Finish() {
    if (Last == 100) return;
    Last = 100;
    if (Callback) Callback(100);
}

std::string TKXDBCursor::RewriteWorkTableName() { return FreeWorkTableName(*databaseManager_); }

// Runs while RewriteSwapIn handles an exception, so nothing may escape and replace the original
// error. The file deletion follows even when DeleteTable fails, to catch what it left behind.
void TKXDBCursor::RewriteDropWorkTable(const std::string& workName) noexcept {
    try {
        databaseManager_->DeleteTable(workName);
    } catch (...) {
    }
    DeleteTableFilesQuietly(*databaseManager_, workName);
}

// After a failure the work table is already gone and the swap's own exception reaches the caller.
void TKXDBCursor::RewriteSwapIn(const std::string& workName, bool keepBackup) {
    try {
        SwapTableFiles(*databaseManager_, tableName_, workName,
                       keepBackup ? TKXDBReplacedFiles::KeepAsBackup : TKXDBReplacedFiles::Delete);
    } catch (...) {
        // The swap has put the old files back; the new ones go.
        RewriteDropWorkTable(workName);
        throw;
    }
}

std::string TKXDBCursor::RewriteReadBlob(std::int32_t fieldNo, std::uint8_t* sourceRecord) {
    std::uint32_t size = 0;
    OpenBlob(fieldNo, sourceRecord, KXDB_BLOB_OPEN_READ, false, false, size);
    // Declared after the open, so a failed open frees nothing, while a throw from the allocation
    // or GetBlob still frees the BLOB. Errors are swallowed because an exception leaving a
    // destructor ends the program.
    struct Release {
        TKXDBCursor& cursor;
        std::int32_t field;
        std::uint8_t* record;
        ~Release() {
            try {
                cursor.FreeBlob(field, record, false);
            } catch (...) {
            }
        }
    } release{*this, fieldNo, sourceRecord};
    std::string content(size, '\0');
    std::uint32_t read = 0;
    if (size > 0) GetBlob(fieldNo, sourceRecord, 0, content.data(), size, read, false);
    // Keeps only the bytes delivered: size 1000 with 600 read returns 600 bytes, without 400
    // trailing zeros.
    content.resize(read);
    return content;
}

void TKXDBCursor::RewriteWriteBlob(TKXDBCursor& target, std::int32_t fieldNo, std::uint8_t* record,
                                 const std::string& content) {
    std::uint32_t size = 0;
    // A temporary handle: the append writes it with the record and frees it.
    target.OpenBlob(fieldNo, record, KXDB_BLOB_OPEN_WRITE, false, true, size);
    // Empty content leaves the BLOB opened but unwritten. The length is passed in 32 bits, which
    // whatever RewriteReadBlob returns fits.
    if (!content.empty())
        target.PutBlob(fieldNo, record, 0, content.data(), static_cast<std::uint32_t>(content.size()), false);
}

// ---------------------------------------------------------------------------
// Optimize
// ---------------------------------------------------------------------------

std::int32_t TKXDBCursor::OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted) {
    TKXDBDatabaseManager& db = *databaseManager_;
    {
        // The pending transaction is dealt with before the checks, so a refusal by one of them
        // does not undo that.
        TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
        TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
        checks.CheckNotOpen(active_);
        checks.CheckExclusive(exclusive_);
        checks.CheckNotReadOnly(readOnly_);
    }
    return backend_->OptimizeTable(indexName, noBackup, progressWanted);
}

// Repeats none of the checks, so calls should come through OptimizeTable.
std::int32_t TKXDBCursor::LocalOptimizeTable(const std::string& indexName, bool noBackup, bool /*progressWanted*/) {
    return TKXDBTableOptimizer(*this).Run(indexName, noBackup);
}

}  // namespace kxdb
