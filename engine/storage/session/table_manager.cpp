#include "engine/storage/session/table_manager.h"

#include "engine/base/first_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>

#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/files/spill_file.h"
#include "engine/base/errors.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// The part of a table name after its last directory separator.
std::string FilePart(const std::string& name) {
    const std::size_t pos = name.find_last_of("\\/");
    return pos == std::string::npos ? name : name.substr(pos + 1);
}


}  // namespace

TKXDBErrorItems TKXDBTableManager::TableItems() {
    TKXDBErrorItems items;
    items.Database = GetDatabaseName();
    items.Table = GetDisplayName();
    return items;
}

TKXDBTableManager::TKXDBTableManager(TKXDBDatabaseManager& database, const std::string& tableName,
                                     const std::string& displayName)
    : TKXDBDatabaseTable(database, tableName, displayName) {
    TKXDBEngineManager& engine = database.EngineManager();
    dataFile_ = std::make_unique<TKXDBDataFile>(this, engine);
    indexTable_ = std::make_unique<TKXDBDataFileIndexTable>(*dataFile_, this);
    indexFile_ = std::make_unique<TKXDBIndexFile>(this, *indexTable_, engine);
    blobFile_ = std::make_unique<TKXDBBlobFile>(this, engine);
    locks_ = std::make_unique<TKXDBTableLocks>(*this, *dataFile_);
    journal_ = std::make_unique<TKXDBTableJournal>(engine);
}

TKXDBTableManager::~TKXDBTableManager() {
    try {
        if (filesOpen_ && !IsRemote()) CloseFiles();
    } catch (...) {
        // Freeing goes on: the files close with their objects.
    }
}

TKXDBTableManagerFactory TKXDBTableManager::Factory() {
    return [](TKXDBDatabaseManager& database, const std::string& tableName,
              const std::string& displayName) -> std::unique_ptr<TKXDBDatabaseTable> {
        return std::make_unique<TKXDBTableManager>(database, tableName, displayName);
    };
}

// ---------------------------------------------------------------------------
// Names and session
// ---------------------------------------------------------------------------

std::string TKXDBTableManager::GetDatabaseName() { return DatabaseManager().GetDatabaseName(); }
bool TKXDBTableManager::IsRemote() { return DatabaseManager().IsRemote(); }
TKXDBSessionManager& TKXDBTableManager::Session() const { return DatabaseManager().SessionManager(); }
TKXDBEngineManager& TKXDBTableManager::Engine() const { return DatabaseManager().EngineManager(); }
bool TKXDBTableManager::InMemory() const { return DatabaseManager().IsMemoryDatabase(); }

std::string TKXDBTableManager::FileNameOf(int which) const {
    return DatabaseManager().TableFileName(TableName(), Temporary(), which);
}

bool TKXDBTableManager::StrictChangeDetection() { return Session().StrictChangeDetection(); }
namespace {

// Whether the table lies in the session's private folder as it is set
// (never the current folder that stands in while none is set): result
// tables and other working tables of this process, which nothing needs
// after a crash, so they are neither journaled nor flushed to disk.
bool InPrivateFolder(TKXDBTableManager& table) { return table.DatabaseManager().IsPrivateFolder(); }

}  // namespace

bool TKXDBTableManager::ForceBufferFlush() { return Session().ForceBufferFlush() && !InPrivateFolder(*this); }
std::uint8_t TKXDBTableManager::LockRetryCount() { return Session().LockRetryCount(); }
std::uint16_t TKXDBTableManager::LockWaitTime() { return Session().LockWaitTime(); }

bool TKXDBTableManager::ReadLock(TKXDBFileReader* /*cursor*/) {
    if (Exclusive() || locks_->Slot() == nullptr) return false;
    return locks_->ReadLock();
}

std::int32_t TKXDBTableManager::GetReadAheadCount(TKXDBFileReader* cursor, std::int32_t base,
                                                  TKXDBReadDirection direction) {
    // The cursor knows which units it will want next.
    return cursor != nullptr ? cursor->GetReadAheadCount(base, direction) : base;
}

// ---------------------------------------------------------------------------
// Rollback journal
// ---------------------------------------------------------------------------

bool TKXDBTableManager::JournalUsed() {
    return !journalOff_ && !InMemory() && !Temporary() && !IsRemote() && !ReadOnly() && !InPrivateFolder(*this);
}

bool TKXDBTableManager::KeepsKnownImages() {
    // The tables that never keep a journal (as RecoverJournal finds none).
    return !(InMemory() || Temporary() || IsRemote() || InPrivateFolder(*this));
}

void TKXDBTableManager::BeforeFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) {
    JournalWrite(file, offset, count, false);
}

void TKXDBTableManager::PrepareFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) {
    JournalWrite(file, offset, count, true);
}

void TKXDBTableManager::PrepareFileChange(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                                          const std::uint8_t* newBytes) {
    JournalWrite(file, offset, count, true, newBytes);
}

void TKXDBTableManager::PrepareFileRewrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                                           const std::uint8_t* newBytes, const std::uint8_t* currentBytes) {
    JournalWrite(file, offset, count, true, newBytes, false, currentBytes);
}

void TKXDBTableManager::BeforeAnnouncedFileWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count) {
    JournalWrite(file, offset, count, false, nullptr, true);
}

void TKXDBTableManager::JournalWrite(TKXDBBufferedFile& file, std::int64_t offset, std::int32_t count,
                                     bool deferSync, const std::uint8_t* newBytes, bool announced,
                                     const std::uint8_t* currentBytes) {
    if (!JournalUsed()) return;
    int which = -1;
    if (&file == dataFile_.get()) which = KXDB_TABLE_DATA_FILE;
    else if (&file == indexFile_.get()) which = KXDB_TABLE_INDEX_FILE;
    else if (&file == blobFile_.get()) which = KXDB_TABLE_BLOB_FILE;
    if (which < 0) return;
    if (!journal_->Active()) {
        journal_->SetDataFileName(dataFile_->FileName());
        // The first write of a write-out: the old sizes go first.
        TKXDBEngineFile* files[TKXDBTableJournal::FileCount] = {
            dataFile_->IsOpen() ? dataFile_.get() : nullptr, indexFile_->IsOpen() ? indexFile_.get() : nullptr,
            HasBlobFields() && blobFile_->IsOpen() ? blobFile_.get() : nullptr};
        std::uint32_t units[TKXDBTableJournal::FileCount] = {0, 0, 0};
        units[0] = dataFile_->GetRecordSize();
        units[1] = static_cast<std::uint32_t>(dataFile_->GetIndexPageSize());
        if (HasBlobFields()) units[2] = static_cast<std::uint32_t>(dataFile_->GetBlobBlockSize());
        const auto begin = [&] {
            // A rollback of a dead writer's journal writes the files unjournaled.
            journalOff_ = true;
            bool started = false;
            try {
                started = journal_->Begin(files, units, syncWriteOut_ || ForceBufferFlush(), superJournal_);
            } catch (...) {
                journalOff_ = false;
                throw;
            }
            journalOff_ = false;
            return started;
        };
        bool started = begin();
        if (!started) {
            // Its commit may have written other tables as well: they go
            // back with it.
            if (!journal_->FoundSuper().empty()) {
                try {
                    DatabaseManager().RecoverSuperJournal(DatabaseManager().Directory() + journal_->FoundSuper());
                } catch (const EKXDBEngineError&) {
                    // Each of them is rolled back by its next open.
                }
            }
            // We hold the table's write lock: that journal's writer died
            // while the table was open here, and its write-out has been
            // rolled back. When the change counter stands where this
            // session last knew the table whole, the files hold just what
            // they held then (the write-out had changed nothing yet, or a
            // rollback cut short before it gave the journal up had put
            // everything back): what it cached stands, and its own
            // write-out goes on.
            if (wholeAtKnown_ && dataFile_->ChangeCountOnDisk() == wholeAtCount_) started = begin();
            // Otherwise what this session cached may have come from it, so
            // its changes are not written (the failed write-out drops the
            // caches) and the caller starts again.
            if (!started) RaiseError(KXDB_KEYORRECDELETED, TableItems());
        }
        // Nobody else has a table open exclusively: nobody needs its mark.
        changeMarked_ = Exclusive();
    }
    // The first write of a write-out moves the data header's change counter
    // before anything else changes (the header itself, written first,
    // moves it with it): other sessions see a write-out begun, whole or cut
    // short, by the counter alone (RollBackDeadWriteOut). Its old image goes
    // into the journal with the images this write saves.
    bool mark = false;
    if (!deferSync && newBytes == nullptr && !changeMarked_) {
        changeMarked_ = true;
        const bool headerFirst = which == KXDB_TABLE_DATA_FILE && count > 0 &&
                                 offset <= KXDB_DATA_CHANGE_COUNT_OFFSET &&
                                 offset + count >= KXDB_DATA_CHANGE_COUNT_OFFSET + KXDB_DATA_CHANGE_COUNT_SIZE;
        if (!headerFirst) {
            journal_->SaveBefore(KXDB_TABLE_DATA_FILE, *dataFile_, KXDB_DATA_CHANGE_COUNT_OFFSET,
                                 KXDB_DATA_CHANGE_COUNT_SIZE, true);
            mark = true;
        }
    }
    if (newBytes != nullptr)
        journal_->SaveChange(which, file, offset, count, newBytes, currentBytes);
    else if (announced)
        journal_->SaveBeforeAnnounced(which, file, offset, count);
    else
        journal_->SaveBefore(which, file, offset, count, deferSync);
    if (mark) dataFile_->WriteChangeMark();
}

