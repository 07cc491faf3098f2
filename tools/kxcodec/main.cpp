// kxcodec: encrypts, decrypts and re-keys an exchange file page by page.
//
//   kxcodec encrypt <file> <algorithm> <password>
//   kxcodec decrypt <file> <algorithm> <password>
//   kxcodec rekey   <file> <algorithm> <old password> <new password>
//
// The algorithm is one of TRIPLEDES, BLOWFISH, AES128, AES192, AES256,
// CAST128 and RC4 (any case). Passwords are taken as UTF-8 and used in the
// Windows-1252 code page, as the sibling programs do; a password "-" is read
// as one line from standard input. Passwords are never printed.

#include "exchange/exchange_file/lite_page_codec.h"

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

void Usage() {
  std::cerr << "Aufruf: kxcodec encrypt <Datei> <Verfahren> <Kennwort>\n"
               "        kxcodec decrypt <Datei> <Verfahren> <Kennwort>\n"
               "        kxcodec rekey <Datei> <Verfahren> <altes Kennwort> <neues Kennwort>\n"
               "Verfahren: TRIPLEDES, BLOWFISH, AES128, AES192, AES256, CAST128, RC4\n"
               "Ein Kennwort \"-\" wird als Zeile von der Standardeingabe gelesen.\n";
}

std::string Password(const std::string& argument) {
  std::string text = argument;
  if (argument == "-") {
    text.clear();
    std::getline(std::cin, text);
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
    }
  }
  return kx::LiteCodecKeyFromUtf8(text);
}

// Reads the schema: fails when the key is wrong or the file is no database.
bool SchemaReadable(sqlite3* db) {
  return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

int Fail(const std::string& message) {
  std::cerr << "kxcodec: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4) {
    Usage();
    return 2;
  }
  const std::string& command = args[0];
  const std::string& path = args[1];
  const std::string& algorithm = args[2];
  if ((command == "rekey") != (args.size() == 5) || args.size() > 5 ||
      (command != "encrypt" && command != "decrypt" && command != "rekey")) {
    Usage();
    return 2;
  }
  if (kx::LiteCipherFromName(algorithm) == kx::TLiteCipher::None) {
    return Fail("Unbekanntes Verfahren \"" + algorithm + "\".");
  }
  if (kx::RegisterLiteCodecVfs() != SQLITE_OK) {
    return Fail("Die Verschlüsselung lässt sich nicht einrichten.");
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, kx::kLiteCodecVfsName) != SQLITE_OK) {
    const std::string error = db ? sqlite3_errmsg(db) : "kein Speicher";
    sqlite3_close(db);
    return Fail("Die Datei \"" + path + "\" lässt sich nicht öffnen: " + error);
  }
  const std::string pragma = "PRAGMA encryption=" + std::string(kx::LiteCipherPragmaName(kx::LiteCipherFromName(algorithm)));
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);

  std::string oldKey;
  std::string newKey;
  if (command == "encrypt") {
    newKey = Password(args[3]);
    if (newKey.empty()) {
      sqlite3_close(db);
      return Fail("Das Kennwort ist leer.");
    }
  } else {
    oldKey = Password(args[3]);
    if (command == "rekey") {
      newKey = Password(args[4]);
    }
    kx::LiteKey(db, oldKey.c_str(), -1);
  }
  if (!SchemaReadable(db)) {
    sqlite3_close(db);
    return Fail(command == "encrypt" ? "Die Datei \"" + path + "\" ist keine unverschlüsselte Datenbank."
                                     : "Das Kennwort ist falsch, oder die Datei \"" + path +
                                           "\" ist keine so verschlüsselte Datenbank.");
  }
  const int rc = kx::LiteRekey(db, newKey.c_str(), -1);
  if (rc != SQLITE_OK) {
    const std::string error = sqlite3_errstr(rc);
    sqlite3_close(db);
    return Fail("Die Datei \"" + path + "\" ließ sich nicht umschlüsseln (" + error + "); sie ist unverändert.");
  }
  sqlite3_close(db);
  return 0;
}
