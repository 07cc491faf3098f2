#pragma once
// Field values in a cursor's record buffer, as the tests write and read
// them: the null-flag byte, then the value (integers little-endian, strings
// zero-terminated within the field).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cursor/cursor.h"
#include "engine/storage/files/record_format.h"

namespace kxtest {

inline void SetInt(kxdb::TKXDBCursor& c, std::uint8_t* r, int f, std::int32_t v) {
    const kxdb::TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
    std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
    r[d->Offset] = 1;
    kxdb::PutLEInt32(r + d->Offset + 1, v);
}

// Longer strings are cut to the field.
inline void SetStr(kxdb::TKXDBCursor& c, std::uint8_t* r, int f, const std::string& s) {
    const kxdb::TKXDBFieldDescriptor* d = c.CursorFieldDesc(f);
    std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
    r[d->Offset] = 1;
    std::memcpy(r + d->Offset + 1, s.data(), std::min<std::size_t>(s.size(), d->PhysicalSize - 1u));
}

inline bool IsNull(kxdb::TKXDBCursor& c, const std::uint8_t* r, int f) { return r[c.CursorFieldDesc(f)->Offset] == 0; }

inline std::int32_t Int(kxdb::TKXDBCursor& c, const std::uint8_t* r, int f) {
    return kxdb::GetLEInt32(r + c.CursorFieldDesc(f)->Offset + 1);
}

inline std::string Str(kxdb::TKXDBCursor& c, const std::uint8_t* r, int f) {
    return std::string(reinterpret_cast<const char*>(r + c.CursorFieldDesc(f)->Offset + 1));
}

}  // namespace kxtest
