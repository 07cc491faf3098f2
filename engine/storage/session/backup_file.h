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
// Nothing read from a backup file is trusted: counts and sizes are checked
// against the bytes the file still holds before anything is allocated or
// copied, and stored file names must be bare names.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/digest.h"
#include "engine/storage/files/engine_file.h"

namespace kxdb {

// The engine version written into backup files.
constexpr std::int64_t KXDB_BACKUP_VERSION = 44800;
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
    std::int64_t Version = KXDB_BACKUP_VERSION;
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
