// BLOB files: the header and block layout on disk, chains written and read
// back, reuse of old chains and of the free chain, damaged chains (loops,
// links out of range, impossible lengths, stale stamps), the block data
// operations, header checks, verify and repair, truncation, encryption and
// the open-BLOB image with compression.
#include "engine/storage/files/blob_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace blob_file_test {

using Bytes = std::vector<std::uint8_t>;


// Distinct bytes for each content and position.
Bytes Content(std::size_t size, int seed = 1) {
    // The term i / 251 breaks the period of 256 that i * 31 has in a byte. With seed 1, byte 0 is
    // 17 and byte 256 is 18, so blocks that were swapped or repeated show up as wrong content.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + i / 251) & 0xFF);
    return b;
}

// Little-endian access to raw file bytes, independent of the engine's code.
std::int32_t RawInt32(const std::string& raw, std::size_t at) {
    // Builds the value from the highest byte down. The cast to an unsigned byte keeps a char above
    // 0x7F from spreading its sign into the upper bits.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(raw.at(at + i));
    return static_cast<std::int32_t>(v);
}
std::uint16_t RawUInt16(const std::string& raw, std::size_t at) {
    // The low byte comes first: EE 01 reads as 0x01EE, which is 494, a full block of 512 bytes
    // without its 18-byte head.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(raw.at(at)) |
                                      (static_cast<std::uint8_t>(raw.at(at + 1)) << 8));
}
void PutRawInt32(std::string& raw, std::size_t at, std::int32_t value) {
    // Shifting an unsigned copy gives negative links a defined form: -1 becomes four FF bytes.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) raw.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutRawUInt16(std::string& raw, std::size_t at, std::uint16_t value) {
    raw.at(at) = static_cast<char>(value & 0xFF);
    raw.at(at + 1) = static_cast<char>(value >> 8);
}

// The head of a block as it lies in the file. A link of 0 means there is no neighbour, and stamp
// and size count only in the first block of a chain.
struct RawBlock {
    std::int32_t prior, next;
    std::uint16_t used;
    std::int32_t stamp, size;
};

std::size_t BlockAt(std::uint32_t blockSize, std::int32_t n) {
    // Blocks are numbered from 1 and follow a 512-byte header, so with blocks of 512 bytes block 3
    // starts at 512 + 2 * 512 = 1536. The number must be at least 1, since 0 would point into the
    // header.
    return 512 + static_cast<std::size_t>(n - 1) * blockSize;
}

RawBlock ReadRawBlock(const std::string& raw, std::uint32_t blockSize, std::int32_t n) {
    const std::size_t at = BlockAt(blockSize, n);
    // The fields are packed without padding, 4 + 4 + 2 + 4 + 4 = 18 bytes, and content starts
    // right behind them. Stamp at offset 10 is not aligned, which is why the head is read bytewise
    // and not laid over a struct.
    return {RawInt32(raw, at), RawInt32(raw, at + 4), RawUInt16(raw, at + 8), RawInt32(raw, at + 10),
            RawInt32(raw, at + 14)};
}

// The table side of a BLOB file: cipher, log and read-lock answers.
class BlobOwner : public TKXDBDataFileOwner {
public:
    // Keeps only a reference, so the manager must outlive the owner.
    explicit BlobOwner(TKXDBEngineManager& manager) : manager_(manager) {}

    std::string GetTableName() override { return "Akten"; }
    std::string GetDatabaseName() override { return "Schule"; }
    bool IsRemote() override { return false; }
    bool IsEncrypted() override { return encrypted; }
    void EncryptBuffer(void* buffer, std::size_t length) override { manager_.EncryptBuffer(cipher_, buffer, length); }
    void DecryptBuffer(void* buffer, std::size_t length) override { manager_.DecryptBuffer(cipher_, buffer, length); }
    bool IsExclusive() override { return false; }
    bool IsReadOnly() override { return false; }
    bool InTransaction() override { return false; }
    bool Written() override { return written; }
    void SetWritten() override { written = true; }
    bool StrictChangeDetection() override { return false; }
    bool ForceBufferFlush() override { return false; }
    // True tells the file that the table has changed since it was last read. ReadBlob then gives
    // up with false so the caller can fetch the record again.
    bool ReadLock(TKXDBFileReader* /*cursor*/) override { return tableChanged; }
    void CheckPassword(const std::uint8_t* /*storedDigest*/) override {}
    std::int32_t GetReadAheadCount(TKXDBFileReader*, std::int32_t base, TKXDBReadDirection) override { return base; }
    void LogMessage(TKXDBFileReader* /*cursor*/, const std::string& message) override { log.push_back(message); }

    void SetPassword(const std::string& password) {
        // The cipher is set up before the flag goes on, because from then on the file may ask for
        // its buffers to be enciphered. Call this before the file is created or opened, as the
        // header is enciphered too.
        manager_.CryptoInit(reinterpret_cast<const std::uint8_t*>(password.data()), password.size(), cipher_);
        encrypted = true;
    }

    bool encrypted = false;
    bool written = false;
    bool tableChanged = false;
    // Collects the messages of RepairHeader in the order they are reported.
    std::vector<std::string> log;

private:
    TKXDBEngineManager& manager_;
    TKXDBCryptoContext cipher_;
};

class BlobFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pending code is held outside the fixture's manager, so it is reset to give each test
        // the same start.
        SetPendingOSErrorCode(0);
        manager.Startup("kxdb.lck");
    }
    void TearDown() override { manager.Shutdown(); }

    std::string Path() const { return dir.file("akten.blb"); }

    std::unique_ptr<TKXDBBlobFile> Create(std::uint32_t blockSize, BlobOwner* withOwner = nullptr) {
        // Name and block size must be set before CreateNew, which refuses to run without a valid
        // size. The header is written with force, since an unforced write does nothing when no
        // change is flagged. A second call on the same path starts the file afresh, which the
        // looping tests depend on.
        auto f = std::make_unique<TKXDBBlobFile>(withOwner ? withOwner : &owner, manager);
        f->SetFileName(Path());
        f->SetBlockSize(blockSize);
        f->CreateNew();
        f->WriteHeader(true);
        f->ResetCache();
        return f;
    }
    std::unique_ptr<TKXDBBlobFile> Reopen(std::uint32_t blockSize, BlobOwner* withOwner = nullptr) {
        // A new handle has a cache of its own, so what it reads comes from the disk and not from
        // the buffers of the handle that wrote it.
        auto f = std::make_unique<TKXDBBlobFile>(withOwner ? withOwner : &owner, manager);
        f->SetFileName(Path());
        f->SetBlockSize(blockSize);
        f->Open();
        return f;
    }
    static void Flush(TKXDBBlobFile& f) {
        // Writes the blocks before the header that counts them. Both steps are needed before the
        // raw file is looked at: without the second, the next block number on disk would still be
        // the old one.
        f.WriteDirtyBuffers();
        f.WriteHeader(false);
    }
    static std::int32_t Write(TKXDBBlobFile& f, std::int32_t first, std::int32_t stamp, const Bytes& data) {
        // WriteBlob takes the first block by reference. 0 asks for a new chain, and the block it
        // was given is what this helper returns; an existing chain keeps its first block.
        EXPECT_TRUE(f.WriteBlob(nullptr, first, stamp, data.data(), static_cast<std::uint32_t>(data.size())));
        return first;
    }
    static Bytes Read(TKXDBBlobFile& f, std::int32_t first, std::int32_t stamp) {
        Bytes out;
        EXPECT_TRUE(f.ReadBlob(nullptr, first, stamp, out));
        return out;
    }
    static RawBlock BlockOf(TKXDBBlobFile& f, std::int32_t n) {
        TKXDBBlock* b = nullptr;
        EXPECT_TRUE(f.FetchBlock(nullptr, n, 1, b));
        // The values are copied out before the buffer is released, as the pointer must not be used
        // afterwards. This goes through the cache and sees changes that are not flushed yet,
        // unlike ReadRawBlock.
        RawBlock r{b->GetPriorBlock(), b->GetNextBlock(), b->GetUsedBytes(), b->GetBlobStamp(), b->GetBlobSize()};
        f.ReleaseBuffer(b);
        return r;
    }
    std::string Raw() const { return kxtest::ReadFileBytes(Path()); }
    void SetRaw(const std::string& raw) const { kxtest::WriteFileBytes(Path(), raw); }

    // The order of these members matters: the owner needs the manager when it is built, and
    // destruction runs backwards, so the owner goes first and the directory last. Handles made in
    // a test body are closed before TearDown shuts the manager down.
    kxtest::TempDir dir;
    TKXDBEngineManager manager;
    BlobOwner owner{manager};
};

// ---- layout -----------------------------------------------------------------

TEST_F(BlobFileTest, ThousandBytesFillThreeChainedBlocksOnDisk) {
    // Each block of 512 bytes holds 494 bytes of content, so 1000 bytes split into 494, 494 and
    // 12.
    const Bytes data = Content(1000);
    {
        auto f = Create(512);
        EXPECT_EQ(Write(*f, 0, 77, data), 1);
        EXPECT_EQ(f->GetNextBlock(), 4);
        Flush(*f);
    }
    const std::string raw = Raw();
    ASSERT_EQ(raw.size(), 512u + 3 * 512);
    // The format version, followed by the 16-byte signature digest in bytes 9 to 24.
    EXPECT_EQ(raw[8], 6);
    const TKXDBDigest& digest = manager.SignatureDigest();
    EXPECT_EQ(std::memcmp(raw.data() + 9, digest.data(), 16), 0);
    EXPECT_EQ(RawInt32(raw, 25), 0);  // free chain empty
    EXPECT_EQ(RawInt32(raw, 29), 4);  // next block

    struct Expect {
        std::int32_t n, prior, next;
        std::uint16_t used;
        std::int32_t stamp, size;
    };
    // Only block 1 carries the stamp and the whole size; the following blocks hold 0 in both.
    const Expect blocks[] = {{1, 0, 2, 494, 77, 1000}, {2, 1, 3, 494, 0, 0}, {3, 2, 0, 12, 0, 0}};
    std::size_t offset = 0;
    for (const Expect& e : blocks) {
        SCOPED_TRACE(e.n);
        const RawBlock b = ReadRawBlock(raw, 512, e.n);
        EXPECT_EQ(b.prior, e.prior);
        EXPECT_EQ(b.next, e.next);
        EXPECT_EQ(b.used, e.used);
        EXPECT_EQ(b.stamp, e.stamp);
        EXPECT_EQ(b.size, e.size);
        EXPECT_EQ(std::memcmp(raw.data() + BlockAt(512, e.n) + 18, data.data() + offset, e.used), 0);
        offset += e.used;
    }

    auto f = Reopen(512);
    EXPECT_EQ(Read(*f, 1, 77), data);
}

