/*
 * Runs a dataset as a state machine over two record buffers: the active one holds the record
 * shown, a fetch fills the spare one, and the two are swapped when it succeeds. Storage is reached
 * through GetRecord and the Internal calls. cursorOnActive_ tells whether the storage cursor
 * stands on the record shown, and UpdateCursorPos brings it back there when needed. Changes travel
 * from the dataset's DataEvent to its data sources and from these to their links; a master link
 * turns them into calls that drive a detail dataset.
 */
#include "platform/dataset/db_dataset.h"

#include <algorithm>

namespace kxplatform {

const char* DataSetStateName(TDataSetState s) {
    static const char* const names[] = {"dsInactive", "dsBrowse",    "dsEdit",     "dsInsert",    "dsSetKey",
                                        "dsCalcFields", "dsFilter",  "dsNewValue", "dsOldValue",  "dsCurValue",
                                        "dsBlockRead", "dsInternalCalc", "dsOpening"};
    // The numeric value of the state is the index, so the names must stay in the order of the
    // enumerators.
    return names[static_cast<std::size_t>(s)];
}

namespace {
bool IsEditState(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }

// The states in which SetFieldValue accepts a value. They go beyond edit and insert because search
// keys, filters and calculations write through the same fields into other buffers.
bool IsWriteState(TDataSetState s) {
    switch (s) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey:
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsFilter:
        case TDataSetState::dsNewValue:
        case TDataSetState::dsInternalCalc: return true;
        default: return false;
    }
}
}  // namespace

TDataSet::TDataSet() : fields_(*this), fieldDefs_(this) {}

TDataSet::~TDataSet() {
    // A concrete dataset closes itself in its own destructor; here only the
    // data sources let go of it.
    const std::vector<TDataSource*> sources = dataSources_;
    // SetDataSet detaches the source from dataSources_, which is why the loop walks a copy of the
    // list.
    for (TDataSource* s : sources) s->SetDataSet(nullptr);
}

// Opening and closing ------------------------------------------------------------

