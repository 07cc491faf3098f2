// Table maintenance on a cursor whose table name is set: creating, deleting,
// renaming, copying and emptying a table, reading the data header of a
// closed table, and the file helpers that the table-rewriting operations use.
//
// Every operation checks its preconditions before it touches a file. A new
// table is built under a temporary name beside the others and takes its real
// name only when its files are complete, so a failed creation (also one that
// replaces an existing table) leaves the folder as it was. Renames that fail
// half-way put back the files they had already renamed.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/session_passwords.h"

namespace kxdb {

namespace {

constexpr std::uint8_t kCurrentTableVersion = 6;
// Size of the header of the older data-file formats (versions 0 to 5).
constexpr std::int32_t kOldDataHeaderSize = 127;
constexpr int kTableFiles[] = {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE};

bool IsEmptySet(const TKXDBCharSet& set) {
    return std::all_of(set.Bits.begin(), set.Bits.end(), [](std::uint8_t b) { return b == 0; });
}

// The part of a name after its last directory separator.
std::string FilePart(const std::string& name) {
    const std::size_t pos = name.find_last_of("\\/");
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

// A plain table name: file part, data extension dropped, trimmed.
std::string PlainTableName(const std::string& name, const std::string& dataExt) {
    return TrimText(TableNameFromFileName(FilePart(name), dataExt));
}

// A free table name for building files beside the others (temporary
// extensions are the table extensions by default, so the name is free for
// either).
std::string FreeTableName(TKXDBDatabaseManager& db) {
    for (;;) {
        const std::string name = PlainTableName(db.GetTempTableName(), db.EngineManager().TableDataExtension());
        if (!db.TableExists(name, false, false)) return name;
    }
}

bool TableFileExists(TKXDBDatabaseManager& db, const std::string& name, int which) {
    return db.EngineManager().FileExists(db.TableFileName(name, false, which), db.IsMemoryDatabase());
}

// Renames a table's files (through the database manager, which also re-files
// its table manager). When a file fails, the files already renamed are put
// back under the old name before the error passes on.
void RenameTableFilesOrRestore(TKXDBDatabaseManager& db, const std::string& oldName, TKXDBDatabaseManager& target,
                               const std::string& newName) {
    // Only files that existed under the old name can have been moved: a file
    // of the new name that never was ours (another process's table that won
    // the name) is left alone.
    TKXDBEngineManager& engine = db.EngineManager();
    const bool inMemory = db.IsMemoryDatabase();
    bool existed[std::size(kTableFiles)] = {};
    for (std::size_t i = 0; i < std::size(kTableFiles); ++i)
        existed[i] = engine.FileExists(db.TableFileName(oldName, false, kTableFiles[i]), inMemory);
    try {
        db.RenameTable(oldName, target, false, newName);
    } catch (...) {
        for (std::size_t i = 0; i < std::size(kTableFiles); ++i) {
            const std::string from = target.TableFileName(newName, false, kTableFiles[i]);
            const std::string to = db.TableFileName(oldName, false, kTableFiles[i]);
            if (existed[i] && !engine.FileExists(to, inMemory) && engine.FileExists(from, inMemory))
                engine.RenameFile(from, inMemory, to);
        }
        throw;
    }
}

// Deletes whatever files of the table exist; never raises (clean-up of a
// table that was only ever built under a temporary name).
void DropTableFilesQuietly(TKXDBDatabaseManager& db, const std::string& name) {
    try {
        db.DeleteTable(name);
        return;
    } catch (...) {
    }
    TKXDBEngineManager& engine = db.EngineManager();
    for (int which : kTableFiles) {
        const std::string file = db.TableFileName(name, false, which);
        if (engine.FileExists(file, db.IsMemoryDatabase())) engine.DeleteFile(file, db.IsMemoryDatabase());
    }
}

// The header fields of an older data-file format that describe a closed
// table, put into the current layout (record size and BLOB block size as
// they are, the old format kept in the version byte, no password check
// value). The description of an encrypted old table is unscrambled; its
// password is returned in password (empty when not encrypted).
void ConvertOldDataHeader(const std::uint8_t* old, const TKXDBEngineManager& engine, TKXDBDataHeader& header,
                          std::string& password) {
    header = TKXDBDataHeader{};
    password.clear();
    header.ChangeCount = GetLE32(old + 0);
    header.BlobBlockSize = GetLEInt32(old + 4);
    header.Version = old[8];
    header.NextFreeRecord = GetLEInt32(old + 9);
    header.NextRecordSlot = GetLEInt32(old + 13);
    header.LastRecordID = GetLEInt32(old + 17);
    header.LastAutoInc = GetLEInt32(old + 17);
    header.RecordSize = GetLE16(old + 21);
    header.FieldCount = GetLE16(old + 23);
    header.BlobFieldCount = GetLE16(old + 25);
    header.LastUpdated = GetLEDouble(old + 27);
    header.Encrypted = old[86] != 0;
    std::uint8_t description[52];
    std::memcpy(description, old + 35, sizeof description);
    if (header.Encrypted) {
        const TKXDBCursor::TKXDBOldScrambleKeys keys = TKXDBCursor::OldScrambleKeys();
        ScrambleBuffer(description, sizeof description, keys.TextLow, keys.TextHigh);
        std::uint8_t text[16];
        std::memcpy(text, old + 87, sizeof text);
        ScrambleBuffer(text, sizeof text, keys.TextLow, keys.TextHigh);
        password = GetFieldText(text, sizeof text);
        std::fill(std::begin(text), std::end(text), std::uint8_t{0});
    }
    header.Description = GetFieldText(description, sizeof description);
    header.LocaleID = MakeLocaleID(GetLE16(old + 103), GetLE16(old + 105));
    header.UserMajorVersion = GetLE16(old + 107);
    header.UserMinorVersion = GetLE16(old + 109);
    header.LastBlobStamp = GetLEInt32(old + 112);
    header.IndexPageSize = 4096;
    header.SignatureDigest = engine.SignatureDigest();
}

}  // namespace

// ---------------------------------------------------------------------------
// Definition items of remote requests (create and alter)
// ---------------------------------------------------------------------------

void TKXDBCursor::WriteRemoteTextIndexParams(TKXDBRemoteClient& client, const TKXDBLocaleStringList* stopWords,
                                             const TKXDBCharSet& spaceChars, const TKXDBCharSet& includeChars) {
    client.WriteRequestValue<std::int32_t>(stopWords ? stopWords->Count() : -1);
    if (stopWords)
        for (int i = 0; i < stopWords->Count(); ++i) client.WriteRequestString(stopWords->Strings(i));
    client.WriteRequestData(spaceChars.Bits.data(), static_cast<std::uint32_t>(spaceChars.Bits.size()));
    client.WriteRequestData(includeChars.Bits.data(), static_cast<std::uint32_t>(includeChars.Bits.size()));
}

void TKXDBCursor::WriteRemoteTableHeader(TKXDBRemoteClient& client, const std::string& tableName,
                                         std::uint32_t localeId, std::uint16_t userMajorVersion,
                                         std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                         const std::string& description, std::int32_t indexPageSize,
                                         std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                         const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                         const TKXDBCharSet& includeChars) {
    client.WriteRequestString(tableName);
    client.WriteRequestValue<std::uint32_t>(localeId);
    client.WriteRequestValue<std::uint16_t>(userMajorVersion);
    client.WriteRequestValue<std::uint16_t>(userMinorVersion);
    client.WriteRequestBool(encrypted);
    client.WriteRequestString(encrypted ? TrimText(password) : std::string());
    client.WriteRequestString(description);
    client.WriteRequestValue<std::int32_t>(indexPageSize);
    client.WriteRequestValue<std::int32_t>(blobBlockSize);
    client.WriteRequestValue<std::int32_t>(lastAutoInc);
    WriteRemoteTextIndexParams(client, stopWords, spaceChars, includeChars);
}

void TKXDBCursor::RunRemoteOnOpenTable(const std::function<void()>& operation) {
    const TKXDBKeepCursorEvents keeper(*this);
    const bool openedHere = !active_;
    if (openedHere) OpenCursor();
    try {
        operation();
    } catch (...) {
        if (openedHere) {
            try {
                CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }
    if (openedHere) CloseCursor();
}

void TKXDBCursor::WriteRemoteDescriptors(TKXDBRemoteClient& client,
                                         const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                         std::int32_t indexCount, const TKXDBIndexDescriptorSlots& indexDescs) {
    auto write = [&client](const TKXDBRemoteItem& item) {
        client.WriteRequestData(item.data(), static_cast<std::uint32_t>(item.size()));
    };
    for (const TKXDBFieldDescriptor& field : fieldDescs) write(RemoteFieldDescriptorItem(field));
    for (std::int32_t slot = 0; slot <= indexCount; ++slot)
        write(RemoteIndexDescriptorItem(indexDescs[static_cast<std::size_t>(slot)]));
    write(RemoteIndexDescriptorItem(indexDescs[kTextIndexSlot]));
}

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
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());

    // ---- preconditions: nothing is touched before all of them passed ----
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
    if (tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, ErrorItems());

    // Rounded up to multiples of 8 (negative sizes stay negative and fail
    // the checks).
    if (indexPageSize > 0) indexPageSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(indexPageSize)));
    if (blobBlockSize > 0) blobBlockSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(blobBlockSize)));
    checks.ValidateTableDefinition(static_cast<TKXDBLocaleID>(localeId), encrypted, password, indexPageSize,
                                   blobBlockSize, lastAutoInc, fieldDescs, indexCount, indexDescs);

    backend_->CreateTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                          blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, overwrite, fieldDescs,
                          indexCount, indexDescs, leaveOpen);
}

