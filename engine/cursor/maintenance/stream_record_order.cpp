/*
 * Switches a cursor to record-number order and back; Enter saves index and range before changing
 * either, and Leave acts only after an Enter.
 */
#include "engine/cursor/maintenance/stream_record_order.h"

#include "engine/cursor/maintenance/transfer_access.h"

namespace kxdb {

void TKXDBStreamRecordOrder::Enter() {
    index_ = cursor_.ActiveIndex();
    rangeActive_ = cursor_.RangeActive();
    rangeStart_ = cursor_.RangeStartKey();
    rangeEnd_ = cursor_.RangeEndKey();
    entered_ = true;
    cursor_.ClearRange();
    cursor_.SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    cursor_.RecalcRangeAndFilters();
}

void TKXDBStreamRecordOrder::Leave() {
    if (!entered_) return;
    cursor_.SetActiveIndex(index_);
    // The index is set first because the saved range keys were built for it.
    TKXDBTransferAccess::RestoreRange(cursor_, rangeActive_, rangeStart_, rangeEnd_);
    cursor_.UpdateFilterState();
    cursor_.Resynchronize();
}

}  // namespace kxdb
