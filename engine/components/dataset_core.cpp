/*
 * Lets a generic dataset layer work on an engine cursor, with each row held as a raw record image
 * plus its record number and bookmark. Opening obtains the cursor and reads its record size, which
 * sizes every buffer made later; fetches fill images from the cursor, and posting or deleting
 * hands the active image back to it. Search keys and ranges are collected in separate key buffers
 * during the dsSetKey state and reach the cursor only through SetCursorRange. Whatever moves the
 * cursor outside a normal fetch calls CursorPosChanged or Resync, so that the dataset layer does
 * not rely on a stale position. Closing resets the state tied to the cursor before it lets the
 * cursor go.
 */
#include "engine/components/dataset_core.h"

#include <atomic>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/components/engine_component.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/remote/remote_client.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;
using kxplatform::TBookmark;
using kxplatform::TBookmarkFlag;
using kxplatform::TDataEvent;
using kxplatform::TGetMode;
using kxplatform::TGetResult;

namespace {
// Without an engine instance the answer is yes, so counts respect filters by default.
bool FilterRecordCountsOn() {
    TKXDBEngineInstance* instance = CurrentEngineInstance();
    return instance == nullptr || instance->FilterRecordCounts();
}

// Clamped before the cast: 130 becomes 100 and -1 becomes 0, where a bare cast would turn -1 into
// 65535.
std::uint16_t Percent(int p) { return static_cast<std::uint16_t>(p < 0 ? 0 : (p > 100 ? 100 : p)); }
}  // namespace

// ---------------------------------------------------------------------------
// Callback guard: the dispatchers of one operation on a cursor
// ---------------------------------------------------------------------------

