#pragma once
// TKXDBCursorFilterView: the filter optimiser's view of a table cursor. It
// reads the cursor's table, active index and key layout, walks the runs of
// the active index with TKXDBIndexIterator, saves and restores the active
// index with the cursor's place on it, and tests records with the
// expression evaluator. The cursor makes one for each optimiser call.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/cursor/filter/filter_optimizer_view.h"

namespace kxdb {

class TKXDBCursor;

class TKXDBCursorFilterView final : public TKXDBFilterOptimizerView {
public:
    explicit TKXDBCursorFilterView(TKXDBCursor& cursor) : c_(cursor) {}

    bool TableOpen() const override;
    const TKXDBFieldDescriptor* TableField(std::int32_t fieldNo) const override;
    std::uint32_t RecordSlotCount() const override;
    std::uint16_t RecordSize() const override;
    int SecondaryIndexCount() const override;
    const TKXDBIndexDescriptor& IndexDesc(int slot) const override;
    TKXDBLocaleID Locale() const override;
    const TKXDBSortTable* SortTable() const override;

    std::uint8_t ActiveIndex() const override;
    void SetActiveIndex(std::uint8_t slot) override;
    std::unique_ptr<SavedIndex> SaveIndex() override;
    std::uint16_t KeySize() const override;
    std::uint8_t KeyFieldCount() const override;
    const TKXDBFieldDescriptor* KeyField(int i) const override;
    bool IsKeyFieldDescending(int i) const override;
    bool KeyCaseInsensitive() const override;
    std::uint8_t KeyCompression() const override;
    bool KeyNoStatistics() const override;
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const override;
    void FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const override;

    std::int32_t CountKeys(const KeyTest& before, const KeyTest& after) override;
    std::int32_t CountKeysOfOne(const KeyTest& before, const KeyTest& after) override;
    bool FindKeyOfOne(const KeyTest& before, const KeyTest& after, std::int32_t& count,
                      std::uint32_t& recordNo) override;
    bool FindKeyOfClass(KeyClassRef cls, bool descending, std::int32_t& count, std::uint32_t& recordNo) override;
    void CollectKeys(const KeyTest& before, const KeyTest& after, TKXDBSparseBitmap& set) override;
    bool CollectKeysWhere(const KeyTest& before, const KeyTest& after, const KeyTest& keep,
                          TKXDBSparseBitmap& set) override;

    void TestRecords(TKXDBExprToken& node, TKXDBSparseBitmap& set, bool want) override;

    // Whether a switch of the active index while a SaveIndex is held only
    // loads the index's key layout (on by default) instead of switching the
    // cursor as SetActiveIndex does (which also makes every live record
    // visible again); tests switch it off to compare.
    static void SetLightIndexSwitchByDefault(bool on);
    static bool LightIndexSwitchByDefault();

    // Every key of the active index in index order with its record number,
    // until visit gives false; false when the walk had to start over (the
    // keys visited so far are then void).
    using KeyVisit = std::function<bool(const std::uint8_t* key, std::uint32_t recordNo)>;
    bool VisitKeys(const KeyVisit& visit);
    // The first key of the active index for which before does not hold
    // (copied to key, its record to recordNo); false at the end of the
    // index, or when the walk must start over (restart set).
    bool FirstKeyFrom(const KeyTest& before, std::uint8_t* key, std::uint32_t& recordNo, bool& restart);

private:
    class IndexState;
    // Number of keys for which test holds (a prefix of the index order).
    std::int64_t CountPrefix(const KeyTest& test, bool& restart);
    // Adds the record numbers of the run's keys to out; false on a restart.
    bool WalkRun(const KeyTest& before, const KeyTest& after, const KeyTest* keep, TKXDBSparseBitmap& out);
    void CollectRun(const KeyTest& before, const KeyTest& after, const KeyTest* keep, TKXDBSparseBitmap& set);

    TKXDBCursor& c_;
    // SaveIndex states alive: a switch within them is put back at their end.
    int savedDepth_ = 0;
};

}  // namespace kxdb
