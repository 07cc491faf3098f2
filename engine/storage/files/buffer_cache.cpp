#include "engine/storage/files/buffer_cache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/base/errors.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// TKXDBBuffer
// ---------------------------------------------------------------------------

TKXDBBuffer::TKXDBBuffer(TKXDBBufferedFile& file) : file_(file) {
    const std::uint32_t size = file.GetBufferDataSize();
    EnsureCapacity(size);
    dataSize_ = size;
}

TKXDBBuffer::~TKXDBBuffer() = default;

void TKXDBBuffer::EnsureCapacity(std::uint32_t size) {
    if (size <= capacity_ && data_) return;
    // An area that grows again grows by half at least: an index page's
    // unpacked entries grow one key at a time, and an exact fit would copy
    // the whole area for every key.
    std::uint32_t newCapacity = std::max<std::uint32_t>(size, 1);
    if (data_ && capacity_ > 0) {
        const std::uint64_t larger = static_cast<std::uint64_t>(capacity_) + capacity_ / 2;
        if (larger > newCapacity)
            newCapacity = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(larger, std::numeric_limits<std::uint32_t>::max()));
    }
    auto grown = std::make_unique<std::uint8_t[]>(newCapacity);  // zeroed
    if (data_ && capacity_ > 0) std::memcpy(grown.get(), data_.get(), capacity_);
    data_ = std::move(grown);
    capacity_ = newCapacity;
}

void TKXDBBuffer::SetDataSize(std::uint32_t size) {
    if (size == dataSize_) return;
    EnsureCapacity(size);
    if (size > dataSize_) std::memset(data_.get() + dataSize_, 0, size - dataSize_);
    dataSize_ = size;
}

void TKXDBBuffer::Assign(const TKXDBBuffer& other) {
    SetModified(other.modified_);
    bufferNo_ = other.bufferNo_;
    const std::uint32_t n = std::min(dataSize_, other.dataSize_);
    if (n > 0 && &other != this) std::memcpy(data_.get(), other.data_.get(), n);
}

void TKXDBBuffer::SetData(const void* source) {
    if (dataSize_ > 0) std::memcpy(data_.get(), source, dataSize_);
    SetModified(true);
}

void TKXDBBuffer::GetData(void* target) const {
    if (dataSize_ > 0) std::memcpy(target, data_.get(), dataSize_);
}

void TKXDBBuffer::Initialize(std::int32_t /*argument*/) {
    std::memset(data_.get(), 0, capacity_);
    const bool changed = modified_ || queued_;
    modified_ = false;
    queued_ = false;
    skipNextLoad_ = false;
    if (changed) NoteStateChanged();
}

void TKXDBBuffer::LoadImage(std::uint8_t* source) {
    if (Pinned() || modified_ || skipNextLoad_) {
        skipNextLoad_ = false;
        return;
    }
    const std::uint32_t n = file_.GetBufferDataSize();
    EnsureCapacity(n);
    std::memcpy(data_.get(), source, n);
    modified_ = false;
}

void TKXDBBuffer::SaveImage(std::uint8_t* target) {
    const std::uint32_t n = file_.GetBufferDataSize();
    EnsureCapacity(n);
    std::memcpy(target, data_.get(), n);
    const bool changed = modified_ || queued_;
    queued_ = false;
    modified_ = false;
    if (changed) NoteStateChanged();
}

void TKXDBBuffer::NoteStateChanged() {
    if (linked_) file_.UpdateClean(this);
}

bool TKXDBBuffer::IsSameAs(const TKXDBBuffer& other) const {
    return dataSize_ == other.dataSize_ && std::memcmp(data_.get(), other.data_.get(), dataSize_) == 0;
}

bool TKXDBBuffer::IsSameData(const void* bytes) const { return std::memcmp(data_.get(), bytes, dataSize_) == 0; }

// ---------------------------------------------------------------------------
// TKXDBBufferedFile: construction, open and close
// ---------------------------------------------------------------------------

TKXDBBufferedFile::TKXDBBufferedFile(TKXDBBufferedFileOwner* owner, TKXDBEngineManager& manager)
    : TKXDBEngineFile(manager), owner_(owner) {}

