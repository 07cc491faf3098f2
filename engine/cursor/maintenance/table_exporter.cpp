#include "engine/cursor/maintenance/table_exporter.h"

#include <algorithm>
#include <cstring>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/maintenance/transfer_access.h"
#include "engine/storage/maintenance/export_file_writer.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Longest value text that is converted.
constexpr std::size_t kMaxValueText = 512;
// Scratch buffer of one value conversion: any field value and the text of
// any value fit.
constexpr std::size_t kValueScratchSize = 1024;

constexpr const char* kNoExportFields = "No fields specified for export data";
constexpr const char* kExportValueError = "Error exporting data value";

bool IsDateTimeType(EngineFieldType type) { return type == kxftDate || type == kxftTime || type == kxftTimestamp; }
bool IsNumberTextType(EngineFieldType type) { return type == kxftFloat || type == kxftBCD; }

}  // namespace

TKXDBTableExporter::TKXDBTableExporter(TKXDBCursor& cursor, const TKXDBDelimitedTextFormat& format)
    : cursor_(cursor), format_(format) {}

std::string TKXDBTableExporter::ExportValueText(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) {
    if (desc.FieldType == kxftBLOB) return {};
    std::vector<std::uint8_t> value(std::max<std::size_t>(kValueScratchSize, desc.PhysicalSize + 1u), 0);
    bool isNull = true;
    cursor_.GetFieldData(TKXDBTransferAccess::FieldAccessNumber(cursor_, desc), record, value.data(), isNull);
    if (isNull) return {};

    bool converted = false;
    if (IsNumberTextType(desc.FieldType)) {
        converted = ExportNumberValueToText(value.data(), value.size(), desc.FieldType, format_.DecimalSeparator);
    } else if (IsDateTimeType(desc.FieldType)) {
        converted = ExportDateTimeValueToText(value.data(), value.size(), desc.FieldType, format_.DateFormat,
                                              format_.TimeFormat);
    } else {
        converted = ConvertFieldValue(desc.FieldType, desc.PhysicalSize, desc.PhysicalScale, kxftString,
                                      static_cast<std::uint16_t>(kMaxValueText + 1), 0, value.data());
    }
    if (!converted) {
        TKXDBErrorItems items = cursor_.ErrorItems();
        items.Field = desc.Name;
        items.Message = kExportValueError;
        kxdb::RaiseError(KXDB_EXPORTERROR, items);
    }
    const char* chars = reinterpret_cast<const char*>(value.data());
    const std::size_t length = strnlen(chars, value.size());
    // Raw bytes end at their first NUL byte in the text: bytes after it
    // would be lost without a word.
    if (desc.FieldType == kxftBytes || desc.FieldType == kxftVarBytes) {
        const std::size_t stored = std::min<std::size_t>(desc.PhysicalSize, value.size());
        for (std::size_t i = length; i < stored; ++i)
            if (value[i] != 0) RaiseNotCarried(desc, "a NUL byte");
    }
    return DelimitedValue(desc, std::string(chars, length), desc.FieldType == kxftString);
}

void TKXDBTableExporter::RaiseNotCarried(const TKXDBFieldDescriptor& desc, const std::string& what) {
    TKXDBErrorItems items = cursor_.ErrorItems();
    items.Field = desc.Name;
    items.Message = "The value of field " + desc.Name + " in record " + std::to_string(record_) + " holds " + what +
                    ", which a delimited text file cannot carry; nothing was exported";
    kxdb::RaiseError(KXDB_EXPORTERROR, items);
}

std::string TKXDBTableExporter::DelimitedValue(const TKXDBFieldDescriptor& desc, const std::string& text,
                                               bool alwaysQuoted) {
    // A quoted value ends in its own line: a line break cannot be carried.
    if (text.find_first_of("\r\n") != std::string::npos) RaiseNotCarried(desc, "a line break");
    // The import reads a value as it stands unless it holds the delimiter
    // or a double quote, starts with a quote or a blank (blanks before a
    // value are skipped), or is empty (an empty column is NULL): such a
    // value goes in double quotes as a string always does.
    const bool quoted = alwaysQuoted || text.empty() || text.find(format_.Delimiter) != std::string::npos ||
                        text.find('"') != std::string::npos || text.front() == '\'' || text.front() == ' ';
    if (!quoted) return text;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::uint32_t TKXDBTableExporter::Run(const std::string& fileName,
                                      const std::vector<TKXDBFieldDescriptor>& fieldDescs) {
    if (fieldDescs.empty()) {
        TKXDBErrorItems items = cursor_.ErrorItems();
        items.Message = kNoExportFields;
        kxdb::RaiseError(KXDB_EXPORTERROR, items);
    }
    const std::vector<const TKXDBFieldDescriptor*> columns = DelimitedColumns(cursor_, fieldDescs);

    // Removes its temporary file on every path that does not commit.
    TKXDBExportFileWriter out(fileName, cursor_.ErrorItems(), format_.Delimiter);
    out.Open();

    if (format_.HeaderLine)
        for (std::size_t i = 0; i < columns.size(); ++i)
            out.PutValue(columns[i] == nullptr || columns[i]->Name.empty()
                             ? std::string()
                             : DelimitedValue(*columns[i], columns[i]->Name, false),
                         i + 1 == columns.size());

    std::uint32_t written = 0;
    TKXDBProgressReporter progress(cursor_.GetProgressStep(), [this](std::int32_t p) { cursor_.DoProgress(p); });
    const std::int64_t total = cursor_.GetRecordCount();
    std::vector<std::uint8_t> record(cursor_.RecordSize(), 0);
    cursor_.SetToBegin();
    while (cursor_.GetNextRecord(record.data()) == KXDB_READ_OK) {
        ++record_;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string value =
                columns[i] != nullptr ? ExportValueText(*columns[i], record.data()) : std::string();
            out.PutValue(value, i + 1 == columns.size());
        }
        ++written;
        if (total > 0) progress.Update(written, total);
    }
    out.Commit();
    progress.Finish();
    return written;
}

}  // namespace kxdb
