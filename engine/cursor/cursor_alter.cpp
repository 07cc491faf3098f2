// Altering a table: the cursor's entry point and the header values of the
// open table. The alter itself (the choice of path, the full copy, the
// index rebuild and the descriptor rewrite) is TKXDBTableAlter
// (engine/cursor/maintenance/table_alter.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/maintenance/table_alter.h"
#include "engine/base/text_utils.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Header values
// ---------------------------------------------------------------------------

void TKXDBCursor::SetHeaderValues(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                  std::uint16_t userMinorVersion, std::int32_t lastAutoInc,
                                  std::int32_t blobBlockSize, std::int32_t indexPageSize,
                                  const std::string& description, bool encrypted, const std::string& password) {
    // Header values can only be set through an active cursor that holds a table manager. The error
    // is raised before anything has been changed.
    if (!active_ || tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    std::uint8_t digest[16] = {};
    // The password is looked at only when encrypted is set. Otherwise the digest buffer is passed
    // on as initialised, and the encrypted flag below says which case applies.
    if (encrypted) tableManager_->MakePasswordDigest(password, digest);
    tableManager_->SetHeaderValues(localeId, userMajorVersion, userMinorVersion, lastAutoInc, blobBlockSize,
                                   indexPageSize, description, digest, encrypted);
    // This mark follows the new values, so an error while the digest is made or the values are set
    // leaves the headers unmarked.
    tableManager_->MarkHeadersChanged(true, false, false);
}

// ---------------------------------------------------------------------------
// Alter
// ---------------------------------------------------------------------------

void TKXDBCursor::AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                             bool encrypted, const std::string& password, const std::string& description,
                             std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                             const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                             const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted,
                             bool dataLostWanted, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                             std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());

    // ---- preconditions: nothing is touched before all of them passed ----
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    // Unlike SetHeaderValues, an alter wants a cursor that is not active. It must also be
    // exclusive and not read-only, and each failed check ends the call before the backend is
    // reached.
    checks.CheckNotOpen(active_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
    if (tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, ErrorItems());
    // A positive size is rounded up to a multiple of 8: 4097 becomes 4104, while 4096 stays. Zero
    // or a negative size is left alone, so the validation below judges it as the caller gave it.
    if (indexPageSize > 0)
        indexPageSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(indexPageSize)));
    if (blobBlockSize > 0)
        blobBlockSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(blobBlockSize)));
    // Validation comes after the rounding, so the page and block sizes it checks are exactly the
    // ones the backend receives.
    checks.ValidateTableDefinition(static_cast<TKXDBLocaleID>(localeId), encrypted, password, indexPageSize,
                                   blobBlockSize, lastAutoInc, fieldDescs, indexCount, indexDescs);
    // For a table in local files this call comes back to LocalAlterTable. A remote cursor sends
    // the request to the server instead, after passing the same checks here.
    backend_->AlterTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                         blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, noBackup, progressWanted,
                         dataLostWanted, fieldDescs, indexCount, indexDescs);
}

// Runs none of the checks itself and relies on AlterTable having made them, so a new caller must
// make them first. The two unnamed flags have no effect on the local path; they are in the
// signature because the backend interface carries them.
void TKXDBCursor::LocalAlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                                  bool encrypted, const std::string& password, const std::string& description,
                                  std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                  const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                  const TKXDBCharSet& includeChars, bool noBackup, bool /*progressWanted*/,
                                  bool /*dataLostWanted*/, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                  std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) {
    // The alter object lives for this one statement and works on this cursor, so it keeps no state
    // from one alter to the next.
    TKXDBTableAlter(*this).Run(localeId, userMajorVersion, userMinorVersion, encrypted, password, description,
                               indexPageSize, blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars,
                               noBackup, fieldDescs, indexCount, indexDescs);
}

}  // namespace kxdb
