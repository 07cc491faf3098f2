/*
 * Stores variable-length values as chains of fixed-size blocks behind a file header, and keeps one
 * value in memory for a cursor. Saving compresses the content if its field asks for it and hands
 * it to WriteBlob, which overwrites the old chain block by block and takes further blocks from the
 * free list or the end of the file; loading follows the same links back and decompresses. Blocks
 * come pinned from the buffered-file cache, which turns them into disk images and back through
 * LoadImage and BuildImage. The header image holds the shared state: next block number, free-list
 * head, change count and table identity. The block size has to be set before the file is opened or
 * created.
 */
#include "engine/storage/files/blob_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/base/errors.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Block header
// ---------------------------------------------------------------------------

void ReadBlockHeader(const std::uint8_t* in, TKXDBBlockHeader& header) {
    // The fields are little-endian at fixed offsets, so the layout does not depend on the host.
    // Values are taken as found; the range checks are made later, in LoadImage, ReadBlob and
    // TakeFreeBlock.
    header.PriorBlock = GetLEInt32(in + KXDB_BLOCK_PRIOR);
    header.NextBlock = GetLEInt32(in + KXDB_BLOCK_NEXT);
    header.UsedBytes = GetLE16(in + KXDB_BLOCK_USED);
    header.BlobStamp = GetLEInt32(in + KXDB_BLOCK_STAMP);
    header.BlobSize = GetLEInt32(in + KXDB_BLOCK_BLOB_SIZE);
}

void WriteBlockHeader(const TKXDBBlockHeader& header, std::uint8_t* out) {
    PutLEInt32(out + KXDB_BLOCK_PRIOR, header.PriorBlock);
    PutLEInt32(out + KXDB_BLOCK_NEXT, header.NextBlock);
    PutLE16(out + KXDB_BLOCK_USED, header.UsedBytes);
    PutLEInt32(out + KXDB_BLOCK_STAMP, header.BlobStamp);
    PutLEInt32(out + KXDB_BLOCK_BLOB_SIZE, header.BlobSize);
}

// Rounds up: 1000 stored bytes at 500 per block need 2 blocks, 1001 need 3. The zero test keeps
// the division defined when no block size is set, and the 64-bit sum leaves room for the rounding
// term.
std::uint32_t BlobBlockCount(std::uint64_t storedSize, std::uint32_t dataSize) {
    if (dataSize == 0 || storedSize == 0) return 0;
    return static_cast<std::uint32_t>((storedSize + dataSize - 1) / dataSize);
}

// ---------------------------------------------------------------------------
// TKXDBBlock
// ---------------------------------------------------------------------------

TKXDBBlock::TKXDBBlock(TKXDBBlobFile& file) : TKXDBBuffer(file) { SetDataSize(0); }

// The cast holds because the constructor accepts nothing but a TKXDBBlobFile.
TKXDBBlobFile& TKXDBBlock::BlobFile() const { return static_cast<TKXDBBlobFile&>(File()); }

std::uint32_t TKXDBBlock::DataCapacityLimit() const { return BlobFile().GetBufferDataSize(); }

void TKXDBBlock::RaiseInvalidLength() const {
    TKXDBErrorItems items;
    items.Table = BlobFile().GetFileName();
    RaiseError(KXDB_INVALIDBLOBLEN, items);
}

// Keeps the buffer's data size in step with the header field. An equal value returns early, so a
// block that did not change is not marked for writing.
void TKXDBBlock::SetUsedBytes(std::uint16_t n) {
    if (n == header_.UsedBytes) return;
    SetModified(true);
    header_.UsedBytes = n;
    SetDataSize(n);
}

void TKXDBBlock::SetBlobSize(std::int32_t n) {
    if (n == header_.BlobSize) return;
    header_.BlobSize = n;
    SetModified(true);
}

void TKXDBBlock::SetBlobStamp(std::int32_t n) {
    if (n == header_.BlobStamp) return;
    header_.BlobStamp = n;
    SetModified(true);
}

void TKXDBBlock::SetPriorBlock(std::int32_t n) {
    if (n == header_.PriorBlock) return;
    header_.PriorBlock = n;
    SetModified(true);
}

void TKXDBBlock::SetNextBlock(std::int32_t n) {
    if (n == header_.NextBlock) return;
    header_.NextBlock = n;
    SetModified(true);
}

// Copies at most count bytes and returns how many there were, so a short result tells the caller
// that the block ended. With 100 used bytes, a request for 50 at offset 80 yields 20, and one at
// offset 100 yields 0. Only a count above the block's data area raises an error.
std::uint32_t TKXDBBlock::ReadData(std::uint32_t offset, std::uint32_t count, void* target) const {
    const std::uint32_t limit = DataCapacityLimit();
    if (count > limit) RaiseInvalidLength();
    // Never beyond the used bytes, nor beyond the data area whatever a
    // damaged block header claims.
    const std::uint32_t used = std::min<std::uint32_t>(header_.UsedBytes, DataSize());
    if (offset >= used) return 0;
    const std::uint32_t n = std::min(count, used - offset);
    if (n > 0) std::memcpy(target, Data() + offset, n);
    return n;
}

