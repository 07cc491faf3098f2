#include "engine/storage/files/buffer_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/base/batch_reads.h"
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

TKXDBBuffer::TKXDBBuffer(TKXDBBufferedFile& file, TEmptyData) : file_(file) {
    const std::uint32_t size = std::max<std::uint32_t>(file.GetBufferDataSize(), 1);
    data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    capacity_ = size;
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
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(newCapacity);
    const std::uint32_t kept = data_ ? capacity_ : 0;
    if (kept > 0) std::memcpy(grown.get(), data_.get(), kept);
    std::memset(grown.get() + kept, 0, newCapacity - kept);
    data_ = std::move(grown);
    capacity_ = newCapacity;
}

void TKXDBBuffer::SetDataSize(std::uint32_t size) {
    if (size == dataSize_) return;
    copyOf_ = 0;
    EnsureCapacity(size);
    if (size > dataSize_) std::memset(data_.get() + dataSize_, 0, size - dataSize_);
    dataSize_ = size;
}

void TKXDBBuffer::SetDataSizeForOverwrite(std::uint32_t size) {
    if (size == dataSize_) return;
    copyOf_ = 0;
    EnsureCapacity(size);
    dataSize_ = size;
}

void TKXDBBuffer::Assign(const TKXDBBuffer& other) {
    SetModified(other.modified_);
    copyOf_ = 0;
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
    ResetState();
}

void TKXDBBuffer::ResetState() {
    copyOf_ = 0;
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
    copyOf_ = 0;
}

void TKXDBBuffer::BuildImage(std::uint8_t* target) {
    const std::uint32_t n = file_.GetBufferDataSize();
    EnsureCapacity(n);
    std::memcpy(target, data_.get(), n);
}

