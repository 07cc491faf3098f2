// The safe file swap of the table-rewriting operations; see table_swap.h for
// the order of the steps and what a failure leaves behind.
#include "engine/storage/maintenance/table_swap.h"

#include <array>
#include <mutex>

#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

namespace {

// Extension of the temporary names that replaced files and displaced older
// backups carry between their rename and their deletion. It is no table
// extension, so a leftover never shows up as a table.
constexpr const char* kSwapAsideExtension = ".swp";

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

TKXDBTableSwapStepHook& HookSlot() {
    static TKXDBTableSwapStepHook hook;
    return hook;
}

TKXDBTableSwapStepHook CurrentHook() {
    std::lock_guard<std::mutex> guard(HookMutex());
    return HookSlot();
}

struct TRename {
    std::string From;
    std::string To;
};

// Renames done so far; Undo puts them back in reverse order.
class TSwapJournal {
public:
    TSwapJournal(TKXDBEngineManager& engine, bool inMemory, const std::string& tableName)
        : engine_(engine), inMemory_(inMemory), tableName_(tableName), hook_(CurrentHook()) {}

    // One forward rename; on failure everything done is undone and the
    // engine error of the failed rename is raised.
    void Rename(const std::string& from, const std::string& to) {
        ++step_;
        std::int32_t result = 0;
        if (hook_) result = hook_(step_, from, to);
        if (result >= 0) result = engine_.RenameFile(from, inMemory_, to);
        if (result < 0) {
            const std::int32_t osCode = PendingOSErrorCode();
            Undo();
            SetPendingOSErrorCode(osCode);
            RaiseError(static_cast<std::uint16_t>(-result), {.Table = tableName_, .Message = from});
        }
        done_.push_back({from, to});
    }

    // A free temporary name in the directory.
    std::string AsideName(const std::string& directory) {
        return engine_.MakeUniqueFileName(directory, kSwapAsideExtension, inMemory_);
    }

private:
    void Undo() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) engine_.RenameFile(it->To, inMemory_, it->From);
        done_.clear();
    }

    TKXDBEngineManager& engine_;
    bool inMemory_;
    std::string tableName_;
    TKXDBTableSwapStepHook hook_;
    int step_ = 0;
    std::vector<TRename> done_;
};

std::string WithBackslash(const std::string& directory) {
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory;
    return directory + '\\';
}

// The registered table manager of the name (null when none); one that a
// cursor holds or a transaction uses is refused.
TKXDBDatabaseTable* IdleTableManager(TKXDBDatabaseManager& database, const std::string& name) {
    int position = 0;
    if (!database.FindTableManager(name, position)) return nullptr;
    TKXDBDatabaseTable* table = database.TableManager(position);
    if (table->OpenCount() > 0 || table->InTransaction())
        RaiseError(KXDB_OSEACCES, {.Database = database.GetDatabaseName(), .Table = name});
    return table;
}

}  // namespace

void SetTableSwapStepHook(TKXDBTableSwapStepHook hook) {
    std::lock_guard<std::mutex> guard(HookMutex());
    HookSlot() = std::move(hook);
}