TEST_F(BlobFileTest, ContentsOfManySizesComeBackWhole) {
    for (std::uint32_t blockSize : {64u, 512u}) {
        const std::uint32_t ds = blockSize - 18;
        // The sizes lie around the block border: one byte less, an exact fit, one more, several
        // full blocks and a long chain. An exact fit must not take an extra empty block.
        for (std::uint32_t size : {1u, ds - 1, ds, ds + 1, 5 * ds, 70000u}) {
            SCOPED_TRACE(std::to_string(blockSize) + "/" + std::to_string(size));
            const Bytes data = Content(size, static_cast<int>(size));
            {
                auto f = Create(blockSize);
                EXPECT_EQ(Write(*f, 0, 5, data), 1);
                // Blocks are numbered from 1, so next block minus one is the number in use. The
                // division rounds up: 47 bytes at 46 per block give (47 + 45) / 46 = 2, and 70000
                // bytes give 1522.
                EXPECT_EQ(f->GetNextBlock() - 1, static_cast<std::int32_t>((size + ds - 1) / ds));
                Flush(*f);
            }
            auto f = Reopen(blockSize);
            EXPECT_EQ(Read(*f, 1, 5), data);
        }
    }
}

TEST_F(BlobFileTest, EmptyContentTakesNoBlockAndEmptyingKeepsTheChain) {
    auto f = Create(64);
    std::int32_t first = 0;
    // With no chain and no content there is nothing to store, so first stays 0 and no block is
    // taken. Reading first block 0 then gives empty content and not an error.
    ASSERT_TRUE(f->WriteBlob(nullptr, first, 3, nullptr, 0));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(f->GetNextBlock(), 1);
    EXPECT_TRUE(Read(*f, 0, 0).empty());

    first = Write(*f, 0, 3, Content(100));  // three blocks
    // Only the head of the first block changes. The new stamp is needed even for empty content,
    // since a read compares it with the one in the record.
    ASSERT_TRUE(f->WriteEmptyBlob(nullptr, first, 4));
    const RawBlock b = BlockOf(*f, first);
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.stamp, 4);
    EXPECT_EQ(b.next, 2);  // the chain stays with the field
    EXPECT_TRUE(Read(*f, first, 4).empty());
}

// ---- reuse ------------------------------------------------------------------

TEST_F(BlobFileTest, ShrunkChainKeepsItsBlocksAndGrowsIntoThemAgain) {
    auto f = Create(64);  // 46 data bytes per block
    // 120 bytes need three blocks, as two hold only 92. The second BLOB then takes block 4,
    // directly behind the chain, so the first cannot grow in one piece later.
    const std::int32_t a = Write(*f, 0, 1, Content(120, 1));  // blocks 1-3
    const std::int32_t b = Write(*f, 0, 2, Content(40, 2));   // block 4
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 4);

    EXPECT_EQ(Write(*f, a, 3, Content(10, 3)), a);
    // Ten bytes fit into block 1, but blocks 2 and 3 are neither freed nor replaced.
    EXPECT_EQ(f->GetNextBlock(), 5);
    EXPECT_EQ(BlockOf(*f, 1).next, 2);  // rest of the chain still linked
    EXPECT_EQ(Read(*f, a, 3), Content(10, 3));

    // 130 bytes fit into the 138 that blocks 1 to 3 hold together, so the links left over from the
    // longer content are used again.
    EXPECT_EQ(Write(*f, a, 4, Content(130, 4)), a);
    EXPECT_EQ(f->GetNextBlock(), 5);  // no block taken
    EXPECT_EQ(Read(*f, a, 4), Content(130, 4));

    // Growing past the old chain appends behind the other BLOB's block.
    EXPECT_EQ(Write(*f, a, 5, Content(200, 5)), a);
    EXPECT_EQ(f->GetNextBlock(), 7);
    EXPECT_EQ(BlockOf(*f, 3).next, 5);
    EXPECT_EQ(BlockOf(*f, 5).prior, 3);
    EXPECT_EQ(BlockOf(*f, 6).prior, 5);
    Flush(*f);
    f.reset();

    auto g = Reopen(64);
    EXPECT_EQ(Read(*g, a, 5), Content(200, 5));
    EXPECT_EQ(Read(*g, b, 2), Content(40, 2));
}

