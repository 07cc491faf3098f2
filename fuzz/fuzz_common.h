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

// The same, with where the two writings part (80 bytes of each from there).
[[noreturn]] inline void Mismatch(const char* what, const QByteArray& first, const QByteArray& second) {
    qsizetype at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    const qsizetype from = at > 40 ? at - 40 : 0;
    std::fprintf(stderr, "round trip differs: %s at byte %lld of %lld/%lld\nfirst:  %s\nsecond: %s\n", what,
                 static_cast<long long>(at), static_cast<long long>(first.size()),
                 static_cast<long long>(second.size()), first.mid(from, 120).toStdString().c_str(),
                 second.mid(from, 120).toStdString().c_str());
    if (std::getenv("KX_FUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "---- first\n%s\n---- second\n%s\n", first.toStdString().c_str(),
                     second.toStdString().c_str());
    std::abort();
}

}  // namespace kxfuzz
