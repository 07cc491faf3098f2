// Backup and restore of a database: members of TKXDBDatabaseManager.
//
// Backup copies the data, index and BLOB files of the listed tables into one
// backup file (backup_file.h) while every transaction byte of the database is
// held, so that no other session writes meanwhile. The file is written under
// a temporary name beside the target and renamed into place at the end; an
// existing backup of that name is replaced only then.
//
// Restore reads such a file while every transaction byte and every table
// region is held, so that no session reads or writes any table meanwhile. The
// files of each restored table are written under temporary names in the
// database directory; only when every listed table is complete are they
// swapped in, the old files being set aside first and put back should any
// rename fail. A restore that fails leaves every table as it was.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/session/backup_file.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

// Extension of a restored file while it is written, and of an old file set
// aside while the new one moves in. Neither is a table extension, so the
// files never show up as tables.
constexpr const char* kRestoreTempExtension = ".rst";
constexpr const char* kSetAsideExtension = ".old";
// Extension of a backup file while it is written.
constexpr const char* kBackupTempExtension = ".tmp";

std::string NowText() { return FormatDateTime("c", EngineNow()); }

// Index of the first character of the file-name part ("\", "/" and ":" end
// the directory part).
std::size_t NamePartStart(const std::string& path) {
    const std::size_t p = path.find_last_of("\\/:");
    return p == std::string::npos ? 0 : p + 1;
}

std::string NamePart(const std::string& path) { return path.substr(NamePartStart(path)); }
std::string DirectoryPart(const std::string& path) { return path.substr(0, NamePartStart(path)); }

// Raises the engine code of a negative file-layer result.
void CheckFileResult(std::int32_t result, const std::string& name) {
    if (result >= 0) return;
    TKXDBErrorItems items;
    items.Table = name;
    RaiseError(static_cast<std::uint16_t>(-result), items);
}

// The text of the failure line.
std::string FailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return ErrorMessageText(KXDB_OSUNKNOWN, {});
    }
}

// The name of a file on disk with the case it has there (the engine finds
// files ignoring case); the given name when it cannot be resolved.
std::string NameAsOnDisk(const std::string& path, bool inMemory) {
    if (inMemory) return NamePart(path);
    std::string systemPath;
    if (!OSResolvePath(path, systemPath)) return NamePart(path);
    return NamePart(OSPathToLogical(systemPath));
}

// The table files of the table manager behind a database table.
TKXDBTableManager& TableFilesOf(TKXDBDatabaseTable* table) {
    auto* manager = dynamic_cast<TKXDBTableManager*>(table);
    if (manager == nullptr) RaiseError(KXDB_OSUNKNOWN, {.Message = "backup needs the engine's table managers"});
    return *manager;
}

// Closes an engine file, keeping it on disk; errors are dropped on the way
// out of a failure.
void CloseQuietly(std::unique_ptr<TKXDBEngineFile>& file) {
    if (!file) return;
    try {
        file->Close();
    } catch (...) {
    }
    file.reset();
}

}  // namespace

// One table of a restore: the temporary and final names of its files.
struct TKXDBDatabaseManager::TRestoredTable {
    struct File {
        std::string TempName;
        std::string FinalName;
        std::string SetAsideName;
    };
    std::string Name;
    std::vector<File> Files;
};

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void TKXDBDatabaseManager::ReportLog(const std::string& text) {
    if (OnLog) OnLog(text);
}

void TKXDBDatabaseManager::ReportProgress(const std::string& fileName, std::int32_t percent) {
    if (!OnProgress) return;
    const TKXDBEngineManager& engine = EngineManager();
    const std::string name = NamePart(fileName);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return;
    const std::string extension = name.substr(dot);
    const std::string base = name.substr(0, dot);
    if (SameText(extension, engine.TableDataExtension()))
        OnProgress(base + " (data)", percent);
    else if (SameText(extension, engine.TableIndexExtension()))
        OnProgress(base + " (indexes)", percent);
    else if (SameText(extension, engine.TableBlobExtension()))
        OnProgress(base + " (BLOBs)", percent);
}

// ---------------------------------------------------------------------------
// Backup
// ---------------------------------------------------------------------------

void TKXDBDatabaseManager::WriteRemoteTableList(TKXDBRemoteClient& client, const std::vector<std::string>& tables) {
    client.WriteRequestValue<std::int32_t>(static_cast<std::int32_t>(tables.size()));
    for (const std::string& name : tables) client.WriteRequestString(name);
}

