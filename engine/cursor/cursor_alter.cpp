// Altering a table: a new definition (fields, indexes, table attributes,
// text-index parameters) for an existing table, keeping its data.
//
// Three paths, the cheapest that the change allows:
// - full copy: when the stored record layout or a file-level attribute
//   changes, every record is copied into a work table with the new
//   definition, built beside the old table in its folder; the work table is
//   swapped in (SwapTableFiles) only when the copy went through, the old
//   files staying as backups. Any failure or a stop leaves the old table as
//   it was and removes the work table;
// - index rebuild: when only indexes or the text-index parameters change,
//   the changed indexes are rebuilt in place under a backup copy of the
//   index file, which a failure or a stop restores. Records that violate a
//   new unique index are only taken out once the whole pass went through,
//   so a restored index file always matches the data file;
// - descriptors: otherwise only names, descriptions, flags and texts of the
//   descriptors and the header values are written.
//
// Values and records that cannot be carried over go to the data-lost
// handler, which decides whether the operation goes on. Without a handler
// nothing is dropped: the operation stops with an engine error and the
// table is left as it was.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

bool IsEmptySet(const TKXDBCharSet& set) {
    return std::all_of(set.Bits.begin(), set.Bits.end(), [](std::uint8_t b) { return b == 0; });
}

// The two stop-word lists hold the same words (same count, pairwise equal
// without regard to case under the locale; both lists are sorted by it).
bool SameStopWords(const TKXDBLocaleStringList& a, const TKXDBLocaleStringList& b, TKXDBLocaleID locale) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i)
        if (CompareStringsLocale(locale, a.Strings(i), b.Strings(i), true) != 0) return false;
    return true;
}

// The length of a zero-terminated value of at most size bytes.
std::size_t BoundedLength(const std::uint8_t* value, std::size_t size) {
    const void* end = std::memchr(value, 0, size);
    return end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - value) : size;
}

}  // namespace

// Everything one alter works with.
struct TKXDBCursor::AlterRun {
    // The new definition (checked).
    std::uint32_t LocaleId = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    std::int32_t IndexPageSize = 0;
    std::int32_t BlobBlockSize = 0;
    std::int32_t LastAutoInc = 0;
    std::vector<TKXDBFieldDescriptor> Fields;  // carrying the table's field numbers
    std::int32_t IndexCount = 0;
    TKXDBIndexDescriptorSlots Indexes{};
    TKXDBLocaleStringList StopWords;
    TKXDBCharSet SpaceChars{};
    TKXDBCharSet IncludeChars{};
    bool NoBackup = false;

    // The table as it is.
    std::vector<TKXDBFieldDescriptor> TableFields;
    std::string TablePassword;

    // Data-lost state of the whole operation.
    TKXDBDataLostEvent DataLost;
    bool Continue = true;
    bool StopAsking = false;
    TRewriteProgress Progress;
};

// ---------------------------------------------------------------------------
// Header values
// ---------------------------------------------------------------------------

void TKXDBCursor::SetHeaderValues(std::uint32_t localeId, std::uint16_t userMajorVersion,
                                  std::uint16_t userMinorVersion, std::int32_t lastAutoInc,
                                  std::int32_t blobBlockSize, std::int32_t indexPageSize,
                                  const std::string& description, bool encrypted, const std::string& password) {
    if (!active_ || tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    std::uint8_t digest[16] = {};
    if (encrypted) tableManager_->MakePasswordDigest(password, digest);
    tableManager_->SetHeaderValues(localeId, userMajorVersion, userMinorVersion, lastAutoInc, blobBlockSize,
                                   indexPageSize, description, digest, encrypted);
    tableManager_->MarkHeadersChanged(true, false, false);
}

// ---------------------------------------------------------------------------
// Data lost
// ---------------------------------------------------------------------------

bool TKXDBCursor::AlterDataLost(AlterRun& run, int cause, const std::string& context,
                                const std::function<void()>& raise) {
    // Nobody agreed to lose anything: the operation stops with the error.
    if (!run.DataLost) raise();
    if (!run.StopAsking) run.DataLost(cause, context, run.Continue, run.StopAsking);
    return run.Continue;
}

// ---------------------------------------------------------------------------
// Alter
// ---------------------------------------------------------------------------

void TKXDBCursor::AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                             bool encrypted, const std::string& password, const std::string& description,
                             std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                             const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                             const TKXDBCharSet& includeChars, bool noBackup, bool progressWanted,
                             bool dataLostWanted, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                             std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());

    // ---- preconditions: nothing is touched before all of them passed ----
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
    if (tableName_.empty()) kxdb::RaiseError(KXDB_OSENOENT, ErrorItems());
    if (indexPageSize > 0)
        indexPageSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(indexPageSize)));
    if (blobBlockSize > 0)
        blobBlockSize = static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(blobBlockSize)));
    checks.ValidateTableDefinition(static_cast<TKXDBLocaleID>(localeId), encrypted, password, indexPageSize,
                                   blobBlockSize, lastAutoInc, fieldDescs, indexCount, indexDescs);
    backend_->AlterTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                         blobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, noBackup, progressWanted,
                         dataLostWanted, fieldDescs, indexCount, indexDescs);
}

