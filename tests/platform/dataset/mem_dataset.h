/*
 * Provides the storage behind the abstract dataset, plus helpers that record what happens to it.
 * GetRecord moves the cursor and copies a row into a record buffer, fields read and write that
 * copy, and InternalPost puts it back into Rows. Navigation, counting and key search share one
 * visibility test, so range and filter apply to them alike. Columns must be filled before Open,
 * which builds the field definitions from them. The logging helpers append to a list owned by the
 * test, which must outlive the objects writing to it.
 */
#pragma once
// A small in-memory dataset for the dataset-layer tests: rows in a vector, a
// cursor position between -1 (before the first row) and the row count (after
// the last), bookmarks made of the row's id. Every record-access operation is
// written to an optional log, and a hook can make edit, post or delete fail.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/db_dataset.h"

namespace kxtest {

using namespace kxplatform;

// Values holds one entry per column, in column order. An Id of 0 marks a record not yet stored,
// since row ids start at 1.
struct MemRecord : TRecordData {
    int Id = 0;
    std::vector<TVariant> Values;
};

class TMemDataSet : public TDataSet {
public:
    // The position in Columns matters: a field's FieldNo minus 1 is the index of its value in each
    // row.
    struct Column {
        std::string Name;
        TFieldType Type;
        int Size = 0;
        bool Required = false;
    };
    // Id stays with the row while its index shifts, so bookmarks survive inserts and deletes of
    // other rows.
    struct Row {
        int Id;
        std::vector<TVariant> Values;
    };

    std::vector<Column> Columns;
    std::vector<Row> Rows;
    // Not owned; null switches logging off. The list must outlive the dataset, whose destructor
    // may still log InternalClose.
    std::vector<std::string>* Log = nullptr;
    // Called with "edit", "post" or "delete" before the operation; may throw.
    std::function<void(const std::string&)> FailHook;
    bool ReadOnlyData = false;
    // Only rows whose column holds this value are visible (a range).
    std::optional<std::pair<std::string, TVariant>> Range;

    // Closing has to happen here: once this destructor is done, virtual calls no longer reach the
    // overrides below. Exceptions are swallowed because one leaving a destructor ends the program.
    ~TMemDataSet() override {
        try {
            Close();
        } catch (...) {
        }
    }

    // Give one value per column, in column order: the range test and the key search index a row by
    // column without checking its length.
    void AddRow(std::vector<TVariant> values) { Rows.push_back({nextId_++, std::move(values)}); }

    bool CanModify() const override { return !ReadOnlyData; }

    int RecordCount() const override {
        int n = 0;
        for (std::size_t i = 0; i < Rows.size(); ++i)
            if (Visible(static_cast<int>(i))) ++n;
        return n;
    }

    // Gives the 1-based place among the visible rows, not the index in Rows. If a range hides the
    // first row, the second one has number 1. The result is -1 without a bookmark or when its row
    // is gone or hidden.
    int RecNo() const override {
        const TBookmark b = GetBookmark();
        if (b.empty()) return -1;
        int n = 0;
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            if (!Visible(static_cast<int>(i))) continue;
            ++n;
            if (Rows[i].Id == std::stoi(b)) return n;
        }
        return -1;
    }

    // The empty check must come first, as std::stoi throws on empty text. A row hidden by range or
    // filter still counts as valid.
    bool BookmarkValid(const TBookmark& b) override { return !b.empty() && IndexOfId(std::stoi(b)) >= 0; }

    // Orders by position, not by id: a row with id 4 inserted at index 1 comes before the row with
    // id 2 behind it. A vanished row has index -1 and sorts before existing ones.
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override {
        if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
        const int ia = IndexOfId(std::stoi(a)), ib = IndexOfId(std::stoi(b));
        return ia < ib ? -1 : (ia == ib ? 0 : 1);
    }

