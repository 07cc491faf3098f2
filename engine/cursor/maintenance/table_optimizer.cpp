// Optimising a table (see table_optimizer.h).
#include "engine/cursor/maintenance/table_optimizer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

// Builds the new table beside the old one and swaps it in at the end. c_ reads the source through
// the chosen index while a second cursor, target, appends to the work table. Until the swap the
// source files are only read, so an error in the copy needs no more than closing the cursor and
// dropping the work table before it is passed on.
std::int32_t TKXDBTableOptimizer::Run(const std::string& indexName, bool noBackup) {
    TKXDBDatabaseManager& db = *c_.databaseManager_;
    if (c_.tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, c_.ErrorItems());
    db.CheckWritable(c_.tableName_);

    // Closing the cursor drops its handlers; the caller's stay set.
    const TKXDBKeepCursorEvents keeper(c_);
    const TKXDBProgressEvent& progressHandler = keeper.Events().Progress;
    TKXDBCursor::TRewriteProgress progress{progressHandler, std::max(1, c_.GetProgressStep()), 0};

    // Stays empty until a work name is chosen; the handler below reads this as "nothing to drop
    // yet".
    std::string work;
    std::int32_t copied = 0;
    c_.OpenCursor();
    try {
        c_.SetIndexName(indexName);
        TKXDBTableManager& source = *c_.tableManager_;

        // ---- the work table: the same definition under a free name ----
        std::vector<TKXDBFieldDescriptor> fields;
        for (std::int32_t n = 1; n <= source.GetFieldCount(); ++n) fields.push_back(*source.GetFieldDesc(n));
        // Slot 0 is the primary index and the secondaries follow it, so two secondaries fill slots
        // 0 to 2. The text index has a fixed slot of its own and is copied apart from the loop,
        // which stops short of it.
        TKXDBIndexDescriptorSlots indexes{};
        const std::uint8_t secondaryCount = source.GetSecondaryIndexCount();
        for (int slot = 0; slot <= secondaryCount && slot < kTextIndexSlot; ++slot)
            indexes[static_cast<std::size_t>(slot)] = source.GetIndexDesc(slot);
        indexes[kTextIndexSlot] = source.GetIndexDesc(kTextIndexSlot);
        std::string password;
        {
            std::uint8_t header[KXDB_DATA_HEADER_SIZE];
            password = c_.GetDataHeader(header);
        }
        const TKXDBLocaleStringList& stopWords = c_.GetStopWords();
        const TKXDBCharSet spaces = c_.GetSpaceChars();
        const TKXDBCharSet includes = c_.GetIncludeChars();

        work = c_.RewriteWorkTableName();
        TKXDBOwnedCursor target(db);
        target->SetTableName(work);
        target->SetDisplayName(c_.GetDisplayName());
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
        std::vector<std::uint8_t> record(c_.recordSize_, 0);
        std::vector<std::uint8_t> out(target->RecordSize(), 0);
        c_.SetToBegin();
        while (c_.GetNextRecord(record.data()) == KXDB_READ_OK) {
            target->InitRecord(out.data());
            for (std::int32_t n = 1; n <= c_.cursorFieldCount_; ++n) {
                const TKXDBFieldDescriptor* from = c_.CursorFieldDesc(n);
                const TKXDBFieldDescriptor* to = target->CursorFieldDesc(n);
                if (from == nullptr || to == nullptr) continue;
                // A field starts with one flag byte, 0 for NULL, and its value follows. That is
                // why the sizes here are 1 + PhysicalSize: a value of 4 bytes takes 5. Offsets
                // come from each table's own descriptor.
                if (record[from->Offset] == 0) {
                    // NULL stays NULL (whatever default the new record had).
                    std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
                } else if (from->FieldType == kxftBLOB) {
                    // The record holds only a reference into the source's BLOB file, which would
                    // mean nothing in the new file. The content is read and written anew, and the
                    // target's record gets its own reference.
                    TKXDBCursor::RewriteWriteBlob(*target, n, out.data(), c_.RewriteReadBlob(n, record.data()));
                } else {
                    std::memcpy(out.data() + to->Offset, record.data() + from->Offset, 1u + from->PhysicalSize);
                }
            }
            c_.SetRecordID(out.data(), c_.GetRecordID(record.data()));
            target->AppendRecord(out.data(), false, true, true, true);
            ++copied;
            progress.Update(copied, total);
        }

        // Taken from the source's counters and not from the records copied, so numbers of records
        // deleted since are not handed out again.
        target->SetLastAutoInc(source.GetLastAutoInc());
        target->SetLastRecordID(source.GetLastRecordID());
        TKXDBTableManager& built = *target->TableManager();
        target->FlushBuffers(true, false, true, true, built.HasBlobFields());
        // Both cursors have to let go of their files before the swap renames them.
        target->CloseCursor();
        c_.CloseCursor();
    } catch (...) {
        // The work cursor is already destroyed when the handler runs, as it was declared inside
        // the try. An error from closing the source is dropped so that the first error is the one
        // the caller gets.
        try {
            c_.CloseCursor();
        } catch (...) {
        }
        if (!work.empty()) c_.RewriteDropWorkTable(work);
        throw;
    }

    // ---- the swap: only now are the old files touched ----
    c_.RewriteSwapIn(work, !noBackup);
    progress.Finish();
    return copied;
}

}  // namespace kxdb