// The end of the write becomes the end of the block's data: writing 20 bytes at offset 0 of a
// block with 100 used bytes leaves 20 used.
std::uint32_t TKXDBBlock::WriteData(std::uint32_t offset, std::uint32_t count, const void* source) {
    const std::uint32_t limit = DataCapacityLimit();
    // Comparing the offset with limit - count avoids the sum offset + count, which could wrap in
    // 32 bits. The first test must come first, as it keeps the subtraction from going below zero.
    if (count > limit || offset > limit - count) RaiseInvalidLength();
    // Has to precede the copy, because it sets the data size that the copy relies on.
    SetUsedBytes(static_cast<std::uint16_t>(offset + count));
    if (count > 0) std::memcpy(Data() + offset, source, count);
    // Still needed after SetUsedBytes, which does nothing when the length stays the same although
    // the bytes differ.
    SetModified(true);
    return count;
}

void TKXDBBlock::Assign(const TKXDBBuffer& other) {
    if (&other == this) return;
    SetDataSize(other.DataSize());
    TKXDBBuffer::Assign(other);
    // The chain header is copied only from another block; from a different kind of buffer just the
    // data arrives and the present header stays.
    if (const auto* block = dynamic_cast<const TKXDBBlock*>(&other)) header_ = block->header_;
}

void TKXDBBlock::Initialize(std::int32_t argument) {
    TKXDBBuffer::Initialize(argument);
    header_ = TKXDBBlockHeader{};
    SetDataSize(0);
}

void TKXDBBlock::LoadImage(std::uint8_t* source) {
    // A block in use or with unsaved changes keeps its memory state, since the image from disk
    // would overwrite it. The skip request is good for one load and is used up here.
    if (Pinned() || Modified() || SkipNextLoad()) {
        SetSkipNextLoad(false);
        return;
    }
    TKXDBBlobFile& file = BlobFile();
    const std::uint32_t blockSize = file.GetBufferSize();
    const std::uint32_t limit = file.GetBufferDataSize();
    // Deciphers in place, so the caller's buffer holds plain bytes afterwards. It must run before
    // the header is read, because the cipher covers header and data together.
    file.DecryptImage(source, blockSize);
    ReadBlockHeader(source, header_);
    // The data size follows the used bytes, but never beyond the block.
    SetDataSize(std::min<std::uint32_t>(header_.UsedBytes, limit));
    // The whole data area is copied, not just the used part, so the buffer needs room for the full
    // limit even when the data size set above is smaller.
    EnsureCapacity(limit);
    std::memcpy(Data(), source + KXDB_BLOCK_HEADER_SIZE, limit);
    SetModified(false);
}

void TKXDBBlock::BuildImage(std::uint8_t* target) {
    TKXDBBlobFile& file = BlobFile();
    const std::uint32_t blockSize = file.GetBufferSize();
    const std::uint32_t limit = file.GetBufferDataSize();
    WriteBlockHeader(header_, target);
    const std::uint32_t used = std::min(DataSize(), limit);
    if (used > 0) std::memcpy(target + KXDB_BLOCK_HEADER_SIZE, Data(), used);
    // Zeroes the rest of the data area, so leftovers of earlier contents in the target do not
    // reach the file. This comes before the encryption, which takes in the full block.
    std::memset(target + KXDB_BLOCK_HEADER_SIZE + used, 0, limit - used);
    file.EncryptImage(target, blockSize);
}

// ---------------------------------------------------------------------------
// TKXDBBlobFile: construction, open and create
// ---------------------------------------------------------------------------

TKXDBBlobFile::TKXDBBlobFile(TKXDBDataFileOwner* owner, TKXDBEngineManager& manager)
    : TKXDBBufferedFile(owner, manager), blobOwner_(owner) {}

TKXDBBlobFile::~TKXDBBlobFile() {
    // The blocks reach back to this object: drop them while it is whole.
    try {
        Close();
    } catch (...) {
        // Destructors must not throw.
    }
    // Runs even when Close failed, because the handler above swallows the exception.
    ClearBuffers();
}

// Cached blocks were sized for the old block size, so a change drops them. Open and CreateNew
// refuse to work while the size is still zero.
void TKXDBBlobFile::SetBlockSize(std::uint32_t blockSize) {
    if (blockSize < KXDB_MIN_BLOB_BLOCK_SIZE || blockSize > KXDB_MAX_BLOB_BLOCK_SIZE)
        RaiseTableError(KXDB_BLOBLIMIT);
    if (blockSize != blockSize_) ClearBuffers();
    blockSize_ = blockSize;
}

