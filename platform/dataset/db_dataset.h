#pragma once
// TDataSet: the dataset state machine, and the data sources and data links
// through which controls and detail datasets follow a dataset.
//
// Design
//  1. A concrete dataset implements a small set of record-access operations
//     (the "Internal..." and record-buffer operations below); TDataSet runs
//     the states, the events and the notifications around them. A
//     cursor-backed dataset maps each operation to one cursor call.
//  2. One record buffer holds the current record (the active buffer). Moving
//     fetches into a spare buffer and swaps it in only when the fetch found a
//     record, so a failed move leaves the current record as it was. Before a
//     move the cursor is put back on the active record when it may have
//     left it (UpdateCursorPos).
//  3. States: inactive, browse, edit, insert, set key (the dataset's key
//     buffer is the record), and the temporary states calc fields, filter,
//     old value and new value, which select another buffer while a value is
//     read or written and are never announced to data sources.
//  4. Order of events (each line in this order):
//     Open:    BeforeOpen, InternalOpen, field definitions, fields created and
//              bound, first record fetched (OnCalcFields), state browse
//              announced, AfterOpen, AfterScroll (when not empty).
//     Close:   BeforeClose, state inactive announced, InternalClose, default
//              fields destroyed, AfterClose.
//     Scroll:  CheckBrowseMode (posts or cancels an edit), BeforeScroll,
//              fetch (OnCalcFields), data-set change/scroll announced,
//              AfterScroll.
//     Edit:    CheckBrowseMode, BeforeEdit, InternalEdit (OnEditError loop),
//              calculated fields, state edit announced, record change
//              announced, AfterEdit.
//     Insert:  CheckBrowseMode, BeforeInsert, BeforeScroll, InternalInitRecord,
//              InternalInsert, state insert announced, OnNewRecord, data-set
//              change announced, AfterInsert, AfterScroll.
//     Post:    UpdateRecord (links write pending input), check browse mode
//              announced, BeforePost, required fields + InternalPost
//              (OnPostError loop), state browse announced, record re-read and
//              data-set change announced, AfterPost.
//     Cancel:  check browse mode announced, BeforeCancel, InternalCancel,
//              state browse announced, record re-read, data-set change
//              announced, AfterCancel.
//     Delete:  check browse mode announced, BeforeDelete, BeforeScroll,
//              InternalDelete (OnDeleteError loop), state browse announced,
//              record re-read, data-set change announced, AfterDelete,
//              AfterScroll.
//     Field write: state check, read-only check, OnValidate, store, modified,
//              calculated fields (edit/insert with AutoCalcFields), field
//              change announced, OnChange.
//  5. Error events: an exception of InternalEdit, InternalPost or
//     InternalDelete goes to OnEditError, OnPostError or OnDeleteError with
//     the action daFail; daFail re-raises it, daAbort raises EAbort, daRetry
//     runs the operation again. EAbort itself is never offered to the event.
//  6. While controls are disabled (DisableControls), nothing is announced to
//     data sources; the last EnableControls announces a state change when
//     the state differs and then one data-set change (or layout change).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_common.h"
#include "platform/dataset/db_defs.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"

namespace kxplatform {

class TDataSource;
class TDataLink;

enum class TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
    dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
const char* DataSetStateName(TDataSetState s);

enum class TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};

enum class TDataAction { daFail, daAbort, daRetry };
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

// A position a dataset can return to; empty means none. The bytes are the
// dataset's own (a record number, a key).
using TBookmark = std::string;

