#include "exchange/exchange_file/lite_page_codec.h"

#include "exchange/exchange_file/cr_encryptor.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace kx {

namespace {

// One lock for every codec operation of the process: attaching, keying,
// re-keying and page transforms. Recursive, as a re-key opens a connection
// of its own whose pages pass through the codec again.
std::recursive_mutex& CodecLock() {
  // A function-local static is built on first use and thread-safely, so the lock exists whenever
  // the first file is opened, whatever the order of static initialisation.
  static std::recursive_mutex lock;
  return lock;
}

constexpr int kAlgorithmNone = 7;

// The page transform modes: a page read from the file or the journal, a
// page about to be written to the file, or to the journal.
constexpr int kModeRead = 3;
// The two write modes differ in key and buffer: a file page takes the write key, a journal page
// the read key.
constexpr int kModeWriteFile = 6;
constexpr int kModeWriteJournal = 7;

// A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 1000 & 999 is 992.
// The lower bound also keeps out 0, which would pass the bit test.
bool ValidPageSize(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The size is stored big-endian in two bytes, so 0x10 0x00 gives 4096. 65536 does not fit and is
// stored as 1. Other values come back unchecked; callers pass them to ValidPageSize.
uint32_t HeaderPageSize(const uint8_t* header) {
  const uint32_t raw = (uint32_t(header[16]) << 8) | header[17];
  return raw == 1 ? 65536 : raw;
}

// Bytes 21 to 23 of every SQLite header: the payload fractions.
bool HeaderFractionsValid(const uint8_t* header) { return header[21] == 64 && header[22] == 32 && header[23] == 32; }

// The lengths are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: toupper is undefined for negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The codec of one database of a connection: its algorithm, the read and the
// write key and one page buffer and encryptor per direction. Journal pages
// are transformed with the read key both ways, so that a journal always
// matches the file's committed pages (a re-key that breaks off leaves a
// journal that the old key rolls back).
class TLitePageCodec {
 public:
  // Both keys start empty, so a codec that has just been attached passes pages through unchanged
  // until a key is set.
  explicit TLitePageCodec(int algorithm) : Algorithm(algorithm) {}

  // Handed to an encryptor when that is first created; a later change would not reach encryptors
  // that already exist.
  int Algorithm = kAlgorithmNone;
  // An empty key means plain pages in that direction. The two keys differ only while a re-key
  // writes its pages back.
  std::string ReadKey;
  std::string WriteKey;
  // Stays 0 until LearnPageSize finds it in the file or a write of page 1 reveals it.
  uint32_t PageSize = 0;

  // Has to run before any page is transformed, as TransformPage copies PageSize bytes into these
  // buffers without checking their length. It also invalidates pointers that TransformPage
  // returned earlier.
  void PageSizeChanged(uint32_t size) {
    PageSize = size;
    ReadBuffer.assign(size, 0);
    WriteBuffer.assign(size, 0);
    JournalBuffer.assign(size, 0);
    Original.assign(size, 0);
  }

  bool ReadsEncrypted() const { return !ReadKey.empty(); }
  bool WritesEncrypted() const { return !WriteKey.empty(); }

  // Returns the bytes to use for a page of PageSize bytes, or null when the
  // page cannot be transformed. Reading works in place on data; writing
  // returns a buffer of the codec, so that the cached page stays plain.
  uint8_t* TransformPage(uint8_t* data, uint32_t pageNumber, int mode) {
    // The first 100 bytes of page 1 are the database header and stay plain, so the page size can
    // be read without a key. Other pages are encrypted from their first byte.
    const size_t start = pageNumber == 1 ? 100 : 0;
    if (mode == kModeRead) {
      if (ReadKey.empty()) {
        return data;
      }
      TCREncryptor& encryptor = Encryptor(ReadEncryptor, ReadKey);
      // Decryption runs on a copy, so data still holds the bytes from the file if it fails.
      std::memcpy(ReadBuffer.data(), data, PageSize);
      // Decrypt overwrites its input, so the encrypted page is kept for a second attempt with the
      // older layout.
      if (pageNumber == 1) {
        std::memcpy(Original.data(), data, PageSize);
      }
      if (!encryptor.Decrypt(ReadBuffer.data() + start, PageSize - start)) {
        return nullptr;
      }
      // In the current layout the fractions lie in the plain part and match at once. In the older
      // layout bytes 21 to 23 are still ciphertext here, so a mismatch leads to a retry from byte
      // 16. Writing always uses the current layout, so such a page 1 changes over when it is next
      // written.
      if (pageNumber == 1 && !HeaderFractionsValid(ReadBuffer.data())) {
        // The older layout kept only bytes 0 to 15 plain.
        std::memcpy(ReadBuffer.data(), Original.data(), PageSize);
        if (!encryptor.Decrypt(ReadBuffer.data() + 16, PageSize - 16)) {
          return nullptr;
        }
      }
      std::memcpy(data, ReadBuffer.data(), PageSize);
      return data;
    }
    if (mode == kModeWriteFile || mode == kModeWriteJournal) {
      const bool journal = mode == kModeWriteJournal;
      // During a re-key this choice keeps the journal under the old key while the file already
      // receives the new one.
      const std::string& key = journal ? ReadKey : WriteKey;
      if (key.empty()) {
        return data;
      }
      // The returned pointer refers to this buffer and holds only until the next page of the same
      // kind is transformed. File and journal have a buffer each, so neither overwrites the other.
      std::vector<uint8_t>& buffer = journal ? JournalBuffer : WriteBuffer;
      TCREncryptor& encryptor = journal ? Encryptor(JournalEncryptor, key) : Encryptor(WriteEncryptor, key);
      std::memcpy(buffer.data(), data, PageSize);
      // For page 1 of a 4096-byte page size this covers 3996 bytes; the 100 before them were
      // copied as they are.
      if (!encryptor.Encrypt(buffer.data() + start, PageSize - start)) {
        return nullptr;
      }
      return buffer.data();
    }
    return data;
  }

  // Decrypts a journal page in place with the read key.
  bool DecryptJournalPage(uint8_t* data, uint32_t pageNumber) {
    // Without a read key the journal was written plain, so there is nothing to undo and this
    // counts as success.
    if (ReadKey.empty()) {
      return true;
    }
    // Must match the start that TransformPage uses for journal writes. PageSize must be known
    // here; IsJournalPage makes sure of it before the call.
    const size_t start = pageNumber == 1 ? 100 : 0;
    return Encryptor(JournalEncryptor, ReadKey).Decrypt(data + start, PageSize - start);
  }

  // Decrypts the first bytes behind byte 16 of an older-layout page 1 (CBC
  // and RC4 decrypt a prefix alike, whatever follows).
  bool DecryptOldHeader(uint8_t* header100) {
    // Bytes that fail the header check and have no key to decrypt them are no database;
    // LearnPageSize turns this result into SQLITE_NOTADB.
    if (ReadKey.empty()) {
      return false;
    }
    // The 32 bytes cover offsets 16 to 47, which include the page size at 16 and 17 and the
    // fractions at 21 to 23. The length is a multiple of both 8 and 16, the block sizes of the
    // block ciphers on offer.
    return Encryptor(ReadEncryptor, ReadKey).Decrypt(header100 + 16, 32);
  }

 private:
  // Creates the encryptor of a direction when it is first needed and brings its key up to date.
  // Because the key is compared on each call, changing ReadKey or WriteKey is enough: the next
  // page uses the new one.
  TCREncryptor& Encryptor(std::unique_ptr<TCREncryptor>& slot, const std::string& key) {
    if (!slot) {
      slot = std::make_unique<TCREncryptor>();
      // A transformed page must be exactly as long as the plain one, since it is transformed in
      // place in a buffer of that size and goes back to the same file offset.
      slot->DataHeader = TCRDataHeader::None;
      slot->SetEncryptionAlgorithm(Algorithm);
    }
    if (slot->Password() != key) {
      slot->SetPassword(key);
    }
    return *slot;
  }

  std::vector<uint8_t> ReadBuffer, WriteBuffer, JournalBuffer, Original;
  std::unique_ptr<TCREncryptor> ReadEncryptor, WriteEncryptor, JournalEncryptor;
};

namespace {

// ---------------------------------------------------------------------------
// The VFS: every file of a connection opened with "kxcodec" is one of these,
// wrapping the file of the default VFS that follows it in memory.

enum class TFileKind { MainDb, MainJournal, Wal, Other };

// Lives in memory that SQLite allocates, so CodecOpen builds it with placement new and CodecClose
// runs its destructor by hand. Without that call the strings, vectors and codec would leak.
struct TCodecFile {
  sqlite3_file Base;  // first: SQLite sees this
  // Points into the same allocation, behind this struct, and so is never freed on its own.
  sqlite3_file* Real = nullptr;
  TFileKind Kind = TFileKind::Other;
  // Filled for main databases only; FindMainFileFor compares it with the database name derived
  // from a journal.
  std::string Path;
  // Mirrors the lock SQLite holds on the real file. It tells apart several connections to one
  // database when a journal looks for its owner.
  int LockLevel = SQLITE_LOCK_NONE;
  std::unique_ptr<TLitePageCodec> Codec;  // main databases only
  // Not owned. CodecClose sets it to null when the database goes first.
  TCodecFile* MainFile = nullptr;          // journals: their database
  std::vector<uint8_t> Scratch;            // one page, for reads and partial writes
};

// Open main databases, not owned. The list may only be touched under CodecLock, and a file leaves
// it before it is destroyed.
std::vector<TCodecFile*>& MainFiles() {
  static std::vector<TCodecFile*> files;
  return files;
}

// Kept so that a closing database can reach the journals that still point to it. The same locking
// rule applies as for MainFiles.
std::vector<TCodecFile*>& JournalFiles() {
  static std::vector<TCodecFile*> files;
  return files;
}

// Rounded up to a multiple of 16, so that the real file placed behind the struct is suitably
// aligned: a struct of 200 bytes would take 208.
constexpr size_t kFileHeaderSize = (sizeof(TCodecFile) + 15) / 16 * 16;

// Valid only because Base is the first member of TCodecFile.
TCodecFile* AsCodecFile(sqlite3_file* file) { return reinterpret_cast<TCodecFile*>(file); }

extern const sqlite3_io_methods kCodecIoMethods;

// A journal shares the codec of its database, so a key change reaches both at once. Null means
// that bytes pass through untouched, as they do for WAL and temporary files.
TLitePageCodec* CodecOf(TCodecFile* file) {
  if (file->Kind == TFileKind::MainDb) {
    return file->Codec.get();
  }
  if (file->Kind == TFileKind::MainJournal && file->MainFile) {
    return file->MainFile->Codec.get();
  }
  return nullptr;
}

const sqlite3_io_methods* MethodsFor(int realVersion);

// A codec switches the file to io methods of version 1: without shared
// memory SQLite allows no WAL, and without xFetch no memory mapping.
void AttachCodec(TCodecFile* file, int algorithm) {
  // Replaces an existing codec together with its keys and its page size.
  file->Codec = std::make_unique<TLitePageCodec>(algorithm);
  file->Base.pMethods = MethodsFor(1);
}

void DetachCodec(TCodecFile* file) {
  // The codec goes first, then the io methods the real file supports return, and with them WAL and
  // memory mapping. The caller must hold CodecLock.
  file->Codec.reset();
  file->Base.pMethods = MethodsFor(file->Real->pMethods->iVersion);
}

// Encrypted pages are as long as plain ones, so the real size is also the size SQLite has to see.
int RealFileSize(TCodecFile* file, sqlite3_int64* size) { return file->Real->pMethods->xFileSize(file->Real, size); }

// Learns the page size of a keyed database from its header: plain bytes 16
// and 17 in the current layout, decrypted ones in the older layout. A page
// size outside 512 to 65536 or no power of two, or a file whose length is no
// multiple of it, is refused. An empty file is fine (SQLITE_OK, size 0).
int LearnPageSize(TCodecFile* file, TLitePageCodec& codec) {
  // The header is examined once; later changes of the page size arrive through CodecWrite.
  if (codec.PageSize != 0) {
    return SQLITE_OK;
  }
  sqlite3_int64 fileSize = 0;
  int rc = RealFileSize(file, &fileSize);
  if (rc != SQLITE_OK) {
    return rc;
  }
  if (fileSize == 0) {
    return SQLITE_OK;
  }
  // The SQLite header takes 100 bytes, so a shorter file that is not empty cannot be a database.
  if (fileSize < 100) {
    return SQLITE_NOTADB;
  }
  uint8_t header[100];
  rc = file->Real->pMethods->xRead(file->Real, header, 100, 0);
  if (rc != SQLITE_OK) {
    return rc;
  }
  // Valid fractions in the raw bytes mean a plain header, whose size can be used directly.
  // Otherwise the older layout is tried, and the second check also catches a wrong key.
  if (!HeaderFractionsValid(header)) {
    if (!codec.DecryptOldHeader(header) || !HeaderFractionsValid(header)) {
      return SQLITE_NOTADB;
    }
  }
  // Bytes 16 and 17 are plain by now in either layout. With pages of 4096 bytes a file of 12288
  // bytes passes as three pages, one of 12289 is refused.
  const uint32_t size = HeaderPageSize(header);
  if (!ValidPageSize(size) || fileSize % size != 0) {
    return SQLITE_NOTADB;
  }
  codec.PageSizeChanged(size);
  return SQLITE_OK;
}

int CodecClose(sqlite3_file* base) {
  TCodecFile* file = AsCodecFile(base);
  int rc = SQLITE_OK;
  {
    std::lock_guard guard(CodecLock());
    // The file leaves the lists before anything is closed, so no other thread can find it half
    // torn down. It is in one list at most, and removing it from the other does nothing.
    auto& files = MainFiles();
    files.erase(std::remove(files.begin(), files.end(), file), files.end());
    auto& journals = JournalFiles();
    journals.erase(std::remove(journals.begin(), journals.end(), file), journals.end());
    // A journal may outlive its database; without this its next read or write would follow a
    // dangling pointer.
    for (TCodecFile* journal : journals) {
      if (journal->MainFile == file) {
        journal->MainFile = nullptr;
      }
    }
  }
  if (file->Real->pMethods) {
    rc = file->Real->pMethods->xClose(file->Real);
  }
  // SQLite frees the memory itself, so only the destructor runs. It has to come after xClose,
  // which is reached through Real.
  file->~TCodecFile();
  return rc;
}

// Reads a journal's page number that precedes the page at offset.
int JournalPageNumber(TCodecFile* file, sqlite3_int64 offset, uint32_t* pageNumber) {
  // The number is stored big-endian. offset must be at least 4, which IsJournalPage has checked.
  uint8_t bytes[4];
  const int rc = file->Real->pMethods->xRead(file->Real, bytes, 4, offset - 4);
  if (rc != SQLITE_OK) {
    return rc;
  }
  *pageNumber = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  return SQLITE_OK;
}

// A page record's data in a rollback journal: one page, behind the 4-byte
// page number of a record that starts at a multiple of 8.
bool IsJournalPage(const TLitePageCodec& codec, int amount, sqlite3_int64 offset) {
  // Example with 4096-byte pages: a record at 512 has its data at 516, and 516 % 8 is 4. The
  // record takes 4 + 4096 + 4 bytes, so the next starts at 4616, with data at 4620, again 4 past a
  // multiple of 8.
  return codec.PageSize != 0 && amount == static_cast<int>(codec.PageSize) && offset >= 4 && offset % 8 == 4;
}

int CodecRead(sqlite3_file* base, void* out, int amount, sqlite3_int64 offset) {
  TCodecFile* file = AsCodecFile(base);
  // Held over the read and the decryption, because the scratch page and the codec's buffers are
  // shared.
  std::lock_guard guard(CodecLock());
  TLitePageCodec* codec = CodecOf(file);
  if (!codec || !codec->ReadsEncrypted()) {
    return file->Real->pMethods->xRead(file->Real, out, amount, offset);
  }
  if (file->Kind == TFileKind::MainJournal) {
    // A rollback after a crash can read the journal before any database page, so the size may have
    // to be learned here first.
    if (codec->PageSize == 0 && LearnPageSize(file->MainFile, *codec) != SQLITE_OK) {
      return SQLITE_IOERR_READ;
    }
    int rc = file->Real->pMethods->xRead(file->Real, out, amount, offset);
    // Journal headers, page numbers and checksums are stored as they are; only page data is
    // encrypted. An empty database leaves PageSize at 0, and then nothing counts as page data.
    if (rc != SQLITE_OK || !IsJournalPage(*codec, amount, offset)) {
      return rc;
    }
    uint32_t pageNumber = 0;
    rc = JournalPageNumber(file, offset, &pageNumber);
    if (rc != SQLITE_OK) {
      return rc;
    }
    return codec->DecryptJournalPage(static_cast<uint8_t*>(out), pageNumber) ? SQLITE_OK : SQLITE_IOERR_READ;
  }
  int rc = LearnPageSize(file, *codec);
  if (rc != SQLITE_OK) {
    return rc;
  }
  if (codec->PageSize == 0) {
    return file->Real->pMethods->xRead(file->Real, out, amount, offset);  // empty file
  }
  // Whole pages are read and decrypted; the caller gets its range of them.
  const uint32_t pageSize = codec->PageSize;
  std::vector<uint8_t>& page = file->Scratch;
  page.resize(pageSize);
  auto* target = static_cast<uint8_t*>(out);
  sqlite3_int64 position = offset;
  const sqlite3_int64 end = offset + amount;
  // Example: 16 bytes at offset 24 with 4096-byte pages give pageStart 0, page number 1, inPage 24
  // and count 16. A range that crosses a page border takes one round per page.
  while (position < end) {
    const sqlite3_int64 pageStart = position / pageSize * pageSize;
    const auto pageNumber = static_cast<uint32_t>(pageStart / pageSize + 1);
    const size_t inPage = static_cast<size_t>(position - pageStart);
    const size_t count = static_cast<size_t>(std::min<sqlite3_int64>(end - position, pageSize - inPage));
    rc = file->Real->pMethods->xRead(file->Real, page.data(), static_cast<int>(pageSize), pageStart);
    // SQLite expects the part behind the end of the file to be zeroed along with this result. That
    // applies only if the page starts at or behind the end.
    if (rc == SQLITE_IOERR_SHORT_READ) {
      sqlite3_int64 fileSize = 0;
      if (RealFileSize(file, &fileSize) == SQLITE_OK && fileSize > pageStart) {
        return SQLITE_NOTADB;  // a partial page cannot be decrypted
      }
      std::memset(target + (position - offset), 0, static_cast<size_t>(end - position));
      return SQLITE_IOERR_SHORT_READ;
    }
    if (rc != SQLITE_OK) {
      return rc;
    }
    // The scratch page is decrypted as a whole before the range is cut out, as the encryption
    // covers the page as one unit.
    if (!codec->TransformPage(page.data(), pageNumber, kModeRead)) {
      return SQLITE_IOERR_READ;
    }
    std::memcpy(target + (position - offset), page.data() + inPage, count);
    position += count;
  }
  return SQLITE_OK;
}

int CodecWrite(sqlite3_file* base, const void* in, int amount, sqlite3_int64 offset) {
  TCodecFile* file = AsCodecFile(base);
  std::lock_guard guard(CodecLock());
  TLitePageCodec* codec = CodecOf(file);
  if (!codec) {
    return file->Real->pMethods->xWrite(file->Real, in, amount, offset);
  }
  if (file->Kind == TFileKind::MainJournal) {
    // The page size is needed to recognise page data; without it a page would reach the journal
    // unencrypted.
    if (codec->ReadsEncrypted() && codec->PageSize == 0 && LearnPageSize(file->MainFile, *codec) != SQLITE_OK) {
      return SQLITE_IOERR_WRITE;
    }
    if (!codec->ReadsEncrypted() || !IsJournalPage(*codec, amount, offset)) {
      return file->Real->pMethods->xWrite(file->Real, in, amount, offset);
    }
    uint32_t pageNumber = 0;
    // SQLite writes the page number of a record before its data, so it can already be read back
    // from the journal. It is needed because page 1 keeps its header plain.
    const int rc = JournalPageNumber(file, offset, &pageNumber);
    if (rc != SQLITE_OK) {
      return rc;
    }
    // The cast is sound because the write modes leave their input alone and encrypt a copy.
    const uint8_t* bytes =
        codec->TransformPage(const_cast<uint8_t*>(static_cast<const uint8_t*>(in)), pageNumber, kModeWriteJournal);
    if (!bytes) {
      return SQLITE_IOERR_WRITE;
    }
    return file->Real->pMethods->xWrite(file->Real, bytes, amount, offset);
  }
  const auto* source = static_cast<const uint8_t*>(in);
  // This is how a new, still empty database gets its page size, and how a change of size reaches
  // the codec. It must come before LearnPageSize, which would find only the old size or none.
  if (offset == 0 && amount >= 100) {
    // Page 1 tells the page size the pager writes with.
    const uint32_t size = HeaderPageSize(source);
    if (ValidPageSize(size) && size != codec->PageSize) {
      codec->PageSizeChanged(size);
    } else if (!ValidPageSize(size) && codec->WritesEncrypted()) {
      return SQLITE_IOERR_WRITE;
    }
  }
  // Depends on the write key alone: a re-key that removes the encryption writes plain pages while
  // it still reads encrypted ones.
  if (!codec->WritesEncrypted()) {
    return file->Real->pMethods->xWrite(file->Real, in, amount, offset);
  }
  // Bytes 18 and 19 are the write and read format versions of the header; the value 2 stands for
  // WAL.
  if (offset == 0 && amount >= 100 && (source[18] == 2 || source[19] == 2)) {
    return SQLITE_IOERR_WRITE;  // a header that switches to WAL
  }
  int rc = LearnPageSize(file, *codec);
  if (rc != SQLITE_OK) {
    return rc;
  }
  // The file is empty and this write did not bring a usable page 1, so there is no page size to
  // encrypt with.
  if (codec->PageSize == 0) {
    return SQLITE_IOERR_WRITE;
  }
  const uint32_t pageSize = codec->PageSize;
  std::vector<uint8_t>& page = file->Scratch;
  page.resize(pageSize);
  sqlite3_int64 position = offset;
  const sqlite3_int64 end = offset + amount;
  while (position < end) {
    const sqlite3_int64 pageStart = position / pageSize * pageSize;
    const auto pageNumber = static_cast<uint32_t>(pageStart / pageSize + 1);
    const size_t inPage = static_cast<size_t>(position - pageStart);
    const size_t count = static_cast<size_t>(std::min<sqlite3_int64>(end - position, pageSize - inPage));
    // A page can only be encrypted whole, so a partial write becomes read, decrypt, patch and
    // encrypt. A full page skips the read, as every byte is about to be replaced.
    if (count != pageSize) {
      // Part of a page: the rest comes from the file, decrypted.
      rc = file->Real->pMethods->xRead(file->Real, page.data(), static_cast<int>(pageSize), pageStart);
      if (rc == SQLITE_OK) {
        if (!codec->TransformPage(page.data(), pageNumber, kModeRead)) {
          return SQLITE_IOERR_WRITE;
        }
      } else if (rc == SQLITE_IOERR_SHORT_READ) {
        // A page that the file does not fully hold starts out as zeros, and only the written range
        // is filled in.
        std::fill(page.begin(), page.end(), 0);
      } else {
        return rc;
      }
    }
    std::memcpy(page.data() + inPage, source + (position - offset), count);
    // The result lies in the codec's write buffer; the caller's bytes remain plain.
    const uint8_t* bytes = codec->TransformPage(page.data(), pageNumber, kModeWriteFile);
    if (!bytes) {
      return SQLITE_IOERR_WRITE;
    }
    // The whole page goes out at its start, even if the caller wrote only part of it.
    rc = file->Real->pMethods->xWrite(file->Real, bytes, static_cast<int>(pageSize), pageStart);
    if (rc != SQLITE_OK) {
      return rc;
    }
    position += count;
  }
  return SQLITE_OK;
}

// Sizes need no translation, since page offsets are the same encrypted and plain.
int CodecTruncate(sqlite3_file* base, sqlite3_int64 size) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xTruncate(file->Real, size);
}

int CodecSync(sqlite3_file* base, int flags) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xSync(file->Real, flags);
}

int CodecFileSize(sqlite3_file* base, sqlite3_int64* size) { return RealFileSize(AsCodecFile(base), size); }

int CodecLockFile(sqlite3_file* base, int level) {
  TCodecFile* file = AsCodecFile(base);
  const int rc = file->Real->pMethods->xLock(file->Real, level);
  // Recorded only once the real lock is held. The maximum keeps a repeated request for a lower
  // level from reducing the record.
  if (rc == SQLITE_OK) {
    std::lock_guard guard(CodecLock());
    file->LockLevel = std::max(file->LockLevel, level);
  }
  return rc;
}

int CodecUnlockFile(sqlite3_file* base, int level) {
  TCodecFile* file = AsCodecFile(base);
  const int rc = file->Real->pMethods->xUnlock(file->Real, level);
  std::lock_guard guard(CodecLock());
  // The minimum lets the record only fall: unlocking from EXCLUSIVE to SHARED leaves SHARED.
  file->LockLevel = std::min(file->LockLevel, level);
  return rc;
}

int CodecCheckReservedLock(sqlite3_file* base, int* result) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xCheckReservedLock(file->Real, result);
}