// Adds the table name and, if there is an owner, the database name to the error. Callers rely on
// it not returning.
void TKXDBBlobFile::RaiseTableError(std::uint16_t code) {
    TKXDBErrorItems items;
    items.Table = GetFileName();
    if (Owner()) items.Database = Owner()->GetDatabaseName();
    RaiseError(code, items);
}

// The header is read and deciphered before the version and signature are checked, so the owner of
// an encrypted table must be able to decipher by then. A version below 7 is reported as an old
// version; another mismatch counts as a bad signature.
void TKXDBBlobFile::Open() {
    if (blockSize_ == 0) RaiseTableError(KXDB_BLOBLIMIT);
    TKXDBBufferedFile::Open();
    std::memset(header_, 0, sizeof header_);
    ReadHeader();
    const std::uint8_t version = GetVersion();
    if (version != KXDB_BLOB_FILE_VERSION) RaiseTableError(version < 7 ? KXDB_OLDVERSION : KXDB_BADSIGNATURE);
    if (!EngineManager().IsValidSignatureDigest(header_ + KXDB_BLOBHDR_SIGNATURE)) RaiseTableError(KXDB_BADSIGNATURE);
    ResetCache();
}

void TKXDBBlobFile::CreateNew() {
    if (blockSize_ == 0) RaiseTableError(KXDB_BLOBLIMIT);
    TKXDBBufferedFile::CreateNew();
    std::memset(header_, 0, sizeof header_);
    header_[KXDB_BLOBHDR_VERSION] = KXDB_BLOB_FILE_VERSION;
    const TKXDBDigest& digest = EngineManager().SignatureDigest();
    std::memcpy(header_ + KXDB_BLOBHDR_SIGNATURE, digest.data(), digest.size());
    // Block numbers start at 1, so a next block of 1 means that the file has no blocks. The
    // free-list head stays 0 from the memset, which means an empty list.
    PutLEInt32(header_ + KXDB_BLOBHDR_NEXT_BLOCK, 1);
    const std::uint64_t identity = blobOwner_ ? blobOwner_->TableIdentity() : 0;
    // The 64-bit identity is stored as two little-endian halves, low half first; GetTableIdentity
    // joins them in the same order.
    PutLE32(header_ + KXDB_BLOBHDR_TABLE_IDENTITY, static_cast<std::uint32_t>(identity));
    PutLE32(header_ + KXDB_BLOBHDR_TABLE_IDENTITY + 4, static_cast<std::uint32_t>(identity >> 32));
    ChangeHeader();
}

std::uint64_t TKXDBBlobFile::GetTableIdentity() const {
    return static_cast<std::uint64_t>(GetLE32(header_ + KXDB_BLOBHDR_TABLE_IDENTITY)) |
           (static_cast<std::uint64_t>(GetLE32(header_ + KXDB_BLOBHDR_TABLE_IDENTITY + 4)) << 32);
}

// An identity of 0 on either side means unknown and is let through, so only two known, different
// identities count as a mismatch.
bool TKXDBBlobFile::BelongsToAnotherTable() const {
    const std::uint64_t own = blobOwner_ ? blobOwner_->TableIdentity() : 0;
    const std::uint64_t mine = GetTableIdentity();
    return own != 0 && mine != 0 && own != mine;
}

// ---------------------------------------------------------------------------
// Buffered-file slots
// ---------------------------------------------------------------------------

std::unique_ptr<TKXDBBuffer> TKXDBBlobFile::CreateBuffer() { return std::make_unique<TKXDBBlock>(*this); }

void TKXDBBlobFile::RaiseCorrupt() { RaiseTableError(KXDB_MEMOCORRUPT); }

// The block limit leaves room for the number after the new block: with 2147483645 blocks one more
// is allowed, which moves the next block number to 2147483647, the largest signed 32-bit value.
void TKXDBBlobFile::CheckCanGrow() {
    // Block numbers are signed 32-bit.
    if (GetBufferCount() >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - 1) ||
        GetDataEndOffset() > EngineManager().MaxFileSize())
        RaiseTableError(KXDB_TABLEFULL);
}

// The block count is not stored by itself but derived from the next block number, so advancing
// that number is what counts the block.
void TKXDBBlobFile::IncBufferCount() {
    SetNextBlock(GetNextBlock() + 1);
    ChangeHeader();
}

std::int32_t TKXDBBlobFile::GetMaxBufferCount() {
    return ComputeMaxBufferCount(EngineManager().MaxTableBlobBufferSize(), EngineManager().MaxTableBlobBufferCount(),
                                 GetBufferDataSize());
}

std::int32_t TKXDBBlobFile::GetReserveCount() { return 1; }

std::uint32_t TKXDBBlobFile::GetBufferSize() { return blockSize_; }

