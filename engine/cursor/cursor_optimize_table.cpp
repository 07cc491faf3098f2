// Optimising a table: every record is read in the order of a chosen index
// and appended to a new table with the same definition, so that the new data
// file holds the records physically in that order without deleted slots,
// the index pages are rebuilt densely and the BLOB blocks are packed.
//
// The new table is a work table beside the old one in the table's own
// folder (so the final renames stay on one file system). The old files are
// not touched until the copy is complete and both cursors are closed; then
// SwapTableFiles puts the new files in place, keeping the old ones under the
// backup extensions unless no backup is wanted. A failure at any point, the
// swap's last rename included, leaves the old table whole and the work table
// is removed.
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
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Shared helpers of the table-rewriting operations
// ---------------------------------------------------------------------------

void TKXDBCursor::TRewriteProgress::Update(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    const long double exact = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
    const int percent = static_cast<int>(std::clamp<long double>(std::round(exact), 0.0L, 100.0L));
    if (percent < Last + Step) return;
    Last = percent;
    if (Callback) Callback(percent);
}

void TKXDBCursor::TRewriteProgress::Finish() {
    if (Last == 100) return;
    Last = 100;
    if (Callback) Callback(100);
}

std::string TKXDBCursor::RewriteWorkTableName() { return FreeWorkTableName(*databaseManager_); }

void TKXDBCursor::RewriteDropWorkTable(const std::string& workName) noexcept {
    try {
        databaseManager_->DeleteTable(workName);
    } catch (...) {
    }
    DeleteTableFilesQuietly(*databaseManager_, workName);
}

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
    content.resize(read);
    return content;
}

void TKXDBCursor::RewriteWriteBlob(TKXDBCursor& target, std::int32_t fieldNo, std::uint8_t* record,
                                 const std::string& content) {
    std::uint32_t size = 0;
    // A temporary handle: the append writes it with the record and frees it.
    target.OpenBlob(fieldNo, record, KXDB_BLOB_OPEN_WRITE, false, true, size);
    if (!content.empty())
        target.PutBlob(fieldNo, record, 0, content.data(), static_cast<std::uint32_t>(content.size()), false);
}

// ---------------------------------------------------------------------------
// Optimize
// ---------------------------------------------------------------------------

std::int32_t TKXDBCursor::OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted) {
    TKXDBDatabaseManager& db = *databaseManager_;
    {
        TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
        TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
        checks.CheckNotOpen(active_);
        checks.CheckExclusive(exclusive_);
        checks.CheckNotReadOnly(readOnly_);
    }
    return backend_->OptimizeTable(indexName, noBackup, progressWanted);
}

std::int32_t TKXDBCursor::LocalOptimizeTable(const std::string& indexName, bool noBackup, bool /*progressWanted*/) {
    TKXDBDatabaseManager& db = *databaseManager_;
    if (tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, ErrorItems());
    db.CheckWritable(tableName_);

    // Closing the cursor drops its handlers; the caller's stay set.
    const TKXDBKeepCursorEvents keeper(*this);
    const TKXDBProgressEvent& progressHandler = keeper.Events().Progress;
    TRewriteProgress progress{progressHandler, std::max(1, GetProgressStep()), 0};

    std::string work;
    std::int32_t copied = 0;
    OpenCursor();
    try {
        SetIndexName(indexName);
        TKXDBTableManager& source = *tableManager_;

        // ---- the work table: the same definition under a free name ----
        std::vector<TKXDBFieldDescriptor> fields;
        for (std::int32_t n = 1; n <= source.GetFieldCount(); ++n) fields.push_back(*source.GetFieldDesc(n));
        TKXDBIndexDescriptorSlots indexes{};
        const std::uint8_t secondaryCount = source.GetSecondaryIndexCount();
        for (int slot = 0; slot <= secondaryCount && slot < kTextIndexSlot; ++slot)
            indexes[static_cast<std::size_t>(slot)] = source.GetIndexDesc(slot);
        indexes[kTextIndexSlot] = source.GetIndexDesc(kTextIndexSlot);
        std::string password;
        {
            std::uint8_t header[KXDB_DATA_HEADER_SIZE];
            password = GetDataHeader(header);
        }
        const TKXDBLocaleStringList& stopWords = GetStopWords();
        const TKXDBCharSet spaces = GetSpaceChars();
        const TKXDBCharSet includes = GetIncludeChars();

        work = RewriteWorkTableName();
        TKXDBOwnedCursor target(db);
        target->SetTableName(work);
        target->SetDisplayName(GetDisplayName());
        target->SetDiscardOnClose(0);
        target->SetExclusive(true);
        target->SetKeepRecordIDs(true);
        target->SetNoTriggers(true);
        target->CreateTable(source.GetLocaleID(), source.GetUserMajorVersion(), source.GetUserMinorVersion(),
                            source.IsEncrypted(), password, source.GetDescription(), source.GetIndexPageSize(),
                            source.GetBlobBlockSize(), source.GetLastAutoInc(), &stopWords, spaces, includes, true,
                            fields, secondaryCount, indexes, true);
        target->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        // The records are copied as they are: constraints added to the
        // definition after a record was written do not refuse it here.
        target->hasConstraints_ = false;

        // ---- the records in the chosen index order ----
        const std::int64_t total = source.GetRecordCount();
        std::vector<std::uint8_t> record(recordSize_, 0);
        std::vector<std::uint8_t> out(target->RecordSize(), 0);
        SetToBegin();
        while (GetNextRecord(record.data()) == KXDB_READ_OK) {
            target->InitRecord(out.data());
            for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
                const TKXDBFieldDescriptor* from = CursorFieldDesc(n);
                const TKXDBFieldDescriptor* to = target->CursorFieldDesc(n);
                if (from == nullptr || to == nullptr) continue;
                if (record[from->Offset] == 0) {
                    // NULL stays NULL (whatever default the new record had).
                    std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
                } else if (from->FieldType == kxftBLOB) {
                    RewriteWriteBlob(*target, n, out.data(), RewriteReadBlob(n, record.data()));
                } else {
                    std::memcpy(out.data() + to->Offset, record.data() + from->Offset, 1u + from->PhysicalSize);
                }
            }
            SetRecordID(out.data(), GetRecordID(record.data()));
            target->AppendRecord(out.data(), false, true, true, true);
            ++copied;
            progress.Update(copied, total);
        }

        target->SetLastAutoInc(source.GetLastAutoInc());
        target->SetLastRecordID(source.GetLastRecordID());
        TKXDBTableManager& built = *target->TableManager();
        target->FlushBuffers(true, false, true, true, built.HasBlobFields());
        target->CloseCursor();
        CloseCursor();
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        if (!work.empty()) RewriteDropWorkTable(work);
        throw;
    }

    // ---- the swap: only now are the old files touched ----
    RewriteSwapIn(work, !noBackup);
    progress.Finish();
    return copied;
}

}  // namespace kxdb