std::shared_ptr<void> TKXDBDataSet::InstallCallbacks(TKXDBCursor& cursor, TProgressKind kind, bool dataLost) {
    // Made before any event is replaced, so it meets the cursor's events as they were. The caller
    // must hold the returned pointer for the whole operation; although typed as void, it still
    // runs the right destructor when released.
    std::shared_ptr<void> guard = std::make_shared<TKXDBKeepCursorEvents>(cursor);
    // Takes a pointer to the event member, so one helper serves all the plain progress events. An
    // unassigned event yields an empty callback. The member is read again at each call, so a
    // handler exchanged during the operation takes effect, but it must not be cleared before the
    // operation ends.
    auto progress = [this](TKXDBDataSetProgressEvent TKXDBDataSet::*event) -> TKXDBProgressEvent {
        if (!(this->*event)) return nullptr;
        return [this, event](int percent) { (this->*event)(*this, Percent(percent)); };
    };
    auto stepped = [this](TKXDBDataSetSteppedProgressEvent TKXDBDataSet::*event) -> TKXDBStatusProgressEvent {
        if (!(this->*event)) return nullptr;
        return [this, event](const std::string& step, int percent) { (this->*event)(*this, step, Percent(percent)); };
    };
    auto log = [this](TKXDBDataSetLogEvent TKXDBDataSet::*event) -> TKXDBLogEvent {
        if (!(this->*event)) return nullptr;
        return [this, event](const std::string& text) { (this->*event)(*this, text); };
    };
    switch (kind) {
        case TProgressKind::Index: cursor.OnProgress = progress(&TKXDBDataSet::OnIndexProgress); break;
        case TProgressKind::Optimize: cursor.OnProgress = progress(&TKXDBDataSet::OnOptimizeProgress); break;
        case TProgressKind::Alter: cursor.OnProgress = progress(&TKXDBDataSet::OnAlterProgress); break;
        case TProgressKind::Import: cursor.OnProgress = progress(&TKXDBDataSet::OnImportProgress); break;
        case TProgressKind::Export: cursor.OnProgress = progress(&TKXDBDataSet::OnExportProgress); break;
        case TProgressKind::Load: cursor.OnProgress = progress(&TKXDBDataSet::OnLoadFromStreamProgress); break;
        case TProgressKind::Save: cursor.OnProgress = progress(&TKXDBDataSet::OnSaveToStreamProgress); break;
        // Repair, upgrade and verify report a step name with the percentage and also write a log,
        // so they use the cursor's status event where the kinds above use its plain progress
        // event.
        case TProgressKind::Repair:
            cursor.OnStatusProgress = stepped(&TKXDBDataSet::OnRepairProgress);
            cursor.OnLog = log(&TKXDBDataSet::OnRepairLog);
            break;
        case TProgressKind::Upgrade:
            cursor.OnStatusProgress = stepped(&TKXDBDataSet::OnUpgradeProgress);
            cursor.OnLog = log(&TKXDBDataSet::OnUpgradeLog);
            break;
        case TProgressKind::Verify:
            cursor.OnStatusProgress = stepped(&TKXDBDataSet::OnVerifyProgress);
            cursor.OnLog = log(&TKXDBDataSet::OnVerifyLog);
            break;
    }
    // When data loss is to be reported but no handler is assigned, the cursor's event is emptied
    // so that an older handler is not called. With `dataLost` false the event stays as it is. The
    // handler answers through `cont` and `stop`, which are passed on by reference.
    if (dataLost && OnDataLost)
        cursor.OnDataLost = [this](int cause, const std::string& context, bool& cont, bool& stop) {
            OnDataLost(*this, cause, context, cont, stop);
        };
    else if (dataLost)
        cursor.OnDataLost = nullptr;
    return guard;
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TKXDBDataSet::~TKXDBDataSet() {
    // Set before Close because InternalCancel reads it and then swallows its errors. Close has to
    // run here, while this class's overrides can still be reached from the base class.
    destroying_ = true;
    try {
        Close();
    } catch (...) {
    }
}

void TKXDBDataSet::DestroyCursorHandle() {
    TKXDBCursor* c = cursor_;
    // Cleared first, so the dataset holds no dangling pointer when closing throws. A cursor marked
    // as a result table is only let go here, neither closed nor destroyed.
    cursor_ = nullptr;
    if (c == nullptr || c->ResultTable()) return;
    try {
        c->CloseCursor();
    } catch (...) {
        // The cursor is destroyed even when closing it failed; the error then goes on to the
        // caller.
        c->Destroy();
        throw;
    }
    c->Destroy();
}

void TKXDBDataSet::InternalOpen() {
    // A cursor that is already set is used as it is; CreateCursorHandle is asked only when there
    // is none.
    if (cursor_ == nullptr) {
        cursor_ = CreateCursorHandle();
        if (cursor_ == nullptr) throw EDatabaseError(dsmsg::NoTableHandle);
    }
    // 1.
    recordSize_ = cursor_->RecordSize();
    canModify_ = !cursor_->ReadOnly();
    // 2. The dataset layer refreshes the definitions after this hook.
    FieldDefs().SetUpdated(false);
    // 3.
    GetIndexInfo();
    // 6. The key buffers are made at their first use: most cursors never
    // search or set a range.
    FreeKeyBuffers();
    // The old image was sized for the previous record size, so it is dropped and made again when
    // needed.
    oldValues_.reset();
}

// Made on first use with the current `recordSize_`, so it needs an open dataset. InternalEdit,
// DoBeforeDelete and DoOnNewRecord fill it.
TKXDBRecordBuffer& TKXDBDataSet::OldValues() {
    if (!oldValues_) oldValues_ = std::make_unique<TKXDBRecordBuffer>(recordSize_);
    return *oldValues_;
}

void TKXDBDataSet::InternalFieldsBound() {
    // 5.
    if (autoDisplayLabels_) ApplyDisplayLabels();
    ApplyFieldOrigins();
    // 7.
    AfterCursorOpened();
    // Filters come on after the fields are bound and AfterCursorOpened has run, but before the
    // first fetch, so the first rows shown are already filtered.
    if (Filtered()) ActivateFilters();
    // The dataset layer stands the cursor at its start right after this.
}

void TKXDBDataSet::InternalClose() {
    // A stamp taken from this cursor must not be compared with that of the next one.
    openFetchStampTaken_ = false;
    // The cursor frees its filters with it.
    exprFilter_ = callbackFilter_ = 0;
    forcedFilter_ = false;
    savedFilters_ = {};
    FreeKeyBuffers();
    oldValues_.reset();
    indexFields_.clear();
    indexCaseInsensitive_ = false;
    indexKeyLength_ = 0;
    canModify_ = false;
    appendSource_.clear();
    // Comes last because closing the cursor can throw; by then all other state has been reset and
    // the dataset can be opened again.
    DestroyCursorHandle();
}

void TKXDBDataSet::InternalInitFieldDefs() {
    ClearFieldDefs();
    AddFieldDescs(*cursor_, false);
}

// Translates the active index's key fields from table field numbers into 1-based cursor positions,
// because dataset fields are numbered by cursor position. If the cursor shows table fields 3 and
// 1, a key on table field 1 is stored as position 2. A key field the cursor does not show is left
// out. Result tables get an empty list, which SetFieldValue takes as "no restriction".
void TKXDBDataSet::GetIndexInfo() {
    indexFields_.clear();
    indexCaseInsensitive_ = false;
    indexKeyLength_ = 0;
    if (cursor_ == nullptr || cursor_->ResultTable()) return;
    std::uint8_t slot = cursor_->ActiveIndex();
    // A slot beyond the text index slot has no descriptor of its own to use here, so the primary
    // index stands in.
    if (slot > kTextIndexSlot) slot = kPrimaryIndexSlot;
    const TKXDBIndexDescriptor& d = cursor_->GetIndexDesc(slot);
    for (int i = 0; i < d.KeyFieldCount; ++i) {
        const std::int16_t no = d.KeyFields[static_cast<std::size_t>(i)];
        // Negative numbers name no cursor field and are stored unchanged. IsIndexField never
        // matches them, since it rejects field numbers below 1.
        if (no < 0) {
            indexFields_.push_back(no);
            continue;
        }
        for (std::int32_t p = 1; p <= cursor_->CursorFieldCount(); ++p)
            if (cursor_->GetFieldDescByIndex(p)->FieldNo == no) {
                indexFields_.push_back(p);
                break;
            }
    }
    indexCaseInsensitive_ = d.CaseInsensitive;
    indexKeyLength_ = d.KeySize;
}

void TKXDBDataSet::ApplyDisplayLabels() {
    if (cursor_ == nullptr) return;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField& f = Fields()[i];
        // Fields without a column in the cursor have no description to take a label from.
        if (f.FieldNo() <= 0 || f.FieldNo() > cursor_->CursorFieldCount()) continue;
        if (f.FieldKind() != kxplatform::TFieldKind::fkData && f.FieldKind() != kxplatform::TFieldKind::fkInternalCalc)
            continue;
        const std::string& description = cursor_->GetFieldDescByIndex(f.FieldNo())->Description;
        // An empty description leaves the field's present label alone.
        if (!description.empty()) f.SetDisplayLabel(description);
    }
}

