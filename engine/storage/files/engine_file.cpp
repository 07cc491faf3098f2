/*
 * Gives one named file to the engine by passing its calls on to the engine manager and a shared
 * file object. Open and CreateNew get that object and a handle from the manager, reads, writes,
 * seeks and locks go through the pair, and Close gives it back. The handle's position is shared
 * state, so the calls that work at an offset keep the access section from the seek to the end of
 * the transfer. Failures mostly surface as raised engine errors that name the file; seeks, range
 * locks and batched reads answer through their results instead.
 */
#include "engine/storage/files/engine_file.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "engine/base/errors.h"

namespace kxdb {

TKXDBEngineFile::TKXDBEngineFile(TKXDBEngineManager& manager) : manager_(manager) {}

TKXDBEngineFile::~TKXDBEngineFile() {
    try {
        // During destruction a virtual call no longer reaches a derived override, and the
        // qualified name makes that plain. A derived class with closing work of its own has to do
        // it in its own destructor.
        if (open_) TKXDBEngineFile::Close();
    } catch (...) {
        // A destructor must not throw; the handle is given back by the file
        // layer's own cleanup at shutdown.
    }
}

std::string TKXDBEngineFile::GetFileName() { return fileName_; }

void TKXDBEngineFile::RaiseFileError(std::uint16_t code) {
    TKXDBErrorItems items;
    items.Table = GetFileName();
    // A disk file is named as the system shows it ("/" on Linux, not the
    // engine's "\").
    const int lastError = OSLastError();
    std::string systemPath;
    if (!inMemory_ && OSResolvePath(items.Table, systemPath)) items.Table = systemPath;
    // Resolving the path may change the system's last error. It is put back so that RaiseError
    // still finds the reason of the failure being reported.
    OSSetLastError(lastError);
    RaiseError(code, items);
}

// Zero and positive results pass, since Open and CreateNew receive their handle this way. A result
// of -11010 raises error 11010.
void TKXDBEngineFile::CheckResult(std::int32_t result) {
    if (result < 0) RaiseFileError(static_cast<std::uint16_t>(-result));
}

bool TKXDBEngineFile::Exists() { return manager_.FileExists(fileName_, inMemory_); }

void TKXDBEngineFile::Open() {
    if (!Exists()) RaiseFileError(KXDB_OSENOENT);
    fileReadOnly_ = false;
    TKXDBFile* file = nullptr;
    // Locals take what OpenFile hands back, so a failure raised by CheckResult leaves the object's
    // shared file, handle and readOnly_ as they were.
    bool readOnly = readOnly_;
    bool readOnlyAttribute = false;
    // The lock file is opened with the hidden attribute.
    const std::int32_t result =
        manager_.OpenFile(fileName_, inMemory_, exclusive_, temporary_, lockFile_, readOnly, readOnlyAttribute, file);
    CheckResult(result);
    sharedFile_ = file;
    handle_ = result;
    readOnly_ = readOnly;
    fileReadOnly_ = readOnlyAttribute;
    open_ = true;
}

void TKXDBEngineFile::CreateNew() {
    TKXDBFile* file = nullptr;
    const std::int32_t result =
        manager_.CreateFile(fileName_, inMemory_, temporary_, lockFile_, file, spill_, createMustBeNew_);
    CheckResult(result);
    sharedFile_ = file;
    handle_ = result;
    open_ = true;
}

void TKXDBEngineFile::Close() {
    if (handle_ > 0 && sharedFile_) {
        TKXDBFile* file = sharedFile_;
        const std::int32_t handle = handle_;
        // The fields are cleared before the manager is called. If CloseFile throws, the object
        // already counts as closed and the destructor does not give the same handle back twice.
        sharedFile_ = nullptr;
        handle_ = 0;
        open_ = false;
        manager_.CloseFile(file, inMemory_, handle);
    }
    open_ = false;
}

void TKXDBEngineFile::Delete() { CheckResult(manager_.DeleteFile(fileName_, inMemory_)); }

void TKXDBEngineFile::Rename(const std::string& newName) {
    CheckResult(manager_.RenameFile(fileName_, inMemory_, newName));
    // Reached only when the rename succeeded; after a failure the object still goes by the old
    // name.
    fileName_ = newName;
}

void TKXDBEngineFile::CopyToFile(const std::string& targetName, std::int32_t compressionLevel,
                                 std::int32_t progressStep, const TKXDBCopyProgressEvent& progress, void* userData) {
    if (!sharedFile_) RaiseFileError(KXDB_READERR);
    CheckResult(manager_.CopyToFile(sharedFile_, handle_, progressStep, progress, userData, compressionLevel,
                                    targetName, inMemory_));
}

void TKXDBEngineFile::CopyFromFile(const std::string& sourceName, std::int32_t progressStep,
                                   const TKXDBCopyProgressEvent& progress, void* userData) {
    if (!sharedFile_) RaiseFileError(KXDB_WRITEERR);
    CheckResult(
        manager_.CopyFromFile(sharedFile_, handle_, progressStep, progress, userData, sourceName, inMemory_));
}

void TKXDBEngineFile::CopyIntoFile(TKXDBEngineFile& target, std::int32_t compressionLevel,
                                   std::int32_t progressStep, const TKXDBCopyProgressEvent& progress,
                                   void* userData) {
    if (!sharedFile_) RaiseFileError(KXDB_READERR);
    // Raised on the target, so that the message names the file that is not open. CopyPartFrom and
    // SkipPart do the same for their source.
    if (!target.sharedFile_) target.RaiseFileError(KXDB_WRITEERR);
    CheckResult(manager_.CopyToOpenFile(sharedFile_, handle_, progressStep, progress, userData, compressionLevel,
                                        target.sharedFile_, target.handle_));
}

void TKXDBEngineFile::CopyPartFrom(TKXDBEngineFile& source, std::int64_t byteCount, std::int32_t progressStep,
                                   const TKXDBCopyProgressEvent& progress, void* userData) {
    if (!source.sharedFile_) source.RaiseFileError(KXDB_READERR);
    if (!sharedFile_) RaiseFileError(KXDB_WRITEERR);
    CheckResult(manager_.CopyFromOpenFile(sharedFile_, handle_, progressStep, progress, userData, byteCount,
                                          source.sharedFile_, source.handle_));
}

// Works on the source alone; this object need not be open.
void TKXDBEngineFile::SkipPart(TKXDBEngineFile& source, std::int64_t byteCount) {
    if (!source.sharedFile_) source.RaiseFileError(KXDB_READERR);
    CheckResult(manager_.SkipCopy(source.sharedFile_, source.handle_, byteCount));
}

std::int32_t TKXDBEngineFile::ReadBuffer(void* target, std::int32_t count, bool allowShort) {
    if (!sharedFile_) RaiseFileError(KXDB_READERR);
    std::int32_t got = sharedFile_->ReadFile(handle_, target, count);
    if (got < 0) {
        // A failing system read is never a short read that may be accepted.
        RaiseFileError(KXDB_READERR);
    }
    // With 100 bytes left and a count of 512, the call returns 100 when short reads are allowed
    // and raises otherwise.
    if (got < count && !allowShort) RaiseFileError(KXDB_READERR);
    return got;
}

void TKXDBEngineFile::ReadString(std::string& text, bool allowShort) {
    std::uint8_t length = 0;
    // The length byte is required even when allowShort is set; the allowance covers the characters
    // only.
    ReadBuffer(&length, 1, false);
    text.assign(length, '\0');
    const std::int32_t got = ReadBuffer(text.data(), length, allowShort);
    // Drops the padding that a short read left unfilled: a length of 10 with 4 characters read
    // gives a text of 4.
    text.resize(static_cast<std::size_t>(got));
}

void TKXDBEngineFile::WriteBuffer(const void* source, std::int32_t count) {
    if (!sharedFile_) RaiseFileError(KXDB_WRITEERR);
    const std::int32_t written = sharedFile_->WriteFile(handle_, source, count);
    // The second test matters for a negative count: a physical file answers a count of -1 with -1,
    // which is not less than the count.
    if (written < count || written < 0) RaiseFileError(KXDB_WRITEERR);
}

void TKXDBEngineFile::WriteString(const std::string& text) {
    // Longer texts are cut to what one length byte can tell: 300 characters are stored as 255.
    const std::uint8_t length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255));
    WriteBuffer(&length, 1);
    // An empty text must stop after its length byte, because WriteBuffer with a count of 0 would
    // end the file at this position.
    if (length > 0) WriteBuffer(text.data(), length);
}

