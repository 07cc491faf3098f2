#include "engine/base/os_services.h"

#include "engine/base/codepage.h"

#include "engine/base/errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sched.h>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <atomic>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kxdb {

namespace {

// ---- last error --------------------------------------------------------------

thread_local int t_lastError = 0;

// Records a failure of this layer for the calling thread.
void SetFailure(int code) {
    t_lastError = code;
    errno = code;
}

// Records the errno of the system call that just failed.
void FailFromErrno() { SetFailure(errno != 0 ? errno : EIO); }

// ---- paths -------------------------------------------------------------------

// Case folding over Windows-1252 letters: ASCII, the Latin-1 range and the
// few letters of 0x8A..0x9F.
unsigned char FoldChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: return c;
    }
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldChar(static_cast<unsigned char>(a[i])) != FoldChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Logical paths are Windows-1252 with "\" separators; the file system takes
// UTF-8 with "/".
std::string ToSystemSeparators(const std::string& path) {
    std::string p = Cp1252ToUtf8(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

bool PathExists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> SplitComponents(const std::string& p) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Finds the one entry of dir whose name equals name case-insensitively.
// Returns 0 none, 1 found (match set), 2 ambiguous.
int ScanDirectory(const std::string& dir, const std::string& name, std::string& match) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return 0;
    int found = 0;
    const std::string wanted = Utf8ToCp1252(name);
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // A name of plain ASCII is its own Windows-1252 spelling: only a
        // name of the wanted length is compared, and nothing converted.
        const bool ascii = std::all_of(entry.begin(), entry.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii ? SameNameNoCase(entry, wanted) : SameNameNoCase(Utf8ToCp1252(entry), wanted)) {
            if (found == 1) {
                found = 2;
                break;
            }
            match = entry;
            found = 1;
        }
    }
    closedir(d);
    return found;
}

// Resolves a logical path. system receives the system path: existing
// components with their actual spelling, the rest as given. existing tells
// whether the whole path names something that exists.
bool Resolve(const std::string& logical, std::string& system, bool& existing) {
    std::string p = ToSystemSeparators(logical);
    existing = false;
    if (p.empty()) {
        system.clear();
        return true;
    }
    if (PathExists(p)) {
        system = p;
        existing = true;
        return true;
    }
    const bool absolute = p.front() == '/';
    const bool trailing = p.size() > 1 && p.back() == '/';
    std::vector<std::string> parts = SplitComponents(p);
    std::string cur = absolute ? "/" : "";
    bool stillExisting = true;
    // Most lookups ask for a name that is missing from a folder that exists
    // as written: that folder is taken in one look, and only the last name
    // is searched for.
    std::size_t first = 0;
    if (parts.size() > 1 &&
        std::none_of(parts.begin(), parts.end(), [](const std::string& c) { return c == "." || c == ".."; })) {
        std::string folder = cur;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = JoinPath(folder, parts[i]);
        if (PathExists(folder)) {
            cur = folder;
            first = parts.size() - 1;
        }
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        const std::string& c = parts[i];
        if (!stillExisting || c == "." || c == "..") {
            cur = JoinPath(cur, c);
            continue;
        }
        std::string candidate = JoinPath(cur, c);
        if (PathExists(candidate)) {
            cur = candidate;
            continue;
        }
        std::string match;
        int r = ScanDirectory(cur, c, match);
        if (r == 2) {
            SetFailure(ENOTUNIQ);
            return false;
        }
        if (r == 0) {
            stillExisting = false;
            cur = candidate;
        } else {
            cur = JoinPath(cur, match);
        }
    }
    if (trailing && (cur.empty() || cur.back() != '/')) cur += '/';
    system = cur;
    existing = stillExisting;
    return true;
}

// Resolves a path whose last component may be new: dirPart is resolved
// case-insensitively and the name kept as given (target); when an entry
// matching the name case-insensitively exists, existingPath names it.
bool ResolveForNewName(const std::string& logical, std::string& target, std::string& existingPath) {
    existingPath.clear();
    std::string p = ToSystemSeparators(logical);
    std::size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string sysDir;
    bool dirExists = false;
    if (!dir.empty() && !Resolve(dir, sysDir, dirExists)) return false;
    target = JoinPath(sysDir, name);
    if (name.empty()) return true;
    if (PathExists(target)) {
        existingPath = target;
        return true;
    }
    if (!dir.empty() && !dirExists) return true;
    std::string match;
    int r = ScanDirectory(sysDir, name, match);
    if (r == 2) {
        SetFailure(ENOTUNIQ);
        return false;
    }
    if (r == 1) existingPath = JoinPath(sysDir, match);
    return true;
}

