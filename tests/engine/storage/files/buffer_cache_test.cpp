// The buffer cache of the table files: appending and fetching units,
// read-ahead, reuse of the least recently used unit against growing the
// cache, write-behind in runs, skip-next-load, change detection through the
// owner's read lock, the transaction rule and enciphered units.
//
// The fixture is a small buffered file in memory: an 8-byte header (change
// counter, unit count), units of 16 bytes from offset 32. Physical reads and
// writes are logged by offset and length.
#include "engine/storage/files/buffer_cache.h"

#include <gtest/gtest.h>

#include "support/engine_errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace buffer_cache_test {

constexpr std::uint32_t kUnit = 16;
constexpr std::int64_t kFirst = 32;

using Bytes = std::vector<std::uint8_t>;
using IO = std::pair<std::int64_t, std::int32_t>;  // offset, length

std::int64_t UnitOffset(std::uint32_t n) { return kFirst + static_cast<std::int64_t>(n - 1) * kUnit; }

// The content of unit n in version v: distinct per unit and version.
Bytes Pattern(std::uint32_t n, int v = 0) {
    Bytes b(kUnit);
    for (std::uint32_t i = 0; i < kUnit; ++i) b[i] = static_cast<std::uint8_t>(n * 7 + v * 50 + i);
    return b;
}

Bytes DataOf(const TKXDBBuffer* b) { return Bytes(b->Data(), b->Data() + b->DataSize()); }


// The table side of the cache, with every state flag settable.
class FakeOwner : public TKXDBBufferedFileOwner {
public:
    explicit FakeOwner(TKXDBEngineManager& manager) : manager_(manager) {}

    std::string GetTableName() override { return "Schueler"; }
    std::string GetDatabaseName() override { return "Memory"; }
    bool IsRemote() override { return false; }
    bool IsEncrypted() override { return encrypted; }
    void EncryptBuffer(void* buffer, std::size_t length) override {
        manager_.EncryptBuffer(cipher_, buffer, length);
    }
    void DecryptBuffer(void* buffer, std::size_t length) override {
        manager_.DecryptBuffer(cipher_, buffer, length);
    }
    bool IsExclusive() override { return exclusive; }
    bool IsReadOnly() override { return false; }
    bool InTransaction() override { return inTransaction; }
    bool Written() override { return written; }
    void SetWritten() override { written = true; }
    bool StrictChangeDetection() override { return strictChangeDetection; }
    bool ForceBufferFlush() override { return false; }
    bool ReadLock(TKXDBFileReader* cursor) override {
        ++readLockCalls;
        return onReadLock ? onReadLock(cursor) : false;
    }
    void BeforeFileWrite(TKXDBBufferedFile&, std::int64_t offset, std::int32_t count) override {
        if (offset >= kFirst && count > 0) announced.emplace_back(offset, count);
    }
    void PrepareFileWrite(TKXDBBufferedFile&, std::int64_t offset, std::int32_t count) override {
        prepared.emplace_back(offset, count);
    }
    void PrepareFileChange(TKXDBBufferedFile&, std::int64_t offset, std::int32_t count,
                           const std::uint8_t* newBytes) override {
        changes.emplace_back(offset, Bytes(newBytes, newBytes + count));
    }
    void BeforeAnnouncedFileWrite(TKXDBBufferedFile&, std::int64_t offset, std::int32_t count) override {
        announcedExact.emplace_back(offset, count);
    }
    bool MayWriteSpans() override { return spans; }
    void PrepareFileRewrite(TKXDBBufferedFile&, std::int64_t offset, std::int32_t count, const std::uint8_t* newBytes,
                            const std::uint8_t* currentBytes) override {
        rewrites.push_back({offset, Bytes(newBytes, newBytes + count), Bytes(currentBytes, currentBytes + count)});
    }

    void SetPassword(const std::string& password) {
        const std::uint8_t* key = reinterpret_cast<const std::uint8_t*>(password.data());
        manager_.CryptoInit(key, password.size(), cipher_);
        encrypted = true;
    }
    Bytes Encrypted(Bytes plain) {
        EncryptBuffer(plain.data(), plain.size());
        return plain;
    }

    bool encrypted = false;
    bool exclusive = false;
    bool inTransaction = false;
    bool written = false;
    bool strictChangeDetection = false;
    int readLockCalls = 0;
    std::function<bool(TKXDBFileReader*)> onReadLock;
    // Unit writes as they were announced: all runs of a write-out at once
    // (prepared), and each physical write just before it happens.
    std::vector<IO> prepared;
    std::vector<IO> announced;
    // Runs announced with their images, and the writes of such images.
    std::vector<std::pair<std::int64_t, Bytes>> changes;
    std::vector<IO> announcedExact;
    // Writes of runs together with the bytes between them: where, what
    // they write and what the file held there.
    bool spans = false;
    struct Rewrite {
        std::int64_t offset;
        Bytes now;
        Bytes before;
    };
    std::vector<Rewrite> rewrites;

private:
    TKXDBEngineManager& manager_;
    TKXDBCryptoContext cipher_;
};

// A unit that is stored enciphered, as the table files' units are.
class CipherBuffer : public TKXDBBuffer {
public:
    CipherBuffer(TKXDBBufferedFile& file, TKXDBBufferedFileOwner& owner) : TKXDBBuffer(file), owner_(owner) {}
    void LoadImage(std::uint8_t* source) override {
        if (Pinned() || Modified() || SkipNextLoad()) {
            TKXDBBuffer::LoadImage(source);
            return;
        }
        owner_.DecryptBuffer(source, kUnit);
        TKXDBBuffer::LoadImage(source);
    }
    void BuildImage(std::uint8_t* target) override {
        TKXDBBuffer::BuildImage(target);
        owner_.EncryptBuffer(target, kUnit);
    }

private:
    TKXDBBufferedFileOwner& owner_;
};

class TestFile : public TKXDBBufferedFile {
public:
    TestFile(FakeOwner* owner, TKXDBEngineManager& manager) : TKXDBBufferedFile(owner, manager), owner_(owner) {}
    ~TestFile() override { Close(); }

    std::unique_ptr<TKXDBBuffer> CreateBuffer() override {
        if (owner_ && owner_->encrypted) return std::make_unique<CipherBuffer>(*this, *owner_);
        return TKXDBBufferedFile::CreateBuffer();
    }
    void CheckCanGrow() override {
        if (unitCount >= maxUnits) RaiseFileError(KXDB_TABLEFULL);
    }
    void IncBufferCount() override { ++unitCount; }
    std::int32_t GetMaxBufferCount() override { return maxBuffers; }
    std::int32_t GetReserveCount() override { return reserve; }
    std::uint32_t GetBufferSize() override { return kUnit; }
    std::uint32_t GetBufferDataSize() override { return dataSize; }
    std::int64_t GetFirstBufferOffset() override { return kFirst; }
    std::uint32_t GetBufferCount() override { return unitCount; }
    std::uint32_t GetChangeCount() override { return changeCount; }
    std::int32_t GetRecentCheckCount() override { return 2; }
    std::int32_t GetGrowCount() override { return grow; }
    std::int32_t GetReadAheadCount(TKXDBFileReader*, TKXDBReadDirection) override { return readAhead; }
    void ReadHeader() override {
        std::uint8_t h[8];
        ReadAt(0, h, 8);
        std::memcpy(&changeCount, h, 4);
        std::memcpy(&unitCount, h + 4, 4);
    }
    bool WriteHeader(bool) override {
        ++changeCount;
        std::uint8_t h[8];
        std::memcpy(h, &changeCount, 4);
        std::memcpy(h + 4, &unitCount, 4);
        WriteAt(0, h, 8);
        MarkWritten();
        return true;
    }
    void FlagHeaderChanged() override { ++changeCount; }
    void VerifyHeader() override {}
    bool RepairHeader(TKXDBFileReader*, bool) override { return true; }
    bool HeaderChanged() override {
        const std::uint32_t before = changeCount;
        ReadHeader();
        return before != changeCount;
    }

