/*
 * Implements files that several handles share, once over a system file and once over pages in
 * memory. Each handle has an entry with its own position; seeks change only that entry, and reads
 * and writes start from it and move it on under the file lock. Memory files keep their byte-range
 * locks in a sorted list with a lock of its own, while physical files leave them to the system
 * layer. Two optional process-wide hooks stand beside this: one can cut physical writes short, the
 * other is told of changes that succeeded. Failed system calls on physical files are mostly
 * recorded as a pending engine code, which create, open, rename and delete return negated.
 */
#include "engine/storage/files/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>

#include <cerrno>
#include <mutex>
#include <utility>

#include "engine/base/errors.h"

namespace kxdb {

namespace {

// The mutex and the hook are function-local statics, built at first use, so they also work when
// called while other static objects are being initialized.
std::mutex& WriteFaultMutex() {
    static std::mutex m;
    return m;
}
TKXDBWriteFaultHook& WriteFaultHook() {
    static TKXDBWriteFaultHook hook;
    return hook;
}

}  // namespace

// Returns how many of count bytes may be written; without a hook that is count, and osError is
// left alone. The hook runs with the mutex held, so it must not write through a physical file or
// replace itself, as both would lock the same mutex again.
std::int32_t AllowedWriteBytes(const std::string& name, std::int32_t count, std::int64_t position, int& osError) {
    std::lock_guard<std::mutex> guard(WriteFaultMutex());
    const TKXDBWriteFaultHook& hook = WriteFaultHook();
    if (!hook) return count;
    // Cleared so that a value left by the caller is not taken for the hook's answer.
    osError = 0;
    const std::int32_t allowed = hook(name, count, position, osError);
    // Gives a refused write a reason when the hook names none. It is also set when the full count
    // is allowed, so osError means something only if the result falls short.
    if (osError == 0) osError = ENOSPC;
    return allowed;
}

namespace {

std::mutex& FileEventMutex() {
    static std::mutex m;
    return m;
}
TKXDBFileEventHook& FileEventHook() {
    static TKXDBFileEventHook hook;
    return hook;
}
// Lets ReportFileEvent return without taking the mutex while no hook is set.
std::atomic<bool> fileEventHookSet{false};

}  // namespace

void SetFileEventHook(TKXDBFileEventHook hook) {
    std::lock_guard<std::mutex> guard(FileEventMutex());
    // The test has to come before the move, which leaves hook in an unspecified state.
    fileEventHookSet = static_cast<bool>(hook);
    FileEventHook() = std::move(hook);
}

void ReportFileEvent(TKXDBFileEvent::TKind kind, const std::string& name, std::int64_t position, const void* bytes,
                     std::int32_t count, const std::string& newName) {
    // A relaxed load is enough, because the flag only picks the quick way out. The hook itself is
    // read under the mutex, where it is tested again in case it was removed in the meantime.
    if (!fileEventHookSet.load(std::memory_order_relaxed)) return;
    // Held while the hook runs, so events arrive one at a time. A hook that causes another file
    // event or calls SetFileEventHook would lock this mutex twice.
    std::lock_guard<std::mutex> guard(FileEventMutex());
    TKXDBFileEvent event;
    event.Kind = kind;
    event.Name = name;
    event.NewName = newName;
    event.Position = position;
    // Points into the caller's buffer; a hook that needs the bytes after it returns has to copy
    // them.
    event.Bytes = bytes;
    event.Count = count;
    if (const TKXDBFileEventHook& hook = FileEventHook()) hook(event);
}

void FlushDirectoryOf(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of("\\/");
    // The separator stays in the folder name, so "/a.dat" gives "/" and "db\a.dat" gives "db\". A
    // name without a separator gives an empty folder name.
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    if (OSFlushDirectory(folder)) ReportFileEvent(TKXDBFileEvent::FlushDirectory, folder);
}

void SetWriteFaultHook(TKXDBWriteFaultHook hook) {
    std::lock_guard<std::mutex> guard(WriteFaultMutex());
    WriteFaultHook() = std::move(hook);
}

// Must run directly after the failed system call, before another call changes the last error. The
// code comes back positive; callers negate it to form a result.
std::int32_t RecordFileOSError() {
    const std::uint16_t code = OSErrorToEngineError();
    SetPendingOSErrorCode(code);
    return code;
}

// ---- TKXDBFile -----------------------------------------------------------------

TKXDBFile::TKXDBFile(TKXDBEngineManager& manager, const std::string& name) : manager_(manager), name_(name) {
    // Spares the list from being moved while the first 64 handles are added.
    handles_.reserve(64);
}

TKXDBFile::~TKXDBFile() = default;

std::int16_t TKXDBFile::OpenCount() {
    TKXDBCriticalSectionGuard guard(fileLock_);
    return static_cast<std::int16_t>(handles_.size());
}

bool TKXDBFile::ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    // Requests are served one after another through the handle's own position, which is noted here
    // and put back at the end. The lock spans the whole batch so that no other thread sees the
    // position wander. SeekFile and ReadFile enter the same lock again, which it has to allow its
    // owner.
    const std::int64_t position = SeekFile(handle, kOSSeekCurrent, 0);
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        TOSReadRequest& r = requests[i];
        r.Error = 0;
        // ReadFile takes a 32-bit count, so a larger one is refused here instead of being cut by
        // the cast.
        if (r.Count < 0 || r.Count > std::numeric_limits<std::int32_t>::max() ||
            SeekFile(handle, kOSSeekStart, r.Offset) < 0) {
            r.Result = -1;
            r.Error = EINVAL;
            ok = false;
            // A failed request does not stop the batch; the remaining ones are still read.
            continue;
        }
        r.Result = ReadFile(handle, r.Buffer, static_cast<std::int32_t>(r.Count));
        // Only a negative result is a failure. A short read at the file's end leaves ok as it is.
        if (r.Result < 0) {
            r.Error = EIO;
            ok = false;
        }
    }
    // A negative position means that the first seek failed, so there is nothing to restore.
    if (position >= 0) SeekFile(handle, kOSSeekStart, position);
    return ok;
}

