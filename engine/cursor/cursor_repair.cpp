// Verify and repair of a table: record slots, RecordIDs, RecordHash values,
// BLOB chains, index entries and trees, and the header counters, each
// finding written to the cursor's log as a fixed English sentence.
//
// Verify reads through the caches and never writes: every correction it
// makes goes into a scratch copy of the record. A repair never works on the
// table's own files: they are copied under a temporary table name, the copy
// is repaired, and only a completed repair swaps the copy in; the replaced
// files stay beside the table under the backup extensions.
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Cause passed to OnDataLost when a record must leave the table.
constexpr int kRepairDataLostKeyViolation = 1;

// Findings written one by one; the rest of a run's findings is only
// counted. One damaged header byte can make every slot of a large table look
// damaged: the log stays readable and the run's time follows the files.
constexpr std::int64_t kMaxListedFindings = 100;

std::string NowText() {
    try {
        return FormatDateTime("c", EngineNow());
    } catch (...) {
        return std::string();
    }
}

std::string Num(std::int64_t n) { return std::to_string(n); }

// " (logical record ID of id)" in verify mode, "... of id), error fixed" in
// repair mode, behind the physical record number.
std::string RecordTail(bool verify, std::int32_t n, std::int32_t id) {
    std::string s = Num(n) + " (logical record ID of " + Num(id) + ")";
    if (!verify) s = Num(n) + " (logical record ID of " + Num(id) + "), " + "error fixed";
    return s;
}

// Whole blocks behind the BLOB file's header.
std::int64_t BlocksInBlobFile(TKXDBTableManager& table) {
    const std::int64_t blockSize = table.BlobFile().GetBlockSize();
    const std::int64_t size = table.GetBlobFileSize();
    return blockSize > 0 && size > KXDB_BLOB_HEADER_SIZE ? (size - KXDB_BLOB_HEADER_SIZE) / blockSize : 0;
}

}  // namespace

struct TKXDBCursor::RepairRun {
    bool verify = true;
    bool upgrade = false;
    bool undelete = false;
    bool force = false;
    bool ok = true;
    bool indexesTrusted = true;
    bool hasBlobs = false;
    bool hasTextIndex = false;
    std::int32_t verifyNextID = 0;
    std::int32_t startLastID = 0;
    std::int32_t highestID = 0;
    std::int32_t highestAutoInc = 0;
    // The highest stamp of a BLOB chain a record refers to.
    std::int32_t highestStamp = 0;
    std::int32_t liveCount = 0;
    std::int32_t lastPercent = 0;
    std::string name;
    // Record slots and BLOB blocks the run walks: the header's counts, in
    // verify mode never more than the files hold (a damaged count is only
    // reported there).
    std::uint32_t slotBound = 0;
    std::int64_t blockBound = 0;
    bool stopAsking = false;
    bool continueDropping = true;
    std::vector<std::uint8_t> scratch;

    // The verify or the repair wording.
    const std::string& V(const std::string& verifyText, const std::string& repairText) const {
        return verify ? verifyText : repairText;
    }
};

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

void TKXDBCursor::CheckRoomForRepair() {
    TKXDBTableManager& table = *tableManager_;
    // The copy that is repaired, a rebuilt index file beside it, and the
    // journal of the repair's write-out (at most the copy's size again for
    // the pages it overwrites).
    const std::int64_t data = table.GetDataFileSize();
    const std::int64_t index = table.GetIndexFileSize();
    const std::int64_t blob = table.GetBlobFileSize();
    const std::int64_t needed = 2 * (data + blob) + 3 * index + 65536;
    const std::int64_t free = OSDiskFreeBytes(table.DataFile().FileName());
    if (free >= 0 && free < needed) {
        // Said before anything is copied; the table stays as it is.
        DoLog("Repair of table " + GetDisplayName() + " needs " + std::to_string(needed) +
              " bytes of free disk space, only " + std::to_string(free) + " bytes are free");
        OSSetLastError(ENOSPC);
        RecordFileOSError();
        RaiseError(KXDB_WRITEERR, "");
    }
}

bool TKXDBCursor::RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild,
                              bool logWanted, bool progressWanted) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    checks.CheckExclusive(exclusive_);
    if (!verifyOnly) checks.CheckNotReadOnly(readOnly_);
    return backend_->RepairTable(verifyOnly, upgrade, undelete, forceIndexRebuild, logWanted, progressWanted);
}