void TDataSet::SetActive(bool on) {
    // Code running inside OpenCursor may ask to open or close again; until the open has ended such
    // requests are ignored.
    if (state_ == TDataSetState::dsOpening) return;
    if (on == Active()) return;
    if (on) {
        DoBeforeOpen();
        state_ = TDataSetState::dsOpening;
        try {
            OpenCursor();
        } catch (...) {
            state_ = TDataSetState::dsInactive;
            try {
                // Undoes a half-finished open: the cleanup in CloseCursor drops the buffers and
                // the default fields even if closing throws too.
                CloseCursor();
            } catch (...) {
                // The open's own error is the one to report.
            }
            throw;
        }
        state_ = TDataSetState::dsInactive;
        // dsBrowse is the one state in which SetState leaves openFetchActive_ alone, so the mark
        // set by OpenCursor survives for a First that follows directly.
        SetState(TDataSetState::dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        DoBeforeClose();
        // The state changes before the cursor is closed, so that sources and links are told while
        // fields and buffers still exist.
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

void TDataSet::OpenCursor() {
    // Having no fields at this point means that this open makes them from the definitions and
    // CloseCursor clears them again. Fields that were there before stay across a close.
    defaultFields_ = fields_.Count() == 0;
    InternalOpen();
    UpdateFieldDefs();
    const bool fieldPerDef = defaultFields_ && CreateFields();
    BindFields(true, fieldPerDef);
    // Has to follow BindFields, because PrepareBuffer sizes CalcValues by the number of calculated
    // fields counted there.
    AllocateBuffers();
    InternalFieldsBound();
    hasRecord_ = false;
    cursorOnActive_ = false;
    // InternalFirst places the cursor ahead of the first record and gmNext then steps onto it.
    InternalFirst();
    hasRecord_ = FetchInto(TGetMode::gmNext);
    bof_ = true;
    // An empty dataset is at its beginning and at its end at once.
    eof_ = !hasRecord_;
    if (hasRecord_) {
        InternalFirstFetched();
        // Set after the fetch, since FetchInto clears the mark itself.
        openFetchActive_ = true;
    }
}

void TDataSet::CloseCursor() {
    const bool open = IsCursorOpen();
    // The cleanup sits in a destructor so that it also runs when InternalClose throws; the dataset
    // ends up without buffers and record either way.
    struct Cleanup {
        TDataSet& ds;
        ~Cleanup() {
            ds.BindFields(false);
            if (ds.defaultFields_) ds.fields_.Clear();
            ds.FreeBuffers();
            ds.fieldDefs_.SetUpdated(false);
            ds.hasRecord_ = false;
            ds.cursorOnActive_ = false;
            ds.openFetchActive_ = false;
            ds.bof_ = ds.eof_ = true;
            ds.modified_ = false;
        }
    } cleanup{*this};
    if (open) InternalClose();
}

void TDataSet::UpdateFieldDefs() {
    if (fieldDefs_.Updated()) return;
    fieldDefs_.BeginUpdate();
    try {
        fieldDefs_.Clear();
        InternalInitFieldDefs();
    } catch (...) {
        fieldDefs_.EndUpdate();
        throw;
    }
    fieldDefs_.EndUpdate();
    // Reached only when the definitions were read in full. After a failure this mark is not set,
    // while EndUpdate still balances BeginUpdate.
    fieldDefs_.SetUpdated(true);
}

bool TDataSet::CreateFields() {
    fields_.Reserve(fieldDefs_.Count());
    bool fieldPerDef = true;
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& d = fieldDefs_[i];
        // A hidden definition gets no field, and from there on field and definition positions
        // differ: definitions A, B (hidden), C give fields A, C, where field 1 belongs to
        // definition 2. The false result makes BindFields search by name.
        if (d.Attributes().Contains(TFieldAttribute::faHiddenCol)) {
            fieldPerDef = false;
            continue;
        }
        d.CreateField(*this);
    }
    return fieldPerDef;
}

void TDataSet::BindFields(bool binding, bool fieldPerDef) {
    calcFieldCount_ = 0;
    // Fields made one per definition, in order, carry the definitions'
    // names, which the fields' duplicate check has shown to differ: field i
    // is bound to definition i without a search by name.
    const bool byPosition = binding && fieldPerDef && fields_.Count() == fieldDefs_.Count();
    for (int i = 0; i < fields_.Count(); ++i) {
        TField& f = fields_[i];
        f.calcIndex_ = -1;
        // Unbinding stops here: with calcIndex_ at -1 a calculated field reads as Null until it is
        // bound again.
        if (!binding) continue;
        if (f.FieldKind() == TFieldKind::fkData) {
            f.fieldNo_ = (byPosition ? fieldDefs_[i] : fieldDefs_.Find(f.FieldName())).FieldNo();
        } else {
            // Fields that are not data fields are numbered downwards from -1 while their places in
            // CalcValues count up from 0: the first two get numbers -1 and -2 and places 0 and 1.
            f.fieldNo_ = -(calcFieldCount_ + 1);
            f.calcIndex_ = calcFieldCount_++;
        }
    }
}

void TDataSet::AllocateBuffers() {
    activeBuffer_ = AllocRecordBuffer();
    spareBuffer_ = AllocRecordBuffer();
    PrepareBuffer(*activeBuffer_);
    PrepareBuffer(*spareBuffer_);
}

void TDataSet::FreeBuffers() {
    activeBuffer_.reset();
    spareBuffer_.reset();
    tempBuffer_ = nullptr;
    tempStack_.clear();
}

// Resets what the dataset itself keeps in a buffer: bookmark, flag and one Null per calculated
// field. The record's data is left to GetRecord or InternalInitRecord.
void TDataSet::PrepareBuffer(TRecordData& buffer) const {
    buffer.Bookmark.clear();
    buffer.BookmarkFlag = TBookmarkFlag::bfCurrent;
    buffer.CalcValues.assign(static_cast<std::size_t>(calcFieldCount_), TVariant::Null());
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
    std::vector<TField*> out;
    std::size_t pos = 0;
    // The bound includes the end of the text, so a part after the last semicolon is looked at as
    // well. Empty parts are skipped: "A; B;" gives A and B, and an empty text gives an empty list.
    while (pos <= names.size()) {
        std::size_t end = names.find(';', pos);
        if (end == std::string_view::npos) end = names.size();
        std::string_view name = names.substr(pos, end - pos);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) out.push_back(&fields_.FieldByName(name));
        pos = end + 1;
    }
    return out;
}

// States -------------------------------------------------------------------------

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError(msg::DataSetClosed);
}

void TDataSet::CheckInactive() const {
    if (Active()) throw EDatabaseError(msg::DataSetOpen);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) throw EDatabaseError(msg::DataSetReadOnly);
}

void TDataSet::SetState(TDataSetState state) {
    // Setting the state already held does nothing: no event goes out and modified_ keeps its
    // value.
    if (state_ == state) return;
    if (state != TDataSetState::dsBrowse) openFetchActive_ = false;
    state_ = state;
    // Each change of state starts unmodified. CheckBrowseMode later relies on this flag to choose
    // between Post and Cancel.
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState);
}

// Switches state and buffer for a short while without telling anyone: no event is sent and
// modified_ stays. The buffer in use is stacked, so that such calls can nest. Each call needs one
// RestoreState with the state returned here, on the exception path too.
TDataSetState TDataSet::SetTempState(TDataSetState state, TRecordData* buffer) {
    const TDataSetState previous = state_;
    tempStack_.push_back(tempBuffer_);
    tempBuffer_ = buffer;
    state_ = state;
    return previous;
}

void TDataSet::RestoreState(TDataSetState previous) {
    state_ = previous;
    if (!tempStack_.empty()) {
        tempBuffer_ = tempStack_.back();
        tempStack_.pop_back();
    } else {
        // The stack is empty here if FreeBuffers has cleared it since SetTempState.
        tempBuffer_ = nullptr;
    }
}

