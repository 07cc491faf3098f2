#pragma once
// What the fuzz targets of file readers share: a temporary file holding the
// input (for readers that take a path) and the report of a round trip that
// came back different.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kxfuzz {

// Writes the bytes to this process's own temporary file and returns its path.
inline QString InputFile(const uint8_t* data, size_t size, const char* suffix) {
    static const std::string path = [suffix] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kx_fuzz_" +
               std::to_string(getpid()) + suffix;
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return QString::fromStdString(path);
}

// A round trip that came back different: a finding.
[[noreturn]] inline void Mismatch(const char* what) {
    std::fprintf(stderr, "round trip differs: %s\n", what);
    std::abort();
}

}  // namespace kxfuzz
