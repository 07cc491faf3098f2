// TKXDBDataSet, second half: Filter, FilterOptions, Filtered and
// OnFilterRecord as filters of the engine cursor, the Find operations,
// Locate and Lookup through the cursor's search, index fields, saving and
// restoring filters and ranges, and the data transfer through a cursor.
//
// Two filter slots: the expression filter made from Filter and the callback
// filter that asks OnFilterRecord. A handle stays in its slot while the
// dataset is open; Filtered (or the forced flag of the Find operations)
// decides whether the cursor's filters are active.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/format_settings.h"
#include "engine/base/text_utils.h"
#include "engine/components/base_dataset.h"
#include "engine/components/dataset_core.h"
#include "engine/cursor/cursor.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;
using kxplatform::TDataEvent;
using kxplatform::TLocateOption;
using kxplatform::TLocateOptions;

namespace {
constexpr const char* TooManyLocateFields = "Too many fields for locate";
constexpr const char* BlobInLocate = "Blob field '%s' not allowed in locate or lookup";
constexpr const char* IndexFieldOutOfRange = "Field index out of range";
constexpr const char* CannotAccessIndexField = "Cannot access index field '%s'";
// Keeps the field count within the std::uint8_t that SearchRecord hands to the cursor's Locate,
// whose largest value is 255.
constexpr std::size_t kMaxLocateFields = 128;
// Shared by import and export: a longer field list is cut to its first 1024 entries without an
// error.
constexpr std::size_t kMaxTransferFields = 1024;

// Splits a ";"-separated list, trimming blanks around each name and dropping empty ones: "ID;
// Name;;City " gives ID, Name and City. The loop admits start == size, where substr still returns
// an empty string, so "ID;" ends normally. An empty result means all fields to the callers.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = names.find(';', start);
        std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) out.push_back(name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}
}  // namespace

// ---------------------------------------------------------------------------
// Cursor filters
// ---------------------------------------------------------------------------

std::uint32_t TKXDBDataSet::CreateExpressionFilter(const std::string& text, TFilterOptions options) {
    // Handle 0 stands for "no filter" throughout the two slots, so a closed dataset yields an
    // empty slot rather than an error.
    if (cursor_ == nullptr) return 0;
    return cursor_->AddFilter(text, nullptr, false, nullptr, TKXDBFilterCallback{}, false, false,
                              options.Contains(TFilterOption::foCaseInsensitive),
                              options.Contains(TFilterOption::foNoPartialCompare));
}

// Registers a filter with no expression text whose decision is left to the callback. The lambda
// captures nothing; it finds the dataset through the data pointer, so this object must outlive the
// filter in the cursor. The handler is looked up at each call, not copied here.
std::uint32_t TKXDBDataSet::CreateCallbackFilter() {
    if (cursor_ == nullptr) return 0;
    TKXDBFilterCallback callback = [](void* data, TKXDBCursor&, std::uint16_t, std::int32_t,
                                      const std::uint8_t* record) {
        return static_cast<TKXDBDataSet*>(data)->FilterRecordCallback(record);
    };
    return cursor_->AddFilter(std::string(), nullptr, false, this, callback, false, false, false, false);
}

bool TKXDBDataSet::FilterRecordCallback(const std::uint8_t* record) {
    // A filter can still be registered after its handler was cleared; without a handler each
    // record passes.
    if (!OnFilterRecord) return true;
    // The handler reads the candidate through the filter state; the image is
    // the cursor's and is only read.
    TKXDBRecordBuffer candidate(const_cast<std::uint8_t*>(record));
    // A handler that leaves accept alone lets the record through; rejecting takes an explicit
    // false.
    bool accept = true;
    // While this state is in force, field reads resolve to candidate instead of the active row.
    // candidate is a local, so both ways out of the method must restore the previous state before
    // it goes out of scope.
    const TDataSetState previous = SetTempState(TDataSetState::dsFilter, &candidate);
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        // A failing handler must not let the record through: the filtering
        // ends with the handler's exception.
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
    return accept;
}

// Swaps the filter in one slot. The caller creates the new handle first, as an argument, so an
// expression the engine refuses throws before the old filter is dropped. The slot is set before
// activation: if ActivateFilter throws, DeactivateFilters still finds the new handle. With
// filtering off, the handle is stored but stays inactive.
void TKXDBDataSet::ReplaceFilter(std::uint32_t& slot, std::uint32_t handle) {
    if (FiltersOn()) CursorPosChanged();
    if (slot != 0 && cursor_ != nullptr) cursor_->DropFilter(slot);
    slot = handle;
    if (handle != 0 && FiltersOn()) cursor_->ActivateFilter(handle);
}