// Picks the buffer that field access works on in the current state. A null result makes
// GetFieldValue return Null and SetFieldValue throw; while browsing this is the case for a dataset
// without a record.
TRecordData* TDataSet::GetActiveRecBuf() {
    switch (state_) {
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsFilter:
        case TDataSetState::dsInternalCalc: return tempBuffer_;
        case TDataSetState::dsOldValue: return GetOldValueBuffer();
        case TDataSetState::dsSetKey: return GetKeyBuffer();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsNewValue: return activeBuffer_.get();
        case TDataSetState::dsBrowse:
        case TDataSetState::dsBlockRead: return hasRecord_ ? activeBuffer_.get() : nullptr;
        default: return nullptr;
    }
}

// Field values -------------------------------------------------------------------

TVariant TDataSet::GetFieldValue(const TField& field) {
    TRecordData* buffer = GetActiveRecBuf();
    if (!buffer) return TVariant::Null();
    if (field.FieldKind() == TFieldKind::fkData) {
        TVariant value;
        if (!GetFieldData(field, *buffer, value)) return TVariant::Null();
        return value;
    }
    // Calculated fields have values in these states. In the others, dsFilter and dsOldValue among
    // them, they read as Null, which is why Lookup changes to dsCalcFields to read its result.
    switch (state_) {
        case TDataSetState::dsBrowse:
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsBlockRead:
        case TDataSetState::dsInternalCalc: break;
        default: return TVariant::Null();
    }
    const auto i = static_cast<std::size_t>(field.calcIndex_);
    // The sign is tested first, because -1 cast to an unsigned index would be a huge number.
    if (field.calcIndex_ < 0 || i >= buffer->CalcValues.size()) return TVariant::Null();
    return buffer->CalcValues[i];
}

void TDataSet::SetFieldValue(TField& field, const TVariant& value) {
    if (!IsWriteState(state_)) throw EDatabaseError(msg::NotEditing);
    TRecordData* buffer = GetActiveRecBuf();
    if (!buffer) throw EDatabaseError(msg::NotEditing);
    if (field.FieldKind() == TFieldKind::fkData) {
        // While OnCalcFields runs, calculated fields may be written but data fields may not.
        if (state_ == TDataSetState::dsCalcFields) throw EDatabaseError(msg::NotEditing);
        // Read-only protects the record, not a search key or a filter buffer, so these two states
        // pass.
        if (field.ReadOnly() && state_ != TDataSetState::dsSetKey && state_ != TDataSetState::dsFilter)
            throw EDatabaseError(FormatMessage(msg::FieldReadOnly, {field.DisplayName()}));
        if (field.OnValidate) {
            // The new value can be reached through validating_ for as long as the handler runs.
            // The pointer refers to the caller's value and is therefore cleared on both ways out.
            // The buffer is written afterwards, so a handler that throws leaves the old value in
            // place.
            field.validating_ = &value;
            try {
                field.OnValidate(field);
            } catch (...) {
                field.validating_ = nullptr;
                throw;
            }
            field.validating_ = nullptr;
        }
        SetFieldData(field, *buffer, value);
    } else {
        const auto i = static_cast<std::size_t>(field.calcIndex_);
        if (field.calcIndex_ >= 0) {
            // Places not yet there are filled with Null up to the one being written.
            if (buffer->CalcValues.size() <= i) buffer->CalcValues.resize(i + 1, TVariant::Null());
            buffer->CalcValues[i] = value;
        }
    }
    // Writes made while calculating, filtering or in dsNewValue are no user edits: without
    // deFieldChange they neither set modified_ nor reach the data sources, and OnChange stays
    // silent.
    if (state_ != TDataSetState::dsCalcFields && state_ != TDataSetState::dsFilter &&
        state_ != TDataSetState::dsNewValue) {
        DataEvent(TDataEvent::deFieldChange, &field);
        if (field.OnChange) field.OnChange(field);
    }
}

// Reads a field as if the dataset were in the given state. With dsOldValue, for instance,
// GetActiveRecBuf turns to GetOldValueBuffer. Listeners notice nothing, since the state is changed
// without an event.
TVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
    const TDataSetState previous = SetTempState(state);
    try {
        TVariant v = GetFieldValue(field);
        RestoreState(previous);
        return v;
    } catch (...) {
        RestoreState(previous);
        throw;
    }
}

