#pragma once
// The engine's one door to the operating system: files and byte-range locks,
// directories, process and thread identity, ticks and yielding, locale ids,
// GUIDs and the translation of system errors into engine error codes.
//
// Paths are the engine's logical, single-byte paths with "\" as the separator
// ("\Memory\TMP", "Programm\Aktennotiz.kxr"); this layer turns them into "/"
// paths. An existing file is found case-insensitively: the exact name first,
// then a scan of each directory on the way; when a component matches two
// entries that differ only by case the lookup fails (ENOTUNIQ). New files are
// created under the name given. Names are passed to the file system as bytes.
//
// Files opened here behave like files with share modes and mandatory
// byte-range locks:
//  - every open handle holds a shared lock on the share byte
//    (kOSShareLockOffset, a byte no engine lock region uses); an exclusive
//    open, and every create, holds it exclusively, so an exclusive open is
//    refused while any other handle of any process has the file open, and
//    any open is refused while an exclusive handle exists (sharing error,
//    EBUSY, engine code 11013);
//  - byte-range locks are open-file-description locks (never blocking),
//    checked first against an in-process registry of the ranges held by every
//    handle, so two handles in one process conflict exactly as two processes
//    do, and locking a range that overlaps one the same handle already holds
//    fails too. Unlocking needs the exact range that was locked.
//  - a create never truncates a file that another handle has open, a rename
//    never replaces an existing file, and deleting or renaming a file that
//    another handle has open is refused with the sharing error.
//
// All descriptors are opened close-on-exec, so a started program never
// inherits a handle (or the locks that go with it).
//
// The last error is per thread: every failing operation of this layer leaves
// its errno value as OSLastError() (and in errno).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kxdb {

// A file handle is the system's descriptor; kOSInvalidHandle means the open or
// create failed (ask OSLastError / OSErrorToEngineError).
using TKXDBOSHandle = int;
constexpr TKXDBOSHandle kOSInvalidHandle = -1;

// The byte whose lock emulates share modes: the largest signed 64-bit offset.
// Engine lock regions end at most one byte below it. Lock requests that touch
// this byte are refused.
constexpr std::int64_t kOSShareLockOffset = INT64_MAX;

// Seek origins.
constexpr int kOSSeekStart = 0;
constexpr int kOSSeekCurrent = 1;
constexpr int kOSSeekEnd = 2;

// ---- Files -----------------------------------------------------------------

// Opens an existing file: read only, or read and write; exclusive refuses other
// handles (and is refused while another handle exists). temporary and hidden
// are accepted for the callers' sake; this system has no such attributes.
TKXDBOSHandle OSOpenFile(const std::string& path, bool readOnly, bool exclusive, bool temporary,
                         bool hidden);
// Creates a file (read and write, exclusive) or empties an existing one that no
// other handle has open. A temporary file, and any file with mustBeNew, must
// not exist yet (created with O_EXCL; an existing name, in any case of its
// letters, fails with EEXIST): of two processes creating one name, exactly one
// gets the file and the other's create never empties it.
TKXDBOSHandle OSCreateFile(const std::string& path, bool temporary, bool hidden, bool mustBeNew = false);
bool OSCloseFile(TKXDBOSHandle handle);
bool OSDeleteFile(const std::string& path);
// Renames or moves a file; never replaces an existing file (EEXIST). Across
// file systems the file is copied, synced, and the original removed.
bool OSRenameFile(const std::string& oldPath, const std::string& newPath);

// Locks bytes [offset, offset + length - 1]; false at once when any part of it
// is held by any handle of any process (including this handle), or when the
// range is empty, negative or touches kOSShareLockOffset.
bool OSLockFileRegion(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length);
// Unlocks a range this handle locked, given exactly as it was locked.
bool OSUnlockFileRegion(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length);
// Widens held ranges into one range lock: locks [offset, offset + length -
// 1] like OSLockFileRegion, except that the ranges starting at the offsets in
// own (sorted ascending, each locked through this handle and wholly inside
// the range) may lie in it; they become part of the range and are no longer
// held on their own. False (nothing changed) when any other held range
// touches the range.
bool OSLockFileRegionOver(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                          const std::vector<std::int64_t>& own);
// Locks every part of [offset, offset + length - 1] that no handle of any
// process holds, each part as a range of its own (parts: offset and length,
// ascending), and leaves the held bytes out. False (nothing locked) for an
// invalid range or handle.
bool OSLockFreeParts(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                     std::vector<std::pair<std::int64_t, std::int64_t>>& parts);
// The reverse: unlocks the range locked by OSLockFileRegion(Over) except the
// bytes at the offsets in keep (sorted ascending, inside the range), which
// stay locked as one-byte ranges of this handle. No byte in keep is unlocked
// on the way.
bool OSUnlockFileRegionKeeping(TKXDBOSHandle handle, std::int64_t offset, std::int64_t length,
                               const std::vector<std::int64_t>& keep);

// The new position, -1 on failure.
std::int64_t OSSeekFile(TKXDBOSHandle handle, std::int64_t distance, int origin);
// Bytes read or written at the current position (which advances), -1 on failure.
std::int64_t OSReadFile(TKXDBOSHandle handle, void* buffer, std::int64_t count);
std::int64_t OSWriteFile(TKXDBOSHandle handle, const void* buffer, std::int64_t count);
// Positioned forms: read or write at offset without moving the file position.
std::int64_t OSReadFileAt(TKXDBOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count);
std::int64_t OSWriteFileAt(TKXDBOSHandle handle, std::int64_t offset, const void* buffer,
                           std::int64_t count);