void TKXDBCursor::LocalAlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                                  bool encrypted, const std::string& password, const std::string& description,
                                  std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                                  const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                  const TKXDBCharSet& includeChars, bool noBackup, bool /*progressWanted*/,
                                  bool /*dataLostWanted*/, std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                  std::int32_t indexCount, TKXDBIndexDescriptorSlots& indexDescs) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    db.CheckWritable(tableName_);

    AlterRun run;
    run.LocaleId = localeId;
    run.UserMajorVersion = userMajorVersion;
    run.UserMinorVersion = userMinorVersion;
    run.Encrypted = encrypted;
    run.Password = encrypted ? TrimText(password) : std::string();
    run.Description = description;
    run.IndexPageSize = indexPageSize;
    run.BlobBlockSize = blobBlockSize;
    run.Fields = fieldDescs;
    run.IndexCount = indexCount;
    run.Indexes = indexDescs;
    run.NoBackup = noBackup;

    // Closing the cursor drops its handlers; the caller's stay set.
    const TKXDBKeepCursorEvents keeper(*this);
    const TKXDBProgressEvent& progressHandler = keeper.Events().Progress;
    const TKXDBDataLostEvent& dataLostHandler = keeper.Events().DataLost;
    run.DataLost = dataLostHandler;
    run.Progress = TRewriteProgress{progressHandler, std::max(1, GetProgressStep()), 0};

    OpenCursor();
    try {
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        TKXDBTableManager& table = *tableManager_;
        for (std::int32_t n = 1; n <= table.GetFieldCount(); ++n) run.TableFields.push_back(*table.GetFieldDesc(n));
        {
            std::uint8_t header[KXDB_DATA_HEADER_SIZE];
            run.TablePassword = GetDataHeader(header);
        }
        if (lastAutoInc == -1) run.LastAutoInc = table.GetLastAutoInc();
        else run.LastAutoInc = lastAutoInc;

        // The new text-index parameters: what is given, else the table's.
        run.StopWords.SetLocaleID(static_cast<TKXDBLocaleID>(localeId));
        const TKXDBLocaleStringList& currentWords = GetStopWords();
        const TKXDBLocaleStringList& words = stopWords ? *stopWords : currentWords;
        for (int i = 0; i < words.Count(); ++i) run.StopWords.Add(words.Strings(i));
        run.SpaceChars = IsEmptySet(spaceChars) ? GetSpaceChars() : spaceChars;
        run.IncludeChars = IsEmptySet(includeChars) ? GetIncludeChars() : includeChars;

        // ---- the path ----
        bool fullCopy = encrypted != table.IsEncrypted() || run.Password != run.TablePassword ||
                        indexPageSize != table.GetIndexPageSize() || blobBlockSize != table.GetBlobBlockSize() ||
                        localeId != table.GetLocaleID() || run.Fields.size() != run.TableFields.size();
        for (std::size_t i = 0; !fullCopy && i < run.Fields.size(); ++i)
            fullCopy = TKXDBDefinitionChecks::FieldDescChanged(run.TableFields[i], run.Fields[i]);

        bool indexRebuild = false;
        if (!fullCopy) {
            TKXDBLocaleStringList current;
            current.SetLocaleID(static_cast<TKXDBLocaleID>(localeId));
            for (int i = 0; i < currentWords.Count(); ++i) current.Add(currentWords.Strings(i));
            indexRebuild = indexCount != table.GetSecondaryIndexCount() ||
                           !SameStopWords(current, run.StopWords, static_cast<TKXDBLocaleID>(localeId)) ||
                           run.SpaceChars.Bits != GetSpaceChars().Bits ||
                           run.IncludeChars.Bits != GetIncludeChars().Bits;
            const int lastSlot = std::min<int>(indexCount, table.GetSecondaryIndexCount());
            for (int slot = 0; !indexRebuild && slot <= lastSlot; ++slot) {
                const TKXDBIndexDescriptor& now = table.GetIndexDesc(slot);
                const TKXDBIndexDescriptor& next = run.Indexes[static_cast<std::size_t>(slot)];
                // The index-wide direction decides the key bytes as well.
                indexRebuild = checks.IndexDescChanged(now, next, run.TableFields, run.Fields) ||
                               now.Descending != next.Descending;
            }
            if (!indexRebuild)
                indexRebuild = checks.IndexDescChanged(table.GetIndexDesc(kTextIndexSlot),
                                                       run.Indexes[kTextIndexSlot], run.TableFields, run.Fields);
        }

        if (fullCopy) {
            AlterByCopy(run);  // closes this cursor and swaps the files
        } else {
            bool completed = true;
            if (indexRebuild) completed = AlterIndexes(run);
            if (completed) AlterDescriptors(run);
            CloseCursor();
        }
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
    run.Progress.Finish();
}