bool TKXDBFile::HasHandle(std::int32_t handle) {
    TKXDBCriticalSectionGuard guard(fileLock_);
    return FindHandle(handle) != nullptr;
}

std::size_t TKXDBFile::LockRegionCount() {
    TKXDBCriticalSectionGuard guard(regionLock_);
    return regions_.size();
}

std::int32_t TKXDBFile::AddHandle(std::int64_t position) {
    TKXDBFileHandleEntry entry;
    // Numbers count up and are not taken from closed handles, so a stale handle is not mistaken
    // for a newer one. Callers hold the file lock.
    entry.Handle = ++lastHandle_;
    entry.Position = position;
    handles_.push_back(entry);
    return entry.Handle;
}

bool TKXDBFile::RemoveHandle(std::int32_t handle) {
    auto it = std::find_if(handles_.begin(), handles_.end(),
                           [handle](const TKXDBFileHandleEntry& e) { return e.Handle == handle; });
    if (it == handles_.end()) return false;
    handles_.erase(it);
    return true;
}

// The pointer leads into handles_, and adding or removing a handle can make it invalid. Use it
// only while the file lock is held and before the list changes.
TKXDBFileHandleEntry* TKXDBFile::FindHandle(std::int32_t handle) {
    for (auto& entry : handles_)
        if (entry.Handle == handle) return &entry;
    return nullptr;
}

