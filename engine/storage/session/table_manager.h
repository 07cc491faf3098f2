#pragma once
// The shared state of one table within one database manager.
//
// Every cursor of a database on a table goes through the same table manager.
// It owns the table's data, index and BLOB file with their buffer caches, the
// table's lock state and its copy of the session password that opened it,
// and it counts the opens that hold the files open. It answers the questions
// the files (TKXDBDataFileOwner) and the lock state (TKXDBTableLockOwner)
// ask of their table.
//
// Other sessions and processes notice changes through the change counter in
// the data header: FlushBuffers writes the data header whenever any file of
// the table was written, and RefreshIfChanged compares the counter on disk
// with the one in memory.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/table_journal.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/locks.h"
#include "engine/storage/session/session_passwords.h"

namespace kxdb {


// What a new table is made of (the arguments of table creation).
struct TKXDBTableDefinition {
    std::uint32_t LocaleID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    // The password of an encrypted table (a secret: never logged).
    std::string Password;
    std::string Description;
    std::int32_t IndexPageSize = 4096;
    std::int32_t BlobBlockSize = 512;
    std::int32_t LastAutoInc = 0;
    // Field descriptors with numbers and offsets laid out.
    std::vector<TKXDBFieldDescriptor> Fields;
    // Slot 0: the primary index; an empty key field count gives the default
    // RecordID index. Slots 1..SecondaryIndexCount: the secondary indexes.
    // Slot 31: the text index (the default "Sys Text" slot when its key
    // size is 0).
    std::array<TKXDBIndexDescriptor, kIndexSlotCount> Indexes{};
    std::uint8_t SecondaryIndexCount = 0;
    // The index cache grows instead of writing pages out while the table is
    // open exclusively (ignored for the in-memory database).
    bool GrowIndexCache = false;
};

class TKXDBTableManager : public TKXDBDatabaseTable, public TKXDBDataFileOwner, public TKXDBTableLockOwner {
public:
    TKXDBTableManager(TKXDBDatabaseManager& database, const std::string& tableName, const std::string& displayName);
    // Closes the files when they are still open (without writing).
    ~TKXDBTableManager() override;

    // A factory for TKXDBDatabaseManager::TableManagerFactory.
    static TKXDBTableManagerFactory Factory();

    // ---- Names and session --------------------------------------------------

    std::string GetTableName() override { return TableName(); }
    std::string GetDatabaseName() override;
    bool IsRemote() override;
    TKXDBSessionManager& Session() const;
    TKXDBEngineManager& Engine() const;
    bool InMemory() const;
    // The data, index or BLOB file name (KXDB_TABLE_DATA_FILE ...).
    std::string FileNameOf(int which) const;

    // ---- File life cycle ----------------------------------------------------

    void Open(bool uncounted, bool readDescriptors) override;
    void Close(bool final, bool keepCount) override;
    // A table nobody needs after its last close (a statement's own result):
    // that close drops the changed pages unwritten and deletes the files.
    void SetDeleteFilesOnClose(bool value) { deleteFilesOnClose_ = value; }
    // Whether the open table's data and index files keep their data in
    // memory (none moved to the disk) and together hold no more than bytes,
    // and the table has no BLOB file: such a dropped result may stay as a
    // spare (TKXDBDatabaseTable::SpareResult).
    bool SmallInMemory(std::int64_t bytes);
    void CreateTable(const TKXDBTableDefinition& definition);
    // The same, taking the definition's field descriptors over.
    void CreateTable(TKXDBTableDefinition&& definition);
    void DeleteFiles() override;
    // Deletes the files under the names and kinds the last open or create
    // gave them (the close of a table that is dropped with it).
    void DeletePreparedFiles();
    void RenameFiles(TKXDBDatabaseManager& target, const std::string& newName, bool toBackup) override;
    // Transactions (transactions.cpp): joining, committing and rolling back
    // the table's part of its database's transaction.
    void StartTransaction() override;
    void Commit(bool forceFlush, bool endTransaction) override;
    void Rollback() override;
    std::int32_t TransactionOrder() const override;
    bool HasWriteOut() override;
    std::string WriteOutJournalName() override;
    void BeginGroupCommit(const std::string& superJournal) override;
    bool EndGroupCommit(bool committed, bool written, bool endTransaction) override;
    // Cuts every open file back to its header and empties the caches.
    void TruncateFiles();
    void TruncateIndexFile();
    // Slot 0 becomes the RecordID primary index, slot 31 "Sys Text"; no
    // secondary indexes.
    void SetDefaultIndexDescriptors();

