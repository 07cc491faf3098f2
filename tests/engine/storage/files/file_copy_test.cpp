// Stored file copies, plain and compressed: round trips, the stored layout,
// copies inside a larger file, progress, and refusal of corrupt copies.
#include "engine/storage/files/file_copy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace file_copy_test {

// Half random, half runs, so compression has something to do and something
// it cannot shrink.
std::string CopyContent(std::size_t n, unsigned seed = 3) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so a given seed yields the same bytes on every
        // run and platform.
        x = x * 1103515245u + 12345u;
        // Even blocks of 4,096 bytes are noise and odd ones repeat a letter: bytes 4,096 to 8,191
        // are all 'b'. Content shorter than 4,097 bytes is therefore pure noise.
        s[i] = (i / 4096) % 2 == 0 ? static_cast<char>((x >> 16) & 0xFF) : static_cast<char>('a' + (i / 4096) % 26);
    }
    return s;
}

// Builds the bytes by shifting, low byte first, so the result does not depend on the host's byte
// order. Going through unsigned keeps negative values well defined: -4 becomes FC FF FF FF.
std::string Int32Bytes(std::int32_t v) {
    std::string s(4, '\0');
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

std::string TagAndLevel(int level) {
    // The explicit count copies all 16 tag bytes even if one of them is zero. With the level byte
    // the prefix is 17 bytes long.
    return std::string(reinterpret_cast<const char*>(CompressionTag().data()), 16) + static_cast<char>(level);
}

// One zlib stream of the bytes (made here, independently of the engine).
std::string ZlibStream(const std::string& bytes) {
    // compressBound gives the worst-case size. compress2 then overwrites length with the real one,
    // and the resize below cuts the rest off.
    uLongf length = compressBound(bytes.size());
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                        bytes.size(), 6),
              Z_OK);
    out.resize(length);
    return out;
}

// The length in front counts the compressed bytes that follow, not the plain ones.
std::string Block(const std::string& plain) {
    const std::string stream = ZlibStream(plain);
    return Int32Bytes(static_cast<std::int32_t>(stream.size())) + stream;
}

// Works on the manager directly, without engine file objects. A positive result of an open or
// create is the handle and a negative one an error code, and every handle goes back to CloseFile
// together with its file and the same inMemory flag.
class FileCopyTest : public ::testing::Test {
protected:
    // A closed memory file holding the bytes.
    void PutMemoryFile(const std::string& name, const std::string& bytes) {
        TKXDBFile* f = nullptr;
        const std::int32_t h = manager.CreateFile(name, true, false, false, f);
        ASSERT_GT(h, 0);
        if (!bytes.empty()) {
            ASSERT_EQ(f->WriteFile(h, bytes.data(), static_cast<std::int32_t>(bytes.size())),
                      static_cast<std::int32_t>(bytes.size()));
        }
        ASSERT_EQ(manager.CloseFile(f, true, h), 0);
    }
    std::string GetFile(const std::string& name, bool inMemory) {
        TKXDBFile* f = nullptr;
        bool readOnly = true;
        bool attribute = false;
        const std::int32_t h = manager.OpenFile(name, inMemory, false, false, false, readOnly, attribute, f);
        EXPECT_GT(h, 0) << name;
        // EXPECT_GT does not stop the function, and without a handle the file pointer must not be
        // used. The marker text makes the caller's comparison fail instead.
        if (h <= 0) return "<missing>";
        std::string out(static_cast<std::size_t>(f->GetFileSize()), '\0');
        f->SeekFile(h, 0, 0);
        if (!out.empty()) {
            EXPECT_EQ(f->ReadFile(h, out.data(), static_cast<std::int32_t>(out.size())),
                      static_cast<std::int32_t>(out.size()));
        }
        manager.CloseFile(f, inMemory, h);
        return out;
    }
    // Opens a file and keeps it open for the test.
    std::pair<TKXDBFile*, std::int32_t> OpenKept(const std::string& name, bool inMemory) {
        TKXDBFile* f = nullptr;
        bool readOnly = false;
        bool attribute = false;
        const std::int32_t h = manager.OpenFile(name, inMemory, false, false, false, readOnly, attribute, f);
        EXPECT_GT(h, 0) << name;
        // The caller has to close the handle. One left open would make later exclusive opens of
        // the name fail.
        return {f, h};
    }
    std::pair<TKXDBFile*, std::int32_t> CreateKept(const std::string& name, bool inMemory) {
        TKXDBFile* f = nullptr;
        const std::int32_t h = manager.CreateFile(name, inMemory, false, false, f);
        EXPECT_GT(h, 0) << name;
        return {f, h};
    }
    // Stores bytes as a whole-file copy and reads them back into a fresh file.
    std::int32_t RestoreFrom(const std::string& stored) {
        PutMemoryFile("stored.bak", stored);
        auto [dest, dh] = CreateKept("restored.dat", true);
        std::int32_t r = 0;
        try {
            r = manager.CopyFromFile(dest, dh, 0, nullptr, nullptr, "stored.bak", true);
        } catch (...) {
            // Closed before the exception goes on, because the tests keep using the same manager,
            // recreate restored.dat for the next case and check that nothing stayed open.
            manager.CloseFile(dest, true, dh);
            throw;
        }
        manager.CloseFile(dest, true, dh);
        return r;
    }
    // Reads bytes as a copy of the given size that follows 3 bytes of other
    // data inside a larger file.
    std::int32_t ExtractFrom(const std::string& stored, std::int64_t size) {
        PutMemoryFile("backup.bak", "HDR" + stored);
        auto [src, sh] = OpenKept("backup.bak", true);
        auto [dest, dh] = CreateKept("part.dat", true);
        // Steps over "HDR", so the copy is only found if reading starts at the handle's position
        // and not at the start of the file.
        src->SeekFile(sh, 0, 3);
        std::int32_t r = 0;
        try {
            r = manager.CopyFromOpenFile(dest, dh, 0, nullptr, nullptr, size, src, sh);
        } catch (...) {
            // Both handles are given back on this path too, so the next case can create the same
            // two names again.
            manager.CloseFile(dest, true, dh);
            manager.CloseFile(src, true, sh);
            throw;
        }
        manager.CloseFile(dest, true, dh);
        manager.CloseFile(src, true, sh);
        return r;
    }