    // Key search: SetKey enters the set-key state on the key buffer, GotoKey
    // leaves it and moves to the first row matching the key values given.
    void SetKey() {
        CheckBrowseMode();
        // Null means "do not compare this column", so this also forgets the previous search. The
        // buffer needs its full length because SetFieldData raises on an index outside it.
        key_.Values.assign(Columns.size(), TVariant::Null());
        SetState(TDataSetState::dsSetKey);
    }
    bool GotoKey() {
        // In the set-key state this just returns to browsing and keeps the key values for the loop
        // below. In plain browse state the base class raises instead.
        Post();
        for (std::size_t i = 0; i < Rows.size(); ++i) {
            if (!Visible(static_cast<int>(i)) || !Matches(Rows[i], key_)) continue;
            GotoBookmark(std::to_string(Rows[i].Id));
            return true;
        }
        // Without a match the cursor has not been moved, but the set-key state has already ended.
        return false;
    }

    // In the set-key state there is no record to write, so only the state changes and key_ is
    // kept. Cancel does the same but also clears the key.
    void Post() override {
        if (State() == TDataSetState::dsSetKey) {
            SetState(TDataSetState::dsBrowse);
            return;
        }
        TDataSet::Post();
    }
    void Cancel() override {
        if (State() == TDataSetState::dsSetKey) {
            key_.Values.assign(Columns.size(), TVariant::Null());
            SetState(TDataSetState::dsBrowse);
            return;
        }
        TDataSet::Cancel();
    }

    using TDataSet::Resync;

protected:
    void Note(const std::string& s) const {
        if (Log) Log->push_back(s);
    }

    void InternalOpen() override {
        Note("InternalOpen");
        open_ = true;
        // Before the first row, so that the first gmNext delivers row 0.
        pos_ = -1;
    }
    void InternalClose() override {
        Note("InternalClose");
        // Rows stay as they are, so a reopened dataset shows the same data.
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override {
        for (const Column& c : Columns) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
    }
    // The casts to MemRecord in the methods below rely on the buffers being created here.
    std::unique_ptr<TRecordData> AllocRecordBuffer() override { return std::make_unique<MemRecord>(); }

    // Moves pos_ as mode asks, then copies the row found there. At either end the buffer is left
    // untouched and pos_ parks just outside the rows, so a step back in the other direction finds
    // the nearest visible row. Only gmCurrent looks at doCheck.
    TGetResult GetRecord(TRecordData& buffer, TGetMode mode, bool doCheck) override {
        const int n = static_cast<int>(Rows.size());
        switch (mode) {
            case TGetMode::gmCurrent:
                // The bounds must be tested first, since Visible indexes Rows without a check.
                if (pos_ < 0 || pos_ >= n || !Visible(pos_)) {
                    if (doCheck) throw EDatabaseError("Kein aktueller Datensatz");
                    return TGetResult::grError;
                }
                break;
            case TGetMode::gmNext: {
                int p = pos_ < 0 ? 0 : pos_ + 1;
                while (p < n && !Visible(p)) ++p;
                // Keeps repeated steps at the end from drifting: with 3 rows and pos_ 3, p becomes
                // 4 but 3 is stored.
                pos_ = std::min(p, n);
                if (p >= n) return TGetResult::grEOF;
                break;
            }
            case TGetMode::gmPrior: {
                // From behind the end the search starts at the last row: with 3 rows and pos_ 3 it
                // begins at 2.
                int p = pos_ >= n ? n - 1 : pos_ - 1;
                while (p >= 0 && !Visible(p)) --p;
                pos_ = std::max(p, -1);
                if (p < 0) return TGetResult::grBOF;
                break;
            }
        }
        auto& r = static_cast<MemRecord&>(buffer);
        r.Id = Rows[static_cast<std::size_t>(pos_)].Id;
        r.Values = Rows[static_cast<std::size_t>(pos_)].Values;
        r.Bookmark = std::to_string(r.Id);
        return TGetResult::grOK;
    }

    // Both ends park the cursor outside the rows, so the following gmNext or gmPrior also skips
    // hidden rows.
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = static_cast<int>(Rows.size()); }

