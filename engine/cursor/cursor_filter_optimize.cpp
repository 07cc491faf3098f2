// Filter optimisation of the cursor: its methods hand the work to a
// TKXDBFilterOptimizer (engine/cursor/filter/) that sees the cursor through a
// TKXDBCursorFilterView.
#include "engine/cursor/cursor.h"
#include "engine/cursor/filter/cursor_filter_view.h"
#include "engine/cursor/filter/filter_optimizer.h"

namespace kxdb {

// The view and the optimizer live on the stack for this one call, so nothing the optimizer holds
// itself carries over to the next. LocalRateFilter, in contrast, keeps one optimizer for a whole
// rating, because it attaches the filter's OneKeyFinds to it.
std::uint8_t TKXDBCursor::GetExpressionOptimizeLevel(TKXDBExprToken* tree, bool estimate) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).GetExpressionOptimizeLevel(tree, estimate);
}

// Static in the optimizer: the result follows from the two levels alone, so no view of the cursor
// is built.
std::uint8_t TKXDBCursor::CombineOptimizeLevels(std::uint8_t left, std::uint8_t right) {
    return TKXDBFilterOptimizer::CombineOptimizeLevels(left, right);
}

std::uint8_t TKXDBCursor::CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right) {
    return TKXDBFilterOptimizer::CombineOrOptimizeLevels(left, right);
}

// Needs no view either: the optimizer gets only the tree and the estimate flag, no table or index.
bool TKXDBCursor::ReorderAndChains(TKXDBExprToken* tree, bool estimate) {
    return TKXDBFilterOptimizer::ReorderAndChains(tree, estimate);
}

bool TKXDBCursor::ChooseFilterIndex(std::int32_t fieldNo, bool caseInsensitive) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).ChooseFilterIndex(fieldNo, caseInsensitive);
}

std::int32_t TKXDBCursor::EstimateComparisonCount(std::uint8_t op, const TKXDBExprToken& column,
                                                  std::int32_t compareLength, const TKXDBExprToken& constant) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).EstimateComparisonCount(op, column, compareLength, constant);
}

void TKXDBCursor::BuildComparisonRange(std::uint8_t op, std::uint8_t fieldType, bool twoRange, bool constantIsNull,
                                       std::uint8_t* low, std::uint8_t* high, std::int32_t compareLength,
                                       std::uint16_t fieldKeySize) {
    TKXDBCursorFilterView view(*this);
    TKXDBFilterOptimizer(view).BuildComparisonRange(op, fieldType, twoRange, constantIsNull, low, high,
                                                    compareLength, fieldKeySize);
}

std::int32_t TKXDBCursor::CountKeysInRange(const std::uint8_t* low, const std::uint8_t* high) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).CountKeysInRange(low, high);
}

// ComputeRangeRecords hands in a set already cleared and sized to the record slots, and skips the
// call when the low key sorts after the high key.
void TKXDBCursor::CollectKeyRange(const std::uint8_t* low, const std::uint8_t* high, TKXDBSparseBitmap& set) {
    TKXDBCursorFilterView view(*this);
    TKXDBFilterOptimizer(view).CollectKeyRange(low, high, set);
}

// The key bounds only read the key layout: the view of a const cursor does
// not change it.
void TKXDBCursor::LowestKey(std::uint8_t* key) const {
    TKXDBCursorFilterView view(const_cast<TKXDBCursor&>(*this));
    TKXDBFilterOptimizer(view).LowestKey(key);
}

void TKXDBCursor::HighestKey(std::uint8_t* key) const {
    TKXDBCursorFilterView view(const_cast<TKXDBCursor&>(*this));
    TKXDBFilterOptimizer(view).HighestKey(key);
}

void TKXDBCursor::SuccessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position,
                               std::uint8_t fieldType) {
    TKXDBCursorFilterView view(*this);
    TKXDBFilterOptimizer(view).SuccessorKey(key, copy, position, fieldType);
}

void TKXDBCursor::PredecessorKey(std::uint8_t* key, const std::uint8_t* copy, std::int32_t position,
                                 std::uint8_t fieldType) {
    TKXDBCursorFilterView view(*this);
    TKXDBFilterOptimizer(view).PredecessorKey(key, copy, position, fieldType);
}

