// Emptying a table in place.
#include "engine/cursor/maintenance/table_emptier.h"

#include "engine/cursor/cursor.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

void TKXDBTableEmptier::Empty() {
    const bool openedHere = !cursor_.Active();
    if (openedHere) cursor_.OpenCursor();
    try {
        EmptyOpenTable();
    } catch (...) {
        if (openedHere) {
            try {
                cursor_.CloseCursor();
            } catch (...) {
            }
        }
        throw;
    }
    if (openedHere) cursor_.CloseCursor();
}

void TKXDBTableEmptier::EmptyOpenTable() {
    TKXDBTableManager& table = *cursor_.TableManager();
    // The parameters live in index pages: they are read before the files
    // are cut and written again afterwards.
    cursor_.LoadTextIndexParams();
    table.TruncateFiles();
    cursor_.textParamsChanged_ = true;
    cursor_.SaveTextIndexParams();
    table.FlushBuffers(false, true, true, true, table.HasBlobFields());
    cursor_.SaveChangeCounters();
    cursor_.RecalcRangeAndFilters();
    cursor_.SetToBegin();
}

}  // namespace kxdb
