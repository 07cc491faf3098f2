// The cursor object: creation, naming, open and close, change detection,
// text-index parameters, storage access wrappers and callbacks.
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/local_cursor_backend.h"

#include "engine/base/block_shelf.h"
#include "engine/base/first_error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/base/text_utils.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/btree/param_chain.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Implements a table cursor as a shell around a backend that is built into the cursor for a local
// database and created separately for a remote one. Opening gets a table manager from the database
// manager and then lets the backend finish; the local path loads counters, descriptors, buffers,
// index and range, and may leave the start position pending until the first read bracket. Reads
// compare saved change counters with the table's, and a difference rebuilds range and position.
// Closing undoes it all in a fixed order, carries on past errors and reports the first one at the
// end. Some header queries also work on a closed cursor, by reading the data file directly.
std::string CursorNamePart(const std::string& name, const std::string& dataExt) {
    std::string result = TableNameFromFileName(name, dataExt);
    if (result.size() > KXDB_MAX_CURSOR_TABLE_NAME) result.resize(KXDB_MAX_CURSOR_TABLE_NAME);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

namespace {

using CursorShelf = TKXDBBlockShelf<sizeof(TKXDBCursor), 16>;

}  // namespace

// Pairs with operator delete below: memory taken from this shelf has to go back to the same shelf,
// with the size it was taken for.
void* TKXDBCursor::operator new(std::size_t size) { return CursorShelf::Take(size); }

void TKXDBCursor::operator delete(void* p, std::size_t size) noexcept { CursorShelf::Give(p, size); }

TKXDBCursor* TKXDBCursor::Create(TKXDBDatabaseManager& database, bool replyPending) {
    // The smart pointer keeps the cursor until AddCursor has succeeded, so a failed registration
    // destroys it. After release the caller owns the raw pointer and ends it with Destroy or
    // delete.
    auto cursor = std::make_unique<TKXDBCursor>(database, replyPending);
    database.AddCursor(cursor.get());
    return cursor.release();
}

TKXDBCursor::TKXDBCursor(TKXDBDatabaseManager& database, bool replyPending) : databaseManager_(&database) {
    // Key buffers of 4 KB each, zeroed only where they are read before the
    // table opens.
    const bool remote = database.IsRemote();
    // A remote cursor may have its range keys read before any open, so they are cleared here and
    // marked as set. A local cursor skips this cost and clears them later, when they are needed.
    if (remote) {
        rangeStartKey_.fill(0);
        rangeEndKey_.fill(0);
        rangeKeysUnset_ = false;
        currentKey_.fill(0);
        backend_ = decltype(backend_)(NewCursorBackend(*this, true).release());
    } else {
        // The local backend lives in storage inside the cursor, which saves an allocation. If the
        // backend class outgrows that room, the build stops here instead of the constructor
        // writing past it.
        static_assert(sizeof(TKXDBLocalCursorBackend) <= kBackendRoom &&
                      alignof(TKXDBLocalCursorBackend) <= alignof(void*));
        // The true in the releaser records that this backend was built in place, so that only its
        // destructor runs and no delete is attempted.
        backend_ = decltype(backend_)(new (backendRoom_) TKXDBLocalCursorBackend(*this), TKXDBCursorBackendRelease{true});
    }
    backend_->Create(replyPending);
    // The handle tables and the stop words are made at their first use.
    remoteReadAhead_ = 1;
    minReadAhead_ = 1;
}

void TKXDBCursorBackendRelease::operator()(TKXDBCursorBackend* backend) const noexcept {
    // An in-place backend occupies memory of the cursor itself. Deleting it would hand the
    // allocator an address it never gave out, so only the destructor is called.
    if (inRoom)
        backend->~TKXDBCursorBackend();
    else
        delete backend;
}

TKXDBCursor::~TKXDBCursor() {
    // The thread's list of kept reads must not point here any longer.
    try {
        EndKeptReads();
    } catch (...) {
    }
    try {
        // A destructor must not throw, so a failure to unregister is dropped and Free still runs.
        // After Destroy this is the second removal of the same cursor.
        databaseManager_->RemoveCursor(this);
    } catch (...) {
    }
    Free();
}

TKXDBExprParser& TKXDBCursor::FilterParser() {
    // Made at the first request and kept until Free, so a cursor that never parses a filter does
    // not pay for a parser.
    if (!exprParser_) exprParser_ = std::make_unique<TKXDBExprParser>();
    return *exprParser_;
}

TKXDBExprVerifier& TKXDBCursor::FilterVerifier() {
    if (!exprVerifier_) exprVerifier_ = std::make_unique<TKXDBExprVerifier>();
    return *exprVerifier_;
}

void TKXDBCursor::Destroy() {
    // Unregistering comes first and outside any try block: if it throws, the caller sees the error
    // and the cursor still exists. Only then does the local owner take the cursor, whose
    // destructor runs at the end of this scope.
    databaseManager_->RemoveCursor(this);
    std::unique_ptr<TKXDBCursor> self(this);
}

void TKXDBCursor::Free() {
    // Freeing never fails: a close that fails still leaves the cursor closed.
    try {
        // The table is closed before the members below are dropped, because CloseLocal still uses
        // the BLOB handles, the filters and the stop words, which it may have to save.
        CloseCursor(true);
    } catch (...) {
    }
    backend_->Free();
    keyList_.clear();
    blobHandles_.reset();
    stopWords_.reset();
    exprParser_.reset();
    exprVerifier_.reset();
    // The list only refers to the filters; the handle table owns them.
    filters_.Clear();
    filterHandles_.reset();
    repairRecords_.reset();
    repairBlocks_.reset();
}

TKXDBSessionManager& TKXDBCursor::SessionManager() const { return databaseManager_->SessionManager(); }
TKXDBEngineManager& TKXDBCursor::EngineManager() const { return databaseManager_->EngineManager(); }

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

void TKXDBCursor::SetTableName(const std::string& name) {
    // The name is what the open used to find the table, so it cannot change until the cursor is
    // closed. Setting even the same name on an open cursor is refused.
    if (active_) kxdb::RaiseError(KXDB_TABLEOPEN, ErrorItems());
    if (name == tableName_) return;
    tableName_ = CursorNamePart(name, EngineManager().TableDataExtension());
}

void TKXDBCursor::SetDisplayName(const std::string& name) {
    if (name == displayName_) return;
    // Unlike the table name, the display name may change while the cursor is open. It goes through
    // the same extraction and length limit.
    displayName_ = CursorNamePart(name, EngineManager().TableDataExtension());
}

std::string TKXDBCursor::GetDatabaseName() const { return databaseManager_->GetDatabaseName(); }

bool TKXDBCursor::IsRemote() const { return databaseManager_->IsRemote(); }

TKXDBErrorItems TKXDBCursor::ErrorItems() const {
    TKXDBErrorItems items;
    items.Database = GetDatabaseName();
    items.Table = GetDisplayName();
    return items;
}

void TKXDBCursor::RaiseError(std::uint16_t code, const std::string& text) const {
    // Code 0 means success, so a caller can pass on a result code without testing it first.
    if (code == 0) return;
    TKXDBErrorItems items;
    items.Message = text;
    items.Table = tableName_;
    items.Database = GetDatabaseName();
    // The remote name is added only for a remote database, so a local error carries no address.
    if (IsRemote()) items.RemoteAddress = SessionManager().GetRemoteName();
    kxdb::RaiseError(code, items);
}

int TKXDBCursor::GetProgressStep() const { return SessionManager().GetProgressStep(); }

// ---------------------------------------------------------------------------
// Open and close
// ---------------------------------------------------------------------------

void TKXDBCursor::AcquireTableManager(bool tableManagerGiven) {
    if (!tableManagerGiven) {
        tableManager_ = nullptr;
        // A repair, or a cursor that reads fields by number, asks the database manager not to read
        // the descriptors during the open. Everyone else needs them at once for LoadFieldDescs.
        const bool readDescriptors = !(openForRepair_ || fieldsByNumber_);
        TKXDBDatabaseTable* table =
            databaseManager_->OpenTable(tableName_, displayName_, exclusive_, false, resultTable_, recordOrderOnly_,
                                        uncounted_, readDescriptors);
        tableManager_ = dynamic_cast<TKXDBTableManager*>(table);
        if (tableManager_ == nullptr) {
            // Not a table manager of this engine: give the open back.
            try {
                // CloseTable gets the same three flags as the open above, so that the two calls
                // match. Its own failure is swallowed because the error raised next is the one
                // that matters.
                databaseManager_->CloseTable(table, true, resultTable_, recordOrderOnly_, uncounted_);
            } catch (...) {
            }
            kxdb::RaiseError(KXDB_OSUNKNOWN,
                             {.Database = GetDatabaseName(),
                              .Table = GetDisplayName(),
                              .Message = "the database manager made no table manager for the cursor"});
        }
        // Only an ordinary shared open is kept after use. An exclusive one would go on shutting
        // others out, and result tables and uncounted opens are left out as well.
        if (keepTableAfterUse_ && !exclusive_ && !resultTable_ && !uncounted_)
            databaseManager_->KeepTableAfterUse(tableManager_);
    } else if (tableManager_ == nullptr) {
        // The caller promised a table manager but none is set. Raising here keeps the rest of the
        // open from working through a null pointer.
        kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    }
}

void TKXDBCursor::VerifyAfterRecovery() {
    // The open is given back so that the check can hold the table alone.
    TKXDBTableManager* table = tableManager_;
    // Cleared before CloseTable, so that an error from the close, or from the check that follows,
    // leaves no pointer to a table this cursor no longer holds.
    tableManager_ = nullptr;
    databaseManager_->CloseTable(table, true, resultTable_, recordOrderOnly_, uncounted_);
    bool sound = true;
    try {
        // The checking cursor lives only inside this try block. It has to be gone before the table
        // is acquired again below, since its exclusive open would stand in the way.
        TKXDBOwnedCursor work(*databaseManager_);
        work->SetTableName(tableName_);
        work->SetDisplayName(displayName_);
        work->SetExclusive(true);
        sound = work->RunRepair(true, false, false, false);
    } catch (const EKXDBEngineError&) {
        // Somebody else has the table open (and has been using it): the
        // header checks of the open are all that can be done now.
    }
    // At this point the cursor holds no table and is not yet active, so the error leaves nothing
    // to close.
    if (!sound) RaiseError(KXDB_TABLEDAMAGED, "");
    // This may yield a different table manager than before, so callers must read the member again
    // afterwards. LocalOpenCursor does so by taking its reference to the table only after this
    // call.
    AcquireTableManager(false);
}

void TKXDBCursor::OpenCursor(bool replyPending, bool tableManagerGiven) {
    // Opening an open cursor does nothing; its position, filters and range stay as they are.
    if (active_) return;

    beginKept_ = false;
    fieldDescs_.clear();
    fieldDescsPending_ = false;
    // The marker stands for an index not chosen yet. It has to be in place before the backend
    // runs, because the page buffer is initialised with it.
    activeIndex_ = KXDB_OPENING_INDEX;
    AcquireTableManager(tableManagerGiven);
    backend_->Open(replyPending, tableManagerGiven);
}

void TKXDBCursor::LocalOpenCursor(bool tableManagerGiven) {
    // The recovery mark is taken only when this cursor opened the table itself and is not a
    // repair. The tests before it stop the evaluation, so in the other cases the mark stays with
    // the table.
    if (!tableManagerGiven && !openForRepair_ && tableManager_->TakeRecoveredAtOpen()) VerifyAfterRecovery();
    // Set before the work starts, not after it: CloseCursor returns at once for an inactive
    // cursor, so the cleanup in the catch below would do nothing, and MakeRecordBuffer would make
    // no buffer.
    active_ = true;

    try {
        TKXDBTableManager& table = *tableManager_;
        // Files that cannot be written, or that are used without locks, make
        // the cursor read-only.
        if (table.ReadOnly()) readOnly_ = true;
        // Having no lock slot counts as lock-free only for a shared table; an exclusive one needs
        // no slot and stays writable. A lock-free cursor also skips change detection and is not
        // counted in read brackets by BeginAccess.
        lockFree_ = !table.Exclusive() && table.Locks().Slot() == nullptr;
        if (lockFree_) readOnly_ = true;

        localeId_ = static_cast<std::int32_t>(table.GetLocaleID());
        sortTable_ = &EngineManager().GetLocaleSortTable(static_cast<TKXDBLocaleID>(localeId_));
        cursorFieldCount_ = table.GetFieldCount();
        recordSize_ = table.GetRecordSize();

        // The counters are saved before anything is derived from the table. A change that moves
        // them later in the open then shows up as a difference at the next check instead of being
        // missed.
        SaveChangeCounters();
        // A repair and a cursor reading fields by their numbers take every
        // copy at once.
        LoadFieldDescs(!openForRepair_ && !fieldsByNumber_);

        // The other record buffers are made when first used: a cursor that
        // only reads never needs them.
        recordBufferSize_ = static_cast<std::uint32_t>(recordSize_);
        MakeRecordBuffer(recordBuffers_[KXDB_CURRENT_RECORD]);
        pageBuffer_ = table.NewEmptyPageBuffer();
        pageBuffer_->Initialize(activeIndex_);

        pageSlot_ = 1;
        position_ = 1;
        rangeStart_ = 1;
        // Positions run from 1 to the record count, both included. An empty table gives start 1
        // and end 0, which is an empty range.
        rangeEnd_ = table.GetRecordCount();
        rangeActive_ = false;
        // The range keys read as zero: they are cleared when a range is set
        // or somebody looks at them, not at every open.
        rangeKeysUnset_ = true;
        useRecordSets_ = false;
        filteredCount_ = 0;
        keyListPos_ = 0;
        bof_ = eof_ = false;

        // An index file that had to be made anew holds no keys yet: the
        // default primary index is built from the records at once, so every
        // record is reachable and unique checks see the old records.
        if (table.IndexRecreated() && !table.ReadOnly()) {
            SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
            RebuildPrimaryIndex();
            table.IndexRebuilt();
            // The marker and the range go back to the values of a plain open, so the steps below
            // start from the same state whether or not the index was rebuilt.
            activeIndex_ = KXDB_OPENING_INDEX;
            rangeStart_ = 1;
            rangeEnd_ = table.GetRecordCount();
        }

        // A repair cursor stops here: no index is selected, no filter is calculated and no
        // position is taken, so none of them may be relied on.
        if (openForRepair_) return;

        SetActiveIndex(recordOrderOnly_ ? KXDB_RECORD_ORDER_INDEX : 0);
        RecalcRangeAndFilters();
        if (positionAtOpen_) {
            SetToBegin();
        } else {
            // Before the first record as far as anybody asks until the first
            // read bracket stands it there.
            bof_ = true;
            positionPending_ = true;
        }
    } catch (...) {
        try {
            // Undoes a half-finished open, including giving the table back. An error from this
            // close is dropped so that the caller gets the one that made the open fail.
            CloseCursor(true);
        } catch (...) {
        }
        throw;
    }
}

void TKXDBCursor::MakeRecordBuffer(std::unique_ptr<TKXDBRecord>& buffer) const {
    // For a closed or remote cursor the call leaves the buffer as it was, without an error, so a
    // caller must be ready to find it still null.
    if (!active_ || tableManager_ == nullptr || IsRemote()) return;
    buffer = tableManager_->NewRecordBuffer();
    buffer->SetDataSize(recordBufferSize_);
}

TKXDBPositionStamp TKXDBCursor::PositionStamp() const {
    // Gathers what determines where the cursor stands, along with the table's counters. If two
    // stamps differ, either the cursor has moved or the table has changed in between. Without a
    // table the three counters keep their default values.
    TKXDBPositionStamp stamp;
    stamp.Table = tableManager_;
    stamp.Index = activeIndex_;
    stamp.Position = position_;
    stamp.PageSlot = pageSlot_;
    stamp.RecordNumber = recordNumber_;
    stamp.KeyListPos = keyListPos_;
    stamp.Bof = bof_;
    stamp.Eof = eof_;
    stamp.Pending = positionPending_;
    stamp.RangeActive = rangeActive_;
    stamp.RangeStart = rangeStart_;
    stamp.RangeEnd = rangeEnd_;
    stamp.UseRecordSets = useRecordSets_;
    stamp.FilteredCount = filteredCount_;
    stamp.Filters = FilterCount();
    stamp.KeyListSize = keyList_.size();
    if (tableManager_ != nullptr) {
        stamp.RecordCount = tableManager_->GetRecordCount();
        stamp.DataChanges = tableManager_->GetDataChangeCount();
        stamp.IndexChanges = tableManager_->GetIndexChangeCount();
    }
    return stamp;
}

void TKXDBCursor::CloseCursor(bool allowDiscard) {
    beginKept_ = false;
    // A closed cursor needs no work, so closing twice is harmless. The kept-begin mark above is
    // cleared even then.
    if (!active_) return;
    backend_->Close(allowDiscard);
}

void TKXDBCursor::CloseLocal(bool allowDiscard) {
    // Each step that may fail runs through this collector. The first error is kept and the later
    // steps still run, so the cursor ends up closed whatever happens; the error is rethrown on the
    // last line.
    TKXDBFirstError errors;
    // A kept read lock goes back before the table closes.
    if (readsKept_) errors.Try([&] { EndKeptReads(); });
    if (blobHandles_) errors.Try([&] { blobHandles_->Clear(); });
    errors.Try([&] {
        filters_.Clear();
        if (filterHandles_) filterHandles_->Clear();
    });
    useRecordSets_ = false;
    keyList_.clear();
    DropKeptRecords(true);
    indexNavigator_.ForgetKeyRun();
    rangeActive_ = false;
    // A local open zeroes the range keys again before anything reads them;
    // a remote cursor reads them before its open too.
    if (IsRemote()) {
        rangeStartKey_.fill(0);
        rangeEndKey_.fill(0);
        rangeKeysUnset_ = false;
    }

    for (auto& buffer : recordBuffers_) buffer.reset();
    recordBufferSize_ = 0;
    // The page buffer goes back to the table as a spare for a later cursor. This must happen while
    // the table manager is still set.
    if (tableManager_ != nullptr && pageBuffer_ != nullptr) tableManager_->KeepSparePageBuffer(std::move(pageBuffer_));
    pageBuffer_.reset();
    pageSlot_ = position_ = rangeStart_ = rangeEnd_ = filteredCount_ = 0;
    recordNumber_ = 0;
    bof_ = eof_ = false;
    positionPending_ = false;

    // Parameters set through SetTextIndexParams reach the file here. The step has to come before
    // the table manager is cleared, since SaveTextIndexParams returns without writing when there
    // is none.
    if (textParamsChanged_) errors.Try([&] { SaveTextIndexParams(); });
    triggerRecord_.reset();

    // The member is cleared before the close and the table is reached through a local copy, so
    // nothing called during the close, and nothing after a failed one, can use the old pointer.
    TKXDBTableManager* table = tableManager_;
    tableManager_ = nullptr;
    // Read brackets still open end with the table (a later open starts
    // counting afresh, so its outermost bracket gives its lock back).
    readDepth_ = 0;
    errors.Try([&] { databaseManager_->CloseTable(table, allowDiscard, resultTable_, recordOrderOnly_, uncounted_); });

    localeId_ = 0;
    sortTable_ = nullptr;
    FreeFieldDescs();
    cursorFieldCount_ = 0;
    recordSize_ = 0;
    hasConstraints_ = hasDefaults_ = hasComputedFields_ = hasAutoIncField_ = false;
    OnStatusProgress = nullptr;
    OnLog = nullptr;
    OnProgress = nullptr;
    OnDataLost = nullptr;
    textParamsLoaded_ = false;
    textParamsChanged_ = false;
    activeIndex_ = KXDB_OPENING_INDEX;
    indexName_.clear();
    keySize_ = 0;
    // Entries past the key field count are always clear.
    const auto usedKeyFields = static_cast<std::size_t>(keyFieldCount_);
    // The three arrays and the key field descriptors are cleared up to the old count, so the count
    // itself may only be reset after them. The descriptor pointers must not outlive the copies
    // just freed.
    std::fill_n(keyFields_.begin(), usedKeyFields, std::uint16_t{0});
    std::fill_n(keyFieldDescs_.begin(), usedKeyFields, nullptr);
    std::fill_n(keyFieldDescending_.begin(), usedKeyFields, false);
    std::fill_n(keyFieldKeySizes_.begin(), usedKeyFields, std::uint16_t{0});
    keyFieldCount_ = 0;
    active_ = false;
    errors.Rethrow();
}

// ---------------------------------------------------------------------------
// Field descriptor copies
// ---------------------------------------------------------------------------

namespace {

// Shared by all cursors of the process. It may be switched while cursors are open: every copy has
// a single owner, so it is either handed on as a spare or simply destroyed.
std::atomic<bool> recycleFieldDescs{true};

}  // namespace

void TKXDBCursor::SetRecycleFieldDescs(bool on) { recycleFieldDescs = on; }

bool TKXDBCursor::RecycleFieldDescs() { return recycleFieldDescs; }

void TKXDBCursor::LoadFieldDescs(bool onDemand) {
    hasConstraints_ = hasDefaults_ = hasComputedFields_ = hasAutoIncField_ = false;
    // Copies loaded before (a repair reloads them) become spares first.
    FreeFieldDescs();
    // The table's own descriptors, walked in place.
    const std::vector<TKXDBFieldDescriptor>& sources = tableManager_->DataFile().FieldDescs();
    // The smaller of the two counts bounds the walk, so a descriptor list shorter than the
    // reported field count is never read past its end.
    const std::size_t count = std::min(sources.size(), static_cast<std::size_t>(cursorFieldCount_));
    for (std::size_t i = 0; i < count; ++i) {
        const TKXDBFieldDescriptor* source = &sources[i];
        if (source->FieldType == kxftInteger && source->SubType == kxstAutoInc) hasAutoIncField_ = true;
        // The flags are worked out from the table's descriptors and not from the copies. A
        // required field that nobody has asked for yet, and so has no copy, still switches the
        // constraints on.
        if (source->Required || !source->MinValue.empty() || !source->MaxValue.empty()) hasConstraints_ = true;
        if (!source->DefaultValue.empty()) hasDefaults_ = true;
    }
    // A statement reads a few of a table's fields: each copy is made when
    // the field is first asked for.
    fieldDescs_.resize(cursorFieldCount_);
    // While this is set, an empty slot means that the copy has not been made yet, not that the
    // field is missing.
    fieldDescsPending_ = cursorFieldCount_ > 0;
    if (!onDemand) LoadAllFieldDescs();
}

void TKXDBCursor::LoadAllFieldDescs() const {
    if (!fieldDescsPending_) return;
    // Slots count from 0 and fields from 1, so slot 0 holds field 1. Copies already made are
    // skipped, which keeps pointers given out earlier valid.
    for (std::size_t i = 0; i < fieldDescs_.size(); ++i)
        if (fieldDescs_[i] == nullptr) MakeFieldDescCopy(static_cast<std::int32_t>(i + 1));
    fieldDescsPending_ = false;
}

TKXDBFieldDescriptor* TKXDBCursor::MakeFieldDescCopy(std::int32_t n) const {
    TKXDBSessionManager& session = SessionManager();
    std::vector<std::unique_ptr<TKXDBFieldDescriptor>>* spares =
        recycleFieldDescs ? &session.SpareFieldDescs() : nullptr;
    // The number must lie between 1 and the size of the slot list; both callers see to that. A
    // field the table does not know gets an empty descriptor instead of a null slot.
    const TKXDBFieldDescriptor* source = tableManager_ != nullptr ? tableManager_->GetFieldDesc(n) : nullptr;
    std::unique_ptr<TKXDBFieldDescriptor> copy;
    if (spares != nullptr && !spares->empty()) {
        // Every item is overwritten: the spare keeps nothing of the field it
        // described before, only the room of its texts.
        copy = std::move(spares->back());
        spares->pop_back();
        if (source != nullptr)
            *copy = *source;
        else
            *copy = TKXDBFieldDescriptor{};
    } else {
        copy = std::make_unique<TKXDBFieldDescriptor>(source ? *source : TKXDBFieldDescriptor{});
    }
    // A table that is no result table is the origin of its own fields, so table "orders" with
    // field "Id" gives "orders.Id", with 6 + 1 + 2 = 9 characters reserved. A result table keeps
    // the origin text and origin database its descriptors already carry.
    if (!resultTable_) {
        // Made in place: no text in between for every field of every open.
        std::string& origin = copy->OriginText;
        origin.clear();
        origin.reserve(tableName_.size() + 1 + copy->Name.size());
        origin.append(tableName_).append(1, '.').append(copy->Name);
        if (origin.size() > KXDB_MAX_DESCRIPTION_LENGTH) origin.resize(KXDB_MAX_DESCRIPTION_LENGTH);
        copy->OriginFieldNo = copy->FieldNo;
        // A server session reports the database by its name, any other session by its directory.
        const std::string& databaseName =
            session.IsServerSession() ? databaseManager_->DatabaseName() : databaseManager_->Directory();
        copy->OriginDatabase.assign(databaseName, 0, KXDB_MAX_DESCRIPTION_LENGTH);
    } else if (!recordOrderOnly_) {
        copy->OriginFieldNo = copy->FieldNo;
    }
    std::unique_ptr<TKXDBFieldDescriptor>& slot = fieldDescs_[static_cast<std::size_t>(n - 1)];
    slot = std::move(copy);
    return slot.get();
}

void TKXDBCursor::FreeFieldDescs() {
    if (recycleFieldDescs && !fieldDescs_.empty()) {
        std::vector<std::unique_ptr<TKXDBFieldDescriptor>>& spares = SessionManager().SpareFieldDescs();
        for (std::unique_ptr<TKXDBFieldDescriptor>& desc : fieldDescs_) {
            // Once the session has its full number of spares, the remaining copies stay in their
            // slots and are destroyed by the clear below.
            if (desc == nullptr || spares.size() >= TKXDBSessionManager::KXDB_MAX_SPARE_FIELD_DESCS) continue;
            // A computed field's expression goes now, not with the spare's
            // next use.
            desc->ComputedExpression.reset();
            spares.push_back(std::move(desc));
        }
    }
    fieldDescs_.clear();
    fieldDescsPending_ = false;
}

TKXDBFieldDescriptor* TKXDBCursor::CursorFieldDesc(std::int32_t n) const {
    if (n < 1 || n > static_cast<std::int32_t>(fieldDescs_.size())) return nullptr;
    TKXDBFieldDescriptor* desc = fieldDescs_[static_cast<std::size_t>(n - 1)].get();
    // The first request for a field makes its copy. The pointer stays good until the copies are
    // freed, by a close or by a reload in LoadFieldDescs.
    if (desc == nullptr && fieldDescsPending_) desc = MakeFieldDescCopy(n);
    return desc;
}

const TKXDBFieldDescriptor* TKXDBCursor::PeekFieldDesc(std::int32_t n) const {
    if (n < 1 || n > static_cast<std::int32_t>(fieldDescs_.size())) return nullptr;
    if (const TKXDBFieldDescriptor* desc = fieldDescs_[static_cast<std::size_t>(n - 1)].get()) return desc;
    // Looks without making a copy, so the answer may be the table's own descriptor. Its origin
    // items are then not the ones MakeFieldDescCopy would fill in; a caller that needs those has
    // to use CursorFieldDesc.
    if (fieldDescsPending_ && tableManager_ != nullptr) return tableManager_->GetFieldDesc(n);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Change detection
// ---------------------------------------------------------------------------

void TKXDBCursor::SaveChangeCounters() {
    if (tableManager_ == nullptr) return;
    savedDataChangeCount_ = tableManager_->GetDataChangeCount();
    savedIndexChangeCount_ = tableManager_->GetIndexChangeCount();
    // A table without BLOB fields counts as 0. TableChanged applies the same rule, so such a table
    // never looks changed on account of its BLOBs.
    savedBlobChangeCount_ = tableManager_->HasBlobFields() ? tableManager_->GetBlobChangeCount() : 0;
}

bool TKXDBCursor::TableChanged() {
    // An exclusive cursor has nobody else's changes to look for, and a lock-free cursor keeps its
    // view of the table as it is.
    if (exclusive_ || lockFree_ || tableManager_ == nullptr) return false;
    if (tableManager_->GetDataChangeCount() != savedDataChangeCount_) return true;
    if (tableManager_->GetIndexChangeCount() != savedIndexChangeCount_) return true;
    const std::uint32_t blob = tableManager_->HasBlobFields() ? tableManager_->GetBlobChangeCount() : 0;
    return blob != savedBlobChangeCount_;
}

void TKXDBCursor::CheckTableChanged() {
    if (suppressChangeCheck_) return;
    if (!TableChanged()) return;
    Resynchronize();
}

void TKXDBCursor::Resynchronize() {
    // The new counters are saved first. A check made during the recalculation then finds nothing
    // new and does not start this over, while a change arriving later still differs from the saved
    // values.
    SaveChangeCounters();
    // The cached node sets of the filters describe the table as it was.
    DropCachedNodeSets();
    RecalcRangeAndFilters();
    // A cursor still to stand at its start has no place to find again.
    if (!positionPending_) Reposition();
}

void TKXDBCursor::BeginAccess() {
    if (tableManager_ && tableManager_->StrictChangeDetection()) {
        BeginRead();
        return;
    }
    CheckTableChanged();
    // The read lock is taken lazily by the data cache; the bracket is still
    // counted so that a nested operation's EndRead leaves it to the outer one.
    if (tableManager_ && !exclusive_ && !lockFree_) ++readDepth_;
    // The pending start is taken only after the bracket has been counted, so the reads it makes
    // belong to this bracket and do not end their read lock one by one.
    if (positionPending_) {
        try {
            TakePendingPosition();
        } catch (...) {
            // The caller never gets to its own EndRead when this throws, so the bracket just
            // opened is ended here.
            EndRead();
            throw;
        }
    }
}

void TKXDBCursor::TakePendingPosition() {
    if (!positionPending_) return;
    // Cleared before the move because LocalSetToBegin may open brackets of its own, which would
    // otherwise come back here without end.
    positionPending_ = false;
    try {
        LocalSetToBegin();
    } catch (...) {
        // The next bracket tries again.
        positionPending_ = true;
        throw;
    }
}

void TKXDBCursor::Refresh() { backend_->Refresh(); }

void TKXDBCursor::LocalRefresh() {
    BeginRead();
    EndRead();
}

// ---------------------------------------------------------------------------
// Text-index parameters
// ---------------------------------------------------------------------------

void TKXDBCursor::LoadTextIndexParams() {
    // The parameters are fetched once and kept until the cursor closes. The three getters all pass
    // through here, so none of them needs its own check.
    if (textParamsLoaded_) return;
    backend_->LoadTextIndexParams();
}

void TKXDBCursor::LocalLoadTextIndexParams() {
    if (!active_) {
        // A closed cursor has no table to read from: the defaults apply.
        std::vector<std::string> words;
        EngineManager().GetDefaultTextIndexParams(words, spaceChars_, includeChars_);
        stopWords_->Clear();
        for (const auto& w : words) stopWords_->Add(w);
        // Marked as loaded but not as changed, so the defaults are not written to a table on their
        // account.
        textParamsLoaded_ = true;
        return;
    }
    ReadTextIndexParams();
    textParamsLoaded_ = true;
}

TKXDBLocaleStringList& TKXDBCursor::GetStopWords() {
    LoadTextIndexParams();
    return *stopWords_;
}

TKXDBCharSet TKXDBCursor::GetSpaceChars() {
    LoadTextIndexParams();
    return spaceChars_;
}

TKXDBCharSet TKXDBCursor::GetIncludeChars() {
    LoadTextIndexParams();
    return includeChars_;
}

void TKXDBCursor::SetTextIndexParams(const TKXDBLocaleStringList* stopWords, const TKXDBCharSet& spaceChars,
                                     const TKXDBCharSet& includeChars) {
    stopWords_->SetLocaleID(static_cast<TKXDBLocaleID>(localeId_));
    stopWords_->Clear();
    // Words from a list of another locale are added one at a time instead, because their order and
    // their repeats have to be judged by this cursor's locale. A null list leaves no stop words at
    // all.
    if (stopWords && stopWords->LocaleID() == stopWords_->LocaleID()) {
        // Sorted and free of repeats by this very locale already: taken as it is.
        *stopWords_ = *stopWords;
    } else if (stopWords) {
        for (int i = 0; i < stopWords->Count(); ++i) stopWords_->Add(stopWords->Strings(i));
    }
    spaceChars_ = spaceChars;
    includeChars_ = includeChars;
    // Nothing is written yet: the change waits for SaveTextIndexParams, which CloseLocal calls.
    // Marking the parameters as loaded too keeps a later getter from replacing them with the
    // stored ones.
    textParamsChanged_ = true;
    textParamsLoaded_ = true;
}

void TKXDBCursor::ReadTextIndexParams() {
    // One bracket spans the page lookup and the whole chain, so that the stored parameters are
    // read as one piece.
    ReadBracket bracket(*this);

    stopWords_->SetLocaleID(static_cast<TKXDBLocaleID>(localeId_));
    stopWords_->Clear();
    spaceChars_ = TKXDBCharSet{};
    includeChars_ = TKXDBCharSet{};
    const std::int32_t first = tableManager_->GetIndexParamPage(kTextIndexSlot);
    // No page means that no parameters were ever stored for this table, so the engine's defaults
    // apply.
    if (first <= 0) {
        std::vector<std::string> words;
        EngineManager().GetDefaultTextIndexParams(words, spaceChars_, includeChars_);
        for (const auto& w : words) stopWords_->Add(w);
    } else {
        TKXDBKeyPathStorage pathStorage;
        TKXDBIndexTree tree(*tableManager_, kTextIndexSlot, nullptr, pathStorage.Path(), this);
        TKXDBParamChainReader reader(tree, first);
        const std::uint32_t room = reader.Room();
        // The chain holds the word count, then a length and the bytes for each word, then a length
        // and the bytes for each of the two character sets. SaveTextIndexParams writes the same
        // order, so the two must change together.
        const std::int32_t count = reader.ReadInt();
        if (count < 0) reader.Corrupt();
        std::vector<std::uint8_t> bytes;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t length = reader.ReadInt();
            // A stored length is checked before any memory is sized by it. No item may exceed one
            // page's data room, and the writer cuts its words to that same limit.
            if (length < 0 || static_cast<std::uint32_t>(length) > room) reader.Corrupt();
            bytes.assign(static_cast<std::size_t>(length), 0);
            if (length > 0) reader.ReadBytes(bytes.data(), static_cast<std::uint32_t>(length));
            stopWords_->Add(std::string(bytes.begin(), bytes.end()));
        }
        for (TKXDBCharSet* set : {&spaceChars_, &includeChars_}) {
            const std::int32_t length = reader.ReadInt();
            if (length < 0 || static_cast<std::uint32_t>(length) > room) reader.Corrupt();
            bytes.assign(static_cast<std::size_t>(length), 0);
            if (length > 0) reader.ReadBytes(bytes.data(), static_cast<std::uint32_t>(length));
            // The sets hold 32 bytes: a longer stored set keeps its first 32.
            std::memcpy(set->Bits.data(), bytes.data(), std::min<std::size_t>(bytes.size(), set->Bits.size()));
        }
    }
    textParamsChanged_ = false;
}

void TKXDBCursor::SaveTextIndexParams() {
    if (!textParamsChanged_ || tableManager_ == nullptr) return;
    // A read-only cursor drops the change without an error, so closing it neither writes nor
    // fails.
    if (readOnly_) {
        textParamsChanged_ = false;
        return;
    }
    // Serialise the stream first, then lay it out over the page chain.
    const std::uint32_t room = static_cast<std::uint32_t>(GetIndexPageDataSize());
    std::vector<std::vector<std::uint8_t>> items;
    auto addInt = [&](std::int32_t v) {
        std::vector<std::uint8_t> item(4);
        PutLEInt32(item.data(), v);
        items.push_back(std::move(item));
    };
    auto addBytes = [&](const std::uint8_t* p, std::size_t n) { items.emplace_back(p, p + n); };
    // The words "a" and "the" with the two sets give nine items: 2, 1, "a", 3, "the", 32, the
    // first set, 32, the second set. An empty word gives only its length 0, and the reader then
    // skips its bytes as well.
    addInt(stopWords_->Count());
    for (int i = 0; i < stopWords_->Count(); ++i) {
        std::string word = stopWords_->Strings(i);
        // The cut is made by bytes, before the length is written, so that the length always
        // matches the bytes that follow it.
        if (word.size() > room) word.resize(room);
        addInt(static_cast<std::int32_t>(word.size()));
        if (!word.empty()) addBytes(reinterpret_cast<const std::uint8_t*>(word.data()), word.size());
    }
    for (const TKXDBCharSet* set : {&spaceChars_, &includeChars_}) {
        addInt(32);
        addBytes(set->Bits.data(), set->Bits.size());
    }

    TKXDBTableManager& table = *tableManager_;
    TKXDBKeyPathStorage pathStorage;
    TKXDBIndexTree tree(table, kTextIndexSlot, nullptr, pathStorage.Path(), this);
    WriteParamChain(tree, items);
    table.FlushBuffers(false, false);
    // Cleared only after the chain is written and flushed, so a failure on the way leaves the
    // change marked as unsaved.
    textParamsChanged_ = false;
}

// ---------------------------------------------------------------------------
// Storage access wrappers
// ---------------------------------------------------------------------------

std::int32_t TKXDBCursor::GetLastRecordID() { return tableManager_->GetLastRecordID(); }
void TKXDBCursor::SetLastRecordID(std::int32_t n) { tableManager_->SetLastRecordID(n); }
std::int32_t TKXDBCursor::NextRecordID() { return tableManager_->NextRecordID(); }

std::int32_t TKXDBCursor::GetLastAutoInc() {
    // An open cursor asks its table manager; a closed one opens the data file just to read the
    // header. The size, locale and version queries below follow the same pattern, so repeated
    // calls on a closed cursor each cost a file open.
    if (active_) return tableManager_->GetLastAutoInc();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.LastAutoInc;
}
void TKXDBCursor::SetLastAutoInc(std::int32_t n) { tableManager_->SetLastAutoInc(n); }

std::uint8_t TKXDBCursor::GetRecordStatus(const std::uint8_t* record) { return kxdb::GetRecordStatus(record); }
void TKXDBCursor::SetRecordStatus(std::uint8_t* record, std::uint8_t status) {
    kxdb::SetRecordStatus(record, status);
}
std::int32_t TKXDBCursor::GetRecordNumber(const std::uint8_t* record) {
    // The record number is kept in the link item of the record's header, so setting one overwrites
    // the other.
    return static_cast<std::int32_t>(GetRecordLink(record));
}
void TKXDBCursor::SetRecordNumber(std::uint8_t* record, std::int32_t n) {
    SetRecordLink(record, static_cast<std::uint32_t>(n));
}
std::int32_t TKXDBCursor::GetRecordID(const std::uint8_t* record) {
    return static_cast<std::int32_t>(GetRecordIDValue(record));
}
void TKXDBCursor::SetRecordID(std::uint8_t* record, std::int32_t id) {
    SetRecordIDValue(record, static_cast<std::uint32_t>(id));
}
void TKXDBCursor::GetRecordHash(const std::uint8_t* record, std::uint8_t out[16]) {
    GetRecordHashValue(record, out);
}
void TKXDBCursor::SetRecordHash(std::uint8_t* record, const std::uint8_t hash[16]) {
    SetRecordHashValue(record, hash);
}

std::int32_t TKXDBCursor::NextBlobStamp() { return tableManager_->NextBlobStamp(); }

namespace {
const TKXDBFieldDescriptor* BlobFieldOf(TKXDBCursor& cursor, std::int32_t fieldNo, bool tableField) {
    const TKXDBFieldDescriptor* desc =
        tableField ? cursor.TableManager()->GetFieldDesc(fieldNo) : cursor.CursorFieldDesc(fieldNo);
    // An unknown field or one of another type is refused, so the callers never read or write a
    // stamp inside some other field's data.
    if (desc == nullptr || desc->FieldType != kxftBLOB)
        kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = cursor.GetDatabaseName(), .Table = cursor.TableName()});
    return desc;
}
}  // namespace

