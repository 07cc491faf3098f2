// Verify and repair of a table (see table_repair.h).
#include "engine/cursor/maintenance/table_repair.h"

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
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/maintenance/table_repair_files.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Cause passed to OnDataLost when a record must leave the table.
constexpr int kRepairDataLostKeyViolation = 1;

// Findings written one by one; the rest of a run's findings is only
// counted. One damaged header byte can make every slot of a large table look
// damaged: the log stays readable and the run's time follows the files.
constexpr std::int64_t kMaxListedFindings = 100;

// Time for the first and last log lines of a run. If it cannot be had or formatted the text is
// empty, so a missing time does not stop a repair.
std::string NowText() {
    try {
        return FormatDateTime("c", EngineNow());
    } catch (...) {
        return std::string();
    }
}

std::string Num(std::int64_t n) { return std::to_string(n); }

}  // namespace

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

bool TKXDBTableRepair::Repair(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild) {
    // A verification works on the table's own files; only a repair needs the work copy made below.
    if (verifyOnly) return Run(true, upgrade, undelete, forceIndexRebuild);

    // The table is held open exclusively while its files are copied, so that
    // nobody changes them between the copy and the swap.
    TKXDBDatabaseManager& db = *c_.databaseManager_;
    // The caller's handlers are kept here because closing a cursor drops them. The work cursor
    // gets them for its run, and c_ gets them back on both ways out.
    const TKXDBCursorEvents callbacks(c_);
    const std::string workName = FreeWorkTableName(db);
    const std::string tableName = c_.tableName_;
    const std::string display = c_.GetDisplayName();
    bool result = false;
    try {
        // The flag is meant for this one open and is cleared on both ways out of it, so that it
        // does not reach a later open of the same cursor.
        c_.openForRepair_ = true;
        try {
            c_.OpenCursor();
        } catch (...) {
            c_.openForRepair_ = false;
            throw;
        }
        c_.openForRepair_ = false;
        c_.CheckRoomForRepair();
        CopyTableFilesForRepair(*c_.tableManager_, db, workName);

        {
            TKXDBOwnedCursor work(db);
            work->SetTableName(workName);
            work->SetDisplayName(display);
            work->SetExclusive(true);
            callbacks.ApplyTo(*work);
            // The repair changes the copy, with the same class on a second cursor. The block ends
            // that cursor's life before the swap. A result of false does not stop the swap: it
            // tells that damage was met, even if it was mended.
            result = TKXDBTableRepair(*work).Run(false, upgrade, undelete, forceIndexRebuild);
        }
        // The table's own files are closed only now, when the copy is finished, because the swap
        // has to replace them.
        c_.CloseCursor(true);
        SwapTableFiles(db, tableName, workName, TKXDBReplacedFiles::KeepAsBackup);
    } catch (...) {
        c_.openForRepair_ = false;
        try {
            c_.CloseCursor(true);
        } catch (...) {
        }
        // The copy may be half written or not there at all. The table's files were not touched by
        // the repair up to the swap, so dropping the copy is the whole clean-up here.
        DeleteTableFilesQuietly(db, workName);
        callbacks.ApplyTo(c_);
        throw;
    }
    callbacks.ApplyTo(c_);
    return result;
}

// ---------------------------------------------------------------------------
// The run on the cursor's files
// ---------------------------------------------------------------------------