// Builds both filters anew from the current settings and adds up their activation times.
// ReplaceFilter activates a handle only when FiltersOn() holds, so the caller has to set Filtered
// or the forced flag before calling this.
void TKXDBDataSet::ActivateFilters() {
    filterTime_ = 0;
    ReplaceFilter(exprFilter_, Filter().empty() ? 0 : CreateExpressionFilter(Filter(), filterOptions_));
    if (exprFilter_ != 0) filterTime_ += cursor_->FilterActivationTime();
    ReplaceFilter(callbackFilter_, OnFilterRecord ? CreateCallbackFilter() : 0);
    if (callbackFilter_ != 0) filterTime_ += cursor_->FilterActivationTime();
}

// The handles stay in their slots and registered with the cursor; the next ActivateFilters drops
// and replaces them.
void TKXDBDataSet::DeactivateFilters() {
    if (cursor_ == nullptr) return;
    CursorPosChanged();
    if (callbackFilter_ != 0) cursor_->DeactivateFilter(callbackFilter_);
    if (exprFilter_ != 0) cursor_->DeactivateFilter(exprFilter_);
}

void TKXDBDataSet::SetFilter(std::string text) {
    const bool apply = Active() && Filtered();
    if (apply) {
        CheckBrowseMode();
        // Compared with the old text, so this must come before the base class stores the new one.
        // If the new expression is refused, the exception leaves both the old text and the old
        // filter in place. An unchanged text skips the rebuild, but the dataset still goes to its
        // first record below.
        if (text != Filter()) {
            ReplaceFilter(exprFilter_, text.empty() ? 0 : CreateExpressionFilter(text, filterOptions_));
            filterTime_ = cursor_->FilterActivationTime();
        }
    }
    TKXDBBaseDataSet::SetFilter(std::move(text));
    if (apply) First();
}

void TKXDBDataSet::SetFilterOptions(TFilterOptions options) {
    const bool apply = Active() && Filtered();
    if (apply) {
        CheckBrowseMode();
        if (!(options == filterOptions_)) {
            // The options are compiled into the expression filter, so changing them means creating
            // it again. The new set is passed in directly because filterOptions_ is assigned after
            // this succeeds.
            ReplaceFilter(exprFilter_, Filter().empty() ? 0 : CreateExpressionFilter(Filter(), options));
            filterTime_ = cursor_->FilterActivationTime();
        }
    }
    filterOptions_ = options;
    if (apply) First();
}

void TKXDBDataSet::SetFiltered(bool on) {
    // With no cursor there is nothing to activate, so just the flag is kept.
    if (!Active()) {
        StoreFiltered(on);
        return;
    }
    CheckBrowseMode();
    if (on != Filtered()) {
        const bool forced = forcedFilter_;
        if (on) {
            // Activation needs the new value in force.
            StoreFiltered(true);
            try {
                ActivateFilters();
            } catch (...) {
                // The flag goes back first, then whatever was activated before the failure is
                // switched off, for example the expression filter when the callback filter failed.
                // The caller sees the original exception with Filtered off.
                StoreFiltered(false);
                DeactivateFilters();
                throw;
            }
        } else if (!forced) {
            DeactivateFilters();
        }
    }
    TKXDBBaseDataSet::SetFiltered(on);
}

void TKXDBDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active() || !Filtered()) {
        OnFilterRecord = std::move(handler);
        return;
    }
    CheckBrowseMode();
    OnFilterRecord = std::move(handler);
    // A null handler gives handle 0, which drops the old callback filter and leaves the slot
    // empty. The handler is assigned first because activation may already call it.
    ReplaceFilter(callbackFilter_, OnFilterRecord ? CreateCallbackFilter() : 0);
    filterTime_ = cursor_->FilterActivationTime();
    First();
}

// Turns the filters on for a search without touching Filtered. The flag is set before
// ActivateFilters because FiltersOn() reads it there. When Filtered is on, the flag changes but
// the cursor is left alone in both directions.
void TKXDBDataSet::SetForcedFilter(bool on) {
    if (!Active()) return;
    CheckBrowseMode();
    if (on == forcedFilter_) return;
    forcedFilter_ = on;
    if (Filtered()) return;  // the filters are active already
    if (on) ActivateFilters();
    else DeactivateFilters();
}