void TKXDBTableManager::RecoverSwap() {
    if (InMemory() || Temporary() || IsRemote()) return;
    const std::string dataName = FileNameOf(KXDB_TABLE_DATA_FILE);
    // A file swap of a rewrite that another session runs right now is
    // through in moments: it is waited for a little (the open then finds
    // the new files); one whose process died is finished or undone here.
    constexpr int kSwapWaitSteps = 250;
    constexpr std::uint32_t kSwapWaitMs = 20;
    for (int step = 0; RecoverTableSwap(Engine(), dataName) == TKXDBSwapRecovery::Busy; ++step) {
        // A read-only folder refuses the journal to everybody: no wait.
        if (step == kSwapWaitSteps || ReadOnly()) return;
        OSSleep(kSwapWaitMs);
    }
}

void TKXDBTableManager::RecoverJournal() {
    if (InMemory() || Temporary() || IsRemote() || InPrivateFolder(*this)) return;
    const std::string dataName = FileNameOf(KXDB_TABLE_DATA_FILE);
    if (!Engine().FileExists(JournalFileName(dataName), false)) return;
    TKXDBDatabaseLockManager* lockManager = DatabaseManager().LockManager();
    const bool lockable = lockManager != nullptr && !lockManager->LockingOff();
    TKXDBTableLockManager* slot = nullptr;
    if (lockable) {
        try {
            slot = lockManager->GetTableLock(TableName());
        } catch (const EKXDBEngineError&) {
            return;
        }
    }
    // Without a write-out in it the journal is a live writer's between its
    // write-outs, or one left unused: a dead writer's header stays valid
    // until somebody rolls it back, so looking without a lock misses none.
    if (!TKXDBTableJournal::HoldsWriteOut(Engine(), dataName)) {
        if (!ReadOnly() && lockable) {
            // A writer killed after it wrote a super journal and before any
            // table journal named it leaves that file alone.
            try {
                DatabaseManager().RecoverLeftSuperJournals(JournalFileName(dataName));
            } catch (const EKXDBEngineError&) {
            }
        }
        if (!ReadOnly()) {
            try {
                RemoveUnusedJournal(slot, dataName);
            } catch (const EKXDBEngineError&) {
                // Left: unused, it means nothing.
            }
        }
        return;
    }
    // Without locks nobody can tell whether its writer still runs: the table
    // is in the middle of a write-out either way, and is not served.
    if (!lockable) RaiseError(KXDB_TABLEUNFINISHED, TableItems());
    // The journal's writer holds the table's write lock for as long as the
    // journal holds its write-out: whoever gets the lock knows the writer is
    // gone. An exclusive open takes it too: the table is not held alone
    // before its data file is open.
    // (WriteLock answers whether the transaction byte was taken, not the
    // region: whether the lock is ours to give back is known beforehand.)
    const bool took = !slot->WriteLocked();
    try {
        slot->WriteLock(false);
    } catch (const EKXDBEngineError&) {
        // A live writer keeps it: its journal is its own, and reads wait for
        // its write-out through the read lock.
        return;
    }
    TKXDBFirstError errors;
    TKXDBTableJournal::TRecovery result = TKXDBTableJournal::TRecovery::Nothing;
    std::string super;
    errors.Try([&] {
        const std::string names[TKXDBTableJournal::FileCount] = {dataName, FileNameOf(KXDB_TABLE_INDEX_FILE),
                                                                 FileNameOf(KXDB_TABLE_BLOB_FILE)};
        // A read-only open writes the files just for the rollback.
        result = TKXDBTableJournal::Recover(Engine(), dataName, names, !ReadOnly(), &super);
    });
    if (took) errors.Try([&] { slot->WriteUnlock(false); });
    errors.Rethrow();
    if (result == TKXDBTableJournal::TRecovery::RolledBack) {
        recoveredAtOpen_ = true;
        if (!super.empty()) {
            try {
                DatabaseManager().RecoverSuperJournal(DatabaseManager().Directory() + super);
            } catch (const EKXDBEngineError&) {
                // Each of them is rolled back by its next open.
            }
        }
    }
    // Half-applied data is never served.
    if (result == TKXDBTableJournal::TRecovery::NeedsWriteAccess) RaiseError(KXDB_TABLEUNFINISHED, TableItems());
}

void TKXDBTableManager::RemoveUnusedJournal(TKXDBTableLockManager* slot, const std::string& dataName) {
    // Only whoever holds the write lock (or the table alone) may remove it:
    // a writer of another process opens it under that lock, so it is never
    // deleted between that open and the writer's first write-out.
    if (slot == nullptr || slot->WriteLocked()) {
        TKXDBTableJournal::RemoveUnused(Engine(), dataName);
        return;
    }
    if (slot->ReadLocked()) return;
    // One try: a writer busy with the table has the file in use anyway.
    TKXDBDatabaseLockManager& lockManager = slot->DatabaseLockManager();
    if (!lockManager.ExclusiveLock(0, TKXDBEngineManager::LockRegionSize, slot->TableRegionStart())) return;
    TKXDBFirstError errors;
    errors.Try([&] { TKXDBTableJournal::RemoveUnused(Engine(), dataName); });
    lockManager.ExclusiveUnlock(TKXDBEngineManager::LockRegionSize, slot->TableRegionStart());
    errors.Rethrow();
}

