#pragma once
// The rollback journal of a table: makes a write-out of the table's three
// files all-or-nothing against a failed write and a killed process.
//
// Before a write-out overwrites bytes that the data, index or BLOB file held
// when it began, their old image goes into the journal, a separate file
// beside the table (the data file's name + ".jnl"). Bytes appended behind a
// file's old end need no image: the journal keeps every file's old size and
// a rollback cuts the file back to it. When the write-out is complete the
// journal is emptied and deleted, so a table without a journal (or with an
// empty one) is whole. The table files keep their format.
//
// File layout (little-endian):
//
//   header, 64 bytes
//     0  magic "KXDBJNL1" (8)
//     8  version (u32) = 1
//    12  header size (u32) = 64
//    16  unit sizes (3 x u32): record size, index page size, BLOB block size
//    28  old file sizes (3 x i64): data, index, BLOB file (-1: not open)
//    52  table identity (u32): CRC-32 of the data file's name part, upper case
//    56  nonce (u32): drawn per journal, repeated in every record
//    60  header checksum (u32): CRC-32 of bytes 0..59
//   records, one after the other from offset 64
//     0  file (u8): 0 data, 1 index, 2 BLOB; 3 bytes 0
//     4  image length n (u32)
//     8  offset in the file (i64)
//    16  nonce (u32)
//    20  checksum (u32): CRC-32 of bytes 0..19 and of the image
//    24  the old image (n bytes)
//
// Invariants:
//  1. An image is in the journal (written, and flushed when the engine
//     flushes) before the first byte it covers is overwritten; the header
//     with the old sizes is there before any table file changes.
//  2. Every byte below a file's old size is saved at most once, with the
//     value it had when the journal began.
//  3. A rollback writes the images back in journal order and cuts each file
//     to its old size; the scan stops at the first record whose checksum or
//     nonce does not match (a torn tail: its bytes were never overwritten).
//  4. A journal is given up (emptied, then deleted) only after the write-out
//     completed or was rolled back; an empty or headerless journal means
//     nothing.
//  5. Its writer holds the table's write lock (or the table exclusively)
//     while the journal is valid: a journal found by somebody who holds that
//     lock belongs to a dead writer and is rolled back.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/engine_file.h"

namespace kxdb {

constexpr std::int32_t KXDB_JOURNAL_HEADER_SIZE = 64;
constexpr std::int32_t KXDB_JOURNAL_RECORD_HEADER_SIZE = 24;
constexpr const char* KXDB_JOURNAL_EXTENSION = ".jnl";

// The journal's name for a table's data file.
std::string JournalFileName(const std::string& dataFileName);
// The identity stored in a journal for a table's data file.
std::uint32_t JournalTableIdentity(const std::string& dataFileName);

class TKXDBTableJournal {
public:
    static constexpr int FileCount = 3;

    explicit TKXDBTableJournal(TKXDBEngineManager& manager);
    ~TKXDBTableJournal();
    TKXDBTableJournal(const TKXDBTableJournal&) = delete;
    TKXDBTableJournal& operator=(const TKXDBTableJournal&) = delete;

    // The journal of the table with this data file.
    void SetDataFileName(const std::string& dataFileName);
    const std::string& JournalName() const { return journalName_; }

    // A write-out is being journaled.
    bool Active() const { return active_; }

    // Starts the journal: creates it, writes the header with the files' sizes
    // now (a file not open counts -1) and, with sync, flushes it.
    // REQUIRES: not Active(); the caller holds the table's write lock.
    void Begin(TKXDBEngineFile* const files[FileCount], const std::uint32_t unitSizes[FileCount], bool sync);
    // Saves what is not yet saved of [offset, offset + count) of file which,
    // below its old size, before it is overwritten; count 0 stands for a cut
    // of the file at offset (everything behind it). With sync the journal is
    // flushed before the call returns.
    // REQUIRES: Active(); file is the one given to Begin as which.
    // deferSync: the flush waits for the next call without it (several
    // writes announced together).
    void SaveBefore(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count,
                    bool deferSync = false);
    // Turns flushing of the journal on for the rest of the write-out.
    void SetSync(bool sync);
    // The write-out is complete: the journal is emptied and deleted.
    void Complete();
    // Puts the old images back into the files and cuts them to their old
    // sizes (flushed), then gives the journal up. False when that failed:
    // the journal is then left for the next open.
    bool RollBack(TKXDBEngineFile* const files[FileCount]);
    // Forgets the journal without touching it (the files were closed).
    void Abandon();

    // Rolls back a journal left by a dead writer, through files opened on the
    // names given ("" for none). Nothing when there is no journal; an empty,
    // torn or foreign one is only removed. True when images were put back.
    // REQUIRES: the caller holds the table's write lock or the table
    // exclusively.
    static bool Recover(TKXDBEngineManager& manager, const std::string& dataFileName,
                        const std::string fileNames[FileCount]);

private:
    // Appends one record; the journal's end moves on.
    void AppendRecord(int which, std::int64_t offset, const std::uint8_t* image, std::uint32_t length);
    void Close(bool remove);

    TKXDBEngineManager& manager_;
    std::string dataFileName_;
    std::string journalName_;
    std::unique_ptr<TKXDBEngineFile> file_;
    bool active_ = false;
    bool sync_ = false;
    bool unsynced_ = false;
    std::uint32_t nonce_ = 0;
    std::int64_t end_ = 0;
    std::int64_t oldSizes_[FileCount] = {-1, -1, -1};
    // Per file: the byte ranges saved so far, start -> end (exclusive).
    std::map<std::int64_t, std::int64_t> saved_[FileCount];
};

}  // namespace kxdb