void TDataSet::CalculateFields(TRecordData& buffer) {
    if (calcFieldCount_ == 0) return;
    const TDataSetState previous = SetTempState(TDataSetState::dsCalcFields, &buffer);
    try {
        // Cleared before the handler runs, so that a field the handler leaves out shows Null and
        // not the value of an earlier record.
        buffer.CalcValues.assign(static_cast<std::size_t>(calcFieldCount_), TVariant::Null());
        DoOnCalcFields();
    } catch (...) {
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
}

bool TDataSet::FilterRecord(TRecordData& buffer) {
    // Without a handler all records pass. filtered_ plays no part here, which lets FindRecord use
    // the handler on a dataset that is not filtered.
    if (!OnFilterRecord) return true;
    bool accept = true;
    const TDataSetState previous = SetTempState(TDataSetState::dsFilter, &buffer);
    try {
        OnFilterRecord(*this, accept);
    } catch (const std::exception& e) {
        // An exception from the handler is handed over here and not passed on directly; the answer
        // is then whatever accept held when it was thrown, true unless the handler had changed it.
        InternalHandleException(e);
    }
    RestoreState(previous);
    return accept;
}

void TDataSet::SetFiltered(bool on) {
    if (Active()) {
        // An edit in progress is posted or cancelled while the old setting still holds.
        CheckBrowseMode();
        filtered_ = on;
        First();
    } else {
        filtered_ = on;
    }
}

// Notifications ------------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, const TField* field) {
    // This bookkeeping comes before the test of disableCount_, so modified_ and the calculated
    // values stay right while the controls are disabled. A change to a plain calculated field does
    // not set modified_, since it gives nothing to post.
    if (event == TDataEvent::deFieldChange && field) {
        if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
            modified_ = true;
        // Done before the sources are told, so that they see the new calculated values. The writes
        // of the handler happen in dsCalcFields and raise no deFieldChange, so this does not call
        // itself again.
        if (IsEditState(state_) && autoCalcFields_ && calcFieldCount_ > 0) CalculateFields(*activeBuffer_);
    }
    if (disableCount_ == 0) {
        NotifyDataSources(event, field);
    } else if (event == TDataEvent::deLayoutChange) {
        // Events are dropped while the controls are disabled. Only a layout change is remembered,
        // because the plain deDataSetChange that EnableControls would send does not cover it.
        enableEvent_ = TDataEvent::deLayoutChange;
    }
}

void TDataSet::NotifyDataSources(TDataEvent event, const TField* field) {
    // A handler may detach or destroy other sources. The loop walks a copy and calls a source only
    // if the live list still has it.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* s : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end()) s->DataEvent(event, field);
}

void TDataSet::AttachDataSource(TDataSource* source) {
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

void TDataSet::DisableControls() {
    // Calls nest: the outermost one remembers the state, and the matching EnableControls compares
    // against it.
    if (disableCount_++ == 0) {
        disableState_ = state_;
        enableEvent_ = TDataEvent::deDataSetChange;
    }
}

void TDataSet::EnableControls() {
    // A call without a matching DisableControls is ignored, and inner calls of a nest just count
    // down.
    if (disableCount_ == 0 || --disableCount_ != 0) return;
    // The states at both ends are compared, not the steps between: browse, edit, post and browse
    // again sends no state event, just the one event below.
    if (disableState_ != state_) DataEvent(TDataEvent::deUpdateState);
    if (disableState_ != TDataSetState::dsInactive && state_ != TDataSetState::dsInactive) DataEvent(enableEvent_);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
    const TDataSet* ds = source ? source->DataSet() : nullptr;
    // Climbs from the source to its dataset, then to that dataset's own master source, and so on.
    // The limit of 1000 steps ends the walk if the chain runs in a circle that does not include
    // this dataset.
    for (int guard = 0; ds && guard < 1000; ++guard) {
        if (ds == this) return true;
        const TDataSource* s = ds->GetDataSource();
        ds = s ? s->DataSet() : nullptr;
    }
    return false;
}

// Navigation ---------------------------------------------------------------------

bool TDataSet::FetchInto(TGetMode mode) {
    openFetchActive_ = false;
    PrepareBuffer(*spareBuffer_);
    if (GetRecord(*spareBuffer_, mode, true) != TGetResult::grOK) {
        // The failed step may have moved the cursor off the record shown, so the next
        // UpdateCursorPos has to set it back.
        cursorOnActive_ = false;
        return false;
    }
    spareBuffer_->BookmarkFlag = TBookmarkFlag::bfCurrent;
    // Calculated before the swap, so that the active buffer changes from one complete record to
    // the next.
    CalculateFields(*spareBuffer_);
    std::swap(activeBuffer_, spareBuffer_);
    cursorOnActive_ = true;
    return true;
}

void TDataSet::UpdateCursorPos() {
    // A freshly inserted record carries bfInserted and has no place in the storage yet, so there
    // is nothing to move the cursor to.
    if (hasRecord_ && !cursorOnActive_ && activeBuffer_->BookmarkFlag == TBookmarkFlag::bfCurrent) {
        InternalSetToRecord(*activeBuffer_);
        cursorOnActive_ = true;
    }
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // Right after the open the active buffer holds the first record already
    // when the dataset can tell that nothing moved or changed since.
    if (!(openFetchActive_ && hasRecord_ && cursorOnActive_ && state_ == TDataSetState::dsBrowse &&
          FirstFetchStands())) {
        // Cleared before the cursor moves: should InternalFirst throw, the next UpdateCursorPos
        // still knows that it has to seek.
        cursorOnActive_ = false;
        InternalFirst();
        hasRecord_ = FetchInto(TGetMode::gmNext);
    }
    bof_ = true;
    // With a single record eof_ stays false here; it becomes true when a later MoveBy finds
    // nothing further.
    eof_ = !hasRecord_;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    cursorOnActive_ = false;
    InternalLast();
    // InternalLast puts the cursor behind the last record and gmPrior steps back onto it.
    hasRecord_ = FetchInto(TGetMode::gmPrior);
    eof_ = true;
    bof_ = !hasRecord_;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

// Moves step by step and returns the signed number of steps made. Two records before the end,
// MoveBy(5) returns 2, sets eof_ and stays on the last record; on the second record, MoveBy(-3)
// returns -1 and sets bof_.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    // At the end in the wanted direction, or with a distance of 0, nothing is fetched and the
    // result is 0. The before-scroll step has run by then, the after-scroll one does not follow.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        while (distance > 0) {
            // Each step counts from the record shown, so a cursor left elsewhere by a scan or a
            // failed fetch is set back first.
            UpdateCursorPos();
            if (!FetchInto(TGetMode::gmNext)) {
                eof_ = true;
                break;
            }
            ++moved;
            --distance;
        }
        while (distance < 0) {
            UpdateCursorPos();
            if (!FetchInto(TGetMode::gmPrior)) {
                bof_ = true;
                break;
            }
            --moved;
            ++distance;
        }
        DataEvent(TDataEvent::deDataSetScroll);
        DoAfterScroll();
    }
    return moved;
}