bool TKXDBTableManager::OthersWriteOutPossible(bool headerMoved) {
    if (journal_->FileOpen()) return journal_->HoldsOthersWriteOut();
    const std::string dataName = FileNameOf(KXDB_TABLE_DATA_FILE);
    const std::size_t cut = dataName.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : dataName.substr(0, cut + 1);
    std::int64_t stamp = 0;
    // A journal is made in the folder, which moves the folder's stamp:
    // while the stamp stays, the folder still holds none.
    if (!headerMoved && noJournalSeen_ && OSFolderStamp(folder, stamp) && stamp == journalFolderStamp_) return false;
    const std::int64_t now = OSFileClockNow();
    const bool stamped = OSFolderStamp(folder, stamp);
    const std::string journalName = JournalFileName(dataName);
    const bool exists = Engine().FileExists(journalName, false);
    // A stamp taken in the last two seconds (the coarsest steps a file
    // system stamps in) might not move at the next change: only an older
    // one vouches for the folder.
    constexpr std::int64_t kStampStep = 2'000'000'000;
    noJournalSeen_ = stamped && !exists && stamp < now - kStampStep;
    journalFolderStamp_ = stamp;
    return exists && TKXDBTableJournal::HoldsWriteOut(Engine(), dataName);
}

bool TKXDBTableManager::RollBackDeadWriteOut(bool headerMoved) {
    // Inside a transaction the table was checked when it joined, and its
    // transaction byte has kept every writer out since.
    if (TKXDBDatabaseTable::InTransaction() || !KeepsKnownImages()) return false;
    TKXDBTableLockManager* slot = locks_->Slot();
    if (slot == nullptr || slot->HeldFlags() == 0) return false;
    // Every write-out moves the change counter before it changes anything
    // else, and a rollback puts the counter back only after everything
    // else: while the counter on disk stands where it stood when the table
    // was last seen whole, no write-out has been begun since.
    if (wholeAtKnown_ && dataFile_->GetChangeCount() == wholeAtCount_) return false;
    // A live writer holds the write lock from before its journal header is
    // written until it is made invalid; we hold one of the table's locks,
    // so a write-out in the journal now is one whose writer died.
    if (!OthersWriteOutPossible(headerMoved)) {
        NoteWhole();
        return false;
    }
    const bool hadRead = slot->ReadLocked();
    TKXDBFirstError errors;
    // Under the write lock (nothing when another session is rolling it
    // back right now: the read lock below waits for it to finish).
    errors.Try([&] { RecoverJournal(); });
    if (hadRead && !slot->ReadLocked()) errors.Try([&] { slot->ReadLock(); });
    errors.Rethrow();
    noJournalSeen_ = false;
    // Still there: it could not be rolled back now (another session kept
    // the write lock from us); half a change is never served.
    if (OthersWriteOutPossible(true)) RaiseError(KXDB_TABLEUNFINISHED, TableItems());
    return true;
}

void TKXDBTableManager::RemoveLeftJournal() {
    if (InMemory() || IsRemote() || InPrivateFolder(*this)) return;
    const std::string name = JournalFileName(FileNameOf(KXDB_TABLE_DATA_FILE));
    if (Engine().FileExists(name, false)) Engine().DeleteFile(name, false);
}

void TKXDBTableManager::CompleteWriteOut(bool flushToDisk) {
    if (!journal_->Active()) return;
    if (flushToDisk) {
        // Every change of this write-out is on disk before its journal goes.
        if (dataFile_->IsOpen()) dataFile_->FlushOSBuffers();
        if (indexFile_->IsOpen()) indexFile_->FlushOSBuffers();
        if (HasBlobFields() && blobFile_->IsOpen()) blobFile_->FlushOSBuffers();
    }
    journal_->Complete();
    // Our own write-out is whole, at the counter its header carries.
    if (dataFile_->IsOpen() && !dataFile_->HeaderChangedFlag()) NoteWhole();
}

void TKXDBTableManager::NoteWhole() {
    wholeAtKnown_ = true;
    wholeAtCount_ = dataFile_->GetChangeCount();
}

bool TKXDBTableManager::FailWriteOut() {
    bool rolledBack = true;
    if (journal_->Active()) {
        TKXDBEngineFile* files[TKXDBTableJournal::FileCount] = {
            dataFile_->IsOpen() ? dataFile_.get() : nullptr, indexFile_->IsOpen() ? indexFile_.get() : nullptr,
            HasBlobFields() && blobFile_->IsOpen() ? blobFile_.get() : nullptr};
        journalOff_ = true;
        rolledBack = journal_->RollBack(files);
        journalOff_ = false;
    }
    // What the caches held belongs to the failed write-out.
    try {
        DiscardBuffers(true, true, indexFile_->IsOpen());
    } catch (...) {
    }
    return rolledBack;
}

void TKXDBTableManager::LogMessage(TKXDBFileReader* cursor, const std::string& message) {
    // The log belongs to the cursor that runs verify or repair; without one
    // there is nobody to tell.
    if (cursor != nullptr) cursor->LogMessage(message);
}

// ---------------------------------------------------------------------------
// File life cycle
// ---------------------------------------------------------------------------

void TKXDBTableManager::PrepareFiles(bool growIndexCache) {
    const bool inMemory = InMemory();
    const bool spill = !inMemory && DatabaseManager().TableKeptInMemory(TableName());
    TKXDBEngineFile* files[3] = {dataFile_.get(), indexFile_.get(), blobFile_.get()};
    for (int which = 0; which < 3; ++which) {
        TKXDBEngineFile& file = *files[which];
        file.SetFileName(FileNameOf(which));
        file.SetExclusive(Exclusive());
        file.SetReadOnly(ReadOnly());
        file.SetInMemory(inMemory);
        file.SetSpillFromMemory(spill);
        file.SetTemporary(Temporary());
    }
    indexFile_->SetNoReuseWhenExclusive(growIndexCache && !inMemory);
}

