#pragma once
// The safe file swap of the table-rewriting operations (optimise, alter,
// repair, upgrade, restore).
//
// Such an operation writes the table's new data, index and BLOB files beside
// the old ones under a temporary table name in the same folder (so every
// rename stays on one file system) and only then calls SwapTableFiles, which
// puts them in place:
//
//   1. when the old files are kept (backup or upgrade extensions), older
//      files of those names are first renamed to temporary names;
//   2. the table's current files are renamed to the keep names, or to
//      temporary names when they are not kept;
//   3. the new files are renamed to the table's real names;
//   4. only now is deleted what must go: the displaced older backups and,
//      when nothing is kept, the old files.
//
// A failure in steps 1 to 3 (the last rename included) undoes the renames
// done so far in reverse order, so the old table is whole and readable
// again under its name, the new files are back under their temporary name,
// and the error passes on. Deletions in step 4 never fail the swap: the new
// table is in place by then; what could not be deleted is returned.
//
// The files must not be open (the database-level form closes idle table
// managers of both names first and refuses a table that a cursor holds).
// A table without BLOB fields simply has no BLOB file; each of the three
// files is moved when it exists, so a new table may gain or lose its BLOB
// file. Renames never overwrite an existing file.
//
// Tests make a rename step fail through SetTableSwapStepHook.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kxdb {

class TKXDBEngineManager;
class TKXDBDatabaseManager;

// What becomes of the table's replaced files.
enum class TKXDBReplacedFiles {
    Delete,         // deleted once the new files are in place
    KeepAsBackup,   // the backup extensions (".dbk", ".ibk", ".bbk" by default)
    KeepAsUpgrade,  // the upgrade extensions (".dup", ".iup", ".bup" by default)
};

// Puts the files of the table newName in place of the files of the table
// tableName, both plain table names in directory (logical path, with or
// without a trailing backslash). The data and index file of newName must
// exist (KXDB_OSENOENT before anything moves otherwise). Returns the files
// that step 4 could not delete.
std::vector<std::string> SwapTableFiles(TKXDBEngineManager& engine, bool inMemory, const std::string& directory,
                                        const std::string& tableName, const std::string& newName,
                                        TKXDBReplacedFiles replaced);

// The same for two tables of one database: the database must be writable,
// table managers of either name must have no open cursors (KXDB_OSEACCES)
// and idle ones are closed for good before the swap.
std::vector<std::string> SwapTableFiles(TKXDBDatabaseManager& database, const std::string& tableName,
                                        const std::string& newName, TKXDBReplacedFiles replaced);

// A table name of the database under which none of the three files exists:
// the work table that a rewrite builds its new files under. The names differ
// from those that table creation builds under itself.
std::string FreeWorkTableName(TKXDBDatabaseManager& database);
// Deletes whichever of the table's three files exist; errors are swallowed
// (clean-up after a failed rewrite).
void DeleteTableFilesQuietly(TKXDBDatabaseManager& database, const std::string& tableName) noexcept;

// Called before each forward rename of a swap with its 1-based step number
// and the two names; a negative result makes that rename fail with the
// engine error -result instead of renaming. Empty (the default): every
// rename is done. For tests only; process-wide.
using TKXDBTableSwapStepHook = std::function<std::int32_t(int step, const std::string& from, const std::string& to)>;
void SetTableSwapStepHook(TKXDBTableSwapStepHook hook);

// Installs a hook for the lifetime of the object and removes it again.
class TKXDBTableSwapHookScope {
public:
    explicit TKXDBTableSwapHookScope(TKXDBTableSwapStepHook hook) { SetTableSwapStepHook(std::move(hook)); }
    ~TKXDBTableSwapHookScope() { SetTableSwapStepHook({}); }
    TKXDBTableSwapHookScope(const TKXDBTableSwapHookScope&) = delete;
    TKXDBTableSwapHookScope& operator=(const TKXDBTableSwapHookScope&) = delete;
};

}  // namespace kxdb