    // True once after an open that rolled back a journal left by a writer
    // that died during a write-out: the table should be verified before use.
    bool TakeRecoveredAtOpen() {
        const bool value = recoveredAtOpen_;
        recoveredAtOpen_ = false;
        return value;
    }
    // The table's rollback journal.
    const TKXDBTableJournal& Journal() const { return *journal_; }

    bool FilesOpen() const { return filesOpen_; }
    bool FilesUnchanged() const override;
    bool IndexRecreated() const { return indexRecreated_; }
    // The cursor that opened the table has rebuilt the primary index of the
    // recreated index file.
    void IndexRebuilt() { indexRecreated_ = false; }
    bool ReadOnlyFiles() const { return readOnlyFiles_; }

    // ---- Headers and descriptors --------------------------------------------

    void ReadHeaders();
    void ReadDescriptors();
    void GetDataHeader(std::uint8_t out[512]) const { dataFile_->GetHeader(out); }
    void GetIndexHeader(std::uint8_t out[512]) const { indexFile_->GetHeader(out); }
    void GetBlobHeader(std::uint8_t out[512]) const;

    std::int32_t GetRecordCount() const { return dataFile_->GetRecordCount(); }
    void SetRecordCount(std::int32_t n) { dataFile_->SetRecordCount(n); }
    void IncRecordCount() { dataFile_->IncRecordCount(); }
    void DecRecordCount() { dataFile_->DecRecordCount(); }
    std::uint16_t GetFieldCount() const { return dataFile_->GetFieldCount(); }
    std::uint16_t GetBlobFieldCount() const { return dataFile_->GetBlobFieldCount(); }
    std::uint16_t GetRecordSize() const { return dataFile_->GetRecordSize(); }
    std::int32_t GetBlobBlockSize() const { return dataFile_->GetBlobBlockSize(); }
    std::int32_t GetIndexPageSize() const { return dataFile_->GetIndexPageSize(); }
    std::uint32_t GetLocaleID() const { return dataFile_->GetLocaleID(); }
    std::uint16_t GetUserMajorVersion() const { return dataFile_->GetUserMajorVersion(); }
    std::uint16_t GetUserMinorVersion() const { return dataFile_->GetUserMinorVersion(); }
    std::uint8_t GetTableVersion() const { return dataFile_->GetTableVersion(); }
    const std::string& GetDescription() const { return dataFile_->GetDescription(); }
    double GetLastUpdated() const { return dataFile_->GetLastUpdated(); }
    std::int32_t GetLastRecordID() const { return dataFile_->GetLastRecordID(); }
    void SetLastRecordID(std::int32_t n) { dataFile_->SetLastRecordID(n); }
    std::int32_t NextRecordID() { return dataFile_->NextRecordID(); }
    std::int32_t GetLastAutoInc() const { return dataFile_->GetLastAutoInc(); }
    void SetLastAutoInc(std::int32_t n) { dataFile_->SetLastAutoInc(n); }
    std::int32_t NextBlobStamp() { return dataFile_->NextBlobStamp(); }
    std::int32_t GetNextFreeRecord() const { return dataFile_->GetNextFreeRecord(); }
    void SetNextFreeRecord(std::int32_t n) { dataFile_->SetNextFreeRecord(n); }
    std::uint32_t GetRecordSlotCount() { return dataFile_->GetBufferCount(); }
    std::int64_t GetDataFileSize() { return dataFile_->GetSize(); }
    std::uint32_t GetDataChangeCount() { return dataFile_->GetChangeCount(); }
    void SetHeaderValues(std::uint32_t localeID, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                         std::int32_t lastAutoInc, std::int32_t blobBlockSize, std::int32_t indexPageSize,
                         const std::string& description, const std::uint8_t passwordDigest[16], bool encrypted);

