#pragma once
// The part of a cursor that differs between a table this process holds in
// its files and a table a server holds for a remote session. The cursor
// picks one backend when it is made (TKXDBCursor's constructor) and keeps
// it for its whole life; its public operations forward to it.
//
//   TKXDBLocalCursorBackend   the cursor's own bodies (LocalXxx) on the files
//   TKXDBRemoteCursorBackend  requests to the server (engine/cursor/remote/)
//
// A few members are the backend's share of an operation whose bookkeeping
// both sides have in common (the BLOB writes and frees): the local backend
// has nothing to do there, the remote one tells the server first.
//
// What a remote cursor cannot do yet is listed in one block of
// remote_cursor_backend.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"

namespace kxdb {

class TKXDBCursorBackend {
public:
    virtual ~TKXDBCursorBackend() = default;
    TKXDBCursorBackend(const TKXDBCursorBackend&) = delete;
    TKXDBCursorBackend& operator=(const TKXDBCursorBackend&) = delete;

    // ---- the cursor object ----
    // At the cursor's construction (replyPending: the caller supplies the
    // server handle) and at its release.
    virtual void Create(bool replyPending) = 0;
    virtual void Free() = 0;
    // After the table manager was obtained; the cursor is not active yet.
    virtual void Open(bool replyPending, bool tableManagerGiven) = 0;
    // Only for an active cursor.
    virtual void Close(bool allowDiscard) = 0;
    virtual void Refresh() = 0;
    virtual void LoadTextIndexParams() = 0;

    // ---- reading and moving ----
    virtual std::uint16_t GetCurRecord(std::uint8_t* buffer, bool lock) = 0;
    virtual std::uint16_t GetNextRecord(std::uint8_t* buffer) = 0;
    virtual std::uint16_t GetPriorRecord(std::uint8_t* buffer) = 0;
    virtual std::uint16_t CloneCurRecord(std::uint8_t* buffer) = 0;
    virtual void SetToCursor(TKXDBCursor& other) = 0;
    virtual void SetToBegin() = 0;
    virtual void SetToEnd() = 0;
    virtual bool SetToRecNo(std::int32_t n) = 0;
    // The bookmark is zeroed and the cursor is not in record-number order.
    virtual void GetBookmark(std::uint8_t* bookmark) const = 0;
    virtual bool SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) = 0;
    virtual std::int32_t GetRecordCount() = 0;
    // Only while the cursor is not on both ends at once.
    virtual std::int32_t GetCurrentRecordNumber() const = 0;
    virtual std::int32_t GetRecNo() const = 0;