int RekeyMainFile(TCodecFile* file, const std::string& newKey);
void SetFileKey(TCodecFile* file, const std::string& key);

int CodecFileControl(sqlite3_file* base, int op, void* arg) {
  TCodecFile* file = AsCodecFile(base);
  if (op == SQLITE_FCNTL_PRAGMA && file->Kind == TFileKind::MainDb) {
    char** args = static_cast<char**>(arg);
    const char* name = args[1];
    const char* value = args[2] ? args[2] : "";
    if (name && EqualNoCase(name, "encryption")) {
      const auto algorithm = static_cast<int>(LiteCipherFromName(value));
      if (algorithm != kAlgorithmNone) {
        std::lock_guard guard(CodecLock());
        if (!file->Codec) {
          AttachCodec(file, algorithm);
        }
        file->Codec->ReadKey.clear();
        file->Codec->WriteKey.clear();
      }
      return SQLITE_OK;
    }
    if (name && EqualNoCase(name, "rekey")) {
      // A missing or empty value removes the encryption, as RekeyMainFile takes an empty key to
      // mean plain pages.
      return RekeyMainFile(file, value);
    }
  }
  const int rc = file->Real->pMethods->xFileControl(file->Real, op, arg);
  if (op == SQLITE_FCNTL_VFSNAME && rc == SQLITE_OK && arg) {
    char** name = static_cast<char**>(arg);
    // The %z format frees the old name once it is copied, so the new string takes over its place
    // and SQLite frees that one.
    char* wrapped = sqlite3_mprintf("%s/%z", kLiteCodecVfsName, *name);
    *name = wrapped;
  }
  return rc;
}

