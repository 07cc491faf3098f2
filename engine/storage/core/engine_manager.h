#pragma once
// The engine manager: the one engine object of the process.
//
// It holds the engine settings that the table, cache and lock code read, the
// session managers, the locale list, the file registries, the hooks of the
// dataset layer and the lock-region constants. Every engine class reaches it
// through GetEngineManager().
//
// Settings are written only while the engine is inactive and are read without
// a lock. The session list, the registries and the error context have locks of
// their own.
//
// The header is organised in one section per area; each area keeps its
// methods and its members together in the matching section.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/digest.h"
#include "engine/base/errors.h"
#include "engine/base/format_settings.h"
#include "engine/storage/core/hooks.h"
#include "engine/base/locales.h"
#include "engine/base/sync.h"

namespace kxdb {

class TKXDBSessionManager;  // session layer
class TKXDBFile;            // file layer (engine/storage/files/file.h)

// Progress of a file copy: (user data, source file name, percent 0..100).
using TKXDBCopyProgressEvent =
    std::function<void(void* userData, const std::string& fileName, std::int32_t percent)>;

enum class TKXDBEngineType { Client, Server };

// The engine's default signature; the MD5 digest of the signature identifies
// the engine's files.
inline constexpr const char* KXDB_DEFAULT_ENGINE_SIGNATURE = "'KLADDIX ENGINE SIGNATURE'";

// Table-file format versions: 6 is current; 0..5 are older formats that must be
// upgraded first.
constexpr std::uint8_t KXDB_CURRENT_TABLE_VERSION = 6;

// Largest signed 64-bit integer: every byte-range lock lies below it.
constexpr std::int64_t KXDB_MAX_LOCK_OFFSET = 9223372036854775807LL;

class TKXDBEngineManager {
public:
    TKXDBEngineManager();
    ~TKXDBEngineManager();
    TKXDBEngineManager(const TKXDBEngineManager&) = delete;
    TKXDBEngineManager& operator=(const TKXDBEngineManager&) = delete;

    // =====================================================================
    // State, start-up and shutdown
    // =====================================================================

    bool Active() const { return active_; }

    // Loads the locales, seeds the random generator used for shared lock
    // slots, takes the lock file name, sets the lock-region constants and the
    // table-file limits, loads the custom function table; Active := True.
    // Server settings are not taken: the server engine is not built.
    void Startup(const std::string& lockFileName);
    // Frees all session managers and the custom functions, clears the disk-
    // and memory-file registries and the locale list; Active := False.
    void Shutdown();

    // =====================================================================
    // Engine type and server operations (only a client engine is built: the
    // server operations do nothing)
    // =====================================================================

    TKXDBEngineType EngineType() const { return engineType_; }
    void SetEngineType(TKXDBEngineType type) { engineType_ = type; }
    bool IsServerEngine() const { return engineType_ == TKXDBEngineType::Server; }
    void StartAdminServer() {}
    void StopAdminServer() {}
    void StartServer() {}
    void StopServer() {}

    // =====================================================================
    // Settings
    // =====================================================================

    const std::string& EngineSignature() const { return engineSignature_; }
    // Stores the text and its MD5 digest.
    void SetEngineSignature(const std::string& signature);
    const TKXDBDigest& SignatureDigest() const { return signatureDigest_; }
    // Digest of KXDB_DEFAULT_ENGINE_SIGNATURE.
    static const TKXDBDigest& DefaultSignatureDigest();
    // A digest read from a file, stream, backup or request is accepted when it
    // equals the digest of the current or of the default signature.
    bool IsValidSignatureDigest(const std::uint8_t digest[16]) const;
    bool IsValidSignatureDigest(const TKXDBDigest& digest) const;