bool TKXDBTableRepair::Run(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild) {
    const TKXDBCursorEvents callbacks(c_);
    TRun run;
    run.verify = verifyOnly;
    run.upgrade = upgrade;
    run.undelete = undelete;
    run.force = forceIndexRebuild;
    run.name = c_.GetDisplayName();

    c_.openForRepair_ = true;
    try {
        c_.OpenCursor();
    } catch (...) {
        c_.openForRepair_ = false;
        throw;
    }
    // The handlers have to be in place before the next statement, which takes the caller's log
    // from the cursor.
    callbacks.ApplyTo(c_);
    // Findings go through a counting log; the first and last lines and the
    // count of unlisted findings go to the caller's log directly.
    const TKXDBLogEvent callerLog = c_.OnLog;
    std::int64_t listed = 0;
    std::int64_t unlisted = 0;
    const auto say = [&callerLog](const std::string& line) {
        if (callerLog) callerLog(line);
    };
    // This handler refers to locals of Run, so the caller's log must be put back before Run ends;
    // both ways out do so. With 130 findings the first 100 are passed on and the last line but one
    // speaks of 30 further findings.
    c_.OnLog = [&](const std::string& line) {
        if (listed < kMaxListedFindings) {
            ++listed;
            say(line);
        } else {
            ++unlisted;
        }
    };
    try {
        TKXDBTableManager& table = *c_.tableManager_;
        // RecordSlot takes a set bit in repairRecords_ for an ID already met. Marks left by an
        // earlier run would make sound records look like duplicates.
        c_.repairRecords_->Clear();
        c_.repairBlocks_->Clear();
        say(run.V("Verification of table ", "Repair of table ") + run.name + " " + "started at " + NowText());

        // Headers.
        const std::string headerStatus = run.V("Verifying headers", "Repairing headers");
        c_.DoStatusProgress(headerStatus, 0);
        // Read before the headers are mended, since the mending may change the locale and with it
        // the order of the keys.
        const std::uint32_t localeBefore = table.GetLocaleID();
        // The headers are checked one after the other into separate results. Joined by && in one
        // expression, a bad data header would keep the others from being looked at.
        const bool dataOk = table.DataFile().RepairHeader(&c_, verifyOnly);
        const bool indexOk = table.IndexFile().RepairHeader(&c_, verifyOnly);
        const bool blobOk =
            table.HasBlobFields() && table.BlobFile().IsOpen() ? table.BlobFile().RepairHeader(&c_, verifyOnly) : true;
        run.ok = dataOk && indexOk && blobOk;
        // Only the index header bears on the indexes here; a damaged data or BLOB header alone
        // does not cost a rebuild.
        run.indexesTrusted = indexOk;
        // Keys are ordered by the locale: another one orders them anew.
        if (table.GetLocaleID() != localeBefore) {
            run.indexesTrusted = false;
            c_.localeId_ = static_cast<std::int32_t>(table.GetLocaleID());
        }
        if (!verifyOnly) {
            // The descriptors may have been mended: the cursor's copies and
            // buffers follow them.
            c_.cursorFieldCount_ = table.GetFieldCount();
            // RecordLayoutUsable later compares this copy with the table's own record size, so it
            // has to follow a mended header.
            c_.recordSize_ = table.GetRecordSize();
            c_.LoadFieldDescs();
            c_.recordBufferSize_ = static_cast<std::uint32_t>(c_.recordSize_);
            for (auto& buffer : c_.recordBuffers_)
                if (buffer) buffer->SetDataSize(c_.recordBufferSize_);
        }
        run.hasBlobs = table.HasBlobFields() && table.BlobFile().IsOpen();
        run.hasTextIndex = TableHasTextIndex();
        run.slotBound = c_.GetRecordSlotCount();
        run.blockBound = run.hasBlobs ? static_cast<std::int64_t>(table.GetBlobBlockCount()) : 0;
        if (verifyOnly) {
            // The header's count may promise more slots than the file holds, and a verification
            // does not mend it, so the bound is cut to whole records in the file. With the first
            // record at 1000, a file size of 5100 and records of 200 bytes, (5100 - 1000) / 200
            // gives 20, and the remaining 100 bytes are no slot.
            const std::int64_t first = table.DataFile().GetFirstBufferOffset();
            const std::int64_t size = table.GetDataFileSize();
            const std::int64_t recordSize = table.GetRecordSize();
            const std::int64_t inFile = recordSize > 0 && size > first ? (size - first) / recordSize : 0;
            run.slotBound = static_cast<std::uint32_t>(std::min<std::int64_t>(run.slotBound, inFile));
            if (run.hasBlobs) run.blockBound = std::min(run.blockBound, BlobBlocksInFile(table));
        }

        // Text-index parameters.
        try {
            // Cleared so that the parameters count as loaded only if this read succeeds.
            c_.textParamsLoaded_ = false;
            c_.ReadTextIndexParams();
            c_.textParamsLoaded_ = true;
        } catch (const std::exception&) {
            // The parameters are kept in index pages and decide what the text index holds, so the
            // indexes lose their trust with them.
            run.ok = false;
            run.indexesTrusted = false;
            if (verifyOnly) {
                c_.DoLog("Invalid or corrupt text indexing parameters in index");
            } else {
                c_.DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
                std::vector<std::string> words;
                TKXDBCharSet space{};
                TKXDBCharSet include{};
                // What the damaged parameters said cannot be recovered, so the engine's defaults
                // take their place, with the stop words sorted under the locale of the table.
                c_.EngineManager().GetDefaultTextIndexParams(words, space, include);
                TKXDBLocaleStringList list;
                list.SetLocaleID(static_cast<TKXDBLocaleID>(c_.localeId_));
                for (const auto& w : words) list.Add(w);
                // The old parameter pages go with the index rebuild; the
                // defaults are written after it.
                table.SetIndexParamPage(kTextIndexSlot, 0);
                c_.SetTextIndexParams(&list, space, include);
                c_.textParamsLoaded_ = true;
            }
        }
        c_.DoStatusProgress(headerStatus, 100);
        c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        // Records brought back need index entries, and the rebuild is the step that inserts keys.
        if (undelete) run.force = true;

        // Kept because replacing bad IDs during the record pass can move the counter, and Counters
        // needs the value it had at the start.
        run.startLastID = c_.GetLastRecordID();
        // Stands in for the table's counter during a verification, which must not hand out real
        // IDs.
        run.verifyNextID = run.startLastID;

        if (RecordLayoutUsable()) {
            RecordPass(run);
            // The record pass may have withdrawn the trust, and this pass may do so too. The
            // rebuild is therefore decided by a test of its own after it and not by an else.
            if (run.indexesTrusted && !run.force) IndexPass(run);
            if (run.force || !run.indexesTrusted) RebuildIndexes(run);
            // Last, because it compares the header with sums the passes collected, and a rebuild
            // can still lower the number of live records.
            Counters(run);
        } else {
            // Fields that lie outside the record cannot be read: the records
            // are left alone rather than read through them.
            run.ok = false;
            c_.DoLog(run.V("Record data not checked because the field layout in the table header is damaged",
                           "Record data not repaired because the field layout in the table header is damaged, "
                           "error cannot be fixed"));
        }

        if (!verifyOnly) {
            c_.SaveTextIndexParams();
            c_.FlushBuffers(true, false, true, true, run.hasBlobs);
        }
        // What the open of the table refuses is never called sound: the
        // open's own header checks run last (on the mended headers after a
        // repair).
        if (run.ok || !verifyOnly) {
            // A verification that has already failed does not come here, as its answer is settled.
            // A repair does in any case, to learn whether its mended headers hold.
            try {
                table.DataFile().VerifyHeader();
                table.IndexFile().VerifyHeader();
                if (run.hasBlobs) table.BlobFile().VerifyHeader();
            } catch (const EKXDBEngineError& e) {
                run.ok = false;
                c_.DoLog("Table header refused by open: '" + std::string(e.what()) + "'" +
                         run.V("", ", error cannot be fixed"));
            }
        }
        if (unlisted > 0) say(Num(unlisted) + " further " + (unlisted == 1 ? "finding" : "findings") + " not listed");
        say(run.V("Verification of table ", "Repair of table ") + run.name + " " + "completed at " + NowText());
    } catch (...) {
        // Put back first, so that anything logged while closing goes to the caller and not to the
        // counting handler, whose locals end with Run.
        c_.OnLog = callerLog;
        c_.openForRepair_ = false;
        try {
            c_.CloseCursor(true);
        } catch (...) {
        }
        callbacks.ApplyTo(c_);
        throw;
    }
    c_.OnLog = callerLog;
    c_.openForRepair_ = false;
    c_.CloseCursor(true);
    callbacks.ApplyTo(c_);
    // A finding clears run.ok even where the repair mended it, so true means that the run met no
    // damage.
    return run.ok;
}

