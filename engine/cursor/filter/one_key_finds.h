#pragma once
// The keys an estimate found for equalities that at most one key of a
// unique index can meet: the rating of a filter searches for that key
// anyway, and the build of the filter's record set takes the record it
// found instead of searching the index again.
#include <array>
#include <cstdint>

namespace kxdb {

class TKXDBExprToken;

struct TKXDBOneKeyFind {
    // The comparison node (column = constant) the estimate was made for.
    const TKXDBExprToken* Node = nullptr;
    // The index searched.
    std::uint8_t Index = 0;
    // The record of the one key found; 0 when no key equals the constant.
    std::uint32_t RecordNo = 0;
};

// A few finds of one rating (an AND of several such equalities is rare;
// finds beyond the capacity are not kept and those nodes are searched again).
class TKXDBOneKeyFinds {
public:
    void Clear() { count_ = 0; }
    bool Empty() const { return count_ == 0; }
    void Add(const TKXDBOneKeyFind& find) {
        for (int i = 0; i < count_; ++i) {
            if (items_[static_cast<std::size_t>(i)].Node == find.Node) {
                items_[static_cast<std::size_t>(i)] = find;
                return;
            }
        }
        if (count_ < static_cast<int>(items_.size())) items_[static_cast<std::size_t>(count_++)] = find;
    }
    // The find of the node; null when there is none.
    const TKXDBOneKeyFind* Of(const TKXDBExprToken* node) const {
        for (int i = 0; i < count_; ++i)
            if (items_[static_cast<std::size_t>(i)].Node == node) return &items_[static_cast<std::size_t>(i)];
        return nullptr;
    }

private:
    std::array<TKXDBOneKeyFind, 4> items_{};
    int count_ = 0;
};

}  // namespace kxdb
