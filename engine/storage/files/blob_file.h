#pragma once
// The BLOB file of a table and the in-memory image of one open BLOB.
//
// A table with BLOB fields keeps their contents in its BLOB file: a 512-byte
// header followed by blocks of the table's BLOB block size (the data header
// holds it). One field value is a chain of blocks; the record's BLOB field
// names the first block and carries the BLOB's stamp, which the first block
// repeats so that a reader whose record is older than the chain notices it.
//
// BLOB header (offset: width content; integers little-endian):
//     0: 4  change counter           25: 4  next free block (free chain head)
//     4: 4  reserved                 29: 4  next block (block count + 1)
//     8: 1  format version (6)       33: 1  header-changed flag
//     9: 16 signature digest         34: 470 reserved
//   504: 8  identity of the table the file belongs to (the data header's;
//           0 in files made before it existed)
//
// Block (block size bytes):
//     0: 4  prior block of the BLOB (0 in the first block)
//     4: 4  next block of the BLOB (0 in the last); in a free block the next
//           free block
//     8: 2  used bytes of the data area
//    10: 4  BLOB stamp (first block only, else 0)
//    14: 4  stored size of the whole BLOB (first block only, else 0)
//    18: .. data (block size - 18 bytes; bytes behind the used ones are not
//           defined, this file writes them as zero)
//
// When the table is encrypted the header and every block are enciphered each
// as one piece by the table manager's cipher.
//
// Blocks are taken from the free chain or appended at the end; the engine
// never adds blocks to the free chain. A content that shrinks leaves the rest
// of its chain linked behind its last block, where a later, longer content
// finds it again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/storage/files/buffer_cache.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBBlobFile;

constexpr std::uint32_t KXDB_BLOB_HEADER_SIZE = 512;
constexpr std::uint32_t KXDB_BLOCK_HEADER_SIZE = 18;
constexpr std::uint8_t KXDB_BLOB_FILE_VERSION = 6;
// Block sizes a table may have.
constexpr std::uint32_t KXDB_MIN_BLOB_BLOCK_SIZE = 64;
constexpr std::uint32_t KXDB_MAX_BLOB_BLOCK_SIZE = 65536;

// Offsets in the BLOB header.
constexpr std::uint32_t KXDB_BLOBHDR_CHANGE_COUNT = 0;
constexpr std::uint32_t KXDB_BLOBHDR_VERSION = 8;
constexpr std::uint32_t KXDB_BLOBHDR_SIGNATURE = 9;
constexpr std::uint32_t KXDB_BLOBHDR_NEXT_FREE_BLOCK = 25;
constexpr std::uint32_t KXDB_BLOBHDR_NEXT_BLOCK = 29;
constexpr std::uint32_t KXDB_BLOBHDR_CHANGED_FLAG = 33;
constexpr std::uint32_t KXDB_BLOBHDR_TABLE_IDENTITY = 504;

// Offsets in the block header.
constexpr std::uint32_t KXDB_BLOCK_PRIOR = 0;
constexpr std::uint32_t KXDB_BLOCK_NEXT = 4;
constexpr std::uint32_t KXDB_BLOCK_USED = 8;
constexpr std::uint32_t KXDB_BLOCK_STAMP = 10;
constexpr std::uint32_t KXDB_BLOCK_BLOB_SIZE = 14;

// Open modes of a BLOB handle.
constexpr std::uint8_t KXDB_BLOB_OPEN_READ = 1;
constexpr std::uint8_t KXDB_BLOB_OPEN_WRITE = 2;
constexpr std::uint8_t KXDB_BLOB_OPEN_TRIGGER_COPY = 3;

// The 18-byte header of a block, parsed.
struct TKXDBBlockHeader {
    std::int32_t PriorBlock = 0;
    std::int32_t NextBlock = 0;
    std::uint16_t UsedBytes = 0;
    std::int32_t BlobStamp = 0;
    std::int32_t BlobSize = 0;
};

void ReadBlockHeader(const std::uint8_t* in, TKXDBBlockHeader& header);
void WriteBlockHeader(const TKXDBBlockHeader& header, std::uint8_t* out);

