#include "engine/cursor/maintenance/table_importer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/base/datetime_text.h"
#include "engine/base/number_text.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/maintenance/transfer_access.h"
#include "engine/storage/maintenance/import_file_reader.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Longest value text that is converted; longer values are cut.
constexpr std::size_t kMaxValueText = 512;
// Scratch buffer of one value conversion: a value text (with terminator),
// any field value and the text of any value fit.
constexpr std::size_t kValueScratchSize = 1024;

constexpr const char* kNoFieldsSpecified = "No fields specified";
constexpr const char* kInvalidFieldCount = "Invalid number of fields";
constexpr const char* kCrWithoutLf = "Line end CR without LF (lines must end with CR LF or LF)";
constexpr const char* kUtf8Mark =
    "UTF-8 byte order mark at the start of the file (the import reads Windows-1252 text; save the file as "
    "ANSI or Windows-1252)";

bool IsDateTimeType(EngineFieldType type) { return type == kxftDate || type == kxftTime || type == kxftTimestamp; }
bool IsNumberTextType(EngineFieldType type) { return type == kxftFloat || type == kxftBCD; }

}  // namespace

TKXDBTableImporter::TKXDBTableImporter(TKXDBCursor& cursor, const TKXDBDelimitedTextFormat& format,
                                       const std::vector<TKXDBFieldDescriptor>& fieldDescs)
    : cursor_(cursor), format_(format) {
    parser_.Delimiter = format.Delimiter;
    parser_.ErrorCode = KXDB_IMPORTERROR;
    parser_.TableName = cursor.GetDisplayName();
    parser_.Context = KXDB_IMPORT_CONTEXT;
    // With a header line the file names its columns.
    if (!format.HeaderLine) columns_ = DelimitedColumns(cursor, fieldDescs);
}

void TKXDBTableImporter::Report() {
    TKXDBCursor::TKXDBImportReport& report = TKXDBTransferAccess::ImportReport(cursor_);
    report.Lines = lines_;
    report.Appended = appended_;
    report.CutValues = cutValues_;
    if (cutValues_ > KXDB_IMPORT_LOGGED_CUTS) {
        try {
            cursor_.DoLog("Import into " + parser_.TableName + ": " + std::to_string(cutValues_) +
                          " values were cut to what their fields hold");
        } catch (...) {
        }
    }
}

std::uint32_t TKXDBTableImporter::Run(const std::string& fileName) {
    TKXDBImportFileReader file(fileName, cursor_.ErrorItems(), KXDB_IMPORT_MAX_LINE);
    file.Open();

    record_.assign(cursor_.RecordSize(), 0);
    cursor_.InitRecord(record_.data());
    TKXDBTransferAccess::ImportReport(cursor_) = TKXDBCursor::TKXDBImportReport{};
    // The report follows the import as far as it gets, also when it fails.
    struct ReportOnExit {
        TKXDBTableImporter& importer;
        ~ReportOnExit() { importer.Report(); }
    } reportOnExit{*this};
    TKXDBProgressReporter progress(cursor_.GetProgressStep(), [this](std::int32_t p) { cursor_.DoProgress(p); });
    std::int32_t line = 1;
    bool firstPiece = true;

    try {
        while (!finished_) {
            const TKXDBImportFileReader::TRead read = file.ReadPiece();
            if (read == TKXDBImportFileReader::TRead::LineTooLong) {
                parser_.SetSource(std::string_view(), line);
                // The unit stands beside the number: a message cut to its
                // longest length after a long table name keeps both.
                parser_.RaiseError("Line longer than " + std::to_string(KXDB_IMPORT_MAX_LINE / (1024u * 1024u)) +
                                   " MB");
            }
            endOfFile_ = file.EndOfFile();
            if (read == TKXDBImportFileReader::TRead::NoWholeLine) continue;  // read on
            parser_.SetSource(file.Piece(), line);
            // UTF-8 text would be taken as Windows-1252 byte by byte: the
            // file's byte order mark refuses it before the first record.
            if (firstPiece && file.Piece().substr(0, 3) == "\xEF\xBB\xBF") parser_.RaiseError(kUtf8Mark);
            firstPiece = false;
            while (ImportToken(parser_.NextToken())) {
            }
            line = parser_.Line();
            progress.Update(file.BytesRead(), file.FileSize());
            if (finished_) break;
            file.ReleasePiece();
        }
    } catch (...) {
        file.Close();
        // Values read for BLOB-free records open no handles; the cursor only
        // has to catch up with the records appended so far.
        try {
            cursor_.Resynchronize();
        } catch (...) {
        }
        throw;
    }
    file.Close();
    progress.Finish();
    cursor_.Resynchronize();
    return appended_;
}

bool TKXDBTableImporter::ImportToken(int token) {
    if (firstToken_) {
        firstToken_ = false;
        if (columns_.empty() && !format_.HeaderLine) parser_.RaiseError(kNoFieldsSpecified);
    }
    if (token == KXDB_IMPORT_TOKEN_CR || token == KXDB_IMPORT_TOKEN_LF) {
        // CR LF or LF alone ends a line; a CR needs its LF.
        if (token == KXDB_IMPORT_TOKEN_CR && parser_.NextToken() != KXDB_IMPORT_TOKEN_LF)
            parser_.RaiseError(kCrWithoutLf);
        ImportLineEnd();
        parser_.NextLine();
        // The piece ends after its last complete line: read on.
        return !(parser_.Cur() >= parser_.Source().size() && !endOfFile_);
    }
    if (token == KXDB_IMPORT_TOKEN_END) {
        // The end of a piece before the end of the file: the line does not
        // fit into the buffer.
        if (!endOfFile_) parser_.RaiseInvalidValue();
        if (lineHasTokens_) ImportLineEnd();
        finished_ = true;
        return false;
    }
    lineHasTokens_ = true;
    if (token == KXDB_IMPORT_TOKEN_VALUE || token == KXDB_IMPORT_TOKEN_SINGLEQUOTED ||
        token == KXDB_IMPORT_TOKEN_DOUBLEQUOTED) {
        ImportValue();
        return true;
    }
    if (token == static_cast<unsigned char>(parser_.Delimiter)) {
        content_ = true;
        ++column_;
        valueSeen_ = false;
        return true;
    }
    ImportValue();
    return true;
}

