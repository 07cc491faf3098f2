// Import and export of delimited text.
//
// The import reads the file in pieces of 64 KiB. A piece is cut after its
// last line end (CR LF or LF alone); the incomplete line behind it moves to
// the front of the buffer and the next read fills the rest. A piece that
// holds no line end at all doubles the buffer, up to KXDB_IMPORT_MAX_LINE
// bytes; a longer line is refused with its line number. The tokenizer cuts
// each piece into values, delimiters and line ends; this file gives them
// their meaning: the header line maps names to columns (a name given twice
// is refused), every other line fills a record buffer (starting from the
// field defaults) that is appended at its line end. A value cut to what its
// field holds is reported (OnLog and the import report), a text that is no
// finite number is refused for a Float field.
//
// The export writes one line per visible record into a temporary file beside
// the target and renames it over the target only when every record was
// written; a failure removes the temporary file and leaves an older file as
// it was.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/base/datetime_text.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/storage/maintenance/import_tokenizer.h"
#include "engine/base/number_text.h"
#include "engine/base/os_services.h"
#include "engine/storage/files/file.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Text read (and written) in one piece; the buffer has one byte more for a
// closing NUL.
constexpr std::size_t kTextBufferSize = 65536;
// Longest value text that is converted; longer values are cut.
constexpr std::size_t kMaxValueText = 512;
// Scratch buffer of one value conversion: a value text (with terminator),
// any field value and the text of any value fit.
constexpr std::size_t kValueScratchSize = 1024;

constexpr const char* kNoFieldsSpecified = "No fields specified";
constexpr const char* kInvalidFieldCount = "Invalid number of fields";
constexpr const char* kNoExportFields = "No fields specified for export data";
constexpr const char* kExportValueError = "Error exporting data value";

// An operating-system file handle that is closed on every path.
class OSFile {
public:
    OSFile() = default;
    explicit OSFile(TKXDBOSHandle handle) : handle_(handle) {}
    ~OSFile() { Close(); }
    OSFile(const OSFile&) = delete;
    OSFile& operator=(const OSFile&) = delete;
    void Reset(TKXDBOSHandle handle) {
        Close();
        handle_ = handle;
    }
    bool Valid() const { return handle_ != kOSInvalidHandle; }
    TKXDBOSHandle Get() const { return handle_; }
    void Close() {
        if (handle_ != kOSInvalidHandle) OSCloseFile(handle_);
        handle_ = kOSInvalidHandle;
    }

private:
    TKXDBOSHandle handle_ = kOSInvalidHandle;
};

// Raises the engine code of the last system error, naming the file.
[[noreturn]] void RaiseFileError(const TKXDBCursor& cursor, const std::string& fileName) {
    const auto code = static_cast<std::uint16_t>(RecordFileOSError());
    TKXDBErrorItems items = cursor.ErrorItems();
    items.Message = fileName;
    kxdb::RaiseError(code, items);
}

bool IsDateTimeType(EngineFieldType type) { return type == kxftDate || type == kxftTime || type == kxftTimestamp; }
bool IsNumberTextType(EngineFieldType type) { return type == kxftFloat || type == kxftBCD; }

}  // namespace

// ---------------------------------------------------------------------------
// Column lists
// ---------------------------------------------------------------------------

const TKXDBFieldDescriptor* TKXDBCursor::ColumnField(const TKXDBFieldDescriptor& entry) {
    if (entry.Name.empty()) return nullptr;
    return FindFieldDesc(entry.Name);
}