    bool GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) override {
        const auto& r = static_cast<const MemRecord&>(buffer);
        const auto i = static_cast<std::size_t>(field.FieldNo() - 1);
        // A field number of 0 wraps to a huge index and is caught here too, so a field without a
        // column reads as null.
        if (i >= r.Values.size()) return false;
        value = r.Values[i];
        return !value.IsNull();
    }
    void SetFieldData(const TField& field, TRecordData& buffer, const TVariant& value) override {
        auto& r = static_cast<MemRecord&>(buffer);
        // Unlike reading, writing to a field without a column raises std::out_of_range.
        r.Values.at(static_cast<std::size_t>(field.FieldNo() - 1)) = value;
    }
    void InternalInitRecord(TRecordData& buffer) override {
        auto& r = static_cast<MemRecord&>(buffer);
        r.Id = 0;
        r.Values.assign(Columns.size(), TVariant::Null());
    }
    void InternalEdit() override {
        Note("InternalEdit");
        // Runs before the old values are saved, so a hook that throws leaves old_ as it was.
        if (FailHook) FailHook("edit");
        old_.Values = static_cast<MemRecord*>(ActiveBuffer())->Values;
    }
    void InternalInsert() override {
        Note("InternalInsert");
        // A new record has no former values, so each reads as null.
        old_.Values.assign(Columns.size(), TVariant::Null());
    }
    void InternalPost() override {
        Note("InternalPost");
        // Comes before any change to Rows, so a failing post leaves the data as it was.
        if (FailHook) FailHook("post");
        auto* r = static_cast<MemRecord*>(ActiveBuffer());
        if (State() == TDataSetState::dsEdit) {
            Rows.at(static_cast<std::size_t>(pos_)).Values = r->Values;
        } else {
            // A cursor before the first row (-1) inserts at 0, and one after the last inserts at
            // the end, which appends. The new row becomes the current one.
            const int at = std::clamp(pos_, 0, static_cast<int>(Rows.size()));
            Rows.insert(Rows.begin() + at, Row{nextId_++, r->Values});
            pos_ = at;
        }
    }
    void InternalCancel() override { Note("InternalCancel"); }
    void InternalDelete() override {
        Note("InternalDelete");
        if (FailHook) FailHook("delete");
        // pos_ is not moved: it now points at the row that followed, or equals the row count if
        // the last one went. It must be on a row when this is called.
        Rows.erase(Rows.begin() + pos_);
    }
    void InternalGotoBookmark(const TBookmark& b) override {
        const int i = IndexOfId(std::stoi(b));
        pos_ = i;  // -1 when gone: no current record
    }
    void InternalHandleException(const std::exception& e) override { Note(std::string("HandleException: ") + e.what()); }
    TRecordData* GetOldValueBuffer() override { return &old_; }
    TRecordData* GetKeyBuffer() override { return &key_; }

    int IndexOfId(int id) const {
        for (std::size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].Id == id) return static_cast<int>(i);
        return -1;
    }

private:
    // Compares as text, so the number 2 matches "2", and case counts. A key with nothing but nulls
    // matches any row.
    bool Matches(const Row& row, const MemRecord& key) const {
        for (std::size_t c = 0; c < key.Values.size(); ++c)
            if (!key.Values[c].IsNull() && !(row.Values[c].AsString() == key.Values[c].AsString())) return false;
        return true;
    }

    // Applies the range first and then the filter. The index must be valid. A range naming an
    // unknown column hides nothing.
    bool Visible(int i) const {
        const Row& row = Rows[static_cast<std::size_t>(i)];
        if (Range) {
            for (std::size_t c = 0; c < Columns.size(); ++c)
                if (SameText(Columns[c].Name, Range->first) && !(row.Values[c].AsString() == Range->second.AsString()))
                    return false;
        }
        if (Filtered()) {
            // The filter sees a copy in a buffer of its own, so testing rows while counting does
            // not disturb the record buffers.
            filterBuf_.Values = row.Values;
            filterBuf_.Id = row.Id;
            // RecordCount and RecNo are const while FilterRecord is not, hence the cast and the
            // mutable buffer.
            return const_cast<TMemDataSet*>(this)->FilterRecord(filterBuf_);
        }
        return true;
    }

    bool open_ = false;
    int pos_ = -1;
    int nextId_ = 1;
    MemRecord old_;
    MemRecord key_;
    mutable MemRecord filterBuf_;
};