std::int32_t TKXDBCursor::GetBlobStamp(std::int32_t fieldNo, const std::uint8_t* record, bool tableField) {
    const TKXDBFieldDescriptor* desc = BlobFieldOf(*this, fieldNo, tableField);
    // The stamp follows one NULL byte and a four-byte reference. For a field at offset 20 it fills
    // bytes 25 to 28.
    return GetLEInt32(record + desc->Offset + 5);
}

void TKXDBCursor::SetBlobStamp(std::int32_t fieldNo, std::uint8_t* record, bool tableField, std::int32_t stamp) {
    const TKXDBFieldDescriptor* desc = BlobFieldOf(*this, fieldNo, tableField);
    PutLEInt32(record + desc->Offset + 5, stamp);
}

std::int32_t TKXDBCursor::GetNextFreeRecord() { return tableManager_->GetNextFreeRecord(); }
void TKXDBCursor::SetNextFreeRecord(std::int32_t n) { tableManager_->SetNextFreeRecord(n); }

bool TKXDBCursor::TakeFreeRecord(TKXDBRecord*& record) {
    record = nullptr;
    // When no slot can be had, the result is false and the record pointer stays null.
    if (!tableManager_->DataFile().AllocateRecordSlot(this, record)) return false;
    record->SetDataSize(recordSize_);
    return true;
}

