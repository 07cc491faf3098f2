// Sorting result rows in the order of the result table's index, in memory
// and, past the memory budget, in sorted runs merged from a temporary file.
// An entry is the row's key (as the index builds it) followed by the row.
#include "engine/sql/result_sorter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <queue>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"

namespace kxdb {

namespace {

std::atomic<std::uint32_t> sortFileCounter{0};

// At most this many runs are read at once by one merge.
constexpr std::size_t kMaxFanIn = 64;

}  // namespace

TKXDBResultSorter::TKXDBResultSorter(TKXDBCursor& cursor, std::size_t memoryBudget)
    : cursor_(cursor),
      budget_(memoryBudget),
      keySize_(cursor.KeySize()),
      rowSize_(cursor.RecordSize()),
      entrySize_(keySize_ + rowSize_),
      bytewise_(cursor.KeysCompareBytewise()) {}

TKXDBResultSorter::~TKXDBResultSorter() {
    if (fileOpen_) {
        OSCloseFile(file_);
        OSDeleteFile(path_);
    }
}

int TKXDBResultSorter::Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    return cursor_.CompareKeys(a, b, static_cast<std::uint32_t>(keySize_));
}

// Up to the first sixteen key bytes, the first one highest: two prefixes
// compare as the bytes do.
TKXDBResultSorter::Held TKXDBResultSorter::HeldEntry(std::size_t at) const {
    Held h;
    h.at = at;
    if (!bytewise_) return h;
    const std::uint8_t* key = held_.data() + at;
    for (std::size_t i = 0; i < 16; ++i)
        h.prefix[i / 8] = (h.prefix[i / 8] << 8) | (i < keySize_ ? key[i] : 0u);
    return h;
}

void TKXDBResultSorter::Add(const std::uint8_t* row) {
    const std::size_t at = held_.size();
    held_.resize(at + entrySize_);
    cursor_.BuildKey(row, held_.data() + at);
    std::memcpy(held_.data() + at + keySize_, row, rowSize_);
    order_.push_back(HeldEntry(at));
    ++rows_;
    if (held_.size() + order_.size() * sizeof(Held) >= budget_) SpillHeld();
}

void TKXDBResultSorter::SortHeld() {
    // Most comparisons end at the prefixes, without a look at the entries;
    // rows with equal keys keep the order they were added in (their place
    // in the held bytes grows with it).
    std::sort(order_.begin(), order_.end(), [&](const Held& x, const Held& y) {
        if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
        if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
        const int c = keySize_ > 16 || !bytewise_ ? Compare(held_.data() + x.at, held_.data() + y.at) : 0;
        return c != 0 ? c < 0 : x.at < y.at;
    });
}

void TKXDBResultSorter::OpenFile() {
    if (fileOpen_) return;
    const std::string dir = OSTempDirectory();
    if (dir.empty()) RaiseError(KXDB_OSEACCES, {.Message = "sort file"});
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = dir + "kxsort" + std::to_string(OSCurrentProcessID()) + "_" + std::to_string(OSCurrentThreadID()) +
                "_" + std::to_string(sortFileCounter.fetch_add(1)) + ".tmp";
        file_ = OSCreateFile(path_, true, false);
        if (file_ != kOSInvalidHandle) {
            fileOpen_ = true;
            return;
        }
        if (errno != EEXIST) break;
    }
    RaiseError(KXDB_WRITEERR, {.Table = path_});
}

void TKXDBResultSorter::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (OSWriteFileAt(file_, offset, data, static_cast<std::int64_t>(size)) != static_cast<std::int64_t>(size))
        RaiseError(KXDB_WRITEERR, {.Table = path_});
}

void TKXDBResultSorter::SpillHeld() {
    if (order_.empty()) return;
    SortHeld();
    OpenFile();
    Run run;
    run.offset = fileEnd_;
    run.count = order_.size();
    // Written in pieces of up to a budget's worth (at least one entry).
    std::vector<std::uint8_t> out;
    const std::size_t piece = std::max<std::size_t>(1, std::min<std::size_t>(budget_ / entrySize_, 4096));
    std::int64_t at = fileEnd_;
    for (std::size_t i = 0; i < order_.size();) {
        out.clear();
        for (std::size_t k = 0; k < piece && i < order_.size(); ++k, ++i)
            out.insert(out.end(), held_.begin() + static_cast<std::ptrdiff_t>(order_[i].at),
                       held_.begin() + static_cast<std::ptrdiff_t>(order_[i].at + entrySize_));
        WriteAt(at, out.data(), out.size());
        at += static_cast<std::int64_t>(out.size());
    }
    fileEnd_ = at;
    runs_.push_back(run);
    ++runsWritten_;
    held_.clear();
    order_.clear();
}