void TKXDBCursor::LocalCreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                   std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                   const std::string& description, std::int32_t indexPageSize,
                                   std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                   const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                   const TKXDBCharSet& includeChars, bool overwrite,
                                   std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                                   TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());

    const bool exists = db.TableExists(tableName_, false, false);
    if (exists && !overwrite) kxdb::RaiseError(KXDB_TABLEEXISTS, ErrorItems());
    db.CheckWritable(tableName_);
    int position = 0;
    if (db.FindTableManager(tableName_, position)) {
        TKXDBDatabaseTable* registered = db.TableManager(position);
        if (registered->OpenCount() > 0 || registered->InTransaction())
            kxdb::RaiseError(KXDB_OSEACCES, {.Database = GetDatabaseName(), .Table = tableName_});
    }

    TKXDBTableDefinition definition;
    definition.LocaleID = localeId;
    definition.UserMajorVersion = userMajorVersion;
    definition.UserMinorVersion = userMinorVersion;
    definition.Encrypted = encrypted;
    definition.Password = encrypted ? TrimText(password) : std::string();
    definition.Description = description;
    definition.IndexPageSize = indexPageSize;
    definition.BlobBlockSize = blobBlockSize;
    definition.LastAutoInc = lastAutoInc;
    definition.Fields = fieldDescs;
    definition.Indexes = indexDescs;
    definition.SecondaryIndexCount = static_cast<std::uint8_t>(indexCount);

    // Text-index parameters: the engine's defaults, replaced by what is given.
    TKXDBLocaleStringList words;
    TKXDBCharSet spaces;
    TKXDBCharSet includes;
    {
        std::vector<std::string> defaultWords;
        EngineManager().GetDefaultTextIndexParams(defaultWords, spaces, includes);
        if (stopWords) {
            for (int i = 0; i < stopWords->Count(); ++i) words.Add(stopWords->Strings(i));
        } else {
            for (const std::string& w : defaultWords) words.Add(w);
        }
        if (!IsEmptySet(spaceChars)) spaces = spaceChars;
        if (!IsEmptySet(includeChars)) includes = includeChars;
    }

    // ---- the new table is built under a free name ----
    const std::string building = FreeTableName(db);
    TKXDBDatabaseTable* created = db.CreateTableManager(building, true, false, [&](TKXDBDatabaseTable& table) {
        static_cast<TKXDBTableManager&>(table).CreateTable(definition);
    });
    try {
        db.CloseTable(created, true, false, false, false);

        {
            TKXDBOwnedCursor params(db);
            params->SetTableName(building);
            params->SetDisplayName(GetDisplayName());
            params->SetExclusive(true);
            params->OpenCursor();
            params->SetTextIndexParams(&words, spaces, includes);
            params->SaveTextIndexParams();
            params->CloseCursor();
        }

        // ---- swap: the old table steps aside, the new one takes the name ----
        if (exists) {
            const std::string replaced = FreeTableName(db);
            RenameTableFilesOrRestore(db, tableName_, db, replaced);
            try {
                RenameTableFilesOrRestore(db, building, db, tableName_);
            } catch (...) {
                try {
                    RenameTableFilesOrRestore(db, replaced, db, tableName_);
                } catch (...) {
                }
                throw;
            }
            DropTableFilesQuietly(db, replaced);
        } else {
            try {
                RenameTableFilesOrRestore(db, building, db, tableName_);
            } catch (const EKXDBEngineError&) {
                // Another process created a table of that name meanwhile:
                // the renames never replace a file, so its table stays whole.
                if (db.TableExists(tableName_, false, false)) kxdb::RaiseError(KXDB_TABLEEXISTS, ErrorItems());
                throw;
            }
        }
    } catch (...) {
        DropTableFilesQuietly(db, building);
        throw;
    }

    if (leaveOpen) OpenCursor();
}