// Guards the passes that follow, which read fields straight through the descriptors' offsets. One
// bad descriptor is enough to refuse the whole layout, since nothing then tells which of the
// others can be believed.
bool TKXDBTableRepair::RecordLayoutUsable() {
    TKXDBTableManager& table = *c_.tableManager_;
    if (c_.recordSize_ < KXDB_RECORD_HEADER_SIZE || c_.recordSize_ != table.GetRecordSize()) return false;
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || !IsValidEngineFieldType(d->FieldType)) return false;
        // The value as stored and as its type reads it.
        TKXDBFieldDescriptor derived = *d;
        derived.DerivePhysical();
        // The two sizes can differ in a damaged header, and either may be used to reach the value,
        // so the larger one has to fit.
        const std::uint32_t width = std::max<std::uint32_t>(d->PhysicalSize, derived.PhysicalSize);
        // The extra 1 is the flag byte before the value. In a record of 100 bytes a field at
        // offset 90 with width 9 just fits, as 90 + 1 + 9 is 100; width 10 is refused.
        if (d->Offset < KXDB_RECORD_HEADER_SIZE || d->Offset + 1u + width > c_.recordSize_) return false;
    }
    return true;
}

// A text index exists when its slot names at least one field; the slot itself is there in either
// case.
bool TKXDBTableRepair::TableHasTextIndex() {
    if (c_.tableManager_ == nullptr) return false;
    const TKXDBIndexDescriptor& d = c_.tableManager_->GetIndexDesc(kTextIndexSlot);
    return d.KeyFieldCount > 0 && d.KeyFields[0] != 0;
}

// Reports only when the percentage has moved a full step since the last report. With a step of 10
// and 20 reported last, 29 stays silent and 30 is sent. A total of zero counts as 100 percent.
// Callers set lastPercent to 0 before a pass, so 0 itself is not reported.
void TKXDBTableRepair::Progress(TRun& run, const std::string& status, std::int32_t done, std::int32_t total) {
    const int step = std::max(1, c_.GetProgressStep());
    int percent = 100;
    if (total > 0) percent = static_cast<int>(std::lround(static_cast<double>(done) / total * 100.0));
    percent = std::clamp(percent, 0, 100);
    if (percent >= run.lastPercent + step) {
        c_.DoStatusProgress(status, percent);
        run.lastPercent = percent;
    }
}

