#pragma once
// Plain operating-system files of the data transfers (the delimited-text
// import and export): a handle that is closed on every path, and the engine
// error of a failed file call.
#include <string>

#include "engine/base/errors.h"
#include "engine/base/os_services.h"

namespace kxdb {

// An operating-system file handle that is closed on every path.
class TKXDBTransferFile {
public:
    TKXDBTransferFile() = default;
    explicit TKXDBTransferFile(TKXDBOSHandle handle) : handle_(handle) {}
    ~TKXDBTransferFile() { Close(); }
    TKXDBTransferFile(const TKXDBTransferFile&) = delete;
    TKXDBTransferFile& operator=(const TKXDBTransferFile&) = delete;

    // Closes the handle held and takes the new one.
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

// Raises the engine code of the calling thread's last system error (11010 ..
// 11047) with the caller's error items and the file name as the message;
// the file takes the table's place in the text ("Table or backup file '%s'
// does not exist" names the file the call failed on).
[[noreturn]] void RaiseTransferFileError(TKXDBErrorItems items, const std::string& fileName);

}  // namespace kxdb
