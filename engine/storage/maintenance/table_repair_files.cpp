// The file-level parts of verify and repair (see table_repair_files.h).
#include "engine/storage/maintenance/table_repair_files.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/containers.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/buffer_cache.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

std::string Num(std::int64_t n) { return std::to_string(n); }

// " (logical record ID of id)" in verify mode, "... of id), error fixed" in
// repair mode, behind the physical record number.
std::string RecordTail(bool verify, std::int32_t n, std::int32_t id) {
    std::string s = Num(n) + " (logical record ID of " + Num(id) + ")";
    if (!verify) s = Num(n) + " (logical record ID of " + Num(id) + "), " + "error fixed";
    return s;
}

}  // namespace

std::int64_t BlobBlocksInFile(TKXDBTableManager& table) {
    const std::int64_t blockSize = table.BlobFile().GetBlockSize();
    const std::int64_t size = table.GetBlobFileSize();
    // A trailing part of a block is not counted, and a file no longer than its header gives 0, as
    // does a block size of 0. With blocks of 512 bytes and 1300 bytes behind the header the result
    // is 2.
    return blockSize > 0 && size > KXDB_BLOB_HEADER_SIZE ? (size - KXDB_BLOB_HEADER_SIZE) / blockSize : 0;
}

std::int64_t RepairRoomNeeded(TKXDBTableManager& table) {
    // The copy that is repaired, a rebuilt index file beside it, and the
    // journal of the repair's write-out (at most the copy's size again for
    // the pages it overwrites).
    const std::int64_t data = table.GetDataFileSize();
    const std::int64_t index = table.GetIndexFileSize();
    const std::int64_t blob = table.GetBlobFileSize();
    // Data and BLOB bytes count twice, for the copy and the journal; the index counts three times
    // because the rebuilt file comes on top. With 1 MB of data, 2 MB of BLOBs and 1 MB of index
    // this is 6 + 3 = 9 MB plus the fixed 65536 bytes.
    return 2 * (data + blob) + 3 * index + 65536;
}

void CopyTableFilesForRepair(TKXDBTableManager& table, TKXDBDatabaseManager& database, const std::string& workName) {
    table.DataFile().CopyToFile(database.TableFileName(workName, false, KXDB_TABLE_DATA_FILE), 0, 100, {}, nullptr);
    if (table.IndexFile().IsOpen())
        table.IndexFile().CopyToFile(database.TableFileName(workName, false, KXDB_TABLE_INDEX_FILE), 0, 100, {},
                                     nullptr);
    if (table.HasBlobFields() && table.BlobFile().IsOpen())
        table.BlobFile().CopyToFile(database.TableFileName(workName, false, KXDB_TABLE_BLOB_FILE), 0, 100, {}, nullptr);
}

TKXDBBlobChainCheck::TKXDBBlobChainCheck(TKXDBTableManager& table, TKXDBFileReader& reader,
                                         TKXDBSparseBitmap& seenBlocks, TKXDBErrorItems errorItems)
    : table_(table), reader_(reader), seen_(seenBlocks), errorItems_(std::move(errorItems)) {}

