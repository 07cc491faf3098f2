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
#include "engine/cursor/maintenance/table_alter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/expr/expr_convert.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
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

// ---------------------------------------------------------------------------
// Data lost
// ---------------------------------------------------------------------------

bool TKXDBTableAlter::AlterDataLost(int cause, const std::string& context, const std::function<void()>& raise) {
    // Nobody agreed to lose anything: the operation stops with the error.
    if (!run_.DataLost) raise();
    if (!run_.StopAsking) run_.DataLost(cause, context, run_.Continue, run_.StopAsking);
    return run_.Continue;
}

// ---------------------------------------------------------------------------
// Alter
// ---------------------------------------------------------------------------

void TKXDBTableAlter::Run(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                          bool encrypted, const std::string& password, const std::string& description,
                          std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoInc,
                          const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                          const TKXDBCharSet& includeChars, bool noBackup,
                          const std::vector<TKXDBFieldDescriptor>& fieldDescs, std::int32_t indexCount,
                          const TKXDBIndexDescriptorSlots& indexDescs) {
    TKXDBDatabaseManager& db = cursor_.DatabaseManager();
    TKXDBDefinitionChecks checks(cursor_.GetDatabaseName(), cursor_.GetDisplayName(), cursor_.EngineManager());
    db.CheckWritable(cursor_.TableName());

    run_.LocaleId = localeId;
    run_.UserMajorVersion = userMajorVersion;
    run_.UserMinorVersion = userMinorVersion;
    run_.Encrypted = encrypted;
    run_.Password = encrypted ? TrimText(password) : std::string();
    run_.Description = description;
    run_.IndexPageSize = indexPageSize;
    run_.BlobBlockSize = blobBlockSize;
    run_.Fields = fieldDescs;
    run_.IndexCount = indexCount;
    run_.Indexes = indexDescs;
    run_.NoBackup = noBackup;

    // Closing the cursor drops its handlers; the caller's stay set.
    const TKXDBKeepCursorEvents keeper(cursor_);
    const TKXDBProgressEvent& progressHandler = keeper.Events().Progress;
    const TKXDBDataLostEvent& dataLostHandler = keeper.Events().DataLost;
    run_.DataLost = dataLostHandler;
    progress_ = TKXDBCursor::TRewriteProgress{progressHandler, std::max(1, cursor_.GetProgressStep()), 0};

    cursor_.OpenCursor();
    try {
        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        TKXDBTableManager& table = *cursor_.tableManager_;
        for (std::int32_t n = 1; n <= table.GetFieldCount(); ++n) run_.TableFields.push_back(*table.GetFieldDesc(n));
        {
            std::uint8_t header[KXDB_DATA_HEADER_SIZE];
            run_.TablePassword = cursor_.GetDataHeader(header);
        }
        if (lastAutoInc == -1) run_.LastAutoInc = table.GetLastAutoInc();
        else run_.LastAutoInc = lastAutoInc;

        // The new text-index parameters: what is given, else the table's.
        run_.StopWords.SetLocaleID(static_cast<TKXDBLocaleID>(localeId));
        const TKXDBLocaleStringList& currentWords = cursor_.GetStopWords();
        const TKXDBLocaleStringList& words = stopWords ? *stopWords : currentWords;
        for (int i = 0; i < words.Count(); ++i) run_.StopWords.Add(words.Strings(i));
        run_.SpaceChars = IsEmptySet(spaceChars) ? cursor_.GetSpaceChars() : spaceChars;
        run_.IncludeChars = IsEmptySet(includeChars) ? cursor_.GetIncludeChars() : includeChars;

        // ---- the path ----
        bool fullCopy = encrypted != table.IsEncrypted() || run_.Password != run_.TablePassword ||
                        indexPageSize != table.GetIndexPageSize() || blobBlockSize != table.GetBlobBlockSize() ||
                        localeId != table.GetLocaleID() || run_.Fields.size() != run_.TableFields.size();
        for (std::size_t i = 0; !fullCopy && i < run_.Fields.size(); ++i)
            fullCopy = TKXDBDefinitionChecks::FieldDescChanged(run_.TableFields[i], run_.Fields[i]);

        bool indexRebuild = false;
        if (!fullCopy) {
            TKXDBLocaleStringList current;
            current.SetLocaleID(static_cast<TKXDBLocaleID>(localeId));
            for (int i = 0; i < currentWords.Count(); ++i) current.Add(currentWords.Strings(i));
            indexRebuild = indexCount != table.GetSecondaryIndexCount() ||
                           !SameStopWords(current, run_.StopWords, static_cast<TKXDBLocaleID>(localeId)) ||
                           run_.SpaceChars.Bits != cursor_.GetSpaceChars().Bits ||
                           run_.IncludeChars.Bits != cursor_.GetIncludeChars().Bits;
            const int lastSlot = std::min<int>(indexCount, table.GetSecondaryIndexCount());
            for (int slot = 0; !indexRebuild && slot <= lastSlot; ++slot) {
                const TKXDBIndexDescriptor& now = table.GetIndexDesc(slot);
                const TKXDBIndexDescriptor& next = run_.Indexes[static_cast<std::size_t>(slot)];
                // The index-wide direction decides the key bytes as well.
                indexRebuild = checks.IndexDescChanged(now, next, run_.TableFields, run_.Fields) ||
                               now.Descending != next.Descending;
            }
            if (!indexRebuild)
                indexRebuild = checks.IndexDescChanged(table.GetIndexDesc(kTextIndexSlot),
                                                       run_.Indexes[kTextIndexSlot], run_.TableFields, run_.Fields);
        }

        if (fullCopy) {
            AlterByCopy();  // closes this cursor and swaps the files
        } else {
            bool completed = true;
            if (indexRebuild) completed = AlterIndexes();
            if (completed) AlterDescriptors();
            cursor_.CloseCursor();
        }
    } catch (...) {
        try {
            cursor_.CloseCursor();
        } catch (...) {
        }
        throw;
    }
    progress_.Finish();
}