bool TKXDBCursor::LocalRepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild,
                                   bool /*logWanted*/, bool /*progressWanted*/) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());

    if (verifyOnly) return RunRepair(true, upgrade, undelete, forceIndexRebuild);

    // The table is held open exclusively while its files are copied, so that
    // nobody changes them between the copy and the swap.
    const TKXDBCursorEvents callbacks(*this);
    const std::string workName = FreeWorkTableName(db);
    const std::string tableName = tableName_;
    const std::string display = GetDisplayName();
    bool result = false;
    try {
        openForRepair_ = true;
        try {
            OpenCursor();
        } catch (...) {
            openForRepair_ = false;
            throw;
        }
        openForRepair_ = false;
        TKXDBTableManager& table = *tableManager_;
        CheckRoomForRepair();
        table.DataFile().CopyToFile(db.TableFileName(workName, false, KXDB_TABLE_DATA_FILE), 0, 100, {}, nullptr);
        if (table.IndexFile().IsOpen())
            table.IndexFile().CopyToFile(db.TableFileName(workName, false, KXDB_TABLE_INDEX_FILE), 0, 100, {},
                                         nullptr);
        if (table.HasBlobFields() && table.BlobFile().IsOpen())
            table.BlobFile().CopyToFile(db.TableFileName(workName, false, KXDB_TABLE_BLOB_FILE), 0, 100, {},
                                        nullptr);

        {
            TKXDBOwnedCursor work(db);
            work->SetTableName(workName);
            work->SetDisplayName(display);
            work->SetExclusive(true);
            callbacks.ApplyTo(*work);
            result = work->RunRepair(false, upgrade, undelete, forceIndexRebuild);
        }
        CloseCursor(true);
        SwapTableFiles(db, tableName, workName, TKXDBReplacedFiles::KeepAsBackup);
    } catch (...) {
        openForRepair_ = false;
        try {
            CloseCursor(true);
        } catch (...) {
        }
        DeleteTableFilesQuietly(db, workName);
        callbacks.ApplyTo(*this);
        throw;
    }
    callbacks.ApplyTo(*this);
    return result;
}

// ---------------------------------------------------------------------------
// The run on this cursor's files
// ---------------------------------------------------------------------------

