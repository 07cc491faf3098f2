// Index maintenance of a cursor: the active index (by number or by name),
// adding a primary or secondary index to a filled table, removing indexes,
// and the table's record counts.
//
// Adding an index copies the index file to its backup first. The build walks
// the physical records and enters each live record's key; any failure that
// ends the build restores the index file from that copy, so a table never
// keeps a half-built index. Records are only ever dropped when the caller
// asked for it (DropDuplicates) or a data-lost handler agreed; without a
// handler a duplicate key fails the whole add with KXDB_KEYVIOL.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/base/text_utils.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace {

// Cause codes handed to the data-lost callback.
constexpr int kDataLostUnknown = 0;
constexpr int kDataLostKeyViolation = 1;

// Fetch attempts of one record before the build gives up (a fetch only asks
// for a restart when another session changed the table; an index build runs
// exclusively, so one repeat is plenty).
constexpr int kFetchAttempts = 3;


}  // namespace

// ---------------------------------------------------------------------------
// The active index
// ---------------------------------------------------------------------------

void TKXDBCursor::SetActiveIndex(std::uint8_t index) {
    if (index == activeIndex_) return;
    if (index != KXDB_RECORD_ORDER_INDEX && index >= kIndexSlotCount) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    if (index != KXDB_RECORD_ORDER_INDEX && tableManager_->GetIndexDesc(index).KeySize == 0)
        kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    activeIndex_ = index;
    LoadKeyLayout();
    // Record-number order always navigates by record sets; an index only
    // while filters are active.
    UpdateFilterState();
    // The cached leaf belongs to the previous index.
    if (pageBuffer_) pageBuffer_->Initialize(index);
    pageSlot_ = 0;
    position_ = 0;
}

void TKXDBCursor::SwitchIndex(std::uint8_t index) {
    if (index == activeIndex_) return;
    backend_->SwitchIndex(index);
}