// Loads the record at the cursor anew; if it is gone, the one after it, and failing that the one
// before. After the last record is deleted, for example, gmPrior delivers the new last one. It
// starts wherever the cursor stands, so callers position the cursor beforehand.
void TDataSet::Resync() {
    bool found = false;
    for (TGetMode mode : {TGetMode::gmCurrent, TGetMode::gmNext, TGetMode::gmPrior}) {
        PrepareBuffer(*spareBuffer_);
        if (GetRecord(*spareBuffer_, mode, false) == TGetResult::grOK) {
            CalculateFields(*spareBuffer_);
            std::swap(activeBuffer_, spareBuffer_);
            openFetchActive_ = false;
            found = true;
            break;
        }
    }
    hasRecord_ = found;
    cursorOnActive_ = found;
    // Either a record was found and both flags are false, or the dataset is empty and both are
    // true.
    bof_ = eof_ = !found;
    if (!found) PrepareBuffer(*activeBuffer_);
    DataEvent(TDataEvent::deDataSetChange);
}

// Editing ------------------------------------------------------------------------

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Inside the loop, because a failed try may have moved the cursor.
            UpdateCursorPos();
            operation();
            return;
        } catch (const EAbort&) {
            // An operation abandoned on purpose is not put to the error event.
            throw;
        } catch (const std::exception& e) {
            TDataAction action = TDataAction::daFail;
            if (errorEvent) errorEvent(*this, e, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) throw EAbort();
        }
    }
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Sent before the state is looked at: a master link passes it on to its detail dataset, which
    // settles its own edit first.
    DataEvent(TDataEvent::deCheckBrowseMode);
    switch (state_) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
            // Must come before the test of modified_: input still held in a control reaches the
            // fields here and may set the flag. A record nobody changed is cancelled and not
            // written.
            UpdateRecord();
            if (modified_) Post();
            else Cancel();
            break;
        case TDataSetState::dsSetKey: Post(); break;
        default: break;
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(state_) && state_ != TDataSetState::dsSetKey) throw EDatabaseError(msg::NotEditing);
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Edit() {
    if (IsEditState(state_)) return;
    CheckActive();
    // With no record to edit, editing an empty dataset starts a new one.
    if (!hasRecord_) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // The state changes after InternalEdit has succeeded, so a failure leaves the dataset
    // browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    CalculateFields(*activeBuffer_);
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
    UpdateCursorPos();
    // Remembers the way back for Cancel or a failed start. It has to be taken before
    // EndInsertAppend swaps the buffers, and it is empty if there was no record.
    insertReturn_ = GetBookmark();
}

void TDataSet::EndInsertAppend() {
    PrepareBuffer(*spareBuffer_);
    InternalInitRecord(*spareBuffer_);
    spareBuffer_->Bookmark.clear();
    // The flag keeps UpdateCursorPos from seeking to a record that is not stored yet and makes
    // GetBookmark return an empty bookmark.
    spareBuffer_->BookmarkFlag = TBookmarkFlag::bfInserted;
    std::swap(activeBuffer_, spareBuffer_);
    openFetchActive_ = false;
    hasRecord_ = true;
    cursorOnActive_ = false;
    try {
        InternalInsert();
        SetState(TDataSetState::dsInsert);
        DoOnNewRecord();
    } catch (...) {
        // A failed start of an insert leaves the dataset browsing where it was.
        if (state_ == TDataSetState::dsInsert) SetState(TDataSetState::dsBrowse);
        if (!insertReturn_.empty()) InternalGotoBookmark(insertReturn_);
        // The buffers have been swapped already, so the former record must be fetched again.
        Resync();
        throw;
    }
    // Defaults set while the new record was prepared do not count as changes, so leaving an
    // untouched insert cancels it.
    modified_ = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // Comes between the two halves: the way back is already remembered, and the new record starts
    // with the cursor at the end.
    InternalLast();
    cursorOnActive_ = false;
    EndInsertAppend();
    eof_ = true;
}