    TKXDBEngineManager manager;
};

TEST_F(FileCopyTest, RoundTripsForSizesAroundTheChunkAndEveryKindOfLevel) {
    // Sizes one below, at and one above the chunk of 65,536, plus empty, a single byte, and
    // 200,000, which makes three full chunks and a rest of 3,392.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 200000};
    const int levels[] = {0, 1, 9};
    for (const std::size_t size : sizes) {
        for (const int level : levels) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
            const std::string data = CopyContent(size);
            PutMemoryFile("src.dat", data);
            auto [src, sh] = OpenKept("src.dat", true);
            ASSERT_EQ(manager.CopyToFile(src, sh, 0, nullptr, nullptr, level, "copy.bak", true), 0);
            manager.CloseFile(src, true, sh);

            const std::string stored = GetFile("copy.bak", true);
            if (level == 0) {
                EXPECT_EQ(stored, data);
            } else {
                // Only the prefix is compared, since the compressed bytes depend on zlib. The
                // layout test below takes the blocks apart.
                EXPECT_EQ(stored.substr(0, 17), TagAndLevel(level));
            }
            // The copy is read back over a destination that held more.
            PutMemoryFile("back.dat", std::string(size + 1000, 'Z'));
            auto [dest, dh] = OpenKept("back.dat", true);
            ASSERT_EQ(manager.CopyFromFile(dest, dh, 0, nullptr, nullptr, "copy.bak", true), 0);
            manager.CloseFile(dest, true, dh);
            // The destination began 1,000 bytes longer than the data, so this holds only if the
            // leftover 'Z' bytes were cut off.
            EXPECT_EQ(GetFile("back.dat", true), data);
            manager.DeleteFile("copy.bak", true);
        }
    }
}