// ---------------------------------------------------------------------------
// Record pass
// ---------------------------------------------------------------------------

void TKXDBTableRepair::RecordPass(TRun& run) {
    // Takes the slots one at a time and lets an error end only the slot it came from, so one
    // unreadable record does not hide the findings of the rest.
    const std::string status =
        run.V("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data");
    run.lastPercent = 0;
    // The header may have been mended since the bound was set, so a repair reads the count again;
    // a verification keeps its bound, cut to the file.
    if (!run.verify) run.slotBound = c_.GetRecordSlotCount();
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(std::min(run.slotBound, c_.GetRecordSlotCount())); ++n) {
        // Filled by RecordSlot as soon as it is known, so that the handler can name the record. It
        // stays 0 if the slot fails before that.
        std::int32_t id = 0;
        try {
            RecordSlot(run, n, id);
        } catch (const std::exception& e) {
            run.ok = false;
            c_.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                     run.V(" during verification for physical record # ", " during repair for physical record # ") +
                     Num(n) + " (logical record ID of " + Num(id) + "), " +
                     run.V("continuing with verification", "continuing with repair"));
        }
        // An error can leave RecordSlot with some other index active, and the next slot is again
        // to be read in record order.
        try {
            c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        } catch (...) {
        }
        Progress(run, status, n, static_cast<std::int32_t>(std::max<std::uint32_t>(1, run.slotBound)));
    }
    // The steps need not land on 100: with a step of 30 the last report is 90.
    if (run.lastPercent != 100) c_.DoStatusProgress(status, 100);
}

// Checks one slot, in repair mode mending it in the buffer. A slot that is not live leaves after
// its ID and its BLOB fields. A live one also has its hash, its unique keys, its index entries and
// its auto-increment values looked at. What it adds to run is what IndexPass, RebuildIndexes and
// Counters work from.
void TKXDBTableRepair::RecordSlot(TRun& run, std::int32_t n, std::int32_t& id) {
    TKXDBTableManager& table = *c_.tableManager_;
    TKXDBRecord* buffer = nullptr;
    // A first refusal gets one more try; only the second in a row is taken for corruption.
    if (!c_.GetRecordBuffer(n, rdForward, false, buffer) && !c_.GetRecordBuffer(n, rdForward, false, buffer))
        kxdb::RaiseError(KXDB_FILECORRUPT, c_.ErrorItems());
    // Gives the buffer back on each way out, the early return and exceptions included. Errors are
    // held inside because an exception leaving a destructor would end the program.
    struct Release {
        TKXDBCursor& c;
        TKXDBRecord*& b;
        ~Release() {
            try {
                c.ReleaseRecordBuffer(b);
            } catch (...) {
            }
        }
    } release{c_, buffer};

    // Verify works on a copy that is never written.
    std::uint8_t* record = buffer->Data();
    if (run.verify) {
        run.scratch.assign(buffer->Data(), buffer->Data() + c_.recordSize_);
        record = run.scratch.data();
    }
    bool modified = false;

    // RecordID.
    id = c_.GetRecordID(record);
    // A set bit means that an earlier slot has this ID. If slots 3 and 8 both carry ID 5, slot 3
    // keeps it and slot 8 gets a new one.
    if (id == 0 || c_.repairRecords_->GetBit(static_cast<std::uint32_t>(id))) {
        run.ok = false;
        if (run.verify) {
            c_.DoLog("Record ID " + Num(id) + " for physical record # " + Num(n) + " is invalid");
            // Counts as a repair would: from a start of 40 two bad IDs lead to 42. The step from
            // INT32_MAX to 1 avoids a signed overflow.
            run.verifyNextID = run.verifyNextID == INT32_MAX ? 1 : run.verifyNextID + 1;
            id = run.verifyNextID;
        } else {
            c_.DoLog("Record ID " + Num(id) + " for physical record # " + Num(n) + " is invalid, error fixed");
            id = c_.NextRecordID();
            modified = true;
        }
        c_.SetRecordID(record, id);
    }
    c_.repairRecords_->SetBit(static_cast<std::uint32_t>(id));
    // Comes before the status check, so IDs of free slots count as well and the counter is not set
    // below them.
    run.highestID = std::max(run.highestID, id);

    // From here on the slot goes through the live checks like any other and is counted in
    // liveCount. Its record number is set to its own slot again.
    if (run.undelete && c_.GetRecordStatus(record) == KXDB_RECORD_DELETED) {
        c_.SetRecordStatus(record, KXDB_RECORD_LIVE);
        c_.SetRecordNumber(record, n);
        modified = true;
    }

    if (c_.GetRecordStatus(record) != KXDB_RECORD_LIVE) {
        if (!run.verify) {
            // The chain of free slots is built anew from the slots met here.
            if (modified) buffer->SetModified(true);
            // Marked live so that FreeRecord handles the slot as a record being deleted now, as it
            // does in EvictRebuildRecord.
            c_.SetRecordStatus(record, KXDB_RECORD_LIVE);
            c_.FreeRecord(buffer);
        }
        // A free slot keeps its BLOB chains, so their blocks are checked here too.
        BlobFields(run, n, id, record, modified);
        if (modified && !run.verify) buffer->SetModified(true);
        return;
    }

    // RecordHash.
    std::uint8_t stored[16];
    std::uint8_t computed[16];
    c_.GetRecordHash(record, stored);
    c_.CalcRecordHash(record, computed);
    if (std::memcmp(stored, computed, 16) != 0) {
        run.ok = false;
        c_.DoLog("Checksum for physical record # " + Num(n) + " (logical record ID of " + Num(id) +
                 ") is invalid and " +
                 run.V("the data is most likely corrupted", "the data is most likely corrupted, error fixed"));
        // The new hash is that of the bytes as they are. It makes the record consistent again but
        // brings back no lost content, which is why the log speaks of corrupted data.
        if (!run.verify) {
            c_.SetRecordHash(record, computed);
            modified = true;
        }
    }
    ++run.liveCount;

    UniqueKeys(run, n, id, record);

    // Index entries.
    if (!run.force && run.indexesTrusted) {
        // A single missing entry already settles that the indexes are to be rebuilt, so the loop
        // stops there and later records skip the lookup. The entry has to carry this slot's
        // number, not just the key. An exception while looking counts as a mismatch.
        try {
            TKXDBKeyBuffer key{};
            const int last = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
            for (int slot = 0; slot <= last && run.indexesTrusted; ++slot) {
                c_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                c_.BuildKey(record, key.data());
                if (!c_.CheckIndexEntry(key.data(), static_cast<std::uint32_t>(n))) run.indexesTrusted = false;
            }
        } catch (const std::exception&) {
            run.indexesTrusted = false;
        }
        c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    }

    // Highest auto-increment value.
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || d->FieldType != kxftInteger || d->SubType != kxstAutoInc) continue;
        // NULL is passed over before the value is read, as its bytes mean nothing.
        if (record[d->Offset] == 0) continue;
        const std::int32_t value = GetLEInt32(record + d->Offset + 1);
        // Only live records get this far, so the highest value is that of the records still in the
        // table.
        if (value != 0) run.highestAutoInc = std::max(run.highestAutoInc, value);
    }

    BlobFields(run, n, id, record, modified);

    // Text-index entries.
    if (!run.force && run.indexesTrusted && run.hasTextIndex) {
        try {
            if (!c_.CheckTextIndexEntries(record)) run.indexesTrusted = false;
        } catch (const std::exception&) {
            run.indexesTrusted = false;
        }
        c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    }
    // Has to be set before the buffer goes back at the end of the scope. A verification leaves it
    // alone, as its changes went to the scratch copy.
    if (modified && !run.verify) buffer->SetModified(true);
}