void TDataSet::CheckRequiredFields() {
    for (int i = 0; i < fields_.Count(); ++i) {
        const TField& f = fields_[i];
        // A read-only field is exempt, since SetFieldValue would refuse to fill it. The first
        // offending field in field order is the one reported.
        if (f.Required() && !f.ReadOnly() && f.FieldKind() == TFieldKind::fkData && f.IsNull())
            throw EDatabaseError(FormatMessage(msg::FieldRequired, {f.DisplayName()}));
    }
}

void TDataSet::Post() {
    // Fetches input still held in controls before anything is checked. In a state other than edit,
    // insert or dsSetKey it throws.
    UpdateRecord();
    if (!IsEditState(state_)) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    CheckOperation(
        [this] {
            // Part of the operation, so a missing value goes to OnPostError as well, and a handler
            // that fills the field can ask for another try.
            CheckRequiredFields();
            InternalPost();
        },
        OnPostError);
    // Reached after a successful write only; after an error the dataset is still editing and the
    // input is kept.
    SetState(TDataSetState::dsBrowse);
    // Shows the record as it is now stored, or a neighbour if it can no longer be fetched.
    Resync();
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (!IsEditState(state_)) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeCancel();
    // Noted now, because SetState below overwrites state_.
    const bool wasInsert = state_ == TDataSetState::dsInsert;
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    // An abandoned insert returns to the record shown before it. After an edit the cursor is
    // already on its record.
    if (wasInsert && !insertReturn_.empty()) InternalGotoBookmark(insertReturn_);
    Resync();
    DoAfterCancel();
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not stored yet, so deleting it means cancelling the insert.
    if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (!hasRecord_) throw EDatabaseError(msg::DataSetEmpty);
    CheckCanModify();
    // Only the event is sent and CheckBrowseMode is not called: changes to a record about to go
    // must not be posted first.
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(TDataSetState::dsBrowse);
    // The record after the deleted one becomes current, or the one before it if there is none.
    Resync();
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    if (BeforeRefresh) BeforeRefresh(*this);
    // InternalRefresh and Resync start from the cursor, so it is put on the record shown to keep
    // the place.
    UpdateCursorPos();
    InternalRefresh();
    Resync();
    if (AfterRefresh) AfterRefresh(*this);
}

// Searching ----------------------------------------------------------------------

bool TDataSet::ScanFor(TGetMode mode, const std::function<bool(TRecordData&)>& accept, bool makeCurrent) {
    bool found = false;
    for (;;) {
        PrepareBuffer(*spareBuffer_);
        if (GetRecord(*spareBuffer_, mode, false) != TGetResult::grOK) break;
        if (accept(*spareBuffer_)) {
            found = true;
            break;
        }
    }
    if (found && makeCurrent) {
        CalculateFields(*spareBuffer_);
        std::swap(activeBuffer_, spareBuffer_);
        openFetchActive_ = false;
        hasRecord_ = true;
        cursorOnActive_ = true;
        bof_ = eof_ = false;
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterScroll();
    } else {
        // The cursor has wandered. Marking it as off the record makes UpdateCursorPos really seek
        // back to the one shown, also after a hit that is not to become current.
        cursorOnActive_ = false;
        UpdateCursorPos();
    }
    return found;
}

namespace {
// Values of one field compared across the integer kinds and the number kinds,
// so that a 16-bit key finds a value a dataset hands back as 32-bit.
bool SameValue(const TVariant& a, const TVariant& b) {
    if (a == b) return true;
    auto integral = [](const TVariant& v) {
        const TVarType t = v.VarType();
        return t == TVarType::varSmallint || t == TVarType::varInteger || t == TVarType::varWord ||
               t == TVarType::varInt64;
    };
    // Two integers are compared as such, since large neighbouring values can fall together as
    // floating-point numbers.
    if (integral(a) && integral(b)) return a.AsInt64() == b.AsInt64();
    // Booleans count as numeric but are kept out, so that a number does not match a truth value.
    if (a.IsNumeric() && b.IsNumeric() && a.VarType() != TVarType::varBoolean && b.VarType() != TVarType::varBoolean)
        return a.AsFloat() == b.AsFloat();
    return false;
}
}  // namespace