    TKXDBFieldDescriptor* GetFieldDesc(std::int32_t n) { return dataFile_->GetFieldDesc(n); }
    void UpdateFieldDesc(std::int32_t n, const TKXDBFieldDescriptor& desc) { dataFile_->UpdateFieldDesc(n, desc); }
    TKXDBFieldDescriptor* FindFieldDesc(std::int32_t fieldNo) { return dataFile_->FindFieldDesc(fieldNo); }
    TKXDBFieldDescriptor* FindFieldDescByName(const std::string& name) {
        return dataFile_->FindFieldDescByName(name);
    }
    std::int32_t GetFieldNoByName(const std::string& name) { return dataFile_->GetFieldNoByName(name); }

    std::uint8_t GetSecondaryIndexCount() const { return indexFile_->GetSecondaryIndexCount(); }
    void SetSecondaryIndexCount(std::uint8_t n) { indexFile_->SetSecondaryIndexCount(n); }
    bool IsDefaultPrimaryIndex() const { return indexFile_->IsDefaultPrimaryIndex(); }
    const TKXDBIndexDescriptor& GetIndexDesc(int slot) const { return indexFile_->GetIndexDesc(slot); }
    void SetIndexDesc(int slot, const TKXDBIndexDescriptor& d) { indexFile_->SetIndexDesc(slot, d); }
    void UpdateIndexDescFields(int slot, const TKXDBIndexDescriptor& d) { indexFile_->UpdateIndexDescFields(slot, d); }
    bool IndexNameExists(const std::string& name) const { return indexFile_->IndexNameExists(name); }
    void SetPrimaryIndexDesc(const TKXDBIndexDescriptor& d) { indexFile_->SetPrimaryIndexDesc(d); }
    void AddSecondaryIndexDesc(const TKXDBIndexDescriptor& d) { indexFile_->AddSecondaryIndexDesc(d); }
    void DeleteIndexDesc(int slot, bool remove) { indexFile_->DeleteIndexDesc(slot, remove); }
    std::int32_t GetIndexRootPage(int slot) const { return indexFile_->GetIndexRootPage(slot); }
    void SetIndexRootPage(int slot, std::int32_t page) { indexFile_->SetIndexRootPage(slot, page); }
    std::int32_t GetIndexParamPage(int slot) const { return indexFile_->GetIndexParamPage(slot); }
    void SetIndexParamPage(int slot, std::int32_t page) { indexFile_->SetIndexParamPage(slot, page); }
    std::int32_t GetNextFreePage() const { return indexFile_->GetNextFreePage(); }
    void SetNextFreePage(std::int32_t page) { indexFile_->SetNextFreePage(page); }
    std::uint32_t GetIndexPageCount() { return indexFile_->GetBufferCount(); }
    std::int64_t GetIndexFileSize() { return indexFile_->GetSize(); }
    std::uint32_t GetIndexChangeCount() { return indexFile_->GetChangeCount(); }
    // What a walk over every key of an index found last: whether its keys
    // refer to the records in record-number order, at the table's change
    // counters of that walk (good while they stand there).
    struct TKeyOrderMemo {
        bool Known = false;
        bool InRecordOrder = false;
        std::uint32_t DataChanges = 0;
        std::uint32_t IndexChanges = 0;
    };
    TKeyOrderMemo& KeyOrderMemo(std::uint8_t slot) { return keyOrderMemos_[slot % keyOrderMemos_.size()]; }

    // 0 when the table has no BLOB fields.
    std::int32_t GetNextFreeBlock() const;
    void SetNextFreeBlock(std::int32_t n);
    std::uint32_t GetBlobBlockCount();
    std::int64_t GetBlobFileSize();
    std::uint32_t GetBlobChangeCount();

    // ---- Buffers ------------------------------------------------------------