void TKXDBDataSet::SetAutoDisplayLabels(bool on) {
    if (on == autoDisplayLabels_) return;
    autoDisplayLabels_ = on;
    // Only switching on changes an open dataset. Switching off leaves the labels already applied
    // as they are.
    if (on && Active()) {
        ApplyDisplayLabels();
        DataEvent(TDataEvent::deLayoutChange);
    }
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

std::unique_ptr<TRecordData> TKXDBDataSet::AllocRecordBuffer() {
    return std::make_unique<TKXDBRecordBuffer>(recordSize_);
}

// Expects an active buffer and does not test for one. Where there may be none, GetActiveRecBuf
// reports that with false and a null pointer.
std::uint8_t* TKXDBDataSet::ActiveImage() { return static_cast<TKXDBRecordBuffer*>(ActiveBuffer())->Data(); }

bool TKXDBDataSet::GetActiveRecBuf(std::uint8_t*& buffer) {
    TRecordData* r = TKXDBBaseDataSet::GetActiveRecBuf();
    buffer = r != nullptr ? static_cast<TKXDBRecordBuffer*>(r)->Data() : nullptr;
    return buffer != nullptr;
}

// Makes both sets of buffers or none: a failure halfway frees those already made. EnsureKeyBuffers
// relies on this when it tests only the first buffer.
void TKXDBDataSet::AllocateKeyBuffers() {
    FreeKeyBuffers();
    try {
        for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
            keyBuffers_[i] = std::make_unique<TKXDBKeyRecordBuffer>(recordSize_);
            savedKeyBuffers_[i] = std::make_unique<TKXDBKeyRecordBuffer>(recordSize_);
            ClearKeyBuffer(*keyBuffers_[i]);
            ClearKeyBuffer(*savedKeyBuffers_[i]);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TKXDBDataSet::EnsureKeyBuffers() {
    if (!keyBuffers_[0]) AllocateKeyBuffers();
}

void TKXDBDataSet::FreeKeyBuffers() {
    for (auto& b : keyBuffers_) b.reset();
    for (auto& b : savedKeyBuffers_) b.reset();
    // It points into `keyBuffers_` and would dangle after the resets above.
    currentKey_ = nullptr;
}

void TKXDBDataSet::ClearKeyBuffer(TKXDBKeyRecordBuffer& buffer) {
    // SameKeyBuffer compares whole images byte by byte, so every byte gets a fixed value before
    // the cursor writes its own form of an empty record.
    std::fill(buffer.Image.begin(), buffer.Image.end(), std::uint8_t{0});
    if (cursor_ != nullptr) cursor_->ClearRecord(buffer.Data());
    buffer.Modified = false;
    buffer.FieldCount = 0;
}

void TKXDBDataSet::CopyKeyBuffer(const TKXDBKeyRecordBuffer& from, TKXDBKeyRecordBuffer& to) {
    to.Image = from.Image;
    to.Modified = from.Modified;
    to.FieldCount = from.FieldCount;
}

bool TKXDBDataSet::SameKeyBuffer(const TKXDBKeyRecordBuffer& a, const TKXDBKeyRecordBuffer& b) {
    // The two cheap comparisons come first and spare the image comparison when they already
    // differ.
    return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Image == b.Image;
}

// ---------------------------------------------------------------------------
// Fetching and positioning
// ---------------------------------------------------------------------------

TGetResult TKXDBDataSet::GetRecord(TRecordData& buffer, TGetMode mode, bool doCheck) {
    // Turns the cursor's result codes and exceptions into the dataset layer's four answers.
    // Reaching either end is a normal answer and never raises; other failures raise only with
    // `doCheck`, otherwise they become grError.
    if (cursor_ == nullptr) return TGetResult::grError;
    auto& row = static_cast<TKXDBRecordBuffer&>(buffer);
    std::uint16_t code = 0;
    std::exception_ptr error;
    try {
        switch (mode) {
            case TGetMode::gmCurrent: code = cursor_->GetCurRecord(row.Data(), false); break;
            case TGetMode::gmNext: code = cursor_->GetNextRecord(row.Data()); break;
            case TGetMode::gmPrior: code = cursor_->GetPriorRecord(row.Data()); break;
        }
    } catch (const std::exception& e) {
        code = GetErrorCode(e);
        // An exception that carries no engine code must not leave 0 behind, since 0 is read as
        // success below.
        if (code == 0) code = KXDB_OSUNKNOWN;
        error = std::current_exception();
    }
    if (code == 0) {
        row.BookmarkFlag = TBookmarkFlag::bfCurrent;
        row.RecNo = cursor_->GetRecNo();
        // Sized first, because the cursor writes the bookmark bytes straight into the string.
        row.Bookmark.assign(cursor_->GetBookmarkSize(), '\0');
        cursor_->GetBookmark(reinterpret_cast<std::uint8_t*>(row.Bookmark.data()));
        return TGetResult::grOK;
    }
    // At either end, or without a current record, just the record number is refreshed; the row
    // keeps its old bookmark and flag.
    if (code == KXDB_BOF || code == KXDB_EOF || code == KXDB_NOCURRREC) row.RecNo = cursor_->GetRecNo();
    if (code == KXDB_BOF) return TGetResult::grBOF;
    if (code == KXDB_EOF) return TGetResult::grEOF;
    if (doCheck) {
        // A caught exception is rethrown as it was, keeping its type and text; RaiseError serves
        // failures that came back as plain codes.
        if (error) std::rethrow_exception(error);
        cursor_->RaiseError(code);
    }
    return TGetResult::grError;
}

void TKXDBDataSet::InternalFirst() { cursor_->SetToBegin(); }

namespace {
// One setting for the whole process, atomic because datasets on different threads may read it
// while it is being changed.
std::atomic<bool> firstKeepsOpenFetch{true};
}  // namespace

void TKXDBDataSet::SetFirstKeepsOpenFetchByDefault(bool on) { firstKeepsOpenFetch = on; }

bool TKXDBDataSet::FirstKeepsOpenFetchByDefault() { return firstKeepsOpenFetch; }

void TKXDBDataSet::InternalFirstFetched() {
    // Only a local cursor that alone writes its table (a query's result
    // table) can tell by its stamp that nothing changed.
    openFetchStampTaken_ = cursor_ != nullptr && cursor_->Exclusive() && !cursor_->IsRemote();
    // Taken right after the opening fetch; FirstFetchStands compares it later to see whether those
    // rows still hold.
    if (openFetchStampTaken_) openFetchStamp_ = cursor_->PositionStamp();
}

// Tests the cursor's conditions again instead of trusting those at stamp time, and any difference
// in the stamp means the rows must be fetched anew.
bool TKXDBDataSet::FirstFetchStands() const {
    return firstKeepsOpenFetch && openFetchStampTaken_ && cursor_ != nullptr && cursor_->Exclusive() &&
           !cursor_->IsRemote() && cursor_->PositionStamp() == openFetchStamp_;
}

void TKXDBDataSet::InternalLast() { cursor_->SetToEnd(); }

void TKXDBDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    // A bookmark of another length comes from a different cursor layout; it is ignored and the
    // position stays.
    if (cursor_ == nullptr || bookmark.size() != cursor_->GetBookmarkSize()) return;
    cursor_->SetToBookmark(reinterpret_cast<const std::uint8_t*>(bookmark.data()));
}

void TKXDBDataSet::InternalRefresh() { cursor_->Refresh(); }

bool TKXDBDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (cursor_ == nullptr || bookmark.empty() || bookmark.size() != cursor_->GetBookmarkSize()) return false;
    // The test below really moves the cursor, so the dataset layer is told beforehand that its
    // buffers no longer match the cursor's position.
    CursorPosChanged();
    return cursor_->SetToBookmark(reinterpret_cast<const std::uint8_t*>(bookmark.data()));
}

// Empty bookmarks sort last: an empty `a` against a filled `b` gives 1, the reverse gives -1.
// Bookmarks of different lengths cannot be compared by the cursor and count as equal.
int TKXDBDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    if (a.empty() && b.empty()) return 0;
    if (b.empty()) return -1;
    if (a.empty()) return 1;
    if (cursor_ == nullptr || a.size() != b.size()) return 0;
    return cursor_->CompareBookmarks(reinterpret_cast<const std::uint8_t*>(a.data()),
                                     reinterpret_cast<const std::uint8_t*>(b.data()));
}