std::int32_t TKXDBCursor::FieldAccessNumber(const TKXDBFieldDescriptor& desc) const {
    if (fieldsByNumber_ && !IsRemote()) return desc.FieldNo;
    for (std::size_t i = 0; i < fieldDescs_.size(); ++i)
        if (fieldDescs_[i].get() == &desc) return static_cast<std::int32_t>(i + 1);
    return desc.FieldNo;
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

struct TKXDBCursor::ImportState {
    explicit ImportState(TKXDBCursor* /*cursor*/) {}
    TKXDBImportParser parser;
    // The cursor field of each column; null for a skipped column.
    std::vector<const TKXDBFieldDescriptor*> columns;
    bool header = false;
    std::string dateFormat;
    std::string timeFormat;
    char decimalSeparator = '.';
    // Token state of the current line.
    bool firstToken = true;
    bool firstLine = true;
    bool content = false;
    bool lineHasTokens = false;
    bool valueSeen = false;  // the current column already has its value
    std::size_t column = 0;
    // The piece in the tokenizer is the last one of the file.
    bool endOfFile = false;
    bool finished = false;
    std::vector<std::uint8_t> record;
    std::uint32_t appended = 0;
    std::uint32_t lines = 0;
    std::uint32_t cutValues = 0;
};

// The file of a remote import or export is one on the server's side.
// handle, position, file name, delimiter (1), column count (2), column
// descriptors (768 each), date format, time format, decimal separator (1),
// header line (1), progress (1); reply: records appended or written (4),
// cursor state.
std::uint32_t TKXDBCursor::RemoteImportExport(std::uint16_t code, const std::string& fileName, char delimiter,
                                              const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                              const std::string& dateFormat, const std::string& timeFormat,
                                              char decimalSeparator, bool headerLine, bool progressWanted) {
    if (fieldDescs.size() > KXDB_CURSOR_FIELD_SLOTS) kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    TKXDBRemoteCursorRequest request(*this, code);
    TKXDBRemoteClient& client = request.Client();
    request.WritePosition();
    client.WriteRequestString(fileName);
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(delimiter));
    client.WriteRequestValue<std::uint16_t>(static_cast<std::uint16_t>(fieldDescs.size()));
    for (const TKXDBFieldDescriptor& desc : fieldDescs) {
        const TKXDBRemoteItem item = RemoteFieldDescriptorItem(desc);
        client.WriteRequestData(item.data(), static_cast<std::uint32_t>(item.size()));
    }
    client.WriteRequestString(dateFormat);
    client.WriteRequestString(timeFormat);
    client.WriteRequestValue<std::uint8_t>(static_cast<std::uint8_t>(decimalSeparator));
    client.WriteRequestBool(headerLine);
    client.WriteRequestBool(progressWanted);
    request.Exchange(TKXDBRemoteCursorRequest::TCallbackRoute::CursorProgress);
    const auto count = static_cast<std::uint32_t>(ReadRemoteExactValue(client, 4));
    request.ReadCursorState();
    return count;
}

std::uint32_t TKXDBCursor::ImportTable(const std::string& fileName, char delimiter,
                                       const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                       const std::string& dateFormat, const std::string& timeFormat,
                                       char decimalSeparator, bool headerLine, bool progressWanted) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    CheckNotReadOnly();
    return backend_->ImportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator,
                                 headerLine, progressWanted);
}