// ---- handles and locks -------------------------------------------------------

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct HandleInfo {
    FileKey key;
    bool canWrite;    // opened for writing by the caller
    bool fdWritable;  // the descriptor itself is open for writing (exclusive locks possible)
    bool exclusive;
};

struct HeldRange {
    std::int64_t end;  // inclusive
    TKXDBOSHandle handle;
};

struct State {
    std::mutex mutex;
    std::unordered_map<TKXDBOSHandle, HandleInfo> handles;
    // Per file: how many handles have it open, and how many of them
    // exclusively (an open checks these instead of every handle).
    struct Opens {
        std::int32_t All = 0;
        std::int32_t Exclusive = 0;
    };
    std::map<FileKey, Opens> opens;
    // Per file: held ranges of every handle by start offset. Ranges of one
    // file never overlap, whoever holds them.
    std::map<FileKey, std::map<std::int64_t, HeldRange>> ranges;
};

State& Handles() {
    static State state;
    return state;
}

bool OfdLock(int fd, short type, std::int64_t start, std::int64_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when some other open file description holds the share byte of the
// file fd refers to (that is, the file is open through another handle).
bool ShareByteHeldElsewhere(int fd) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kOSShareLockOffset;
    fl.l_len = 1;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// True when the file at a system path is open through a handle of any process.
bool FileInUse(const std::string& sys) {
    int fd = open(sys.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool inUse = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ShareByteHeldElsewhere(fd);
    close(fd);
    return inUse;
}

void CloseKeepingError(int fd) {
    int saved = errno;
    close(fd);
    SetFailure(saved);
}

// Takes the share byte for a new handle and registers it. Called with the
// state's mutex held. On failure the descriptor is left open for the caller.
bool RegisterHandle(State& s, int fd, const HandleInfo& info) {
    const auto open = s.opens.find(info.key);
    if (open != s.opens.end() && (info.exclusive ? open->second.All > 0 : open->second.Exclusive > 0)) {
        SetFailure(EBUSY);
        return false;
    }
    bool locked;
    if (info.exclusive && !info.fdWritable) {
        // A descriptor that cannot be opened for writing cannot hold an
        // exclusive lock; it refuses when others have the file open and holds
        // a shared lock (exclusivity then covers this process only).
        locked = !ShareByteHeldElsewhere(fd) && OfdLock(fd, F_RDLCK, kOSShareLockOffset, 1);
    } else {
        locked = OfdLock(fd, info.exclusive ? F_WRLCK : F_RDLCK, kOSShareLockOffset, 1);
    }
    if (!locked) {
        SetFailure(EBUSY);
        return false;
    }
    s.handles[fd] = info;
    State::Opens& counts = s.opens[info.key];
    ++counts.All;
    if (info.exclusive) ++counts.Exclusive;
    return true;
}

// Forgets a registered handle. Called with the state's mutex held.
void UnregisterHandle(State& s, std::unordered_map<TKXDBOSHandle, HandleInfo>::iterator it) {
    const auto open = s.opens.find(it->second.key);
    if (open != s.opens.end()) {
        --open->second.All;
        if (it->second.exclusive) --open->second.Exclusive;
        if (open->second.All <= 0) s.opens.erase(open);
    }
    s.handles.erase(it);
}

bool LookupHandle(TKXDBOSHandle handle, HandleInfo& info) {
    State& s = Handles();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return false;
    info = it->second;
    return true;
}

// Opens the descriptor of an existing file and checks its type.
int OpenDescriptor(const std::string& sys, int flags, struct stat& st) {
    int fd = open(sys.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0) {
        CloseKeepingError(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        SetFailure(EISDIR);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool ValidRange(std::int64_t offset, std::int64_t length) {
    if (length <= 0 || offset < 0) return false;
    // The last byte locked must lie below the share byte.
    return length - 1 < kOSShareLockOffset - offset;
}

constexpr std::int64_t kMaxChunk = std::int64_t{1} << 30;

// Copies a regular file to a new name on another file system: the copy is
// written under a temporary name beside the target, synced, renamed into
// place without replacing anything, and only then is the original removed.
bool MoveAcrossDevices(const std::string& from, const std::string& to) {
    int src = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (src < 0) {
        FailFromErrno();
        return false;
    }
    struct stat st;
    if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(src);
        SetFailure(EXDEV);
        return false;
    }
    std::size_t slash = to.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    std::string tmpl = JoinPath(dir, ".kxmove-XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int dst = mkostemp(name.data(), O_CLOEXEC);
    if (dst < 0) {
        CloseKeepingError(src);
        return false;
    }
    std::string tmp = name.data();
    auto fail = [&](int code) {
        close(src);
        close(dst);
        unlink(tmp.c_str());
        SetFailure(code);
        return false;
    };
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(dst, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno);
            done += w;
        }
    }
    if (fchmod(dst, st.st_mode & 07777) != 0 || fsync(dst) != 0) return fail(errno);
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return fail(errno);
    close(src);
    close(dst);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    if (unlink(from.c_str()) != 0) {
        // Keep the move all-or-nothing: the original stays, the copy goes.
        int saved = errno;
        unlink(to.c_str());
        SetFailure(saved);
        return false;
    }
    return true;
}

// ---- locales -----------------------------------------------------------------

struct LocaleState {
    std::mutex mutex;
    std::set<std::uint32_t> installed{0x0407, 0x10407};
};

LocaleState& Locales() {
    static LocaleState state;
    return state;
}

// ---- temporary directory -------------------------------------------------------

std::string g_tempDir;  // system form, with trailing "/"
std::once_flag g_tempOnce;

void RemoveTempDirAtExit() {
    if (g_tempDir.empty()) return;
    // The folder is this process's alone (mode 0700): the lock file that the
    // session's private database keeps in it goes first; any other file left
    // keeps the folder.
    unlink((g_tempDir + "kxdb.lck").c_str());
    rmdir(g_tempDir.c_str());
}

void CreateTempDir() {
    std::string base = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && env[0] == '/') {
        struct stat st;
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) base = env;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string tmpl = JoinPath(base, "kxdb-XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        FailFromErrno();
        return;
    }
    g_tempDir = std::string(name.data()) + "/";
    std::atexit(RemoveTempDirAtExit);
}

}  // namespace

// ---- files ---------------------------------------------------------------------

TKXDBOSHandle OSOpenFile(const std::string& path, bool readOnly, bool exclusive, bool /*temporary*/,
                         bool /*hidden*/) {
    std::string sys;
    bool existing = false;
    if (!Resolve(path, sys, existing)) return kOSInvalidHandle;
    if (!existing) {
        SetFailure(ENOENT);
        return kOSInvalidHandle;
    }
    struct stat st;
    // The descriptor is opened for writing whenever possible, even for a
    // read-only handle, so that it can hold exclusive locks; writes through a
    // read-only handle are refused by this layer.
    bool fdWritable = true;
    int fd = OpenDescriptor(sys, O_RDWR, st);
    if (fd < 0 && readOnly && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EPERM)) {
        fdWritable = false;
        fd = OpenDescriptor(sys, O_RDONLY, st);
    }
    if (fd < 0) {
        FailFromErrno();
        return kOSInvalidHandle;
    }
    if (!readOnly && (st.st_mode & S_IWUSR) == 0) {
        // A file without owner write permission is a read-only file for
        // everybody, the super-user included.
        close(fd);
        SetFailure(EACCES);
        return kOSInvalidHandle;
    }
    HandleInfo info{{st.st_dev, st.st_ino}, !readOnly, fdWritable, exclusive};
    State& s = Handles();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!RegisterHandle(s, fd, info)) {
        CloseKeepingError(fd);
        return kOSInvalidHandle;
    }
    return fd;
}

