// Records of a run of keys read together. A walk in index order fetches
// the records of the keys ahead of it (FetchKeyRun); with a filter, or over
// a whole table larger than the cache, those records lie apart in the data
// file, each a read of its own through the cache. Here they are read straight from the file instead, all reads of a
// run handed to the system at once: records that lie close together share
// one read of the units from the first to the last, a record far from the
// others gets a read of its own unit, and the images are kept for the steps over them (TakeKeptRecord) in the room of
// the run before last. Whatever cannot be had this way is left to the
// cache, and so are all records of a filter whose records fit the cache
// well.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/base/batch_reads.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace {

// Two neighbouring records of a run share a read while the units between
// them take at most this many bytes. Measured with the file in the system's
// cache: a read call costs about 3.5 us, and every further kilobyte read
// about 0.15 to 0.25 us (the system looks up and copies each page), so a
// call of its own pays for 12 to 20 KB read in between; walks over a
// filter were fastest with gaps of 8 to 12 KB. One read covers at most
// kScanChunkBytes.
constexpr std::uint64_t kRunGapBytes = 12 * 1024;
// The same when the thread's reads go to the system together (io_uring): a
// read then costs about 0.5 us, what copying 2 to 3 KB costs, and a walk
// over a filter at 300,000 rows copied a quarter of the bytes with this gap
// instead of 12 KB.
constexpr std::uint64_t kRingGapBytes = 2 * 1024;

}  // namespace

namespace {

std::atomic<bool> indexRunReadsTogether{true};

}  // namespace

void TKXDBCursor::SetIndexRunReadsTogether(bool on) { indexRunReadsTogether = on; }

bool TKXDBCursor::IndexRunReadsTogether() { return indexRunReadsTogether; }

namespace {

std::atomic<bool> keyOrderRecordWalks{true};

}  // namespace

void TKXDBCursor::SetKeyOrderRecordWalks(bool on) { keyOrderRecordWalks = on; }

bool TKXDBCursor::KeyOrderRecordWalks() { return keyOrderRecordWalks; }

bool TKXDBCursor::IndexKeysInRecordOrder(std::uint8_t index, bool mayWalk) {
    if (!KeyOrderRecordWalks() || tableManager_ == nullptr || IsRemote() || index >= kIndexSlotCount ||
        tableManager_->GetIndexRootPage(index) <= 0)
        return false;
    ReadBracket bracket(*this);
    // The read lock reads the headers afresh: their counters show another
    // session's change, and none comes before the bracket ends.
    ReadLock();
    TKXDBTableManager::TKeyOrderMemo& memo = tableManager_->KeyOrderMemo(index);
    const std::uint32_t dataChanges = tableManager_->GetDataChangeCount();
    const std::uint32_t indexChanges = tableManager_->GetIndexChangeCount();
    if (!memo.Known || memo.DataChanges != dataChanges || memo.IndexChanges != indexChanges) {
        if (!mayWalk) return false;
        bool rising = true;
        std::uint32_t last = 0;
        VisitIndexKeys(
            index,
            [&] {
                rising = true;
                last = 0;
            },
            [&](const std::uint8_t*, std::uint32_t recordNo) {
                rising = recordNo > last;
                last = recordNo;
                return rising;
            });
        memo.Known = true;
        memo.InRecordOrder = rising;
        memo.DataChanges = dataChanges;
        memo.IndexChanges = indexChanges;
    }
    const bool inOrder = memo.InRecordOrder;
    bracket.End();
    return inOrder;
}

void TKXDBCursor::SwitchWalkKeepingSets(std::uint8_t index) {
    if (index == activeIndex_) return;
    if (tableManager_ == nullptr || IsRemote() || !useRecordSets_ || !HasActiveFilter() || rangeActive_ ||
        visibleRecordsPending_) {
        SwitchIndex(index);
        return;
    }
    // The access takes in another session's change first: the sets are
    // built again then, as for every change.
    ReadBracket bracket(*this);
    const std::int32_t current = (bof_ || eof_) ? 0 : GetCurrentRecordNumber();
    SetActiveIndex(index);
    CalcRangeBounds();
    BuildKeyList();
    StandAgainOn(current);
    bracket.End();
}

bool TKXDBCursor::KeyRunReadsTogether() {
    // An exclusive table's kept records go by its data file's content
    // count (KeepAtCurrentCounters): its cache may write this session's
    // changes out at any time, before the header's counters move.
    if (tableManager_ == nullptr || IsRemote()) return false;
    if ((exclusive_ || tableManager_->IsExclusive()) && !ExclusiveKeptRecords()) return false;
    TKXDBDataFile& file = tableManager_->DataFile();
    if (!file.IsOpen() || file.GetBufferSize() == 0) return false;
    // Records that fit the data cache well are better left to it: it keeps
    // them for the next walk over the same records. A file whose data lies
    // in memory (a statement's result) is read again at the cost of a copy,
    // less than a cache buffer costs to make.
    const bool inMemory = file.InMemory() || (file.SharedFile() != nullptr && file.SharedFile()->KeepsDataInMemory());
    const std::int64_t fits = inMemory ? 0 : file.CacheLimit() / 2;
    // A walk over the visible records of a filter.
    if (useRecordSets_) return filteredCount_ > fits;
    // A walk in index order over the whole table or a range, at a step: the
    // records of the keys lie anywhere in the file (in record-number order
    // they follow each other and the cache reads them ahead). A positioning
    // read (a switch of the index, a key search) may be all the cursor reads.
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX || !stepping_ || !IndexRunReadsTogether()) return false;
    const std::int64_t keys = rangeActive_ ? static_cast<std::int64_t>(rangeEnd_) - rangeStart_ + 1
                                           : static_cast<std::int64_t>(tableManager_->GetRecordCount());
    return keys > fits;
}