TKXDBBufferedFile::~TKXDBBufferedFile() {
    try {
        TKXDBBufferedFile::Close();
    } catch (...) {
        // Destructors must not throw.
    }
    ClearBuffers();
}

std::string TKXDBBufferedFile::GetFileName() {
    if (owner_) {
        std::string name = owner_->GetTableName();
        if (!name.empty()) return name;
    }
    return TKXDBEngineFile::GetFileName();
}

void TKXDBBufferedFile::Open() {
    if (!IsOpen()) TKXDBEngineFile::Open();
}

void TKXDBBufferedFile::Close() {
    if (IsOpen()) {
        ClearBuffers();
        TKXDBEngineFile::Close();
    }
}

void TKXDBBufferedFile::CreateNew() { TKXDBEngineFile::CreateNew(); }

void TKXDBBufferedFile::WriteBuffer(const void* source, std::int32_t count) {
    if (owner_ == nullptr || SharedFile() == nullptr) {
        TKXDBEngineFile::WriteBuffer(source, count);
        return;
    }
    // The owner saves what the write replaces before anything changes.
    TKXDBFileAccessGuard access(*this);
    const std::int64_t position = Seek(1, 0);
    owner_->BeforeFileWrite(*this, position, count);
    Seek(0, position);
    TKXDBEngineFile::WriteBuffer(source, count);
}

// ---------------------------------------------------------------------------
// Default slots
// ---------------------------------------------------------------------------

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::CreateBuffer() { return std::make_unique<TKXDBBuffer>(*this); }

void TKXDBBufferedFile::RaiseCorrupt() { RaiseFileError(KXDB_FILECORRUPT); }

std::int32_t TKXDBBufferedFile::GetReadAheadCount(TKXDBFileReader* /*cursor*/, TKXDBReadDirection /*direction*/) {
    return 1;
}

void TKXDBBufferedFile::ResetCache() {
    sortedCapacity_ = GetMaxBufferCount();
    writeCapacity_ = sortedCapacity_;
    reserveCount_ = GetReserveCount();
}

void TKXDBBufferedFile::Truncate() {
    // Cached units lie behind the new end of the file: drop them, or the next
    // unit appended would meet its stale namesake in the cache.
    ClearBuffers();
    {
        TKXDBFileAccessGuard access(*this);
        Seek(0, GetFirstBufferOffset());
        const std::uint8_t none = 0;
        WriteBuffer(&none, 0);
    }
    if (OwnerForceBufferFlush()) FlushOSBuffers();
    MarkWritten();
}

std::int64_t TKXDBBufferedFile::GetDataEndOffset() {
    return GetFirstBufferOffset() + static_cast<std::int64_t>(GetBufferCount()) * GetBufferSize();
}

std::int32_t TKXDBBufferedFile::ComputeMaxBufferCount(std::int32_t bufferBytes, std::int32_t bufferCount,
                                                      std::uint32_t dataSize) {
    std::int64_t count = bufferCount;
    if (dataSize > 0) count = std::min<std::int64_t>(bufferBytes / static_cast<std::int64_t>(dataSize), bufferCount);
    return static_cast<std::int32_t>(std::max<std::int64_t>(count, 1));
}

// ---------------------------------------------------------------------------
// Sorted list and recency list
// ---------------------------------------------------------------------------

bool TKXDBBufferedFile::FindSorted(std::uint32_t n, std::size_t& position) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), n,
                               [](const std::unique_ptr<TKXDBBuffer>& b, std::uint32_t v) { return b->bufferNo_ < v; });
    position = static_cast<std::size_t>(it - sorted_.begin());
    return it != sorted_.end() && (*it)->bufferNo_ == n;
}

TKXDBBuffer* TKXDBBufferedFile::FindCachedBuffer(std::uint32_t n) const {
    std::size_t position = 0;
    return FindSorted(n, position) ? sorted_[position].get() : nullptr;
}

std::vector<std::uint32_t> TKXDBBufferedFile::RecencyOrder() const {
    std::vector<std::uint32_t> order;
    for (const TKXDBBuffer* b = head_; b; b = b->next_) order.push_back(b->bufferNo_);
    return order;
}

