#pragma once
// The rollback journal of a table: makes a write-out of the table's three
// files all-or-nothing against a failed write and a killed process.
//
// Before a write-out overwrites bytes that the data, index or BLOB file held
// when it began, their old image goes into the journal, a separate file
// beside the table (the data file's name + ".jnl"). Bytes appended behind a
// file's old end need no image: the journal keeps every file's old size and
// a rollback cuts the file back to it. When the write-out is complete the
// journal's header is overwritten with zeros: a table whose journal is
// missing, empty or has no valid header is whole. The table files keep
// their format.
//
// The journal file is kept open between the write-outs of an open table and
// reused: each write-out writes a new header (with a new nonce) over the old
// one and its records behind it. Records left behind the new ones by an
// earlier write-out carry another nonce and end the scan. The file is
// removed when the table is closed and nobody else has it open, and after a
// failed write-out was rolled back; a journal that grew large is cut back
// to nothing instead of being zeroed. Every write-out needs the journal:
// each one rewrites the data header (counts, change counter) below the
// file's old end, so there is no write-out that only appends.
//
// File layout (little-endian):
//
//   header, 64 bytes (version 1), or 64 + 4 + n bytes (version 2)
//     0  magic "KXDBJNL1" (8)
//     8  version (u32) = 1; 2 when the write-out belongs to a commit over
//        several tables
//    12  header size (u32) = 64, or 68 + n
//    16  unit sizes (3 x u32): record size, index page size, BLOB block size
//    28  old file sizes (3 x i64): data, index, BLOB file (-1: not open)
//    52  table identity (u32): CRC-32 of the data file's name part, upper case
//    56  nonce (u32): drawn per write-out, repeated in every record
//    60  header checksum (u32): CRC-32 of bytes 0..59 (version 2: and of
//        bytes 64 .. header size - 1)
//    64  version 2 only: length n (u32), then the file part of the name of
//        the commit's super journal (n characters, in the journal's folder)
//   records, one after the other from the header size on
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
//     with the old sizes is there before any table file changes. Header and
//     records are gathered in memory and written in one piece just before
//     the table write that needs them.
//  2. Every byte below a file's old size is saved at most once per
//     write-out, with the value it had when the write-out began. A write
//     announced with its new bytes (SaveChange) saves only the bytes it
//     changes; the others keep their old value through it and are saved
//     by a later write that changes them.
//  3. A rollback writes the images back in journal order and cuts each file
//     to its old size; the scan stops at the first record whose checksum or
//     nonce does not match (a torn tail or a record of an earlier write-out:
//     the bytes it covers were never overwritten by this one).
//  4. A header is made invalid (zeroed or cut off) only after the write-out
//     completed or was rolled back; a journal without a valid header means
//     nothing and may be removed by whoever holds the table's write lock
//     (or the table exclusively) and finds it unused.
//  5. Its writer holds the table's write lock (or the table exclusively)
//     from before the header is written until it is made invalid: a valid
//     header found by somebody who holds that lock belongs to a dead writer
//     and is rolled back before anything reads or writes the table, also by
//     a read-only open (through files opened for writing just for that),
//     and by a session that had the table open before the writer died (at
//     its next read, write or transaction lock of the table);
//     an open that cannot do so (no write access, or no locks to tell that
//     the writer is gone) refuses the table instead of reading it.
//  6. The journal file is opened shared (never exclusively), so that the
//     writers of all processes use the same file; the file system refuses
//     to delete it while any of them has it open.
//  7. A version 2 header is rolled back only while its super journal
//     exists; a journal whose super journal is gone belongs to a commit
//     that was complete and is discarded.
//  8. The data header's change counter (its first four bytes) moves on the
//     disk before a write-out changes any other byte of the table's files
//     (the header is its first write, or the counter is written alone
//     first), with its old image in the journal; a rollback puts those
//     bytes back last, after every other image and the cuts. So while the
//     counter stands where it stood when a session last knew the table
//     whole, nothing of a write-out begun since is in the files: that
//     session need not look at the journal.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/spill_file.h"