    const std::string& TableDataExtension() const { return tableDataExtension_; }
    void SetTableDataExtension(const std::string& v) { tableDataExtension_ = v; }
    const std::string& TableIndexExtension() const { return tableIndexExtension_; }
    void SetTableIndexExtension(const std::string& v) { tableIndexExtension_ = v; }
    const std::string& TableBlobExtension() const { return tableBlobExtension_; }
    void SetTableBlobExtension(const std::string& v) { tableBlobExtension_ = v; }
    const std::string& TableDataBackupExtension() const { return tableDataBackupExtension_; }
    void SetTableDataBackupExtension(const std::string& v) { tableDataBackupExtension_ = v; }
    const std::string& TableIndexBackupExtension() const { return tableIndexBackupExtension_; }
    void SetTableIndexBackupExtension(const std::string& v) { tableIndexBackupExtension_ = v; }
    const std::string& TableBlobBackupExtension() const { return tableBlobBackupExtension_; }
    void SetTableBlobBackupExtension(const std::string& v) { tableBlobBackupExtension_ = v; }
    const std::string& TableDataUpgradeExtension() const { return tableDataUpgradeExtension_; }
    void SetTableDataUpgradeExtension(const std::string& v) { tableDataUpgradeExtension_ = v; }
    const std::string& TableIndexUpgradeExtension() const { return tableIndexUpgradeExtension_; }
    void SetTableIndexUpgradeExtension(const std::string& v) { tableIndexUpgradeExtension_ = v; }
    const std::string& TableBlobUpgradeExtension() const { return tableBlobUpgradeExtension_; }
    void SetTableBlobUpgradeExtension(const std::string& v) { tableBlobUpgradeExtension_ = v; }
    const std::string& TableDataTempExtension() const { return tableDataTempExtension_; }
    void SetTableDataTempExtension(const std::string& v) { tableDataTempExtension_ = v; }
    const std::string& TableIndexTempExtension() const { return tableIndexTempExtension_; }
    void SetTableIndexTempExtension(const std::string& v) { tableIndexTempExtension_ = v; }
    const std::string& TableBlobTempExtension() const { return tableBlobTempExtension_; }
    void SetTableBlobTempExtension(const std::string& v) { tableBlobTempExtension_ = v; }

    bool CreateTempTablesInDatabase() const { return createTempTablesInDatabase_; }
    void SetCreateTempTablesInDatabase(bool v) { createTempTablesInDatabase_ = v; }

    std::int32_t MaxTableDataBufferSize() const { return maxTableDataBufferSize_; }
    void SetMaxTableDataBufferSize(std::int32_t v) { maxTableDataBufferSize_ = v; }
    std::int32_t MaxTableDataBufferCount() const { return maxTableDataBufferCount_; }
    void SetMaxTableDataBufferCount(std::int32_t v) { maxTableDataBufferCount_ = v; }
    std::int32_t MaxTableIndexBufferSize() const { return maxTableIndexBufferSize_; }
    void SetMaxTableIndexBufferSize(std::int32_t v) { maxTableIndexBufferSize_ = v; }
    std::int32_t MaxTableIndexBufferCount() const { return maxTableIndexBufferCount_; }
    void SetMaxTableIndexBufferCount(std::int32_t v) { maxTableIndexBufferCount_ = v; }
    std::int32_t MaxTableBlobBufferSize() const { return maxTableBlobBufferSize_; }
    void SetMaxTableBlobBufferSize(std::int32_t v) { maxTableBlobBufferSize_ = v; }
    std::int32_t MaxTableBlobBufferCount() const { return maxTableBlobBufferCount_; }
    void SetMaxTableBlobBufferCount(std::int32_t v) { maxTableBlobBufferCount_ = v; }

    // 0..100 (percent); larger values are stored as 100.
    std::uint8_t TableFilterIndexThreshhold() const { return tableFilterIndexThreshhold_; }
    void SetTableFilterIndexThreshhold(std::uint8_t v) { tableFilterIndexThreshhold_ = v > 100 ? 100 : v; }

    const std::string& LockFileName() const { return lockFileName_; }
    void SetLockFileName(const std::string& v) { lockFileName_ = v; }