TKXDBOSHandle OSCreateFile(const std::string& path, bool temporary, bool /*hidden*/, bool mustBeNew) {
    std::string target, existingPath;
    if (!ResolveForNewName(path, target, existingPath)) return kOSInvalidHandle;
    const bool exclusiveCreate = temporary || mustBeNew;
    if (!existingPath.empty()) {
        if (exclusiveCreate) {
            SetFailure(EEXIST);
            return kOSInvalidHandle;
        }
        target = existingPath;
    }
    struct stat st;
    int flags = O_RDWR | O_CREAT | (exclusiveCreate ? O_EXCL : 0);
    int fd = OpenDescriptor(target, flags, st);
    if (fd < 0) {
        FailFromErrno();
        return kOSInvalidHandle;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        close(fd);
        SetFailure(EACCES);
        return kOSInvalidHandle;
    }
    HandleInfo info{{st.st_dev, st.st_ino}, true, true, true};
    State& s = Handles();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Taking the share byte exclusively first means a file that another
    // handle has open is refused before a byte of it is lost.
    if (!RegisterHandle(s, fd, info)) {
        CloseKeepingError(fd);
        return kOSInvalidHandle;
    }
    if (ftruncate(fd, 0) != 0) {
        int saved = errno;
        UnregisterHandle(s, s.handles.find(fd));
        close(fd);
        SetFailure(saved);
        return kOSInvalidHandle;
    }
    return fd;
}