int CodecSectorSize(sqlite3_file* base) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xSectorSize(file->Real);
}

int CodecDeviceCharacteristics(sqlite3_file* base) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xDeviceCharacteristics(file->Real);
}

int CodecShmMap(sqlite3_file* base, int region, int size, int extend, void volatile** out) {
  TCodecFile* file = AsCodecFile(base);
  {
    std::lock_guard guard(CodecLock());
    // SQLite does not get here while the version 1 methods are in place; this check holds for a
    // caller that took the method table earlier.
    if (file->Codec) {
      return SQLITE_IOERR_SHMMAP;  // no WAL on an encrypted database
    }
  }
  return file->Real->pMethods->xShmMap(file->Real, region, size, extend, out);
}

int CodecShmLock(sqlite3_file* base, int offset, int n, int flags) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xShmLock(file->Real, offset, n, flags);
}

void CodecShmBarrier(sqlite3_file* base) {
  TCodecFile* file = AsCodecFile(base);
  file->Real->pMethods->xShmBarrier(file->Real);
}

int CodecShmUnmap(sqlite3_file* base, int deleteFlag) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xShmUnmap(file->Real, deleteFlag);
}

int CodecFetch(sqlite3_file* base, sqlite3_int64 offset, int amount, void** out) {
  TCodecFile* file = AsCodecFile(base);
  {
    std::lock_guard guard(CodecLock());
    // A null page together with SQLITE_OK makes SQLite fall back to xRead, which decrypts.
    if (file->Codec) {
      *out = nullptr;  // mapped pages would bypass the codec
      return SQLITE_OK;
    }
  }
  return file->Real->pMethods->xFetch(file->Real, offset, amount, out);
}

