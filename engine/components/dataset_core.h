#pragma once
// TKXDBDataSet: the cursor-backed dataset from which the table and query
// components derive.
//
// It owns the engine cursor while open, lays out its rows as record images
// (TKXDBRecordBuffer), fetches records, reads and writes field values by the
// dataset's state, and turns Edit, Post, Cancel and Delete into cursor calls,
// so that the engine's errors (record locked 10258, record changed or
// deleted 8708, key violation 9729, minimum, maximum and required 9730..9732)
// reach OnEditError, OnPostError and OnDeleteError unchanged.
//
// Invariants:
//  1. The cursor exists exactly while the dataset is open (IsCursorOpen);
//     DestroyCursorHandle frees it, except a query's result table, which
//     belongs to its statement.
//  2. Edit reads the current record with the record lock (pessimistic
//     protocol) and lets the cursor compare the record with the copy the
//     dataset showed; the row as it stood goes to the old-values buffer.
//  3. A failed fetch raises only when the dataset layer asks for it; the
//     error is the cursor's own (naming table and database).
//  4. The key buffers (lookup, range start, range end, the range in force
//     and the save copy) hold record images; in the set-key state the
//     current key buffer is the row that field writes go to.
//  5. While a table-level operation runs, the dataset's progress, log and
//     data-lost dispatchers are the cursor's callbacks; the cursor's own
//     handlers are back afterwards, also on failure.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/base_dataset.h"
#include "engine/cursor/position_stamp.h"

namespace kxdb {

class TKXDBCursor;
class TKXDBDataSet;

using TKXDBDataSetProgressEvent = std::function<void(TKXDBDataSet& sender, std::uint16_t percentDone)>;
using TKXDBDataSetSteppedProgressEvent =
    std::function<void(TKXDBDataSet& sender, const std::string& step, std::uint16_t percentDone)>;
using TKXDBDataSetLogEvent = std::function<void(TKXDBDataSet& sender, const std::string& logMessage)>;
using TKXDBDataSetDataLostEvent = std::function<void(TKXDBDataSet& sender, int cause, const std::string& context,
                                                     bool& continueOperation, bool& stopAsking)>;

// A key buffer: a record image with the key values, whether it holds values
// and how many leading key fields they cover (0: all).
struct TKXDBKeyRecordBuffer : TKXDBRecordBuffer {
    using TKXDBRecordBuffer::TKXDBRecordBuffer;
    bool Modified = false;
    std::int32_t FieldCount = 0;
};

class TKXDBDataSet : public TKXDBBaseDataSet {
public:
    enum TKeyIndex { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };

    TKXDBDataSet() = default;
    ~TKXDBDataSet() override;

    // On: First() right after the open keeps the record the open fetched
    // when the cursor reads a table only it writes and has neither moved nor
    // seen a change since. Off: it walks and fetches again (tests compare).
    static void SetFirstKeepsOpenFetchByDefault(bool on);
    static bool FirstKeepsOpenFetchByDefault();

    // The open cursor; null while closed.
    TKXDBCursor* Handle() const { return cursor_; }
    TKXDBCursor* RecordCursor() const override { return cursor_; }

    // ---- published settings ----
    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    // Switched on while open, the fields are relabelled at once.
    void SetAutoDisplayLabels(bool on);
    bool CopyOnAppend() const { return copyOnAppend_; }
    void SetCopyOnAppend(bool on) { copyOnAppend_ = on; }
    bool StoreActive() const { return storeActive_; }
    void SetStoreActive(bool on) { storeActive_ = on; }

    // ---- dataset layer ----
    using TKXDBBaseDataSet::GetActiveRecBuf;
    bool GetActiveRecBuf(std::uint8_t*& buffer) override;
    int RecordCount() const override;
    int RecNo() const override;
    void SetRecNo(int n) override;
    bool IsSequenced() const override;
    bool CanModify() const override { return canModify_; }
    bool BookmarkValid(const kxplatform::TBookmark& bookmark) override;
    // Both empty 0; only the second empty -1; only the first empty 1; else
    // the cursor's order (0 without a cursor).
    int CompareBookmarks(const kxplatform::TBookmark& a, const kxplatform::TBookmark& b) const override;
    // In the set-key state only key fields of the active index may be set.
    void SetFieldValue(TField& field, const TVariant& value) override;
    // In the set-key state Post commits and Cancel restores the key buffer.
    void Post() override;
    void Cancel() override;
    // The field is a key field of the active index.
    bool IsIndexField(const TField& field) const;
    // Records through filters and range (0 without a cursor).
    virtual int GetFilteredRecordCount();
    // Writes pending buffers (when the table is exclusive and no transaction
    // is open) and asks the system to flush the table files.
    void FlushBuffers();

