// The filter optimiser driven through a view of its own, without a table:
// which index a comparison is rated on and with what estimate and cost (the
// figures come only from the view: key counts, key size, compression, record
// size), how an AND is demoted and reordered by those figures, and which
// index answers a comparison's record set, with the active index given back.
#include "engine/cursor/filter/filter_optimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_parser.h"
#include "engine/cursor/expr/expr_tree.h"
#include "engine/cursor/expr/expr_verifier.h"

using namespace kxdb;

namespace {

// Table: 1 Id Integer, 2 I Integer, 3 N Integer; record n has Id n.
// Indexes: 0 primary (Id), 1 "ByIId" (I, Id) the wider one on I, listed
// first, 2 "ByI" (I) the narrower one, 3 "ByIAgain" (I) as narrow, found
// later. N has no index.
constexpr std::uint8_t kPrimary = 0;
constexpr std::uint8_t kByIId = 1;
constexpr std::uint8_t kByI = 2;
constexpr std::uint8_t kByIAgain = 3;

struct Row {
    std::int32_t Id = 0;
    std::optional<std::int32_t> I;
    std::int32_t N = 0;
};

// Reads the columns of a Row for the evaluator.
void ReadColumn(const void* row, TKXDBExprToken& column) {
    std::memset(column.Data.get(), 0, column.DataCapacity);
    if (row == nullptr) {
        column.IsNull = true;
        return;
    }
    const Row& r = *static_cast<const Row*>(row);
    std::optional<std::int32_t> v;
    if (column.FieldNo == 1) v = r.Id;
    if (column.FieldNo == 2) v = r.I;
    if (column.FieldNo == 3) v = r.N;
    column.IsNull = !v;
    if (v) std::memcpy(column.Data.get(), &*v, 4);
}

bool IsTrue(TKXDBExprToken& node, const Row& row) {
    ExprEvaluate(node, &row, 0, ReadColumn);
    return !node.IsNull && node.Data && (node.Data[0] != 0 || node.Data[1] != 0);
}

// A table held in memory: sorted key lists per index, counted by scanning.
class FakeView final : public TKXDBFilterOptimizerView {
public:
    explicit FakeView(std::vector<Row> rows) : rows_(std::move(rows)) {
        for (int n = 1; n <= 3; ++n) {
            TKXDBFieldDescriptor& f = fields_[static_cast<std::size_t>(n - 1)];
            f.FieldNo = static_cast<std::int16_t>(n);
            f.Name = n == 1 ? "Id" : (n == 2 ? "I" : "N");
            f.FieldType = kxftInteger;
            f.DerivePhysical();
        }
        Define(kPrimary, {1}, true);
        Define(kByIId, {2, 1}, false);
        Define(kByI, {2}, false);
        Define(kByIAgain, {2}, false);
    }

    // ---- what the tests set and read ----
    std::vector<Row> rows_;
    std::array<TKXDBIndexDescriptor, kIndexSlotCount> indexes_{};
    std::uint16_t recordSize_ = 64;
    std::uint8_t active_ = kPrimary;
    int countCalls_ = 0;
    int savedOpen_ = 0;  // saved index states not yet given back
    std::vector<std::uint8_t> collectedOn_;
    int testedRecords_ = 0;

    const TKXDBFieldDescriptor& Field(int n) const { return fields_[static_cast<std::size_t>(n - 1)]; }

    // ---- the view ----
    bool TableOpen() const override { return true; }
    const TKXDBFieldDescriptor* TableField(std::int32_t n) const override {
        return n >= 1 && n <= 3 ? &fields_[static_cast<std::size_t>(n - 1)] : nullptr;
    }
    std::uint32_t RecordSlotCount() const override { return static_cast<std::uint32_t>(rows_.size()); }
    std::uint16_t RecordSize() const override { return recordSize_; }
    int SecondaryIndexCount() const override { return 3; }
    const TKXDBIndexDescriptor& IndexDesc(int slot) const override {
        return indexes_[static_cast<std::size_t>(slot)];
    }
    TKXDBLocaleID Locale() const override { return 0; }
    const TKXDBSortTable* SortTable() const override { return nullptr; }

