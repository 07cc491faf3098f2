// Records of a run of keys read together. A walk in index order fetches
// the records of the keys ahead of it (FetchKeyRun); with a filter those
// records lie apart in the data file, each a read of its own through the
// cache. Where several of them lie close together, one read of the units
// from the first to the last brings them all (the units between cost less
// to copy than a read call each), and the records are kept for the steps
// over them (TakeKeptRecord) as the records of a scan are. Records that lie
// alone, and whatever cannot be had this way, are left to the cache, and so
// are all records of a filter whose records fit the cache well.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace {

// Records share a read while it copies at most this many bytes per record
// it brings (a read call costs about as much as copying that many bytes);
// one read covers at most kScanChunkBytes.
constexpr std::uint64_t kRunBytesPerRecord = 16 * 1024;

}  // namespace

void TKXDBCursor::ReadKeyRunTogether(std::vector<std::uint32_t>& records) {
    // Only a walk over the visible records of a filter: without one the
    // records ahead follow each other (the cache reads them ahead) or lie
    // anywhere. Kept records are refused for an exclusive table (its cache
    // may write this session's changes out at any time).
    if (records.size() < 2 || tableManager_ == nullptr || !useRecordSets_ || exclusive_ ||
        tableManager_->IsExclusive() || IsRemote())
        return;
    TKXDBDataFile& file = tableManager_->DataFile();
    if (!file.IsOpen()) return;
    const std::uint32_t unit = file.GetBufferSize();
    const std::uint32_t dataSize = file.GetBufferDataSize();
    const std::uint32_t units = file.GetBufferCount();
    if (unit == 0) return;
    // Visible records that fit the data cache well are better left to it:
    // it keeps them for the next walk over the same filter.
    if (filteredCount_ <= file.CacheLimit() / 2) return;
    const std::uint32_t most = std::max<std::uint32_t>(2, kScanChunkBytes / unit);
    // The records i..j fit one read when its units take at most
    // kRunBytesPerRecord per record.
    auto cheap = [&](std::size_t i, std::size_t j) {
        const std::uint64_t span = static_cast<std::uint64_t>(records[j] - records[i] + 1) * unit;
        return records[j] - records[i] < most && span <= (j - i + 1) * kRunBytesPerRecord;
    };
    // As the cache does before a read from the file: the read lock shows
    // another session's change (the headers are then fresh, and the kept
    // records carry the new change counters).
    if (!tableManager_->StrictChangeDetection()) ReadLock();

    std::vector<std::uint32_t> rest;
    // The read area stays with the thread: a fresh one per run would be
    // mapped and faulted in again each time.
    thread_local std::vector<std::uint8_t> raw;
    const std::size_t size = recordSize_;
    const std::size_t have = std::min<std::size_t>(size, dataSize);
    std::vector<std::uint8_t> record(std::max<std::size_t>(size, KXDB_RECORD_HEADER_SIZE), 0);
    std::size_t i = 0;
    try {
        while (i < records.size()) {
            const std::uint32_t first = records[i];
            // The longest group from i that is cheap to read as a whole.
            std::size_t j = i;
            for (std::size_t k = i + 1; k < records.size() && records[k] - first < most; ++k)
                if (cheap(i, k)) j = k;
            if (j == i || records[j] > units) {
                rest.push_back(first);
                ++i;
                continue;
            }
            const std::size_t bytes = static_cast<std::size_t>(records[j] - first + 1) * unit;
            if (raw.size() < bytes) raw.resize(bytes);
            const std::int64_t offset = file.GetFirstBufferOffset() + static_cast<std::int64_t>(first - 1) * unit;
            const std::int32_t got = file.ReadAt(offset, raw.data(), static_cast<std::int32_t>(bytes), true);
            const std::uint32_t whole = got > 0 ? static_cast<std::uint32_t>(got) / unit : 0;
            for (std::size_t k = i; k <= j; ++k) {
                const std::uint32_t r = records[k];
                if (r - first >= whole || file.FindCachedBuffer(r) != nullptr) {
                    rest.push_back(r);
                    continue;
                }
                std::uint8_t* image = raw.data() + static_cast<std::size_t>(r - first) * unit;
                file.DecryptImage(image, dataSize);
                std::memcpy(record.data(), image, have);
                if (have < size) std::memset(record.data() + have, 0, size - have);
                // A deleted record is the cache's to report when the walk
                // gets there.
                if (GetRecordStatus(record.data()) == KXDB_RECORD_DELETED) {
                    rest.push_back(r);
                    continue;
                }
                SetRecordNumber(record.data(), static_cast<std::int32_t>(r));
                KeepScannedRecord(r, record.data());
                if (keptRecords_.Index.find(r) == keptRecords_.Index.end()) rest.push_back(r);
            }
            i = j + 1;
        }
    } catch (const EKXDBEngineError&) {
        // A unit that cannot be read is reported when the walk gets there:
        // the cache reads them all as before.
        return;
    }
    records.swap(rest);
}

}  // namespace kxdb
