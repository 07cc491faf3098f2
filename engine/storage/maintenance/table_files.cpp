// The file work of table maintenance: names, renames that undo themselves,
// the index file's backup copy and the data header of a closed table.
#include "engine/storage/maintenance/table_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/base/os_services.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/session_passwords.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

constexpr std::uint8_t kCurrentTableVersion = 6;
// Size of the header of the older data-file formats (versions 0 to 5).
constexpr std::int32_t kOldDataHeaderSize = 127;
constexpr int kTableFiles[] = {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE};

// The part of a name after its last directory separator.
std::string FilePart(const std::string& name) {
    const std::size_t pos = name.find_last_of("\\/");
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

void DeleteExistingFile(TKXDBEngineManager& engine, const std::string& file, bool inMemory,
                        const TKXDBErrorItems& items) {
    if (!engine.FileExists(file, inMemory)) return;
    const std::int32_t removed = engine.DeleteFile(file, inMemory);
    if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), items);
}

// The header fields of an older data-file format that describe a closed
// table, put into the current layout (record size and BLOB block size as
// they are, the old format kept in the version byte, no password check
// value). The description of an encrypted old table is unscrambled; its
// password is returned in password (empty when not encrypted).
void ConvertOldDataHeader(const std::uint8_t* old, const TKXDBEngineManager& engine,
                          TKXDBTableFiles::TOldTextKeys keys, TKXDBDataHeader& header, std::string& password) {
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
        ScrambleBuffer(description, sizeof description, keys.Low, keys.High);
        std::uint8_t text[16];
        std::memcpy(text, old + 87, sizeof text);
        ScrambleBuffer(text, sizeof text, keys.Low, keys.High);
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
// Names
// ---------------------------------------------------------------------------

std::string TKXDBTableFiles::PlainTableName(const std::string& name, const std::string& dataExt) {
    return TrimText(TableNameFromFileName(FilePart(name), dataExt));
}

std::string TKXDBTableFiles::FreeTableName() const {
    // Temporary extensions are the table extensions by default, so the name
    // is free for either. The process id goes into it: two processes that
    // look for a free name at the same moment never draw the same one (the
    // thread's part of the name alone may be the same in both).
    const std::string base =
        PlainTableName(database_.GetTempTableName(), database_.EngineManager().TableDataExtension()) + "p" +
        std::to_string(OSCurrentProcessID()) + "n";
    for (std::uint64_t i = 0;; ++i) {
        const std::string name = base + std::to_string(i);
        if (!database_.TableExists(name, false, false)) return name;
    }
}

bool TKXDBTableFiles::FileExists(const std::string& tableName, int which) const {
    return database_.EngineManager().FileExists(database_.TableFileName(tableName, false, which),
                                                database_.IsMemoryDatabase());
}

// ---------------------------------------------------------------------------
// Renames and deletion
// ---------------------------------------------------------------------------

void TKXDBTableFiles::RenameOrRestore(const std::string& oldName, TKXDBDatabaseManager& target,
                                      const std::string& newName) {
    TKXDBDatabaseManager& db = database_;
    TKXDBEngineManager& engine = db.EngineManager();
    const bool inMemory = db.IsMemoryDatabase();
    // Only files that existed under the old name can have been moved.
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

void TKXDBTableFiles::DropQuietly(const std::string& tableName) noexcept {
    try {
        database_.DeleteTable(tableName);
        return;
    } catch (...) {
    }
    try {
        TKXDBEngineManager& engine = database_.EngineManager();
        for (int which : kTableFiles) {
            const std::string file = database_.TableFileName(tableName, false, which);
            if (engine.FileExists(file, database_.IsMemoryDatabase()))
                engine.DeleteFile(file, database_.IsMemoryDatabase());
        }
    } catch (...) {
    }
}

void TKXDBTableFiles::RenameTable(const std::string& tableName, const std::string& newName,
                                  const TKXDBErrorItems& items) {
    TKXDBDatabaseManager& db = database_;
    const std::string target = PlainTableName(newName, db.EngineManager().TableDataExtension());
    if (target.empty()) kxdb::RaiseError(KXDB_OSENOENT, {.Database = items.Database, .Table = newName});
    // Never over another table's files: a file of the new name refuses the
    // rename before anything moves (a change of case only is not another
    // table).
    if (!SameText(target, tableName)) {
        int position = 0;
        bool taken = db.FindTableManager(target, position);
        for (int which : kTableFiles) taken = taken || FileExists(target, which);
        if (taken) kxdb::RaiseError(KXDB_TABLEEXISTS, {.Database = items.Database, .Table = target});
    }
    RenameOrRestore(tableName, db, target);
}

void TKXDBTableFiles::MoveTable(const std::string& tableName, TKXDBDatabaseManager& destination,
                                const std::string& destName, const TKXDBErrorItems& items) {
    TKXDBDatabaseManager& db = database_;
    const std::string target = PlainTableName(destName, db.EngineManager().TableDataExtension());
    if (&destination != &db) {
        // The table manager of this database must not follow the files into
        // another database's folder: an idle one is closed for good first.
        int position = 0;
        if (db.FindTableManager(tableName, position)) {
            TKXDBDatabaseTable* table = db.TableManager(position);
            if (table->OpenCount() > 0)
                kxdb::RaiseError(KXDB_OSEACCES, {.Database = items.Database, .Table = tableName});
            db.CloseTable(table, true, false, false, true);
        }
    }
    RenameOrRestore(tableName, destination, target);
}

// ---------------------------------------------------------------------------
// The index file's backup copy
// ---------------------------------------------------------------------------

std::string TKXDBTableFiles::IndexBackupFileName(TKXDBDatabaseManager& backupDatabase,
                                                 const std::string& tableName) {
    const TKXDBEngineManager& engine = backupDatabase.EngineManager();
    return backupDatabase.Directory() +
           MakeTableFileName(tableName, engine.TableDataExtension(), engine.TableIndexBackupExtension());
}

void TKXDBTableFiles::CopyWholeFile(TKXDBEngineManager& engine, const std::string& from, const std::string& to,
                                    bool inMemory) {
    DeleteExistingFile(engine, to, inMemory, {.Table = to});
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

void TKXDBTableFiles::BackupIndexFile(TKXDBDatabaseManager& backupDatabase, const std::string& tableName,
                                      TKXDBTableManager* openTable) {
    const bool inMemory = database_.IsMemoryDatabase();
    const std::string backup = IndexBackupFileName(backupDatabase, tableName);
    if (openTable != nullptr) {
        // The open file is copied through its own handle: a second handle
        // would collide with an exclusive open's share lock.
        openTable->FlushBuffers(false, true, true, true, false);
        DeleteExistingFile(database_.EngineManager(), backup, inMemory, {.Table = backup});
        openTable->IndexFile().CopyToFile(backup, 0, 100, {}, nullptr);
        return;
    }
    CopyWholeFile(database_.EngineManager(), database_.TableFileName(tableName, false, KXDB_TABLE_INDEX_FILE),
                  backup, inMemory);
}

void TKXDBTableFiles::RestoreIndexFile(TKXDBDatabaseManager& backupDatabase, const std::string& tableName,
                                       TKXDBTableManager* openTable) {
    TKXDBEngineManager& engine = database_.EngineManager();
    const bool inMemory = database_.IsMemoryDatabase();
    const std::string backup = IndexBackupFileName(backupDatabase, tableName);
    if (openTable == nullptr) {
        CopyWholeFile(engine, backup, database_.TableFileName(tableName, false, KXDB_TABLE_INDEX_FILE), inMemory);
        return;
    }
    // The open index file takes the copy's content and nothing beyond it;
    // the cached pages and headers are read anew.
    TKXDBIndexFile& file = openTable->IndexFile();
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
    openTable->DiscardBuffers(true, true, true);
}

void TKXDBTableFiles::ReleaseIndexBackup(TKXDBDatabaseManager& backupDatabase, const std::string& tableName,
                                         bool deleteBackup, const TKXDBErrorItems& items) {
    TKXDBEngineManager& engine = database_.EngineManager();
    const bool inMemory = database_.IsMemoryDatabase();
    const std::string backup = IndexBackupFileName(backupDatabase, tableName);
    if (deleteBackup) {
        DeleteExistingFile(engine, backup, inMemory, items);
    } else if (&backupDatabase != &database_ && engine.FileExists(backup, inMemory)) {
        CopyWholeFile(engine, backup, IndexBackupFileName(database_, tableName), inMemory);
        const std::int32_t removed = engine.DeleteFile(backup, inMemory);
        if (removed < 0) kxdb::RaiseError(static_cast<std::uint16_t>(-removed), items);
    }
}

// ---------------------------------------------------------------------------
// The data header of a closed table
// ---------------------------------------------------------------------------

std::string TKXDBTableFiles::ReadDataHeader(const std::string& tableName, TKXDBSessionManager& session,
                                            TOldTextKeys oldKeys, std::uint8_t header[KXDB_DATA_HEADER_SIZE],
                                            const TKXDBErrorItems& items) {
    TKXDBEngineManager& engine = database_.EngineManager();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    std::int32_t read = 0;
    {
        TKXDBEngineFile file(engine);
        file.SetFileName(database_.TableFileName(tableName, false, KXDB_TABLE_DATA_FILE));
        file.SetInMemory(database_.IsMemoryDatabase());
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
        kxdb::ReadDataHeader(image, parsed);
        if (!engine.IsValidSignatureDigest(parsed.SignatureDigest)) kxdb::RaiseError(KXDB_BADSIGNATURE, items);
    } else if (version < kCurrentTableVersion && read >= kOldDataHeaderSize) {
        std::string password;
        ConvertOldDataHeader(image, engine, oldKeys, parsed, password);
        WriteDataHeader(parsed, image);
        if (parsed.Encrypted) {
            // The password stored in an old header is handed out only to a
            // session that knows it already (or is given it now).
            for (;;) {
                const TKXDBPassword* found = session.FindPassword(password);
                if (found != nullptr && found->HasText(password)) break;
                if (!session.AskPassword()) kxdb::RaiseError(KXDB_NOTSUFFTABLERIGHTS, items);
            }
            std::memcpy(header, image, KXDB_DATA_HEADER_SIZE);
            return password;
        }
    } else {
        kxdb::RaiseError(KXDB_BADSIGNATURE, items);
    }
    std::memcpy(header, image, KXDB_DATA_HEADER_SIZE);

    if (!parsed.Encrypted) return std::string();
    for (;;) {
        if (const TKXDBPassword* found = session.FindPasswordForDigest(parsed.PasswordDigest))
            return found->Password();
        if (!session.AskPassword()) kxdb::RaiseError(KXDB_NOTSUFFTABLERIGHTS, items);
    }
}

}  // namespace kxdb