// ---------------------------------------------------------------------------
// Counting
// ---------------------------------------------------------------------------

int TKXDBDataSet::RecordCount() const {
    CheckActive();
    if (cursor_ == nullptr) return 0;
    // With filtered counts switched off, a filtered dataset reports the table's count. If 10 of
    // 100 rows pass the filter, the answer is 100.
    if (!FilterRecordCountsOn() && cursor_->HasActiveFilter()) return cursor_->GetTableRecordCount();
    return cursor_->GetRecordCount();
}

// Goes with RecordCount: with filtered counts on, an active filter ends the sequenced state; with
// them off, an open cursor is enough.
bool TKXDBDataSet::IsSequenced() const {
    if (!FilterRecordCountsOn()) return cursor_ != nullptr;
    return cursor_ != nullptr && !cursor_->HasActiveFilter();
}

int TKXDBDataSet::GetFilteredRecordCount() {
    CheckActive();
    return cursor_ != nullptr ? cursor_->GetRecordCount() : 0;
}

int TKXDBDataSet::RecNo() const {
    auto* self = const_cast<TKXDBDataSet*>(this);
    // While calculated fields are worked out, the row concerned may differ from the active one, so
    // its buffer is asked from the base class.
    TRecordData* r = State() == TDataSetState::dsCalcFields ? self->TKXDBBaseDataSet::GetActiveRecBuf()
                                                            : self->ActiveBuffer();
    if (r == nullptr || !Active()) return 0;
    return static_cast<TKXDBRecordBuffer*>(r)->RecNo;
}