void TKXDBCursor::LocalSwitchIndex(std::uint8_t index) {
    BeginAccess();
    try {
        // The record the cursor stands on, found again in the new order.
        const std::int32_t current = (bof_ || eof_) ? 0 : GetCurrentRecordNumber();
        ClearRange();
        SetActiveIndex(index);
        RecalcRangeAndFilters();
        StandAgainOn(current);
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TKXDBCursor::StandAgainOn(std::int32_t current) {
    if (current != 0) {
        if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
            recordNumber_ = current;
        } else {
            TKXDBKeyBuffer key{};
            BuildKey(RecordBuffer(KXDB_CURRENT_RECORD)->Data(), key.data());
            GotoKey(key.data(), true, true);
        }
    } else {
        SetToBegin();
    }
    Reposition();
}

std::int32_t TKXDBCursor::FindIndexByName(const std::string& name) {
    // A closed cursor knows no index of any name.
    if (tableManager_ == nullptr) return -1;
    const std::string wanted = TrimText(name);
    const int last = std::min<int>(tableManager_->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
    for (int slot = 0; slot <= last; ++slot)
        if (CompareTextNoCase(TrimText(tableManager_->GetIndexDesc(slot).Name), wanted) == 0) return slot;
    return -1;
}

void TKXDBCursor::SetIndexName(const std::string& name) {
    if (!IsRecordOrder() && CompareTextNoCase(name, indexName_) == 0) return;
    const std::int32_t slot = FindIndexByName(name);
    if (slot < 0) {
        TKXDBErrorItems items = ErrorItems();
        items.Index = name;
        kxdb::RaiseError(KXDB_INVALIDINDEXNAME, items);
    }
    // A remote cursor holds the server's descriptors from its open (and its
    // own index changes), so a name it does not know is refused before
    // anything is sent: the server and the cursor never disagree on the
    // active index.
    backend_->SetIndexName(static_cast<std::uint8_t>(slot), name);
}

std::uint8_t TKXDBCursor::GetSecondaryIndexCount() const { return tableManager_->GetSecondaryIndexCount(); }

void TKXDBCursor::SetSecondaryIndexCount(std::uint8_t n) { tableManager_->SetSecondaryIndexCount(n); }

bool TKXDBCursor::IsDefaultPrimaryIndex() const { return tableManager_->IsDefaultPrimaryIndex(); }

// ---------------------------------------------------------------------------
// Counts
// ---------------------------------------------------------------------------

std::int32_t TKXDBCursor::GetTableRecordCount() const { return tableManager_->GetRecordCount(); }

void TKXDBCursor::SetTableRecordCount(std::int32_t n) { tableManager_->SetRecordCount(n); }

void TKXDBCursor::IncRecordCount() { tableManager_->IncRecordCount(); }

void TKXDBCursor::DecRecordCount() { tableManager_->DecRecordCount(); }

std::int32_t TKXDBCursor::GetRecNo() const {
    return backend_->GetRecNo();
}

std::int32_t TKXDBCursor::LocalGetRecNo() const {
    if (IsRecordOrder() || position_ == 0 || GetCurrentRecordNumber() == 0) return 0;
    return position_ - rangeStart_ + 1;
}

// ---------------------------------------------------------------------------
// Adding indexes
// ---------------------------------------------------------------------------

std::uint16_t TKXDBCursor::CalcIndexKeySize(TKXDBIndexDescriptor& desc, const std::string& errorName,
                                            bool secondary) {
    std::uint32_t keySize = 0;
    std::uint8_t count = 0;
    for (int pos = 0; pos < kMaxIndexKeyFields; ++pos) {
        const std::int16_t fieldNo = desc.KeyFields[static_cast<std::size_t>(pos)];
        if (fieldNo == 0) break;
        const TKXDBFieldDescriptor* field = tableManager_->FindFieldDesc(fieldNo);
        if (field == nullptr) {
            TKXDBErrorItems items = ErrorItems();
            items.Index = errorName;
            items.Field = std::to_string(fieldNo);
            kxdb::RaiseError(KXDB_INVALIDIDXDESC, items);
        }
        keySize += GetFieldKeySize(field->TypeInfo()) + 1u;
        ++count;
    }
    const std::int64_t byPage = (static_cast<std::int64_t>(GetIndexPageSize()) - kIndexPageOverhead) / 3;
    if ((secondary && keySize == 0) || keySize > kMaxIndexKeyLength || static_cast<std::int64_t>(keySize) > byPage) {
        TKXDBErrorItems items = ErrorItems();
        items.Index = errorName;
        kxdb::RaiseError(KXDB_INVALIDKEY, items);
    }
    desc.KeyFieldCount = count;
    return static_cast<std::uint16_t>(keySize);
}

void TKXDBCursor::CheckIndexChangeAllowed() {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    TKXDBDefinitionChecks::CommitPendingTransaction(*databaseManager_, resultTable_, uncounted_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
}

void TKXDBCursor::AddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                  bool hasProgressHandler, bool hasDataLostHandler) {
    backend_->AddPrimaryIndex(descriptor, dropDuplicates, hasProgressHandler, hasDataLostHandler);
}

void TKXDBCursor::LocalAddPrimaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                       bool /*hasProgressHandler*/, bool /*hasDataLostHandler*/) {
    CheckIndexChangeAllowed();
    TKXDBIndexDescriptor desc = descriptor;
    desc.KeySize = CalcIndexKeySize(desc, kPrimaryIndexErrorName, false);
    desc.Unique = true;
    AddIndexAndBuild(desc, kPrimaryIndexSlot, dropDuplicates);
}

void TKXDBCursor::AddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                    bool hasProgressHandler, bool hasDataLostHandler) {
    backend_->AddSecondaryIndex(descriptor, dropDuplicates, hasProgressHandler, hasDataLostHandler);
}

void TKXDBCursor::LocalAddSecondaryIndex(const TKXDBIndexDescriptor& descriptor, bool dropDuplicates,
                                         bool /*hasProgressHandler*/, bool /*hasDataLostHandler*/) {
    CheckIndexChangeAllowed();
    TKXDBIndexDescriptor desc = descriptor;
    std::uint32_t keySize = CalcIndexKeySize(desc, desc.Name, true);
    if (!desc.Unique) keySize += kNonUniqueKeySuffix;
    desc.KeySize = static_cast<std::uint16_t>(keySize);
    AddIndexAndBuild(desc, static_cast<std::uint8_t>(GetSecondaryIndexCount() + 1), dropDuplicates);
}

void TKXDBCursor::AddIndexAndBuild(const TKXDBIndexDescriptor& desc, std::uint8_t target, bool dropDuplicates) {
    const std::uint8_t previous = activeIndex_;
    BackupIndexFile(*databaseManager_);
    bool completed = false;
    try {
        if (target == kPrimaryIndexSlot)
            tableManager_->SetPrimaryIndexDesc(desc);
        else
            tableManager_->AddSecondaryIndexDesc(desc);
        // The new index's pages reach the file with the headers, so that a
        // reopen sees the whole index.
        completed = BuildIndexKeys(target, desc.Unique, dropDuplicates);
        if (completed) {
            FlushBuffers(true, false, true, true, false);
        }
    } catch (...) {
        // Whatever ended the build: the index file goes back to its copy and
        // the cached pages and descriptors are read anew.
        activeIndex_ = KXDB_OPENING_INDEX;
        try {
            FinishIndexBackup(*databaseManager_, false, true);
        } catch (...) {
        }
        RestoreAfterIndexChange(previous);
        throw;
    }
    if (completed) {
        FinishIndexBackup(*databaseManager_, true, true);
    } else {
        activeIndex_ = KXDB_OPENING_INDEX;
        FinishIndexBackup(*databaseManager_, false, true);
    }
    RestoreAfterIndexChange(previous);
}

