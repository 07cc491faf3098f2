// Table maintenance on a cursor whose table name is set: creating, deleting,
// renaming, copying and emptying a table, reading the data header of a
// closed table, and the file helpers that the table-rewriting operations use.
//
// Every operation checks its preconditions (and hands a remote session's
// request to the server) here; the work itself is done by the maintenance
// classes: TKXDBTableCreator, TKXDBTableCopier and TKXDBTableEmptier
// (engine/cursor/maintenance/) and, for the files of a closed table,
// TKXDBTableFiles (engine/storage/maintenance/table_files.h).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/maintenance/table_copier.h"
#include "engine/cursor/maintenance/table_creator.h"
#include "engine/cursor/maintenance/table_emptier.h"
#include "engine/base/text_utils.h"
#include "engine/storage/maintenance/table_files.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/session_passwords.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Create
// ---------------------------------------------------------------------------

void TKXDBCursor::CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion,
                              std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                              const std::string& description, std::int32_t indexPageSize,
                              std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                              const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                              const TKXDBCharSet& includeChars, bool overwrite,
                              std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                              TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) {
    // The commit below runs before the checks, so a pending transaction can already be ended when
    // one of them raises. The order of the steps matters: sizes are rounded before they are
    // validated, and the backend is called last, with exactly the values that passed.
    TKXDBDatabaseManager& db = *databaseManager_;
    // The names go into an error only: they are taken when one is raised.
    TKXDBDefinitionChecks checks(
        [this](std::string& databaseName, std::string& tableName) {
            databaseName = GetDatabaseName();
            tableName = GetDisplayName();
        },
        EngineManager());

    // ---- preconditions: nothing is touched before all of them passed ----
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
    // The name is tested here because everything further on works on tableName_. The error is
    // raised with empty error items, since there is no table name to report.
    if (tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, ErrorItems());

    // Rounded up to multiples of 8 (negative sizes stay negative and fail
    // the checks).
    if (indexPageSize > 0) indexPageSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(indexPageSize)));
    // A size of 1001 becomes 1008, while 1000 is already a multiple of 8 and stays. Zero is not
    // rounded either and goes to validation as it is.
    if (blobBlockSize > 0) blobBlockSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(blobBlockSize)));
    // The field and index descriptors are passed by non-const reference, here and to the backend,
    // so a caller must not count on finding them unchanged afterwards.
    checks.ValidateTableDefinition(static_cast<TKXDBLocaleID>(localeId), encrypted, password, indexPageSize,
                                   blobBlockSize, lastAutoInc, fieldDescs, indexCount, indexDescs);

    // The backend receives the rounded sizes, not the ones the caller passed in.
    backend_->CreateTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                          blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, overwrite, fieldDescs,
                          indexCount, indexDescs, leaveOpen);
}

// Does no checking or rounding of its own. A caller that comes here without going through
// CreateTable must have validated the definition and rounded both sizes to multiples of 8 first.
void TKXDBCursor::LocalCreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                   std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                   const std::string& description, std::int32_t indexPageSize,
                                   std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                   const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                   const TKXDBCharSet& includeChars, bool overwrite,
                                   std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                                   TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) {
    TKXDBTableCreator(*this).Create(localeId, userMajorVersion, userMinorVersion, encrypted, password, description,
                                    indexPageSize, blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars,
                                    overwrite, fieldDescs, indexCount, indexDescs, leaveOpen);
}

// ---------------------------------------------------------------------------
// Delete and rename
// ---------------------------------------------------------------------------

void TKXDBCursor::DeleteTable() {
    // The names are read right away, unlike in CreateTable, where a callback fetches them when an
    // error is raised.
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    // The cursor itself must be closed. Exclusive and read-only modes are not tested here, because
    // they describe how this cursor opens its table.
    checks.CheckNotOpen(active_);
    backend_->DeleteTable();
}

// The header is read first and its content is then ignored. The read acts as a gate: if it raises,
// the function ends before the delete and the table's files are still there.
void TKXDBCursor::LocalDeleteTable() {
    std::uint8_t header[KXDB_DATA_HEADER_SIZE];
    GetDataHeader(header);
    databaseManager_->DeleteTable(tableName_);
}
// Follows the same order as DeleteTable: commit, require a closed cursor, then hand over to the
// backend. The new name is passed on unchecked, so its validity is not settled at this level.
void TKXDBCursor::RenameTable(const std::string& newName) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    backend_->RenameTable(newName);
}

void TKXDBCursor::LocalRenameTable(const std::string& newName) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    std::uint8_t header[KXDB_DATA_HEADER_SIZE];
    // As in LocalDeleteTable, an exception from this read stops the operation before a file has
    // been renamed. The bytes read are not used.
    GetDataHeader(header);

    // tableName_ is passed as the old name and is not assigned here, so this function leaves the
    // cursor set to the old name.
    TKXDBTableFiles(db).RenameTable(tableName_, newName, ErrorItems());
}

// ---------------------------------------------------------------------------
// Empty
// ---------------------------------------------------------------------------
void TKXDBCursor::EmptyTable() {
    // Unlike delete and rename, this does not demand a closed cursor. It asks for exclusive use
    // and a writable cursor instead, since the table stays and its content goes.
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);

    backend_->EmptyTable();
}

