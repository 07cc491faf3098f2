// The local backend forwards to the cursor's bodies on its files.
#include "engine/cursor/local_cursor_backend.h"

#include <memory>

#include "engine/cursor/remote/remote_cursor_backend.h"

namespace kxdb {

// The flag decides once which class serves the cursor; the caller owns the result. The backend
// works on the cursor passed in, so the cursor has to outlive it.
std::unique_ptr<TKXDBCursorBackend> NewCursorBackend(TKXDBCursor& cursor, bool remote) {
    if (remote) return std::make_unique<TKXDBRemoteCursorBackend>(cursor);
    return std::make_unique<TKXDBLocalCursorBackend>(cursor);
}

// The flag is ignored: the work here is a few assignments to the cursor's own fields.
void TKXDBLocalCursorBackend::Create(bool /*replyPending*/) {
    // A local cursor keeps its change counters; its repair bookkeeping is
    // made when a verify or repair first needs it.
    c_.savedDataChangeCount_ = c_.savedIndexChangeCount_ = c_.savedBlobChangeCount_ = 0;
    // Text-index parameters now count as neither loaded nor changed. The alter of a table sets the
    // same two flags to false after it puts a backed-up index file back, so that parameters of the
    // abandoned pass are not taken for the table's.
    c_.textParamsChanged_ = c_.textParamsLoaded_ = false;
}

void TKXDBLocalCursorBackend::Free() {
    // Nothing beyond what the cursor frees itself.
}

// Only tableManagerGiven reaches the cursor; the first flag has no effect on a local open.
void TKXDBLocalCursorBackend::Open(bool /*replyPending*/, bool tableManagerGiven) {
    c_.LocalOpenCursor(tableManagerGiven);
}

// The body is named CloseLocal, unlike the Local-prefixed names the other methods forward to.
void TKXDBLocalCursorBackend::Close(bool allowDiscard) {
    c_.CloseLocal(allowDiscard);
}

void TKXDBLocalCursorBackend::Refresh() {
    c_.LocalRefresh();
}

void TKXDBLocalCursorBackend::LoadTextIndexParams() {
    c_.LocalLoadTextIndexParams();
}

// The 16-bit result goes back exactly as the cursor's body gives it, here and in the next two
// reads, so a caller has to look at it before using the buffer.
std::uint16_t TKXDBLocalCursorBackend::GetCurRecord(std::uint8_t* buffer, bool lock) {
    return c_.LocalGetCurRecord(buffer, lock);
}

std::uint16_t TKXDBLocalCursorBackend::GetNextRecord(std::uint8_t* buffer) {
    return c_.LocalGetNextRecord(buffer);
}

std::uint16_t TKXDBLocalCursorBackend::GetPriorRecord(std::uint8_t* buffer) {
    return c_.LocalGetPriorRecord(buffer);
}

std::uint16_t TKXDBLocalCursorBackend::CloneCurRecord(std::uint8_t* buffer) {
    return c_.LocalCloneCurRecord(buffer);
}

// Takes the other cursor itself, not its backend, so the body works from that cursor's state.
void TKXDBLocalCursorBackend::SetToCursor(TKXDBCursor& other) {
    c_.LocalSetToCursor(other);
}

void TKXDBLocalCursorBackend::SetToBegin() {
    c_.LocalSetToBegin();
}

void TKXDBLocalCursorBackend::SetToEnd() {
    c_.LocalSetToEnd();
}

// The number is not tested here; a false result comes from the cursor's body.
bool TKXDBLocalCursorBackend::SetToRecNo(std::int32_t n) {
    return c_.LocalSetToRecNo(n);
}

// No length goes with the pointer, so the caller must provide the room a bookmark needs.
void TKXDBLocalCursorBackend::GetBookmark(std::uint8_t* bookmark) const {
    c_.LocalGetBookmark(bookmark);
}

// Two flags of the same type stand side by side. Keep their order in step with the cursor's body,
// since the compiler accepts them swapped.
bool TKXDBLocalCursorBackend::SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) {
    return c_.LocalSetToBookmark(bookmark, restoreEnds, skipAccess);
}

std::int32_t TKXDBLocalCursorBackend::GetRecordCount() {
    return c_.LocalGetRecordCount();
}

std::int32_t TKXDBLocalCursorBackend::GetCurrentRecordNumber() const {
    return c_.LocalGetCurrentRecordNumber();
}

std::int32_t TKXDBLocalCursorBackend::GetRecNo() const {
    return c_.LocalGetRecNo();
}

