/*
 * Declares a cursor backend with no table data or position of its own: its one field refers to the
 * cursor it serves, so what must last between calls belongs to that cursor or to the server. The
 * state at the end of a positioning reply brings the flags, the record count, the current key and
 * the record numbers. That key and the two end flags travel back as the position in later
 * requests, so calls on one cursor form a sequence and depend on what the previous reply left.
 * Operations with no remote form end in Unsupported, which raises instead of returning.
 */
#pragma once
// The backend of a cursor on a table a server holds for a remote session:
// every operation is a request on the server's cursor (its handle is the
// cursor's RemoteHandle), in the frame of TKXDBRemoteCursorRequest, and the
// reply's cursor state becomes the cursor's. The items of each request and
// reply are named at the request.
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/remote/remote_cursor_request.h"

namespace kxdb {

// The reference member rules out default assignment, so a backend stays bound to one cursor for
// life. Each operation is marked override: a signature changed in TKXDBCursorBackend but not here
// fails to compile instead of quietly adding a second function.
class TKXDBRemoteCursorBackend final : public TKXDBCursorBackend {
public:
    // Stores only the reference and takes no ownership, so the cursor must outlive the backend.
    explicit TKXDBRemoteCursorBackend(TKXDBCursor& cursor) : c_(cursor) {}