// Sets the end of the file at the current position.
bool OSTruncateFile(TKXDBOSHandle handle);
// Sets the end of the file at size bytes (cut or extended with zeros); the
// position does not move.
bool OSSetFileSize(TKXDBOSHandle handle, std::int64_t size);
bool OSFlushFile(TKXDBOSHandle handle);
// Makes the creations, deletions and renames of files in the directory
// durable (the directory's entries reach the disk); true on success.
bool OSFlushDirectory(const std::string& directory);
// The size of an open file, -1 on failure (does not move the position).
std::int64_t OSFileSize(TKXDBOSHandle handle);
// What the system says of an open file now: whether it still has a name in
// a folder (a file deleted, or replaced by another under its name, has none)
// and whether its owner may write it. False when it cannot be examined.
bool OSOpenFileState(TKXDBOSHandle handle, bool& named, bool& ownerWritable);

// 1 when the file (or directory) is read-only for us (no owner write
// permission, or no write access), 0 when not; -1 when it cannot be examined,
// with the last error ENOENT.
int OSFileIsReadOnly(const std::string& path);
// Last-write time in local time as DOS date (high 16 bits) and time (low 16
// bits); -1 when the path does not exist, is a directory, or the time lies
// outside the DOS range (1980..2107).
std::int32_t OSFileDosDateTime(const std::string& path);
// True for an existing file that is not a directory.
bool OSFileExists(const std::string& path);
// When the entries of a folder last changed (its modification time in
// nanoseconds of the system clock); false when it cannot be asked. With
// OSFileClockNow (the clock the file system stamps with, at its own
// coarse steps) a caller tells whether anything can have changed in the
// folder since it last looked.
bool OSFolderStamp(const std::string& path, std::int64_t& stamp);
std::int64_t OSFileClockNow();
bool OSDirectoryExists(const std::string& path);

// The system path of a logical path: "\" becomes "/", and existing components
// are found case-insensitively; components that do not exist are kept as
// given. Fails (false, last error set) when a component is ambiguous.
bool OSResolvePath(const std::string& path, std::string& systemPath);
// Bytes free for this user on the file system that holds path (a file or a
// directory); -1 when the system cannot tell.
std::int64_t OSDiskFreeBytes(const std::string& path);
// Test seam: OSDiskFreeBytes answers bytes for every path (-1: the system
// answers again).
void OSSetDiskFreeBytesOverride(std::int64_t bytes);
// "/" paths of the system back to the engine's "\" form.
std::string OSPathToLogical(const std::string& systemPath);

// ---- Directories and identity ----------------------------------------------

// The current directory in "\" form, without trailing separator.
std::string OSCurrentDirectory();
// A folder path as one text per folder, for telling whether two paths name
// the same folder: "/" and "\" alike, "." and ".." resolved, repeated and
// trailing separators dropped, a relative path taken from the current
// directory; the case is kept (folders differing in case are different
// folders). In "\" form. Links are not followed.
std::string OSCanonicalFolder(const std::string& path);
// This process's private temporary directory (created once with mode 0700
// below $TMPDIR or /tmp), in "\" form with its trailing "\"; empty when it
// cannot be created.
std::string OSTempDirectory();
// The host name, at most 15 characters.
std::string OSComputerName();
std::uint32_t OSCurrentProcessID();
std::uint32_t OSCurrentThreadID();

// ---- Time --------------------------------------------------------------------

// Milliseconds since the system started, wrapping at 2^32.
std::uint32_t OSTickCount();
// later - earlier in 32-bit arithmetic (correct across one wrap).
std::uint32_t TickDifference(std::uint32_t earlier, std::uint32_t later);
// Gives up the rest of the time slice.
void OSYieldThread();
// Sleeps the given milliseconds.
void OSSleep(std::uint32_t milliseconds);

// ---- Locale ids ----------------------------------------------------------------

// Layout: language in the low 16 bits (primary in bits 0..9, sub-language in
// bits 10..15), sort id from bit 16.
std::uint32_t MakeLocaleID(std::uint32_t language, std::uint32_t sort);
std::uint32_t MakeLanguageID(std::uint32_t primary, std::uint32_t sub);
std::uint32_t PrimaryLanguageID(std::uint32_t id);
std::uint32_t SubLanguageID(std::uint32_t id);
// True for a locale id this installation can collate. German (0x0407) and
// German phone book (0x10407) are installed from the start; the locale layer
// adds the ids of further collation tables it carries.
bool IsLocaleInstalled(std::uint32_t id);
void OSRegisterInstalledLocale(std::uint32_t id);

// ---- Errors --------------------------------------------------------------------

// errno of the calling thread's last failing operation of this layer.
int OSLastError();
void OSSetLastError(int code);
// The system's text for an error number, at most 256 characters.
std::string OSErrorMessage(int code);
// Engine code (11010 .. 11047) for an errno value, and for OSLastError().
std::uint16_t OSErrorToEngineError(int code);
std::uint16_t OSErrorToEngineError();

// ---- GUIDs -----------------------------------------------------------------------

// A new random GUID as 38 characters: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal digits.
std::string NewGUIDText();

}  // namespace kxdb