std::vector<std::string> SwapTableFiles(TKXDBEngineManager& engine, bool inMemory, const std::string& directory,
                                        const std::string& tableName, const std::string& newName,
                                        TKXDBReplacedFiles replaced) {
    const std::string dir = WithBackslash(directory);
    const std::string& dataExt = engine.TableDataExtension();
    const std::array<std::string, 3> tableExts = {engine.TableDataExtension(), engine.TableIndexExtension(),
                                                  engine.TableBlobExtension()};
    std::array<std::string, 3> keepExts;
    if (replaced == TKXDBReplacedFiles::KeepAsBackup) {
        keepExts = {engine.TableDataBackupExtension(), engine.TableIndexBackupExtension(),
                    engine.TableBlobBackupExtension()};
    } else if (replaced == TKXDBReplacedFiles::KeepAsUpgrade) {
        keepExts = {engine.TableDataUpgradeExtension(), engine.TableIndexUpgradeExtension(),
                    engine.TableBlobUpgradeExtension()};
    }
    const bool keep = replaced != TKXDBReplacedFiles::Delete;

    std::array<std::string, 3> current;
    std::array<std::string, 3> incoming;
    std::array<std::string, 3> kept;
    for (std::size_t i = 0; i < 3; ++i) {
        current[i] = dir + MakeTableFileName(tableName, dataExt, tableExts[i]);
        incoming[i] = dir + MakeTableFileName(newName, dataExt, tableExts[i]);
        if (keep) kept[i] = dir + MakeTableFileName(tableName, dataExt, keepExts[i]);
    }
    // The new table must be complete before anything moves.
    for (std::size_t i = 0; i < 2; ++i)
        if (!engine.FileExists(incoming[i], inMemory))
            RaiseError(KXDB_OSENOENT, {.Table = newName, .Message = incoming[i]});

    TSwapJournal journal(engine, inMemory, tableName);
    std::vector<std::string> toDelete;

    // 1. Older kept files step aside (deleted once the swap is through).
    if (keep) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!engine.FileExists(kept[i], inMemory)) continue;
            const std::string aside = journal.AsideName(dir);
            journal.Rename(kept[i], aside);
            toDelete.push_back(aside);
        }
    }
    // 2. The current files go to the keep names or to temporary names.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!engine.FileExists(current[i], inMemory)) continue;
        if (keep) {
            journal.Rename(current[i], kept[i]);
        } else {
            const std::string aside = journal.AsideName(dir);
            journal.Rename(current[i], aside);
            toDelete.push_back(aside);
        }
    }
    // 3. The new files take the real names.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!engine.FileExists(incoming[i], inMemory)) continue;
        journal.Rename(incoming[i], current[i]);
    }

    // 4. Only now is anything deleted.
    std::vector<std::string> leftovers;
    for (const std::string& file : toDelete)
        if (engine.DeleteFile(file, inMemory) < 0) leftovers.push_back(file);
    SetPendingOSErrorCode(0);
    return leftovers;
}

std::vector<std::string> SwapTableFiles(TKXDBDatabaseManager& database, const std::string& tableName,
                                        const std::string& newName, TKXDBReplacedFiles replaced) {
    database.CheckWritable(tableName);
    IdleTableManager(database, tableName);
    IdleTableManager(database, newName);
    // Idle table managers of either name close their files for good.
    for (const std::string* name : {&tableName, &newName})
        if (TKXDBDatabaseTable* table = IdleTableManager(database, *name))
            database.CloseTable(table, true, false, false, true);
    return SwapTableFiles(database.EngineManager(), database.IsMemoryDatabase(), database.Directory(), tableName,
                          newName, replaced);
}

// ---------------------------------------------------------------------------
// Work tables
// ---------------------------------------------------------------------------

std::string FreeWorkTableName(TKXDBDatabaseManager& database) {
    TKXDBEngineManager& engine = database.EngineManager();
    // The "w" keeps the name apart from the temporary names that table
    // creation itself builds under (the same series of names).
    const std::string base =
        TrimText(TableNameFromFileName(database.GetTempTableName(), engine.TableDataExtension())) + "w";
    for (std::uint32_t n = 0;; ++n) {
        const std::string name = base + std::to_string(n);
        bool taken = database.TableExists(name, false, false);
        for (int which : {KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE})
            taken = taken ||
                    engine.FileExists(database.TableFileName(name, false, which), database.IsMemoryDatabase());
        if (!taken) return name;
    }
}

void DeleteTableFilesQuietly(TKXDBDatabaseManager& database, const std::string& tableName) noexcept {
    try {
        TKXDBEngineManager& engine = database.EngineManager();
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE}) {
            try {
                const std::string file = database.TableFileName(tableName, false, which);
                if (engine.FileExists(file, database.IsMemoryDatabase()))
                    engine.DeleteFile(file, database.IsMemoryDatabase());
            } catch (...) {
            }
        }
    } catch (...) {
    }
    SetPendingOSErrorCode(0);
}

}  // namespace kxdb
