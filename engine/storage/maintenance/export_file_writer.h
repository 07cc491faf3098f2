#pragma once
// The file side of the delimited-text export: the text goes into a
// temporary file beside the target and takes the target's name only when
// it is complete.
//
// Open holds an older file of the target's name exclusively (nobody else
// may have it open while the export runs) and creates the temporary file
// "<target>.~kx<process>_<counter>" next to it. The text is gathered in a
// buffer of 64 KiB and written whenever the next value with its separator
// would make it exceed 65535 bytes. Commit writes the rest, flushes and
// closes the file, lets go of the older file and renames the temporary file
// over the target. A writer that is not committed (an error on the way, an
// exception in the caller) removes its temporary file and leaves an older
// file as it was.
//
// Only a regular file is ever replaced: a target that is a link, a device,
// a pipe or a folder raises KXDB_EXPORTERROR (at Open and again before the
// rename) and stays as it is. A write that fails for want of space
// (ENOSPC, EDQUOT) raises KXDB_EXPORTERROR whose message says the disk is
// full; other failures raise the system error of the file call. The
// writes ask the disk files' write-fault seam (SetWriteFaultHook in
// engine/storage/files/file.h) with the temporary file's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/storage/maintenance/transfer_file.h"

namespace kxdb {

class TKXDBExportFileWriter {
public:
    static constexpr std::size_t kBufferSize = 65536;

    // items: the error context of the file errors (the target's name becomes
    // their message).
    TKXDBExportFileWriter(std::string fileName, TKXDBErrorItems items, char delimiter);
    ~TKXDBExportFileWriter();
    TKXDBExportFileWriter(const TKXDBExportFileWriter&) = delete;
    TKXDBExportFileWriter& operator=(const TKXDBExportFileWriter&) = delete;

    // Holds an older target and creates the temporary file; raises the
    // system error of a file call that fails.
    void Open();
    // Adds one value followed by the delimiter, or by CR LF when it is the
    // last of its line.
    void PutValue(std::string_view text, bool lastOfLine);
    // Writes the rest and puts the complete file in the target's place.
    void Commit();
    // Removes the temporary file (nothing when committed).
    void Discard();

    // The temporary file's name (empty before Open).
    const std::string& TempName() const { return tempName_; }

private:
    void Flush();
    // Raises KXDB_EXPORTERROR when the target exists and is no regular file.
    void CheckTarget();
    // The error of a failed write (disk full or the system error).
    [[noreturn]] void RaiseWriteError();

    std::string fileName_;
    TKXDBErrorItems items_;
    char delimiter_;
    TKXDBTransferFile existing_;
    TKXDBTransferFile out_;
    std::string tempName_;
    std::string text_;
    std::int64_t written_ = 0;  // bytes in the temporary file
    bool committed_ = false;
};

}  // namespace kxdb