bool TKXDBCursor::RunRepair(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild) {
    const TKXDBCursorEvents callbacks(*this);
    RepairRun run;
    run.verify = verifyOnly;
    run.upgrade = upgrade;
    run.undelete = undelete;
    run.force = forceIndexRebuild;
    run.name = GetDisplayName();

    openForRepair_ = true;
    try {
        OpenCursor();
    } catch (...) {
        openForRepair_ = false;
        throw;
    }
    callbacks.ApplyTo(*this);
    // Findings go through a counting log; the first and last lines and the
    // count of unlisted findings go to the caller's log directly.
    const TKXDBLogEvent callerLog = OnLog;
    std::int64_t listed = 0;
    std::int64_t unlisted = 0;
    const auto say = [&callerLog](const std::string& line) {
        if (callerLog) callerLog(line);
    };
    OnLog = [&](const std::string& line) {
        if (listed < kMaxListedFindings) {
            ++listed;
            say(line);
        } else {
            ++unlisted;
        }
    };
    try {
        TKXDBTableManager& table = *tableManager_;
        repairRecords_->Clear();
        repairBlocks_->Clear();
        say(run.V("Verification of table ", "Repair of table ") + run.name + " " + "started at " + NowText());

        // Headers.
        const std::string headerStatus = run.V("Verifying headers", "Repairing headers");
        DoStatusProgress(headerStatus, 0);
        const std::uint32_t localeBefore = table.GetLocaleID();
        const bool dataOk = table.DataFile().RepairHeader(this, verifyOnly);
        const bool indexOk = table.IndexFile().RepairHeader(this, verifyOnly);
        const bool blobOk =
            table.HasBlobFields() && table.BlobFile().IsOpen() ? table.BlobFile().RepairHeader(this, verifyOnly) : true;
        run.ok = dataOk && indexOk && blobOk;
        run.indexesTrusted = indexOk;
        // Keys are ordered by the locale: another one orders them anew.
        if (table.GetLocaleID() != localeBefore) {
            run.indexesTrusted = false;
            localeId_ = static_cast<std::int32_t>(table.GetLocaleID());
        }
        if (!verifyOnly) {
            // The descriptors may have been mended: the cursor's copies and
            // buffers follow them.
            cursorFieldCount_ = table.GetFieldCount();
            recordSize_ = table.GetRecordSize();
            LoadFieldDescs();
            for (auto& buffer : recordBuffers_) buffer->SetDataSize(recordSize_);
        }
        run.hasBlobs = table.HasBlobFields() && table.BlobFile().IsOpen();
        run.hasTextIndex = TableHasTextIndex();
        run.slotBound = GetRecordSlotCount();
        run.blockBound = run.hasBlobs ? static_cast<std::int64_t>(table.GetBlobBlockCount()) : 0;
        if (verifyOnly) {
            const std::int64_t first = table.DataFile().GetFirstBufferOffset();
            const std::int64_t size = table.GetDataFileSize();
            const std::int64_t recordSize = table.GetRecordSize();
            const std::int64_t inFile = recordSize > 0 && size > first ? (size - first) / recordSize : 0;
            run.slotBound = static_cast<std::uint32_t>(std::min<std::int64_t>(run.slotBound, inFile));
            if (run.hasBlobs) run.blockBound = std::min(run.blockBound, BlocksInBlobFile(table));
        }

        // Text-index parameters.
        try {
            textParamsLoaded_ = false;
            ReadTextIndexParams();
            textParamsLoaded_ = true;
        } catch (const std::exception&) {
            run.ok = false;
            run.indexesTrusted = false;
            if (verifyOnly) {
                DoLog("Invalid or corrupt text indexing parameters in index");
            } else {
                DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
                std::vector<std::string> words;
                TKXDBCharSet space{};
                TKXDBCharSet include{};
                EngineManager().GetDefaultTextIndexParams(words, space, include);
                TKXDBLocaleStringList list;
                list.SetLocaleID(static_cast<TKXDBLocaleID>(localeId_));
                for (const auto& w : words) list.Add(w);
                // The old parameter pages go with the index rebuild; the
                // defaults are written after it.
                table.SetIndexParamPage(kTextIndexSlot, 0);
                SetTextIndexParams(&list, space, include);
                textParamsLoaded_ = true;
            }
        }
        DoStatusProgress(headerStatus, 100);
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        if (undelete) run.force = true;

        run.startLastID = GetLastRecordID();
        run.verifyNextID = run.startLastID;

        if (RecordLayoutUsable()) {
            RepairRecordPass(run);
            if (run.indexesTrusted && !run.force) RepairIndexPass(run);
            if (run.force || !run.indexesTrusted) RebuildIndexes(run);
            RepairCounters(run);
        } else {
            // Fields that lie outside the record cannot be read: the records
            // are left alone rather than read through them.
            run.ok = false;
            DoLog(run.V("Record data not checked because the field layout in the table header is damaged",
                        "Record data not repaired because the field layout in the table header is damaged, "
                        "error cannot be fixed"));
        }

        if (!verifyOnly) {
            SaveTextIndexParams();
            FlushBuffers(true, false, true, true, run.hasBlobs);
        }
        // What the open of the table refuses is never called sound: the
        // open's own header checks run last (on the mended headers after a
        // repair).
        if (run.ok || !verifyOnly) {
            try {
                table.DataFile().VerifyHeader();
                table.IndexFile().VerifyHeader();
                if (run.hasBlobs) table.BlobFile().VerifyHeader();
            } catch (const EKXDBEngineError& e) {
                run.ok = false;
                DoLog("Table header refused by open: '" + std::string(e.what()) + "'" +
                      run.V("", ", error cannot be fixed"));
            }
        }
        if (unlisted > 0)
            say(Num(unlisted) + " further " + (unlisted == 1 ? "finding" : "findings") + " not listed");
        say(run.V("Verification of table ", "Repair of table ") + run.name + " " + "completed at " + NowText());
    } catch (...) {
        OnLog = callerLog;
        openForRepair_ = false;
        try {
            CloseCursor(true);
        } catch (...) {
        }
        callbacks.ApplyTo(*this);
        throw;
    }
    OnLog = callerLog;
    openForRepair_ = false;
    CloseCursor(true);
    callbacks.ApplyTo(*this);
    return run.ok;
}