bool TKXDBFile::AddLockRegion(std::int64_t length, std::int64_t offset) {
    // An empty or negative range, or one whose end does not fit in 64 bits,
    // cannot be locked.
    if (length <= 0 || offset < 0 || offset > std::numeric_limits<std::int64_t>::max() - (length - 1))
        return false;
    // The end is inclusive: offset 100 with length 10 covers 100 to 109, and a neighbour may start
    // at 110. Ranges up to the largest 64-bit offset can be stored this way.
    const std::int64_t end = offset + (length - 1);
    TKXDBCriticalSectionGuard guard(regionLock_);
    // The list is sorted by start and its regions do not overlap, so only the first region at or
    // after offset and the one before it can collide with the new range.
    auto pos = std::lower_bound(regions_.begin(), regions_.end(), offset,
                                [](const TKXDBLockRegionEntry& r, std::int64_t start) { return r.Start < start; });
    if (pos != regions_.end() && pos->Start == offset) return false;
    // With 100-109 and 200-209 held, a request for 105-124 finds 200 as the next start and is
    // refused here, because the region before it ends at 109.
    if (pos != regions_.begin() && std::prev(pos)->End >= offset) return false;
    // With the same two regions, 150-209 passes the test above and is refused here, since 200 lies
    // within it.
    if (pos != regions_.end() && pos->Start <= end) return false;
    // Kept as an index because reserve may move the list and invalidate pos.
    const auto index = pos - regions_.begin();
    if (regions_.capacity() == regions_.size()) regions_.reserve(regions_.size() + 1024);
    regions_.insert(regions_.begin() + index, TKXDBLockRegionEntry{offset, end, length});
    return true;
}

// Removes a region as a whole and only by its exact start: 100-109 cannot be released from 105. A
// negative length skips the length check.
bool TKXDBFile::RemoveLockRegion(std::int64_t length, std::int64_t offset) {
    TKXDBCriticalSectionGuard guard(regionLock_);
    auto pos = std::lower_bound(regions_.begin(), regions_.end(), offset,
                                [](const TKXDBLockRegionEntry& r, std::int64_t start) { return r.Start < start; });
    if (pos == regions_.end() || pos->Start != offset) return false;
    if (length >= 0 && pos->Length != length) return false;
    regions_.erase(pos);
    return true;
}

// ---- TKXDBPhysicalFile ---------------------------------------------------------

TKXDBPhysicalFile::TKXDBPhysicalFile(TKXDBEngineManager& manager, const std::string& name)
    : TKXDBFile(manager, name) {}

TKXDBPhysicalFile::~TKXDBPhysicalFile() {
    // Closes the system file if handles were still registered when the object goes.
    if (osHandle_ != kOSInvalidHandle) OSCloseFile(osHandle_);
}

std::int64_t TKXDBPhysicalFile::GetFileSize() {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (osHandle_ == kOSInvalidHandle) return 0;
    const std::int64_t size = OSFileSize(osHandle_);
    // A size that cannot be read is given as 0, the same as for a closed file.
    return size < 0 ? 0 : size;
}

std::int32_t TKXDBPhysicalFile::CreateFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    // Never empty a file that is open through this object.
    if (osHandle_ != kOSInvalidHandle) return -KXDB_OSEACCES;
    const TKXDBOSHandle h = OSCreateFile(Name(), Temporary(), Hidden(), MustBeNew());
    // The code is taken before anything else touches the system's last error, and no handle is
    // added on failure.
    if (h == kOSInvalidHandle) return -RecordFileOSError();
    ReportFileEvent(TKXDBFileEvent::Create, Name());
    osHandle_ = h;
    // The flags may stem from an earlier open of this object; the file just created is open for
    // writing.
    SetReadOnly(false);
    SetReadOnlyAttribute(false);
    return AddHandle(0);
}