void TKXDBCursor::FreeRecord(TKXDBRecord* record) { tableManager_->DataFile().FreeRecordSlot(record); }

bool TKXDBCursor::GetRecordBuffer(std::int32_t n, TKXDBReadDirection direction, bool stamp, TKXDBRecord*& record,
                                  bool readAhead) {
    record = nullptr;
    // Record numbers start at 1, so zero or less can only come from a broken reference and is
    // reported as a damaged file.
    if (n < 1) kxdb::RaiseError(KXDB_FILECORRUPT, ErrorItems());
    if (!tableManager_->GetRecordBuffer(this, static_cast<std::uint32_t>(n), readAhead, direction, record))
        return false;
    record->SetDataSize(recordSize_);
    // The number goes only into a record that is in use. A deleted one comes back with what it
    // holds even when a stamp was asked for, so a caller has to look at the status before trusting
    // the number.
    if (stamp && record->GetStatus() != KXDB_RECORD_DELETED) record->SetRecordNumber(static_cast<std::uint32_t>(n));
    return true;
}

bool TKXDBCursor::ReadRecordCopy(std::int32_t n, TKXDBReadDirection direction, bool stamp, std::uint8_t* record,
                                 bool readAhead) {
    bool read = false;
    for (int attempt = 0; attempt < 2 && !read; ++attempt) {
        TKXDBRecord* buffer = nullptr;
        // A failed fetch is tried once more. If the second try fails too, the result is false and
        // the caller's buffer is untouched.
        if (!GetRecordBuffer(n, direction, stamp, buffer, readAhead)) continue;
        std::memcpy(record, buffer->Data(), recordSize_);
        // Released directly through the table manager, because ReleaseRecordBuffer would end the
        // unbracketed read as well, and that is done once for all attempts below.
        tableManager_->ReleaseRecordBuffer(buffer);
        read = true;
    }
    EndUnbracketedRead();
    return read;
}