int CodecUnfetch(sqlite3_file* base, sqlite3_int64 offset, void* page) {
  TCodecFile* file = AsCodecFile(base);
  return file->Real->pMethods->xUnfetch(file->Real, offset, page);
}

// The complete table, with version 3. MethodsFor derives the smaller ones by lowering the version,
// as SQLite does not call members beyond the version a table states.
const sqlite3_io_methods kCodecIoMethods = {
    3,
    CodecClose,
    CodecRead,
    CodecWrite,
    CodecTruncate,
    CodecSync,
    CodecFileSize,
    CodecLockFile,
    CodecUnlockFile,
    CodecCheckReservedLock,
    CodecFileControl,
    CodecSectorSize,
    CodecDeviceCharacteristics,
    CodecShmMap,
    CodecShmLock,
    CodecShmBarrier,
    CodecShmUnmap,
    CodecFetch,
    CodecUnfetch,
};

// The io methods of a wrapped file, limited to the version of the real one.
const sqlite3_io_methods* MethodsFor(int realVersion) {
  // Built once and then shared by all files. The copies keep CodecClose as xClose, by which FileOf
  // recognises a wrapped file.
  static const sqlite3_io_methods version1 = [] {
    sqlite3_io_methods m = kCodecIoMethods;
    m.iVersion = 1;
    return m;
  }();
  static const sqlite3_io_methods version2 = [] {
    sqlite3_io_methods m = kCodecIoMethods;
    m.iVersion = 2;
    return m;
  }();
  if (realVersion <= 1) {
    return &version1;
  }
  return realVersion == 2 ? &version2 : &kCodecIoMethods;
}