bool OSCloseFile(TKXDBOSHandle handle) {
    State& s = Handles();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) {
        SetFailure(EBADF);
        return false;
    }
    auto rit = s.ranges.find(it->second.key);
    if (rit != s.ranges.end()) {
        std::erase_if(rit->second, [handle](const auto& r) { return r.second.handle == handle; });
        if (rit->second.empty()) s.ranges.erase(rit);
    }
    UnregisterHandle(s, it);
    // Closing the only descriptor of the open file description releases its
    // locks in the system.
    if (close(handle) != 0 && errno != EINTR) {
        FailFromErrno();
        return false;
    }
    return true;
}

bool OSDeleteFile(const std::string& path) {
    std::string sys;
    bool existing = false;
    if (!Resolve(path, sys, existing)) return false;
    struct stat st;
    if (!existing || lstat(sys.c_str(), &st) != 0) {
        SetFailure(ENOENT);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetFailure(EISDIR);
        return false;
    }
    if (S_ISREG(st.st_mode) && FileInUse(sys)) {
        SetFailure(EBUSY);
        return false;
    }
    if (unlink(sys.c_str()) != 0) {
        FailFromErrno();
        return false;
    }
    return true;
}

bool OSRenameFile(const std::string& oldPath, const std::string& newPath) {
    std::string from;
    bool existing = false;
    if (!Resolve(oldPath, from, existing)) return false;
    struct stat st;
    if (!existing || lstat(from.c_str(), &st) != 0) {
        SetFailure(ENOENT);
        return false;
    }
    std::string to, present;
    if (!ResolveForNewName(newPath, to, present)) return false;
    if (!present.empty()) {
        // Only a change of case of the same entry may meet an existing name.
        struct stat pst;
        if (lstat(present.c_str(), &pst) != 0 || pst.st_dev != st.st_dev || pst.st_ino != st.st_ino ||
            present == to) {
            SetFailure(EEXIST);
            return false;
        }
    }
    if (S_ISREG(st.st_mode) && FileInUse(from)) {
        SetFailure(EBUSY);
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EXDEV) return MoveAcrossDevices(from, to);
    if (err == EINVAL && S_ISREG(st.st_mode)) {
        // File systems without the no-replace flag: a hard link cannot
        // replace an existing name either.
        if (link(from.c_str(), to.c_str()) != 0) {
            if (errno == EXDEV) return MoveAcrossDevices(from, to);
            FailFromErrno();
            return false;
        }
        if (unlink(from.c_str()) != 0) {
            int saved = errno;
            unlink(to.c_str());
            SetFailure(saved);
            return false;
        }
        return true;
    }
    SetFailure(err);
    return false;
}

namespace {

// The common start of a call on the bytes [offset, offset + length) of a
// handle: the range checked, the handle table locked for the call and the
// handle found. ok is false, with the failure set, for an invalid range or
// an unknown handle.
struct RangeCall {
    State& s;
    std::unique_lock<std::mutex> guard;
    std::int64_t end = 0;
    decltype(State::handles)::iterator it;
    bool ok = false;

    RangeCall(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length) : s(Handles()) {
        if (!ValidRange(offset, length)) {
            SetFailure(EINVAL);
            return;
        }
        end = offset + (length - 1);
        guard = std::unique_lock<std::mutex>(s.mutex);
        it = s.handles.find(handle);
        if (it == s.handles.end()) {
            SetFailure(EBADF);
            return;
        }
        ok = true;
    }
};

}  // namespace