void TKXDBCursor::RestoreAfterIndexChange(std::uint8_t previous) {
    // The previous index may have gone with a restored descriptor set.
    if (previous != KXDB_RECORD_ORDER_INDEX &&
        (previous >= kIndexSlotCount || (previous > GetSecondaryIndexCount() && previous != kTextIndexSlot) ||
         tableManager_->GetIndexDesc(previous).KeySize == 0))
        previous = kPrimaryIndexSlot;
    ClearRange();
    if (activeIndex_ == previous) activeIndex_ = KXDB_OPENING_INDEX;  // reload the layout in any case
    SetActiveIndex(previous);
    RecalcRangeAndFilters();
    SetToBegin();
}

bool TKXDBCursor::BuildIndexKeys(std::uint8_t target, bool duplicateTest, bool dropDuplicates) {
    bool continueOperation = true;
    bool stopAsking = false;
    int lastPercent = 0;
    const int step = std::max(1, GetProgressStep());
    std::vector<std::uint8_t> image(recordSize_, 0);
    TKXDBKeyBuffer key{};

    if (GetTableRecordCount() > 0) {
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
        for (std::uint32_t r = 1; r <= GetRecordSlotCount(); ++r) {
            bool fetched = false;
            for (int attempt = 0; attempt < kFetchAttempts && !fetched; ++attempt)
                fetched = ReadRecordCopy(static_cast<std::int32_t>(r), rdForward, true, image.data());
            if (!fetched) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());

            if (GetRecordStatus(image.data()) != KXDB_RECORD_DELETED) {
                try {
                    SetActiveIndex(target);
                    BuildKey(image.data(), key.data());
                    if (duplicateTest && KeyExists(key.data())) {
                        if (dropDuplicates) {
                            SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                            PurgeBuildRecord(image.data(), r, target);
                        } else {
                            TKXDBErrorItems items = ErrorItems();
                            items.Index = indexName_.empty() ? std::string(kPrimaryIndexErrorName) : indexName_;
                            kxdb::RaiseError(KXDB_KEYVIOL, items);
                        }
                    } else {
                        InsertKey(key.data(), r);
                    }
                    SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                } catch (const std::exception& e) {
                    SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
                    const auto* engineError = dynamic_cast<const EKXDBEngineError*>(&e);
                    const bool keyViolation = engineError != nullptr && engineError->ErrorCode() == KXDB_KEYVIOL;
                    // Without a handler nobody agreed to lose anything: the
                    // add fails and the caller restores the index file.
                    if (!OnDataLost) throw;
                    if (keyViolation) {
                        if (!stopAsking) DoDataLost(kDataLostKeyViolation, e.what(), continueOperation, stopAsking);
                        if (continueOperation) PurgeBuildRecord(image.data(), r, target);
                    } else if (!stopAsking) {
                        DoDataLost(kDataLostUnknown, std::string(), continueOperation, stopAsking);
                    }
                }
                if (!continueOperation) return false;
            }

            const std::uint32_t slots = std::max<std::uint32_t>(1, GetRecordSlotCount());
            const int percent = static_cast<int>(std::lround(static_cast<double>(r) / slots * 100.0));
            if (percent >= lastPercent + step) {
                DoProgress(percent);
                lastPercent = percent;
            }
        }
    }
    if (lastPercent != 100) DoProgress(100);
    return true;
}

void TKXDBCursor::PurgeBuildRecord(const std::uint8_t* record, std::uint32_t /*recordNo*/, std::uint8_t target) {
    // The index under construction holds no key of this record (its equal
    // key belongs to another record). A new secondary index is the last
    // slot, so the record's keys are those of the slots before it; a new
    // primary index has every secondary index behind it, whose keys go
    // first.
    if (target == kPrimaryIndexSlot) {
        const std::uint8_t previous = activeIndex_;
        TKXDBKeyBuffer key{};
        try {
            const int last = std::min<int>(GetSecondaryIndexCount(), kMaxSecondaryIndexes);
            for (int slot = 1; slot <= last; ++slot) {
                SetActiveIndex(static_cast<std::uint8_t>(slot));
                BuildKey(record, key.data());
                DeleteKey(key.data());
            }
        } catch (...) {
            SetActiveIndex(previous);
            throw;
        }
        SetActiveIndex(previous);
        PurgeRecord(record, 0);
    } else {
        PurgeRecord(record, target);
    }
    tableManager_->MarkHeadersChanged(true, true, false);
}