TCodecFile* FindMainFileFor(const char* journalName) {
  // SQLite maps the name of a journal or WAL file back to its database; this works only for names
  // that SQLite itself passed to xOpen. The caller must hold CodecLock.
  const char* dbName = sqlite3_filename_database(journalName);
  if (!dbName) {
    return nullptr;
  }
  TCodecFile* found = nullptr;
  // One database may be open in several connections. The holder of a RESERVED lock wins, then a
  // file with a codec, then the first match. During a re-key two files share the path, and the
  // lock picks the one that is writing.
  for (TCodecFile* candidate : MainFiles()) {
    if (candidate->Path != dbName) {
      continue;
    }
    // The connection that writes (or rolls back) holds at least RESERVED.
    if (candidate->LockLevel >= SQLITE_LOCK_RESERVED) {
      return candidate;
    }
    if (!found || (candidate->Codec && !found->Codec)) {
      found = candidate;
    }
  }
  return found;
}

int CodecOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* base, int flags, int* outFlags) {
  // SQLite supplies szOsFile bytes of raw memory: the codec file is built at the front and the
  // real one follows at kFileHeaderSize.
  auto* file = new (base) TCodecFile();
  // SQLite calls xClose on a file whose methods are set, even after a failed open. They stay null
  // until the open has succeeded, so the error paths below clean up themselves.
  file->Base.pMethods = nullptr;
  file->Real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(base) + kFileHeaderSize);
  file->Real->pMethods = nullptr;
  if (flags & SQLITE_OPEN_MAIN_DB) {
    file->Kind = TFileKind::MainDb;
  } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
    file->Kind = TFileKind::MainJournal;
  } else if (flags & SQLITE_OPEN_WAL) {
    file->Kind = TFileKind::Wal;
  }
  // Temporary files can come without a name; they keep no path and are never encrypted.
  if (name && file->Kind != TFileKind::Other) {
    std::lock_guard guard(CodecLock());
    if (file->Kind == TFileKind::MainDb) {
      file->Path = name;
    } else {
      TCodecFile* main = FindMainFileFor(name);
      // Refused before the real file is opened, so no WAL file is created.
      if (file->Kind == TFileKind::Wal && main && main->Codec) {
        file->~TCodecFile();
        base->pMethods = nullptr;
        return SQLITE_CANTOPEN;  // an encrypted database has no WAL
      }
      file->MainFile = file->Kind == TFileKind::MainJournal ? main : nullptr;
    }
  }
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  const int rc = real->xOpen(real, name, file->Real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // A VFS may set the methods although its open failed, and then the file still has to be
    // closed.
    if (file->Real->pMethods) {
      file->Real->pMethods->xClose(file->Real);
    }
    file->~TCodecFile();
    base->pMethods = nullptr;
    return rc;
  }
  // A database starts without a codec, so at first it gets the features of the real file.
  base->pMethods = MethodsFor(file->Real->pMethods->iVersion);
  // Registered last, so a search through the lists meets only files that are fully open.
  if (file->Kind == TFileKind::MainDb || file->Kind == TFileKind::MainJournal) {
    std::lock_guard guard(CodecLock());
    (file->Kind == TFileKind::MainDb ? MainFiles() : JournalFiles()).push_back(file);
  }
  return SQLITE_OK;
}