bool OSLockFileRegion(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length) {
    RangeCall call(handle, offset, length);
    if (!call.ok) return false;
    State& s = call.s;
    const std::int64_t end = call.end;
    const auto it = call.it;
    auto& held = s.ranges[it->second.key];
    // Held ranges never overlap, so only the last one starting at or before
    // the new range's end can reach into it.
    auto next = held.upper_bound(end);
    if (next != held.begin() && std::prev(next)->second.end >= offset) {
        SetFailure(EAGAIN);
        if (held.empty()) s.ranges.erase(it->second.key);
        return false;
    }
    if (!OfdLock(handle, it->second.fdWritable ? F_WRLCK : F_RDLCK, offset, length)) {
        FailFromErrno();
        if (held.empty()) s.ranges.erase(it->second.key);
        return false;
    }
    held.emplace(offset, HeldRange{end, handle});
    return true;
}

namespace {

// The range [offset, end] held through handle on the file, as it was
// locked; false (ENOLCK) when there is none.
bool FindHeldRange(State& s, const FileKey& key, TKXDBOSHandle handle, std::int64_t offset, std::int64_t end,
                   std::map<std::int64_t, HeldRange>*& held, std::map<std::int64_t, HeldRange>::iterator& range) {
    auto fit = s.ranges.find(key);
    if (fit != s.ranges.end()) {
        range = fit->second.find(offset);
        if (range != fit->second.end() && range->second.end == end && range->second.handle == handle) {
            held = &fit->second;
            return true;
        }
    }
    SetFailure(ENOLCK);
    return false;
}

}  // namespace

bool OSUnlockFileRegion(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length) {
    RangeCall call(handle, offset, length);
    if (!call.ok) return false;
    State& s = call.s;
    const std::int64_t end = call.end;
    const auto it = call.it;
    std::map<std::int64_t, HeldRange>* held = nullptr;
    std::map<std::int64_t, HeldRange>::iterator rit;
    if (!FindHeldRange(s, it->second.key, handle, offset, end, held, rit)) return false;
    if (!OfdLock(handle, F_UNLCK, offset, length)) {
        FailFromErrno();
        return false;
    }
    held->erase(rit);
    if (held->empty()) s.ranges.erase(it->second.key);
    return true;
}

bool OSLockFileRegionOver(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                          const std::vector<std::int64_t>& own) {
    RangeCall call(handle, offset, length);
    if (!call.ok) return false;
    State& s = call.s;
    const std::int64_t end = call.end;
    const auto it = call.it;
    auto& held = s.ranges[it->second.key];
    // Every held range that reaches into the new one must be one of the
    // caller's own bytes, in the order of own.
    auto first = held.lower_bound(offset);
    if (first != held.begin() && std::prev(first)->second.end >= offset) {
        SetFailure(EAGAIN);
        return false;
    }
    auto ownIt = own.begin();
    auto last = first;
    for (; last != held.end() && last->first <= end; ++last) {
        while (ownIt != own.end() && *ownIt < last->first) ++ownIt;
        if (ownIt == own.end() || *ownIt != last->first || last->second.end > end ||
            last->second.handle != handle) {
            SetFailure(EAGAIN);
            if (held.empty()) s.ranges.erase(it->second.key);
            return false;
        }
    }
    // The system merges this description's own locks into the new range;
    // locks of other processes refuse it.
    if (!OfdLock(handle, it->second.fdWritable ? F_WRLCK : F_RDLCK, offset, length)) {
        FailFromErrno();
        if (held.empty()) s.ranges.erase(it->second.key);
        return false;
    }
    held.erase(first, last);
    held.emplace(offset, HeldRange{end, handle});
    return true;
}