    // False when another session changed the table: the caller starts over.
    bool GetRecordBuffer(TKXDBFileReader* cursor, std::uint32_t n, bool readAhead, TKXDBReadDirection direction,
                         TKXDBRecord*& record);
    void ReleaseRecordBuffer(TKXDBRecord* record) { dataFile_->ReleaseBuffer(record); }
    bool GetPageBuffer(TKXDBFileReader* cursor, std::int32_t initArgument, std::uint32_t n, TKXDBPage*& page);
    void ReleasePageBuffer(TKXDBPage* page) { indexFile_->ReleaseBuffer(page); }
    bool GetBlockBuffer(TKXDBFileReader* cursor, std::int32_t n, std::uint32_t readAheadBlocks, TKXDBBlock*& block);
    void ReleaseBlockBuffer(TKXDBBlock* block) { blobFile_->ReleaseBuffer(block); }
    // Detached buffers outside the caches.
    std::unique_ptr<TKXDBRecord> NewRecordBuffer();
    std::unique_ptr<TKXDBPage> NewPageBuffer();
    // A page buffer whose data area starts empty (for one that is
    // initialised for an index before use).
    std::unique_ptr<TKXDBPage> NewEmptyPageBuffer();
    // Takes back a cursor's page buffer made by NewEmptyPageBuffer when the
    // cursor closes: the next cursor opened on the table gets it again
    // instead of a new page-sized area (a statement opens and closes
    // several). A pinned or cached page is freed.
    void KeepSparePageBuffer(std::unique_ptr<TKXDBPage> page);

    // Writes changed buffers and headers (see the class comment); the flags
    // write the file's header even when it is unchanged.
    void FlushBuffers(bool end, bool force, bool dataHeader = false, bool indexHeader = false,
                      bool blobHeader = false);
    void MarkHeadersChanged(bool data, bool index, bool blob);
    void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs);
    void FlushOSBuffers();
    // True when another session changed the table; its cached units are then
    // dropped and the headers re-read. Called by whoever just took the
    // table's read, write or transaction lock: a write-out that a writer
    // who died left half done (since this session last looked) is rolled
    // back first, with the rest of its commit over several tables, as the
    // next open would (8968 when that cannot be done now). The journal is
    // looked at only when the change counter stands elsewhere than where
    // this session last knew the table whole (table_journal.h, invariant
    // 8): an unchanged table costs the header read alone.
    bool RefreshIfChanged() override;

    // ---- Passwords and cipher -----------------------------------------------

    const TKXDBPassword& GetPassword() const { return password_; }
    bool IsEncrypted() override;
    void CheckPassword(const std::uint8_t storedDigest[16]) override;
    // The 16 bytes to store for password text: its digest enciphered with its
    // key. The session must hold the password (or the callback adds it).
    void MakePasswordDigest(const std::string& text, std::uint8_t out[16]);
    void EncryptBuffer(void* buffer, std::size_t length) override;
    void DecryptBuffer(void* buffer, std::size_t length) override;

    // ---- State asked by the files and the locks --------------------------------

    bool IsExclusive() override { return Exclusive(); }
    bool IsReadOnly() override { return ReadOnly(); }
    bool InTransaction() override { return TKXDBDatabaseTable::InTransaction(); }
    bool Written() override { return written_; }
    void SetWritten() override { written_ = true; }
    bool StrictChangeDetection() override;
    bool ForceBufferFlush() override;
    std::uint8_t LockRetryCount() override;
    std::uint16_t LockWaitTime() override;
    bool ReadLock(TKXDBFileReader* cursor) override;
    // Saves the old image into the table's rollback journal (started at the
    // first write of a write-out).
    void BeforeFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) override;
    bool KeepsKnownImages() override;
    void PrepareFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) override;
    void PrepareFileChange(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                           const std::uint8_t* newBytes) override;
    // The table's units are written under its write lock, in its
    // transaction, or with the table open exclusively.
    bool MayWriteSpans() override { return !IsRemote(); }
    void PrepareFileRewrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                            const std::uint8_t* newBytes, const std::uint8_t* currentBytes) override;
    void BeforeAnnouncedFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) override;
    std::int32_t GetReadAheadCount(TKXDBFileReader* cursor, std::int32_t base, TKXDBReadDirection direction) override;
    void LogMessage(TKXDBFileReader* cursor, const std::string& message) override;
    std::uint64_t TableIdentity() const override { return dataFile_ ? dataFile_->GetTableIdentity() : 0; }

    // ---- Parts --------------------------------------------------------------

    TKXDBDataFile& DataFile() const { return *dataFile_; }
    TKXDBIndexFile& IndexFile() const { return *indexFile_; }
    TKXDBBlobFile& BlobFile() const { return *blobFile_; }
    TKXDBTableLocks& Locks() const { return *locks_; }
    bool HasBlobFields() const { return dataFile_->GetBlobFieldCount() > 0; }