// ---------------------------------------------------------------------------
// Delete and rename
// ---------------------------------------------------------------------------

void TKXDBCursor::DeleteTable() {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    backend_->DeleteTable();
}

void TKXDBCursor::LocalDeleteTable() {
    std::uint8_t header[KXDB_DATA_HEADER_SIZE];
    GetDataHeader(header);
    databaseManager_->DeleteTable(tableName_);
}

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
    GetDataHeader(header);

    const std::string target = PlainTableName(newName, EngineManager().TableDataExtension());
    if (target.empty()) kxdb::RaiseError(KXDB_OSENOENT, {.Database = GetDatabaseName(), .Table = newName});
    // Never over another table's files: a file of the new name refuses the
    // rename before anything moves (a change of case only is not another
    // table).
    if (!SameText(target, tableName_)) {
        int position = 0;
        bool taken = db.FindTableManager(target, position);
        for (int which : kTableFiles) taken = taken || TableFileExists(db, target, which);
        if (taken) kxdb::RaiseError(KXDB_TABLEEXISTS, {.Database = GetDatabaseName(), .Table = target});
    }
    RenameTableFilesOrRestore(db, tableName_, db, target);
}

// ---------------------------------------------------------------------------
// Empty
// ---------------------------------------------------------------------------

void TKXDBCursor::EmptyTable() {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);

    backend_->EmptyTable();
}