void TKXDBBufferedFile::InsertSorted(std::unique_ptr<TKXDBBuffer> buffer) {
    std::size_t position = 0;
    if (FindSorted(buffer->bufferNo_, position)) RaiseCorrupt();
    // Room first, so that linking and inserting cannot part ways. The room
    // grows by doubling: a transaction keeps every changed unit cached, and
    // growing by one unit at a time would copy the whole list per insert.
    if (sorted_.size() == sorted_.capacity()) sorted_.reserve(std::max<std::size_t>(64, 2 * sorted_.capacity()));
    TKXDBBuffer* raw = buffer.get();
    sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(position), std::move(buffer));
    LinkAtHead(raw);
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::ExtractSorted(TKXDBBuffer* buffer) {
    std::size_t position = 0;
    if (!FindSorted(buffer->bufferNo_, position) || sorted_[position].get() != buffer) RaiseCorrupt();
    std::unique_ptr<TKXDBBuffer> owned = std::move(sorted_[position]);
    sorted_.erase(sorted_.begin() + static_cast<std::ptrdiff_t>(position));
    Unlink(owned.get());
    return owned;
}

void TKXDBBufferedFile::LinkAtHead(TKXDBBuffer* buffer) {
    buffer->prev_ = nullptr;
    buffer->next_ = head_;
    if (head_) head_->prev_ = buffer;
    head_ = buffer;
    if (!tail_) tail_ = buffer;
    buffer->linked_ = true;
    buffer->stamp_ = ++nextStamp_;
    UpdateClean(buffer);
}

void TKXDBBufferedFile::UpdateClean(TKXDBBuffer* buffer) {
    const bool clean = buffer->linked_ && !buffer->modified_ && !buffer->queued_;
    if (clean == buffer->inClean_) return;
    if (clean)
        clean_.emplace_hint(clean_.end(), buffer->stamp_, buffer);
    else
        clean_.erase(buffer->stamp_);
    buffer->inClean_ = clean;
}

void TKXDBBufferedFile::Unlink(TKXDBBuffer* buffer) {
    if (buffer->inClean_) {
        clean_.erase(buffer->stamp_);
        buffer->inClean_ = false;
    }
    buffer->linked_ = false;
    if (buffer->prev_) buffer->prev_->next_ = buffer->next_;
    else if (head_ == buffer) head_ = buffer->next_;
    if (buffer->next_) buffer->next_->prev_ = buffer->prev_;
    else if (tail_ == buffer) tail_ = buffer->prev_;
    buffer->next_ = nullptr;
    buffer->prev_ = nullptr;
}

void TKXDBBufferedFile::MoveToHead(TKXDBBuffer* buffer) {
    if (head_ == buffer) return;
    Unlink(buffer);
    LinkAtHead(buffer);
}

// ---------------------------------------------------------------------------
// Allocation and reuse
// ---------------------------------------------------------------------------

bool TKXDBBufferedFile::MayWriteToMakeRoom() const {
    // Inside a transaction the table's changes must not reach the file before
    // the commit: a rollback only drops the cache.
    return !OwnerInTransaction();
}