    // ---- searching (the table is open, the arguments are there) ----
    virtual bool Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest,
                      std::uint16_t partialLength, std::uint8_t* outRecord) = 0;
    virtual bool FindRecord(const std::uint8_t* record, std::uint8_t* outRecord) = 0;
    virtual bool FindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount) = 0;
    virtual bool Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord,
                        bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord) = 0;

    // ---- writing (read-only checked, kept scan records dropped) ----
    virtual void AppendRecord(std::uint8_t* buffer, bool reposition, bool computeHash, bool skipUniqueChecks,
                              bool keepAutoInc, bool keepLink) = 0;
    virtual void ModifyRecord(std::uint8_t* buffer, bool unlockAfter, bool reposition, bool skipUniqueChecks) = 0;
    virtual void DeleteRecord(std::uint8_t* buffer, bool reposition) = 0;
    virtual void CancelRecord() = 0;

    // ---- locks, semaphores, flushing (on an open table) ----
    virtual void LockRecord(std::int32_t n) = 0;
    virtual void UnlockRecord(std::int32_t n, bool remoteOnly) = 0;
    virtual void LockTable() = 0;
    virtual void UnlockTable() = 0;
    virtual bool LockSemaphore(std::int32_t n) = 0;
    virtual bool UnlockSemaphore(std::int32_t n) = 0;
    virtual void FlushBuffers(bool force, bool trim, bool data, bool index, bool blob) = 0;
    virtual void FlushOSBuffers() = 0;
    virtual std::int64_t TableSize() = 0;

    // ---- ranges ----
    virtual void SetRange(bool keysBuilt, const std::uint8_t* start, std::uint8_t startFieldCount,
                          const std::uint8_t* end, std::uint8_t endFieldCount) = 0;
    virtual void ResetRange() = 0;
    virtual void ClearRange() = 0;

    // ---- filters ----
    // A callback filter is about to be added.
    virtual void AcceptCallbackFilter(const TKXDBErrorItems& items) = 0;
    // An expression filter is about to be added: its optimisation level.
    virtual void RateFilter(TKXDBFilter& filter, bool estimateCosts) = 0;
    virtual void ActivateFilter(std::uint32_t handle, const std::vector<TKXDBFilter*>& targets) = 0;
    // one: null for every filter.
    virtual void DeactivateFilter(TKXDBFilter* one) = 0;
    virtual void DropFilter(TKXDBFilter* found, bool noRequest) = 0;
    virtual void UpdateFilterValues(TKXDBFilter* filter, bool force, TKXDBLocaleID locale,
                                    const TKXDBExprColumnReader& reader, void* data) = 0;

    // ---- indexes ----
    virtual void SwitchIndex(std::uint8_t index) = 0;
    // slot: the index the name was found in.
    virtual void SetIndexName(std::uint8_t slot, const std::string& name) = 0;
    virtual void AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                 bool hasProgressHandler, bool hasDataLostHandler) = 0;
    virtual void AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                   bool hasProgressHandler, bool hasDataLostHandler) = 0;
    virtual void RemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots) = 0;
    virtual void RebuildPrimaryIndex() = 0;
    virtual void DeleteIndex(const std::string& name) = 0;
    virtual void DeleteAllIndexes() = 0;

    // ---- BLOBs (the handle is the field's open handle) ----
    virtual void OpenBlob(const TKXDBFieldDescriptor& desc, std::int32_t fieldNo, std::uint8_t* record,
                          std::uint8_t mode, bool tableField, bool temporary, std::uint32_t& size,
                          bool dataPresent) = 0;
    virtual void GetBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                         std::uint32_t& countRead) = 0;
    virtual void GetBlobSize(TKXDBBlobBuffer& handle, std::uint32_t& size) = 0;
    // Before the handle takes a write, a truncation or its release.
    virtual void PutBlob(TKXDBBlobBuffer& handle, std::uint32_t offset, const void* data, std::uint32_t count) = 0;
    virtual void TruncateBlob(TKXDBBlobBuffer& handle, std::uint32_t newSize) = 0;
    virtual void FreeBlob(TKXDBBlobBuffer& handle, bool serverFlag) = 0;
    virtual void FreeAllBlobs(bool all, bool noRequest) = 0;
    virtual bool WriteBlobs() = 0;

    // ---- table maintenance (the definition checks have passed) ----
    virtual void CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                             bool encrypted, const std::string& password, const std::string& description,
                             std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                             const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                             const TKXDBCharSet& includeChars, bool overwrite,
                             std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                             TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) = 0;
    virtual void AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                            bool encrypted, const std::string& password, const std::string& description,
                            std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                            const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                            const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted,
                            bool dataLostWanted, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                            std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) = 0;
    virtual void DeleteTable() = 0;
    virtual void RenameTable(const std::string& newName) = 0;
    virtual void EmptyTable() = 0;
    virtual void CopyTable(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes,
                           bool remoteOnly, bool copyData) = 0;
    virtual std::string GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) = 0;
    virtual bool RepairTable(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild, bool logWanted,
                             bool progressWanted) = 0;
    virtual void UpgradeTable(bool progressWanted, bool logWanted) = 0;
    virtual std::int32_t OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted) = 0;
    virtual std::uint32_t ImportTable(const std::string& fileName, char delimiter,
                                      const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                      const std::string& dateFormat, const std::string& timeFormat,
                                      char decimalSeparator, bool headerLine, bool progressWanted) = 0;
    virtual std::uint32_t ExportTable(const std::string& fileName, char delimiter,
                                      const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                      const std::string& dateFormat, const std::string& timeFormat,
                                      char decimalSeparator, bool headerLine, bool progressWanted) = 0;
    virtual void SaveToStream(std::vector<std::uint8_t>& block, std::int64_t& size, bool progressWanted,
                              std::uint8_t mode) = 0;
    virtual void LoadFromStream(const std::uint8_t* block, std::int64_t size, bool remoteFlag, bool progressWanted,
                                std::uint8_t mode) = 0;
    virtual void RenameToBackup() = 0;
    virtual void MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) = 0;
    virtual void BackupIndexFile(TKXDBDatabaseManager& database) = 0;
    virtual void FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) = 0;

protected:
    TKXDBCursorBackend() = default;
};

// The backend for a cursor of the given database (remote or local).
std::unique_ptr<TKXDBCursorBackend> NewCursorBackend(TKXDBCursor& cursor, bool remote);

}  // namespace kxdb
