#pragma once
// Files of the engine: a file on disk (TKXDBPhysicalFile) or a file kept in
// memory (TKXDBMemoryFile), both behind TKXDBFile.
//
// There is one file object per file name in the process (the engine manager's
// registries keep them); every open of the file gets a handle number from that
// object. Handle numbers count 1, 2, 3 ... per object and are never reused.
//
// The operations return results instead of raising: a new handle number or a
// negative engine error code for create and open, 0 or a negative code for
// rename and delete, byte counts (or -1) for read and write.
//
// Every handle has its own position; a disk file reads and writes at it with
// positioned system calls (no seek reaches the system). Callers that seek and
// then read or write hold the file lock (Lock/Unlock) across both calls.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/batch_reads.h"
#include "engine/base/os_services.h"
#include "engine/base/sync.h"

namespace kxdb {

class TKXDBEngineManager;

// Maps the calling thread's last system error to its engine code (11010 ..
// 11047), makes it the pending OS error code of the next engine error and
// returns it.
std::int32_t RecordFileOSError();

// Test seam of the disk files: when set, every write of a disk file asks it
// first with the file's name, the byte count (0: the file is cut at the
// position) and the position. It answers how many of the bytes may be
// written; when that is fewer than asked (or negative for a cut), the write
// puts that many bytes into the file and then fails with the system error
// osError (ENOSPC when left 0). An empty hook ends the faults.
using TKXDBWriteFaultHook =
    std::function<std::int32_t(const std::string& fileName, std::int32_t count, std::int64_t position, int& osError)>;
void SetWriteFaultHook(TKXDBWriteFaultHook hook);
// How many of count bytes the seam lets through (count when no hook is set);
// osError is the error of the refused rest. For writers of other files that
// take part in the seam (the export).
std::int32_t AllowedWriteBytes(const std::string& name, std::int32_t count, std::int64_t position, int& osError);

// Test seam of the disk files for power cuts: when set, it is told of every
// change of a disk file after the system took it (what a power cut may
// still lose) and of every flush (what makes changes durable). Write: Count
// bytes at Position (Count 0: the file was cut at Position); Flush: the
// file's buffers reached the disk; Create (the file was created or
// emptied), Delete, Rename (to NewName): entries of the file's directory;
// FlushDirectory: the entries of the directory Name reached the disk.
struct TKXDBFileEvent {
    enum TKind { Write, Flush, Create, Delete, Rename, FlushDirectory };
    TKind Kind = Write;
    std::string Name;
    std::string NewName;
    std::int64_t Position = 0;
    const void* Bytes = nullptr;
    std::int32_t Count = 0;
};
using TKXDBFileEventHook = std::function<void(const TKXDBFileEvent& event)>;
void SetFileEventHook(TKXDBFileEventHook hook);
// Tells the seam (when set) of an event.
void ReportFileEvent(TKXDBFileEvent::TKind kind, const std::string& name, std::int64_t position = 0,
                     const void* bytes = nullptr, std::int32_t count = 0, const std::string& newName = std::string());

// Makes the directory entries of the file's folder durable (creations and
// deletions reach the disk); failures are ignored (the data are written).
void FlushDirectoryOf(const std::string& fileName);

// One open of a file object.
struct TKXDBFileHandleEntry {
    std::int32_t Handle = 0;
    std::int64_t Position = 0;
};

// A locked byte range [Start, End] (End inclusive).
struct TKXDBLockRegionEntry {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::int64_t Length = 0;
};

class TKXDBFile : public TKXDBBaseObject {
public:
    TKXDBFile(TKXDBEngineManager& manager, const std::string& name);
    ~TKXDBFile() override;