    // ---- filters and searching ----
    enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
    using TFilterOptions = kxplatform::TSet<TFilterOption>;
    TFilterOptions FilterOptions() const { return filterOptions_; }
    // Active and filtered: a changed text or option set replaces the
    // expression filter (the engine's expression errors are raised here)
    // and the dataset goes to its first record.
    void SetFilter(std::string text) override;
    void SetFilterOptions(TFilterOptions options);
    // Active: the cursor's filters are activated or deactivated and the
    // dataset goes to its first record.
    void SetFiltered(bool on) override;
    // The way to change OnFilterRecord while filtered: the callback filter
    // is replaced at once. An exception of the handler ends the filtering
    // and passes to the caller; the record is not accepted.
    void SetOnFilterRecord(TFilterRecordEvent handler);
    // Seconds the cursor spent building the active filters' record sets.
    double FilterTime() const { return filterTime_; }
    // FindFirst ... FindPrior: Filter and OnFilterRecord apply to the
    // search whether Filtered is on or not.
    bool FindRecord(bool restart, bool goForward) override;
    // Searches through the cursor (an index on the key fields when there is
    // one). Key values are one per field.
    bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                kxplatform::TLocateOptions options) override;
    // The result field's value in the first matching record (NULL when
    // none); the current record does not move.
    TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                    std::string_view resultField) override;

    // Filters, filter options and the six key buffers put aside (and the
    // cursor's filters of the dataset forgotten) ...
    virtual void SaveFiltersAndRange();
    // ... all of them switched off through their setters; true when a range
    // was reset ...
    virtual bool ClearFiltersAndRange();
    // ... and put back; true when the range was applied again.
    virtual bool RestoreFiltersAndRange();

    // ---- key buffers and ranges ----
    // Enters the set-key state on the buffer (cleared first with clear).
    void SetKeyBuffer(TKeyIndex index, bool clear);
    // In the set-key state: the number of leading key fields the buffer's
    // values cover (0: all), for ranges and searches on a partial key.
    int KeyFieldCount() const;
    void SetKeyFieldCount(int count);
    // Leaves the set-key state, keeping (commit) or restoring the values.
    void PostKeyBuffer(bool commit);
    // Hands the range buffers to the cursor; false when they equal the range
    // in force (nothing to do).
    bool SetCursorRange();
    // True when a range was removed.
    bool ResetCursorRange();
    // The range start and end take the master fields' values for the
    // leading key fields.
    void SetLinkRanges(const std::vector<TField*>& masterFields);
    // The dataset field of the i-th key field of the active index.
    TField& GetIndexField(int i);
    void SetIndexField(int i, const TVariant& value);
    int IndexFieldCount() const { return static_cast<int>(indexFields_.size()); }
    // The field number (cursor numbering; -1 RecordID, -2 RecordHash) of the
    // i-th key field of the active index.
    std::int32_t IndexFieldNo(int i) const { return indexFields_.at(static_cast<std::size_t>(i)); }

    // ---- progress, log and data-lost events ----
    TKXDBDataSetSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TKXDBDataSetLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TKXDBDataSetProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress,
        OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
    TKXDBDataSetDataLostEvent OnDataLost;

