#pragma once
// Windows-1252 <-> UTF-8. The engine keeps every text as Windows-1252 bytes;
// file names on this system are UTF-8, so paths are converted at the OS layer.
#include <string>

namespace kxdb {

// Every Windows-1252 byte has a Unicode character (the five undefined bytes
// 0x81, 0x8D, 0x8F, 0x90, 0x9D map to the C1 controls of the same number).
std::string Cp1252ToUtf8(const std::string& text);
// Characters without a Windows-1252 byte and malformed UTF-8 become
// replacement; unmapped reports whether that happened.
std::string Utf8ToCp1252(const std::string& text, char replacement = '?', bool* unmapped = nullptr);

}  // namespace kxdb