// Returns 0 for a block size that leaves no room for data, instead of letting the unsigned
// subtraction wrap to a huge value.
std::uint32_t TKXDBBlobFile::GetBufferDataSize() {
    return blockSize_ > KXDB_BLOCK_HEADER_SIZE ? blockSize_ - KXDB_BLOCK_HEADER_SIZE : 0;
}

std::int64_t TKXDBBlobFile::GetFirstBufferOffset() { return KXDB_BLOB_HEADER_SIZE; }

// A next block number of 5 means that blocks 1 to 4 exist. Zero or a negative number from a
// damaged header gives 0 blocks.
std::uint32_t TKXDBBlobFile::GetBufferCount() {
    const std::int32_t next = GetNextBlock();
    return next > 1 ? static_cast<std::uint32_t>(next - 1) : 0;
}

std::uint32_t TKXDBBlobFile::GetChangeCount() { return GetLE32(header_ + KXDB_BLOBHDR_CHANGE_COUNT); }

std::int32_t TKXDBBlobFile::GetRecentCheckCount() { return 4; }

std::int32_t TKXDBBlobFile::GetGrowCount() { return 32; }

// Answers the cache while FetchBlock has a request set. The request is capped by the reserve and
// is at least 1: 40 wanted with a reserve of 10 gives 10, and 0 gives 1.
std::int32_t TKXDBBlobFile::GetReadAheadCount(TKXDBFileReader* /*cursor*/, TKXDBReadDirection /*direction*/) {
    const std::int64_t wanted = std::min<std::int64_t>(readAheadRequest_, ReserveCount());
    return static_cast<std::int32_t>(std::max<std::int64_t>(wanted, 1));
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

bool TKXDBBlobFile::IsEncryptedTable() const { return blobOwner_ && blobOwner_->IsEncrypted(); }

void TKXDBBlobFile::EncryptImage(std::uint8_t* image, std::size_t length) {
    if (IsEncryptedTable()) blobOwner_->EncryptBuffer(image, length);
}

void TKXDBBlobFile::DecryptImage(std::uint8_t* image, std::size_t length) {
    if (IsEncryptedTable()) blobOwner_->DecryptBuffer(image, length);
}

// Works on a local image, so a failed read leaves the header in memory as it was. The image is
// remembered as it stands in the file, before deciphering. The changed flag is cleared because a
// header just read has nothing waiting to be written, whatever flag value the file carries.
void TKXDBBlobFile::ReadHeader() {
    std::uint8_t image[KXDB_BLOB_HEADER_SIZE];
    ReadAt(0, image, KXDB_BLOB_HEADER_SIZE);
    RememberImage(0, image, KXDB_BLOB_HEADER_SIZE);
    DecryptImage(image, KXDB_BLOB_HEADER_SIZE);
    std::memcpy(header_, image, KXDB_BLOB_HEADER_SIZE);
    header_[KXDB_BLOBHDR_CHANGED_FLAG] = 0;
}

// Writes nothing and returns false when no change is pending and the caller does not force it.
// Each write raises the change count first, which is how HeaderChanged notices it from another
// open file object.
bool TKXDBBlobFile::WriteHeader(bool force) {
    if (!force && !HeaderChangedFlag()) return false;
    SetChangeCount(GetChangeCount() + 1);
    // The flag goes out with the value it has now; the copy is enciphered,
    // the image stays plain.
    std::uint8_t image[KXDB_BLOB_HEADER_SIZE];
    std::memcpy(image, header_, KXDB_BLOB_HEADER_SIZE);
    EncryptImage(image, KXDB_BLOB_HEADER_SIZE);
    WriteAt(0, image, KXDB_BLOB_HEADER_SIZE);
    MarkWritten();
    // Cleared only after the write went through, so a pending change stays flagged if WriteAt
    // throws.
    header_[KXDB_BLOBHDR_CHANGED_FLAG] = 0;
    return true;
}

void TKXDBBlobFile::FlagHeaderChanged() {
    SetChangeCount(GetChangeCount() + 1);
    ChangeHeader();
    MarkWritten();
}

// Replaces the header in memory with the one in the file, so unsaved header changes are lost by
// calling this. Testing for inequality rather than for a greater value also works when the count
// wraps around.
bool TKXDBBlobFile::HeaderChanged() {
    const std::uint32_t before = GetChangeCount();
    ReadHeader();
    return GetChangeCount() != before;
}

// The change count goes on from its old value because HeaderChanged compares counts; restarting it
// could produce a number that was seen before and hide the truncation. Next block 1 and free head
// 0 describe a file without blocks.
void TKXDBBlobFile::Truncate() {
    TKXDBBufferedFile::Truncate();
    header_[KXDB_BLOBHDR_VERSION] = KXDB_BLOB_FILE_VERSION;
    SetChangeCount(GetChangeCount() + 1);  // keeps counting
    SetNextBlock(1);
    PutLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK, 0);
    ChangeHeader();
}

