/*
 * Copies the contents of one file object into another, either as plain bytes or as a compressed
 * stream, and reads such copies back. A compressed copy is a 16-byte tag and a level byte,
 * followed by blocks that each hold a four-byte length and one packed chunk; a plain copy has no
 * header, so the reader tells the two apart by the tag alone. The engine manager's methods at the
 * end check their pointers, open and close a file where they were given a name, and pass the work
 * to WriteStoredCopy or ReadStoredCopy. Those two hold the file locks for the whole copy, because
 * each read and write depends on the position the previous one left. Failed reads and writes come
 * back as negative codes, while damaged or unpackable data are raised as engine errors, so a
 * caller must be ready for both.
 */
#include "engine/storage/files/file_copy.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file.h"

namespace kxdb {

// The tag is computed once from this text and kept for the process. It is part of the stored
// format: with another text, compressed copies written earlier would no longer match and would be
// read as plain bytes.
const TKXDBDigest& CompressionTag() {
    static const TKXDBDigest tag = TextDigest("KXDB_COMP");
    return tag;
}

// The largest size zlib can need for one packed chunk. Writer and reader both refuse longer
// blocks, so the bound and the chunk size have to change together.
std::int32_t MaxCompressedChunkLength() {
    static const std::int32_t bound = static_cast<std::int32_t>(compressBound(KXDB_COPY_CHUNK_SIZE));
    return bound;
}

namespace {

// Holds a file's lock for the life of the guard.
class FileLockGuard {
public:
    explicit FileLockGuard(TKXDBFile& file) : file_(file) { file_.Lock(); }
    ~FileLockGuard() { file_.Unlock(); }
    // A copied guard would call Unlock a second time for a single Lock.
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;

private:
    TKXDBFile& file_;
};

// Reports whole percentages: 0 at the start, then whenever the percentage grew
// by at least the step, 100 at the end.
class CopyProgress {
public:
    CopyProgress(const TKXDBCopyProgressEvent& callback, void* userData, const std::string& fileName,
                 std::int32_t step)
        : callback_(callback), userData_(userData), fileName_(fileName), step_(step) {}

    void Start() { Report(0); }
    void Update(std::int64_t done, std::int64_t total) {
        if (!callback_ || total <= 0) return;
        // The step counts from the last reported percentage, not from fixed marks. With a step of
        // 10 and a total of 1000, done = 95 gives 9 and stays silent, 130 gives 13 and is
        // reported, and the next report comes at 23 or above. The clamp keeps the value within 0
        // to 100 when done passes a total measured earlier.
        const std::int32_t percent = static_cast<std::int32_t>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
        if (percent >= last_ + step_) Report(percent);
    }
    // Reports 100 even when Update has just done so, and also for an empty file, where Update
    // returns early. A copy that fails never gets here.
    void Finish() { Report(100); }

private:
    void Report(std::int32_t percent) {
        last_ = percent;
        // Runs while the copy holds its file locks, so a slow callback keeps other users of those
        // files waiting.
        if (callback_) callback_(userData_, fileName_, percent);
    }