// ---------------------------------------------------------------------------
// Full copy
// ---------------------------------------------------------------------------

void TKXDBCursor::AlterByCopy(AlterRun& run) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBSessionManager& session = SessionManager();
    TKXDBTableManager& source = *tableManager_;

    // The work table gets the new definition with its fields numbered by
    // position and the index key fields following them; newPosition maps
    // each old field number to its field in the work table (0: removed).
    std::vector<TKXDBFieldDescriptor> fields = run.Fields;
    TKXDBIndexDescriptorSlots indexes = run.Indexes;
    TKXDBDefinitionChecks::RenumberTableFields(fields, indexes, run.IndexCount);
    auto newPosition = [&](std::int16_t oldNumber) -> std::int32_t {
        for (std::size_t j = 0; j < run.Fields.size(); ++j)
            if (run.Fields[j].FieldNo == oldNumber) return static_cast<std::int32_t>(j + 1);
        return 0;
    };

    // A password of the new table that the session does not hold is held
    // for the operation only.
    const bool addedPassword = run.Encrypted && !session.PasswordExists(run.Password);
    if (addedPassword) session.AddPassword(run.Password);
    struct PasswordRelease {
        TKXDBSessionManager& session;
        bool added;
        std::string password;
        ~PasswordRelease() {
            if (!added) return;
            try {
                session.RemovePassword(password);
            } catch (...) {
            }
        }
    } passwordRelease{session, addedPassword, run.Password};

    const std::string work = RewriteWorkTableName();
    bool stopped = false;
    try {
        TKXDBOwnedCursor target(db);
        target->SetTableName(work);
        target->SetDisplayName(GetDisplayName());
        target->SetDiscardOnClose(0);
        target->SetExclusive(true);
        target->SetKeepRecordIDs(true);
        target->SetNoTriggers(true);
        target->CreateTable(run.LocaleId, run.UserMajorVersion, run.UserMinorVersion, run.Encrypted, run.Password,
                            run.Description, run.IndexPageSize, run.BlobBlockSize, run.LastAutoInc, &run.StopWords,
                            run.SpaceChars, run.IncludeChars, true, fields, run.IndexCount, indexes, true);
        target->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);

        const std::uint32_t slots = source.GetRecordSlotCount();
        std::vector<std::uint8_t> record(recordSize_, 0);
        std::vector<std::uint8_t> out(target->RecordSize(), 0);
        // Room for any value and its conversion.
        std::vector<std::uint8_t> value(2 * 1024 + 64, 0);

        for (std::uint32_t n = 1; n <= slots && !stopped; ++n) {
            if (!ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data()))
                kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            if (GetRecordStatus(record.data()) != KXDB_RECORD_DELETED) {
                target->InitRecord(out.data());
                for (std::int32_t i = 1; i <= cursorFieldCount_ && !stopped; ++i) {
                    const TKXDBFieldDescriptor* from = CursorFieldDesc(i);
                    if (from == nullptr || from->Hidden) continue;
                    const bool isNull = record[from->Offset] == 0;
                    const std::int32_t j = newPosition(from->FieldNo);
                    const std::string fieldName = from->Name;
                    auto lost = [&](int cause) {
                        stopped = !AlterDataLost(run, cause, fieldName, [&] {
                            kxdb::RaiseError(KXDB_INVALIDFLDTYPE,
                                             {.Database = GetDatabaseName(), .Table = GetDisplayName(),
                                              .Field = fieldName});
                        });
                    };
                    if (j == 0) {
                        // Without a handler only a value that is really lost
                        // stops the alter; a handler hears of every record.
                        if (!isNull || run.DataLost) lost(dlFieldDeletion);
                        continue;
                    }
                    const TKXDBFieldDescriptor* to = target->CursorFieldDesc(j);
                    if (isNull) {
                        std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
                        continue;
                    }
                    if (from->FieldType == kxftBLOB) {
                        const bool toBlob = to->FieldType == kxftBLOB;
                        const bool memoToString = from->SubType == kxstMemo && to->FieldType == kxftString;
                        if (!toBlob && !memoToString) {
                            lost(dlFieldConversion);
                            continue;
                        }
                        std::string content;
                        try {
                            content = RewriteReadBlob(i, record.data());
                        } catch (const EKXDBEngineError&) {
                            lost(dlFieldConversion);
                            continue;
                        }
                        if (toBlob) {
                            RewriteWriteBlob(*target, j, out.data(), content);
                            continue;
                        }
                        // A memo becomes a string of at most the field's size.
                        const std::size_t room = std::min<std::size_t>(to->PhysicalSize - 1u, 512u);
                        content.resize(BoundedLength(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                     content.size()));
                        if (content.size() > room) {
                            lost(dlFieldConversion);
                            if (stopped) continue;
                            content.resize(room);
                        }
                        std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
                        if (!content.empty()) {
                            out[to->Offset] = 1;
                            std::memcpy(out.data() + to->Offset + 1, content.data(), content.size());
                        }
                        continue;
                    }
                    const std::uint8_t* data = record.data() + from->Offset + 1;
                    if (to->FieldType == kxftBLOB) {
                        // The value becomes the content: a string's characters,
                        // any other value its bytes.
                        const std::size_t length = from->FieldType == kxftString
                                                       ? BoundedLength(data, from->PhysicalSize)
                                                       : from->PhysicalSize;
                        RewriteWriteBlob(*target, j, out.data(),
                                         std::string(reinterpret_cast<const char*>(data), length));
                        continue;
                    }
                    if (from->FieldType == to->FieldType && from->SubType == to->SubType &&
                        from->PhysicalSize == to->PhysicalSize && from->PhysicalScale == to->PhysicalScale) {
                        std::memcpy(out.data() + to->Offset, record.data() + from->Offset, 1u + from->PhysicalSize);
                        continue;
                    }
                    std::fill(value.begin(), value.end(), 0);
                    std::memcpy(value.data(), data, from->PhysicalSize);
                    if (!ConvertFieldValue(from->FieldType, from->PhysicalSize, from->PhysicalScale, to->FieldType,
                                           to->PhysicalSize, to->PhysicalScale, value.data())) {
                        // The new field keeps its default.
                        lost(dlFieldConversion);
                        continue;
                    }
                    std::memset(out.data() + to->Offset, 0, 1u + to->PhysicalSize);
                    // The empty string is NULL.
                    const bool empty = to->FieldType == kxftString && value[0] == 0;
                    out[to->Offset] = empty ? 0 : 1;
                    if (!empty) std::memcpy(out.data() + to->Offset + 1, value.data(), to->PhysicalSize);
                }

                if (!stopped) {
                    SetRecordID(out.data(), GetRecordID(record.data()));
                    try {
                        target->AppendRecord(out.data(), false, true);
                    } catch (const EKXDBEngineError& e) {
                        target->FreeAllBlobs(true);
                        const std::uint16_t code = e.ErrorCode();
                        const std::exception_ptr error = std::current_exception();
                        auto rethrow = [error] { std::rethrow_exception(error); };
                        if (code == KXDB_KEYVIOL) {
                            stopped = !AlterDataLost(run, dlKeyViolation, e.Index(), rethrow);
                        } else if (code == KXDB_MINVALERR || code == KXDB_MAXVALERR || code == KXDB_REQDERR) {
                            stopped = !AlterDataLost(run, dlValidityCheckFail, e.Field(), rethrow);
                        } else {
                            stopped = !AlterDataLost(run, dlUnknown, std::string(), rethrow);
                        }
                    }
                }
                // A record left half-built gives its BLOB handles back.
                target->FreeAllBlobs(true);
            }
            run.Progress.Update(n, slots);
        }

        if (!stopped) {
            TKXDBTableManager& built = *target->TableManager();
            if (built.GetLastAutoInc() < run.LastAutoInc) built.SetLastAutoInc(run.LastAutoInc);
            built.SetLastRecordID(source.GetLastRecordID());
            target->FlushBuffers(true, false, true, true, built.HasBlobFields());
        }
        target->CloseCursor();
        CloseCursor();
    } catch (...) {
        RewriteDropWorkTable(work);
        throw;
    }

    if (stopped) {
        RewriteDropWorkTable(work);
        return;
    }
    RewriteSwapIn(work, !run.NoBackup && !db.IsMemoryDatabase());
}

