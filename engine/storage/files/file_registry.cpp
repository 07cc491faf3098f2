#include "engine/storage/files/file_registry.h"

#include <algorithm>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/os_services.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/spill_file.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"

namespace kxdb {

namespace {

class WriteGuard {
public:
    explicit WriteGuard(TKXDBReadWriteLock& lock) : lock_(lock) { lock_.BeginWrite(); }
    ~WriteGuard() { lock_.EndWrite(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    TKXDBReadWriteLock& lock_;
};

class ReadGuard {
public:
    explicit ReadGuard(TKXDBReadWriteLock& lock) : lock_(lock) { lock_.BeginRead(); }
    ~ReadGuard() { lock_.EndRead(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    TKXDBReadWriteLock& lock_;
};

// Index of the first character of the file-name part of a path.
std::size_t FileNamePart(const std::string& path) {
    const std::size_t p = path.find_last_of("\\/:");
    return p == std::string::npos ? 0 : p + 1;
}

std::unique_ptr<TKXDBFile> NewFileObject(TKXDBEngineManager& manager, const std::string& name, bool inMemory,
                                         bool spill = false) {
    if (inMemory) return std::make_unique<TKXDBMemoryFile>(manager, name);
    if (spill) return std::make_unique<TKXDBSpillFile>(manager, name);
    return std::make_unique<TKXDBPhysicalFile>(manager, name);
}

}  // namespace

namespace {

// A file name as the registries compare it: trimmed, and where its name
// begins behind the folder (behind the last separator or drive colon).
struct TFileNameParts {
    std::string_view whole;
    std::size_t nameAt = 0;
};

TFileNameParts SplitFileName(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    const std::string_view path = std::string_view(s).substr(begin, end - begin);
    std::size_t p = path.size();
    while (p > 0 && path[p - 1] != '\\' && path[p - 1] != '/' && path[p - 1] != ':') --p;
    return {path, p};
}

int CompareFileNameParts(const TFileNameParts& a, const TFileNameParts& b) {
    const std::string_view x = a.whole;
    const std::string_view y = b.whole;
    // A look-up that finds its file compares the same bytes last.
    if (x == y) return 0;
    const std::size_t xs = a.nameAt;
    const std::size_t ys = b.nameAt;
    const auto unified = [](char c) { return static_cast<unsigned char>(c == '/' ? '\\' : c); };
    // Files of one folder share its path byte for byte: the character walk
    // is needed only where the folders' texts differ.
    const bool sameFolderBytes = xs == ys && x.substr(0, xs) == y.substr(0, ys);
    // Paths of neighbouring folders share a long start: it is passed over
    // eight bytes at a time.
    std::size_t start = 0;
    if (!sameFolderBytes) {
        const std::size_t common = std::min(xs, ys);
        while (start + 8 <= common && std::memcmp(x.data() + start, y.data() + start, 8) == 0) start += 8;
    }
    for (std::size_t i = start; !sameFolderBytes && i < xs && i < ys; ++i) {
        if (x[i] == y[i]) continue;
        const unsigned char cx = unified(x[i]);
        const unsigned char cy = unified(y[i]);
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (xs != ys) return xs < ys ? -1 : 1;
    return CompareTextNoCaseView(x.substr(xs), y.substr(ys));
}

}  // namespace

int CompareFileNameTexts(const std::string& a, const std::string& b) {
    // Folders that differ in case are different folders; a file's name
    // within its folder is found whatever its case. The registry compares
    // on every look-up: the paths are compared where they lie, only the
    // names are copied.
    return CompareFileNameParts(SplitFileName(a), SplitFileName(b));
}

bool SameFolderText(std::string_view a, std::string_view b) {
    // Separators of either kind are one; trailing ones are left out, but a
    // lone separator (the root) stays.
    const auto trimmed = [](std::string_view path) {
        while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
        return path;
    };
    a = trimmed(a);
    b = trimmed(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '/' ? '\\' : a[i];
        const char y = b[i] == '/' ? '\\' : b[i];
        if (x != y) return false;
    }
    return true;
}

int CompareFileNames(const TKXDBFile& file, const std::string& name) {
    return CompareFileNameTexts(file.Name(), name);
}

bool TKXDBEngineManager::FindOpenFile(const std::string& name, bool inMemory, std::int32_t& position) {
    const TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    // The name sought is taken apart once for the whole search.
    const TFileNameParts sought = SplitFileName(name);
    int lo = 0;
    int hi = list.Count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareFileNameParts(SplitFileName(list.GetItem(mid)->Name()), sought);
        if (c == 0) {
            position = mid;
            return true;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    position = lo;
    return false;
}

int TKXDBEngineManager::OpenFileCount(bool inMemory) const {
    return inMemory ? memoryFiles_.Count() : diskFiles_.Count();
}

TKXDBFile* TKXDBEngineManager::GetOpenFile(bool inMemory, int index) const {
    return inMemory ? memoryFiles_.GetItem(index) : diskFiles_.GetItem(index);
}

std::int32_t TKXDBEngineManager::CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden,
                                            TKXDBFile*& file, bool spill, bool mustBeNew) {
    file = nullptr;
    TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    WriteGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    std::int32_t position = 0;
    if (FindOpenFile(name, inMemory, position)) {
        TKXDBFile* existing = list.GetItem(position);
        if (existing->OpenCount() > 0) return -KXDB_OSEACCES;
        // A memory file in the list exists; a disk file is asked on disk.
        if (mustBeNew && inMemory) return -KXDB_OSEACCES;
        existing->SetTemporary(temporary);
        existing->SetHidden(hidden);
        existing->SetExclusive(true);
        existing->SetReadOnly(false);
        existing->SetMustBeNew(mustBeNew);
        const std::int32_t handle = existing->CreateFile();
        existing->SetMustBeNew(false);
        if (handle > 0) file = existing;
        return handle;
    }
    std::unique_ptr<TKXDBFile> created = NewFileObject(*this, name, inMemory, spill);
    created->SetTemporary(temporary);
    created->SetHidden(hidden);
    created->SetExclusive(true);
    created->SetMustBeNew(mustBeNew);
    const std::int32_t handle = created->CreateFile();
    created->SetMustBeNew(false);
    if (handle > 0) {
        file = created.get();
        list.Insert(position, created.release());
    }
    return handle;
}

std::int32_t TKXDBEngineManager::OpenFile(const std::string& name, bool inMemory, bool exclusive, bool temporary,
                                          bool hidden, bool& readOnly, bool& readOnlyAttribute, TKXDBFile*& file) {
    file = nullptr;
    readOnlyAttribute = false;
    TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    WriteGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    std::int32_t position = 0;
    TKXDBFile* target = nullptr;
    std::int32_t handle = 0;
    if (FindOpenFile(name, inMemory, position)) {
        target = list.GetItem(position);
        if (target->OpenCount() > 0) {
            if (target->Exclusive() || exclusive) return -KXDB_OSEACCES;
        } else {
            target->SetExclusive(exclusive);
            target->SetTemporary(temporary);
            target->SetHidden(hidden);
            target->SetReadOnly(readOnly);
        }
        handle = target->OpenFile();
        if (handle <= 0) return handle;
    } else {
        if (inMemory) return -KXDB_OSENOENT;
        std::unique_ptr<TKXDBFile> opened = NewFileObject(*this, name, false);
        opened->SetExclusive(exclusive);
        opened->SetTemporary(temporary);
        opened->SetHidden(hidden);
        opened->SetReadOnly(readOnly);
        handle = opened->OpenFile();
        if (handle <= 0) return handle;
        target = opened.get();
        list.Insert(position, opened.release());
    }
    file = target;
    readOnly = target->ReadOnly();
    readOnlyAttribute = target->ReadOnlyAttribute();
    return handle;
}

std::int32_t TKXDBEngineManager::CloseFile(TKXDBFile* file, bool inMemory, std::int32_t handle) {
    TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    WriteGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    const int index = file ? list.IndexOf(file) : -1;
    if (index < 0 || file->OpenCount() == 0) return -KXDB_OSENOENT;
    if (!file->CloseFile(handle)) return -KXDB_OSEBADF;
    if (file->OpenCount() == 0 && (file->Temporary() || (!inMemory && !file->StaysRegistered()))) {
        // A disk file leaves the registry with its last handle (a temporary
        // one is deleted from the disk first); a memory file, and a disk
        // file that stays registered, keep their data unless temporary.
        if (file->Temporary()) file->DeleteFile();
        list.Delete(index);
    }
    return 0;
}

std::int32_t TKXDBEngineManager::RenameFile(const std::string& oldName, bool inMemory, const std::string& newName) {
    TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    WriteGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    std::int32_t position = 0;
    if (FindOpenFile(newName, inMemory, position)) return -KXDB_OSEACCES;
    if (FindOpenFile(oldName, inMemory, position)) {
        TKXDBFile* file = list.GetItem(position);
        if (file->OpenCount() > 0) return -KXDB_OSEACCES;
        const std::int32_t result = file->RenameFile(newName);
        if (result != 0) return result;
        list.Extract(position);
        std::int32_t newPosition = 0;
        FindOpenFile(newName, inMemory, newPosition);
        list.Insert(newPosition, file);
        return 0;
    }
    if (inMemory) return -KXDB_OSENOENT;
    if (!OSRenameFile(oldName, newName)) return -RecordFileOSError();
    ReportFileEvent(TKXDBFileEvent::Rename, oldName, 0, nullptr, 0, newName);
    return 0;
}

std::int32_t TKXDBEngineManager::DeleteFile(const std::string& name, bool inMemory) {
    TKXDBObjectList<TKXDBFile>& list = inMemory ? memoryFiles_ : diskFiles_;
    WriteGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    std::int32_t position = 0;
    if (FindOpenFile(name, inMemory, position)) {
        TKXDBFile* file = list.GetItem(position);
        if (file->OpenCount() > 0) return -KXDB_OSEACCES;
        const std::int32_t result = file->DeleteFile();
        if (result != 0) return result;
        list.Delete(position);
        return 0;
    }
    if (inMemory) return -KXDB_OSENOENT;
    if (!OSDeleteFile(name)) return -RecordFileOSError();
    ReportFileEvent(TKXDBFileEvent::Delete, name);
    return 0;
}

bool TKXDBEngineManager::FileExists(const std::string& name, bool inMemory) {
    if (!inMemory) {
        {
            // A disk file whose data are still in memory exists only here.
            ReadGuard guard(diskFilesLock_);
            std::int32_t position = 0;
            if (FindOpenFile(name, false, position) && diskFiles_.GetItem(position)->StaysRegistered()) return true;
        }
        return OSFileExists(name);
    }
    ReadGuard guard(memoryFilesLock_);
    std::int32_t position = 0;
    return FindOpenFile(name, true, position);
}

bool TKXDBEngineManager::FileRegistered(const std::string& name, bool inMemory) {
    ReadGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    std::int32_t position = 0;
    return FindOpenFile(name, inMemory, position);
}

void TKXDBEngineManager::ListFiles(bool inMemory, const std::string& pattern, std::vector<std::string>& list,
                                   bool withExtension, bool withPath) {
    if (!inMemory) {
        ListFileNames(list, pattern, withExtension);
    } else {
        list.clear();
    }
    // A memory file is listed when it lies in the pattern's directory and its
    // file name matches the pattern's name part, as a directory listing would
    // give it (files of other directories, below it included, are not); so
    // is a disk file whose data are still in memory.
    const std::size_t patternStart = FileNamePart(pattern);
    const std::string directory = pattern.substr(0, patternStart);
    std::string namePattern = pattern.substr(patternStart);
    if (namePattern == "*.*") namePattern = "*";
    ReadGuard guard(inMemory ? memoryFilesLock_ : diskFilesLock_);
    for (TKXDBFile* file : inMemory ? memoryFiles_ : diskFiles_) {
        if (!inMemory && !file->KeepsDataInMemory()) continue;
        const std::string name = TrimText(file->Name());
        const std::size_t nameStart = FileNamePart(name);
        if (CompareTextNoCase(name.substr(0, nameStart), TrimText(directory)) != 0) continue;
        const std::string fileName = name.substr(nameStart);
        if (!MatchesWildcard(fileName, namePattern, false, false)) continue;
        std::string entry = withExtension ? fileName : RemoveFileExt(fileName);
        if (withPath && inMemory) entry = name.substr(0, nameStart) + entry;
        list.push_back(entry);
    }
}

std::string TKXDBEngineManager::MakeUniqueFileName(const std::string& directory, const std::string& extension,
                                                   bool inMemory) {
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
    const std::int64_t id = std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(OSCurrentThreadID())));
    prefix += std::to_string(id).substr(0, 5);
    for (std::uint64_t n = 0;; ++n) {
        std::string candidate = prefix + std::to_string(n) + extension;
        if (!FileExists(candidate, inMemory)) return candidate;
    }
}

void TKXDBEngineManager::ClearDiskFiles() {
    WriteGuard guard(diskFilesLock_);
    diskFiles_.Clear();
}

void TKXDBEngineManager::ClearMemoryFiles() {
    WriteGuard guard(memoryFilesLock_);
    memoryFiles_.Clear();
}

}  // namespace kxdb