std::int32_t TKXDBCursor::GroupCountIndex(const std::vector<std::int32_t>& fieldNos, std::uint32_t& prefixBytes) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).ChooseGroupIndex(fieldNos, prefixBytes);
}

void TKXDBCursor::VisitIndexKeys(std::uint8_t index, const std::function<void()>& start,
                                 const std::function<bool(const std::uint8_t* key, std::uint32_t recordNo)>& visit) {
    ReadBracket bracket(*this);
    TKXDBCursorFilterView view(*this);
    {
        // Held only for this inner block, so it is released before bracket.End(), and also when
        // start or visit throws.
        const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view.SaveIndex();
        view.SetActiveIndex(index);
        // A walk that keeps starting over meets a damaged index.
        for (int restarts = 0;; CountIndexRestart(restarts)) {
            // Runs before every pass, not just the first. The caller must reset here whatever
            // visit gathers: if a pass breaks off after 3 keys, the next one would otherwise count
            // those 3 twice.
            start();
            if (view.VisitKeys(visit)) break;
        }
    }
    bracket.End();
}

// Calls group once for each distinct key prefix, in index order, with the first key of the group
// and its number of keys. A false result comes before start or group has been called, so the
// caller can still count another way.
bool TKXDBCursor::CountIndexKeyGroups(std::uint8_t index, std::uint32_t prefixBytes, const std::function<void()>& start,
                                      const std::function<void(const std::uint8_t* key, std::uint32_t recordNo,
                                                               std::int64_t keys)>& group) {
    ReadBracket bracket(*this);
    TKXDBCursorFilterView view(*this);
    {
        const std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> saved = view.SaveIndex();
        view.SetActiveIndex(index);
        // Tested after the switch, since the key layout is that of the active index. A prefix of 0
        // bytes would make all keys equal, and one longer than the key would compare past its end.
        if (noKeyStatistics_ || prefixBytes == 0 || prefixBytes > keySize_) return false;
        std::uint32_t off = 0;
        // Looks at each field that begins inside the prefix; a field takes its key size plus one
        // byte. With key sizes 4 and 10, a prefix of 5 checks only the first field, a prefix of 6
        // both.
        for (int i = 0; i < keyFieldCount_ && off < prefixBytes; ++i) {
            if (keyFieldCollated_[static_cast<std::size_t>(i)]) return false;
            off += keyFieldKeySizes_[static_cast<std::size_t>(i)] + 1;
        }
        TKXDBKeyBuffer first{};
        TKXDBKeyBuffer next{};
        // Captures first by reference, so once first takes over next the same lambda tests against
        // the new group.
        const auto compare = [&](const std::uint8_t* key) { return CompareKeys(key, first.data(), prefixBytes); };
        // A walk that keeps starting over meets a damaged index.
        for (int restarts = 0;; CountIndexRestart(restarts)) {
            start();
            bool restart = false;
            std::uint32_t recordNo = 0;
            // The predicate marks keys to skip; being false for every key, it yields the first key
            // of the index.
            bool more = view.FirstKeyFrom([](const std::uint8_t*) { return false; }, first.data(), recordNo, restart);
            while (more) {
                const std::int32_t keys = view.CountKeys([&](const std::uint8_t* k) { return compare(k) < 0; },
                                                         [&](const std::uint8_t* k) { return compare(k) > 0; });
                group(first.data(), recordNo, keys);
                // Skips past the current group: prefixes A A A B B C give A with 3, B with 2, C
                // with 1. The key goes into next because the search still compares with first.
                more = view.FirstKeyFrom([&](const std::uint8_t* k) { return compare(k) <= 0; }, next.data(),
                                         recordNo, restart);
                first = next;
            }
            // The inner loop ends both at the end of the index and on a broken walk; only restart
            // tells them apart. Groups already reported by a broken pass are reported again, so
            // start must discard them.
            if (!restart) break;
        }
    }
    bracket.End();
    return true;
}

// EvaluateNodeRecordSet takes a true result as "index keys alone gave the set", which later lets
// RetestRecord use the bit instead of evaluating the record. It intersects the start set itself
// afterwards.
bool TKXDBCursor::ComparisonRecordSet(TKXDBExprToken& node, TKXDBSparseBitmap& set) {
    TKXDBCursorFilterView view(*this);
    return TKXDBFilterOptimizer(view).ComparisonRecordSet(node, set);
}

}  // namespace kxdb
