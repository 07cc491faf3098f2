// Copying a table: structure, indexes and records into another database.
#include "engine/cursor/maintenance/table_copier.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/maintenance/table_files.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

constexpr int kTableFiles[] = {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE};

}  // namespace

TKXDBTableCopier::TKXDBTableCopier(TKXDBCursor& source) : source_(source), session_(source.SessionManager()) {}

void TKXDBTableCopier::Copy(const std::string& destDatabaseName, const std::string& destTableName,
                            bool copyIndexes, bool copyData) {
    // The source is the cursor's table; a closed cursor is opened for the
    // copy only.
    const bool openedHere = !source_.Active();
    if (openedHere) source_.OpenCursor();

    try {
        OpenDestination(destDatabaseName);
    } catch (...) {
        if (openedHere) {
            try {
                source_.CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }

    struct Cleanup {
        TKXDBCursor& source;
        TKXDBSessionManager& session;
        TKXDBDatabaseManager* destination;
        bool destinationOpened;
        bool openedHere;
        bool readLocked = false;
        ~Cleanup() {
            if (readLocked) {
                try {
                    source.EndRead();
                } catch (...) {
                }
            }
            if (destinationOpened) {
                try {
                    session.CloseDataDir(destination, false);
                } catch (...) {
                }
            }
            if (openedHere) {
                try {
                    source.CloseCursor();
                } catch (...) {
                }
            }
        }
    } cleanup{source_, session_, destination_, destinationOpened_, openedHere};

    // ---- the source is read-locked for the whole copy ----
    source_.BeginRead();
    cleanup.readLocked = true;

    MakeDefinition(copyIndexes);
    // The destination's cursors are gone before the cleanup closes its
    // database.
    CopyInto(destTableName, copyIndexes, copyData);
}

void TKXDBTableCopier::OpenDestination(const std::string& destDatabaseName) {
    std::string name = destDatabaseName;
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    if (TrimText(destDatabaseName).empty()) {
        destination_ = &source_.DatabaseManager();
        return;
    }
    const bool memory = SameText(name, "Memory");
    destination_ = dynamic_cast<TKXDBDatabaseManager*>(
        session_.OpenDataDir(memory ? std::string("Memory") : destDatabaseName,
                             memory ? std::string() : destDatabaseName, false, false, false));
    if (destination_ == nullptr) kxdb::RaiseError(KXDB_OSUNKNOWN, source_.ErrorItems());
    destinationOpened_ = true;
    if (!destination_->TableManagerFactory)
        destination_->TableManagerFactory = source_.DatabaseManager().TableManagerFactory;
}

void TKXDBTableCopier::MakeDefinition(bool copyIndexes) {
    TKXDBTableManager& source = *source_.TableManager();
    const std::int32_t fieldCount = source_.CursorFieldCount();

    // ---- fields: all but the hidden columns of a query result ----
    for (std::int32_t n = 1; n <= fieldCount; ++n) {
        const TKXDBFieldDescriptor* desc = source_.CursorFieldDesc(n);
        if (desc == nullptr || desc->Hidden) continue;
        TKXDBFieldDescriptor copy = *desc;
        copy.Computed = false;
        copy.ComputedExpression.reset();
        fields_.push_back(copy);
        sourceOfField_.push_back(n);
    }
    allFields_ = static_cast<std::int32_t>(fields_.size()) == fieldCount;
    std::vector<std::int16_t> sourceFieldNo;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        sourceFieldNo.push_back(fields_[i].FieldNo);
        fields_[i].FieldNo = static_cast<std::int16_t>(i + 1);
    }

    // The copies are numbered by their position; an index goes along only
    // when every field it names is copied (the RecordID and RecordHash
    // pseudo-fields always are), and then names the new numbers.
    auto newFieldNo = [&](std::int16_t fieldNo) -> std::int16_t {
        if (fieldNo == kRecordIDFieldNo || fieldNo == kRecordHashFieldNo) return fieldNo;
        for (std::size_t i = 0; i < sourceFieldNo.size(); ++i)
            if (sourceFieldNo[i] == fieldNo) return static_cast<std::int16_t>(i + 1);
        return 0;
    };
    auto indexFits = [&](const TKXDBIndexDescriptor& index) {
        for (int k = 0; k < kMaxIndexKeyFields; ++k) {
            const std::int16_t f = index.KeyFields[static_cast<std::size_t>(k)];
            if (f == 0) break;
            if (newFieldNo(f) == 0) return false;
        }
        return true;
    };
    auto renumbered = [&](TKXDBIndexDescriptor index) {
        for (int k = 0; k < kMaxIndexKeyFields; ++k) {
            std::int16_t& f = index.KeyFields[static_cast<std::size_t>(k)];
            if (f == 0) break;
            f = newFieldNo(f);
        }
        return index;
    };

    // ---- indexes ----
    if (!copyIndexes) return;
    int next = 0;
    const int last = source.GetSecondaryIndexCount();
    for (int slot = 0; slot <= last; ++slot) {
        const TKXDBIndexDescriptor& index = source.GetIndexDesc(slot);
        if (index.KeyFieldCount == 0 || !indexFits(index)) {
            allIndexes_ = false;
            continue;
        }
        indexes_[static_cast<std::size_t>(next++)] = renumbered(index);
    }
    secondaryCount_ = std::max(next - 1, 0);
    if (indexFits(source.GetIndexDesc(kTextIndexSlot)))
        indexes_[kTextIndexSlot] = renumbered(source.GetIndexDesc(kTextIndexSlot));
    else
        allIndexes_ = false;
    // The primary slot loses its name (it is the table's primary index).
    indexes_[kPrimaryIndexSlot].Name.clear();
}

void TKXDBTableCopier::CopyInto(const std::string& destTableName, bool copyIndexes, bool copyData) {
    TKXDBTableManager& source = *source_.TableManager();
    TKXDBDatabaseManager& sourceDb = source_.DatabaseManager();
    TKXDBEngineManager& engine = source_.EngineManager();

    // ---- the destination table ----
    TKXDBOwnedCursor target(*destination_);
    target->SetTableName(destTableName);
    target->SetDisplayName(source_.GetDisplayName());
    target->SetExclusive(true);
    std::string password;
    {
        std::uint8_t header[KXDB_DATA_HEADER_SIZE];
        password = source_.GetDataHeader(header);
    }
    const TKXDBLocaleStringList& stopWords = source_.GetStopWords();
    const TKXDBCharSet spaces = source_.GetSpaceChars();
    const TKXDBCharSet includes = source_.GetIncludeChars();
    target->CreateTable(source.GetLocaleID(), source.GetUserMajorVersion(), source.GetUserMinorVersion(),
                        source.IsEncrypted(), password, source.GetDescription(), source.GetIndexPageSize(),
                        source.GetBlobBlockSize(), source.GetLastAutoInc(), &stopWords, spaces, includes, true,
                        fields_, secondaryCount_, indexes_, false);

    TKXDBProgressReporter progress(source_.GetProgressStep(), [this](std::int32_t p) { source_.DoProgress(p); });
    if (!copyData) return;

    // ---- records ----
    source.FlushBuffers(false, false);
    const bool sourceInMemory = sourceDb.IsMemoryDatabase();
    const bool targetInMemory = destination_->IsMemoryDatabase();
    if (copyIndexes && allFields_ && allIndexes_ && sourceInMemory == targetInMemory && !source_.Exclusive()) {
        // Same fields and indexes on the same kind of storage: the files
        // are the copy. (A table this cursor holds exclusively cannot be
        // opened a second time for that; it is copied record by record.)
        const std::string targetName = target->TableName();
        for (int which : kTableFiles) {
            if (which == KXDB_TABLE_BLOB_FILE && !source.HasBlobFields()) continue;
            TKXDBTableFiles::CopyWholeFile(engine, sourceDb.TableFileName(source_.TableName(), false, which),
                                           destination_->TableFileName(targetName, false, which), sourceInMemory);
        }
        progress.Finish();
        return;
    }
    CopyRecords(*target, copyIndexes, progress);
    progress.Finish();
}

void TKXDBTableCopier::CopyRecords(TKXDBCursor& target, bool copyIndexes, TKXDBProgressReporter& progress) {
    TKXDBTableManager& source = *source_.TableManager();

    // Record by record: every index of the destination gets its keys as the
    // records are appended, BLOBs are written anew into the destination's
    // BLOB file. RecordIDs, RecordHashes and auto-increment values stay as
    // they are. The source is walked in record-number order (its filters
    // still apply), so that the copy has the records in their stored order
    // and a record whose keys an index lacks is copied all the same.
    target.SetKeepRecordIDs(true);
    target.SetNoTriggers(true);
    target.OpenCursor();
    struct CloseTarget {
        TKXDBCursor& cursor;
        ~CloseTarget() {
            try {
                cursor.CloseCursor();
            } catch (...) {
            }
        }
    } closeTarget{target};
    target.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    // Constraints added to the definition after a record was written do not
    // refuse it here.
    target.hasConstraints_ = false;
    // The unique checks are skipped only when the destination has exactly
    // the source's indexes (the source's records already satisfy them).
    const bool skipUniqueChecks = copyIndexes && allIndexes_;

    const std::uint8_t previousIndex = source_.ActiveIndex();
    struct RestoreIndex {
        TKXDBCursor& cursor;
        std::uint8_t index;
        ~RestoreIndex() {
            try {
                if (cursor.Active() && cursor.ActiveIndex() != index) cursor.SwitchIndex(index);
            } catch (...) {
            }
        }
    } restoreIndex{source_, previousIndex};
    if (!source_.IsRecordOrder()) source_.SwitchIndex(KXDB_RECORD_ORDER_INDEX);

    const std::int64_t total = source_.GetRecordCount();
    std::int64_t done = 0;
    std::vector<std::uint8_t> record(source_.RecordSize(), 0);
    std::vector<std::uint8_t> out(target.RecordSize(), 0);
    source_.SetToBegin();
    while (source_.GetNextRecord(record.data()) == KXDB_READ_OK) {
        if (TKXDBCursor::GetRecordStatus(record.data()) == KXDB_RECORD_DELETED) continue;
        target.InitRecord(out.data());
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto to_n = static_cast<std::int32_t>(i + 1);
            const TKXDBFieldDescriptor* from = source_.CursorFieldDesc(sourceOfField_[i]);
            const TKXDBFieldDescriptor* to = target.CursorFieldDesc(to_n);
            if (from == nullptr || to == nullptr) continue;
            if (record[from->Offset] == 0) {
                // NULL stays NULL, whatever default the new record has.
                std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
            } else if (from->FieldType == kxftBLOB) {
                TKXDBCursor::RewriteWriteBlob(target, to_n, out.data(),
                                              source_.RewriteReadBlob(sourceOfField_[i], record.data()));
            } else {
                std::memcpy(out.data() + to->Offset, record.data() + from->Offset,
                            1u + std::min(from->PhysicalSize, to->PhysicalSize));
            }
        }
        TKXDBCursor::SetRecordID(out.data(), TKXDBCursor::GetRecordID(record.data()));
        std::uint8_t hash[16];
        TKXDBCursor::GetRecordHash(record.data(), hash);
        TKXDBCursor::SetRecordHash(out.data(), hash);
        target.AppendRecord(out.data(), false, false, skipUniqueChecks, true);
        ++done;
        progress.Update(done, total);
    }
    target.SetLastAutoInc(source.GetLastAutoInc());
    target.SetLastRecordID(source.GetLastRecordID());
    target.FlushBuffers(true, false, true, true, target.TableManager()->HasBlobFields());
    target.CloseCursor();
}

}  // namespace kxdb