void TKXDBCursor::ReleaseRecordBuffer(TKXDBRecord* record) {
    // A null record is accepted, and the read is ended all the same, so a caller can release after
    // a failed fetch without a test.
    if (record) tableManager_->ReleaseRecordBuffer(record);
    EndUnbracketedRead();
}

void TKXDBCursor::EndUnbracketedRead() {
    // A read outside any bracket has nobody to end it: the read lock the
    // data cache took for its fetch goes back with the read itself.
    if (readDepth_ == 0) EndRead();
}

std::int32_t TKXDBCursor::GetNextFreeBlock() { return tableManager_->GetNextFreeBlock(); }
void TKXDBCursor::SetNextFreeBlock(std::int32_t n) { tableManager_->SetNextFreeBlock(n); }

bool TKXDBCursor::GetBlockBuffer(std::int32_t n, TKXDBReadDirection /*direction*/, TKXDBBlock*& block,
                                 std::int32_t readAhead) {
    // The request is remembered as given, while the call below asks for at least one block: a
    // read-ahead of 0 or less still fetches the block itself.
    blobReadAhead_ = readAhead;
    return tableManager_->GetBlockBuffer(this, n, static_cast<std::uint32_t>(std::max(readAhead, 1)), block);
}

void TKXDBCursor::ReleaseBlockBuffer(TKXDBBlock* block) {
    if (block) tableManager_->ReleaseBlockBuffer(block);
}