bool TKXDBDatabaseManager::Backup(const std::string& backupFileName, const std::string& description,
                                  bool logWanted, bool progressWanted, const std::vector<std::string>& tables,
                                  std::int32_t compressionLevel) {
    if (IsRemote()) {
        TKXDBRemoteClient& client = SessionManager().RemoteClient();
        TKXDBRemoteRequestGuard guard(client);
        client.CheckConnected(true);
        client.SetRequestCode(REQUEST_BACKUP);
        client.BeginRequest();
        client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
        client.WriteRequestString(backupFileName);
        client.WriteRequestString(description);
        client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(std::clamp(compressionLevel, 0, 9)));
        WriteRemoteTableList(client, tables);
        client.WriteRequestBool(progressWanted);
        client.WriteRequestBool(logWanted);
        client.EndRequest();
        ExchangeRequest(client);
        client.CheckReplyError();
        return client.ReadReplyBool();
    }

    TKXDBEngineManager& engine = EngineManager();
    const std::string databaseName = GetDatabaseName();
    const std::int32_t step = SessionManager().GetProgressStep();
    TKXDBDatabaseLockManager* locks = lockManager_.get();
    bool transLocked = false;
    std::unique_ptr<TKXDBEngineFile> file;
    std::string tempName;

    try {
        CommitIfInTransaction();
        ReportLog("Backup of database " + databaseName + " started at " + NowText());

        // The names as they are stored: plain names of this directory only.
        TKXDBBackupHeader header;
        header.Signature = engine.SignatureDigest();
        header.Description = description;
        for (const std::string& listed : tables) {
            const std::string trimmed = TrimText(listed);
            const std::string name = TableNameFromFileName(trimmed, engine.TableDataExtension());
            if (name != RemoveFileExt(trimmed, engine.TableDataExtension()) || !IsBareFileName(name))
                RaiseTableError(KXDB_OSENOENT, listed);
            header.TableNames.push_back(name);
        }

        if (locks) {
            locks->TransLockAll();
            transLocked = true;
        }

        // Created new (never over an existing file) and deleted again when it
        // is closed as long as it is marked temporary.
        tempName = engine.MakeUniqueFileName(DirectoryPart(backupFileName), kBackupTempExtension, false);
        file = std::make_unique<TKXDBEngineFile>(engine);
        file->SetFileName(tempName);
        file->SetTemporary(true);
        file->CreateNew();
        ReportLog("Backup file " + backupFileName + " created");

        header.Created = EngineNow();
        WriteBackupHeader(*file, header);

        for (const std::string& name : header.TableNames) {
            ReportLog("Starting backup of table " + name);
            TKXDBDatabaseTable* table = OpenTable(name, std::string(), false, false, false, false, false, true);
            try {
                TKXDBTableManager& manager = TableFilesOf(table);
                const bool inMemory = manager.InMemory();
                // Writes one file entry: name, (BLOB field count,) size, body.
                auto copyFile = [&](TKXDBEngineFile& source, const char* what, const std::uint32_t* blobFields) {
                    const std::string diskName = NameAsOnDisk(source.FileName(), inMemory);
                    file->WriteString(diskName);
                    if (blobFields) WriteBackupUInt32(*file, *blobFields);
                    const std::int64_t size = source.GetSize();
                    WriteBackupInt64(*file, size);
                    ReportLog("Backing up table " + name + " " + what + " " + std::to_string(size) + " bytes");
                    const std::int64_t before = file->Seek(1, 0);
                    source.CopyIntoFile(
                        *file, compressionLevel, step,
                        [this, &diskName](void*, const std::string&, std::int32_t percent) {
                            ReportProgress(diskName, percent);
                        },
                        nullptr);
                    // The body must hold exactly the size written before it
                    // (a plain one is that long), or the backup could not be
                    // read back.
                    if (source.GetSize() != size || (compressionLevel <= 0 && file->Seek(1, 0) - before != size)) {
                        TKXDBErrorItems items;
                        items.Table = source.FileName();
                        RaiseError(KXDB_READERR, items);
                    }
                };
                const std::uint32_t blobFields = manager.GetBlobFieldCount();
                copyFile(manager.DataFile(), "(data)", &blobFields);
                copyFile(manager.IndexFile(), "(index)", nullptr);
                if (blobFields > 0) copyFile(manager.BlobFile(), "(BLOBs)", nullptr);
            } catch (...) {
                try {
                    CloseTable(table, false, false, false, false);
                } catch (...) {
                }
                throw;
            }
            CloseTable(table, false, false, false, false);
            ReportLog("Backup of table " + name + " completed");
        }

        // The digest over everything written, then keep the file when it
        // closes and move it into place.
        AppendBackupDigest(*file);
        file->FlushOSBuffers();
        if (file->SharedFile()) file->SharedFile()->SetTemporary(false);
        file->Close();
        file.reset();
        if (engine.FileExists(backupFileName, false)) {
            const std::string aside =
                engine.MakeUniqueFileName(DirectoryPart(backupFileName), kSetAsideExtension, false);
            CheckFileResult(engine.RenameFile(backupFileName, false, aside), backupFileName);
            const std::int32_t moved = engine.RenameFile(tempName, false, backupFileName);
            if (moved < 0) {
                engine.RenameFile(aside, false, backupFileName);
                CheckFileResult(moved, backupFileName);
            }
            engine.DeleteFile(aside, false);
        } else {
            CheckFileResult(engine.RenameFile(tempName, false, backupFileName), backupFileName);
        }
        tempName.clear();

        if (transLocked) {
            transLocked = false;
            locks->TransUnlockAll();
        }
        ReportLog("Backup of database " + databaseName + " completed at " + NowText());
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A temporary file still open is deleted as it closes; one closed
        // already is deleted by name. An earlier backup file stays as it was.
        CloseQuietly(file);
        if (!tempName.empty()) {
            try {
                engine.DeleteFile(tempName, false);
            } catch (...) {
            }
        }
        if (transLocked) {
            try {
                locks->TransUnlockAll();
            } catch (...) {
            }
        }
        try {
            ReportLog("Error during backup of database " + databaseName + " - " + FailureText(error));
        } catch (...) {
        }
        return false;
    }
}