void TKXDBCursor::ReadKeyRunTogether(std::vector<std::uint32_t>& records) {
    if (records.size() < 2 || !KeyRunReadsTogether()) return;
    TKXDBDataFile& file = tableManager_->DataFile();
    const std::uint32_t unit = file.GetBufferSize();
    const std::uint32_t dataSize = file.GetBufferDataSize();
    const std::uint32_t units = file.GetBufferCount();
    const std::uint32_t most = std::max<std::uint32_t>(2, kScanChunkBytes / unit);
    const std::uint64_t gapUnits = (OSBatchReadsUseRing() ? kRingGapBytes : kRunGapBytes) / unit;
    // As the cache does before a read from the file: the read lock shows
    // another session's change (the headers are then fresh, and the kept
    // records carry the new change counters).
    if (!tableManager_->StrictChangeDetection()) ReadLock();
    KeepAtCurrentCounters();
    TKeptRecords& kept = keptRecords_;
    // That was a change check: the takes count from here (TakeKeptRecord
    // checks again after so many, a run being at most as long).
    kept.TakenSinceCheck = 0;
    // The run takes the room of the run before last.
    kept.NewestRun = (kept.NewestRun + 1) % kept.Runs.size();
    TKeptRecords::TRun& run = kept.Runs[kept.NewestRun];
    run.Numbers.clear();
    const std::size_t size = recordSize_;
    if (run.Bytes.size() < records.size() * size) run.Bytes.resize(records.size() * size);
    run.Numbers.reserve(records.size());

    // The groups first: records close to each other share a read of the
    // units from the first to the last. Units behind the file's end exist
    // in the cache only (the records are sorted: all that follow too).
    struct Group {
        std::size_t First;
        std::size_t Last;
        std::size_t At;  // in the read area
    };
    std::vector<Group> groups;
    std::size_t bytes = 0;
    std::size_t i = 0;
    while (i < records.size() && records[i] <= units) {
        const std::uint32_t first = records[i];
        std::size_t j = i;
        while (j + 1 < records.size() && records[j + 1] <= units && records[j + 1] - first < most &&
               records[j + 1] - records[j] - 1 <= gapUnits)
            ++j;
        groups.push_back({i, j, bytes});
        bytes += static_cast<std::size_t>(records[j] - first + 1) * unit;
        i = j + 1;
    }
    const std::size_t inFile = i;

    // The read area stays with the thread: a fresh one per run would be
    // mapped and faulted in again each time.
    thread_local std::vector<std::uint8_t> raw;
    if (raw.size() < bytes) raw.resize(bytes);
    std::vector<TOSReadRequest> reads(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        reads[g].Offset = file.GetFirstBufferOffset() + static_cast<std::int64_t>(records[groups[g].First] - 1) * unit;
        reads[g].Buffer = raw.data() + groups[g].At;
        reads[g].Count = static_cast<std::int64_t>(records[groups[g].Last] - records[groups[g].First] + 1) * unit;
    }
    // All groups go to the system at once.
    file.ReadManyAt(reads.data(), reads.size());

    std::vector<std::uint32_t> rest;
    const std::size_t have = std::min<std::size_t>(size, dataSize);
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
        // A unit that cannot be read is reported when the walk gets
        // there: the cache reads it and those after it as before.
        if (reads[g].Result < 0) break;
        const std::uint32_t first = records[groups[g].First];
        const std::uint32_t whole = static_cast<std::uint32_t>(reads[g].Result / unit);
        for (std::size_t k = groups[g].First; k <= groups[g].Last; ++k) {
            const std::uint32_t r = records[k];
            if (r - first >= whole || file.FindCachedBuffer(r) != nullptr) {
                rest.push_back(r);
                continue;
            }
            std::uint8_t* image = raw.data() + groups[g].At + static_cast<std::size_t>(r - first) * unit;
            file.DecryptImage(image, dataSize);
            std::uint8_t* record = run.Bytes.data() + run.Numbers.size() * size;
            std::memcpy(record, image, have);
            if (have < size) std::memset(record + have, 0, size - have);
            // A deleted record is the cache's to report when the walk
            // gets there.
            if (GetRecordStatus(record) == KXDB_RECORD_DELETED) {
                rest.push_back(r);
                continue;
            }
            SetRecordNumber(record, static_cast<std::int32_t>(r));
            run.Numbers.push_back(r);
        }
    }
    const std::size_t from = g < groups.size() ? groups[g].First : inFile;
    rest.insert(rest.end(), records.begin() + static_cast<std::ptrdiff_t>(from), records.end());
    records.swap(rest);
}

}  // namespace kxdb