void TKXDBTableManager::Open(bool uncounted, bool readDescriptors) {
    // A spare's files set aside are opened afresh, as any closed files.
    if (spareFilesKept_) CloseFiles();
    if (!uncounted) IncOpenCount();
    if (filesOpen_) return;
    if (IsRemote()) {
        // The server holds the files.
        filesOpen_ = true;
        return;
    }
    try {
        indexRecreated_ = false;
        filesOpen_ = true;
        // The first lock looks at the journal.
        wholeAtKnown_ = false;
        PrepareFiles(false);
        RecoverSwap();
        RecoverJournal();

        dataFile_->Open();
        // The page and block sizes decide every buffer of the other two
        // files: a damaged header must not make them huge.
        const std::int32_t pageSize = dataFile_->GetIndexPageSize();
        const std::int32_t blockSize = dataFile_->GetBlobBlockSize();
        if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize ||
            (HasBlobFields() && (blockSize < kMinBlobBlockSize || blockSize > kMaxBlobBlockSize)))
            RaiseError(KXDB_HEADERCORRUPT, {.Database = DatabaseManager().GetDatabaseName(), .Table = TableName()});
        bool readOnly = ReadOnly() || dataFile_->ReadOnly();
        bool readOnlyFiles = dataFile_->FileReadOnly();
        if (readOnlyFiles) readOnly = true;
        SetReadOnly(readOnly);

        OpenIndexFile();
        readOnly = readOnly || indexFile_->ReadOnly();
        readOnlyFiles = readOnlyFiles || indexFile_->FileReadOnly();
        if (HasBlobFields()) {
            blobFile_->SetBlockSize(static_cast<std::uint32_t>(dataFile_->GetBlobBlockSize()));
            blobFile_->Open();
            readOnly = readOnly || blobFile_->ReadOnly();
            readOnlyFiles = readOnlyFiles || blobFile_->FileReadOnly();
        }
        readOnlyFiles_ = readOnlyFiles;
        SetReadOnly(readOnly || readOnlyFiles);
        // Files that another session of this process still holds open were
        // opened before: whether they may be written is asked of the system
        // now (made read-only since, they are read-only here too).
        if (!readOnlyFiles_ && !FilesUnchanged()) {
            readOnlyFiles_ = true;
            SetReadOnly(true);
        }

        TKXDBDatabaseLockManager* lockManager = DatabaseManager().LockManager();
        TKXDBTableLockManager* slot = nullptr;
        if (!Exclusive() && !readOnlyFiles_ && lockManager != nullptr && !lockManager->LockingOff())
            slot = lockManager->GetTableLock(TableName());
        locks_->SetSlot(slot);

        // A damaged header or descriptor is refused here, before any record
        // is read or written through it (repair opens without the check).
        // The check compares the headers with the files' sizes: both are
        // taken under one read lock, so that another process's append
        // between the two is never mistaken for damage.
        const auto verifyHeaders = [&] {
            if (!readDescriptors) return;
            dataFile_->VerifyHeader();
            if (!indexRecreated_) indexFile_->VerifyHeader();
            if (HasBlobFields()) blobFile_->VerifyHeader();
        };
        if (slot != nullptr) {
            const bool took = slot->ReadLock();
            try {
                ReadHeaders();
                if (readDescriptors) ReadDescriptors();
                verifyHeaders();
            } catch (...) {
                if (took) {
                    try {
                        slot->ReadUnlock();
                    } catch (...) {
                    }
                }
                throw;
            }
            if (took) slot->ReadUnlock();
        } else {
            // Exclusive or without locks: nobody else writes the files.
            verifyHeaders();
        }
    } catch (...) {
        // Nothing was changed yet: whatever was opened is closed without
        // writing, and the open is not counted.
        if (!uncounted) DecOpenCount();
        try {
            locks_->ReleaseLocks(false);
        } catch (...) {
        }
        try {
            CloseFiles();
        } catch (...) {
        }
        throw;
    }
}

void TKXDBTableManager::OpenIndexFile() {
    try {
        indexFile_->Open();
        return;
    } catch (const EKXDBEngineError& e) {
        // A missing index file is rebuilt empty, and only when nobody else
        // can be using the table. An index file that exists but cannot be
        // read is damage: it is reported, never replaced.
        if (e.ErrorCode() != KXDB_OSENOENT || !Exclusive() || ReadOnly()) throw;
    }
    CreateIndexFile();
}

void TKXDBTableManager::CreateIndexFile() {
    // A new file has nothing to roll back to.
    journalOff_ = true;
    struct JournalOn {
        bool& off;
        ~JournalOn() { off = false; }
    } on{journalOff_};
    indexRecreated_ = true;
    indexFile_->CreateNew();
    SetDefaultIndexDescriptors();
    indexFile_->WriteHeader(true);
    indexFile_->WriteIndexDescs(true);
    indexFile_->ResetCache();
}

void TKXDBTableManager::SetDefaultIndexDescriptors() {
    indexFile_->SetSecondaryIndexCount(0);
    indexFile_->SetIndexDesc(kPrimaryIndexSlot, DefaultPrimaryIndexDescriptor());
    // The text index as every table has it: no fields yet, fully
    // compressed word keys without key statistics.
    TKXDBIndexDescriptor text;
    text.Name = kTextIndexName;
    text.KeySize = kTextIndexKeySize;
    text.Compression = icFull;
    text.NoKeyStatistics = true;
    indexFile_->SetIndexDesc(kTextIndexSlot, text);
}

void TKXDBTableManager::Close(bool final, bool keepCount) {
    if (!filesOpen_) return;
    if (!keepCount) DecOpenCount();
    if (OpenCount() > 0 || InTransaction()) return;

    TKXDBFirstError errors;
    if (IsRemote()) {
        errors.Try([&] { locks_->ReleaseLocks(false); });
        filesOpen_ = false;
        errors.Rethrow();
        return;
    }

    if (Exclusive() && !ReadOnly()) {
        // A spare result is made anew before anybody reads it again.
        if ((Temporary() && final) || deleteFilesOnClose_ || SpareResult())
            errors.Try([&] { DiscardBuffers(true, false, false); });
        else
            errors.Try([&] { FlushBuffers(true, false); });
    }
    errors.Try([&] { locks_->ReleaseLocks(false); });
    errors.Try([&] { locks_->ReleaseSemaphores(); });
    if (TKXDBTableLockManager* slot = locks_->Slot()) {
        errors.Try([&] {
            if (slot->ReadLocked()) slot->ReadUnlock();
        });
        errors.Try([&] {
            if (slot->WriteLocked())
                slot->WriteUnlock(slot->TransLocked());
            else if (slot->TransLocked())
                slot->TransUnlock();
        });
    }

    // A spare result keeps its files open (in memory) for the next result,
    // which empties them in place.
    if (SpareResult() && !keepCount && !errors.Failed() && !deleteFilesOnClose_ && SpareFilesMayStay()) {
        errors.Try([&] { SetFilesAside(); });
        if (!errors.Failed()) return;
    }
    // A table kept after use keeps its files only while it holds no journal
    // of its own writes: a table written through keeps nothing back.
    const bool keptAfterUse = KeptAfterUse() && !written_ && !journal_->FileOpen();
    if ((DatabaseManager().KeepTablesOpen() || keptAfterUse) && !keepCount && !Exclusive() && !deleteFilesOnClose_) {
        errors.Rethrow();
        return;
    }
    errors.Try([&] { CloseFiles(); });
    if (deleteFilesOnClose_) {
        deleteFilesOnClose_ = false;
        errors.Try([&] { DeletePreparedFiles(); });
    }
    errors.Rethrow();
}

bool TKXDBTableManager::FilesUnchanged() const {
    if (!filesOpen_ || DatabaseManager().IsRemote()) return true;
    const auto unchanged = [](const TKXDBEngineFile& file) {
        // Memory files change only through the engine.
        const auto* disk = dynamic_cast<const TKXDBPhysicalFile*>(file.IsOpen() ? file.SharedFile() : nullptr);
        if (disk == nullptr || disk->OSHandle() == kOSInvalidHandle) return true;
        bool named = false;
        bool ownerWritable = false;
        if (!OSOpenFileState(disk->OSHandle(), named, ownerWritable)) return false;
        return named && (ownerWritable || file.FileReadOnly());
    };
    return unchanged(*dataFile_) && unchanged(*indexFile_) && unchanged(*blobFile_);
}