void TKXDBCursor::LocalEmptyTable() {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    // A closed cursor works on its table opened for this operation only.
    const bool openedHere = !active_;
    if (openedHere) OpenCursor();
    try {
        // The parameters live in index pages: they are read before the
        // files are cut and written again afterwards.
        LoadTextIndexParams();
        tableManager_->TruncateFiles();
        textParamsChanged_ = true;
        SaveTextIndexParams();
        tableManager_->FlushBuffers(false, true, true, true, tableManager_->HasBlobFields());
        SaveChangeCounters();
        RecalcRangeAndFilters();
        SetToBegin();
    } catch (...) {
        if (openedHere) {
            try {
                CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }
    if (openedHere) CloseCursor();
}

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

std::string TKXDBCursor::GetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    return backend_->GetDataHeader(header);
}

std::string TKXDBCursor::LocalGetDataHeader(std::uint8_t header[KXDB_DATA_HEADER_SIZE]) {
    TKXDBSessionManager& session = SessionManager();
    if (active_) {
        tableManager_->GetDataHeader(header);
        if (!tableManager_->DataFile().IsEncrypted()) return std::string();
        const TKXDBPassword* found = session.FindPasswordForDigest(tableManager_->DataFile().GetPasswordDigest());
        return found ? found->Password() : std::string();
    }

    TKXDBEngineManager& engine = EngineManager();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    std::int32_t read = 0;
    {
        TKXDBEngineFile file(engine);
        file.SetFileName(databaseManager_->TableFileName(tableName_, false, KXDB_TABLE_DATA_FILE));
        file.SetInMemory(databaseManager_->IsMemoryDatabase());
        file.Open();
        try {
            read = file.ReadAt(0, image, static_cast<std::int32_t>(KXDB_DATA_HEADER_SIZE), true);
        } catch (...) {
            try {
                file.Close();
            } catch (...) {
            }
            throw;
        }
        file.Close();
    }

    // Only a table of a known format with this engine's signature passes.
    TKXDBDataHeader parsed;
    const std::uint8_t version = read > 8 ? image[8] : 0xFF;
    if (version == kCurrentTableVersion && read == static_cast<std::int32_t>(KXDB_DATA_HEADER_SIZE)) {
        ReadDataHeader(image, parsed);
        if (!engine.IsValidSignatureDigest(parsed.SignatureDigest))
            kxdb::RaiseError(KXDB_BADSIGNATURE, ErrorItems());
    } else if (version < kCurrentTableVersion && read >= kOldDataHeaderSize) {
        std::string password;
        ConvertOldDataHeader(image, engine, parsed, password);
        WriteDataHeader(parsed, image);
        if (parsed.Encrypted) {
            // The password stored in an old header is handed out only to a
            // session that knows it already (or is given it now).
            for (;;) {
                const TKXDBPassword* found = session.FindPassword(password);
                if (found != nullptr && found->HasText(password)) break;
                if (!session.AskPassword()) kxdb::RaiseError(KXDB_NOTSUFFTABLERIGHTS, ErrorItems());
            }
            std::memcpy(header, image, KXDB_DATA_HEADER_SIZE);
            return password;
        }
    } else {
        kxdb::RaiseError(KXDB_BADSIGNATURE, ErrorItems());
    }
    std::memcpy(header, image, KXDB_DATA_HEADER_SIZE);

    if (!parsed.Encrypted) return std::string();
    for (;;) {
        if (const TKXDBPassword* found = session.FindPasswordForDigest(parsed.PasswordDigest))
            return found->Password();
        if (!session.AskPassword()) kxdb::RaiseError(KXDB_NOTSUFFTABLERIGHTS, ErrorItems());
    }
}

void TKXDBCursor::GetIndexHeader(std::uint8_t header[512]) {
    if (active_ && tableManager_) tableManager_->GetIndexHeader(header);
}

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
    databaseManager_->RenameTable(tableName_, *databaseManager_, true, tableName_);
}

