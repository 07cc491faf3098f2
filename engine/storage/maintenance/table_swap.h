#pragma once
// The safe file swap of the table-rewriting operations (optimise, alter,
// repair, upgrade, restore).
//
// Such an operation writes the table's new data, index and BLOB files beside
// the old ones under a temporary table name in the same folder (so every
// rename stays on one file system) and only then calls SwapTableFiles, which
// puts them in place:
//
//   0. a swap journal left by a swap of the table that was cut short is
//      finished or undone (see below); the renames of this swap are planned
//      (every name, the temporary ones included) and written to a new swap
//      journal, which is flushed, with its folder, before anything moves;
//   1. when the old files are kept (backup or upgrade extensions), older
//      files of those names are first renamed to temporary names;
//   2. the table's current files are renamed to the keep names, or to
//      temporary names when they are not kept;
//   3. the new files are renamed to the table's real names; the folder is
//      flushed and the journal marked "renamed" (and flushed): the commit
//      point of the swap;
//   4. only now is deleted what must go: the displaced older backups and,
//      when nothing is kept, the old files; last the journal.
//
// A failure in steps 1 to 3 (the last rename included) undoes the renames
// done so far in reverse order, so the old table is whole and readable
// again under its name, the new files are back under their temporary name,
// and the error passes on; the journal goes once everything is back (it
// stays when an undo failed, for the next open to finish). Deletions in
// step 4 never fail the swap: the new table is in place by then; what could
// not be deleted is returned.
//
// A process killed between the steps leaves the journal: every open of the
// table (of any process), the open of its database and the test whether it
// exists first recover it, so that the table is always the old one or the
// new one, never missing:
//
//   swap journal "<data file name>.swj" beside the table (little-endian):
//     0  magic "KXDBSWJ1" (8)
//     8  state (u32): 1 renaming, 2 renamed (every rename done)
//    12  rename count n (u32)
//    16  count m (u32) of the files to delete once renamed
//    20  body length (u32)
//    24  CRC-32 of the body (u32)
//    28  CRC-32 of bytes 0..27 (u32)
//    32  body: the n renames in their order, each as its source and target
//        name, then the m names to delete; each name a length (u16) and the
//        file's name without folder (the journal's folder is the table's)
//
//   recovery rule (RecoverTableSwap):
//   - no journal, or one whose header or body does not check out (it was
//     cut short while being written, before the first rename): nothing
//     moved because of it; the journal is deleted;
//   - state 2: the new table is in place; the listed files that still exist
//     are deleted, then the journal;
//   - state 1: the renames are undone from the last to the first: a rename
//     whose source name is missing and whose target exists is reversed
//     (the renames before it stand as they were, and every name is the
//     source of one rename before it is the target of any later one, so
//     the test is exact); then the journal is deleted;
//   - the swapping process holds its journal open (exclusively) until it
//     is through; a journal that cannot be opened exclusively belongs to a
//     live swap (or another recovery) and is left alone;
//   - a recovery cut short is recovered again: each step above can be
//     repeated.
//
// The files must not be open (the database-level form closes idle table
// managers of both names first and refuses a table that a cursor holds).
// A table without BLOB fields simply has no BLOB file; each of the three
// files is moved when it exists, so a new table may gain or lose its BLOB
// file. Renames never overwrite an existing file. Tables of the in-memory
// database swap without a journal (nothing of them outlives the process).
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

// The swap journal of the table whose data file this is.
std::string SwapJournalFileName(const std::string& dataFileName);

// What RecoverTableSwap found.
enum class TKXDBSwapRecovery {
    Nothing,   // no journal (or one written only in part: deleted)
    Undone,    // a swap cut short before its commit point: the old table is back
    Finished,  // a swap cut short after its commit point: its clean-up is done
    Busy,      // a live swap (or another recovery) holds the journal
};

// Finishes or undoes what a swap of the table with this data file (logical
// path) left behind, by the rule above. Engine errors of the renames and
// deletions pass on (the journal then stays for the next try).
TKXDBSwapRecovery RecoverTableSwap(TKXDBEngineManager& engine, const std::string& dataFileName);
// The same for every swap journal in a folder (logical path, with or
// without a trailing backslash); errors are swallowed (each table's next
// open tries again).
void RecoverTableSwapsInFolder(TKXDBEngineManager& engine, const std::string& directory) noexcept;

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