namespace kxdb {

constexpr std::int32_t KXDB_JOURNAL_HEADER_SIZE = 64;
constexpr std::int32_t KXDB_JOURNAL_RECORD_HEADER_SIZE = 24;
constexpr const char* KXDB_JOURNAL_EXTENSION = ".jnl";
constexpr const char* KXDB_SUPER_JOURNAL_EXTENSION = ".sjn";
// Longest name of a super journal in a table journal's header.
constexpr std::size_t KXDB_SUPER_JOURNAL_NAME_MAX = 255;

// The journal's name for a table's data file.
std::string JournalFileName(const std::string& dataFileName);
// The identity stored in a journal for a table's data file.
std::uint32_t JournalTableIdentity(const std::string& dataFileName);

// Bytes gathered for the journal: growing the area leaves the new bytes
// uninitialised (every one of them is written before the area goes out).
using TKXDBJournalBytes = std::vector<std::uint8_t, TKXDBUninitializedAllocator<std::uint8_t>>;

class TKXDBTableJournal {
public:
    static constexpr int FileCount = 3;

    // What an open found in a table's journal.
    enum class TRecovery {
        Nothing,            // no journal, or one without a valid header
        RolledBack,         // a dead writer's write-out was undone
        Discarded,          // a write-out whose commit over several tables was complete
        NeedsWriteAccess    // a write-out to undo, but the files cannot be written
    };

    explicit TKXDBTableJournal(TKXDBEngineManager& manager);
    // Closes the journal file; an active journal stays on disk.
    ~TKXDBTableJournal();
    TKXDBTableJournal(const TKXDBTableJournal&) = delete;
    TKXDBTableJournal& operator=(const TKXDBTableJournal&) = delete;

    // The journal of the table with this data file.
    void SetDataFileName(const std::string& dataFileName);
    const std::string& JournalName() const { return journalName_; }

    // A write-out is being journaled.
    bool Active() const { return active_; }
    // The journal file is open (kept between write-outs).
    bool FileOpen() const { return file_ != nullptr; }

    // Starts the journal of a write-out with the files' sizes now (a file
    // not open counts -1); the header is written with the first images.
    // Opens (or creates) the journal file when it is not open yet. When the
    // file holds the valid header of a writer that died, nothing is started:
    // its write-out is rolled back through files (their writes must not be
    // journaled) and the result is false.
    // REQUIRES: not Active(); the caller holds the table's write lock or the
    // table exclusively.
    // With superJournal the write-out belongs to a commit over several
    // tables: the header names that super journal, and the write-out is
    // undone after a crash only while the super journal exists. When Begin
    // rolled back a dead writer's write-out that named one, FoundSuper()
    // tells its name (empty otherwise).
    bool Begin(TKXDBEngineFile* const files[FileCount], const std::uint32_t unitSizes[FileCount], bool sync,
               const std::string& superJournal = std::string());
    const std::string& FoundSuper() const { return foundSuper_; }
    // Bytes a before-image read takes along behind it when the image lies
    // close behind the previous one of the same file (0: each image is read
    // on its own). Process-wide; the default suits a commit of many
    // scattered units.
    static void SetReadAheadBytes(std::int32_t bytes);
    static std::int32_t ReadAheadBytes();
    static constexpr std::int32_t kDefaultReadAheadBytes = 64 * 1024;
    // Before-images taken from bytes read ahead, since the process began.
    static std::int64_t ReadAheadImages();
    // Saves what is not yet saved of [offset, offset + count) of file which,
    // below its old size, before it is overwritten; count 0 stands for a cut
    // of the file at offset (everything behind it). Before the call returns
    // the journal holds the header and every image gathered so far (flushed
    // with sync).
    // REQUIRES: Active(); file is the one given to Begin as which.
    // deferSync: header and images wait in memory for the next call without
    // it (several writes announced together, written and flushed at once).
    void SaveBefore(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count,
                    bool deferSync = false);
    // Announces that [offset, offset + count) of file which will be
    // overwritten with exactly newBytes (count bytes): of what is not yet
    // saved only the bytes that differ from newBytes are saved (waiting in
    // memory like a deferred SaveBefore). The range is remembered as
    // announced; SaveBeforeAnnounced takes the write itself.
    // REQUIRES: Active(); count > 0.
    // currentBytes, when given, are the count bytes the file holds there
    // now (read just before): the bytes not yet saved are compared with
    // them instead of being read again.
    void SaveChange(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count,
                    const std::uint8_t* newBytes, const std::uint8_t* currentBytes = nullptr);
    // Before the write of the bytes announced by SaveChange (the caller
    // guarantees they are the same bytes): nothing more is saved, the
    // journal is written (flushed with sync). A range that was not announced
    // whole is saved as SaveBefore saves it.
    void SaveBeforeAnnounced(int which, TKXDBEngineFile& file, std::int64_t offset, std::int32_t count);
    // Turns flushing of the journal on for the rest of the write-out.
    void SetSync(bool sync);
    // The write-out is complete: the header is made invalid (flushed with
    // sync); the file stays open for the next write-out.
    void Complete();
    // Puts the old images back into the files and cuts them to their old
    // sizes, the change counter last (flushed), then makes the header invalid, closes the journal
    // file and deletes it (unless somebody else has it open). False when
    // that failed: the journal file is then closed and left for the next
    // open.
    // REQUIRES: the caller still holds the table's write lock.
    bool RollBack(TKXDBEngineFile* const files[FileCount]);
    // Closes the journal file without touching it (an active journal is
    // given up and stays on disk for the next open).
    void CloseFile();