// One record buffer. A concrete dataset derives its own record image from it;
// the dataset layer keeps the bookmark, the bookmark flag and the calculated
// fields' values here.
struct TRecordData {
    virtual ~TRecordData() = default;
    TBookmark Bookmark;
    TBookmarkFlag BookmarkFlag = TBookmarkFlag::bfCurrent;
    std::vector<TVariant> CalcValues;
};

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TDataSetErrorEvent = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Opening and closing.
    bool Active() const { return state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsOpening; }
    void SetActive(bool on);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }

    // Fields and definitions.
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(std::string_view name) const { return fields_.FindField(name); }
    TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
    // The fields named in a ";"-separated list; throws for an unknown name.
    std::vector<TField*> GetFieldList(std::string_view names) const;
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // Refreshes the field definitions from the table when they are not up to date.
    void UpdateFieldDefs();
    virtual void UpdateIndexDefs() {}
    bool DefaultFields() const { return defaultFields_; }

    // Navigation. Scrolling in edit or insert state posts the record first
    // (cancels it when nothing was changed).
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return Active() && !hasRecord_ && state_ != TDataSetState::dsInsert; }
    virtual int RecordCount() const { return -1; }
    virtual int RecNo() const { return -1; }
    virtual void SetRecNo(int) {}
    virtual bool IsSequenced() const { return true; }

    // Editing.
    virtual bool CanModify() const { return true; }
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void CheckBrowseMode();
    // Asks the data links to write pending input into the fields.
    void UpdateRecord();
    bool Modified() const { return modified_; }
    void Refresh();

    // Bookmarks.
    TBookmark GetBookmark() const;
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& b) { GotoBookmark(b); }
    void GotoBookmark(const TBookmark& b);
    virtual bool BookmarkValid(const TBookmark&) { return false; }
    // Both empty 0; only the first empty -1, only the second empty 1; else
    // the dataset's order.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

    // Searching. The generic forms below read every record through the
    // record-access operations; a dataset with a faster way overrides them.
    // Locate: the first record whose key fields (";"-separated) hold the key
    // values (one per field; NULL matches NULL) becomes current; texts compare
    // without case with loCaseInsensitive and by their beginning with
    // loPartialKey. False (and no move) when none matches.
    virtual bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options);
    // The value of resultField in the first matching record, NULL when none;
    // the current record does not move.
    virtual TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                            std::string_view resultField);
    // FindFirst ... FindPrior: the next record in the direction that
    // OnFilterRecord accepts (every record when there is no handler),
    // whether or not Filtered is on.
    virtual bool FindRecord(bool restart, bool goForward);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return found_; }

    // Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }

    // Filtering by event. The dataset decides which records a filter applies
    // to (FilterRecord); Filtered switched on or off goes to the first record.
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool on);
    const std::string& Filter() const { return filterText_; }
    virtual void SetFilter(std::string text) { filterText_ = std::move(text); }

    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool on) { autoCalcFields_ = on; }

    // Master source: the data source a detail dataset follows (none here).
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Whether following the data source would make the links circular.
    bool IsLinkedTo(const TDataSource* source) const;

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    // Field values (used by TField). The value of a field in the buffer that
    // the current state selects; NULL when there is none.
    TVariant GetFieldValue(const TField& field);
    // Writes a value (already in the field's own kind) by the rules of
    // design note 4. Throws "Dataset is not in edit or insert mode" outside
    // the writing states and "Field '%s' cannot be modified" for a read-only
    // field outside the set-key and filter states.
    virtual void SetFieldValue(TField& field, const TVariant& value);
    // The field's value read in a temporary state (old or new value).
    TVariant GetStateFieldValue(TDataSetState state, const TField& field);

    // Data sources attached to this dataset (maintained by TDataSource).
    void AttachDataSource(TDataSource* source);
    void DetachDataSource(TDataSource* source);

