// Creating a table: built under a free name, renamed into place when whole.
#include "engine/cursor/maintenance/table_creator.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/thread_lent.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

bool IsEmptySet(const TKXDBCharSet& set) {
    return std::all_of(set.Bits.begin(), set.Bits.end(), [](std::uint8_t b) { return b == 0; });
}

// The engine's default stop words sorted by a locale: sorted once per
// process and locale, then copied for every table made with them.
TKXDBLocaleStringList DefaultStopWordList(TKXDBLocaleID locale, const std::vector<std::string>& defaults) {
    static std::mutex guard;
    static std::map<TKXDBLocaleID, std::pair<std::vector<std::string>, TKXDBLocaleStringList>> sorted;
    const std::lock_guard<std::mutex> lock(guard);
    auto found = sorted.find(locale);
    if (found == sorted.end() || found->second.first != defaults) {
        TKXDBLocaleStringList list;
        list.SetLocaleID(locale);
        for (const std::string& w : defaults) list.Add(w);
        found = sorted.insert_or_assign(locale, std::make_pair(defaults, std::move(list))).first;
    }
    return found->second.second;
}

}  // namespace

namespace {
std::atomic<bool> defaultTextParamsWritten{false};

// The definition a creation hands to the table manager. Its 32 index
// descriptors are much to make and to drop for every result table, which
// sets one or two of them: each thread keeps a definition whose used slots
// are blanked again when the creation is over. An encrypted table's
// definition (it holds the password) and a creation that starts while the
// kept one is in use get one of their own.
class TDefinitionPlace {
public:
    TDefinitionPlace(bool encrypted, int lastSlot) : lent_(!encrypted), lastSlot_(lastSlot) {}
    ~TDefinitionPlace() {
        if (!lent_.Borrowed()) return;
        TKXDBTableDefinition& kept = lent_.Get();
        for (int slot = kPrimaryIndexSlot; slot <= lastSlot_; ++slot) kept.Indexes[slot] = TKXDBIndexDescriptor{};
        kept.Indexes[kTextIndexSlot] = TKXDBIndexDescriptor{};
        kept.Fields.clear();
        kept.Description.clear();
    }
    TDefinitionPlace(const TDefinitionPlace&) = delete;
    TDefinitionPlace& operator=(const TDefinitionPlace&) = delete;

    TKXDBTableDefinition& Definition() { return lent_.Get(); }

private:
    TKXDBThreadLent<TKXDBTableDefinition> lent_;
    int lastSlot_;
};

}  // namespace

void TKXDBTableCreator::SetDefaultTextParamsWritten(bool written) { defaultTextParamsWritten = written; }
bool TKXDBTableCreator::DefaultTextParamsWritten() { return defaultTextParamsWritten; }

TKXDBTableCreator::TKXDBTableCreator(TKXDBCursor& cursor)
    : cursor_(cursor), files_(cursor.DatabaseManager()) {}