    // Rolls back a journal left by a dead writer, through files opened for
    // writing on the names given ("" for none); the journal is opened for
    // reading first, and for writing only when it holds a write-out (then
    // it is deleted after the rollback). With removeUnused an unused journal
    // (no valid header) is deleted too; either delete fails harmlessly
    // while somebody else has the file open.
    // REQUIRES: the caller holds the table's write lock or the table
    // exclusively.
    // A journal whose write-out belongs to a commit over several tables is
    // rolled back only while that commit's super journal exists (its name
    // goes to superJournal); otherwise the commit was complete and the
    // journal is discarded.
    static TRecovery Recover(TKXDBEngineManager& manager, const std::string& dataFileName,
                             const std::string fileNames[FileCount], bool removeUnused,
                             std::string* superJournal = nullptr);
    // Deletes the journal when it has no valid header and nobody has it
    // open; a valid one is left for the next open to roll back.
    // REQUIRES: as Recover.
    static void RemoveUnused(TKXDBEngineManager& manager, const std::string& dataFileName);
    // True when the table's journal holds a write-out (a valid header),
    // found by reading it only.
    // superJournal: the super journal its header names (empty for none).
    static bool HoldsWriteOut(TKXDBEngineManager& manager, const std::string& dataFileName,
                              std::string* superJournal = nullptr);
    // True when the table's journal holds a write-out that is not this
    // journal's own (it is not active): read through the file kept open
    // when there is one (one read), otherwise looked up by name (nothing
    // more than a look at the folder while there is no journal).
    bool HoldsOthersWriteOut();

private:
    // Gathers one record behind the pending ones: the image of
    // [offset, offset + length) of the file as it is now.
    void AddRecord(int which, TKXDBEngineFile& file, std::int64_t offset, std::uint32_t length);
    // The same with the old image given (length bytes).
    void AddRecordBytes(int which, std::int64_t offset, const std::uint8_t* image, std::uint32_t length);
    // A record behind the pending ones with its header filled in; the
    // caller puts the length bytes of the image behind the header and seals
    // it (the checksum over header and image).
    std::uint8_t* NewRecord(int which, std::int64_t offset, std::uint32_t length);
    static void SealRecord(std::uint8_t* record, std::uint32_t length);
    // The parts of [offset, to) of file which that are not saved yet.
    std::vector<std::pair<std::int64_t, std::int64_t>> Unsaved(int which, std::int64_t offset,
                                                                std::int64_t to) const;
    // Adds [from, until) to the saved ranges of file which.
    void MarkSaved(int which, std::int64_t from, std::int64_t until);
    // Writes what is gathered (header first), flushed with sync.
    void WritePending();
    // Opens the journal file, creating it when it is missing.
    void OpenFile(bool sync);
    void EndWriteOut();