void TKXDBBlobFile::SetChangeCount(std::uint32_t n) { PutLE32(header_ + KXDB_BLOBHDR_CHANGE_COUNT, n); }

std::int32_t TKXDBBlobFile::GetNextBlock() const { return GetLEInt32(header_ + KXDB_BLOBHDR_NEXT_BLOCK); }

void TKXDBBlobFile::SetNextBlock(std::int32_t n) {
    if (n == GetNextBlock()) return;
    PutLEInt32(header_ + KXDB_BLOBHDR_NEXT_BLOCK, n);
    ChangeHeader();
}

// With an empty free list this returns the number just past the last block. TakeFreeBlock
// recognises it as a request to append: with 4 blocks and no free ones the answer is 5, the count
// plus 1.
std::int32_t TKXDBBlobFile::GetNextFreeBlock() const {
    const std::int32_t head = GetLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK);
    return head != 0 ? head : GetNextBlock();
}

void TKXDBBlobFile::SetNextFreeBlock(std::int32_t n) {
    // Compares with the stored value and not with GetNextFreeBlock, which never shows the 0 of an
    // empty list.
    if (n == GetLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK)) return;
    PutLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK, n);
    ChangeHeader();
}

void TKXDBBlobFile::GetHeader(std::uint8_t out[KXDB_BLOB_HEADER_SIZE]) const {
    std::memcpy(out, header_, KXDB_BLOB_HEADER_SIZE);
}

// A head of 0 is valid and means no free blocks; otherwise it must name an existing block. Unlike
// RepairHeader, this raises at the first problem.
void TKXDBBlobFile::VerifyHeader() {
    const std::int32_t head = GetLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK);
    const std::int64_t count = GetBufferCount();
    if (head != 0 && (count == 0 || head < 1 || head > count)) RaiseTableError(KXDB_HEADERCORRUPT);
    // Its chains hold another table's contents, whatever their stamps say.
    if (BelongsToAnotherTable()) RaiseTableError(KXDB_HEADERCORRUPT);
}

void TKXDBBlobFile::LogMessage(TKXDBFileReader* cursor, const std::string& message) {
    if (blobOwner_) blobOwner_->LogMessage(cursor, message);
}