    // Seconds.
    std::int16_t TableReadLockTimeout() const { return tableReadLockTimeout_; }
    void SetTableReadLockTimeout(std::int16_t v) { tableReadLockTimeout_ = v; }
    std::int16_t TableWriteLockTimeout() const { return tableWriteLockTimeout_; }
    void SetTableWriteLockTimeout(std::int16_t v) { tableWriteLockTimeout_ = v; }
    std::int16_t TableTransLockTimeout() const { return tableTransLockTimeout_; }
    void SetTableTransLockTimeout(std::int16_t v) { tableTransLockTimeout_ = v; }
    // Record locks one transaction may hold on one table before it takes the
    // table lock in their place (0: never). Other sessions cannot write the
    // table during the transaction anyway; they see the whole table locked
    // instead of single records until it ends.
    std::uint32_t TransactionLockEscalation() const { return transactionLockEscalation_; }
    void SetTransactionLockEscalation(std::uint32_t v) { transactionLockEscalation_ = v; }
    // Above 0; smaller values are stored as 1.
    std::int16_t TableMaxReadLockCount() const { return tableMaxReadLockCount_; }
    void SetTableMaxReadLockCount(std::int16_t v) { tableMaxReadLockCount_ = v < 1 ? 1 : v; }

    // =====================================================================
    // Lock-region constants and table-file limits (set by Startup)
    // =====================================================================

    // Lock file: the list region (65,535 bytes) and the transaction bytes of
    // the 4,096 slots below it, the table regions of the slots below those.
    std::int64_t LockListRegionStart() const { return lockListRegionStart_; }        // M - 65,535
    std::int64_t LockTransRegionBase() const { return lockTransRegionBase_; }        // B = M - 65,535 - 4,096
    std::int64_t LockTableRegionsStart() const { return lockTableRegionsStart_; }    // B - 4,096 x 65,535
    // Data file: record n at RecordLockBase - n, the whole table
    // MaxRecordCount bytes from RecordLockBase - MaxRecordCount, semaphore n
    // at RecordLockBase - MaxRecordCount - n.
    std::int64_t RecordLockBase() const { return recordLockBase_; }                  // M
    std::int64_t TableLockStart() const { return tableLockStart_; }                  // M - 1,000,000,000
    std::int64_t SemaphoreLockBase() const { return semaphoreLockBase_; }            // M - 1,000,000,000
    // A data, index or BLOB file holds at most MaxFileSize bytes; a data file
    // fewer than MaxRecordCount record slots.
    std::int64_t MaxFileSize() const { return maxFileSize_; }
    std::int32_t MaxRecordCount() const { return maxRecordCount_; }

    static constexpr std::int64_t LockRegionSize = 65535;      // one list or table region
    static constexpr std::int32_t LockSlotCount = 4096;        // table slots of a lock file
    static constexpr std::int32_t SemaphoreCount = 1024;       // semaphores of a table

    // =====================================================================
    // Table-format versions
    // =====================================================================

    // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00" for 0..6; empty
    // for any other value.
    static std::string TableVersionText(std::uint8_t version);
    static bool IsSupportedTableVersion(std::uint8_t version) { return version < 7; }

    // =====================================================================
    // Session managers
    // =====================================================================

    // Creates a session manager for this engine and appends it to the list
    // (under the session lock). Defined with the session manager class.
    TKXDBSessionManager* CreateSessionManager();
    // Appends an already created session manager; the list owns it from then
    // on. Instantiated where the session manager class is complete.
    template <class S>
    S* AddSessionManager(std::unique_ptr<S> sessionManager) {
        TKXDBCriticalSectionGuard guard(sessionLock_);
        S* result = sessionManager.get();
        sessionManagers_.Add(static_cast<TKXDBSessionManager*>(sessionManager.release()));
        return result;
    }
    // Removes it from the list and frees it (under the session lock); false
    // when it is not in the list.
    bool FreeSessionManager(TKXDBSessionManager* sessionManager);
    // Frees every session manager (under the session lock).
    void FreeAllSessionManagers();
    int SessionManagerCount();
    TKXDBSessionManager* GetSessionManager(int index);
    TKXDBCriticalSection& SessionLock() { return sessionLock_; }

    // =====================================================================
    // Errors (the table, the raising and the pending codes live in errors.h)
    // =====================================================================

