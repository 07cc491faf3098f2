#include "engine/storage/maintenance/import_file_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kxdb {

TKXDBImportFileReader::TKXDBImportFileReader(std::string fileName, TKXDBErrorItems items, std::size_t maxLine,
                                             std::size_t pieceSize)
    : fileName_(std::move(fileName)),
      items_(std::move(items)),
      maxLine_(std::max(maxLine, pieceSize)),
      buffer_(pieceSize + 1, '\0') {}

void TKXDBImportFileReader::Open() {
    file_.Reset(OSOpenFile(fileName_, true, true, false, false));
    if (!file_.Valid()) RaiseTransferFileError(items_, fileName_);
    fileSize_ = OSFileSize(file_.Get());
    if (fileSize_ < 0) RaiseTransferFileError(items_, fileName_);
}

TKXDBImportFileReader::TRead TKXDBImportFileReader::ReadPiece() {
    pieceEnd_ = 0;
    std::size_t want = Capacity() - filled_;
    if (want == 0) {
        // No line end in the whole buffer: the line is longer than the
        // buffer. Grow it, up to the longest line read.
        if (Capacity() >= maxLine_) return TRead::LineTooLong;
        buffer_.resize(std::min(2 * Capacity(), maxLine_) + 1, '\0');
        want = Capacity() - filled_;
    }
    const std::int64_t got = OSReadFile(file_.Get(), buffer_.data() + filled_, static_cast<std::int64_t>(want));
    if (got < 0) RaiseTransferFileError(items_, fileName_);
    filled_ += static_cast<std::size_t>(got);
    bytesRead_ += got;
    endOfFile_ = static_cast<std::size_t>(got) < want;
    buffer_[filled_] = '\0';

    // Before the end of the file only whole lines are handed out; the rest
    // waits for the next read.
    if (endOfFile_) {
        pieceEnd_ = filled_;
        return TRead::Piece;
    }
    for (std::size_t k = filled_; k >= 1; --k) {
        if (buffer_[k - 1] == '\n') {
            pieceEnd_ = k;
            return TRead::Piece;
        }
    }
    return TRead::NoWholeLine;
}

void TKXDBImportFileReader::ReleasePiece() {
    std::memmove(buffer_.data(), buffer_.data() + pieceEnd_, filled_ - pieceEnd_);
    filled_ -= pieceEnd_;
    pieceEnd_ = 0;
}

}  // namespace kxdb
