#pragma once
// TKXDBFilterOptimizerView: what the filter optimiser sees of a table cursor.
//
// The optimiser rates expression nodes, builds key ranges and the record sets
// of comparisons; everything it reads or does on the table goes through this
// interface: the table's fields, indexes, locale and record figures, the
// active index with its key layout, the count and the collection of the keys
// of a run of the active index, and the per-record test of a node.
// TKXDBCursorFilterView is the cursor's implementation; tests drive the
// optimiser through small views of their own, without a table.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/base/containers.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBExprToken;

class TKXDBFilterOptimizerView {
public:
    // A test of a key of the active index (its first KeySize bytes).
    using KeyTest = std::function<bool(const std::uint8_t* key)>;

    // Puts the active index and the cursor's place on it back when it is
    // destroyed.
    class SavedIndex {
    public:
        virtual ~SavedIndex() = default;
    };

    virtual ~TKXDBFilterOptimizerView() = default;

    // ---- the table ----
    // False while no table is open (nothing else is asked then).
    virtual bool TableOpen() const = 0;
    // The table's field of that number; null when there is none.
    virtual const TKXDBFieldDescriptor* TableField(std::int32_t fieldNo) const = 0;
    // Highest physical record number, deleted slots included.
    virtual std::uint32_t RecordSlotCount() const = 0;
    virtual std::uint16_t RecordSize() const = 0;
    // Number of secondary indexes (slots 1..count; slot 0 is the primary).
    virtual int SecondaryIndexCount() const = 0;
    virtual const TKXDBIndexDescriptor& IndexDesc(int slot) const = 0;
    virtual TKXDBLocaleID Locale() const = 0;
    // The locale's sort table; null for byte order.
    virtual const TKXDBSortTable* SortTable() const = 0;

    // ---- the active index and its key layout ----
    virtual std::uint8_t ActiveIndex() const = 0;
    // Makes slot the active index and loads its key layout.
    virtual void SetActiveIndex(std::uint8_t slot) = 0;
    virtual std::unique_ptr<SavedIndex> SaveIndex() = 0;
    virtual std::uint16_t KeySize() const = 0;
    virtual std::uint8_t KeyFieldCount() const = 0;
    // The table field of key field i (0-based); null for RecordID and hash.
    virtual const TKXDBFieldDescriptor* KeyField(int i) const = 0;
    virtual bool IsKeyFieldDescending(int i) const = 0;
    virtual bool KeyCaseInsensitive() const = 0;
    virtual std::uint8_t KeyCompression() const = 0;
    // The index keeps no subtree counts: it cannot count the keys of a run.
    virtual bool KeyNoStatistics() const = 0;
    // -1, 0 or 1 for a below, equal to or above b within length bytes, in
    // the order of the active index.
    virtual int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const = 0;
    // Completes a key from byte k on with the lowest or highest values.
    virtual void FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const = 0;

    // ---- runs of keys of the active index ----
    // A run is given by two tests: before holds on a prefix of the index
    // order, after on a suffix; the run is the keys for which neither holds.
    // The number of keys of the run (by the subtree counts).
    virtual std::int32_t CountKeys(const KeyTest& before, const KeyTest& after) = 0;
    // CountKeys of a run that holds at most one key (an equality on the
    // only field of a unique index): a view that can looks for the run's
    // first key once instead of counting the keys on both sides of it.
    virtual std::int32_t CountKeysOfOne(const KeyTest& before, const KeyTest& after) {
        return CountKeys(before, after);
    }
    // CountKeysOfOne that also gives the record of the key it found (0 when
    // the run is empty); false where the view cannot tell the record (the
    // optimiser then only counts).
    virtual bool FindKeyOfOne(const KeyTest& /*before*/, const KeyTest& /*after*/, std::int32_t& /*count*/,
                              std::uint32_t& /*recordNo*/) {
        return false;
    }
    // A key's class against a run: below 0 before it, 0 within it, above 0
    // after it, in the order of an ascending first field. A plain function
    // over its data: one call for each key tested.
    struct KeyClassRef {
        const void* data = nullptr;
        int (*classOf)(const void* data, const std::uint8_t* key) = nullptr;
        int operator()(const std::uint8_t* key) const { return classOf(data, key); }
    };
    // FindKeyOfOne of the run of the keys of class 0 (the first field
    // descending: the classes descend along the index).
    virtual bool FindKeyOfClass(KeyClassRef cls, bool descending, std::int32_t& count, std::uint32_t& recordNo) {
        const KeyTest before = [cls, descending](const std::uint8_t* k) {
            return descending ? cls(k) > 0 : cls(k) < 0;
        };
        const KeyTest after = [cls, descending](const std::uint8_t* k) { return descending ? cls(k) < 0 : cls(k) > 0; };
        return FindKeyOfOne(before, after, count, recordNo);
    }
    // Adds the record numbers of the run's keys to set (grown to the
    // record slots when smaller).
    virtual void CollectKeys(const KeyTest& before, const KeyTest& after, TKXDBSparseBitmap& set) = 0;
    // Adds the record numbers of the run's keys for which keep holds; false
    // (and set unchanged) where the view cannot test keys on the walk.
    virtual bool CollectKeysWhere(const KeyTest& /*before*/, const KeyTest& /*after*/, const KeyTest& /*keep*/,
                                  TKXDBSparseBitmap& /*set*/) {
        return false;
    }

    // ---- records ----
    // Clears from set every record for which node does not evaluate to
    // want (deleted records and records deleted meanwhile included).
    virtual void TestRecords(TKXDBExprToken& node, TKXDBSparseBitmap& set, bool want) = 0;
};

}  // namespace kxdb