    [[noreturn]] void RaiseError(std::uint16_t code, const TKXDBErrorItems& items = {}) const;
    // The code's text with its placeholders filled from the context.
    std::string ErrorMessage(std::uint16_t code, const TKXDBErrorContext& context = {}) const;
    std::string ErrorCodeName(std::uint16_t code) const;
    // The name of a remote request code ("REQUEST_PING"); empty for an
    // unknown code. Defined with the remote client's request table.
    static std::string GetRequestName(std::uint16_t code);
    std::uint16_t GetErrorCode(const std::exception& e) const;
    std::uint16_t GetErrorCode(std::exception_ptr e) const;
    void SetRemoteErrorCode(std::int32_t code) const;
    // Serialises callers that inspect or change error state together.
    void LockErrorContext() { errorLock_.Enter(); }
    void UnlockErrorContext() { errorLock_.Leave(); }

    // =====================================================================
    // Locales and format settings
    // =====================================================================

    // Builds the locale list: the system's locales sorted by name (German
    // (Germany) brings "German (German Phone Book)" along), then "ANSI
    // Standard" (id 0) inserted first. Called by Startup.
    void LoadLocales();
    // Empties the locale list. Called by Shutdown.
    void ClearLocales();
    int LocaleCount() const { return locales_.Count(); }
    const TKXDBLocale* GetLocale(int index) const { return locales_.GetItem(index); }
    // True for 0 and for an id the system reports as installed.
    bool IsValidLocaleID(TKXDBLocaleID id) const;
    // True when a locale of the list has the name (case-insensitive).
    bool LocaleNameExists(const std::string& name) const;
    // The id of the first locale of the list with the name (case-insensitive);
    // 0 when none has it.
    TKXDBLocaleID GetLocaleID(const std::string& name) const;
    // The sort table of the first locale of the list with the id; the table of
    // "ANSI Standard" (byte order) when no locale has it.
    const TKXDBSortTable& GetLocaleSortTable(TKXDBLocaleID id) const;
    // The number and date formats of a locale (fixed English/ISO values for
    // locale 0).
    void GetLocaleFormatSettings(TKXDBLocaleID id, TKXDBFormatSettings& settings) const;
    // The process-wide format settings: copied out, and made current again.
    // Callers that switch them hold the format-settings lock around save,
    // switch and restore.
    void SaveFormatSettings(TKXDBFormatSettings& settings) const;
    void RestoreFormatSettings(const TKXDBFormatSettings& settings);
    void LockFormatSettings() { formatSettingsLock_.Enter(); }
    void UnlockFormatSettings() { formatSettingsLock_.Leave(); }

    // =====================================================================
    // File registries and file operations
    // =====================================================================

    // Results are 0 or a handle number on success and a negative engine
    // error code on failure; inMemory selects the memory-file registry.
    // Defined in engine/storage/files/file_registry.cpp.

    // Creates (or empties) the file and opens it exclusively. -11013 while the
    // file has open handles, and with mustBeNew when the file exists (it is
    // then left as it is). A new disk file with spill set keeps its data in
    // memory until the memory for such files runs out (spill_file.h).
    std::int32_t CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden,
                            TKXDBFile*& file, bool spill = false, bool mustBeNew = false);
    // Opens the file. -11013 when it is open exclusively or an exclusive open
    // meets open handles; -11010 for a memory file that does not exist. On
    // return readOnly tells whether the file is open read-only and
    // readOnlyAttribute whether the disk file is flagged read-only.
    std::int32_t OpenFile(const std::string& name, bool inMemory, bool exclusive, bool temporary, bool hidden,
                          bool& readOnly, bool& readOnlyAttribute, TKXDBFile*& file);
    // Gives a handle back. -11010 when the object is not registered or has no
    // open handle, -11014 when the handle is not open on it. The last close of
    // a disk file frees the object (deleting a temporary file); a memory file
    // stays with its data unless it is temporary.
    std::int32_t CloseFile(TKXDBFile* file, bool inMemory, std::int32_t handle);
    // -11013 when the new name is registered or the file has open handles;
    // -11010 for a memory file that does not exist.
    std::int32_t RenameFile(const std::string& oldName, bool inMemory, const std::string& newName);
    // -11013 when the file has open handles; -11010 for a memory file that
    // does not exist.
    std::int32_t DeleteFile(const std::string& name, bool inMemory);
    bool FileExists(const std::string& name, bool inMemory);
    // Whether the registry holds a file object of the name (never asks the
    // disk): the existence of the files that stay registered (spill_file.h).
    bool FileRegistered(const std::string& name, bool inMemory);
    // Names of the files matching a path pattern ("dir\*.dat"), without or
    // with their extension; memory files also with their directory when asked.
    void ListFiles(bool inMemory, const std::string& pattern, std::vector<std::string>& list, bool withExtension,
                   bool withPath);
    // directory + first five digits of the thread id + counter + extension,
    // the first such name that does not exist.
    std::string MakeUniqueFileName(const std::string& directory, const std::string& extension, bool inMemory);
    // Binary search of the registry (names trimmed, without regard to case);
    // position is the item's index, or where the name would be inserted.
    // The caller holds the registry's lock.
    bool FindOpenFile(const std::string& name, bool inMemory, std::int32_t& position);
    // Registered file objects (the caller holds the registry's lock).
    int OpenFileCount(bool inMemory) const;
    TKXDBFile* GetOpenFile(bool inMemory, int index) const;

