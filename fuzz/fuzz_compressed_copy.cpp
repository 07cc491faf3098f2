// Fuzz target: reading back a stored file copy (plain or compressed), as a
// whole file (CopyFromFile) and as a copy of a given size inside a larger
// file (CopyFromOpenFile, SkipCopy).
//
// Input: one mode byte, then
//   mode % 3 == 0  the stored bytes as they stand
//   mode % 3 == 1  the blocks after a compression tag and level, which the
//                  target puts in front (level = mode / 3 % 10)
//   mode % 3 == 2  two bytes of position, one xor byte, then file content:
//                  the target stores a compressed copy of the content with
//                  CopyToFile and flips the byte at the position by the xor
//                  value; with xor 0 the copy must read back unchanged.
// Corrupt copies must be refused with a negative code or an engine error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/file_copy.h"

using namespace kxdb;

namespace {

TKXDBEngineManager& Manager() {
    static TKXDBEngineManager manager;
    return manager;
}

void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

void PutFile(const std::string& name, const std::string& bytes) {
    TKXDBFile* f = nullptr;
    const std::int32_t h = Manager().CreateFile(name, true, false, false, f);
    if (h <= 0) Fail("cannot create a memory file");
    if (!bytes.empty() &&
        f->WriteFile(h, bytes.data(), static_cast<std::int32_t>(bytes.size())) != static_cast<std::int32_t>(bytes.size()))
        Fail("cannot write a memory file");
    Manager().CloseFile(f, true, h);
}

std::string GetFile(const std::string& name) {
    TKXDBFile* f = nullptr;
    bool readOnly = false;
    bool attribute = false;
    const std::int32_t h = Manager().OpenFile(name, true, false, false, false, readOnly, attribute, f);
    if (h <= 0) Fail("cannot open a memory file");
    std::string out(static_cast<std::size_t>(f->GetFileSize()), '\0');
    f->SeekFile(h, 0, 0);
    if (!out.empty()) f->ReadFile(h, out.data(), static_cast<std::int32_t>(out.size()));
    Manager().CloseFile(f, true, h);
    return out;
}

// CopyFromFile of the stored bytes; the restored content, or false when the
// copy was refused.
bool RestoreWhole(const std::string& stored, std::string& restored) {
    PutFile("stored.bak", stored);
    TKXDBFile* dest = nullptr;
    const std::int32_t dh = Manager().CreateFile("restored.dat", true, false, false, dest);
    if (dh <= 0) Fail("cannot create the destination");
    std::int32_t result = 0;
    try {
        result = Manager().CopyFromFile(dest, dh, 10, nullptr, nullptr, "stored.bak", true);
    } catch (const EKXDBEngineError&) {
        result = -1;
    }
    Manager().CloseFile(dest, true, dh);
    if (result < 0) return false;
    restored = GetFile("restored.dat");
    return true;
}

// The stored bytes as a copy of `size` bytes behind a 3-byte prefix: read
// with CopyFromOpenFile and passed over with SkipCopy. Neither may produce
// more than `size` bytes.
void RestorePart(const std::string& stored, std::int64_t size) {
    PutFile("backup.bak", "HDR" + stored);
    for (int skip = 0; skip < 2; ++skip) {
        TKXDBFile* src = nullptr;
        bool readOnly = false;
        bool attribute = false;
        const std::int32_t sh = Manager().OpenFile("backup.bak", true, false, false, false, readOnly, attribute, src);
        TKXDBFile* dest = nullptr;
        const std::int32_t dh = Manager().CreateFile("part.dat", true, false, false, dest);
        if (sh <= 0 || dh <= 0) Fail("cannot open the part files");
        src->SeekFile(sh, 0, 3);
        try {
            if (skip)
                Manager().SkipCopy(src, sh, size);
            else
                Manager().CopyFromOpenFile(dest, dh, 0, nullptr, nullptr, size, src, sh);
        } catch (const EKXDBEngineError&) {
        }
        if (dest->GetFileSize() > size) Fail("a copy produced more bytes than its size");
        Manager().CloseFile(dest, true, dh);
        Manager().CloseFile(src, true, sh);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    const int mode = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string stored;
    std::string content;
    bool mustRoundTrip = false;
    if (mode == 0) {
        stored = rest;
    } else if (mode == 1) {
        stored = std::string(reinterpret_cast<const char*>(CompressionTag().data()), 16) +
                 static_cast<char>(data[0] / 3 % 10) + rest;
    } else {
        if (rest.size() < 3) return 0;
        const std::size_t position =
            static_cast<std::uint8_t>(rest[0]) | static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8;
        const auto flip = static_cast<std::uint8_t>(rest[2]);
        content = rest.substr(3);
        PutFile("content.dat", content);
        TKXDBFile* src = nullptr;
        bool readOnly = false;
        bool attribute = false;
        const std::int32_t sh = Manager().OpenFile("content.dat", true, false, false, false, readOnly, attribute, src);
        if (sh <= 0) Fail("cannot open the content");
        const std::int32_t r = Manager().CopyToFile(src, sh, 0, nullptr, nullptr, 6, "made.bak", true);
        Manager().CloseFile(src, true, sh);
        if (r < 0) Fail("CopyToFile failed on a memory file");
        stored = GetFile("made.bak");
        if (flip != 0) stored[position % stored.size()] = static_cast<char>(stored[position % stored.size()] ^ flip);
        mustRoundTrip = flip == 0;
    }

    std::string restored;
    const bool accepted = RestoreWhole(stored, restored);
    if (mustRoundTrip && (!accepted || restored != content)) Fail("a sound compressed copy did not read back");
    RestorePart(stored, mustRoundTrip ? static_cast<std::int64_t>(content.size())
                                      : static_cast<std::int64_t>(rest.size()) * 2 + data[0]);
    return 0;
}