void TKXDBTableManager::CloseFiles() {
    spareFilesKept_ = false;
    sparePages_.clear();
    blankPage_.reset();
    newImages_.reset();
    keyOrderMemos_.fill(TKeyOrderMemo{});
    TKXDBFirstError errors;
    // Writes made outside a flush (an exclusive table's cache making room)
    // are the table's state now.
    errors.Try([&] { CompleteWriteOut(ForceBufferFlush()); });
    errors.Try([&] { indexFile_->Close(); });
    errors.Try([&] { blobFile_->Close(); });
    errors.Try([&] { dataFile_->Close(); });
    errors.Try([&] { journal_->Complete(); });
    const bool journalOpen = journal_->FileOpen();
    journal_->CloseFile();
    if (journalOpen) {
        // The journal kept open between write-outs goes with the last user.
        try {
            // After the files closed the table is no longer held alone: the
            // removal takes the write lock like any other.
            TKXDBTableLockManager* slot = locks_->Slot();
            TKXDBDatabaseLockManager* lockManager = DatabaseManager().LockManager();
            if (slot == nullptr && lockManager != nullptr && !lockManager->LockingOff())
                slot = lockManager->GetTableLock(TableName());
            RemoveUnusedJournal(slot, dataFile_->FileName());
        } catch (const EKXDBEngineError&) {
            // Left as it is: unused, it means nothing.
        }
    }
    locks_->SetSlot(nullptr);
    indexRecreated_ = false;
    written_ = false;
    readOnlyFiles_ = false;
    filesOpen_ = false;
    wholeAtKnown_ = false;
    // Read-only forced by the files ends with them.
    SetReadOnly(DatabaseManager().ReadOnly());
    errors.Rethrow();
}

void TKXDBTableManager::CreateTable(const TKXDBTableDefinition& definition) { CreateTableFiles(definition, nullptr); }

void TKXDBTableManager::CreateTable(TKXDBTableDefinition&& definition) {
    CreateTableFiles(definition, &definition.Fields);
}

bool TKXDBTableManager::SpareFilesMayStay() {
    if (!TKXDBDatabaseManager::KeepSpareFilesByDefault() || IsRemote() || !Exclusive() || Temporary() ||
        ReadOnly() || InTransaction() || HasBlobFields() || journal_->FileOpen())
        return false;
    for (TKXDBEngineFile* file : {static_cast<TKXDBEngineFile*>(dataFile_.get()),
                                  static_cast<TKXDBEngineFile*>(indexFile_.get())}) {
        const TKXDBFile* shared = file->IsOpen() ? file->SharedFile() : nullptr;
        if (shared == nullptr || !shared->KeepsDataInMemory()) return false;
    }
    return true;
}

void TKXDBTableManager::SetFilesAside() {
    // What CloseFiles ends besides the files themselves.
    keyOrderMemos_.fill(TKeyOrderMemo{});
    CompleteWriteOut(false);
    locks_->SetSlot(nullptr);
    indexRecreated_ = false;
    written_ = false;
    readOnlyFiles_ = false;
    SetReadOnly(DatabaseManager().ReadOnly());
    spareFilesKept_ = true;
}

bool TKXDBTableManager::MayRenewKeptFiles(const TKXDBTableDefinition& definition,
                                           const std::vector<TKXDBFieldDescriptor>& fields) {
    if (definition.Encrypted || definition.GrowIndexCache || !SpareFilesMayStay()) return false;
    // The files were named and opened for a result of the private folder
    // (exclusive, kept in memory): the next one is the same.
    if (!DatabaseManager().TableKeptInMemory(TableName())) return false;
    // Files made anew give their memory back and take it again as they
    // grow, each step within the memory bound of such files or moved to the
    // disk: the memory the kept files hold must be within that bound too.
    if (!SpillFilesWithinMemoryLimit()) return false;
    return std::none_of(fields.begin(), fields.end(),
                        [](const TKXDBFieldDescriptor& d) { return d.FieldType == kxftBLOB; });
}

namespace {

// Whether a field gives its file the same descriptor image (whatever items
// the image holds) as the kept field whose image is given, and both take
// room in the record.
bool SameStoredField(const TKXDBFieldDescriptor& a, const TKXDBFieldDescriptor& kept, bool keptComputed,
                     const std::array<std::uint8_t, KXDB_FIELD_DESC_SIZE>& keptImage) {
    if (a.Computed || keptComputed) return false;
    // Most often the very field again; otherwise texts cut to their widths
    // may still give the same image.
    if (SameStoredFieldItems(a, kept)) return true;
    std::array<std::uint8_t, KXDB_FIELD_DESC_SIZE> image;
    WriteFieldDescriptor(a, image.data());
    return image == keptImage;
}

}  // namespace

bool TKXDBTableManager::MadeForTheSame(const TKXDBTableDefinition& definition,
                                       const std::vector<TKXDBFieldDescriptor>& fields) const {
    const TNewImages* made = newImages_.get();
    if (made == nullptr || definition.Encrypted || made->DataDescWrites != dataFile_->DescriptorWrites() ||
        made->IndexDescWrites != indexFile_->DescriptorWrites())
        return false;
    if (definition.LocaleID != made->LocaleID || definition.UserMajorVersion != made->UserMajorVersion ||
        definition.UserMinorVersion != made->UserMinorVersion || definition.LastAutoInc != made->LastAutoInc ||
        definition.BlobBlockSize != made->BlobBlockSize || definition.IndexPageSize != made->IndexPageSize ||
        definition.Description != made->Description || fields.size() != made->Fields.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!SameStoredField(fields[i], made->Fields[i], made->FieldComputed[i], made->FieldImages[i])) return false;
    const int secondaries = std::min<int>(definition.SecondaryIndexCount, kMaxSecondaryIndexes);
    if (made->Indexes.size() != static_cast<std::size_t>(secondaries + 2)) return false;
    for (int slot = 0; slot <= secondaries; ++slot)
        if (!(definition.Indexes[slot] == made->Indexes[static_cast<std::size_t>(slot)])) return false;
    return definition.Indexes[kTextIndexSlot] == made->Indexes.back();
}