// ---------------------------------------------------------------------------
// Find operations
// ---------------------------------------------------------------------------

bool TKXDBDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    // A search without restart is relative to the cursor's position, so the cursor must first
    // stand on the active row.
    SyncCursorPos();
    const bool force = !Filtered();
    auto search = [&] {
        std::vector<std::uint8_t> record(recordSize_);
        std::uint16_t code = 0;
        if (goForward) {
            if (restart) cursor_->SetToBegin();
            code = cursor_->GetNextRecord(record.data());
        } else {
            if (restart) cursor_->SetToEnd();
            code = cursor_->GetPriorRecord(record.data());
        }
        // Any other code, such as the end of the table, leaves found false and the dataset's rows
        // as they were.
        if (code == 0) {
            Resync();
            found = HasRecord();
        }
    };
    if (force) {
        SetForcedFilter(true);
        try {
            search();
        } catch (...) {
            // An error while switching the filters off is swallowed so that the throw below passes
            // on the search's own exception.
            try {
                SetForcedFilter(false);
            } catch (...) {
            }
            CursorPosChanged();
            throw;
        }
        SetForcedFilter(false);
        // The active record stays; the cursor is put back on it by bookmark.
        CursorPosChanged();
    } else {
        search();
    }
    SetFound(found);
    if (found) DoAfterScroll();
    return found;
}

// ---------------------------------------------------------------------------
// Locate and Lookup
// ---------------------------------------------------------------------------

bool TKXDBDataSet::SearchRecord(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                                TLocateOptions options, TKXDBRecordBuffer& out) {
    CheckBrowseMode();
    // The search moves the cursor away from the active row; marking that now makes the next
    // synchronisation put it back, even if the search fails.
    CursorPosChanged();
    const std::vector<TField*> fields = GetFieldList(keyFields);
    if (fields.empty()) throw EDatabaseError(kxplatform::msg::NoLocateFields);
    if (fields.size() > kMaxLocateFields) throw EDatabaseError(TooManyLocateFields);
    if (fields.size() != keyValues.size())
        throw EDatabaseError(FormatMessage(kxplatform::msg::LocateValueCount, {keyFields}));

    const bool partial = options.Contains(TLocateOption::loPartialKey);
    TKXDBRecordBuffer search(recordSize_);
    cursor_->ClearRecord(search.Data());
    std::uint16_t partialLength = 0;
    {
        // Redirects field writes to the scratch image, so the normal field conversions fill it and
        // the active row is not changed.
        const TDataSetState previous = SetTempState(TDataSetState::dsFilter, &search);
        const bool keepBlanks = cursor_->KeepTrailingBlanks();
        // A trailing blank typed in a partial key is part of what must match. The setting covers
        // both writing the values and reading back the last one, and is restored on either way
        // out.
        if (partial) cursor_->SetKeepTrailingBlanks(true);
        try {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                TField& f = *fields[i];
                if (f.IsBlob()) throw EDatabaseError(FormatMessage(BlobInLocate, {f.DisplayName()}));
                const TVariant& v = keyValues[i];
                if (v.IsNull()) f.Clear();
                else if (f.DataType() == kxplatform::TFieldType::ftLargeint) f.SetAsLargeInt(v.AsInt64());
                else f.SetAsVariant(v);
            }
            // Only the last field can be matched in part; those before it must match whole. For
            // City and Name with "Rome" and "Sm", partialLength is 2. It stays 0 when the last
            // field is not text, even with loPartialKey set.
            TField& last = *fields.back();
            if (partial && (last.DataType() == kxplatform::TFieldType::ftString ||
                            last.DataType() == kxplatform::TFieldType::ftFixedChar ||
                            last.DataType() == kxplatform::TFieldType::ftWideString))
                partialLength = static_cast<std::uint16_t>(last.AsString().size());
        } catch (...) {
            cursor_->SetKeepTrailingBlanks(keepBlanks);
            RestoreState(previous);
            throw;
        }
        cursor_->SetKeepTrailingBlanks(keepBlanks);
        RestoreState(previous);
    }

    std::vector<std::uint16_t> numbers;
    numbers.reserve(fields.size());
    for (TField* f : fields) {
        const TKXDBFieldDescriptor* d = cursor_->GetSourceFieldDesc(f->FieldName());
        if (d == nullptr) throw EDatabaseError(FormatMessage(kxplatform::msg::FieldNotFound, {f->FieldName()}));
        numbers.push_back(static_cast<std::uint16_t>(d->FieldNo));
    }
    return cursor_->Locate(static_cast<std::uint8_t>(numbers.size()), numbers.data(), search.Data(),
                           options.Contains(TLocateOption::loCaseInsensitive), partialLength, out.Data());
}