TEST_F(FileCopyTest, DiskFilesRoundTripCompressed) {
    kxtest::TempDir dir;
    const std::string data = CopyContent(150000, 11);
    kxtest::WriteFileBytes(dir.file("noten.dat"), data);
    // Longer than the 150,000 bytes to be restored, so the disk file has to shrink as well.
    kxtest::WriteFileBytes(dir.file("target.dat"), std::string(400000, 'x'));
    auto [src, sh] = OpenKept(dir.file("noten.dat"), false);
    ASSERT_EQ(manager.CopyToFile(src, sh, 10, nullptr, nullptr, 6, dir.file("noten.bak"), false), 0);
    manager.CloseFile(src, false, sh);
    // About half of the content is runs of one letter, so the copy must come out smaller even
    // though the noise does not compress.
    EXPECT_LT(kxtest::ReadFileBytes(dir.file("noten.bak")).size(), data.size());

    auto [dest, dh] = OpenKept(dir.file("target.dat"), false);
    ASSERT_EQ(manager.CopyFromFile(dest, dh, 10, nullptr, nullptr, dir.file("noten.bak"), false), 0);
    manager.CloseFile(dest, false, dh);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("target.dat")), data);
    // Closed disk files leave the registry, so 0 also covers the files that the copy calls opened
    // themselves. Memory files stay counted after closing.
    EXPECT_EQ(manager.OpenFileCount(false), 0);
}

TEST_F(FileCopyTest, CompressedLayoutIsTagLevelAndOneBlockPerChunk) {
    // Empty source: only the tag and the level.
    PutMemoryFile("empty.dat", "");
    auto [e, eh] = OpenKept("empty.dat", true);
    ASSERT_EQ(manager.CopyToFile(e, eh, 0, nullptr, nullptr, 5, "empty.bak", true), 0);
    manager.CloseFile(e, true, eh);
    EXPECT_EQ(GetFile("empty.bak", true), TagAndLevel(5));

    // 65,537 bytes: a full chunk and a chunk of one byte.
    const std::string data = CopyContent(65537, 5);
    PutMemoryFile("two.dat", data);
    auto [t, th] = OpenKept("two.dat", true);
    ASSERT_EQ(manager.CopyToFile(t, th, 0, nullptr, nullptr, 1, "two.bak", true), 0);
    manager.CloseFile(t, true, th);
    const std::string stored = GetFile("two.bak", true);
    ASSERT_GT(stored.size(), 17u + 4u);
    std::size_t pos = 17;
    std::vector<std::string> chunks;
    while (pos < stored.size()) {
        std::int32_t length = 0;
        // Builds the number from the highest byte down, since it is stored low byte first: 10 01
        // 00 00 gives 0x0110, or 272.
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(stored[pos + static_cast<std::size_t>(i)]);
        // Checked before use, because a bad length would let uncompress read past the end of the
        // stored bytes.
        ASSERT_GT(length, 0);
        ASSERT_LE(pos + 4 + static_cast<std::size_t>(length), stored.size());
        // Exactly one chunk of room: uncompress fails if a block holds more, so this also proves
        // the chunk limit.
        std::string plain(65536, '\0');
        uLongf plainLength = plain.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainLength,
                             reinterpret_cast<const Bytef*>(stored.data() + pos + 4), static_cast<uLong>(length)),
                  Z_OK);
        plain.resize(plainLength);
        chunks.push_back(plain);
        pos += 4 + static_cast<std::size_t>(length);
    }
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], data.substr(0, 65536));
    EXPECT_EQ(chunks[1], data.substr(65536));
}