    TKXDBEngineManager& manager_;
    std::string dataFileName_;
    std::string journalName_;
    std::unique_ptr<TKXDBEngineFile> file_;
    bool active_ = false;
    bool sync_ = false;
    bool unsynced_ = false;
    // The header of this write-out is in the file.
    bool headerWritten_ = false;
    std::uint32_t nonce_ = 0;
    std::int64_t headerSize_ = KXDB_JOURNAL_HEADER_SIZE;
    std::string foundSuper_;
    // The end of what is written; pending bytes go there.
    std::int64_t end_ = 0;
    TKXDBJournalBytes pending_;
    std::int64_t oldSizes_[FileCount] = {-1, -1, -1};
    // Per file: the byte ranges saved so far, start -> end (exclusive).
    std::map<std::int64_t, std::int64_t> saved_[FileCount];
    // Per file: ranges announced by SaveChange and not written yet, start ->
    // end (exclusive). Inside them every byte is saved or equals the bytes
    // that the announced write puts there.
    std::map<std::int64_t, std::int64_t> announced_[FileCount];
    // The old image of an announced range, read for the comparison.
    std::vector<std::uint8_t> oldImage_;
    // Old bytes read ahead of the before-images asked for, per file: a
    // commit announces its scattered units in ascending order, and the
    // images of neighbours come out of one read instead of one read each.
    // Bytes not saved yet are the bytes the file held when the write-out
    // began (nothing overwrites them before they are saved), so the window
    // serves them as long as the write-out lasts; EndWriteOut drops it.
    struct TReadWindow {
        const TKXDBEngineFile* File = nullptr;
        std::int64_t Start = 0;
        std::int64_t Length = 0;  // bytes the window stands for
        std::int64_t Got = 0;     // of them read; the rest lay behind the file's end
        std::int64_t LastEnd = -1;  // end of the last image taken from this file
        std::vector<std::uint8_t> Bytes;
    };
    TReadWindow window_[FileCount];
    // The old image of [offset, offset + count) of file which into target:
    // from the file's known images, the window, or a read (ahead by up to
    // ReadAheadBytes() when the image lies just behind the previous one);
    // bytes behind the file's end are zero.
    void ReadOld(int which, TKXDBEngineFile& file, std::int64_t offset, std::uint8_t* target, std::int32_t count);
};

// The super journal of a commit over several tables: one small file in the
// database's folder that names the journals of the tables the commit
// writes. It is written (and flushed when the commit flushes) before the
// first table journal names it; each table journal of the commit names it
// in its header; deleting it is the commit's single commit point. After a
// crash a table journal is rolled back while its super journal exists and
// discarded as committed when it is gone.
//
// Layout (little-endian): magic "KXDBSJN1" (8), count (u32), the names
// (length byte and the file part of each table journal's name), CRC-32 of
// everything before it (u32).
class TKXDBSuperJournal {
public:
    // Writes a new super journal under a name of its own in directory
    // (which ends in a separator); with sync the file and the directory
    // entry reach the disk before it returns. Returns its full name.
    static std::string Create(TKXDBEngineManager& manager, const std::string& directory,
                              const std::vector<std::string>& journalNames, bool sync);
    // Deletes it (the commit point); with sync the deletion reaches the
    // disk. False when it is still there.
    static bool Remove(TKXDBEngineManager& manager, const std::string& name, bool sync);
    // The full names of the table journals it lists; false (and none) when
    // it is missing, damaged or cut short.
    static bool ReadList(TKXDBEngineManager& manager, const std::string& name,
                         std::vector<std::string>& journalNames);
    // True when the journal holds a write-out whose header names this
    // super journal.
    static bool NamedBy(TKXDBEngineManager& manager, const std::string& journalName,
                        const std::string& superJournal);
};

}  // namespace kxdb