// ---------------------------------------------------------------------------
// Full copy
// ---------------------------------------------------------------------------

void TKXDBTableAlter::AlterByCopy() {
    TKXDBDatabaseManager& db = *cursor_.databaseManager_;
    TKXDBSessionManager& session = cursor_.SessionManager();
    TKXDBTableManager& source = *cursor_.tableManager_;

    // The work table gets the new definition with its fields numbered by
    // position and the index key fields following them; newPosition maps
    // each old field number to its field in the work table (0: removed).
    std::vector<TKXDBFieldDescriptor> fields = run_.Fields;
    TKXDBIndexDescriptorSlots indexes = run_.Indexes;
    TKXDBDefinitionChecks::RenumberTableFields(fields, indexes, run_.IndexCount);
    auto newPosition = [&](std::int16_t oldNumber) -> std::int32_t {
        for (std::size_t j = 0; j < run_.Fields.size(); ++j)
            if (run_.Fields[j].FieldNo == oldNumber) return static_cast<std::int32_t>(j + 1);
        return 0;
    };

    // A password of the new table that the session does not hold is held
    // for the operation only.
    const bool addedPassword = run_.Encrypted && !session.PasswordExists(run_.Password);
    if (addedPassword) session.AddPassword(run_.Password);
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
    } passwordRelease{session, addedPassword, run_.Password};

    const std::string work = cursor_.RewriteWorkTableName();
    bool stopped = false;
    try {
        TKXDBOwnedCursor target(db);
        target->SetTableName(work);
        target->SetDisplayName(cursor_.GetDisplayName());
        target->SetDiscardOnClose(0);
        target->SetExclusive(true);
        target->SetKeepRecordIDs(true);
        target->SetNoTriggers(true);
        target->CreateTable(run_.LocaleId, run_.UserMajorVersion, run_.UserMinorVersion, run_.Encrypted, run_.Password,
                            run_.Description, run_.IndexPageSize, run_.BlobBlockSize, run_.LastAutoInc, &run_.StopWords,
                            run_.SpaceChars, run_.IncludeChars, true, fields, run_.IndexCount, indexes, true);
        target->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);

        const std::uint32_t slots = source.GetRecordSlotCount();
        std::vector<std::uint8_t> record(cursor_.recordSize_, 0);
        std::vector<std::uint8_t> out(target->RecordSize(), 0);
        // Room for any value and its conversion.
        std::vector<std::uint8_t> value(2 * 1024 + 64, 0);

        for (std::uint32_t n = 1; n <= slots && !stopped; ++n) {
            if (!cursor_.ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data()))
                kxdb::RaiseError(KXDB_FILECORRUPT, cursor_.ErrorItems());
            if (cursor_.GetRecordStatus(record.data()) != KXDB_RECORD_DELETED) {
                target->InitRecord(out.data());
                for (std::int32_t i = 1; i <= cursor_.cursorFieldCount_ && !stopped; ++i) {
                    const TKXDBFieldDescriptor* from = cursor_.CursorFieldDesc(i);
                    if (from == nullptr || from->Hidden) continue;
                    const bool isNull = record[from->Offset] == 0;
                    const std::int32_t j = newPosition(from->FieldNo);
                    const std::string fieldName = from->Name;
                    auto lost = [&](int cause) {
                        stopped = !AlterDataLost(cause, fieldName, [&] {
                            kxdb::RaiseError(KXDB_INVALIDFLDTYPE,
                                             {.Database = cursor_.GetDatabaseName(), .Table = cursor_.GetDisplayName(),
                                              .Field = fieldName});
                        });
                    };
                    if (j == 0) {
                        // Without a handler only a value that is really lost
                        // stops the alter; a handler hears of every record.
                        if (!isNull || run_.DataLost) lost(dlFieldDeletion);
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
                            content = cursor_.RewriteReadBlob(i, record.data());
                        } catch (const EKXDBEngineError&) {
                            lost(dlFieldConversion);
                            continue;
                        }
                        if (toBlob) {
                            cursor_.RewriteWriteBlob(*target, j, out.data(), content);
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
                        cursor_.RewriteWriteBlob(*target, j, out.data(),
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
                    cursor_.SetRecordID(out.data(), cursor_.GetRecordID(record.data()));
                    try {
                        target->AppendRecord(out.data(), false, true);
                    } catch (const EKXDBEngineError& e) {
                        target->FreeAllBlobs(true);
                        const std::uint16_t code = e.ErrorCode();
                        const std::exception_ptr error = std::current_exception();
                        auto rethrow = [error] { std::rethrow_exception(error); };
                        if (code == KXDB_KEYVIOL) {
                            stopped = !AlterDataLost(dlKeyViolation, e.Index(), rethrow);
                        } else if (code == KXDB_MINVALERR || code == KXDB_MAXVALERR || code == KXDB_REQDERR) {
                            stopped = !AlterDataLost(dlValidityCheckFail, e.Field(), rethrow);
                        } else {
                            stopped = !AlterDataLost(dlUnknown, std::string(), rethrow);
                        }
                    }
                }
                // A record left half-built gives its BLOB handles back.
                target->FreeAllBlobs(true);
            }
            progress_.Update(n, slots);
        }

        if (!stopped) {
            TKXDBTableManager& built = *target->TableManager();
            if (built.GetLastAutoInc() < run_.LastAutoInc) built.SetLastAutoInc(run_.LastAutoInc);
            built.SetLastRecordID(source.GetLastRecordID());
            target->FlushBuffers(true, false, true, true, built.HasBlobFields());
        }
        target->CloseCursor();
        cursor_.CloseCursor();
    } catch (...) {
        cursor_.RewriteDropWorkTable(work);
        throw;
    }

    if (stopped) {
        cursor_.RewriteDropWorkTable(work);
        return;
    }
    cursor_.RewriteSwapIn(work, !run_.NoBackup && !db.IsMemoryDatabase());
}