    // The callback and the file name are held by reference and must outlive this object; the copy
    // routines keep the name in a local string for that reason.
    const TKXDBCopyProgressEvent& callback_;
    void* userData_;
    const std::string& fileName_;
    std::int32_t step_;
    std::int32_t last_ = 0;
};

// Writes all n bytes (a count of 0 writes nothing; it would end the file).
bool WriteAll(TKXDBFile& file, std::int32_t handle, const void* data, std::int32_t n) {
    if (n <= 0) return true;
    // A short write counts as a failure just like -1; the rest is not tried again.
    return file.WriteFile(handle, data, n) == n;
}

// Stores the lowest byte first whatever the machine's byte order, so 300 becomes 44, 1, 0, 0.
// GetInt32 is the exact reverse.
void PutInt32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t GetInt32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before the shift, since a top byte of 128 or more shifted
    // by 24 would not fit a signed int. Four bytes of 255 come back as -1, which the reader sees
    // as a length that is not positive.
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(u);
}

[[noreturn]] void RaiseCorruptCopy(const TKXDBFile& source) {
    TKXDBErrorItems items;
    items.Table = source.Name();
    RaiseError(KXDB_UNCOMPRESS, items);
}

[[noreturn]] void RaiseCompressFailure(const std::string& sourceName) {
    TKXDBErrorItems items;
    items.Table = sourceName;
    RaiseError(KXDB_COMPRESS, items);
}

// Copies the whole source (from its start) into the destination at the
// destination's position. The caller holds no file lock.
std::int32_t WriteStoredCopy(const TKXDBEngineManager& manager, TKXDBFile& source, std::int32_t sourceHandle,
                             std::int32_t progressStep, const TKXDBCopyProgressEvent& callback, void* userData,
                             std::int32_t compressionLevel, TKXDBFile& destination,
                             std::int32_t destinationHandle) {
    FileLockGuard sourceLock(source);
    FileLockGuard destinationLock(destination);
    const std::string sourceName = source.Name();
    CopyProgress progress(callback, userData, sourceName, progressStep);
    progress.Start();

    const bool compress = compressionLevel > 0;
    if (compress) {
        std::uint8_t header[KXDB_COPY_HEADER_SIZE];
        std::memcpy(header, CompressionTag().data(), CompressionTag().size());
        // The level has one byte in the header, so larger values are stored as 255; compression
        // itself still gets the level as passed.
        header[16] = static_cast<std::uint8_t>(std::min(compressionLevel, 255));
        if (!WriteAll(destination, destinationHandle, header, KXDB_COPY_HEADER_SIZE)) return -KXDB_WRITEERR;
    }

    // The size serves only the progress percentages; the end of the copy is found by a short read.
    // The second seek is needed because measuring leaves the position at the end of the file.
    const std::int64_t size = source.SeekFile(sourceHandle, 2, 0);
    source.SeekFile(sourceHandle, 0, 0);

    std::vector<std::uint8_t> chunk(KXDB_COPY_CHUNK_SIZE);
    std::int64_t copied = 0;
    for (;;) {
        const std::int32_t n = source.ReadFile(sourceHandle, chunk.data(), KXDB_COPY_CHUNK_SIZE);
        if (n < 0) return -KXDB_READERR;
        if (n > 0) {
            if (compress) {
                const std::vector<std::uint8_t> packed = manager.Compress(chunk.data(), static_cast<std::size_t>(n),
                                                                          compressionLevel);
                // A block the reader would refuse is never written.
                if (packed.empty() || packed.size() > static_cast<std::size_t>(MaxCompressedChunkLength()))
                    RaiseCompressFailure(sourceName);
                std::uint8_t length[4];
                // The length goes before the block because packed sizes vary and the reader has no
                // other way to find where the next block starts.
                PutInt32(length, static_cast<std::int32_t>(packed.size()));
                if (!WriteAll(destination, destinationHandle, length, 4) ||
                    !WriteAll(destination, destinationHandle, packed.data(), static_cast<std::int32_t>(packed.size())))
                    return -KXDB_WRITEERR;
            } else if (!WriteAll(destination, destinationHandle, chunk.data(), n)) {
                return -KXDB_WRITEERR;
            }
        }
        copied += n;
        progress.Update(copied, size);
        // Anything less than a full chunk is the end of the source. A source of two and a half
        // chunks takes three reads; one of exactly two chunks also takes three, the last returning
        // 0 and writing nothing. An empty source leaves just the header, or nothing at all when
        // uncompressed.
        if (n < KXDB_COPY_CHUNK_SIZE) break;
    }
    progress.Finish();
    return 0;
}

// Reads one stored copy from the source's position.
//  - wholeFile: the copy is the whole source file (read from its start); it
//    ends with the file, and the destination receives it from its start and
//    ends where the copy ends.
//  - otherwise the copy holds uncompressedSize bytes and starts at the
//    source's current position; it is written at the destination's position.
// Without a destination the copy is only read past.
std::int32_t ReadStoredCopy(const TKXDBEngineManager& manager, TKXDBFile& source, std::int32_t sourceHandle,
                            bool wholeFile, std::int64_t uncompressedSize, TKXDBFile* destination,
                            std::int32_t destinationHandle, std::int32_t progressStep,
                            const TKXDBCopyProgressEvent& callback, void* userData) {
    FileLockGuard sourceLock(source);
    std::unique_ptr<FileLockGuard> destinationLock;
    // The destination is optional, so its guard sits behind a pointer. Being declared after the
    // source guard, it is released first, on early returns and raised errors too.
    if (destination) destinationLock = std::make_unique<FileLockGuard>(*destination);
    const std::string sourceName = source.Name();

    std::int64_t start = 0;
    std::int64_t total = uncompressedSize;
    if (wholeFile) {
        total = source.SeekFile(sourceHandle, 2, 0);
        source.SeekFile(sourceHandle, 0, 0);
    } else {
        if (uncompressedSize < 0) return -KXDB_READERR;
        // Remembers where the copy begins, because looking for the tag moves the position by up to
        // 16 bytes and a plain copy has to be read again from here.
        start = source.SeekFile(sourceHandle, 1, 0);
    }

    std::uint8_t head[16];
    const std::int32_t headLength = source.ReadFile(sourceHandle, head, 16);
    if (headLength < 0) return -KXDB_READERR;
    // Fewer than 16 bytes cannot hold the tag, so a shorter source is taken as plain.
    const bool compressed = headLength == 16 && std::memcmp(head, CompressionTag().data(), 16) == 0;
    if (compressed) {
        std::uint8_t level = 0;
        // The level is not needed for unpacking, but its byte must be consumed for the next read
        // to land on the first block length.
        if (source.ReadFile(sourceHandle, &level, 1) != 1) RaiseCorruptCopy(source);
        // Whole-file progress is measured in packed bytes, and the header is not among the bytes
        // counted as consumed.
        if (wholeFile) total -= KXDB_COPY_HEADER_SIZE;
    } else {
        source.SeekFile(sourceHandle, 0, start);
    }
    if (wholeFile && destination) destination->SeekFile(destinationHandle, 0, 0);

    CopyProgress progress(callback, userData, sourceName, progressStep);
    progress.Start();

    std::vector<std::uint8_t> buffer(KXDB_COPY_READ_BUFFER_SIZE);
    std::int64_t produced = 0;
    std::int64_t consumed = 0;
    if (compressed) {
        for (;;) {
            // The stream has no end mark of its own, so an embedded copy ends once enough unpacked
            // bytes were produced. That leaves the source just behind the copy, ready for whatever
            // follows it. A size of 0 stops here right after the header, which matches what the
            // writer stores for an empty source.
            if (!wholeFile && produced >= uncompressedSize) break;
            std::uint8_t lengthBytes[4];
            const std::int32_t got = source.ReadFile(sourceHandle, lengthBytes, 4);
            if (got < 0) return -KXDB_READERR;
            if (got == 0) {
                if (wholeFile) break;
                return -KXDB_READERR;  // the source ended before the copy did
            }
            if (got < 4) RaiseCorruptCopy(source);
            const std::int32_t length = GetInt32(lengthBytes);
            // A length of zero or less ends a whole-file copy quietly, but inside a larger file it
            // means damage, since the copy still lacks bytes at this point.
            if (length <= 0) {
                if (wholeFile) break;
                RaiseCorruptCopy(source);
            }
            if (length > MaxCompressedChunkLength()) RaiseCorruptCopy(source);
            const std::int32_t read = source.ReadFile(sourceHandle, buffer.data(), length);
            if (read < 0) return -KXDB_READERR;
            if (read < length) RaiseCorruptCopy(source);
            // A block holds one chunk: never more than a chunk's bytes, nor
            // more than the copy still lacks.
            std::int64_t limit = KXDB_COPY_CHUNK_SIZE;
            if (!wholeFile) limit = std::min<std::int64_t>(limit, uncompressedSize - produced);
            const std::vector<std::uint8_t> plain =
                manager.Decompress(buffer.data(), static_cast<std::size_t>(length), static_cast<std::size_t>(limit));
            if (destination && !WriteAll(*destination, destinationHandle, plain.data(),
                                         static_cast<std::int32_t>(plain.size())))
                return -KXDB_WRITEERR;
            produced += static_cast<std::int64_t>(plain.size());
            // Counts the four length bytes as well, so the sum reaches the total with the last
            // block.
            consumed += length + 4;
            progress.Update(wholeFile ? consumed : produced, total);
        }
    } else {
        for (;;) {
            std::int32_t want = KXDB_COPY_CHUNK_SIZE;
            if (!wholeFile) {
                // Never reads beyond the copy, as the bytes behind it belong to something else in
                // the source. With 10 bytes still lacking, just 10 are asked for.
                want = static_cast<std::int32_t>(std::min<std::int64_t>(want, uncompressedSize - produced));
                if (want <= 0) break;
            }
            const std::int32_t n = source.ReadFile(sourceHandle, buffer.data(), want);
            if (n < 0) return -KXDB_READERR;
            if (destination && !WriteAll(*destination, destinationHandle, buffer.data(), n)) return -KXDB_WRITEERR;
            produced += n;
            progress.Update(produced, total);
            if (n < want) {
                if (wholeFile) break;
                return -KXDB_READERR;  // the source ended before the copy did
            }
        }
    }
    // A whole-file copy replaces the destination's contents: nothing of its
    // former contents stays behind the copy.
    if (wholeFile && destination && destination->WriteFile(destinationHandle, nullptr, 0) != 0)
        return -KXDB_WRITEERR;
    progress.Finish();
    return 0;
}

}  // namespace