void TKXDBBuffer::SaveImage(std::uint8_t* target) {
    BuildImage(target);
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
    : TKXDBEngineFile(manager), owner_(owner) {
    cachedNumbers_.SetSize(std::numeric_limits<std::uint32_t>::max());
}

TKXDBBufferedFile::~TKXDBBufferedFile() {
    try {
        TKXDBBufferedFile::Close();
    } catch (...) {
        // Destructors must not throw.
    }
    keepSpareBuffers_ = false;
    ClearBuffers();
    spareBuffers_.clear();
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
    spareBuffers_.clear();
    if (IsOpen()) {
        keepSpareBuffers_ = false;
        ClearBuffers();
        keepSpareBuffers_ = true;
        TKXDBEngineFile::Close();
    }
}

void TKXDBBufferedFile::CreateNew() { TKXDBEngineFile::CreateNew(); }

void TKXDBBufferedFile::WriteBuffer(const void* source, std::int32_t count) {
    ++contentChanges_;
    if (owner_ == nullptr || SharedFile() == nullptr) {
        TKXDBEngineFile::WriteBuffer(source, count);
        return;
    }
    TKXDBFileAccessGuard access(*this);
    WriteOwnedAt(Seek(1, 0), source, count);
}

void TKXDBBufferedFile::WriteAt(std::int64_t offset, const void* source, std::int32_t count) {
    if (owner_ == nullptr || SharedFile() == nullptr) {
        TKXDBEngineFile::WriteAt(offset, source, count);
        return;
    }
    ++contentChanges_;
    TKXDBFileAccessGuard access(*this);
    WriteOwnedAt(offset, source, count);
}

void TKXDBBufferedFile::WriteOwnedAt(std::int64_t position, const void* source, std::int32_t count) {
    // The owner saves what the write replaces before anything changes.
    if (announcedWrite_) {
        owner_->BeforeAnnouncedFileWrite(*this, position, count);
    } else {
        // Images staged for the next write-out may describe bytes this
        // write changes.
        DropStaged();
        owner_->BeforeFileWrite(*this, position, count);
    }
    Seek(0, position);
    // What the write replaces is no longer known (a cut: everything behind
    // it), also when the write fails half-way.
    const std::int64_t end = count > 0 ? position + count : std::numeric_limits<std::int64_t>::max();
    try {
        TKXDBEngineFile::WriteBuffer(source, count);
    } catch (...) {
        ForgetImages(position, end);
        throw;
    }
    if (count > 0 && ReplaceImage(position, source, count)) return;
    ForgetImages(position, end);
    if (count > 0) RememberImage(position, source, count);
}

void TKXDBBufferedFile::WriteSaved(std::int64_t offset, const void* source, std::int32_t count) {
    ++contentChanges_;
    TKXDBFileAccessGuard access(*this);
    const std::int64_t position = Seek(1, 0);
    struct Back {
        TKXDBBufferedFile& file;
        std::int64_t position;
        ~Back() { file.Seek(0, position); }
    } back{*this, position};
    Seek(0, offset);
    try {
        TKXDBEngineFile::WriteBuffer(source, count);
    } catch (...) {
        ForgetImages(offset, offset + count);
        throw;
    }
    if (count <= 0) return;
    // A kept image that holds the range takes the new bytes in place.
    auto it = knownImages_.upper_bound(offset);
    if (it != knownImages_.begin()) {
        --it;
        if (it->first + static_cast<std::int64_t>(it->second.Bytes.size()) >= offset + count) {
            std::memcpy(it->second.Bytes.data() + (offset - it->first), source, static_cast<std::size_t>(count));
            return;
        }
    }
    ForgetImages(offset, offset + count);
}

// ---------------------------------------------------------------------------
// Known images
// ---------------------------------------------------------------------------

bool TKXDBBufferedFile::ReplaceImage(std::int64_t offset, const void* bytes, std::int32_t count) {
    if (knownImages_.empty() || count <= 0) return false;
    auto it = knownImages_.find(offset);
    if (it == knownImages_.end() || it->second.Bytes.size() != static_cast<std::size_t>(count)) return false;
    // Kept images do not overlap: this one alone covers the range.
    std::memcpy(it->second.Bytes.data(), bytes, static_cast<std::size_t>(count));
    it->second.Order = ++knownImageOrder_;
    knownImageQueue_.emplace_back(it->second.Order, offset);
    PruneImageQueue();
    return true;
}

void TKXDBBufferedFile::PruneImageQueue() {
    // Entries of images forgotten or kept again meanwhile are dropped now
    // and then.
    if (knownImageQueue_.size() > 4 * knownImages_.size() + 64) {
        std::erase_if(knownImageQueue_, [this](const std::pair<std::uint64_t, std::int64_t>& e) {
            auto it = knownImages_.find(e.second);
            return it == knownImages_.end() || it->second.Order != e.first;
        });
    }
}

void TKXDBBufferedFile::RememberImage(std::int64_t offset, const void* bytes, std::int32_t count) {
    if (owner_ == nullptr || count <= 0 || static_cast<std::size_t>(count) > kKnownImageBytes / 4 || offset < 0)
        return;
    if (ReplaceImage(offset, bytes, count)) return;
    ForgetImages(offset, offset + count);
    if (!owner_->KeepsKnownImages()) return;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    TKnownImage& image = knownImages_[offset];
    if (image.Bytes.capacity() == 0 && !spareImages_.empty()) {
        image.Bytes = std::move(spareImages_.back());
        spareImages_.pop_back();
    }
    image.Bytes.assign(from, from + count);
    image.Order = ++knownImageOrder_;
    knownImageBytes_ += static_cast<std::size_t>(count);
    knownImageQueue_.emplace_back(image.Order, offset);
    while (knownImageBytes_ > kKnownImageBytes && !knownImageQueue_.empty()) {
        const auto [order, at] = knownImageQueue_.front();
        knownImageQueue_.pop_front();
        auto it = knownImages_.find(at);
        if (it == knownImages_.end() || it->second.Order != order) continue;
        knownImageBytes_ -= it->second.Bytes.size();
        KeepSpareImage(it->second.Bytes);
        knownImages_.erase(it);
    }
    PruneImageQueue();
}

void TKXDBBufferedFile::ForgetImages(std::int64_t from, std::int64_t to) {
    if (knownImages_.empty() || from >= to) return;
    auto it = knownImages_.lower_bound(from);
    if (it != knownImages_.begin()) {
        auto before = std::prev(it);
        if (before->first + static_cast<std::int64_t>(before->second.Bytes.size()) > from) it = before;
    }
    while (it != knownImages_.end() && it->first < to) {
        knownImageBytes_ -= it->second.Bytes.size();
        KeepSpareImage(it->second.Bytes);
        it = knownImages_.erase(it);
    }
}

void TKXDBBufferedFile::KeepSpareImage(std::vector<std::uint8_t>& bytes) {
    if (spareImages_.size() < kSpareImages && bytes.capacity() > 0) spareImages_.push_back(std::move(bytes));
}

const std::uint8_t* TKXDBBufferedFile::KnownImage(std::int64_t offset, std::int32_t count) {
    if (knownImages_.empty() || count <= 0 || offset < 0) return nullptr;
    auto it = knownImages_.upper_bound(offset);
    if (it == knownImages_.begin()) return nullptr;
    --it;
    const std::int64_t end = it->first + static_cast<std::int64_t>(it->second.Bytes.size());
    if (end < offset + count) return nullptr;
    return it->second.Bytes.data() + (offset - it->first);
}

bool TKXDBBufferedFile::CopyKnownImage(std::int64_t offset, void* target, std::int32_t count) {
    if (knownImages_.empty() || count <= 0 || offset < 0) return false;
    auto* into = static_cast<std::uint8_t*>(target);
    const std::int64_t end = offset + count;
    std::int64_t at = offset;
    auto it = knownImages_.upper_bound(at);
    if (it == knownImages_.begin()) return false;
    --it;
    // The ranges kept do not overlap: the pieces must follow one another
    // without a gap.
    while (at < end) {
        if (it == knownImages_.end() || it->first > at) return false;
        const std::int64_t pieceEnd = it->first + static_cast<std::int64_t>(it->second.Bytes.size());
        if (pieceEnd <= at) return false;
        const std::int64_t until = std::min(end, pieceEnd);
        std::memcpy(into + (at - offset), it->second.Bytes.data() + (at - it->first),
                    static_cast<std::size_t>(until - at));
        at = until;
        ++it;
    }
    return true;
}

namespace {
void SortByUnit(std::vector<TKXDBBuffer*>& list) {
    std::sort(list.begin(), list.end(),
              [](const TKXDBBuffer* x, const TKXDBBuffer* y) { return x->BufferNo() < y->BufferNo(); });
}
}  // namespace

std::vector<TKXDBBuffer*> TKXDBBufferedFile::PlannedWrites() const {
    std::vector<TKXDBBuffer*> list;
    if (Exclusive()) {
        for (TKXDBBuffer* b : writeList_)
            if (b->queued_ && !b->Pinned()) list.push_back(b);
        SortByUnit(list);
    } else {
        list = writeList_;
    }
    return list;
}

void TKXDBBufferedFile::AnnounceWriteOut(bool header) {
    if (owner_ == nullptr || SharedFile() == nullptr) return;
    DropStaged();
    if (header && HeaderImageSize() > 0) owner_->PrepareFileWrite(*this, 0, HeaderImageSize());
    if (writeList_.empty()) return;
    const std::uint32_t size = GetBufferSize();
    if (size == 0) return;

    // The images of the units about to be written, in the order they will
    // be written: announced with them, only the bytes they change are saved.
    // A large write-out (a transaction's commit) is announced by its runs.
    std::vector<TKXDBBuffer*> list;
    if (writeList_.size() <= kStagedAreaBytes / size) list = PlannedWrites();
    const bool stage = !list.empty() &&
                       std::none_of(list.begin(), list.end(), [](const TKXDBBuffer* b) { return b->Pinned(); });
    if (stage) {
        const std::size_t bytes = list.size() * size;
        if (stagedCapacity_ < bytes) {
            stagedArea_.reset();
            stagedCapacity_ = 0;
            stagedArea_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            stagedCapacity_ = bytes;
        }
        std::uint8_t* area = stagedArea_.get();
        // An image that BuildImage leaves short must not carry other bytes.
        const bool zero = GetBufferDataSize() < size && !BuildsWholeImages();
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (zero) std::memset(area + k * size, 0, size);
            list[k]->BuildImage(area + k * size);
        }
        for (std::size_t k = 0; k < list.size();) {
            std::size_t e = k + 1;
            while (e < list.size() && list[e]->bufferNo_ == list[e - 1]->bufferNo_ + 1) ++e;
            owner_->PrepareFileChange(*this, BufferOffset(list[k]->bufferNo_),
                                      static_cast<std::int32_t>((e - k) * size), area + k * size);
            k = e;
        }
        staged_ = std::move(list);
        stagedValid_ = true;
        return;
    }
    std::vector<std::uint32_t> numbers;
    numbers.reserve(writeList_.size());
    for (const TKXDBBuffer* b : writeList_)
        if (b->queued_) numbers.push_back(b->bufferNo_);
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t k = 0; k < numbers.size();) {
        std::size_t e = k + 1;
        while (e < numbers.size() && numbers[e] == numbers[e - 1] + 1) ++e;
        owner_->PrepareFileWrite(*this, BufferOffset(numbers[k]),
                                 static_cast<std::int32_t>(std::min<std::uint64_t>(
                                     static_cast<std::uint64_t>(e - k) * size,
                                     static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))));
        k = e;
    }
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
    const std::uint8_t none = 0;
    WriteAt(GetFirstBufferOffset(), &none, 0);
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

