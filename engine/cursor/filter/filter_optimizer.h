#pragma once
// TKXDBFilterOptimizer: rates the nodes of a filter's expression tree against
// the table's indexes, reorders AND chains, builds the key ranges of
// comparisons and the record sets of comparisons answered from an index.
//
// It works on the table only through a TKXDBFilterOptimizerView (the cursor's
// is TKXDBCursorFilterView) and keeps no state of its own between calls: the
// cursor makes one for each of its optimiser methods. The active index of the
// view is the index the key layouts, ranges and runs refer to; the methods
// that choose an index leave it active (ChooseFilterIndex) or restore the one
// that was active (GetExpressionOptimizeLevel, ComparisonRecordSet).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/filter/filter_optimizer_view.h"
#include "engine/cursor/filter/one_key_finds.h"

namespace kxdb {

class TKXDBExprToken;
// A comparison node reduced to column, operator and constants (defined with
// the optimiser).
struct TKXDBComparisonShape;

// Bytes of a key buffer: the largest key of a non-unique index (the key
// fields and the 4-byte RecordID). The cursor's key buffers have this size.
constexpr std::uint32_t kFilterKeyBufferSize = kMaxIndexKeyLength + 4;

class TKXDBFilterOptimizer {
public:
    explicit TKXDBFilterOptimizer(TKXDBFilterOptimizerView& view) : view_(view) {}
    TKXDBFilterOptimizer(const TKXDBFilterOptimizer&) = delete;
    TKXDBFilterOptimizer& operator=(const TKXDBFilterOptimizer&) = delete;

    // ---- levels ----
    // The level of an AND and of an OR of two rated operands.
    static std::uint8_t CombineOptimizeLevels(std::uint8_t left, std::uint8_t right);
    static std::uint8_t CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right);

    // ---- rating ----
    // Rates the tree's nodes (OptimizeLevel, OptimizeIndex and, with
    // estimate, EstimatedCount and Cost); returns the root's level. The
    // active index is restored afterwards.
    std::uint8_t GetExpressionOptimizeLevel(TKXDBExprToken* tree, bool estimate);
    // Rates a filter's tree, moves the best operands of its AND chains to
    // the front and, when that moved any, rates it again (rewritten tells);
    // returns the filter's level.
    std::uint8_t RateFilter(TKXDBExprToken* tree, bool estimate, bool& rewritten);
    // The estimates of the ratings that follow put the key they found for
    // an equality that at most one key can meet (a node "column = constant")
    // into finds; null: they are not kept.
    void KeepOneKeyFinds(TKXDBOneKeyFinds* finds) { finds_ = finds; }
    // Moves the best operand of every AND chain to the front (AndDepth and
    // Parent of the operands are set on the way); true when it moved any.
    static bool ReorderAndChains(TKXDBExprToken* tree, bool estimate);
    // True when an index qualifies for the field (its first key field, the
    // case flag on strings; the narrowest, the lowest slot on a tie); it
    // becomes the active index.
    bool ChooseFilterIndex(std::int32_t fieldNo, bool caseInsensitive);
    // Expected records of "column op constant" on the active index.
    std::int32_t EstimateComparisonCount(std::uint8_t op, const TKXDBExprToken& column, std::int32_t compareLength,
                                         const TKXDBExprToken& constant);