// Blocks a BLOB of storedSize bytes fills with dataSize data bytes per block.
std::uint32_t BlobBlockCount(std::uint64_t storedSize, std::uint32_t dataSize);

// One cached block of a BLOB file: the block header, then the data area.
// The data area's size follows the used bytes (its allocation never
// shrinks).
class TKXDBBlock : public TKXDBBuffer {
public:
    explicit TKXDBBlock(TKXDBBlobFile& file);

    std::uint16_t GetUsedBytes() const { return header_.UsedBytes; }
    // When n differs: sets modified, stores n and sizes the data area to n.
    void SetUsedBytes(std::uint16_t n);
    std::int32_t GetBlobSize() const { return header_.BlobSize; }
    void SetBlobSize(std::int32_t n);
    std::int32_t GetBlobStamp() const { return header_.BlobStamp; }
    void SetBlobStamp(std::int32_t n);
    std::int32_t GetPriorBlock() const { return header_.PriorBlock; }
    void SetPriorBlock(std::int32_t n);
    std::int32_t GetNextBlock() const { return header_.NextBlock; }
    void SetNextBlock(std::int32_t n);
    const TKXDBBlockHeader& Header() const { return header_; }

    // Copies up to count bytes from the data at offset into target: never
    // more than the used bytes behind offset. A count above the block's data
    // capacity raises 10029. Returns the bytes copied.
    std::uint32_t ReadData(std::uint32_t offset, std::uint32_t count, void* target) const;
    // Puts count bytes at offset; the used bytes become offset + count. A
    // write that does not fit the data capacity raises 10029 and changes
    // nothing. Returns count.
    std::uint32_t WriteData(std::uint32_t offset, std::uint32_t count, const void* source);

    // The base buffer's, the data size and the block header.
    void Assign(const TKXDBBuffer& other) override;
    // The base buffer's; the header zeroed and the data area emptied.
    void Initialize(std::int32_t argument) override;
    // Deciphers the whole block in the source (encrypted table) and takes
    // header and data, unless the buffer keeps its data (pinned, modified,
    // skip-next-load).
    void LoadImage(std::uint8_t* source) override;
    // Puts header and data into target (bytes behind the used ones zero),
    // enciphers it there (encrypted table).
    void BuildImage(std::uint8_t* target) override;

private:
    TKXDBBlobFile& BlobFile() const;
    // Bytes the data area may hold: block size - 18.
    std::uint32_t DataCapacityLimit() const;
    [[noreturn]] void RaiseInvalidLength() const;

    TKXDBBlockHeader header_;
};

// The BLOB file of a table. The owner is the table manager (it may be null:
// then nothing is encrypted and verify messages go nowhere). The block size
// comes from the data header and is set before the file is opened or
// created.
class TKXDBBlobFile : public TKXDBBufferedFile {
public:
    explicit TKXDBBlobFile(TKXDBDataFileOwner* owner, TKXDBEngineManager& manager = GetEngineManager());
    ~TKXDBBlobFile() override;

    // A size outside 64 to 65,536 raises 9498.
    void SetBlockSize(std::uint32_t blockSize);
    std::uint32_t GetBlockSize() const { return blockSize_; }

    // Opens, reads the header and checks version (12035 for an older format,
    // 12036 otherwise) and signature (12036); resets the cache. The file
    // stays open after a failed check.
    void Open() override;
    // Creates the file with a fresh header image: version 6, the current
    // signature digest, next block 1, the owner's table identity,
    // header-changed flag set.
    void CreateNew() override;

