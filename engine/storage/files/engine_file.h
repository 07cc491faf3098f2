#pragma once
// A named file that the engine reads and writes by position.
//
// TKXDBEngineFile binds one handle of a shared file object (TKXDBFile, one
// per file name in the process) and turns the file layer's result codes into
// raised engine errors. Position and byte-range locks belong to the handle.
// The table files derive from it through TKXDBBufferedFile; the lock file and
// the copy and backup code use it as it is.
#include <cstdint>
#include <string>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/sync.h"
#include "engine/storage/files/file.h"

namespace kxdb {

class TKXDBEngineFile : public TKXDBBaseObject {
public:
    explicit TKXDBEngineFile(TKXDBEngineManager& manager = GetEngineManager());
    // Closes the file when it is open.
    ~TKXDBEngineFile() override;

    // The name used in error messages: the file name here; the table files
    // answer with the table's name.
    virtual std::string GetFileName();

    // Raises 11010 when the file does not exist; other failures of the file
    // layer are raised as their codes. The file stays closed after a failure.
    virtual void Open();
    // Gives the handle back (the shared file closes with its last user).
    virtual void Close();
    // Creates (or empties) the file and opens it.
    virtual void CreateNew();
    // Deletes or renames the named file (open or closed as the file layer
    // allows). After a rename the object carries the new name.
    virtual void Delete();
    virtual void Rename(const std::string& newName);

    // Copies through the engine manager's stored-copy operations (plain, or
    // compressed for a level above 0). A negative result is raised.
    // Creates targetName and copies the whole file into it.
    virtual void CopyToFile(const std::string& targetName, std::int32_t compressionLevel, std::int32_t progressStep,
                            const TKXDBCopyProgressEvent& progress, void* userData);
    // Replaces this file's content from the start with the copy in sourceName.
    virtual void CopyFromFile(const std::string& sourceName, std::int32_t progressStep,
                              const TKXDBCopyProgressEvent& progress, void* userData);
    // Writes a copy of the whole file at the target's current position.
    virtual void CopyIntoFile(TKXDBEngineFile& target, std::int32_t compressionLevel, std::int32_t progressStep,
                              const TKXDBCopyProgressEvent& progress, void* userData);
    // Reads a stored copy of byteCount bytes at the source's position and
    // writes it at this file's position.
    virtual void CopyPartFrom(TKXDBEngineFile& source, std::int64_t byteCount, std::int32_t progressStep,
                              const TKXDBCopyProgressEvent& progress, void* userData);
    // Moves the source's position past a stored copy of byteCount bytes.
    virtual void SkipPart(TKXDBEngineFile& source, std::int64_t byteCount);

    // Reads at this handle's position; raises 9217 without a file or when
    // fewer bytes come back and allowShort is false. Returns the bytes read.
    virtual std::int32_t ReadBuffer(void* target, std::int32_t count, bool allowShort = false);
    // A length byte, then that many characters (a short read of the
    // characters raises 9217 unless allowed).
    virtual void ReadString(std::string& text, bool allowShort = false);
    // Writes at the position; raises 9218 without a file or on a short write.
    // A count of 0 ends the file at the position.
    virtual void WriteBuffer(const void* source, std::int32_t count);
    // Asks the shared file to have the system write its buffers to disk.
    virtual void FlushOSBuffers();
    // Copies bytes [offset, offset + count) as the file holds them when this
    // handle knows them without reading (the table files keep the images of
    // their recent small reads and writes); false when any byte is unknown.
    virtual bool CopyKnownImage(std::int64_t /*offset*/, void* /*target*/, std::int32_t /*count*/) { return false; }
    // The same bytes in place when one kept image holds all of them; null
    // otherwise. Valid until the next write, read or cut through this handle.
    virtual const std::uint8_t* KnownImage(std::int64_t /*offset*/, std::int32_t /*count*/) { return nullptr; }

    // A length byte L (the text's length, at most 255), then L characters.
    void WriteString(const std::string& text);