// This and the following functions pass on the real VFS from pAppData instead of the wrapper,
// because the real functions expect their own object.
int VfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDelete(real, name, syncDir);
}
int VfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xAccess(real, name, flags, result);
}
int VfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xFullPathname(real, name, size, out);
}
void* VfsDlOpen(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDlOpen(real, name);
}
void VfsDlError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  real->xDlError(real, size, out);
}
void (*VfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDlSym(real, handle, symbol);
}
void VfsDlClose(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  real->xDlClose(real, handle);
}
int VfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xRandomness(real, size, out);
}
int VfsSleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xSleep(real, microseconds);
}
int VfsCurrentTime(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xCurrentTime(real, out);
}
int VfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  // This member may be null in a VFS, so it is tested before the call.
  return real->xGetLastError ? real->xGetLastError(real, size, out) : 0;
}
int VfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  if (real->iVersion >= 2 && real->xCurrentTimeInt64) {
    return real->xCurrentTimeInt64(real, out);
  }
  // The older call returns a Julian day as a double, the newer one milliseconds, and a day has
  // 86400000 of them. Day 2440587.5 becomes 210866760000000.
  double now = 0;
  const int rc = real->xCurrentTime(real, &now);
  *out = static_cast<sqlite3_int64>(now * 86400000.0);
  return rc;
}

