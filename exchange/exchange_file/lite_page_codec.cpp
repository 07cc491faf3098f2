#include "exchange/exchange_file/lite_page_codec.h"

#include <sqlite3.h>

namespace kx {

int RegisterLiteCodecVfs() { return SQLITE_OK; }

TLiteCipher LiteCipherFromName(std::string_view) { return TLiteCipher::None; }

const char* LiteCipherPragmaName(TLiteCipher) { return ""; }

int LiteKey(sqlite3* db, const void* key, int keyLength) { return LiteKeyV2(db, nullptr, key, keyLength); }

int LiteKeyV2(sqlite3*, const char*, const void*, int) { return SQLITE_OK; }

int LiteRekey(sqlite3* db, const void* key, int keyLength) { return LiteRekeyV2(db, nullptr, key, keyLength); }

int LiteRekeyV2(sqlite3*, const char*, const void*, int) { return SQLITE_ERROR; }

std::string LiteCodecKeyFromUtf8(std::string_view utf8) { return std::string(utf8); }

}  // namespace kx