std::uint32_t TKXDBCursor::LocalImportTable(const std::string& fileName, char delimiter,
                                            const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                            const std::string& dateFormat, const std::string& timeFormat,
                                            char decimalSeparator, bool headerLine, bool /*progressWanted*/) {
    ImportState state(this);
    state.parser.Delimiter = delimiter;
    state.parser.ErrorCode = KXDB_IMPORTERROR;
    state.parser.TableName = GetDisplayName();
    state.parser.Context = KXDB_IMPORT_CONTEXT;
    state.header = headerLine;
    state.dateFormat = dateFormat;
    state.timeFormat = timeFormat;
    state.decimalSeparator = decimalSeparator;
    // With a header line the file names its columns.
    if (!headerLine)
        for (const TKXDBFieldDescriptor& entry : fieldDescs) state.columns.push_back(ColumnField(entry));

    OSFile file(OSOpenFile(fileName, true, true, false, false));
    if (!file.Valid()) RaiseFileError(*this, fileName);
    const std::int64_t fileSize = OSFileSize(file.Get());
    if (fileSize < 0) RaiseFileError(*this, fileName);

    state.record.assign(recordSize_, 0);
    InitRecord(state.record.data());
    lastImportReport_ = TKXDBImportReport{};
    // The report follows the import as far as it gets, also when it fails.
    struct ReportOnExit {
        TKXDBCursor& cursor;
        ImportState& state;
        ~ReportOnExit() {
            cursor.lastImportReport_.Lines = state.lines;
            cursor.lastImportReport_.Appended = state.appended;
            cursor.lastImportReport_.CutValues = state.cutValues;
            if (state.cutValues > KXDB_IMPORT_LOGGED_CUTS) {
                try {
                    cursor.DoLog("Import into " + state.parser.TableName + ": " + std::to_string(state.cutValues) +
                                 " values were cut to what their fields hold");
                } catch (...) {
                }
            }
        }
    } reportOnExit{*this, state};
    TKXDBProgressReporter progress(GetProgressStep(), [this](std::int32_t p) { DoProgress(p); });
    std::vector<char> buffer(kTextBufferSize + 1, '\0');
    std::size_t filled = 0;
    std::int64_t bytesRead = 0;
    std::int32_t line = 1;

    try {
        while (!state.finished) {
            std::size_t want = buffer.size() - 1 - filled;
            if (want == 0) {
                // No line end in the whole buffer: the line is longer than
                // the buffer. Grow it, up to the longest line read.
                if (buffer.size() - 1 >= KXDB_IMPORT_MAX_LINE) {
                    state.parser.SetSource(std::string_view(buffer.data(), 0), line);
                    state.parser.RaiseError("Line longer than " + std::to_string(KXDB_IMPORT_MAX_LINE) + " bytes");
                }
                buffer.resize(std::min(2 * (buffer.size() - 1), KXDB_IMPORT_MAX_LINE) + 1, '\0');
                want = buffer.size() - 1 - filled;
            }
            const std::int64_t got = OSReadFile(file.Get(), buffer.data() + filled, static_cast<std::int64_t>(want));
            if (got < 0) RaiseFileError(*this, fileName);
            filled += static_cast<std::size_t>(got);
            bytesRead += got;
            state.endOfFile = static_cast<std::size_t>(got) < want;
            buffer[filled] = '\0';

            // Before the end of the file only whole lines are cut; the rest
            // waits for the next read.
            std::size_t textEnd = filled;
            if (!state.endOfFile) {
                textEnd = 0;
                for (std::size_t k = filled; k >= 1; --k) {
                    if (buffer[k - 1] == '\n') {
                        textEnd = k;
                        break;
                    }
                }
                if (textEnd == 0) continue;  // no whole line yet: read on
            }
            state.parser.SetSource(std::string_view(buffer.data(), textEnd), line);
            while (ImportToken(state, state.parser.NextToken())) {
            }
            line = state.parser.Line();
            progress.Update(bytesRead, fileSize);
            if (state.finished) break;
            std::memmove(buffer.data(), buffer.data() + textEnd, filled - textEnd);
            filled -= textEnd;
        }
    } catch (...) {
        file.Close();
        // Values read for BLOB-free records open no handles; the cursor only
        // has to catch up with the records appended so far.
        try {
            Resynchronize();
        } catch (...) {
        }
        throw;
    }
    file.Close();
    progress.Finish();
    Resynchronize();
    return state.appended;
}