// ---------------------------------------------------------------------------
// Backup information
// ---------------------------------------------------------------------------

bool TKXDBDatabaseManager::GetBackupInfo(const std::string& backupFileName, std::string& description,
                                         std::vector<std::string>& tables, double& created) {
    tables.clear();
    if (IsRemote()) {
        TKXDBRemoteClient& client = SessionManager().RemoteClient();
        TKXDBRemoteRequestGuard guard(client);
        client.CheckConnected(true);
        client.SetRequestCode(REQUEST_BACKUPINFO);
        client.BeginRequest();
        client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
        client.WriteRequestString(backupFileName);
        client.EndRequest();
        ExchangeRequest(client);
        client.CheckReplyError();
        if (!client.ReadReplyBool()) return false;
        description = client.ReadReplyString();
        const auto bits = client.ReadReplyValue<std::uint64_t>();
        std::memcpy(&created, &bits, sizeof(created));
        // Each name is an item of its own: a count beyond the reply fails on
        // the first missing item.
        const auto count = client.ReadReplyValue<std::int32_t>();
        for (std::int32_t i = 0; i < count; ++i) tables.push_back(client.ReadReplyString());
        return true;
    }
    std::unique_ptr<TKXDBEngineFile> file;
    try {
        file = std::make_unique<TKXDBEngineFile>(EngineManager());
        file->SetFileName(backupFileName);
        file->SetExclusive(true);
        file->SetReadOnly(true);
        file->Open();
        TKXDBBackupHeader header = ReadBackupHeader(*file);
        file->Close();
        file.reset();
        description = header.Description;
        tables = std::move(header.TableNames);
        created = header.Created;
        return true;
    } catch (...) {
        CloseQuietly(file);
        tables.clear();
        return false;
    }
}

// ---------------------------------------------------------------------------
// Restore
// ---------------------------------------------------------------------------