    std::int32_t ReadBuffer(void* target, std::int32_t count, bool allowShort) override {
        reads.emplace_back(Seek(1, 0), count);
        return TKXDBBufferedFile::ReadBuffer(target, count, allowShort);
    }
    void WriteBuffer(const void* source, std::int32_t count) override {
        if (failWrites && count > 0) RaiseFileError(KXDB_WRITEERR);
        if (count > 0 && failAfterWrites >= 0 && failAfterWrites-- == 0) RaiseFileError(KXDB_WRITEERR);
        writes.emplace_back(Seek(1, 0), count);
        TKXDBBufferedFile::WriteBuffer(source, count);
    }
    void WriteAt(std::int64_t offset, const void* source, std::int32_t count) override {
        if (failWrites && count > 0) RaiseFileError(KXDB_WRITEERR);
        if (count > 0 && failAfterWrites >= 0 && failAfterWrites-- == 0) RaiseFileError(KXDB_WRITEERR);
        writes.emplace_back(offset, count);
        TKXDBBufferedFile::WriteAt(offset, source, count);
    }

    // Offsets and lengths of the unit reads and writes (header access left out).
    std::vector<IO> UnitReads() const { return Units(reads); }
    std::vector<IO> UnitWrites() const { return Units(writes); }
    void ClearLog() {
        reads.clear();
        writes.clear();
    }

    std::uint32_t unitCount = 0;
    // The bytes of a unit its buffer holds (all of them unless a test says
    // otherwise).
    std::uint32_t dataSize = kUnit;
    std::uint32_t changeCount = 0;
    std::uint32_t maxUnits = 1000;
    std::int32_t maxBuffers = 8;
    std::int32_t reserve = 1;
    std::int32_t grow = 4;
    std::int32_t readAhead = 1;
    bool failWrites = false;
    // Writes that still succeed before every further one fails (-1: no limit).
    int failAfterWrites = -1;
    std::vector<IO> reads;
    std::vector<IO> writes;

private:
    static std::vector<IO> Units(const std::vector<IO>& all) {
        std::vector<IO> out;
        for (const IO& io : all)
            if (io.first >= kFirst && io.second > 0) out.push_back(io);
        return out;
    }
    FakeOwner* owner_;
};

class BufferCacheTest : public ::testing::Test {
protected:
    static constexpr const char* kName = "\\Memory\\schueler.dat";

    // Writes a header and units 1..count (version 0, enciphered when the
    // owner is), then opens the cache on it.
    void MakeTable(std::uint32_t count, bool exclusive = false) {
        {
            TKXDBEngineFile raw(manager);
            raw.SetFileName(kName);
            raw.SetInMemory(true);
            raw.CreateNew();
            std::uint8_t h[8] = {};
            std::memcpy(h + 4, &count, 4);
            raw.WriteAt(0, h, 8);
            for (std::uint32_t n = 1; n <= count; ++n) {
                Bytes image = FileImage(n, 0);
                raw.WriteAt(UnitOffset(n), image.data(), kUnit);
            }
        }
        file = OpenCache(owner, exclusive);
    }
    std::unique_ptr<TestFile> OpenCache(FakeOwner& by, bool exclusive) {
        auto f = std::make_unique<TestFile>(&by, manager);
        f->SetFileName(kName);
        f->SetInMemory(true);
        f->SetExclusive(exclusive);
        by.exclusive = exclusive;
        f->Open();
        f->ReadHeader();
        f->ResetCache();
        f->ClearLog();
        return f;
    }
    Bytes FileImage(std::uint32_t n, int v) {
        Bytes plain = Pattern(n, v);
        return owner.encrypted ? owner.Encrypted(plain) : plain;
    }
    // The bytes of unit n as the file holds them, read past the cache.
    Bytes OnDisk(std::uint32_t n) {
        Bytes out(kUnit);
        TKXDBFile* shared = file->SharedFile();
        shared->Lock();
        shared->SeekFile(file->Handle(), 0, UnitOffset(n));
        const std::int32_t got = shared->ReadFile(file->Handle(), out.data(), kUnit);
        shared->Unlock();
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return out;
    }

    TKXDBBuffer* Get(std::uint32_t n, bool readAhead = false, TKXDBReadDirection direction = rdNone) {
        TKXDBBuffer* b = nullptr;
        EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
        return b;
    }
    // Fetches unit n, gives it version v and releases it.
    void Modify(std::uint32_t n, int v) {
        TKXDBBuffer* b = Get(n);
        ASSERT_NE(b, nullptr);
        Bytes data = Pattern(n, v);
        b->SetData(data.data());
        file->ReleaseBuffer(b);
    }
    // Fetches and releases units in order.
    void Touch(std::initializer_list<std::uint32_t> units) {
        for (std::uint32_t n : units) file->ReleaseBuffer(Get(n));
    }
    std::vector<std::uint32_t> Cached() {
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = 1; n <= file->unitCount + 1; ++n)
            if (file->FindCachedBuffer(n)) out.push_back(n);
        return out;
    }

    TKXDBEngineManager manager;
    FakeOwner owner{manager};
    std::unique_ptr<TestFile> file;
};

// ---------------------------------------------------------------------------
// Fetching and appending units
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, FetchReadsTheUnitOnceAndThenServesItFromTheCache) {
    MakeTable(5);
    TKXDBBuffer* b = Get(3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BufferNo(), 3u);
    EXPECT_EQ(DataOf(b), Pattern(3));
    EXPECT_EQ(b->PinCount(), 1);
    EXPECT_FALSE(b->Modified());
    EXPECT_EQ(file->UnitReads(), (std::vector<IO>{{UnitOffset(3), kUnit}}));
    EXPECT_EQ(file->PhysicalReadCount(), 1);
    file->ReleaseBuffer(b);
    EXPECT_EQ(b->PinCount(), 0);

    // Hits through the recent check and through the sorted list.
    Touch({1, 2, 4});
    EXPECT_EQ(file->PhysicalReadCount(), 4);
    file->ClearLog();
    EXPECT_EQ(Get(3), b);
    EXPECT_EQ(Get(1)->BufferNo(), 1u);
    EXPECT_TRUE(file->reads.empty());
    EXPECT_EQ(file->PhysicalReadCount(), 4);  // hits read nothing
    EXPECT_EQ(file->RecencyOrder().front(), 1u);
    EXPECT_EQ(owner.readLockCalls, 4);  // one per miss only
}

TEST_F(BufferCacheTest, AppendSlotDeliversAZeroedUnitWithoutReading) {
    MakeTable(4);
    TKXDBBuffer* b = Get(5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BufferNo(), 5u);
    EXPECT_EQ(DataOf(b), Bytes(kUnit, 0));
    EXPECT_TRUE(b->Pinned());
    EXPECT_EQ(file->unitCount, 5u);
    EXPECT_TRUE(file->reads.empty());
    EXPECT_EQ(owner.readLockCalls, 0);
    EXPECT_EQ(file->GetDataEndOffset(), kFirst + 5 * kUnit);

    // The new unit exists in the cache only until it is written.
    Bytes data = Pattern(5, 1);
    b->SetData(data.data());
    file->ReleaseBuffer(b);
    EXPECT_TRUE(OnDisk(5).empty());
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(OnDisk(5), data);
}

// The buffers a cleared cache let go of serve the units fetched or
// appended after it as new ones would: the unit's bytes or zeros, no state
// of the unit they held before, and the size the file's units have now.
TEST_F(BufferCacheTest, UnitsAfterAClearAreLikeUnitsInNewBuffers) {
    MakeTable(4);
    Modify(1, 2);
    Touch({2, 3});
    TKXDBBuffer* pinned = Get(4);
    file->ClearBuffers();
    file->ReleaseBuffer(pinned);

    TKXDBBuffer* appended = Get(5);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(DataOf(appended), Bytes(kUnit, 0));
    EXPECT_FALSE(appended->Modified());
    file->ReleaseBuffer(appended);
    TKXDBBuffer* b = Get(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DataOf(b), Pattern(2));
    EXPECT_FALSE(b->Modified());
    file->ReleaseBuffer(b);
    // The change of unit 1 was dropped with the cache, never written.
    EXPECT_EQ(file->WriteListCount(), 0);
    EXPECT_EQ(OnDisk(1), Pattern(1));

    // Units of another size after the next clear: buffers of that size.
    file->ClearBuffers();
    file->dataSize = kUnit / 2;
    b = Get(3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DataSize(), kUnit / 2);
    const Bytes three = Pattern(3);
    EXPECT_EQ(DataOf(b), Bytes(three.begin(), three.begin() + kUnit / 2));
    file->ReleaseBuffer(b);
}

