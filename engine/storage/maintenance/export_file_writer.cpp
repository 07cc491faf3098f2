/*
 * Streams delimited values through text_ into out_ and publishes the result by a rename. The calls
 * run Open, then PutValue for each value, then Commit; the destructor calls Discard, which cleans
 * up after a run that stopped early. tempName_ and committed_ carry the state between them: a
 * non-empty tempName_ without committed_ means a temporary file is left to delete. Write failures
 * travel through the last OS error, which RaiseWriteError reads to choose its message.
 */
#include "engine/storage/maintenance/export_file_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/storage/files/file.h"

namespace kxdb {

namespace {

// The export error with its reason (the caller's table and database).
[[noreturn]] void RaiseExportError(TKXDBErrorItems items, const std::string& reason) {
    items.Message = reason;
    kxdb::RaiseError(KXDB_EXPORTERROR, items);
}

bool DiskFull(int osError) { return osError == ENOSPC || osError == EDQUOT; }

// The file's name as the user knows it on this system.
std::string ShownName(const std::string& fileName) {
    std::string systemPath;
    return OSResolvePath(fileName, systemPath) ? systemPath : fileName;
}

}  // namespace

TKXDBExportFileWriter::TKXDBExportFileWriter(std::string fileName, TKXDBErrorItems items, char delimiter)
    : fileName_(std::move(fileName)), items_(std::move(items)), delimiter_(delimiter) {}

TKXDBExportFileWriter::~TKXDBExportFileWriter() { Discard(); }

void TKXDBExportFileWriter::CheckTarget() {
    std::string systemTarget;
    if (!OSResolvePath(fileName_, systemTarget)) RaiseTransferFileError(items_, fileName_);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(systemTarget, ec);
    // symlink_status does not follow links, so a link is refused even when it points to a regular
    // file. A target that does not exist yet passes.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return;
    RaiseExportError(items_, "The export file '" + systemTarget +
                                 "' is a link, a device or a folder and is not replaced by the export");
}

void TKXDBExportFileWriter::Open() {
    CheckTarget();
    if (OSFileExists(fileName_)) {
        existing_.Reset(OSOpenFile(fileName_, false, true, false, false));
        if (!existing_.Valid()) RaiseTransferFileError(items_, fileName_);
    }
    static std::atomic<std::uint32_t> tempCounter{0};
    for (int attempt = 0; attempt < 100 && !out_.Valid(); ++attempt) {
        tempName_ = fileName_ + ".~kx" + std::to_string(OSCurrentProcessID()) + "_" + std::to_string(++tempCounter);
        out_.Reset(OSCreateFile(tempName_, true, false));
        if (!out_.Valid() && OSLastError() != EEXIST) {
            // Discard deletes whatever tempName_ names, so the name is cleared when no file was
            // created under it. EEXIST instead moves on to the next counter value.
            tempName_.clear();
            RaiseTransferFileError(items_, fileName_);
        }
    }
    if (!out_.Valid()) {
        tempName_.clear();
        RaiseTransferFileError(items_, fileName_);
    }
    text_.reserve(kBufferSize);
}

void TKXDBExportFileWriter::RaiseWriteError() {
    if (DiskFull(OSLastError()))
        RaiseExportError(items_, "The disk is full: the export file '" + ShownName(fileName_) +
                                     "' could not be written completely");
    RaiseTransferFileError(items_, fileName_);
}

void TKXDBExportFileWriter::Flush() {
    if (text_.empty()) return;
    const auto count = static_cast<std::int32_t>(text_.size());
    int osError = 0;
    const std::int32_t allowed = AllowedWriteBytes(tempName_, count, written_, osError);
    const std::int64_t done = OSWriteFile(out_.Get(), text_.data(), std::max<std::int32_t>(allowed, 0));
    if (done < 0) RaiseWriteError();
    written_ += done;
    if (done != count) {
        // A short write needs an error code of its own. With count 60000 and allowed 1000, osError
        // from the check is reported; if all 60000 were allowed, the code is EIO.
        OSSetLastError(allowed < count ? osError : EIO);
        RaiseWriteError();
    }
    text_.clear();
}

void TKXDBExportFileWriter::PutValue(std::string_view text, bool lastOfLine) {
    const std::size_t separator = lastOfLine ? 2 : 1;
    // With 65530 bytes gathered, a 4-byte value plus delimiter makes 65535 and still fits; as the
    // last of its line it makes 65536 and flushes first. A value longer than the buffer is
    // appended whole and goes out with the next flush.
    if (text_.size() + text.size() + separator > kBufferSize - 1) Flush();
    text_ += text;
    if (lastOfLine)
        text_ += "\r\n";
    else
        text_ += delimiter_;
}

void TKXDBExportFileWriter::Commit() {
    Flush();
    if (!OSFlushFile(out_.Get())) RaiseWriteError();
    out_.Close();
    existing_.Close();
    // Whatever took the target's place meanwhile is not replaced either.
    CheckTarget();

    std::string systemTemp;
    std::string systemTarget;
    if (!OSResolvePath(tempName_, systemTemp) || !OSResolvePath(fileName_, systemTarget))
        RaiseTransferFileError(items_, fileName_);
    std::error_code ec;
    std::filesystem::rename(systemTemp, systemTarget, ec);
    if (ec) {
        OSSetLastError(ec.value());
        RaiseTransferFileError(items_, fileName_);
    }
    // Set only after the rename succeeded, so that any earlier failure still lets Discard remove
    // the temporary file.
    committed_ = true;
}

void TKXDBExportFileWriter::Discard() {
    out_.Close();
    existing_.Close();
    if (committed_ || tempName_.empty()) return;
    OSDeleteFile(tempName_);
    tempName_.clear();
}

}  // namespace kxdb