// A bad start (range, stamp or a block already seen) refuses the whole chain, and repair then
// clears blockRef. A fault met on the walk is mended in place or cuts the chain there, keeping the
// blocks before it. Such findings give false even when repair has mended them.
bool TKXDBBlobChainCheck::Check(bool verifyOnly, std::int32_t& blockRef, bool upgrade, std::int32_t recordId,
                                std::int32_t recordNo, std::int32_t stamp) {
    if (blockRef == 0) return true;
    TKXDBTableManager& table = table_;
    std::int64_t blockCount = table.GetBlobBlockCount();
    // Verify never goes beyond the blocks the file holds (a damaged count
    // is reported by the header check).
    if (verifyOnly) blockCount = std::min(blockCount, BlobBlocksInFile(table));
    const std::int32_t dataSize = table.GetBlobBlockSize() - static_cast<std::int32_t>(KXDB_BLOCK_HEADER_SIZE);
    const std::string tail = RecordTail(verifyOnly, recordNo, recordId);
    const auto log = [this](const std::string& line) { reader_.LogMessage(line); };
    // Has to come before the first fetch, which needs a number within the block count. A data size
    // of 0 or less is refused too, since the walk below could then never reach its total.
    if (blockRef < 0 || blockRef > blockCount || dataSize <= 0) {
        log("Invalid BLOB offset in BLOB file for physical record # " + tail);
        if (!verifyOnly) blockRef = 0;
        return false;
    }

    // Buffers stay listed here until they are released, so the returns and exceptions below need
    // no release of their own.
    std::vector<TKXDBBlock*> held;
    struct ReleaseAll {
        TKXDBTableManager& t;
        std::vector<TKXDBBlock*>& blocks;
        // Errors are swallowed because this may run while another exception is already on its way
        // out.
        ~ReleaseAll() {
            for (TKXDBBlock* b : blocks) {
                try {
                    if (b) t.ReleaseBlockBuffer(b);
                } catch (...) {
                }
            }
        }
    } releaseAll{table, held};
    // A block that cannot be had on the second try is a damaged file.
    auto fetch = [&](std::int32_t number) {
        TKXDBBlock* block = nullptr;
        if (!table.GetBlockBuffer(&reader_, number, 1, block) && !table.GetBlockBuffer(&reader_, number, 1, block))
            kxdb::RaiseError(KXDB_MEMOCORRUPT, errorItems_);
        held.push_back(block);
        return block;
    };

    // 1. The first block: stamp, prior link, not met before.
    TKXDBBlock* first = fetch(blockRef);
    if (first->GetBlobStamp() != stamp) {
        if (upgrade && !verifyOnly) {
            first->SetBlobStamp(stamp);
        } else {
            log("Invalid BLOB offset in BLOB file for physical record # " + tail);
            if (!verifyOnly) blockRef = 0;
            return false;
        }
    }
    if (!verifyOnly) first->SetPriorBlock(0);
    if (seen_.GetBit(static_cast<std::uint32_t>(blockRef))) {
        log("Invalid BLOB offset in BLOB file for physical record # " + tail);
        if (!verifyOnly) blockRef = 0;
        return false;
    }
    // Marked only after the stamp check, so a block turned down for its stamp stays free for the
    // chain it belongs to.
    seen_.SetBit(static_cast<std::uint32_t>(blockRef));

    // 2.-4. The walk along the next links.
    bool sound = true;
    const std::int64_t size = std::max<std::int32_t>(0, first->GetBlobSize());
    std::int64_t total = 0;
    TKXDBBlock* current = first;
    std::int32_t currentNo = blockRef;
    // Each pass either ends the walk or marks a block not seen before, so a damaged chain cannot
    // keep it going forever. With 500 data bytes per block and a size of 1200, the expected fills
    // are 500, 500 and 200.
    while (total < size) {
        const std::int64_t expected = std::min<std::int64_t>(dataSize, size - total);
        if (current->GetUsedBytes() != expected) {
            sound = false;
            log("Invalid block size in BLOB file for physical record # " + tail);
            if (!verifyOnly) current->SetUsedBytes(static_cast<std::uint16_t>(expected));
        }
        // Verify counts what the block claims, capped at the expected fill, so total never passes
        // size. Repair has just corrected the used bytes and counts the full amount.
        total += verifyOnly ? std::min<std::int64_t>(current->GetUsedBytes(), expected) : expected;
        if (total >= size) break;
        const std::int32_t next = current->GetNextBlock();
        // A link of 0 lands here as well: bytes are still missing, so the chain may not end yet.
        if (next > blockCount || next <= 0) {
            sound = false;
            log("Invalid intra-block pointer in BLOB file for physical record # " + tail);
            // Cutting the link leaves total short, and the first block's size is lowered to match
            // after the walk. With a size of 1200 and a bad link in the second block of 500, the
            // size becomes 1000.
            if (!verifyOnly) current->SetNextBlock(0);
            break;
        }
        if (seen_.GetBit(static_cast<std::uint32_t>(next))) {
            sound = false;
            log("Recursive intra-block pointer in BLOB file for physical record # " + tail);
            if (!verifyOnly) current->SetNextBlock(0);
            break;
        }
        seen_.SetBit(static_cast<std::uint32_t>(next));
        TKXDBBlock* following = fetch(next);
        if (!verifyOnly) following->SetPriorBlock(currentNo);
        // Only the first block stays held beside the current one.
        if (current != first) {
            // Taken off the list before its release, or releaseAll would release it a second time.
            // The first block is kept because its size may still be corrected.
            held.erase(std::find(held.begin(), held.end(), current));
            table.ReleaseBlockBuffer(current);
        }
        current = following;
        currentNo = next;
    }
    if (total != size) {
        sound = false;
        log("BLOB size mismatch in BLOB file for physical record # " + tail);
        if (!verifyOnly) first->SetBlobSize(static_cast<std::int32_t>(total));
    }
    return sound;
}

}  // namespace kxdb