TEST_F(BufferCacheTest, AppendToAFullFileRaisesTableFullAndCountsNothing) {
    MakeTable(3);
    file->maxUnits = 3;
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { Get(4); }, &raised), KXDB_TABLEFULL);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(file->unitCount, 3u);
    EXPECT_EQ(file->CachedBufferCount(), 0);
}

TEST_F(BufferCacheTest, BadUnitNumbersRaiseTheCorruptionOrReadError) {
    struct Case {
        const char* name;
        std::uint32_t n;
        bool exclusive;
        bool written;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"unit zero", 0, false, false, KXDB_FILECORRUPT},
        // Beyond the end, where no unit can exist only in a cache: a short
        // read is a read error.
        {"beyond end, shared", 7, false, false, KXDB_READERR},
        {"beyond end, exclusive unwritten", 7, true, false, KXDB_READERR},
        // An exclusive table that was written accepts the short read, but the
        // unit is still missing.
        {"beyond end, exclusive written", 7, true, true, KXDB_FILECORRUPT},
    };
    for (const Case& c : cases) {
        MakeTable(5, c.exclusive);
        owner.written = c.written;
        TKXDBErrorContext raised;
        EXPECT_EQ(CodeOf([&] { Get(c.n); }, &raised), c.code) << c.name;
        EXPECT_EQ(raised.Table, "Schueler") << c.name;
        EXPECT_EQ(file->CachedBufferCount(), 0) << c.name;
        file.reset();
    }
}

// ---------------------------------------------------------------------------
// Read-ahead
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, ReadAheadBringsSeveralUnitsInOnePhysicalRead) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> cachedBefore;
        std::uint32_t n;
        bool allowed;
        TKXDBReadDirection direction;
        std::uint32_t firstRead;
        std::uint32_t unitsRead;
    };
    const Case cases[] = {
        {"forward", {}, 2, true, rdForward, 2, 4},
        {"forward to the last unit", {}, 8, true, rdForward, 8, 3},
        {"backward stops at unit 1", {}, 3, true, rdBackward, 1, 3},
        {"backward", {}, 9, true, rdBackward, 6, 4},
        {"not allowed", {}, 4, false, rdForward, 4, 1},
        {"no direction", {}, 4, true, rdNone, 4, 1},
        // Cached units on both sides: stop before the next cached one.
        {"forward between cached units", {1, 5}, 2, true, rdForward, 2, 3},
        // Nothing cached before: the read may cover cached units.
        {"forward over cached units", {4}, 2, true, rdForward, 2, 4},
    };
    for (const Case& c : cases) {
        MakeTable(10);
        file->readAhead = 4;
        for (std::uint32_t n : c.cachedBefore) Touch({n});
        file->ClearLog();
        TKXDBBuffer* b = Get(c.n, c.allowed, c.direction);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->BufferNo(), c.n) << c.name;
        EXPECT_EQ(file->UnitReads(),
                  (std::vector<IO>{{UnitOffset(c.firstRead), static_cast<std::int32_t>(c.unitsRead * kUnit)}}))
            << c.name;
        EXPECT_EQ(file->PhysicalReadCount(), static_cast<std::int64_t>(c.cachedBefore.size()) + 1) << c.name;
        for (std::uint32_t m = c.firstRead; m < c.firstRead + c.unitsRead; ++m) {
            TKXDBBuffer* cached = file->FindCachedBuffer(m);
            ASSERT_NE(cached, nullptr) << c.name << " unit " << m;
            EXPECT_EQ(DataOf(cached), Pattern(m)) << c.name << " unit " << m;
            EXPECT_EQ(cached->Pinned(), m == c.n) << c.name << " unit " << m;
        }
        file->ReleaseBuffer(b);
        file.reset();
    }
}

TEST_F(BufferCacheTest, ReadAheadRefreshesCleanUnitsAndKeepsPinnedOrModifiedOnes) {
    MakeTable(10);
    TKXDBBuffer* pinned = Get(3);
    Modify(4, 1);
    TKXDBBuffer* clean = Get(5);
    file->ReleaseBuffer(clean);
    // The file changes behind the cache (as another writer would leave it).
    for (std::uint32_t n : {3u, 4u, 5u}) {
        Bytes v2 = Pattern(n, 2);
        file->WriteAt(UnitOffset(n), v2.data(), kUnit);
    }
    file->readAhead = 8;
    file->ClearLog();
    TKXDBBuffer* b = Get(1, true, rdForward);
    EXPECT_EQ(file->UnitReads(), (std::vector<IO>{{UnitOffset(1), static_cast<std::int32_t>(8 * kUnit)}}));
    EXPECT_EQ(DataOf(pinned), Pattern(3));
    EXPECT_EQ(DataOf(file->FindCachedBuffer(4)), Pattern(4, 1));
    EXPECT_TRUE(file->FindCachedBuffer(4)->Modified());
    EXPECT_EQ(DataOf(clean), Pattern(5, 2));
    file->ReleaseBuffer(b);
    file->ReleaseBuffer(pinned);
}

// ---------------------------------------------------------------------------
// Reuse against growth
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, FullCacheReusesTheLeastRecentlyUsedCleanUnit) {
    MakeTable(10);
    file->maxBuffers = 3;
    file->ResetCache();
    Touch({1, 2, 3, 1});  // recency: 1, 3, 2
    TKXDBBuffer* b = Get(4);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_EQ(file->CacheLimit(), 3);
    EXPECT_EQ(DataOf(b), Pattern(4));
    EXPECT_EQ(file->RecencyOrder(), (std::vector<std::uint32_t>{4, 1, 3}));
    file->ReleaseBuffer(b);
}

TEST_F(BufferCacheTest, PinnedUnitsAreNeverReusedTheCacheGrowsInstead) {
    MakeTable(10);
    file->maxBuffers = 3;
    file->ResetCache();
    TKXDBBuffer* held[3] = {Get(1), Get(2), Get(3)};
    TKXDBBuffer* b = Get(4);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(file->CacheLimit(), 3 + 4);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(held[i]->BufferNo(), i + 1);
        EXPECT_EQ(DataOf(held[i]), Pattern(i + 1));
    }
    // Released and trimmed, the cache comes back to its limit.
    for (TKXDBBuffer* h : held) file->ReleaseBuffer(h);
    file->ReleaseBuffer(b);
    file->TrimBuffers();
    EXPECT_EQ(file->CachedBufferCount(), 3);
    EXPECT_EQ(file->CacheLimit(), 3);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{2, 3, 4}));
}

TEST_F(BufferCacheTest, SharedFileKeepsItsReserveAndGrowsWhenTheWriteListIsLong) {
    MakeTable(10);
    file->maxBuffers = 3;
    file->reserve = 1;
    file->ResetCache();
    Modify(1, 1);
    Touch({2, 3});
    // 1 queued + reserve 1 < 3 cached: a clean unit is reused.
    file->ReleaseBuffer(Get(4));
    EXPECT_EQ(file->CacheLimit(), 3);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{1, 3, 4}));
    // 2 queued + reserve 1 = 3 cached: the cache grows, nothing is written.
    Modify(3, 1);
    file->ClearLog();
    file->ReleaseBuffer(Get(5));
    EXPECT_EQ(file->CacheLimit(), 7);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{1, 3, 4, 5}));
    EXPECT_TRUE(file->UnitWrites().empty());
    EXPECT_EQ(file->WriteListCount(), 2);
}

TEST_F(BufferCacheTest, ExclusiveFileWritesItsDirtyUnitsToMakeRoom) {
    MakeTable(10, true);
    file->maxBuffers = 3;
    file->ResetCache();
    Modify(2, 1);
    Modify(3, 1);
    Modify(7, 1);
    TKXDBBuffer* b = Get(9);
    EXPECT_EQ(file->UnitWrites(), (std::vector<IO>{{UnitOffset(2), 2 * static_cast<std::int32_t>(kUnit)},
                                                   {UnitOffset(7), static_cast<std::int32_t>(kUnit)}}));
    EXPECT_EQ(OnDisk(2), Pattern(2, 1));
    EXPECT_EQ(OnDisk(3), Pattern(3, 1));
    EXPECT_EQ(OnDisk(7), Pattern(7, 1));
    EXPECT_TRUE(owner.written);
    EXPECT_EQ(file->CacheLimit(), 3);
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{3, 7, 9}));
    EXPECT_EQ(DataOf(b), Pattern(9));
    file->ReleaseBuffer(b);
}