void TKXDBTableCreator::Create(std::uint32_t localeId, std::uint16_t userMajorVersion,
                               std::uint16_t userMinorVersion, bool encrypted, const std::string& password,
                               const std::string& description, std::int32_t indexPageSize,
                               std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                               const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                               const TKXDBCharSet& includeChars, bool overwrite,
                               const std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                               const TKXDBIndexDescriptorSlots& indexDescs, bool leaveOpen) {
    TKXDBDatabaseManager& db = cursor_.DatabaseManager();
    const std::string& tableName = cursor_.TableName();

    int position = 0;
    const bool known = db.FindTableManager(tableName, position);
    // A spare result of the private folder is made anew for a result: its
    // name is the result's, and its files are replaced in place.
    const bool spare = known && cursor_.ResultTable() && db.TableManager(position)->SpareResult() &&
                       db.IsPrivateFolder();
    const bool exists = !spare && db.TableExists(tableName, false, false);
    if (exists && !overwrite) kxdb::RaiseError(KXDB_TABLEEXISTS, cursor_.ErrorItems());
    db.CheckWritable(tableName);
    if (known) {
        TKXDBDatabaseTable* registered = db.TableManager(position);
        if (registered->OpenCount() > 0 || registered->InTransaction())
            kxdb::RaiseError(KXDB_OSEACCES, {.Database = cursor_.GetDatabaseName(), .Table = tableName});
    }

    const int secondaries = std::min<int>(static_cast<std::uint8_t>(indexCount), kMaxSecondaryIndexes);
    TDefinitionPlace place(encrypted, secondaries);
    TKXDBTableDefinition& definition = place.Definition();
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
    // The slots the creation reads: the primary index, the secondary ones
    // and the text index (the others stay blank, as they are in a table).
    definition.SecondaryIndexCount = static_cast<std::uint8_t>(indexCount);
    definition.GrowIndexCache = false;
    for (int slot = kPrimaryIndexSlot; slot <= secondaries; ++slot) definition.Indexes[slot] = indexDescs[slot];
    definition.Indexes[kTextIndexSlot] = indexDescs[kTextIndexSlot];

    // A result table in the session's private folder is built under its
    // own name: nothing else uses the folder's names, and nothing needs its
    // tables after a crash, so there is no half-made table to keep away
    // from anybody. Its files are made, then opened through the cursor.
    const bool inPlace = cursor_.ResultTable() && !exists && db.IsPrivateFolder();
    const bool defaultParams = stopWords == nullptr && IsEmptySet(spaceChars) && IsEmptySet(includeChars);
    // Such a table with the engine's text-index defaults gets no parameter
    // page: a table without one reads the defaults, so its words are the
    // same without a page, its chain and a flush at every statement.
    if (inPlace && defaultParams && !DefaultTextParamsWritten()) {
        CreateInPlace(definition, nullptr, leaveOpen);
        return;
    }

    // Text-index parameters: the engine's defaults, replaced by what is given.
    TKXDBLocaleStringList words;
    TKXDBCharSet spaces;
    TKXDBCharSet includes;
    {
        std::vector<std::string> defaultWords;
        cursor_.EngineManager().GetDefaultTextIndexParams(defaultWords, spaces, includes);
        if (stopWords) {
            for (int i = 0; i < stopWords->Count(); ++i) words.Add(stopWords->Strings(i));
        } else {
            words = DefaultStopWordList(static_cast<TKXDBLocaleID>(localeId), defaultWords);
        }
        if (!IsEmptySet(spaceChars)) spaces = spaceChars;
        if (!IsEmptySet(includeChars)) includes = includeChars;
    }

    if (inPlace) {
        const TKXDBTextParams params{words, spaces, includes};
        CreateInPlace(definition, &params, leaveOpen);
        return;
    }

    // ---- the new table is built under a free name ----
    const std::string building = files_.FreeTableName();
    TKXDBDatabaseTable* created = db.CreateTableManager(building, true, false, [&](TKXDBDatabaseTable& table) {
        static_cast<TKXDBTableManager&>(table).CreateTable(std::move(definition));
    });
    try {
        db.CloseTable(created, true, false, false, false);

        {
            TKXDBOwnedCursor params(db);
            params->SetTableName(building);
            params->SetDisplayName(cursor_.GetDisplayName());
            params->SetExclusive(true);
            params->OpenCursor();
            params->SetTextIndexParams(&words, spaces, includes);
            params->SaveTextIndexParams();
            params->CloseCursor();
        }

        SwapIn(building, exists);
    } catch (...) {
        files_.DropQuietly(building);
        throw;
    }

    if (leaveOpen) cursor_.OpenCursor();
}

void TKXDBTableCreator::CreateInPlace(TKXDBTableDefinition& definition, const TKXDBTextParams* params,
                                      bool leaveOpen) {
    TKXDBDatabaseManager& db = cursor_.DatabaseManager();
    const std::string& tableName = cursor_.TableName();
    // No name is free to be replaced here: the existence was checked above.
    TKXDBDatabaseTable* created = db.CreateTableManager(tableName, true, false, [&](TKXDBDatabaseTable& table) {
        static_cast<TKXDBTableManager&>(table).CreateTable(std::move(definition));
    }, true);
    try {
        // The cursor takes over the creation's open: the new files are read
        // on from the caches that made them, not closed and opened again.
        cursor_.SetGivenTableManager(static_cast<TKXDBTableManager*>(created));
        cursor_.OpenCursor(false, true);
        if (params != nullptr) {
            cursor_.SetTextIndexParams(&params->Words, params->Spaces, params->Includes);
            cursor_.SaveTextIndexParams();
        }
        if (!leaveOpen) cursor_.CloseCursor();
    } catch (...) {
        try {
            if (cursor_.Active()) cursor_.CloseCursor();
        } catch (...) {
        }
        files_.DropQuietly(tableName);
        throw;
    }
}

void TKXDBTableCreator::SwapIn(const std::string& building, bool exists) {
    TKXDBDatabaseManager& db = cursor_.DatabaseManager();
    const std::string& tableName = cursor_.TableName();
    // ---- swap: the old table steps aside, the new one takes the name ----
    if (exists) {
        const std::string replaced = files_.FreeTableName();
        files_.RenameOrRestore(tableName, db, replaced);
        try {
            files_.RenameOrRestore(building, db, tableName);
        } catch (...) {
            try {
                files_.RenameOrRestore(replaced, db, tableName);
            } catch (...) {
            }
            throw;
        }
        files_.DropQuietly(replaced);
        return;
    }
    try {
        files_.RenameOrRestore(building, db, tableName);
    } catch (const EKXDBEngineError&) {
        // Another process created a table of that name meanwhile: the
        // renames never replace a file, so its table stays whole. Its files
        // may be on their way into place (its data file not yet there):
        // any file of the name is its table.
        bool taken = db.TableExists(tableName, false, false);
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE})
            taken = taken || files_.FileExists(tableName, which);
        if (taken) kxdb::RaiseError(KXDB_TABLEEXISTS, cursor_.ErrorItems());
        throw;
    }
}

}  // namespace kxdb