TEST_F(BlobFileTest, FreeChainIsTakenHeadFirstBeforeAppending) {
    auto f = Create(64);
    Write(*f, 0, 1, Content(4 * 46));  // blocks 1-4
    // A free chain 3 -> 1, as optimising or upgrading leaves one.
    {
        TKXDBBlock* b = nullptr;
        // The free chain is built by hand out of the blocks of the first BLOB, which is not read
        // again. Each buffer is released after its change, before the next block is fetched.
        ASSERT_TRUE(f->FetchBlock(nullptr, 3, 1, b));
        b->SetNextBlock(1);
        f->ReleaseBuffer(b);
        ASSERT_TRUE(f->FetchBlock(nullptr, 1, 1, b));
        b->SetNextBlock(0);
        f->ReleaseBuffer(b);
        f->SetNextFreeBlock(3);
    }
    EXPECT_EQ(f->GetNextFreeBlock(), 3);

    const Bytes data = Content(60, 9);  // two blocks
    // 60 bytes split into 46 and 14. The head of the free chain, block 3, becomes the first block,
    // and its link leads to block 1.
    EXPECT_EQ(Write(*f, 0, 9, data), 3);
    EXPECT_EQ(f->GetNextBlock(), 5);  // nothing appended
    const RawBlock first = BlockOf(*f, 3);
    const RawBlock second = BlockOf(*f, 1);
    EXPECT_EQ(first.next, 1);
    EXPECT_EQ(first.stamp, 9);
    EXPECT_EQ(second.prior, 3);
    EXPECT_EQ(second.next, 0);
    // Block 1 was the first block of the old BLOB and still held stamp 1 and size 184. Both must
    // be cleared when it becomes a later block of a new chain.
    EXPECT_EQ(second.stamp, 0);
    EXPECT_EQ(second.size, 0);
    EXPECT_EQ(second.used, 14);
    // The chain is used up: the next block is appended.
    EXPECT_EQ(f->GetNextFreeBlock(), 5);
    EXPECT_EQ(Write(*f, 0, 10, Content(5)), 5);
    Flush(*f);
    f.reset();

    auto g = Reopen(64);
    EXPECT_EQ(Read(*g, 3, 9), data);
    std::uint8_t header[512];
    g->GetHeader(header);
    // The stored head is 0, while GetNextFreeBlock gave 5 above: with an empty free chain it
    // answers with the next block to append.
    EXPECT_EQ(GetLEInt32(header + 25), 0);
}

