#pragma once
// The file side of the delimited-text import: reads the file in pieces that
// end after a whole line, so that the tokenizer never sees half a line
// before the end of the file.
//
// A read fills the buffer (64 KiB at first) behind what is left of the last
// piece. Before the end of the file a piece is cut after its last LF; the
// incomplete line behind it stays for the next read (ReleasePiece moves it
// to the front). A read that finds no LF at all in a full buffer doubles the
// buffer, up to the longest line allowed; a longer line is reported, not
// read. The end of the file is reached when a read returns fewer bytes than
// were asked for; the last piece then holds everything that is left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/maintenance/transfer_file.h"

namespace kxdb {

class TKXDBImportFileReader {
public:
    // Size of the first buffer (and of every read while no line is longer).
    static constexpr std::size_t kPieceSize = 65536;

    // Results of ReadPiece.
    enum class TRead {
        Piece,        // Piece() holds whole lines (or the rest of the file)
        NoWholeLine,  // the text read so far holds no LF yet: read again
        LineTooLong,  // a line longer than maxLine bytes: nothing more is read
    };

    // items: the error context of the file errors (the file name becomes
    // their message). maxLine: the longest line read, at least pieceSize.
    TKXDBImportFileReader(std::string fileName, TKXDBErrorItems items, std::size_t maxLine,
                          std::size_t pieceSize = kPieceSize);

    // Opens the file exclusively and read-only and takes its size; raises
    // the file's system error.
    void Open();
    // Reads the next part of the file; raises a failed read's system error.
    TRead ReadPiece();
    // The text of the last piece read.
    std::string_view Piece() const { return std::string_view(buffer_.data(), pieceEnd_); }
    // Drops the text of the piece; the incomplete line behind it moves to
    // the front of the buffer.
    void ReleasePiece();
    // The last read reached the end of the file.
    bool EndOfFile() const { return endOfFile_; }
    std::int64_t BytesRead() const { return bytesRead_; }
    std::int64_t FileSize() const { return fileSize_; }
    // Current capacity of the buffer (without its closing NUL).
    std::size_t Capacity() const { return buffer_.size() - 1; }
    void Close() { file_.Close(); }

private:
    std::string fileName_;
    TKXDBErrorItems items_;
    std::size_t maxLine_;
    TKXDBTransferFile file_;
    std::int64_t fileSize_ = 0;
    std::vector<char> buffer_;
    std::size_t filled_ = 0;
    std::size_t pieceEnd_ = 0;
    std::int64_t bytesRead_ = 0;
    bool endOfFile_ = false;
};

}  // namespace kxdb