void TKXDBEngineFile::FlushOSBuffers() {
    if (sharedFile_) sharedFile_->FlushFile();
}

std::int64_t TKXDBEngineFile::Seek(int origin, std::int64_t offset) {
    if (!sharedFile_) return 0;
    return sharedFile_->SeekFile(handle_, origin, offset);
}

std::int64_t TKXDBEngineFile::GetSize() {
    if (!sharedFile_) return 0;
    TKXDBFileAccessGuard access(*this);
    // The size is found by moving the handle to the end, so the old position is noted first and
    // restored afterwards. At position 40 of a 1000-byte file the three seeks give 40, 1000 and 40
    // again.
    const std::int64_t position = Seek(1, 0);
    const std::int64_t size = Seek(2, 0);
    Seek(0, position);
    return size;
}

bool TKXDBEngineFile::LockRange(bool lock, std::int64_t offset, std::int64_t length) {
    if (!sharedFile_) return false;
    // The shared file takes the length first and the offset second, the reverse of this class.
    // Both are 64-bit integers, so the compiler would not notice a swap.
    return lock ? sharedFile_->LockRegion(length, offset) : sharedFile_->UnlockRegion(length, offset);
}

bool TKXDBEngineFile::LockRangeOver(std::int64_t offset, std::int64_t length,
                                    const std::vector<std::int64_t>& own) {
    return sharedFile_ && sharedFile_->LockRegionOver(length, offset, own);
}