// Backups hold several copies one after the other; each is read (or skipped)
// by its uncompressed size.
TEST_F(FileCopyTest, CopiesInsideALargerFileAreReadAndSkippedBySize) {
    for (const int level : {0, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string a = CopyContent(100000, 1);
        const std::string b = CopyContent(5000, 2);
        PutMemoryFile("a.dat", a);
        PutMemoryFile("b.dat", b);
        auto [bak, bh] = CreateKept("all.bak", true);
        // Four bytes of other data in front make the copies start away from offset 0.
        ASSERT_EQ(bak->WriteFile(bh, "HEAD", 4), 4);
        for (const char* name : {"a.dat", "b.dat"}) {
            auto [src, sh] = OpenKept(name, true);
            // Each copy is written at the handle's position and leaves it at its end, so the
            // second copy and "TAIL" follow without a gap.
            ASSERT_EQ(manager.CopyToOpenFile(src, sh, 0, nullptr, nullptr, level, bak, bh), 0);
            manager.CloseFile(src, true, sh);
        }
        ASSERT_EQ(bak->WriteFile(bh, "TAIL", 4), 4);
        manager.CloseFile(bak, true, bh);

        auto [in, ih] = OpenKept("all.bak", true);
        auto [out, oh] = CreateKept("b.out", true);
        in->SeekFile(ih, 0, 4);
        // Takes the original size, 100,000, at either level. For a compressed copy the stored
        // distance is different, so the blocks have to be followed to find its end.
        ASSERT_EQ(manager.SkipCopy(in, ih, static_cast<std::int64_t>(a.size())), 0);
        ASSERT_EQ(manager.CopyFromOpenFile(out, oh, 0, nullptr, nullptr, static_cast<std::int64_t>(b.size()), in, ih), 0);
        char tail[4] = {};
        // Finding "TAIL" here proves that the copy left the handle right after its last stored
        // byte, with nothing read ahead and lost.
        ASSERT_EQ(in->ReadFile(ih, tail, 4), 4);
        EXPECT_EQ(std::string(tail, 4), "TAIL");
        // And the first one read for real, into an open destination at its position.
        ASSERT_EQ(out->WriteFile(oh, "|", 1), 1);
        in->SeekFile(ih, 0, 4);
        // The destination already holds b and "|". The copy has to be added at that position and
        // must not replace what stands before it.
        ASSERT_EQ(manager.CopyFromOpenFile(out, oh, 0, nullptr, nullptr, static_cast<std::int64_t>(a.size()), in, ih), 0);
        manager.CloseFile(out, true, oh);
        manager.CloseFile(in, true, ih);
        EXPECT_EQ(GetFile("b.out", true), b + "|" + a);
        // Both names are removed so that the round with the other level starts afresh.
        manager.DeleteFile("all.bak", true);
        manager.DeleteFile("b.out", true);
    }
}

TEST_F(FileCopyTest, ProgressReportsWholePercentagesByStep) {
    PutMemoryFile("p.dat", CopyContent(200000));
    // Only its address counts: it is handed through as the user pointer and compared in each call.
    int token = 0;
    struct Call {
        void* user;
        std::string name;
        std::int32_t percent;
    };
    std::vector<Call> calls;
    TKXDBCopyProgressEvent progress = [&](void* user, const std::string& name, std::int32_t percent) {
        calls.push_back({user, name, percent});
    };
    struct Case {
        std::int32_t step;
        std::vector<std::int32_t> expected;
    };
    // Chunks end at 32 %, 65 %, 98 % and 100 %; 100 is reported at the end too.
    const Case cases[] = {{0, {0, 32, 65, 98, 100, 100}}, {50, {0, 65, 100}}, {30, {0, 32, 65, 98, 100}}};
    // Of 200,000 bytes the first chunk is 32.7 %, reported as 32. Step 0 reports every chunk and
    // then the end, so 100 comes twice. With step 50 the 65 is reported, 98 is only 33 further and
    // is left out, and 100 comes from the end. With step 30 each chunk is at least 32 further than
    // the last report, except the final one.
    for (const auto& c : cases) {
        calls.clear();
        auto [src, sh] = OpenKept("p.dat", true);
        ASSERT_EQ(manager.CopyToFile(src, sh, c.step, progress, &token, 0, "p.bak", true), 0);
        manager.CloseFile(src, true, sh);
        std::vector<std::int32_t> percents;
        for (const auto& call : calls) {
            percents.push_back(call.percent);
            EXPECT_EQ(call.user, &token);
            EXPECT_EQ(call.name, "p.dat");
        }
        EXPECT_EQ(percents, c.expected) << "step " << c.step;
    }
    // Reading a copy back reports from 0 to 100 as well.
    calls.clear();
    auto [dest, dh] = CreateKept("p.out", true);
    ASSERT_EQ(manager.CopyFromFile(dest, dh, 0, progress, &token, "p.bak", true), 0);
    manager.CloseFile(dest, true, dh);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().percent, 0);
    EXPECT_EQ(calls.back().percent, 100);
    // The name reported is that of the file being read: p.dat while storing, p.bak while reading
    // back.
    EXPECT_EQ(calls.front().name, "p.bak");
}