TEST_F(BufferCacheTest, NoReuseFlagAndTransactionsGrowTheCacheInsteadOfWriting) {
    struct Case {
        const char* name;
        bool noReuse;
        bool inTransaction;
    };
    for (const Case& c : {Case{"no-reuse flag", true, false}, Case{"in a transaction", false, true}}) {
        MakeTable(10, true);
        file->maxBuffers = 3;
        file->ResetCache();
        file->SetNoReuseWhenExclusive(c.noReuse);
        owner.inTransaction = c.inTransaction;
        Modify(1, 1);
        Modify(2, 1);
        Modify(3, 1);
        file->ClearLog();
        file->ReleaseBuffer(Get(4));
        EXPECT_TRUE(file->UnitWrites().empty()) << c.name;
        EXPECT_EQ(file->CacheLimit(), 7) << c.name;
        EXPECT_EQ(file->CachedBufferCount(), 4) << c.name;
        EXPECT_EQ(OnDisk(1), Pattern(1)) << c.name;
        file.reset();
        owner.inTransaction = false;
    }
}

TEST_F(BufferCacheTest, RolledBackTransactionLeavesNothingOnDiskOrInTheCache) {
    MakeTable(10, true);
    file->maxBuffers = 2;
    file->ResetCache();
    owner.inTransaction = true;
    file->readAhead = 4;
    for (std::uint32_t n = 1; n <= 6; ++n) Modify(n, 1);
    // Neither a read-ahead nor trimming may push the changes out.
    file->ReleaseBuffer(Get(7, true, rdForward));
    file->TrimBuffers();
    EXPECT_TRUE(file->UnitWrites().empty());
    EXPECT_FALSE(owner.written);
    // Rollback: the table manager drops the cache.
    file->ClearBuffers();
    owner.inTransaction = false;
    EXPECT_EQ(file->CachedBufferCount(), 0);
    EXPECT_EQ(file->WriteListCount(), 0);
    for (std::uint32_t n = 1; n <= 6; ++n) {
        EXPECT_EQ(OnDisk(n), Pattern(n)) << n;
        TKXDBBuffer* b = Get(n);
        EXPECT_EQ(DataOf(b), Pattern(n)) << n;
        file->ReleaseBuffer(b);
    }
}

TEST_F(BufferCacheTest, TrimWritesDirtyUnitsOfAnExclusiveFileAndStopsAtPinnedOnes) {
    MakeTable(10, true);
    file->maxBuffers = 2;
    file->ResetCache();
    TKXDBBuffer* held[4] = {Get(1), Get(2), Get(3), Get(4)};
    EXPECT_EQ(file->CacheLimit(), 6);
    for (int i = 0; i < 3; ++i) {
        Bytes data = Pattern(held[i]->BufferNo(), 1);
        held[i]->SetData(data.data());
        file->ReleaseBuffer(held[i]);
    }
    file->TrimBuffers();
    // Unit 4 stays pinned; the dirty ones were written to free room.
    EXPECT_EQ(OnDisk(1), Pattern(1, 1));
    EXPECT_EQ(file->CachedBufferCount(), 2);
    EXPECT_NE(file->FindCachedBuffer(4), nullptr);
    EXPECT_EQ(file->CacheLimit(), 2);
    file->ReleaseBuffer(held[3]);
}

// ---------------------------------------------------------------------------
// Write-behind
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, WriteBehindWritesRunsOfConsecutiveUnits) {
    struct Case {
        const char* name;
        bool exclusive;
        std::vector<IO> writes;
    };
    const std::int32_t u = kUnit;
    const Case cases[] = {
        // A shared file writes in the order of release.
        {"shared", false, {{UnitOffset(5), u}, {UnitOffset(3), 2 * u}, {UnitOffset(8), u}}},
        // An exclusive file writes in unit order.
        {"exclusive", true, {{UnitOffset(3), 3 * u}, {UnitOffset(8), u}}},
    };
    for (const Case& c : cases) {
        MakeTable(10, c.exclusive);
        for (std::uint32_t n : {5u, 3u, 4u, 8u}) Modify(n, 1);
        Modify(3, 2);  // already queued: queued once
        EXPECT_EQ(file->WriteListCount(), 4) << c.name;
        file->ClearLog();
        EXPECT_TRUE(file->WriteDirtyBuffers()) << c.name;
        EXPECT_EQ(file->UnitWrites(), c.writes) << c.name;
        EXPECT_EQ(OnDisk(3), Pattern(3, 2)) << c.name;
        for (std::uint32_t n : {4u, 5u, 8u}) EXPECT_EQ(OnDisk(n), Pattern(n, 1)) << c.name;
        for (std::uint32_t n : {3u, 4u, 5u, 8u}) {
            EXPECT_FALSE(file->FindCachedBuffer(n)->Modified()) << c.name;
            EXPECT_FALSE(file->FindCachedBuffer(n)->Queued()) << c.name;
        }
        EXPECT_EQ(file->WriteListCount(), 0) << c.name;
        EXPECT_TRUE(owner.written) << c.name;
        EXPECT_FALSE(file->WriteDirtyBuffers()) << c.name;
        file.reset();
        owner.written = false;
    }
}

// A write-out announced beforehand (AnnounceWriteOut) hands the owner the
// images of its runs and then writes exactly those, telling the owner that
// they were announced so; when the cache changed in between, the units are
// packed again and every write is announced plainly.
// Where the owner allows it, runs that lie close together go out in one
// write with the file's bytes between them, read just before: a unit
// between them that is changed but still held keeps its old bytes on disk
// and stays dirty for a later write, and the owner learns what the write
// puts there together with what the file held.
TEST_F(BufferCacheTest, CloseRunsGoOutInOneWriteWithTheFileBytesBetween) {
    struct Restore {
        ~Restore() { TKXDBBufferedFile::SetSpanWrites(true); }
    } restore;
    const std::int32_t u = kUnit;
    for (const bool spans : {false, true}) {
        SCOPED_TRACE(spans ? "spans" : "runs one by one");
        TKXDBBufferedFile::SetSpanWrites(spans);
        owner.spans = true;
        owner.rewrites.clear();
        file.reset();
        MakeTable(10, true);
        for (std::uint32_t n : {9u, 2u, 6u, 3u}) Modify(n, 1);
        TKXDBBuffer* held = Get(5);
        const Bytes changed = Pattern(5, 1);
        held->SetData(changed.data());
        file->ClearLog();
        EXPECT_TRUE(file->WriteDirtyBuffers());
        const std::vector<IO> writes =
            spans ? std::vector<IO>{{UnitOffset(2), 8 * u}}
                  : std::vector<IO>{{UnitOffset(2), 2 * u}, {UnitOffset(6), u}, {UnitOffset(9), u}};
        EXPECT_EQ(file->UnitWrites(), writes);
        for (std::uint32_t n = 1; n <= 10; ++n) {
            const bool written = n == 2 || n == 3 || n == 6 || n == 9;
            EXPECT_EQ(OnDisk(n), Pattern(n, written ? 1 : 0)) << "unit " << n;
        }
        EXPECT_TRUE(held->Modified());
        if (spans) {
            ASSERT_EQ(owner.rewrites.size(), 1u);
            const FakeOwner::Rewrite& r = owner.rewrites[0];
            EXPECT_EQ(r.offset, UnitOffset(2));
            for (std::uint32_t n = 2; n <= 9; ++n) {
                const auto at = static_cast<std::ptrdiff_t>((n - 2) * kUnit);
                const bool written = n == 2 || n == 3 || n == 6 || n == 9;
                EXPECT_EQ(Bytes(r.now.begin() + at, r.now.begin() + at + u), Pattern(n, written ? 1 : 0)) << n;
                EXPECT_EQ(Bytes(r.before.begin() + at, r.before.begin() + at + u), Pattern(n, 0)) << n;
            }
        } else {
            EXPECT_TRUE(owner.rewrites.empty());
        }
        file->ReleaseBuffer(held);
        EXPECT_TRUE(file->WriteDirtyBuffers());
        EXPECT_EQ(OnDisk(5), Pattern(5, 1));
    }
    // Without the owner's leave every run goes out on its own.
    owner.spans = false;
    file.reset();
    MakeTable(10, true);
    for (std::uint32_t n : {2u, 4u}) Modify(n, 1);
    file->ClearLog();
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(file->UnitWrites(), (std::vector<IO>{{UnitOffset(2), u}, {UnitOffset(4), u}}));
}