bool TKXDBCursor::RecordLayoutUsable() {
    TKXDBTableManager& table = *tableManager_;
    if (recordSize_ < KXDB_RECORD_HEADER_SIZE || recordSize_ != table.GetRecordSize()) return false;
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || !IsValidEngineFieldType(d->FieldType)) return false;
        // The value as stored and as its type reads it.
        TKXDBFieldDescriptor derived = *d;
        derived.DerivePhysical();
        const std::uint32_t width = std::max<std::uint32_t>(d->PhysicalSize, derived.PhysicalSize);
        if (d->Offset < KXDB_RECORD_HEADER_SIZE || d->Offset + 1u + width > recordSize_) return false;
    }
    return true;
}

bool TKXDBCursor::TableHasTextIndex() {
    if (tableManager_ == nullptr) return false;
    const TKXDBIndexDescriptor& d = tableManager_->GetIndexDesc(kTextIndexSlot);
    return d.KeyFieldCount > 0 && d.KeyFields[0] != 0;
}

void TKXDBCursor::RepairProgress(RepairRun& run, const std::string& status, std::int32_t done, std::int32_t total) {
    const int step = std::max(1, GetProgressStep());
    int percent = 100;
    if (total > 0) percent = static_cast<int>(std::lround(static_cast<double>(done) / total * 100.0));
    percent = std::clamp(percent, 0, 100);
    if (percent >= run.lastPercent + step) {
        DoStatusProgress(status, percent);
        run.lastPercent = percent;
    }
}

// ---------------------------------------------------------------------------
// Record pass
// ---------------------------------------------------------------------------

void TKXDBCursor::RepairRecordPass(RepairRun& run) {
    const std::string status =
        run.V("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data");
    run.lastPercent = 0;
    if (!run.verify) run.slotBound = GetRecordSlotCount();
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(std::min(run.slotBound, GetRecordSlotCount())); ++n) {
        std::int32_t id = 0;
        try {
            RepairRecordSlot(run, n, id);
        } catch (const std::exception& e) {
            run.ok = false;
            DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                  run.V(" during verification for physical record # ", " during repair for physical record # ") +
                  Num(n) + " (logical record ID of " + Num(id) + "), " +
                  run.V("continuing with verification", "continuing with repair"));
        }
        try {
            SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        } catch (...) {
        }
        RepairProgress(run, status, n, static_cast<std::int32_t>(std::max<std::uint32_t>(1, run.slotBound)));
    }
    if (run.lastPercent != 100) DoStatusProgress(status, 100);
}

