// The safe file swap of the table-rewriting operations; see table_swap.h for
// the order of the steps and what a failure leaves behind.
#include "engine/storage/maintenance/table_swap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/checksum.h"
#include "engine/base/errors.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/file.h"
#include "engine/storage/session/database_manager.h"

namespace kxdb {

namespace {

// Extension of the temporary names that replaced files and displaced older
// backups carry between their rename and their deletion. It is no table
// extension, so a leftover never shows up as a table.
constexpr const char* kSwapAsideExtension = ".swp";
// Added behind the complete data file name, not put in place of its extension, so the data file's
// name can be had back by cutting it off.
constexpr const char* kSwapJournalExtension = ".swj";

constexpr char kSwapJournalMagic[8] = {'K', 'X', 'D', 'B', 'S', 'W', 'J', '1'};
// Layout: magic at 0, state at 8, rename count at 12, deletion count at 16, body length at 20, CRC
// of the body at 24, CRC of the first 28 header bytes at 28. The integers are little-endian.
constexpr std::int32_t kSwapJournalHeaderSize = 32;
// The state decides what recovery does: while renaming, the finished renames are taken back; once
// renamed, only the planned deletions are carried out.
constexpr std::uint32_t kStateRenaming = 1;
constexpr std::uint32_t kStateRenamed = 2;
// Limits the body length taken from a journal to 1048576 bytes before a buffer of that size is
// allocated.
constexpr std::uint32_t kSwapJournalMaxBody = 1u << 20;

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

// Callers hold HookMutex while they use the returned reference.
TKXDBTableSwapStepHook& HookSlot() {
    static TKXDBTableSwapStepHook hook;
    return hook;
}

// Returns a copy, so the hook itself runs without the lock and may be replaced while a swap is
// under way.
TKXDBTableSwapStepHook CurrentHook() {
    std::lock_guard<std::mutex> guard(HookMutex());
    return HookSlot();
}

struct TRename {
    std::string From;
    std::string To;
};

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32At(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The bytes are widened to unsigned before the shift, since moving a high byte up by 24 could
// overflow a signed int.
std::uint32_t Get32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The folder part of a logical file name, with its separator.
std::string FolderOf(const std::string& fileName) {
    const std::size_t cut = fileName.find_last_of("\\/");
    // A name without a separator gives an empty folder, so FolderOf followed by FilePartOf yields
    // the original name in either case.
    return cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
}

std::string FilePartOf(const std::string& fileName) {
    const std::size_t cut = fileName.find_last_of("\\/");
    return cut == std::string::npos ? fileName : fileName.substr(cut + 1);
}

// A swap journal's content.
struct TSwapPlan {
    std::uint32_t State = kStateRenaming;
    std::vector<TRename> Renames;  // file names without folder
    std::vector<std::string> Deletions;
};

// Each name is a 2-byte length and its characters, the renames as from/to pairs and then the
// deletions. There are no separators; the counts in the header tell the reader where each group
// ends. Renaming "a" to "bc" and deleting "d" takes 3 + 4 + 3 = 10 bytes.
std::vector<std::uint8_t> EncodeBody(const TSwapPlan& plan) {
    std::vector<std::uint8_t> body;
    const auto name = [&](const std::string& text) {
        Put16(body, static_cast<std::uint16_t>(text.size()));
        body.insert(body.end(), text.begin(), text.end());
    };
    for (const TRename& r : plan.Renames) {
        name(r.From);
        name(r.To);
    }
    for (const std::string& d : plan.Deletions) name(d);
    return body;
}

void EncodeHeader(const TSwapPlan& plan, const std::vector<std::uint8_t>& body,
                  std::uint8_t header[kSwapJournalHeaderSize]) {
    std::memcpy(header, kSwapJournalMagic, sizeof kSwapJournalMagic);
    Put32At(header + 8, plan.State);
    Put32At(header + 12, static_cast<std::uint32_t>(plan.Renames.size()));
    Put32At(header + 16, static_cast<std::uint32_t>(plan.Deletions.size()));
    Put32At(header + 20, static_cast<std::uint32_t>(body.size()));
    Put32At(header + 24, Crc32(0, body.data(), body.size()));
    // Filled last, because it covers the 28 bytes before it, including the body's own checksum.
    Put32At(header + 28, Crc32(0, header, 28));
}

// Reads a journal; false when it does not check out.
bool DecodeJournal(TKXDBEngineFile& file, TSwapPlan& plan) {
    // The checks run from the outside in: magic and header checksum first, then the length, the
    // body checksum and finally the names. A count or length is thus used only after the bytes
    // holding it have been checked. On false the plan may be partly filled and must not be used.
    std::uint8_t header[kSwapJournalHeaderSize] = {};
    if (file.ReadAt(0, header, kSwapJournalHeaderSize, true) != kSwapJournalHeaderSize) return false;
    if (std::memcmp(header, kSwapJournalMagic, sizeof kSwapJournalMagic) != 0) return false;
    if (Crc32(0, header, 28) != Get32At(header + 28)) return false;
    const std::uint32_t length = Get32At(header + 20);
    if (length > kSwapJournalMaxBody) return false;
    std::vector<std::uint8_t> body(length);
    if (length > 0 &&
        file.ReadAt(kSwapJournalHeaderSize, body.data(), static_cast<std::int32_t>(length), true) !=
            static_cast<std::int32_t>(length))
        return false;
    if (Crc32(0, body.data(), body.size()) != Get32At(header + 24)) return false;
    plan.State = Get32At(header + 8);
    if (plan.State != kStateRenaming && plan.State != kStateRenamed) return false;
    std::size_t at = 0;
    const auto name = [&](std::string& text) {
        // Both tests keep the read inside the body: two bytes for the length, then as many
        // characters as it states. An empty name is refused, as it would stand for the folder
        // itself.
        if (at + 2 > body.size()) return false;
        const std::size_t n = static_cast<std::size_t>(body[at]) | (static_cast<std::size_t>(body[at + 1]) << 8);
        at += 2;
        if (n == 0 || at + n > body.size()) return false;
        text.assign(reinterpret_cast<const char*>(body.data() + at), n);
        at += n;
        // Names of the journal's own folder only.
        return text.find_first_of("\\/") == std::string::npos && text != "." && text != "..";
    };
    const std::uint32_t renames = Get32At(header + 12);
    const std::uint32_t deletions = Get32At(header + 16);
    // A name takes at least 3 bytes, so a count above the body length cannot be right. Testing
    // this first keeps the resizes below within bounds.
    if (renames > length || deletions > length) return false;
    plan.Renames.resize(renames);
    for (TRename& r : plan.Renames)
        if (!name(r.From) || !name(r.To)) return false;
    plan.Deletions.resize(deletions);
    for (std::string& d : plan.Deletions)
        if (!name(d)) return false;
    // Bytes left over after the last name mean that counts and body do not belong together.
    return at == body.size();
}

void CloseQuietly(TKXDBEngineFile& file) noexcept {
    try {
        file.Close();
    } catch (...) {
    }
}

// Applies the recovery rule to a journal that checked out; the journal
// file itself is left to the caller.
TKXDBSwapRecovery ApplyJournal(TKXDBEngineManager& engine, const std::string& folder, const TSwapPlan& plan,
                               const std::string& table) {
    // The new files already have their real names, so what remains is deleting the replaced ones.
    // Files already gone are skipped, which lets an interrupted recovery run again from the start.
    if (plan.State == kStateRenamed) {
        for (const std::string& name : plan.Deletions) {
            const std::string file = folder + name;
            if (!engine.FileExists(file, false)) continue;
            const std::int32_t result = engine.DeleteFile(file, false);
            // Engine file calls report failure as a negative error code, which is turned positive
            // for RaiseError.
            if (result < 0) RaiseError(static_cast<std::uint16_t>(-result), {.Table = table, .Message = file});
        }
        return TKXDBSwapRecovery::Finished;
    }
    // Backwards, because a later rename may occupy a name that an earlier one freed. After kept to
    // aside, current to kept and incoming to current, the incoming file has to leave the current
    // name before the old file can return to it.
    for (auto it = plan.Renames.rbegin(); it != plan.Renames.rend(); ++it) {
        const std::string from = folder + it->From;
        const std::string to = folder + it->To;
        // If the old name exists, this rename never happened or is already undone; if neither name
        // exists, there is nothing to move. The rule needs no record of how far the swap came, so
        // it also holds when an undo is repeated.
        if (engine.FileExists(from, false) || !engine.FileExists(to, false)) continue;
        const std::int32_t result = engine.RenameFile(to, false, from);
        if (result < 0) RaiseError(static_cast<std::uint16_t>(-result), {.Table = table, .Message = to});
    }
    // The undone names have to be durable before the caller deletes the journal that could restore
    // them.
    FlushDirectoryOf(folder);
    return TKXDBSwapRecovery::Undone;
}

// The swap journal of one swap, written before its first rename; undoes
// the renames done so far when one fails.
class TSwapJournal {
public:
    // The hook is fetched once here, so a whole swap works with the same one.
    TSwapJournal(TKXDBEngineManager& engine, bool inMemory, const std::string& tableName,
                 const std::string& journalName)
        : engine_(engine),
          inMemory_(inMemory),
          tableName_(tableName),
          journalName_(journalName),
          hook_(CurrentHook()),
          file_(engine) {}

    // Closes the journal but does not delete it: if it was not removed, it stays for a later
    // recovery.
    ~TSwapJournal() { CloseQuietly(file_); }

    // Only notes the step; no file is touched before Write and RenameAll. The order of the calls
    // is the order of the renames.
    void Plan(const std::string& from, const std::string& to) { plan_.Renames.push_back({from, to}); }
    void PlanDeletion(const std::string& name) { plan_.Deletions.push_back(name); }
    const std::vector<std::string>& Deletions() const { return plan_.Deletions; }

    // Writes and flushes the journal (and its folder entry).
    void Write() {
        // An in-memory database gets no journal. With written_ still false, MarkRenamed and Remove
        // do nothing, while Undo works from the list in memory.
        if (inMemory_) return;
        TSwapPlan stored;
        stored.State = plan_.State;
        // The plan holds full names, the journal only file parts. Recovery puts the journal's own
        // folder in front, so the plan stays valid when the folder has moved.
        for (const TRename& r : plan_.Renames) stored.Renames.push_back({FilePartOf(r.From), FilePartOf(r.To)});
        for (const std::string& d : plan_.Deletions) stored.Deletions.push_back(FilePartOf(d));
        const std::vector<std::uint8_t> body = EncodeBody(stored);
        std::vector<std::uint8_t> bytes(kSwapJournalHeaderSize);
        EncodeHeader(stored, body, bytes.data());
        bytes.insert(bytes.end(), body.begin(), body.end());
        file_.SetFileName(journalName_);
        file_.CreateNew();
        // Set as soon as the file is created, so a failure while writing removes the partial
        // journal. If CreateNew itself throws, Remove leaves an existing file of that name alone.
        written_ = true;
        try {
            file_.WriteAt(0, bytes.data(), static_cast<std::int32_t>(bytes.size()));
            // Content first, then the folder entry: both have to be durable before the first
            // rename, or a crash could leave moved files with no journal to explain them.
            file_.FlushOSBuffers();
            FlushDirectoryOf(journalName_);
        } catch (...) {
            // Nothing has moved yet.
            Remove();
            throw;
        }
        // Kept so that the commit can rewrite these 32 bytes without building the body again.
        header_.assign(bytes.begin(), bytes.begin() + kSwapJournalHeaderSize);
    }

    // Every planned rename in its order, then the commit point; on failure
    // everything done is undone and the engine error is raised.
    void RenameAll() {
        // A failing Rename undoes the earlier ones itself before it raises, which is why the try
        // block covers only the commit.
        for (const TRename& r : plan_.Renames) Rename(r.From, r.To);
        try {
            MarkRenamed();
        } catch (...) {
            if (Undo()) Remove();
            else CloseQuietly(file_);
            throw;
        }
    }

private:
    // The commit point: the renames are durable, then the journal says so.
    void MarkRenamed() {
        if (!written_) return;
        // The order matters: if the new state reached the disk ahead of the renames, a recovery
        // after a crash would only delete files where it should still undo.
        FlushDirectoryOf(journalName_);
        plan_.State = kStateRenamed;
        std::uint8_t header[kSwapJournalHeaderSize];
        std::memcpy(header, header_.data(), kSwapJournalHeaderSize);
        // Only the state and the header's checksum change. The body and its checksum stay as Write
        // stored them, so a single write of the header is enough.
        Put32At(header + 8, kStateRenamed);
        Put32At(header + 28, Crc32(0, header, 28));
        file_.WriteAt(0, header, kSwapJournalHeaderSize);
        file_.FlushOSBuffers();
    }

public:
    // The journal goes (a recovery that took it over meanwhile deletes it).
    void Remove() noexcept {
        if (!written_) return;
        // Closed before the deletion, since this object still has the file open.
        CloseQuietly(file_);
        try {
            if (engine_.FileExists(journalName_, false)) engine_.DeleteFile(journalName_, false);
        } catch (...) {
        }
        written_ = false;
    }

private:
    void Rename(const std::string& from, const std::string& to) {
        // Steps count from 1 in the planned order. A negative result from the hook skips the
        // rename and is handled like a failed one.
        ++step_;
        std::int32_t result = 0;
        if (hook_) result = hook_(step_, from, to);
        if (result >= 0) result = engine_.RenameFile(from, inMemory_, to);
        if (result < 0) {
            // Saved first, because the file calls of the undo can replace the code of the failure
            // that is to be reported.
            const std::int32_t osCode = PendingOSErrorCode();
            // Back as before: the journal goes; a failed undo leaves it for
            // the next open of the table to finish.
            if (Undo()) Remove();
            else CloseQuietly(file_);
            SetPendingOSErrorCode(osCode);
            RaiseError(static_cast<std::uint16_t>(-result), {.Table = tableName_, .Message = from});
        }
        // Noted only after success, so Undo touches no file whose rename failed.
        done_.push_back({from, to});
    }

    bool Undo() noexcept {
        bool whole = true;
        // Goes on after a failure to bring back as many files as possible. The false result then
        // tells the caller to leave the journal in place for recovery.
        for (auto it = done_.rbegin(); it != done_.rend(); ++it)
            if (engine_.RenameFile(it->To, inMemory_, it->From) < 0) whole = false;
        done_.clear();
        return whole;
    }

    TKXDBEngineManager& engine_;
    bool inMemory_;
    std::string tableName_;
    std::string journalName_;
    TKXDBTableSwapStepHook hook_;
    // Open from Write until Remove or the destructor. RecoverTableSwap asks for exclusive access
    // and answers Busy when it cannot open the file.
    TKXDBEngineFile file_;
    TSwapPlan plan_;
    std::vector<std::uint8_t> header_;
    // True while a journal file made by this object may exist.
    bool written_ = false;
    int step_ = 0;
    std::vector<TRename> done_;
};

std::string WithBackslash(const std::string& directory) {
    // An empty directory stays empty, as a lone backslash would turn a relative name into one at
    // the root. "db" becomes "db\", and a name already ending in a separator is kept.
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory;
    return directory + '\\';
}

// A free temporary name in the directory that is none of the names taken
// (planned for this swap, not made yet); it joins them.
std::string AsideName(TKXDBEngineManager& engine, bool inMemory, const std::string& directory,
                      std::vector<std::string>& taken) {
    // Remembering the names is necessary because planning creates no files, so a look at the disk
    // cannot show a name promised a moment ago.
    const auto take = [&](const std::string& name) {
        if (std::find(taken.begin(), taken.end(), name) != taken.end()) return false;
        taken.push_back(name);
        return true;
    };
    const std::string first = engine.MakeUniqueFileName(directory, kSwapAsideExtension, inMemory);
    if (take(first)) return first;
    // Strips the extension so that the number goes before it: if "t.swp" is taken, "t_1.swp" is
    // tried, then "t_2.swp".
    const std::string stem = first.substr(0, first.size() - std::char_traits<char>::length(kSwapAsideExtension));
    for (std::uint64_t n = 1;; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + kSwapAsideExtension;
        // The disk is asked first, because take already records the name when it accepts it.
        if (!engine.FileExists(candidate, inMemory) && take(candidate)) return candidate;
    }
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
    // Swaps already under way keep the copy they fetched at their start.
    HookSlot() = std::move(hook);
}

std::string SwapJournalFileName(const std::string& dataFileName) { return dataFileName + kSwapJournalExtension; }

// Decides by what is on the disk alone: no journal means nothing to do, one that cannot be opened
// means another user, and one that checks out is applied. The journal is deleted only after that
// work, so a failure in between leaves it for another try.
TKXDBSwapRecovery RecoverTableSwap(TKXDBEngineManager& engine, const std::string& dataFileName) {
    const std::string journalName = SwapJournalFileName(dataFileName);
    if (!engine.FileExists(journalName, false)) return TKXDBSwapRecovery::Nothing;
    const std::string table = FilePartOf(dataFileName);
    TKXDBEngineFile file(engine);
    file.SetFileName(journalName);
    // Exclusive access keeps recovery from moving files while the swap that wrote the journal is
    // still running.
    file.SetExclusive(true);
    try {
        file.Open();
    } catch (const EKXDBEngineError&) {
        // The failed open is answered with a result, not an error, so its system code must not
        // linger for a later report.
        SetPendingOSErrorCode(0);
        // Gone meanwhile: its swap is through.
        if (!engine.FileExists(journalName, false)) return TKXDBSwapRecovery::Nothing;
        return TKXDBSwapRecovery::Busy;
    }
    TKXDBSwapRecovery result = TKXDBSwapRecovery::Nothing;
    try {
        TSwapPlan plan;
        // Write flushes the whole journal before the first rename, so one cut short while being
        // written belongs to a swap that has moved nothing. The result then stays Nothing and the
        // file is deleted below.
        if (DecodeJournal(file, plan)) result = ApplyJournal(engine, FolderOf(journalName), plan, table);
    } catch (...) {
        // The journal is closed but kept, so that the next call can take up the work again.
        CloseQuietly(file);
        throw;
    }
    file.Close();
    const std::int32_t removed = engine.DeleteFile(journalName, false);
    // A failed deletion counts only if the file is still there.
    if (removed < 0 && engine.FileExists(journalName, false))
        RaiseError(static_cast<std::uint16_t>(-removed), {.Table = table, .Message = journalName});
    SetPendingOSErrorCode(0);
    return result;
}

// Meant for a sweep over a folder: each journal has its own try block, so one that cannot be
// recovered does not stop the others, and nothing is reported.
void RecoverTableSwapsInFolder(TKXDBEngineManager& engine, const std::string& directory) noexcept {
    try {
        const std::string dir = WithBackslash(directory);
        std::vector<std::string> journals;
        ListFileNames(journals, dir + "*" + kSwapJournalExtension, true);
        const std::size_t cut = std::char_traits<char>::length(kSwapJournalExtension);
        for (const std::string& journal : journals) {
            if (journal.size() <= cut) continue;
            try {
                // Cutting the 4 characters of the extension gives back the data file name:
                // "t.abc.swj" leads to "t.abc".
                RecoverTableSwap(engine, dir + journal.substr(0, journal.size() - cut));
            } catch (...) {
            }
        }
    } catch (...) {
    }
    SetPendingOSErrorCode(0);
}

// Collects every move in a plan before touching a file, then lets the journal carry the plan out.
// Up to the commit a failure puts the old table back; after it only deletions remain, and their
// failure is no error. A swap that keeps a backup while an older one exists moves kept to aside,
// current to kept and incoming to current, then deletes the aside file.
std::vector<std::string> SwapTableFiles(TKXDBEngineManager& engine, bool inMemory, const std::string& directory,
                                        const std::string& tableName, const std::string& newName,
                                        TKXDBReplacedFiles replaced) {
    const std::string dir = WithBackslash(directory);
    const std::string& dataExt = engine.TableDataExtension();
    // In these arrays index 0 is the data file, 1 the index file and 2 the BLOB file.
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
    // 0. What an earlier swap of the table left is finished or undone first.
    const std::string journalName = SwapJournalFileName(current[0]);
    // Has to precede the existence checks below, because finishing or undoing an earlier swap
    // changes which files are there.
    if (!inMemory && RecoverTableSwap(engine, current[0]) == TKXDBSwapRecovery::Busy)
        RaiseError(KXDB_OSEACCES, {.Table = tableName, .Message = journalName});
    // The new table must be complete before anything moves.
    for (std::size_t i = 0; i < 2; ++i)
        if (!engine.FileExists(incoming[i], inMemory))
            RaiseError(KXDB_OSENOENT, {.Table = newName, .Message = incoming[i]});

    TSwapJournal journal(engine, inMemory, tableName, journalName);
    std::vector<std::string> asides;
    // 1. Older kept files step aside (deleted once the swap is through).
    if (keep) {
        // Planned first, since the keep names must be free before the current files move onto
        // them.
        for (std::size_t i = 0; i < 3; ++i) {
            if (!engine.FileExists(kept[i], inMemory)) continue;
            const std::string aside = AsideName(engine, inMemory, dir, asides);
            journal.Plan(kept[i], aside);
            journal.PlanDeletion(aside);
        }
    }
    // 2. The current files go to the keep names or to temporary names.
    for (std::size_t i = 0; i < 3; ++i) {
        // Index and BLOB files may be absent, so only what exists is planned. An old BLOB file
        // moves away even when the new table brings none.
        if (!engine.FileExists(current[i], inMemory)) continue;
        if (keep) {
            // No deletion is planned here: the replaced file stays under its keep name as the
            // result the caller asked for.
            journal.Plan(current[i], kept[i]);
        } else {
            const std::string aside = AsideName(engine, inMemory, dir, asides);
            journal.Plan(current[i], aside);
            // Without a kept copy the old file still survives under its temporary name until the
            // commit, so a failed rename can bring it back.
            journal.PlanDeletion(aside);
        }
    }
    // 3. The new files take the real names.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!engine.FileExists(incoming[i], inMemory)) continue;
        // The current name is free by now, because step 2 has moved any file that held it.
        journal.Plan(incoming[i], current[i]);
    }
    // 0. The plan is on the disk before the first rename.
    journal.Write();
    // 1 to 3, and the commit point.
    journal.RenameAll();

    // 4. Only now is anything deleted; the journal last.
    std::vector<std::string> leftovers;
    // The swap is already committed, so a file that cannot be deleted is handed back by name and
    // the remaining ones are still tried.
    for (const std::string& file : journal.Deletions())
        if (engine.DeleteFile(file, inMemory) < 0) leftovers.push_back(file);
    // Until this point a crash leaves a journal in the renamed state, and recovery finishes the
    // deletions.
    journal.Remove();
    SetPendingOSErrorCode(0);
    return leftovers;
}

std::vector<std::string> SwapTableFiles(TKXDBDatabaseManager& database, const std::string& tableName,
                                        const std::string& newName, TKXDBReplacedFiles replaced) {
    database.CheckWritable(tableName);
    // Both names are checked before either is closed, so a table in use under the second name does
    // not leave the first one closed. The results are dropped; only the possible error matters
    // here.
    IdleTableManager(database, tableName);
    IdleTableManager(database, newName);
    // Idle table managers of either name close their files for good.
    for (const std::string* name : {&tableName, &newName})
        if (TKXDBDatabaseTable* table = IdleTableManager(database, *name))
            database.CloseTable(table, true, false, false, true);
    // The table managers must have let go of their files by now, since the other overload works on
    // the files by name.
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
    // Tries base0, base1 and so on until no data, index or BLOB file has the name; a leftover
    // index file alone is enough to skip it. The name is found, not reserved: it stays free only
    // until someone creates a file under it.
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
        // Each file has its own try block, so trouble with the data file does not keep the index
        // and BLOB files from being deleted. Absent files are passed over.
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
    // Clears what a failed deletion may have left, so that it is not taken for the cause of a
    // later error.
    SetPendingOSErrorCode(0);
}

}  // namespace kxdb