// Finds duplicate keys without asking the indexes, which may be the damaged part. Each unique
// index has a set of the keys met so far in this pass. The first record with a key passes and each
// later one is reported; if slots 2, 6 and 9 share a key, 6 and 9 are named. The sets hold their
// keys in memory until the run ends.
void TKXDBTableRepair::UniqueKeys(TRun& run, std::int32_t n, std::int32_t id, const std::uint8_t* record) {
    TKXDBTableManager& table = *c_.tableManager_;
    const int last = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    // One set for the primary index and one for each secondary, so three secondaries need four.
    // Only the first record makes them, and later ones find them filled.
    if (run.uniqueKeys.size() < static_cast<std::size_t>(last + 1))
        run.uniqueKeys.resize(static_cast<std::size_t>(last + 1));
    for (int slot = 0; slot <= last; ++slot) {
        const TKXDBIndexDescriptor& desc = table.GetIndexDesc(slot);
        if (!desc.Unique || desc.KeySize == 0) continue;
        try {
            TKXDBKeyBuffer key{};
            // BuildKey and KeySize work on the active index, so the switch has to come first.
            c_.SetActiveIndex(static_cast<std::uint8_t>(slot));
            c_.BuildKey(record, key.data());
            std::string bytes(reinterpret_cast<const char*>(key.data()), c_.KeySize());
            // The insert reports false when the key is already in the set, and only then does the
            // code go on to the finding below.
            if (run.uniqueKeys[static_cast<std::size_t>(slot)].insert(std::move(bytes)).second) continue;
        } catch (const std::exception&) {
            // A key that cannot be built is the index entry check's finding.
            continue;
        }
        // The rebuild of a repair meets the same key and deals with the
        // record (key violation); the indexes cannot be trusted either way.
        run.ok = false;
        run.indexesTrusted = false;
        const std::string index = slot == 0 ? std::string("primary index") : "index " + desc.Name;
        c_.DoLog("Duplicate key in unique " + index + " for physical record # " + Num(n) +
                 " (logical record ID of " + Num(id) + ")");
    }
    c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
}