TEST_F(FileCopyTest, OpenConflictsAndMissingFilesComeBackAsCodes) {
    PutMemoryFile("s.dat", "abc");
    auto [src, sh] = OpenKept("s.dat", true);
    auto [busy, bh] = OpenKept("s.dat", true);
    (void)busy;
    // The destination may not be open; the source of CopyFromFile is opened
    // exclusively.
    EXPECT_EQ(manager.CopyToFile(src, sh, 0, nullptr, nullptr, 0, "s.dat", true), -KXDB_OSEACCES);
    auto [dest, dh] = CreateKept("d.dat", true);
    EXPECT_EQ(manager.CopyFromFile(dest, dh, 0, nullptr, nullptr, "s.dat", true), -KXDB_OSEACCES);
    // At this level failures are returned as negated codes, whereas the engine file raises them.
    EXPECT_EQ(manager.CopyFromFile(dest, dh, 0, nullptr, nullptr, "none.bak", true), -KXDB_OSENOENT);
    manager.CloseFile(src, true, sh);
    // The second handle is closed through src, because both opens of the name refer to the same
    // file.
    manager.CloseFile(src, true, bh);
    manager.CloseFile(dest, true, dh);
    // The refused copy onto its own source must not have emptied it.
    EXPECT_EQ(GetFile("s.dat", true), "abc");
}

TEST_F(FileCopyTest, CompressionFailuresRaiseAndCloseTheDestination) {
    PutMemoryFile("c.dat", CopyContent(1000));
    auto [src, sh] = OpenKept("c.dat", true);
    auto expectCompressError = [&](const char* what) {
        try {
            // zlib's levels end at 9, so 10 is out of range.
            manager.CopyToFile(src, sh, 0, nullptr, nullptr, 10, "c.bak", true);
            // Reached only if nothing was raised. ADD_FAILURE does not return, so the check of the
            // destination below still runs.
            ADD_FAILURE() << what << ": no error";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_COMPRESS) << what;
        }
        // The destination was closed again: it can be opened exclusively.
        auto [d, dh] = OpenKept("c.bak", true);
        // A count of 1 is this handle alone; one left open by the failed copy would make it 2.
        EXPECT_EQ(d->OpenCount(), 1) << what;
        manager.CloseFile(d, true, dh);
    };
    expectCompressError("level out of range");
    // A block longer than any reader accepts is never written.
    manager.OnCompress = [](const std::uint8_t*, std::size_t, std::vector<std::uint8_t>& result, int) {
        // One byte above the limit is the smallest length that has to be refused.
        result.assign(static_cast<std::size_t>(MaxCompressedChunkLength()) + 1, 0);
    };
    expectCompressError("oversized block");
    // An empty block would be stored with length 0, which a reader of a whole file takes for the
    // end, so everything after it would be lost without an error.
    manager.OnCompress = [](const std::uint8_t*, std::size_t, std::vector<std::uint8_t>& result, int) {
        result.clear();
    };
    expectCompressError("empty block");
    manager.OnCompress = nullptr;
    manager.CloseFile(src, true, sh);
}