void TKXDBCursor::RepairRecordSlot(RepairRun& run, std::int32_t n, std::int32_t& id) {
    TKXDBTableManager& table = *tableManager_;
    TKXDBRecord* buffer = nullptr;
    if (!GetRecordBuffer(n, rdForward, false, buffer) && !GetRecordBuffer(n, rdForward, false, buffer))
        kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
    struct Release {
        TKXDBCursor& c;
        TKXDBRecord*& b;
        ~Release() {
            try {
                c.ReleaseRecordBuffer(b);
            } catch (...) {
            }
        }
    } release{*this, buffer};

    // Verify works on a copy that is never written.
    std::uint8_t* record = buffer->Data();
    if (run.verify) {
        run.scratch.assign(buffer->Data(), buffer->Data() + recordSize_);
        record = run.scratch.data();
    }
    bool modified = false;

    // RecordID.
    id = GetRecordID(record);
    if (id == 0 || repairRecords_->GetBit(static_cast<std::uint32_t>(id))) {
        run.ok = false;
        if (run.verify) {
            DoLog("Record ID " + Num(id) + " for physical record # " + Num(n) + " is invalid");
            run.verifyNextID = run.verifyNextID == INT32_MAX ? 1 : run.verifyNextID + 1;
            id = run.verifyNextID;
        } else {
            DoLog("Record ID " + Num(id) + " for physical record # " + Num(n) + " is invalid, error fixed");
            id = NextRecordID();
            modified = true;
        }
        SetRecordID(record, id);
    }
    repairRecords_->SetBit(static_cast<std::uint32_t>(id));
    run.highestID = std::max(run.highestID, id);

    if (run.undelete && GetRecordStatus(record) == KXDB_RECORD_DELETED) {
        SetRecordStatus(record, KXDB_RECORD_LIVE);
        SetRecordNumber(record, n);
        modified = true;
    }

    if (GetRecordStatus(record) != KXDB_RECORD_LIVE) {
        if (!run.verify) {
            // The chain of free slots is built anew from the slots met here.
            if (modified) buffer->SetModified(true);
            SetRecordStatus(record, KXDB_RECORD_LIVE);
            FreeRecord(buffer);
        }
        RepairBlobFields(run, n, id, record, modified);
        if (modified && !run.verify) buffer->SetModified(true);
        return;
    }

    // RecordHash.
    std::uint8_t stored[16];
    std::uint8_t computed[16];
    GetRecordHash(record, stored);
    CalcRecordHash(record, computed);
    if (std::memcmp(stored, computed, 16) != 0) {
        run.ok = false;
        DoLog("Checksum for physical record # " + Num(n) + " (logical record ID of " + Num(id) + ") is invalid and " +
              run.V("the data is most likely corrupted", "the data is most likely corrupted, error fixed"));
        if (!run.verify) {
            SetRecordHash(record, computed);
            modified = true;
        }
    }
    ++run.liveCount;

    // Index entries.
    if (!run.force && run.indexesTrusted) {
        try {
            TKXDBKeyBuffer key{};
            const int last = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
            for (int slot = 0; slot <= last && run.indexesTrusted; ++slot) {
                SetActiveIndex(static_cast<std::uint8_t>(slot));
                BuildKey(record, key.data());
                if (!CheckIndexEntry(key.data(), static_cast<std::uint32_t>(n))) run.indexesTrusted = false;
            }
        } catch (const std::exception&) {
            run.indexesTrusted = false;
        }
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    }

    // Highest auto-increment value.
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || d->FieldType != kxftInteger || d->SubType != kxstAutoInc) continue;
        if (record[d->Offset] == 0) continue;
        const std::int32_t value = GetLEInt32(record + d->Offset + 1);
        if (value != 0) run.highestAutoInc = std::max(run.highestAutoInc, value);
    }

    RepairBlobFields(run, n, id, record, modified);

    // Text-index entries.
    if (!run.force && run.indexesTrusted && run.hasTextIndex) {
        try {
            if (!CheckTextIndexEntries(record)) run.indexesTrusted = false;
        } catch (const std::exception&) {
            run.indexesTrusted = false;
        }
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    }
    if (modified && !run.verify) buffer->SetModified(true);
}

void TKXDBCursor::RepairBlobFields(RepairRun& run, std::int32_t n, std::int32_t id, std::uint8_t* record,
                                   bool& modified) {
    if (!run.hasBlobs) return;
    TKXDBTableManager& table = *tableManager_;
    const std::int64_t blockCount =
        run.verify ? run.blockBound : static_cast<std::int64_t>(table.GetBlobBlockCount());
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || d->FieldType != kxftBLOB) continue;
        std::uint8_t* field = record + d->Offset;
        const bool present = field[0] != 0;
        const std::int32_t original = GetLEInt32(field + 1);
        const std::int32_t stamp = GetLEInt32(field + 5);
        std::int32_t ref = original;
        bool sound = true;
        if (ref > blockCount || ref < 0) {
            sound = false;
            run.ok = false;
            if (run.verify)
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) + " (logical record ID of " +
                      Num(id) + ")");
            else
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) + "(logical record ID of " +
                      Num(id) + "), " + "error fixed");
            ref = 0;
        } else if (ref != 0) {
            if (!CheckBlobChain(run.verify, ref, run.upgrade, id, n, stamp)) {
                sound = false;
                run.ok = false;
            } else {
                run.highestStamp = std::max(run.highestStamp, stamp);
            }
        } else if (present) {
            // A value that names no chain at all.
            sound = false;
            run.ok = false;
            if (run.verify)
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) + " (logical record ID of " +
                      Num(id) + ")");
            else
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) + "(logical record ID of " +
                      Num(id) + "), " + "error fixed");
        }
        if (!run.verify && !sound) {
            PutLEInt32(field + 1, ref);
            if (ref == 0) field[0] = 0;
            modified = true;
        }
    }
}