    bool Exists();
    // origin 0 from the start, 1 from the current position, 2 from the end;
    // 0 without a file.
    std::int64_t Seek(int origin, std::int64_t offset);
    // The file size; the position is kept. 0 without a file.
    std::int64_t GetSize();
    // Locks (lock = true) or unlocks the byte range for this handle; false
    // without a file or when refused.
    bool LockRange(bool lock, std::int64_t offset, std::int64_t length);
    // TKXDBFile::LockRegionOver and UnlockRegionKeeping through the shared file.
    bool LockRangeOver(std::int64_t offset, std::int64_t length, const std::vector<std::int64_t>& own);
    bool UnlockRangeKeeping(std::int64_t offset, std::int64_t length, const std::vector<std::int64_t>& keep);
    // TKXDBFile::LockFreeParts through the shared file.
    bool LockFreeParts(std::int64_t offset, std::int64_t length,
                       std::vector<std::pair<std::int64_t, std::int64_t>>& parts);
    // The shared file's access section: a seek and the read or write that
    // follows it run inside one section.
    void BeginAccess();
    void EndAccess();

    // Seek to offset and read or write inside one access section (the
    // pattern of every header read and write).
    std::int32_t ReadAt(std::int64_t offset, void* target, std::int32_t count, bool allowShort = false);
    virtual void WriteAt(std::int64_t offset, const void* source, std::int32_t count);
    // Many reads, each at its own offset, inside one access section; the
    // system gets them together. Raises nothing: each request's Result is
    // its bytes (short only at the file's end) or -1. False without a file
    // or when any request failed.
    bool ReadManyAt(TOSReadRequest* requests, std::size_t count);

    TKXDBEngineManager& EngineManager() const { return manager_; }
    TKXDBFile* SharedFile() const { return sharedFile_; }
    std::int32_t Handle() const { return handle_; }

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    bool InMemory() const { return inMemory_; }
    void SetInMemory(bool value) { inMemory_ = value; }
    // A disk file made by CreateNew keeps its data in memory while the
    // process has memory for such files (spill_file.h).
    bool SpillFromMemory() const { return spill_; }
    void SetSpillFromMemory(bool value) { spill_ = value; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value) { exclusive_ = value; }
    // Input: open read-only. Output: the file could only be opened read-only.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    // The file itself is flagged read-only (set by Open).
    bool FileReadOnly() const { return fileReadOnly_; }
    bool IsOpen() const { return open_; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool LockFile() const { return lockFile_; }
    void SetLockFile(bool value) { lockFile_ = value; }
    // Set: CreateNew refuses a file that exists (11013) instead of emptying
    // it, so that of two creators of one file only one gets it.
    bool CreateMustBeNew() const { return createMustBeNew_; }
    void SetCreateMustBeNew(bool value) { createMustBeNew_ = value; }

protected:
    // Raises code with GetFileName() as the table context.
    [[noreturn]] void RaiseFileError(std::uint16_t code);
    // A negative file-layer result -c raises c.
    void CheckResult(std::int32_t result);

private:
    TKXDBEngineManager& manager_;
    bool inMemory_ = false;
    bool spill_ = false;
    bool createMustBeNew_ = false;
    TKXDBFile* sharedFile_ = nullptr;
    std::string fileName_;
    std::int32_t handle_ = 0;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool fileReadOnly_ = false;
    bool open_ = false;
    bool temporary_ = false;
    bool lockFile_ = false;
};

// Scoped BeginAccess/EndAccess.
class TKXDBFileAccessGuard {
public:
    explicit TKXDBFileAccessGuard(TKXDBEngineFile& file) : file_(file) { file_.BeginAccess(); }
    ~TKXDBFileAccessGuard() { file_.EndAccess(); }
    TKXDBFileAccessGuard(const TKXDBFileAccessGuard&) = delete;
    TKXDBFileAccessGuard& operator=(const TKXDBFileAccessGuard&) = delete;

private:
    TKXDBEngineFile& file_;
};

}  // namespace kxdb
