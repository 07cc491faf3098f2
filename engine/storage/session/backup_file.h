#pragma once
// The database backup file.
//
// Layout (integers little-endian; a short string is a length byte followed by
// that many characters):
//
//   signature        16 bytes  the engine's signature digest
//   version           8        signed, KXDB_BACKUP_VERSION
//   created           8        date and time of the backup (double, days
//                              since 30 December 1899)
//   description      short string
//   table count       4        unsigned n
//   table names      n short strings (names without the data extension)
//   n table sections, in the order of the names:
//     data file name  short string (with extension)
//     BLOB fields     4        unsigned; the data header's BLOB field count
//     data size       8        signed
//     data body
//     index file name short string, index size 8, index body
//     with BLOB fields only: BLOB file name, BLOB size 8, BLOB body
//
// A body is either the file's bytes as they are, or a compressed copy (the
// compression tag, the level byte and 64 KiB chunks; file_copy.h). Readers
// tell the two apart by the first 16 bytes of the body.
//
// Content digest. Backups of version KXDB_BACKUP_DIGEST_VERSION end in a
// trailer of 24 bytes after the last table section:
//   mark             8 bytes  "KXDBMD5" and a zero byte
//   digest          16        MD5 of every byte of the file before the trailer
// Restore checks it over the whole file before it restores anything; a
// backup of that version without a trailer, or whose digest differs, is
// refused. Older backups (versions 1 .. KXDB_BACKUP_VERSION) carry none and
// are restored with a warning in the log; any other version is refused.
// Readers that read the sections in order and ignore the version (as older
// engines do) read past the trailer without noticing it. Bytes 2 and 3 of
// the new version are both non-zero, so no single damaged byte turns it into
// an old version.
//
// Nothing read from a backup file is trusted: counts and sizes are checked
// against the bytes the file still holds before anything is allocated or
// copied, and stored file names must be bare names.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/digest.h"
#include "engine/storage/files/engine_file.h"

namespace kxdb {

// The engine version of backup files without a content digest.
constexpr std::int64_t KXDB_BACKUP_VERSION = 44800;
// The version written into backup files now: they end in the digest trailer.
constexpr std::int64_t KXDB_BACKUP_DIGEST_VERSION = 0x4B440000 + KXDB_BACKUP_VERSION;
constexpr std::int64_t KXDB_BACKUP_TRAILER_SIZE = 8 + 16;
// Most tables a backup can hold: a database has at most this many lock slots.
constexpr std::uint32_t KXDB_MAX_BACKUP_TABLES = 4096;
// Most BLOB fields a table can have (it has at most 1,024 fields).
constexpr std::uint32_t KXDB_MAX_BACKUP_BLOB_FIELDS = 1024;
// Smallest table section: the data file name's length byte, the BLOB field
// count, the data size, the index file name's length byte and the index size.
constexpr std::int64_t KXDB_MIN_BACKUP_SECTION_SIZE = 1 + 4 + 8 + 1 + 8;

// The header of a backup file as written and read.
struct TKXDBBackupHeader {
    TKXDBDigest Signature{};
    std::int64_t Version = KXDB_BACKUP_DIGEST_VERSION;
    double Created = 0;
    std::string Description;
    std::vector<std::string> TableNames;
};

// Writes the header at the file's position. Texts longer than 255
// characters are cut.
void WriteBackupHeader(TKXDBEngineFile& file, const TKXDBBackupHeader& header);

// Reads the header from the file's start. 12036 (KXDB_BADSIGNATURE) when the
// signature is not one the engine accepts or the table count cannot fit into
// the file; 9217 (KXDB_READERR) when the file ends early.
TKXDBBackupHeader ReadBackupHeader(TKXDBEngineFile& file);

// Appends the digest trailer over the whole file as it stands (its position
// ends after the trailer).
void AppendBackupDigest(TKXDBEngineFile& file);

// Checks the content digest of a backup file whose header has the version
// given: true when the digest matches; false for a backup of an older
// version, which has none; 12036 (KXDB_BADSIGNATURE) for any other version
// and when a backup of the digest version has no trailer or another digest. Reads the whole file; the
// position is put back at the start.
bool CheckBackupDigest(TKXDBEngineFile& file, std::int64_t version);

// True for a file name that names a file of the directory it is put in and
// nothing else: not empty, no "\", "/" or ":", no control characters, and
// not "." or "..".
bool IsBareFileName(const std::string& name);

// The bytes of the file after its position.
std::int64_t RemainingBytes(TKXDBEngineFile& file);

// Checks that a body of a file of size bytes can start at the file's
// position: the size is not negative, not above maxFileSize (when that is
// above 0), and the bytes left in the backup can hold it (a plain body
// exactly, a compressed one with at least its tag and one chunk header per
// 64 KiB). 12036 otherwise. The position is kept.
void CheckStoredBody(TKXDBEngineFile& file, std::int64_t size, std::int64_t maxFileSize);

// Reads a short string and checks it as a stored file name (12036 when it is
// not a bare name).
std::string ReadStoredFileName(TKXDBEngineFile& file);

// Little-endian fields at the file's position (9217 / 9218 on short reads and
// writes).
std::uint32_t ReadBackupUInt32(TKXDBEngineFile& file);
std::int64_t ReadBackupInt64(TKXDBEngineFile& file);
void WriteBackupUInt32(TKXDBEngineFile& file, std::uint32_t value);
void WriteBackupInt64(TKXDBEngineFile& file, std::int64_t value);

// Raises 12036 naming the backup file.
[[noreturn]] void RaiseInvalidBackup(TKXDBEngineFile& file);

}  // namespace kxdb
