// Import and export of delimited text: the cursor's methods check the
// cursor and hand the work to TKXDBTableImporter and TKXDBTableExporter
// (engine/cursor/maintenance/), or to the server for a remote cursor.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/maintenance/table_exporter.h"
#include "engine/cursor/maintenance/table_importer.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

// ---------------------------------------------------------------------------
// Field numbers
// ---------------------------------------------------------------------------

std::int32_t TKXDBCursor::FieldAccessNumber(const TKXDBFieldDescriptor& desc) const {
    // With fieldsByNumber_ set, a local cursor answers with the descriptor's own number. A remote
    // cursor skips this even when the flag is set and goes by position below.
    if (fieldsByNumber_ && !IsRemote()) return desc.FieldNo;
    // The match is by address, not by name or number, so a copy of a descriptor is not found here.
    // Positions count from 1: the third entry gives 3, even if its FieldNo is 7.
    for (std::size_t i = 0; i < fieldDescs_.size(); ++i)
        if (fieldDescs_[i].get() == &desc) return static_cast<std::int32_t>(i + 1);
    // A descriptor that is not one of this cursor's own objects falls back to its FieldNo; no
    // error is raised.
    return desc.FieldNo;
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

std::uint32_t TKXDBCursor::ImportTable(const std::string& fileName, char delimiter,
                                       const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                       const std::string& dateFormat, const std::string& timeFormat,
                                       char decimalSeparator, bool headerLine, bool progressWanted) {
    // Tested before the read-only check, so a cursor without a table manager reports KXDB_OSEBADF
    // whatever its mode.
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    CheckNotReadOnly();
    return backend_->ImportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator,
                                 headerLine, progressWanted);
}

// Makes no open or read-only check of its own: ImportTable does both before the backend is called,
// so a direct caller must have done the same. The progress flag has no effect here.
std::uint32_t TKXDBCursor::LocalImportTable(const std::string& fileName, char delimiter,
                                            const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                            const std::string& dateFormat, const std::string& timeFormat,
                                            char decimalSeparator, bool headerLine, bool /*progressWanted*/) {
    // The values are matched by position: the two chars and the two format strings could be
    // swapped without a compile error.
    const TKXDBDelimitedTextFormat format{delimiter, dateFormat, timeFormat, decimalSeparator, headerLine};
    return TKXDBTableImporter(*this, format, fieldDescs).Run(fileName);
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

std::uint32_t TKXDBCursor::ExportTable(const std::string& fileName, char delimiter,
                                       const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                       const std::string& dateFormat, const std::string& timeFormat,
                                       char decimalSeparator, bool headerLine, bool progressWanted) {
    // Unlike ImportTable there is no read-only check here, so a read-only cursor still reaches the
    // backend.
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    return backend_->ExportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator,
                                 headerLine, progressWanted);
}

// Relies on ExportTable for the open check and ignores the progress flag, as the local import
// does.
std::uint32_t TKXDBCursor::LocalExportTable(const std::string& fileName, char delimiter,
                                            const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                            const std::string& dateFormat, const std::string& timeFormat,
                                            char decimalSeparator, bool headerLine, bool /*progressWanted*/) {
    // Filled in the same order as for the import, so equal arguments describe the same text layout
    // in both directions.
    const TKXDBDelimitedTextFormat format{delimiter, dateFormat, timeFormat, decimalSeparator, headerLine};
    // The exporter takes the field list with Run, whereas the importer gets it on construction.
    return TKXDBTableExporter(*this, format).Run(fileName, fieldDescs);
}

}  // namespace kxdb
