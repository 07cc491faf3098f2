#pragma once

// Page encryption of exchange files, as a wrapping SQLite VFS.
//
// Exchange files of sibling programs may be encrypted page by page. A
// connection opened with the VFS "kxcodec" (registered, never the default)
// reads and writes such files once it is told the algorithm and the key:
//
//   kx::RegisterLiteCodecVfs();
//   sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, kx::kLiteCodecVfsName);
//   sqlite3_exec(db, "PRAGMA encryption=AES256", ...);   // names without case
//   kx::LiteKey(db, password, -1);                        // CP1252 text
//
// Without the pragma no codec is attached and the VFS passes every byte
// through unchanged. "PRAGMA rekey=..." and kx::LiteRekey copy every page
// under a new key; an empty key writes the file plain. Page 1 keeps its
// first 100 bytes (the SQLite header) plain; every other page is whole
// ciphertext. The codec allows no WAL and no memory mapping on a keyed
// database, and a keyed connection keeps its temporary data in memory.
//
// The key functions carry the prefix "Lite" so that they never clash with
// a SQLite library that has sqlite3_key of its own. Keys are never logged.

#include <string>
#include <string_view>

struct sqlite3;

namespace kx {

inline constexpr const char* kLiteCodecVfsName = "kxcodec";

// The algorithms by number, as stored in sibling programs' settings.
enum class TLiteCipher {
  TripleDes = 0,
  Blowfish = 1,
  Aes128 = 2,
  Aes192 = 3,
  Aes256 = 4,
  Cast128 = 5,
  Rc4 = 6,
  None = 7,
};

// Registers the VFS "kxcodec" over the default VFS (not as the default).
// Safe to call more than once and from several threads; returns an SQLite
// result code.
int RegisterLiteCodecVfs();

// The algorithm a pragma value names ("AES256", "aes256", ...); any other
// name is TLiteCipher::None.
TLiteCipher LiteCipherFromName(std::string_view name);
// The pragma name of an algorithm ("TRIPLEDES" ... "RC4"; "" for None).
const char* LiteCipherPragmaName(TLiteCipher cipher);

// Sets the read and the write key of the main database (or of the named
// one: "main", "temp" or an attached name; null = "main"). The key is
// zero-terminated 8-bit text in the Windows-1252 code page; the length is
// not used. Without a codec (no encryption pragma before) nothing happens
// and the result is SQLITE_OK; an unknown database name gives SQLITE_ERROR.
int LiteKey(sqlite3* db, const void* key, int keyLength);
int LiteKeyV2(sqlite3* db, const char* dbName, const void* key, int keyLength);

// Rewrites every page of the main database under the new key (an empty or
// null key writes the file plain and detaches the codec). Returns an SQLite
// result code; SQLITE_ERROR when the database has no codec. The database
// name of the second form is accepted for symmetry; the main database is
// always the one re-keyed.
int LiteRekey(sqlite3* db, const void* key, int keyLength);
int LiteRekeyV2(sqlite3* db, const char* dbName, const void* key, int keyLength);

// A password typed as Unicode (UTF-8) as the 8-bit text that the key
// functions take: Windows-1252, with '?' for characters it lacks.
std::string LiteCodecKeyFromUtf8(std::string_view utf8);

}  // namespace kx