void TKXDBCursor::MoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) {
    backend_->MoveTableFiles(destination, destName);
}

void TKXDBCursor::LocalMoveTableFiles(TKXDBDatabaseManager& destination, const std::string& destName) {
    TKXDBDatabaseManager& db = *databaseManager_;
    const std::string target = PlainTableName(destName, EngineManager().TableDataExtension());
    if (&destination != &db) {
        // The table manager of this database must not follow the files into
        // another database's folder: an idle one is closed for good first.
        int position = 0;
        if (db.FindTableManager(tableName_, position)) {
            TKXDBDatabaseTable* table = db.TableManager(position);
            if (table->OpenCount() > 0)
                kxdb::RaiseError(KXDB_OSEACCES, {.Database = GetDatabaseName(), .Table = tableName_});
            db.CloseTable(table, true, false, false, true);
        }
    }
    RenameTableFilesOrRestore(db, tableName_, destination, target);
}

namespace {

std::string IndexBackupFileName(TKXDBDatabaseManager& database, const std::string& tableName) {
    const TKXDBEngineManager& engine = database.EngineManager();
    return database.Directory() +
           MakeTableFileName(tableName, engine.TableDataExtension(), engine.TableIndexBackupExtension());
}

// Copies a whole file to a new file of the given name (an old file of that
// name is replaced).
void CopyWholeFile(TKXDBEngineManager& engine, const std::string& from, const std::string& to, bool inMemory) {
    if (engine.FileExists(to, inMemory)) {
        const std::int32_t removed = engine.DeleteFile(to, inMemory);
        if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), {.Table = to});
    }
    TKXDBEngineFile source(engine);
    source.SetFileName(from);
    source.SetInMemory(inMemory);
    source.SetReadOnly(true);
    source.Open();
    try {
        source.CopyToFile(to, 0, 100, {}, nullptr);
    } catch (...) {
        try {
            source.Close();
        } catch (...) {
        }
        throw;
    }
    source.Close();
}

}  // namespace

void TKXDBCursor::BackupIndexFile(TKXDBDatabaseManager& database) {
    backend_->BackupIndexFile(database);
}

void TKXDBCursor::LocalBackupIndexFile(TKXDBDatabaseManager& database) {
    const bool inMemory = databaseManager_->IsMemoryDatabase();
    const std::string backup = IndexBackupFileName(database, tableName_);
    if (active_) {
        // The open file is copied through its own handle: a second handle
        // would collide with an exclusive open's share lock.
        tableManager_->FlushBuffers(false, true, true, true, false);
        TKXDBEngineManager& engine = EngineManager();
        if (engine.FileExists(backup, inMemory)) {
            const std::int32_t removed = engine.DeleteFile(backup, inMemory);
            if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), {.Table = backup});
        }
        tableManager_->IndexFile().CopyToFile(backup, 0, 100, {}, nullptr);
        return;
    }
    CopyWholeFile(EngineManager(), databaseManager_->TableFileName(tableName_, false, KXDB_TABLE_INDEX_FILE), backup,
                  inMemory);
}