bool TKXDBCursor::CheckBlobChain(bool verifyOnly, std::int32_t& blockRef, bool upgrade, std::int32_t recordId,
                                 std::int32_t recordNo, std::int32_t stamp) {
    if (blockRef == 0) return true;
    TKXDBTableManager& table = *tableManager_;
    std::int64_t blockCount = table.GetBlobBlockCount();
    // Verify never goes beyond the blocks the file holds (a damaged count
    // is reported by the header check).
    if (verifyOnly) blockCount = std::min(blockCount, BlocksInBlobFile(table));
    const std::int32_t dataSize = GetBlobBlockDataSize();
    const std::string tail = RecordTail(verifyOnly, recordNo, recordId);
    if (blockRef < 0 || blockRef > blockCount || dataSize <= 0) {
        DoLog("Invalid BLOB offset in BLOB file for physical record # " + tail);
        if (!verifyOnly) blockRef = 0;
        return false;
    }

    std::vector<TKXDBBlock*> held;
    struct ReleaseAll {
        TKXDBCursor& c;
        std::vector<TKXDBBlock*>& blocks;
        ~ReleaseAll() {
            for (TKXDBBlock* b : blocks) {
                try {
                    c.ReleaseBlockBuffer(b);
                } catch (...) {
                }
            }
        }
    } releaseAll{*this, held};
    auto fetch = [&](std::int32_t number) {
        TKXDBBlock* block = nullptr;
        if (!GetBlockBuffer(number, rdForward, block) && !GetBlockBuffer(number, rdForward, block))
            kxdb::RaiseError(KXDB_MEMOCORRUPT, ErrorItems());
        held.push_back(block);
        return block;
    };

    TKXDBBlock* first = fetch(blockRef);
    if (first->GetBlobStamp() != stamp) {
        if (upgrade && !verifyOnly) {
            first->SetBlobStamp(stamp);
        } else {
            DoLog("Invalid BLOB offset in BLOB file for physical record # " + tail);
            if (!verifyOnly) blockRef = 0;
            return false;
        }
    }
    if (!verifyOnly) first->SetPriorBlock(0);
    if (repairBlocks_->GetBit(static_cast<std::uint32_t>(blockRef))) {
        DoLog("Invalid BLOB offset in BLOB file for physical record # " + tail);
        if (!verifyOnly) blockRef = 0;
        return false;
    }
    repairBlocks_->SetBit(static_cast<std::uint32_t>(blockRef));

    bool sound = true;
    const std::int64_t size = std::max<std::int32_t>(0, first->GetBlobSize());
    std::int64_t total = 0;
    TKXDBBlock* current = first;
    std::int32_t currentNo = blockRef;
    while (total < size) {
        const std::int64_t expected = std::min<std::int64_t>(dataSize, size - total);
        if (current->GetUsedBytes() != expected) {
            sound = false;
            DoLog("Invalid block size in BLOB file for physical record # " + tail);
            if (!verifyOnly) current->SetUsedBytes(static_cast<std::uint16_t>(expected));
        }
        total += verifyOnly ? std::min<std::int64_t>(current->GetUsedBytes(), expected) : expected;
        if (total >= size) break;
        const std::int32_t next = current->GetNextBlock();
        if (next > blockCount || next <= 0) {
            sound = false;
            DoLog("Invalid intra-block pointer in BLOB file for physical record # " + tail);
            if (!verifyOnly) current->SetNextBlock(0);
            break;
        }
        if (repairBlocks_->GetBit(static_cast<std::uint32_t>(next))) {
            sound = false;
            DoLog("Recursive intra-block pointer in BLOB file for physical record # " + tail);
            if (!verifyOnly) current->SetNextBlock(0);
            break;
        }
        repairBlocks_->SetBit(static_cast<std::uint32_t>(next));
        TKXDBBlock* following = fetch(next);
        if (!verifyOnly) following->SetPriorBlock(currentNo);
        // Only the first block stays held beside the current one.
        if (current != first) {
            held.erase(std::find(held.begin(), held.end(), current));
            ReleaseBlockBuffer(current);
        }
        current = following;
        currentNo = next;
    }
    if (total != size) {
        sound = false;
        DoLog("BLOB size mismatch in BLOB file for physical record # " + tail);
        if (!verifyOnly) first->SetBlobSize(static_cast<std::int32_t>(total));
    }
    return sound;
}