    std::uint8_t ActiveIndex() const override { return active_; }
    void SetActiveIndex(std::uint8_t slot) override { active_ = slot; }
    std::unique_ptr<SavedIndex> SaveIndex() override { return std::make_unique<Saved>(*this); }
    std::uint16_t KeySize() const override { return Active().KeySize; }
    std::uint8_t KeyFieldCount() const override { return Active().KeyFieldCount; }
    const TKXDBFieldDescriptor* KeyField(int i) const override {
        return TableField(Active().KeyFields[static_cast<std::size_t>(i)]);
    }
    bool IsKeyFieldDescending(int) const override { return false; }
    bool KeyCaseInsensitive() const override { return false; }
    std::uint8_t KeyCompression() const override { return Active().Compression; }
    bool KeyNoStatistics() const override { return Active().NoKeyStatistics; }
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const override {
        const int c = std::memcmp(a, b, length);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    void FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const override {
        for (std::uint32_t i = k; i < KeySize(); ++i) key[i] = high ? 0xFF : 0x00;
    }

    std::int32_t CountKeys(const KeyTest& before, const KeyTest& after) override {
        ++countCalls_;
        std::int32_t n = 0;
        for (const Key& k : Keys())
            if (!before(k.Bytes.data()) && !after(k.Bytes.data())) ++n;
        return n;
    }
    void CollectKeys(const KeyTest& before, const KeyTest& after, TKXDBSparseBitmap& set) override {
        collectedOn_.push_back(active_);
        if (set.Size() < RecordSlotCount()) set.SetSize(RecordSlotCount());
        for (const Key& k : Keys())
            if (!before(k.Bytes.data()) && !after(k.Bytes.data())) set.SetBit(k.RecordNo);
    }
    void TestRecords(TKXDBExprToken& node, TKXDBSparseBitmap& set, bool want) override {
        std::uint32_t n = 0;
        std::vector<std::uint32_t> drop;
        while (set.FindNext(n)) {
            ++testedRecords_;
            if (IsTrue(node, rows_[n - 1]) != want) drop.push_back(n);
        }
        for (std::uint32_t r : drop) set.ClearBit(r);
    }

private:
    struct Key {
        std::vector<std::uint8_t> Bytes;
        std::uint32_t RecordNo = 0;
    };
    class Saved final : public SavedIndex {
    public:
        explicit Saved(FakeView& v) : v_(v), index_(v.active_) { ++v_.savedOpen_; }
        ~Saved() override {
            v_.active_ = index_;
            --v_.savedOpen_;
        }

    private:
        FakeView& v_;
        std::uint8_t index_;
    };

    const TKXDBIndexDescriptor& Active() const { return indexes_[active_]; }

    void Define(std::uint8_t slot, std::vector<std::int16_t> fields, bool unique) {
        TKXDBIndexDescriptor& d = indexes_[slot];
        d.Unique = unique;
        d.KeyFieldCount = static_cast<std::uint8_t>(fields.size());
        d.KeySize = static_cast<std::uint16_t>(fields.size() * 5 + (unique ? 0 : 4));
        for (std::size_t i = 0; i < fields.size(); ++i) d.KeyFields[i] = fields[i];
    }

    // The active index's keys in index order: presence byte and key bytes
    // per field, the record number behind them in a non-unique index.
    std::vector<Key> Keys() const {
        const TKXDBIndexDescriptor& d = Active();
        std::vector<Key> keys;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            Key k;
            k.RecordNo = static_cast<std::uint32_t>(r + 1);
            for (int i = 0; i < d.KeyFieldCount; ++i) {
                const int field = d.KeyFields[static_cast<std::size_t>(i)];
                std::optional<std::int32_t> v = field == 1 ? rows_[r].Id : (field == 2 ? rows_[r].I : rows_[r].N);
                std::uint8_t bytes[5] = {0, 0, 0, 0, 0};
                if (v) {
                    bytes[0] = 1;
                    EncodeIntegerKey(*v, bytes + 1);
                }
                k.Bytes.insert(k.Bytes.end(), bytes, bytes + 5);
            }
            if (!d.Unique) {
                for (int s = 24; s >= 0; s -= 8) k.Bytes.push_back(static_cast<std::uint8_t>(k.RecordNo >> s));
            }
            k.Bytes.resize(kFilterKeyBufferSize, 0);
            keys.push_back(std::move(k));
        }
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            return std::memcmp(a.Bytes.data(), b.Bytes.data(), d.KeySize) < 0;
        });
        return keys;
    }

    std::array<TKXDBFieldDescriptor, 3> fields_{};
};

class FilterOptimizerViewTest : public ::testing::Test {
protected:
    FilterOptimizerViewTest() : view(MakeRows()), optimizer(view) {}

    // 40 records: I cycles through -2..8 with duplicates, every ninth NULL.
    static std::vector<Row> MakeRows() {
        std::vector<Row> rows;
        for (std::int32_t n = 1; n <= 40; ++n) {
            Row r;
            r.Id = n;
            if (n % 9 != 4) r.I = (n * 7) % 11 - 2;
            r.N = n % 3;
            rows.push_back(r);
        }
        return rows;
    }