void TKXDBCursor::FinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) {
    backend_->FinishIndexBackup(database, keepCurrent, deleteBackup);
}

void TKXDBCursor::LocalFinishIndexBackup(TKXDBDatabaseManager& database, bool keepCurrent, bool deleteBackup) {
    TKXDBEngineManager& engine = EngineManager();
    const bool inMemory = databaseManager_->IsMemoryDatabase();
    const std::string backup = IndexBackupFileName(database, tableName_);
    const std::string indexFile = databaseManager_->TableFileName(tableName_, false, KXDB_TABLE_INDEX_FILE);

    if (!keepCurrent) {
        if (active_) {
            // The open index file takes the copy's content and nothing
            // beyond it; the cached pages and headers are read anew.
            TKXDBIndexFile& file = tableManager_->IndexFile();
            file.CopyFromFile(backup, 100, {}, nullptr);
            std::int64_t size = 0;
            {
                TKXDBEngineFile copy(engine);
                copy.SetFileName(backup);
                copy.SetInMemory(inMemory);
                copy.SetReadOnly(true);
                copy.Open();
                size = copy.GetSize();
                copy.Close();
            }
            file.Seek(0, size);
            file.WriteBuffer(nullptr, 0);
            tableManager_->DiscardBuffers(true, true, true);
            SaveChangeCounters();
        } else {
            CopyWholeFile(engine, backup, indexFile, inMemory);
        }
    }

    if (deleteBackup) {
        if (engine.FileExists(backup, inMemory)) {
            const std::int32_t removed = engine.DeleteFile(backup, inMemory);
            if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), ErrorItems());
        }
    } else if (&database != databaseManager_ && engine.FileExists(backup, inMemory)) {
        const std::string ownBackup = IndexBackupFileName(*databaseManager_, tableName_);
        CopyWholeFile(engine, backup, ownBackup, inMemory);
        const std::int32_t removed = engine.DeleteFile(backup, inMemory);
        if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), ErrorItems());
    }
}

// ---------------------------------------------------------------------------
// Copy
// ---------------------------------------------------------------------------

void TKXDBCursor::CopyTable(const std::string& destDatabaseName, const std::string& destTableName,
                            bool copyIndexes, bool remoteOnly, bool copyData) {
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    backend_->CopyTable(destDatabaseName, destTableName, copyIndexes, remoteOnly, copyData);
}