bool TKXDBDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                          TLocateOptions options) {
    CheckBrowseMode();
    DoBeforeScroll();
    TKXDBRecordBuffer found(recordSize_);
    bool ok = SearchRecord(keyFields, keyValues, options, found);
    if (ok) {
        // The cursor already stands on the match, so the rows are reloaded around it; the image in
        // found is not needed here.
        Resync();
        ok = HasRecord();
        if (ok) DoAfterScroll();
    }
    SetFound(ok);
    return ok;
}

TVariant TKXDBDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                              std::string_view resultField) {
    TVariant result = TVariant::Null();
    TKXDBRecordBuffer found(recordSize_);
    // Searches with no options, so the match is case-sensitive and on whole values. The caller
    // cannot tell "no match" from a matching record whose field is NULL.
    if (!SearchRecord(keyFields, keyValues, {}, found)) return result;
    const TField& field = FieldByName(resultField);
    // Computed before the read so that the result field may be a calculated one.
    CalculateFields(found);
    const TDataSetState previous = SetTempState(TDataSetState::dsCalcFields, &found);
    try {
        result = GetFieldValue(field);
    } catch (...) {
        RestoreState(previous);
        throw;
    }
    RestoreState(previous);
    return result;
}

// ---------------------------------------------------------------------------
// Index fields
// ---------------------------------------------------------------------------

TField& TKXDBDataSet::GetIndexField(int i) {
    if (i < 0 || i >= IndexFieldCount()) throw EDatabaseError(IndexFieldOutOfRange);
    const std::int32_t no = indexFields_[static_cast<std::size_t>(i)];
    // The pseudo fields -1 and -2 never match here, and a key field may have no field object in
    // the dataset; both end in the error below, which names the field where it can.
    for (int k = 0; k < Fields().Count(); ++k)
        if (Fields()[k].FieldNo() == no && no > 0) return Fields()[k];
    std::string name;
    if (no == -1) name = "RecordID";
    else if (no == -2) name = "RecordHash";
    else if (cursor_ != nullptr && no > 0 && no <= cursor_->CursorFieldCount())
        name = cursor_->GetFieldDescByIndex(no)->Name;
    throw EDatabaseError(FormatMessage(CannotAccessIndexField, {name}));
}

int TKXDBDataSet::KeyFieldCount() const {
    return State() == TDataSetState::dsSetKey && currentKey_ != nullptr ? currentKey_->FieldCount : 0;
}

void TKXDBDataSet::SetKeyFieldCount(int count) {
    if (State() != TDataSetState::dsSetKey || currentKey_ == nullptr) throw EDatabaseError(kxplatform::msg::NotEditing);
    // Zero is accepted and means all key fields; for an index of three fields the range is 0 to 3.
    if (count < 0 || count > IndexFieldCount()) throw EDatabaseError(IndexFieldOutOfRange);
    currentKey_->FieldCount = count;
}

void TKXDBDataSet::SetIndexField(int i, const TVariant& value) { GetIndexField(i).SetAsVariant(value); }

// ---------------------------------------------------------------------------
// Saving and restoring filters and ranges
// ---------------------------------------------------------------------------

void TKXDBDataSet::SaveFiltersAndRange() {
    // Filled by position, so the order must follow the members of TSavedFilters.
    savedFilters_ = {Filtered(), forcedFilter_, Filter(), filterOptions_, exprFilter_, callbackFilter_, filterTime_};
    // The filters put aside stop filtering until they are put back, so that
    // the cursor shows what the cleared settings say.
    if (FiltersOn()) DeactivateFilters();
    // The handles are moved to savedFilters_, not dropped, so the cursor keeps these filters for
    // RestoreFiltersAndRange. This has to follow DeactivateFilters, which finds them through the
    // slots.
    exprFilter_ = callbackFilter_ = 0;
    filterTime_ = 0;
    forcedFilter_ = false;
    StoreFiltered(false);
    TKXDBBaseDataSet::SetFilter(std::string());
    filterOptions_ = {};
    for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
        if (!keyBuffers_[i]) continue;
        CopyKeyBuffer(*keyBuffers_[i], *savedKeyBuffers_[i]);
        ClearKeyBuffer(*keyBuffers_[i]);
    }
}