TEST_F(BlobFileTest, FreeChainPointingOutsideTheFileIsCorrupt) {
    struct Case {
        const char* name;
        std::int32_t head;
        std::int32_t headNext;  // written into block 2 when the head is 2
    };
    const Case cases[] = {
        {"head beyond the blocks", 9, 0},
        {"negative head", -1, 0},
        {"link beyond the blocks", 2, 9},
        {"negative link", 2, -3},
        {"block links to itself", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = Create(64);
        Write(*f, 0, 1, Content(4 * 46));
        // The four blocks in use are 1 to 4. A bad head is set directly; for a bad link the head
        // is block 2, which is valid itself and carries the damage.
        if (c.head == 2) {
            TKXDBBlock* b = nullptr;
            ASSERT_TRUE(f->FetchBlock(nullptr, 2, 1, b));
            b->SetNextBlock(c.headNext);
            f->ReleaseBuffer(b);
        }
        f->SetNextFreeBlock(c.head);
        std::int32_t first = 0;
        const Bytes data = Content(10);
        // Ten bytes need only one block, yet a bad link in that block is already refused, because
        // the link would become the new head of the free chain.
        EXPECT_EQ(CodeOf([&] { f->WriteBlob(nullptr, first, 2, data.data(), 10); }), KXDB_MEMOCORRUPT);
        // A refused write leaves the caller's field alone and appends nothing, so the record does
        // not end up pointing at a half-made chain.
        EXPECT_EQ(first, 0);
        EXPECT_EQ(f->GetNextBlock(), 5);
    }
}

// ---- damaged chains -----------------------------------------------------------

TEST_F(BlobFileTest, DamagedChainsRaiseInsteadOfLoopingOrOverrunning) {
    // A 170-byte BLOB in blocks 1-4 (46 data bytes each) and one more block.
    const Bytes data = Content(170);
    {
        auto f = Create(64);
        ASSERT_EQ(Write(*f, 0, 8, data), 1);
        Write(*f, 0, 9, Content(20));
        Flush(*f);
    }
    const std::string clean = Raw();
    enum Field { Next, Used, Size };
    struct Case {
        const char* name;
        std::int32_t block;
        Field field;
        std::int32_t value;
        std::uint16_t code;
    };
    // Broken links and impossible numbers give the corrupt code; a chain that is sound but too
    // short gives the end code, as with 46 + 10 + 46 + 32 = 134 of 170 bytes. The loop from 3 back
    // to 2 is the tricky one: blocks 1, 2, 3, 2 hold 184 bytes, so a reader that only counted
    // bytes would finish with wrong content. A size of 1000000 cannot be right in a file whose
    // five blocks hold 230.
    const Case cases[] = {
        {"loop back to an earlier block", 3, Next, 2, KXDB_MEMOCORRUPT},
        {"block links to itself", 2, Next, 2, KXDB_MEMOCORRUPT},
        {"loop back to the first block", 3, Next, 1, KXDB_MEMOCORRUPT},
        {"link beyond the blocks", 2, Next, 99, KXDB_MEMOCORRUPT},
        {"negative link", 2, Next, -5, KXDB_MEMOCORRUPT},
        {"used bytes beyond the block", 2, Used, 60000, KXDB_MEMOCORRUPT},
        {"negative stored size", 1, Size, -1, KXDB_MEMOCORRUPT},
        {"stored size the file cannot hold", 1, Size, 1000000, KXDB_MEMOCORRUPT},
        {"chain ends early", 2, Next, 0, KXDB_ENDOFBLOB},
        {"block holds fewer bytes", 2, Used, 10, KXDB_ENDOFBLOB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the undamaged bytes, so exactly one field is wrong at a time.
        std::string raw = clean;
        const std::size_t at = BlockAt(64, c.block);
        if (c.field == Next) PutRawInt32(raw, at + 4, c.value);
        if (c.field == Used) PutRawUInt16(raw, at + 8, static_cast<std::uint16_t>(c.value));
        if (c.field == Size) PutRawInt32(raw, at + 14, c.value);
        SetRaw(raw);
        auto f = Reopen(64);
        // Filled beforehand, so the test shows that a failed read empties the result and leaves
        // neither old bytes nor part of the content.
        Bytes out{1, 2, 3};
        EXPECT_EQ(CodeOf([&] { f->ReadBlob(nullptr, 1, 8, out); }), c.code);
        EXPECT_TRUE(out.empty());
    }
    SetRaw(clean);
    auto f = Reopen(64);
    Bytes out;
    // 6 is one past the last block, the nearest number that must be refused.
    for (std::int32_t first : {6, 99, -2})
        EXPECT_EQ(CodeOf([&] { f->ReadBlob(nullptr, first, 8, out); }), KXDB_MEMOCORRUPT) << first;
    EXPECT_EQ(Read(*f, 1, 8), data);
}

TEST_F(BlobFileTest, RewritingALoopedChainStopsBeforeTakingBlocks) {
    {
        auto f = Create(64);
        Write(*f, 0, 1, Content(3 * 46));  // blocks 1-3
        Flush(*f);
    }
    std::string raw = Raw();
    PutRawInt32(raw, BlockAt(64, 3) + 4, 1);  // 3 -> 1
    SetRaw(raw);
    auto f = Reopen(64);
    std::int32_t first = 1;
    // 230 bytes need five blocks and the chain has three, so the writer follows the link from 3
    // back to 1. Without a check it would overwrite its own first block.
    const Bytes data = Content(5 * 46);
    EXPECT_EQ(CodeOf([&] { f->WriteBlob(nullptr, first, 2, data.data(), 5 * 46); }), KXDB_MEMOCORRUPT);
    // The loop is found before any new block is appended.
    EXPECT_EQ(f->GetNextBlock(), 4);
}

TEST_F(BlobFileTest, StaleStampOrChangedTableAsksForTheRecordAgain) {
    const Bytes data = Content(100);
    {
        auto f = Create(64);
        Write(*f, 0, 41, data);
        Flush(*f);
    }
    auto f = Reopen(64);
    Bytes out{7};
    // A stamp that does not match is no damage: the answer is false and not an exception, since
    // another user may have rewritten the BLOB after the record was read.
    EXPECT_FALSE(f->ReadBlob(nullptr, 1, 40, out));
    EXPECT_TRUE(out.empty());

    // A fresh handle has nothing cached, so it has to go to the file and ask the owner. The first
    // handle may already hold block 1 and would then not ask.
    auto g = Reopen(64);
    owner.tableChanged = true;  // the cache misses and learns of the change
    EXPECT_FALSE(g->ReadBlob(nullptr, 1, 41, out));
    owner.tableChanged = false;
    EXPECT_EQ(Read(*g, 1, 41), data);
}

// ---- blocks -------------------------------------------------------------------

TEST_F(BlobFileTest, BlockDataStaysInsideTheBlock) {
    auto f = Create(64);  // 46 data bytes
    TKXDBBlock* b = nullptr;
    std::int32_t n = 0;
    // The buffer comes back held for the caller and stays usable until ReleaseBuffer at the end.
    ASSERT_TRUE(f->TakeFreeBlock(nullptr, n, b));
    const Bytes data = Content(46);
    EXPECT_EQ(CodeOf([&] { b->WriteData(0, 47, data.data()); }), KXDB_INVALIDBLOBLEN);
    // Neither offset nor count is too large alone, but 40 + 10 goes past the 46 data bytes. A
    // refused write changes nothing, so the used bytes stay 0.
    EXPECT_EQ(CodeOf([&] { b->WriteData(40, 10, data.data()); }), KXDB_INVALIDBLOBLEN);
    EXPECT_EQ(b->GetUsedBytes(), 0);

    EXPECT_EQ(b->WriteData(0, 12, data.data()), 12u);
    EXPECT_EQ(b->GetUsedBytes(), 12);
    struct Case {
        std::uint32_t offset, count, expected;
    };
    // Reads are cut to the used bytes: from offset 5 only 12 - 5 = 7 remain, and from offset 12 on
    // there are none. Unlike a write, a read may ask past the end of the block through its offset;
    // only a count above 46 is an error.
    const Case cases[] = {{0, 46, 12}, {0, 5, 5}, {5, 46, 7}, {12, 4, 0}, {30, 10, 0}};
    for (const Case& c : cases) {
        Bytes out(46, 0xEE);
        EXPECT_EQ(b->ReadData(c.offset, c.count, out.data()), c.expected) << c.offset << "/" << c.count;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.expected, data.begin() + c.offset));
        // The filler right behind the returned bytes must be untouched, which shows that the read
        // copies no more than it reports.
        EXPECT_EQ(out[c.expected], 0xEE);
    }
    Bytes out(64);
    EXPECT_EQ(CodeOf([&] { b->ReadData(0, 47, out.data()); }), KXDB_INVALIDBLOBLEN);
    f->ReleaseBuffer(b);
}