// Checks the BLOB references of one record. Behind the flag byte a BLOB field holds the number of
// its first block in 4 bytes and then its stamp in 4 more. Block numbers start at 1, and 0 stands
// for no chain.
void TKXDBTableRepair::BlobFields(TRun& run, std::int32_t n, std::int32_t id, std::uint8_t* record, bool& modified) {
    if (!run.hasBlobs) return;
    TKXDBTableManager& table = *c_.tableManager_;
    // A verification uses the bound already cut to the blocks really in the file, so a reference
    // past the end is found even if the header allows it.
    const std::int64_t blockCount = run.verify ? run.blockBound : static_cast<std::int64_t>(table.GetBlobBlockCount());
    for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
        const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
        if (d == nullptr || d->FieldType != kxftBLOB) continue;
        std::uint8_t* field = record + d->Offset;
        const bool present = field[0] != 0;
        const std::int32_t original = GetLEInt32(field + 1);
        const std::int32_t stamp = GetLEInt32(field + 5);
        std::int32_t ref = original;
        bool sound = true;
        // With 50 blocks, 51 and -1 are refused outright, while 50 goes on to the check of its
        // chain.
        if (ref > blockCount || ref < 0) {
            sound = false;
            run.ok = false;
            if (run.verify)
                c_.DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                         " (logical record ID of " + Num(id) + ")");
            else
                c_.DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                         "(logical record ID of " + Num(id) + "), " + "error fixed");
            ref = 0;
        } else if (ref != 0) {
            if (!c_.CheckBlobChain(run.verify, ref, run.upgrade, id, n, stamp)) {
                sound = false;
                run.ok = false;
            } else {
                // Only the stamp of a sound chain counts; a damaged one could otherwise drive the
                // table's counter far too high in Counters.
                run.highestStamp = std::max(run.highestStamp, stamp);
            }
        } else if (present) {
            // A value that names no chain at all.
            sound = false;
            run.ok = false;
            if (run.verify)
                c_.DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                         " (logical record ID of " + Num(id) + ")");
            else
                c_.DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                         "(logical record ID of " + Num(id) + "), " + "error fixed");
        }
        if (!run.verify && !sound) {
            // Writes back what is left of the reference. If that is 0 the flag is cleared too,
            // because a field marked present without a chain would itself be a finding in the next
            // run.
            PutLEInt32(field + 1, ref);
            if (ref == 0) field[0] = 0;
            modified = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Index pass and rebuild
// ---------------------------------------------------------------------------

void TKXDBTableRepair::IndexPass(TRun& run) {
    // RecordSlot asked for the entry of each live record; this pass comes from the other side. It
    // starts at the root page of each index and hands the check the number of live records to
    // compare with. The first failure ends the pass, as the rebuild replaces all indexes together.
    const std::string status = run.V("Verifying index data", "Repairing index data");
    TKXDBTableManager& table = *c_.tableManager_;
    const int secondaries = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    run.lastPercent = 0;
    for (int slot = 0; slot <= secondaries && run.indexesTrusted; ++slot) {
        // Without live records an index need not have a root page, so a root of 0 is no finding
        // then.
        if (run.liveCount > 0) {
            try {
                c_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                const std::int32_t root = table.GetIndexRootPage(slot);
                if (root == 0 || !c_.CheckIndexPage(root, nullptr, static_cast<std::uint32_t>(run.liveCount)))
                    run.indexesTrusted = false;
            } catch (const std::exception&) {
                run.indexesTrusted = false;
            }
            c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        }
        // With no secondaries the total would be 0, which Progress takes for 100 percent; the
        // report after the loop covers that case.
        if (secondaries > 0) Progress(run, status, slot, secondaries);
    }
    if (run.lastPercent != 100) c_.DoStatusProgress(status, 100);
}

// Empties the index file and inserts the keys of each record that is not deleted, slot by slot. It
// has to follow the record pass, since it reads the records with their IDs and BLOB references
// already mended. A verification only reports and changes nothing.
void TKXDBTableRepair::RebuildIndexes(TRun& run) {
    const bool untrusted = !run.indexesTrusted;
    if (run.verify) {
        c_.DoLog("Indexes do not match record data and are invalid");
        if (untrusted || !run.force) run.ok = false;
        return;
    }
    if (!run.force) c_.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    TKXDBTableManager& table = *c_.tableManager_;
    const std::string status = run.force ? "Rebuilding indexes" : "Repairing indexes";

    // The text-index parameters live in index pages: they are taken before
    // the pages go and written again afterwards.
    c_.LoadTextIndexParams();
    table.TruncateIndexFile();
    // The values are the same as before, but the pages that held them are gone. Without the mark
    // they would not count as something to be saved.
    c_.textParamsChanged_ = true;
    c_.SaveTextIndexParams();
    table.MarkHeadersChanged(true, true, false);

    const int secondaries = std::min<int>(table.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    // The record is read into a copy, so no record buffer is held while keys are inserted or the
    // slot is freed.
    std::vector<std::uint8_t> image(c_.recordSize_, 0);
    TKXDBKeyBuffer key{};
    run.lastPercent = 0;
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(c_.GetRecordSlotCount()); ++n) {
        if (!c_.ReadRecordCopy(n, rdForward, false, image.data()) &&
            !c_.ReadRecordCopy(n, rdForward, false, image.data()))
            kxdb::RaiseError(KXDB_FILECORRUPT, c_.ErrorItems());
        if (c_.GetRecordStatus(image.data()) != KXDB_RECORD_DELETED) {
            const std::int32_t id = c_.GetRecordID(image.data());
            try {
                // The unique indexes are all asked before the first key goes in. If the primary
                // key were inserted at once and a later index then refused the record, an entry
                // for a record about to be deleted would be left behind.
                for (int slot = 0; slot <= secondaries; ++slot) {
                    if (!c_.IsIndexUnique(static_cast<std::uint8_t>(slot))) continue;
                    c_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                    c_.BuildKey(image.data(), key.data());
                    if (c_.KeyExists(key.data())) {
                        TKXDBErrorItems items = c_.ErrorItems();
                        items.Index = table.GetIndexDesc(slot).Name;
                        kxdb::RaiseError(KXDB_KEYVIOL, items);
                    }
                }
                for (int slot = 0; slot <= secondaries; ++slot) {
                    c_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                    c_.BuildKey(image.data(), key.data());
                    // The entry carries the physical slot number, the same number that RecordSlot
                    // compares in its check.
                    c_.InsertKey(key.data(), static_cast<std::uint32_t>(n));
                }
                c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                if (run.hasTextIndex) c_.AddTextIndexEntries(image.data());
            } catch (const EKXDBEngineError& e) {
                // The error can come while any of the indexes is active, so record order is
                // restored before the slot is dealt with.
                c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                // Only a key violation may cost a record. After another error the record stays in
                // the table, the error is logged and the rebuild goes on with the next slot.
                if (e.ErrorCode() != KXDB_KEYVIOL) {
                    c_.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                             " during rebuild of index keys for physical record # " + Num(n) +
                             " (logical record ID of " + Num(id) + "), " + "continuing with repair");
                } else {
                    // An exception from here is not caught by the handler below, because handlers
                    // of one try do not cover each other. It ends the run, and Repair then drops
                    // the work copy.
                    EvictRebuildRecord(run, n, image.data());
                }
            } catch (const std::exception& e) {
                c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                c_.DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                         " during rebuild of index keys for physical record # " + Num(n) + " (logical record ID of " +
                         Num(id) + "), " + "continuing with repair");
            }
        }
        Progress(run, status, n, static_cast<std::int32_t>(std::max<std::uint32_t>(1, c_.GetRecordSlotCount())));
    }
    c_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    if (run.lastPercent != 100) c_.DoStatusProgress(status, 100);
    // A rebuild that was asked for is no sign of damage and leaves run.ok as it is; one that was
    // needed is a finding although it is now mended.
    if (!run.force) {
        c_.DoLog("Invalid indexes fixed");
        run.ok = false;
    }
}

