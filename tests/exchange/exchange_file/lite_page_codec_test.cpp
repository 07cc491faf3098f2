// The page codec of exchange files: files encrypted by the kxcodec tool are
// checked byte for byte against the openssl command line and pycryptodome,
// and read, written and re-keyed through the "kxcodec" VFS.

#include "exchange/exchange_file/cr_encryptor.h"
#include "exchange/exchange_file/lite_page_codec.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

// The password of the tests in UTF-8 (the tool's input) and in Windows-1252
// (the key functions' input).
const char* const kPasswordUtf8 = "M\xC3\xBCller";
// The ü is the single byte FC here and the two bytes C3 BC above. The hex escape ends by itself at
// the l, which is no hex digit.
const char* const kPasswordAnsi = "M\xFCller";

// SHA-1 then MD5 of the UTF-16LE bytes of "Müller", by Python's hashlib.
const char* const kMullerKeyMaterial =
    "d94e91812a6abefcc97ee8129410383eb6aba8f8"
    "582a5e54b2a8543da58f33f43170ab0e";

// Writes two lower-case digits for each byte, high half first, so 0xFC becomes "fc". That is the
// spelling of kMullerKeyMaterial, and it keeps binary pages readable in a failure message.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 15]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// Returns the exit code of a shell command. A command that was killed, or that could not be
// started at all, gives 128, so it never passes for the 0 of a success.
int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Collects standard output only and drops the exit code. A command that fails without printing
// gives an empty string, which no caller expects, so the comparison fails.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return out;
  }
  char buffer[256];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

// Makes one shell word of the text. Within single quotes only the apostrophe is special: it closes
// the quotes, adds an escaped one and opens them again, so it's becomes 'it'\''s'. An empty text
// becomes '' and still counts as an argument, which the test with an empty password needs.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Passes the arguments to the codec tool byte for byte, so passwords have to be given in UTF-8.
// Error output is thrown away, and the exit code is all that a test sees.
int Tool(const std::vector<std::string>& args) {
  std::string command = Quote(KX_CODEC_EXE);
  for (const std::string& arg : args) {
    command += " " + Quote(arg);
  }
  return Run(command + " 2>/dev/null");
}

// Pages count from 1 as in SQLite: page 3 of 4096 bytes starts at offset 8192. A start beyond the
// end of the file makes substr throw.
std::string Page(const std::string& file, size_t pageSize, size_t pageNumber) {
  return file.substr((pageNumber - 1) * pageSize, pageSize);
}