// ---------------------------------------------------------------------------
// Removing indexes
// ---------------------------------------------------------------------------

void TKXDBCursor::RemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots) {
    backend_->RemoveIndex(n, rebuildDefault, shiftSlots);
}

void TKXDBCursor::LocalRemoveIndex(std::uint8_t n, bool rebuildDefault, bool shiftSlots) {
    const bool wasDefault = IsDefaultPrimaryIndex();
    const std::uint8_t previous = activeIndex_;
    if (n != kPrimaryIndexSlot || !wasDefault) {
        SetActiveIndex(n);
        const std::int32_t root = tableManager_->GetIndexRootPage(n);
        if (root != 0) FreeIndexTree(root);
        SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    }
    tableManager_->DeleteIndexDesc(n, shiftSlots);
    // The slots may have moved under the previous index.
    const bool previousGone = previous != KXDB_RECORD_ORDER_INDEX && previous != kTextIndexSlot &&
                              (previous == n || previous > GetSecondaryIndexCount());
    const std::uint8_t back = previousGone ? kPrimaryIndexSlot : previous;
    if (n == kPrimaryIndexSlot && rebuildDefault && !wasDefault) {
        activeIndex_ = KXDB_OPENING_INDEX;
        SetActiveIndex(kPrimaryIndexSlot);
        BuildPrimaryIndexKeys();
    }
    activeIndex_ = KXDB_OPENING_INDEX;  // the layout of that slot may have changed
    SetActiveIndex(back);
    tableManager_->MarkHeadersChanged(true, true, false);
}

void TKXDBCursor::BuildPrimaryIndexKeys() {
    const std::uint8_t previous = activeIndex_;
    SetActiveIndex(kPrimaryIndexSlot);
    std::vector<std::uint8_t> image(recordSize_, 0);
    TKXDBKeyBuffer key{};
    try {
        SetTableRecordCount(0);
        for (std::uint32_t r = 1; r <= GetRecordSlotCount(); ++r) {
            bool fetched = false;
            for (int attempt = 0; attempt < kFetchAttempts && !fetched; ++attempt)
                fetched = ReadRecordCopy(static_cast<std::int32_t>(r), rdForward, true, image.data());
            if (!fetched) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
            if (GetRecordStatus(image.data()) == KXDB_RECORD_DELETED) continue;
            IncRecordCount();
            BuildKey(image.data(), key.data());
            InsertKey(key.data(), r);
        }
    } catch (...) {
        SetActiveIndex(previous);
        throw;
    }
    SetActiveIndex(previous);
}

void TKXDBCursor::RebuildPrimaryIndex() {
    backend_->RebuildPrimaryIndex();
}

void TKXDBCursor::LocalRebuildPrimaryIndex() {
    BeginWrite();
    try {
        BuildPrimaryIndexKeys();
        tableManager_->MarkHeadersChanged(true, true, false);
        FlushBuffers(true, false, true, true, false);
    } catch (...) {
        EndWrite();
        throw;
    }
    EndWrite();
}

void TKXDBCursor::DeleteIndex(const std::string& name) {
    backend_->DeleteIndex(name);
}

void TKXDBCursor::LocalDeleteIndex(const std::string& name) {
    CheckIndexChangeAllowed();
    const std::int32_t slot = FindIndexByName(name);
    if (slot < 0) {
        TKXDBErrorItems items = ErrorItems();
        items.Index = name;
        kxdb::RaiseError(KXDB_INVALIDINDEXNAME, items);
    }
    ClearRange();
    RemoveIndex(static_cast<std::uint8_t>(slot), true, true);
    FinishIndexRemoval();
}

void TKXDBCursor::DeleteAllIndexes() {
    backend_->DeleteAllIndexes();
}

void TKXDBCursor::LocalDeleteAllIndexes() {
    CheckIndexChangeAllowed();
    ClearRange();
    for (int n = GetSecondaryIndexCount(); n >= 0; --n) RemoveIndex(static_cast<std::uint8_t>(n), true, true);
    FinishIndexRemoval();
}

void TKXDBCursor::FinishIndexRemoval() {
    FlushBuffers(true, false, true, true, false);
    activeIndex_ = KXDB_OPENING_INDEX;
    SetActiveIndex(kPrimaryIndexSlot);
    RecalcRangeAndFilters();
    SetToBegin();
}

}  // namespace kxdb