    void BeginDiskFilesWrite() { diskFilesLock_.BeginWrite(); }
    void EndDiskFilesWrite() { diskFilesLock_.EndWrite(); }
    void BeginMemoryFilesRead() { memoryFilesLock_.BeginRead(); }
    void EndMemoryFilesRead() { memoryFilesLock_.EndRead(); }
    void BeginMemoryFilesWrite() { memoryFilesLock_.BeginWrite(); }
    void EndMemoryFilesWrite() { memoryFilesLock_.EndWrite(); }
    // Frees every registered file object (under the registry's write lock).
    void ClearDiskFiles();
    void ClearMemoryFiles();

    // File copies, plain or compressed (compressionLevel above 0): defined in
    // engine/storage/files/file_copy.cpp. Results are 0 or a negative engine
    // error code; corrupt compressed data raises 15002.

    // Creates the destination and copies the whole source into it.
    std::int32_t CopyToFile(TKXDBFile* source, std::int32_t sourceHandle, std::int32_t progressStep,
                            const TKXDBCopyProgressEvent& progress, void* userData, std::int32_t compressionLevel,
                            const std::string& destinationName, bool destinationInMemory);
    // The same into an open destination at its current position.
    std::int32_t CopyToOpenFile(TKXDBFile* source, std::int32_t sourceHandle, std::int32_t progressStep,
                                const TKXDBCopyProgressEvent& progress, void* userData,
                                std::int32_t compressionLevel, TKXDBFile* destination,
                                std::int32_t destinationHandle);
    // Opens the source exclusively and copies it, decompressing a compressed
    // copy, to the start of the destination.
    std::int32_t CopyFromFile(TKXDBFile* destination, std::int32_t destinationHandle, std::int32_t progressStep,
                              const TKXDBCopyProgressEvent& progress, void* userData, const std::string& sourceName,
                              bool sourceInMemory);
    // Copies one stored copy of uncompressedSize bytes that starts at the
    // source's position to the destination's position.
    std::int32_t CopyFromOpenFile(TKXDBFile* destination, std::int32_t destinationHandle,
                                  std::int32_t progressStep, const TKXDBCopyProgressEvent& progress, void* userData,
                                  std::int64_t uncompressedSize, TKXDBFile* source, std::int32_t sourceHandle);
    // Reads past such a copy without writing it.
    std::int32_t SkipCopy(TKXDBFile* file, std::int32_t handle, std::int64_t uncompressedSize);

    // =====================================================================
    // Crypto, compression, hooks, custom functions, text index
    // =====================================================================

    // Cipher (default: Blowfish CBC keyed by the given bytes, usually the MD5
    // digest of a password). EncryptBuffer/DecryptBuffer process the whole
    // 8-byte blocks of the buffer, leave a tail under 8 bytes as it is and
    // reset the chaining value afterwards (also on an exception), so every
    // buffer is a separate CBC message.
    void CryptoInit(const std::uint8_t* key, std::size_t keyLength, TKXDBCryptoContext& context) const;
    void EncryptBlock(TKXDBCryptoContext& context, std::uint8_t block[8]) const;
    void DecryptBlock(TKXDBCryptoContext& context, std::uint8_t block[8]) const;
    void CryptoReset(TKXDBCryptoContext& context) const;
    void EncryptBuffer(TKXDBCryptoContext& context, void* buffer, std::size_t length) const;
    void DecryptBuffer(TKXDBCryptoContext& context, void* buffer, std::size_t length) const;