// ---------------------------------------------------------------------------
// Index rebuild
// ---------------------------------------------------------------------------

bool TKXDBTableAlter::AlterIndexes() {
    TKXDBDatabaseManager& db = *cursor_.databaseManager_;
    TKXDBTableManager& table = *cursor_.tableManager_;
    TKXDBDefinitionChecks checks(cursor_.GetDatabaseName(), cursor_.GetDisplayName(), cursor_.EngineManager());
    const int oldCount = table.GetSecondaryIndexCount();
    const int newCount = run_.IndexCount;
    std::array<bool, kIndexSlotCount> rebuild{};

    // Frees the pages of an index (the descriptor stays).
    auto dropTree = [&](int slot) {
        if (table.GetIndexDesc(slot).KeySize == 0) return;
        cursor_.SetActiveIndex(static_cast<std::uint8_t>(slot));
        const std::int32_t root = table.GetIndexRootPage(slot);
        if (root != 0) cursor_.FreeIndexTree(root);
        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        table.SetIndexRootPage(slot, 0);
    };

    cursor_.BackupIndexFile(db);
    std::vector<std::int32_t> purges;
    bool completed = true;
    try {
        // ---- descriptors: removed, added and changed indexes ----
        for (int slot = oldCount; slot > newCount; --slot)
            cursor_.RemoveIndex(static_cast<std::uint8_t>(slot), false, true);
        for (int slot = newCount; slot > oldCount; --slot) {
            cursor_.SetIndexDesc(slot, run_.Indexes[static_cast<std::size_t>(slot)]);
            rebuild[static_cast<std::size_t>(slot)] = true;
        }
        for (int slot = 0; slot <= std::min(oldCount, newCount); ++slot) {
            const TKXDBIndexDescriptor& now = table.GetIndexDesc(slot);
            const TKXDBIndexDescriptor& next = run_.Indexes[static_cast<std::size_t>(slot)];
            rebuild[static_cast<std::size_t>(slot)] =
                checks.IndexDescChanged(now, next, run_.TableFields, run_.Fields) || now.Descending != next.Descending;
            if (!rebuild[static_cast<std::size_t>(slot)]) continue;
            dropTree(slot);
            cursor_.SetIndexDesc(slot, next);
        }
        // ---- the text index ----
        const TKXDBLocaleID locale = static_cast<TKXDBLocaleID>(run_.LocaleId);
        TKXDBLocaleStringList current;
        current.SetLocaleID(locale);
        for (int i = 0; i < cursor_.GetStopWords().Count(); ++i) current.Add(cursor_.GetStopWords().Strings(i));
        const bool textChanged =
            !SameStopWords(current, run_.StopWords, locale) || run_.SpaceChars.Bits != cursor_.GetSpaceChars().Bits ||
            run_.IncludeChars.Bits != cursor_.GetIncludeChars().Bits ||
            checks.IndexDescChanged(table.GetIndexDesc(kTextIndexSlot), run_.Indexes[kTextIndexSlot], run_.TableFields,
                                    run_.Fields);
        if (textChanged) {
            rebuild[kTextIndexSlot] = true;
            dropTree(kTextIndexSlot);
            cursor_.SetIndexDesc(kTextIndexSlot, run_.Indexes[kTextIndexSlot]);
        }
        cursor_.SetSecondaryIndexCount(static_cast<std::uint8_t>(newCount));
        if (textChanged) {
            cursor_.SetTextIndexParams(&run_.StopWords, run_.SpaceChars, run_.IncludeChars);
            cursor_.SaveTextIndexParams();
        }
        cursor_.activeIndex_ = KXDB_OPENING_INDEX;  // layouts may have changed under it
        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);

        // ---- the keys of the flagged indexes ----
        const bool anyFlagged = std::any_of(rebuild.begin(), rebuild.end(), [](bool b) { return b; });
        const bool textKeys = rebuild[kTextIndexSlot] && cursor_.HasTextIndex();
        if (anyFlagged) {
            const std::uint32_t slots = cursor_.GetRecordSlotCount();
            std::vector<std::uint8_t> record(cursor_.recordSize_, 0);
            TKXDBKeyBuffer key{};
            for (std::uint32_t n = 1; n <= slots && completed; ++n) {
                if (!cursor_.ReadRecordCopy(static_cast<std::int32_t>(n), rdForward, true, record.data()))
                    kxdb::RaiseError(KXDB_FILECORRUPT, cursor_.ErrorItems());
                if (cursor_.GetRecordStatus(record.data()) != KXDB_RECORD_DELETED) {
                    try {
                        // Every unique key is tested before any key is
                        // entered, so a refused record has no new key.
                        for (int slot = 0; slot <= newCount; ++slot) {
                            const TKXDBIndexDescriptor& d = table.GetIndexDesc(slot);
                            if (!rebuild[static_cast<std::size_t>(slot)] || d.KeySize == 0 || !d.Unique) continue;
                            cursor_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                            cursor_.BuildKey(record.data(), key.data());
                            if (cursor_.KeyExists(key.data())) {
                                TKXDBErrorItems items = cursor_.ErrorItems();
                                items.Index = slot == 0 ? std::string(kPrimaryIndexErrorName) : d.Name;
                                kxdb::RaiseError(KXDB_KEYVIOL, items);
                            }
                        }
                        for (int slot = 0; slot <= newCount; ++slot) {
                            if (!rebuild[static_cast<std::size_t>(slot)] || table.GetIndexDesc(slot).KeySize == 0)
                                continue;
                            cursor_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                            cursor_.BuildKey(record.data(), key.data());
                            cursor_.InsertKey(key.data(), n);
                        }
                        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                        if (textKeys) cursor_.AddTextIndexEntries(record.data());
                        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                    } catch (const EKXDBEngineError& e) {
                        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                        // Only a refused key is the handler's to decide; any
                        // other failure ends the alter (the index file is
                        // restored below).
                        if (e.ErrorCode() != KXDB_KEYVIOL) throw;
                        const std::exception_ptr error = std::current_exception();
                        completed = AlterDataLost(dlKeyViolation, e.Index(),
                                                  [error] { std::rethrow_exception(error); });
                        if (completed) purges.push_back(static_cast<std::int32_t>(n));
                    }
                }
                progress_.Update(n, slots);
            }
        }

        if (completed) {
            // ---- the refused records go, now that nothing can stop ----
            TKXDBKeyBuffer key{};
            std::vector<std::uint8_t> record(cursor_.recordSize_, 0);
            for (std::int32_t n : purges) {
                if (!cursor_.ReadRecordCopy(n, rdNone, true, record.data()))
                    kxdb::RaiseError(KXDB_FILECORRUPT, cursor_.ErrorItems());
                // Its keys are in the indexes that were not rebuilt.
                for (int slot = 0; slot <= newCount; ++slot) {
                    if (rebuild[static_cast<std::size_t>(slot)] || table.GetIndexDesc(slot).KeySize == 0) continue;
                    cursor_.SetActiveIndex(static_cast<std::uint8_t>(slot));
                    cursor_.BuildKey(record.data(), key.data());
                    cursor_.DeleteKey(key.data());
                }
                cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                if (!rebuild[kTextIndexSlot] && cursor_.HasTextIndex()) cursor_.RemoveTextIndexEntries(record.data());
                cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                cursor_.PurgeRecord(record.data(), 0);
            }
            table.MarkHeadersChanged(true, true, table.HasBlobFields());
            cursor_.FlushBuffers(true, false, true, true, table.HasBlobFields());
        }
    } catch (...) {
        cursor_.activeIndex_ = KXDB_OPENING_INDEX;
        try {
            cursor_.FinishIndexBackup(db, false, true);
        } catch (...) {
        }
        cursor_.textParamsLoaded_ = false;
        cursor_.textParamsChanged_ = false;
        throw;
    }

    cursor_.activeIndex_ = KXDB_OPENING_INDEX;
    if (!completed) {
        // Stopped: the index file as it was, cached pages and headers anew
        // (the text-index parameters too).
        cursor_.FinishIndexBackup(db, false, true);
        cursor_.textParamsLoaded_ = false;
        cursor_.textParamsChanged_ = false;
        cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        return false;
    }
    cursor_.FinishIndexBackup(db, true, run_.NoBackup);
    cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    return true;
}

// ---------------------------------------------------------------------------
// Descriptors and header
// ---------------------------------------------------------------------------

void TKXDBTableAlter::AlterDescriptors() {
    TKXDBTableManager& table = *cursor_.tableManager_;
    for (std::size_t i = 0; i < run_.Fields.size(); ++i)
        cursor_.UpdateTableFieldDesc(static_cast<std::int32_t>(i + 1), run_.Fields[i]);
    for (int slot = 0; slot <= run_.IndexCount; ++slot) {
        const TKXDBIndexDescriptor& next = run_.Indexes[static_cast<std::size_t>(slot)];
        cursor_.UpdateIndexDescFields(slot, next);
    }
    cursor_.SetHeaderValues(run_.LocaleId, run_.UserMajorVersion, run_.UserMinorVersion, run_.LastAutoInc,
                            run_.BlobBlockSize, run_.IndexPageSize, run_.Description, run_.Encrypted, run_.Password);
    table.MarkHeadersChanged(true, true, false);
    cursor_.FlushBuffers(true, false, true, true, false);
}

}  // namespace kxdb