// The codec file behind a database of a connection; null when the database
// was not opened through this VFS. SQLITE_ERROR for an unknown name.
int FileOf(sqlite3* db, const char* dbName, TCodecFile** out) {
  *out = nullptr;
  // A null name means the main database.
  sqlite3_file* file = nullptr;
  const int rc = sqlite3_file_control(db, dbName ? dbName : "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (rc != SQLITE_OK) {
    return SQLITE_ERROR;
  }
  // Each of the codec's method tables has CodecClose as xClose, so this pointer proves that the
  // file is a TCodecFile and the cast is valid.
  if (file && file->pMethods && file->pMethods->xClose == CodecClose) {
    *out = AsCodecFile(file);
  }
  return SQLITE_OK;
}

void SetFileKey(TCodecFile* file, const std::string& key) {
  // Callers may already hold the lock; it is recursive. The encryptors are left alone, as they
  // notice the changed key with the next page.
  std::lock_guard guard(CodecLock());
  if (!file->Codec) {
    return;
  }
  file->Codec->ReadKey = key;
  file->Codec->WriteKey = key;
}

struct TConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TConnection = std::unique_ptr<sqlite3, TConnectionCloser>;

// Copies every page of a main database under a new key: a connection of its
// own reads the pages with the old key into memory and writes them back
// through the pager (so the copy is journalled) with the new key.
int RekeyMainFile(TCodecFile* file, const std::string& newKey) {
  // Held for the whole re-key, so no other file passes a page through its codec in between. The
  // pages of the inner connection run on this thread and enter the lock again.
  std::lock_guard guard(CodecLock());
  if (!file->Codec) {
    return SQLITE_ERROR;
  }
  const int algorithm = file->Codec->Algorithm;
  // May be empty: a plain database with an attached codec is encrypted this way.
  const std::string oldKey = file->Codec->ReadKey;

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file->Path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kLiteCodecVfsName);
  // Takes ownership before the result is checked, since SQLite can return a handle that needs
  // closing even when opening fails.
  TConnection own(raw);
  if (rc != SQLITE_OK) {
    return rc;
  }
  TCodecFile* ownFile = nullptr;
  FileOf(own.get(), "main", &ownFile);
  if (!ownFile) {
    return SQLITE_ERROR;
  }
  // The new connection has no codec yet. SQLite reads no page while opening, so the keys are in
  // place before the first one.
  AttachCodec(ownFile, algorithm);
  ownFile->Codec->ReadKey = oldKey;
  ownFile->Codec->WriteKey = oldKey;
  sqlite3_exec(own.get(), "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);

  sqlite3_stmt* statement = nullptr;
  // The copy in memory needs the same page size, because a backup cannot change that of an
  // in-memory target.
  rc = sqlite3_prepare_v2(own.get(), "PRAGMA page_size", -1, &statement, nullptr);
  int pageSize = 0;
  if (rc == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    pageSize = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK || pageSize == 0) {
    return rc != SQLITE_OK ? rc : SQLITE_ERROR;
  }

  sqlite3* memoryRaw = nullptr;
  rc = sqlite3_open_v2(":memory:", &memoryRaw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  TConnection memory(memoryRaw);
  if (rc != SQLITE_OK) {
    return rc;
  }
  // Has to run while the memory database is still empty, as its page size is fixed once it has
  // content.
  const std::string setPageSize = "PRAGMA page_size=" + std::to_string(pageSize);
  sqlite3_exec(memory.get(), setPageSize.c_str(), nullptr, nullptr, nullptr);

  sqlite3_backup* toMemory = sqlite3_backup_init(memory.get(), "main", own.get(), "main");
  if (!toMemory) {
    // The backup API reports its errors on the destination connection, here the memory database
    // and further down the file's own.
    return sqlite3_errcode(memory.get());
  }
  // A count of -1 copies all pages in one step, and SQLITE_DONE is then the only success. The
  // backup is finished before the result is checked, so it is released on every path.
  rc = sqlite3_backup_step(toMemory, -1);
  const int finishRead = sqlite3_backup_finish(toMemory);
  if (rc != SQLITE_DONE) {
    return rc;
  }
  if (finishRead != SQLITE_OK) {
    return finishRead;
  }

  // Only now may the keys differ: everything has been read, and from here the file gets the new
  // key while the journal keeps the old one.
  ownFile->Codec->WriteKey = newKey;
  sqlite3_backup* back = sqlite3_backup_init(own.get(), "main", memory.get(), "main");
  if (!back) {
    ownFile->Codec->WriteKey = oldKey;
    return sqlite3_errcode(own.get());
  }
  rc = sqlite3_backup_step(back, -1);
  // The order matters: finishing an incomplete backup rolls it back, and that rollback writes
  // through the codec.
  if (rc != SQLITE_DONE) {
    // The rollback writes the old pages back, under the old key.
    ownFile->Codec->WriteKey = oldKey;
    sqlite3_backup_finish(back);
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  rc = sqlite3_backup_finish(back);
  if (rc != SQLITE_OK) {
    ownFile->Codec->WriteKey = oldKey;
    return rc;
  }
  // The inner connection is closed before the caller's file changes its key; ownFile is dangling
  // from here on.
  own.reset();
  // The file is plain after an empty key, so its codec goes and the full io methods return. Until
  // this point the caller's file kept the old key, so a failed re-key leaves its codec as it was.
  if (newKey.empty()) {
    DetachCodec(file);
  } else {
    file->Codec->ReadKey = newKey;
    file->Codec->WriteKey = newKey;
  }
  return SQLITE_OK;
}

// Reads up to the terminating null, so the key must be null-terminated text and the length
// arguments play no part. A null pointer gives the empty key, which stands for no encryption.
std::string KeyText(const void* key) { return key ? std::string(static_cast<const char*>(key)) : std::string(); }

}  // namespace

int RegisterLiteCodecVfs() {
  static std::once_flag once;
  static int result = SQLITE_OK;
  // Runs once per process, even with several threads; later calls return the stored result, a
  // failure included.
  std::call_once(once, [] {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real) {
      result = SQLITE_ERROR;
      return;
    }
    // SQLite keeps the pointer, so the object has to live as long as the process.
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    // Room for the codec file and the real one behind it, matching the layout CodecOpen builds.
    vfs.szOsFile = static_cast<int>(kFileHeaderSize) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kLiteCodecVfsName;
    vfs.pAppData = real;
    vfs.xOpen = CodecOpen;
    vfs.xDelete = VfsDelete;
    vfs.xAccess = VfsAccess;
    vfs.xFullPathname = VfsFullPathname;
    vfs.xDlOpen = VfsDlOpen;
    vfs.xDlError = VfsDlError;
    vfs.xDlSym = VfsDlSym;
    vfs.xDlClose = VfsDlClose;
    vfs.xRandomness = VfsRandomness;
    vfs.xSleep = VfsSleep;
    vfs.xCurrentTime = VfsCurrentTime;
    vfs.xGetLastError = VfsGetLastError;
    vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
    // The 0 registers it without making it the default, so only connections that name this VFS use
    // it.
    result = sqlite3_vfs_register(&vfs, 0);
  });
  return result;
}