TEST_F(BufferCacheTest, AnnouncedWriteOutWritesTheImagesItAnnouncedOrAnnouncesEachWriteAgain) {
    struct Case {
        const char* name;
        bool exclusive;
        bool encrypted;
        bool changedBetween;
    };
    const Case cases[] = {
        {"shared", false, false, false},
        {"exclusive", true, false, false},
        {"enciphered", false, true, false},
        {"shared, changed in between", false, false, true},
        {"exclusive, changed in between", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.encrypted = false;
        if (c.encrypted) owner.SetPassword("geheim");
        MakeTable(10, c.exclusive);
        for (std::uint32_t n : {5u, 3u, 4u, 8u}) Modify(n, 1);
        owner.changes.clear();
        owner.announcedExact.clear();
        owner.announced.clear();
        file->AnnounceWriteOut(false);
        // The images announced are the units' new file images.
        std::size_t units = 0;
        for (const auto& [offset, bytes] : owner.changes) {
            ASSERT_EQ(bytes.size() % kUnit, 0u);
            for (std::size_t k = 0; k < bytes.size() / kUnit; ++k, ++units) {
                const auto n = static_cast<std::uint32_t>((offset - kFirst) / kUnit + 1 + k);
                EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(k * kUnit),
                                bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * kUnit)),
                          FileImage(n, 1))
                    << "unit " << n;
            }
        }
        EXPECT_EQ(units, 4u);
        if (c.changedBetween) Modify(3, 2);
        file->ClearLog();
        EXPECT_TRUE(file->WriteDirtyBuffers());
        if (c.changedBetween) {
            EXPECT_TRUE(owner.announcedExact.empty());
            EXPECT_EQ(owner.announced, file->UnitWrites());
        } else {
            EXPECT_EQ(owner.announcedExact, file->UnitWrites());
            EXPECT_TRUE(owner.announced.empty());
        }
        EXPECT_EQ(OnDisk(3), FileImage(3, c.changedBetween ? 2 : 1));
        for (std::uint32_t n : {4u, 5u, 8u}) EXPECT_EQ(OnDisk(n), FileImage(n, 1)) << n;
        for (std::uint32_t n : {3u, 4u, 5u, 8u}) {
            EXPECT_FALSE(file->FindCachedBuffer(n)->Modified()) << n;
            EXPECT_FALSE(file->FindCachedBuffer(n)->Queued()) << n;
        }
        EXPECT_EQ(file->WriteListCount(), 0);
        // Nothing staged is left for a later write-out.
        Modify(4, 3);
        owner.announcedExact.clear();
        EXPECT_TRUE(file->WriteDirtyBuffers());
        EXPECT_TRUE(owner.announcedExact.empty());
        EXPECT_EQ(OnDisk(4), FileImage(4, 3));
        file.reset();
    }
}

TEST_F(BufferCacheTest, ExclusiveWriteSkipsUnitsStillPinned) {
    MakeTable(10, true);
    Modify(2, 1);
    TKXDBBuffer* b = Get(2);  // queued, pinned again
    Modify(3, 1);
    file->ClearLog();
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(file->UnitWrites(), (std::vector<IO>{{UnitOffset(3), static_cast<std::int32_t>(kUnit)}}));
    EXPECT_TRUE(b->Modified());
    file->ReleaseBuffer(b);
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(OnDisk(2), Pattern(2, 1));
}

TEST_F(BufferCacheTest, PinnedUnitInASharedRunIsCorruptAndIsWrittenOnceReleased) {
    MakeTable(10);
    Modify(2, 1);
    Modify(3, 1);
    TKXDBBuffer* b = Get(3);
    EXPECT_EQ(CodeOf([&] { file->WriteDirtyBuffers(); }), KXDB_FILECORRUPT);
    EXPECT_TRUE(b->Modified());
    EXPECT_EQ(OnDisk(3), Pattern(3));
    // The units not written stay listed: nothing is lost.
    file->ReleaseBuffer(b);
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(OnDisk(2), Pattern(2, 1));
    EXPECT_EQ(OnDisk(3), Pattern(3, 1));
    EXPECT_FALSE(b->Modified());
}

TEST_F(BufferCacheTest, FailedWriteKeepsTheUnitsDirtyForTheNextFlush) {
    for (bool exclusive : {false, true}) {
        MakeTable(10, exclusive);
        Modify(2, 1);
        Modify(6, 1);
        file->failWrites = true;
        EXPECT_EQ(CodeOf([&] { file->WriteDirtyBuffers(); }), KXDB_WRITEERR) << exclusive;
        for (std::uint32_t n : {2u, 6u}) {
            EXPECT_TRUE(file->FindCachedBuffer(n)->Modified()) << exclusive;
            EXPECT_TRUE(file->FindCachedBuffer(n)->Queued()) << exclusive;
        }
        file->failWrites = false;
        EXPECT_TRUE(file->WriteDirtyBuffers()) << exclusive;
        EXPECT_EQ(OnDisk(2), Pattern(2, 1)) << exclusive;
        EXPECT_EQ(OnDisk(6), Pattern(6, 1)) << exclusive;
        file.reset();
    }
}

TEST_F(BufferCacheTest, ClearBuffersDropsChangesThatWereNotWritten) {
    MakeTable(5);
    Modify(1, 1);
    Modify(2, 1);
    file->ClearBuffers();
    EXPECT_EQ(file->CachedBufferCount(), 0);
    EXPECT_FALSE(file->WriteDirtyBuffers());
    EXPECT_EQ(DataOf(Get(1)), Pattern(1));
}

// A walk that stands on a unit keeps it pinned while another session's change
// empties the cache: the unit stays valid memory for its holder, is never
// found or written again, and goes when released.
TEST_F(BufferCacheTest, ClearBuffersKeepsPinnedUnitsAliveUntilReleased) {
    MakeTable(5);
    TKXDBBuffer* held = Get(2);
    TKXDBBuffer* changed = Get(3);
    Bytes v1 = Pattern(3, 1);
    changed->SetData(v1.data());
    file->ClearBuffers();
    EXPECT_EQ(file->CachedBufferCount(), 0);
    EXPECT_EQ(file->FindCachedBuffer(2), nullptr);
    EXPECT_EQ(DataOf(held), Pattern(2));  // still readable by its holder
    file->ReleaseBuffer(changed);
    file->ReleaseBuffer(held);
    EXPECT_EQ(file->WriteListCount(), 0);
    EXPECT_FALSE(file->WriteDirtyBuffers());
    EXPECT_EQ(OnDisk(3), Pattern(3));
    // Fetched again, the units come fresh from the file.
    TKXDBBuffer* again = Get(2);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(DataOf(again), Pattern(2));
    file->ReleaseBuffer(again);
    EXPECT_EQ(DataOf(Get(3)), Pattern(3));
}

// ---------------------------------------------------------------------------
// Write-behind during a read
// ---------------------------------------------------------------------------

