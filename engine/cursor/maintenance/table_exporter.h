#pragma once
// Export of the visible records of a cursor as delimited text.
//
// One line per record in the cursor's order, range and filter; one column
// per entry of the column list (an entry without a name gives an empty
// column), with a first line of field names when the format asks for it.
// Strings are put in double quotes (inner quotes doubled); NULL values and
// BLOB fields give empty columns; numbers, dates and times use the format's
// separator and formats. Any other value that the import would not read
// back as it stands (it holds the delimiter or a double quote, starts with
// a quote or a blank, or is empty but not NULL) is quoted the same way. A
// value the format cannot carry at all (a line break; raw bytes with a NUL
// byte before their end) refuses the export. The text goes through
// TKXDBExportFileWriter, so a failed or refused export leaves no partial
// file and an older file as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/maintenance/delimited_text.h"

namespace kxdb {

class TKXDBTableExporter {
public:
    TKXDBTableExporter(TKXDBCursor& cursor, const TKXDBDelimitedTextFormat& format);

    // Writes the file; returns the number of records written.
    // KXDB_EXPORTERROR for an empty column list or a value that cannot be
    // written.
    std::uint32_t Run(const std::string& fileName, const std::vector<TKXDBFieldDescriptor>& fieldDescs);

private:
    // The text of one field value (empty for NULL and BLOB).
    std::string ExportValueText(const TKXDBFieldDescriptor& desc, const std::uint8_t* record);
    // The text as the column holds it: as it stands or quoted; a line break
    // refuses the export.
    std::string DelimitedValue(const TKXDBFieldDescriptor& desc, const std::string& text, bool alwaysQuoted);
    // KXDB_EXPORTERROR: the field's value in the current record holds what.
    [[noreturn]] void RaiseNotCarried(const TKXDBFieldDescriptor& desc, const std::string& what);

    TKXDBCursor& cursor_;
    TKXDBDelimitedTextFormat format_;
    // The record being written (from 1).
    std::uint32_t record_ = 0;
};

}  // namespace kxdb