std::int32_t TKXDBPhysicalFile::OpenFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    // The system file is opened for the first handle only. Later opens add an entry and share the
    // access mode that the first one obtained.
    if (osHandle_ == kOSInvalidHandle) {
        const int readOnlyState = OSFileIsReadOnly(Name());
        if (readOnlyState < 0) return -RecordFileOSError();
        SetReadOnlyAttribute(readOnlyState == 1);
        // Set before the open below, so a file flagged read-only is not tried for writing at all.
        if (readOnlyState == 1) SetReadOnly(true);
        TKXDBOSHandle h = OSOpenFile(Name(), ReadOnly(), Exclusive(), Temporary(), Hidden());
        // If the file cannot be opened for writing, it is tried once more for reading. ReadOnly is
        // switched on only when that works, and when both attempts fail the error recorded is that
        // of the second.
        if (h == kOSInvalidHandle && !ReadOnly()) {
            h = OSOpenFile(Name(), true, Exclusive(), Temporary(), Hidden());
            if (h != kOSInvalidHandle) SetReadOnly(true);
        }
        if (h == kOSInvalidHandle) return -RecordFileOSError();
        osHandle_ = h;
    }
    return AddHandle(0);
}

bool TKXDBPhysicalFile::CloseFile(std::int32_t handle) {
    TKXDBCriticalSectionGuard guard(FileLock());
    // An unknown or already closed handle ends here, so closing twice cannot take the system file
    // from the remaining handles.
    if (!RemoveHandle(handle)) return false;
    if (HandleListEmpty() && osHandle_ != kOSInvalidHandle) {
        OSCloseFile(osHandle_);
        osHandle_ = kOSInvalidHandle;
    }
    return true;
}

std::int32_t TKXDBPhysicalFile::RenameFile(const std::string& newName) {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (!OSRenameFile(Name(), newName)) return -RecordFileOSError();
    // Reported before SetName, because the event needs the old name as well as the new one.
    ReportFileEvent(TKXDBFileEvent::Rename, Name(), 0, nullptr, 0, newName);
    SetName(newName);
    return 0;
}

std::int32_t TKXDBPhysicalFile::DeleteFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (!OSDeleteFile(Name())) return -RecordFileOSError();
    ReportFileEvent(TKXDBFileEvent::Delete, Name());
    return 0;
}

std::int32_t TKXDBPhysicalFile::ReadFile(std::int32_t handle, void* buffer, std::int32_t count) {
    // A count of 0 succeeds before the handle is looked at, so it does so on a closed file too.
    if (count <= 0) return count == 0 ? 0 : -1;
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (osHandle_ == kOSInvalidHandle || entry == nullptr) return -1;
    const std::int64_t got = OSReadFileAt(osHandle_, entry->Position, buffer, count);
    if (got < 0) return -1;
    // Advances by the bytes that came back: a read of 20 at position 90 of a 100-byte file returns
    // 10 and leaves the position at 100.
    entry->Position += got;
    return static_cast<std::int32_t>(got);
}

bool TKXDBPhysicalFile::ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    // The handle only has to be open. The offsets come from the requests, so unlike the general
    // form this one neither uses nor moves its position.
    if (osHandle_ == kOSInvalidHandle || FindHandle(handle) == nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            requests[i].Result = -1;
            requests[i].Error = EBADF;
        }
        return count == 0;
    }
    return OSReadFileBatch(osHandle_, requests, count);
}

std::int32_t TKXDBPhysicalFile::WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) {
    if (count < 0) return -1;
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (osHandle_ == kOSInvalidHandle || entry == nullptr) return -1;
    const std::int64_t position = entry->Position;
    int faultError = 0;
    const std::int32_t allowed = AllowedWriteBytes(Name(), count, position, faultError);
    if (allowed < count || (count == 0 && allowed < 0)) {
        // The allowed part is still written, as when a disk fills up midway: with a count of 100
        // and 60 allowed, 60 bytes are written, the position moves by 60 and the call returns -1.
        if (allowed > 0 && OSWriteFileAt(osHandle_, position, buffer, allowed) == allowed) entry->Position += allowed;
        // Makes the hook's error the system's last error, so that RecordFileOSError turns it into
        // an engine code like a real one.
        OSSetLastError(faultError);
        RecordFileOSError();
        return -1;
    }
    // A count of 0 sets the file's size to the position instead of writing bytes.
    if (count == 0) {
        if (OSSetFileSize(osHandle_, position)) {
            ReportFileEvent(TKXDBFileEvent::Write, Name(), position);
            return 0;
        }
        RecordFileOSError();
        return -1;
    }
    const std::int64_t written = OSWriteFileAt(osHandle_, position, buffer, count);
    // The system's reason goes with the write error the caller raises.
    if (written < count) RecordFileOSError();
    // After a short write, the bytes that did reach the file are still reported and the position
    // moves past them. The result below count tells the caller of the failure.
    if (written > 0) {
        ReportFileEvent(TKXDBFileEvent::Write, Name(), position, buffer, static_cast<std::int32_t>(written));
        entry->Position += written;
    }
    return static_cast<std::int32_t>(written);
}