// ---------------------------------------------------------------------------
// Index pass and rebuild
// ---------------------------------------------------------------------------

void TKXDBCursor::RepairIndexPass(RepairRun& run) {
    const std::string status = run.V("Verifying index data", "Repairing index data");
    TKXDBTableManager& table = *tableManager_;
    const int secondaries = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    run.lastPercent = 0;
    for (int slot = 0; slot <= secondaries && run.indexesTrusted; ++slot) {
        if (run.liveCount > 0) {
            try {
                SetActiveIndex(static_cast<std::uint8_t>(slot));
                const std::int32_t root = table.GetIndexRootPage(slot);
                if (root == 0 || !CheckIndexPage(root, nullptr, static_cast<std::uint32_t>(run.liveCount)))
                    run.indexesTrusted = false;
            } catch (const std::exception&) {
                run.indexesTrusted = false;
            }
            SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        }
        if (secondaries > 0) RepairProgress(run, status, slot, secondaries);
    }
    if (run.lastPercent != 100) DoStatusProgress(status, 100);
}

void TKXDBCursor::RebuildIndexes(RepairRun& run) {
    const bool untrusted = !run.indexesTrusted;
    if (run.verify) {
        DoLog("Indexes do not match record data and are invalid");
        if (untrusted || !run.force) run.ok = false;
        return;
    }
    if (!run.force) DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    TKXDBTableManager& table = *tableManager_;
    const std::string status = run.force ? "Rebuilding indexes" : "Repairing indexes";

    // The text-index parameters live in index pages: they are taken before
    // the pages go and written again afterwards.
    LoadTextIndexParams();
    table.TruncateIndexFile();
    textParamsChanged_ = true;
    SaveTextIndexParams();
    table.MarkHeadersChanged(true, true, false);

    const int secondaries = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    std::vector<std::uint8_t> image(recordSize_, 0);
    TKXDBKeyBuffer key{};
    run.lastPercent = 0;
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(GetRecordSlotCount()); ++n) {
        if (!ReadRecordCopy(n, rdForward, false, image.data()) && !ReadRecordCopy(n, rdForward, false, image.data()))
            kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
        if (GetRecordStatus(image.data()) != KXDB_RECORD_DELETED) {
            const std::int32_t id = GetRecordID(image.data());
            try {
                for (int slot = 0; slot <= secondaries; ++slot) {
                    if (!IsIndexUnique(static_cast<std::uint8_t>(slot))) continue;
                    SetActiveIndex(static_cast<std::uint8_t>(slot));
                    BuildKey(image.data(), key.data());
                    if (KeyExists(key.data())) {
                        TKXDBErrorItems items = ErrorItems();
                        items.Index = table.GetIndexDesc(slot).Name;
                        kxdb::RaiseError(KXDB_KEYVIOL, items);
                    }
                }
                for (int slot = 0; slot <= secondaries; ++slot) {
                    SetActiveIndex(static_cast<std::uint8_t>(slot));
                    BuildKey(image.data(), key.data());
                    InsertKey(key.data(), static_cast<std::uint32_t>(n));
                }
                SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                if (run.hasTextIndex) AddTextIndexEntries(image.data());
            } catch (const EKXDBEngineError& e) {
                SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                if (e.ErrorCode() != KXDB_KEYVIOL) {
                    DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                          " during rebuild of index keys for physical record # " + Num(n) + " (logical record ID of " +
                          Num(id) + "), " + "continuing with repair");
                } else {
                    EvictRebuildRecord(run, n, image.data());
                }
            } catch (const std::exception& e) {
                SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                      " during rebuild of index keys for physical record # " + Num(n) + " (logical record ID of " +
                      Num(id) + "), " + "continuing with repair");
            }
        }
        RepairProgress(run, status, n, static_cast<std::int32_t>(std::max<std::uint32_t>(1, GetRecordSlotCount())));
    }
    SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    if (run.lastPercent != 100) DoStatusProgress(status, 100);
    if (!run.force) {
        DoLog("Invalid indexes fixed");
        run.ok = false;
    }
}