bool OSLockFreeParts(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                     std::vector<std::pair<std::int64_t, std::int64_t>>& parts) {
    parts.clear();
    RangeCall call(handle, offset, length);
    if (!call.ok) return false;
    State& s = call.s;
    const std::int64_t end = call.end;
    const auto it = call.it;
    const short type = it->second.fdWritable ? F_WRLCK : F_RDLCK;
    auto& held = s.ranges[it->second.key];
    // The gaps between the ranges this process holds (through any handle)...
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::int64_t from = offset;
    auto r = held.upper_bound(offset);
    if (r != held.begin()) --r;
    for (; r != held.end() && r->first <= end; ++r) {
        if (r->second.end < from) continue;
        if (r->first > from) gaps.emplace_back(from, r->first - 1);
        if (r->second.end >= end) {
            from = end + 1;
            break;
        }
        from = r->second.end + 1;
    }
    if (from <= end) gaps.emplace_back(from, end);
    // ...split around the locks other processes hold in them. The system
    // names one conflicting lock at a time; each lock found splits its gap.
    // A lock taken meanwhile makes the lock of a gap fail: the gap is asked
    // again, a bounded number of times.
    std::int32_t racesLeft = 64;
    while (!gaps.empty()) {
        const auto [a, b] = gaps.back();
        gaps.pop_back();
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = a;
        fl.l_len = b - a + 1;
        fl.l_pid = 0;
        if (fcntl(handle, F_OFD_GETLK, &fl) != 0) break;
        if (fl.l_type == F_UNLCK) {
            if (OfdLock(handle, type, a, b - a + 1)) {
                held.emplace(a, HeldRange{b, handle});
                parts.emplace_back(a, b - a + 1);
            } else if (racesLeft-- > 0) {
                gaps.emplace_back(a, b);
            }
            continue;
        }
        const std::int64_t lockStart = std::max<std::int64_t>(fl.l_start, a);
        const std::int64_t lockEnd =
            fl.l_len <= 0 || fl.l_start > b - (fl.l_len - 1) ? b : std::min<std::int64_t>(b, fl.l_start + fl.l_len - 1);
        if (lockStart > a) gaps.emplace_back(a, lockStart - 1);
        if (lockEnd < b) gaps.emplace_back(lockEnd + 1, b);
    }
    if (held.empty()) s.ranges.erase(it->second.key);
    std::sort(parts.begin(), parts.end());
    return true;
}

bool OSUnlockFileRegionKeeping(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                               const std::vector<std::int64_t>& keep) {
    RangeCall call(handle, offset, length);
    if (!call.ok) return false;
    State& s = call.s;
    const std::int64_t end = call.end;
    const auto it = call.it;
    std::map<std::int64_t, HeldRange>* held = nullptr;
    std::map<std::int64_t, HeldRange>::iterator rit;
    if (!FindHeldRange(s, it->second.key, handle, offset, end, held, rit)) return false;
    for (std::int64_t k : keep) {
        if (k < offset || k > end) {
            SetFailure(EINVAL);
            return false;
        }
    }
    // Unlock the gaps between the kept bytes, so that a kept byte is never
    // free for a moment.
    std::int64_t from = offset;
    for (std::int64_t k : keep) {
        if (k > from && !OfdLock(handle, F_UNLCK, from, k - from)) {
            FailFromErrno();
            return false;
        }
        from = k + 1;
    }
    if (from <= end && !OfdLock(handle, F_UNLCK, from, end - from + 1)) {
        FailFromErrno();
        return false;
    }
    held->erase(rit);
    for (std::int64_t k : keep) held->emplace(k, HeldRange{k, handle});
    if (held->empty()) s.ranges.erase(it->second.key);
    return true;
}

std::int64_t OSSeekFile(TKXDBOSHandle handle, std::int64_t distance, int origin) {
    int whence;
    switch (origin) {
        case kOSSeekStart: whence = SEEK_SET; break;
        case kOSSeekCurrent: whence = SEEK_CUR; break;
        case kOSSeekEnd: whence = SEEK_END; break;
        default: SetFailure(EINVAL); return -1;
    }
    off_t pos = lseek(handle, distance, whence);
    if (pos < 0) {
        FailFromErrno();
        return -1;
    }
    return pos;
}