void TKXDBCursor::LocalCopyTable(const std::string& destDatabaseName, const std::string& destTableName,
                                 bool copyIndexes, bool /*remoteOnly*/, bool copyData) {

    TKXDBEngineManager& engine = EngineManager();
    TKXDBSessionManager& session = SessionManager();

    // The source is the cursor's table; a closed cursor is opened for the
    // copy only.
    const bool openedHere = !active_;
    if (openedHere) OpenCursor();

    // ---- the destination database ----
    TKXDBDatabaseManager* destination = nullptr;
    bool destinationOpened = false;
    std::string name = destDatabaseName;
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    try {
        if (TrimText(destDatabaseName).empty()) {
            destination = databaseManager_;
        } else {
            const bool memory = SameText(name, "Memory");
            destination = dynamic_cast<TKXDBDatabaseManager*>(
                session.OpenDataDir(memory ? std::string("Memory") : destDatabaseName,
                                    memory ? std::string() : destDatabaseName, false, false, false));
            if (destination == nullptr) kxdb::RaiseError(KXDB_OSUNKNOWN, ErrorItems());
            destinationOpened = true;
            if (!destination->TableManagerFactory)
                destination->TableManagerFactory = databaseManager_->TableManagerFactory;
        }
    } catch (...) {
        if (openedHere) {
            try {
                CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }

    struct Cleanup {
        TKXDBCursor& source;
        TKXDBSessionManager& session;
        TKXDBDatabaseManager* destination;
        bool destinationOpened;
        bool openedHere;
        bool readLocked = false;
        ~Cleanup() {
            if (readLocked) {
                try {
                    source.EndRead();
                } catch (...) {
                }
            }
            if (destinationOpened) {
                try {
                    session.CloseDataDir(destination, false);
                } catch (...) {
                }
            }
            if (openedHere) {
                try {
                    source.CloseCursor();
                } catch (...) {
                }
            }
        }
    } cleanup{*this, session, destination, destinationOpened, openedHere};

    // ---- the source is read-locked for the whole copy ----
    BeginRead();
    cleanup.readLocked = true;
    TKXDBTableManager& source = *tableManager_;

    // ---- fields: all but the hidden columns of a query result ----
    std::vector<TKXDBFieldDescriptor> fields;
    std::vector<std::int32_t> sourceOfField;  // source position of each copied field
    for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
        if (desc == nullptr || desc->Hidden) continue;
        TKXDBFieldDescriptor copy = *desc;
        copy.Computed = false;
        copy.ComputedExpression.reset();
        fields.push_back(copy);
        sourceOfField.push_back(n);
    }
    const bool allFields = static_cast<std::int32_t>(fields.size()) == cursorFieldCount_;
    std::vector<std::int16_t> sourceFieldNo;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        sourceFieldNo.push_back(fields[i].FieldNo);
        fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
    }

    // The copies are numbered by their position; an index goes along only
    // when every field it names is copied (the RecordID and RecordHash
    // pseudo-fields always are), and then names the new numbers.
    auto newFieldNo = [&](std::int16_t fieldNo) -> std::int16_t {
        if (fieldNo == kRecordIDFieldNo || fieldNo == kRecordHashFieldNo) return fieldNo;
        for (std::size_t i = 0; i < sourceFieldNo.size(); ++i)
            if (sourceFieldNo[i] == fieldNo) return static_cast<std::int16_t>(i + 1);
        return 0;
    };
    auto indexFits = [&](const TKXDBIndexDescriptor& index) {
        for (int k = 0; k < kMaxIndexKeyFields; ++k) {
            const std::int16_t f = index.KeyFields[static_cast<std::size_t>(k)];
            if (f == 0) break;
            if (newFieldNo(f) == 0) return false;
        }
        return true;
    };
    auto renumbered = [&](TKXDBIndexDescriptor index) {
        for (int k = 0; k < kMaxIndexKeyFields; ++k) {
            std::int16_t& f = index.KeyFields[static_cast<std::size_t>(k)];
            if (f == 0) break;
            f = newFieldNo(f);
        }
        return index;
    };

    // ---- indexes ----
    TKXDBIndexDescriptorSlots indexes{};
    std::int32_t secondaryCount = 0;
    bool allIndexes = true;
    if (copyIndexes) {
        int next = 0;
        const int last = source.GetSecondaryIndexCount();
        for (int slot = 0; slot <= last; ++slot) {
            const TKXDBIndexDescriptor& index = source.GetIndexDesc(slot);
            if (index.KeyFieldCount == 0 || !indexFits(index)) {
                allIndexes = false;
                continue;
            }
            indexes[static_cast<std::size_t>(next++)] = renumbered(index);
        }
        secondaryCount = std::max(next - 1, 0);
        if (indexFits(source.GetIndexDesc(kTextIndexSlot)))
            indexes[kTextIndexSlot] = renumbered(source.GetIndexDesc(kTextIndexSlot));
        else
            allIndexes = false;
        // The primary slot loses its name (it is the table's primary index).
        indexes[kPrimaryIndexSlot].Name.clear();
    }

    // ---- the destination table ----
    TKXDBOwnedCursor target(*destination);
    target->SetTableName(destTableName);
    target->SetDisplayName(GetDisplayName());
    target->SetExclusive(true);
    std::string password;
    {
        std::uint8_t header[KXDB_DATA_HEADER_SIZE];
        password = GetDataHeader(header);
    }
    const TKXDBLocaleStringList& stopWords = GetStopWords();
    const TKXDBCharSet spaces = GetSpaceChars();
    const TKXDBCharSet includes = GetIncludeChars();
    target->CreateTable(source.GetLocaleID(), source.GetUserMajorVersion(), source.GetUserMinorVersion(),
                        source.IsEncrypted(), password, source.GetDescription(), source.GetIndexPageSize(),
                        source.GetBlobBlockSize(), source.GetLastAutoInc(), &stopWords, spaces, includes, true,
                        fields, secondaryCount, indexes, false);

    TKXDBProgressReporter progress(GetProgressStep(), [this](std::int32_t p) { DoProgress(p); });
    if (!copyData) return;

    // ---- records ----
    source.FlushBuffers(false, false);
    const bool sourceInMemory = databaseManager_->IsMemoryDatabase();
    const bool targetInMemory = destination->IsMemoryDatabase();
    if (copyIndexes && allFields && allIndexes && sourceInMemory == targetInMemory && !exclusive_) {
        // Same fields and indexes on the same kind of storage: the files
        // are the copy. (A table this cursor holds exclusively cannot be
        // opened a second time for that; it is copied record by record.)
        const std::string targetName = target->TableName();
        for (int which : kTableFiles) {
            if (which == KXDB_TABLE_BLOB_FILE && !source.HasBlobFields()) continue;
            CopyWholeFile(engine, databaseManager_->TableFileName(tableName_, false, which),
                          destination->TableFileName(targetName, false, which), sourceInMemory);
        }
        progress.Finish();
        return;
    }

    // Record by record: every index of the destination gets its keys as the
    // records are appended, BLOBs are written anew into the destination's
    // BLOB file. RecordIDs, RecordHashes and auto-increment values stay as
    // they are. The source is walked in record-number order (its filters
    // still apply), so that the copy has the records in their stored order
    // and a record whose keys an index lacks is copied all the same.
    target->SetKeepRecordIDs(true);
    target->SetNoTriggers(true);
    target->OpenCursor();
    struct CloseTarget {
        TKXDBCursor& cursor;
        ~CloseTarget() {
            try {
                cursor.CloseCursor();
            } catch (...) {
            }
        }
    } closeTarget{*target};
    target->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    // Constraints added to the definition after a record was written do not
    // refuse it here.
    target->hasConstraints_ = false;
    // The unique checks are skipped only when the destination has exactly
    // the source's indexes (the source's records already satisfy them).
    const bool skipUniqueChecks = copyIndexes && allIndexes;

    const std::uint8_t previousIndex = activeIndex_;
    struct RestoreIndex {
        TKXDBCursor& cursor;
        std::uint8_t index;
        ~RestoreIndex() {
            try {
                if (cursor.Active() && cursor.ActiveIndex() != index) cursor.SwitchIndex(index);
            } catch (...) {
            }
        }
    } restoreIndex{*this, previousIndex};
    if (!IsRecordOrder()) SwitchIndex(KXDB_RECORD_ORDER_INDEX);

    const std::int64_t total = GetRecordCount();
    std::int64_t done = 0;
    std::vector<std::uint8_t> record(recordSize_, 0);
    std::vector<std::uint8_t> out(target->RecordSize(), 0);
    SetToBegin();
    while (GetNextRecord(record.data()) == KXDB_READ_OK) {
        if (GetRecordStatus(record.data()) == KXDB_RECORD_DELETED) continue;
        target->InitRecord(out.data());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto to_n = static_cast<std::int32_t>(i + 1);
            const TKXDBFieldDescriptor* from = CursorFieldDesc(sourceOfField[i]);
            const TKXDBFieldDescriptor* to = target->CursorFieldDesc(to_n);
            if (from == nullptr || to == nullptr) continue;
            if (record[from->Offset] == 0) {
                // NULL stays NULL, whatever default the new record has.
                std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
            } else if (from->FieldType == kxftBLOB) {
                RewriteWriteBlob(*target, to_n, out.data(), RewriteReadBlob(sourceOfField[i], record.data()));
            } else {
                std::memcpy(out.data() + to->Offset, record.data() + from->Offset,
                            1u + std::min(from->PhysicalSize, to->PhysicalSize));
            }
        }
        SetRecordID(out.data(), GetRecordID(record.data()));
        std::uint8_t hash[16];
        GetRecordHash(record.data(), hash);
        SetRecordHash(out.data(), hash);
        target->AppendRecord(out.data(), false, false, skipUniqueChecks, true);
        ++done;
        progress.Update(done, total);
    }
    target->SetLastAutoInc(source.GetLastAutoInc());
    target->SetLastRecordID(source.GetLastRecordID());
    target->FlushBuffers(true, false, true, true, target->TableManager()->HasBlobFields());
    target->CloseCursor();
    progress.Finish();
}

}  // namespace kxdb
