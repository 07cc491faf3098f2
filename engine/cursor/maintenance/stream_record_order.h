#pragma once
// Record-number order for the change lists of the table streams: the cursor
// is switched to record-number order without a range, and back to its
// index and range afterwards (the filter state recomputed, the cursor
// resynchronized).
#include <cstdint>

#include "engine/cursor/cursor.h"

namespace kxdb {

class TKXDBStreamRecordOrder {
public:
    explicit TKXDBStreamRecordOrder(TKXDBCursor& cursor) : cursor_(cursor) {}

    // Remembers index and range and switches to record-number order.
    void Enter();
    // Puts index and range back (nothing when Enter was not called).
    void Leave();

private:
    TKXDBCursor& cursor_;
    bool entered_ = false;
    std::uint8_t index_ = 0;
    bool rangeActive_ = false;
    TKXDBKeyBuffer rangeStart_{};
    TKXDBKeyBuffer rangeEnd_{};
};

}  // namespace kxdb