    // The filter text parsed, checked against the view's fields and prepared
    // for evaluation, as a cursor's filter holds it.
    TKXDBExprTreePtr Prepared(const std::string& text) {
        TKXDBExprParser parser;
        TKXDBExprTreePtr parsed = parser.ParseFilterExpression(text);
        TKXDBExprVerifier verifier;
        verifier.ColumnResolver = [&](TKXDBExprToken& column) {
            for (int n = 1; n <= 3; ++n) {
                const TKXDBFieldDescriptor& f = view.Field(n);
                if (UpperCaseText(0, column.ColumnName) != UpperCaseText(0, f.Name)) continue;
                column.FieldNo = f.FieldNo;
                column.DataType = f.FieldType;
                column.SubType = f.SubType;
                column.Scale = f.PhysicalScale;
                column.SetDataSize(static_cast<std::int32_t>(f.PhysicalSize));
                return true;
            }
            return false;
        };
        verifier.Verify(parsed.get(), true, true, false);
        TKXDBExprTreePtr prepared = ExprPrepareForEvaluation(parsed.get(), 0, false, false, ReadColumn);
        EXPECT_TRUE(prepared) << text;
        return prepared;
    }

    std::int32_t Count(bool (*pred)(const Row&)) const {
        return static_cast<std::int32_t>(std::count_if(view.rows_.begin(), view.rows_.end(), pred));
    }

    // Index cost of count keys of the narrow index (9-byte keys).
    static std::int64_t IndexCost(std::int64_t count, double share) {
        const std::int64_t bytes = count * 9;
        return bytes + static_cast<std::int64_t>(static_cast<double>(bytes) * share);
    }

    std::set<std::uint32_t> Bits(const TKXDBSparseBitmap& set) const {
        std::set<std::uint32_t> out;
        std::uint32_t n = 0;
        while (set.FindNext(n)) out.insert(n);
        return out;
    }

    std::set<std::uint32_t> Evaluated(TKXDBExprToken& node) const {
        std::set<std::uint32_t> out;
        for (std::size_t r = 0; r < view.rows_.size(); ++r)
            if (IsTrue(node, view.rows_[r])) out.insert(static_cast<std::uint32_t>(r + 1));
        return out;
    }

    FakeView view;
    TKXDBFilterOptimizer optimizer;
};

// ---- rating ------------------------------------------------------------------------

TEST_F(FilterOptimizerViewTest, ComparisonsAreRatedOnTheNarrowestIndexWithItsKeyCounts) {
    struct Case {
        const char* Text;
        std::uint8_t Level;
        std::uint32_t Index;
        std::int32_t Expected;
    } cases[] = {
        {"I = 5", 2, kByI, Count([](const Row& r) { return r.I == 5; })},
        // <> counts every key but the equal ones: the NULL rows included.
        {"I <> 5", 2, kByI, Count([](const Row& r) { return r.I != 5; })},
        {"I > 5", 2, kByI, Count([](const Row& r) { return r.I && *r.I > 5; })},
        {"I IN (1, 3)", 2, kByI, Count([](const Row& r) { return r.I == 1 || r.I == 3; })},
        {"I BETWEEN 0 AND 3", 2, kByI,
         std::min(Count([](const Row& r) { return r.I && *r.I >= 0; }),
                  Count([](const Row& r) { return r.I && *r.I <= 3; }))},
        {"I = NULL", 2, kByI, Count([](const Row& r) { return !r.I; })},
        {"Id <= 10", 2, kPrimary, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Text);
        TKXDBExprTreePtr tree = Prepared(k.Text);
        view.active_ = kByIId;
        EXPECT_EQ(optimizer.GetExpressionOptimizeLevel(tree.get(), true), k.Level);
        EXPECT_EQ(tree->OptimizeIndex, k.Index);
        EXPECT_EQ(tree->EstimatedCount, k.Expected);
        if (k.Index == kByI) {
            EXPECT_EQ(tree->Cost, IndexCost(k.Expected, 0.4));
        }
        // The index the rating chose is not left active.
        EXPECT_EQ(view.active_, kByIId);
        EXPECT_EQ(view.savedOpen_, 0);
    }

    // A column without an index: a full scan of every slot.
    TKXDBExprTreePtr scan = Prepared("N = 1");
    EXPECT_EQ(optimizer.GetExpressionOptimizeLevel(scan.get(), true), KXDB_OPTIMIZE_NONE);
    EXPECT_EQ(scan->EstimatedCount, 40);
    EXPECT_EQ(scan->Cost, 40 * 64);

    // A compressed index reads fewer bytes.
    view.indexes_[kByI].Compression = icDuplicateByte;
    TKXDBExprTreePtr eq = Prepared("I = 5");
    optimizer.GetExpressionOptimizeLevel(eq.get(), true);
    EXPECT_EQ(eq->Cost, IndexCost(eq->EstimatedCount, 0.3));
}