protected:
    // ---- virtual operations of the engine datasets ----
    virtual TKXDBCursor* CreateCursorHandle() { return nullptr; }
    virtual void DestroyCursorHandle();
    virtual void ClearFieldDefs() { FieldDefs().Clear(); }
    virtual void AfterCursorOpened() {}
    virtual void ApplyDisplayLabels();
    virtual void ApplyFieldOrigins() {}

    // ---- dataset layer hooks ----
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFieldsBound() override;
    std::unique_ptr<TRecordData> AllocRecordBuffer() override;
    kxplatform::TGetResult GetRecord(TRecordData& buffer, kxplatform::TGetMode mode, bool doCheck) override;
    void InternalFirst() override;
    void InternalFirstFetched() override;
    bool FirstFetchStands() const override;
    void InternalLast() override;
    bool GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) override;
    void SetFieldData(const TField& field, TRecordData& buffer, const TVariant& value) override;
    void InternalInitRecord(TRecordData& buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalGotoBookmark(const kxplatform::TBookmark& bookmark) override;
    void InternalRefresh() override;
    void InternalHandleException(const std::exception&) override {}
    TRecordData* GetOldValueBuffer() override { return cursor_ != nullptr ? &OldValues() : oldValues_.get(); }
    TRecordData* GetKeyBuffer() override { return currentKey_; }
    void DoBeforeClose() override;
    void DoBeforeDelete() override;
    void DoBeforeInsert() override;
    void DoOnNewRecord() override;

    // Reads the key information of the cursor's active index (none for a
    // query's result table).
    void GetIndexInfo();
    // The record image of the active row.
    std::uint8_t* ActiveImage();
    TKXDBKeyRecordBuffer& KeyBuffer(TKeyIndex index) {
        EnsureKeyBuffers();
        return *keyBuffers_[index];
    }
    // Installs the progress dispatchers named by the operation on the
    // cursor for the life of the returned guard.
    enum class TProgressKind { Index, Optimize, Alter, Repair, Upgrade, Verify, Import, Export, Load, Save };
    // The cursor's own handlers are back when the guard goes.
    std::shared_ptr<void> InstallCallbacks(TKXDBCursor& cursor, TProgressKind kind, bool dataLost);
    // Filters active while Filtered is off (during the Find operations).
    void SetForcedFilter(bool on);
    bool ForcedFilter() const { return forcedFilter_; }

    // ---- data transfer through the given cursor (the table's or a
    // query's); the progress events report while they run ----
    // fieldNames: ";"-separated, empty for all fields (with headers the
    // header line decides).
    void ImportTable(TKXDBCursor& cursor, const std::string& fileName, char delimiter, bool withHeaders,
                     const std::string& fieldNames, const std::string& dateFormat, const std::string& timeFormat,
                     char decimalSeparator);
    void ExportTable(TKXDBCursor& cursor, const std::string& fileName, char delimiter, bool withHeaders,
                     const std::string& fieldNames, const std::string& dateFormat, const std::string& timeFormat,
                     char decimalSeparator);
    void LoadFromStream(TKXDBCursor& cursor, const std::vector<std::uint8_t>& stream);
    void SaveToStream(TKXDBCursor& cursor, std::vector<std::uint8_t>& stream);

    // Set while the component is being destroyed (cancel swallows errors).
    bool destroying_ = false;

    TKXDBCursor* cursor_ = nullptr;

private:
    void AllocateKeyBuffers();
    // Makes the key buffers (all empty) unless they are made already.
    void EnsureKeyBuffers();
    void FreeKeyBuffers();
    void ClearKeyBuffer(TKXDBKeyRecordBuffer& buffer);
    static void CopyKeyBuffer(const TKXDBKeyRecordBuffer& from, TKXDBKeyRecordBuffer& to);
    static bool SameKeyBuffer(const TKXDBKeyRecordBuffer& a, const TKXDBKeyRecordBuffer& b);

    // Filters.
    std::uint32_t CreateExpressionFilter(const std::string& text, TFilterOptions options);
    std::uint32_t CreateCallbackFilter();
    bool FilterRecordCallback(const std::uint8_t* record);
    void ReplaceFilter(std::uint32_t& slot, std::uint32_t handle);
    void ActivateFilters();
    void DeactivateFilters();
    bool FiltersOn() const { return Filtered() || forcedFilter_; }
    // The shared record search of Locate and Lookup; out receives the found
    // record.
    bool SearchRecord(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                      kxplatform::TLocateOptions options, TKXDBRecordBuffer& out);
    // After a transfer: the dataset shows the cursor's state again.
    void AfterTransfer(bool resync);

    std::uint32_t exprFilter_ = 0;
    std::uint32_t callbackFilter_ = 0;
    bool forcedFilter_ = false;
    double filterTime_ = 0;
    TFilterOptions filterOptions_;
    struct TSavedFilters {
        bool Filtered = false;
        bool Forced = false;
        std::string Filter;
        TFilterOptions Options;
        std::uint32_t ExprFilter = 0;
        std::uint32_t CallbackFilter = 0;
        double Time = 0;
    } savedFilters_;

    bool autoDisplayLabels_ = false;
    bool copyOnAppend_ = false;
    bool storeActive_ = true;
    bool canModify_ = false;
    std::uint16_t recordSize_ = 0;
    std::vector<std::int32_t> indexFields_;  // cursor numbering; -1 RecordID, -2 RecordHash
    bool indexCaseInsensitive_ = false;
    std::uint16_t indexKeyLength_ = 0;
    // The record before an edit, insert or delete: made at its first use
    // while the cursor is open (most datasets only read).
    std::unique_ptr<TKXDBRecordBuffer> oldValues_;
    TKXDBRecordBuffer& OldValues();
    std::array<std::unique_ptr<TKXDBKeyRecordBuffer>, 6> keyBuffers_;
    std::array<std::unique_ptr<TKXDBKeyRecordBuffer>, 6> savedKeyBuffers_;
    TKXDBKeyRecordBuffer* currentKey_ = nullptr;
    // Where the cursor stood after the open's fetch (valid while set).
    TKXDBPositionStamp openFetchStamp_;
    bool openFetchStampTaken_ = false;
    kxplatform::TBookmark appendSource_;  // the row current when an insert began
};

}  // namespace kxdb