    // Compression (default: one zlib stream). Any failure raises 15001 /
    // 15002. Decompress refuses results above maxLength bytes (15002); pass
    // the expected size wherever the format gives one.
    std::vector<std::uint8_t> Compress(const void* source, std::size_t length, int level) const;
    std::vector<std::uint8_t> Decompress(const void* source, std::size_t length,
                                         std::size_t maxLength = KXDB_MAX_DECOMPRESSED_SIZE) const;

    // Custom functions: loaded by Startup from the function-table hook,
    // freed by Shutdown.
    void LoadFunctions();
    void FreeFunctions();
    std::size_t FunctionCount() const { return functions_.size(); }
    const TKXDBFunctionDefinition& Function(std::size_t index) const { return functions_.at(index); }
    // The definition whose name equals the given one ignoring case; none when
    // absent.
    const TKXDBFunctionDefinition* FindFunction(std::string_view name) const;
    // Calls the custom-function hook; none without a hook or when the hook
    // gives no value. Exceptions of the hook pass on.
    std::optional<std::vector<std::uint8_t>> DoCustomFunction(const std::string& name, int argCount,
                                                              EngineFieldSubtype resultSubType,
                                                              EngineFieldType resultType,
                                                              const std::uint8_t* argRecord,
                                                              std::size_t descCapacity,
                                                              const std::uint8_t* const* argDescs) const;

    // Triggers: with a hook, the session is switched to local mode for the
    // call and switched back unless it was on before (also when the hook
    // raises; the exception passes on). Without a hook they do nothing.
    void DoRecordTrigger(const TKXDBRecordTriggerCall& call) const;
    // Without a hook the action is raFail.
    TKXDBRecordErrorAction DoRecordError(const TKXDBRecordErrorCall& call) const;
    void DoRecordLockTrigger(const TKXDBRecordLockCall& call) const;
    void DoTransactionTrigger(const TKXDBTransactionCall& call) const;
    void DoSQLTrigger(const TKXDBSQLTriggerCall& call) const;

    // Text index. The filter gives the text to index (the given text without
    // a hook or when the hook raises); the token filter says whether a word is
    // indexed (true without a hook or when the hook raises).
    std::string DoTextIndexFilter(const std::string& table, const std::string& field,
                                  std::string_view text) const;
    bool DoTextIndexTokenFilter(const std::string& table, const std::string& field,
                                const std::string& word) const;
    // Splits the text into words (see hooks.cpp). Count mode keeps each
    // word's number of occurrences as its value, position mode the 0-based
    // start of its first occurrence. Wildcard mode keeps '*' inside words.
    void ExtractTextIndexWords(const std::string& table, const std::string& field, const char* text,
                               std::size_t length, TKXDBWordList& words, const TKXDBCharSet& spaceChars,
                               const TKXDBCharSet& includeChars, bool countMode, bool wildcard) const;
    TKXDBCharSet GetDefaultSpaceChars() const { return DefaultSpaceChars(); }
    TKXDBCharSet GetDefaultIncludeChars() const { return DefaultIncludeChars(); }
    // Appends the 22 default stop words and gives the default character sets.
    void GetDefaultTextIndexParams(std::vector<std::string>& stopWords, TKXDBCharSet& spaceChars,
                                   TKXDBCharSet& includeChars) const;