// Logs the events of a dataset, a data source and a data link into one list.
class TLogLink : public TDataLink {
public:
    explicit TLogLink(std::vector<std::string>& log) : log_(log) {}

protected:
    void ActiveChanged() override { log_.push_back("link.ActiveChanged"); }
    void EditingChanged() override { log_.push_back("link.EditingChanged"); }
    void CheckBrowseMode() override { log_.push_back("link.CheckBrowseMode"); }
    void DataSetChanged() override { log_.push_back("link.DataSetChanged"); }
    void DataSetScrolled(int) override { log_.push_back("link.DataSetScrolled"); }
    void RecordChanged(const TField* f) override {
        // A null field is logged as "-".
        log_.push_back(std::string("link.RecordChanged:") + (f ? f->FieldName() : "-"));
    }
    void UpdateData() override { log_.push_back("link.UpdateData"); }

private:
    std::vector<std::string>& log_;
};

inline void LogEvents(TDataSet& ds, std::vector<std::string>& log) {
    // The handlers keep a reference to the caller's list, not to this helper, so they stay valid
    // after LogEvents returns. Handlers set earlier are replaced.
    auto note = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    ds.BeforeOpen = note("BeforeOpen");
    ds.AfterOpen = note("AfterOpen");
    ds.BeforeClose = note("BeforeClose");
    ds.AfterClose = note("AfterClose");
    ds.BeforeScroll = note("BeforeScroll");
    ds.AfterScroll = note("AfterScroll");
    ds.BeforeEdit = note("BeforeEdit");
    ds.AfterEdit = note("AfterEdit");
    ds.BeforeInsert = note("BeforeInsert");
    ds.AfterInsert = note("AfterInsert");
    ds.BeforePost = note("BeforePost");
    ds.AfterPost = note("AfterPost");
    ds.BeforeCancel = note("BeforeCancel");
    ds.AfterCancel = note("AfterCancel");
    ds.BeforeDelete = note("BeforeDelete");
    ds.AfterDelete = note("AfterDelete");
    ds.OnNewRecord = note("OnNewRecord");
}

inline void LogSource(TDataSource& src, std::vector<std::string>& log) {
    src.OnStateChange = [&log](TDataSource& s) {
        log.push_back(std::string("source.StateChange:") + DataSetStateName(s.State()));
    };
    src.OnDataChange = [&log](TDataSource&, TField* f) {
        log.push_back(std::string("source.DataChange:") + (f ? f->FieldName() : "-"));
    };
    src.OnUpdateData = [&log](TDataSource&) { log.push_back("source.UpdateData"); };
}

// The message of what f throws; empty when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& f) {
    // Catches any std::exception, not just database errors, so a test comparing the text also
    // notices an unexpected kind. Other thrown types pass through.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A pupil table of three rows with persistent fields: ID, Name, Vorname,
// Klasse (read-only) and the calculated field Anzeige.
inline void FillPupils(TMemDataSet& ds) {
    // Columns are replaced but rows are appended, so a second call would double them. On a fresh
    // dataset the row ids 1 to 3 equal the values of the ID column.
    ds.Columns = {{"ID", TFieldType::ftInteger, 0, true},
                  {"Name", TFieldType::ftString, 30, true},
                  {"Vorname", TFieldType::ftString, 30, false},
                  {"Klasse", TFieldType::ftString, 5, false}};
    ds.AddRow({1, "Adler", "Anna", "5a"});
    ds.AddRow({2, "Becker", "Ben", "5b"});
    ds.AddRow({3, "Cohen", "Clara", "6a"});
}

}  // namespace kxtest