void TKXDBDataSet::SetRecNo(int n) {
    CheckBrowseMode();
    // Setting the present number again fires no scroll events and moves nothing.
    if (n == RecNo()) return;
    DoBeforeScroll();
    cursor_->SetToRecNo(n);
    // Fills the row buffers again around the cursor's new position, before the after-scroll event
    // sees them.
    Resync();
    DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------

bool TKXDBDataSet::IsIndexField(const TField& field) const {
    if (field.FieldNo() <= 0) return false;
    for (std::int32_t k : indexFields_)
        if (k == field.FieldNo()) return true;
    return false;
}

bool TKXDBDataSet::GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) {
    if (field.FieldNo() <= 0 || cursor_ == nullptr) return false;
    // The cast is there because ReadRecordValue is given a non-const record pointer.
    auto& row = const_cast<TKXDBRecordBuffer&>(static_cast<const TKXDBRecordBuffer&>(buffer));
    return ReadRecordValue(*cursor_, field.FieldNo(), row.Data(), false, value);
}

void TKXDBDataSet::SetFieldValue(TField& field, const TVariant& value) {
    // In key entry only index fields accept values: with an index on position 2, setting field 3
    // throws. An empty index list lets every field through that has a cursor position.
    if (State() == TDataSetState::dsSetKey &&
        (field.FieldNo() <= 0 || (!indexFields_.empty() && !IsIndexField(field))))
        throw EDatabaseError(FormatMessage(dsmsg::NotInIndex, {field.DisplayName()}));
    TKXDBBaseDataSet::SetFieldValue(field, value);
    // The cursor recomputed its computed fields: they changed as well.
    switch (State()) {
        // These states return without announcing any change to computed fields.
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsFilter:
        case TDataSetState::dsNewValue: return;
        default: break;
    }
    if (field.FieldKind() != kxplatform::TFieldKind::fkData || cursor_ == nullptr || !cursor_->HasComputedFields())
        return;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField& f = Fields()[i];
        if (&f == &field || f.FieldKind() != kxplatform::TFieldKind::fkData || f.FieldNo() <= 0 ||
            f.FieldNo() > cursor_->CursorFieldCount())
            continue;
        // Bound controls hear about each computed field here, because its value changed without
        // being set itself.
        if (cursor_->GetFieldDescByIndex(f.FieldNo())->Computed) DataEvent(TDataEvent::deFieldChange, &f);
    }
}