// Returns false if it found a problem, even one it has just fixed. With verifyOnly it reports
// without changing anything. The file size is put right first, because the block count follows
// from it, and the free-list head is then checked against that count.
bool TKXDBBlobFile::RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) {
    bool ok = true;
    auto report = [&](const std::string& text) {
        ok = false;
        LogMessage(cursor, verifyOnly ? text : text + ", error fixed");
    };

    const std::int64_t blockSize = blockSize_;
    std::int64_t fileSize = GetSize();
    if (blockSize > 0 && fileSize > KXDB_BLOB_HEADER_SIZE) {
        // With blocks of 512 bytes and 1300 bytes behind the header the remainder is 276. The file
        // is cut to 1024 bytes behind the header, which makes 2 blocks and a next block number of
        // 3.
        const std::int64_t remainder = (fileSize - KXDB_BLOB_HEADER_SIZE) % blockSize;
        if (remainder != 0) {
            report("BLOB blocks not aligned on even block size boundaries");
            if (!verifyOnly) {
                {
                    TKXDBFileAccessGuard access(*this);
                    Seek(0, fileSize - remainder);
                    const std::uint8_t none = 0;
                    // The empty write at this position is what ends the file here; the lines below
                    // count on the remainder being gone.
                    WriteBuffer(&none, 0);
                }
                if (OwnerForceBufferFlush()) FlushOSBuffers();
                MarkWritten();
                fileSize -= remainder;
            }
        }
    }

    // The division drops an incomplete last block, so a verify-only run, which leaves the file
    // uncut, gets the same count as a repair.
    const std::int64_t blocksInFile =
        blockSize > 0 && fileSize > KXDB_BLOB_HEADER_SIZE ? (fileSize - KXDB_BLOB_HEADER_SIZE) / blockSize : 0;
    if (static_cast<std::int64_t>(GetNextBlock()) != blocksInFile + 1) {
        report("Physical BLOB block count not correct");
        if (!verifyOnly) SetNextBlock(static_cast<std::int32_t>(blocksInFile + 1));
    }

    const std::int32_t head = GetLEInt32(header_ + KXDB_BLOBHDR_NEXT_FREE_BLOCK);
    if (head != 0 && (blocksInFile == 0 || head < 1 || head > blocksInFile)) {
        report("Invalid free BLOB block pointer in header");
        // Gives up the free list as a whole; with a head of 0, new blocks are appended at the end
        // of the file.
        if (!verifyOnly) SetNextFreeBlock(0);
    }

    // The contents of another table cannot be turned into this one's: the
    // table's own BLOB file (from a backup) has to be put back.
    if (BelongsToAnotherTable()) {
        ok = false;
        LogMessage(cursor, verifyOnly ? std::string("BLOB file belongs to another table")
                                      : std::string("BLOB file belongs to another table, error cannot be fixed"));
    }

    if (!verifyOnly) {
        header_[KXDB_BLOBHDR_VERSION] = KXDB_BLOB_FILE_VERSION;
        ChangeHeader();
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Blocks and chains
// ---------------------------------------------------------------------------

namespace {

// Releases a pinned block however the step ends.
class BlockPin {
public:
    // The file has to outlive the guard, which keeps a reference to it.
    explicit BlockPin(TKXDBBlobFile& file) : file_(file) {}
    ~BlockPin() { Release(); }
    BlockPin(const BlockPin&) = delete;
    BlockPin& operator=(const BlockPin&) = delete;

    // Takes over the pin that fetching the block already set and adds none of its own. The block
    // held before is released first, so one guard holds one block at a time.
    void Hold(TKXDBBlock* block) {
        Release();
        block_ = block;
    }
    void Release() {
        if (block_) file_.ReleaseBuffer(block_);
        // Forgetting the block keeps the destructor from releasing it a second time.
        block_ = nullptr;
    }
    TKXDBBlock* operator->() const { return block_; }
    TKXDBBlock* Get() const { return block_; }

private:
    TKXDBBlobFile& file_;
    TKXDBBlock* block_ = nullptr;
};

}  // namespace

// Called before a stored block number is followed. Without it, a number one past the end would
// make the cache append a block instead of reporting the damage.
void TKXDBBlobFile::CheckChainLink(std::int32_t n) {
    if (n < 1 || static_cast<std::uint32_t>(n) > GetBufferCount()) RaiseCorrupt();
}

// Returns false when the cache does not deliver the block; on success the block is pinned and the
// caller must release it. The upper bound is left unchecked because TakeFreeBlock fetches the
// number just past the end to append.
bool TKXDBBlobFile::FetchBlock(TKXDBFileReader* cursor, std::int32_t n, std::uint32_t readAheadBlocks,
                               TKXDBBlock*& block) {
    block = nullptr;
    if (n < 1) RaiseCorrupt();
    // The request travels through a member because the cache asks for it by calling
    // GetReadAheadCount during GetBuffer. It goes back to 1 afterwards so that later fetches do
    // not inherit it.
    SetReadAheadRequest(std::max<std::uint32_t>(readAheadBlocks, 1));
    TKXDBBuffer* buffer = nullptr;
    const bool got = GetBuffer(cursor, 0, static_cast<std::uint32_t>(n), readAheadBlocks > 1, rdForward, buffer);
    SetReadAheadRequest(1);
    if (!got) return false;
    block = static_cast<TKXDBBlock*>(buffer);
    return true;
}

// Free blocks are linked through their next-block field. If the head is 7 and block 7 points to 3,
// the header's head becomes 3 and block 7 is handed out pinned, with its chain fields cleared.
bool TKXDBBlobFile::TakeFreeBlock(TKXDBFileReader* cursor, std::int32_t& number, TKXDBBlock*& block) {
    number = 0;
    block = nullptr;
    const std::int32_t n = GetNextFreeBlock();
    const std::uint32_t count = GetBufferCount();
    if (n >= 1 && static_cast<std::uint32_t>(n) == count + 1) {
        // Append: the cache makes a zeroed block and counts it.
        if (!FetchBlock(cursor, n, 1, block)) return false;
        number = n;
        return true;
    }
    CheckChainLink(n);
    if (!FetchBlock(cursor, n, 1, block)) return false;
    const std::int32_t nextFree = block->GetNextBlock();
    // Zero ends the list. The link is checked before the header changes, so a damaged one does not
    // become the new head.
    if (nextFree < 0 || static_cast<std::uint32_t>(nextFree) > count || nextFree == n) {
        // No guard holds the block here, so it has to be released by hand before the error is
        // raised.
        ReleaseBuffer(block);
        block = nullptr;
        RaiseCorrupt();
    }
    SetNextFreeBlock(nextFree);
    block->SetPriorBlock(0);
    block->SetNextBlock(0);
    block->SetBlobStamp(0);
    block->SetBlobSize(0);
    block->SetUsedBytes(0);
    number = n;
    return true;
}

// Returns false when a block cannot be had or the stamp does not match, and raises an error for a
// damaged chain. The content is empty unless the whole value was read; a first block of 0 stands
// for an empty value and succeeds.
bool TKXDBBlobFile::ReadBlob(TKXDBFileReader* cursor, std::int32_t firstBlock, std::int32_t stamp,
                             std::vector<std::uint8_t>& content) {
    content.clear();
    if (firstBlock == 0) return true;
    CheckChainLink(firstBlock);
    const std::uint32_t dataSize = GetBufferDataSize();

    BlockPin pin(*this);
    TKXDBBlock* block = nullptr;
    if (!FetchBlock(cursor, firstBlock, 1, block)) return false;
    pin.Hold(block);
    // Only the first block carries the stamp. A different one means that the chain was written for
    // another state of the value than the caller's reference.
    if (block->GetBlobStamp() != stamp) return false;

    // A size the file cannot hold is damage, not a short chain.
    const std::int32_t total = block->GetBlobSize();
    const std::uint64_t capacity = static_cast<std::uint64_t>(GetBufferCount()) * dataSize;
    // Checked before the buffer is allocated: 4 blocks of 500 data bytes hold 2000, so a stated
    // size of 5000 is rejected without reserving memory for it.
    if (total < 0 || static_cast<std::uint64_t>(total) > capacity) RaiseCorrupt();

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
    std::unordered_set<std::int32_t> visited{firstBlock};
    std::uint32_t got = 0;
    const std::uint32_t wanted = static_cast<std::uint32_t>(total);
    while (got < wanted) {
        if (block->GetUsedBytes() > dataSize) RaiseCorrupt();
        // A value of 1200 bytes at 500 per block is read as 500, 500 and 200. Blocks before the
        // last must be full; a shorter one ends the loop and leads to the end-of-BLOB error below.
        const std::uint32_t ask = std::min(dataSize, wanted - got);
        const std::uint32_t taken = block->ReadData(0, ask, bytes.data() + got);
        got += taken;
        if (got >= wanted || taken < ask) break;
        const std::int32_t next = block->GetNextBlock();
        if (next == 0) break;
        CheckChainLink(next);
        // A block seen before means that the links form a loop.
        if (!visited.insert(next).second) RaiseCorrupt();
        // Released before the next fetch so that the reader holds a single pin; the pin count test
        // below then points to somebody else.
        pin.Release();
        if (!FetchBlock(cursor, next, BlobBlockCount(wanted - got, dataSize), block)) return false;
        pin.Hold(block);
        // Someone else holds this block: it belongs to another chain too.
        if (block->PinCount() > 1) RaiseCorrupt();
    }
    if (got < wanted) RaiseTableError(KXDB_ENDOFBLOB);
    content = std::move(bytes);
    return true;
}

// Keeps the chain linked and just sets its size to 0, so a later WriteBlob can reuse the blocks. A
// value that has no block does not get one.
bool TKXDBBlobFile::WriteEmptyBlob(TKXDBFileReader* cursor, std::int32_t firstBlock, std::int32_t stamp) {
    if (firstBlock == 0) return true;
    CheckChainLink(firstBlock);
    BlockPin pin(*this);
    TKXDBBlock* block = nullptr;
    if (!FetchBlock(cursor, firstBlock, 1, block)) return false;
    pin.Hold(block);
    block->SetBlobSize(0);
    block->SetBlobStamp(stamp);
    return true;
}

// Overwrites the existing chain in place and extends it when the new value is longer. The caller's
// firstBlock is updated only on success. The size limit exists because the block header keeps the
// size as a signed 32-bit number.
bool TKXDBBlobFile::WriteBlob(TKXDBFileReader* cursor, std::int32_t& firstBlock, std::int32_t stamp, const void* data,
                              std::uint32_t size) {
    if (size == 0) return WriteEmptyBlob(cursor, firstBlock, stamp);
    if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        RaiseTableError(KXDB_INVALIDBLOBLEN);
    const std::uint32_t dataSize = GetBufferDataSize();
    const auto* source = static_cast<const std::uint8_t*>(data);

    BlockPin pin(*this);
    TKXDBBlock* block = nullptr;
    std::int32_t first = firstBlock;
    std::uint32_t oldBlocks = 0;  // blocks of the old chain, for the read-ahead
    if (first != 0) {
        CheckChainLink(first);
        if (!FetchBlock(cursor, first, 1, block)) return false;
        pin.Hold(block);
        const std::int32_t previous = block->GetBlobSize();
        if (previous > 0) oldBlocks = BlobBlockCount(static_cast<std::uint32_t>(previous), dataSize);
    } else {
        if (!TakeFreeBlock(cursor, first, block)) return false;
        pin.Hold(block);
    }
    block->SetPriorBlock(0);
    block->SetBlobStamp(stamp);
    block->SetBlobSize(static_cast<std::int32_t>(size));

    std::unordered_set<std::int32_t> visited{first};
    std::int32_t current = first;
    std::uint32_t written = 0;
    std::uint32_t blockIndex = 1;
    for (;;) {
        const std::uint32_t piece = std::min(dataSize, size - written);
        block->WriteData(0, piece, source + written);
        written += piece;
        // The last block's next link is left alone. If the new value is shorter, the old tail
        // stays attached for later reuse, and readers stop at the stored size before reaching it.
        if (written >= size) break;

        std::int32_t next = block->GetNextBlock();
        TKXDBBlock* following = nullptr;
        if (next != 0) {
            // The old chain goes on: reuse its next block.
            CheckChainLink(next);
            if (!visited.insert(next).second) RaiseCorrupt();
            // Asks for what should remain of the old chain: with 5 old blocks and the first one
            // done, 4 are read ahead.
            const std::uint32_t ahead = oldBlocks > blockIndex ? oldBlocks - blockIndex : 1;
            if (!FetchBlock(cursor, next, ahead, following)) return false;
            if (following->PinCount() > 1) {
                ReleaseBuffer(following);
                RaiseCorrupt();
            }
        } else {
            if (!TakeFreeBlock(cursor, next, following)) return false;
            // A damaged free list could hand out a block that this chain already uses; linking it
            // again would close a loop.
            if (!visited.insert(next).second) {
                ReleaseBuffer(following);
                RaiseCorrupt();
            }
            // Only a newly taken block needs this link, as a reused one was reached through it. It
            // must be set before the guard moves on and releases this block.
            block->SetNextBlock(next);
        }
        following->SetPriorBlock(current);
        // Stamp and size belong to the first block alone. Clearing them removes what a reused
        // block may have kept from an earlier role.
        following->SetBlobStamp(0);
        following->SetBlobSize(0);
        pin.Hold(following);
        block = following;
        current = next;
        ++blockIndex;
    }
    firstBlock = first;
    return true;
}

// ---------------------------------------------------------------------------
// TKXDBBlobBuffer
// ---------------------------------------------------------------------------

TKXDBBlobBuffer::TKXDBBlobBuffer(TKXDBFileReader* cursor, TKXDBEngineManager& manager)
    : cursor_(cursor), manager_(manager) {}

TKXDBBlobBuffer::~TKXDBBlobBuffer() = default;

// Growing fills the new bytes with zeros and shrinking cuts the end. An equal size does not mark
// the content as modified.
void TKXDBBlobBuffer::SetSize(std::uint32_t n) {
    if (n == content_.size()) return;
    modified_ = true;
    content_.resize(n, 0);
}

// Stops at 65535, since wrapping to 0 would make an open handle look closed.
void TKXDBBlobBuffer::IncOpenCount() {
    if (openCount_ < std::numeric_limits<std::uint16_t>::max()) ++openCount_;
}

void TKXDBBlobBuffer::DecOpenCount() {
    if (openCount_ > 0) --openCount_;
}

void TKXDBBlobBuffer::SaveBeforeImage() { beforeImage_ = content_; }

// Without a field description the level is 0, which turns compression off.
int TKXDBBlobBuffer::CompressionLevel() const { return fieldDesc_ ? fieldDesc_->CompressionLevel : 0; }

void TKXDBBlobBuffer::Compress() {
    // Empty content stays empty, because a compressed empty value would have a length and would no
    // longer take the size 0 path in WriteBlob.
    if (CompressionLevel() <= 0 || content_.empty()) return;
    content_ = manager_.Compress(content_.data(), content_.size(), CompressionLevel());
}

void TKXDBBlobBuffer::Decompress() {
    if (CompressionLevel() <= 0 || content_.empty()) return;
    content_ = manager_.Decompress(content_.data(), content_.size());
}

// Uses the first block and stamp already set in this object. On a false return the content is
// emptied while the modified flag keeps its value; the flag is cleared only after decompression
// has succeeded.
bool TKXDBBlobBuffer::Load(TKXDBBlobFile& file) {
    std::vector<std::uint8_t> bytes;
    if (!file.ReadBlob(cursor_, firstBlock_, stamp_, bytes)) {
        content_.clear();
        return false;
    }
    content_ = std::move(bytes);
    Decompress();
    modified_ = false;
    return true;
}

// The size recorded in the chain is that of the stored bytes: 1000 plain bytes compressed to 300
// are written with a size of 300. First block and modified flag change only after a successful
// write, so a failed save can be tried again.
bool TKXDBBlobBuffer::Save(TKXDBBlobFile& file) {
    std::int32_t first = firstBlock_;
    bool done;
    if (CompressionLevel() > 0 && !content_.empty()) {
        // The handle keeps its plain content; only the stored bytes are
        // compressed.
        const std::vector<std::uint8_t> stored =
            manager_.Compress(content_.data(), content_.size(), CompressionLevel());
        done = file.WriteBlob(cursor_, first, stamp_, stored.data(), static_cast<std::uint32_t>(stored.size()));
    } else {
        done = file.WriteBlob(cursor_, first, stamp_, content_.data(), static_cast<std::uint32_t>(content_.size()));
    }
    if (!done) return false;
    firstBlock_ = first;
    modified_ = false;
    return true;
}

}  // namespace kxdb