// ---------------------------------------------------------------------------
// Index rebuild
// ---------------------------------------------------------------------------

bool TKXDBCursor::AlterIndexes(AlterRun& run) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBTableManager& table = *tableManager_;
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    const int oldCount = table.GetSecondaryIndexCount();
    const int newCount = run.IndexCount;
    std::array<bool, kIndexSlotCount> rebuild{};

    // Frees the pages of an index (the descriptor stays).
    auto dropTree = [&](int slot) {
        if (table.GetIndexDesc(slot).KeySize == 0) return;
        SetActiveIndex(static_cast<std::uint8_t>(slot));
        const std::int32_t root = table.GetIndexRootPage(slot);
        if (root != 0) FreeIndexTree(root);
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        table.SetIndexRootPage(slot, 0);
    };

    BackupIndexFile(db);
    std::vector<std::int32_t> purges;
    bool completed = true;
    try {
        // ---- descriptors: removed, added and changed indexes ----
        for (int slot = oldCount; slot > newCount; --slot) RemoveIndex(static_cast<std::uint8_t>(slot), false, true);
        for (int slot = newCount; slot > oldCount; --slot) {
            SetIndexDesc(slot, run.Indexes[static_cast<std::size_t>(slot)]);
            rebuild[static_cast<std::size_t>(slot)] = true;
        }
        for (int slot = 0; slot <= std::min(oldCount, newCount); ++slot) {
            const TKXDBIndexDescriptor& now = table.GetIndexDesc(slot);
            const TKXDBIndexDescriptor& next = run.Indexes[static_cast<std::size_t>(slot)];
            rebuild[static_cast<std::size_t>(slot)] =
                checks.IndexDescChanged(now, next, run.TableFields, run.Fields) || now.Descending != next.Descending;
            if (!rebuild[static_cast<std::size_t>(slot)]) continue;
            dropTree(slot);
            SetIndexDesc(slot, next);
        }
        // ---- the text index ----
        const TKXDBLocaleID locale = static_cast<TKXDBLocaleID>(run.LocaleId);
        TKXDBLocaleStringList current;
        current.SetLocaleID(locale);
        for (int i = 0; i < GetStopWords().Count(); ++i) current.Add(GetStopWords().Strings(i));
        const bool textChanged =
            !SameStopWords(current, run.StopWords, locale) || run.SpaceChars.Bits != GetSpaceChars().Bits ||
            run.IncludeChars.Bits != GetIncludeChars().Bits ||
            checks.IndexDescChanged(table.GetIndexDesc(kTextIndexSlot), run.Indexes[kTextIndexSlot], run.TableFields,
                                    run.Fields);
        if (textChanged) {
            rebuild[kTextIndexSlot] = true;
            dropTree(kTextIndexSlot);
            SetIndexDesc(kTextIndexSlot, run.Indexes[kTextIndexSlot]);
        }
        SetSecondaryIndexCount(static_cast<std::uint8_t>(newCount));
        if (textChanged) {
            SetTextIndexParams(&run.StopWords, run.SpaceChars, run.IncludeChars);
            SaveTextIndexParams();
        }
        activeIndex_ = KXDB_OPENING_INDEX;  // layouts may have changed under it
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);

        // ---- the keys of the flagged indexes ----
        const bool anyFlagged = std::any_of(rebuild.begin(), rebuild.end(), [](bool b) { return b; });
        const bool textKeys = rebuild[kTextIndexSlot] && HasTextIndex();
        if (anyFlagged) {
            const std::uint32_t slots = GetRecordSlotCount();
            std::vector<std::uint8_t> record(recordSize_, 0);
            TKXDBKeyBuffer key{};
            for (std::uint32_t n = 1; n <= slots && completed; ++n) {
                if (!ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data()))
                    kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
                if (GetRecordStatus(record.data()) != KXDB_RECORD_DELETED) {
                    try {
                        // Every unique key is tested before any key is
                        // entered, so a refused record has no new key.
                        for (int slot = 0; slot <= newCount; ++slot) {
                            const TKXDBIndexDescriptor& d = table.GetIndexDesc(slot);
                            if (!rebuild[static_cast<std::size_t>(slot)] || d.KeySize == 0 || !d.Unique) continue;
                            SetActiveIndex(static_cast<std::uint8_t>(slot));
                            BuildKey(record.data(), key.data());
                            if (KeyExists(key.data())) {
                                TKXDBErrorItems items = ErrorItems();
                                items.Index = slot == 0 ? std::string(kPrimaryIndexErrorName) : d.Name;
                                kxdb::RaiseError(KXDB_KEYVIOL, items);
                            }
                        }
                        for (int slot = 0; slot <= newCount; ++slot) {
                            if (!rebuild[static_cast<std::size_t>(slot)] || table.GetIndexDesc(slot).KeySize == 0)
                                continue;
                            SetActiveIndex(static_cast<std::uint8_t>(slot));
                            BuildKey(record.data(), key.data());
                            InsertKey(key.data(), n);
                        }
                        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                        if (textKeys) AddTextIndexEntries(record.data());
                        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                    } catch (const EKXDBEngineError& e) {
                        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                        // Only a refused key is the handler's to decide; any
                        // other failure ends the alter (the index file is
                        // restored below).
                        if (e.ErrorCode() != KXDB_KEYVIOL) throw;
                        const std::exception_ptr error = std::current_exception();
                        completed = AlterDataLost(run, dlKeyViolation, e.Index(),
                                                  [error] { std::rethrow_exception(error); });
                        if (completed) purges.push_back(static_cast<std::int32_t>(n));
                    }
                }
                run.Progress.Update(n, slots);
            }
        }

        if (completed) {
            // ---- the refused records go, now that nothing can stop ----
            TKXDBKeyBuffer key{};
            std::vector<std::uint8_t> record(recordSize_, 0);
            for (std::int32_t n : purges) {
                if (!ReadRecordCopy(n, rdNone, true, record.data())) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
                // Its keys are in the indexes that were not rebuilt.
                for (int slot = 0; slot <= newCount; ++slot) {
                    if (rebuild[static_cast<std::size_t>(slot)] || table.GetIndexDesc(slot).KeySize == 0) continue;
                    SetActiveIndex(static_cast<std::uint8_t>(slot));
                    BuildKey(record.data(), key.data());
                    DeleteKey(key.data());
                }
                SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                if (!rebuild[kTextIndexSlot] && HasTextIndex()) RemoveTextIndexEntries(record.data());
                SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                PurgeRecord(record.data(), 0);
            }
            table.MarkHeadersChanged(true, true, table.HasBlobFields());
            FlushBuffers(true, false, true, true, table.HasBlobFields());
        }
    } catch (...) {
        activeIndex_ = KXDB_OPENING_INDEX;
        try {
            FinishIndexBackup(db, false, true);
        } catch (...) {
        }
        textParamsLoaded_ = false;
        textParamsChanged_ = false;
        throw;
    }

    activeIndex_ = KXDB_OPENING_INDEX;
    if (!completed) {
        // Stopped: the index file as it was, cached pages and headers anew
        // (the text-index parameters too).
        FinishIndexBackup(db, false, true);
        textParamsLoaded_ = false;
        textParamsChanged_ = false;
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        return false;
    }
    FinishIndexBackup(db, true, run.NoBackup);
    SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    return true;
}

// ---------------------------------------------------------------------------
// Descriptors and header
// ---------------------------------------------------------------------------

void TKXDBCursor::AlterDescriptors(AlterRun& run) {
    TKXDBTableManager& table = *tableManager_;
    for (std::size_t i = 0; i < run.Fields.size(); ++i)
        UpdateTableFieldDesc(static_cast<std::int32_t>(i + 1), run.Fields[i]);
    for (int slot = 0; slot <= run.IndexCount; ++slot) {
        const TKXDBIndexDescriptor& next = run.Indexes[static_cast<std::size_t>(slot)];
        UpdateIndexDescFields(slot, next);
    }
    SetHeaderValues(run.LocaleId, run.UserMajorVersion, run.UserMinorVersion, run.LastAutoInc, run.BlobBlockSize,
                    run.IndexPageSize, run.Description, run.Encrypted, run.Password);
    table.MarkHeadersChanged(true, true, false);
    FlushBuffers(true, false, true, true, false);
}

}  // namespace kxdb