// The exclusive cache is full of dirty units when a read-ahead needs room:
// it writes them while the read's window holds their older images.
TEST_F(BufferCacheTest, UnitWrittenDuringAReadKeepsItsDataSkipNextLoad) {
    MakeTable(10, true);
    file->maxBuffers = 4;
    file->ResetCache();
    Modify(7, 1);
    Modify(8, 1);
    Modify(9, 1);
    Modify(2, 1);  // most recently used: not reused by this read
    file->readAhead = 4;
    TKXDBBuffer* b = Get(1, true, rdForward);  // reads units 1..4
    EXPECT_EQ(b->BufferNo(), 1u);
    TKXDBBuffer* two = file->FindCachedBuffer(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(DataOf(two), Pattern(2, 1));
    EXPECT_FALSE(two->SkipNextLoad());
    EXPECT_FALSE(two->Modified());
    EXPECT_EQ(OnDisk(2), Pattern(2, 1));
    EXPECT_EQ(Cached(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    file->ReleaseBuffer(b);
}

TEST_F(BufferCacheTest, UnitWrittenAndReusedDuringAReadIsLoadedWithItsNewData) {
    for (bool encrypted : {false, true}) {
        if (encrypted) owner.SetPassword("geheim");
        MakeTable(10, true);
        file->maxBuffers = 2;
        file->ResetCache();
        Modify(2, 1);  // least recently used: reused first
        Modify(9, 1);
        file->readAhead = 4;
        TKXDBBuffer* b = Get(1, true, rdForward);  // reads units 1..4
        EXPECT_EQ(DataOf(b), Pattern(1)) << encrypted;
        file->ReleaseBuffer(b);
        TKXDBBuffer* two = Get(2);
        EXPECT_EQ(DataOf(two), Pattern(2, 1)) << encrypted;
        EXPECT_EQ(OnDisk(2), FileImage(2, 1)) << encrypted;
        file->ReleaseBuffer(two);
        file.reset();
    }
}

// ---------------------------------------------------------------------------
// Change detection
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, MissAfterAnotherSessionWroteDropsTheCacheAndAnswersFalse) {
    MakeTable(6);
    // This session's read lock compares the header's change counter.
    std::uint32_t seen = file->changeCount;
    owner.onReadLock = [&](TKXDBFileReader*) {
        if (!file->HeaderChanged()) return false;
        seen = file->changeCount;
        file->ClearBuffers();
        return true;
    };
    Touch({1, 2, 3});
    Modify(3, 1);  // a change of this session, not yet written

    FakeOwner otherOwner(manager);
    std::unique_ptr<TestFile> other = OpenCache(otherOwner, false);
    TKXDBBuffer* ob = nullptr;
    ASSERT_TRUE(other->GetBuffer(nullptr, 0, 2, false, rdNone, ob));
    Bytes v5 = Pattern(2, 5);
    ob->SetData(v5.data());
    other->ReleaseBuffer(ob);
    other->WriteDirtyBuffers();
    other->WriteHeader(true);

    // A hit does not look at the file.
    EXPECT_EQ(DataOf(Get(2)), Pattern(2));
    file->ReleaseBuffer(file->FindCachedBuffer(2));
    // A miss does, and the cache is gone with the unwritten change.
    TKXDBBuffer* b = file->FindCachedBuffer(1);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(file->GetBuffer(nullptr, 0, 5, false, rdNone, b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(file->CachedBufferCount(), 0);
    EXPECT_EQ(file->WriteListCount(), 0);
    EXPECT_NE(seen, 0u);
    // The caller's second attempt sees the other session's data.
    EXPECT_EQ(DataOf(Get(2)), Pattern(2, 5));
    EXPECT_EQ(DataOf(Get(3)), Pattern(3));
}

TEST_F(BufferCacheTest, StrictChangeDetectionLeavesTheReadLockToTheCursor) {
    MakeTable(4);
    owner.strictChangeDetection = true;
    owner.onReadLock = [](TKXDBFileReader*) { return true; };
    Touch({1, 2});
    EXPECT_EQ(owner.readLockCalls, 0);
    EXPECT_EQ(file->CachedBufferCount(), 2);
}

// ---------------------------------------------------------------------------
// Enciphered units
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, EncipheredUnitsRoundTripThroughTheOwnersCipher) {
    owner.SetPassword("Schulbuero2026");
    MakeTable(4);
    EXPECT_NE(OnDisk(2), Pattern(2));
    file->readAhead = 4;
    TKXDBBuffer* b = Get(1, true, rdForward);
    for (std::uint32_t n = 1; n <= 4; ++n) EXPECT_EQ(DataOf(file->FindCachedBuffer(n)), Pattern(n)) << n;
    file->ReleaseBuffer(b);

    Modify(3, 1);
    EXPECT_TRUE(file->WriteDirtyBuffers());
    // The file holds the enciphered image, the cache keeps the plain data.
    EXPECT_EQ(OnDisk(3), owner.Encrypted(Pattern(3, 1)));
    EXPECT_EQ(DataOf(file->FindCachedBuffer(3)), Pattern(3, 1));
    file->ClearBuffers();
    EXPECT_EQ(DataOf(Get(3)), Pattern(3, 1));
}

// ---------------------------------------------------------------------------
// Known images (the journal's old bytes without a read)
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, KnownImagesAreTheFilesBytesOrNothing) {
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        if (enciphered) owner.SetPassword("Schulbuero2026");
        MakeTable(8);
        const auto known = [&](std::int64_t offset, std::int32_t count) {
            Bytes out(static_cast<std::size_t>(count));
            if (!file->CopyKnownImage(offset, out.data(), count)) return false;
            // Whatever is known is what the file holds.
            Bytes disk(static_cast<std::size_t>(count));
            EXPECT_EQ(file->ReadAt(offset, disk.data(), count, true), count);
            EXPECT_EQ(out, disk) << "offset " << offset << " +" << count;
            return true;
        };
        file->ReleaseBuffer(Get(3));  // a single unit read
        Modify(5, 1);
        Modify(6, 1);
        EXPECT_TRUE(file->WriteDirtyBuffers());  // one run 5..6
        file->WriteHeader(true);

        struct Case {
            std::int64_t offset;
            std::int32_t count;
            bool known;
        };
        const Case cases[] = {
            {UnitOffset(3), kUnit, true},          // read alone
            {UnitOffset(5), 2 * kUnit, true},      // the run written
            {UnitOffset(6) + 4, 8, true},          // inside it
            {0, 8, true},                          // the header written
            {UnitOffset(1), kUnit, false},         // never read alone
            {UnitOffset(4), kUnit, false},         // between
            {UnitOffset(3), 3 * kUnit, false},     // 3..5 has a gap at 4
            {UnitOffset(6), 2 * kUnit, false},     // 6..7, 7 unknown
        };
        for (const Case& k : cases) EXPECT_EQ(known(k.offset, k.count), k.known) << k.offset << " +" << k.count;

        // A write over part of a known piece: the new bytes, never the old.
        const Bytes patch = {9, 9, 9, 9};
        file->WriteAt(UnitOffset(5) + 4, patch.data(), 4);
        EXPECT_TRUE(known(UnitOffset(5) + 4, 4));
        known(UnitOffset(5), 2 * kUnit);
        // Another session's change drops the caches: nothing is known.
        file->ClearBuffers();
        for (const Case& k : cases) EXPECT_FALSE(known(k.offset, k.count)) << k.offset << " +" << k.count;
        // A cut forgets what lay behind it.
        file->ReleaseBuffer(Get(2));
        EXPECT_TRUE(known(UnitOffset(2), kUnit));
        file->Truncate();
        EXPECT_FALSE(known(UnitOffset(2), kUnit));
        file.reset();
    }
}

// A unit written again and again at its place (every append rewrites the
// same index pages) keeps one image, always the latest bytes; the image in
// place is the one CopyKnownImage copies, and none is offered for a span
// that one image does not hold whole.
TEST_F(BufferCacheTest, KnownImageOfAUnitWrittenAgainIsItsLatestBytes) {
    MakeTable(8);
    const auto inPlace = [&](std::int64_t offset, std::int32_t count) {
        const std::uint8_t* p = file->KnownImage(offset, count);
        return p ? Bytes(p, p + count) : Bytes();
    };
    const auto disk = [&](std::int64_t offset, std::int32_t count) {
        Bytes bytes(static_cast<std::size_t>(count));
        EXPECT_EQ(file->ReadAt(offset, bytes.data(), count, true), count);
        return bytes;
    };
    file->ReleaseBuffer(Get(4));  // read alone: kept
    EXPECT_EQ(inPlace(UnitOffset(4), kUnit), disk(UnitOffset(4), kUnit));
    for (int v = 1; v <= 3; ++v) {
        SCOPED_TRACE(v);
        Modify(4, v);
        EXPECT_TRUE(file->WriteDirtyBuffers());
        EXPECT_EQ(inPlace(UnitOffset(4), kUnit), disk(UnitOffset(4), kUnit));
        EXPECT_EQ(inPlace(UnitOffset(4) + 4, 8), disk(UnitOffset(4) + 4, 8));
        Bytes copy(kUnit);
        ASSERT_TRUE(file->CopyKnownImage(UnitOffset(4), copy.data(), kUnit));
        EXPECT_EQ(copy, disk(UnitOffset(4), kUnit));
    }
    // Units 4 and 5 are kept as two images: no single one holds 4..5.
    file->ReleaseBuffer(Get(5));
    EXPECT_EQ(file->KnownImage(UnitOffset(4), 2 * kUnit), nullptr);
    EXPECT_EQ(file->KnownImage(UnitOffset(4) + kUnit - 2, 4), nullptr);
    EXPECT_EQ(file->KnownImage(UnitOffset(2), kUnit), nullptr);  // never kept
    // A shorter write into the unit replaces the piece it covers.
    const Bytes patch = {7, 7, 7};
    file->WriteAt(UnitOffset(4) + 10, patch.data(), 3);
    EXPECT_EQ(inPlace(UnitOffset(4) + 10, 3), patch);
    EXPECT_EQ(file->KnownImage(UnitOffset(4), kUnit), nullptr);
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

TEST_F(BufferCacheTest, ResetTrimTruncateAndClose) {
    MakeTable(6);
    file->maxBuffers = 5;
    file->reserve = 2;
    file->ResetCache();
    EXPECT_EQ(file->CacheLimit(), 5);
    EXPECT_EQ(file->ReserveCount(), 2);

    Touch({1, 2});
    file->Truncate();
    EXPECT_EQ(file->GetSize(), kFirst);
    EXPECT_EQ(file->CachedBufferCount(), 0);
    EXPECT_TRUE(owner.written);

    file->Close();
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->CachedBufferCount(), 0);
    file->Open();
    file->Open();  // a second open does nothing
    EXPECT_TRUE(file->IsOpen());
    EXPECT_EQ(file->SharedFile()->OpenCount(), 1);
}

TEST_F(BufferCacheTest, ErrorsNameTheTableOrTheFile) {
    MakeTable(2);
    EXPECT_EQ(file->GetFileName(), "Schueler");
    TestFile ownerless(nullptr, manager);
    ownerless.SetFileName("\\Memory\\ohne.dat");
    EXPECT_EQ(ownerless.GetFileName(), "\\Memory\\ohne.dat");
}

TEST(BufferTest, DataSizeAssignAndComparison) {
    TKXDBEngineManager manager;
    TestFile file(nullptr, manager);
    TKXDBBuffer a(file), b(file);
    EXPECT_EQ(a.DataSize(), kUnit);
    Bytes p = Pattern(1, 3);
    a.SetData(p.data());
    a.SetBufferNo(9);
    EXPECT_TRUE(a.Modified());
    EXPECT_TRUE(a.IsSameData(p.data()));
    EXPECT_FALSE(a.IsSameAs(b));

    b.Assign(a);
    EXPECT_EQ(b.BufferNo(), 9u);
    EXPECT_TRUE(b.Modified());
    EXPECT_TRUE(b.IsSameAs(a));

    // Shrinking and growing again: the allocation stays, the bytes beyond the
    // smaller size come back as zero.
    b.SetDataSize(4);
    EXPECT_EQ(b.DataCapacity(), kUnit);
    EXPECT_FALSE(b.IsSameAs(a));
    b.SetDataSize(24);
    EXPECT_GE(b.DataCapacity(), 24u);
    EXPECT_EQ(Bytes(b.Data(), b.Data() + 4), Bytes(p.begin(), p.begin() + 4));
    EXPECT_EQ(Bytes(b.Data() + 4, b.Data() + 24), Bytes(20, 0));

    // Assign copies only what both areas hold.
    TKXDBBuffer c(file);
    c.Assign(b);
    EXPECT_EQ(c.DataSize(), kUnit);

    b.Initialize(0);
    EXPECT_FALSE(b.Modified());
    EXPECT_EQ(Bytes(b.Data(), b.Data() + b.DataSize()), Bytes(24, 0));

    b.Pin();
    b.Unpin();
    b.Unpin();
    EXPECT_EQ(b.PinCount(), 0);
}

// ---------------------------------------------------------------------------
// Large caches and long runs
// ---------------------------------------------------------------------------

// A run longer than the write area goes out in pieces of whole units, in
// order; the journal hears of the whole run once before the first piece and
// of each piece just before it is written.
TEST_F(BufferCacheTest, LongRunIsWrittenInBoundedPiecesAnnouncedOnce) {
    const std::uint32_t perPiece = static_cast<std::uint32_t>(TKXDBBufferedFile::kWriteAreaBytes / kUnit);
    const std::uint32_t units = perPiece + 100;
    const std::int32_t pieceBytes = static_cast<std::int32_t>(perPiece * kUnit);
    for (bool exclusive : {false, true}) {
        MakeTable(units + 2, exclusive);
        file->maxBuffers = 64;
        file->ResetCache();
        owner.inTransaction = true;  // nothing leaves the cache before the flush
        for (std::uint32_t n = 2; n <= units + 1; ++n) Modify(n, 1);
        owner.inTransaction = false;
        owner.prepared.clear();
        owner.announced.clear();
        file->ClearLog();
        EXPECT_TRUE(file->WriteDirtyBuffers()) << exclusive;
        const std::vector<IO> pieces = {{UnitOffset(2), pieceBytes},
                                        {UnitOffset(2 + perPiece), static_cast<std::int32_t>(100 * kUnit)}};
        EXPECT_EQ(file->UnitWrites(), pieces) << exclusive;
        EXPECT_EQ(owner.announced, pieces) << exclusive;
        EXPECT_EQ(owner.prepared, (std::vector<IO>{{UnitOffset(2), static_cast<std::int32_t>(units * kUnit)}}))
            << exclusive;
        for (std::uint32_t n : {2u, perPiece, perPiece + 1, perPiece + 2, units + 1})
            EXPECT_EQ(OnDisk(n), Pattern(n, 1)) << exclusive << " unit " << n;
        EXPECT_EQ(OnDisk(1), Pattern(1)) << exclusive;
        EXPECT_EQ(OnDisk(units + 2), Pattern(units + 2)) << exclusive;
        EXPECT_EQ(file->WriteListCount(), 0) << exclusive;
        file.reset();
    }
}

// A piece that fails leaves its units and the rest of the run dirty and
// listed; the pieces written before it stay written and clean.
TEST_F(BufferCacheTest, FailedPieceKeepsItsUnitsAndTheRestDirty) {
    const std::uint32_t perPiece = static_cast<std::uint32_t>(TKXDBBufferedFile::kWriteAreaBytes / kUnit);
    const std::uint32_t units = 2 * perPiece + 10;
    MakeTable(units);
    file->maxBuffers = 64;
    file->ResetCache();
    for (std::uint32_t n = 1; n <= units; ++n) Modify(n, 1);
    file->failAfterWrites = 1;
    EXPECT_EQ(CodeOf([&] { file->WriteDirtyBuffers(); }), KXDB_WRITEERR);
    EXPECT_FALSE(file->FindCachedBuffer(1)->Modified());
    EXPECT_FALSE(file->FindCachedBuffer(perPiece)->Queued());
    for (std::uint32_t n : {perPiece + 1, 2 * perPiece, units}) {
        EXPECT_TRUE(file->FindCachedBuffer(n)->Modified()) << n;
        EXPECT_TRUE(file->FindCachedBuffer(n)->Queued()) << n;
    }
    EXPECT_EQ(OnDisk(perPiece), Pattern(perPiece, 1));
    EXPECT_EQ(OnDisk(perPiece + 1), Pattern(perPiece + 1));
    EXPECT_EQ(file->WriteListCount(), static_cast<int>(units - perPiece));

    file->failAfterWrites = -1;
    file->ClearLog();
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(file->UnitWrites(),
              (std::vector<IO>{{UnitOffset(perPiece + 1), static_cast<std::int32_t>(perPiece * kUnit)},
                               {UnitOffset(2 * perPiece + 1), static_cast<std::int32_t>(10 * kUnit)}}));
    EXPECT_EQ(OnDisk(units), Pattern(units, 1));
    EXPECT_EQ(file->WriteListCount(), 0);
}

// The forward read-ahead bound looks for the nearest cached units on either
// side, however far away they are.
TEST_F(BufferCacheTest, ForwardReadAheadBoundFindsFarCachedUnits) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> cachedBefore;
        std::uint32_t n;
        std::uint32_t unitsRead;
    };
    const Case cases[] = {
        {"cached far below and above", {3, 70000}, 66000, 1000},
        {"next cached unit inside the window", {3, 66700}, 66000, 700},
        {"neighbours in other bitmap nodes", {65535, 65793}, 65537, 256},
        {"cached only above: read over it", {66700}, 66000, 1000},
        {"cached only below: up to the end", {100}, 69500, 501},
        {"next cached unit right after", {1, 301}, 300, 1},
        // The clear before kept the bitmap's nodes of the low numbers: the
        // units cached then are gone all the same.
        {"units cached before the clear are gone", {1}, 300, 1000},
    };
    MakeTable(70000);
    for (const Case& c : cases) {
        file->ClearBuffers();
        file->maxBuffers = 4096;
        file->readAhead = 1000;
        file->ResetCache();
        for (std::uint32_t n : c.cachedBefore) Touch({n});
        file->ClearLog();
        TKXDBBuffer* b = Get(c.n, true, rdForward);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(file->UnitReads(),
                  (std::vector<IO>{{UnitOffset(c.n), static_cast<std::int32_t>(c.unitsRead * kUnit)}}))
            << c.name;
        EXPECT_EQ(DataOf(file->FindCachedBuffer(c.n + c.unitsRead - 1)), Pattern(c.n + c.unitsRead - 1)) << c.name;
        file->ReleaseBuffer(b);
    }
}

