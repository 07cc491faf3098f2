#pragma once
// The file work of table maintenance on one database: the three files of a
// closed table (data, index, BLOB) under its plain name in the database's
// folder, handled without a cursor.
//
// - names: a table's plain name from a name or file name, a free name to
//   build a new table under;
// - renames that put back what they had already renamed when a file fails,
//   and deleting a half-built table without raising;
// - renaming a closed table and moving its files into another database;
// - the copy of the index file that index rebuilds work under, and putting
//   it back;
// - reading the data header of a closed table (current and older formats).
//
// Error items name the table as the caller shows it: the operations take
// the items to raise with (database and display name).
#include <cstdint>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBDatabaseManager;
class TKXDBEngineManager;
class TKXDBSessionManager;
class TKXDBTableManager;

class TKXDBTableFiles {
public:
    explicit TKXDBTableFiles(TKXDBDatabaseManager& database) : database_(database) {}

    TKXDBDatabaseManager& Database() const { return database_; }

    // ---- names ----
    // A plain table name: the file part, the data extension dropped, trimmed.
    static std::string PlainTableName(const std::string& name, const std::string& dataExt);
    // A table name of the database that no table uses, to build a new
    // table's files under beside the others.
    std::string FreeTableName() const;
    // One file (KXDB_TABLE_DATA_FILE, _INDEX_FILE or _BLOB_FILE) of the
    // table exists.
    bool FileExists(const std::string& tableName, int which) const;

    // ---- renames and deletion ----
    // Renames the table's files to newName in target (through the database
    // manager, which also re-files its table manager). When a file fails,
    // the files already renamed are put back under the old name before the
    // error passes on; a file of the new name that never was ours is left
    // alone.
    void RenameOrRestore(const std::string& oldName, TKXDBDatabaseManager& target, const std::string& newName);
    // Deletes whatever files of the table exist; never raises (clean-up of a
    // table that was only ever built under a temporary name).
    void DropQuietly(const std::string& tableName) noexcept;
    // Renames the closed table tableName to the plain form of newName;
    // KXDB_OSENOENT for an empty new name, KXDB_TABLEEXISTS when a table or
    // a file of the new name exists (a change of case only is no other
    // table), both before anything moves.
    void RenameTable(const std::string& tableName, const std::string& newName, const TKXDBErrorItems& items);
    // Moves the table's files into destination's folder under the plain
    // form of destName. An idle table manager of this database is closed
    // for good first (it must not follow the files); one with open cursors
    // refuses the move with KXDB_OSEACCES.
    void MoveTable(const std::string& tableName, TKXDBDatabaseManager& destination, const std::string& destName,
                   const TKXDBErrorItems& items);

    // ---- the index file's backup copy ----
    // The name of the copy: in backupDatabase's folder, the table name with
    // the index backup extension.
    static std::string IndexBackupFileName(TKXDBDatabaseManager& backupDatabase, const std::string& tableName);
    // Copies a whole file to a new file of the given name (an old file of
    // that name is replaced).
    static void CopyWholeFile(TKXDBEngineManager& engine, const std::string& from, const std::string& to,
                              bool inMemory);
    // Copies the table's index file to the backup name in backupDatabase's
    // folder. openTable: the table's manager when it is open (the file is
    // copied through its own handle, buffers flushed), else null.
    void BackupIndexFile(TKXDBDatabaseManager& backupDatabase, const std::string& tableName,
                         TKXDBTableManager* openTable);
    // The index file takes the copy's content again. An open table's file
    // is cut to the copy's size and its cached pages and headers are
    // dropped (the caller re-reads its change counters).
    void RestoreIndexFile(TKXDBDatabaseManager& backupDatabase, const std::string& tableName,
                          TKXDBTableManager* openTable);
    // Then: deletes the copy (deleteBackup), or, when it lies in another
    // database's folder, moves it beside the table.
    void ReleaseIndexBackup(TKXDBDatabaseManager& backupDatabase, const std::string& tableName, bool deleteBackup,
                            const TKXDBErrorItems& items);

    // ---- the data header of a closed table ----
    // The two bytes with which older formats scrambled the header's texts.
    struct TOldTextKeys {
        std::uint8_t Low = 0;
        std::uint8_t High = 0;
    };
    // Reads the 512-byte data header of the closed table. A table of the
    // current format must carry this engine's signature; an older format's
    // header is put into the current layout. Anything else is
    // KXDB_BADSIGNATURE. Returns the table password (empty when not
    // encrypted): the session must know it or be given it (AskPassword),
    // else KXDB_NOTSUFFTABLERIGHTS.
    std::string ReadDataHeader(const std::string& tableName, TKXDBSessionManager& session, TOldTextKeys oldKeys,
                               std::uint8_t header[KXDB_DATA_HEADER_SIZE], const TKXDBErrorItems& items);

private:
    TKXDBDatabaseManager& database_;
};

}  // namespace kxdb