TEST_F(FilterOptimizerViewTest, AnIndexWithoutKeyStatisticsIsEstimatedAtNothingAndNotCounted) {
    view.indexes_[kByI].NoKeyStatistics = true;
    TKXDBExprTreePtr tree = Prepared("I BETWEEN 0 AND 3 OR I <> 2");
    EXPECT_EQ(optimizer.GetExpressionOptimizeLevel(tree.get(), true), KXDB_OPTIMIZE_FULL);
    EXPECT_EQ(tree->EstimatedCount, 0);
    EXPECT_EQ(tree->Cost, 0);
    EXPECT_EQ(view.countCalls_, 0);
    // Its ranges still give the records.
    TKXDBExprToken& between = *tree->Left;
    TKXDBSparseBitmap set;
    optimizer.ComparisonRecordSet(between, set);
    EXPECT_EQ(Bits(set), Evaluated(between));
}

TEST_F(FilterOptimizerViewTest, AndDemotionAndOrderFollowTheViewsRecordSize) {
    // I >= 0 holds for most records, I = 5 for a few. Scanning the few is
    // cheaper than the wide range while records are small, not when they are
    // large.
    struct Case {
        std::uint16_t RecordSize;
        std::uint8_t WideLevel;
        std::uint8_t RootLevel;
    } cases[] = {{40, KXDB_OPTIMIZE_NONE, KXDB_OPTIMIZE_PARTIAL}, {4000, KXDB_OPTIMIZE_FULL, KXDB_OPTIMIZE_FULL}};
    for (const Case& k : cases) {
        SCOPED_TRACE("record size " + std::to_string(k.RecordSize));
        view.recordSize_ = k.RecordSize;
        TKXDBExprTreePtr tree = Prepared("I >= 0 AND I = 5");
        EXPECT_EQ(optimizer.GetExpressionOptimizeLevel(tree.get(), true), k.RootLevel);
        EXPECT_EQ(tree->Left->OptimizeLevel, k.WideLevel);
        EXPECT_EQ(tree->Right->OptimizeLevel, KXDB_OPTIMIZE_FULL);
        // The cheap operand moves to the front either way.
        EXPECT_TRUE(TKXDBFilterOptimizer::ReorderAndChains(tree.get(), true));
        EXPECT_EQ(ExprToText(tree->Left), "I = 5");
    }
}

// ---- record sets -------------------------------------------------------------------

TEST_F(FilterOptimizerViewTest, RecordSetsComeFromTheRatedIndexAndLeaveTheActiveIndex) {
    struct Case {
        const char* Text;
        int Index;  // force this index instead of the rated one (-1: keep)
        std::uint8_t CollectedOn;
    } cases[] = {
        {"I > 5", -1, kByI},
        {"I > 5", kByIId, kByIId},
        {"I <> 5", -1, kByI},  // the complement of = with the NULL rows
        {"I = NULL", -1, kByI},
        {"I NOT BETWEEN 0 AND 3", kByIId, kByIId},
        {"I IN (1, 3, 99)", -1, kByI},
        {"Id >= 38", -1, kPrimary},
        // An index that no longer fits the column is replaced by the rule.
        {"I < 0", kPrimary, kByI},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.Text) + " index " + std::to_string(k.Index));
        TKXDBExprTreePtr tree = Prepared(k.Text);
        view.active_ = kPrimary;
        optimizer.GetExpressionOptimizeLevel(tree.get(), false);
        if (k.Index >= 0) tree->OptimizeIndex = static_cast<std::uint32_t>(k.Index);
        view.collectedOn_.clear();
        TKXDBSparseBitmap set;
        optimizer.ComparisonRecordSet(*tree, set);
        EXPECT_EQ(Bits(set), Evaluated(*tree));
        ASSERT_FALSE(view.collectedOn_.empty());
        EXPECT_EQ(view.collectedOn_.front(), k.CollectedOn);
        EXPECT_EQ(view.active_, kPrimary);
        EXPECT_EQ(view.savedOpen_, 0);
        EXPECT_EQ(view.testedRecords_, 0);
    }
}

TEST_F(FilterOptimizerViewTest, ANodeNoIndexAnswersIsTestedRecordByRecord) {
    TKXDBExprTreePtr tree = Prepared("N = 1");
    view.active_ = kByIId;
    TKXDBSparseBitmap set;
    optimizer.ComparisonRecordSet(*tree, set);
    EXPECT_EQ(Bits(set), Evaluated(*tree));
    EXPECT_EQ(view.collectedOn_, std::vector<std::uint8_t>{kPrimary});
    EXPECT_EQ(view.testedRecords_, 40);
    EXPECT_EQ(view.active_, kByIId);
}

}  // namespace