std::int32_t TKXDBEngineManager::CopyToFile(TKXDBFile* source, std::int32_t sourceHandle, std::int32_t progressStep,
                                            const TKXDBCopyProgressEvent& progress, void* userData,
                                            std::int32_t compressionLevel, const std::string& destinationName,
                                            bool destinationInMemory) {
    if (!source) return -KXDB_OSEBADF;
    // The destination is created before any file lock is taken: registry
    // locks always come before file locks.
    TKXDBFile* destination = nullptr;
    const std::int32_t handle = CreateFile(destinationName, destinationInMemory, false, false, destination);
    if (handle < 0) return handle;
    std::int32_t result = 0;
    try {
        result = WriteStoredCopy(*this, *source, sourceHandle, progressStep, progress, userData, compressionLevel,
                                 *destination, handle);
    } catch (...) {
        // The copy's guards have already released both file locks when control arrives here, so
        // closing keeps the order of registry locks before file locks.
        CloseFile(destination, destinationInMemory, handle);
        throw;
    }
    const std::int32_t closed = CloseFile(destination, destinationInMemory, handle);
    // The copy's own error wins; a failure to close is reported only when the copy succeeded.
    return result != 0 ? result : closed;
}

// Writes at the destination's current position and does not cut the file behind the copy, so
// several copies can follow one another in one file. The uncompressed size is not stored, so the
// caller has to keep it for CopyFromOpenFile or SkipCopy.
std::int32_t TKXDBEngineManager::CopyToOpenFile(TKXDBFile* source, std::int32_t sourceHandle,
                                                std::int32_t progressStep, const TKXDBCopyProgressEvent& progress,
                                                void* userData, std::int32_t compressionLevel,
                                                TKXDBFile* destination, std::int32_t destinationHandle) {
    if (!source || !destination) return -KXDB_OSEBADF;
    return WriteStoredCopy(*this, *source, sourceHandle, progressStep, progress, userData, compressionLevel,
                           *destination, destinationHandle);
}