// Takes a record whose key is already in a unique index out of the table: consent first, then its
// BLOBs are emptied, then the slot is freed. The record met first in slot order therefore keeps
// the key. Without consent the key violation is raised, before anything of the record is changed.
void TKXDBTableRepair::EvictRebuildRecord(TRun& run, std::int32_t n, std::uint8_t* record) {
    const std::int32_t id = c_.GetRecordID(record);
    // A record leaves the table only with the caller's consent; the table's
    // files before the repair keep it in any case.
    const std::string context = "physical record # " + Num(n) + " (logical record ID of " + Num(id) + ")";
    // With nobody to ask there is no consent, so a repair without this handler ends at the first
    // duplicate.
    if (!c_.OnDataLost)
        kxdb::RaiseError(KXDB_KEYVIOL, {.Database = c_.GetDatabaseName(), .Table = run.name, .Message = context});
    // Both answers are kept in run and hold for later records. Once the caller stops the asking
    // with dropping allowed, further duplicates go without another call.
    if (!run.stopAsking) c_.DoDataLost(kRepairDataLostKeyViolation, context, run.continueDropping, run.stopAsking);
    if (!run.continueDropping)
        kxdb::RaiseError(KXDB_KEYVIOL, {.Database = c_.GetDatabaseName(), .Table = run.name, .Message = context});

    c_.DoLog("Error rebuilding index keys for physical record # " + Num(n) + " (logical record ID of " + Num(id) +
             "), " + "error fixed but physical record deleted");
    TKXDBTableManager& table = *c_.tableManager_;
    // Its BLOBs are emptied; the chains stay with the slot.
    if (run.hasBlobs) {
        const std::int64_t blockCount = table.GetBlobBlockCount();
        for (std::int32_t f = 1; f <= table.GetFieldCount(); ++f) {
            const TKXDBFieldDescriptor* d = table.GetFieldDesc(f);
            if (d == nullptr || d->FieldType != kxftBLOB) continue;
            const std::int32_t ref = GetLEInt32(record + d->Offset + 1);
            // References of 0 or beyond the file are passed over, as there is no block to write
            // to.
            if (ref > 0 && ref <= blockCount)
                table.BlobFile().WriteEmptyBlob(&c_, ref, GetLEInt32(record + d->Offset + 5));
        }
    }
    TKXDBRecord* buffer = nullptr;
    // The caller's record is only a copy, so the slot itself has to be fetched before it can be
    // freed.
    if (!c_.GetRecordBuffer(n, rdNone, false, buffer) && !c_.GetRecordBuffer(n, rdNone, false, buffer))
        kxdb::RaiseError(KXDB_FILECORRUPT, c_.ErrorItems());
    try {
        c_.FreeRecord(buffer);
    } catch (...) {
        c_.ReleaseRecordBuffer(buffer);
        throw;
    }
    c_.ReleaseRecordBuffer(buffer);
    // The record pass counted this record as live. Counters runs later and would otherwise write a
    // count that is one too high.
    --run.liveCount;
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

void TKXDBTableRepair::Counters(TRun& run) {
    // Compares the header's counters with what the passes found. A counter holds the last number
    // given out, so it must not lie below the highest one in use. With a counter of 50 and an ID
    // of 57 in the table, new records would in time reach 57 again, so a repair sets it to 57.
    if (run.verify) {
        // At INT32_MAX there is no next ID to give, which counts as a finding even if no record
        // has an ID that high.
        if (run.verifyNextID < run.highestID || run.verifyNextID == INT32_MAX) {
            run.ok = false;
            c_.DoLog("Invalid next available record ID of " + Num(run.verifyNextID));
        }
    } else {
        // Read anew, since new IDs given in the record pass may have moved it. The limit is tested
        // on the value from the start of the run.
        const std::int32_t last = c_.GetLastRecordID();
        if (last < run.highestID || run.startLastID == INT32_MAX) {
            run.ok = false;
            c_.DoLog("Invalid next available record ID of " + Num(last) + ", error fixed");
            c_.SetLastRecordID(run.highestID);
        }
    }

    const std::int32_t lastAutoInc = c_.GetLastAutoInc();
    // Same rule as for the IDs. A counter stuck at INT32_MAX is brought down to the highest value
    // found in a live record, or to the starting value of highestAutoInc if there was none.
    if (lastAutoInc < run.highestAutoInc || lastAutoInc == INT32_MAX) {
        run.ok = false;
        if (run.verify) {
            c_.DoLog("Invalid next available auto-increment value of " + Num(lastAutoInc));
        } else {
            c_.DoLog("Invalid next available auto-increment value of " + Num(lastAutoInc) + ", error fixed");
            c_.SetLastAutoInc(run.highestAutoInc);
        }
    }

    // Stamps are handed out counting up: a chain with a stamp the table
    // never gave came from elsewhere, or the counter is damaged; a new BLOB
    // must never get a stamp that is in use.
    TKXDBDataFile& data = c_.tableManager_->DataFile();
    const std::int32_t lastStamp = data.GetLastBlobStamp();
    // A counter above the highest stamp is normal, because BLOBs with later stamps may be gone;
    // only one below it is a finding.
    if (run.hasBlobs && lastStamp < run.highestStamp) {
        run.ok = false;
        if (run.verify) {
            c_.DoLog("Invalid next available BLOB stamp of " + Num(lastStamp));
        } else {
            c_.DoLog("Invalid next available BLOB stamp of " + Num(lastStamp) + ", error fixed");
            data.SetLastBlobStamp(run.highestStamp);
        }
    }

    const std::int32_t count = c_.GetTableRecordCount();
    if (count != run.liveCount) {
        run.ok = false;
        // Bringing records back changes the count by itself, so the log calls it an adjustment and
        // not an invalid count. Evicted records have already been taken off liveCount.
        if (run.undelete) {
            c_.DoLog("Record count adjusted to reflect undeleted records");
            if (!run.verify) c_.SetTableRecordCount(run.liveCount);
        } else if (run.verify) {
            c_.DoLog("Invalid total record count of " + Num(count));
        } else {
            c_.DoLog("Invalid total record count of " + Num(count) + ", error fixed");
            c_.SetTableRecordCount(run.liveCount);
        }
    }
}

}  // namespace kxdb
