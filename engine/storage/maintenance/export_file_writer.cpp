#include "engine/storage/maintenance/export_file_writer.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kxdb {

TKXDBExportFileWriter::TKXDBExportFileWriter(std::string fileName, TKXDBErrorItems items, char delimiter)
    : fileName_(std::move(fileName)), items_(std::move(items)), delimiter_(delimiter) {}

TKXDBExportFileWriter::~TKXDBExportFileWriter() { Discard(); }

void TKXDBExportFileWriter::Open() {
    if (OSFileExists(fileName_)) {
        existing_.Reset(OSOpenFile(fileName_, false, true, false, false));
        if (!existing_.Valid()) RaiseTransferFileError(items_, fileName_);
    }
    static std::atomic<std::uint32_t> tempCounter{0};
    for (int attempt = 0; attempt < 100 && !out_.Valid(); ++attempt) {
        tempName_ = fileName_ + ".~kx" + std::to_string(OSCurrentProcessID()) + "_" + std::to_string(++tempCounter);
        out_.Reset(OSCreateFile(tempName_, true, false));
        if (!out_.Valid() && OSLastError() != EEXIST) {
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

void TKXDBExportFileWriter::Flush() {
    if (text_.empty()) return;
    if (OSWriteFile(out_.Get(), text_.data(), static_cast<std::int64_t>(text_.size())) !=
        static_cast<std::int64_t>(text_.size()))
        RaiseTransferFileError(items_, fileName_);
    text_.clear();
}

void TKXDBExportFileWriter::PutValue(std::string_view text, bool lastOfLine) {
    const std::size_t separator = lastOfLine ? 2 : 1;
    if (text_.size() + text.size() + separator > kBufferSize - 1) Flush();
    text_ += text;
    if (lastOfLine)
        text_ += "\r\n";
    else
        text_ += delimiter_;
}

void TKXDBExportFileWriter::Commit() {
    Flush();
    if (!OSFlushFile(out_.Get())) RaiseTransferFileError(items_, fileName_);
    out_.Close();
    existing_.Close();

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