void TKXDBTableManager::CreateTableFiles(const TKXDBTableDefinition& definition,
                                         std::vector<TKXDBFieldDescriptor>* fields) {
    // A spare's files kept open are emptied in place for a table like it,
    // else closed first (and made anew).
    bool renew = false;
    const std::vector<TKXDBFieldDescriptor>& given = fields != nullptr ? *fields : definition.Fields;
    if (spareFilesKept_) {
        renew = MayRenewKeptFiles(definition, given);
        if (!renew) CloseFiles();
        spareFilesKept_ = false;
    }
    IncOpenCount();
    filesOpen_ = true;
    if (IsRemote()) return;

    bool dataCreated = false;
    bool indexCreated = false;
    bool blobCreated = false;
    // New files have nothing to roll back to.
    journalOff_ = true;
    struct JournalOn {
        bool& off;
        ~JournalOn() { off = false; }
    } on{journalOff_};
    try {
        indexRecreated_ = false;
        if (renew && MadeForTheSame(definition, given)) {
            // The same table again: the headers as they were made, the
            // descriptors as the files hold them.
            const TNewImages& made = *newImages_;
            dataCreated = true;
            dataFile_->RenewInPlace(static_cast<std::uint16_t>(given.size()));
            dataFile_->TakeNewHeader(made.DataHeader, fields != nullptr ? std::move(*fields)
                                                                        : std::vector<TKXDBFieldDescriptor>(given));
            dataFile_->WriteHeader(true);
            dataFile_->ResetCache();
            indexCreated = true;
            indexFile_->RenewInPlaceAs(made.IndexHeader, made.IndexDescs);
            indexFile_->WriteHeader(true);
            indexFile_->ResetCache();
            return;
        }
        newImages_.reset();
        // Results of the private folder keep what they were made for.
        std::unique_ptr<TNewImages> made;
        if (!definition.Encrypted && Exclusive() && DatabaseManager().TableKeptInMemory(TableName()) &&
            TKXDBDatabaseManager::KeepSpareFilesByDefault()) {
            made = std::make_unique<TNewImages>();
            made->LocaleID = definition.LocaleID;
            made->UserMajorVersion = definition.UserMajorVersion;
            made->UserMinorVersion = definition.UserMinorVersion;
            made->LastAutoInc = definition.LastAutoInc;
            made->BlobBlockSize = definition.BlobBlockSize;
            made->IndexPageSize = definition.IndexPageSize;
            made->Description = definition.Description;
            made->Fields = given;
            made->FieldImages.resize(given.size());
            made->FieldComputed.resize(given.size());
            for (std::size_t i = 0; i < given.size(); ++i) {
                made->FieldComputed[i] = given[i].Computed;
                if (!given[i].Computed) WriteFieldDescriptor(given[i], made->FieldImages[i].data());
            }
            const int secondaries = std::min<int>(definition.SecondaryIndexCount, kMaxSecondaryIndexes);
            for (int slot = 0; slot <= secondaries; ++slot) made->Indexes.push_back(definition.Indexes[slot]);
            made->Indexes.push_back(definition.Indexes[kTextIndexSlot]);
        }
        if (renew) {
            // Named and prepared already, without a journal.
            dataCreated = true;
            dataFile_->RenewInPlace(static_cast<std::uint16_t>(std::min<std::size_t>(given.size(), 0xFFFF)));
        } else {
            PrepareFiles(definition.GrowIndexCache);
            // A journal of a table of the same name that is gone does not
            // belong to the new files. A table that must be new and whose
            // data file is there now belongs to another creator: its journal
            // stays, and the create below refuses the file.
            const bool mustBeNew = CreateMustBeNew();
            if (!mustBeNew || !Engine().FileExists(dataFile_->FileName(), dataFile_->InMemory()))
                RemoveLeftJournal();
            dataFile_->SetCreateMustBeNew(mustBeNew);
            try {
                dataFile_->CreateNew();
            } catch (...) {
                dataFile_->SetCreateMustBeNew(false);
                throw;
            }
            dataFile_->SetCreateMustBeNew(false);
            dataCreated = true;
        }
        TKXDBDigest digest{};
        if (definition.Encrypted) {
            Session().AddPassword(definition.Password);
            MakePasswordDigest(definition.Password, digest.data());
        }
        dataFile_->SetHeaderValues(definition.LocaleID, definition.UserMajorVersion, definition.LastAutoInc,
                                   definition.BlobBlockSize, definition.IndexPageSize, definition.Description,
                                   digest.data(), definition.Encrypted, definition.UserMinorVersion);
        if (fields != nullptr)
            dataFile_->SetFieldDescs(std::move(*fields));
        else
            dataFile_->SetFieldDescs(definition.Fields);
        if (made != nullptr) made->DataHeader = dataFile_->Header();
        dataFile_->WriteHeader(true);
        dataFile_->WriteFieldDescs();
        dataFile_->ResetCache();

        if (renew)
            indexFile_->RenewInPlace();
        else
            indexFile_->CreateNew();
        indexCreated = true;
        SetDefaultIndexDescriptors();
        if (definition.Indexes[kPrimaryIndexSlot].KeyFieldCount > 0)
            indexFile_->SetPrimaryIndexDesc(definition.Indexes[kPrimaryIndexSlot]);
        const int secondaries = std::min<int>(definition.SecondaryIndexCount, kMaxSecondaryIndexes);
        for (int slot = 1; slot <= secondaries; ++slot) indexFile_->AddSecondaryIndexDesc(definition.Indexes[slot]);
        if (definition.Indexes[kTextIndexSlot].KeySize != 0)
            indexFile_->SetIndexDesc(kTextIndexSlot, definition.Indexes[kTextIndexSlot]);
        if (made != nullptr) {
            indexFile_->GetHeader(made->IndexHeader.data());
            const int last = std::min<int>(indexFile_->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
            for (int slot = 0; slot <= last; ++slot) made->IndexDescs.push_back(indexFile_->GetIndexDesc(slot));
            made->IndexDescs.push_back(indexFile_->GetIndexDesc(kTextIndexSlot));
        }
        indexFile_->WriteHeader(true);
        indexFile_->WriteIndexDescs(true);
        indexFile_->ResetCache();
        if (made != nullptr && !HasBlobFields()) {
            made->DataDescWrites = dataFile_->DescriptorWrites();
            made->IndexDescWrites = indexFile_->DescriptorWrites();
            newImages_ = std::move(made);
        }

        if (HasBlobFields()) {
            blobFile_->SetBlockSize(static_cast<std::uint32_t>(definition.BlobBlockSize));
            blobFile_->CreateNew();
            blobCreated = true;
            blobFile_->WriteHeader(true);
            blobFile_->ResetCache();
        }
    } catch (...) {
        // Only the files this create made are removed: a file that could not
        // be created may belong to somebody else.
        newImages_.reset();
        const bool inMemory = InMemory();
        // Files renewed in place are this table's own: they go like new ones.
        auto drop = [&](TKXDBBufferedFile& file, bool created) {
            try {
                file.Close();
            } catch (...) {
            }
            if (created) Engine().DeleteFile(file.FileName(), inMemory);
        };
        drop(*blobFile_, blobCreated);
        drop(*indexFile_, indexCreated);
        drop(*dataFile_, dataCreated);
        DecOpenCount();
        filesOpen_ = false;
        indexRecreated_ = false;
        written_ = false;
        throw;
    }
}

bool TKXDBTableManager::SmallInMemory(std::int64_t bytes) {
    if (IsRemote() || !filesOpen_ || HasBlobFields()) return false;
    std::int64_t total = 0;
    for (TKXDBEngineFile* file : {static_cast<TKXDBEngineFile*>(dataFile_.get()),
                                  static_cast<TKXDBEngineFile*>(indexFile_.get())}) {
        TKXDBFile* shared = file->IsOpen() ? file->SharedFile() : nullptr;
        if (shared == nullptr || !shared->KeepsDataInMemory()) return false;
        // The size of the data in memory, asked without moving the file's
        // position.
        total += shared->GetFileSize();
    }
    return total <= bytes;
}

void TKXDBTableManager::DeleteFiles() {
    if (spareFilesKept_) CloseFiles();
    if (IsRemote()) return;
    PrepareFiles(false);
    DeletePreparedFiles();
}

void TKXDBTableManager::DeletePreparedFiles() {
    if (IsRemote()) return;
    const bool inMemory = InMemory();
    // The files of a table kept in memory are known to the registry alone
    // (the preparation just named the files and asked for that).
    const bool registered = dataFile_->SpillFromMemory();
    RemoveLeftJournal();
    const TKXDBEngineFile* files[3] = {dataFile_.get(), indexFile_.get(), blobFile_.get()};
    for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE}) {
        const std::string& name = files[which]->FileName();
        // The BLOB file is optional; the data and index file are expected.
        if (which == KXDB_TABLE_BLOB_FILE &&
            !(registered ? Engine().FileRegistered(name, false) : Engine().FileExists(name, inMemory)))
            continue;
        const std::int32_t result = Engine().DeleteFile(name, inMemory);
        if (result < 0)
            RaiseError(static_cast<std::uint16_t>(-result),
                       TableItems());
    }
}