protected:
    // --- Record access, implemented by a concrete dataset ---------------------
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    // Fills FieldDefs() from the table.
    virtual void InternalInitFieldDefs() = 0;
    virtual std::unique_ptr<TRecordData> AllocRecordBuffer() = 0;
    // Fetches the record at, after or before the cursor into the buffer and
    // stores its bookmark there. Raises only when doCheck is set; otherwise a
    // failure is grError.
    virtual TGetResult GetRecord(TRecordData& buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalFirst() = 0;   // cursor before the first record
    virtual void InternalLast() = 0;    // cursor after the last record
    // False: the field has no value (NULL).
    virtual bool GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) = 0;
    virtual void SetFieldData(const TField& field, TRecordData& buffer, const TVariant& value) = 0;
    virtual void InternalInitRecord(TRecordData& buffer) = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalPost() = 0;    // writes the active buffer (edit: modify, insert: add)
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;  // deletes the record of the active buffer
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
    // Puts the cursor on the buffer's record.
    virtual void InternalSetToRecord(TRecordData& buffer) { InternalGotoBookmark(buffer.Bookmark); }
    virtual void InternalRefresh() {}
    virtual void InternalHandleException(const std::exception&) {}
    // After the fields were created and bound and the buffers allocated at
    // open, before the first record is fetched (display labels, field origins, a master range).
    virtual void InternalFieldsBound() {}
    // Right after the open fetched the first record (when there is one).
    virtual void InternalFirstFetched() {}
    // Whether the record the open fetched is still the first one and the
    // cursor still stands on it, so that First() needs no new walk and
    // fetch: only a dataset that can tell (none by default).
    virtual bool FirstFetchStands() const { return false; }

    // --- Hooks with a default ------------------------------------------------
    // The record buffer a field is read from and written to in the current
    // state; nullptr when there is none.
    virtual TRecordData* GetActiveRecBuf();
    virtual TRecordData* GetOldValueBuffer() { return nullptr; }
    virtual TRecordData* GetKeyBuffer() { return nullptr; }
    virtual void DoBeforeOpen() { if (BeforeOpen) BeforeOpen(*this); }
    virtual void DoAfterOpen() { if (AfterOpen) AfterOpen(*this); }
    virtual void DoBeforeClose() { if (BeforeClose) BeforeClose(*this); }
    virtual void DoAfterClose() { if (AfterClose) AfterClose(*this); }
    virtual void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
    virtual void DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
    virtual void DoBeforeEdit() { if (BeforeEdit) BeforeEdit(*this); }
    virtual void DoAfterEdit() { if (AfterEdit) AfterEdit(*this); }
    virtual void DoBeforeInsert() { if (BeforeInsert) BeforeInsert(*this); }
    virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(*this); }
    virtual void DoBeforePost() { if (BeforePost) BeforePost(*this); }
    virtual void DoAfterPost() { if (AfterPost) AfterPost(*this); }
    virtual void DoBeforeCancel() { if (BeforeCancel) BeforeCancel(*this); }
    virtual void DoAfterCancel() { if (AfterCancel) AfterCancel(*this); }
    virtual void DoBeforeDelete() { if (BeforeDelete) BeforeDelete(*this); }
    virtual void DoAfterDelete() { if (AfterDelete) AfterDelete(*this); }
    virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(*this); }
    virtual void DoOnCalcFields() { if (OnCalcFields) OnCalcFields(*this); }
    virtual void DataEvent(TDataEvent event, const TField* field = nullptr);

    // --- Helpers for concrete datasets ---------------------------------------
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    // Changes the state and announces it to the data sources.
    void SetState(TDataSetState state);
    // Enters a temporary state with the given buffer selected; not announced.
    TDataSetState SetTempState(TDataSetState state, TRecordData* buffer = nullptr);
    void RestoreState(TDataSetState previous);
    // Runs OnFilterRecord with the buffer as the current record (filter
    // state). An exception of the handler goes to InternalHandleException and
    // leaves the answer as it stood.
    bool FilterRecord(TRecordData& buffer);
    // Computes the calculated fields of a buffer (calc-fields state).
    void CalculateFields(TRecordData& buffer);
    // Re-reads the active record after the cursor moved under it (at the
    // cursor, else after it, else before it) and announces a data-set change.
    void Resync();
    // The active buffer holds a record.
    bool HasRecord() const { return hasRecord_; }
    // The concrete dataset moved its cursor away from the active record (a
    // search, a bookmark test): the next move puts it back first.
    void CursorPosChanged() { cursorOnActive_ = false; }
    TRecordData* ActiveBuffer() { return activeBuffer_.get(); }
    void SetModified(bool on) { modified_ = on; }
    // Puts the cursor back on the active record when a search moved it.
    void SyncCursorPos() { UpdateCursorPos(); }
    // For datasets with their own searches and filters.
    void SetFound(bool on) { found_ = on; }
    void StoreFiltered(bool on) { filtered_ = on; }
    // Runs an operation with the error-event loop of design note 5.
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);