// Whether a unit is cached is answered alike for every number, whatever
// brought it in or took it out: fetches across 64-unit words, reuse of the
// least recently used unit, ClearBuffers, and a unit fetched again after it
// left. The recency list is the cache's own record of what it holds.
TEST_F(BufferCacheTest, CachedUnitsAreFoundAndNoOthersAfterFetchReuseAndClear) {
    struct Step {
        std::vector<std::uint32_t> touch;
        bool clearFirst;
    };
    struct Case {
        const char* name;
        int maxBuffers;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one word", 8, {{{1, 2, 3, 63}, false}}},
        {"across words", 8, {{{63, 64, 65, 128, 129, 200}, false}}},
        {"reuse takes units out", 3, {{{1, 64, 65, 130, 2, 1}, false}}},
        {"reused unit fetched again", 2, {{{5, 70, 5, 140, 70}, false}}},
        {"clear then fetch", 4, {{{10, 74, 138}, false}, {{11, 200}, true}}},
        {"clear leaves nothing", 4, {{{1, 2, 300}, false}, {{}, true}}},
    };
    MakeTable(320);
    for (const Case& c : cases) {
        file->ClearBuffers();
        file->maxBuffers = c.maxBuffers;
        file->ResetCache();
        for (const Step& step : c.steps) {
            if (step.clearFirst) file->ClearBuffers();
            for (std::uint32_t n : step.touch) Touch({n});
            std::vector<std::uint32_t> held = file->RecencyOrder();
            std::sort(held.begin(), held.end());
            EXPECT_EQ(Cached(), held) << c.name;
            for (std::uint32_t n : held) {
                const TKXDBBuffer* b = file->FindCachedBuffer(n);
                ASSERT_NE(b, nullptr) << c.name << " unit " << n;
                EXPECT_EQ(b->BufferNo(), n) << c.name;
                EXPECT_EQ(DataOf(b), Pattern(n)) << c.name;
            }
        }
    }
}