void TKXDBTableManager::RenameFiles(TKXDBDatabaseManager& target, const std::string& newName, bool toBackup) {
    if (spareFilesKept_) CloseFiles();
    if (IsRemote()) return;
    TKXDBEngineManager& engine = Engine();
    const bool inMemory = InMemory();
    const std::string dataExt = Temporary() ? engine.TableDataTempExtension() : engine.TableDataExtension();
    const std::string part = FilePart(newName);
    RemoveLeftJournal();
    for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE}) {
        const std::string oldFile = FileNameOf(which);
        if (!engine.FileExists(oldFile, inMemory)) continue;
        std::string newFile;
        if (toBackup) {
            const std::string& ext = which == KXDB_TABLE_DATA_FILE    ? engine.TableDataBackupExtension()
                                     : which == KXDB_TABLE_INDEX_FILE ? engine.TableIndexBackupExtension()
                                                                      : engine.TableBlobBackupExtension();
            newFile = target.Directory() + MakeTableFileName(part, dataExt, ext);
            if (engine.FileExists(newFile, inMemory)) {
                const std::int32_t removed = engine.DeleteFile(newFile, inMemory);
                if (removed < 0)
                    RaiseError(static_cast<std::uint16_t>(-removed),
                               TableItems());
            }
        } else {
            newFile = target.TableFileName(part, Temporary(), which);
        }
        const std::int32_t result = engine.RenameFile(oldFile, inMemory, newFile);
        if (result < 0)
            RaiseError(static_cast<std::uint16_t>(-result), TableItems());
    }
}

void TKXDBTableManager::TruncateFiles() {
    try {
        if (dataFile_->IsOpen()) dataFile_->Truncate();
        if (indexFile_->IsOpen()) indexFile_->Truncate();
        if (HasBlobFields() && blobFile_->IsOpen()) blobFile_->Truncate();
    } catch (...) {
        FailWriteOut();
        throw;
    }
    DiscardBuffers(true, false, false);
}

void TKXDBTableManager::TruncateIndexFile() {
    if (!indexFile_->IsOpen()) return;
    indexFile_->Truncate();
    indexFile_->ClearBuffers();
    indexFile_->TrimBuffers();
}

// ---------------------------------------------------------------------------
// Headers and descriptors
// ---------------------------------------------------------------------------

void TKXDBTableManager::ReadHeaders() {
    dataFile_->ReadHeader();
    indexFile_->ReadHeader();
    if (HasBlobFields() && blobFile_->IsOpen()) blobFile_->ReadHeader();
}

void TKXDBTableManager::ReadDescriptors() {
    dataFile_->ReadFieldDescs();
    if (!indexRecreated_) indexFile_->ReadIndexDescs();
}

void TKXDBTableManager::GetBlobHeader(std::uint8_t out[512]) const {
    if (HasBlobFields() && blobFile_->IsOpen())
        blobFile_->GetHeader(out);
    else
        std::memset(out, 0, 512);
}

void TKXDBTableManager::SetHeaderValues(std::uint32_t localeID, std::uint16_t userMajorVersion,
                                        std::uint16_t userMinorVersion, std::int32_t lastAutoInc,
                                        std::int32_t blobBlockSize, std::int32_t indexPageSize,
                                        const std::string& description, const std::uint8_t passwordDigest[16],
                                        bool encrypted) {
    dataFile_->SetHeaderValues(localeID, userMajorVersion, lastAutoInc, blobBlockSize, indexPageSize, description,
                               passwordDigest, encrypted, userMinorVersion);
}