    void Create(bool replyPending) override;
    void Free() override;
    void Open(bool replyPending, bool tableManagerGiven) override;
    void Close(bool allowDiscard) override;
    void Refresh() override;
    void LoadTextIndexParams() override;
    // The buffer arrives without a length, so its size cannot be checked here; the caller must
    // supply room for a whole record of the open table.
    std::uint16_t GetCurRecord(std::uint8_t* buffer, bool lock) override;
    std::uint16_t GetNextRecord(std::uint8_t* buffer) override;
    std::uint16_t GetPriorRecord(std::uint8_t* buffer) override;
    std::uint16_t CloneCurRecord(std::uint8_t* buffer) override;
    void SetToCursor(TKXDBCursor& other) override;
    void SetToBegin() override;
    void SetToEnd() override;
    bool SetToRecNo(std::int32_t n) override;
    // No length is passed or returned. A bookmark is the active index's key, or a 4-byte record
    // number in record-number order, so its size changes with the index; RemoteMaxKeyLength gives
    // the upper bound for a key received from the server.
    void GetBookmark(std::uint8_t* bookmark) const override;
    // The bytes make sense only in the order they were taken in: four bytes saved in record-number
    // order are not a key of an index chosen later through SwitchIndex.
    bool SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) override;
    std::int32_t GetRecordCount() override;
    std::int32_t GetCurrentRecordNumber() const override;
    std::int32_t GetRecNo() const override;
    // One pointer serves two layouts, a record image or a finished key, and keyIsBuilt alone tells
    // them apart, so a wrong flag makes the bytes be read in the wrong layout.
    bool Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest, std::uint16_t partialLength, std::uint8_t* outRecord) override;
    bool FindRecord(const std::uint8_t* record, std::uint8_t* outRecord) override;
    bool FindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount) override;
    bool Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord, bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord) override;
    // Five flags of the same type follow the buffer, so a swapped pair still compiles; check their
    // order against the base class when editing a call.
    void AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks, bool keepAutoInc, bool keepLink) override;
    void ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks) override;
    void DeleteRecord(std::uint8_t* buffer, bool reposition) override;
    void CancelRecord() override;
    void LockRecord(std::int32_t n) override;
    void UnlockRecord(std::int32_t n, bool remoteOnly) override;
    void LockTable() override;
    void UnlockTable() override;
    bool LockSemaphore(std::int32_t n) override;
    bool UnlockSemaphore(std::int32_t n) override;
    void FlushBuffers(bool force, bool trim, bool data, bool index, bool blob) override;
    void FlushOSBuffers() override;
    std::int64_t TableSize() override;
    // keysBuilt covers both bounds, so a built key cannot be paired with a record image. The field
    // counts are separate, so a range may fix, say, two fields at the start and one at the end.
    void SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount, const std::uint8_t* end, std::uint8_t endFieldCount) override;
    void ResetRange() override;
    void ClearRange() override;
    void AcceptCallbackFilter(const TKXDBErrorItems& items) override;
    void RateFilter(TKXDBFilter& filter, bool estimateCosts) override;
    void ActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets) override;
    void DeactivateFilter(TKXDBFilter* one) override;
    void DropFilter(TKXDBFilter* found, bool noRequest) override;
    void UpdateFilterValues(TKXDBFilter* filter, bool force, TKXDBLocaleID locale, const TKXDBExprColumnReader& reader, void* data) override;
    void SwitchIndex(std::uint8_t index) override;
    void SetIndexName(std::uint8_t slot, const std::string& name) override;
    void AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler, bool hasDataLostHandler) override;
    void AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates, bool hasProgressHandler, bool hasDataLostHandler) override;
    void RemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots) override;
    void RebuildPrimaryIndex() override;
    void DeleteIndex(const std::string& name) override;
    void DeleteAllIndexes() override;
    void OpenBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record, std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size, bool dataPresent) override;
    // countRead is separate from count because a read may deliver less than was asked for; use
    // countRead to decide how much of the buffer is valid.
    void GetBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t& countRead) override;
    void GetBlobSize(TKXDBBlobBuffer& handle, std::uint32_t& size) override;
    void PutBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, const void* data, std::uint32_t count) override;
    void TruncateBlob(TKXDBBlobBuffer& handle, std::uint32_t newSize) override;
    void FreeBlob(TKXDBBlobBuffer& handle, bool serverFlag) override;
    void FreeAllBlobs(bool all, bool noRequest) override;
    bool WriteBlobs() override;
    // The field and index descriptors come in as non-const references, so the call may change the
    // caller's own lists; keep a copy if the originals are needed afterwards.
    void CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion, bool encrypted, const std::string& password, const std::string& description, std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars, bool overwrite, std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) override;
    void AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion, bool encrypted, const std::string& password, const std::string& description, std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc, const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted, bool dataLostWanted, std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) override;
    void DeleteTable() override;
    void RenameTable(const std::string& newName) override;
    void EmptyTable() override;
    void CopyTable(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes, bool remoteOnly, bool copyData) override;
    // The array bound in the parameter is not enforced, since the language turns it into a plain
    // pointer; the caller must provide KXDB_DATA_HEADER_SIZE bytes.
    std::string GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) override;
    bool RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild, bool logWanted, bool progressWanted) override;
    void UpgradeTable(bool progressWanted, bool logWanted) override;
    std::int32_t OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted) override;
    std::uint32_t ImportTable(const std::string& fileName, char delimiter, const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator, bool headerLine, bool progressWanted) override;
    std::uint32_t ExportTable(const std::string& fileName, char delimiter, const std::vector<TKXDBFieldDescriptor>& fieldDescs, const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator, bool headerLine, bool progressWanted) override;
    void SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted, std::uint8_t mode) override;
    // The block is a bare pointer and size its only bound, so the two must agree; SaveToStream
    // hands out the matching pair as a vector and a size.
    void LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag, bool progressWanted, std::uint8_t mode) override;
    void RenameToBackup() override;
    void MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) override;
    void BackupIndexFile(TKXDBDatabaseManager& database) override;
    void FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) override;

private:
    // What a remote cursor cannot do yet: KXDB_REMOTEINVREQUEST naming the
    // request and the server.
    [[noreturn]] void Unsupported(const char* request) const;

    // Not owned. Const methods can still change the cursor through it, because const on the
    // backend does not reach through a reference.
    TKXDBCursor& c_;
};

}  // namespace kxdb