void TKXDBCursor::LocalEmptyTable() {
    // A closed cursor works on its table opened for this operation only.
    TKXDBTableEmptier(*this).Empty();
}

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------
std::string TKXDBCursor::GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    // The caller supplies a buffer of KXDB_DATA_HEADER_SIZE bytes. The return value is the table's
    // password, not a status.
    return backend_->GetDataHeader(header);
}

// Has two sources: an open cursor asks its table manager, a closed one reads the table's files.
// Both fill the same buffer and return the password as a string.
std::string TKXDBCursor::LocalGetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    TKXDBSessionManager& session = SessionManager();
    if (active_) {
        tableManager_->GetDataHeader(header);
        // The header has already been copied at this point, so an unencrypted table still fills
        // the buffer and returns an empty password.
        if (!tableManager_->DataFile().IsEncrypted()) return std::string();
        // The data file gives a digest rather than the password, so the session's known passwords
        // are searched for the one that matches it. When none matches, the result is an empty
        // string, the same as for an unencrypted table; a caller that must tell the two apart has
        // to look at the header.
        const TKXDBPassword* found = session.FindPasswordForDigest(tableManager_->DataFile().GetPasswordDigest());
        return found ? found->Password() : std::string();
    }

    // With no open data file to ask, the reader gets what it may need to deal with an encrypted
    // header itself: the session with its passwords and the key pair.
    const TKXDBOldScrambleKeys keys = OldScrambleKeys();
    return TKXDBTableFiles(*databaseManager_)
        .ReadDataHeader(tableName_, session, {keys.TextLow, keys.TextHigh}, header, ErrorItems());
}

// On a closed cursor the buffer is left as it was and no error is raised, so the caller should
// initialise it before the call.
void TKXDBCursor::GetIndexHeader(std::uint8_t header[512]) {
    if (active_ && tableManager_) tableManager_->GetIndexHeader(header);
}

// The buffer also stays untouched when the open table has no blob fields, as there is then no blob
// header to fetch.
void TKXDBCursor::GetBlobHeader(std::uint8_t header[512]) {
    if (active_ && tableManager_ && tableManager_->HasBlobFields()) tableManager_->GetBlobHeader(header);
}
// ---------------------------------------------------------------------------
// File helpers of the table-rewriting operations
// ---------------------------------------------------------------------------
// A remote session never gets here: optimise, alter and repair hand the whole
// operation to the server and return before they need these steps, so a
// remote call is a logic error.

void TKXDBCursor::RenameToBackup() {
    backend_->RenameToBackup();
}

void TKXDBCursor::LocalRenameToBackup() {
    // Source and target are the same name in the same database, so it is the true flag that asks
    // for the backup form of the rename.
    databaseManager_->RenameTable(tableName_, *databaseManager_, true, tableName_);
}

void TKXDBCursor::MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) {
    backend_->MoveTableFiles(destination, destName);
}

// The source is this cursor's database and table name. Neither is changed here, so after the move
// the cursor still refers to the old place.
void TKXDBCursor::LocalMoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) {
    TKXDBTableFiles(*databaseManager_).MoveTable(tableName_, destination, destName, ErrorItems());
}

void TKXDBCursor::BackupIndexFile(TKXDBDatabaseManager& database) {
    backend_->BackupIndexFile(database);
}

void TKXDBCursor::LocalBackupIndexFile(TKXDBDatabaseManager& database) {
    // The table manager is passed for an open cursor and nullptr for a closed one. Testing active_
    // keeps a manager pointer from being used while the cursor is not open.
    TKXDBTableFiles(*databaseManager_).BackupIndexFile(database, tableName_, active_ ? tableManager_ : nullptr);
}

void TKXDBCursor::FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) {
    backend_->FinishIndexBackup(database, keepCurrent, deleteBackup);
}

// Ends what LocalBackupIndexFile began. With keepCurrent true the backup is just released; with
// false it is first restored over the current index file. The restore has to come first because
// the release may delete the backup it reads from.
void TKXDBCursor::LocalFinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) {
    TKXDBTableFiles files(*databaseManager_);
    if (!keepCurrent) {
        files.RestoreIndexFile(database, tableName_, active_ ? tableManager_ : nullptr);
        // The restore has replaced the index under an open cursor, so the change counters are
        // saved again afterwards. A closed cursor has no such state to renew.
        if (active_) SaveChangeCounters();
    }
    files.ReleaseIndexBackup(database, tableName_, deleteBackup, ErrorItems());
}

// ---------------------------------------------------------------------------
// Copy
// ---------------------------------------------------------------------------
void TKXDBCursor::CopyTable(const std::string& destDatabaseName, const std::string& destTableName,
                            bool copyIndexes, bool remoteOnly, bool copyData) {
    // This is the sole preparation made here. No open, exclusive or read-only test is made, as the
    // source table is read and not changed.
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    backend_->CopyTable(destDatabaseName, destTableName, copyIndexes, remoteOnly, copyData);
}

// remoteOnly is accepted so that the signature matches the backend call, but it has no effect on a
// local copy.
void TKXDBCursor::LocalCopyTable(const std::string& destDatabaseName, const std::string& destTableName,
                                 bool copyIndexes, bool /*remoteOnly*/, bool copyData) {

    TKXDBTableCopier(*this).Copy(destDatabaseName, destTableName, copyIndexes, copyData);
}

}  // namespace kxdb