std::int32_t TKXDBTableManager::GetNextFreeBlock() const {
    return HasBlobFields() && blobFile_->IsOpen() ? blobFile_->GetNextFreeBlock() : 0;
}
void TKXDBTableManager::SetNextFreeBlock(std::int32_t n) {
    if (HasBlobFields() && blobFile_->IsOpen()) blobFile_->SetNextFreeBlock(n);
}
std::uint32_t TKXDBTableManager::GetBlobBlockCount() {
    return HasBlobFields() && blobFile_->IsOpen() ? blobFile_->GetBufferCount() : 0;
}
std::int64_t TKXDBTableManager::GetBlobFileSize() {
    return HasBlobFields() && blobFile_->IsOpen() ? blobFile_->GetSize() : 0;
}
std::uint32_t TKXDBTableManager::GetBlobChangeCount() {
    return HasBlobFields() && blobFile_->IsOpen() ? blobFile_->GetChangeCount() : 0;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

bool TKXDBTableManager::GetRecordBuffer(TKXDBFileReader* cursor, std::uint32_t n, bool readAhead,
                                        TKXDBReadDirection direction, TKXDBRecord*& record) {
    TKXDBBuffer* buffer = nullptr;
    record = nullptr;
    if (!dataFile_->GetBuffer(cursor, 0, n, readAhead, direction, buffer)) return false;
    record = static_cast<TKXDBRecord*>(buffer);
    return true;
}

bool TKXDBTableManager::GetPageBuffer(TKXDBFileReader* cursor, std::int32_t initArgument, std::uint32_t n,
                                      TKXDBPage*& page) {
    TKXDBBuffer* buffer = nullptr;
    page = nullptr;
    if (!indexFile_->GetBuffer(cursor, initArgument, n, false, rdNone, buffer)) return false;
    page = static_cast<TKXDBPage*>(buffer);
    return true;
}

bool TKXDBTableManager::GetBlockBuffer(TKXDBFileReader* cursor, std::int32_t n, std::uint32_t readAheadBlocks,
                                       TKXDBBlock*& block) {
    return blobFile_->FetchBlock(cursor, n, readAheadBlocks, block);
}

std::unique_ptr<TKXDBRecord> TKXDBTableManager::NewRecordBuffer() {
    return std::make_unique<TKXDBRecord>(*dataFile_);
}

std::unique_ptr<TKXDBPage> TKXDBTableManager::NewPageBuffer() { return std::make_unique<TKXDBPage>(*indexFile_); }

std::unique_ptr<TKXDBPage> TKXDBTableManager::NewEmptyPageBuffer() {
    if (sparePages_.empty() || blankPage_ == nullptr)
        return std::make_unique<TKXDBPage>(*indexFile_, TKXDBBuffer::TEmptyData{});
    std::unique_ptr<TKXDBPage> page = std::move(sparePages_.back());
    sparePages_.pop_back();
    // As a new one: no number, unmodified, no entries and no key layout (its
    // area keeps its size; growing it zeroes what it gains).
    page->Assign(*blankPage_);
    return page;
}

void TKXDBTableManager::KeepSparePageBuffer(std::unique_ptr<TKXDBPage> page) {
    // A result table's cursors and the cursor reading it stand open at the
    // same time: two spares serve a statement.
    constexpr std::size_t kSparePages = 2;
    if (page == nullptr || !filesOpen_ || &page->File() != indexFile_.get() || page->Pinned() || page->InCache() ||
        sparePages_.size() >= kSparePages)
        return;
    if (blankPage_ == nullptr) blankPage_ = std::make_unique<TKXDBPage>(*indexFile_, TKXDBBuffer::TEmptyData{});
    sparePages_.push_back(std::move(page));
}

void TKXDBTableManager::MarkHeadersChanged(bool data, bool index, bool blob) {
    if (data && dataFile_->IsOpen()) dataFile_->FlagHeaderChanged();
    if (index && indexFile_->IsOpen()) indexFile_->FlagHeaderChanged();
    if (blob && HasBlobFields() && blobFile_->IsOpen()) blobFile_->FlagHeaderChanged();
}

void TKXDBTableManager::FlushBuffers(bool end, bool force, bool dataHeader, bool indexHeader, bool blobHeader) {
    if (ReadOnly()) return;
    if (InTransaction()) {
        MarkHeadersChanged(dataHeader, indexHeader, blobHeader);
        return;
    }
    const bool flushToDisk = (force || ForceBufferFlush()) && !InPrivateFolder(*this);
    syncWriteOut_ = flushToDisk;
    struct SyncOff {
        bool& sync;
        ~SyncOff() { sync = false; }
    } syncOff{syncWriteOut_};
    // Writes made before this flush (a cache making room) are flushed to
    // disk with it; the files written now are flushed as they are written.
    const bool journalBefore = journal_->Active();
    if (journalBefore) journal_->SetSync(flushToDisk);
    // The whole write-out is one step: a failed write rolls it back.
    try {
        // Everything the write-out replaces is announced before the first
        // write, so that the journal takes it in one piece: every changed
        // unit, and the headers written below (the data header always goes
        // when anything does).
        if (JournalUsed()) {
            const bool units = (dataFile_->IsOpen() && dataFile_->WriteListCount() > 0) ||
                               (indexFile_->IsOpen() && indexFile_->WriteListCount() > 0) ||
                               (HasBlobFields() && blobFile_->IsOpen() && blobFile_->WriteListCount() > 0);
            const bool anything = units || dataHeader || indexHeader || blobHeader ||
                                  (dataFile_->IsOpen() && dataFile_->HeaderChangedFlag()) ||
                                  (indexFile_->IsOpen() && indexFile_->IsHeaderChangedFlagSet()) ||
                                  (HasBlobFields() && blobFile_->IsOpen() && blobFile_->HeaderChangedFlag());
            if (anything) {
                if (dataFile_->IsOpen()) dataFile_->AnnounceWriteOut(true);
                if (indexFile_->IsOpen())
                    indexFile_->AnnounceWriteOut(indexHeader || indexFile_->WriteListCount() > 0 ||
                                                 indexFile_->IsHeaderChangedFlagSet());
                if (HasBlobFields() && blobFile_->IsOpen())
                    blobFile_->AnnounceWriteOut(blobHeader || blobFile_->WriteListCount() > 0 ||
                                                blobFile_->HeaderChangedFlag());
            }
        }
        // Writes one file's changed units, then its header when asked or when
        // units went out (the header counts them and carries the change
        // counter). True when the header was written.
        auto flushFile = [&](TKXDBBufferedFile& file, bool headerAnyway,
                             const std::function<bool()>& descriptors) {
            const bool units = file.WriteDirtyBuffers();
            const bool header = file.WriteHeader(headerAnyway || units);
            const bool descs = descriptors ? descriptors() : false;
            if ((units || header || descs) && flushToDisk) file.FlushOSBuffers();
            if (end) file.TrimBuffers();
            return header;
        };

        bool dataWritten = false;
        bool otherWritten = false;
        if (dataFile_->IsOpen())
            dataWritten = flushFile(*dataFile_, dataHeader, [&] { return dataFile_->WriteFieldDescs(); });
        if (indexFile_->IsOpen())
            otherWritten = flushFile(*indexFile_, indexHeader, [&] { return indexFile_->WriteIndexDescs(false); });
        if (HasBlobFields() && blobFile_->IsOpen())
            otherWritten = flushFile(*blobFile_, blobHeader, nullptr) || otherWritten;
        // Other sessions look at the data header's change counter only: it has
        // to move whenever any file of the table changed.
        if (!dataWritten && otherWritten && dataFile_->IsOpen()) {
            dataFile_->WriteHeader(true);
            if (flushToDisk) dataFile_->FlushOSBuffers();
        }
        // A commit over several tables gives the journal up only after its
        // super journal went (EndGroupCommit).
        if (superJournal_.empty()) CompleteWriteOut(flushToDisk && journalBefore);
    } catch (...) {
        // In a commit over several tables every table is rolled back
        // together (EndGroupCommit).
        if (superJournal_.empty()) FailWriteOut();
        throw;
    }
}

void TKXDBTableManager::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs) {
    auto discard = [&](TKXDBBufferedFile& file) {
        file.ClearBuffers();
        if (trim) file.TrimBuffers();
        if (rereadHeaders) file.ReadHeader();
    };
    if (dataFile_->IsOpen()) discard(*dataFile_);
    if (indexFile_->IsOpen()) {
        discard(*indexFile_);
        if (rereadIndexDescs) indexFile_->ReadIndexDescs();
    }
    if (HasBlobFields() && blobFile_->IsOpen()) discard(*blobFile_);
}

void TKXDBTableManager::FlushOSBuffers() {
    if (ReadOnly() || ForceBufferFlush()) return;
    if (dataFile_->IsOpen()) dataFile_->FlushOSBuffers();
    if (indexFile_->IsOpen()) indexFile_->FlushOSBuffers();
    if (HasBlobFields() && blobFile_->IsOpen()) blobFile_->FlushOSBuffers();
}

bool TKXDBTableManager::RefreshIfChanged() {
    if (!filesOpen_ || IsRemote() || !dataFile_->IsOpen()) return false;
    const bool moved = dataFile_->HeaderChanged();
    if (RollBackDeadWriteOut(moved)) {
        // What is cached may stem from before the writer died or from its
        // half: all of it goes, and the headers are read as they are now.
        dataFile_->ReadHeader();
        NoteWhole();
    } else if (!moved) {
        return false;
    }
    dataFile_->ClearBuffers();
    if (indexFile_->IsOpen()) {
        indexFile_->ReadHeader();
        indexFile_->ClearBuffers();
    }
    if (HasBlobFields() && blobFile_->IsOpen()) {
        blobFile_->ReadHeader();
        blobFile_->ClearBuffers();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Passwords and cipher
// ---------------------------------------------------------------------------

bool TKXDBTableManager::IsEncrypted() { return dataFile_->IsOpen() && dataFile_->IsEncrypted(); }

void TKXDBTableManager::RaiseNoRights() {
    RaiseError(KXDB_NOTSUFFTABLERIGHTS, TableItems());
}

void TKXDBTableManager::AskForPassword() {
    if (!Session().AskPassword()) RaiseNoRights();
}

void TKXDBTableManager::CheckPassword(const std::uint8_t storedDigest[16]) {
    for (;;) {
        if (TKXDBPassword* entry = Session().FindPasswordForDigest(storedDigest)) {
            password_.Assign(*entry);
            return;
        }
        AskForPassword();
    }
}

void TKXDBTableManager::MakePasswordDigest(const std::string& text, std::uint8_t out[16]) {
    for (;;) {
        if (TKXDBPassword* entry = Session().FindPassword(text)) {
            password_.Assign(*entry);
            const TKXDBDigest digest = password_.EncipheredDigest();
            std::memcpy(out, digest.data(), 16);
            return;
        }
        AskForPassword();
    }
}

void TKXDBTableManager::EncryptBuffer(void* buffer, std::size_t length) {
    if (password_.KeyData() == nullptr) RaiseNoRights();
    Engine().EncryptBuffer(*password_.KeyData(), buffer, length);
}

void TKXDBTableManager::DecryptBuffer(void* buffer, std::size_t length) {
    if (password_.KeyData() == nullptr) RaiseNoRights();
    Engine().DecryptBuffer(*password_.KeyData(), buffer, length);
}

}  // namespace kxdb