bool TKXDBPhysicalFile::FlushFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (osHandle_ == kOSInvalidHandle || !OSFlushFile(osHandle_)) return false;
    // Reported only after the system confirmed the flush, so the hook does not count a failed one.
    ReportFileEvent(TKXDBFileEvent::Flush, Name());
    return true;
}

std::int64_t TKXDBPhysicalFile::SeekFile(std::int32_t handle, int origin, std::int64_t offset) {
    // Positions are kept per handle and every read and write names its
    // offset: no call to the system is needed, except for the size when
    // seeking from the end.
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (osHandle_ == kOSInvalidHandle || entry == nullptr) return -1;
    std::int64_t base = 0;
    switch (origin) {
        case kOSSeekStart: base = 0; break;
        case kOSSeekCurrent: base = entry->Position; break;
        case kOSSeekEnd:
            base = OSFileSize(osHandle_);
            if (base < 0) return -1;
            break;
        default: OSSetLastError(EINVAL); return -1;
    }
    std::int64_t result = 0;
    // Overflow and places before the start are refused and the position stays. In a 100-byte file,
    // -120 from the end gives -20 and fails, while 20 from the end gives 120 and is accepted.
    if (__builtin_add_overflow(base, offset, &result) || result < 0) {
        OSSetLastError(EINVAL);
        return -1;
    }
    entry->Position = result;
    return result;
}

bool TKXDBPhysicalFile::LockRegion(std::int64_t length, std::int64_t offset) {
    // The system layer refuses a range held by any handle of any process,
    // this process's handles included.
    TKXDBCriticalSectionGuard guard(FileLock());
    // The system layer takes the offset first, so the arguments change places here and in the four
    // calls below.
    return osHandle_ != kOSInvalidHandle && OSLockFileRegion(osHandle_, offset, length);
}

bool TKXDBPhysicalFile::UnlockRegion(std::int64_t length, std::int64_t offset) {
    TKXDBCriticalSectionGuard guard(FileLock());
    return osHandle_ != kOSInvalidHandle && OSUnlockFileRegion(osHandle_, offset, length);
}

bool TKXDBPhysicalFile::LockRegionOver(std::int64_t length, std::int64_t offset,
                                       const std::vector<std::int64_t>& own) {
    TKXDBCriticalSectionGuard guard(FileLock());
    return osHandle_ != kOSInvalidHandle && OSLockFileRegionOver(osHandle_, offset, length, own);
}

bool TKXDBPhysicalFile::UnlockRegionKeeping(std::int64_t length, std::int64_t offset,
                                            const std::vector<std::int64_t>& keep) {
    TKXDBCriticalSectionGuard guard(FileLock());
    return osHandle_ != kOSInvalidHandle && OSUnlockFileRegionKeeping(osHandle_, offset, length, keep);
}

bool TKXDBPhysicalFile::LockFreeParts(std::int64_t length, std::int64_t offset,
                                      std::vector<std::pair<std::int64_t, std::int64_t>>& parts) {
    TKXDBCriticalSectionGuard guard(FileLock());
    // Emptied before the handle is tested, so that a closed file leaves no old entries in the
    // list.
    parts.clear();
    return osHandle_ != kOSInvalidHandle && OSLockFreeParts(osHandle_, offset, length, parts);
}

// ---- TKXDBMemoryFile -----------------------------------------------------------