    // --- buffered-file slots ---
    std::unique_ptr<TKXDBBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCanGrow() override;
    void IncBufferCount() override;
    std::int32_t GetMaxBufferCount() override;
    std::int32_t GetReserveCount() override;
    std::uint32_t GetBufferSize() override;
    std::uint32_t GetBufferDataSize() override;
    std::int64_t GetFirstBufferOffset() override;
    std::uint32_t GetBufferCount() override;
    std::uint32_t GetChangeCount() override;
    std::int32_t GetRecentCheckCount() override;
    std::int32_t GetGrowCount() override;
    // The blocks the chain being read still needs (SetReadAheadRequest), at
    // most the reserve count, at least 1.
    std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, TKXDBReadDirection direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool force) override;
    std::int32_t HeaderImageSize() override { return static_cast<std::int32_t>(KXDB_BLOB_HEADER_SIZE); }
    void FlagHeaderChanged() override;
    // Drops the cached blocks, ends the file at 512 and resets the header
    // counts: version 6, change counter 0, next block 1, free chain empty.
    void Truncate() override;
    // Raises 8961 unless the next free block is 0 or lies between 1 and the
    // block count, and when the file carries another table's identity than
    // the owner's (a BLOB file copied from another table).
    void VerifyHeader() override;
    // Reports each fault through the owner's log; with verifyOnly false also
    // repairs it. True when no fault was found.
    bool RepairHeader(TKXDBFileReader* cursor, bool verifyOnly) override;
    // Re-reads the header; true when the change counter moved.
    bool HeaderChanged() override;

    // --- header values ---
    // The free chain's head, or the next block (append position) when the
    // chain is empty.
    std::int32_t GetNextFreeBlock() const;
    void SetNextFreeBlock(std::int32_t n);
    std::int32_t GetNextBlock() const;
    std::uint8_t GetVersion() const { return header_[KXDB_BLOBHDR_VERSION]; }
    std::uint64_t GetTableIdentity() const;
    // True when the file and its owner both know their table's identity and
    // the two differ.
    bool BelongsToAnotherTable() const;
    bool HeaderChangedFlag() const { return header_[KXDB_BLOBHDR_CHANGED_FLAG] != 0; }
    void GetHeader(std::uint8_t out[KXDB_BLOB_HEADER_SIZE]) const;

    // --- blocks and chains (the cursor's BLOB operations use these) ---

    // Delivers block n pinned, with a read-ahead of up to readAheadBlocks.
    // False when the table was changed by another session (cache emptied).
    bool FetchBlock(TKXDBFileReader* cursor, std::int32_t n, std::uint32_t readAheadBlocks, TKXDBBlock*& block);
    // Takes a block for a chain: the free chain's head (unlinked from it) or
    // a new block at the end; its header is zeroed. A free chain that points
    // outside the file raises 8963. False as for FetchBlock.
    bool TakeFreeBlock(TKXDBFileReader* cursor, std::int32_t& number, TKXDBBlock*& block);
    // Reads the chain at firstBlock (0: empty content) into content. False,
    // content empty, when the first block carries another stamp than the
    // record (the record is older than the chain) or the table was changed
    // by another session: the caller reads the record again. A link outside
    // the file, a loop, a used-byte count beyond the block or a stored size
    // the file cannot hold raise 8963; a chain that ends before the stored
    // size is reached raises 8711.
    bool ReadBlob(TKXDBFileReader* cursor, std::int32_t firstBlock, std::int32_t stamp,
                  std::vector<std::uint8_t>& content);
    // Writes size bytes as the chain of a BLOB: the chain at firstBlock is
    // reused as far as it goes (0: a block is taken); further blocks are
    // taken and linked. The first block gets the stamp and the stored size.
    // firstBlock receives the first block on success. A size of 0 writes the
    // empty BLOB (WriteEmptyBlob). Broken links or a loop in the old chain
    // raise 8963. False as for FetchBlock.
    bool WriteBlob(TKXDBFileReader* cursor, std::int32_t& firstBlock, std::int32_t stamp, const void* data,
                   std::uint32_t size);
    // An existing chain keeps its blocks; its first block gets size 0 and the
    // stamp. Nothing is written without a first block.
    bool WriteEmptyBlob(TKXDBFileReader* cursor, std::int32_t firstBlock, std::int32_t stamp);

    // Blocks the chain being read still needs (GetReadAheadCount asks it).
    void SetReadAheadRequest(std::uint32_t blocks) { readAheadRequest_ = blocks; }

    TKXDBDataFileOwner* BlobOwner() const { return blobOwner_; }
    // The owner's cipher (nothing when the table is not encrypted).
    bool IsEncryptedTable() const;
    void EncryptImage(std::uint8_t* image, std::size_t length);
    void DecryptImage(std::uint8_t* image, std::size_t length);