private:
    void OpenCursor();
    void CloseCursor();
    // Makes the default fields; true when each definition gave one field.
    bool CreateFields();
    // fieldPerDef: the fields are the ones CreateFields made one per
    // definition.
    void BindFields(bool binding, bool fieldPerDef = false);
    void AllocateBuffers();
    void FreeBuffers();
    void PrepareBuffer(TRecordData& buffer) const;
    bool FetchInto(TGetMode mode);
    void UpdateCursorPos();
    void CheckRequiredFields();
    void BeginInsertAppend();
    void EndInsertAppend();
    void NotifyDataSources(TDataEvent event, const TField* field);
    // Scans from the cursor in one direction for a record the test accepts;
    // found: it becomes the active record (after-scroll included), else the
    // cursor goes back to the active record.
    bool ScanFor(TGetMode mode, const std::function<bool(TRecordData&)>& accept, bool makeCurrent);
    bool KeyMatches(const std::vector<TField*>& fields, const std::vector<TVariant>& values, TLocateOptions options);

    std::string name_;
    TDataSetState state_ = TDataSetState::dsInactive;
    TFields fields_;
    TFieldDefs fieldDefs_;
    bool defaultFields_ = false;
    int calcFieldCount_ = 0;
    std::unique_ptr<TRecordData> activeBuffer_;
    std::unique_ptr<TRecordData> spareBuffer_;
    TRecordData* tempBuffer_ = nullptr;  // buffer of the temporary state
    std::vector<TRecordData*> tempStack_;
    TBookmark insertReturn_;             // record to return to when an insert is cancelled
    bool hasRecord_ = false;
    bool cursorOnActive_ = false;
    // The active buffer holds what the open fetched, and nothing was
    // fetched or changed since.
    bool openFetchActive_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool autoCalcFields_ = true;
    bool filtered_ = false;
    bool found_ = false;
    std::string filterText_;
    int disableCount_ = 0;
    TDataEvent enableEvent_ = TDataEvent::deDataSetChange;
    TDataSetState disableState_ = TDataSetState::dsInactive;
    std::vector<TDataSource*> dataSources_;
};

// Data sources and links ---------------------------------------------------------

class TDataSource {
public:
    using TNotifyEvent = std::function<void(TDataSource&)>;
    using TDataChangeEvent = std::function<void(TDataSource&, TField*)>;

    TDataSource() = default;
    explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    // Throws "Circular data links are not allowed" when the dataset follows
    // this source itself.
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool on) { autoEdit_ = on; }
    // The dataset's state as last announced (inactive while disabled).
    TDataSetState State() const { return state_; }
    // Puts the dataset into edit state when AutoEdit is on and it browses.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    // Called by the dataset.
    void DataEvent(TDataEvent event, const TField* field);

private:
    friend class TDataLink;
    void NotifyState();
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    void NotifyLinks(TDataEvent event, const TField* field);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    bool autoEdit_ = true;
    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TDataLink*> links_;
};

// A data link follows one data source; controls and detail datasets derive
// from it and override the notifications they care for.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    virtual void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    // Asks for edit state through the data source (AutoEdit); true when the
    // dataset is editing afterwards.
    bool Edit();
    // Runs UpdateData unless the link is already updating.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int) { DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(const TField*) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, const TField* field);
    void UpdateState();

    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
};

// The link of a detail dataset to its master: OnMasterChange when the master's
// record or one of the master fields changes, OnMasterDisable when the master
// closes or the link loses its fields.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

    // Throws "Circular data links are not allowed" when the source's dataset
    // (or its own masters) is the detail dataset.
    void SetDataSource(TDataSource* source) override;
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(std::string names);
    const std::vector<TField*>& Fields() const { return fields_; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(const TField* field) override;

private:
    TDataSet& detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

}  // namespace kxplatform