TKXDBMemoryFile::TKXDBMemoryFile(TKXDBEngineManager& manager, const std::string& name)
    : TKXDBFile(manager, name) {}

TKXDBMemoryFile::~TKXDBMemoryFile() = default;

std::int64_t TKXDBMemoryFile::GetFileSize() {
    TKXDBCriticalSectionGuard guard(FileLock());
    return size_;
}

std::int64_t TKXDBMemoryFile::Capacity() {
    TKXDBCriticalSectionGuard guard(FileLock());
    // Counts the slots of the page list, including pages not yet allocated, so it can exceed both
    // the file size and the memory in use.
    return static_cast<std::int64_t>(pages_.size()) * PageSize;
}

void TKXDBMemoryFile::SetCapacity(std::int64_t size) {
    TKXDBCriticalSectionGuard guard(FileLock());
    if (size <= 0) {
        FreePages();
        return;
    }
    // Rounds up to whole pages: one byte more than two pages needs three. Adding PageSize - 1
    // before dividing could overflow for sizes near the 64-bit limit.
    const std::int64_t pageCount = size / PageSize + (size % PageSize != 0 ? 1 : 0);
    // Pages are allocated when first written; a page never written reads as
    // zeros. The list only grows.
    if (pageCount > static_cast<std::int64_t>(pages_.size())) pages_.resize(static_cast<std::size_t>(pageCount));
}

// Leaves size_ alone; callers set it to 0 themselves.
void TKXDBMemoryFile::FreePages() {
    pages_.clear();
    pages_.shrink_to_fit();
}

// Clears from up to, but not including, to, one page at a time. A range from 10 bytes before a
// page border to 5 bytes after it takes two rounds, of 10 and 5 bytes. Pages not allocated are
// passed over, since they read as zeros anyway.
void TKXDBMemoryFile::ZeroRange(std::int64_t from, std::int64_t to) {
    while (from < to) {
        const std::size_t page = static_cast<std::size_t>(from / PageSize);
        const std::int64_t inPage = from % PageSize;
        const std::int64_t n = std::min<std::int64_t>(PageSize - inPage, to - from);
        if (page < pages_.size() && pages_[page]) std::memset(pages_[page]->data() + inPage, 0, static_cast<std::size_t>(n));
        from += n;
    }
}

std::int32_t TKXDBMemoryFile::CreateFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    FreePages();
    // Has to go together with the pages: with the old size kept, reads would return that many
    // zeros.
    size_ = 0;
    return AddHandle(0);
}

std::int32_t TKXDBMemoryFile::OpenFile() {
    TKXDBCriticalSectionGuard guard(FileLock());
    return AddHandle(0);
}

bool TKXDBMemoryFile::CloseFile(std::int32_t handle) {
    TKXDBCriticalSectionGuard guard(FileLock());
    // The pages stay when the last handle closes, so the content is still there at the next open
    // as long as this object lives.
    return RemoveHandle(handle);
}

std::int32_t TKXDBMemoryFile::RenameFile(const std::string& newName) {
    TKXDBCriticalSectionGuard guard(FileLock());
    SetName(newName);
    return 0;
}

std::int32_t TKXDBMemoryFile::DeleteFile() {
    // The registry frees the object and with it the data.
    return 0;
}

std::int32_t TKXDBMemoryFile::ReadFile(std::int32_t handle, void* buffer, std::int32_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    // An unknown handle reads 0 bytes instead of returning -1; TKXDBEngineFile::ReadBuffer raises
    // that as a short read unless the caller allows one.
    if (!entry || count <= 0) return 0;
    std::int64_t p = entry->Position;
    if (p < 0 || p > size_) return 0;
    // Stops at the file's end, not at the end of the last page, whose remaining bytes are not part
    // of the file.
    const std::int64_t n = std::min<std::int64_t>(count, size_ - p);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < n) {
        const std::size_t page = static_cast<std::size_t>(p / PageSize);
        const std::int64_t inPage = p % PageSize;
        // Each round copies up to the next page border or to the end of the request, whichever
        // comes first.
        const std::int64_t chunk = std::min<std::int64_t>(PageSize - inPage, n - done);
        if (page < pages_.size() && pages_[page])
            std::memcpy(out + done, pages_[page]->data() + inPage, static_cast<std::size_t>(chunk));
        else
            std::memset(out + done, 0, static_cast<std::size_t>(chunk));
        done += chunk;
        p += chunk;
    }
    entry->Position = p;
    return static_cast<std::int32_t>(n);
}