private:
    void CreateTableFiles(const TKXDBTableDefinition& definition, std::vector<TKXDBFieldDescriptor>* fields);
    // A spare result's last close may leave its files open: both in memory,
    // nothing journaled, no BLOB file, held alone for writing.
    bool SpareFilesMayStay();
    // Ends the open as CloseFiles does, the files left open.
    void SetFilesAside();
    // The kept files can be emptied in place for the definition.
    bool MayRenewKeptFiles(const TKXDBTableDefinition& definition, const std::vector<TKXDBFieldDescriptor>& fields);

    // Names and open modes of the three files.
    void PrepareFiles(bool growIndexCache);
    void OpenIndexFile();
    void CreateIndexFile();
    // Closes the three files and clears the file state.
    void CloseFiles();
    // The table's password entry takes the session's entry; raises 10498
    // when the callback gives up.
    void AskForPassword();
    [[noreturn]] void RaiseNoRights();
    // Database and display name for errors.
    TKXDBErrorItems TableItems();

    // The table's writes are journaled (not for in-memory, temporary,
    // remote or read-only tables).
    bool JournalUsed();
    // Before the files are opened: rolls back a journal whose writer died,
    // holding the table's write lock (nothing when a live writer holds it),
    // also for a read-only open, which opens the files for writing just for
    // that; raises 8968 when they cannot be written (or without locks, when
    // the journal holds a write-out). A journal without a write-out costs
    // no wait for the lock.
    void RecoverJournal();
    // Before the journal: finishes or undoes the file swap of a rewrite
    // that died in it (table_swap.h), waiting a little for one that runs.
    void RecoverSwap();
    // Deletes a journal beside files that are created, renamed or deleted:
    // it cannot belong to them.
    void RemoveLeftJournal();
    // Deletes the journal of the data file unless somebody else has it open
    // or it holds a write-out, under the slot's write lock (taken with one
    // try when not held; no slot: the table is held alone or unlocked).
    // Called when the files close and by opens that find it unused.
    void RemoveUnusedJournal(TKXDBTableLockManager* slot, const std::string& dataName);
    // Under a lock of the table (nobody alive is writing it): rolls back a
    // journal that holds a write-out of a writer that died, taking the
    // write lock for it (a held read lock is given back meanwhile and taken
    // again). True when one was found.
    bool RollBackDeadWriteOut(bool headerMoved);
    // Whether the journal may hold somebody's write-out: read through the
    // journal file this table keeps open, otherwise looked up by name,
    // unless the folder has not changed since a look found no journal.
    bool OthersWriteOutPossible(bool headerMoved);
    // The table is whole at the data header's change counter in memory.
    void NoteWhole();
    // The write-out is complete: the files are flushed when the engine
    // flushes, then the journal is given up.
    void CompleteWriteOut(bool flushToDisk);
    // A write failed: the files are rolled back from the journal and the
    // caches dropped, so the table reads as before the write-out. False
    // when the rollback failed (the journal is left for the next open).
    bool FailWriteOut();
    // Saves what a write of the file replaces (starting the journal).
    // newBytes: the write's bytes are announced (only what they change is
    // saved); announced: the write of bytes announced so; currentBytes:
    // what the file holds there now, read by the caller (with newBytes).
    void JournalWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count, bool deferSync,
                      const std::uint8_t* newBytes = nullptr, bool announced = false,
                      const std::uint8_t* currentBytes = nullptr);

    std::unique_ptr<TKXDBDataFile> dataFile_;
    std::unique_ptr<TKXDBDataFileIndexTable> indexTable_;
    std::unique_ptr<TKXDBIndexFile> indexFile_;
    std::unique_ptr<TKXDBBlobFile> blobFile_;
    std::unique_ptr<TKXDBTableLocks> locks_;
    TKXDBPassword password_;
    bool filesOpen_ = false;
    bool readOnlyFiles_ = false;
    bool indexRecreated_ = false;
    bool written_ = false;
    bool deleteFilesOnClose_ = false;
    // A spare result's files stay open after its last close (filesOpen_
    // stays set): its next creation empties them in place; any other open,
    // delete or rename closes them first.
    bool spareFilesKept_ = false;
    // What the open files of a result were last made for, and their
    // headers and descriptors as the creation set them before writing
    // them: a spare emptied for the same definition takes these over, its
    // descriptors in the files being the same bytes already. Forgotten
    // when the files close.
    struct TNewImages {
        std::uint32_t LocaleID = 0;
        std::uint16_t UserMajorVersion = 0;
        std::uint16_t UserMinorVersion = 0;
        std::int32_t LastAutoInc = 0;
        std::int32_t BlobBlockSize = 0;
        std::int32_t IndexPageSize = 0;
        std::string Description;
        std::vector<TKXDBFieldDescriptor> Fields;
        // Fields' descriptor images (none for a computed field, which is
        // never the same as another).
        std::vector<std::array<std::uint8_t, KXDB_FIELD_DESC_SIZE>> FieldImages;
        std::vector<bool> FieldComputed;
        // The definition's slots 0 to its secondary count, then its text slot.
        std::vector<TKXDBIndexDescriptor> Indexes;
        TKXDBDataHeader DataHeader;
        std::array<std::uint8_t, kIndexHeaderSize> IndexHeader{};
        // The index file's slots as set (0 to the secondary count, text).
        std::vector<TKXDBIndexDescriptor> IndexDescs;
        // The files' descriptor writes when the creation was done.
        std::uint64_t DataDescWrites = 0;
        std::uint64_t IndexDescWrites = 0;
    };
    std::unique_ptr<TNewImages> newImages_;
    // The definition is the one the kept images were made for, and nothing
    // wrote the descriptors since.
    bool MadeForTheSame(const TKXDBTableDefinition& definition, const std::vector<TKXDBFieldDescriptor>& fields) const;
    std::unique_ptr<TKXDBTableJournal> journal_;
    // No journaling (creating files, rolling back).
    bool journalOff_ = false;
    // The current write-out flushes to disk.
    bool syncWriteOut_ = false;
    bool recoveredAtOpen_ = false;
    // The last look for a journal found none, and the folder carried this
    // stamp (far enough behind the clock that any change moves it).
    bool noJournalSeen_ = false;
    std::int64_t journalFolderStamp_ = 0;
    // The data header's change counter when this session last knew the
    // table whole (no write-out in its journal, or its own write-out
    // complete); forgotten when the files close.
    bool wholeAtKnown_ = false;
    std::uint32_t wholeAtCount_ = 0;
    // The write-out under way has moved the change counter on the disk
    // (or needs no mark: the table is held alone).
    bool changeMarked_ = false;
    // Forgotten whenever the files close (other files may open then).
    std::array<TKeyOrderMemo, kIndexSlotCount> keyOrderMemos_{};
    // Page buffers given back by closed cursors (see KeepSparePageBuffer),
    // and the empty page that resets one to the state of a new buffer
    // before it is handed out again. Both go when the files close.
    std::vector<std::unique_ptr<TKXDBPage>> sparePages_;
    std::unique_ptr<TKXDBPage> blankPage_;
    // The super journal of the commit over several tables under way.
    std::string superJournal_;
};

}  // namespace kxdb