TKXDBBuffer* TKXDBBufferedFile::FindReusableBuffer() const {
    // The least recently used buffer that is neither modified, queued nor
    // pinned; only the few pinned ones are skipped here.
    for (const auto& entry : clean_) {
        TKXDBBuffer* b = entry.second;
        if (!b->modified_ && !b->queued_ && !b->Pinned()) return b;
    }
    return nullptr;
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::NewBuffer(std::int32_t initArgument, std::uint32_t m) {
    std::unique_ptr<TKXDBBuffer> buffer = CreateBuffer();
    buffer->Initialize(initArgument);
    buffer->SetBufferNo(m);
    return buffer;
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::AllocateBuffer(std::int32_t initArgument, std::uint32_t m) {
    if (static_cast<int>(sorted_.size()) < sortedCapacity_) return NewBuffer(initArgument, m);
    return ReuseOrGrow(initArgument, m);
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::ReuseOrGrow(std::int32_t initArgument, std::uint32_t m) {
    TKXDBBuffer* candidate = nullptr;
    if (Exclusive()) {
        if (!noReuseWhenExclusive_) {
            candidate = FindReusableBuffer();
            if (!candidate && MayWriteToMakeRoom() && WriteDirtyBuffers()) candidate = FindReusableBuffer();
        }
    } else if (static_cast<std::int64_t>(writeList_.size()) + reserveCount_ <
               static_cast<std::int64_t>(sorted_.size())) {
        candidate = FindReusableBuffer();
    }
    if (candidate) {
        std::unique_ptr<TKXDBBuffer> owned = ExtractSorted(candidate);
        owned->Initialize(initArgument);
        owned->SetBufferNo(m);
        return owned;
    }
    sortedCapacity_ += GetGrowCount();
    return NewBuffer(initArgument, m);
}

bool TKXDBBufferedFile::FreeLRUBuffer() {
    TKXDBBuffer* candidate = FindReusableBuffer();
    if (!candidate && Exclusive() && MayWriteToMakeRoom() && WriteDirtyBuffers()) candidate = FindReusableBuffer();
    if (!candidate) return false;
    ExtractSorted(candidate);  // freed here
    return true;
}

void TKXDBBufferedFile::ClearBuffers() {
    writeList_.clear();
    clean_.clear();
    head_ = nullptr;
    tail_ = nullptr;
    sorted_.clear();
}

void TKXDBBufferedFile::TrimBuffers() {
    const int maxCount = GetMaxBufferCount();
    // The reusable units from the least recently used end, as many as are too
    // many, leave the sorted list in one pass: one at a time would shift the
    // rest of the list for every unit (after a large transaction that is
    // quadratic in the units cached). They are the units FreeLRUBuffer would
    // take one after the other.
    if (static_cast<int>(sorted_.size()) > maxCount) {
        const std::size_t excess = sorted_.size() - static_cast<std::size_t>(std::max(maxCount, 0));
        std::vector<TKXDBBuffer*> dropped;
        for (auto it = clean_.begin(); it != clean_.end() && dropped.size() < excess; ++it) {
            TKXDBBuffer* b = it->second;
            if (!b->modified_ && !b->queued_ && !b->Pinned()) dropped.push_back(b);
        }
        if (!dropped.empty()) {
            for (TKXDBBuffer* b : dropped) Unlink(b);
            std::sort(dropped.begin(), dropped.end(), std::less<TKXDBBuffer*>());
            std::erase_if(sorted_, [&](const std::unique_ptr<TKXDBBuffer>& b) {
                return std::binary_search(dropped.begin(), dropped.end(), b.get(), std::less<TKXDBBuffer*>());
            });
        }
    }
    // What is still too much (an exclusive table may write to make room).
    while (static_cast<int>(sorted_.size()) > maxCount && FreeLRUBuffer()) {
    }
    sortedCapacity_ = std::max(static_cast<int>(sorted_.size()), maxCount);
    writeCapacity_ = sortedCapacity_;
}

// ---------------------------------------------------------------------------
// GetBuffer and the physical read
// ---------------------------------------------------------------------------

bool TKXDBBufferedFile::GetBuffer(TKXDBFileReader* cursor, std::int32_t initArgument, std::uint32_t n, bool readAhead,
                                  TKXDBReadDirection direction, TKXDBBuffer*& buffer) {
    buffer = nullptr;
    if (n == 0) RaiseCorrupt();

    // A new unit at the end: nothing to read, the caller fills it.
    const std::uint32_t count = GetBufferCount();
    if (static_cast<std::uint64_t>(n) == static_cast<std::uint64_t>(count) + 1) {
        CheckCanGrow();
        if (FindCachedBuffer(n)) RaiseCorrupt();
        std::unique_ptr<TKXDBBuffer> created = AllocateBuffer(initArgument, n);
        TKXDBBuffer* raw = created.get();
        InsertSorted(std::move(created));
        raw->Pin();
        IncBufferCount();
        buffer = raw;
        return true;
    }

    // Most requests are for a unit used just before.
    const std::int32_t recent = GetRecentCheckCount();
    std::int32_t checked = 0;
    for (TKXDBBuffer* b = head_; b && checked < recent; b = b->next_, ++checked) {
        if (b->bufferNo_ == n) {
            MoveToHead(b);
            b->Pin();
            buffer = b;
            return true;
        }
    }

    std::size_t position = 0;
    if (FindSorted(n, position)) {
        TKXDBBuffer* b = sorted_[position].get();
        MoveToHead(b);
        b->Pin();
        buffer = b;
        return true;
    }

    // A miss: make sure the cache still describes the file.
    if (owner_ && !owner_->StrictChangeDetection() && owner_->ReadLock(cursor)) return false;

    std::uint32_t readCount = 1;
    if (readAhead && direction != rdNone) {
        const std::int32_t wanted = GetReadAheadCount(cursor, direction);
        readCount = wanted > 1 ? static_cast<std::uint32_t>(wanted) : 1;
        if (direction == rdForward) {
            FindSorted(n, position);
            std::uint32_t limit;
            if (position > 0 && position < sorted_.size())
                limit = sorted_[position]->bufferNo_ - n;
            else
                limit = count >= n ? count - n + 1 : 1;
            readCount = std::min(readCount, std::max<std::uint32_t>(limit, 1));
        } else if (direction == rdBackward) {
            readCount = std::min(readCount, n);
        }
    }

    TKXDBBuffer* result = nullptr;
    ReadBuffers(initArgument, n, direction, readCount, result);
    if (!result || result->bufferNo_ != n) RaiseCorrupt();
    result->Pin();
    buffer = result;
    return true;
}

void TKXDBBufferedFile::ReadBuffers(std::int32_t initArgument, std::uint32_t n, TKXDBReadDirection direction,
                                    std::uint32_t count, TKXDBBuffer*& result) {
    result = nullptr;
    const std::uint32_t size = GetBufferSize();
    if (size == 0) RaiseCorrupt();
    // One read never exceeds what a single read call can carry.
    const std::uint32_t maxCount = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / size);
    count = std::max<std::uint32_t>(1, std::min(count, maxCount));
    const std::uint32_t lowest = direction == rdBackward ? n - count + 1 : n;
    const std::int32_t length = static_cast<std::int32_t>(count * size);

    // The window is closed and the area freed however the read ends.
    struct WindowReset {
        TKXDBBufferedFile& file;
        ~WindowReset() {
            file.readAheadLength_ = 0;
            file.readAheadStart_ = 0;
            std::vector<std::uint8_t>().swap(file.readArea_);
        }
    } reset{*this};

    readArea_.assign(static_cast<std::size_t>(length), 0);
    readAheadStart_ = BufferOffset(lowest);
    readAheadLength_ = static_cast<std::uint32_t>(length);

    std::int32_t got = 0;
    {
        TKXDBFileAccessGuard access(*this);
        Seek(0, readAheadStart_);
        got = ReadBuffer(readArea_.data(), length, true);
    }
    if (got < length) {
        // Units at the end may so far exist in this session's cache only.
        const bool shortAllowed = (Exclusive() || OwnerInTransaction()) && OwnerWritten();
        if (!shortAllowed) RaiseFileError(KXDB_READERR);
    }
    const std::uint32_t whole = static_cast<std::uint32_t>(got) / size;
    if (whole == 0) return;

    // Only the units that were read are merged. Forward the last one handled
    // is n; backward it is n when the read was complete.
    auto merge = [&](std::uint32_t m) -> TKXDBBuffer* {
        std::uint8_t* image = readArea_.data() + static_cast<std::size_t>(m - lowest) * size;
        std::size_t position = 0;
        if (FindSorted(m, position)) {
            TKXDBBuffer* cached = sorted_[position].get();
            cached->LoadImage(image);
            return cached;
        }
        std::unique_ptr<TKXDBBuffer> created = AllocateBuffer(initArgument, m);
        // Allocation may have written buffers of this window: their images
        // in the read area have been brought up to date (WriteRun).
        image = readArea_.data() + static_cast<std::size_t>(m - lowest) * size;
        created->LoadImage(image);
        TKXDBBuffer* raw = created.get();
        InsertSorted(std::move(created));
        return raw;
    };
    if (direction == rdBackward) {
        for (std::uint32_t m = lowest; m < lowest + whole; ++m) result = merge(m);
    } else {
        for (std::uint32_t m = n + whole; m-- > n;) result = merge(m);
    }
}

// ---------------------------------------------------------------------------
// Release and write-behind
// ---------------------------------------------------------------------------

void TKXDBBufferedFile::ReleaseBuffer(TKXDBBuffer* buffer) {
    if (!buffer) return;
    buffer->Unpin();
    if (buffer->modified_ && !buffer->queued_) {
        buffer->SetQueued(true);
        writeList_.push_back(buffer);
    }
}

bool TKXDBBufferedFile::WriteDirtyBuffers() {
    std::vector<TKXDBBuffer*> list;
    if (Exclusive()) {
        for (const auto& b : sorted_)
            if (b->queued_ && !b->Pinned()) list.push_back(b.get());
    } else {
        list = writeList_;
    }
    writeList_.clear();

    bool wrote = false;
    std::size_t i = 0;
    try {
        // Every run is announced first, so that the journal takes what they
        // replace in one go.
        if (owner_ != nullptr && SharedFile() != nullptr) {
            const std::uint32_t size = GetBufferSize();
            for (std::size_t k = 0; k < list.size();) {
                std::size_t e = k + 1;
                while (e < list.size() && list[e]->bufferNo_ == list[e - 1]->bufferNo_ + 1) ++e;
                owner_->PrepareFileWrite(*this, BufferOffset(list[k]->bufferNo_),
                                         static_cast<std::int32_t>(std::min<std::uint64_t>(
                                             static_cast<std::uint64_t>(e - k) * size,
                                             static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))));
                k = e;
            }
        }
        while (i < list.size()) {
            std::size_t j = i + 1;
            while (j < list.size() && list[j]->bufferNo_ == list[j - 1]->bufferNo_ + 1) ++j;
            WriteRun(std::vector<TKXDBBuffer*>(list.begin() + static_cast<std::ptrdiff_t>(i),
                                               list.begin() + static_cast<std::ptrdiff_t>(j)));
            wrote = true;
            i = j;
        }
    } catch (...) {
        // The buffers not written stay modified and queued, and stay listed
        // so that the next flush writes them.
        writeList_.assign(list.begin() + static_cast<std::ptrdiff_t>(i), list.end());
        std::vector<std::uint8_t>().swap(writeArea_);
        throw;
    }
    std::vector<std::uint8_t>().swap(writeArea_);
    return wrote;
}

void TKXDBBufferedFile::WriteRun(const std::vector<TKXDBBuffer*>& run) {
    for (const TKXDBBuffer* b : run)
        if (b->Pinned()) RaiseCorrupt();
    const std::uint32_t size = GetBufferSize();
    const std::size_t length = run.size() * size;
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) RaiseFileError(KXDB_WRITEERR);
    writeArea_.assign(length, 0);
    const std::int64_t runStart = BufferOffset(run.front()->bufferNo_);

    for (std::size_t k = 0; k < run.size(); ++k) run[k]->SaveImage(writeArea_.data() + k * size);
    try {
        TKXDBFileAccessGuard access(*this);
        Seek(0, runStart);
        WriteBuffer(writeArea_.data(), static_cast<std::int32_t>(length));
    } catch (...) {
        // Nothing of this run reached the file: the buffers are still dirty.
        for (TKXDBBuffer* b : run) {
            b->modified_ = true;
            b->queued_ = true;
            b->NoteStateChanged();
        }
        throw;
    }
    MarkWritten();

    // A read in progress holds an older image of a buffer inside its window.
    // The buffer keeps the data it was written with (skip-next-load), and the
    // window's copy is replaced by the image just written, so that a buffer
    // allocated anew for that number during the read gets the current data.
    if (readAheadLength_ > 0) {
        const std::int64_t windowEnd = readAheadStart_ + readAheadLength_;
        for (std::size_t k = 0; k < run.size(); ++k) {
            const std::int64_t position = runStart + static_cast<std::int64_t>(k * size);
            if (position < readAheadStart_ || position >= windowEnd) continue;
            run[k]->skipNextLoad_ = true;
            const std::size_t into = static_cast<std::size_t>(position - readAheadStart_);
            const std::size_t bytes = std::min<std::size_t>(size, readArea_.size() - into);
            std::memcpy(readArea_.data() + into, writeArea_.data() + k * size, bytes);
        }
    }
}

}  // namespace kxdb