TEST_F(BlobFileTest, BlockSettersMarkModifiedOnlyOnChange) {
    {
        auto f = Create(64);
        Write(*f, 0, 6, Content(60));
        Flush(*f);
    }
    auto f = Reopen(64);
    using Setter = std::function<void(TKXDBBlock&, std::int32_t)>;
    struct Case {
        const char* name;
        Setter set;
        // The first value is what block 1 holds after 60 bytes were written with stamp 6: no prior
        // block, next block 2, stamp 6, size 60 and 46 used bytes.
        std::int32_t same, other;
    };
    const Case cases[] = {
        {"prior", [](TKXDBBlock& b, std::int32_t v) { b.SetPriorBlock(v); }, 0, 3},
        {"next", [](TKXDBBlock& b, std::int32_t v) { b.SetNextBlock(v); }, 2, 3},
        {"stamp", [](TKXDBBlock& b, std::int32_t v) { b.SetBlobStamp(v); }, 6, 7},
        {"size", [](TKXDBBlock& b, std::int32_t v) { b.SetBlobSize(v); }, 60, 61},
        {"used", [](TKXDBBlock& b, std::int32_t v) { b.SetUsedBytes(static_cast<std::uint16_t>(v)); }, 46, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the block the last case changed, so the next fetch delivers a buffer that is not
        // marked modified.
        f->ClearBuffers();
        TKXDBBlock* b = nullptr;
        ASSERT_TRUE(f->FetchBlock(nullptr, 1, 1, b));
        ASSERT_FALSE(b->Modified());
        c.set(*b, c.same);
        // Setting the same value must not mark the block, otherwise a mere rewrite of equal data
        // would cost a disk write.
        EXPECT_FALSE(b->Modified());
        c.set(*b, c.other);
        EXPECT_TRUE(b->Modified());
        f->ReleaseBuffer(b);
    }
}

// ---- header -------------------------------------------------------------------

TEST_F(BlobFileTest, OpenRejectsOtherFormatsAndForeignSignatures) {
    { Create(64); }
    const std::string clean = Raw();
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        std::uint16_t code;
    };
    // Only versions below 6 count as old; 7 and 9 are treated as foreign. Byte 12 lies inside the
    // digest at 9 to 24, so changing it spoils the signature while the version stays right.
    const Case cases[] = {
        {"version 5", [](std::string& r) { r[8] = 5; }, KXDB_OLDVERSION},
        {"version 0", [](std::string& r) { r[8] = 0; }, KXDB_OLDVERSION},
        {"version 7", [](std::string& r) { r[8] = 7; }, KXDB_BADSIGNATURE},
        {"version 9", [](std::string& r) { r[8] = 9; }, KXDB_BADSIGNATURE},
        {"signature", [](std::string& r) { r[12] = static_cast<char>(r[12] ^ 0x5A); }, KXDB_BADSIGNATURE},
        {"intact", [](std::string&) {}, KXDB_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw = clean;
        c.damage(raw);
        SetRaw(raw);
        EXPECT_EQ(CodeOf([&] { Reopen(64); }), c.code);
    }
    // A file made under the default signature opens under another one.
    SetRaw(clean);
    manager.SetEngineSignature("'Schulbuero'");
    EXPECT_EQ(CodeOf([&] { Reopen(64); }), KXDB_NONE);
    { Create(64); }
    manager.SetEngineSignature("'Anderes Buero'");
    // The exception for the default signature does not extend to other ones: this file was made
    // under 'Schulbuero' and is refused under 'Anderes Buero'.
    EXPECT_EQ(CodeOf([&] { Reopen(64); }), KXDB_BADSIGNATURE);
}

TEST_F(BlobFileTest, BlockSizeMustBeOneATableCanHave) {
    TKXDBBlobFile f(&owner, manager);
    f.SetFileName(Path());
    // No block size has been set yet, so creating fails and the file stays closed.
    EXPECT_EQ(CodeOf([&] { f.CreateNew(); }), KXDB_BLOBLIMIT);
    EXPECT_FALSE(f.IsOpen());
    // 18 bytes would be used up by the block head alone. 63 and 65537 lie just outside the
    // accepted range, 64 and 65536 on its ends.
    for (std::uint32_t size : {0u, 18u, 63u, 65537u}) EXPECT_EQ(CodeOf([&] { f.SetBlockSize(size); }), KXDB_BLOBLIMIT);
    for (std::uint32_t size : {64u, 65536u}) EXPECT_EQ(CodeOf([&] { f.SetBlockSize(size); }), KXDB_NONE);
}

TEST_F(BlobFileTest, VerifyHeaderAcceptsOnlyAFreeHeadInsideTheFile) {
    struct Case {
        std::uint32_t bytes;  // content written: 4 blocks or none
        std::int32_t head;
        std::uint16_t code;
    };
    // With four blocks the head may be 0 for an empty chain or 1 to 4; 5 is the next block to
    // append and not free yet. In a file without blocks even 1 is refused.
    const Case cases[] = {{4 * 46, 0, KXDB_NONE},          {4 * 46, 1, KXDB_NONE},
                          {4 * 46, 4, KXDB_NONE},          {4 * 46, 5, KXDB_HEADERCORRUPT},
                          {4 * 46, -1, KXDB_HEADERCORRUPT}, {0, 1, KXDB_HEADERCORRUPT},
                          {0, 0, KXDB_NONE}};
    for (const Case& c : cases) {
        auto f = Create(64);
        if (c.bytes) Write(*f, 0, 1, Content(c.bytes));
        f->SetNextFreeBlock(c.head);
        EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), c.code) << c.bytes << "/" << c.head;
    }
}