// One pointer serves for a record or a finished key, so keyIsBuilt must describe what recordOrKey
// really points to.
bool TKXDBLocalCursorBackend::Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest, std::uint16_t partialLength, std::uint8_t* outRecord) {
    return c_.LocalFind(keyIsBuilt, recordOrKey, fieldCount, nearest, partialLength, outRecord);
}

bool TKXDBLocalCursorBackend::FindRecord(const std::uint8_t* record, std::uint8_t* outRecord) {
    return c_.LocalFindRecord(record, outRecord);
}

bool TKXDBLocalCursorBackend::FindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount) {
    return c_.LocalFindNearestKey(record, fieldCount);
}

// fieldNumbers must hold at least fieldCount entries. The count is 8 bits wide, so one call can
// name up to 255 fields.
bool TKXDBLocalCursorBackend::Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord, bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord) {
    return c_.LocalLocate(fieldCount, fieldNumbers, searchRecord, caseInsensitive, partialLength, outRecord);
}

// Five flags follow the buffer, and a swapped pair would still compile. A change to this list has
// to be made in the same position in LocalAppendRecord.
void TKXDBLocalCursorBackend::AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks, bool keepAutoInc, bool keepLink) {
    c_.LocalAppendRecord(buffer, reposition, computeHash, skipUniqueChecks, keepAutoInc, keepLink);
}

void TKXDBLocalCursorBackend::ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks) {
    c_.LocalModifyRecord(buffer, unlockAfter, reposition, skipUniqueChecks);
}

void TKXDBLocalCursorBackend::DeleteRecord(std::uint8_t* buffer, bool reposition) {
    c_.LocalDeleteRecord(buffer, reposition);
}

void TKXDBLocalCursorBackend::CancelRecord() {
    c_.LocalCancelRecord();
}

// Nothing is returned, so a failed lock cannot show as a result here, whereas LockSemaphore
// answers with a bool.
void TKXDBLocalCursorBackend::LockRecord(std::int32_t n) {
    c_.LocalLockRecord(n);
}

// remoteOnly is passed on even though this backend is local; what it means for the lock is settled
// in the cursor's body.
void TKXDBLocalCursorBackend::UnlockRecord(std::int32_t n, bool remoteOnly) {
    c_.LocalUnlockRecord(n, remoteOnly);
}

void TKXDBLocalCursorBackend::LockTable() {
    c_.LocalLockTable();
}

void TKXDBLocalCursorBackend::UnlockTable() {
    c_.LocalUnlockTable();
}

bool TKXDBLocalCursorBackend::LockSemaphore(std::int32_t n) {
    return c_.LocalLockSemaphore(n);
}

bool TKXDBLocalCursorBackend::UnlockSemaphore(std::int32_t n) {
    return c_.LocalUnlockSemaphore(n);
}

// The alter of a table calls the cursor's method of this name with true, false, true, true and,
// last, whether the table has BLOB fields. In the order used here that is forced, not trimmed,
// data and index, and BLOBs where there are some.
void TKXDBLocalCursorBackend::FlushBuffers(bool force, bool trim, bool data, bool index, bool blob) {
    c_.LocalFlushBuffers(force, trim, data, index, blob);
}

void TKXDBLocalCursorBackend::FlushOSBuffers() {
    c_.LocalFlushOSBuffers();
}

std::int64_t TKXDBLocalCursorBackend::TableSize() {
    return c_.LocalTableSize();
}

// keysBuilt holds for both ends, but each end has its own field count, so a range may start on two
// fields and end on one.
void TKXDBLocalCursorBackend::SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount, const std::uint8_t* end, std::uint8_t endFieldCount) {
    c_.LocalSetRange(keysBuilt, start, startFieldCount, end, endFieldCount);
}

void TKXDBLocalCursorBackend::ResetRange() {
    c_.LocalResetRange();
}

// Reaches a different body than ResetRange, so the two are not interchangeable. Record-number
// order for the streams uses the cursor's ClearRange before it changes the index.
void TKXDBLocalCursorBackend::ClearRange() {
    c_.LocalClearRange();
}

void TKXDBLocalCursorBackend::AcceptCallbackFilter(const TKXDBErrorItems& /*items*/) {
    // The cursor calls the callback for every record it tests.
}

// The filter is not const, so the body can leave its rating in the caller's object.
void TKXDBLocalCursorBackend::RateFilter(TKXDBFilter& filter, bool estimateCosts) {
    c_.LocalRateFilter(filter, estimateCosts);
}