bool TKXDBDataSet::ClearFiltersAndRange() {
    // Filtering goes off first, so the setters after it merely store their values instead of
    // rebuilding filters and moving to the first record each time.
    SetFiltered(false);
    SetForcedFilter(false);
    SetOnFilterRecord(nullptr);
    SetFilter(std::string());
    SetFilterOptions({});
    return ResetCursorRange();
}

bool TKXDBDataSet::RestoreFiltersAndRange() {
    exprFilter_ = savedFilters_.ExprFilter;
    callbackFilter_ = savedFilters_.CallbackFilter;
    forcedFilter_ = savedFilters_.Forced;
    filterTime_ = savedFilters_.Time;
    TKXDBBaseDataSet::SetFilter(savedFilters_.Filter);
    filterOptions_ = savedFilters_.Options;
    StoreFiltered(savedFilters_.Filtered);
    savedFilters_ = {};
    if (FiltersOn() && cursor_ != nullptr) {
        CursorPosChanged();
        // The saved filters still exist in the cursor, so they are activated again rather than
        // created.
        if (exprFilter_ != 0) cursor_->ActivateFilter(exprFilter_);
        if (callbackFilter_ != 0) cursor_->ActivateFilter(callbackFilter_);
    }
    for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
        if (!keyBuffers_[i]) continue;
        CopyKeyBuffer(*savedKeyBuffers_[i], *keyBuffers_[i]);
    }
    // SetCursorRange does nothing when the range buffers equal the range in force. Emptying the
    // latter makes a restored range count as new, so it reaches the cursor again; with no range
    // saved, both sides are empty and the result is false.
    if (keyBuffers_[kiCurRangeStart]) {
        ClearKeyBuffer(*keyBuffers_[kiCurRangeStart]);
        ClearKeyBuffer(*keyBuffers_[kiCurRangeEnd]);
    }
    return SetCursorRange();
}

// ---------------------------------------------------------------------------
// Data transfer
// ---------------------------------------------------------------------------

namespace {

// Refuses a delimiter that the delimited text cannot tell from its values or
// lines: a quote (it opens a quoted value), a line end, NUL, the blank (the
// import skips blanks between values), the decimal separator, or a
// character that the date or time format writes between its
// parts (numbers, dates and times are written without quotes, so such a
// value would split in two). In a format "/" and ":" stand for the date and
// time separators of the engine's format settings.
void CheckTransferDelimiter(char delimiter, char decimalSeparator, const std::string& dateFormat,
                            const std::string& timeFormat) {
    const TKXDBFormatSettings settings = CurrentFormatSettings();
    const auto inFormat = [delimiter, &settings](const std::string& format) {
        for (char c : format) {
            // Letters are taken as format codes, not as written text. With "dd/mm/yyyy" and "." as
            // date separator, "." is refused as delimiter while "/" is not refused on account of
            // the format.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) continue;
            const char written = c == '/' ? settings.DateSeparator : c == ':' ? settings.TimeSeparator : c;
            if (written == delimiter) return true;
        }
        return false;
    };
    const bool refused = delimiter == '\0' || delimiter == '\r' || delimiter == '\n' || delimiter == ' ' ||
                         delimiter == '"' || delimiter == '\'' || delimiter == decimalSeparator ||
                         inFormat(dateFormat) || inFormat(timeFormat);
    if (!refused) return;
    // Unsigned, so characters above 127 do not turn negative. A printable delimiter is shown in
    // quotes, a control character by number: a line feed appears as #10.
    const auto code = static_cast<unsigned char>(delimiter);
    std::string shown;
    if (code >= ' ' && code != 0x7F) {
        shown.push_back('\'');
        shown.push_back(delimiter);
        shown.push_back('\'');
    } else {
        shown = "#";
        shown.append(std::to_string(code));
    }
    throw EDatabaseError(FormatMessage(dsmsg::BadDelimiter, {shown}));
}

}  // namespace

// Puts the cursor back on the active row after a transfer moved it. Import and load also resync,
// because they can change the rows; export and save do not.
void TKXDBDataSet::AfterTransfer(bool resync) {
    if (!Active()) return;
    CursorPosChanged();
    SyncCursorPos();
    if (resync) Resync();
}