void TKXDBCursor::EvictRebuildRecord(RepairRun& run, std::int32_t n, std::uint8_t* record) {
    const std::int32_t id = GetRecordID(record);
    // A record leaves the table only with the caller's consent; the table's
    // files before the repair keep it in any case.
    const std::string context = "physical record # " + Num(n) + " (logical record ID of " + Num(id) + ")";
    if (!OnDataLost) kxdb::RaiseError(KXDB_KEYVIOL, {.Database = GetDatabaseName(), .Table = run.name, .Message = context});
    if (!run.stopAsking) DoDataLost(kRepairDataLostKeyViolation, context, run.continueDropping, run.stopAsking);
    if (!run.continueDropping)
        kxdb::RaiseError(KXDB_KEYVIOL, {.Database = GetDatabaseName(), .Table = run.name, .Message = context});

    DoLog("Error rebuilding index keys for physical record # " + Num(n) + " (logical record ID of " + Num(id) + "), " +
          "error fixed but physical record deleted");
    TKXDBTableManager& table = *tableManager_;
    // Its BLOBs are emptied; the chains stay with the slot.
    if (run.hasBlobs) {
        const std::int64_t blockCount = table.GetBlobBlockCount();
        for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
            const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
            if (d == nullptr || d->FieldType != kxftBLOB) continue;
            const std::int32_t ref = GetLEInt32(record + d->Offset + 1);
            if (ref > 0 && ref <= blockCount)
                table.BlobFile().WriteEmptyBlob(this, ref, GetLEInt32(record + d->Offset + 5));
        }
    }
    TKXDBRecord* buffer = nullptr;
    if (!GetRecordBuffer(n, rdNone, false, buffer) && !GetRecordBuffer(n, rdNone, false, buffer))
        kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
    try {
        FreeRecord(buffer);
    } catch (...) {
        ReleaseRecordBuffer(buffer);
        throw;
    }
    ReleaseRecordBuffer(buffer);
    --run.liveCount;
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

void TKXDBCursor::RepairCounters(RepairRun& run) {
    if (run.verify) {
        if (run.verifyNextID < run.highestID || run.verifyNextID == INT32_MAX) {
            run.ok = false;
            DoLog("Invalid next available record ID of " + Num(run.verifyNextID));
        }
    } else {
        const std::int32_t last = GetLastRecordID();
        if (last < run.highestID || run.startLastID == INT32_MAX) {
            run.ok = false;
            DoLog("Invalid next available record ID of " + Num(last) + ", error fixed");
            SetLastRecordID(run.highestID);
        }
    }

    const std::int32_t lastAutoInc = GetLastAutoInc();
    if (lastAutoInc < run.highestAutoInc || lastAutoInc == INT32_MAX) {
        run.ok = false;
        if (run.verify) {
            DoLog("Invalid next available auto-increment value of " + Num(lastAutoInc));
        } else {
            DoLog("Invalid next available auto-increment value of " + Num(lastAutoInc) + ", error fixed");
            SetLastAutoInc(run.highestAutoInc);
        }
    }

    // Stamps are handed out counting up: a chain with a stamp the table
    // never gave came from elsewhere, or the counter is damaged; a new BLOB
    // must never get a stamp that is in use.
    TKXDBDataFile& data = tableManager_->DataFile();
    const std::int32_t lastStamp = data.GetLastBlobStamp();
    if (run.hasBlobs && lastStamp < run.highestStamp) {
        run.ok = false;
        if (run.verify) {
            DoLog("Invalid next available BLOB stamp of " + Num(lastStamp));
        } else {
            DoLog("Invalid next available BLOB stamp of " + Num(lastStamp) + ", error fixed");
            data.SetLastBlobStamp(run.highestStamp);
        }
    }

    const std::int32_t count = GetTableRecordCount();
    if (count != run.liveCount) {
        run.ok = false;
        if (run.undelete) {
            DoLog("Record count adjusted to reflect undeleted records");
            if (!run.verify) SetTableRecordCount(run.liveCount);
        } else if (run.verify) {
            DoLog("Invalid total record count of " + Num(count));
        } else {
            DoLog("Invalid total record count of " + Num(count) + ", error fixed");
            SetTableRecordCount(run.liveCount);
        }
    }
}

}  // namespace kxdb