void TKXDBTableImporter::ImportLineEnd() {
    ++lines_;
    if (format_.HeaderLine && firstLine_) {
        const bool named = std::any_of(columns_.begin(), columns_.end(),
                                       [](const TKXDBFieldDescriptor* d) { return d != nullptr; });
        if (!named) parser_.RaiseError(kNoFieldsSpecified);
    } else if (content_) {
        try {
            cursor_.AppendRecord(record_.data(), false, true);
        } catch (const EKXDBEngineError& e) {
            // The error of the record (a key violation, a required field)
            // gets the line it came from.
            if (e.Line() != 0) throw;
            TKXDBErrorContext context = e.Context();
            context.Line = parser_.Line();
            RaiseEngineError(context);
        }
        ++appended_;
    }
    cursor_.InitRecord(record_.data());
    column_ = 0;
    content_ = false;
    lineHasTokens_ = false;
    valueSeen_ = false;
    firstLine_ = false;
}

void TKXDBTableImporter::ImportValue() {
    // One value per column: text after a closing quote, or a second value
    // without a delimiter between, is refused instead of replacing the first.
    if (valueSeen_) parser_.RaiseInvalidValue();
    valueSeen_ = true;

    if (format_.HeaderLine && firstLine_) {
        const TKXDBFieldDescriptor* desc = nullptr;
        try {
            desc = cursor_.FindFieldDesc(parser_.TokenValue());
        } catch (const EKXDBEngineError& e) {
            // An unknown name keeps its code and gets its place in the file.
            TKXDBErrorContext context = e.Context();
            context.Line = parser_.Line();
            context.Column = parser_.Column();
            RaiseEngineError(context);
        }
        // A field named twice would take the later column's values over the
        // earlier one's without a word: refused where it stands.
        if (desc != nullptr && std::find(columns_.begin(), columns_.end(), desc) != columns_.end())
            parser_.RaiseError("Field " + desc->Name + " named twice in the header line");
        if (column_ >= columns_.size()) columns_.resize(column_ + 1, nullptr);
        columns_[column_] = desc;
        return;
    }
    if (column_ >= columns_.size()) parser_.RaiseError(kInvalidFieldCount);
    const TKXDBFieldDescriptor* desc = columns_[column_];
    if (desc == nullptr) return;
    content_ = true;

    const std::int32_t n = TKXDBTransferAccess::FieldAccessNumber(cursor_, *desc);
    std::uint8_t* record = record_.data();
    if (desc->FieldType == kxftBLOB) {
        cursor_.SetFieldData(n, record, nullptr);
        return;
    }
    std::string text = parser_.TokenValue();
    // What the field holds of the text: at most 512 characters, and for a
    // string field its size.
    std::size_t holds = kMaxValueText;
    if (desc->FieldType == kxftString && desc->PhysicalSize > 0)
        holds = std::min<std::size_t>(holds, static_cast<std::size_t>(desc->PhysicalSize) - 1u);
    if (text.size() > holds) {
        ++cutValues_;
        if (cutValues_ <= KXDB_IMPORT_LOGGED_CUTS)
            cursor_.DoLog("Import into " + parser_.TableName + ", line " + std::to_string(parser_.Line()) +
                          ", column " + std::to_string(parser_.Column()) + ": value of " +
                          std::to_string(text.size()) + " characters cut to " + std::to_string(holds) +
                          " for field " + desc->Name);
        if (text.size() > kMaxValueText) text.resize(kMaxValueText);
    }
    std::array<std::uint8_t, kValueScratchSize> value{};
    std::memcpy(value.data(), text.data(), text.size());

    bool converted = false;
    if (IsNumberTextType(desc->FieldType)) {
        converted = ImportTextToNumberValue(value.data(), value.size(), desc->FieldType, desc->PhysicalScale,
                                            format_.DecimalSeparator);
        // nan, inf and the like are no numbers a Float field may hold.
        if (converted && desc->FieldType == kxftFloat) {
            double d = 0;
            std::memcpy(&d, value.data(), sizeof d);
            if (!std::isfinite(d)) converted = false;
        }
    } else if (IsDateTimeType(desc->FieldType)) {
        converted = ImportTextToDateTimeValue(value.data(), value.size(), desc->FieldType, format_.DateFormat,
                                              format_.TimeFormat);
    } else {
        converted = ConvertFieldValue(kxftString, static_cast<std::uint16_t>(text.size() + 1), 0, desc->FieldType,
                                      desc->PhysicalSize, desc->PhysicalScale, value.data());
    }
    if (!converted) {
        try {
            parser_.RaiseInvalidValue();
        } catch (const EKXDBEngineError& e) {
            TKXDBErrorContext context = e.Context();
            context.Field = desc->Name;
            RaiseEngineError(context);
        }
    }
    cursor_.SetFieldData(n, record, value.data());
}

}  // namespace kxdb