    // Hooks (empty: default behaviour).
    TKXDBCryptoInitHook OnCryptoInit;
    TKXDBCryptoBlockHook OnEncryptBlock;
    TKXDBCryptoBlockHook OnDecryptBlock;
    TKXDBCryptoResetHook OnCryptoReset;
    TKXDBCompressHook OnCompress;
    TKXDBDecompressHook OnDecompress;
    TKXDBFunctionTableHook OnLoadFunctionTable;
    TKXDBCustomFunctionHook OnCustomFunction;
    TKXDBRecordTriggerHook OnRecordTrigger;
    TKXDBRecordErrorHook OnRecordError;
    // Whether the two hooks above would call anything for an insert; a run
    // of appends into a result table skips them per record when not. Empty:
    // they would.
    std::function<bool()> InsertHooksListen;
    TKXDBRecordLockHook OnRecordLockTrigger;
    TKXDBTransactionHook OnTransactionTrigger;
    TKXDBSQLTriggerHook OnSQLTrigger;
    TKXDBTextIndexFilterHook OnTextIndexFilter;
    TKXDBTextIndexTokenFilterHook OnTextIndexTokenFilter;

private:
    // --- state and settings ---
    bool active_ = false;
    TKXDBEngineType engineType_ = TKXDBEngineType::Client;
    std::string engineSignature_;
    TKXDBDigest signatureDigest_{};
    std::string tableDataExtension_ = ".dat";
    std::string tableIndexExtension_ = ".idx";
    std::string tableBlobExtension_ = ".blb";
    std::string tableDataBackupExtension_ = ".dbk";
    std::string tableIndexBackupExtension_ = ".ibk";
    std::string tableBlobBackupExtension_ = ".bbk";
    std::string tableDataUpgradeExtension_ = ".dup";
    std::string tableIndexUpgradeExtension_ = ".iup";
    std::string tableBlobUpgradeExtension_ = ".bup";
    std::string tableDataTempExtension_ = ".dat";
    std::string tableIndexTempExtension_ = ".idx";
    std::string tableBlobTempExtension_ = ".blb";
    bool createTempTablesInDatabase_ = false;
    std::int32_t maxTableDataBufferSize_ = 32768;
    std::int32_t maxTableDataBufferCount_ = 8192;
    std::int32_t maxTableIndexBufferSize_ = 65536;
    std::int32_t maxTableIndexBufferCount_ = 8192;
    std::int32_t maxTableBlobBufferSize_ = 32768;
    std::int32_t maxTableBlobBufferCount_ = 8192;
    std::uint8_t tableFilterIndexThreshhold_ = 1;
    std::uint32_t transactionLockEscalation_ = 1000;
    std::string lockFileName_ = "kxdb.lck";
    std::int16_t tableReadLockTimeout_ = 90;
    std::int16_t tableWriteLockTimeout_ = 90;
    std::int16_t tableTransLockTimeout_ = 90;
    std::int16_t tableMaxReadLockCount_ = 100;

    // --- lock-region constants and table-file limits ---
    std::int64_t lockListRegionStart_ = 0;
    std::int64_t lockTransRegionBase_ = 0;
    std::int64_t lockTableRegionsStart_ = 0;
    std::int64_t recordLockBase_ = 0;
    std::int64_t tableLockStart_ = 0;
    std::int64_t semaphoreLockBase_ = 0;
    std::int64_t maxFileSize_ = 0;
    std::int32_t maxRecordCount_ = 0;

    // --- session managers ---
    TKXDBCriticalSection sessionLock_;
    TKXDBObjectList<TKXDBSessionManager> sessionManagers_{true};

    // --- errors ---
    TKXDBCriticalSection errorLock_;

    // --- locales and format settings ---
    TKXDBObjectList<TKXDBLocale> locales_{true};
    TKXDBCriticalSection formatSettingsLock_;

    // --- file registries ---
    TKXDBObjectList<TKXDBFile> diskFiles_{true};
    TKXDBReadWriteLock diskFilesLock_;
    TKXDBObjectList<TKXDBFile> memoryFiles_{true};
    TKXDBReadWriteLock memoryFilesLock_;

    // --- crypto, compression, hooks, custom functions, text index ---
    std::vector<TKXDBFunctionDefinition> functions_;
};

// The process's engine manager: the one the engine instance of the components
// layer owns and registered, else (an engine used without its components) one
// created on first use and freed at process end.
TKXDBEngineManager& GetEngineManager();
// The engine instance registers the manager it owns when it is created and
// takes it back (null) before it frees it; GetEngineManager answers with the
// registered manager meanwhile. REQUIRES: no other thread uses the engine.
void RegisterEngineManager(TKXDBEngineManager* manager);
TKXDBEngineManager* RegisteredEngineManager();

}  // namespace kxdb