std::int64_t OSReadFile(TKXDBOSHandle handle, void* buffer, std::int64_t count) {
    if (count < 0) {
        SetFailure(EINVAL);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, p + done, static_cast<std::size_t>(std::min(count - done, kMaxChunk)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FailFromErrno();
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t OSWriteFile(TKXDBOSHandle handle, const void* buffer, std::int64_t count) {
    HandleInfo info;
    if (!LookupHandle(handle, info) || !info.canWrite) {
        SetFailure(EBADF);
        return -1;
    }
    if (count < 0) {
        SetFailure(EINVAL);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, p + done, static_cast<std::size_t>(std::min(count - done, kMaxChunk)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FailFromErrno();
            return -1;
        }
        done += n;
    }
    return done;
}

std::int64_t OSReadFileAt(TKXDBOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) {
    if (count < 0 || offset < 0) {
        SetFailure(EINVAL);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = pread(handle, p + done, static_cast<std::size_t>(std::min(count - done, kMaxChunk)),
                          offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FailFromErrno();
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t OSWriteFileAt(TKXDBOSHandle handle, std::int64_t offset, const void* buffer,
                           std::int64_t count) {
    HandleInfo info;
    if (!LookupHandle(handle, info) || !info.canWrite) {
        SetFailure(EBADF);
        return -1;
    }
    if (count < 0 || offset < 0) {
        SetFailure(EINVAL);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(handle, p + done, static_cast<std::size_t>(std::min(count - done, kMaxChunk)),
                           offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FailFromErrno();
            return -1;
        }
        done += n;
    }
    return done;
}

bool OSTruncateFile(TKXDBOSHandle handle) {
    HandleInfo info;
    if (!LookupHandle(handle, info) || !info.canWrite) {
        SetFailure(EBADF);
        return false;
    }
    off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(handle, pos) != 0) {
        FailFromErrno();
        return false;
    }
    return true;
}

bool OSSetFileSize(TKXDBOSHandle handle, std::int64_t size) {
    HandleInfo info;
    if (!LookupHandle(handle, info) || !info.canWrite) {
        SetFailure(EBADF);
        return false;
    }
    if (size < 0) {
        SetFailure(EINVAL);
        return false;
    }
    if (ftruncate(handle, static_cast<off_t>(size)) != 0) {
        FailFromErrno();
        return false;
    }
    return true;
}

bool OSFlushFile(TKXDBOSHandle handle) {
    if (fsync(handle) != 0) {
        FailFromErrno();
        return false;
    }
    return true;
}

bool OSFlushDirectory(const std::string& directory) {
    std::string sys;
    bool existing = false;
    if (!Resolve(directory.empty() ? std::string(".") : directory, sys, existing) || !existing) return false;
    const int fd = open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FailFromErrno();
        return false;
    }
    const bool flushed = fsync(fd) == 0;
    if (!flushed) FailFromErrno();
    close(fd);
    return flushed;
}

std::int64_t OSFileSize(TKXDBOSHandle handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) {
        FailFromErrno();
        return -1;
    }
    return st.st_size;
}

namespace {

// fstat of an open handle. The C library asks the system through fstatat
// with an empty path, which the system first copies and looks up; the
// handle's own call skips that (it is made for every table opened again).
int HandleStat(int fd, struct stat& st) {
#if defined(__x86_64__) && defined(SYS_fstat)
    return static_cast<int>(syscall(SYS_fstat, fd, &st));
#else
    return fstat(fd, &st);
#endif
}

}  // namespace

bool OSOpenFileState(TKXDBOSHandle handle, bool& named, bool& ownerWritable) {
    named = false;
    ownerWritable = false;
    struct stat st;
    if (HandleStat(handle, st) != 0) {
        FailFromErrno();
        return false;
    }
    named = st.st_nlink > 0;
    ownerWritable = (st.st_mode & S_IWUSR) != 0;
    return true;
}

int OSFileIsReadOnly(const std::string& path) {
    std::string sys;
    bool existing = false;
    struct stat st;
    if (!Resolve(path, sys, existing) || !existing || stat(sys.c_str(), &st) != 0) {
        SetFailure(ENOENT);
        return -1;
    }
    if ((st.st_mode & S_IWUSR) == 0) return 1;
    if (access(sys.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) return 1;
    return 0;
}

std::int32_t OSFileDosDateTime(const std::string& path) {
    std::string sys;
    bool existing = false;
    if (!Resolve(path, sys, existing)) return -1;
    struct stat st;
    if (!existing || stat(sys.c_str(), &st) != 0) {
        SetFailure(ENOENT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) return -1;
    std::tm tm{};
    time_t t = st.st_mtime;
    if (localtime_r(&t, &tm) == nullptr) return -1;
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return -1;
    const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                               (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(tm.tm_mday);
    const std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                               static_cast<std::uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return static_cast<std::int32_t>((date << 16) | time);
}

bool OSFileExists(const std::string& path) {
    std::string sys;
    bool existing = false;
    struct stat st;
    if (!Resolve(path, sys, existing) || !existing || stat(sys.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

bool OSFolderStamp(const std::string& path, std::int64_t& stamp) {
    std::string sys;
    bool existing = false;
    struct stat st;
    if (!Resolve(path.empty() ? std::string(".") : path, sys, existing) || !existing || stat(sys.c_str(), &st) != 0)
        return false;
    stamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::int64_t OSFileClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool OSDirectoryExists(const std::string& path) {
    std::string sys;
    bool existing = false;
    struct stat st;
    if (!Resolve(path, sys, existing) || !existing || stat(sys.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

namespace {
std::atomic<std::int64_t> g_diskFreeOverride{-1};
}  // namespace

void OSSetDiskFreeBytesOverride(std::int64_t bytes) { g_diskFreeOverride = bytes; }

std::int64_t OSDiskFreeBytes(const std::string& path) {
    const std::int64_t overridden = g_diskFreeOverride;
    if (overridden >= 0) return overridden;
    std::string sys;
    bool existing = false;
    if (!Resolve(path, sys, existing)) return -1;
    struct statvfs st;
    if (statvfs(sys.empty() ? "." : sys.c_str(), &st) != 0) {
        FailFromErrno();
        return -1;
    }
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

bool OSResolvePath(const std::string& path, std::string& systemPath) {
    bool existing = false;
    return Resolve(path, systemPath, existing);
}

std::string OSPathToLogical(const std::string& systemPath) {
    std::string p = Utf8ToCp1252(systemPath);
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// ---- directories and identity ----------------------------------------------------

std::string OSCurrentDirectory() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            FailFromErrno();
            return {};
        }
        buf.resize(buf.size() * 2);
    }
    return OSPathToLogical(buf.data());
}

std::string OSCanonicalFolder(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    const bool absolute = !text.empty() && text[0] == '/';
    if (!absolute) {
        std::string base = OSCurrentDirectory();
        std::replace(base.begin(), base.end(), '\\', '/');
        text = base + "/" + text;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "\\" + part;
    return out.empty() ? std::string("\\") : out;
}

std::string OSTempDirectory() {
    std::call_once(g_tempOnce, CreateTempDir);
    return OSPathToLogical(g_tempDir);
}

std::string OSComputerName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) {
        FailFromErrno();
        return {};
    }
    std::string name = buf;
    name = name.substr(0, name.find('.'));
    if (name.size() > 15) name.resize(15);
    return name;
}

std::uint32_t OSCurrentProcessID() { return static_cast<std::uint32_t>(getpid()); }
std::uint32_t OSCurrentThreadID() { return static_cast<std::uint32_t>(gettid()); }

// ---- time ----------------------------------------------------------------------------

std::uint32_t OSTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t TickDifference(std::uint32_t earlier, std::uint32_t later) { return later - earlier; }

void OSYieldThread() { sched_yield(); }

void OSSleep(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- locale ids ------------------------------------------------------------------

std::uint32_t MakeLocaleID(std::uint32_t language, std::uint32_t sort) {
    return (sort << 16) | (language & 0xFFFFu);
}

std::uint32_t MakeLanguageID(std::uint32_t primary, std::uint32_t sub) {
    return ((sub << 10) & 0x3FFFFu) | (primary & 0xFFu);
}

std::uint32_t PrimaryLanguageID(std::uint32_t id) { return id & 0x3FFu; }
std::uint32_t SubLanguageID(std::uint32_t id) { return (id >> 10) & 0x3Fu; }

bool IsLocaleInstalled(std::uint32_t id) {
    LocaleState& l = Locales();
    std::lock_guard<std::mutex> guard(l.mutex);
    return l.installed.count(id) != 0;
}

void OSRegisterInstalledLocale(std::uint32_t id) {
    LocaleState& l = Locales();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.installed.insert(id);
}

// ---- errors ------------------------------------------------------------------------

int OSLastError() { return t_lastError; }

void OSSetLastError(int code) { SetFailure(code); }

std::string OSErrorMessage(int code) {
    char buf[257] = {};
    // The GNU form returns a pointer that may or may not be buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    std::string msg = text != nullptr ? text : "";
    if (msg.size() > 256) msg.resize(256);
    return msg;
}

std::uint16_t OSErrorToEngineError(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return KXDB_OSENOENT;
        case EMFILE:
        case ENFILE:
            return KXDB_OSEMFILE;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EEXIST:
        case EROFS:
        case ETXTBSY:
        case EISDIR:
            return KXDB_OSEACCES;
        case EBADF:
            return KXDB_OSEBADF;
        case ENOMEM:
            return KXDB_OSENOMEM;
        case ENODEV:
        case ENXIO:
            return KXDB_OSENODEV;
        case EXDEV:
            return KXDB_OSENOTSAM;
        default:
            return KXDB_OSUNKNOWN;
    }
}

std::uint16_t OSErrorToEngineError() { return OSErrorToEngineError(OSLastError()); }

// ---- GUIDs ---------------------------------------------------------------------------

std::string NewGUIDText() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        // No kernel randomness: fall back to the standard generator.
        std::random_device rd;
        for (std::size_t i = got; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0x0F];
    }
    text += '}';
    return text;
}

}  // namespace kxdb
