// A file in memory until the process's memory for such files runs out,
// then on disk under its own name (see spill_file.h).
#include "engine/storage/files/spill_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace kxdb {

namespace {

constexpr std::int64_t kDefaultSpillMemoryLimit = 64LL * 1024 * 1024;
// Bytes per step of the move to the disk.
constexpr std::int32_t kSpillCopyChunk = 1024 * 1024;

std::atomic<std::int64_t>& SpillMemoryLimit() {
    static std::atomic<std::int64_t> limit{kDefaultSpillMemoryLimit};
    return limit;
}

std::atomic<std::int64_t>& SpillMemoryInUse() {
    static std::atomic<std::int64_t> inUse{0};
    return inUse;
}

// Areas kept for reuse (TakeArea, GiveBackArea): from this size on, at most
// so many, together at most so many bytes (the largest are kept).
constexpr std::size_t kKeptAreaMinimum = 128 * 1024;
constexpr std::size_t kKeptAreaCount = 16;
constexpr std::size_t kKeptAreaBytes = 16 * 1024 * 1024;

template <typename Area>
struct KeptAreas {
    std::mutex lock;
    std::vector<Area> areas;  // by capacity, smallest first
    std::size_t bytes = 0;

    static KeptAreas& Get() {
        static KeptAreas kept;
        return kept;
    }
};

}  // namespace

std::int64_t SetSpillFileMemoryLimit(std::int64_t bytes) { return SpillMemoryLimit().exchange(std::max<std::int64_t>(bytes, 0)); }

std::int64_t SpillFileMemoryInUse() { return SpillMemoryInUse().load(); }

bool SpillFilesWithinMemoryLimit() { return SpillMemoryInUse().load() <= SpillMemoryLimit().load(); }

TKXDBSpillFile::TKXDBSpillFile(TKXDBEngineManager& manager, const std::string& name) : TKXDBFile(manager, name) {}

TKXDBSpillFile::~TKXDBSpillFile() {
    SpillMemoryInUse().fetch_sub(accounted_);
    accounted_ = 0;
    if (disk_ && diskHandle_ > 0) disk_->CloseFile(diskHandle_);
}

TKXDBSpillFile::TBytes TKXDBSpillFile::TakeArea(std::size_t bytes) {
    if (bytes >= kKeptAreaMinimum) {
        KeptAreas<TBytes>& kept = KeptAreas<TBytes>::Get();
        std::lock_guard<std::mutex> guard(kept.lock);
        // The smallest that holds the bytes, at most twice as large as
        // asked: the file's memory counts what it holds.
        auto it = std::find_if(kept.areas.begin(), kept.areas.end(),
                               [&](const TBytes& a) { return a.capacity() >= bytes; });
        if (it != kept.areas.end() && it->capacity() / 2 > bytes) it = kept.areas.end();
        if (it != kept.areas.end()) {
            TBytes area = std::move(*it);
            kept.areas.erase(it);
            kept.bytes -= area.capacity();
            area.clear();
            return area;
        }
    }
    TBytes area;
    area.reserve(bytes);
    return area;
}

void TKXDBSpillFile::GiveBackArea(TBytes& area) {
    TBytes given = std::move(area);
    area = TBytes();
    const std::size_t capacity = given.capacity();
    if (capacity < kKeptAreaMinimum || capacity > kKeptAreaBytes) return;
    KeptAreas<TBytes>& kept = KeptAreas<TBytes>::Get();
    std::lock_guard<std::mutex> guard(kept.lock);
    // Room for it by dropping smaller ones; none smaller: it goes itself.
    while (!kept.areas.empty() && (kept.areas.size() >= kKeptAreaCount || kept.bytes + capacity > kKeptAreaBytes)) {
        if (kept.areas.front().capacity() >= capacity) return;
        kept.bytes -= kept.areas.front().capacity();
        kept.areas.erase(kept.areas.begin());
    }
    try {
        auto at = std::find_if(kept.areas.begin(), kept.areas.end(),
                               [&](const TBytes& a) { return a.capacity() >= capacity; });
        kept.areas.insert(at, std::move(given));
        kept.bytes += capacity;
    } catch (const std::bad_alloc&) {
        // Not kept: freed with given.
    }
}

void TKXDBSpillFile::FreeMemory() {
    GiveBackArea(memory_);
    holes_.clear();
    AccountMemory();
}

void TKXDBSpillFile::AddHole(std::int64_t from, std::int64_t to) {
    if (from < to) holes_.emplace_back(from, to);
}

void TKXDBSpillFile::CutHoles(std::int64_t from, std::int64_t to) {
    const auto meets = [&](const std::pair<std::int64_t, std::int64_t>& h) { return h.first < to && h.second > from; };
    if (std::none_of(holes_.begin(), holes_.end(), meets)) return;
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;
    for (const auto& h : holes_) {
        if (!meets(h)) {
            kept.push_back(h);
            continue;
        }
        if (h.first < from) kept.emplace_back(h.first, from);
        if (h.second > to) kept.emplace_back(to, h.second);
    }
    holes_.swap(kept);
}