bool TKXDBCursor::ImportToken(ImportState& state, int token) {
    TKXDBImportParser& parser = state.parser;
    if (state.firstToken) {
        state.firstToken = false;
        if (state.columns.empty() && !state.header) parser.RaiseError(kNoFieldsSpecified);
    }
    if (token == KXDB_IMPORT_TOKEN_CR || token == KXDB_IMPORT_TOKEN_LF) {
        // CR LF or LF alone ends a line; a CR needs its LF.
        if (token == KXDB_IMPORT_TOKEN_CR && parser.NextToken() != KXDB_IMPORT_TOKEN_LF)
            parser.RaiseExpectedChar('\n');
        ImportLineEnd(state);
        parser.NextLine();
        // The piece ends after its last complete line: read on.
        return !(parser.Cur() >= parser.Source().size() && !state.endOfFile);
    }
    if (token == KXDB_IMPORT_TOKEN_END) {
        // The end of a piece before the end of the file: the line does not
        // fit into the buffer.
        if (!state.endOfFile) parser.RaiseInvalidValue();
        if (state.lineHasTokens) ImportLineEnd(state);
        state.finished = true;
        return false;
    }
    state.lineHasTokens = true;
    if (token == KXDB_IMPORT_TOKEN_VALUE || token == KXDB_IMPORT_TOKEN_SINGLEQUOTED ||
        token == KXDB_IMPORT_TOKEN_DOUBLEQUOTED) {
        ImportValue(state);
        return true;
    }
    if (token == static_cast<unsigned char>(parser.Delimiter)) {
        state.content = true;
        ++state.column;
        state.valueSeen = false;
        return true;
    }
    ImportValue(state);
    return true;
}

void TKXDBCursor::ImportLineEnd(ImportState& state) {
    ++state.lines;
    if (state.header && state.firstLine) {
        const bool named = std::any_of(state.columns.begin(), state.columns.end(),
                                       [](const TKXDBFieldDescriptor* d) { return d != nullptr; });
        if (!named) state.parser.RaiseError(kNoFieldsSpecified);
    } else if (state.content) {
        try {
            AppendRecord(state.record.data(), false, true);
        } catch (const EKXDBEngineError& e) {
            // The error of the record (a key violation, a required field)
            // gets the line it came from.
            if (e.Line() != 0) throw;
            TKXDBErrorContext context = e.Context();
            context.Line = state.parser.Line();
            RaiseEngineError(context);
        }
        ++state.appended;
    }
    InitRecord(state.record.data());
    state.column = 0;
    state.content = false;
    state.lineHasTokens = false;
    state.valueSeen = false;
    state.firstLine = false;
}