// A plain database with a table of pupils over several pages, and two
// tables whose single page holds the same rows (so pages 3 and 4 are equal).
void MakePlainDatabase(const std::string& path, int pageSize, int rows = 80) {
  // The ASSERT macros leave only this helper and not the calling test, which is then marked as
  // failed but goes on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The page size has to be set before the first table, since SQLite fixes it when it writes the
  // file. Each pupil's name ends in 40 zeros, about 52 bytes in all, so 80 rows do not fit on one
  // page of 4096 bytes. The tables are created in a fixed order, which gives them the root pages
  // 2, 3 and 4.
  std::string sql = "PRAGMA page_size=" + std::to_string(pageSize) +
                    ";"
                    "CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT);"
                    "CREATE TABLE twin_a(x TEXT); CREATE TABLE twin_b(x TEXT);"
                    "INSERT INTO twin_a VALUES('gleich'),('Zeile');"
                    "INSERT INTO twin_b VALUES('gleich'),('Zeile');"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                    std::to_string(rows) +
                    ") "
                    "INSERT INTO pupils(name) SELECT 'Schüler ' || i || ' ' || hex(zeroblob(20)) FROM n;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Closes the connection at the end of its scope; closing a null handle does nothing. Tests put it
// in a block of its own when they read the file afterwards. It must not be copied, or the same
// handle would be closed twice.
struct TConnection {
  sqlite3* Db = nullptr;
  ~TConnection() { sqlite3_close(Db); }
};

// Opens a file through the codec VFS with the pragma and (when given) the key.
void OpenEncrypted(TConnection& c, const std::string& path, const char* algorithm, const char* key) {
  // Registering comes before each open and has to succeed every time, also when the VFS is already
  // there. Algorithm and key are set before the first statement that reads the file, since page 1
  // cannot be understood without them.
  ASSERT_EQ(kx::RegisterLiteCodecVfs(), SQLITE_OK);
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &c.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kx::kLiteCodecVfsName),
            SQLITE_OK);
  const std::string pragma = std::string("PRAGMA encryption=") + algorithm;
  ASSERT_EQ(sqlite3_exec(c.Db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  if (key) {
    ASSERT_EQ(kx::LiteKey(c.Db, key, -1), SQLITE_OK);
  }
}

int Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Gives the first column of the first row. An error, a result without rows and a NULL all come
// back as an empty string, and only rc tells them apart: SQLITE_OK for a row, SQLITE_DONE for
// none, otherwise the error code.
std::string Text(sqlite3* db, const std::string& sql, int* rc = nullptr) {
  sqlite3_stmt* statement = nullptr;
  std::string out;
  int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      out = text ? reinterpret_cast<const char*>(text) : "";
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  if (rc) {
    *rc = result;
  }
  return out;
}

// The ciphers outside this program that the pages are checked against.
class TReference {
 public:
  // Writes the helper script and looks for an interpreter that has pycryptodome under either of
  // its two module names. The first that works is kept.
  explicit TReference(const kxtest::TempDir& dir) : Dir(dir) {
    WriteFileBytes(Dir.file("ref.py"),
                   "import sys\n"
                   "try:\n"
                   "    from Cryptodome.Cipher import Blowfish, ARC4\n"
                   "except ImportError:\n"
                   "    from Crypto.Cipher import Blowfish, ARC4\n"
                   "mode, key = sys.argv[1], bytes.fromhex(sys.argv[2])\n"
                   "data = open(sys.argv[3], 'rb').read()\n"
                   "if mode == 'bf-cbc':\n"
                   "    out = Blowfish.new(key, Blowfish.MODE_CBC, iv=bytes(8)).encrypt(data)\n"
                   "elif mode == 'bf-ecb':\n"
                   "    out = Blowfish.new(key, Blowfish.MODE_ECB).encrypt(data)\n"
                   "else:\n"
                   "    out = ARC4.new(key).encrypt(data)\n"
                   "open(sys.argv[4], 'wb').write(out)\n");
    for (const char* python : {"/usr/bin/python3", "python3"}) {
      const std::string probe = std::string(python) + " -c 'import Cryptodome' 2>/dev/null || " + python +
                                " -c 'import Crypto.Cipher.ARC4' 2>/dev/null";
      if (Run(probe) == 0) {
        Python = python;
        break;
      }
    }
  }

  // Empty when no interpreter has the module. The "py:" modes cannot be used then, while the
  // openssl ones still can.
  std::string Python;

  // mode: an openssl cipher name ("aes-256-cbc") or "py:" and a mode of
  // the script above. Empty on failure.
  std::string Encrypt(const std::string& mode, const std::string& keyHex, const std::string& data) {
    const std::string in = Dir.file("ref.in");
    const std::string out = Dir.file("ref.out");
    WriteFileBytes(in, data);
    // The result of an earlier call is removed, so that a command which writes nothing cannot pass
    // off old bytes as its own.
    std::filesystem::remove(out);
    std::string command;
    if (mode.rfind("py:", 0) == 0) {
      command = Python + " " + Quote(Dir.file("ref.py")) + " " + mode.substr(3) + " " + keyHex + " " + Quote(in) +
                " " + Quote(out);
    } else {
      // Without padding the output is as long as the input, so the block modes accept whole blocks
      // only. ReferencePage cuts the data to fit.
      command = "openssl enc -" + mode + " -nopad -K " + keyHex;
      // ECB takes no IV, and "des-ede3" is openssl's name for triple DES in ECB mode although it
      // does not say so. The IV is given in hex: 32 digits for the 16-byte blocks of AES, 16
      // digits for the 8-byte blocks of the others.
      if (mode.find("ecb") == std::string::npos && mode != "des-ede3") {
        command += " -iv " + std::string(mode.find("aes") != std::string::npos ? 32 : 16, '0');
      }
      // OpenSSL keeps CAST5 in its legacy provider. Once a provider is named, the default one is
      // no longer loaded by itself and has to be named as well.
      if (mode.rfind("cast5", 0) == 0) {
        command += " -provider legacy -provider default";
      }
      command += " -in " + Quote(in) + " -out " + Quote(out);
    }
    if (Run(command + " 2>/dev/null") != 0) {
      return {};
    }
    return ReadFileBytes(out);
  }

 private:
  // Only a reference, so the temporary folder has to outlive this object.
  const kxtest::TempDir& Dir;
};

struct TCipherCase {
  const char* Name;        // the pragma name
  // The key is the front of the 36 bytes of key material (20 from SHA-1, 16 from MD5). A 32-byte
  // key takes the whole SHA-1 value and 12 bytes of the MD5; a 16-byte key lies within the SHA-1
  // part.
  size_t KeyBytes;         // taken from the key material
  // Not used for RC4, whose branch in ReferencePage returns before any blocks are counted.
  size_t BlockBytes;
  const char* Cbc;         // reference mode for whole blocks
  const char* Ecb;         // reference mode for the tail's key stream
  int PageSize;
};

// GoogleTest finds this function by its name and argument type; without it, a failure would show
// the struct as raw bytes.
void PrintTo(const TCipherCase& c, std::ostream* os) { *os << c.Name << " with pages of " << c.PageSize << " bytes"; }

// The page's encrypted part as the reference computes it: CBC with a zero
// IV over the whole blocks, the tail XORed with the encryption of the last
// ciphertext block; RC4 over everything from the start of its stream.
std::string ReferencePage(TReference& ref, const TCipherCase& c, const std::string& keyHex, const std::string& plain) {
  // Each page is a call of its own, so the RC4 stream starts afresh on every page.
  if (std::string(c.Name) == "RC4") {
    return ref.Encrypt(c.Cbc, keyHex, plain);
  }
  // Rounds down to whole blocks: 924 bytes give 912 with 16-byte blocks and 920 with 8-byte
  // blocks, leaving tails of 12 and 4 bytes.
  const size_t full = plain.size() / c.BlockBytes * c.BlockBytes;
  std::string out = full ? ref.Encrypt(c.Cbc, keyHex, plain.substr(0, full)) : std::string();
  if (out.size() != full) {
    return {};
  }
  if (full < plain.size()) {
    // Data shorter than one block has no ciphertext yet, and a block of zeros takes its place.
    const std::string last = full ? out.substr(full - c.BlockBytes) : std::string(c.BlockBytes, '\0');
    const std::string stream = ref.Encrypt(c.Ecb, keyHex, last);
    if (stream.size() != c.BlockBytes) {
      return {};
    }
    // Only as many bytes of the key stream are used as the tail has, so the page keeps its length.
    for (size_t i = full; i < plain.size(); ++i) {
      out.push_back(static_cast<char>(plain[i] ^ stream[i - full]));
    }
  }
  return out;
}

class LitePageCodecCiphers : public testing::TestWithParam<TCipherCase> {};

// The tool encrypts the file in place, and every page is then compared with what the reference
// makes of the plain copy read before. Reading through the VFS comes last and shows that the codec
// and the tool agree with each other as well.
TEST_P(LitePageCodecCiphers, ToolEncryptsPagesAsTheReferenceCipherDoes) {
  const TCipherCase& c = GetParam();
  kxtest::TempDir dir;
  TReference ref(dir);
  const bool python = std::string(c.Cbc).rfind("py:", 0) == 0;
  // Only the ciphers that need pycryptodome are skipped without it. A failing openssl fails the
  // test.
  if (python && ref.Python.empty()) {
    GTEST_SKIP() << "pycryptodome is not installed";
  }
  const std::string path = dir.file("school.db");
  MakePlainDatabase(path, c.PageSize);
  const std::string plain = ReadFileBytes(path);
  ASSERT_EQ(Tool({"encrypt", path, c.Name, kPasswordUtf8}), 0);
  const std::string encrypted = ReadFileBytes(path);
  ASSERT_EQ(encrypted.size(), plain.size());
  const size_t pageSize = static_cast<size_t>(c.PageSize);
  ASSERT_GE(plain.size() / pageSize, 4u);

  // The header stays plain and valid.
  EXPECT_EQ(encrypted.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(encrypted.substr(16, 8), plain.substr(16, 8));

  // Two hex digits stand for each key byte, so AES256 takes 64 digits.
  const std::string keyHex = std::string(kMullerKeyMaterial).substr(0, c.KeyBytes * 2);
  // On page 1 encryption starts after SQLite's file header of 100 bytes. That leaves 3996 of 4096
  // bytes, which is no multiple of 8 or 16, so page 1 tests the tail even with large pages.
  const std::string page1 = ReferencePage(ref, c, keyHex, Page(plain, pageSize, 1).substr(100));
  ASSERT_FALSE(page1.empty()) << "the reference cipher failed";
  EXPECT_EQ(Hex(Page(encrypted, pageSize, 1).substr(100)), Hex(page1));
  for (size_t page = 2; page <= plain.size() / pageSize; ++page) {
    const std::string expected = ReferencePage(ref, c, keyHex, Page(plain, pageSize, page));
    EXPECT_EQ(Hex(Page(encrypted, pageSize, page)), Hex(expected)) << "page " << page;
  }

  // And the codec reads the file back.
  TConnection db;
  OpenEncrypted(db, path, c.Name, kPasswordAnsi);
  // max compares the names as text, so among 80 rows "Schüler 9" comes after "Schüler 80".
  EXPECT_EQ(Text(db.Db, "SELECT count(*) || ' ' || max(name) FROM pupils"), "80 Schüler 9 " + std::string(40, '0'));
  EXPECT_EQ(Text(db.Db, "PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, LitePageCodecCiphers,
    testing::Values(TCipherCase{"AES256", 32, 16, "aes-256-cbc", "aes-256-ecb", 4096},
                    TCipherCase{"TRIPLEDES", 24, 8, "des-ede3-cbc", "des-ede3", 4096},
                    TCipherCase{"AES128", 16, 16, "aes-128-cbc", "aes-128-ecb", 4096},
                    TCipherCase{"AES192", 24, 16, "aes-192-cbc", "aes-192-ecb", 4096},
                    TCipherCase{"CAST128", 16, 8, "cast5-cbc", "cast5-ecb", 4096},
                    TCipherCase{"BLOWFISH", 32, 8, "py:bf-cbc", "py:bf-ecb", 4096},
                    TCipherCase{"RC4", 32, 32, "py:rc4", "py:rc4", 4096},
                    // 924 encrypted bytes on page 1: tails of 12 and 4 bytes.
                    TCipherCase{"AES256", 32, 16, "aes-256-cbc", "aes-256-ecb", 1024},
                    TCipherCase{"TRIPLEDES", 24, 8, "des-ede3-cbc", "des-ede3", 1024}),
    [](const testing::TestParamInfo<TCipherCase>& info) {
      // The page size belongs in the name because AES256 and TRIPLEDES occur twice, and test names
      // have to be unique.
      return std::string(info.param.Name) + "_" + std::to_string(info.param.PageSize);
    });

TEST(LitePageCodecKeys, KeyMaterialIsSha1ThenMd5OfTheUtf16Password) {
  const auto material = kx::TCREncryptor::KeyMaterial(kPasswordAnsi);
  EXPECT_EQ(Hex(std::string(material.begin(), material.end())), kMullerKeyMaterial);
}

// A character without a place in Windows-1252 becomes one question mark, however many bytes it
// has: the four bytes of the emoji give a single "?". Two literals are split before the 5, which
// would otherwise be read as part of the hex escape.
TEST(LitePageCodecKeys, Utf8PasswordsBecomeWindows1252Text) {
  struct Case {
    const char* Utf8;
    const char* Ansi;
  } cases[] = {
      {"M\xC3\xBCller", "M\xFCller"},
      {"\xE2\x82\xAC" "5", "\x80" "5"},       // the euro sign
      {"\xC5\x93uvre", "\x9Cuvre"},             // oe ligature
      {"\xCE\xA9mega", "?mega"},                // not in the code page
      {"\xF0\x9F\x98\x80!", "?!"},              // outside the BMP
      {"\xC3", "?"},                            // cut off
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::LiteCodecKeyFromUtf8(c.Utf8), c.Ansi) << c.Utf8;
  }
}

// Choosing an algorithm is not enough: without a key or password Encrypt returns false and leaves
// the reason in LastError.
TEST(LitePageCodecKeys, EncryptorWithoutPasswordFails) {
  kx::TCREncryptor encryptor;
  encryptor.SetEncryptionAlgorithm(4);
  uint8_t data[32] = {};
  EXPECT_FALSE(encryptor.Encrypt(data, sizeof data));
  EXPECT_EQ(encryptor.LastError(), "Key is invalid. Set Key or Password first");
}

// Neither the page number nor any random value enters the encryption, so the same plain page gives
// the same bytes wherever it stands. Code that relies on this file format has to keep it so.
TEST(LitePageCodecLayout, EqualPagesGiveEqualCiphertext) {
  kxtest::TempDir dir;
  const std::string path = dir.file("twins.db");
  MakePlainDatabase(path, 4096);
  const std::string plain = ReadFileBytes(path);
  // Pages 3 and 4 are the roots of the two tables with equal rows.
  ASSERT_EQ(Page(plain, 4096, 3), Page(plain, 4096, 4));
  ASSERT_EQ(Tool({"encrypt", path, "AES256", kPasswordUtf8}), 0);
  const std::string encrypted = ReadFileBytes(path);
  EXPECT_EQ(Page(encrypted, 4096, 3), Page(encrypted, 4096, 4));
  EXPECT_NE(Page(encrypted, 4096, 3), Page(plain, 4096, 3));
  EXPECT_EQ(encrypted.find("Schüler"), std::string::npos);
}

// With 1024-byte pages the tail of page 1 is both read and written by the codec here. The first
// block closes its connection, so the second one has to take everything from the file.
TEST(LitePageCodecLayout, SmallPagesRoundTripThroughTheCodec) {
  kxtest::TempDir dir;
  const std::string path = dir.file("small.db");
  MakePlainDatabase(path, 1024, 200);
  ASSERT_EQ(Tool({"encrypt", path, "AES256", kPasswordUtf8}), 0);
  {
    TConnection db;
    OpenEncrypted(db, path, "AES256", kPasswordAnsi);
    // Copying the first 50 of 200 pupils makes 250. Pupil 7 is renamed after the copying, so only
    // the original carries the new name.
    ASSERT_EQ(Exec(db.Db, "INSERT INTO pupils(name) SELECT name || ' neu' FROM pupils WHERE id <= 50;"
                          "UPDATE pupils SET name = 'Änderung' WHERE id = 7"),
              SQLITE_OK)
        << sqlite3_errmsg(db.Db);
  }
  EXPECT_EQ(ReadFileBytes(path).find("Schüler"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(path).find("Änderung"), std::string::npos);
  TConnection db;
  OpenEncrypted(db, path, "AES256", kPasswordAnsi);
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "250");
  EXPECT_EQ(Text(db.Db, "SELECT name FROM pupils WHERE id = 7"), "Änderung");
  EXPECT_EQ(Text(db.Db, "PRAGMA integrity_check"), "ok");
}

// A file whose page 1 was encrypted from byte 16 on, as older versions of
// the sibling programs wrote it.
TEST(LitePageCodecLayout, OlderPageOneLayoutOpensAndIsRewritten) {
  kxtest::TempDir dir;
  TReference ref(dir);
  const std::string path = dir.file("old.db");
  MakePlainDatabase(path, 4096);
  const std::string plain = ReadFileBytes(path);
  const std::string keyHex = std::string(kMullerKeyMaterial).substr(0, 64);
  // The chain starts at byte 16 here instead of byte 100. The 4080 bytes left on page 1 are 255
  // whole blocks, so there is no tail and openssl can encrypt them in one go.
  std::string old = plain.substr(0, 16) + ref.Encrypt("aes-256-cbc", keyHex, Page(plain, 4096, 1).substr(16));
  for (size_t page = 2; page <= plain.size() / 4096; ++page) {
    old += ref.Encrypt("aes-256-cbc", keyHex, Page(plain, 4096, page));
  }
  // A failed call of the reference gives an empty string, which would show here as a file that is
  // too short.
  ASSERT_EQ(old.size(), plain.size());
  WriteFileBytes(path, old);

  {
    TConnection db;
    OpenEncrypted(db, path, "AES256", kPasswordAnsi);
    EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "80");
    // A commit also updates the change counter in the file header, so page 1 is written again and
    // gets the present layout.
    ASSERT_EQ(Exec(db.Db, "INSERT INTO twin_a VALUES('nach dem Umbau')"), SQLITE_OK) << sqlite3_errmsg(db.Db);
  }
  const std::string rewritten = ReadFileBytes(path);
  EXPECT_EQ(rewritten.substr(16, 2), plain.substr(16, 2));  // the page size is plain again
  // Bytes 21 to 23 are the payload fractions 64, 32 and 32, which the SQLite file format
  // prescribes.
  EXPECT_EQ(rewritten.substr(21, 3), "\x40\x20\x20");
  TConnection db;
  OpenEncrypted(db, path, "AES256", kPasswordAnsi);
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM twin_a"), "3");
  EXPECT_EQ(Text(db.Db, "PRAGMA integrity_check"), "ok");
}

// The cases are a wrong password, no key, the right password with another cipher, and a key
// without any cipher. Opening and keying succeed in each, so the mistake first shows when the
// schema is read.
TEST(LitePageCodecLayout, WrongOrMissingKeyFailsTheSchemaReadAndChangesNothing) {
  kxtest::TempDir dir;
  const std::string path = dir.file("locked.db");
  MakePlainDatabase(path, 4096);
  ASSERT_EQ(Tool({"encrypt", path, "AES256", kPasswordUtf8}), 0);
  const std::string before = ReadFileBytes(path);
  struct Case {
    const char* Algorithm;
    const char* Key;
  } cases[] = {{"AES256", "Mueller"}, {"AES256", nullptr}, {"AES128", kPasswordAnsi}, {"none", kPasswordAnsi}};
  for (const Case& c : cases) {
    TConnection db;
    OpenEncrypted(db, path, c.Algorithm, c.Key);
    int rc = SQLITE_OK;
    Text(db.Db, "SELECT count(*) FROM sqlite_master", &rc);
    // Which of the two codes comes depends on the bytes that a wrong decryption happens to give.
    EXPECT_TRUE(rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) << c.Algorithm << " gave " << rc;
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_NE(Tool({"decrypt", path, "AES256", "Mueller"}), 0);
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(LitePageCodecLayout, DamagedFilesAreRefused) {
  kxtest::TempDir dir;
  const std::string path = dir.file("damaged.db");
  MakePlainDatabase(path, 4096);
  ASSERT_EQ(Tool({"encrypt", path, "AES256", kPasswordUtf8}), 0);
  const std::string good = ReadFileBytes(path);
  std::string badPageSize = good;
  badPageSize[16] = 0x03;  // 1000 bytes: no power of two
  badPageSize[17] = static_cast<char>(0xE8);
  // The three cases are a file with 100 bytes beyond its last page, an impossible page size in the
  // header (0x03E8 is 1000), and a file cut off within page 2 after 6096 bytes.
  const std::string cases[] = {good + std::string(100, 'x'), badPageSize, good.substr(0, 4096 + 2000)};
  for (const std::string& bytes : cases) {
    WriteFileBytes(path, bytes);
    TConnection db;
    OpenEncrypted(db, path, "AES256", kPasswordAnsi);
    int rc = SQLITE_OK;
    Text(db.Db, "SELECT count(*) FROM pupils", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB) << bytes.size();
  }
}

TEST(LitePageCodecPragmas, EncryptionNamesAreMatchedWithoutCase) {
  struct Case {
    const char* Pragma;
    bool Encrypted;
  } cases[] = {{"aes256", true}, {"AeS256", true}, {"cast128", true}, {"rot13", false}, {"''", false}};
  for (const Case& c : cases) {
    kxtest::TempDir dir;
    const std::string path = dir.file("new.db");
    {
      TConnection db;
      OpenEncrypted(db, path, c.Pragma, kPasswordAnsi);
      ASSERT_EQ(Exec(db.Db, "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('Klartext Schüler')"), SQLITE_OK);
    }
    const bool plainOnDisk = ReadFileBytes(path).find("Klartext Schüler") != std::string::npos;
    EXPECT_EQ(plainOnDisk, !c.Encrypted) << c.Pragma;
    if (c.Encrypted) {
      // The file is the one the upper-case name makes.
      const std::string upper = kx::LiteCipherPragmaName(kx::LiteCipherFromName(c.Pragma));
      EXPECT_EQ(Tool({"decrypt", path, upper, kPasswordUtf8}), 0) << c.Pragma;
      EXPECT_NE(ReadFileBytes(path).find("Klartext Schüler"), std::string::npos) << c.Pragma;
    }
  }
}

TEST(LitePageCodecPragmas, KeyAndRekeyWithoutEncryptionPragma) {
  kxtest::TempDir dir;
  const std::string path = dir.file("plain.db");
  MakePlainDatabase(path, 4096);
  const std::string before = ReadFileBytes(path);
  ASSERT_EQ(kx::RegisterLiteCodecVfs(), SQLITE_OK);
  TConnection db;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db.Db, SQLITE_OPEN_READWRITE, kx::kLiteCodecVfsName), SQLITE_OK);
  EXPECT_EQ(kx::LiteKey(db.Db, kPasswordAnsi, -1), SQLITE_OK);
  EXPECT_EQ(kx::LiteKeyV2(db.Db, "nirgends", kPasswordAnsi, -1), SQLITE_ERROR);
  EXPECT_EQ(kx::LiteRekey(db.Db, kPasswordAnsi, -1), SQLITE_ERROR);
  EXPECT_EQ(Exec(db.Db, "PRAGMA rekey='neu'"), SQLITE_ERROR);
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "80");
  EXPECT_EQ(ReadFileBytes(path), before);
}

// A re-key to the empty key writes the file plain: the sqlite3 command line
// opens it and finds it sound.
TEST(LitePageCodecRekey, EmptyKeyWritesAPlainFile) {
  const char* ways[] = {"tool", "function", "pragma"};
  // The loop variable is a std::string so that the comparisons below look at the text and not at
  // pointers.
  for (const std::string way : ways) {
    kxtest::TempDir dir;
    const std::string path = dir.file("rekey.db");
    MakePlainDatabase(path, 4096);
    ASSERT_EQ(Tool({"encrypt", path, "BLOWFISH", kPasswordUtf8}), 0);
    if (way == "tool") {
      ASSERT_EQ(Tool({"decrypt", path, "blowfish", kPasswordUtf8}), 0);
    } else {
      TConnection db;
      OpenEncrypted(db, path, "BLOWFISH", kPasswordAnsi);
      ASSERT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "80");
      if (way == "function") {
        ASSERT_EQ(kx::LiteRekey(db.Db, "", 0), SQLITE_OK);
      } else {
        ASSERT_EQ(Exec(db.Db, "PRAGMA REKEY=''"), SQLITE_OK) << sqlite3_errmsg(db.Db);
      }
      // The connection goes on, now without a codec.
      EXPECT_EQ(Exec(db.Db, "INSERT INTO twin_b VALUES('danach')"), SQLITE_OK) << sqlite3_errmsg(db.Db);
    }
    // The command line knows nothing of the codec, so it can answer "ok" only for a plain file.
    // The connection above is closed by then.
    EXPECT_EQ(Output("sqlite3 " + Quote(path) + " 'PRAGMA integrity_check'"), "ok\n") << way;
    EXPECT_EQ(Output("sqlite3 " + Quote(path) + " 'SELECT count(*) FROM pupils'"), "80\n") << way;
  }
}