void TKXDBSpillFile::ZeroHoles(std::uint8_t* bytes, std::int64_t from, std::int64_t to) const {
    // bytes holds the file's bytes from..to.
    for (const auto& h : holes_) {
        const std::int64_t a = std::max(h.first, from);
        const std::int64_t b = std::min(h.second, to);
        if (a < b) std::memset(bytes + (a - from), 0, static_cast<std::size_t>(b - a));
    }
}

bool TKXDBSpillFile::KeepsDataInMemory() const { return disk_ == nullptr; }

void TKXDBSpillFile::AccountMemory() {
    const auto held = static_cast<std::int64_t>(memory_.capacity());
    SpillMemoryInUse().fetch_add(held - accounted_);
    accounted_ = held;
}

std::int64_t TKXDBSpillFile::GetFileSize() {
    TKXDBCriticalSectionGuard guard(FileLock());
    return Size();
}

std::int32_t TKXDBSpillFile::CreateFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (disk_) {
        // Emptied where the data are now.
        if (disk_->SeekFile(diskHandle_, kOSSeekStart, 0) < 0 || disk_->WriteFile(diskHandle_, nullptr, 0) < 0)
            return -RecordFileOSError();
        return AddHandle(0);
    }
    FreeMemory();
    return AddHandle(0);
}

std::int32_t TKXDBSpillFile::OpenFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    return AddHandle(0);
}

bool TKXDBSpillFile::CloseFile(std::int32_t handle) {
    TKXDBCriticalSectionGuard guard(FileLock());
    return RemoveHandle(handle);
}

std::int32_t TKXDBSpillFile::RenameFile(const std::string& newName) {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (disk_) {
        const std::int32_t result = disk_->RenameFile(newName);
        if (result != 0) return result;
    }
    SetName(newName);
    return 0;
}

std::int32_t TKXDBSpillFile::DeleteFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (disk_) {
        if (diskHandle_ > 0) disk_->CloseFile(diskHandle_);
        diskHandle_ = 0;
        return disk_->DeleteFile();
    }
    // The registry frees the object; the memory is given back here already.
    FreeMemory();
    return 0;
}

std::int32_t TKXDBSpillFile::ReadFile(std::int32_t handle, void* buffer, std::int32_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (entry == nullptr) return -1;
    if (count <= 0) return count == 0 ? 0 : -1;
    if (disk_) {
        if (disk_->SeekFile(diskHandle_, kOSSeekStart, entry->Position) < 0) return -1;
        const std::int32_t got = disk_->ReadFile(diskHandle_, buffer, count);
        if (got > 0) entry->Position += got;
        return got;
    }
    const auto size = static_cast<std::int64_t>(memory_.size());
    if (entry->Position >= size) return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - entry->Position));
    std::memcpy(buffer, memory_.data() + entry->Position, static_cast<std::size_t>(n));
    ZeroHoles(static_cast<std::uint8_t*>(buffer), entry->Position, entry->Position + n);
    entry->Position += n;
    return n;
}

bool TKXDBSpillFile::ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (FindHandle(handle) == nullptr) return TKXDBFile::ReadFileAtMany(handle, requests, count);
    if (disk_) return disk_->ReadFileAtMany(diskHandle_, requests, count);
    // In memory: each request straight from the bytes, as a seek and a read
    // would give it, the handle's position untouched.
    const auto size = static_cast<std::int64_t>(memory_.size());
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        TOSReadRequest& r = requests[i];
        r.Error = 0;
        if (r.Count < 0 || r.Count > std::numeric_limits<std::int32_t>::max() || r.Offset < 0) {
            r.Result = -1;
            r.Error = EINVAL;
            ok = false;
            continue;
        }
        if (r.Offset >= size || r.Count == 0) {
            r.Result = 0;
            continue;
        }
        const std::int64_t n = std::min(r.Count, size - r.Offset);
        std::memcpy(r.Buffer, memory_.data() + r.Offset, static_cast<std::size_t>(n));
        ZeroHoles(static_cast<std::uint8_t*>(r.Buffer), r.Offset, r.Offset + n);
        r.Result = n;
    }
    return ok;
}