// A queued unit that its user initialises again (an index page taken from
// the free chain) keeps one place in the write list: it is written once, with
// its new data; and when it is left clean and then reused for another number,
// the write list forgets it.
TEST_F(BufferCacheTest, UnitInitialisedAgainWhileQueuedIsWrittenOnceOrForgotten) {
    MakeTable(10);
    Modify(2, 1);
    Modify(5, 1);
    TKXDBBuffer* b = Get(2);
    b->Initialize(0);
    Bytes v2 = Pattern(2, 2);
    b->SetData(v2.data());
    file->ReleaseBuffer(b);
    EXPECT_EQ(file->WriteListCount(), 2);
    file->ClearLog();
    EXPECT_TRUE(file->WriteDirtyBuffers());
    EXPECT_EQ(file->UnitWrites(),
              (std::vector<IO>{{UnitOffset(2), static_cast<std::int32_t>(kUnit)},
                               {UnitOffset(5), static_cast<std::int32_t>(kUnit)}}));
    EXPECT_EQ(OnDisk(2), Pattern(2, 2));

    file->maxBuffers = 3;
    file->reserve = 0;
    file->ClearBuffers();
    file->ResetCache();
    Modify(3, 1);
    b = Get(3);
    b->Initialize(0);  // left clean, but still listed
    file->ReleaseBuffer(b);
    Touch({1, 4, 6, 7});  // unit 3 is reused for another number
    EXPECT_EQ(file->FindCachedBuffer(3), nullptr);
    EXPECT_EQ(file->WriteListCount(), 0);
    file->ClearLog();
    EXPECT_FALSE(file->WriteDirtyBuffers());
    EXPECT_TRUE(file->UnitWrites().empty());
    EXPECT_EQ(OnDisk(3), Pattern(3));
}

// Many operations in random order against a model of the file: every unit
// fetched carries the data last given to it, the cache never keeps two
// buffers for one number, and a final flush leaves the model on disk.
TEST_F(BufferCacheTest, RandomWorkKeepsEveryUnitsLatestData) {
    struct Mode {
        const char* name;
        bool exclusive;
        bool transactions;
    };
    const std::uint32_t units = 600;
    for (const Mode& mode : {Mode{"shared", false, false}, Mode{"exclusive", true, false},
                             Mode{"exclusive in transactions", true, true}}) {
        MakeTable(units, mode.exclusive);
        file->maxBuffers = 24;
        file->reserve = 4;
        file->ResetCache();
        std::vector<int> version(units + 1, 0);
        std::uint32_t seed = 12345;
        auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        for (int step = 0; step < 6000; ++step) {
            const std::uint32_t n = 1 + next(units);
            switch (next(8)) {
                case 0:
                case 1: {  // change a unit
                    const int v = 1 + static_cast<int>(next(200));
                    Modify(n, v);
                    version[n] = v;
                    break;
                }
                case 2: {  // read ahead in either direction
                    file->readAhead = 1 + static_cast<std::int32_t>(next(40));
                    TKXDBBuffer* b = Get(n, true, next(2) ? rdForward : rdBackward);
                    ASSERT_NE(b, nullptr);
                    ASSERT_EQ(DataOf(b), Pattern(n, version[n])) << mode.name << " step " << step;
                    file->ReleaseBuffer(b);
                    break;
                }
                case 3:
                    if (!(mode.transactions && owner.inTransaction)) {
                        file->WriteDirtyBuffers();
                        file->TrimBuffers();
                    }
                    break;
                case 4:
                    if (mode.transactions) {
                        if (owner.inTransaction) {  // commit
                            owner.inTransaction = false;
                            file->WriteDirtyBuffers();
                            file->TrimBuffers();
                        } else {
                            owner.inTransaction = true;
                        }
                    }
                    break;
                default: {
                    TKXDBBuffer* b = Get(n);
                    ASSERT_NE(b, nullptr);
                    ASSERT_EQ(DataOf(b), Pattern(n, version[n])) << mode.name << " step " << step;
                    file->ReleaseBuffer(b);
                    break;
                }
            }
            ASSERT_LE(file->CachedBufferCount(), file->CacheLimit()) << mode.name << " step " << step;
            ASSERT_EQ(file->RecencyOrder().size(), static_cast<std::size_t>(file->CachedBufferCount()))
                << mode.name << " step " << step;
        }
        owner.inTransaction = false;
        file->WriteDirtyBuffers();
        for (std::uint32_t n = 1; n <= units; ++n) ASSERT_EQ(OnDisk(n), Pattern(n, version[n])) << mode.name << " " << n;
        file->ClearBuffers();
        file->ClearLog();
        file.reset();
    }
}

}  // namespace buffer_cache_test
}  // namespace