void TKXDBDataSet::SetFieldData(const TField& field, TRecordData& buffer, const TVariant& value) {
    // Fields without a place in the record image are skipped silently; their values are not stored
    // by the cursor.
    if (field.FieldNo() <= 0 || field.FieldKind() == kxplatform::TFieldKind::fkInternalCalc) return;
    WriteRecordValue(*cursor_, field.FieldNo(), static_cast<TKXDBRecordBuffer&>(buffer).Data(), false, value);
    // The write handle stays open until post or cancel: later streams of
    // this edit use it.
    if (field.IsBlob() && (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert))
        SetBlobModified(field.FieldNo());
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void TKXDBDataSet::InternalInitRecord(TRecordData& buffer) {
    auto& row = static_cast<TKXDBRecordBuffer&>(buffer);
    cursor_->InitRecord(row.Data());
    // The row has no place in the table yet, and RecNo reports 0 for it until a fetch gives it a
    // number.
    row.RecNo = 0;
    ClearBlobModified();
}

// Reads the row again into the active image, so the edit starts from what the cursor holds now and
// not from what was fetched earlier. The same bytes are kept as the old values. An error code is
// raised at the end.
void TKXDBDataSet::InternalEdit() {
    std::uint8_t* image = ActiveImage();
    ClearBlobModified();
    const std::uint16_t code = cursor_->GetCurRecord(image, true);
    std::memcpy(OldValues().Data(), image, recordSize_);
    if (code != 0) cursor_->RaiseError(code);
}

namespace {

// An engine error handler that answered "abort" ends the write silently:
// the engine's abort becomes the dataset layer's silent abort.
template <class Write>
void WriteWithSilentAbort(Write&& write) {
    try {
        write();
    } catch (const EKXDBAbort&) {
        throw kxplatform::EAbort();
    }
}

}  // namespace

void TKXDBDataSet::InternalPost() {
    std::uint8_t* image = ActiveImage();
    WriteWithSilentAbort([&] {
        // Only dsEdit modifies the current record; any other state that posts appends a new one.
        if (State() == TDataSetState::dsEdit) cursor_->ModifyRecord(image, true, true);
        else cursor_->AppendRecord(image, true, true);
    });
    // The written BLOBs are stored: their handles go, so that the next
    // record does not take them over.
    for (std::int32_t n : ModifiedBlobs()) {
        // The record has been written by now, so a failure to free a handle must not make the post
        // look failed. When the write itself throws, this loop is not reached and the list of
        // modified BLOBs stays for the next post or cancel.
        try {
            cursor_->FreeBlob(n, image, false);
        } catch (...) {
        }
    }
    ClearBlobModified();
}

void TKXDBDataSet::InternalCancel() {
    ClearBlobModified();
    try {
        // Only an edit works on an existing record of the cursor; for an insert just the BLOBs
        // have to be undone.
        if (State() == TDataSetState::dsEdit) cursor_->CancelRecord();
        cursor_->CancelBlobs(ActiveImage());
    } catch (...) {
        // During destruction the error is dropped so that the close can carry on.
        if (!destroying_) throw;
    }
}

void TKXDBDataSet::InternalDelete() {
    std::uint8_t* image = ActiveImage();
    // BLOB changes pending on this row are dropped before the record goes.
    cursor_->CancelBlobs(image);
    WriteWithSilentAbort([&] { cursor_->DeleteRecord(image, true); });
}

void TKXDBDataSet::DoBeforeDelete() {
    // Copied before the base class fires its event, so a handler can already read the old values.
    if (HasRecord()) std::memcpy(OldValues().Data(), ActiveImage(), recordSize_);
    TKXDBBaseDataSet::DoBeforeDelete();
}

void TKXDBDataSet::DoBeforeClose() {
    // The base call comes first, so a handler that throws stops the close while the pending edit
    // is still intact.
    TKXDBBaseDataSet::DoBeforeClose();
    switch (State()) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey: Cancel(); break;
        default: break;
    }
}