private:
    [[noreturn]] void RaiseTableError(std::uint16_t code);
    void ChangeHeader() { header_[KXDB_BLOBHDR_CHANGED_FLAG] = 1; }
    void SetChangeCount(std::uint32_t n);
    void SetNextBlock(std::int32_t n);
    // A block number of a chain must lie between 1 and the block count.
    void CheckChainLink(std::int32_t n);
    void LogMessage(TKXDBFileReader* cursor, const std::string& message);

    TKXDBDataFileOwner* blobOwner_;
    std::uint32_t blockSize_ = 0;
    std::uint32_t readAheadRequest_ = 1;
    std::uint8_t header_[KXDB_BLOB_HEADER_SIZE] = {};
};

// The in-memory image of one open BLOB of a cursor, numbered by the cursor's
// handle table.
class TKXDBBlobBuffer : public TKXDBHandleObject {
public:
    explicit TKXDBBlobBuffer(TKXDBFileReader* cursor, TKXDBEngineManager& manager = GetEngineManager());
    ~TKXDBBlobBuffer() override;

    // When n differs from the content's size: modified, and the content is
    // cut or grown (with zero bytes) to n.
    void SetSize(std::uint32_t n);
    void IncOpenCount();
    // Not below 0.
    void DecOpenCount();
    // The before-image becomes a copy of the content.
    void SaveBeforeImage();
    // With a compression level above 0 and a content that is not empty: the
    // content is replaced by its compressed form (engine compression hook).
    void Compress();
    // The reverse of Compress, through the engine's decompression hook.
    void Decompress();

    // Reads the chain of FirstBlock() with the handle's stamp and decompresses
    // it as the field asks. False when the content is stale (see
    // TKXDBBlobFile::ReadBlob); the content is then empty. Not modified.
    bool Load(TKXDBBlobFile& file);
    // Writes the content (compressed as the field asks) as the handle's
    // chain: an empty content as the empty BLOB. The handle takes the first
    // block and is no longer modified; the content stays as it was. False
    // when the table was changed by another session.
    bool Save(TKXDBBlobFile& file);

    TKXDBFileReader* Cursor() const { return cursor_; }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    std::int32_t Stamp() const { return stamp_; }
    void SetStamp(std::int32_t value) { stamp_ = value; }
    const TKXDBFieldDescriptor* FieldDesc() const { return fieldDesc_; }
    void SetFieldDesc(const TKXDBFieldDescriptor* desc) { fieldDesc_ = desc; }
    std::int32_t FirstBlock() const { return firstBlock_; }
    void SetFirstBlock(std::int32_t value) { firstBlock_ = value; }
    std::uint32_t RecordNo() const { return recordNo_; }
    void SetRecordNo(std::uint32_t value) { recordNo_ = value; }
    std::vector<std::uint8_t>& Content() { return content_; }
    const std::vector<std::uint8_t>& Content() const { return content_; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(content_.size()); }
    const std::vector<std::uint8_t>& BeforeImage() const { return beforeImage_; }
    std::uint32_t BeforeImageSize() const { return static_cast<std::uint32_t>(beforeImage_.size()); }
    std::uint8_t OpenMode() const { return openMode_; }
    void SetOpenMode(std::uint8_t value) { openMode_ = value; }
    std::uint16_t OpenCount() const { return openCount_; }
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    std::uint32_t ServerHandle() const { return serverHandle_; }
    void SetServerHandle(std::uint32_t value) { serverHandle_ = value; }

private:
    int CompressionLevel() const;

    TKXDBFileReader* cursor_;
    TKXDBEngineManager& manager_;
    bool modified_ = false;
    std::int32_t stamp_ = 0;
    const TKXDBFieldDescriptor* fieldDesc_ = nullptr;
    std::int32_t firstBlock_ = 0;
    std::uint32_t recordNo_ = 0;
    std::vector<std::uint8_t> content_;
    std::vector<std::uint8_t> beforeImage_;
    std::uint8_t openMode_ = 0;
    std::uint16_t openCount_ = 0;
    bool temporary_ = false;
    std::uint32_t serverHandle_ = 0;
};

}  // namespace kxdb