bool TDataSet::KeyMatches(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                          TLocateOptions options) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TField& f = *fields[i];
        const TVariant v = f.GetAsVariant();
        const TVariant& key = values[i];
        // Null matches Null and nothing else. When both are Null the next field is looked at.
        if (key.IsNull() || v.IsNull()) {
            if (key.IsNull() != v.IsNull()) return false;
            continue;
        }
        const bool text = v.VarType() == TVarType::varString;
        if (text) {
            // The field's value decides on a text comparison, and a key of another type is turned
            // into text for it.
            std::string have = v.AsString(), want = key.AsString();
            if (options.Contains(TLocateOption::loCaseInsensitive)) {
                have = LowerText(have);
                want = LowerText(want);
            }
            // A partial key applies to the last field alone: for "Country;City", the city key
            // "Ber" finds "Berlin", but the country has to match in full. An empty last key then
            // matches any text that is not Null.
            if (options.Contains(TLocateOption::loPartialKey) && i + 1 == fields.size()) {
                if (have.compare(0, want.size(), want) != 0) return false;
            } else if (have != want) {
                return false;
            }
        } else if (!SameValue(f.ToNative(key), v)) {
            return false;
        }
    }
    return true;
}

bool TDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    // Names and number of values are checked before the cursor moves, so a wrong call leaves the
    // position as it was.
    const std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.empty()) throw EDatabaseError(msg::NoLocateFields);
    if (fields.size() != keyValues.size()) throw EDatabaseError(FormatMessage(msg::LocateValueCount, {keyFields}));
    DoBeforeScroll();
    cursorOnActive_ = false;
    // The search covers the dataset from its first record, wherever it stands now. Without a match
    // the record shown stays.
    InternalFirst();
    found_ = ScanFor(
        TGetMode::gmNext,
        [&](TRecordData& buffer) {
            // In dsFilter the fields read from the scanned buffer, so KeyMatches can use them as
            // usual. The state is restored before ScanFor makes a match current and sends events.
            const TDataSetState previous = SetTempState(TDataSetState::dsFilter, &buffer);
            try {
                const bool match = KeyMatches(fields, keyValues, options);
                RestoreState(previous);
                return match;
            } catch (...) {
                RestoreState(previous);
                throw;
            }
        },
        true);
    return found_;
}

// Finds a record as Locate does, but reads one value from it without moving: the record shown
// stays, no scroll events run and found_ keeps its value. Null means no match or a matching record
// whose field is Null.
TVariant TDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                          std::string_view resultField) {
    CheckBrowseMode();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.empty()) throw EDatabaseError(msg::NoLocateFields);
    if (fields.size() != keyValues.size()) throw EDatabaseError(FormatMessage(msg::LocateValueCount, {keyFields}));
    const TField& result = FieldByName(resultField);
    TVariant value = TVariant::Null();
    cursorOnActive_ = false;
    InternalFirst();
    ScanFor(
        TGetMode::gmNext,
        [&](TRecordData& buffer) {
            bool match = false;
            TDataSetState previous = SetTempState(TDataSetState::dsFilter, &buffer);
            try {
                match = KeyMatches(fields, keyValues, {});
            } catch (...) {
                RestoreState(previous);
                throw;
            }
            RestoreState(previous);
            if (!match) return false;
            // ScanFor calculates just for a record that becomes current, so a calculated result
            // field needs it done here.
            CalculateFields(buffer);
            previous = SetTempState(TDataSetState::dsCalcFields, &buffer);
            try {
                value = GetFieldValue(result);
            } catch (...) {
                RestoreState(previous);
                throw;
            }
            RestoreState(previous);
            return true;
        },
        false);
    return value;
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    // A restart searches from the first or last record. Otherwise the search begins next to the
    // record shown, which is not tested itself.
    if (restart) {
        cursorOnActive_ = false;
        if (goForward) InternalFirst();
        else InternalLast();
    } else {
        UpdateCursorPos();
    }
    found_ = ScanFor(goForward ? TGetMode::gmNext : TGetMode::gmPrior,
                     [this](TRecordData& buffer) { return FilterRecord(buffer); }, true);
    return found_;
}

// Bookmarks ----------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
    // Without a stored record to return to, that is when closed, empty or on a fresh insert, the
    // bookmark is empty. GotoBookmark ignores such a bookmark.
    if (!Active() || !hasRecord_ || activeBuffer_->BookmarkFlag != TBookmarkFlag::bfCurrent) return {};
    return activeBuffer_->Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& b) {
    if (b.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    cursorOnActive_ = false;
    InternalGotoBookmark(b);
    // Fetched into the spare buffer, so that a bookmark whose record is gone leaves the one shown
    // intact.
    PrepareBuffer(*spareBuffer_);
    if (GetRecord(*spareBuffer_, TGetMode::gmCurrent, false) != TGetResult::grOK) {
        UpdateCursorPos();  // back to the record shown
        throw EDatabaseError(msg::RecordNotFound);
    }
    CalculateFields(*spareBuffer_);
    std::swap(activeBuffer_, spareBuffer_);
    openFetchActive_ = false;
    hasRecord_ = true;
    cursorOnActive_ = true;
    bof_ = eof_ = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
    // Empty bookmarks sort before all others and equal each other.
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    return a < b ? -1 : (a == b ? 0 : 1);
}

// TDataSource --------------------------------------------------------------------

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = nullptr;
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links) {
        // Cleared before UpdateState, which then finds no source and reports the link as inactive.
        // RemoveLink is not needed, as the list goes with the source.
        l->dataSource_ = nullptr;
        l->UpdateState();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Tested before anything is changed, so a refused dataset leaves the old connection in place.
    if (IsLinkedTo(dataSet)) throw EDatabaseError(msg::CircularDataLink);
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    NotifyState();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    // Follows the master sources upwards from the dataset. If dataset D takes its master values
    // from this source, the first step finds it, and D cannot become this source's own dataset.
    for (int guard = 0; dataSet && guard < 1000; ++guard) {
        const TDataSource* s = dataSet->GetDataSource();
        if (!s) break;
        if (s == this) return true;
        dataSet = s->DataSet();
    }
    return false;
}