    // The file size in bytes.
    virtual std::int64_t GetFileSize() = 0;
    // Creates (or empties) the file and opens a handle on it: the handle
    // number, or a negative engine error code.
    virtual std::int32_t CreateFile() = 0;
    // Opens a handle on the existing file: the handle number, or a negative
    // engine error code.
    virtual std::int32_t OpenFile() = 0;
    // Gives a handle back; false when the object has no such handle.
    virtual bool CloseFile(std::int32_t handle) = 0;
    // 0 or a negative engine error code; on success the object has the new name.
    virtual std::int32_t RenameFile(const std::string& newName) = 0;
    // 0 or a negative engine error code.
    virtual std::int32_t DeleteFile() = 0;
    // Bytes read at the handle's position (which advances); -1 when a disk
    // read fails.
    virtual std::int32_t ReadFile(std::int32_t handle, void* buffer, std::int32_t count) = 0;
    // Reads each request at its own offset for the handle (whose position
    // stays where it was), as ReadFile would: Result is the bytes read or -1
    // (Error then holds the system's reason). True when none failed. A disk
    // file hands them to the system together.
    virtual bool ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count);
    // Bytes written at the handle's position (which advances); -1 when a disk
    // write fails. A count of 0 ends the file at the position.
    virtual std::int32_t WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) = 0;
    // True when the file's buffers reached the disk.
    virtual bool FlushFile() = 0;
    // origin 0 from the start, 1 from the current position, 2 from the end:
    // the new position.
    virtual std::int64_t SeekFile(std::int32_t handle, int origin, std::int64_t offset) = 0;
    // Byte-range lock of [offset, offset + length - 1]; never waits.
    virtual bool LockRegion(std::int64_t length, std::int64_t offset) = 0;
    virtual bool UnlockRegion(std::int64_t length, std::int64_t offset) = 0;
    // Widens the one-byte regions at the offsets in own (sorted ascending)
    // into one region [offset, offset + length - 1], and the reverse, keeping
    // the one-byte regions at the offsets in keep. Files without system locks
    // refuse to widen.
    virtual bool LockRegionOver(std::int64_t /*length*/, std::int64_t /*offset*/,
                                const std::vector<std::int64_t>& /*own*/) {
        return false;
    }
    virtual bool UnlockRegionKeeping(std::int64_t /*length*/, std::int64_t /*offset*/,
                                     const std::vector<std::int64_t>& /*keep*/) {
        return false;
    }
    // Locks every part of [offset, offset + length - 1] that nobody holds,
    // each as a region of its own (offset and length, ascending). Files
    // without system locks lock nothing and answer false.
    virtual bool LockFreeParts(std::int64_t /*length*/, std::int64_t /*offset*/,
                               std::vector<std::pair<std::int64_t, std::int64_t>>& parts) {
        parts.clear();
        return false;
    }

    virtual bool IsMemoryFile() const = 0;
    // True for a disk-registry object that stays registered without open
    // handles (until it is deleted), and for one whose data are in memory.
    virtual bool StaysRegistered() const { return false; }
    virtual bool KeepsDataInMemory() const { return false; }

    // The file lock: guards handles, position and data. Re-entrant.
    void Lock() { fileLock_.Enter(); }
    void Unlock() { fileLock_.Leave(); }

    TKXDBEngineManager& EngineManager() const { return manager_; }
    const std::string& Name() const { return name_; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool Hidden() const { return hidden_; }
    void SetHidden(bool value) { hidden_ = value; }
    // Set for the next CreateFile: a file that exists already is refused
    // instead of emptied (a disk file is created with O_EXCL).
    bool MustBeNew() const { return mustBeNew_; }
    void SetMustBeNew(bool value) { mustBeNew_ = value; }
    std::int16_t OpenCount();
    std::int32_t LastHandleNumber() const { return lastHandle_; }
    // True when the handle number is open on this object.
    bool HasHandle(std::int32_t handle);
    // Number of locked regions held in the in-process list.
    std::size_t LockRegionCount();

protected:
    TKXDBCriticalSection& FileLock() { return fileLock_; }
    void SetName(const std::string& name) { name_ = name; }
    void SetReadOnlyAttribute(bool value) { readOnlyAttribute_ = value; }

    // Appends a handle entry with the next number and returns the number.
    std::int32_t AddHandle(std::int64_t position);
    bool RemoveHandle(std::int32_t handle);
    TKXDBFileHandleEntry* FindHandle(std::int32_t handle);
    bool HandleListEmpty() const { return handles_.empty(); }

    // The in-process list of locked regions, sorted by start. AddLockRegion
    // refuses a region that overlaps one in the list; RemoveLockRegion removes
    // the region starting at offset (with the given length unless length < 0).
    bool AddLockRegion(std::int64_t length, std::int64_t offset);
    bool RemoveLockRegion(std::int64_t length, std::int64_t offset);

private:
    TKXDBEngineManager& manager_;
    std::string name_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool readOnlyAttribute_ = false;
    bool temporary_ = false;
    bool hidden_ = false;
    bool mustBeNew_ = false;
    std::int32_t lastHandle_ = 0;
    std::vector<TKXDBFileHandleEntry> handles_;
    std::vector<TKXDBLockRegionEntry> regions_;
    TKXDBCriticalSection regionLock_;
    TKXDBCriticalSection fileLock_;
};