    // ---- key ranges of the active index ----
    // The inclusive key range of a comparison; the constant's key is in high
    // on entry.
    void BuildComparisonRange(std::uint8_t op, std::uint8_t fieldType, bool twoRange, bool constantIsNull,
                              std::uint8_t* low, std::uint8_t* high, std::int32_t compareLength,
                              std::uint16_t fieldKeySize);
    void LowestKey(std::uint8_t* key) const;
    void HighestKey(std::uint8_t* key) const;
    // One step of the key up (successor) or down (predecessor) in index
    // order at the precision of position.
    void SuccessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position, std::uint8_t fieldType);
    void PredecessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position, std::uint8_t fieldType);
    // The keys from low to high (0 / nothing when low is above high).
    std::int32_t CountKeysInRange(const std::uint8_t* low, const std::uint8_t* high);
    void CollectKeyRange(const std::uint8_t* low, const std::uint8_t* high, TKXDBSparseBitmap& set);

    // ---- groups ----
    // An index whose first key fields are exactly fieldNos (in any order)
    // and whose keys tell equal values of them by equal bytes: whole
    // numbers, dates, booleans and texts of a case-sensitive index. Returns
    // its slot (the narrowest) or -1; prefixBytes is the length of those
    // fields in its keys.
    int ChooseGroupIndex(const std::vector<std::int32_t>& fieldNos, std::uint32_t& prefixBytes) const;

    // ---- record sets ----
    // The record set of a comparison node (column against constant, compare
    // node, IN / NOT IN list, BETWEEN / NOT BETWEEN) from index ranges, with
    // the index the rating chose; the active index is restored afterwards.
    // True when the set came from the index's keys alone, exactly as the
    // record test would give it; false where records were read and tested
    // (no usable index, a run wider than the matches).
    bool ComparisonRecordSet(TKXDBExprToken& node, TKXDBSparseBitmap& set);

    // Whether a prefix comparison on a case-sensitive index is answered
    // from the keys' texts (on by default) instead of reading and testing
    // the records of the prefix's run; tests switch it off to compare.
    static void SetPrefixKeysAnswer(bool on);
    static bool PrefixKeysAnswer();
    // Whether the keys of an index (first key field of the given case
    // flag and order) tell a prefix comparison exactly by their texts:
    // case-sensitive keys and comparison, ascending, the switch on.
    static bool KeysTellPrefix(bool indexNoCase, bool descending, bool compareNoCase);
    // Whether a walk over a filter's records trusts the set of a filter
    // answered wholly from index keys while the table is unchanged since
    // its build (on by default) instead of testing each record it lands
    // on; tests switch it off to compare.
    static void SetTrustKeyAnsweredSets(bool on);
    static bool TrustKeyAnsweredSets();
    // Whether the estimate of an equality that at most one key of a unique
    // index can meet looks for that key once (on by default) instead of
    // counting the keys before and after it; tests switch it off to
    // compare.
    static void SetOneKeyEqualityByDefault(bool on);
    static bool OneKeyEqualityByDefault();
    // The same for a text column where different keys are different texts
    // (byte order, case-sensitive keys and comparison, whole texts; on by
    // default); tests switch it off to compare.
    static void SetOneKeyTextByDefault(bool on);
    static bool OneKeyTextByDefault();
    // Whether the build of a filter's record set takes the key that the
    // filter's rating found for such an equality (on by default) instead of
    // searching the index again; tests switch it off to compare.
    static void SetReuseOneKeyFindsByDefault(bool on);
    static bool ReuseOneKeyFindsByDefault();

    // ---- one key ----
    // For a node "column = constant" that at most one key of a unique index
    // can meet (see the estimates above): searches that key once and gives
    // its record (0 when no key equals the constant). False, without a
    // search, for every other node. The active index is restored.
    bool FindOneKeyRecord(TKXDBExprToken& node, std::uint32_t& recordNo);

private:
    // The lowest or highest key of the active index.
    void EdgeKey(std::uint8_t* key, bool highest) const;
    using KeyTest = TKXDBFilterOptimizerView::KeyTest;
    // Class of a key's first field relative to a constant (below, equal,
    // above; NULL on a non-string column).
    using KeyClass = std::function<int(const std::uint8_t* key)>;
    using Shape = TKXDBComparisonShape;

    void RateNode(TKXDBExprToken& node, const TKXDBExprToken* parent, bool estimate);
    void StepKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position, std::uint8_t fieldType,
                 bool up);

    // ---- shapes ----
    bool Analyze(TKXDBExprToken& node, Shape& s) const;
    bool NeedsRecordTest(const Shape& s) const;
    bool UsableIndex(std::uint32_t index, const Shape& s) const;

    // ---- key classes ----
    // The constant's key for the first key field: its NULL byte and the
    // field's key bytes (a NULL clears the whole buffer).
    void ConstantKey(const TKXDBExprToken& constant, std::uint8_t* key) const;
    KeyClass ExactClass(const Shape& s, const TKXDBExprToken& constant) const;
    KeyClass WideEqualClass(const Shape& s, const TKXDBExprToken& constant) const;

    // ---- runs of the active index ----
    std::int32_t CountRun(const KeyTest& before, const KeyTest& after);
    void CollectClass(const KeyClass& cls, int lo, int hi, TKXDBSparseBitmap& set);
    std::int32_t CountClass(const KeyClass& cls, int lo, int hi);
    void CollectAll(TKXDBSparseBitmap& set);
    std::int32_t CountAll();

    // ---- record sets and estimates ----
    void PositiveSet(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant, TKXDBSparseBitmap& set);
    std::int32_t PositiveCount(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant);
    bool AtMostOneKeyEquals(const Shape& s, const TKXDBExprToken& constant) const;
    std::int32_t EstimateOp(const Shape& s, std::uint8_t op, const TKXDBExprToken& constant);
    // True when the keys alone gave the set (no record was tested).
    bool PositiveNodeSet(TKXDBExprToken& node, const Shape& s, TKXDBSparseBitmap& set);
    // The positive set of a prefix comparison from the keys alone; false
    // where the keys cannot tell it exactly.
    bool CollectExactPrefix(const Shape& s, TKXDBSparseBitmap& set);

    TKXDBFilterOptimizerView& view_;
    TKXDBOneKeyFinds* finds_ = nullptr;
    // The node whose positive equality is being estimated while its find
    // is kept; null otherwise.
    const TKXDBExprToken* findNode_ = nullptr;
};

}  // namespace kxdb