void TKXDBDataSet::DoBeforeInsert() {
    // Taken before the insert begins, while the row being left is still the active one.
    // DoOnNewRecord copies from it.
    appendSource_ = GetBookmark();
    TKXDBBaseDataSet::DoBeforeInsert();
}

// Fills a new row from the row left behind when copying is on. Copying needs a bookmark of the
// right length that can still be reached and a successful clone; if any of these fails, the old
// values are cleared instead. Both happen before the base call, so OnNewRecord handlers see the
// final starting values.
void TKXDBDataSet::DoOnNewRecord() {
    bool copied = false;
    if (copyOnAppend_ && !appendSource_.empty() && appendSource_.size() == cursor_->GetBookmarkSize()) {
        CursorPosChanged();
        if (cursor_->SetToBookmark(reinterpret_cast<const std::uint8_t*>(appendSource_.data())) &&
            cursor_->CloneCurRecord(ActiveImage()) == 0) {
            std::memcpy(OldValues().Data(), ActiveImage(), recordSize_);
            copied = true;
        }
    }
    if (!copied) cursor_->ClearRecord(OldValues().Data());
    TKXDBBaseDataSet::DoOnNewRecord();
}

void TKXDBDataSet::Post() {
    TKXDBBaseDataSet::Post();
    // Key entry is still the state after the base call, so it is ended here by keeping the entered
    // key.
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TKXDBDataSet::Cancel() {
    TKXDBBaseDataSet::Cancel();
    // Ends key entry by putting back the key as it was before SetKeyBuffer.
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

void TKXDBDataSet::FlushBuffers() {
    CheckActive();
    // The cursor's own buffers are written out only with exclusive use and no open transaction. In
    // other cases just the operating system's buffers are flushed.
    if (cursor_->Exclusive() && !cursor_->InTransaction()) cursor_->FlushBuffers(true, false, true, true, true);
    cursor_->FlushOSBuffers();
}

// ---------------------------------------------------------------------------
// Key buffers and ranges
// ---------------------------------------------------------------------------

void TKXDBDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
    CheckBrowseMode();
    EnsureKeyBuffers();
    currentKey_ = keyBuffers_[index].get();
    // The copy is made before the clearing below, so cancelling brings back the previous key even
    // when entry starts from an empty one.
    CopyKeyBuffer(*currentKey_, *keyBuffers_[kiSave]);
    if (clear) ClearKeyBuffer(*currentKey_);
    SetState(TDataSetState::dsSetKey);
    // Carries over the buffer's flag, so continuing with an already filled key still counts as
    // modified.
    SetModified(currentKey_->Modified);
    DataEvent(TDataEvent::deDataSetChange);
}

void TKXDBDataSet::PostKeyBuffer(bool commit) {
    // Sent while the state is still dsSetKey, so bound controls can hand in pending input before
    // the key is kept or put back.
    DataEvent(TDataEvent::deCheckBrowseMode);
    // The flag never falls back to false here: opening a filled key and posting it without a
    // change keeps it in use.
    if (commit) currentKey_->Modified = Modified() || currentKey_->Modified;
    else CopyKeyBuffer(*keyBuffers_[kiSave], *currentKey_);
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// Hands the range buffers to the cursor only if they differ from those applied last, and returns
// whether it did. The caller can use the result to decide whether rows must be fetched again.
bool TKXDBDataSet::SetCursorRange() {
    // Buffers not made yet are all empty: no range to set.
    if (cursor_ == nullptr || !keyBuffers_[0]) return false;
    TKXDBKeyRecordBuffer& start = *keyBuffers_[kiRangeStart];
    TKXDBKeyRecordBuffer& end = *keyBuffers_[kiRangeEnd];
    if (SameKeyBuffer(start, *keyBuffers_[kiCurRangeStart]) && SameKeyBuffer(end, *keyBuffers_[kiCurRangeEnd]))
        return false;
    // An end that was never filled in goes as null, so it is not mistaken for a key of empty
    // values. With only the start modified, just the start record is passed.
    cursor_->SetRange(false, start.Modified ? start.Data() : nullptr, static_cast<std::uint8_t>(start.FieldCount),
                      end.Modified ? end.Data() : nullptr, static_cast<std::uint8_t>(end.FieldCount));
    // Recorded after SetRange has returned; if it throws, the next call still sees a difference
    // and tries again.
    CopyKeyBuffer(start, *keyBuffers_[kiCurRangeStart]);
    CopyKeyBuffer(end, *keyBuffers_[kiCurRangeEnd]);
    CursorPosChanged();
    return true;
}

bool TKXDBDataSet::ResetCursorRange() {
    if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
    cursor_->ResetRange();
    // The applied copies are cleared together with the requested ones. If they stayed, asking for
    // the same range again would look unchanged and SetCursorRange would skip it.
    if (keyBuffers_[0])
        for (TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) ClearKeyBuffer(*keyBuffers_[k]);
    CursorPosChanged();
    return true;
}

// Builds a range whose two ends are equal, so that only rows matching the master's values lie in
// it. A master value of 42 on the first index field gives 42 at both ends with a field count of 1.
// Only the buffers are filled; SetCursorRange has to follow to apply them.
void TKXDBDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
    EnsureKeyBuffers();
    TKXDBKeyRecordBuffer& start = *keyBuffers_[kiRangeStart];
    ClearKeyBuffer(start);
    // Set by hand because the values are written directly and not through key entry; without it
    // SetCursorRange would pass null for both ends.
    start.Modified = true;
    // Master fields and index fields are paired by position, so the master list must follow the
    // order of the index.
    const std::size_t n = std::min(masterFields.size(), indexFields_.size());
    for (std::size_t i = 0; i < n; ++i)
        WriteRecordValue(*cursor_, indexFields_[i], start.Data(), false, masterFields[i]->GetAsVariant());
    start.FieldCount = static_cast<std::int32_t>(masterFields.size());
    CopyKeyBuffer(start, *keyBuffers_[kiRangeEnd]);
}

}  // namespace kxdb