TEST_F(BlobFileTest, HeaderWritesCountChangesThatOtherHandlesNotice) {
    { Create(64); }
    auto f = Reopen(64);
    const std::uint32_t start = f->GetChangeCount();
    // Nothing is flagged, so the unforced write does nothing, says so with false and does not
    // raise the count. Raising it would make other handles reload for no reason.
    EXPECT_FALSE(f->WriteHeader(false));
    EXPECT_EQ(f->GetChangeCount(), start);

    auto other = Reopen(64);
    EXPECT_FALSE(other->HeaderChanged());

    Write(*f, 0, 1, Content(10));  // appends: header flagged
    EXPECT_TRUE(f->HeaderChangedFlag());
    Flush(*f);
    EXPECT_EQ(f->GetChangeCount(), start + 1);
    EXPECT_FALSE(f->HeaderChangedFlag());
    // The check reads the header from the file again and also takes it over, which is why the next
    // block is already 2 on the line below.
    EXPECT_TRUE(other->HeaderChanged());
    EXPECT_EQ(other->GetNextBlock(), 2);

    f->FlagHeaderChanged();
    // Flagging counts a change even though no field of the header differs.
    EXPECT_EQ(f->GetChangeCount(), start + 2);
    EXPECT_TRUE(owner.written);
}

TEST_F(BlobFileTest, TruncateEmptiesFileAndCacheAndStartsAtBlockOne) {
    auto f = Create(64);
    Write(*f, 0, 1, Content(200));
    f->SetNextFreeBlock(2);
    Flush(*f);
    const std::uint32_t counted = f->GetChangeCount();
    f->Truncate();
    // The count goes on from its old value, because other handles compare it with the one they
    // know. A fresh count could by chance match and hide the truncation.
    EXPECT_EQ(f->GetChangeCount(), counted + 1);  // never back to 0
    EXPECT_EQ(f->GetNextBlock(), 1);
    // The head was 2 before. It is cleared with the blocks, so the answer falls back to the next
    // block, which is 1.
    EXPECT_EQ(f->GetNextFreeBlock(), 1);
    EXPECT_EQ(f->CachedBufferCount(), 0);
    EXPECT_EQ(f->GetSize(), 512);

    // The cache holds nothing of the old blocks: block 1 is new again.
    const Bytes data = Content(30, 4);
    EXPECT_EQ(Write(*f, 0, 2, data), 1);
    Flush(*f);
    f.reset();
    auto g = Reopen(64);
    EXPECT_EQ(Read(*g, 1, 2), data);
    EXPECT_EQ(g->GetSize(), 512 + 64);
}

// ---- verify and repair ----------------------------------------------------------