void TKXDBLocalCursorBackend::ActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets) {
    c_.LocalActivateFilter(handle, targets);
}

// The pointer is passed on untested; what null stands for is settled in the cursor's body.
void TKXDBLocalCursorBackend::DeactivateFilter(TKXDBFilter* one) {
    c_.LocalDeactivateFilter(one);
}

// With no request to leave out, noRequest changes nothing and the local drop runs either way.
void TKXDBLocalCursorBackend::DropFilter(TKXDBFilter* found, bool /*noRequest*/) {
    c_.LocalDropFilter(found);
}

// data is handed on untouched next to the reader; this method never looks into it.
void TKXDBLocalCursorBackend::UpdateFilterValues(TKXDBFilter* filter, bool force, TKXDBLocaleID locale, const TKXDBExprColumnReader& reader, void* data) {
    c_.LocalUpdateFilterValues(filter, force, locale, reader, data);
}

void TKXDBLocalCursorBackend::SwitchIndex(std::uint8_t index) {
    c_.LocalSwitchIndex(index);
}

// The slot is enough to find the index, so the name is ignored. This calls the cursor's
// SwitchIndex, not the LocalSwitchIndex body used by the method above.
void TKXDBLocalCursorBackend::SetIndexName(std::uint8_t slot, const std::string& /*name*/) {
    c_.SwitchIndex(slot);
}

// The two handler flags only tell whether handlers exist; the handlers themselves are not passed
// along.
void TKXDBLocalCursorBackend::AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler, bool hasDataLostHandler) {
    c_.LocalAddPrimaryIndex(descriptor, dropDuplicates, hasProgressHandler, hasDataLostHandler);
}

void TKXDBLocalCursorBackend::AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler, bool hasDataLostHandler) {
    c_.LocalAddSecondaryIndex(descriptor, dropDuplicates, hasProgressHandler, hasDataLostHandler);
}

// The alter of a table removes surplus indexes through the cursor from the highest slot down, with
// shiftSlots set. Going from 5 indexes to 3 it removes slot 5, then slot 4, so a shift cannot
// renumber a slot still to be removed.
void TKXDBLocalCursorBackend::RemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots) {
    c_.LocalRemoveIndex(n, rebuildDefault, shiftSlots);
}

void TKXDBLocalCursorBackend::RebuildPrimaryIndex() {
    c_.LocalRebuildPrimaryIndex();
}

// Finds its index by name, where RemoveIndex takes a slot number.
void TKXDBLocalCursorBackend::DeleteIndex(const std::string& name) {
    c_.LocalDeleteIndex(name);
}

void TKXDBLocalCursorBackend::DeleteAllIndexes() {
    c_.LocalDeleteAllIndexes();
}

void TKXDBLocalCursorBackend::OpenBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record, std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size, bool dataPresent) {
    c_.LocalOpenBlob(desc, fieldNo, record, mode, tableField, temporary, size, dataPresent);
}

// The number of bytes delivered comes back in countRead, not as a return value.
void TKXDBLocalCursorBackend::GetBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t& countRead) {
    c_.LocalGetBlob(handle, offset, buffer, count, countRead);
}

// The size is read from the handle, not asked of the cursor, because the handle holds the content
// and so has the current length.
void TKXDBLocalCursorBackend::GetBlobSize(TKXDBBlobBuffer& handle, std::uint32_t& size) {
    size = static_cast<std::uint32_t>(handle.Size());
}

// All arguments are ignored, so a change must already be in the handle when this is called; a
// caller that left the writing to this method would lose it.
void TKXDBLocalCursorBackend::PutBlob(TKXDBBlobBuffer& /*handle*/, std::uint32_t /*offset*/, const void* /*data*/, std::uint32_t /*count*/) {
    // Nothing: the content lives in the handle.
}

void TKXDBLocalCursorBackend::TruncateBlob(TKXDBBlobBuffer& /*handle*/, std::uint32_t /*newSize*/) {
    // Nothing: the content lives in the handle.
}

void TKXDBLocalCursorBackend::FreeBlob(TKXDBBlobBuffer& /*handle*/, bool /*serverFlag*/) {
    // Nothing: the handle is all there is.
}

// Neither flag has an effect, and no handle is released by this call.
void TKXDBLocalCursorBackend::FreeAllBlobs(bool /*all*/, bool /*noRequest*/) {
    // Nothing: the handles are all there is.
}