std::int32_t TKXDBMemoryFile::WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    if (!entry || count < 0) return 0;
    std::int64_t p = entry->Position;
    if (p < 0) return 0;
    try {
        if (count == 0) {
            // End the file at the position. Bytes beyond the new end are
            // cleared so that a later growth reads zeros, as on disk.
            if (p < size_) ZeroRange(p, size_);
            else SetCapacity(p);
            // A position beyond the old end makes the file longer, and the added part reads as
            // zeros.
            size_ = p;
            if (size_ == 0) FreePages();
            return 0;
        }
        // Checked before the sum, which could otherwise overflow.
        if (p > std::numeric_limits<std::int64_t>::max() - count) return -1;
        const std::int64_t end = p + count;
        // Makes a slot for each page the loop below touches, so pages_[page] stays within the
        // list.
        SetCapacity(end);
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        std::int64_t done = 0;
        while (done < count) {
            const std::size_t page = static_cast<std::size_t>(p / PageSize);
            const std::int64_t inPage = p % PageSize;
            const std::int64_t chunk = std::min<std::int64_t>(PageSize - inPage, count - done);
            // A new page starts zero-filled, so the bytes around the written part read as zeros.
            if (!pages_[page]) pages_[page] = std::make_unique<TPage>(TPage{});
            std::memcpy(pages_[page]->data() + inPage, in + done, static_cast<std::size_t>(chunk));
            done += chunk;
            p += chunk;
        }
    } catch (const std::bad_alloc&) {
        // The position and size_ are set after the loop, so running out of memory leaves both as
        // they were.
        return -1;
    } catch (const std::length_error&) {
        // Resizing the page list throws this when the position asks for more slots than a vector
        // can hold; it counts as a failed write too.
        return -1;
    }
    entry->Position = p;
    // A write inside the file does not shorten it: 10 bytes at position 20 of a 100-byte file end
    // at 30, and the size stays 100.
    size_ = std::max(size_, p);
    return count;
}

bool TKXDBMemoryFile::FlushFile() { return true; }

std::int64_t TKXDBMemoryFile::SeekFile(std::int32_t handle, int origin, std::int64_t offset) {
    TKXDBCriticalSectionGuard guard(FileLock());
    TKXDBFileHandleEntry* entry = FindHandle(handle);
    // An unknown handle answers 0 here, whereas the physical file returns -1.
    if (!entry) return 0;
    std::int64_t base = 0;
    switch (origin) {
        case kOSSeekStart: base = 0; break;
        case kOSSeekCurrent: base = entry->Position; break;
        case kOSSeekEnd: base = size_; break;
        default: return -1;
    }
    std::int64_t result = 0;
    // A position past the end is accepted. Reading there returns 0 bytes, and writing there leaves
    // a gap that reads as zeros.
    if (__builtin_add_overflow(base, offset, &result) || result < 0) return -1;
    entry->Position = result;
    return result;
}

bool TKXDBMemoryFile::LockRegion(std::int64_t length, std::int64_t offset) {
    // The list is the only record of these locks and holds no handle, so an overlapping request is
    // refused whoever made the first one.
    return AddLockRegion(length, offset);
}

bool TKXDBMemoryFile::UnlockRegion(std::int64_t, std::int64_t offset) {
    // The region starting at the offset goes, whatever its length.
    return RemoveLockRegion(-1, offset);
}

}  // namespace kxdb