void TDataSource::SetEnabled(bool on) {
    enabled_ = on;
    NotifyState();
}

void TDataSource::Edit() {
    // state_ is the state as the source shows it, so a disabled source starts no edit even while
    // its dataset is browsing.
    if (autoEdit_ && dataSet_ && state_ == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::NotifyState() {
    // A disabled source looks like one with a closed dataset.
    const TDataSetState s = enabled_ && dataSet_ ? dataSet_->State() : TDataSetState::dsInactive;
    if (s == state_) return;
    // Stored before the links are told, because they ask the source for its state.
    state_ = s;
    NotifyLinks(TDataEvent::deUpdateState, nullptr);
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, const TField* field) {
    if (event == TDataEvent::deUpdateState) {
        NotifyState();
        return;
    }
    // A disabled source or a closed dataset passes nothing on but changes of state, which are
    // handled above.
    if (state_ == TDataSetState::dsInactive) return;
    NotifyLinks(event, field);
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deLayoutChange:
            // The field is named for a change to a field; the other events pass null, meaning that
            // more than one field may have changed.
            if (OnDataChange)
                OnDataChange(*this, event == TDataEvent::deFieldChange ? const_cast<TField*>(field) : nullptr);
            break;
        case TDataEvent::deUpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default: break;
    }
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::NotifyLinks(TDataEvent event, const TField* field) {
    // As with the dataset's sources, a link removed by another link's handler is skipped.
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, field);
}

// TDataLink ----------------------------------------------------------------------

TDataLink::~TDataLink() {
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_) dataSource_->AddLink(this);
    UpdateState();
}

// Compares the source's state with what the link last knew, so that the hooks run on a real
// change. From browse to edit just EditingChanged runs; from edit to closed ActiveChanged runs
// first and then EditingChanged.
void TDataLink::UpdateState() {
    const TDataSetState s = dataSource_ ? dataSource_->State() : TDataSetState::dsInactive;
    const bool active = s != TDataSetState::dsInactive;
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    const bool editing =
        active && (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey);
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, const TField* field) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
            // While the link writes its own data, the change this causes is not reported back to
            // it.
            if (!updating_) RecordChanged(field);
            break;
        case TDataEvent::deDataSetChange: DataSetChanged(); break;
        case TDataEvent::deDataSetScroll: DataSetScrolled(0); break;
        case TDataEvent::deLayoutChange: LayoutChanged(); break;
        case TDataEvent::deUpdateRecord: UpdateRecord(); break;
        case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
        default: break;
    }
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    // The answer is reliable because editing_ is updated during the call: the dataset's change of
    // state comes back through the source to UpdateState. It stays false if no edit began.
    return editing_;
}

void TDataLink::UpdateRecord() {
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        // Reset on the error path too, or the link would stay deaf to record changes.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

// TMasterDataLink ----------------------------------------------------------------

void TMasterDataLink::SetDataSource(TDataSource* source) {
    // Refuses a source whose chain of masters leads back to the detail dataset.
    if (source && detail_.IsLinkedTo(source)) throw EDatabaseError(msg::CircularDataLink);
    TDataLink::SetDataSource(source);
}

void TMasterDataLink::SetFieldNames(std::string names) {
    fieldNames_ = std::move(names);
    // The new names have to be resolved again, and the detail must follow the new link.
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    // Field pointers are looked up afresh, as a dataset that makes its own fields destroys them on
    // closing.
    fields_.clear();
    if (Active() && DataSet()) fields_ = DataSet()->GetFieldList(fieldNames_);
    // A closed detail dataset needs no notice; the fields are resolved all the same.
    if (!detail_.Active()) return;
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    // Before the master leaves its record, an open edit in the detail is posted or cancelled.
    if (detail_.Active()) detail_.CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(const TField* field) {
    if (!DataSource() || DataSource()->State() == TDataSetState::dsSetKey || !detail_.Active() || fields_.empty())
        return;
    // A null field stands for the whole record and passes. A change to a named field matters only
    // if the detail is linked by it.
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange();
}

}  // namespace kxplatform