// A file on disk. All engine handles share the one system handle; each keeps
// its own position, and reads and writes are positioned system calls.
class TKXDBPhysicalFile final : public TKXDBFile {
public:
    TKXDBPhysicalFile(TKXDBEngineManager& manager, const std::string& name);
    ~TKXDBPhysicalFile() override;

    std::int64_t GetFileSize() override;
    std::int32_t CreateFile() override;
    std::int32_t OpenFile() override;
    bool CloseFile(std::int32_t handle) override;
    std::int32_t RenameFile(const std::string& newName) override;
    std::int32_t DeleteFile() override;
    std::int32_t ReadFile(std::int32_t handle, void* buffer, std::int32_t count) override;
    bool ReadFileAtMany(std::int32_t handle, TOSReadRequest* requests, std::size_t count) override;
    std::int32_t WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) override;
    bool FlushFile() override;
    std::int64_t SeekFile(std::int32_t handle, int origin, std::int64_t offset) override;
    bool LockRegion(std::int64_t length, std::int64_t offset) override;
    bool LockRegionOver(std::int64_t length, std::int64_t offset, const std::vector<std::int64_t>& own) override;
    bool UnlockRegionKeeping(std::int64_t length, std::int64_t offset,
                             const std::vector<std::int64_t>& keep) override;
    bool UnlockRegion(std::int64_t length, std::int64_t offset) override;
    bool LockFreeParts(std::int64_t length, std::int64_t offset,
                       std::vector<std::pair<std::int64_t, std::int64_t>>& parts) override;
    bool IsMemoryFile() const override { return false; }

    TKXDBOSHandle OSHandle() const { return osHandle_; }

private:
    TKXDBOSHandle osHandle_ = kOSInvalidHandle;
};

// A file kept in memory, in pages of 65,536 bytes: byte n of the file is byte
// n mod 65,536 of page n div 65,536. Pages never move once allocated, and the
// bytes between the size and the capacity are always zero.
class TKXDBMemoryFile final : public TKXDBFile {
public:
    static constexpr std::int64_t PageSize = 65536;

    TKXDBMemoryFile(TKXDBEngineManager& manager, const std::string& name);
    ~TKXDBMemoryFile() override;

    std::int64_t GetFileSize() override;
    std::int32_t CreateFile() override;
    std::int32_t OpenFile() override;
    bool CloseFile(std::int32_t handle) override;
    std::int32_t RenameFile(const std::string& newName) override;
    std::int32_t DeleteFile() override;
    std::int32_t ReadFile(std::int32_t handle, void* buffer, std::int32_t count) override;
    std::int32_t WriteFile(std::int32_t handle, const void* buffer, std::int32_t count) override;
    bool FlushFile() override;
    std::int64_t SeekFile(std::int32_t handle, int origin, std::int64_t offset) override;
    bool LockRegion(std::int64_t length, std::int64_t offset) override;
    bool UnlockRegion(std::int64_t length, std::int64_t offset) override;
    bool IsMemoryFile() const override { return true; }

    // Bytes covered by the pages: a multiple of 65,536.
    std::int64_t Capacity();
    // Grows the pages to cover size bytes (rounded up to whole pages); a size
    // of 0 frees every page. Capacity never shrinks otherwise.
    void SetCapacity(std::int64_t size);

private:
    using TPage = std::array<std::uint8_t, PageSize>;

    void FreePages();
    void ZeroRange(std::int64_t from, std::int64_t to);

    std::vector<std::unique_ptr<TPage>> pages_;
    std::int64_t size_ = 0;
};

}  // namespace kxdb