void TKXDBDataSet::ImportTable(TKXDBCursor& cursor, const std::string& fileName, char delimiter, bool withHeaders,
                               const std::string& fieldNames, const std::string& dateFormat,
                               const std::string& timeFormat, char decimalSeparator) {
    if (Active()) CheckBrowseMode();
    CheckTransferDelimiter(delimiter, decimalSeparator, dateFormat, timeFormat);
    std::vector<TKXDBFieldDescriptor> descs;
    if (!withHeaders) {
        const std::vector<std::string> names = SplitNames(fieldNames);
        if (names.empty()) {
            for (std::int32_t p = 1; p <= cursor.CursorFieldCount(); ++p)
                descs.push_back(*cursor.GetFieldDescByIndex(p));
        } else {
            for (const std::string& n : names) {
                TKXDBFieldDescriptor d{};
                for (std::int32_t p = 1; p <= cursor.CursorFieldCount(); ++p)
                    if (SameText(cursor.GetFieldDescByIndex(p)->Name, n)) {
                        d = *cursor.GetFieldDescByIndex(p);
                        break;
                    }
                // A name that matches no field still takes its place, as an empty descriptor, so
                // the names after it keep their positions in the list.
                descs.push_back(d);
            }
        }
    }
    if (descs.size() > kMaxTransferFields) descs.resize(kMaxTransferFields);
    // Declared before guard and so destroyed after it: the cursor's own handlers are back before
    // the dataset resyncs. It runs on failure too, and swallows its errors because an exception
    // leaving a destructor ends the program.
    struct After {
        TKXDBDataSet& ds;
        ~After() {
            try {
                ds.AfterTransfer(true);
            } catch (...) {
            }
        }
    } after{*this};
    auto guard = InstallCallbacks(cursor, TProgressKind::Import, false);
    cursor.ImportTable(fileName, delimiter, descs, dateFormat, timeFormat, decimalSeparator, withHeaders,
                       static_cast<bool>(OnImportProgress));
}

void TKXDBDataSet::ExportTable(TKXDBCursor& cursor, const std::string& fileName, char delimiter, bool withHeaders,
                               const std::string& fieldNames, const std::string& dateFormat,
                               const std::string& timeFormat, char decimalSeparator) {
    if (Active()) CheckBrowseMode();
    CheckTransferDelimiter(delimiter, decimalSeparator, dateFormat, timeFormat);
    std::vector<TKXDBFieldDescriptor> descs;
    const std::vector<std::string> names = SplitNames(fieldNames);
    if (names.empty()) {
        for (std::int32_t p = 1; p <= cursor.CursorFieldCount(); ++p) descs.push_back(*cursor.GetFieldDescByIndex(p));
    } else {
        for (const std::string& n : names) {
            TKXDBFieldDescriptor d{};
            d.Name = n;  // the cursor refuses a name that is not its field
            descs.push_back(d);
        }
    }
    if (descs.size() > kMaxTransferFields) descs.resize(kMaxTransferFields);
    struct After {
        TKXDBDataSet& ds;
        ~After() {
            try {
                ds.AfterTransfer(false);
            } catch (...) {
            }
        }
    } after{*this};
    auto guard = InstallCallbacks(cursor, TProgressKind::Export, false);
    cursor.ExportTable(fileName, delimiter, descs, dateFormat, timeFormat, decimalSeparator, withHeaders,
                       static_cast<bool>(OnExportProgress));
}

void TKXDBDataSet::LoadFromStream(TKXDBCursor& cursor, const std::vector<std::uint8_t>& stream) {
    if (Active()) CheckBrowseMode();
    struct After {
        TKXDBDataSet& ds;
        ~After() {
            try {
                ds.AfterTransfer(true);
            } catch (...) {
            }
        }
    } after{*this};
    auto guard = InstallCallbacks(cursor, TProgressKind::Load, false);
    cursor.LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), false,
                          static_cast<bool>(OnLoadFromStreamProgress), 0);
}

void TKXDBDataSet::SaveToStream(TKXDBCursor& cursor, std::vector<std::uint8_t>& stream) {
    if (Active()) CheckBrowseMode();
    struct After {
        TKXDBDataSet& ds;
        ~After() {
            try {
                ds.AfterTransfer(false);
            } catch (...) {
            }
        }
    } after{*this};
    auto guard = InstallCallbacks(cursor, TProgressKind::Save, false);
    // Written to a local first, so the caller's stream keeps its old content if the save throws.
    // The buffer is then cut to the size the cursor reports.
    std::vector<std::uint8_t> image;
    std::int64_t size = 0;
    cursor.SaveToStream(image, size, static_cast<bool>(OnSaveToStreamProgress), 0);
    image.resize(static_cast<std::size_t>(size));
    stream = std::move(image);
}

}  // namespace kxdb
