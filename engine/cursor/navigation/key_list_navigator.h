// The filtered key list: index order with record sets whose visible records
// were collected, with their keys, into a sorted list for the active index.
// The position is the cursor's KeyListPos; each move seeks the entry's key
// in the index, so the page copy, slot and ordinal of index order hold too.
#pragma once

#include "engine/cursor/navigation/index_navigator.h"

namespace kxdb {

class TKXDBKeyListNavigator final : public TKXDBIndexNavigator {
public:
    explicit TKXDBKeyListNavigator(TKXDBCursor& cursor) : TKXDBIndexNavigator(cursor) {}

    void First() override;
    void Last() override;
    void Step(std::int32_t n) override;
    // Binary search over the entries by their ordinals.
    void GotoOrdinal(std::int32_t n) override;
};

}  // namespace kxdb