bool TKXDBEngineFile::UnlockRangeKeeping(std::int64_t offset, std::int64_t length,
                                         const std::vector<std::int64_t>& keep) {
    return sharedFile_ && sharedFile_->UnlockRegionKeeping(length, offset, keep);
}

bool TKXDBEngineFile::LockFreeParts(std::int64_t offset, std::int64_t length,
                                    std::vector<std::pair<std::int64_t, std::int64_t>>& parts) {
    parts.clear();
    return sharedFile_ && sharedFile_->LockFreeParts(length, offset, parts);
}

// Begin and end must see the same shared file. Closing this object in between would make EndAccess
// do nothing and leave the section held.
void TKXDBEngineFile::BeginAccess() {
    if (sharedFile_) sharedFile_->Lock();
}

void TKXDBEngineFile::EndAccess() {
    if (sharedFile_) sharedFile_->Unlock();
}

std::int32_t TKXDBEngineFile::ReadAt(std::int64_t offset, void* target, std::int32_t count, bool allowShort) {
    if (!sharedFile_) RaiseFileError(KXDB_READERR);
    // The guard leaves the section even when ReadBuffer raises. Afterwards the handle stands
    // behind the bytes read, not where it was before the call.
    TKXDBFileAccessGuard access(*this);
    Seek(0, offset);
    return ReadBuffer(target, count, allowShort);
}

bool TKXDBEngineFile::ReadManyAt(TOSReadRequest* requests, std::size_t count) {
    if (!sharedFile_) {
        // Each request is marked as failed, because callers look for the outcome there and no
        // error is raised. An empty batch has no failed request and so returns true.
        for (std::size_t i = 0; i < count; ++i) {
            requests[i].Result = -1;
            requests[i].Error = EBADF;
        }
        return count == 0;
    }
    TKXDBFileAccessGuard access(*this);
    return sharedFile_->ReadFileAtMany(handle_, requests, count);
}

void TKXDBEngineFile::WriteAt(std::int64_t offset, const void* source, std::int32_t count) {
    if (!sharedFile_) RaiseFileError(KXDB_WRITEERR);
    TKXDBFileAccessGuard access(*this);
    Seek(0, offset);
    // A count of 0 ends the file at offset, as WriteBuffer does at the position.
    WriteBuffer(source, count);
}

}  // namespace kxdb