TEST(LitePageCodecRekey, NewKeyReplacesTheOld) {
  kxtest::TempDir dir;
  const std::string path = dir.file("rekey.db");
  MakePlainDatabase(path, 4096);
  ASSERT_EQ(Tool({"encrypt", path, "CAST128", kPasswordUtf8}), 0);
  ASSERT_EQ(Tool({"rekey", path, "CAST128", kPasswordUtf8, "neu"}), 0);
  EXPECT_NE(Tool({"decrypt", path, "CAST128", kPasswordUtf8}), 0);
  {
    TConnection db;
    OpenEncrypted(db, path, "CAST128", "neu");
    EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "80");
    // Through the pragma, on the open connection, which then reads on.
    ASSERT_EQ(Exec(db.Db, "PRAGMA rekey='dritter'"), SQLITE_OK) << sqlite3_errmsg(db.Db);
    EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils"), "80");
  }
  EXPECT_NE(Tool({"decrypt", path, "CAST128", "neu"}), 0);
  // Leaves the file plain, which the check by the sqlite3 command line needs.
  EXPECT_EQ(Tool({"decrypt", path, "CAST128", "dritter"}), 0);
  EXPECT_EQ(Output("sqlite3 " + Quote(path) + " 'PRAGMA integrity_check'"), "ok\n");
}

