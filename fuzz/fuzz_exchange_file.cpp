// Fuzz target: exchange files through the page codec.
//
// The first byte chooses the cipher (the seven of the codec); the rest is
// one file.
//   1. The file as it stands, opened through the codec with that cipher and
//      a key: what a damaged or foreign encrypted file gives. Each page is
//      deciphered and handed to SQLite, which must fail cleanly.
//   2. The file as a plain database: its contents (every table, at most 200
//      rows each) are dumped, the file is enciphered through the codec
//      ("PRAGMA encryption", then a re-key), opened again with the key and
//      dumped again: the contents must be the same.
// The schema of a file is data: no trigger runs and nothing calls a function
// with side effects (as when the program opens an exchange file). A crash,
// a sanitizer report, an exception or a differing round trip is a finding.
// Seeds: fuzz/corpus/fuzz_exchange_file.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/exchange_file/lite_page_codec.h"
#include "fuzz_common.h"

namespace {

const char* const kCiphers[] = {"TRIPLEDES", "BLOWFISH", "AES128", "AES192", "AES256", "CAST128", "RC4"};
constexpr const char* kKey = "Schl\xFC" "ssel";  // Windows-1252

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (db != nullptr) sqlite3_close_v2(db);
    }
};

bool Open(Connection& c, const std::string& path, const char* cipher, const char* key) {
    if (sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE, kx::kLiteCodecVfsName) != SQLITE_OK) return false;
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(c.db, SQLITE_LIMIT_LENGTH, 1 << 20);
    if (cipher != nullptr) {
        if (sqlite3_exec(c.db, (std::string("PRAGMA encryption=") + cipher).c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return false;
        if (key != nullptr && kx::LiteKey(c.db, key, -1) != SQLITE_OK) return false;
    }
    return sqlite3_exec(c.db, "SELECT * FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every table's rows as text; false when SQLite refuses the file.
bool Dump(sqlite3* db, std::vector<std::string>& out) {
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW && tables.size() < 16) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        tables.emplace_back(name != nullptr ? reinterpret_cast<const char*>(name) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return false;
    for (const std::string& table : tables) {
        char* sql = sqlite3_mprintf("SELECT * FROM \"%w\" LIMIT 200", table.c_str());
        rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_free(sql);
        if (rc != SQLITE_OK) return false;
        out.push_back("table " + table);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* v = sqlite3_column_text(st, i);
                row += v != nullptr ? std::string(reinterpret_cast<const char*>(v),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                                    : std::string("NULL");
                row += '|';
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (kx::RegisterLiteCodecVfs() != SQLITE_OK) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* cipher = kCiphers[data[0] % 7];
    const std::string path = kxfuzz::InputFile(data + 1, size - 1, ".db").toStdString();
    {
        Connection c;
        std::vector<std::string> ignored;
        if (Open(c, path, cipher, kKey)) Dump(c.db, ignored);
    }
    kxfuzz::InputFile(data + 1, size - 1, ".db");
    std::vector<std::string> plain;
    {
        Connection c;
        if (!Open(c, path, nullptr, nullptr) || !Dump(c.db, plain)) return 0;
        if (sqlite3_exec(c.db, "PRAGMA quick_check", nullptr, nullptr, nullptr) != SQLITE_OK) return 0;
        if (sqlite3_exec(c.db, (std::string("PRAGMA encryption=") + cipher).c_str(), nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(c.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 0;
        if (kx::LiteRekey(c.db, kKey, -1) != SQLITE_OK) return 0;  // a damaged file stays unciphered
    }
    Connection again;
    std::vector<std::string> back;
    if (!Open(again, path, cipher, kKey) || !Dump(again.db, back)) kxfuzz::Mismatch("the enciphered file is refused");
    if (back != plain) kxfuzz::Mismatch("exchange file contents");
    return 0;
}
