#pragma once
// What the delimited-text import and export share: the text format the
// caller passes and the cursor fields of a column list.
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"

namespace kxdb {

// One line per record, values separated by Delimiter, an optional first line
// of field names. Dates, times and numbers use the formats given (a
// timestamp is the date format, a blank and the time format).
struct TKXDBDelimitedTextFormat {
    char Delimiter = ',';
    std::string DateFormat;
    std::string TimeFormat;
    char DecimalSeparator = '.';
    bool HeaderLine = false;
};

// The cursor field of each entry of a column list (copies of the cursor's
// descriptors, found again by name); null for an entry without a name.
// KXDB_OUTOFRANGE for a name that is no field of the cursor.
inline std::vector<const TKXDBFieldDescriptor*> DelimitedColumns(TKXDBCursor& cursor,
                                                                const std::vector<TKXDBFieldDescriptor>& fieldDescs) {
    std::vector<const TKXDBFieldDescriptor*> columns;
    columns.reserve(fieldDescs.size());
    for (const TKXDBFieldDescriptor& entry : fieldDescs)
        columns.push_back(entry.Name.empty() ? nullptr : cursor.FindFieldDesc(entry.Name));
    return columns;
}

}  // namespace kxdb