std::int32_t TKXDBCursor::GetBlobBlockSize() {
    if (active_) return tableManager_->GetBlobBlockSize();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.BlobBlockSize;
}

std::int32_t TKXDBCursor::GetBlobBlockDataSize() {
    return GetBlobBlockSize() - static_cast<std::int32_t>(KXDB_BLOCK_HEADER_SIZE);
}

std::int32_t TKXDBCursor::CalcBlobBlocks(std::int64_t length, std::int64_t offset) {
    // Even an empty BLOB, or an offset at or past the end, takes one block, so the result is never
    // 0.
    if (length == 0 || offset >= length) return 1;
    const std::int64_t dataSize = GetBlobBlockDataSize();
    if (dataSize <= 0) return 1;
    // Rounds up. With 500 data bytes a block, 1200 bytes from offset 0 give (1200 + 499) / 500 = 3
    // blocks, and from offset 200 the remaining 1000 bytes give 2.
    return static_cast<std::int32_t>((length - offset + dataSize - 1) / dataSize);
}

std::int32_t TKXDBCursor::GetIndexPageSize() {
    if (active_) return tableManager_->GetIndexPageSize();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.IndexPageSize;
}

std::int32_t TKXDBCursor::GetIndexPageDataSize() {
    return GetIndexPageSize() - static_cast<std::int32_t>(kIndexPageHeaderSize);
}