std::int32_t TKXDBSpillFile::WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (entry == nullptr || count < 0 || entry->Position < 0) return -1;
    const std::int64_t end = entry->Position + count;
    if (!disk_ && count > 0 && end > static_cast<std::int64_t>(memory_.capacity())) {
        // The vector grows by doubling: the growth counted is the one it
        // will make.
        const std::int64_t grown = std::max<std::int64_t>(end, 2 * static_cast<std::int64_t>(memory_.capacity()));
        // A file the disk refused stays in memory past the limit: nothing
        // is lost, and the move is not tried again.
        if (!diskRefused_ && SpillMemoryInUse().load() + grown - accounted_ > SpillMemoryLimit().load() &&
            !MoveToDisk())
            diskRefused_ = true;
    }
    if (disk_) {
        if (disk_->SeekFile(diskHandle_, kOSSeekStart, entry->Position) < 0) return -1;
        const std::int32_t written = disk_->WriteFile(diskHandle_, buffer, count);
        if (written > 0) entry->Position += written;
        return written;
    }
    try {
        if (count == 0) {
            // The file ends at the position (bytes up to it read as zeros).
            const auto size = static_cast<std::int64_t>(memory_.size());
            holes_.reserve(holes_.size() + 1);
            if (entry->Position < size) CutHoles(entry->Position, size);
            memory_.resize(static_cast<std::size_t>(entry->Position));
            if (entry->Position > size) AddHole(size, entry->Position);
        } else {
            // Bytes within the file are overwritten; bytes past its end are
            // appended as they are, and a gap before the position is left
            // unzeroed as a hole that reads as zeros.
            const auto at = static_cast<std::size_t>(entry->Position);
            const auto size = static_cast<std::int64_t>(memory_.size());
            // One growth for the gap and the bytes together, the one
            // counted above (growing for the gap first, then again for the
            // bytes, copied the file twice).
            // Whatever can fail (the allocations) comes before the first
            // change, so a failed write leaves the file as it was.
            holes_.reserve(holes_.size() + 1);
            if (end > static_cast<std::int64_t>(memory_.capacity())) {
                // The bytes move to a larger area (one that the process used
                // before where there is one); the old one is given back.
                TBytes grown = TakeArea(static_cast<std::size_t>(
                    std::max<std::int64_t>(end, 2 * static_cast<std::int64_t>(memory_.capacity()))));
                grown.resize(memory_.size());
                if (!memory_.empty()) std::memcpy(grown.data(), memory_.data(), memory_.size());
                GiveBackArea(memory_);
                memory_ = std::move(grown);
            }
            if (entry->Position < size) CutHoles(entry->Position, end);
            if (end > size) memory_.resize(static_cast<std::size_t>(end));
            if (entry->Position > size) AddHole(size, entry->Position);
            std::memcpy(memory_.data() + at, buffer, static_cast<std::size_t>(count));
            entry->Position = end;
        }
    } catch (const std::bad_alloc&) {
        AccountMemory();
        return -1;
    } catch (const std::length_error&) {
        AccountMemory();
        return -1;
    }
    AccountMemory();
    return count;
}

bool TKXDBSpillFile::FlushFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    return disk_ ? disk_->FlushFile() : true;
}

std::int64_t TKXDBSpillFile::SeekFile(std::int32_t handle, int origin, std::int64_t offset) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (entry == nullptr) return -1;
    std::int64_t base = 0;
    switch (origin) {
        case kOSSeekStart: base = 0; break;
        case kOSSeekCurrent: base = entry->Position; break;
        case kOSSeekEnd: base = Size(); break;
        default: return -1;
    }
    std::int64_t result = 0;
    if (__builtin_add_overflow(base, offset, &result) || result < 0) return -1;
    entry->Position = result;
    return result;
}

bool TKXDBSpillFile::LockRegion(std::int64_t length, std::int64_t offset) { return AddLockRegion(length, offset); }

bool TKXDBSpillFile::UnlockRegion(std::int64_t, std::int64_t offset) { return RemoveLockRegion(-1, offset); }

bool TKXDBSpillFile::MoveToDisk() {
    auto disk = std::make_unique<TKXDBPhysicalFile>(EngineManager(), Name());
    disk->SetHidden(Hidden());
    disk->SetExclusive(true);
    // Made only under a name nobody has: a file of that name on the disk is
    // somebody else's and stays as it is.
    disk->SetTemporary(true);
    const std::int32_t handle = disk->CreateFile();
    disk->SetTemporary(Temporary());
    if (handle <= 0) return false;
    // The disk file gets zeros where the holes lie.
    ZeroHoles(memory_.data(), 0, static_cast<std::int64_t>(memory_.size()));
    holes_.clear();
    const auto size = static_cast<std::int64_t>(memory_.size());
    bool ok = true;
    for (std::int64_t done = 0; ok && done < size;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(size - done, kSpillCopyChunk));
        ok = disk->WriteFile(handle, memory_.data() + done, n) == n;
        done += n;
    }
    if (!ok) {
        // The disk keeps nothing half-written; the data stay in memory.
        disk->CloseFile(handle);
        disk->DeleteFile();
        return false;
    }
    FreeMemory();
    disk_ = std::move(disk);
    diskHandle_ = handle;
    return true;
}

}  // namespace kxdb