bool TKXDBResultSorter::Merge(const std::vector<Run>& runs,
                              const std::function<bool(const std::uint8_t* entry)>& emit) {
    // Each run is read through a buffer of its share of the budget.
    const std::size_t share =
        std::max<std::size_t>(1, std::min<std::size_t>(budget_ / (entrySize_ * (runs.size() + 1)), 4096));
    struct Reader {
        Run run;
        std::size_t next = 0;      // entries of the run taken into the buffer
        std::vector<std::uint8_t> buffer;
        std::size_t held = 0;      // entries in the buffer
        std::size_t at = 0;        // current entry in the buffer
    };
    std::vector<Reader> readers(runs.size());
    auto fill = [&](Reader& r) {
        const std::size_t n = std::min(share, r.run.count - r.next);
        r.buffer.resize(n * entrySize_);
        const std::int64_t offset = r.run.offset + static_cast<std::int64_t>(r.next * entrySize_);
        if (n > 0 &&
            OSReadFileAt(file_, offset, r.buffer.data(), static_cast<std::int64_t>(r.buffer.size())) !=
                static_cast<std::int64_t>(r.buffer.size()))
            RaiseError(KXDB_READERR, {.Table = path_});
        r.next += n;
        r.held = n;
        r.at = 0;
        return n > 0;
    };
    // The smallest key first; on equal keys the earlier run (rows added
    // earlier), which keeps the sort stable.
    auto later = [&](std::size_t x, std::size_t y) {
        const Reader& a = readers[x];
        const Reader& b = readers[y];
        const int c = Compare(a.buffer.data() + a.at * entrySize_, b.buffer.data() + b.at * entrySize_);
        return c != 0 ? c > 0 : x > y;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        readers[i].run = runs[i];
        if (fill(readers[i])) heap.push(i);
    }
    while (!heap.empty()) {
        const std::size_t i = heap.top();
        heap.pop();
        Reader& r = readers[i];
        if (!emit(r.buffer.data() + r.at * entrySize_)) return false;
        if (++r.at < r.held || fill(r)) heap.push(i);
    }
    return true;
}

void TKXDBResultSorter::Emit(const std::function<bool(std::uint8_t* row)>& emit) {
    std::vector<std::uint8_t> row(rowSize_);
    auto give = [&](const std::uint8_t* entry) {
        std::memcpy(row.data(), entry + keySize_, rowSize_);
        return emit(row.data());
    };
    if (runs_.empty()) {
        SortHeld();
        // The held rows lie in the order they were added: a batch of them at
        // a time is copied in sort order into a small buffer, in a loop that
        // does nothing else, so that the processor fetches many scattered
        // rows at once; the batch then goes out from the buffer in sequence.
        constexpr std::size_t ahead = 16;
        const std::size_t batch = std::clamp<std::size_t>((std::size_t{64} << 10) / std::max<std::size_t>(1, rowSize_), 1, 1024);
        std::vector<std::uint8_t> sorted(std::min(batch, order_.size()) * rowSize_);
        for (std::size_t first = 0; first < order_.size(); first += batch) {
            const std::size_t count = std::min(batch, order_.size() - first);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = first + k;
                if (i + ahead < order_.size()) {
                    const std::uint8_t* next = held_.data() + order_[i + ahead].at + keySize_;
                    for (std::size_t b = 0; b < rowSize_; b += 64) __builtin_prefetch(next + b);
                    __builtin_prefetch(next + rowSize_ - 1);
                }
                std::memcpy(sorted.data() + k * rowSize_, held_.data() + order_[i].at + keySize_, rowSize_);
            }
            for (std::size_t k = 0; k < count; ++k)
                if (!emit(sorted.data() + k * rowSize_)) return;
        }
        return;
    }
    SpillHeld();
    // Too many runs for one merge: groups of runs are merged into longer
    // runs written behind the others, until one merge can take them all.
    const std::size_t fanIn =
        std::clamp<std::size_t>(budget_ / std::max<std::size_t>(1, entrySize_), 2, kMaxFanIn);
    while (runs_.size() > fanIn) {
        std::vector<Run> merged;
        for (std::size_t first = 0; first < runs_.size(); first += fanIn) {
            const std::vector<Run> group(runs_.begin() + static_cast<std::ptrdiff_t>(first),
                                         runs_.begin() + static_cast<std::ptrdiff_t>(std::min(first + fanIn, runs_.size())));
            Run run;
            run.offset = fileEnd_;
            std::vector<std::uint8_t> out;
            std::int64_t at = fileEnd_;
            auto flush = [&]() {
                if (out.empty()) return;
                WriteAt(at, out.data(), out.size());
                at += static_cast<std::int64_t>(out.size());
                out.clear();
            };
            Merge(group, [&](const std::uint8_t* entry) {
                out.insert(out.end(), entry, entry + entrySize_);
                ++run.count;
                if (out.size() >= std::max(budget_ / 2, entrySize_)) flush();
                return true;
            });
            flush();
            fileEnd_ = at;
            merged.push_back(run);
        }
        runs_ = std::move(merged);
    }
    Merge(runs_, give);
}

}  // namespace kxdb
