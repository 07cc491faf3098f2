#include "engine/storage/maintenance/transfer_file.h"

#include <cstdint>

#include "engine/storage/files/file.h"

namespace kxdb {

void RaiseTransferFileError(TKXDBErrorItems items, const std::string& fileName) {
    const auto code = static_cast<std::uint16_t>(RecordFileOSError());
    // The file call failed on the transfer's file, not on the table: the
    // message names that file (as the system writes its path).
    std::string shown;
    items.Table = OSResolvePath(fileName, shown) ? shown : fileName;
    items.Message = fileName;
    kxdb::RaiseError(code, items);
}

}  // namespace kxdb