bool TKXDBDatabaseManager::Restore(const std::string& backupFileName, const std::vector<std::string>& tables,
                                   bool logWanted, bool progressWanted) {
    if (IsRemote()) {
        TKXDBRemoteClient& client = SessionManager().RemoteClient();
        TKXDBRemoteRequestGuard guard(client);
        client.CheckConnected(true);
        client.SetRequestCode(REQUEST_RESTORE);
        client.BeginRequest();
        client.WriteRequestValue<std::uint32_t>(RemoteDatabaseHandle());
        client.WriteRequestString(backupFileName);
        WriteRemoteTableList(client, tables);
        client.WriteRequestBool(progressWanted);
        client.WriteRequestBool(logWanted);
        client.EndRequest();
        ExchangeRequest(client);
        client.CheckReplyError();
        return client.ReadReplyBool();
    }

    TKXDBEngineManager& engine = EngineManager();
    const std::string databaseName = GetDatabaseName();
    const std::string& dataExt = engine.TableDataExtension();
    const std::int32_t step = SessionManager().GetProgressStep();
    const bool inMemory = IsMemoryDatabase();
    TKXDBDatabaseLockManager* locks = lockManager_.get();
    bool transLocked = false;
    bool writeLocked = false;
    std::unique_ptr<TKXDBEngineFile> source;
    std::unique_ptr<TKXDBEngineFile> target;
    std::vector<TRestoredTable> restored;

    try {
        CommitIfInTransaction();
        ReportLog("Restore of database " + databaseName + " started at " + NowText());
        CheckWritable(databaseName);

        if (locks) {
            locks->TransLockAll();
            transLocked = true;
        }

        source = std::make_unique<TKXDBEngineFile>(engine);
        source->SetFileName(backupFileName);
        source->SetExclusive(true);
        source->SetReadOnly(true);
        source->Open();
        ReportLog("Backup file " + backupFileName + " read");

        if (locks) {
            locks->WriteLockAll();
            writeLocked = true;
        }

        // The content is checked whole before anything is restored.
        if (!CheckBackupDigest(*source, ReadBackupHeader(*source).Version))
            ReportLog("Backup file " + backupFileName +
                      " carries no digest of its content (older format) and is restored unchecked");
        const TKXDBBackupHeader header = ReadBackupHeader(*source);
        const std::int64_t maxFileSize = engine.MaxFileSize();

        // The entries of the restore list as table names.
        std::vector<std::string> wanted;
        for (const std::string& listed : tables) wanted.push_back(RemoveFileExt(TrimText(listed), dataExt));
        auto isWanted = [&](const std::string& tableName) {
            return std::any_of(wanted.begin(), wanted.end(),
                               [&](const std::string& w) { return CompareTextNoCase(w, tableName) == 0; });
        };

        for (std::size_t section = 0; section < header.TableNames.size(); ++section) {
            const std::string dataName = ReadStoredFileName(*source);
            const std::uint32_t blobFields = ReadBackupUInt32(*source);
            if (blobFields > KXDB_MAX_BACKUP_BLOB_FIELDS) RaiseInvalidBackup(*source);
            const std::int64_t dataSize = ReadBackupInt64(*source);
            CheckStoredBody(*source, dataSize, maxFileSize);
            const std::string tableName = RemoveFileExt(dataName, dataExt);

            if (!isWanted(tableName)) {
                source->SkipPart(*source, dataSize);
                ReadStoredFileName(*source);
                std::int64_t size = ReadBackupInt64(*source);
                CheckStoredBody(*source, size, maxFileSize);
                source->SkipPart(*source, size);
                if (blobFields > 0) {
                    ReadStoredFileName(*source);
                    size = ReadBackupInt64(*source);
                    CheckStoredBody(*source, size, maxFileSize);
                    source->SkipPart(*source, size);
                }
                continue;
            }

            // Only the table's own files are written: the data file carries
            // the data extension, the others the table's name with the index
            // and BLOB extensions.
            if (tableName == dataName) RaiseInvalidBackup(*source);

            // A table found twice in one backup: the later section wins.
            for (auto it = restored.begin(); it != restored.end(); ++it) {
                if (CompareTextNoCase(it->Name, tableName) != 0) continue;
                for (const TRestoredTable::File& f : it->Files) engine.DeleteFile(f.TempName, inMemory);
                restored.erase(it);
                break;
            }
            restored.push_back(TRestoredTable{tableName, {}});
            TRestoredTable& entry = restored.back();

            ReportLog("Starting restore of table " + tableName);
            auto restoreFile = [&](const std::string& storedName, std::int64_t size, const char* what) {
                TRestoredTable::File f;
                f.TempName = engine.MakeUniqueFileName(Directory(), kRestoreTempExtension, inMemory);
                f.FinalName = Directory() + storedName;
                entry.Files.push_back(f);
                target = std::make_unique<TKXDBEngineFile>(engine);
                target->SetFileName(f.TempName);
                target->SetInMemory(inMemory);
                target->SetTemporary(true);
                target->CreateNew();
                ReportLog("Restoring table " + tableName + " " + what + " " + std::to_string(size) + " bytes");
                target->CopyPartFrom(
                    *source, size, step,
                    [this, &storedName](void*, const std::string&, std::int32_t percent) {
                        ReportProgress(storedName, percent);
                    },
                    nullptr);
                if (target->GetSize() != size) RaiseInvalidBackup(*source);
                target->FlushOSBuffers();
                // Complete: the file stays when it closes.
                if (target->SharedFile()) target->SharedFile()->SetTemporary(false);
                target->Close();
                target.reset();
            };
            auto readCompanion = [&](const std::string& extension) {
                const std::string name = ReadStoredFileName(*source);
                if (!SameText(name, tableName + extension)) RaiseInvalidBackup(*source);
                return name;
            };

            restoreFile(dataName, dataSize, "(data)");
            const std::string indexName = readCompanion(engine.TableIndexExtension());
            std::int64_t size = ReadBackupInt64(*source);
            CheckStoredBody(*source, size, maxFileSize);
            restoreFile(indexName, size, "(indexes)");
            if (blobFields > 0) {
                const std::string blobName = readCompanion(engine.TableBlobExtension());
                size = ReadBackupInt64(*source);
                CheckStoredBody(*source, size, maxFileSize);
                restoreFile(blobName, size, "(BLOBs)");
            }
            ReportLog("Restore of table " + tableName + " completed");
        }

        SwapRestoredTables(restored);
        restored.clear();

        if (writeLocked) {
            writeLocked = false;
            locks->WriteUnlockAll();
        }
        source->Close();
        source.reset();
        if (transLocked) {
            transLocked = false;
            locks->TransUnlockAll();
        }
        ReportLog("Restore of database " + databaseName + " completed at " + NowText());
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The half-written file is deleted as it closes (it is still marked
        // temporary); the complete ones are deleted by name.
        CloseQuietly(target);
        for (const TRestoredTable& entry : restored)
            for (const TRestoredTable::File& f : entry.Files) {
                try {
                    if (engine.FileExists(f.TempName, inMemory)) engine.DeleteFile(f.TempName, inMemory);
                } catch (...) {
                }
            }
        if (writeLocked) {
            try {
                locks->WriteUnlockAll();
            } catch (...) {
            }
        }
        CloseQuietly(source);
        if (transLocked) {
            try {
                locks->TransUnlockAll();
            } catch (...) {
            }
        }
        try {
            ReportLog("Error during restore of database " + databaseName + " - " + FailureText(error));
        } catch (...) {
        }
        return false;
    }
}

void TKXDBDatabaseManager::SwapRestoredTables(std::vector<TRestoredTable>& restored) {
    TKXDBEngineManager& engine = EngineManager();
    const bool inMemory = IsMemoryDatabase();

    // No restored table may be in use, here or anywhere else: a table open
    // through this database raises 11013, and a file that any handle holds
    // open cannot be opened exclusively. Nothing has been touched yet.
    std::vector<TKXDBDatabaseTable*> managers;
    for (const TRestoredTable& entry : restored) {
        if (TKXDBDatabaseTable* table = PrepareFileChange(entry.Name)) managers.push_back(table);
        for (const TRestoredTable::File& f : entry.Files) {
            if (!engine.FileExists(f.FinalName, inMemory)) continue;
            TKXDBFile* probe = nullptr;
            bool readOnly = true;
            bool readOnlyAttribute = false;
            const std::int32_t handle =
                engine.OpenFile(f.FinalName, inMemory, true, false, false, readOnly, readOnlyAttribute, probe);
            if (handle < 0) RaiseTableError(static_cast<std::uint16_t>(-handle), entry.Name);
            engine.CloseFile(probe, inMemory, handle);
        }
    }

    // Old files aside, new files in; every step undone in reverse order when
    // one fails.
    struct Move {
        std::string From;
        std::string To;
    };
    std::vector<Move> done;
    auto move = [&](const std::string& from, const std::string& to, const std::string& tableName) {
        const std::int32_t result = engine.RenameFile(from, inMemory, to);
        if (result < 0) RaiseTableError(static_cast<std::uint16_t>(-result), tableName);
        done.push_back({from, to});
    };
    try {
        for (TRestoredTable& entry : restored) {
            for (TRestoredTable::File& f : entry.Files) {
                if (engine.FileExists(f.FinalName, inMemory)) {
                    f.SetAsideName = engine.MakeUniqueFileName(Directory(), kSetAsideExtension, inMemory);
                    move(f.FinalName, f.SetAsideName, entry.Name);
                }
                move(f.TempName, f.FinalName, entry.Name);
            }
        }
    } catch (...) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) engine.RenameFile(it->To, inMemory, it->From);
        throw;
    }

    // The old files are no longer needed; a table manager without opens
    // must not keep the old files' state.
    for (const TRestoredTable& entry : restored)
        for (const TRestoredTable::File& f : entry.Files)
            if (!f.SetAsideName.empty()) engine.DeleteFile(f.SetAsideName, inMemory);
    for (TKXDBDatabaseTable* table : managers)
        if (table->OpenCount() == 0 && !table->InTransaction()) RemoveTableManager(table);
}

}  // namespace kxdb