TEST_F(BlobFileTest, RepairHeaderReportsThenFixesEachFault) {
    {
        auto f = Create(128);
        Write(*f, 0, 1, Content(200));  // blocks 1-2
        Flush(*f);
    }
    std::string raw = Raw();
    // Blocks 1 and 2 end at 512 + 2 * 128 = 768. The 100 bytes behind them make the file size
    // uneven, and the two header fields point at blocks that do not exist.
    raw.append(100, 'x');  // less than one block behind the last
    PutRawInt32(raw, 29, 9);  // next block
    PutRawInt32(raw, 25, 7);  // free head
    SetRaw(raw);
    const std::vector<std::string> faults = {"BLOB blocks not aligned on even block size boundaries",
                                             "Physical BLOB block count not correct",
                                             "Invalid free BLOB block pointer in header"};

    auto f = Reopen(128);
    // With true the faults are only reported, in a fixed order; file size and header stay as they
    // were.
    EXPECT_FALSE(f->RepairHeader(nullptr, true));
    EXPECT_EQ(owner.log, faults);
    EXPECT_EQ(f->GetSize(), static_cast<std::int64_t>(raw.size()));
    EXPECT_EQ(f->GetNextBlock(), 9);

    owner.log.clear();
    // Returns false although everything is repaired: the result says whether the header was sound,
    // not whether it is now.
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    ASSERT_EQ(owner.log.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(owner.log[i], faults[i] + ", error fixed");
    // The tail that is no whole block is cut off, and the next block is worked out from the
    // remaining size: (768 - 512) / 128 + 1 = 3.
    EXPECT_EQ(f->GetSize(), 512 + 2 * 128);
    EXPECT_EQ(f->GetNextBlock(), 3);
    EXPECT_EQ(f->GetNextFreeBlock(), 3);
    EXPECT_TRUE(f->HeaderChangedFlag());
    // The repair only flags the header. Without this write the corrected fields would be lost when
    // the handle is closed.
    f->WriteHeader(false);
    f.reset();

    owner.log.clear();
    auto g = Reopen(128);
    EXPECT_TRUE(g->RepairHeader(nullptr, true));
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(Read(*g, 1, 1), Content(200));
}

// ---- encryption -------------------------------------------------------------------

TEST_F(BlobFileTest, EncryptedTableKeepsHeaderAndBlocksEnciphered) {
    BlobOwner secret(manager);
    secret.SetPassword("Sekretariat");
    // A long run of one letter makes plain text easy to find: if a block were stored unenciphered,
    // 16 equal letters in a row would show up in the raw bytes.
    const std::string text(300, 'K');
    const Bytes data(text.begin(), text.end());
    {
        auto f = Create(128, &secret);
        Write(*f, 0, 12, data);
        Flush(*f);
    }
    const std::string raw = Raw();
    EXPECT_EQ(raw.find(std::string(16, 'K')), std::string::npos);
    const TKXDBDigest& digest = manager.SignatureDigest();
    // The signature in the header is enciphered as well, so the plain digest must not be found at
    // its place.
    EXPECT_NE(std::memcmp(raw.data() + 9, digest.data(), 16), 0);

    auto f = Reopen(128, &secret);
    EXPECT_EQ(f->GetNextBlock(), 4);
    EXPECT_EQ(Read(*f, 1, 12), data);
    // The fixture's own owner has no password, so it cannot make sense of the header. Which error
    // comes out is left open.
    EXPECT_NE(CodeOf([&] { Reopen(128); }), KXDB_NONE);
}

// ---- open BLOB image ----------------------------------------------------------------

TEST_F(BlobFileTest, CompressedFieldStoresCompressedSizeAndKeepsPlainContent) {
    TKXDBFieldDescriptor desc;
    desc.FieldType = kxftBLOB;
    desc.CompressionLevel = 6;
    const Bytes plain(5000, 'a');
    auto f = Create(64);

    TKXDBBlobBuffer writer(nullptr, manager);
    writer.SetFieldDesc(&desc);
    writer.SetStamp(21);
    writer.Content() = plain;
    // Writing through Content does not mark the buffer, so the flag has to be set by hand.
    writer.SetModified(true);
    ASSERT_TRUE(writer.Save(*f));
    EXPECT_EQ(writer.FirstBlock(), 1);
    EXPECT_FALSE(writer.Modified());
    // Save compresses what goes to the file and leaves the open content plain, so the field can be
    // edited further.
    EXPECT_EQ(writer.Content(), plain);
    // The block records the compressed size, which a reader needs to know how many bytes of the
    // chain to collect before unpacking.
    const std::int32_t stored = BlockOf(*f, 1).size;
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 5000);
    EXPECT_EQ(f->GetNextBlock() - 1, static_cast<std::int32_t>((stored + 45) / 46));
    Flush(*f);
    f.reset();

    auto g = Reopen(64);
    TKXDBBlobBuffer reader(nullptr, manager);
    reader.SetFieldDesc(&desc);
    // Stamp and first block come from the record in real use; both must be set before Load, or the
    // chain is not found or taken as stale.
    reader.SetStamp(21);
    reader.SetFirstBlock(1);
    ASSERT_TRUE(reader.Load(*g));
    EXPECT_EQ(reader.Content(), plain);
    EXPECT_FALSE(reader.Modified());

    // Stale stamp: nothing loaded.
    reader.SetStamp(22);
    EXPECT_FALSE(reader.Load(*g));
    EXPECT_EQ(reader.Size(), 0u);

    // An empty content is never compressed: it is stored as the empty BLOB.
    writer.Content().clear();
    writer.Compress();
    EXPECT_TRUE(writer.Content().empty());
    writer.SetStamp(23);
    // The writer still knows first block 1 from its earlier save, so this rewrites that chain
    // through the other handle and does not start a new one.
    ASSERT_TRUE(writer.Save(*g));
    EXPECT_EQ(BlockOf(*g, 1).size, 0);
    EXPECT_EQ(BlockOf(*g, 1).stamp, 23);
}

TEST_F(BlobFileTest, CompressAndDecompressReplaceTheContentOnlyWithALevel) {
    TKXDBFieldDescriptor desc;
    desc.FieldType = kxftBLOB;
    const Bytes plain = Bytes(3000, 'z');
    TKXDBBlobBuffer b(nullptr, manager);
    b.SetFieldDesc(&desc);
    b.Content() = plain;
    b.Compress();
    EXPECT_EQ(b.Content(), plain);  // level 0

    // The buffer keeps a pointer to the descriptor, so the new level counts without setting it
    // again. The descriptor must therefore outlive the buffer.
    desc.CompressionLevel = 9;
    b.Compress();
    EXPECT_LT(b.Size(), plain.size());
    b.Decompress();
    EXPECT_EQ(b.Content(), plain);
}

TEST_F(BlobFileTest, BlobImageSizesAndCounts) {
    TKXDBBlobBuffer b(nullptr, manager);
    b.Content() = {1, 2, 3};
    // The size is already 3, so nothing changes and the buffer is not marked.
    b.SetSize(3);
    EXPECT_FALSE(b.Modified());
    b.SetSize(5);
    EXPECT_TRUE(b.Modified());
    // Growing fills the new bytes with zeros and keeps the old content.
    EXPECT_EQ(b.Content(), (Bytes{1, 2, 3, 0, 0}));
    b.SaveBeforeImage();
    b.SetSize(1);
    EXPECT_EQ(b.Content(), Bytes{1});
    // The before image is a copy of its own: cutting the content to one byte leaves it at five.
    EXPECT_EQ(b.BeforeImage(), (Bytes{1, 2, 3, 0, 0}));

    b.IncOpenCount();
    b.DecOpenCount();
    b.DecOpenCount();
    // One opening and two closings end at 0; the count does not go negative.
    EXPECT_EQ(b.OpenCount(), 0);
}

}  // namespace blob_file_test
}  // namespace