// Corrupt stored copies are refused with an engine error (never a crash, never
// an unbounded inflation); a copy that ends before its size is a read error.
TEST_F(FileCopyTest, CorruptCompressedCopiesAreRefused) {
    // A valid prefix, so that the cases built on it fail in the blocks and not at the tag.
    const std::string tag = TagAndLevel(6);
    const std::string good = Block(CopyContent(1000));
    std::string garbage = Block(CopyContent(1000));
    // Bytes 0 to 3 are the length and 4 and 5 the zlib header, so changing bytes 10 to 29 damages
    // only the compressed data while the length stays right.
    for (std::size_t i = 10; i < 30; ++i) garbage[i] = static_cast<char>(garbage[i] ^ 0x5A);
    // 1,048,576 zero bytes, sixteen times what a chunk may hold.
    const std::string bomb = Block(std::string(1 << 20, '\0'));  // ~1 KB inflating to 1 MB
    // The announced number of bytes really follows, so the refusal must come from the limit and
    // not from missing data.
    const std::string justAbove = Int32Bytes(MaxCompressedChunkLength() + 1) +
                                  std::string(static_cast<std::size_t>(MaxCompressedChunkLength()) + 1, 'x');
    // More than the read buffer holds really follows the length.
    const std::string beyondBuffer = Int32Bytes(200000) + std::string(200000, 'x');

    // Errors arrive in two ways: with a nonzero code the copy must raise it, otherwise it must
    // return the result.
    struct Case {
        const char* what;
        std::string stored;
        std::uint16_t code;  // raised engine error; 0: a returned code
        std::int32_t result;
    };
    // In "length cut short" a good block comes first, so two stray bytes are refused even after a
    // chunk was restored. Their count is given explicitly because the second one is a zero.
    const std::vector<Case> wholeFile = {
        {"length just above the bound", tag + justAbove, KXDB_UNCOMPRESS, 0},
        {"length beyond the read buffer", tag + beyondBuffer, KXDB_UNCOMPRESS, 0},
        {"huge length", tag + Int32Bytes(0x7FFFFFFF) + "abc", KXDB_UNCOMPRESS, 0},
        {"block cut short", tag + good.substr(0, good.size() - 5), KXDB_UNCOMPRESS, 0},
        {"damaged stream", tag + garbage, KXDB_UNCOMPRESS, 0},
        {"block inflating beyond a chunk", tag + bomb, KXDB_UNCOMPRESS, 0},
        {"length cut short", tag + good + std::string("\x10\x00", 2), KXDB_UNCOMPRESS, 0},
        {"tag without level", tag.substr(0, 16), KXDB_UNCOMPRESS, 0},
    };
    for (const auto& c : wholeFile) {
        SCOPED_TRACE(std::string("whole file: ") + c.what);
        try {
            RestoreFrom(c.stored);
            ADD_FAILURE() << "no error";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
        EXPECT_EQ(manager.OpenFileCount(true), 2);  // stored.bak and restored.dat, both closed again
        // A new open that counts 1 shows that the copy released its own handle on the source when
        // it raised.
        auto [f, h] = OpenKept("stored.bak", true);
        EXPECT_EQ(f->OpenCount(), 1);
        manager.CloseFile(f, true, h);
    }

    // The size is known here, so a length of 0 is an error and not an end, and a copy that stops
    // between blocks or in plain data is a read error.
    const std::vector<Case> bounded = {
        {"length beyond the read buffer", tag + beyondBuffer, KXDB_UNCOMPRESS, 0},
        {"negative length", tag + Int32Bytes(-4), KXDB_UNCOMPRESS, 0},
        {"zero length", tag + Int32Bytes(0), KXDB_UNCOMPRESS, 0},
        {"damaged stream", tag + garbage, KXDB_UNCOMPRESS, 0},
        {"block inflating beyond what the copy lacks", tag + Block(CopyContent(100)), KXDB_UNCOMPRESS, 0},
        {"copy ends early", tag + good, 0, -KXDB_READERR},
        {"plain copy ends early", "only a few bytes", 0, -KXDB_READERR},
    };
    for (const auto& c : bounded) {
        SCOPED_TRACE(std::string("inside a file: ") + c.what);
        // The size of 10 is less than the 100 bytes that block inflates to. The others ask for
        // 5,000, so the good block of 1,000 leaves 4,000 missing.
        const std::int64_t size = std::string(c.what) == "block inflating beyond what the copy lacks" ? 10 : 5000;
        if (c.code != 0) {
            try {
                ExtractFrom(c.stored, size);
                ADD_FAILURE() << "no error";
            } catch (const EKXDBEngineError& e) {
                EXPECT_EQ(e.ErrorCode(), c.code);
            }
        } else {
            EXPECT_EQ(ExtractFrom(c.stored, size), c.result);
        }
    }
}

TEST_F(FileCopyTest, WholeFileCopyEndsAtAZeroLength) {
    // Without an end block a stored file ends with the file; a length of 0
    // ends it as well.
    const std::string first = CopyContent(65536, 8);
    // The text after the zero would be read as a huge length ("igno" is 0x6F6E6769) and refused,
    // so a result of 0 proves that reading stopped.
    EXPECT_EQ(RestoreFrom(TagAndLevel(6) + Block(first) + Int32Bytes(0) + "ignored"), 0);
    EXPECT_EQ(GetFile("restored.dat", true), first);
}

TEST_F(FileCopyTest, CopiesWithoutFilesAreRefused) {
    auto [f, h] = CreateKept("x.dat", true);
    // A null file is answered with the bad-handle code whether it stands as source, as the file
    // read from, or as the one to skip in.
    EXPECT_EQ(manager.CopyToOpenFile(nullptr, 1, 0, nullptr, nullptr, 0, f, h), -KXDB_OSEBADF);
    EXPECT_EQ(manager.CopyFromOpenFile(f, h, 0, nullptr, nullptr, 10, nullptr, 1), -KXDB_OSEBADF);
    EXPECT_EQ(manager.SkipCopy(nullptr, 1, 10), -KXDB_OSEBADF);
    manager.CloseFile(f, true, h);
}

}  // namespace file_copy_test
}  // namespace