bool TKXDBLocalCursorBackend::WriteBlobs() {
    return c_.LocalWriteBlobs();
}

// The field and index lists are not const, so the body may change them. The copying alter
// therefore passes its own renumbered copies and keeps the requested definition intact.
void TKXDBLocalCursorBackend::CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion, bool encrypted, const std::string& password, const std::string& description, std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars, bool overwrite, std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) {
    c_.LocalCreateTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize, blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, overwrite, fieldDescs, indexCount, indexDescs, leaveOpen);
}

// In TKXDBTableAlter::Run null stop words or an empty character set keep what the table has, and a
// lastAutoInc of -1 keeps its current value. Any other number, 0 included, is taken as given.
void TKXDBLocalCursorBackend::AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion, bool encrypted, const std::string& password, const std::string& description, std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted, bool dataLostWanted, std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) {
    c_.LocalAlterTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize, blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, noBackup, progressWanted, dataLostWanted, fieldDescs, indexCount, indexDescs);
}

void TKXDBLocalCursorBackend::DeleteTable() {
    c_.LocalDeleteTable();
}

void TKXDBLocalCursorBackend::RenameTable(const std::string& newName) {
    c_.LocalRenameTable(newName);
}

void TKXDBLocalCursorBackend::EmptyTable() {
    c_.LocalEmptyTable();
}

// The destination is given by names, where MoveTableFiles takes the database manager object.
void TKXDBLocalCursorBackend::CopyTable(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes, bool remoteOnly, bool copyData) {
    c_.LocalCopyTable(destDatabaseName, destTableName, copyIndexes, remoteOnly, copyData);
}

// The parameter is really a pointer, so its bound is not enforced: the caller must supply
// KXDB_DATA_HEADER_SIZE bytes. The alter takes the returned string as the table's password.
std::string TKXDBLocalCursorBackend::GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    return c_.LocalGetDataHeader(header);
}

bool TKXDBLocalCursorBackend::RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild, bool logWanted, bool progressWanted) {
    return c_.LocalRepairTable(verifyOnly, upgrade, undelete, forceIndexRebuild, logWanted, progressWanted);
}

// Progress comes before log here, the reverse of RepairTable; mind this when copying a call from
// one to the other.
void TKXDBLocalCursorBackend::UpgradeTable(bool progressWanted, bool logWanted) {
    c_.LocalUpgradeTable(progressWanted, logWanted);
}

std::int32_t TKXDBLocalCursorBackend::OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted) {
    return c_.LocalOptimizeTable(indexName, noBackup, progressWanted);
}

// These are the values of TKXDBDelimitedTextFormat passed singly, with the column list between the
// delimiter and the date format.
std::uint32_t TKXDBLocalCursorBackend::ImportTable(const std::string& fileName, char delimiter, const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator, bool headerLine, bool progressWanted) {
    return c_.LocalImportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator, headerLine, progressWanted);
}

std::uint32_t TKXDBLocalCursorBackend::ExportTable(const std::string& fileName, char delimiter, const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator, bool headerLine, bool progressWanted) {
    return c_.LocalExportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator, headerLine, progressWanted);
}

// Both block and size are results, filled for the caller.
void TKXDBLocalCursorBackend::SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted, std::uint8_t mode) {
    c_.LocalSaveToStream(block, size, progressWanted, mode);
}

// The pointer carries no length, so size must state how many bytes the block really has.
void TKXDBLocalCursorBackend::LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag, bool progressWanted, std::uint8_t mode) {
    c_.LocalLoadFromStream(block, size, remoteFlag, progressWanted, mode);
}

void TKXDBLocalCursorBackend::RenameToBackup() {
    c_.LocalRenameToBackup();
}

void TKXDBLocalCursorBackend::MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) {
    c_.LocalMoveTableFiles(destination, destName);
}

// First half of a pair: the alter calls it before its first change to an index, and
// FinishIndexBackup must follow on success as well as on failure.
void TKXDBLocalCursorBackend::BackupIndexFile(TKXDBDatabaseManager& database) {
    c_.LocalBackupIndexFile(database);
}

// After a failure or a stop the alter passes false and true, which brings the old index file back.
// After success it passes true and its noBackup setting, so with noBackup false the backup copy
// stays.
void TKXDBLocalCursorBackend::FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) {
    c_.LocalFinishIndexBackup(database, keepCurrent, deleteBackup);
}

}  // namespace kxdb