TLiteCipher LiteCipherFromName(std::string_view name) {
  // The position in this list is the cipher's numeric value, so the order must follow TLiteCipher.
  static constexpr const char* kNames[] = {"TRIPLEDES", "BLOWFISH", "AES128", "AES192", "AES256", "CAST128", "RC4"};
  for (int i = 0; i < 7; ++i) {
    if (EqualNoCase(name, kNames[i])) {
      return static_cast<TLiteCipher>(i);
    }
  }
  return TLiteCipher::None;
}

// Returns names that LiteCipherFromName maps back to the same cipher; None gives an empty text.
const char* LiteCipherPragmaName(TLiteCipher cipher) {
  switch (cipher) {
    case TLiteCipher::TripleDes: return "TRIPLEDES";
    case TLiteCipher::Blowfish: return "BLOWFISH";
    case TLiteCipher::Aes128: return "AES128";
    case TLiteCipher::Aes192: return "AES192";
    case TLiteCipher::Aes256: return "AES256";
    case TLiteCipher::Cast128: return "CAST128";
    case TLiteCipher::Rc4: return "RC4";
    case TLiteCipher::None: break;
  }
  return "";
}

int LiteKey(sqlite3* db, const void* key, int keyLength) { return LiteKeyV2(db, nullptr, key, keyLength); }

int LiteKeyV2(sqlite3* db, const char* dbName, const void* key, int /*keyLength*/) {
  if (!db) {
    return SQLITE_MISUSE;
  }
  TCodecFile* file = nullptr;
  const int rc = FileOf(db, dbName, &file);
  if (rc != SQLITE_OK) {
    return rc;
  }
  // A database opened through another VFS is left as it is, and the call still succeeds.
  if (!file) {
    return SQLITE_OK;
  }
  {
    // The lock is released before SQLite is called again. Page reads take the connection's mutex
    // first and this lock second, so the opposite order here could deadlock.
    std::lock_guard guard(CodecLock());
    if (!file->Codec) {
      return SQLITE_OK;
    }
    SetFileKey(file, KeyText(key));
  }
  // Pages cached under the previous key are dropped, and temporary data of
  // a keyed connection (statement journals, sorting) stays in memory.
  sqlite3_db_release_memory(db);
  sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

int LiteRekey(sqlite3* db, const void* key, int keyLength) { return LiteRekeyV2(db, nullptr, key, keyLength); }

int LiteRekeyV2(sqlite3* db, const char* /*dbName*/, const void* key, int /*keyLength*/) {
  if (!db) {
    return SQLITE_MISUSE;
  }
  TCodecFile* file = nullptr;
  const int rc = FileOf(db, "main", &file);
  if (rc != SQLITE_OK) {
    return rc;
  }
  // Unlike LiteKeyV2, this reports an error for a database of another VFS, since no re-key can
  // take place.
  if (!file) {
    return SQLITE_ERROR;
  }
  return RekeyMainFile(file, KeyText(key));
}

// Turns UTF-8 into text with one byte per character for use as a key. Characters without a byte
// become a question mark, so different inputs can give the same key.
std::string LiteCodecKeyFromUtf8(std::string_view utf8) {
  // The code point at position k is written as byte 0x80 + k; 0x20AC at position 0 becomes 0x80.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Stays in force for a byte that cannot start a sequence, which is then skipped alone.
    uint32_t code = '?';
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length > 1) {
      // A sequence cut off by the end of the text uses up the rest and yields a single question
      // mark.
      if (i + length > utf8.size()) {
        length = utf8.size() - i;
      } else {
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
        code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(utf8[i + k]);
          if ((next & 0xC0) != 0x80) {
            code = '?';
            // Only the bytes before the faulty one are used up, so that one is read again as a
            // possible lead byte. k is at least 1, so the loop always advances.
            length = k;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
      }
    }
    i += length;
    char byte = '?';
    // These code points equal their byte. Those from 0x80 to 0x9F are left to the table, where
    // 0x81 is found but 0x85 is not and becomes a question mark.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      byte = static_cast<char>(code);
    } else {
      for (int k = 0; k < 32; ++k) {
        if (kHigh[k] == code) {
          byte = static_cast<char>(0x80 + k);
          break;
        }
      }
    }
    out.push_back(byte);
  }
  return out;
}

}  // namespace kx