void TKXDBCursor::ImportValue(ImportState& state) {
    TKXDBImportParser& parser = state.parser;
    // One value per column: text after a closing quote, or a second value
    // without a delimiter between, is refused instead of replacing the first.
    if (state.valueSeen) parser.RaiseInvalidValue();
    state.valueSeen = true;

    if (state.header && state.firstLine) {
        const TKXDBFieldDescriptor* desc = nullptr;
        try {
            desc = FindFieldDesc(parser.TokenValue());
        } catch (const EKXDBEngineError& e) {
            // An unknown name keeps its code and gets its place in the file.
            TKXDBErrorContext context = e.Context();
            context.Line = parser.Line();
            context.Column = parser.Column();
            RaiseEngineError(context);
        }
        // A field named twice would take the later column's values over the
        // earlier one's without a word: refused where it stands.
        if (desc != nullptr &&
            std::find(state.columns.begin(), state.columns.end(), desc) != state.columns.end())
            parser.RaiseError("Field " + desc->Name + " named twice in the header line");
        if (state.column >= state.columns.size()) state.columns.resize(state.column + 1, nullptr);
        state.columns[state.column] = desc;
        return;
    }
    if (state.column >= state.columns.size()) parser.RaiseError(kInvalidFieldCount);
    const TKXDBFieldDescriptor* desc = state.columns[state.column];
    if (desc == nullptr) return;
    state.content = true;

    const std::int32_t n = FieldAccessNumber(*desc);
    std::uint8_t* record = state.record.data();
    if (desc->FieldType == kxftBLOB) {
        SetFieldData(n, record, nullptr);
        return;
    }
    std::string text = parser.TokenValue();
    // What the field holds of the text: at most 512 characters, and for a
    // string field its size.
    std::size_t holds = kMaxValueText;
    if (desc->FieldType == kxftString && desc->PhysicalSize > 0)
        holds = std::min<std::size_t>(holds, static_cast<std::size_t>(desc->PhysicalSize) - 1u);
    if (text.size() > holds) {
        ++state.cutValues;
        if (state.cutValues <= KXDB_IMPORT_LOGGED_CUTS)
            DoLog("Import into " + parser.TableName + ", line " + std::to_string(parser.Line()) + ", column " +
                  std::to_string(parser.Column()) + ": value of " + std::to_string(text.size()) +
                  " characters cut to " + std::to_string(holds) + " for field " + desc->Name);
        if (text.size() > kMaxValueText) text.resize(kMaxValueText);
    }
    std::array<std::uint8_t, kValueScratchSize> value{};
    std::memcpy(value.data(), text.data(), text.size());

    bool converted = false;
    if (IsNumberTextType(desc->FieldType)) {
        converted = ImportTextToNumberValue(value.data(), value.size(), desc->FieldType, desc->PhysicalScale,
                                            state.decimalSeparator);
        // nan, inf and the like are no numbers a Float field may hold.
        if (converted && desc->FieldType == kxftFloat) {
            double d = 0;
            std::memcpy(&d, value.data(), sizeof d);
            if (!std::isfinite(d)) converted = false;
        }
    } else if (IsDateTimeType(desc->FieldType)) {
        converted = ImportTextToDateTimeValue(value.data(), value.size(), desc->FieldType, state.dateFormat,
                                              state.timeFormat);
    } else {
        converted = ConvertFieldValue(kxftString, static_cast<std::uint16_t>(text.size() + 1), 0, desc->FieldType,
                                      desc->PhysicalSize, desc->PhysicalScale, value.data());
    }
    if (!converted) {
        try {
            parser.RaiseInvalidValue();
        } catch (const EKXDBEngineError& e) {
            TKXDBErrorContext context = e.Context();
            context.Field = desc->Name;
            RaiseEngineError(context);
        }
    }
    SetFieldData(n, record, value.data());
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

std::string TKXDBCursor::ExportValueText(const TKXDBFieldDescriptor& desc, const std::uint8_t* record,
                                         const std::string& dateFormat, const std::string& timeFormat,
                                         char decimalSeparator) {
    if (desc.FieldType == kxftBLOB) return {};
    std::vector<std::uint8_t> value(std::max<std::size_t>(kValueScratchSize, desc.PhysicalSize + 1u), 0);
    bool isNull = true;
    GetFieldData(FieldAccessNumber(desc), record, value.data(), isNull);
    if (isNull) return {};

    bool converted = false;
    if (IsNumberTextType(desc.FieldType)) {
        converted = ExportNumberValueToText(value.data(), value.size(), desc.FieldType, decimalSeparator);
    } else if (IsDateTimeType(desc.FieldType)) {
        converted = ExportDateTimeValueToText(value.data(), value.size(), desc.FieldType, dateFormat, timeFormat);
    } else {
        converted = ConvertFieldValue(desc.FieldType, desc.PhysicalSize, desc.PhysicalScale, kxftString,
                                      static_cast<std::uint16_t>(kMaxValueText + 1), 0, value.data());
    }
    if (!converted) {
        TKXDBErrorItems items = ErrorItems();
        items.Field = desc.Name;
        items.Message = kExportValueError;
        kxdb::RaiseError(KXDB_EXPORTERROR, items);
    }
    const char* chars = reinterpret_cast<const char*>(value.data());
    std::string text(chars, strnlen(chars, value.size()));
    if (desc.FieldType != kxftString) return text;
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::uint32_t TKXDBCursor::ExportTable(const std::string& fileName, char delimiter,
                                       const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                       const std::string& dateFormat, const std::string& timeFormat,
                                       char decimalSeparator, bool headerLine, bool progressWanted) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_OSEBADF, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
    return backend_->ExportTable(fileName, delimiter, fieldDescs, dateFormat, timeFormat, decimalSeparator,
                                 headerLine, progressWanted);
}

std::uint32_t TKXDBCursor::LocalExportTable(const std::string& fileName, char delimiter,
                                            const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                            const std::string& dateFormat, const std::string& timeFormat,
                                            char decimalSeparator, bool headerLine, bool /*progressWanted*/) {
    if (fieldDescs.empty()) {
        TKXDBErrorItems items = ErrorItems();
        items.Message = kNoExportFields;
        kxdb::RaiseError(KXDB_EXPORTERROR, items);
    }
    std::vector<const TKXDBFieldDescriptor*> columns;
    columns.reserve(fieldDescs.size());
    for (const TKXDBFieldDescriptor& entry : fieldDescs) columns.push_back(ColumnField(entry));

    // An older file is held exclusively while the export runs (nobody else
    // may have it open), and is replaced only by the complete text.
    OSFile existing;
    if (OSFileExists(fileName)) {
        existing.Reset(OSOpenFile(fileName, false, true, false, false));
        if (!existing.Valid()) RaiseFileError(*this, fileName);
    }
    static std::atomic<std::uint32_t> tempCounter{0};
    std::string tempName;
    OSFile out;
    for (int attempt = 0; attempt < 100 && !out.Valid(); ++attempt) {
        tempName = fileName + ".~kx" + std::to_string(OSCurrentProcessID()) + "_" + std::to_string(++tempCounter);
        out.Reset(OSCreateFile(tempName, true, false));
        if (!out.Valid() && OSLastError() != EEXIST) RaiseFileError(*this, fileName);
    }
    if (!out.Valid()) RaiseFileError(*this, fileName);

    std::uint32_t written = 0;
    try {
        std::string text;
        text.reserve(kTextBufferSize);
        auto flush = [&] {
            if (text.empty()) return;
            if (OSWriteFile(out.Get(), text.data(), static_cast<std::int64_t>(text.size())) !=
                static_cast<std::int64_t>(text.size()))
                RaiseFileError(*this, fileName);
            text.clear();
        };
        auto put = [&](const std::string& piece, bool last) {
            const std::size_t separator = last ? 2 : 1;
            if (text.size() + piece.size() + separator > kTextBufferSize - 1) flush();
            text += piece;
            if (last)
                text += "\r\n";
            else
                text += delimiter;
        };

        if (headerLine)
            for (std::size_t i = 0; i < columns.size(); ++i)
                put(columns[i] != nullptr ? columns[i]->Name : std::string(), i + 1 == columns.size());

        TKXDBProgressReporter progress(GetProgressStep(), [this](std::int32_t p) { DoProgress(p); });
        const std::int64_t total = GetRecordCount();
        std::vector<std::uint8_t> record(recordSize_, 0);
        SetToBegin();
        while (GetNextRecord(record.data()) == KXDB_READ_OK) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const std::string value =
                    columns[i] != nullptr
                        ? ExportValueText(*columns[i], record.data(), dateFormat, timeFormat, decimalSeparator)
                        : std::string();
                put(value, i + 1 == columns.size());
            }
            ++written;
            if (total > 0) progress.Update(written, total);
        }
        flush();
        if (!OSFlushFile(out.Get())) RaiseFileError(*this, fileName);
        out.Close();
        existing.Close();

        std::string systemTemp;
        std::string systemTarget;
        if (!OSResolvePath(tempName, systemTemp) || !OSResolvePath(fileName, systemTarget))
            RaiseFileError(*this, fileName);
        std::error_code ec;
        std::filesystem::rename(systemTemp, systemTarget, ec);
        if (ec) {
            OSSetLastError(ec.value());
            RaiseFileError(*this, fileName);
        }
        progress.Finish();
    } catch (...) {
        out.Close();
        OSDeleteFile(tempName);
        throw;
    }
    return written;
}

}  // namespace kxdb