TEST(LitePageCodecRekey, BusyDatabaseIsNotRekeyed) {
  kxtest::TempDir dir;
  const std::string path = dir.file("busy.db");
  MakePlainDatabase(path, 4096);
  ASSERT_EQ(Tool({"encrypt", path, "AES128", kPasswordUtf8}), 0);
  TConnection db;
  OpenEncrypted(db, path, "AES128", kPasswordAnsi);
  ASSERT_EQ(Exec(db.Db, "BEGIN; SELECT count(*) FROM pupils;"), SQLITE_OK);
  EXPECT_EQ(Exec(db.Db, "INSERT INTO twin_a VALUES('offen')"), SQLITE_OK);
  // The open transaction holds an uncommitted row, so the re-key is turned away. The transaction
  // goes on unharmed, and afterwards the file still opens with its old key.
  EXPECT_EQ(kx::LiteRekey(db.Db, "neu", -1), SQLITE_BUSY);
  EXPECT_EQ(Exec(db.Db, "COMMIT"), SQLITE_OK);
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM twin_a"), "3");
  EXPECT_EQ(Tool({"decrypt", path, "AES128", kPasswordUtf8}), 0);
}

// A transaction broken off (the files copied while it was open) leaves a
// journal whose pages are encrypted; the next connection rolls it back.
TEST(LitePageCodecJournal, HotJournalIsEncryptedAndRollsBack) {
  kxtest::TempDir dir;
  const std::string path = dir.file("journal.db");
  MakePlainDatabase(path, 1024, 400);
  ASSERT_EQ(Tool({"encrypt", path, "AES192", kPasswordUtf8}), 0);
  const std::string crashed = dir.file("crashed.db");
  {
    TConnection db;
    OpenEncrypted(db, path, "AES192", kPasswordAnsi);
    // A small cache spills changed pages into the file before the commit.
    ASSERT_EQ(Exec(db.Db, "PRAGMA cache_size=2; BEGIN; UPDATE pupils SET name = 'überschrieben';"), SQLITE_OK)
        << sqlite3_errmsg(db.Db);
    // Read while the transaction is open, since a journal is removed when the transaction ends. It
    // holds the pages as they were before the update, so the old names would appear in it if it
    // were plain.
    const std::string journal = ReadFileBytes(path + "-journal");
    ASSERT_GT(journal.size(), 2048u);
    EXPECT_EQ(journal.find("Schüler"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path).find("überschrieben"), std::string::npos);
    std::filesystem::copy_file(path, crashed);
    // SQLite looks for a journal under the database's own name with "-journal" added, so the copy
    // has to follow that pattern to be rolled back.
    std::filesystem::copy_file(path + "-journal", crashed + "-journal");
    Exec(db.Db, "ROLLBACK");
  }
  TConnection db;
  OpenEncrypted(db, crashed, "AES192", kPasswordAnsi);
  // This first read finds the journal left behind and restores the old pages from it. All 400
  // names are back only if the journal was decrypted with the same key.
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM pupils WHERE name LIKE 'Schüler%'"), "400");
  EXPECT_EQ(Text(db.Db, "PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(std::filesystem::exists(crashed + "-journal"));
}

TEST(LitePageCodecJournal, NoWalOnAnEncryptedDatabase) {
  kxtest::TempDir dir;
  const std::string path = dir.file("wal.db");
  MakePlainDatabase(path, 4096);
  ASSERT_EQ(Tool({"encrypt", path, "RC4", kPasswordUtf8}), 0);
  {
    TConnection db;
    OpenEncrypted(db, path, "RC4", kPasswordAnsi);
    EXPECT_EQ(Text(db.Db, "PRAGMA journal_mode=WAL"), "delete");
    EXPECT_EQ(Exec(db.Db, "INSERT INTO twin_a VALUES('weiter')"), SQLITE_OK);
  }
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  TConnection db;
  OpenEncrypted(db, path, "RC4", kPasswordAnsi);
  EXPECT_EQ(Text(db.Db, "SELECT count(*) FROM twin_a"), "3");
}

// Exit code 2 stands for a missing argument, 1 for a request that was understood but refused. All
// cases with an existing file share it, so one comparison at the end covers them together.
TEST(LitePageCodecTool, RefusesBadArgumentsAndLeavesTheFile) {
  kxtest::TempDir dir;
  const std::string path = dir.file("tool.db");
  MakePlainDatabase(path, 4096);
  const std::string before = ReadFileBytes(path);
  EXPECT_EQ(Tool({"encrypt", path, "ROT13", "x"}), 1);
  EXPECT_EQ(Tool({"encrypt", path, "AES256"}), 2);
  EXPECT_EQ(Tool({"encrypt", path, "AES256", ""}), 1);
  EXPECT_EQ(Tool({"decrypt", path, "AES256", "x"}), 1);  // not encrypted
  EXPECT_EQ(Tool({"encrypt", dir.file("missing.db"), "AES256", "x"}), 1);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
}

}  // namespace