TKXDBBuffer* TKXDBBufferedFile::FindCachedBuffer(std::uint32_t n) const {
    TKXDBBuffer*& recent = recentlyFound_[n % recentlyFound_.size()];
    if (recent != nullptr && recent->bufferNo_ == n) return recent;
    auto it = cached_.find(n);
    if (it == cached_.end()) return nullptr;
    recent = it->second.get();
    return recent;
}

std::vector<std::uint32_t> TKXDBBufferedFile::RecencyOrder() const {
    std::vector<std::uint32_t> order;
    for (const TKXDBBuffer* b = head_; b; b = b->next_) order.push_back(b->bufferNo_);
    return order;
}

void TKXDBBufferedFile::InsertCached(std::unique_ptr<TKXDBBuffer> buffer) {
    TKXDBBuffer* raw = buffer.get();
    if (spareNode_.empty()) {
        auto [it, added] = cached_.try_emplace(raw->bufferNo_);
        if (!added) RaiseCorrupt();
        it->second = std::move(buffer);
    } else {
        spareNode_.key() = raw->bufferNo_;
        spareNode_.mapped() = std::move(buffer);
        auto result = cached_.insert(std::move(spareNode_));
        if (!result.inserted) {
            // The buffer goes back to its caller's unwinding; the node stays.
            std::unique_ptr<TKXDBBuffer> dropped = std::move(result.node.mapped());
            spareNode_ = std::move(result.node);
            RaiseCorrupt();
        }
    }
    cachedNumbers_.SetBit(raw->bufferNo_);
    highestCachedNumber_ = std::max(highestCachedNumber_, raw->bufferNo_);
    LinkAtHead(raw);
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::ExtractCached(TKXDBBuffer* buffer) {
    DropStaged();
    auto it = cached_.find(buffer->bufferNo_);
    if (it == cached_.end() || it->second.get() != buffer) RaiseCorrupt();
    auto node = cached_.extract(it);
    std::unique_ptr<TKXDBBuffer> owned = std::move(node.mapped());
    TKXDBBuffer*& recent = recentlyFound_[owned->bufferNo_ % recentlyFound_.size()];
    if (recent == owned.get()) recent = nullptr;
    spareNode_ = std::move(node);
    cachedNumbers_.ClearBit(owned->bufferNo_);
    Unlink(owned.get());
    // A buffer leaving the cache must not stay behind in the write list.
    if (owned->listed_) {
        std::erase(writeList_, owned.get());
        owned->listed_ = false;
    }
    return owned;
}

void TKXDBBufferedFile::ClearWriteList() {
    for (TKXDBBuffer* b : writeList_) b->listed_ = false;
    writeList_.clear();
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
    if (!clean) {
        RemoveClean(buffer);
        return;
    }
    if (deferClean_ > 0) {
        pendingClean_.push_back(buffer);
        return;
    }
    PlaceClean(buffer);
}

void TKXDBBufferedFile::PlaceClean(TKXDBBuffer* buffer) {
    // Behind the nearest clean buffer that was used more recently, or at the
    // head. A buffer at the head of the recency list (the usual case) needs
    // no search.
    TKXDBBuffer* before = buffer->prev_;
    while (before && !before->inClean_) before = before->prev_;
    TKXDBBuffer* after = before ? before->cleanNext_ : cleanHead_;
    buffer->cleanPrev_ = before;
    buffer->cleanNext_ = after;
    if (before) before->cleanNext_ = buffer;
    else cleanHead_ = buffer;
    if (after) after->cleanPrev_ = buffer;
    else cleanTail_ = buffer;
    buffer->inClean_ = true;
}

void TKXDBBufferedFile::RemoveClean(TKXDBBuffer* buffer) {
    if (!buffer->inClean_) return;
    if (buffer->cleanPrev_) buffer->cleanPrev_->cleanNext_ = buffer->cleanNext_;
    else cleanHead_ = buffer->cleanNext_;
    if (buffer->cleanNext_) buffer->cleanNext_->cleanPrev_ = buffer->cleanPrev_;
    else cleanTail_ = buffer->cleanPrev_;
    buffer->cleanPrev_ = nullptr;
    buffer->cleanNext_ = nullptr;
    buffer->inClean_ = false;
}

void TKXDBBufferedFile::PlacePendingClean() {
    std::vector<TKXDBBuffer*> pending;
    pending.swap(pendingClean_);
    // The most recently used first: each then finds its clean neighbour at
    // once, or after passing only buffers that stay dirty.
    std::sort(pending.begin(), pending.end(),
              [](const TKXDBBuffer* x, const TKXDBBuffer* y) { return x->stamp_ > y->stamp_; });
    for (TKXDBBuffer* b : pending)
        if (b->linked_ && !b->inClean_ && !b->modified_ && !b->queued_) PlaceClean(b);
}

void TKXDBBufferedFile::Unlink(TKXDBBuffer* buffer) {
    RemoveClean(buffer);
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
    for (TKXDBBuffer* b = cleanTail_; b; b = b->cleanPrev_)
        if (!b->modified_ && !b->queued_ && !b->Pinned()) return b;
    return nullptr;
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::NewBuffer(std::int32_t initArgument, std::uint32_t m) {
    std::unique_ptr<TKXDBBuffer> buffer;
    if (!spareBuffers_.empty()) {
        if (spareUnitSize_ == GetBufferSize() && spareDataSize_ == GetBufferDataSize()) {
            buffer = std::move(spareBuffers_.back());
            spareBuffers_.pop_back();
        } else {
            spareBuffers_.clear();
        }
    }
    if (!buffer) buffer = CreateBuffer();
    buffer->Initialize(initArgument);
    buffer->SetBufferNo(m);
    return buffer;
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::AllocateBuffer(std::int32_t initArgument, std::uint32_t m) {
    if (static_cast<int>(cached_.size()) < sortedCapacity_) return NewBuffer(initArgument, m);
    return ReuseOrGrow(initArgument, m);
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::ReuseOrGrow(std::int32_t initArgument, std::uint32_t m) {
    TKXDBBuffer* candidate = nullptr;
    if (Exclusive()) {
        if (!noReuseWhenExclusive_) {
            candidate = FindReusableBuffer();
            if (!candidate && MayWriteToMakeRoom() && WriteDirtyBuffers()) candidate = FindReusableBuffer();
        }
    } else if (SharedMayReuse()) {
        candidate = FindReusableBuffer();
    }
    if (candidate) return Reuse(candidate, initArgument, m);
    sortedCapacity_ += GetGrowCount();
    return NewBuffer(initArgument, m);
}

bool TKXDBBufferedFile::SharedMayReuse() const {
    return static_cast<std::int64_t>(writeList_.size()) + reserveCount_ < static_cast<std::int64_t>(cached_.size());
}

std::unique_ptr<TKXDBBuffer> TKXDBBufferedFile::Reuse(TKXDBBuffer* candidate, std::int32_t initArgument,
                                                      std::uint32_t m) {
    std::unique_ptr<TKXDBBuffer> owned = ExtractCached(candidate);
    owned->Initialize(initArgument);
    owned->SetBufferNo(m);
    return owned;
}

bool TKXDBBufferedFile::FreeLRUBuffer() {
    TKXDBBuffer* candidate = FindReusableBuffer();
    if (!candidate && Exclusive() && MayWriteToMakeRoom() && WriteDirtyBuffers()) candidate = FindReusableBuffer();
    if (!candidate) return false;
    ExtractCached(candidate);  // freed here
    return true;
}

void TKXDBBufferedFile::FreeReleasedDetached() {
    std::erase_if(detached_, [](const std::unique_ptr<TKXDBBuffer>& b) { return !b->Pinned(); });
}

void TKXDBBufferedFile::WriteAtUnlessHeld(std::int64_t offset, const void* source, std::int32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    std::uint8_t held[1024];
    bool same = true;
    for (std::int32_t done = 0; same && done < count;) {
        const std::int32_t piece = std::min<std::int32_t>(count - done, static_cast<std::int32_t>(sizeof held));
        same = ReadAt(offset + done, held, piece, true) == piece && std::memcmp(held, bytes + done, piece) == 0;
        done += piece;
    }
    if (!same) WriteAt(offset, source, count);
}

void TKXDBBufferedFile::ClearBuffers() {
    ++contentChanges_;
    // The numbers of the cached units are those of cached_ (set as a unit
    // enters, cleared as it leaves): none to clear when the cache is empty.
    const bool anyCached = !cached_.empty();
    // A unit still pinned (an index walk standing on a page, a descent
    // holding the root) must stay valid memory for its user: it leaves the
    // cache but is kept until it is released.
    DropStaged();
    staged_.clear();
    FreeReleasedDetached();
    bool keepSpares = keepSpareBuffers_ && anyCached && spareBuffers_.size() < kSpareBufferCount;
    if (keepSpares) {
        // Spares of other unit sizes are of no use any more.
        const std::uint32_t unitSize = GetBufferSize();
        const std::uint32_t dataSize = GetBufferDataSize();
        if (spareUnitSize_ != unitSize || spareDataSize_ != dataSize) spareBuffers_.clear();
        spareUnitSize_ = unitSize;
        spareDataSize_ = dataSize;
    }
    for (auto& [number, buffer] : cached_) {
        if (!buffer) continue;
        if (!buffer->Pinned()) {
            if (keepSpares && buffer->DataCapacity() <= kSpareBufferBytes) {
                KeepSpareBuffer(std::move(buffer));
                keepSpares = spareBuffers_.size() < kSpareBufferCount;
            }
            continue;
        }
        buffer->detached_ = true;
        buffer->linked_ = false;
        buffer->inClean_ = false;
        buffer->listed_ = false;
        buffer->queued_ = false;
        buffer->modified_ = false;
        buffer->next_ = buffer->prev_ = nullptr;
        buffer->cleanNext_ = buffer->cleanPrev_ = nullptr;
        detached_.push_back(std::move(buffer));
    }
    writeList_.clear();
    pendingClean_.clear();
    knownImages_.clear();
    knownImageQueue_.clear();
    knownImageBytes_ = 0;
    cleanHead_ = nullptr;
    cleanTail_ = nullptr;
    head_ = nullptr;
    tail_ = nullptr;
    cached_.clear();
    recentlyFound_.fill(nullptr);
    if (!anyCached) return;
    if (highestCachedNumber_ <= kKeptNumberSpan) {
        cachedNumbers_.Clear();
    } else {
        cachedNumbers_ = TKXDBSparseBitmap(false);
        cachedNumbers_.SetSize(std::numeric_limits<std::uint32_t>::max());
        highestCachedNumber_ = 0;
    }
}

void TKXDBBufferedFile::KeepSpareBuffer(std::unique_ptr<TKXDBBuffer> buffer) {
    // As a buffer just made: in no list, nothing to write.
    TKXDBBuffer& b = *buffer;
    b.modified_ = false;
    b.queued_ = false;
    b.skipNextLoad_ = false;
    b.linked_ = false;
    b.inClean_ = false;
    b.listed_ = false;
    b.detached_ = false;
    b.next_ = b.prev_ = nullptr;
    b.cleanNext_ = b.cleanPrev_ = nullptr;
    b.copyOf_ = 0;
    spareBuffers_.push_back(std::move(buffer));
}

void TKXDBBufferedFile::TrimBuffers() {
    const int maxCount = GetMaxBufferCount();
    // Each unit freed leaves the cache in constant time; an exclusive table
    // may write its changes to make room.
    while (static_cast<int>(cached_.size()) > maxCount && FreeLRUBuffer()) {
    }
    sortedCapacity_ = std::max(static_cast<int>(cached_.size()), maxCount);
    writeCapacity_ = sortedCapacity_;
}

// ---------------------------------------------------------------------------
// GetBuffer and the physical read
// ---------------------------------------------------------------------------

bool TKXDBBufferedFile::GetBuffer(TKXDBFileReader* cursor, std::int32_t initArgument, std::uint32_t n, bool readAhead,
                                  TKXDBReadDirection direction, TKXDBBuffer*& buffer) {
    buffer = nullptr;
    // A unit fetched may be changed: staged images are made again.
    DropStaged();
    if (n == 0) RaiseCorrupt();

    // A new unit at the end: nothing to read, the caller fills it.
    const std::uint32_t count = GetBufferCount();
    if (static_cast<std::uint64_t>(n) == static_cast<std::uint64_t>(count) + 1) {
        CheckCanGrow();
        if (FindCachedBuffer(n)) RaiseCorrupt();
        std::unique_ptr<TKXDBBuffer> created = AllocateBuffer(initArgument, n);
        TKXDBBuffer* raw = created.get();
        InsertCached(std::move(created));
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

    if (TKXDBBuffer* b = FindCachedBuffer(n)) {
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
            // With cached units on both sides the read stops before the next
            // cached one; otherwise it may run to the last unit of the file.
            std::uint32_t next = n;
            std::uint32_t prior = n;
            std::uint32_t limit;
            if (cachedNumbers_.FindNext(next) && cachedNumbers_.FindPrior(prior))
                limit = next - n;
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

    // The window is closed however the read ends, and a large area freed.
    struct WindowReset {
        TKXDBBufferedFile& file;
        ~WindowReset() {
            file.readAheadLength_ = 0;
            file.readAheadStart_ = 0;
            if (file.readAreaCapacity_ > kKeptAreaBytes) {
                file.readArea_.reset();
                file.readAreaCapacity_ = 0;
            }
        }
    } reset{*this};

    if (readAreaCapacity_ < static_cast<std::size_t>(length)) {
        // Only the whole units read are ever looked at: no need to clear.
        readArea_.reset();
        readAreaCapacity_ = 0;
        readArea_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
        readAreaCapacity_ = static_cast<std::size_t>(length);
    }
    readAheadStart_ = BufferOffset(lowest);
    readAheadLength_ = static_cast<std::uint32_t>(length);

    std::int32_t got = 0;
    {
        TKXDBFileAccessGuard access(*this);
        Seek(0, readAheadStart_);
        ++physicalReads_;
        got = ReadBuffer(readArea_.get(), length, true);
    }
    // A single unit read is likely the one a change is about to replace.
    if (count == 1 && got == length && !(owner_ && owner_->IsReadOnly()))
        RememberImage(readAheadStart_, readArea_.get(), length);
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
        std::uint8_t* image = readArea_.get() + static_cast<std::size_t>(m - lowest) * size;
        if (TKXDBBuffer* cached = FindCachedBuffer(m)) {
            cached->LoadImage(image);
            return cached;
        }
        std::unique_ptr<TKXDBBuffer> created = AllocateBuffer(initArgument, m);
        // Allocation may have written buffers of this window: their images
        // in the read area have been brought up to date (WriteRun).
        image = readArea_.get() + static_cast<std::size_t>(m - lowest) * size;
        created->LoadImage(image);
        TKXDBBuffer* raw = created.get();
        InsertCached(std::move(created));
        return raw;
    };
    if (direction == rdBackward) {
        for (std::uint32_t m = lowest; m < lowest + whole; ++m) result = merge(m);
    } else {
        for (std::uint32_t m = n + whole; m-- > n;) result = merge(m);
    }
}

int TKXDBBufferedFile::PrefetchUnits(TKXDBFileReader* cursor, std::int32_t initArgument,
                                     const std::vector<std::uint32_t>& units) {
    if (units.empty() || Exclusive()) return 0;
    const std::uint32_t size = GetBufferSize();
    if (size == 0) return 0;
    const std::uint32_t count = GetBufferCount();
    std::vector<std::uint32_t> wanted;
    wanted.reserve(units.size());
    for (std::uint32_t n : units)
        if (n >= 1 && n <= count && FindCachedBuffer(n) == nullptr &&
            std::find(wanted.begin(), wanted.end(), n) == wanted.end())
            wanted.push_back(n);
    if (wanted.empty()) return 0;
    // As before any read from the file: a change by another session drops
    // the caches, and the caller starts its step again.
    if (owner_ && !owner_->StrictChangeDetection() && owner_->ReadLock(cursor)) return -1;
    DropStaged();

    thread_local std::vector<std::uint8_t> area;
    if (area.size() < wanted.size() * size) area.resize(wanted.size() * size);
    std::vector<TOSReadRequest> reads(wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        reads[k].Offset = BufferOffset(wanted[k]);
        reads[k].Buffer = area.data() + k * size;
        reads[k].Count = size;
    }
    physicalReads_ += static_cast<std::int64_t>(reads.size());
    ReadManyAt(reads.data(), reads.size());

    int cached = 0;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        if (reads[k].Result != static_cast<std::int64_t>(size) || FindCachedBuffer(wanted[k]) != nullptr) continue;
        // Room without growing: a free place, or a clean buffer to reuse
        // while the reserve for the write list stays.
        std::unique_ptr<TKXDBBuffer> buffer;
        if (static_cast<int>(cached_.size()) < sortedCapacity_) {
            buffer = NewBuffer(initArgument, wanted[k]);
        } else {
            TKXDBBuffer* candidate = SharedMayReuse() ? FindReusableBuffer() : nullptr;
            if (candidate == nullptr) break;
            buffer = Reuse(candidate, initArgument, wanted[k]);
        }
        try {
            buffer->LoadImage(area.data() + k * size);
        } catch (const EKXDBEngineError&) {
            // A damaged unit is reported by the fetch that needs it.
            continue;
        }
        InsertCached(std::move(buffer));
        ++cached;
    }
    prefetchedUnits_ += cached;
    return cached;
}

// ---------------------------------------------------------------------------
// Release and write-behind
// ---------------------------------------------------------------------------

void TKXDBBufferedFile::ReleaseBuffer(TKXDBBuffer* buffer) {
    if (!buffer) return;
    DropStaged();
    buffer->Unpin();
    if (buffer->detached_) {
        if (!buffer->Pinned()) FreeReleasedDetached();
        return;
    }
    if (buffer->modified_ && !buffer->queued_) {
        buffer->SetQueued(true);
        // A buffer still listed keeps its place in the list.
        if (!buffer->listed_) {
            buffer->listed_ = true;
            writeList_.push_back(buffer);
        }
    }
}

bool TKXDBBufferedFile::WriteDirtyBuffers() {
    // Images staged by AnnounceWriteOut serve this write-out only.
    const bool stagedBefore = stagedValid_;
    stagedValid_ = false;
    std::vector<TKXDBBuffer*> list;
    if (Exclusive()) {
        // Every queued unit that is not pinned, in unit order. Each queued
        // unit stands in the write list; the pinned ones stay listed for a
        // later write.
        std::vector<TKXDBBuffer*> held;
        for (TKXDBBuffer* b : writeList_) {
            if (!b->queued_) {
                b->listed_ = false;
                continue;
            }
            if (b->Pinned())
                held.push_back(b);
            else {
                b->listed_ = false;
                list.push_back(b);
            }
        }
        writeList_ = std::move(held);
        SortByUnit(list);
    } else {
        list.swap(writeList_);
        for (TKXDBBuffer* b : list) b->listed_ = false;
    }
    if (list.empty()) return false;
    const bool staged = stagedBefore && list == staged_;

    const std::uint32_t size = GetBufferSize();
    if (size == 0) RaiseCorrupt();
    const auto runEnd = [&](std::size_t k) {
        std::size_t e = k + 1;
        while (e < list.size() && list[e]->bufferNo_ == list[e - 1]->bufferNo_ + 1) ++e;
        return e;
    };

    // The units written become clean in unit order; they join the clean
    // list together when the write-out ends, however it ends.
    struct DeferClean {
        TKXDBBufferedFile& file;
        explicit DeferClean(TKXDBBufferedFile& f) : file(f) { ++file.deferClean_; }
        ~DeferClean() {
            if (--file.deferClean_ == 0) file.PlacePendingClean();
        }
    } defer(*this);

    bool wrote = false;
    std::size_t i = 0;     // first unit of the run being written
    std::size_t done = i;  // units of that run already written
    try {
        // Every run is announced first, so that the journal takes what they
        // replace in one go (staged ones were announced with their images).
        std::size_t longest = 0;
        for (std::size_t k = 0; k < list.size();) {
            const std::size_t e = runEnd(k);
            longest = std::max(longest, e - k);
            if (!staged && owner_ != nullptr && SharedFile() != nullptr)
                owner_->PrepareFileWrite(*this, BufferOffset(list[k]->bufferNo_),
                                         static_cast<std::int32_t>(std::min<std::uint64_t>(
                                             static_cast<std::uint64_t>(e - k) * size,
                                             static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))));
            k = e;
        }
        // One area for all pieces: as long as the longest run, at most
        // kWriteAreaBytes (but one unit at least). Staged images are
        // written from where they were made.
        const std::size_t perPiece = std::max<std::size_t>(1, kWriteAreaBytes / size);
        const std::size_t areaUnits = std::min(longest, perPiece);
        std::unique_ptr<std::uint8_t[]> area;
        if (!staged) {
            area = std::make_unique_for_overwrite<std::uint8_t[]>(areaUnits * size);
            // An image that a unit's SaveImage leaves short must not carry
            // bytes of another unit.
            if (GetBufferDataSize() < size && !BuildsWholeImages()) std::memset(area.get(), 0, areaUnits * size);
        }
        const bool spans = SpanWrites() && owner_ != nullptr && SharedFile() != nullptr && owner_->MayWriteSpans() &&
                           static_cast<std::size_t>(size) * 2 <= kSpanBytes;
        while (i < list.size()) {
            const std::size_t j = runEnd(i);
            for (std::size_t k = i; k < j; ++k)
                if (list[k]->Pinned()) RaiseCorrupt();
            done = i;
            if (spans) {
                // The runs that follow close behind, as long as the span
                // stays within kSpanBytes.
                std::size_t spanEnd = j;
                const std::uint32_t first = list[i]->bufferNo_;
                while (spanEnd < list.size()) {
                    const std::uint32_t from = list[spanEnd - 1]->bufferNo_;
                    const std::uint32_t to = list[spanEnd]->bufferNo_;
                    if (to <= from || static_cast<std::uint64_t>(to - from - 1) * size > kSpanGapBytes) break;
                    const std::size_t e = runEnd(spanEnd);
                    if (static_cast<std::uint64_t>(list[e - 1]->bufferNo_ - first + 1) * size > kSpanBytes) break;
                    for (std::size_t k = spanEnd; k < e; ++k)
                        if (list[k]->Pinned()) RaiseCorrupt();
                    spanEnd = e;
                }
                if (spanEnd > j && WriteSpan(list.data() + i, list.data() + spanEnd,
                                             staged ? stagedArea_.get() + i * size : nullptr)) {
                    wrote = true;
                    i = spanEnd;
                    done = i;
                    continue;
                }
            }
            while (done < j) {
                const std::size_t pieceEnd = std::min(j, done + areaUnits);
                if (staged)
                    WritePiece(list.data() + done, list.data() + pieceEnd, stagedArea_.get() + done * size, true);
                else
                    WritePiece(list.data() + done, list.data() + pieceEnd, area.get());
                wrote = true;
                done = pieceEnd;
            }
            i = j;
        }
    } catch (...) {
        // The buffers not written stay modified and queued, and stay listed
        // so that the next flush writes them.
        const std::size_t from = std::max(i, done);
        std::vector<TKXDBBuffer*> rest(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
        for (TKXDBBuffer* b : rest) {
            if (!b->listed_) {
                b->listed_ = true;
                writeList_.push_back(b);
            }
        }
        throw;
    }
    // Nor is the span area.
    spanArea_.reset();
    // A large staged area is not kept for the next write-out.
    if (staged && stagedCapacity_ > kKeptAreaBytes) {
        stagedArea_.reset();
        stagedCapacity_ = 0;
    }
    return wrote;
}

namespace {
std::atomic<bool> spanWrites{true};
}  // namespace

void TKXDBBufferedFile::SetSpanWrites(bool on) { spanWrites = on; }

bool TKXDBBufferedFile::SpanWrites() { return spanWrites; }

bool TKXDBBufferedFile::WriteSpan(TKXDBBuffer* const* first, TKXDBBuffer* const* last, const std::uint8_t* staged) {
    const std::uint32_t size = GetBufferSize();
    const std::size_t units = static_cast<std::size_t>(last - first);
    const std::int64_t start = BufferOffset(first[0]->bufferNo_);
    const std::size_t length = static_cast<std::size_t>(BufferOffset(last[-1]->bufferNo_) + size - start);
    if (length > kSpanBytes) return false;
    if (!spanArea_) spanArea_ = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kSpanBytes);
    std::uint8_t* area = spanArea_.get();
    std::uint8_t* current = area + kSpanBytes;
    // What the file holds there now; a span reaching behind the file's end
    // is written run by run.
    if (ReadAt(start, current, static_cast<std::int32_t>(length), true) != static_cast<std::int32_t>(length))
        return false;
    std::memcpy(area, current, length);
    // An image that BuildImage leaves short must not carry the old bytes.
    const bool zero = GetBufferDataSize() < size && !BuildsWholeImages();
    for (std::size_t k = 0; k < units; ++k) {
        std::uint8_t* at = area + (BufferOffset(first[k]->bufferNo_) - start);
        if (staged != nullptr) {
            std::memcpy(at, staged + k * size, size);
        } else {
            if (zero) std::memset(at, 0, size);
            first[k]->BuildImage(at);
        }
    }
    // The images are made: what SaveImage does to the flags.
    const auto setFlags = [&](bool dirty) {
        for (std::size_t k = 0; k < units; ++k) {
            TKXDBBuffer* b = first[k];
            const bool changed = b->modified_ != dirty || b->queued_ != dirty;
            b->queued_ = dirty;
            b->modified_ = dirty;
            if (changed) b->NoteStateChanged();
        }
    };
    setFlags(false);
    try {
        // Only what the units change needs saving: the bytes between them
        // go back as they are.
        owner_->PrepareFileRewrite(*this, start, static_cast<std::int32_t>(length), area, current);
        struct Announced {
            bool& flag;
            explicit Announced(bool& f) : flag(f) { flag = true; }
            ~Announced() { flag = false; }
        } announced(announcedWrite_);
        TKXDBFileAccessGuard access(*this);
        Seek(0, start);
        WriteBuffer(area, static_cast<std::int32_t>(length));
    } catch (...) {
        // Nothing of this span reached the file: the buffers are still dirty.
        setFlags(true);
        throw;
    }
    MarkWritten();

    // As WritePiece: a read in progress gets the images just written.
    if (readAheadLength_ > 0) {
        const std::int64_t windowEnd = readAheadStart_ + readAheadLength_;
        for (std::size_t k = 0; k < units; ++k) {
            const std::int64_t position = BufferOffset(first[k]->bufferNo_);
            if (position < readAheadStart_ || position >= windowEnd) continue;
            first[k]->skipNextLoad_ = true;
            const std::size_t into = static_cast<std::size_t>(position - readAheadStart_);
            const std::size_t bytes = std::min<std::size_t>(size, readAheadLength_ - into);
            std::memcpy(readArea_.get() + into, area + (position - start), bytes);
        }
    }
    return true;
}

void TKXDBBufferedFile::WriteNewUnits(std::uint32_t first, const std::uint8_t* images, std::uint32_t count) {
    if (count == 0) return;
    const std::uint32_t size = GetBufferSize();
    if (size == 0 || first == 0 || first != GetBufferCount() + 1 || OwnerInTransaction()) RaiseCorrupt();
    std::uint32_t cached = first - 1;
    if (FindCachedBuffer(first) != nullptr || cachedNumbers_.FindNext(cached)) RaiseCorrupt();
    const std::uint64_t length = static_cast<std::uint64_t>(count) * size;
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) RaiseFileError(KXDB_WRITEERR);
    DropStaged();
    {
        TKXDBFileAccessGuard access(*this);
        Seek(0, BufferOffset(first));
        WriteBuffer(images, static_cast<std::int32_t>(length));
    }
    MarkWritten();
}

void TKXDBBufferedFile::WritePiece(TKXDBBuffer* const* first, TKXDBBuffer* const* last, std::uint8_t* area,
                                   bool staged) {
    const std::uint32_t size = GetBufferSize();
    const std::size_t units = static_cast<std::size_t>(last - first);
    const std::size_t length = units * size;
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) RaiseFileError(KXDB_WRITEERR);
    const std::int64_t start = BufferOffset((*first)->bufferNo_);

    if (staged) {
        // The images are made: what SaveImage does to the flags.
        for (std::size_t k = 0; k < units; ++k) {
            TKXDBBuffer* b = first[k];
            const bool changed = b->modified_ || b->queued_;
            b->queued_ = false;
            b->modified_ = false;
            if (changed) b->NoteStateChanged();
        }
    } else {
        for (std::size_t k = 0; k < units; ++k) first[k]->SaveImage(area + k * size);
    }
    try {
        struct Announced {
            bool& flag;
            Announced(bool& f, bool on) : flag(f) { flag = on; }
            ~Announced() { flag = false; }
        } announced(announcedWrite_, staged);
        TKXDBFileAccessGuard access(*this);
        Seek(0, start);
        WriteBuffer(area, static_cast<std::int32_t>(length));
    } catch (...) {
        // Nothing of this piece reached the file: the buffers are still dirty.
        for (std::size_t k = 0; k < units; ++k) {
            TKXDBBuffer* b = first[k];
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
        for (std::size_t k = 0; k < units; ++k) {
            const std::int64_t position = start + static_cast<std::int64_t>(k * size);
            if (position < readAheadStart_ || position >= windowEnd) continue;
            first[k]->skipNextLoad_ = true;
            const std::size_t into = static_cast<std::size_t>(position - readAheadStart_);
            const std::size_t bytes = std::min<std::size_t>(size, readAheadLength_ - into);
            std::memcpy(readArea_.get() + into, area + k * size, bytes);
        }
    }
}

}  // namespace kxdb