std::int32_t TKXDBEngineManager::CopyFromFile(TKXDBFile* destination, std::int32_t destinationHandle,
                                              std::int32_t progressStep, const TKXDBCopyProgressEvent& progress,
                                              void* userData, const std::string& sourceName, bool sourceInMemory) {
    if (!destination) return -KXDB_OSEBADF;
    TKXDBFile* source = nullptr;
    bool readOnly = true;
    bool readOnlyAttribute = false;
    const std::int32_t handle =
        OpenFile(sourceName, sourceInMemory, true, false, false, readOnly, readOnlyAttribute, source);
    if (handle < 0) return handle;
    std::int32_t result = 0;
    try {
        // The size of 0 is ignored here, because a whole-file copy ends with its source.
        result = ReadStoredCopy(*this, *source, handle, true, 0, destination, destinationHandle, progressStep,
                                progress, userData);
    } catch (...) {
        CloseFile(source, sourceInMemory, handle);
        throw;
    }
    const std::int32_t closed = CloseFile(source, sourceInMemory, handle);
    return result != 0 ? result : closed;
}

// Reads one copy embedded in an open file, from the source's current position to the
// destination's. uncompressedSize must be the size the data had before they were stored; a larger
// value makes the reader run on into whatever follows the copy, or fail at the end of the file.
std::int32_t TKXDBEngineManager::CopyFromOpenFile(TKXDBFile* destination, std::int32_t destinationHandle,
                                                  std::int32_t progressStep, const TKXDBCopyProgressEvent& progress,
                                                  void* userData, std::int64_t uncompressedSize, TKXDBFile* source,
                                                  std::int32_t sourceHandle) {
    if (!source || !destination) return -KXDB_OSEBADF;
    return ReadStoredCopy(*this, *source, sourceHandle, false, uncompressedSize, destination, destinationHandle,
                          progressStep, progress, userData);
}

std::int32_t TKXDBEngineManager::SkipCopy(TKXDBFile* file, std::int32_t handle, std::int64_t uncompressedSize) {
    if (!file) return -KXDB_OSEBADF;
    // Without a destination the blocks are still read and unpacked, since the unpacked sizes are
    // what tells where the copy ends. The empty callback keeps progress silent.
    return ReadStoredCopy(*this, *file, handle, false, uncompressedSize, nullptr, 0, 0, TKXDBCopyProgressEvent(),
                          nullptr);
}

}  // namespace kxdb
