#pragma once
// The few private parts of a cursor that the data transfers (delimited-text
// import and export, table streams) work with besides its public methods.
#include <cstdint>

#include "engine/cursor/cursor.h"

namespace kxdb {

class TKXDBTransferAccess {
public:
    // The field number that Get/SetFieldData take for a cursor descriptor.
    static std::int32_t FieldAccessNumber(const TKXDBCursor& cursor, const TKXDBFieldDescriptor& desc) {
        return cursor.FieldAccessNumber(desc);
    }
    // The report LastImportReport shows.
    static TKXDBCursor::TKXDBImportReport& ImportReport(TKXDBCursor& cursor) { return cursor.lastImportReport_; }
    // Puts back a range as RangeActive, RangeStartKey and RangeEndKey showed
    // it (keys and flag only; the caller recomputes the filter state).
    static void RestoreRange(TKXDBCursor& cursor, bool active, const TKXDBKeyBuffer& start, const TKXDBKeyBuffer& end) {
        cursor.rangeStartKey_ = start;
        cursor.rangeEndKey_ = end;
        cursor.rangeKeysUnset_ = false;
        cursor.rangeActive_ = active;
    }
};

}  // namespace kxdb