std::uint32_t TKXDBCursor::GetLocaleID() {
    if (active_) return static_cast<std::uint32_t>(localeId_);
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.LocaleID;
}

std::uint16_t TKXDBCursor::GetUserMajorVersion() {
    if (active_) return tableManager_->GetUserMajorVersion();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.UserMajorVersion;
}

std::uint16_t TKXDBCursor::GetUserMinorVersion() {
    if (active_) return tableManager_->GetUserMinorVersion();
    TKXDBDataHeader header;
    ReadClosedDataHeader(header);
    return header.UserMinorVersion;
}

std::string TKXDBCursor::GetVersionText() {
    std::uint8_t version = 0;
    if (active_) {
        version = tableManager_->GetTableVersion();
    } else {
        TKXDBDataHeader header;
        ReadClosedDataHeader(header);
        version = header.Version;
    }
    // Format 6 is shown as "4.00": the text counts two formats lower.
    const int major = version >= 2 ? version - 2 : 0;
    return std::to_string(major) + ".00";
}

bool TKXDBCursor::InTransaction() const { return tableManager_ != nullptr && tableManager_->InTransaction(); }

void TKXDBCursor::ReadClosedDataHeader(TKXDBDataHeader& header) {
    // The data header of a closed cursor's table comes straight from its file
    // (no table manager, no cache): opened read-only, read, closed.
    TKXDBDataFile file(nullptr, EngineManager());
    file.SetFileName(databaseManager_->TableFileName(tableName_, false, KXDB_TABLE_DATA_FILE));
    file.SetReadOnly(true);
    file.SetInMemory(databaseManager_->IsMemoryDatabase());
    std::uint8_t image[KXDB_DATA_HEADER_SIZE] = {};
    try {
        file.Open();
        file.GetHeader(image);
    } catch (...) {
        try {
            // The file must not stay open after a failed read. A second error from this close is
            // dropped so that the first one reaches the caller.
            file.Close();
        } catch (...) {
        }
        throw;
    }
    // On the normal path a failing close is reported. The header is decoded only afterwards, from
    // the copy in memory, so the file is held open no longer than the read takes.
    file.Close();
    ReadDataHeader(image, header);
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void TKXDBCursor::DoStatusProgress(const std::string& message, int percent) {
    // Without a handler the call does nothing. CloseLocal clears all four handlers, so they have
    // to be set again for the next use of the cursor.
    if (OnStatusProgress) OnStatusProgress(message, percent);
}

void TKXDBCursor::DoLog(const std::string& message) {
    if (OnLog) OnLog(message);
}

void TKXDBCursor::DoProgress(int percent) {
    if (OnProgress) OnProgress(percent);
}

void TKXDBCursor::DoDataLost(int cause, const std::string& context, bool& continueOperation, bool& stopAsking) {
    // The handler answers through the two flags. With no handler they keep the values the caller
    // put in, so the caller has to set the default decision beforehand.
    if (OnDataLost) OnDataLost(cause, context, continueOperation, stopAsking);
}

}  // namespace kxdb
